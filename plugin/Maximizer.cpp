// Construction, destruction, programs, identity, suspend and resume of the plug-in object.
#include "plugin/Maximizer.h"
#include "plugin/params/number_text.h"

#include "dsp/alloc.h"
#include "dsp/tables.h"
#include "editor/MaximizerEditor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using params::copyText;

void* moduleHandle = nullptr;

namespace {

// Program names as fixed 23-character rows.
const char* const kProgramNames[kNumPrograms] = {
    "Default                ", "empty 1                ", "empty 2                ", "empty 3                ",
    "empty 4                ", "empty 5                ", "empty 6                ", "empty 7                ",
    "empty 8                ", "empty 9                "};

// paramValue before the programs are filled.
constexpr float kStartValues[kNumParams] = {207, 150, 196, 0, 1, 0, 0, 0, 0, 0, 100, 800, 3000, 0, 0, 1, 0};

} // namespace

MaximizerProgram::MaximizerProgram() {
    copyText(name, "-- error --", sizeof name);
    for (auto& v : values) v = 0.0f;
}

Maximizer::Maximizer(vst2::HostCallback audioMaster) : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
    processingReady = 0;
    buffersAllocated = 0;
    accumulateOutput = 0;

    programs = dsp::tryNewArray<MaximizerProgram>(numPrograms);
    channelStates = dsp::tryNewArray<dsp::ChannelState>(2);
    maximizerEditor = dsp::tryNew<MaximizerEditor>(this);
    if (!programs || !channelStates || !maximizerEditor) constructionFailed_ = true;

    for (int i = 0; i < kNumParams; ++i) {
        paramMax[i] = kParamTable[i].max;
        paramMin[i] = 0.0f;
        copyText(paramNames[i], kParamTable[i].name, params::kParamNameLength + 1);
        paramValue[i] = kStartValues[i];
    }

    if (programs) {
        for (int32_t p = 0; p < kNumPrograms; ++p) {
            curProgram = p;
            char name[kProgramNameLength + 1];
            copyText(name, kProgramNames[p], sizeof name);
            setProgramName(name);
            for (int i = 0; i < kNumParams; ++i) setParameter(i, kParamTable[i].defaultValue / paramMax[i]);
        }
        curProgram = 0;
    }

    kneeGainL = 1.0f;
    kneeGainR = 1.0f;
    announceChannelMode = 1;
    lastEqDisplay = -1;
    channelPanelOpen = 0;
    channelPanelShutter = 0;

    dsp::buildTables();
    ++dsp::liveInstanceCount;
    updateCoefficients();

    setInitialDelay(kInitialDelay);
    setProgram(0);
    setUniqueID(kUniqueIdBase);
    cEffect.version = 2;
    setNumInputs(2);
    setNumOutputs(2);
    canMono(true);
    canProcessReplacing(true);
    suspend();
}

Maximizer::~Maximizer() {
    // The editor goes with the base class; its window must not outlive the state it shows.
    if (maximizerEditor) maximizerEditor->close();
    --dsp::liveInstanceCount;
    processingReady = 0;
    if (buffersAllocated == 1) releaseBuffers();
    delete[] programs;
    programs = nullptr;
    delete[] channelStates;
    channelStates = nullptr;
}

MaximizerEdit::MaximizerEdit(vst2::HostCallback audioMaster) : Maximizer(audioMaster) {
    setUniqueID(kUniqueId);
    if (!maximizerEditor) {
        constructionFailed_ = true;
        return;
    }
    maximizerEditor->applyDefaults();
}

MaximizerEdit::~MaximizerEdit() = default;

// ---------------------------------------------------------------------------------------------------------
// Audio entry points

void Maximizer::process(float** inputs, float** outputs, int32_t sampleFrames) {
    accumulateOutput = 1;
    processBlock(inputs, outputs, sampleFrames);
    accumulateOutput = 0;
}

void Maximizer::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    accumulateOutput = 0;
    processBlock(inputs, outputs, sampleFrames);
}

// ---------------------------------------------------------------------------------------------------------
// Programs

void Maximizer::setProgram(int32_t program) {
    if (program < 0 || program >= kNumPrograms || !programs) return;
    curProgram = program;
    for (int32_t i = 0; i < kNumParams; ++i) {
        setParameter(i, programs[program].values[i]);
        pushParameter(i);
    }
    updateCoefficients();
}

void Maximizer::setProgramName(char* name) {
    if (!programs || !name) return;
    copyText(programs[curProgram].name, name, kProgramNameLength + 1);
}

void Maximizer::getProgramName(char* name) {
    if (!programs || !name) return;
    const char* s = programs[curProgram].name;
    // A host that hands back the name it already holds gets it numbered, within the 24 bytes every
    // host provides.
    if (std::strncmp(name, s, kProgramNameLength + 1) == 0) {
        // The buffer is input as well as output here. If the host passes in "Lead" and program
        // index 2 is called "Lead", it gets "Lead 3" back. 48 bytes hold the longest case, 23
        // characters, a space and "10", before the copy cuts it to the host's size.
        char numbered[48];
        std::snprintf(numbered, sizeof numbered, "%s %d", s, static_cast<int>(curProgram) + 1);
        copyText(name, numbered, vst2::kProgramNameSize);
    } else {
        copyText(name, s, vst2::kProgramNameSize);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Suspend and resume

void Maximizer::resume() {
    float rate = getSampleRate();
    if (!(rate > 0.0f) || !std::isfinite(rate)) rate = 44100.0f;
    int32_t block = getBlockSize();
    if (block <= 0) block = 1024;
    allocateBuffers(rate, block);
}

void Maximizer::suspend() {
    processingReady = 0;
    if (buffersAllocated == 1) releaseBuffers();
    kneeGainL = 1.0f;
    kneeGainR = 1.0f;
}

// ---------------------------------------------------------------------------------------------------------
// Identity and capabilities

bool Maximizer::getEffectName(char* name) {
    copyText(name, "Kiv Maximizer", vst2::kEffectNameSize);
    return true;
}

bool Maximizer::getProductString(char* text) {
    copyText(text, "Kiv Maximizer", vst2::kProductStringSize);
    return true;
}

bool Maximizer::getVendorString(char* text) {
    copyText(text, "Rud v1.1", vst2::kVendorStringSize);
    return true;
}

int32_t Maximizer::canDo(char* text) {
    if (!text) return -1;
    // Matching is exact, including case. Any other question, like a null text, gets -1, which
    // means "no" in VST 2, where 0 would mean "don't know".
    if (std::strcmp(text, "plugAsChannelInsert") == 0 || std::strcmp(text, "plugAsSend") == 0) return 1;
    return -1;
}

bool Maximizer::getOutputProperties(int32_t index, vst2::VstPinProperties* properties) {
    if (index < 0 || index > 1 || !properties) return false;
    // Pins count from 0 but labels from 1, so index 1 is labelled "Kiv 2".
    std::snprintf(properties->label, sizeof properties->label, "Kiv %1d", static_cast<int>(index) + 1);
    properties->flags = vst2::kVstPinIsActive | vst2::kVstPinIsStereo;
    return true;
}

bool Maximizer::canMono(bool state) { return AudioEffectX::canMono(state); }

void Maximizer::setInitialDelay(int32_t delay) { AudioEffectX::setInitialDelay(delay); }

bool Maximizer::isInputConnected(int32_t input) { return AudioEffectX::isInputConnected(input); }

int32_t Maximizer::canHostDo(char*) { return 0; }

bool Maximizer::sendVstEventsToHost(vst2::VstEvents* events) {
    if (!audioMaster) return false;
    // Only an answer of exactly 1 counts as delivered; with no host callback the result is false.
    return callHost(vst2::audioMasterProcessEvents, 0, 0, events) == 1;
}

// ---------------------------------------------------------------------------------------------------------
// Entry

vst2::AEffect* createEffectInstance(vst2::HostCallback host) {
    if (!host) return nullptr;
    if (host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    MaximizerEdit* effect = dsp::tryNew<MaximizerEdit>(host);
    if (!effect) return nullptr;
    if (effect->constructionFailed()) {
        delete effect;
        return nullptr;
    }
    return effect->getAeffect();
}
