// The skin bitmap carried inside the library (the Windows build has it as bitmap resource 157).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The bytes of the skin as a Windows bitmap file, or null when this build carries none.
const uint8_t* embeddedSkinBytes(size_t* size);

} // namespace platform
