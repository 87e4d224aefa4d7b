// kivmax: masters audio files through the plug-in and reports loudness, peaks and gain reduction.
#include "demo.h"
#include "host.h"
#include "output_check.h"
#include "params.h"
#include "plot.h"
#include "render.h"
#include "report.h"
#include "settings_file.h"
#include "snapshot_command.h"
#include "target.h"
#include "work_pool.h"

#include "params/parameter_table.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef KIVMAX_VERSION
// Stands in only when the build defines no version of its own; --version prints it after the
// program name.
#define KIVMAX_VERSION "0"
#endif

namespace {

using kivmax::Failure;

// Returns the failure's number as the exit status, so a caller can print its message and leave
// with one return statement.
int fail(const std::string& message, Failure failure) {
    std::fprintf(stderr, "kivmax: %s\n", message.c_str());
    return static_cast<int>(failure);
}
int usage(const std::string& message) {
    return fail(message, Failure::Usage);
}

// An interrupted command exits as the signal would have ended it: 130 for SIGINT, 143 for SIGTERM,
// 129 for SIGHUP (the terminal closed).
int interrupted(const std::string& message) {
    std::fprintf(stderr, "kivmax: %s\n", message.c_str());
    return 128 + kivmax::stopSignal();
}

// A signal handler may do very little safely, so it just passes the number on. The ordinary code
// asks stopSignal() later and does the printing and the exit.
void onSignal(int signal) {
    kivmax::requestStop(signal);
}

std::string rangeText(double lo, double hi) {
    char t[64];
    std::snprintf(t, sizeof t, "%g to %g", lo, hi);
    return t;
}

// The default column is what a freshly opened instance reports, so each value is read before this
// loop moves that parameter. The applied texts come from appliedOf(), the shown ones from the
// plug-in's own display, which lets the two be compared in one row.
int listParams(bool json) {
    kivmax::PluginInstance plugin;
    if (!plugin.valid()) return fail("the plug-in did not create an instance", Failure::File);
    std::string out = json ? "[" : "";
    if (!json) {
        char head[200];
        std::snprintf(head, sizeof head, "%-5s %-22s %-14s %-16s %-16s %s\n", "index", "name", "native range",
                      "default", "shown", "from / to");
        out += head;
    }
    for (int i = 0; i < plugin.numParams(); ++i) {
        const std::string name = kivmax::parameterName(i);
        const float def = plugin.getParameter(i);
        const kivmax::AppliedValue applied = kivmax::appliedOf(i, def);
        const std::string shown = kivmax::displayWithLabel(plugin, i);
        const std::string low = kivmax::appliedOf(i, 0.0f).text();
        const std::string high = kivmax::appliedOf(i, 1.0f).text();
        // The plug-in only displays its current value, so the parameter is really moved to 0 and
        // to 1 to get the texts of both ends. Putting the saved value back leaves the later rows
        // to be read with this parameter at its starting value.
        const float saved = plugin.getParameter(i);
        plugin.setParameter(i, 0.0f);
        const std::string shownLow = kivmax::displayWithLabel(plugin, i);
        plugin.setParameter(i, 1.0f);
        const std::string shownHigh = kivmax::displayWithLabel(plugin, i);
        plugin.setParameter(i, saved);
        if (json) {
            char top[64];
            std::snprintf(top, sizeof top, "%g", kivmax::nativeMax(i));
            char native[64];
            // Nine significant digits are enough to identify any 32-bit float exactly, so a script
            // can read the native default back without loss.
            std::snprintf(native, sizeof native, "%.9g", applied.native);
            // The comma goes before each entry except index 0, which keeps the array valid JSON
            // without a trailing comma. The range and default are bare numbers in native units;
            // the texts are quoted by jsonString().
            out += std::string(i ? "," : "") + "{\"index\":" + std::to_string(i) +
                   ",\"name\":" + kivmax::jsonString(name) + ",\"min\":0,\"max\":" + top +
                   ",\"default\":" + native + ",\"default_value\":" + kivmax::jsonString(applied.text()) +
                   ",\"shown\":" + kivmax::jsonString(shown) +
                   ",\"shown_min\":" + kivmax::jsonString(shownLow) +
                   ",\"shown_max\":" + kivmax::jsonString(shownHigh) +
                   ",\"value_min\":" + kivmax::jsonString(low) +
                   ",\"value_max\":" + kivmax::jsonString(high) + "}";
        } else {
            char line[300];
            std::snprintf(line, sizeof line, "%5d %-22s %-14s %-16s %-16s %s / %s\n", i, name.c_str(),
                          rangeText(0, kivmax::nativeMax(i)).c_str(), applied.text().c_str(), shown.c_str(),
                          low.c_str(), high.c_str());
            out += line;
        }
    }
    if (json) out += "]\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

int listPrograms(bool json) {
    kivmax::PluginInstance plugin;
    if (!plugin.valid()) return fail("the plug-in did not create an instance", Failure::File);
    std::string out = json ? "[" : "";
    for (int p = 0; p < plugin.numPrograms(); ++p) {
        // programName() takes no index and tells the name of the current program, so each program
        // is selected first. The instance belongs to this function alone, so the selection need
        // not be undone.
        plugin.setProgram(p);
        const std::string name = kivmax::trim(plugin.programName());
        if (json)
            out += std::string(p ? "," : "") + "{\"index\":" + std::to_string(p) +
                   ",\"name\":" + kivmax::jsonString(name) + "}";
        else
            out += std::to_string(p) + "  " + name + "\n";
    }
    if (json) out += "]\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

// How a command prints. The command line refuses json together with quiet, so the code below need
// not settle which of them wins.
struct Output {
    bool json = false;
    bool quiet = false;
};

struct RenderCommand {
    std::vector<std::string> files;
    std::string outDir;
    kivmax::RenderOptions options;
    kivmax::SettingsSource source;
    std::string plotPath;
    std::string saveSettings;
    bool noOverwrite = false;
    bool album = false;
    int jobs = 0;
    double targetLufs = NAN, truePeak = NAN;
    // As typed, when given: a value that is no number is refused, never taken as no target.
    std::optional<std::string> targetLufsText, truePeakText;
    bool samplePeak = false; // --sample-peak: the limiter holds the samples alone, as before
    Output output;
};

// A target value: a finite number (all of the text) from lo to hi.
bool parseTarget(const std::optional<std::string>& text, const char* option, double lo, double hi,
                 const char* unit, double* value, std::string* error) {
    if (!text) return true;
    const std::string t = kivmax::trim(*text);
    char* end = nullptr;
    const double v = t.empty() ? NAN : std::strtod(t.c_str(), &end);
    const bool number = !t.empty() && end && *end == '\0' && std::isfinite(v) &&
                        t.find_first_of("xXnNiI") == std::string::npos; // no hexadecimal, nan or inf
    if (!number || v < lo || v > hi) {
        *error = std::string(option) + " takes a number of " + unit + " from " + kivmax::shortNumber(lo, 0) +
                 " to " + kivmax::shortNumber(hi, 0) + ", not \"" + kivmax::printable(*text) + "\"";
        return false;
    }
    *value = v;
    return true;
}

// The folders kivmax made for --out-dir, removed again when the command leaves them empty.
struct MadeFolders {
    std::vector<std::string> dirs;
    ~MadeFolders() {
        for (auto d = dirs.rbegin(); d != dirs.rend(); ++d)
            rmdir(d->c_str());
    }
};

// "mixes/a.wav" gives "a.wav", and a name without a slash comes back unchanged.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The cores this process may run on (taskset and containers may allow fewer than the machine has).
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Warnings go to stderr so that a JSON report on stdout stays parseable.
void printWarnings(const kivmax::RenderResult& r) {
    for (const std::string& w : r.warnings)
        std::fprintf(stderr, "kivmax: warning: %s\n", w.c_str());
}

constexpr int kGoOn = -1; // a step of a render command that did not end it

// One render command, in steps: every value checked before any file is read, then the settings and
// every output, the search of an album, each file rendered (with its own search), and the report.
class RenderRun {
  public:
    explicit RenderRun(RenderCommand& cmd) : cmd_(cmd) {}
    int run();

  private:
    int checkValues();
    int resolveSettings();
    int checkOutputs();
    void makeRequest();
    void renderFile(size_t k);
    int reportInterruption() const;
    int finish();
    std::string reportText(const std::vector<kivmax::RenderResult>& done,
                           const std::vector<std::string>& failed) const;

    RenderCommand& cmd_;
    std::string error_;
    std::vector<std::pair<std::string, std::string>> jobs_; // IN and OUT
    bool batch_ = false, hasTarget_ = false;
    int jobCount_ = 1, filesAtOnce_ = 1;
    kivmax::Configuration config_;
    std::vector<std::string> inputs_, outputs_;
    MadeFolders made_;
    kivmax::TargetRequest request_;
    kivmax::TargetResult albumTarget_;
    std::vector<kivmax::InAnalysis> measuredIn_;
    std::vector<kivmax::RenderResult> results_;
    std::vector<std::string> errors_;
    std::vector<Failure> failures_;
    std::vector<kivmax::Configuration> configs_;
};

// The block size, the targets, IN and OUT (two names, or any number of INs with --out-dir), and
// the options that go together; then the jobs.
int RenderRun::checkValues() {
    if (!kivmax::blockSizeOk(cmd_.options.blockSize, &error_)) return usage(error_);
    if (!parseTarget(cmd_.targetLufsText, "--target-lufs", -70.0, 0.0, "LUFS", &cmd_.targetLufs, &error_) ||
        !parseTarget(cmd_.truePeakText, "--true-peak", -30.0, 0.0, "dBTP", &cmd_.truePeak, &error_))
        return usage(error_);
    if (cmd_.outDir.empty()) {
        if (cmd_.files.size() != 2)
            return usage(cmd_.files.size() < 2
                             ? "render needs IN and OUT (or IN... --out-dir DIR)"
                             : "render takes one IN and one OUT; for several files use --out-dir DIR");
        jobs_.emplace_back(cmd_.files[0], cmd_.files[1]);
    } else {
        if (cmd_.files.empty()) return usage("render --out-dir needs at least one IN");
        std::string dir = cmd_.outDir;
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        jobs_.reserve(cmd_.files.size());
        for (const std::string& in : cmd_.files)
            jobs_.emplace_back(in, dir + "/" + baseName(in));
    }
    batch_ = !cmd_.outDir.empty();
    if (cmd_.album && !batch_) return usage("--album needs the tracks as IN... with --out-dir DIR");
    if (batch_ && !cmd_.plotPath.empty() && jobs_.size() > 1)
        return usage("--plot draws one render: give one IN");
    hasTarget_ = !std::isnan(cmd_.targetLufs) || !std::isnan(cmd_.truePeak);
    if (!cmd_.saveSettings.empty() && jobs_.size() > 1 && hasTarget_ && !cmd_.album)
        return usage("--save-settings with a target for several files needs --album (each file gets its own "
                     "settings)");
    jobCount_ = cmd_.jobs > 0 ? cmd_.jobs : usableCores();
    // The meters of every render share one pool of jobCount threads; each render also keeps a few
    // threads of its own (reading, the plug-in, writing), so a batch renders a file for every
    // three jobs at once.
    kivmax::setJobs(jobCount_);
    filesAtOnce_ = std::max(1, jobCount_ / 3);
    return kGoOn;
}

int RenderRun::resolveSettings() {
    Failure failure = Failure::Usage;
    if (!kivmax::resolveConfiguration(cmd_.source, &config_, &error_, &failure)) return fail(error_, failure);
    if (cmd_.samplePeak && std::isnan(cmd_.truePeak)) return usage("--sample-peak goes with --true-peak");
    // A true-peak ceiling: the limiter holds the reconstructed waveform at the ceiling, unless the
    // classic sample-peak limiter is asked for.
    if (!std::isnan(cmd_.truePeak)) config_.truePeak() = cmd_.samplePeak ? 0.0f : 1.0f;
    if (!hasTarget_) return kGoOn;
    // By name or by index alike (each was resolved above).
    for (const std::string& s : cmd_.source.sets) {
        kivmax::Assignment a;
        std::string ignored;
        if (!kivmax::resolveAssignment(s, &a, &ignored)) continue;
        if (!std::isnan(cmd_.targetLufs) && a.index == params::kLimiterGain)
            return usage("--target-lufs chooses Limiter Gain; leave out --set \"" + kivmax::printable(s) +
                         "\"");
        if (a.index == params::kOutGain)
            return usage("the target chooses Out Gain; leave out --set \"" + kivmax::printable(s) + "\"");
    }
    return kGoOn;
}

// Every output checked before anything is rendered: the names first, then the output folder made,
// then each folder tried with a file.
int RenderRun::checkOutputs() {
    inputs_.reserve(jobs_.size());
    outputs_.reserve(jobs_.size());
    for (const auto& j : jobs_) {
        inputs_.push_back(j.first);
        outputs_.push_back(j.second);
    }
    std::vector<std::string> others;
    if (!cmd_.plotPath.empty()) others.push_back(cmd_.plotPath);
    if (!cmd_.saveSettings.empty()) others.push_back(cmd_.saveSettings);
    Failure failure = Failure::Usage;
    if (!kivmax::checkOutputs(inputs_, outputs_, others, cmd_.noOverwrite, false, &error_, &failure))
        return fail(error_, failure);
    // The settings file is read too: no audio and no picture goes over it (--save-settings may
    // update it).
    if (!cmd_.source.settingsPath.empty()) {
        std::vector<std::string> written = outputs_;
        if (!cmd_.plotPath.empty()) written.push_back(cmd_.plotPath);
        for (const std::string& w : written)
            if (kivmax::sameFile(w, cmd_.source.settingsPath))
                return usage(w + " is the settings file " + cmd_.source.settingsPath +
                             "; refused, nothing was written");
    }
    if (batch_ && !kivmax::makeOutputFolder(cmd_.outDir, &error_, &made_.dirs))
        return fail(error_, Failure::File);
    if (!kivmax::checkOutputs(inputs_, outputs_, others, cmd_.noOverwrite, true, &error_, &failure))
        return fail(error_, failure);
    for (const auto& j : jobs_) {
        std::string why;
        int ignored = 0;
        kivmax::SampleFormat sample;
        if (!kivmax::chooseOutputFormat(j.second, 0, cmd_.options.format, &ignored, &sample, &why))
            return usage(why);
    }
    return kGoOn;
}

void RenderRun::makeRequest() {
    cmd_.options.plotWidth = kivmax::kPlotColumns;
    cmd_.options.progress = !cmd_.output.quiet && !batch_ && isatty(STDERR_FILENO);
    cmd_.options.measure = !cmd_.output.quiet || !cmd_.plotPath.empty() || hasTarget_;
    cmd_.options.outputOnly = cmd_.output.quiet && cmd_.plotPath.empty();
    cmd_.options.threaded = jobCount_ > 1;
    request_.hasLufs = !std::isnan(cmd_.targetLufs);
    request_.lufs = cmd_.targetLufs;
    request_.hasTruePeak = !std::isnan(cmd_.truePeak);
    request_.truePeak = cmd_.truePeak;
    request_.blockSize = cmd_.options.blockSize;
    request_.plotWidth = cmd_.options.plotWidth;
    // The search's trials on a terminal, as the render's bar.
    request_.progress = !cmd_.output.quiet && isatty(STDERR_FILENO) && (!batch_ || cmd_.album);
}

// One file: its own search unless an album's, then the render.
void RenderRun::renderFile(size_t k) {
    kivmax::RenderOptions o = cmd_.options;
    o.inPath = jobs_[k].first;
    o.outPath = jobs_[k].second;
    kivmax::RenderResult& r = results_[k];
    if (hasTarget_ && !cmd_.album) {
        std::vector<kivmax::InAnalysis> in;
        if (!kivmax::searchTarget({o.inPath}, request_, &configs_[k], &r.target, &errors_[k], &in)) {
            failures_[k] = Failure::File;
            return;
        }
        measuredIn_[k] = in[0];
    } else if (hasTarget_) {
        r.target = albumTarget_;
    }
    o.knownIn = &measuredIn_[k];
    // The ceiling is checked on what was written; should dither or rounding cross it, Out Gain
    // goes one step down and the file is rendered again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (!kivmax::render(o, configs_[k], &r, &errors_[k], &failures_[k])) return;
        if (!request_.hasTruePeak || r.out.truePeakDbtp <= request_.truePeak) break;
        const double now = kivmax::appliedOf(params::kOutGain, configs_[k].values[params::kOutGain]).value;
        configs_[k].values[params::kOutGain] = params::normalisedForApplied(params::kOutGain, now - 0.1);
        r.target.trials.push_back(
            {kivmax::appliedOf(params::kLimiterGain, configs_[k].values[params::kLimiterGain]).value, now,
             r.out.integratedLufs, r.out.truePeakDbtp, r.out.samplePeakDbfs});
    }
}

// A signal after every OUT was written undoes nothing: the command completes. Otherwise the files
// written are listed and the rest were not written.
int RenderRun::reportInterruption() const {
    const bool allDone =
        std::all_of(failures_.begin(), failures_.end(), [](Failure f) { return f == Failure::None; });
    if (!kivmax::stopSignal() || allDone) return kGoOn;
    for (size_t k = 0; k < jobs_.size(); ++k)
        if (failures_[k] == Failure::None)
            std::fprintf(stderr, "kivmax: %s was written\n", jobs_[k].second.c_str());
    return interrupted(batch_ ? "interrupted; the files not listed as written were not written"
                              : "interrupted; " + jobs_[0].second + " was not written");
}

std::string RenderRun::reportText(const std::vector<kivmax::RenderResult>& done,
                                  const std::vector<std::string>& failed) const {
    std::string report;
    if (!batch_) return cmd_.output.json ? kivmax::jsonReport(done[0]) + "\n" : kivmax::textReport(done[0]);
    if (cmd_.output.json) {
        report = "[";
        for (size_t k = 0; k < done.size(); ++k)
            report += (k ? "," : "") + kivmax::jsonReport(done[k]);
        report += "]\n";
        return report;
    }
    for (const kivmax::RenderResult& r : done)
        report += kivmax::textReport(r) + "\n";
    if (cmd_.album && albumTarget_.active && !done.empty())
        report += "Album:\n" + kivmax::targetText(done[0]) + "\n";
    report += kivmax::summaryTable(done, failed);
    return report;
}

// The errors and warnings, the plot, the settings saved and the report.
int RenderRun::finish() {
    int status = 0;
    std::vector<kivmax::RenderResult> done;
    std::vector<std::string> failed;
    for (size_t k = 0; k < jobs_.size(); ++k) {
        if (failures_[k] != Failure::None) {
            std::fprintf(stderr, "kivmax: %s\n", errors_[k].c_str());
            status = std::max(status, static_cast<int>(failures_[k]));
            failed.push_back(jobs_[k].first + ": " + errors_[k]);
            continue;
        }
        printWarnings(results_[k]);
        done.push_back(results_[k]);
    }
    if (!batch_ && status != 0) return status;

    // OUT is in place by now: a failure here says so.
    std::string written;
    for (const kivmax::RenderResult& r : done)
        written += (written.empty() ? "" : ", ") + r.outPath;
    written += done.size() == 1 ? " was written" : " were written";
    if (!cmd_.plotPath.empty() && !done.empty() && !kivmax::writePlot(done[0], cmd_.plotPath, &error_))
        return fail(error_ + "; " + written + ", the plot was not" +
                        (cmd_.saveSettings.empty() ? "" : " and the settings were not saved"),
                    Failure::File);
    if (!cmd_.saveSettings.empty() &&
        !kivmax::writeSettingsFile(cmd_.saveSettings, jobs_.size() == 1 ? configs_[0] : config_, &error_))
        return fail(error_ + "; " + (done.empty() ? "nothing else was written" : written), Failure::File);
    if (!cmd_.output.quiet) std::fputs(reportText(done, failed).c_str(), stdout);
    return status;
}

int RenderRun::run() {
    kivmax::keepTablesBuilt(); // before any thread reads them
    for (int (RenderRun::*step)() :
         {&RenderRun::checkValues, &RenderRun::resolveSettings, &RenderRun::checkOutputs}) {
        const int status = (this->*step)();
        if (status != kGoOn) return status;
    }
    makeRequest();
    // An album: one search over every track, the same settings for all.
    measuredIn_.assign(jobs_.size(), kivmax::InAnalysis());
    if (hasTarget_ && cmd_.album) {
        request_.jobs = jobCount_;
        if (!kivmax::searchTarget(inputs_, request_, &config_, &albumTarget_, &error_, &measuredIn_))
            return kivmax::stopSignal() ? interrupted("interrupted; nothing was written")
                                        : fail(error_, Failure::File);
    }
    results_.assign(jobs_.size(), kivmax::RenderResult());
    errors_.assign(jobs_.size(), std::string());
    failures_.assign(jobs_.size(), Failure::None);
    configs_.assign(jobs_.size(), config_);
    // A file's own search has the cores its share of the batch leaves.
    request_.jobs = std::max(1, jobCount_ / std::min<int>(filesAtOnce_, static_cast<int>(jobs_.size())));
    if (batch_ && !cmd_.album) request_.progress = false;
    kivmax::parallelFor(static_cast<int>(jobs_.size()), filesAtOnce_,
                        [&](int i) { renderFile(static_cast<size_t>(i)); });
    const int status = reportInterruption();
    if (status != kGoOn) return status;
    return finish();
}

int runRender(RenderCommand& cmd) {
    RenderRun run(cmd);
    return run.run();
}

// render's command line, bound to a command.
struct RenderCli {
    CLI::App* app = nullptr;
    CLI::Option *targetLufs = nullptr, *truePeak = nullptr, *program = nullptr;
    std::string targetLufsText, truePeakText;
};

void addRender(CLI::App& app, RenderCommand& cmd, RenderCli* cli) {
    CLI::App* render = cli->app =
        app.add_subcommand("render", "Process IN through the plug-in into OUT and print the report");
    render
        ->add_option("FILES", cmd.files,
                     "IN OUT, or IN... with --out-dir (WAV, AIFF, FLAC, OGG, ...; mono or stereo)")
        ->required();
    render->add_option(
        "--out-dir", cmd.outDir,
        "Render every IN into DIR under its own name (created when missing; never over an IN)");
    render
        ->add_option("--jobs", cmd.jobs,
                     "Threads for the meters, the trials and the files of a batch (default: the cores)")
        ->check(CLI::Range(1, 256));
    render->add_flag("--album", cmd.album,
                     "One set of settings for every track; a target is met by the album as a whole");
    cli->targetLufs =
        render->add_option("--target-lufs", cli->targetLufsText,
                           "Integrated loudness of OUT; kivmax chooses Limiter Gain and Out Gain (e.g. -14)");
    cli->truePeak = render->add_option("--true-peak", cli->truePeakText,
                                       "True-peak ceiling of OUT in dBTP (e.g. -1), held by "
                                       "the limiter's true-peak detector with Out Gain at "
                                       "the ceiling; alone, the drive stays as set");
    render->add_flag("--sample-peak", cmd.samplePeak,
                     "With --true-peak: the classic limiter, which holds the samples alone; Out Gain goes "
                     "down until the overshoots between them fit");
    render->add_option("--block", cmd.options.blockSize, "Block size passed to the plug-in (default 512)");
    render->add_option("--format", cmd.options.format,
                       "Sample format of OUT: pcm16, pcm24 or float (default: as IN)");
    render->add_flag("--no-dither", "Write integer PCM without TPDF dither");
    render
        ->add_option(
            "--set", cmd.source.sets,
            "NAME=VALUE in real units (\"Limiter Gain=+6\", \"Out Gain=-1 dB\", \"Dull-Sharp=50%\", "
            "\"Bass Boost=cut\", \"Algorithm=Falling SK\", \"EQ On/Off=off\"), NAME=VALUE native, or "
            "INDEX=NORMALISED; repeatable")
        ->expected(0, 1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    cli->program = render->add_option("--program", cmd.source.program,
                                      "Program to start from, 0 to 9 (kivmax programs lists them)");
    render->add_option("--settings", cmd.source.settingsPath,
                       "Settings to start from: a kivmax settings file, or a host's .fxp or .fxb preset");
    render->add_option(
        "--save-settings", cmd.saveSettings,
        "Write the settings used to FILE: .fxp or .fxb for a host, any other name as kivmax text");
    render->add_option("--plot", cmd.plotPath, "Write a picture of IN, OUT and the gain reduction (PNG)");
    render->add_flag("-n,--no-overwrite", cmd.noOverwrite, "Refuse to replace an existing output file");
    CLI::Option* renderJson =
        render->add_flag("--json", cmd.output.json, "Print the report as JSON (an array for --out-dir)");
    render
        ->add_flag("--quiet", cmd.output.quiet,
                   "Print nothing but errors and warnings, and measure only what is needed")
        ->excludes(renderJson);
}

// The demo: a mix made, then mastered for a streaming delivery, plotted and reported.
int runDemo(std::string demoDir, const Output& demoOutput) {
    std::string error;
    while (demoDir.size() > 1 && demoDir.back() == '/')
        demoDir.pop_back();
    if (!kivmax::makeFolder(demoDir, &error)) return fail(error, Failure::File);
    const std::string mix = demoDir + "/mix.wav";
    if (!kivmax::writeDemoMix(mix, &error)) return fail(error, Failure::File);
    RenderCommand d;
    d.files = {mix, demoDir + "/master.wav"};
    d.source.program = 0;
    d.source.programGiven = true;
    // A streaming delivery: -14 LUFS integrated, true peak at most -1 dBTP.
    d.targetLufsText = std::string("-14");
    d.truePeakText = std::string("-1");
    d.plotPath = demoDir + "/master.png";
    d.output = demoOutput;
    const int status = runRender(d);
    if (status == 0 && !demoOutput.quiet && !demoOutput.json)
        std::printf("\nWrote %s (the mix), %s (mastered) and %s (the picture).\n", mix.c_str(),
                    d.files[1].c_str(), d.plotPath.c_str());
    return status;
}

void catchSignals() {
    // Without SA_RESTART: a signal also ends a wait in a system call.
    struct sigaction stop = {};
    stop.sa_handler = onSignal;
    sigemptyset(&stop.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &stop, nullptr);
    // Past a file size limit a write then fails and is reported, instead of the process being killed
    // with its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
}

int runCommandLine(int argc, char** argv) {
    catchSignals();
    CLI::App app{
        "kivmax: masters audio files through the Kiv Maximizer plug-in and reports loudness, peaks and gain "
        "reduction."};
    app.set_version_flag("--version", std::string("kivmax ") + KIVMAX_VERSION);
    app.require_subcommand(0, 1);

    RenderCommand cmd;
    RenderCli cli;
    addRender(app, cmd, &cli);

    // params, programs
    bool listJson = false;
    CLI::App* params =
        app.add_subcommand("params", "List the parameters: index, name, range, default and its text");
    params->add_flag("--json", listJson, "As JSON");
    CLI::App* programs = app.add_subcommand("programs", "List the programs");
    programs->add_flag("--json", listJson, "As JSON");

    // demo
    std::string demoDir = "demo";
    Output demoOutput;
    CLI::App* demo = app.add_subcommand(
        "demo", "Synthesize a 20 s mix, master it for -14 LUFS and -1 dBTP (the limiter's true-peak detector "
                "on), plot it and report");
    demo->add_option("DIR", demoDir, "Folder for mix.wav, master.wav and master.png (default demo)");
    CLI::Option* demoJson = demo->add_flag("--json", demoOutput.json, "Print the report as one JSON object");
    demo->add_flag("--quiet", demoOutput.quiet, "Print nothing but errors")->excludes(demoJson);

    kivmax::SnapshotCommand snapshot;
    snapshot.add(app);

    if (argc <= 1) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        if (message.empty()) message = "invalid command line (kivmax --help)";
        return usage(message);
    }

    if (cli.app->parsed()) {
        cmd.options.dither = cli.app->count("--no-dither") == 0;
        cmd.source.programGiven = cli.program->count() > 0;
        if (cli.targetLufs->count() > 0) cmd.targetLufsText = cli.targetLufsText;
        if (cli.truePeak->count() > 0) cmd.truePeakText = cli.truePeakText;
        return runRender(cmd);
    }
    if (params->parsed()) return listParams(listJson);
    if (programs->parsed()) return listPrograms(listJson);
    if (demo->parsed()) return runDemo(demoDir, demoOutput);
    if (snapshot.parsed()) return snapshot.run();
    std::fputs(app.help().c_str(), stdout);
    return 0;
}

} // namespace

// Whatever escapes the commands (memory exhausted, a library's exception) ends kivmax as a failure.
int main(int argc, char** argv) {
    try {
        return runCommandLine(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("kivmax: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kivmax: %s\n", e.what());
    } catch (...) {
        std::fputs("kivmax: unexpected error\n", stderr);
    }
    return 1;
}
