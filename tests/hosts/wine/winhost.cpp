// A small Windows VST 2 host for the tests: loads Kiv_Maximizer.dll with LoadLibrary, checks the
// descriptor, renders audio through processReplacing, and drives the editor in a real frame window.
//
//   kivwinhost render DLL INPUT OUTPUT RATE SETTINGS   interleaved float32 stereo in and out
//   kivwinhost editor DLL PREFIX                       editor checks; writes PREFIX-{short,tall}.{rgb,par}
//
// Exit status 0 when every check passed, 1 on a failed check, 2 on a usage or loading error.
#include "tests/hosts/wine/render.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using kivhost::dispatch;
using MainProc = vst2::AEffect*(KIV_VSTCALL*)(vst2::HostCallback);

constexpr int32_t kLimiterGainIndex = 0;
constexpr int32_t kStereoLinkIndex = 5;
constexpr int32_t kEqDisplayIndex = 16;
constexpr int kWidth = 512;
constexpr int kShortHeight = 133;
constexpr int kTallHeight = 218;

int failures = 0;

void check(bool cond, const char* what) {
    if (!cond) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    } else {
        std::printf("ok: %s\n", what);
    }
}

HMODULE loadPlugin(const char* path, MainProc& entry) {
    HMODULE module = LoadLibraryA(path);
    if (!module) {
        std::fprintf(stderr, "cannot load %s (error %lu)\n", path, GetLastError());
        return nullptr;
    }
    entry = reinterpret_cast<MainProc>(reinterpret_cast<void*>(GetProcAddress(module, "main")));
    const void* newer = reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain"));
    if (!entry || newer != reinterpret_cast<void*>(entry)) {
        std::fprintf(stderr, "%s lacks main, or VSTPluginMain is not the same entry point\n", path);
        FreeLibrary(module);
        return nullptr;
    }
    return module;
}

int renderCommand(int argc, char** argv) {
    if (argc != 7) return 2;
    MainProc entry = nullptr;
    HMODULE module = loadPlugin(argv[2], entry);
    if (!module) return 2;
    std::vector<kivhost::Setting> settings;
    std::vector<float> input, output;
    if (!kivhost::parseSettings(argv[6], settings) || !kivhost::readFloats(argv[3], input)) {
        std::fprintf(stderr, "bad settings or input\n");
        return 2;
    }
    vst2::AEffect* e = entry(kivhost::hostCallback);
    if (!e) {
        std::fprintf(stderr, "main returned null\n");
        return 1;
    }
    if (!kivhost::checkDescriptor(e)) return 1;
    kivhost::render(e, static_cast<float>(std::atof(argv[5])), settings, input, output);
    dispatch(e, vst2::effClose);
    if (!kivhost::writeBytes(argv[4], output.data(), output.size() * sizeof(float))) return 2;
    FreeLibrary(module);
    return 0;
}

// --- editor ---------------------------------------------------------------------------------------

const char kFrameClass[] = "KivTestFrame";
constexpr DWORD kFrameStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

LRESULT CALLBACK frameProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(w, m, wp, lp);
}

struct Instance {
    vst2::AEffect* effect = nullptr;
    HWND frame = nullptr;
    HWND editor = nullptr;
};

int editorTimerTicks = 0;

// The editor's host: every callback after construction, with the thread that made it.
struct EditorCall {
    int32_t opcode, index;
    DWORD thread;
};
std::vector<EditorCall> editorCalls;
bool recordCalls = false;
CRITICAL_SECTION callLock;

intptr_t KIV_VSTCALL editorHostCallback(vst2::AEffect* e, int32_t opcode, int32_t index, intptr_t value,
                                        void* ptr, float opt) {
    if (recordCalls && opcode != vst2::audioMasterVersion) {
        EnterCriticalSection(&callLock);
        editorCalls.push_back({opcode, index, GetCurrentThreadId()});
        LeaveCriticalSection(&callLock);
    }
    return kivhost::hostCallback(e, opcode, index, value, ptr, opt);
}

int callsOf(int32_t opcode, int32_t index) {
    int n = 0;
    for (const EditorCall& c : editorCalls)
        n += c.opcode == opcode && c.index == index;
    return n;
}

// The instances whose editors the host calls idle for while it pumps, as hosts do.
std::vector<vst2::AEffect*> idleEffects;

// Dispatches every message for about `ms` milliseconds, counting the editor's timer messages.
void pump(DWORD ms, HWND editor = nullptr) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (editor && msg.hwnd == editor && msg.message == WM_TIMER) ++editorTimerTicks;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        for (vst2::AEffect* e : idleEffects)
            dispatch(e, vst2::effEditIdle);
        Sleep(5);
    }
}

RECT windowRect(HWND w) {
    RECT r = {0, 0, 0, 0};
    GetWindowRect(w, &r);
    return r;
}

int widthOf(const RECT& r) {
    return r.right - r.left;
}
int heightOf(const RECT& r) {
    return r.bottom - r.top;
}

bool editorRectIs(vst2::AEffect* e, int height) {
    vst2::ERect* rect = nullptr;
    if (dispatch(e, vst2::effEditGetRect, 0, 0, &rect) != 1 || !rect) return false;
    return rect->top == 0 && rect->left == 0 && rect->right == kWidth && rect->bottom == height;
}

// A top-level frame with a caption and the standard dialog frame, its client area sized to the
// editor, and the editor opened in it.
bool openInFrame(Instance& in, int x, int y) {
    vst2::ERect* rect = nullptr;
    dispatch(in.effect, vst2::effEditGetRect, 0, 0, &rect);
    if (!rect) return false;
    RECT r = {0, 0, rect->right - rect->left, rect->bottom - rect->top};
    AdjustWindowRect(&r, kFrameStyle, FALSE);
    in.frame = CreateWindowExA(0, kFrameClass, "Kiv Maximizer test host", kFrameStyle, x, y, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!in.frame) return false;
    ShowWindow(in.frame, SW_SHOWNORMAL);
    UpdateWindow(in.frame);
    if (dispatch(in.effect, vst2::effEditOpen, 0, 0, in.frame) != 1) return false;
    in.editor = FindWindowExA(in.frame, nullptr, "Kivclass", nullptr);
    return in.editor != nullptr;
}

// Copies the editor's pixels from its window context; rows top-down, RGB.
std::vector<unsigned char> capture(HWND editor, int height) {
    std::vector<unsigned char> rgb;
    HDC windowDc = GetDC(editor);
    if (!windowDc) return rgb;
    HDC memDc = CreateCompatibleDC(windowDc);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = kWidth;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(windowDc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib && bits) {
        HGDIOBJ old = SelectObject(memDc, dib);
        BitBlt(memDc, 0, 0, kWidth, height, windowDc, 0, 0, SRCCOPY);
        GdiFlush();
        const unsigned char* p = static_cast<const unsigned char*>(bits);
        rgb.resize(static_cast<size_t>(kWidth) * height * 3);
        for (size_t i = 0; i < static_cast<size_t>(kWidth) * height; ++i) {
            rgb[3 * i] = p[4 * i + 2];
            rgb[3 * i + 1] = p[4 * i + 1];
            rgb[3 * i + 2] = p[4 * i];
        }
        SelectObject(memDc, old);
        DeleteObject(dib);
    }
    DeleteDC(memDc);
    ReleaseDC(editor, windowDc);
    return rgb;
}

// Writes the picture and the 17 normalised parameter values it shows.
void saveState(const std::string& prefix, const char* name, vst2::AEffect* e, HWND editor, int height) {
    const std::vector<unsigned char> rgb = capture(editor, height);
    check(rgb.size() == static_cast<size_t>(kWidth) * height * 3, "editor pixels captured");
    float values[17];
    for (int32_t i = 0; i < 17; ++i)
        values[i] = e->getParameter(e, i);
    const std::string base = prefix + "-" + name;
    check(kivhost::writeBytes((base + ".rgb").c_str(), rgb.data(), rgb.size()) &&
              kivhost::writeBytes((base + ".par").c_str(), values, sizeof values),
          "editor state written");
}

void click(HWND editor, int x, int y) {
    PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageA(editor, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// Bitmap resource 157: a 512 by 883 device-independent bitmap, 24 bits, uncompressed, bottom-up.
void checkSkinResource(HMODULE module) {
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(157), reinterpret_cast<LPCSTR>(RT_BITMAP));
    check(found != nullptr, "bitmap resource 157 present");
    if (!found) return;
    HGLOBAL loaded = LoadResource(module, found);
    const auto* header = static_cast<const BITMAPINFOHEADER*>(LockResource(loaded));
    check(header && SizeofResource(module, found) >= sizeof(BITMAPINFOHEADER) + 512u * 3u * 883u &&
              header->biWidth == 512 && header->biHeight == 883 && header->biBitCount == 24 &&
              header->biCompression == BI_RGB,
          "resource 157 is 512 x 883, 24 bits, uncompressed, bottom-up");
}

bool classRegistered(HMODULE module) {
    WNDCLASSA wc;
    return GetClassInfoA(module, "Kivclass", &wc) != 0;
}

int editorCommand(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string prefix = argv[3];
    MainProc entry = nullptr;
    HMODULE module = loadPlugin(argv[2], entry);
    if (!module) return 2;

    WNDCLASSA fc = {};
    fc.lpfnWndProc = frameProc;
    fc.hInstance = GetModuleHandleA(nullptr);
    fc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    fc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    fc.lpszClassName = kFrameClass;
    RegisterClassA(&fc);

    checkSkinResource(module);

    InitializeCriticalSection(&callLock);
    Instance a, b;
    a.effect = entry(editorHostCallback);
    b.effect = entry(editorHostCallback);
    if (!a.effect || !b.effect) {
        std::fprintf(stderr, "main returned null\n");
        return 1;
    }
    idleEffects = {a.effect, b.effect};
    recordCalls = true;
    check(kivhost::checkDescriptor(a.effect), "descriptor");
    dispatch(a.effect, vst2::effOpen);
    dispatch(b.effect, vst2::effOpen);

    check(!classRegistered(module), "no window class before the first open");
    check(editorRectIs(a.effect, kShortHeight), "getRect 512 x 133 with the EQ hidden");
    // No window can be made in a parent that is no window, nor without a parent: the host is told.
    for (void* parent : {static_cast<void*>(nullptr), reinterpret_cast<void*>(uintptr_t(0x7ffe1234))}) {
        check(dispatch(a.effect, vst2::effEditOpen, 0, 0, parent) == 0 && !classRegistered(module),
              "effEditOpen without a usable parent answers 0 and leaves no class registered");
        dispatch(a.effect, vst2::effEditClose);
    }
    if (!openInFrame(a, 0, 0)) {
        std::fprintf(stderr, "FAILED: the editor window did not open\n");
        return 1;
    }
    check(classRegistered(module), "Kivclass registered at the first open");
    char title[16] = {};
    GetWindowTextA(a.editor, title, sizeof title);
    check(std::strcmp(title, "Kiv") == 0, "editor window titled Kiv");
    check(GetParent(a.editor) == a.frame, "editor is a child of the host's window");
    check((GetWindowLongA(a.editor, GWL_STYLE) & (WS_CHILD | WS_VISIBLE)) == (WS_CHILD | WS_VISIBLE),
          "editor window is a visible child");
    check(GetWindowLongPtrA(a.editor, GWLP_USERDATA) != 0, "editor attached to its window");

    pump(1000, a.editor);
    check(editorTimerTicks >= 5, "refresh timer running (at least 5 ticks in a second)");
    const RECT editorBefore = windowRect(a.editor);
    const RECT frameBefore = windowRect(a.frame);
    check(widthOf(editorBefore) == kWidth && heightOf(editorBefore) == kShortHeight,
          "editor window 512 x 133");
    saveState(prefix, "short", a.effect, a.editor, kShortHeight);

    // The EQ tab shows the equaliser rows and refits the frame.
    const float eqBefore = a.effect->getParameter(a.effect, kEqDisplayIndex);
    click(a.editor, 18, 125);
    pump(300, a.editor);
    check(eqBefore == 0.0f && a.effect->getParameter(a.effect, kEqDisplayIndex) == 1.0f,
          "EQ tab flips EQ Display");
    const RECT editorAfter = windowRect(a.editor);
    const RECT frameAfter = windowRect(a.frame);
    check(widthOf(editorAfter) == kWidth && heightOf(editorAfter) == kTallHeight, "editor window 512 x 218");
    check(widthOf(frameAfter) == widthOf(frameBefore) && heightOf(frameAfter) == heightOf(frameBefore) + 85,
          "frame grew by 85 rows");
    check(frameAfter.left == frameBefore.left && frameAfter.top == frameBefore.top &&
              editorAfter.left - frameAfter.left == editorBefore.left - frameBefore.left &&
              editorAfter.top - frameAfter.top == editorBefore.top - frameBefore.top &&
              frameAfter.right - editorAfter.right == frameBefore.right - editorBefore.right &&
              frameAfter.bottom - editorAfter.bottom == frameBefore.bottom - editorBefore.bottom,
          "frame kept its borders and caption, nothing moved");
    check(editorRectIs(a.effect, kTallHeight), "getRect 512 x 218 with the EQ shown");

    // The link button.
    const float linkBefore = a.effect->getParameter(a.effect, kStereoLinkIndex);
    click(a.editor, 459, 90);
    pump(300, a.editor);
    check(linkBefore == 1.0f && a.effect->getParameter(a.effect, kStereoLinkIndex) == 0.0f,
          "link button switches Stereo Link off");
    check(callsOf(vst2::audioMasterBeginEdit, kStereoLinkIndex) == 1 &&
              callsOf(vst2::audioMasterAutomate, kStereoLinkIndex) == 1 &&
              callsOf(vst2::audioMasterEndEdit, kStereoLinkIndex) == 1,
          "the click reaches the host as one gesture: begin, value, end");

    // Drags run on the refresh timer with the mouse captured. The pointer is put on the spot first,
    // so that any move message the system makes up carries the same position.
    POINT meter = {242, 60}; // the 0 dB mark of the level meter
    ClientToScreen(a.editor, &meter);
    SetCursorPos(meter.x, meter.y);
    pump(100, a.editor);
    const float gainMax = 393.0f;
    PostMessageA(a.editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(242, 60));
    PostMessageA(a.editor, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(242, 60));
    pump(300, a.editor);
    check(GetCapture() == a.editor, "mouse captured while the left button is held");
    PostMessageA(a.editor, WM_LBUTTONUP, 0, MAKELPARAM(242, 60));
    pump(100, a.editor);
    check(GetCapture() != a.editor, "capture released with the button");
    const float leftDrag = a.effect->getParameter(a.effect, kLimiterGainIndex) * gainMax;
    PostMessageA(a.editor, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(242, 60));
    PostMessageA(a.editor, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(242, 60));
    pump(300, a.editor);
    PostMessageA(a.editor, WM_RBUTTONUP, 0, MAKELPARAM(242, 60));
    pump(100, a.editor);
    const float rightDrag = a.effect->getParameter(a.effect, kLimiterGainIndex) * gainMax;
    std::printf("meter drags at x 242: left %.3f, right %.3f\n", leftDrag, rightDrag);
    check(leftDrag > 207.99f && leftDrag < 208.01f, "left-button meter drag at 0 dB gives Limiter Gain 208");
    check(rightDrag > 206.99f && rightDrag < 207.01f,
          "right-button meter drag at 0 dB gives Limiter Gain 207");
    saveState(prefix, "tall", a.effect, a.editor, kTallHeight);

    // The host hides the EQ from a thread of its own: the windows are refitted on the window's
    // thread, and every one returns to its earlier size.
    std::thread automation([&a] { a.effect->setParameter(a.effect, kEqDisplayIndex, 0.0f); });
    automation.join();
    pump(300, a.editor);
    const RECT editorHidden = windowRect(a.editor);
    const RECT frameHidden = windowRect(a.frame);
    check(std::memcmp(&editorHidden, &editorBefore, sizeof(RECT)) == 0 &&
              std::memcmp(&frameHidden, &frameBefore, sizeof(RECT)) == 0,
          "EQ hidden from another thread: editor and frame back to their earlier rectangles");

    {
        const DWORD self = GetCurrentThreadId();
        bool same = !editorCalls.empty();
        for (const EditorCall& c : editorCalls)
            same = same && c.thread == self;
        std::printf("%u host callbacks from the editors so far\n", static_cast<unsigned>(editorCalls.size()));
        check(same, "every host callback made on the host's own thread");
    }

    // Two editors at once: the class lives until the last one closes.
    if (!openInFrame(b, 600, 0)) {
        std::fprintf(stderr, "FAILED: the second editor window did not open\n");
        return 1;
    }
    pump(200);
    dispatch(a.effect, vst2::effEditClose);
    check(!IsWindow(a.editor), "first editor window destroyed");
    check(classRegistered(module), "Kivclass kept while another editor is open");
    dispatch(a.effect, vst2::effEditClose);
    check(classRegistered(module), "a second close changes nothing");
    dispatch(b.effect, vst2::effEditClose);
    check(!classRegistered(module), "Kivclass unregistered at the last close");

    // Reopening after the class was removed registers it again.
    DestroyWindow(b.frame);
    if (openInFrame(b, 600, 0)) {
        pump(100);
        check(classRegistered(module), "Kivclass registered again at the next open");
        dispatch(b.effect, vst2::effEditClose);
        check(!classRegistered(module), "and removed again at its close");
    } else {
        check(false, "editor reopens");
    }

    idleEffects.clear();
    dispatch(a.effect, vst2::effClose);
    dispatch(b.effect, vst2::effClose);
    DestroyWindow(a.frame);
    DestroyWindow(b.frame);
    pump(50);
    FreeLibrary(module);
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return renderCommand(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "editor") == 0) return editorCommand(argc, argv);
    std::fprintf(stderr, "usage: kivwinhost render DLL INPUT OUTPUT RATE SETTINGS | editor DLL PREFIX\n");
    return 2;
}
