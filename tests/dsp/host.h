// A small host for driving the plug-in as a sequencer does: it answers the version and pin
// questions, remembers them and the automation calls in fixed storage (the callback runs on the
// audio path and must not allocate), and renders signals through processReplacing or process.
#pragma once

#include "plugin/Maximizer.h"

#include <cstdint>
#include <vector>

struct PinQuery {
    int32_t pin;
    bool output;
};

struct FakeHost {
    // Answer of the pin-connected request per pin, for inputs and outputs (0 means connected).
    static intptr_t inputAnswer[2];
    static intptr_t outputAnswer[2];
    // When not -1, the answers to the input questions after the first two (a host whose pins
    // change between the questions).
    static intptr_t laterInputAnswer[2];
    static PinQuery queries[64];
    static int queryCount;
    static int automateCount;
    static int32_t lastAutomateIndex;
    static float lastAutomateValue;
    static void reset();
    static intptr_t KIV_VSTCALL callback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                         void* ptr, float opt);
};

class Plug {
  public:
    Plug();
    ~Plug();
    Plug(const Plug&) = delete;
    Plug& operator=(const Plug&) = delete;

    vst2::AEffect* effect = nullptr;
    Maximizer& core() const { return *static_cast<Maximizer*>(static_cast<vst2::AudioEffect*>(effect->object)); }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // Rate and block size, then switched on.
    void start(float rate, int32_t block);
    // A parameter in its native unit, through the host's normalised interface.
    void set(int32_t index, float native);
    // Defaults, then the unity setting: Algorithm "Full", unity input and output gain.
    void neutral();
    void replacing(float* inL, float* inR, float* outL, float* outR, int32_t n);
    void accumulating(float* inL, float* inR, float* outL, float* outR, int32_t n);
};

struct Stereo {
    std::vector<float> left, right;
};

// Runs a whole signal through processReplacing in host blocks of the given size.
Stereo render(Plug& plug, const Stereo& in, int32_t block);
