/*
 * Wraps the bitmap bytes built into the library and decodes them into a heap SoftBitmap that the
 * caller owns.
 */
#include "editor/platform/skin_resource.h"

#include "editor/platform/software.h"
#include "resources/skin_resource.h"

#include <new>

namespace platform {

const uint8_t* embeddedSkinBytes(size_t* size) {
    if (size) *size = skinBitmapSize();
    return reinterpret_cast<const uint8_t*>(skinBitmapBytes());
}

SoftBitmap* loadEmbeddedSkin() {
    SoftBitmap* skin = new (std::nothrow) SoftBitmap();
    if (!skin) return nullptr;
    size_t size = 0;
    const uint8_t* bytes = embeddedSkinBytes(&size);
    // A failed decode leaves skin empty, so a black bitmap replaces it.
    if (!bytes || !decodeBitmap(bytes, size, skin)) *skin = SoftBitmap(kSkinWidth, kSkinHeight);
    return skin;
}

} // namespace platform
