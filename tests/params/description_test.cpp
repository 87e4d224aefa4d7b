// The description every format reads: facts that formats and saved sessions rely on.
#include "params/description.h"
#include "params/parameter_table.h"
#include "params/units.h"

#include "dsp/tables.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <set>
#include <string>

namespace {

bool isSymbol(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
              c == '_'))
            return false;
    return true;
}

TEST(Description, VersionIsTheProjects) {
    EXPECT_STREQ(params::kIdentity.version, KIV_PROJECT_VERSION);
    EXPECT_EQ(std::to_string(params::kIdentity.versionMajor) + "." +
                  std::to_string(params::kIdentity.versionMinor),
              KIV_PROJECT_VERSION);
}

TEST(Description, SymbolsAreUniqueIdentifiers) {
    std::set<std::string> seen;
    for (int i = 0; i < params::kNumParams; ++i) {
        EXPECT_TRUE(isSymbol(params::info(i).symbol)) << params::info(i).symbol;
        EXPECT_TRUE(seen.insert(params::info(i).symbol).second) << params::info(i).symbol;
    }
    for (const params::MeterInfo& m : params::kMeterTable) {
        EXPECT_TRUE(isSymbol(m.symbol)) << m.symbol;
        EXPECT_TRUE(seen.insert(m.symbol).second) << m.symbol;
    }
}

TEST(Description, NamesCarryNoPadding) {
    for (int i = 0; i < params::kNumParams; ++i) {
        const std::string name = params::info(i).name;
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find("  "), std::string::npos) << name;
        EXPECT_NE(name.back(), ' ') << name;
    }
}

TEST(Description, ProgramsStartFromTheDefaults) {
    EXPECT_STREQ(params::programName(0), "Default");
    EXPECT_STREQ(params::programName(9), "empty 9");
    EXPECT_STREQ(params::programName(10), "");
    for (int p = 0; p < params::kNumPrograms; ++p)
        for (int i = 0; i < params::kNumParams; ++i)
            EXPECT_EQ(params::programNative(p, i), params::info(i).defaultValue);
}

// A user value read from a native value maps back to that native value (the ones a host can hold).
TEST(Description, UserValuesMapBackToTheirNativeValue) {
    dsp::buildTables();
    for (int i = 0; i < params::kNumParams; ++i) {
        const params::ParamInfo& p = params::info(i);
        for (float native : {p.lowest, p.defaultValue, p.max}) {
            float normalised = native / p.max;
            params::limitNormalised(i, &normalised);
            const float held = params::nativeOf(i, normalised);
            const float back = params::nativeOfUserValue(i, params::userValueOf(i, held));
            EXPECT_EQ(params::appliedValue(i, back), params::appliedValue(i, held))
                << p.name << " at " << held;
        }
    }
}

} // namespace
