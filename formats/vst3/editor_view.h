// The editor in an IPlugView, run on the host's UI thread. On Linux the editor's X connection is
// serviced from the host's run loop (IRunLoop, asked from the frame): its descriptor through
// onFDIsSet, its 50 ms refresh and the delivery below through a timer; no thread of ours exists.
// A Linux host without a run loop gets no editor (attached answers kResultFalse), since nothing
// else would ever run it on the host's thread. On Windows the window's messages run on the thread
// that attached it, and a thread timer of that thread does the delivery. The editor's gestures wait
// in an EditQueue and are delivered as beginEdit/performEdit/endEdit after the events that made
// them; the editor asks for its new size through the frame there too.
#pragma once

#include "editor/MaximizerEditor.h"
#include "editor/editor_host.h"
#include "formats/shared/edit_queue.h"
#include "formats/vst3/abi.h"
#include "formats/vst3/object.h"

namespace vst3 {

class Controller;

class EditorView final : public Counted<EditorView, IPlugView, ITimerHandler, IEventHandler>,
                         private editor::EditorHost {
  public:
    static EditorView* create(Controller& controller);

    // FUnknown (addRef, release: Counted)
    tresult KIV_V3CALL queryInterface(const char* iid, void** obj) override;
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
    // ITimerHandler, IEventHandler: the host's UI thread
    void KIV_V3CALL onTimer() override;
    void KIV_V3CALL onFDIsSet(int fd) override;

  private:
    friend class Counted<EditorView, IPlugView, ITimerHandler, IEventHandler>; // deletes at the last release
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

    bool startTimer();
    void stopTimer();
    // The gestures waiting, to the host; then a size the editor asks for.
    void deliver();

    Controller& controller_;
    IPlugFrame* frame_ = nullptr;
    IRunLoop* runLoop_ = nullptr; // Linux: the host's, kept from setFrame until removed
    uintptr_t winTimer_ = 0;      // Windows: the thread timer
    bool timerOn_ = false;
    bool eventsOn_ = false; // Linux: the X connection's descriptor is registered
    bool attached_ = false;
    formats::EditQueue edits_;
    editor::MaximizerEditor editor_;
};

} // namespace vst3
