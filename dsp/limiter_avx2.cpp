// The core's eight-lane span marking and the long lowerings, built for AVX2; called only on
// processors with it (dsp/simd.cpp). The headers come first, built as in every other source; only
// the code after the switch of target is built for AVX2.
#include "dsp/core_span.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

namespace dsp {

namespace {

#define KIV_WIDE __attribute__((always_inline)) inline
// Lanes moved up by one, two and four, zeros coming in.
KIV_WIDE __m256i up1(__m256i x) {
    return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)),
                              _mm256_setzero_si256(), 0x01);
}
KIV_WIDE __m256i up2(__m256i x) {
    return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5)),
                              _mm256_setzero_si256(), 0x03);
}
KIV_WIDE __m256i up4(__m256i x) {
    return _mm256_permute2x128_si256(x, x, 0x08);
}
// a where the mask is set, b elsewhere.
KIV_WIDE __m256i pick(__m256i mask, __m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(b), _mm256_castsi256_ps(a), _mm256_castsi256_ps(mask)));
}
#undef KIV_WIDE

inline void putBits(uint64_t* bits, int32_t at, uint32_t sixteen) {
    const uint16_t b = static_cast<uint16_t>(sixteen);
    std::memcpy(reinterpret_cast<unsigned char*>(bits) + at / 8, &b, sizeof b);
}

} // namespace

// markSpan4 eight lanes at a time, for processors with AVX2: the same marks.
int32_t markSpan8(SpanStart& span, int32_t count, SpanMarks& marks) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256i magnitude = _mm256_set1_epi32(0x7fffffff);
    const __m256i belowFull = _mm256_set1_epi32(static_cast<int>(kFullScaleBits - 1));
    const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6); // lane j from lane j - 1
    const __m256i lastLane = _mm256_set1_epi32(7);
    // Carried: the previous eight samples and differences rotated (lane 0 the last of them),
    // and the extremum in every lane.
    __m256 lastTurned = _mm256_set1_ps(span.prev);
    __m256 lastDiffTurned = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(span.slopeBits)));
    __m256i ext = _mm256_set1_epi32(static_cast<int>(span.extBits));
    int32_t done = 0;
    for (; done < count; done += 16) {
        const float* w = span.work + done;
        const float* k = span.knee + done;
        float* d = span.delay + done;
        const __m256 lastTurnedIn = lastTurned, lastDiffTurnedIn = lastDiffTurned;
        const __m256i extIn = ext;
        __m256 odd = zero;
        uint32_t closes = 0, loud = 0, moves = 0;
        for (int h = 0; h < 2; ++h) {
            const __m256 u = _mm256_mul_ps(_mm256_loadu_ps(w + 8 * h), _mm256_loadu_ps(k + 8 * h));
            _mm256_storeu_ps(d + 8 * h, u);
            const __m256 turned = _mm256_permutevar8x32_ps(u, rotate);
            const __m256 prevs = _mm256_blend_ps(turned, lastTurned, 0x01);
            const __m256 diff = _mm256_sub_ps(u, prevs);
            const __m256 diffTurned = _mm256_permutevar8x32_ps(diff, rotate);
            const __m256 before = _mm256_blend_ps(diffTurned, lastDiffTurned, 0x01);
            odd = _mm256_or_ps(
                odd, _mm256_or_ps(_mm256_cmp_ps(u, zero, _CMP_EQ_OQ), _mm256_cmp_ps(diff, zero, _CMP_EQ_OQ)));
            const __m256i ub = _mm256_castps_si256(u);
            const __m256i db = _mm256_castps_si256(diff);
            const __m256i vb = _mm256_and_si256(ub, magnitude);
            const __m256i cross = _mm256_srai_epi32(_mm256_xor_si256(ub, _mm256_castps_si256(prevs)), 31);
            const __m256i turn = _mm256_andnot_si256(
                cross, _mm256_srai_epi32(_mm256_xor_si256(db, _mm256_castps_si256(before)), 31));
            const __m256i moved = _mm256_or_si256(turn, cross);
            const __m256i recorded = _mm256_andnot_si256(cross, vb);
            __m256i flag = up1(moved);
            __m256i latest = up1(recorded);
            latest = pick(flag, latest, up1(latest));
            flag = _mm256_or_si256(flag, up1(flag));
            latest = pick(flag, latest, up2(latest));
            flag = _mm256_or_si256(flag, up2(flag));
            latest = pick(flag, latest, up4(latest));
            flag = _mm256_or_si256(flag, up4(flag));
            const __m256i extBefore = pick(flag, latest, ext);
            const __m256i closing =
                _mm256_or_si256(cross, _mm256_and_si256(turn, _mm256_cmpgt_epi32(extBefore, vb)));
            const int shift = 8 * h;
            closes |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(closing))) << shift;
            loud |= static_cast<uint32_t>(
                        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(vb, belowFull))))
                    << shift;
            moves |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(moved))) << shift;
            ext = _mm256_permutevar8x32_epi32(pick(moved, recorded, extBefore), lastLane);
            lastTurned = turned;
            lastDiffTurned = diffTurned;
        }
        if (_mm256_movemask_ps(odd) != 0) {
            lastTurned = lastTurnedIn;
            lastDiffTurned = lastDiffTurnedIn;
            ext = extIn;
            break;
        }
        putBits(marks.closes, done, closes);
        putBits(marks.loud, done, loud);
        putBits(marks.moves, done, moves);
    }
    span.extBits = static_cast<uint32_t>(_mm256_extract_epi32(ext, 0));
    return done;
}

void lowerRun8(float* p, int32_t n, float g) {
    int32_t i = 0;
    const __m256 g8 = _mm256_set1_ps(g);
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(p + i, _mm256_min_ps(g8, _mm256_loadu_ps(p + i)));
    for (; i < n; ++i)
        if (g < p[i]) p[i] = g;
}

} // namespace dsp

#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
