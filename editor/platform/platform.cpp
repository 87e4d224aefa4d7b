/*
 * Chooses the drawing backend: an installed one wins, otherwise the built-in; the pointer is
 * borrowed, never deleted here.
 */
#include "editor/platform/platform.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<Services*> installed{nullptr};
}

Services& services() {
    Services* s = installed.load(std::memory_order_acquire);
    return s ? *s : builtInServices();
}

void setServices(Services* backend) {
    installed.store(backend, std::memory_order_release);
}

} // namespace platform
