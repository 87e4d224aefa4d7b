// The audio processor: the audio path behind IComponent and IAudioProcessor. Parameter changes of
// a block are stored before the block runs (the last point of each queue: the value the host wants
// by the end of the block), so that the whole block runs on one settings snapshot, as a VST 2 host's
// changes between blocks do. The meters go back as output parameters once per block. The bypass
// crossfades to the input delayed by the latency.
#pragma once

#include "dsp/state.h"
#include "formats/vst3/abi.h"
#include "formats/vst3/object.h"

#include <atomic>
#include <vector>

namespace vst3 {

class Processor final
    : public Counted<Processor, IComponent, IAudioProcessor, IProcessContextRequirements, PeerPoint>,
      private dsp::HostQueries {
  public:
    Processor();
    ~Processor();

    // FUnknown (addRef, release: Counted)
    tresult KIV_V3CALL queryInterface(const char* iid, void** obj) override;
    // IPluginBase
    tresult KIV_V3CALL initialize(FUnknown* context) override;
    tresult KIV_V3CALL terminate() override;
    // IComponent
    tresult KIV_V3CALL getControllerClassId(char* classId) override;
    tresult KIV_V3CALL setIoMode(int32_t mode) override;
    int32_t KIV_V3CALL getBusCount(int32_t type, int32_t dir) override;
    tresult KIV_V3CALL getBusInfo(int32_t type, int32_t dir, int32_t index, BusInfo& bus) override;
    tresult KIV_V3CALL getRoutingInfo(RoutingInfo& in, RoutingInfo& out) override;
    tresult KIV_V3CALL activateBus(int32_t type, int32_t dir, int32_t index, TBool state) override;
    tresult KIV_V3CALL setActive(TBool state) override;
    tresult KIV_V3CALL setState(IBStream* state) override;
    tresult KIV_V3CALL getState(IBStream* state) override;
    // IAudioProcessor
    tresult KIV_V3CALL setBusArrangements(SpeakerArrangement* inputs, int32_t numIns,
                                          SpeakerArrangement* outputs, int32_t numOuts) override;
    tresult KIV_V3CALL getBusArrangement(int32_t dir, int32_t index, SpeakerArrangement& arr) override;
    tresult KIV_V3CALL canProcessSampleSize(int32_t symbolicSampleSize) override;
    uint32_t KIV_V3CALL getLatencySamples() override;
    tresult KIV_V3CALL setupProcessing(ProcessSetup& setup) override;
    tresult KIV_V3CALL setProcessing(TBool state) override;
    tresult KIV_V3CALL process(ProcessData& data) override;
    uint32_t KIV_V3CALL getTailSamples() override;
    // IProcessContextRequirements
    uint32_t KIV_V3CALL getProcessContextRequirements() override;
    // IConnectionPoint: PeerPoint

  private:
    bool inputConnected(int32_t) override { return true; }
    bool outputConnected(int32_t) override { return true; }
    void channelModeChanged() override { channelsFound_ = true; }

    void applyChanges(IParameterChanges* changes);
    void reportOutputs(IParameterChanges* changes, int32_t frames);
    // Runs n samples (at most the piece size) through the delay line and the audio path.
    void runPiece(float* const* in, float* const* out, int32_t n);

    bool initialized_ = false;
    bool active_ = false;
    ProcessSetup setup_ = {kRealtime, kSample32, 1024, 44100.0};
    dsp::MaximizerCore core_;
    std::atomic<int> bypass_{0}; // the bypass parameter, 0 or 1
    bool channelsFound_ = false; // the audio path stored the channels it found in Force Channels

    // The bypass: the input delayed by the latency, and where the crossfade stands (0 the audio
    // path's output, 1 the delayed input).
    int32_t pieceSize_ = 0;
    std::vector<float> delay_[2];
    std::vector<float> delayed_[2];
    int32_t delayPos_ = 0;
    float bypassMix_ = 0.0f;
};

} // namespace vst3
