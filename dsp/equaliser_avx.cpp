// The bands in chunks with units of two frames, built for AVX; called only on processors with it.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#pragma GCC target("avx")
#define KIV_BANDS_FOUR_LANES 1
#endif

#include "dsp/band_chunks.h"

#if defined(KIV_BANDS_CHUNKS)
namespace dsp {

void processBandsChunks4(const BandSettings& b, ChannelState& left, ChannelState& right,
                         Biquad trebleFilters[2], float follow[2], float* bufferL, float* bufferR,
                         const float* sourceL, const float* sourceR, int32_t count) {
    runChunks<__m256d>(b, left, right, trebleFilters, follow, bufferL, bufferR, sourceL, sourceR, count);
}

} // namespace dsp
#endif
