// The bands in chunks with units of two frames, built for AVX; called only on processors with it.
// The headers of the library and of the system come first, built as in every other source; only the
// band code after the switch of target is built for AVX.
#include "dsp/blockops.h"
#include "dsp/equaliser.h"
#include "dsp/state.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <utility>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KIV_BANDS_TARGET 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC target("avx")
#endif
#define KIV_BANDS_FOUR_LANES 1
#endif

#include "dsp/band_chunks.h"

#if defined(KIV_BANDS_CHUNKS)
namespace dsp {

void processBandsChunks4(const BandSettings& b, ChannelBands& left, ChannelBands& right,
                         const StereoBlock& block) {
    runChunks<__m256d>(b, left, right, block);
}

} // namespace dsp
#endif

#if defined(KIV_BANDS_TARGET) && defined(__clang__)
#pragma clang attribute pop
#endif
