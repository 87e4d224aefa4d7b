// The straight loops of the block path, four samples at a time where SSE2 is there. Every loop gives
// exactly the samples of its one-at-a-time form: a product of two floats rounded once to a float is
// the same whether it is formed in float or in double, and the minimum and maximum here follow the
// same operand order as the comparisons they replace.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

// Every build has SSE2 (x86-64, and -msse2 for 32-bit x86): the loops have no form without it.
#if !(defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#error "the audio path needs SSE2"
#endif
#include <emmintrin.h>

namespace dsp {
namespace blockops {

// A value that is not finite becomes 0; a non-zero magnitude below threshold becomes 0; everything
// else (0 and -0 included) passes.
inline float cleanSample(float x, float threshold) {
    const float a = std::fabs(x);
    if (!(a <= FLT_MAX)) return 0.0f;
    return (a < threshold && a > 0.0f) ? 0.0f : x;
}

// A non-zero magnitude below threshold becomes 0 (a NaN passes).
inline float flushSample(float x, float threshold) {
    return (x > 0.0f && x < threshold) || (x < 0.0f && x > -threshold) ? 0.0f : x;
}

inline __m128 absOf(__m128 x) {
    return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
}

// The smallest of start and the four lanes, taken lane by lane as the one-at-a-time loops do.
inline float lowestOf(__m128 v, float start) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    for (float x : lanes)
        start = x < start ? x : start;
    return start;
}

// The largest of start and the four lanes, likewise.
inline float highestOf(__m128 v, float start) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    for (float x : lanes)
        start = x > start ? x : start;
    return start;
}

// cleanSample on four lanes.
inline __m128 cleanLanes(__m128 x, __m128 threshold) {
    const __m128 a = absOf(x);
    const __m128 finite = _mm_cmple_ps(a, _mm_set1_ps(FLT_MAX));
    const __m128 tiny = _mm_and_ps(_mm_cmplt_ps(a, threshold), _mm_cmpgt_ps(a, _mm_setzero_ps()));
    return _mm_and_ps(_mm_andnot_ps(tiny, finite), x);
}

// flushSample on four lanes (NaN passes: both comparisons are false for it).
inline __m128 flushLanes(__m128 x, __m128 threshold) {
    const __m128 a = absOf(x);
    const __m128 tiny = _mm_and_ps(_mm_cmplt_ps(a, threshold), _mm_cmpgt_ps(a, _mm_setzero_ps()));
    return _mm_andnot_ps(tiny, x);
}

// out[i] = cleanSample(in[i]).
inline void copyClean(const float* in, float* out, int32_t n, float threshold) {
    int32_t i = 0;
    const __m128 t = _mm_set1_ps(threshold);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, cleanLanes(_mm_loadu_ps(in + i), t));
    for (; i < n; ++i)
        out[i] = cleanSample(in[i], threshold);
}

// work[i] = x * gain for x = in[i], made cleanSample(in[i]) first with Clean; a product that is not
// finite becomes 0. Answers whether one was not finite and the largest product (after that
// replacement), or -infinity for n = 0.
template <bool Clean>
inline bool scaleAndPeakFrom(const float* in, float* work, int32_t n, float threshold, float gain,
                             float& largest) {
    int32_t i = 0;
    bool broken = false;
    float top = -INFINITY;
    const __m128 t = _mm_set1_ps(threshold);
    const __m128 g = _mm_set1_ps(gain);
    const __m128 big = _mm_set1_ps(FLT_MAX);
    __m128 top4 = _mm_set1_ps(-INFINITY);
    __m128 bad4 = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(in + i);
        const __m128 x = _mm_mul_ps(Clean ? cleanLanes(v, t) : v, g);
        const __m128 finite = _mm_cmple_ps(absOf(x), big);
        bad4 = _mm_or_ps(bad4, _mm_andnot_ps(finite, _mm_castsi128_ps(_mm_set1_epi32(-1))));
        const __m128 y = _mm_and_ps(x, finite);
        _mm_storeu_ps(work + i, y);
        top4 = _mm_max_ps(top4, y);
    }
    broken = _mm_movemask_ps(bad4) != 0;
    top = highestOf(top4, top);
    for (; i < n; ++i) {
        float x = (Clean ? cleanSample(in[i], threshold) : in[i]) * gain;
        if (!(std::fabs(x) <= FLT_MAX)) {
            x = 0.0f;
            broken = true;
        }
        work[i] = x;
        top = x > top ? x : top;
    }
    largest = top;
    return broken;
}

// work[i] *= gain, with the answers of scaleAndPeakFrom.
inline bool scaleAndPeak(float* work, int32_t n, float gain, float& largest) {
    return scaleAndPeakFrom<false>(work, work, n, 0.0f, gain, largest);
}

// work[i] = cleanSample(in[i]) * gain in one pass: copyClean followed by scaleAndPeak, with the same
// answers.
inline bool cleanScaleAndPeak(const float* in, float* work, int32_t n, float threshold, float gain,
                              float& largest) {
    return scaleAndPeakFrom<true>(in, work, n, threshold, gain, largest);
}

// One channel's read-out from the read position on: the delayed samples and the ring's gains.
struct ReadOut {
    const float* delay;
    const float* gains;
};

// What a read-out straight to an output makes of a sample w: flushSample(w * gain) with the
// threshold, added to the output when add is set, else in its place (what scaleFlushOut makes of the
// working buffer).
struct OutputGain {
    float gain;
    float threshold;
    bool add;
};

// One read-out sample w = delay * gain of the ring: into a working buffer (*out = w), or with Direct
// straight to the output as OutputGain says.
template <bool Direct> inline void putReadOut(float* out, float w, const OutputGain& o) {
    if (Direct) {
        const float y = flushSample(w * o.gain, o.threshold);
        *out = o.add ? *out + y : y;
    } else {
        *out = w;
    }
}

// putReadOut on four lanes.
template <bool Direct>
inline void putReadOut4(float* out, __m128 w, __m128 gain, __m128 threshold, bool add) {
    if (Direct) {
        w = flushLanes(_mm_mul_ps(w, gain), threshold);
        if (add) w = _mm_add_ps(_mm_loadu_ps(out), w);
    }
    _mm_storeu_ps(out, w);
}

// The read-out of one channel: out[i] from delay[i] * gains[i] as putReadOut puts it. Answers the
// smallest gain (+infinity for n = 0).
template <bool Direct> inline float readOut(const ReadOut& from, float* out, int32_t n, const OutputGain& o) {
    const float* delay = from.delay;
    const float* gains = from.gains;
    int32_t i = 0;
    float low = INFINITY;
    const __m128 g4 = _mm_set1_ps(o.gain);
    const __m128 t = _mm_set1_ps(o.threshold);
    __m128 low4 = _mm_set1_ps(INFINITY);
    for (; i + 4 <= n; i += 4) {
        const __m128 g = _mm_loadu_ps(gains + i);
        low4 = _mm_min_ps(low4, g);
        putReadOut4<Direct>(out + i, _mm_mul_ps(_mm_loadu_ps(delay + i), g), g4, t, o.add);
    }
    low = lowestOf(low4, low);
    for (; i < n; ++i) {
        const float g = gains[i];
        putReadOut<Direct>(out + i, delay[i] * g, o);
        low = g < low ? g : low;
    }
    return low;
}

// The linked read-out: g = the smaller of the two gains (the right one when equal, as the comparison
// picks it), applied to the channels written (an output that is null is not) as readOut applies one
// channel's gains. Answers the smallest g (+infinity for n = 0).
template <bool Direct>
inline float readOutLinked(const ReadOut& l, const ReadOut& r, float* outL, float* outR, int32_t n,
                           const OutputGain& o) {
    const float *delayL = l.delay, *delayR = r.delay, *gainsL = l.gains, *gainsR = r.gains;
    const bool left = outL != nullptr, right = outR != nullptr;
    int32_t i = 0;
    float low = INFINITY;
    const __m128 g4 = _mm_set1_ps(o.gain);
    const __m128 t = _mm_set1_ps(o.threshold);
    __m128 low4 = _mm_set1_ps(INFINITY);
    for (; i + 4 <= n; i += 4) {
        const __m128 g = _mm_min_ps(_mm_loadu_ps(gainsR + i), _mm_loadu_ps(gainsL + i)); // gr < gl ? gr : gl
        low4 = _mm_min_ps(low4, g);
        if (left) putReadOut4<Direct>(outL + i, _mm_mul_ps(_mm_loadu_ps(delayL + i), g), g4, t, o.add);
        if (right) putReadOut4<Direct>(outR + i, _mm_mul_ps(_mm_loadu_ps(delayR + i), g), g4, t, o.add);
    }
    low = lowestOf(low4, low);
    for (; i < n; ++i) {
        const float g = gainsR[i] < gainsL[i] ? gainsR[i] : gainsL[i];
        if (left) putReadOut<Direct>(outL + i, delayL[i] * g, o);
        if (right) putReadOut<Direct>(outR + i, delayR[i] * g, o);
        low = g < low ? g : low;
    }
    return low;
}

// The working buffers' read-out: delay * gain into out, without an output gain.
constexpr OutputGain kNoOutputGain = {1.0f, 0.0f, false};

// out[i] = delay[i] * gains[i], and the smallest gain (or +infinity for n = 0).
inline float applyGains(const ReadOut& from, float* out, int32_t n) {
    return readOut<false>(from, out, n, kNoOutputGain);
}

// Linked read-out into working buffers (see readOutLinked).
inline float applyLinkedGains(const ReadOut& l, const ReadOut& r, float* outL, float* outR, int32_t n) {
    return readOutLinked<false>(l, r, outL, outR, n, kNoOutputGain);
}

// Linked read-out of both channels straight to the outputs: applyLinkedGains into a working buffer
// followed by scaleFlushOut of each channel, in one pass and with the same samples.
inline float applyLinkedGainsOut(const ReadOut& l, const ReadOut& r, float* outL, float* outR, int32_t n,
                                 const OutputGain& o) {
    return readOutLinked<true>(l, r, outL, outR, n, o);
}

// One channel's read-out straight to its output: applyGains followed by scaleFlushOut.
inline float applyGainsOut(const ReadOut& from, float* out, int32_t n, const OutputGain& o) {
    return readOut<true>(from, out, n, o);
}

// p[i] = the smaller of p[i] and g (g where g < p[i], as the gain rings are only ever lowered).
inline void lowerTo(float* p, int32_t n, float g) {
    int32_t i = 0;
    const __m128 g4 = _mm_set1_ps(g);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(p + i, _mm_min_ps(g4, _mm_loadu_ps(p + i)));
    for (; i < n; ++i)
        if (g < p[i]) p[i] = g;
}

// p[i] = the smaller of p[i] and g[i].
inline void lowerToEach(float* p, const float* g, int32_t n) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(p + i, _mm_min_ps(_mm_loadu_ps(g + i), _mm_loadu_ps(p + i)));
    for (; i < n; ++i)
        p[i] = g[i] < p[i] ? g[i] : p[i];
}

inline void fill(float* p, int32_t n, float value) {
    int32_t i = 0;
    const __m128 v4 = _mm_set1_ps(value);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(p + i, v4);
    for (; i < n; ++i)
        p[i] = value;
}

// Copies src[i] to dst[i] from index from on while i < end and src[i] is not below floor (a NaN is
// not below it). Answers the first index not copied.
inline int32_t copyWhileNotBelow(const float* src, float* dst, int32_t from, int32_t end, float floor) {
    int32_t i = from;
    const __m128 f = _mm_set1_ps(floor);
    for (; i + 4 <= end; i += 4) {
        const __m128 x = _mm_loadu_ps(src + i);
        if (_mm_movemask_ps(_mm_cmplt_ps(x, f)) != 0) break;
        _mm_storeu_ps(dst + i, x);
    }
    for (; i < end && !(src[i] < floor); ++i)
        dst[i] = src[i];
    return i;
}

// The first index from from on, below end, where a[i] or b[i] has a magnitude above 1 (or is not a
// number); end when there is none. a and b may be the same buffer.
inline int32_t firstBeyondFullScale(const float* a, const float* b, int32_t from, int32_t end) {
    int32_t i = from;
    const __m128 one = _mm_set1_ps(1.0f);
    for (; i + 4 <= end; i += 4) {
        const __m128 within = _mm_and_ps(_mm_cmple_ps(absOf(_mm_loadu_ps(a + i)), one),
                                         _mm_cmple_ps(absOf(_mm_loadu_ps(b + i)), one));
        if (_mm_movemask_ps(within) != 0xf) break;
    }
    for (; i < end && std::fabs(a[i]) <= 1.0f && std::fabs(b[i]) <= 1.0f; ++i) {
    }
    return i;
}

// out[i] = flushSample(in[i] * gain), or out[i] += that when add is set.
inline void scaleFlushOut(const float* in, float* out, int32_t n, float gain, float threshold, bool add) {
    int32_t i = 0;
    const __m128 g = _mm_set1_ps(gain);
    const __m128 t = _mm_set1_ps(threshold);
    if (add) {
        for (; i + 4 <= n; i += 4) {
            const __m128 y = flushLanes(_mm_mul_ps(_mm_loadu_ps(in + i), g), t);
            _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(out + i), y));
        }
    } else {
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps(out + i, flushLanes(_mm_mul_ps(_mm_loadu_ps(in + i), g), t));
    }
    for (; i < n; ++i) {
        const float y = flushSample(in[i] * gain, threshold);
        out[i] = add ? out[i] + y : y;
    }
}

} // namespace blockops
} // namespace dsp
