// Our own base classes over the VST 2 descriptor: they own the AEffect handed to the host, turn
// dispatcher calls into virtual operations and carry the small services every effect needs.
#pragma once

#include "formats/vst2/abi.h"

#include <atomic>
#include <cstdint>

namespace vst2 {

class AEffEditor;

class AudioEffect {
  public:
    AudioEffect(HostCallback audioMaster, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffect();

    // Virtual operations, in slot order.
    virtual void setParameter(int32_t index, float value);
    virtual float getParameter(int32_t index);
    virtual void setParameterAutomated(int32_t index, float value);
    virtual void process(float** inputs, float** outputs, int32_t sampleFrames);
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames);
    virtual void setProgram(int32_t program);
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(int32_t index, char* label);
    virtual void getParameterDisplay(int32_t index, char* text);
    virtual void getParameterName(int32_t index, char* text);
    virtual void suspend();
    virtual void resume();
    virtual int32_t getProgram();
    virtual float getVu();
    virtual void setSampleRate(float rate);
    virtual void setBlockSize(int32_t size);
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    AEffect* getAeffect() { return &cEffect_; }
    AEffEditor* getEditor() const { return editor_; }
    HostCallback getHostCallback() const { return audioMaster_; }
    void setEditor(AEffEditor* newEditor);
    void setUniqueID(int32_t id) { cEffect_.uniqueID = id; }
    void setNumInputs(int32_t n) { cEffect_.numInputs = n; }
    void setNumOutputs(int32_t n) { cEffect_.numOutputs = n; }
    void canProcessReplacing(bool state);
    float getSampleRate() const { return sampleRate_; }
    int32_t getBlockSize() const { return blockSize_; }
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

  protected:
    AEffect cEffect_;
    float sampleRate_;
    AEffEditor* editor_;
    HostCallback audioMaster_;
    int32_t numPrograms_;
    int32_t numParams_;
    // Read by the audio thread (the host may ask for the program there too).
    std::atomic<int32_t> curProgram_;
    int32_t blockSize_;
};

class AudioEffectX : public AudioEffect {
  public:
    AudioEffectX(HostCallback audioMaster, int32_t numPrograms, int32_t numParams);

    virtual bool canMono(bool state);
    virtual void setInitialDelay(int32_t delay);
    virtual bool isInputConnected(int32_t input);
    virtual bool isOutputConnected(int32_t output);
    virtual bool getInputProperties(int32_t index, VstPinProperties* properties);
    virtual bool getOutputProperties(int32_t index, VstPinProperties* properties);
    virtual int32_t canHostDo(char* text);
    virtual bool getEffectName(char* name);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual int32_t getVendorVersion();
    virtual int32_t canDo(char* text);
    // A request the plug-in's maker defines (effVendorSpecific); 0: not served.
    virtual intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt);
    virtual int32_t getPlugCategory();
    virtual int32_t getTailSize();
    virtual int32_t getVstVersion();
    // The name of program index (any program, not only the current one); false outside the programs.
    virtual bool getProgramNameIndexed(int32_t index, char* text);
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
};

class AEffEditor {
  public:
    explicit AEffEditor(AudioEffect* effect);
    virtual ~AEffEditor();

    virtual bool getRect(ERect** rect);
    virtual bool open(void* ptr);
    virtual void close();
    virtual void idle();
    virtual void update();
    virtual void postUpdate();

  protected:
    AudioEffect* effect_;
    void* systemWindow_;
    int32_t updateFlag_;
};

} // namespace vst2
