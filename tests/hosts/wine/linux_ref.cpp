// The Linux side of the Windows tests: makes the test signal, renders it through the Linux build of
// the plug-in exactly as the Windows test host does, and compares the two outputs.
//
//   kiv_winref gen OUTPUT SECONDS                   interleaved float32 stereo test signal, 44100 Hz
//   kiv_winref render INPUT OUTPUT RATE SETTINGS    the same rendering as kivwinhost render
//   kiv_winref compare EXPECTED ACTUAL TOLERANCE [--audible]   (--audible: the expected output is
//                                                    not silent)
//   kiv_winref editor PARAMS CAPTURE                 headless editor picture of the state in PARAMS
//                                                    against the pixels the Windows host captured
//
// Exit status 0 on success, 1 on a failed comparison, 2 on a usage or file error.
#include "tests/hosts/wine/editor_compare.h"
#include "tests/hosts/wine/render.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" vst2::AEffect* VSTPluginMain(vst2::HostCallback host);

namespace {

// A signal that reaches every part of the processing: loud tones well above full scale, noise
// bursts, a click, a quiet passage, values small enough to be flushed, exact silence, and
// different material on the two channels.
std::vector<float> makeSignal(double seconds) {
    const double rate = 44100.0;
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<float> s(frames * 2);
    uint32_t seed = 0x1234567u;
    auto noise = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0; // -1 .. 1
    };
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double part = t / seconds;
        double l = 0.0, r = 0.0;
        if (part < 0.3) {
            l = 1.6 * std::sin(2 * pi * 110.0 * t) + 0.4 * std::sin(2 * pi * 3150.0 * t);
            r = 1.1 * std::sin(2 * pi * 57.0 * t + 0.5) + 0.3 * noise();
        } else if (part < 0.5) {
            const double burst = std::fmod(t, 0.25) < 0.08 ? 2.5 : 0.2;
            l = burst * noise();
            r = burst * 0.7 * noise() + 0.5 * std::sin(2 * pi * 9000.0 * t);
        } else if (part < 0.6) {
            l = 0.01 * std::sin(2 * pi * 440.0 * t);
            r = (i % 4410 == 0) ? 1.9 : 0.0; // clicks on silence
        } else if (part < 0.7) {
            l = 1e-12 * noise(); // below the flush threshold
            r = 3e-10 * std::sin(2 * pi * 1000.0 * t);
        } else if (part < 0.8) {
            l = 0.0;
            r = 0.0;
        } else {
            const double env = 0.5 + 1.5 * std::fabs(std::sin(2 * pi * 1.5 * t));
            l = env * (0.6 * std::sin(2 * pi * 220.0 * t) + 0.4 * noise());
            r = env * (0.6 * std::sin(2 * pi * 330.0 * t) - 0.4 * noise());
        }
        s[2 * i] = static_cast<float>(l);
        s[2 * i + 1] = static_cast<float>(r);
    }
    return s;
}

int genCommand(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::vector<float> s = makeSignal(std::atof(argv[3]));
    return kivhost::writeBytes(argv[2], s.data(), s.size() * sizeof(float)) ? 0 : 2;
}

int renderCommand(int argc, char** argv) {
    if (argc != 6) return 2;
    std::vector<kivhost::Setting> settings;
    std::vector<float> input, output;
    if (!kivhost::parseSettings(argv[5], settings) || !kivhost::readFloats(argv[2], input)) {
        std::fprintf(stderr, "bad settings or input\n");
        return 2;
    }
    vst2::AEffect* e = VSTPluginMain(kivhost::hostCallback);
    if (!e || !kivhost::checkDescriptor(e)) return 1;
    kivhost::render(e, static_cast<float>(std::atof(argv[4])), settings, input, output);
    kivhost::dispatch(e, vst2::effClose);
    return kivhost::writeBytes(argv[3], output.data(), output.size() * sizeof(float)) ? 0 : 2;
}

int compareCommand(int argc, char** argv) {
    if (argc != 5 && !(argc == 6 && std::strcmp(argv[5], "--audible") == 0)) return 2;
    std::vector<float> expected, actual;
    if (!kivhost::readFloats(argv[2], expected) || !kivhost::readFloats(argv[3], actual)) {
        std::fprintf(stderr, "cannot read %s or %s\n", argv[2], argv[3]);
        return 2;
    }
    const double tolerance = std::atof(argv[4]);
    if (expected.size() != actual.size()) {
        std::fprintf(stderr, "length differs: %zu and %zu samples\n", expected.size(), actual.size());
        return 1;
    }
    double worst = 0.0, peak = 0.0;
    size_t worstAt = 0, over = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const double d =
            std::isfinite(actual[i]) ? std::fabs(double(expected[i]) - double(actual[i])) : INFINITY;
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
        if (d > tolerance) ++over;
        // Channels the plug-in leaves alone (one forced channel) keep the host's values.
        if (expected[i] != kivhost::kUntouchedLeft && expected[i] != kivhost::kUntouchedRight)
            peak = std::fmax(peak, std::fabs(double(expected[i])));
    }
    std::printf("%zu samples, peak %.6f, largest difference %.3g at frame %zu, %zu beyond %.3g\n",
                expected.size(), peak, worst, worstAt / 2, over, tolerance);
    if (argc == 6 && !(peak > 0.01)) {
        std::fprintf(stderr, "the expected output is silent\n");
        return 1;
    }
    return over == 0 ? 0 : 1;
}

int editorCommand(int argc, char** argv) {
    if (argc != 4) return 2;
    return kivtest::compareEditorCapture(argv[2], argv[3]);
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "gen") == 0) return genCommand(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return renderCommand(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "compare") == 0) return compareCommand(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "editor") == 0) return editorCommand(argc, argv);
    std::fprintf(stderr, "usage: kiv_winref gen|render|compare|editor ...\n");
    return 2;
}
