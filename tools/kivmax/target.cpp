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

constexpr double kLoudnessSlack = 0.07; // LU: what the drive may leave for Out Gain to make up
constexpr double kAccept = 0.14;        // LU: how far past that a drive found may reach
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

// The largest Out Gain the plug-in applies (in its 0.1 dB steps) that is at most `limit` dB.
double steppedLimit(double limit) {
    if (!std::isfinite(limit)) return limit;
    return std::min(limit, appliedOf(params::kOutGain, outGainFor(limit, limit)).value);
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
                      pass > 0.0 ? ("; about " + std::to_string(std::lround(left)) + " s left").c_str() : "");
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
    threads.reserve(static_cast<size_t>(jobs));
    for (int t = 0; t < jobs; ++t)
        threads.emplace_back([&]() {
            for (int i = next++; i < count; i = next++)
                f(i);
        });
    for (std::thread& t : threads)
        t.join();
}

namespace {

// A drive tried, or brought there by arithmetic from the limiter at rest, and how far past the
// loudness wanted it reaches with the best Out Gain.
struct Point {
    size_t index = 0;
    double excess = 0.0;
    Trial trial;
    bool measured = false;
};

// What the search decides after each round of trials.
enum class Verdict { Found, OutOfReach, Continue };

// Passes over several files as one: the loudness of all together, the loudest peaks; *seconds
// becomes the longest pass.
Trial together(const std::vector<const Measurement*>& parts, double* seconds) {
    Trial t;
    t.truePeak = t.samplePeak = -std::numeric_limits<double>::infinity();
    for (const Measurement* m : parts) {
        t.truePeak = std::max(t.truePeak, m->truePeakDb);
        t.samplePeak = std::max(t.samplePeak, m->samplePeakDb);
        *seconds = std::max(*seconds, m->seconds);
    }
    t.lufs = loudnessOf(parts);
    return t;
}

class Search {
  public:
    Search(const std::vector<std::string>& inputs, const TargetRequest& request, Configuration* config,
           TargetResult* result, std::string* error)
        : inputs_(inputs), request_(request), config_(config), result_(result), error_(error),
          progress_(request.progress), files_(inputs.size()),
          // Passes side by side: each keeps a few threads busy (reading, the plug-in, its meters' share).
          width_(std::max(1, request.jobs / 4)),
          ceiling_(request.hasTruePeak ? request.truePeak - kTruePeakErrorDb : kInf),
          wanted_(request.lufs - kLoudnessSlack), unity_(params::normalisedForApplied(params::kOutGain, 0.0)),
          // True Peak on: the limiter holds its estimate of the waveform between the samples at full
          // scale, so it rests only while that stays below; with it off, while the samples do.
          truePeakMode_(config->truePeak() >= 0.5f) {}

    bool run(std::vector<InAnalysis>* ins);

  private:
    static constexpr double kInf = std::numeric_limits<double>::infinity();

    // What pass k of those side by side shows of the whole when it has done a fraction.
    std::function<void(double)> shareOf(std::vector<double>* fractions, size_t k);
    bool measureIn(std::vector<InAnalysis>* ins);
    void listDrives();
    size_t indexNearest(double db) const;
    Trial atRest(double drive) const;
    void record(const Trial& t, bool computed);
    bool tryDrives(const std::vector<size_t>& which, std::vector<Trial>* out);
    std::string trialsText(const std::vector<size_t>& which) const;
    // The Out Gain that keeps the ceiling after a trial, as the plug-in applies it (its 0.1 dB steps).
    double limitOf(const Trial& t) const;
    double excess(const Trial& t) const { return t.lufs + limitOf(t) - wanted_; }
    bool ceilingAlone();
    void silence();
    bool loudness();
    bool beyondRest(size_t* chosenIndex, Trial* chosen);
    Verdict decide(std::vector<Point>* points, size_t* chosenIndex, Trial* chosen, std::vector<size_t>* next);
    std::vector<double> firstAims(const Point& top) const;
    size_t foreseenIndex(const std::vector<Point>& points, const Point* lo, const Point* hi,
                         size_t floorIndex, size_t ceilIndex) const;
    void outOfReach(const Trial& chosen);

    const std::vector<std::string>& inputs_;
    const TargetRequest& request_;
    Configuration* config_;
    TargetResult* result_;
    std::string* error_;
    SearchProgress progress_;
    size_t files_;
    int width_;
    double ceiling_, wanted_;
    float unity_;
    bool truePeakMode_;
    Trial idle_; // at 0 dB of drive, as if the limiter stayed at rest
    double restLimit_ = kInf;
    std::vector<float> drives_; // the distinct drives the plug-in applies, in order
    std::vector<double> driveDb_;
    int passes_ = 0;
};

double Search::limitOf(const Trial& t) const {
    return steppedLimit(std::min(0.0, ceiling_ - std::max(t.truePeak, t.samplePeak)));
}

std::function<void(double)> Search::shareOf(std::vector<double>* fractions, size_t k) {
    return [this, fractions, k](double f) {
        (*fractions)[k] = f;
        double sum = 0.0;
        for (double x : *fractions)
            sum += x;
        progress_.show(sum / static_cast<double>(fractions->size()));
    };
}

// IN once: its meters for the render, and the plug-in at rest.
bool Search::measureIn(std::vector<InAnalysis>* ins) {
    std::vector<InAnalysis> analysed(files_);
    std::vector<Measurement> rest(files_);
    progress_.begin(files_ > 1 ? "IN's pass over " + std::to_string(files_) + " files" : "IN's pass", 2);
    std::vector<std::string> errors(files_);
    std::vector<char> ok(files_, 0);
    std::vector<double> fractions(files_, 0.0);
    parallelFor(static_cast<int>(files_), width_, [&](int i) {
        const size_t k = static_cast<size_t>(i);
        ok[k] = analyseInput(inputs_[k], *config_, request_.blockSize, request_.plotWidth, &analysed[k],
                             &rest[k], &errors[k], shareOf(&fractions, k));
    });
    for (size_t k = 0; k < files_; ++k)
        if (!ok[k]) {
            *error_ = errors[k];
            return false;
        }
    if (ins) *ins = analysed;
    std::vector<const Measurement*> restParts;
    restParts.reserve(files_);
    for (const Measurement& m : rest)
        restParts.push_back(&m);
    double passSeconds = 0.0;
    idle_ = together(restParts, &passSeconds);
    // The largest drive at which the limiter rests: up to there, arithmetic.
    const double peak = truePeakMode_ ? std::max(idle_.truePeak, idle_.samplePeak) : idle_.samplePeak;
    restLimit_ = std::isfinite(peak) ? -peak - 1e-4 : kInf;
    const double shown = std::isfinite(restLimit_) ? std::min(0.0, restLimit_) : 0.0;
    const Trial t = atRest(shown);
    record(t, true);
    char text[80];
    std::snprintf(text, sizeof text, "%.2f LUFS at %+.2f dB", t.lufs, t.drive);
    progress_.done(passSeconds, text);
    return true;
}

void Search::listDrives() {
    double last = -kInf;
    const params::ParamInfo& p = params::info(params::kLimiterGain);
    for (int k = static_cast<int>(p.lowest); k <= static_cast<int>(p.max); ++k) {
        const double a = params::appliedValue(params::kLimiterGain, static_cast<float>(k));
        if (a <= last) continue;
        last = a;
        drives_.push_back(params::normalisedForApplied(params::kLimiterGain, a));
        driveDb_.push_back(a);
    }
}

size_t Search::indexNearest(double db) const {
    const auto it = std::lower_bound(driveDb_.begin(), driveDb_.end(), db);
    if (it == driveDb_.begin()) return size_t{0};
    if (it == driveDb_.end()) return driveDb_.size() - 1;
    const size_t i = static_cast<size_t>(it - driveDb_.begin());
    return db - driveDb_[i - 1] <= driveDb_[i] - db ? i - 1 : i;
}

Trial Search::atRest(double drive) const {
    Trial t = idle_;
    t.drive = drive;
    t.lufs += drive;
    t.truePeak += drive;
    t.samplePeak += drive;
    return t;
}

void Search::record(const Trial& t, bool computed) {
    TargetTrial r;
    r.limiterGainDb = t.drive;
    r.outGainDb = 0.0;
    r.lufs = t.lufs;
    r.truePeakDbtp = t.truePeak;
    r.samplePeakDbfs = t.samplePeak;
    r.atRest = computed;
    result_->trials.push_back(r);
}

std::string Search::trialsText(const std::vector<size_t>& which) const {
    std::string what;
    for (size_t i = 0; i < which.size(); ++i) {
        char d[32];
        std::snprintf(d, sizeof d, "%s%+.2f", i ? ", " : "", driveDb_[which[i]]);
        what += d;
    }
    const int first = static_cast<int>(result_->trials.size()) + 1;
    return (which.size() > 1 ? "trials " + std::to_string(first) + "-" +
                                   std::to_string(first + static_cast<int>(which.size()) - 1)
                             : "trial " + std::to_string(first)) +
           " (Limiter Gain " + what + " dB)";
}

// Trials of several drives at once, each over every file.
bool Search::tryDrives(const std::vector<size_t>& which, std::vector<Trial>* out) {
    out->assign(which.size(), Trial());
    const size_t tasks = which.size() * files_;
    std::vector<Measurement> m(tasks);
    std::vector<std::string> errors(tasks);
    std::vector<char> ok(tasks, 0);
    std::vector<double> fractions(tasks, 0.0);
    progress_.begin(trialsText(which), passes_ == 0 ? 2 : 1);
    parallelFor(static_cast<int>(tasks), width_, [&](int i) {
        const size_t k = static_cast<size_t>(i);
        Configuration c = *config_;
        c.values[params::kLimiterGain] = drives_[which[k / files_]];
        c.values[params::kOutGain] = unity_;
        ok[k] =
            measure(inputs_[k % files_], c, request_.blockSize, &m[k], &errors[k], shareOf(&fractions, k));
    });
    ++passes_;
    double seconds = 0.0;
    for (size_t j = 0; j < which.size(); ++j) {
        std::vector<const Measurement*> parts;
        parts.reserve(files_);
        for (size_t f = 0; f < files_; ++f) {
            const size_t k = j * files_ + f;
            if (!ok[k]) {
                *error_ = errors[k];
                return false;
            }
            parts.push_back(&m[k]);
        }
        Trial t = together(parts, &seconds);
        t.drive = driveDb_[which[j]];
        (*out)[j] = t;
        record(t, false);
    }
    char text[80];
    std::snprintf(text, sizeof text, "%.2f LUFS at %+.2f dB", out->back().lufs, out->back().drive);
    progress_.done(seconds, text);
    return true;
}

// A ceiling alone: Out Gain lowered just enough, the drive as set.
bool Search::ceilingAlone() {
    const float drive = config_->values[params::kLimiterGain];
    const double db = appliedOf(params::kLimiterGain, drive).value;
    Trial t;
    if (db <= restLimit_) {
        t = atRest(db);
    } else {
        drives_.assign(1, drive);
        driveDb_.assign(1, db);
        std::vector<Trial> measured;
        if (!tryDrives({0}, &measured)) return false;
        t = measured[0];
    }
    const double current = appliedOf(params::kOutGain, config_->values[params::kOutGain]).value;
    const double limit = ceiling_ - std::max(t.truePeak, t.samplePeak);
    if (current > limit) config_->values[params::kOutGain] = outGainFor(limit, limit);
    if (!std::isfinite(t.truePeak)) result_->note = "silence: no peak to steer";
    return true;
}

void Search::silence() {
    result_->reached = false;
    result_->note = "silence: no loudness to steer";
    config_->values[params::kLimiterGain] = drives_[indexNearest(0.0)];
    config_->values[params::kOutGain] = unity_;
}

// The first drives beyond rest, before any trial there: along slopes of the excess against the
// drive. With True Peak on the limiter holds the true peak at Out Gain 0 dB, so the excess at best
// follows the drive dB for dB (its slope falls as limiting takes more): 1 and 0.5. With it off the
// overshoots between the samples grow with the drive as well: 0.5 and 0.25. Two drives, likely one
// on either side (side by side when cores are free; the same two whatever --jobs says, so that
// every job count finds the same settings).
std::vector<double> Search::firstAims(const Point& top) const {
    const double need = kAccept * 0.5 - top.excess;
    const double steep = truePeakMode_ ? 1.0 : 0.5;
    return {driveDb_[top.index] + need / steep, driveDb_[top.index] + need / (steep * 0.5)};
}

// The least drive from floorIndex to ceilIndex at which the trials so far foresee the excess at
// kAccept / 2: the loudness as at rest (dB for dB from the largest drive at rest) less what
// limiting takes, a power of the drive past rest through the two measured trials nearest the aim
// (a square through one), and OUT's peak along the line through the same two (held from one).
size_t Search::foreseenIndex(const std::vector<Point>& points, const Point* lo, const Point* hi,
                             size_t floorIndex, size_t ceilIndex) const {
    const double aim = kAccept * 0.5;
    // The bracket's ends when measured, else the measured trials nearest the aim.
    std::vector<const Point*> near;
    near.reserve(points.size());
    for (const Point* end : {lo, hi})
        if (end && end->measured && end->trial.drive > restLimit_) near.push_back(end);
    std::vector<const Point*> others;
    others.reserve(points.size());
    for (const Point& p : points)
        if (p.measured && p.trial.drive > restLimit_ && &p != lo && &p != hi) others.push_back(&p);
    auto nearer = [aim](const Point* a, const Point* b) {
        return std::fabs(a->excess - aim) < std::fabs(b->excess - aim);
    };
    std::sort(others.begin(), others.end(), nearer);
    for (size_t i = 0; i < others.size() && near.size() < 2; ++i)
        near.push_back(others[i]);
    std::sort(near.begin(), near.end(), nearer);
    // Loudness taken by limiting: -a x^power, x the drive past rest.
    double a = 0.0, power = 2.0;
    std::vector<std::pair<double, double>> taken; // (x, dB taken)
    for (const Point* p : near) {
        const double x = p->trial.drive - restLimit_;
        const double g = idle_.lufs + p->trial.drive - p->trial.lufs;
        if (g > 1e-3) taken.emplace_back(x, g);
    }
    if (taken.size() == 2 && std::fabs(std::log(taken[1].first / taken[0].first)) > 1e-3)
        power = std::clamp(std::log(taken[1].second / taken[0].second) /
                               std::log(taken[1].first / taken[0].first),
                           1.0, 4.0);
    if (!taken.empty()) a = taken[0].second / std::pow(taken[0].first, power);
    auto peakOf = [](const Point* p) { return std::max(p->trial.truePeak, p->trial.samplePeak); };
    double peakSlope = 0.0;
    if (!truePeakMode_ && near.size() == 2 && std::fabs(near[1]->trial.drive - near[0]->trial.drive) > 1e-6)
        peakSlope = std::clamp(
            (peakOf(near[1]) - peakOf(near[0])) / (near[1]->trial.drive - near[0]->trial.drive), 0.0, 0.3);
    for (size_t k = floorIndex; k < ceilIndex; ++k) {
        const double d = driveDb_[k];
        const double x = std::max(0.0, d - restLimit_);
        const double lufs = idle_.lufs + d - a * std::pow(x, power);
        // With True Peak on the limiter holds OUT's true peak near full scale whatever the drive:
        // the peak of the measured drive nearest. Off, the overshoots grow along the line.
        const Point* from = near.empty() ? nullptr : near[0];
        if (truePeakMode_)
            for (const Point* p : near)
                if (std::fabs(p->trial.drive - d) < std::fabs(from->trial.drive - d)) from = p;
        const double peak = from ? peakOf(from) + peakSlope * (d - from->trial.drive) : idle_.truePeak + d;
        if (lufs + steppedLimit(std::min(0.0, ceiling_ - peak)) - wanted_ >= aim) return k;
    }
    return ceilIndex;
}

// After each round: the least drive that reaches, or that none within the drives does, or the
// drives to try next (in *next).
Verdict Search::decide(std::vector<Point>* points, size_t* chosenIndex, Trial* chosen,
                       std::vector<size_t>* next) {
    std::sort(points->begin(), points->end(),
              [](const Point& a, const Point& b) { return a.index < b.index; });
    // The least drive that reaches; the most that does not, below it.
    const Point* hi = nullptr;
    const Point* lo = nullptr;
    for (const Point& p : *points)
        if (p.excess >= 0.0) {
            hi = &p;
            break;
        }
    for (const Point& p : *points)
        if (p.excess < 0.0 && (!hi || p.index < hi->index)) lo = &p;
    const size_t top = driveDb_.size() - 1;
    auto settle = [&]() {
        if (hi) {
            *chosenIndex = hi->index;
            *chosen = hi->trial;
            return Verdict::Found;
        }
        *chosen = lo->trial;
        return Verdict::OutOfReach;
    };
    if (hi && (hi->excess <= kAccept || (lo && hi->index - lo->index <= 1) || hi->index == 0))
        return settle();
    if (!hi && lo && lo->index == top) return settle();
    const int left = kMostTrials - static_cast<int>(result_->trials.size());
    if (left <= 0) return settle();
    const size_t floorIndex = lo ? lo->index + 1 : points->back().index + 1;
    const size_t ceilIndex = hi ? hi->index - 1 : top;
    std::vector<size_t> wanted;
    const bool anyMeasured =
        std::any_of(points->begin(), points->end(), [](const Point& p) { return p.measured; });
    if (anyMeasured) {
        wanted.push_back(foreseenIndex(*points, lo, hi, floorIndex, std::max(floorIndex, ceilIndex)));
    } else {
        for (double aim : firstAims(points->back()))
            wanted.push_back(indexNearest(aim));
    }
    next->clear();
    for (size_t k : wanted) {
        k = std::min(std::clamp(k, floorIndex, std::max(floorIndex, ceilIndex)), top);
        bool seen = std::find(next->begin(), next->end(), k) != next->end();
        for (const Point& p : *points)
            seen = seen || p.index == k;
        if (!seen) next->push_back(k);
    }
    if (static_cast<int>(next->size()) > left) next->resize(static_cast<size_t>(left));
    // Nothing new between: the bracket is as close as the drives allow.
    if (next->empty()) return settle();
    return Verdict::Continue;
}

void Search::outOfReach(const Trial& chosen) {
    const double reached = chosen.lufs + limitOf(chosen);
    result_->reached = false;
    char note[200];
    std::snprintf(note, sizeof note,
                  "%.1f LUFS is out of reach: the largest drive %s %.1f LUFS within the ceiling",
                  request_.lufs, chosen.drive >= driveDb_.back() ? "gives" : "tried gives", reached);
    result_->note = note;
}

// Beyond rest: the measured points (drive index, excess), the largest drive at rest first.
bool Search::beyondRest(size_t* chosenIndex, Trial* chosen) {
    std::vector<Point> points;
    const size_t restTop = static_cast<size_t>(std::max<long>(
        0,
        static_cast<long>(std::upper_bound(driveDb_.begin(), driveDb_.end(), restLimit_) - driveDb_.begin()) -
            1));
    {
        const Trial t = atRest(driveDb_[restTop]);
        points.push_back({restTop, excess(t), t, false});
    }
    std::vector<size_t> next;
    while (true) {
        const Verdict verdict = decide(&points, chosenIndex, chosen, &next);
        if (verdict == Verdict::Found) return true;
        if (verdict == Verdict::OutOfReach) {
            outOfReach(*chosen);
            *chosenIndex = indexNearest(chosen->drive);
            return true;
        }
        std::vector<Trial> measured;
        if (!tryDrives(next, &measured)) return false;
        for (size_t i = 0; i < next.size(); ++i)
            points.push_back({next[i], excess(measured[i]), measured[i], true});
    }
}

// The loudness target: from IN's pass alone while the limiter rests, else through trials.
bool Search::loudness() {
    // At rest the loudness follows the drive up to the ceiling's crest: the least drive there aims
    // at the target itself (half of kAccept over `wanted`).
    const size_t restIndex = indexNearest(request_.lufs - idle_.lufs);
    size_t chosenIndex = 0;
    Trial chosen;
    if (driveDb_[restIndex] <= restLimit_ && excess(atRest(driveDb_[restIndex])) >= 0.0) {
        chosenIndex = restIndex;
        chosen = atRest(driveDb_[restIndex]);
    } else if (restIndex + 1 < driveDb_.size() && driveDb_[restIndex + 1] <= restLimit_ &&
               excess(atRest(driveDb_[restIndex + 1])) >= 0.0) {
        chosenIndex = restIndex + 1;
        chosen = atRest(driveDb_[chosenIndex]);
    } else if (!beyondRest(&chosenIndex, &chosen)) {
        return false;
    }
    config_->values[params::kLimiterGain] = drives_[chosenIndex];
    config_->values[params::kOutGain] = outGainFor(request_.lufs - chosen.lufs, limitOf(chosen));
    return true;
}

bool Search::run(std::vector<InAnalysis>* ins) {
    const auto start = Clock::now();
    result_->active = true;
    result_->hasLufs = request_.hasLufs;
    result_->hasTruePeak = request_.hasTruePeak;
    result_->lufs = request_.lufs;
    result_->truePeak = request_.truePeak;
    result_->album = files_ > 1;
    if (!measureIn(ins)) return false;
    listDrives();
    if (!request_.hasLufs) {
        if (!ceilingAlone()) return false;
    } else if (!std::isfinite(idle_.lufs)) {
        silence();
    } else if (!loudness()) {
        return false;
    }
    progress_.clear();
    result_->limiterGain = config_->values[params::kLimiterGain];
    result_->outGain = config_->values[params::kOutGain];
    result_->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return true;
}

} // namespace

bool searchTarget(const std::vector<std::string>& inputs, const TargetRequest& request, Configuration* config,
                  TargetResult* result, std::string* error, std::vector<InAnalysis>* ins) {
    Search search(inputs, request, config, result, error);
    return search.run(ins);
}

} // namespace kivmax
