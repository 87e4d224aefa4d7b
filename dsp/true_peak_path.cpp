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
    } else {
        for (int32_t i = 0; i < taken; ++i)
            lane.peaks[i] = std::fabs(first[i]);
    }
    limiterCoreGiven(ch, first, lane.peaks, rampShape, taken, falling, ringLength_, maxSegment - reach);
    lane.pending = held - taken;
    std::memmove(samples, samples + taken, sizeof(float) * static_cast<size_t>(reach + lane.pending));
}

} // namespace dsp
