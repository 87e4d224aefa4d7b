// Filter designs and gain mappings of the coefficient update, as plain functions.
#pragma once

#include "dsp/state.h"

namespace dsp {

// Second-order Butterworth high-pass by the bilinear transform. roundK rounds tan() to a float
// first (the treble design does, the bass design does not). The design frequency is kept below
// half the sample rate.
void designHighPass(Biquad& f, double frequency, double sampleRate, bool roundK);
void designNotch(NotchFilter& f, double frequency, double sampleRate);

float inputGainFor(float limiterGain);
float outputGainFor(float outGain);
float rampShapeFor(float dullSharp);
float bodyAmountFor(float bodyBoost);
float trebleMixFor(float hiBoost);

// Highest design frequency of the high-passes, as a fraction of the sample rate.
constexpr double kMaxDesignFraction = 0.49;

} // namespace dsp
