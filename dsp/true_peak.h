// The true-peak detector in front of the limiter core: an estimate, for every sample, of the largest
// magnitude the band-limited waveform reaches around it, read from points interpolated between the
// samples.
//
// Filter: a polyphase interpolator whose prototype is a sinc windowed by a Kaiser window (beta 6),
// cut off at the Nyquist frequency, kTruePeakTaps input samples a phase, each phase scaled to unity
// gain at 0 Hz (the coefficients are constants: the same floats on every platform). Below 88.2 kHz it reads
// four points a sample (the sample and three between it and the next), from 88.2 kHz on two. A parabola
// through each point and its two neighbours refines a point where the magnitude turns, which catches most of
// what lies between the points. Every estimate is at least the magnitude of the sample itself, so a gain made
// from it never lets a sample pass.
//
// Cost: (factor - 1) x kTruePeakTaps multiplications and additions a sample, plus the refinement,
// eight or sixteen samples side by side where the processor has AVX2 or AVX-512; every form gives the
// same estimates bit for bit (each sample's arithmetic is the same sequence of float operations).
#pragma once

#include <cstdint>

namespace dsp {

constexpr int32_t kTruePeakTaps = 32;
// Samples the estimate of a sample reads on either side of it; the core runs that far behind the
// newest sample while the detector is on.
constexpr int32_t kTruePeakReach = kTruePeakTaps / 2;

// Points read a sample: 4 below 88.2 kHz, 2 from there on.
int32_t truePeakFactor(float sampleRate);

// peaks[i], for i from 0 to count - 1: the estimate of the largest magnitude of the reconstruction of
// x between x[i - 1] and x[i + 1]. Reads x[-kTruePeakReach] to x[count - 1 + kTruePeakReach]. factor
// is 2 or 4 (anything else counts as 4). No allocation.
void truePeaks(const float* x, float* peaks, int32_t count, int32_t factor);

// truePeaks four, eight (AVX2) and sixteen (AVX-512) lanes at a time: the kernels of the tiers
// (dsp/simd.h), which truePeaks runs as the tier in use says. Every width gives the same estimates.
void truePeaks4(const float* x, float* peaks, int32_t count, int32_t factor);
void truePeaks8(const float* x, float* peaks, int32_t count, int32_t factor);
void truePeaks16(const float* x, float* peaks, int32_t count, int32_t factor);

} // namespace dsp
