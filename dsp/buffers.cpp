#include "dsp/alloc.h"
#include "dsp/state.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace dsp {

Relaxed<int> allocationFailCountdown{0};

// Counts down once per call and answers true on the call that finds 1: set to 3, two calls answer
// false, the third true, and later ones false again, as the count rests at 0.
bool allocationShouldFail() {
    const int n = allocationFailCountdown.load();
    if (n <= 0) return false;
    allocationFailCountdown.store(n - 1);
    return n == 1;
}

namespace {

// The single-precision value nearest 1/44100, slightly below it.
constexpr double kInverse44100 = static_cast<double>(1.0f / 44100.0f);

// Slots the look-ahead geometry needs beyond the block: the delay, the longest release ramp ahead
// of the newest sample and one more.
constexpr int32_t kRingHeadroom = kLookAhead + 107;

void resetChannel(ChannelState& ch) {
    ch.lastSlope = 1.0f;
    ch.scanPos = kLookAhead;
    ch.writePos = kLookAhead;
    ch.kneeGain = 1.0f;
    ch.kneeRelease = 0.0f;
    ch.halfWaveSign = -1;
    ch.segLength = -1;
    ch.lastExtremum = 0.0f;
    ch.prevSample = 0.0f;
    ch.segPeak = 0.0f;
    ch.smoothPos = kSmoothAhead;
    ch.transitionCount = 1;
    ch.plateauLen = 0;
    ch.smoothPrev = -1.0f;
    ch.runLength = 0.0f;
    ch.plateauGain = 0.0f;
    ch.smoothState = 0;
}

void releaseChannel(ChannelState& ch) {
    releaseArray(ch.smoothRing);
    releaseArray(ch.gainRing);
    releaseArray(ch.delayLine);
    releaseArray(ch.kneeBuf);
    ch.channelLength = 0;
}

} // namespace

void Meters::reset() {
    meterGainL = 1.0f;
    meterGainR = 1.0f;
    meterPeakL = 0.0f;
    meterPeakR = 0.0f;
    meterFallL = 0.0f;
    meterFallR = 0.0f;
}

MaximizerCore::MaximizerCore(HostQueries& host) : host_(host) {}

MaximizerCore::~MaximizerCore() {
    stopProcessing();
    releaseBuffers();
}

void MaximizerCore::stopProcessing() {
    // Sequentially consistent on both sides: either the block sees processing off, or this sees
    // the block in flight.
    processingReady_.store(false);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    while (blocksInFlight_.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

bool MaximizerCore::resume(float sampleRate, int32_t blockSize) {
    return allocateBuffers(sampleRate, blockSize);
}

void MaximizerCore::suspend() {
    stopProcessing();
    if (buffersAllocated_) releaseBuffers();
    meters_.kneeGainL = 1.0f;
    meters_.kneeGainR = 1.0f;
}

// At 44100 Hz and 512 samples the formula gives 5311, not 5312: the ratio falls just short of 1
// and the sum is truncated. At low enough rates the fixed headroom takes over, because the
// look-ahead does not shrink with the rate.
int32_t MaximizerCore::ringLengthFor(float sampleRate, int32_t blockSize) {
    const double r = sampleRate * kInverse44100;
    const int32_t formula = static_cast<int32_t>(std::trunc(r * 4800.0 + blockSize));
    return std::max(formula, kRingHeadroom + blockSize);
}

// Rounded to a float, the ratio is exactly 1 at 44100 Hz, so with 512 samples this formula gives
// 5314 against 5311 for the ring. The maximum keeps the arrays at least one slot longer than the
// ring at every rate.
int32_t MaximizerCore::channelLengthFor(float sampleRate, int32_t blockSize) {
    const float ratio = static_cast<float>(sampleRate * kInverse44100);
    const int32_t formula = static_cast<int32_t>(std::trunc(static_cast<double>(ratio) * 4802.0 + blockSize));
    return std::max(formula, ringLengthFor(sampleRate, blockSize) + 1);
}

// Whether every size the geometry derives from this rate and block size is a count a 32-bit
// integer holds (the sizes are computed in 32 bits).
bool MaximizerCore::sizesFit(float sampleRate, int32_t blockSize) {
    constexpr double kMaxCount = 2147483647.0 - 4096.0; // with room for the rounding of the ratio
    const double r = sampleRate * kInverse44100;
    // Written as a negation so that a NaN rate is refused too.
    if (!(r > 0.0) || blockSize <= 0) return false;
    // Summed in double, where the terms cannot wrap: the work buffers, the channel formula and the
    // headroom minimum.
    const double largest = std::max({2.0 * blockSize + 10.0, r * 4802.0 + blockSize,
                                     static_cast<double>(kRingHeadroom) + blockSize + 1.0});
    return largest <= kMaxCount;
}

bool MaximizerCore::allocateBuffers(float sampleRate, int32_t blockSize) {
    stopProcessing();
    releaseBuffers();
    // A rate or block size beyond every 32-bit count leaves processing off.
    if (!sizesFit(sampleRate, blockSize)) return false;

    currentBlockSize_ = blockSize;
    currentSampleRate_ = sampleRate;
    ringLength_ = ringLengthFor(currentSampleRate_, currentBlockSize_);

    workL_ = tryNewArray<float>(2 * currentBlockSize_ + 10);
    workR_ = tryNewArray<float>(2 * currentBlockSize_ + 10);
    silence_ = tryNewArray<float>(currentBlockSize_);
    if (silence_) std::fill_n(silence_, currentBlockSize_, 0.0f);

    for (ChannelBands& bands : bands_)
        clearEqualiser(bands);
    settings_.takeChanged();
    applySettings();

    gainReadPos_ = 0;
    gainResetPos_ = ringLength_;
    meters_.reset();

    buffersAllocated_ = false;
    bool complete = workL_ && workR_ && silence_;
    {
        const int32_t length = channelLengthFor(currentSampleRate_, currentBlockSize_);
        for (int c = 0; c < 2 && complete; ++c) {
            ChannelState& ch = channelStates_[c];
            ch.smoothRing = tryNewArray<float>(length);
            ch.gainRing = tryNewArray<float>(length);
            ch.delayLine = tryNewArray<float>(length);
            ch.kneeBuf = tryNewArray<float>(length);
            if (!ch.smoothRing || !ch.gainRing || !ch.delayLine || !ch.kneeBuf) {
                complete = false;
                break;
            }
            ch.channelLength = length;
            std::fill_n(ch.smoothRing, length, 1.0f);
            std::fill_n(ch.gainRing, length, 1.0f);
            std::fill_n(ch.kneeBuf, length, 1.0f);
            std::fill_n(ch.delayLine, length, kFlushThreshold);
            resetChannel(ch);
        }
    }
    buffersAllocated_ = true;
    if (!complete) {
        releaseBuffers();
        return false;
    }

    if (now_.autoSelect) announceChannelMode_ = true;
    processingReady_.store(true, std::memory_order_release);
    return true;
}

void MaximizerCore::releaseBuffers() {
    if (buffersAllocated_ || workL_ || workR_ || silence_) {
        releaseChannel(channelStates_[0]);
        releaseChannel(channelStates_[1]);
        releaseArray(workL_);
        releaseArray(workR_);
        releaseArray(silence_);
    }
    buffersAllocated_ = false;
}

} // namespace dsp
