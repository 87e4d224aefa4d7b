// Shared by the kivmax tests: a scratch folder, test signals written as files, and the binary run
// as a user runs it.
#pragma once

#include "render.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kivmax_test {

// A fresh folder under the system's temporary folder, removed with the fixture.
class ScratchTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Names in the folder (hidden ones included).
    std::vector<std::string> listing() const;

    std::string dir_;
};

// Planar channels of one signal.
using Channels = std::vector<std::vector<float>>;

// A busy test signal: tones, noise bursts and an impulse, peaking at `peak`; the same every run.
Channels testSignal(int channels, int rate, double seconds, double peak);

// Music-like: a chord of harmonic tones, noise darkened as a mix's top end is, and a decaying drum
// hit every 50 ms (near -15 LUFS and a peak near 0 dBFS at gain 1); the channels differ a little.
Channels musicSignal(int channels, int rate, double seconds, double gain);

// libsndfile format (SF_FORMAT_WAV | SF_FORMAT_FLOAT and so on).
void writeFile(const std::string& path, const Channels& signal, int rate, int format);
Channels readFile(const std::string& path, int* rate = nullptr, int* format = nullptr);
bool exists(const std::string& path);
// The bytes of a file ("" when it cannot be read).
std::string slurpFile(const std::string& path);

struct RunResult {
    int status = -1; // exit code
    std::string out, err;
};
// Runs kivmax with the arguments (each quoted for the shell), after `shell` when given (a command
// of the shell such as "ulimit -f 64;", or a prefix such as "timeout -s KILL 20").
RunResult runKivmax(const std::vector<std::string>& args, const std::string& shell = "");

// The default program with the "--set" texts applied (a failure fails the test).
kivmax::Configuration configurationOf(std::vector<std::string> sets);

} // namespace kivmax_test
