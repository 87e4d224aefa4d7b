// The parameter model: native values, the host's normalised view, names, value texts and labels.
#include "editor/MaximizerEditor.h"
#include "plugin/Maximizer.h"

#include <cmath>
#include <cstring>

using vst2::copyText;
using vst2::float2string;
using vst2::long2string;

const ParamInfo kParamTable[kNumParams] = {
    {"Limiter Gain          ", 393, 207}, {"Dull-Sharp            ", 162, 150},
    {"Out Gain              ", 196, 196}, {"Algorithm             ", 5, 3},
    {"SoftKnee       S/M/H  ", 2, 2},     {"Stereo Link           ", 1, 1},
    {"Body Boost            ", 387, 0},   {"Bass Boost            ", 282, 141},
    {"Mid  Boost            ", 282, 141}, {"Hi   Boost            ", 282, 141},
    {"Bass Freq             ", 500, 100}, {"Mid Freq              ", 3000, 800},
    {"Treble Freq           ", 20000, 3000}, {"Auto Select Channels  ", 1, 1},
    {"Force Channels  S/L/R ", 2, 0},     {"EQ On/Off             ", 1, 1},
    {"EQ Display            ", 1, 0},
};

namespace {

constexpr float kInv162 = 0.0061728396f;
constexpr float kInv387 = 0.0025839794f;
constexpr float kInv141 = 0.0070921984f;
constexpr float kPercent141 = 100.05f;

const char* const kAlgorithmNames[] = {"Full", "Smooth", "Falling", "Full SK", "Smooth SK", "Falling SK"};
const char* const kKneeNames[] = {"Slow", "Medium", "Fast"};
const char* const kChannelNames[] = {"Stereo", "Left", "Right"};

const char kBlanks12[] = "            ";
const char kBlanks13[] = "             ";
const char kBlanks14[] = "              ";

// Lower limits applied to the normalised value: index, smallest native value.
struct LowerLimit {
    int index;
    float native;
};
constexpr LowerLimit kLowerLimits[] = {{kLimiterGain, 8}, {kBassFreq, 80}, {kMidFreq, 500}, {kTrebleFreq, 3000}};

int truncOf(float v) { return static_cast<int>(std::trunc(v)); }

void pickText(char* text, const char* const* names, int count, int choice) {
    if (choice >= 0 && choice < count) copyText(text, names[choice], 11);
}

void boostText(float v, char* text) {
    const int whole = truncOf(v);
    if (whole > 140) {
        long2string(static_cast<int32_t>(std::trunc((static_cast<double>(v) - 141.0) * kInv141 * kPercent141)),
                    text);
        std::strcat(text, "%");
    } else if (whole == 0) {
        copyText(text, "inf", 4);
    } else {
        float2string(static_cast<float>(20.0 * std::log10(static_cast<double>(v) * kInv141)), text, 4);
        std::strcat(text, "db");
    }
}

} // namespace

void Maximizer::setParameter(int32_t index, float value) {
    if (index < 0 || index >= kNumParams) return;
    if (std::isnan(value)) return;
    if (value < 0.0f) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    for (const LowerLimit& limit : kLowerLimits)
        if (limit.index == index && value * paramMax[index] < limit.native) value = limit.native / paramMax[index];

    paramValue[index] = paramMax[index] * value;
    if (programs) programs[curProgram].values[index] = value;
    updateCoefficients();

    if (index == kEqDisplay) {
        const int n = truncOf(value * paramMax[kEqDisplay]);
        if (n != lastEqDisplay) {
            lastEqDisplay = static_cast<int8_t>(n);
            if (maximizerEditor) maximizerEditor->fitHostWindow();
        }
    }
}

float Maximizer::getParameter(int32_t index) {
    if (index < 0 || index >= kNumParams) return 0.0f;
    return paramValue[index] / paramMax[index];
}

void Maximizer::setParameterAutomated(int32_t index, float value) { AudioEffectX::setParameterAutomated(index, value); }

void Maximizer::pushParameter(int32_t index) {
    if (index < 0 || index >= kNumParams) return;
    setParameterAutomated(index, paramValue[index] / paramMax[index]);
}

void Maximizer::getParameterName(int32_t index, char* text) {
    if (!text) return;
    if (index < 0 || index >= kNumParams) {
        *text = 0;
        return;
    }
    copyText(text, paramNames[index], kParamNameLength + 1);
}

void Maximizer::getParameterLabel(int32_t index, char* label) {
    if (!label) return;
    static const char* const labels[kNumParams] = {
        "db",      "            ", "db",      "Transient", "            ", "", "%", kBlanks13, kBlanks13, kBlanks13,
        "Hz",      "Hz",           "Hz",      kBlanks14,   kBlanks14,      kBlanks14, kBlanks14};
    (void)kBlanks12;
    if (index < 0 || index >= kNumParams) {
        *label = 0;
        return;
    }
    copyText(label, labels[index], 15);
}

void Maximizer::getParameterDisplay(int32_t index, char* text) {
    if (!text) return;
    *text = 0;
    if (index < 0 || index >= kNumParams) return;
    const float v = paramValue[index];
    switch (index) {
    case kLimiterGain:
        float2string(static_cast<float>(20.0 * std::log10(static_cast<double>(inputGain))), text, 4);
        break;
    case kDullSharp:
        float2string(static_cast<float>(static_cast<double>(v) * kInv162 * 100.0), text, 4);
        break;
    case kOutGain:
        float2string(static_cast<float>(20.0 * std::log10(static_cast<double>(outputGain))), text, 4);
        break;
    case kAlgorithm:
        pickText(text, kAlgorithmNames, 6, truncOf(v));
        break;
    case kSoftKnee:
        pickText(text, kKneeNames, 3, truncOf(v));
        break;
    case kStereoLink:
        copyText(text, truncOf(v) == 0 ? "Off" : "Linked", 11);
        break;
    case kBodyBoost:
        long2string(static_cast<int32_t>(std::trunc(static_cast<double>(v) * kInv387 * 100.0)), text);
        break;
    case kBassBoost:
    case kMidBoost:
    case kHiBoost:
        boostText(v, text);
        break;
    case kBassFreq:
    case kMidFreq:
    case kTrebleFreq:
        long2string(truncOf(v), text);
        break;
    case kAutoSelectChannels: {
        static const char* const names[] = {"Off", "On"};
        pickText(text, names, 2, truncOf(v));
        break;
    }
    case kForceChannels:
        pickText(text, kChannelNames, 3, truncOf(v));
        break;
    case kEqOnOff:
        copyText(text, truncOf(v) == 0 ? "Off" : "On", 11);
        break;
    case kEqDisplay:
        copyText(text, truncOf(v) == 0 ? "Closed" : "Open", 11);
        break;
    default:
        break;
    }
}
