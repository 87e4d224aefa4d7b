#include "dsp/simd.h"

#include "dsp/core_span.h"
#include "dsp/equaliser.h"
#include "dsp/true_peak.h"

#include <atomic>

namespace dsp {

namespace {

// The processor's widest tier; the check for AVX and AVX-512 includes the system's saving of the
// wide registers.
Tier probe() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx2"))
        return Tier::Avx512;
    if (__builtin_cpu_supports("avx2")) return Tier::Avx2;
    if (__builtin_cpu_supports("avx")) return Tier::Avx;
#endif
    return Tier::Sse2;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
constexpr MarkSpan kMark8 = &markSpan8;
constexpr LowerRun kLower8 = &lowerRun8;
constexpr BandsPairPass kChunks4 = &processBandsChunks4;
constexpr BandsPairPass kChunks8 = &processBandsChunks8;
constexpr TruePeaks kPeaks8 = &truePeaks8;
constexpr TruePeaks kPeaks16 = &truePeaks16;
#else
constexpr MarkSpan kMark8 = nullptr;
constexpr LowerRun kLower8 = nullptr;
constexpr BandsPairPass kChunks4 = nullptr;
constexpr BandsPairPass kChunks8 = nullptr;
constexpr TruePeaks kPeaks8 = &truePeaks4;
constexpr TruePeaks kPeaks16 = &truePeaks4;
#endif

// One row a tier.
constexpr Kernels kTable[kTiers] = {
    {Tier::Plain, nullptr, nullptr, nullptr, &truePeaks4},
    {Tier::Sse2, &markSpan4, nullptr, nullptr, &truePeaks4},
    {Tier::Avx, &markSpan4, nullptr, kChunks4, &truePeaks4},
    {Tier::Avx2, kMark8, kLower8, kChunks4, kPeaks8},
    {Tier::Avx512, kMark8, kLower8, kChunks8, kPeaks16},
};

const Tier kWidest = probe();
std::atomic<const Kernels*> inUse{&kTable[static_cast<int>(kWidest)]};

} // namespace

Tier widestTier() {
    return kWidest;
}

const Kernels& kernels() {
    return *inUse.load(std::memory_order_relaxed);
}

bool useTier(Tier tier) {
    if (static_cast<int>(tier) > static_cast<int>(kWidest)) return false;
    inUse.store(&kTable[static_cast<int>(tier)], std::memory_order_relaxed);
    return true;
}

const char* tierName(Tier tier) {
    static const char* const names[kTiers] = {"plain", "SSE2", "AVX", "AVX2", "AVX-512"};
    return names[static_cast<int>(tier)];
}

} // namespace dsp
