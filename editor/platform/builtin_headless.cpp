// The built-in backend of a build without a windowing one: windows live in memory only.
#include "editor/platform/headless.h"

namespace platform {

Services& builtInServices() {
    static HeadlessServices instance;
    return instance;
}

} // namespace platform
