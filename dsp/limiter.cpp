#include "dsp/limiter.h"

#include "dsp/tables.h"

#include <cmath>

namespace dsp {

namespace {

constexpr double kFallingRate = 0.001; // gain per unit of ramp weight

inline int32_t stepBack(int32_t pos, int32_t length) { return pos == 0 ? length - 1 : pos - 1; }
inline int32_t stepOn(int32_t pos, int32_t length) { return pos + 1 >= length ? 0 : pos + 1; }

// Weight of the falling drop at point j of a segment of n slots. The table holds windows up to
// 210 points; a longer segment uses the same triangle computed directly and scaled to fall no
// further than one of 210 slots.
inline double fallingWeight(int32_t j, int32_t n) {
    if (n < kRampSize) return rampWeight(j, n);
    return static_cast<double>(rampWeightOf(j, n)) * (210.0 / n);
}

struct Closing {
    float* gain;
    int32_t length;
    int32_t rampLen;
    bool falling;
};

// Action A: the segment ending in the current slot gets 1/peak, with ramps before and after it.
void closeSegment(ChannelState& ch, const Closing& c, float v) {
    const int32_t n = ch.segLength;
    const float r = static_cast<float>(1.0 / static_cast<double>(ch.segPeak));
    if (r <= 1.0f) {
        float* gain = c.gain;
        float g = r;
        int32_t pos = ch.writePos;
        for (int32_t k = 0; k <= n; ++k) {
            if (g < gain[pos]) gain[pos] = g;
            if (c.falling && g < 1.0f) {
                const double next = g - kFallingRate * fallingWeight(n - k, n);
                g = next < 0.0 ? 0.0f : static_cast<float>(next);
            }
            pos = stepBack(pos, c.length);
        }
        const int32_t ramp = c.rampLen;
        float s = static_cast<float>((1.0 - g) / ramp);
        for (int32_t j = ramp; j >= 0; --j) {
            if (g < gain[pos]) gain[pos] = g;
            g = static_cast<float>(g + static_cast<double>(s) * rampWeight(j, ramp));
            pos = stepBack(pos, c.length);
        }
        pos = ch.writePos;
        g = r;
        s = static_cast<float>((1.0 - r) / ramp);
        for (int32_t j = ramp; j >= 0; --j) {
            if (g < gain[pos]) gain[pos] = g;
            g = static_cast<float>(g + static_cast<double>(s) * rampWeight(j, ramp));
            pos = stepOn(pos, c.length);
        }
        ch.scanPos = pos;
    }
    ch.segPeak = v;
    ch.segLength = 0;
}

// Action B.
inline void recordExtremum(ChannelState& ch, float v, float diff) {
    ch.lastExtremum = v;
    ch.lastSlope = diff;
}

// Action C.
inline void resetSegment(ChannelState& ch, float u, float diff) {
    ch.lastExtremum = 0.0f;
    ch.lastSlope = diff;
    ch.segLength = 0;
    ch.segPeak = 0.0f;
    ch.halfWaveSign = u > 0.0f ? 1 : 0;
}

} // namespace

int32_t rampLength(float rampShape) {
    return static_cast<int32_t>(std::trunc(static_cast<double>(rampShape) * 190.0 + 10.0));
}

int32_t longestSegment(int32_t rampLen, bool smoothRead) {
    return (smoothRead ? kSmoothAhead - 1 : kLookAhead - 1) - rampLen;
}

float rampWeightOf(int32_t j, int32_t n) {
    const double m = static_cast<double>(j) / n;
    return static_cast<float>(m <= 0.5 ? 4.0 * m : 4.0 * (1.0 - m));
}

void limiterCore(ChannelState& channel, const float* work, float rampShape, int32_t count, bool falling,
                 int32_t ringLength, int32_t maxSegment) {
    if (count <= 0) return;
    ChannelState& ch = channel;
    int32_t ramp = rampLength(rampShape);
    if (ramp < 1) ramp = 1;
    if (ramp > kRampSize - 1) ramp = kRampSize - 1;
    const Closing closing{ch.gainRing, ringLength, ramp, falling};
    float* delay = ch.delayLine;
    const float* knee = ch.kneeBuf;

    for (int32_t i = 0; i < count; ++i) {
        const float u = static_cast<float>(static_cast<double>(work[i]) * knee[i]);
        const float v = std::fabs(u);
        const float prev = ch.prevSample;
        const float diff = static_cast<float>(static_cast<double>(u) - prev);
        delay[ch.writePos] = u;

        bool closed = false;
        bool restarted = false;
        if (prev == 0.0f && u == 0.0f) {
            ch.segLength = 0;
            restarted = true;
        } else if (prev == 0.0f && ch.halfWaveSign == -1) {
            resetSegment(ch, u, diff);
        } else if (prev != 0.0f && ((ch.halfWaveSign == 1 && u <= 0.0f) || (ch.halfWaveSign == 0 && u >= 0.0f))) {
            closeSegment(ch, closing, v);
            resetSegment(ch, u, diff);
            closed = true;
        } else if (diff == 0.0f) {
            // level: nothing
        } else if ((diff > 0.0f && ch.lastSlope < 0.0f) || (diff < 0.0f && ch.lastSlope > 0.0f)) {
            if (v >= ch.lastExtremum) {
                recordExtremum(ch, v, diff);
            } else {
                closeSegment(ch, closing, v);
                recordExtremum(ch, v, diff);
                closed = true;
            }
        }
        // A segment that neither turns nor crosses zero is closed before its first gains would
        // land in slots already read.
        if (!closed && !restarted && ch.segLength >= maxSegment) closeSegment(ch, closing, v);

        if (v >= ch.segPeak) ch.segPeak = v;
        ch.prevSample = u;
        ch.segLength = ch.segLength + 1;
        ch.writePos = stepOn(ch.writePos, ringLength);
    }
}

} // namespace dsp
