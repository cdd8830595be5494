/*
 * Validates an XML file against a schema and cross-checks its ledger data in the same pass.
 * check() loads the schema, then lets libxml2 drive onStart, onCharacters and onEnd, which keep a
 * stack of open elements as indexes into a tree of the paths met so far. The tree gives each path
 * a Kind, by which onText() collects master data, looks up references and adds amounts; finish()
 * compares the totals at the end. A lookup sees only what was read before it, so master data must
 * come first in the file.
 */
#include "SaftChecker.h"

#include "SaftAmount.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

const char *const ProductionNs = "mfp:anaf:dgti:d406:declaratie:v1";
const char *const TestNs = "mfp:anaf:dgti:d406t:declaratie:v1";

// Paths consist of local names, as childOf() builds them, so a namespace prefix in the file makes
// no difference. A path must match in full from the root, or its element gets Kind::None.
const std::string Gl = "/AuditFile/GeneralLedgerEntries";
const std::string Transaction = Gl + "/Journal/Transaction";
const std::string Line = Transaction + "/TransactionLine";
const std::string Docs = "/AuditFile/SourceDocuments";
const std::string Masters = "/AuditFile/MasterFiles";
const std::string AccountPath = Masters + "/GeneralLedgerAccounts/Account";
const std::string Sales = Docs + "/SalesInvoices/Invoice/InvoiceLine";
const std::string Purchases = Docs + "/PurchaseInvoices/Invoice/InvoiceLine";
const std::string PaymentLine = Docs + "/Payments/Payment/PaymentLine";

// libxml2 ends its messages with a line feed, which addError() would otherwise turn into a stray
// blank.
std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::string money(int64_t v)
{
    std::ostringstream s;
    // The sign is written on its own because the whole part can be zero: -50 / 100 is 0 and would
    // lose it. So -50 prints as "-0.50" and 1205 as "12.05".
    if (v < 0) { s << '-'; v = -v; }
    s << v / 100 << '.' << (v % 100 < 10 ? "0" : "") << v % 100;
    return s.str();
}

// The element an error names ("Element '{ns}Name': ..."), empty when it names none.
std::string elementOf(const std::string &message)
{
    const std::string lead = "Element '";
    size_t p = message.find(lead);
    if (p == std::string::npos)
        return {};
    p += lead.size();
    const size_t end = message.find('\'', p);
    if (end == std::string::npos)
        return {};
    std::string name = message.substr(p, end - p);
    const size_t brace = name.find('}');
    // A name outside any namespace has no brace and is taken whole.
    return brace == std::string::npos ? name : name.substr(brace + 1);
}

// Serves the schema validator and the parser alike; check() registers it for both with the checker
// as context.
void onError(void *ctx, xmlErrorPtr err)
{
    // The first fault of the XML itself ends the reading, as its follow-ups say nothing new.
    if (err->domain == XML_FROM_PARSER && err->level == XML_ERR_FATAL && err->ctxt)
        xmlStopParser(static_cast<xmlParserCtxtPtr>(err->ctxt));
    const std::string message = trimmed(err->message ? err->message : "eroare necunoscuta");
    static_cast<SaftChecker *>(ctx)->reportError(err->line, elementOf(message), message);
}

int readBlock(void *file, char *buffer, int len)
{
    const size_t n = std::fread(buffer, 1, size_t(len), static_cast<std::FILE *>(file));
    // libxml2 takes 0 as the end of the input and -1 as a failure, so a read error must not look
    // like a file that simply ends. Bytes read before the error are still handed over, and the
    // error flag stays set for a later call that reads nothing.
    return n == 0 && std::ferror(static_cast<std::FILE *>(file)) ? -1 : int(n);
}

SaftChecker *checkerOf(void *ctx) { return static_cast<SaftChecker *>(ctx); }

void onStartElement(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *, int, const xmlChar **, int, int,
                    const xmlChar **)
{
    // The name is passed on as the parser's own pointer, not as a copy, because childOf() compares
    // pointers.
    checkerOf(ctx)->onStart(localname);
}

void onEndElement(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *) { checkerOf(ctx)->onEnd(); }

void onTextEvent(void *ctx, const xmlChar *ch, int len)
{
    checkerOf(ctx)->onCharacters(reinterpret_cast<const char *>(ch), len);
}

// The validator asks here for the line to put in its errors; returning 0 tells it that a position
// was given.
int locate(void *ctx, const char **file, unsigned long *line)
{
    *file = nullptr;
    *line = static_cast<unsigned long>(checkerOf(ctx)->validatorLine());
    return 0;
}

// Blank text between elements is no value (as a tree reader skips it).
bool blank(const std::string &s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Reads no further than the root element, so a large file costs no more than a small one. The
// result is empty when the root has no namespace or cannot be reached.
std::string rootNamespace(const std::string &file)
{
    std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)> r(
        xmlReaderForFile(file.c_str(), nullptr, XML_PARSE_NONET), xmlFreeTextReader);
    if (!r)
        return {};
    // Faults met here are dropped, since the full parse in check() meets them again and reports
    // them with a path.
    xmlTextReaderSetStructuredErrorHandler(r.get(), [](void *, xmlErrorPtr) {}, nullptr);
    while (xmlTextReaderRead(r.get()) == 1) {
        if (xmlTextReaderNodeType(r.get()) == XML_READER_TYPE_ELEMENT) {
            const xmlChar *ns = xmlTextReaderConstNamespaceUri(r.get());
            return ns ? reinterpret_cast<const char *>(ns) : "";
        }
    }
    return {};
}

} // namespace

SaftChecker::SaftChecker(std::string schemaFile)
    : m_schemaFile(std::move(schemaFile))
{
}

std::string SaftChecker::currentPath() const
{
    return m_stack.empty() ? "/" : m_nodes[size_t(m_stack.back())].path;
}

// depth counts open elements from the outside: 1 is the document element, and a depth beyond the
// stack is cut to the innermost one. Paths are stored in the nodes, so nothing is joined here.
std::string SaftChecker::pathTo(size_t depth) const
{
    return depth == 0 || m_stack.empty() ? "/" : m_nodes[size_t(m_stack[std::min(depth, m_stack.size()) - 1])].path;
}

// Ties a full path to the check it takes part in. A new check on a value needs an entry here and a
// case in onText(); for a path not listed, onCharacters() does not even keep the text. childOf()
// asks once per distinct path, so this lookup is not repeated for each element of a long file.
SaftChecker::Kind SaftChecker::kindOf(const std::string &p)
{
    static const std::unordered_map<std::string, Kind> kinds = {
        {AccountPath + "/AccountID", Kind::Account},
        {AccountPath + "/OpeningDebitBalance", Kind::OpeningDebit},
        {AccountPath + "/OpeningCreditBalance", Kind::OpeningCredit},
        {AccountPath + "/ClosingDebitBalance", Kind::ClosingDebit},
        {AccountPath + "/ClosingCreditBalance", Kind::ClosingCredit},
        {Masters + "/Customers/Customer/CustomerID", Kind::Customer},
        {Masters + "/Suppliers/Supplier/SupplierID", Kind::Supplier},
        {Masters + "/Customers/Customer/AccountID", Kind::CustomerAccount},
        {Masters + "/Suppliers/Supplier/AccountID", Kind::SupplierAccount},
        {Docs + "/SalesInvoices/Invoice/AccountID", Kind::SaleAccount},
        {Docs + "/PurchaseInvoices/Invoice/AccountID", Kind::PurchaseAccount},
        {Masters + "/Products/Product/ProductCode", Kind::Product},
        {Masters + "/UOMTable/UOMTableEntry/UnitOfMeasure", Kind::Unit},
        {Masters + "/TaxTable/TaxTableEntry/TaxType", Kind::TaxTableType},
        {Masters + "/TaxTable/TaxTableEntry/TaxCodeDetails/TaxCode", Kind::TaxTableCode},
        {Transaction, Kind::Transaction},
        {Gl + "/NumberOfEntries", Kind::EntryCount},
        {Gl + "/TotalDebit", Kind::TotalDebit},
        {Gl + "/TotalCredit", Kind::TotalCredit},
        {Line + "/AccountID", Kind::LineAccount},
        {Line + "/DebitAmount/Amount", Kind::LineDebit},
        {Line + "/CreditAmount/Amount", Kind::LineCredit},
        {Sales + "/AccountID", Kind::UsesAccount},
        {Purchases + "/AccountID", Kind::UsesAccount},
        {PaymentLine + "/AccountID", Kind::UsesAccount},
        {Transaction + "/CustomerID", Kind::UsesCustomer},
        {Line + "/CustomerID", Kind::UsesCustomer},
        {Docs + "/SalesInvoices/Invoice/CustomerInfo/CustomerID", Kind::UsesCustomer},
        {PaymentLine + "/CustomerID", Kind::UsesCustomer},
        {Transaction + "/SupplierID", Kind::UsesSupplier},
        {Line + "/SupplierID", Kind::UsesSupplier},
        {Docs + "/PurchaseInvoices/Invoice/SupplierInfo/SupplierID", Kind::UsesSupplier},
        {PaymentLine + "/SupplierID", Kind::UsesSupplier},
        {Sales + "/ProductCode", Kind::UsesProduct},
        {Purchases + "/ProductCode", Kind::UsesProduct},
        {Sales + "/InvoiceUOM", Kind::UsesUnit},
        {Purchases + "/InvoiceUOM", Kind::UsesUnit},
        {Masters + "/Products/Product/UOMBase", Kind::UsesUnit},
        {Masters + "/Products/Product/UOMStandard", Kind::UsesUnit},
        {Line + "/TaxInformation/TaxType", Kind::UsesTaxType},
        {Sales + "/TaxInformation/TaxType", Kind::UsesTaxType},
        {Purchases + "/TaxInformation/TaxType", Kind::UsesTaxType},
        {PaymentLine + "/TaxInformation/TaxType", Kind::UsesTaxType},
        {Line + "/TaxInformation/TaxCode", Kind::UsesTaxCode},
        {Sales + "/TaxInformation/TaxCode", Kind::UsesTaxCode},
        {Purchases + "/TaxInformation/TaxCode", Kind::UsesTaxCode},
        {PaymentLine + "/TaxInformation/TaxCode", Kind::UsesTaxCode},
    };
    const auto it = kinds.find(p);
    return it == kinds.end() ? Kind::None : it->second;
}

// Finds the child node or adds it, so the tree grows with the number of distinct paths and not
// with the number of elements.
int SaftChecker::childOf(int parent, const void *name)
{
    // Interned names make a child one pointer comparison among a handful of siblings.
    for (const auto &[n, id] : m_nodes[size_t(parent)].children)
        if (n == name)
            return id;
    Node child;
    child.name = static_cast<const char *>(name);
    // Node 0 is the root "/". Its path is left out here, so its child becomes "/AuditFile" and not
    // "//AuditFile".
    child.path = (parent == 0 ? std::string() : m_nodes[size_t(parent)].path) + "/" + child.name;
    child.kind = kindOf(child.path);
    m_nodes.push_back(std::move(child));
    const int id = int(m_nodes.size()) - 1;
    // push_back may have moved the nodes, so the parent is looked up again by its index; a
    // reference taken earlier would dangle.
    m_nodes[size_t(parent)].children.emplace_back(name, id);
    return id;
}

// Finds a path for an error that comes with a line and perhaps an element name. It tries the
// element just ended, then an open one on that line, then puts aside what lies ahead, and last
// settles for the current position.
void SaftChecker::reportError(long line, const std::string &element, const std::string &message)
{
    // The element just ended, still open for the validator's verdict on its content.
    if (m_closing && (element.empty() || m_nodes[size_t(m_stack.back())].name == element)) {
        addError(line, currentPath(), message);
        return;
    }
    // An open element of that line (a content error found at its end).
    for (size_t i = m_stack.size(); i-- > 0;) {
        // The search runs from the innermost element outwards, so when several were opened on one
        // line the deepest match gets the error. The index starts at 0 and a depth at 1, hence i +
        // 1.
        if (m_lines[i] == line && (element.empty() || m_nodes[size_t(m_stack[i])].name == element)) {
            addError(line, pathTo(i + 1), message);
            return;
        }
    }
    if (line > m_lastLine) {          // not read by the walk yet
        // Its path is not known yet; pushElement() files it when the walk gets there.
        m_pending.push_back({line, element, message});
        return;
    }
    std::string path = currentPath();
    // The element named need not be open: at "/AuditFile" an error on "Header" is filed under
    // "/AuditFile/Header". A path that already ends in that name stays as it is.
    if (!element.empty() && path.substr(path.rfind('/') + 1) != element)
        path += (path == "/" ? "" : "/") + element;
    addError(line, path, message);
}

void SaftChecker::pushElement(const void *name, long line)
{
    // The document element finds the stack empty and is attached to node 0, which itself is never
    // on the stack.
    m_stack.push_back(childOf(m_stack.empty() ? 0 : m_stack.back(), name));
    m_lines.push_back(line);
    m_lastLine = line;
    // Counted at the start tag, because onText() is called only for elements with text of their
    // own.
    if (m_nodes[size_t(m_stack.back())].kind == Kind::Transaction)
        ++m_transactions;
    if (m_pending.empty())
        return;
    // Errors the reader reported ahead of the walk, up to this element.
    const std::string &nodeName = m_nodes[size_t(m_stack.back())].name;
    // Errors not yet due are moved to the front in their old order. kept never passes i, so no
    // unread entry is overwritten.
    size_t kept = 0;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        Pending &p = m_pending[i];
        // An error from an earlier line belongs to something already passed, so it goes under the
        // parent of the new element. One on this line but for another name waits for a later
        // element.
        if (p.line == line && (p.element.empty() || p.element == nodeName))
            addError(p.line, currentPath(), p.message);
        else if (p.line < line)
            addError(p.line, pathTo(m_stack.size() - 1) + (p.element.empty() ? "" : "/" + p.element), p.message);
        else
            m_pending[kept++] = p;
    }
    m_pending.resize(kept);
}

void SaftChecker::popElement()
{
    if (m_stack.empty())
        return;
    m_stack.pop_back();
    m_lines.pop_back();
}

// Takes the element that ended last off the stack. onEnd() only marks it, because the validator
// handles the same end tag after the handlers here and may still report a fault in it. The event
// handlers call this first; otherwise new text or a new child would be credited to an element
// already closed.
void SaftChecker::settle()
{
    if (m_closing) {
        m_closing = false;
        popElement();
    }
}

void SaftChecker::onStart(const void *name)
{
    settle();
    // Drops what the parent gathered before this child, such as indentation, so the child's value
    // starts empty.
    m_text.clear();
    pushElement(name, m_parser->input ? m_parser->input->line : 0);
}

void SaftChecker::onEnd()
{
    settle();
    // A value is handled at the end tag because the parser may deliver one text in several pieces.
    // Its errors carry the line stored when the element was opened.
    if (!m_text.empty()) {
        if (!blank(m_text))
            onText(m_text.c_str(), m_lines.empty() ? 0 : m_lines.back());
        m_text.clear();
    }
    m_closing = true;
}

void SaftChecker::onCharacters(const char *text, int len)
{
    settle();
    // Only the values a check reads are kept.
    if (!m_stack.empty() && m_nodes[size_t(m_stack.back())].kind != Kind::None)
        m_text.append(text, size_t(len));
}

long SaftChecker::validatorLine() const
{
    // Where the parser stands: the end tag for what an element lacks, as the authority's validator says.
    return m_parser ? xmlSAX2GetLineNumber(m_parser) : 0;
}

void SaftChecker::addError(long line, const std::string &path, const std::string &message)
{
    // Past the limit errors are only counted, so a file with faults throughout cannot fill the
    // memory. check() adds the count as a last entry.
    if (m_errors.size() >= MaxErrors) {
        ++m_dropped;
        return;
    }
    std::string error = "Linia " + std::to_string(line) + ": " + path + ": " + message;
    // One error a line, even when a quoted value spans lines.
    std::replace_if(error.begin(), error.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    m_errors.push_back(std::move(error));
}

// Can be called repeatedly on one object, as the state of an earlier run is reset first. True
// means that no error was recorded, by the schema or by the checks here.
bool SaftChecker::check(const std::string &xmlFile)
{
    m_errors.clear();
    m_stack.clear();
    m_lines.clear();
    // Node 0 has to exist before the first element. The old tree must go because its name pointers
    // belong to the dictionary of an earlier parser.
    m_nodes.assign(1, Node{"/", "", Kind::None, {}});
    m_lastLine = 0;
    m_closing = false;
    m_text.clear();
    m_pending.clear();
    m_dropped = 0;
    for (auto *known : {&m_accounts, &m_customers, &m_suppliers, &m_products, &m_units, &m_taxTypes, &m_taxCodes,
                        &m_customerAccounts, &m_supplierAccounts})
        known->clear();
    m_sums.clear();
    m_account.clear();
    m_accountSums = nullptr;
    m_taxType.clear();
    m_debit = m_credit = m_transactions = 0;
    // The count and the two totals read from the file are not reset; finish() looks at them only
    // when these flags are set.
    m_hasDebit = m_hasCredit = m_hasCount = false;
    {
        std::ifstream probe(xmlFile, std::ios::binary);
        if (!probe) {
            addError(0, "/", "fisierul nu poate fi citit: " + xmlFile);
            return false;
        }
    }

    // The published copy may carry the test namespace: take the one the file declares.
    std::ifstream in(m_schemaFile, std::ios::binary);
    if (!in) {
        addError(0, "/", "schema nu poate fi citita: " + m_schemaFile);
        return false;
    }
    std::string xsd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string ns = rootNamespace(xmlFile);
    if (ns == ProductionNs) {
        // Each search goes on from the place just replaced. It moves forward because the
        // production namespace does not contain the test one.
        for (size_t p = xsd.find(TestNs); p != std::string::npos; p = xsd.find(TestNs, p))
            xsd.replace(p, std::strlen(TestNs), ProductionNs);
    }

    // The context reads from the string's own memory, so xsd must live until the schema is parsed.
    xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewMemParserCtxt(xsd.data(), int(xsd.size()));
    xmlSchemaPtr schema = pctxt ? xmlSchemaParse(pctxt) : nullptr;
    if (pctxt)
        xmlSchemaFreeParserCtxt(pctxt);
    if (!schema) {
        addError(0, "/", "schema nu poate fi incarcata: " + m_schemaFile);
        return false;
    }
    xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(vctxt, onError, this);

    // One pass: the parser's events go to the schema validator and to the checks here.
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(xmlFile.c_str(), "rb"), std::fclose);
    if (!file) {
        addError(0, "/", "fisierul nu poate fi deschis: " + xmlFile);
    } else {
        xmlSAXHandler sax;
        // Callbacks left null are skipped, so no document tree is built in memory. The magic value
        // set next is what makes libxml2 use the namespace-aware start and end callbacks.
        std::memset(&sax, 0, sizeof sax);
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = onStartElement;
        sax.endElementNs = onEndElement;
        // The same handler for both spares the parser its test for ignorable blanks.
        sax.characters = onTextEvent;
        sax.ignorableWhitespace = onTextEvent;
        sax.cdataBlock = onTextEvent;
        // The parser's own errors come through the thread's handler while it runs.
        xmlStructuredErrorFunc oldHandler = xmlStructuredError;
        void *oldContext = xmlStructuredErrorContext;
        xmlSetStructuredErrorFunc(this, onError);

        // No close callback is given: the file stays with its unique_ptr, which outlives the
        // parser.
        m_parser = xmlCreateIOParserCtxt(&sax, this, readBlock, nullptr, file.get(), XML_CHAR_ENCODING_NONE);
        if (!m_parser) {
            addError(0, "/", "fisierul nu poate fi deschis: " + xmlFile);
        } else {
            // NONET forbids network access, HUGE lifts the parser's built-in size limits, and
            // BIG_LINES asks for line numbers beyond 65535.
            xmlCtxtUseOptions(m_parser, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_BIG_LINES);
            // The plug puts the validator's handlers into the parser and passes the events on to
            // those set above, which is why both fields are given by address.
            xmlSchemaSAXPlugPtr plug = xmlSchemaSAXPlug(vctxt, &m_parser->sax, &m_parser->userData);
            xmlSchemaValidateSetLocator(vctxt, locate, this);
            if (!plug) {
                addError(0, "/", "schema nu poate fi incarcata: " + m_schemaFile);
            } else {
                xmlParseDocument(m_parser);
                // No event follows the last end tag, so the document element is taken off the
                // stack here.
                settle();
                // These are errors that no later start tag came to claim.
                for (const Pending &p : m_pending)
                    addError(p.line, currentPath() + (p.element.empty() ? "" : "/" + p.element), p.message);
                m_pending.clear();
                // A broken or unreadable file gets this message and no general verdict on the
                // schema, which would rest on part of the data. The second branch makes sure that
                // an invalid file has at least one error, since the result depends on the list
                // being empty.
                if (!m_parser->wellFormed || std::ferror(file.get()))
                    addError(m_lastLine, currentPath(), "fisierul nu este un XML bine format sau este incomplet");
                else if (xmlSchemaIsValid(vctxt) != 1 && m_errors.empty())
                    addError(m_lastLine, currentPath(), "fisierul nu respecta schema");
                // Gives the parser its own handlers back before it is freed.
                xmlSchemaSAXUnplug(plug);
            }
            xmlFreeParserCtxt(m_parser);
            // validatorLine() tests this pointer, so it must not keep the address of a freed
            // parser.
            m_parser = nullptr;
        }
        // Restored even when no parser could be created, so that later libxml2 work on this thread
        // does not report into this object.
        xmlSetStructuredErrorFunc(oldContext, oldHandler);
    }
    // The validation context refers to the schema and therefore goes first.
    xmlSchemaFreeValidCtxt(vctxt);
    xmlSchemaFree(schema);

    finish(m_lastLine);
    // Added directly, because the list is full and addError() would merely count it.
    if (m_dropped)
        m_errors.push_back("... si inca " + std::to_string(m_dropped) + " erori");
    return m_errors.empty();
}

// Handles one complete value by the Kind of its element. In the sums of an account, debits are
// positive and credits negative, so one signed number holds each balance.
void SaftChecker::onText(const char *text, long line)
{
    if (m_stack.empty())
        return;
    const Node &node = m_nodes[size_t(m_stack.back())];
    if (node.kind == Kind::None)
        return;
    const std::string value(text);
    const auto need = [&](const Names &known, const std::string &what) {
        if (!known.count(value))
            addError(line, node.path, what + " " + value + " nu exista in MasterFiles");
    };
    // "0" stands for no partner (a ledger line or payment line of none); an account is always one.
    const auto needPartner = [&](const Names &known, const std::string &what) {
        if (value != "0")
            need(known, what);
    };
    // insert() also tells whether the value was there before, so the list is filled and duplicates
    // are found in one step.
    const auto once = [&](Names &known, const std::string &what) {
        if (!known.insert(value).second)
            addError(line, node.path, what + " " + value + " apare de mai multe ori in MasterFiles");
    };
    // Text that is no amount is passed over without a message. An amount that would overflow is
    // reported and leaves the sum as it was.
    const auto amount = [&](int64_t &sum, int sign) {
        int64_t v = 0;
        if (parseAmount(value, v) && !addAmount(sum, sign * v))
            addError(line, node.path, "suma " + value + " depaseste totalul care poate fi verificat");
    };
    // Codes are kept per type: code 1 of type A is stored as "A/1" and may occur again under type
    // B. This needs the type to have been read before its code.
    const auto taxCode = [&] { return m_taxType + "/" + value; };
    switch (node.kind) {
    case Kind::Account:
        once(m_accounts, "Contul");
        m_account = value;
        // m_accountSums points into m_sums, so that container must keep its elements in place
        // while it grows. A repeated account adds to the same sums and takes the later line.
        m_accountSums = &m_sums[value];
        m_accountSums->line = line;
        break;
    // The balances go to the account whose AccountID was read last, so that element must precede
    // them. An opening debit of 100.00 adds 10000; an opening credit of 100.00 subtracts it.
    case Kind::OpeningDebit: amount(m_sums[m_account].opening, 1); break;
    case Kind::OpeningCredit: amount(m_sums[m_account].opening, -1); break;
    case Kind::ClosingDebit: amount(m_sums[m_account].closing, 1); break;
    case Kind::ClosingCredit: amount(m_sums[m_account].closing, -1); break;
    case Kind::Customer: once(m_customers, "Clientul"); break;
    case Kind::Supplier: once(m_suppliers, "Furnizorul"); break;
    case Kind::Product: once(m_products, "Produsul"); break;
    case Kind::Unit: once(m_units, "Unitatea de masura"); break;
    case Kind::TaxTableType:
        m_taxType = value;
        m_taxTypes.insert(value);
        break;
    case Kind::TaxTableCode:
        if (!m_taxCodes.insert(taxCode()).second)
            addError(line, node.path, "Codul de taxa " + value + " (tip " + m_taxType + ") apare de mai multe ori in TaxTable");
        break;
    case Kind::EntryCount:
        m_hasCount = true;
        m_count = std::atoll(value.c_str());
        m_countLine = line;
        break;
    case Kind::TotalDebit:
        // A total that cannot be parsed leaves the flag false, and finish() then skips the
        // comparison.
        m_hasDebit = parseAmount(value, m_totalDebit);
        m_debitLine = line;
        break;
    case Kind::TotalCredit:
        m_hasCredit = parseAmount(value, m_totalCredit);
        m_creditLine = line;
        break;
    case Kind::LineAccount:
        need(m_accounts, "Contul");
        m_account = value;
        // An unknown account gets no entry in m_sums, or finish() would check a balance for it
        // too. Its amounts still count in the overall debit and credit.
        m_accountSums = m_accounts.count(value) ? &m_sums[value] : nullptr;
        break;
    case Kind::LineDebit:
        amount(m_debit, 1);
        if (m_accountSums)
            amount(m_accountSums->movement, 1);
        break;
    case Kind::LineCredit:
        amount(m_credit, 1);
        if (m_accountSums)
            amount(m_accountSums->movement, -1);
        break;
    case Kind::UsesAccount: need(m_accounts, "Contul"); break;
    case Kind::CustomerAccount: m_customerAccounts.insert(value); break;
    case Kind::SupplierAccount: m_supplierAccounts.insert(value); break;
    // An invoice is booked on an account of its partners' side, never on one only the other side
    // uses. (A partner on two customer accounts is listed with one of them, so the invoice's
    // account need not be the one his entry names.)
    case Kind::SaleAccount:
        need(m_accounts, "Contul");
        // Both lists are looked at, so an account used by both sides passes, and so does one that
        // neither side lists.
        if (m_supplierAccounts.count(value) && !m_customerAccounts.count(value))
            addError(line, node.path, "Contul " + value + " al facturii de vanzare nu este un cont de clienti");
        break;
    case Kind::PurchaseAccount:
        need(m_accounts, "Contul");
        if (m_customerAccounts.count(value) && !m_supplierAccounts.count(value))
            addError(line, node.path, "Contul " + value + " al facturii de cumparare nu este un cont de furnizori");
        break;
    case Kind::UsesCustomer: needPartner(m_customers, "Clientul"); break;
    case Kind::UsesSupplier: needPartner(m_suppliers, "Furnizorul"); break;
    // A file that lists no products (a company's choice) leaves its product codes unchecked.
    case Kind::UsesProduct:
        if (!m_products.empty())
            need(m_products, "Produsul");
        break;
    case Kind::UsesUnit:
        if (!m_units.count(value))
            addError(line, node.path, "Unitatea de masura " + value + " nu exista in UOMTable");
        break;
    case Kind::UsesTaxType:
        // Remembered even when unknown, as the TaxCode after it is checked together with this
        // type.
        m_taxType = value;
        if (!m_taxTypes.count(value))
            addError(line, node.path, "Tipul de taxa " + value + " nu exista in TaxTable");
        break;
    case Kind::UsesTaxCode:
        // An unknown type was already reported at its own element, so its code does not add a
        // second error.
        if (m_taxTypes.count(m_taxType) && !m_taxCodes.count(taxCode()))
            addError(line, node.path, "Codul de taxa " + value + " (tip " + m_taxType + ") nu exista in TaxTable");
        break;
    default: break;
    }
}

// Runs once the parse is over, as no sum is complete before that. All amounts compared here are in
// hundredths.
void SaftChecker::finish(long line)
{
    // Accounts in file order, so the errors read top to bottom.
    std::vector<std::pair<long, const std::string *>> accounts;
    // The line of each account serves as the sort key. The pointers to the ids stay good because
    // m_sums is not changed during this loop.
    for (const auto &[id, sums] : m_sums)
        accounts.emplace_back(sums.line, &id);
    std::sort(accounts.begin(), accounts.end());
    for (const auto &[at, id] : accounts) {
        const AccountSums &a = m_sums.at(*id);
        // With an opening debit of 100.00 and one credit line of 30.00, 10000 - 3000 gives 7000,
        // so the file must state a closing debit of 70.00. A closing credit would count as -7000
        // and fail.
        if (a.opening + a.movement != a.closing)
            addError(at, AccountPath, "Contul " + *id + ": sold initial " + money(a.opening) + " plus rulaj "
                     + money(a.movement) + " difera de sold final " + money(a.closing));
    }
    // This difference belongs to no single element, so it is reported at the line passed in, that
    // of the last start tag read.
    if (m_debit != m_credit)
        addError(line, Gl, "totalul debitelor (" + money(m_debit) + ") difera de totalul creditelor (" + money(m_credit) + ")");
    // A total the file does not state is not an error here. The sum covers the ledger's
    // transaction lines, not those of invoices or payments.
    if (m_hasDebit && m_totalDebit != m_debit)
        addError(m_debitLine, Gl + "/TotalDebit", "TotalDebit " + money(m_totalDebit) + " difera de suma liniilor "
                 + money(m_debit));
    if (m_hasCredit && m_totalCredit != m_credit)
        addError(m_creditLine, Gl + "/TotalCredit", "TotalCredit " + money(m_totalCredit) + " difera de suma liniilor "
                 + money(m_credit));
    // The stated number is compared with the Transaction start tags counted in pushElement(),
    // across all journals.
    if (m_hasCount && m_count != m_transactions)
        addError(m_countLine, Gl + "/NumberOfEntries", "NumberOfEntries " + std::to_string(m_count)
                 + " difera de numarul tranzactiilor " + std::to_string(m_transactions));
}
