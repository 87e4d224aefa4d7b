// Renders the editor of an in-process plug-in instance without a display and writes it as PNG.
#pragma once

#include "editor/platform/software.h"
#include "formats/vst2/abi.h"

#include <string>
#include <vector>

namespace editor {

// effect: an instance created in this process (its parameters already set as wanted).
// eqShown: EQ Display for the picture (the window is 512 by 218 when true, 512 by 133 otherwise).
// meters: optional meter values, in this order, as many as given: meterPeakL, meterPeakR,
//   meterGainL, meterGainR, kneeGainL, kneeGainR.
// The editor is opened on the headless backend, a few frames are drawn, the window's pixels are
// written to pngPath and the editor is closed again. Answers false with a message in *error
// (when error is not null) if the instance is not ours or the file cannot be written.
bool renderEditorSnapshot(vst2::AEffect* effect, bool eqShown, const std::vector<float>& meters,
                          const char* pngPath, std::string* error);

// The same picture in memory; skin, when given, replaces the library's own skin.
bool renderEditorImage(vst2::AEffect* effect, bool eqShown, const std::vector<float>& meters,
                       platform::SoftBitmap* image, std::string* error,
                       const platform::SoftBitmap* skin = nullptr);

// PNG files of 24-bit pictures.
bool writePng(const platform::SoftBitmap& image, const char* path, std::string* error);
bool readPng(const char* path, platform::SoftBitmap* image, std::string* error);

} // namespace editor
