/*
 * Simulates a window system in memory. A window handle is the address of its Node, and find checks
 * it against nodes_, so a stale or unknown handle yields null, zero, false or no action instead of
 * a bad access. Messages reach a window procedure through send, which advanceClock calls for due
 * timers and createChildWindow calls for the first paint. A class must be registered before a
 * child window can be made from it, and destroying a window takes its descendants and their timers
 * along. Counters of live bitmaps and contexts let the owner detect leaks.
 */
#include "editor/platform/headless.h"

#include <algorithm>
#include <cstring>

namespace platform {

// Held by unique_ptr so its address stays fixed while nodes_ grows; handles, parent links, timers
// and context.selected all rely on that.
struct HeadlessServices::Node {
    std::string className;
    Node* parent = nullptr;
    Rect rect{0, 0, 0, 0};
    void* userData = nullptr;
    WindowProc proc = nullptr;
    SoftBitmap canvas;
    SoftContext context; // the window's context, its canvas selected
    std::thread::id thread;
    bool ownProcess = true;
};

HeadlessServices::HeadlessServices() = default;
HeadlessServices::~HeadlessServices() = default;

HeadlessServices::Node* HeadlessServices::find(Window window) const {
    for (const auto& n : nodes_)
        if (n.get() == window) return n.get();
    return nullptr;
}

// Host windows get no procedure, so send answers 0 for them and getWindowContext answers null.
Window HeadlessServices::createHostWindow(const char* className, Rect rect, Window parent) {
    auto node = std::make_unique<Node>();
    node->className = className ? className : "";
    node->parent = find(parent);
    node->rect = rect;
    node->thread = std::this_thread::get_id();
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
}

void HeadlessServices::setOtherProcess(Window window) {
    if (Node* n = find(window)) n->ownProcess = false;
}

void HeadlessServices::setSkin(const SoftBitmap& skin) {
    skin_ = skin.width > 0 ? std::make_unique<SoftBitmap>(skin) : nullptr;
}

// Due times are absolute, so periods do not drift: from 0, a 50 ms timer advanced by 120 fires at
// 50 and 100, leaves the clock at 120 and is next due at 150.
void HeadlessServices::advanceClock(uint32_t milliseconds) {
    const uint64_t end = now_ + milliseconds;
    for (;;) {
        // Searched afresh on each pass because a handler may set or kill timers; on equal due
        // times the earlier entry in the list fires first.
        auto next = std::min_element(timers_.begin(), timers_.end(),
                                     [](const Timer& a, const Timer& b) { return a.due < b.due; });
        if (next == timers_.end() || next->due > end) break;
        now_ = next->due;
        // Rescheduled before the message goes out, and window and id are copied, because the
        // handler can change timers_ and invalidate next.
        next->due += next->interval;
        Node* window = next->window;
        const TimerId id = next->id;
        send(window, kMsgTimer, id, 0);
    }
    now_ = end;
}

intptr_t HeadlessServices::send(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Node* n = find(window);
    if (!n || !n->proc) return 0;
    return n->proc(window, message, wParam, lParam);
}

const SoftBitmap* HeadlessServices::pixels(Window window) const {
    Node* n = find(window);
    return n ? &n->canvas : nullptr;
}

Rect HeadlessServices::rectOf(Window window) const {
    Node* n = find(window);
    return n ? n->rect : Rect{0, 0, 0, 0};
}

std::vector<Window> HeadlessServices::childrenOf(Window window) const {
    std::vector<Window> out;
    for (const auto& n : nodes_)
        if (n->parent == window) out.push_back(n.get());
    return out;
}

std::string HeadlessServices::classOf(Window window) const {
    Node* n = find(window);
    return n ? n->className : std::string();
}

bool HeadlessServices::exists(Window window) const {
    return find(window) != nullptr;
}
size_t HeadlessServices::windowCount() const {
    return nodes_.size();
}

bool HeadlessServices::isRegistered(const char* className) const {
    for (const auto& c : classes_)
        if (c.name == className) return true;
    return false;
}

int HeadlessServices::liveTimers() const {
    return static_cast<int>(timers_.size());
}

// The call is counted even when a null or already registered name is refused.
bool HeadlessServices::registerClass(const char* className, WindowProc proc, void*) {
    ++registerCalls_;
    if (!className || isRegistered(className)) return false;
    classes_.push_back({className, proc});
    return true;
}

void HeadlessServices::unregisterClass(const char* className, void*) {
    ++unregisterCalls_;
    if (!className) return;
    classes_.erase(std::remove_if(classes_.begin(), classes_.end(),
                                  [&](const WindowClass& c) { return c.name == className; }),
                   classes_.end());
}

// The position is relative to the parent's outer rectangle: x 5 in a parent whose left is 100
// gives left 105, and a width of 512 gives right 617. The paint message arrives before this
// returns, so the procedure runs while the caller has neither the handle nor any user data
// attached.
Window HeadlessServices::createChildWindow(const char* className, const char*, Window parent, int x, int y,
                                           int width, int height, void*) {
    const WindowClass* cls = nullptr;
    for (const auto& c : classes_)
        if (className && c.name == className) cls = &c;
    Node* p = find(parent);
    if (!cls || !p || creationFails_) return nullptr;
    auto node = std::make_unique<Node>();
    node->className = cls->name;
    // Copied from the class, so unregistering the class later leaves existing windows working.
    node->proc = cls->proc;
    node->parent = p;
    node->rect = {p->rect.left + x, p->rect.top + y, p->rect.left + x + width, p->rect.top + y + height};
    node->canvas = SoftBitmap(width, height);
    node->context.selected = &node->canvas;
    node->thread = std::this_thread::get_id();
    nodes_.push_back(std::move(node));
    Node* created = nodes_.back().get();
    created->context.window = created;
    // A new visible window is painted.
    send(created, kMsgPaint);
    return created;
}

// Children go first, walked through the copied list from childrenOf because each recursive call
// erases from nodes_. The procedure receives no message about it.
void HeadlessServices::destroyWindow(Window window) {
    Node* n = find(window);
    if (!n) return;
    for (Window child : childrenOf(window))
        destroyWindow(child);
    // Timers hold raw Node pointers, so they must go before the node is freed.
    timers_.erase(
        std::remove_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.window == n; }),
        timers_.end());
    if (capture_ == window) capture_ = nullptr;
    nodes_.erase(std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& p) { return p.get() == n; }));
}

void HeadlessServices::setUserData(Window window, void* data) {
    if (Node* n = find(window)) n->userData = data;
}

void* HeadlessServices::getUserData(Window window) {
    Node* n = find(window);
    return n ? n->userData : nullptr;
}

// Setting an id already in use on the window replaces that timer and restarts its period. A zero
// period is refused with 0; it would keep advanceClock from ever getting past the due time.
TimerId HeadlessServices::setTimer(Window window, TimerId id, uint32_t milliseconds) {
    Node* n = find(window);
    if (!n || milliseconds == 0) return 0;
    killTimer(window, id);
    timers_.push_back({n, id, milliseconds, now_ + milliseconds});
    return id;
}

void HeadlessServices::killTimer(Window window, TimerId id) {
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [&](const Timer& t) { return t.window == window && t.id == id; }),
                  timers_.end());
}

// Each call hands out a bitmap of its own, which the caller returns through deleteBitmap to
// balance the count.
Bitmap HeadlessServices::loadSkinBitmap(void*) {
    SoftBitmap* skin = skin_ ? new SoftBitmap(*skin_) : loadEmbeddedSkin();
    if (skin) ++liveBitmaps_;
    return skin;
}

void HeadlessServices::deleteBitmap(Bitmap bitmap) {
    if (!bitmap) return;
    --liveBitmaps_;
    delete static_cast<SoftBitmap*>(bitmap);
}

// The context lives inside the node, so releasing it just lowers the count; deleteContext is for
// contexts from createMemoryContext, which are heap objects.
Context HeadlessServices::getWindowContext(Window window) {
    Node* n = find(window);
    if (!n || !n->proc) return nullptr;
    ++liveContexts_;
    return &n->context;
}

void HeadlessServices::releaseWindowContext(Window, Context context) {
    if (context) --liveContexts_;
}

Context HeadlessServices::createMemoryContext(Context) {
    ++liveContexts_;
    return new SoftContext();
}

Bitmap HeadlessServices::selectBitmap(Context context, Bitmap bitmap) {
    return softSelect(static_cast<SoftContext*>(context), bitmap);
}

void HeadlessServices::deleteContext(Context context) {
    if (!context) return;
    --liveContexts_;
    delete static_cast<SoftContext*>(context);
}

void HeadlessServices::copyRect(Context dest, int dx, int dy, int w, int h, Context source, int sx, int sy) {
    softCopy(static_cast<SoftContext*>(dest), dx, dy, w, h, static_cast<SoftContext*>(source), sx, sy);
}

void HeadlessServices::fillBlack(Context dest, int x, int y, int w, int h) {
    softFillBlack(static_cast<SoftContext*>(dest), x, y, w, h);
}

Window HeadlessServices::getParent(Window window) {
    Node* n = find(window);
    return n ? n->parent : nullptr;
}

// Truncates to size - 1 characters and always terminates: "Dialog" with size 4 gives "Dia" and
// answers 3.
int HeadlessServices::getClassName(Window window, char* name, int size) {
    Node* n = find(window);
    if (!n || !name || size <= 0) return 0;
    const int length = std::min<int>(static_cast<int>(n->className.size()), size - 1);
    std::memcpy(name, n->className.data(), size_t(length));
    name[length] = '\0';
    return length;
}

bool HeadlessServices::getWindowRect(Window window, Rect* rect) {
    Node* n = find(window);
    if (!n || !rect) return false;
    *rect = n->rect;
    return true;
}

// The top-left corner stays put and no message is sent. Windows with a procedure also get a new
// canvas that takes over the old pixels, so the picture survives until the next frame is drawn.
void HeadlessServices::resizeWindow(Window window, int width, int height) {
    Node* n = find(window);
    if (!n) return;
    n->rect.right = n->rect.left + width;
    n->rect.bottom = n->rect.top + height;
    if (n->proc) {
        SoftBitmap resized(std::max(width, 0), std::max(height, 0));
        SoftContext from;
        from.selected = &n->canvas;
        SoftContext to;
        to.selected = &resized;
        softCopy(&to, 0, 0, resized.width, resized.height, &from, 0, 0);
        n->canvas = std::move(resized);
        // Makes the canvas the context's target again even if another bitmap had been selected
        // into it.
        n->context.selected = &n->canvas;
    }
}

// Compares with the thread that created the window, recorded in its node.
bool HeadlessServices::isWindowThread(Window window) {
    Node* n = find(window);
    return n && n->thread == std::this_thread::get_id();
}

bool HeadlessServices::isOwnProcessWindow(Window window) {
    Node* n = find(window);
    return n && n->ownProcess;
}

} // namespace platform
