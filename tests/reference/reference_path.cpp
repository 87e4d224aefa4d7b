// Built with the DSP namespace renamed (see CMakeLists.txt): every type here is the reference's own.
#include "tests/reference/reference_path.h"

#include "dsp/state.h"
#include "dsp/tables.h"

namespace oracle {

struct ReferencePath::Core : dsp::MaximizerCore {
    Core() {
        channelStates = new dsp::ChannelState[2];
        announceChannelMode = 1;
        dsp::buildTables();
    }
    ~Core() override {
        processingReady = 0;
        if (buffersAllocated == 1) releaseBuffers();
        delete[] channelStates;
    }
    // Every pin connected, as the tests' hosts answer.
    bool hostInputConnected(int32_t) override { return true; }
    bool hostOutputConnected(int32_t) override { return true; }
    void hostPushParameter(int32_t) override {}
};

ReferencePath::ReferencePath() : core_(new Core) {}
ReferencePath::~ReferencePath() {
    delete core_;
}

void ReferencePath::setParameters(const float* native, int count) {
    for (int i = 0; i < count && i < dsp::kNumParamSlots; ++i)
        core_->paramValue[i] = native[i];
    core_->updateCoefficients();
}

bool ReferencePath::resume(float rate, int32_t block) {
    return core_->allocateBuffers(rate, block);
}

void ReferencePath::process(float** inputs, float** outputs, int32_t frames, bool accumulate) {
    core_->accumulateOutput = accumulate ? 1 : 0;
    core_->processBlock(inputs, outputs, frames);
    core_->accumulateOutput = 0;
}

Meters ReferencePath::meters() const {
    const dsp::MaximizerCore& m = *core_;
    return {m.meterPeakL, m.meterPeakR, m.meterGainL, m.meterGainR,
            m.meterFallL, m.meterFallR, m.kneeGainL,  m.kneeGainR};
}

} // namespace oracle
