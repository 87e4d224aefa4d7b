// A recording host: answers the version query and the pin questions, and keeps every call.
#pragma once

#include "plugin/Maximizer.h"

#include <cstdint>
#include <vector>

struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
};

struct TestHost {
    static intptr_t versionAnswer;
    static intptr_t pinAnswer[2];
    static std::vector<HostCall> calls;
    static intptr_t KIV_VSTCALL callback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                         void* ptr, float opt);
    static void reset();
    static std::vector<HostCall> automateCalls();
};

// A fresh instance through the entry point, destroyed through the dispatcher.
class Instance {
  public:
    Instance();
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    vst2::AEffect* effect;
    Maximizer& plugin() const { return *static_cast<Maximizer*>(static_cast<vst2::AudioEffect*>(effect->object)); }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
};
