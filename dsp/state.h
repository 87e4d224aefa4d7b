// The state the audio path keeps between blocks and shares with the rest of the plug-in. Nothing
// here knows about VST or windows: the shell derives from MaximizerCore and answers its three host
// questions.
#pragma once

#include "dsp/relaxed.h"

#include <cstdint>

namespace dsp {

constexpr int kNumParamSlots = 20;
constexpr int kLookAhead = 2400;     // samples every input spends in the delay line
constexpr int kSmoothAhead = 1200;   // slots the smoother runs ahead of the read position
constexpr float kFlushThreshold = 2.3283064365386963e-10f; // 2^-32
// Neutral settings, recognised by exact comparison: a boost band at its centre is off, and so is a
// body amount of 0.
constexpr float kNeutralBoost = 141.0f;
constexpr float kNeutralBody = 0.0f;

enum ParamIndex : int {
    kLimiterGain = 0,
    kDullSharp,
    kOutGain,
    kAlgorithm,
    kSoftKnee,
    kStereoLink,
    kBodyBoost,
    kBassBoost,
    kMidBoost,
    kHiBoost,
    kBassFreq,
    kMidFreq,
    kTrebleFreq,
    kAutoSelectChannels,
    kForceChannels,
    kEqOnOff,
    kEqDisplay,
    kNumParams
};

// Two poles, two zeros: y = a0 x + a1 x1 + a2 x2 - b1 y1 - b2 y2. Histories belong to the audio
// thread; the coefficients are rewritten by whichever thread changes a parameter.
struct Biquad {
    float x2 = 0, x1 = 0, y2 = 0, y1 = 0;
    RelaxedFloat a0, a1, a2, b1, b2;
};

// The mid band's notch: v = c0 (x + x2) + c1 x1 - d1 y1 - d2 y2.
struct NotchFilter {
    RelaxedFloat c0, c1, d1, d2;
    float y1 = 0, y2 = 0, x2 = 0, x1 = 0;
};

// One channel of the look-ahead limiter.
struct ChannelState {
    Biquad bassFilter;           // bass band section
    NotchFilter midFilter;       // mid band section
    float lastSlope = 1.0f;      // core: difference recorded at the last reset or extremum
    float* smoothRing = nullptr; // smoothed gains, written by the smoother, read 1200 slots later
    float* gainRing = nullptr;   // raw gains, each slot the minimum of every gain written into it
    float* delayLine = nullptr;  // knee-gained samples, read 2400 slots after they were written
    float* kneeBuf = nullptr;    // knee gain of every sample of the block in progress
    int32_t scanPos = 0;         // core: cursor while a closed segment is written
    int32_t writePos = 0;        // slot of the newest sample
    float kneeGain = 1.0f;       // knee: current gain, 0.1 to 1
    float kneeRelease = 0.0f;    // knee: release acceleration, 0 to 1
    int32_t halfWaveSign = -1;   // core: -1 unknown, 0 negative, 1 positive half-wave
    int32_t segLength = -1;      // core: samples since the segment began
    float lastExtremum = 0.0f;   // core: magnitude at the last extremum, 0 after a reset
    float prevSample = 0.0f;     // core: previous knee-gained sample
    float segPeak = 0.0f;        // core: largest magnitude of the segment
    int32_t smoothPos = 0;       // smoother: slot processed next
    int32_t transitionCount = 1; // smoother: slots since the reference plateau ended
    int32_t plateauLen = 0;      // smoother: length credit of the reference plateau
    float smoothPrev = -1.0f;    // smoother: previous raw gain
    float runLength = 0.0f;      // smoother: consecutive equal raw gains
    float plateauGain = 0.0f;    // smoother: gain of the reference plateau
    int8_t smoothState = 0;      // smoother: 0 idle, 1 first plateau, 2 between, 3 next plateau
    int32_t channelLength = 0;   // floats held by each of the four arrays
};

// Every value the processing reads or writes, plus the parameter values it reads. The plug-in
// object derives from this; the editor reads and relaxes the meters through it.
class MaximizerCore {
  public:
    MaximizerCore();
    virtual ~MaximizerCore();
    MaximizerCore(const MaximizerCore&) = delete;
    MaximizerCore& operator=(const MaximizerCore&) = delete;

    // Derived gains and filter coefficients from paramValue and currentSampleRate.
    void updateCoefficients();

    // The work of resume after the host's rate and block size are known: sizes and allocates every
    // ring and buffer, sets the start values and recomputes the coefficients. Processing stays off
    // (and nothing is held) when memory cannot be had. Answers whether processing may start.
    bool allocateBuffers(float sampleRate, int32_t blockSize);
    // Releases what allocateBuffers took; processing must already be off.
    void releaseBuffers();

    // One host block. accumulateOutput chooses adding to or overwriting the outputs.
    void processBlock(float** inputs, float** outputs, int32_t frames);

    // Ring sizes for a sample rate and block size.
    static int32_t ringLengthFor(float sampleRate, int32_t blockSize);
    static int32_t channelLengthFor(float sampleRate, int32_t blockSize);
    // Whether the sizes for a sample rate and block size fit 32-bit counts.
    static bool sizesFit(float sampleRate, int32_t blockSize);

  protected:
    // One piece of a host block, at most the block size of the last resume: everything after the
    // channel selection. mode is the single-channel mode of the block (0 stereo, 1 left, 2 right).
    void processPiece(float* inL, float* inR, float* outL, float* outR, int32_t n, int mode, bool writeLeft,
                      bool writeRight);
    // Zeroes the equaliser histories of one channel (0 left, 1 right).
    void clearEqualiser(int channel);
    // Moves a channel that is left out of a piece of n samples on with the read position.
    void skipChannel(ChannelState& channel, int32_t n);

    // What the processing asks of its host.
    virtual bool hostInputConnected(int32_t pin) = 0;
    virtual bool hostOutputConnected(int32_t pin) = 0;
    virtual void hostPushParameter(int32_t index) = 0;

  public:
    // Parameters in native units (see the shell's parameter table).
    RelaxedFloat paramValue[kNumParamSlots];

    ChannelState* channelStates = nullptr; // left, right
    ChannelState* channelCursor = nullptr;

    int32_t currentBlockSize = 1024;
    float currentSampleRate = 44100.0f;
    float rateRatio = 1.0f;
    int32_t ringLength = 0;
    RelaxedInt processingReady{0};
    int32_t buffersAllocated = 0;
    int32_t accumulateOutput = 0;

    Biquad trebleFilter[2];
    float trebleFollow[2] = {0, 0};

    RelaxedFloat rampShape, outputGain, inputGain, trebleMix, bodyAmount;

    float outSampleL = 0, outSampleR = 0;
    RelaxedInt channelMode{0}, leftActive{1}, rightActive{1};
    int32_t blockFrames = 0;

    float* workL = nullptr;
    float* workR = nullptr;
    float* inputL = nullptr;
    float* outputL = nullptr;
    float* inputR = nullptr;
    float* outputR = nullptr;
    int32_t gainReadPos = 0;
    int32_t gainResetPos = 0;
    Relaxed<int8_t> announceChannelMode{1};

    RelaxedFloat kneeGainL{1.0f}, kneeGainR{1.0f};
    float appliedGainL = 1.0f, appliedGainR = 1.0f;
    RelaxedFloat meterGainL{1.0f}, meterGainR{1.0f};
    RelaxedFloat meterPeakL{0.0f}, meterPeakR{0.0f};
    RelaxedFloat meterFallL{0.0f}, meterFallR{0.0f};
    float flushThreshold = kFlushThreshold;
};

} // namespace dsp
