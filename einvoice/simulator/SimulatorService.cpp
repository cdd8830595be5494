/*
 * Plays the e-invoice service from memory: it grants tokens, registers uploads, reports their
 * state, lists messages and hands out archives and PDFs. handle() is the entry: it routes control
 * and OAuth calls first, then applies an armed fault around api(), which checks the token and
 * picks the operation. An upload gets its outcome and download id when registered, and status(),
 * the message lists and download() read them from there. Daily counters limit the status, list and
 * download calls.
 */
#include "SimulatorService.h"

#include "ZipWriter.h"
#include "EInvoiceChecker.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

namespace {

// Status 200 is the default because the service's refusals of a list or a download are ordinary
// JSON with an "eroare" field, not HTTP errors.
SimResponse json(const QJsonObject &o, int status = 200)
{
    return {status, "application/json", QJsonDocument(o).toJson(QJsonDocument::Compact), false};
}

SimResponse badRequest(const QString &message)
{
    return json({{"timestamp", QDateTime::currentDateTime().toString("dd-MM-yyyy HH:mm:ss")},
                 {"status", 400}, {"error", "Bad Request"}, {"message", message}}, 400);
}

// Request values are echoed in error texts, so quotes, ampersands and angle brackets must be
// escaped or the answer would stop being well-formed XML.
QByteArray escapedAttr(const QString &v)
{
    return v.toHtmlEscaped().toUtf8();
}

// Refusals in the XML operations travel with HTTP status 200, so a client has to look for Errors
// elements. The error texts are escaped here, but ns and extra go in as they are and must already
// be valid attribute text.
SimResponse xmlErrors(const QByteArray &ns, const QStringList &errors, const QByteArray &extra = {})
{
    QByteArray b = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<header xmlns=\"" + ns + "\" " + extra + ">";
    for (const QString &e : errors)
        b += "<Errors errorMessage=\"" + escapedAttr(e) + "\"/>";
    b += "</header>";
    return {200, "application/xml", b, false};
}

// At most 18 digits keeps the value below the limit of a 64-bit integer, which has 19, so a later
// toLongLong() cannot overflow.
bool isDigits(const QString &v)
{
    static const QRegularExpression re("^[0-9]{1,18}$");
    return re.match(v).hasMatch();
}

// The text of the first element with this local name.
QString firstText(const QByteArray &xml, const QString &localName)
{
    // Namespace prefixes are ignored, and document order decides between elements of the same
    // name. A parse error also makes atEnd() true, so broken XML ends the loop and gives an empty
    // text.
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == localName)
            return r.readElementText().trimmed();
    }
    return {};
}

// The first start element is the root. Empty or unreadable input gives an empty name, which
// validate() and toPdf() then refuse like a wrong root.
QString rootName(const QByteArray &xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement)
            return r.name().toString();
    return {};
}

// Callback for libxml2, which passes a printf format and its arguments; ctx is the QString given
// to xmlSchemaSetValidErrors(). One message is cut at 1023 bytes. The size is tested before
// appending, so the text can pass 2000 characters by one message but grows no further.
void collectError(void *ctx, const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    auto *out = static_cast<QString *>(ctx);
    if (out->size() < 2000)
        *out += QString::fromUtf8(buf);
}

} // namespace

SimulatorService::SimulatorService(SimSettings settings) : m_s(std::move(settings))
{
    // The configured token works from the start, so a client can call the API without going
    // through authorize() and token(). It expires like the granted ones.
    m_tokens.insert(m_s.token, QDateTime::currentDateTime().addSecs(m_s.tokenLifetimeSeconds));
    loadReceived();
}

// Builds the received invoices from the sample files, in name order, reusing them when there are
// fewer than receivedCount: 3 files and a count of 5 give files 0, 1, 2, 0, 1. Without samples the
// list stays empty.
void SimulatorService::loadReceived()
{
    QStringList files;
    if (!m_s.samplesDir.isEmpty())
        for (const QFileInfo &fi : QDir(m_s.samplesDir).entryInfoList({"*.xml"}, QDir::Files, QDir::Name))
            files << fi.absoluteFilePath();
    for (int i = 0; i < m_s.receivedCount && !files.isEmpty(); ++i) {
        QFile f(files.at(i % files.size()));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        Received r;
        r.xml = f.readAll();
        // Ids come from the loop counter, so a sample used twice still gives two distinct
        // messages. An unreadable file is skipped and leaves a gap in the numbers.
        r.id = QString::number(4100000000LL + i);
        r.uploadIndex = QString::number(5000000000LL + i);
        r.cifEmitent = firstText(r.xml, "CompanyID").remove(QRegularExpression("[^0-9]"));
        // Spread over the last 59 days, the newest first.
        r.created = QDateTime::currentDateTime().addSecs(-600 - qint64(i) * 59 * 24 * 3600 / qMax(1, m_s.receivedCount));
        // The first message is ten minutes old and the rest follow in equal steps: with a count of
        // 59 the step is one day and the last is 58 days and ten minutes old. All thus start
        // within the 60 days that the lists accept.
        m_received.append(r);
    }
}

// Replaces the fault armed before, with whatever was left of its count. A count of 0 disarms,
// because handle() looks at the fault only while the count is positive.
void SimulatorService::injectFault(const QString &kind, int count)
{
    m_fault = kind;
    m_faultCount = count;
}

// The scheme prefix takes 7 characters and is compared with its case. A token stays in the map
// after it expires, so finding it is not enough: its time must still lie ahead.
bool SimulatorService::authorized(const SimRequest &r) const
{
    const QByteArray h = r.headers.value("authorization");
    if (!h.startsWith("Bearer "))
        return false;
    const auto it = m_tokens.constFind(QString::fromUtf8(h.mid(7)));
    return it != m_tokens.constEnd() && it.value() > QDateTime::currentDateTime();
}

// Counts the call and tells whether it goes over the limit: with a limit of 3 the first three
// calls pass and the fourth is refused. The date is part of the key, so counting starts again at
// midnight, local time. Refused calls are counted too, so call this once per request and after the
// parameters have been checked.
bool SimulatorService::overLimit(const QString &key, int limit)
{
    int &n = m_counters[QDate::currentDate().toString(Qt::ISODate) + key];
    return ++n > limit;
}

SimResponse SimulatorService::handle(const SimRequest &r)
{
    // Control and OAuth calls are answered before the fault logic, so they neither suffer a fault
    // nor use up its count.
    if (r.path.startsWith("/sim/"))
        return control(r);
    if (r.path.endsWith("/anaf-oauth2/v1/token"))
        return token(r);
    if (r.path.endsWith("/anaf-oauth2/v1/authorize"))
        return authorize(r);
    // Both environments lead to the same data; the captured environment name is not used further.
    static const QRegularExpression apiPath("^/(test|prod)/FCTEL/rest/(.*)$");
    const auto m = apiPath.match(r.path);
    if (!m.hasMatch())
        return json({{"status", 404}, {"error", "Not Found"}, {"path", r.path}}, 404);
    const QString op = m.captured(2);
    // A fault after registration: the call is served (an upload is registered), then its answer
    // is lost or replaced by a server error. Faults of one kind of answer wait for such a call.
    QString after;
    // A fault tied to one operation keeps its count until that operation comes: "bomb" with a
    // count of 1 survives a list call and is spent by the next descarcare. The other faults are
    // spent by whichever API call comes next.
    if (m_faultCount > 0) {
        const bool ofDownload = m_fault == "bomb" || m_fault == "xxe";
        const bool ofPdf = m_fault == "mislabelled";
        if ((ofDownload && op == "descarcare") || (ofPdf && op.startsWith("transformare/"))) {
            --m_faultCount;
            after = m_fault;
        } else if (!ofDownload && !ofPdf) {
            --m_faultCount;
            if (m_fault == "lost" || m_fault == "500-after")
                after = m_fault;
            else if (m_fault == "500")
                return json({{"timestamp", QDateTime::currentDateTime().toString("dd-MM-yyyy HH:mm:ss")}, {"status", 500},
                             {"error", "Internal Server Error"}, {"message", "A aparut o eroare tehnica. Cod: 500"}}, 500);
            // Returns before api(), so an upload met by "hang" is not registered. With "lost" the
            // client sees the same silence, but the upload exists and can be found in the message
            // list.
            if (m_fault == "hang")
                return {200, "application/xml", {}, true};
            if (m_fault == "garbage")
                return {200, "text/html", "<html><body>Service Unavailable \x01\x02 ### </body", false};
            if (m_fault == "limit")
                return {204, {}, {}, false};
        }
    }
    // Must run before the "lost" and "500-after" answers below, since it is what registers the
    // upload whose answer then goes missing.
    SimResponse answer = api(r, op);
    if (after == "lost")
        return {200, "application/xml", {}, true};
    if (after == "500-after")
        return json({{"timestamp", QDateTime::currentDateTime().toString("dd-MM-yyyy HH:mm:ss")}, {"status", 500},
                     {"error", "Internal Server Error"}, {"message", "A aparut o eroare tehnica. Cod: 500"}}, 500);
    // A download that was refused, for an unknown id or a reached limit, keeps its JSON answer;
    // just a real archive is replaced. The fault's count has been spent either way.
    if ((after == "bomb" || after == "xxe") && answer.contentType == "application/zip")
        return hostileArchive(after);
    // The body remains that of toPdf(), so a successful conversion sends PDF bytes under a JSON
    // content type.
    if (after == "mislabelled")
        answer.contentType = "application/json";
    return answer;
}

// Builds an archive with the same two kinds of entry as download(), to exercise a client's
// unpacking and XML reading. The entry names are fixed and do not follow the id that was asked
// for.
SimResponse SimulatorService::hostileArchive(const QString &kind) const
{
    ZipWriter zip;
    if (kind == "bomb") {
        // 30 MB of blanks: a few tens of KB packed.
        zip.add("5000000000.xml", "<?xml version=\"1.0\"?><a>" + QByteArray(30 * 1024 * 1024, ' ') + "</a>");
    } else {
        // The invoice number is an external entity pointing to a local file. A reader that
        // resolves such entities would take the file's text as the number.
        zip.add("5000000000.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!DOCTYPE Invoice [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>\n"
                "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
                "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">"
                "<cbc:ID>&xxe;</cbc:ID><cbc:IssueDate>2024-01-01</cbc:IssueDate></Invoice>");
    }
    zip.add("semnatura_5000000000.xml", "<?xml version=\"1.0\"?><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>");
    return {200, "application/zip", zip.finish(), false};
}

// Picks the operation by the part of the path after "rest/". The PDF conversion comes before the
// token check and therefore needs no token; the operations below it answer 401 without a valid
// one.
SimResponse SimulatorService::api(const SimRequest &r, const QString &op)
{
    if (op.startsWith("transformare/")) {
        const QStringList parts = op.split('/');
        // For "transformare/FACT1" the second part is "FACT1". Parts after it are ignored.
        return toPdf(r, parts.value(1));
    }
    if (!authorized(r))
        return json({{"status", 401}, {"error", "Unauthorized"}, {"message", "Token invalid sau expirat"}}, 401);
    if (op == "upload" || op == "uploadb2c")
        return upload(r, op);
    if (op == "listaMesajePaginatieFactura")
        return pagedList(r);
    if (op == "stareMesaj")
        return status(r);
    if (op == "listaMesajeFactura")
        return list(r);
    if (op == "descarcare")
        return download(r);
    return json({{"status", 404}, {"error", "Not Found"}, {"path", r.path}}, 404);
}

// Lets a test steer and inspect the simulator. These calls need no token.
SimResponse SimulatorService::control(const SimRequest &r)
{
    if (r.path == "/sim/fault") {
        // A missing or unreadable count becomes 0, which clears the current fault instead of
        // arming a new one.
        injectFault(r.query.queryItemValue("mode"), r.query.queryItemValue("count").toInt());
        return json({{"ok", true}});
    }
    if (r.path == "/sim/uploads") {                 // how many uploads carry this invoice number
        const QString number = r.query.queryItemValue("id", QUrl::FullyDecoded);
        int n = 0;
        QString call;
        // Reads the number from the stored XML, so a client that sends an invoice again after a
        // lost answer shows up as a count of 2. The call text is that of the last match visited.
        for (const Upload &u : m_uploads)
            if (firstText(u.xml, "ID") == number) {
                ++n;
                call = u.call;
            }
        return json({{"count", n}, {"call", call}});
    }
    if (r.path == "/sim/expire") {                  // every access token expires now
        // The times are moved one second back, since authorized() needs a time later than now. The
        // refresh token is left alone, so a client can recover through token().
        for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it)
            it.value() = QDateTime::currentDateTime().addSecs(-1);
        return json({{"ok", true}});
    }
    return json({{"status", 404}, {"error", "Not Found"}}, 404);
}

// First half of the authorization code flow. A good request gets a 302 to the client's own address
// with the code in its query; a bad one gets a 400 in JSON and no redirect.
SimResponse SimulatorService::authorize(const SimRequest &r)
{
    // The service asks here for the user's qualified certificate; the simulator takes the user
    // as logged in and sends the browser back with a code at once.
    auto refuse = [](const QString &e, const QString &d) { return json({{"error", e}, {"error_description", d}}, 400); };
    if (r.query.queryItemValue("client_id", QUrl::FullyDecoded) != m_s.clientId)
        return refuse("invalid_client", "Client necunoscut");
    if (r.query.queryItemValue("response_type") != "code")
        return refuse("unsupported_response_type", "response_type trebuie sa fie code");
    const QString redirect = r.query.queryItemValue("redirect_uri", QUrl::FullyDecoded);
    static const QRegularExpression loopback("^http://(127\\.0\\.0\\.1|localhost):[0-9]{1,5}/");
    if (!loopback.match(redirect).hasMatch())
        return refuse("invalid_request", "redirect_uri nu este inregistrat pentru aplicatie");
    const QString code = "code-" + QString::number(QRandomGenerator::system()->generate64(), 36);
    // The address is kept with the code because token() demands the same redirect_uri again.
    m_codes.insert(code, {redirect, QDateTime::currentDateTime().addSecs(60)});
    QUrl to(redirect);
    // Starts from the query already in the address, so the client's own parameters survive beside
    // the code.
    QUrlQuery q(to);
    q.addQueryItem("code", code);
    // The state goes back unchanged, which lets the client match the answer to its request.
    if (r.query.hasQueryItem("state"))
        q.addQueryItem("state", r.query.queryItemValue("state", QUrl::FullyDecoded));
    to.setQuery(q);
    SimResponse answer{302, "text/html", "<html><body>Autentificare reusita</body></html>", false};
    answer.location = to.toEncoded();
    return answer;
}

// Trades an authorization code or the current refresh token for a new pair. The client identifies
// itself by HTTP Basic, and this is checked before the form is read, so a wrong client does not
// use up a code.
SimResponse SimulatorService::token(const SimRequest &r)
{
    const QByteArray basic = "Basic " + (m_s.clientId + ":" + m_s.clientSecret).toUtf8().toBase64();
    if (r.headers.value("authorization") != basic)
        return json({{"error", "invalid_client"}, {"error_description", "Client necunoscut"}}, 401);
    const QUrlQuery form(QString::fromUtf8(r.body));
    const QString grant = form.queryItemValue("grant_type");
    if (grant == "authorization_code") {
        // A code is good once, within its minute, for the address it was given to.
        const auto it = m_codes.constFind(form.queryItemValue("code", QUrl::FullyDecoded));
        // Has to be worked out before the erase below, which makes the iterator invalid. The erase
        // does not depend on the result: a code sent too late or with another address is used up
        // as well.
        const bool good = it != m_codes.constEnd() && it->expires > QDateTime::currentDateTime()
                          && it->redirect == form.queryItemValue("redirect_uri", QUrl::FullyDecoded);
        if (it != m_codes.constEnd())
            m_codes.erase(it);
        if (!good)
            return json({{"error", "invalid_grant"}, {"error_description", "Codul de autorizare este invalid sau expirat"}}, 400);
    } else if (grant != "refresh_token" || form.queryItemValue("refresh_token", QUrl::FullyDecoded) != m_s.refreshToken) {
        // Covers both an unknown grant type and a refresh token other than the current one.
        return json({{"error", "invalid_grant"}, {"error_description", "Refresh token invalid"}}, 400);
    }
    const QString access = "sim-" + QString::number(QDateTime::currentMSecsSinceEpoch(), 36)
                           + QString::number(m_tokens.size());
    // Each successful grant, by code or by refresh, replaces the refresh token, so the client must
    // store the new one and the previous one stops working. The map holds the constructor's token
    // at first, so the first grant gives "sim-refresh-1" and the next "sim-refresh-2". Access
    // tokens granted earlier stay valid until their own time runs out.
    m_s.refreshToken = "sim-refresh-" + QString::number(m_tokens.size());
    m_tokens.insert(access, QDateTime::currentDateTime().addSecs(m_s.tokenLifetimeSeconds));
    return json({{"access_token", access}, {"refresh_token", m_s.refreshToken},
                 {"expires_in", m_s.tokenLifetimeSeconds}, {"token_type", "Bearer"}});
}

// Returns an empty text when the document is accepted, otherwise the reason, which upload() puts
// into its refusal. The root name is checked first because it also selects the schema file.
QString SimulatorService::validate(const QByteArray &xml) const
{
    const QString root = rootName(xml);
    if (root != "Invoice" && root != "CreditNote")
        return "Elementul radacina trebuie sa fie Invoice sau CreditNote";
    // Without a schema directory the check ends at the root name, so a document that is broken
    // further on is accepted here.
    if (m_s.schemaDir.isEmpty())
        return {};
    const QString xsd = m_s.schemaDir + "/maindoc/UBL-" + root + "-2.1.xsd";
    // The schemas are kept under their path for the rest of the process, so they must not be freed
    // after a validation. One that fails to load is not stored, and the next upload tries it
    // again.
    static QHash<QString, xmlSchemaPtr> schemas;   // parsed once per run
    xmlSchemaPtr schema = schemas.value(xsd);
    if (!schema) {
        xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(xsd.toUtf8().constData());
        // The parsed schema does not depend on its parser context, which can be freed at once.
        schema = pc ? xmlSchemaParse(pc) : nullptr;
        if (pc)
            xmlSchemaFreeParserCtxt(pc);
        if (!schema)
            return "Schema " + xsd + " nu poate fi citita";
        schemas.insert(xsd, schema);
    }
    // XML_PARSE_NONET keeps the parser from fetching anything over the network while it reads the
    // upload.
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), "upload.xml", nullptr, XML_PARSE_NONET);
    if (!doc)
        return "Documentul nu este XML bine format";
    QString errors;
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema);
    // Errors and warnings land in the same text, but the text does not decide: the return code
    // does, so warnings alone do not refuse a document.
    xmlSchemaSetValidErrors(vc, collectError, collectError, &errors);
    const int rc = xmlSchemaValidateDoc(vc, doc);
    xmlSchemaFreeValidCtxt(vc);
    xmlFreeDoc(doc);
    // Zero means valid. Any other code is a refusal, even if no message was collected, and then a
    // general text is used, since an empty one would read as acceptance.
    return rc == 0 ? QString() : errors.trimmed().isEmpty() ? QStringLiteral("document invalid") : errors.trimmed();
}

// Runs the rule checker on a copy of the upload in a temporary directory, which is removed with
// its contents when the method returns. An empty list means no rule was broken.
QStringList SimulatorService::businessRules(const QByteArray &xml) const
{
    QTemporaryDir dir;
    QFile f(dir.filePath("upload.xml"));
    if (!dir.isValid() || !f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size())
        return {"A aparut o eroare tehnica. Cod: 501"};
    // Closing writes out the buffered bytes; the checker opens the file by name and could
    // otherwise read a shortened document.
    f.close();
    EInvoiceChecker checker(m_s.rulesDir);
    const auto verdict = checker.check(f.fileName(), rootName(xml) == "CreditNote" ? EInvoiceChecker::Kind::CreditNote
                                                                                   : EInvoiceChecker::Kind::Invoice);
    QStringList errors;
    for (const QString &e : verdict.errors)
        errors << "E: validari globale  SCHEMATRON   eroare: " + e;
    return errors;
}

// Refuses in three ways: missing parameters or body give HTTP 400, wrong values or an invalid
// document give status 200 with ExecutionStatus 1, and broken business rules show up later, as the
// outcome that status() reports. In the first two cases nothing is registered and no index is
// used.
SimResponse SimulatorService::upload(const SimRequest &r, const QString &op)
{
    const QByteArray ns = "mfp:anaf:dgti:spv:respUploadFisier:v1";
    const QByteArray date = "dateResponse=\"" + QDateTime::currentDateTime().toString("yyyyMMddHHmm").toUtf8() + "\"";
    const QString standard = r.query.queryItemValue("standard");
    const QString cif = r.query.queryItemValue("cif");
    if (standard.isEmpty() || cif.isEmpty())
        return badRequest("Parametrii standard si cif sunt obligatorii");
    if (r.body.isEmpty())
        return badRequest("Trebuie sa aveti atasat in request un fisier de tip xml");
    auto fail = [&](const QString &e) { return xmlErrors(ns, {e}, date + " ExecutionStatus=\"1\""); };
    if (!QStringList{"UBL", "CN", "CII", "RASP"}.contains(standard))
        return fail("Valorile acceptate pentru parametrul standard sunt UBL, CN, CII sau RASP");
    if (!isDigits(cif))
        return fail("CIF introdus= " + cif + " nu este un numar");
    // Records the operation with its flags, for example "uploadb2c extern=DA", so that
    // /sim/uploads can show how an invoice was sent.
    QString call = op;
    for (const char *flag : {"extern", "autofactura", "executare"}) {
        // A flag that is absent is fine, but one that is present must be DA; an empty value is
        // refused too.
        if (!r.query.hasQueryItem(flag))
            continue;
        if (r.query.queryItemValue(flag) != "DA")
            return fail(QStringLiteral("Daca parametrul %1 trebuie completat, valoarea acceptata este DA").arg(flag));
        call += QStringLiteral(" %1=DA").arg(flag);
    }
    if (r.query.hasQueryItem("executare") && !m_s.executareCifs.contains(cif))
        return fail("CIF introdus= " + cif + " nu este inregistrat in Registrul RO e-Factura executari silite");
    // Exactly 10485760 bytes still pass. The test stands before validate() so that an oversized
    // document is not parsed.
    if (r.body.size() > 10 * 1024 * 1024)
        return fail("Marime fisier transmis mai mare de 10 MB.");
    const QString invalid = validate(r.body);
    if (!invalid.isEmpty())
        return fail("Fisierul transmis nu este valid. " + invalid);
    Upload u;
    u.index = QString::number(m_nextIndex++);
    u.cif = cif;
    u.xml = r.body;
    u.created = QDateTime::currentDateTime();
    u.call = call;
    // The invoice number can choose the outcome, in capitals or not: "f-nok-1" ends as "nok" with
    // two ready-made errors. The order of the branches below matters: NEPRELUAT wins over the real
    // rules, and real rule errors win over the ready-made ones.
    const QString id = firstText(r.body, "ID").toUpper();
    // The business rules are checked after the upload, as the service does: a refusal is a "nok".
    const QStringList rules = m_s.rulesDir.isEmpty() ? QStringList() : businessRules(r.body);
    if (id.contains("NEPRELUAT")) {
        u.outcome = "XML cu erori nepreluat de sistem";
    } else if (!rules.isEmpty()) {
        u.outcome = "nok";
        u.errors = rules;
    } else if (id.contains("NOK")) {
        u.outcome = "nok";
        u.errors << "E: validari globale  SCHEMATRON   eroare: [BR-RO-100]-Daca Codul tarii vanzatorului este RO, "
                    "adresa trebuie sa contina codul judetului" << "E: [BR-CO-15] Totalul facturii nu este egal cu suma";
    } else if (!firstText(r.body, "CustomizationID").endsWith("CIUS-RO:1.0.1")) {
        u.outcome = "nok";
        u.errors << "E: validari globale  SCHEMATRON   eroare: [BR-RO-001]-Specificatia CIUS-RO nu este cea curenta";
    } else {
        u.outcome = "ok";
    }
    // Listed once registered: the message list is where a client finds an upload whose answer it lost.
    if (u.outcome != "XML cu erori nepreluat de sistem") {
        // One counter gives both numbers, with the download id shifted down: from 5000001000 the
        // upload gets index 5000001000 and download id 3000001001. A document the system did not
        // take gets no download id, which keeps it out of the message lists.
        u.downloadId = QString::number(m_nextIndex++ - 2000000000LL);
        m_downloads.insert(u.downloadId, u.index);
    }
    // The map stores a copy, so the outcome, errors and download id must be set before this line.
    m_uploads.insert(u.index, u);
    // ExecutionStatus 0 says just that the upload was registered. An invoice whose outcome is
    // "nok" gets the same answer.
    return {200, "application/xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<header xmlns=\"" + ns + "\" " + date
                + " ExecutionStatus=\"0\" index_incarcare=\"" + u.index.toUtf8() + "\"/>", false};
}

// Reports the state of one upload. An unknown index is refused before the counter is touched, and
// the limit applies to each upload separately.
SimResponse SimulatorService::status(const SimRequest &r)
{
    const QByteArray ns = "mfp:anaf:dgti:efactura:stareMesajFactura:v1";
    if (!r.query.hasQueryItem("id_incarcare"))
        return badRequest("Parametrul id_incarcare este obligatoriu");
    const QString idx = r.query.queryItemValue("id_incarcare");
    if (!isDigits(idx))
        return xmlErrors(ns, {"Id_incarcare introdus= " + idx + " nu este un numar intreg"});
    auto it = m_uploads.find(idx);
    if (it == m_uploads.end())
        return xmlErrors(ns, {"Nu exista factura cu id_incarcare= " + idx});
    if (overLimit("stare" + idx, m_s.statusLimit))
        return xmlErrors(ns, {QStringLiteral("S-au facut deja %1 descarcari de mesaj in cursul zilei").arg(m_s.statusLimit)});
    // A reference is needed here, because the poll count must stay with the stored upload between
    // calls.
    Upload &u = it.value();
    QByteArray stare;
    QByteArray extra;
    // With pollsInProgress at 2, the first two calls answer "in prelucrare" and the third gives
    // the outcome. At 0 the outcome is there on the first call.
    if (u.polls++ < m_s.pollsInProgress) {
        stare = "in prelucrare";
    } else {
        stare = u.outcome.toUtf8();
        // A document the system did not take has nothing to download, so its answer carries no
        // id_descarcare.
        if (u.outcome != "XML cu erori nepreluat de sistem") {
            if (u.downloadId.isEmpty()) {
                u.downloadId = QString::number(m_nextIndex++ - 2000000000LL);
                m_downloads.insert(u.downloadId, u.index);
            }
            extra = " id_descarcare=\"" + u.downloadId.toUtf8() + "\"";
        }
    }
    return {200, "application/xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<header xmlns=\"" + ns + "\" stare=\"" + stare + "\"" + extra + "/>",
            false};
}

// Joins received invoices and uploads into one list for list() and pagedList(). Both ends of the
// interval are included. The cif does not filter: it is written into the messages as given, so
// whichever cif asks sees the same ones.
QJsonArray SimulatorService::messages(const QDateTime &from, const QDateTime &to, const QString &cif) const
{
    QJsonArray mesaje;
    for (const Received &rc : m_received) {
        if (rc.created < from || rc.created > to)
            continue;
        mesaje.append(QJsonObject{{"data_creare", rc.created.toString("yyyyMMddHHmm")}, {"cif", cif},
                                  {"id_solicitare", rc.uploadIndex}, {"tip", "FACTURA PRIMITA"}, {"id", rc.id},
                                  {"detalii", "Factura cu id_incarcare=" + rc.uploadIndex + " emisa de cif_emitent="
                                                  + rc.cifEmitent + " pentru cif_beneficiar=" + cif}});
    }
    for (const Upload &u : m_uploads) {
        // An upload without a download id could not be fetched, so it is not listed.
        if (u.downloadId.isEmpty() || u.created < from || u.created > to)
            continue;
        const bool ok = u.outcome == "ok";
        mesaje.append(QJsonObject{{"data_creare", u.created.toString("yyyyMMddHHmm")}, {"cif", cif},
                                  {"id_solicitare", u.index}, {"tip", ok ? "FACTURA TRIMISA" : "ERORI FACTURA"},
                                  {"id", u.downloadId},
                                  {"detalii", ok ? "Factura cu id_incarcare=" + u.index + " emisa de cif_emitent=" + u.cif
                                                       + " pentru cif_beneficiar=" + u.cif
                                                 : "Erori de validare identificate la factura primita cu id_incarcare=" + u.index}});
    }
    return mesaje;
}

// Lists the last days on a single page. Too many messages are not cut off but refused, with a
// pointer to the paged operation.
SimResponse SimulatorService::list(const SimRequest &r)
{
    const QString zile = r.query.queryItemValue("zile");
    const QString cif = r.query.queryItemValue("cif");
    auto err = [](const QString &e) { return json({{"eroare", e}, {"titlu", "Lista Mesaje"}}); };
    if (zile.isEmpty() || cif.isEmpty())
        return badRequest("Parametrii zile si cif sunt obligatorii");
    if (!isDigits(cif))
        return err("CIF introdus= " + cif + " nu este un numar");
    if (!isDigits(zile))
        return err("Numarul de zile introdus= " + zile + " nu este un numar intreg");
    // A number too big for an int becomes 0 here and is then refused by the range check.
    const int days = zile.toInt();
    if (days < 1 || days > 60)
        return err("Numarul de zile trebuie sa fie intre 1 si 60");
    // Comes after the parameter checks, so malformed requests do not use up the day's allowance.
    // The key has no cif and is the same as in pagedList(), so both lists draw on one allowance.
    if (overLimit("lista", m_s.listLimit))
        return err(QStringLiteral("S-au facut deja %1 interogari de lista mesaje de catre utilizator in cursul zilei").arg(m_s.listLimit));
    const QDateTime now = QDateTime::currentDateTime();
    const QJsonArray mesaje = messages(now.addDays(-days), now, cif);
    if (mesaje.isEmpty())
        return err(QStringLiteral("Nu exista mesaje in ultimele %1 zile").arg(days));
    if (mesaje.size() > m_s.pageSize)
        return err(QStringLiteral("Lista de mesaje este mai mare decat numarul de %1 elemente permise in pagina. "
                                  "Folositi endpoint-ul cu paginatie.").arg(m_s.pageSize));
    return json({{"mesaje", mesaje}, {"serial", "1234AA456"}, {"cui", cif},
                 {"titlu", QStringLiteral("Lista Mesaje disponibile din ultimele %1 zile").arg(days)}});
}

// Lists a time interval page by page. The answer gives the total number of pages, from which a
// client knows how far to go on.
SimResponse SimulatorService::pagedList(const SimRequest &r)
{
    auto err = [](const QString &e) { return json({{"eroare", e}, {"titlu", "Lista Mesaje"}}); };
    const QString start = r.query.queryItemValue("startTime"), end = r.query.queryItemValue("endTime");
    const QString cif = r.query.queryItemValue("cif"), pagina = r.query.queryItemValue("pagina");
    if (start.isEmpty() || end.isEmpty() || cif.isEmpty() || pagina.isEmpty())
        return badRequest("Parametrii startTime, endTime, cif si pagina sunt obligatorii");
    for (const auto &[name, value] : {std::pair{"startTime", start}, {"endTime", end}, {"pagina", pagina}})
        if (!isDigits(value) || (QString(name) == "pagina" && value.toLongLong() < 1))
            return err(QStringLiteral("%1 = %2 nu este un numar sau nu are o valoare acceptata de sistem").arg(name, value));
    if (!isDigits(cif))
        return err("CIF introdus= " + cif + " nu este un numar sau nu are o valoare acceptata de sistem");
    const QString filtru = r.query.queryItemValue("filtru");
    if (!filtru.isEmpty() && !QStringList{"E", "T", "P", "R"}.contains(filtru))
        return err("Valorile acceptate pentru parametrul filtru sunt E, T, P sau R");
    const QDateTime now = QDateTime::currentDateTime();
    // The times arrive as milliseconds since 1970, not as seconds.
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(start.toLongLong());
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(end.toLongLong());
    const QString shown = "dd-MM-yyyy HH:mm:ss";
    // The limit moves with the clock: a start of exactly 60 days ago, computed by the client, is
    // already too old when the request arrives.
    if (from < now.addDays(-60))
        return err("startTime = " + from.toString(shown) + " nu poate fi mai vechi de 60 de zile fata de momentul requestului");
    if (to <= from)
        return err("endTime = " + to.toString(shown) + " nu poate fi <= startTime = " + from.toString(shown));
    if (to > now)
        return err("endTime = " + to.toString(shown) + " nu poate in viitor fata de momentul requestului");
    if (overLimit("lista", m_s.listLimit))
        return err(QStringLiteral("S-au facut deja %1 interogari de lista mesaje de catre utilizator in cursul zilei").arg(m_s.listLimit));
    QJsonArray all;
    static const QHash<QString, QString> kinds{{"E", "ERORI FACTURA"}, {"T", "FACTURA TRIMISA"}, {"P", "FACTURA PRIMITA"},
                                                {"R", "MESAJ CUMPARATOR"}};
    // Without a filter all messages pass. The filter R finds none, since messages() makes no
    // message of that kind, and so leads to the "Nu exista mesaje" answer.
    for (const QJsonValue &v : messages(from, to, cif))
        if (filtru.isEmpty() || v.toObject().value("tip").toString().startsWith(kinds.value(filtru)))
            all.append(v);
    if (all.isEmpty())
        return err("Nu exista mesaje in intervalul selectat");
    // Rounds up, so a partly filled last page counts: 25 messages at 10 per page give (25 + 9) /
    // 10 = 3 pages.
    const int pages = int((all.size() + m_s.pageSize - 1) / m_s.pageSize);
    const int page = pagina.toInt();
    if (page > pages)
        return err(QStringLiteral("Pagina solicitata %1 este mai mare decat numarul toatal de pagini %2").arg(page).arg(pages));
    QJsonArray mesaje;
    // In the same example page 3 starts at position 20 and stops at the end of the list with 5
    // messages.
    for (qsizetype i = qsizetype(page - 1) * m_s.pageSize; i < all.size() && mesaje.size() < m_s.pageSize; ++i)
        mesaje.append(all.at(i));
    return json({{"mesaje", mesaje}, {"numar_inregistrari_in_pagina", mesaje.size()},
                 {"numar_total_inregistrari_per_pagina", m_s.pageSize}, {"numar_total_inregistrari", all.size()},
                 {"numar_total_pagini", pages}, {"index_pagina_curenta", page}, {"serial", "1234AA456"}, {"cui", cif},
                 {"titlu", "Lista Mesaje disponibile din intervalul " + from.toString(shown) + " - " + to.toString(shown)}});
}

// Packs the document of a message into a zip. For an accepted upload that is the XML as it was
// sent, for a refused one a list of its errors, and for a received invoice the sample file.
SimResponse SimulatorService::download(const SimRequest &r)
{
    auto err = [](const QString &e) { return json({{"eroare", e}, {"titlu", "Descarcare mesaj"}}); };
    if (!r.query.hasQueryItem("id"))
        return badRequest("Parametrul id este obligatoriu");
    const QString id = r.query.queryItemValue("id");
    if (!isDigits(id))
        return err("Id descarcare introdus= " + id + " nu este un numar intreg");
    QString index;
    QByteArray document;
    // Ids of uploads are looked up first; the received invoices are searched when there is no such
    // upload.
    if (m_downloads.contains(id)) {
        const Upload &u = m_uploads[m_downloads[id]];
        index = u.index;
        if (u.outcome == "ok") {
            document = u.xml;
        } else {
            document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<header xmlns=\"mfp:anaf:dgti:efactura:mesajEroriFactuta:v1\" "
                       "Index_incarcare=\"" + index.toUtf8() + "\" Cif_emitent=\"" + escapedAttr(u.cif) + "\">";
            for (const QString &e : u.errors)
                document += "<Error errorMessage=\"" + escapedAttr(e) + "\"/>";
            document += "</header>";
        }
    } else {
        for (const Received &rc : m_received)
            if (rc.id == id) {
                index = rc.uploadIndex;
                document = rc.xml;
            }
    }
    // An empty index is the sign that neither search found the id. Being tested before the limit,
    // unknown ids do not create counters.
    if (index.isEmpty())
        return err("Pentru id=" + id + " nu exista inregistrata nici o factura");
    if (overLimit("descarcare" + id, m_s.downloadLimit))
        return err(QStringLiteral("S-au facut deja %1 descarcari la mesajul cu id_descarcare=%2 in cursul zilei")
                       .arg(m_s.downloadLimit).arg(id));
    ZipWriter zip;
    // The entries are named after the upload index, not after the download id that was asked for.
    zip.add(index + ".xml", document);
    // The signature is a fixed text, the same for each message and not computed from the document,
    // so it cannot be verified.
    zip.add("semnatura_" + index + ".xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"
            "<SignatureValue>U2ltdWxhdG9yIGUtRmFjdHVyYQ==</SignatureValue></Signature>");
    return {200, "application/zip", zip.finish(), false};
}

// Turns the posted XML into a short PDF. Refusals are JSON with status 200, so a client must look
// at the content type to tell them from a document.
SimResponse SimulatorService::toPdf(const SimRequest &r, const QString &standard)
{
    if (standard != "FACT1" && standard != "FCN")
        return json({{"stare", "nok"}, {"Messages", QJsonArray{QJsonObject{
                         {"message", "Valorile acceptate pentru parametrul standard sunt FACT1 si FCN"}}}}});
    const QString root = rootName(r.body);
    if (root != "Invoice" && root != "CreditNote")
        return json({{"stare", "nok"}, {"Messages", QJsonArray{QJsonObject{{"message", "Fisierul nu este o factura UBL"}}}}});
    // The title follows the root element, not the standard asked for. Each value is the first
    // element of its name in the document, and one that is missing leaves its line with the label
    // alone.
    QStringList lines{root == "Invoice" ? "FACTURA" : "FACTURA DE STORNARE",
                      "Numar: " + firstText(r.body, "ID"),
                      "Data: " + firstText(r.body, "IssueDate"),
                      "Furnizor: " + firstText(r.body, "RegistrationName"),
                      "Total de plata: " + firstText(r.body, "PayableAmount") + " " + firstText(r.body, "DocumentCurrencyCode"),
                      "(document generat de simulatorul e-Factura)"};
    return {200, "application/pdf", simplePdf(lines), false};
}
