#include "params/parameter_table.h"

#include "dsp/coefficients.h"
#include "params/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace params {

namespace {

constexpr float kInv162 = 0.0061728396f;
constexpr float kInv387 = 0.0025839794f;
constexpr float kInv141 = 0.0070921984f;
constexpr float kPercent141 = 100.05f;
constexpr float kNoReset = std::numeric_limits<float>::quiet_NaN();

const char* const kAlgorithmNames[] = {"Full", "Smooth", "Falling", "Full SK", "Smooth SK", "Falling SK"};
const char* const kKneeNames[] = {"Slow", "Medium", "Fast"};
const char* const kLinkNames[] = {"Off", "Linked"};
const char* const kOffOn[] = {"Off", "On"};
const char* const kChannelNames[] = {"Stereo", "Left", "Right"};
const char* const kDisplayNames[] = {"Closed", "Open"};

using dsp::truncOf;

void decibelText(double gain, char* text) {
    float2string(static_cast<float>(20.0 * std::log10(gain)), text, 4);
}

void limiterGainText(float v, char* text) {
    decibelText(dsp::inputGainFor(v), text);
}
void outGainText(float v, char* text) {
    decibelText(dsp::outputGainFor(v), text);
}
void dullSharpText(float v, char* text) {
    float2string(static_cast<float>(static_cast<double>(v) * kInv162 * 100.0), text, 4);
}
void bodyText(float v, char* text) {
    long2string(static_cast<int32_t>(std::trunc(static_cast<double>(v) * kInv387 * 100.0)), text);
}
void frequencyText(float v, char* text) {
    long2string(truncOf(v), text);
}

void boostText(float v, char* text) {
    const int whole = truncOf(v);
    if (whole > 140) {
        long2string(static_cast<int32_t>(
                        std::trunc((static_cast<double>(v) - kNeutralBoost) * kInv141 * kPercent141)),
                    text);
        std::strcat(text, "%");
    } else if (whole == 0) {
        copyText(text, "inf", 4);
    } else {
        float2string(static_cast<float>(20.0 * std::log10(static_cast<double>(v) * kInv141)), text, 4);
        std::strcat(text, "db");
    }
}

template <const char* const* Names, int Count> void choiceText(float v, char* text) {
    const int choice = truncOf(v);
    if (choice >= 0 && choice < Count) copyText(text, Names[choice], 11);
}

constexpr DragRule kNoDrag = {0, 0, 0, false};

} // namespace

// clang-format off
const ParamInfo kParamTable[kNumParams] = {
    // name                  symbol                  max    lowest default       display                          unit           choices          n  reset          drag                      scope
    {"Limiter Gain",         "limiter_gain",         393,   8,     207,          limiterGainText,                 Unit::Decibel, nullptr,         0, kNoReset,      {35, 0.4149, 208, false}, Scope::Everywhere},
    {"Dull-Sharp",           "dull_sharp",           162,   0,     150,          dullSharpText,                   Unit::Percent, nullptr,         0, 150,           {70, 0, 0, false},        Scope::Everywhere},
    {"Out Gain",             "out_gain",             196,   0,     196,          outGainText,                     Unit::Decibel, nullptr,         0, 196,           {0, 1, 0, true},          Scope::Everywhere},
    {"Algorithm",            "algorithm",            5,     0,     3,            choiceText<kAlgorithmNames, 6>,  Unit::Choice,  kAlgorithmNames, 6, kNoReset,      kNoDrag,                  Scope::Everywhere},
    {"SoftKnee S/M/H",       "soft_knee",            2,     0,     2,            choiceText<kKneeNames, 3>,       Unit::Choice,  kKneeNames,      3, kNoReset,      kNoDrag,                  Scope::Everywhere},
    {"Stereo Link",          "stereo_link",          1,     0,     1,            choiceText<kLinkNames, 2>,       Unit::Switch,  kLinkNames,      2, kNoReset,      kNoDrag,                  Scope::Everywhere},
    {"Body Boost",           "body_boost",           387,   0,     dsp::kNeutralBody, bodyText,                   Unit::Percent, nullptr,         0, dsp::kNeutralBody, {56, 0, 0, false},    Scope::Everywhere},
    {"Bass Boost",           "bass_boost",           282,   0,     kNeutralBoost, boostText,                      Unit::Boost,   nullptr,         0, kNeutralBoost, {56, 0, 0, false},        Scope::Everywhere},
    {"Mid Boost",            "mid_boost",            282,   0,     kNeutralBoost, boostText,                      Unit::Boost,   nullptr,         0, kNeutralBoost, {56, 0, 0, false},        Scope::Everywhere},
    {"Hi Boost",             "hi_boost",             282,   0,     kNeutralBoost, boostText,                      Unit::Boost,   nullptr,         0, kNeutralBoost, {56, 0, 0, false},        Scope::Everywhere},
    {"Bass Freq",            "bass_freq",            500,   80,    100,          frequencyText,                   Unit::Hertz,   nullptr,         0, kNoReset,      {0, 1, 0, true},          Scope::Everywhere},
    {"Mid Freq",             "mid_freq",             3000,  500,   800,          frequencyText,                   Unit::Hertz,   nullptr,         0, kNoReset,      {0, 10, 0, true},         Scope::Everywhere},
    {"Treble Freq",          "treble_freq",          20000, 3000,  3000,         frequencyText,                   Unit::Hertz,   nullptr,         0, kNoReset,      {0, 10, 0, true},         Scope::Everywhere},
    {"Auto Select Channels", "auto_select_channels", 1,     0,     1,            choiceText<kOffOn, 2>,           Unit::Switch,  kOffOn,          2, kNoReset,      kNoDrag,                  Scope::Everywhere},
    {"Force Channels S/L/R", "force_channels",       2,     0,     0,            choiceText<kChannelNames, 3>,    Unit::Choice,  kChannelNames,   3, kNoReset,      kNoDrag,                  Scope::Everywhere},
    {"EQ On/Off",            "eq_on",                1,     0,     1,            choiceText<kOffOn, 2>,           Unit::Switch,  kOffOn,          2, kNoReset,      kNoDrag,                  Scope::Everywhere},
    {"EQ Display",           "eq_display",           1,     0,     0,            choiceText<kDisplayNames, 2>,    Unit::Switch,  kDisplayNames,   2, kNoReset,      kNoDrag,                  Scope::EditorState},
};
// clang-format on

namespace {

using dsp::StoredSettings;

// The audio path's setting of each parameter (EQ Display, the editor's state, has none).
// clang-format off
const dsp::Settings::Field kSettings[kNumParams] = {
    &StoredSettings::limiterGain, &StoredSettings::dullSharp, &StoredSettings::outGain,
    &StoredSettings::algorithm,   &StoredSettings::softKnee,  &StoredSettings::stereoLink,
    &StoredSettings::bodyBoost,   &StoredSettings::bassBoost, &StoredSettings::midBoost,
    &StoredSettings::hiBoost,     &StoredSettings::bassFreq,  &StoredSettings::midFreq,
    &StoredSettings::trebleFreq,  &StoredSettings::autoSelectChannels, &StoredSettings::forceChannels,
    &StoredSettings::eqOn,        nullptr, // EQ Display
};
// clang-format on

} // namespace

dsp::Settings::Field settingOf(int index) {
    return index >= 0 && index < kNumParams ? kSettings[index] : nullptr;
}

void storeSetting(dsp::Settings& settings, int index, float native) {
    if (const dsp::Settings::Field f = settingOf(index)) settings.store(f, native);
}

float loadSetting(const dsp::Settings& settings, int index) {
    const dsp::Settings::Field f = settingOf(index);
    return f ? settings.load(f) : 0.0f;
}

float NativeValues::load(int index) const {
    if (index < 0 || index >= kNumParams) return 0.0f;
    const dsp::Settings::Field f = kSettings[index];
    return f ? settings_.load(f) : own_[index].load();
}

void NativeValues::store(int index, float native) {
    if (index < 0 || index >= kNumParams) return;
    if (const dsp::Settings::Field f = kSettings[index])
        settings_.store(f, native);
    else
        own_[index] = native;
}

bool limitNormalised(int index, float* normalised) {
    float value = *normalised;
    if (std::isnan(value)) return false;
    if (value < 0.0f) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    const ParamInfo& p = kParamTable[index];
    if (value * p.max < p.lowest) value = p.lowest / p.max;
    *normalised = value;
    return true;
}

double appliedValue(int index, float v) {
    switch (kParamTable[index].unit) {
    case Unit::Decibel: {
        const double gain = index == params::kLimiterGain ? dsp::inputGainFor(v) : dsp::outputGainFor(v);
        return 20.0 * std::log10(gain);
    }
    case Unit::Percent:
        return static_cast<double>(v) * 100.0 / kParamTable[index].max;
    case Unit::Hertz:
        return v;
    case Unit::Choice:
    case Unit::Switch: {
        const int top = kParamTable[index].numChoices - 1;
        const int choice = truncOf(v);
        return choice < 0 ? 0 : choice > top ? top : choice;
    }
    case Unit::Boost:
        if (v >= kNeutralBoost) return (static_cast<double>(v) - kNeutralBoost) * 100.0 / kNeutralBoost;
        if (v <= 0.0f) return -std::numeric_limits<double>::infinity();
        return 20.0 * std::log10(static_cast<double>(v) / kNeutralBoost);
    }
    return v;
}

namespace {

// Normalised values are searched through their bit patterns: for floats from 0 up, the order of the
// patterns is the order of the values.
uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
float floatOf(uint32_t b) {
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

double appliedAt(int index, uint32_t bits) {
    float normalised = floatOf(bits);
    limitNormalised(index, &normalised);
    return appliedValue(index, nativeOf(index, normalised));
}

// The first pattern in [lo, hi] whose applied value is at least (strict: above) target; hi + 1 for none.
uint32_t firstReaching(int index, uint32_t lo, uint32_t hi, double target, bool strict) {
    uint32_t a = lo;
    uint32_t b = hi + 1;
    while (a < b) {
        const uint32_t m = a + (b - a) / 2;
        const double v = appliedAt(index, m);
        if (strict ? v > target : v >= target)
            b = m;
        else
            a = m + 1;
    }
    return a;
}

} // namespace

float normalisedForApplied(int index, double value) {
    const ParamInfo& p = kParamTable[index];
    if (std::isnan(value)) return normalisedOf(index, p.defaultValue);
    const uint32_t lo = bitsOf(p.lowest / p.max);
    const uint32_t hi = bitsOf(1.0f);

    // The reachable applied value nearest to value.
    double chosen;
    if (value <= appliedAt(index, lo)) {
        chosen = appliedAt(index, lo);
    } else if (value >= appliedAt(index, hi)) {
        chosen = appliedAt(index, hi);
    } else {
        const uint32_t above = firstReaching(index, lo, hi, value, false);
        const double up = appliedAt(index, above);
        const double down = appliedAt(index, above - 1);
        chosen = up - value <= value - down ? up : down;
    }
    // Its run of normalised values, and the middle of the run.
    const uint32_t first = firstReaching(index, lo, hi, chosen, false);
    const uint32_t last = firstReaching(index, lo, hi, chosen, true) - 1;
    const float middle = static_cast<float>((static_cast<double>(floatOf(first)) + floatOf(last)) * 0.5);
    return appliedAt(index, bitsOf(middle)) == chosen ? middle : floatOf(first);
}

} // namespace params
