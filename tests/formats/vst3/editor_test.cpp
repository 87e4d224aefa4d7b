// The VST 3 editor in a host of our own on a real X server (run under Xvfb by
// scripts/stages/47-vst3.sh): the view made by the controller, embedded in our parent window through
// XEmbed's platform type, driven by our run loop's timer only, clicked, and compared with what the
// headless backend draws for the VST 2 editor in the same state.
#include "host.h"

#include "formats/vst2/Maximizer.h"
#include "params/parameter_table.h"
#include "tools/snapshot/snapshot.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool, ...) would clash with its names.
#include "tests/support/x11_window.h"

#include <X11/Xatom.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace v3host;

namespace {

// The host's frame around the view and its run loop: timers run when the test's loop says so, on
// the test's own thread (the host's UI thread here).
class Frame final : public IPlugFrame, public IRunLoop {
  public:
    tresult KIV_V3CALL queryInterface(const char* iid, void** obj) override {
        if (kIidFUnknown.is(iid) || kIidPlugFrame.is(iid))
            *obj = static_cast<IPlugFrame*>(this);
        else if (kIidRunLoop.is(iid))
            *obj = static_cast<IRunLoop*>(this);
        else {
            *obj = nullptr;
            return kNoInterface;
        }
        ++refs;
        return kResultOk;
    }
    uint32_t KIV_V3CALL addRef() override { return ++refs; }
    uint32_t KIV_V3CALL release() override { return --refs; }

    tresult KIV_V3CALL resizeView(IPlugView* v, ViewRect* size) override {
        if (v != view) return kInvalidArgument;
        sizes.push_back({size->right - size->left, size->bottom - size->top});
        view->onSize(size);
        return kResultTrue;
    }
    tresult KIV_V3CALL registerEventHandler(IEventHandler*, int) override { return kNotImplemented; }
    tresult KIV_V3CALL unregisterEventHandler(IEventHandler*) override { return kNotImplemented; }
    tresult KIV_V3CALL registerTimer(ITimerHandler* handler, uint64_t milliseconds) override {
        if (!handler || milliseconds == 0) return kInvalidArgument;
        timers.push_back(handler);
        handler->addRef();
        return kResultOk;
    }
    tresult KIV_V3CALL unregisterTimer(ITimerHandler* handler) override {
        for (size_t i = 0; i < timers.size(); ++i)
            if (timers[i] == handler) {
                timers.erase(timers.begin() + static_cast<long>(i));
                handler->release();
                return kResultOk;
            }
        return kResultFalse;
    }
    void runTimers() {
        for (ITimerHandler* t : std::vector<ITimerHandler*>(timers))
            t->onTimer();
    }

    int refs = 1;
    IPlugView* view = nullptr;
    std::vector<ITimerHandler*> timers;
    std::vector<std::pair<int, int>> sizes;
};

intptr_t quietHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

TEST(Vst3Editor, EmbeddedClickedAndDrawnAsTheVst2Editor) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (scripts/stages/47-vst3.sh runs this under Xvfb)";
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(d, &eventBase, &errorBase, &major, &minor));

    // What the headless backend draws for the VST 2 editor: defaults, Stereo Link off, the EQ open.
    vst2::AEffect* reference = vst2plugin::createEffectInstance(quietHost);
    ASSERT_NE(reference, nullptr);
    platform::SoftBitmap defaults, unlinked, eqOpen;
    std::string error;
    ASSERT_TRUE(editor::renderEditorImage(reference, false, {}, &defaults, &error)) << error;
    ASSERT_TRUE(editor::renderEditorImage(reference, true, {}, &eqOpen, &error)) << error;
    reference->setParameter(reference, params::kStereoLink, 0.0f);
    ASSERT_TRUE(editor::renderEditorImage(reference, false, {}, &unlinked, &error)) << error;
    reference->dispatcher(reference, vst2::effClose, 0, 0, nullptr, 0.0f);

    Module module(KIV_VST3_BUNDLE_DIR);
    ASSERT_TRUE(module.ok()) << module.error;
    auto* plugin = new Plugin(module);
    ASSERT_TRUE(plugin->ok()) << plugin->error;
    IEditController* controller = plugin->controller;
    EXPECT_EQ(controller->createView("no such view"), nullptr);
    IPlugView* view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported("WaylandSurfaceID"), kResultFalse);
    ViewRect rect = {};
    ASSERT_EQ(view->getSize(&rect), kResultTrue);
    EXPECT_EQ(rect.right - rect.left, 512);
    EXPECT_EQ(rect.bottom - rect.top, 133);

    // The editor sequence of the facts: frame, then attached to our window.
    const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 600, 300, 0, 0, 0);
    XMapWindow(d, parent);
    XSync(d, False);
    Frame frame;
    frame.view = view;
    ASSERT_EQ(view->setFrame(&frame), kResultTrue);
    ASSERT_EQ(view->attached(kivtest::windowPointer(parent), "X11EmbedWindowID"), kResultTrue);
    EXPECT_EQ(frame.timers.size(), 1u) << "the view's timer runs on the host's run loop";

    auto eventually = [&](const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            frame.runTimers();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return condition();
    };

    ASSERT_EQ(kivtest::childrenOf(d, parent).size(), 1u);
    const Window editorWindow = kivtest::childrenOf(d, parent)[0];
    // XEmbed's info on the child: version 0, not asking to be mapped.
    const Atom infoAtom = XInternAtom(d, "_XEMBED_INFO", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(d, editorWindow, infoAtom, 0, 2, False, AnyPropertyType, &type, &format,
                                 &count, &after, &data),
              Success);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(reinterpret_cast<unsigned long*>(data)[1] & 1, 0u);
    XFree(data);
    EXPECT_TRUE(eventually([&] { return kivtest::differingPixels(d, editorWindow, defaults) == 0; }))
        << kivtest::differingPixels(d, editorWindow, defaults) << " pixels differ";

    // A click on the link button: one gesture, begin, perform, end, made on this thread.
    plugin->handler.edits.clear();
    kivtest::click(d, editorWindow, 460, 90);
    EXPECT_TRUE(eventually([&] { return plugin->handler.edits.size() >= 3; }));
    ASSERT_EQ(plugin->handler.edits.size(), 3u);
    const Edit::Kind kinds[] = {Edit::Begin, Edit::Perform, Edit::End};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(plugin->handler.edits[i].kind, kinds[i]);
        EXPECT_EQ(plugin->handler.edits[i].id, static_cast<ParamID>(params::kStereoLink));
        EXPECT_EQ(plugin->handler.edits[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(plugin->handler.edits[1].value, 0.0);
    EXPECT_EQ(controller->getParamNormalized(params::kStereoLink), 0.0);
    EXPECT_TRUE(eventually([&] { return kivtest::differingPixels(d, editorWindow, unlinked) == 0; }))
        << kivtest::differingPixels(d, editorWindow, unlinked) << " pixels differ";

    // The host's automation reaches the editor; a click on the EQ tab asks the frame for the taller
    // size, and EQ Display, the editor's own, is no host parameter.
    controller->setParamNormalized(params::kStereoLink, 1.0);
    plugin->handler.edits.clear();
    kivtest::click(d, editorWindow, 10, 125);
    EXPECT_TRUE(eventually([&] { return !frame.sizes.empty(); }));
    ASSERT_FALSE(frame.sizes.empty());
    EXPECT_EQ(frame.sizes.back(), std::make_pair(512, 218));
    ASSERT_EQ(view->getSize(&rect), kResultTrue);
    EXPECT_EQ(rect.bottom - rect.top, 218);
    EXPECT_TRUE(plugin->handler.edits.empty());
    EXPECT_TRUE(eventually([&] { return kivtest::differingPixels(d, editorWindow, eqOpen) == 0; }))
        << kivtest::differingPixels(d, editorWindow, eqOpen) << " pixels differ";

    // Closed as the facts' host does: frame cleared first, then removed; the timer goes with it.
    view->setFrame(nullptr);
    EXPECT_EQ(view->removed(), kResultTrue);
    EXPECT_TRUE(frame.timers.empty());
    XSync(d, False);
    EXPECT_TRUE(kivtest::childrenOf(d, parent).empty());
    view->release();
    delete plugin;
    XDestroyWindow(d, parent);
    XCloseDisplay(d);
}

} // namespace
