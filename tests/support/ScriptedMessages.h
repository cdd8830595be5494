#pragma once

#include "MessageDialog.h"

#include <QList>
#include <QString>

// Answers MessageDialog from a script while it lives and records what was asked.
// An unexpected question (script exhausted) is recorded and answered with None.
class ScriptedMessages
{
public:
    explicit ScriptedMessages(QList<int> answers = {});
    ~ScriptedMessages();
    void push(int answer) { m_answers << answer; }

    struct Shown { QString message; MsgDlgType type; int buttons; };
    const QList<Shown> &shown() const { return m_shown; }
    QStringList messages() const;
    int unanswered() const { return m_unanswered; }

private:
    QList<int> m_answers;
    QList<Shown> m_shown;
    int m_unanswered = 0;
    MessageDialogHandler m_previous;
};
