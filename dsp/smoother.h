// The second stage behind the limiter: copies the raw gains into the smoothed ring 1200 slots
// before they are read, and replaces the step between two gain plateaus below unity by a line.
#pragma once

#include "dsp/state.h"

#include <cstdint>

namespace dsp {

// State: channel.gainRing (read), smoothRing (written), smoothPos, smoothState, runLength,
// transitionCount, plateauLen, plateauGain, smoothPrev. Advances over count slots; ringLength
// slots per ring. Nothing happens for a count of 0 or less.
void smoothGains(ChannelState& channel, int32_t count, int32_t ringLength);

} // namespace dsp
