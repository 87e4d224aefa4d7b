// What the hardening tests need around the test host: editors on the headless window system, and
// test signals generated and checked.
#pragma once

#include "editor/platform/headless.h"
#include "formats/vst2/abi.h"
#include "tests/support/test_host.h"

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace hardening {

constexpr float kRates[] = {8000, 11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 384000};
constexpr int32_t kBlockSizes[] = {1, 7, 32, 64, 512, 4096};
constexpr int kParamCount = 17;

using kivtest::figures;

// One plug-in instance as a host holds it, loaded through the shared object's entry point.
struct Plugin : kivtest::Instance {
    Plugin() : Instance(kivtest::Entry::PluginMain) { scanInput = true; }
};

// The headless window system installed for the lifetime of this object, with one host window
// for editors to open in. Used from one thread only.
class EditorHost {
  public:
    EditorHost();
    ~EditorHost();
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    // effEditOpen into the host window; answers the editor's own window (null if none).
    platform::Window open(Plugin& p);
    void close(Plugin& p) { p.dispatch(vst2::effEditClose); }
    // Lets the editor's timer run for that many milliseconds.
    void advance(uint32_t milliseconds) { services.advanceClock(milliseconds); }
    // A press, a few moves and a release of the left or right button at random places.
    void mouseGesture(platform::Window window, std::mt19937& rng);

    platform::HeadlessServices services;
    platform::Window hostWindow = nullptr;
};

// Test signals, all deterministic for a seed.
enum class Signal {
    Silence,
    Noise,      // full-scale white noise
    LoudNoise,  // +40 dBFS white noise
    DcUp,       // +1.5
    DcDown,     // -1.5
    SlowSine,   // 3 Hz at 2.0
    Impulses,   // isolated full-scale clicks of both signs
    Subnormals, // denormal values of both signs, and the flush threshold's neighbours
    NanBurst,   // quiet noise with a run of NaN
    InfBurst,   // quiet noise with a run of +/-infinity
};
constexpr Signal kFiniteSignals[] = {Signal::Silence,  Signal::Noise,     Signal::LoudNoise,
                                     Signal::DcUp,     Signal::DcDown,    Signal::SlowSine,
                                     Signal::Impulses, Signal::Subnormals};
const char* signalName(Signal s);

// Fills left and right with frames of the signal starting at sample position start.
void generate(Signal s, float rate, int64_t start, float* left, float* right, int32_t frames,
              std::mt19937& rng);

// Every sample finite and not subnormal; with a bound > 0 also |sample| <= bound. Answers an
// empty text or a description of the first bad sample.
std::string checkOutput(const float* samples, int32_t frames, float bound);

// Drives one instance with a signal in blocks, checking every output block.
struct Runner {
    Plugin& plugin;
    float rate;
    std::mt19937 rng;
    int64_t position = 0;
    std::vector<float> inL, inR, outL, outR;
    int64_t untouched = 0; // frames whose two outputs both still hold what the host put there

    Runner(Plugin& p, float r, unsigned seed) : plugin(p), rate(r), rng(seed) {}
    // Runs frames of the signal in blocks from blockSizes (cycled), checking outputs against the
    // bound (0: finiteness only). Answers the first problem found, or an empty text.
    std::string run(Signal s, int64_t frames, const std::vector<int32_t>& blockSizes, float bound);
};

} // namespace hardening
