// The bands in chunks with units of four frames, built for AVX-512 (its 32 vector registers hold the
// bands' coefficients and histories); called only on processors with it.
// The headers of the library and of the system come first, built as in every other source; only the
// band code after the switch of target is built for AVX-512.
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
#pragma clang attribute push(__attribute__((target("avx512f,avx512vl"))), apply_to = function)
#else
#pragma GCC target("avx512f,avx512vl")
// This compiler's own AVX-512 headers start some intrinsics from an undefined vector, which it
// then reports as used uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#define KIV_BANDS_FOUR_LANES 1
#define KIV_BANDS_EIGHT_LANES 1
#endif

#include "dsp/band_chunks.h"

#if defined(KIV_BANDS_CHUNKS)
namespace dsp {

void processBandsChunks8(const BandSettings& b, ChannelBands& left, ChannelBands& right,
                         const StereoBlock& block) {
    runChunks<__m512d>(b, left, right, block);
}

} // namespace dsp
#endif

#if defined(KIV_BANDS_TARGET) && defined(__clang__)
#pragma clang attribute pop
#endif
