#pragma once

#include "D406XmlSource.h"

#include <QString>
#include <memory>

class Connection;

// The declaration's rows read straight from the saft tables of one company database.
class D406SaftSource : public D406XmlSource
{
public:
    // The fallback IBAN goes to partners without a bank account; empty takes the company's
    // setting "D406FallbackIBAN" from _ConfigurationParams, or the built-in default.
    // The source holds the declaration's lock for its life and raises the server's message when a
    // fill or an export of the same declaration runs on another connection.
    D406SaftSource(Connection &con, int id406, const QString &fallbackIban = {});
    ~D406SaftSource() override;

    static const char *const DefaultFallbackIban;

    int id406() const { return m_id406; }

    void validateData() override;
    Query &header() override;
    Query &company() override;
    Query &addresses() override;
    Query &contacts() override;
    Query &persons(const QVariant &idContact) override;
    Query &taxRegistrations() override;
    Query &bankAccounts() override;
    Query &accounts() override;
    Query &partners(bool suppliers) override;
    Query &taxTable() override;
    Query &units() override;
    Query &products() override;
    qint64 prepareLedger() override;
    Query &ledgerTotals() override;
    Query &ledgerChunk(qint64 chunk) override;
    Query &salesTotals() override;
    Query &sales() override;
    Query &purchaseTotals() override;
    Query &purchases() override;
    Query &paymentTotals() override;
    Query &payments() override;
    Query *nextPart(Query &part) override;

private:
    Query &openFor(Query &q);                     // Id406 (and company) parameters, then open
    QVariant companyId();
    QString fallbackIban();
    Query &documents(int list, Query &whole);     // the reader's first part, else the whole list here

    Connection &m_con;
    int m_id406;
    QString m_fallbackIban;
    struct Queries;
    std::unique_ptr<Queries> m_q;
    class ChunkReader;                            // reads the next parts while one is written
    std::unique_ptr<ChunkReader> m_reader;
    std::unique_ptr<Query> m_chunk;
    std::unique_ptr<ChunkReader> m_documentReader; // the invoices' and payments' lines
    std::unique_ptr<Query> m_part;                // of a document list, from m_documentReader
    int m_partList = 0;
    qint64 m_nextChunk = 1;
};
