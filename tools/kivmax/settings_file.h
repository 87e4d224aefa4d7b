// Settings files: kivmax's own text format in real units, and the VST 2 preset files hosts save
// (.fxp one program, .fxb the bank), in their parameter-list form.
//
// The text format: one parameter a line, "NAME = VALUE" as --set takes it ("Out Gain = -1 dB",
// "Algorithm = Full SK", "Bass Boost = cut"); '#' starts a comment; blank lines are skipped; a
// parameter not named keeps the program's value. kivmax writes every parameter, each value with
// the fewest decimals that read back to the same native value.
#pragma once

#include "render.h"

#include <string>

namespace kivmax {

// Reads FILE over config (its values and, for a bank, its program). The type is told by the
// file's first bytes. probe is an instance to read the plug-in's id and version from.
bool readSettingsFile(const std::string& path, bool programGiven, Configuration* config,
                      PluginInstance* probe, std::string* error);

// Writes config to FILE: .fxp and .fxb by their extension, any other name as text. The file is
// written under a temporary name and renamed, so an existing one is replaced whole or kept.
bool writeSettingsFile(const std::string& path, const Configuration& config, std::string* error);

// The text form of a configuration.
std::string settingsText(const Configuration& config);

} // namespace kivmax
