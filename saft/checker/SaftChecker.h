#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Streams a D406 file once: schema validation with libxml2 and the checks the schema cannot
// make (ledger sums and counts, references to the master files). Memory stays flat: only the
// master-file identifiers are kept.
class SaftChecker
{
public:
    // schemaFile: the published schema; its target namespace is matched to the file's.
    explicit SaftChecker(std::string schemaFile);

    // Answers true when the file passes; errors() then is empty.
    bool check(const std::string &xmlFile);
    const std::vector<std::string> &errors() const { return m_errors; }

    static constexpr size_t MaxErrors = 1000;

    // Called by the libxml2 error hooks: the reader reports ahead of (or behind) the walk, so the
    // element's path is found by its line, each element standing on a line of its own.
    void reportError(long line, const std::string &element, const std::string &message);

private:
    void onText(const std::string &value, long line);
    void onElement(long line);
    void finish(long line);
    void addError(long line, const std::string &path, const std::string &message);
    std::string currentPath() const;
    std::string pathTo(size_t depth) const;
    void pushElement(const std::string &name, long line);
    void popElement();

    struct Pending { long line; std::string element, message; };
    std::vector<Pending> m_pending;
    std::vector<long> m_lines;           // line of each element of m_stack
    long m_lastLine = 0;

    std::string m_schemaFile;
    std::vector<std::string> m_errors;
    size_t m_dropped = 0;
    std::vector<std::string> m_stack;
    std::string m_path;                  // "/AuditFile/..." of the current element

    std::set<std::string> m_accounts, m_customers, m_suppliers;
    int64_t m_debit = 0, m_credit = 0;   // in hundredths
    int64_t m_transactions = 0;
    bool m_hasTotals = false, m_hasDebit = false, m_hasCredit = false, m_hasCount = false;
    int64_t m_totalDebit = 0, m_totalCredit = 0, m_count = 0;
    long m_countLine = 0, m_debitLine = 0, m_creditLine = 0;
};
