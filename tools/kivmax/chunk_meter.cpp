#include "chunk_meter.h"

#include "true_peak.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace kivmax {

namespace {

constexpr int64_t kTruePeakMargin = 4096; // frames; the resampler's filter reaches 1947
constexpr int kChunkHops = 60;            // 6 s a chunk
const double kAbsoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);

double energyToLufs(double e) {
    return -0.691 + 10.0 * std::log10(e);
}

// The K-weighting (shelf and high-pass) as one fourth-order filter.
struct KWeighting {
    double b[5], a[5];
    explicit KWeighting(int rate) {
        double f0 = 1681.974450955533, g = 3.999843853973347, q = 0.7071752369554196;
        double k = std::tan(M_PI * f0 / rate);
        const double vh = std::pow(10.0, g / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        double pb[3], pa[3] = {1.0, 0.0, 0.0};
        const double rb[3] = {1.0, -2.0, 1.0};
        double ra[3] = {1.0, 0.0, 0.0};
        const double a0 = 1.0 + k / q + k * k;
        pb[0] = (vh + vb * k / q + k * k) / a0;
        pb[1] = 2.0 * (k * k - vh) / a0;
        pb[2] = (vh - vb * k / q + k * k) / a0;
        pa[1] = 2.0 * (k * k - 1.0) / a0;
        pa[2] = (1.0 - k / q + k * k) / a0;
        f0 = 38.13547087602444;
        q = 0.5003270373238773;
        k = std::tan(M_PI * f0 / rate);
        ra[1] = 2.0 * (k * k - 1.0) / (1.0 + k / q + k * k);
        ra[2] = (1.0 - k / q + k * k) / (1.0 + k / q + k * k);
        b[0] = pb[0] * rb[0];
        b[1] = pb[0] * rb[1] + pb[1] * rb[0];
        b[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
        b[3] = pb[1] * rb[2] + pb[2] * rb[1];
        b[4] = pb[2] * rb[2];
        a[0] = pa[0] * ra[0];
        a[1] = pa[0] * ra[1] + pa[1] * ra[0];
        a[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
        a[3] = pa[1] * ra[2] + pa[2] * ra[1];
        a[4] = pa[2] * ra[2];
    }
};

// The energy of each whole step of `hop` frames from frame `from` of data on, the filter started
// `from` frames earlier at rest.
void loudnessOf(const float* data, int channels, int64_t from, int64_t to, int hop, const KWeighting& k,
                std::vector<double>* hops) {
    const int64_t steps = (to - from) / hop;
    hops->assign(static_cast<size_t>(steps), 0.0);
    for (int c = 0; c < channels && c < 3; ++c) { // as libebur128: the first three channels weigh 1
        double v1 = 0, v2 = 0, v3 = 0, v4 = 0;
        const float* x = data + c;
        for (int64_t i = 0; i < from; ++i) {
            double v0 = x[i * channels] - k.a[1] * v1 - k.a[2] * v2 - k.a[3] * v3 - k.a[4] * v4;
            if (std::fabs(v0) < DBL_MIN) v0 = 0.0;
            v4 = v3;
            v3 = v2;
            v2 = v1;
            v1 = v0;
        }
        for (int64_t s = 0; s < steps; ++s) {
            double sum = 0.0;
            const int64_t end = from + (s + 1) * hop;
            for (int64_t i = from + s * hop; i < end; ++i) {
                double v0 = x[i * channels] - k.a[1] * v1 - k.a[2] * v2 - k.a[3] * v3 - k.a[4] * v4;
                if (std::fabs(v0) < DBL_MIN) v0 = 0.0;
                const double y = k.b[0] * v0 + k.b[1] * v1 + k.b[2] * v2 + k.b[3] * v3 + k.b[4] * v4;
                v4 = v3;
                v3 = v2;
                v2 = v1;
                v1 = v0;
                sum += y * y;
            }
            (*hops)[static_cast<size_t>(s)] += sum;
        }
    }
}

// The plot's columns where a chunk passes full scale; the true-peak meter counts frames from
// `first`, the stream's frame it was fed first.
struct OverColumns {
    int64_t columnFrames;
    int columns;
    int64_t first;
    std::vector<int>* out;
    static void add(void* self, int64_t frame) {
        auto* o = static_cast<OverColumns*>(self);
        const int c = static_cast<int>(
            std::clamp<int64_t>((frame + o->first) * o->columns / o->columnFrames, 0, o->columns - 1));
        if (o->out->empty() || o->out->back() != c) o->out->push_back(c);
    }
};

// One meter per thread and channel count, its resampler made once.
TruePeakMeter& threadMeter(int channels) {
    thread_local std::unique_ptr<TruePeakMeter> meter;
    thread_local int meterChannels = 0;
    if (!meter || meterChannels != channels) {
        meter = std::make_unique<TruePeakMeter>(channels);
        meterChannels = channels;
    }
    meter->reset();
    return *meter;
}

} // namespace

double MeterReadings::integratedLufs() const {
    return kivmax::integratedLufs({this});
}

double integratedLufs(const std::vector<const MeterReadings*>& parts) {
    std::vector<double> blocks;
    for (const MeterReadings* m : parts) {
        const std::vector<double>& h = m->hops;
        for (size_t j = 3; j < h.size(); ++j) {
            const double e = (h[j - 3] + h[j - 2] + h[j - 1] + h[j]) / (4.0 * m->hopFrames);
            if (e >= kAbsoluteGate) blocks.push_back(e);
        }
    }
    if (blocks.empty()) return -std::numeric_limits<double>::infinity();
    double sum = 0.0;
    for (double e : blocks)
        sum += e;
    const double relative = sum / static_cast<double>(blocks.size()) * std::pow(10.0, -10.0 / 10.0);
    double gated = 0.0;
    size_t count = 0;
    for (double e : blocks)
        if (e >= relative) {
            gated += e;
            ++count;
        }
    if (count == 0) return -std::numeric_limits<double>::infinity();
    return energyToLufs(gated / static_cast<double>(count));
}

double MeterReadings::rangeLu() const {
    // Short-term energies (3 s) every second, as libebur128 takes them.
    std::vector<double> st;
    double window = 0.0;
    for (size_t j = 0; j < hops.size(); ++j) {
        if (j + 1 < 30 || (j + 1 - 30) % 10 != 0) continue;
        window = 0.0;
        for (size_t i = j + 1 - 30; i <= j; ++i)
            window += hops[i];
        const double e = window / (30.0 * hopFrames);
        if (e >= kAbsoluteGate) st.push_back(e);
    }
    if (st.empty()) return 0.0;
    std::sort(st.begin(), st.end());
    double sum = 0.0;
    for (double e : st)
        sum += e;
    const double relative = sum / static_cast<double>(st.size()) * std::pow(10.0, -20.0 / 10.0);
    const auto first = std::lower_bound(st.begin(), st.end(), relative);
    const size_t n = static_cast<size_t>(st.end() - first);
    if (n == 0) return 0.0;
    // The percentiles picked as libebur128 picks them, so that the readings agree.
    const double high =
        first[static_cast<size_t>((n - 1) * 0.95 + 0.5)]; // NOLINT(bugprone-incorrect-roundings)
    const double low =
        first[static_cast<size_t>((n - 1) * 0.1 + 0.5)]; // NOLINT(bugprone-incorrect-roundings)
    return energyToLufs(high) - energyToLufs(low);
}

ChunkMeter::ChunkMeter(int channels, int rate, const ChunkMeterOptions& options, WorkPool& pool)
    : channels_(channels), rate_(rate), options_(options), hop_((rate + 5) / 10), pool_(pool), group_(pool) {
    chunkFrames_ = static_cast<int64_t>(hop_) * kChunkHops;
    before_ = std::max<int64_t>(options.loudness ? rate / 2 : 0, options.truePeak ? kTruePeakMargin : 0);
    after_ = options.truePeak ? kTruePeakMargin : 0;
}

ChunkMeter::~ChunkMeter() {
    group_.wait();
}

void ChunkMeter::add(const float* interleaved, int64_t frames) {
    if (frames <= 0) return;
    pending_.insert(pending_.end(), interleaved, interleaved + frames * channels_);
    total_ += frames;
    while (total_ >= next_ + chunkFrames_ + after_)
        dispatch();
}

void ChunkMeter::dispatch() {
    const int64_t s = next_;
    const int64_t e = std::min(s + chunkFrames_, total_);
    const int64_t pre = std::min(before_, s);
    const int64_t post = std::min(after_, total_ - e);
    const size_t ch = static_cast<size_t>(channels_);
    auto data = std::make_shared<std::vector<float>>(
        pending_.begin() + static_cast<std::ptrdiff_t>((s - pre - pendingStart_) * channels_),
        pending_.begin() + static_cast<std::ptrdiff_t>((e + post - pendingStart_) * channels_));
    // Keep what the next chunk needs before it.
    const int64_t keep = std::max(pendingStart_, e - before_);
    pending_.erase(pending_.begin(),
                   pending_.begin() + static_cast<std::ptrdiff_t>((keep - pendingStart_) * channels_));
    pendingStart_ = keep;
    next_ = e;

    chunks_.push_back(std::make_unique<ChunkReadings>());
    ChunkReadings* out = chunks_.back().get();
    const int channels = channels_, rate = rate_, hop = hop_;
    const ChunkMeterOptions options = options_;
    group_.waitUntilAtMost(pool_.jobs() + 2);
    group_.run([=] {
        const float* x = data->data();
        const int64_t core = e - s;
        if (options.loudness) {
            static thread_local std::unique_ptr<KWeighting> k;
            static thread_local int kRate = 0;
            if (!k || kRate != rate) {
                k = std::make_unique<KWeighting>(rate);
                kRate = rate;
            }
            loudnessOf(x, channels, pre, pre + core, hop, *k, &out->hops);
        }
        double peak = 0.0;
        int64_t overs = 0;
        for (int64_t i = pre * channels; i < (pre + core) * channels; ++i) {
            const double a = std::fabs(x[i]);
            if (a > peak) peak = a;
            if (a > 1.0) ++overs;
        }
        out->samplePeak = peak;
        out->overs = overs;
        if (options.truePeak) {
            const int64_t lead = std::min(pre, kTruePeakMargin);
            TruePeakMeter& meter = threadMeter(channels);
            meter.setWindow(lead * TruePeakMeter::kFactor, (lead + core) * TruePeakMeter::kFactor);
            OverColumns columns{options.columnFrames, options.columns, s - lead, &out->overColumns};
            if (options.columns > 0 && options.columnFrames > 0)
                meter.setOverSink(&OverColumns::add, &columns);
            meter.add(x + (pre - lead) * static_cast<int64_t>(ch), lead + core + post);
            out->truePeak = meter.peak();
            meter.setOverSink(nullptr, nullptr);
        }
    });
}

MeterReadings ChunkMeter::finish() {
    while (next_ < total_)
        dispatch();
    group_.wait();
    MeterReadings r;
    r.hopFrames = hop_;
    for (const auto& c : chunks_) {
        r.hops.insert(r.hops.end(), c->hops.begin(), c->hops.end());
        r.truePeak = std::max(r.truePeak, c->truePeak);
        r.samplePeak = std::max(r.samplePeak, c->samplePeak);
        r.overs += c->overs;
        for (int col : c->overColumns)
            if (r.overColumns.empty() || r.overColumns.back() < col) r.overColumns.push_back(col);
    }
    r.truePeak = std::max(r.truePeak, r.samplePeak);
    chunks_.clear();
    return r;
}

} // namespace kivmax
