// Parameters as a user names them: "NAME=VALUE" in real units (the gain applied in dB, percent, Hz,
// a choice name, off/on, "-inf" or "cut" for a boost at its bottom), "NAME=VALUE native", or
// "INDEX=NORMALISED". Every fact comes from the plug-in's parameter table.
#pragma once

#include "host.h"

#include <string>
#include <vector>

namespace kivmax {

// Builds the plug-in's shared tables (behind Limiter Gain's applied value) and keeps them: call
// before threads start. Every function here calls it.
void keepTablesBuilt();

// The top of each parameter's native range and its default, from the parameter table; 0 for an
// unknown index.
float nativeMax(int index);
float nativeDefault(int index);

// Index of the parameter whose name matches (case and trailing blanks ignored, runs of blanks
// counted as one), or -1.
int findParameter(const std::string& name);
inline int findParameter(const PluginInstance&, const std::string& name) {
    return findParameter(name);
}

struct Assignment {
    int index = -1;
    float normalised = 0.0f;
};

// Turns one "NAME=VALUE" text into the normalised value the host passes: the one whose applied
// result is nearest the value typed. False with a one-line message on error.
bool resolveAssignment(const std::string& text, Assignment* result, std::string* error);
inline bool resolveAssignment(PluginInstance&, const std::string& text, Assignment* result,
                              std::string* error) {
    return resolveAssignment(text, result, error);
}

// Just the value part, for a known parameter ("-0.1", "50%", "cut", "Falling SK").
bool resolveValue(int index, const std::string& value, float* normalised, std::string* error);

// The value the audio path applies for a normalised value, as a user reads it.
struct AppliedValue {
    double value = 0.0; // in unit; -inf for a boost at its bottom
    std::string unit;   // "dB", "%", "Hz" or "" for a choice
    std::string choice; // the choice name for Choice and Switch
    float native = 0.0f;
    // "+6.05 dB", "-0.1 dB", "50 %", "120 Hz", "Falling SK", "-inf dB"
    std::string text() const;
};
AppliedValue appliedOf(int index, float normalised);

// A name without its padding: outer blanks removed, inner runs of blanks as one ("Hi Boost").
std::string readableName(const std::string& name);
std::string parameterName(int index);

// The value text with its label, as a host shows it: "6:05 db", "120 Hz", "Full SK".
std::string displayWithLabel(const PluginInstance& plugin, int index);

// Text from a user or a file as a message quotes it: bytes outside printable ASCII as \xNN, and
// at most `most` of them, the rest counted.
std::string printable(const std::string& text, size_t most = 48);

// A number formatted short: at most `decimals` decimals, no trailing zeros.
std::string shortNumber(double v, int decimals);

} // namespace kivmax
