/*
 * Supplies what the e-invoice tests run against: demo data, a schema check for UBL documents, a
 * simulated service and the exchange program itself. A Simulator starts its process and learns the
 * port from its output; configure writes addresses with that port into the database, and
 * runEFactura starts the program on the same database, where it finds them. Afterwards the
 * simulator's own /sim/ addresses tell what arrived, or make it misbehave. A simulator must
 * therefore be configured before a run that is meant to reach it.
 */
#include "EFactFixture.h"

#include "ServiceClient.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QTest>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

void loadEFactDemo(const TestDatabase &db)
{
    QFile f(QStringLiteral(DECLARATII_SOURCE_DIR "/server/demo/350_efact_demo.sql"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("demo file missing");
    db.ownerExecute(QString::fromUtf8(f.readAll()));
}

namespace {
// Receives libxml's messages in printf form. One validation can report several times, so the text
// is appended to the QString behind ctx; a single message is cut at 1023 bytes.
void collect(void *ctx, const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    *static_cast<QString *>(ctx) += QString::fromUtf8(buf);
}
} // namespace

QString validateUbl(const QByteArray &xml)
{
    // A text without "<CreditNote" is checked against the Invoice schema.
    const QString root = xml.contains("<CreditNote") ? QStringLiteral("CreditNote") : QStringLiteral("Invoice");
    const QByteArray xsd = QStringLiteral(DECLARATII_UBL_SCHEMAS "/maindoc/UBL-%1-2.1.xsd").arg(root).toUtf8();
    // Parsed schemas are kept by path for the rest of the run, since each document needs only a
    // new validation context. A schema that failed to load is not stored and is tried again next
    // time.
    static QHash<QByteArray, xmlSchemaPtr> schemas;
    xmlSchemaPtr schema = schemas.value(xsd);
    if (!schema) {
        xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(xsd.constData());
        schema = xmlSchemaParse(pc);
        xmlSchemaFreeParserCtxt(pc);
        if (!schema)
            return QStringLiteral("schema missing: ") + QString::fromUtf8(xsd);
        schemas.insert(xsd, schema);
    }
    // XML_PARSE_NONET keeps the parser from fetching anything over the network.
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), "doc.xml", nullptr, XML_PARSE_NONET);
    if (!doc)
        return QStringLiteral("not well-formed");
    QString errors;
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidErrors(vc, collect, collect, &errors);
    const int rc = xmlSchemaValidateDoc(vc, doc);
    xmlSchemaFreeValidCtxt(vc);
    xmlFreeDoc(doc);
    // An empty result means valid, so a failure that produced no message still returns the word
    // "invalid".
    return rc == 0 ? QString() : (errors.isEmpty() ? QStringLiteral("invalid") : errors);
}

Simulator::Simulator(const QStringList &extraArgs)
{
    m_process.setProgram(QStringLiteral(EFACTURA_SIMULATOR));
    m_process.setArguments(QStringList{QStringLiteral("--schemas"), QStringLiteral(DECLARATII_UBL_SCHEMAS),
                                       QStringLiteral("--samples"), QStringLiteral(DECLARATII_EFACT_SAMPLES),
                                       QStringLiteral("--polls"), QStringLiteral("1")} + extraArgs);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        qFatal("simulator did not start");
    QByteArray out;
    // The output can arrive in pieces, so it is gathered until the port line shows up; ten seconds
    // without new output, or the end of the process, stops the loop.
    while (!out.contains("\nport ") && m_process.waitForReadyRead(10000))
        out += m_process.readAllStandardOutput();
    const qsizetype at = out.indexOf("\nport ");
    if (at < 0)
        qFatal("simulator printed no port");
    // Skips the six characters of "\nport " and takes the rest of that line: "\nport 8123\n" gives
    // 8123.
    m_port = quint16(out.mid(at + 6).trimmed().split('\n').value(0).toUInt());
}

Simulator::~Simulator()
{
    // The wait lets the killed process end before the QProcess member is destroyed.
    m_process.kill();
    m_process.waitForFinished(5000);
}

QString Simulator::apiUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/prod/FCTEL/rest/").arg(m_port);
}

void Simulator::configure(const TestDatabase &db, int timeoutSeconds) const
{
    // Both %1 markers are filled by the first arg call, with the address ending in a slash.
    db.ownerExecute(QStringLiteral("select _eFact_SetConf('ApiUrl', '%1'), _eFact_SetConf('PdfUrl', '%1'), "
                                   "_eFact_SetConf('TokenUrl', 'http://127.0.0.1:%2/anaf-oauth2/v1/token'), "
                                   "_eFact_SetConf('Token', 'demo-token-0001'), _eFact_SetConf('CIF', 'RO18547290'), "
                                   "_eFact_SetConf('Timeout', '%3')")
                        .arg(apiUrl()).arg(m_port).arg(timeoutSeconds));
}

void Simulator::fault(const QString &mode, int count) const
{
    ServiceClient c(5);
    const HttpAnswer a = c.post(QStringLiteral("http://127.0.0.1:%1/sim/fault?mode=%2&count=%3").arg(m_port).arg(mode).arg(count),
                                QByteArray(), "text/plain");
    // In this helper QVERIFY2 marks the test as failed but returns only from fault, so the calling
    // test goes on.
    QVERIFY2(a.status == 200, qPrintable(a.error));
}

namespace {
QJsonObject uploadsOf(quint16 port, const QString &number)
{
    ServiceClient c(5);
    // The encoded number must be filled in last: "A/1" becomes "A%2F1", and a later arg call would
    // take its %2 for a marker. A failed request gives a count of -1, distinct from 0 for a number
    // with no uploads.
    const HttpAnswer a = c.get(QStringLiteral("http://127.0.0.1:%1/sim/uploads?id=%2").arg(port)
                                   .arg(QString::fromUtf8(QUrl::toPercentEncoding(number))));
    return a.status == 200 ? QJsonDocument::fromJson(a.body).object() : QJsonObject{{"count", -1}};
}
} // namespace

int Simulator::uploads(const QString &number) const
{
    return uploadsOf(m_port, number).value(QLatin1String("count")).toInt(-1);
}

QString Simulator::lastCall(const QString &number) const
{
    return uploadsOf(m_port, number).value(QLatin1String("call")).toString();
}

void Simulator::expireTokens() const
{
    ServiceClient c(5);
    c.post(QStringLiteral("http://127.0.0.1:%1/sim/expire").arg(m_port), QByteArray(), "text/plain");
}

QList<ExchangeRun> runEFacturaTogether(const TestDatabase &db, const QString &request, int count)
{
    const QString conn = QStringLiteral("\"User ID=%1;Password=%2;Initial Catalog=%3;Data Source=%4:%5\"\n")
                             .arg(TestDatabase::user(), TestDatabase::password(), db.name(), TestDatabase::host())
                             .arg(TestDatabase::port());
    // Three separate loops: all programs are started before any gets its input, and all have their
    // input before the first is waited for, so that they overlap. Waiting inside the first loop
    // would run them one after another.
    QList<QProcess *> running;
    for (int i = 0; i < count; ++i) {
        auto *p = new QProcess;
        p->setProgram(QStringLiteral(EFACTURA_PROGRAM));
        p->setArguments({request});
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start();
        running << p;
    }
    for (QProcess *p : running) {
        p->waitForStarted();
        p->write(conn.toUtf8());
        // Closing the channel gives the program the end of its input after the connection line.
        p->closeWriteChannel();
    }
    QList<ExchangeRun> runs;
    for (QProcess *p : running) {
        ExchangeRun r;
        // Each program gets up to 60 seconds from the moment its turn comes. One that crashes or
        // is killed keeps the exit code -1, but its output so far is still returned.
        if (p->waitForFinished(60000) && p->exitStatus() == QProcess::NormalExit)
            r.exitCode = p->exitCode();
        else
            p->kill();
        p->waitForFinished();
        r.output = QString::fromUtf8(p->readAll());
        runs << r;
        delete p;
    }
    return runs;
}

ExchangeRun runEFactura(const TestDatabase &db, const QString &request)
{
    return runEFacturaTogether(db, request, 1).value(0);
}
