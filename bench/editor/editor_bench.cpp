// The cost of one editor frame: the 50 ms tick's work with the meters moving, EQ hidden and shown.
#include "editor/MaximizerEditor.h"
#include "editor/platform/headless.h"
#include "formats/vst2/Maximizer.h"

#include <benchmark/benchmark.h>

namespace {

intptr_t host(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

void frame(benchmark::State& state) {
    platform::HeadlessServices headless;
    platform::setServices(&headless);
    vst2::AEffect* effect = vst2plugin::createEffectInstance(host);
    auto* plugin = static_cast<vst2plugin::Maximizer*>(static_cast<vst2::AudioEffect*>(effect->object));
    plugin->setParameter(params::kEqDisplay, state.range(0) ? 1.0f : 0.0f);
    const platform::Window parent = headless.createHostWindow("Host", {0, 0, 600, 300});
    effect->dispatcher(effect, vst2::effEditOpen, 0, 0, parent, 0.0f);
    for (auto _ : state) {
        plugin->meters().meterPeakL = 1.2f;
        plugin->meters().meterPeakR = 0.7f;
        plugin->meters().meterGainL = 0.6f;
        plugin->meters().meterGainR = 0.8f;
        headless.advanceClock(50);
    }
    effect->dispatcher(effect, vst2::effEditClose, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    platform::setServices(nullptr);
}
BENCHMARK(frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
