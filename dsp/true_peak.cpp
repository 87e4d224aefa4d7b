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
constexpr int32_t kChunk = 64; // samples estimated together; their points live on the stack
constexpr double kBeta = 6.0;

double bessel0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Coefficients of both factors: [0] the three phases of 4, [1] the one phase of 2.
struct Filters {
    float four[3][kTaps];
    float two[1][kTaps];

    static void design(float* h, double fraction) {
        double w[kTaps];
        double sum = 0.0;
        for (int32_t k = 0; k < kTaps; ++k) {
            const double t = (kReach - 1 - k) + fraction; // distance of the sample from the point
            const double r = t / kReach;
            const double window =
                r * r >= 1.0 ? 0.0 : bessel0(kBeta * std::sqrt(1.0 - r * r)) / bessel0(kBeta);
            const double sinc = std::sin(M_PI * t) / (M_PI * t);
            w[k] = sinc * window;
            sum += w[k];
        }
        for (int32_t k = 0; k < kTaps; ++k)
            h[k] = static_cast<float>(w[k] / sum);
    }
    Filters() {
        for (int p = 1; p <= 3; ++p)
            design(four[p - 1], p / 4.0);
        design(two[0], 0.5);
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

constexpr int32_t kIntervals = kChunk + 16;         // intervals worked out a chunk, a whole number of lanes
constexpr int32_t kWindow = kIntervals + kTaps + 1; // samples they read, and one more for the last
constexpr int32_t kFirstSample = kReach;            // window index of x[0]

// One chunk of n (at most kChunk) estimates from x[0]; Phases points between two samples.
template <int W, int Phases>
__attribute__((always_inline)) inline void chunk(const float* x, float* peaks, int32_t n,
                                                 const float (*h)[kTaps]) {
    // The samples the chunk reads, from x[-kReach], zeros beyond what it may read.
    alignas(64) float window[kWindow];
    const int32_t valid = n + 2 * kReach;
    std::memcpy(window, x - kReach, sizeof(float) * static_cast<size_t>(valid));
    for (int32_t i = valid; i < kWindow; ++i)
        window[i] = 0.0f;
    // points[p][j]: point p + 1 of the interval from x[j - 1] to x[j].
    alignas(64) float points[Phases][kIntervals];
    // Every group of W intervals has its own sum, so that the sums of a chunk run side by side; each
    // adds its taps in the same order.
    constexpr int32_t kGroups = kIntervals / W;
    for (int p = 0; p < Phases; ++p) {
        Lanes<W> sum[kGroups];
#pragma GCC unroll 32
        for (int32_t g = 0; g < kGroups; ++g)
            sum[g] = Lanes<W>{};
        for (int32_t k = 0; k < kTaps; ++k) {
            const float c = h[p][k];
#pragma GCC unroll 32
            for (int32_t g = 0; g < kGroups; ++g)
                sum[g] = sum[g] + c * load<W>(window + g * W + k);
        }
        std::memcpy(points[p], sum, sizeof sum);
    }
    // The largest refined point inside each interval.
    alignas(64) float inside[kIntervals];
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
    alignas(64) float out[kChunk];
    for (int32_t i = 0; i < kChunk; i += W) {
        const Lanes<W> atSample = refined<W>(load<W>(points[Phases - 1] + i),
                                             load<W>(window + kFirstSample + i), load<W>(points[0] + i + 1));
        const Lanes<W> top = larger<W>(atSample, larger<W>(load<W>(inside + i), load<W>(inside + i + 1)));
        std::memcpy(out + i, &top, sizeof top);
    }
    std::memcpy(peaks, out, sizeof(float) * static_cast<size_t>(n));
}

template <int W, int Phases>
__attribute__((always_inline)) inline void run(const float* x, float* peaks, int32_t count,
                                               const float (*h)[kTaps]) {
    for (int32_t i = 0; i < count; i += kChunk)
        chunk<W, Phases>(x + i, peaks + i, count - i < kChunk ? count - i : kChunk, h);
}

void runPlain(const float* x, float* peaks, int32_t count, int32_t factor) {
    if (factor == 2)
        run<4, 1>(x, peaks, count, kFilters.two);
    else
        run<4, 3>(x, peaks, count, kFilters.four);
}

#if defined(KIV_TRUE_PEAK_WIDE)
__attribute__((target("avx2"))) void runAvx2(const float* x, float* peaks, int32_t count, int32_t factor) {
    if (factor == 2)
        run<8, 1>(x, peaks, count, kFilters.two);
    else
        run<8, 3>(x, peaks, count, kFilters.four);
}
__attribute__((target("avx512f"))) void runAvx512(const float* x, float* peaks, int32_t count,
                                                  int32_t factor) {
    if (factor == 2)
        run<16, 1>(x, peaks, count, kFilters.two);
    else
        run<16, 3>(x, peaks, count, kFilters.four);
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
    if (factor == 2) return p == 1 ? kFilters.two[0] : nullptr;
    return p >= 1 && p <= 3 ? kFilters.four[p - 1] : nullptr;
}

} // namespace dsp
