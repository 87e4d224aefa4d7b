// The LV2 bundle as a host sees it: loaded from its folder with lilv, its ports, ranges, defaults,
// scale points, latency and presets, and its audio against the VST 2 shared object's at the same
// native values, sample for sample.
#include "hosts.h"

#include "dsp/tables.h"
#include "params/parameter_table.h"

#include <gtest/gtest.h>

#include <lv2/port-props/port-props.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The number in a VST 2 value text ("-6:02db", "120", "33%"); NaN for a name.
double numberIn(std::string text) {
    std::replace(text.begin(), text.end(), ':', '.');
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end == text.c_str() ? NAN : v;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    while (!s.empty() && s.front() == ' ')
        s.erase(0, 1);
    return s;
}

class Lv2Bundle : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { dsp::buildTables(); }
    void SetUp() override {
        ASSERT_NE(lv2_.plugin, nullptr) << "the bundle in " KIV_LV2_BUNDLE_DIR " did not load";
    }

    const LilvPort* port(const char* symbol) {
        LilvNode* s = lilv_new_string(lv2_.world, symbol);
        const LilvPort* p = lilv_plugin_get_port_by_symbol(lv2_.plugin, s);
        lilv_node_free(s);
        return p;
    }
    bool is(const LilvPort* p, const char* property) {
        return lilv_port_has_property(lv2_.plugin, p, lv2_.uri(property));
    }
    // A port's default, minimum and maximum; false unless the bundle gives all three.
    struct Range {
        float defaultValue, minimum, maximum;
    };
    bool range(const LilvPort* p, Range* r) {
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(lv2_.plugin, p, &def, &min, &max);
        const bool complete = def && min && max;
        if (complete) *r = {lilv_node_as_float(def), lilv_node_as_float(min), lilv_node_as_float(max)};
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
        return complete;
    }
    bool hasUnit(const LilvPort* p, const char* unit) {
        LilvNodes* units = lilv_port_get_value(lv2_.plugin, p, lv2_.uri(LV2_UNITS__unit));
        const bool found = units && lilv_nodes_contains(units, lv2_.uri(unit));
        lilv_nodes_free(units);
        return found;
    }

    Lv2World lv2_;
};

struct PortCase {
    const char* symbol;
    int index;        // in the parameter table
    const char* unit; // units:... or null
    bool logarithmic;
};

const PortCase kNumericPorts[] = {
    {"limiter_gain", params::kLimiterGain, LV2_UNITS__db, false},
    {"dull_sharp", params::kDullSharp, LV2_UNITS__pc, false},
    {"out_gain", params::kOutGain, LV2_UNITS__db, false},
    {"body_boost", params::kBodyBoost, LV2_UNITS__pc, false},
    {"bass_freq", params::kBassFreq, LV2_UNITS__hz, true},
    {"mid_freq", params::kMidFreq, LV2_UNITS__hz, true},
    {"treble_freq", params::kTrebleFreq, LV2_UNITS__hz, true},
};

// Each numeric port's minimum, maximum and default read as the VST 2 build shows the same native
// values: the bottom and top of the range and the default.
TEST_F(Lv2Bundle, NumericPortsReadAsTheVst2ValueTexts) {
    Vst2Instance vst(44100, 512);
    ASSERT_TRUE(vst.ok());
    for (const PortCase& c : kNumericPorts) {
        SCOPED_TRACE(c.symbol);
        const LilvPort* p = port(c.symbol);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(hasUnit(p, c.unit));
        EXPECT_EQ(is(p, LV2_PORT_PROPS__logarithmic), c.logarithmic);
        Range r{};
        ASSERT_TRUE(range(p, &r));
        const params::ParamInfo& info = params::info(c.index);
        const std::pair<float, float> ends[] = {
            {r.minimum, info.lowest}, {r.maximum, info.max}, {r.defaultValue, info.defaultValue}};
        for (auto& [value, native] : ends) {
            vst.setNormalised(c.index, native / info.max);
            // The texts are rounded (Body Boost and the frequencies to whole numbers).
            EXPECT_NEAR(value, numberIn(vst.display(c.index)), 1.0) << vst.display(c.index);
        }
    }
}

// Choices are integer ports whose scale points carry the VST 2 build's texts; switches are toggled.
TEST_F(Lv2Bundle, ChoicesCarryThePluginsNames) {
    Vst2Instance vst(44100, 512);
    const struct {
        const char* symbol;
        int index;
        bool toggled;
    } cases[] = {{"algorithm", params::kAlgorithm, false},
                 {"soft_knee", params::kSoftKnee, false},
                 {"stereo_link", params::kStereoLink, true},
                 {"auto_select_channels", params::kAutoSelectChannels, true},
                 {"force_channels", params::kForceChannels, false},
                 {"eq_on", params::kEqOnOff, true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        const LilvPort* p = port(c.symbol);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(is(p, LV2_CORE__toggled), c.toggled);
        EXPECT_EQ(is(p, LV2_CORE__integer), !c.toggled);
        EXPECT_EQ(is(p, LV2_CORE__enumeration), !c.toggled);
        LilvScalePoints* points = lilv_port_get_scale_points(lv2_.plugin, p);
        ASSERT_NE(points, nullptr);
        const int count = static_cast<int>(params::info(c.index).max) + 1;
        EXPECT_EQ(static_cast<int>(lilv_scale_points_size(points)), count);
        LILV_FOREACH(scale_points, i, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, i);
            const float value = lilv_node_as_float(lilv_scale_point_get_value(point));
            vst.setNormalised(c.index, value / params::info(c.index).max);
            EXPECT_EQ(lilv_node_as_string(lilv_scale_point_get_label(point)), trimmed(vst.display(c.index)));
        }
        lilv_scale_points_free(points);
    }
    // EQ Display is the editor's own.
    EXPECT_EQ(port("eq_display"), nullptr);
}

// The boosts run from -100 % (the band off) through 0 (neutral, the default) to +100 %.
TEST_F(Lv2Bundle, BoostsHaveTheirNeutralCentreAtZero) {
    for (const char* symbol : {"bass_boost", "mid_boost", "hi_boost"}) {
        const LilvPort* p = port(symbol);
        ASSERT_NE(p, nullptr) << symbol;
        Range r{};
        ASSERT_TRUE(range(p, &r)) << symbol;
        EXPECT_EQ(r.defaultValue, 0.0f);
        EXPECT_EQ(r.minimum, -100.0f);
        EXPECT_EQ(r.maximum, 100.0f);
        EXPECT_TRUE(hasUnit(p, LV2_UNITS__pc));
    }
}

// Sessions store ports by index: the ports of the first version keep theirs for good.
TEST_F(Lv2Bundle, PortsKeepThePublishedIndices) {
    const char* const published[] = {
        "in_l",           "in_r",      "out_l",     "out_r",       "limiter_gain", "dull_sharp",
        "out_gain",       "algorithm", "soft_knee", "stereo_link", "body_boost",   "bass_boost",
        "mid_boost",      "hi_boost",  "bass_freq", "mid_freq",    "treble_freq",  "auto_select_channels",
        "force_channels", "eq_on",     "latency",   "peak_l",      "peak_r",       "reduction_l",
        "reduction_r",    "knee_l",    "knee_r",    "channels",    "true_peak"};
    for (uint32_t index = 0; index < sizeof published / sizeof *published; ++index) {
        const LilvPort* p = port(published[index]);
        ASSERT_NE(p, nullptr) << published[index];
        EXPECT_EQ(lilv_port_get_index(lv2_.plugin, p), index) << published[index];
    }
}

TEST_F(Lv2Bundle, ReportsItsLatencyAndMeters) {
    EXPECT_EQ(lilv_plugin_get_num_ports(lv2_.plugin), 29u);
    EXPECT_TRUE(lilv_plugin_has_latency(lv2_.plugin));
    const uint32_t latency = lilv_plugin_get_latency_port_index(lv2_.plugin);
    EXPECT_EQ(latency, lilv_port_get_index(lv2_.plugin, port("latency")));

    Lv2Instance instance(lv2_, 44100, 512);
    ASSERT_TRUE(instance.ok());
    // The last block (113 samples) plays out what came in during a burst above full scale.
    kivtest::Stereo in = kivtest::testSignal(44100, 11025 + 2400 + 512);
    instance.render(in, 512);
    EXPECT_EQ(instance.output("latency"), 2400.0f);
    // The limiter at work on the burst, the knee below unity, a loud input.
    EXPECT_GT(instance.output("peak_l"), -30.0f);
    EXPECT_GT(instance.output("reduction_l"), 1.0f);
    EXPECT_LE(instance.output("knee_l"), 0.0f);
    EXPECT_EQ(instance.output("channels"), 0.0f);
    // A silent block shows silence on the input meter and no reduction.
    kivtest::Stereo silence{std::vector<float>(512, 0.0f), std::vector<float>(512, 0.0f)};
    for (int i = 0; i < 20; ++i)
        instance.render(silence, 512);
    EXPECT_EQ(instance.output("peak_l"), -120.0f);
    EXPECT_EQ(instance.output("reduction_r"), 0.0f);
}

// What a host prints for each unit the ports name (Ardour: the unit's units:render), from the
// bundle alone: a world holding nothing but the bundle, as where the LV2 units ontology is not
// installed; and where it is, one rendering each, the ontology's and ours being the same.
TEST(Lv2BundleUnits, RenderedWithoutTheUnitsOntology) {
    struct UnitCase {
        const char* symbol;
        const char* text; // of 2.5 in the port's unit
    };
    const UnitCase cases[] = {
        {"limiter_gain", "2.5 dB"}, {"dull_sharp", "2.5%"},    {"body_boost", "2.5%"},
        {"bass_freq", "2.5 Hz"},    {"latency", "2.5 frames"}, {"peak_l", "2.5 dB"},
    };
    auto check = [&](LilvWorld* world, const LilvPlugin* plugin) {
        LilvNode* unitOf = lilv_new_uri(world, LV2_UNITS__unit);
        LilvNode* render = lilv_new_uri(world, LV2_UNITS__render);
        LilvNode* symbolOf = lilv_new_uri(world, LV2_UNITS__symbol);
        for (const UnitCase& c : cases) {
            SCOPED_TRACE(c.symbol);
            LilvNode* s = lilv_new_string(world, c.symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, s);
            lilv_node_free(s);
            ASSERT_NE(port, nullptr);
            LilvNodes* units = lilv_port_get_value(plugin, port, unitOf);
            ASSERT_EQ(lilv_nodes_size(units), 1u);
            const LilvNode* unit = lilv_nodes_get_first(units);
            LilvNodes* renders = lilv_world_find_nodes(world, unit, render, nullptr);
            LilvNodes* symbols = lilv_world_find_nodes(world, unit, symbolOf, nullptr);
            ASSERT_EQ(lilv_nodes_size(renders), 1u);
            EXPECT_EQ(lilv_nodes_size(symbols), 1u);
            std::string format = lilv_node_as_string(lilv_nodes_get_first(renders));
            format.replace(format.find("%f"), 2, "%.1f");
            char text[64];
            std::snprintf(text, sizeof text, format.c_str(), 2.5);
            EXPECT_STREQ(text, c.text);
            lilv_nodes_free(renders);
            lilv_nodes_free(symbols);
            lilv_nodes_free(units);
        }
        lilv_node_free(unitOf);
        lilv_node_free(render);
        lilv_node_free(symbolOf);
    };
    auto loadBundle = [](LilvWorld* world) {
        std::string dir = KIV_LV2_BUNDLE_DIR;
        if (dir.back() != '/') dir += '/';
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, dir.c_str());
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world, "https://rud-audio.org/lv2/kiv-maximizer");
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        return plugin;
    };
    // A unit the bundle does not describe: known only where the ontology was loaded.
    auto hasOntology = [](LilvWorld* world) {
        LilvNode* khz = lilv_new_uri(world, LV2_UNITS__khz);
        LilvNode* render = lilv_new_uri(world, LV2_UNITS__render);
        const bool known = lilv_world_ask(world, khz, render, nullptr);
        lilv_node_free(khz);
        lilv_node_free(render);
        return known;
    };

    LilvWorld* alone = lilv_world_new();
    const LilvPlugin* plugin = loadBundle(alone);
    ASSERT_NE(plugin, nullptr);
    EXPECT_FALSE(hasOntology(alone));
    check(alone, plugin);
    lilv_world_free(alone);

    LilvWorld* installed = lilv_world_new();
    lilv_world_load_all(installed);
    plugin = loadBundle(installed);
    ASSERT_NE(plugin, nullptr);
    if (hasOntology(installed))
        check(installed, plugin);
    else
        ADD_FAILURE() << "the LV2 units ontology (lv2-dev) is not on LV2_PATH";
    lilv_world_free(installed);
}

TEST_F(Lv2Bundle, PresetsAreTheVst2Programs) {
    Vst2Instance names(44100, 512);
    const kivtest::Stereo in = kivtest::testSignal(44100, 44100 / 2);
    for (int program = 0; program < 10; ++program) {
        const std::string label = trimmed(names.programName(program));
        SCOPED_TRACE(label);
        Lv2Instance lv2Instance(lv2_, 44100, 512);
        lv2Instance.set("algorithm", 0.0f); // away from the preset, so that applying it shows
        ASSERT_TRUE(lv2Instance.applyPreset(label));
        Vst2Instance vst(44100, 512);
        vst.setProgram(program);
        vst.start();
        const kivtest::Stereo a = lv2Instance.render(in, 512);
        const kivtest::Stereo b = vst.render(in, 512);
        ASSERT_EQ(a.left, b.left);
        ASSERT_EQ(a.right, b.right);
    }
}

// A setting as a host writes it: a port symbol and its value in the port's unit.
struct Setting {
    const char* symbol;
    int index;
    float value;
};

struct RenderCase {
    const char* name;
    float rate;
    int block;
    std::vector<Setting> settings;
    // Written before the block with this number (-1: none).
    int changeBlock = -1;
    std::vector<Setting> changes = {};
};

// The normalised value a VST 2 host passes for the port value.
float normalisedFor(const Setting& s) {
    return kivtest::vst2NormalisedForUser(s.index, s.value);
}

const RenderCase kRenderCases[] = {
    {"defaults", 44100, 512, {}},
    {"hot and sharp",
     44100,
     512,
     {{"limiter_gain", params::kLimiterGain, 9.5f},
      {"dull_sharp", params::kDullSharp, 100.0f},
      {"out_gain", params::kOutGain, -0.3f},
      {"algorithm", params::kAlgorithm, 0.0f}}},
    {"equaliser",
     48000,
     256,
     {{"bass_boost", params::kBassBoost, 40.0f},
      {"mid_boost", params::kMidBoost, -50.0f},
      {"hi_boost", params::kHiBoost, 75.0f},
      {"body_boost", params::kBodyBoost, 30.0f},
      {"bass_freq", params::kBassFreq, 150.0f},
      {"mid_freq", params::kMidFreq, 1200.0f},
      {"treble_freq", params::kTrebleFreq, 8000.0f}}},
    {"bands off, equaliser switched off, slow knee",
     44100,
     1024,
     {{"bass_boost", params::kBassBoost, -100.0f},
      {"hi_boost", params::kHiBoost, -100.0f},
      {"soft_knee", params::kSoftKnee, 0.0f},
      {"eq_on", params::kEqOnOff, 0.0f},
      {"algorithm", params::kAlgorithm, 5.0f}}},
    {"unlinked, forced to the right channel",
     96000,
     512,
     {{"stereo_link", params::kStereoLink, 0.0f},
      {"auto_select_channels", params::kAutoSelectChannels, 0.0f},
      {"force_channels", params::kForceChannels, 2.0f},
      {"algorithm", params::kAlgorithm, 1.0f}}},
    {"values between the steps",
     44100,
     512,
     {{"limiter_gain", params::kLimiterGain, 3.33f},
      {"out_gain", params::kOutGain, -7.77f},
      {"bass_freq", params::kBassFreq, 123.4f},
      {"dull_sharp", params::kDullSharp, 12.3456f},
      {"mid_boost", params::kMidBoost, 12.5f},
      {"algorithm", params::kAlgorithm, 2.4f}}},
    {"beyond the ranges",
     44100,
     512,
     {{"limiter_gain", params::kLimiterGain, 40.0f},
      {"bass_freq", params::kBassFreq, 10.0f},
      {"hi_boost", params::kHiBoost, 250.0f},
      {"mid_boost", params::kMidBoost, -300.0f}}},
    {"changed while running",
     44100,
     512,
     {{"limiter_gain", params::kLimiterGain, 4.0f}},
     20,
     {{"limiter_gain", params::kLimiterGain, 12.0f},
      {"bass_boost", params::kBassBoost, 60.0f},
      {"treble_freq", params::kTrebleFreq, 5000.0f}}},
};

TEST_F(Lv2Bundle, RendersAsTheVst2BuildAtTheSameNativeValues) {
    for (const RenderCase& c : kRenderCases) {
        SCOPED_TRACE(c.name);
        const kivtest::Stereo in = kivtest::testSignal(c.rate, static_cast<int>(c.rate));
        Lv2Instance lv2Instance(lv2_, c.rate, c.block);
        ASSERT_TRUE(lv2Instance.ok());
        Vst2Instance vst(c.rate, c.block);
        ASSERT_TRUE(vst.ok());
        for (const Setting& s : c.settings) {
            ASSERT_TRUE(lv2Instance.set(s.symbol, s.value));
            vst.setNormalised(s.index, normalisedFor(s));
        }
        vst.start();
        std::map<int, std::vector<std::pair<std::string, float>>> lv2Changes;
        std::map<int, std::vector<std::pair<int, float>>> vstChanges;
        for (const Setting& s : c.changes) {
            lv2Changes[c.changeBlock].push_back({s.symbol, s.value});
            vstChanges[c.changeBlock].push_back({s.index, normalisedFor(s)});
        }
        const kivtest::Stereo a = lv2Instance.render(in, c.block, lv2Changes);
        const kivtest::Stereo b = vst.render(in, c.block, vstChanges);
        int differ = 0;
        for (size_t i = 0; i < a.left.size(); ++i)
            differ += a.left[i] != b.left[i] || a.right[i] != b.right[i];
        EXPECT_EQ(differ, 0);
        // The settings change the sound: the case is not the defaults in disguise.
        if (c.settings.size() > 0) {
            Lv2Instance plain(lv2_, c.rate, c.block);
            EXPECT_NE(plain.render(in, c.block).left, a.left);
        }
    }
}

// The true-peak switch: a later control (after the meters), a toggle off by default, which renders as
// the VST 2 build with our vendor request set, and changes the sound of a loud signal.
TEST_F(Lv2Bundle, TruePeakPortRendersAsTheVst2Request) {
    const LilvPort* p = port("true_peak");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(lilv_port_get_index(lv2_.plugin, p), 28u);
    EXPECT_TRUE(lilv_port_has_property(lv2_.plugin, p, lv2_.uri(LV2_CORE__toggled)));
    Range r{};
    ASSERT_TRUE(range(p, &r));
    EXPECT_EQ(r.defaultValue, 0.0f);
    EXPECT_EQ(r.maximum, 1.0f);

    const kivtest::Stereo in = kivtest::testSignal(48000, 48000);
    Lv2Instance on(lv2_, 48000, 512);
    ASSERT_TRUE(on.ok() && on.set("true_peak", 1.0f));
    Vst2Instance vst(48000, 512);
    ASSERT_TRUE(vst.ok());
    ASSERT_TRUE(vst.setLater(params::kTruePeak, 1.0f));
    vst.start();
    const kivtest::Stereo a = on.render(in, 512);
    EXPECT_EQ(a.left, vst.render(in, 512).left);
    Lv2Instance off(lv2_, 48000, 512);
    EXPECT_NE(off.render(in, 512).left, a.left);
}

// A written value lands on the native value the VST 2 build shows as that value.
TEST_F(Lv2Bundle, WrittenValuesReadBackInTheVst2Texts) {
    Vst2Instance vst(44100, 512);
    const Setting cases[] = {
        {"limiter_gain", params::kLimiterGain, 6.0f}, {"out_gain", params::kOutGain, -3.0f},
        {"bass_freq", params::kBassFreq, 250.0f},     {"treble_freq", params::kTrebleFreq, 12000.0f},
        {"bass_boost", params::kBassBoost, 50.0f},    {"mid_boost", params::kMidBoost, -50.0f}};
    const double expected[] = {6.0, -3.0, 250.0, 12000.0, 50.0, 20.0 * std::log10(0.5)};
    for (size_t k = 0; k < sizeof cases / sizeof *cases; ++k) {
        vst.setNormalised(cases[k].index, normalisedFor(cases[k]));
        EXPECT_NEAR(numberIn(vst.display(cases[k].index)), expected[k], 0.06) << cases[k].symbol;
    }
}

} // namespace
