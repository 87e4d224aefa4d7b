// A deterministic, music-like stereo test signal: chords, a bass line, a kick drum, a snare and
// hi-hats, each with its own stereo placement, normalised to a peak of 1.0 and then driven by a gain.
// The same seed always gives the same samples on every machine (integer noise, double arithmetic).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kivbench {

struct StereoSignal {
    std::vector<float> left, right;
    int64_t frames() const { return static_cast<int64_t>(left.size()); }
};

// 32-bit linear congruential noise in -1..1, identical everywhere.
class Noise {
  public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    double next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(static_cast<int32_t>(state_)) / 2147483648.0;
    }

  private:
    uint32_t state_;
};

// seconds of signal at rate, peak-normalised to 1.0, then multiplied by 10^(driveDb/20).
inline StereoSignal makeMusicSignal(double seconds, double rate, double driveDb) {
    const int64_t n = static_cast<int64_t>(seconds * rate);
    std::vector<double> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
    const double twoPi = 6.283185307179586;
    const double beat = 0.5; // 120 beats per minute
    // A progression of four chords (semitones above A2 = 110 Hz), two bars each.
    const int chords[4][3] = {{0, 4, 7}, {-3, 0, 4}, {5, 9, 12}, {7, 11, 14}};
    const int bass[4] = {0, -3, 5, 7};
    Noise hatNoise(12345u), snareNoise(67890u), airNoise(424242u);
    double hatLp = 0.0, snareLp = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const int chord = static_cast<int>(t / (8.0 * beat)) % 4;
        const double inBeat = std::fmod(t, beat);
        const double inBar = std::fmod(t, 4.0 * beat);
        const double inEighth = std::fmod(t, beat * 0.5);

        // Pad: three detuned harmonic tones, slowly breathing.
        double padL = 0.0, padR = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double f = 220.0 * std::pow(2.0, chords[chord][k] / 12.0);
            for (int h = 1; h <= 4; ++h) {
                const double a = 0.08 / h;
                padL += a * std::sin(twoPi * f * h * t * 1.0007 + k);
                padR += a * std::sin(twoPi * f * h * t * 0.9993 + 2 * k);
            }
        }
        const double breathe = 0.75 + 0.25 * std::sin(twoPi * 0.13 * t);
        padL *= breathe;
        padR *= breathe;

        // Bass: a plucked tone on every beat.
        const double fb = 55.0 * std::pow(2.0, bass[chord] / 12.0);
        const double bassEnv = std::exp(-inBeat * 4.0);
        const double bassTone =
            0.35 * bassEnv * (std::sin(twoPi * fb * t) + 0.3 * std::sin(twoPi * 2 * fb * t));

        // Kick on beats 1 and 3: a sine burst falling from 150 Hz to 50 Hz.
        const double kt = std::fmod(t, 2.0 * beat);
        const double kick = 0.9 * std::exp(-kt * 18.0) *
                            std::sin(twoPi * (50.0 * kt + (100.0 / 30.0) * (1.0 - std::exp(-kt * 30.0))));

        // Snare on beats 2 and 4: filtered noise with a body tone.
        const double st = std::fmod(inBar + 4.0 * beat - beat, 2.0 * beat);
        snareLp += 0.5 * (snareNoise.next() - snareLp);
        const double snare = std::exp(-st * 25.0) * (0.45 * snareLp + 0.25 * std::sin(twoPi * 185.0 * st));

        // Hi-hat on every eighth: high-passed noise.
        const double hn = hatNoise.next();
        hatLp += 0.3 * (hn - hatLp);
        const double hat = 0.18 * std::exp(-inEighth * 60.0) * (hn - hatLp);

        const double air = 0.01 * airNoise.next();
        l[static_cast<size_t>(i)] = padL + bassTone + kick + 0.8 * snare + 1.2 * hat * 0.6 + air;
        r[static_cast<size_t>(i)] = padR + bassTone + kick + 1.0 * snare + 1.2 * hat * 1.0 - air;
    }
    double peak = 0.0;
    for (int64_t i = 0; i < n; ++i)
        peak = std::max(peak,
                        std::max(std::fabs(l[static_cast<size_t>(i)]), std::fabs(r[static_cast<size_t>(i)])));
    const double gain = (peak > 0.0 ? 1.0 / peak : 1.0) * std::pow(10.0, driveDb / 20.0);
    StereoSignal s;
    s.left.resize(static_cast<size_t>(n));
    s.right.resize(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        s.left[static_cast<size_t>(i)] = static_cast<float>(l[static_cast<size_t>(i)] * gain);
        s.right[static_cast<size_t>(i)] = static_cast<float>(r[static_cast<size_t>(i)] * gain);
    }
    return s;
}

} // namespace kivbench
