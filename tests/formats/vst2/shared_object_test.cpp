// Loads the built plug-in the way a host does: dlopen, look up the entry points, talk to the
// descriptor only.
#include "formats/vst2/abi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vst2;

namespace {

int automateCalls = 0;

intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterAutomate) ++automateCalls;
    return 0;
}

using Entry = AEffect* (*)(HostCallback);

class SharedObject : public ::testing::Test {
  protected:
    void SetUp() override {
        handle_ = dlopen(KIV_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle_) dlclose(handle_);
    }
    void* handle_ = nullptr;
};

} // namespace

TEST_F(SharedObject, ExportsBothEntryNames) {
    for (const char* name : {"VSTPluginMain", "main"}) {
        auto entry = reinterpret_cast<Entry>(dlsym(handle_, name));
        ASSERT_NE(entry, nullptr) << name;
        automateCalls = 0;
        AEffect* e = entry(host);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->magic, kEffectMagic);
        EXPECT_EQ(e->uniqueID, fourCC('Q', 'K', 'V', 'X'));
        EXPECT_EQ(e->initialDelay, 2400);
        EXPECT_EQ(automateCalls, 17);
        char text[64] = {};
        EXPECT_EQ(e->dispatcher(e, effGetEffectName, 0, 0, text, 0), 1);
        EXPECT_STREQ(text, "Kiv Maximizer");
        e->dispatcher(e, effClose, 0, 0, nullptr, 0);
    }
}

TEST_F(SharedObject, ExportsNothingElseOfOurs) {
    EXPECT_EQ(dlsym(handle_, "createEffectInstance"), nullptr);
    EXPECT_EQ(dlsym(handle_, "_Z20createEffectInstancePFlPN4vst27AEffectEiilPvfE"), nullptr);
    EXPECT_EQ(dlsym(handle_, "moduleHandle"), nullptr);
}

TEST_F(SharedObject, ProcessesAfterResumeLikeAHostExpects) {
    auto entry = reinterpret_cast<Entry>(dlsym(handle_, "VSTPluginMain"));
    AEffect* e = entry(host);
    ASSERT_NE(e, nullptr);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    e->dispatcher(e, effSetBlockSize, 0, 256, nullptr, 0);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0);
    std::vector<float> inL(256, 0.0f), inR(256, 0.0f), outL(256, 5.0f), outR(256, 5.0f);
    float* ins[] = {inL.data(), inR.data()};
    float* outs[] = {outL.data(), outR.data()};
    e->processReplacing(e, ins, outs, 256);
    // Silence in: out comes the initial delay line content 2^-32, which the output flush keeps at
    // full output gain.
    EXPECT_EQ(outL[0], 2.3283064365386963e-10f);
    EXPECT_EQ(outR[255], 2.3283064365386963e-10f);
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0);
}
