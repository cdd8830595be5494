/*
 * An SQL console: what is typed in the editor runs on a worker thread over a connection of the
 * window's own, and rows, messages and errors come back to the two result tabs. RunScript creates
 * the worker, whose finished signal leads to FinishRun; StopRun is the other way a run ends, when
 * the window closes or is destroyed. A non-null m_worker is what marks a run as active. The name
 * lists for completion and the object box load on first show, and searches take their text and
 * options from the single shared TTextSearchState.
 */
#include "FSQLRun.h"

#include "BatchRunnerModel.h"
#include "Connection.h"
#include "DbError.h"
#include "ErrorHandler.h"
#include "MessageDialog.h"
#include "Query.h"
#include "Session.h"
#include "SqlEditor.h"
#include "TextSearch.h"
#include "TextSearchDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

namespace {

// The dot ends a name too, so in "dbo.ta" only "ta" counts as being typed. ShowCompletion and the
// handler that inserts the choice must use the same set, or the wrong piece would be replaced.
const QString TokenEnds = QStringLiteral("()[]. \t\r\n");

QStringList readNames(const QString &sql)
{
    QStringList names;
    try {
        Query q(Session::instance().con(), sql);
        q.open();
        for (; !q.eof(); q.next())
            names << q.value(0).toString();
    } catch (...) { // the window opens without the list
        names.clear();
    }
    return names;
}

} // namespace

TFFSQLRun::TFFSQLRun(QObject *owner, QWidget *parent) : TFFBaseForm(owner, parent)
{
    setObjectName(QStringLiteral("FFSQLRun"));
    setWindowTitle(QStringLiteral("SQL Run"));
    setWindowFlag(Qt::Window);
    resize(900, 640);
    m_model = new BatchRunnerModel(this);

    acRunScript = AddAction(QStringLiteral("acRunScript"), QStringLiteral("Run (F5)"), [this] { RunScript(); });
    acClose = AddAction(QStringLiteral("acClose"), QStringLiteral("acClose"), [this] { close(); });
    acHelpText = AddAction(QStringLiteral("acHelpText"), QStringLiteral("sp_HelpText"), [this] {
        if (comboProcList->currentIndex() >= 0)
            ShowObjectText(comboProcList->currentText());
    });
    actSearch = AddAction(QStringLiteral("actSearch"), QStringLiteral("&Find..."), [this] { SearchDialog(false); });
    actSearchNext = AddAction(QStringLiteral("actSearchNext"), QStringLiteral("Find &next"), [this] { Search(false, false); });
    actSearchPrev = AddAction(QStringLiteral("actSearchPrev"), QStringLiteral("Find &previous"), [this] { Search(false, true); });
    actSearchReplace = AddAction(QStringLiteral("actSearchReplace"), QStringLiteral("&Replace..."), [this] { SearchDialog(true); });
    actSearch->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    actSearchNext->setShortcut(QKeySequence(Qt::Key_F3));
    actSearchPrev->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    actSearchReplace->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    for (QAction *a : {actSearch, actSearchNext, actSearchPrev, actSearchReplace}) {
        // With this context a shortcut fires only while focus is in the widget holding the action
        // or in its children, so the action is added to the window itself; on the toolbar alone,
        // F3 pressed in the editor would do nothing.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *top = new QHBoxLayout;
    auto *closeButton = new QPushButton(QStringLiteral("Close (esc)"), this);
    closeButton->setObjectName(QStringLiteral("btnClose"));
    connect(closeButton, &QPushButton::clicked, acClose, &QAction::trigger);
    auto *runButton = new QPushButton(acRunScript->text(), this);
    runButton->setObjectName(QStringLiteral("btnRun"));
    connect(runButton, &QPushButton::clicked, acRunScript, &QAction::trigger);
    btnGetProc = new QPushButton(acHelpText->text(), this);
    btnGetProc->setObjectName(QStringLiteral("btnGetProc"));
    connect(btnGetProc, &QPushButton::clicked, acHelpText, &QAction::trigger);
    comboProcList = new QComboBox(this);
    comboProcList->setObjectName(QStringLiteral("comboProcList"));
    comboProcList->setEditable(false);
    comboProcList->setMinimumWidth(260);
    auto *tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("ToolBar1"));
    for (QAction *a : {actSearch, actSearchNext, actSearchPrev, actSearchReplace})
        tools->addAction(a);
    top->addWidget(closeButton);
    top->addWidget(runButton);
    top->addWidget(btnGetProc);
    top->addWidget(comboProcList);
    top->addWidget(tools);
    top->addStretch();
    layout->addLayout(top);

    SynEditCommand = CreateSqlEditor(this, QStringLiteral("SynEditCommand"));
    connect(SynEditCommand, &QsciScintillaBase::SCN_CHARADDED, this, [this](int ch) {
        if (ch == '.')
            ShowCompletion();
    });
    // A user list only reports the choice; the text has to be put in here. The same walk back as
    // in ShowCompletion finds the start of the typed part, which is selected and replaced, so
    // "_Dev" becomes the full name rather than being followed by it.
    connect(SynEditCommand, &QsciScintilla::userListActivated, this, [this](int, const QString &text) {
        int line = 0, index = 0;
        SynEditCommand->getCursorPosition(&line, &index);
        const QString before = SynEditCommand->text(line).left(index);
        int start = index;
        while (start > 0 && !TokenEnds.contains(before[start - 1]))
            --start;
        SynEditCommand->setSelection(line, start, line, index);
        SynEditCommand->replaceSelectedText(text);
    });

    pgResult = new QTabWidget(this);
    pgResult->setObjectName(QStringLiteral("pgResult"));
    tbRow = new QWidget;
    tbRow->setObjectName(QStringLiteral("tbRow"));
    tbMessage = new QWidget;
    tbMessage->setObjectName(QStringLiteral("tbMessage"));
    DBGridEh1 = new QTableView(tbRow);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh1->verticalHeader()->setDefaultSectionSize(DBGridEh1->fontMetrics().height() + 4);
    DBGridEh1->setModel(m_model);
    (new QVBoxLayout(tbRow))->addWidget(DBGridEh1);
    tbRow->layout()->setContentsMargins(0, 0, 0, 0);
    RichEdit2 = new QPlainTextEdit(tbMessage);
    RichEdit2->setObjectName(QStringLiteral("RichEdit2"));
    RichEdit2->setReadOnly(true);
    RichEdit2->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    (new QVBoxLayout(tbMessage))->addWidget(RichEdit2);
    tbMessage->layout()->setContentsMargins(0, 0, 0, 0);
    pgResult->addTab(tbRow, QStringLiteral("Results"));
    pgResult->addTab(tbMessage, QStringLiteral("Messages"));
    pgResult->setCurrentWidget(tbMessage);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->addWidget(SynEditCommand);
    Splitter1->addWidget(pgResult);
    Splitter1->setStretchFactor(0, 3);
    Splitter1->setStretchFactor(1, 2);
    layout->addWidget(Splitter1, 1);

    connect(m_model, &BatchRunnerModel::rowsArrived, this, [this] {
        if (!m_sized)
            NarrowColumns();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_sized = false; });
    comboProcList->installEventFilter(this);
    UpdateActions();
}

// The worker writes to m_outcome and uses m_runner, so it must have ended before the members are
// destroyed.
TFFSQLRun::~TFFSQLRun() { StopRun(); }

void TFFSQLRun::showEvent(QShowEvent *event)
{
    TFFBaseForm::showEvent(event);
    if (m_listsLoaded)
        return;
    m_listsLoaded = true;
    LoadLists();
    SynEditCommand->setFocus();
}

void TFFSQLRun::LoadLists()
{
    m_completion = readNames(QStringLiteral("select name from _DevTableList order by name"));
    comboProcList->clear();
    comboProcList->addItems(readNames(QStringLiteral("select name from _DevProcList order by name")));
    // Adding items to an empty combo box selects the first one; -1 undoes that, so Enter or the
    // button fetches nothing until a name is picked.
    comboProcList->setCurrentIndex(-1);
}

void TFFSQLRun::UpdateActions()
{
    const TTextSearchState &s = TTextSearchState::shared();
    const bool hasText = !s.searchText.isEmpty();
    actSearchNext->setEnabled(hasText);
    actSearchPrev->setEnabled(hasText);
    actSearchReplace->setEnabled(hasText && !SynEditCommand->isReadOnly());
}

bool TFFSQLRun::FormKeyDown(QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (e->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        // With the completion list open Esc belongs to the list, so the key is left unhandled and
        // neither stops a run nor closes the window.
        if (SynEditCommand->isListActive())
            return false;
        if (IsRunning())
            m_runner->cancel();   // the first Esc stops the run, the next one closes
        else
            acClose->trigger();
        return true;
    }
    if (e->key() == Qt::Key_F5 && mods == Qt::NoModifier) {
        acRunScript->trigger();
        return true;
    }
    if (e->key() == Qt::Key_Space && mods == Qt::ControlModifier && SynEditCommand->hasFocus()) {
        ShowCompletion();
        return true;
    }
    return TFFBaseForm::FormKeyDown(e);
}

bool TFFSQLRun::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == comboProcList) {   // the form's own keys already came through the application filter
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        acHelpText->trigger();
        return true;
    }
    return TFFBaseForm::eventFilter(watched, event);
}

// Offers the table names that begin with the part of the name left of the caret, ignoring case.
// With "select * from _Dev" and the caret at 18, the walk stops at 14, after the space, and the
// prefix is "_Dev". Right after a dot the prefix is empty and the whole list is offered; when
// nothing matches, no list opens.
void TFFSQLRun::ShowCompletion()
{
    int line = 0, index = 0;
    SynEditCommand->getCursorPosition(&line, &index);
    const QString before = SynEditCommand->text(line).left(index);
    int start = index;
    while (start > 0 && !TokenEnds.contains(before[start - 1]))
        --start;
    const QString prefix = before.mid(start);
    QStringList items;
    for (const QString &n : std::as_const(m_completion))
        if (n.startsWith(prefix, Qt::CaseInsensitive))
            items << n;
    if (!items.isEmpty())
        SynEditCommand->showUserList(1, items);
}

// --- Running

void TFFSQLRun::RunScript()
{
    if (IsRunning())
        return;
    const QString text = SynEditCommand->text();
    if (text.isEmpty())
        return;
    DBGridEh1->setModel(m_model);
    pgResult->show();
    RichEdit2->clear();
    m_model->clear();

    // The console's own connection: what a typed batch sets (datestyle, search_path, role) stays
    // on it and ends with the window, never on the program's shared connection.
    if (!m_con || !m_con->isOpen()) {
        m_con = Session::instance().con().duplicate();
        m_con->open();
    }
    m_runner = std::make_unique<BatchRunner>(*m_con);
    m_outcome = {};
    std::shared_ptr<BatchRowSink> sink = m_model->makeSink();
    BatchRunner *runner = m_runner.get();
    // The worker gets copies of the text and of the shared sink pointer, so edits made during the
    // run do not reach it and the sink lives as long as the thread's function. QThread::create
    // leaves the thread object to the caller, and FinishRun or StopRun deletes it.
    m_worker = QThread::create([this, runner, sink, text] { m_outcome = runner->run(text, sink.get()); });
    // The signal is emitted on the worker thread while this window lives on the GUI thread, so
    // FinishRun is queued and may touch widgets.
    connect(m_worker, &QThread::finished, this, &TFFSQLRun::FinishRun);
    m_worker->start();
}

void TFFSQLRun::FinishRun()
{
    // StopRun may have ended the worker while this queued call was still waiting; then there is
    // nothing to collect and RunFinished is not emitted.
    if (!m_worker)
        return;
    // The finished signal comes just before the thread really ends, and deleting a QThread that
    // still runs aborts the program. Once wait returns, m_outcome can be read without a lock.
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    // A copy, since a RunFinished handler may start another run, which resets m_outcome before
    // connectionLost is read below.
    const BatchOutcome out = m_outcome;

    QStringList lines;
    if (out.ok)
        lines << QStringLiteral("Rulat");
    else
        lines << out.error;
    lines << out.messages;
    RichEdit2->setPlainText(lines.join(QLatin1Char('\n')));
    pgResult->setCurrentWidget(out.ok && out.hasRowSet ? tbRow : tbMessage);
    NarrowColumns();
    emit RunFinished();
    // Thrown inside RunHandled because an exception must not leave a slot, and last because the
    // window has by then taken in the result.
    if (out.connectionLost)
        RunHandled([] { throw DbError(DbError::ConnectionFailure, QStringLiteral("08006")); });
}

// Caps columns at MaxColumnWidth: after sizing to content, one of 350 pixels becomes 200 and one
// of 120 stays. It runs for the first rows and again from FinishRun, so a column the user widened
// past 200 during the run is cut back when it ends.
void TFFSQLRun::NarrowColumns()
{
    QHeaderView *h = DBGridEh1->horizontalHeader();
    if (!m_sized && m_model->rowCount() > 0) {   // sized once, by the first rows
        m_sized = true;
        DBGridEh1->resizeColumnsToContents();
    }
    for (int c = 0; c < h->count(); ++c)
        if (h->sectionSize(c) > MaxColumnWidth)
            h->resizeSection(c, MaxColumnWidth);
}

// Blocks the calling thread until the worker has ended. The cancel comes first, as otherwise the
// wait would last as long as the statement does. Unlike FinishRun it shows no outcome and emits
// nothing.
void TFFSQLRun::StopRun()
{
    if (!m_worker)
        return;
    m_runner->cancel();
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
}

bool TFFSQLRun::FormCloseQuery()
{
    // The worker must be off the connection before the rollback below uses it from this thread.
    StopRun();
    if (m_runner) {
        try {
            if (m_runner->rollbackOpenTransaction())
                MessageDialog(QStringLiteral("Textul rulat a lasat o tranzactie deschisa; ea a fost anulata (rollback)."),
                              MsgDlgType::Warning, MsgDlgBtn::OK);
        } catch (...) { // a dead connection holds no transaction any more
        }
    }
    return true;
}

// --- Source texts

void TFFSQLRun::ShowObjectText(const QString &name)
{
    // The result tabs give way to the text even when the object has none; the next RunScript
    // attaches the model and shows the tabs again.
    DBGridEh1->setModel(nullptr);
    pgResult->hide();
    Query q(Session::instance().con(), QStringLiteral("select \"Text\" from sp_helptext(:objname)"));
    q.setParamValue(QStringLiteral("objname"), name);
    q.open();
    if (q.eof())
        return;
    QString text;
    for (; !q.eof(); q.next())
        text += q.value(0).toString();
    SynEditCommand->setText(text);
}

// --- Search and replace

void TFFSQLRun::SearchDialog(bool replace)
{
    TTextSearchState &s = TTextSearchState::shared();
    std::unique_ptr<TTextSearchDialog> dlg(replace ? new TTextReplaceDialog(this) : new TTextSearchDialog(this));
    dlg->Load(s);
    if (TTextSearchDialog::Exec(*dlg) != QDialog::Accepted)
        return;
    dlg->Store(s);
    m_searchFromCaret = s.fromCaret;
    if (!s.searchText.isEmpty()) {
        Search(replace, s.backwards);
        // The dialog's choice of starting point holds for this one search; from here on Find next
        // and Find previous carry on from the caret instead of starting over.
        m_searchFromCaret = true;
    }
    UpdateActions();
}

bool TFFSQLRun::SearchFirst(bool inSelection, bool backwards)
{
    const TTextSearchState &s = TTextSearchState::shared();
    if (inSelection)
        return SynEditCommand->findFirstInSelection(s.searchText, s.regularExpression, s.caseSensitive, s.wholeWords,
                                                    !backwards, true);
    int line = -1, index = -1;
    if (!m_searchFromCaret) {
        if (backwards) {
            line = qMax(0, SynEditCommand->lines() - 1);
            index = int(SynEditCommand->text(line).size());
        } else {
            line = index = 0;
        }
    } else if (backwards && SynEditCommand->hasSelectedText()) {
        int lineTo = 0, indexTo = 0;   // back from the start of what was found last
        SynEditCommand->getSelection(&line, &index, &lineTo, &indexTo);
    }
    return SynEditCommand->findFirst(s.searchText, s.regularExpression, s.caseSensitive, s.wholeWords, false,
                                     !backwards, line, index, true);
}

void TFFSQLRun::Search(bool replace, bool backwards)
{
    TTextSearchState &s = TTextSearchState::shared();
    if (s.searchText.isEmpty())
        return;
    bool inSelection = false;
    if (s.selectedOnly) {
        // A selection equal to the search text is taken for the last hit, not for a range to
        // search in.
        if (SynEditCommand->hasSelectedText()
            && SynEditCommand->selectedText().compare(s.searchText, Qt::CaseInsensitive) != 0) {
            inSelection = true;
        } else {
            if (MessageDialog(QStringLiteral("There is no selection available, search whole text?"), MsgDlgType::Warning,
                              MsgDlgBtn::Yes | MsgDlgBtn::No) != MrResult::Yes)
                return;
            s.selectedOnly = false;
        }
    }

    std::unique_ptr<TConfirmReplaceDialog> confirm;   // made on the first occurrence, freed at the end
    bool found = SearchFirst(inSelection, backwards);
    // Kept apart because found is false once a replace loop has run to its end, which must not be
    // reported as text not found.
    const bool any = found;
    bool all = false;
    while (replace && found) {
        const QString hit = SynEditCommand->selectedText();
        // An occurrence that already reads as the replacement, case included, is passed over
        // without a question.
        if (hit != s.replaceText) {
            // Stands when all is already set, so the remaining occurrences are replaced without
            // the dialog. Otherwise Ask overwrites it, and an answer other than Cancel, Yes or
            // YesToAll skips this occurrence.
            int answer = MrResult::YesToAll;
            if (!all) {
                if (!confirm)
                    confirm = std::make_unique<TConfirmReplaceDialog>(this);
                confirm->Prepare(hit);
                int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
                SynEditCommand->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
                const int pos = SynEditCommand->positionFromLineIndex(lineFrom, indexFrom);
                const int x = int(SynEditCommand->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, long(pos)));
                const int y1 = int(SynEditCommand->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, long(pos)));
                const int lineHeight = int(SynEditCommand->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, lineFrom));
                const QPoint origin = SynEditCommand->mapToGlobal(QPoint(0, 0));
                confirm->move(TextSearch::ConfirmPosition(QRect(origin, SynEditCommand->size()), confirm->size(),
                                                          origin.x() + x, origin.y() + y1, origin.y() + y1 + lineHeight));
                answer = confirm->Ask();
            }
            if (answer == MrResult::Cancel)
                break;
            if (answer == MrResult::YesToAll)
                all = true;
            if (answer == MrResult::Yes || answer == MrResult::YesToAll)
                SynEditCommand->replace(s.replaceText);
        }
        found = SynEditCommand->findNext();
    }
    if (!any) {
        QApplication::beep();
        MessageDialog(QStringLiteral("Text not found!"), MsgDlgType::Information, MsgDlgBtn::OK);
        int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
        SynEditCommand->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
        // The selection bounds are -1 when nothing is selected, and then the caret stays.
        // Otherwise the selection collapses to its start or end, whichever lies in the search
        // direction.
        if (lineFrom >= 0) {
            if (backwards)
                SynEditCommand->setCursorPosition(lineFrom, indexFrom);
            else
                SynEditCommand->setCursorPosition(lineTo, indexTo);
        }
    }
}
