// Parameters named on the command line: names, the units shown, native units, indices, and errors.
#include "host.h"
#include "params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

using kivmax::Assignment;
using kivmax::PluginInstance;

double shownNumber(PluginInstance& p, int index, float normalised) {
    p.setParameter(index, normalised);
    return kivmax::parseDisplay(p.paramDisplay(index), p.paramLabel(index)).number;
}

struct Case {
    const char* text;
    int index;
    const char* shown; // the value text after the assignment ("" to skip)
    double number;     // the number shown, within 0.1 (NAN to skip)
    friend void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class KivmaxResolveCase : public ::testing::TestWithParam<Case> {};

TEST_P(KivmaxResolveCase, GivesTheValueShown) {
    const Case& c = GetParam();
    PluginInstance p;
    ASSERT_TRUE(p.valid());
    Assignment a;
    std::string error;
    ASSERT_TRUE(kivmax::resolveAssignment(p, c.text, &a, &error)) << error;
    EXPECT_EQ(a.index, c.index);
    p.setParameter(a.index, a.normalised);
    const std::string shown = kivmax::trim(p.paramDisplay(a.index));
    if (*c.shown) {
        EXPECT_EQ(shown, c.shown) << c.text;
    }
    if (!std::isnan(c.number)) {
        EXPECT_NEAR(kivmax::parseDisplay(shown, p.paramLabel(a.index)).number, c.number, 0.1) << c.text << " -> " << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, KivmaxResolveCase,
    ::testing::Values(Case{"Limiter Gain=+6", 0, "", 6.0}, Case{"limiter gain  =+6 dB", 0, "", 6.0},
                      Case{"Algorithm=Falling SK", 3, "Falling SK", NAN}, Case{"algorithm=full", 3, "Full", NAN},
                      Case{"Algorithm=4", 3, "Smooth SK", NAN}, Case{"OUT GAIN=-0.3", 2, "", -0.3},
                      Case{"Out Gain=-12", 2, "", -12.0}, Case{"Bass Freq=120", 10, "120", NAN},
                      Case{"Treble Freq=8000 Hz", 12, "8000", NAN}, Case{"Bass Boost=-6 dB", 7, "", -6.0},
                      Case{"Bass Boost=50%", 7, "50%", NAN}, Case{"Bass Boost=+50", 7, "50%", NAN},
                      Case{"Bass Boost=inf", 7, "inf", NAN}, Case{"Mid Boost=0", 8, "0%", NAN},
                      Case{"Dull-Sharp=50", 1, "", 50.0}, Case{"Body Boost=25", 6, "25", NAN},
                      Case{"SoftKnee S/M/H=Slow", 4, "Slow", NAN}, Case{"Force Channels S/L/R=Right", 14, "Right", NAN},
                      Case{"Limiter Gain=207 native", 0, "0:00", NAN}, Case{"EQ On/Off=Off", 15, "Off", NAN}));

// The chosen value shows the number nearest the one asked for: no neighbouring value shows a
// nearer one.
TEST(KivmaxResolve, NoNeighbourShowsANearerNumber) {
    PluginInstance p;
    const struct {
        const char* text;
        int index;
        double wanted;
        double step; // native step to the neighbours
    } cases[] = {{"Limiter Gain=+6", 0, 6.0, 1.0}, {"Limiter Gain=-20", 0, -20.0, 1.0}, {"Out Gain=-0.3", 2, -0.3, 0.05},
                 {"Dull-Sharp=33.3", 1, 33.3, 0.01}};
    for (const auto& c : cases) {
        Assignment a;
        std::string error;
        ASSERT_TRUE(kivmax::resolveAssignment(p, c.text, &a, &error)) << error;
        const double max = kivmax::nativeMax(c.index);
        const double chosen = std::fabs(shownNumber(p, c.index, a.normalised) - c.wanted);
        for (double d : {-c.step, c.step}) {
            const double neighbour = std::fabs(shownNumber(p, c.index, static_cast<float>((a.normalised * max + d) / max)) - c.wanted);
            EXPECT_LE(chosen, neighbour + 1e-9) << c.text;
        }
    }
}

TEST(KivmaxResolve, IndexTakesTheNormalisedValue) {
    PluginInstance p;
    Assignment a;
    std::string error;
    ASSERT_TRUE(kivmax::resolveAssignment(p, "7=0.75", &a, &error)) << error;
    EXPECT_EQ(a.index, 7);
    EXPECT_FLOAT_EQ(a.normalised, 0.75f);
}

TEST(KivmaxResolve, ProbeKeepsItsValues) {
    PluginInstance p;
    const float before = p.getParameter(0);
    Assignment a;
    std::string error;
    ASSERT_TRUE(kivmax::resolveAssignment(p, "Limiter Gain=+6", &a, &error));
    EXPECT_EQ(p.getParameter(0), before);
}

TEST(KivmaxResolve, ErrorsNameTheProblem) {
    PluginInstance p;
    const struct {
        const char* text;
        const char* needle;
    } cases[] = {{"Nope=1", "unknown parameter"},      {"Limiter Gain=+40", "out of range"},
                 {"Out Gain=+3", "out of range"},      {"Bass Freq=20", "out of range"},
                 {"Algorithm=Fast", "choices"},        {"Algorithm=9", "out of range"},
                 {"7=1.5", "out of range 0 to 1"},     {"17=0.5", "no parameter 17"},
                 {"Bass Freq=100 dB", "shown in Hz"},  {"Limiter Gain", "NAME=VALUE"},
                 {"Limiter Gain=", "no value"},        {"Limiter Gain=500 native", "native range"}};
    for (const auto& c : cases) {
        Assignment a;
        std::string error;
        EXPECT_FALSE(kivmax::resolveAssignment(p, c.text, &a, &error)) << c.text;
        EXPECT_NE(error.find(c.needle), std::string::npos) << c.text << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

} // namespace
