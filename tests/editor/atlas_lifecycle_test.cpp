// The atlas stays inside skin and canvas; the window lifecycle and the process-wide class.
#include "fixture.h"
#include "formats/vst2/MaximizerEdit.h"

using namespace kivtest;

namespace {

// Checks the atlas tables against the skin and canvas bounds, then takes the editor window through
// open, close and failed open on the headless backend. The atlas test needs no plug-in instance;
// the others use EditorFixture, send the host's dispatcher opcodes and compare the backend's
// windows, timers, bitmaps, contexts and class registrations. The registration of "Kivclass" is
// shared by the editors of different instances, so several tests check who registers it and who
// gives it up. Drawing happens on the timer, so a test that looks at pixels has to advance the
// clock with tick() first.
struct Box {
    int x, y, w, h;
};
// Edges are half-open: a box may end exactly at width or height, but an empty box fails even when
// its corner lies inside.
bool within(const Box& b, int width, int height) {
    return b.x >= 0 && b.y >= 0 && b.w > 0 && b.h > 0 && b.x + b.w <= width && b.y + b.h <= height;
}
// True only if the boxes share at least one pixel; boxes that merely touch along an edge do not
// overlap.
bool overlap(const Box& a, const Box& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

} // namespace

TEST(Atlas, EverySourceInsideTheSkinAndEveryDestinationInsideTheCanvas) {
    for (const atlas::Piece& p : atlas::kPieces) {
        SCOPED_TRACE(p.name);
        const Box src{p.srcX, p.srcY, p.w, p.h};
        EXPECT_TRUE(within(src, atlas::kSkinWidth, atlas::kSkinHeight));
        // Widest copy at the largest shift.
        const Box dest{p.destX + p.shift, p.destY, p.w, p.h};
        // Both ends of the shift are checked, so each position between them is inside too. The
        // canvas is the top part of the skin bitmap, which is why its width is kSkinWidth.
        EXPECT_TRUE(within({p.destX, p.destY, p.w, p.h}, atlas::kSkinWidth, atlas::kCanvasHeight));
        EXPECT_TRUE(within(dest, atlas::kSkinWidth, atlas::kCanvasHeight));
        // The editor composes in the same bitmap it copies from, so a piece stored below the
        // canvas must not be written over by its own copy. Pieces whose source starts in the
        // canvas rows are left out of this check.
        if (p.srcY >= atlas::kCanvasHeight) {
            EXPECT_FALSE(overlap(src, dest));
        }
    }
    for (int k = 0; k < atlas::kCornerFrames; ++k) {
        const atlas::CornerFrame f = atlas::cornerFrame(k);
        EXPECT_TRUE(within({f.srcX, f.srcY, atlas::kCornerFrameW, atlas::kCornerFrameH}, atlas::kSkinWidth,
                           atlas::kSkinHeight))
            << k;
    }
    for (const atlas::Glyph& g : atlas::kGlyphs) {
        EXPECT_TRUE(within({g.srcX, atlas::kGlyphRow, g.w, g.h}, atlas::kSkinWidth, atlas::kSkinHeight))
            << g.srcX;
    }
    // Readouts: the widest text (8 - reserved characters of at most 7 pixels) and its suffix stay
    // on the canvas.
    const struct {
        // suffix is an index into kGlyphs. With 4 reserved characters the text takes at most 7 * 4
        // = 28 pixels, so the suffix of the readout at 441 starts no further right than 469. With
        // 8 reserved there is no text and only the suffix counts.
        int x, y, suffix, reserved;
    } readouts[] = {{441, 44, atlas::kGlyphDb, 4},       {441, 69, atlas::kGlyphDb, 4},
                    {460, 143, atlas::kGlyphPercent, 4}, {355, 194, atlas::kGlyphDb, 4},
                    {437, 194, atlas::kGlyphHz, 2},      {359, 194, atlas::kGlyphInf, 8}};
    for (const auto& r : readouts) {
        const atlas::Glyph& g = atlas::kGlyphs[r.suffix];
        EXPECT_TRUE(
            within({r.x, r.y, 7 * (8 - r.reserved) + g.w, 10}, atlas::kSkinWidth, atlas::kCanvasHeight))
            << r.x;
    }
}

TEST_F(EditorFixture, GetRectFollowsEqDisplay) {
    vst2::ERect* rect = nullptr;
    ASSERT_EQ(effect_->dispatcher(effect_, vst2::effEditGetRect, 0, 0, &rect, 0.0f), 1);
    EXPECT_EQ(rect->right - rect->left, 512);
    EXPECT_EQ(rect->bottom - rect->top, 133);
    plugin_->setParameter(params::kEqDisplay, 1.0f);
    effect_->dispatcher(effect_, vst2::effEditGetRect, 0, 0, &rect, 0.0f);
    EXPECT_EQ(rect->bottom - rect->top, 218);
}

TEST_F(EditorFixture, OpenCreatesTheChildWindowAndCloseReleasesEverything) {
    const platform::Window w = openInFrame();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(editor_->isOpen.load(), 1);
    EXPECT_EQ(headless_.classOf(w), "Kivclass");
    EXPECT_EQ(headless_.getParent(w), frame_);
    const platform::Rect r = headless_.rectOf(w);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.width(), 512);
    EXPECT_EQ(r.height(), 133);
    EXPECT_EQ(headless_.liveTimers(), 1);
    EXPECT_EQ(headless_.liveBitmaps(), 1);

    effect_->dispatcher(effect_, vst2::effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(editor_->isOpen.load(), 0);
    EXPECT_EQ(editor_->window, nullptr);
    EXPECT_FALSE(headless_.exists(w));
    EXPECT_EQ(headless_.liveTimers(), 0);
    EXPECT_EQ(headless_.liveBitmaps(), 0);
    EXPECT_EQ(headless_.liveContexts(), 0);
    EXPECT_FALSE(headless_.isRegistered("Kivclass"));

    // A second close changes nothing.
    effect_->dispatcher(effect_, vst2::effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(headless_.unregisterCalls(), 1);
    EXPECT_FALSE(headless_.isRegistered("Kivclass"));
}

TEST_F(EditorFixture, TwoInstancesShareOneClassRegistration) {
    Instance secondInstance;
    vst2::AEffect* second = secondInstance.effect;
    ASSERT_NE(second, nullptr);
    openInFrame();
    platform::Window frame2 = headless_.createHostWindow("HostFrame", {0, 0, 600, 300});
    second->dispatcher(second, vst2::effEditOpen, 0, 0, frame2, 0.0f);
    EXPECT_TRUE(headless_.isRegistered("Kivclass"));
    EXPECT_EQ(headless_.registerCalls(), 1);
    EXPECT_EQ(headless_.childrenOf(frame2).size(), 1u);

    effect_->dispatcher(effect_, vst2::effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_TRUE(headless_.isRegistered("Kivclass"));
    EXPECT_EQ(headless_.unregisterCalls(), 0);
    // The remaining editor still draws and ticks.
    auto* other = static_cast<vst2plugin::MaximizerEdit*>(static_cast<vst2::AudioEffect*>(second->object))
                      ->maximizerEditor();
    other->dragMode = editor::kDragNone;
    tick();
    EXPECT_EQ(headless_.liveTimers(), 1);

    secondInstance.close();
    EXPECT_FALSE(headless_.isRegistered("Kivclass"));
    EXPECT_EQ(headless_.unregisterCalls(), 1);
    EXPECT_FALSE(headless_.isRegistered("Kivclass"));

    // Open again after everything closed: registered afresh.
    openInFrame();
    EXPECT_EQ(headless_.registerCalls(), 2);
}

TEST_F(EditorFixture, HostIdleChangesNothingOnScreen) {
    const platform::Window w = openInFrame();
    tick();
    const std::vector<uint32_t> before = headless_.pixels(w)->pixels;
    setNative(params::kLimiterGain, 300);
    effect_->dispatcher(effect_, vst2::effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(headless_.pixels(w)->pixels, before);
    tick();
    EXPECT_NE(headless_.pixels(w)->pixels, before);
}

TEST_F(EditorFixture, MessagesWithoutAnEditorGetDefaultHandlingOnly) {
    const platform::Window w = openInFrame();
    headless_.setUserData(w, nullptr);
    headless_.sendMouse(w, platform::kMsgLeftButtonDown, 460, 90);
    EXPECT_EQ(plugin_->nativeValue(params::kStereoLink), 1.0f);
    EXPECT_EQ(headless_.captured(), nullptr);
    headless_.setUserData(w, editor_);
}

TEST_F(EditorFixture, OpenWithoutCloseLeavesOneWindow) {
    openInFrame();
    effect_->dispatcher(effect_, vst2::effEditOpen, 0, 0, frame_, 0.0f);
    EXPECT_EQ(headless_.childrenOf(frame_).size(), 1u);
    EXPECT_TRUE(headless_.isRegistered("Kivclass"));
    EXPECT_EQ(headless_.liveTimers(), 1);
    effect_->dispatcher(effect_, vst2::effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_TRUE(headless_.childrenOf(frame_).empty());
    EXPECT_FALSE(headless_.isRegistered("Kivclass"));
    EXPECT_FALSE(headless_.isRegistered("Kivclass"));
}

// An open that gets no window answers 0 and leaves the editor closed, with nothing held: no class
// registration of its own, no timer, no skin, no context; the host may try again later.
TEST_F(EditorFixture, OpenWithoutAWindowAnswersZeroAndStaysClosed) {
    struct Case {
        const char* name;
        bool creationFails; // no display, say
        bool bogusParent;   // a handle that is no window
        bool nullParent;
        bool otherEditorOpen; // another instance's editor is open meanwhile
    };
    const Case cases[] = {
        {"window creation fails", true, false, false, false},
        {"parent is no window", false, true, false, false},
        {"no parent", false, false, true, false},
        {"window creation fails while another editor is open", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Instance> otherInstance;
        vst2::AEffect* other = nullptr;
        if (c.otherEditorOpen) {
            otherInstance = std::make_unique<Instance>();
            other = otherInstance->effect;
            ASSERT_NE(other, nullptr);
            const platform::Window otherFrame = headless_.createHostWindow("HostFrame", {0, 0, 600, 300});
            ASSERT_EQ(other->dispatcher(other, vst2::effEditOpen, 0, 0, otherFrame, 0.0f), 1);
        }
        const int timersBefore = headless_.liveTimers();
        const int bitmapsBefore = headless_.liveBitmaps();
        const int contextsBefore = headless_.liveContexts();
        const platform::Window hostFrame = headless_.createHostWindow("HostFrame", {100, 100, 618, 259});
        int bogus = 0;
        void* parent = c.nullParent ? nullptr : c.bogusParent ? static_cast<void*>(&bogus) : hostFrame;

        headless_.setWindowCreationFails(c.creationFails);
        EXPECT_EQ(effect_->dispatcher(effect_, vst2::effEditOpen, 0, 0, parent, 0.0f), 0);
        headless_.setWindowCreationFails(false);
        EXPECT_EQ(editor_->isOpen.load(), 0);
        EXPECT_EQ(editor_->window, nullptr);
        EXPECT_EQ(headless_.isRegistered("Kivclass"), c.otherEditorOpen);
        EXPECT_EQ(headless_.liveTimers(), timersBefore);
        EXPECT_EQ(headless_.liveBitmaps(), bitmapsBefore);
        EXPECT_EQ(headless_.liveContexts(), contextsBefore);
        EXPECT_TRUE(headless_.childrenOf(hostFrame).empty());
        // Nothing to close, and a change of EQ Display touches nothing.
        plugin_->setParameter(params::kEqDisplay, 1.0f);
        tick();
        EXPECT_EQ(headless_.rectOf(hostFrame).height(), 159);
        plugin_->setParameter(params::kEqDisplay, 0.0f);
        const int unregisterBefore = headless_.unregisterCalls();
        effect_->dispatcher(effect_, vst2::effEditClose, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(headless_.unregisterCalls(), unregisterBefore);

        // The host tries again with a window: it opens.
        EXPECT_EQ(effect_->dispatcher(effect_, vst2::effEditOpen, 0, 0, hostFrame, 0.0f), 1);
        EXPECT_EQ(editor_->isOpen.load(), 1);
        EXPECT_EQ(headless_.childrenOf(hostFrame).size(), 1u);
        effect_->dispatcher(effect_, vst2::effEditClose, 0, 0, nullptr, 0.0f);
        otherInstance.reset();
        EXPECT_FALSE(headless_.isRegistered("Kivclass"));
        headless_.destroyWindow(hostFrame);
    }
}
