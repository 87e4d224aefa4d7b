#include "dsp/limiter.h"

#include "dsp/blockops.h"
#include "dsp/core_span.h"
#include "dsp/simd.h"
#include "dsp/tables.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <emmintrin.h>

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

struct Closing {
    float* gain;
    float* smooth;
    int32_t length;
    int32_t rampLen;
    bool falling;
    int32_t readPos;    // first slot the frame has still to read in this block
    int32_t smoothPos;  // first slot the smoother has still to copy in this block
    LowerRun lowerWide; // the tier's wide lowering of long runs (null: none)
};

// p[i] = min(p[i], g), with the wide kernel of the tier in use for long runs.
inline void lowerRun(LowerRun wide, float* p, int32_t n, float g) {
    if (wide && n >= 64)
        wide(p, n, g);
    else
        blockops::lowerTo(p, n, g);
}

// ring[slot] = min(ring[slot], g) over count slots going back from slot start (inclusive).
void lowerBackward(LowerRun wide, float* ring, int32_t length, int32_t start, int32_t count, float g) {
    int32_t pos = start;
    for (int32_t left = count; left > 0;) {
        const int32_t run = left < pos + 1 ? left : pos + 1;
        lowerRun(wide, ring + pos - run + 1, run, g);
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
    lowerBackward(c.lowerWide, gain, length, writePos, lastGain + 1, r);
    if (guarded && lastGain > uncopied)
        lowerBackward(c.lowerWide, smooth, length, wrapBack(writePos, uncopied + 1, length),
                      lastGain - uncopied, r);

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
    float r = static_cast<float>(1.0 / static_cast<double>(peak));
    // Near the top of the float range 1/peak is subnormal, with too few bits for peak * r to stay at
    // or below 1: step it down until it does (above that range the product never rounds up past 1).
    if (r < std::numeric_limits<float>::min())
        while (r > 0.0f && r * peak > 1.0f)
            r = std::nextafter(r, 0.0f);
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
                   falling,     readPos,       smoothPos,  kernels().lowerRun};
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

namespace {

// First index in [from, end) whose bit is set, else end.
inline int32_t nextMark(const uint64_t* bits, int32_t from, int32_t end) {
    while (from < end) {
        const uint64_t w = bits[from >> 6] >> (from & 63);
        if (w != 0) {
            const int32_t at = from + __builtin_ctzll(w);
            return at < end ? at : end;
        }
        from = (from | 63) + 1;
    }
    return end;
}

// Last index in [from, to] whose bit is set, else -1.
inline int32_t lastMark(const uint64_t* bits, int32_t from, int32_t to) {
    while (to >= from) {
        const uint64_t w = bits[to >> 6] << (63 - (to & 63));
        if (w != 0) {
            const int32_t at = to - __builtin_clzll(w);
            return at >= from ? at : -1;
        }
        to = (to & ~63) - 1;
    }
    return -1;
}

// The largest magnitude of x[from .. to - 1] as bits (0 for none).
inline uint32_t largestMagnitude(const float* x, int32_t from, int32_t to) {
    int32_t i = from;
    __m128 top4 = _mm_setzero_ps();
    for (; i + 4 <= to; i += 4)
        top4 = _mm_max_ps(top4, blockops::absOf(_mm_loadu_ps(x + i)));
    top4 = _mm_max_ps(top4, _mm_shuffle_ps(top4, top4, _MM_SHUFFLE(1, 0, 3, 2)));
    top4 = _mm_max_ps(top4, _mm_shuffle_ps(top4, top4, _MM_SHUFFLE(2, 3, 0, 1)));
    uint32_t top = bitsOf(_mm_cvtss_f32(top4));
    for (; i < to; ++i) {
        const uint32_t b = bitsOf(std::fabs(x[i]));
        top = b > top ? b : top;
    }
    return top;
}

// One channel's core over a block: the segment state in members for the block, one sample per
// step. Where a closing writes is passed to every step instead of held, so that nothing of the lane
// has its address taken and all of it stays in registers.
struct CoreLane {
    float* delay;
    const float* work;
    const float* knee;
    int32_t maxSegment;
    int32_t writePos, scanPos, sign, segLength;
    uint32_t slopeBits; // last slope
    uint32_t extBits;   // magnitude at the last extremum
    float prev;
    uint32_t peakBits; // largest magnitude of the segment
    // The half-wave's side as a factor: u * side > 0 while u stays on the side of the half-wave in
    // progress (never before the first sound, when side is 0).
    float side;
    // The last slope's sign bit, and the pattern a difference with that sign flipped in must exceed
    // to turn (none when the slope is 0). Both follow the slope; the turn inside a half-wave keeps
    // them up to date itself.
    uint32_t slopeSign, turnAbove;

    CoreLane(ChannelState& ch, const float* samples, int32_t longest)
        : delay(ch.delayLine), work(samples), knee(ch.kneeBuf), maxSegment(longest), writePos(ch.writePos),
          scanPos(ch.scanPos), sign(ch.halfWaveSign), segLength(ch.segLength),
          slopeBits(bitsOf(ch.lastSlope)), extBits(bitsOf(ch.lastExtremum)), prev(ch.prevSample),
          peakBits(bitsOf(ch.segPeak)), side(sideOf(sign)) {
        followSlope();
    }

    void save(ChannelState& ch, int32_t ringLength) const {
        ch.writePos = writePos >= ringLength ? 0 : writePos;
        ch.scanPos = scanPos;
        ch.halfWaveSign = sign;
        ch.segLength = segLength;
        ch.lastSlope = floatOf(slopeBits);
        ch.lastExtremum = floatOf(extBits);
        ch.prevSample = prev;
        ch.segPeak = floatOf(peakBits);
    }

    static float sideOf(int32_t halfWave) { return halfWave == 1 ? 1.0f : halfWave == 0 ? -1.0f : 0.0f; }

    __attribute__((always_inline)) void followSlope() {
        slopeSign = slopeBits & 0x80000000u;
        turnAbove = (slopeBits << 1) != 0 ? 0x80000000u : 0xffffffffu;
    }

    // The gains of the segment ending at the write position. A segment whose peak stayed below full
    // scale (most of them) has none: its gain 1/peak rounds above 1 for every float peak below 1.
    __attribute__((always_inline)) void write(const Closing& closing) {
        const int32_t stop = writeSegment(closing, writePos, segLength, floatOf(peakBits));
        if (stop >= 0) scanPos = stop;
    }
    // Closes the segment at the current sample (its gains, if it reached full scale); the next one
    // begins with v.
    __attribute__((always_inline)) void close(const Closing& closing, float v) {
        if (peakBits >= kFullScaleBits) write(closing);
        peakBits = bitsOf(v);
        segLength = 0;
    }
    // A half-wave begins with u.
    __attribute__((always_inline)) void reset(float u, float diff) {
        extBits = 0;
        slopeBits = bitsOf(diff);
        segLength = 0;
        peakBits = 0;
        sign = u > 0.0f ? 1 : 0;
    }

    // Sample i of the block, written at writePos (below the ring length).
    // Given: work holds the knee-gained samples themselves and peaks what each segment's peak takes
    // from each sample (the true-peak estimates); otherwise the products with the knee gains and
    // their magnitudes.
    template <bool Given = false>
    __attribute__((always_inline)) void step(const Closing& closing, int32_t i,
                                             const float* peaks = nullptr) {
        // A product or difference of two floats rounds the same formed in float as in double.
        const float u = Given ? work[i] : work[i] * knee[i];
        const float v = std::fabs(u);
        const float pv = Given ? peaks[i] : v; // what the segment's peak takes from this sample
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
            if (peakBits >= kFullScaleBits && lower != 0) write(closing);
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
            if (segLength >= maxSegment && !closed) close(closing, pv);
        } else {
            bool restarted = false;
            if (prev == 0.0f && u == 0.0f) {
                segLength = 0;
                restarted = true;
            } else if (prev == 0.0f && sign == -1) {
                reset(u, diff);
            } else if (prev != 0.0f && ((sign == 1 && u <= 0.0f) || (sign == 0 && u >= 0.0f))) {
                close(closing, pv);
                reset(u, diff);
                closed = true;
            } else if (diff == 0.0f) {
                // level: nothing
            } else if ((diff > 0.0f && floatOf(slopeBits) < 0.0f) ||
                       (diff < 0.0f && floatOf(slopeBits) > 0.0f)) {
                const uint32_t vb = bitsOf(v);
                if (vb < extBits) {
                    close(closing, pv);
                    closed = true;
                }
                // The turn's magnitude and difference become the extremum and the slope.
                extBits = vb;
                slopeBits = bitsOf(diff);
            }
            // A segment that neither turns nor crosses zero is closed before its first gains would
            // land in slots already read.
            if (!closed && !restarted && segLength >= maxSegment) close(closing, pv);
            side = sideOf(sign);
            followSlope();
        }

        peakBits = bitsOf(pv) > peakBits ? bitsOf(pv) : peakBits;
        prev = u;
        ++segLength;
        ++writePos;
    }

    // Whether the samples from here on can go through a span: inside a half-wave whose sign the last
    // sample shares, with a last slope that is not 0 and a segment that has not outgrown the limit.
    bool spanReady() const {
        return prev != 0.0f && sign != -1 && (prev > 0.0f) == (sign == 1) && turnAbove == 0x80000000u &&
               segLength >= 0 && segLength <= maxSegment;
    }

    // The second stage of a span of count marked samples from the write position: the closings that
    // have gains to write, in order, and the segment state after the span. A segment closes at every
    // closing mark and, when it grows to the longest length first, at that length; it has gains to
    // write when its peak reached full scale, so only segments holding a loud sample are visited.
    // Given: the segments' peaks from peaks (from the span's first sample) instead of the samples.
    template <bool Given = false>
    void settleSpan(const Closing& closing, int32_t count, const SpanMarks& marks,
                    const float* peaks = nullptr) {
        const float* u = delay + writePos;
        const int32_t longest = maxSegment;
        const uint32_t peakIn = peakBits;
        const float prevIn = prev;
        // Start of the segment in progress, relative to the span (at or below 0 for the one carried in).
        int32_t start = -segLength;
        bool loud = peakIn >= kFullScaleBits;
        // The start of the segment holding sample p, for a segment start at or before p.
        auto segmentOf = [&](int32_t from, int32_t p) {
            const int32_t mark = lastMark(marks.closes, from > 0 ? from : 0, p);
            const int32_t c = mark >= 0 && mark > from ? mark : from;
            return c + (p - c) / longest * longest;
        };
        for (;;) {
            if (!loud) {
                const int32_t p = nextMark(marks.loud, start > 0 ? start : 0, count);
                if (p >= count) break;
                start = segmentOf(start, p);
                loud = true;
            }
            const int32_t next = nextMark(marks.closes, start + 1 > 0 ? start + 1 : 0, count);
            const int32_t end = next < start + longest ? next : start + longest;
            if (end >= count) break;
            uint32_t peak = largestMagnitude(Given ? peaks : u, start > 0 ? start : 0, end);
            if (start < 0 && peakIn > peak) peak = peakIn;
            const int32_t stop = writeSegment(closing, writePos + end, end - start, floatOf(peak));
            if (stop >= 0) scanPos = stop;
            start = end;
            loud = false;
        }
        start = segmentOf(start, count - 1);
        segLength = count - start;
        uint32_t peak = largestMagnitude(Given ? peaks : u, start > 0 ? start : 0, count);
        if (start < 0 && peakIn > peak) peak = peakIn;
        peakBits = peak;

        const int32_t moved = lastMark(marks.moves, 0, count - 1);
        if (moved >= 0) {
            slopeBits = bitsOf(u[moved] - (moved > 0 ? u[moved - 1] : prevIn));
            followSlope();
        }
        prev = u[count - 1];
        sign = prev > 0.0f ? 1 : 0;
        side = sideOf(sign);
        writePos += count;
    }

    // The span from sample i on, as the tier's marking takes it; back from it, the extremum it left.
    SpanStart spanAt(int32_t i) const {
        return SpanStart{work + i, knee + i, delay + writePos, prev, slopeBits, extBits};
    }
};

} // namespace

namespace {

// Knee gains of 1 for the span marking of given samples: a product with 1 is the sample itself.
struct Ones {
    float v[kSpanLength];
    Ones() {
        for (float& x : v)
            x = 1.0f;
    }
};
const Ones kOnes;

// The loud marks of a span of given samples (count a multiple of 16, as spans are): where the peaks
// reach full scale, their bits compared as the core compares them (unsigned: with the sign bit
// flipped, a signed comparison orders them alike), four at a time. They replace the marks the span
// marking took from the samples.
void markLoud(const float* peaks, int32_t count, uint64_t* bits) {
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i belowFull = _mm_set1_epi32(static_cast<int>((kFullScaleBits - 1u) ^ 0x80000000u));
    for (int32_t w = 0; w * 64 < count; ++w) {
        uint64_t word = 0;
        const int32_t n = count - w * 64 < 64 ? count - w * 64 : 64;
        for (int32_t b = 0; b < n; b += 4) {
            const __m128i p = _mm_castps_si128(_mm_loadu_ps(peaks + w * 64 + b));
            const __m128i loud = _mm_cmpgt_epi32(_mm_xor_si128(p, flip), belowFull);
            word |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(loud))) << b;
        }
        bits[w] = word;
    }
}

// The core over a block: the samples formed from work and the knee gains, or (Given) work holding
// them with peaks what the segments' peaks take.
template <bool Given>
void runCore(ChannelState& channel, const float* work, const float* peaks, float rampShape, int32_t count,
             bool falling, int32_t ringLength, int32_t maxSegment) {
    if (count <= 0) return;
    const Closing closing = closingFor(channel, rampShape, falling, ringLength);
    CoreLane lane(channel, work, maxSegment);
    const MarkSpan markSpan = kernels().markSpan;
    // In runs of slots up to the end of the ring, so that the write position only steps on.
    for (int32_t i = 0; i < count;) {
        if (lane.writePos >= ringLength) lane.writePos = 0;
        const int32_t runEnd =
            i + (count - i < ringLength - lane.writePos ? count - i : ringLength - lane.writePos);
        // Spans of sixteen-sample groups where they can be had, one sample at a time elsewhere.
        while (runEnd - i >= 16) {
            if (markSpan && lane.spanReady()) {
                SpanMarks marks;
                const int32_t room = runEnd - i < kSpanLength ? (runEnd - i) & ~15 : kSpanLength;
                SpanStart span = lane.spanAt(i);
                if (Given) span.knee = kOnes.v;
                const int32_t marked = markSpan(span, room, marks);
                lane.extBits = span.extBits;
                if (marked > 0) {
                    if (Given) markLoud(peaks + i, marked, marks.loud);
                    lane.template settleSpan<Given>(closing, marked, marks, Given ? peaks + i : nullptr);
                    i += marked;
                    continue;
                }
            }
            for (const int32_t end = i + 16; i < end; ++i)
                lane.template step<Given>(closing, i, peaks);
        }
        for (; i < runEnd; ++i)
            lane.template step<Given>(closing, i, peaks);
    }
    lane.save(channel, ringLength);
}

} // namespace

void limiterCore(ChannelState& channel, const float* work, float rampShape, int32_t count, bool falling,
                 int32_t ringLength, int32_t maxSegment) {
    runCore<false>(channel, work, nullptr, rampShape, count, falling, ringLength, maxSegment);
}

void limiterCoreGiven(ChannelState& channel, const float* samples, const float* peaks, float rampShape,
                      int32_t count, bool falling, int32_t ringLength, int32_t maxSegment) {
    runCore<true>(channel, samples, peaks, rampShape, count, falling, ringLength, maxSegment);
}

} // namespace dsp
