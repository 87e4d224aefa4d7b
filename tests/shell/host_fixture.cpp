/*
 * Plays the VST host: the callback records each call and answers version and pin queries from
 * static fields. They are static because the callback receives no pointer to a test object, so
 * they carry over between instances until reset.
 */
#include "host_fixture.h"

intptr_t TestHost::versionAnswer = 2400;
intptr_t TestHost::pinAnswer[2] = {0, 0};
std::vector<HostCall> TestHost::calls;

intptr_t KIV_VSTCALL TestHost::callback(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t value, void*,
                                        float opt) {
    calls.push_back({opcode, index, value, opt});
    switch (opcode) {
    case vst2::audioMasterVersion:
        return versionAnswer;
    case vst2::audioMasterPinConnected:
        // Beyond the two pins the answer is 1, which means not connected.
        return (index >= 0 && index < 2) ? pinAnswer[index] : 1;
    default:
        return 0;
    }
}

void TestHost::reset() {
    versionAnswer = 2400;
    pinAnswer[0] = pinAnswer[1] = 0;
    calls.clear();
}

std::vector<HostCall> TestHost::automateCalls() {
    std::vector<HostCall> out;
    for (const HostCall& c : calls)
        if (c.opcode == vst2::audioMasterAutomate) out.push_back(c);
    return out;
}

Instance::Instance() : effect(createEffectInstance(&TestHost::callback)) {}

Instance::~Instance() {
    if (effect) effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0);
}
