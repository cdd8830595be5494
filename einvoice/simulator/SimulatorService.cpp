#include "SimulatorService.h"

#include "ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

namespace {

SimResponse json(const QJsonObject &o, int status = 200)
{
    return {status, "application/json", QJsonDocument(o).toJson(QJsonDocument::Compact), false};
}

SimResponse badRequest(const QString &message)
{
    return json({{"timestamp", QDateTime::currentDateTime().toString("dd-MM-yyyy HH:mm:ss")},
                 {"status", 400}, {"error", "Bad Request"}, {"message", message}}, 400);
}

QByteArray escapedAttr(const QString &v)
{
    return v.toHtmlEscaped().toUtf8();
}

SimResponse xmlErrors(const QByteArray &ns, const QStringList &errors, const QByteArray &extra = {})
{
    QByteArray b = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<header xmlns=\"" + ns + "\" " + extra + ">";
    for (const QString &e : errors)
        b += "<Errors errorMessage=\"" + escapedAttr(e) + "\"/>";
    b += "</header>";
    return {200, "application/xml", b, false};
}

bool isDigits(const QString &v)
{
    static const QRegularExpression re("^[0-9]{1,18}$");
    return re.match(v).hasMatch();
}

// The text of the first element with this local name.
QString firstText(const QByteArray &xml, const QString &localName)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == localName)
            return r.readElementText().trimmed();
    }
    return {};
}

QString rootName(const QByteArray &xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement)
            return r.name().toString();
    return {};
}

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
    m_tokens.insert(m_s.token, QDateTime::currentDateTime().addSecs(m_s.tokenLifetimeSeconds));
    loadReceived();
}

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
        r.id = QString::number(4100000000LL + i);
        r.uploadIndex = QString::number(5000000000LL + i);
        r.cifEmitent = firstText(r.xml, "CompanyID").remove(QRegularExpression("[^0-9]"));
        // Spread over the last 59 days, the newest first.
        r.created = QDateTime::currentDateTime().addSecs(-600 - qint64(i) * 59 * 24 * 3600 / qMax(1, m_s.receivedCount));
        m_received.append(r);
    }
}

void SimulatorService::injectFault(const QString &kind, int count)
{
    m_fault = kind;
    m_faultCount = count;
}

bool SimulatorService::authorized(const SimRequest &r) const
{
    const QByteArray h = r.headers.value("authorization");
    if (!h.startsWith("Bearer "))
        return false;
    const auto it = m_tokens.constFind(QString::fromUtf8(h.mid(7)));
    return it != m_tokens.constEnd() && it.value() > QDateTime::currentDateTime();
}

bool SimulatorService::overLimit(const QString &key, int limit)
{
    int &n = m_counters[QDate::currentDate().toString(Qt::ISODate) + key];
    return ++n > limit;
}

SimResponse SimulatorService::handle(const SimRequest &r)
{
    if (r.path.startsWith("/sim/"))
        return control(r);
    if (r.path.endsWith("/anaf-oauth2/v1/token"))
        return token(r);
    static const QRegularExpression apiPath("^/(test|prod)/FCTEL/rest/(.*)$");
    const auto m = apiPath.match(r.path);
    if (!m.hasMatch())
        return json({{"status", 404}, {"error", "Not Found"}, {"path", r.path}}, 404);
    // A fault after registration: the call is served (an upload is registered), then its answer
    // is lost or replaced by a server error.
    QString after;
    if (m_faultCount > 0) {
        --m_faultCount;
        if (m_fault == "lost" || m_fault == "500-after")
            after = m_fault;
        else if (m_fault == "500")
            return json({{"timestamp", QDateTime::currentDateTime().toString("dd-MM-yyyy HH:mm:ss")}, {"status", 500},
                         {"error", "Internal Server Error"}, {"message", "A aparut o eroare tehnica. Cod: 500"}}, 500);
        if (m_fault == "hang")
            return {200, "application/xml", {}, true};
        if (m_fault == "garbage")
            return {200, "text/html", "<html><body>Service Unavailable \x01\x02 ### </body", false};
    }
    SimResponse answer = api(r, m.captured(2));
    if (after == "lost")
        return {200, "application/xml", {}, true};
    if (after == "500-after")
        return json({{"timestamp", QDateTime::currentDateTime().toString("dd-MM-yyyy HH:mm:ss")}, {"status", 500},
                     {"error", "Internal Server Error"}, {"message", "A aparut o eroare tehnica. Cod: 500"}}, 500);
    return answer;
}

SimResponse SimulatorService::api(const SimRequest &r, const QString &op)
{
    if (op.startsWith("transformare/")) {
        const QStringList parts = op.split('/');
        return toPdf(r, parts.value(1));
    }
    if (!authorized(r))
        return json({{"status", 401}, {"error", "Unauthorized"}, {"message", "Token invalid sau expirat"}}, 401);
    if (op == "upload" || op == "uploadb2c")
        return upload(r);
    if (op == "stareMesaj")
        return status(r);
    if (op == "listaMesajeFactura")
        return list(r);
    if (op == "descarcare")
        return download(r);
    return json({{"status", 404}, {"error", "Not Found"}, {"path", r.path}}, 404);
}

SimResponse SimulatorService::control(const SimRequest &r)
{
    if (r.path == "/sim/fault") {
        injectFault(r.query.queryItemValue("mode"), r.query.queryItemValue("count").toInt());
        return json({{"ok", true}});
    }
    if (r.path == "/sim/uploads") {                 // how many uploads carry this invoice number
        const QString number = r.query.queryItemValue("id", QUrl::FullyDecoded);
        int n = 0;
        for (const Upload &u : m_uploads)
            n += firstText(u.xml, "ID") == number ? 1 : 0;
        return json({{"count", n}});
    }
    if (r.path == "/sim/expire") {                  // every access token expires now
        for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it)
            it.value() = QDateTime::currentDateTime().addSecs(-1);
        return json({{"ok", true}});
    }
    return json({{"status", 404}, {"error", "Not Found"}}, 404);
}

SimResponse SimulatorService::token(const SimRequest &r)
{
    const QByteArray basic = "Basic " + (m_s.clientId + ":" + m_s.clientSecret).toUtf8().toBase64();
    if (r.headers.value("authorization") != basic)
        return json({{"error", "invalid_client"}, {"error_description", "Client necunoscut"}}, 401);
    const QUrlQuery form(QString::fromUtf8(r.body));
    if (form.queryItemValue("grant_type") != "refresh_token"
        || form.queryItemValue("refresh_token", QUrl::FullyDecoded) != m_s.refreshToken)
        return json({{"error", "invalid_grant"}, {"error_description", "Refresh token invalid"}}, 400);
    const QString access = "sim-" + QString::number(QDateTime::currentMSecsSinceEpoch(), 36)
                           + QString::number(m_tokens.size());
    m_s.refreshToken = "sim-refresh-" + QString::number(m_tokens.size());
    m_tokens.insert(access, QDateTime::currentDateTime().addSecs(m_s.tokenLifetimeSeconds));
    return json({{"access_token", access}, {"refresh_token", m_s.refreshToken},
                 {"expires_in", m_s.tokenLifetimeSeconds}, {"token_type", "Bearer"}});
}

QString SimulatorService::validate(const QByteArray &xml) const
{
    const QString root = rootName(xml);
    if (root != "Invoice" && root != "CreditNote")
        return "Elementul radacina trebuie sa fie Invoice sau CreditNote";
    if (m_s.schemaDir.isEmpty())
        return {};
    const QString xsd = m_s.schemaDir + "/maindoc/UBL-" + root + "-2.1.xsd";
    static QHash<QString, xmlSchemaPtr> schemas;   // parsed once per run
    xmlSchemaPtr schema = schemas.value(xsd);
    if (!schema) {
        xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(xsd.toUtf8().constData());
        schema = pc ? xmlSchemaParse(pc) : nullptr;
        if (pc)
            xmlSchemaFreeParserCtxt(pc);
        if (!schema)
            return "Schema " + xsd + " nu poate fi citita";
        schemas.insert(xsd, schema);
    }
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), "upload.xml", nullptr, XML_PARSE_NONET);
    if (!doc)
        return "Documentul nu este XML bine format";
    QString errors;
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidErrors(vc, collectError, collectError, &errors);
    const int rc = xmlSchemaValidateDoc(vc, doc);
    xmlSchemaFreeValidCtxt(vc);
    xmlFreeDoc(doc);
    return rc == 0 ? QString() : errors.trimmed().isEmpty() ? QStringLiteral("document invalid") : errors.trimmed();
}

SimResponse SimulatorService::upload(const SimRequest &r)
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
    if (r.query.hasQueryItem("extern") && r.query.queryItemValue("extern") != "DA")
        return fail("Daca parametrul extern trebuie completat, valoarea acceptata este DA");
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
    const QString id = firstText(r.body, "ID").toUpper();
    if (id.contains("NEPRELUAT")) {
        u.outcome = "XML cu erori nepreluat de sistem";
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
        u.downloadId = QString::number(m_nextIndex++ - 2000000000LL);
        m_downloads.insert(u.downloadId, u.index);
    }
    m_uploads.insert(u.index, u);
    return {200, "application/xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<header xmlns=\"" + ns + "\" " + date
                + " ExecutionStatus=\"0\" index_incarcare=\"" + u.index.toUtf8() + "\"/>", false};
}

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
    Upload &u = it.value();
    QByteArray stare;
    QByteArray extra;
    if (u.polls++ < m_s.pollsInProgress) {
        stare = "in prelucrare";
    } else {
        stare = u.outcome.toUtf8();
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
    const int days = zile.toInt();
    if (days < 1 || days > 60)
        return err("Numarul de zile trebuie sa fie intre 1 si 60");
    if (overLimit("lista", m_s.listLimit))
        return err(QStringLiteral("S-au facut deja %1 interogari de lista mesaje de catre utilizator in cursul zilei").arg(m_s.listLimit));
    const QDateTime from = QDateTime::currentDateTime().addDays(-days);
    QJsonArray mesaje;
    for (const Received &rc : m_received) {
        if (rc.created < from)
            continue;
        mesaje.append(QJsonObject{{"data_creare", rc.created.toString("yyyyMMddHHmm")}, {"cif", cif},
                                  {"id_solicitare", rc.uploadIndex}, {"tip", "FACTURA PRIMITA"}, {"id", rc.id},
                                  {"detalii", "Factura cu id_incarcare=" + rc.uploadIndex + " emisa de cif_emitent="
                                                  + rc.cifEmitent + " pentru cif_beneficiar=" + cif}});
    }
    for (const Upload &u : m_uploads) {
        if (u.downloadId.isEmpty() || u.created < from)
            continue;
        const bool ok = u.outcome == "ok";
        mesaje.append(QJsonObject{{"data_creare", u.created.toString("yyyyMMddHHmm")}, {"cif", cif},
                                  {"id_solicitare", u.index}, {"tip", ok ? "FACTURA TRIMISA" : "ERORI FACTURA"},
                                  {"id", u.downloadId},
                                  {"detalii", ok ? "Factura cu id_incarcare=" + u.index + " emisa de cif_emitent=" + u.cif
                                                       + " pentru cif_beneficiar=" + u.cif
                                                 : "Erori de validare identificate la factura primita cu id_incarcare=" + u.index}});
    }
    if (mesaje.isEmpty())
        return err(QStringLiteral("Nu exista mesaje in ultimele %1 zile").arg(days));
    if (mesaje.size() > 500)
        return err("Lista de mesaje este mai mare decat numarul de 500 elemente permise in pagina. Folositi endpoint-ul cu paginatie.");
    return json({{"mesaje", mesaje}, {"serial", "1234AA456"}, {"cui", cif},
                 {"titlu", QStringLiteral("Lista Mesaje disponibile din ultimele %1 zile").arg(days)}});
}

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
    if (index.isEmpty())
        return err("Pentru id=" + id + " nu exista inregistrata nici o factura");
    if (overLimit("descarcare" + id, m_s.downloadLimit))
        return err(QStringLiteral("S-au facut deja %1 descarcari la mesajul cu id_descarcare=%2 in cursul zilei")
                       .arg(m_s.downloadLimit).arg(id));
    ZipWriter zip;
    zip.add(index + ".xml", document);
    zip.add("semnatura_" + index + ".xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"
            "<SignatureValue>U2ltdWxhdG9yIGUtRmFjdHVyYQ==</SignatureValue></Signature>");
    return {200, "application/zip", zip.finish(), false};
}

SimResponse SimulatorService::toPdf(const SimRequest &r, const QString &standard)
{
    if (standard != "FACT1" && standard != "FCN")
        return json({{"stare", "nok"}, {"Messages", QJsonArray{QJsonObject{
                         {"message", "Valorile acceptate pentru parametrul standard sunt FACT1 si FCN"}}}}});
    const QString root = rootName(r.body);
    if (root != "Invoice" && root != "CreditNote")
        return json({{"stare", "nok"}, {"Messages", QJsonArray{QJsonObject{{"message", "Fisierul nu este o factura UBL"}}}}});
    QStringList lines{root == "Invoice" ? "FACTURA" : "FACTURA DE STORNARE",
                      "Numar: " + firstText(r.body, "ID"),
                      "Data: " + firstText(r.body, "IssueDate"),
                      "Furnizor: " + firstText(r.body, "RegistrationName"),
                      "Total de plata: " + firstText(r.body, "PayableAmount") + " " + firstText(r.body, "DocumentCurrencyCode"),
                      "(document generat de simulatorul e-Factura)"};
    return {200, "application/pdf", simplePdf(lines), false};
}
