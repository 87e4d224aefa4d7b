#include "formats/vst3/processor.h"

#include "dsp/tables.h"
#include "formats/vst3/parameters.h"
#include "params/description.h"
#include "params/parameter_table.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vst3 {

namespace {

// A block of up to this many samples is one piece; larger host blocks go through in pieces.
constexpr int32_t kLargestPiece = 8192;
// The bypass crossfade, in samples.
constexpr int32_t kBypassFade = 256;

bool isMainAudio(int32_t type, int32_t dir, int32_t index) {
    return type == kAudio && (dir == kInput || dir == kOutput) && index == 0;
}

bool allZero(const float* p, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (p[i] != 0.0f) return false;
    return true;
}

} // namespace

Processor::Processor() : core_(*this) {
    dsp::buildTables();
    for (int i = 0; i < params::kNumDescribed; ++i)
        params::storeSetting(core_.settings(), i, params::info(i).defaultValue);
    ++dsp::liveInstanceCount;
}

Processor::~Processor() {
    core_.suspend();
    --dsp::liveInstanceCount;
}

tresult Processor::queryInterface(const char* iid, void** obj) {
    if (!obj) return kInvalidArgument;
    FUnknown* found = nullptr;
    if (kIidFUnknown.is(iid) || kIidPluginBase.is(iid) || kIidComponent.is(iid))
        found = static_cast<IComponent*>(this);
    else if (kIidAudioProcessor.is(iid))
        found = static_cast<IAudioProcessor*>(this);
    else if (kIidProcessContextRequirements.is(iid))
        found = static_cast<IProcessContextRequirements*>(this);
    else if (kIidConnectionPoint.is(iid))
        found = static_cast<IConnectionPoint*>(this);
    return handOut(found, obj);
}

tresult Processor::initialize(FUnknown*) {
    if (initialized_) return kResultFalse;
    initialized_ = true;
    return kResultOk;
}

tresult Processor::terminate() {
    if (active_) setActive(0);
    dropPeer();
    initialized_ = false;
    return kResultOk;
}

tresult Processor::getControllerClassId(char* classId) {
    if (!classId) return kInvalidArgument;
    const uint32_t* w = params::kIdentity.vst3ControllerCid;
    std::memcpy(classId, makeUid(w[0], w[1], w[2], w[3]).bytes, 16);
    return kResultOk;
}

tresult Processor::setIoMode(int32_t) {
    return kResultOk;
}

int32_t Processor::getBusCount(int32_t type, int32_t dir) {
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult Processor::getBusInfo(int32_t type, int32_t dir, int32_t index, BusInfo& bus) {
    if (!isMainAudio(type, dir, index)) return kInvalidArgument;
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = 2;
    copyText16(bus.name, dir == kInput ? "Input" : "Output", 128);
    bus.busType = kMain;
    bus.flags = kDefaultActive;
    return kResultOk;
}

tresult Processor::getRoutingInfo(RoutingInfo&, RoutingInfo&) {
    return kNotImplemented;
}

tresult Processor::activateBus(int32_t type, int32_t dir, int32_t index, TBool) {
    return isMainAudio(type, dir, index) ? kResultOk : kInvalidArgument;
}

tresult Processor::setActive(TBool state) {
    if (!state) {
        core_.suspend();
        active_ = false;
        return kResultOk;
    }
    pieceSize_ = std::min(std::max<int32_t>(setup_.maxSamplesPerBlock, 1), kLargestPiece);
    const float rate = static_cast<float>(setup_.sampleRate);
    // A rate or block the audio path cannot take leaves it off: the blocks then pass silence.
    if (dsp::MaximizerCore::sizesFit(rate, pieceSize_)) core_.resume(rate, pieceSize_);
    try {
        for (int c = 0; c < 2; ++c) {
            delay_[c].assign(params::kLatencySamples, 0.0f);
            delayed_[c].assign(static_cast<size_t>(pieceSize_), 0.0f);
        }
    } catch (const std::bad_alloc&) {
        core_.suspend();
    }
    delayPos_ = 0;
    bypassMix_ = bypass_.load(std::memory_order_relaxed) ? 1.0f : 0.0f;
    active_ = true;
    return kResultOk;
}

tresult Processor::setState(IBStream* state) {
    float native[params::kNumDescribed];
    for (int i = 0; i < params::kNumDescribed; ++i)
        native[i] = params::loadSetting(core_.settings(), i);
    bool bypass = false;
    if (!readState(state, native, &bypass)) return kResultFalse;
    for (int i = 0; i < params::kNumDescribed; ++i)
        if (params::isHostParameter(i)) params::storeSetting(core_.settings(), i, native[i]);
    bypass_.store(bypass ? 1 : 0, std::memory_order_relaxed);
    return kResultOk;
}

tresult Processor::getState(IBStream* state) {
    float native[params::kNumDescribed];
    for (int i = 0; i < params::kNumDescribed; ++i)
        native[i] = params::loadSetting(core_.settings(), i);
    return writeState(state, native, bypass_.load(std::memory_order_relaxed) != 0) ? kResultOk : kResultFalse;
}

tresult Processor::setBusArrangements(SpeakerArrangement* inputs, int32_t numIns, SpeakerArrangement* outputs,
                                      int32_t numOuts) {
    if (numIns < 0 || numOuts < 0) return kInvalidArgument;
    if (numIns == 1 && numOuts == 1 && inputs && outputs && inputs[0] == kStereo && outputs[0] == kStereo)
        return kResultTrue;
    return kResultFalse; // stays stereo
}

tresult Processor::getBusArrangement(int32_t dir, int32_t index, SpeakerArrangement& arr) {
    if ((dir != kInput && dir != kOutput) || index != 0) return kInvalidArgument;
    arr = kStereo;
    return kResultOk;
}

tresult Processor::canProcessSampleSize(int32_t symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32_t Processor::getLatencySamples() {
    return static_cast<uint32_t>(params::kLatencySamples);
}

tresult Processor::setupProcessing(ProcessSetup& setup) {
    if (setup.symbolicSampleSize != kSample32) return kResultFalse;
    if (!(setup.sampleRate > 0.0) || setup.maxSamplesPerBlock < 0) return kInvalidArgument;
    setup_ = setup;
    return kResultOk;
}

tresult Processor::setProcessing(TBool state) {
    // A new run starts from a silent delay line (the audio path's own state starts at resume).
    if (state && active_) {
        for (auto& line : delay_)
            std::fill(line.begin(), line.end(), 0.0f);
        delayPos_ = 0;
    }
    return kResultOk;
}

uint32_t Processor::getTailSamples() {
    return static_cast<uint32_t>(params::kLatencySamples);
}

uint32_t Processor::getProcessContextRequirements() {
    return 0;
}

// ------------------------------------------------------------------------------------------------
// Processing

void Processor::applyChanges(IParameterChanges* changes) {
    if (!changes) return;
    const int32_t count = changes->getParameterCount();
    for (int32_t q = 0; q < count; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (!queue) continue;
        const int32_t points = queue->getPointCount();
        int32_t offset = 0;
        ParamValue value = 0.0;
        if (points <= 0 || queue->getPoint(points - 1, offset, value) != kResultOk) continue;
        HostParam p;
        if (!findHostParam(queue->getParameterId(), &p)) continue;
        if (p.kind == HostParam::Plugin)
            params::storeSetting(core_.settings(), p.index, nativeOfNormalized(p.index, value));
        else if (p.kind == HostParam::Bypass)
            bypass_.store(value >= 0.5 ? 1 : 0, std::memory_order_relaxed);
    }
}

void Processor::reportOutputs(IParameterChanges* changes, int32_t frames) {
    if (!changes) return;
    const int32_t at = frames > 0 ? frames - 1 : 0;
    auto put = [&](ParamID id, double value) {
        int32_t index = 0;
        IParamValueQueue* queue = changes->addParameterData(id, index);
        if (queue) queue->addPoint(at, value, index);
    };
    const dsp::Meters& m = core_.meters();
    for (int meter = 0; meter < params::kNumMeters; ++meter)
        put(kFirstMeterId + static_cast<ParamID>(meter),
            meterNormalized(meter, params::meterValue(meter, m)));
    if (channelsFound_) {
        channelsFound_ = false;
        const int force = params::kForceChannels;
        put(static_cast<ParamID>(force),
            normalizedOfNative(force, params::loadSetting(core_.settings(), force)));
    }
}

void Processor::runPiece(float* const* in, float* const* out, int32_t n) {
    // The input delayed by the latency, read before the audio path writes (the buffers may be the
    // same memory): the ring's oldest n samples out, the block's in, in at most two runs each.
    const int32_t length = params::kLatencySamples;
    for (int c = 0; c < 2; ++c) {
        float* line = delay_[c].data();
        float* delayed = delayed_[c].data();
        for (int32_t done = 0, pos = delayPos_; done < n;) {
            const int32_t run = std::min(n - done, length - pos);
            std::copy_n(line + pos, run, delayed + done);
            if (in[c])
                std::copy_n(in[c] + done, run, line + pos);
            else
                std::fill_n(line + pos, run, 0.0f);
            done += run;
            pos = pos + run == length ? 0 : pos + run;
        }
    }
    delayPos_ = static_cast<int32_t>((delayPos_ + static_cast<int64_t>(n)) % length);

    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    const unsigned wrote = core_.process(inputs, outputs, n, false);
    // A channel the audio path left unwritten (one channel forced, or chosen for a mono feed) is
    // silent, unless the host processes in place or gave it the buffer of the channel written.
    for (int c = 0; c < 2; ++c) {
        const unsigned mine = c == 0 ? dsp::MaximizerCore::kWroteLeft : dsp::MaximizerCore::kWroteRight;
        const unsigned other = c == 0 ? dsp::MaximizerCore::kWroteRight : dsp::MaximizerCore::kWroteLeft;
        const bool shared = (wrote & other) != 0 && out[c] == out[1 - c];
        if ((wrote & mine) == 0 && out[c] != in[c] && !shared)
            std::memset(out[c], 0, sizeof(float) * static_cast<size_t>(n));
    }

    const float target = bypass_.load(std::memory_order_relaxed) ? 1.0f : 0.0f;
    if (bypassMix_ == 0.0f && target == 0.0f) return;
    const float step = 1.0f / kBypassFade;
    for (int32_t i = 0; i < n; ++i) {
        if (bypassMix_ < target)
            bypassMix_ = std::min(target, bypassMix_ + step);
        else if (bypassMix_ > target)
            bypassMix_ = std::max(target, bypassMix_ - step);
        const float mix = bypassMix_;
        for (int c = 0; c < 2; ++c)
            out[c][i] = mix == 1.0f ? delayed_[c][i] : out[c][i] + mix * (delayed_[c][i] - out[c][i]);
    }
}

tresult Processor::process(ProcessData& data) {
    applyChanges(data.inputParameterChanges);
    const int32_t frames = data.numSamples;
    const bool audio = active_ && frames > 0 && data.symbolicSampleSize == kSample32 && data.numInputs > 0 &&
                       data.numOutputs > 0 && data.inputs && data.outputs &&
                       data.inputs[0].numChannels >= 2 && data.outputs[0].numChannels >= 2 &&
                       data.outputs[0].channelBuffers32 && data.outputs[0].channelBuffers32[0] &&
                       data.outputs[0].channelBuffers32[1];
    if (!audio) {
        reportOutputs(data.outputParameterChanges, 0);
        return kResultOk;
    }
    float* const* outputs = data.outputs[0].channelBuffers32;
    float* const* inputs = data.inputs[0].channelBuffers32;
    float* in[2] = {inputs ? inputs[0] : nullptr, inputs ? inputs[1] : nullptr};
    float* out[2] = {outputs[0], outputs[1]};

    // The meters report this block alone: the input peak and the smallest gain start again.
    params::startMeterBlock(core_.meters());

    if (!core_.ready()) {
        for (float* o : out)
            std::memset(o, 0, sizeof(float) * static_cast<size_t>(frames));
    } else {
        for (int32_t done = 0; done < frames;) {
            const int32_t n = std::min(pieceSize_, frames - done);
            float* pin[2] = {in[0] ? in[0] + done : nullptr, in[1] ? in[1] + done : nullptr};
            float* pout[2] = {out[0] + done, out[1] + done};
            runPiece(pin, pout, n);
            done += n;
        }
    }
    uint64_t silent = 0;
    for (int c = 0; c < 2; ++c)
        if (allZero(out[c], frames)) silent |= uint64_t{1} << c;
    data.outputs[0].silenceFlags = silent;
    reportOutputs(data.outputParameterChanges, frames);
    return kResultOk;
}

} // namespace vst3
