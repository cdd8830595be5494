#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct _xmlParserCtxt;

// Streams a D406 file once: schema validation with libxml2 and the checks the schema cannot
// make (ledger sums and counts, each master-file identifier once, references to the master
// files and the tax table, opening + movement = closing for every account). Memory stays flat:
// only the master-file identifiers and the accounts' sums are kept.
class SaftChecker
{
public:
    // schemaFile: the published schema; its target namespace is matched to the file's.
    explicit SaftChecker(std::string schemaFile);

    // Answers true when the file passes; errors() then is empty.
    bool check(const std::string &xmlFile);
    const std::vector<std::string> &errors() const { return m_errors; }

    static constexpr size_t MaxErrors = 1000;

    // Called by the libxml2 error hooks: the element's path is found by its line, each element
    // standing on a line of its own; a parse error may come ahead of the walk.
    void reportError(long line, const std::string &element, const std::string &message);

    // The parser's events, with the schema validation plugged into the same stream.
    void onStart(const void *name);
    void onEnd();
    void onCharacters(const char *text, int len);
    // The line the validator's errors name.
    long validatorLine() const;

private:
    // What an element of a given path means to the business checks.
    enum class Kind { None, Account, Customer, Supplier, CustomerAccount, SupplierAccount, Product, Unit, TaxTableType, TaxTableCode,
                      OpeningDebit, OpeningCredit, ClosingDebit, ClosingCredit,
                      Transaction, EntryCount, TotalDebit, TotalCredit, LineAccount, LineDebit, LineCredit,
                      UsesAccount, UsesCustomer, UsesSupplier, UsesProduct, UsesUnit, UsesTaxType, UsesTaxCode,
                      SaleAccount, PurchaseAccount };
    // One distinct element path of the file; the names are the parser's interned strings.
    struct Node
    {
        std::string path, name;
        Kind kind;
        std::vector<std::pair<const void *, int>> children;
    };

    void onText(const char *value, long line);
    void finish(long line);
    void addError(long line, const std::string &path, const std::string &message);
    std::string currentPath() const;
    std::string pathTo(size_t depth) const;
    void pushElement(const void *name, long line);
    void popElement();
    void settle();
    int childOf(int parent, const void *name);
    static Kind kindOf(const std::string &path);

    struct Pending { long line; std::string element, message; };
    std::vector<Pending> m_pending;
    long m_lastLine = 0;

    std::string m_schemaFile;
    std::vector<std::string> m_errors;
    size_t m_dropped = 0;

    std::vector<Node> m_nodes;                              // 0 is the document
    std::vector<int> m_stack;                              // open elements, as nodes
    std::vector<long> m_lines;                             // their lines
    _xmlParserCtxt *m_parser = nullptr;
    bool m_closing = false;       // the top element ended; popped at the next event, after the validator
    std::string m_text;           // the text of the open element, gathered when a check reads it

    // An account of the master files: its line, its opening and closing balances (debit less
    // credit) and the ledger's movement on it, in hundredths.
    struct AccountSums { long line = 0; int64_t opening = 0, closing = 0, movement = 0; };

    using Names = std::unordered_set<std::string>;
    Names m_accounts, m_customers, m_suppliers, m_products, m_units, m_taxTypes, m_taxCodes;
    std::unordered_map<std::string, AccountSums> m_sums;
    Names m_customerAccounts, m_supplierAccounts;   // the partners' accounts
    std::string m_account;        // the account being read, in the master files or on a ledger line
    AccountSums *m_accountSums = nullptr;   // its sums when the master files list it
    std::string m_taxType;        // the tax type being read, in the tax table or a tax information
    int64_t m_debit = 0, m_credit = 0;   // in hundredths
    int64_t m_transactions = 0;
    bool m_hasDebit = false, m_hasCredit = false, m_hasCount = false;
    int64_t m_totalDebit = 0, m_totalCredit = 0, m_count = 0;
    long m_countLine = 0, m_debitLine = 0, m_creditLine = 0;
};
