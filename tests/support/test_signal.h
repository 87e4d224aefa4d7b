// The stereo signal the format tests render through every build: tones and bursts loud enough to
// drive the limiter, and a stretch of silence. Header only, so that the Windows test hosts build it
// without the project's libraries.
#pragma once

#include <cmath>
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

} // namespace kivtest
