#include "editor/platform/skin_resource.h"

#include "resources/skin_resource.h"

namespace platform {

const uint8_t* embeddedSkinBytes(size_t* size) {
    if (size) *size = skinBitmapSize();
    return reinterpret_cast<const uint8_t*>(skinBitmapBytes());
}

} // namespace platform
