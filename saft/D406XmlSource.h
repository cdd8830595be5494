#pragma once

#include <QString>

class Query;

// What the SAF-T writer reads of one declaration. Each call answers an open query standing on
// its first row (eof() when there are none), with the columns the file is written from.
// The queries stay owned by the source; a call may close and reuse the query of an earlier one.
class D406XmlSource
{
public:
    virtual ~D406XmlSource() = default;

    // The server validation of the declaration; raises "Aveti erori de validare!" on findings.
    virtual void validateData() = 0;

    // Header and company block.
    virtual Query &header() = 0;
    virtual Query &company() = 0;
    virtual Query &addresses() = 0;               // of the company, with AddressTypeLK
    virtual Query &contacts() = 0;
    virtual Query &persons(const QVariant &idContact) = 0;
    virtual Query &taxRegistrations() = 0;
    virtual Query &bankAccounts() = 0;           // all of them, NotInReport included

    // Master files.
    virtual Query &accounts() = 0;               // GLAccountsXML
    virtual Query &partners(bool suppliers) = 0; // qPartnerd406
    virtual Query &taxTable() = 0;               // every tax type and code the file uses
    virtual Query &units() = 0;
    virtual Query &products() = 0;               // none when the company keeps <Products> empty

    // Ledger: prepareLedger makes sure the declaration's chunked work rows match its ledger and
    // answers the number of chunks (0 for an empty ledger); ledgerChunk streams one chunk of this
    // declaration in transaction and line order.
    virtual qint64 prepareLedger() = 0;
    virtual Query &ledgerTotals() = 0;           // qGL: totals and journal
    virtual Query &ledgerChunk(qint64 chunk) = 0;

    // Source documents, lines grouped by TransactionID. A list may come in parts: sales(),
    // purchases() and payments() answer its first part, nextPart() the part after the one given,
    // nullptr after the last; a group may go on into the next part.
    virtual Query &salesTotals() = 0;
    virtual Query &sales() = 0;
    virtual Query &purchaseTotals() = 0;
    virtual Query &purchases() = 0;
    virtual Query &paymentTotals() = 0;
    virtual Query &payments() = 0;
    virtual Query *nextPart(Query &part) = 0;
};

// Where a long operation tells the user how far it got (the progress log of the D406 window).
class D406Progress
{
public:
    virtual ~D406Progress() = default;
    virtual void ShowProgress(int position, const QString &text, bool enableOk) = 0;
    virtual void CloseProgress() = 0;
};
