#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

__extension__ typedef __int128 Int128; // 38 digits: no amount overflows it

// An exact decimal number: amounts never pass through double.
// The value is mantissa / 10^scale; the scale is kept as read so that 12.50 prints as 12.50.
class Decimal
{
public:
    static constexpr int MaxScale = 30;

    Decimal() = default;
    Decimal(qint64 whole) : m_mantissa(whole) {} // NOLINT: implicit, as an integer literal is a decimal
    static Decimal fromMantissa(Int128 mantissa, int scale);
    static std::optional<Decimal> parse(QStringView text);   // "-1234.50", "1e3" is not accepted
    static std::optional<Decimal> parse(const char *text, qsizetype length);
    static Decimal fromDouble(double value, int scale);

    QString toString() const;                  // plain form, "." separator, all scale digits
    QString toString(int decimals) const;      // rounded to the given digits
    double toDouble() const;
    qint64 toInt64() const;                    // truncated towards zero

    int scale() const { return m_scale; }
    Int128 mantissa() const { return m_mantissa; }
    bool isZero() const { return m_mantissa == 0; }
    int sign() const { return m_mantissa < 0 ? -1 : (m_mantissa > 0 ? 1 : 0); }

    // Half away from zero, as accountants round.
    Decimal rounded(int scale) const;
    Decimal withScale(int scale) const;        // more digits: exact; fewer: rounded

    Decimal operator-() const { return fromMantissa(-m_mantissa, m_scale); }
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
    Int128 m_mantissa = 0;
    int m_scale = 0;
};

Q_DECLARE_METATYPE(Decimal)
