/*
 * Performs one queued request against the e-Factura service and records the outcome in the
 * database. A run takes the request, reads its address, token and settings, then branches on its
 * kind to upload an invoice, ask for its state, look for an upload whose answer was lost, or test
 * the connection. The request's Stare is the memory between runs: it is set to "trimis" before the
 * upload call, and a lost answer leads through "necunoscut" to a search of the service's message
 * list. Results are written in short transactions, opened after the network call they depend on.
 */
#include "Exchange.h"

#include "AnafAnswer.h"
#include "Connection.h"
#include "Query.h"
#include "ServiceClient.h"
#include "Transaction.h"
#include "ZipArchive.h"

#include <algorithm>

#include <QDateTime>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrlQuery>
#include <QXmlStreamReader>

namespace {
// An upload not in the service's message list this long after it was sent was not registered:
// the service lists every upload it took once processed (normally within minutes).
constexpr int ProvedAbsentAfterHours = 24;

// The number and issue date of a UBL invoice or credit note; a document declaring a DOCTYPE
// has none (its entities are never read).
std::pair<QString, QString> documentIdentity(const QByteArray &xml)
{
    // An empty pair here means that nothing of the document was read.
    if (hasDoctype(xml))
        return {};
    QXmlStreamReader r(xml);
    QString id, date;
    // The root element is depth 1 and its children are depth 2, so Invoice/ID is taken, while
    // Invoice/InvoiceLine/ID, at depth 3, is passed over.
    int depth = 0;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            // Only the document's own children: a line's or a reference's ID is no number.
            if (depth == 2 && r.name() == QLatin1String("ID") && id.isEmpty()) {
                id = r.readElementText().trimmed();
                // readElementText() has already consumed the closing tag, so the EndElement branch
                // will not see it. Without this step the next siblings would count as depth 3 and
                // IssueDate would be missed.
                --depth;
            } else if (depth == 2 && r.name() == QLatin1String("IssueDate") && date.isEmpty()) {
                date = r.readElementText().trimmed();
                --depth;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return {id, date};
}
} // namespace

UploadCall uploadCall(const UploadFacts &f)
{
    UploadCall call;
    const QString tara = f.buyerCountry.trimmed().toUpper();
    // A missing country counts as Romania, so such an invoice goes out without the "extern"
    // parameter.
    const bool romanian = tara.isEmpty() || tara == QLatin1String("RO");
    // A natural person is identified by a personal numeric code of 13 digits (all zeros when
    // not given); a company's code has at most 10 digits.
    static const QRegularExpression personalCode(QStringLiteral("^[0-9]{13}$"));
    // Country "RO" or empty with the buyer code "1234567890123" gives "uploadb2c"; the same code
    // with country "DE" gives "upload", as does a Romanian code of 10 digits.
    call.endpoint = romanian && personalCode.match(f.buyerCode.trimmed()).hasMatch() ? QStringLiteral("uploadb2c")
                                                                                     : QStringLiteral("upload");
    // Only type 381, the credit note, is sent as "CN"; every other type code goes as "UBL".
    call.query.addQueryItem(QStringLiteral("standard"), f.type.trimmed() == QLatin1String("381") ? QStringLiteral("CN")
                                                                                               : QStringLiteral("UBL"));
    if (!romanian)
        call.query.addQueryItem(QStringLiteral("extern"), QStringLiteral("DA"));
    if (f.selfBilling)
        call.query.addQueryItem(QStringLiteral("autofactura"), QStringLiteral("DA"));
    if (f.enforcement)
        call.query.addQueryItem(QStringLiteral("executare"), QStringLiteral("DA"));
    return call;
}

Exchange::Exchange(Connection &db, QTextStream &log) : m_db(db), m_log(log) {}

bool Exchange::lockUpload(const QString &upload, bool wait)
{
    // The request's text is hashed to the 64-bit key that PostgreSQL advisory locks need. The lock
    // belongs to the database session, not to a transaction, so commits made during the run do not
    // release it. With wait the call blocks until the lock is free; without it, false comes back
    // at once when another session holds the lock. The "is not null" gives the waiting form a
    // boolean column like the other one.
    Query q(m_db, wait ? QStringLiteral("select pg_advisory_lock(hashtextextended(:Request, 0)) is not null")
                       : QStringLiteral("select pg_try_advisory_lock(hashtextextended(:Request, 0))"));
    q.setParamValue(QStringLiteral("Request"), upload);
    q.open();
    return q.value(0).toBool();
}

void Exchange::message(const QString &request, const QString &type, const QString &text)
{
    // Opens no transaction of its own: callers run it inside theirs, so that the message and the
    // state it explains are committed together.
    Query q(m_db, QStringLiteral("select _eFact_AddMessage(:Request, :Tip, :Text)"));
    q.setParamValue(QStringLiteral("Request"), request);
    q.setParamValue(QStringLiteral("Tip"), type);
    q.setParamValue(QStringLiteral("Text"), text);
    q.open();
}

QString Exchange::url(const Context &c, const QString &operation) const
{
    // The configured address works with or without its final slash, so operations are passed
    // without a leading one.
    QString base = c.apiUrl.trimmed();
    if (!base.endsWith(u'/'))
        base += u'/';
    return base + operation;
}

int Exchange::run(const QString &request)
{
    Context c;
    c.request = request.trimmed();
    // Refused before the database is touched. There is no request to mark as failed yet, so the
    // log line is the only trace.
    if (c.request.isEmpty() || c.request.size() > 100) {
        m_log << "Eroare: cererea lipseste sau este prea lunga" << Qt::endl;
        return BadArguments;
    }
    // take() has already logged the reason. failed() is not called here because the request may be
    // unknown, or may belong to another program whose state must not be overwritten.
    if (!take(c))
        return Failed;
    ServiceClient http(c.timeout);
    http.setBearerToken(c.token);
    // Must come after the client has received the token, since c.token holds only zeros from here
    // on. A renewal reads the new token from the database, not from this context.
    c.token.fill('\0');
    // The callback keeps a reference to c, which is declared before the client in this function
    // and so outlives it.
    http.onTokenRefused = [this, &c](const QByteArray &refused) { return renewToken(c, refused); };
    if (c.kind == QLatin1String("upload"))
        return upload(c, http);
    if (c.kind == QLatin1String("status"))
        return status(c, http);
    if (c.kind == QLatin1String("verificare"))
        return check(c, http);
    if (c.kind == QLatin1String("getinfo"))
        return info(c, http);
    // The request was already taken, so an unknown kind has to be closed with an error; otherwise
    // it would stay taken without a result.
    return failed(c, QStringLiteral("tipul de cerere %1 nu este efectuat de acest program").arg(c.kind));
}

bool Exchange::take(Context &c)
{
    // An upload is held for the whole run, before it is taken, so a check never overlaps it.
    {
        // The kind is read ahead of the taking because the advisory lock is needed for uploads
        // alone. check() tries the same lock without waiting, and so learns whether an upload is
        // still being performed.
        Query k(m_db, QStringLiteral("select TipRequest from _eFact_Request where Request = :Request"));
        k.setParamValue(QStringLiteral("Request"), c.request);
        k.open();
        if (!k.eof() && k.value(0).toString() == QLatin1String("upload"))
            lockUpload(c.request, true);
    }
    Transaction t(m_db);
    Query q(m_db, QStringLiteral("select * from _eFact_TakeRequest(:Request)"));
    q.setParamValue(QStringLiteral("Request"), c.request);
    q.open();
    // No row has two possible causes, and the second query tells them apart so that the user
    // learns whether to correct the name or wait.
    if (q.eof()) {
        // Unknown, or locked by a program performing it right now.
        bool exists = false;
        {
            Query e(m_db, QStringLiteral("select 1 from _eFact_Request where Request = :Request"));
            e.setParamValue(QStringLiteral("Request"), c.request);
            e.open();
            exists = !e.eof();
        }
        m_log << (exists ? QStringLiteral("Eroare: cererea %1 este efectuata de alt program").arg(c.request)
                         : QStringLiteral("Eroare: cererea %1 nu exista").arg(c.request)) << Qt::endl;
        return false;
    }
    c.kind = q.value(QStringLiteral("TipRequest")).toString();
    c.idDocument = q.value(QStringLiteral("IdDocument")).toString();
    const QString before = q.value(QStringLiteral("Stare")).toString();
    {
        // Read separately from the taking; for a check request this is the name of the upload to
        // look for.
        Query p(m_db, QStringLiteral("select Parametru from _eFact_Request where Request = :Request"));
        p.setParamValue(QStringLiteral("Request"), c.request);
        p.open();
        c.parameter = p.eof() ? QString() : p.value(0).toString();
    }
    // A request is performed once. One left at "trimis" by a program that stopped is not sent
    // again here: it takes a check request to find out what became of it.
    if (before != QLatin1String("nou")) {
        m_log << QStringLiteral("Eroare: cererea %1 a fost deja preluata (stare %2); faceti o cerere noua")
                     .arg(c.request, before) << Qt::endl;
        return false;
    }
    Query ctx(m_db, QStringLiteral("select * from _eFact_RequestContext(:Request)"));
    ctx.setParamValue(QStringLiteral("Request"), c.request);
    ctx.open();
    c.apiUrl = ctx.value(QStringLiteral("ApiUrl")).toString();
    c.token = ctx.value(QStringLiteral("Token")).toString().toUtf8();
    c.cif = ctx.value(QStringLiteral("CIF")).toString();
    c.timeout = ctx.value(QStringLiteral("TimeoutSec")).toInt();
    // Committed before the first call to the service, so that this transaction does not stay open
    // for as long as the network takes.
    t.commit();
    return true;
}

// Called back by the HTTP client in the middle of a call, with the token the service refused. An
// empty result means there is no new token: the renewal failed, the request has no context row, or
// the database reported an error.
QByteArray Exchange::renewToken(const Context &c, const QByteArray &refused)
{
    // The server renews it (one renewal at a time, for every program); this request then
    // reads the token stored, whoever renewed it.
    try {
        Query r(m_db, QStringLiteral("select Reinnoit, Mesaj from _eFact_RenewToken(:Refuzat)"));
        r.setParamValue(QStringLiteral("Refuzat"), QString::fromUtf8(refused));
        r.open();
        const bool renewed = !r.eof() && r.value(0).toBool();
        // The server's message is logged whether or not the renewal succeeded, because it may be
        // the only explanation of a later refusal.
        if (!r.eof() && !r.value(1).toString().isEmpty())
            m_log << r.value(1).toString() << Qt::endl;
        if (!renewed)
            return {};
        Query t(m_db, QStringLiteral("select Token from _eFact_RequestContext(:Request)"));
        t.setParamValue(QStringLiteral("Request"), c.request);
        t.open();
        return t.eof() ? QByteArray() : t.value(0).toString().toUtf8();
    } catch (const std::exception &e) {
        // The exception stops here, so a database error during renewal does not unwind through the
        // HTTP client. For an upload already marked "trimis", the run can then go on and record
        // what the service answered.
        m_log << QStringLiteral("Tokenul nu a putut fi reinnoit: %1").arg(QString::fromUtf8(e.what())) << Qt::endl;
        return {};
    }
}

int Exchange::failed(const Context &c, const QString &text)
{
    const QString shown = QStringLiteral("Eroare: ") + text;
    // The request's state, the invoice's last message and the message log change together or not
    // at all. The return value is fixed so that callers can end with "return failed(...)".
    Transaction t(m_db);
    Query q(m_db, QStringLiteral("update _eFact_Request set Stare = 'eroare', Finalizat = localtimestamp, Rezultat = :Text "
                                 "where Request = :Request"));
    q.setParamValue(QStringLiteral("Text"), shown);
    q.setParamValue(QStringLiteral("Request"), c.request);
    q.exec();
    // A request need not belong to an invoice; without one there is no last message to update.
    if (!c.idDocument.isEmpty())
        lastMessage(c.idDocument, shown);
    message(c.request, QStringLiteral("eroare"), shown);
    t.commit();
    m_log << shown << Qt::endl;
    return Failed;
}

void Exchange::finished(const Context &c, const QString &type, const QString &text, const QString &state)
{
    // Like message(), this relies on the caller's transaction and commit, because callers write
    // the invoice or the upload's outcome in the same unit.
    Query q(m_db, QStringLiteral("update _eFact_Request set Stare = :Stare, Finalizat = localtimestamp, "
                                 "Rezultat = :Text where Request = :Request"));
    q.setParamValue(QStringLiteral("Stare"), state);
    q.setParamValue(QStringLiteral("Text"), text);
    q.setParamValue(QStringLiteral("Request"), c.request);
    q.exec();
    message(c.request, type, text);
}

void Exchange::lastMessage(const QString &idDocument, const QString &text)
{
    Query q(m_db, QStringLiteral("update _eFact_Invoice set LastMessage = :Text where IdDocument = :IdDocument"));
    q.setParamValue(QStringLiteral("Text"), text);
    q.setParamValue(QStringLiteral("IdDocument"), idDocument);
    q.exec();
}

int Exchange::upload(Context &c, ServiceClient &http)
{
    Query inv(m_db, QStringLiteral("select Invoice, CodFactura, CodTaraCumparator, CodFiscalCumparator, NumarFactura, "
                                   "Autofactura, Executare from _eFact_Invoice where IdDocument = :IdDocument"));
    inv.setParamValue(QStringLiteral("IdDocument"), c.idDocument);
    inv.open();
    if (inv.eof())
        return failed(c, QStringLiteral("factura cererii nu mai exista"));
    // This and the tests around it come before the request is marked "trimis": an invoice without
    // XML or a company without a CIF ends as a plain error, with nothing sent and nothing to
    // search for.
    const QByteArray xml = inv.value(QStringLiteral("Invoice")).toString().toUtf8();
    const QString numar = inv.value(QStringLiteral("NumarFactura")).toString();
    if (xml.trimmed().isEmpty())
        return failed(c, QStringLiteral("factura %1 nu are XML generat").arg(numar));
    if (!isIndex(c.cif))
        return failed(c, QStringLiteral("codul fiscal al firmei nu este configurat (CIF)"));
    // The values are matched to UploadFacts by position. The three texts and the two flags could
    // be swapped among themselves and still compile, so the order must follow the struct.
    const UploadCall call = uploadCall({inv.value(QStringLiteral("CodFactura")).toString(),
                                        inv.value(QStringLiteral("CodTaraCumparator")).toString(),
                                        inv.value(QStringLiteral("CodFiscalCumparator")).toString(),
                                        inv.value(QStringLiteral("Autofactura")).toBool(),
                                        inv.value(QStringLiteral("Executare")).toBool()});
    QUrlQuery params = call.query;
    params.addQueryItem(QStringLiteral("cif"), c.cif);
    inv.close();

    {   // From here on the upload may reach the service: only a recorded answer ends this state.
        // Written before the call and outside any Transaction object of this function. check()
        // takes "nou" and "preluat" as proof that nothing was sent, so marking the request after
        // the call would let a stop in between look like an invoice that is free to be sent again.
        Query q(m_db, QStringLiteral("update _eFact_Request set Stare = 'trimis' where Request = :Request"));
        q.setParamValue(QStringLiteral("Request"), c.request);
        q.exec();
    }
    // The query is fully percent-encoded here, since url() only joins the texts it is given.
    const HttpAnswer a = http.post(url(c, call.endpoint + u'?') + params.query(QUrl::FullyEncoded), xml,
                                   "application/xml");
    // Never left this machine, or refused before the service took it: it may be sent again.
    if (!a.error.isEmpty() && !a.sent)
        return failed(c, a.error);
    // The limit of calls (HTTP 204) and a refused call were not registered.
    if (a.error.isEmpty() && ((a.status >= 400 && a.status < 500) || a.status == 204))
        return failed(c, AnafAnswer::errorText(a.status, a.body));
    // Anything else without a readable verdict may have been registered.
    if (!a.error.isEmpty())
        return unknown(c, http, a.error);
    const AnafAnswer r = AnafAnswer::parse(a.body);
    const QString exec = r.attributes.value(QStringLiteral("ExecutionStatus"));
    // A verdict needs status 200, readable XML and an ExecutionStatus of "0" (taken) or "1"
    // (refused). A 500, or a 200 carrying an HTML page, proves neither, so it goes on to the
    // search instead of being closed as an error.
    if (a.status != 200 || !r.ok || (exec != QLatin1String("0") && exec != QLatin1String("1")))
        return unknown(c, http, AnafAnswer::errorText(a.status, a.body));
    const QString index = r.attributes.value(QStringLiteral("index_incarcare"));
    // Accepted, but without a usable index the invoice could not be followed later; the search in
    // the message list may still supply the index.
    if (exec == QLatin1String("0") && !isIndex(index))
        return unknown(c, http, QStringLiteral("serviciul a raspuns cu un index de incarcare invalid: %1").arg(index.left(60)));

    const QString text = exec == QLatin1String("0")
        ? QStringLiteral("Factura %1 a fost incarcata; index incarcare %2").arg(numar, index)
        : QStringLiteral("Factura %1 a fost refuzata la incarcare: %2").arg(numar, r.errors.join(QStringLiteral("; ")));
    Transaction t(m_db);
    // The download index, answer date and answer of an earlier attempt are cleared, as they would
    // otherwise seem to belong to the new upload index.
    Query u(m_db, QStringLiteral("update _eFact_Invoice set ExecutionStatus = :Stare, IndexIncarcare = :Index, "
                                 "IndexDescarcare = null, DataResponse = null, Response = null, LastMessage = :Text "
                                 "where IdDocument = :IdDocument"));
    u.setParamValue(QStringLiteral("Stare"), exec);
    // A refused upload stores null, so resolve(), which collects the non-null indexes as already
    // known, does not count it.
    u.setParamValue(QStringLiteral("Index"), exec == QLatin1String("0") ? QVariant(index) : QVariant());
    u.setParamValue(QStringLiteral("Text"), text);
    u.setParamValue(QStringLiteral("IdDocument"), c.idDocument);
    u.exec();
    // "finalizat" is what recordStatus() later looks for when the service rejects the invoice, and
    // turns into "refuzat".
    finished(c, QStringLiteral("upload"), text, exec == QLatin1String("0") ? QStringLiteral("finalizat") : QStringLiteral("refuzat"));
    // The errors are already joined in the text above; here each one also gets its own message.
    for (const QString &e : r.errors)
        message(c.request, QStringLiteral("eroare ANAF"), e);
    t.commit();
    m_log << text << Qt::endl;
    // A refusal returns Recorded too: the code says that the service's answer was stored, not that
    // the invoice was accepted.
    return Recorded;
}

int Exchange::status(Context &c, ServiceClient &http)
{
    Query inv(m_db, QStringLiteral("select IndexIncarcare, NumarFactura from _eFact_Invoice where IdDocument = :IdDocument"));
    inv.setParamValue(QStringLiteral("IdDocument"), c.idDocument);
    inv.open();
    if (inv.eof())
        return failed(c, QStringLiteral("factura cererii nu mai exista"));
    const QString index = inv.value(QStringLiteral("IndexIncarcare")).toString().trimmed();
    const QString numar = inv.value(QStringLiteral("NumarFactura")).toString();
    inv.close();
    // The index is appended to the address as it stands, so anything but digits is stopped here.
    if (!isIndex(index))
        return failed(c, QStringLiteral("indexul de incarcare \"%1\" nu este un numar").arg(index.left(60)));
    return recordStatus(c, http, index, numar);
}

int Exchange::recordStatus(Context &c, ServiceClient &http, const QString &index, const QString &numar)
{
    // Shared by a status request and by a check that has just found a lost upload; both close
    // their own request through finished() below.
    const HttpAnswer a = http.get(url(c, QStringLiteral("stareMesaj?id_incarcare=")) + index);
    if (!a.error.isEmpty())
        return failed(c, a.error);
    const AnafAnswer r = AnafAnswer::parse(a.body);
    const QString stare = r.attributes.value(QStringLiteral("stare"));
    // The value is stored as the invoice's ExecutionStatus, so a state outside this list is
    // reported as an error instead of being written.
    static const QStringList known = {QStringLiteral("ok"), QStringLiteral("nok"), QStringLiteral("in prelucrare"),
                                      QStringLiteral("XML cu erori nepreluat de sistem")};
    if (a.status != 200 || !r.ok || !known.contains(stare))
        return failed(c, AnafAnswer::errorText(a.status, a.body));
    const QString download = r.attributes.value(QStringLiteral("id_descarcare"));
    // Only "ok" and "nok" come with an answer archive, so only they must carry a download id; the
    // other two states are recorded without one.
    const bool answered = stare == QLatin1String("ok") || stare == QLatin1String("nok");
    if (answered && !isIndex(download))
        return failed(c, QStringLiteral("serviciul a raspuns cu un id de descarcare invalid: %1").arg(download.left(60)));
    const QString text = answered
        ? QStringLiteral("Factura %1: stare %2, id descarcare %3").arg(numar, stare, download)
        : QStringLiteral("Factura %1: stare %2").arg(numar, stare);
    {
        Transaction t(m_db);
        // With "in prelucrare" the stored download index, answer date and answer stay as they
        // were. With "ok" and id 123 the index becomes 123, the date is set to now and the old
        // answer is emptied until fetchResponse() stores the new one.
        Query u(m_db, QStringLiteral("update _eFact_Invoice set ExecutionStatus = :Stare, LastMessage = :Text, "
                                     "IndexDescarcare = coalesce(:Descarcare, IndexDescarcare), "
                                     "DataResponse = case when :Raspuns then localtimestamp else DataResponse end, "
                                     "Response = case when :Raspuns then null else Response end "
                                     "where IdDocument = :IdDocument"));
        u.setParamValue(QStringLiteral("Stare"), stare);
        u.setParamValue(QStringLiteral("Text"), text);
        // The null still carries the text type; coalesce then keeps the index already stored.
        u.setParamValue(QStringLiteral("Descarcare"), answered ? QVariant(download) : QVariant(QMetaType(QMetaType::QString)));
        u.setParamValue(QStringLiteral("Raspuns"), answered);
        u.setParamValue(QStringLiteral("IdDocument"), c.idDocument);
        u.exec();
        finished(c, QStringLiteral("stare"), text);
        // Refused by the rules, or not taken by the system: the upload no longer holds the invoice.
        if (stare == QLatin1String("nok") || stare == QLatin1String("XML cu erori nepreluat de sistem")) {
            // Limited to uploads in "finalizat": one at "trimis" or "necunoscut" has no known
            // result yet and is left for a check to settle.
            Query r(m_db, QStringLiteral("update _eFact_Request set Stare = 'refuzat' where IdDocument = :IdDocument "
                                         "and TipRequest = 'upload' and Stare = 'finalizat'"));
            r.setParamValue(QStringLiteral("IdDocument"), c.idDocument);
            r.exec();
        }
        // The state is committed before the archive is requested, so a failed download cannot undo
        // it.
        t.commit();
    }
    m_log << text << Qt::endl;
    if (!answered)
        return Recorded;
    // The answer archive, with the errors its report lists for "nok"; a failure keeps the
    // recorded state and says why, in the service's words.
    const QString why = fetchResponse(c, http, download);
    // The request stays finished and the result is still Recorded; the reason is added as the
    // invoice's last message, replacing the state text written above.
    if (!why.isEmpty()) {
        const QString shown = QStringLiteral("Raspunsul nu a putut fi descarcat: ") + why;
        Transaction t(m_db);
        lastMessage(c.idDocument, shown);
        message(c.request, QStringLiteral("descarcare"), shown);
        t.commit();
        m_log << shown << Qt::endl;
    }
    return Recorded;
}

QString Exchange::fetchResponse(const Context &c, ServiceClient &http, const QString &download)
{
    // Failures are returned as text and not passed to failed(), because the caller has already
    // recorded the state and must keep it. An empty string means the answer was stored.
    const HttpAnswer a = http.get(url(c, QStringLiteral("descarcare?id=")) + download);
    if (!a.error.isEmpty())
        return a.error;
    // Status 200 alone is not enough: a body of another type is read as an error message, not as
    // an archive.
    if (a.status != 200 || !isZipType(a.contentType))
        return AnafAnswer::errorText(a.status, a.body);
    const ZipArchive zip(a.body);
    if (!zip.ok())
        return zip.error();
    QString document;
    // The signature is an XML file too, so it is left out by its name. If several other XML files
    // are present, the last one is used.
    for (const QString &name : zip.names())
        if (name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) && !name.startsWith(QLatin1String("semnatura"), Qt::CaseInsensitive))
            document = name;
    if (document.isEmpty())
        return QStringLiteral("arhiva descarcata nu contine documentul XML");
    const QByteArray xml = zip.read(document);
    // An empty result is treated as a failed read, with the reason taken from the archive.
    if (xml.isEmpty())
        return zip.error();
    // A rejection report is a "header" with one errorMessage per error; an invoice has none.
    const AnafAnswer report = AnafAnswer::parse(xml);
    if (report.refused)
        return QString::fromUtf8(DoctypeRefused);
    // Errors are taken only from a report whose root is "header"; for any other document the list
    // stays empty, even if an element in it has an errorMessage attribute.
    const QStringList errors = report.root == QLatin1String("header") ? report.errors : QStringList();
    Transaction t(m_db);
    // The errors travel as one JSON text that the server unpacks into an array: ["a","b"] becomes
    // two elements and [] an empty array, so quotes and commas inside an error need no escaping
    // here.
    Query q(m_db, QStringLiteral("select _eFact_StoreResponse(:IdDocument, :Request, :Descarcare, :Raspuns, "
                                 "array(select jsonb_array_elements_text(cast(:Erori as jsonb))))"));
    q.setParamValue(QStringLiteral("IdDocument"), c.idDocument);
    q.setParamValue(QStringLiteral("Request"), c.request);
    q.setParamValue(QStringLiteral("Descarcare"), download);
    // The archive is passed on as received, not the XML taken out of it.
    q.setParamValue(QStringLiteral("Raspuns"), a.body);
    q.setParamValue(QStringLiteral("Erori"),
                    QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(errors)).toJson(QJsonDocument::Compact)));
    q.open();
    t.commit();
    return {};
}

int Exchange::unknown(Context &c, ServiceClient &http, const QString &reason)
{
    const QString shown = QStringLiteral("Rezultatul trimiterii nu se cunoaste (%1); se cauta in lista de mesaje ANAF").arg(reason);
    {
        // Committed before the search starts. If the search fails or the program stops, the upload
        // remains "necunoscut", a state from which a check request can take it up again.
        Transaction t(m_db);
        Query q(m_db, QStringLiteral("update _eFact_Request set Stare = 'necunoscut', Rezultat = :Text where Request = :Request"));
        q.setParamValue(QStringLiteral("Text"), shown);
        q.setParamValue(QStringLiteral("Request"), c.request);
        q.exec();
        lastMessage(c.idDocument, shown);
        message(c.request, QStringLiteral("necunoscut"), shown);
        t.commit();
    }
    m_log << shown << Qt::endl;
    // The request is passed as its own upload. resolve() compares the two names to tell this case
    // from a separate check request.
    return resolve(c, http, c.request);
}

int Exchange::check(Context &c, ServiceClient &http)
{
    const QString upload = c.parameter;
    if (upload.isEmpty())
        return failed(c, QStringLiteral("cererea de verificare nu numeste trimiterea"));
    // The run that performs an upload holds this lock from before the taking, so getting it means
    // that no such run is in progress. It does not wait, and the user is told to try later.
    if (!lockUpload(upload, false))
        return failed(c, QStringLiteral("trimiterea %1 este facuta chiar acum de alt program; asteptati sa se termine").arg(upload));
    // Read after the lock is held, so a running upload cannot change the state in between. The
    // invoice must match as well: an upload of another invoice gives no row and an empty state,
    // which ends in the error further down.
    Query q(m_db, QStringLiteral("select Stare from _eFact_Request where Request = :Request and TipRequest = 'upload' "
                                 "and IdDocument = :IdDocument"));
    q.setParamValue(QStringLiteral("Request"), upload);
    q.setParamValue(QStringLiteral("IdDocument"), c.idDocument);
    q.open();
    const QString state = q.eof() ? QString() : q.value(0).toString();
    q.close();
    // upload() writes "trimis" before it calls the service, so these two states prove that no call
    // was made, and the service need not be asked.
    if (state == QLatin1String("nou") || state == QLatin1String("preluat")) {
        // Taken, or not even taken, by a program that stopped before its call.
        const QString proof = QStringLiteral("Trimiterea %1 nu a plecat spre ANAF (programul s-a oprit inainte, stare %2); "
                                             "factura poate fi trimisa").arg(upload, state);
        Transaction t(m_db);
        // The upload's outcome and the end of this check are committed together, so neither is
        // recorded without the other.
        Query r(m_db, QStringLiteral("select _eFact_ResolveUpload(:Upload, 'absenta', null, :Dovada)"));
        r.setParamValue(QStringLiteral("Upload"), upload);
        r.setParamValue(QStringLiteral("Dovada"), proof);
        r.open();
        finished(c, QStringLiteral("verificare"), proof);
        t.commit();
        m_log << proof << Qt::endl;
        return Recorded;
    }
    // Only these two states leave the result open; any other already has one, which a search must
    // not replace.
    if (state != QLatin1String("trimis") && state != QLatin1String("necunoscut"))
        return failed(c, QStringLiteral("trimiterea %1 are deja un rezultat").arg(upload));
    return resolve(c, http, upload);
}

int Exchange::resolve(Context &c, ServiceClient &http, const QString &upload)
{
    // A check that cannot conclude leaves the upload unknown; only a check request may fail itself.
    auto inconclusive = [&](const QString &why) {
        // For an upload searching for itself, failed() would replace "necunoscut" with "eroare",
        // and a later check would then refuse it as already settled. So only the messages are
        // written in that case.
        if (c.request != upload)
            return failed(c, why);
        const QString shown = QStringLiteral("Rezultatul trimiterii nu se cunoaste; verificarea nu s-a putut face: ") + why;
        Transaction t(m_db);
        lastMessage(c.idDocument, shown);
        message(c.request, QStringLiteral("verificare"), shown);
        t.commit();
        m_log << shown << Qt::endl;
        return int(Failed);
    };
    // The age is counted from Creat by the database's clock, which also computes the moment shown
    // to the user, so the clock of this machine plays no part in the decision.
    Query inv(m_db, QStringLiteral("select i.NumarFactura, i.Invoice, to_char(i.DataFactura, 'YYYY-MM-DD') as Data, "
                                   "extract(epoch from localtimestamp - r.Creat) / 3600 as Ore, "
                                   "to_char(r.Creat + make_interval(hours => :Ore), 'DD/MM/YYYY HH24:MI') as Dupa "
                                   "from _eFact_Invoice i join _eFact_Request r on r.IdDocument = i.IdDocument "
                                   "where r.Request = :Upload"));
    inv.setParamValue(QStringLiteral("Ore"), ProvedAbsentAfterHours);
    inv.setParamValue(QStringLiteral("Upload"), upload);
    inv.open();
    if (inv.eof())
        return inconclusive(QStringLiteral("factura trimiterii %1 nu mai exista").arg(upload));
    const QString numar = inv.value(QStringLiteral("NumarFactura")).toString();
    // The document sent: a sent invoice's XML does not change.
    const auto identity = documentIdentity(inv.value(QStringLiteral("Invoice")).toString().toUtf8());
    const QString date = inv.value(QStringLiteral("Data")).toString();
    const double hours = inv.value(QStringLiteral("Ore")).toDouble();
    const QString after = inv.value(QStringLiteral("Dupa")).toString();
    inv.close();
    if (!isIndex(c.cif))
        return inconclusive(QStringLiteral("codul fiscal al firmei nu este configurat (CIF)"));

    // The uploads this database already knows are no candidates.
    QSet<QString> known;
    {
        // Taken from all invoices, not just this one, so the archives of uploads already matched
        // are not downloaded again.
        Query k(m_db, QStringLiteral("select IndexIncarcare from _eFact_Invoice where IndexIncarcare is not null"));
        k.open();
        for (; !k.eof(); k.next())
            known.insert(k.value(0).toString());
    }
    // Whole days since the request, plus two for the partial days at both ends: 0.5 hours gives 2,
    // 30 hours gives 3, and 1500 hours would give 64 and is held to 60.
    const int days = std::clamp(int(hours / 24) + 2, 1, 60);
    QJsonArray list;
    const QString unread = listMessages(c, http, days, list);
    if (!unread.isEmpty())
        return inconclusive(QStringLiteral("lista de mesaje nu a putut fi citita: ") + unread);
    int examined = 0;
    QString found, foundDownload;
    for (const QJsonValue &v : list) {
        const QJsonObject m = v.toObject();
        // Going through QVariant accepts the id both as a JSON string and as a JSON number.
        const QString index = m.value(QLatin1String("id_solicitare")).toVariant().toString();
        const QString id = m.value(QLatin1String("id")).toVariant().toString();
        // Only sent invoices with an unknown index are candidates. Both ids must be digits, as one
        // goes into the download address and the other is stored as the upload index.
        if (m.value(QLatin1String("tip")).toString() != QLatin1String("FACTURA TRIMISA") || known.contains(index)
            || !isIndex(index) || !isIndex(id))
            continue;
        ++examined;
        const HttpAnswer d = http.get(url(c, QStringLiteral("descarcare?id=")) + id);
        // One candidate that cannot be read ends the whole search. If it were skipped, it might be
        // the very invoice sought, and the code below could then declare the upload absent and let
        // it be sent twice.
        if (!d.error.isEmpty())
            return inconclusive(QStringLiteral("mesajul %1 din lista nu a putut fi descarcat: %2").arg(id, d.error));
        if (d.status != 200 || !isZipType(d.contentType))
            return inconclusive( QStringLiteral("mesajul %1 din lista nu a putut fi descarcat: %2").arg(id, AnafAnswer::errorText(d.status, d.body)));
        const ZipArchive zip(d.body);
        if (!zip.ok())
            return inconclusive(QStringLiteral("mesajul %1 din lista nu a putut fi citit: %2").arg(id, zip.error()));
        for (const QString &name : zip.names()) {
            if (!name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) || name.startsWith(QLatin1String("semnatura"), Qt::CaseInsensitive))
                continue;
            // Both the number and the issue date must be equal, so the same number used on another
            // date is no match.
            if (documentIdentity(zip.read(name)) == identity) {
                found = index;
                foundDownload = id;
            }
        }
        if (!found.isEmpty())
            break;
    }
    if (!found.isEmpty()) {
        const QString proof = QStringLiteral("Factura %1 a fost gasita in lista de mesaje ANAF: index incarcare %2, mesaj %3; "
                                             "nu se trimite din nou").arg(numar, found, foundDownload);
        {
            // Closed off in its own block so that it is committed before recordStatus() calls the
            // service and opens its own transaction.
            Transaction t(m_db);
            Query r(m_db, QStringLiteral("select _eFact_ResolveUpload(:Upload, 'gasita', :Index, :Dovada)"));
            r.setParamValue(QStringLiteral("Upload"), upload);
            r.setParamValue(QStringLiteral("Index"), found);
            r.setParamValue(QStringLiteral("Dovada"), proof);
            r.open();
            t.commit();
        }
        m_log << proof << Qt::endl;
        // Found by a check: its state from the service, as a status request records it. Found
        // right after the lost answer: recorded as the answer would have been.
        return c.request != upload ? recordStatus(c, http, found, numar) : int(Recorded);
    }
    const QString seen = QStringLiteral("lista de mesaje ANAF din ultimele %1 zile (%2 mesaje, %3 facturi trimise necunoscute "
                                        "verificate) nu contine factura %4 din %5").arg(days).arg(list.size()).arg(examined).arg(numar, date);
    // Absence counts as proof only from 24 hours on: at 23.9 hours the code goes on to the waiting
    // text below, at 24.0 the upload is declared absent. The text shows whole hours, so 25.7
    // appears as 25.
    if (hours >= ProvedAbsentAfterHours) {
        const QString proof = QStringLiteral("Trimiterea nu a ajuns la ANAF: %1, la %2 ore dupa trimitere; factura poate fi trimisa din nou")
                                  .arg(seen).arg(int(hours));
        Transaction t(m_db);
        Query r(m_db, QStringLiteral("select _eFact_ResolveUpload(:Upload, 'absenta', null, :Dovada)"));
        r.setParamValue(QStringLiteral("Upload"), upload);
        r.setParamValue(QStringLiteral("Dovada"), proof);
        r.open();
        // Only a separate check has a request of its own to close here; otherwise c.request is the
        // upload itself, whose outcome was passed to the function above.
        if (c.request != upload)
            finished(c, QStringLiteral("verificare"), proof);
        t.commit();
        m_log << proof << Qt::endl;
        // For a check, proven absence is the answer it was asked for. For the upload it means that
        // the invoice was not delivered, hence Failed.
        return c.request != upload ? Recorded : Failed;
    }
    // The three texts are filled in by a single arg() call, so a percent sign in the invoice
    // number is not taken for another placeholder.
    const QString wait = QStringLiteral("Rezultatul trimiterii facturii %1 nu se cunoaste inca: %2. Serviciul poate inca prelucra "
                                        "trimiterea; verificati din nou, iar daca nici dupa %3 nu apare, factura poate fi trimisa din nou")
                             .arg(numar, seen, after);
    Transaction t(m_db);
    lastMessage(c.idDocument, wait);
    // A check ends here even without a conclusion, and a new one can be requested later. The
    // upload gets just a message and keeps the state "necunoscut" that such a check needs.
    if (c.request != upload)
        finished(c, QStringLiteral("verificare"), wait);
    else
        message(c.request, QStringLiteral("verificare"), wait);
    t.commit();
    m_log << wait << Qt::endl;
    return c.request != upload ? Recorded : Failed;
}

int Exchange::info(Context &c, ServiceClient &http)
{
    if (!isIndex(c.cif))
        return failed(c, QStringLiteral("codul fiscal al firmei nu este configurat (CIF)"));
    QJsonArray list;
    // Listing one day of messages is enough to exercise the address, the token and the CIF
    // together; the messages themselves are only counted.
    const QString unread = listMessages(c, http, 1, list);
    if (!unread.isEmpty())
        return failed(c, unread);
    // An empty list is a success, because the service did answer.
    const QString text = list.isEmpty()
        ? QStringLiteral("Serviciul e-Factura raspunde la %1; niciun mesaj in ultima zi").arg(c.apiUrl)
        : QStringLiteral("Serviciul e-Factura raspunde la %1; %2 mesaje in ultima zi").arg(c.apiUrl).arg(list.size());
    Transaction t(m_db);
    finished(c, QStringLiteral("getinfo"), text);
    t.commit();
    m_log << text << Qt::endl;
    return Recorded;
}

QString Exchange::listMessages(const Context &c, ServiceClient &http, int days, QJsonArray &out)
{
    // Emptied first, so the caller never sees old entries. The returned text is the reason for a
    // failure and is empty on success; an empty list alone is therefore no error.
    out = {};
    const HttpAnswer a = http.get(url(c, QStringLiteral("listaMesajeFactura?zile=%1&cif=%2").arg(days).arg(c.cif)));
    if (!a.error.isEmpty())
        return a.error;
    // A body that is not JSON gives an empty object, which matches none of the cases below and
    // ends in errorText().
    const QJsonObject o = QJsonDocument::fromJson(a.body).object();
    const QString eroare = o.value(QLatin1String("eroare")).toString();
    if (a.status == 200 && o.value(QLatin1String("mesaje")).isArray()) {
        out = o.value(QLatin1String("mesaje")).toArray();
        return {};
    }
    // The service reports an empty period as an "eroare" with status 200; here that is a valid,
    // empty list.
    if (a.status == 200 && eroare.startsWith(QLatin1String("Nu exista mesaje")))
        return {};
    // Only the message about pagination leads on to the paged calls; any other error is returned
    // as it is.
    if (!(a.status == 200 && eroare.contains(QLatin1String("paginatie"))))
        return AnafAnswer::errorText(a.status, a.body);
    // More messages than one answer holds: the same period, page by page. The period ends a
    // second ago (the service refuses an end in the future) and starts no more than 60 days back.
    const qint64 end = QDateTime::currentMSecsSinceEpoch() - 1000;
    // Minutes turned into milliseconds: 2 days are 2880 minutes, or 172800000 ms. For 60 days the
    // smaller value is 86398 minutes, two short of the full period. The conversion to qint64 comes
    // before the multiplication because 86398 * 60000 does not fit in 32 bits.
    const qint64 start = end - qint64(std::min(days * 24 * 60, 60 * 24 * 60 - 2)) * 60 * 1000;
    // The number of pages is known only from an answer, so the loop starts with one page and each
    // answer sets the limit again.
    for (int page = 1, pages = 1; page <= pages && page <= 1000; ++page) {
        const HttpAnswer p = http.get(url(c, QStringLiteral("listaMesajePaginatieFactura?startTime=%1&endTime=%2&cif=%3&pagina=%4")
                                                 .arg(start).arg(end).arg(c.cif).arg(page)));
        if (!p.error.isEmpty())
            return p.error;
        const QJsonObject po = QJsonDocument::fromJson(p.body).object();
        // A page without messages ends the list normally, and the pages already read are kept.
        if (p.status == 200 && po.value(QLatin1String("eroare")).toString().startsWith(QLatin1String("Nu exista mesaje")))
            return {};
        // Pages read so far remain in the list, but the reason returned tells the callers to drop
        // it: resolve() must not conclude absence from a partial list.
        if (p.status != 200 || !po.value(QLatin1String("mesaje")).isArray())
            return AnafAnswer::errorText(p.status, p.body);
        for (const QJsonValue &v : po.value(QLatin1String("mesaje")).toArray())
            out.append(v);
        // Without a usable page count the value is 1, so the loop ends after the current page.
        pages = po.value(QLatin1String("numar_total_pagini")).toInt(1);
    }
    return {};
}
