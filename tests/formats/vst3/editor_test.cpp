// The VST 3 editor in a host of our own on a real X server (run under Xvfb by
// scripts/stages/47-vst3.sh): the view made by the controller, embedded in our parent window through
// XEmbed's platform type, run by our run loop alone (its X connection's descriptor and its timers,
// on this thread, no thread of the view's own), clicked, and compared with what the headless backend
// draws for the VST 2 editor in the same state.
#include "host.h"

#include "formats/vst2/Maximizer.h"
#include "params/parameter_table.h"
#include "tools/snapshot/snapshot.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool, ...) would clash with its names.
#include "tests/support/x11_window.h"

#include <X11/Xatom.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace v3host;

namespace {

// The host's frame around the view and its run loop, which runs on the test's own thread (the
// host's UI thread here): it polls the registered descriptors and fires the timers at their
// intervals. What the loop offers is the test's to choose.
class Frame final : public IPlugFrame, public IRunLoop {
  public:
    struct Offer {
        bool runLoop;
        bool descriptors;
        bool timers;
    };
    Frame() : Frame(Offer{true, true, true}) {}
    explicit Frame(Offer o) : offer(o) {}

    tresult KIV_V3CALL queryInterface(const char* iid, void** obj) override {
        if (kIidFUnknown.is(iid) || kIidPlugFrame.is(iid))
            *obj = static_cast<IPlugFrame*>(this);
        else if (offer.runLoop && kIidRunLoop.is(iid))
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
    tresult KIV_V3CALL registerEventHandler(IEventHandler* handler, int fd) override {
        if (!offer.descriptors) return kNotImplemented;
        if (!handler || fd < 0) return kInvalidArgument;
        for (const auto& h : handlers)
            if (h.fd == fd) return kInvalidArgument;
        handlers.push_back({handler, fd});
        handler->addRef();
        return kResultOk;
    }
    tresult KIV_V3CALL unregisterEventHandler(IEventHandler* handler) override {
        return drop(handlers, handler);
    }
    tresult KIV_V3CALL registerTimer(ITimerHandler* handler, uint64_t milliseconds) override {
        if (!offer.timers) return kNotImplemented;
        if (!handler || milliseconds == 0) return kInvalidArgument;
        const auto interval = std::chrono::milliseconds(milliseconds);
        timers.push_back({handler, interval, Clock::now() + interval});
        handler->addRef();
        return kResultOk;
    }
    tresult KIV_V3CALL unregisterTimer(ITimerHandler* handler) override { return drop(timers, handler); }

    // Takes a handler off one of the lists, with the reference it was given there.
    template <typename List, typename Callback> static tresult drop(List& list, Callback* handler) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].handler == handler) {
                list.erase(list.begin() + static_cast<long>(i));
                handler->release();
                return kResultOk;
            }
        return kResultFalse;
    }

    // One round: waits (20 ms at most) for a descriptor or the next timer, then calls what is due.
    void runOnce() {
        auto wake = Clock::now() + std::chrono::milliseconds(20);
        for (const auto& t : timers)
            wake = std::min(wake, t.due);
        std::vector<pollfd> fds;
        for (const auto& h : handlers)
            fds.push_back({h.fd, POLLIN, 0});
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
        poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait.count())));
        for (const pollfd& p : fds)
            if (p.revents & POLLIN)
                for (const auto& h : std::vector<Handler>(handlers))
                    if (h.fd == p.fd) {
                        ++descriptorCalls;
                        h.handler->onFDIsSet(p.fd);
                    }
        const auto now = Clock::now();
        for (const auto& t : std::vector<Timer>(timers))
            if (now >= t.due) {
                for (auto& live : timers)
                    if (live.handler == t.handler) live.due = std::max(live.due + live.interval, now);
                t.handler->onTimer();
            }
    }

    using Clock = std::chrono::steady_clock;
    struct Handler {
        IEventHandler* handler;
        int fd;
    };
    struct Timer {
        ITimerHandler* handler;
        Clock::duration interval;
        Clock::time_point due;
    };
    Offer offer;
    int refs = 1;
    IPlugView* view = nullptr;
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
    int descriptorCalls = 0;
    std::vector<std::pair<int, int>> sizes;
};

// True once the server shows the window at that height (its pixels can be read then).
bool viewable(Display* d, Window w, int height = 0) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable &&
           (height == 0 || attributes.height == height);
}

// Threads of this process now.
int threadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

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
    const int threadsBefore = threadCount();
    ASSERT_EQ(view->attached(kivtest::windowPointer(parent), "X11EmbedWindowID"), kResultTrue);
    EXPECT_EQ(threadCount(), threadsBefore)
        << "the view runs on the host's run loop, not a thread of its own";
    ASSERT_EQ(frame.timers.size(), 1u);
    ASSERT_EQ(frame.handlers.size(), 1u) << "the X connection's descriptor is the host's to watch";
    EXPECT_GE(fcntl(frame.handlers[0].fd, F_GETFD), 0);

    auto eventually = [&](const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            frame.runOnce();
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
    ASSERT_TRUE(eventually([&] { return viewable(d, editorWindow); }));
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
    EXPECT_GT(frame.descriptorCalls, 0) << "the click came through the descriptor";

    // The host's automation reaches the editor with no event of the window: only the refresh, from
    // the host's timer, draws it.
    controller->setParamNormalized(params::kStereoLink, 1.0);
    EXPECT_TRUE(eventually([&] { return kivtest::differingPixels(d, editorWindow, defaults) == 0; }))
        << kivtest::differingPixels(d, editorWindow, defaults) << " pixels differ";

    // A click on the EQ tab asks the frame for the taller size, and EQ Display, the editor's own, is
    // no host parameter.
    plugin->handler.edits.clear();
    kivtest::click(d, editorWindow, 10, 125);
    EXPECT_TRUE(eventually([&] { return !frame.sizes.empty(); }));
    ASSERT_FALSE(frame.sizes.empty());
    EXPECT_EQ(frame.sizes.back(), std::make_pair(512, 218));
    ASSERT_EQ(view->getSize(&rect), kResultTrue);
    EXPECT_EQ(rect.bottom - rect.top, 218);
    EXPECT_TRUE(plugin->handler.edits.empty());
    ASSERT_TRUE(eventually([&] { return viewable(d, editorWindow, 218); }));
    EXPECT_TRUE(eventually([&] { return kivtest::differingPixels(d, editorWindow, eqOpen) == 0; }))
        << kivtest::differingPixels(d, editorWindow, eqOpen) << " pixels differ";

    EXPECT_EQ(threadCount(), threadsBefore);

    // Closed as the facts' host does: frame cleared first, then removed; timer and descriptor go
    // with it.
    view->setFrame(nullptr);
    EXPECT_EQ(view->removed(), kResultTrue);
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_TRUE(frame.handlers.empty());
    XSync(d, False);
    EXPECT_TRUE(kivtest::childrenOf(d, parent).empty());
    view->release();
    delete plugin;
    XDestroyWindow(d, parent);
    XCloseDisplay(d);
}

// What a host's run loop lacks decides: without one, or with one that takes no timer (the
// validator's answers kNotImplemented everywhere), nothing would ever run the editor on the host's
// thread, so the view is refused and the host shows its own editor; a loop that takes timers but no
// descriptor gets an editor whose events the timer handles.
TEST(Vst3Editor, ARunLoopThatTakesTimersIsNeeded) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (scripts/stages/47-vst3.sh runs this under Xvfb)";
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Module module(KIV_VST3_BUNDLE_DIR);
    ASSERT_TRUE(module.ok()) << module.error;
    const struct {
        const char* name;
        Frame::Offer offer;
        bool attaches;
    } cases[] = {
        {"no run loop", {false, false, false}, false},
        {"a loop that takes nothing", {true, false, false}, false},
        {"a loop that takes descriptors only", {true, true, false}, false},
        {"a loop that takes timers only", {true, false, true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* plugin = new Plugin(module);
        ASSERT_TRUE(plugin->ok()) << plugin->error;
        IPlugView* view = plugin->controller->createView("editor");
        ASSERT_NE(view, nullptr);
        const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 600, 300, 0, 0, 0);
        XMapWindow(d, parent);
        XSync(d, False);
        Frame frame(c.offer);
        frame.view = view;
        ASSERT_EQ(view->setFrame(&frame), kResultTrue);
        const int threadsBefore = threadCount();
        EXPECT_EQ(view->attached(kivtest::windowPointer(parent), "X11EmbedWindowID") == kResultTrue,
                  c.attaches);
        EXPECT_EQ(threadCount(), threadsBefore);
        XSync(d, False);
        EXPECT_EQ(kivtest::childrenOf(d, parent).size(), c.attaches ? 1u : 0u);
        EXPECT_TRUE(frame.handlers.empty());
        if (c.attaches) {
            EXPECT_EQ(frame.timers.size(), 1u);
            const Window editorWindow = kivtest::childrenOf(d, parent)[0];
            // Shown before the click, so that the click lands on the editor.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (std::chrono::steady_clock::now() < end && !viewable(d, editorWindow))
                frame.runOnce();
            kivtest::click(d, editorWindow, 460, 90);
            while (std::chrono::steady_clock::now() < end && plugin->handler.edits.size() < 3)
                frame.runOnce();
            ASSERT_EQ(plugin->handler.edits.size(), 3u);
            EXPECT_EQ(plugin->handler.edits[0].kind, Edit::Begin);
            EXPECT_EQ(plugin->handler.edits[2].kind, Edit::End);
            EXPECT_EQ(plugin->handler.edits[1].thread, std::this_thread::get_id());
        }
        view->setFrame(nullptr);
        EXPECT_EQ(view->removed(), kResultTrue);
        EXPECT_TRUE(frame.timers.empty());
        view->release();
        delete plugin;
        XDestroyWindow(d, parent);
    }
    XCloseDisplay(d);
}

} // namespace
