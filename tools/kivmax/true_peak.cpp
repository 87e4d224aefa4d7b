#include "true_peak.h"

#include <algorithm>
#include <cmath>

namespace kivmax {

namespace {

// Coefficients as [tap][phase]: the eight phases of one tap side by side, so that the inner loop
// runs over phases and vectorises without reordering any sum.
struct Filter {
    alignas(32) float h[TruePeakMeter::kTaps][TruePeakMeter::kFactor];
    Filter() {
        constexpr int L = TruePeakMeter::kFactor;
        constexpr int M = TruePeakMeter::kTaps;
        const double beta = 8.0;
        auto bessel0 = [](double x) {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 60; ++k) {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };
        const double centre = L * M / 2.0; // a prototype of L * M + 1 taps; its last one is 0
        for (int t = 0; t < M; ++t) {
            for (int p = 0; p < L; ++p) {
                // Output phase p of a window that ends at input tap t: prototype index n.
                const int n = t * L + (L - 1 - p) + 1;
                const double x = (n - centre) / L;
                const double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
                const double r = (n - centre) / centre;
                const double w = std::fabs(r) >= 1.0 ? 0.0 : bessel0(beta * std::sqrt(1.0 - r * r)) / bessel0(beta);
                h[t][p] = static_cast<float>(sinc * w);
            }
        }
    }
};

const Filter& filter() {
    static const Filter f;
    return f;
}

} // namespace

TruePeakMeter::TruePeakMeter(int channels) : channels_(channels), state_(static_cast<size_t>(channels)) {
    for (Channel& ch : state_) ch.history.assign(2 * kTaps, 0.0f);
    filter();
}

void TruePeakMeter::push(Channel& ch, float x) {
    ch.history[static_cast<size_t>(ch.pos)] = x;
    ch.history[static_cast<size_t>(ch.pos + kTaps)] = x;
    ch.pos = ch.pos + 1 == kTaps ? 0 : ch.pos + 1;
    // The window from the oldest sample to the newest.
    const float* w = ch.history.data() + ch.pos;
    const Filter& f = filter();
    float y[kFactor] = {};
    for (int t = 0; t < kTaps; ++t) {
        const float v = w[t];
        for (int p = 0; p < kFactor; ++p) y[p] += f.h[t][p] * v;
    }
    for (int p = 0; p < kFactor; ++p) {
        const double c = y[p];
        const double b = ch.prev1, a = ch.prev2;
        const double mb = std::fabs(b);
        if (std::fabs(c) > 1.0) ++overs_;
        if (mb > ch.peak) ch.peak = mb;
        // A local maximum of the magnitude near the peak: the parabola through the three points.
        if (mb >= std::fabs(a) && mb >= std::fabs(c) && mb > 0.9 * ch.peak) {
            const double s = b < 0.0 ? -1.0 : 1.0;
            const double sa = s * a, sb = s * b, sc = s * c;
            const double curve = sa - 2.0 * sb + sc;
            if (curve < 0.0) {
                const double d = 0.5 * (sa - sc) / curve;
                if (std::fabs(d) <= 1.0) ch.peak = std::max(ch.peak, sb - 0.25 * (sa - sc) * d);
            }
        }
        ch.prev2 = b;
        ch.prev1 = c;
    }
}

void TruePeakMeter::add(const float* interleaved, int64_t frames) {
    for (int c = 0; c < channels_; ++c) {
        Channel& ch = state_[static_cast<size_t>(c)];
        for (int64_t i = 0; i < frames; ++i) push(ch, interleaved[i * channels_ + c]);
    }
}

double TruePeakMeter::peak() const {
    double peak = 0.0;
    TruePeakMeter rest = *this;
    for (Channel& ch : rest.state_) {
        for (int i = 0; i < kTaps / 2 + 2; ++i) rest.push(ch, 0.0f);
        peak = std::max(peak, ch.peak);
    }
    return peak;
}

} // namespace kivmax
