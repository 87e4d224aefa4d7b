// A VST 3 host of our own, from the interface facts alone: it loads a bundle by its folder, calls
// the module's entry point, reads the factory, makes the processor and its controller, connects
// them, hands the component state to the controller and processes blocks with parameter queues,
// recording what the plug-in reports (output parameters, edits). It builds for Linux and, for the
// wine tests, for Windows.
#pragma once

#include "formats/vst3/abi.h"
#include "tests/support/test_signal.h"

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace v3host {

using namespace vst3;

std::string narrow(const char16* text, int capacity = 128);

// FUnknown with a count, for the host's objects.
template <typename Interface> class HostObject : public Interface {
  public:
    tresult KIV_V3CALL queryInterface(const char* iid, void** obj) override {
        if (kIidFUnknown.is(iid) || iidOf().is(iid)) {
            *obj = static_cast<Interface*>(this);
            this->addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32_t KIV_V3CALL addRef() override { return ++refs; }
    uint32_t KIV_V3CALL release() override { return --refs; } // owned by the test, never deleted
    int refs = 1;

  protected:
    virtual Uid iidOf() const = 0;
};

class MemoryStream final : public HostObject<IBStream> {
  public:
    std::vector<uint8_t> bytes;
    int64_t position = 0;
    int32_t largestRead = 1 << 30; // a stream that reads in short pieces

    tresult KIV_V3CALL read(void* buffer, int32_t numBytes, int32_t* numBytesRead) override;
    tresult KIV_V3CALL write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) override;
    tresult KIV_V3CALL seek(int64_t pos, int32_t mode, int64_t* result) override;
    tresult KIV_V3CALL tell(int64_t* pos) override;

  protected:
    Uid iidOf() const override { return kIidBStream; }
};

class ValueQueue final : public HostObject<IParamValueQueue> {
  public:
    ParamID id = 0;
    std::vector<std::pair<int32_t, double>> points;

    ParamID KIV_V3CALL getParameterId() override { return id; }
    int32_t KIV_V3CALL getPointCount() override { return static_cast<int32_t>(points.size()); }
    tresult KIV_V3CALL getPoint(int32_t index, int32_t& offset, ParamValue& value) override;
    tresult KIV_V3CALL addPoint(int32_t offset, ParamValue value, int32_t& index) override;

  protected:
    Uid iidOf() const override { return kIidParamValueQueue; }
};

class ParameterChanges final : public HostObject<IParameterChanges> {
  public:
    ParameterChanges() { queues.reserve(64); }
    std::vector<ValueQueue> queues; // the first `used` are this block's; the others wait for reuse
    size_t used = 0;

    // Empties the list, keeping the queues' memory (nothing is allocated block after block).
    void clear() { used = 0; }
    void add(ParamID id, int32_t offset, double value);
    // The last value of a parameter's queue; false when there is none.
    bool last(ParamID id, double* value) const;

    int32_t KIV_V3CALL getParameterCount() override { return static_cast<int32_t>(used); }
    IParamValueQueue* KIV_V3CALL getParameterData(int32_t index) override;
    IParamValueQueue* KIV_V3CALL addParameterData(const ParamID& id, int32_t& index) override;

  protected:
    Uid iidOf() const override { return kIidParameterChanges; }
};

struct Edit {
    enum Kind { Begin, Perform, End, Restart } kind;
    ParamID id;
    double value;
    std::thread::id thread;
};

class ComponentHandler final : public HostObject<IComponentHandler> {
  public:
    std::vector<Edit> edits;
    tresult KIV_V3CALL beginEdit(ParamID id) override;
    tresult KIV_V3CALL performEdit(ParamID id, ParamValue value) override;
    tresult KIV_V3CALL endEdit(ParamID id) override;
    tresult KIV_V3CALL restartComponent(int32_t flags) override;

  protected:
    Uid iidOf() const override { return kIidComponentHandler; }
};

class HostApplication final : public HostObject<IHostApplication> {
  public:
    tresult KIV_V3CALL getName(char16* name) override;
    tresult KIV_V3CALL createInstance(char*, char*, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }

  protected:
    Uid iidOf() const override { return kIidHostApplication; }
};

// The binary inside a bundle folder for this platform.
std::string binaryOfBundle(const std::string& bundle);

class Module {
  public:
    explicit Module(const std::string& bundle); // loads and enters
    ~Module();                                  // releases the factory, exits, unloads
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool ok() const { return factory != nullptr; }
    std::string error;
    IPluginFactory* factory = nullptr;
    IPluginFactory2* factory2 = nullptr;
    IPluginFactory3* factory3 = nullptr;
    // The processor class (the first "Audio Module Class"); its CID.
    bool processorClass(Uid* cid);

  private:
    void* library_ = nullptr;
};

using kivtest::Stereo;

// One plug-in: processor and controller, made and connected as hosts do (steps 4 to 9 of the
// calling sequence), set up and active after start().
class Plugin {
  public:
    explicit Plugin(Module& module, bool withController = true);
    ~Plugin(); // the teardown: inactive, disconnected, terminated, released
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool ok() const { return component && processor && (controller || !withController_); }
    std::string error;

    // Bus questions, setup, active, processing on.
    bool start(double rate, int32_t maxBlock);
    void stop();

    // A parameter change for the next block (offset 0 unless given).
    void set(ParamID id, double normalized, int32_t offset = 0) { pending.add(id, offset, normalized); }
    // One block; inputs and outputs may be the same buffers. The pending changes go with it; the
    // output changes of the block are left in outputChanges.
    tresult process(float* inL, float* inR, float* outL, float* outR, int32_t n);
    // The whole signal in blocks; changes[b] are sent with block b (offset 0).
    Stereo render(const Stereo& in, int block,
                  const std::map<int, std::vector<std::pair<ParamID, double>>>& changes = {});
    // The last value of an output parameter since start (meters); false if none came.
    bool output(ParamID id, double* value) const;

    std::vector<uint8_t> componentState();
    tresult setComponentState(const std::vector<uint8_t>& bytes);

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IConnectionPoint* componentPoint = nullptr;
    IConnectionPoint* controllerPoint = nullptr;
    HostApplication context;
    ComponentHandler handler;
    ParameterChanges pending;
    ParameterChanges outputChanges;
    uint64_t lastSilenceFlags = 0;

  private:
    bool withController_;
    bool active_ = false;
    std::map<ParamID, double> outputs_;
};

// A test signal: tones and bursts loud enough to drive the limiter, and a stretch of silence.
using kivtest::testSignal;

} // namespace v3host
