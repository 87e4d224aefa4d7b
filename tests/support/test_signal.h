// The test signals: the stereo signal the format tests render through every build (tones and bursts
// loud enough to drive the limiter, and a stretch of silence), and music-like audio. Header only, so
// that the Windows test hosts build it without the project's libraries.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivtest {

struct Stereo {
    std::vector<float> left, right;
};

inline Stereo testSignal(float rate, int frames) {
    Stereo s;
    s.left.resize(frames);
    s.right.resize(frames);
    uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        const double t = i / static_cast<double>(rate);
        noise = noise * 1664525u + 1013904223u;
        const double n = (static_cast<int32_t>(noise) / 2147483648.0) * 0.2;
        // A burst every 0.25 s, twice as loud as full scale, on an ongoing mix of tones.
        const double burst = std::fmod(t, 0.25) < 0.03 ? 2.0 : 0.6;
        const bool quiet = t > 0.8 && t < 0.9;
        const double l =
            burst * (0.6 * std::sin(2 * M_PI * 110 * t) + 0.3 * std::sin(2 * M_PI * 2500 * t) + n);
        const double r =
            burst * (0.5 * std::sin(2 * M_PI * 220 * t + 1.0) + 0.4 * std::sin(2 * M_PI * 7000 * t) - n);
        s.left[i] = quiet ? 0.0f : static_cast<float>(l);
        s.right[i] = quiet ? 0.0f : static_cast<float>(r);
    }
    return s;
}

// Music-like: a chord of harmonic tones, noise darkened as a mix's top end is, and a decaying drum
// hit every 50 ms (near -15 LUFS and a peak near 0 dBFS at gain 1); each channel differs a little.
inline std::vector<float> musicChannel(int channel, double rate, size_t frames, double gain = 1.0) {
    std::vector<float> x(frames);
    uint32_t noise = 777 + static_cast<uint32_t>(channel);
    double lp1 = 0.0, lp2 = 0.0;
    const double a = std::exp(-2.0 * M_PI * 6000.0 / rate);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0.0;
        for (double f : {110.0, 164.8, 220.0, 277.2})
            for (int h = 1; h <= 12; ++h)
                v += 0.08 / h * std::sin(2.0 * M_PI * f * h * t + h + channel);
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        lp1 = a * lp1 + (1.0 - a) * white;
        lp2 = a * lp2 + (1.0 - a) * lp1;
        const double hit = std::exp(-std::fmod(t, 0.05) * 60.0);
        v += 1.5 * lp2 * (0.3 + hit) + 0.4 * hit * std::sin(2.0 * M_PI * 60.0 * t);
        x[i] = static_cast<float>(0.5 * v * gain);
    }
    return x;
}

} // namespace kivtest
