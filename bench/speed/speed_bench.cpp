// Throughput and worst block of the whole audio path, one plug-in instance driven through its
// processReplacing entry.
//
// Throughput/*: the music-like signal of the peer comparison, 10 s, blocks of 2048; frames per second
// and nanoseconds per stereo frame.
//
// WorstBlock/*: hard signals in blocks of 32 (and 2048). Every block is timed on its own; the report
// gives the mean block, the slowest block of the measured passes (raw_slowest_ns) and the slowest
// block after taking, for every block position, the fastest of the passes (slowest_block_ns: a
// fresh instance per pass sees the same state at the same position, so the per-position minimum
// removes preemption by the system and keeps what the signal itself costs). The first block after
// resume is reported apart (first_block_ns); slowest_over_mean is slowest_block_ns over the mean.
#include "bench/peers/music_signal.h"
#include "formats/vst2/Maximizer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

intptr_t KIV_VSTCALL hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == vst2::audioMasterVersion) return 2400;
    return 0;
}

class Instance {
  public:
    Instance(int32_t block, bool equaliser) : effect_(vst2plugin::createEffectInstance(&hostCallback)) {
        dispatch(vst2::effSetSampleRate, 0, 0, 44100.0f);
        dispatch(vst2::effSetBlockSize, 0, block);
        if (equaliser) {
            effect_->setParameter(effect_, params::kBodyBoost, 150.0f / 387.0f);
            effect_->setParameter(effect_, params::kBassBoost, 200.0f / 282.0f);
            effect_->setParameter(effect_, params::kMidBoost, 180.0f / 282.0f);
            effect_->setParameter(effect_, params::kHiBoost, 200.0f / 282.0f);
        }
        dispatch(vst2::effMainsChanged, 0, 1);
    }
    ~Instance() { dispatch(vst2::effClose, 0, 0); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    void process(float** in, float** out, int32_t n) { effect_->processReplacing(effect_, in, out, n); }

  private:
    intptr_t dispatch(int32_t op, int32_t index, intptr_t value, float opt = 0) {
        return effect_->dispatcher(effect_, op, index, value, nullptr, opt);
    }
    vst2::AEffect* effect_;
};

enum class Hard { Dc, Sine3Hz, Noise20, Music };

kivbench::StereoSignal hardSignal(Hard kind, double seconds) {
    if (kind == Hard::Music) return kivbench::makeMusicSignal(seconds, 44100.0, 6.0);
    const int64_t n = static_cast<int64_t>(seconds * 44100.0);
    kivbench::StereoSignal s;
    s.left.resize(static_cast<size_t>(n));
    s.right.resize(static_cast<size_t>(n));
    kivbench::Noise noise(99u);
    for (int64_t i = 0; i < n; ++i) {
        float l = 0, r = 0;
        switch (kind) {
        case Hard::Dc:
            l = 1.5f;
            r = 1.5f;
            break;
        case Hard::Sine3Hz:
            l = static_cast<float>(2.0 *
                                   std::sin(6.283185307179586 * 3.0 * static_cast<double>(i) / 44100.0));
            r = l;
            break;
        case Hard::Noise20:
            l = static_cast<float>(10.0 * noise.next());
            r = static_cast<float>(10.0 * noise.next());
            break;
        case Hard::Music:
            break;
        }
        s.left[static_cast<size_t>(i)] = l;
        s.right[static_cast<size_t>(i)] = r;
    }
    return s;
}

void throughput(benchmark::State& state, bool equaliser) {
    static const kivbench::StereoSignal signal = kivbench::makeMusicSignal(10.0, 44100.0, 6.0);
    const int32_t block = 2048;
    const int64_t frames = signal.frames();
    std::vector<float> outL(static_cast<size_t>(frames)), outR(static_cast<size_t>(frames));
    Instance fx(block, equaliser);
    for (auto _ : state) {
        for (int64_t pos = 0; pos < frames; pos += block) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, frames - pos));
            float* in[2] = {const_cast<float*>(signal.left.data() + pos),
                            const_cast<float*>(signal.right.data() + pos)};
            float* out[2] = {outL.data() + pos, outR.data() + pos};
            fx.process(in, out, n);
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
    // A rate, inverted: elapsed seconds over (frames x 1e-9) is nanoseconds per frame.
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * frames) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations() * frames) / 44100.0, benchmark::Counter::kIsRate);
}

void worstBlock(benchmark::State& state, Hard kind) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    const double seconds = 5.0;
    const kivbench::StereoSignal signal = hardSignal(kind, seconds);
    const int64_t frames = signal.frames();
    const size_t blocks = static_cast<size_t>((frames + block - 1) / block);
    std::vector<float> outL(static_cast<size_t>(frames)), outR(static_cast<size_t>(frames));
    std::vector<double> fastest(blocks, 1e30);
    double rawSlowest = 0.0, total = 0.0;
    int64_t timedBlocks = 0;
    // An instance kept alive keeps the shared tables built (and warm) for the fresh ones.
    Instance keeper(block, false);
    for (auto _ : state) {
        Instance fx(block, false); // the same state at every block position in every pass
        double pass = 0.0;
        size_t b = 0;
        for (int64_t pos = 0; pos < frames; pos += block, ++b) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, frames - pos));
            float* in[2] = {const_cast<float*>(signal.left.data() + pos),
                            const_cast<float*>(signal.right.data() + pos)};
            float* out[2] = {outL.data() + pos, outR.data() + pos};
            const auto t0 = std::chrono::steady_clock::now();
            fx.process(in, out, n);
            const auto t1 = std::chrono::steady_clock::now();
            const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
            pass += ns;
            rawSlowest = std::max(rawSlowest, ns);
            fastest[b] = std::min(fastest[b], ns);
        }
        benchmark::DoNotOptimize(outL.data());
        total += pass;
        timedBlocks += static_cast<int64_t>(blocks);
        state.SetIterationTime(pass * 1e-9);
    }
    const double mean = total / static_cast<double>(timedBlocks);
    // The first block after resume meets cold caches and the one-time announcement to the host; it
    // is reported on its own, and the slowest block is taken from the running blocks after it.
    const auto worst = std::max_element(fastest.begin() + 1, fastest.end());
    const double slowest = *worst;
    state.counters["first_block_ns"] = fastest[0];
    state.counters["slowest_at_ms"] = static_cast<double>((worst - fastest.begin()) * block) / 44.1;
    state.counters["mean_block_ns"] = mean;
    state.counters["slowest_block_ns"] = slowest;
    state.counters["raw_slowest_ns"] = rawSlowest;
    state.counters["slowest_over_mean"] = slowest / mean;
    state.counters["ns_per_frame"] = mean / block;
}

} // namespace

BENCHMARK_CAPTURE(throughput, defaults, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(throughput, eq_on, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(worstBlock, dc_1_5, Hard::Dc)
    ->Arg(32)
    ->Arg(2048)
    ->UseManualTime()
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(worstBlock, sine_3hz_2_0, Hard::Sine3Hz)
    ->Arg(32)
    ->Arg(2048)
    ->UseManualTime()
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(worstBlock, noise_plus20db, Hard::Noise20)
    ->Arg(32)
    ->Arg(2048)
    ->UseManualTime()
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(worstBlock, music, Hard::Music)
    ->Arg(32)
    ->Arg(2048)
    ->UseManualTime()
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
