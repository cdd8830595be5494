#pragma once

#include "Decimal.h"

#include <QDateTime>
#include <QString>

// Number and date texts as the program shows them: "." decimal separator, a space between
// thousands, dates "dd/MM/yyyy".
namespace DisplayFormat {

inline const QString Amount = QStringLiteral("###,###,###,##0.00");
inline const QString WholeNumber = QStringLiteral("###,###,###,##0");
inline const QString DateFormat = QStringLiteral("dd/MM/yyyy");

// A "#,##0.00"-style format: digits after "." fix the decimals (rounded half away from zero),
// a "," asks for thousands groups, "0"s before the point the minimum integer digits.
// An empty format gives the plain text of the value.
QString formatNumber(const QString &format, const Decimal &value);
QString formatNumber(const QString &format, double value);

// Whole-day serial numbers: days since 30 December 1899 (day 0), as filters and saved filter
// files write dates.
int dateToSerial(const QDate &date);
QDate serialToDate(double serial);   // invalid outside the years 1 to 9999 (nan included)

QString formatDate(const QDate &date);
// The date, and the time when it is not midnight.
QString formatDateTime(const QDateTime &value);
// "dd/MM/yyyy" or "dd/MM/yyyy hh:mm[:ss]"; an invalid result for anything else.
QDateTime parseDateTime(const QString &text);

} // namespace DisplayFormat
