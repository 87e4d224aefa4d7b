// The segment limiter: cuts each channel's waveform at zero crossings and at dips of its magnitude,
// gives every segment that reaches full scale the gain 1/peak and joins it to unity with shaped
// ramps, writing the gains into the gain ring ahead of the read position.
#pragma once

#include "dsp/state.h"

#include <cstdint>

namespace dsp {

// Ramp length in slots for a ramp shape: 105 at 0.5, 13 at the sharpest setting.
int32_t rampLength(float rampShape);

// Longest segment the core lets grow before it closes it: every write of a closing then still lands
// in slots the reader has not used. smoothRead is true when the frame reads the smoothed ring,
// which the smoother copies 1200 slots before the read.
int32_t longestSegment(int32_t rampLen, bool smoothRead);

// Triangular weight of point j in a window of n points (0 <= j <= n, n >= 1).
float rampWeightOf(int32_t j, int32_t n);

// State: channel.delayLine, gainRing, kneeBuf, writePos, scanPos, prevSample, halfWaveSign,
// segLength, lastSlope, lastExtremum, segPeak; smoothPos and smoothRing only for a segment that
// outgrew a limit shortened by a change of setting. Stores count knee-gained samples of work into
// the delay line and lowers gainRing slots; ringLength slots per ring. Runs before the smoother
// of the same block.
void limiterCore(ChannelState& channel, const float* work, float rampShape, int32_t count, bool falling,
                 int32_t ringLength, int32_t maxSegment);

// How the core goes through its samples is the tier's (dsp/simd.h): one sample at a time, or spans
// marked four or eight lanes at a time, stepping only where a span cannot go. Every way gives the
// same gains, delay line and state.

// Closes the segment in progress as if it ended with the newest sample, and puts the segment state
// back as resume leaves it. For a channel the frame leaves out: the samples of its open segment
// still in the delay line then leave reduced, and it starts afresh when taken back.
void closeOpenSegment(ChannelState& channel, float rampShape, bool falling, int32_t ringLength);

} // namespace dsp
