#include "editor/platform/skin_resource.h"

#if __has_include("resources/skin_resource.h")
#include "resources/skin_resource.h"
#define KIV_HAS_SKIN 1
#endif

namespace platform {

const uint8_t* embeddedSkinBytes(size_t* size) {
#ifdef KIV_HAS_SKIN
    if (size) *size = skinBitmapSize();
    return reinterpret_cast<const uint8_t*>(skinBitmapBytes());
#else
    if (size) *size = 0;
    return nullptr;
#endif
}

} // namespace platform
