// The exchange operations of TFBOeInvoice: server procedures and the exchange program.
#include "BOeInvoice.h"

#include "Abort.h"
#include "BatchProgress.h"
#include "Connection.h"
#include "DukValidator.h"
#include "EFactAuthorization.h"
#include "EFactFiles.h"
#include "MessageDialog.h"
#include "ProgramFiles.h"
#include "QirException.h"
#include "Util.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QScopedValueRollback>
#include <QSet>
#include <QtDebug>

namespace {

// True only for an explicit Yes, so a dialog left in another way counts as a refusal.
bool Ask(const QString &question)
{
    return MessageDialog(question, MsgDlgType::Confirmation, MsgDlgBtn::Yes | MsgDlgBtn::No) == MrResult::Yes;
}

// The hourglass while an outside program or a procedure works.
struct WaitCursor
{
    // Qt keeps override cursors on a stack, so the push here and the pop in the destructor must
    // stay paired. The same application test in both places keeps them balanced, and in a program
    // without a GUI application neither does anything.
    WaitCursor()
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    // Runs on exceptions too, so a failed procedure does not leave the hourglass behind. Nested
    // objects are fine: the cursor comes back when the outermost one is gone.
    ~WaitCursor()
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }
};

// The verdicts of written invoice files (file, type). efactcheck takes many files a run, so their
// business rules share one Java start; the tax authority's jar takes one file a run.
QList<DukValidator::Verdict> CheckFiles(const DukValidator &validator, const QList<std::pair<QString, QString>> &files)
{
    // One verdict per file, in the order of the input: RunBatch matches verdicts to invoices by
    // index. An empty input gives an empty list.
    QList<DukValidator::Verdict> verdicts;
    // A lone file gains nothing from a shared start, and the jar cannot share one, so both go file
    // by file through the validator's own check.
    if (files.size() == 1 || QFileInfo::exists(validator.jarPath())) {
        for (const auto &f : files)
            verdicts << validator.check(f.first, f.second);
        return verdicts;
    }
    constexpr qsizetype PerRun = 100;   // the command line stays short on every system
    // With 250 files the runs start at 0, 100 and 200 and take 100, 100 and 50 files; mid() cuts
    // the last run short by itself.
    for (qsizetype from = 0; from < files.size(); from += PerRun) {
        const auto chunk = files.mid(from, PerRun);
        QStringList args;
        for (const auto &f : chunk) {
            // A verdict left by an earlier run must not pass for this one.
            QFile::remove(validator.resultPath(f.first));
            // Three arguments per file: the switch, the document type and the absolute path, so
            // invoices and credit notes can travel in one run.
            args << QStringLiteral("-v") << f.second << QDir::toNativeSeparators(QFileInfo(f.first).absoluteFilePath());
        }
        // The exit code is not looked at. The result files are the outcome, and because old ones
        // were removed above, a file that exists afterwards was written by this run.
        if (validator.available())
            RunAndWait(validator.checkerPath(), args);
        for (const auto &f : chunk) {
            // Stays at its default kind when no result file can be opened, which keeps "no answer"
            // apart from Passed and Failed.
            DukValidator::Verdict v;
            QFile result(validator.resultPath(f.first));
            if (result.open(QIODevice::ReadOnly)) {
                const QByteArray text = result.readAll();
                v.text = QString::fromUtf8(text);
                v.kind = DukValidator::isPassed(text) ? DukValidator::Verdict::Passed : DukValidator::Verdict::Failed;
            }
            verdicts << v;
        }
    }
    return verdicts;
}

// The test is for the opening text of the tag without its closing bracket, so a root element with
// namespace attributes is still recognised. Whatever does not contain it is treated as an ordinary
// invoice.
QString ValidatorType(const QString &xml)
{
    return xml.contains(QStringLiteral("<CreditNote")) ? QStringLiteral("FCN") : QStringLiteral("FACT1");
}

} // namespace

DukValidator TFBOeInvoice::Validator() const
{
    return DukValidator(ProgramDir, QStringLiteral("DUK/duk_eFactura/DUKIntegrator.jar"), QStringLiteral("efactcheck"));
}

// Writes the XML as UTF-8 with CRLF line ends and returns the path. The name is used as given, so
// callers pass it through CleanFileName first.
QString TFBOeInvoice::WriteForValidator(const QString &xml, const QString &name)
{
    const QString folder = ProgramFiles::WritableFolder(ProgramDir, QStringLiteral("DUK/duk_eFactura/Facturi"));
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".xml");
    QString crlf = xml;
    // Existing CRLF pairs are first reduced to LF, otherwise the second replacement would double
    // their carriage returns. "a\r\nb\nc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
    crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    EFactFiles::WriteFile(file, crlf.toUtf8());
    return file;
}

// Passes the validator's text to the message callback and maps the verdict to the result used by
// the callers. A file that was not validated has nothing to report and returns before any message.
TFBOeInvoice::ValidationResult TFBOeInvoice::TellVerdict(const DukValidator::Verdict &v)
{
    if (v.kind == DukValidator::Verdict::NotValidated)
        return ValidationResult::NotValidated;
    if (OnMessage)
        for (const QString &line : v.text.split(QLatin1Char('\n')))
            OnMessage(line.trimmed());
    return v.kind == DukValidator::Verdict::Passed ? ValidationResult::NoErrors : ValidationResult::Errors;
}

// The four values go in through a single arg() call, which replaces the markers in one pass. With
// chained calls, a password containing "%3" would itself be taken for a marker. The result holds
// the password, so keep it out of logs and messages.
QString TFBOeInvoice::ConnectionText() const
{
    const Connection &c = con();
    return QStringLiteral("\"User ID=%1;Password=%2;Initial Catalog=%3;Data Source=%4\"")
        .arg(c.property(QStringLiteral("User ID")), c.property(QStringLiteral("Password")),
             c.property(QStringLiteral("Initial Catalog")), c.property(QStringLiteral("Data Source")));
}

QString TFBOeInvoice::ArchiveFolder() const
{
    return ProgramFiles::WritableFolder(ProgramDir, QStringLiteral("eFactura/Arhiva"));
}

// The name is cleaned here, so callers may build it from ids directly. The path is returned for
// handing to the desktop.
QString TFBOeInvoice::WriteArchive(const QString &name, const QByteArray &bytes)
{
    const QString path = ArchiveFolder() + QLatin1Char('/') + EFactFiles::CleanFileName(name);
    EFactFiles::WriteFile(path, bytes);
    return path;
}

// Stops sending and status requests early, before any question is asked, when the Token row is
// there but its value is empty. The configuration set is opened on first need and left open.
void TFBOeInvoice::TokenCheck()
{
    if (!qConfigurari.Active())
        qConfigurari.Open();
    if (qConfigurari.Locate(QStringLiteral("Conf"), {QStringLiteral("Token")}, true)
        && qConfigurari.FieldByName(QStringLiteral("ConfValue"))->AsString().isEmpty())
        throw EQirException(QStringLiteral("Nu aveti configurat tokenul de conectare"));
}

// Asks a server function for the request identifier that the exchange program is then started
// with. A missing row, a null and an empty text all end in the same exception, so callers can use
// the result without testing it.
QString TFBOeInvoice::RequestOf(const QString &function, const QVariant &argument)
{
    // A function name cannot be a bound parameter, so it is put into the SQL text. Pass only names
    // fixed in the code here; the argument is bound and may come from data.
    Query q(con(), QStringLiteral("select Request from %1(:Arg)").arg(function));
    q.setParamValue(QStringLiteral("Arg"), argument);
    q.open();
    const QString request = q.eof() ? QString() : q.value(0).toString();
    if (request.isEmpty())
        throw EQirException(QStringLiteral("Serverul nu a pregatit cererea e-Factura."));
    return request;
}

// Runs a server procedure to its end under the hourglass. As in RequestOf, the procedure name
// becomes SQL text and must be a fixed name, while the argument is bound.
void TFBOeInvoice::CallProcedure(const QString &procedure, const QVariant &argument)
{
    WaitCursor wait;
    Query q(con(), QStringLiteral("call %1(:Arg)").arg(procedure));
    q.setParamValue(QStringLiteral("Arg"), argument);
    q.exec();
}

// Runs the exchange program for one prepared request and reads the outcome from the database. It
// throws when the program cannot be run at all, and returns false when it ran without success. The
// failure text is filled only in that second case, and the pointer may be null.
bool TFBOeInvoice::RunEFacturaClient(const QString &request, QString *failure)
{
    // One run at a time: m_busy is true for as long as the program works, so a call arriving in
    // the meantime is turned away.
    if (m_busy)
        throw EQirException(QStringLiteral("O operatie e-Factura este deja in curs. Asteptati sa se termine."));
    if (!QFileInfo(EFacturaExe).isExecutable())
        throw EQirException(QStringLiteral("Programul e-Factura nu exista: %1").arg(QDir::toNativeSeparators(EFacturaExe)));
    RunResult run;
    {
        // The block ends before the signal below and before the throws after it, so m_busy already
        // has its old value again when listeners or callers react.
        QScopedValueRollback<bool> busy(m_busy, true);
        emit busyChanged(true);
        WaitCursor wait;
        // The connection text (with its password) goes on standard input, never on the command line.
        run = RunAndWait(EFacturaExe, {request}, ConnectionText().toUtf8() + '\n');
    }
    // Inside a batch this sends true, so the window stays busy between two invoices. For a single
    // operation it sends false.
    emit busyChanged(BatchRunning);
    if (!run.started)
        throw EQirException(QStringLiteral("Programul e-Factura nu a putut fi pornit: %1").arg(run.error));
    qInfo().noquote() << "efactura" << request << "exit" << run.exitCode;
    // What the program recorded is the outcome; a run that recorded nothing is a failure.
    Query q(con(), QStringLiteral("select TheMessage from _eFact_Messages where Request = :Request order by Moment desc, IdMessage desc limit 1"));
    // The newest message for this request is wanted; IdMessage decides when two have the same
    // moment.
    q.setParamValue(QStringLiteral("Request"), request);
    q.open();
    const QString last = q.eof() ? QString() : q.value(0).toString();
    // Both are needed: exit code 0 and a recorded row. The row counts even when its message is
    // empty, which is why eof() is tested and not the text.
    if (run.exitCode == 0 && !q.eof())
        return true;
    // The recorded message is preferred. Without one the exit code is all there is to tell: code 3
    // and no row gives "... (cod de iesire 3)."
    if (failure)
        *failure = last.isEmpty() ? QStringLiteral("Programul e-Factura nu a inregistrat niciun rezultat (cod de iesire %1).")
                                        .arg(run.exitCode)
                                  : last;
    return false;
}

// Fetches the stored data of the invoice that is current in Master. Callers use it before reading
// Invoice or Response, because the server may have changed them since the last open, and they test
// eof() for a missing row.
void TFBOeInvoice::ReopenInvoiceData()
{
    qInvoiceData.close();
    qInvoiceData.setParamValue(QStringLiteral("IdDocument"), MasterValue(QStringLiteral("IdDocument")));
    qInvoiceData.open();
}

// ---------------------------------------------------------------------------------------------
bool TFBOeInvoice::CheckInvoiceData()
{
    // Without an open set and a current row there is nothing to check, so this throws. Problems in
    // the data itself are reported and give false instead.
    if (!Master.Active() || !Detail.Active() || Master.IsEmpty())
        throw EQirException(QStringLiteral("Selectati factura!"));
    auto say = [this](const QString &line) { if (OnMessage) OnMessage(line); };
    if (OnClearMessages)
        OnClearMessages();
    say(QStringLiteral("FACTURA ") + Master.FieldByName(QStringLiteral("NumarFactura"))->AsString() + QStringLiteral(" :"));
    bool ok = true;
    // The check goes on after the first gap, so the user sees the whole list of missing fields at
    // once.
    for (const QString &name : RequiredFields) {
        // A field holding only spaces counts as empty.
        const bool filled = !Master.FieldByName(name)->AsString().trimmed().isEmpty();
        if (!filled) {
            say(QStringLiteral(" - ") + name + QStringLiteral(" necompletat!"));
            ok = false;
        }
        // Called for filled fields as well, so a mark set by an earlier check can be taken away.
        if (OnMarkField)
            OnMarkField(name, filled);
    }
    say(QStringLiteral(" ------- Derails --------- "));
    // A detail row without an IdDocument does not count as a line of the invoice.
    if (Detail.IsEmpty() || Detail.FieldByName(QStringLiteral("IdDocument"))->AsString().isEmpty()) {
        say(QStringLiteral("Nu exista detalii"));
        ok = false;
    }
    // What the service's rules want of the lines, named before any XML is made.
    const int produsCol = Detail.FieldIndex(QStringLiteral("Produs"));
    // One line with category K is enough to make the invoice intra-community, which makes the
    // delivery date below mandatory.
    const int catCol = Detail.FieldIndex(QStringLiteral("CatTVA"));
    bool intracom = false;
    for (int row = 0; row < Detail.RecordCount(); ++row) {
        const QString produs = Detail.RecordValue(row, produsCol).toString().trimmed();
        intracom = intracom || Detail.RecordValue(row, catCol).toString().trimmed().toUpper() == u"K";
        // Exactly 200 characters pass, 201 are reported. The length is taken after trimming, and
        // the line number shown starts at 1.
        if (produs.isEmpty()) {
            say(QStringLiteral(" - Produs necompletat pe linia %1!").arg(row + 1));
            ok = false;
        } else if (produs.size() > 200) {
            say(QStringLiteral(" - Produs pe linia %1 are %2 caractere; ANAF primeste cel mult 200!").arg(row + 1).arg(produs.size()));
            ok = false;
        }
    }
    // DataLivrare is checked and marked only for intra-community invoices; for others it may stay
    // empty.
    if (intracom) {
        const bool filled = !Master.FieldByName(QStringLiteral("DataLivrare"))->IsNull();
        if (!filled) {
            say(QStringLiteral(" - DataLivrare necompletat (livrare intracomunitara)!"));
            ok = false;
        }
        if (OnMarkField)
            OnMarkField(QStringLiteral("DataLivrare"), filled);
    }
    // The XML is made on the server from saved data, so pending edits must be written before
    // GenerateInvoiceXML asks for it. They are saved even when the check failed.
    if (HasChanges())
        ApplyUpdates();
    return ok;
}

// Checks the data, has the server make the XML and, when show is true, validates it and tells the
// result. With show false exceptions stop here, so the caller learns the outcome by reopening
// qInvoiceData and looking for the XML, as RunBatch does.
void TFBOeInvoice::GenerateInvoiceXML(bool show)
{
    try {
        if (!CheckInvoiceData())
            Abort();
        {
            WaitCursor wait;
            // Selecting from the function is what makes the XML. Its result is not read here; the
            // text is taken later from the Invoice column of qInvoiceData.
            Query gen(con(), QStringLiteral("select xml from _eFact_GenereazaXML(:IdDocument)"));
            gen.setParamValue(QStringLiteral("IdDocument"), MasterValue(QStringLiteral("IdDocument")));
            gen.open();
        }
        // The open row may hold the previous XML, so it is closed and the next reader has to fetch
        // it again.
        qInvoiceData.close();
        if (!show)
            return;
        // Refreshed before validating, so the form shows the invoice's new state while the dialogs
        // below are open.
        RefreshCurrentInvoice();
        switch (ValidateInvoiceWithDUK()) {
        case ValidationResult::Errors:
            MessageDialog(QStringLiteral("S-a generat xml-ul cu erori"), MsgDlgType::Error, MsgDlgBtn::OK);
            break;
        case ValidationResult::NoErrors:
            MessageDialog(QStringLiteral("S-a generat si validat xml-ul"), MsgDlgType::Information, MsgDlgBtn::OK);
            break;
        case ValidationResult::NotValidated:
            MessageDialog(QStringLiteral("S-a generat xml-ul; nu a fost validat (validatorul nu este instalat)."),
                          MsgDlgType::Warning, MsgDlgBtn::OK);
            break;
        }
    } catch (...) {
        if (show)
            throw;
    }
}

// Validates the XML stored on the server, not a copy held by the form. Throws when there is none,
// and returns NotValidated without writing a file when the validator is not installed.
TFBOeInvoice::ValidationResult TFBOeInvoice::ValidateInvoiceWithDUK()
{
    ReopenInvoiceData();
    const QString xml = qInvoiceData.eof() ? QString() : qInvoiceData.value(QStringLiteral("Invoice")).toString();
    if (xml.isEmpty())
        throw EQirException(QStringLiteral("Nu exista XML generat"));
    const DukValidator validator = Validator();
    if (!validator.available())
        return ValidationResult::NotValidated;
    LastXml = xml;
    const QString file = WriteForValidator(xml, EFactFiles::CleanFileName(Master.FieldByName(QStringLiteral("NumarFactura"))->AsString()));
    DukValidator::Verdict v;
    {
        WaitCursor wait;
        // first() is valid because CheckFiles returns exactly one verdict for one file.
        v = CheckFiles(validator, {{file, ValidatorType(xml)}}).first();
    }
    // The verdict is already in memory, so the result file can go.
    QFile::remove(validator.resultPath(file));
    return TellVerdict(v);
}

// Asks the server directly, because Master's copy may be older than the last upload. An invoice
// without a row gives two empty texts, which SendInvoice reads as neither pending nor sent.
TFBOeInvoice::ServerState TFBOeInvoice::StateOnServer(const QString &idDocument)
{
    Query q(con(), QStringLiteral("select ExecutionStatus, _eFact_UploadNerezolvat(IdDocument) as Nerezolvat "
                                  "from _eFact_Invoice where IdDocument = :IdDocument"));
    q.setParamValue(QStringLiteral("IdDocument"), idDocument);
    q.open();
    if (q.eof())
        return {};
    return {q.value(0).toString(), q.value(1).toString()};
}

// Resolves an upload whose outcome is unknown by running a check request. Without interaction
// there is no question, refresh or dialog, and a failure still comes out as an exception, which
// RunBatch records.
void TFBOeInvoice::CheckPendingUpload(bool interactive)
{
    if (interactive && !Ask(QStringLiteral("Trimiterea anterioara a facturii nu are un rezultat cunoscut. "
                                           "Doriti sa o cautati in lista de mesaje ANAF?")))
        return;
    const QString request = RequestOf(QStringLiteral("_eFact_getCheckRequest"), MasterValue(QStringLiteral("IdDocument")));
    QString failure;
    const bool done = RunEFacturaClient(request, &failure);
    // Refreshed before the failure is thrown, so the form shows the current state in both cases.
    if (interactive)
        RefreshCurrentInvoice();
    if (!done)
        throw EQirException(failure);
    if (!interactive)
        return;
    // What the check found, with its evidence.
    qRequest.Close();
    qRequest.SetParamValue(QStringLiteral("Request"), request);
    qRequest.Open();
    QStringList found;
    // prepend() turns the order round: the last row of qRequest becomes the first line of the
    // dialog.
    for (qRequest.First(); !qRequest.Eof(); qRequest.Next())
        found.prepend(qRequest.FieldByName(QStringLiteral("TheMessage"))->AsString());
    MessageDialog(found.join(QLatin1Char('\n')), MsgDlgType::Information, MsgDlgBtn::OK);
}

// Sends the invoice current in Master. The order matters: a pending upload is looked for first,
// then an already received invoice is turned away, and only then is the XML prepared and uploaded.
// An early return is not an error, so RunBatch reads the server state afterwards to learn what
// happened.
void TFBOeInvoice::SendInvoice(bool interactive)
{
    TokenCheck();
    const QString id = MasterValue(QStringLiteral("IdDocument")).toString();
    if (id.isEmpty())
        throw EQirException(QStringLiteral("Alegeti o factura"));
    // An upload whose outcome is unknown is looked for, never repeated blindly.
    const ServerState server = StateOnServer(id);
    if (!server.pendingUpload.isEmpty()) {
        CheckPendingUpload(interactive);
        return;
    }
    // Uses the status just read from the server, so an invoice sent from another workstation is
    // not sent twice because of an old row in Master.
    if (IsSentStatus(server.status)) {
        if (interactive)
            MessageDialog(QStringLiteral("Factura a fost primita de ANAF (stare %1) si nu se trimite a doua oara. "
                                         "Pentru corecturi creati o factura similara.").arg(server.status),
                          MsgDlgType::Information, MsgDlgBtn::OK);
        return;
    }
    if (interactive && !Ask(QStringLiteral("Doriti sa trimiteti factura pe ANAF?")))
        return;
    ReopenInvoiceData();
    // XML that already exists is sent as it is; it is generated here only when missing.
    if (qInvoiceData.eof() || qInvoiceData.value(QStringLiteral("Invoice")).toString().isEmpty()) {
        if (interactive) {
            if (!Ask(QStringLiteral("Nu aveti generat xml-ul pentru factura selectata. Doriti sa-l generati?")))
                return;
            // With true, incomplete data leaves this method by exception, so nothing is uploaded.
            GenerateInvoiceXML(true);
        } else {
            GenerateInvoiceXML(false);
        }
    }
    QString failure;
    // RequestOf throws when the server prepares no request, and then the exchange program is not
    // started.
    const bool done = RunEFacturaClient(RequestOf(QStringLiteral("_eFact_getInvoiceRequest"), MasterValue(QStringLiteral("IdDocument"))), &failure);
    if (interactive)
        RefreshCurrentInvoice();
    if (!done)
        throw EQirException(failure);
}

// Asks the service about the invoice current in Master. An empty state or -1 means it was not
// sent, so there is nothing to ask and the method returns without an error.
void TFBOeInvoice::GetInvoiceStatus(bool interactive)
{
    TokenCheck();
    const QString state = MasterValue(QStringLiteral("ExecutionStatus")).toString();
    if (state.isEmpty() || state == u"-1") {
        if (interactive)
            MessageDialog(QStringLiteral("Factura nu a fost trimisa pe ANAF."), MsgDlgType::Information, MsgDlgBtn::OK);
        return;
    }
    if (interactive && !Ask(QStringLiteral("Doriti sa luati statusul factuii de pe ANAF?")))
        return;
    QString failure;
    const bool done = RunEFacturaClient(RequestOf(QStringLiteral("_eFact_getStatusRequest"), MasterValue(QStringLiteral("IdDocument"))), &failure);
    if (interactive)
        RefreshCurrentInvoice();
    if (!done)
        throw EQirException(failure);
}

void TFBOeInvoice::GetInterfaceInfo()
{
    const QString request = RequestOf(QStringLiteral("_eFact_getGeneralRequest"), QStringLiteral("getinfo"));
    QString failure;
    const bool done = RunEFacturaClient(request, &failure);
    // Reopened before the failure is thrown, so the rows recorded for this request are on show
    // after a failed run too.
    qRequest.Close();
    qRequest.SetParamValue(QStringLiteral("Request"), request);
    qRequest.Open();
    if (!done)
        throw EQirException(failure);
    if (!qRequest.IsEmpty()) {
        qRequest.First();
        MessageDialog(qRequest.FieldByName(QStringLiteral("TheMessage"))->AsString(), MsgDlgType::Information, MsgDlgBtn::OK);
    }
}

void TFBOeInvoice::ObtainToken()
{
    if (!Ask(QStringLiteral("Se deschide pagina de autorizare ANAF in browser (cu certificatul calificat). Continuati?")))
        return;
    // Reaching the next line means run() ended without an exception; a failed authorization skips
    // the success message.
    EFactAuthorization(con()).run();
    MessageDialog(QStringLiteral("Tokenul de acces e-Factura a fost obtinut si salvat."), MsgDlgType::Information, MsgDlgBtn::OK);
}

void TFBOeInvoice::DownloadMessageList(int days)
{
    // Both limits are allowed: 1 and 60 pass, 0 and 61 throw. This comes before the question, so
    // the user does not confirm something that is then refused.
    if (days < 1 || days > 60)
        throw EQirException(QStringLiteral("Numarul de zile trebuie sa fie intre 1 si 60 inclusiv"));
    if (!Ask(QStringLiteral("Doriti sa descarcati lista?")))
        return;
    CallProcedure(QStringLiteral("_eFact_getLastMessages_ANAF"), days);
    // The procedure changes data on the server, so both lists are read again to show it.
    ReopenReceived({});
    qRequestHistory.Close();
    qRequestHistory.Open();
}

// Reloads the received invoices with the bound controls switched off, so they do not follow the
// close and the move to the row. A non-empty keepId puts the cursor back on that invoice.
void TFBOeInvoice::ReopenReceived(const QString &keepId)
{
    qFacturiPrimite.DisableControls();
    qFacturiPrimite.Close();
    qFacturiPrimite.Open();
    if (!keepId.isEmpty())
        qFacturiPrimite.Locate(QStringLiteral("Id"), {keepId});
    qFacturiPrimite.EnableControls();
}

namespace {
// Gives an empty text when the list is closed or has no rows. CheckedId below turns that into an
// exception, for operations that need a chosen invoice.
QString ReceivedId(TClientDataSet &list)
{
    if (!list.Active() || list.IsEmpty())
        return {};
    return list.FieldByName(QStringLiteral("Id"))->AsString();
}
QString CheckedId(TClientDataSet &list)
{
    const QString id = ReceivedId(list);
    if (id.isEmpty())
        throw EQirException(QStringLiteral("Alegeti o factura"));
    // The id names files and goes to the service: only the service's own form is taken.
    if (!EFactFiles::IsDigitsId(id))
        throw EQirException(QStringLiteral("Identificatorul de descarcare %1 nu este valid.").arg(id));
    return id;
}
} // namespace

// A filled Partener is the sign that the invoice was already fetched, and only then is the user
// asked. The silent flag leaves out the reloads, not that question.
void TFBOeInvoice::DownloadReceivedInvoice(bool silent)
{
    const QString id = CheckedId(qFacturiPrimite);
    const bool downloaded = !qFacturiPrimite.FieldByName(QStringLiteral("Partener"))->AsString().isEmpty();
    if (downloaded && !Ask(QStringLiteral("Doriti sa readuceti factura?")))
        return;
    CallProcedure(QStringLiteral("_eFact_getInvoiceANAF"), id);
    if (silent)
        return;
    ReopenReceived(id);
    qRequestHistory.Close();
    qRequestHistory.Open();
}

void TFBOeInvoice::DownloadAllReceived(const std::function<void(int)> &progress)
{
    if (!Ask(QStringLiteral("Doriti sa aduceti facturile neaduse din lista?")))
        return;
    auto report = [&](int p) { if (progress) progress(p); };
    try {
        const int count = qFacturiPrimite.RecordCount();
        const int idCol = qFacturiPrimite.FieldIndex(QStringLiteral("Id"));
        const int partnerCol = qFacturiPrimite.FieldIndex(QStringLiteral("Partener"));
        // The ids are collected before the first download, because the loop lets the window
        // process events and the list's cursor or contents may change meanwhile.
        QStringList pending;
        for (int row = 0; row < count; ++row)
            if (qFacturiPrimite.RecordValue(row, partnerCol).toString().isEmpty())
                pending << qFacturiPrimite.RecordValue(row, idCol).toString();
        for (int k = 0; k < pending.size(); ++k) {
            if (!EFactFiles::IsDigitsId(pending[k]))
                throw EQirException(QStringLiteral("Identificatorul de descarcare %1 nu este valid.").arg(pending[k]));
            CallProcedure(QStringLiteral("_eFact_getInvoiceANAF"), pending[k]);
            // Percent of finished downloads: with three pending invoices it reports 33, 66 and
            // 100. With none the loop body does not run, so there is no division by zero.
            report((k * 100 + 100) / pending.size());
            QCoreApplication::processEvents();
        }
    } catch (...) {
        // The first failure ends the download. The bar is cleared and the list reloaded, so
        // invoices fetched before it show as downloaded, and then the error goes on to the caller.
        report(0);
        ReopenReceived({});
        throw;
    }
    report(0);
    ReopenReceived({});
}

// Loads the detail row of the current received invoice. Without a current one the id is empty.
void TFBOeInvoice::ReopenDetaliu()
{
    const QString id = ReceivedId(qFacturiPrimite);
    qFacturaInDetaliu.Close();
    qFacturaInDetaliu.SetParamValue(QStringLiteral("Id"), id);
    qFacturaInDetaliu.Open();
}

// Gets the PDF in steps, skipping those already done: fetch the invoice, look for a stored PDF,
// ask the service for one, look again. The file is written to the archive in both modes and opened
// only when interactive.
void TFBOeInvoice::ShowReceivedPDF(bool interactive)
{
    const QString id = CheckedId(qFacturiPrimite);
    if (qFacturiPrimite.FieldByName(QStringLiteral("Partener"))->AsString().isEmpty()) {
        if (interactive && !Ask(QStringLiteral("Factura nu este descarcata. Doriti s-o descarcati?")))
            return;
        CallProcedure(QStringLiteral("_eFact_getInvoiceANAF"), id);
        ReopenReceived(id);
    }
    ReopenDetaliu();
    // Reads the set at the moment of the call, so the same lambda gives the new content after
    // ReopenDetaliu.
    auto pdf = [this] {
        return qFacturaInDetaliu.IsEmpty() ? QByteArray() : qFacturaInDetaliu.FieldByName(QStringLiteral("PDFFile"))->Value().toByteArray();
    };
    if (pdf().isEmpty()) {
        CallProcedure(QStringLiteral("_eFact_getPDFANAF"), id);
        ReopenDetaliu();
    }
    if (pdf().isEmpty()) {
        MessageDialog(QStringLiteral("Nu s-a descarcat fisierul PDF"), MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    const QString path = WriteArchive(id + QStringLiteral(".pdf"), pdf());
    if (interactive)
        OpenWithDesktop(path);
}

// Works from what is already stored and downloads nothing: without a stored archive it throws.
void TFBOeInvoice::OpenReceivedFiles()
{
    const QString id = CheckedId(qFacturiPrimite);
    ReopenDetaliu();
    const QByteArray zip = qFacturaInDetaliu.IsEmpty() ? QByteArray() : qFacturaInDetaliu.FieldByName(QStringLiteral("Response"))->Value().toByteArray();
    if (zip.isEmpty())
        throw EQirException(QStringLiteral("Factura nu este descarcata."));
    OpenWithDesktop(WriteArchive(id + QStringLiteral(".zip"), zip));
}

// Opens the service's answer to a sent invoice. The download index names the file and must be
// digits, while the server procedure is called with the invoice's IdDocument.
void TFBOeInvoice::OpenResponseFiles()
{
    const QString index = MasterValue(QStringLiteral("IndexDescarcare")).toString();
    if (index.isEmpty())
        throw EQirException(QStringLiteral("Factura trebuie sa aibe un index de descarcare!"));
    if (!EFactFiles::IsDigitsId(index))
        throw EQirException(QStringLiteral("Indexul de descarcare %1 nu este valid.").arg(index));
    ReopenInvoiceData();
    auto response = [this] { return qInvoiceData.eof() ? QByteArray() : qInvoiceData.value(QStringLiteral("Response")).toByteArray(); };
    // A stored answer is used again; the service is asked only when there is none, and one more
    // read decides whether it came.
    if (response().isEmpty()) {
        CallProcedure(QStringLiteral("_eFact_getResponseDescarcare"), MasterValue(QStringLiteral("IdDocument")));
        ReopenInvoiceData();
        if (response().isEmpty())
            throw EQirException(QStringLiteral("Nu s-a downloadat fisierul de raspuns. Incercati mai tarziu!"));
    }
    OpenWithDesktop(WriteArchive(index + QStringLiteral(".zip"), response()));
}

void TFBOeInvoice::OpenInvoiceXml()
{
    ReopenInvoiceData();
    const QString xml = qInvoiceData.eof() ? QString() : qInvoiceData.value(QStringLiteral("Invoice")).toString();
    if (xml.isEmpty())
        throw EQirException(QStringLiteral("Nu exista XML generat"));
    // The archive copy keeps the line ends of the stored XML, unlike WriteForValidator.
    OpenWithDesktop(WriteArchive(MasterValue(QStringLiteral("IdDocument")).toString() + QStringLiteral(".xml"), xml.toUtf8()));
}

// ---------------------------------------------------------------------------------------------
TFBOeInvoice::BatchSummary TFBOeInvoice::RunBatch(BatchKind kind, const QStringList &ids,
                                                  const std::function<void(int)> &progress)
{
    // A second click while a batch runs (the window keeps processing events) starts nothing.
    if (BatchRunning || m_busy)
        throw EQirException(QStringLiteral("O operatie e-Factura este deja in curs. Asteptati sa se termine."));
    // A batch that sends works in two passes: the first prepares the invoices, then the files are
    // validated together, and the second uploads. A status batch finishes in the first pass. Both
    // loops look at m_cancelBatch before each invoice.
    BatchSummary summary;
    summary.kind = kind;
    QScopedValueRollback<bool> batch(BatchRunning, true);
    m_cancelBatch = false;
    emit busyChanged(true);
    // Its destructor tells the window that the batch is over on each way out, exceptions included.
    struct Idle { TFBOeInvoice *bo; ~Idle() { emit bo->busyChanged(false); } } idle{this};
    const int n = int(ids.size());
    // The bar moves as invoices are done: at once when skipped or failed, after the upload when
    // made ready (sending goes through them twice: made ready, then sent).
    const BatchProgress bar(n);
    int done = 0;
    // Called once an invoice is done. The bar gets the count before the increase, 0 for the first
    // invoice, and OnBatchStep the count after it. Processing events here is what lets a cancel
    // click reach m_cancelBatch.
    auto finished = [&] {
        if (progress)
            progress(bar.after(done));
        ++done;
        if (OnBatchStep)
            OnBatchStep(done, n, summary);
        QCoreApplication::processEvents();
    };
    // Runs one invoice's work; a failure is noted with its number and the batch goes on.
    auto guarded = [&](const QString &number, const std::function<void()> &work) {
        try {
            work();
            return true;
        } catch (const EAbort &) {
            summary.failures << number + QStringLiteral(": date incomplete");
        } catch (const std::exception &e) {
            summary.failures << number + QStringLiteral(": ") + QString::fromUtf8(e.what());
        }
        return false;
    };
    // Counted by what the service said, read back from the server after the work.
    auto count = [&](const QString &id, bool ran) {
        const ServerState after = StateOnServer(id);
        const QString st = after.status.trimmed();
        if (!after.pendingUpload.isEmpty())
            ++summary.unknown;
        else if (kind == BatchKind::Send && ran && st == u"0")
            ++summary.sent;
        else if (kind == BatchKind::Send && ran && st == u"1")
            ++summary.refused;
        else if (kind == BatchKind::Status && ran && st == u"ok")
            ++summary.accepted;
        else if (kind == BatchKind::Status && ran && (st == u"nok" || st == u"XML cu erori nepreluat de sistem"))
            ++summary.rejected;
        else if (kind == BatchKind::Status && ran && st == u"in prelucrare")
            ++summary.processing;
        else if (kind == BatchKind::Send && ran && IsSentStatus(st))
            ++summary.sent;   // found by the check of an earlier upload
        else
            ++summary.failed;
    };

    // Made ready: data checked, XML made when missing, written for the validator.
    struct Ready { QString id, number, file, type; };
    // Holds copies of the id and number, because Master moves on to other invoices before the
    // second pass uses them.
    QList<Ready> ready;
    // Names are kept in lower case, so two that differ only in case do not meet on a file system
    // that ignores case.
    QSet<QString> names;
    for (int k = 0; k < n; ++k) {
        if (m_cancelBatch) {
            // Includes the invoice whose turn it was: stopping at k = 3 of 10 gives 7.
            summary.cancelled = n - k;
            break;
        }
        const QString &id = ids[k];
        if (!Master.Locate(QStringLiteral("IdDocument"), {id})) {
            finished();
            continue;
        }
        // The data check reads Detail, which must belong to the invoice just located.
        SyncMasterDetail();
        const QString number = Master.FieldByName(QStringLiteral("NumarFactura"))->AsString();
        const QString state = Master.FieldByName(QStringLiteral("ExecutionStatus"))->AsString();
        const QString pending = StateOnServer(id).pendingUpload;
        if (kind == BatchKind::Status) {
            // The same test as in GetInvoiceStatus. Left to that method, an unsent invoice would
            // return quietly and then be counted as failed instead of skipped.
            if (state.isEmpty() || state == u"-1")
                ++summary.skipped;
            else
                count(id, guarded(number, [this] { GetInvoiceStatus(false); }));
        } else if (!pending.isEmpty()) {
            // An earlier upload without a known outcome: looked for in the service's list.
            count(id, guarded(number, [this] { CheckPendingUpload(false); }));
        } else if (IsSentStatus(state)) {
            ++summary.skipped;
        } else {
            const bool ok = guarded(number, [&] {
                if (!CheckInvoiceData())
                    throw EQirException(QStringLiteral("date incomplete"));
                ReopenInvoiceData();
                if (qInvoiceData.eof() || qInvoiceData.value(QStringLiteral("Invoice")).toString().isEmpty())
                    GenerateInvoiceXML(false);
                // GenerateInvoiceXML(false) hides its errors and closes the set, so this second
                // read is what shows whether there is XML now.
                ReopenInvoiceData();
                const QString xml = qInvoiceData.eof() ? QString() : qInvoiceData.value(QStringLiteral("Invoice")).toString();
                if (xml.isEmpty())
                    throw EQirException(QStringLiteral("XML-ul nu s-a putut genera"));
                // Two numbers may clean to the same name: each file stays the invoice's own.
                QString name = EFactFiles::CleanFileName(number);
                // If three numbers clean to "F1", the files are F1, F1-2 and F1-3.
                for (int copy = 2; names.contains(name.toLower()); ++copy)
                    name = EFactFiles::CleanFileName(number) + QStringLiteral("-%1").arg(copy);
                names.insert(name.toLower());
                ready << Ready{id, number, WriteForValidator(xml, name), ValidatorType(xml)};
            });
            if (!ok)
                ++summary.failed;
            // A prepared invoice reaches finished() in the second pass, so it is not reported
            // twice. A failed one falls through and is reported now.
            if (ok)
                continue;   // done once sent
        }
        finished();
    }
    if (kind == BatchKind::Send && m_cancelBatch) {
        // Stopped while making them ready: none of them is uploaded.
        summary.cancelled += int(ready.size());
    } else if (kind == BatchKind::Send) {
        // The XML must pass the validator before anything is uploaded; all files in one run.
        const DukValidator validator = Validator();
        QList<std::pair<QString, QString>> files;
        // Same order as the prepared list, so verdicts[k] belongs to ready[k].
        for (const Ready &r : ready)
            files.append({r.file, r.type});
        QList<DukValidator::Verdict> verdicts;
        {
            WaitCursor wait;
            verdicts = CheckFiles(validator, files);
        }
        for (qsizetype k = 0; k < ready.size(); ++k) {
            if (m_cancelBatch) {
                summary.cancelled += int(ready.size() - k);
                break;
            }
            const Ready &r = ready[k];
            QFile::remove(validator.resultPath(r.file));
            // Only a verdict with errors holds the invoice back. NotValidated lets it go on to
            // SendInvoice.
            const bool refused = TellVerdict(verdicts[k]) == ValidationResult::Errors;
            count(r.id, guarded(r.number, [&] {
                // Thrown inside the guarded work, so the refusal is noted under the invoice's
                // number and counted as a run that failed.
                if (refused)
                    throw EQirException(QStringLiteral("XML-ul are erori de validare"));
                // The first pass left Master on another row, and SendInvoice takes the current
                // one.
                if (!Master.Locate(QStringLiteral("IdDocument"), {r.id}))
                    throw EQirException(QStringLiteral("factura nu mai exista"));
                SendInvoice(false);
            }));
            finished();
        }
    }
    // Set before the refresh and before Idle's signal. Locals are destroyed in reverse order, so
    // the signal goes out before the rollback object restores the flag, and listeners would
    // otherwise still see a running batch.
    BatchRunning = false;
    // The calls made without interaction skip their own refresh; one at the end replaces them.
    RefreshCurrentInvoice();
    return summary;
}

QString TFBOeInvoice::SaveReceivedPDFs(const QStringList &ids, const std::function<void(int)> &progress)
{
    // A folder of its own: nothing already in the archive is touched.
    const QString folder = ArchiveFolder() + QStringLiteral("/PDF-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // mkpath() also succeeds when the folder already exists, so this throws only when it cannot be
    // made.
    if (!QDir().mkpath(folder))
        throw EQirException(QStringLiteral("Nu se poate crea folderul %1.").arg(QDir::toNativeSeparators(folder)));
    const int n = int(ids.size());
    for (int k = 0; k < n; ++k) {
        // An id that is not all digits, or is no longer in the list, is passed over. The id
        // becomes a file name, and Locate puts the cursor on the row the steps below read.
        if (!EFactFiles::IsDigitsId(ids[k]) || !qFacturiPrimite.Locate(QStringLiteral("Id"), {ids[k]}))
            continue;
        if (qFacturiPrimite.FieldByName(QStringLiteral("Partener"))->AsString().isEmpty()) {
            CallProcedure(QStringLiteral("_eFact_getInvoiceANAF"), ids[k]);
            // Reloading loses the position, so the id is passed to return to the same invoice
            // before its details are opened.
            ReopenReceived(ids[k]);
        }
        ReopenDetaliu();
        QByteArray pdf = qFacturaInDetaliu.IsEmpty() ? QByteArray() : qFacturaInDetaliu.FieldByName(QStringLiteral("PDFFile"))->Value().toByteArray();
        if (pdf.isEmpty()) {
            CallProcedure(QStringLiteral("_eFact_getPDFANAF"), ids[k]);
            ReopenDetaliu();
            pdf = qFacturaInDetaliu.IsEmpty() ? QByteArray() : qFacturaInDetaliu.FieldByName(QStringLiteral("PDFFile"))->Value().toByteArray();
        }
        // An invoice whose PDF did not arrive gets no file and no message; the others go on.
        if (!pdf.isEmpty())
            EFactFiles::WriteFile(folder + QLatin1Char('/') + ids[k] + QStringLiteral(".pdf"), pdf);
        // Held at 99 until the end: three ids give 33, 66 and 99, and the call after the loop
        // resets the bar to 0.
        if (progress)
            progress(std::min(99, (k + 1) * 100 / std::max(1, n)));
        QCoreApplication::processEvents();
    }
    if (progress)
        progress(0);
    // Returned even when no PDF was saved, so the folder may be empty.
    return folder;
}
