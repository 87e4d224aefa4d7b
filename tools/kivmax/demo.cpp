#include "demo.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kivmax {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBpm = 124.0;
// At 124 beats a minute a beat lasts about 0.484 s and a bar of four about 1.935 s, so 20 s hold a
// little over ten bars.
constexpr double kBeat = 60.0 / kBpm;

// A small, fixed noise source.
struct Noise {
    // Must not be zero, or the shifts would keep it at zero and next would answer -1 for ever.
    uint32_t state = 0x9e3779b9u;
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

// Note 69 is 440 Hz and each 12 notes double the frequency, so note 57 gives 220 Hz and note 33
// gives 55 Hz.
double midiToHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Band-limited enough sawtooth for a demo: a few harmonics summed.
double saw(double phase, int harmonics) {
    // sin(k w) by rotation from sin(w) and cos(w).
    const double w = 2.0 * kPi * (phase - std::floor(phase));
    const double s1 = std::sin(w), c1 = std::cos(w);
    double sk = s1, ck = c1, v = 0.0;
    for (int k = 1; k <= harmonics; ++k) {
        v += sk / k;
        // The new sine is held back because the cosine on the next line still needs the old one.
        const double next = sk * c1 + ck * s1;
        ck = ck * c1 - sk * s1;
        sk = next;
    }
    // The endless sum of sin(k w)/k is (pi - w)/2, so this factor makes a ramp that falls from 1
    // to -1 over one cycle. With few harmonics it ripples around that line.
    return v * (2.0 / kPi);
}

// Low-pass filter that moves y by the fraction a towards each input. With a = 0.06 a jump from 0
// to 1 gives 0.06, then 0.1164. The state carries over between samples, so each signal needs its
// own instance.
struct OnePole {
    double y = 0.0;
    double run(double x, double a) { return y += a * (x - y); }
};

} // namespace

std::vector<float> synthesizeDemoMix() {
    const int frames = static_cast<int>(kDemoRate * kDemoSeconds);
    std::vector<double> left(static_cast<size_t>(frames), 0.0), right(static_cast<size_t>(frames), 0.0);
    const double fs = kDemoRate;

    // Chords, one per bar: A minor, F major, C major, G major (as MIDI notes of the pad).
    const int chords[4][4] = {{57, 60, 64, 69}, {53, 57, 60, 65}, {48, 55, 60, 64}, {55, 59, 62, 67}};
    const int roots[4] = {33, 29, 36, 31};
    const double bar = 4.0 * kBeat;

    // Kick on every beat: a falling sine with a click, from the first bar on.
    for (double t0 = 0.0; t0 < kDemoSeconds; t0 += kBeat) {
        const int start = static_cast<int>(t0 * fs);
        double phase = 0.0;
        for (int i = 0; i < static_cast<int>(0.45 * fs) && start + i < frames; ++i) {
            const double t = i / fs;
            const double f = 48.0 + 110.0 * std::exp(-t * 28.0);
            phase += f / fs;
            const double body = std::sin(2.0 * kPi * phase) * std::exp(-t * 7.5);
            const double click = std::exp(-t * 900.0) * 0.5;
            const double v = 0.95 * (body + click);
            left[static_cast<size_t>(start) + static_cast<size_t>(i)] += v;
            right[static_cast<size_t>(start) + static_cast<size_t>(i)] += v;
        }
    }

    // Bass: eighth notes on the chord root, plucked and low-passed, entering in bar 2.
    {
        OnePole lp;
        for (int i = 0; i < frames; ++i) {
            const double t = i / fs;
            if (t < bar) continue;
            const int chord = static_cast<int>(t / bar) % 4;
            const double eighth = kBeat * 0.5;
            const double local = std::fmod(t, eighth);
            const int step = static_cast<int>(std::fmod(t, bar) / eighth);
            const int note = roots[chord] + ((step == 3 || step == 7) ? 12 : 0);
            const double f = midiToHz(note);
            const double env = std::exp(-local * 9.0) * 0.8 + 0.2;
            const double raw = saw(f * t, 8) * env;
            const double v = lp.run(raw, 0.06) * 0.55;
            left[static_cast<size_t>(i)] += v;
            right[static_cast<size_t>(i)] += v;
        }
    }

    // Pad: detuned saws per chord note, slow swell each bar, spread left and right.
    {
        OnePole lpL, lpR;
        for (int i = 0; i < frames; ++i) {
            const double t = i / fs;
            const int chord = static_cast<int>(t / bar) % 4;
            const double inBar = std::fmod(t, bar);
            const double swell =
                std::min(1.0, inBar / 0.6) * (0.75 + 0.25 * std::cos(2.0 * kPi * inBar / bar));
            double l = 0.0, r = 0.0;
            for (int k = 0; k < 4; ++k) {
                const double f = midiToHz(chords[chord][k]);
                l += saw(f * 0.997 * t + 0.1 * k, 6);
                r += saw(f * 1.003 * t + 0.3 * k, 6);
            }
            const double fade = std::min(1.0, t / 2.0);
            left[static_cast<size_t>(i)] += lpL.run(l, 0.08) * 0.09 * swell * fade;
            right[static_cast<size_t>(i)] += lpR.run(r, 0.08) * 0.09 * swell * fade;
        }
    }

    // Hats: high-passed noise on every off-beat sixteenth pair, a little to the right, from bar 3.
    {
        Noise noise;
        double prev = 0.0;
        const double sixteenth = kBeat * 0.25;
        for (int i = 0; i < frames; ++i) {
            const double t = i / fs;
            const double n = noise.next();
            const double hp = n - prev;
            prev = n;
            if (t < 2.0 * bar) continue;
            const int step = static_cast<int>(t / sixteenth);
            const double local = std::fmod(t, sixteenth);
            const bool open = step % 4 == 2;
            const double accent = step % 2 == 0 ? 1.0 : 0.55;
            const double env = std::exp(-local * (open ? 38.0 : 110.0)) * accent;
            const double v = hp * env * 0.16;
            left[static_cast<size_t>(i)] += v * 0.8;
            right[static_cast<size_t>(i)] += v * 1.0;
        }
    }

    // The mix peaks at -0.3 dBFS.
    double peak = 0.0;
    for (int i = 0; i < frames; ++i)
        peak = std::max(
            {peak, std::fabs(left[static_cast<size_t>(i)]), std::fabs(right[static_cast<size_t>(i)])});
    const double gain = peak > 0.0 ? std::pow(10.0, -0.3 / 20.0) / peak : 1.0;
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        out[2 * static_cast<size_t>(i)] = static_cast<float>(left[static_cast<size_t>(i)] * gain);
        out[2 * static_cast<size_t>(i) + 1] = static_cast<float>(right[static_cast<size_t>(i)] * gain);
    }
    return out;
}

bool writeDemoMix(const std::string& path, std::string* error) {
    const std::vector<float> mix = synthesizeDemoMix();
    SF_INFO info = {};
    info.samplerate = kDemoRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        *error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // 24-bit samples rounded to the nearest step (the mix stays below full scale).
    std::vector<int32_t> ints(mix.size());
    // A sample of 0.5 becomes 4194304, and times 256 it sits in the top 24 bits that libsndfile
    // keeps. No clamp is needed, as a peak of 0.966 stays below 8388607.
    for (size_t i = 0; i < mix.size(); ++i)
        ints[i] = static_cast<int32_t>(std::lround(static_cast<double>(mix[i]) * 8388608.0)) * 256;
    const sf_count_t frames = static_cast<sf_count_t>(mix.size() / 2);
    const bool ok = sf_writef_int(file, ints.data(), frames) == frames;
    sf_close(file);
    if (!ok) *error = "cannot write " + path;
    return ok;
}

} // namespace kivmax
