#include "dsp/tables.h"

#include <cmath>

namespace dsp {

int16_t levelPixelTable[kLevelTableSize];
int16_t overPixelTable[kOverTableSize];
float pixelLevelTable[kPixelLevelSize];
float rampTable[kRampSize * kRampSize];
std::atomic<int> liveInstanceCount{0};

namespace {

struct ScalePoint {
    int index;
    int position;
};

// The level scale below full scale: amplitude in millionths to pixel position. The last point only
// gives the slope after 0 dB; no entry reaches it.
constexpr ScalePoint kLowerScale[] = {{0, 0},        {16, 11},      {1000, 35},     {99997, 64},
                                      {281830, 93},  {354803, 120}, {446670, 138},  {562324, 158},
                                      {707924, 177}, {891224, 196}, {1000000, 210}, {1000010, 220}};

// Above full scale: (amplitude - 1) in thousandths to pixel position, +1 dB per mark up to 7.0.
constexpr ScalePoint kUpperScale[] = {{0, 210},    {123, 220},  {259, 230},  {409, 240},  {586, 250},
                                      {776, 259},  {994, 270},  {1239, 278}, {1499, 288}, {1825, 299},
                                      {2152, 310}, {2534, 324}, {2969, 339}, {3446, 353}, {4004, 368},
                                      {4604, 381}, {5284, 395}, {6000, 405}, {7000, 415}};

float slopeOf(const ScalePoint* points, int segment) {
    const ScalePoint& a = points[segment];
    const ScalePoint& b = points[segment + 1];
    return static_cast<float>(static_cast<double>(b.position - a.position) / (b.index - a.index));
}

// Walks one half of the scale: entry i is the integer part of a running position that advances by
// the segment's slope and snaps to each point's position once that point's entry is written. Each
// new integer position records, in pixelLevelTable, the amplitude at which the scale reaches it.
template <int N>
void walkScale(int16_t* table, int last, const ScalePoint (&points)[N], double start, float slope,
               double amplitudeOffset, float amplitudeStep) {
    double v = start;
    float s = slope;
    int segment = 0;
    float recorded = -1.0f;
    for (int i = 0; i <= last; ++i) {
        table[i] = static_cast<int16_t>(std::trunc(v));
        v += s;
        if (segment + 1 < N - 1 && i == points[segment + 1].index) {
            ++segment;
            v = points[segment].position;
            s = slopeOf(points, segment);
        }
        const int pos = static_cast<int>(std::trunc(v));
        if (pos != static_cast<int>(std::trunc(recorded))) {
            if (pos >= 0 && pos < kPixelLevelSize)
                pixelLevelTable[pos] =
                    static_cast<float>((i + amplitudeOffset) * static_cast<double>(amplitudeStep));
            recorded = static_cast<float>(v);
        }
    }
}

} // namespace

namespace {

void fillTables() {
    walkScale(levelPixelTable, kLevelTableSize - 1, kLowerScale, 0.0, 11.0f / 16.0f, 0.0, 0.000001f);
    walkScale(overPixelTable, kOverTableSize - 1, kUpperScale, 210.0, 0.08130081f, 1000.0, 0.001f);

    for (int n = 0; n < kRampSize; ++n) {
        if (n == 0) {
            for (int r = 0; r < kRampSize; ++r)
                rampTable[r * kRampSize] = 1.0f;
            continue;
        }
        for (int r = n; r >= 0; --r) {
            const double q = static_cast<double>(r) / n;
            rampTable[r * kRampSize + n] = static_cast<float>(q <= 0.5 ? 4.0 * q : 4.0 * (1.0 - q));
        }
    }
}

} // namespace

void buildTables() {
    // The tables never change once built: the first caller fills them, any other caller in the
    // meantime waits (instances are made on the user-interface threads, never on the audio thread).
    static const bool built = (fillTables(), true);
    (void)built;
}

} // namespace dsp
