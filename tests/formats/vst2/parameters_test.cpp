#include "params/number_text.h"
#include "tests/support/core_probe.h"
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace vst2;
using kivtest::Instance;
using params::float2string;
using params::long2string;

namespace {

std::string display(Instance& fx, int index) {
    char text[64];
    std::memset(text, 'x', sizeof text);
    fx.dispatch(effGetParamDisplay, index, 0, text);
    return text;
}

std::string label(Instance& fx, int index) {
    char text[64];
    std::memset(text, 'x', sizeof text);
    fx.dispatch(effGetParamLabel, index, 0, text);
    return text;
}

std::string name(Instance& fx, int index) {
    char text[64];
    std::memset(text, 'x', sizeof text);
    fx.dispatch(effGetParamName, index, 0, text);
    return text;
}

void setNative(Instance& fx, int index, float native) {
    fx.effect->setParameter(fx.effect, index, native / params::kParamTable[index].max);
}

} // namespace

TEST(NumberText, Float2StringExamples) {
    struct Case {
        float value;
        int reserved;
        const char* expected;
    } cases[] = {{5.25f, 4, "5:25"},      {12.5f, 4, "12:5"},     {100.0f, 4, "100:"},
                 {0.0f, 4, "0:00"},       {-3.2f, 4, "-3:2"},     {-0.03f, 4, "-0:0"},
                 {-60.01f, 4, "-60:"},    {80.0f, 2, "80:000"},   {3000.0f, 2, "3000:0"},
                 {20000.0f, 2, "20000:"}, {92.59259f, 4, "92:5"}, {7.5f, 0, "7:500000"}};
    for (const Case& c : cases) {
        char text[32] = "unchanged";
        float2string(c.value, text, c.reserved);
        EXPECT_STREQ(text, c.expected) << c.value << " reserved " << c.reserved;
    }
}

TEST(NumberText, Float2StringLeavesTextAloneBeyondItsLimits) {
    for (float v : {123456789.0f, -12345678.0f, std::numeric_limits<float>::quiet_NaN()}) {
        char text[32] = "unchanged";
        float2string(v, text, 4);
        EXPECT_STREQ(text, "unchanged") << v;
    }
}

TEST(NumberText, Long2String) {
    struct Case {
        int32_t value;
        const char* expected;
    } cases[] = {
        {0, "      0"}, {100, "    100"}, {-5, "     -5"}, {99999999, "99999999"}, {100000000, " Huge!  "}};
    for (const Case& c : cases) {
        char text[32];
        long2string(c.value, text);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(Parameters, NamesKeepTheirFixedWidth) {
    Instance fx;
    EXPECT_EQ(name(fx, params::kLimiterGain), "Limiter Gain" + std::string(10, ' '));
    EXPECT_EQ(name(fx, params::kSoftKnee), "SoftKnee       S/M/H  ");
    EXPECT_EQ(name(fx, params::kMidBoost), "Mid  Boost            ");
    for (int i = 0; i < params::kNumParams; ++i)
        EXPECT_EQ(name(fx, i).size(), 22u) << i;
    EXPECT_EQ(name(fx, 17), "");
    EXPECT_EQ(name(fx, -1), "");
}

TEST(Parameters, DefaultsAfterConstruction) {
    Instance fx;
    const float defaults[] = {207, 150, 196, 3, 2, 1, 0, 141, 141, 141, 100, 800, 3000, 1, 0, 1, 0};
    for (int i = 0; i < params::kNumParams; ++i) {
        EXPECT_EQ(fx.plugin().nativeValue(i), defaults[i]) << i;
        EXPECT_FLOAT_EQ(fx.effect->getParameter(fx.effect, i), defaults[i] / params::kParamTable[i].max) << i;
    }
    EXPECT_EQ(fx.effect->getParameter(fx.effect, 17), 0.0f);
    EXPECT_EQ(fx.effect->getParameter(fx.effect, -3), 0.0f);
}

TEST(Parameters, ValueTextsAndLabels) {
    struct Case {
        int index;
        float native;
        const char* text;
        const char* label;
    } cases[] = {
        {params::kLimiterGain, 207, "0:00", "db"},
        {params::kDullSharp, 150, "92:5", "            "},
        {params::kOutGain, 196, "0:00", "db"},
        {params::kOutGain, 98, "-6:0", "db"},
        {params::kAlgorithm, 0, "Full", "Transient"},
        {params::kAlgorithm, 2.5f, "Falling", "Transient"},
        {params::kAlgorithm, 5, "Falling SK", "Transient"},
        {params::kSoftKnee, 1, "Medium", "            "},
        {params::kStereoLink, 0, "Off", ""},
        {params::kStereoLink, 1, "Linked", ""},
        {params::kBodyBoost, 387, "    100", "%"},
        {params::kBassBoost, 141, "      0%", "             "},
        {params::kBassBoost, 282, "    100%", "             "},
        {params::kMidBoost, 70.5f, "-6:0db", "             "},
        {params::kHiBoost, 0.5f, "inf", "             "},
        {params::kBassFreq, 100, "    100", "Hz"},
        {params::kTrebleFreq, 20000, "  20000", "Hz"},
        {params::kAutoSelectChannels, 0, "Off", "              "},
        {params::kForceChannels, 2, "Right", "              "},
        {params::kEqOnOff, 1, "On", "              "},
        {params::kEqDisplay, 1, "Open", "              "},
        {params::kEqDisplay, 0, "Closed", "              "},
    };
    for (const Case& c : cases) {
        Instance fx;
        setNative(fx, c.index, c.native);
        EXPECT_EQ(display(fx, c.index), c.text) << "index " << c.index << " value " << c.native;
        EXPECT_EQ(label(fx, c.index), c.label) << "index " << c.index;
    }
}

TEST(Parameters, LowerLimits) {
    struct Case {
        int index;
        float normalised;
        float native;
    } cases[] = {{params::kLimiterGain, 0.0f, 8.0f}, {params::kTrebleFreq, 0.1f, 3000.0f},
                 {params::kBassFreq, 0.1f, 80.0f},   {params::kMidFreq, 0.0f, 500.0f},
                 {params::kAlgorithm, 0.5f, 2.5f},   {params::kMidFreq, 0.5f, 1500.0f}};
    for (const Case& c : cases) {
        Instance fx;
        fx.effect->setParameter(fx.effect, c.index, c.normalised);
        EXPECT_FLOAT_EQ(fx.plugin().nativeValue(c.index), c.native) << c.index;
        EXPECT_FLOAT_EQ(fx.plugin().programAt(0)->values[c.index].load(),
                        c.native / params::kParamTable[c.index].max);
    }
    Instance fx;
    fx.effect->setParameter(fx.effect, params::kLimiterGain, 0.0f);
    EXPECT_FLOAT_EQ(fx.effect->getParameter(fx.effect, params::kLimiterGain), 8.0f / 393.0f);
}

// A host that sends values outside 0..1 or not a number must not push the tables or the choices
// out of range.
TEST(Parameters, OutOfRangeValuesAreLimitedAndNaNIgnored) {
    Instance fx;
    vst2plugin::Maximizer& m = fx.plugin();
    fx.effect->setParameter(fx.effect, params::kLimiterGain, 1.5f);
    EXPECT_EQ(m.nativeValue(params::kLimiterGain), 393.0f);
    EXPECT_NEAR(dsp::CoreProbe::derived(m.core()).inputGain, 6.356f, 0.001f);
    fx.effect->setParameter(fx.effect, params::kAlgorithm, 7.0f);
    EXPECT_EQ(display(fx, params::kAlgorithm), "Falling SK");
    fx.effect->setParameter(fx.effect, params::kForceChannels, -3.0f);
    EXPECT_EQ(display(fx, params::kForceChannels), "Stereo");
    fx.effect->setParameter(fx.effect, params::kOutGain, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(m.nativeValue(params::kOutGain), 196.0f);
    fx.effect->setParameter(fx.effect, params::kOutGain, std::numeric_limits<float>::infinity());
    EXPECT_EQ(m.nativeValue(params::kOutGain), 196.0f);
    fx.effect->setParameter(fx.effect, 40, 0.5f); // ignored
    fx.effect->setParameter(fx.effect, -1, 0.5f);
}

TEST(Parameters, AutomatedChangeReachesTheHost) {
    Instance fx;
    fx.host().clear();
    fx.plugin().natives().store(params::kOutGain, 98.0f);
    fx.plugin().pushParameter(params::kOutGain);
    const auto calls = fx.host().calls(audioMasterAutomate);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].index, params::kOutGain);
    EXPECT_FLOAT_EQ(calls[0].opt, 0.5f);
    EXPECT_FLOAT_EQ(dsp::CoreProbe::derived(fx.plugin().core()).outputGain, 0.501187f);
}
