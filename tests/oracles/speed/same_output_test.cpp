// Every case of the table without a knee algorithm gives exactly the outputs and meters recorded
// from the straightforward audio path: the equaliser, the limiter core and the smoother keep every
// sample bit for bit. The knee stage computes in floats and is compared with the reference path
// within rounding instead (tests/oracles/reference); its cases keep their lines in the recording, which
// holds the first round's outputs. After a deliberate change of behaviour, record again:
//   speed_tests --record tests/oracles/speed/recorded_outputs.txt
#include "tests/oracles/speed/output_cases.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

std::map<std::string, std::string> readRecorded() {
    std::map<std::string, std::string> lines;
    std::ifstream in(KIV_RECORDED_OUTPUTS);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        lines[line.substr(0, line.find(' '))] = line;
    }
    return lines;
}

std::vector<size_t> kneeLessCases() {
    std::vector<size_t> picked;
    for (size_t i = 0; i < speedcheck::cases().size(); ++i)
        if (!speedcheck::kneeInUse(speedcheck::cases()[i])) picked.push_back(i);
    return picked;
}

class SameOutput : public testing::TestWithParam<size_t> {};

TEST_P(SameOutput, MatchesRecording) {
    static const std::map<std::string, std::string> recorded = readRecorded();
    const speedcheck::Case& c = speedcheck::cases()[GetParam()];
    const auto it = recorded.find(c.name);
    ASSERT_NE(it, recorded.end()) << "no recording for " << c.name;
    EXPECT_EQ(speedcheck::format(c.name, speedcheck::run(c)), it->second);
}

INSTANTIATE_TEST_SUITE_P(Table, SameOutput, testing::ValuesIn(kneeLessCases()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string n = speedcheck::cases()[info.param].name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Runs are repeatable: the same case twice in one process gives the same summary (no state leaks
// between instances, for example through the shared tables).
TEST(SameOutputTable, RepeatableWithinOneProcess) {
    const speedcheck::Case& c = speedcheck::cases()[0];
    EXPECT_EQ(speedcheck::format(c.name, speedcheck::run(c)), speedcheck::format(c.name, speedcheck::run(c)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--record") == 0) {
        std::ofstream out(argv[2]);
        out << "# name, hash of every output sample and of the meters after every block, then the left and\n"
               "# right outputs at a third of the signal and at its last frame. Written by\n"
               "# `speed_tests --record FILE` from the straightforward audio path.\n";
        for (const speedcheck::Case& c : speedcheck::cases())
            out << speedcheck::format(c.name, speedcheck::run(c)) << "\n";
        std::printf("recorded %zu cases in %s\n", speedcheck::cases().size(), argv[2]);
        return out ? 0 : 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
