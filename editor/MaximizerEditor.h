// The plug-in's skinned editor: a child window in the host's window, composed from pieces of one
// bitmap, refreshed by its own 50 ms timer and operated with the mouse.
#pragma once

#include "dsp/relaxed.h"
#include "editor/editor_host.h"
#include "editor/platform/platform.h"

#include <atomic>
#include <cstdint>

namespace editor {

// Interactions in progress (dragMode).
enum DragMode : uint8_t {
    kDragNone = 0,
    kDragMeterGain = 1,
    kDragAbout = 3,
    kDragHiBoost = 4,
    kDragGainFine = 5,
    kDragOutGain = 6,
    kDragDullSharp = 7,
    kDragBodyBoost = 8,
    kDragBassFreq = 9,
    kDragTrebleFreq = 10,
    kDragBassBoost = 11,
    kDragMidBoost = 12,
    kDragMidFreq = 13,
};

// Kinds of numeric readout.
enum NumberKind : int { kNumberDb, kNumberPercent, kNumberHz, kNumberInf };

class MaximizerEditor {
  public:
    explicit MaximizerEditor(EditorHost& host);
    ~MaximizerEditor();
    MaximizerEditor(const MaximizerEditor&) = delete;
    MaximizerEditor& operator=(const MaximizerEditor&) = delete;

    // The window's size for the current EQ Display.
    int width() const;
    int height() const;
    // Makes the window in parent; false (and nothing held) when no window could be made. With
    // EventLoop::kCaller the window runs on the caller's loop (platform.h): the caller watches
    // eventDescriptor and calls pumpEvents and runTimers, on the thread that opened it.
    bool open(void* parent, platform::EventLoop loop = platform::EventLoop::kBackend);
    void close();
    int eventDescriptor() const;
    void pumpEvents();
    void runTimers();
    // The host's idle call, on its user-interface thread.
    void idle();

    // Clears meters and interaction state, the channel panel closed.
    void applyDefaults();

    // One frame: composes the canvas, advances meter decay and shutter, copies it to the window.
    void drawEditor();
    void drawNumber(double value, int x, int y, NumberKind kind, int reserved);

    static intptr_t editorWindowProc(platform::Window window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam);
    void onMouseMove(intptr_t lParam);
    void onLeftButtonDown(intptr_t lParam);
    void onRightButtonDown(intptr_t lParam);
    void onButtonUp();
    void onTimerTick();

    EditorHost& host;
    platform::Window window = nullptr;
    int16_t mouseX = 0;
    int16_t mouseY = 0;
    platform::TimerId timerId = 0;
    platform::Bitmap savedBitmap = nullptr;
    platform::Bitmap skinBitmap = nullptr;
    platform::Context windowDc = nullptr;
    platform::Context skinDc = nullptr;
    uint8_t dragMode = kDragNone;
    uint8_t dragByLeftButton = 0;
    char numberText[16] = {};
    int32_t dragStartX = 0;
    float dragStartValue = 0.0f;
    // Read by the window's thread, which may not be the thread that opens and closes.
    std::atomic<int32_t> isOpen{0};
    // The channel panel: unlocked by the corner button, its shutter sliding in 20 steps.
    dsp::RelaxedInt channelPanelOpen{0};
    dsp::Relaxed<int8_t> channelPanelShutter{0};

  private:
    int eqIndex() const;
    void fitNow();
    void copyPiece(int piece);
    void copyPieceAt(int piece, int destX, int destY, int width);
    // A click or a reset: one whole gesture on one parameter.
    void push(int index, float nativeValue);
    void startDrag(uint8_t mode);
    void applyDrag();
    void drawMeters();

    // EQ Display as the window was last fitted to (the host may change it at any time).
    dsp::Relaxed<int32_t> fittedEqDisplay_{-1};
    // Where the host sizes its own frame: the height to announce at the next idle call, 0 for none.
    dsp::Relaxed<int32_t> hostSizeRequest_{0};
};

// Editor heights indexed by EQ Display (hidden, shown); the width is always 512.
extern const int16_t editorHeights[2];
constexpr int kEditorWidth = 512;

} // namespace editor
