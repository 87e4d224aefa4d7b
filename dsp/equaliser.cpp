// The four boost bands. Arithmetic runs in double; a value marked "stored" is rounded to a float
// before it is used again, exactly where the histories and results of the bands are kept as floats.
#include "dsp/equaliser.h"

#include "dsp/blockops.h"

#include <cmath>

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

// Two doubles, left low and right high, each lane the same operations as its scalar form.
struct Lanes {
    static __m128d abs(__m128d v) {
        return _mm_and_pd(v, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)));
    }
    // Rounded to float and back: what storing a double in a float and reading it again gives.
    static __m128d stored(__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
    // flush(v): a non-zero magnitude below the threshold becomes 0 (a NaN passes).
    static __m128d flush(__m128d v, __m128d threshold) {
        const __m128d a = abs(v);
        const __m128d tiny = _mm_and_pd(_mm_cmplt_pd(a, threshold), _mm_cmpgt_pd(a, _mm_setzero_pd()));
        return _mm_andnot_pd(tiny, v);
    }
    // limitUnit(v): v > 1 ? 1 : v < -1 ? -1 : v (a NaN passes).
    static __m128d limitUnit(__m128d v) {
        return _mm_max_pd(_mm_set1_pd(-1.0), _mm_min_pd(_mm_set1_pd(1.0), v));
    }
    static __m128d select(__m128d mask, __m128d a, __m128d b) {
        return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
    }
    static __m128d pair(float l, float r) { return _mm_cvtps_pd(_mm_set_ps(0.0f, 0.0f, r, l)); }
    static void store(__m128d v, float* l, float* r) {
        const __m128 f = _mm_cvtpd_ps(v);
        *l = _mm_cvtss_f32(f);
        *r = _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1));
    }
    static float low(__m128d v) { return static_cast<float>(_mm_cvtsd_f64(v)); }
    static float high(__m128d v) { return static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(v, v))); }
};

// processTreble of both channels, one lane each.
void treblePairLanes(Biquad filters[2], float follow[2], float* bufferL, float* bufferR, float hiBoost,
                     float mix, float flushThreshold, int32_t count) {
    using L = Lanes;
    const Biquad& fl = filters[0];
    const Biquad& fr = filters[1];
    const __m128d a0 = L::pair(fl.a0, fr.a0), a1 = L::pair(fl.a1, fr.a1);
    const __m128d a2 = L::pair(fl.a2, fr.a2), b1 = L::pair(fl.b1, fr.b1);
    const __m128d b2 = L::pair(fl.b2, fr.b2);
    __m128d x1 = L::pair(fl.x1, fr.x1), x2 = L::pair(fl.x2, fr.x2);
    __m128d y1 = L::pair(fl.y1, fr.y1), y2 = L::pair(fl.y2, fr.y2);
    __m128d follower = L::pair(follow[0], follow[1]);
    const __m128d g = _mm_set1_pd(stored(static_cast<double>(hiBoost) / double(kNeutralBoost)));
    const __m128d k = _mm_set1_pd(mix);
    const __m128d oneMinusK = _mm_set1_pd(1.0 - static_cast<double>(mix));
    const __m128d flushAt = _mm_set1_pd(flushThreshold);
    const __m128d offset = _mm_set1_pd(1e-10), rate = _mm_set1_pd(0.03), span = _mm_set1_pd(39.4);
    const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
    const __m128d sign = _mm_set1_pd(-0.0);
    const bool tracking = hiBoost > kNeutralBoost;
    for (int32_t i = 0; i < count; ++i) {
        const __m128d x = L::pair(bufferL[i], bufferR[i]);
        __m128d hp = L::stored(_mm_sub_pd(
            _mm_sub_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(a0, x), _mm_mul_pd(a1, x1)), _mm_mul_pd(a2, x2)),
                       _mm_mul_pd(b1, y1)),
            _mm_mul_pd(b2, y2)));
        hp = L::flush(hp, flushAt);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = hp; // already a float value
        const __m128d low = L::stored(_mm_sub_pd(x, hp));
        const __m128d h = L::limitUnit(hp);
        __m128d out;
        if (!tracking) {
            out = _mm_add_pd(_mm_mul_pd(g, h), low);
        } else {
            const __m128d f = L::limitUnit(L::stored(_mm_add_pd(follower, offset)));
            const __m128d t = L::abs(L::stored(_mm_add_pd(h, follower)));
            const __m128d r = L::abs(L::stored(_mm_add_pd(_mm_mul_pd(t, h), offset)));
            const __m128d e = L::stored(_mm_sub_pd(h, f));
            const __m128d m = L::abs(_mm_add_pd(_mm_sub_pd(h, f), offset));
            const __m128d q =
                _mm_add_pd(_mm_mul_pd(_mm_mul_pd(rate, m), _mm_mul_pd(span, _mm_sub_pd(one, r))), offset);
            // F + q toward a positive e, F - q (that is F + (-q)) otherwise; unchanged for e = 0.
            const __m128d signedQ = _mm_xor_pd(q, _mm_andnot_pd(_mm_cmpgt_pd(e, zero), sign));
            const __m128d moved = L::stored(_mm_add_pd(follower, signedQ));
            follower = L::limitUnit(L::select(_mm_cmpneq_pd(e, zero), moved, follower));
            out = _mm_add_pd(_mm_add_pd(low, _mm_mul_pd(k, f)), _mm_mul_pd(oneMinusK, h));
            out = L::flush(out, flushAt);
        }
        L::store(out, bufferL + i, bufferR + i);
    }
    filters[0].x1 = L::low(x1);
    filters[1].x1 = L::high(x1);
    filters[0].x2 = L::low(x2);
    filters[1].x2 = L::high(x2);
    filters[0].y1 = L::low(y1);
    filters[1].y1 = L::high(y1);
    filters[0].y2 = L::low(y2);
    filters[1].y2 = L::high(y2);
    follow[0] = L::low(follower);
    follow[1] = L::high(follower);
}

// processBass of both channels, one lane each.
void bassPairLanes(Biquad& left, Biquad& right, float* bufferL, float* bufferR, float amount, int32_t count) {
    using L = Lanes;
    const __m128d a0 = L::pair(left.a0, right.a0), a1 = L::pair(left.a1, right.a1);
    const __m128d a2 = L::pair(left.a2, right.a2), b1 = L::pair(left.b1, right.b1);
    const __m128d b2 = L::pair(left.b2, right.b2);
    __m128d x1 = L::pair(left.x1, right.x1), x2 = L::pair(left.x2, right.x2);
    __m128d y1 = L::pair(left.y1, right.y1), y2 = L::pair(left.y2, right.y2);
    const double dd = stored(2.0 * (static_cast<double>(amount) - 0.5));
    const __m128d d = _mm_set1_pd(dd), e = _mm_set1_pd(stored(2.0 * static_cast<double>(amount)));
    const __m128d oneMinusD = _mm_set1_pd(1.0 - dd);
    const __m128d flushAt = _mm_set1_pd(kFlushThreshold);
    const __m128d one = _mm_set1_pd(1.0), minusOne = _mm_set1_pd(-1.0), zero = _mm_setzero_pd();
    const __m128d point9 = _mm_set1_pd(0.9);
    const bool shaped = amount > 0.5f;
    for (int32_t i = 0; i < count; ++i) {
        const __m128d x = L::pair(bufferL[i], bufferR[i]);
        __m128d hp = _mm_sub_pd(
            _mm_sub_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(a0, x), _mm_mul_pd(a1, x1)), _mm_mul_pd(a2, x2)),
                       _mm_mul_pd(b1, y1)),
            _mm_mul_pd(b2, y2));
        hp = L::flush(hp, flushAt);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = L::stored(hp);
        const __m128d low = L::stored(_mm_sub_pd(x, hp));
        __m128d out;
        if (!shaped) {
            out = _mm_add_pd(hp, _mm_mul_pd(e, low));
        } else {
            const __m128d al = L::abs(low);
            __m128d h = _mm_mul_pd(low, _mm_add_pd(point9, _mm_mul_pd(d, _mm_sub_pd(one, al))));
            const __m128d over = _mm_or_pd(_mm_and_pd(_mm_cmpgt_pd(low, zero), _mm_cmpgt_pd(h, one)),
                                           _mm_and_pd(_mm_cmplt_pd(low, zero), _mm_cmplt_pd(h, minusOne)));
            h = L::select(over, low, h);
            const __m128d dist = L::abs(_mm_sub_pd(al, L::abs(h)));
            const __m128d shape =
                _mm_sub_pd(one, _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(al, al), dist), _mm_sub_pd(one, al)));
            out = _mm_add_pd(hp, _mm_add_pd(_mm_mul_pd(oneMinusD, low), _mm_mul_pd(_mm_mul_pd(d, h), shape)));
            out = L::flush(out, flushAt);
        }
        L::store(out, bufferL + i, bufferR + i);
    }
    left.x1 = L::low(x1);
    right.x1 = L::high(x1);
    left.x2 = L::low(x2);
    right.x2 = L::high(x2);
    left.y1 = L::low(y1);
    right.y1 = L::high(y1);
    left.y2 = L::low(y2);
    right.y2 = L::high(y2);
}

// processMid of both channels, one lane each.
void midPairLanes(NotchFilter& left, NotchFilter& right, float* bufferL, float* bufferR, float amount,
                  int32_t count) {
    using L = Lanes;
    const __m128d c0 = L::pair(left.c0, right.c0), c1 = L::pair(left.c1, right.c1);
    const __m128d d1 = L::pair(left.d1, right.d1), d2 = L::pair(left.d2, right.d2);
    __m128d x1 = L::pair(left.x1, right.x1), x2 = L::pair(left.x2, right.x2);
    __m128d y1 = L::pair(left.y1, right.y1), y2 = L::pair(left.y2, right.y2);
    // Above 0.5 the band factor is built as (2a - 1) + 1 from the rounded 2a - 1.
    const __m128d factor = _mm_set1_pd(amount > 0.5f ? stored(static_cast<double>(amount) * 2.0 - 1.0) + 1.0
                                                     : stored(static_cast<double>(amount) * 2.0));
    const __m128d flushAt = _mm_set1_pd(kFlushThreshold);
    const __m128d tiny = _mm_set1_pd(1e-25);
    for (int32_t i = 0; i < count; ++i) {
        const __m128d x = L::pair(bufferL[i], bufferR[i]);
        const __m128d v = _mm_add_pd(
            _mm_sub_pd(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(c0, _mm_add_pd(x, x2)), _mm_mul_pd(c1, x1)),
                                  _mm_mul_pd(d1, y1)),
                       _mm_mul_pd(d2, y2)),
            tiny);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = L::stored(v);
        const __m128d vc = L::limitUnit(v);
        __m128d band = _mm_sub_pd(x, vc);
        const __m128d p = L::stored(_mm_sub_pd(x, band));
        band = L::flush(band, flushAt);
        L::store(L::flush(_mm_add_pd(p, _mm_mul_pd(factor, band)), flushAt), bufferL + i, bufferR + i);
    }
    left.x1 = L::low(x1);
    right.x1 = L::high(x1);
    left.x2 = L::low(x2);
    right.x2 = L::high(x2);
    left.y1 = L::low(y1);
    right.y1 = L::high(y1);
    left.y2 = L::low(y2);
    right.y2 = L::high(y2);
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
        using L = Lanes;
        const __m128d av = _mm_set1_pd(a), wv = _mm_set1_pd(w), a11 = _mm_set1_pd(1.1 * a);
        const __m128d one = _mm_set1_pd(1.0), minusOne = _mm_set1_pd(-1.0), zero = _mm_setzero_pd();
        const __m128d point9 = _mm_set1_pd(0.9), widen = _mm_set1_pd(1.08), threshold = _mm_set1_pd(flushAt);
        for (; i + 2 <= count; i += 2) {
            const __m128d x = L::pair(buffer[i], buffer[i + 1]);
            const __m128d ax = L::abs(x);
            __m128d h = _mm_mul_pd(x, _mm_add_pd(point9, _mm_mul_pd(av, _mm_sub_pd(one, ax))));
            const __m128d over = _mm_or_pd(_mm_and_pd(_mm_cmpgt_pd(x, zero), _mm_cmpgt_pd(h, one)),
                                           _mm_and_pd(_mm_cmplt_pd(x, zero), _mm_cmplt_pd(h, minusOne)));
            h = L::select(over, x, h);
            const __m128d d = L::abs(_mm_sub_pd(ax, L::abs(_mm_mul_pd(widen, h))));
            const __m128d shape =
                _mm_sub_pd(one, _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(ax, ax), d), _mm_sub_pd(one, ax)));
            const __m128d y = _mm_add_pd(_mm_mul_pd(x, wv), _mm_mul_pd(_mm_mul_pd(a11, h), shape));
            L::store(L::flush(y, threshold), buffer + i, buffer + i + 1);
        }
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
    bassPairLanes(left, right, bufferL, bufferR, amount, count);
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
    midPairLanes(left, right, bufferL, bufferR, amount, count);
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
    treblePairLanes(filters, follow, bufferL, bufferR, hiBoost, mix, flushThreshold, count);
#else
    TrebleBand l(filters[0], follow[0], hiBoost, mix, flushThreshold);
    TrebleBand r(filters[1], follow[1], hiBoost, mix, flushThreshold);
    stepBlocks(l, r, bufferL, bufferR, count);
    l.save(filters[0], follow[0]);
    r.save(filters[1], follow[1]);
#endif
}

} // namespace dsp
