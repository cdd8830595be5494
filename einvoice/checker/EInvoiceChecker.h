#pragma once

#include <QString>
#include <QStringList>

// Checks an e-invoice (UBL 2.1 Invoice or CreditNote) the way the tax authority's validator does:
// the UBL schema with libxml2, then the CIUS-RO business rules (SchematronRunner). Errors and
// warnings come out one a line, "Linia N: <path>: <text>".
class EInvoiceChecker
{
public:
    enum class Kind { Invoice, CreditNote };

    // ublDir: the folder holding xsd/maindoc and schematron/ro16931-ubl-1.0.9.
    explicit EInvoiceChecker(QString ublDir);

    // True when the file passes: no schema error and no failed fatal rule.
    bool check(const QString &xmlFile, Kind kind);
    const QStringList &errors() const { return m_errors; }
    const QStringList &warnings() const { return m_warnings; }
    // Said besides the verdict (the business rules not checked).
    const QStringList &notes() const { return m_notes; }

    static constexpr int MaxErrors = 1000;

private:
    void addError(long line, const QString &path, const QString &message);

    QString m_dir;
    QStringList m_errors, m_warnings, m_notes;
};
