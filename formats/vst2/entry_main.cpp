// The name older hosts look up. A C++ function cannot be called main and return a pointer, so the
// symbol is given at assembler level; it forwards to VSTPluginMain. Only the shared object has it.
#include "formats/vst2/abi.h"

extern "C" vst2::AEffect* VSTPluginMain(vst2::HostCallback host);

extern "C" __attribute__((visibility("default"))) vst2::AEffect*
kivLegacyMain(vst2::HostCallback host) __asm__("main");

vst2::AEffect* kivLegacyMain(vst2::HostCallback host) {
    return VSTPluginMain(host);
}
