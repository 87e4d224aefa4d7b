// The ideal true peak of a signal, as the tests measure it: the reconstruction by a Kaiser-windowed
// sinc of 2048 input samples (beta 10, in double; the samples outside the signal are 0). A 16x grid
// through a shorter filter (48 taps) finds the candidates, every local maximum within 1.4 dB of the
// largest (the 4000 largest of them at most), and a golden-section search with the long filter
// finds the top of each within an eighth of a sample of its point. The reference of the true-peak
// tests of the audio path and of kivmax's meter.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>
namespace kivtest {
constexpr int kHalf = 1024;
constexpr double kBeta = 10.0;
inline double bessel0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 80; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}
inline double kaiserSinc(double d, int half, double beta) {
    const double r = d / half;
    if (r * r >= 1.0) return 0.0;
    const double sinc = d == 0.0 ? 1.0 : std::sin(M_PI * d) / (M_PI * d);
    return sinc * bessel0(beta * std::sqrt(1.0 - r * r)) / bessel0(beta);
}
struct LongKernel {
    static constexpr int kRes = 1024;
    std::vector<double> table; // d = i / kRes, 0 .. kHalf
    LongKernel() : table(static_cast<size_t>(kHalf) * kRes + 2) {
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = kaiserSinc(static_cast<double>(i) / kRes, kHalf, kBeta);
    }
    double at(double d) const {
        d = std::fabs(d) * kRes;
        const size_t i = static_cast<size_t>(d);
        if (i + 1 >= table.size()) return 0.0;
        const double f = d - i;
        return table[i] + f * (table[i + 1] - table[i]);
    }
};
inline const LongKernel& longKernel() {
    static LongKernel k;
    return k;
}
inline double reconstruct(const float* x, long n, double t) {
    const LongKernel& k = longKernel();
    const long first = static_cast<long>(std::floor(t)) - kHalf + 1;
    double sum = 0.0;
    for (long j = 0; j < 2 * kHalf; ++j) {
        const long i = first + j;
        if (i < 0 || i >= n) continue;
        sum += x[i] * k.at(t - static_cast<double>(i));
    }
    return sum;
}
inline double idealPeak(const float* x, long n) {
    constexpr int kMed = 24, kPh = 16;
    double med[kPh][2 * kMed];
    for (int p = 0; p < kPh; ++p)
        for (int j = 0; j < 2 * kMed; ++j)
            med[p][j] = kaiserSinc(kMed - 1 - j + p / 16.0, kMed, 7.0);
    std::vector<double> grid;
    grid.reserve(static_cast<size_t>(n + 8) * kPh);
    for (long i = -4; i < n + 4; ++i)
        for (int p = 0; p < kPh; ++p) {
            double s = 0.0;
            for (int j = 0; j < 2 * kMed; ++j) {
                const long k = i - kMed + 1 + j;
                if (k >= 0 && k < n) s += x[k] * med[p][j];
            }
            grid.push_back(std::fabs(s));
        }
    double top = 0.0;
    for (double g : grid)
        top = std::max(top, g);
    for (long i = 0; i < n; ++i)
        top = std::max(top, static_cast<double>(std::fabs(x[i])));
    std::vector<std::pair<double, size_t>> cand;
    for (size_t i = 1; i + 1 < grid.size(); ++i)
        if (grid[i] >= grid[i - 1] && grid[i] >= grid[i + 1] && grid[i] >= top * 0.85)
            cand.push_back({grid[i], i});
    std::sort(cand.begin(), cand.end(), [](auto& a, auto& b) { return a.first > b.first; });
    if (cand.size() > 4000) cand.resize(4000);
    double best = 0.0;
    for (long i = 0; i < n; ++i)
        best = std::max(best, static_cast<double>(std::fabs(x[i])));
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    for (auto& c : cand) {
        const double t0 = static_cast<double>(c.second) / kPh - 4.0;
        double lo = t0 - 2.0 / kPh, hi = t0 + 2.0 / kPh;
        double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
        double f1 = std::fabs(reconstruct(x, n, m1)), f2 = std::fabs(reconstruct(x, n, m2));
        for (int k = 0; k < 18; ++k) {
            if (f1 > f2) {
                hi = m2;
                m2 = m1;
                f2 = f1;
                m1 = hi - g * (hi - lo);
                f1 = std::fabs(reconstruct(x, n, m1));
            } else {
                lo = m1;
                m1 = m2;
                f1 = f2;
                m2 = lo + g * (hi - lo);
                f2 = std::fabs(reconstruct(x, n, m2));
            }
        }
        best = std::max({best, f1, f2});
    }
    return best;
}
} // namespace kivtest
