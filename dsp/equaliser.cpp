// The four boost bands. Arithmetic runs in double; a value marked "stored" is rounded to a float
// before it is used again, exactly where the histories and results of the bands are kept as floats.
#include "dsp/equaliser.h"

#include "dsp/blockops.h"

#include <array>
#include <cmath>
#include <utility>

namespace dsp {

namespace {

// Replaces a non-zero value of magnitude below the threshold by 0 (NaN passes).
inline double flush(double v, double threshold) {
    if ((v > 0.0 && v < threshold) || (v < 0.0 && v > -threshold)) return 0.0;
    return v;
}

inline double limitUnit(double v) {
    if (v > 1.0) return 1.0;
    if (v < -1.0) return -1.0;
    return v;
}

inline double stored(double v) {
    return static_cast<float>(v);
}

} // namespace

#if defined(KIV_BLOCKOPS_SSE2)
namespace {

// The steps of the bands go into the one loop that runs them, where their histories stay in
// registers from one sample to the next.
#if defined(__GNUC__)
#define KIV_BAND_STEP __attribute__((always_inline)) inline
#else
#define KIV_BAND_STEP inline
#endif

// Two channels side by side, left in the low lane and right in the next: doubles in a __m128d, or
// floats in the low half of a __m128. Each lane goes through the same operations as its scalar form.
struct Lanes {
    static __m128d abs(__m128d v) {
        return _mm_and_pd(v, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)));
    }
    static __m128 abs(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }
    // A float widened is exact; a double narrowed is rounded once, as a store to a float rounds it.
    static __m128d wide(__m128 v) { return _mm_cvtps_pd(v); }
    static __m128 narrow(__m128d v) { return _mm_cvtpd_ps(v); }
    // Rounded to float and back: what storing a double in a float and reading it again gives.
    static __m128d stored(__m128d v) { return wide(narrow(v)); }
    // All ones where flush() would replace the value by 0: a non-zero magnitude below the threshold.
    static __m128d tiny(__m128d v, __m128d threshold) {
        const __m128d a = abs(v);
        return _mm_and_pd(_mm_cmplt_pd(a, threshold), _mm_cmpgt_pd(a, _mm_setzero_pd()));
    }
    static __m128 tiny(__m128 v, __m128 threshold) {
        const __m128 a = abs(v);
        return _mm_and_ps(_mm_cmplt_ps(a, threshold), _mm_cmpgt_ps(a, _mm_setzero_ps()));
    }
    // flush(v): a non-zero magnitude below the threshold becomes 0 (a NaN passes).
    static __m128d flush(__m128d v, __m128d threshold) { return _mm_andnot_pd(tiny(v, threshold), v); }
    static __m128 flush(__m128 v, __m128 threshold) { return _mm_andnot_ps(tiny(v, threshold), v); }
    // limitUnit(v): v > 1 ? 1 : v < -1 ? -1 : v (a NaN passes: min and max answer their second
    // operand when either is a NaN).
    static __m128 limitUnit(__m128 v) {
        return _mm_max_ps(_mm_set1_ps(-1.0f), _mm_min_ps(_mm_set1_ps(1.0f), v));
    }
    static __m128d select(__m128d mask, __m128d a, __m128d b) {
        return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
    }
    static __m128d pair(float l, float r) { return _mm_cvtps_pd(_mm_set_ps(0.0f, 0.0f, r, l)); }
    static __m128 load(const float* l, const float* r) {
        return _mm_unpacklo_ps(_mm_load_ss(l), _mm_load_ss(r));
    }
    static void store(__m128 v, float* l, float* r) {
        _mm_store_ss(l, v);
        _mm_store_ss(r, _mm_shuffle_ps(v, v, 1));
    }
    static float low(__m128d v) { return static_cast<float>(_mm_cvtsd_f64(v)); }
    static float high(__m128d v) { return static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(v, v))); }
    static float low(__m128 v) { return _mm_cvtss_f32(v); }
    static float high(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); }
};

// The histories of a two-pole section of both channels, as doubles (each holds a float value).
struct History {
    __m128d x1, x2, y1, y2;
    template <typename Filter>
    History(const Filter& l, const Filter& r)
        : x1(Lanes::pair(l.x1, r.x1)), x2(Lanes::pair(l.x2, r.x2)), y1(Lanes::pair(l.y1, r.y1)),
          y2(Lanes::pair(l.y2, r.y2)) {}
    template <typename Filter> void save(Filter& l, Filter& r) const {
        l.x1 = Lanes::low(x1);
        r.x1 = Lanes::high(x1);
        l.x2 = Lanes::low(x2);
        r.x2 = Lanes::high(x2);
        l.y1 = Lanes::low(y1);
        r.y1 = Lanes::high(y1);
        l.y2 = Lanes::low(y2);
        r.y2 = Lanes::high(y2);
    }
};

// processBody on both channels. The sample and the result are floats; step() is one sample.
struct BodyLanes {
    __m128d a, w, a11, threshold;
    explicit BodyLanes(float amount)
        : a(_mm_set1_pd(amount)), w(_mm_set1_pd(stored(1.0 - static_cast<double>(amount)))),
          a11(_mm_set1_pd(1.1 * static_cast<double>(amount))), threshold(_mm_set1_pd(kFlushThreshold)) {}
    KIV_BAND_STEP __m128 step(__m128 in) const {
        using L = Lanes;
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d x = L::wide(in);
        const __m128d ax = L::abs(x);
        __m128d h = _mm_mul_pd(x, _mm_add_pd(_mm_set1_pd(0.9), _mm_mul_pd(a, _mm_sub_pd(one, ax))));
        // (x > 0 and h > 1) or (x < 0 and h < -1) is h with the sign of x taken off above 1: for a
        // negative x the sign flip makes h < -1 into -h > 1, and for x = 0 or a NaN it fails, as
        // both do (h is then 0 or a NaN).
        const __m128d over = _mm_cmpgt_pd(_mm_xor_pd(h, _mm_and_pd(x, _mm_set1_pd(-0.0))), one);
        h = L::select(over, x, h);
        const __m128d d = L::abs(_mm_sub_pd(ax, L::abs(_mm_mul_pd(_mm_set1_pd(1.08), h))));
        const __m128d shape =
            _mm_sub_pd(one, _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(ax, ax), d), _mm_sub_pd(one, ax)));
        const __m128d y = _mm_add_pd(_mm_mul_pd(x, w), _mm_mul_pd(_mm_mul_pd(a11, h), shape));
        return L::narrow(L::flush(y, threshold));
    }
};

// processBass on both channels; Shaped for an amount above 0.5.
template <bool Shaped> struct BassLanes {
    __m128d a0, a1, a2, b1, b2, d, e, oneMinusD, threshold;
    History s;
    BassLanes(const Biquad& l, const Biquad& r, float amount)
        : a0(Lanes::pair(l.a0, r.a0)), a1(Lanes::pair(l.a1, r.a1)), a2(Lanes::pair(l.a2, r.a2)),
          b1(Lanes::pair(l.b1, r.b1)), b2(Lanes::pair(l.b2, r.b2)),
          d(_mm_set1_pd(stored(2.0 * (static_cast<double>(amount) - 0.5)))),
          e(_mm_set1_pd(stored(2.0 * static_cast<double>(amount)))),
          oneMinusD(_mm_set1_pd(1.0 - stored(2.0 * (static_cast<double>(amount) - 0.5)))),
          threshold(_mm_set1_pd(kFlushThreshold)), s(l, r) {}
    KIV_BAND_STEP __m128 step(__m128 in) {
        using L = Lanes;
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d x = L::wide(in);
        const __m128d sum = _mm_sub_pd(
            _mm_sub_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(a0, x), _mm_mul_pd(a1, s.x1)), _mm_mul_pd(a2, s.x2)),
                       _mm_mul_pd(b1, s.y1)),
            _mm_mul_pd(b2, s.y2));
        const __m128d flushed = L::tiny(sum, threshold);
        const __m128d hp = _mm_andnot_pd(flushed, sum);
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        // The flush leaves the value or +0, and +0 is still +0 once stored: the mask may as well act
        // after the rounding, which then starts without waiting for it.
        s.y1 = _mm_andnot_pd(flushed, L::stored(sum));
        const __m128d low = L::stored(_mm_sub_pd(x, hp));
        __m128d out;
        if constexpr (!Shaped) {
            out = _mm_add_pd(hp, _mm_mul_pd(e, low));
        } else {
            const __m128d al = L::abs(low);
            __m128d h = _mm_mul_pd(low, _mm_add_pd(_mm_set1_pd(0.9), _mm_mul_pd(d, _mm_sub_pd(one, al))));
            // The test of the body shaper: h with the sign of low taken off above 1.
            const __m128d over = _mm_cmpgt_pd(_mm_xor_pd(h, _mm_and_pd(low, _mm_set1_pd(-0.0))), one);
            h = L::select(over, low, h);
            const __m128d dist = L::abs(_mm_sub_pd(al, L::abs(h)));
            const __m128d shape =
                _mm_sub_pd(one, _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(al, al), dist), _mm_sub_pd(one, al)));
            out = _mm_add_pd(hp, _mm_add_pd(_mm_mul_pd(oneMinusD, low), _mm_mul_pd(_mm_mul_pd(d, h), shape)));
            out = L::flush(out, threshold);
        }
        return L::narrow(out);
    }
};

// processMid on both channels.
struct MidLanes {
    __m128d c0, c1, d1, d2, factor, threshold;
    History s;
    MidLanes(const NotchFilter& l, const NotchFilter& r, float amount)
        : c0(Lanes::pair(l.c0, r.c0)), c1(Lanes::pair(l.c1, r.c1)), d1(Lanes::pair(l.d1, r.d1)),
          d2(Lanes::pair(l.d2, r.d2)),
          // Above 0.5 the band factor is built as (2a - 1) + 1 from the rounded 2a - 1.
          factor(_mm_set1_pd(amount > 0.5f ? stored(static_cast<double>(amount) * 2.0 - 1.0) + 1.0
                                           : stored(static_cast<double>(amount) * 2.0))),
          threshold(_mm_set1_pd(kFlushThreshold)), s(l, r) {}
    KIV_BAND_STEP __m128 step(__m128 in) {
        using L = Lanes;
        const __m128d x = L::wide(in);
        const __m128d v = _mm_add_pd(
            _mm_sub_pd(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(c0, _mm_add_pd(x, s.x2)), _mm_mul_pd(c1, s.x1)),
                                  _mm_mul_pd(d1, s.y1)),
                       _mm_mul_pd(d2, s.y2)),
            _mm_set1_pd(1e-25));
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = L::stored(v);
        const __m128d vc = _mm_max_pd(_mm_set1_pd(-1.0), _mm_min_pd(_mm_set1_pd(1.0), v));
        __m128d band = _mm_sub_pd(x, vc);
        const __m128d p = L::stored(_mm_sub_pd(x, band));
        band = L::flush(band, threshold);
        return L::narrow(L::flush(_mm_add_pd(p, _mm_mul_pd(factor, band)), threshold));
    }
};

// processTreble on both channels. The high part, its clamped form, the low part and the follower
// are floats, kept as floats: a sum or difference of two floats rounded once to a float is the same
// whether it is formed in float or in double, and so are comparisons, minimum and maximum, and the
// flush against a float threshold.
template <bool Tracking> struct TrebleLanes {
    __m128d a0, a1, a2, b1, b2, g, k, oneMinusK, threshold;
    __m128 thresholdF;
    History s;
    __m128 follower;
    TrebleLanes(const Biquad filters[2], const float follow[2], float hiBoost, float mix,
                float flushThreshold)
        : a0(Lanes::pair(filters[0].a0, filters[1].a0)), a1(Lanes::pair(filters[0].a1, filters[1].a1)),
          a2(Lanes::pair(filters[0].a2, filters[1].a2)), b1(Lanes::pair(filters[0].b1, filters[1].b1)),
          b2(Lanes::pair(filters[0].b2, filters[1].b2)),
          g(_mm_set1_pd(stored(static_cast<double>(hiBoost) / double(kNeutralBoost)))), k(_mm_set1_pd(mix)),
          oneMinusK(_mm_set1_pd(1.0 - static_cast<double>(mix))), threshold(_mm_set1_pd(flushThreshold)),
          thresholdF(_mm_set1_ps(flushThreshold)), s(filters[0], filters[1]),
          follower(_mm_set_ps(0.0f, 0.0f, follow[1], follow[0])) {}
    KIV_BAND_STEP __m128 step(__m128 in) {
        using L = Lanes;
        const __m128d x = L::wide(in);
        const __m128d sum = _mm_sub_pd(
            _mm_sub_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(a0, x), _mm_mul_pd(a1, s.x1)), _mm_mul_pd(a2, s.x2)),
                       _mm_mul_pd(b1, s.y1)),
            _mm_mul_pd(b2, s.y2));
        const __m128 hp = L::flush(L::narrow(sum), thresholdF);
        const __m128d hpd = L::wide(hp);
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = hpd;
        const __m128 low = _mm_sub_ps(in, hp);
        const __m128 hf = L::limitUnit(hp);
        const __m128d h = L::wide(hf);
        if constexpr (!Tracking) return L::narrow(_mm_add_pd(_mm_mul_pd(g, h), L::wide(low)));
        const __m128d offset = _mm_set1_pd(1e-10);
        const __m128d F = L::wide(follower);
        const __m128 ff = L::limitUnit(L::narrow(_mm_add_pd(F, offset)));
        const __m128d f = L::wide(ff);
        const __m128d t = L::wide(L::abs(_mm_add_ps(hf, follower)));
        const __m128d r = L::wide(L::abs(L::narrow(_mm_add_pd(_mm_mul_pd(t, h), offset))));
        // e = stored(h - f) is positive exactly when h > f and 0 exactly when h == f: the rounding
        // keeps the sign, and a difference of two floats is never rounded to 0. A NaN fails both.
        const __m128d towardUp = _mm_cmpgt_pd(h, f);
        const __m128d moves = _mm_cmpneq_pd(h, f);
        const __m128d m = L::abs(_mm_add_pd(_mm_sub_pd(h, f), offset));
        const __m128d q =
            _mm_add_pd(_mm_mul_pd(_mm_mul_pd(_mm_set1_pd(0.03), m),
                                  _mm_mul_pd(_mm_set1_pd(39.4), _mm_sub_pd(_mm_set1_pd(1.0), r))),
                       offset);
        // F + q toward a positive e, F - q (that is F + (-q)) otherwise, and F + (-0) = F for e = 0:
        // the follower that stays is then the moved one, and the selection before the clamp goes.
        const __m128d signedQ = _mm_xor_pd(_mm_and_pd(q, moves), _mm_andnot_pd(towardUp, _mm_set1_pd(-0.0)));
        follower = L::limitUnit(L::narrow(_mm_add_pd(F, signedQ)));
        const __m128d out = _mm_add_pd(_mm_add_pd(L::wide(low), _mm_mul_pd(k, f)), _mm_mul_pd(oneMinusK, h));
        return L::narrow(L::flush(out, threshold));
    }
    void save(Biquad filters[2], float follow[2]) const {
        s.save(filters[0], filters[1]);
        follow[0] = Lanes::low(follower);
        follow[1] = Lanes::high(follower);
    }
};

// A band that is off: the sample passes.
struct NoBand {
    KIV_BAND_STEP __m128 step(__m128 in) const { return in; }
};

// The bands that are on, in a pipeline of four stages: pass i runs the body on sample i, the bass
// on sample i - 1, the mid on i - 2 and the treble on i - 3, each from what the stage before it
// gave in the pass before. The four feedback chains then overlap instead of waiting for one another
// sample by sample; every band still sees its samples in order, so nothing changes in the results.
// The bands are copied into locals for the loop: the stores to the buffers could otherwise reach
// them, and every history would go through memory from one sample to the next.
template <typename Body, typename Bass, typename Mid, typename Treble> struct Pipeline {
    Body body;
    Bass bass;
    Mid mid;
    Treble treble;
    float* bufferL;
    float* bufferR;
    int32_t count;
    __m128 toBass = _mm_setzero_ps(), toMid = _mm_setzero_ps(), toTreble = _mm_setzero_ps();

    // Checked: a stage runs only for a sample of the block (the first and last passes).
    template <bool Checked> KIV_BAND_STEP void pass(int32_t i) {
        if (!Checked || (i >= 3 && i - 3 < count))
            Lanes::store(treble.step(toTreble), bufferL + (i - 3), bufferR + (i - 3));
        if (!Checked || (i >= 2 && i - 2 < count)) toTreble = mid.step(toMid);
        if (!Checked || (i >= 1 && i - 1 < count)) toMid = bass.step(toBass);
        if (!Checked || i < count) toBass = body.step(Lanes::load(bufferL + i, bufferR + i));
    }
    void run() {
        int32_t i = 0;
        for (; i < 3; ++i)
            pass<true>(i);
        for (; i < count; ++i)
            pass<false>(i);
        for (; i < count + 3; ++i)
            pass<true>(i);
    }
};

template <typename Body, typename Bass, typename Mid, typename Treble>
void bandsLanes(Body& body, Bass& bass, Mid& mid, Treble& treble, float* bufferL, float* bufferR,
                int32_t count) {
    Pipeline<Body, Bass, Mid, Treble> p{body, bass, mid, treble, bufferL, bufferR, count};
    p.run();
    bass = p.bass;
    mid = p.mid;
    treble = p.treble;
}

} // namespace
#endif

void processBody(float* buffer, float amount, int32_t count) {
    if (count <= 0) return;
    const double a = amount;
    const double w = stored(1.0 - a);
    const double flushAt = kFlushThreshold;
    int32_t i = 0;
#if defined(KIV_BLOCKOPS_SSE2)
    {
        // Two samples at a time, one per lane: the band keeps no state from sample to sample.
        const BodyLanes lanes(amount);
        for (; i + 2 <= count; i += 2)
            Lanes::store(lanes.step(Lanes::load(buffer + i, buffer + i + 1)), buffer + i, buffer + i + 1);
    }
#endif
    for (; i < count; ++i) {
        const double x = buffer[i];
        const double ax = std::fabs(x);
        double h = x * (0.9 + a * (1.0 - ax));
        if ((x > 0.0 && h > 1.0) || (x < 0.0 && h < -1.0)) h = x;
        const double d = std::fabs(ax - std::fabs(1.08 * h));
        const double y = x * w + 1.1 * a * h * (1.0 - ax * ax * d * (1.0 - ax));
        buffer[i] = static_cast<float>(flush(y, flushAt));
    }
}

namespace {

// One band section per channel: the coefficients and amounts read once per block, the histories in
// locals; step() is one sample. The single-channel and the two-channel loops share it.
struct BassBand {
    double a0, a1, a2, b1, b2, d, e, flushAt;
    bool shaped;
    float x1, x2, y1, y2;
    BassBand(const Biquad& filter, float amount)
        : a0(filter.a0), a1(filter.a1), a2(filter.a2), b1(filter.b1), b2(filter.b2),
          d(stored(2.0 * (static_cast<double>(amount) - 0.5))), e(stored(2.0 * static_cast<double>(amount))),
          flushAt(kFlushThreshold), shaped(amount > 0.5f), x1(filter.x1), x2(filter.x2), y1(filter.y1),
          y2(filter.y2) {}
    float step(float input) {
        const double x = input;
        double hp = a0 * x + a1 * x1 + a2 * x2 - b1 * y1 - b2 * y2;
        hp = flush(hp, flushAt);
        x2 = x1;
        x1 = static_cast<float>(x);
        y2 = y1;
        y1 = static_cast<float>(hp);
        const double low = stored(x - hp);
        double out;
        if (!shaped) {
            out = hp + e * low;
        } else {
            const double al = std::fabs(low);
            double h = low * (0.9 + d * (1.0 - al));
            if ((low > 0.0 && h > 1.0) || (low < 0.0 && h < -1.0)) h = low;
            const double dist = std::fabs(al - std::fabs(h));
            out = hp + ((1.0 - d) * low + d * h * (1.0 - al * al * dist * (1.0 - al)));
            out = flush(out, flushAt);
        }
        return static_cast<float>(out);
    }
    void save(Biquad& filter) const {
        filter.x1 = x1;
        filter.x2 = x2;
        filter.y1 = y1;
        filter.y2 = y2;
    }
};

struct MidBand {
    double c0, c1, d1, d2, factor, flushAt;
    float x1, x2, y1, y2;
    // Above 0.5 the band factor is built as (2a - 1) + 1 from the rounded 2a - 1.
    MidBand(const NotchFilter& filter, float amount)
        : c0(filter.c0), c1(filter.c1), d1(filter.d1), d2(filter.d2),
          factor(amount > 0.5f ? stored(static_cast<double>(amount) * 2.0 - 1.0) + 1.0
                               : stored(static_cast<double>(amount) * 2.0)),
          flushAt(kFlushThreshold), x1(filter.x1), x2(filter.x2), y1(filter.y1), y2(filter.y2) {}
    float step(float input) {
        const double x = input;
        const double v = c0 * (x + x2) + c1 * x1 - d1 * y1 - d2 * y2 + 1e-25;
        x2 = x1;
        x1 = static_cast<float>(x);
        y2 = y1;
        y1 = static_cast<float>(v);
        const double vc = limitUnit(v);
        double band = x - vc;
        const double p = stored(x - band);
        band = flush(band, flushAt);
        return static_cast<float>(flush(p + factor * band, flushAt));
    }
    void save(NotchFilter& filter) const {
        filter.x1 = x1;
        filter.x2 = x2;
        filter.y1 = y1;
        filter.y2 = y2;
    }
};

struct TrebleBand {
    double a0, a1, a2, b1, b2, follower, g, k, flushAt;
    bool tracking;
    float x1, x2, y1, y2;
    TrebleBand(const Biquad& filter, float follow, float hiBoost, float mix, float flushThreshold)
        : a0(filter.a0), a1(filter.a1), a2(filter.a2), b1(filter.b1), b2(filter.b2), follower(follow),
          g(stored(static_cast<double>(hiBoost) / double(kNeutralBoost))), k(mix), flushAt(flushThreshold),
          tracking(hiBoost > kNeutralBoost), x1(filter.x1), x2(filter.x2), y1(filter.y1), y2(filter.y2) {}
    float step(float input) {
        const double x = input;
        double hp = stored(a0 * x + a1 * x1 + a2 * x2 - b1 * y1 - b2 * y2);
        hp = flush(hp, flushAt);
        x2 = x1;
        x1 = static_cast<float>(x);
        y2 = y1;
        y1 = static_cast<float>(hp);
        const double low = stored(x - hp);
        const double h = limitUnit(hp);
        double out;
        if (!tracking) {
            out = g * h + low;
        } else {
            const double f = limitUnit(stored(follower + 1e-10));
            const double t = std::fabs(stored(h + follower));
            const double r = std::fabs(stored(t * h + 1e-10));
            const double e = stored(h - f);
            const double m = std::fabs(h - f + 1e-10);
            // The follower moves by q toward h (F - q is F + (-q) exactly); the direction flips from
            // sample to sample, so it is chosen by selection rather than by a jump.
            const double q = (0.03 * m) * (39.4 * (1.0 - r)) + 1e-10;
            const double moved = stored(follower + (e > 0.0 ? q : -q));
            follower = e != 0.0 ? moved : follower;
            follower = follower > 1.0 ? 1.0 : follower;
            follower = follower < -1.0 ? -1.0 : follower;
            out = low + k * f + (1.0 - k) * h;
            out = flush(out, flushAt);
        }
        return static_cast<float>(out);
    }
    void save(Biquad& filter, float& follow) const {
        filter.x1 = x1;
        filter.x2 = x2;
        filter.y1 = y1;
        filter.y2 = y2;
        follow = static_cast<float>(follower);
    }
};

// Runs a band's step over a block, one channel or both side by side.
template <typename Band> void stepBlock(Band& band, float* buffer, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        buffer[i] = band.step(buffer[i]);
}

template <typename Band> void stepBlocks(Band& l, Band& r, float* bufferL, float* bufferR, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        bufferL[i] = l.step(bufferL[i]);
        bufferR[i] = r.step(bufferR[i]);
    }
}

} // namespace

void processBass(Biquad& filter, float* buffer, float amount, int32_t count) {
    if (count <= 0) return;
    BassBand band(filter, amount);
    stepBlock(band, buffer, count);
    band.save(filter);
}

void processBassPair(Biquad& left, Biquad& right, float* bufferL, float* bufferR, float amount,
                     int32_t count) {
    if (count <= 0) return;
#if defined(KIV_BLOCKOPS_SSE2)
    NoBand none;
    if (amount > 0.5f) {
        BassLanes<true> bass(left, right, amount);
        bandsLanes(none, bass, none, none, bufferL, bufferR, count);
        bass.s.save(left, right);
    } else {
        BassLanes<false> bass(left, right, amount);
        bandsLanes(none, bass, none, none, bufferL, bufferR, count);
        bass.s.save(left, right);
    }
#else
    BassBand l(left, amount), r(right, amount);
    stepBlocks(l, r, bufferL, bufferR, count);
    l.save(left);
    r.save(right);
#endif
}

void processMid(NotchFilter& filter, float* buffer, float amount, int32_t count) {
    if (count <= 0) return;
    MidBand band(filter, amount);
    stepBlock(band, buffer, count);
    band.save(filter);
}

void processMidPair(NotchFilter& left, NotchFilter& right, float* bufferL, float* bufferR, float amount,
                    int32_t count) {
    if (count <= 0) return;
#if defined(KIV_BLOCKOPS_SSE2)
    NoBand none;
    MidLanes mid(left, right, amount);
    bandsLanes(none, none, mid, none, bufferL, bufferR, count);
    mid.s.save(left, right);
#else
    MidBand l(left, amount), r(right, amount);
    stepBlocks(l, r, bufferL, bufferR, count);
    l.save(left);
    r.save(right);
#endif
}

void processTreble(Biquad& filter, float& follow, float* buffer, float hiBoost, float mix,
                   float flushThreshold, int32_t count) {
    if (count <= 0) return;
    TrebleBand band(filter, follow, hiBoost, mix, flushThreshold);
    stepBlock(band, buffer, count);
    band.save(filter, follow);
}

void processTreblePair(Biquad filters[2], float follow[2], float* bufferL, float* bufferR, float hiBoost,
                       float mix, float flushThreshold, int32_t count) {
    if (count <= 0) return;
#if defined(KIV_BLOCKOPS_SSE2)
    NoBand none;
    if (hiBoost > kNeutralBoost) {
        TrebleLanes<true> treble(filters, follow, hiBoost, mix, flushThreshold);
        bandsLanes(none, none, none, treble, bufferL, bufferR, count);
        treble.save(filters, follow);
    } else {
        TrebleLanes<false> treble(filters, follow, hiBoost, mix, flushThreshold);
        bandsLanes(none, none, none, treble, bufferL, bufferR, count);
        treble.save(filters, follow);
    }
#else
    TrebleBand l(filters[0], follow[0], hiBoost, mix, flushThreshold);
    TrebleBand r(filters[1], follow[1], hiBoost, mix, flushThreshold);
    stepBlocks(l, r, bufferL, bufferR, count);
    l.save(filters[0], follow[0]);
    r.save(filters[1], follow[1]);
#endif
}

#if defined(KIV_BLOCKOPS_SSE2)
namespace {

template <bool On, typename Band> auto& bandIf(Band& band, NoBand& none) {
    if constexpr (On)
        return band;
    else
        return none;
}

using BandsRun = void (*)(const BandSettings&, ChannelState&, ChannelState&, Biquad*, float*, float*, float*,
                          int32_t);

// The bands of a block as one number: body off or on (0, 1), bass off, cutting or boosting (0 to 2),
// mid off or on (0, 1), treble off, cutting or boosting (0 to 2), in that order from the lowest digit.
constexpr int kBandSets = 2 * 3 * 2 * 3;

int bandSetOf(const BandSettings& b) {
    const int bass = !b.bass ? 0 : b.bassAmount > 0.5f ? 2 : 1;
    const int treble = !b.treble ? 0 : b.hiBoost > kNeutralBoost ? 2 : 1;
    return (b.body ? 1 : 0) + 2 * bass + 6 * (b.mid ? 1 : 0) + 12 * treble;
}

template <int Set>
void bandsPairLanes(const BandSettings& b, ChannelState& left, ChannelState& right, Biquad* trebleFilters,
                    float* follow, float* bufferL, float* bufferR, int32_t count) {
    constexpr bool body = Set % 2 != 0, mid = Set / 6 % 2 != 0;
    constexpr int bass = Set / 2 % 3, treble = Set / 12;
    NoBand none;
    BodyLanes bodyLanes(b.bodyAmount);
    BassLanes<bass == 2> bassLanes(left.bassFilter, right.bassFilter, b.bassAmount);
    MidLanes midLanes(left.midFilter, right.midFilter, b.midAmount);
    TrebleLanes<treble == 2> trebleLanes(trebleFilters, follow, b.hiBoost, b.trebleMix, b.flushThreshold);
    bandsLanes(bandIf<body>(bodyLanes, none), bandIf<bass != 0>(bassLanes, none), bandIf<mid>(midLanes, none),
               bandIf<treble != 0>(trebleLanes, none), bufferL, bufferR, count);
    if constexpr (bass != 0) bassLanes.s.save(left.bassFilter, right.bassFilter);
    if constexpr (mid) midLanes.s.save(left.midFilter, right.midFilter);
    if constexpr (treble != 0) trebleLanes.save(trebleFilters, follow);
}

template <int... Sets>
constexpr std::array<BandsRun, sizeof...(Sets)> bandsRuns(std::integer_sequence<int, Sets...>) {
    return {&bandsPairLanes<Sets>...};
}

} // namespace
#endif

BandSettings bandSettingsFor(const DerivedSettings& d) {
    constexpr float kInv282 = 0.0035461f; // neutral boost 141 -> 0.5
    const float* param = d.param;
    BandSettings bands;
    if (static_cast<int>(std::trunc(param[kEqOnOff])) != 1) return bands;
    bands.body = param[kBodyBoost] != kNeutralBody;
    bands.bodyAmount = d.bodyAmount;
    bands.bass = param[kBassBoost] != kNeutralBoost;
    bands.bassAmount = param[kBassBoost] * kInv282;
    bands.mid = param[kMidBoost] != kNeutralBoost;
    bands.midAmount = param[kMidBoost] * kInv282;
    bands.treble = param[kHiBoost] != kNeutralBoost;
    bands.hiBoost = param[kHiBoost];
    bands.trebleMix = d.trebleMix;
    return bands;
}

void processBands(const BandSettings& b, ChannelState& channel, Biquad& trebleFilter, float& follow,
                  float* buffer, int32_t count) {
    if (b.body) processBody(buffer, b.bodyAmount, count);
    if (b.bass) processBass(channel.bassFilter, buffer, b.bassAmount, count);
    if (b.mid) processMid(channel.midFilter, buffer, b.midAmount, count);
    if (b.treble)
        processTreble(trebleFilter, follow, buffer, b.hiBoost, b.trebleMix, b.flushThreshold, count);
}

void processBandsPair(const BandSettings& b, ChannelState& left, ChannelState& right, Biquad trebleFilters[2],
                      float follow[2], float* bufferL, float* bufferR, int32_t count) {
    if (count <= 0) return;
#if defined(KIV_BLOCKOPS_SSE2)
    static constexpr std::array<BandsRun, kBandSets> runs =
        bandsRuns(std::make_integer_sequence<int, kBandSets>());
    runs[static_cast<size_t>(bandSetOf(b))](b, left, right, trebleFilters, follow, bufferL, bufferR, count);
#else
    if (b.body) {
        processBody(bufferL, b.bodyAmount, count);
        processBody(bufferR, b.bodyAmount, count);
    }
    if (b.bass) processBassPair(left.bassFilter, right.bassFilter, bufferL, bufferR, b.bassAmount, count);
    if (b.mid) processMidPair(left.midFilter, right.midFilter, bufferL, bufferR, b.midAmount, count);
    if (b.treble)
        processTreblePair(trebleFilters, follow, bufferL, bufferR, b.hiBoost, b.trebleMix, b.flushThreshold,
                          count);
#endif
}

} // namespace dsp
