// The product's audio path against the reference path over the whole table of signals and settings.
// The faster knee stage rounds differently, so samples may differ within rounding. Where a rounding
// tips one of the limiter core's segment decisions (a turn, a closing, a peak at full scale) the
// gains of that segment differ by more: such a flip is counted, must stay within the reach of one
// segment and its ramps, and neither path may pass the output ceiling there.
#include "dsp/coefficients.h"
#include "tests/oracles/reference/reference_path.h"
#include "tests/oracles/speed/output_cases.h"

#include "dsp/state.h"
#include "formats/vst2/Maximizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using speedcheck::Case;

constexpr double kTolerance = 1e-5;
// Samples that differ within this many frames of each other belong to the same flip.
constexpr int32_t kFlipGap = 256;
// The reach of one segment: the longest segment the core lets grow, with an attack ramp before it
// and a release ramp after it.
constexpr int32_t kSegmentReach = dsp::kLookAhead + 2 * 210;
// Flips per minute of music allowed over the whole table.
constexpr double kFlipsPerMinute = 5.0;

intptr_t KIV_VSTCALL hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == vst2::audioMasterVersion) return 2400;
    return 0; // pins: connected
}

struct Render {
    std::vector<float> left, right;
    std::vector<oracle::Meters> meters; // after every block
    std::vector<int32_t> blockEnd;      // frame after every block
    float ceiling = 0.0f;               // the output gain in force at the end
};

oracle::Meters metersOf(const vst2plugin::Maximizer& plugin) {
    const dsp::Meters& m = plugin.meters();
    return {m.meterPeakL, m.meterPeakR, m.meterGainL, m.meterGainR,
            m.meterFallL, m.meterFallR, m.kneeGainL,  m.kneeGainR};
}

// Renders a case through a plug-in instance of the product and through the reference path, the
// reference receiving the product's parameter values wherever they change.
void renderBoth(const Case& c, Render& product, Render& reference) {
    vst2::AEffect* effect = vst2plugin::createEffectInstance(&hostCallback);
    auto* plugin = static_cast<vst2plugin::Maximizer*>(static_cast<vst2::AudioEffect*>(effect->object));
    oracle::ReferencePath path;
    auto dispatch = [&](int32_t op, int32_t index, intptr_t value, float opt) {
        return effect->dispatcher(effect, op, index, value, nullptr, opt);
    };
    auto copyParameters = [&]() {
        float native[params::kNumParams];
        for (int i = 0; i < params::kNumParams; ++i)
            native[i] = plugin->nativeValue(i);
        path.setParameters(native, params::kNumParams);
    };
    const int32_t largest = *std::max_element(c.blocks.begin(), c.blocks.end());
    dispatch(vst2::effSetSampleRate, 0, 0, c.rate);
    dispatch(vst2::effSetBlockSize, 0, largest, 0);
    for (const speedcheck::Setting& s : c.settings)
        effect->setParameter(effect, s.index, s.normalised);
    dispatch(vst2::effMainsChanged, 0, 1, 0);
    copyParameters();
    ASSERT_TRUE(path.resume(c.rate, largest));

    std::vector<float> inL, inR;
    speedcheck::makeInput(c, 0, inL);
    speedcheck::makeInput(c, 1, inR);
    for (Render* r : {&product, &reference}) {
        r->left.assign(static_cast<size_t>(c.frames), 0.25f);
        r->right.assign(static_cast<size_t>(c.frames), -0.25f);
    }
    int32_t pos = 0;
    size_t turn = 0;
    bool changed = false;
    while (pos < c.frames) {
        if (!changed && pos >= c.frames / 2) {
            for (const speedcheck::Setting& m : c.midwaySettings)
                effect->setParameter(effect, m.index, m.normalised);
            copyParameters();
            changed = true;
        }
        const int32_t n = std::min(c.blocks[turn++ % c.blocks.size()], c.frames - pos);
        float* in[2] = {inL.data() + pos, c.sameInputPointer ? inL.data() + pos : inR.data() + pos};
        float* out[2] = {product.left.data() + pos, product.right.data() + pos};
        float* refOut[2] = {reference.left.data() + pos, reference.right.data() + pos};
        if (c.accumulate)
            effect->process(effect, in, out, n);
        else
            effect->processReplacing(effect, in, out, n);
        path.process(in, refOut, n, c.accumulate);
        pos += n;
        product.meters.push_back(metersOf(*plugin));
        reference.meters.push_back(path.meters());
        product.blockEnd.push_back(pos);
        reference.blockEnd.push_back(pos);
    }
    product.ceiling = reference.ceiling = dsp::outputGainFor(plugin->nativeValue(params::kOutGain));
    dispatch(vst2::effClose, 0, 0, 0);
}

struct Flip {
    int32_t first, last; // frames
};

struct Outcome {
    double maxDeviation = 0.0; // outside flips
    int64_t samplesAbove = 0;  // samples beyond the tolerance, all inside flips
    std::vector<Flip> flips;
    int64_t overCeiling = 0;     // product samples above the ceiling
    int64_t flipOverCeiling = 0; // samples of either path above the ceiling inside a flip
    int64_t meterMisses = 0;     // meters beyond the tolerance after a block that touches no flip
};

bool near(float a, float b) {
    return std::fabs(static_cast<double>(a) - b) <=
           kTolerance * std::max(1.0, std::fabs(static_cast<double>(b)));
}

Outcome compare(const Case& c, const Render& p, const Render& r) {
    Outcome o;
    const float ceiling = p.ceiling;
    // A sample with a mixed-in host buffer is not bounded by the ceiling.
    const bool bounded = !c.accumulate;
    for (int32_t i = 0; i < c.frames; ++i) {
        const size_t k = static_cast<size_t>(i);
        const double d = std::max(std::fabs(static_cast<double>(p.left[k]) - r.left[k]),
                                  std::fabs(static_cast<double>(p.right[k]) - r.right[k]));
        if (bounded && (std::fabs(p.left[k]) > ceiling || std::fabs(p.right[k]) > ceiling)) ++o.overCeiling;
        if (!(d <= kTolerance)) {
            ++o.samplesAbove;
            if (!o.flips.empty() && i - o.flips.back().last <= kFlipGap)
                o.flips.back().last = i;
            else
                o.flips.push_back({i, i});
        }
    }
    // The deviation outside flips, and the ceiling inside them.
    size_t f = 0;
    for (int32_t i = 0; i < c.frames; ++i) {
        const size_t k = static_cast<size_t>(i);
        while (f < o.flips.size() && o.flips[f].last < i)
            ++f;
        const bool inFlip = f < o.flips.size() && o.flips[f].first <= i;
        const double d = std::max(std::fabs(static_cast<double>(p.left[k]) - r.left[k]),
                                  std::fabs(static_cast<double>(p.right[k]) - r.right[k]));
        if (!inFlip) {
            o.maxDeviation = std::max(o.maxDeviation, d);
        } else if (bounded) {
            for (float v : {p.left[k], p.right[k], r.left[k], r.right[k]})
                if (std::fabs(v) > ceiling) ++o.flipOverCeiling;
        }
    }
    int32_t start = 0;
    for (size_t b = 0; b < p.meters.size(); ++b) {
        const int32_t end = p.blockEnd[b];
        bool touched = false;
        for (const Flip& fl : o.flips)
            touched = touched || (fl.first < end && fl.last >= start);
        const oracle::Meters& a = p.meters[b];
        const oracle::Meters& e = r.meters[b];
        const bool same = near(a.peakL, e.peakL) && near(a.peakR, e.peakR) && near(a.gainL, e.gainL) &&
                          near(a.gainR, e.gainR) && near(a.fallL, e.fallL) && near(a.fallR, e.fallR) &&
                          near(a.kneeL, e.kneeL) && near(a.kneeR, e.kneeR);
        if (!same && !touched) ++o.meterMisses;
        start = end;
    }
    return o;
}

bool isMusic(const Case& c) {
    return c.signal == speedcheck::Signal::Music || c.signal == speedcheck::Signal::Song;
}

TEST(ReferencePath, EveryCaseWithinRoundingExceptCountedFlips) {
    double maxDeviation = 0.0;
    int64_t samplesAbove = 0, flips = 0, musicFlips = 0;
    double musicMinutes = 0.0;
    for (const Case& c : speedcheck::referenceCases()) {
        SCOPED_TRACE(c.name);
        Render product, reference;
        renderBoth(c, product, reference);
        const Outcome o = compare(c, product, reference);
        EXPECT_EQ(o.overCeiling, 0) << "output above the ceiling";
        EXPECT_EQ(o.flipOverCeiling, 0) << "a flip above the ceiling";
        EXPECT_EQ(o.meterMisses, 0) << "meters beyond rounding away from any flip";
        // Without the knee the two paths compute the same operations: the same samples bit for bit.
        if (!speedcheck::kneeInUse(c)) {
            EXPECT_EQ(o.maxDeviation, 0.0) << "a knee-less case differs";
            EXPECT_TRUE(o.flips.empty()) << "a knee-less case differs";
        }
        for (const Flip& fl : o.flips) {
            EXPECT_LE(fl.last - fl.first + 1, kSegmentReach)
                << "difference from frame " << fl.first << " to " << fl.last << " is more than one segment";
        }
        if (!o.flips.empty())
            std::printf("%s: %zu flips (first at frame %d), max deviation elsewhere %.3g\n", c.name.c_str(),
                        o.flips.size(), o.flips.front().first, o.maxDeviation);
        maxDeviation = std::max(maxDeviation, o.maxDeviation);
        samplesAbove += o.samplesAbove;
        flips += static_cast<int64_t>(o.flips.size());
        if (isMusic(c)) {
            musicFlips += static_cast<int64_t>(o.flips.size());
            musicMinutes += c.frames / static_cast<double>(c.rate) / 60.0;
        }
    }
    std::printf(
        "reference comparison: %zu cases, max deviation %.3g, %lld samples beyond %.0e (all in flips), "
        "%lld flips, %lld over %.2f minutes of music (%.2f per minute)\n",
        speedcheck::referenceCases().size(), maxDeviation, static_cast<long long>(samplesAbove), kTolerance,
        static_cast<long long>(flips), static_cast<long long>(musicFlips), musicMinutes,
        musicFlips / musicMinutes);
    EXPECT_LE(maxDeviation, kTolerance);
    EXPECT_LE(musicFlips / musicMinutes, kFlipsPerMinute);
}

} // namespace
