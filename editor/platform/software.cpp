#include "editor/platform/software.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

namespace {

// A copy of w x h pixels from (sx, sy) to (dx, dy).
struct CopyArea {
    int dx, dy, w, h, sx, sy;
};

// A copy that starts before its bitmap's edge (start < 0) starts at the edge: the start in the
// other bitmap moves on by as much, and the length shrinks by it.
void clipStart(int& start, int& other, int& length) {
    if (start >= 0) return;
    other -= start;
    length += start;
    start = 0;
}

// Clips a copy to a destination bitmap of dw x dh and a source of sw x sh: answers whether
// anything is left to copy.
bool clip(CopyArea& a, int dw, int dh, int sw, int sh) {
    clipStart(a.sx, a.dx, a.w);
    clipStart(a.sy, a.dy, a.h);
    clipStart(a.dx, a.sx, a.w);
    clipStart(a.dy, a.sy, a.h);
    a.w = std::min({a.w, dw - a.dx, sw - a.sx});
    a.h = std::min({a.h, dh - a.dy, sh - a.sy});
    return a.w > 0 && a.h > 0;
}

uint32_t readLe(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

void softCopy(SoftContext* dest, int dx, int dy, int w, int h, const SoftContext* source, int sx, int sy) {
    if (!dest || !source) return;
    SoftBitmap* d = dest->selected;
    const SoftBitmap* s = source->selected;
    if (!d || !s) return;
    CopyArea a = {dx, dy, w, h, sx, sy};
    if (!clip(a, d->width, d->height, s->width, s->height)) return;
    for (int row = 0; row < a.h; ++row) {
        // memmove: a copy inside one bitmap may overlap.
        std::memmove(&d->at(a.dx, a.dy + row), &s->at(a.sx, a.sy + row), size_t(a.w) * sizeof(uint32_t));
    }
}

void softFillBlack(SoftContext* dest, int x, int y, int w, int h) {
    if (!dest || !dest->selected) return;
    SoftBitmap* d = dest->selected;
    CopyArea a = {x, y, w, h, 0, 0};
    if (!clip(a, d->width, d->height, d->width + w, d->height + h)) return;
    for (int row = 0; row < a.h; ++row)
        std::fill_n(&d->at(a.dx, a.dy + row), a.w, 0u);
}

Bitmap softSelect(SoftContext* context, Bitmap bitmap) {
    if (!context || !bitmap) return nullptr;
    SoftBitmap* previous = context->selected;
    context->selected = static_cast<SoftBitmap*>(bitmap);
    return previous;
}

bool decodeBitmap(const uint8_t* data, size_t size, SoftBitmap* out) {
    if (!data || !out) return false;
    size_t offset = 0;
    size_t pixelOffset = 0;
    if (size >= 14 && data[0] == 'B' && data[1] == 'M') {
        pixelOffset = readLe(data + 10, 4);
        offset = 14;
    }
    if (size < offset + 40) return false;
    const uint8_t* info = data + offset;
    const uint32_t headerSize = readLe(info, 4);
    const int32_t width = static_cast<int32_t>(readLe(info + 4, 4));
    const int32_t rawHeight = static_cast<int32_t>(readLe(info + 8, 4));
    const uint32_t bitCount = readLe(info + 14, 2);
    const uint32_t compression = readLe(info + 16, 4);
    if (headerSize < 40 || width <= 0 || width > 65536 || rawHeight == 0 || bitCount != 24 ||
        compression != 0)
        return false;
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    if (height > 65536) return false;
    if (pixelOffset == 0) pixelOffset = offset + headerSize;
    // Rows are padded to four bytes: 5 pixels take 15 bytes, stored as 16.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    // Dividing instead of multiplying keeps huge sizes from overflowing the check.
    if (pixelOffset > size || (size - pixelOffset) / stride < size_t(height)) return false;
    // Filled apart from out, which stays untouched on failure.
    SoftBitmap bitmap(width, height);
    for (int32_t row = 0; row < height; ++row) {
        // Bottom-up data stores the last row first.
        const uint8_t* src = data + pixelOffset + stride * size_t(topDown ? row : height - 1 - row);
        for (int32_t x = 0; x < width; ++x)
            bitmap.at(x, row) =
                uint32_t(src[3 * x]) | uint32_t(src[3 * x + 1]) << 8 | uint32_t(src[3 * x + 2]) << 16;
    }
    *out = std::move(bitmap);
    return true;
}

} // namespace platform
