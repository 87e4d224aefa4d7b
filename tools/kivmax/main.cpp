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
#include <mutex>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef KIVMAX_VERSION
#define KIVMAX_VERSION "0"
#endif

namespace {

using kivmax::Failure;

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

void onSignal(int signal) {
    kivmax::requestStop(signal);
}

std::string rangeText(double lo, double hi) {
    char t[64];
    std::snprintf(t, sizeof t, "%g to %g", lo, hi);
    return t;
}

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
            std::snprintf(native, sizeof native, "%.9g", applied.native);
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

void printWarnings(const kivmax::RenderResult& r) {
    for (const std::string& w : r.warnings)
        std::fprintf(stderr, "kivmax: warning: %s\n", w.c_str());
}

int runRender(RenderCommand& cmd) {
    kivmax::keepTablesBuilt(); // before any thread reads them
    // Every value first, before any file is read.
    std::string error;
    if (cmd.options.blockSize < 1 || cmd.options.blockSize > 65536)
        return usage("--block " + std::to_string(cmd.options.blockSize) +
                     ": the block size lies between 1 and 65536");
    if (!parseTarget(cmd.targetLufsText, "--target-lufs", -70.0, 0.0, "LUFS", &cmd.targetLufs, &error) ||
        !parseTarget(cmd.truePeakText, "--true-peak", -30.0, 0.0, "dBTP", &cmd.truePeak, &error))
        return usage(error);
    // IN and OUT: two names, or any number of INs with --out-dir.
    std::vector<std::pair<std::string, std::string>> jobs;
    if (cmd.outDir.empty()) {
        if (cmd.files.size() != 2)
            return usage(cmd.files.size() < 2
                             ? "render needs IN and OUT (or IN... --out-dir DIR)"
                             : "render takes one IN and one OUT; for several files use --out-dir DIR");
        jobs.emplace_back(cmd.files[0], cmd.files[1]);
    } else {
        if (cmd.files.empty()) return usage("render --out-dir needs at least one IN");
        std::string dir = cmd.outDir;
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        for (const std::string& in : cmd.files)
            jobs.emplace_back(in, dir + "/" + baseName(in));
    }
    const bool batch = !cmd.outDir.empty();
    if (cmd.album && !batch) return usage("--album needs the tracks as IN... with --out-dir DIR");
    if (batch && !cmd.plotPath.empty() && jobs.size() > 1)
        return usage("--plot draws one render: give one IN");
    const bool hasTarget = !std::isnan(cmd.targetLufs) || !std::isnan(cmd.truePeak);
    if (!cmd.saveSettings.empty() && jobs.size() > 1 && hasTarget && !cmd.album)
        return usage("--save-settings with a target for several files needs --album (each file gets its own "
                     "settings)");
    const int jobCount = cmd.jobs > 0 ? cmd.jobs : usableCores();
    // The meters of every render share one pool of jobCount threads; each render also keeps a few
    // threads of its own (reading, the plug-in, writing), so a batch renders a file for every
    // three jobs at once.
    kivmax::setJobs(jobCount);
    const int filesAtOnce = std::max(1, jobCount / 3);

    // The settings, then every output checked before anything is rendered.
    kivmax::Configuration config;
    Failure failure = Failure::Usage;
    if (!kivmax::resolveConfiguration(cmd.source, &config, &error, &failure)) return fail(error, failure);
    if (hasTarget) {
        // By name or by index alike (each was resolved above).
        for (const std::string& s : cmd.source.sets) {
            kivmax::Assignment a;
            std::string ignored;
            if (!kivmax::resolveAssignment(s, &a, &ignored)) continue;
            if (!std::isnan(cmd.targetLufs) && a.index == params::kLimiterGain)
                return usage("--target-lufs chooses Limiter Gain; leave out --set \"" + kivmax::printable(s) +
                             "\"");
            if (a.index == params::kOutGain)
                return usage("the target chooses Out Gain; leave out --set \"" + kivmax::printable(s) + "\"");
        }
    }
    std::vector<std::string> inputs, outputs;
    for (const auto& j : jobs) {
        inputs.push_back(j.first);
        outputs.push_back(j.second);
    }
    std::vector<std::string> others;
    if (!cmd.plotPath.empty()) others.push_back(cmd.plotPath);
    if (!cmd.saveSettings.empty()) others.push_back(cmd.saveSettings);
    // The names first, then the output folder made, then each folder tried with a file.
    if (!kivmax::checkOutputs(inputs, outputs, others, cmd.noOverwrite, false, &error, &failure))
        return fail(error, failure);
    // The settings file is read too: no audio and no picture goes over it (--save-settings may
    // update it).
    if (!cmd.source.settingsPath.empty()) {
        std::vector<std::string> written = outputs;
        if (!cmd.plotPath.empty()) written.push_back(cmd.plotPath);
        for (const std::string& w : written)
            if (kivmax::sameFile(w, cmd.source.settingsPath))
                return usage(w + " is the settings file " + cmd.source.settingsPath +
                             "; refused, nothing was written");
    }
    MadeFolders made;
    if (batch && !kivmax::makeOutputFolder(cmd.outDir, &error, &made.dirs)) return fail(error, Failure::File);
    if (!kivmax::checkOutputs(inputs, outputs, others, cmd.noOverwrite, true, &error, &failure))
        return fail(error, failure);
    for (const auto& j : jobs) {
        std::string why;
        int ignored = 0;
        kivmax::SampleFormat sample;
        if (!kivmax::chooseOutputFormat(j.second, 0, cmd.options.format, &ignored, &sample, &why))
            return usage(why);
    }

    cmd.options.plotWidth = kivmax::kPlotColumns;
    cmd.options.progress = !cmd.output.quiet && !batch && isatty(STDERR_FILENO);
    cmd.options.measure = !cmd.output.quiet || !cmd.plotPath.empty() || hasTarget;
    cmd.options.outputOnly = cmd.output.quiet && cmd.plotPath.empty();
    cmd.options.threaded = jobCount > 1;
    kivmax::TargetRequest request;
    request.hasLufs = !std::isnan(cmd.targetLufs);
    request.lufs = cmd.targetLufs;
    request.hasTruePeak = !std::isnan(cmd.truePeak);
    request.truePeak = cmd.truePeak;
    request.blockSize = cmd.options.blockSize;
    request.plotWidth = cmd.options.plotWidth;
    // The search's trials on a terminal, as the render's bar.
    request.progress = !cmd.output.quiet && isatty(STDERR_FILENO) && (!batch || cmd.album);

    // An album: one search over every track, the same settings for all.
    kivmax::TargetResult albumTarget;
    std::vector<kivmax::InAnalysis> measuredIn(jobs.size());
    if (hasTarget && cmd.album) {
        request.jobs = jobCount;
        if (!kivmax::searchTarget(inputs, request, &config, &albumTarget, &error, &measuredIn))
            return kivmax::stopSignal() ? interrupted("interrupted; nothing was written")
                                        : fail(error, Failure::File);
    }

    std::vector<kivmax::RenderResult> results(jobs.size());
    std::vector<std::string> errors(jobs.size());
    std::vector<Failure> failures(jobs.size(), Failure::None);
    std::vector<kivmax::Configuration> configs(jobs.size(), config);
    // A file's own search has the cores its share of the batch leaves.
    request.jobs = std::max(1, jobCount / std::min<int>(filesAtOnce, static_cast<int>(jobs.size())));
    if (batch && !cmd.album) request.progress = false;
    kivmax::parallelFor(static_cast<int>(jobs.size()), filesAtOnce, [&](int i) {
        const size_t k = static_cast<size_t>(i);
        kivmax::RenderOptions o = cmd.options;
        o.inPath = jobs[k].first;
        o.outPath = jobs[k].second;
        kivmax::RenderResult& r = results[k];
        if (hasTarget && !cmd.album) {
            std::vector<kivmax::InAnalysis> in;
            if (!kivmax::searchTarget({o.inPath}, request, &configs[k], &r.target, &errors[k], &in)) {
                failures[k] = Failure::File;
                return;
            }
            measuredIn[k] = in[0];
        } else if (hasTarget) {
            r.target = albumTarget;
        }
        o.knownIn = &measuredIn[k];
        // The ceiling is checked on what was written; should dither or rounding cross it, Out Gain
        // goes one step down and the file is rendered again.
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (!kivmax::render(o, configs[k], &r, &errors[k], &failures[k])) return;
            if (!request.hasTruePeak || r.out.truePeakDbtp <= request.truePeak) break;
            const double now = kivmax::appliedOf(params::kOutGain, configs[k].values[params::kOutGain]).value;
            configs[k].values[params::kOutGain] = params::normalisedForApplied(params::kOutGain, now - 0.1);
            r.target.trials.push_back(
                {kivmax::appliedOf(params::kLimiterGain, configs[k].values[params::kLimiterGain]).value, now,
                 r.out.integratedLufs, r.out.truePeakDbtp, r.out.samplePeakDbfs});
        }
    });
    // A signal after every OUT was written undoes nothing: the command completes. Otherwise the
    // files written are listed and the rest were not written.
    const bool allDone =
        std::all_of(failures.begin(), failures.end(), [](Failure f) { return f == Failure::None; });
    if (kivmax::stopSignal() && !allDone) {
        for (size_t k = 0; k < jobs.size(); ++k)
            if (failures[k] == Failure::None)
                std::fprintf(stderr, "kivmax: %s was written\n", jobs[k].second.c_str());
        return interrupted(batch ? "interrupted; the files not listed as written were not written"
                                 : "interrupted; " + jobs[0].second + " was not written");
    }

    int status = 0;
    std::vector<kivmax::RenderResult> done;
    std::vector<std::string> failed;
    for (size_t k = 0; k < jobs.size(); ++k) {
        if (failures[k] != Failure::None) {
            std::fprintf(stderr, "kivmax: %s\n", errors[k].c_str());
            status = std::max(status, static_cast<int>(failures[k]));
            failed.push_back(jobs[k].first + ": " + errors[k]);
            continue;
        }
        printWarnings(results[k]);
        done.push_back(results[k]);
    }
    if (!batch && status != 0) return status;

    // OUT is in place by now: a failure here says so.
    std::string written;
    for (const kivmax::RenderResult& r : done)
        written += (written.empty() ? "" : ", ") + r.outPath;
    written += done.size() == 1 ? " was written" : " were written";
    if (!cmd.plotPath.empty() && !done.empty() && !kivmax::writePlot(done[0], cmd.plotPath, &error))
        return fail(error + "; " + written + ", the plot was not" +
                        (cmd.saveSettings.empty() ? "" : " and the settings were not saved"),
                    Failure::File);
    if (!cmd.saveSettings.empty() &&
        !kivmax::writeSettingsFile(cmd.saveSettings, jobs.size() == 1 ? configs[0] : config, &error))
        return fail(error + "; " + (done.empty() ? "nothing else was written" : written), Failure::File);

    if (!cmd.output.quiet) {
        std::string report;
        if (!batch) {
            report = cmd.output.json ? kivmax::jsonReport(done[0]) + "\n" : kivmax::textReport(done[0]);
        } else if (cmd.output.json) {
            report = "[";
            for (size_t k = 0; k < done.size(); ++k)
                report += (k ? "," : "") + kivmax::jsonReport(done[k]);
            report += "]\n";
        } else {
            for (const kivmax::RenderResult& r : done)
                report += kivmax::textReport(r) + "\n";
            if (cmd.album && albumTarget.active && !done.empty())
                report += "Album:\n" + kivmax::targetText(done[0]) + "\n";
            report += kivmax::summaryTable(done, failed);
        }
        std::fputs(report.c_str(), stdout);
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Without SA_RESTART: a signal also ends a wait in a system call.
    struct sigaction stop = {};
    stop.sa_handler = onSignal;
    sigemptyset(&stop.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &stop, nullptr);
    // Past a file size limit a write then fails and is reported, instead of the process being killed
    // with its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);

    CLI::App app{
        "kivmax: masters audio files through the Kiv Maximizer plug-in and reports loudness, peaks and gain "
        "reduction."};
    app.set_version_flag("--version", std::string("kivmax ") + KIVMAX_VERSION);
    app.require_subcommand(0, 1);

    // render
    RenderCommand cmd;
    CLI::App* render =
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
    std::string targetLufsText, truePeakText;
    CLI::Option* targetLufsOption =
        render->add_option("--target-lufs", targetLufsText,
                           "Integrated loudness of OUT; kivmax chooses Limiter Gain and Out Gain (e.g. -14)");
    CLI::Option* truePeakOption = render->add_option(
        "--true-peak", truePeakText,
        "True-peak ceiling of OUT in dBTP (e.g. -1); alone, Out Gain is lowered just enough");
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
    CLI::Option* programOption = render->add_option(
        "--program", cmd.source.program, "Program to start from, 0 to 9 (kivmax programs lists them)");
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
        "demo", "Synthesize a 20 s mix, master it with Limiter Gain +6 dB, plot it and report");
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

    if (render->parsed()) {
        cmd.options.dither = render->count("--no-dither") == 0;
        cmd.source.programGiven = programOption->count() > 0;
        if (targetLufsOption->count() > 0) cmd.targetLufsText = targetLufsText;
        if (truePeakOption->count() > 0) cmd.truePeakText = truePeakText;
        return runRender(cmd);
    }
    if (params->parsed()) return listParams(listJson);
    if (programs->parsed()) return listPrograms(listJson);
    if (demo->parsed()) {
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
        d.source.sets = {"Limiter Gain=+6 dB"};
        d.plotPath = demoDir + "/master.png";
        d.output = demoOutput;
        const int status = runRender(d);
        if (status == 0 && !demoOutput.quiet && !demoOutput.json)
            std::printf("\nWrote %s (the mix), %s (mastered) and %s (the picture).\n", mix.c_str(),
                        d.files[1].c_str(), d.plotPath.c_str());
        return status;
    }
    if (snapshot.parsed()) return snapshot.run();
    std::fputs(app.help().c_str(), stdout);
    return 0;
}
