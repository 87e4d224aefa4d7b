// Built with the DSP namespace renamed (see CMakeLists.txt): every type here is the reference's own.
#include "tests/oracles/reference/reference_path.h"

#include "dsp/state.h"
#include "dsp/tables.h"

namespace oracle {

struct ReferencePath::Core final : dsp::HostQueries {
    Core() : core(*this) { dsp::buildTables(); }
    // Every pin connected, as the tests' hosts answer.
    bool inputConnected(int32_t) override { return true; }
    bool outputConnected(int32_t) override { return true; }
    void channelModeChanged() override {}
    dsp::MaximizerCore core;
};

namespace {

using dsp::StoredSettings;

// The setting of each parameter, in the host's order (EQ Display has none). The reference is built
// under a namespace of its own and cannot read the description's table, which names the product's
// settings.
const dsp::Settings::Field kSettingOf[] = {
    &StoredSettings::limiterGain,
    &StoredSettings::dullSharp,
    &StoredSettings::outGain,
    &StoredSettings::algorithm,
    &StoredSettings::softKnee,
    &StoredSettings::stereoLink,
    &StoredSettings::bodyBoost,
    &StoredSettings::bassBoost,
    &StoredSettings::midBoost,
    &StoredSettings::hiBoost,
    &StoredSettings::bassFreq,
    &StoredSettings::midFreq,
    &StoredSettings::trebleFreq,
    &StoredSettings::autoSelectChannels,
    &StoredSettings::forceChannels,
    &StoredSettings::eqOn,
    nullptr,
};
constexpr int kParameters = static_cast<int>(sizeof kSettingOf / sizeof kSettingOf[0]);

} // namespace

ReferencePath::ReferencePath() : core_(new Core) {}
ReferencePath::~ReferencePath() {
    delete core_;
}

void ReferencePath::setParameters(const float* native, int count) {
    for (int i = 0; i < count && i < kParameters; ++i)
        if (kSettingOf[i]) core_->core.settings().store(kSettingOf[i], native[i]);
}

bool ReferencePath::resume(float rate, int32_t block) {
    return core_->core.resume(rate, block);
}

void ReferencePath::process(float** inputs, float** outputs, int32_t frames, bool accumulate) {
    core_->core.process(inputs, outputs, frames, accumulate);
}

Meters ReferencePath::meters() const {
    const dsp::Meters& m = core_->core.meters();
    return {m.meterPeakL, m.meterPeakR, m.meterGainL, m.meterGainR,
            m.meterFallL, m.meterFallR, m.kneeGainL,  m.kneeGainR};
}

} // namespace oracle
