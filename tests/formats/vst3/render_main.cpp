// Renders a signal through the VST 3 bundle with our own host, for comparing the builds of each
// platform (the Windows modules under wine with the Linux one):
//   vst3_render BUNDLE INPUT OUTPUT RATE SETTINGS
// INPUT and OUTPUT are interleaved float32 stereo; SETTINGS is "-" or "id=normalised,..." sent with
// the first block. Blocks of 512 samples.
#include "host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace v3host;

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: vst3_render BUNDLE INPUT OUTPUT RATE SETTINGS\n");
        return 2;
    }
    FILE* in = std::fopen(argv[2], "rb");
    if (!in) return 1;
    std::vector<float> interleaved;
    float pair[2];
    while (std::fread(pair, sizeof(float), 2, in) == 2)
        interleaved.insert(interleaved.end(), pair, pair + 2);
    std::fclose(in);
    Stereo signal;
    for (size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        signal.left.push_back(interleaved[i]);
        signal.right.push_back(interleaved[i + 1]);
    }

    Module module(argv[1]);
    if (!module.ok()) {
        std::fprintf(stderr, "%s\n", module.error.c_str());
        return 1;
    }
    Plugin plugin(module);
    if (!plugin.ok()) {
        std::fprintf(stderr, "%s\n", plugin.error.c_str());
        return 1;
    }
    std::string settings = argv[5];
    if (settings != "-") {
        for (size_t start = 0; start < settings.size();) {
            size_t end = settings.find(',', start);
            if (end == std::string::npos) end = settings.size();
            const std::string item = settings.substr(start, end - start);
            const size_t eq = item.find('=');
            if (eq == std::string::npos) return 2;
            plugin.set(static_cast<ParamID>(std::atoi(item.c_str())), std::atof(item.c_str() + eq + 1));
            start = end + 1;
        }
    }
    if (!plugin.start(std::atof(argv[4]), 512)) return 1;
    const Stereo out = plugin.render(signal, 512);
    FILE* o = std::fopen(argv[3], "wb");
    if (!o) return 1;
    for (size_t i = 0; i < out.left.size(); ++i) {
        const float frame[2] = {out.left[i], out.right[i]};
        std::fwrite(frame, sizeof(float), 2, o);
    }
    return std::fclose(o) == 0 ? 0 : 1;
}
