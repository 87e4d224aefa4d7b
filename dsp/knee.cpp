#include "dsp/knee.h"

#include "dsp/blockops.h"

#include <cmath>

namespace dsp {

double kneeRange(int knee) {
    if (knee <= 0) return 7.5;
    if (knee == 1) return 10.5;
    return 13.5;
}

namespace {

// The stage runs in 32-bit floats. The release acceleration alone keeps its double step: it climbs
// by a constant that a float would round, on a chain of its own beside the gain's.
__attribute__((always_inline)) inline float releaseAfter(float release) {
    const double next = static_cast<double>(release) + 0.0008;
    return next > 1.0 ? 1.0f : static_cast<float>(next);
}

// The release from below unity: the gain rises by a cubic of its distance from 1.055 scaled by the
// release acceleration r, then by the lift term: g1 = g + 0.0003 h^3 r, g' = g1 (1 + 0.000004 g1^5)
// = g1 + 0.000004 g1^6. Both small terms are summed before they are added to g, so that the gain is
// rounded once per sample. The lift's powers are taken of g, side by side with the rise, instead of
// g1: that moves g' by 0.000004 (g1^6 - g^6), for every gain from 0.1 to 1 less than a hundredth of
// half a unit in the last place of g' (a change of rounding, no more); the chain from one gain to
// the next is then five operations long instead of nine.
__attribute__((always_inline)) inline float releaseStep(float g, float r) {
    const float h = 1.055f - g;
    const float rise = (0.0003f * r * h) * (h * h);
    const float g2 = g * g;
    const float lift = (g2 * g2) * (0.000004f * g2);
    return g + (rise + lift);
}

// One sample: the knee gain for sample x, updating the channel's gain (0.1 to 1) and release.
// inverseRange is 1 / K.
__attribute__((always_inline)) inline float kneeStep(float inverseRange, float& gain, float& release,
                                                     float x) {
    const float ax = std::fabs(x);
    const float g = gain;
    if (ax <= 1.0f) {
        // Up to full scale the target is exactly 1, which a gain of at most 1 never exceeds.
        const float r = release;
        release = releaseAfter(r);
        // At unity the release step ends at the upper limit.
        if (g == 1.0f) return 1.0f;
        // A release never lowers the gain, so only the upper limit can apply.
        const float next = releaseStep(g, r);
        gain = next < 1.0f ? next : 1.0f;
        return gain;
    }
    // Above full scale: t = (1 - (min(a, 7) - 1) / K)^3, below 1 (K exceeds 6, the largest distance).
    const float c = ax > 7.0f ? 7.0f : ax;
    const float e = 1.0f - (c - 1.0f) * inverseRange;
    const float target = e * e * e;
    float next;
    if (g > target) {
        release = 0.02f;
        next = g - ((g - target) * 0.05f) * (g * g * g);
    } else {
        const float r = release;
        release = releaseAfter(r);
        next = releaseStep(g, r);
    }
    next = next < 0.1f ? 0.1f : next;
    next = next > 1.0f ? 1.0f : next;
    gain = next;
    return next;
}

} // namespace

void kneeStage(ChannelState& channel, const float* work, float* kneeBuf, int knee, bool enabled,
               int32_t count) {
    if (count <= 0) return;
    if (!enabled) {
        channel.kneeGain = 1.0f;
        blockops::fill(kneeBuf, count, 1.0f);
        return;
    }
    const float inverseRange = static_cast<float>(1.0 / kneeRange(knee));
    float gain = channel.kneeGain;
    float release = channel.kneeRelease;
    for (int32_t i = 0; i < count; ++i) {
        if (gain == 1.0f && release == 1.0f) {
            // At rest every sample up to full scale gives 1 and leaves gain and release as they are.
            const int32_t end = blockops::firstBeyondFullScale(work, work, i, count);
            blockops::fill(kneeBuf + i, end - i, 1.0f);
            i = end;
            if (i == count) break;
        }
        kneeBuf[i] = kneeStep(inverseRange, gain, release, work[i]);
    }
    channel.kneeGain = gain;
    channel.kneeRelease = release;
}

void kneeStagePair(ChannelState& left, ChannelState& right, const float* workL, const float* workR, int knee,
                   bool link, int32_t count) {
    if (count <= 0) return;
    const float inverseRange = static_cast<float>(1.0 / kneeRange(knee));
    float gainL = left.kneeGain, releaseL = left.kneeRelease;
    float gainR = right.kneeGain, releaseR = right.kneeRelease;
    float* kl = left.kneeBuf;
    float* kr = right.kneeBuf;
    // The two channels' gains are independent chains of dependent arithmetic; side by side in one
    // loop the processor works on both at once.
    // At rest (both gains and both releases at 1) every sample up to full scale gives 1 in both
    // channels and leaves the state as it is: such runs are found four samples at a time.
    auto atRest = [&]() { return gainL == 1.0f && gainR == 1.0f && releaseL == 1.0f && releaseR == 1.0f; };
    auto skipRest = [&](int32_t i) {
        const int32_t end = blockops::firstBeyondFullScale(workL, workR, i, count);
        blockops::fill(kl + i, end - i, 1.0f);
        blockops::fill(kr + i, end - i, 1.0f);
        return end;
    };
    if (link) {
        for (int32_t i = 0; i < count; ++i) {
            if (atRest() && (i = skipRest(i)) == count) break;
            const float gl = kneeStep(inverseRange, gainL, releaseL, workL[i]);
            const float gr = kneeStep(inverseRange, gainR, releaseR, workR[i]);
            const float g = gr < gl ? gr : gl;
            kl[i] = g;
            kr[i] = g;
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            if (atRest() && (i = skipRest(i)) == count) break;
            kl[i] = kneeStep(inverseRange, gainL, releaseL, workL[i]);
            kr[i] = kneeStep(inverseRange, gainR, releaseR, workR[i]);
        }
    }
    left.kneeGain = gainL;
    left.kneeRelease = releaseL;
    right.kneeGain = gainR;
    right.kneeRelease = releaseR;
}

} // namespace dsp
