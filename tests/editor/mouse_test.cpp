// Presses, moves, ticks and releases, and what reaches the parameters and the host.
#include "fixture.h"
#include "tests/support/core_probe.h"

#include <sstream>
#include <string>

using namespace kivtest;

namespace {

// Replays short scripts of mouse messages and timer ticks on the editor's window and compares the
// parameter values and the host calls that result. A press or a tick stores a value at once, but
// the host hears of it only at its idle call, so the tests call hostIdle() before they look for
// automation. The rows of kCases run one after another on the same window and editor, so each
// starts from a reset and must end without a drag or a mouse capture. The remaining tests look at
// single effects: the about screen, the channel mode announcement and the begin, automate and end
// calls around a change.
struct MouseCase {
    const char* name;
    std::vector<std::pair<int, float>> before; // native values set first
    int panelOpen;                             // channelPanelOpen before the steps
    // Steps: "L x y" / "R x y" press, "M x y" move, "T" one 50 ms tick, "u" / "r" left / right release.
    const char* steps;
    // Only the parameters listed here are compared; a change to another one shows up only through
    // the automated list.
    std::vector<std::pair<int, float>> after; // native values expected
    // The list must match exactly, repeats included: two ticks in a drag report the same index
    // twice, and an empty list means that the host hears of no value.
    std::vector<int32_t> automated;           // parameter indices reported to the host, in order
};

const MouseCase kCases[] = {
    {"left meter drag held at the 0 dB mark gives 208",
     {},
     0,
     "L 100 60; M 242 60; T; u",
     {{params::kLimiterGain, 208}},
     {0}},
    {"right meter drag at the 0 dB mark gives 207",
     {{params::kLimiterGain, 300}},
     0,
     "R 100 60; M 242 60; T; r",
     {{params::kLimiterGain, 207}},
     {0}},
    {"right meter drag goes down to 8", {}, 0, "R 100 60; M -50 60; T; r", {{params::kLimiterGain, 8}}, {0}},
    {"left meter drag stops at 393", {}, 0, "L 100 60; M 900 60; T; u", {{params::kLimiterGain, 393}}, {0}},
    {"left fine drag on GAIN",
     {},
     0,
     "L 450 50; M 460 50; T; u",
     {{params::kLimiterGain, 207 + 10 * 0.4149f}},
     {0}},
    {"left fine drag stops at 208", {}, 0, "L 450 50; M 300 50; T; u", {{params::kLimiterGain, 208}}, {0}},
    {"right fine drag below 8 ends at 8",
     {{params::kLimiterGain, 20}},
     0,
     "R 450 50; M 0 50; T; r",
     {{params::kLimiterGain, 8}},
     {0}},
    {"two ticks without movement push the same value twice",
     {},
     0,
     "L 100 60; M 300 60; T; T; u",
     {{params::kLimiterGain, 265}},
     {0, 0}},
    {"right release ends a left drag",
     {},
     0,
     "L 100 60; M 300 60; T; r; M 350 60; T",
     {{params::kLimiterGain, 265}},
     {0}},
    {"a drag waits for the tick", {}, 0, "L 100 60; M 300 60; u; T", {{params::kLimiterGain, 207}}, {}},
    {"right press during a left drag is ignored",
     {{params::kMidBoost, 200}},
     0,
     "L 100 60; R 100 180; T; u",
     {{params::kMidBoost, 200}, {params::kLimiterGain, 208}},
     {0}},
    {"left press during a right drag is ignored",
     {},
     0,
     "R 100 60; L 460 90; r",
     {{params::kStereoLink, 1}},
     {}},
    {"Dull-Sharp follows the mouse",
     {},
     0,
     "L 100 115; T; M 500 115; T; u",
     {{params::kDullSharp, 162}},
     {1, 1}},
    {"Out Gain drags relative", {}, 0, "L 450 70; M 400 70; T; u", {{params::kOutGain, 146}}, {2}},
    {"Body and Bass follow the mouse",
     {},
     0,
     "L 60 145; M 700 145; T; u; L 60 160; M 197 160; T; u",
     {{params::kBodyBoost, 387}, {params::kBassBoost, 141}},
     {6, 7}},
    {"Mid Freq: 25 pixels right from 800 gives 1050",
     {},
     0,
     "L 450 180; M 475 180; T; u",
     {{params::kMidFreq, 1050}},
     {11}},
    {"Treble Freq far left stops at 3000",
     {{params::kTrebleFreq, 5000}},
     0,
     "L 450 197; M -300 197; T; u",
     {{params::kTrebleFreq, 3000}},
     {12}},
    {"Bass Freq: 1 Hz per pixel", {}, 0, "L 430 160; M 460 160; T; u", {{params::kBassFreq, 130}}, {10}},
    {"left on the algorithm name: Full to Falling",
     {{params::kAlgorithm, 0}},
     0,
     "L 300 110; u",
     {{params::kAlgorithm, 2}},
     {3}},
    {"left on the algorithm name: Full SK to Falling SK",
     {{params::kAlgorithm, 3}},
     0,
     "L 300 110; u",
     {{params::kAlgorithm, 5}},
     {3}},
    {"right on the algorithm name: Falling to Full",
     {{params::kAlgorithm, 2}},
     0,
     "R 300 110; r",
     {{params::kAlgorithm, 0}},
     {3}},
    {"right on the algorithm name: Falling SK to Full SK",
     {{params::kAlgorithm, 5}},
     0,
     "R 300 110; r",
     {{params::kAlgorithm, 3}},
     {3}},
    {"knee icon: Smooth to Smooth SK",
     {{params::kAlgorithm, 1}},
     0,
     "L 446 112; u",
     {{params::kAlgorithm, 4}},
     {3}},
    {"knee icon: Smooth SK to Smooth",
     {{params::kAlgorithm, 4}},
     0,
     "L 446 112; u",
     {{params::kAlgorithm, 1}},
     {3}},
    {"speed letter with a hard knee switches to soft",
     {{params::kAlgorithm, 1}, {params::kSoftKnee, 2}},
     0,
     "L 465 112; u",
     {{params::kAlgorithm, 4}, {params::kSoftKnee, 2}},
     {3}},
    {"speed letter, soft knee, left: Slow wraps to Fast",
     {{params::kSoftKnee, 0}},
     0,
     "L 465 112; u",
     {{params::kSoftKnee, 2}},
     {4}},
    {"speed letter, soft knee, right: Fast wraps to Slow",
     {},
     0,
     "R 465 112; r",
     {{params::kSoftKnee, 0}},
     {4}},
    // A host may leave the speed between two choices: the step works on the value itself.
    {"speed letter, right, from between Medium and Fast",
     {{params::kSoftKnee, 1.5f}},
     0,
     "R 465 112; r",
     {{params::kSoftKnee, 0}},
     {4}},
    {"speed letter, left, from between Medium and Fast",
     {{params::kSoftKnee, 1.5f}},
     0,
     "L 465 112; u",
     {{params::kSoftKnee, 0.5f}},
     {4}},
    {"link button", {}, 0, "L 460 90; u", {{params::kStereoLink, 0}}, {5}},
    {"EQ tab, left: shows the EQ", {}, 0, "L 10 125; u", {{params::kEqDisplay, 1}}, {16}},
    {"EQ tab, right: EQ off", {}, 0, "R 10 125; r", {{params::kEqOnOff, 0}}, {15}},
    {"right on OUTPUT resets Out Gain",
     {{params::kOutGain, 100}},
     0,
     "R 450 80; r",
     {{params::kOutGain, 196}},
     {2}},
    {"right on the tracks resets them",
     {{params::kDullSharp, 10}, {params::kBodyBoost, 5}, {params::kHiBoost, 5}},
     0,
     "R 100 115; r; R 100 145; r; R 100 197; r",
     {{params::kDullSharp, 150}, {params::kBodyBoost, 0}, {params::kHiBoost, 141}},
     {1, 6, 9}},
    {"right on a frequency box does nothing", {}, 0, "R 450 160; r", {{params::kBassFreq, 100}}, {}},
    {"panel locked: the AUTO lamp does nothing", {}, 0, "L 45 15; u", {{params::kAutoSelectChannels, 1}}, {}},
    {"panel open, automatic selection on: channel lamps do nothing",
     {{params::kForceChannels, 2}},
     1,
     "L 104 15; u",
     {{params::kForceChannels, 2}},
     {}},
    {"panel open: AUTO off, then LEFT",
     {},
     1,
     "L 45 15; u; L 155 15; u",
     {{params::kAutoSelectChannels, 0}, {params::kForceChannels, 1}},
     {13, 14}},
    {"corner button unlocks the panel, no parameter changes",
     {},
     0,
     "L 10 10; u; L 45 15; u",
     {{params::kAutoSelectChannels, 0}},
     {13}},
    {"logo holds the about screen, no parameter changes",
     {},
     0,
     "L 490 110; T; T; u",
     {{params::kLimiterGain, 207}},
     {}},
    {"clicks outside every area change nothing",
     {},
     1,
     "L 300 30; u; R 300 30; r",
     {{params::kForceChannels, 0}},
     {}},
};

} // namespace

// Gives these tests a suite name of their own. Each TEST_F gets a fresh instance and window tree,
// whereas the rows inside EdgeCases share one.
class MouseTest : public EditorFixture {};

TEST_F(MouseTest, EdgeCases) {
    const platform::Window w = openInFrame();
    for (const MouseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        plugin_->storeDefaults();
        editor_->applyDefaults();
        editor_->isOpen = 1;
        editor_->channelPanelOpen = c.panelOpen;
        for (const auto& [index, v] : c.before)
            (*plugin_).natives().store(index, v);
        host().clear();

        std::stringstream steps(c.steps);
        std::string step;
        while (std::getline(steps, step, ';')) {
            std::stringstream in(step);
            char op = 0;
            int x = 0, y = 0;
            in >> op >> x >> y;
            switch (op) {
            case 'L':
                headless_.sendMouse(w, platform::kMsgLeftButtonDown, x, y);
                break;
            case 'R':
                headless_.sendMouse(w, platform::kMsgRightButtonDown, x, y);
                break;
            case 'M':
                headless_.sendMouse(w, platform::kMsgMouseMove, x, y);
                break;
            case 'u':
                headless_.sendMouse(w, platform::kMsgLeftButtonUp, x, y);
                break;
            case 'r':
                headless_.sendMouse(w, platform::kMsgRightButtonUp, x, y);
                break;
            case 'T':
                tick();
                break;
            default:
                FAIL() << "bad step " << step;
            }
        }
        for (const auto& [index, v] : c.after)
            EXPECT_FLOAT_EQ(plugin_->nativeValue(index), v) << "parameter " << index;
        hostIdle(); // gestures reach the host at its idle call
        EXPECT_EQ(automatedIndices(), c.automated);
        EXPECT_EQ(editor_->dragMode, editor::kDragNone);
        EXPECT_EQ(headless_.captured(), nullptr);
    }
}

TEST_F(MouseTest, PressCapturesAndAboutScreenShowsWhileHeld) {
    const platform::Window w = openInFrame();
    headless_.sendMouse(w, platform::kMsgLeftButtonDown, 490, 110);
    EXPECT_EQ(headless_.captured(), w);
    tick();
    EXPECT_EQ(headless_.pixels(w)->at(0, 0), codeOf(0, 750));
    headless_.sendMouse(w, platform::kMsgLeftButtonUp, 490, 110);
    tick();
    EXPECT_NE(headless_.pixels(w)->at(0, 0), codeOf(0, 750));
}

TEST_F(MouseTest, AutoOnAgainAnnouncesTheChannelMode) {
    const platform::Window w = openInFrame();
    editor_->channelPanelOpen = 1;
    (*plugin_).natives().store(params::kAutoSelectChannels, 0);
    dsp::CoreProbe::announceChannelMode((*plugin_).core()) = false;
    headless_.sendMouse(w, platform::kMsgLeftButtonDown, 45, 15);
    EXPECT_EQ(plugin_->nativeValue(params::kAutoSelectChannels), 1.0f);
    EXPECT_TRUE(dsp::CoreProbe::announceChannelMode((*plugin_).core()).load());
}

TEST_F(MouseTest, AutomatedValuesAreNormalised) {
    const platform::Window w = openInFrame();
    headless_.sendMouse(w, platform::kMsgLeftButtonDown, 450, 180);
    headless_.sendMouse(w, platform::kMsgMouseMove, 475, 180);
    tick();
    // Stored at once; the host hears of it at its idle call, inside a gesture.
    EXPECT_FLOAT_EQ(plugin_->getParameter(params::kMidFreq), 1050.0f / 3000.0f);
    EXPECT_TRUE(hostCalls().empty());
    hostIdle();
    ASSERT_EQ(hostCalls().size(), 2u);
    EXPECT_EQ(hostCalls()[0].opcode, vst2::audioMasterBeginEdit);
    EXPECT_EQ(hostCalls()[0].index, params::kMidFreq);
    EXPECT_EQ(hostCalls()[1].opcode, vst2::audioMasterAutomate);
    EXPECT_EQ(hostCalls()[1].index, params::kMidFreq);
    EXPECT_FLOAT_EQ(hostCalls()[1].opt, 1050.0f / 3000.0f);
    headless_.sendMouse(w, platform::kMsgLeftButtonUp, 475, 180);
    hostIdle();
    ASSERT_EQ(hostCalls().size(), 3u);
    EXPECT_EQ(hostCalls()[2].opcode, vst2::audioMasterEndEdit);
    EXPECT_EQ(hostCalls()[2].index, params::kMidFreq);
}

TEST_F(MouseTest, ClickAndResetAreOneGestureEach) {
    const platform::Window w = openInFrame();
    headless_.sendMouse(w, platform::kMsgLeftButtonDown, 455, 90); // Stereo Link
    headless_.sendMouse(w, platform::kMsgLeftButtonUp, 455, 90);
    headless_.sendMouse(w, platform::kMsgRightButtonDown, 100, 148); // Body Boost reset
    headless_.sendMouse(w, platform::kMsgRightButtonUp, 100, 148);
    hostIdle();
    const int32_t expected[][2] = {
        {vst2::audioMasterBeginEdit, params::kStereoLink}, {vst2::audioMasterAutomate, params::kStereoLink},
        {vst2::audioMasterEndEdit, params::kStereoLink},   {vst2::audioMasterBeginEdit, params::kBodyBoost},
        {vst2::audioMasterAutomate, params::kBodyBoost},   {vst2::audioMasterEndEdit, params::kBodyBoost}};
    ASSERT_EQ(hostCalls().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(hostCalls()[i].opcode, expected[i][0]) << i;
        EXPECT_EQ(hostCalls()[i].index, expected[i][1]) << i;
    }
}
