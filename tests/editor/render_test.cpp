// What a frame draws, probed on a skin whose every pixel names its own position.
#include "fixture.h"

#include "dsp/tables.h"

#include <cmath>
#include <functional>

using namespace kivtest;

namespace {

constexpr uint32_t kBlack = 0;
// The main panel's pixel for a canvas position.
uint32_t panel(int x, int y) {
    // The main panel starts 218 rows down in the skin, so canvas position (4, 5) has to show
    // codeOf(4, 223).
    return codeOf(x, y + 218);
}

// One canvas position and the colour it must hold after the frame. An expected codeOf(x, y) names
// the skin pixel that must have been copied there, so a piece that is one pixel off already fails.
struct Probe {
    int x, y;
    uint32_t expected;
};

struct FrameCase {
    const char* name;
    std::function<void(vst2plugin::MaximizerEdit&, editor::MaximizerEditor&)> setup;
    std::vector<Probe> probes;
};

} // namespace

class RenderTest : public EditorFixture {};

TEST_F(RenderTest, PiecesLandWhereTheStateSays) {
    const int p05 = dsp::levelPixelTable[500000];
    const int k05 = dsp::overPixelTable[500] - 210;
    const FrameCase cases[] = {
        {"closed shutter is one pixel wider on the left",
         [](vst2plugin::MaximizerEdit&, editor::MaximizerEditor&) {},
         {{5, 5, codeOf(0, 477)},
          {317, 24, codeOf(312, 496)},
          {6, 6, codeOf(316, 477)},
          {4, 5, panel(4, 5)}}},
        {"half-open shutter and corner frame 10",
         [](vst2plugin::MaximizerEdit&, editor::MaximizerEditor& e) { e.channelPanelShutter = 10; },
         {{30, 15, codeOf(24, 477)},
          {316, 24, codeOf(310, 486)},
          {6, 6, codeOf(316, 497)},
          {250, 8, panel(250, 8)},
          {250, 14, panel(250, 14)}}},
        {"open panel: lamps of AUTO and LEFT, no shutter",
         [](vst2plugin::MaximizerEdit& m, editor::MaximizerEditor& e) {
             e.channelPanelShutter = 20;
             m.natives().store(params::kForceChannels, 1);
         },
         {{43, 13, codeOf(488, 488)},
          {152, 13, codeOf(488, 488)},
          {99, 13, panel(99, 13)},
          {6, 6, panel(6, 6)}}},
        {"automatic selection off shows the warning label",
         [](vst2plugin::MaximizerEdit& m, editor::MaximizerEditor& e) {
             e.channelPanelShutter = 20;
             m.natives().store(params::kAutoSelectChannels, 0);
         },
         {{250, 11, codeOf(429, 439)}, {43, 13, panel(43, 13)}}},
        {"gain marker and caps follow Limiter Gain",
         [](vst2plugin::MaximizerEdit& m, editor::MaximizerEditor&) {
             m.natives().store(params::kLimiterGain, 100.7f);
         },
         {{134, 43, codeOf(504, 443)}, {130, 38, codeOf(500, 438)}, {130, 84, codeOf(500, 486)}}},
        {"gain reduction and knee lines",
         [](vst2plugin::MaximizerEdit& m, editor::MaximizerEditor&) {
             m.meters().meterGainL = 0.5f;
             m.meters().meterGainR = 0.0000005f;
             m.meters().kneeGainL = 0.5f;
         },
         {{33, 59, kBlack},
          {33 + p05 - 1, 63, kBlack},
          {33 + p05, 59, panel(33 + p05, 59)},
          {33, 64, panel(33, 64)},
          {244 + k05 - 1, 59, codeOf(10 + k05 - 1, 454)},
          {244 + k05, 59, panel(244 + k05, 59)},
          {244, 68, panel(244, 68)}}},
        {"level bars: full scale, just above it, and nothing",
         [](vst2plugin::MaximizerEdit& m, editor::MaximizerEditor&) {
             m.meters().meterPeakL = 1.0f;
             m.meters().meterPeakR = 1.0005f;
             m.natives().store(params::kLimiterGain, 300); // marker out of the way
         },
         {{34 + 207, 44, codeOf(11 + 207, 439)},
          {34 + 208, 44, panel(34 + 208, 44)},
          {34 + 208, 70, codeOf(11 + 208, 457)},
          {34 + 209, 70, panel(34 + 209, 70)}}},
        {"a meter that is not a number draws no bar",
         [](vst2plugin::MaximizerEdit& m, editor::MaximizerEditor&) {
             m.meters().meterPeakL = std::nanf("");
             m.meters().meterGainL = std::nanf("");
         },
         {{34, 44, panel(34, 44)}, {33, 59, panel(33, 59)}}},
        {"knobs: dark at neutral, bright elsewhere; Dull-Sharp marker",
         [](vst2plugin::MaximizerEdit& m, editor::MaximizerEditor&) {
             m.natives().store(params::kBodyBoost, 10);
             m.natives().store(params::kDullSharp, 20);
         },
         {{56, 141, codeOf(409, 438)}, {46 + 141, 158, codeOf(409, 457)}, {89, 112, codeOf(0, 436)}}},
        {"Falling SK at medium speed",
         [](vst2plugin::MaximizerEdit& m, editor::MaximizerEditor&) {
             m.natives().store(params::kAlgorithm, 5);
             m.natives().store(params::kSoftKnee, 1);
         },
         {{287, 110, codeOf(115, 519)},
          {327, 110, codeOf(157, 519)},
          {374, 110, codeOf(265, 519)},
          {446, 110, codeOf(326, 519)},
          {463, 110, codeOf(356, 519)}}},
        {"Full, hard knee: dim speed letter F",
         [](vst2plugin::MaximizerEdit& m, editor::MaximizerEditor&) {
             m.natives().store(params::kAlgorithm, 0);
         },
         {{292, 110, codeOf(84, 519)},
          {321, 110, codeOf(205, 519)},
          {446, 110, codeOf(338, 519)},
          {462, 110, codeOf(379, 519)}}},
        {"EQ off and link on",
         [](vst2plugin::MaximizerEdit& m, editor::MaximizerEditor&) {
             m.natives().store(params::kEqOnOff, 0);
         },
         {{1, 118, codeOf(429, 455)}, {450, 85, codeOf(466, 455)}}},
        {"about screen, short window",
         [](vst2plugin::Maximizer&, editor::MaximizerEditor& e) { e.dragMode = editor::kDragAbout; },
         {{0, 0, codeOf(0, 750)}, {511, 132, codeOf(511, 882)}}},
        {"about screen, tall window",
         [](vst2plugin::MaximizerEdit& m, editor::MaximizerEditor& e) {
             e.dragMode = editor::kDragAbout;
             m.natives().store(params::kEqDisplay, 1);
         },
         {{0, 0, codeOf(0, 532)}, {511, 217, codeOf(511, 749)}}},
    };
    openInFrame();
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        plugin_->storeDefaults();
        editor_->applyDefaults();
        editor_->isOpen = 1;
        plugin_->meters().kneeGainL = 1.0f;
        plugin_->meters().kneeGainR = 1.0f;
        editor_->channelPanelShutter = 0;
        c.setup(*plugin_, *editor_);
        editor_->drawEditor();
        for (const Probe& p : c.probes)
            EXPECT_EQ(canvas().at(p.x, p.y), p.expected) << "at " << p.x << ", " << p.y;
    }
}

TEST_F(RenderTest, FramesLetMetersFallAndShutterSlide) {
    openInFrame();
    plugin_->meters().meterPeakL = 1.0f;
    plugin_->meters().meterGainL = 0.5f;
    plugin_->meters().meterPeakR = 0.5f;
    plugin_->meters().channelMode = 1; // left only: the right meters are cleared
    const float expectedPeaks[] = {1.0f, 1.0f, 0.97f, 0.91f, 0.82f, 0.72f};
    for (float peak : expectedPeaks) {
        EXPECT_NEAR(plugin_->meters().meterPeakL.load(), peak, 1e-5);
        editor_->drawEditor();
    }
    EXPECT_NEAR(plugin_->meters().meterFallL.load(), 0.1f, 1e-6);
    EXPECT_NEAR(plugin_->meters().meterGainL.load(), 0.98f, 1e-5); // 0.5 + 6 x 0.08
    EXPECT_EQ(plugin_->meters().meterPeakR.load(), 0.0f);
    EXPECT_EQ(plugin_->meters().meterGainR.load(), 1.0f);

    // Falling below 0 stops at 0 with the speed cleared.
    plugin_->meters().meterPeakL = 0.05f;
    plugin_->meters().meterFallL = 0.1f;
    editor_->drawEditor();
    EXPECT_EQ(plugin_->meters().meterPeakL.load(), 0.0f);
    EXPECT_EQ(plugin_->meters().meterFallL.load(), 0.0f);

    // An inactive channel keeps its meters.
    plugin_->meters().channelMode = 0;
    plugin_->meters().rightActive = false;
    plugin_->meters().meterPeakR = 0.5f;
    editor_->drawEditor();
    EXPECT_EQ(plugin_->meters().meterPeakR.load(), 0.5f);

    // Shutter: ten frames to open, ten to close, and nothing while the about screen shows.
    editor_->channelPanelOpen = 1;
    for (int i = 1; i <= 10; ++i) {
        editor_->drawEditor();
        EXPECT_EQ(editor_->channelPanelShutter.load(), std::min(2 * i, 20));
    }
    editor_->drawEditor();
    EXPECT_EQ(editor_->channelPanelShutter.load(), 20);
    editor_->channelPanelOpen = 0;
    editor_->dragMode = editor::kDragAbout;
    plugin_->meters().meterPeakL = 0.5f;
    editor_->drawEditor();
    EXPECT_EQ(editor_->channelPanelShutter.load(), 20);
    EXPECT_EQ(plugin_->meters().meterPeakL.load(), 0.5f);
    editor_->dragMode = editor::kDragNone;
    editor_->drawEditor();
    EXPECT_EQ(editor_->channelPanelShutter.load(), 18);
}

TEST_F(RenderTest, NumbersAreDrawnGlyphByGlyph) {
    // Expected layout: glyph source x at each pen offset (-1 marks a gap with nothing drawn).
    struct NumberCase {
        const char* name;
        double value;
        editor::NumberKind kind;
        int reserved;
        std::vector<std::pair<int, int>> glyphs; // (offset, glyph source x)
    };
    const int d0 = 0, d2 = 12, d3 = 19, d8 = 48, minus = 61, db = 66, point = 80, percent = 392, hz = 404,
              inf = 420;
    const NumberCase cases[] = {
        {"unity output: *0:0",
         1.0 - 0.00001,
         editor::kNumberDb,
         4,
         {{0, -1}, {6, d0}, {13, point}, {17, d0}, {24, db}}},
        {"-3.2 dB",
         std::pow(10.0, -3.2 / 20.0),
         editor::kNumberDb,
         4,
         {{0, minus}, {6, d3}, {12, point}, {16, d2}, {23, db}}},
        {"0 percent",
         0.0,
         editor::kNumberPercent,
         4,
         {{0, d0}, {7, point}, {11, d0}, {18, d0}, {25, percent}}},
        {"80 Hz",
         80.0,
         editor::kNumberHz,
         2,
         {{0, d8}, {7, d0}, {14, point}, {18, d0}, {25, d0}, {32, d0}, {39, hz}}},
        {"inf", 0.5, editor::kNumberInf, 0, {{0, inf}, {22, -1}}},
    };
    openInFrame();
    const int x = 100, y = 150;
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        headless_.fillBlack(editor_->skinDc, 0, y, 512, 10);
        editor_->drawNumber(c.value, x, y, c.kind, c.reserved);
        for (const auto& [offset, srcX] : c.glyphs)
            EXPECT_EQ(canvas().at(x + offset, y), srcX < 0 ? kBlack : codeOf(srcX, atlas::kGlyphRow))
                << offset;
    }
}
