#include "Decimal.h"

#include "QirException.h"

#include <QLocale>
#include <QMetaType>
#include <cmath>
#include <stdexcept>

namespace {

// 10^n for 0 <= n <= 38, the most a mantissa holds.
Int128 pow10(int n)
{
    if (n < 0 || n > Decimal::MaxDigits)
        RaiseError(QStringLiteral("Rezultatul calculului depaseste %1 de cifre.").arg(Decimal::MaxDigits));
    Int128 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// The largest mantissa; a constant, so that other files' start-up code may already use it.
constexpr Int128 Limit = [] {
    Int128 r = 1;
    for (int i = 0; i < Decimal::MaxDigits; ++i)
        r *= 10;
    return r - 1;
}();

[[noreturn]] void resultTooLong()
{
    RaiseError(QStringLiteral("Rezultatul calculului depaseste %1 de cifre.").arg(Decimal::MaxDigits));
}

bool fits(Int128 m) { return m <= Limit && m >= -Limit; }

Int128 checkedMul(Int128 a, Int128 b)
{
    Int128 r;
    if (__builtin_mul_overflow(a, b, &r) || !fits(r))
        resultTooLong();
    return r;
}

Int128 checkedAdd(Int128 a, Int128 b)
{
    Int128 r;
    if (__builtin_add_overflow(a, b, &r) || !fits(r))
        resultTooLong();
    return r;
}

// Brings both operands to the larger scale so that their mantissas compare and add directly.
void align(const Decimal &a, const Decimal &b, Int128 &ma, Int128 &mb, int &scale)
{
    scale = std::max(a.scale(), b.scale());
    ma = checkedMul(a.mantissa(), pow10(scale - a.scale()));
    mb = checkedMul(b.mantissa(), pow10(scale - b.scale()));
}

Int128 divRound(Int128 n, Int128 d)
{
    Int128 q = n / d;
    Int128 r = n % d;
    const Int128 ar = r < 0 ? -r : r;
    const Int128 ad = d < 0 ? -d : d;
    if (ar >= ad - ar)   // 2|r| >= |d| without doubling past the range
        q += ((n < 0) != (d < 0)) ? -1 : 1;
    return q;
}

// The value without trailing zeros in its decimals (same number, smaller mantissa).
void stripZeros(Int128 &m, int &scale)
{
    while (scale > 0 && m % 10 == 0) {
        m /= 10;
        --scale;
    }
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
    if (scale > MaxScale) {
        mantissa = divRound(mantissa, pow10(std::min(scale - MaxScale, MaxDigits)));
        scale = MaxScale;
    }
    if (!fits(mantissa))
        resultTooLong();
    Decimal d;
    d.setMantissa(mantissa);
    d.m_scale = scale;
    return d;
}

namespace {
QString shown(const char16_t *p, qsizetype n) { return QString::fromUtf16(p, std::min<qsizetype>(n, 60)); }
QString shown(const char *p, qsizetype n) { return QString::fromLatin1(p, std::min<qsizetype>(n, 60)); }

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
    int dropped = -1;   // the first decimal digit that did not fit, for rounding
    bool seenPoint = false, seenDigit = false, tooLong = false;
    for (; i < n; ++i) {
        const auto c = p[i];
        if (c == '.') {
            if (seenPoint)
                return std::nullopt;
            seenPoint = true;
        } else if (c >= '0' && c <= '9') {
            const int digit = c - '0';
            seenDigit = true;
            const bool room = m <= (Limit - digit) / 10;
            if (!seenPoint) {
                tooLong = tooLong || !room;   // whole digits are never dropped
                if (room)
                    m = m * 10 + digit;
            } else if (room && scale < Decimal::MaxScale && dropped < 0) {
                m = m * 10 + digit;
                ++scale;
            } else if (dropped < 0) {
                dropped = digit;
            }
        } else {
            return std::nullopt;
        }
    }
    if (!seenDigit)
        return std::nullopt;
    if (dropped >= 5)
        ++m;
    if (tooLong || m > Limit)
        RaiseError(QStringLiteral("Numarul %1 are mai mult de %2 de cifre.").arg(shown(p, n)).arg(Decimal::MaxDigits));
    return Decimal::fromMantissa(negative ? -m : m, scale);
}
} // namespace

std::optional<Decimal> Decimal::parse(QStringView text) { return parseChars(text.utf16(), text.size()); }

std::optional<Decimal> Decimal::parse(const char *text, qsizetype length) { return parseChars(text, length); }

Decimal Decimal::fromDouble(double value, int scale)
{
    if (!std::isfinite(value))
        RaiseError(QStringLiteral("Valoarea %1 nu este un numar.").arg(value));
    // Through the shortest text that reads back as the same double: every value a double holds
    // comes out as written (a 64-bit product of value and 10^scale would wrap from about 9.2e12
    // at scale 6), and more than 38 digits are refused by the parser.
    const QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    const std::optional<Decimal> d = parse(QStringView(text));
    if (!d)
        RaiseError(QStringLiteral("Valoarea %1 nu este un numar.").arg(text));
    return d->withScale(scale);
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
        return fromMantissa(checkedMul(mantissa(), pow10(std::min(scale, MaxScale) - m_scale)), std::min(scale, MaxScale));
    return rounded(scale);
}

Decimal operator+(const Decimal &a, const Decimal &b)
{
    Int128 ma, mb;
    int s;
    align(a, b, ma, mb, s);
    return Decimal::fromMantissa(checkedAdd(ma, mb), s);
}

Decimal operator-(const Decimal &a, const Decimal &b)
{
    Int128 ma, mb;
    int s;
    align(a, b, ma, mb, s);
    return Decimal::fromMantissa(checkedAdd(ma, -mb), s);
}

// The scale of a product is the sum of the scales: 1.5 * 0.25 = 0.375.
Decimal operator*(const Decimal &a, const Decimal &b)
{
    Int128 ma = a.mantissa(), mb = b.mantissa(), r;
    int sa = a.m_scale, sb = b.m_scale;
    if (__builtin_mul_overflow(ma, mb, &r) || !fits(r)) {
        // Trailing zeros of the decimals carry no value: without them the product may fit.
        stripZeros(ma, sa);
        stripZeros(mb, sb);
        r = checkedMul(ma, mb);
    }
    return Decimal::fromMantissa(r, sa + sb);
}

Decimal Decimal::dividedBy(const Decimal &divisor, int scale) const
{
    if (divisor.isZero())
        throw std::domain_error("Impartire la zero");
    // (m1/10^s1) / (m2/10^s2) = m1*10^(s2+scale-s1) / m2, in units of 10^-scale
    int shift = divisor.m_scale + scale - m_scale;
    Int128 n = mantissa(), d = divisor.mantissa();
    if (shift >= 0)
        n = checkedMul(n, pow10(shift));
    else
        d = checkedMul(d, pow10(-shift));
    return fromMantissa(divRound(n, d), scale);
}

int compare(const Decimal &a, const Decimal &b)
{
    const Int128 ma = a.mantissa(), mb = b.mantissa();
    if (a.scale() == b.scale())
        return ma < mb ? -1 : (ma > mb ? 1 : 0);
    if (a.sign() != b.sign())
        return a.sign() < b.sign() ? -1 : 1;
    // Same sign: whole parts first, then the decimals (aligning whole mantissas may not fit).
    const Int128 pa = pow10(a.scale()), pb = pow10(b.scale());
    const Int128 wa = ma / pa, wb = mb / pb;
    if (wa != wb)
        return wa < wb ? -1 : 1;
    const int s = std::max(a.scale(), b.scale());
    const Int128 fa = (ma % pa) * pow10(s - a.scale()), fb = (mb % pb) * pow10(s - b.scale());
    return fa < fb ? -1 : (fa > fb ? 1 : 0);
}
