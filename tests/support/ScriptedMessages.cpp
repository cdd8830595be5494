/*
 * Swaps the installed message dialog handler for a scripted one on construction and puts the
 * previous one back on destruction, so overlapping instances must end in the reverse order of
 * their creation.
 */
#include "ScriptedMessages.h"

ScriptedMessages::ScriptedMessages(QList<int> answers) : m_answers(std::move(answers))
{
    m_previous = SetMessageDialogHandler([this](const QString &message, MsgDlgType type, int buttons, int) {
        m_shown << Shown{message, type, buttons};
        if (m_answers.isEmpty()) {
            ++m_unanswered;
            return int(MrResult::None);
        }
        return m_answers.takeFirst();
    });
}

ScriptedMessages::~ScriptedMessages() { SetMessageDialogHandler(m_previous); }

QStringList ScriptedMessages::messages() const
{
    QStringList l;
    for (const Shown &s : m_shown)
        l << s.message;
    return l;
}
