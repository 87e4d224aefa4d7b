#include "editor/MaximizerEditor.h"

#include "dsp/coefficients.h"
#include "dsp/tables.h"
#include "editor/atlas.h"
#include "params/number_text.h"
#include "params/parameter_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace editor {

using dsp::truncOf;
using platform::services;
using namespace params; // the parameter indices

// Indexed by eqIndex(): 133 rows with the EQ part hidden, 218 with it shown.
const int16_t editorHeights[2] = {133, 218};

namespace {

const char kClassName[] = "Kivclass";
const char kWindowTitle[] = "Kiv";
constexpr platform::TimerId kRefreshTimer = 1;
// One tick is also the pace of drags, of the shutter and of the meter decay, since these advance
// by a fixed step per tick or per drawing. A change here alters their speed as well as the frame
// rate.
constexpr uint32_t kRefreshMilliseconds = 50;

// Editor windows open in the process; the class is registered while it is above 0.
int32_t openWindows = 0;

// The shape by steps along Full, Smooth, Falling, round again at either end.
dsp::Shape shifted(dsp::Shape shape, int by) {
    return static_cast<dsp::Shape>((static_cast<int>(shape) + 3 + by) % 3);
}

// trunc(v) limited to 0..limit; -1 for anything that is not a number.
int tableIndex(double v, int limit) {
    // Only NaN differs from itself. It has to be caught before the cast, where converting it to
    // int would be undefined. Values between -1 and 0 truncate to 0, while -1 and below also give
    // -1, so callers treat a negative result as "draw nothing".
    if (!(v == v)) return -1;
    if (v >= limit) return limit;
    if (v <= -1.0) return -1;
    return static_cast<int>(v);
}

// All four limits are inclusive, so a box from 6 to 20 is 15 pixels wide.
bool inside(int x, int y, int x0, int x1, int y0, int y1) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

// dsp::Relaxed float += step, at most top (decay arithmetic in double, stored as float).
float raised(float value, double step, double top) {
    return static_cast<float>(std::min(double(value) + step, top));
}

// The parameter a drag mode changes, -1 for none.
int dragParameter(uint8_t mode) {
    // Both gain modes edit the same parameter and differ only in how applyDrag computes the value.
    // kDragNone and kDragAbout fall to -1, which keeps startDrag, applyDrag and onButtonUp from
    // touching the host for them.
    switch (mode) {
    case kDragMeterGain:
    case kDragGainFine:
        return kLimiterGain;
    case kDragOutGain:
        return kOutGain;
    case kDragDullSharp:
        return kDullSharp;
    case kDragBodyBoost:
        return kBodyBoost;
    case kDragBassBoost:
        return kBassBoost;
    case kDragMidBoost:
        return kMidBoost;
    case kDragHiBoost:
        return kHiBoost;
    case kDragBassFreq:
        return kBassFreq;
    case kDragMidFreq:
        return kMidFreq;
    case kDragTrebleFreq:
        return kTrebleFreq;
    default:
        return -1;
    }
}

} // namespace

MaximizerEditor::MaximizerEditor(EditorHost& host_) : host(host_) {}

MaximizerEditor::~MaximizerEditor() {
    // Does nothing unless isOpen is 1, so destruction after an explicit close() is harmless.
    close();
}

int MaximizerEditor::eqIndex() const {
    // Any value other than 1 counts as 0, which keeps the result a valid index into editorHeights.
    return truncOf(host.parameter(kEqDisplay)) == 1 ? 1 : 0;
}
int MaximizerEditor::width() const {
    return kEditorWidth;
}
int MaximizerEditor::height() const {
    // Follows the parameter as it is now, which may be ahead of the window until the next
    // fitNow().
    return editorHeights[eqIndex()];
}

bool MaximizerEditor::open(void* parent, platform::EventLoop loop) {
    // A host that opens twice without closing gets one window, not two.
    if (isOpen.load() == 1) close();
    platform::Services& s = services();
    void* const moduleHandle = host.module();
    if (++openWindows == 1) s.registerClass(kClassName, &MaximizerEditor::editorWindowProc, moduleHandle);
    fittedEqDisplay_ = eqIndex();
    const int height = editorHeights[fittedEqDisplay_];
    platform::Window created =
        loop == platform::EventLoop::kCaller
            ? s.createCallerLoopWindow(kClassName, kWindowTitle, parent, 0, 0, kEditorWidth, height,
                                       moduleHandle)
            : s.createChildWindow(kClassName, kWindowTitle, parent, 0, 0, kEditorWidth, height, moduleHandle);
    if (!created) {
        // No window (no display, a parent that is no window): the editor stays closed and the host
        // is told so.
        if (--openWindows == 0) s.unregisterClass(kClassName, moduleHandle);
        return false;
    }
    s.setUserData(created, this);
    window = created;
    windowDc = s.getWindowContext(window);
    skinDc = s.createMemoryContext(windowDc);
    skinBitmap = s.loadSkinBitmap(moduleHandle);
    timerId = s.setTimer(window, kRefreshTimer, kRefreshMilliseconds);
    savedBitmap = s.selectBitmap(skinDc, skinBitmap);
    hostSizeRequest_ = 0;
    isOpen.store(1, std::memory_order_release);
    return true;
}

void MaximizerEditor::close() {
    if (isOpen.load() != 1) return;
    platform::Services& s = services();
    // Cleared before anything is torn down, so that messages still arriving during the steps below
    // find the editor closed and do not draw.
    isOpen.store(0);
    s.killTimer(window, timerId);
    // After this no message of the window runs any more (the X11 backend joins its thread here).
    s.destroyWindow(window);
    s.releaseWindowContext(window, windowDc);
    // A bitmap must not be deleted while it is selected into a context, hence the order: restore
    // the old one, delete the context, then the bitmap.
    s.selectBitmap(skinDc, savedBitmap);
    s.deleteContext(skinDc);
    s.deleteBitmap(skinBitmap);
    window = nullptr;
    windowDc = nullptr;
    skinDc = nullptr;
    skinBitmap = nullptr;
    savedBitmap = nullptr;
    if (--openWindows == 0) s.unregisterClass(kClassName, host.module());
}

int MaximizerEditor::eventDescriptor() const {
    return isOpen.load() == 1 ? services().eventDescriptor(window) : -1;
}

void MaximizerEditor::pumpEvents() {
    if (isOpen.load() == 1) services().pumpEvents(window);
}

void MaximizerEditor::runTimers() {
    if (isOpen.load() == 1) services().runTimers(window);
}

void MaximizerEditor::idle() {
    // Where the host sizes its frame, a size change is announced on the host's own thread.
    const int32_t height = hostSizeRequest_;
    if (height != 0) {
        hostSizeRequest_ = 0;
        host.requestSize(kEditorWidth, height);
    }
}

void MaximizerEditor::applyDefaults() {
    host.editorMeters().reset();
    channelPanelOpen = 0;
    isOpen.store(0);
    dragMode = kDragNone;
}

// ---------------------------------------------------------------------------------------------------------
// Window fitting

// On the window's own thread, when EQ Display is no longer what the window was fitted to (a click
// on the EQ tab, or the host's automation or program change noticed at the next tick).
void MaximizerEditor::fitNow() {
    platform::Services& s = services();
    fittedEqDisplay_ = eqIndex();
    const int height = editorHeights[fittedEqDisplay_];
    if (s.hostSizesFrame()) {
        s.resizeWindow(window, kEditorWidth, height);
        hostSizeRequest_ = height;
        return;
    }
    // A host that sizes its frame on request says so by its answer; only a host that answers 0 has
    // its windows resized here.
    if (host.requestSize(kEditorWidth, height)) {
        s.resizeWindow(window, kEditorWidth, height);
        return;
    }
    const int frame = 2 * s.dialogFrameMetric();
    // Extra size of cur over the editor window: the sum of the differences of every window on the
    // way to its child, so that each keeps its own difference (a window two levels up is not sized
    // by its own difference alone, which would leave it smaller than its child).
    int w = 0;
    int h = 0;
    platform::Window cur = window;
    bool resizeCurrent = true;
    if (frame != 0) {
        for (;;) {
            if (!cur) {
                resizeCurrent = false;
                break;
            }
            platform::Window parent = s.getParent(cur);
            char name[1025] = {};
            if (parent) s.getClassName(parent, name, 1024);
            if (!parent || std::strcmp(name, "MDIClient") == 0) break;
            platform::Rect curRect{0, 0, 0, 0};
            platform::Rect parentRect{0, 0, 0, 0};
            s.getWindowRect(cur, &curRect);
            s.getWindowRect(parent, &parentRect);
            s.resizeWindow(cur, kEditorWidth + w, height + h);
            const int dw = parentRect.width() - curRect.width();
            const int dh = parentRect.height() - curRect.height();
            // The parent keeps its size when it is not a tight wrapper (much larger, or smaller than
            // its child: no border of a frame), or when it is another process's window.
            if (dw < 0 || dh < 0 || dw > 80 || dh > 80 || !s.isOwnProcessWindow(parent)) {
                resizeCurrent = false;
                break;
            }
            w += dw;
            h += dh;
            cur = parent;
            if (dw == frame) break; // the standard dialog frame: the host's editor frame
        }
    }
    if (resizeCurrent && cur) s.resizeWindow(cur, kEditorWidth + w, height + h);
    s.resizeWindow(window, kEditorWidth, height);
}

// ---------------------------------------------------------------------------------------------------------
// Rendering

void MaximizerEditor::copyPiece(int piece) {
    // Source and destination are the same context: pieces are copied from their place in the skin
    // onto the canvas area.
    const atlas::Piece& p = atlas::kPieces[piece];
    services().copyRect(skinDc, p.destX, p.destY, p.w, p.h, skinDc, p.srcX, p.srcY);
}

void MaximizerEditor::copyPieceAt(int piece, int destX, int destY, int width) {
    // The width replaces the piece's own, so a meter bar is drawn by copying only its left part.
    const atlas::Piece& p = atlas::kPieces[piece];
    services().copyRect(skinDc, destX, destY, width, p.h, skinDc, p.srcX, p.srcY);
}

void MaximizerEditor::drawMeters() {
    platform::Services& s = services();
    dsp::Meters& m = host.editorMeters();

    // Gain reduction: black from the left over the red bar, as far as the held gain reaches.
    const float gains[2] = {m.meterGainL, m.meterGainR};
    const int gainRows[2] = {59, 64};
    for (int c = 0; c < 2; ++c) {
        const int n = tableIndex(double(gains[c]) * 1000000.0, 1000000);
        if (n >= 1) s.fillBlack(skinDc, 33, gainRows[c], dsp::levelPixelTable[n], 5);
    }

    // Knee gains.
    const float knees[2] = {m.kneeGainL, m.kneeGainR};
    const int kneePieces[2] = {atlas::kKneeLineL, atlas::kKneeLineR};
    for (int c = 0; c < 2; ++c) {
        const int d = tableIndex((1.0 - double(knees[c])) * 1000.0, 5400);
        if (d >= 1) {
            const atlas::Piece& p = atlas::kPieces[kneePieces[c]];
            copyPieceAt(kneePieces[c], p.destX, p.destY, dsp::overPixelTable[d] - 210);
        }
    }

    // Level bars.
    const float peaks[2] = {m.meterPeakL, m.meterPeakR};
    const int barPieces[2] = {atlas::kLevelBarL, atlas::kLevelBarR};
    for (int c = 0; c < 2; ++c) {
        const atlas::Piece& p = atlas::kPieces[barPieces[c]];
        const double peak = peaks[c];
        if (peak <= 1.0) {
            const int n = tableIndex(peak * 1000000.0, 1000000);
            if (n < 0) continue;
            const int px = dsp::levelPixelTable[n];
            if (px >= 2) copyPieceAt(barPieces[c], p.destX, p.destY, px - 1);
        } else {
            const int n = tableIndex((peak - 1.0) * 1000.0, 5400);
            if (n < 0) continue;
            copyPieceAt(barPieces[c], p.destX, p.destY, dsp::overPixelTable[n] - 1);
        }
    }

    // Decay: the peaks fall ever faster, the gain reduction recovers.
    auto decay = [](dsp::RelaxedFloat& peakMeter, dsp::RelaxedFloat& fallMeter,
                    dsp::RelaxedFloat& gainMeter) {
        float peak = static_cast<float>(double(peakMeter) - double(fallMeter));
        float fall = raised(fallMeter, 0.03, 0.1);
        if (peak < 0.0f) peak = fall = 0.0f;
        peakMeter = peak;
        fallMeter = fall;
        gainMeter = raised(gainMeter, 0.08, 1.0);
    };
    if (m.leftActive) decay(m.meterPeakL, m.meterFallL, m.meterGainL);
    if (m.rightActive) decay(m.meterPeakR, m.meterFallR, m.meterGainR);
    if (m.channelMode == 1) {
        m.meterPeakR = 0.0f;
        m.meterGainR = 1.0f;
    } else if (m.channelMode == 2) {
        m.meterPeakL = 0.0f;
        m.meterGainL = 1.0f;
    }
}

void MaximizerEditor::drawEditor() {
    if (isOpen.load(std::memory_order_acquire) != 1) return;
    platform::Services& s = services();
    platform::Context dc = s.getWindowContext(window);
    if (!dc) return;
    auto value = [&](int index) { return truncOf(host.parameter(index)); };

    copyPiece(atlas::kMainPanel);

    copyPiece(value(kAutoSelectChannels) == 1 ? atlas::kLampAuto : atlas::kWarningLabel);
    switch (value(kForceChannels)) {
    case 0:
        copyPiece(atlas::kLampStereo);
        break;
    case 1:
        copyPiece(atlas::kLampLeft);
        break;
    case 2:
        copyPiece(atlas::kLampRight);
        break;
    default:
        break;
    }

    if (dragMode == kDragAbout) {
        copyPiece(value(kEqDisplay) == 1 ? atlas::kAboutTall : atlas::kAboutShort);
    } else {
        // Shutter over the channel panel and the corner button's frame.
        int k = std::clamp<int>(channelPanelShutter, 0, 20);
        if (k != 20) {
            if (k == 0) {
                copyPiece(atlas::kShutterClosed);
            } else {
                const atlas::Piece& p = atlas::kPieces[atlas::kShutter];
                s.copyRect(skinDc, 6, 5 + k, 311, 20 - k, skinDc, p.srcX, p.srcY);
            }
            const atlas::CornerFrame f = atlas::cornerFrame(k);
            s.copyRect(skinDc, atlas::kCornerFrameDestX, atlas::kCornerFrameDestY, atlas::kCornerFrameW,
                       atlas::kCornerFrameH, skinDc, f.srcX, f.srcY);
        }
        k = channelPanelOpen == 1 ? std::min(k + 2, 20) : std::max(k - 2, 0);
        channelPanelShutter = static_cast<int8_t>(k);

        drawMeters();

        // Markers and knobs.
        const int g = value(kLimiterGain);
        copyPieceAt(atlas::kGainLine, 34 + g, 43, atlas::kPieces[atlas::kGainLine].w);
        copyPieceAt(atlas::kGainCapTop, 30 + g, 38, atlas::kPieces[atlas::kGainCapTop].w);
        copyPieceAt(atlas::kGainCapBottom, 30 + g, 84, atlas::kPieces[atlas::kGainCapBottom].w);
        struct Knob {
            int param, neutral, bright, dark;
        };
        const Knob knobs[4] = {
            {kBodyBoost, 0, atlas::kKnobBrightBody, atlas::kKnobDarkBody},
            {kBassBoost, int(params::kNeutralBoost), atlas::kKnobBrightBass, atlas::kKnobDarkBass},
            {kMidBoost, int(params::kNeutralBoost), atlas::kKnobBrightMid, atlas::kKnobDarkMid},
            {kHiBoost, int(params::kNeutralBoost), atlas::kKnobBrightHi, atlas::kKnobDarkHi}};
        for (const Knob& knob : knobs) {
            const int v = value(knob.param);
            const int piece = v == knob.neutral ? knob.dark : knob.bright;
            const atlas::Piece& p = atlas::kPieces[piece];
            copyPieceAt(piece, p.destX + v, p.destY, p.w);
        }
        copyPieceAt(atlas::kDullSharpMarker, 69 + value(kDullSharp), 112,
                    atlas::kPieces[atlas::kDullSharpMarker].w);

        // Algorithm readout.
        const dsp::Algorithm algorithm = dsp::algorithmOf(host.parameter(kAlgorithm));
        const bool soft = algorithm.kneeOn;
        switch (algorithm.shape) {
        case dsp::Shape::Full:
            copyPiece(atlas::kWordFull);
            copyPiece(atlas::kWordsTransientAlgorithmFull);
            break;
        case dsp::Shape::Smooth:
            copyPiece(atlas::kWordSmooth);
            copyPiece(atlas::kWordsTransientAlgorithmSmooth);
            break;
        case dsp::Shape::Falling:
            copyPiece(atlas::kWordSmooth);
            copyPiece(atlas::kWordFalling);
            copyPiece(atlas::kWordAlgorithm);
            break;
        }
        copyPiece(soft ? atlas::kKneeSoft : atlas::kKneeHard);
        const int speed = value(kSoftKnee);
        if (speed >= 0 && speed <= 2) copyPiece((soft ? atlas::kSpeedSBright : atlas::kSpeedSDim) + speed);

        // Switches and readouts.
        if (value(kEqOnOff) == 0) copyPiece(atlas::kEqTabUnlit);
        if (value(kStereoLink) == 1) copyPiece(atlas::kLinkLamp);
        drawNumber(dsp::inputGainFor(host.parameter(kLimiterGain)), 441, 44, kNumberDb, 4);
        drawNumber(double(dsp::outputGainFor(host.parameter(kOutGain))) - 0.00001, 441, 69, kNumberDb, 4);
        drawNumber(double(host.parameter(kBodyBoost)) * double(1.0f / params::info(kBodyBoost).max) * 100.0,
                   460, 143, kNumberPercent, 4);
        const int boosts[3] = {kBassBoost, kMidBoost, kHiBoost};
        const int freqs[3] = {kBassFreq, kMidFreq, kTrebleFreq};
        for (int i = 0; i < 3; ++i) {
            const int y = 160 + 17 * i;
            const float b = host.parameter(boosts[i]);
            const int v = truncOf(b);
            if (v >= int(params::kNeutralBoost))
                drawNumber((double(b) - params::kNeutralBoost) * double(1.0f / params::kNeutralBoost) * 100.0,
                           355, y, kNumberPercent, 4);
            else if (v >= 1)
                drawNumber(double(b) * double(1.0f / params::kNeutralBoost), 355, y, kNumberDb, 4);
            else
                drawNumber(b, 359, y, kNumberInf, 0);
        }
        for (int i = 0; i < 3; ++i)
            drawNumber(host.parameter(freqs[i]), 437, 160 + 17 * i, kNumberHz, 2);
    }

    s.copyRect(dc, 0, 0, atlas::kSkinWidth, atlas::kCanvasHeight, skinDc, 0, 0);
    s.releaseWindowContext(window, dc);
}

void MaximizerEditor::drawNumber(double value, int x, int y, NumberKind kind, int reserved) {
    platform::Services& s = services();
    numberText[0] = '\0';
    // dB values arrive as linear gains and have to be above 0 for the logarithm.
    if (kind == kNumberDb)
        params::float2string(static_cast<float>(20.0 * std::log10(value)), numberText, reserved);
    else
        params::float2string(static_cast<float>(value), numberText, reserved);
    // Hides the sign of a negative zero: the star is no known character to the loop below, which
    // just moves on by 6, the same advance as for a minus. The digits therefore stay in place.
    if (std::strcmp(numberText, "-0:0") == 0) numberText[0] = '*';

    auto glyph = [&](int id, int gx) {
        const atlas::Glyph& g = atlas::kGlyphs[id];
        s.copyRect(skinDc, gx, y, g.w, g.h, skinDc, g.srcX, atlas::kGlyphRow);
    };
    int offset = 0;
    // The infinity sign stands alone at x; its text is prepared but not drawn.
    if (kind != kNumberInf) {
        for (const char* c = numberText; *c; ++c) {
            if (*c >= '0' && *c <= '9') {
                glyph(*c - '0', x + offset);
                // Digits differ in width, so each one advances by its own width and a gap of 1.
                // The colon in the text stands for the decimal point.
                offset += atlas::kGlyphs[*c - '0'].w + 1;
            } else if (*c == '-') {
                glyph(atlas::kGlyphMinus, x + offset);
                offset += 6;
            } else if (*c == ':') {
                glyph(atlas::kGlyphPoint, x + offset);
                offset += 4;
            } else {
                offset += 6;
            }
        }
    }
    switch (kind) {
    case kNumberDb:
        glyph(atlas::kGlyphDb, x + offset);
        break;
    case kNumberPercent:
        glyph(atlas::kGlyphPercent, x + offset);
        break;
    case kNumberHz:
        glyph(atlas::kGlyphHz, x + offset);
        break;
    case kNumberInf:
        glyph(atlas::kGlyphInf, x);
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Mouse and timer

intptr_t MaximizerEditor::editorWindowProc(platform::Window w, uint32_t message, uintptr_t wParam,
                                           intptr_t lParam) {
    platform::Services& s = services();
    auto* editor = static_cast<MaximizerEditor*>(s.getUserData(w));
    if (!editor) return s.defaultWindowProc(w, message, wParam, lParam);
    switch (message) {
    case platform::kMsgPaint:
        editor->drawEditor();
        break;
    case platform::kMsgEraseBackground:
        editor->drawEditor();
        // A nonzero answer says that the background is done, so the system does not erase it and
        // the window does not flash.
        return 1;
    case platform::kMsgTimer:
        if (editor->isOpen.load(std::memory_order_acquire) == 1 && wParam == editor->timerId)
            editor->onTimerTick();
        break;
    case platform::kMsgMouseMove:
        editor->onMouseMove(lParam);
        s.setArrowCursor();
        break;
    case platform::kMsgLeftButtonDown:
        editor->onLeftButtonDown(lParam);
        // Capture keeps move and release messages coming when the pointer leaves the window,
        // without which a drag could miss its end.
        s.setCapture(w);
        break;
    case platform::kMsgRightButtonDown:
        editor->onRightButtonDown(lParam);
        s.setCapture(w);
        break;
    case platform::kMsgLeftButtonUp:
    case platform::kMsgRightButtonUp:
        // Releasing either button ends the drag, whichever one started it.
        editor->onButtonUp();
        s.releaseCapture();
        break;
    default:
        break;
    }
    return s.defaultWindowProc(w, message, wParam, lParam);
}

void MaximizerEditor::onMouseMove(intptr_t lParam) {
    // Only the position is stored. The parameter follows at the next tick in applyDrag, so the
    // host gets at most one drag edit per tick however many moves arrive.
    mouseX = platform::mouseXOf(lParam);
    mouseY = platform::mouseYOf(lParam);
}

void MaximizerEditor::onButtonUp() {
    // Looked up before the mode is cleared, since the mode tells which edit startDrag left open.
    const int index = dragParameter(dragMode);
    if (index >= 0) host.endEdit(index);
    dragMode = kDragNone;
}

void MaximizerEditor::push(int index, float nativeValue) {
    // A click is a complete gesture: begin, one value, end. Drags split the same sequence over
    // startDrag, applyDrag and onButtonUp.
    host.beginEdit(index);
    host.editParameter(index, nativeValue);
    host.endEdit(index);
}

void MaximizerEditor::startDrag(uint8_t mode) {
    dragMode = mode;
    const int index = dragParameter(mode);
    if (index >= 0) host.beginEdit(index);
}

void MaximizerEditor::onLeftButtonDown(intptr_t lParam) {
    onMouseMove(lParam);
    if (dragMode != kDragNone) return;
    const int x = mouseX;
    const int y = mouseY;
    auto value = [&](int index) { return truncOf(host.parameter(index)); };
    auto startRelative = [&](int index, uint8_t mode) {
        dragStartX = x;
        dragStartValue = host.parameter(index);
        startDrag(mode);
    };

    if (inside(x, y, 437, 481, 41, 56)) {
        dragByLeftButton = 1;
        startRelative(kLimiterGain, kDragGainFine);
    } else if (inside(x, y, 33, 430, 39, 89)) {
        dragByLeftButton = 1;
        startDrag(kDragMeterGain);
    } else if (inside(x, y, 67, 242, 111, 119)) {
        startDrag(kDragDullSharp);
    } else if (inside(x, y, 438, 480, 67, 80)) {
        startRelative(kOutGain, kDragOutGain);
    } else if (inside(x, y, 279, 481, 106, 123)) {
        // Step through the shapes, switch the knee, or step its speed down.
        dsp::Algorithm algorithm = dsp::algorithmOf(host.parameter(kAlgorithm));
        if (x >= 460 && algorithm.kneeOn) {
            const float knee = host.parameter(kSoftKnee) - 1.0f;
            push(kSoftKnee, knee < 0.0f ? 2.0f : knee);
        } else {
            if (x >= 436)
                algorithm.kneeOn = !algorithm.kneeOn;
            else
                algorithm.shape = shifted(algorithm.shape, -1);
            push(kAlgorithm, dsp::nativeOf(algorithm));
        }
    } else if (inside(x, y, 46, 454, 141, 154)) {
        startDrag(kDragBodyBoost);
    } else if (inside(x, y, 46, 347, 158, 171)) {
        startDrag(kDragBassBoost);
    } else if (inside(x, y, 46, 347, 175, 188)) {
        startDrag(kDragMidBoost);
    } else if (inside(x, y, 46, 347, 192, 205)) {
        startDrag(kDragHiBoost);
    } else if (inside(x, y, 427, 496, 158, 171)) {
        startRelative(kBassFreq, kDragBassFreq);
    } else if (inside(x, y, 427, 496, 175, 188)) {
        startRelative(kMidFreq, kDragMidFreq);
    } else if (inside(x, y, 427, 496, 192, 205)) {
        startRelative(kTrebleFreq, kDragTrebleFreq);
    } else if (inside(x, y, 482, 507, 100, 123)) {
        dragMode = kDragAbout;
    } else if (inside(x, y, 6, 20, 6, 20)) {
        channelPanelOpen = channelPanelOpen ^ 1;
    } else if (inside(x, y, 450, 468, 85, 95)) {
        push(kStereoLink, static_cast<float>(value(kStereoLink) ^ 1));
    } else if (inside(x, y, 0, 37, 117, 132)) {
        push(kEqDisplay, static_cast<float>(value(kEqDisplay) ^ 1));
        // A click is handled on the window's own thread: fit at once.
        fitNow();
    } else if (channelPanelOpen == 1) {
        if (inside(x, y, 42, 54, 12, 21)) {
            push(kAutoSelectChannels, static_cast<float>(value(kAutoSelectChannels) ^ 1));
            if (value(kAutoSelectChannels) == 1) host.channelSelectionChanged();
        }
        if (value(kAutoSelectChannels) == 0) {
            if (inside(x, y, 98, 110, 12, 21))
                push(kForceChannels, 0.0f);
            else if (inside(x, y, 151, 163, 12, 21))
                push(kForceChannels, 1.0f);
            else if (inside(x, y, 194, 206, 12, 21))
                push(kForceChannels, 2.0f);
        }
    }
}

void MaximizerEditor::onRightButtonDown(intptr_t lParam) {
    onMouseMove(lParam);
    if (dragMode != kDragNone) return;
    const int x = mouseX;
    const int y = mouseY;
    auto value = [&](int index) { return truncOf(host.parameter(index)); };
    auto reset = [&](int index) { push(index, params::info(index).resetValue); };

    if (inside(x, y, 33, 430, 39, 89)) {
        dragByLeftButton = 0;
        startDrag(kDragMeterGain);
    } else if (inside(x, y, 437, 481, 45, 60)) {
        dragStartX = x;
        dragStartValue = host.parameter(kLimiterGain);
        dragByLeftButton = 0;
        startDrag(kDragGainFine);
    } else if (inside(x, y, 438, 480, 74, 87)) {
        reset(kOutGain);
    } else if (inside(x, y, 279, 481, 106, 123)) {
        // Step through the shapes the other way, switch the knee, or step its speed up.
        dsp::Algorithm algorithm = dsp::algorithmOf(host.parameter(kAlgorithm));
        if (x >= 460 && algorithm.kneeOn) {
            const float knee = host.parameter(kSoftKnee) + 1.0f;
            push(kSoftKnee, knee > 2.0f ? 0.0f : knee);
        } else {
            if (x >= 436)
                algorithm.kneeOn = !algorithm.kneeOn;
            else
                algorithm.shape = shifted(algorithm.shape, 1);
            push(kAlgorithm, dsp::nativeOf(algorithm));
        }
    } else if (inside(x, y, 67, 242, 111, 119)) {
        reset(kDullSharp);
    } else if (inside(x, y, 46, 454, 141, 154)) {
        reset(kBodyBoost);
    } else if (inside(x, y, 46, 347, 158, 171)) {
        reset(kBassBoost);
    } else if (inside(x, y, 46, 347, 175, 188)) {
        reset(kMidBoost);
    } else if (inside(x, y, 46, 347, 192, 205)) {
        reset(kHiBoost);
    } else if (inside(x, y, 0, 37, 117, 132)) {
        push(kEqOnOff, static_cast<float>(value(kEqOnOff) ^ 1));
    }
}

void MaximizerEditor::applyDrag() {
    const int index = dragParameter(dragMode);
    if (index < 0) return;
    const params::ParamInfo& p = params::info(index);
    const params::DragRule& rule = p.drag;
    double low = p.lowest;
    if (dragByLeftButton == 1 && rule.leftButtonFloor > 0) low = rule.leftButtonFloor;
    double v;
    // Fine gain needs its own test because it shares the parameter, and so the rule, with the
    // meter drag, whose origin would otherwise apply.
    if (rule.origin > 0 && dragMode != kDragGainFine) {
        // The control's own scale, one native unit a pixel.
        v = mouseX - rule.origin;
    } else {
        const double start = rule.truncateStart ? truncOf(dragStartValue) : double(dragStartValue);
        // Always computed from the press, not from the last tick, so rounding does not build up.
        // With a start of 50 and a step of 0.5, moving 10 pixels right gives 55, and moving back
        // gives 50 again.
        v = start + rule.step * (mouseX - dragStartX);
    }
    // The upper limit is applied last, so the result never exceeds the parameter's maximum.
    host.editParameter(index, static_cast<float>(std::min(std::max(v, low), double(p.max))));
}

void MaximizerEditor::onTimerTick() {
    if (isOpen.load(std::memory_order_acquire) != 1) return;
    if (eqIndex() != fittedEqDisplay_) fitNow();
    if (dragMode != kDragNone) applyDrag();
    drawEditor();
}

} // namespace editor
