#pragma once

#include "BORaportD406.h"

#include <QWidget>

class QProgressBar;
class QPushButton;
class QTextEdit;

// The one progress log of the D406 operations: borderless, above the other windows, centred on
// the main window, kept for the whole session once shown.
class TFFProgressLog : public QWidget, public TD406ProgressView
{
    Q_OBJECT
public:
    // Created on first use, owned by the main window (the active top-level window then).
    static TFFProgressLog &Instance();
    static bool Exists();

    void ShowProgress(int position, const QString &text, bool enableOk) override;
    void ShowProgressError(const QString &text, bool enableOk) override;
    void CloseProgress() override;

    // What the log shows, for the windows that read it back.
    QString Text() const;
    QStringList ErrorLines() const { return m_errors; }
    int Position() const;
    bool OkEnabled() const;

private:
    explicit TFFProgressLog(QWidget *parent);
    void append(const QString &text, const QColor &colour);
    void present();

    QTextEdit *m_log;
    QProgressBar *m_bar;
    QPushButton *m_ok;
    QStringList m_errors;
};
