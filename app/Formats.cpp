#include "Formats.h"

#include "Decimal.h"

#include <QLocale>

namespace {
// Groups the digits of an unsigned whole-number text by three, with spaces.
QString grouped(const QString &digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += u' ';
        out += digits[i];
    }
    return out;
}

QString withThousands(QString text)
{
    const bool negative = text.startsWith(u'-');
    if (negative)
        text.remove(0, 1);
    const qsizetype dot = text.indexOf(u'.');
    const QString whole = dot < 0 ? text : text.left(dot);
    const QString rest = dot < 0 ? QString() : text.mid(dot);
    return (negative ? QStringLiteral("-") : QString()) + grouped(whole) + rest;
}
} // namespace

namespace Formats {

void SetProcessFormats()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(c);
}

QString formatDate(const QDate &date) { return date.toString(DateFormat); }

QDate parseDate(const QString &text) { return QDate::fromString(text.trimmed(), DateFormat); }

QString formatAmount(const Decimal &value, int decimals) { return withThousands(value.toString(decimals)); }

QString formatInteger(qint64 value) { return withThousands(QString::number(value)); }

} // namespace Formats
