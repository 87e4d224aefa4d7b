/*
 * Stands in for the sequencer: the plug-in's questions arrive at one static callback, while Plug
 * drives the effect through its dispatcher and processing pointers. The callback's answers and
 * records are static, so every Plug shares them and constructing another one wipes them. Tests
 * therefore set special pin answers after construction and before the call that asks.
 */
#include "host.h"

#include <algorithm>

intptr_t FakeHost::inputAnswer[2] = {0, 0};
intptr_t FakeHost::outputAnswer[2] = {0, 0};
intptr_t FakeHost::laterInputAnswer[2] = {-1, -1};
PinQuery FakeHost::queries[64];
int FakeHost::queryCount = 0;
int FakeHost::automateCount = 0;
int32_t FakeHost::lastAutomateIndex = -1;
float FakeHost::lastAutomateValue = 0;

void FakeHost::reset() {
    inputAnswer[0] = inputAnswer[1] = 0;
    outputAnswer[0] = outputAnswer[1] = 0;
    laterInputAnswer[0] = laterInputAnswer[1] = -1;
    queryCount = 0;
    automateCount = 0;
    lastAutomateIndex = -1;
    lastAutomateValue = 0;
}

intptr_t KIV_VSTCALL FakeHost::callback(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t value, void*,
                                        float opt) {
    switch (opcode) {
    case vst2::audioMasterVersion:
        return 2400;
    case vst2::audioMasterAutomate:
        ++automateCount;
        lastAutomateIndex = index;
        lastAutomateValue = opt;
        return 0;
    case vst2::audioMasterPinConnected: {
        const bool output = value != 0;
        // Counts input and output questions together: the first two (0 and 1) get inputAnswer, and
        // from the third on an input gets laterInputAnswer unless that is -1.
        const int asked = queryCount;
        // Once 64 questions are stored, later ones are still answered but not recorded.
        if (queryCount < 64) queries[queryCount++] = {index, output};
        // Must precede the array lookups; a pin outside 0 and 1 reads as not connected.
        if (index < 0 || index > 1) return 1;
        if (output) return outputAnswer[index];
        if (asked >= 2 && laterInputAnswer[index] != -1) return laterInputAnswer[index];
        return inputAnswer[index];
    }
    default:
        return 0;
    }
}

Plug::Plug() {
    // Comes first because the factory receives the callback and may already ask through it.
    FakeHost::reset();
    effect = createEffectInstance(&FakeHost::callback);
}

Plug::~Plug() {
    if (effect) dispatch(vst2::effClose);
}

void Plug::start(float rate, int32_t block) {
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
    dispatch(vst2::effSetBlockSize, 0, block);
    dispatch(vst2::effMainsChanged, 0, 1);
}

void Plug::set(int32_t index, float native) { effect->setParameter(effect, index, native / kParamTable[index].max); }

void Plug::neutral() {
    set(kAlgorithm, 0);
    set(kLimiterGain, 207);
    set(kOutGain, 196);
}

void Plug::replacing(float* inL, float* inR, float* outL, float* outR, int32_t n) {
    float* in[2] = {inL, inR};
    float* out[2] = {outL, outR};
    effect->processReplacing(effect, in, out, n);
}

void Plug::accumulating(float* inL, float* inR, float* outL, float* outR, int32_t n) {
    float* in[2] = {inL, inR};
    float* out[2] = {outL, outR};
    // Adds to what the output buffers hold, so the caller must fill them beforehand.
    effect->process(effect, in, out, n);
}

Stereo render(Plug& plug, const Stereo& in, int32_t block) {
    Stereo out;
    const size_t total = in.left.size();
    out.left.assign(total, 0.0f);
    out.right.assign(total, 0.0f);
    Stereo copy = in;
    for (size_t at = 0; at < total; at += block) {
        // The last block may be short: 1000 samples in blocks of 512 give 512, then 488. A block
        // of 0 would never advance.
        const int32_t n = static_cast<int32_t>(std::min<size_t>(block, total - at));
        plug.replacing(copy.left.data() + at, copy.right.data() + at, out.left.data() + at, out.right.data() + at, n);
    }
    return out;
}
