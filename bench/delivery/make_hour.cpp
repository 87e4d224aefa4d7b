// Writes an hour (or any length) of music-like stereo material for the delivery benchmark: songs of
// four minutes built from bench/peers/music_signal.h, each at its own level, the louder ones
// saturated as a hot master is, written as 24-bit WAV at 44.1 kHz. The same file on every run.
//
//   kiv_delivery_hour OUT.wav [minutes, default 61]
#include "bench/peers/music_signal.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kiv_delivery_hour OUT.wav [minutes]\n");
        return 2;
    }
    const double minutes = argc > 2 ? std::atof(argv[2]) : 61.0;
    const int rate = 44100;
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(argv[1], SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "kiv_delivery_hour: %s\n", sf_strerror(nullptr));
        return 1;
    }
    // Four songs, each made once and repeated with its own level: quiet, moderate, and two loud
    // ones driven into a soft saturation (a master that already stands near -11 LUFS).
    const double songSeconds = std::min(240.0, minutes * 60.0);
    const double drives[4] = {-9.0, -3.0, 4.0, 8.0};
    std::vector<std::vector<float>> songs;
    for (double drive : drives) {
        const kivbench::StereoSignal s = kivbench::makeMusicSignal(songSeconds, rate, drive);
        std::vector<float> interleaved(static_cast<size_t>(s.frames()) * 2);
        for (int64_t i = 0; i < s.frames(); ++i) {
            for (int c = 0; c < 2; ++c) {
                const double x = c == 0 ? s.left[static_cast<size_t>(i)] : s.right[static_cast<size_t>(i)];
                // Saturation that keeps every sample below full scale.
                const double y = drive > 0.0 ? 0.98 * std::tanh(x) : x;
                interleaved[static_cast<size_t>(i * 2 + c)] = static_cast<float>(y);
            }
        }
        songs.push_back(std::move(interleaved));
    }
    const int64_t total = static_cast<int64_t>(minutes * 60.0 * rate);
    const int order[4] = {1, 2, 0, 3};
    for (int64_t done = 0, song = 0; done < total; ++song) {
        const std::vector<float>& s = songs[static_cast<size_t>(order[song % 4])];
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(s.size() / 2), total - done);
        if (sf_writef_float(f, s.data(), n) != n) {
            std::fprintf(stderr, "kiv_delivery_hour: %s\n", sf_strerror(f));
            return 1;
        }
        done += n;
    }
    sf_close(f);
    return 0;
}
