/*
 * Converts field and parameter values between the server's text form and Qt variants. A type's OID
 * chooses a FieldType, which in turn chooses both the variant's type and the way fromText reads
 * the characters. Dates and times are read by fixed positions, so they rely on the ISO layout.
 * toText goes the other way and is led by the type the variant holds, not by a FieldType.
 */
#include "ValueConversion.h"

#include "Decimal.h"

#include <QDateTime>
#include <charconv>

namespace ValueConversion {

// A type not listed here is read as text, so its value still arrives in the server's own spelling.
FieldType fieldType(unsigned int oid)
{
    switch (oid) {
    case 16: return FieldType::Boolean;
    case 21: case 23: case 26: return FieldType::Integer;
    case 20: return FieldType::LargeInt;
    case 1700: return FieldType::Decimal;
    case 700: case 701: return FieldType::Float;
    case 1082: return FieldType::Date;
    case 1114: case 1184: return FieldType::DateTime;
    case 1083: case 1266: return FieldType::Time;
    case 17: return FieldType::Blob;
    case 25: case 1042: case 1043: case 19: case 18: case 2950: case 114: case 3802: case 142:
        return FieldType::Text;
    default: return FieldType::Text;
    }
}

QMetaType metaType(FieldType t)
{
    switch (t) {
    case FieldType::Boolean: return QMetaType::fromType<bool>();
    case FieldType::Integer: return QMetaType::fromType<int>();
    case FieldType::LargeInt: return QMetaType::fromType<qlonglong>();
    case FieldType::Decimal: return QMetaType::fromType<Decimal>();
    case FieldType::Float: return QMetaType::fromType<double>();
    case FieldType::Date: return QMetaType::fromType<QDate>();
    case FieldType::DateTime: return QMetaType::fromType<QDateTime>();
    case FieldType::Time: return QMetaType::fromType<QTime>();
    case FieldType::Blob: return QMetaType::fromType<QByteArray>();
    default: return QMetaType::fromType<QString>();
    }
}

namespace {

// Nothing is checked here: the caller vouches for n readable characters, and they must be digits
// for the result to mean anything.
int digits(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 10 + (p[i] - '0');
    return v;
}

QDate parseDate(const char *p, int len)
{
    // The length is tested first, so p[4] and p[7] exist. Other forms, such as "infinity", go to
    // Qt, which answers an invalid date for what it cannot read.
    if (len < 10 || p[4] != '-' || p[7] != '-')
        return QDate::fromString(QString::fromLatin1(p, len), Qt::ISODate);
    return QDate(digits(p, 4), digits(p + 5, 2), digits(p + 8, 2));
}

QTime parseTime(const char *p, int len)
{
    if (len < 8)
        return {};
    int ms = 0;
    if (len > 9 && p[8] == '.') {
        // ".5" gives 5 * 100 = 500 ms; ".123456" gives 123, since digits after the third are
        // passed over without rounding.
        int n = 0, scale = 100;
        for (int i = 9; i < len && p[i] >= '0' && p[i] <= '9'; ++i, ++n)
            if (n < 3) { ms += (p[i] - '0') * scale; scale /= 10; }
    }
    return QTime(digits(p, 2), digits(p + 3, 2), digits(p + 6, 2), ms);
}

} // namespace

QVariant fromText(FieldType type, const char *p, int len)
{
    switch (type) {
    case FieldType::Boolean:
        return QVariant(len > 0 && p[0] == 't');
    case FieldType::Integer: {
        int v = 0;
        // from_chars needs no closing zero and ignores the locale, so the server's buffer is read
        // in place; v stays 0 when the text does not parse.
        std::from_chars(p, p + len, v);
        return QVariant(v);
    }
    case FieldType::LargeInt: {
        qlonglong v = 0;
        std::from_chars(p, p + len, v);
        return QVariant(v);
    }
    case FieldType::Decimal: {
        auto d = Decimal::parse(p, len);
        if (!d) // NaN or infinity have no exact form
            return QVariant(QString::fromLatin1(p, len));
        return QVariant::fromValue(*d);
    }
    case FieldType::Float: {
        double v = 0;
        std::from_chars(p, p + len, v);
        return QVariant(v);
    }
    case FieldType::Date:
        return QVariant(parseDate(p, len));
    case FieldType::DateTime: {
        // "2024-01-31 12:34:56.789" is a wall-clock time: kept as it reads (marked as UTC), so no
        // time-zone rule can shift it and no local-time lookup slows every row down.
        const QDate d = parseDate(p, std::min(len, 10));
        // The time starts after the ten characters of the date and one separator; a date alone
        // means midnight.
        const QTime t = len > 11 ? parseTime(p + 11, len - 11) : QTime(0, 0);
        // timestamptz carries its offset: "+02", "-03:30"
        for (int i = 19; i < len; ++i) {
            if (p[i] == '+' || p[i] == '-') {
                // The search starts at 19, past the hyphens of the date. In "2024-01-31
                // 12:34:56-03:30" the sign is at 19, hours are 3 and minutes 30, so the offset is
                // -(10800 + 1800) = -12600 seconds. "+02" has no minutes and gives 7200.
                const int sign = p[i] == '-' ? -1 : 1;
                const int hours = len >= i + 3 ? digits(p + i + 1, 2) : 0;
                const int minutes = len >= i + 6 && p[i + 3] == ':' ? digits(p + i + 4, 2) : 0;
                return QVariant(QDateTime(d, t, Qt::OffsetFromUTC, sign * (hours * 3600 + minutes * 60)));
            }
        }
        return QVariant(QDateTime(d, t, Qt::UTC));
    }
    case FieldType::Time:
        return QVariant(parseTime(p, len));
    case FieldType::Blob: {
        // bytea in hex output: "\x0a0b..."
        if (len >= 2 && p[0] == '\\' && p[1] == 'x')
            return QVariant(QByteArray::fromHex(QByteArray(p + 2, len - 2)));
        // Bytes without the "\x" mark are kept unchanged.
        return QVariant(QByteArray(p, len));
    }
    default:
        return QVariant(QString::fromUtf8(p, len));
    }
}

QByteArray toText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QByteArray();
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate).toLatin1();
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    case QMetaType::Double:
    case QMetaType::Float:
        // With 17 significant digits a double reads back as the same value.
        return QByteArray::number(v.toDouble(), 'g', 17);
    case QMetaType::QByteArray:
        return "\\x" + v.toByteArray().toHex();
    default:
        // Decimal's type id is given at run time, so it cannot be a case label and is compared
        // here.
        if (v.metaType() == QMetaType::fromType<Decimal>())
            return v.value<Decimal>().toString().toLatin1();
        return v.toString().toUtf8();
    }
}

} // namespace ValueConversion
