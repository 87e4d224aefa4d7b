// The host the test suites drive the plug-in with: it loads an instance through the exported entry
// point, talks to it only through the AEffect and its dispatcher, and closes it with effClose. Each
// instance has a host side of its own that answers the version, pin and window-size questions and
// records every callback, with the calling thread, in fixed storage: callbacks also arrive on the
// audio thread, where nothing may allocate or lock.
#pragma once

#include "formats/vst2/Maximizer.h"
#include "formats/vst2/MaximizerEdit.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace kivtest {

struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
    std::thread::id thread;
};

// What the host answers one instance, and what that instance told it. The answers may be changed
// at any time; reset() and clear() only while no callback can arrive.
class TestHost {
  public:
    static constexpr int kCapacity = 4096;

    // audioMasterVersion (0: not a host, the entry point then gives no instance).
    std::atomic<intptr_t> versionAnswer{2400};
    // audioMasterPinConnected per pin, for inputs and outputs (0 means connected); pins other than
    // 0 and 1 are not connected.
    std::atomic<intptr_t> inputAnswer[2] = {{0}, {0}};
    std::atomic<intptr_t> outputAnswer[2] = {{0}, {0}};
    // When not -1, the answers to the input questions after the first two since the last reset or
    // clear (a host whose pins change between the questions).
    std::atomic<intptr_t> laterInputAnswer[2] = {{-1}, {-1}};
    // audioMasterSizeWindow (1: the host resized its window).
    std::atomic<intptr_t> sizeWindowAnswer{0};

    // The default answers, and no calls recorded.
    void reset();
    // Forgets the calls recorded so far.
    void clear();

    // The callback's work for this host: records the call and answers it.
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, float opt);

    // Calls made so far, including any that did not fit the record.
    int callCount() const { return next_.load(std::memory_order_acquire); }
    // The recorded calls in order, all of them or those of one opcode (and index, unless -1).
    std::vector<HostCall> calls() const;
    std::vector<HostCall> calls(int32_t opcode, int32_t index = -1) const;
    int countOf(int32_t opcode, int32_t index = -1) const { return int(calls(opcode, index).size()); }
    // Parameter changes reported with audioMasterAutomate: how many, their indices, the last one.
    int automateCount() const { return automates_.load(std::memory_order_acquire); }
    std::vector<int32_t> automatedIndices() const;
    int32_t lastAutomateIndex() const { return lastAutomateIndex_.load(std::memory_order_acquire); }
    float lastAutomateValue() const { return lastAutomateValue_.load(std::memory_order_acquire); }

  private:
    HostCall record_[kCapacity];
    std::atomic<bool> written_[kCapacity] = {};
    std::atomic<int> next_{0};
    std::atomic<int> pinQuestions_{0};
    std::atomic<int> automates_{0};
    std::atomic<int32_t> lastAutomateIndex_{-1};
    std::atomic<float> lastAutomateValue_{0.0f};
};

// The host callback handed to the entry point: finds the instance's host side through
// AEffect::user, or, while an instance is being constructed on this thread, the one it is made for.
intptr_t KIV_VSTCALL hostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt);

// What the tests did, for the record: instances made, host calls (dispatcher requests, parameter
// writes and reads, audio blocks), samples processed, and bad input samples among them
// (NaN, infinity, subnormal) in the blocks of instances that scan their input.
struct Figures {
    std::atomic<long> instances{0}, hostCalls{0}, blocks{0}, samples{0}, badSamples{0};
};
extern Figures figures;

// Which exported entry point an instance is loaded through.
enum class Entry {
    Create,     // createEffectInstance
    PluginMain, // VSTPluginMain, as the shared object is entered
};

// One plug-in instance as a host holds it; effect is null if the plug-in refused to be made.
class Instance {
  public:
    explicit Instance(Entry entry = Entry::Create, intptr_t versionAnswer = 2400);
    ~Instance() { close(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    vst2::AEffect* effect = nullptr;
    // AEffect::user as the entry point handed it over (the host's field).
    void* userAtLoad = nullptr;
    // Whether each block's input samples are read to count the bad ones among them (the host
    // then needs both input channels to hold the whole block).
    bool scanInput = false;

    TestHost& host() const { return *host_; }
    vst2plugin::Maximizer& plugin() const {
        return *static_cast<vst2plugin::Maximizer*>(static_cast<vst2::AudioEffect*>(effect->object));
    }
    vst2plugin::MaximizerEdit& edit() const {
        return *static_cast<vst2plugin::MaximizerEdit*>(static_cast<vst2::AudioEffect*>(effect->object));
    }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0);
    // effSetSampleRate, effSetBlockSize, then effMainsChanged 1.
    void start(float rate, int32_t blockSize);
    void resume() { dispatch(vst2::effMainsChanged, 0, 1); }
    void suspend() { dispatch(vst2::effMainsChanged, 0, 0); }
    // effClose; the instance is gone afterwards.
    void close();

    // A parameter through the host's normalised interface, or in its native unit through it.
    void set(int32_t index, float normalised);
    void setNative(int32_t index, float native);
    float get(int32_t index);
    // The plug-in's current linear output gain (the bound of every output sample).
    float outputGain() const;

    void processReplacing(float** in, float** out, int32_t n);
    void process(float** in, float** out, int32_t n);
    void processReplacing(float* inL, float* inR, float* outL, float* outR, int32_t n);
    void process(float* inL, float* inR, float* outL, float* outR, int32_t n);

  private:
    std::unique_ptr<TestHost> host_;
};

struct Stereo {
    std::vector<float> left, right;
};

// Runs a whole signal through processReplacing in host blocks of the given size.
Stereo render(Instance& instance, const Stereo& in, int32_t block);

} // namespace kivtest
