// The one choice of vector kernels: the processor is asked once which instruction sets it has, and
// one table holds the kernels of the widest tier it reaches (the core's span marking and long
// lowerings, the equaliser's pass over both channels, the true-peak detector). Every tier gives the
// same samples and state; a test or a benchmark may choose a lower one.
#pragma once

#include <cstdint>

namespace dsp {

struct BandSettings;
struct ChannelBands;
struct StereoBlock;
struct SpanMarks;
struct SpanStart;

// From the plainest up. Plain: the core one sample at a time, the bands frame by frame, the
// true-peak detector four lanes at a time (the build's own SSE2). Sse2: the core marks spans four
// lanes at a time. Avx: the bands in chunks, units of two frames. Avx2: the core marks spans eight
// lanes at a time and lowers long runs eight at a time; the detector eight lanes. Avx512: the bands
// in units of four frames; the detector sixteen lanes.
enum class Tier : uint8_t { Plain, Sse2, Avx, Avx2, Avx512 };
constexpr int kTiers = 5;

using MarkSpan = int32_t (*)(SpanStart& span, int32_t count, SpanMarks& marks);
using LowerRun = void (*)(float* p, int32_t n, float g);
using BandsPairPass = void (*)(const BandSettings& settings, ChannelBands& left, ChannelBands& right,
                               const StereoBlock& block);
using TruePeaks = void (*)(const float* x, float* peaks, int32_t count, int32_t factor);

struct Kernels {
    Tier tier;
    MarkSpan markSpan;       // null: the core takes one sample at a time
    LowerRun lowerRun;       // null: long runs lowered as short ones (blockops::lowerTo)
    BandsPairPass bandsPair; // null: the bands' pass frame by frame
    TruePeaks truePeaks;     // the detector's estimates (dsp/true_peak.h)
};

// The widest tier this processor and build reach (asked once, when the library is loaded).
Tier widestTier();
// The kernels in use: those of the widest tier unless useTier chose another.
const Kernels& kernels();
// For tests and benchmarks: the kernels of a tier from now on. Answers false, changing nothing, for
// a tier above the widest.
bool useTier(Tier tier);
const char* tierName(Tier tier);

} // namespace dsp
