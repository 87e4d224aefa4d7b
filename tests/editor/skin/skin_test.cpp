// The committed skin bitmap: its format, that the library carries exactly its bytes, and the
// properties of the artwork the editor's copies rely on.
#include "resources/generator/atlas.h"
#include "resources/skin_resource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<uint8_t> committedBitmap() {
    std::ifstream in(KIV_SKIN_BITMAP_PATH, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

constexpr size_t kHeaderBytes = 54;
constexpr size_t kRowBytes = 512 * 3;

// The skin as it is loaded: x to the right, y downwards from the top.
class Skin {
  public:
    Skin() : bytes_(committedBitmap()) {}
    uint32_t at(int x, int y) const {
        size_t p = kHeaderBytes + kRowBytes * size_t(skin::kHeight - 1 - y) + 3 * size_t(x);
        return uint32_t(bytes_[p]) | uint32_t(bytes_[p + 1]) << 8 | uint32_t(bytes_[p + 2]) << 16;
    }
    bool blank(skin::Rect r) const {
        for (int y = r.y; y <= r.bottom(); ++y)
            for (int x = r.x; x <= r.right(); ++x)
                if (at(x, y) != 0) return false;
        return true;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

TEST(SkinBitmap, IsAnUncompressedBottomUp24BitBitmapOf512By883) {
    std::vector<uint8_t> b = committedBitmap();
    ASSERT_EQ(b.size(), kHeaderBytes + kRowBytes * 883);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(u32(b, 2), b.size());      // file size
    EXPECT_EQ(u32(b, 10), kHeaderBytes); // pixel offset
    EXPECT_EQ(u32(b, 14), 40u);          // BITMAPINFOHEADER
    EXPECT_EQ(int32_t(u32(b, 18)), 512);
    EXPECT_EQ(int32_t(u32(b, 22)), 883); // positive height: rows stored bottom-up
    EXPECT_EQ(u16(b, 26), 1);            // planes
    EXPECT_EQ(u16(b, 28), 24);           // bits per pixel
    EXPECT_EQ(u32(b, 30), 0u);           // BI_RGB
    EXPECT_EQ(u32(b, 46), 0u);           // no palette
}

TEST(SkinBitmap, LibraryCarriesTheCommittedBytes) {
    std::vector<uint8_t> file = committedBitmap();
    ASSERT_EQ(skinBitmapSize(), file.size());
    ASSERT_NE(skinBitmapBytes(), nullptr);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), skinBitmapBytes()));
}

TEST(SkinBitmap, CanvasRowsAreBlack) {
    Skin s;
    EXPECT_TRUE(s.blank({0, 0, 512, 218}));
}

// The digit copies include their spacing columns, so the strip must be empty there (and between
// the digits) and the boxes they land in must be as black as the strip.
TEST(SkinBitmap, DigitsHaveInkInsideTheirWidthsAndNoneBetween) {
    Skin s;
    for (int d = 0; d < 10; ++d)
        EXPECT_FALSE(s.blank(skin::kDigit[d])) << "digit " << d;
    for (skin::Rect r :
         {skin::kMinus, skin::kDbSuffix, skin::kPoint, skin::kPercent, skin::kHzSuffix, skin::kInf})
        EXPECT_FALSE(s.blank(r)) << "glyph at x " << r.x;
    for (int x : {18, 23, 29, 30, 42, 60, 78, 79})
        EXPECT_TRUE(s.blank({x, skin::kGlyphRow, 1, 10})) << "column " << x;
    // Rows above and below the glyph ink.
    EXPECT_TRUE(s.blank({0, 529, 83, 2}));
}

TEST(SkinBitmap, ReadoutBoxesAreBlackWhereGlyphsLand) {
    Skin s;
    auto panel = [](skin::Rect r) { return skin::Rect{r.x, r.y + skin::kPanelTop, r.w, r.h}; };
    EXPECT_TRUE(s.blank(panel(skin::kGainBox)));
    EXPECT_TRUE(s.blank(panel(skin::kOutputBox)));
    EXPECT_TRUE(s.blank(panel(skin::kBodyReadout)));
    for (int y : skin::kBandRow) {
        EXPECT_TRUE(s.blank(panel({skin::kBandReadoutX, y, skin::kBandReadoutW, 13})));
        EXPECT_TRUE(s.blank(panel({skin::kFreqBoxX, y, skin::kFreqBoxW, 13})));
    }
    // The gain-reduction cover is a black fill from x 33: around the red bars the meter is black.
    for (int y : {58, 63, 64, 69})
        EXPECT_TRUE(s.blank(panel({33, y, 209, 1}))) << "row " << y;
    EXPECT_TRUE(s.blank(panel({33, 59, 2, 10})));
    EXPECT_FALSE(s.blank(panel(skin::kRedBarL)));
    EXPECT_FALSE(s.blank(panel(skin::kRedBarR)));
}

// Nothing of a sprite lies outside its rectangle: the rest of the sprite band is black.
TEST(SkinBitmap, SpritesStayInsideTheirRectangles) {
    using skin::Rect;
    std::vector<Rect> pieces = {skin::kLamp,
                                skin::kWarningLabel,
                                skin::kShutter,
                                skin::kKneeLineStrip,
                                skin::kLevelStripL,
                                skin::kLevelStripR,
                                skin::kMarkerLine,
                                skin::kMarkerTopCap,
                                skin::kMarkerBottomCap,
                                skin::kKnobBright,
                                skin::kKnobDark,
                                skin::kDullSharpMarker,
                                skin::kWordFull,
                                skin::kWordSmooth,
                                skin::kWordFalling,
                                skin::kWordTransientAlgorithm,
                                skin::kKneeSoft,
                                skin::kKneeHard,
                                skin::kEqTabUnlit,
                                skin::kLinkLamp,
                                skin::kMinus,
                                skin::kDbSuffix,
                                skin::kPoint,
                                skin::kPercent,
                                skin::kHzSuffix,
                                skin::kInf};
    for (int k = 0; k <= 20; ++k)
        pieces.push_back(skin::cornerFrame(k));
    for (int i = 0; i < 3; ++i) {
        pieces.push_back(skin::kSpeedBright[i]);
        pieces.push_back(skin::kSpeedDim[i]);
    }
    for (const Rect& d : skin::kDigit)
        pieces.push_back(d);

    Skin s;
    int stray = 0;
    for (int y = skin::kSpritesTop; y < skin::kAboutTallTop; ++y)
        for (int x = 0; x < skin::kWidth; ++x) {
            bool inside = false;
            for (const Rect& r : pieces)
                inside = inside || (x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom());
            if (!inside && s.at(x, y) != 0 && ++stray <= 5)
                ADD_FAILURE() << "ink at (" << x << ", " << y << ")";
        }
    EXPECT_EQ(stray, 0);
}

} // namespace
