#pragma once

#include "ClientDataSet.h"
#include "FBaseForm.h"
#include "ReportExport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <memory>

class Connection;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTextEdit;
class QTimer;
class TDBGrid;
class TFVReportParams;
class TRapDataModule;
class TReportParams;
class TReportRunner;

// The report window: the parameters on the left, the result grid on the right, and the run of
// the report on a worker thread over the window's own connection, which "Opreste" or closing
// the window cancel on the server.
class TFFRapoarteProc : public TFFBaseForm
{
    Q_OBJECT
public:
    // The report is the catalogue's current one.
    TFFRapoarteProc(QObject *owner, QWidget *parent, TRapDataModule &catalogue);
    ~TFFRapoarteProc() override;

    void FormCreate() override;

    void Executa();                   // mandatory check, then RunReport
    void RunReport();
    void Opreste();
    void RestoreRun(const QString &filters, int idLog);
    bool IsRunning() const;
    // Runs the configured action on the current row; answers the statement's result.
    void RunAction(int reportActionId);
    QMenu *BuildPopupMenu();          // the grid's pop-up menu for the current row
    // "Exporta": the export chosen in "Export", asking for the file where it writes one.
    void Exporta();
    TReportExport::Kind ExportKind() const;
    void SetExportKind(TReportExport::Kind kind);
    void Grafic();                    // the chart of the result

    TReportParams &Params() const { return *m_params; }
    TClientDataSet &Result() { return m_result; }
    Connection &OwnConnection() const { return *m_own; }

    int ReportId = 0;
    QString ReportName, ProcedureName, CrystalFile;
    bool IsNotSort = false;
    int LastIdLog = 0;
    // The remembered document of the row under the pop-up menu.
    qint64 DocumentId = 0;
    QString DocumentKind;
    qint64 AccountingNoteId = 0;

    TFVReportParams *pnlParams = nullptr;
    QWidget *pnlFiltre = nullptr;            // the parameters' scroll area
    QPointer<QWidget> Chart() const { return m_chart; }
    TDBGrid *grdRezultat = nullptr;
    QTextEdit *memDescriere = nullptr;
    QCheckBox *chkPrintabil = nullptr;
    QCheckBox *chkActive = nullptr;
    QCheckBox *chkSelectareRand = nullptr;
    QLabel *lblNrInregistrari = nullptr;
    QLabel *lblTimp = nullptr;
    QStatusBar *stbStatus = nullptr;
    QLabel *lblStatusTimp = nullptr;   // the status bar's first panel
    QProgressBar *prgRuleaza = nullptr;
    QPushButton *btnExecuta = nullptr;
    QGroupBox *rgExport = nullptr;
    QButtonGroup *grpExport = nullptr;
    QPushButton *btnExporta = nullptr;
    QPushButton *btnGrafic = nullptr;
    QPushButton *btnOpreste = nullptr;
    QPushButton *btnInchide = nullptr;
    QWidget *pnlBottom = nullptr;
    QLineEdit *edEroare = nullptr;
    QTimer *tmrTimp = nullptr;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void build();
    void rebuildParams();
    void runFinished(const QString &error);
    void setRunning(bool on);
    void showElapsed();
    void formatResult();
    QString layoutFormKey() const;
    bool loadGridLayout();
    void saveGridLayout();
    void deleteKeys();
    QString chooseExportFile(const QString &filter, const QString &suffix) const;

    TRapDataModule &m_rap;
    std::unique_ptr<Connection> m_own;
    std::unique_ptr<TReportParams> m_params;
    std::unique_ptr<TReportRunner> m_runner;
    QPointer<QWidget> m_chart;             // the chart of the current result
    bool m_closing = false;                // closed while a run went: closes once it ended
    TClientDataSet m_result;
    QString m_normalCaption;
    bool m_actionsAdded = false;
};

// Installs the report window in the chooser, the page output of printed layouts and the
// printing of master-detail documents.
void setupReportWindows();
