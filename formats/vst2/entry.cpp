// The exported entry point. On Linux the module handle is the shared object's own base address.
#include "formats/vst2/MaximizerEdit.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if defined(_WIN32)
#define KIV_EXPORT extern "C" __declspec(dllexport)
#else
#define KIV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

KIV_EXPORT vst2::AEffect* KIV_VSTCALL VSTPluginMain(vst2::HostCallback host) {
#if !defined(_WIN32)
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&VSTPluginMain), &info) != 0)
        vst2plugin::moduleHandle.store(info.dli_fbase, std::memory_order_relaxed);
#endif
    return vst2plugin::createEffectInstance(host);
}

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD, LPVOID) {
    vst2plugin::moduleHandle.store(module, std::memory_order_relaxed);
    return TRUE;
}
#endif
