#include "dsp/state.h"

namespace dsp {

// Placeholder until the block path lands: nothing is processed.
void MaximizerCore::processBlock(float** /*inputs*/, float** /*outputs*/, int32_t /*frames*/) {
    if (processingReady != 1) return;
}

} // namespace dsp
