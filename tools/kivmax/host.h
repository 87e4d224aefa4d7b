// A host of our own for the plug-in: it creates instances through the exported entry point and
// talks to them only through the descriptor and its dispatcher, as any VST 2 host would.
#pragma once

#include "formats/vst2/abi.h"

#include <cstdint>
#include <string>

namespace kivmax {

// One plug-in instance. Not copyable; the instance is closed when the object goes.
class PluginInstance {
  public:
    PluginInstance();
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // False when the entry point gave no instance.
    bool valid() const { return effect_ != nullptr; }
    vst2::AEffect* effect() const { return effect_; }

    int numParams() const;
    int numPrograms() const;
    int numInputs() const;
    int numOutputs() const;
    int initialDelay() const;

    // Texts as the plug-in writes them (trailing blanks kept).
    std::string paramName(int index) const;
    std::string paramDisplay(int index) const;
    std::string paramLabel(int index) const;
    std::string programName() const;
    std::string effectName() const;
    std::string vendorString() const;

    float getParameter(int index) const;
    void setParameter(int index, float normalised);
    // A later parameter of the description (not one of the seventeen) through our vendor request,
    // in native units; false when the plug-in does not serve it.
    bool setLaterParameter(int index, float native);
    bool getLaterParameter(int index, float* native) const;
    void setProgram(int program);
    int program() const;

    // Switches processing on at this rate and largest block; stop() switches it off.
    void start(double sampleRate, int blockSize);
    void stop();
    bool running() const { return running_; }

    // One block through processReplacing; inputs and outputs hold two channel pointers each.
    void process(float** inputs, float** outputs, int frames);

  private:
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const;

    vst2::AEffect* effect_ = nullptr;
    bool running_ = false;
};

// Trailing blanks removed.
std::string trimRight(const std::string& s);
// Leading and trailing blanks removed.
std::string trim(const std::string& s);

} // namespace kivmax
