#include "target.h"

#include "params/parameter_table.h"
#include "true_peak.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace kivmax {

namespace {

constexpr double kLoudnessSlack = 0.05; // LU: what the drive may leave for Out Gain to make up
constexpr double kAccept = 0.1;         // LU: how far past that a drive found may reach

struct Trial {
    double lufs = 0.0, truePeak = 0.0, samplePeak = 0.0;
};

// The Out Gain step nearest `wanted` dB whose applied gain is at most `limit` dB.
float outGainFor(double wanted, double limit) {
    double asked = std::min(wanted, limit);
    float n = params::normalisedForApplied(params::kOutGain, asked);
    for (int i = 0; i < 40 && appliedOf(params::kOutGain, n).value > limit + 1e-9; ++i) {
        asked -= 0.05;
        n = params::normalisedForApplied(params::kOutGain, asked);
    }
    return n;
}

} // namespace

void parallelFor(int count, int jobs, const std::function<void(int)>& f) {
    jobs = std::max(1, std::min(jobs, count));
    if (jobs == 1) {
        for (int i = 0; i < count; ++i)
            f(i);
        return;
    }
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t)
        threads.emplace_back([&]() {
            for (int i = next++; i < count; i = next++)
                f(i);
        });
    for (std::thread& t : threads)
        t.join();
}

bool searchTarget(const std::vector<std::string>& inputs, const TargetRequest& request, Configuration* config,
                  TargetResult* result, std::string* error) {
    const auto start = std::chrono::steady_clock::now();
    result->active = true;
    result->hasLufs = request.hasLufs;
    result->hasTruePeak = request.hasTruePeak;
    result->lufs = request.lufs;
    result->truePeak = request.truePeak;
    result->album = inputs.size() > 1;
    const double inf = std::numeric_limits<double>::infinity();
    const double ceiling = request.hasTruePeak ? request.truePeak - kTruePeakErrorDb : inf;
    const float unity = params::normalisedForApplied(params::kOutGain, 0.0);

    bool failed = false;
    auto trial = [&](float drive) {
        Configuration c = *config;
        c.values[params::kLimiterGain] = drive;
        c.values[params::kOutGain] = unity;
        std::vector<Measurement> m(inputs.size());
        std::vector<std::string> errors(inputs.size());
        std::vector<char> ok(inputs.size(), 0);
        parallelFor(static_cast<int>(inputs.size()), request.jobs, [&](int i) {
            ok[static_cast<size_t>(i)] = measure(inputs[static_cast<size_t>(i)], c, request.blockSize,
                                                 &m[static_cast<size_t>(i)], &errors[static_cast<size_t>(i)]);
        });
        Trial t;
        t.truePeak = t.samplePeak = -inf;
        std::vector<const Measurement*> parts;
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (!ok[i]) {
                failed = true;
                *error = errors[i];
                return t;
            }
            parts.push_back(&m[i]);
            t.truePeak = std::max(t.truePeak, m[i].truePeakDb);
            t.samplePeak = std::max(t.samplePeak, m[i].samplePeakDb);
        }
        t.lufs = loudnessOf(parts);
        TargetTrial record;
        record.limiterGainDb = appliedOf(params::kLimiterGain, drive).value;
        record.outGainDb = 0.0;
        record.lufs = t.lufs;
        record.truePeakDbtp = t.truePeak;
        record.samplePeakDbfs = t.samplePeak;
        result->trials.push_back(record);
        return t;
    };
    // The loudness reached at a trial's drive with the best Out Gain, and the gain.
    auto reach = [&](const Trial& t, double* gain) {
        const double limit = std::min(0.0, ceiling - std::max(t.truePeak, t.samplePeak));
        const double wanted = request.hasLufs ? request.lufs - t.lufs : 0.0;
        *gain = std::min(wanted, limit);
        return t.lufs + *gain;
    };

    if (!request.hasLufs) {
        // A ceiling alone: Out Gain lowered just enough, the drive as set.
        const float drive = config->values[params::kLimiterGain];
        const Trial t = trial(drive);
        if (failed) return false;
        const double current = appliedOf(params::kOutGain, config->values[params::kOutGain]).value;
        const double limit = ceiling - std::max(t.truePeak, t.samplePeak);
        if (current > limit) config->values[params::kOutGain] = outGainFor(limit, limit);
        if (!std::isfinite(t.truePeak)) result->note = "silence: no peak to steer";
    } else {
        // The distinct drives the plug-in applies, in order.
        std::vector<float> drives;
        double last = -inf;
        const params::ParamInfo& p = params::info(params::kLimiterGain);
        for (int k = static_cast<int>(p.lowest); k <= static_cast<int>(p.max); ++k) {
            const double a = params::appliedValue(params::kLimiterGain, static_cast<float>(k));
            if (a <= last) continue;
            last = a;
            drives.push_back(params::normalisedForApplied(params::kLimiterGain, a));
        }
        // How far past the loudness a trial's drive reaches with the best Out Gain: the search
        // wants 0 to kAccept, a drive barely more than the least that reaches it.
        auto excess = [&](const Trial& t) {
            const double loudest = t.lufs + std::min(0.0, ceiling - std::max(t.truePeak, t.samplePeak));
            return loudest - (request.lufs - kLoudnessSlack);
        };
        auto dbOf = [&](size_t i) { return appliedOf(params::kLimiterGain, drives[i]).value; };
        // The excess rises with the drive. First the drive at 0 dB, where most music stands
        // below the target, then the largest drive; between them false position with the
        // Illinois step (a side kept twice counts half), halving when the bracket stops shrinking.
        // Below the limiter's threshold the loudness follows the drive dB for dB, which gives
        // the guess when even 0 dB reaches past the target.
        auto indexAt = [&](double db) {
            return static_cast<long>(std::lower_bound(drives.begin(), drives.end(), db,
                                                      [&](float d, double v) {
                                                          return appliedOf(params::kLimiterGain, d).value < v;
                                                      }) -
                                     drives.begin());
        };
        long lo = -1;
        double eLo = 0.0;
        size_t hi = drives.size() - 1;
        const long unityIndex = std::min<long>(indexAt(0.0), static_cast<long>(hi));
        Trial chosen;
        double eHi = 0.0;
        const Trial atUnity = trial(drives[static_cast<size_t>(unityIndex)]);
        if (failed) return false;
        const double eUnity = excess(atUnity);
        bool reachable = true;
        if (eUnity >= 0.0) {
            hi = static_cast<size_t>(unityIndex);
            eHi = eUnity;
            chosen = atUnity;
        } else {
            lo = unityIndex;
            eLo = eUnity;
            chosen = trial(drives[hi]);
            if (failed) return false;
            eHi = excess(chosen);
            reachable = eHi >= 0.0;
        }
        if (!reachable) {
            double g;
            const double reached = reach(chosen, &g);
            result->reached = false;
            char note[200];
            std::snprintf(note, sizeof note,
                          "%.1f LUFS is out of reach: the largest drive gives %.1f LUFS within the ceiling",
                          request.lufs, reached);
            result->note = std::isfinite(reached) ? note : "silence: no loudness to steer";
        } else {
            int side = 0, stuck = 0; // side: the one moved last (-1 lo, +1 hi)
            double wLo = eLo, wHi = eHi;
            while (eHi > kAccept && static_cast<long>(hi) - lo > 1) {
                double wantDb;
                if (lo < 0) {
                    wantDb = dbOf(hi) - (eHi - kAccept * 0.5);
                } else {
                    const double dLo = dbOf(static_cast<size_t>(lo)), dHi = dbOf(hi);
                    wantDb = dLo + (dHi - dLo) * (kAccept * 0.5 - wLo) / (wHi - wLo);
                }
                long k = indexAt(wantDb);
                if (stuck >= 2) k = lo + (static_cast<long>(hi) - lo) / 2;
                k = std::clamp(k, lo + 1, static_cast<long>(hi) - 1);
                const long before = static_cast<long>(hi) - lo;
                const Trial t = trial(drives[static_cast<size_t>(k)]);
                if (failed) return false;
                const double e = excess(t);
                if (e >= 0.0) {
                    hi = static_cast<size_t>(k);
                    eHi = wHi = e;
                    chosen = t;
                    if (side == 1) wLo *= 0.5;
                    side = 1;
                } else {
                    lo = k;
                    eLo = wLo = e;
                    if (side == -1) wHi *= 0.5;
                    side = -1;
                }
                stuck = (static_cast<long>(hi) - lo) * 2 > before ? stuck + 1 : 0;
            }
        }
        const size_t chosenIndex = hi;
        double gain;
        reach(chosen, &gain);
        const double limit = std::min(0.0, ceiling - std::max(chosen.truePeak, chosen.samplePeak));
        config->values[params::kLimiterGain] = drives[chosenIndex];
        config->values[params::kOutGain] =
            std::isfinite(gain) ? outGainFor(request.lufs - chosen.lufs, limit) : unity;
    }
    result->limiterGain = config->values[params::kLimiterGain];
    result->outGain = config->values[params::kOutGain];
    result->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

} // namespace kivmax
