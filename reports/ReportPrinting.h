#pragma once

#include "ReportLayout.h"
#include "WorkerJob.h"

#include <QStringList>
#include <functional>
#include <memory>

class Connection;
class TClientDataSet;
class TPageSource;

// Printing of a report or a document through a layout of the report folder "Rapoarte": the rows
// are read fresh on a connection of the print's own, the layout is checked against them, then
// the page output (print preview or printer) installed by the windows shows them.
class TReportPrint
{
public:
    ~TReportPrint();
    // Reads the layout and the rows of the routine (the layout's own when routine is empty),
    // with the arguments by name; an empty value text is null. Raises for a missing file, a
    // layout naming a column the result lacks and the routine's errors.
    static std::unique_ptr<TReportPrint> Prepare(Connection &con, const QString &layoutPath, const QString &routine,
                                                 const QStringList &names, const QStringList &values);

    TReportLayout Layout;
    std::unique_ptr<TClientDataSet> Data;
    std::unique_ptr<TLayoutRenderer> Renderer;
    QString Title;

    // The pages of the renderer, for a preview that lays them out on a worker.
    std::unique_ptr<TPageSource> Pages() { return PagesOf(*Renderer); }
    static std::unique_ptr<TPageSource> PagesOf(TLayoutRenderer &renderer);

    // The folder of the layouts: the program's folder + "/Rapoarte/".
    static QString ReportFolder();

    // What shows the pages: a preview window, or the named printer when toPrinter.
    using TOutput = std::function<void(TReportPrint &print, const QString &printerName, bool toPrinter)>;
    static void SetOutput(TOutput output);
    // How the rows are read on a worker: the windows install one behind a progress window with
    // "Opreste"; without it the event loop runs until they are read. Answers false when stopped.
    using TRunner = std::function<bool(const QString &label, TWorkerJob::TWork work)>;
    static void SetRunner(TRunner runner);

    // A printable run of the report window: the report's layout file (CRYSTALFILE) over the
    // report's routine. False when the user stopped the reading of the rows.
    static bool PrintCrystalReport(const QString &file, const QString &routine, const QStringList &names,
                                   const QStringList &values);
    // A document of a master-detail object: the layout names its routine. The ".rpt" of the
    // document's name is the layout's ".xml".
    static void PrintDocumentReport(const QString &file, const QStringList &names, const QStringList &values,
                                    const QString &printerName = {}, bool toPrinter = false);

private:
    static std::unique_ptr<Connection> logon();
    // Prepare on a worker over a connection of its own; null when the user stopped it.
    static std::unique_ptr<TReportPrint> prepareOnWorker(const QString &layoutPath, const QString &routine,
                                                         const QStringList &names, const QStringList &values);
    static void output(TReportPrint &print, const QString &printerName, bool toPrinter);
};
