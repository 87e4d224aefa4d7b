// Rendering a file through the plug-in as a host does, with the measurements of the report.
#pragma once

#include "audio_file.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kivmax {

struct RenderOptions {
    std::string inPath;
    std::string outPath;
    int blockSize = 512;
    std::string format;             // "", "pcm16", "pcm24", "float"
    bool dither = true;
    int program = -1;               // -1: the plug-in's current program after opening (0)
    std::vector<std::string> sets;  // "--set" texts in order
    int plotWidth = 1600;           // columns of the envelope data kept for a plot
    bool progress = false;          // progress bar on standard error
};

struct SignalStats {
    double integratedLufs = 0.0; // -inf for silence
    double rangeLu = 0.0;
    double samplePeakDbfs = 0.0; // -inf for silence
    double truePeakDbtp = 0.0;
    int64_t overs = 0;           // samples of magnitude above 1.0
};

// Per pixel column of the plot: envelopes of IN and OUT (all channels together) and the gain
// reduction.
struct Column {
    float inMin = 0, inMax = 0, inRms = 0;
    float outMin = 0, outMax = 0, outRms = 0;
    float grMaxDb = 0, grMeanDb = 0;
};

struct Setting {
    std::string name;
    std::string value;
};

struct RenderResult {
    std::string inPath, outPath;
    int sampleRate = 0;
    int channels = 0;
    int64_t frames = 0;
    int latency = 0;
    int blockSize = 0;
    std::string outFormat; // "PCM 24-bit with TPDF dither"
    int program = 0;
    std::string programName;
    std::vector<Setting> changed;  // parameters the render changed from the program
    SignalStats in, out;
    double grMaxDb = 0.0;
    double grMeanDb = 0.0;
    double audioSeconds = 0.0;
    double pluginSeconds = 0.0;    // time spent inside the plug-in's audio callback
    double speed = 0.0;            // audio seconds per second of plug-in time
    double wallSeconds = 0.0;      // the whole render: files, both instances, meters
    std::vector<Column> columns;
};

// Renders IN to OUT. On failure OUT is not created (nor replaced) and *error holds one line.
bool render(const RenderOptions& options, RenderResult* result, std::string* error);

// Set from a signal handler: the render stops and leaves nothing behind.
void requestStop();

} // namespace kivmax
