// The four boost bands. Arithmetic runs in double; a value marked "stored" is rounded to a float
// before it is used again, exactly where the histories and results of the bands are kept as floats.
#include "dsp/equaliser.h"

#include "dsp/band_steps.h"
#include "dsp/blockops.h"
#include "dsp/coefficients.h"
#include "dsp/simd.h"

#include <array>
#include <cmath>
#include <utility>

KIV_LANE_TEMPLATES_BEGIN
namespace dsp {

namespace {

using bandlanes::stored;

// Replaces a non-zero value of magnitude below the threshold by 0 (NaN passes).
inline double flush(double v, double threshold) {
    if ((v > 0.0 && v < threshold) || (v < 0.0 && v > -threshold)) return 0.0;
    return v;
}

inline double limitUnit(double v) {
    if (v > 1.0) return 1.0;
    if (v < -1.0) return -1.0;
    return v;
}

} // namespace

namespace {

using namespace bandlanes;

// Each band on both channels, one frame at a time: step() takes the frame's two floats in the low
// half of a __m128 and gives the band's two results.
struct BodyLanes {
    BodyMix<__m128d> mix;
    explicit BodyLanes(float amount) : mix(amount) {}
    KIV_LANES __m128 step(__m128 in) const { return mix.apply(in); }
};

// A two-pole section with the band's mix after it: the bass band (high-pass) and the mid band (notch).
template <typename Feed, typename Recursion, typename Mix> struct SectionLanes {
    Feed feed;
    InputHistory x;
    Recursion recursion;
    Mix mix;
    template <typename Filter>
    SectionLanes(const Filter& l, const Filter& r, float amount)
        : feed(l, r), x(l, r), recursion(l, r), mix(amount) {}
    KIV_LANES __m128 step(__m128 in) {
        const __m128d xd = wide<__m128d>(in);
        const __m128d recursed = recursion.step(feed.apply(xd, x.x1, x.x2));
        x.push(xd);
        return mix.apply(xd, recursed);
    }
    template <typename Filter> void save(Filter& l, Filter& r) const { saveHistory(x, recursion.y, l, r); }
};

template <bool Shaped>
using BassLanes = SectionLanes<HighPassFeed<__m128d>, BassRecursion, BassMix<__m128d, Shaped>>;
using MidLanes = SectionLanes<NotchFeed<__m128d>, MidRecursion, MidMix<__m128d>>;

template <bool Tracking> struct TrebleLanes {
    HighPassFeed<__m128d> feed;
    InputHistory x;
    TrebleRecursion recursion;
    Follower follower;
    TrebleMix<__m128d, Tracking> mix;
    TrebleLanes(const ChannelBands& l, const ChannelBands& r, float hiBoost, float trebleMix,
                float flushThreshold)
        : feed(l.treble, r.treble), x(l.treble, r.treble), recursion(l.treble, r.treble, flushThreshold),
          follower(l.follow, r.follow), mix(hiBoost, trebleMix, flushThreshold) {}
    KIV_LANES __m128 step(__m128 in) {
        const __m128d xd = wide<__m128d>(in);
        const __m128 hp = recursion.step(feed.apply(xd, x.x1, x.x2));
        x.push(xd);
        const __m128 ff = Tracking ? follower.step(limitUnitF(hp)) : hp;
        return mix.apply(in, hp, ff);
    }
    void save(ChannelBands& l, ChannelBands& r) const {
        saveHistory(x, recursion.y, l.treble, r.treble);
        if (Tracking) follower.save(l.follow, r.follow);
    }
};

KIV_LANES __m128 loadFrame(const float* l, const float* r) {
    return _mm_unpacklo_ps(_mm_load_ss(l), _mm_load_ss(r));
}
KIV_LANES void storeFrame(__m128 v, float* l, float* r) {
    _mm_store_ss(l, v);
    _mm_store_ss(r, _mm_shuffle_ps(v, v, 1));
}

// A band that is off: the sample passes.
struct NoBand {
    KIV_LANES __m128 step(__m128 in) const { return in; }
};

// The bands that are on, in a pipeline of four stages: pass i runs the body on sample i, the bass
// on sample i - 1, the mid on i - 2 and the treble on i - 3, each from what the stage before it
// gave in the pass before. The four feedback chains then overlap instead of waiting for one another
// sample by sample; every band still sees its samples in order, so nothing changes in the results.
// The bands are copied into locals for the loop: the stores to the buffers could otherwise reach
// them, and every history would go through memory from one sample to the next.
template <typename Body, typename Bass, typename Mid, typename Treble> struct Pipeline {
    Body body;
    Bass bass;
    Mid mid;
    Treble treble;
    float* bufferL;
    float* bufferR;
    int32_t count;
    __m128 toBass = _mm_setzero_ps(), toMid = _mm_setzero_ps(), toTreble = _mm_setzero_ps();

    // Checked: a stage runs only for a sample of the block (the first and last passes).
    template <bool Checked> KIV_LANES void pass(int32_t i) {
        if (!Checked || (i >= 3 && i - 3 < count))
            storeFrame(treble.step(toTreble), bufferL + (i - 3), bufferR + (i - 3));
        if (!Checked || (i >= 2 && i - 2 < count)) toTreble = mid.step(toMid);
        if (!Checked || (i >= 1 && i - 1 < count)) toMid = bass.step(toBass);
        if (!Checked || i < count) toBass = body.step(loadFrame(bufferL + i, bufferR + i));
    }
    void run() {
        int32_t i = 0;
        for (; i < 3; ++i)
            pass<true>(i);
        for (; i < count; ++i)
            pass<false>(i);
        for (; i < count + 3; ++i)
            pass<true>(i);
    }
};

template <typename Body, typename Bass, typename Mid, typename Treble>
void bandsLanes(Body& body, Bass& bass, Mid& mid, Treble& treble, const StereoBlock& block) {
    Pipeline<Body, Bass, Mid, Treble> p{body, bass, mid, treble, block.left, block.right, block.count};
    p.run();
    bass = p.bass;
    mid = p.mid;
    treble = p.treble;
}

} // namespace

void processBody(float* buffer, float amount, int32_t count) {
    if (count <= 0) return;
    const double a = amount;
    const double w = stored(1.0 - a);
    const double flushAt = kFlushThreshold;
    int32_t i = 0;
    {
        // Two samples at a time, one per lane: the band keeps no state from sample to sample.
        const BodyLanes lanes(amount);
        for (; i + 2 <= count; i += 2)
            storeFrame(lanes.step(loadFrame(buffer + i, buffer + i + 1)), buffer + i, buffer + i + 1);
    }
    for (; i < count; ++i) {
        const double x = buffer[i];
        const double ax = std::fabs(x);
        double h = x * (0.9 + a * (1.0 - ax));
        if ((x > 0.0 && h > 1.0) || (x < 0.0 && h < -1.0)) h = x;
        const double d = std::fabs(ax - std::fabs(1.08 * h));
        const double y = x * w + 1.1 * a * h * (1.0 - ax * ax * d * (1.0 - ax));
        buffer[i] = static_cast<float>(flush(y, flushAt));
    }
}

namespace {

// One band section per channel: the coefficients and amounts read once per block, the histories in
// locals; step() is one sample. The single-channel and the two-channel loops share it.
struct BassBand {
    double a0, a1, a2, b1, b2, d, e, flushAt;
    bool shaped;
    float x1, x2, y1, y2;
    BassBand(const Biquad& filter, float amount)
        : a0(filter.a0), a1(filter.a1), a2(filter.a2), b1(filter.b1), b2(filter.b2),
          d(stored(2.0 * (static_cast<double>(amount) - 0.5))), e(stored(2.0 * static_cast<double>(amount))),
          flushAt(kFlushThreshold), shaped(amount > 0.5f), x1(filter.x1), x2(filter.x2), y1(filter.y1),
          y2(filter.y2) {}
    float step(float input) {
        const double x = input;
        double hp = a0 * x + a1 * x1 + a2 * x2 - b1 * y1 - b2 * y2;
        hp = flush(hp, flushAt);
        x2 = x1;
        x1 = static_cast<float>(x);
        y2 = y1;
        y1 = static_cast<float>(hp);
        const double low = stored(x - hp);
        double out;
        if (!shaped) {
            out = hp + e * low;
        } else {
            const double al = std::fabs(low);
            double h = low * (0.9 + d * (1.0 - al));
            if ((low > 0.0 && h > 1.0) || (low < 0.0 && h < -1.0)) h = low;
            const double dist = std::fabs(al - std::fabs(h));
            out = hp + ((1.0 - d) * low + d * h * (1.0 - al * al * dist * (1.0 - al)));
            out = flush(out, flushAt);
        }
        return static_cast<float>(out);
    }
    void save(Biquad& filter) const {
        filter.x1 = x1;
        filter.x2 = x2;
        filter.y1 = y1;
        filter.y2 = y2;
    }
};

struct MidBand {
    double c0, c1, d1, d2, factor, flushAt;
    float x1, x2, y1, y2;
    // Above 0.5 the band factor is built as (2a - 1) + 1 from the rounded 2a - 1.
    MidBand(const NotchFilter& filter, float amount)
        : c0(filter.c0), c1(filter.c1), d1(filter.d1), d2(filter.d2),
          factor(amount > 0.5f ? stored(static_cast<double>(amount) * 2.0 - 1.0) + 1.0
                               : stored(static_cast<double>(amount) * 2.0)),
          flushAt(kFlushThreshold), x1(filter.x1), x2(filter.x2), y1(filter.y1), y2(filter.y2) {}
    float step(float input) {
        const double x = input;
        const double v = c0 * (x + x2) + c1 * x1 - d1 * y1 - d2 * y2 + 1e-25;
        x2 = x1;
        x1 = static_cast<float>(x);
        y2 = y1;
        y1 = static_cast<float>(v);
        const double vc = limitUnit(v);
        double band = x - vc;
        const double p = stored(x - band);
        band = flush(band, flushAt);
        return static_cast<float>(flush(p + factor * band, flushAt));
    }
    void save(NotchFilter& filter) const {
        filter.x1 = x1;
        filter.x2 = x2;
        filter.y1 = y1;
        filter.y2 = y2;
    }
};

struct TrebleBand {
    double a0, a1, a2, b1, b2, follower, g, k, flushAt;
    bool tracking;
    float x1, x2, y1, y2;
    TrebleBand(const Biquad& filter, float follow, float hiBoost, float mix, float flushThreshold)
        : a0(filter.a0), a1(filter.a1), a2(filter.a2), b1(filter.b1), b2(filter.b2), follower(follow),
          g(stored(static_cast<double>(hiBoost) / double(kNeutralBoost))), k(mix), flushAt(flushThreshold),
          tracking(hiBoost > kNeutralBoost), x1(filter.x1), x2(filter.x2), y1(filter.y1), y2(filter.y2) {}
    float step(float input) {
        const double x = input;
        double hp = stored(a0 * x + a1 * x1 + a2 * x2 - b1 * y1 - b2 * y2);
        hp = flush(hp, flushAt);
        x2 = x1;
        x1 = static_cast<float>(x);
        y2 = y1;
        y1 = static_cast<float>(hp);
        const double low = stored(x - hp);
        const double h = limitUnit(hp);
        double out;
        if (!tracking) {
            out = g * h + low;
        } else {
            const double f = limitUnit(stored(follower + 1e-10));
            const double t = std::fabs(stored(h + follower));
            const double r = std::fabs(stored(t * h + 1e-10));
            const double e = stored(h - f);
            const double m = std::fabs(h - f + 1e-10);
            // The follower moves by q toward h (F - q is F + (-q) exactly); the direction flips from
            // sample to sample, so it is chosen by selection rather than by a jump.
            const double q = (0.03 * m) * (39.4 * (1.0 - r)) + 1e-10;
            const double moved = stored(follower + (e > 0.0 ? q : -q));
            follower = e != 0.0 ? moved : follower;
            follower = follower > 1.0 ? 1.0 : follower;
            follower = follower < -1.0 ? -1.0 : follower;
            out = low + k * f + (1.0 - k) * h;
            out = flush(out, flushAt);
        }
        return static_cast<float>(out);
    }
    void save(Biquad& filter, float& follow) const {
        filter.x1 = x1;
        filter.x2 = x2;
        filter.y1 = y1;
        filter.y2 = y2;
        follow = static_cast<float>(follower);
    }
};

// Runs a band's step over a block of one channel.
template <typename Band> void stepBlock(Band& band, float* buffer, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        buffer[i] = band.step(buffer[i]);
}

} // namespace

void processBass(Biquad& filter, float* buffer, float amount, int32_t count) {
    if (count <= 0) return;
    BassBand band(filter, amount);
    stepBlock(band, buffer, count);
    band.save(filter);
}

void processBassPair(ChannelBands& left, ChannelBands& right, const StereoBlock& block, float amount) {
    if (block.count <= 0) return;
    NoBand none;
    if (amount > 0.5f) {
        BassLanes<true> bass(left.bass, right.bass, amount);
        bandsLanes(none, bass, none, none, block);
        bass.save(left.bass, right.bass);
    } else {
        BassLanes<false> bass(left.bass, right.bass, amount);
        bandsLanes(none, bass, none, none, block);
        bass.save(left.bass, right.bass);
    }
}

void processMid(NotchFilter& filter, float* buffer, float amount, int32_t count) {
    if (count <= 0) return;
    MidBand band(filter, amount);
    stepBlock(band, buffer, count);
    band.save(filter);
}

void processMidPair(ChannelBands& left, ChannelBands& right, const StereoBlock& block, float amount) {
    if (block.count <= 0) return;
    NoBand none;
    MidLanes mid(left.mid, right.mid, amount);
    bandsLanes(none, none, mid, none, block);
    mid.save(left.mid, right.mid);
}

void processTreble(Biquad& filter, float& follow, float* buffer, float hiBoost, float mix,
                   float flushThreshold, int32_t count) {
    if (count <= 0) return;
    TrebleBand band(filter, follow, hiBoost, mix, flushThreshold);
    stepBlock(band, buffer, count);
    band.save(filter, follow);
}

void processTreblePair(ChannelBands& left, ChannelBands& right, const StereoBlock& block, float hiBoost,
                       float mix, float flushThreshold) {
    if (block.count <= 0) return;
    NoBand none;
    if (hiBoost > kNeutralBoost) {
        TrebleLanes<true> treble(left, right, hiBoost, mix, flushThreshold);
        bandsLanes(none, none, none, treble, block);
        treble.save(left, right);
    } else {
        TrebleLanes<false> treble(left, right, hiBoost, mix, flushThreshold);
        bandsLanes(none, none, none, treble, block);
        treble.save(left, right);
    }
}

namespace {

template <bool On, typename Band> auto& bandIf(Band& band, NoBand& none) {
    if constexpr (On)
        return band;
    else
        return none;
}

using BandsRun = void (*)(const BandSettings&, ChannelBands&, ChannelBands&, const StereoBlock&);

template <int Set>
void bandsPairLanes(const BandSettings& b, ChannelBands& left, ChannelBands& right,
                    const StereoBlock& block) {
    using S = BandSet<Set>;
    NoBand none;
    BodyLanes bodyLanes(b.bodyAmount);
    BassLanes<S::bassShaped> bassLanes(left.bass, right.bass, b.bassAmount);
    MidLanes midLanes(left.mid, right.mid, b.midAmount);
    TrebleLanes<S::trebleTracking> trebleLanes(left, right, b.hiBoost, b.trebleMix, b.flushThreshold);
    bandsLanes(bandIf<S::body>(bodyLanes, none), bandIf<S::bass>(bassLanes, none),
               bandIf<S::mid>(midLanes, none), bandIf<S::treble>(trebleLanes, none), block);
    if constexpr (S::bass) bassLanes.save(left.bass, right.bass);
    if constexpr (S::mid) midLanes.save(left.mid, right.mid);
    if constexpr (S::treble) trebleLanes.save(left, right);
}

template <int... Sets>
constexpr std::array<BandsRun, sizeof...(Sets)> bandsRuns(std::integer_sequence<int, Sets...>) {
    return {&bandsPairLanes<Sets>...};
}

} // namespace

BandSettings bandSettingsFor(const SettingValues& v) {
    constexpr float kInv282 = 0.0035461f; // neutral boost 141 -> 0.5
    BandSettings bands;
    bands.bodyAmount = bodyAmountFor(v.bodyBoost);
    bands.bassAmount = v.bassBoost * kInv282;
    bands.midAmount = v.midBoost * kInv282;
    bands.hiBoost = v.hiBoost;
    bands.trebleMix = trebleMixFor(v.hiBoost);
    if (truncOf(v.eqOn) != 1) return bands;
    bands.body = v.bodyBoost != kNeutralBody;
    bands.bass = v.bassBoost != kNeutralBoost;
    bands.mid = v.midBoost != kNeutralBoost;
    bands.treble = v.hiBoost != kNeutralBoost;
    return bands;
}

void processBands(const BandSettings& b, ChannelBands& bands, float* buffer, int32_t count) {
    if (b.body) processBody(buffer, b.bodyAmount, count);
    if (b.bass) processBass(bands.bass, buffer, b.bassAmount, count);
    if (b.mid) processMid(bands.mid, buffer, b.midAmount, count);
    if (b.treble)
        processTreble(bands.treble, bands.follow, buffer, b.hiBoost, b.trebleMix, b.flushThreshold, count);
}

void processBandsPair(const BandSettings& b, ChannelBands& left, ChannelBands& right,
                      const StereoBlock& block) {
    const int32_t count = block.count;
    if (count <= 0) return;
    if (const BandsPairPass wide = kernels().bandsPair) {
        wide(b, left, right, block);
        return;
    }
    if (block.sourceL) {
        blockops::copyClean(block.sourceL, block.left, count, kFlushThreshold);
        blockops::copyClean(block.sourceR, block.right, count, kFlushThreshold);
    }
    static constexpr std::array<BandsRun, kBandSets> runs =
        bandsRuns(std::make_integer_sequence<int, kBandSets>());
    runs[static_cast<size_t>(bandSetOf(b))](b, left, right, block);
}

} // namespace dsp
KIV_LANE_TEMPLATES_END
