// The limiter core with the true-peak detector in front: while it is on, the core takes each
// channel's knee-gained samples kTruePeakReach samples late, with the estimate of each sample's
// peak on the band-limited waveform (dsp/true_peak.h). The samples keep their ring slots (the
// delay, the read-out and the smoother do not move); only the core's writing position runs behind,
// and its longest segment is shorter by as much, so that every closing still lands in slots not yet
// read. Switched off, the core takes the samples it still holds with their own magnitudes and then
// runs straight again.
#include "dsp/limiter.h"
#include "dsp/state.h"
#include "dsp/true_peak.h"

#include <cmath>
#include <cstring>

namespace dsp {

namespace {

// The interpolator reads 16 samples either side; the reconstruction of content near the Nyquist
// frequency gathers from samples far beyond (the ideal interpolation of a band just under it weighs
// a sample k away by about 1/k), so there the estimate can fall short. Where a sample's
// neighbourhood holds such content, its estimate is raised by kNyquistMargin times the band's
// amplitude there: the largest of the alternating sums of 16 samples (x0 - x1 + x2 - ... - x15,
// which passes a tone at the Nyquist frequency whole, half of one at 0.925 of it and none at 7/8)
// in the 16 samples either side, read at blocks of 8, divided by 16. The factor holds full-scale square
// waves, white noise to the Nyquist frequency, hard-clipped music and a sine at 0.45 of the rate
// within 0.33 dB of the ideal reconstruction (tests/dsp/true_peak_path_test.cpp);
// it is fitted to those signals, a margin and not a bound for every signal. Music, with little
// content there, is hardly touched. Cost: about 2 additions a sample.
constexpr float kNyquistMargin = 0.625f;
constexpr int32_t kMarginChunk = 256;

void addNyquistMargin(const float* x, float* peaks, int32_t count) {
    // Blocks of 8 from x[0]: sums[j + 2] = x[8j] - x[8j + 1] + ... - x[8j + 7], for j from -2 to
    // the block after the last.
    constexpr int32_t kBlocks = kMarginChunk / 8;
    float sums[kBlocks + 3];
    for (int32_t at = 0; at < count; at += kMarginChunk) {
        const int32_t n = count - at < kMarginChunk ? count - at : kMarginChunk;
        const int32_t blocks = (n + 7) / 8;
        for (int32_t j = 0; j < blocks + 3; ++j) {
            const float* b = x + at + 8 * (j - 2);
            sums[j] = ((b[0] - b[1]) + (b[2] - b[3])) + ((b[4] - b[5]) + (b[6] - b[7]));
        }
        float* out = peaks + at;
        for (int32_t j = 0; j < blocks; ++j) {
            // The three windows of 16 that start at 8j - 16, 8j - 8 and 8j: within the 16 samples
            // either side of each sample of the block.
            const float w0 = std::fabs(sums[j] + sums[j + 1]);
            const float w1 = std::fabs(sums[j + 1] + sums[j + 2]);
            const float w2 = std::fabs(sums[j + 2] + sums[j + 3]);
            const float top = std::fmax(std::fmax(w0, w1), w2);
            const float lift = (kNyquistMargin * 0.0625f) * top;
            const int32_t end = 8 * j + 8 < n ? 8 * j + 8 : n;
            for (int32_t i = 8 * j; i < end; ++i)
                out[i] = out[i] + lift;
        }
    }
}

} // namespace

void MaximizerCore::limitChannel(int c, const float* work, int32_t n, float rampShape, bool falling,
                                 int32_t maxSegment) {
    ChannelState& ch = channelStates_[c];
    TruePeakLane& lane = truePeakLanes_[c];
    const bool on = now_.truePeak;
    if (!on && lane.pending == 0) {
        lane.primed = false;
        limiterCore(ch, work, rampShape, n, falling, ringLength_, maxSegment);
        return;
    }
    constexpr int32_t reach = kTruePeakReach;
    float* samples = lane.samples;
    if (!lane.primed) {
        // The samples the core took last, from the delay line.
        int32_t pos = ch.writePos - reach;
        if (pos < 0) pos += ringLength_;
        for (int32_t i = 0; i < reach; ++i) {
            samples[i] = ch.delayLine[pos];
            pos = pos + 1 >= ringLength_ ? 0 : pos + 1;
        }
        lane.primed = true;
    }
    // This piece's knee-gained samples after the pending ones (the products the core forms itself).
    float* fresh = samples + reach + lane.pending;
    for (int32_t i = 0; i < n; ++i)
        fresh[i] = work[i] * ch.kneeBuf[i];
    const int32_t held = lane.pending + n;
    const int32_t taken = on ? (held > reach ? held - reach : 0) : held;
    float* first = samples + reach; // the first sample the core takes
    if (on) {
        truePeaks(first, lane.peaks, taken, truePeakFactor_);
        addNyquistMargin(first, lane.peaks, taken);
    } else {
        for (int32_t i = 0; i < taken; ++i)
            lane.peaks[i] = std::fabs(first[i]);
    }
    limiterCoreGiven(ch, first, lane.peaks, rampShape, taken, falling, ringLength_, maxSegment - reach);
    lane.pending = held - taken;
    std::memmove(samples, samples + taken, sizeof(float) * static_cast<size_t>(reach + lane.pending));
}

} // namespace dsp
