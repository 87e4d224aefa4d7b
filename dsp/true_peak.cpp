#include "dsp/true_peak.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KIV_TRUE_PEAK_WIDE 1
#endif

// The lanes are passed between functions inlined into one another; no call crosses an ABI.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace dsp {

namespace {

constexpr int32_t kTaps = kTruePeakTaps;
constexpr int32_t kReach = kTruePeakReach;
constexpr double kBeta = 6.0;
constexpr double kCutoff = 1.0; // of the Nyquist frequency
constexpr double kPi = 3.14159265358979323846;

double bessel0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Coefficients of both factors. A phase at p / 4 past a sample and the one at (4 - p) / 4 are
// mirror images (the sinc and the window are even), and the middle phase is its own mirror: each
// pair is applied to the sums and differences of the samples mirrored about the interval's centre,
// half the multiplications. even / odd: the halves of the first and last phase of 4, middle: the
// middle phase (of 4 and of 2); direct: every phase as it stands (what truePeakPhase answers).
struct Filters {
    float even[kReach], odd[kReach], middle[kReach];
    float direct4[3][kTaps], direct2[kTaps];

    static void design(double* h, double fraction) {
        double sum = 0.0;
        for (int32_t k = 0; k < kTaps; ++k) {
            const double t = (kReach - 1 - k) + fraction; // distance of the sample from the point
            const double r = t / kReach;
            const double window =
                r * r >= 1.0 ? 0.0 : bessel0(kBeta * std::sqrt(1.0 - r * r)) / bessel0(kBeta);
            const double sinc = std::sin(kPi * kCutoff * t) / (kPi * t);
            h[k] = sinc * window;
            sum += h[k];
        }
        for (int32_t k = 0; k < kTaps; ++k)
            h[k] /= sum;
    }
    Filters() {
        double first[kTaps], mid[kTaps], last[kTaps];
        design(first, 0.25);
        design(mid, 0.5);
        design(last, 0.75);
        for (int32_t k = 0; k < kReach; ++k) {
            even[k] = static_cast<float>(0.5 * (first[k] + first[kTaps - 1 - k]));
            odd[k] = static_cast<float>(0.5 * (first[k] - first[kTaps - 1 - k]));
            middle[k] = static_cast<float>(mid[k]);
        }
        for (int32_t k = 0; k < kTaps; ++k) {
            direct4[0][k] = static_cast<float>(first[k]);
            direct4[1][k] = static_cast<float>(mid[k]);
            direct4[2][k] = static_cast<float>(last[k]);
            direct2[k] = static_cast<float>(mid[k]);
        }
    }
};
const Filters kFilters; // designed when the library loads, never on the audio thread

// Lanes of W floats; every operation below is the float operation of one sample in each lane, so
// every width gives the same results.
// (A typedef in a class template: an alias template would drop the attribute.)
template <int W> struct LanesOf { typedef float type __attribute__((vector_size(4 * W))); };
template <int W> using Lanes = typename LanesOf<W>::type;

template <int W> __attribute__((always_inline)) inline Lanes<W> load(const float* p) {
    Lanes<W> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <int W> __attribute__((always_inline)) inline Lanes<W> larger(Lanes<W> a, Lanes<W> b) {
    return a > b ? a : b;
}

// The magnitude at the middle of three points, refined where it turns: the top of the parabola
// through them. The lift is at most an eighth of the two rises to the middle, so it stays bounded
// however flat the turn.
template <int W> __attribute__((always_inline)) inline Lanes<W> refined(Lanes<W> a, Lanes<W> b, Lanes<W> c) {
    // Float comparisons and blends only: masks combined as integers cost far more on some
    // instruction sets.
    const Lanes<W> one = Lanes<W>{} + 1.0f;
    const Lanes<W> sign = b < 0.0f ? -one : one;
    const Lanes<W> sa = a * sign, sb = b * sign, sc = c * sign;
    const Lanes<W> riseA = sb - sa, riseC = sb - sc;
    const Lanes<W> lower = riseA < riseC ? riseA : riseC; // at or above 0 where the magnitude turns
    const Lanes<W> curve = riseA + riseC;
    const Lanes<W> tiny = Lanes<W>{} + FLT_MIN;
    const Lanes<W> d = sc - sa; // 0 where the curve is 0
    const Lanes<W> lift = d * d / (8.0f * (curve > tiny ? curve : tiny));
    return lower >= 0.0f ? sb + lift : sb;
}

constexpr int32_t kIntervals = 192;        // intervals worked out a chunk: whole tiles at every width
constexpr int32_t kChunk = kIntervals - 1; // estimates a chunk (each reads the intervals on both sides)
constexpr int32_t kWindow = kIntervals + kTaps + 16; // samples the intervals read, with room
constexpr int32_t kFirstSample = kReach;             // window index of x[0]
constexpr int32_t kTile = 4;                         // groups of W intervals whose sums run side by side

// One chunk of n (at most kChunk) estimates from x[0]; Phases (3 or 1) points between two samples.
template <int W, int Phases>
__attribute__((always_inline)) inline void chunk(const float* x, float* peaks, int32_t n) {
    const Filters& f = kFilters;
    // The samples the chunk reads, from x[-kReach], zeros beyond what it may read.
    alignas(64) float window[kWindow];
    const int32_t valid = n + 2 * kReach;
    std::memcpy(window, x - kReach, sizeof(float) * static_cast<size_t>(valid));
    for (int32_t i = valid; i < kWindow; ++i)
        window[i] = 0.0f;
    // points[p][j]: point p + 1 of the interval from x[j - 1] to x[j], which reads window[j] to
    // window[j + kTaps - 1]. Each sum adds its taps in the same order at every width.
    alignas(64) float points[Phases][kIntervals + 16] = {}; // the padding: see the last loop
    static_assert(kIntervals % (kTile * 16) == 0, "whole tiles");
    for (int32_t base = 0; base < kIntervals; base += kTile * W) {
        Lanes<W> even[kTile], odd[kTile], middle[kTile];
#pragma GCC unroll 8
        for (int g = 0; g < kTile; ++g)
            even[g] = odd[g] = middle[g] = Lanes<W>{};
        for (int32_t k = 0; k < kReach; ++k) {
            const float e = f.even[k], o = f.odd[k], m = f.middle[k];
#pragma GCC unroll 8
            for (int g = 0; g < kTile; ++g) {
                const float* at = window + base + g * W;
                const Lanes<W> a = load<W>(at + k), b = load<W>(at + kTaps - 1 - k);
                const Lanes<W> sum = a + b;
                middle[g] = middle[g] + m * sum;
                if (Phases == 3) {
                    even[g] = even[g] + e * sum;
                    odd[g] = odd[g] + o * (a - b);
                }
            }
        }
#pragma GCC unroll 8
        for (int g = 0; g < kTile; ++g) {
            const int32_t j = base + g * W;
            if (Phases == 3) {
                const Lanes<W> first = even[g] + odd[g], last = even[g] - odd[g];
                std::memcpy(points[0] + j, &first, sizeof first);
                std::memcpy(points[Phases == 3 ? 1 : 0] + j, &middle[g], sizeof middle[g]);
                std::memcpy(points[Phases - 1] + j, &last, sizeof last);
            } else {
                std::memcpy(points[0] + j, &middle[g], sizeof middle[g]);
            }
        }
    }
    // The largest refined point inside each interval.
    alignas(64) float inside[kIntervals + 16] = {};
    for (int32_t j = 0; j < kIntervals; j += W) {
        Lanes<W> top = Lanes<W>{};
        for (int p = 0; p < Phases; ++p) {
            const Lanes<W> a = p == 0 ? load<W>(window + kFirstSample - 1 + j) : load<W>(points[p - 1] + j);
            const Lanes<W> c =
                p == Phases - 1 ? load<W>(window + kFirstSample + j) : load<W>(points[p + 1] + j);
            top = larger<W>(top, refined<W>(a, load<W>(points[p] + j), c));
        }
        std::memcpy(inside + j, &top, sizeof top);
    }
    alignas(64) float out[kIntervals];
    for (int32_t i = 0; i + W <= kIntervals; i += W) {
        // The last lane of the last group reads past the intervals: its estimate is not kept.
        const Lanes<W> atSample = refined<W>(load<W>(points[Phases - 1] + i),
                                             load<W>(window + kFirstSample + i), load<W>(points[0] + i + 1));
        const Lanes<W> top = larger<W>(atSample, larger<W>(load<W>(inside + i), load<W>(inside + i + 1)));
        std::memcpy(out + i, &top, sizeof top);
    }
    std::memcpy(peaks, out, sizeof(float) * static_cast<size_t>(n));
}

template <int W, int Phases>
__attribute__((always_inline)) inline void run(const float* x, float* peaks, int32_t count) {
    for (int32_t i = 0; i < count; i += kChunk)
        chunk<W, Phases>(x + i, peaks + i, count - i < kChunk ? count - i : kChunk);
}

void runPlain(const float* x, float* peaks, int32_t count, int32_t factor) {
    if (factor == 2)
        run<4, 1>(x, peaks, count);
    else
        run<4, 3>(x, peaks, count);
}

#if defined(KIV_TRUE_PEAK_WIDE)
__attribute__((target("avx2"))) void runAvx2(const float* x, float* peaks, int32_t count, int32_t factor) {
    if (factor == 2)
        run<8, 1>(x, peaks, count);
    else
        run<8, 3>(x, peaks, count);
}
__attribute__((target("avx512f"))) void runAvx512(const float* x, float* peaks, int32_t count,
                                                  int32_t factor) {
    if (factor == 2)
        run<16, 1>(x, peaks, count);
    else
        run<16, 3>(x, peaks, count);
}

int bestForm() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 2;
    if (__builtin_cpu_supports("avx2")) return 1;
    return 0;
}
const int kBestForm = bestForm();
std::atomic<int> form{kBestForm};
#endif

} // namespace

int32_t truePeakFactor(float sampleRate) {
    return sampleRate >= 88200.0f ? 2 : 4;
}

void truePeaks(const float* x, float* peaks, int32_t count, int32_t factor) {
    if (count <= 0) return;
#if defined(KIV_TRUE_PEAK_WIDE)
    const int f = form.load(std::memory_order_relaxed);
    if (f == 2)
        runAvx512(x, peaks, count, factor);
    else if (f == 1)
        runAvx2(x, peaks, count, factor);
    else
        runPlain(x, peaks, count, factor);
#else
    runPlain(x, peaks, count, factor);
#endif
}

bool setTruePeakForm(TruePeakForm wanted) {
    const int f = wanted == TruePeakForm::Plain ? 0 : wanted == TruePeakForm::Avx2 ? 1 : 2;
#if defined(KIV_TRUE_PEAK_WIDE)
    if (f > kBestForm) return false;
    form.store(f, std::memory_order_relaxed);
    return true;
#else
    return f == 0;
#endif
}

const float* truePeakPhase(int32_t factor, int32_t p) {
    if (factor == 2) return p == 1 ? kFilters.direct2 : nullptr;
    return p >= 1 && p <= 3 ? kFilters.direct4[p - 1] : nullptr;
}

} // namespace dsp
