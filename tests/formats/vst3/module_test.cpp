// The VST 3 bundle as a host sees it: loaded from its folder by our own host, walked through the
// calling sequence, its factory, buses, parameters and texts, latency, state and flush calls, and
// its audio against the VST 2 shared object's at the same native values, sample for sample.
#include "host.h"

#include "dsp/tables.h"
#include "params/description.h"
#include "params/parameter_table.h"
#include "params/units.h"
#include "tests/support/vst2_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

using namespace v3host;

namespace {

bool hostParameter(int index) {
    return params::info(index).scope != params::Scope::EditorState;
}

class Vst3Module : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { dsp::buildTables(); }
    void SetUp() override { ASSERT_TRUE(module_.ok()) << module_.error; }

    std::string text(IEditController* c, ParamID id, double normalized) {
        char16 buffer[128];
        EXPECT_EQ(c->getParamStringByValue(id, normalized, buffer), kResultOk);
        return narrow(buffer);
    }
    tresult parse(IEditController* c, ParamID id, const std::string& s, double* normalized) {
        char16 buffer[128];
        copyText16(buffer, s.c_str(), 128);
        return c->getParamValueByString(id, buffer, *normalized);
    }

    Module module_{KIV_VST3_BUNDLE_DIR};
};

std::string hex(const uint8_t* bytes) {
    char out[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(out + 2 * i, 3, "%02X", bytes[i]);
    return out;
}

TEST_F(Vst3Module, FactoryDescribesOneEffectAndItsController) {
    PFactoryInfo info;
    ASSERT_EQ(module_.factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, params::kIdentity.vendor);
    EXPECT_EQ(info.flags & PFactoryInfo::kUnicode, PFactoryInfo::kUnicode);
    ASSERT_EQ(module_.factory->countClasses(), 2);
    ASSERT_NE(module_.factory3, nullptr);

    // The ids in their text form are the identity's words; on Linux each word is stored most
    // significant byte first, so the bytes read in order are the text.
    const uint32_t* p = params::kIdentity.vst3ProcessorCid;
    const uint32_t* c = params::kIdentity.vst3ControllerCid;
    char expected[2][33];
    std::snprintf(expected[0], 33, "%08X%08X%08X%08X", p[0], p[1], p[2], p[3]);
    std::snprintf(expected[1], 33, "%08X%08X%08X%08X", c[0], c[1], c[2], c[3]);
    const char* categories[] = {"Audio Module Class", "Component Controller Class"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        PClassInfo c1;
        PClassInfo2 c2;
        PClassInfoW cw;
        ASSERT_EQ(module_.factory->getClassInfo(i, &c1), kResultOk);
        ASSERT_EQ(module_.factory2->getClassInfo2(i, &c2), kResultOk);
        ASSERT_EQ(module_.factory3->getClassInfoUnicode(i, &cw), kResultOk);
        EXPECT_EQ(hex(c1.cid), expected[i]);
        EXPECT_EQ(std::memcmp(c1.cid, c2.cid, 16), 0);
        EXPECT_EQ(std::memcmp(c1.cid, cw.cid, 16), 0);
        EXPECT_STREQ(c1.category, categories[i]);
        EXPECT_STREQ(c1.name, "Kiv Maximizer");
        EXPECT_EQ(narrow(cw.name, 64), "Kiv Maximizer");
        EXPECT_EQ(c1.cardinality, kManyInstances);
        EXPECT_STREQ(c2.sdkVersion, "VST 3.7.14");
        EXPECT_EQ(std::string(c2.version).rfind(params::kIdentity.version, 0), 0u) << c2.version;
    }
    PClassInfo2 processor;
    module_.factory2->getClassInfo2(0, &processor);
    EXPECT_STREQ(processor.subCategories, "Fx|Dynamics");
    EXPECT_EQ(module_.factory->getClassInfo(2, nullptr), kInvalidArgument);

    // An unknown class or interface gives nothing.
    void* obj = reinterpret_cast<void*>(1);
    const Uid unknown = makeUid(1, 2, 3, 4);
    EXPECT_NE(module_.factory->createInstance(unknown.data(), kIidComponent.data(), &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    Uid cid;
    ASSERT_TRUE(module_.processorClass(&cid));
    EXPECT_EQ(module_.factory->createInstance(cid.data(), kIidEditController.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

// Steps 4 to 12 of the calling sequence, with the answers hosts and the validator expect.
TEST_F(Vst3Module, WalksTheCallingSequence) {
    Plugin plugin(module_);
    ASSERT_TRUE(plugin.ok()) << plugin.error;
    void* obj = nullptr;
    // Two objects: the component is no controller.
    EXPECT_EQ(plugin.component->queryInterface(kIidEditController.data(), &obj), kNoInterface);
    ASSERT_NE(plugin.componentPoint, nullptr);
    ASSERT_NE(plugin.controllerPoint, nullptr);
    EXPECT_EQ(plugin.component->initialize(&plugin.context), kResultFalse); // twice without terminate
    EXPECT_EQ(plugin.componentPoint->connect(plugin.controllerPoint), kResultFalse);

    IComponent* c = plugin.component;
    EXPECT_EQ(c->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(c->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c->getBusCount(kEvent, kInput), 0);
    for (int32_t dir : {kInput, kOutput}) {
        BusInfo a, b;
        std::memset(&a, 0xAB, sizeof a);
        std::memset(&b, 0xCD, sizeof b);
        ASSERT_EQ(c->getBusInfo(kAudio, dir, 0, a), kResultOk);
        ASSERT_EQ(c->getBusInfo(kAudio, dir, 0, b), kResultOk);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "the whole record is written";
        EXPECT_EQ(a.channelCount, 2);
        EXPECT_EQ(a.busType, kMain);
        EXPECT_EQ(a.flags, static_cast<uint32_t>(kDefaultActive));
        EXPECT_EQ(narrow(a.name), dir == kInput ? "Input" : "Output");
        EXPECT_EQ(c->getBusInfo(kAudio, dir, 1, a), kInvalidArgument);
        SpeakerArrangement arr = 0;
        EXPECT_EQ(plugin.processor->getBusArrangement(dir, 0, arr), kResultOk);
        EXPECT_EQ(arr, kStereo);
    }
    SpeakerArrangement mono = 0x80000;
    EXPECT_EQ(plugin.processor->setBusArrangements(&mono, 1, &mono, 1), kResultFalse);
    EXPECT_EQ(plugin.processor->canProcessSampleSize(kSample64), kResultFalse);
    ProcessSetup doubles = {kRealtime, kSample64, 512, 44100.0};
    EXPECT_EQ(plugin.processor->setupProcessing(doubles), kResultFalse);
    obj = nullptr;
    ASSERT_EQ(plugin.component->queryInterface(kIidProcessContextRequirements.data(), &obj), kResultOk);
    auto* requirements = static_cast<IProcessContextRequirements*>(obj);
    EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);
    requirements->release();

    // Four cycles of setup, activation and re-initialisation, every answer OK.
    for (int cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE(cycle);
        ProcessSetup setup = {kRealtime, kSample32, 1024, cycle % 2 ? 96000.0 : 1234.5678};
        EXPECT_EQ(plugin.processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(c->setActive(1), kResultOk);
        EXPECT_EQ(plugin.processor->getLatencySamples(), 2400u);
        EXPECT_EQ(plugin.processor->getTailSamples(), 2400u);
        EXPECT_EQ(c->setActive(0), kResultOk);
        EXPECT_EQ(c->activateBus(kAudio, kInput, 0, 0), kResultOk);
        EXPECT_EQ(c->terminate(), kResultOk);
        EXPECT_EQ(c->initialize(&plugin.context), kResultOk);
    }
    ASSERT_TRUE(plugin.start(44100, 512));
    EXPECT_EQ(plugin.processor->getLatencySamples(), static_cast<uint32_t>(params::kLatencySamples));
}

// Every parameter of the description a host may set, the bypass and the meters, with ids fixed
// for ever: a parameter's id is its index in the description.
TEST_F(Vst3Module, ParametersComeFromTheDescription) {
    Plugin plugin(module_);
    ASSERT_TRUE(plugin.ok()) << plugin.error;
    IEditController* c = plugin.controller;
    int expected = 1 + params::kNumMeters;
    for (int i = 0; i < params::kNumDescribed; ++i)
        expected += hostParameter(i);
    ASSERT_EQ(c->getParameterCount(), expected);

    std::set<ParamID> ids;
    int bypasses = 0, meters = 0;
    std::set<int> described;
    for (int32_t k = 0; k < c->getParameterCount(); ++k) {
        ParameterInfo info;
        ASSERT_EQ(c->getParameterInfo(k, info), kResultOk);
        const std::string title = narrow(info.title);
        SCOPED_TRACE(title);
        EXPECT_TRUE(ids.insert(info.id).second);
        EXPECT_EQ(info.id & 0x80000000u, 0u);
        EXPECT_FALSE(title.empty());
        EXPECT_GE(info.stepCount, 0);
        EXPECT_GE(info.defaultNormalizedValue, 0.0);
        EXPECT_LE(info.defaultNormalizedValue, 1.0);
        EXPECT_EQ(info.unitId, 0);
        const bool readOnly = info.flags & ParameterInfo::kIsReadOnly;
        const bool automate = info.flags & ParameterInfo::kCanAutomate;
        EXPECT_NE(readOnly, automate);
        if (info.flags & ParameterInfo::kIsBypass) {
            ++bypasses;
            EXPECT_EQ(info.flags, ParameterInfo::kIsBypass | ParameterInfo::kCanAutomate);
            EXPECT_EQ(info.stepCount, 1);
            EXPECT_EQ(info.defaultNormalizedValue, 0.0);
            continue;
        }
        if (readOnly) {
            ++meters;
            continue;
        }
        ASSERT_LT(info.id, static_cast<ParamID>(params::kNumDescribed));
        const params::ParamInfo& d = params::info(static_cast<int>(info.id));
        described.insert(static_cast<int>(info.id));
        EXPECT_EQ(title, d.name);
        EXPECT_EQ(info.stepCount, d.numChoices > 0 ? d.numChoices - 1 : 0);
        // The default reads as the table's text of the default.
        char table[64] = {};
        d.display(d.defaultValue, table);
        std::string want = table;
        want.erase(0, want.find_first_not_of(' '));
        want.erase(want.find_last_not_of(' ') + 1);
        EXPECT_EQ(text(c, info.id, info.defaultNormalizedValue), want);
        EXPECT_EQ(c->getParamNormalized(info.id), info.defaultNormalizedValue);
        // The user range: the plain value of the ends and the default.
        const params::UserRange r = params::userRangeOf(static_cast<int>(info.id));
        if (info.stepCount == 0) {
            EXPECT_FLOAT_EQ(c->normalizedParamToPlain(info.id, 0.0), r.minimum);
            EXPECT_FLOAT_EQ(c->normalizedParamToPlain(info.id, 1.0), r.maximum);
            EXPECT_NEAR(c->normalizedParamToPlain(info.id, info.defaultNormalizedValue), r.defaultValue,
                        1e-4);
        }
    }
    EXPECT_EQ(bypasses, 1);
    EXPECT_EQ(meters, params::kNumMeters);
    for (int i = 0; i < params::kNumDescribed; ++i)
        EXPECT_EQ(described.count(i), hostParameter(i) ? 1u : 0u) << params::info(i).name;
    ParameterInfo info;
    EXPECT_NE(c->getParameterInfo(expected, info), kResultOk);
}

TEST_F(Vst3Module, ParameterTextsRoundTrip) {
    Plugin plugin(module_);
    ASSERT_TRUE(plugin.ok()) << plugin.error;
    IEditController* c = plugin.controller;
    for (int32_t k = 0; k < c->getParameterCount(); ++k) {
        ParameterInfo info;
        c->getParameterInfo(k, info);
        if (info.flags & ParameterInfo::kIsReadOnly) continue;
        SCOPED_TRACE(narrow(info.title));
        for (int step = 0; step <= 20; ++step) {
            const double n = step / 20.0;
            const std::string shown = text(c, info.id, n);
            double back = -1.0;
            ASSERT_EQ(parse(c, info.id, shown, &back), kResultOk) << shown;
            EXPECT_EQ(text(c, info.id, back), shown);
            // The plain number in the user unit reaches the same value.
            char plain[64];
            const double value = c->normalizedParamToPlain(info.id, n);
            std::snprintf(plain, sizeof plain, "%.17g", value);
            ASSERT_EQ(parse(c, info.id, plain, &back), kResultOk) << plain;
            EXPECT_NEAR(c->normalizedParamToPlain(info.id, back), value, 1e-5 * (1.0 + std::fabs(value)))
                << plain;
        }
        double ignored;
        EXPECT_EQ(parse(c, info.id, "no value", &ignored), kResultFalse);
    }
    // Some texts as a user types them.
    double n = 0;
    ASSERT_EQ(parse(c, params::kAlgorithm, "falling sk", &n), kResultOk);
    EXPECT_EQ(text(c, params::kAlgorithm, n), "Falling SK");
    ASSERT_EQ(parse(c, params::kBassBoost, "-6.02 dB", &n), kResultOk);
    EXPECT_EQ(text(c, params::kBassBoost, n), "-6:0db");
    ASSERT_EQ(parse(c, params::kBassBoost, "-50", &n), kResultOk); // % of the band's linear gain
    EXPECT_EQ(text(c, params::kBassBoost, n), "-6:0db");
    ASSERT_EQ(parse(c, params::kBassBoost, "inf", &n), kResultOk);
    EXPECT_EQ(n, 0.0);
    ASSERT_EQ(parse(c, params::kBassFreq, "250 Hz", &n), kResultOk);
    EXPECT_EQ(text(c, params::kBassFreq, n), "250");
    ASSERT_EQ(parse(c, params::kOutGain, "-3 dB", &n), kResultOk);
    EXPECT_NEAR(c->normalizedParamToPlain(params::kOutGain, n), -3.0, 0.06);
    EXPECT_EQ(parse(c, params::kOutGain, "-3 Hz", &n), kResultFalse);
    ASSERT_EQ(parse(c, 1000, "On", &n), kResultOk);
    EXPECT_EQ(n, 1.0);
}

// A setting as a user writes it: the parameter and its value in the user unit.
struct Setting {
    int index;
    float value;
};

struct RenderCase {
    const char* name;
    float rate;
    int block;
    std::vector<Setting> settings;
    int changeBlock = -1; // written before this block (-1: none)
    std::vector<Setting> changes = {};
};

const RenderCase kRenderCases[] = {
    {"defaults", 44100, 512, {}},
    {"hot and sharp",
     44100,
     512,
     {{params::kLimiterGain, 9.5f},
      {params::kDullSharp, 100.0f},
      {params::kOutGain, -0.3f},
      {params::kAlgorithm, 0.0f}}},
    {"equaliser",
     48000,
     256,
     {{params::kBassBoost, 40.0f},
      {params::kMidBoost, -50.0f},
      {params::kHiBoost, 75.0f},
      {params::kBodyBoost, 30.0f},
      {params::kBassFreq, 150.0f},
      {params::kMidFreq, 1200.0f},
      {params::kTrebleFreq, 8000.0f}}},
    {"bands off, equaliser off, slow knee",
     44100,
     1024,
     {{params::kBassBoost, -100.0f},
      {params::kHiBoost, -100.0f},
      {params::kSoftKnee, 0.0f},
      {params::kEqOnOff, 0.0f},
      {params::kAlgorithm, 5.0f}}},
    {"unlinked, forced to the right channel",
     96000,
     512,
     {{params::kStereoLink, 0.0f},
      {params::kAutoSelectChannels, 0.0f},
      {params::kForceChannels, 2.0f},
      {params::kAlgorithm, 1.0f}}},
    {"values between the steps",
     44100,
     512,
     {{params::kLimiterGain, 3.33f},
      {params::kOutGain, -7.77f},
      {params::kBassFreq, 123.4f},
      {params::kDullSharp, 12.3456f},
      {params::kMidBoost, 12.5f}}},
    {"beyond the ranges",
     44100,
     512,
     {{params::kLimiterGain, 40.0f},
      {params::kBassFreq, 10.0f},
      {params::kHiBoost, 250.0f},
      {params::kMidBoost, -300.0f}}},
    {"changed while running",
     44100,
     512,
     {{params::kLimiterGain, 4.0f}},
     20,
     {{params::kLimiterGain, 12.0f}, {params::kBassBoost, 60.0f}, {params::kTrebleFreq, 5000.0f}}},
    {"odd block size", 44100, 333, {{params::kLimiterGain, 6.0f}, {params::kAlgorithm, 4.0f}}},
};

TEST_F(Vst3Module, RendersAsTheVst2BuildAtTheSameNativeValues) {
    for (const RenderCase& rc : kRenderCases) {
        SCOPED_TRACE(rc.name);
        const Stereo in = testSignal(rc.rate, static_cast<int>(rc.rate));
        Plugin plugin(module_);
        ASSERT_TRUE(plugin.ok()) << plugin.error;
        kivtest::Vst2Module vst(KIV_VST2_PATH, rc.rate, rc.block);
        ASSERT_TRUE(vst.ok());
        // The VST 3 values are the plain (user) values as a host's generic editor sends them.
        auto normalizedFor = [&](const Setting& s) {
            return plugin.controller->plainParamToNormalized(static_cast<ParamID>(s.index), s.value);
        };
        for (const Setting& s : rc.settings) {
            plugin.set(static_cast<ParamID>(s.index), normalizedFor(s));
            vst.setNormalised(s.index, kivtest::vst2NormalisedForUser(s.index, s.value));
        }
        ASSERT_TRUE(plugin.start(rc.rate, rc.block));
        vst.start();
        std::map<int, std::vector<std::pair<ParamID, double>>> changes3;
        std::map<int, std::vector<std::pair<int, float>>> changes2;
        for (const Setting& s : rc.changes) {
            changes3[rc.changeBlock].push_back({static_cast<ParamID>(s.index), normalizedFor(s)});
            changes2[rc.changeBlock].push_back({s.index, kivtest::vst2NormalisedForUser(s.index, s.value)});
        }
        const Stereo a = plugin.render(in, rc.block, changes3);
        const Stereo b = vst.render(in, rc.block, changes2);
        int differ = 0;
        for (size_t i = 0; i < a.left.size(); ++i)
            differ += a.left[i] != b.left[i] || a.right[i] != b.right[i];
        EXPECT_EQ(differ, 0);
        if (!rc.settings.empty()) {
            Plugin plain(module_);
            ASSERT_TRUE(plain.start(rc.rate, rc.block));
            EXPECT_NE(plain.render(in, rc.block).left, a.left) << "the settings change the sound";
        }
    }
}

// True Peak, a host parameter here (VST 2 reaches it through our vendor request): on, the bundle
// renders as the VST 2 build with the request set, and not as with it off.
TEST_F(Vst3Module, TruePeakRendersAsTheVst2Request) {
    const Stereo in = testSignal(48000, 48000);
    Plugin on(module_);
    ASSERT_TRUE(on.ok()) << on.error;
    on.set(static_cast<ParamID>(params::kTruePeak), 1.0);
    ASSERT_TRUE(on.start(48000, 512));
    kivtest::Vst2Module vst(KIV_VST2_PATH, 48000, 512);
    ASSERT_TRUE(vst.ok() && vst.setLater(params::kTruePeak, 1.0f));
    vst.start();
    const Stereo a = on.render(in, 512);
    EXPECT_EQ(a.left, vst.render(in, 512).left);
    Plugin off(module_);
    ASSERT_TRUE(off.start(48000, 512));
    EXPECT_NE(off.render(in, 512).left, a.left);
}

TEST_F(Vst3Module, StateRestoresTheSameSound) {
    const Stereo in = testSignal(44100, 22050);
    std::vector<uint8_t> saved;
    Stereo first;
    {
        Plugin plugin(module_);
        ASSERT_TRUE(plugin.ok()) << plugin.error;
        // Values that are no normalised value's own: only the state carries them exactly.
        plugin.set(params::kLimiterGain, 0.6180339887);
        plugin.set(params::kMidBoost, 0.123456789);
        plugin.set(params::kAlgorithm, 0.2);
        plugin.set(1000, 1.0); // bypass on
        ASSERT_TRUE(plugin.start(44100, 512));
        plugin.render(in, 512); // the changes arrive with the first block
        saved = plugin.componentState();
        plugin.set(1000, 0.0);
        plugin.render(in, 512);
        plugin.stop();
        plugin.setComponentState(saved);
        ASSERT_TRUE(plugin.start(44100, 512));
        first = plugin.render(in, 512);
    }
    ASSERT_GE(saved.size(), 12u);
    EXPECT_EQ(std::memcmp(saved.data(), "KMV3", 4), 0);

    Plugin other(module_);
    ASSERT_EQ(other.setComponentState(saved), kResultOk);
    EXPECT_EQ(other.componentState(), saved);
    // The controller follows the component state, bypass included.
    EXPECT_EQ(other.controller->getParamNormalized(1000), 1.0);
    EXPECT_EQ(other.controller->getParamNormalized(params::kAlgorithm), 0.2);
    ASSERT_TRUE(other.start(44100, 512));
    const Stereo second = other.render(in, 512);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);

    // A stream that hands out three bytes at a time reads the same; foreign bytes are refused.
    MemoryStream slow;
    slow.bytes = saved;
    slow.largestRead = 3;
    Plugin third(module_);
    EXPECT_EQ(third.component->setState(&slow), kResultOk);
    EXPECT_EQ(third.componentState(), saved);
    MemoryStream foreign;
    foreign.bytes = {'C', 'c', 'n', 'K', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(third.component->setState(&foreign), kResultFalse);
    MemoryStream cut;
    cut.bytes.assign(saved.begin(), saved.end() - 3);
    EXPECT_EQ(third.component->setState(&cut), kResultFalse);
    EXPECT_EQ(third.componentState(), saved);
}

// Parameter changes without audio: 0 frames, no buses, buses of no channels; and null buffers.
TEST_F(Vst3Module, FlushCallsApplyChangesAndTouchNoAudio) {
    Plugin plugin(module_);
    ASSERT_TRUE(plugin.start(44100, 512));
    struct Flush {
        const char* name;
        int32_t frames, buses, channels;
    } flushes[] = {{"no frames", 0, 1, 2}, {"no buses", 64, 0, 2}, {"no channels", 64, 1, 0}};
    double value = 0.1;
    for (const Flush& f : flushes) {
        SCOPED_TRACE(f.name);
        value += 0.2;
        AudioBusBuffers in = {}, out = {};
        in.numChannels = out.numChannels = f.channels;
        ProcessData data = {};
        data.symbolicSampleSize = kSample32;
        data.numSamples = f.frames;
        data.numInputs = data.numOutputs = f.buses;
        data.inputs = f.buses ? &in : nullptr;
        data.outputs = f.buses ? &out : nullptr;
        ParameterChanges changes;
        changes.add(params::kMidFreq, 0, value);
        data.inputParameterChanges = &changes;
        EXPECT_EQ(plugin.processor->process(data), kResultOk);
        Plugin copy(module_);
        copy.setComponentState(plugin.componentState());
        EXPECT_NEAR(copy.controller->getParamNormalized(params::kMidFreq), value, 1e-3);
    }
    // Channel arrays with null entries, and a 64-bit block the plug-in refused at setup.
    float* none[2] = {nullptr, nullptr};
    AudioBusBuffers in = {}, out = {};
    in.numChannels = out.numChannels = 2;
    in.channelBuffers32 = none;
    out.channelBuffers32 = none;
    ProcessData data = {};
    data.numSamples = 64;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    EXPECT_EQ(plugin.processor->process(data), kResultOk);
    data.symbolicSampleSize = kSample64;
    EXPECT_EQ(plugin.processor->process(data), kResultOk);
}

// Meters as output parameters, once per block; the silence flags of the output.
TEST_F(Vst3Module, ReportsMetersAndSilence) {
    Plugin plugin(module_);
    ASSERT_TRUE(plugin.start(44100, 512));
    const Stereo in = testSignal(44100, 11025 + 2400 + 512);
    plugin.render(in, 512);
    auto meter = [&](const char* symbol) {
        for (int m = 0; m < params::kNumMeters; ++m)
            if (std::strcmp(params::kMeterTable[m].symbol, symbol) == 0) {
                double n = -1;
                EXPECT_TRUE(plugin.output(2000 + m, &n)) << symbol;
                return plugin.controller->normalizedParamToPlain(2000 + m, n);
            }
        ADD_FAILURE() << symbol;
        return 0.0;
    };
    EXPECT_GT(meter("peak_l"), -30.0);
    EXPECT_GT(meter("reduction_l"), 1.0);
    EXPECT_LE(meter("knee_l"), 0.0);
    EXPECT_EQ(meter("channels"), 0.0);
    EXPECT_EQ(plugin.lastSilenceFlags, 0u);
    Stereo silence{std::vector<float>(512 * 20), std::vector<float>(512 * 20)};
    plugin.render(silence, 512);
    EXPECT_EQ(meter("peak_l"), -120.0);
    EXPECT_EQ(meter("reduction_r"), 0.0);
    EXPECT_EQ(plugin.lastSilenceFlags, 3u);
}

// Bypassed, the output is the input delayed by the latency (after the crossfade), in place too.
TEST_F(Vst3Module, BypassDelaysTheInputByTheLatency) {
    Plugin plugin(module_);
    plugin.set(params::kLimiterGain, 1.0);
    plugin.set(1000, 1.0);
    ASSERT_TRUE(plugin.start(44100, 256));
    const Stereo in = testSignal(44100, 8192);
    Stereo inPlace = in;
    for (int done = 0; done < 8192; done += 256)
        plugin.process(inPlace.left.data() + done, inPlace.right.data() + done, inPlace.left.data() + done,
                       inPlace.right.data() + done, 256);
    const int latency = params::kLatencySamples;
    for (int i = latency + 256; i < 8192; ++i) {
        ASSERT_EQ(inPlace.left[i], in.left[i - latency]) << i;
        ASSERT_EQ(inPlace.right[i], in.right[i - latency]) << i;
    }
    for (int i = 256; i < latency; ++i)
        ASSERT_EQ(inPlace.left[i], 0.0f) << i;
}

// A channel forced out is silent in a buffer of its own, keeps the input in place, and does not wipe
// the channel written when both outputs are one buffer.
TEST_F(Vst3Module, ChannelForcedOutIsSilentUnlessInPlaceOrShared) {
    constexpr int kBlock = 256, kFrames = 4096;
    const Stereo in = testSignal(44100, kFrames);
    auto forcedLeft = [&](Stereo& out, bool inPlace, bool shared) {
        Plugin plugin(module_);
        plugin.set(params::kAutoSelectChannels, 0.0);
        plugin.set(params::kForceChannels, 0.5);
        plugin.set(params::kLimiterGain, 1.0);
        ASSERT_TRUE(plugin.start(44100, kBlock));
        Stereo input = in;
        for (int done = 0; done < kFrames; done += kBlock) {
            float* outL = (inPlace ? input.left : out.left).data() + done;
            float* outR = shared ? outL : (inPlace ? input.right : out.right).data() + done;
            plugin.process(input.left.data() + done, input.right.data() + done, outL, outR, kBlock);
        }
        if (inPlace) out = input;
    };
    Stereo separate{std::vector<float>(kFrames, 0.25f), std::vector<float>(kFrames, 0.25f)};
    forcedLeft(separate, false, false);
    EXPECT_EQ(std::count(separate.right.begin(), separate.right.end(), 0.0f), kFrames);
    EXPECT_NE(std::count(separate.left.begin(), separate.left.end(), 0.0f), kFrames);

    Stereo inPlace;
    forcedLeft(inPlace, true, false);
    EXPECT_EQ(inPlace.left, separate.left);
    EXPECT_EQ(inPlace.right, in.right);

    Stereo shared{std::vector<float>(kFrames, 0.25f), {}};
    forcedLeft(shared, false, true);
    EXPECT_EQ(shared.left, separate.left);
}

} // namespace
