// Values typed in real units: what they resolve to, read back through the plug-in and, for the
// gains, measured on its audio; and the errors.
#include "host.h"
#include "params.h"
#include "params/parameter_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>

namespace {

using kivmax::Assignment;
using kivmax::PluginInstance;

// The applied value of a normalised value as the plug-in keeps it: passed through setParameter
// and read back.
double appliedThroughPlugin(PluginInstance& p, int index, float normalised) {
    p.setParameter(index, normalised);
    // The value goes from normalised to native to the applied unit, and starts from what the
    // instance returns, so any change the plug-in makes on storing it shows in the result.
    return params::appliedValue(index, params::nativeOf(index, p.getParameter(index)));
}

// One typed text, the parameter index it must resolve to and the value it must apply; a cut is
// written as minus infinity.
struct Case {
    const char* text;
    int index;
    double applied; // in the parameter's unit
    // GoogleTest finds this by argument-dependent lookup and names a failing case by its typed
    // text instead of dumping the struct's bytes.
    friend void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

// The parameterised cases run as Values/KivmaxTyped, while the plain tests below run as
// KivmaxTyped, so a filter of KivmaxTyped.* leaves these cases out.
class KivmaxTyped : public ::testing::TestWithParam<Case> {};

TEST_P(KivmaxTyped, GivesTheValueApplied) {
    const Case& c = GetParam();
    PluginInstance p;
    ASSERT_TRUE(p.valid());
    Assignment a;
    std::string error;
    // Fatal on failure, because the index and value read below mean nothing unless the text
    // resolved.
    ASSERT_TRUE(kivmax::resolveAssignment(c.text, &a, &error)) << error;
    EXPECT_EQ(a.index, c.index);
    const double applied = appliedThroughPlugin(p, a.index, a.normalised);
    // Subtracting equal infinities gives NaN, so a cut is compared exactly and only finite values
    // get a tolerance.
    if (std::isinf(c.applied))
        EXPECT_EQ(applied, c.applied) << c.text;
    else
        EXPECT_NEAR(applied, c.applied, 1e-4) << c.text;
}

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// The cases cover the spellings accepted: a colon as decimal point (-0:3 is -0.3), any letter
// case, spaces around the equals sign, choices by name or number, and raw native values. A bare
// index takes a normalised value: 7=0.5 is the middle of Bass Boost, which applies 0.
INSTANTIATE_TEST_SUITE_P(
    Values, KivmaxTyped,
    ::testing::Values(
        Case{"Out Gain=-0.1", 2, -0.1}, Case{"Out Gain=-0.2", 2, -0.2}, Case{"Out Gain=-3.2", 2, -3.2},
        Case{"out gain = -1 dB", 2, -1.0}, Case{"Out Gain=0", 2, 0.0}, Case{"Out Gain=-0:3", 2, -0.3},
        Case{"Dull-Sharp=50%", 1, 50.0}, Case{"Dull-Sharp=50", 1, 50.0}, Case{"Body Boost=25 %", 6, 25.0},
        Case{"Bass Boost=cut", 7, kMinusInf}, Case{"Bass Boost=-inf", 7, kMinusInf},
        Case{"Hi Boost=inf", 9, kMinusInf}, Case{"Bass Boost=-6 dB", 7, -6.0},
        Case{"Bass Boost=50%", 7, 50.0}, Case{"Mid Boost=+50", 8, 50.0}, Case{"Mid Boost=0", 8, 0.0},
        Case{"Treble Freq=8 kHz", 12, 8000.0}, Case{"Bass Freq=120 Hz", 10, 120.0},
        Case{"Algorithm=Falling SK", 3, 5.0}, Case{"algorithm=full", 3, 0.0}, Case{"Algorithm=4", 3, 4.0},
        Case{"SoftKnee S/M/H=Slow", 4, 0.0}, Case{"Force Channels S/L/R=Right", 14, 2.0},
        Case{"EQ On/Off=off", 15, 0.0}, Case{"EQ On/Off=On", 15, 1.0}, Case{"Stereo Link=on", 5, 1.0},
        Case{"Stereo Link=Off", 5, 0.0}, Case{"Auto Select Channels=no", 13, 0.0},
        Case{"Limiter Gain=207 native", 0, 0.0}, Case{"7=0.5", 7, 0.0}));

// For every parameter and a few hundred values across its range, the value applied is the
// nearest one the plug-in can reach: none found by a fine scan of the range is nearer.
TEST(KivmaxTyped, EveryParameterReachesTheNearestValue) {
    PluginInstance p;
    ASSERT_TRUE(p.valid());
    for (int index = 0; index < params::kNumParams; ++index) {
        const params::ParamInfo& info = params::info(index);
        // Every applied value reachable, from a scan far finer than any step.
        std::vector<double> reachable;
        const int scan = 100000;
        for (int k = 0; k <= scan; ++k) {
            float n = static_cast<float>(static_cast<double>(k) / scan);
            // The scan does not go through setParameter, so it limits n in place itself before
            // converting; otherwise it could list values outside what the parameter allows.
            params::limitNormalised(index, &n);
            const double v = params::appliedValue(index, params::nativeOf(index, n));
            // A cut's minus infinity is left out, since it would become lo and turn every typed
            // value computed from the range into NaN or infinity.
            if (std::isfinite(v)) reachable.push_back(v);
        }
        // Sorting gives the range's ends here and is required by the lower_bound search below.
        std::sort(reachable.begin(), reachable.end());
        const double lo = reachable.front(), hi = reachable.back();
        const bool boost = info.unit == params::Unit::Boost;
        // Choices and switches are typed once per choice, by number; the others get 300 values
        // spread over their range.
        const int typedCount =
            info.unit == params::Unit::Choice || info.unit == params::Unit::Switch ? info.numChoices : 300;
        for (int k = 0; k < typedCount; ++k) {
            // The 0.37 keeps typed values off the ends and off round fractions of the range: from
            // 0 to 100 they run from 0.1233 to 99.79.
            const double typed = typedCount == info.numChoices ? k : lo + (hi - lo) * (k + 0.37) / typedCount;
            char text[96];
            // A boost's cut is typed in dB, its boost in percent; the rest in the unit alone.
            std::snprintf(text, sizeof text, "%s=%.4f%s", kivmax::parameterName(index).c_str(), typed,
                          boost ? (typed < 0 ? " dB" : " %") : "");
            Assignment a;
            std::string error;
            ASSERT_TRUE(kivmax::resolveAssignment(text, &a, &error)) << error;
            const double applied = appliedThroughPlugin(p, index, a.normalised);
            // The text holds four decimals, so the comparison uses the number as printed, not the
            // unrounded one. atof stops at the unit, if there is one.
            const double typedRounded = std::atof(std::strchr(text, '=') + 1);
            // The nearest reachable value is either the first one not below the typed number or
            // the one before it, and at the ends one of them may not exist. With 1.0 and 1.5
            // reachable and 1.2 typed, the distances are 0.3 and 0.2, so 0.2 is the bound.
            auto it = std::lower_bound(reachable.begin(), reachable.end(), typedRounded);
            double nearest = std::numeric_limits<double>::infinity();
            if (it != reachable.end()) nearest = std::min(nearest, std::fabs(*it - typedRounded));
            if (it != reachable.begin()) nearest = std::min(nearest, std::fabs(*(it - 1) - typedRounded));
            // An applied value closer than the scan's best also passes; the small relative
            // allowance only absorbs rounding, 8e-6 at 8000.
            EXPECT_LE(std::fabs(applied - typedRounded),
                      nearest + 1e-9 * std::max(1.0, std::fabs(typedRounded)))
                << text;
        }
    }
}

// What the gains apply, measured on the plug-in's audio: a quiet tone that does not limit, against
// the same tone at 0 dB.
double measuredGainDb(int index, float normalised) {
    auto rms = [&](bool withValue) {
        PluginInstance p;
        p.setParameter(params::kAlgorithm, params::normalisedForApplied(params::kAlgorithm, 0));
        p.setParameter(params::kLimiterGain, params::normalisedForApplied(params::kLimiterGain, 0.0));
        p.setParameter(params::kOutGain, params::normalisedForApplied(params::kOutGain, 0.0));
        if (withValue) p.setParameter(index, normalised);
        const int block = 512, total = 16384;
        p.start(44100, block);
        std::vector<float> l(block), r(block), ol(block), orr(block);
        float* in[2] = {l.data(), r.data()};
        float* out[2] = {ol.data(), orr.data()};
        double sum = 0.0;
        for (int done = 0; done < total; done += block) {
            for (int i = 0; i < block; ++i)
                l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] =
                    static_cast<float>(0.005 * std::sin(2.0 * M_PI * 1000.0 * (done + i) / 44100.0));
            p.process(in, out, block);
            if (done >= 8192)
                for (int i = 0; i < block; ++i)
                    sum += static_cast<double>(ol[static_cast<size_t>(i)]) * ol[static_cast<size_t>(i)];
        }
        return std::sqrt(sum);
    };
    return 20.0 * std::log10(rms(true) / rms(false));
}

TEST(KivmaxTyped, GainsMeasuredOnTheAudioAreTheValuesApplied) {
    // NAN marks a text with no fixed expected value: only the agreement between the reported gain
    // and the audio is checked.
    const struct {
        const char* text;
        double db;
    } cases[] = {{"Out Gain=-0.1", -0.1},    {"Out Gain=-0.2", -0.2},  {"Out Gain=-3.2", -3.2},
                 {"Out Gain=-12.3", -12.3},  {"Out Gain=-40", -40.0},  {"Limiter Gain=-20", NAN},
                 {"Limiter Gain=+3.7", NAN}, {"Limiter Gain=+12", NAN}};
    std::vector<std::pair<std::string, double>> all;
    for (const auto& c : cases)
        all.emplace_back(c.text, c.db);
    // And a sweep of each range (Limiter Gain from -40 dB: below, the tone nears the flush level).
    for (double db = -59.7; db <= 0.0; db += 1.3)
        all.emplace_back("Out Gain=" + std::to_string(db), NAN);
    // The last value is 14.4 dB, which lifts the 0.005 tone to about 0.026, still far below full
    // scale.
    for (double db = -40.0; db <= 16.0; db += 1.7)
        all.emplace_back("Limiter Gain=" + std::to_string(db), NAN);
    for (const auto& c : all) {
        Assignment a;
        std::string error;
        ASSERT_TRUE(kivmax::resolveAssignment(c.first, &a, &error)) << error;
        const double applied = kivmax::appliedOf(a.index, a.normalised).value;
        if (!std::isnan(c.second)) {
            EXPECT_NEAR(applied, c.second, 1e-4) << c.first;
        }
        // Compared with the applied value rather than the typed one, since a typed value may land
        // on a nearby step. The tolerance of 0.005 dB is about 0.06 % in amplitude.
        EXPECT_NEAR(measuredGainDb(a.index, a.normalised), applied, 0.005) << c.first;
    }
}

// "-inf", hexadecimal and a number beyond a double are words for a gain, as "nan" is.
TEST(KivmaxTyped, ErrorsNameTheProblem) {
    const struct {
        const char* text;
        const char* needle;
    } cases[] = {{"Nope=1", "unknown parameter"},     {"Limiter Gain=+40", "out of range"},
                 {"Out Gain=+3", "out of range"},     {"Bass Freq=20", "out of range"},
                 {"Algorithm=Fast", "choices"},       {"Algorithm=9", "out of range"},
                 {"Algorithm=1.5", "takes a choice"}, {"Dull-Sharp=120%", "out of range"},
                 {"Bass Boost=+3 dB", "in %"},        {"Bass Boost=-5%", "in dB"},
                 {"7=1.5", "out of range 0 to 1"},    {"17=0.5", "no parameter 17"},
                 {"Bass Freq=100 dB", "is in Hz"},    {"Limiter Gain", "NAME=VALUE"},
                 {"Limiter Gain=", "no value"},       {"Limiter Gain=500 native", "native range"},
                 {"Out Gain=loud", "takes a number"}, {"Out Gain=nan", "takes a number"},
                 {"Out Gain=-inf", "takes a number"}, {"Out Gain=0x10", "takes a number"},
                 {"Out Gain=1e400", "takes a number"}};
    for (const auto& c : cases) {
        Assignment a;
        std::string error;
        EXPECT_FALSE(kivmax::resolveAssignment(c.text, &a, &error)) << c.text;
        EXPECT_NE(error.find(c.needle), std::string::npos) << c.text << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

} // namespace
