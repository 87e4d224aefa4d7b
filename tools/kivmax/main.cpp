// kivmax: masters audio files through the plug-in and reports loudness, peaks and gain reduction.
#include "demo.h"
#include "host.h"
#include "params.h"
#include "plot.h"
#include "render.h"
#include "report.h"
#include "snapshot_command.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kExitError = 2;

int fail(const std::string& message) {
    std::fprintf(stderr, "kivmax: %s\n", message.c_str());
    return kExitError;
}

void onSignal(int) { kivmax::requestStop(); }

bool makeDirectories(const std::string& path, std::string* error) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = "cannot create " + partial + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = path + " is not a folder";
        return false;
    }
    return true;
}

std::string rangeText(double lo, double hi) {
    char t[64];
    std::snprintf(t, sizeof t, "%g to %g", lo, hi);
    return t;
}

int listParams(bool json) {
    kivmax::PluginInstance plugin;
    if (!plugin.valid()) return fail("the plug-in did not create an instance");
    std::string out = json ? "[" : "";
    if (!json) {
        char head[200];
        std::snprintf(head, sizeof head, "%-5s %-22s %-14s %-9s %-16s %s\n", "index", "name", "native range", "default",
                      "shown", "shown from / to");
        out += head;
    }
    for (int i = 0; i < plugin.numParams(); ++i) {
        const std::string name = kivmax::trim(plugin.paramName(i));
        const float def = plugin.getParameter(i) * kivmax::nativeMax(i);
        const std::string shown = kivmax::displayWithLabel(plugin, i);
        const float saved = plugin.getParameter(i);
        plugin.setParameter(i, 0.0f);
        const std::string low = kivmax::displayWithLabel(plugin, i);
        plugin.setParameter(i, 1.0f);
        const std::string high = kivmax::displayWithLabel(plugin, i);
        plugin.setParameter(i, saved);
        if (json) {
            char num[64];
            std::snprintf(num, sizeof num, "%g", def);
            char top[64];
            std::snprintf(top, sizeof top, "%g", kivmax::nativeMax(i));
            out += std::string(i ? "," : "") + "{\"index\":" + std::to_string(i) + ",\"name\":" + kivmax::jsonString(name) +
                   ",\"min\":0,\"max\":" + top + ",\"default\":" + num + ",\"shown\":" + kivmax::jsonString(shown) +
                   ",\"shown_min\":" + kivmax::jsonString(low) + ",\"shown_max\":" + kivmax::jsonString(high) + "}";
        } else {
            char line[300];
            char defText[32];
            std::snprintf(defText, sizeof defText, "%g", def);
            std::snprintf(line, sizeof line, "%5d %-22s %-14s %-9s %-16s %s / %s\n", i, name.c_str(),
                          rangeText(0, kivmax::nativeMax(i)).c_str(), defText, shown.c_str(), low.c_str(), high.c_str());
            out += line;
        }
    }
    if (json) out += "]\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

int listPrograms(bool json) {
    kivmax::PluginInstance plugin;
    if (!plugin.valid()) return fail("the plug-in did not create an instance");
    std::string out = json ? "[" : "";
    for (int p = 0; p < plugin.numPrograms(); ++p) {
        plugin.setProgram(p);
        const std::string name = kivmax::trim(plugin.programName());
        if (json) out += std::string(p ? "," : "") + "{\"index\":" + std::to_string(p) + ",\"name\":" + kivmax::jsonString(name) + "}";
        else out += std::to_string(p) + "  " + name + "\n";
    }
    if (json) out += "]\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

struct Output {
    bool json = false;
    bool quiet = false;
};

int renderAndReport(kivmax::RenderOptions options, const std::string& plotPath, const Output& output) {
    options.plotWidth = kivmax::kPlotColumns;
    options.progress = !output.quiet && isatty(STDERR_FILENO);
    kivmax::RenderResult result;
    std::string error;
    if (!kivmax::render(options, &result, &error)) return fail(error);
    if (!plotPath.empty() && !kivmax::writePlot(result, plotPath, &error)) return fail(error);
    if (!output.quiet) {
        const std::string report = output.json ? kivmax::jsonReport(result) : kivmax::textReport(result);
        std::fputs(report.c_str(), stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    CLI::App app{"kivmax: masters audio files through the Kiv Maximizer plug-in and reports loudness, peaks and gain "
                 "reduction."};
    app.require_subcommand(1);

    // render
    kivmax::RenderOptions options;
    std::string plotPath;
    Output output;
    CLI::App* render = app.add_subcommand("render", "Process IN through the plug-in into OUT and print the report");
    render->add_option("IN", options.inPath, "Input file (WAV, AIFF, FLAC, OGG, ...; mono or stereo)")->required();
    render->add_option("OUT", options.outPath, "Output file; its type follows the extension")->required();
    render->add_option("--block", options.blockSize, "Block size passed to the plug-in (default 512)");
    render->add_option("--format", options.format, "Sample format of OUT: pcm16, pcm24 or float (default: as IN)");
    render->add_flag("--no-dither", "Write integer PCM without TPDF dither");
    render->add_option("--set", options.sets,
                       "NAME=VALUE in the units shown (\"Limiter Gain=+6\", \"Algorithm=Falling SK\"), NAME=VALUE native, "
                       "or INDEX=NORMALISED; repeatable")
        ->expected(0, 1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    render->add_option("--program", options.program, "Program to start from (kivmax programs lists them)");
    render->add_option("--plot", plotPath, "Write a picture of IN, OUT and the gain reduction (PNG)");
    CLI::Option* renderJson = render->add_flag("--json", output.json, "Print the report as one JSON object");
    render->add_flag("--quiet", output.quiet, "Print nothing but errors")->excludes(renderJson);

    // params, programs
    bool listJson = false;
    CLI::App* params = app.add_subcommand("params", "List the parameters: index, name, range, default and its text");
    params->add_flag("--json", listJson, "As JSON");
    CLI::App* programs = app.add_subcommand("programs", "List the programs");
    programs->add_flag("--json", listJson, "As JSON");

    // demo
    std::string demoDir = "demo";
    Output demoOutput;
    CLI::App* demo = app.add_subcommand("demo", "Synthesize a 20 s mix, master it with Limiter Gain +6 dB, plot it and report");
    demo->add_option("DIR", demoDir, "Folder for mix.wav, master.wav and master.png (default demo)");
    CLI::Option* demoJson = demo->add_flag("--json", demoOutput.json, "Print the report as one JSON object");
    demo->add_flag("--quiet", demoOutput.quiet, "Print nothing but errors")->excludes(demoJson);

    kivmax::SnapshotCommand snapshot;
    snapshot.add(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        if (message.empty()) message = "invalid command line (kivmax --help)";
        return fail(message);
    }

    if (render->parsed()) {
        options.dither = render->count("--no-dither") == 0;
        return renderAndReport(options, plotPath, output);
    }
    if (params->parsed()) return listParams(listJson);
    if (programs->parsed()) return listPrograms(listJson);
    if (demo->parsed()) {
        std::string error;
        while (demoDir.size() > 1 && demoDir.back() == '/') demoDir.pop_back();
        if (!makeDirectories(demoDir, &error)) return fail(error);
        const std::string mix = demoDir + "/mix.wav";
        if (!kivmax::writeDemoMix(mix, &error)) return fail(error);
        kivmax::RenderOptions demoOptions;
        demoOptions.inPath = mix;
        demoOptions.outPath = demoDir + "/master.wav";
        demoOptions.program = 0;
        demoOptions.sets = {"Limiter Gain=+6 dB"};
        const int status = renderAndReport(demoOptions, demoDir + "/master.png", demoOutput);
        if (status == 0 && !demoOutput.quiet && !demoOutput.json)
            std::printf("\nWrote %s (the mix), %s (mastered) and %s (the picture).\n", mix.c_str(),
                        demoOptions.outPath.c_str(), (demoDir + "/master.png").c_str());
        return status;
    }
    if (snapshot.parsed()) return snapshot.run();
    return fail("no command given (kivmax --help)");
}
