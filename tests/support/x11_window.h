// What the tests on a real X server ask of its windows: the children of one, how many of its pixels
// differ from a picture, and a synthetic click (XTest). Include after gtest: Xlib's macros (None,
// Bool, ...) would clash with its names.
#pragma once

#include "editor/platform/software.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <vector>

namespace kivtest {

// Plug-in interfaces pass an X window to the plug-in as a pointer.
inline void* windowPointer(Window w) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); // NOLINT(performance-no-int-to-ptr)
}

inline std::vector<Window> childrenOf(Display* d, Window w) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(d, w, &root, &parent, &kids, &count)) {
        out.assign(kids, kids + count);
        if (kids) XFree(kids);
    }
    return out;
}

// Pixels of the window's top-left corner, the picture's size, that differ from it; -1 without an image.
inline int differingPixels(Display* d, Window w, const platform::SoftBitmap& expected) {
    XImage* image =
        XGetImage(d, w, 0, 0, unsigned(expected.width), unsigned(expected.height), AllPlanes, ZPixmap);
    if (!image) return -1;
    int diff = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            diff += (XGetPixel(image, x, y) & 0xFFFFFF) != expected.at(x, y);
    XDestroyImage(image);
    return diff;
}

// A left click at (x, y) of the window, through the server as a user's would come.
inline void click(Display* d, Window w, int x, int y) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
}

} // namespace kivtest
