#pragma once

#include "BOMasterDetail.h"
#include "DukValidator.h"
#include "EFactTokenRenewal.h"
#include "QirClientDataSet.h"
#include "Query.h"

#include <QObject>
#include <functional>

class Decimal;

// Issued e-invoices (Master) with their lines (Detail) and payment accounts, the received list,
// the exchange messages, and the operations that move invoices through the e-Factura service:
// server procedures, and the exchange program started on a request.
class TFBOeInvoice : public TFBOMasterDetail
{
    Q_OBJECT
public:
    explicit TFBOeInvoice(Connection *con = nullptr);

    TQirClientDataSet Payment;
    TQirClientDataSet qTipFactura, qTara, qJudet, qValuta, qCoduriNC, qCoduriCPV, qConfigurari;
    TQirClientDataSet qRequestHistory, qMessages, qRequest, qFacturiPrimite, qFacturaInDetaliu;
    Query qFirstInvoice;
    Query qInvoiceData;

    // Renews the access token before it expires, started when the window opens; its outcome
    // goes to OnMessage.
    EFactTokenRenewal TokenRenewal;

    // Run state.
    QString EFacturaExe;      // the exchange program
    QString ProgramDir;       // where the validator and the archive are looked for
    bool BatchRunning = false;
    bool InRecalc = false;
    QString LastXml;

    // Fields whose emptiness stops generation and sending, in the order they are checked.
    static const QStringList RequiredFields;

    // Told for every required field checked (ok: filled) and for the lines of the check's
    // message; the window colours its editors and fills its memo.
    std::function<void(const QString &field, bool ok)> OnMarkField;
    std::function<void()> OnClearMessages;
    std::function<void(const QString &line)> OnMessage;
    // Told after a master edit, post, cancel, save or cancelled save.
    std::function<void()> OnListBinding;
    // Opens a written file or folder with the desktop's program.
    static std::function<void(const QString &path)> OpenWithDesktop;

    void DataModuleCreate() override;
    void InitializeDictionary() override;

    // The e-Factura state: sent unless empty, "-1", "1", "nok" or not taken by the system.
    static bool IsSentStatus(const QString &executionStatus);
    bool CurrentIsSent() const;

    // The county code a Romanian address keeps (CIUS-RO wants ISO 3166-2:RO): the county list's
    // own code for "cj", "CJ" or "RO-CJ"; a foreign subdivision or an unknown text as written.
    QString CountyCode(const QString &code, const QString &country) const;

    // Half away from zero, to two decimals, as the server rounds.
    static Decimal R2(const Decimal &value);
    void RecalcLine(const QString &fieldName);
    void RecalcTotal();
    void CreateSimilarInvoice();
    void RefreshCurrentInvoice();
    void FilterReceived(const QDate &from, const QDate &to);

    // --- Operations.
    enum class ValidationResult { Errors, NoErrors, NotValidated };
    bool CheckInvoiceData();            // false (with the findings told) when incomplete
    void SendInvoice(bool interactive);
    void GetInvoiceStatus(bool interactive);
    void GenerateInvoiceXML(bool show);
    ValidationResult ValidateInvoiceWithDUK();
    void GetInterfaceInfo();
    // "Obtine token": the tax authority's authorisation in the browser, the tokens stored on the server.
    void ObtainToken();
    void DownloadMessageList(int days);
    void DownloadReceivedInvoice(bool silent);
    void DownloadAllReceived(const std::function<void(int)> &progress);
    void ShowReceivedPDF(bool interactive);
    void OpenReceivedFiles();
    void OpenResponseFiles();
    void OpenInvoiceXml();

    // A batch over issued invoices by IdDocument; each failure is noted and the batch goes on.
    enum class BatchKind { Send, Status };
    // Counted by what the service said: uploads it took (sent) or refused, uploads whose outcome
    // is unknown; states read: accepted (ok), rejected (nok, not taken), still processing.
    struct BatchSummary
    {
        BatchKind kind = BatchKind::Send;
        int sent = 0, refused = 0, unknown = 0, accepted = 0, rejected = 0, processing = 0, failed = 0, skipped = 0;
        int cancelled = 0;         // left untouched because the batch was stopped
        QStringList failures;      // "<number>: <reason>"
        QString counts() const;    // one line of the counts so far
        QString text() const;
    };
    BatchSummary RunBatch(BatchKind kind, const QStringList &ids, const std::function<void(int)> &progress);
    // Told after each invoice of a batch with how many are done and the counts so far.
    std::function<void(int done, int total, const BatchSummary &summary)> OnBatchStep;
    // Stops a running batch before its next invoice (never during an upload); what was done stays.
    void CancelBatch() { m_cancelBatch = true; }
    // The PDFs of the received invoices into a new dated folder of the archive; answers the folder.
    QString SaveReceivedPDFs(const QStringList &ids, const std::function<void(int)> &progress);

    QString ArchiveFolder() const;
    QString ConnectionText() const;
    bool Busy() const { return m_busy; }

signals:
    void busyChanged(bool busy);

private:
    void MasterAfterScroll();
    void MasterBeforeScroll();
    void DetailAfterPost();
    void CheckEditable(TClientDataSet &ds);
    // The invoice validator: the tax authority's jar when installed, else efactcheck.
    DukValidator Validator() const;
    // Writes an invoice's XML (CR LF lines) where the validator reads it, as <name>.xml.
    QString WriteForValidator(const QString &xml, const QString &name);
    // The verdict's lines into the message memo; answers what it means.
    ValidationResult TellVerdict(const DukValidator::Verdict &v);
    void KeepCountyCode(const QString &side);
    void TokenCheck();
    // The invoice's state and its upload without a known outcome (empty when none), as stored.
    struct ServerState { QString status, pendingUpload; };
    ServerState StateOnServer(const QString &idDocument);
    // Looks for an upload without a known outcome in the service's list (the exchange's check).
    void CheckPendingUpload(bool interactive);
    QString RequestOf(const QString &function, const QVariant &argument);
    // Runs the exchange program on the request; true when it recorded its outcome with exit 0.
    bool RunEFacturaClient(const QString &request, QString *failure);
    void CallProcedure(const QString &procedure, const QVariant &argument);
    void ReopenInvoiceData();
    void ReopenDetaliu();
    void ReopenReceived(const QString &keepId);
    QString WriteArchive(const QString &name, const QByteArray &bytes);
    QVariant MasterValue(const QString &field) const;
    void Notify() { if (OnListBinding) OnListBinding(); }

    bool m_loading = false;
    bool m_updatingTotal = false;
    bool m_busy = false;
    bool m_cancelBatch = false;
};
