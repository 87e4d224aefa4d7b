// The parameter model: native values, the host's normalised view, names, value texts and labels.
#include "editor/MaximizerEditor.h"
#include "plugin/Maximizer.h"
#include "plugin/params/parameter_table.h"
#include "plugin/params/number_text.h"

#include <cmath>
#include <cstring>

using params::copyText;

using params::kParamTable;


void Maximizer::setParameter(int32_t index, float value) {
    if (index < 0 || index >= kNumParams) return;
    if (!params::limitNormalised(index, &value)) return;
    paramValue[index] = params::nativeOf(index, value);
    if (programs) programs[curProgram].values[index] = value;
    updateCoefficients();

    if (index == kEqDisplay) {
        const int n = static_cast<int>(std::trunc(value * kParamTable[kEqDisplay].max));
        if (n != lastEqDisplay) {
            lastEqDisplay = static_cast<int8_t>(n);
            if (maximizerEditor) maximizerEditor->fitHostWindow();
        }
    }
}

float Maximizer::getParameter(int32_t index) {
    if (index < 0 || index >= kNumParams) return 0.0f;
    return params::normalisedOf(index, paramValue[index]);
}

void Maximizer::setParameterAutomated(int32_t index, float value) { AudioEffectX::setParameterAutomated(index, value); }

void Maximizer::pushParameter(int32_t index) {
    if (index < 0 || index >= kNumParams) return;
    setParameterAutomated(index, params::normalisedOf(index, paramValue[index]));
}

void Maximizer::getParameterName(int32_t index, char* text) {
    if (!text) return;
    if (index < 0 || index >= kNumParams) {
        *text = 0;
        return;
    }
    // The size counts the terminator: 22 characters and a zero.
    copyText(text, kParamTable[index].name, params::kParamNameLength + 1);
}

void Maximizer::getParameterLabel(int32_t index, char* label) {
    if (!label) return;
    if (index < 0 || index >= kNumParams) {
        *label = 0;
        return;
    }
    // Leaves room for 14 characters, the length of kBlanks14.
    copyText(label, kParamTable[index].label, 15);
}

void Maximizer::getParameterDisplay(int32_t index, char* text) {
    if (!text) return;
    *text = 0;
    if (index < 0 || index >= kNumParams) return;
    kParamTable[index].display(paramValue[index], text);
}
