// The bands in chunks with units of four frames, built for AVX-512 (its 32 vector registers hold the
// bands' coefficients and histories); called only on processors with it.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#pragma GCC target("avx512f,avx512vl")
#define KIV_BANDS_FOUR_LANES 1
#define KIV_BANDS_EIGHT_LANES 1
// The compiler's own AVX-512 headers start some intrinsics from an undefined vector, which this
// compiler then reports as used uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "dsp/band_chunks.h"

#if defined(KIV_BANDS_CHUNKS)
namespace dsp {

void processBandsChunks8(const BandSettings& b, ChannelState& left, ChannelState& right,
                         Biquad trebleFilters[2], float follow[2], float* bufferL, float* bufferR,
                         const float* sourceL, const float* sourceR, int32_t count) {
    runChunks<__m512d>(b, left, right, trebleFilters, follow, bufferL, bufferR, sourceL, sourceR, count);
}

} // namespace dsp
#endif
