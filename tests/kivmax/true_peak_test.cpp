// kivmax's true peak against a reference: a 16x reconstruction with a Kaiser-windowed sinc of 2048
// input samples (in double), its largest points refined to 1/1024 of a sample. Signals: music-like
// audio limited by the plug-in at 44.1, 48 and 96 kHz, steady sines near 0.45 and 0.35 of the rate
// (where a short interpolator errs most), and clipped audio (whose harmonics reach the top of the
// band).
#include "fixture.h"
#include "render.h"
#include "true_peak.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>

namespace {

using namespace kivmax_test;

constexpr int kHalf = 1024; // reference filter: input samples each side
constexpr double kBeta = 10.0;
constexpr double kTruePeakHighDb = 0.05; // how far above the reference a reading may lie

double bessel0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 80; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

double kernel(double d) {
    const double r = d / kHalf;
    if (r * r >= 1.0) return 0.0;
    static const double norm = 1.0 / bessel0(kBeta);
    const double sinc = d == 0.0 ? 1.0 : std::sin(M_PI * d) / (M_PI * d);
    return sinc * bessel0(kBeta * std::sqrt(1.0 - r * r)) * norm;
}

// The band-limited signal at time t (in samples), the samples outside the signal being 0; taps
// gives the kernel at t - k for the k at the left end of the window (null: computed here).
double reconstruct(const std::vector<float>& x, double t, const std::vector<double>* taps = nullptr) {
    const long first = static_cast<long>(std::floor(t)) - kHalf + 1;
    double sum = 0.0;
    for (long j = 0; j < 2 * kHalf; ++j) {
        const long k = first + j;
        if (k < 0 || k >= static_cast<long>(x.size())) continue;
        sum += x[static_cast<size_t>(k)] *
               (taps ? (*taps)[static_cast<size_t>(j)] : kernel(t - static_cast<double>(k)));
    }
    return sum;
}

double referencePeak(const std::vector<float>& x) {
    // 16x over the samples, with the kernel of each phase computed once, then the best few
    // points refined.
    std::vector<std::vector<double>> phases(16, std::vector<double>(2 * kHalf));
    for (int p = 0; p < 16; ++p)
        for (int j = 0; j < 2 * kHalf; ++j)
            phases[static_cast<size_t>(p)][static_cast<size_t>(j)] = kernel(kHalf - 1 - j + p / 16.0);
    std::vector<std::pair<double, double>> points; // |value|, t
    for (long i = -2; i < static_cast<long>(x.size()) + 2; ++i)
        for (int p = 0; p < 16; ++p) {
            const double t = i + p / 16.0;
            points.emplace_back(std::fabs(reconstruct(x, t, &phases[static_cast<size_t>(p)])), t);
        }
    // The 64 largest local maxima of the grid, refined by golden-section search between their
    // neighbours: 16x reads a peak at most 0.043 dB low (a tone at the top of the band), so the
    // true peak lies beside one of them.
    std::vector<size_t> maxima;
    for (size_t i = 1; i + 1 < points.size(); ++i)
        if (points[i].first >= points[i - 1].first && points[i].first >= points[i + 1].first)
            maxima.push_back(i);
    const size_t keep = std::min<size_t>(64, maxima.size());
    std::partial_sort(maxima.begin(), maxima.begin() + static_cast<long>(keep), maxima.end(),
                      [&](size_t a, size_t b) { return points[a].first > points[b].first; });
    double best = keep ? points[maxima[0]].first : 0.0;
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    for (size_t j = 0; j < keep; ++j) {
        const size_t i = maxima[j];
        double lo = points[i - 1].second, hi = points[i + 1].second;
        double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
        double f1 = std::fabs(reconstruct(x, m1)), f2 = std::fabs(reconstruct(x, m2));
        for (int k = 0; k < 16; ++k) {
            if (f1 > f2) {
                hi = m2;
                m2 = m1;
                f2 = f1;
                m1 = hi - g * (hi - lo);
                f1 = std::fabs(reconstruct(x, m1));
            } else {
                lo = m1;
                m1 = m2;
                f1 = f2;
                m2 = lo + g * (hi - lo);
                f2 = std::fabs(reconstruct(x, m2));
            }
        }
        best = std::max({best, f1, f2});
    }
    return best;
}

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
        const double reference = 20.0 * std::log10(referencePeak(c.signal));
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
