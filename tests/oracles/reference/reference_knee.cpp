// The knee stage of the first speed round, kept as the reference the faster stage is measured
// against: every intermediate in double, the gain and the release rounded to float where they are
// stored. Built only into the reference path of the tests.
#include "dsp/knee.h"

#include <cmath>

namespace dsp {

double kneeRange(int knee) {
    if (knee <= 0) return 7.5;
    if (knee == 1) return 10.5;
    return 13.5;
}

namespace {

// The release from below unity: the gain rises by a cubic of its distance from 1.055 scaled by the
// release acceleration, then by a fifth-power term, while the acceleration climbs to 1. Once it is
// there (most of a long release) the scaling is a product by 1, which changes nothing.
__attribute__((always_inline)) inline double releaseStep(double g, float& release) {
    const double h = static_cast<float>(1.055 - g);
    if (release == 1.0f) {
        const double g1 = g + 0.0003 * h * h * h;
        return g1 * (1.0 + 0.000004 * (g1 * g1 * g1 * g1 * g1));
    }
    const double r = release;
    const double g1 = g + 0.0003 * h * h * h * r;
    const double next = r + 0.0008;
    release = next > 1.0 ? 1.0f : static_cast<float>(next);
    return g1 * (1.0 + 0.000004 * (g1 * g1 * g1 * g1 * g1));
}

// One sample: the knee gain for sample x, updating the channel's gain (0.1 to 1) and release.
__attribute__((always_inline)) inline float kneeStep(double range, float& gain, float& release, float x) {
    const float ax = std::fabs(x);
    double g = gain;
    if (ax <= 1.0f) {
        // Up to full scale the target is exactly 1, which a gain of at most 1 never exceeds.
        if (gain == 1.0f) {
            // At unity the release step ends at the upper limit.
            const double next = static_cast<double>(release) + 0.0008;
            release = next > 1.0 ? 1.0f : static_cast<float>(next);
            return 1.0f;
        }
        // A release never lowers the gain, so only the upper limit can apply.
        g = releaseStep(g, release);
        gain = static_cast<float>(g < 1.0 ? g : 1.0);
        return gain;
    }
    double target = 1.0;
    const double a = ax;
    if (a > 1.0) {
        const double c = a > 7.0 ? 7.0 : a;
        double d = c - 1.0;
        if (d > range) d = range;
        const double e = 1.0 - d / range;
        target = e * e * e;
    }
    if (g > target) {
        release = 0.02f;
        g = g - (g - target) * 0.05 * g * g * g;
    } else {
        g = releaseStep(g, release);
    }
    if (g < 0.1) g = 0.1;
    if (g > 1.0) g = 1.0;
    gain = static_cast<float>(g);
    return gain;
}

} // namespace

void kneeStage(ChannelState& channel, const float* work, float* kneeBuf, int knee, bool enabled,
               int32_t count) {
    if (count <= 0) return;
    if (!enabled) {
        channel.kneeGain = 1.0f;
        for (int32_t i = 0; i < count; ++i)
            kneeBuf[i] = 1.0f;
        return;
    }
    const double range = kneeRange(knee);
    float gain = channel.kneeGain;
    float release = channel.kneeRelease;
    for (int32_t i = 0; i < count; ++i)
        kneeBuf[i] = kneeStep(range, gain, release, work[i]);
    channel.kneeGain = gain;
    channel.kneeRelease = release;
}

void kneeStagePair(ChannelState& left, ChannelState& right, const float* workL, const float* workR, int knee,
                   bool link, int32_t count) {
    if (count <= 0) return;
    const double range = kneeRange(knee);
    float gainL = left.kneeGain, releaseL = left.kneeRelease;
    float gainR = right.kneeGain, releaseR = right.kneeRelease;
    float* kl = left.kneeBuf;
    float* kr = right.kneeBuf;
    // The two channels' gains are independent chains of dependent arithmetic; side by side in one
    // loop the processor works on both at once.
    if (link) {
        for (int32_t i = 0; i < count; ++i) {
            const float gl = kneeStep(range, gainL, releaseL, workL[i]);
            const float gr = kneeStep(range, gainR, releaseR, workR[i]);
            const float g = gr < gl ? gr : gl;
            kl[i] = g;
            kr[i] = g;
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            kl[i] = kneeStep(range, gainL, releaseL, workL[i]);
            kr[i] = kneeStep(range, gainR, releaseR, workR[i]);
        }
    }
    left.kneeGain = gainL;
    left.kneeRelease = releaseL;
    right.kneeGain = gainR;
    right.kneeRelease = releaseR;
}

} // namespace dsp
