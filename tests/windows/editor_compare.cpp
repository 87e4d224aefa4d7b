#include "tests/windows/editor_compare.h"

#include "editor/snapshot.h"
#include "tests/windows/render.h"

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" vst2::AEffect* VSTPluginMain(vst2::HostCallback host);

namespace kivtest {

namespace {

constexpr int kWidth = 512;

// An empty file reads successfully and leaves data empty, so the caller has to test for that
// itself.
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
    for (int32_t i = 0; i < 17; ++i) e->setParameter(e, i, params[static_cast<size_t>(i)]);
    const std::string png = std::string(capturePath) + ".headless.png";
    std::string error;
    const bool rendered = editor::renderEditorSnapshot(e, params[16] >= 1.0f, {}, png.c_str(), &error);
    kivhost::dispatch(e, vst2::effClose);
    if (!rendered) {
        std::fprintf(stderr, "headless rendering failed: %s\n", error.c_str());
        return 2;
    }

    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot read %s\n", png.c_str());
        cairo_surface_destroy(surface);
        return 2;
    }
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int status = 0;
    if (w != kWidth || h != height) {
        std::fprintf(stderr, "headless picture is %d x %d, the capture %d x %d\n", w, h, kWidth, height);
        status = 1;
    } else {
        size_t differing = 0;
        int firstX = -1, firstY = -1;
        for (int y = 0; y < h; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
            for (int x = 0; x < w; ++x) {
                const uint32_t p = row[x];
                const unsigned char* c = &capture[(static_cast<size_t>(y) * kWidth + x) * 3];
                if (c[0] != ((p >> 16) & 0xFF) || c[1] != ((p >> 8) & 0xFF) || c[2] != (p & 0xFF)) {
                    if (differing++ == 0) {
                        firstX = x;
                        firstY = y;
                    }
                }
            }
        }
        std::printf("%d x %d pixels, %zu differ", w, h, differing);
        if (differing) std::printf(" (first at %d, %d)", firstX, firstY);
        std::printf("\n");
        status = differing == 0 ? 0 : 1;
    }
    cairo_surface_destroy(surface);
    return status;
}

} // namespace kivtest
