// The true-peak detector against the ideal reconstruction (tests/support/ideal_peak.h): music-like
// signals at 44.1, 48 and 96 kHz, steady sines up to 0.45 of the rate, and the harsh ones (clipped
// music, full-scale square waves), whose content reaches the Nyquist frequency.
#include "dsp/true_peak.h"

#include "dsp/simd.h"

#include "bench/peers/music_signal.h"
#include "tests/support/ideal_peak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The signal with kTruePeakReach zeros on either side, as the detector reads it.
struct Padded {
    std::vector<float> buffer;
    explicit Padded(const std::vector<float>& x) : buffer(x.size() + 2 * dsp::kTruePeakReach, 0.0f) {
        std::copy(x.begin(), x.end(), buffer.begin() + dsp::kTruePeakReach);
    }
    const float* data() const { return buffer.data() + dsp::kTruePeakReach; }
};

std::vector<float> estimates(const std::vector<float>& x, int32_t factor) {
    const Padded padded(x);
    std::vector<float> peaks(x.size());
    dsp::truePeaks(padded.data(), peaks.data(), static_cast<int32_t>(x.size()), factor);
    return peaks;
}

std::vector<float> music(int rate, double seconds, double driveDb) {
    return kivbench::makeMusicSignal(seconds, rate, driveDb).left;
}

// A steady sine, faded in and out over 400 samples so that its ends add no content of their own.
std::vector<float> sine(int rate, double fraction, double phase) {
    std::vector<float> x(static_cast<size_t>(rate * 0.05));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.9 * std::sin(2.0 * M_PI * fraction * static_cast<double>(i) + phase));
    const size_t fade = 400;
    for (size_t i = 0; i < fade; ++i) {
        const float g = static_cast<float>(0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / fade));
        x[i] *= g;
        x[x.size() - 1 - i] *= g;
    }
    return x;
}

std::vector<float> square(int rate, double hz) {
    std::vector<float> x(static_cast<size_t>(rate * 0.05));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::fmod(static_cast<double>(i) * hz / rate, 1.0) < 0.5 ? 1.0f : -1.0f;
    return x;
}

struct Case {
    std::string name;
    std::vector<float> signal;
    int32_t factor;
    double lowDb; // how far below the ideal the largest estimate may lie
};

double db(double x) {
    return 20.0 * std::log10(x);
}

TEST(TruePeakDetector, ReadsTheIdealPeakWithinItsBounds) {
    std::vector<Case> cases;
    for (int rate : {44100, 48000, 96000})
        cases.push_back(
            {"music " + std::to_string(rate), music(rate, 0.5, 0.0), dsp::truePeakFactor(rate), 0.05});
    for (double f : {0.1, 0.25, 0.35, 0.4, 0.449, 0.45})
        for (double phase : {0.0, 0.7, 1.9})
            cases.push_back({"sine " + std::to_string(f), sine(48000, f, phase), 4, 0.1});
    std::vector<float> clipped = music(44100, 0.5, 10.0);
    for (float& v : clipped)
        v = std::clamp(v, -1.0f, 1.0f);
    cases.push_back({"clipped", clipped, 4, 0.45});
    for (double hz : {1000.0, 3000.0})
        cases.push_back({"square " + std::to_string(static_cast<int>(hz)), square(44100, hz), 4, 0.5});
    cases.push_back({"square 7000", square(44100, 7000.0), 4, 1.1});

    for (const Case& c : cases) {
        const std::vector<float> peaks = estimates(c.signal, c.factor);
        const double ours = db(*std::max_element(peaks.begin(), peaks.end()));
        const double ideal = db(kivtest::idealPeak(c.signal.data(), static_cast<long>(c.signal.size())));
        std::printf("%-14s factor %d: %+.3f dB against the ideal\n", c.name.c_str(), c.factor, ours - ideal);
        EXPECT_GE(ours, ideal - c.lowDb) << c.name;
        // Never far above: an estimate that high would cost loudness on every master.
        EXPECT_LE(ours, ideal + 0.05) << c.name;
    }
}

TEST(TruePeakDetector, EveryEstimateHoldsItsSample) {
    kivbench::Noise noise(99u);
    std::vector<float> x(5000);
    for (float& v : x)
        v = static_cast<float>(noise.next());
    for (size_t i = 0; i < x.size(); i += 97)
        x[i] = 0.0f; // points where the magnitude dips to nothing
    for (int32_t factor : {2, 4}) {
        const std::vector<float> peaks = estimates(x, factor);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_GE(peaks[i], std::fabs(x[i])) << i;
    }
}

// Chunks, odd lengths and every tier's kernel give the same estimates.
TEST(TruePeakDetector, PiecesAndFormsAgree) {
    const std::vector<float> x = music(44100, 0.2, 6.0);
    const Padded padded(x);
    const int32_t n = static_cast<int32_t>(x.size());
    for (int32_t factor : {2, 4}) {
        std::vector<float> whole(x.size());
        dsp::truePeaks(padded.data(), whole.data(), n, factor);
        std::vector<float> pieces(x.size());
        for (int32_t at = 0, piece = 1; at < n; at += piece, piece = piece * 3 % 301 + 1)
            dsp::truePeaks(padded.data() + at, pieces.data() + at, std::min(piece, n - at), factor);
        EXPECT_EQ(whole, pieces) << factor;
        for (int t = 0; t < dsp::kTiers; ++t) {
            const dsp::Tier tier = static_cast<dsp::Tier>(t);
            if (!dsp::useTier(tier)) continue;
            std::vector<float> other(x.size());
            dsp::truePeaks(padded.data(), other.data(), n, factor);
            EXPECT_EQ(whole, other) << factor << " " << dsp::tierName(tier);
        }
        dsp::useTier(dsp::widestTier());
    }
}

} // namespace
