// Where the time of the audio path goes: the frame's own stages called one by one (through the
// white-box probe, on the state of a real plug-in instance), each stage timed on its own over the
// music-like signal of the peer comparison. A second instance
// runs the same signal through processReplacing; the report says whether the two agree bit for bit
// (they must, or the profile describes some other path) and gives the whole path's time next to the
// sum of the stages.
//
//   kiv_stage_bench [--seconds S] [--reps R] [--drive DB] [--algorithm A[,A...]] [--eq] [--separate]
//                   [--tier plain|SSE2|AVX|AVX2|AVX-512] [--block N] [--slowest] [--true-peak]
//
// The equaliser's bands run in the one pass of the frame ("bands"); --separate runs them instead one
// band after the other over the block, each timed on its own (body, bass, mid, treble);
// --tier runs the kernels of a lower tier than the processor's widest (dsp/simd.h): SSE2 the bands'
// pass frame by frame, AVX in units of two frames, AVX-512 of four; plain the core one sample at a
// time too.
// --true-peak switches the true-peak detector on (its cost lands in core+smth);
// --slowest adds, per algorithm, the stages of the slowest block (at every block position the pass
// whose block took least, so that preemption by the system drops out).
#include "bench/peers/music_signal.h"
#include "dsp/blockops.h"
#include "dsp/equaliser.h"
#include "dsp/simd.h"
#include "formats/vst2/Maximizer.h"
#include "formats/vst2/vendor_request.h"
#include "tests/support/core_probe.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

intptr_t KIV_VSTCALL hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == vst2::audioMasterVersion) return 2400;
    return 0;
}

// The stages of the block path, as the frame names them; with --separate the equaliser's bands one
// by one in place of the input and equaliser stage.
enum Stage {
    kRouting,
    kInputEqualiser,
    kBody,
    kBass,
    kMid,
    kTreble,
    kInputGain,
    kKneeLink,
    kCoreSmoother,
    kReadOut,
    kOutput,
    kStages
};
const char* const kStageNames[kStages] = {"routing", "input+eq",  "body",      "bass",     "mid",   "treble",
                                          "in gain", "knee+link", "core+smth", "read-out", "output"};

// What every instance of a run is set to besides its algorithm.
struct Setup {
    bool equaliser = false;
    bool truePeak = false;
    int32_t block = 2048;
};

struct Instance {
    Instance(int algorithm, const Setup& setup) : effect(vst2plugin::createEffectInstance(&hostCallback)) {
        plugin = static_cast<vst2plugin::Maximizer*>(static_cast<vst2::AudioEffect*>(effect->object));
        effect->dispatcher(effect, vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        effect->dispatcher(effect, vst2::effSetBlockSize, 0, setup.block, nullptr, 0);
        effect->setParameter(effect, params::kAlgorithm, static_cast<float>(algorithm) / 5.0f);
        if (setup.equaliser) {
            effect->setParameter(effect, params::kBodyBoost, 150.0f / 387.0f);
            effect->setParameter(effect, params::kBassBoost, 200.0f / 282.0f);
            effect->setParameter(effect, params::kMidBoost, 180.0f / 282.0f);
            effect->setParameter(effect, params::kHiBoost, 200.0f / 282.0f);
        }
        if (setup.truePeak) {
            float on = 1.0f;
            effect->dispatcher(effect, vst2::effVendorSpecific, vst2::kVendorRequest, params::kTruePeak, &on,
                               1.0f);
        }
        effect->dispatcher(effect, vst2::effMainsChanged, 0, 1, nullptr, 0);
    }
    ~Instance() { effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    vst2::AEffect* effect;
    vst2plugin::Maximizer* plugin;
};

// One block through the frame's stages (called through the probe, on the state of a real instance),
// each stage timed; the block is at most the size the instance was resumed with. Adds each stage's
// seconds to spent.
void stagedBlock(dsp::MaximizerCore& m, float* inL, float* inR, float* outL, float* outR, int32_t n,
                 bool separate, double* spent) {
    using namespace dsp;
    using Probe = CoreProbe;
    Probe::derived(m); // the settings taken, as the block takes them
    auto lap = [&, last = Clock::now()](Stage s) mutable {
        const Clock::time_point now = Clock::now();
        spent[s] += std::chrono::duration<double>(now - last).count();
        last = now;
    };
    float* inputs[2] = {inL, inR};
    float* outputs[2] = {outL, outR};
    const Probe::Routing r = Probe::routeBlock(m, inputs, outputs);
    const Probe::Piece p{inL, inR, r.writeLeft ? outL : nullptr, r.writeRight ? outR : nullptr, n, false};
    Probe::leaveOutChannels(m, p, r);
    lap(kRouting);
    bool equalised = false;
    const BandSettings& bands = Probe::current(m).bands;
    if (separate && bands.any() && r.leftOn && r.rightOn) {
        // The bands one after the other over the block, each on its own clock, instead of the pass.
        float* workL = Probe::workL(m);
        float* workR = Probe::workR(m);
        ChannelBands& left = Probe::bands(m)[0];
        ChannelBands& right = Probe::bands(m)[1];
        const StereoBlock block{workL, workR, n};
        blockops::copyClean(inL, workL, n, kFlushThreshold);
        blockops::copyClean(inR, workR, n, kFlushThreshold);
        lap(kInputEqualiser);
        if (bands.body) {
            processBody(workL, bands.bodyAmount, n);
            processBody(workR, bands.bodyAmount, n);
        }
        lap(kBody);
        if (bands.bass) processBassPair(left, right, block, bands.bassAmount);
        lap(kBass);
        if (bands.mid) processMidPair(left, right, block, bands.midAmount);
        lap(kMid);
        if (bands.treble)
            processTreblePair(left, right, block, bands.hiBoost, bands.trebleMix, kFlushThreshold);
        lap(kTreble);
        equalised = true;
    } else {
        equalised = Probe::inputAndEqualiser(m, p, r);
        lap(kInputEqualiser);
    }
    Probe::inputGainAndMeters(m, p, r, equalised);
    lap(kInputGain);
    Probe::kneeAndLink(m, p, r);
    lap(kKneeLink);
    Probe::coreAndSmoother(m, p, r);
    lap(kCoreSmoother);
    Probe::readOut(m, p, r);
    lap(kReadOut);
    if (!r.direct) Probe::output(m, p, r);
    lap(kOutput);
}

struct Profile {
    double stage[kStages] = {};
    double slowest[kStages] = {}; // the stages of the slowest block (the fastest pass at each position)
    int64_t slowestAt = 0;        // its first frame
    double whole = 1e30;          // the fastest pass through processReplacing
    bool same = true;             // staged and real outputs bit for bit
};

Profile profile(int algorithm, const Setup& setup, bool separate, const kivbench::StereoSignal& signal,
                int reps) {
    const int32_t block = setup.block;
    const int64_t frames = signal.frames();
    std::vector<float> stagedL(static_cast<size_t>(frames)), stagedR(stagedL.size());
    std::vector<float> realL(stagedL.size()), realR(stagedL.size());
    Profile p;
    std::vector<std::vector<double>> laps(kStages);
    // Per block position, the stages of the pass whose block took least (preemption removed).
    const size_t blocks = static_cast<size_t>((frames + block - 1) / block);
    std::vector<std::vector<double>> fastest(blocks, std::vector<double>(kStages + 1, 1e30));
    for (int rep = 0; rep < reps; ++rep) {
        Instance staged(algorithm, setup), real(algorithm, setup);
        double spent[kStages] = {};
        for (int64_t pos = 0; pos < frames; pos += block) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, frames - pos));
            float* in[2] = {const_cast<float*>(signal.left.data() + pos),
                            const_cast<float*>(signal.right.data() + pos)};
            double here[kStages] = {};
            stagedBlock(staged.plugin->core(), in[0], in[1], stagedL.data() + pos, stagedR.data() + pos, n,
                        separate, here);
            double total = 0.0;
            for (int s = 0; s < kStages; ++s) {
                spent[s] += here[s];
                total += here[s];
            }
            std::vector<double>& best = fastest[static_cast<size_t>(pos / block)];
            if (total < best[kStages]) {
                std::copy(here, here + kStages, best.begin());
                best[kStages] = total;
            }
        }
        const Clock::time_point start = Clock::now();
        for (int64_t pos = 0; pos < frames; pos += block) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, frames - pos));
            float* in[2] = {const_cast<float*>(signal.left.data() + pos),
                            const_cast<float*>(signal.right.data() + pos)};
            float* out[2] = {realL.data() + pos, realR.data() + pos};
            real.effect->processReplacing(real.effect, in, out, n);
        }
        p.whole = std::min(p.whole, std::chrono::duration<double>(Clock::now() - start).count());
        for (int s = 0; s < kStages; ++s)
            laps[static_cast<size_t>(s)].push_back(spent[s]);
        p.same = p.same && std::memcmp(stagedL.data(), realL.data(), stagedL.size() * sizeof(float)) == 0 &&
                 std::memcmp(stagedR.data(), realR.data(), stagedR.size() * sizeof(float)) == 0;
    }
    size_t worst = 0;
    for (size_t b = 1; b < blocks; ++b)
        if (fastest[b][kStages] > fastest[worst][kStages]) worst = b;
    std::copy(fastest[worst].begin(), fastest[worst].begin() + kStages, p.slowest);
    p.slowestAt = static_cast<int64_t>(worst) * block;
    // The median pass of every stage.
    for (int s = 0; s < kStages; ++s) {
        std::vector<double>& v = laps[static_cast<size_t>(s)];
        std::sort(v.begin(), v.end());
        p.stage[s] = v[v.size() / 2];
    }
    return p;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 20.0, drive = 6.0;
    int reps = 5;
    Setup setup;
    bool slowest = false;
    bool separate = false;
    std::vector<int> algorithms = {0, 1, 2, 3, 4, 5};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--seconds" && v)
            seconds = std::atof(argv[++i]);
        else if (a == "--reps" && v)
            reps = std::atoi(argv[++i]);
        else if (a == "--drive" && v)
            drive = std::atof(argv[++i]);
        else if (a == "--eq")
            setup.equaliser = true;
        else if (a == "--true-peak")
            setup.truePeak = true;
        else if (a == "--separate")
            separate = true;
        else if (a == "--tier" && v) {
            const std::string name = argv[++i];
            int t = 0;
            while (t < dsp::kTiers && name != dsp::tierName(static_cast<dsp::Tier>(t)))
                ++t;
            if (t == dsp::kTiers || !dsp::useTier(static_cast<dsp::Tier>(t))) {
                std::fprintf(stderr, "this processor or build lacks the tier %s\n", name.c_str());
                return 2;
            }
        } else if (a == "--block" && v)
            setup.block = std::atoi(argv[++i]);
        else if (a == "--slowest")
            slowest = true;
        else if (a == "--algorithm" && v) {
            algorithms.clear();
            for (const char* p = argv[++i]; *p;) {
                algorithms.push_back(std::atoi(p));
                while (*p && *p != ',')
                    ++p;
                if (*p == ',') ++p;
            }
        } else {
            std::fprintf(
                stderr,
                "usage: kiv_stage_bench [--seconds S] [--reps R] [--drive DB] [--algorithm A,...] [--eq] "
                "[--separate] [--tier plain|SSE2|AVX|AVX2|AVX-512] [--block N] [--slowest] [--true-peak]\n");
            return 2;
        }
    }
    if (seconds <= 0 || reps < 1 || setup.block < 1) return 2;
    const kivbench::StereoSignal signal = kivbench::makeMusicSignal(seconds, 44100.0, drive);
    const double frames = static_cast<double>(signal.frames());
    static const char* const names[] = {"Full", "Smooth", "Falling", "Full SK", "Smooth SK", "Falling SK"};
    std::printf("ns per stereo frame, %.0f s of music at %+.1f dB, blocks of %d, median of %d passes%s%s\n",
                seconds, drive, setup.block, reps, setup.equaliser ? ", every equaliser band on" : "",
                setup.truePeak ? ", true peak on" : "");
    std::printf("%-11s", "algorithm");
    for (const char* s : kStageNames)
        std::printf(" %9s", s);
    std::printf(" %9s %9s %s\n", "sum", "whole", "same");
    for (int a : algorithms) {
        if (a < 0 || a > 5) continue;
        const Profile p = profile(a, setup, separate, signal, reps);
        double sum = 0.0;
        std::printf("%-11s", names[a]);
        for (double s : p.stage) {
            std::printf(" %9.2f", s * 1e9 / frames);
            sum += s;
        }
        std::printf(" %9.2f %9.2f %s\n", sum * 1e9 / frames, p.whole * 1e9 / frames, p.same ? "yes" : "NO");
        if (slowest) {
            // The slowest block, in ns for the whole block, stage by stage.
            double total = 0.0;
            std::printf("%-11s", "  slowest");
            for (double t : p.slowest) {
                std::printf(" %9.0f", t * 1e9);
                total += t;
            }
            std::printf(" %9.0f ns, the block at frame %lld\n", total * 1e9,
                        static_cast<long long>(p.slowestAt));
        }
    }
    return 0;
}
