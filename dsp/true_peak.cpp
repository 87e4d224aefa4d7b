#include "dsp/true_peak.h"

#include "dsp/simd.h"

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

// The coefficients, as constants so that every build and platform computes with the same floats
// (designed in double, each rounded once to float). Phase p of four, the point
// at p / 4 past a sample x[0], weighs x[k - 15] (k = 0 .. 31) by the sinc at that distance in a
// Kaiser window of beta 6 over 16 samples each side, cut off at the Nyquist frequency, the phase
// scaled to a sum of 1. The phases at 1/4 and 3/4 are mirror images (the sinc and the window are
// even) and the one at 1/2 is its own, so each is applied to the sums and differences of the samples
// mirrored about the interval's centre: even and odd are the halves of the phase at 1/4 (its first
// 16 coefficients are even + odd, its last 16 reversed even - odd), middle the first half of the
// phase at 1/2 (of four and of two).
struct Filters {
    float even[kReach], odd[kReach], middle[kReach];
};
// clang-format off
const Filters kFilters = {
    {-0.000358761841f, 0.000788713282f, -0.00145945337f, 0.00244543585f, -0.00383414282f, 0.00572973024f, -0.00826030038f, 0.0115920976f, -0.0159572773f, 0.0217099283f, -0.0294463728f, 0.0402904414f, -0.0566800162f, 0.0851116776f, -0.150798738f, 0.599127054f},
    {-8.2575636e-05f, 0.00013437173f, -0.000203318676f, 0.000292393088f, -0.000405188708f, 0.000546556432f, -0.000723823265f, 0.000949129928f, -0.00124410423f, 0.00164989394f, -0.00225094543f, 0.0032394391f, -0.00512563903f, 0.00964835752f, -0.026311947f, 0.300763637f},
    {-0.000499604328f, 0.00110490364f, -0.00205026125f, 0.00344090466f, -0.00540040853f, 0.00807577651f, -0.0116475867f, 0.0163497999f, -0.0225084275f, 0.0306193568f, -0.0415146127f, 0.0567536801f, -0.079688102f, 0.11908184f, -0.207208619f, 0.635091364f},
};
// clang-format on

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

} // namespace

void truePeaks4(const float* x, float* peaks, int32_t count, int32_t factor) {
    if (factor == 2)
        run<4, 1>(x, peaks, count);
    else
        run<4, 3>(x, peaks, count);
}

#if defined(KIV_TRUE_PEAK_WIDE)
__attribute__((target("avx2"))) void truePeaks8(const float* x, float* peaks, int32_t count, int32_t factor) {
    if (factor == 2)
        run<8, 1>(x, peaks, count);
    else
        run<8, 3>(x, peaks, count);
}
__attribute__((target("avx512f"))) void truePeaks16(const float* x, float* peaks, int32_t count,
                                                    int32_t factor) {
    if (factor == 2)
        run<16, 1>(x, peaks, count);
    else
        run<16, 3>(x, peaks, count);
}
#endif

int32_t truePeakFactor(float sampleRate) {
    return sampleRate >= 88200.0f ? 2 : 4;
}

void truePeaks(const float* x, float* peaks, int32_t count, int32_t factor) {
    if (count > 0) kernels().truePeaks(x, peaks, count, factor);
}

} // namespace dsp
