// White-box access to the audio path's private state, for tests that check its positions, rings
// and derived values directly.
#pragma once

#include "dsp/state.h"

namespace dsp {

struct CoreProbe {
    static MaximizerCore& at(const MaximizerCore& c) { return const_cast<MaximizerCore&>(c); }
    static ChannelState* channels(const MaximizerCore& c) { return at(c).channelStates_; }
    static int32_t& gainReadPos(const MaximizerCore& c) { return at(c).gainReadPos_; }
    static int32_t& gainResetPos(const MaximizerCore& c) { return at(c).gainResetPos_; }
    static int32_t ringLength(const MaximizerCore& c) { return c.ringLength_; }
    static float currentSampleRate(const MaximizerCore& c) { return c.currentSampleRate_; }
    static int32_t currentBlockSize(const MaximizerCore& c) { return c.currentBlockSize_; }
    static std::atomic<bool>& processingReady(const MaximizerCore& c) { return at(c).processingReady_; }
    static bool buffersAllocated(const MaximizerCore& c) { return c.buffersAllocated_; }
    static float* workL(const MaximizerCore& c) { return c.workL_; }
    static float* workR(const MaximizerCore& c) { return c.workR_; }
    static ChannelBands* bands(const MaximizerCore& c) { return at(c).bands_; }
    static dsp::Relaxed<bool>& announceChannelMode(const MaximizerCore& c) {
        return at(c).announceChannelMode_;
    }
    // The stages of the block path, one at a time (see MaximizerCore): a block's routing, then each
    // piece through the stages in order.
    using Routing = MaximizerCore::Routing;
    using Piece = MaximizerCore::Piece;
    static Routing routeBlock(MaximizerCore& c, float** inputs, float** outputs) {
        return c.routeBlock(inputs, outputs);
    }
    static void leaveOutChannels(MaximizerCore& c, const Piece& p, const Routing& r) {
        c.leaveOutChannels(p, r);
    }
    static bool inputAndEqualiser(MaximizerCore& c, const Piece& p, const Routing& r) {
        return c.inputAndEqualiser(p, r);
    }
    static void inputGainAndMeters(MaximizerCore& c, const Piece& p, const Routing& r, bool equalised) {
        c.inputGainAndMeters(p, r, equalised);
    }
    static void kneeAndLink(MaximizerCore& c, const Piece& p, const Routing& r) { c.kneeAndLink(p, r); }
    static void coreAndSmoother(MaximizerCore& c, const Piece& p, const Routing& r) {
        c.coreAndSmoother(p, r);
    }
    static void readOut(MaximizerCore& c, const Piece& p, const Routing& r) { c.readOut(p, r); }
    static void output(MaximizerCore& c, const Piece& p, const Routing& r) { c.output(p, r); }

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
