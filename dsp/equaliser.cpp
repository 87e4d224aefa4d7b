// The four boost bands. Arithmetic runs in double; a value marked "stored" is rounded to a float
// before it is used again, exactly where the histories and results of the bands are kept as floats.
#include "dsp/equaliser.h"

#include <cmath>

namespace dsp {

namespace {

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

inline double stored(double v) { return static_cast<float>(v); }

} // namespace

void processBody(float* buffer, float amount, int32_t count) {
    if (count <= 0) return;
    const double a = amount;
    const double w = stored(1.0 - a);
    const double flushAt = kFlushThreshold;
    for (int32_t i = 0; i < count; ++i) {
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
        : a0(filter.a0.load()), a1(filter.a1.load()), a2(filter.a2.load()), b1(filter.b1.load()), b2(filter.b2.load()),
          d(stored(2.0 * (static_cast<double>(amount) - 0.5))), e(stored(2.0 * static_cast<double>(amount))),
          flushAt(kFlushThreshold), shaped(amount > 0.5f), x1(filter.x1), x2(filter.x2), y1(filter.y1), y2(filter.y2) {}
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
        : c0(filter.c0.load()), c1(filter.c1.load()), d1(filter.d1.load()), d2(filter.d2.load()),
          factor(amount > 0.5f ? stored(static_cast<double>(amount) * 2.0 - 1.0) + 1.0 : stored(static_cast<double>(amount) * 2.0)),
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
        : a0(filter.a0.load()), a1(filter.a1.load()), a2(filter.a2.load()), b1(filter.b1.load()), b2(filter.b2.load()),
          follower(follow), g(stored(static_cast<double>(hiBoost) / 141.0)), k(mix), flushAt(flushThreshold),
          tracking(hiBoost > 141.0f), x1(filter.x1), x2(filter.x2), y1(filter.y1), y2(filter.y2) {}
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

} // namespace

void processBass(Biquad& filter, float* buffer, float amount, int32_t count) {
    if (count <= 0) return;
    BassBand band(filter, amount);
    for (int32_t i = 0; i < count; ++i) buffer[i] = band.step(buffer[i]);
    band.save(filter);
}

void processBassPair(Biquad& left, Biquad& right, float* bufferL, float* bufferR, float amount, int32_t count) {
    if (count <= 0) return;
    BassBand l(left, amount), r(right, amount);
    for (int32_t i = 0; i < count; ++i) {
        bufferL[i] = l.step(bufferL[i]);
        bufferR[i] = r.step(bufferR[i]);
    }
    l.save(left);
    r.save(right);
}

void processMid(NotchFilter& filter, float* buffer, float amount, int32_t count) {
    if (count <= 0) return;
    MidBand band(filter, amount);
    for (int32_t i = 0; i < count; ++i) buffer[i] = band.step(buffer[i]);
    band.save(filter);
}

void processMidPair(NotchFilter& left, NotchFilter& right, float* bufferL, float* bufferR, float amount,
                    int32_t count) {
    if (count <= 0) return;
    MidBand l(left, amount), r(right, amount);
    for (int32_t i = 0; i < count; ++i) {
        bufferL[i] = l.step(bufferL[i]);
        bufferR[i] = r.step(bufferR[i]);
    }
    l.save(left);
    r.save(right);
}

void processTreble(Biquad& filter, float& follow, float* buffer, float hiBoost, float mix, float flushThreshold,
                   int32_t count) {
    if (count <= 0) return;
    TrebleBand band(filter, follow, hiBoost, mix, flushThreshold);
    for (int32_t i = 0; i < count; ++i) buffer[i] = band.step(buffer[i]);
    band.save(filter, follow);
}

void processTreblePair(Biquad filters[2], float follow[2], float* bufferL, float* bufferR, float hiBoost, float mix,
                       float flushThreshold, int32_t count) {
    if (count <= 0) return;
    TrebleBand l(filters[0], follow[0], hiBoost, mix, flushThreshold);
    TrebleBand r(filters[1], follow[1], hiBoost, mix, flushThreshold);
    for (int32_t i = 0; i < count; ++i) {
        bufferL[i] = l.step(bufferL[i]);
        bufferR[i] = r.step(bufferR[i]);
    }
    l.save(filters[0], follow[0]);
    r.save(filters[1], follow[1]);
}

} // namespace dsp
