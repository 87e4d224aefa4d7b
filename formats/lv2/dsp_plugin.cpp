// The LV2 plug-in: the audio path behind the ports of formats/lv2/ports.h. A control port that
// changed since the last block is mapped to its native value at the start of the next one; the
// meters are reported once per block. Nothing on run() allocates, locks or does I/O.
#include "formats/lv2/ports.h"

#include "dsp/alloc.h"
#include "dsp/state.h"
#include "dsp/tables.h"
#include "params/parameter_table.h"
#include "params/units.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t kDefaultBlock = 1024;

// The audio path with the answers an LV2 host gives: every port is connected (LV2 runs a plug-in
// only with all of them), and the channels in use are an output port, not a parameter write.
class Lv2Maximizer final : public dsp::HostQueries {
  public:
    Lv2Maximizer(float rate, int32_t block) : sampleRate(rate), maxBlock(block), core_(*this) {
        dsp::buildTables();
        for (int i = 0; i < params::kNumDescribed; ++i) {
            params::storeSetting(core_.settings(), i, params::info(i).defaultValue);
            written_[i] = std::numeric_limits<float>::quiet_NaN();
            controlPort_[i] = lv2port::portOfParam(i);
        }
        ++dsp::liveInstanceCount;
    }
    ~Lv2Maximizer() { --dsp::liveInstanceCount; }

    void activate() { core_.resume(sampleRate, maxBlock); }
    void deactivate() { core_.suspend(); }
    void run(uint32_t frames);

    const float* ports[lv2port::kPortCapacity] = {};
    float* outputs[lv2port::kPortCapacity] = {};
    const float sampleRate;
    const int32_t maxBlock;
    const uint32_t numPorts = lv2port::numPorts();

  private:
    bool inputConnected(int32_t) override { return true; }
    bool outputConnected(int32_t) override { return true; }
    void channelModeChanged() override {}

    void applyControls();
    void writeMeters();

    dsp::MaximizerCore core_;
    float written_[params::kNumDescribed];        // the port values last stored (NaN: none yet)
    uint32_t controlPort_[params::kNumDescribed]; // each parameter's port (kNoPort: not a port)
};

bool autoSelects(const dsp::Settings& s) {
    return dsp::truncOf(s.load(&dsp::StoredSettings::autoSelectChannels)) == 1;
}

void Lv2Maximizer::applyControls() {
    dsp::Settings& settings = core_.settings();
    const bool autoBefore = autoSelects(settings);
    for (int i = 0; i < params::kNumDescribed; ++i) {
        if (controlPort_[i] == lv2port::kNoPort) continue;
        const float* port = ports[controlPort_[i]];
        if (!port) continue;
        const float value = *port;
        // Bitwise, so that a NaN written once is not mapped again every block.
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): the bits are what is compared
        if (std::memcmp(&value, &written_[i], sizeof value) == 0) continue;
        written_[i] = value;
        params::storeSetting(settings, i, params::nativeOfUserValue(i, value));
    }
    // While Auto Select Channels is on the audio path sets the channels itself; once it is off,
    // the Force Channels port holds again.
    const float* force = ports[controlPort_[params::kForceChannels]];
    if (autoBefore && !autoSelects(settings) && force) {
        written_[params::kForceChannels] = *force;
        params::storeSetting(settings, params::kForceChannels,
                             params::nativeOfUserValue(params::kForceChannels, *force));
    }
}

void Lv2Maximizer::writeMeters() {
    const dsp::Meters& m = core_.meters();
    auto put = [this](uint32_t port, float value) {
        if (outputs[port]) *outputs[port] = value;
    };
    put(lv2port::kLatency, static_cast<float>(params::kLatencySamples));
    for (int meter = 0; meter < params::kNumMeters; ++meter)
        put(lv2port::portOfMeter(meter), params::meterValue(meter, m));
}

void Lv2Maximizer::run(uint32_t frames) {
    applyControls();
    // The meters report this block alone: the input peak and the smallest gain start again (the
    // UI holds and lets them fall as the editor does).
    params::startMeterBlock(core_.meters());
    float* in[2] = {const_cast<float*>(ports[lv2port::kAudioInL]),
                    const_cast<float*>(ports[lv2port::kAudioInR])};
    float* out[2] = {outputs[lv2port::kAudioOutL], outputs[lv2port::kAudioOutR]};
    if (frames > 0 && in[0] && in[1] && out[0] && out[1])
        core_.process(in, out, static_cast<int32_t>(frames), false);
    writeMeters();
}

// The largest block the host promises, from its options; the default when it gives none.
int32_t blockFromOptions(const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>(features[i]->data);
        else if (std::strcmp(features[i]->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>(features[i]->data);
    }
    if (!map || !options) return kDefaultBlock;
    const LV2_URID maxKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominalKey = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID intType = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Int");
    int32_t nominal = 0, largest = 0;
    for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
        if (o->type != intType || o->size != sizeof(int32_t) || !o->value) continue;
        const int32_t v = *static_cast<const int32_t*>(o->value);
        if (o->key == maxKey) largest = v;
        if (o->key == nominalKey) nominal = v;
    }
    // A block of up to 8192 is one piece; larger host blocks go through in pieces.
    int32_t block = largest > 0 ? largest : nominal > 0 ? nominal : kDefaultBlock;
    return block > 8192 ? 8192 : block;
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    if (!(rate > 0.0) || !std::isfinite(rate)) return nullptr;
    Lv2Maximizer* plugin = dsp::tryNew<Lv2Maximizer>(static_cast<float>(rate), blockFromOptions(features));
    if (!plugin) return nullptr;
    if (!dsp::MaximizerCore::sizesFit(plugin->sampleRate, plugin->maxBlock)) {
        delete plugin;
        return nullptr;
    }
    return plugin;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    Lv2Maximizer* plugin = static_cast<Lv2Maximizer*>(handle);
    if (port >= plugin->numPorts) return;
    plugin->ports[port] = static_cast<const float*>(data);
    plugin->outputs[port] = static_cast<float*>(data);
}

void activate(LV2_Handle handle) {
    static_cast<Lv2Maximizer*>(handle)->activate();
}
void run(LV2_Handle handle, uint32_t frames) {
    static_cast<Lv2Maximizer*>(handle)->run(frames);
}
void deactivate(LV2_Handle handle) {
    static_cast<Lv2Maximizer*>(handle)->deactivate();
}
void cleanup(LV2_Handle handle) {
    delete static_cast<Lv2Maximizer*>(handle);
}
const void* extensionData(const char*) {
    return nullptr;
}

const LV2_Descriptor kDescriptor = {
    params::kIdentity.lv2Uri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData};

} // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
