// The limiter core of the first speed round, kept as part of the reference path (see
// reference_knee.cpp): the faster core must give the same samples. Built only into the tests.
#include "dsp/limiter.h"

#include "dsp/blockops.h"
#include "dsp/tables.h"

#include <cmath>
#include <cstring>

namespace dsp {

namespace {

constexpr double kFallingRate = 0.001; // gain per unit of ramp weight

inline int32_t stepBack(int32_t pos, int32_t length) {
    return pos == 0 ? length - 1 : pos - 1;
}
inline int32_t stepOn(int32_t pos, int32_t length) {
    return pos + 1 >= length ? 0 : pos + 1;
}

// Weight of the falling drop at point j of a segment of n slots. The table holds windows up to
// 210 points; a longer segment uses the same triangle computed directly and scaled to fall no
// further than one of 210 slots.
inline double fallingWeight(int32_t j, int32_t n) {
    if (n < kRampSize) return rampWeight(j, n);
    return static_cast<double>(rampWeightOf(j, n)) * (210.0 / n);
}

// Magnitudes (never a NaN, never -0) order as their bit patterns do, and a float's sign and zero
// tests are bit tests: the core keeps its magnitudes and its last slope as bits, so that its choices
// at a turn are integer masks and not branches (in noisy material turns come at random).
inline uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
inline float floatOf(uint32_t b) {
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}
constexpr uint32_t kFullScaleBits = 0x3f800000u; // 1.0f

struct Closing {
    float* gain;
    float* smooth;
    int32_t length;
    int32_t rampLen;
    bool falling;
    int32_t readPos;   // first slot the frame has still to read in this block
    int32_t smoothPos; // first slot the smoother has still to copy in this block
};

// ring[slot] = min(ring[slot], g) over count slots going back from slot start (inclusive).
void lowerBackward(float* ring, int32_t length, int32_t start, int32_t count, float g) {
    int32_t pos = start;
    for (int32_t left = count; left > 0;) {
        const int32_t run = left < pos + 1 ? left : pos + 1;
        blockops::lowerTo(ring + pos - run + 1, run, g);
        left -= run;
        pos -= run;
        if (pos < 0) pos += length;
    }
}

inline int32_t wrapBack(int32_t pos, int32_t back, int32_t length) {
    const int32_t p = pos - (back < length ? back : back % length);
    return p < 0 ? p + length : p;
}

// A closing without the falling drop: the same writes as the general form below, grouped. The
// segment is one gain r, written as minimums over runs of contiguous slots; both ramps start from r
// with the same step, so one run of ramp values serves the attack (backward before the segment) and
// the release (forward from the current slot). Each ring keeps the minimum of the writes into a
// slot, so their order does not matter. Guarded, a slot more than unread slots back is left alone
// and one more than uncopied back also goes into the smoothed ring.
int32_t writePlain(const Closing& c, int32_t writePos, int32_t n, float r, bool guarded, int32_t unread,
                   int32_t uncopied) {
    float* gain = c.gain;
    float* smooth = c.smooth;
    const int32_t length = c.length;
    const int32_t ramp = c.rampLen;
    // Slots 0 .. n back: the segment.
    const int32_t lastGain = guarded && unread < n ? unread : n; // last back index written
    lowerBackward(gain, length, writePos, lastGain + 1, r);
    if (guarded && lastGain > uncopied)
        lowerBackward(smooth, length, wrapBack(writePos, uncopied + 1, length), lastGain - uncopied, r);

    float values[kRampSize];
    float reversed[kRampSize];
    const float s = static_cast<float>((1.0 - r) / ramp);
    float g = r;
    for (int32_t j = ramp; j >= 0; --j) {
        values[ramp - j] = g;
        reversed[j] = g;
        g = static_cast<float>(g + static_cast<double>(s) * rampWeight(j, ramp));
    }
    // Slots n + 1 .. n + 1 + ramp back: the attack; the current slot on: the release.
    int32_t back = wrapBack(writePos, n + 1, length);
    int32_t on = writePos;
    if (!guarded && back - ramp >= 0 && on + ramp < length) {
        // Neither ramp wraps: two runs of contiguous slots, the attack's in ascending order holding
        // the values reversed.
        blockops::lowerToEach(gain + back - ramp, reversed, ramp + 1);
        blockops::lowerToEach(gain + on, values, ramp + 1);
        return on + ramp + 1 < length ? on + ramp + 1 : 0;
    }
    if (!guarded) {
        for (int32_t t = 0; t <= ramp; ++t) {
            const float x = values[t];
            gain[back] = x < gain[back] ? x : gain[back];
            gain[on] = x < gain[on] ? x : gain[on];
            back = stepBack(back, length);
            on = stepOn(on, length);
        }
        return on;
    }
    for (int32_t t = 0; t <= ramp; ++t) {
        const float x = values[t];
        const int32_t distance = n + 1 + t;
        if (distance <= unread) {
            if (distance > uncopied && x < smooth[back]) smooth[back] = x;
            if (x < gain[back]) gain[back] = x;
        }
        gain[on] = x < gain[on] ? x : gain[on];
        back = stepBack(back, length);
        on = stepOn(on, length);
    }
    return on;
}

// A closing's writes: the segment of n + 1 slots ending at writePos gets r = 1/peak, with ramps
// before and after it. Answers where the cursor stopped, or -1 when the segment stayed below full
// scale and nothing was written.
//
// A segment closed within its longest length reaches no slot the smoother has copied. One that
// grew longer before a change of setting shortened the limit (or lengthened the ramps) is written
// guarded: slots already read are left alone (they belong to samples one revolution on), and
// slots already copied get the gain in the smoothed ring too.
int32_t writeSegment(const Closing& c, int32_t writePos, int32_t n, float peak) {
    const float r = static_cast<float>(1.0 / static_cast<double>(peak));
    if (!(r <= 1.0f)) return -1;
    float* gain = c.gain;
    float* smooth = c.smooth;
    const int32_t length = c.length;
    const int32_t ramp = c.rampLen;
    const int32_t uncopied = (writePos - c.smoothPos + length) % length;
    const int32_t unread = (writePos - c.readPos + length) % length;
    const bool guarded = n + ramp + 1 > uncopied;
    auto put = [&](int32_t pos, int32_t back, float g) {
        if (guarded) {
            if (back > unread) return;
            if (back > uncopied && g < smooth[pos]) smooth[pos] = g;
        }
        if (g < gain[pos]) gain[pos] = g;
    };

    if (!c.falling) return writePlain(c, writePos, n, r, guarded, unread, uncopied);

    float g = r;
    int32_t pos = writePos;
    int32_t back = 0;
    for (int32_t k = 0; k <= n; ++k) {
        put(pos, back, g);
        if (c.falling && g < 1.0f) {
            const double next = g - kFallingRate * fallingWeight(n - k, n);
            g = next < 0.0 ? 0.0f : static_cast<float>(next);
        }
        pos = stepBack(pos, length);
        ++back;
    }
    float s = static_cast<float>((1.0 - g) / ramp);
    for (int32_t j = ramp; j >= 0; --j) {
        put(pos, back, g);
        g = static_cast<float>(g + static_cast<double>(s) * rampWeight(j, ramp));
        pos = stepBack(pos, length);
        ++back;
    }
    // Forward from the current slot: slots still free for the samples to come.
    pos = writePos;
    g = r;
    s = static_cast<float>((1.0 - r) / ramp);
    for (int32_t j = ramp; j >= 0; --j) {
        if (g < gain[pos]) gain[pos] = g;
        g = static_cast<float>(g + static_cast<double>(s) * rampWeight(j, ramp));
        pos = stepOn(pos, length);
    }
    return pos;
}

int32_t usableRamp(float rampShape) {
    const int32_t ramp = rampLength(rampShape);
    return ramp < 1 ? 1 : ramp > kRampSize - 1 ? kRampSize - 1 : ramp;
}

// Where a block's closings may write: at the start of the block the frame reads kSmoothAhead slots
// behind the smoother.
Closing closingFor(ChannelState& ch, float rampShape, bool falling, int32_t ringLength) {
    const int32_t smoothPos = ch.smoothPos;
    const int32_t readPos = (smoothPos - kSmoothAhead + ringLength) % ringLength;
    return Closing{ch.gainRing, ch.smoothRing, ringLength, usableRamp(rampShape),
                   falling,     readPos,       smoothPos};
}

} // namespace

void closeOpenSegment(ChannelState& channel, float rampShape, bool falling, int32_t ringLength) {
    ChannelState& ch = channel;
    // The open segment ends with the newest sample, one slot behind the write position.
    if (ch.segLength >= 1) {
        const Closing closing = closingFor(ch, rampShape, falling, ringLength);
        const int32_t last = stepBack(ch.writePos, ringLength);
        const int32_t stop = writeSegment(closing, last, ch.segLength - 1, ch.segPeak);
        if (stop >= 0) ch.scanPos = stop;
    }
    ch.halfWaveSign = -1;
    ch.segLength = -1;
    ch.segPeak = 0.0f;
    ch.prevSample = 0.0f;
    ch.lastExtremum = 0.0f;
    ch.lastSlope = 1.0f;
}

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

// Kept as the first round wrote it, in one piece: it is the reference the core is held to.
// NOLINTNEXTLINE(readability-function-size)
void limiterCore(ChannelState& channel, const float* work, float rampShape, int32_t count, bool falling,
                 int32_t ringLength, int32_t maxSegment) {
    if (count <= 0) return;
    ChannelState& ch = channel;
    const Closing closing = closingFor(ch, rampShape, falling, ringLength);
    float* delay = ch.delayLine;
    const float* knee = ch.kneeBuf;

    // The segment state lives in locals for the block.
    int32_t writePos = ch.writePos;
    int32_t scanPos = ch.scanPos;
    int32_t sign = ch.halfWaveSign;
    int32_t segLength = ch.segLength;
    uint32_t slopeBits = bitsOf(ch.lastSlope);  // last slope
    uint32_t extBits = bitsOf(ch.lastExtremum); // magnitude at the last extremum
    float prev = ch.prevSample;
    uint32_t peakBits = bitsOf(ch.segPeak); // largest magnitude of the segment

    // The gains of the segment ending at the write position. A segment whose peak stayed below full
    // scale (most of them) has none: its gain 1/peak rounds above 1 for every float peak below 1.
    auto write = [&]() {
        const int32_t stop = writeSegment(closing, writePos, segLength, floatOf(peakBits));
        if (stop >= 0) scanPos = stop;
    };
    // Closes the segment at the current sample (its gains, if it reached full scale); the next one
    // begins with v.
    auto close = [&](float v) {
        if (peakBits >= kFullScaleBits) write();
        peakBits = bitsOf(v);
        segLength = 0;
    };
    // A half-wave begins with u.
    auto reset = [&](float u, float diff) {
        extBits = 0;
        slopeBits = bitsOf(diff);
        segLength = 0;
        peakBits = 0;
        sign = u > 0.0f ? 1 : 0;
    };

    // The half-wave's side as a factor: u * side > 0 while u stays on the side of the half-wave in
    // progress (never before the first sound, when side is 0).
    auto sideOf = [](int32_t halfWave) { return halfWave == 1 ? 1.0f : halfWave == 0 ? -1.0f : 0.0f; };
    float side = sideOf(sign);
    // The last slope's sign bit, and the pattern a difference with that sign flipped in must exceed
    // to turn (none when the slope is 0). Both follow the slope; the turn inside a half-wave keeps
    // them up to date itself.
    uint32_t slopeSign = 0, turnAbove = 0;
    auto followSlope = [&]() {
        slopeSign = slopeBits & 0x80000000u;
        turnAbove = (slopeBits << 1) != 0 ? 0x80000000u : 0xffffffffu;
    };
    followSlope();

    // In runs of slots up to the end of the ring, so that the write position only steps on.
    for (int32_t i = 0; i < count;) {
        if (writePos >= ringLength) writePos = 0;
        const int32_t runEnd = i + (count - i < ringLength - writePos ? count - i : ringLength - writePos);
        for (; i < runEnd; ++i) {
            // A product or difference of two floats rounds the same formed in float as in double.
            const float u = work[i] * knee[i];
            const float v = std::fabs(u);
            const float diff = u - prev;
            delay[writePos] = u;

            bool closed = false;
            if (prev != 0.0f && u * side > 0.0f) {
                // Inside a half-wave (the common case): neither silence nor a first sound nor a zero
                // crossing, so only the turn test remains: the difference and the last slope have
                // opposite signs and neither is 0, which is what their product in double tells. With
                // the slope's sign bit flipped into the difference, that is a pattern above the sign
                // bit alone; a last slope of 0 never turns. The turn's consequences are masks, with
                // one branch for a closing that has gains to write.
                const uint32_t db = bitsOf(diff);
                const uint32_t vb = bitsOf(v);
                const uint32_t turn = static_cast<uint32_t>((db ^ slopeSign) > turnAbove);
                const uint32_t lower = turn & static_cast<uint32_t>(vb < extBits); // closes the segment
                if (peakBits >= kFullScaleBits && lower != 0) write();
                // A closing starts the next segment: its length from 0 and its peak from 0, which the
                // largest-magnitude step below turns into v.
                const uint32_t keep = lower - 1u; // all ones unless the segment closes
                peakBits &= keep;
                segLength = static_cast<int32_t>(static_cast<uint32_t>(segLength) & keep);
                // The turn's magnitude and difference become the extremum and the slope.
                const uint32_t turnMask = 0u - turn;
                extBits ^= (vb ^ extBits) & turnMask;
                slopeBits ^= (db ^ slopeBits) & turnMask;
                slopeSign ^= turnMask & 0x80000000u;
                closed = lower != 0;
                if (segLength >= maxSegment && !closed) close(v);
            } else {
                bool restarted = false;
                if (prev == 0.0f && u == 0.0f) {
                    segLength = 0;
                    restarted = true;
                } else if (prev == 0.0f && sign == -1) {
                    reset(u, diff);
                } else if (prev != 0.0f && ((sign == 1 && u <= 0.0f) || (sign == 0 && u >= 0.0f))) {
                    close(v);
                    reset(u, diff);
                    closed = true;
                } else if (diff == 0.0f) {
                    // level: nothing
                } else if ((diff > 0.0f && floatOf(slopeBits) < 0.0f) ||
                           (diff < 0.0f && floatOf(slopeBits) > 0.0f)) {
                    const uint32_t vb = bitsOf(v);
                    if (vb < extBits) {
                        close(v);
                        closed = true;
                    }
                    // The turn's magnitude and difference become the extremum and the slope.
                    extBits = vb;
                    slopeBits = bitsOf(diff);
                }
                // A segment that neither turns nor crosses zero is closed before its first gains would
                // land in slots already read.
                if (!closed && !restarted && segLength >= maxSegment) close(v);
                side = sideOf(sign);
                followSlope();
            }

            peakBits = bitsOf(v) > peakBits ? bitsOf(v) : peakBits;
            prev = u;
            ++segLength;
            ++writePos;
        }
    }

    ch.writePos = writePos >= ringLength ? 0 : writePos;
    ch.scanPos = scanPos;
    ch.halfWaveSign = sign;
    ch.segLength = segLength;
    ch.lastSlope = floatOf(slopeBits);
    ch.lastExtremum = floatOf(extBits);
    ch.prevSample = prev;
    ch.segPeak = floatOf(peakBits);
}

} // namespace dsp
