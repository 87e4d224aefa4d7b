// What the Windows test host and its Linux counterpart share: a minimal VST 2 host callback, the
// descriptor check and one rendering routine. Both sides run exactly the same calls on the plug-in,
// so their outputs may differ only by the arithmetic of the two builds.
#pragma once

#include "formats/vst2/abi.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kivhost {

// The host answers the version query and says "connected" for every pin (answer 0); automation
// reports are counted, nothing else is served.
inline int automateCount = 0;

inline intptr_t KIV_VSTCALL hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
    case vst2::audioMasterVersion:
        return 2400;
    case vst2::audioMasterAutomate:
        ++automateCount;
        return 0;
    default:
        return 0;
    }
}

inline intptr_t dispatch(vst2::AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

// Checks what every instance shows the host right after the entry point; prints each fault.
inline bool checkDescriptor(const vst2::AEffect* e) {
    bool ok = true;
    auto expect = [&ok](bool cond, const char* what, long long got) {
        if (!cond) {
            std::fprintf(stderr, "descriptor: %s (got %lld)\n", what, got);
            ok = false;
        }
    };
    expect(e->magic == vst2::kEffectMagic, "magic VstP", e->magic);
    expect(e->numInputs == 2, "2 inputs", e->numInputs);
    expect(e->numOutputs == 2, "2 outputs", e->numOutputs);
    expect(e->numPrograms == 10, "10 programs", e->numPrograms);
    expect(e->numParams == 17, "17 parameters", e->numParams);
    expect(e->initialDelay == 2400, "initial delay 2400", e->initialDelay);
    expect(e->uniqueID == vst2::fourCC('Q', 'K', 'V', 'X'), "unique id QKVX", e->uniqueID);
    const int32_t flags = vst2::effFlagsHasEditor | vst2::effFlagsCanMono | vst2::effFlagsCanReplacing;
    expect((e->flags & flags) == flags, "flags HasEditor, CanMono, CanReplacing", e->flags);
    expect(e->dispatcher != nullptr && e->processReplacing != nullptr && e->process != nullptr &&
               e->setParameter != nullptr && e->getParameter != nullptr,
           "callbacks present", 0);
    return ok;
}

// One parameter setting: index and normalised value.
struct Setting {
    int32_t index;
    float value;
};

// "i=v,i=v,..." with normalised values; an empty text or "-" means none.
inline bool parseSettings(const char* text, std::vector<Setting>& out) {
    out.clear();
    if (!text || !*text || std::strcmp(text, "-") == 0) return true;
    std::string s(text);
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find(',', pos);
        if (end == std::string::npos) end = s.size();
        const std::string item = s.substr(pos, end - pos);
        const size_t eq = item.find('=');
        if (eq == std::string::npos) return false;
        char* stop = nullptr;
        const long index = std::strtol(item.c_str(), &stop, 10);
        if (stop != item.c_str() + eq) return false;
        const float value = std::strtof(item.c_str() + eq + 1, &stop);
        if (*stop != '\0') return false;
        out.push_back({static_cast<int32_t>(index), value});
        pos = end + 1;
    }
    return true;
}

// Block lengths cycled through while rendering: full, tiny and odd lengths, all within the
// announced block size.
constexpr int32_t kMaxBlock = 1024;
constexpr int32_t kBlockPattern[] = {1024, 1, 333, 512, 1000, 7, 64, 1024, 250};

// What the output buffers hold before each block; a channel the plug-in does not write keeps it.
constexpr float kUntouchedLeft = 123.0f;
constexpr float kUntouchedRight = -123.0f;

// Renders interleaved stereo `input` through processReplacing into interleaved `output`.
inline void render(vst2::AEffect* e, float rate, const std::vector<Setting>& settings,
                   const std::vector<float>& input, std::vector<float>& output) {
    const size_t frames = input.size() / 2;
    output.assign(frames * 2, 0.0f);
    dispatch(e, vst2::effOpen);
    dispatch(e, vst2::effSetSampleRate, 0, 0, nullptr, rate);
    dispatch(e, vst2::effSetBlockSize, 0, kMaxBlock);
    for (const Setting& s : settings)
        e->setParameter(e, s.index, s.value);
    dispatch(e, vst2::effMainsChanged, 0, 1);

    std::vector<float> inL(kMaxBlock), inR(kMaxBlock), outL(kMaxBlock), outR(kMaxBlock);
    size_t done = 0;
    size_t step = 0;
    while (done < frames) {
        size_t n =
            static_cast<size_t>(kBlockPattern[step++ % (sizeof kBlockPattern / sizeof kBlockPattern[0])]);
        if (n > frames - done) n = frames - done;
        for (size_t i = 0; i < n; ++i) {
            inL[i] = input[2 * (done + i)];
            inR[i] = input[2 * (done + i) + 1];
            // Output buffers start with values the plug-in overwrites on every channel it writes.
            outL[i] = kUntouchedLeft;
            outR[i] = kUntouchedRight;
        }
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        e->processReplacing(e, ins, outs, static_cast<int32_t>(n));
        for (size_t i = 0; i < n; ++i) {
            output[2 * (done + i)] = outL[i];
            output[2 * (done + i) + 1] = outR[i];
        }
        done += n;
    }
    dispatch(e, vst2::effMainsChanged, 0, 0);
}

inline bool readFloats(const char* path, std::vector<float>& data) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    data.resize(static_cast<size_t>(size) / sizeof(float));
    const size_t got = std::fread(data.data(), sizeof(float), data.size(), f);
    std::fclose(f);
    return got == data.size();
}

inline bool writeBytes(const char* path, const void* data, size_t bytes) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const size_t put = std::fwrite(data, 1, bytes, f);
    return std::fclose(f) == 0 && put == bytes;
}

} // namespace kivhost
