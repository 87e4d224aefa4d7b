// True peak: the largest magnitude of the band-limited signal between the samples, found by 8x
// polyphase oversampling with a long Kaiser-windowed sinc (64 input samples a phase) and a
// parabola through the oversampled points around each new maximum. Against a 16x reconstruction
// with a far longer filter it reads within kTruePeakErrorDb (tests/kivmax/true_peak_test.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace kivmax {

// The largest difference from the long-filter reference seen on the test signals, rounded up: the
// margin a ceiling is steered with.
constexpr double kTruePeakErrorDb = 0.01;

class TruePeakMeter {
  public:
    explicit TruePeakMeter(int channels);
    // Interleaved frames.
    void add(const float* interleaved, int64_t frames);
    // The largest magnitude so far (linear), with the samples still in the filter played out.
    double peak() const;
    // Oversampled points above full scale so far (the filter's delay of kTaps / 2 samples behind).
    int64_t overs() const { return overs_; }

    static constexpr int kFactor = 8;
    static constexpr int kTaps = 64; // input samples a phase

  private:
    struct Channel {
        std::vector<float> history; // kTaps samples written twice, so any window is contiguous
        int pos = 0;
        double prev2 = 0.0, prev1 = 0.0; // the last two oversampled values
        double peak = 0.0;
    };
    void push(Channel& ch, float x);
    int channels_;
    int64_t overs_ = 0;
    std::vector<Channel> state_;
};

} // namespace kivmax
