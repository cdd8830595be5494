#include "Decimal.h"

#include <QMetaType>
#include <cmath>
#include <stdexcept>

namespace {

Int128 pow10(int n)
{
    Int128 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// Brings both operands to the larger scale so that their mantissas compare and add directly.
void align(const Decimal &a, const Decimal &b, Int128 &ma, Int128 &mb, int &scale)
{
    scale = std::max(a.scale(), b.scale());
    ma = a.mantissa() * pow10(scale - a.scale());
    mb = b.mantissa() * pow10(scale - b.scale());
}

Int128 divRound(Int128 n, Int128 d)
{
    Int128 q = n / d;
    Int128 r = n % d;
    Int128 twice = (r < 0 ? -r : r) * 2;
    Int128 ad = d < 0 ? -d : d;
    if (twice >= ad)
        q += ((n < 0) != (d < 0)) ? -1 : 1;
    return q;
}

struct Registration {
    Registration()
    {
        QMetaType::registerConverter<Decimal, QString>([](const Decimal &d) { return d.toString(); });
        QMetaType::registerConverter<Decimal, double>(&Decimal::toDouble);
        QMetaType::registerConverter<Decimal, qlonglong>([](const Decimal &d) { return qlonglong(d.toInt64()); });
        QMetaType::registerConverter<Decimal, int>([](const Decimal &d) { return int(d.toInt64()); });
    }
} registration;

} // namespace

Decimal Decimal::fromMantissa(Int128 mantissa, int scale)
{
    Decimal d;
    d.setMantissa(mantissa);
    d.m_scale = scale;
    if (scale > MaxScale)
        d = d.rounded(MaxScale);
    return d;
}

namespace {
template <typename Ch>
std::optional<Decimal> parseChars(const Ch *p, qsizetype n)
{
    while (n > 0 && (*p == ' ' || *p == '\t')) { ++p; --n; }
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
    if (n == 0)
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (p[0] == '-' || p[0] == '+') {
        negative = p[0] == '-';
        ++i;
    }
    Int128 m = 0;
    int scale = 0;
    bool seenPoint = false, seenDigit = false;
    for (; i < n; ++i) {
        const auto c = p[i];
        if (c == '.') {
            if (seenPoint)
                return std::nullopt;
            seenPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (seenPoint && scale >= Decimal::MaxScale)
                continue; // digits beyond what we keep are dropped
            m = m * 10 + (c - '0');
            seenDigit = true;
            if (seenPoint)
                ++scale;
        } else {
            return std::nullopt;
        }
    }
    if (!seenDigit)
        return std::nullopt;
    return Decimal::fromMantissa(negative ? -m : m, scale);
}
} // namespace

std::optional<Decimal> Decimal::parse(QStringView text) { return parseChars(text.utf16(), text.size()); }

std::optional<Decimal> Decimal::parse(const char *text, qsizetype length) { return parseChars(text, length); }

Decimal Decimal::fromDouble(double value, int scale)
{
    return fromMantissa(static_cast<Int128>(std::llround(value * std::pow(10.0, scale))), scale);
}

QString Decimal::toString() const
{
    const Int128 own = mantissa();
    Int128 m = own < 0 ? -own : own;
    char buf[64];
    int n = 0;
    do {
        buf[n++] = char('0' + int(m % 10));
        m /= 10;
    } while (m != 0 || n <= m_scale);
    QString s;
    s.reserve(n + 2);
    if (own < 0)
        s += u'-';
    for (int i = n - 1; i >= 0; --i) {
        s += QLatin1Char(buf[i]);
        if (i == m_scale && m_scale > 0)
            s += u'.';
    }
    return s;
}

QString Decimal::toString(int decimals) const { return withScale(decimals).toString(); }

double Decimal::toDouble() const
{
    return double(mantissa()) / std::pow(10.0, m_scale);
}

qint64 Decimal::toInt64() const { return qint64(mantissa() / pow10(m_scale)); }

Decimal Decimal::rounded(int scale) const
{
    if (scale >= m_scale)
        return *this;
    return fromMantissa(divRound(mantissa(), pow10(m_scale - scale)), scale);
}

Decimal Decimal::withScale(int scale) const
{
    if (scale >= m_scale)
        return fromMantissa(mantissa() * pow10(scale - m_scale), scale);
    return rounded(scale);
}

Decimal operator+(const Decimal &a, const Decimal &b)
{
    Int128 ma, mb;
    int s;
    align(a, b, ma, mb, s);
    return Decimal::fromMantissa(ma + mb, s);
}

Decimal operator-(const Decimal &a, const Decimal &b)
{
    Int128 ma, mb;
    int s;
    align(a, b, ma, mb, s);
    return Decimal::fromMantissa(ma - mb, s);
}

Decimal operator*(const Decimal &a, const Decimal &b)
{
    return Decimal::fromMantissa(a.mantissa() * b.mantissa(), a.m_scale + b.m_scale);
}

Decimal Decimal::dividedBy(const Decimal &divisor, int scale) const
{
    if (divisor.isZero())
        throw std::domain_error("Impartire la zero");
    // (m1/10^s1) / (m2/10^s2) = m1*10^(s2+scale-s1) / m2, in units of 10^-scale
    int shift = divisor.m_scale + scale - m_scale;
    Int128 n = mantissa(), d = divisor.mantissa();
    if (shift >= 0)
        n *= pow10(shift);
    else
        d *= pow10(-shift);
    return fromMantissa(divRound(n, d), scale);
}

int compare(const Decimal &a, const Decimal &b)
{
    Int128 ma, mb;
    int s;
    align(a, b, ma, mb, s);
    return ma < mb ? -1 : (ma > mb ? 1 : 0);
}
