#pragma once

#include <QDate>
#include <QString>

class Decimal;

// The program's formats for dates and numbers shown as text: dates dd/mm/yyyy, "." as decimal
// separator, a space between thousands, two decimals for amounts.
namespace Formats {
inline const QString DateFormat = QStringLiteral("dd/MM/yyyy");
constexpr int CurrencyDecimals = 2;

// Sets the process-wide locale so that Qt's own conversions use "." as decimal separator.
void SetProcessFormats();
QString formatDate(const QDate &date);
QDate parseDate(const QString &text);                               // invalid when not dd/mm/yyyy
QString formatAmount(const Decimal &value, int decimals = CurrencyDecimals);   // "1 234 567.80"
QString formatInteger(qint64 value);                                 // "1 234 567"
} // namespace Formats
