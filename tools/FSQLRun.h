#pragma once

#include "BatchRunner.h"
#include "FBaseForm.h"

#include <QStringList>
#include <memory>

class BatchRunnerModel;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QThread;
class QsciScintilla;
class TConfirmReplaceDialog;

// "SQL Run": the administrator types any batch and runs it on the session's connection. The run
// happens on a worker thread, so the window stays responsive and Esc stops a long statement;
// rows show as they arrive. A transaction the typed text leaves open is rolled back on close,
// so the program's later saves never nest inside it.
class TFFSQLRun : public TFFBaseForm
{
    Q_OBJECT
public:
    explicit TFFSQLRun(QObject *owner = nullptr, QWidget *parent = nullptr);
    ~TFFSQLRun() override;

    QsciScintilla *SynEditCommand;
    QComboBox *comboProcList;
    QPushButton *btnGetProc;
    QSplitter *Splitter1;
    QTabWidget *pgResult;
    QWidget *tbRow;
    QWidget *tbMessage;
    QTableView *DBGridEh1;
    QPlainTextEdit *RichEdit2;

    QAction *acRunScript;
    QAction *acClose;
    QAction *acHelpText;
    QAction *actSearch;
    QAction *actSearchNext;
    QAction *actSearchPrev;
    QAction *actSearchReplace;

    BatchRunnerModel *ResultModel() const { return m_model; }
    bool IsRunning() const { return m_worker != nullptr; }
    const QStringList &CompletionList() const { return m_completion; }
    bool SearchFromCaret() const { return m_searchFromCaret; }
    // Searches with the shared state's text and options, as "Find next" / "Find previous" /
    // the dialogs do.
    void Search(bool replace, bool backwards);
    void ShowCompletion();

    static constexpr int MaxColumnWidth = 200;

public slots:
    // The source text of a procedure, function or view into the editor; a table leaves the
    // editor as it is. The name is bound, never pasted into SQL. Errors pass to the caller.
    void ShowObjectText(const QString &name);

signals:
    void RunFinished();

protected:
    void UpdateActions() override;
    bool FormKeyDown(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool FormCloseQuery() override;
    void showEvent(QShowEvent *event) override;

private:
    void RunScript();
    void FinishRun();
    void LoadLists();
    void SearchDialog(bool replace);
    bool SearchFirst(bool inSelection, bool backwards);
    void NarrowColumns();
    void StopRun();

    BatchRunnerModel *m_model;
    std::unique_ptr<Connection> m_con;       // declared first: destroyed after the runner using it
    std::unique_ptr<BatchRunner> m_runner;
    QThread *m_worker = nullptr;
    BatchOutcome m_outcome;
    QStringList m_completion;
    bool m_searchFromCaret = false;
    bool m_listsLoaded = false;
    bool m_sized = false;              // columns sized to the first rows of the result
};

// Registers the console and the developer help of every base form.
void setupTools();
