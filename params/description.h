// The plug-in as every format and kivmax describe it: its identity, its latency, its programs and
// its meter outputs. The parameters are in parameter_table.h; the user units of both in units.h.
// Nothing here knows a plug-in format: each format turns these facts into its own form (VST 2 pads
// its names, LV2 writes Turtle) and adds nothing to them.
#pragma once

#include "dsp/state.h"

#include <cstdint>

namespace params {

struct Identity {
    const char* name;    // "Kiv Maximizer"
    const char* vendor;  // the maker's name
    const char* product; // the product's name
    const char* version; // the CMake project version, "MAJOR.MINOR"
    int versionMajor, versionMinor, versionPatch;
    // Unique ids, one a format: the VST 2 id the instance settles on (and the one it is built
    // with) and the LV2 URIs.
    int32_t vst2UniqueId;
    int32_t vst2UniqueIdBase;
    const char* lv2Uri;
    const char* lv2UiUri;
    const char* lv2PresetUriBase; // followed by the program's number, 1 to 10
    // The VST 3 class ids as four 32-bit words (their text form, the same on every platform): the
    // audio processor and the edit controller.
    uint32_t vst3ProcessorCid[4];
    uint32_t vst3ControllerCid[4];
};

extern const Identity kIdentity;

// Samples every input spends inside the plug-in, which hosts compensate.
constexpr int kLatencySamples = dsp::kLookAhead;

// Ten programs, all at the defaults until a user changes them.
constexpr int kNumPrograms = 10;
// The program's name ("Default", "empty 1" ... "empty 9"); "" outside 0 ... 9.
const char* programName(int program);
// The native value a program starts with for a parameter.
float programNative(int program, int index);

// What the audio path shows once per block, as the formats that can report it carry it.
enum class MeterKind : uint8_t {
    PeakDb,      // the block's input peak after the input gain, dBFS (floor for silence)
    ReductionDb, // the block's largest gain reduction, dB, 0 or more
    KneeDb,      // the knee stage's gain at the end of the block, dB, 0 or less
    Channels,    // the channels processed: 0 stereo, 1 left, 2 right
};

struct MeterInfo {
    const char* symbol; // a stable identifier: lower case, digits and underscores
    const char* name;
    MeterKind kind;
    int channel; // 0 left, 1 right, -1 both
    float minimum, maximum, defaultValue;
};

constexpr int kNumMeters = 7;
extern const MeterInfo kMeterTable[kNumMeters];

// Meter values in the meters' units, and back as an editor reads them.
constexpr float kPeakFloorDb = -120.0f;
constexpr float kPeakTopDb = 20.0f;      // the input meter stops at 10
constexpr float kReductionTopDb = 80.0f; // the gain meter stops at 0.0001
constexpr float kKneeFloorDb = -20.0f;   // the knee gain stays at or above 0.1
float peakDbOf(float peak);
float reductionDbOf(float gain);
float kneeDbOf(float gain);
float peakOfDb(float db);
float gainOfReductionDb(float db);
float gainOfKneeDb(float db);
// The value of a meter from the audio path's meters (after a block).
float meterValue(int meter, const dsp::Meters& meters);
// Before a block whose meters report it alone: the input peaks and the smallest gains start again.
void startMeterBlock(dsp::Meters& meters);
// A meter value a format's editor receives, into the meters the editor shows: the peaks held
// (their fall restarted), the smallest gain kept, the knee gains and the channels as they come.
// Answers the channel mode for the Channels meter, -1 for the others.
int receiveMeter(int meter, float value, dsp::Meters& meters);

} // namespace params
