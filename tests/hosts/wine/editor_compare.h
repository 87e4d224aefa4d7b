// Compares the editor pixels captured by the Windows test host with the headless rendering of the
// same state.
#pragma once

namespace kivtest {

// paramsPath: the 17 normalised parameter values the captured editor showed (float32).
// capturePath: its pixels, 512 wide, RGB, rows top-down. Answers the exit status (0 when equal).
int compareEditorCapture(const char* paramsPath, const char* capturePath);

} // namespace kivtest
