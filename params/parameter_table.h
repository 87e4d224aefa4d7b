// Everything known about each parameter, in one table: its name and stable symbol, the native range
// and its lower limit, the default, the value text, the unit a user reads and types, the value in
// that unit that the audio path applies, the editor's reset value and drag rule, and which formats
// carry it. Every format, the editor and kivmax read it; no other place states a range or a default.
// The rest of the plug-in's description (identity, programs, meters) is in description.h.
#pragma once

#include "dsp/relaxed.h"
#include "dsp/settings.h"

#include <cstdint>

namespace params {

// The host's parameters, in the order every format presents them.
enum ParamIndex : int {
    kLimiterGain = 0,
    kDullSharp,
    kOutGain,
    kAlgorithm,
    kSoftKnee,
    kStereoLink,
    kBodyBoost,
    kBassBoost,
    kMidBoost,
    kHiBoost,
    kBassFreq,
    kMidFreq,
    kTrebleFreq,
    kAutoSelectChannels,
    kForceChannels,
    kEqOnOff,
    kEqDisplay,
    kNumParams, // the VST 2 build's seventeen, which stay as they are
    // Later parameters, after all of those: every format but VST 2 carries them (VST 2 hosts reach
    // them through a request of ours, formats/vst2/Maximizer.h).
    kTruePeak = kNumParams,
    kNumDescribed // every parameter of the description
};

// The unit a user reads and types a parameter in.
enum class Unit : uint8_t {
    Decibel, // dB of the gain applied
    Percent, // 0 to 100 % of the range
    Hertz,   // the design frequency
    Choice,  // one of the choice names
    Switch,  // off / on (choice names are the host's texts for 0 and 1)
    Boost,   // dB of cut below the neutral centre, % of boost above it, "-inf" at 0
};

// How an editor drag turns the mouse into a native value, within [lowest, max] of the parameter.
//   origin > 0:  absolute, native = x - origin (the control's scale is one native unit a pixel)
//   step > 0:    relative to the value at the press, native = start + step * dx, where start is
//                truncated first when truncateStart is set
// leftButtonFloor: a left-button drag stays at or above it (0: the range's lower limit).
struct DragRule {
    double origin;
    double step;
    double leftButtonFloor;
    bool truncateStart;
};

// Where a parameter lives. Everywhere: a host parameter of every format (and a VST 2 parameter);
// EditorState: state of the editor that VST 2 carries as a parameter and the formats with a UI of
// their own keep in the editor (not a port, not saved by the host); Later: a host parameter of every
// format but VST 2, whose seventeen stay as they are (not in its programs; a VST 2 host sets it
// through the request of formats/vst2/Maximizer.h).
enum class Scope : uint8_t { Everywhere, EditorState, Later };

struct ParamInfo {
    const char* name;   // as a user reads it: "Limiter Gain"
    const char* symbol; // stable identifier: lower case, digits and underscores ("limiter_gain")
    float max;          // top of the native range; the host sees native / max
    float lowest;       // smallest native value a host can set (the bottom of the range)
    float defaultValue;
    void (*display)(float native, char* text); // the host's value text (at least 16 bytes)
    Unit unit;
    const char* const* choices; // Choice and Switch: the names of 0, 1, ...
    int numChoices;
    float resetValue; // what a right click in the editor restores; NaN: no reset
    DragRule drag;    // all zero: not dragged
    Scope scope;
};

extern const ParamInfo kParamTable[kNumDescribed];

// Whether a format with a user interface of its own shows the parameter to its host: every one but
// the editor's state (the later ones, such as True Peak, included).
inline bool isHostParameter(int index) {
    return kParamTable[index].scope != Scope::EditorState;
}

inline const ParamInfo& info(int index) {
    return kParamTable[index];
}

// A host's normalised value as the plug-in keeps it: clamped to 0..1 and raised to the lower limit.
// NaN is not a value: answers false. The native value is then max * normalised (in float).
bool limitNormalised(int index, float* normalised);
inline float nativeOf(int index, float normalised) {
    return kParamTable[index].max * normalised;
}
// The normalised value the host sees for a native value.
inline float normalisedOf(int index, float native) {
    return native / kParamTable[index].max;
}

// The value the audio path applies for a native value, in the parameter's unit: the gain in dB for
// Limiter Gain and Out Gain (as quantised by the audio path), percent for Dull-Sharp and Body
// Boost, Hz for the frequencies, the choice number, and for a boost its dB of cut (-inf at 0)
// below the centre and its percent above. Needs the shared tables (dsp::buildTables).
double appliedValue(int index, float native);

// The normalised value a host passes to reach the applied value nearest to value (in the unit
// above); of several normalised values with the same applied result, the middle one, so that the
// host's rounding cannot move it. value may be +-inf; NaN answers the default.
float normalisedForApplied(int index, double value);

// The neutral native values and the default of the sections that have one.
constexpr float kNeutralBoost = dsp::kNeutralBoost;

// The audio path's setting a parameter stores its native value in; null for a parameter the audio
// path does not take (EQ Display, the editor's alone).
dsp::Settings::Field settingOf(int index);
// A parameter's native value stored in, or read from, the audio path's settings (nothing, and 0, for
// a parameter without a setting).
void storeSetting(dsp::Settings& settings, int index, float native);
float loadSetting(const dsp::Settings& settings, int index);

// The native value of every parameter of one instance: the audio path's settings, and beside them
// the values of the parameters the audio path does not take. Any thread may store and load.
class NativeValues {
  public:
    explicit NativeValues(dsp::Settings& settings) : settings_(settings) {}
    float load(int index) const;
    void store(int index, float native);

  private:
    dsp::Settings& settings_;
    dsp::RelaxedFloat own_[kNumDescribed]; // used for the parameters without a setting
};

} // namespace params
