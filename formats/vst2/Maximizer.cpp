// Construction, destruction, programs, identity, suspend and resume of the plug-in object.
#include "formats/vst2/Maximizer.h"

#include "formats/vst2/vendor_request.h"
#include "params/description.h"
#include "params/number_text.h"

#include "dsp/alloc.h"
#include "dsp/tables.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vst2plugin {

using params::copyText;

namespace {

// Program names as VST 2 hosts read them: fixed rows of 23 characters.
void paddedProgramName(int program, char* name) {
    std::snprintf(name, kProgramNameLength + 1, "%-23s", params::programName(program));
}

} // namespace

MaximizerProgram::MaximizerProgram() {
    copyText(name, "-- error --", sizeof name);
    for (auto& v : values)
        v = 0.0f;
}

Maximizer::Maximizer(vst2::HostCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams), core_(*this) {
    programs_ = dsp::tryNewArray<MaximizerProgram>(numPrograms_);
    if (!programs_) constructionFailed_ = true;

    dsp::buildTables();
    storeDefaults(); // also the state of an instance whose programs could not be had
    if (programs_) {
        for (int32_t p = 0; p < kNumPrograms; ++p) {
            curProgram_ = p;
            char name[kProgramNameLength + 1];
            paddedProgramName(p, name);
            setProgramName(name);
            for (int i = 0; i < kNumParams; ++i)
                setParameter(i, params::normalisedOf(i, params::programNative(p, i)));
        }
        curProgram_ = 0;
    }
    ++dsp::liveInstanceCount;

    setInitialDelay(params::kLatencySamples);
    setProgram(0);
    setUniqueID(params::kIdentity.vst2UniqueIdBase);
    cEffect_.version = 2;
    setNumInputs(2);
    setNumOutputs(2);
    canMono(true);
    canProcessReplacing(true);
    suspend();
}

Maximizer::~Maximizer() {
    --dsp::liveInstanceCount;
    core_.suspend();
    delete[] programs_;
    programs_ = nullptr;
}

void Maximizer::storeDefaults() {
    for (int i = 0; i < kNumParams; ++i)
        natives_.store(i, kParamTable[i].defaultValue);
}

// ---------------------------------------------------------------------------------------------------------
// Audio entry points

void Maximizer::process(float** inputs, float** outputs, int32_t sampleFrames) {
    core_.process(inputs, outputs, sampleFrames, true);
}

void Maximizer::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    core_.process(inputs, outputs, sampleFrames, false);
}

// ---------------------------------------------------------------------------------------------------------
// Programs

void Maximizer::setProgram(int32_t program) {
    if (program < 0 || program >= kNumPrograms || !programs_) return;
    curProgram_ = program;
    for (int32_t i = 0; i < kNumParams; ++i) {
        setParameter(i, programs_[program].values[i]);
        pushParameter(i);
    }
}

void Maximizer::setProgramName(char* name) {
    if (!programs_ || !name) return;
    copyText(programs_[curProgram_].name, name, kProgramNameLength + 1);
}

void Maximizer::getProgramName(char* name) {
    if (!programs_ || !name) return;
    const char* s = programs_[curProgram_].name;
    // A host that hands back the name it already holds gets it numbered, within the 24 bytes every
    // host provides.
    if (std::strncmp(name, s, kProgramNameLength + 1) == 0) {
        char numbered[48];
        std::snprintf(numbered, sizeof numbered, "%s %d", s, static_cast<int>(curProgram_) + 1);
        copyText(name, numbered, vst2::kProgramNameSize);
    } else {
        copyText(name, s, vst2::kProgramNameSize);
    }
}

// Hosts list the programs by index: the name as stored, the current program's as any other's.
bool Maximizer::getProgramNameIndexed(int32_t index, char* text) {
    if (!programs_ || !text || index < 0 || index >= kNumPrograms) return false;
    copyText(text, programs_[index].name, vst2::kProgramNameSize);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Suspend and resume

void Maximizer::resume() {
    float rate = getSampleRate();
    if (!(rate > 0.0f) || !std::isfinite(rate)) rate = 44100.0f;
    int32_t block = getBlockSize();
    if (block <= 0) block = 1024;
    core_.resume(rate, block);
}

void Maximizer::suspend() {
    core_.suspend();
}

// ---------------------------------------------------------------------------------------------------------
// Identity and capabilities

bool Maximizer::getEffectName(char* name) {
    copyText(name, params::kIdentity.name, vst2::kEffectNameSize);
    return true;
}

bool Maximizer::getProductString(char* text) {
    copyText(text, params::kIdentity.product, vst2::kProductStringSize);
    return true;
}

bool Maximizer::getVendorString(char* text) {
    // The vendor with the version, as the first hosts of this plug-in have always read it.
    char vendor[vst2::kVendorStringSize];
    std::snprintf(vendor, sizeof vendor, "%s v%s", params::kIdentity.vendor, params::kIdentity.version);
    copyText(text, vendor, vst2::kVendorStringSize);
    return true;
}

int32_t Maximizer::canDo(char* text) {
    if (!text) return -1;
    if (std::strcmp(text, "plugAsChannelInsert") == 0 || std::strcmp(text, "plugAsSend") == 0) return 1;
    if (std::strcmp(text, vst2::kVendorRequestCanDo) == 0) return 1;
    return -1;
}

intptr_t Maximizer::vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) {
    if (index != vst2::kVendorRequest || value < params::kNumParams || value >= params::kNumDescribed || !ptr)
        return 0;
    const int parameter = static_cast<int>(value);
    float* native = static_cast<float*>(ptr);
    if (opt == 1.0f) {
        const params::ParamInfo& p = params::info(parameter);
        const float v = *native;
        if (!(v >= p.lowest && v <= p.max)) return 0;
        params::storeSetting(core_.settings(), parameter, v);
        return 1;
    }
    if (opt == 0.0f) {
        *native = params::loadSetting(core_.settings(), parameter);
        return 1;
    }
    return 0;
}

bool Maximizer::getOutputProperties(int32_t index, vst2::VstPinProperties* properties) {
    if (index < 0 || index > 1 || !properties) return false;
    std::snprintf(properties->label, sizeof properties->label, "Kiv %1d", static_cast<int>(index) + 1);
    properties->flags = vst2::kVstPinIsActive | vst2::kVstPinIsStereo;
    return true;
}

bool Maximizer::canMono(bool state) {
    return AudioEffectX::canMono(state);
}

void Maximizer::setInitialDelay(int32_t delay) {
    AudioEffectX::setInitialDelay(delay);
}

bool Maximizer::isInputConnected(int32_t input) {
    return AudioEffectX::isInputConnected(input);
}

int32_t Maximizer::canHostDo(char*) {
    return 0;
}

bool Maximizer::sendVstEventsToHost(vst2::VstEvents* events) {
    if (!audioMaster_) return false;
    return callHost(vst2::audioMasterProcessEvents, 0, 0, events) == 1;
}

} // namespace vst2plugin
