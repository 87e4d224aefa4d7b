// The LV2 build's ports: their order and the binaries' names. Each control input is one parameter
// of the description that a host may set (every one but the editor's own state), in the unit a
// user reads (params/units.h); the meter outputs are the description's meters.
//
// Port indices are what saved sessions hold, so they never move: the audio ports, the controls of
// the first version's parameters, the latency, the meters; a parameter added to the description
// later becomes a control after all of those.
#pragma once

#include "params/description.h"
#include "params/parameter_table.h"

#include <cstdint>

namespace lv2port {

constexpr const char* kDspBinary = "kiv_maximizer.so";
constexpr const char* kUiBinary = "kiv_maximizer_ui.so";

// The controls the first version published, ahead of the latency and the meters.
constexpr int kNumFirstControls = 16;

enum Port : uint32_t {
    kAudioInL = 0,
    kAudioInR,
    kAudioOutL,
    kAudioOutR,
    kFirstControl,                                // the first version's controls
    kLatency = kFirstControl + kNumFirstControls, // samples
    kFirstMeter,                                  // the description's meters, in its order
    kFirstLaterControl = kFirstMeter + params::kNumMeters,
};

constexpr uint32_t kNoPort = 0xffffffffu;

// The port of a parameter (kNoPort for the editor's state), and the parameter of a control port
// (-1 for every other port).
uint32_t portOfParam(int index);
int paramOfPort(uint32_t port);
inline uint32_t portOfMeter(int meter) {
    return kFirstMeter + static_cast<uint32_t>(meter);
}
// Every port of the plug-in, and room for them.
uint32_t numPorts();
constexpr uint32_t kPortCapacity = 64;

} // namespace lv2port
