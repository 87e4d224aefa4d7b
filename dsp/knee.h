// The soft knee in front of the limiter: a gain per sample that pulls magnitudes above full scale
// down along a cubic curve, with a fast attack and a slow, accelerating release.
#pragma once

#include "dsp/state.h"

#include <cstdint>

namespace dsp {

// Knee range of each speed ("Slow", "Medium", "Fast").
double kneeRange(int knee);

// State: channel.kneeGain, channel.kneeRelease. Reads work, writes one gain per sample to kneeBuf.
// enabled false gives gain 1 throughout. Nothing happens for a count of 0 or less.
void kneeStage(ChannelState& channel, const float* work, float* kneeBuf, int knee, bool enabled,
               int32_t count);

// Both channels, enabled, in one pass: the same gains as kneeStage on each. With link, both kneeBufs
// receive the smaller of the two gains of every sample (the channels' own gains stay unlinked).
void kneeStagePair(ChannelState& left, ChannelState& right, const float* workL, const float* workR, int knee,
                   bool link, int32_t count);

} // namespace dsp
