#include "test_host.h"

#include "dsp/coefficients.h"

#include <algorithm>
#include <cmath>

extern "C" vst2::AEffect* VSTPluginMain(vst2::HostCallback host);

namespace kivtest {

namespace {
// The host side of the instance this thread is constructing: its construction calls arrive
// before AEffect::user can be set.
thread_local TestHost* beingConstructed = nullptr;
} // namespace

Figures figures;

void TestHost::reset() {
    versionAnswer = 2400;
    for (int pin = 0; pin < 2; ++pin) {
        inputAnswer[pin] = 0;
        outputAnswer[pin] = 0;
        laterInputAnswer[pin] = -1;
    }
    sizeWindowAnswer = 0;
    clear();
}

// next_ keeps counting past kCapacity, hence the min. The flags must be lowered before next_
// returns to 0, since next_ tells how many were raised; old entries stay in record_, hidden by
// their flags.
void TestHost::clear() {
    const int used = std::min(next_.load(), kCapacity);
    for (int i = 0; i < used; ++i)
        written_[i].store(false, std::memory_order_relaxed);
    next_ = 0;
    pinQuestions_ = 0;
    automates_ = 0;
    lastAutomateIndex_ = -1;
    lastAutomateValue_ = 0.0f;
}

intptr_t TestHost::answer(int32_t opcode, int32_t index, intptr_t value, float opt) {
    // fetch_add gives each caller a slot of its own, so two threads never write the same entry.
    const int slot = next_.fetch_add(1, std::memory_order_acq_rel);
    if (slot < kCapacity) {
        record_[slot] = {opcode, index, value, opt, std::this_thread::get_id()};
        // The release store publishes the finished entry; calls() reads the flag with acquire
        // before it copies the entry.
        written_[slot].store(true, std::memory_order_release);
    }
    switch (opcode) {
    case vst2::audioMasterVersion:
        return versionAnswer;
    case vst2::audioMasterAutomate:
        lastAutomateIndex_.store(index, std::memory_order_relaxed);
        lastAutomateValue_.store(opt, std::memory_order_relaxed);
        // Counted last, with release, so a reader that sees the new count through automateCount()
        // also sees this index and value, or later ones.
        automates_.fetch_add(1, std::memory_order_release);
        return 0;
    case vst2::audioMasterPinConnected: {
        const bool output = value != 0;
        // The count before this question: 0 and 1 still give inputAnswer, 2 is the first that can
        // give laterInputAnswer. Questions about outputs and other pins advance it too.
        const int asked = pinQuestions_.fetch_add(1, std::memory_order_relaxed);
        if (index < 0 || index > 1) return 1;
        if (output) return outputAnswer[index];
        const intptr_t later = laterInputAnswer[index];
        if (asked >= 2 && later != -1) return later;
        return inputAnswer[index];
    }
    case vst2::audioMasterSizeWindow:
        return sizeWindowAnswer;
    default:
        return 0;
    }
}

std::vector<HostCall> TestHost::calls() const {
    return calls(-1, -1);
}

std::vector<HostCall> TestHost::calls(int32_t opcode, int32_t index) const {
    std::vector<HostCall> out;
    const int count = std::min(callCount(), kCapacity);
    // Stops at the first slot claimed but not yet written, so the result has no gaps, even if
    // later slots are already complete.
    for (int i = 0; i < count && written_[i].load(std::memory_order_acquire); ++i) {
        const HostCall& c = record_[i];
        if ((opcode == -1 || c.opcode == opcode) && (index == -1 || c.index == index)) out.push_back(c);
    }
    return out;
}

std::vector<int32_t> TestHost::automatedIndices() const {
    std::vector<int32_t> out;
    for (const HostCall& c : calls(vst2::audioMasterAutomate))
        out.push_back(c.index);
    return out;
}

intptr_t KIV_VSTCALL hostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void*,
                                  float opt) {
    TestHost* host = effect && effect->user ? static_cast<TestHost*>(effect->user) : beingConstructed;
    return host ? host->answer(opcode, index, value, opt) : 0;
}

Instance::Instance(Entry entry, intptr_t versionAnswer) : host_(std::make_unique<TestHost>()) {
    figures.instances.fetch_add(1, std::memory_order_relaxed);
    host_->versionAnswer = versionAnswer;
    beingConstructed = host_.get();
    effect = entry == Entry::PluginMain ? VSTPluginMain(&hostCallback)
                                        : vst2plugin::createEffectInstance(&hostCallback);
    beingConstructed = nullptr;
    if (effect) {
        userAtLoad = effect->user;
        effect->user = host_.get();
    }
}

// Clearing effect makes a second close harmless, such as the destructor's after an explicit one.
// host_ still exists during effClose, so callbacks made then can be recorded.
void Instance::close() {
    if (effect) dispatch(vst2::effClose);
    effect = nullptr;
}

intptr_t Instance::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    figures.hostCalls.fetch_add(1, std::memory_order_relaxed);
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void Instance::start(float rate, int32_t blockSize) {
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
    dispatch(vst2::effSetBlockSize, 0, blockSize);
    resume();
}

void Instance::set(int32_t index, float normalised) {
    figures.hostCalls.fetch_add(1, std::memory_order_relaxed);
    effect->setParameter(effect, index, normalised);
}

void Instance::setNative(int32_t index, float native) {
    set(index, native / params::kParamTable[index].max);
}

float Instance::get(int32_t index) {
    figures.hostCalls.fetch_add(1, std::memory_order_relaxed);
    return effect->getParameter(effect, index);
}

float Instance::outputGain() const {
    return dsp::outputGainFor(plugin().nativeValue(params::kOutGain));
}

namespace {
// Counts a block for the figures, and with scanInput its bad input samples (on the audio thread:
// no allocation).
void count(float** in, int32_t n, bool scanInput) {
    figures.hostCalls.fetch_add(1, std::memory_order_relaxed);
    figures.blocks.fetch_add(1, std::memory_order_relaxed);
    // Two channels per frame, so 512 frames add 1024; a negative n adds nothing.
    figures.samples.fetch_add(2L * std::max(n, 0), std::memory_order_relaxed);
    if (!scanInput) return;
    long bad = 0;
    for (int c = 0; in && c < 2; ++c)
        for (int32_t i = 0; in[c] && i < n; ++i) {
            const int kind = std::fpclassify(in[c][i]);
            bad += kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL;
        }
    figures.badSamples.fetch_add(bad, std::memory_order_relaxed);
}
} // namespace

void Instance::processReplacing(float** in, float** out, int32_t n) {
    count(in, n, scanInput);
    effect->processReplacing(effect, in, out, n);
}

void Instance::process(float** in, float** out, int32_t n) {
    count(in, n, scanInput);
    effect->process(effect, in, out, n);
}

void Instance::processReplacing(float* inL, float* inR, float* outL, float* outR, int32_t n) {
    float* in[2] = {inL, inR};
    float* out[2] = {outL, outR};
    processReplacing(in, out, n);
}

void Instance::process(float* inL, float* inR, float* outL, float* outR, int32_t n) {
    float* in[2] = {inL, inR};
    float* out[2] = {outL, outR};
    process(in, out, n);
}

// block must be positive, or the loop would not advance, and the right channel at least as long as
// the left. The last block takes the remainder: 1000 frames in blocks of 512 run as 512 and 488.
Stereo render(Instance& instance, const Stereo& in, int32_t block) {
    Stereo out;
    const size_t total = in.left.size();
    out.left.assign(total, 0.0f);
    out.right.assign(total, 0.0f);
    Stereo copy = in;
    for (size_t at = 0; at < total; at += block) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(block, total - at));
        instance.processReplacing(copy.left.data() + at, copy.right.data() + at, out.left.data() + at,
                                  out.right.data() + at, n);
    }
    return out;
}

} // namespace kivtest
