// The block path through the plug-in object, driven through the descriptor as a host drives it.
#include "tests/support/core_probe.h"
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using kivtest::Instance;
using kivtest::Stereo;

namespace {

constexpr double kPi = 3.14159265358979323846;
// The tests expect this value in the delay line before any input has come through. It is also the
// edge of flushing: an input of exactly this size survives, while 1e-10 comes out as 0.
constexpr float kTiny = 2.3283064365386963e-10f; // 2^-32

// Deterministic noise in -1..1.
struct Noise {
    // The fixed start makes each new Noise repeat the same sequence, so a failure can be
    // reproduced.
    uint32_t state = 12345;
    float next() {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; with a signed
        // state the overflow would be undefined.
        state = state * 1664525u + 1013904223u;
        // Read as signed, the state spans -2^31 to 2^31 - 1, and the division brings it to -1..1.
        // The top values round up to 2^31 as floats, so exactly 1.0 can occur.
        return static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
    }
};

// Defaults, then the unity setting: Algorithm "Full", unity input and output gain.
void neutral(Instance& plug) {
    plug.setNative(params::kAlgorithm, 0);
    plug.setNative(params::kLimiterGain, 207);
    plug.setNative(params::kOutGain, 196);
}

// Comparing patterns is stricter than ==, which takes -0.0 and 0.0 as equal and never finds a NaN
// equal to itself.
uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    return b;
}

// A music-like stereo signal: a few partials, a beat and noise, peaking near the given level.
Stereo music(double rate, int count, double level) {
    Stereo s;
    s.left.resize(count);
    s.right.resize(count);
    Noise noise;
    // Both channels draw from one generator, left before right, so adding or removing a draw in
    // one expression changes the samples of the other channel too.
    for (int i = 0; i < count; ++i) {
        const double t = i / rate;
        // Starts at 1 every quarter of a second and has decayed to about exp(-3) = 0.05 when the
        // next beat begins.
        const double beat = std::exp(-12.0 * std::fmod(t, 0.25));
        const double tone = 0.5 * std::sin(2 * kPi * 110 * t) + 0.25 * std::sin(2 * kPi * 331 * t + 1) +
                            0.15 * std::sin(2 * kPi * 1230 * t);
        // The three partials add up to at most 0.9, so the left channel stays within 0.6 x 0.9 +
        // 0.4 = 0.94 of the level.
        s.left[i] = static_cast<float>(level * (0.6 * tone + 0.4 * beat * noise.next()));
        // At most 0.6 + 0.3 = 0.9 of the level.
        s.right[i] = static_cast<float>(
            level * (0.6 * std::sin(2 * kPi * 220 * t + 0.3) * (0.5 + 0.5 * beat) + 0.3 * noise.next()));
    }
    return s;
}

struct SignalCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything. The
    // generator comes in by reference because its state has to advance from sample to sample.
    double (*fn)(double t, int i, Noise& n); // one channel's value at time t (sample i)
};

// In the noise bursts the generator only advances during the loud halves, since the other branch
// of the condition draws nothing. The clicks put 5.0 and -3.0 on neighbouring samples, a full
// swing of sign with nothing between.
const SignalCase kSignals[] = {
    {"sine0.5", [](double t, int, Noise&) { return 0.5 * std::sin(2 * kPi * 997 * t); }},
    {"sine2", [](double t, int, Noise&) { return 2.0 * std::sin(2 * kPi * 441 * t); }},
    {"sine8", [](double t, int, Noise&) { return 8.0 * std::sin(2 * kPi * 100 * t); }},
    {"noiseBursts", [](double t, int, Noise& n) { return std::fmod(t, 0.1) < 0.05 ? 4.0 * n.next() : 0.0; }},
    {"clicks", [](double, int i, Noise&) { return i % 997 == 0 ? 5.0 : (i % 997 == 1 ? -3.0 : 0.0); }},
    {"square3", [](double t, int, Noise&) { return std::fmod(t * 50, 1.0) < 0.5 ? 3.0 : -3.0; }},
    {"dc1.5", [](double, int, Noise&) { return 1.5; }},
    {"sine3Hz", [](double t, int, Noise&) { return 2.0 * std::sin(2 * kPi * 3 * t); }},
    {"silence", [](double, int, Noise&) { return 0.0; }},
};

Stereo makeSignal(const SignalCase& sc, double rate, int count) {
    Stereo s;
    s.left.resize(count);
    s.right.resize(count);
    // A new generator for each call, so equal arguments give equal samples, whatever ran before.
    Noise n;
    for (int i = 0; i < count; ++i)
        s.left[i] = static_cast<float>(sc.fn(i / rate, i, n));
    // The right channel: the same signal, softer and a little later, so that linking matters.
    for (int i = 0; i < count; ++i)
        s.right[i] = i >= 7 ? 0.6f * s.left[i - 7] : 0.0f;
    return s;
}

struct Peak {
    float max = 0;
    int subnormals = 0;
    int nonFinite = 0;
};

// Both channels go into one result: the largest magnitude among the finite samples, and counts of
// the samples that should not occur.
Peak scan(const Stereo& s) {
    Peak p;
    for (const auto* ch : {&s.left, &s.right})
        for (float x : *ch) {
            // Non-finite samples need their own count. std::max(p.max, NaN) returns p.max, so a
            // NaN would leave the maximum unchanged and a check of the maximum alone would still
            // pass.
            if (!std::isfinite(x)) {
                ++p.nonFinite;
            } else {
                if (std::fpclassify(x) == FP_SUBNORMAL) ++p.subnormals;
                p.max = std::max(p.max, std::fabs(x));
            }
        }
    return p;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Neutral setting

struct DelayCase {
    int algorithm;
    // The block size announced when the plug-in is started; hostBlock is the size of the blocks
    // then handed to it, which may be smaller, larger or no divisor of it.
    int32_t resumeBlock;
    int32_t hostBlock;
};

class NeutralDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(NeutralDelay, IsAPureDelayBitForBit) {
    const DelayCase c = GetParam();
    Instance plug;
    neutral(plug);
    plug.setNative(params::kAlgorithm, static_cast<float>(c.algorithm));
    plug.start(44100.0f, c.resumeBlock);
    const int count = 9000;
    Stereo in = music(44100.0, count, 0.9);
    in.left[3000] = -0.0f;
    in.left[3001] = kTiny;
    in.right[3002] = -kTiny;
    in.right[3003] = 0.999999f;
    const Stereo out = render(plug, in, c.hostBlock);
    for (int i = 0; i < 2400; ++i) {
        ASSERT_EQ(out.left[i], kTiny) << i;
        ASSERT_EQ(out.right[i], kTiny) << i;
    }
    for (int i = 0; i + 2400 < count; ++i) {
        ASSERT_EQ(bitsOf(out.left[i + 2400]), bitsOf(in.left[i])) << i;
        ASSERT_EQ(bitsOf(out.right[i + 2400]), bitsOf(in.right[i])) << i;
    }
}

// The blocks match the started size, divide it unevenly (100 and 333 against 512) or exceed it
// (1000 against 256).
INSTANTIATE_TEST_SUITE_P(Cases, NeutralDelay,
                         ::testing::Values(DelayCase{0, 512, 512}, DelayCase{0, 512, 100},
                                           DelayCase{1, 512, 512}, DelayCase{2, 512, 512},
                                           DelayCase{3, 512, 512}, DelayCase{5, 512, 333},
                                           DelayCase{0, 256, 1000}));

TEST(Frame, TinyInputsAreFlushed) {
    Instance plug;
    neutral(plug);
    plug.start(44100.0f, 4096);
    // 1e-10 lies below 2^-32, about 2.33e-10, so both signs must come out as zero.
    Stereo in{std::vector<float>(3000, 1e-10f), std::vector<float>(3000, -1e-10f)};
    // Exactly on the edge, so it must be kept. It leaves at 2000 + 2400 = 4400, after the 3000
    // samples of the first render.
    in.left[2000] = kTiny;
    const Stereo out = render(plug, in, 3000);
    EXPECT_EQ(out.left[2400], 0.0f);
    EXPECT_EQ(out.right[2400], 0.0f);
    Stereo more{std::vector<float>(3000, 0.0f), std::vector<float>(3000, 0.0f)};
    // The same instance goes on from where the first render stopped, so sample 4400 of the whole
    // run is sample 1400 of this one.
    const Stereo later = render(plug, more, 3000);
    EXPECT_EQ(later.left[2000 + 2400 - 3000], kTiny);
}

TEST(Frame, InitialDelayContentIsFlushedBelowFullOutputGain) {
    Instance plug;
    neutral(plug);
    plug.setNative(params::kOutGain, 193.7f); // 10^(-0.1/20)
    plug.start(44100.0f, 4096);
    Stereo in{std::vector<float>(3000, 0.5f), std::vector<float>(3000, -0.5f)};
    const Stereo out = render(plug, in, 3000);
    EXPECT_EQ(out.left[0], 0.0f);
    EXPECT_EQ(out.right[2399], 0.0f);
    EXPECT_FLOAT_EQ(out.left[2400], 0.5f * 0.988553f);
    EXPECT_FLOAT_EQ(out.right[2400], -0.5f * 0.988553f);
}

// ---------------------------------------------------------------------------------------------------------
// The ceiling

class Ceiling : public ::testing::TestWithParam<int> {};

TEST_P(Ceiling, NoSampleExceedsTheOutputGain) {
    const int algorithm = GetParam();
    for (const float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        for (const int link : {0, 1}) {
            for (const SignalCase& sc : kSignals) {
                Instance plug;
                plug.setNative(params::kAlgorithm, static_cast<float>(algorithm));
                plug.setNative(params::kStereoLink, static_cast<float>(link));
                plug.start(rate, 512);
                const int count = static_cast<int>(rate * 0.4);
                const Stereo out = render(plug, makeSignal(sc, rate, count), 512);
                const Peak p = scan(out);
                const float ceiling = dsp::CoreProbe::derived(plug.plugin().core()).outputGain;
                const std::string where =
                    std::string(sc.name) + " at " + std::to_string(rate) + " link " + std::to_string(link);
                ASSERT_EQ(p.nonFinite, 0) << where;
                ASSERT_EQ(p.subnormals, 0) << where;
                ASSERT_LE(p.max, ceiling + 1e-6f) << where;
                // The signal does come through (the falling drop may take a loud sine to zero).
                const bool falling = algorithm == 2 || algorithm == 5;
                if (std::string(sc.name) != "silence" && std::string(sc.name) != "sine0.5" && !falling) {
                    ASSERT_GT(p.max, 0.3f * ceiling) << where;
                }
            }
        }
    }
}

TEST_P(Ceiling, HoldsWithEveryBandAndBothGainsUp) {
    const int algorithm = GetParam();
    Instance plug;
    plug.setNative(params::kAlgorithm, static_cast<float>(algorithm));
    plug.setNative(params::kLimiterGain, 393);
    plug.setNative(params::kOutGain, 150);
    plug.setNative(params::kBodyBoost, 387);
    plug.setNative(params::kBassBoost, 282);
    plug.setNative(params::kMidBoost, 250);
    plug.setNative(params::kHiBoost, 282);
    plug.setNative(params::kDullSharp, 0);
    plug.start(44100.0f, 512);
    for (const SignalCase& sc : kSignals) {
        const Stereo out = render(plug, makeSignal(sc, 44100.0, 20000), 512);
        const Peak p = scan(out);
        EXPECT_NEAR(dsp::CoreProbe::derived(plug.plugin().core()).outputGain, 0.767361f, 1e-5);
        ASSERT_EQ(p.nonFinite, 0) << sc.name;
        ASSERT_EQ(p.subnormals, 0) << sc.name;
        ASSERT_LE(p.max, dsp::CoreProbe::derived(plug.plugin().core()).outputGain + 1e-6f) << sc.name;
    }
}

// Also instantiates the Ceiling test at the end of the file; googletest accepts a TEST_P defined
// after this line in the same source.
INSTANTIATE_TEST_SUITE_P(Algorithms, Ceiling, ::testing::Values(0, 1, 2, 3, 4, 5));

TEST(Frame, SilenceAfterLoudInputHasNoSubnormals) {
    Instance plug;
    plug.setNative(params::kBodyBoost, 200);
    plug.setNative(params::kBassBoost, 250);
    plug.setNative(params::kMidBoost, 30);
    plug.setNative(params::kHiBoost, 282);
    plug.setNative(params::kAlgorithm, 2);
    plug.start(44100.0f, 512);
    Stereo in = music(44100.0, 44100, 3.0);
    in.left.resize(44100 * 4, 0.0f);
    in.right.resize(44100 * 4, 0.0f);
    const Stereo out = render(plug, in, 512);
    EXPECT_EQ(scan(out).subnormals, 0);
    EXPECT_EQ(scan(out).nonFinite, 0);
}

TEST(Frame, SettingChangedDuringALongSegment) {
    // DC above full scale grows one long segment; a change that shortens its longest length (the
    // smoothed ring, or longer ramps) closes it late. Its gains must still reach every sample, and
    // none may land in slots already read (they would dip samples one revolution later).
    struct Change {
        int algorithmAfter;
        float dullSharpAfter;
    };
    for (const Change change : {Change{1, 162.0f}, Change{0, 0.0f}, Change{2, 0.0f}}) {
        Instance plug;
        neutral(plug);
        plug.setNative(params::kDullSharp, 162); // ramps of 13
        plug.start(44100.0f, 256);
        const int count = 20000, dcEnd = 2400;
        Stereo in{std::vector<float>(count), std::vector<float>(count)};
        for (int i = 0; i < count; ++i) {
            in.left[i] =
                i < dcEnd ? 1.5f : static_cast<float>(0.5 * std::sin(2 * kPi * 441 * i / 44100.0 + 0.3));
            in.right[i] = in.left[i];
        }
        Stereo out{std::vector<float>(count), std::vector<float>(count)};
        for (int at = 0; at < count; at += 256) {
            if (at == 2304) { // the segment is 2304 samples long here
                plug.setNative(params::kAlgorithm, static_cast<float>(change.algorithmAfter));
                plug.setNative(params::kDullSharp, change.dullSharpAfter);
            }
            plug.processReplacing(in.left.data() + at, in.right.data() + at, out.left.data() + at,
                                  out.right.data() + at, std::min(256, count - at));
        }
        const Peak p = scan(out);
        EXPECT_LE(p.max, 1.0f + 1e-6f) << change.algorithmAfter;
        // Once the DC, the half-wave it shares its segment with and the release have left, the
        // quiet sine comes out untouched.
        for (int i = dcEnd + 2400 + 100 + 120; i < count; ++i)
            ASSERT_EQ(out.left[i], in.left[i - 2400]) << change.algorithmAfter << " " << i;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Channel selection

struct SelectionCase {
    const char* name;
    bool automatic;
    // The value given to the force setting: 0 both channels, 1 left only, 2 right only. With
    // automatic selection on, it is replaced by the mode found.
    int forced;
    // Hands over the left pointer for both inputs. The row that uses it expects no question about
    // the inputs.
    bool sameInputs;
    // The later pair answers when the inputs are asked about again in the same block. The rows
    // with -1 there expect the first answers to stand.
    intptr_t in0, in1, laterIn0, laterIn1; // host answers: 0 connected
    bool sameOutputs;
    intptr_t out0, out1;
    // The expected meter fields. The mode counts as the force setting does and need not follow
    // from the two flags: one row expects both channels active in mode 1.
    int leftActive, rightActive, mode;
    char leftOut, rightOut; // signal in each output: 'L', 'R', or '-' untouched
    // The exact order of the questions in one block. An empty string means the host must not be
    // asked at all.
    const char* queries;    // i0 = input 0, o1 = output 1, ...
};

// The question strings show the procedure. Inputs are asked about first, and once more if the two
// answers differ; then output 1 and output 0, and again in the order 0, 1 if those differ. A
// buffer shared by both channels skips the questions for its side, and forced selection skips them
// all.
const SelectionCase kSelections[] = {
    {"oneInputBuffer", true, 0, true, 0, 0, -1, -1, false, 0, 0, 1, 0, 1, 'L', 'L', "o1o0"},
    {"inputsAlike", true, 0, false, 0, 0, -1, -1, false, 0, 0, 1, 1, 0, 'L', 'R', "i0i1o1o0"},
    {"inputsBothOff", true, 0, false, 1, 1, -1, -1, false, 0, 0, 1, 1, 0, 'L', 'R', "i0i1o1o0"},
    {"onlyInput0", true, 0, false, 0, 1, -1, -1, false, 0, 0, 1, 0, 1, 'L', 'L', "i0i1i0i1o1o0"},
    {"onlyInput1", true, 0, false, 1, 0, -1, -1, false, 0, 0, 0, 1, 2, 'R', 'R', "i0i1i0i1o1o0"},
    {"onlyOutput0", true, 0, false, 0, 0, -1, -1, false, 0, 1, 1, 1, 0, 'L', '-', "i0i1o1o0o0o1"},
    {"onlyOutput1", true, 0, false, 0, 0, -1, -1, false, 1, 0, 1, 1, 0, '-', 'R', "i0i1o1o0o0o1"},
    {"oneOutputBuffer", true, 0, false, 0, 0, -1, -1, true, 0, 0, 1, 1, 0, 'L', 'L', "i0i1"},
    {"forcedStereo", false, 0, false, 1, 1, -1, -1, false, 1, 1, 1, 1, 0, 'L', 'R', ""},
    {"forcedLeft", false, 1, false, 0, 0, -1, -1, false, 0, 0, 1, 0, 1, 'L', '-', ""},
    {"forcedRight", false, 2, false, 0, 0, -1, -1, false, 0, 0, 0, 1, 2, '-', 'R', ""},
    // A host whose answers change between the questions: the positions of every channel keep
    // their distances whatever the answers.
    {"answersChangeToBoth", true, 0, false, 0, 1, 0, 0, false, 0, 0, 1, 1, 1, 'L', 'L', "i0i1i0i1o1o0"},
    // ... or to none: the left input is processed rather than a stale working buffer sent out.
    {"answersChangeToNone", true, 0, false, 0, 1, 1, 1, false, 0, 0, 1, 0, 1, 'L', 'L', "i0i1i0i1o1o0"},
};

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, ActiveChannelsOutputsAndQuestions) {
    const SelectionCase& c = GetParam();
    Instance plug;
    neutral(plug);
    plug.setNative(params::kAutoSelectChannels, c.automatic ? 1.0f : 0.0f);
    plug.setNative(params::kForceChannels, static_cast<float>(c.forced));
    plug.start(44100.0f, 4096);
    vst2plugin::Maximizer& m = plug.plugin();
    const int n = 3000;
    std::vector<float> inL(n), inR(n), outL(n, 99.0f), outR(n, 99.0f);
    for (int i = 0; i < n; ++i) {
        inL[i] = 0.25f + 0.0001f * (i % 50);
        inR[i] = -0.5f;
    }
    for (int block = 0; block < 3; ++block) {
        plug.host().reset();
        plug.host().inputAnswer[0] = c.in0;
        plug.host().inputAnswer[1] = c.in1;
        plug.host().laterInputAnswer[0] = c.laterIn0;
        plug.host().laterInputAnswer[1] = c.laterIn1;
        plug.host().outputAnswer[0] = c.out0;
        plug.host().outputAnswer[1] = c.out1;
        std::fill(outL.begin(), outL.end(), 99.0f);
        std::fill(outR.begin(), outR.end(), 99.0f);
        plug.processReplacing(inL.data(), c.sameInputs ? inL.data() : inR.data(), outL.data(),
                              c.sameOutputs ? outL.data() : outR.data(), n);

        std::string asked;
        for (const kivtest::HostCall& q : plug.host().calls(vst2::audioMasterPinConnected))
            asked += std::string(q.value ? "o" : "i") + std::to_string(q.index);
        EXPECT_EQ(asked, c.queries) << block;
        EXPECT_EQ(m.meters().leftActive.load(), c.leftActive);
        EXPECT_EQ(m.meters().rightActive.load(), c.rightActive);
        EXPECT_EQ(m.meters().channelMode.load(), c.mode);
        EXPECT_EQ(m.nativeValue(params::kForceChannels), static_cast<float>(c.automatic ? c.mode : c.forced));
        // Every channel keeps its distances to the read position, processed or not.
        for (int ch = 0; ch < 2; ++ch) {
            const dsp::ChannelState& s = dsp::CoreProbe::channels(m.core())[ch];
            EXPECT_EQ(
                (s.writePos - dsp::CoreProbe::gainReadPos(m.core()) + dsp::CoreProbe::ringLength(m.core())) %
                    dsp::CoreProbe::ringLength(m.core()),
                2400)
                << ch;
            EXPECT_EQ(
                (s.smoothPos - dsp::CoreProbe::gainReadPos(m.core()) + dsp::CoreProbe::ringLength(m.core())) %
                    dsp::CoreProbe::ringLength(m.core()),
                1200)
                << ch;
        }
    }
    if (c.mode == 1) {
        EXPECT_EQ(m.meters().meterGainR.load(), 1.0f);
        EXPECT_EQ(m.meters().meterPeakR.load(), 0.0f);
    }
    if (c.mode == 2) {
        EXPECT_EQ(m.meters().meterGainL.load(), 1.0f);
        EXPECT_EQ(m.meters().meterPeakL.load(), 0.0f);
    }
    // The third block's outputs, 2400 samples on: each carries the expected channel.
    auto carried = [&](const std::vector<float>& out) {
        if (out[2500] == 99.0f) return '-';
        if (out[2500] == inL[100]) return 'L';
        if (out[2500] == inR[100]) return 'R';
        return '?';
    };
    if (c.sameOutputs) {
        EXPECT_EQ(carried(outL), c.leftOut);
        EXPECT_EQ(outR[2500], 99.0f);
    } else {
        if (c.leftOut != '?') {
            EXPECT_EQ(carried(outL), c.leftOut);
        }
        if (c.rightOut != '?') {
            EXPECT_EQ(carried(outR), c.rightOut);
        }
    }
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, Selection, ::testing::ValuesIn(kSelections),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Frame, ChannelLeftOutAndTakenBackReplaysNothingStale) {
    // Loud stereo, then the left channel alone for a while (long and short), then stereo again:
    // the right channel must not play old delay-line content, and stays under the ceiling.
    for (const int away : {512 * 8, 512}) {
        Instance plug;
        plug.setNative(params::kAlgorithm, 1);
        plug.setNative(params::kAutoSelectChannels, 0);
        plug.start(44100.0f, 512);
        const Stereo in = music(44100.0, 44100, 4.0);
        std::vector<float> outL(512), outR(512);
        float worst = 0;
        int replayed = 0;
        int block = 0;
        for (size_t at = 0; at + 512 <= in.left.size(); at += 512, ++block) {
            const bool alone = block >= 20 && block < 20 + away / 512;
            plug.setNative(params::kForceChannels, alone ? 1.0f : 0.0f);
            Stereo copy{std::vector<float>(in.left.begin() + at, in.left.begin() + at + 512),
                        std::vector<float>(in.right.begin() + at, in.right.begin() + at + 512)};
            plug.processReplacing(copy.left.data(), copy.right.data(), outL.data(), outR.data(), 512);
            if (alone) continue;
            for (int i = 0; i < 512; ++i)
                worst = std::max(worst, std::fabs(outR[i]));
            // Right after a long absence, the right output is silent until new samples arrive.
            if (away > 2400 && block >= 20 + away / 512 && block < 20 + away / 512 + 4)
                for (int i = 0; i < 512; ++i)
                    replayed += outR[i] != 0.0f;
        }
        EXPECT_LE(worst, 1.0f + 1e-6f) << away;
        EXPECT_EQ(replayed, 0) << away;
    }
}

TEST(Frame, ChannelLeftOutInTheMiddleOfASegmentKeepsTheCeiling) {
    // The right channel is left out for one block while a long segment above full scale is open:
    // its samples still waiting in the delay line must leave reduced when it comes back.
    struct Case {
        const char* name;
        double peak, period; // period 0: constant
    } cases[] = {{"50 Hz sine at 2.0", 2.0, 882.0}, {"DC at 1.5", 1.5, 0.0}};
    for (const Case& c : cases) {
        for (const int algorithm : {0, 2, 3}) {
            Instance plug;
            plug.setNative(params::kAlgorithm, static_cast<float>(algorithm));
            plug.setNative(params::kAutoSelectChannels, 0);
            plug.setNative(params::kStereoLink, 0);
            plug.start(44100.0f, 512);
            std::vector<float> inL(512), inR(512), outL(512), outR(512);
            float worst = 0;
            for (int block = 0; block < 40; ++block) {
                for (int i = 0; i < 512; ++i) {
                    const double t = block * 512.0 + i;
                    const float x =
                        static_cast<float>(c.period > 0 ? c.peak * std::sin(2 * kPi * t / c.period) : c.peak);
                    inL[i] = 0.5f * x;
                    inR[i] = x;
                }
                const bool alone = block == 12 || block == 25;
                plug.setNative(params::kForceChannels, alone ? 1.0f : 0.0f);
                plug.processReplacing(inL.data(), inR.data(), outL.data(), outR.data(), 512);
                for (int i = 0; i < 512; ++i) {
                    worst = std::max(worst, std::fabs(outL[i]));
                    if (!alone) worst = std::max(worst, std::fabs(outR[i]));
                }
            }
            EXPECT_LE(worst, 1.0f + 1e-6f) << c.name << ", algorithm " << algorithm;
        }
    }
}

TEST(Frame, ChannelModeIsAnnouncedOnce) {
    Instance plug;
    neutral(plug);
    plug.start(44100.0f, 512);
    std::vector<float> in(512, 0.1f), outL(512), outR(512);
    plug.host().reset();
    plug.host().inputAnswer[1] = 1; // only input 0 connected: left only
    // A block of length 0 still selects and announces.
    plug.processReplacing(in.data(), in.data() + 1, outL.data(), outR.data(), 0);
    EXPECT_EQ(plug.host().automateCount(), 1);
    EXPECT_EQ(plug.host().lastAutomateIndex(), params::kForceChannels);
    EXPECT_FLOAT_EQ(plug.host().lastAutomateValue(), 0.5f);
    plug.processReplacing(in.data(), in.data() + 1, outL.data(), outR.data(), 512);
    EXPECT_EQ(plug.host().automateCount(), 1);
    // A new resume with automatic selection on announces again; with it off the flag waits.
    plug.dispatch(vst2::effMainsChanged, 0, 0);
    plug.dispatch(vst2::effMainsChanged, 0, 1);
    plug.setNative(params::kAutoSelectChannels, 0);
    plug.processReplacing(in.data(), in.data() + 1, outL.data(), outR.data(), 512);
    EXPECT_EQ(plug.host().automateCount(), 1);
    plug.setNative(params::kAutoSelectChannels, 1);
    plug.processReplacing(in.data(), in.data() + 1, outL.data(), outR.data(), 512);
    EXPECT_EQ(plug.host().automateCount(), 2);
}

// ---------------------------------------------------------------------------------------------------------
// Entry points

TEST(Frame, NothingHappensWhileSwitchedOff) {
    Instance plug;
    // Outputs start at 7, so any write, even of zeros, would show.
    std::vector<float> in(256, 0.5f), outL(256, 7.0f), outR(256, 7.0f);
    plug.processReplacing(in.data(), in.data(), outL.data(), outR.data(), 256);
    plug.start(44100.0f, 256);
    // Off again after having been on. The first call came before any start, so both ways of being
    // switched off are tried.
    plug.dispatch(vst2::effMainsChanged, 0, 0);
    plug.process(in.data(), in.data(), outL.data(), outR.data(), 256);
    plug.processReplacing(in.data(), in.data(), outL.data(), outR.data(), -5);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(outL[i] == 7.0f && outR[i] == 7.0f);
    plug.start(44100.0f, 256);
    // A nonsense length writes nothing.
    plug.processReplacing(in.data(), in.data(), outL.data(), outR.data(), -5);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(outL[i] == 7.0f && outR[i] == 7.0f);
}

TEST(Frame, ProcessAddsProcessReplacingOverwrites) {
    Instance plug;
    neutral(plug);
    plug.setNative(params::kAutoSelectChannels, 0);
    plug.setNative(params::kForceChannels, 1); // left only: the right output is never touched
    plug.start(44100.0f, 4096);
    const int n = 3000;
    std::vector<float> in(n, 0.25f), outL(n, 1.0f), outR(n, 3.0f);
    plug.process(in.data(), in.data(), outL.data(), outR.data(), n);
    EXPECT_EQ(outL[2600], 1.25f);
    EXPECT_EQ(outL[100], 1.0f + kTiny);
    EXPECT_EQ(outR[2600], 3.0f);
    std::fill(outL.begin(), outL.end(), 1.0f);
    plug.processReplacing(in.data(), in.data(), outL.data(), outR.data(), n);
    EXPECT_EQ(outL[100], 0.25f);
    EXPECT_EQ(outR[100], 3.0f);
}

TEST(Frame, LongHostBlocksGoThroughInPiecesOfTheResumeSize) {
    // Loud material through the smoother, whose lines cross block boundaries.
    const Stereo in = music(44100.0, 20000, 3.0);
    Instance reference, oversized;
    for (Instance* p : {&reference, &oversized}) {
        p->setNative(params::kAlgorithm, 1);
        p->start(44100.0f, 256);
    }
    const Stereo a = render(reference, in, 256);
    const Stereo b = render(oversized, in, 2000);
    for (size_t i = 0; i < a.left.size(); ++i) {
        ASSERT_EQ(bitsOf(a.left[i]), bitsOf(b.left[i])) << i;
        ASSERT_EQ(bitsOf(a.right[i]), bitsOf(b.right[i])) << i;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Meters

TEST(Frame, MeterLimits) {
    Instance plug;
    neutral(plug);
    plug.start(44100.0f, 4096);
    vst2plugin::Maximizer& m = plug.plugin();
    const int n = 3000;
    std::vector<float> inL(n, 0.0f), inR(n, 0.0f), outL(n), outR(n);
    inL[10] = 12.0f;    // above the meter's top
    inR[10] = -5.0f;    // a larger negative peak ...
    inR[11] = 0.3f;     // ... than the positive one
    inL[20] = 20000.0f; // a gain below the gain meter's floor
    m.meters().meterFallL = 3.0f;
    plug.processReplacing(inL.data(), inR.data(), outL.data(), outR.data(), n);
    EXPECT_EQ(m.meters().meterPeakL.load(), 10.0f);
    EXPECT_EQ(m.meters().meterFallL.load(), 0.0f);
    EXPECT_EQ(m.meters().meterPeakR.load(), 0.3f);
    EXPECT_EQ(m.meters().meterGainL.load(), 0.0001f);
    EXPECT_LE(outL[2420], 1.0f);
    // The input gain comes before the peak meter.
    plug.setNative(params::kLimiterGain, 393);
    m.meters().meterPeakR = 0.0f;
    std::vector<float> quiet(n, 0.0f);
    quiet[5] = 1.0f;
    plug.processReplacing(inL.data(), quiet.data(), outL.data(), outR.data(), n);
    EXPECT_NEAR(m.meters().meterPeakR.load(), 6.356f, 0.01f);
}

// ---------------------------------------------------------------------------------------------------------
// Link and algorithms

TEST(Frame, StereoLinkGivesBothChannelsTheSameGains) {
    Stereo in = music(44100.0, 30000, 1.0);
    for (float& x : in.left)
        x *= 4.0f; // loud left
    for (float& x : in.right)
        x *= 0.3f; // right never reaches full scale alone
    for (const int link : {1, 0}) {
        Instance plug;
        plug.setNative(params::kAlgorithm, 3);
        plug.setNative(params::kStereoLink, static_cast<float>(link));
        plug.start(44100.0f, 512);
        const Stereo out = render(plug, in, 512);
        int differing = 0, compared = 0;
        for (size_t i = 2400; i < out.left.size(); ++i) {
            const float l = in.left[i - 2400], r = in.right[i - 2400];
            if (std::fabs(l) < 1e-3f || std::fabs(r) < 1e-3f) continue;
            const double gl = out.left[i] / l, gr = out.right[i] / r;
            ++compared;
            if (std::fabs(gl - gr) > 1e-6 * std::fabs(gl)) ++differing;
        }
        ASSERT_GT(compared, 10000);
        if (link) {
            EXPECT_EQ(differing, 0);
        } else {
            EXPECT_GT(differing, 1000); // the comparison has teeth
        }
    }
}

TEST(Frame, SmoothSoftKneeSoundsLikeFullSoftKnee) {
    const Stereo in = music(44100.0, 30000, 4.0);
    Stereo outs[2];
    for (int k = 0; k < 2; ++k) {
        Instance plug;
        plug.setNative(params::kAlgorithm, k == 0 ? 3.0f : 4.0f);
        plug.start(44100.0f, 512);
        outs[k] = render(plug, in, 512);
    }
    EXPECT_EQ(outs[0].left, outs[1].left);
    EXPECT_EQ(outs[0].right, outs[1].right);
}

TEST(Frame, SmoothReadsTheSmoothedRing) {
    // "Smooth" differs from "Full" on loud material, and never lets more through.
    const Stereo in = music(44100.0, 30000, 4.0);
    Stereo outs[2];
    for (int k = 0; k < 2; ++k) {
        Instance plug;
        plug.setNative(params::kAlgorithm, static_cast<float>(k));
        plug.start(44100.0f, 512);
        outs[k] = render(plug, in, 512);
    }
    int lower = 0;
    for (size_t i = 0; i < outs[0].left.size(); ++i) {
        ASSERT_LE(std::fabs(outs[1].left[i]), std::fabs(outs[0].left[i]) + 1e-7f) << i;
        if (std::fabs(outs[1].left[i]) < std::fabs(outs[0].left[i])) ++lower;
    }
    EXPECT_GT(lower, 100);
}

// ---------------------------------------------------------------------------------------------------------
// Bad input

TEST(Frame, NonFiniteInputCountsAsSilence) {
    Stereo clean = music(44100.0, 12000, 2.0);
    clean.left[1000] = 0.0f;
    clean.right[1500] = 0.0f;
    clean.left[1501] = 0.0f;
    Stereo bad = clean;
    bad.left[1000] = std::nanf("");
    bad.right[1500] = INFINITY;
    bad.left[1501] = -INFINITY;
    Stereo outs[2];
    for (int k = 0; k < 2; ++k) {
        Instance plug;
        plug.setNative(params::kBodyBoost, 100);
        plug.setNative(params::kBassBoost, 200);
        plug.setNative(params::kMidBoost, 50);
        plug.setNative(params::kHiBoost, 250);
        plug.start(44100.0f, 512);
        outs[k] = render(plug, k == 0 ? clean : bad, 512);
    }
    for (size_t i = 0; i < clean.left.size(); ++i) {
        ASSERT_EQ(bitsOf(outs[0].left[i]), bitsOf(outs[1].left[i])) << i;
        ASSERT_EQ(bitsOf(outs[0].right[i]), bitsOf(outs[1].right[i])) << i;
    }
}

TEST(Frame, EqualiserOverflowIsStoppedAndRecovers) {
    Instance plug;
    plug.setNative(params::kBodyBoost, 387);
    plug.setNative(params::kBassBoost, 282);
    plug.start(44100.0f, 512);
    vst2plugin::Maximizer& m = plug.plugin();
    // +40 dBFS: the bands overflow; then ordinary material.
    Stereo in;
    for (int i = 0; i < 44100; ++i) {
        const float x = i < 11025 ? static_cast<float>(100.0 * std::sin(2 * kPi * 60 * i / 44100.0))
                                  : static_cast<float>(0.5 * std::sin(2 * kPi * 200 * i / 44100.0));
        in.left.push_back(x);
        in.right.push_back(x);
    }
    const Stereo out = render(plug, in, 512);
    const Peak p = scan(out);
    EXPECT_EQ(p.nonFinite, 0);
    EXPECT_LE(p.max, 1.0f + 1e-6f);
    EXPECT_TRUE(std::isfinite(m.meters().meterPeakL.load()));
    EXPECT_TRUE(std::isfinite(dsp::CoreProbe::bands(m.core())[0].bass.y1));
    EXPECT_TRUE(std::isfinite(dsp::CoreProbe::channels(m.core())[0].kneeGain));
    // The band comes back by itself: the last part carries the ordinary signal.
    float tail = 0;
    for (size_t i = out.left.size() - 4000; i < out.left.size(); ++i)
        tail = std::max(tail, std::fabs(out.left[i]));
    EXPECT_GT(tail, 0.1f);
}

// A host that hands over null pointers: a null array does nothing, a null input channel is
// silence, a null output channel is left alone. Each case against a host that passes real buffers
// (zeros for the missing input, a scratch buffer for the missing output).
TEST(Frame, NullBuffersFromTheHost) {
    struct NullCase {
        const char* name;
        bool inL, inR, outL, outR; // which channel pointers are null
    };
    const NullCase cases[] = {
        {"left input null", true, false, false, false},
        {"right input null", false, true, false, false},
        {"both inputs null", true, true, false, false},
        {"left output null", false, false, true, false},
        {"right output null", false, false, false, true},
        {"both outputs null", false, false, true, true},
        {"left in, right out null", true, false, false, true},
    };
    constexpr int32_t kBlock = 300;
    for (int autoSelect = 0; autoSelect < 2; ++autoSelect) {
        for (const NullCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (autoSelect ? ", automatic selection" : ""));
            Instance tested, reference;
            for (Instance* p : {&tested, &reference}) {
                p->setNative(params::kAutoSelectChannels, static_cast<float>(autoSelect));
                p->setNative(params::kLimiterGain, 300);
                p->start(44100.0f, kBlock);
            }
            std::vector<float> zeros(kBlock, 0.0f), scratch(kBlock);
            for (int block = 0; block < 20; ++block) {
                std::vector<float> l(kBlock), r(kBlock);
                for (int i = 0; i < kBlock; ++i) {
                    l[i] = static_cast<float>(1.5 * std::sin((block * kBlock + i) * 0.01));
                    r[i] = static_cast<float>(0.8 * std::sin((block * kBlock + i) * 0.023));
                }
                std::vector<float> outL(kBlock, 7.0f), outR(kBlock, 7.0f), refL(kBlock), refR(kBlock);
                float* in[2] = {c.inL ? nullptr : l.data(), c.inR ? nullptr : r.data()};
                float* out[2] = {c.outL ? nullptr : outL.data(), c.outR ? nullptr : outR.data()};
                tested.effect->processReplacing(tested.effect, in, out, kBlock);
                std::vector<float> lr = l, rr = r;
                float* refIn[2] = {c.inL ? zeros.data() : lr.data(), c.inR ? zeros.data() : rr.data()};
                float* refOut[2] = {c.outL ? scratch.data() : refL.data(),
                                    c.outR ? scratch.data() : refR.data()};
                if (c.inL && c.inR) refIn[1] = zeros.data(); // one buffer for both, as the host's nulls are
                reference.effect->processReplacing(reference.effect, refIn, refOut, kBlock);
                if (!c.outL) {
                    ASSERT_EQ(outL, refL) << "block " << block;
                }
                if (!c.outR) {
                    ASSERT_EQ(outR, refR) << "block " << block;
                }
            }
        }
    }
}

TEST(Frame, NullArraysDoNothing) {
    Instance tested, fresh;
    for (Instance* p : {&tested, &fresh})
        p->start(44100.0f, 64);
    std::vector<float> l(64, 0.9f), r(64, -0.9f);
    float* pair[2] = {l.data(), r.data()};
    // An empty block and a full one: the null arrays must be noticed whatever the length.
    for (int32_t frames : {0, 64}) {
        tested.effect->processReplacing(tested.effect, nullptr, pair, frames);
        tested.effect->processReplacing(tested.effect, pair, nullptr, frames);
        tested.effect->process(tested.effect, nullptr, nullptr, frames);
    }
    Stereo in;
    for (int i = 0; i < 5000; ++i) {
        in.left.push_back(static_cast<float>(2.0 * std::sin(i * 0.02)));
        in.right.push_back(static_cast<float>(1.2 * std::sin(i * 0.05)));
    }
    // The instance that received the null arrays must go on exactly like one that never did, so
    // those calls may not have advanced the delay line or any other state.
    const Stereo a = render(tested, in, 64), b = render(fresh, in, 64);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

// Inputs at the edge of the float range: 1/peak is then subnormal, and the segment gain must still
// keep peak x gain at or below full scale.
TEST_P(Ceiling, HoldsAtTheTopOfTheFloatRange) {
    const int algorithm = GetParam();
    struct Edge {
        const char* name;
        double magnitude; // 0: random bit patterns of every finite value
    };
    const Edge edges[] = {
        {"1e37", 1e37}, {"1e38", 1e38}, {"3e38", 3e38}, {"largest float", FLT_MAX}, {"random bits", 0}};
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.name);
        Instance plug;
        plug.setNative(params::kAlgorithm, static_cast<float>(algorithm));
        plug.setNative(params::kLimiterGain, 207); // 0 dB: nothing on the way overflows before the limiter
        plug.start(44100.0f, 512);
        std::mt19937 rng(7);
        Stereo in;
        for (int i = 0; i < 20000; ++i) {
            float l, r;
            if (e.magnitude == 0) {
                uint32_t bl = rng(), br = rng();
                std::memcpy(&l, &bl, 4);
                std::memcpy(&r, &br, 4);
                if (!std::isfinite(l)) l = 0;
                if (!std::isfinite(r)) r = 0;
            } else {
                // Bursts at the edge between quieter stretches, both signs.
                const bool burst = (i / 700) % 2 == 0;
                const float m = static_cast<float>(e.magnitude);
                l = burst ? (i % 3 ? m : -m) * static_cast<float>(0.5 + 0.5 * std::sin(i * 0.3)) : 0.3f;
                r = burst ? (i % 2 ? -m : m) : -0.2f;
            }
            in.left.push_back(l);
            in.right.push_back(r);
        }
        const Stereo out = render(plug, in, 512);
        const Peak p = scan(out);
        ASSERT_EQ(p.nonFinite, 0);
        ASSERT_LE(p.max, 1.0f);
    }
}
