// The plug-in with its editor: what the entry point creates. The editor sees the plug-in only
// through editor::EditorHost; the VST 2 editor requests reach it through a small adapter.
#pragma once

#include "editor/MaximizerEditor.h"
#include "formats/vst2/Maximizer.h"

#include <atomic>

namespace vst2plugin {

class MaximizerEdit : public Maximizer, public editor::EditorHost {
  public:
    explicit MaximizerEdit(vst2::HostCallback audioMaster);
    ~MaximizerEdit() override;

    editor::MaximizerEditor* maximizerEditor() const { return maximizerEditor_; }

    // What the editor asks of the plug-in.
    float parameter(int index) const override { return nativeValue(index); }
    void beginEdit(int index) override { Maximizer::beginEdit(index); }
    void editParameter(int index, float native) override { setFromEditor(index, native); }
    void endEdit(int index) override { Maximizer::endEdit(index); }
    void channelSelectionChanged() override { core().announceChannelMode(); }
    dsp::Meters& editorMeters() override { return meters(); }
    bool requestSize(int width, int height) override;
    void* module() const override;

  private:
    editor::MaximizerEditor* maximizerEditor_ = nullptr;
};

// Module handle of the library (on Linux the base address of the shared object).
extern std::atomic<void*> moduleHandle;

} // namespace vst2plugin
