#pragma once

#include "FBaseForm.h"

#include <QPointer>
#include <functional>
#include <memory>

class QCheckBox;
class QSplitter;
class QTextEdit;
class QTimer;
class QToolButton;
class TCheckColumnDelegate;
class TDBGrid;
class TFFConfigurareRaport;
class TRapDataModule;

// "Rapoarte": the chooser of stored-procedure reports. Shows the categories, the reports of the
// current one and the history of runs; the administrator also edits the catalogue from here.
// It owns its catalogue and its configuration window.
class TFFAlegereRaport : public TFFBaseForm
{
    Q_OBJECT
public:
    explicit TFFAlegereRaport(QObject *owner = nullptr, QWidget *parent = nullptr, TRapDataModule *catalogue = nullptr);
    ~TFFAlegereRaport() override;

    void FormCreate() override;

    TRapDataModule &Catalogue() const { return *m_rap; }
    TFFConfigurareRaport *Configuration() const { return m_config; }

    // The report window that runs a report: given the chooser, its catalogue (on the report to
    // run) and, from the history, the run to restore. Installed by the window that runs reports.
    using TReportWindowFactory = std::function<QWidget *(TFFAlegereRaport &chooser, TRapDataModule &catalogue,
                                                         bool fromHistory)>;
    static void SetReportWindowFactory(TReportWindowFactory factory);

    void ExecutaRaport(bool fromHistory = false);
    // The report windows opened from here and still open; they hold this window's catalogue and
    // are closed with it.
    QList<QWidget *> ReportWindows() const;
    void Adauga();
    void Editeaza();
    void Sterge();
    void Istoric();
    void PostTickedRow();          // what the 100 ms timer runs after a tick in the reports grid

    TDBGrid *grdCategorii = nullptr;
    TDBGrid *grdRapoarte = nullptr;
    TDBGrid *grdIstoric = nullptr;
    QTextEdit *memDescriere = nullptr;
    QCheckBox *chkToate = nullptr;
    QWidget *pnlEditare = nullptr;          // Adauga, Editeaza, Sterge, Istoric
    QWidget *navCategorii = nullptr;
    QWidget *pnlIstoric = nullptr;
    QSplitter *splMain = nullptr;
    QTimer *tmrPost = nullptr;
    TCheckColumnDelegate *dlgVisible = nullptr;
    TCheckColumnDelegate *dlgActiv = nullptr;
    QToolButton *Button(const QString &caption) const;   // the first button with the caption

    // Opens a window of the program by class through the main window (or brings it forward).
    static void OpenProgramWindow(QWidget *from, const QString &className);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void applyRights();
    void bindCheckColumns();
    QToolButton *button(QWidget *parent, QAction *action);
    void showConfiguration();

    std::unique_ptr<TRapDataModule> m_ownRap;
    TRapDataModule *m_rap;
    TFFConfigurareRaport *m_config = nullptr;
    QList<QPointer<QWidget>> m_reportWindows;
};

// Registers the report windows by class name; call once at start-up.
void setupReports();
