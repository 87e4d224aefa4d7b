// A backend without a display: windows are records in a tree with screen rectangles, class names
// and parent links; each has a pixel canvas that receives the final copy of a frame; timers fire
// when the owner advances the clock; mouse input is sent in by the owner. Used by the tests and the
// snapshot renderer. One thread at a time.
#pragma once

#include "editor/platform/platform.h"
#include "editor/platform/software.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class HeadlessServices : public Services {
  public:
    HeadlessServices();
    ~HeadlessServices() override;

    // --- What tests and tools drive ---

    // A window of the host: outer rectangle in screen coordinates, a class name, an optional parent.
    Window createHostWindow(const char* className, Rect rect, Window parent = nullptr);
    void setDialogFrame(int metric) { dialogFrame_ = metric; }
    // Makes a host window one of another process (or the system's stand-in for one).
    void setOtherProcess(Window window);
    // While set, creating a child window fails (no display, say), as a parent that is no window does.
    void setWindowCreationFails(bool fails) { creationFails_ = fails; }
    // The skin loadSkinBitmap answers from now on (copied); an empty bitmap (and no call) means the
    // library's own.
    void setSkin(const SoftBitmap& skin);

    // Advances the clock, firing every timer that falls due on the way (in time order).
    void advanceClock(uint32_t milliseconds);
    uint64_t now() const { return now_; }
    // Sends a message to a window's procedure as the system would.
    intptr_t send(Window window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    intptr_t sendMouse(Window window, uint32_t message, int x, int y) {
        return send(window, message, 0, packMousePosition(x, y));
    }

    // The window's pixels: what the last copies to it left (width x height of the window).
    const SoftBitmap* pixels(Window window) const;
    Rect rectOf(Window window) const;
    std::vector<Window> childrenOf(Window window) const;
    std::string classOf(Window window) const;
    bool exists(Window window) const;
    size_t windowCount() const;
    bool isRegistered(const char* className) const;
    int registerCalls() const { return registerCalls_; }
    int unregisterCalls() const { return unregisterCalls_; }
    int liveTimers() const;
    Window captured() const { return capture_; }
    int liveBitmaps() const { return liveBitmaps_; }
    int liveContexts() const { return liveContexts_; }

    // --- Services ---
    bool registerClass(const char* className, WindowProc proc, void* module) override;
    void unregisterClass(const char* className, void* module) override;
    Window createChildWindow(const char* className, const char* title, Window parent, int x, int y, int width,
                             int height, void* module) override;
    void destroyWindow(Window window) override;
    void setUserData(Window window, void* data) override;
    void* getUserData(Window window) override;
    TimerId setTimer(Window window, TimerId id, uint32_t milliseconds) override;
    void killTimer(Window window, TimerId id) override;
    void setCapture(Window window) override { capture_ = window; }
    void releaseCapture() override { capture_ = nullptr; }
    void setArrowCursor() override {}
    Bitmap loadSkinBitmap(void* module) override;
    void deleteBitmap(Bitmap bitmap) override;
    Context getWindowContext(Window window) override;
    void releaseWindowContext(Window window, Context context) override;
    Context createMemoryContext(Context reference) override;
    Bitmap selectBitmap(Context context, Bitmap bitmap) override;
    void deleteContext(Context context) override;
    void copyRect(Context dest, int destX, int destY, int width, int height, Context source, int sourceX,
                  int sourceY) override;
    void fillBlack(Context dest, int x, int y, int width, int height) override;
    Window getParent(Window window) override;
    int getClassName(Window window, char* name, int size) override;
    bool getWindowRect(Window window, Rect* rect) override;
    void resizeWindow(Window window, int width, int height) override;
    int dialogFrameMetric() override { return dialogFrame_; }
    intptr_t defaultWindowProc(Window, uint32_t, uintptr_t, intptr_t) override { return 0; }
    bool isWindowThread(Window window) override;
    bool isOwnProcessWindow(Window window) override;

  private:
    struct Node;
    struct Timer {
        Node* window;
        TimerId id;
        uint32_t interval;
        uint64_t due;
    };
    struct WindowClass {
        std::string name;
        WindowProc proc;
    };
    Node* find(Window window) const;

    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<WindowClass> classes_;
    std::vector<Timer> timers_;
    std::unique_ptr<SoftBitmap> skin_;
    uint64_t now_ = 0;
    int dialogFrame_ = 3;
    bool creationFails_ = false;
    Window capture_ = nullptr;
    int registerCalls_ = 0;
    int unregisterCalls_ = 0;
    int liveBitmaps_ = 0;
    int liveContexts_ = 0;
};

} // namespace platform
