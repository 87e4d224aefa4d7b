#include "snapshot_command.h"

#include "host.h"
#include "params.h"

#if defined(KIVMAX_HAVE_SNAPSHOT)
#include "tools/snapshot/snapshot.h"
#endif

#include <cstdio>
#include <cstdlib>

namespace kivmax {

// CLI11 keeps references to the members bound here, so this object must stay alive and in place
// until parsing is done.
void SnapshotCommand::add(CLI::App& app) {
#if defined(KIVMAX_HAVE_SNAPSHOT)
    command_ =
        app.add_subcommand("snapshot", "Draw the plug-in's editor without a display and write it as PNG");
    command_->add_option("OUT", pngPath_, "PNG file to write")->required();
    // Each --set takes at most one value, so it cannot swallow the OUT argument after it; TakeAll
    // keeps the values of every repetition.
    command_->add_option("--set", sets_, "A parameter as for render; repeatable")
        ->expected(0, 1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command_->add_option("--program", program_, "Program to start from");
    command_->add_flag("--eq", eq_, "Show the equaliser section (512 x 218 instead of 512 x 133)");
    command_->add_option(
        "--meters", meters_,
        "Meter values, comma separated, in this order: peak L, peak R, gain L, gain R, knee L, knee R "
        "(linear, 1 = 0 dB)");
#else
    (void)app;
#endif
}

int SnapshotCommand::run() {
#if defined(KIVMAX_HAVE_SNAPSHOT)
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "kivmax: %s\n", message.c_str());
        return 2;
    };
    std::vector<float> meters;
    if (!meters_.empty()) {
        size_t pos = 0;
        // With "1, 0.5" the first pass reads "1" and moves to position 2, the second reads "0.5"
        // and finds no further comma. The <= lets a trailing comma produce an empty item, which is
        // refused like any other gap.
        while (pos <= meters_.size()) {
            const size_t comma = meters_.find(',', pos);
            const std::string item =
                trim(meters_.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
            char* end = nullptr;
            const double v = std::strtod(item.c_str(), &end);
            if (item.empty() || *end != 0) return fail("--meters: \"" + item + "\" is not a number");
            meters.push_back(static_cast<float>(v));
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
        if (meters.size() > 6)
            return fail("--meters takes at most 6 values (peak L, peak R, gain L, gain R, knee L, knee R)");
    }
    PluginInstance plugin;
    if (!plugin.valid()) return fail("the plug-in did not create an instance");
    // The program is loaded before the --set values, which would otherwise be overwritten by it. A
    // negative number means none was asked for.
    if (program_ >= 0) {
        if (program_ >= plugin.numPrograms())
            return fail("--program " + std::to_string(program_) + ": the programs are 0 to " +
                        std::to_string(plugin.numPrograms() - 1));
        plugin.setProgram(program_);
    }
    for (const std::string& text : sets_) {
        Assignment a;
        std::string error;
        if (!resolveAssignment(text, &a, &error)) return fail("--set " + error);
        plugin.setParameter(a.index, a.normalised);
    }
    std::string error;
    if (!editor::renderEditorSnapshot(plugin.effect(), eq_, meters, pngPath_.c_str(), &error))
        return fail(error.empty() ? "cannot draw the editor" : error);
    return 0;
#else
    return 2;
#endif
}

} // namespace kivmax
