// The skin bitmap carried inside the library: the bytes of resources/skin.bmp, a complete Windows
// bitmap file (file header, info header, 24-bit bottom-up rows), embedded at build time. The
// Windows build has the same file as bitmap resource 157 (skin.rc).
#pragma once

#include <cstddef>

// The first byte of the bitmap file ('B' of the "BM" signature); never null.
const unsigned char* skinBitmapBytes();

// The size of the bitmap file in bytes.
size_t skinBitmapSize();
