// The knee stage, the limiter core and the smoother on their own, against their worked examples.
#include "dsp/knee.h"
#include "dsp/limiter.h"
#include "dsp/simd.h"
#include "dsp/smoother.h"
#include "dsp/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace dsp;

namespace {

// One channel with rings of its own, set up as resume leaves it.
struct Channel {
    explicit Channel(int32_t ring = 8192)
        : length(ring), smooth(ring + 1, 1.0f), gain(ring + 1, 1.0f), delay(ring + 1, kFlushThreshold),
          knee(ring + 1, 1.0f) {
        buildTables();
        ch.smoothRing = smooth.data();
        ch.gainRing = gain.data();
        ch.delayLine = delay.data();
        ch.kneeBuf = knee.data();
        ch.writePos = kLookAhead;
        ch.scanPos = kLookAhead;
        ch.smoothPos = kSmoothAhead;
    }
    // Feeds samples through the core with unity knee gains; answers the slot of the first one.
    int32_t feed(const std::vector<float>& x, float shape, bool falling = false,
                 int32_t maxSegment = 1 << 30) {
        const int32_t first = ch.writePos;
        std::fill(knee.begin(), knee.end(), 1.0f);
        for (size_t at = 0; at < x.size(); at += 512) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(512, x.size() - at));
            limiterCore(ch, x.data() + at, shape, n, falling, length, maxSegment);
        }
        return first;
    }
    float gainAt(int32_t slot) const { return gain[((slot % length) + length) % length]; }
    int32_t length;
    std::vector<float> smooth, gain, delay, knee;
    ChannelState ch;
};

constexpr float kSharpShape = 0.5f * (1.0f - 162.0f / 168.0f); // K = 13
constexpr double kPi = 3.14159265358979323846;

std::vector<float> sine(double peak, double period, int count, double phase = 0.0) {
    std::vector<float> x(count);
    for (int i = 0; i < count; ++i)
        x[i] = static_cast<float>(peak * std::sin(2 * kPi * (i + phase) / period));
    return x;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Knee stage

TEST(KneeStage, DisabledGivesUnityAndResetsTheGain) {
    ChannelState ch;
    ch.kneeGain = 0.4f;
    ch.kneeRelease = 0.3f;
    std::vector<float> work(64, 5.0f), gains(64, 0.0f);
    kneeStage(ch, work.data(), gains.data(), 2, false, 64);
    for (float g : gains)
        EXPECT_EQ(g, 1.0f);
    EXPECT_EQ(ch.kneeGain, 1.0f);
    EXPECT_EQ(ch.kneeRelease, 0.3f);
}

TEST(KneeStage, FullScaleAndBelowLeaveUnity) {
    ChannelState ch;
    std::vector<float> work = sine(1.0, 37.0, 500), gains(500, 0.0f);
    work[100] = -1.0f;
    kneeStage(ch, work.data(), gains.data(), 0, true, 500);
    for (float g : gains)
        EXPECT_EQ(g, 1.0f);
}

TEST(KneeStage, SingleSampleAttack) {
    ChannelState ch;
    float x = -2.0f, g = 0;
    kneeStage(ch, &x, &g, 0, true, 1);
    const double t = std::pow(1.0 - 1.0 / 7.5, 3.0);
    EXPECT_NEAR(g, 1.0 - (1.0 - t) * 0.05, 1e-6);
    EXPECT_NEAR(g, 0.983, 0.0005);
    EXPECT_FLOAT_EQ(ch.kneeRelease, 0.02f);
}

TEST(KneeStage, RangesPerSpeed) {
    // The speed sets the knee range: a faster knee pulls less on the same sample.
    float first[3];
    for (int knee = 0; knee < 3; ++knee) {
        ChannelState ch;
        float x = 3.0f;
        kneeStage(ch, &x, &first[knee], knee, true, 1);
        const double k = knee == 0 ? 7.5 : knee == 1 ? 10.5 : 13.5;
        EXPECT_NEAR(first[knee], 1.0 - (1.0 - std::pow(1.0 - 2.0 / k, 3.0)) * 0.05, 1e-6);
    }
    EXPECT_LT(first[0], first[1]);
    EXPECT_LT(first[1], first[2]);
}

TEST(KneeStage, HugeLevelsShareTheTargetAndSettleAtTheFloor) {
    std::vector<float> gains7(20000), gains100(20000);
    ChannelState a, b;
    std::vector<float> seven(20000, 7.0f), hundred(20000, -100.0f);
    kneeStage(a, seven.data(), gains7.data(), 0, true, 20000);
    kneeStage(b, hundred.data(), gains100.data(), 0, true, 20000);
    EXPECT_EQ(gains7, gains100);
    EXPECT_FLOAT_EQ(a.kneeGain, 0.1f);
    for (float g : gains7) {
        EXPECT_GE(g, 0.1f);
        EXPECT_LE(g, 1.0f);
    }
}

TEST(KneeStage, LongReleaseReturnsToUnity) {
    ChannelState ch;
    std::vector<float> loud(3000, 4.0f), quiet(200000, 0.25f), gains(200000);
    kneeStage(ch, loud.data(), gains.data(), 1, true, 3000);
    ASSERT_LT(ch.kneeGain, 0.5f);
    kneeStage(ch, quiet.data(), gains.data(), 1, true, 200000);
    EXPECT_EQ(ch.kneeGain, 1.0f);
    EXPECT_EQ(ch.kneeRelease, 1.0f);
    EXPECT_EQ(gains.back(), 1.0f);
    // The release is monotonic and accelerates: later steps are larger while far from unity.
    for (size_t i = 1; i < gains.size(); ++i)
        ASSERT_GE(gains[i], gains[i - 1]);
    EXPECT_GT(gains[2000] - gains[1999], gains[10] - gains[9]);
}

// ---------------------------------------------------------------------------------------------------------
// Limiter core

TEST(LimiterCore, RampLengthFollowsTheShape) {
    EXPECT_EQ(rampLength(0.5f), 105);
    EXPECT_EQ(rampLength(kSharpShape), 13);
    EXPECT_EQ(longestSegment(105, false), 2399 - 105);
    EXPECT_EQ(longestSegment(13, true), 1199 - 13);
}

TEST(LimiterCore, QuietSineWritesNothing) {
    Channel c;
    c.feed(sine(0.5, 100.0, 4000), 0.5f);
    for (float g : c.gain)
        ASSERT_EQ(g, 1.0f);
    // The samples themselves go into the delay line unchanged.
    EXPECT_EQ(c.delay[kLookAhead + 25], 0.5f);
}

TEST(LimiterCore, SineAtTwoGetsHalfGainEverywhere) {
    Channel c;
    const int count = 4000;
    const int32_t first = c.feed(sine(2.0, 100.0, count), 0.5f);
    // Past the first half-wave and before the last open one, every slot carries 0.5.
    for (int i = 150; i < count - 150; ++i)
        ASSERT_FLOAT_EQ(c.gainAt(first + i), 0.5f) << i;
}

TEST(LimiterCore, DipSplitsAHalfWave) {
    // One positive half-wave with peaks 1.5 and 1.2 and a dip between them, then a negative half-wave.
    std::vector<float> x;
    for (int i = 1; i <= 30; ++i)
        x.push_back(static_cast<float>(1.5 * std::sin(kPi * i / 60.0))); // up to 1.5
    for (int i = 1; i <= 30; ++i)
        x.push_back(static_cast<float>(1.5 - 0.9 * i / 30.0)); // down to 0.6
    for (int i = 1; i <= 60; ++i)
        x.push_back(static_cast<float>(0.6 + 0.6 * std::sin(kPi * i / 120.0))); // 1.2
    for (int i = 1; i <= 60; ++i)
        x.push_back(static_cast<float>(1.2 * std::cos(kPi * i / 120.0))); // to 0
    for (int i = 1; i <= 40; ++i)
        x.push_back(static_cast<float>(-0.5 * std::sin(kPi * i / 40.0)));
    Channel c;
    const int32_t first = c.feed(x, kSharpShape);
    const int dip = 59; // index of the lowest sample (0.6)
    // The first part, up to one sample after the dip, gets 1/1.5.
    for (int i = 0; i <= dip + 1; ++i)
        ASSERT_FLOAT_EQ(c.gainAt(first + i), 1.0f / 1.5f) << i;
    // The second part gets 1/1.2 once the release ramp of the first part (13 slots) has passed.
    for (int i = dip + 1 + 14; i < 180; ++i)
        ASSERT_FLOAT_EQ(c.gainAt(first + i), 1.0f / 1.2f) << i;
    // Where the ramp and the second segment overlap, the deeper reduction wins.
    for (int i = dip + 2; i < dip + 14; ++i) {
        ASSERT_LE(c.gainAt(first + i), 1.0f / 1.2f);
        ASSERT_GE(c.gainAt(first + i), 1.0f / 1.5f);
    }
    // Before the half-wave, an attack ramp of 14 slots rises to unity.
    EXPECT_LT(c.gainAt(first - 1), 1.0f);
    EXPECT_EQ(c.gainAt(first - 15), 1.0f);
}

TEST(LimiterCore, RampsSpanTheirLength) {
    for (const auto& [shape, k] : {std::pair{0.5f, 105}, std::pair{kSharpShape, 13}}) {
        Channel c;
        std::vector<float> x(200, 0.0f);
        for (int i = 0; i < 60; ++i)
            x[50 + i] = static_cast<float>(2.0 * std::sin(kPi * (i + 1) / 61.0));
        const int32_t first = c.feed(x, shape);
        // Segment: first sound at 50; closed at the zero crossing at 110 (the slot of the first 0).
        // The release ramp covers the closing slot and the K after it.
        const int32_t close = first + 110;
        EXPECT_NEAR(c.gainAt(close), 0.5f, 0.001) << k;
        EXPECT_LT(c.gainAt(close + k), 1.0f) << k;
        EXPECT_EQ(c.gainAt(close + k + 1), 1.0f) << k;
        // The attack ramp covers the K + 1 slots before the segment's first slot.
        EXPECT_LT(c.gainAt(first + 49 - k), 1.0f) << k;
        EXPECT_EQ(c.gainAt(first + 48 - k), 1.0f) << k;
    }
}

TEST(LimiterCore, ZeroHandling) {
    Channel c;
    // A positive sample, then one exact 0: a zero crossing that records a negative half-wave.
    c.feed({0.5f, 0.0f}, 0.5f);
    EXPECT_EQ(c.ch.halfWaveSign, 0);
    EXPECT_EQ(c.ch.segLength, 1);
    // Further zeros only restart the segment.
    c.feed({0.0f, 0.0f}, 0.5f);
    EXPECT_EQ(c.ch.halfWaveSign, 0);
    EXPECT_EQ(c.ch.segLength, 1);
    // After a negative half-wave, a 0 closes (sign stays negative) and the second positive sample
    // closes a two-sample segment.
    Channel d;
    d.feed({-0.5f, -0.7f, 0.0f}, 0.5f);
    EXPECT_EQ(d.ch.halfWaveSign, 0);
    d.feed({0.4f}, 0.5f);
    EXPECT_EQ(d.ch.segLength, 2);
    d.feed({0.6f}, 0.5f);
    EXPECT_EQ(d.ch.halfWaveSign, 1);
    EXPECT_EQ(d.ch.segLength, 1);
}

TEST(LimiterCore, FallingProfileOfAHundredSlots) {
    // A segment of N = 100 slots at gain r = 0.5, closed at a zero crossing.
    std::vector<float> x(300, 0.0f);
    for (int i = 0; i < 100; ++i)
        x[50 + i] = (i == 0) ? 2.0f : 1.5f;
    x[150] = -0.1f;
    Channel c;
    const int32_t first = c.feed(x, kSharpShape, true);
    EXPECT_FLOAT_EQ(c.gainAt(first + 150), 0.5f);            // the closing slot: r
    EXPECT_NEAR(c.gainAt(first + 50), 0.5 - 0.1, 0.002);     // the first slot: about r - 0.1
    EXPECT_LT(c.gainAt(first + 100), c.gainAt(first + 149)); // deeper toward the start
}

TEST(LimiterCore, FallingBeyondTheTableFallsLikeTheLongestWindow) {
    // N = 1000 > 210: the drop is the triangle computed directly, scaled 210/N, so in all 0.21.
    std::vector<float> x(1300, 0.0f);
    x[50] = 2.0f;
    for (int i = 1; i < 1000; ++i)
        x[50 + i] = 1.5f;
    x[1050] = -0.1f;
    Channel c;
    const int32_t first = c.feed(x, kSharpShape, true);
    double expected = 0.5;
    for (int k = 0; k <= 1000; ++k) {
        const double m = (1000.0 - k) / 1000.0;
        const double w = m <= 0.5 ? 4 * m : 4 * (1 - m);
        ASSERT_NEAR(c.gainAt(first + 1050 - k), expected, 1e-4) << k;
        expected -= 0.001 * w * 210.0 / 1000.0;
    }
    EXPECT_NEAR(c.gainAt(first + 50), 0.5 - 0.21, 1e-4);
}

TEST(LimiterCore, LongSegmentIsClosedAtTheLongestLength) {
    // DC above full scale never turns: it is closed every maxSegment samples, each closing covering
    // its own slots, so every slot that has been closed carries 1/1.5.
    Channel c;
    const int32_t maxSegment = longestSegment(105, false);
    std::vector<float> x(3 * maxSegment + 10, 1.5f);
    const int32_t first = c.feed(x, 0.5f, false, maxSegment);
    EXPECT_LE(c.ch.segLength, maxSegment);
    for (int i = 0; i <= 3 * maxSegment; ++i)
        ASSERT_FLOAT_EQ(c.gainAt(first + i), 1.0f / 1.5f) << i;
    // Nothing landed further back than the attack ramp of the first segment.
    EXPECT_EQ(c.gainAt(first - 107), 1.0f);
}

// ---------------------------------------------------------------------------------------------------------
// Smoother

namespace {

std::vector<float> runs(std::initializer_list<std::pair<int, float>> parts) {
    std::vector<float> g;
    for (const auto& [count, value] : parts)
        g.insert(g.end(), count, value);
    return g;
}

// Raw gains placed at the smoother's position, smoothed, and read back.
std::vector<float> smoothed(const std::vector<float>& raw) {
    Channel c(256);
    c.ch.smoothPos = 250; // the ring wraps inside the run
    for (size_t i = 0; i < raw.size(); ++i)
        c.gain[(250 + i) % 256] = raw[i];
    smoothGains(c.ch, static_cast<int32_t>(raw.size()), 256);
    std::vector<float> out(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
        out[i] = c.smooth[(250 + i) % 256];
    return out;
}

} // namespace

TEST(Smoother, DeeperPlateauIsApproachedByALine) {
    const auto raw = runs({{1, 1.0f}, {8, 0.8f}, {1, 0.7f}, {1, 0.65f}, {8, 0.6f}, {8, 0.5f}, {1, 1.0f}});
    const auto out = smoothed(raw);
    // 0.8 at the first 0.8 slot (1) down to 0.6 at the first 0.6 slot (11), 0.02 per slot.
    for (int i = 1; i <= 11; ++i)
        EXPECT_NEAR(out[i], 0.8 - 0.02 * (i - 1), 1e-5) << i;
    for (int i = 12; i < 19; ++i)
        EXPECT_EQ(out[i], 0.6f);
    for (int i = 19; i < 27; ++i)
        EXPECT_EQ(out[i], 0.5f);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[27], 1.0f);
}

TEST(Smoother, ShallowerPlateauIsReachedByALine) {
    const auto raw = runs({{1, 1.0f}, {8, 0.6f}, {8, 0.8f}, {8, 0.9f}, {1, 1.0f}});
    const auto out = smoothed(raw);
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(out[i], 0.6f);
    for (int i = 9; i <= 16; ++i)
        EXPECT_NEAR(out[i], 0.6 + 0.2 * (i - 9) / 7.0, 1e-5) << i;
    for (int i = 17; i <= 24; ++i)
        EXPECT_EQ(out[i], 0.9f);
}

TEST(Smoother, PlateauEndingAtUnityDrawsNothing) {
    const auto raw = runs({{1, 1.0f}, {8, 0.8f}, {8, 0.6f}, {1, 1.0f}});
    EXPECT_EQ(smoothed(raw), raw);
}

TEST(Smoother, FiveEqualSlotsMakeAPlateauFourDoNot) {
    // A first plateau of 8, a second one of 4 or 5 slots, then a third gain.
    const auto four = runs({{1, 1.0f}, {8, 0.8f}, {4, 0.6f}, {8, 0.5f}, {1, 1.0f}});
    EXPECT_EQ(smoothed(four)[9], 0.6f); // no line toward 0.6
    const auto five = runs({{1, 1.0f}, {8, 0.8f}, {5, 0.6f}, {8, 0.5f}, {1, 1.0f}});
    EXPECT_LT(smoothed(five)[8], 0.8f); // the line toward 0.6 starts within the first plateau
    EXPECT_NEAR(smoothed(five)[1], 0.8f, 1e-6);
}

TEST(Smoother, LinesNeverRaiseAGain) {
    std::vector<float> raw(200);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = 0.3f + 0.1f * static_cast<float>((i / 7) % 5);
    const auto out = smoothed(raw);
    for (size_t i = 0; i < raw.size(); ++i)
        ASSERT_LE(out[i], raw[i]);
}

TEST(Smoother, LineFromAHighPlateauToANearZeroOneStaysAboveZero) {
    // A plateau near zero, a long one at 0.9 and a change: the release line runs from 0.9 back
    // down to the first plateau over hundreds of slots; summed steps must not drift below it.
    for (const int length : {300, 700, 1500, 3000}) {
        const auto raw = runs({{1, 1.0f}, {8, 1e-30f}, {length, 0.9f}, {8, 0.5f}, {1, 1.0f}});
        std::vector<float> out;
        Channel c(8192);
        c.ch.smoothPos = 0;
        for (size_t i = 0; i < raw.size(); ++i)
            c.gain[i] = raw[i];
        smoothGains(c.ch, static_cast<int32_t>(raw.size()), 8192);
        for (size_t i = 0; i < raw.size(); ++i) {
            ASSERT_GE(c.smooth[i], 1e-30f) << length << " " << i;
            ASSERT_LE(c.smooth[i], raw[i]) << length << " " << i;
        }
        EXPECT_LT(c.smooth[9 + length / 2], 0.5f); // the line is there
    }
}

TEST(Smoother, LineLongerThanTheRingPassesEachSlotOnce) {
    // Three ring lengths of changing gains between a first plateau (0.5) and a second one (0.8)
    // that ends in another gain: the release line from 0.8 back toward 0.5 is longer than the ring.
    const int32_t length = 100;
    Channel c(length);
    c.ch.smoothPos = 0;
    std::vector<float> raw = runs({{1, 1.0f}, {8, 0.5f}});
    for (int i = 0; i < 3 * length; ++i)
        raw.push_back(i % 2 ? 0.51f : 0.52f);
    const std::vector<float> tail = runs({{8, 0.8f}, {1, 0.7f}});
    raw.insert(raw.end(), tail.begin(), tail.end());
    for (size_t i = 0; i < raw.size(); ++i) {
        c.gain[c.ch.smoothPos] = raw[i];
        smoothGains(c.ch, 1, length);
    }
    // The line ends one slot before the 0.7 slot, at 0.8, and falls by 0.3 over the whole passage
    // (about three ring lengths); the slots of the last revolution hold the lower of their gain and
    // the line, each seen once.
    const int32_t q = static_cast<int32_t>(raw.size() - 1);
    EXPECT_EQ(c.smooth[(q - 1) % length], 0.8f);
    const double step = 0.8 - c.smooth[(q - 2) % length];
    EXPECT_GT(step, 0.3 / (4.0 * length));
    EXPECT_LT(step, 0.3 / (2.5 * length));
    for (int j = 0; j < length - 1; ++j) {
        const int32_t at = q - 1 - j;
        const double expected = std::min<double>(raw[at], 0.8 - step * j);
        EXPECT_NEAR(c.smooth[at % length], expected, 1e-5) << "slot " << j << " before the end";
    }
}

TEST(LimiterCore, EveryMarkingGivesTheSameGainsAndState) {
    // The core's three ways through its samples over signals that reach each of their paths: spans
    // with and without gains to write, zero crossings, zeros and repeated values (one sample at a
    // time), segments held to the longest length, a limit shortened under a long segment, knee gains
    // below 1, ring wraps and blocks of every size.
    struct Case {
        const char* name;
        int signal;
        bool falling;
        float shape;
        int32_t longest[2]; // alternating from block to block
    };
    const Case cases[] = {
        {"music", 0, false, 0.5f, {2294, 2294}},
        {"music falling", 0, true, kSharpShape, {1094, 1094}},
        {"noise +20 dB", 1, false, kSharpShape, {2294, 2294}},
        {"bursts and silence", 2, true, 0.5f, {1094, 1094}},
        {"levels", 3, false, 0.5f, {2294, 2294}},
        {"slow sine", 4, false, kSharpShape, {150, 150}},
        {"slow sine falling", 4, true, 0.5f, {1094, 37}},
        {"tiny and signed zeros", 5, false, 0.5f, {60, 2294}},
        {"limits of one and none", 0, false, 0.5f, {1, 0}},
    };
    const int32_t blocks[] = {1, 7, 16, 64, 333, 1024, 2048, 4096, 15, 17, 500};
    for (const Case& c : cases) {
        uint32_t seed = 12345;
        auto noise = [&]() {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(static_cast<int32_t>(seed)) / 2147483648.0;
        };
        const int count = 60000;
        std::vector<float> x(count), knee(count);
        for (int i = 0; i < count; ++i) {
            double v = 0.0;
            switch (c.signal) {
            case 0:
                v = 1.6 * std::sin(i * 0.031) + 0.5 * std::sin(i * 0.17) + 0.2 * noise();
                break;
            case 1:
                v = 10.0 * noise();
                break;
            case 2:
                v = (i / 700) % 3 == 0 ? 0.0 : 2.5 * std::sin(i * 0.05) * noise();
                break;
            case 3:
                v = ((i / 37) % 9 - 4) * 0.5 * (i % 5 == 0 ? 1.0 : 1.0 + (i / 37) % 2);
                break;
            case 4:
                v = 2.0 * std::sin(2 * kPi * i / 20000.0);
                break;
            default:
                v = (i % 11 == 0 ? 0.0 : 1e-30 * noise()) + (i % 13 == 0 ? -0.0 : 0.0) +
                    (i / 3000 % 2) * 1.5 * noise();
                break;
            }
            x[i] = static_cast<float>(v);
            knee[i] =
                c.signal == 0 || c.signal == 2 ? static_cast<float>(0.75 + 0.25 * std::fabs(noise())) : 1.0f;
        }
        // Every tier of the processor, the plain one (one sample at a time) first.
        std::vector<Channel> runs(kTiers);
        // Per run, every gain and delayed sample as the frame reads them (the gain slot going back
        // to unity after its read), and the state after every block.
        std::vector<float> read[kTiers];
        std::vector<std::vector<float>> states[kTiers];
        bool ran[kTiers] = {};
        for (int m = 0; m < kTiers; ++m) {
            if (!useTier(static_cast<Tier>(m))) continue;
            ran[m] = true;
            Channel& r = runs[m];
            int32_t readPos = 0;
            int32_t at = 0;
            for (int b = 0; at < count; ++b) {
                const int32_t n = std::min<int32_t>(blocks[b % 11], count - at);
                std::copy(knee.begin() + at, knee.begin() + at + n, r.knee.begin());
                limiterCore(r.ch, x.data() + at, c.shape, n, c.falling, r.length, c.longest[b % 2]);
                at += n;
                for (int32_t j = 0; j < n; ++j) {
                    read[m].push_back(r.gain[readPos]);
                    read[m].push_back(r.delay[readPos]);
                    r.gain[readPos] = 1.0f;
                    readPos = (readPos + 1) % r.length;
                }
                // The smoother's position moves on as the frame's would.
                r.ch.smoothPos = (r.ch.smoothPos + n) % r.length;
                const ChannelState& s = r.ch;
                states[m].push_back({float(s.writePos), float(s.scanPos), float(s.halfWaveSign),
                                     float(s.segLength), s.lastSlope, s.lastExtremum, s.prevSample,
                                     s.segPeak});
            }
        }
        useTier(widestTier());
        ASSERT_TRUE(ran[0] && ran[1]) << c.name;
        for (int m = 1; m < kTiers; ++m) {
            if (!ran[m]) continue;
            const char* tier = tierName(static_cast<Tier>(m));
            EXPECT_EQ(read[m], read[0]) << c.name << ", " << tier;
            EXPECT_EQ(runs[m].smooth, runs[0].smooth) << c.name << ", " << tier;
            EXPECT_EQ(states[m], states[0]) << c.name << ", " << tier;
        }
    }
}
