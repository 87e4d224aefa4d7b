// The module's own handle: the Windows instance handle, or on Linux the shared object's base
// address (the editor registers its window class and finds its skin with it).
#pragma once

namespace vst3 {

void* moduleHandle();

} // namespace vst3
