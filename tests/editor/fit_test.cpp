// Fitting the host's windows when the EQ section is shown or hidden, on the headless window tree.
#include "fixture.h"
#include "formats/vst2/MaximizerEdit.h"

#include <thread>

using namespace kivtest;

namespace {

struct HostWindow {
    const char* className;
    int width, height;         // outer size; each window sits inside the one before
    bool otherProcess = false; // another process's window (or the system's stand-in for one)
};

struct FitCase {
    const char* name;
    int dialogFrame;                 // SM_CYDLGFRAME
    std::vector<HostWindow> windows; // outermost first; the editor opens in the last
    std::vector<bool> grows;         // per host window: follows the editor's 85 pixels
    intptr_t hostAnswer = 0;         // the host's answer to audioMasterSizeWindow
};

const FitCase kCases[] = {
    {"top-level frame with the standard dialog frame",
     3,
     {{"Desktop", 1600, 1200}, {"HostFrame", 518, 159}},
     {false, true}},
    {"tight container inside the frame",
     3,
     {{"Desktop", 1600, 1200}, {"HostFrame", 518, 159}, {"Container", 512, 133}},
     {false, true, true}},
    {"window much larger than the editor", 3, {{"Desktop", 1600, 1200}, {"Big", 800, 600}}, {false, false}},
    {"wider by more than 80 only", 3, {{"Wide", 600, 140}}, {false}},
    {"MDI child stops the walk",
     3,
     {{"Desktop", 1600, 1200}, {"MDIClient", 1000, 700}, {"MDIChild", 520, 163}},
     {false, false, true}},
    {"no dialog frame metric: only the editor",
     0,
     {{"Desktop", 1600, 1200}, {"HostFrame", 518, 159}},
     {false, false}},
    // Two wrappers with borders of their own: each keeps its difference to its child.
    {"two wrappers, neither with the dialog frame",
     3,
     {{"Outer", 530, 175}, {"HostFrame", 522, 165}},
     {true, true}},
    // A host that sizes its frame itself when asked: none of its windows is touched.
    {"host answers the size request",
     3,
     {{"Desktop", 1600, 1200}, {"HostFrame", 518, 159}},
     {false, false},
     1},
    {"host answers the size request, tight container",
     3,
     {{"HostFrame", 518, 159}, {"Container", 512, 133}},
     {false, false},
     1},
    // Another process's window keeps its size, even when it wraps the editor tightly; a window of
    // ours inside it still follows.
    {"frame of another process", 3, {{"HostFrame", 518, 159, true}}, {false}},
    {"container of ours in another process's frame",
     3,
     {{"HostFrame", 518, 159, true}, {"Container", 512, 133}},
     {false, true}},
    {"container of another process in a frame of ours",
     3,
     {{"HostFrame", 518, 159}, {"Container", 512, 133, true}},
     {false, false}},
    // A parent smaller than its child has no border to keep: the walk ends below it.
    {"container lower than the editor",
     3,
     {{"HostFrame", 518, 159}, {"Container", 512, 100}},
     {false, false}},
    {"container narrower than the editor", 3, {{"Container", 500, 140}}, {false}},
};

} // namespace

class FitTest : public EditorFixture {};

TEST_F(FitTest, ShowAndHideTheEq) {
    for (const FitCase& c : kCases) {
        SCOPED_TRACE(c.name);
        headless_.setDialogFrame(c.dialogFrame);
        instance_->host().sizeWindowAnswer = c.hostAnswer;
        std::vector<platform::Window> chain;
        int left = 10, top = 10;
        for (const HostWindow& hw : c.windows) {
            chain.push_back(headless_.createHostWindow(hw.className,
                                                       {left, top, left + hw.width, top + hw.height},
                                                       chain.empty() ? nullptr : chain.back()));
            if (hw.otherProcess) headless_.setOtherProcess(chain.back());
            left += 3;
            top += 3;
        }
        std::vector<platform::Rect> before;
        before.reserve(chain.size());
        for (platform::Window w : chain)
            before.push_back(headless_.rectOf(w));
        effect_->dispatcher(effect_, vst2::effEditOpen, 0, 0, chain.back(), 0.0f);
        const platform::Window ed = editor_->window;
        instance_->host().clear();

        plugin_->setParameter(params::kEqDisplay, 1.0f);
        tick();
        EXPECT_EQ(headless_.rectOf(ed).width(), 512);
        EXPECT_EQ(headless_.rectOf(ed).height(), 218);
        for (size_t i = 0; i < chain.size(); ++i) {
            const platform::Rect r = headless_.rectOf(chain[i]);
            EXPECT_EQ(r.left, before[i].left) << i; // never moved
            EXPECT_EQ(r.top, before[i].top) << i;
            EXPECT_EQ(r.width(), before[i].width()) << i;
            EXPECT_EQ(r.height(), before[i].height() + (c.grows[i] ? 85 : 0)) << i;
        }
        // The host is asked first, every time, with the editor's new size.
        std::vector<intptr_t> asked;
        for (const HostCall& call : hostCalls())
            if (call.opcode == vst2::audioMasterSizeWindow && call.index == 512) asked.push_back(call.value);

        plugin_->setParameter(params::kEqDisplay, 0.0f);
        tick();
        EXPECT_EQ(headless_.rectOf(ed).height(), 133);
        for (size_t i = 0; i < chain.size(); ++i) {
            const platform::Rect r = headless_.rectOf(chain[i]);
            EXPECT_EQ(r.width(), before[i].width()) << i;
            EXPECT_EQ(r.height(), before[i].height()) << i;
        }
        for (const HostCall& call : hostCalls())
            if (call.opcode == vst2::audioMasterSizeWindow && call.index == 512 && call.value == 133)
                asked.push_back(call.value);
        EXPECT_EQ(asked, (std::vector<intptr_t>{218, 133}));
        effect_->dispatcher(effect_, vst2::effEditClose, 0, 0, nullptr, 0.0f);
        for (platform::Window w : chain)
            headless_.destroyWindow(w);
    }
}

TEST_F(FitTest, EqTabClickFitsAndClosedEditorResizesNothing) {
    plugin_->setParameter(params::kEqDisplay, 1.0f); // no window yet: nothing to do
    plugin_->setParameter(params::kEqDisplay, 0.0f);
    const platform::Window ed = openInFrame();
    headless_.sendMouse(ed, platform::kMsgLeftButtonDown, 10, 125);
    headless_.sendMouse(ed, platform::kMsgLeftButtonUp, 10, 125);
    EXPECT_EQ(headless_.rectOf(ed).height(), 218);
    EXPECT_EQ(headless_.rectOf(frame_).height(), 159 + 85);
    tick();
    EXPECT_EQ(headless_.pixels(ed)->height, 218);
}

TEST_F(FitTest, ChangeFromAnotherThreadIsDoneAtTheNextTick) {
    const platform::Window ed = openInFrame();
    std::thread other([&] { plugin_->setParameter(params::kEqDisplay, 1.0f); });
    other.join();
    EXPECT_EQ(headless_.rectOf(ed).height(), 133);
    EXPECT_EQ(headless_.rectOf(frame_).height(), 159);
    tick();
    EXPECT_EQ(headless_.rectOf(ed).height(), 218);
    EXPECT_EQ(headless_.rectOf(frame_).height(), 159 + 85);
    // The change is passed on once: a host that sizes its frame back afterwards keeps its size.
    headless_.resizeWindow(frame_, 518, 159);
    tick(3);
    EXPECT_EQ(headless_.rectOf(frame_).height(), 159);
}

namespace {
// The headless tree, behaving like a Linux host: it sizes its own frame.
class HostSizedFrame : public platform::HeadlessServices {
  public:
    bool hostSizesFrame() override { return true; }
};
} // namespace

TEST(FitLinux, OwnWindowResizedAndHostAskedOnItsIdleCall) {
    HostSizedFrame tree;
    platform::setServices(&tree);
    Instance instance;
    vst2::AEffect* effect = instance.effect;
    const auto hostCalls = [&] { return instance.host().calls(); };
    ASSERT_NE(effect, nullptr);
    auto* ed = static_cast<vst2plugin::MaximizerEdit*>(static_cast<vst2::AudioEffect*>(effect->object))
                   ->maximizerEditor();
    const platform::Window hostFrame = tree.createHostWindow("HostFrame", {0, 0, 518, 159});
    effect->dispatcher(effect, vst2::effEditOpen, 0, 0, hostFrame, 0.0f);
    instance.host().clear();

    effect->setParameter(effect, params::kEqDisplay, 1.0f);
    EXPECT_EQ(tree.rectOf(ed->window).height(), 133); // fitted by the window's own thread
    tree.advanceClock(50);
    EXPECT_EQ(tree.rectOf(ed->window).height(), 218);
    EXPECT_EQ(tree.rectOf(hostFrame).height(), 159); // the host's own business
    EXPECT_TRUE(hostCalls().empty());
    effect->dispatcher(effect, vst2::effEditIdle, 0, 0, nullptr, 0.0f);
    ASSERT_EQ(hostCalls().size(), 1u);
    EXPECT_EQ(hostCalls()[0].opcode, vst2::audioMasterSizeWindow);
    EXPECT_EQ(hostCalls()[0].index, 512);
    EXPECT_EQ(hostCalls()[0].value, 218);
    effect->dispatcher(effect, vst2::effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(hostCalls().size(), 1u);

    instance.close();
    platform::setServices(nullptr);
}
