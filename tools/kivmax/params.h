// Parameters as a user names them on the command line: "NAME=VALUE" in the units the plug-in
// shows (or native units with the word "native"), or "INDEX=NORMALISED".
#pragma once

#include "host.h"

#include <string>
#include <vector>

namespace kivmax {

// The top of each parameter's native range, the plug-in's own table; 0 for an unknown index.
float nativeMax(int index);
float nativeDefault(int index);

// Index of the parameter whose name matches (case and trailing blanks ignored, runs of blanks
// counted as one), or -1.
int findParameter(const PluginInstance& plugin, const std::string& name);

struct Assignment {
    int index = -1;
    float normalised = 0.0f;
};

// Turns one "--set" text into the normalised value the host passes. The probe instance is used to
// read value texts; its parameters are left as they were. False with a one-line message on error.
bool resolveAssignment(PluginInstance& probe, const std::string& text, Assignment* result, std::string* error);

// A number as the plug-in prints it (a colon is its decimal separator) with its unit: the text
// after the number, or else the label. False when the text holds no number.
struct DisplayValue {
    bool numeric = false;
    double number = 0.0;
    std::string unit; // lower case, blanks removed: "db", "%", "hz" or empty
};
DisplayValue parseDisplay(const std::string& text, const std::string& label);

// A name without its padding: outer blanks removed, inner runs of blanks as one ("Hi Boost").
std::string readableName(const std::string& name);

// The value text with its label, as a host shows it: "6:05 db", "120 Hz", "Full SK".
std::string displayWithLabel(const PluginInstance& plugin, int index);

} // namespace kivmax
