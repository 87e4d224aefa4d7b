// The host's two threads at once: one processes block after block, the other changes parameters
// and programs and reads and relaxes the meters as the editor's timer does. Run under
// ThreadSanitizer this shows that the threads share nothing but relaxed atomics.
#include "host.h"
#include "tests/support/core_probe.h"

#include "dsp/coefficients.h"
#include "dsp/tables.h"
#include "formats/vst2/Maximizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace hardening {
namespace {

double runSeconds() {
    const char* s = std::getenv("KIV_STRESS_SECONDS");
    return s ? std::atof(s) : 2.0;
}

// The audio thread's loop: blocks of test signal through processReplacing until stop, each output
// block handed to afterBlock (on this thread) with its channels.
template <typename SignalAt, typename AfterBlock>
void playUntil(const std::atomic<bool>& stop, Plugin& p, int32_t block, float rate, uint32_t seed,
               SignalAt signalAt, AfterBlock afterBlock) {
    std::mt19937 rng(seed);
    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    int64_t pos = 0;
    while (!stop.load()) {
        generate(signalAt(pos), rate, pos, inL.data(), inR.data(), block, rng);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        p.processReplacing(in, out, block);
        pos += block;
        afterBlock(outL.data(), outR.data());
    }
}

bool clean(const float* l, const float* r, int32_t n) {
    return checkOutput(l, n, 0).empty() && checkOutput(r, n, 0).empty();
}

TEST(Concurrency, AudioThreadAgainstUserInterfaceThread) {
    Plugin p;
    constexpr int32_t kBlock = 256;
    p.start(44100, kBlock);
    vst2plugin::Maximizer& m = p.plugin();

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, badBlocks{0};
    std::thread audio([&] {
        playUntil(
            stop, p, kBlock, 44100, 1,
            [](int64_t pos) { return (pos / 8192) % 3 == 0 ? Signal::LoudNoise : Signal::Noise; },
            [&](const float* l, const float* r) {
                if (!clean(l, r, kBlock)) badBlocks.fetch_add(1);
                blocks.fetch_add(1);
            });
    });

    // The editor lives on this (the user-interface) thread, as a host keeps it.
    EditorHost editors;
    platform::Window window = editors.open(p);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(runSeconds());
    long rounds = 0;
    char text[64];
    while (std::chrono::steady_clock::now() < end) {
        for (int32_t index = 0; index < kParamCount; ++index) {
            p.set(index, unit(rng));
            p.get(index);
            p.dispatch(vst2::effGetParamDisplay, index, 0, text);
        }
        if (rounds % 7 == 0) p.dispatch(vst2::effSetProgram, 0, rng() % 10);
        if (rounds % 11 == 0) p.dispatch(vst2::effGetProgram);
        // What the editor's timer does with the meters, and its request to announce the channels.
        for (dsp::RelaxedFloat* peak : {&m.meters().meterPeakL, &m.meters().meterPeakR})
            *peak = *peak * 0.9f;
        for (dsp::RelaxedFloat* gain : {&m.meters().meterGainL, &m.meters().meterGainR})
            *gain = std::min(1.0f, *gain * 1.1f);
        for (dsp::RelaxedFloat* fall : {&m.meters().meterFallL, &m.meters().meterFallR})
            *fall = *fall + 0.01f;
        (void)m.meters().kneeGainL.load(), (void)m.meters().kneeGainR.load();
        (void)m.meters().channelMode.load(), (void)m.meters().leftActive.load(),
            (void)m.meters().rightActive.load();
        if (rounds % 13 == 0) m.core().announceChannelMode();
        // The editor's own work: timer ticks (drawing and relaxing the meters), mouse gestures,
        // and now and then a close and a new open.
        editors.advance(50);
        p.dispatch(vst2::effEditIdle);
        vst2::ERect* rect = nullptr;
        p.dispatch(vst2::effEditGetRect, 0, 0, &rect);
        if (rounds % 5 == 0) editors.mouseGesture(window, rng);
        if (rounds % 97 == 0) {
            editors.close(p);
            window = editors.open(p);
        }
        ++rounds;
        std::this_thread::yield();
    }
    stop = true;
    audio.join();
    editors.close(p);

    std::printf("%ld blocks processed against %ld user-interface rounds\n", blocks.load(), rounds);
    EXPECT_GT(blocks.load(), 10);
    EXPECT_GT(rounds, 10);
    EXPECT_EQ(badBlocks.load(), 0);
}

// The equaliser's settings change on one thread while the other processes: every block must run
// with coefficients designed, all of them, from the values the block took (a block with half of one
// design and half of another can click or run an unstable section).
TEST(Concurrency, EveryBlockRunsWithOneWholeSetting) {
    Plugin p;
    constexpr int32_t kBlock = 64;
    p.start(48000, kBlock);
    vst2plugin::Maximizer& m = p.plugin();
    struct Setting {
        float bassFreq, midFreq, trebleFreq, boost;
    };
    const Setting settings[2] = {{80, 500, 3000, 40}, {500, 3000, 20000, 260}};
    auto sameBiquad = [](const dsp::Biquad& a, const dsp::Biquad& b) {
        return a.a0 == b.a0 && a.a1 == b.a1 && a.a2 == b.a2 && a.b1 == b.b1 && a.b2 == b.b2;
    };
    auto sameNotch = [](const dsp::NotchFilter& a, const dsp::NotchFilter& b) {
        return a.c0 == b.c0 && a.c1 == b.c1 && a.d1 == b.d1 && a.d2 == b.d2;
    };

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, torn{0}, foreign{0};
    std::thread audio([&] {
        playUntil(
            stop, p, kBlock, 48000, 3, [](int64_t) { return Signal::Noise; },
            [&](const float*, const float*) {
                // What this block ran with, checked on the thread that ran it.
                const dsp::ActiveSettings& d = dsp::CoreProbe::current(m.core());
                const float bass = d.values.bassFreq, mid = d.values.midFreq, treble = d.values.trebleFreq;
                bool known = false;
                for (const Setting& s : settings)
                    known = known || std::fabs(bass - s.bassFreq) < 0.01f ||
                            std::fabs(mid - s.midFreq) < 0.1f || std::fabs(treble - s.trebleFreq) < 1.0f;
                if (!known) foreign.fetch_add(1);
                dsp::Biquad bassWant, trebleWant;
                dsp::NotchFilter midWant;
                dsp::designHighPass(bassWant, bass, 48000, false);
                dsp::designNotch(midWant, mid, 48000);
                dsp::designHighPass(trebleWant, treble, 48000, true);
                const dsp::ChannelBands* have = dsp::CoreProbe::bands(m.core());
                bool whole = d.inputGain == dsp::inputGainFor(d.values.limiterGain) &&
                             d.bands.trebleMix == dsp::trebleMixFor(d.values.hiBoost);
                for (int c = 0; c < 2; ++c)
                    whole = whole && sameBiquad(have[c].bass, bassWant) && sameNotch(have[c].mid, midWant) &&
                            sameBiquad(have[c].treble, trebleWant);
                if (!whole) torn.fetch_add(1);
                blocks.fetch_add(1);
            });
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(runSeconds() / 2);
    long changes = 0;
    while (std::chrono::steady_clock::now() < end) {
        const Setting& s = settings[changes % 2];
        p.set(params::kBassFreq, s.bassFreq / 500.0f);
        p.set(params::kMidFreq, s.midFreq / 3000.0f);
        p.set(params::kTrebleFreq, s.trebleFreq / 20000.0f);
        for (int32_t index : {params::kBassBoost, params::kMidBoost, params::kHiBoost})
            p.set(index, s.boost / 282.0f);
        p.set(params::kLimiterGain, (changes % 2 ? 300.0f : 150.0f) / 393.0f);
        ++changes;
    }
    stop = true;
    audio.join();
    std::printf("%ld blocks against %ld changes of the whole equaliser\n", blocks.load(), changes);
    EXPECT_GT(blocks.load(), 10);
    EXPECT_GT(changes, 10);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(foreign.load(), 0);
}

// Hosts that scan or load projects in parallel make and close instances on several threads while
// another instance plays: the live count stays right and the shared tables are never rebuilt under
// the playing instance.
TEST(Concurrency, InstancesMadeAndClosedOnTwoThreadsWhileAThirdPlays) {
    const int before = dsp::liveInstanceCount;
    Plugin playing;
    playing.start(44100, 128);
    std::atomic<bool> stop{false};
    std::atomic<long> badBlocks{0};
    std::thread audio([&] {
        playUntil(
            stop, playing, 128, 44100, 4, [](int64_t) { return Signal::LoudNoise; },
            [&](const float* l, const float* r) {
                if (!clean(l, r, 128)) badBlocks.fetch_add(1);
            });
    });
    auto churn = [] {
        for (int i = 0; i < 40; ++i) {
            Plugin p;
            if (i % 4 == 0) p.start(48000, 64);
        }
    };
    std::thread a(churn), b(churn);
    a.join();
    b.join();
    stop = true;
    audio.join();
    EXPECT_EQ(dsp::liveInstanceCount, before + 1);
    EXPECT_EQ(dsp::pixelLevelTable[210], 1.0f);
    EXPECT_EQ(badBlocks.load(), 0);
}

// A host that suspends on one thread while another is still inside a block: the buffers are not
// freed under the block.
TEST(Concurrency, SuspendWaitsForTheBlockInFlight) {
    Plugin p;
    p.start(44100, 256);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        playUntil(
            stop, p, 256, 44100, 5, [](int64_t) { return Signal::Noise; },
            [&](const float*, const float*) { blocks.fetch_add(1); });
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(runSeconds() / 2);
    long cycles = 0;
    while (std::chrono::steady_clock::now() < end) {
        p.suspend();
        p.dispatch(vst2::effSetBlockSize, 0, cycles % 2 ? 256 : 512);
        p.resume();
        ++cycles;
    }
    stop = true;
    audio.join();
    std::printf("%ld blocks against %ld suspend and resume cycles\n", blocks.load(), cycles);
    EXPECT_GT(cycles, 10);
}

} // namespace
} // namespace hardening
