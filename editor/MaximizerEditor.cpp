#include "editor/MaximizerEditor.h"

#include "dsp/tables.h"
#include "editor/atlas.h"
#include "plugin/Maximizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using platform::services;

const int16_t editorHeights[2] = {133, 218};

namespace {

const char kClassName[] = "Kivclass";
const char kWindowTitle[] = "Kiv";
constexpr platform::TimerId kRefreshTimer = 1;
constexpr uint32_t kRefreshMilliseconds = 50;

// Editor windows open in the process; the class is registered while it is above 0.
int32_t openWindows = 0;

// trunc of a native value (values are finite and far inside the int range).
int truncOf(float v) { return static_cast<int>(std::trunc(v)); }

// trunc(v) limited to 0..limit; -1 for anything that is not a number.
int tableIndex(double v, int limit) {
    if (!(v == v)) return -1;
    if (v >= limit) return limit;
    if (v <= -1.0) return -1;
    return static_cast<int>(v);
}

bool inside(int x, int y, int x0, int x1, int y0, int y1) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }

// Relaxed float += step, at most top (decay arithmetic in double, stored as float).
float raised(float value, double step, double top) { return static_cast<float>(std::min(double(value) + step, top)); }

} // namespace

MaximizerEditor::MaximizerEditor(Maximizer* plugin_) : AEffEditor(plugin_), plugin(plugin_) {
    plugin_->setEditor(this);
}

MaximizerEditor::~MaximizerEditor() { close(); }

int32_t MaximizerEditor::openEditorCount() { return openWindows; }

static int eqIndexOf(const Maximizer* plugin) { return truncOf(plugin->paramValue[kEqDisplay]) == 1 ? 1 : 0; }

bool MaximizerEditor::getRect(vst2::ERect** rect) {
    editorRect.top = 0;
    editorRect.left = 0;
    editorRect.bottom = editorHeights[eqIndexOf(plugin)];
    editorRect.right = kEditorWidth;
    if (rect) *rect = &editorRect;
    return true;
}

bool MaximizerEditor::open(void* parent) {
    // A host that opens twice without closing gets one window, not two.
    if (isOpen.load() == 1) close();
    platform::Services& s = services();
    systemWindow = parent;
    if (++openWindows == 1) s.registerClass(kClassName, &MaximizerEditor::editorWindowProc, moduleHandle);
    platform::Window created = s.createChildWindow(kClassName, kWindowTitle, parent, 0, 0, kEditorWidth,
                                                   editorHeights[eqIndexOf(plugin)], moduleHandle);
    if (!created) {
        // No window (no display, a parent that is no window): the editor stays closed and the host
        // is told so.
        if (--openWindows == 0) s.unregisterClass(kClassName, moduleHandle);
        systemWindow = nullptr;
        return false;
    }
    s.setUserData(created, this);
    window = created;
    windowDc = s.getWindowContext(window);
    skinDc = s.createMemoryContext(windowDc);
    skinBitmap = s.loadSkinBitmap(moduleHandle);
    timerId = s.setTimer(window, kRefreshTimer, kRefreshMilliseconds);
    savedBitmap = s.selectBitmap(skinDc, skinBitmap);
    fitPending = 0;
    hostSizeRequest = 0;
    isOpen.store(1, std::memory_order_release);
    return true;
}

void MaximizerEditor::close() {
    if (isOpen.load() != 1) return;
    platform::Services& s = services();
    isOpen.store(0);
    s.killTimer(window, timerId);
    // After this no message of the window runs any more (the X11 backend joins its thread here).
    s.destroyWindow(window);
    s.releaseWindowContext(window, windowDc);
    s.selectBitmap(skinDc, savedBitmap);
    s.deleteContext(skinDc);
    s.deleteBitmap(skinBitmap);
    window = nullptr;
    windowDc = nullptr;
    skinDc = nullptr;
    skinBitmap = nullptr;
    savedBitmap = nullptr;
    if (--openWindows == 0) s.unregisterClass(kClassName, moduleHandle);
}

void MaximizerEditor::idle() {
    // Where the host sizes its frame, a size change is announced on the host's own thread.
    const int32_t height = hostSizeRequest;
    if (height != 0) {
        hostSizeRequest = 0;
        plugin->callHost(vst2::audioMasterSizeWindow, kEditorWidth, height);
    }
}

void MaximizerEditor::update() {}

void MaximizerEditor::applyDefaults() {
    for (int i = 0; i < kNumParams; ++i) plugin->paramValue[i] = kParamTable[i].defaultValue;
    plugin->meterGainL = 1.0f;
    plugin->meterGainR = 1.0f;
    plugin->meterPeakL = 0.0f;
    plugin->meterPeakR = 0.0f;
    plugin->meterFallL = 0.0f;
    plugin->meterFallR = 0.0f;
    plugin->channelPanelOpen = 0;
    isOpen.store(0);
    dragMode = kDragNone;
}

// ---------------------------------------------------------------------------------------------------------
// Window fitting

// May be called on any thread (host automation, a program change). It touches nothing of the window:
// the window's own thread does the fitting at its next timer tick, so a close on the host's thread
// can never pull the window away from under it.
void MaximizerEditor::fitHostWindow() {
    if (isOpen.load(std::memory_order_acquire) != 1) return;
    fitPending = 1;
}

void MaximizerEditor::fitNow() {
    platform::Services& s = services();
    const int height = editorHeights[eqIndexOf(plugin)];
    if (s.hostSizesFrame()) {
        s.resizeWindow(window, kEditorWidth, height);
        hostSizeRequest = height;
        return;
    }
    // A host that sizes its frame on request says so by its answer; only a host that answers 0 has
    // its windows resized here.
    if (plugin->callHost(vst2::audioMasterSizeWindow, kEditorWidth, height) != 0) {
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
    const atlas::Piece& p = atlas::kPieces[piece];
    services().copyRect(skinDc, p.destX, p.destY, p.w, p.h, skinDc, p.srcX, p.srcY);
}

void MaximizerEditor::copyPieceAt(int piece, int destX, int destY, int width) {
    const atlas::Piece& p = atlas::kPieces[piece];
    services().copyRect(skinDc, destX, destY, width, p.h, skinDc, p.srcX, p.srcY);
}

void MaximizerEditor::drawMeters() {
    platform::Services& s = services();
    Maximizer& m = *plugin;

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
    auto decay = [](RelaxedFloat& peakMeter, RelaxedFloat& fallMeter, RelaxedFloat& gainMeter) {
        float peak = static_cast<float>(double(peakMeter) - double(fallMeter));
        float fall = raised(fallMeter, 0.03, 0.1);
        if (peak < 0.0f) peak = fall = 0.0f;
        peakMeter = peak;
        fallMeter = fall;
        gainMeter = raised(gainMeter, 0.08, 1.0);
    };
    if (m.leftActive == 1) decay(m.meterPeakL, m.meterFallL, m.meterGainL);
    if (m.rightActive == 1) decay(m.meterPeakR, m.meterFallR, m.meterGainR);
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
    Maximizer& m = *plugin;
    auto value = [&](int index) { return truncOf(m.paramValue[index]); };

    copyPiece(atlas::kMainPanel);

    copyPiece(value(kAutoSelectChannels) == 1 ? atlas::kLampAuto : atlas::kWarningLabel);
    switch (value(kForceChannels)) {
    case 0: copyPiece(atlas::kLampStereo); break;
    case 1: copyPiece(atlas::kLampLeft); break;
    case 2: copyPiece(atlas::kLampRight); break;
    default: break;
    }

    if (dragMode == kDragAbout) {
        copyPiece(value(kEqDisplay) == 1 ? atlas::kAboutTall : atlas::kAboutShort);
    } else {
        // Shutter over the channel panel and the corner button's frame.
        int k = std::clamp<int>(m.channelPanelShutter, 0, 20);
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
        k = m.channelPanelOpen == 1 ? std::min(k + 2, 20) : std::max(k - 2, 0);
        m.channelPanelShutter = static_cast<int8_t>(k);

        drawMeters();

        // Markers and knobs.
        const int g = value(kLimiterGain);
        copyPieceAt(atlas::kGainLine, 34 + g, 43, atlas::kPieces[atlas::kGainLine].w);
        copyPieceAt(atlas::kGainCapTop, 30 + g, 38, atlas::kPieces[atlas::kGainCapTop].w);
        copyPieceAt(atlas::kGainCapBottom, 30 + g, 84, atlas::kPieces[atlas::kGainCapBottom].w);
        struct Knob {
            int param, neutral, bright, dark;
        };
        const Knob knobs[4] = {{kBodyBoost, 0, atlas::kKnobBrightBody, atlas::kKnobDarkBody},
                               {kBassBoost, 141, atlas::kKnobBrightBass, atlas::kKnobDarkBass},
                               {kMidBoost, 141, atlas::kKnobBrightMid, atlas::kKnobDarkMid},
                               {kHiBoost, 141, atlas::kKnobBrightHi, atlas::kKnobDarkHi}};
        for (const Knob& knob : knobs) {
            const int v = value(knob.param);
            const int piece = v == knob.neutral ? knob.dark : knob.bright;
            const atlas::Piece& p = atlas::kPieces[piece];
            copyPieceAt(piece, p.destX + v, p.destY, p.w);
        }
        copyPieceAt(atlas::kDullSharpMarker, 69 + value(kDullSharp), 112, atlas::kPieces[atlas::kDullSharpMarker].w);

        // Algorithm readout.
        const int a = value(kAlgorithm);
        const bool soft = a >= 3;
        switch (a % 3) {
        case 0:
            copyPiece(atlas::kWordFull);
            copyPiece(atlas::kWordsTransientAlgorithmFull);
            break;
        case 1:
            copyPiece(atlas::kWordSmooth);
            copyPiece(atlas::kWordsTransientAlgorithmSmooth);
            break;
        default:
            copyPiece(atlas::kWordSmooth);
            copyPiece(atlas::kWordFalling);
            copyPiece(atlas::kWordAlgorithm);
            break;
        }
        copyPiece(soft ? atlas::kKneeSoft : atlas::kKneeHard);
        const int speed = value(kSoftKnee);
        if (speed >= 0 && speed <= 2)
            copyPiece((soft ? atlas::kSpeedSBright : atlas::kSpeedSDim) + speed);

        // Switches and readouts.
        if (value(kEqOnOff) == 0) copyPiece(atlas::kEqTabUnlit);
        if (value(kStereoLink) == 1) copyPiece(atlas::kLinkLamp);
        drawNumber(m.inputGain, 441, 44, kNumberDb, 4);
        drawNumber(double(m.outputGain) - 0.00001, 441, 69, kNumberDb, 4);
        drawNumber(double(m.paramValue[kBodyBoost]) * double(0.0025839794f) * 100.0, 460, 143, kNumberPercent, 4);
        const int boosts[3] = {kBassBoost, kMidBoost, kHiBoost};
        const int freqs[3] = {kBassFreq, kMidFreq, kTrebleFreq};
        for (int i = 0; i < 3; ++i) {
            const int y = 160 + 17 * i;
            const float b = m.paramValue[boosts[i]];
            const int v = truncOf(b);
            if (v >= 141)
                drawNumber((double(b) - 141.0) * double(0.0070921984f) * 100.0, 355, y, kNumberPercent, 4);
            else if (v >= 1)
                drawNumber(double(b) * double(0.0070921984f), 355, y, kNumberDb, 4);
            else
                drawNumber(b, 359, y, kNumberInf, 0);
        }
        for (int i = 0; i < 3; ++i) drawNumber(m.paramValue[freqs[i]], 437, 160 + 17 * i, kNumberHz, 2);
    }

    s.copyRect(dc, 0, 0, atlas::kSkinWidth, atlas::kCanvasHeight, skinDc, 0, 0);
    s.releaseWindowContext(window, dc);
}

void MaximizerEditor::drawNumber(double value, int x, int y, NumberKind kind, int reserved) {
    platform::Services& s = services();
    numberText[0] = '\0';
    if (kind == kNumberDb)
        vst2::float2string(static_cast<float>(20.0 * std::log10(value)), numberText, reserved);
    else
        vst2::float2string(static_cast<float>(value), numberText, reserved);
    if (std::strcmp(numberText, "-0:0") == 0) numberText[0] = '*';

    auto glyph = [&](int id, int gx) {
        const atlas::Glyph& g = atlas::kGlyphs[id];
        s.copyRect(skinDc, gx, y, g.w, g.h, skinDc, g.srcX, atlas::kGlyphRow);
    };
    int offset = 0;
    if (kind != kNumberInf) {
        for (const char* c = numberText; *c; ++c) {
            if (*c >= '0' && *c <= '9') {
                glyph(*c - '0', x + offset);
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
    case kNumberDb: glyph(atlas::kGlyphDb, x + offset); break;
    case kNumberPercent: glyph(atlas::kGlyphPercent, x + offset); break;
    case kNumberHz: glyph(atlas::kGlyphHz, x + offset); break;
    case kNumberInf: glyph(atlas::kGlyphInf, x); break;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Mouse and timer

intptr_t MaximizerEditor::editorWindowProc(platform::Window w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    platform::Services& s = services();
    auto* editor = static_cast<MaximizerEditor*>(s.getUserData(w));
    if (!editor) return s.defaultWindowProc(w, message, wParam, lParam);
    switch (message) {
    case platform::kMsgPaint: editor->drawEditor(); break;
    case platform::kMsgEraseBackground: editor->drawEditor(); return 1;
    case platform::kMsgTimer:
        if (editor->isOpen.load(std::memory_order_acquire) == 1 && wParam == editor->timerId) editor->onTimerTick();
        break;
    case platform::kMsgMouseMove:
        editor->onMouseMove(lParam);
        s.setArrowCursor();
        break;
    case platform::kMsgLeftButtonDown:
        editor->onLeftButtonDown(lParam);
        s.setCapture(w);
        break;
    case platform::kMsgRightButtonDown:
        editor->onRightButtonDown(lParam);
        s.setCapture(w);
        break;
    case platform::kMsgLeftButtonUp:
    case platform::kMsgRightButtonUp:
        editor->onButtonUp();
        s.releaseCapture();
        break;
    default: break;
    }
    return s.defaultWindowProc(w, message, wParam, lParam);
}

void MaximizerEditor::onMouseMove(intptr_t lParam) {
    mouseX = platform::mouseXOf(lParam);
    mouseY = platform::mouseYOf(lParam);
}

void MaximizerEditor::onButtonUp() { dragMode = kDragNone; }

void MaximizerEditor::push(int index, float nativeValue) {
    plugin->paramValue[index] = nativeValue;
    plugin->pushParameter(index);
}

void MaximizerEditor::onLeftButtonDown(intptr_t lParam) {
    onMouseMove(lParam);
    Maximizer& m = *plugin;
    if (dragMode != kDragNone) {
        m.updateCoefficients();
        return;
    }
    const int x = mouseX;
    const int y = mouseY;
    auto value = [&](int index) { return truncOf(m.paramValue[index]); };
    auto startRelative = [&](int index, uint8_t mode) {
        dragStartX = x;
        dragStartValue = m.paramValue[index];
        dragMode = mode;
    };

    if (inside(x, y, 437, 481, 41, 56)) {
        startRelative(kLimiterGain, kDragGainFine);
        dragByLeftButton = 1;
    } else if (inside(x, y, 33, 430, 39, 89)) {
        dragMode = kDragMeterGain;
        dragByLeftButton = 1;
    } else if (inside(x, y, 67, 242, 111, 119)) {
        dragMode = kDragDullSharp;
    } else if (inside(x, y, 438, 480, 67, 80)) {
        startRelative(kOutGain, kDragOutGain);
    } else if (inside(x, y, 279, 481, 106, 123)) {
        const int a = value(kAlgorithm);
        if (x >= 460 && a > 2) {
            const float knee = m.paramValue[kSoftKnee] - 1.0f;
            push(kSoftKnee, knee < 0.0f ? 2.0f : knee);
        } else if (x >= 436) {
            push(kAlgorithm, static_cast<float>(a <= 2 ? a + 3 : a - 3));
        } else {
            const int base = a >= 3 ? 3 : 0;
            push(kAlgorithm, static_cast<float>(a == base ? base + 2 : a - 1));
        }
    } else if (inside(x, y, 46, 454, 141, 154)) {
        dragMode = kDragBodyBoost;
    } else if (inside(x, y, 46, 347, 158, 171)) {
        dragMode = kDragBassBoost;
    } else if (inside(x, y, 46, 347, 175, 188)) {
        dragMode = kDragMidBoost;
    } else if (inside(x, y, 46, 347, 192, 205)) {
        dragMode = kDragHiBoost;
    } else if (inside(x, y, 427, 496, 158, 171)) {
        startRelative(kBassFreq, kDragBassFreq);
    } else if (inside(x, y, 427, 496, 175, 188)) {
        startRelative(kMidFreq, kDragMidFreq);
    } else if (inside(x, y, 427, 496, 192, 205)) {
        startRelative(kTrebleFreq, kDragTrebleFreq);
    } else if (inside(x, y, 482, 507, 100, 123)) {
        dragMode = kDragAbout;
    } else if (inside(x, y, 6, 20, 6, 20)) {
        m.channelPanelOpen = m.channelPanelOpen ^ 1;
    } else if (inside(x, y, 450, 468, 85, 95)) {
        push(kStereoLink, static_cast<float>(value(kStereoLink) ^ 1));
    } else if (inside(x, y, 0, 37, 117, 132)) {
        push(kEqDisplay, static_cast<float>(value(kEqDisplay) ^ 1));
        // A click is handled on the window's own thread: fit at once.
        fitPending = 0;
        fitNow();
    } else if (m.channelPanelOpen == 1) {
        if (inside(x, y, 42, 54, 12, 21)) {
            push(kAutoSelectChannels, static_cast<float>(value(kAutoSelectChannels) ^ 1));
            if (value(kAutoSelectChannels) == 1) m.announceChannelMode = 1;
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
    m.updateCoefficients();
}

void MaximizerEditor::onRightButtonDown(intptr_t lParam) {
    onMouseMove(lParam);
    Maximizer& m = *plugin;
    if (dragMode != kDragNone) return;
    const int x = mouseX;
    const int y = mouseY;
    auto value = [&](int index) { return truncOf(m.paramValue[index]); };

    if (inside(x, y, 33, 430, 39, 89)) {
        dragMode = kDragMeterGain;
        dragByLeftButton = 0;
    } else if (inside(x, y, 437, 481, 45, 60)) {
        dragStartX = x;
        dragStartValue = m.paramValue[kLimiterGain];
        dragMode = kDragGainFine;
        dragByLeftButton = 0;
    } else if (inside(x, y, 438, 480, 74, 87)) {
        push(kOutGain, 196.0f);
    } else if (inside(x, y, 279, 481, 106, 123)) {
        const int a = value(kAlgorithm);
        if (x >= 460 && a > 2) {
            const float knee = m.paramValue[kSoftKnee] + 1.0f;
            push(kSoftKnee, knee > 2.0f ? 0.0f : knee);
        } else if (x >= 436) {
            push(kAlgorithm, static_cast<float>(a <= 2 ? a + 3 : a - 3));
        } else {
            const int base = a >= 3 ? 3 : 0;
            push(kAlgorithm, static_cast<float>(a == base + 2 ? base : a + 1));
        }
    } else if (inside(x, y, 67, 242, 111, 119)) {
        push(kDullSharp, 150.0f);
    } else if (inside(x, y, 46, 454, 141, 154)) {
        push(kBodyBoost, 0.0f);
    } else if (inside(x, y, 46, 347, 158, 171)) {
        push(kBassBoost, 141.0f);
    } else if (inside(x, y, 46, 347, 175, 188)) {
        push(kMidBoost, 141.0f);
    } else if (inside(x, y, 46, 347, 192, 205)) {
        push(kHiBoost, 141.0f);
    } else if (inside(x, y, 0, 37, 117, 132)) {
        push(kEqOnOff, static_cast<float>(value(kEqOnOff) ^ 1));
    }
    m.updateCoefficients();
}

void MaximizerEditor::applyDrag() {
    const int x = mouseX;
    const int dx = x - dragStartX;
    const int start = truncOf(dragStartValue);
    auto limit = [](double v, double low, double high) { return std::min(std::max(v, low), high); };
    switch (dragMode) {
    case kDragMeterGain:
        push(kLimiterGain, static_cast<float>(limit(x - 35, dragByLeftButton == 1 ? 208 : 8, 393)));
        break;
    case kDragGainFine: {
        double v = double(dragStartValue) + double(dx) * 0.4149;
        if (dragByLeftButton == 1) v = std::max(v, 208.0);
        push(kLimiterGain, static_cast<float>(std::min(v, 393.0)));
        break;
    }
    case kDragOutGain: push(kOutGain, static_cast<float>(limit(start + dx, 0, 196))); break;
    case kDragDullSharp: push(kDullSharp, static_cast<float>(limit(x - 70, 0, 162))); break;
    case kDragBodyBoost: push(kBodyBoost, static_cast<float>(limit(x - 56, 0, 387))); break;
    case kDragBassBoost: push(kBassBoost, static_cast<float>(limit(x - 56, 0, 282))); break;
    case kDragMidBoost: push(kMidBoost, static_cast<float>(limit(x - 56, 0, 282))); break;
    case kDragHiBoost: push(kHiBoost, static_cast<float>(limit(x - 56, 0, 282))); break;
    case kDragBassFreq: push(kBassFreq, static_cast<float>(limit(start + dx, 80, 500))); break;
    case kDragMidFreq: push(kMidFreq, static_cast<float>(limit(start + 10 * dx, 500, 3000))); break;
    case kDragTrebleFreq: push(kTrebleFreq, static_cast<float>(limit(start + 10 * dx, 3000, 20000))); break;
    default: break;
    }
}

void MaximizerEditor::onTimerTick() {
    if (isOpen.load(std::memory_order_acquire) != 1) return;
    if (fitPending == 1) {
        fitPending = 0;
        fitNow();
    }
    if (dragMode != kDragNone) {
        applyDrag();
        plugin->updateCoefficients();
    }
    drawEditor();
}
