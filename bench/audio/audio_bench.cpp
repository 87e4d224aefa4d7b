// processReplacing on a stereo music-like signal at 44100 Hz in blocks of 512, for each algorithm,
// with the equaliser neutral and with every band active. Reported per stereo sample and as times
// real time.
#include "formats/vst2/Maximizer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// This rate feeds the signal generator, effSetSampleRate and the x_realtime counter, so the three
// have to change together.
constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 512;
constexpr int kSeconds = 4;
constexpr double kPi = 3.14159265358979323846;

// Stands in for a host: it reports VST 2.4 as 2400 and answers 0 to every other request.
intptr_t KIV_VSTCALL host(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// Partials, a decaying beat and noise, peaking around +6 dBFS so that the limiter works.
void music(std::vector<float>& left, std::vector<float>& right) {
    // The rate is cast to an integer first, so this is exactly 44100 * 4 = 176400 frames.
    const int count = static_cast<int>(kRate) * kSeconds;
    left.resize(count);
    right.resize(count);
    uint32_t noise = 987654321u;
    for (int i = 0; i < count; ++i) {
        const double t = i / static_cast<double>(kRate);
        // The unsigned product wraps modulo 2^32, and the fixed seed makes the sequence the same
        // in every run.
        noise = noise * 1664525u + 1013904223u;
        // Read as signed and divided by 2^31, the state gives noise from -1 up to just below 1.
        const double n = static_cast<int32_t>(noise) / 2147483648.0;
        // Falls from 1 to exp(-5), about 0.007, then jumps back to 1 every half second.
        const double beat = std::exp(-10.0 * std::fmod(t, 0.5));
        const double chord = std::sin(2 * kPi * 55 * t) + 0.5 * std::sin(2 * kPi * 220 * t + 0.4) +
                             0.3 * std::sin(2 * kPi * 329.6 * t) + 0.2 * std::sin(2 * kPi * 1760 * t);
        left[i] = static_cast<float>(0.8 * chord + 1.2 * beat * n);
        // The 0.25 Hz cosine silences the right chord at 1 s, inverts it at 2 s and completes one
        // turn in the 4 s buffer, so the channels keep changing in relation to each other.
        right[i] = static_cast<float>(0.8 * chord * std::cos(2 * kPi * 0.25 * t) + 1.0 * beat * n);
    }
}

void processReplacing(benchmark::State& state) {
    const int algorithm = static_cast<int>(state.range(0));
    const bool bands = state.range(1) != 0;
    vst2::AEffect* e = vst2plugin::createEffectInstance(&host);
    if (!e) {
        state.SkipWithError("no instance");
        return;
    }
    auto set = [&](int32_t index, float native) {
        e->setParameter(e, index, native / params::kParamTable[index].max);
    };
    set(params::kAlgorithm, static_cast<float>(algorithm));
    if (bands) {
        set(params::kBodyBoost, 150);
        set(params::kBassBoost, 200);
        set(params::kMidBoost, 180);
        set(params::kHiBoost, 220);
    }
    e->dispatcher(e, vst2::effSetSampleRate, 0, 0, nullptr, kRate);
    e->dispatcher(e, vst2::effSetBlockSize, 0, kBlock, nullptr, 0);
    e->dispatcher(e, vst2::effMainsChanged, 0, 1, nullptr, 0);

    std::vector<float> inL, inR;
    music(inL, inR);
    std::vector<float> outL(kBlock), outR(kBlock);
    const int32_t blocks = static_cast<int32_t>(inL.size()) / kBlock;
    int32_t at = 0;
    for (auto _ : state) {
        float* ins[2] = {inL.data() + at * kBlock, inR.data() + at * kBlock};
        float* outs[2] = {outL.data(), outR.data()};
        e->processReplacing(e, ins, outs, kBlock);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        if (++at == blocks) at = 0;
    }
    const double samples = static_cast<double>(state.iterations()) * kBlock;
    // Seconds per stereo sample (shown in ns) and audio seconds per second of processing.
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    e->dispatcher(e, vst2::effMainsChanged, 0, 0, nullptr, 0);
    e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0);
}

const char* const kNames[] = {"Full", "Smooth", "Falling", "FullSK", "SmoothSK", "FallingSK"};

void arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"algorithm", "bands"});
    for (int bands = 0; bands < 2; ++bands)
        for (int a = 0; a < 6; ++a)
            b->Args({a, bands});
}

} // namespace

BENCHMARK(processReplacing)->Apply(arguments)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
