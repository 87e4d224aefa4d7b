// kivmax as a user runs it: a failed run says why in one line, exits with 2 and leaves no OUT.
#include "fixture.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

using namespace kivmax_test;

class KivmaxCommand : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        writeFile(path("in.wav"), testSignal(2, 44100, 0.5, 0.8), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }
};

TEST_F(KivmaxCommand, FailuresLeaveNoOutput) {
    std::ofstream(path("text.wav")) << "not audio";
    const struct {
        std::vector<std::string> args;
        const char* needle;
    } cases[] = {
        {{"render", path("missing.wav"), path("out.wav")}, "cannot read"},
        {{"render", path("text.wav"), path("out.wav")}, "cannot read"},
        {{"render", path("in.wav"), path("out.wav"), "--set", "Nope=3"}, "unknown parameter"},
        {{"render", path("in.wav"), path("out.wav"), "--set", "Limiter Gain=+40"}, "out of range"},
        {{"render", path("in.wav"), path("out.wav"), "--set", "3=2"}, "out of range"},
        {{"render", path("in.wav"), path("out.wav"), "--program", "12"}, "programs are 0 to 9"},
        {{"render", path("in.wav"), path("out.wav"), "--block", "0"}, "block size"},
        {{"render", path("in.wav"), path("out.wav"), "--format", "mp3"}, "format"},
        {{"render", path("in.wav"), path("out.flac"), "--format", "float"}, "FLAC"},
        {{"render", path("in.wav"), path("out.xyz")}, "file type"},
        {{"render", path("in.wav"), path("no/such/dir/out.wav")}, "cannot write"},
        {{"render", path("in.wav")}, "OUT"},
    };
    for (const auto& c : cases) {
        const RunResult r = runKivmax(c.args);
        EXPECT_EQ(r.status, 2) << c.needle;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.needle), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        const std::vector<std::string> names = listing();
        for (const std::string& n : names) EXPECT_TRUE(n == "in.wav" || n == "text.wav") << "left behind: " << n;
    }
}

TEST_F(KivmaxCommand, FailureKeepsAnExistingOutput) {
    std::ofstream(path("out.wav")) << "previous";
    const RunResult r = runKivmax({"render", path("in.wav"), path("out.wav"), "--set", "Algorithm=Loud"});
    EXPECT_EQ(r.status, 2);
    std::ifstream in(path("out.wav"));
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "previous");
}

TEST_F(KivmaxCommand, JsonReportAndPlot) {
    const RunResult r = runKivmax({"render", path("in.wav"), path("out.flac"), "--set", "Limiter Gain=+6", "--json",
                                   "--plot", path("plot.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()); // no progress bar when standard error is not a terminal
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.front(), '{');
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    for (const char* key : {"\"integrated_lufs\"", "\"true_peak_dbtp\"", "\"loudness_range_lu\"", "\"samples_above_full_scale\"",
                            "\"gain_reduction_db\"", "\"speed_x_realtime\"", "\"Limiter Gain\""})
        EXPECT_NE(r.out.find(key), std::string::npos) << key;
    int format = 0;
    EXPECT_EQ(readFile(path("out.flac"), nullptr, &format)[0].size(), 22050u);
    EXPECT_EQ(format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16); // follows IN
    std::ifstream png(path("plot.png"), std::ios::binary);
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST_F(KivmaxCommand, QuietPrintsNothing) {
    // Options may come before the files too.
    const RunResult r = runKivmax({"render", "--set", "Out Gain=-1", path("in.wav"), path("out.wav"), "--quiet", "--format", "pcm24"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(r.err.empty());
    int format = 0;
    readFile(path("out.wav"), nullptr, &format);
    EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
}

TEST(KivmaxCommandLine, ListsParametersAndPrograms) {
    const RunResult params = runKivmax({"params"});
    ASSERT_EQ(params.status, 0);
    EXPECT_NE(params.out.find("Limiter Gain"), std::string::npos);
    EXPECT_NE(params.out.find("0 to 393"), std::string::npos);
    EXPECT_EQ(std::count(params.out.begin(), params.out.end(), '\n'), 18); // heading and 17 rows
    const RunResult programs = runKivmax({"programs"});
    ASSERT_EQ(programs.status, 0);
    EXPECT_EQ(programs.out.rfind("0  Default\n", 0), 0u);
    EXPECT_NE(programs.out.find("9  empty 9\n"), std::string::npos);
}

} // namespace

namespace {

TEST_F(KivmaxCommand, DemoWritesMixMasterAndPlot) {
    const RunResult r = runKivmax({"demo", path("demo")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Integrated loudness"), std::string::npos);
    EXPECT_NE(r.out.find("Limiter Gain"), std::string::npos);
    int rate = 0;
    const Channels mix = readFile(path("demo/mix.wav"), &rate);
    const Channels master = readFile(path("demo/master.wav"));
    ASSERT_EQ(mix.size(), 2u);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(mix[0].size(), 20u * 44100u);
    ASSERT_EQ(master.size(), 2u);
    EXPECT_EQ(master[0].size(), mix[0].size());
    float mixPeak = 0.0f, masterPeak = 0.0f;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < mix[c].size(); ++i) {
            mixPeak = std::max(mixPeak, std::fabs(mix[c][i]));
            masterPeak = std::max(masterPeak, std::fabs(master[c][i]));
        }
    EXPECT_NEAR(20.0 * std::log10(mixPeak), -0.3, 0.05); // near full scale, not over it
    EXPECT_LE(masterPeak, 1.0f);
    EXPECT_TRUE(exists(path("demo/master.png")));
    for (const char* name : {"demo/mix.wav", "demo/master.wav", "demo/master.png"}) std::remove(path(name).c_str());
    rmdir(path("demo").c_str());
}

} // namespace
