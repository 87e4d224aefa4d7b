// Where every piece of the skin sits and where it lands on the canvas. Coordinates are skin pixels
// (x right, y down from the top-left corner); the canvas is the skin's own rows 0 to 217 and maps
// one to one onto the window.
#pragma once

#include <cstdint>

namespace atlas {

constexpr int kSkinWidth = 512;
constexpr int kSkinHeight = 883;
constexpr int kCanvasHeight = 218;

// One copy: source rectangle, destination corner. For pieces drawn at a position or width that
// depends on a value, w is the widest copy and shift the largest offset added to destX.
struct Piece {
    const char* name;
    int16_t srcX, srcY, w, h;
    int16_t destX, destY;
    int16_t shift;
};

enum PieceId : int {
    kMainPanel,
    kLampAuto,
    kWarningLabel,
    kLampStereo,
    kLampLeft,
    kLampRight,
    kShutterClosed, // k = 0: one pixel further left and two wider
    kShutter,       // k = 1..19: height 20 - k at row 5 + k
    kKneeLineL,
    kKneeLineR,
    kLevelBarL,
    kLevelBarR,
    kGainLine, // at 34 + Limiter Gain
    kGainCapTop,
    kGainCapBottom,
    kKnobBrightBody, // at 46 + value, one row per slider
    kKnobBrightBass,
    kKnobBrightMid,
    kKnobBrightHi,
    kKnobDarkBody,
    kKnobDarkBass,
    kKnobDarkMid,
    kKnobDarkHi,
    kDullSharpMarker, // at 69 + Dull-Sharp
    kWordFull,
    kWordSmooth,
    kWordFalling,
    kWordsTransientAlgorithmFull,
    kWordsTransientAlgorithmSmooth,
    kWordAlgorithm,
    kKneeSoft,
    kKneeHard,
    kSpeedSBright,
    kSpeedMBright,
    kSpeedFBright,
    kSpeedSDim,
    kSpeedMDim,
    kSpeedFDim,
    kEqTabUnlit,
    kLinkLamp,
    kAboutTall,
    kAboutShort,
    kCanvas, // the final copy: canvas to window
    kNumPieces
};

constexpr Piece kPieces[kNumPieces] = {
    {"main panel", 0, 218, 512, 218, 0, 0, 0},
    {"lamp AUTO", 488, 488, 10, 7, 43, 13, 0},
    {"warning label", 429, 439, 57, 11, 250, 11, 0},
    {"lamp STEREO", 488, 488, 10, 7, 99, 13, 0},
    {"lamp LEFT", 488, 488, 10, 7, 152, 13, 0},
    {"lamp RIGHT", 488, 488, 10, 7, 195, 13, 0},
    {"shutter closed", 0, 477, 313, 20, 5, 5, 0},
    {"shutter", 0, 477, 311, 19, 6, 6, 0},
    {"knee-gain line L", 10, 454, 186, 1, 244, 59, 0},
    {"knee-gain line R", 10, 454, 186, 1, 244, 68, 0},
    {"level bar L", 11, 439, 395, 14, 34, 44, 0},
    {"level bar R", 11, 457, 395, 14, 34, 70, 0},
    {"gain marker line", 504, 443, 3, 42, 34, 43, 393},
    {"gain marker top cap", 500, 438, 11, 6, 30, 38, 393},
    {"gain marker bottom cap", 500, 486, 11, 6, 30, 84, 393},
    {"knob bright Body", 409, 438, 19, 13, 46, 141, 387},
    {"knob bright Bass", 409, 438, 19, 13, 46, 158, 282},
    {"knob bright Mid", 409, 438, 19, 13, 46, 175, 282},
    {"knob bright Hi", 409, 438, 19, 13, 46, 192, 282},
    {"knob dark Body", 409, 457, 19, 13, 46, 141, 387},
    {"knob dark Bass", 409, 457, 19, 13, 46, 158, 282},
    {"knob dark Mid", 409, 457, 19, 13, 46, 175, 282},
    {"knob dark Hi", 409, 457, 19, 13, 46, 192, 282},
    {"Dull-Sharp marker", 0, 436, 9, 6, 69, 112, 162},
    {"word Full", 84, 519, 27, 9, 292, 110, 0},
    {"word Smooth", 115, 519, 35, 9, 287, 110, 0},
    {"word Falling", 157, 519, 46, 11, 327, 110, 0},
    {"words Transient Algorithm after Full", 205, 519, 115, 11, 321, 110, 0},
    {"words Transient Algorithm after Smooth", 205, 519, 115, 11, 327, 110, 0},
    {"word Algorithm", 265, 519, 54, 11, 374, 110, 0},
    {"knee icon soft", 326, 519, 12, 9, 446, 110, 0},
    {"knee icon hard", 338, 519, 12, 9, 446, 110, 0},
    {"speed S bright", 351, 519, 4, 9, 463, 110, 0},
    {"speed M bright", 356, 519, 6, 9, 463, 110, 0},
    {"speed F bright", 361, 519, 6, 9, 462, 110, 0},
    {"speed S dim", 369, 519, 4, 9, 463, 110, 0},
    {"speed M dim", 374, 519, 6, 9, 463, 110, 0},
    {"speed F dim", 379, 519, 6, 9, 462, 110, 0},
    {"EQ tab unlit", 429, 455, 26, 14, 1, 118, 0},
    {"link lamp", 466, 455, 18, 10, 450, 85, 0},
    {"about screen tall", 0, 532, 512, 218, 0, 0, 0},
    {"about screen short", 0, 750, 512, 133, 0, 0, 0},
    {"canvas", 0, 0, 512, 218, 0, 0, 0},
};

// Frame k (0 to 19) of the corner button's animation, drawn at (6, 6).
struct CornerFrame {
    int16_t srcX, srcY;
};
constexpr int kCornerFrames = 20;
constexpr int16_t kCornerFrameW = 17, kCornerFrameH = 19, kCornerFrameDestX = 6, kCornerFrameDestY = 6;
constexpr CornerFrame cornerFrame(int k) {
    return {static_cast<int16_t>(316 + 17 * (k % 10)), static_cast<int16_t>(477 + 20 * (k / 10))};
}

// The glyph strip: digits 0 to 9, then the signs and suffixes.
struct Glyph {
    int16_t srcX, w, h;
};
constexpr int16_t kGlyphRow = 521;
enum GlyphId : int {
    kGlyphMinus = 10,
    kGlyphDb,
    kGlyphPoint,
    kGlyphPercent,
    kGlyphHz,
    kGlyphInf,
    kNumGlyphs
};
constexpr Glyph kGlyphs[kNumGlyphs] = {
    {0, 6, 10},  {6, 6, 10},  {12, 6, 10}, {19, 5, 10},  {23, 6, 10}, {31, 5, 10}, {36, 6, 10},  {43, 5, 10},
    {48, 6, 10}, {54, 6, 10}, {61, 5, 10}, {66, 12, 10}, {80, 3, 10}, {392, 6, 8}, {404, 12, 8}, {420, 22, 8},
};

} // namespace atlas
