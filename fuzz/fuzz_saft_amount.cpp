// The checker's amount parser and its running sums: one amount per line, as the ledger's lines
// come; every amount that parses must print and parse back to itself.

#include "FuzzSupport.h"
#include "SaftAmount.h"

#include <string>

namespace {

// __int128 is no standard C++ type; __extension__ keeps pedantic builds from warning about it.
__extension__ typedef __int128 Wide;

// Writes hundredths as text with exactly two decimals: -5 becomes "-0.05" and 1050 becomes
// "10.50".
std::string printed(int64_t v)
{
    const bool negative = v < 0;
    // Negated as unsigned because the magnitude of INT64_MIN, 2^63, does not fit in int64_t.
    const uint64_t m = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    std::string cents = std::to_string(m % 100);
    if (cents.size() < 2)
        cents.insert(0, "0");
    return (negative ? "-" : "") + std::to_string(m / 100) + "." + cents;
}

// The same reading in 128 bits (the ledger's texts are short): what a 64-bit answer must match.
bool wideValue(const std::string &text, Wide &out)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        ++i;
    Wide whole = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        whole = whole * 10 + (text[i] - '0');
        // Stopping at 2^100 leaves room for the next step by ten and for the final times 100
        // within 128 bits.
        if (whole > (Wide(1) << 100))
            return false;
    }
    int cents = 0, n = 0;
    // Digits past the second decimal are read but dropped, not rounded: "1.239" gives 123.
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            if (n < 2) { cents = cents * 10 + (text[i] - '0'); ++n; }
    // Pads short decimals: "1.5" has cents 5 after one digit, becomes 50, and the result is 150.
    for (; n < 2; ++n)
        cents *= 10;
    out = (whole * 100 + cents) * (negative ? -1 : 1);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    int64_t sum = 0;
    Wide exact = 0;
    size_t start = 0;
    // With <=, an empty input and the empty text after a final line end are tried as amounts too.
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string text = input.substr(start, end - start);
        int64_t v = 0;
        if (parseAmount(text, v)) {
            Wide wide = 0;
            fuzz::check(wideValue(text, wide) && wide == v, "an amount was read wrongly", QString::fromStdString(text));
            int64_t again = 0;
            fuzz::check(parseAmount(printed(v), again) && again == v, "an amount does not read back",
                        QString::fromStdString(text + " -> " + printed(v)));
            const int64_t before = sum;
            exact += v;
            if (addAmount(sum, v)) {
                fuzz::check(Wide(sum) == exact, "a sum wrapped around", QString::fromStdString(text));
            } else {
                // A refusal is right only when the exact total lies outside 64 bits, and it must
                // leave sum as it was.
                fuzz::check(sum == before && (exact > INT64_MAX || exact < INT64_MIN),
                            "a sum that fits was refused, or one that does not fit changed the total");
                // Takes the refused amount back out, so both totals agree again for the next line.
                exact -= v;
            }
        }
        start = end + 1;
    }
    return 0;
}
