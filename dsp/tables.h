// Tables shared by every instance in the process: the meters' calibrated level scale (pixel
// positions 0 to 405, 0 dB at 210) in both directions, and the triangular ramp weights of the
// limiter core.
#pragma once

#include <atomic>
#include <cstdint>

namespace dsp {

constexpr int kLevelTableSize = 1000001; // amplitude 0..1 in millionths
constexpr int kOverTableSize = 6001;     // amplitude 1..7 in thousandths above 1
constexpr int kPixelLevelSize = 400;     // pixel position 0..399
constexpr int kRampSize = 211;           // rows and columns 0..210

extern int16_t levelPixelTable[kLevelTableSize];
extern int16_t overPixelTable[kOverTableSize];
extern float pixelLevelTable[kPixelLevelSize];
extern float rampTable[kRampSize * kRampSize]; // [row * 211 + column]

// Number of live plug-in objects, from any thread.
extern std::atomic<int> liveInstanceCount;

// Fills all four tables once per process; safe to call from several threads at once.
void buildTables();

inline float rampWeight(int row, int column) {
    return rampTable[row * kRampSize + column];
}

} // namespace dsp
