// The audio path: the state it keeps between blocks, the settings it takes from the plug-in and the
// meters it shows. Nothing here knows about VST or windows: the plug-in holds a MaximizerCore and
// answers its three host questions.
#pragma once

#include "dsp/relaxed.h"
#include "dsp/settings.h"

#include <atomic>
#include <cstdint>

namespace dsp {

constexpr int kLookAhead = 2400;   // samples every input spends in the delay line
constexpr int kSmoothAhead = 1200; // slots the smoother runs ahead of the read position

// Two poles, two zeros: y = a0 x + a1 x1 + a2 x2 - b1 y1 - b2 y2. Coefficients and histories
// belong to the audio thread (the coefficients are designed there from a settings snapshot, or
// while processing is off).
struct Biquad {
    float x2 = 0, x1 = 0, y2 = 0, y1 = 0;
    float a0 = 0, a1 = 0, a2 = 0, b1 = 0, b2 = 0;
};

// The mid band's notch: v = c0 (x + x2) + c1 x1 - d1 y1 - d2 y2.
struct NotchFilter {
    float c0 = 0, c1 = 0, d1 = 0, d2 = 0;
    float y1 = 0, y2 = 0, x2 = 0, x1 = 0;
};

// One channel of the equaliser: the bass band's high-pass, the mid band's notch, the treble band's
// high-pass and its follower.
struct ChannelBands {
    Biquad bass;
    NotchFilter mid;
    Biquad treble;
    float follow = 0.0f;
};

// One channel of the look-ahead limiter.
struct ChannelState {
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

// What the meters show: written by the audio path once per piece, read by the editor, which also
// lets the peak and gain meters fall back between frames.
struct Meters {
    RelaxedFloat meterPeakL{0.0f}, meterPeakR{0.0f};   // input peak after the input gain
    RelaxedFloat meterFallL{0.0f}, meterFallR{0.0f};   // the peaks' falling speed
    RelaxedFloat meterGainL{1.0f}, meterGainR{1.0f};   // smallest gain applied since the last fall
    RelaxedFloat kneeGainL{1.0f}, kneeGainR{1.0f};     // the knee stage's gain at the end of the piece
    RelaxedInt channelMode{0};                         // 0 stereo, 1 left only, 2 right only
    Relaxed<bool> leftActive{true}, rightActive{true}; // channels processed by the last block

    // Every meter at rest.
    void reset();
};

// What the audio path asks of the host it runs in.
class HostQueries {
  public:
    virtual bool inputConnected(int32_t pin) = 0;
    virtual bool outputConnected(int32_t pin) = 0;
    // The channel selection found automatically has been stored in Force Channels: tell the host.
    virtual void channelModeChanged() = 0;

  protected:
    ~HostQueries() = default;
};

// The look-ahead limiter with its equaliser, for one stereo instance.
class MaximizerCore {
  public:
    explicit MaximizerCore(HostQueries& host);
    ~MaximizerCore();
    MaximizerCore(const MaximizerCore&) = delete;
    MaximizerCore& operator=(const MaximizerCore&) = delete;

    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }
    Meters& meters() { return meters_; }
    const Meters& meters() const { return meters_; }

    // Sizes and allocates every ring and buffer for the host's rate and largest block, sets the
    // start values and applies the settings. Processing stays off (and nothing is held) when memory
    // cannot be had or the sizes do not fit: answers whether processing may start.
    bool resume(float sampleRate, int32_t blockSize);
    // Processing off, buffers released, knee gains back to 1.
    void suspend();
    bool ready() const { return processingReady_.load(); }

    // One host block; accumulate adds to the outputs instead of overwriting them. Null arrays do
    // nothing; a null input channel is silence_, a null output channel is not written. Answers the
    // outputs the block wrote (kWroteLeft, kWroteRight): none while processing is off, one where a
    // channel is forced or the host's buffers leave only one to write.
    static constexpr unsigned kWroteLeft = 1, kWroteRight = 2;
    unsigned process(float** inputs, float** outputs, int32_t frames, bool accumulate);

    // The next block reports the channel selection it finds to the host (automatic selection).
    void announceChannelMode() { announceChannelMode_ = true; }

    // Ring sizes for a sample rate and block size.
    static int32_t ringLengthFor(float sampleRate, int32_t blockSize);
    static int32_t channelLengthFor(float sampleRate, int32_t blockSize);
    // Whether the sizes for a sample rate and block size fit 32-bit counts.
    static bool sizesFit(float sampleRate, int32_t blockSize);

  private:
    friend struct CoreProbe; // white-box tests

    // Takes the settings, decodes them and designs the filters, on the audio thread (or while
    // processing is off).
    void applySettings();
    bool allocateBuffers(float sampleRate, int32_t blockSize);
    void releaseBuffers();
    // Processing off, and no block left inside process (a host that suspends on one thread while
    // another is still in a block waits here for it to leave).
    void stopProcessing();
    unsigned processBlock(float** inputs, float** outputs, int32_t frames, bool accumulate);

    // Which channels a block processes and writes.
    struct Routing {
        ChannelMode mode;
        bool leftOn, rightOn, writeLeft, writeRight;
        bool link;   // the gains of both channels linked (Stereo Link in a stereo block)
        bool direct; // both channels processed and written: the read-out goes straight to the outputs
    };
    // The buffers of one piece of a host block: the host's inputs (or the stand-in silence_), the
    // outputs written (null: not written), n samples (at most the block size of the last resume).
    struct Piece {
        const float* inL;
        const float* inR;
        float* outL;
        float* outR;
        int32_t n;
        bool accumulate; // add to the outputs instead of replacing them
    };

    // The stages of the block path, in order (processPiece runs them on each piece).
    // Routing: the channels the block processes and writes, from the settings and the host's answers
    // (stored in Force Channels under automatic selection).
    Routing routeBlock(float** inputs, float** outputs);
    // Routing of a piece: the meters of a channel left out at rest, and the channel kept in its place
    // in the rings.
    void leaveOutChannels(const Piece& piece, const Routing& routing);
    // Input and equaliser: the inputs into the working buffers, cleaned, through the bands at work.
    // Answers whether a band was at work (without, the input copy is made by the next stage).
    bool inputAndEqualiser(const Piece& piece, const Routing& routing);
    // Input gain and meters: the gain, the peak meters, and an equaliser driven into overflow cleared.
    void inputGainAndMeters(const Piece& piece, const Routing& routing, bool equalised);
    // Knee and link: the knee gains of every sample, linked across the channels, and the knee meters.
    void kneeAndLink(const Piece& piece, const Routing& routing);
    // Core and smoother: the segment gains into the gain ring, then the smoothed ring.
    void coreAndSmoother(const Piece& piece, const Routing& routing);
    // Read-out: the delayed samples times the gains (straight to the outputs when direct), the gain
    // meters, and the slots read back at unity.
    void readOut(const Piece& piece, const Routing& routing);
    // Output: the working buffers with the output gain to the outputs (after a read-out not direct).
    void output(const Piece& piece, const Routing& routing);

    // One piece: the stages after the block's routing.
    void processPiece(const Piece& piece, const Routing& routing);
    // Zeroes the equaliser histories of one channel.
    static void clearEqualiser(ChannelBands& bands);
    // Moves a channel that is left out of a piece of n samples on with the read position.
    void skipChannel(ChannelState& channel, int32_t n);
    // The limiter core over channel c's piece of n samples (work after the input gain, the knee
    // gains in the channel's kneeBuf): straight, or with the true-peak detector (dsp/true_peak.h)
    // while it is on or still holds samples.
    void limitChannel(int c, const float* work, int32_t n, float rampShape, bool falling, int32_t maxSegment);

    HostQueries& host_;
    Settings settings_;
    Meters meters_;
    ActiveSettings now_; // the snapshot in use

    ChannelState channelStates_[2]; // left, right
    ChannelBands bands_[2];         // left, right

    int32_t currentBlockSize_ = 1024;
    float currentSampleRate_ = 44100.0f;
    int32_t ringLength_ = 0;
    // Set (release) once everything a block reads is in place; a block reads it with acquire.
    std::atomic<bool> processingReady_{false};
    std::atomic<int32_t> blocksInFlight_{0};
    bool buffersAllocated_ = false;

    float* workL_ = nullptr;
    float* workR_ = nullptr;
    float* silence_ = nullptr; // block-size zeros standing in for an input channel the host left null
    // The true-peak detector's lane of each channel. samples: the kTruePeakReach knee-gained samples
    // the core took last, then the pending ones it has still to take (the estimate of a sample reads
    // that far after it, so the core runs that far behind while the detector is on), then room for a
    // block; peaks: the estimates of a block. primed: the first part holds what the core took.
    struct TruePeakLane {
        float* samples = nullptr;
        float* peaks = nullptr;
        int32_t pending = 0;
        bool primed = false;
    };
    TruePeakLane truePeakLanes_[2];
    int32_t truePeakFactor_ = 4;
    int32_t gainReadPos_ = 0;
    int32_t gainResetPos_ = 0;
    Relaxed<bool> announceChannelMode_{true};
};

} // namespace dsp
