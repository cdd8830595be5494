/*
 * Keeps one progress window for the session and writes coloured lines, a bar position and the
 * state of an OK button into it. Each update shows the window if it is hidden and pumps the event
 * loop, so the log repaints while the reported work still runs. Position 0 starts a new run and
 * wipes the previous one. Closing only hides the window, so its text can still be read back.
 */
#include "FProgressLog.h"

#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// The QPointer turns null by itself when the owning main window deletes the log; Exists() then
// answers false and Instance() builds a new one.
QPointer<TFFProgressLog> &instance()
{
    static QPointer<TFFProgressLog> p;
    return p;
}

QWidget *mainWindow()
{
    if (QWidget *w = QApplication::activeWindow())
        return w->window();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !qobject_cast<TFFProgressLog *>(w))
            return w;
    return nullptr;
}
} // namespace

TFFProgressLog &TFFProgressLog::Instance()
{
    if (!instance())
        instance() = new TFFProgressLog(mainWindow());
    return *instance();
}

bool TFFProgressLog::Exists() { return !instance().isNull(); }

TFFProgressLog::TFFProgressLog(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_log(new QTextEdit(this)),
      m_bar(new QProgressBar(this)),
      m_ok(new QPushButton(QStringLiteral("OK"), this))
{
    setObjectName(QStringLiteral("FProgressLog"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(640, 400);
    m_log->setReadOnly(true);
    m_log->setStyleSheet(QStringLiteral("QTextEdit { background: #3a3a3a; color: #e8e8e8; border: 20px solid #3a3a3a; }"));
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_ok->setEnabled(false);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(m_log, 1);
    lay->addWidget(m_bar);
    lay->addWidget(m_ok, 0, Qt::AlignHCenter);
    connect(m_ok, &QPushButton::clicked, this, &QWidget::close);
}

void TFFProgressLog::append(const QString &text, const QColor &colour)
{
    QTextCharFormat fmt;
    fmt.setForeground(colour);
    QTextCursor c(m_log->document());
    c.movePosition(QTextCursor::End);
    if (!m_log->document()->isEmpty())
        c.insertBlock();
    c.insertText(text, fmt);
    m_log->ensureCursorVisible();
}

void TFFProgressLog::present()
{
    if (!isVisible()) {
        // A main window at (100, 100) sized 1200x800 has its centre at (699, 499) and the 640x400
        // log at (319, 199), so the log goes to (380, 300).
        if (QWidget *p = parentWidget())
            move(p->geometry().center() - rect().center());
        show();
        raise();
    }
    // Repaints during long synchronous work; clicks and keys stay queued, so the user can't start
    // a second operation from inside this one.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFFProgressLog::ShowProgress(int position, const QString &text, bool enableOk)
{
    m_bar->setValue(position);
    // Cleared before the text is appended, so the line that comes with position 0 survives as the
    // first of the new run.
    if (position == 0) {
        m_log->clear();
        m_errors.clear();
        m_ok->setEnabled(false);
    }
    if (!text.isEmpty())
        append(text, QColor(0xe8, 0xe8, 0xe8));
    if (enableOk)
        m_ok->setEnabled(true);
    present();
}

void TFFProgressLog::ShowProgressError(const QString &text, bool enableOk)
{
    if (!text.isEmpty()) {
        append(text, Qt::red);
        m_errors << text;
    }
    if (enableOk)
        m_ok->setEnabled(true);
    present();
}

void TFFProgressLog::CloseProgress() { close(); }

QString TFFProgressLog::Text() const { return m_log->toPlainText(); }
int TFFProgressLog::Position() const { return m_bar->value(); }
bool TFFProgressLog::OkEnabled() const { return m_ok->isEnabled(); }
