#include "host.h"

#include <cstring>
#include <mutex>

extern "C" vst2::AEffect* KIV_VSTCALL VSTPluginMain(vst2::HostCallback host);

namespace kivmax {

namespace {

// Instances come and go under one lock: the plug-in builds its shared tables while none lives.
std::mutex& lifetimeLock() {
    // Built on first use, so it is ready even for an instance created during static
    // initialisation.
    static std::mutex m;
    return m;
}

// What the plug-in may ask of us. Every pin is connected (0); a mono file reaches the plug-in as
// one buffer passed for both inputs, which its automatic channel selection recognises.
intptr_t KIV_VSTCALL hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
    case vst2::audioMasterVersion:
        return 2400;
    default: // every pin connected (audioMasterPinConnected answers 0), nothing else to say
        return 0;
    }
}

} // namespace

// The lock is held through effOpen. With no effect or a wrong magic number effect_ ends up null,
// and the methods that use it must not be called then.
PluginInstance::PluginInstance() {
    std::lock_guard<std::mutex> lock(lifetimeLock());
    effect_ = VSTPluginMain(hostCallback);
    if (effect_ && effect_->magic != vst2::kEffectMagic) effect_ = nullptr;
    if (effect_) dispatch(vst2::effOpen);
}

// Processing stops before effClose, after which the plug-in may have freed the effect, so the
// pointer is dropped.
PluginInstance::~PluginInstance() {
    if (!effect_) return;
    stop();
    std::lock_guard<std::mutex> lock(lifetimeLock());
    dispatch(vst2::effClose);
    effect_ = nullptr;
}

intptr_t PluginInstance::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

int PluginInstance::numParams() const {
    return effect_->numParams;
}
int PluginInstance::numPrograms() const {
    return effect_->numPrograms;
}
int PluginInstance::numInputs() const {
    return effect_->numInputs;
}
int PluginInstance::numOutputs() const {
    return effect_->numOutputs;
}
int PluginInstance::initialDelay() const {
    return effect_->initialDelay;
}

namespace {
// Hosts hand out generous buffers for every text; so do we.
constexpr size_t kTextBuffer = 256;
} // namespace

std::string PluginInstance::paramName(int index) const {
    // Zeroed first, so a plug-in that writes nothing gives an empty string.
    char text[kTextBuffer] = {};
    dispatch(vst2::effGetParamName, index, 0, text);
    return text;
}

std::string PluginInstance::paramDisplay(int index) const {
    char text[kTextBuffer] = {};
    dispatch(vst2::effGetParamDisplay, index, 0, text);
    return text;
}

std::string PluginInstance::paramLabel(int index) const {
    char text[kTextBuffer] = {};
    dispatch(vst2::effGetParamLabel, index, 0, text);
    return text;
}

std::string PluginInstance::programName() const {
    char text[kTextBuffer] = {};
    dispatch(vst2::effGetProgramName, 0, 0, text);
    return text;
}

std::string PluginInstance::effectName() const {
    char text[kTextBuffer] = {};
    dispatch(vst2::effGetEffectName, 0, 0, text);
    return text;
}

std::string PluginInstance::vendorString() const {
    char text[kTextBuffer] = {};
    dispatch(vst2::effGetVendorString, 0, 0, text);
    return text;
}

float PluginInstance::getParameter(int index) const {
    return effect_->getParameter(effect_, index);
}

void PluginInstance::setParameter(int index, float normalised) {
    effect_->setParameter(effect_, index, normalised);
}

void PluginInstance::setProgram(int program) {
    dispatch(vst2::effSetProgram, 0, program);
}

int PluginInstance::program() const {
    return static_cast<int>(dispatch(vst2::effGetProgram));
}

// Stopping first allows a restart with new settings, because rate and block size must be set while
// the plug-in is switched off. The rate travels as the float argument, the block size as the
// integer one.
void PluginInstance::start(double sampleRate, int blockSize) {
    stop();
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(vst2::effSetBlockSize, 0, blockSize);
    dispatch(vst2::effMainsChanged, 0, 1);
    dispatch(vst2::effStartProcess);
    running_ = true;
}

// Reverses the order of start, and does nothing when not running.
void PluginInstance::stop() {
    if (!running_) return;
    dispatch(vst2::effStopProcess);
    dispatch(vst2::effMainsChanged, 0, 0);
    running_ = false;
}

// frames must not exceed the block size given to start. The outputs are overwritten, not added to.
void PluginInstance::process(float** inputs, float** outputs, int frames) {
    effect_->processReplacing(effect_, inputs, outputs, frames);
}

// Removes spaces and tabs only, so a line break at the end stays; a blank string becomes empty.
std::string trimRight(const std::string& s) {
    size_t end = s.size();
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t'))
        --end;
    return s.substr(0, end);
}

std::string trim(const std::string& s) {
    size_t begin = 0;
    while (begin < s.size() && (s[begin] == ' ' || s[begin] == '\t'))
        ++begin;
    return trimRight(s.substr(begin));
}

} // namespace kivmax
