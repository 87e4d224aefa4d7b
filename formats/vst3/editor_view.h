// The editor in an IPlugView. The editor's gestures (made on the editor's thread, which on Linux is
// the X11 backend's own) wait in an EditQueue; a timer on the host's UI thread (the host's run loop
// on Linux, a thread timer on Windows) delivers them as beginEdit/performEdit/endEdit, lets the
// editor ask for its new size through the frame, and nothing else of ours calls the host.
#pragma once

#include "editor/MaximizerEditor.h"
#include "editor/editor_host.h"
#include "formats/shared/edit_queue.h"
#include "formats/vst3/abi.h"

#include <atomic>

namespace vst3 {

class Controller;

class EditorView final : public IPlugView, public ITimerHandler, private editor::EditorHost {
  public:
    static EditorView* create(Controller& controller);

    // FUnknown
    tresult KIV_V3CALL queryInterface(const char* iid, void** obj) override;
    uint32_t KIV_V3CALL addRef() override;
    uint32_t KIV_V3CALL release() override;
    // IPlugView
    tresult KIV_V3CALL isPlatformTypeSupported(const char* type) override;
    tresult KIV_V3CALL attached(void* parent, const char* type) override;
    tresult KIV_V3CALL removed() override;
    tresult KIV_V3CALL onWheel(float) override { return kResultFalse; }
    tresult KIV_V3CALL onKeyDown(char16, int16_t, int16_t) override { return kResultFalse; }
    tresult KIV_V3CALL onKeyUp(char16, int16_t, int16_t) override { return kResultFalse; }
    tresult KIV_V3CALL getSize(ViewRect* size) override;
    tresult KIV_V3CALL onSize(ViewRect* newSize) override;
    tresult KIV_V3CALL onFocus(TBool) override { return kResultOk; }
    tresult KIV_V3CALL setFrame(IPlugFrame* frame) override;
    tresult KIV_V3CALL canResize() override { return kResultFalse; }
    tresult KIV_V3CALL checkSizeConstraint(ViewRect* rect) override;
    // ITimerHandler: the host's UI thread
    void KIV_V3CALL onTimer() override;

  private:
    explicit EditorView(Controller& controller);
    ~EditorView();

    // EditorHost
    float parameter(int index) const override;
    void beginEdit(int index) override { edits_.push({formats::EditEvent::kBegin, index, 0.0f}); }
    void editParameter(int index, float native) override;
    void endEdit(int index) override { edits_.push({formats::EditEvent::kEnd, index, 0.0f}); }
    void channelSelectionChanged() override {}
    dsp::Meters& editorMeters() override;
    bool requestSize(int width, int height) override;
    void* module() const override;

    void startTimer();
    void stopTimer();

    std::atomic<uint32_t> refs_{1};
    Controller& controller_;
    IPlugFrame* frame_ = nullptr;
    IRunLoop* runLoop_ = nullptr; // Linux: the host's, kept from setFrame until removed
    uintptr_t winTimer_ = 0;      // Windows: the thread timer
    bool timerOn_ = false;
    bool attached_ = false;
    formats::EditQueue edits_;
    editor::MaximizerEditor editor_;
};

} // namespace vst3
