#include "dsp/smoother.h"

#include "dsp/blockops.h"

namespace dsp {

namespace {

enum : int8_t { kIdle = 0, kFirstPlateau = 1, kBetween = 2, kNextPlateau = 3 };

// transitionCount stops here instead of overflowing after hours below unity without a line.
constexpr int32_t kMaxCount = 0x7fffffff;

inline int32_t wrapIndex(int64_t pos, int32_t length) {
    int64_t p = pos % length;
    if (p < 0) p += length;
    return static_cast<int32_t>(p);
}

// The plateau that ended before slot q (gain p) is joined to the reference plateau (gain G) by a
// straight line; the ring keeps the lower of line and gain in every slot it crosses.
void drawLine(ChannelState& ch, int32_t q, int32_t ringLength) {
    const int32_t c = static_cast<int32_t>(ch.runLength);
    const float p = ch.smoothPrev;
    const double d = static_cast<double>(ch.plateauGain) - p;
    const int64_t t = static_cast<int64_t>(ch.transitionCount) - c;
    int64_t start;
    int64_t n;
    if (d > 0.0) {
        start = static_cast<int64_t>(q) - c - 1;
        n = ch.plateauLen + t + 1;
    } else {
        start = static_cast<int64_t>(q) - 1;
        n = t + c;
    }
    const int32_t first = wrapIndex(start, ringLength);
    const float step = static_cast<float>(d / static_cast<double>(n > 1 ? n : 1));
    float* ring = ch.smoothRing;
    // The line stays between its two plateaus: summed steps drift by their rounding, and from a
    // high plateau to one near zero the drift alone would give negative gains.
    const float low = d > 0.0 ? p : ch.plateauGain;
    float value = p;
    int32_t pos = first;
    // A line longer than the ring would pass the slots still to be read a second time, lower each
    // time round: it ends after one revolution (its slope stays that of the whole line).
    int64_t slots = n + 1 > 1 ? n + 1 : 1;
    if (slots > ringLength) slots = ringLength;
    for (int64_t j = 0; j < slots; ++j) {
        const float g = value < low ? low : value;
        if (g < ring[pos]) ring[pos] = g;
        value = static_cast<float>(static_cast<double>(value) + step);
        pos = pos == 0 ? ringLength - 1 : pos - 1;
    }
    ch.plateauGain = ring[first];
    ch.plateauLen = d > 0.0 ? c : 0;
    ch.transitionCount = 0;
}

} // namespace

void smoothGains(ChannelState& channel, int32_t count, int32_t ringLength) {
    ChannelState& ch = channel;
    const float* raw = ch.gainRing;
    float* smooth = ch.smoothRing;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t q = ch.smoothPos;
        const float x = raw[q];
        smooth[q] = x;
        if (!(x < 1.0f)) {
            // A run of slots at unity or above (most slots, whenever nothing is limited) is only
            // copied: each of them would set the same idle state again.
            const int32_t end = q + (count - i) < ringLength ? q + (count - i) : ringLength;
            const int32_t p = blockops::copyWhileNotBelow(raw, smooth, q + 1, end, 1.0f);
            const float last = raw[p - 1];
            i += p - q - 1;
            ch.smoothPrev = last;
            ch.smoothPos = p >= ringLength ? 0 : p;
            ch.runLength = 0.0f;
            ch.transitionCount = 0;
            ch.smoothState = kIdle;
            continue;
        }
        if (x == ch.smoothPrev) {
            ch.runLength = ch.runLength + 1.0f;
            if (ch.smoothState >= kBetween && ch.transitionCount < kMaxCount) ++ch.transitionCount;
            if (ch.runLength > 3.0f) {
                if (ch.smoothState == kIdle) {
                    ch.plateauGain = x;
                    ch.smoothState = kFirstPlateau;
                } else if (ch.smoothState == kBetween) {
                    ch.smoothState = kNextPlateau;
                }
            }
        } else {
            switch (ch.smoothState) {
            case kIdle:
                ch.runLength = 0.0f;
                break;
            case kFirstPlateau:
                ch.plateauLen = static_cast<int32_t>(ch.runLength);
                ch.transitionCount = 0;
                ch.smoothState = kBetween;
                ch.runLength = 0.0f;
                break;
            case kBetween:
                if (ch.transitionCount < kMaxCount) ++ch.transitionCount;
                ch.runLength = 0.0f;
                break;
            default:
                drawLine(ch, q, ringLength);
                ch.smoothState = kBetween;
                ch.runLength = 0.0f;
                break;
            }
        }
        ch.smoothPrev = x;
        ch.smoothPos = q + 1 >= ringLength ? 0 : q + 1;
    }
}

} // namespace dsp
