// The plug-in's number texts, as hosts and the editor show them: a colon is the decimal separator.
#pragma once

#include <cstdint>

namespace params {

// value with 8 - reserved characters of digits around the colon; beyond +-99999999 (or not a
// number) the text stays as it was.
void float2string(float value, char* text, int32_t reserved);
// value right-aligned in 7 characters, " Huge!  " from 100000000 on.
void long2string(int32_t value, char* text);
// Copies at most size - 1 characters and always terminates (size > 0).
void copyText(char* dest, const char* src, int size);

} // namespace params
