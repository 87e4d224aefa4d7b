// True peak: the largest magnitude of the band-limited signal between the samples. libsoxr
// oversamples 8x with a steep linear-phase filter (passband to 99.5 % of the Nyquist frequency,
// 28-bit quality), and a parabola through the oversampled points around each maximum finds the
// top between them. Against a 16x reconstruction with a far longer filter (2048 taps a phase) it
// reads at most kTruePeakErrorDb low and 0.05 dB high (tests/kivmax/true_peak_test.cpp); the
// readings apart from it come from content in the last half percent below the Nyquist frequency.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace kivmax {

// How far below the long-filter reference a reading may lie (the largest seen on the test signals
// is 0.032 dB, on clipped audio): the margin a ceiling is steered with.
constexpr double kTruePeakErrorDb = 0.04;

class TruePeakMeter {
  public:
    explicit TruePeakMeter(int channels);
    ~TruePeakMeter();
    TruePeakMeter(const TruePeakMeter&) = delete;
    TruePeakMeter& operator=(const TruePeakMeter&) = delete;
    bool valid() const { return resampler_ != nullptr; }

    // Interleaved frames.
    void add(const float* interleaved, int64_t frames);
    // The largest magnitude (linear). The first call plays out what the filter holds; nothing may
    // be added after it.
    double peak();
    // Only the oversampled points [first, end) count (indices from the first frame added): a
    // meter over one chunk of a longer signal, fed the chunk with the frames its filter needs on
    // either side. onOver, when set, sees where the signal passes full scale: the input frame of
    // every counted point above 1.0.
    void setWindow(int64_t first, int64_t end) {
        windowFirst_ = first;
        windowEnd_ = end;
    }
    void setOverSink(void (*onOver)(void*, int64_t), void* context) {
        onOver_ = onOver;
        overContext_ = context;
    }
    // Ready for a new signal (window and sink cleared).
    void reset();

    static constexpr int kFactor = 8;

  private:
    void scan(const float* out, size_t frames);
    void scanPoints(const float* out, size_t frames, int64_t first);
    int channels_;
    void* resampler_ = nullptr; // soxr_t
    std::vector<float> buffer_;
    std::vector<double> prev1_, prev2_; // the last two oversampled values of each channel
    double peak_ = 0.0;
    int64_t outFrames_ = 0;
    bool finished_ = false;
    int64_t windowFirst_ = 0;
    int64_t windowEnd_ = std::numeric_limits<int64_t>::max();
    void (*onOver_)(void*, int64_t) = nullptr;
    void* overContext_ = nullptr;
};

} // namespace kivmax
