#include "formats/vst3/editor_view.h"

#include "formats/vst3/controller.h"
#include "formats/vst3/module.h"

#include <cstring>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vst3 {

namespace {

constexpr uint32_t kDeliveryMilliseconds = 20;

#if defined(_WIN32)
constexpr const char* kPlatformType = "HWND";

// The views whose thread timers are running, for the timer procedure (UI thread only).
struct TimerSlot {
    UINT_PTR id;
    EditorView* view;
};
TimerSlot timerSlots[64] = {};

void CALLBACK timerProc(HWND, UINT, UINT_PTR id, DWORD) {
    for (TimerSlot& slot : timerSlots)
        if (slot.id == id && slot.view) slot.view->onTimer();
}
#else
constexpr const char* kPlatformType = "X11EmbedWindowID";
#endif

} // namespace

EditorView* EditorView::create(Controller& controller) {
    return new (std::nothrow) EditorView(controller);
}

EditorView::EditorView(Controller& controller) : controller_(controller), editor_(*this) {
    controller_.addRef();
    editor_.applyDefaults();
}

EditorView::~EditorView() {
    removed();
    if (frame_) frame_->release();
    if (runLoop_) runLoop_->release();
    controller_.viewClosed(this);
    controller_.release();
}

tresult EditorView::queryInterface(const char* iid, void** obj) {
    if (!obj) return kInvalidArgument;
    FUnknown* found = nullptr;
    if (kIidFUnknown.is(iid) || kIidPlugView.is(iid))
        found = static_cast<IPlugView*>(this);
    else if (kIidTimerHandler.is(iid))
        found = static_cast<ITimerHandler*>(this);
    else if (kIidEventHandler.is(iid))
        found = static_cast<IEventHandler*>(this);
    return handOut(found, obj);
}

tresult EditorView::isPlatformTypeSupported(const char* type) {
    return type && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kResultFalse;
}

tresult EditorView::attached(void* parent, const char* type) {
    if (attached_) return kResultFalse;
    if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
#if defined(_WIN32)
    if (!editor_.open(parent)) return kResultFalse;
    attached_ = true;
    startTimer();
#else
    // The window is run by the host's loop, or not at all: without a run loop (or one that takes no
    // timer) the view is refused, and the host shows its own editor instead of one whose gestures
    // could never reach it.
    if (!runLoop_) return kResultFalse;
    if (!editor_.open(parent, platform::EventLoop::kCaller)) return kResultFalse;
    attached_ = true;
    if (!startTimer()) {
        editor_.close();
        attached_ = false;
        return kResultFalse;
    }
    // A loop that refuses the descriptor still runs the timer, which handles the events as well.
    const int fd = editor_.eventDescriptor();
    eventsOn_ = fd >= 0 && runLoop_->registerEventHandler(this, fd) == kResultOk;
#endif
    return kResultTrue;
}

tresult EditorView::removed() {
    if (!attached_) return kResultTrue;
    stopTimer();
#if !defined(_WIN32)
    if (eventsOn_) runLoop_->unregisterEventHandler(this);
    eventsOn_ = false;
#endif
    editor_.close();
    attached_ = false;
    // What the editor did last still reaches the host.
    deliver();
    return kResultTrue;
}

tresult EditorView::getSize(ViewRect* size) {
    if (!size) return kInvalidArgument;
    *size = {0, 0, editor_.width(), editor_.height()};
    return kResultTrue;
}

tresult EditorView::onSize(ViewRect* newSize) {
    return newSize ? kResultTrue : kInvalidArgument;
}

tresult EditorView::checkSizeConstraint(ViewRect* rect) {
    if (!rect) return kInvalidArgument;
    rect->right = rect->left + editor_.width();
    rect->bottom = rect->top + editor_.height();
    return kResultTrue;
}

tresult EditorView::setFrame(IPlugFrame* frame) {
    if (frame) frame->addRef();
    if (frame_) frame_->release();
    frame_ = frame;
#if !defined(_WIN32)
    // The run loop is kept past setFrame(null), which comes before removed.
    if (frame && !runLoop_) {
        void* loop = nullptr;
        if (frame->queryInterface(kIidRunLoop.data(), &loop) == kResultOk && loop)
            runLoop_ = static_cast<IRunLoop*>(loop);
    }
#endif
    return kResultTrue;
}

bool EditorView::startTimer() {
    if (timerOn_) return true;
#if defined(_WIN32)
    for (TimerSlot& slot : timerSlots) {
        if (slot.view) continue;
        winTimer_ = SetTimer(nullptr, 0, kDeliveryMilliseconds, timerProc);
        if (winTimer_ != 0) {
            slot = {winTimer_, this};
            timerOn_ = true;
        }
        break;
    }
#else
    if (runLoop_ && runLoop_->registerTimer(this, kDeliveryMilliseconds) == kResultOk) timerOn_ = true;
#endif
    return timerOn_;
}

void EditorView::stopTimer() {
    if (!timerOn_) return;
#if defined(_WIN32)
    KillTimer(nullptr, winTimer_);
    for (TimerSlot& slot : timerSlots)
        if (slot.view == this) slot = {0, nullptr};
    winTimer_ = 0;
#else
    runLoop_->unregisterTimer(this);
#endif
    timerOn_ = false;
}

void EditorView::onTimer() {
    if (attached_) {
        editor_.pumpEvents(); // events already read by the connection leave its descriptor quiet
        editor_.runTimers();  // the editor's refresh, at its own interval
    }
    deliver();
}

void EditorView::onFDIsSet(int) {
    if (attached_) editor_.pumpEvents();
    deliver();
}

void EditorView::deliver() {
    formats::EditEvent e;
    while (edits_.pop(&e)) {
        switch (e.kind) {
        case formats::EditEvent::kBegin:
            controller_.beginFromEditor(e.index);
            break;
        case formats::EditEvent::kValue:
            controller_.editFromEditor(e.index, e.value);
            break;
        case formats::EditEvent::kEnd:
            controller_.endFromEditor(e.index);
            break;
        }
    }
    if (attached_) editor_.idle();
}

float EditorView::parameter(int index) const {
    return index >= 0 && index < params::kNumParams ? controller_.native(index) : 0.0f;
}

void EditorView::editParameter(int index, float native) {
    if (index < 0 || index >= params::kNumParams) return;
    controller_.showNative(index, native); // the editor reads its own value back at once
    edits_.push({formats::EditEvent::kValue, index, native});
}

dsp::Meters& EditorView::editorMeters() {
    return controller_.meters();
}

bool EditorView::requestSize(int width, int height) {
    if (!frame_) return false;
    ViewRect rect = {0, 0, width, height};
    return frame_->resizeView(this, &rect) == kResultTrue;
}

void* EditorView::module() const {
    return moduleHandle();
}

} // namespace vst3
