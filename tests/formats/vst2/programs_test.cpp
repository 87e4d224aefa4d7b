#include "tests/support/test_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vst2;
using kivtest::Instance;

namespace {
const float kDefaults[] = {207, 150, 196, 3, 2, 1, 0, 141, 141, 141, 100, 800, 3000, 1, 0, 1, 0};

std::string programName(Instance& fx, const char* already = "") {
    char text[64];
    std::memset(text, 'x', sizeof text);
    std::strcpy(text, already);
    fx.dispatch(effGetProgramName, 0, 0, text);
    return text;
}
} // namespace

TEST(Programs, ConstructionReportsEveryParameterOnceInOrder) {
    Instance fx;
    const auto calls = fx.host().calls(audioMasterAutomate);
    ASSERT_EQ(calls.size(), 17u);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(calls[i].index, i);
        EXPECT_FLOAT_EQ(calls[i].opt, kDefaults[i] / params::kParamTable[i].max) << i;
    }
}

TEST(Programs, NamesAfterConstruction) {
    Instance fx;
    EXPECT_EQ(programName(fx), "Default" + std::string(16, ' '));
    for (int p = 1; p < 10; ++p) {
        fx.dispatch(effSetProgram, 0, p);
        EXPECT_EQ(fx.dispatch(effGetProgram), p);
        EXPECT_EQ(programName(fx), "empty " + std::to_string(p) + std::string(16, ' '));
    }
}

// Hosts list the programs by index (Ardour's and Audacity's preset lists): every program's name,
// whichever is current, renamed ones included; nothing outside the ten, nor without a buffer.
TEST(Programs, NamesByIndex) {
    Instance fx;
    fx.dispatch(effSetProgram, 0, 4);
    char renamed[] = "Loud";
    fx.dispatch(effSetProgramName, 0, 0, renamed);
    fx.dispatch(effSetProgram, 0, 2);
    for (int p = -1; p <= 10; ++p) {
        SCOPED_TRACE(p);
        char text[64];
        std::memset(text, 'x', sizeof text);
        text[63] = '\0';
        const bool inRange = p >= 0 && p < 10;
        EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, p, 0, text), inRange ? 1 : 0);
        const std::string name = p == 0 ? "Default" : p == 4 ? "Loud" : "empty " + std::to_string(p);
        if (inRange)
            EXPECT_EQ(text, p == 4 ? name : name + std::string(23 - name.size(), ' '));
        else
            EXPECT_EQ(text, std::string(63, 'x'));
    }
    EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, 0, 0, nullptr), 0);
    EXPECT_EQ(fx.dispatch(effGetProgram), 2);
}

TEST(Programs, SelectingOneReportsItsSeventeenValues) {
    Instance fx;
    fx.dispatch(effSetProgram, 0, 2);
    fx.effect->setParameter(fx.effect, params::kOutGain, 0.5f);
    fx.dispatch(effSetProgram, 0, 3);
    fx.host().clear();
    fx.dispatch(effSetProgram, 0, 2);
    const auto calls = fx.host().calls(audioMasterAutomate);
    ASSERT_EQ(calls.size(), 17u);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(calls[i].index, i);
    EXPECT_FLOAT_EQ(calls[params::kOutGain].opt, 0.5f);
    EXPECT_FLOAT_EQ(fx.plugin().nativeValue(params::kOutGain), 98.0f);
    fx.dispatch(effSetProgram, 0, 3);
    EXPECT_FLOAT_EQ(fx.plugin().nativeValue(params::kOutGain), 196.0f);
}

TEST(Programs, OutOfRangeNumbersAreIgnored) {
    Instance fx;
    fx.dispatch(effSetProgram, 0, 4);
    fx.host().clear();
    for (int p : {-1, 10, 1000}) {
        fx.dispatch(effSetProgram, 0, p);
        fx.plugin().setProgram(p);
    }
    EXPECT_EQ(fx.dispatch(effGetProgram), 4);
    EXPECT_TRUE(fx.host().calls(audioMasterAutomate).empty());
}

TEST(Programs, RenamingKeepsAtMost23Characters) {
    Instance fx;
    char longName[] = "abcdefghijklmnopqrstuvwxyz0123";
    fx.dispatch(effSetProgramName, 0, 0, longName);
    EXPECT_EQ(programName(fx), "abcdefghijklmnopqrstuvw");
    // A name that is not terminated within the 24 bytes a host must provide is read no further.
    char unterminated[24];
    std::memset(unterminated, 'q', sizeof unterminated);
    fx.dispatch(effSetProgramName, 0, 0, unterminated);
    EXPECT_EQ(programName(fx), std::string(23, 'q'));
}

TEST(Programs, AHostHandingBackTheNameGetsItNumberedWithin24Bytes) {
    Instance fx;
    char shortName[] = "Loud";
    fx.dispatch(effSetProgramName, 0, 0, shortName);
    EXPECT_EQ(programName(fx, "Loud"), "Loud 1");
    // The full 23-character name leaves no room for the number in a 24-byte buffer.
    fx.dispatch(effSetProgram, 0, 5);
    char buffer[24 + 8];
    std::memset(buffer, 'z', sizeof buffer);
    std::memcpy(buffer, "empty 5                ", 24);
    fx.dispatch(effGetProgramName, 0, 0, buffer);
    EXPECT_EQ(std::string(buffer), "empty 5                ");
    for (size_t i = 24; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], 'z') << "byte " << i << " written";
}
