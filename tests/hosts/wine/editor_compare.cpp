#include "tests/hosts/wine/editor_compare.h"

#include "tests/hosts/wine/render.h"
#include "tools/snapshot/snapshot.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" vst2::AEffect* VSTPluginMain(vst2::HostCallback host);

namespace kivtest {

namespace {

constexpr int kWidth = 512;

bool readBytes(const char* path, std::vector<unsigned char>& data) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    data.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    const size_t got = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    return got == data.size();
}

} // namespace

int compareEditorCapture(const char* paramsPath, const char* capturePath) {
    std::vector<float> params;
    std::vector<unsigned char> capture;
    if (!kivhost::readFloats(paramsPath, params) || params.size() != 17 || !readBytes(capturePath, capture) ||
        capture.empty() || capture.size() % (kWidth * 3) != 0) {
        std::fprintf(stderr, "cannot read %s or %s\n", paramsPath, capturePath);
        return 2;
    }
    const int height = static_cast<int>(capture.size() / (kWidth * 3));

    vst2::AEffect* e = VSTPluginMain(kivhost::hostCallback);
    if (!e) return 2;
    for (int32_t i = 0; i < 17; ++i)
        e->setParameter(e, i, params[static_cast<size_t>(i)]);
    platform::SoftBitmap image;
    std::string error;
    const bool rendered = editor::renderEditorImage(e, params[16] >= 1.0f, {}, &image, &error);
    kivhost::dispatch(e, vst2::effClose);
    if (!rendered) {
        std::fprintf(stderr, "headless rendering failed: %s\n", error.c_str());
        return 2;
    }
    if (image.width != kWidth || image.height != height) {
        std::fprintf(stderr, "headless picture is %d x %d, the capture %d x %d\n", image.width, image.height,
                     kWidth, height);
        return 1;
    }

    size_t differing = 0;
    int firstX = -1, firstY = -1;
    platform::SoftBitmap captured(kWidth, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const unsigned char* c = &capture[(static_cast<size_t>(y) * kWidth + x) * 3];
            const uint32_t p = (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2];
            captured.at(x, y) = p;
            if (p != (image.at(x, y) & 0x00FFFFFFu) && differing++ == 0) {
                firstX = x;
                firstY = y;
            }
        }
    }
    std::printf("%d x %d pixels, %zu differ", kWidth, height, differing);
    if (differing) {
        std::printf(" (first at %d, %d: captured %06x, headless %06x)", firstX, firstY,
                    captured.at(firstX, firstY), image.at(firstX, firstY) & 0x00FFFFFFu);
        // Both pictures side by side with the test files, for a look.
        editor::writePng(captured, (std::string(capturePath) + ".png").c_str(), nullptr);
        editor::writePng(image, (std::string(capturePath) + ".headless.png").c_str(), nullptr);
    }
    std::printf("\n");
    return differing == 0 ? 0 : 1;
}

} // namespace kivtest
