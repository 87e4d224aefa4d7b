// The report printed after a render: IN and OUT side by side, as text or as one JSON object.
#pragma once

#include "render.h"

#include <string>
#include <vector>

namespace kivmax {

std::string textReport(const RenderResult& r);
std::string jsonReport(const RenderResult& r);
// The target line and its trials ("" without a target).
std::string targetText(const RenderResult& r);
// One line a file, for a batch.
std::string summaryTable(const std::vector<RenderResult>& results, const std::vector<std::string>& failures);

// A JSON string literal.
std::string jsonString(const std::string& s);

} // namespace kivmax
