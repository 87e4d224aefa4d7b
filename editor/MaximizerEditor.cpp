#include "editor/MaximizerEditor.h"

#include "plugin/Maximizer.h"

#include <cmath>

const int16_t editorHeights[2] = {133, 218};

MaximizerEditor::MaximizerEditor(Maximizer* plugin_) : AEffEditor(plugin_), plugin(plugin_) {
    plugin_->setEditor(this);
}

MaximizerEditor::~MaximizerEditor() { close(); }

bool MaximizerEditor::getRect(vst2::ERect** rect) {
    const int eq = static_cast<int>(std::trunc(plugin->paramValue[kEqDisplay].load())) == 1 ? 1 : 0;
    editorRect.top = 0;
    editorRect.left = 0;
    editorRect.bottom = editorHeights[eq];
    editorRect.right = kEditorWidth;
    if (rect) *rect = &editorRect;
    return true;
}

bool MaximizerEditor::open(void* parent) {
    systemWindow = parent;
    return true;
}

void MaximizerEditor::close() {}
void MaximizerEditor::idle() {}
void MaximizerEditor::update() {}
void MaximizerEditor::fitHostWindow() {}

void MaximizerEditor::applyDefaults() {
    for (int i = 0; i < kNumParams; ++i) plugin->paramValue[i] = kParamTable[i].defaultValue;
    plugin->meterGainL = 1.0f;
    plugin->meterGainR = 1.0f;
    plugin->meterPeakL = 0.0f;
    plugin->meterPeakR = 0.0f;
    plugin->meterFallL = 0.0f;
    plugin->meterFallR = 0.0f;
    plugin->channelPanelOpen = 0;
    isOpen = 0;
    dragMode = 0;
}
