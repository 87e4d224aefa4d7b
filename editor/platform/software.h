// Bitmaps and drawing contexts in memory, for the backends that compose frames themselves
// (headless and X11). A bitmap is 0x00RRGGBB pixels, top row first; a context holds one selected
// bitmap at a time, starting with a 1 by 1 stock bitmap as a memory context does.
#pragma once

#include "editor/platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct SoftBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    SoftBitmap() = default;
    SoftBitmap(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    const uint32_t& at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint32_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

struct SoftContext {
    SoftBitmap stock{1, 1};
    SoftBitmap* selected = &stock;
    // A window's context: copies into it land in the window (the backend presents them).
    Window window = nullptr;
};

// Rectangle copy and black fill, both clipped to the bitmaps involved.
void softCopy(SoftContext* dest, int destX, int destY, int width, int height, const SoftContext* source,
              int sourceX, int sourceY);
void softFillBlack(SoftContext* dest, int x, int y, int width, int height);
Bitmap softSelect(SoftContext* context, Bitmap bitmap);

// Reads a 24-bit uncompressed Windows bitmap, with or without its 14-byte file header, rows
// bottom-up or top-down. Answers false for anything else.
bool decodeBitmap(const uint8_t* data, size_t size, SoftBitmap* out);

// The skin carried by this library (the resource the editor loads), decoded; a black bitmap of the
// skin's size when none is built in.
SoftBitmap* loadEmbeddedSkin();

constexpr int kSkinWidth = 512;
constexpr int kSkinHeight = 883;

} // namespace platform
