// The plug-in object: parameters, programs, identity, suspend and resume over the processing core.
#pragma once

#include "dsp/state.h"
#include "formats/shared/edit_queue.h"
#include "formats/vst2/effect_base.h"
#include "params/description.h"
#include "params/parameter_table.h"

#include <cstdint>

namespace vst2plugin {

using params::kAlgorithm;
using params::kAutoSelectChannels;
using params::kBassBoost;
using params::kBassFreq;
using params::kBodyBoost;
using params::kDullSharp;
using params::kEqDisplay;
using params::kEqOnOff;
using params::kForceChannels;
using params::kHiBoost;
using params::kLimiterGain;
using params::kMidBoost;
using params::kMidFreq;
using params::kNumParams;
using params::kOutGain;
using params::kSoftKnee;
using params::kStereoLink;
using params::kTrebleFreq;

constexpr int32_t kNumPrograms = params::kNumPrograms;
constexpr int kProgramNameLength = 23;

// One program: normalised values and a name of at most 23 characters.
struct MaximizerProgram {
    MaximizerProgram();
    dsp::RelaxedFloat values[params::kNumParams];
    char name[kProgramNameLength + 1];
};

using params::kParamTable;

class Maximizer : public vst2::AudioEffectX, private dsp::HostQueries {
  public:
    explicit Maximizer(vst2::HostCallback audioMaster);
    ~Maximizer() override;

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void setParameterAutomated(int32_t index, float value) override;
    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(int32_t index, char* text) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    void suspend() override;
    void resume() override;
    bool canMono(bool state) override;
    void setInitialDelay(int32_t delay) override;
    bool isInputConnected(int32_t input) override;
    bool getOutputProperties(int32_t index, vst2::VstPinProperties* properties) override;
    int32_t canHostDo(char* text) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t canDo(char* text) override;
    // The later parameters of the description (formats/vst2/vendor_request.h).
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;
    virtual bool sendVstEventsToHost(vst2::VstEvents* events);

    // Reports a natively written parameter to the host as an automated change.
    void pushParameter(int32_t index);

    // A parameter in its native unit, as stored.
    float nativeValue(int32_t index) const { return natives_.load(index); }
    // Every parameter at its native default, outside the programs (the start of a new instance).
    void storeDefaults();

    // Editor gestures: the value is stored at once; the host hears of the gesture and its values at
    // its next idle call (deliverEdits), on its own thread.
    void beginEdit(int32_t index);
    void setFromEditor(int32_t index, float native);
    void endEdit(int32_t index);
    void deliverEdits();

    // Every parameter's native value (stores reach the audio path's settings).
    params::NativeValues& natives() { return natives_; }
    dsp::MaximizerCore& core() { return core_; }
    const dsp::MaximizerCore& core() const { return core_; }
    dsp::Meters& meters() { return core_.meters(); }
    const dsp::Meters& meters() const { return core_.meters(); }

    bool constructionFailed() const { return constructionFailed_; }
    int32_t currentProgram() const { return curProgram_; }
    const MaximizerProgram* programAt(int32_t p) const {
        return programs_ && p >= 0 && p < kNumPrograms ? &programs_[p] : nullptr;
    }

  protected:
    bool constructionFailed_ = false;

  private:
    bool inputConnected(int32_t pin) override { return isInputConnected(pin); }
    bool outputConnected(int32_t pin) override { return isOutputConnected(pin); }
    void channelModeChanged() override;

    dsp::MaximizerCore core_;
    params::NativeValues natives_{core_.settings()};
    MaximizerProgram* programs_ = nullptr;
    formats::EditQueue edits_;
};

// The entry point hosts call, as a C++ function (the exported names wrap it); the plug-in with its
// editor.
vst2::AEffect* createEffectInstance(vst2::HostCallback host);

} // namespace vst2plugin
