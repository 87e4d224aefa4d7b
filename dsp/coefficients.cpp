#include "dsp/coefficients.h"

#include "dsp/equaliser.h"
#include "dsp/limiter.h"
#include "dsp/tables.h"

#include <algorithm>
#include <cmath>

namespace dsp {

namespace {
constexpr double kPi = 3.1415927f; // pi as the float the designs use
constexpr double kTwoPi = 6.2831855f;
} // namespace

void designHighPass(Biquad& f, double frequency, double sampleRate, bool roundK) {
    // The tangent has its pole at half the sample rate and turns negative beyond it; at 0.49 it is
    // still about 31.8.
    frequency = std::min(frequency, kMaxDesignFraction * sampleRate);
    double k = std::tan(kPi * frequency / sampleRate);
    if (roundK) k = static_cast<float>(k);
    const double k2 = static_cast<float>(k * k);
    const double s = static_cast<float>(std::sqrt(2.0));
    const float a0 = static_cast<float>(1.0 / (k * k + s * k + 1.0));
    f.a0 = a0;
    f.a1 = static_cast<float>(-2.0 * a0);
    f.a2 = a0;
    f.b1 = static_cast<float>(2.0 * (k2 - 1.0) * a0);
    f.b2 = static_cast<float>((k2 - (s * k - 1.0)) * a0);
}

void designNotch(NotchFilter& f, double frequency, double sampleRate) {
    const double w = kTwoPi * frequency / sampleRate;
    const double cw = std::cos(w);
    // The zeros lie on the unit circle and the poles at radius 0.945, whose square is d2. c0
    // brings the gain to 1 at 0 or half the rate, whichever is farther from the notch: for cw = 0
    // it is 0.9465125.
    const float c0 = static_cast<float>(0.945 + 0.003025 / (2.0 * (std::fabs(cw) + 1.0)));
    f.c0 = c0;
    f.c1 = static_cast<float>(-2.0 * c0 * cw);
    f.d1 = static_cast<float>(-1.89 * cw);
    f.d2 = 0.893025f;
}

float inputGainFor(float limiterGain) {
    int i = static_cast<int>(std::trunc(limiterGain));
    // Keeps i + 3 at or below the table's last entry; values under 8 all share entry 11.
    i = std::clamp(i, 8, kPixelLevelSize - 4);
    return pixelLevelTable[i + 3];
}

// Cuts the level toward zero to tenths of a decibel: 98 is 0.5 or -6.02 dB, taken as -6.0, which
// gives 0.501. The floor keeps log10 away from 0, so an input of 0 gives 0.001 and not silence.
float outputGainFor(float outGain) {
    double x = outGain / 196.0;
    if (x < 0.000999) x = 0.000999;
    x = static_cast<float>(x);
    const double level = 20.0 * std::log10(x);
    const double whole = static_cast<float>(std::trunc(level));
    const double tenths = std::trunc((level - whole) * 10.0);
    const double q = whole + tenths * static_cast<double>(0.1f);
    const float gain = static_cast<float>(std::pow(10.0, q / 20.0));
    return gain > 1.0f ? 1.0f : gain;
}

float rampShapeFor(float dullSharp) {
    return static_cast<float>((1.0 - dullSharp / 168.0) * 0.5);
}
float bodyAmountFor(float bodyBoost) {
    return static_cast<float>(bodyBoost / 400.0);
}
// Gives 0 at neutral and 2.35 at twice neutral; TrebleBand uses it only above neutral.
float trebleMixFor(float hiBoost) {
    return static_cast<float>(((hiBoost - double(kNeutralBoost)) / double(kNeutralBoost)) * 282.0 / 120.0);
}

void MaximizerCore::applySettings() {
    ActiveSettings& d = now_;
    const SettingValues& v = d.values = settings_.snapshot();
    const double fs = currentSampleRate_;
    for (ChannelBands& bands : bands_) {
        designHighPass(bands.treble, v.trebleFreq, fs, true);
        designHighPass(bands.bass, v.bassFreq, fs, false);
        designNotch(bands.mid, v.midFreq, fs);
    }
    d.algorithm = algorithmOf(v.algorithm);
    const Shape shape = d.algorithm.shape;
    d.falling = shape == Shape::Falling;
    d.readSmoothed = shape != Shape::Full && !d.algorithm.kneeOn;
    d.kneeSpeed = truncOf(v.softKnee);
    d.link = truncOf(v.stereoLink) == 1;
    d.autoSelect = truncOf(v.autoSelectChannels) == 1;
    const int forced = truncOf(v.forceChannels);
    d.forced = forced == 1 ? ChannelMode::Left : forced == 2 ? ChannelMode::Right : ChannelMode::Stereo;
    d.inputGain = inputGainFor(v.limiterGain);
    d.outputGain = outputGainFor(v.outGain);
    d.rampShape = rampShapeFor(v.dullSharp);
    d.maxSegment = longestSegment(rampLength(d.rampShape), d.readSmoothed);
    d.bands = bandSettingsFor(v);
}

} // namespace dsp
