/*
 * Turns decimal text into whole hundredths and adds such amounts with an overflow check; both
 * functions leave their target untouched when they return false.
 */
#include "SaftAmount.h"

#include <limits>

bool parseAmount(const std::string &text, int64_t &out)
{
    // Beyond this whole part, hundredths no longer fit in int64_t.
    constexpr int64_t MaxWhole = (std::numeric_limits<int64_t>::max() - 99) / 100;
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t whole = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, digits = true) {
        const int d = text[i] - '0';
        // Tested before multiplying, so whole never exceeds MaxWhole and the step itself cannot
        // overflow.
        if (whole > (MaxWhole - d) / 10)
            return false;
        whole = whole * 10 + d;
    }
    int64_t frac = 0;
    int n = 0;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, digits = true)
            if (n < 2) { frac = frac * 10 + (text[i] - '0'); ++n; }
    }
    if (!digits || i != text.size())
        return false;
    // "12.5" leaves frac at 5 after one digit; padding makes it 50, and the result is 1250.
    while (n < 2) { frac *= 10; ++n; }
    out = (whole * 100 + frac) * (negative ? -1 : 1);
    return true;
}

bool addAmount(int64_t &sum, int64_t value)
{
    int64_t total = 0;
    if (__builtin_add_overflow(sum, value, &total))
        return false;
    sum = total;
    return true;
}
