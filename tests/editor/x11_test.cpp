// The Linux backend on a real X server (run under Xvfb by scripts/stages/15-x11.sh): the editor in a
// parent window of our own, refreshing by itself, a synthetic click, its pixels, and a clean close.
#include "editor/MaximizerEditor.h"
#include "formats/vst2/Maximizer.h"
#include "tests/support/test_host.h"
#include "tools/snapshot/snapshot.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool, ...) would clash with its names.
#include "tests/support/x11_window.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using kivtest::childrenOf;
using kivtest::click;
using kivtest::differingPixels;

// Waits up to two seconds for a condition, calling the host's idle the way hosts do meanwhile.
bool eventually(const std::function<bool()>& condition, vst2::AEffect* idleEffect = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        if (idleEffect) idleEffect->dispatcher(idleEffect, vst2::effEditIdle, 0, 0, nullptr, 0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

bool sameAsWindow(Display* d, Window w, const platform::SoftBitmap& expected, int* differing) {
    *differing = kivtest::differingPixels(d, w, expected);
    return *differing == 0;
}

} // namespace

TEST(X11Editor, OpenRefreshClickCaptureClose) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (scripts/stages/15-x11.sh runs this under Xvfb)";
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(d, &eventBase, &errorBase, &major, &minor));
    const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 600, 300, 0, 0, 0);
    XMapWindow(d, parent);
    XSync(d, False);

    kivtest::Instance tested, referenceInstance;
    vst2::AEffect* effect = tested.effect;
    vst2::AEffect* reference = referenceInstance.effect;
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(reference, nullptr);
    // Construction reports every parameter once.
    tested.host().clear();
    referenceInstance.host().clear();
    const auto callsOf = [&](int32_t opcode, int32_t index) { return tested.host().countOf(opcode, index); };

    // What the headless backend draws for the defaults, and for Stereo Link off.
    platform::SoftBitmap defaults, unlinked;
    std::string error;
    ASSERT_TRUE(editor::renderEditorImage(reference, false, {}, &defaults, &error)) << error;
    reference->setParameter(reference, params::kStereoLink, 0.0f);
    ASSERT_TRUE(editor::renderEditorImage(reference, false, {}, &unlinked, &error)) << error;
    ASSERT_NE(defaults.pixels, unlinked.pixels);

    ASSERT_EQ(effect->dispatcher(effect, vst2::effEditOpen, 0, 0, kivtest::windowPointer(parent), 0.0f), 1);
    ASSERT_TRUE(eventually([&] { return childrenOf(d, parent).size() == 1; }, effect));
    const Window editorWindow = childrenOf(d, parent)[0];
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, editorWindow, &attributes);
    EXPECT_EQ(attributes.width, 512);
    EXPECT_EQ(attributes.height, 133);

    int differing = -1;
    EXPECT_TRUE(eventually([&] { return sameAsWindow(d, editorWindow, defaults, &differing); }, effect))
        << differing << " pixels differ";

    // The editor refreshes on its own timer, without any host idle call.
    vst2plugin::Maximizer* plugin = &tested.plugin();
    plugin->meters().meterPeakL = 0.5f;
    EXPECT_TRUE(eventually([&] { return plugin->meters().meterPeakL.load() < 0.5f; }));

    // A click on the link button.
    plugin->meters().meterPeakL = 0.0f;
    plugin->meters().meterFallL = 0.0f;
    click(d, editorWindow, 460, 90);
    EXPECT_TRUE(eventually([&] { return plugin->nativeValue(params::kStereoLink) == 0.0f; }, effect));
    // The host hears of it on the thread that calls its idle (this one), as one gesture.
    EXPECT_TRUE(
        eventually([&] { return callsOf(vst2::audioMasterEndEdit, params::kStereoLink) == 1; }, effect));
    EXPECT_EQ(callsOf(vst2::audioMasterBeginEdit, params::kStereoLink), 1);
    EXPECT_EQ(callsOf(vst2::audioMasterAutomate, params::kStereoLink), 1);
    EXPECT_TRUE(eventually([&] { return sameAsWindow(d, editorWindow, unlinked, &differing); }, effect))
        << differing << " pixels differ";

    // A click on the EQ tab: our window grows and the host is asked, on its own idle call, to fit.
    click(d, editorWindow, 10, 125);
    EXPECT_TRUE(eventually(
        [&] {
            XWindowAttributes a{};
            XGetWindowAttributes(d, editorWindow, &a);
            return a.height == 218 && callsOf(vst2::audioMasterSizeWindow, 512) == 1;
        },
        effect));
    {
        const std::vector<kivtest::HostCall> sizes = tested.host().calls(vst2::audioMasterSizeWindow);
        ASSERT_EQ(sizes.size(), 1u);
        EXPECT_EQ(sizes[0].value, 218);
    }
    XWindowAttributes parentAttributes{};
    XGetWindowAttributes(d, parent, &parentAttributes);
    EXPECT_EQ(parentAttributes.height, 300); // the host's window is the host's

    {
        // Every callback so far came on the host's own thread, none on the editor's X11 thread.
        std::vector<kivtest::HostCall> calls = tested.host().calls();
        ASSERT_FALSE(calls.empty());
        for (const kivtest::HostCall& c : referenceInstance.host().calls())
            calls.push_back(c);
        for (size_t i = 0; i < calls.size(); ++i)
            EXPECT_EQ(calls[i].thread, std::this_thread::get_id())
                << "call " << i << " opcode " << calls[i].opcode;
    }

    effect->dispatcher(effect, vst2::effEditClose, 0, 0, nullptr, 0.0f);
    XSync(d, False);
    EXPECT_TRUE(childrenOf(d, parent).empty());
    effect->dispatcher(effect, vst2::effEditClose, 0, 0, nullptr, 0.0f);

    // Open and close again quickly, several times: nothing is left behind.
    for (int i = 0; i < 5; ++i) {
        effect->dispatcher(effect, vst2::effEditOpen, 0, 0, kivtest::windowPointer(parent), 0.0f);
        effect->dispatcher(effect, vst2::effEditClose, 0, 0, nullptr, 0.0f);
    }
    XSync(d, False);
    EXPECT_TRUE(childrenOf(d, parent).empty());

    tested.close();
    referenceInstance.close();
    XDestroyWindow(d, parent);
    XCloseDisplay(d);
}

// Without a window to show (no X display, a parent that is gone) effEditOpen answers 0 and the
// editor stays closed, so the host knows; with a real parent afterwards it opens.
TEST(X11Editor, OpenWithoutAWindowAnswersZero) {
    const char* display = std::getenv("DISPLAY");
    const std::string savedDisplay = display ? display : "";
    kivtest::Instance tested;
    vst2::AEffect* effect = tested.effect;
    ASSERT_NE(effect, nullptr);
    vst2plugin::MaximizerEdit* plugin = &tested.edit();
    auto openIn = [&](uintptr_t parent) {
        return effect->dispatcher(effect, vst2::effEditOpen, 0, 0, kivtest::windowPointer(parent), 0.0f);
    };

    // No display at all: the parent handle does not matter.
    unsetenv("DISPLAY");
    EXPECT_EQ(openIn(0x400001), 0);
    EXPECT_EQ(plugin->maximizerEditor()->isOpen.load(), 0);
    EXPECT_EQ(plugin->maximizerEditor()->window, nullptr);
    if (!savedDisplay.empty()) setenv("DISPLAY", savedDisplay.c_str(), 1);

    if (!savedDisplay.empty()) {
        Display* d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        // A parent the host destroyed already.
        const Window gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 600, 300, 0, 0, 0);
        XDestroyWindow(d, gone);
        XSync(d, False);
        EXPECT_EQ(openIn(gone), 0);
        EXPECT_EQ(plugin->maximizerEditor()->isOpen.load(), 0);
        EXPECT_EQ(plugin->maximizerEditor()->window, nullptr);

        const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 600, 300, 0, 0, 0);
        XSync(d, False);
        EXPECT_EQ(openIn(parent), 1);
        EXPECT_EQ(plugin->maximizerEditor()->isOpen.load(), 1);
        EXPECT_EQ(childrenOf(d, parent).size(), 1u);
        effect->dispatcher(effect, vst2::effEditClose, 0, 0, nullptr, 0.0f);
        XDestroyWindow(d, parent);
        XCloseDisplay(d);
    }
}
