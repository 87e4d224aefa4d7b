// Numbers as a user types them: the plug-in's own texts write the decimal separator as a colon
// ("-6:0db"), so ':' reads as '.' beside the usual '.'.
#pragma once

#include <string>

namespace params {

struct TypedNumber {
    double value = 0.0;
    // Written in decimal digits and finite: not a word strtod also reads ("inf", "infinity"), not
    // hexadecimal, not beyond a double's range.
    bool plain = false;
    // What follows the number, in lower case (a colon in it read as '.'), its blanks kept.
    std::string rest;
};

// The number at the start of text (blanks before it skipped). False when there is none; "nan" is
// none.
bool readTypedNumber(const std::string& text, TypedNumber* out);

} // namespace params
