#include "target.h"

#include "params/parameter_table.h"
#include "true_peak.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

namespace kivmax {

namespace {

constexpr double kLoudnessSlack = 0.05; // LU: what the drive may leave for Out Gain to make up
constexpr double kAccept = 0.1;         // LU: how far past that a drive found may reach
constexpr int kMostTrials = 6;

using Clock = std::chrono::steady_clock;

struct Trial {
    double drive = 0.0; // dB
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

// The search's line on a terminal: the trial, its drive, the loudness reached so far, the time left.
class SearchProgress {
  public:
    explicit SearchProgress(bool enabled) : enabled_(enabled), start_(Clock::now()) {}
    ~SearchProgress() { clear(); }
    void begin(const std::string& what, int passesLeft) {
        what_ = what;
        passesLeft_ = passesLeft;
        passStart_ = Clock::now();
        show(0.0, true);
    }
    void done(double seconds, const std::string& reached) {
        passSeconds_ = passSeconds_ > 0.0 ? std::max(passSeconds_, seconds) : seconds;
        reached_ = reached;
    }
    void show(double fraction, bool force = false) {
        if (!enabled_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        const auto now = Clock::now();
        if (!force && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - passStart_).count();
        double pass = passSeconds_;
        if (fraction > 0.05) pass = elapsed / fraction;
        // This pass, the passes that may follow and the render (about one pass).
        const double left = std::max(0.0, pass - elapsed) + pass * passesLeft_;
        char text[240];
        std::snprintf(text, sizeof text, "\rsearching: %s %3d%%%s%s", what_.c_str(),
                      static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0),
                      reached_.empty() ? "" : ("; last " + reached_).c_str(),
                      pass > 0.0
                          ? ("; about " + std::to_string(static_cast<int>(left + 0.5)) + " s left").c_str()
                          : "");
        std::string line = text;
        if (line.size() < width_) line.append(width_ - line.size(), ' ');
        width_ = std::max(width_, line.size());
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    void clear() {
        if (!enabled_ || width_ == 0) return;
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
        std::fflush(stderr);
        width_ = 0;
    }

  private:
    bool enabled_;
    Clock::time_point start_, passStart_, last_;
    std::string what_, reached_;
    int passesLeft_ = 0;
    double passSeconds_ = 0.0;
    size_t width_ = 0;
    std::mutex mutex_;
};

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
                  TargetResult* result, std::string* error, std::vector<InAnalysis>* ins) {
    const auto start = Clock::now();
    result->active = true;
    result->hasLufs = request.hasLufs;
    result->hasTruePeak = request.hasTruePeak;
    result->lufs = request.lufs;
    result->truePeak = request.truePeak;
    result->album = inputs.size() > 1;
    const double inf = std::numeric_limits<double>::infinity();
    const double ceiling = request.hasTruePeak ? request.truePeak - kTruePeakErrorDb : inf;
    const float unity = params::normalisedForApplied(params::kOutGain, 0.0);
    const size_t files = inputs.size();
    SearchProgress progress(request.progress);
    // Passes side by side: each keeps a few threads busy (reading, the plug-in, its meters' share).
    const int width = std::max(1, request.jobs / 4);

    // IN once: its meters for the render, and the plug-in at rest.
    std::vector<InAnalysis> analysed(files);
    std::vector<Measurement> rest(files);
    {
        progress.begin(files > 1 ? "IN's pass over " + std::to_string(files) + " files" : "IN's pass", 2);
        std::vector<std::string> errors(files);
        std::vector<char> ok(files, 0);
        std::vector<double> fractions(files, 0.0);
        parallelFor(static_cast<int>(files), width, [&](int i) {
            const size_t k = static_cast<size_t>(i);
            ok[k] = analyseInput(inputs[k], *config, request.blockSize, request.plotWidth, &analysed[k],
                                 &rest[k], &errors[k], [&](double f) {
                                     fractions[k] = f;
                                     double sum = 0.0;
                                     for (double x : fractions)
                                         sum += x;
                                     progress.show(sum / static_cast<double>(files));
                                 });
        });
        for (size_t k = 0; k < files; ++k)
            if (!ok[k]) {
                *error = errors[k];
                return false;
            }
    }
    if (ins) *ins = analysed;
    std::vector<const Measurement*> restParts;
    Trial idle; // at 0 dB of drive, as if the limiter stayed at rest
    idle.truePeak = idle.samplePeak = -inf;
    double passSeconds = 0.0;
    for (const Measurement& m : rest) {
        restParts.push_back(&m);
        idle.truePeak = std::max(idle.truePeak, m.truePeakDb);
        idle.samplePeak = std::max(idle.samplePeak, m.samplePeakDb);
        passSeconds = std::max(passSeconds, m.seconds);
    }
    idle.lufs = loudnessOf(restParts);
    // The largest drive at which no sample passes full scale: up to there, arithmetic.
    const double restLimit = std::isfinite(idle.samplePeak) ? -idle.samplePeak - 1e-4 : inf;
    auto atRest = [&](double drive) {
        Trial t = idle;
        t.drive = drive;
        t.lufs += drive;
        t.truePeak += drive;
        t.samplePeak += drive;
        return t;
    };
    auto record = [&](const Trial& t, bool computed) {
        TargetTrial r;
        r.limiterGainDb = t.drive;
        r.outGainDb = 0.0;
        r.lufs = t.lufs;
        r.truePeakDbtp = t.truePeak;
        r.samplePeakDbfs = t.samplePeak;
        r.atRest = computed;
        result->trials.push_back(r);
    };
    {
        const double shown = std::isfinite(restLimit) ? std::min(0.0, restLimit) : 0.0;
        const Trial t = atRest(shown);
        record(t, true);
        char text[80];
        std::snprintf(text, sizeof text, "%.2f LUFS at %+.2f dB", t.lufs, t.drive);
        progress.done(passSeconds, text);
    }

    // The distinct drives the plug-in applies, in order.
    std::vector<float> drives;
    std::vector<double> driveDb;
    {
        double last = -inf;
        const params::ParamInfo& p = params::info(params::kLimiterGain);
        for (int k = static_cast<int>(p.lowest); k <= static_cast<int>(p.max); ++k) {
            const double a = params::appliedValue(params::kLimiterGain, static_cast<float>(k));
            if (a <= last) continue;
            last = a;
            drives.push_back(params::normalisedForApplied(params::kLimiterGain, a));
            driveDb.push_back(a);
        }
    }
    auto indexNearest = [&](double db) {
        const auto it = std::lower_bound(driveDb.begin(), driveDb.end(), db);
        if (it == driveDb.begin()) return size_t{0};
        if (it == driveDb.end()) return driveDb.size() - 1;
        const size_t i = static_cast<size_t>(it - driveDb.begin());
        return db - driveDb[i - 1] <= driveDb[i] - db ? i - 1 : i;
    };

    // Trials of several drives at once, each over every file.
    bool failed = false;
    int passes = 0;
    auto trials = [&](const std::vector<size_t>& which) {
        std::vector<Trial> out(which.size());
        const size_t tasks = which.size() * files;
        std::vector<Measurement> m(tasks);
        std::vector<std::string> errors(tasks);
        std::vector<char> ok(tasks, 0);
        std::vector<double> fractions(tasks, 0.0);
        std::string what;
        for (size_t i = 0; i < which.size(); ++i) {
            char d[32];
            std::snprintf(d, sizeof d, "%s%+.2f", i ? ", " : "", driveDb[which[i]]);
            what += d;
        }
        const int first = static_cast<int>(result->trials.size()) + 1;
        progress.begin((which.size() > 1 ? "trials " + std::to_string(first) + "-" +
                                               std::to_string(first + static_cast<int>(which.size()) - 1)
                                         : "trial " + std::to_string(first)) +
                           " (Limiter Gain " + what + " dB)",
                       passes == 0 ? 2 : 1);
        parallelFor(static_cast<int>(tasks), width, [&](int i) {
            const size_t k = static_cast<size_t>(i);
            Configuration c = *config;
            c.values[params::kLimiterGain] = drives[which[k / files]];
            c.values[params::kOutGain] = unity;
            ok[k] = measure(inputs[k % files], c, request.blockSize, &m[k], &errors[k], [&](double f) {
                fractions[k] = f;
                double sum = 0.0;
                for (double x : fractions)
                    sum += x;
                progress.show(sum / static_cast<double>(tasks));
            });
        });
        ++passes;
        double seconds = 0.0;
        for (size_t j = 0; j < which.size(); ++j) {
            Trial t;
            t.drive = driveDb[which[j]];
            t.truePeak = t.samplePeak = -inf;
            std::vector<const Measurement*> parts;
            for (size_t f = 0; f < files; ++f) {
                const size_t k = j * files + f;
                if (!ok[k]) {
                    failed = true;
                    *error = errors[k];
                    return out;
                }
                parts.push_back(&m[k]);
                t.truePeak = std::max(t.truePeak, m[k].truePeakDb);
                t.samplePeak = std::max(t.samplePeak, m[k].samplePeakDb);
                seconds = std::max(seconds, m[k].seconds);
            }
            t.lufs = loudnessOf(parts);
            out[j] = t;
            record(t, false);
        }
        char text[80];
        std::snprintf(text, sizeof text, "%.2f LUFS at %+.2f dB", out.back().lufs, out.back().drive);
        progress.done(seconds, text);
        return out;
    };

    auto limitOf = [&](const Trial& t) {
        return std::min(0.0, ceiling - std::max(t.truePeak, t.samplePeak));
    };
    Trial chosen;
    if (!request.hasLufs) {
        // A ceiling alone: Out Gain lowered just enough, the drive as set.
        const float drive = config->values[params::kLimiterGain];
        const double db = appliedOf(params::kLimiterGain, drive).value;
        Trial t;
        if (db <= restLimit) {
            t = atRest(db);
        } else {
            drives.assign(1, drive);
            driveDb.assign(1, db);
            t = trials({0})[0];
            if (failed) return false;
        }
        const double current = appliedOf(params::kOutGain, config->values[params::kOutGain]).value;
        const double limit = ceiling - std::max(t.truePeak, t.samplePeak);
        if (current > limit) config->values[params::kOutGain] = outGainFor(limit, limit);
        if (!std::isfinite(t.truePeak)) result->note = "silence: no peak to steer";
    } else if (!std::isfinite(idle.lufs)) {
        result->reached = false;
        result->note = "silence: no loudness to steer";
        chosen = atRest(0.0);
        config->values[params::kLimiterGain] = drives[indexNearest(0.0)];
        config->values[params::kOutGain] = unity;
    } else {
        const double wanted = request.lufs - kLoudnessSlack; // what the drive must reach
        // How far past the loudness a trial's drive reaches with the best Out Gain: the search
        // wants 0 to kAccept, the least drive that reaches it.
        auto excess = [&](const Trial& t) { return t.lufs + limitOf(t) - wanted; };
        // At rest the loudness follows the drive up to the ceiling's crest: the least drive there
        // aims at the target itself (half of kAccept over `wanted`).
        const double restDrive = request.lufs - idle.lufs;
        const size_t restIndex = indexNearest(restDrive);
        bool found = false;
        size_t chosenIndex = 0;
        if (driveDb[restIndex] <= restLimit && excess(atRest(driveDb[restIndex])) >= 0.0) {
            chosenIndex = restIndex;
            chosen = atRest(driveDb[restIndex]);
            found = true;
        } else if (restIndex + 1 < driveDb.size() && driveDb[restIndex + 1] <= restLimit &&
                   excess(atRest(driveDb[restIndex + 1])) >= 0.0) {
            chosenIndex = restIndex + 1;
            chosen = atRest(driveDb[chosenIndex]);
            found = true;
        }
        if (!found) {
            // Beyond rest: the measured points (drive index, excess), the one at rest first.
            struct Point {
                size_t index;
                double excess;
                Trial trial;
            };
            std::vector<Point> points;
            const size_t restTop = static_cast<size_t>(std::max<long>(
                0, static_cast<long>(std::upper_bound(driveDb.begin(), driveDb.end(), restLimit) -
                                     driveDb.begin()) -
                       1));
            {
                const Trial t = atRest(driveDb[restTop]);
                points.push_back({restTop, excess(t), t});
            }
            const size_t top = driveDb.size() - 1;
            bool reachable = true;
            while (true) {
                std::sort(points.begin(), points.end(),
                          [](const Point& a, const Point& b) { return a.index < b.index; });
                // The least drive that reaches; the most that does not, below it.
                const Point* hi = nullptr;
                const Point* lo = nullptr;
                for (const Point& p : points)
                    if (p.excess >= 0.0) {
                        hi = &p;
                        break;
                    }
                for (const Point& p : points)
                    if (p.excess < 0.0 && (!hi || p.index < hi->index)) lo = &p;
                if (hi && (hi->excess <= kAccept || (lo && hi->index - lo->index <= 1) || hi->index == 0)) {
                    chosenIndex = hi->index;
                    chosen = hi->trial;
                    found = true;
                    break;
                }
                if (!hi && lo && lo->index == top) {
                    reachable = false;
                    chosen = lo->trial;
                    break;
                }
                const int left = kMostTrials - static_cast<int>(result->trials.size());
                if (left <= 0) {
                    if (hi) {
                        chosenIndex = hi->index;
                        chosen = hi->trial;
                        found = true;
                    } else {
                        reachable = false;
                        chosen = lo->trial;
                    }
                    break;
                }
                // The next drives: inside the bracket by interpolation of the excess against the
                // drive, aiming at half of kAccept; without a bracket, beyond the last point along
                // the slope of the last two (at rest the loudness at best follows the drive dB for
                // dB; limiting gives less: the first guesses take slopes of 0.5 and 0.25).
                std::vector<double> aims;
                const double aim = kAccept * 0.5;
                if (hi && lo) {
                    const double dLo = driveDb[lo->index], dHi = driveDb[hi->index];
                    const double span = dHi - dLo;
                    const double guess = dLo + span * (aim - lo->excess) / (hi->excess - lo->excess);
                    aims.push_back(guess);
                } else {
                    const Point& last = points.back();
                    double slope = 0.0;
                    if (points.size() >= 2) {
                        const Point& before = points[points.size() - 2];
                        slope = (last.excess - before.excess) / (driveDb[last.index] - driveDb[before.index]);
                    }
                    const double need = aim - last.excess;
                    if (points.size() >= 2 && slope > 0.0) {
                        aims.push_back(driveDb[last.index] + need / std::clamp(slope, 0.05, 1.0));
                    } else {
                        // Two drives, likely one on either side (side by side when cores are free;
                        // the same two whatever --jobs says, so that every job count finds the
                        // same settings).
                        aims.push_back(driveDb[last.index] + need / 0.5);
                        aims.push_back(driveDb[last.index] + need / 0.25);
                    }
                }
                std::vector<size_t> next;
                const size_t floorIndex = lo ? lo->index + 1 : points.back().index + 1;
                const size_t ceilIndex = hi ? hi->index - 1 : top;
                for (double a : aims) {
                    size_t k = std::clamp(indexNearest(a), floorIndex, std::max(floorIndex, ceilIndex));
                    k = std::min(k, top);
                    bool seen = std::find(next.begin(), next.end(), k) != next.end();
                    for (const Point& p : points)
                        seen = seen || p.index == k;
                    if (!seen) next.push_back(k);
                }
                if (static_cast<int>(next.size()) > left) next.resize(static_cast<size_t>(left));
                if (next.empty()) {
                    // Nothing new between: the bracket is as close as the drives allow.
                    if (hi) {
                        chosenIndex = hi->index;
                        chosen = hi->trial;
                        found = true;
                    } else {
                        reachable = false;
                        chosen = lo->trial;
                    }
                    break;
                }
                const std::vector<Trial> measured = trials(next);
                if (failed) return false;
                for (size_t i = 0; i < next.size(); ++i)
                    points.push_back({next[i], excess(measured[i]), measured[i]});
            }
            if (!reachable) {
                const double reached = chosen.lufs + limitOf(chosen);
                result->reached = false;
                char note[200];
                std::snprintf(note, sizeof note,
                              "%.1f LUFS is out of reach: the largest drive %s %.1f LUFS within the ceiling",
                              request.lufs, chosen.drive >= driveDb.back() ? "gives" : "tried gives",
                              reached);
                result->note = note;
                chosenIndex = indexNearest(chosen.drive);
            }
        }
        config->values[params::kLimiterGain] = drives[chosenIndex];
        config->values[params::kOutGain] = outGainFor(request.lufs - chosen.lufs, limitOf(chosen));
    }
    progress.clear();
    result->limiterGain = config->values[params::kLimiterGain];
    result->outGain = config->values[params::kOutGain];
    result->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return true;
}

} // namespace kivmax
