// kivmax's true peak against the ideal reconstruction of tests/support/ideal_peak.h (a
// Kaiser-windowed sinc of 2048 input samples, in double). Signals: music-like audio limited by the
// plug-in at 44.1, 48 and 96 kHz, steady sines near 0.45 and 0.35 of the rate (where a short
// interpolator errs most), and clipped audio (whose harmonics reach the top of the band).
#include "fixture.h"
#include "render.h"
#include "tests/support/ideal_peak.h"
#include "true_peak.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace kivmax_test;

constexpr double kTruePeakHighDb = 0.05; // how far above the reference a reading may lie

// A short fade at both ends, so that both readers see the same silence around the signal.
std::vector<float> faded(std::vector<float> x) {
    const size_t n = std::min<size_t>(x.size() / 8, 400);
    for (size_t i = 0; i < n; ++i) {
        const float g = static_cast<float>(0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / n));
        x[i] *= g;
        x[x.size() - 1 - i] *= g;
    }
    return x;
}

std::vector<float> sine(int rate, double fraction, double phase, double seconds) {
    std::vector<float> x(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.9 * std::sin(2.0 * M_PI * fraction * static_cast<double>(i) + phase));
    return faded(x);
}

class KivmaxTruePeak : public ScratchTest {
  protected:
    // testSignal driven by the plug-in's limiter: what a master holds.
    std::vector<float> limited(int rate, const char* drive = "Limiter Gain=+9") {
        writeFile(path("in.wav"), musicSignal(1, rate, 0.2, 1.0), rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        kivmax::SettingsSource source;
        source.sets = {drive};
        kivmax::Configuration config;
        std::string error;
        kivmax::Failure failure;
        EXPECT_TRUE(kivmax::resolveConfiguration(source, &config, &error, &failure)) << error;
        kivmax::RenderOptions o;
        o.inPath = path("in.wav");
        o.outPath = path("out.wav");
        o.format = "float";
        o.measure = false;
        kivmax::RenderResult r;
        EXPECT_TRUE(kivmax::render(o, config, &r, &error, &failure)) << error;
        return faded(readFile(path("out.wav"))[0]);
    }
};

TEST_F(KivmaxTruePeak, ReadsWithinItsMarginOfALongFilterReference) {
    struct Case {
        std::string name;
        std::vector<float> signal;
    };
    std::vector<Case> cases;
    for (int rate : {44100, 48000, 96000})
        cases.push_back({"limited at " + std::to_string(rate), limited(rate)});
    // Driven hard, the limiter's gain moves fast enough to fill the top of the band: a 4x meter
    // reads such masters far low.
    cases.push_back({"limited hard", limited(44100, "Limiter Gain=+15")});
    for (double f : {0.45, 0.449, 0.4471, 0.35, 0.3513})
        for (double phase : {0.0, 0.7, 1.9})
            cases.push_back({"sine " + std::to_string(f), sine(48000, f, phase, 0.05)});
    std::vector<float> clipped = musicSignal(1, 44100, 0.2, 1.0)[0];
    for (float& v : clipped)
        v = std::clamp(3.0f * v, -1.0f, 1.0f);
    cases.push_back({"clipped", faded(clipped)});

    double low = 0.0, high = 0.0;
    for (const Case& c : cases) {
        kivmax::TruePeakMeter meter(1);
        meter.add(c.signal.data(), static_cast<int64_t>(c.signal.size()));
        const double ours = 20.0 * std::log10(meter.peak());
        const double reference =
            20.0 * std::log10(kivtest::idealPeak(c.signal.data(), static_cast<long>(c.signal.size())));
        // Never lower by more than the margin a ceiling is steered with; never much higher, so
        // that the report's figure stays honest.
        EXPECT_GE(ours, reference - kivmax::kTruePeakErrorDb) << c.name;
        EXPECT_LE(ours, reference + kTruePeakHighDb) << c.name;
        low = std::max(low, reference - ours);
        high = std::max(high, ours - reference);
    }
    std::printf("largest reading below the reference %.4f dB, above it %.4f dB\n", low, high);
}

// Interleaved channels are read apart: the peak of a stereo pair is that of its louder channel.
TEST(KivmaxTruePeakMeter, StereoIsTheLouderChannel) {
    const std::vector<float> a = sine(44100, 0.45, 0.3, 0.05), b = sine(44100, 0.1, 0.0, 0.05);
    std::vector<float> ab;
    for (size_t i = 0; i < a.size(); ++i) {
        ab.push_back(a[i] * 0.5f);
        ab.push_back(b[i]);
    }
    kivmax::TruePeakMeter stereo(2), mono(1);
    stereo.add(ab.data(), static_cast<int64_t>(a.size()));
    mono.add(b.data(), static_cast<int64_t>(b.size()));
    EXPECT_DOUBLE_EQ(stereo.peak(), mono.peak());
}

} // namespace
