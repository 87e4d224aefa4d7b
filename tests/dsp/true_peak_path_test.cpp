// The audio path with the true-peak setting on, measured against the ideal reconstruction
// (tests/support/ideal_peak.h) at Out Gain 0: music-like signals at 44.1, 48 and 96 kHz driven 0 to
// +20 dB under every algorithm, and the harsh signals (full-scale square waves, clipped music, a
// sine near 0.45 of the rate). Also: the latency stays, no sample passes the ceiling, and switching
// the setting on and off while audio runs keeps both.
#include "dsp/coefficients.h"
#include "dsp/state.h"
#include "dsp/tables.h"

#include "bench/peers/music_signal.h"
#include "tests/support/ideal_peak.h"
#include "tests/support/test_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using kivbench::StereoSignal;

struct Host final : dsp::HostQueries {
    bool inputConnected(int32_t) override { return true; }
    bool outputConnected(int32_t) override { return true; }
    void channelModeChanged() override {}
};

// The native value of a gain parameter nearest to a gain in dB (both gains rise with the value).
float nativeFor(float (*gainOf)(float), float low, float high, double db) {
    for (int k = 0; k < 60; ++k) {
        const float mid = 0.5f * (low + high);
        (20.0 * std::log10(gainOf(mid)) < db ? low : high) = mid;
    }
    return high;
}

struct PathSetup {
    float rate = 44100.0f;
    int algorithm = 3;
    double driveDb = 0.0;
    bool truePeak = true;
    int32_t block = 512;
    int channelEvery = 0; // > 0: Force Channels steps through stereo, left, right every so many blocks
};

// The signal through the path, its 2400 samples of delay taken off. toggle > 0 switches the
// setting every toggle blocks.
StereoSignal render(const StereoSignal& in, const PathSetup& s, int toggle = 0) {
    dsp::buildTables();
    Host host;
    dsp::MaximizerCore core(host);
    dsp::Settings& settings = core.settings();
    settings.store(&dsp::StoredSettings::limiterGain, nativeFor(dsp::inputGainFor, 8.0f, 393.0f, s.driveDb));
    settings.store(&dsp::StoredSettings::dullSharp, 150.0f);
    settings.store(&dsp::StoredSettings::outGain, 196.0f); // 0 dB
    settings.store(&dsp::StoredSettings::algorithm, static_cast<float>(s.algorithm));
    settings.store(&dsp::StoredSettings::softKnee, 2.0f);
    settings.store(&dsp::StoredSettings::stereoLink, 1.0f);
    settings.store(&dsp::StoredSettings::bassBoost, dsp::kNeutralBoost);
    settings.store(&dsp::StoredSettings::autoSelectChannels, 0.0f);
    settings.store(&dsp::StoredSettings::midBoost, dsp::kNeutralBoost);
    settings.store(&dsp::StoredSettings::hiBoost, dsp::kNeutralBoost);
    settings.store(&dsp::StoredSettings::bassFreq, 100.0f);
    settings.store(&dsp::StoredSettings::midFreq, 800.0f);
    settings.store(&dsp::StoredSettings::trebleFreq, 3000.0f);
    settings.store(&dsp::StoredSettings::eqOn, 1.0f);
    settings.store(&dsp::StoredSettings::truePeak, s.truePeak ? 1.0f : 0.0f);
    EXPECT_TRUE(core.resume(s.rate, s.block));
    const int64_t frames = in.frames() + dsp::kLookAhead;
    std::vector<float> l(static_cast<size_t>(frames), 0.0f), r(l);
    std::copy(in.left.begin(), in.left.end(), l.begin());
    std::copy(in.right.begin(), in.right.end(), r.begin());
    StereoSignal out;
    out.left.resize(l.size());
    out.right.resize(l.size());
    bool on = s.truePeak;
    for (int64_t at = 0, b = 0; at < frames; at += s.block, ++b) {
        if (toggle > 0 && b % toggle == toggle - 1) {
            on = !on;
            settings.store(&dsp::StoredSettings::truePeak, on ? 1.0f : 0.0f);
        }
        if (s.channelEvery > 0 && b % s.channelEvery == 0)
            settings.store(&dsp::StoredSettings::forceChannels, static_cast<float>(b / s.channelEvery % 3));
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(s.block, frames - at));
        float* ins[2] = {l.data() + at, r.data() + at};
        float* outs[2] = {out.left.data() + at, out.right.data() + at};
        core.process(ins, outs, n, false);
    }
    out.left.erase(out.left.begin(), out.left.begin() + dsp::kLookAhead);
    out.right.erase(out.right.begin(), out.right.begin() + dsp::kLookAhead);
    return out;
}

double idealDb(const StereoSignal& s) {
    const double peak = std::max(kivtest::idealPeak(s.left.data(), static_cast<long>(s.left.size())),
                                 kivtest::idealPeak(s.right.data(), static_cast<long>(s.right.size())));
    return 20.0 * std::log10(peak);
}

float samplePeak(const StereoSignal& s) {
    float top = 0.0f;
    for (const std::vector<float>* c : {&s.left, &s.right})
        for (float v : *c)
            top = std::max(top, std::fabs(v));
    return top;
}

// Content above fraction of the rate taken off by a windowed sinc of 401 taps (recordings hold
// little above 16 kHz; noise up to the Nyquist frequency is one of the harsh signals).
StereoSignal bandLimited(const StereoSignal& in, double fraction) {
    constexpr int kHalf = 200;
    std::vector<double> h(2 * kHalf + 1);
    for (int k = -kHalf; k <= kHalf; ++k) {
        const size_t tap = static_cast<size_t>(k) + kHalf;
        const double x = 2.0 * fraction * k;
        const double sinc = k == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
        const double window =
            0.42 + 0.5 * std::cos(M_PI * k / kHalf) + 0.08 * std::cos(2.0 * M_PI * k / kHalf);
        h[tap] = 2.0 * fraction * sinc * window;
    }
    StereoSignal out = in;
    for (int c = 0; c < 2; ++c) {
        const std::vector<float>& x = c == 0 ? in.left : in.right;
        std::vector<float>& y = c == 0 ? out.left : out.right;
        for (size_t i = 0; i < x.size(); ++i) {
            double sum = 0.0;
            for (int k = -kHalf; k <= kHalf; ++k) {
                const long j = static_cast<long>(i) + k;
                if (j >= 0 && j < static_cast<long>(x.size()))
                    sum += h[static_cast<size_t>(k) + kHalf] * x[static_cast<size_t>(j)];
            }
            y[i] = static_cast<float>(sum);
        }
    }
    return out;
}

StereoSignal benchMusic(float rate, double seconds = 0.6) {
    return kivbench::makeMusicSignal(seconds, rate, 0.0);
}

// Partials to 3.3 kHz, noise falling above 6 kHz and a beat, peak near 1 (the kivmax tests' music),
// band-limited to 20 kHz.
StereoSignal music(float rate, double seconds = 0.6) {
    const size_t n = static_cast<size_t>(rate * seconds);
    StereoSignal s;
    s.left = kivtest::musicChannel(0, rate, n);
    s.right = kivtest::musicChannel(1, rate, n);
    return bandLimited(s, 20000.0 / rate);
}

const char* const kAlgorithms[] = {"Full", "Smooth", "Falling", "Full SK", "Smooth SK", "Falling SK"};

TEST(TruePeakPath, MusicStaysAtTheCeilingBetweenTheSamples) {
    struct Case {
        float rate;
        int algorithm;
        double drive;
    };
    std::vector<Case> cases;
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (int a = 0; a < 6; ++a)
            cases.push_back({rate, a, 12.0});
        for (double drive : {0.0, 6.0, 20.0})
            cases.push_back({rate, 3, drive});
    }
    cases.push_back({44100.0f, 0, 20.0});
    cases.push_back({48000.0f, 2, 20.0});
    double worst = -100.0;
    for (const Case& c : cases) {
        PathSetup s;
        s.rate = c.rate;
        s.algorithm = c.algorithm;
        s.driveDb = c.drive;
        const StereoSignal out = render(music(c.rate), s);
        const double over = idealDb(out);
        std::printf("%6.0f Hz %-10s +%4.1f dB: true peak %+.3f dBTP, sample peak %+.3f dBFS\n", c.rate,
                    kAlgorithms[c.algorithm], c.drive, over, 20.0 * std::log10(samplePeak(out)));
        EXPECT_LE(over, 0.1) << c.rate << " " << kAlgorithms[c.algorithm] << " +" << c.drive;
        EXPECT_LE(samplePeak(out), 1.0f);
        worst = std::max(worst, over);
    }
    std::printf("largest true peak %+.3f dBTP\n", worst);
}

// Harsh signals: content up to the Nyquist frequency, where no short interpolator reads the ideal
// reconstruction (it gathers from samples hundreds away); the margin the path adds where such
// content is strong keeps each of them within 0.5 dB over the ceiling.
TEST(TruePeakPath, HarshSignalsStayWithinTheirBounds) {
    struct Case {
        std::string name;
        StereoSignal signal;
        float rate;
        double drive;
        double bound; // dBTP
    };
    std::vector<Case> cases;
    auto mono = [](std::vector<float> x) {
        StereoSignal s;
        s.left = x;
        s.right = std::move(x);
        return s;
    };
    for (float rate : {44100.0f, 48000.0f})
        for (double hz : {100.0, 1000.0, 3000.0, 7000.0}) {
            std::vector<float> x(static_cast<size_t>(rate / 2));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = std::fmod(static_cast<double>(i) * hz / rate, 1.0) < 0.5 ? 1.0f : -1.0f;
            cases.push_back(
                {"square " + std::to_string(static_cast<int>(hz)) + " Hz", mono(x), rate, 0.0, 0.5});
        }
    StereoSignal clipped = music(44100.0f);
    for (std::vector<float>* c : {&clipped.left, &clipped.right})
        for (float& v : *c)
            v = std::clamp(3.0f * v, -1.0f, 1.0f);
    cases.push_back({"clipped music", clipped, 44100.0f, 6.0, 0.5});
    for (float rate : {44100.0f, 96000.0f}) {
        std::vector<float> x(static_cast<size_t>(rate / 2));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(0.9 * std::sin(2.0 * M_PI * 0.45 * static_cast<double>(i) + 0.7) *
                                      std::min(1.0, static_cast<double>(i) / 400.0));
        cases.push_back({"sine 0.45 of the rate", mono(x), rate, 6.0, 0.5});
    }
    // The benchmarks' music: its hi-hats are white noise up to the Nyquist frequency.
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        cases.push_back({"white-noise hats", benchMusic(rate), rate, 12.0, 0.5});
    for (const Case& c : cases) {
        for (int algorithm : {0}) {
            PathSetup s;
            s.rate = c.rate;
            s.algorithm = algorithm;
            s.driveDb = c.drive;
            const StereoSignal out = render(c.signal, s);
            const double over = idealDb(out);
            std::printf("%-22s %6.0f Hz %-8s +%.0f dB: true peak %+.3f dBTP (input %+.3f dBTP)\n",
                        c.name.c_str(), c.rate, kAlgorithms[algorithm], c.drive, over,
                        idealDb(c.signal) + c.drive);
            EXPECT_LE(over, c.bound) << c.name;
            EXPECT_LE(samplePeak(out), 1.0f) << c.name;
        }
    }
}

TEST(TruePeakPath, QuietSignalIsThePlainDelay) {
    StereoSignal in = music(48000.0f, 0.3);
    for (std::vector<float>* c : {&in.left, &in.right})
        for (float& v : *c)
            v *= 0.5f;
    PathSetup s;
    s.rate = 48000.0f;
    s.algorithm = 0;
    s.block = 300;
    const StereoSignal out = render(in, s);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

// Switched on and off while audio runs: the core catches up or falls back without a sample lost,
// doubled or above the ceiling; quiet audio still passes untouched.
TEST(TruePeakPath, SwitchingWhileRunning) {
    for (int32_t block : {1, 7, 512}) {
        PathSetup s;
        s.block = block;
        s.driveDb = 12.0;
        const int toggle = block == 1 ? 700 : 3;
        const StereoSignal loud = render(music(44100.0f, 0.5), s, toggle);
        EXPECT_LE(samplePeak(loud), 1.0f) << block;
        // Channels left out and taken back while the detector holds samples back.
        s.channelEvery = block == 1 ? 1100 : 5;
        EXPECT_LE(samplePeak(render(music(44100.0f, 0.5), s, toggle)), 1.0f) << block;
        s.channelEvery = 0;
        StereoSignal quiet = music(44100.0f, 0.2);
        for (std::vector<float>* c : {&quiet.left, &quiet.right})
            for (float& v : *c)
                v *= 0.5f;
        s.driveDb = 0.0;
        s.algorithm = 0;
        const StereoSignal out = render(quiet, s, toggle);
        EXPECT_EQ(out.left, quiet.left) << block;
    }
}

} // namespace
