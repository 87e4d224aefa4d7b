// An instance of the plug-in with its editor on the headless backend, loaded through the test host,
// which records what the plug-in tells the host.
#pragma once

#include "editor/MaximizerEditor.h"
#include "editor/atlas.h"
#include "editor/platform/headless.h"
#include "formats/vst2/MaximizerEdit.h"
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kivtest {

// A skin whose every pixel names its own position: (y * 512 + x) + 1, so that 0 stays black.
inline platform::SoftBitmap coordinateSkin() {
    platform::SoftBitmap skin(atlas::kSkinWidth, atlas::kSkinHeight);
    for (int y = 0; y < skin.height; ++y)
        for (int x = 0; x < skin.width; ++x)
            skin.at(x, y) = uint32_t(y * atlas::kSkinWidth + x + 1);
    return skin;
}
inline uint32_t codeOf(int x, int y) {
    return uint32_t(y * atlas::kSkinWidth + x + 1);
}

class EditorFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::setServices(&headless_);
        headless_.setSkin(coordinateSkin());
        instance_ = std::make_unique<Instance>();
        effect_ = instance_->effect;
        ASSERT_NE(effect_, nullptr);
        plugin_ = &instance_->edit();
        editor_ = plugin_->maximizerEditor();
        ASSERT_NE(editor_, nullptr);
        host().clear();
    }
    void TearDown() override {
        instance_.reset();
        platform::setServices(nullptr);
    }

    TestHost& host() const { return instance_->host(); }
    // What the plug-in told the host since the set-up (or the last host().clear()), in order.
    std::vector<HostCall> hostCalls() const { return host().calls(); }
    std::vector<int32_t> automatedIndices() const { return host().automatedIndices(); }

    // A top-level host frame with a caption and the standard dialog frame around the editor.
    platform::Window openInFrame() {
        frame_ = headless_.createHostWindow("HostFrame", {100, 100, 100 + 512 + 6, 100 + 133 + 26});
        effect_->dispatcher(effect_, vst2::effEditOpen, 0, 0, frame_, 0.0f);
        return editor_->window;
    }
    // The canvas the editor composes in (skin rows 0 to 217).
    const platform::SoftBitmap& canvas() const {
        return *static_cast<platform::SoftContext*>(editor_->skinDc)->selected;
    }
    void tick(int count = 1) { headless_.advanceClock(50u * uint32_t(count)); }
    // The host's idle call, where the editor's gestures are delivered.
    void hostIdle() { effect_->dispatcher(effect_, vst2::effEditIdle, 0, 0, nullptr, 0.0f); }
    void setNative(int index, float v) { (*plugin_).natives().store(index, v); }

    platform::HeadlessServices headless_;
    std::unique_ptr<Instance> instance_;
    vst2::AEffect* effect_ = nullptr;
    vst2plugin::MaximizerEdit* plugin_ = nullptr;
    editor::MaximizerEditor* editor_ = nullptr;
    platform::Window frame_ = nullptr;
};

} // namespace kivtest
