// Rendering a file through the plug-in as a host does, with the measurements of the report.
#pragma once

#include "audio_file.h"
#include "chunk_meter.h"
#include "params.h"
#include "params/parameter_table.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kivmax {

// Why a command failed, and its exit status.
enum class Failure { None = 0, File = 1, Usage = 2 };
constexpr int kExitInterrupted = 130; // 128 + the signal; 143 for SIGTERM

// Every parameter as the host passes it, and the program they start from.
struct BankProgram {
    std::string name;
    float values[params::kNumParams] = {};
};
struct Configuration {
    int program = 0;
    std::string programName;
    float values[params::kNumParams] = {};
    // The description's later parameters in native units, set through our vendor request (the
    // plug-in's defaults unless a command line chooses otherwise).
    float later[params::kNumDescribed - params::kNumParams] = {};
    float& truePeak() { return later[params::kTruePeak - params::kNumParams]; }
    float truePeak() const { return later[params::kTruePeak - params::kNumParams]; }
    // The programs of the bank the settings were read from, or empty: a bank saved keeps them.
    std::vector<BankProgram> bank;
    void apply(PluginInstance& plugin) const;
};

struct RenderOptions {
    std::string inPath;
    std::string outPath;
    int blockSize = 512;
    std::string format; // "", "pcm16", "pcm24", "float"
    bool dither = true;
    int plotWidth = 1600;    // columns of the envelope data kept for a plot
    bool progress = false;   // progress bar on standard error
    bool measure = true;     // false: no meters, no gain reduction (nothing is reported)
    bool outputOnly = false; // with measure: OUT's meters alone (a ceiling checked, quietly)
    bool threaded = true;    // reading, the plug-in, writing and the meters side by side
    const struct InAnalysis* knownIn = nullptr; // IN as measured before (not measured again)
};

struct SignalStats {
    double integratedLufs = 0.0; // -inf for silence
    double rangeLu = 0.0;
    double samplePeakDbfs = 0.0; // -inf for silence
    double truePeakDbtp = 0.0;
    int64_t overs = 0; // samples of magnitude above 1.0
};

// Per pixel column of the plot: envelopes of IN and OUT (all channels together) and the gain
// reduction, and whether the signal passes 0 dBTP in it.
struct Column {
    float inMin = 0, inMax = 0, inRms = 0, inTypical = 0;
    float outMin = 0, outMax = 0, outRms = 0, outTypical = 0; // typical: the mean peak of short spans
    float grMaxDb = 0, grMeanDb = 0;
    bool inOver = false, outOver = false;
};

// IN's meters and its half of the plot's columns, measured once for a run.
struct InAnalysis {
    bool valid = false;
    int columnCount = 0;
    int64_t columnFrames = 0;
    SignalStats stats;
    std::vector<Column> columns; // the in* members
};

struct Setting {
    int index = 0;
    std::string name;
    AppliedValue applied;
    std::string shown;    // the plug-in's own text with its label
    bool changed = false; // differs from the program
};

// A loudness target and a true-peak ceiling, and what the search found.
struct TargetTrial {
    double limiterGainDb = 0.0, outGainDb = 0.0;
    double lufs = 0.0, truePeakDbtp = 0.0, samplePeakDbfs = 0.0;
    bool atRest = false; // IN's own pass, the limiter at rest, brought to this drive by arithmetic
};
struct TargetResult {
    bool active = false;
    bool hasLufs = false, hasTruePeak = false;
    double lufs = 0.0, truePeak = 0.0;
    bool album = false;
    std::vector<TargetTrial> trials;
    float limiterGain = 0.0f, outGain = 0.0f; // normalised, as chosen
    bool reached = true;
    std::string note; // why the target could not be met, or empty
    double seconds = 0.0;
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
    std::vector<Setting> settings; // every parameter as applied
    std::vector<std::string> warnings;
    bool measured = false;
    SignalStats in, out;
    double grMaxDb = 0.0;
    double grMeanDb = 0.0;
    double audioSeconds = 0.0;
    double pluginSeconds = 0.0; // time spent inside the plug-in's audio callback
    double speed = 0.0;         // audio seconds per second of plug-in time
    double wallSeconds = 0.0;   // the whole render: files, both instances, meters
    TargetResult target;
    std::vector<Column> columns;
};

// The program, then a settings file, then the "--set" texts in order. program < 0: the plug-in's
// program after opening.
struct SettingsSource {
    int program = -1;
    bool programGiven = false;
    std::string settingsPath; // "" or a settings file (.fxp, .fxb or text)
    std::vector<std::string> sets;
};
// Failure::File when the settings file cannot be read, Usage for the rest.
bool resolveConfiguration(const SettingsSource& source, Configuration* config, std::string* error,
                          Failure* failure);

// The block sizes a render passes the plug-in: 1 to 65536. False with the message otherwise.
bool blockSizeOk(int blockSize, std::string* error);

// Renders IN to OUT with the configuration. On failure OUT is not created (nor replaced) and
// *error holds one line.
bool render(const RenderOptions& options, const Configuration& config, RenderResult* result,
            std::string* error, Failure* failure);

// One pass of IN through the plug-in, measured and not written: integrated loudness, true peak
// and sample peak of what OUT would hold. The loudness steps are kept for an album's sum.
struct Measurement {
    double lufs = 0.0, truePeakDb = 0.0, samplePeakDb = 0.0;
    MeterReadings readings;
    double seconds = 0.0;
};
// progress, when given, sees the fraction of IN read.
bool measure(const std::string& inPath, const Configuration& config, int blockSize, Measurement* m,
             std::string* error, const std::function<void(double)>& progress = nullptr);
// The integrated loudness of several measurements together.
double loudnessOf(const std::vector<const Measurement*>& parts);

// IN measured once: its meters and plot columns (for the render), and what the plug-in makes of it
// while its limiter and knee are at rest, as at Limiter Gain 0 dB and Out Gain 0 dB without the
// limiter (idle: from this, any drive at which the largest sample stays within full scale follows
// dB for dB). idleSamplePeak is linear.
bool analyseInput(const std::string& inPath, const Configuration& config, int blockSize, int plotWidth,
                  InAnalysis* in, Measurement* idle, std::string* error,
                  const std::function<void(double)>& progress = nullptr);

// The settings of a configuration as applied, for the report.
std::vector<Setting> settingsOf(const Configuration& config);

// Set from a signal handler: renders stop and leave nothing behind.
void requestStop(int signal);
// The signal that stopped, or 0.
int stopSignal();

} // namespace kivmax
