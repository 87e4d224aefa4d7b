#include "dsp/knee.h"

#include <cmath>

namespace dsp {

double kneeRange(int knee) {
    if (knee <= 0) return 7.5;
    if (knee == 1) return 10.5;
    return 13.5;
}

namespace {

// One sample: the knee gain for sample x, updating the channel's gain and release.
inline float kneeStep(double range, float& gain, float& release, float x) {
    const double a = std::fabs(static_cast<double>(x));
    if (gain == 1.0f && a <= 1.0) {
        // At unity with nothing above full scale the release step ends at the upper limit.
        const double next = static_cast<double>(release) + 0.0008;
        release = next > 1.0 ? 1.0f : static_cast<float>(next);
        return 1.0f;
    }
    // Up to full scale the target is exactly 1 (c = 1, d = 0, e = 1): the division is not needed.
    double target = 1.0;
    if (a > 1.0) {
        const double c = a > 7.0 ? 7.0 : a;
        double d = c - 1.0;
        if (d > range) d = range;
        const double e = 1.0 - d / range;
        target = e * e * e;
    }

    double g = gain;
    if (g > target) {
        release = 0.02f;
        g = g - (g - target) * 0.05 * g * g * g;
    } else {
        const double h = static_cast<float>(1.055 - g);
        const double r = release;
        const double g1 = g + 0.0003 * h * h * h * r;
        g = g1 * (1.0 + 0.000004 * (g1 * g1 * g1 * g1 * g1));
        const double next = r + 0.0008;
        release = next > 1.0 ? 1.0f : static_cast<float>(next);
    }
    if (g < 0.1) g = 0.1;
    if (g > 1.0) g = 1.0;
    gain = static_cast<float>(g);
    return gain;
}

} // namespace

void kneeStage(ChannelState& channel, const float* work, float* kneeBuf, int knee, bool enabled, int32_t count) {
    if (count <= 0) return;
    if (!enabled) {
        channel.kneeGain = 1.0f;
        for (int32_t i = 0; i < count; ++i) kneeBuf[i] = 1.0f;
        return;
    }
    const double range = kneeRange(knee);
    float gain = channel.kneeGain;
    float release = channel.kneeRelease;
    for (int32_t i = 0; i < count; ++i) kneeBuf[i] = kneeStep(range, gain, release, work[i]);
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
