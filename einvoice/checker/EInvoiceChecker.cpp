/*
 * Checks invoices in two stages. Each file is parsed and validated against its UBL schema with
 * libxml2; those that yield a document then go together through SchematronRunner. The parsed
 * documents are kept until the end, because a failed rule gives only a location, which is looked
 * up in them for the line number and a readable path. A verdict passes when its error list is
 * empty, so a stage that cannot do its work has to add an error or, when Java is not available, a
 * note.
 */
#include "EInvoiceChecker.h"

#include "SchematronRunner.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <memory>
#include <vector>

namespace {

const char *const InvoiceNs = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
const char *const CreditNoteNs = "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";
const QString RulesFolder = QStringLiteral("/schematron/ro16931-ubl-1.0.9");

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

QString nameOf(const xmlNode *n)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(n->name));
}

// The element's path by local names, with the position among same-named siblings when not the first.
QString pathOf(const xmlNode *n)
{
    // Built from the element up to the root, each step put in front. The ID of the third invoice
    // line comes out as "/Invoice/InvoiceLine[3]/ID"; the first one would have no "[1]".
    QString path;
    for (; n && n->type == XML_ELEMENT_NODE; n = n->parent) {
        int pos = 1;
        for (const xmlNode *s = n->prev; s; s = s->prev)
            if (s->type == XML_ELEMENT_NODE && xmlStrEqual(s->name, n->name) && s->ns == n->ns)
                ++pos;
        path.prepend(QLatin1Char('/') + nameOf(n) + (pos > 1 ? QStringLiteral("[%1]").arg(pos) : QString()));
    }
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// The element a rule's location names: steps "/{namespace}local[position]", then maybe "/@attr".
const xmlNode *nodeAt(xmlDoc *doc, const QString &location)
{
    // Holds the deepest element reached so far. When a later step cannot be followed, this
    // ancestor is the answer; null means that not even the root matched.
    const xmlNode *at = nullptr;
    // Cutting at '/' relies on namespaces without a slash, as UBL's urn: names are.
    for (const QString &step : location.split(u'/', Qt::SkipEmptyParts)) {
        if (!step.startsWith(u'{'))
            break;          // an attribute or a text: its element stands for it
        const qsizetype close = step.indexOf(u'}');
        const qsizetype bracket = step.lastIndexOf(u'[');
        if (close < 0 || bracket < close)
            break;
        // For "{urn:a}ID[2]" close is 6 and bracket is 9: the namespace is "urn:a", the local name
        // "ID" and the position 2.
        const QByteArray ns = step.mid(1, close - 1).toUtf8();
        const QByteArray local = step.mid(close + 1, bracket - close - 1).toUtf8();
        // Text that is not a number gives 0, which the countdown below never meets, so the step is
        // not found.
        int pos = step.mid(bracket + 1, step.size() - bracket - 2).toInt();
        const xmlNode *found = nullptr;
        // The countdown stands last in the condition, so only elements with the right name and
        // namespace use it up: with [2] the first match brings it to 1 and the second to 0.
        for (const xmlNode *c = at ? at->children : doc->children; c && !found; c = c->next) {
            const char *cns = c->ns && c->ns->href ? reinterpret_cast<const char *>(c->ns->href) : "";
            if (c->type == XML_ELEMENT_NODE && local == reinterpret_cast<const char *>(c->name) && ns == cns && --pos == 0)
                found = c;
        }
        if (!found)
            break;
        at = found;
    }
    return at;
}

// A copy of what libxml2 reports, since its error record is not kept after the callback.
struct Found { long line; QString path, message; };

// Serves both the parser and the schema validation; ctx is the QList<Found> to append to. An error
// not tied to an element keeps the line libxml2 gives and gets "/" as its path.
void onSchemaError(void *ctx, xmlErrorPtr err)
{
    const QString message = QString::fromUtf8(err->message ? err->message : "eroare necunoscuta").trimmed();
    const auto *node = static_cast<const xmlNode *>(err->node);
    const bool element = node && node->type == XML_ELEMENT_NODE;
    static_cast<QList<Found> *>(ctx)->append(
        {element ? long(xmlGetLineNo(node)) : long(err->line), element ? pathOf(node) : QStringLiteral("/"), message});
}

} // namespace

EInvoiceChecker::EInvoiceChecker(QString ublDir)
    : m_dir(std::move(ublDir))
{
}

namespace {

void addError(QStringList &errors, long line, const QString &path, const QString &message)
{
    // The first 1000 errors are kept, the next call adds this notice in place of its own error,
    // and later ones are dropped, so the list ends at 1001 entries.
    if (errors.size() == EInvoiceChecker::MaxErrors)
        errors << QStringLiteral("... prea multe erori, restul nu se mai afiseaza");
    if (errors.size() > EInvoiceChecker::MaxErrors)
        return;
    // The path and the message go in through one arg() call, so a "%1" or "%3" inside them stays
    // as it is.
    errors << QStringLiteral("Linia %1: %2: %3").arg(line).arg(path, message);
}

// The document read and checked against its UBL schema; null when it cannot go on to the rules.
Doc readAndCheckSchema(const QString &dir, const QString &xmlFile, EInvoiceChecker::Kind kind, QStringList &errors)
{
    const bool invoice = kind == EInvoiceChecker::Kind::Invoice;
    const QString root = invoice ? QStringLiteral("Invoice") : QStringLiteral("CreditNote");
    Doc none(nullptr, xmlFreeDoc);

    // No network and no entities from outside: a document can only speak for itself.
    QList<Found> parseErrors;
    // The handler is libxml2's own setting and outlives this call, so it is taken off right after
    // parsing; parseErrors is a local. What was collected is used only when no document came out.
    xmlSetStructuredErrorFunc(&parseErrors, onSchemaError);
    Doc doc(xmlReadFile(xmlFile.toLocal8Bit().constData(), nullptr, XML_PARSE_NONET), xmlFreeDoc);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!doc) {
        // With no message from the parser the error list would stay empty and the file would pass.
        if (parseErrors.isEmpty())
            addError(errors, 0, QStringLiteral("/"), QStringLiteral("fisierul nu poate fi citit: ") + xmlFile);
        for (const Found &e : parseErrors)
            addError(errors, e.line, QStringLiteral("/"), QStringLiteral("fisierul nu este un XML bine format: ") + e.message);
        return none;
    }
    // The rules run under Java's parser, which would follow a declared entity; an invoice needs none.
    if (doc->intSubset || doc->extSubset) {
        addError(errors, 1, QStringLiteral("/"), QStringLiteral("documentul contine o declaratie DOCTYPE, nepermisa intr-o factura"));
        return none;
    }
    const xmlNode *top = xmlDocGetRootElement(doc.get());
    const char *ns = top && top->ns && top->ns->href ? reinterpret_cast<const char *>(top->ns->href) : "";
    // Tested before the schema is loaded, so a credit note given as an invoice gets one clear
    // error. Only the local name and the namespace count, not the prefix.
    if (!top || nameOf(top) != root || std::string_view(ns) != (invoice ? InvoiceNs : CreditNoteNs)) {
        addError(errors, top ? xmlGetLineNo(top) : 0, top ? pathOf(top) : QStringLiteral("/"),
                 QStringLiteral("documentul nu este %1 UBL 2.1 (%2 in spatiul de nume %3)")
                     .arg(invoice ? QStringLiteral("o factura") : QStringLiteral("o nota de creditare"), root,
                          QString::fromLatin1(invoice ? InvoiceNs : CreditNoteNs)));
        return none;
    }

    const QString xsd = dir + QStringLiteral("/xsd/maindoc/UBL-%1-2.1.xsd").arg(root);
    std::unique_ptr<xmlSchemaParserCtxt, decltype(&xmlSchemaFreeParserCtxt)> pc(
        xmlSchemaNewParserCtxt(xsd.toLocal8Bit().constData()), xmlSchemaFreeParserCtxt);
    // Details of a broken schema are swallowed; the single error below stands for them.
    xmlSchemaSetParserStructuredErrors(pc.get(), [](void *, xmlErrorPtr) {}, nullptr);
    std::unique_ptr<xmlSchema, decltype(&xmlSchemaFree)> schema(xmlSchemaParse(pc.get()), xmlSchemaFree);
    if (!schema) {
        addError(errors, 0, QStringLiteral("/"), QStringLiteral("schema UBL nu poate fi incarcata: ") + xsd);
        return none;
    }
    QList<Found> schemaErrors;
    // Declared after the schema, so it is freed before the schema it points to.
    std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)> vc(xmlSchemaNewValidCtxt(schema.get()),
                                                                             xmlSchemaFreeValidCtxt);
    xmlSchemaSetValidStructuredErrors(vc.get(), onSchemaError, &schemaErrors);
    const int rc = xmlSchemaValidateDoc(vc.get(), doc.get());
    for (const Found &e : schemaErrors)
        addError(errors, e.line, e.path, e.message);
    // A non-zero result can also be an internal failure that reported nothing; it must not pass as
    // a valid file.
    if (rc != 0 && errors.isEmpty())
        addError(errors, 0, QStringLiteral("/"), QStringLiteral("fisierul nu respecta schema UBL 2.1"));
    // Returned even when there are schema errors, so the business rules are reported in the same
    // check.
    return doc;
}

} // namespace

QList<EInvoiceChecker::Verdict> EInvoiceChecker::check(const QList<std::pair<QString, Kind>> &files)
{
    QList<Verdict> verdicts(files.size());
    // One entry for each file, null where reading stopped, so it shares its index with files and
    // verdicts. A std::vector, because a unique_ptr cannot be copied.
    std::vector<Doc> docs;
    QStringList ruled;      // the files that go on to the business rules
    QList<qsizetype> ruledAt;
    for (qsizetype i = 0; i < files.size(); ++i) {
        docs.push_back(readAndCheckSchema(m_dir, files[i].first, files[i].second, verdicts[i].errors));
        if (docs.back()) {
            ruled << files[i].first;
            // Maps the runner's numbering back: if the second of three files is unreadable,
            // ruledAt is {0, 2} and the runner's result 1 belongs to verdict 2.
            ruledAt << i;
        }
    }
    if (ruled.isEmpty())
        return verdicts;

    SchematronRunner rules({m_dir + RulesFolder + QStringLiteral("/preprocessed/EN16931-UBL-validation-preprocessed.sch"),
                            m_dir + RulesFolder + QStringLiteral("/cius-ro/RO16931-rules.sch")});
    // One outcome holds for the whole batch, so NoJava or Failed is repeated in the verdict of
    // each file that was sent.
    const SchematronRunner::Outcome outcome = rules.run(ruled);
    for (qsizetype k = 0; k < ruled.size(); ++k) {
        Verdict &v = verdicts[ruledAt[k]];
        switch (outcome) {
        // Only a note: the file can still pass on its schema alone, whereas Failed below adds an
        // error.
        case SchematronRunner::Outcome::NoJava:
            v.notes << QStringLiteral("Regulile CIUS-RO nu au fost verificate: ") + rules.problem()
                           + QStringLiteral(" (se verifica doar schema UBL)");
            break;
        case SchematronRunner::Outcome::Failed:
            addError(v.errors, 0, QStringLiteral("/"), QStringLiteral("regulile CIUS-RO nu au putut fi verificate: ") + rules.problem());
            break;
        case SchematronRunner::Outcome::Checked:
            for (const SchematronRunner::Failure &f : rules.failures(k)) {
                const xmlNode *n = nodeAt(docs[size_t(ruledAt[k])].get(), f.location);
                const long line = n ? xmlGetLineNo(n) : 0;
                const QString path = n ? pathOf(n) : QStringLiteral("/");
                // Any other flag, an empty one included, counts as an error. Warnings are not
                // limited by MaxErrors.
                if (f.flag == u"warning" || f.flag == u"information")
                    v.warnings << QStringLiteral("Avertisment: Linia %1: %2: %3").arg(line).arg(path, f.text);
                else
                    addError(v.errors, line, path, f.text);
            }
            break;
        }
    }
    return verdicts;
}
