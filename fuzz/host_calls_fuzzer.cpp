// libFuzzer target: the input is a sequence of host calls against one instance (dispatcher
// requests with their index, value and opt, parameter writes and reads, audio blocks whose samples
// come from the input, suspend and resume with changing rates and block sizes, and the editor
// opened, clicked, dragged, ticked and closed on the headless window system). Beyond the
// sanitizers it checks that no output sample is NaN, infinite or subnormal.
#include "editor/platform/headless.h"
#include "editor/platform/skin_resource.h"
#include "editor/platform/software.h"
#include "formats/vst2/Maximizer.h"
#include "formats/vst2/abi.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" vst2::AEffect* VSTPluginMain(vst2::HostCallback host);

namespace {

intptr_t pinAnswer[2] = {0, 0};

intptr_t KIV_VSTCALL hostCallback(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float) {
    switch (opcode) {
    case vst2::audioMasterVersion:
        return 2400;
    case vst2::audioMasterPinConnected:
        return index >= 0 && index < 2 ? pinAnswer[index] : 0;
    default:
        return 0;
    }
}

// Requests a host makes; the fuzzer also sends numbers outside this list.
constexpr int32_t kOpcodes[] = {vst2::effOpen,
                                vst2::effSetProgram,
                                vst2::effGetProgram,
                                vst2::effSetProgramName,
                                vst2::effGetProgramName,
                                vst2::effGetParamLabel,
                                vst2::effGetParamDisplay,
                                vst2::effGetParamName,
                                vst2::effGetVu,
                                vst2::effSetSampleRate,
                                vst2::effSetBlockSize,
                                vst2::effMainsChanged,
                                vst2::effEditGetRect,
                                vst2::effEditIdle,
                                vst2::effIdentify,
                                vst2::effGetChunk,
                                vst2::effSetChunk,
                                vst2::effCanBeAutomated,
                                vst2::effGetProgramNameIndexed,
                                vst2::effGetInputProperties,
                                vst2::effGetOutputProperties,
                                vst2::effGetPlugCategory,
                                vst2::effSetBlockSizeAndSampleRate,
                                vst2::effSetBypass,
                                vst2::effGetEffectName,
                                vst2::effGetVendorString,
                                vst2::effGetProductString,
                                vst2::effGetVendorVersion,
                                vst2::effCanDo,
                                vst2::effGetTailSize,
                                vst2::effIdle,
                                vst2::effGetParameterProperties,
                                vst2::effGetVstVersion,
                                vst2::effStartProcess,
                                vst2::effStopProcess,
                                vst2::effEditClose};

constexpr float kRates[] = {8000, 11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 384000};

// Host-side limits: no host announces blocks or rates beyond these (memory grows with both).
constexpr int32_t kMaxBlock = 4096;
constexpr float kMaxRate = 400000.0f;

int32_t blockSizeFrom(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return in.PickValueInArray({1, 7, 32, 64, 512, 4096});
    case 1:
        return in.ConsumeIntegralInRange<int32_t>(-5, 600);
    default:
        return in.ConsumeIntegralInRange<int32_t>(-100, kMaxBlock);
    }
}

float rateFrom(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        return in.PickValueInArray(kRates);
    case 1:
        return in.ConsumeFloatingPointInRange<float>(1.0f, kMaxRate);
    default: {
        const float r = in.ConsumeFloatingPoint<float>(); // NaN, infinities, negatives, tiny values
        return std::isfinite(r) && r > kMaxRate ? kMaxRate : r;
    }
    }
}

float sampleFrom(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return in.ConsumeFloatingPointInRange<float>(-1.5f, 1.5f);
    case 1:
        return in.ConsumeFloatingPointInRange<float>(-200.0f, 200.0f);
    case 2: {
        uint32_t bits = in.ConsumeIntegral<uint32_t>();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    default:
        return 0.0f;
    }
}

void checkOutput(const float* o, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const int kind = std::fpclassify(o[i]);
        if (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL) {
            std::fprintf(stderr, "bad output sample %d: %g\n", static_cast<int>(i), o[i]);
            std::abort();
        }
    }
}

struct Session {
    vst2::AEffect* effect;
    int32_t announced = 1024;
    std::vector<float> bufs[4];
    alignas(16) char scratch[4096];

    explicit Session(vst2::AEffect* e) : effect(e) {
        for (auto& b : bufs)
            b.resize(3 * kMaxBlock + 64);
    }
    intptr_t dispatch(int32_t op, int32_t index, intptr_t value, void* ptr, float opt) {
        return effect->dispatcher(effect, op, index, value, ptr, opt);
    }

    void audioBlock(FuzzedDataProvider& in, bool accumulate) {
        // Up to three times the announced block: hosts sometimes pass more than they said.
        const int32_t limit = std::min(3 * std::max(announced, 1) + 16, 3 * kMaxBlock);
        const int32_t n = in.ConsumeIntegralInRange<int32_t>(0, limit);
        // A short pattern of samples from the input, repeated over the block.
        float pattern[2][16];
        const int len = in.ConsumeIntegralInRange<int>(1, 16);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < len; ++i)
                pattern[c][i] = sampleFrom(in);
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < n; ++i)
                bufs[c][i] = pattern[c][i % len];
        float* inputs[2] = {bufs[0].data(), bufs[1].data()};
        float* outputs[2] = {bufs[2].data(), bufs[3].data()};
        for (int c = 2; c < 4; ++c)
            std::fill(bufs[c].begin(), bufs[c].begin() + n, 0.0f);
        const int aliasing = in.ConsumeIntegralInRange<int>(0, 4);
        switch (aliasing) {
        case 1:
            inputs[1] = inputs[0];
            break;
        case 2:
            outputs[1] = outputs[0];
            break;
        case 3:
            outputs[0] = inputs[0], outputs[1] = inputs[1];
            break;
        default:
            break;
        }
        // In place, an output the plug-in leaves alone (suspended, or a channel not written) still
        // holds the host's input: only a clean input can be asked to give a clean output.
        bool cleanInput = true;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < len; ++i)
                cleanInput = cleanInput && std::isfinite(pattern[c][i]) &&
                             std::fpclassify(pattern[c][i]) != FP_SUBNORMAL;
        const bool check = aliasing != 3 || cleanInput;
        if (accumulate)
            effect->process(effect, inputs, outputs, n);
        else
            effect->processReplacing(effect, inputs, outputs, n);
        if (check) {
            checkOutput(outputs[0], n);
            checkOutput(outputs[1], n);
        }
    }
};

} // namespace

// The editor's window system for the whole run, with one host window to open editors in, and
// one instance that stays alive so that the shared tables are built once, not for every input.
struct Windows {
    platform::HeadlessServices services;
    platform::Window host;
    vst2::AEffect* resident;
    Windows() {
        platform::setServices(&services);
        host = services.createHostWindow("FuzzHost", {0, 0, 640, 320});
        resident = VSTPluginMain(&hostCallback);
        // The library's skin decoded once; every editor opened afterwards gets a copy.
        size_t size = 0;
        const uint8_t* bytes = platform::embeddedSkinBytes(&size);
        platform::SoftBitmap skin;
        if (bytes && platform::decodeBitmap(bytes, size, &skin)) services.setSkin(skin);
    }
};

Windows& windows() {
    static Windows* w = new Windows;
    return *w;
}

platform::Window editorWindow() {
    const std::vector<platform::Window> children = windows().services.childrenOf(windows().host);
    return children.empty() ? nullptr : children.back();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Windows& w = windows();
    pinAnswer[0] = pinAnswer[1] = 0;
    vst2::AEffect* effect = VSTPluginMain(&hostCallback);
    if (!effect) return 0;
    Session s(effect);
    int steps = 0;
    while (in.remaining_bytes() > 0 && steps++ < 256) {
        switch (in.ConsumeIntegralInRange<int>(0, 11)) {
        case 0: { // any dispatcher request
            const int32_t op =
                in.ConsumeBool() ? in.PickValueInArray(kOpcodes) : in.ConsumeIntegral<int32_t>();
            const int32_t index =
                in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2, 20) : in.ConsumeIntegral<int32_t>();
            intptr_t value = in.ConsumeIntegral<intptr_t>();
            const float opt = in.ConsumeFloatingPoint<float>();
            if (op == vst2::effSetBlockSize || op == vst2::effSetBlockSizeAndSampleRate)
                value = blockSizeFrom(in);
            if (op == vst2::effSetBlockSize || op == vst2::effSetBlockSizeAndSampleRate)
                s.announced = static_cast<int32_t>(value);
            if ((op == vst2::effSetSampleRate || op == vst2::effSetBlockSizeAndSampleRate) &&
                !(opt <= kMaxRate))
                break;
            // The instance closes at the end; an editor opens only in a real parent window (case 10).
            if (op == vst2::effClose || op == vst2::effEditOpen) break;
            // Text and record requests get a buffer with a terminated text from the input.
            std::memset(s.scratch, 0, sizeof s.scratch);
            const std::string text = in.ConsumeRandomLengthString(300);
            std::memcpy(s.scratch, text.data(), text.size());
            s.dispatch(op, index, value, in.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : s.scratch,
                       opt);
            break;
        }
        case 1: {
            const int32_t index =
                in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2, 20) : in.ConsumeIntegral<int32_t>();
            const float v =
                in.ConsumeBool() ? in.ConsumeFloatingPointInRange<float>(0.0f, 1.0f) : sampleFrom(in);
            effect->setParameter(effect, index, v);
            break;
        }
        case 2: {
            const float v = effect->getParameter(effect, in.ConsumeIntegralInRange<int32_t>(-3, 22));
            if (!std::isfinite(v)) std::abort();
            break;
        }
        case 3:
        case 4:
        case 5:
            s.audioBlock(in, false);
            break;
        case 6:
            s.audioBlock(in, true);
            break;
        case 7:
            s.dispatch(vst2::effMainsChanged, 0, in.ConsumeBool() ? 1 : 0, nullptr, 0);
            break;
        case 8:
            s.announced = blockSizeFrom(in);
            s.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rateFrom(in));
            s.dispatch(vst2::effSetBlockSize, 0, s.announced, nullptr, 0);
            s.dispatch(vst2::effMainsChanged, 0, 1, nullptr, 0);
            break;
        case 9: {
            pinAnswer[0] = in.ConsumeIntegralInRange<int>(0, 1);
            pinAnswer[1] = in.ConsumeIntegralInRange<int>(0, 1);
            s.dispatch(vst2::effSetProgram, 0, in.ConsumeIntegralInRange<int>(-2, 12), nullptr, 0);
            break;
        }
        case 10: // the editor opened or closed by the host, or its timer running on
            switch (in.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
                s.dispatch(vst2::effEditOpen, 0, 0, w.host, 0);
                break;
            case 1:
                s.dispatch(vst2::effEditClose, 0, 0, nullptr, 0);
                break;
            default:
                w.services.advanceClock(in.ConsumeIntegralInRange<uint32_t>(1, 400));
                break;
            }
            break;
        case 11: { // the mouse over the editor
            const platform::Window window = editorWindow();
            if (!window) break;
            const uint32_t messages[] = {platform::kMsgMouseMove,     platform::kMsgLeftButtonDown,
                                         platform::kMsgLeftButtonUp,  platform::kMsgRightButtonDown,
                                         platform::kMsgRightButtonUp, platform::kMsgPaint,
                                         platform::kMsgTimer};
            const uint32_t message = in.PickValueInArray(messages);
            const int x = in.ConsumeIntegralInRange<int>(-40, 560),
                      y = in.ConsumeIntegralInRange<int>(-40, 260);
            w.services.sendMouse(window, message, x, y);
            break;
        }
        }
    }
    s.dispatch(vst2::effClose, 0, 0, nullptr, 0);
    if (!w.services.childrenOf(w.host).empty()) std::abort(); // a closed instance left its window behind
    return 0;
}
