// The window and drawing services the editor uses, one operation for each Win32 call it makes.
// The editor logic is written once against Services; a backend supplies them:
//   - win32.cpp    Windows DLLs (USER32 / GDI32, one to one),
//   - x11.cpp      the Linux .so (own X connection; its own event thread, or the caller's loop),
//   - headless.cpp tests and snapshots (in-memory window tree, pixel canvases, a clock tests drive).
// services() answers the backend in use: the one built in by default, or one installed with
// setServices (tests and the snapshot renderer install the headless backend).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using Window = void*;  // HWND
using Context = void*; // HDC
using Bitmap = void*;  // HBITMAP
using TimerId = uintptr_t;

// Window messages, with the Win32 numbers so a Windows backend passes them through unchanged.
enum Message : uint32_t {
    kMsgPaint = 0x000F,           // WM_PAINT
    kMsgEraseBackground = 0x0014, // WM_ERASEBKGND
    kMsgTimer = 0x0113,           // WM_TIMER, wParam = timer id
    kMsgMouseMove = 0x0200,       // WM_MOUSEMOVE, lParam = position
    kMsgLeftButtonDown = 0x0201,  // WM_LBUTTONDOWN
    kMsgLeftButtonUp = 0x0202,    // WM_LBUTTONUP
    kMsgRightButtonDown = 0x0204, // WM_RBUTTONDOWN
    kMsgRightButtonUp = 0x0205,   // WM_RBUTTONUP
};

// The window procedure of a class: called for every message of every window of that class.
using WindowProc = intptr_t (*)(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Mouse positions travel in lParam: x in the low 16 bits, y in the high 16 bits, both signed.
inline intptr_t packMousePosition(int x, int y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                                 static_cast<uint16_t>(x));
}
inline int16_t mouseXOf(intptr_t lParam) {
    return static_cast<int16_t>(static_cast<uint32_t>(lParam) & 0xFFFF);
}
inline int16_t mouseYOf(intptr_t lParam) {
    return static_cast<int16_t>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFF);
}

// Outer window rectangle in screen coordinates (RECT).
struct Rect {
    int32_t left, top, right, bottom;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};

// Who runs a window's messages and its timer.
//   kBackend: the backend (the X11 backend on a thread of the window's own).
//   kCaller:  the thread that creates the window, which becomes the window's thread: the backend
//             starts no thread; the creator calls pumpEvents whenever eventDescriptor is readable
//             and runTimers often (every 20 ms or so); the window's timer then fires from there
//             at its own interval. Destroyed on the same thread.
// A backend whose windows already run on the thread that creates them (Win32, headless) treats both
// alike and has no descriptor.
enum class EventLoop { kBackend, kCaller };

// Resource id of the skin bitmap in the library.
constexpr int kSkinResourceId = 157;

class Services {
  public:
    virtual ~Services() = default;

    // RegisterClassA / UnregisterClassA: style 0, no extra bytes, no icon, the arrow cursor, the
    // button-face brush, proc, module.
    virtual bool registerClass(const char* className, WindowProc proc, void* module) = 0;
    virtual void unregisterClass(const char* className, void* module) = 0;

    // CreateWindowExA (extended style 0, WS_CHILD | WS_VISIBLE) / DestroyWindow.
    virtual Window createChildWindow(const char* className, const char* title, Window parent, int x, int y,
                                     int width, int height, void* module) = 0;
    virtual void destroyWindow(Window window) = 0;
    // The same, the window run by its creator's loop (EventLoop::kCaller). A backend whose windows
    // run on the thread that creates them anyway makes an ordinary one.
    virtual Window createCallerLoopWindow(const char* className, const char* title, Window parent, int x,
                                          int y, int width, int height, void* module) {
        return createChildWindow(className, title, parent, x, y, width, height, module);
    }

    // For a window of EventLoop::kCaller: the file descriptor that becomes readable when the window
    // has events (-1 for none), the handling of every event pending (call it on every timer round
    // too: events the connection has read already leave the descriptor quiet), and the window's
    // timer when it is due. Nothing for a window whose backend runs it.
    virtual int eventDescriptor(Window) { return -1; }
    virtual void pumpEvents(Window) {}
    virtual void runTimers(Window) {}

    // SetWindowLongA / GetWindowLongA with GWL_USERDATA.
    virtual void setUserData(Window window, void* data) = 0;
    virtual void* getUserData(Window window) = 0;

    // SetTimer (no callback: kMsgTimer arrives with the answered id) / KillTimer.
    virtual TimerId setTimer(Window window, TimerId id, uint32_t milliseconds) = 0;
    virtual void killTimer(Window window, TimerId id) = 0;

    // SetCapture / ReleaseCapture.
    virtual void setCapture(Window window) = 0;
    virtual void releaseCapture() = 0;

    // LoadCursorA(nullptr, IDC_ARROW) followed by SetCursor.
    virtual void setArrowCursor() = 0;

    // LoadImageA(module, kSkinResourceId, IMAGE_BITMAP, 0, 0, 0) / DeleteObject.
    virtual Bitmap loadSkinBitmap(void* module) = 0;
    virtual void deleteBitmap(Bitmap bitmap) = 0;

    // GetDC / ReleaseDC.
    virtual Context getWindowContext(Window window) = 0;
    virtual void releaseWindowContext(Window window, Context context) = 0;

    // CreateCompatibleDC / SelectObject (answers the bitmap selected before) / DeleteDC.
    virtual Context createMemoryContext(Context reference) = 0;
    virtual Bitmap selectBitmap(Context context, Bitmap bitmap) = 0;
    virtual void deleteContext(Context context) = 0;

    // BitBlt with SRCCOPY: inside a memory context, or from it to a window context (the final
    // copy of a frame).
    virtual void copyRect(Context dest, int destX, int destY, int width, int height, Context source,
                          int sourceX, int sourceY) = 0;
    // BitBlt with BLACKNESS.
    virtual void fillBlack(Context dest, int x, int y, int width, int height) = 0;

    // GetParent (null for none), GetClassNameA (answers the length copied), GetWindowRect,
    // SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE),
    // GetSystemMetrics(SM_CYDLGFRAME). A window of another thread is resized without waiting for
    // that thread (SWP_ASYNCWINDOWPOS).
    virtual Window getParent(Window window) = 0;
    virtual int getClassName(Window window, char* name, int size) = 0;
    virtual bool getWindowRect(Window window, Rect* rect) = 0;
    virtual void resizeWindow(Window window, int width, int height) = 0;
    virtual int dialogFrameMetric() = 0;

    // True when the window belongs to this process (GetWindowThreadProcessId(window, &pid) and
    // pid == GetCurrentProcessId()) and is not the system's stand-in for another process's window
    // (wine's for a host's X window): the fitting never resizes another process's window.
    virtual bool isOwnProcessWindow(Window window) = 0;

    // DefWindowProcA.
    virtual intptr_t defaultWindowProc(Window window, uint32_t message, uintptr_t wParam,
                                       intptr_t lParam) = 0;

    // True on the thread that runs the window's messages (GetWindowThreadProcessId(window) ==
    // GetCurrentThreadId()); work asked for on another thread is handed to the next timer tick.
    virtual bool isWindowThread(Window window) = 0;

    // True where the host sizes its own frame around the editor (Linux): the editor then resizes
    // only its own window and asks the host with audioMasterSizeWindow, instead of resizing the
    // host's windows itself.
    virtual bool hostSizesFrame() { return false; }
    // The window system's own handle of a window (the HWND, the X window id), for a host that
    // embeds it by that handle.
    virtual uintptr_t nativeHandle(Window window) { return reinterpret_cast<uintptr_t>(window); }
};

// The backend in use.
Services& services();
// Installs a backend (nullptr restores the built-in one). Not for use while an editor is open.
void setServices(Services* backend);
// The backend built into this binary: Win32 on Windows, X11 on Linux.
Services& builtInServices();

} // namespace platform
