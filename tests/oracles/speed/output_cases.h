// A table of signals and settings run through a whole plug-in instance, each summarised by a hash of
// every output sample and of the meters after every block, plus a few sample values. The summaries
// of the straightforward audio path are kept in recorded_outputs.txt; every faster path must give
// the same summaries, bit for bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace speedcheck {

// Song: the music-like signal of the benchmarks (peak 1.0), driven by Case::driveDb.
enum class Signal { Music, Sine3Hz, Sine05, Dc, Noise20, Quiet, Clicks, Steps, Jitter, Song };

struct Setting {
    int32_t index;
    float normalised;
};

struct Case {
    std::string name;
    Signal signal;
    int32_t frames;
    std::vector<int32_t> blocks; // block sizes, used in turn; the first is announced to resume
    std::vector<Setting> settings;
    float rate = 44100.0f;
    bool accumulate = false;       // process instead of processReplacing
    bool sameInputPointer = false; // one buffer for both inputs
    // Settings applied once half the frames have gone through (a change while running).
    std::vector<Setting> midwaySettings;
    float driveDb = 0.0f; // Song only
};

struct Summary {
    uint64_t hash = 0;
    float samples[4] = {}; // left at frames/3 and at the last frame, right at the same places
};

const std::vector<Case>& cases();
Summary run(const Case& c);

// The table above and more music: the benchmarks' signal at +12 and +20 dB under every algorithm
// and knee speed, at 44.1 and 96 kHz, in blocks from 1 to 4096 frames. For the comparison with the
// reference path, which needs no recording.
const std::vector<Case>& referenceCases();

// Whether a knee algorithm is chosen at the start or midway (the default algorithm is one).
bool kneeInUse(const Case& c);

// The input of one channel (0 left, 1 right) of a case.
void makeInput(const Case& c, int channel, std::vector<float>& out);

// The text form of one line of the recorded file: name, hash in hex, the four samples as exact hex
// floats.
std::string format(const std::string& name, const Summary& s);

} // namespace speedcheck
