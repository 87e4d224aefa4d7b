// The report printed after a render: IN and OUT side by side, as text or as one JSON object.
#pragma once

#include "render.h"

#include <string>

namespace kivmax {

std::string textReport(const RenderResult& r);
std::string jsonReport(const RenderResult& r);

// A JSON string literal.
std::string jsonString(const std::string& s);

} // namespace kivmax
