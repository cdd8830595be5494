#pragma once

#include <QString>
#include <memory>

class D406XmlSource;
class D406Progress;
class Query;
class TXmlLineWriter;

// Writes one D406 declaration as a SAF-T AuditFile, line by line as it reads the declaration,
// then has the file checked by the validator. One generator serves one export.
class TXMLGenerator
{
public:
    TXMLGenerator(D406XmlSource &source, D406Progress &progress);
    ~TXMLGenerator();

    // Writes the file and validates it. The file is written beside the target and replaces it
    // only when complete. False when writing failed: the error is in the progress log, the
    // previous file stays as it was, its old verdict is gone and the validator is not run.
    bool GenerateFile(const QString &fileName, bool &valid);
    // Only the writing (through a temporary file), without the validator run; raises on failure.
    void WriteFile(const QString &fileName);

    // Runs the validator on a written file and shows its verdict; see DukValidator.h.
    static bool ValidateWithDUK(const QString &fileName);

private:
    void writeDocument();
    void writeHeader();
    void writeCompany(int level);
    void writeMasterFiles();
    void writeAccounts();
    void writePartners(bool suppliers);
    void writeTaxTable();
    void writeProducts();
    void writeLedger();
    void writeSourceDocuments();
    void writeInvoices(bool purchases);
    void writePayments();
    void writeBlock(const QString &token, int level, const Query &q);

    D406XmlSource &m_source;
    D406Progress &m_progress;
    TXmlLineWriter *m_out = nullptr;
    qint64 m_chunks = 0;   // of the ledger, from its preparation
    bool m_purchases = false;   // the partner block of invoices names the supplier
};
