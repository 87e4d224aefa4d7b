// Renders a signal through the VST 3 bundle with our own host, for comparing the builds of each
// platform (the Windows modules under wine with the Linux one):
//   vst3_render BUNDLE INPUT OUTPUT RATE SETTINGS
// INPUT and OUTPUT are interleaved float32 stereo; SETTINGS is "-" or "id=normalised,..." sent with
// the first block. Blocks of 512 samples. On Windows also
//   vst3_render editor BUNDLE
// opens the editor in a window of ours and clicks it: the click must come back as one gesture on
// this thread, and the EQ tab must ask the frame for the taller size.
#include "host.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace v3host;

#if defined(_WIN32)
namespace {

class Frame final : public HostObject<IPlugFrame> {
  public:
    IPlugView* view = nullptr;
    std::vector<std::pair<int, int>> sizes;
    tresult KIV_V3CALL resizeView(IPlugView* v, ViewRect* r) override {
        if (v != view) return kInvalidArgument;
        sizes.push_back({r->right - r->left, r->bottom - r->top});
        view->onSize(r);
        return kResultTrue;
    }

  protected:
    Uid iidOf() const override { return kIidPlugFrame; }
};

int failures = 0;
void expect(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    failures += ok ? 0 : 1;
}

// Runs this thread's messages (the editor's and the view's timers) until done() or two seconds.
template <typename Done> bool pumpUntil(Done done) {
    for (int i = 0; i < 200 && !done(); ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    }
    return done();
}

int editorCheck(const char* bundle) {
    Module module(bundle);
    if (!module.ok()) return 1;
    Plugin plugin(module);
    if (!plugin.ok()) return 1;
    IPlugView* view = plugin.controller->createView("editor");
    expect(view != nullptr, "the controller makes an editor view");
    if (!view) return 1;
    expect(view->isPlatformTypeSupported("HWND") == kResultTrue, "HWND supported");
    expect(view->isPlatformTypeSupported("X11EmbedWindowID") == kResultFalse, "X11 not offered on Windows");
    HWND parent = CreateWindowExA(0, "STATIC", "VST 3 host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 300,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    Frame frame;
    frame.view = view;
    view->setFrame(&frame);
    expect(view->attached(parent, "HWND") == kResultTrue, "attached to our window");
    HWND child = GetWindow(parent, GW_CHILD);
    RECT r = {};
    GetClientRect(child, &r);
    expect(child && r.right == 512 && r.bottom == 133, "the editor is a 512 x 133 child window");

    const ParamID link = 5; // Stereo Link
    PostMessageA(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(460, 90));
    PostMessageA(child, WM_LBUTTONUP, 0, MAKELPARAM(460, 90));
    pumpUntil([&] { return plugin.handler.edits.size() >= 3; });
    const auto& e = plugin.handler.edits;
    expect(e.size() == 3 && e[0].kind == Edit::Begin && e[1].kind == Edit::Perform &&
               e[2].kind == Edit::End && e[0].id == link && e[1].id == link && e[2].id == link &&
               e[1].value == 0.0,
           "the click on the link button is one gesture: begin, perform (off), end");
    bool here = true;
    for (const Edit& edit : e)
        here = here && edit.thread == std::this_thread::get_id();
    expect(here, "every edit on the host's UI thread");

    PostMessageA(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 125));
    PostMessageA(child, WM_LBUTTONUP, 0, MAKELPARAM(10, 125));
    pumpUntil([&] { return !frame.sizes.empty(); });
    expect(!frame.sizes.empty() && frame.sizes.back() == std::make_pair(512, 218),
           "the EQ tab asks the frame for 512 x 218");

    view->setFrame(nullptr);
    expect(view->removed() == kResultTrue, "removed");
    expect(GetWindow(parent, GW_CHILD) == nullptr, "the editor window is gone");
    view->release();
    DestroyWindow(parent);
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}

} // namespace
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    if (argc == 3 && std::strcmp(argv[1], "editor") == 0) return editorCheck(argv[2]);
#endif
    if (argc != 6) {
        std::fprintf(stderr, "usage: vst3_render BUNDLE INPUT OUTPUT RATE SETTINGS\n");
        return 2;
    }
    FILE* in = std::fopen(argv[2], "rb");
    if (!in) return 1;
    std::vector<float> interleaved;
    float pair[2];
    while (std::fread(pair, sizeof(float), 2, in) == 2)
        interleaved.insert(interleaved.end(), pair, pair + 2);
    std::fclose(in);
    Stereo signal;
    for (size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        signal.left.push_back(interleaved[i]);
        signal.right.push_back(interleaved[i + 1]);
    }

    Module module(argv[1]);
    if (!module.ok()) {
        std::fprintf(stderr, "%s\n", module.error.c_str());
        return 1;
    }
    Plugin plugin(module);
    if (!plugin.ok()) {
        std::fprintf(stderr, "%s\n", plugin.error.c_str());
        return 1;
    }
    std::string settings = argv[5];
    if (settings != "-") {
        for (size_t start = 0; start < settings.size();) {
            size_t end = settings.find(',', start);
            if (end == std::string::npos) end = settings.size();
            const std::string item = settings.substr(start, end - start);
            const size_t eq = item.find('=');
            if (eq == std::string::npos) return 2;
            plugin.set(static_cast<ParamID>(std::atoi(item.c_str())), std::atof(item.c_str() + eq + 1));
            start = end + 1;
        }
    }
    if (!plugin.start(std::atof(argv[4]), 512)) return 1;
    const Stereo out = plugin.render(signal, 512);
    FILE* o = std::fopen(argv[3], "wb");
    if (!o) return 1;
    for (size_t i = 0; i < out.left.size(); ++i) {
        const float frame[2] = {out.left[i], out.right[i]};
        std::fwrite(frame, sizeof(float), 2, o);
    }
    return std::fclose(o) == 0 ? 0 : 1;
}
