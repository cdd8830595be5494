/*
 * Turns what the e-Factura service sends back into values the callers can test: root attributes
 * and error texts, or a single readable sentence. Parsing starts with the DOCTYPE screen, so a
 * refused body never reaches libxml2 and comes back with ok false and refused true. The error text
 * is built in steps, from the status, then JSON, then XML, and last the raw body. The checks on
 * ids and media types are separate functions, which callers apply before they put an id in an
 * address or open an archive.
 */
#include "AnafAnswer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {
QString attr(xmlNodePtr n, const char *name)
{
    // xmlGetProp returns a copy that the caller owns, so it is freed once the QString holds the
    // text; a missing attribute gives a null pointer and an empty string.
    xmlChar *v = xmlGetProp(n, reinterpret_cast<const xmlChar *>(name));
    if (!v)
        return {};
    const QString s = QString::fromUtf8(reinterpret_cast<const char *>(v));
    xmlFree(v);
    return s;
}

void collect(xmlNodePtr n, QStringList &errors)
{
    for (xmlNodePtr c = n->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        const QString m = attr(c, "errorMessage");
        if (!m.isEmpty())
            errors << m;
        // Goes down into every element, so an errorMessage at any depth is found, in document
        // order; the root's own attribute is not looked at here.
        collect(c, errors);
    }
}

void quiet(void *, const char *, ...) {}
} // namespace

AnafAnswer AnafAnswer::parse(const QByteArray &body)
{
    AnafAnswer a;
    if (hasDoctype(body)) {
        a.refused = true;
        return a;
    }
    xmlSetGenericErrorFunc(nullptr, quiet);
    // No DTD loaded, no entity substituted, nothing fetched from the network.
    xmlDocPtr doc = xmlReadMemory(body.constData(), int(body.size()), "answer.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return a;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root) {
        a.ok = true;
        a.root = QString::fromUtf8(reinterpret_cast<const char *>(root->name));
        for (xmlAttrPtr p = root->properties; p; p = p->next) {
            const char *name = reinterpret_cast<const char *>(p->name);
            a.attributes.insert(QString::fromUtf8(name), attr(root, name));
        }
        collect(root, a.errors);
    }
    xmlFreeDoc(doc);
    return a;
}

QString AnafAnswer::errorText(long status, const QByteArray &body)
{
    if (status == 204)
        return QString::fromUtf8(LimitReached);
    const QJsonDocument j = QJsonDocument::fromJson(body);
    if (j.isObject()) {
        // The order is the priority: {"eroare":"","message":"x"} gives "x", because an empty value
        // falls through to the next key.
        for (const char *k : {"eroare", "message", "error_description", "error"}) {
            const QString v = j.object().value(QLatin1String(k)).toVariant().toString();
            if (!v.isEmpty())
                return v;
        }
    }
    const AnafAnswer x = parse(body);
    if (x.ok && !x.errors.isEmpty())
        return x.errors.join(QStringLiteral("; "));
    if (status == 401 || status == 403)
        return QStringLiteral("tokenul de acces nu este acceptat de serviciu (HTTP %1)").arg(status);
    // Cut to 200 bytes, with control characters turned into spaces, so that an HTML page or binary
    // body stays one short line in the log and in the database.
    QString shown = QString::fromUtf8(body.left(200));
    shown.replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")), QStringLiteral(" "));
    return QStringLiteral("raspuns neasteptat de la serviciul e-Factura (HTTP %1): %2")
        .arg(status).arg(shown.trimmed().isEmpty() ? QStringLiteral("fara continut") : shown.trimmed());
}

bool isIndex(const QString &value)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,30}$"));
    return re.match(value).hasMatch();
}

const char *const DoctypeRefused = "documentul XML primit contine o declaratie DOCTYPE, refuzata din motive de siguranta";
const char *const LimitReached = "S-a atins limita de apeluri catre serviciul e-Factura (HTTP 204); incercati din nou peste cateva minute";

bool hasDoctype(const QByteArray &xml)
{
    // The reader stops at the root element, before any entity could be referenced.
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD:
            return true;
        case QXmlStreamReader::StartElement:
        case QXmlStreamReader::Invalid:
            return false;
        default:
            break;
        }
    }
    return false;
}

QByteArray mediaType(const QByteArray &contentType)
{
    // "Application/ZIP; charset=x" gives "application/zip"; a header without a semicolon is used
    // whole.
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

bool isZipType(const QByteArray &contentType)
{
    const QByteArray t = mediaType(contentType);
    return t == "application/zip" || t == "application/x-zip-compressed";
}
