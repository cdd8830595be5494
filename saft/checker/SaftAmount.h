#pragma once

#include <cstdint>
#include <string>

// Amounts of a D406 file in hundredths, exactly: the checker's sums never go through floating
// point.

// A plain decimal ("-12.5", "+3", ".75"); digits past the second decimal are dropped. False
// when the text is not such a decimal or does not fit in 64 bits of hundredths.
bool parseAmount(const std::string &text, int64_t &out);

// sum += value; false (sum unchanged) when the total would not fit.
bool addAmount(int64_t &sum, int64_t value);
