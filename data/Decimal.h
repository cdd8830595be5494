#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

__extension__ typedef __int128 Int128; // 38 digits: no amount overflows it

// An exact decimal number: amounts never pass through double.
// The value is mantissa / 10^scale; the scale is kept as read so that 12.50 prints as 12.50.
// At most 38 significant digits: a value or a result beyond them raises EQirException rather
// than wrapping round; decimals beyond the 30th (or beyond the 38 digits) are rounded away.
class Decimal
{
public:
    static constexpr int MaxScale = 30;
    static constexpr int MaxDigits = 38;

    Decimal() = default;
    Decimal(qint64 whole) { setMantissa(whole); } // NOLINT: implicit, as an integer literal is a decimal
    static Decimal fromMantissa(Int128 mantissa, int scale);
    // "-1234.50"; "1e3" is not accepted (nullopt); more than 38 whole digits raise EQirException.
    static std::optional<Decimal> parse(QStringView text);
    static std::optional<Decimal> parse(const char *text, qsizetype length);
    static Decimal fromDouble(double value, int scale);

    QString toString() const;                  // plain form, "." separator, all scale digits
    QString toString(int decimals) const;      // rounded to the given digits
    double toDouble() const;
    qint64 toInt64() const;                    // truncated towards zero

    int scale() const { return m_scale; }
    Int128 mantissa() const { return (Int128(m_hi) << 64) | Int128(m_lo); }
    bool isZero() const { return m_hi == 0 && m_lo == 0; }
    int sign() const { return m_hi < 0 ? -1 : (isZero() ? 0 : 1); }

    // Half away from zero, as accountants round.
    Decimal rounded(int scale) const;
    Decimal withScale(int scale) const;        // more digits: exact; fewer: rounded

    Decimal operator-() const { return fromMantissa(-mantissa(), m_scale); }
    friend Decimal operator+(const Decimal &a, const Decimal &b);
    friend Decimal operator-(const Decimal &a, const Decimal &b);
    friend Decimal operator*(const Decimal &a, const Decimal &b);
    Decimal &operator+=(const Decimal &o) { return *this = *this + o; }
    Decimal &operator-=(const Decimal &o) { return *this = *this - o; }
    // Division keeps `scale` digits, rounded; dividing by zero throws std::domain_error.
    Decimal dividedBy(const Decimal &divisor, int scale) const;

    friend int compare(const Decimal &a, const Decimal &b);
    friend bool operator==(const Decimal &a, const Decimal &b) { return compare(a, b) == 0; }
    friend bool operator!=(const Decimal &a, const Decimal &b) { return compare(a, b) != 0; }
    friend bool operator<(const Decimal &a, const Decimal &b) { return compare(a, b) < 0; }
    friend bool operator<=(const Decimal &a, const Decimal &b) { return compare(a, b) <= 0; }
    friend bool operator>(const Decimal &a, const Decimal &b) { return compare(a, b) > 0; }
    friend bool operator>=(const Decimal &a, const Decimal &b) { return compare(a, b) >= 0; }

private:
    void setMantissa(Int128 m) { m_lo = quint64(m); m_hi = qint64(m >> 64); }

    // Two halves rather than one 128-bit member: 8-byte alignment lets QVariant hold the value
    // inline, without a heap allocation per field read.
    quint64 m_lo = 0;
    qint64 m_hi = 0;
    int m_scale = 0;
};

Q_DECLARE_METATYPE(Decimal)
