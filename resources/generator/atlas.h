// Where every piece of the skin sits: the bands of the bitmap, the source rectangles of the
// sprites and glyphs, and the places on the main panel the editor draws them to. The generator
// paints each piece inside its rectangle and nowhere else; the editor copies the same rectangles.
#pragma once

namespace skin {

struct Rect {
    int x, y, w, h;
    int right() const { return x + w - 1; }  // last column
    int bottom() const { return y + h - 1; } // last row
};

constexpr int kWidth = 512;
constexpr int kHeight = 883;

// Bands (rows).
constexpr int kCanvasTop = 0;  // 0..217, black
constexpr int kPanelTop = 218; // 218..435, the window background
constexpr int kPanelHeight = 218;
constexpr int kSpritesTop = 436;    // 436..531
constexpr int kAboutTallTop = 532;  // 532..749
constexpr int kAboutShortTop = 750; // 750..882
constexpr int kShortHeight = 133;

// Sprites (skin pixels).
constexpr Rect kLamp = {488, 488, 10, 7};
constexpr Rect kWarningLabel = {429, 439, 57, 11};
constexpr Rect kShutter = {0, 477, 313, 20};
constexpr Rect cornerFrame(int k) {
    return k == 20 ? Rect{486, 497, 17, 19} : Rect{316 + 17 * (k % 10), 477 + 20 * (k / 10), 17, 19};
}
constexpr Rect kKneeLineStrip = {10, 454, 185, 1}; // x 10..194
constexpr Rect kLevelStripL = {10, 439, 397, 14};  // x 10..406
constexpr Rect kLevelStripR = {10, 457, 397, 14};
constexpr Rect kMarkerLine = {504, 443, 3, 42};
constexpr Rect kMarkerTopCap = {500, 438, 11, 6};
constexpr Rect kMarkerBottomCap = {500, 486, 11, 6};
constexpr Rect kKnobBright = {409, 438, 19, 13};
constexpr Rect kKnobDark = {409, 457, 19, 13};
constexpr Rect kDullSharpMarker = {0, 436, 9, 6};
constexpr Rect kWordFull = {84, 519, 27, 9};
constexpr Rect kWordSmooth = {115, 519, 35, 9};
constexpr Rect kWordFalling = {157, 519, 46, 11};
constexpr Rect kWordTransientAlgorithm = {205, 519, 115, 11};
constexpr Rect kWordAlgorithm = {265, 519, 54, 11};
constexpr Rect kKneeSoft = {326, 519, 12, 9};
constexpr Rect kKneeHard = {338, 519, 12, 9};
constexpr Rect kSpeedBright[3] = {{351, 519, 4, 9}, {356, 519, 6, 9}, {361, 519, 6, 9}};
constexpr Rect kSpeedDim[3] = {{369, 519, 4, 9}, {374, 519, 6, 9}, {379, 519, 6, 9}};
constexpr Rect kEqTabUnlit = {429, 455, 26, 14};
constexpr Rect kLinkLamp = {466, 455, 18, 10};

// Glyph strip: row 521, 10 high unless noted.
constexpr int kGlyphRow = 521;
constexpr Rect kDigit[10] = {{0, 521, 6, 10},  {6, 521, 6, 10},  {12, 521, 6, 10}, {19, 521, 5, 10},
                             {23, 521, 6, 10}, {31, 521, 5, 10}, {36, 521, 6, 10}, {43, 521, 5, 10},
                             {48, 521, 6, 10}, {54, 521, 6, 10}};
constexpr Rect kMinus = {61, 521, 5, 10};
constexpr Rect kDbSuffix = {66, 521, 12, 10};
constexpr Rect kPoint = {80, 521, 3, 10};
constexpr Rect kPercent = {392, 521, 6, 8};
constexpr Rect kHzSuffix = {404, 521, 12, 8};
constexpr Rect kInf = {420, 521, 22, 8};

// Destinations on the panel (window pixels) that the background lines up with.
constexpr int kSocketX[4] = {43, 99, 152, 195};
constexpr int kSocketY = 13;
constexpr Rect kStatusBox = {250, 11, 57, 11};
constexpr Rect kCornerButton = {6, 6, 17, 19};
constexpr Rect kShutterBay = {5, 5, 313, 20};
constexpr Rect kMeterWindow = {34, 43, 404, 42}; // x 34..437, rows 43..84
constexpr Rect kGainBox = {438, 42, 42, 13};     // x 438..479, rows 42..54
constexpr Rect kOutputBox = {438, 67, 42, 13};   // rows 67..79
constexpr Rect kRedBarL = {35, 59, 206, 4};      // x 35..240, rows 59..62
constexpr Rect kRedBarR = {35, 65, 206, 4};      // rows 65..68
constexpr Rect kLevelBarL = {34, 44, 395, 14};   // where the left bar is drawn
constexpr Rect kLevelBarR = {34, 70, 395, 14};
constexpr Rect kLinkButton = {441, 80, 37, 16}; // x 441..477, rows 80..95
constexpr Rect kLinkLampDest = {450, 85, 18, 10};
constexpr Rect kDullSharpSlot = {68, 112, 173, 6};  // x 68..240, rows 112..117
constexpr Rect kAlgorithmBox = {280, 107, 197, 15}; // x 280..476, rows 107..121
constexpr Rect kLogo = {482, 100, 26, 24};          // x 482..507, rows 100..123
constexpr Rect kEqTab = {0, 117, 38, 16};           // x 0..37, rows 117..132
constexpr Rect kEqTabUnlitDest = {1, 118, 26, 14};
constexpr Rect kBodyTrack = {46, 141, 406, 13};    // x 46..451, rows 141..153
constexpr Rect kBodyReadout = {456, 141, 40, 13};  // x 456..495
constexpr int kBandRow[3] = {158, 175, 192};       // BASS, MID, HI tracks, 13 high
constexpr int kBandTrackX = 46, kBandTrackW = 301; // x 46..346
constexpr int kBandNeutralX = 196;
constexpr int kBandReadoutX = 351, kBandReadoutW = 40; // x 351..390
constexpr int kFreqBoxX = 427, kFreqBoxW = 69;         // x 427..495

// Readout text positions (left top of the first glyph).
constexpr int kGainTextX = 441, kGainTextY = 44;
constexpr int kOutputTextX = 441, kOutputTextY = 69;

} // namespace skin
