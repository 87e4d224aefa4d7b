#include "tests/support/core_probe.h"
#include "tests/support/test_host.h"

#include "dsp/coefficients.h"
#include "dsp/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace dsp;
using kivtest::Instance;

class Tables : public ::testing::Test {
  protected:
    Instance fx_; // keeps the tables built
};

TEST_F(Tables, LevelScaleEntries) {
    struct Case {
        int index;
        int expected;
    } lower[] = {{0, 0}, {1, 0}, {16, 11}, {17, 11}, {1000, 34}, {1001, 35}, {1000000, 209}},
      upper[] = {{0, 210}, {123, 219}, {124, 220}, {5400, 396}, {6000, 404}};
    for (const Case& c : lower)
        EXPECT_EQ(levelPixelTable[c.index], c.expected) << c.index;
    for (const Case& c : upper)
        EXPECT_EQ(overPixelTable[c.index], c.expected) << c.index;
}

TEST_F(Tables, PixelLevels) {
    EXPECT_EQ(pixelLevelTable[210], 1.0f);
    EXPECT_FLOAT_EQ(pixelLevelTable[35], 0.001f);
    EXPECT_FLOAT_EQ(pixelLevelTable[11], 0.000015f);
    EXPECT_NEAR(pixelLevelTable[396], 6.356f, 0.001f);
    // Every position is written, and the scale rises.
    for (int p = 1; p < kPixelLevelSize; ++p)
        EXPECT_GT(pixelLevelTable[p], pixelLevelTable[p - 1]) << p;
}

TEST_F(Tables, RampWeights) {
    EXPECT_EQ(rampWeight(0, 0), 1.0f);
    EXPECT_EQ(rampWeight(210, 0), 1.0f);
    EXPECT_EQ(rampWeight(1, 2), 2.0f);
    EXPECT_EQ(rampWeight(1, 4), 1.0f);
    EXPECT_EQ(rampWeight(2, 4), 2.0f);
    EXPECT_EQ(rampWeight(3, 4), 1.0f);
    EXPECT_EQ(rampWeight(5, 4), 0.0f);
    EXPECT_EQ(rampWeight(0, 1), 0.0f);
    EXPECT_EQ(rampWeight(1, 1), 0.0f);
    for (int n = 1; n <= 210; ++n) {
        double sum = 0;
        for (int r = 0; r <= n; ++r)
            sum += rampWeight(r, n);
        const double expected = (n % 2 == 0) ? n : n - 1.0 / n;
        EXPECT_NEAR(sum, expected, 1e-4) << "column " << n;
    }
}

TEST_F(Tables, GainMappings) {
    struct Case {
        float outGain;
        float expected;
    } out[] = {{196, 1.0f},      {193.8f, 1.0f},  {193.7f, 0.988553f}, {98, 0.501187f},
               {150, 0.767361f}, {50, 0.257040f}, {0, 0.001f}};
    for (const Case& c : out)
        EXPECT_NEAR(outputGainFor(c.outGain), c.expected, 1e-6) << c.outGain;
    EXPECT_EQ(inputGainFor(207), 1.0f);
    EXPECT_NEAR(inputGainFor(208), 1.012f, 0.0005f);
    EXPECT_NEAR(inputGainFor(393), 6.356f, 0.001f);
    EXPECT_FLOAT_EQ(inputGainFor(3), pixelLevelTable[11]);
    EXPECT_NEAR(rampShapeFor(150), 0.0536f, 0.0001f);
    EXPECT_EQ(rampShapeFor(0), 0.5f);
    EXPECT_EQ(trebleMixFor(141), 0.0f);
    EXPECT_FLOAT_EQ(trebleMixFor(282), 2.35f);
    EXPECT_FLOAT_EQ(trebleMixFor(0), -2.35f);
    EXPECT_FLOAT_EQ(bodyAmountFor(387), 0.9675f);
}

namespace {

// Magnitude of a biquad's response at frequency f.
double response(const Biquad& b, double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / fs);
    const std::complex<double> z2 = z1 * z1;
    const double a0 = b.a0, a1 = b.a1, a2 = b.a2, b1 = b.b1, b2 = b.b2;
    return std::abs((a0 + a1 * z1 + a2 * z2) / (1.0 + b1 * z1 + b2 * z2));
}

bool stable(const Biquad& b) {
    return std::fabs(b.b2) < 1.0 && std::fabs(b.b1) < 1.0 + b.b2;
}

} // namespace

TEST_F(Tables, HighPassDesigns) {
    Biquad b;
    designHighPass(b, 3000, 44100, true);
    EXPECT_NEAR(response(b, 3000, 44100), std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(response(b, 22050, 44100), 1.0, 1e-4);
    EXPECT_LT(response(b, 30, 44100), 1e-3);
    EXPECT_FLOAT_EQ(b.a1, -2.0f * b.a0);
    EXPECT_EQ(b.a2, b.a0);
}

// At every rate the designs stay stable, even where 20 kHz lies at or above half the rate.
TEST_F(Tables, DesignsAreStableAtEveryRate) {
    for (float rate : {8000.f, 11025.f, 22050.f, 32000.f, 44100.f, 48000.f, 96000.f, 192000.f, 384000.f}) {
        for (float f : {80.f, 500.f, 3000.f, 12000.f, 20000.f}) {
            Biquad treble, bass;
            designHighPass(treble, f, rate, true);
            designHighPass(bass, f, rate, false);
            EXPECT_TRUE(stable(treble)) << rate << " Hz, " << f;
            EXPECT_TRUE(stable(bass)) << rate << " Hz, " << f;
            EXPECT_TRUE(std::isfinite(treble.a0) && std::isfinite(treble.b1));
        }
    }
}

TEST_F(Tables, NotchDesign) {
    NotchFilter n;
    designNotch(n, 800, 44100);
    const double w = 6.2831855f * 800.0 / 44100.0;
    EXPECT_NEAR(n.c1, -2.0 * n.c0 * std::cos(w), 1e-6);
    EXPECT_NEAR(n.d1, -1.89 * std::cos(w), 1e-6);
    EXPECT_EQ(n.d2, 0.893025f);
    // Unity at half the rate while the notch sits below a quarter of it.
    const std::complex<double> z1(-1, 0);
    const double c0 = n.c0, c1 = n.c1, d1 = n.d1, d2 = n.d2;
    const std::complex<double> num = c0 * (1.0 + z1 * z1) + c1 * z1;
    const std::complex<double> den = 1.0 + d1 * z1 + d2 * z1 * z1;
    EXPECT_NEAR(std::abs(num / den), 1.0, 1e-5);
}

TEST_F(Tables, BothChannelsGetTheSameCoefficients) {
    vst2plugin::Maximizer& m = fx_.plugin();
    fx_.effect->setParameter(fx_.effect, params::kBassFreq, 0.6f);
    fx_.effect->setParameter(fx_.effect, params::kMidFreq, 0.4f);
    const dsp::ChannelBands* bands = dsp::CoreProbe::bands(m.core());
    EXPECT_EQ(bands[0].bass.b1, bands[1].bass.b1);
    EXPECT_EQ(bands[0].mid.c1, bands[1].mid.c1);
    EXPECT_EQ(bands[0].treble.a0, bands[1].treble.a0);
}
