// A host that does everything a host may do, and some things it should not, checked black-box
// through the AEffect: every output sample finite and not subnormal, bounded by the output gain
// while the settings stay fixed, and normal output again soon after NaN or infinity input.
#include "host.h"

#include "formats/vst2/Maximizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

namespace hardening {
namespace {

// A set of parameter values in native units, applied through setParameter as a host would.
struct Settings {
    const char* name;
    std::vector<std::pair<int, float>> native;
};

const std::vector<Settings>& settingsTable() {
    static const std::vector<Settings> table = {
        {"defaults", {}},
        {"every boost up, hot input",
         {{params::kBodyBoost, 387},
          {params::kBassBoost, 282},
          {params::kMidBoost, 282},
          {params::kHiBoost, 282},
          {params::kLimiterGain, 393},
          {params::kBassFreq, 500},
          {params::kMidFreq, 3000},
          {params::kTrebleFreq, 20000}}},
        {"every band cut, Full",
         {{params::kBassBoost, 0},
          {params::kMidBoost, 0},
          {params::kHiBoost, 0},
          {params::kAlgorithm, 0},
          {params::kDullSharp, 0}}},
        {"Falling, quiet out",
         {{params::kAlgorithm, 2}, {params::kOutGain, 50}, {params::kDullSharp, 0}, {params::kHiBoost, 200}}},
        {"Smooth, unlinked, sharp",
         {{params::kAlgorithm, 1},
          {params::kStereoLink, 0},
          {params::kDullSharp, 162},
          {params::kBassBoost, 60}}},
        {"Falling SK slow",
         {{params::kAlgorithm, 5},
          {params::kSoftKnee, 0},
          {params::kLimiterGain, 300},
          {params::kMidBoost, 250}}},
        {"forced left",
         {{params::kAutoSelectChannels, 0}, {params::kForceChannels, 1}, {params::kBodyBoost, 200}}},
        {"forced right, EQ off",
         {{params::kAutoSelectChannels, 0},
          {params::kForceChannels, 2},
          {params::kEqOnOff, 0},
          {params::kOutGain, 120}}},
    };
    return table;
}

void apply(Plugin& p, const Settings& s) {
    for (const auto& [index, native] : s.native)
        p.set(index, native / params::kParamTable[index].max);
}

int64_t seconds(float rate, double s) {
    return static_cast<int64_t>(rate * s);
}

// Every rate with every fixed block size: each finite signal in turn, each output bounded.
TEST(Torture, EveryRateAndBlockSize) {
    unsigned seed = 1;
    for (float rate : kRates) {
        for (int32_t block : kBlockSizes) {
            Plugin p;
            ASSERT_NE(p.effect, nullptr);
            apply(p, settingsTable()[seed % settingsTable().size()]);
            p.start(rate, block);
            const float bound = p.outputGain();
            Runner runner(p, rate, seed++);
            // Long enough for the look-ahead to pass every signal through at the high rates too.
            const int64_t each = std::max<int64_t>(seconds(rate, 0.02), 2600);
            for (Signal s : kFiniteSignals) {
                const std::string problem = runner.run(s, each, {block}, bound);
                ASSERT_TRUE(problem.empty())
                    << settingsTable()[(seed - 1) % settingsTable().size()].name << ": " << problem;
            }
            EXPECT_EQ(runner.untouched, 0) << rate << " Hz, block " << block;
        }
    }
}

// Every fixed setting with blocks that change size from call to call (within the announced size).
TEST(Torture, VaryingBlockSizesUnderEverySetting) {
    std::mt19937 rng(7);
    for (const Settings& settings : settingsTable()) {
        for (float rate : {8000.0f, 44100.0f, 384000.0f}) {
            Plugin p;
            apply(p, settings);
            p.start(rate, 512);
            std::vector<int32_t> sizes;
            sizes.reserve(64);
            for (int i = 0; i < 64; ++i)
                sizes.push_back(std::uniform_int_distribution<int32_t>(0, 512)(rng));
            Runner runner(p, rate, rng());
            for (Signal s : kFiniteSignals) {
                const std::string problem = runner.run(s, 6000, sizes, p.outputGain());
                ASSERT_TRUE(problem.empty()) << settings.name << ": " << problem;
            }
        }
    }
}

// NaN and infinity bursts: the outputs stay clean throughout, and a second after the last bad
// sample the plug-in passes a normal signal again.
TEST(Torture, RecoversFromNanAndInfinityBursts) {
    for (Signal burst : {Signal::NanBurst, Signal::InfBurst}) {
        for (const Settings& settings : settingsTable()) {
            for (int32_t block : {1, 64, 4096}) {
                const float rate = 44100;
                Plugin p;
                apply(p, settings);
                p.start(rate, block);
                Runner runner(p, rate, 11);
                std::string problem = runner.run(burst, 4096, {block}, 0);
                ASSERT_TRUE(problem.empty()) << settings.name << ": " << problem;
                problem = runner.run(Signal::Noise, seconds(rate, 1.0), {block}, 0);
                ASSERT_TRUE(problem.empty()) << settings.name << ": " << problem;
                // One second later: bounded again, and the signal gets through (not stuck at 0).
                double energy = 0;
                int64_t left = seconds(rate, 0.25);
                Runner& r = runner;
                while (left > 0) {
                    problem = r.run(Signal::Noise, std::min<int64_t>(block, left), {block}, p.outputGain());
                    ASSERT_TRUE(problem.empty())
                        << signalName(burst) << ", " << settings.name << ": " << problem;
                    for (int32_t i = 0; i < std::min<int64_t>(block, left); ++i)
                        energy += static_cast<double>(r.outL[i]) * r.outL[i] +
                                  static_cast<double>(r.outR[i]) * r.outR[i];
                    left -= block;
                }
                EXPECT_GT(energy, 1.0) << signalName(burst) << ", " << settings.name << ", block " << block;
            }
        }
    }
}

// A block longer than the one announced before resume, and blocks of 0 frames.
TEST(Torture, BlocksLongerThanAnnouncedAndEmptyBlocks) {
    for (int32_t announced : {1, 64, 512}) {
        for (int32_t factor : {2, 3, 17, 400}) {
            Plugin p;
            p.start(48000, announced);
            Runner runner(p, 48000, 3);
            const int32_t n = announced * factor + 5;
            for (Signal s : {Signal::LoudNoise, Signal::SlowSine, Signal::Noise}) {
                const std::string problem = runner.run(s, n * 3, {n, 0, announced}, p.outputGain());
                ASSERT_TRUE(problem.empty()) << "announced " << announced << ": " << problem;
            }
        }
    }
    // A block of 0 frames writes nothing.
    Plugin p;
    p.start(44100, 64);
    float inL[4] = {0.5f, 0.5f, 0.5f, 0.5f}, inR[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float outL[4] = {7, 7, 7, 7}, outR[4] = {7, 7, 7, 7};
    float* in[2] = {inL, inR};
    float* out[2] = {outL, outR};
    for (int i = 0; i < 3; ++i) {
        p.processReplacing(in, out, 0);
        p.process(in, out, 0);
    }
    for (float v : outL)
        EXPECT_EQ(v, 7.0f);
    for (float v : outR)
        EXPECT_EQ(v, 7.0f);
}

// The host passes one buffer for several roles: both inputs, both outputs, input as output.
TEST(Torture, AliasedBuffers) {
    enum Aliasing { SameInputs, SameOutputs, InPlace, AllOne };
    for (Aliasing a : {SameInputs, SameOutputs, InPlace, AllOne}) {
        for (int32_t block : {1, 7, 512}) {
            for (bool accumulate : {false, true}) {
                Plugin p;
                p.start(44100, block);
                std::mt19937 rng(a * 10 + block);
                std::vector<float> bufA(block), bufB(block), bufC(block), bufD(block);
                for (int64_t pos = 0; pos < 20000; pos += block) {
                    generate(pos < 10000 ? Signal::LoudNoise : Signal::Noise, 44100, pos, bufA.data(),
                             bufB.data(), block, rng);
                    std::fill(bufC.begin(), bufC.end(), 0.0f);
                    std::fill(bufD.begin(), bufD.end(), 0.0f);
                    float* in[2] = {bufA.data(), bufB.data()};
                    float* out[2] = {bufC.data(), bufD.data()};
                    switch (a) {
                    case SameInputs:
                        in[1] = in[0];
                        break;
                    case SameOutputs:
                        out[1] = out[0];
                        break;
                    case InPlace:
                        out[0] = in[0], out[1] = in[1];
                        break;
                    case AllOne:
                        in[1] = out[0] = out[1] = in[0];
                        break;
                    }
                    if (accumulate && a != InPlace && a != AllOne)
                        p.process(in, out, block);
                    else
                        p.processReplacing(in, out, block);
                    // process() adds to the output, so two outputs in one buffer may sum to twice
                    // the bound.
                    const float bound = p.outputGain() * (accumulate && a == SameOutputs ? 2.0f : 1.0f);
                    for (float* o : {out[0], out[1]}) {
                        const std::string problem = checkOutput(o, block, bound);
                        ASSERT_TRUE(problem.empty())
                            << "aliasing " << a << ", block " << block << ": " << problem;
                    }
                }
            }
        }
    }
}

// setParameter with every kind of value on every index, in range or not, between audio blocks;
// the getters and texts of the same indices into guarded buffers.
TEST(Torture, ParameterAbuseWhileProcessing) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f,
                            1.0f,
                            -0.0f,
                            -1.0f,
                            2.0f,
                            1e30f,
                            -1e30f,
                            0.5f,
                            0.999999f,
                            1e-40f,
                            std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::signaling_NaN(),
                            inf,
                            -inf};
    const int32_t indices[] = {-2147483647 - 1,
                               -1000,
                               -1,
                               0,
                               1,
                               2,
                               3,
                               4,
                               5,
                               6,
                               7,
                               8,
                               9,
                               10,
                               11,
                               12,
                               13,
                               14,
                               15,
                               16,
                               17,
                               18,
                               19,
                               20,
                               1000,
                               2147483647};
    Plugin p;
    p.start(44100, 256);
    Runner runner(p, 44100, 5);
    std::mt19937 rng(5);
    int tried = 0;
    for (int32_t index : indices) {
        for (float v : values) {
            p.set(index, v);
            ++tried;
            const float back = p.get(index);
            ASSERT_TRUE(std::isfinite(back)) << index;
            if (index >= 0 && index < kParamCount) {
                EXPECT_GE(back, 0.0f) << index << " " << v;
                EXPECT_LE(back, 1.0f) << index << " " << v;
            }
            for (int op : {vst2::effGetParamDisplay, vst2::effGetParamLabel, vst2::effGetParamName}) {
                char text[64 + 16];
                std::memset(text, '#', sizeof text);
                p.dispatch(op, index, 0, text);
                ASSERT_NE(std::memchr(text, 0, 64), nullptr) << "unterminated text for " << index;
                for (size_t i = 64; i < sizeof text; ++i)
                    ASSERT_EQ(text[i], '#') << "text overran for " << index;
            }
            const std::string problem =
                runner.run(rng() % 2 ? Signal::LoudNoise : Signal::Noise, 256, {256}, 0);
            ASSERT_TRUE(problem.empty()) << "after setParameter(" << index << ", " << v << "): " << problem;
        }
    }
    EXPECT_EQ(tried, 26 * 15);
}

// Every program number from -1 to 10 and beyond, and program names of every length, some not
// terminated within the 24 bytes a host hands over.
TEST(Torture, ProgramsAndProgramNames) {
    Plugin p;
    p.start(44100, 128);
    Runner runner(p, 44100, 9);
    for (intptr_t program : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -2147483647 - 1, 2147483647}) {
        p.dispatch(vst2::effSetProgram, 0, program);
        const intptr_t now = p.dispatch(vst2::effGetProgram);
        EXPECT_GE(now, 0);
        EXPECT_LT(now, 10);
        ASSERT_TRUE(runner.run(Signal::Noise, 128, {128}, 0).empty());
    }
    for (size_t length : {0, 1, 23, 24, 25, 300}) {
        std::string name(length, 'N');
        p.dispatch(vst2::effSetProgramName, 0, 0, name.data());
        char back[24 + 16];
        std::memset(back, '#', sizeof back);
        p.dispatch(vst2::effGetProgramName, 0, 0, back);
        ASSERT_NE(std::memchr(back, 0, 24), nullptr) << length;
        for (size_t i = 24; i < sizeof back; ++i)
            ASSERT_EQ(back[i], '#') << length;
        EXPECT_EQ(std::string(back), name.substr(0, 23)) << length;
    }
    // 24 bytes of name and no terminator, at the very end of a heap block.
    auto raw = std::make_unique<char[]>(24);
    std::memset(raw.get(), 'U', 24);
    p.dispatch(vst2::effSetProgramName, 0, 0, raw.get());
    char back[24];
    std::memset(back, 'U', sizeof back); // the host hands back what it holds, unterminated
    p.dispatch(vst2::effGetProgramName, 0, 0, back);
    EXPECT_NE(std::memchr(back, 0, 24), nullptr);
    for (int32_t index = -1; index <= 10; ++index) {
        char text[24 + 16];
        std::memset(text, '#', sizeof text);
        p.dispatch(vst2::effGetProgramNameIndexed, index, 0, text);
        for (size_t i = 24; i < sizeof text; ++i)
            ASSERT_EQ(text[i], '#') << index;
    }
    ASSERT_TRUE(runner.run(Signal::Noise, 4096, {128}, 0).empty());
}

// suspend and resume in every order, rate and block size changes between them, processing
// before, between and after, and closing while running.
TEST(Torture, SuspendResumeInEveryOrder) {
    enum Step { Resume, Suspend, Process, NewRate, NewBlock };
    const std::vector<std::vector<Step>> orders = {
        {Process, Suspend, Process, Resume, Process},
        {Resume, Resume, Process, Suspend, Suspend, Process},
        {Suspend, Resume, Process, Resume, Process},
        {Resume, Process, NewRate, NewBlock, Resume, Process, Suspend, Resume, Process},
        {NewBlock, Process, Resume, Process, NewRate, Suspend, Process, Resume, Process},
        {Resume, Process}, // and close while running
    };
    for (size_t o = 0; o < orders.size(); ++o) {
        Plugin p;
        float rate = 44100;
        int32_t block = 64, running = 0;
        p.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
        p.dispatch(vst2::effSetBlockSize, 0, block);
        bool on = false;
        Runner runner(p, rate, 13);
        for (Step s : orders[o]) {
            switch (s) {
            case Resume:
                p.resume(), on = true, running = block;
                break;
            case Suspend:
                p.suspend(), on = false;
                break;
            case NewRate:
                rate = rate == 44100 ? 8000 : 192000, p.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
                break;
            case NewBlock:
                block = block == 64 ? 4096 : 7, p.dispatch(vst2::effSetBlockSize, 0, block);
                break;
            case Process: {
                // While off, the outputs stay as they were; while on, blocks of the size in force.
                float inL[64], inR[64], outL[64], outR[64];
                std::fill(inL, inL + 64, 0.5f), std::fill(inR, inR + 64, 0.5f);
                std::fill(outL, outL + 64, 3.0f), std::fill(outR, outR + 64, 3.0f);
                float* in[2] = {inL, inR};
                float* out[2] = {outL, outR};
                if (!on) {
                    p.processReplacing(in, out, 64);
                    for (float v : outL)
                        ASSERT_EQ(v, 3.0f) << "order " << o;
                } else {
                    runner.rate = rate;
                    ASSERT_TRUE(runner.run(Signal::LoudNoise, 3000, {std::min(running, 512)}, 0).empty())
                        << o;
                }
                break;
            }
            }
        }
    }
}

// Sample rates and block sizes no host should announce: the plug-in either processes them
// cleanly or stays off, leaving the outputs as they were.
TEST(Torture, NonsenseRatesAndBlockSizes) {
    const float inf = std::numeric_limits<float>::infinity();
    const float rates[] = {
        0.0f,  -44100.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0f, 100.0f, 1e-30f, 1e6f,
        1e12f, 1e30f};
    const int32_t blocks[] = {0, -1, -2147483647 - 1, 1, 100000, 1 << 30, 2147483647};
    for (float rate : rates) {
        for (int32_t block : blocks) {
            Plugin p;
            p.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
            p.dispatch(vst2::effSetBlockSize, 0, block);
            p.resume();
            float inL[64], inR[64], outL[64], outR[64];
            std::mt19937 rng(1);
            generate(Signal::LoudNoise, 44100, 0, inL, inR, 64, rng);
            std::fill(outL, outL + 64, 3.0f), std::fill(outR, outR + 64, 3.0f);
            float* in[2] = {inL, inR};
            float* out[2] = {outL, outR};
            for (int i = 0; i < 4; ++i)
                p.processReplacing(in, out, 64);
            for (float* o : out)
                for (int i = 0; i < 64; ++i)
                    ASSERT_TRUE(o[i] == 3.0f || checkOutput(&o[i], 1, 1.0f).empty())
                        << rate << " Hz, block " << block << ": " << o[i];
            p.suspend();
        }
    }
}

// Sizes that no 32-bit count holds keep processing off (and compute nothing out of range); the
// largest sensible ones still process.
TEST(Torture, SizesBeyondThirtyTwoBitsLeaveProcessingOff) {
    struct Case {
        float rate;
        int32_t block;
        bool processes;
    };
    const Case cases[] = {{44100, 2147483647, false}, {44100, 1 << 30, false}, {1e30f, 64, false},
                          {1e12f, 64, false},         {1e6f, 100000, true},    {384000, 65536, true}};
    for (const Case& c : cases) {
        Plugin p;
        p.start(c.rate, c.block);
        float inL[64], inR[64], outL[64], outR[64];
        std::fill(inL, inL + 64, 0.5f), std::fill(inR, inR + 64, -0.5f);
        std::fill(outL, outL + 64, 3.0f), std::fill(outR, outR + 64, 3.0f);
        float* in[2] = {inL, inR};
        float* out[2] = {outL, outR};
        p.processReplacing(in, out, 64);
        EXPECT_EQ(outL[0] != 3.0f, c.processes) << c.rate << " Hz, block " << c.block;
        EXPECT_EQ(outR[63] != 3.0f, c.processes) << c.rate << " Hz, block " << c.block;
    }
}

// Many instances alive at once, created and destroyed in changing orders while others process;
// an instance made after all others are gone processes exactly like the first one did.
TEST(Torture, ManyInstancesInterleaved) {
    auto render = [](Plugin& p) {
        p.start(44100, 256);
        std::vector<float> result;
        Runner runner(p, 44100, 21);
        for (int b = 0; b < 40; ++b) {
            EXPECT_TRUE(runner.run(b < 20 ? Signal::LoudNoise : Signal::SlowSine, 256, {256}, p.outputGain())
                            .empty());
            result.insert(result.end(), runner.outL.begin(), runner.outL.begin() + 256);
        }
        return result;
    };
    std::vector<float> reference;
    {
        Plugin first;
        reference = render(first);
    }
    std::mt19937 rng(17);
    std::vector<std::unique_ptr<Plugin>> alive;
    for (int step = 0; step < 300; ++step) {
        const unsigned r = rng() % 4;
        if (r == 0 || alive.empty()) {
            alive.push_back(std::make_unique<Plugin>());
            ASSERT_NE(alive.back()->effect, nullptr);
            if (rng() % 2) alive.back()->start(rng() % 2 ? 44100.0f : 96000.0f, 1 + rng() % 600);
        } else if (r == 1) {
            alive.erase(alive.begin() + rng() % alive.size());
        } else {
            Plugin& p = *alive[rng() % alive.size()];
            Runner runner(p, 44100, rng());
            const int32_t bs = 1 + rng() % 64;
            p.dispatch(vst2::effSetBlockSize, 0, bs);
            p.resume();
            ASSERT_TRUE(runner.run(Signal::Noise, 300, {bs}, 0).empty());
        }
        if (step % 100 == 99) {
            alive.clear();
            Plugin again;
            EXPECT_EQ(render(again), reference) << "after step " << step;
        }
    }
}

// The editor opened and closed over and over while blocks are processed: timer ticks, mouse
// gestures anywhere on (and off) the window, EQ Display flipped under it, a second open without
// a close, a close without an open, and instances destroyed with the editor still open.
TEST(Torture, EditorOpenedAndClosedWhileProcessing) {
    EditorHost editors;
    std::mt19937 rng(23);
    for (int round = 0; round < 30; ++round) {
        auto p = std::make_unique<Plugin>();
        p->start(44100, 128);
        Runner runner(*p, 44100, rng());
        if (round % 5 == 0) editors.close(*p); // nothing open yet
        for (int cycle = 0; cycle < 4; ++cycle) {
            platform::Window w = editors.open(*p);
            ASSERT_NE(w, nullptr);
            if (cycle == 1) w = editors.open(*p); // again, without a close
            for (int i = 0; i < 6; ++i) {
                ASSERT_TRUE(runner.run(i % 2 ? Signal::LoudNoise : Signal::Impulses, 1024, {128}, 0).empty());
                editors.advance(50);
                p->dispatch(vst2::effEditIdle);
                if (i == 2) p->set(params::kEqDisplay, static_cast<float>(rng() % 2));
                editors.mouseGesture(w, rng);
            }
            if (round % 3 == 2 && cycle == 3) break; // destroyed below with the editor open
            editors.close(*p);
            editors.close(*p);
        }
        p.reset();
        EXPECT_EQ(editors.services.liveTimers(), 0) << round;
        EXPECT_TRUE(editors.services.childrenOf(editors.hostWindow).empty()) << round;
    }
}

// Editors of several instances open at once, closed in a different order, one instance destroyed
// in the middle of a drag: the window class stays registered while any editor is open.
TEST(Torture, SeveralEditorsAtOnce) {
    EditorHost editors;
    std::mt19937 rng(29);
    for (int round = 0; round < 6; ++round) {
        std::vector<std::unique_ptr<Plugin>> plugins;
        std::vector<platform::Window> windows;
        for (int i = 0; i < 3; ++i) {
            plugins.push_back(std::make_unique<Plugin>());
            plugins.back()->start(48000, 64);
            windows.push_back(editors.open(*plugins.back()));
            ASSERT_NE(windows.back(), nullptr);
        }
        for (int i = 0; i < 3; ++i) {
            Runner runner(*plugins[i], 48000, rng());
            ASSERT_TRUE(runner.run(Signal::LoudNoise, 512, {64}, 0).empty());
            editors.mouseGesture(windows[i], rng);
        }
        // A button pressed on the middle editor and never released: its instance goes away.
        editors.services.sendMouse(windows[1], platform::kMsgLeftButtonDown, 100 + round * 40, 60);
        editors.advance(100);
        plugins.erase(plugins.begin() + 1);
        EXPECT_FALSE(editors.services.exists(windows[1]));
        EXPECT_EQ(editors.services.captured(), nullptr);
        EXPECT_TRUE(editors.services.isRegistered("Kivclass"));
        editors.advance(200);
        const size_t last = round % 2;
        editors.close(*plugins[1 - last]);
        EXPECT_TRUE(editors.services.isRegistered("Kivclass"));
        editors.close(*plugins[last]);
        EXPECT_FALSE(editors.services.isRegistered("Kivclass"));
        EXPECT_EQ(editors.services.liveTimers(), 0);
        EXPECT_EQ(editors.services.liveBitmaps(), 0);
        EXPECT_EQ(editors.services.liveContexts(), 0);
    }
}

// The figures of the run, printed once at the end.
class FiguresReport : public ::testing::Environment {
  public:
    void TearDown() override {
        std::printf("instances %ld, host calls %ld, audio blocks %ld, samples %ld, bad input samples %ld\n",
                    figures.instances.load(), figures.hostCalls.load(), figures.blocks.load(),
                    figures.samples.load(), figures.badSamples.load());
    }
};
const auto* const kFiguresReport = ::testing::AddGlobalTestEnvironment(new FiguresReport);

} // namespace
} // namespace hardening
