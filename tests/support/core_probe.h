// White-box access to the audio path's private state, for tests that check its positions, rings
// and derived values directly.
#pragma once

#include "dsp/state.h"

namespace dsp {

struct CoreProbe {
    static MaximizerCore& at(const MaximizerCore& c) { return const_cast<MaximizerCore&>(c); }
    static ChannelState* channels(const MaximizerCore& c) { return at(c).channelStates; }
    static int32_t& gainReadPos(const MaximizerCore& c) { return at(c).gainReadPos; }
    static int32_t& gainResetPos(const MaximizerCore& c) { return at(c).gainResetPos; }
    static int32_t ringLength(const MaximizerCore& c) { return c.ringLength; }
    static float currentSampleRate(const MaximizerCore& c) { return c.currentSampleRate; }
    static int32_t currentBlockSize(const MaximizerCore& c) { return c.currentBlockSize; }
    static std::atomic<int32_t>& processingReady(const MaximizerCore& c) { return at(c).processingReady; }
    static int32_t buffersAllocated(const MaximizerCore& c) { return c.buffersAllocated; }
    static float* workL(const MaximizerCore& c) { return c.workL; }
    static float* workR(const MaximizerCore& c) { return c.workR; }
    static Biquad* trebleFilter(const MaximizerCore& c) { return at(c).trebleFilter; }
    static float* trebleFollow(const MaximizerCore& c) { return at(c).trebleFollow; }
    static Relaxed<int8_t>& announceChannelMode(const MaximizerCore& c) { return at(c).announceChannelMode_; }
    // The snapshot the last block ran with (for the audio thread itself).
    static const ActiveSettings& current(const MaximizerCore& c) { return c.now_; }
    // The gains and coefficients the next block uses (derived now if a setting changed).
    static const ActiveSettings& derived(const MaximizerCore& c) {
        MaximizerCore& core = at(c);
        if (core.settings_.takeChanged()) core.applySettings();
        return core.now_;
    }
};

} // namespace dsp
