#pragma once

#include <QString>
#include <QList>
#include <QStringList>

#include <utility>

// Checks an e-invoice (UBL 2.1 Invoice or CreditNote) the way the tax authority's validator does:
// the UBL schema with libxml2, then the CIUS-RO business rules (SchematronRunner). Errors and
// warnings come out one a line, "Linia N: <path>: <text>".
class EInvoiceChecker
{
public:
    enum class Kind { Invoice, CreditNote };

    // ublDir: the folder holding xsd/maindoc and schematron/ro16931-ubl-1.0.9.
    explicit EInvoiceChecker(QString ublDir);

    struct Verdict
    {
        QStringList errors, warnings;
        QStringList notes;   // said besides the verdict (the business rules not checked)
        // Passes with no schema error and no failed fatal rule.
        bool passed() const { return errors.isEmpty(); }
    };
    // Each file's verdict, in order; the business rules of all of them in one Java run.
    QList<Verdict> check(const QList<std::pair<QString, Kind>> &files);
    Verdict check(const QString &xmlFile, Kind kind) { return check({{xmlFile, kind}}).first(); }

    static constexpr int MaxErrors = 1000;

private:
    QString m_dir;
};
