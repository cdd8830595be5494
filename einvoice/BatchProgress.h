#pragma once

#include <algorithm>
#include <cmath>

// The bar of a batch over n selected invoices: S = 100 / n rounded and D = 1; when that S is 0
// (more than 200 invoices) S = 1 and D = n / 100 rounded; with none S = 100. After the k-th
// invoice (from 0) the bar stands at k * S / D rounded, or 99 once that reaches 100; so with 300
// invoices it moves one step every three. Rounding is half away from zero, as amounts are.
class BatchProgress
{
public:
    explicit BatchProgress(int rows)
    {
        if (rows <= 0)
            return;
        m_step = int(std::lround(100.0 / rows));
        if (m_step == 0) {
            m_step = 1;
            m_divisor = std::max(1, int(std::lround(rows / 100.0)));
        }
    }
    int step() const { return m_step; }
    int divisor() const { return m_divisor; }
    int after(int k) const
    {
        const int at = int(std::lround(double(k) * m_step / m_divisor));
        return at >= 100 ? 99 : at;
    }

private:
    int m_step = 100;
    int m_divisor = 1;
};
