// The parameters over the audio path's settings: every parameter but EQ Display stores into a setting
// of its own, the snapshot carries what was stored, and the Algorithm value decodes to its shape and
// knee and back.
#include "dsp/settings.h"
#include "params/parameter_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Each parameter stored with a value of its own: the snapshot holds each value exactly once, so no
// two parameters share a setting and none is lost.
TEST(DescriptionSettings, EachParameterHasASettingOfItsOwn) {
    dsp::Settings settings;
    params::NativeValues values(settings);
    for (int i = 0; i < params::kNumParams; ++i)
        values.store(i, 100.0f + static_cast<float>(i));
    for (int i = 0; i < params::kNumParams; ++i)
        EXPECT_EQ(values.load(i), 100.0f + static_cast<float>(i)) << params::info(i).name;

    const dsp::SettingValues s = settings.snapshot();
    const float fields[] = {s.limiterGain, s.dullSharp, s.outGain,    s.algorithm,          s.softKnee,
                            s.stereoLink,  s.bodyBoost, s.bassBoost,  s.midBoost,           s.hiBoost,
                            s.bassFreq,    s.midFreq,   s.trebleFreq, s.autoSelectChannels, s.forceChannels,
                            s.eqOn};
    std::set<float> seen(std::begin(fields), std::end(fields));
    EXPECT_EQ(seen.size(), std::size(fields));
    for (int i = 0; i < params::kNumParams; ++i) {
        const bool stored = seen.count(100.0f + static_cast<float>(i)) == 1;
        EXPECT_EQ(stored, params::settingOf(i) != nullptr) << params::info(i).name;
    }
    for (int i = 0; i < params::kNumParams; ++i)
        EXPECT_EQ(params::settingOf(i) == nullptr, params::info(i).scope == params::Scope::EditorState)
            << params::info(i).name;
    EXPECT_EQ(params::settingOf(params::kNumParams), nullptr);
}

// A store marks the settings changed; a quiet store (the audio path's own) does not.
TEST(DescriptionSettings, StoresMarkTheSettingsChangedAndQuietStoresDoNot) {
    dsp::Settings settings;
    EXPECT_TRUE(settings.takeChanged()); // a new set is applied once
    EXPECT_FALSE(settings.takeChanged());
    settings.storeQuietly(&dsp::StoredSettings::forceChannels, 2.0f);
    EXPECT_FALSE(settings.takeChanged());
    params::storeSetting(settings, params::kForceChannels, 1.0f);
    EXPECT_TRUE(settings.takeChanged());
    EXPECT_EQ(params::loadSetting(settings, params::kForceChannels), 1.0f);
    params::storeSetting(settings, params::kEqDisplay, 1.0f); // not the audio path's
    EXPECT_FALSE(settings.takeChanged());
}

TEST(DescriptionSettings, AlgorithmValuesDecodeToShapeAndKnee) {
    struct Case {
        float native;
        dsp::Shape shape;
        bool kneeOn;
    };
    const Case cases[] = {
        {0.0f, dsp::Shape::Full, false},    {1.9f, dsp::Shape::Smooth, false},
        {2.0f, dsp::Shape::Falling, false}, {3.0f, dsp::Shape::Full, true},
        {4.5f, dsp::Shape::Smooth, true},   {5.0f, dsp::Shape::Falling, true},
        {-1.0f, dsp::Shape::Full, false},   {9.0f, dsp::Shape::Falling, true},
    };
    for (const Case& c : cases) {
        const dsp::Algorithm a = dsp::algorithmOf(c.native);
        EXPECT_EQ(a.shape, c.shape) << c.native;
        EXPECT_EQ(a.kneeOn, c.kneeOn) << c.native;
    }
    for (int v = 0; v <= 5; ++v)
        EXPECT_EQ(dsp::nativeOf(dsp::algorithmOf(static_cast<float>(v))), static_cast<float>(v));
}

} // namespace
