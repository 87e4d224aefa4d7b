// An instance of the plug-in with its editor on the headless backend, and a host callback that
// records what the plug-in tells the host.
#pragma once

#include "editor/MaximizerEditor.h"
#include "editor/atlas.h"
#include "editor/platform/headless.h"
#include "plugin/Maximizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kivtest {

struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
};

// Calls of every instance, in order.
inline std::vector<HostCall>& hostCalls() {
    static std::vector<HostCall> calls;
    return calls;
}

// What the host answers to audioMasterSizeWindow: 0, "not done", unless a test says otherwise.
inline intptr_t& sizeWindowAnswer() {
    static intptr_t answer = 0;
    return answer;
}

inline intptr_t recordingHost(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float opt) {
    if (opcode == vst2::audioMasterVersion) return 2400;
    hostCalls().push_back({opcode, index, value, opt});
    return opcode == vst2::audioMasterSizeWindow ? sizeWindowAnswer() : 0;
}

inline std::vector<int32_t> automatedIndices() {
    std::vector<int32_t> out;
    for (const HostCall& c : hostCalls())
        if (c.opcode == vst2::audioMasterAutomate) out.push_back(c.index);
    return out;
}

// A skin whose every pixel names its own position: (y * 512 + x) + 1, so that 0 stays black.
inline platform::SoftBitmap coordinateSkin() {
    platform::SoftBitmap skin(atlas::kSkinWidth, atlas::kSkinHeight);
    for (int y = 0; y < skin.height; ++y)
        for (int x = 0; x < skin.width; ++x) skin.at(x, y) = uint32_t(y * atlas::kSkinWidth + x + 1);
    return skin;
}
inline uint32_t codeOf(int x, int y) { return uint32_t(y * atlas::kSkinWidth + x + 1); }

class EditorFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::setServices(&headless);
        headless.setSkin(coordinateSkin());
        hostCalls().clear();
        sizeWindowAnswer() = 0;
        effect = createEffectInstance(recordingHost);
        ASSERT_NE(effect, nullptr);
        plugin = static_cast<Maximizer*>(static_cast<vst2::AudioEffect*>(effect->object));
        editor = plugin->maximizerEditor;
        ASSERT_NE(editor, nullptr);
        hostCalls().clear();
    }
    void TearDown() override {
        if (effect) effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
        platform::setServices(nullptr);
    }

    // A top-level host frame with a caption and the standard dialog frame around the editor.
    platform::Window openInFrame() {
        frame = headless.createHostWindow("HostFrame", {100, 100, 100 + 512 + 6, 100 + 133 + 26});
        effect->dispatcher(effect, vst2::effEditOpen, 0, 0, frame, 0.0f);
        return editor->window;
    }
    // The canvas the editor composes in (skin rows 0 to 217).
    const platform::SoftBitmap& canvas() const {
        return *static_cast<platform::SoftContext*>(editor->skinDc)->selected;
    }
    void tick(int count = 1) { headless.advanceClock(50u * uint32_t(count)); }
    void setNative(int index, float v) {
        plugin->paramValue[index] = v;
        plugin->updateCoefficients();
    }

    platform::HeadlessServices headless;
    vst2::AEffect* effect = nullptr;
    Maximizer* plugin = nullptr;
    MaximizerEditor* editor = nullptr;
    platform::Window frame = nullptr;
};

} // namespace kivtest
