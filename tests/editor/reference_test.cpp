// The editor drawn with the library's own skin, compared with the committed pictures in
// tests/editor/reference/. KIV_UPDATE_REFERENCES=1 writes the pictures afresh instead.
#include "fixture.h"

#include "tools/snapshot/snapshot.h"

#include <cstdlib>
#include <functional>
#include <string>

using namespace kivtest;

namespace {

std::string referencePath(const std::string& name) {
    return std::string(KIV_REFERENCE_DIR) + "/" + name + ".png";
}

// The value must be exactly 1: with the variable unset, empty or set to something else, such as
// "true", the tests compare and leave the committed pictures alone.
bool updating() {
    const char* v = std::getenv("KIV_UPDATE_REFERENCES");
    return v && std::string(v) == "1";
}

// In update mode this returns right after writing, so such a run passes for whatever was drawn as
// long as the file can be written. A failing ASSERT leaves only this helper, not the test that
// called it, so States still closes the editor and goes on to its next case.
void compareWithReference(const std::string& name, const platform::SoftBitmap& actual) {
    std::string error;
    if (updating()) {
        ASSERT_TRUE(editor::writePng(actual, referencePath(name).c_str(), &error)) << error;
        return;
    }
    platform::SoftBitmap expected;
    ASSERT_TRUE(editor::readPng(referencePath(name).c_str(), &expected, &error))
        << error << " (KIV_UPDATE_REFERENCES=1 writes it)";
    // The sizes must agree before the loop runs, because it walks the drawn picture's indices and
    // uses them on the expected one too.
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    int differing = 0;
    // The mask drops the top byte of each drawn pixel. The expected pixel is compared as it is, so
    // the comparison counts on readPng leaving that byte zero.
    for (size_t i = 0; i < actual.pixels.size(); ++i)
        differing += (actual.pixels[i] & 0xFFFFFF) != expected.pixels[i];
    if (differing) {
        // The rendering goes to the working directory under a name of its own, so a failing run
        // leaves the committed picture as it was.
        const std::string out = name + ".actual.png";
        editor::writePng(actual, out.c_str(), &error);
        ADD_FAILURE() << differing << " pixels differ from " << referencePath(name)
                      << "; this rendering is in " << out;
    }
}

void movingMeters(vst2plugin::Maximizer& m) {
    m.meters().meterPeakL = 0.8f;
    m.meters().meterPeakR = 1.3f;
    m.meters().meterGainL = 0.7f;
    m.meters().meterGainR = 0.9f;
    m.meters().kneeGainL = 0.9f;
    m.meters().kneeGainR = 0.95f;
}

struct ReferenceCase {
    const char* name;
    std::function<void(vst2plugin::MaximizerEdit&, editor::MaximizerEditor&)>
        state; // set after the editor is open
};

const ReferenceCase kCases[] = {
    {"defaults", [](vst2plugin::MaximizerEdit&, editor::MaximizerEditor&) {}},
    {"meters_moving", [](vst2plugin::MaximizerEdit& m, editor::MaximizerEditor&) { movingMeters(m); }},
    {"eq_bands_moved",
     [](vst2plugin::MaximizerEdit& m, editor::MaximizerEditor& e) {
         m.setParameter(params::kEqDisplay, 1.0f);
         e.onTimerTick(); // the window is fitted on its next tick
         m.natives().store(params::kBodyBoost, 200);
         m.natives().store(params::kBassBoost, 70.5f); // a cut: dB
         m.natives().store(params::kMidBoost, 230);    // a boost: percent
         m.natives().store(params::kHiBoost, 0);       // inf
         m.natives().store(params::kBassFreq, 80);
         m.natives().store(params::kMidFreq, 1500);
         m.natives().store(params::kTrebleFreq, 20000);
         m.natives().store(params::kOutGain, 150); // a negative dB readout
         m.natives().store(params::kLimiterGain, 260);
         m.natives().store(params::kDullSharp, 60);
         movingMeters(m);
     }},
    {"about_screen",
     [](vst2plugin::Maximizer&, editor::MaximizerEditor& e) { e.dragMode = editor::kDragAbout; }},
    {"about_screen_tall",
     [](vst2plugin::MaximizerEdit& m, editor::MaximizerEditor& e) {
         m.setParameter(params::kEqDisplay, 1.0f);
         e.onTimerTick();
         e.dragMode = editor::kDragAbout;
     }},
    {"shutter_half_open",
     [](vst2plugin::MaximizerEdit&, editor::MaximizerEditor& e) {
         e.channelPanelShutter = 10;
         e.channelPanelOpen = 1;
     }},
    {"panel_open_manual_left",
     [](vst2plugin::MaximizerEdit& m, editor::MaximizerEditor& e) {
         e.channelPanelShutter = 20;
         m.natives().store(params::kAutoSelectChannels, 0);
         m.natives().store(params::kForceChannels, 1);
         m.natives().store(params::kAlgorithm, 1);
         m.natives().store(params::kStereoLink, 0);
         m.natives().store(params::kEqOnOff, 0);
     }},
};

} // namespace

class ReferenceTest : public EditorFixture {
  protected:
    void SetUp() override {
        EditorFixture::SetUp();
        headless_.setSkin(platform::SoftBitmap()); // the library's own skin
    }
};

TEST_F(ReferenceTest, States) {
    for (const ReferenceCase& c : kCases) {
        SCOPED_TRACE(c.name);
        frame_ = headless_.createHostWindow("HostFrame", {0, 0, 518, 245});
        effect_->dispatcher(effect_, vst2::effEditOpen, 0, 0, frame_, 0.0f);
        c.state(*plugin_, *editor_);
        headless_.send(editor_->window, platform::kMsgPaint);
        compareWithReference(c.name, *headless_.pixels(editor_->window));
        effect_->dispatcher(effect_, vst2::effEditClose, 0, 0, nullptr, 0.0f);
        plugin_->storeDefaults();
        editor_->applyDefaults();
        plugin_->setParameter(params::kEqDisplay, 0.0f);
        editor_->channelPanelShutter = 0;
        plugin_->meters().kneeGainL = 1.0f;
        plugin_->meters().kneeGainR = 1.0f;
    }
}

TEST_F(ReferenceTest, SnapshotOfTheDefaultsMatchesTheEditor) {
    platform::setServices(nullptr);
    platform::SoftBitmap image;
    std::string error;
    ASSERT_TRUE(editor::renderEditorImage(effect_, false, {}, &image, &error)) << error;
    compareWithReference("defaults", image);
    EXPECT_EQ(&platform::services(), &platform::builtInServices());

    const std::string out = "snapshot_test.png";
    ASSERT_TRUE(editor::renderEditorSnapshot(effect_, true, {0.5f, 0.5f}, out.c_str(), &error)) << error;
    platform::SoftBitmap back;
    ASSERT_TRUE(editor::readPng(out.c_str(), &back, &error)) << error;
    EXPECT_EQ(back.width, 512);
    EXPECT_EQ(back.height, 218);

    vst2::AEffect bogus{};
    EXPECT_FALSE(editor::renderEditorSnapshot(&bogus, false, {}, out.c_str(), &error));
    EXPECT_FALSE(error.empty());
}
