// The VST 2 shared object as the other formats' tests load it to compare with: through dlopen and
// VSTPluginMain, with a host that answers nothing but its version, rendering a stereo signal in host
// blocks; and the normalised value a VST 2 host passes for a value in a parameter's user unit.
// Header only (Linux), for test programs that do not link the plug-in itself.
#pragma once

#include "formats/vst2/abi.h"
#include "formats/vst2/vendor_request.h"
#include "params/parameter_table.h"
#include "tests/support/block_render.h"
#include "tests/support/test_signal.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kivtest {

class Vst2Module {
  public:
    Vst2Module(const char* path, float rate, int block) : rate_(rate), block_(block) {
        module_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!module_) return;
        using Entry = vst2::AEffect* (*)(vst2::HostCallback);
        auto entry = reinterpret_cast<Entry>(dlsym(module_, "VSTPluginMain"));
        effect_ = entry ? entry(quietHost) : nullptr;
    }
    ~Vst2Module() {
        if (effect_) {
            effect_->dispatcher(effect_, vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
            effect_->dispatcher(effect_, vst2::effClose, 0, 0, nullptr, 0.0f);
        }
        if (module_) dlclose(module_);
    }
    Vst2Module(const Vst2Module&) = delete;
    Vst2Module& operator=(const Vst2Module&) = delete;

    bool ok() const { return effect_ != nullptr; }
    vst2::AEffect* effect() const { return effect_; }
    void setNormalised(int index, float value) { effect_->setParameter(effect_, index, value); }
    // A later parameter of the description, through our vendor request.
    bool setLater(int index, float native) {
        return effect_->dispatcher(effect_, vst2::effVendorSpecific, vst2::kVendorRequest, index, &native,
                                   1.0f) == 1;
    }
    std::string display(int index) {
        char text[128] = {};
        effect_->dispatcher(effect_, vst2::effGetParamDisplay, index, 0, text, 0.0f);
        return text;
    }
    // The program's name; selects it.
    std::string programName(int program) {
        setProgram(program);
        char text[128] = {};
        effect_->dispatcher(effect_, vst2::effGetProgramName, 0, 0, text, 0.0f);
        return text;
    }
    void setProgram(int program) {
        effect_->dispatcher(effect_, vst2::effSetProgram, 0, program, nullptr, 0.0f);
    }
    void start() {
        effect_->dispatcher(effect_, vst2::effSetSampleRate, 0, 0, nullptr, rate_);
        effect_->dispatcher(effect_, vst2::effSetBlockSize, 0, block_, nullptr, 0.0f);
        effect_->dispatcher(effect_, vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    // Between blocks, changes[block] is set (normalised values).
    Stereo render(const Stereo& in, int block,
                  const std::map<int, std::vector<std::pair<int, float>>>& changes = {}) {
        return renderInBlocks(
            in, block, changes, [&](int index, float value) { setNormalised(index, value); },
            [&](float* inL, float* inR, float* outL, float* outR, int n) {
                float* ins[2] = {inL, inR};
                float* outs[2] = {outL, outR};
                effect_->processReplacing(effect_, ins, outs, n);
            });
    }

  private:
    static intptr_t KIV_VSTCALL quietHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
        return opcode == vst2::audioMasterVersion ? 2400 : 0;
    }

    void* module_ = nullptr;
    vst2::AEffect* effect_ = nullptr;
    float rate_;
    int block_;
};

// The normalised value a VST 2 host passes for the applied value nearest to a value in the
// parameter's user unit (params/units.h): a boost below the centre is the linear gain less one, in
// percent.
inline float vst2NormalisedForUser(int index, float value) {
    double applied = value;
    if (params::info(index).unit == params::Unit::Boost && value < 0.0f)
        applied = value <= -100.0f ? -std::numeric_limits<double>::infinity()
                                   : 20.0 * std::log10(1.0 + value / 100.0);
    return params::normalisedForApplied(index, applied);
}

} // namespace kivtest
