// The boost bands against straightforward double-precision references of the same filters, and
// the hand-worked values of the body shaper and the treble follower.
#include "dsp/blockops.h"
#include "dsp/coefficients.h"
#include "dsp/equaliser.h"
#include "dsp/simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 44100.0;

std::vector<float> noise(int n, float amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (auto& s : v)
        s = dist(rng);
    return v;
}

std::vector<float> sine(int n, double freq, double amplitude) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * freq * i / kRate));
    return v;
}

// Direct-form reference of a two-pole, two-zero section, all in double.
std::vector<double> biquadReference(const dsp::Biquad& f, const std::vector<float>& in) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::vector<double> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const double y = f.a0 * in[i] + f.a1 * x1 + f.a2 * x2 - f.b1 * y1 - f.b2 * y2;
        x2 = x1;
        x1 = in[i];
        y2 = y1;
        y1 = y;
        out[i] = y;
    }
    return out;
}

std::complex<double> biquadResponse(const dsp::Biquad& f, double freq) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * freq / kRate);
    const double a0 = f.a0, a1 = f.a1, a2 = f.a2, b1 = f.b1, b2 = f.b2;
    return (a0 + a1 * z1 + a2 * z1 * z1) / (1.0 + b1 * z1 + b2 * z1 * z1);
}

std::complex<double> notchResponse(const dsp::NotchFilter& f, double freq) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * freq / kRate);
    const double c0 = f.c0, c1 = f.c1, d1 = f.d1, d2 = f.d2;
    return (c0 * (1.0 + z1 * z1) + c1 * z1) / (1.0 + d1 * z1 + d2 * z1 * z1);
}

double maxDifference(const std::vector<float>& a, const std::vector<double>& b) {
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

TEST(FilterDesign, HighPassesAreThreeDecibelsDownAtTheirFrequency) {
    for (bool roundK : {false, true}) {
        for (double freq : {80.0, 200.0, 500.0, 3000.0, 12000.0}) {
            dsp::Biquad f;
            dsp::designHighPass(f, freq, kRate, roundK);
            SCOPED_TRACE(freq);
            EXPECT_NEAR(std::abs(biquadResponse(f, freq)), std::sqrt(0.5), 2e-3);
            EXPECT_NEAR(std::abs(biquadResponse(f, kRate / 2)), 1.0, 1e-5);
            EXPECT_LT(std::abs(biquadResponse(f, freq / 10)), 0.011); // 40 dB per decade
        }
    }
}

TEST(FilterDesign, NotchHasItsZeroAtTheMidFrequency) {
    for (double freq : {500.0, 1000.0, 3000.0}) {
        dsp::NotchFilter f;
        dsp::designNotch(f, freq, kRate);
        SCOPED_TRACE(freq);
        EXPECT_LT(std::abs(notchResponse(f, freq)), 1e-3);
        EXPECT_NEAR(std::abs(notchResponse(f, kRate / 2)), 1.0, 1e-5);
        EXPECT_NEAR(std::abs(notchResponse(f, freq * 4)), 1.0, 0.05);
    }
}

TEST(BassBand, HalfAmountReturnsTheInput) {
    dsp::Biquad f;
    dsp::designHighPass(f, 120.0, kRate, false);
    const auto in = noise(4096, 0.95f, 1);
    auto buf = in;
    dsp::processBass(f, buf.data(), 0.5f, static_cast<int32_t>(buf.size()));
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(buf[i], in[i], 2e-7) << i;
}

TEST(BassBand, ZeroAmountLeavesTheHighPassedSignal) {
    dsp::Biquad f;
    dsp::designHighPass(f, 250.0, kRate, false);
    const auto in = noise(4096, 1.0f, 2);
    const auto ref = biquadReference(f, in);
    auto buf = in;
    dsp::processBass(f, buf.data(), 0.0f, static_cast<int32_t>(buf.size()));
    EXPECT_LT(maxDifference(buf, ref), 1e-5);
}

TEST(BassBand, FullAmountReshapesOnlyTheLowPart) {
    // A tone far above the bass frequency has almost no low part, so it passes nearly unchanged,
    // while a tone below it is reshaped.
    dsp::Biquad high, low;
    dsp::designHighPass(high, 100.0, kRate, false);
    dsp::designHighPass(low, 100.0, kRate, false);
    auto treble = sine(8192, 5000.0, 0.5);
    auto bass = sine(8192, 30.0, 0.5);
    const auto trebleIn = treble, bassIn = bass;
    dsp::processBass(high, treble.data(), 1.0f, 8192);
    dsp::processBass(low, bass.data(), 1.0f, 8192);
    double trebleDiff = 0, bassDiff = 0;
    for (int i = 4096; i < 8192; ++i) {
        trebleDiff = std::max(trebleDiff, std::fabs(static_cast<double>(treble[i]) - trebleIn[i]));
        bassDiff = std::max(bassDiff, std::fabs(static_cast<double>(bass[i]) - bassIn[i]));
    }
    EXPECT_LT(trebleDiff, 0.02);
    EXPECT_GT(bassDiff, 0.1);
}

TEST(MidBand, HalfAmountReturnsTheInput) {
    dsp::NotchFilter f;
    dsp::designNotch(f, 1000.0, kRate);
    const auto in = noise(4096, 0.95f, 3);
    auto buf = in;
    dsp::processMid(f, buf.data(), 0.5f, static_cast<int32_t>(buf.size()));
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(buf[i], in[i], 2e-7) << i;
}

TEST(MidBand, ZeroAmountLeavesTheClampedNotchOutput) {
    dsp::NotchFilter f;
    dsp::designNotch(f, 1500.0, kRate);
    const auto in = noise(4096, 1.6f, 4); // loud enough for the clamp to act
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::vector<double> ref(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const double v = f.c0 * (in[i] + x2) + f.c1 * x1 - f.d1 * y1 - f.d2 * y2;
        x2 = x1;
        x1 = in[i];
        y2 = y1;
        y1 = v;
        ref[i] = std::clamp(v, -1.0, 1.0);
    }
    auto buf = in;
    dsp::processMid(f, buf.data(), 0.0f, static_cast<int32_t>(buf.size()));
    EXPECT_LT(maxDifference(buf, ref), 1e-5);
    int clamped = 0;
    for (float s : buf)
        clamped += std::fabs(s) == 1.0f;
    EXPECT_GT(clamped, 0);
}

TEST(MidBand, FullAmountDoublesAToneAtTheMidFrequency) {
    dsp::NotchFilter f;
    dsp::designNotch(f, 1000.0, kRate);
    auto buf = sine(16384, 1000.0, 0.25);
    dsp::processMid(f, buf.data(), 1.0f, 16384);
    float peak = 0;
    for (int i = 8192; i < 16384; ++i)
        peak = std::max(peak, std::fabs(buf[i]));
    EXPECT_NEAR(peak, 0.5, 0.01);
}

TEST(TrebleBand, ZeroBoostLeavesThePartBelowTheTrebleFrequency) {
    dsp::Biquad f;
    dsp::designHighPass(f, 6000.0, kRate, true);
    const auto in = noise(4096, 0.9f, 5);
    const auto hp = biquadReference(f, in);
    std::vector<double> ref(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        ref[i] = in[i] - hp[i];
    float follow = 0;
    auto buf = in;
    dsp::processTreble(f, follow, buf.data(), 0.0f, dsp::trebleMixFor(0.0f), dsp::kFlushThreshold, 4096);
    EXPECT_LT(maxDifference(buf, ref), 1e-5);
    EXPECT_EQ(follow, 0.0f); // the follower rests while the boost is at or below neutral
}

TEST(TrebleBand, NeutralBoostReturnsTheInput) {
    dsp::Biquad f;
    dsp::designHighPass(f, 6000.0, kRate, true);
    const auto in = noise(4096, 0.4f, 6); // the high part stays inside the clamp
    float follow = 0;
    auto buf = in;
    dsp::processTreble(f, follow, buf.data(), 141.0f, 0.0f, dsp::kFlushThreshold, 4096);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(buf[i], in[i], 2e-7) << i;
}

TEST(TrebleBand, SilenceAtFullBoostSettlesIntoATinyAlternation) {
    dsp::Biquad f;
    dsp::designHighPass(f, 6000.0, kRate, true);
    std::vector<float> buf(4096, 0.0f);
    float follow = 0;
    dsp::processTreble(f, follow, buf.data(), 282.0f, dsp::trebleMixFor(282.0f), dsp::kFlushThreshold, 4096);
    for (int i = 2000; i < 4096; i += 2) {
        const float a = buf[i], b = buf[i + 1];
        const float big = std::max(std::fabs(a), std::fabs(b)), small = std::min(std::fabs(a), std::fabs(b));
        ASSERT_NEAR(big, 5.2e-10, 0.2e-10) << i;
        ASSERT_EQ(small, 0.0f) << i;
    }
}

TEST(TrebleBand, SilenceAtAModerateBoostStaysExactlySilent) {
    dsp::Biquad f;
    dsp::designHighPass(f, 6000.0, kRate, true);
    std::vector<float> buf(4096, 0.0f);
    float follow = 0;
    dsp::processTreble(f, follow, buf.data(), 150.0f, dsp::trebleMixFor(150.0f), dsp::kFlushThreshold, 4096);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(buf[i], 0.0f) << i;
}

TEST(TrebleBand, FullBoostFollowsALoudTone) {
    // The follower tracks the high part closely for a tone well inside the treble band, so the
    // output stays bounded near the input instead of growing by the mix weight.
    dsp::Biquad f;
    dsp::designHighPass(f, 3000.0, kRate, true);
    auto buf = sine(8192, 8000.0, 0.3);
    float follow = 0;
    dsp::processTreble(f, follow, buf.data(), 282.0f, dsp::trebleMixFor(282.0f), dsp::kFlushThreshold, 8192);
    float peak = 0;
    for (int i = 4096; i < 8192; ++i) {
        ASSERT_TRUE(std::isfinite(buf[i]));
        peak = std::max(peak, std::fabs(buf[i]));
    }
    EXPECT_GT(peak, 0.3f);
    EXPECT_LT(peak, 1.5f);
    EXPECT_NE(follow, 0.0f);
}

struct BodyCase {
    float x, amount;
    double expected; // worked by hand from the shaper's formula
};

TEST(BodyBand, ShaperKeepsOrReplacesItsDrive) {
    const BodyCase cases[] = {
        // h = 1.5 (0.9 - 0.45) = 0.675 stands: D = 0.771, y = 0.15 + 0.66825 (1 + 2.25 0.771 0.5)
        // (the amount 0.9f is a little below 0.9)
        {1.5f, 0.9f, 1.3978734},
        {-1.5f, 0.9f, -1.3978734},
        // h = 1.2 (0.9 + 0.1 (-0.2)) = 1.056 > 1 becomes 1.2: D = 0.096, y = 1.08 + 0.132 (1 + 1.44 0.096
        // 0.2)
        {1.2f, 0.1f, 1.2156495},
        {-1.2f, 0.1f, -1.2156495},
        // h = 0.5 (0.9 + 0.5 0.5) = 0.575: D = 0.121, y = 0.25 + 0.55 0.575 (1 - 0.25 0.121 0.5)
        {0.5f, 0.5f, 0.5614669},
        {0.0f, 0.9f, 0.0},
        {0.3f, 0.0f, 0.3},
        {1e-11f, 0.0f, 0.0}, // flushed
    };
    for (const auto& c : cases) {
        float s = c.x;
        dsp::processBody(&s, c.amount, 1);
        EXPECT_NEAR(s, c.expected, 2e-6) << c.x << " " << c.amount;
    }
}

TEST(Bands, NothingHappensForEmptyOrNegativeCounts) {
    dsp::Biquad b;
    dsp::designHighPass(b, 100.0, kRate, false);
    dsp::NotchFilter n;
    dsp::designNotch(n, 1000.0, kRate);
    float follow = 0.25f;
    for (int32_t count : {0, -1, -4096}) {
        float s[2] = {0.7f, -0.7f};
        dsp::processBody(s, 0.9f, count);
        dsp::processBass(b, s, 1.0f, count);
        dsp::processMid(n, s, 1.0f, count);
        dsp::processTreble(b, follow, s, 282.0f, 2.35f, dsp::kFlushThreshold, count);
        EXPECT_EQ(s[0], 0.7f);
        EXPECT_EQ(s[1], -0.7f);
    }
    EXPECT_EQ(b.x1, 0.0f);
    EXPECT_EQ(b.y1, 0.0f);
    EXPECT_EQ(n.y1, 0.0f);
    EXPECT_EQ(follow, 0.25f);
}

// A band keeps its histories between calls: processing a signal in pieces, with an arbitrary gap
// of calls to nothing in between, gives exactly what one call over the whole signal gives.
TEST(Bands, HistoriesCarryAcrossCalls) {
    const auto in = noise(3000, 1.2f, 7);
    const int splits[] = {1, 7, 1000, 2999};
    using Run = std::function<void(float*, int32_t)>;
    auto check = [&](const char* name, const std::function<Run()>& make) {
        auto whole = in;
        make()(whole.data(), 3000);
        for (int split : splits) {
            auto pieces = in;
            Run run = make();
            run(pieces.data(), split);
            run(pieces.data() + split, 0);
            run(pieces.data() + split, 3000 - split);
            for (int i = 0; i < 3000; ++i)
                ASSERT_EQ(pieces[i], whole[i]) << name << " split " << split << " at " << i;
        }
    };
    check("bass", [] {
        auto f = std::make_shared<dsp::Biquad>();
        dsp::designHighPass(*f, 300.0, kRate, false);
        return Run([f](float* p, int32_t n) { dsp::processBass(*f, p, 0.8f, n); });
    });
    check("mid", [] {
        auto f = std::make_shared<dsp::NotchFilter>();
        dsp::designNotch(*f, 2000.0, kRate);
        return Run([f](float* p, int32_t n) { dsp::processMid(*f, p, 0.9f, n); });
    });
    check("treble", [] {
        auto f = std::make_shared<dsp::Biquad>();
        auto follow = std::make_shared<float>(0.0f);
        dsp::designHighPass(*f, 5000.0, kRate, true);
        return Run([f, follow](float* p, int32_t n) {
            dsp::processTreble(*f, *follow, p, 250.0f, dsp::trebleMixFor(250.0f), dsp::kFlushThreshold, n);
        });
    });
}

// The two-channel forms give, sample for sample, what the single-channel form gives each channel,
// and leave the same histories behind.
TEST(Bands, PairsMatchTheSingleChannelForms) {
    const auto inL = noise(2000, 1.3f, 10), inR = noise(2000, 0.7f, 11);
    for (float amount : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f}) {
        SCOPED_TRACE(amount);
        {
            dsp::ChannelBands l, r;
            dsp::Biquad single[2];
            for (dsp::Biquad* f : {&l.bass, &r.bass, &single[0], &single[1]})
                dsp::designHighPass(*f, 150.0, kRate, false);
            auto pairL = inL, pairR = inR, oneL = inL, oneR = inR;
            dsp::processBassPair(l, r, dsp::StereoBlock{pairL.data(), pairR.data(), 2000}, amount);
            dsp::processBass(single[0], oneL.data(), amount, 2000);
            dsp::processBass(single[1], oneR.data(), amount, 2000);
            EXPECT_EQ(pairL, oneL);
            EXPECT_EQ(pairR, oneR);
            EXPECT_EQ(l.bass.y1, single[0].y1);
            EXPECT_EQ(r.bass.x2, single[1].x2);
        }
        {
            dsp::ChannelBands l, r;
            dsp::NotchFilter single[2];
            for (dsp::NotchFilter* f : {&l.mid, &r.mid, &single[0], &single[1]})
                dsp::designNotch(*f, 1200.0, kRate);
            auto pairL = inL, pairR = inR, oneL = inL, oneR = inR;
            dsp::processMidPair(l, r, dsp::StereoBlock{pairL.data(), pairR.data(), 2000}, amount);
            dsp::processMid(single[0], oneL.data(), amount, 2000);
            dsp::processMid(single[1], oneR.data(), amount, 2000);
            EXPECT_EQ(pairL, oneL);
            EXPECT_EQ(pairR, oneR);
            EXPECT_EQ(l.mid.y2, single[0].y2);
            EXPECT_EQ(r.mid.y1, single[1].y1);
        }
        {
            const float hiBoost = amount * 282.0f;
            dsp::ChannelBands pair[2];
            dsp::Biquad single[2];
            for (dsp::Biquad* f : {&pair[0].treble, &pair[1].treble, &single[0], &single[1]})
                dsp::designHighPass(*f, 4000.0, kRate, true);
            pair[0].follow = 0.1f;
            pair[1].follow = -0.2f;
            float singleFollow[2] = {0.1f, -0.2f};
            auto pairL = inL, pairR = inR, oneL = inL, oneR = inR;
            const float mix = dsp::trebleMixFor(hiBoost);
            dsp::processTreblePair(pair[0], pair[1], dsp::StereoBlock{pairL.data(), pairR.data(), 2000},
                                   hiBoost, mix, dsp::kFlushThreshold);
            dsp::processTreble(single[0], singleFollow[0], oneL.data(), hiBoost, mix, dsp::kFlushThreshold,
                               2000);
            dsp::processTreble(single[1], singleFollow[1], oneR.data(), hiBoost, mix, dsp::kFlushThreshold,
                               2000);
            EXPECT_EQ(pairL, oneL);
            EXPECT_EQ(pairR, oneR);
            EXPECT_EQ(pair[0].follow, singleFollow[0]);
            EXPECT_EQ(pair[1].follow, singleFollow[1]);
            EXPECT_EQ(pair[1].treble.y1, single[1].y1);
        }
    }
}

// The follower keeps its value while the boost rests at neutral and picks up from it.
TEST(TrebleBand, FollowerSurvivesANeutralStretch) {
    dsp::Biquad f;
    dsp::designHighPass(f, 5000.0, kRate, true);
    auto buf = noise(512, 0.8f, 8);
    float follow = 0;
    dsp::processTreble(f, follow, buf.data(), 282.0f, 2.35f, dsp::kFlushThreshold, 512);
    const float held = follow;
    ASSERT_NE(held, 0.0f);
    buf = noise(512, 0.8f, 9);
    dsp::processTreble(f, follow, buf.data(), 141.0f, 0.0f, dsp::kFlushThreshold, 512);
    EXPECT_EQ(follow, held);
}

// The one pass over both channels, frame by frame and in chunks, gives for every set of bands that
// may be on and every way of cutting a block into calls (pieces shorter than the frame pipeline or
// than a chunk, odd pieces, pieces across chunks) what the bands give one channel at a time, and
// leaves the same histories; every other piece takes its input from the host's buffers, which hold
// values the input copy cleans.
TEST(Bands, OnePassOverBothChannelsMatchesTheBandsOneByOne) {
    auto rawL = noise(600, 1.4f, 12), rawR = noise(600, 0.6f, 13);
    const float odd[] = {NAN, INFINITY, -INFINITY, 1e-12f, -1e-12f, 1e-40f, -0.0f, 0.0f};
    for (int i = 0; i < 8; ++i) {
        rawL[37 + 71 * i] = odd[i];
        rawR[300 - 29 * i] = odd[7 - i];
    }
    std::vector<float> inL(600), inR(600);
    dsp::blockops::copyClean(rawL.data(), inL.data(), 600, dsp::kFlushThreshold);
    dsp::blockops::copyClean(rawR.data(), inR.data(), 600, dsp::kFlushThreshold);
    const float bassAmounts[] = {0.5f, 0.3f, 0.9f};   // off, cutting, shaping
    const float hiBoosts[] = {141.0f, 80.0f, 260.0f}; // off, cutting, following
    const int32_t pieces[][4] = {{600, 0, 0, 0}, {1, 2, 3, 594}, {5, 0, 290, 305}, {31, 33, 64, 472}};
    // Every tier of the processor (the plain one runs the pass frame by frame).
    for (int t = 0; t < dsp::kTiers; ++t) {
        const dsp::Tier tier = static_cast<dsp::Tier>(t);
        if (!dsp::useTier(tier)) {
            std::printf("this processor or build lacks the %s tier\n", dsp::tierName(tier));
            continue;
        }
        for (int set = 0; set < 36; ++set) {
            dsp::BandSettings b;
            b.body = set % 2 != 0;
            b.bodyAmount = 0.6f;
            b.bassAmount = bassAmounts[set / 2 % 3];
            b.bass = b.bassAmount != 0.5f;
            b.mid = set / 6 % 2 != 0;
            b.midAmount = 0.8f;
            b.hiBoost = hiBoosts[set / 12];
            b.treble = b.hiBoost != 141.0f;
            b.trebleMix = dsp::trebleMixFor(b.hiBoost);
            for (const auto& cut : pieces) {
                SCOPED_TRACE(testing::Message()
                             << dsp::tierName(tier) << " set " << set << " first piece " << cut[0]);
                dsp::ChannelBands pair[2], one[2];
                for (int c = 0; c < 2; ++c) {
                    for (dsp::ChannelBands* s : {&pair[c], &one[c]}) {
                        dsp::designHighPass(s->bass, 150.0, kRate, false);
                        dsp::designNotch(s->mid, 1500.0, kRate);
                        dsp::designHighPass(s->treble, 4000.0, kRate, true);
                        s->follow = c == 0 ? 0.3f : -0.1f;
                    }
                }
                auto pairL = inL, pairR = inR, oneL = inL, oneR = inR;
                int32_t at = 0;
                for (int p = 0; p < 4; ++p) {
                    const int32_t n = cut[p];
                    if (p % 2 == 0) {
                        dsp::processBandsPair(b, pair[0], pair[1],
                                              dsp::StereoBlock{pairL.data() + at, pairR.data() + at, n});
                    } else {
                        std::fill(pairL.begin() + at, pairL.begin() + at + n, 7.0f);
                        std::fill(pairR.begin() + at, pairR.begin() + at + n, 7.0f);
                        dsp::processBandsPair(b, pair[0], pair[1],
                                              dsp::StereoBlock{pairL.data() + at, pairR.data() + at, n,
                                                               rawL.data() + at, rawR.data() + at});
                    }
                    dsp::processBands(b, one[0], oneL.data() + at, n);
                    dsp::processBands(b, one[1], oneR.data() + at, n);
                    at += n;
                }
                ASSERT_EQ(pairL, oneL);
                ASSERT_EQ(pairR, oneR);
                for (int c = 0; c < 2; ++c) {
                    const dsp::Biquad &pb = pair[c].bass, &ob = one[c].bass;
                    EXPECT_TRUE(pb.x1 == ob.x1 && pb.x2 == ob.x2 && pb.y1 == ob.y1 && pb.y2 == ob.y2) << c;
                    const dsp::NotchFilter &pm = pair[c].mid, &om = one[c].mid;
                    EXPECT_TRUE(pm.x1 == om.x1 && pm.x2 == om.x2 && pm.y1 == om.y1 && pm.y2 == om.y2) << c;
                    const dsp::Biquad &pt = pair[c].treble, &ot = one[c].treble;
                    EXPECT_TRUE(pt.x1 == ot.x1 && pt.x2 == ot.x2 && pt.y1 == ot.y1 && pt.y2 == ot.y2) << c;
                    EXPECT_EQ(pair[c].follow, one[c].follow) << c;
                }
            }
        }
    }
    dsp::useTier(dsp::widestTier());
}

} // namespace
