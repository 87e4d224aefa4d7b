// The module: its factory (two classes, the processor and its controller) and the exported entry
// points, plain C names, GetPluginFactory with the interface's calling convention.
#include "formats/vst3/abi.h"
#include "formats/vst3/controller.h"
#include "formats/vst3/module.h"
#include "formats/vst3/processor.h"
#include "params/description.h"

#include <atomic>
#include <cstdio>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#define KIV_EXPORT extern "C" __declspec(dllexport)
#else
#include <dlfcn.h>
#define KIV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace vst3 {

namespace {

constexpr const char* kSdkVersion = "VST 3.7.14";
constexpr const char* kUrl = "https://rud-audio.org";

std::atomic<void*> moduleBase{nullptr};

Uid uidOf(const uint32_t* w) {
    return makeUid(w[0], w[1], w[2], w[3]);
}

struct ClassFacts {
    Uid cid;
    const char* category;
    const char* subCategories;
    uint32_t flags;
};

ClassFacts classFacts(int index) {
    if (index == 0)
        return {uidOf(params::kIdentity.vst3ProcessorCid), "Audio Module Class", "Fx|Dynamics", 1};
    return {uidOf(params::kIdentity.vst3ControllerCid), "Component Controller Class", "", 0};
}

void versionText(char* out, int capacity) {
    std::snprintf(out, static_cast<size_t>(capacity), "%d.%d.%d.0", params::kIdentity.versionMajor,
                  params::kIdentity.versionMinor, params::kIdentity.versionPatch);
}

// Lives as long as the module; its count is not kept.
class Factory final : public IPluginFactory3 {
  public:
    tresult KIV_V3CALL queryInterface(const char* iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (kIidFUnknown.is(iid) || kIidPluginFactory.is(iid) || kIidPluginFactory2.is(iid) ||
            kIidPluginFactory3.is(iid)) {
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32_t KIV_V3CALL addRef() override { return 1; }
    uint32_t KIV_V3CALL release() override { return 1; }

    tresult KIV_V3CALL getFactoryInfo(PFactoryInfo* info) override {
        if (!info) return kInvalidArgument;
        copyText8(info->vendor, params::kIdentity.vendor, sizeof info->vendor);
        copyText8(info->url, kUrl, sizeof info->url);
        copyText8(info->email, "", sizeof info->email);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    int32_t KIV_V3CALL countClasses() override { return 2; }
    tresult KIV_V3CALL getClassInfo(int32_t index, PClassInfo* info) override {
        if (!info || index < 0 || index > 1) return kInvalidArgument;
        const ClassFacts c = classFacts(index);
        std::memcpy(info->cid, c.cid.bytes, 16);
        info->cardinality = kManyInstances;
        copyText8(info->category, c.category, sizeof info->category);
        copyText8(info->name, params::kIdentity.name, sizeof info->name);
        return kResultOk;
    }
    tresult KIV_V3CALL getClassInfo2(int32_t index, PClassInfo2* info) override {
        if (!info || index < 0 || index > 1) return kInvalidArgument;
        const ClassFacts c = classFacts(index);
        std::memcpy(info->cid, c.cid.bytes, 16);
        info->cardinality = kManyInstances;
        copyText8(info->category, c.category, sizeof info->category);
        copyText8(info->name, params::kIdentity.name, sizeof info->name);
        info->classFlags = c.flags;
        copyText8(info->subCategories, c.subCategories, sizeof info->subCategories);
        copyText8(info->vendor, params::kIdentity.vendor, sizeof info->vendor);
        versionText(info->version, sizeof info->version);
        copyText8(info->sdkVersion, kSdkVersion, sizeof info->sdkVersion);
        return kResultOk;
    }
    tresult KIV_V3CALL getClassInfoUnicode(int32_t index, PClassInfoW* info) override {
        if (!info || index < 0 || index > 1) return kInvalidArgument;
        const ClassFacts c = classFacts(index);
        std::memcpy(info->cid, c.cid.bytes, 16);
        info->cardinality = kManyInstances;
        copyText8(info->category, c.category, sizeof info->category);
        copyText16(info->name, params::kIdentity.name, 64);
        info->classFlags = c.flags;
        copyText8(info->subCategories, c.subCategories, sizeof info->subCategories);
        copyText16(info->vendor, params::kIdentity.vendor, 64);
        char version[64];
        versionText(version, sizeof version);
        copyText16(info->version, version, 64);
        copyText16(info->sdkVersion, kSdkVersion, 64);
        return kResultOk;
    }
    tresult KIV_V3CALL createInstance(const char* cid, const char* iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        FUnknown* made = nullptr;
        if (classFacts(0).cid.is(cid))
            made = static_cast<IComponent*>(new (std::nothrow) Processor());
        else if (classFacts(1).cid.is(cid))
            made = static_cast<IEditController*>(new (std::nothrow) Controller());
        else
            return kNoInterface;
        if (!made) return kOutOfMemory;
        const tresult result = made->queryInterface(iid, obj);
        made->release(); // the creation reference
        return result;
    }
    tresult KIV_V3CALL setHostContext(FUnknown*) override { return kResultOk; }
};

Factory factory;
std::atomic<int> entries{0};

} // namespace

void* moduleHandle() {
    return moduleBase.load(std::memory_order_relaxed);
}

} // namespace vst3

KIV_EXPORT vst3::IPluginFactory* KIV_V3CALL GetPluginFactory() {
#if !defined(_WIN32)
    if (!vst3::moduleBase.load()) {
        Dl_info info;
        if (dladdr(reinterpret_cast<void*>(&GetPluginFactory), &info) != 0)
            vst3::moduleBase.store(info.dli_fbase);
    }
#endif
    return &vst3::factory;
}

#if defined(_WIN32)
KIV_EXPORT bool InitDll() {
    ++vst3::entries;
    return true;
}
KIV_EXPORT bool ExitDll() {
    --vst3::entries;
    return true;
}
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD, LPVOID) {
    vst3::moduleBase.store(module, std::memory_order_relaxed);
    return TRUE;
}
#else
KIV_EXPORT bool ModuleEntry(void*) {
    ++vst3::entries;
    return true;
}
KIV_EXPORT bool ModuleExit() {
    --vst3::entries;
    return true;
}
#endif
