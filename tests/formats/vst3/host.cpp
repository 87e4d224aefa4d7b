#include "host.h"

#include "tests/support/block_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace v3host {

std::string narrow(const char16* text, int capacity) {
    std::string s;
    for (int i = 0; i < capacity && text[i]; ++i)
        s += static_cast<char>(text[i] < 128 ? text[i] : '?');
    return s;
}

// ------------------------------------------------------------------------------------------------
// Host objects

tresult MemoryStream::read(void* buffer, int32_t numBytes, int32_t* numBytesRead) {
    if (numBytes < 0) return kInvalidArgument;
    int64_t n = std::min<int64_t>({numBytes, largestRead, static_cast<int64_t>(bytes.size()) - position});
    if (n < 0) n = 0;
    if (n > 0) std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
    position += n;
    if (numBytesRead) *numBytesRead = static_cast<int32_t>(n);
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) {
    if (numBytes < 0) return kInvalidArgument;
    if (bytes.size() < static_cast<size_t>(position + numBytes))
        bytes.resize(static_cast<size_t>(position + numBytes));
    std::memcpy(bytes.data() + position, buffer, static_cast<size_t>(numBytes));
    position += numBytes;
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64_t pos, int32_t mode, int64_t* result) {
    const int64_t base = mode == kSeekSet   ? 0
                         : mode == kSeekCur ? position
                                            : static_cast<int64_t>(bytes.size());
    if (base + pos < 0) return kInvalidArgument;
    position = base + pos;
    if (result) *result = position;
    return kResultOk;
}

tresult MemoryStream::tell(int64_t* pos) {
    if (!pos) return kInvalidArgument;
    *pos = position;
    return kResultOk;
}

tresult ValueQueue::getPoint(int32_t index, int32_t& offset, ParamValue& value) {
    if (index < 0 || index >= static_cast<int32_t>(points.size())) return kInvalidArgument;
    offset = points[static_cast<size_t>(index)].first;
    value = points[static_cast<size_t>(index)].second;
    return kResultOk;
}

tresult ValueQueue::addPoint(int32_t offset, ParamValue value, int32_t& index) {
    index = static_cast<int32_t>(points.size());
    points.push_back({offset, value});
    return kResultOk;
}

void ParameterChanges::add(ParamID id, int32_t offset, double value) {
    int32_t index = 0;
    IParamValueQueue* q = addParameterData(id, index);
    int32_t at = 0;
    q->addPoint(offset, value, at);
}

bool ParameterChanges::last(ParamID id, double* value) const {
    for (size_t i = 0; i < used; ++i)
        if (queues[i].id == id && !queues[i].points.empty()) {
            *value = queues[i].points.back().second;
            return true;
        }
    return false;
}

IParamValueQueue* ParameterChanges::getParameterData(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(used)) return nullptr;
    return &queues[static_cast<size_t>(index)];
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32_t& index) {
    for (size_t i = 0; i < used; ++i)
        if (queues[i].id == id) {
            index = static_cast<int32_t>(i);
            return &queues[i];
        }
    if (used == queues.size()) {
        if (queues.size() == queues.capacity()) return nullptr; // the queues stay where they are
        queues.emplace_back();
        queues.back().points.reserve(16);
    }
    ValueQueue& q = queues[used];
    q.id = id;
    q.points.clear();
    index = static_cast<int32_t>(used++);
    return &q;
}

tresult ComponentHandler::beginEdit(ParamID id) {
    edits.push_back({Edit::Begin, id, 0.0, std::this_thread::get_id()});
    return kResultOk;
}
tresult ComponentHandler::performEdit(ParamID id, ParamValue value) {
    edits.push_back({Edit::Perform, id, value, std::this_thread::get_id()});
    return kResultOk;
}
tresult ComponentHandler::endEdit(ParamID id) {
    edits.push_back({Edit::End, id, 0.0, std::this_thread::get_id()});
    return kResultOk;
}
tresult ComponentHandler::restartComponent(int32_t flags) {
    edits.push_back({Edit::Restart, 0, static_cast<double>(flags), std::this_thread::get_id()});
    return kResultOk;
}

tresult HostApplication::getName(char16* name) {
    copyText16(name, "Kiv VST 3 test host", 128);
    return kResultOk;
}

// ------------------------------------------------------------------------------------------------
// Module

namespace {

// An exported function of the library, as the type it is called through.
template <typename Function> Function symbol(void* library, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)));
#else
    return reinterpret_cast<Function>(dlsym(library, name));
#endif
}

// The interface iid of an object, with a reference of its own; null when the object has none.
template <typename Interface> Interface* queried(FUnknown* object, const Uid& iid) {
    void* obj = nullptr;
    return object->queryInterface(iid.data(), &obj) == kResultOk ? static_cast<Interface*>(obj) : nullptr;
}

// A new object of class cid through the interface iid, initialised with the host's context: ""
// when both steps succeed, else what failed ("<what> not created", "<what> initialize"; an object
// that fails to initialise is kept in out, for the teardown).
template <typename Interface>
std::string create(IPluginFactory* factory, const Uid& cid, const Uid& iid, FUnknown* context,
                   const char* what, Interface** out) {
    void* obj = nullptr;
    if (factory->createInstance(cid.data(), iid.data(), &obj) != kResultOk || !obj)
        return std::string(what) + " not created";
    *out = static_cast<Interface*>(obj);
    return (*out)->initialize(context) == kResultOk ? "" : std::string(what) + " initialize";
}

} // namespace

std::string binaryOfBundle(const std::string& bundle) {
    std::string folder = bundle;
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    const size_t slash = folder.find_last_of("/\\");
    std::string name = folder.substr(slash == std::string::npos ? 0 : slash + 1);
    name = name.substr(0, name.size() - 5); // less ".vst3"
#if defined(_WIN32)
#if defined(_WIN64)
    return folder + "\\Contents\\x86_64-win\\" + name + ".vst3";
#else
    return folder + "\\Contents\\x86-win\\" + name + ".vst3";
#endif
#else
    return folder + "/Contents/x86_64-linux/" + name + ".so";
#endif
}

Module::Module(const std::string& bundle) {
    if (bundle.size() < 5 || bundle.compare(bundle.size() - 5, 5, ".vst3") != 0) {
        error = "not a bundle folder: " + bundle;
        return;
    }
    const std::string path = binaryOfBundle(bundle);
    using GetFactory = IPluginFactory*(KIV_V3CALL*)();
#if defined(_WIN32)
    HMODULE lib = LoadLibraryA(path.c_str());
    library_ = lib;
    if (!lib) {
        error = "cannot load " + path;
        return;
    }
    using Init = bool (*)();
    if (auto init = symbol<Init>(library_, "InitDll"); init && !init()) {
        error = "InitDll refused";
        return;
    }
    auto get = symbol<GetFactory>(library_, "GetPluginFactory");
#else
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        error = std::string("cannot load: ") + dlerror();
        return;
    }
    using Entry = bool (*)(void*);
    auto entry = reinterpret_cast<Entry>(dlsym(library_, "ModuleEntry"));
    if (!entry || !dlsym(library_, "ModuleExit")) {
        error = "no ModuleEntry/ModuleExit";
        return;
    }
    if (!entry(library_)) {
        error = "ModuleEntry refused";
        return;
    }
    auto get = reinterpret_cast<GetFactory>(dlsym(library_, "GetPluginFactory"));
#endif
    if (!get || !(factory = get())) {
        error = "no factory";
        return;
    }
    factory2 = queried<IPluginFactory2>(factory, kIidPluginFactory2);
    factory3 = queried<IPluginFactory3>(factory, kIidPluginFactory3);
}

Module::~Module() {
    if (factory3) factory3->release();
    if (factory2) factory2->release();
    if (factory) factory->release();
#if defined(_WIN32)
    if (library_) {
        using Exit = bool (*)();
        if (auto exit = symbol<Exit>(library_, "ExitDll")) exit();
        FreeLibrary(static_cast<HMODULE>(library_));
    }
#else
    if (library_) {
        using Exit = bool (*)();
        if (auto exit = reinterpret_cast<Exit>(dlsym(library_, "ModuleExit"))) exit();
        dlclose(library_);
    }
#endif
}

bool Module::processorClass(Uid* cid) {
    for (int32_t i = 0; factory && i < factory->countClasses(); ++i) {
        PClassInfo info;
        if (factory->getClassInfo(i, &info) == kResultOk &&
            std::strcmp(info.category, "Audio Module Class") == 0) {
            std::memcpy(cid->bytes, info.cid, 16);
            return true;
        }
    }
    return false;
}

// ------------------------------------------------------------------------------------------------
// Plugin

Plugin::Plugin(Module& module, bool withController) : withController_(withController) {
    Uid cid;
    if (!module.processorClass(&cid)) {
        error = "no processor class";
        return;
    }
    error = create(module.factory, cid, kIidComponent, &context, "processor", &component);
    if (!error.empty()) return;
    processor = queried<IAudioProcessor>(component, kIidAudioProcessor);
    if (!withController) return;
    Uid controllerCid;
    if (component->getControllerClassId(reinterpret_cast<char*>(controllerCid.bytes)) != kResultOk) {
        error = "no controller class id";
        return;
    }
    error = create(module.factory, controllerCid, kIidEditController, &context, "controller", &controller);
    if (!error.empty()) return;
    controller->setComponentHandler(&handler);
    componentPoint = queried<IConnectionPoint>(component, kIidConnectionPoint);
    controllerPoint = queried<IConnectionPoint>(controller, kIidConnectionPoint);
    if (componentPoint && controllerPoint) {
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
    }
    setComponentState(componentState());
}

Plugin::~Plugin() {
    stop();
    if (componentPoint && controllerPoint) {
        componentPoint->disconnect(controllerPoint);
        controllerPoint->disconnect(componentPoint);
    }
    if (componentPoint) componentPoint->release();
    if (controllerPoint) controllerPoint->release();
    if (controller) {
        controller->setComponentHandler(nullptr);
        controller->terminate();
        controller->release();
    }
    if (processor) processor->release();
    if (component) {
        component->terminate();
        component->release();
    }
}

bool Plugin::start(double rate, int32_t maxBlock) {
    for (int32_t dir : {kInput, kOutput})
        if (component->getBusCount(kAudio, dir) != 1 ||
            component->activateBus(kAudio, dir, 0, 1) != kResultOk)
            return false;
    SpeakerArrangement in = kStereo, out = kStereo;
    if (processor->setBusArrangements(&in, 1, &out, 1) != kResultTrue) return false;
    if (processor->canProcessSampleSize(kSample32) != kResultTrue) return false;
    ProcessSetup setup = {kRealtime, kSample32, maxBlock, rate};
    if (processor->setupProcessing(setup) != kResultOk) return false;
    if (component->setActive(1) != kResultOk) return false;
    processor->setProcessing(1);
    active_ = true;
    return true;
}

void Plugin::stop() {
    if (!active_) return;
    processor->setProcessing(0);
    component->setActive(0);
    active_ = false;
}

tresult Plugin::process(float* inL, float* inR, float* outL, float* outR, int32_t n) {
    float* ins[2] = {inL, inR};
    float* outs[2] = {outL, outR};
    AudioBusBuffers inBus = {};
    inBus.numChannels = 2;
    inBus.channelBuffers32 = ins;
    AudioBusBuffers outBus = {};
    outBus.numChannels = 2;
    outBus.silenceFlags = 0xFF;
    outBus.channelBuffers32 = outs;
    ProcessData data = {};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = n;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = &pending;
    outputChanges.clear();
    data.outputParameterChanges = &outputChanges;
    const tresult r = processor->process(data);
    pending.clear();
    lastSilenceFlags = outBus.silenceFlags;
    for (size_t k = 0; k < outputChanges.used; ++k)
        if (const ValueQueue& q = outputChanges.queues[k]; !q.points.empty()) {
            outputs_[q.id] = q.points.back().second;
            // As hosts do, later, on the UI thread.
            if (controller) controller->setParamNormalized(q.id, q.points.back().second);
        }
    return r;
}

Stereo Plugin::render(const Stereo& in, int block,
                      const std::map<int, std::vector<std::pair<ParamID, double>>>& changes) {
    return kivtest::renderInBlocks(
        in, block, changes, [&](ParamID id, double value) { set(id, value); },
        [&](float* inL, float* inR, float* outL, float* outR, int n) { process(inL, inR, outL, outR, n); });
}

bool Plugin::output(ParamID id, double* value) const {
    auto it = outputs_.find(id);
    if (it == outputs_.end()) return false;
    *value = it->second;
    return true;
}

std::vector<uint8_t> Plugin::componentState() {
    MemoryStream s;
    component->getState(&s);
    return s.bytes;
}

tresult Plugin::setComponentState(const std::vector<uint8_t>& bytes) {
    MemoryStream s;
    s.bytes = bytes;
    const tresult r = component->setState(&s);
    if (controller) {
        MemoryStream c;
        c.bytes = bytes;
        controller->setComponentState(&c);
    }
    return r;
}

} // namespace v3host
