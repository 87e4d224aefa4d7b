// The plug-in's skinned editor.
#pragma once

#include "plugin/vst2/effect_base.h"

#include <cstdint>

class Maximizer;

class MaximizerEditor : public vst2::AEffEditor {
  public:
    explicit MaximizerEditor(Maximizer* plugin);
    ~MaximizerEditor() override;

    bool getRect(vst2::ERect** rect) override;
    bool open(void* parent) override;
    void close() override;
    void idle() override;
    void update() override;

    // Puts every parameter at its default native value and clears meters and interaction state.
    void applyDefaults();
    // Resizes the editor window and the host's tight wrappers after EQ Display changed.
    void fitHostWindow();

    Maximizer* plugin;
    uint8_t dragMode = 0;
    int32_t isOpen = 0;
    vst2::ERect editorRect = {0, 0, 0, 0};
};

// Editor heights indexed by EQ Display (hidden, shown); the width is always 512.
extern const int16_t editorHeights[2];
constexpr int kEditorWidth = 512;
