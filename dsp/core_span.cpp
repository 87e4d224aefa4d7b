// The core's span marking four lanes at a time (SSE2), the form every processor has.
#include "dsp/core_span.h"

#include <cstring>
#include <emmintrin.h>

namespace dsp {

namespace {

// a where the mask is set, b elsewhere.
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Sixteen lanes of masks as sixteen bits from bit `at` (a multiple of 16).
inline void putMarks(uint64_t* bits, int32_t at, const __m128i m[4]) {
    const __m128i packed = _mm_packs_epi16(_mm_packs_epi32(m[0], m[1]), _mm_packs_epi32(m[2], m[3]));
    const uint16_t b = static_cast<uint16_t>(_mm_movemask_epi8(packed));
    std::memcpy(reinterpret_cast<unsigned char*>(bits) + at / 8, &b, sizeof b);
}

} // namespace

int32_t markSpan4(SpanStart& span, int32_t count, SpanMarks& marks) {
    const __m128 zero = _mm_setzero_ps();
    const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
    const __m128i belowFull = _mm_set1_epi32(static_cast<int>(kFullScaleBits - 1));
    // Carried from one four to the next: the last sample (lane 3), the last difference (lane 3,
    // standing for the slope before the span, whose sign alone is used) and the extremum.
    __m128 last = _mm_set1_ps(span.prev);
    __m128 lastDiff = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(span.slopeBits)));
    __m128i ext = _mm_set1_epi32(static_cast<int>(span.extBits));
    int32_t done = 0;
    for (; done < count; done += 16) {
        const float* w = span.work + done;
        const float* k = span.knee + done;
        float* d = span.delay + done;
        __m128i closes[4], loud[4], moves[4];
        __m128 odd = zero; // a sample or a difference of 0
        const __m128 lastIn = last, lastDiffIn = lastDiff;
        const __m128i extIn = ext;
        for (int q = 0; q < 4; ++q) {
            const __m128 u = _mm_mul_ps(_mm_loadu_ps(w + 4 * q), _mm_loadu_ps(k + 4 * q));
            _mm_storeu_ps(d + 4 * q, u);
            // Each lane's previous sample and previous difference.
            const __m128 prevs =
                _mm_shuffle_ps(_mm_shuffle_ps(last, u, _MM_SHUFFLE(0, 0, 3, 3)), u, _MM_SHUFFLE(2, 1, 2, 0));
            const __m128 diff = _mm_sub_ps(u, prevs);
            const __m128 before = _mm_shuffle_ps(_mm_shuffle_ps(lastDiff, diff, _MM_SHUFFLE(0, 0, 3, 3)),
                                                 diff, _MM_SHUFFLE(2, 1, 2, 0));
            odd = _mm_or_ps(odd, _mm_or_ps(_mm_cmpeq_ps(u, zero), _mm_cmpeq_ps(diff, zero)));
            const __m128i ub = _mm_castps_si128(u);
            const __m128i db = _mm_castps_si128(diff);
            const __m128i vb = _mm_and_si128(ub, magnitude);
            // A crossing: the sign differs from the previous sample's. A turn: inside the
            // half-wave, the difference's sign differs from the one before.
            const __m128i cross = _mm_srai_epi32(_mm_xor_si128(ub, _mm_castps_si128(prevs)), 31);
            const __m128i turn =
                _mm_andnot_si128(cross, _mm_srai_epi32(_mm_xor_si128(db, _mm_castps_si128(before)), 31));
            // A turn records its magnitude as the extremum, a crossing 0. The extremum before each
            // lane: the latest recorded before it in these four, filled forward, else the one
            // carried in.
            const __m128i moved = _mm_or_si128(turn, cross);
            const __m128i recorded = _mm_andnot_si128(cross, vb);
            __m128i flag = _mm_slli_si128(moved, 4);
            __m128i latest = _mm_slli_si128(recorded, 4);
            latest = select(flag, latest, _mm_slli_si128(latest, 4));
            flag = _mm_or_si128(flag, _mm_slli_si128(flag, 4));
            latest = select(flag, latest, _mm_slli_si128(latest, 8));
            flag = _mm_or_si128(flag, _mm_slli_si128(flag, 8));
            const __m128i extBefore = select(flag, latest, ext);
            closes[q] = _mm_or_si128(cross, _mm_and_si128(turn, _mm_cmplt_epi32(vb, extBefore)));
            loud[q] = _mm_cmpgt_epi32(vb, belowFull);
            moves[q] = moved;
            ext = _mm_shuffle_epi32(select(moved, recorded, extBefore), _MM_SHUFFLE(3, 3, 3, 3));
            last = u;
            lastDiff = diff;
        }
        if (_mm_movemask_ps(odd) != 0) {
            last = lastIn;
            lastDiff = lastDiffIn;
            ext = extIn;
            break;
        }
        putMarks(marks.closes, done, closes);
        putMarks(marks.loud, done, loud);
        putMarks(marks.moves, done, moves);
    }
    span.extBits = static_cast<uint32_t>(_mm_cvtsi128_si32(ext));
    return done;
}

} // namespace dsp
