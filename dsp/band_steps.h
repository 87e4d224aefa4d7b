// The arithmetic of the boost bands on lanes of doubles, shared by the equaliser's sources:
// equaliser.cpp runs it two lanes wide (one frame, left and right); equaliser_avx.cpp and
// equaliser_avx512.cpp, built for those instruction sets, also four and eight lanes wide (two and
// four frames, band_chunks.h). Each band is cut where its feedback is:
// the feed-forward part of its filter and the mix after it depend only on samples already known,
// so they can run over many frames at once; the recursion runs one frame after the other.
//
// Everything here is internal to the source that includes it, so that each source keeps its own
// copy compiled for its own instruction set.
#pragma once

#include "dsp/blockops.h"
#include "dsp/equaliser.h"
#include "dsp/state.h"

#include <cfloat>
#include <cstdint>

namespace dsp {
namespace {
namespace bandlanes {

inline double stored(double v) {
    return static_cast<float>(v);
}

} // namespace bandlanes
} // namespace
} // namespace dsp

// The lane types go into templates by value, where the attributes the compiler warns about (their
// alignment and aliasing) do not matter. KIV_LANE_TEMPLATES_BEGIN and _END bound the code that
// names such templates, here and in the sources that include this.
#if defined(__GNUC__)
#define KIV_LANE_TEMPLATES_BEGIN                                                                             \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wignored-attributes\"")
#define KIV_LANE_TEMPLATES_END _Pragma("GCC diagnostic pop")
#else
#define KIV_LANE_TEMPLATES_BEGIN
#define KIV_LANE_TEMPLATES_END
#endif
#include <immintrin.h>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// equaliser_avx.cpp and equaliser_avx512.cpp are built for their instruction sets and define
// KIV_BANDS_FOUR_LANES (and KIV_BANDS_EIGHT_LANES).
#define KIV_BANDS_CHUNKS 1
#endif

KIV_LANE_TEMPLATES_BEGIN

namespace dsp {

namespace {
namespace bandlanes {

#if defined(__GNUC__)
#define KIV_LANES __attribute__((always_inline)) inline
#else
#define KIV_LANES inline
#endif

// Two lanes: left in the low lane, right in the next. Floats travel in a __m128, in its low half;
// the floats of four lanes in a __m128 too, those of eight in a __m256.
template <typename D> struct FloatLanes { using type = __m128; };
template <typename D> using FloatsOf = typename FloatLanes<D>::type;

template <typename D> D splat(double v);
template <> KIV_LANES __m128d splat<__m128d>(double v) {
    return _mm_set1_pd(v);
}
// A coefficient of each channel in its lanes (floats widened exactly).
template <typename D> D pairOf(float l, float r);
template <> KIV_LANES __m128d pairOf<__m128d>(float l, float r) {
    return _mm_cvtps_pd(_mm_set_ps(0.0f, 0.0f, r, l));
}
// A float widened is exact; a double narrowed is rounded once, as a store to a float rounds it.
template <typename D> D wide(FloatsOf<D> v);
template <> KIV_LANES __m128d wide<__m128d>(__m128 v) {
    return _mm_cvtps_pd(v);
}
KIV_LANES __m128 narrow(__m128d v) {
    return _mm_cvtpd_ps(v);
}
KIV_LANES __m128d add(__m128d a, __m128d b) {
    return _mm_add_pd(a, b);
}
KIV_LANES __m128d sub(__m128d a, __m128d b) {
    return _mm_sub_pd(a, b);
}
KIV_LANES __m128d mul(__m128d a, __m128d b) {
    return _mm_mul_pd(a, b);
}
KIV_LANES __m128d andOf(__m128d a, __m128d b) {
    return _mm_and_pd(a, b);
}
// ~mask & v
KIV_LANES __m128d andNot(__m128d mask, __m128d v) {
    return _mm_andnot_pd(mask, v);
}
KIV_LANES __m128d orOf(__m128d a, __m128d b) {
    return _mm_or_pd(a, b);
}
KIV_LANES __m128d xorOf(__m128d a, __m128d b) {
    return _mm_xor_pd(a, b);
}
KIV_LANES __m128d greater(__m128d a, __m128d b) {
    return _mm_cmpgt_pd(a, b);
}
KIV_LANES __m128d less(__m128d a, __m128d b) {
    return _mm_cmplt_pd(a, b);
}
KIV_LANES __m128d unequal(__m128d a, __m128d b) {
    return _mm_cmpneq_pd(a, b);
}
// min and max answer their second operand when either is a NaN.
KIV_LANES __m128d minOf(__m128d a, __m128d b) {
    return _mm_min_pd(a, b);
}
KIV_LANES __m128d maxOf(__m128d a, __m128d b) {
    return _mm_max_pd(a, b);
}

#if defined(KIV_BANDS_FOUR_LANES)
// Four lanes: two frames, each left then right.
template <> KIV_LANES __m256d splat<__m256d>(double v) {
    return _mm256_set1_pd(v);
}
template <> KIV_LANES __m256d pairOf<__m256d>(float l, float r) {
    return _mm256_set_pd(r, l, r, l);
}
template <> KIV_LANES __m256d wide<__m256d>(__m128 v) {
    return _mm256_cvtps_pd(v);
}
KIV_LANES __m128 narrow(__m256d v) {
    return _mm256_cvtpd_ps(v);
}
KIV_LANES __m256d add(__m256d a, __m256d b) {
    return _mm256_add_pd(a, b);
}
KIV_LANES __m256d sub(__m256d a, __m256d b) {
    return _mm256_sub_pd(a, b);
}
KIV_LANES __m256d mul(__m256d a, __m256d b) {
    return _mm256_mul_pd(a, b);
}
KIV_LANES __m256d andOf(__m256d a, __m256d b) {
    return _mm256_and_pd(a, b);
}
KIV_LANES __m256d andNot(__m256d mask, __m256d v) {
    return _mm256_andnot_pd(mask, v);
}
KIV_LANES __m256d orOf(__m256d a, __m256d b) {
    return _mm256_or_pd(a, b);
}
KIV_LANES __m256d xorOf(__m256d a, __m256d b) {
    return _mm256_xor_pd(a, b);
}
// The same masks as the two-lane comparisons (ordered: false for a NaN).
KIV_LANES __m256d greater(__m256d a, __m256d b) {
    return _mm256_cmp_pd(a, b, _CMP_GT_OQ);
}
KIV_LANES __m256d less(__m256d a, __m256d b) {
    return _mm256_cmp_pd(a, b, _CMP_LT_OQ);
}
KIV_LANES __m256d minOf(__m256d a, __m256d b) {
    return _mm256_min_pd(a, b);
}
KIV_LANES __m256d maxOf(__m256d a, __m256d b) {
    return _mm256_max_pd(a, b);
}
#endif

#if defined(KIV_BANDS_EIGHT_LANES)
// Eight lanes: four frames. Comparisons answer a bit mask, which the lane operations below take.
template <> struct FloatLanes<__m512d> { using type = __m256; };
template <> KIV_LANES __m512d splat<__m512d>(double v) {
    return _mm512_set1_pd(v);
}
template <> KIV_LANES __m512d pairOf<__m512d>(float l, float r) {
    return _mm512_set_pd(r, l, r, l, r, l, r, l);
}
template <> KIV_LANES __m512d wide<__m512d>(__m256 v) {
    return _mm512_cvtps_pd(v);
}
KIV_LANES __m256 narrow(__m512d v) {
    return _mm512_cvtpd_ps(v);
}
KIV_LANES __m512d add(__m512d a, __m512d b) {
    return _mm512_add_pd(a, b);
}
KIV_LANES __m512d sub(__m512d a, __m512d b) {
    return _mm512_sub_pd(a, b);
}
KIV_LANES __m512d mul(__m512d a, __m512d b) {
    return _mm512_mul_pd(a, b);
}
KIV_LANES __m512d andOf(__m512d a, __m512d b) {
    return _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
}
KIV_LANES __m512d andNot(__m512d mask, __m512d v) {
    return _mm512_castsi512_pd(_mm512_andnot_si512(_mm512_castpd_si512(mask), _mm512_castpd_si512(v)));
}
KIV_LANES __m512d xorOf(__m512d a, __m512d b) {
    return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
}
KIV_LANES __mmask8 greater(__m512d a, __m512d b) {
    return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ);
}
KIV_LANES __mmask8 less(__m512d a, __m512d b) {
    return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ);
}
KIV_LANES __m512d minOf(__m512d a, __m512d b) {
    return _mm512_min_pd(a, b);
}
KIV_LANES __m512d maxOf(__m512d a, __m512d b) {
    return _mm512_max_pd(a, b);
}
KIV_LANES __mmask8 bothOf(__mmask8 a, __mmask8 b) {
    return static_cast<__mmask8>(a & b);
}
// v where the mask is clear, 0 where it is set.
KIV_LANES __m512d clearWhere(__mmask8 mask, __m512d v) {
    return _mm512_maskz_mov_pd(static_cast<__mmask8>(~mask), v);
}
KIV_LANES __m512d select(__mmask8 mask, __m512d a, __m512d b) {
    return _mm512_mask_blend_pd(mask, b, a);
}
KIV_LANES __m256 absF(__m256 v) {
    return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
}
KIV_LANES __m256 subF(__m256 a, __m256 b) {
    return _mm256_sub_ps(a, b);
}
KIV_LANES __m256 limitUnitF(__m256 v) {
    return _mm256_max_ps(_mm256_set1_ps(-1.0f), _mm256_min_ps(_mm256_set1_ps(1.0f), v));
}
#endif

// The masks of two and four lanes are vectors of all ones or all zeros.
template <typename D> KIV_LANES D bothOf(D a, D b) {
    return andOf(a, b);
}
template <typename D> KIV_LANES D clearWhere(D mask, D v) {
    return andNot(mask, v);
}
template <typename D> KIV_LANES D select(D mask, D a, D b) {
    return orOf(andOf(mask, a), andNot(mask, b));
}

template <typename D> KIV_LANES D abs(D v) {
    return andNot(splat<D>(-0.0), v);
}
KIV_LANES __m128 absF(__m128 v) {
    return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
}
KIV_LANES __m128 subF(__m128 a, __m128 b) {
    return _mm_sub_ps(a, b);
}
// What the frame makes of an input sample: a value that is not finite becomes 0, and so does a
// non-zero magnitude below the flush threshold. The same steps as blockops::cleanLanes, of which
// the wide sources may not take a copy built for another instruction set.
KIV_LANES __m128 cleanF(__m128 x) {
    const __m128 a = absF(x);
    const __m128 finite = _mm_cmple_ps(a, _mm_set1_ps(FLT_MAX));
    const __m128 tiny =
        _mm_and_ps(_mm_cmplt_ps(a, _mm_set1_ps(kFlushThreshold)), _mm_cmpgt_ps(a, _mm_setzero_ps()));
    return _mm_and_ps(_mm_andnot_ps(tiny, finite), x);
}
#if defined(KIV_BANDS_EIGHT_LANES)
KIV_LANES __m256 cleanF(__m256 x) {
    return _mm256_set_m128(cleanF(_mm256_extractf128_ps(x, 1)), cleanF(_mm256_castps256_ps128(x)));
}
#endif
// Rounded to float and back: what storing a double in a float and reading it again gives.
template <typename D> KIV_LANES D stored(D v) {
    return wide<D>(narrow(v));
}
// Set where a flush replaces the value by 0: a non-zero magnitude below the threshold.
template <typename D> KIV_LANES auto tiny(D v, D threshold) {
    const D a = abs(v);
    return bothOf(less(a, threshold), greater(a, splat<D>(0.0)));
}
KIV_LANES __m128 tinyF(__m128 v, __m128 threshold) {
    const __m128 a = absF(v);
    return _mm_and_ps(_mm_cmplt_ps(a, threshold), _mm_cmpgt_ps(a, _mm_setzero_ps()));
}
// A non-zero magnitude below the threshold becomes 0 (a NaN passes).
template <typename D> KIV_LANES D flush(D v, D threshold) {
    return clearWhere(tiny(v, threshold), v);
}
KIV_LANES __m128 flushF(__m128 v, __m128 threshold) {
    return _mm_andnot_ps(tinyF(v, threshold), v);
}
// v > 1 ? 1 : v < -1 ? -1 : v (a NaN passes).
KIV_LANES __m128 limitUnitF(__m128 v) {
    return _mm_max_ps(_mm_set1_ps(-1.0f), _mm_min_ps(_mm_set1_ps(1.0f), v));
}
// The body shaper of the body band (Drive 1.08, Mix 1.1) and, with Drive and Mix 1, of the bass
// band's low part: h = x (0.9 + a (1 - |x|)), replaced by x where it passes 1 on the side of x.
template <typename D> KIV_LANES D shaperDrive(D x, D ax, D a) {
    const D one = splat<D>(1.0);
    const D h = mul(x, add(splat<D>(0.9), mul(a, sub(one, ax))));
    // (x > 0 and h > 1) or (x < 0 and h < -1) is h with the sign of x taken off above 1: for a
    // negative x the sign flip makes h < -1 into -h > 1, and for x = 0 or a NaN it fails, as
    // both do (h is then 0 or a NaN).
    return select(greater(xorOf(h, andOf(x, splat<D>(-0.0))), one), x, h);
}
// 1 - ax^2 d (1 - ax)
template <typename D> KIV_LANES D shaperCurve(D ax, D d) {
    const D one = splat<D>(1.0);
    return sub(one, mul(mul(mul(ax, ax), d), sub(one, ax)));
}

// processBody: the sample and the result are floats; the band keeps no state.
template <typename D> struct BodyMix {
    D a, w, a11, threshold;
    explicit BodyMix(float amount)
        : a(splat<D>(amount)), w(splat<D>(stored(1.0 - static_cast<double>(amount)))),
          a11(splat<D>(1.1 * static_cast<double>(amount))), threshold(splat<D>(kFlushThreshold)) {}
    KIV_LANES FloatsOf<D> apply(FloatsOf<D> in) const {
        const D x = wide<D>(in);
        const D ax = abs(x);
        const D h = shaperDrive(x, ax, a);
        const D d = abs(sub(ax, abs(mul(splat<D>(1.08), h))));
        const D y = add(mul(x, w), mul(mul(a11, h), shaperCurve(ax, d)));
        return narrow(flush(y, threshold));
    }
};

// The feed-forward part of a high-pass section: a0 x + a1 x1 + a2 x2.
template <typename D> struct HighPassFeed {
    D a0, a1, a2;
    HighPassFeed(const Biquad& l, const Biquad& r)
        : a0(pairOf<D>(l.a0, r.a0)), a1(pairOf<D>(l.a1, r.a1)), a2(pairOf<D>(l.a2, r.a2)) {}
    KIV_LANES D apply(D x, D x1, D x2) const { return add(add(mul(a0, x), mul(a1, x1)), mul(a2, x2)); }
};

// The feed-forward part of the notch: c0 (x + x2) + c1 x1.
template <typename D> struct NotchFeed {
    D c0, c1;
    NotchFeed(const NotchFilter& l, const NotchFilter& r)
        : c0(pairOf<D>(l.c0, r.c0)), c1(pairOf<D>(l.c1, r.c1)) {}
    KIV_LANES D apply(D x, D x1, D x2) const { return add(mul(c0, add(x, x2)), mul(c1, x1)); }
};

// The input history of a section for both channels, as doubles (each holds a float value).
struct InputHistory {
    __m128d x1, x2;
    template <typename Filter>
    InputHistory(const Filter& l, const Filter& r)
        : x1(pairOf<__m128d>(l.x1, r.x1)), x2(pairOf<__m128d>(l.x2, r.x2)) {}
    KIV_LANES void push(__m128d x) {
        x2 = x1;
        x1 = x;
    }
};

// The output history of a section: y1 and y2 of both channels.
struct OutputHistory {
    __m128d y1, y2;
    template <typename Filter>
    OutputHistory(const Filter& l, const Filter& r)
        : y1(pairOf<__m128d>(l.y1, r.y1)), y2(pairOf<__m128d>(l.y2, r.y2)) {}
};

KIV_LANES float lowLane(__m128d v) {
    return static_cast<float>(_mm_cvtsd_f64(v));
}
KIV_LANES float highLane(__m128d v) {
    return static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(v, v)));
}
template <typename Filter> void saveOutputs(const OutputHistory& out, Filter& l, Filter& r) {
    l.y1 = lowLane(out.y1);
    r.y1 = highLane(out.y1);
    l.y2 = lowLane(out.y2);
    r.y2 = highLane(out.y2);
}
template <typename Filter>
void saveHistory(const InputHistory& in, const OutputHistory& out, Filter& l, Filter& r) {
    l.x1 = lowLane(in.x1);
    r.x1 = highLane(in.x1);
    l.x2 = lowLane(in.x2);
    r.x2 = highLane(in.x2);
    saveOutputs(out, l, r);
}

// The bass band's recursion: from the feed-forward sum to the flushed high part.
struct BassRecursion {
    __m128d b1, b2, threshold;
    OutputHistory y;
    BassRecursion(const Biquad& l, const Biquad& r)
        : b1(pairOf<__m128d>(l.b1, r.b1)), b2(pairOf<__m128d>(l.b2, r.b2)),
          threshold(_mm_set1_pd(kFlushThreshold)), y(l, r) {}
    KIV_LANES __m128d step(__m128d feed) {
        const __m128d sum = sub(sub(feed, mul(b1, y.y1)), mul(b2, y.y2));
        const __m128d flushed = tiny(sum, threshold);
        y.y2 = y.y1;
        // The flush leaves the value or +0, and +0 is still +0 once stored: the mask may as well act
        // after the rounding, which then starts without waiting for it.
        y.y1 = andNot(flushed, stored(sum));
        return andNot(flushed, sum);
    }
};

// What the bass band makes of its input and its high part; Shaped for an amount above 0.5.
template <typename D, bool Shaped> struct BassMix {
    D d, e, oneMinusD, threshold;
    explicit BassMix(float amount)
        : d(splat<D>(stored(2.0 * (static_cast<double>(amount) - 0.5)))),
          e(splat<D>(stored(2.0 * static_cast<double>(amount)))),
          oneMinusD(splat<D>(1.0 - stored(2.0 * (static_cast<double>(amount) - 0.5)))),
          threshold(splat<D>(kFlushThreshold)) {}
    KIV_LANES FloatsOf<D> apply(D x, D hp) const {
        const D low = stored(sub(x, hp));
        if constexpr (!Shaped) return narrow(add(hp, mul(e, low)));
        const D al = abs(low);
        const D h = shaperDrive(low, al, d);
        const D dist = abs(sub(al, abs(h)));
        const D out = add(hp, add(mul(oneMinusD, low), mul(mul(d, h), shaperCurve(al, dist))));
        return narrow(flush(out, threshold));
    }
};

// The mid band's recursion: the notch output, unclamped, with its offset.
struct MidRecursion {
    __m128d d1, d2;
    OutputHistory y;
    MidRecursion(const NotchFilter& l, const NotchFilter& r)
        : d1(pairOf<__m128d>(l.d1, r.d1)), d2(pairOf<__m128d>(l.d2, r.d2)), y(l, r) {}
    KIV_LANES __m128d step(__m128d feed) {
        const __m128d v = add(sub(sub(feed, mul(d1, y.y1)), mul(d2, y.y2)), _mm_set1_pd(1e-25));
        y.y2 = y.y1;
        y.y1 = stored(v);
        return v;
    }
};

template <typename D> struct MidMix {
    D factor, threshold;
    // Above 0.5 the band factor is built as (2a - 1) + 1 from the rounded 2a - 1.
    explicit MidMix(float amount)
        : factor(splat<D>(amount > 0.5f ? stored(static_cast<double>(amount) * 2.0 - 1.0) + 1.0
                                        : stored(static_cast<double>(amount) * 2.0))),
          threshold(splat<D>(kFlushThreshold)) {}
    KIV_LANES FloatsOf<D> apply(D x, D v) const {
        const D vc = maxOf(splat<D>(-1.0), minOf(splat<D>(1.0), v));
        const D band = sub(x, vc);
        const D p = stored(sub(x, band));
        return narrow(flush(add(p, mul(factor, flush(band, threshold))), threshold));
    }
};

// The treble band works on floats where its values are floats: the high part, its clamped form, the
// low part and the follower. A sum or difference of two floats rounded once to a float is the same
// whether it is formed in float or in double, and so are comparisons, minimum and maximum, and the
// flush against a float threshold.
struct TrebleRecursion {
    __m128d b1, b2;
    __m128 threshold;
    OutputHistory y;
    TrebleRecursion(const Biquad& l, const Biquad& r, float flushThreshold)
        : b1(pairOf<__m128d>(l.b1, r.b1)), b2(pairOf<__m128d>(l.b2, r.b2)),
          threshold(_mm_set1_ps(flushThreshold)), y(l, r) {}
    // The high part, stored and flushed.
    KIV_LANES __m128 step(__m128d feed) {
        const __m128 hp = flushF(narrow(sub(sub(feed, mul(b1, y.y1)), mul(b2, y.y2))), threshold);
        y.y2 = y.y1;
        y.y1 = wide<__m128d>(hp);
        return hp;
    }
};

// The treble follower above the neutral boost: from the clamped high part, the follower's output f.
struct Follower {
    __m128 value;
    Follower(float l, float r) : value(_mm_set_ps(0.0f, 0.0f, r, l)) {}
    KIV_LANES __m128 step(__m128 hf) {
        const __m128d h = wide<__m128d>(hf);
        const __m128d offset = _mm_set1_pd(1e-10);
        const __m128d F = wide<__m128d>(value);
        const __m128 ff = limitUnitF(narrow(add(F, offset)));
        const __m128d f = wide<__m128d>(ff);
        const __m128d t = wide<__m128d>(absF(_mm_add_ps(hf, value)));
        const __m128d r = wide<__m128d>(absF(narrow(add(mul(t, h), offset))));
        // e = stored(h - f) is positive exactly when h > f and 0 exactly when h == f: the rounding
        // keeps the sign, and a difference of two floats is never rounded to 0. A NaN fails both.
        const __m128d towardUp = greater(h, f);
        const __m128d moves = unequal(h, f);
        const __m128d m = abs(add(sub(h, f), offset));
        const __m128d q =
            add(mul(mul(_mm_set1_pd(0.03), m), mul(_mm_set1_pd(39.4), sub(_mm_set1_pd(1.0), r))), offset);
        // F + q toward a positive e, F - q (that is F + (-q)) otherwise, and F + (-0) = F for e = 0:
        // the follower that stays is then the moved one, and the selection before the clamp goes.
        const __m128d signedQ = xorOf(andOf(q, moves), andNot(towardUp, _mm_set1_pd(-0.0)));
        value = limitUnitF(narrow(add(F, signedQ)));
        return ff;
    }
    void save(float& l, float& r) const {
        l = _mm_cvtss_f32(value);
        r = _mm_cvtss_f32(_mm_shuffle_ps(value, value, 1));
    }
};

// What the treble band makes of its input, its high part and (Tracking) the follower's output.
template <typename D, bool Tracking> struct TrebleMix {
    D g, k, oneMinusK, threshold;
    TrebleMix(float hiBoost, float mix, float flushThreshold)
        : g(splat<D>(stored(static_cast<double>(hiBoost) / double(kNeutralBoost)))), k(splat<D>(mix)),
          oneMinusK(splat<D>(1.0 - static_cast<double>(mix))), threshold(splat<D>(flushThreshold)) {}
    KIV_LANES FloatsOf<D> apply(FloatsOf<D> in, FloatsOf<D> hp, FloatsOf<D> ff) const {
        const D low = wide<D>(subF(in, hp));
        const D h = wide<D>(limitUnitF(hp));
        if constexpr (!Tracking) return narrow(add(mul(g, h), low));
        const D out = add(add(low, mul(k, wide<D>(ff))), mul(oneMinusK, h));
        return narrow(flush(out, threshold));
    }
};

// The bands of a block as one number: body off or on (0, 1), bass off, cutting or boosting (0 to 2),
// mid off or on (0, 1), treble off, cutting or boosting (0 to 2), in that order from the lowest digit.
constexpr int kBandSets = 2 * 3 * 2 * 3;

inline int bandSetOf(const BandSettings& b) {
    const int bass = !b.bass ? 0 : b.bassAmount > 0.5f ? 2 : 1;
    const int treble = !b.treble ? 0 : b.hiBoost > kNeutralBoost ? 2 : 1;
    return (b.body ? 1 : 0) + 2 * bass + 6 * (b.mid ? 1 : 0) + 12 * treble;
}

template <int Set> struct BandSet {
    static constexpr bool body = Set % 2 != 0, mid = Set / 6 % 2 != 0;
    static constexpr bool bass = Set / 2 % 3 != 0, bassShaped = Set / 2 % 3 == 2;
    static constexpr bool treble = Set / 12 != 0, trebleTracking = Set / 12 == 2;
};

} // namespace bandlanes
} // namespace
} // namespace dsp

KIV_LANE_TEMPLATES_END
