#include "Exchange.h"

#include "AnafAnswer.h"
#include "Connection.h"
#include "Query.h"
#include "ServiceClient.h"
#include "Transaction.h"
#include "ZipArchive.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QUrlQuery>

Exchange::Exchange(Connection &db, QTextStream &log) : m_db(db), m_log(log) {}

void Exchange::message(const QString &request, const QString &type, const QString &text)
{
    Query q(m_db, QStringLiteral("select _eFact_AddMessage(:Request, :Tip, :Text)"));
    q.setParamValue(QStringLiteral("Request"), request);
    q.setParamValue(QStringLiteral("Tip"), type);
    q.setParamValue(QStringLiteral("Text"), text);
    q.open();
}

QString Exchange::url(const Context &c, const QString &operation) const
{
    QString base = c.apiUrl.trimmed();
    if (!base.endsWith(u'/'))
        base += u'/';
    return base + operation;
}

int Exchange::run(const QString &request)
{
    Context c;
    c.request = request.trimmed();
    if (c.request.isEmpty() || c.request.size() > 100) {
        m_log << "Eroare: cererea lipseste sau este prea lunga" << Qt::endl;
        return BadArguments;
    }
    if (!take(c))
        return Failed;
    ServiceClient http(c.timeout);
    http.setBearerToken(c.token);
    c.token.fill('\0');
    if (c.kind == QLatin1String("upload"))
        return upload(c, http);
    if (c.kind == QLatin1String("status"))
        return status(c, http);
    if (c.kind == QLatin1String("getinfo"))
        return info(c, http);
    return failed(c, QStringLiteral("tipul de cerere %1 nu este efectuat de acest program").arg(c.kind));
}

bool Exchange::take(Context &c)
{
    Transaction t(m_db);
    Query q(m_db, QStringLiteral("select * from _eFact_TakeRequest(:Request)"));
    q.setParamValue(QStringLiteral("Request"), c.request);
    q.open();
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
    t.commit();
    return true;
}

int Exchange::failed(const Context &c, const QString &text)
{
    const QString shown = QStringLiteral("Eroare: ") + text;
    Transaction t(m_db);
    Query q(m_db, QStringLiteral("update _eFact_Request set Stare = 'eroare', Finalizat = localtimestamp, Rezultat = :Text "
                                 "where Request = :Request"));
    q.setParamValue(QStringLiteral("Text"), shown);
    q.setParamValue(QStringLiteral("Request"), c.request);
    q.exec();
    if (!c.idDocument.isEmpty())
        lastMessage(c.idDocument, shown);
    message(c.request, QStringLiteral("eroare"), shown);
    t.commit();
    m_log << shown << Qt::endl;
    return Failed;
}

void Exchange::finished(const Context &c, const QString &type, const QString &text)
{
    Query q(m_db, QStringLiteral("update _eFact_Request set Stare = 'finalizat', Finalizat = localtimestamp, "
                                 "Rezultat = :Text where Request = :Request"));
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
    Query inv(m_db, QStringLiteral("select Invoice, CodFactura, CodTaraCumparator, NumarFactura from _eFact_Invoice "
                                   "where IdDocument = :IdDocument"));
    inv.setParamValue(QStringLiteral("IdDocument"), c.idDocument);
    inv.open();
    if (inv.eof())
        return failed(c, QStringLiteral("factura cererii nu mai exista"));
    const QByteArray xml = inv.value(QStringLiteral("Invoice")).toString().toUtf8();
    const QString numar = inv.value(QStringLiteral("NumarFactura")).toString();
    if (xml.trimmed().isEmpty())
        return failed(c, QStringLiteral("factura %1 nu are XML generat").arg(numar));
    if (!isIndex(c.cif))
        return failed(c, QStringLiteral("codul fiscal al firmei nu este configurat (CIF)"));
    QUrlQuery params;
    params.addQueryItem(QStringLiteral("standard"),
                        inv.value(QStringLiteral("CodFactura")).toString() == QLatin1String("381") ? QStringLiteral("CN")
                                                                                                  : QStringLiteral("UBL"));
    params.addQueryItem(QStringLiteral("cif"), c.cif);
    const QString tara = inv.value(QStringLiteral("CodTaraCumparator")).toString().trimmed().toUpper();
    if (!tara.isEmpty() && tara != QLatin1String("RO"))
        params.addQueryItem(QStringLiteral("extern"), QStringLiteral("DA"));
    inv.close();

    {   // From here on the upload may reach the service: only a recorded answer ends this state.
        Query q(m_db, QStringLiteral("update _eFact_Request set Stare = 'trimis' where Request = :Request"));
        q.setParamValue(QStringLiteral("Request"), c.request);
        q.exec();
    }
    const HttpAnswer a = http.post(url(c, QStringLiteral("upload?")) + params.query(QUrl::FullyEncoded), xml,
                                   "application/xml");
    if (!a.error.isEmpty())
        return failed(c, a.error + (a.sent ? QStringLiteral("; verificati lista de mesaje inainte de a o retrimite")
                                           : QString()));
    const AnafAnswer r = AnafAnswer::parse(a.body);
    const QString exec = r.attributes.value(QStringLiteral("ExecutionStatus"));
    if (a.status != 200 || !r.ok || (exec != QLatin1String("0") && exec != QLatin1String("1")))
        return failed(c, AnafAnswer::errorText(a.status, a.body));
    const QString index = r.attributes.value(QStringLiteral("index_incarcare"));
    if (exec == QLatin1String("0") && !isIndex(index))
        return failed(c, QStringLiteral("serviciul a raspuns cu un index de incarcare invalid: %1").arg(index.left(60)));

    const QString text = exec == QLatin1String("0")
        ? QStringLiteral("Factura %1 a fost incarcata; index incarcare %2").arg(numar, index)
        : QStringLiteral("Factura %1 a fost refuzata la incarcare: %2").arg(numar, r.errors.join(QStringLiteral("; ")));
    Transaction t(m_db);
    Query u(m_db, QStringLiteral("update _eFact_Invoice set ExecutionStatus = :Stare, IndexIncarcare = :Index, "
                                 "IndexDescarcare = null, DataResponse = null, Response = null, LastMessage = :Text "
                                 "where IdDocument = :IdDocument"));
    u.setParamValue(QStringLiteral("Stare"), exec);
    u.setParamValue(QStringLiteral("Index"), exec == QLatin1String("0") ? QVariant(index) : QVariant());
    u.setParamValue(QStringLiteral("Text"), text);
    u.setParamValue(QStringLiteral("IdDocument"), c.idDocument);
    u.exec();
    finished(c, QStringLiteral("upload"), text);
    for (const QString &e : r.errors)
        message(c.request, QStringLiteral("eroare ANAF"), e);
    t.commit();
    m_log << text << Qt::endl;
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
    if (!isIndex(index))
        return failed(c, QStringLiteral("indexul de incarcare \"%1\" nu este un numar").arg(index.left(60)));
    const HttpAnswer a = http.get(url(c, QStringLiteral("stareMesaj?id_incarcare=")) + index);
    if (!a.error.isEmpty())
        return failed(c, a.error);
    const AnafAnswer r = AnafAnswer::parse(a.body);
    const QString stare = r.attributes.value(QStringLiteral("stare"));
    static const QStringList known = {QStringLiteral("ok"), QStringLiteral("nok"), QStringLiteral("in prelucrare"),
                                      QStringLiteral("XML cu erori nepreluat de sistem")};
    if (a.status != 200 || !r.ok || !known.contains(stare))
        return failed(c, AnafAnswer::errorText(a.status, a.body));
    const QString download = r.attributes.value(QStringLiteral("id_descarcare"));
    const bool answered = stare == QLatin1String("ok") || stare == QLatin1String("nok");
    if (answered && !isIndex(download))
        return failed(c, QStringLiteral("serviciul a raspuns cu un id de descarcare invalid: %1").arg(download.left(60)));
    const QString text = answered
        ? QStringLiteral("Factura %1: stare %2, id descarcare %3").arg(numar, stare, download)
        : QStringLiteral("Factura %1: stare %2").arg(numar, stare);
    {
        Transaction t(m_db);
        Query u(m_db, QStringLiteral("update _eFact_Invoice set ExecutionStatus = :Stare, LastMessage = :Text, "
                                     "IndexDescarcare = coalesce(:Descarcare, IndexDescarcare), "
                                     "DataResponse = case when :Raspuns then localtimestamp else DataResponse end, "
                                     "Response = case when :Raspuns then null else Response end "
                                     "where IdDocument = :IdDocument"));
        u.setParamValue(QStringLiteral("Stare"), stare);
        u.setParamValue(QStringLiteral("Text"), text);
        u.setParamValue(QStringLiteral("Descarcare"), answered ? QVariant(download) : QVariant(QMetaType(QMetaType::QString)));
        u.setParamValue(QStringLiteral("Raspuns"), answered);
        u.setParamValue(QStringLiteral("IdDocument"), c.idDocument);
        u.exec();
        finished(c, QStringLiteral("stare"), text);
        t.commit();
    }
    m_log << text << Qt::endl;
    if (!answered)
        return Recorded;
    // The answer archive, with the errors its report lists for "nok"; a failure keeps the
    // recorded state and says why, in the service's words.
    const QString why = fetchResponse(c, http, download);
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
    const HttpAnswer a = http.get(url(c, QStringLiteral("descarcare?id=")) + download);
    if (!a.error.isEmpty())
        return a.error;
    if (a.status != 200 || !a.contentType.toLower().contains("zip"))
        return AnafAnswer::errorText(a.status, a.body);
    const ZipArchive zip(a.body);
    QString document;
    for (const QString &name : zip.names())
        if (name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) && !name.startsWith(QLatin1String("semnatura"), Qt::CaseInsensitive))
            document = name;
    const QByteArray xml = document.isEmpty() ? QByteArray() : zip.read(document);
    if (!zip.ok() || xml.isEmpty())
        return QStringLiteral("serviciul a trimis o arhiva ZIP invalida");
    // A rejection report is a "header" with one errorMessage per error; an invoice has none.
    const AnafAnswer report = AnafAnswer::parse(xml);
    const QStringList errors = report.root == QLatin1String("header") ? report.errors : QStringList();
    Transaction t(m_db);
    Query q(m_db, QStringLiteral("select _eFact_StoreResponse(:IdDocument, :Request, :Descarcare, :Raspuns, "
                                 "array(select jsonb_array_elements_text(cast(:Erori as jsonb))))"));
    q.setParamValue(QStringLiteral("IdDocument"), c.idDocument);
    q.setParamValue(QStringLiteral("Request"), c.request);
    q.setParamValue(QStringLiteral("Descarcare"), download);
    q.setParamValue(QStringLiteral("Raspuns"), a.body);
    q.setParamValue(QStringLiteral("Erori"),
                    QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(errors)).toJson(QJsonDocument::Compact)));
    q.open();
    t.commit();
    return {};
}

int Exchange::info(Context &c, ServiceClient &http)
{
    if (!isIndex(c.cif))
        return failed(c, QStringLiteral("codul fiscal al firmei nu este configurat (CIF)"));
    const HttpAnswer a = http.get(url(c, QStringLiteral("listaMesajeFactura?zile=1&cif=")) + c.cif);
    if (!a.error.isEmpty())
        return failed(c, a.error);
    QString text;
    const QJsonDocument j = QJsonDocument::fromJson(a.body);
    if (a.status == 200 && j.isObject() && j.object().contains(QLatin1String("mesaje")))
        text = QStringLiteral("Serviciul e-Factura raspunde la %1; %2 mesaje in ultima zi")
                   .arg(c.apiUrl).arg(j.object().value(QLatin1String("mesaje")).toArray().size());
    else if (a.status == 200 && j.isObject()
             && j.object().value(QLatin1String("eroare")).toString().startsWith(QLatin1String("Nu exista mesaje")))
        text = QStringLiteral("Serviciul e-Factura raspunde la %1; niciun mesaj in ultima zi").arg(c.apiUrl);
    else
        return failed(c, AnafAnswer::errorText(a.status, a.body));
    Transaction t(m_db);
    finished(c, QStringLiteral("getinfo"), text);
    t.commit();
    m_log << text << Qt::endl;
    return Recorded;
}
