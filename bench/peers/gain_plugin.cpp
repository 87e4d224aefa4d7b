// The floor of the host loop: a VST 2 effect that only scales its input by 0.5. Loaded by the peer
// host exactly like the limiters, it shows what the host loop alone costs per frame.
#include "formats/vst2/abi.h"

#include <cstring>

namespace {

vst2::AEffect gainEffect;

intptr_t KIV_VSTCALL gainDispatcher(vst2::AEffect*, int32_t, int32_t, intptr_t, void*, float) {
    return 0;
}

void KIV_VSTCALL gainProcess(vst2::AEffect*, float** inputs, float** outputs, int32_t frames) {
    for (int c = 0; c < 2; ++c) {
        const float* in = inputs[c];
        float* out = outputs[c];
        for (int32_t i = 0; i < frames; ++i)
            out[i] = in[i] * 0.5f;
    }
}

void KIV_VSTCALL gainSetParameter(vst2::AEffect*, int32_t, float) {}
float KIV_VSTCALL gainGetParameter(vst2::AEffect*, int32_t) {
    return 0.0f;
}

} // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(vst2::HostCallback) {
    std::memset(&gainEffect, 0, sizeof gainEffect);
    gainEffect.magic = vst2::kEffectMagic;
    gainEffect.dispatcher = gainDispatcher;
    gainEffect.process = gainProcess;
    gainEffect.setParameter = gainSetParameter;
    gainEffect.getParameter = gainGetParameter;
    gainEffect.numInputs = 2;
    gainEffect.numOutputs = 2;
    gainEffect.flags = vst2::effFlagsCanReplacing;
    gainEffect.ioRatio = 1.0f;
    gainEffect.processReplacing = gainProcess;
    return &gainEffect;
}
