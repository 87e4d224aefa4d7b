// Our vendor-specific dispatcher request (effVendorSpecific, opcode 50): the description's later
// parameters, which the VST 2 build's seventeen host parameters leave out (params/parameter_table.h,
// Scope::Later), set and read by a host that knows them. docs/hosts.md describes it for hosts.
//
//   index  kVendorRequest ('KivP')
//   value  the parameter's index in the description (params::kTruePeak = 17)
//   ptr    a float*: the native value
//   opt    1: set the parameter to *ptr; 0: write its value to *ptr
//   answer 1 when served; 0 for anything else (another index, a parameter outside the later ones, a
//          null ptr, a value outside the parameter's range, another opt)
//
// effCanDo kVendorRequestCanDo answers 1. The values live in the instance only: programs, banks and
// the host's saved parameters do not hold them, and a new instance starts from the defaults.
#pragma once

#include "formats/vst2/abi.h"

namespace vst2 {

constexpr int32_t kVendorRequest = fourCC('K', 'i', 'v', 'P');
constexpr const char* kVendorRequestCanDo = "kivLaterParameters";

} // namespace vst2
