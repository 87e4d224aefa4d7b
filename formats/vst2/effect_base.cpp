#include "formats/vst2/effect_base.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vst2 {

namespace {

AudioEffect* effectOf(AEffect* e) {
    return e ? static_cast<AudioEffect*>(e->object) : nullptr;
}

intptr_t KIV_VSTCALL dispatchEntry(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                   float opt) {
    AudioEffect* fx = effectOf(e);
    if (!fx) return 0;
    if (opcode == effClose) {
        delete fx;
        return 1;
    }
    return fx->dispatcher(opcode, index, value, ptr, opt);
}

void KIV_VSTCALL processEntry(AEffect* e, float** inputs, float** outputs, int32_t frames) {
    if (AudioEffect* fx = effectOf(e)) fx->process(inputs, outputs, frames);
}

void KIV_VSTCALL processReplacingEntry(AEffect* e, float** inputs, float** outputs, int32_t frames) {
    if (AudioEffect* fx = effectOf(e)) fx->processReplacing(inputs, outputs, frames);
}

void KIV_VSTCALL setParameterEntry(AEffect* e, int32_t index, float value) {
    if (AudioEffect* fx = effectOf(e)) fx->setParameter(index, value);
}

float KIV_VSTCALL getParameterEntry(AEffect* e, int32_t index) {
    AudioEffect* fx = effectOf(e);
    return fx ? fx->getParameter(index) : 0.0f;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// AudioEffect

AudioEffect::AudioEffect(HostCallback audioMaster_, int32_t numPrograms_, int32_t numParams_)
    : sampleRate_(44100.0f), editor_(nullptr), audioMaster_(audioMaster_), numPrograms_(numPrograms_),
      numParams_(numParams_), curProgram_(0), blockSize_(1024) {
    std::memset(&cEffect_, 0, sizeof(cEffect_));
    cEffect_.magic = kEffectMagic;
    cEffect_.dispatcher = dispatchEntry;
    cEffect_.process = processEntry;
    cEffect_.setParameter = setParameterEntry;
    cEffect_.getParameter = getParameterEntry;
    cEffect_.numPrograms = numPrograms_;
    cEffect_.numParams = numParams_;
    cEffect_.numInputs = 1;
    cEffect_.numOutputs = 2;
    cEffect_.ioRatio = 1.0f;
    cEffect_.object = this;
    cEffect_.uniqueID = fourCC('N', 'o', 'E', 'f');
    cEffect_.version = 1;
    cEffect_.processReplacing = processReplacingEntry;
}

AudioEffect::~AudioEffect() {
    delete editor_;
}

void AudioEffect::setParameter(int32_t, float) {}
float AudioEffect::getParameter(int32_t) {
    return 0.0f;
}

void AudioEffect::setParameterAutomated(int32_t index, float value) {
    setParameter(index, value);
    if (audioMaster_) audioMaster_(&cEffect_, audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::process(float**, float**, int32_t) {}
void AudioEffect::processReplacing(float**, float**, int32_t) {}
void AudioEffect::setProgram(int32_t program) {
    curProgram_ = program;
}
void AudioEffect::setProgramName(char*) {}
void AudioEffect::getProgramName(char* name) {
    if (name) *name = 0;
}
void AudioEffect::getParameterLabel(int32_t, char* label) {
    if (label) *label = 0;
}
void AudioEffect::getParameterDisplay(int32_t, char* text) {
    if (text) *text = 0;
}
void AudioEffect::getParameterName(int32_t, char* text) {
    if (text) *text = 0;
}
void AudioEffect::suspend() {}
void AudioEffect::resume() {}
int32_t AudioEffect::getProgram() {
    return curProgram_;
}
float AudioEffect::getVu() {
    return 0.0f;
}
void AudioEffect::setSampleRate(float rate) {
    sampleRate_ = rate;
}
void AudioEffect::setBlockSize(int32_t size) {
    blockSize_ = size;
}

void AudioEffect::setEditor(AEffEditor* newEditor) {
    editor_ = newEditor;
    if (editor_)
        cEffect_.flags |= effFlagsHasEditor;
    else
        cEffect_.flags &= ~effFlagsHasEditor;
}

void AudioEffect::canProcessReplacing(bool state) {
    if (state)
        cEffect_.flags |= effFlagsCanReplacing;
    else
        cEffect_.flags &= ~effFlagsCanReplacing;
}

intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return audioMaster_ ? audioMaster_(&cEffect_, opcode, index, value, ptr, opt) : 0;
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case effOpen:
        return 0;
    case effSetProgram:
        if (value >= 0 && value < numPrograms_) setProgram(static_cast<int32_t>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr) setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        if (ptr) getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
        if (ptr) getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        if (ptr) getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        if (ptr) getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case effGetVu:
        return static_cast<intptr_t>(getVu() * 32767.0f);
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<int32_t>(value));
        return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        if (editor_ && ptr) return editor_->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        return 0;
    case effEditOpen:
        if (editor_) return editor_->open(ptr) ? 1 : 0;
        return 0;
    case effEditClose:
        if (editor_) editor_->close();
        return 0;
    case effEditIdle:
        if (editor_) editor_->idle();
        return 0;
    case effIdentify:
        return kIdentifyAnswer;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------------------
// AudioEffectX

AudioEffectX::AudioEffectX(HostCallback audioMaster_, int32_t numPrograms_, int32_t numParams_)
    : AudioEffect(audioMaster_, numPrograms_, numParams_) {}

bool AudioEffectX::canMono(bool state) {
    if (state)
        cEffect_.flags |= effFlagsCanMono;
    else
        cEffect_.flags &= ~effFlagsCanMono;
    return true;
}

void AudioEffectX::setInitialDelay(int32_t delay) {
    cEffect_.initialDelay = delay;
}

bool AudioEffectX::isInputConnected(int32_t input) {
    if (!audioMaster_) return true;
    return callHost(audioMasterPinConnected, input, 0) == 0;
}

bool AudioEffectX::isOutputConnected(int32_t output) {
    if (!audioMaster_) return true;
    return callHost(audioMasterPinConnected, output, 1) == 0;
}

bool AudioEffectX::getInputProperties(int32_t, VstPinProperties*) {
    return false;
}
bool AudioEffectX::getOutputProperties(int32_t, VstPinProperties*) {
    return false;
}
int32_t AudioEffectX::canHostDo(char*) {
    return 0;
}
bool AudioEffectX::getEffectName(char*) {
    return false;
}
bool AudioEffectX::getVendorString(char*) {
    return false;
}
bool AudioEffectX::getProductString(char*) {
    return false;
}
int32_t AudioEffectX::getVendorVersion() {
    return 0;
}
bool AudioEffectX::getProgramNameIndexed(int32_t, char*) {
    return false;
}
int32_t AudioEffectX::canDo(char*) {
    return 0;
}
int32_t AudioEffectX::getPlugCategory() {
    return kPlugCategUnknown;
}
int32_t AudioEffectX::getTailSize() {
    return 0;
}
int32_t AudioEffectX::getVstVersion() {
    return 2;
}

intptr_t AudioEffectX::vendorSpecific(int32_t, intptr_t, void*, float) {
    return 0;
}

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case effCanBeAutomated:
        return 1;
    case effGetInputProperties:
        return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetBlockSizeAndSampleRate:
        setBlockSize(static_cast<int32_t>(value));
        setSampleRate(opt);
        return 0;
    case effGetEffectName:
        return ptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
        return ptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
        return ptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        return ptr ? canDo(static_cast<char*>(ptr)) : 0;
    case effGetTailSize:
        return getTailSize();
    case effGetVstVersion:
        return getVstVersion();
    case effGetProgramNameIndexed:
        return ptr && getProgramNameIndexed(index, static_cast<char*>(ptr)) ? 1 : 0;
    default:
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// ---------------------------------------------------------------------------------------------------------
// AEffEditor

AEffEditor::AEffEditor(AudioEffect* effect_) : effect_(effect_), systemWindow_(nullptr), updateFlag_(0) {}
AEffEditor::~AEffEditor() = default;

bool AEffEditor::getRect(ERect** rect) {
    if (rect) *rect = nullptr;
    return false;
}
bool AEffEditor::open(void* ptr) {
    systemWindow_ = ptr;
    return false;
}
void AEffEditor::close() {}
void AEffEditor::idle() {}
void AEffEditor::update() {}
void AEffEditor::postUpdate() {
    updateFlag_ = 1;
}

} // namespace vst2
