// The plug-in's skinned editor: a child window in the host's window, composed from pieces of one
// bitmap, refreshed by its own 50 ms timer and operated with the mouse.
#pragma once

#include "dsp/relaxed.h"
#include "editor/platform/platform.h"
#include "plugin/vst2/effect_base.h"

#include <atomic>
#include <cstdint>

class Maximizer;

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

class MaximizerEditor : public vst2::AEffEditor {
  public:
    explicit MaximizerEditor(Maximizer* plugin);
    ~MaximizerEditor() override;

    bool getRect(vst2::ERect** rect) override;
    bool open(void* parent) override;
    void close() override;
    void idle() override;
    void update() override;

    // Puts every parameter at its default native value and clears meters and interaction state.
    void applyDefaults();
    // Resizes the editor window and the host's tight wrappers after EQ Display changed. Called on
    // another thread than the window's, the work is done at the next timer tick.
    void fitHostWindow();

    // One frame: composes the canvas, advances meter decay and shutter, copies it to the window.
    void drawEditor();
    void drawNumber(double value, int x, int y, NumberKind kind, int reserved);

    static intptr_t editorWindowProc(platform::Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void onMouseMove(intptr_t lParam);
    void onLeftButtonDown(intptr_t lParam);
    void onRightButtonDown(intptr_t lParam);
    void onButtonUp();
    void onTimerTick();

    // Number of editor windows open in the process.
    static int32_t openEditorCount();

    Maximizer* plugin;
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
    vst2::ERect editorRect = {0, 0, 0, 0};

  private:
    void fitNow();
    void copyPiece(int piece);
    void copyPieceAt(int piece, int destX, int destY, int width);
    void push(int index, float nativeValue);
    void applyDrag();
    void drawMeters();

    // A fit asked for on another thread, done by the next tick.
    Relaxed<int32_t> fitPending{0};
    // Where the host sizes its own frame: the height to announce at the next idle call, 0 for none.
    Relaxed<int32_t> hostSizeRequest{0};
};

// Editor heights indexed by EQ Display (hidden, shown); the width is always 512.
extern const int16_t editorHeights[2];
constexpr int kEditorWidth = 512;
