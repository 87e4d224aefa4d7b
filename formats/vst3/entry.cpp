// The module: its factory (two classes, the processor and its controller) and the exported entry
// points, plain C names, GetPluginFactory with the interface's calling convention.
#include "formats/vst3/abi.h"
#include "formats/vst3/controller.h"
#include "formats/vst3/module.h"
#include "formats/vst3/object.h"
#include "formats/vst3/processor.h"
#include "params/description.h"

#include <atomic>
#include <cstdio>
#include <new>
#include <type_traits>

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

// A text into a record's field, 8 or 16 bits wide.
template <size_t N> void put(char (&field)[N], const char* text) {
    copyText8(field, text, static_cast<int>(N));
}
template <size_t N> void put(char16 (&field)[N], const char* text) {
    copyText16(field, text, static_cast<int>(N));
}

// One class record of the three kinds (PClassInfo, PClassInfo2, PClassInfoW); the two later
// ones add the flags, subcategories, vendor and versions.
template <typename Info> tresult describeClass(int32_t index, Info* info) {
    if (!info || index < 0 || index > 1) return kInvalidArgument;
    const ClassFacts c = classFacts(index);
    std::memcpy(info->cid, c.cid.bytes, 16);
    info->cardinality = kManyInstances;
    put(info->category, c.category);
    put(info->name, params::kIdentity.name);
    if constexpr (!std::is_same_v<Info, PClassInfo>) {
        info->classFlags = c.flags;
        put(info->subCategories, c.subCategories);
        put(info->vendor, params::kIdentity.vendor);
        char version[64];
        std::snprintf(version, sizeof version, "%d.%d.%d.0", params::kIdentity.versionMajor,
                      params::kIdentity.versionMinor, params::kIdentity.versionPatch);
        put(info->version, version);
        put(info->sdkVersion, kSdkVersion);
    }
    return kResultOk;
}

// Lives as long as the module; its count is not kept.
class Factory final : public IPluginFactory3 {
  public:
    tresult KIV_V3CALL queryInterface(const char* iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        const bool known = kIidFUnknown.is(iid) || kIidPluginFactory.is(iid) || kIidPluginFactory2.is(iid) ||
                           kIidPluginFactory3.is(iid);
        return handOut(known ? static_cast<IPluginFactory3*>(this) : nullptr, obj);
    }
    uint32_t KIV_V3CALL addRef() override { return 1; }
    uint32_t KIV_V3CALL release() override { return 1; }

    tresult KIV_V3CALL getFactoryInfo(PFactoryInfo* info) override {
        if (!info) return kInvalidArgument;
        put(info->vendor, params::kIdentity.vendor);
        put(info->url, kUrl);
        put(info->email, "");
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    int32_t KIV_V3CALL countClasses() override { return 2; }
    tresult KIV_V3CALL getClassInfo(int32_t index, PClassInfo* info) override {
        return describeClass(index, info);
    }
    tresult KIV_V3CALL getClassInfo2(int32_t index, PClassInfo2* info) override {
        return describeClass(index, info);
    }
    tresult KIV_V3CALL getClassInfoUnicode(int32_t index, PClassInfoW* info) override {
        return describeClass(index, info);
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
