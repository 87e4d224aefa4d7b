// The reference audio path: the audio path's own sources built a second time under a namespace of
// their own, with the knee stage and the limiter core of the first speed round in place of the
// product's. Its interface names no DSP type, so that a test can hold it next to a plug-in instance
// of the product.
#pragma once

#include <cstdint>

namespace oracle {

// What the editor reads after a block.
struct Meters {
    float peakL, peakR, gainL, gainR, fallL, fallR, kneeL, kneeR;
};

class ReferencePath {
  public:
    ReferencePath();
    ~ReferencePath();
    ReferencePath(const ReferencePath&) = delete;
    ReferencePath& operator=(const ReferencePath&) = delete;

    // The parameters in native units, as the product holds them, and the coefficients derived from them.
    void setParameters(const float* native, int count);
    // Resume: rings sized for the rate and the largest block.
    bool resume(float rate, int32_t block);
    void process(float** inputs, float** outputs, int32_t frames, bool accumulate);
    Meters meters() const;

  private:
    struct Core;
    Core* core_;
};

} // namespace oracle
