#pragma once

#include "QirClientDataSet.h"
#include "Query.h"

#include <QObject>
#include <QStringList>

class Connection;

// The report catalogue: categories, the reports of the current category as one person sees
// them, their parameters and follow-up actions, the history of runs and the server lists the
// configuration window picks names from. No windows: the chooser and the configuration window
// show these datasets; every refusal is an EQirException with the window's text.
class TRapDataModule : public QObject
{
    Q_OBJECT
public:
    // con: the connection of every dataset (the session's when null); idPersoana: the person in
    // whose name the lists are read (the session's when 0). Nothing is opened here: Open().
    explicit TRapDataModule(Connection *con = nullptr, int idPersoana = 0, QObject *parent = nullptr);
    ~TRapDataModule() override;

    Connection &con() const { return *m_con; }
    int IdPersoana() const { return m_idPersoana; }
    bool IsAdministrator() const { return m_idPersoana == 1; }

    TQirClientDataSet cdsCategory;        // QIR_REP_REPORTCATEGORY by name
    TQirClientDataSet cdsCategoryLookup;  // the same, read-only, behind the report's Category
    TQirClientDataSet cdsReport;          // the reports of the current category (Visible per person)
    TQirClientDataSet cdsParam;           // QIR_REP_PARAM of the current report
    TQirClientDataSet cdsAction;          // QIR_REP_REPORT_ACTION of the current report
    TQirClientDataSet cdsHistory;         // runs of the last ten days (the administrator's: everyone's)
    TQirClientDataSet cdsProcedures;      // report routines of the server (_rpt__...)
    TQirClientDataSet cdsProcParams;      // arguments of the routine named by Procedure_name
    TQirClientDataSet cdsTables;          // tables and views, with an alias without the leading "_"
    TQirClientDataSet cdsColumns;         // columns of the table named by Tabela
    Query qHistoryKeys;                   // keys chosen for a multi-select parameter in a past run

    // Opens the categories, the reports, the parameters, the actions, then the history.
    void Open();

    // The next identifier of the named sequence (REPORTCATEGORY, REPORT, REPORTPARAM, REPORTACTION,
    // Session) from qir_rep_GetNextId.
    int GetNextId(const QString &name);

    // "Vezi toate rapoartele": with it the hidden reports are listed too.
    void SetShowAll(bool on);
    bool ShowAll() const { return m_showAll; }

    // Purges runs older than ten days, then reads the history again.
    void OpenHistory();
    // Makes the history row's category and report current; false when the report is not listed.
    bool LocateFromHistory();

    // The report list's source statements, as the chooser's list and the tests read them.
    static QStringList ReportListSQL();
    void OpenProcedures();
    void OpenProcParams(const QString &procedureName);
    void OpenTables();
    void OpenColumns(const QString &table);

    // The script that recreates the current report (QIR_REP_ScriptReport): the first line of
    // the first result set, then every line of the others.
    QString ScriptReport();

    // The report list follows the current category; parameters and actions the current report.
    void SyncReports();
    void SyncReportDetails();

private:
    void setUpCategory();
    void setUpReport();
    void setUpParam();
    void setUpAction();
    void setUpLists();

    Connection *m_con;
    int m_idPersoana;
    bool m_showAll = false;
    bool m_syncing = false;
};
