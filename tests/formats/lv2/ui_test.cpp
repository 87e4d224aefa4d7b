// The LV2 UI in a host of our own on a real X server (run under Xvfb by scripts/stages/45-lv2.sh):
// found through the bundle's Turtle, embedded in our parent window, sent the control values as a
// host sends them, clicked, and compared with what the headless backend draws for the VST 2
// editor in the same state.
#include "hosts.h"

#include "dsp/state.h"
#include "tests/support/editor_pictures.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool, ...) would clash with its names.
#include "tests/support/x11_window.h"
#include <lv2/ui/ui.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

using kivtest::childrenOf;
using kivtest::click;
using kivtest::differingPixels;

struct Write {
    uint32_t port;
    float value;
};

// What the UI did to its host.
struct HostRecord {
    std::vector<Write> writes;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::pair<uint32_t, bool>> touches;
};
HostRecord record;

void writePort(LV2UI_Controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (format == 0 && size == sizeof(float))
        record.writes.push_back({port, *static_cast<const float*>(buffer)});
}
int resizeHost(LV2UI_Feature_Handle, int width, int height) {
    record.sizes.push_back({width, height});
    return 0;
}
void touchHost(LV2UI_Feature_Handle, uint32_t port, bool grabbed) {
    record.touches.push_back({port, grabbed});
}

// The size the window asks for in its size hints (suil's wrappers read the base size), or {0, 0};
// minimum or maximum sizes would pin suil's GTK 2 and Qt 5 wrappers to the first size they see.
std::pair<int, int> hintedSize(Display* d, Window w, bool* minOrMax) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(d, w, &hints, &supplied)) return {0, 0};
    *minOrMax = (hints.flags & (PMinSize | PMaxSize)) != 0;
    return (hints.flags & PBaseSize) ? std::make_pair(hints.base_width, hints.base_height)
                                     : std::make_pair(0, 0);
}

// Rows from `top` down that are not black all across.
int rowsNotBlack(Display* d, Window w, int top, int width, int height) {
    XImage* image = XGetImage(d, w, 0, top, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return -1;
    int rows = 0;
    for (int y = 0; y < height; ++y) {
        bool black = true;
        for (int x = 0; x < width && black; ++x)
            black = (XGetPixel(image, x, y) & 0xFFFFFF) == 0;
        rows += !black;
    }
    XDestroyImage(image);
    return rows;
}

} // namespace

TEST(Lv2Ui, EmbeddedClickedAndDrawnAsTheVst2Editor) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (scripts/stages/45-lv2.sh runs this under Xvfb)";
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(d, &eventBase, &errorBase, &major, &minor));

    // The UI as the bundle declares it.
    Lv2World lv2;
    ASSERT_NE(lv2.plugin, nullptr);
    LilvUIs* uis = lilv_plugin_get_uis(lv2.plugin);
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    EXPECT_TRUE(lilv_ui_is_a(ui, lv2.uri(LV2_UI__X11UI)));
    // Hosts make their window the size the UI asks for, smaller too, only for a UI the user does not
    // resize; Ardour and jalv ask before they load the UI's own file.
    EXPECT_TRUE(lilv_world_ask(lv2.world, lilv_ui_get_uri(ui), lv2.uri(LV2_CORE__optionalFeature),
                               lv2.uri(LV2_UI__noUserResize)));
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    lilv_free(path);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(module, "lv2ui_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2UI_Descriptor* descriptor = entry(0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->URI, lilv_node_as_uri(lilv_ui_get_uri(ui)));
    auto* idle = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);

    // What the headless backend draws for the VST 2 editor: defaults, Stereo Link off, the EQ open.
    kivtest::EditorPictures pictures;
    std::string error;
    ASSERT_TRUE(kivtest::renderEditorPictures(&pictures, &error)) << error;
    const platform::SoftBitmap& defaults = pictures.defaults;
    const platform::SoftBitmap& unlinked = pictures.unlinked;
    const platform::SoftBitmap& eqOpen = pictures.eqOpen;

    const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 600, 300, 0, 0, 0);
    XMapWindow(d, parent);
    XSync(d, False);
    LV2UI_Resize resize = {nullptr, resizeHost};
    LV2UI_Touch touch = {nullptr, touchHost};
    const LV2_Feature parentFeature = {LV2_UI__parent, kivtest::windowPointer(parent)};
    const LV2_Feature resizeFeature = {LV2_UI__resize, &resize};
    const LV2_Feature touchFeature = {LV2_UI__touch, &touch};
    const LV2_Feature* features[] = {&parentFeature, &resizeFeature, &touchFeature, nullptr};
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = descriptor->instantiate(descriptor, "https://rud-audio.org/lv2/kiv-maximizer",
                                                  lilv_node_as_uri(lilv_plugin_get_bundle_uri(lv2.plugin)),
                                                  writePort, nullptr, &widget, features);
    ASSERT_NE(handle, nullptr);
    auto send = [&](const char* symbol, float value) {
        LilvNode* s = lilv_new_string(lv2.world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(lv2.plugin, s);
        lilv_node_free(s);
        ASSERT_NE(port, nullptr) << symbol;
        descriptor->port_event(handle, lilv_port_get_index(lv2.plugin, port), sizeof value, 0, &value);
    };
    auto portOf = [&](const char* symbol) {
        LilvNode* s = lilv_new_string(lv2.world, symbol);
        const uint32_t index = lilv_port_get_index(lv2.plugin, lilv_plugin_get_port_by_symbol(lv2.plugin, s));
        lilv_node_free(s);
        return index;
    };
    // A host sends every control value once after instantiation.
    const uint32_t ports = lilv_plugin_get_num_ports(lv2.plugin);
    std::vector<float> defaultsOfPorts(ports);
    lilv_plugin_get_port_ranges_float(lv2.plugin, nullptr, nullptr, defaultsOfPorts.data());
    for (uint32_t p = 4; p < ports; ++p)
        if (!std::isnan(defaultsOfPorts[p]))
            descriptor->port_event(handle, p, sizeof(float), 0, &defaultsOfPorts[p]);

    auto eventually = [&](const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            idle->idle(handle);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return condition();
    };

    // The widget is our child window, the size the editor's; the host was told the size.
    ASSERT_EQ(childrenOf(d, parent).size(), 1u);
    const Window editorWindow = childrenOf(d, parent)[0];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(widget), editorWindow);
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, editorWindow, &attributes);
    EXPECT_EQ(attributes.width, 512);
    EXPECT_EQ(attributes.height, 133);
    ASSERT_FALSE(record.sizes.empty());
    EXPECT_EQ(record.sizes.back(), std::make_pair(512, 133));
    bool minOrMax = true;
    EXPECT_EQ(hintedSize(d, editorWindow, &minOrMax), std::make_pair(512, 133));
    EXPECT_FALSE(minOrMax);
    EXPECT_TRUE(eventually([&] { return differingPixels(d, editorWindow, defaults) == 0; }))
        << differingPixels(d, editorWindow, defaults) << " pixels differ";

    // An input peak from the meter port moves the meter, which then falls back to rest.
    send("peak_l", -1.0f);
    EXPECT_TRUE(eventually([&] { return differingPixels(d, editorWindow, defaults) > 0; }));
    send("peak_l", -120.0f);
    EXPECT_TRUE(eventually([&] { return differingPixels(d, editorWindow, defaults) == 0; }));

    // A click on the link button: one gesture, written on our idle call, as the port's value.
    record.writes.clear();
    click(d, editorWindow, 460, 90);
    EXPECT_TRUE(eventually([&] { return !record.writes.empty(); }));
    ASSERT_EQ(record.writes.size(), 1u);
    EXPECT_EQ(record.writes[0].port, portOf("stereo_link"));
    EXPECT_EQ(record.writes[0].value, 0.0f);
    ASSERT_EQ(record.touches.size(), 2u);
    EXPECT_EQ(record.touches[0], std::make_pair(portOf("stereo_link"), true));
    EXPECT_EQ(record.touches[1], std::make_pair(portOf("stereo_link"), false));
    send("stereo_link", 0.0f); // the host's echo
    EXPECT_TRUE(eventually([&] { return differingPixels(d, editorWindow, unlinked) == 0; }))
        << differingPixels(d, editorWindow, unlinked) << " pixels differ";

    // A click on the EQ tab: the window grows and the host is asked to fit; EQ Display is the UI's
    // own, so nothing is written. Then the VST 2 editor's picture with the EQ open and the link on.
    send("stereo_link", 1.0f);
    record.writes.clear();
    record.sizes.clear();
    click(d, editorWindow, 10, 125);
    EXPECT_TRUE(eventually([&] { return !record.sizes.empty(); }));
    EXPECT_EQ(record.sizes.back(), std::make_pair(512, 218));
    XGetWindowAttributes(d, editorWindow, &attributes);
    EXPECT_EQ(attributes.height, 218);
    EXPECT_TRUE(record.writes.empty());
    EXPECT_TRUE(eventually([&] { return differingPixels(d, editorWindow, eqOpen) == 0; }))
        << differingPixels(d, editorWindow, eqOpen) << " pixels differ";
    EXPECT_EQ(hintedSize(d, editorWindow, &minOrMax), std::make_pair(512, 218));
    EXPECT_FALSE(minOrMax);

    // The host sizes its wrapper by the hints and its window by ui:resize: a larger window than the
    // editor's (a host that has not shrunk yet, or a user's) shows the editor whole and black below.
    XResizeWindow(d, editorWindow, 600, 300);
    XSync(d, False);
    EXPECT_TRUE(eventually([&] {
        return differingPixels(d, editorWindow, eqOpen) == 0 &&
               rowsNotBlack(d, editorWindow, 218, 600, 82) == 0 &&
               rowsNotBlack(d, editorWindow, 0, 600, 218) == 218;
    })) << differingPixels(d, editorWindow, eqOpen)
        << " pixels differ";

    // A second click closes the EQ: the window, its hints and the host's frame all follow back.
    record.sizes.clear();
    click(d, editorWindow, 10, 125);
    EXPECT_TRUE(eventually([&] { return !record.sizes.empty(); }));
    EXPECT_EQ(record.sizes.back(), std::make_pair(512, 133));
    XGetWindowAttributes(d, editorWindow, &attributes);
    EXPECT_EQ(attributes.height, 133);
    EXPECT_EQ(hintedSize(d, editorWindow, &minOrMax), std::make_pair(512, 133));
    EXPECT_TRUE(eventually([&] { return differingPixels(d, editorWindow, defaults) == 0; }))
        << differingPixels(d, editorWindow, defaults) << " pixels differ";
    // ... and where the host keeps the window at the EQ's height, the rows below are black, not
    // what the EQ left there.
    XResizeWindow(d, editorWindow, 512, 218);
    XSync(d, False);
    EXPECT_TRUE(eventually([&] {
        return differingPixels(d, editorWindow, defaults) == 0 &&
               rowsNotBlack(d, editorWindow, 133, 512, 85) == 0;
    })) << differingPixels(d, editorWindow, defaults)
        << " pixels differ";

    descriptor->cleanup(handle);
    XSync(d, False);
    EXPECT_TRUE(childrenOf(d, parent).empty());
    lilv_uis_free(uis);
    dlclose(module);
    XDestroyWindow(d, parent);
    XCloseDisplay(d);
}
