// The VST 3 build's parameters over the plug-in description: every parameter a host may set (all
// but the editor's own state) with its table index as its id, then the bypass, then the meters as
// read-only outputs. Normalised values run linearly over the user range of params/units.h (the
// choices by their index); the texts are the table's own.
//
// Ids are what projects and automation hold, so they never move: a parameter's id is its index in
// the description, the bypass and the meters have ids of their own above every parameter's.
#pragma once

#include "formats/vst3/abi.h"

#include <cstdint>

namespace vst3 {

constexpr ParamID kBypassId = 1000;
constexpr ParamID kFirstMeterId = 2000;

struct HostParam {
    enum Kind : uint8_t { Plugin, Bypass, Meter };
    Kind kind;
    int index; // Plugin: in the description; Meter: in the meter table
    ParamID id;
};

// Host parameters in the order getParameterInfo lists them.
int hostParamCount();
HostParam hostParamAt(int order);
// The host parameter of an id; false for an unknown one.
bool findHostParam(ParamID id, HostParam* out);
// The position of an id in the list, -1 for an unknown one.
int orderOf(ParamID id);

// A description parameter's native value and its normalised value, both ways.
double normalizedOfNative(int index, float native);
float nativeOfNormalized(int index, double normalized);

void parameterInfo(const HostParam& p, ParameterInfo& info);
// The user value (dB, %, Hz, choice number, meter unit) of a normalised value, and back.
double plainOf(const HostParam& p, double normalized);
double normalizedOfPlain(const HostParam& p, double plain);
// The text of a normalised value, the table's own (leading and trailing spaces dropped).
void textOf(const HostParam& p, double normalized, char* text, int capacity);
// Reads what a user typed: the plug-in's own texts (choice names, "-6:02db", "inf", "33%") and
// plain numbers in the user unit. False when it cannot.
bool valueOfText(const HostParam& p, const char* text, double* normalized);

// The component state: "KMV3", a version, then (id, native value) pairs, all little-endian. The
// bypass is a pair with its own id (0 or 1).
constexpr uint32_t kStateMagic = 0x3356'4D4B; // "KMV3" as little-endian bytes
constexpr uint32_t kStateVersion = 1;
// native holds a value for every description parameter (those of the editor are not written).
bool writeState(IBStream* stream, const float* native, bool bypass);
// Reads a state from a stream, from its position on; false for a foreign or broken one (native and
// bypass are then untouched). Parameters the state does not carry take their defaults.
bool readState(IBStream* stream, float* native, bool* bypass);

// The meters' normalised value for a meter value.
double meterNormalized(int meter, float value);

} // namespace vst3
