// The LV2 build's ports: their order, symbols and the values a host writes and reads. Each control
// input is one parameter of the parameter table in the unit a user reads; a value a host writes
// becomes the native value whose applied value is nearest to it, as kivmax maps a typed value.
#pragma once

#include "params/parameter_table.h"

#include <cstdint>

namespace lv2port {

constexpr const char* kPluginUri = "https://rud-audio.org/lv2/kiv-maximizer";
constexpr const char* kUiUri = "https://rud-audio.org/lv2/kiv-maximizer#ui";
constexpr const char* kPresetUriBase = "https://rud-audio.org/lv2/kiv-maximizer/preset/";
constexpr const char* kDspBinary = "kiv_maximizer.so";
constexpr const char* kUiBinary = "kiv_maximizer_ui.so";

// EQ Display opens and closes the editor's EQ panel and nothing else: it lives in the UI, not in
// the ports. The other parameters are control inputs in table order.
constexpr int kNumControlParams = params::kEqDisplay;

enum Port : uint32_t {
    kAudioInL = 0,
    kAudioInR,
    kAudioOutL,
    kAudioOutR,
    kFirstControl,                                // parameter 0 ... kNumControlParams - 1
    kLatency = kFirstControl + kNumControlParams, // samples
    kPeakL,                                       // input peak of the block, dBFS
    kPeakR,
    kReductionL, // largest gain reduction of the block, dB (0 or more)
    kReductionR,
    kKneeL, // knee gain at the end of the block, dB (0 or less)
    kKneeR,
    kChannels, // the channels processed: 0 stereo, 1 left, 2 right
    kNumPorts
};

inline uint32_t portOfParam(int index) {
    return kFirstControl + static_cast<uint32_t>(index);
}

// The port symbol of a parameter.
const char* symbolOf(int index);

// Meter port ranges and the floor the dB values stop at.
constexpr float kPeakFloorDb = -120.0f;
constexpr float kPeakTopDb = 20.0f;      // the input meter stops at 10
constexpr float kReductionTopDb = 80.0f; // the gain meter stops at 0.0001
constexpr float kKneeFloorDb = -20.0f;   // the knee gain stays at or above 0.1

// What a host shows for a native value. A boost is -100 % (the band off) ... 0 (neutral) ... +100 %
// (the top): (native - centre) / centre, which above the centre is the plug-in's own percent and
// below it the linear gain of the band less one (-50 % is -6.02 dB).
float portValueOf(int index, float native);
// The native value a written port value stands for: the one whose applied value is nearest, with
// the host's normalised value the plug-in would hold for it. Needs the shared tables.
float nativeOfPort(int index, float value);

struct Range {
    float minimum, maximum, defaultValue;
};
Range rangeOf(int index);

// Meter values as ports carry them, and back as the editor reads them.
float peakDbOf(float peak);
float reductionDbOf(float gain);
float kneeDbOf(float gain);
float peakOfDb(float db);
float gainOfReductionDb(float db);
float gainOfKneeDb(float db);

} // namespace lv2port
