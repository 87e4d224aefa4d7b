// The Windows backend of the editor's services: each operation is the one USER32 or GDI32 call it
// is named after, with the arguments the editor's window and drawing code expects.
#if defined(_WIN32)

#include "editor/platform/platform.h"

#include <windows.h>

namespace platform {
namespace {

// Window procedures of the registered classes. Windows calls a WNDPROC (stdcall on 32-bit); the
// editor's procedure has the platform's own signature, so one trampoline per class slot forwards
// each message. The editor registers a single class; a few slots leave room to spare.
constexpr int kClassSlots = 4;

// One registered class, identified by name and module together. A null proc marks the slot as
// free.
struct ClassSlot {
    char name[64];
    WindowProc proc;
    void* module;
};
// Static storage starts zeroed, so all slots begin free.
ClassSlot classSlots[kClassSlots];

// Windows passes no class identity to a window procedure, so the slot number is compiled into each
// instance. A message that arrives while the slot is empty gets the system's default handling.
template <int Slot> LRESULT CALLBACK trampoline(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const WindowProc proc = classSlots[Slot].proc;
    if (!proc) return DefWindowProcA(window, message, wParam, lParam);
    return static_cast<LRESULT>(
        proc(window, message, static_cast<uintptr_t>(wParam), static_cast<intptr_t>(lParam)));
}

// Entry i must be trampoline<i>: registerClass picks the procedure by the index of the slot it
// filled.
constexpr WNDPROC kTrampolines[kClassSlots] = {trampoline<0>, trampoline<1>, trampoline<2>, trampoline<3>};

bool sameName(const char* a, const char* b) {
    return lstrcmpA(a, b) == 0;
}

int slotOf(const char* className, void* module) {
    for (int i = 0; i < kClassSlots; ++i)
        if (classSlots[i].proc && classSlots[i].module == module && sameName(classSlots[i].name, className))
            return i;
    return -1;
}

class Win32Services final : public Services {
  public:
    bool registerClass(const char* className, WindowProc proc, void* module) override {
        // A name already held for this module keeps its slot and only has its procedure replaced.
        int slot = slotOf(className, module);
        if (slot < 0) {
            for (int i = 0; i < kClassSlots && slot < 0; ++i)
                if (!classSlots[i].proc) slot = i;
            // A name may have at most 63 characters plus the terminator. A longer one is refused
            // rather than cut, since slotOf compares whole names and would not find a shortened
            // one.
            if (slot < 0 || lstrlenA(className) >= static_cast<int>(sizeof classSlots[0].name)) return false;
            lstrcpynA(classSlots[slot].name, className, sizeof classSlots[slot].name);
            classSlots[slot].module = module;
        }
        // Set before RegisterClassA, so the trampoline has its target before any window of the
        // class can exist.
        classSlots[slot].proc = proc;

        WNDCLASSA wc = {};
        wc.style = 0;
        wc.lpfnWndProc = kTrampolines[slot];
        wc.cbClsExtra = 0;
        wc.cbWndExtra = 0;
        wc.hInstance = static_cast<HINSTANCE>(module);
        wc.hIcon = nullptr;
        // The stock cursor and the system colour brush below are shared objects of Windows and
        // must not be freed here.
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        wc.lpszMenuName = nullptr;
        wc.lpszClassName = className;
        return RegisterClassA(&wc) != 0;
    }

    void unregisterClass(const char* className, void* module) override {
        UnregisterClassA(className, static_cast<HINSTANCE>(module));
        const int slot = slotOf(className, module);
        // Emptying the slot makes it available to the next registration and sends its trampoline
        // to DefWindowProcA.
        if (slot >= 0) classSlots[slot] = ClassSlot{};
    }

    Window createChildWindow(const char* className, const char* title, Window parent, int x, int y, int width,
                             int height, void* module) override {
        // Windows sends the first messages, WM_CREATE among them, before this call returns, so the
        // class procedure runs while user data set by the caller afterwards is still null.
        return CreateWindowExA(0, className, title, WS_CHILD | WS_VISIBLE, x, y, width, height,
                               static_cast<HWND>(parent), nullptr, static_cast<HINSTANCE>(module), nullptr);
    }

    void destroyWindow(Window window) override { DestroyWindow(static_cast<HWND>(window)); }

    // The user-data slot holds a pointer: GWL_USERDATA on 32-bit, its pointer-wide form on 64-bit.
    void setUserData(Window window, void* data) override {
#if defined(_WIN64)
        SetWindowLongPtrA(static_cast<HWND>(window), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
#else
        SetWindowLongA(static_cast<HWND>(window), GWL_USERDATA, reinterpret_cast<LONG>(data));
#endif
    }

    void* getUserData(Window window) override {
#if defined(_WIN64)
        return reinterpret_cast<void*>(GetWindowLongPtrA(static_cast<HWND>(window), GWLP_USERDATA));
#else
        return reinterpret_cast<void*>(GetWindowLongA(static_cast<HWND>(window), GWL_USERDATA));
#endif
    }

    TimerId setTimer(Window window, TimerId id, uint32_t milliseconds) override {
        // With no callback the ticks arrive as WM_TIMER through the window procedure. Setting an
        // id that is already running on the window restarts it with the new interval.
        return static_cast<TimerId>(
            SetTimer(static_cast<HWND>(window), static_cast<UINT_PTR>(id), milliseconds, nullptr));
    }

    void killTimer(Window window, TimerId id) override {
        KillTimer(static_cast<HWND>(window), static_cast<UINT_PTR>(id));
    }

    void setCapture(Window window) override {
        SetCapture(static_cast<HWND>(window));
    }
    void releaseCapture() override {
        ReleaseCapture();
    }

    void setArrowCursor() override {
        SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
    }

    Bitmap loadSkinBitmap(void* module) override {
        // Zero width and height without a default-size flag keep the resource's own dimensions.
        // The caller owns the result and gives it back through deleteBitmap.
        return LoadImageA(static_cast<HINSTANCE>(module), MAKEINTRESOURCEA(kSkinResourceId), IMAGE_BITMAP, 0,
                          0, 0);
    }

    void deleteBitmap(Bitmap bitmap) override {
        // GDI does not delete a bitmap that is still selected into a context, so the previous one
        // has to be selected back first.
        DeleteObject(static_cast<HGDIOBJ>(bitmap));
    }

    Context getWindowContext(Window window) override {
        // Each context taken here needs a matching releaseWindowContext, made from the same
        // thread.
        return GetDC(static_cast<HWND>(window));
    }

    void releaseWindowContext(Window window, Context context) override {
        ReleaseDC(static_cast<HWND>(window), static_cast<HDC>(context));
    }

    Context createMemoryContext(Context reference) override {
        // A new memory context holds a 1 by 1 monochrome bitmap, so a real one must be selected
        // before drawing.
        return CreateCompatibleDC(static_cast<HDC>(reference));
    }

    Bitmap selectBitmap(Context context, Bitmap bitmap) override {
        // The returned bitmap is the one replaced; keep it to restore before the context is
        // deleted.
        return SelectObject(static_cast<HDC>(context), static_cast<HGDIOBJ>(bitmap));
    }

    void deleteContext(Context context) override {
        DeleteDC(static_cast<HDC>(context));
    }

    void copyRect(Context dest, int destX, int destY, int width, int height, Context source, int sourceX,
                  int sourceY) override {
        BitBlt(static_cast<HDC>(dest), destX, destY, width, height, static_cast<HDC>(source), sourceX,
               sourceY, SRCCOPY);
    }

    void fillBlack(Context dest, int x, int y, int width, int height) override {
        // BLACKNESS ignores the source, which is why a null context is enough.
        BitBlt(static_cast<HDC>(dest), x, y, width, height, nullptr, 0, 0, BLACKNESS);
    }

    Window getParent(Window window) override {
        return GetParent(static_cast<HWND>(window));
    }

    int getClassName(Window window, char* name, int size) override {
        return GetClassNameA(static_cast<HWND>(window), name, size);
    }

    bool getWindowRect(Window window, Rect* rect) override {
        RECT r;
        // On failure the caller's rectangle is left as it was. On success it holds screen
        // coordinates, not ones relative to the parent.
        if (!GetWindowRect(static_cast<HWND>(window), &r)) return false;
        rect->left = r.left;
        rect->top = r.top;
        rect->right = r.right;
        rect->bottom = r.bottom;
        return true;
    }

    void resizeWindow(Window window, int width, int height) override {
        // These flags make SetWindowPos ignore the position and the insert-after handle, so the
        // zeros and the null passed below have no effect.
        UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
        // Another thread's window gets the request posted: this thread never waits for that one.
        if (!isWindowThread(window)) flags |= SWP_ASYNCWINDOWPOS;
        SetWindowPos(static_cast<HWND>(window), nullptr, 0, 0, width, height, flags);
    }

    int dialogFrameMetric() override {
        return GetSystemMetrics(SM_CYDLGFRAME);
    }

    // Under wine a window of another X client that ours is embedded in (a host's container) is
    // represented by a window of this process and thread, class "__wine_x11_foreign_window"; it
    // stands for the other process's window and counts as that process's.
    bool isOwnProcessWindow(Window window) override {
        const HWND hwnd = static_cast<HWND>(window);
        DWORD process = 0;
        // A thread id of 0 means the handle is no window, and that counts as foreign.
        if (GetWindowThreadProcessId(hwnd, &process) == 0 || process != GetCurrentProcessId()) return false;
        // Zeroed so that a failed name lookup compares as an empty string and the window still
        // counts as our own.
        char name[64] = {};
        GetClassNameA(hwnd, name, sizeof name);
        return lstrcmpA(name, "__wine_x11_foreign_window") != 0;
    }

    intptr_t defaultWindowProc(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        return static_cast<intptr_t>(DefWindowProcA(
            static_cast<HWND>(window), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)));
    }

    bool isWindowThread(Window window) override {
        // An invalid window yields thread id 0, which matches no running thread, so the answer is
        // false.
        return GetWindowThreadProcessId(static_cast<HWND>(window), nullptr) == GetCurrentThreadId();
    }
};

} // namespace

Services& builtInServices() {
    // Built on the first call and shared by all callers.
    static Win32Services instance;
    return instance;
}

} // namespace platform

#endif // _WIN32
