// The parameter model: native values, the host's normalised view, names, value texts and labels.
#include "formats/vst2/Maximizer.h"
#include "params/number_text.h"
#include "params/parameter_table.h"

#include <cmath>
#include <cstring>

namespace vst2plugin {

using params::copyText;

using params::kParamTable;

namespace {

// What VST 2 hosts read: names of a fixed 22 characters and the labels beside the value texts,
// blanks where the text itself says enough.
constexpr int kParamNameLength = 22;
const char kBlanks12[] = "            ";
const char kBlanks13[] = "             ";
const char kBlanks14[] = "              ";

struct HostTexts {
    const char* name;
    const char* label;
};

const HostTexts kHostTexts[kNumParams] = {
    {"Limiter Gain          ", "db"},      {"Dull-Sharp            ", kBlanks12},
    {"Out Gain              ", "db"},      {"Algorithm             ", "Transient"},
    {"SoftKnee       S/M/H  ", kBlanks12}, {"Stereo Link           ", ""},
    {"Body Boost            ", "%"},       {"Bass Boost            ", kBlanks13},
    {"Mid  Boost            ", kBlanks13}, {"Hi   Boost            ", kBlanks13},
    {"Bass Freq             ", "Hz"},      {"Mid Freq              ", "Hz"},
    {"Treble Freq           ", "Hz"},      {"Auto Select Channels  ", kBlanks14},
    {"Force Channels  S/L/R ", kBlanks14}, {"EQ On/Off             ", kBlanks14},
    {"EQ Display            ", kBlanks14},
};

} // namespace

// Any thread: the value is stored whole, and the audio path takes it at the start of its next block.
void Maximizer::setParameter(int32_t index, float value) {
    if (index < 0 || index >= kNumParams) return;
    if (!params::limitNormalised(index, &value)) return;
    natives_.store(index, params::nativeOf(index, value));
    if (programs_) programs_[curProgram_].values[index] = value;
}

float Maximizer::getParameter(int32_t index) {
    if (index < 0 || index >= kNumParams) return 0.0f;
    return params::normalisedOf(index, nativeValue(index));
}

void Maximizer::setParameterAutomated(int32_t index, float value) {
    AudioEffectX::setParameterAutomated(index, value);
}

void Maximizer::pushParameter(int32_t index) {
    if (index < 0 || index >= kNumParams) return;
    setParameterAutomated(index, params::normalisedOf(index, nativeValue(index)));
}

// On the audio thread: the channel selection it found is already stored; the current program takes
// it and the host is told.
void Maximizer::channelModeChanged() {
    const float value = params::normalisedOf(kForceChannels, nativeValue(kForceChannels));
    if (programs_) programs_[curProgram_].values[kForceChannels] = value;
    callHost(vst2::audioMasterAutomate, kForceChannels, 0, nullptr, value);
}

// ---------------------------------------------------------------------------------------------------------
// Editor gestures

void Maximizer::beginEdit(int32_t index) {
    edits_.push({formats::EditEvent::kBegin, index, 0.0f});
}

void Maximizer::setFromEditor(int32_t index, float native) {
    if (index < 0 || index >= kNumParams) return;
    const float value = params::normalisedOf(index, native);
    setParameter(index, value);
    edits_.push({formats::EditEvent::kValue, index, value});
}

void Maximizer::endEdit(int32_t index) {
    edits_.push({formats::EditEvent::kEnd, index, 0.0f});
}

void Maximizer::deliverEdits() {
    formats::EditEvent e;
    while (edits_.pop(&e)) {
        switch (e.kind) {
        case formats::EditEvent::kBegin:
            callHost(vst2::audioMasterBeginEdit, e.index);
            break;
        case formats::EditEvent::kValue:
            callHost(vst2::audioMasterAutomate, e.index, 0, nullptr, e.value);
            break;
        case formats::EditEvent::kEnd:
            callHost(vst2::audioMasterEndEdit, e.index);
            break;
        }
    }
}

void Maximizer::getParameterName(int32_t index, char* text) {
    if (!text) return;
    if (index < 0 || index >= kNumParams) {
        *text = 0;
        return;
    }
    copyText(text, kHostTexts[index].name, kParamNameLength + 1);
}

void Maximizer::getParameterLabel(int32_t index, char* label) {
    if (!label) return;
    if (index < 0 || index >= kNumParams) {
        *label = 0;
        return;
    }
    copyText(label, kHostTexts[index].label, 15);
}

void Maximizer::getParameterDisplay(int32_t index, char* text) {
    if (!text) return;
    *text = 0;
    if (index < 0 || index >= kNumParams) return;
    kParamTable[index].display(nativeValue(index), text);
}

} // namespace vst2plugin
