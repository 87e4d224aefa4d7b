// "kivmax snapshot OUT.png": the plug-in's editor drawn without a display, written as PNG.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace kivmax {

class SnapshotCommand {
  public:
    // Adds the subcommand when the editor can draw without a display.
    void add(CLI::App& app);
    bool parsed() const { return command_ && command_->parsed(); }
    int run();

  private:
    CLI::App* command_ = nullptr;
    std::string pngPath_;
    std::vector<std::string> sets_;
    int program_ = -1;
    bool eq_ = false;
    std::string meters_;
};

} // namespace kivmax
