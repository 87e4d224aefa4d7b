// The demonstration mix: 20 seconds of kick, bass, chord pad and hats, made in code.
#pragma once

#include <string>
#include <vector>

namespace kivmax {

constexpr int kDemoRate = 44100;
constexpr double kDemoSeconds = 20.0;

// Interleaved stereo at kDemoRate, the same samples on every run, peaking just below full scale.
std::vector<float> synthesizeDemoMix();

// Writes the mix as 24-bit WAV. False with a message on error.
bool writeDemoMix(const std::string& path, std::string* error);

} // namespace kivmax
