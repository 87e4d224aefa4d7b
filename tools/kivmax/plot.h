// The picture of a render: IN and OUT waveforms over time and the gain reduction under them.
#pragma once

#include "render.h"

#include <string>

namespace kivmax {

// Pixel columns of the time axis; a render keeps this many columns of envelope data for the plot.
constexpr int kPlotColumns = 1480;

bool writePlot(const RenderResult& result, const std::string& pngPath, std::string* error);

} // namespace kivmax
