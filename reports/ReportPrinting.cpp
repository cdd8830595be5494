/*
 * Shows a layout of the report folder filled with fresh rows. Both print entries resolve a path,
 * refuse a missing file and go through prepareOnWorker, which logs on from the calling thread,
 * runs Prepare on a worker and hands back one object holding layout, rows and renderer. That
 * object then goes to the output function. The output and the runner are shared by the whole
 * process: without an output, printing raises after the rows were read, while without a runner a
 * plain TWorkerJob does the waiting.
 */
#include "ReportPrinting.h"

#include "ClientDataSet.h"
#include "Connection.h"
#include "MessageDialog.h"
#include "PageLayoutJob.h"
#include "ProgramFiles.h"
#include "QirException.h"
#include "ReportRoutine.h"
#include "ReportRun.h"
#include "Session.h"

#include <QFileInfo>

namespace {
TReportPrint::TOutput &outputFunction()
{
    static TReportPrint::TOutput f;
    return f;
}

TReportPrint::TRunner &runnerFunction()
{
    // Empty until SetRunner is called; prepareOnWorker tests for that and falls back to
    // TWorkerJob.
    static TReportPrint::TRunner f;
    return f;
}
} // namespace

namespace {
// Presents a renderer as a page source. It keeps a reference, so the renderer must outlive it.
class TLayoutPages : public TPageSource
{
public:
    explicit TLayoutPages(TLayoutRenderer &renderer) : m_renderer(renderer) {}
    QPageLayout PageLayout() const override { return m_renderer.PageLayout(); }
    bool LayoutNextPage() override
    {
        // Asks for the page just past those laid out: with 3 laid out it calls HasPage(3). The
        // answer is ignored because Done() decides whether more pages follow.
        m_renderer.HasPage(m_renderer.LaidOutPages());
        return !m_renderer.Done();
    }
    int PagesLaidOut() const override { return m_renderer.LaidOutPages(); }
    void PaintPage(QPainter &painter, int page, double dotsPerMm, bool final) override
    {
        m_renderer.RenderPage(painter, page, dotsPerMm, final);
    }

private:
    TLayoutRenderer &m_renderer;
};
} // namespace

// Defaulted here because the header only forward-declares TClientDataSet, and unique_ptr needs the
// full type to delete it. Renderer is declared after Layout and Data, so it is destroyed before
// them.
TReportPrint::~TReportPrint() = default;

std::unique_ptr<TPageSource> TReportPrint::PagesOf(TLayoutRenderer &renderer) { return std::make_unique<TLayoutPages>(renderer); }

QString TReportPrint::ReportFolder() { return ProgramFiles::Shipped(QStringLiteral("Rapoarte"), Session::instance().exeDir) + u'/'; }

void TReportPrint::SetOutput(TOutput output) { outputFunction() = std::move(output); }

void TReportPrint::SetRunner(TRunner runner) { runnerFunction() = std::move(runner); }

std::unique_ptr<TReportPrint> TReportPrint::prepareOnWorker(const QString &layoutPath, const QString &routine,
                                                            const QStringList &names, const QStringList &values)
{
    // Done before the worker starts because logon may show a message box.
    std::shared_ptr<Connection> con = logon();
    if (!con)
        return nullptr;
    // The work fills this local by reference, so a runner must not return while the work can still
    // run.
    std::unique_ptr<TReportPrint> print;
    // The worker owns the connection; the stop asks the server to cancel the statement it reads.
    TWorkerJob::TWork work = [&print, con, layoutPath, routine, names, values](TWorkerJob::TControl &control) mutable {
        // Moving the captured pointer out makes the connection end with this call, on the worker.
        // The work can therefore run just once.
        const std::shared_ptr<Connection> own = std::move(con);
        const auto canceller = std::make_shared<QueryCanceller>(*own);
        control.SetStopAction([canceller] { canceller->cancel(); });
        // Cleared before the connection goes, whatever happens.
        struct ClearStop
        {
            TWorkerJob::TControl &control;
            ~ClearStop() { control.SetStopAction(nullptr); }
        } clear{control};
        control.CheckStop();   // a stop asked before the canceller was there
        std::unique_ptr<TReportPrint> read = Prepare(*own, layoutPath, routine, names, values);
        control.CheckStop();
        // Qt lets an object be pushed away only from the thread it lives in, so this must happen
        // here and not in the caller.
        read->Data->moveToThread(nullptr);   // the preview and its layout worker read it next
        print = std::move(read);
    };
    // Drops the caller's reference, which would otherwise keep the connection alive past the work.
    con.reset();
    const QString label = QStringLiteral("Se citesc datele raportului...");
    const bool done = runnerFunction() ? runnerFunction()(label, std::move(work)) : TWorkerJob().RunAndWait(std::move(work));
    return done ? std::move(print) : nullptr;
}

std::unique_ptr<TReportPrint> TReportPrint::Prepare(Connection &con, const QString &layoutPath, const QString &routine,
                                                    const QStringList &names, const QStringList &values)
{
    if (!QFileInfo::exists(layoutPath))
        RaiseError(QStringLiteral("Nu exista fisierul raport: ") + layoutPath);
    auto print = std::unique_ptr<TReportPrint>(new TReportPrint);
    print->Layout = TReportLayout::Load(layoutPath);
    print->Title = QFileInfo(layoutPath).completeBaseName();
    const QString source = routine.isEmpty() ? print->Layout.routine : routine;
    if (source.isEmpty())
        RaiseError(QStringLiteral("Macheta \"%1\" nu numeste procedura care ii da datele.").arg(layoutPath));
    ReportRoutine r(con, source);
    QMap<QString, QString> shown;
    for (int i = 0; i < names.size(); ++i) {
        // A values list shorter than names yields empty text here: names @A, @B with the single
        // value 5 give @A = 5 and @B = null.
        const QString v = values.value(i);
        r.setParam(names[i], v.isEmpty() ? QVariant() : QVariant(v));
        shown.insert(names[i], v);
    }
    std::unique_ptr<Query> q = r.openFirst();
    print->Data = std::make_unique<TClientDataSet>();
    LoadResult(*print->Data, *q);
    print->Renderer = std::make_unique<TLayoutRenderer>(print->Layout, *print->Data, shown);
    // Possible only now, since the result's columns are known once the rows are loaded.
    print->Renderer->Check();
    return print;
}

std::unique_ptr<Connection> TReportPrint::logon()
{
    auto con = Session::instance().con().duplicate();
    try {
        con->open();
    } catch (const std::exception &) {
        MessageDialog(QStringLiteral("Probleme de conectare la server!"), MsgDlgType::Error, MsgDlgBtn::OK);
        return nullptr;
    }
    return con;
}

void TReportPrint::output(TReportPrint &print, const QString &printerName, bool toPrinter)
{
    if (!outputFunction())
        RaiseError(QStringLiteral("Tiparirea nu este disponibila."));
    outputFunction()(print, printerName, toPrinter);
}

bool TReportPrint::PrintCrystalReport(const QString &file, const QString &routine, const QStringList &names,
                                      const QStringList &values)
{
    const QString path = ReportFolder() + file;
    if (!QFileInfo::exists(path))
        RaiseError(QStringLiteral("Nu exista fisierul raport: ") + path);
    // Null covers a failed logon as well as a stop, so false is returned for both.
    auto print = prepareOnWorker(path, routine, names, values);
    if (!print)
        return false;
    output(*print, {}, false);
    return true;
}

void TReportPrint::PrintDocumentReport(const QString &file, const QStringList &names, const QStringList &values,
                                       const QString &printerName, bool toPrinter)
{
    QString layout = file;
    // Only the last ".rpt" is replaced, in any case, and what follows its 4 characters is kept:
    // "Factura.RPT" becomes "Factura.xml".
    if (const qsizetype dot = layout.lastIndexOf(QLatin1String(".rpt"), -1, Qt::CaseInsensitive); dot >= 0)
        layout = layout.left(dot) + QStringLiteral(".xml") + layout.mid(dot + 4);
    const QString path = QFileInfo(layout).isAbsolute() ? layout : ReportFolder() + layout;
    if (!QFileInfo::exists(path))
        RaiseError(QStringLiteral("Nu exista fisierul raport: ") + path);
    // The empty routine makes Prepare take the one named in the layout. A stop or failed logon
    // ends quietly, with nothing output.
    if (auto print = prepareOnWorker(path, {}, names, values))
        output(*print, printerName, toPrinter);
}
