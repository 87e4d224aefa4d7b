// The core's spans: what its span marking reads and carries, and the marks it leaves, shared by the
// core (limiter.cpp, four lanes) and the eight-lane marking (limiter_avx2.cpp).
#pragma once

#include "dsp/simd.h"

#include <cstdint>

namespace dsp {

constexpr int32_t kSpanLength = 1024;            // samples one span marks at most, a multiple of 64
constexpr uint32_t kFullScaleBits = 0x3f800000u; // 1.0f

// One bit a sample of a span, from its first sample: where a segment closes of itself (a turn below
// the last extremum, or a zero crossing), where the magnitude reaches full scale, and where the slope
// is recorded (a turn or a crossing).
struct SpanMarks {
    uint64_t closes[kSpanLength / 64];
    uint64_t loud[kSpanLength / 64];
    uint64_t moves[kSpanLength / 64];
};

// Where a span starts: its samples and knee gains, the delay line at the write position, the sample
// and the slope before it, and the extremum (left as it stands after the last marked sample).
struct SpanStart {
    const float* work;
    const float* knee;
    float* delay;
    float prev;
    uint32_t slopeBits;
    uint32_t extBits;
};

// The first stage of a span of count samples (a multiple of 16, within the ring): the knee-gained
// samples into the delay line and the marks of every sample, sixteen at a time. The marks need no
// segment state: which samples turn, cross zero or fall below the last extremum follows from the
// samples alone. Answers how many samples were marked: it stops before the first sixteen holding a
// sample of 0 or a difference of 0 (those go one at a time). Four lanes (SSE2) and eight (AVX2) give
// the same marks.
int32_t markSpan4(SpanStart& span, int32_t count, SpanMarks& marks);
int32_t markSpan8(SpanStart& span, int32_t count, SpanMarks& marks);

// p[i] = the smaller of p[i] and g, eight lanes at a time (AVX; the minimums of blockops::lowerTo).
void lowerRun8(float* p, int32_t n, float g);

} // namespace dsp
