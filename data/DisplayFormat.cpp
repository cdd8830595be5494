/*
 * Turns numbers and dates into display texts and reads dates back. Both formatNumber overloads
 * reduce the format to a Pattern, let Decimal round the value to the pattern's decimals, and pass
 * the plain digits to shape, which trims, pads and groups them without further rounding. The two
 * serial functions count from the same base day, so within serialToDate's range a whole day
 * survives the round trip.
 */
#include "DisplayFormat.h"

#include <cmath>

namespace DisplayFormat {

namespace {

// For "#,##0.0#" this holds decimals 2, minDecimals 1, minIntegers 1 and groups true.
struct Pattern
{
    int decimals = 0;
    int minDecimals = 0;
    int minIntegers = 0;
    bool groups = false;
};

Pattern parsePattern(const QString &format)
{
    Pattern p;
    const qsizetype point = format.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? format : format.left(point);
    p.groups = whole.contains(QLatin1Char(','));
    p.minIntegers = int(whole.count(QLatin1Char('0')));
    if (point >= 0) {
        for (qsizetype i = point + 1; i < format.size(); ++i) {
            const QChar c = format[i];
            if (c == QLatin1Char('0')) {
                ++p.decimals;
                // A "0" makes the places before it compulsory too, so ".#0" gives minDecimals 2.
                p.minDecimals = p.decimals;
            } else if (c == QLatin1Char('#')) {
                ++p.decimals;
            }
        }
    }
    return p;
}

// "-1234.5000" plain digits into the pattern's shape.
QString shape(const Pattern &p, QString plain)
{
    bool negative = plain.startsWith(QLatin1Char('-'));
    if (negative)
        plain.remove(0, 1);
    const qsizetype point = plain.indexOf(QLatin1Char('.'));
    QString ints = point < 0 ? plain : plain.left(point);
    QString decs = point < 0 ? QString() : plain.mid(point + 1);
    while (decs.size() > p.minDecimals && decs.endsWith(QLatin1Char('0')))
        decs.chop(1);
    while (ints.size() > 1 && ints.startsWith(QLatin1Char('0')))
        ints.remove(0, 1);
    // Without a "0" before the point, 0.5 under "#.##" becomes ".5"; a bare zero keeps its digit,
    // so the text is not empty.
    if (ints == QLatin1String("0") && p.minIntegers == 0 && !decs.isEmpty())
        ints.clear();
    while (ints.size() < p.minIntegers)
        ints.prepend(QLatin1Char('0'));
    if (p.groups) {
        // Working from the right keeps the positions still to come valid: 1234567 becomes "1234
        // 567", then "1 234 567".
        for (qsizetype i = ints.size() - 3; i > 0; i -= 3)
            ints.insert(i, QLatin1Char(' '));
    }
    auto nonZero = [](const QString &s) {
        for (QChar c : s)
            if (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
                return true;
        return false;
    };
    // The minus goes on after grouping, where it would have counted as a digit: -123456 would come
    // out as "- 123 456".
    if (negative && (nonZero(ints) || nonZero(decs)))
        ints.prepend(QLatin1Char('-'));
    return decs.isEmpty() ? ints : ints + QLatin1Char('.') + decs;
}

} // namespace

QString formatNumber(const QString &format, const Decimal &value)
{
    if (format.isEmpty())
        return value.toString();
    const Pattern p = parsePattern(format);
    return shape(p, value.toString(p.decimals));
}

QString formatNumber(const QString &format, double value)
{
    // Decimal::fromDouble raises for nan and infinities, so they are shown as Qt writes them.
    if (!std::isfinite(value))
        return QString::number(value);
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 shows as 0.3.
    if (format.isEmpty())
        return QString::number(value, 'g', 15);
    const Pattern p = parsePattern(format);
    return shape(p, Decimal::fromDouble(value, p.decimals).toString(p.decimals));
}

int dateToSerial(const QDate &date)
{
    static const qint64 base = QDate(1899, 12, 30).toJulianDay();
    return int(date.toJulianDay() - base);
}

QDate serialToDate(double serial)
{
    static const qint64 base = QDate(1899, 12, 30).toJulianDay();
    // Only years 1 to 9999 are days a user can mean; nan and huge numbers must not reach the cast.
    static const double first = double(QDate(1, 1, 1).toJulianDay() - base);
    static const double last = double(QDate(9999, 12, 31).toJulianDay() - base);
    // The negated test also catches nan, which fails both comparisons; last + 1 lets in times
    // during the final day.
    if (!(serial >= first && serial < last + 1))
        return {};
    // Floor, not truncation, keeps times before the base in their own day: -0.5 belongs to day -1,
    // not day 0.
    return QDate::fromJulianDay(base + qint64(std::floor(serial)));
}

QString formatDate(const QDate &date) { return date.isValid() ? date.toString(DateFormat) : QString(); }

QString formatDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return {};
    const QTime t = value.time();
    if (t == QTime(0, 0))
        return formatDate(value.date());
    return value.toString(t.second() || t.msec() ? QStringLiteral("dd/MM/yyyy hh:mm:ss")
                                                 : QStringLiteral("dd/MM/yyyy hh:mm"));
}

QDateTime parseDateTime(const QString &text)
{
    const QString t = text.trimmed();
    // A format must match the whole text, so a text with a time falls through the date-only ones.
    // ISO forms are read as well.
    for (const char *f : {"dd/MM/yyyy", "d/M/yyyy", "dd/MM/yyyy hh:mm:ss", "dd/MM/yyyy hh:mm", "yyyy-MM-dd",
                          "yyyy-MM-dd hh:mm:ss"}) {
        const QString fmt = QString::fromLatin1(f);
        if (fmt.contains(QLatin1Char('h'))) {
            QDateTime dt = QDateTime::fromString(t, fmt);
            if (dt.isValid())
                return dt;
        } else {
            const QDate d = QDate::fromString(t, fmt);
            if (d.isValid())
                return QDateTime(d, QTime(0, 0));
        }
    }
    return {};
}

} // namespace DisplayFormat
