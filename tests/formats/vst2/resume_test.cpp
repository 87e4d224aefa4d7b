#include "tests/support/core_probe.h"
#include "tests/support/test_host.h"

#include "dsp/alloc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vst2;
using kivtest::Instance;

namespace {

void resumeAt(Instance& fx, float rate, int32_t block) {
    fx.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    fx.dispatch(effSetBlockSize, 0, block);
    fx.dispatch(effMainsChanged, 0, 1);
}

} // namespace

TEST(Resume, RingSizes) {
    struct Case {
        float rate;
        int32_t block;
        int32_t ringLength;
        int32_t channelLength;
    } cases[] = {{44100, 512, 5311, 5314}, {48000, 512, 5736, 5738}, {96000, 1024, 11472, 11477}};
    for (const Case& c : cases) {
        Instance fx;
        resumeAt(fx, c.rate, c.block);
        const vst2plugin::Maximizer& m = fx.plugin();
        EXPECT_EQ(dsp::CoreProbe::ringLength(m.core()), c.ringLength) << c.rate;
        EXPECT_EQ(dsp::CoreProbe::channels(m.core())[0].channelLength, c.channelLength) << c.rate;
        EXPECT_EQ(dsp::CoreProbe::channels(m.core())[1].channelLength, c.channelLength) << c.rate;
        EXPECT_EQ(dsp::CoreProbe::currentBlockSize(m.core()), c.block);
        EXPECT_FLOAT_EQ(dsp::CoreProbe::currentSampleRate(m.core()), c.rate);
    }
}

// Below about 23 kHz the ring must still hold the look-ahead, a block and the longest release ramp.
TEST(Resume, RingsAreEnlargedAtLowRates) {
    for (float rate : {8000.0f, 11025.0f, 22050.0f}) {
        for (int32_t block : {1, 512, 4096}) {
            Instance fx;
            resumeAt(fx, rate, block);
            const vst2plugin::Maximizer& m = fx.plugin();
            EXPECT_GT(dsp::CoreProbe::ringLength(m.core()), 2400 + block + 106) << rate << "/" << block;
            EXPECT_GT(dsp::CoreProbe::channels(m.core())[0].channelLength,
                      dsp::CoreProbe::ringLength(m.core()))
                << rate << "/" << block;
        }
    }
}

TEST(Resume, StartValues) {
    Instance fx;
    resumeAt(fx, 48000, 256);
    const vst2plugin::Maximizer& m = fx.plugin();
    EXPECT_TRUE(dsp::CoreProbe::processingReady(m.core()).load());
    EXPECT_TRUE(dsp::CoreProbe::buffersAllocated(m.core()));
    EXPECT_EQ(dsp::CoreProbe::gainReadPos(m.core()), 0);
    EXPECT_EQ(dsp::CoreProbe::gainResetPos(m.core()), dsp::CoreProbe::ringLength(m.core()));
    EXPECT_EQ(m.meters().meterGainL.load(), 1.0f);
    EXPECT_EQ(m.meters().meterGainR.load(), 1.0f);
    EXPECT_EQ(m.meters().meterPeakL.load(), 0.0f);
    EXPECT_EQ(m.meters().meterFallR.load(), 0.0f);
    EXPECT_TRUE(dsp::CoreProbe::announceChannelMode(m.core()).load());
    for (int c = 0; c < 2; ++c) {
        const dsp::ChannelState& ch = dsp::CoreProbe::channels(m.core())[c];
        EXPECT_EQ(ch.writePos - dsp::CoreProbe::gainReadPos(m.core()), 2400);
        EXPECT_EQ(ch.smoothPos - dsp::CoreProbe::gainReadPos(m.core()), 1200);
        EXPECT_EQ(ch.halfWaveSign, -1);
        EXPECT_EQ(ch.segLength, -1);
        EXPECT_EQ(ch.smoothPrev, -1.0f);
        EXPECT_EQ(ch.transitionCount, 1);
        for (int i = 0; i < ch.channelLength; ++i) {
            ASSERT_EQ(ch.gainRing[i], 1.0f);
            ASSERT_EQ(ch.smoothRing[i], 1.0f);
            ASSERT_EQ(ch.kneeBuf[i], 1.0f);
            ASSERT_EQ(ch.delayLine[i], 0x1p-32f);
        }
    }
}

TEST(Resume, SuspendTwiceReleasesOnce) {
    Instance fx;
    resumeAt(fx, 44100, 512);
    fx.dispatch(effMainsChanged, 0, 0);
    fx.dispatch(effMainsChanged, 0, 0);
    const vst2plugin::Maximizer& m = fx.plugin();
    EXPECT_FALSE(dsp::CoreProbe::processingReady(m.core()).load());
    EXPECT_FALSE(dsp::CoreProbe::buffersAllocated(m.core()));
    EXPECT_EQ(dsp::CoreProbe::workL(m.core()), nullptr);
    EXPECT_EQ(dsp::CoreProbe::channels(m.core())[0].gainRing, nullptr);
    EXPECT_EQ(m.meters().kneeGainL.load(), 1.0f);
}

TEST(Resume, ResumeTwiceReplacesTheBuffers) {
    Instance fx;
    resumeAt(fx, 44100, 512);
    resumeAt(fx, 96000, 64);
    const vst2plugin::Maximizer& m = fx.plugin();
    EXPECT_TRUE(dsp::CoreProbe::processingReady(m.core()).load());
    EXPECT_EQ(dsp::CoreProbe::ringLength(m.core()), dsp::MaximizerCore::ringLengthFor(96000, 64));
}

TEST(Resume, WithoutMemoryProcessingStaysOff) {
    for (int failing = 1; failing <= 10; ++failing) {
        Instance fx;
        fx.dispatch(effSetBlockSize, 0, 64);
        dsp::allocationFailCountdown = failing;
        fx.dispatch(effMainsChanged, 0, 1);
        dsp::allocationFailCountdown = 0;
        const vst2plugin::Maximizer& m = fx.plugin();
        EXPECT_FALSE(dsp::CoreProbe::processingReady(m.core()).load()) << failing;
        EXPECT_FALSE(dsp::CoreProbe::buffersAllocated(m.core())) << failing;
        EXPECT_EQ(dsp::CoreProbe::workL(m.core()), nullptr) << failing;
        std::vector<float> in(64, 0.5f), outL(64, 7.0f), outR(64, 7.0f);
        float* ins[] = {in.data(), in.data() + 0};
        float* outs[] = {outL.data(), outR.data()};
        fx.effect->processReplacing(fx.effect, ins, outs, 64);
        EXPECT_EQ(outL[10], 7.0f) << failing;
    }
}

TEST(Resume, NothingIsProcessedWhileSuspended) {
    Instance fx;
    std::vector<float> inL(128, 0.25f), inR(128, -0.25f), outL(128, 3.0f), outR(128, -3.0f);
    float* ins[] = {inL.data(), inR.data()};
    float* outs[] = {outL.data(), outR.data()};
    fx.effect->processReplacing(fx.effect, ins, outs, 128);
    fx.effect->process(fx.effect, ins, outs, 128);
    resumeAt(fx, 44100, 128);
    fx.dispatch(effMainsChanged, 0, 0);
    fx.effect->processReplacing(fx.effect, ins, outs, 128);
    for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(outL[i], 3.0f);
        ASSERT_EQ(outR[i], -3.0f);
    }
}

TEST(Resume, InvalidHostSettingsFallBackToUsableOnes) {
    Instance fx;
    resumeAt(fx, 0.0f, 0);
    EXPECT_TRUE(dsp::CoreProbe::processingReady(fx.plugin().core()).load());
    EXPECT_EQ(dsp::CoreProbe::currentSampleRate(fx.plugin().core()), 44100.0f);
    EXPECT_EQ(dsp::CoreProbe::currentBlockSize(fx.plugin().core()), 1024);
}

// A close while running releases the buffers (checked by the leak sanitizer in its build).
TEST(Resume, CloseWhileRunning) {
    auto* fx = new Instance;
    resumeAt(*fx, 44100, 512);
    EXPECT_TRUE(dsp::CoreProbe::buffersAllocated(fx->plugin().core()));
    delete fx;
}
