// The backend of the Linux plug-in: every editor window has its own X connection. By default a
// thread of the window's own runs its messages and its timer, so the editor refreshes every 50 ms
// whatever the host's idle calls do; the thread starts when the window is created and is stopped and
// joined when it is destroyed: from then on nothing touches X. A window made for the caller's loop
// (EventLoop::kCaller, for a host with a run loop of its own) has no thread: the caller watches the
// connection's descriptor and calls pumpEvents and runTimers on the thread that made the window.
// Frames are composed in memory and presented with XPutImage. While a button is held the pointer is
// grabbed implicitly, which serves as the capture.
#include "editor/platform/platform.h"
#include "editor/platform/software.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Window creation copies proc out of this entry, so removing a class does not affect windows that
// already exist.
struct ClassEntry {
    std::string name;
    WindowProc proc;
};

// Guards classes, which may be used from several threads.
std::mutex classMutex;
std::vector<ClassEntry> classes;

struct XWindowRecord {
    ::Display* display = nullptr;
    ::Window xid = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    // The frame's pixels are the image's own (24-bit true colour, 32 bits a pixel, low byte
    // first); otherwise the image has a buffer of its own and pixels are converted one by one.
    bool framePixelsAreImage = false;
    Cursor cursor = 0;
    std::string className;
    WindowProc proc = nullptr;
    int width = 0;
    int height = 0;
    // The frame keeps this size for the life of the window. Resizing changes only width and
    // height, so a larger window shows no more than these 512 by 218 pixels.
    SoftBitmap frame{512, 218};
    // Its selected bitmap is pointed at frame on creation, which makes drawing into the window's
    // context draw into the frame.
    SoftContext context;

    std::atomic<void*> userData{nullptr};
    std::atomic<int> timerActive{0};
    std::atomic<TimerId> timerId{0};
    std::atomic<uint32_t> timerInterval{50};
    std::atomic<bool> stop{false};
    std::atomic<std::thread::id> threadId{};
    bool callerLoop = false; // EventLoop::kCaller: no thread, no wake pipe
    Clock::time_point due{}; // the timer's next tick; the loop's thread only
    // A pipe that cuts the thread's poll short: destroyWindow writes to [1] and the loop reads
    // from [0]. Both stay -1 if the pipe cannot be made.
    int wake[2] = {-1, -1};
    std::thread thread;
};

// X errors of our own connections (a host that destroys its window before closing the editor, for
// instance) are ignored; every other connection keeps the handler it had.
std::mutex errorMutex;
// Counts open connections so that the handler is installed with the first and taken out with the
// last. errorMutex guards it together with the two variables below.
int liveConnections = 0;
XErrorHandler previousHandler = nullptr;
std::vector<::Display*> ourDisplays;

int ignoreOwnErrors(::Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        // The lock covers only the lookup. The previous handler runs outside it, so a handler that
        // reaches code taking this mutex cannot deadlock.
        std::lock_guard<std::mutex> lock(errorMutex);
        if (std::find(ourDisplays.begin(), ourDisplays.end(), display) != ourDisplays.end()) return 0;
        previous = previousHandler;
    }
    return previous ? previous(display, event) : 0;
}

void addConnection(::Display* display) {
    std::lock_guard<std::mutex> lock(errorMutex);
    ourDisplays.push_back(display);
    // Only the first connection installs the handler. Doing it again would save ignoreOwnErrors as
    // its own predecessor, and an error on a foreign connection would then recurse without end.
    if (liveConnections++ == 0) previousHandler = XSetErrorHandler(ignoreOwnErrors);
}

void removeConnection(::Display* display) {
    std::lock_guard<std::mutex> lock(errorMutex);
    ourDisplays.erase(std::remove(ourDisplays.begin(), ourDisplays.end(), display), ourDisplays.end());
    if (--liveConnections == 0) {
        // Xlib reports the current handler only when it is replaced, so the old one is put back
        // first and the value returned shows whether ours was still in place.
        XErrorHandler current = XSetErrorHandler(previousHandler);
        if (current != ignoreOwnErrors) XSetErrorHandler(current); // someone else's since: keep it
        previousHandler = nullptr;
    }
}

// The window's size in its size hints, where hosts that embed it look for the size it wants (the
// base size; the program size for older readers), set again whenever the window is resized.
// No minimum or maximum: suil's GTK 2 wrapper fixes its height request to a minimum it finds when
// the window is mapped, and its Qt 5 wrapper fixes its minimum and maximum to the ones it finds
// when it wraps the window, after which the window could no longer grow or shrink.
void setSizeHints(::Display* display, ::Window xid, int width, int height) {
    XSizeHints hints{};
    hints.flags = PSize | PBaseSize;
    hints.width = hints.base_width = width;
    hints.height = hints.base_height = height;
    XSetWMNormalHints(display, xid, &hints);
}

// 0x00RRGGBB in the channel layout of a true-colour visual.
unsigned long channel(uint32_t value8, unsigned long mask) {
    // Finds the channel's lowest bit and its width from the mask, then scales the 8-bit value to
    // that width. With mask 0xF800 the shift is 11 and the width 5, so 0x80 becomes 16 and lands
    // as 0x8000.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    int bits = 0;
    while ((mask >> (shift + bits)) & 1)
        ++bits;
    // A channel wider than 8 bits gets zeros below the value: 0xFF in 10 bits becomes 0x3FC.
    const unsigned long scaled = bits >= 8 ? (value8 << (bits - 8)) : (value8 >> (8 - bits));
    return (scaled << shift) & mask;
}
unsigned long toVisual(const Visual* v, uint32_t rgb) {
    return channel((rgb >> 16) & 0xFF, v->red_mask) | channel((rgb >> 8) & 0xFF, v->green_mask) |
           channel(rgb & 0xFF, v->blue_mask);
}

void dispatch(XWindowRecord* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (w->proc) w->proc(w, message, wParam, lParam);
}

void handleEvent(XWindowRecord* w, const XEvent& e) {
    switch (e.type) {
    case Expose:
        // count tells how many Expose events still follow, so a burst of uncovered areas leads to
        // one paint, at the last of them.
        if (e.xexpose.count == 0) dispatch(w, kMsgPaint, 0, 0);
        break;
    case MotionNotify:
        // Positions are relative to the window and can be negative while a held button keeps the
        // pointer grabbed outside it.
        dispatch(w, kMsgMouseMove, 0, packMousePosition(e.xmotion.x, e.xmotion.y));
        break;
    case ButtonPress:
    case ButtonRelease: {
        const bool press = e.type == ButtonPress;
        uint32_t message = 0;
        // X numbers the right button 3. Other buttons, such as the wheel's 4 and 5, leave message
        // at 0 and are dropped.
        if (e.xbutton.button == Button1) message = press ? kMsgLeftButtonDown : kMsgLeftButtonUp;
        if (e.xbutton.button == Button3) message = press ? kMsgRightButtonDown : kMsgRightButtonUp;
        if (message) dispatch(w, message, 0, packMousePosition(e.xbutton.x, e.xbutton.y));
        break;
    }
    default:
        break;
    }
}

// Handles every event the connection holds or can read without waiting; false when the window is
// being stopped meanwhile.
bool drainEvents(XWindowRecord* w) {
    while (XPending(w->display) > 0) {
        XEvent event;
        XNextEvent(w->display, &event);
        handleEvent(w, event);
        if (w->stop.load()) return false;
    }
    return true;
}

// True when the window's timer is due at now, its next tick then set. A loop that fell behind gets
// one tick, not a burst; a timer that is off keeps its first tick one interval away.
bool timerDue(XWindowRecord* w, Clock::time_point now) {
    const auto interval = std::chrono::milliseconds(w->timerInterval.load());
    if (w->timerActive.load() == 0) {
        w->due = now + interval;
        return false;
    }
    if (now < w->due) return false;
    w->due += interval;
    if (w->due <= now) w->due = now + interval;
    return true;
}

void runWindow(XWindowRecord* w) {
    w->threadId.store(std::this_thread::get_id());
    const int xfd = ConnectionNumber(w->display);
    w->due = Clock::now() + std::chrono::milliseconds(w->timerInterval.load());
    while (!w->stop.load()) {
        if (!drainEvents(w)) return;
        const Clock::time_point now = Clock::now();
        if (timerDue(w, now)) {
            dispatch(w, kMsgTimer, w->timerId.load(), 0);
            continue;
        }
        const int timeout = static_cast<int>(std::max<long long>(
            1, std::chrono::duration_cast<std::chrono::milliseconds>(w->due - now).count()));
        pollfd fds[2] = {{xfd, POLLIN, 0}, {w->wake[0], POLLIN, 0}};
        XFlush(w->display);
        poll(fds, 2, timeout);
        if (fds[1].revents) {
            char buffer[16];
            while (read(w->wake[0], buffer, sizeof buffer) > 0) {
            }
        }
    }
}

class X11Services : public Services {
  public:
    bool registerClass(const char* className, WindowProc proc, void*) override {
        if (!className) return false;
        std::lock_guard<std::mutex> lock(classMutex);
        for (const auto& c : classes)
            if (c.name == className) return false;
        classes.push_back({className, proc});
        return true;
    }

    void unregisterClass(const char* className, void*) override {
        if (!className) return;
        std::lock_guard<std::mutex> lock(classMutex);
        classes.erase(std::remove_if(classes.begin(), classes.end(),
                                     [&](const ClassEntry& c) { return c.name == className; }),
                      classes.end());
    }

    Window createChildWindow(const char* className, const char* title, Window parent, int x, int y, int width,
                             int height, void* module) override {
        auto* w =
            static_cast<XWindowRecord*>(openWindow(className, title, parent, x, y, width, height, module));
        if (!w) return nullptr;
        if (pipe(w->wake) == 0) {
            fcntl(w->wake[0], F_SETFL, O_NONBLOCK);
            fcntl(w->wake[1], F_SETFL, O_NONBLOCK);
        }
        w->thread = std::thread(runWindow, w);
        return w;
    }

    Window createCallerLoopWindow(const char* className, const char* title, Window parent, int x, int y,
                                  int width, int height, void* module) override {
        auto* w =
            static_cast<XWindowRecord*>(openWindow(className, title, parent, x, y, width, height, module));
        if (!w) return nullptr;
        w->callerLoop = true;
        w->threadId.store(std::this_thread::get_id());
        w->due = Clock::now() + std::chrono::milliseconds(w->timerInterval.load());
        return w;
    }

    // The window, mapped, on a connection of its own; no loop runs it yet.
    static Window openWindow(const char* className, const char* title, Window parent, int x, int y, int width,
                             int height, void*) {
        WindowProc proc = nullptr;
        {
            std::lock_guard<std::mutex> lock(classMutex);
            for (const auto& c : classes)
                if (className && c.name == className) proc = c.proc;
        }
        if (!proc) return nullptr;
        ::Display* display = XOpenDisplay(nullptr);
        if (!display) return nullptr;
        addConnection(display);
        const int screen = DefaultScreen(display);
        ::Window parentId = static_cast<::Window>(reinterpret_cast<uintptr_t>(parent));
        if (parentId == 0) parentId = RootWindow(display, screen);
        // A parent that is no window (gone already, or never one) gives no editor window.
        XWindowAttributes parentAttributes{};
        if (!XGetWindowAttributes(display, parentId, &parentAttributes)) {
            removeConnection(display);
            XCloseDisplay(display);
            return nullptr;
        }

        auto* w = new XWindowRecord();
        w->display = display;
        w->className = className;
        w->proc = proc;
        w->width = width;
        w->height = height;
        w->context.selected = &w->frame;
        w->context.window = w;

        Visual* visual = DefaultVisual(display, screen);
        const int depth = DefaultDepth(display, screen);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(display, screen);
        attributes.border_pixel = 0;
        attributes.colormap = DefaultColormap(display, screen);
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
        w->xid = XCreateWindow(display, parentId, x, y, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, depth, InputOutput, visual,
                               CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
        if (title) XStoreName(display, w->xid, title);
        setSizeHints(display, w->xid, width, height);
        // XEmbed's info (version 0, not asking to be mapped), set before anything reaches the
        // server: an embedding host reads it when it learns of the child.
        const Atom xembedInfo = XInternAtom(display, "_XEMBED_INFO", False);
        const unsigned long info[2] = {0, 0};
        XChangeProperty(display, w->xid, xembedInfo, xembedInfo, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(info), 2);
        w->cursor = XCreateFontCursor(display, XC_left_ptr);
        XDefineCursor(display, w->xid, w->cursor);
        w->gc = XCreateGC(display, w->xid, 0, nullptr);
        const bool standardLayout = depth == 24 && visual->red_mask == 0xFF0000 &&
                                    visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF &&
                                    ImageByteOrder(display) == LSBFirst;
        if (standardLayout) {
            w->image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                    reinterpret_cast<char*>(w->frame.pixels.data()),
                                    static_cast<unsigned>(w->frame.width),
                                    static_cast<unsigned>(w->frame.height), 32, w->frame.width * 4);
            w->framePixelsAreImage = w->image && w->image->bits_per_pixel == 32;
            if (w->image && !w->framePixelsAreImage) {
                w->image->data = nullptr;
                XDestroyImage(w->image);
                w->image = nullptr;
            }
        }
        if (!w->image) {
            w->image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                    static_cast<unsigned>(w->frame.width),
                                    static_cast<unsigned>(w->frame.height), 32, 0);
            if (w->image) {
                w->image->data =
                    static_cast<char*>(calloc(size_t(w->image->bytes_per_line), size_t(w->frame.height)));
                if (!w->image->data) {
                    XDestroyImage(w->image);
                    w->image = nullptr;
                }
            }
        }
        XMapWindow(display, w->xid);
        XFlush(display);
        return w;
    }

    void destroyWindow(Window window) override {
        auto* w = static_cast<XWindowRecord*>(window);
        if (!w) return;
        // Set before the wake-up byte is written. In the other order the thread could wake, see
        // the flag still clear, drain the byte and go back to sleep.
        w->stop.store(true);
        if (w->wake[1] >= 0) {
            const char c = 1;
            (void)!write(w->wake[1], &c, 1);
        }
        if (w->thread.joinable()) {
            if (w->thread.get_id() == std::this_thread::get_id())
                w->thread.detach(); // not expected: the window's own messages never destroy it
            else
                w->thread.join();
        }
        if (w->image) {
            // A converted image keeps its pointer, so XDestroyImage frees the calloc buffer.
            if (w->framePixelsAreImage) w->image->data = nullptr; // the frame owns the pixels
            XDestroyImage(w->image);
        }
        if (w->gc) XFreeGC(w->display, w->gc);
        XDestroyWindow(w->display, w->xid);
        if (w->cursor) XFreeCursor(w->display, w->cursor);
        // Waits for the server to process everything, so that late errors arrive while this
        // display is still listed as ours and are ignored.
        XSync(w->display, False);
        removeConnection(w->display);
        XCloseDisplay(w->display);
        for (int fd : w->wake)
            if (fd >= 0) ::close(fd);
        delete w;
    }

    int eventDescriptor(Window window) override {
        auto* w = static_cast<XWindowRecord*>(window);
        return w && w->callerLoop ? ConnectionNumber(w->display) : -1;
    }
    void pumpEvents(Window window) override {
        auto* w = static_cast<XWindowRecord*>(window);
        if (!w || !w->callerLoop) return;
        drainEvents(w);
        XFlush(w->display);
    }
    void runTimers(Window window) override {
        auto* w = static_cast<XWindowRecord*>(window);
        if (!w || !w->callerLoop) return;
        if (timerDue(w, Clock::now())) dispatch(w, kMsgTimer, w->timerId.load(), 0);
        XFlush(w->display);
    }

    void setUserData(Window window, void* data) override {
        if (window) static_cast<XWindowRecord*>(window)->userData.store(data);
    }
    void* getUserData(Window window) override {
        return window ? static_cast<XWindowRecord*>(window)->userData.load() : nullptr;
    }

    TimerId setTimer(Window window, TimerId id, uint32_t milliseconds) override {
        auto* w = static_cast<XWindowRecord*>(window);
        // Returns 0 as the failure value for a null window or a zero interval.
        if (!w || milliseconds == 0) return 0;
        // Each window has one timer, and a second call replaces it. The active flag is set last so
        // that the thread finds id and interval in place once it sees the flag.
        w->timerId.store(id);
        w->timerInterval.store(milliseconds);
        w->timerActive.store(1);
        return id;
    }
    void killTimer(Window window, TimerId id) override {
        auto* w = static_cast<XWindowRecord*>(window);
        // An id other than the current one is ignored.
        if (w && w->timerId.load() == id) w->timerActive.store(0);
    }

    void setCapture(Window) override {}
    void releaseCapture() override {}
    // Nothing to do per message: the arrow was attached to the window when it was created.
    void setArrowCursor() override {}

    Bitmap loadSkinBitmap(void*) override { return loadEmbeddedSkin(); }
    void deleteBitmap(Bitmap bitmap) override { delete static_cast<SoftBitmap*>(bitmap); }

    Context getWindowContext(Window window) override {
        // The context is part of the window's record, so releasing it does nothing and it must not
        // be passed to deleteContext, which frees those from createMemoryContext.
        return window ? &static_cast<XWindowRecord*>(window)->context : nullptr;
    }
    void releaseWindowContext(Window, Context) override {}
    Context createMemoryContext(Context) override { return new SoftContext(); }
    Bitmap selectBitmap(Context context, Bitmap bitmap) override {
        return softSelect(static_cast<SoftContext*>(context), bitmap);
    }
    void deleteContext(Context context) override { delete static_cast<SoftContext*>(context); }

    void copyRect(Context dest, int dx, int dy, int width, int height, Context source, int sx,
                  int sy) override {
        auto* d = static_cast<SoftContext*>(dest);
        // The copy lands in memory first; only a window's context goes on to send the area to the
        // screen.
        softCopy(d, dx, dy, width, height, static_cast<SoftContext*>(source), sx, sy);
        if (!d || !d->window) return;
        auto* w = static_cast<XWindowRecord*>(d->window);
        // Limits the area to both the frame and the window: dx -10 with width 100 presents columns
        // 0 to 89. Parts the source did not cover are sent again as the frame holds them.
        const int x0 = std::max(dx, 0), y0 = std::max(dy, 0);
        const int x1 = std::min({dx + width, w->frame.width, w->width});
        const int y1 = std::min({dy + height, w->frame.height, w->height});
        if (!w->image || x1 <= x0 || y1 <= y0) return;
        if (!w->framePixelsAreImage) {
            // Only the changed area is converted, pixel by pixel, into the image's own buffer.
            const Visual* v = DefaultVisual(w->display, DefaultScreen(w->display));
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    XPutPixel(w->image, x, y, toVisual(v, w->frame.at(x, y)));
        }
        // Frame and window share their origin, so source and target positions are the same.
        XPutImage(w->display, w->xid, w->gc, w->image, x0, y0, x0, y0, static_cast<unsigned>(x1 - x0),
                  static_cast<unsigned>(y1 - y0));
        XFlush(w->display);
    }
    void fillBlack(Context dest, int x, int y, int width, int height) override {
        softFillBlack(static_cast<SoftContext*>(dest), x, y, width, height);
    }

    // The host's windows are the host's: the walk of window fitting does not climb into them.
    Window getParent(Window) override { return nullptr; }
    int getClassName(Window window, char* name, int size) override {
        auto* w = static_cast<XWindowRecord*>(window);
        if (!w || !name || size <= 0) return 0;
        const int length = std::min<int>(static_cast<int>(w->className.size()), size - 1);
        std::memcpy(name, w->className.data(), size_t(length));
        name[length] = '\0';
        return length;
    }
    bool getWindowRect(Window window, Rect* rect) override {
        auto* w = static_cast<XWindowRecord*>(window);
        if (!w || !rect) return false;
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates(w->display, w->xid, DefaultRootWindow(w->display), 0, 0, &rootX, &rootY,
                              &child);
        *rect = {rootX, rootY, rootX + w->width, rootY + w->height};
        return true;
    }
    void resizeWindow(Window window, int width, int height) override {
        auto* w = static_cast<XWindowRecord*>(window);
        if (!w || width <= 0 || height <= 0) return;
        w->width = width;
        w->height = height;
        setSizeHints(w->display, w->xid, width, height);
        XResizeWindow(w->display, w->xid, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFlush(w->display);
    }
    int dialogFrameMetric() override { return 0; }
    // Only the editor's own window is known here, and it is ours.
    bool isOwnProcessWindow(Window window) override { return window != nullptr; }
    intptr_t defaultWindowProc(Window, uint32_t, uintptr_t, intptr_t) override { return 0; }
    bool isWindowThread(Window window) override {
        auto* w = static_cast<XWindowRecord*>(window);
        return w && w->threadId.load() == std::this_thread::get_id();
    }
    bool hostSizesFrame() override { return true; }
    uintptr_t nativeHandle(Window window) override {
        auto* w = static_cast<XWindowRecord*>(window);
        return w ? static_cast<uintptr_t>(w->xid) : 0;
    }
};

} // namespace

Services& builtInServices() {
    static X11Services instance;
    return instance;
}

} // namespace platform
