// kivmax as a user runs it: a failed run says why in one line, exits with 1 (a file) or 2 (usage)
// and leaves every file as it was.
#include "fixture.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kivmax_test;

// Gives each test one known input, in.wav. Tests that check the folder listing name the files they
// allow, so a file added here must be added there too.
class KivmaxCommand : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // Half a second at 44100 Hz is 22050 frames. JsonReportAndPlot depends on that length and
        // on the 16-bit format, which its output takes over.
        writeFile(path("in.wav"), testSignal(2, 44100, 0.5, 0.8), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }
};

// The cases share one folder and run in order, so a file left by one case is reported again by
// those after it.
TEST_F(KivmaxCommand, FailuresLeaveNoOutput) {
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // kivmax starts.
    std::ofstream(path("text.wav")) << "not audio";
    const struct {
        std::vector<std::string> args;
        const char* needle;
        int status;
    } cases[] = {
        {{"render", path("missing.wav"), path("out.wav")}, "cannot read", 1},
        {{"render", path("text.wav"), path("out.wav")}, "cannot read", 1},
        {{"render", path("in.wav"), path("out.wav"), "--set", "Nope=3"}, "unknown parameter", 2},
        {{"render", path("in.wav"), path("out.wav"), "--set", "Limiter Gain=+40"}, "out of range", 2},
        {{"render", path("in.wav"), path("out.wav"), "--set", "3=2"}, "out of range", 2},
        {{"render", path("in.wav"), path("out.wav"), "--program", "12"}, "programs are 0 to 9", 2},
        {{"render", path("in.wav"), path("out.wav"), "--program", "-1"}, "programs are 0 to 9", 2},
        {{"render", path("in.wav"), path("out.wav"), "--block", "0"}, "block size", 2},
        {{"render", path("in.wav"), path("out.wav"), "--format", "mp3"}, "format", 2},
        {{"render", path("in.wav"), path("out.flac"), "--format", "float"}, "FLAC", 2},
        {{"render", path("in.wav"), path("out.xyz")}, "file type", 2},
        {{"render", path("in.wav"), path("no/such/dir/out.wav")}, "cannot write", 1},
        {{"render", path("in.wav")}, "OUT", 2},
        {{"render", path("in.wav"), path("out.wav"), "--plot", path("no/such/dir/p.png")}, "cannot write", 1},
        {{"render", path("in.wav"), path("out.wav"), "--plot", dir_}, "folder", 1},
        {{"render", path("in.wav"), path("out.wav"), "--save-settings", path("none/s.txt")},
         "cannot write",
         1},
        {{"render", path("in.wav"), path("out.wav"), "--settings", path("missing.txt")}, "cannot read", 1},
        {{"render", path("in.wav"), path("out.wav"), "--plot", path("out.wav")}, "written twice", 2},
        {{"render", path("in.wav"), path("out.wav"), "--target-lufs", "-14", "--set", "Out Gain=-1"},
         "Out Gain",
         2},
        {{"render", path("in.wav"), path("out.wav"), "--true-peak", "3"}, "true-peak", 2},
        {{"render", path("in.wav"), path("text.wav"), path("out.wav")}, "--out-dir", 2},
        {{"render", path("in.wav"), path("out.wav"), "--album"}, "--album", 2},
    };
    for (const auto& c : cases) {
        const RunResult r = runKivmax(c.args);
        EXPECT_EQ(r.status, c.status) << c.needle;
        // Exactly one newline means the reason stands alone, with no usage text or progress output
        // around it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.needle), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        // Looking at the whole folder rather than just OUT also catches partial files, plots and
        // saved settings under other names. The file text.wav is allowed because the test wrote
        // it.
        const std::vector<std::string> names = listing();
        for (const std::string& n : names)
            EXPECT_TRUE(n == "in.wav" || n == "text.wav") << c.needle << " left " << n;
    }
}

// What a user could lose: an IN named as OUT (also through a link or the output folder), an OUT
// that exists under --no-overwrite. Each is refused before anything is written.
TEST_F(KivmaxCommand, RefusalsLeaveEveryFileAsItWas) {
    std::ofstream(path("out.wav")) << "previous";
    // Two more names for in.wav, one symbolic and one hard link. Comparing path strings cannot
    // tell that they are the same file; the cases below need the files themselves compared.
    ASSERT_EQ(symlink(path("in.wav").c_str(), path("link.wav").c_str()), 0);
    ASSERT_EQ(link(path("in.wav").c_str(), path("hard.wav").c_str()), 0);
    mkdir(path("sub").c_str(), 0777);
    // Shares its base name with in.wav, for the --out-dir cases. Sent to dir_, in.wav would land
    // on itself; sent to the folder o, both inputs would become o/in.wav and be written twice.
    writeFile(path("sub/in.wav"), testSignal(2, 44100, 0.1, 0.5), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Pairs each name with a hash of its content, so a file added, removed, renamed or rewritten
    // changes the result. The entry sub is a folder and counts by name only.
    auto snapshot = [&]() {
        std::vector<std::string> out;
        for (const std::string& n : listing())
            out.push_back(n + ":" +
                          std::to_string(std::hash<std::string>()(n == "sub" ? "" : slurpFile(path(n)))));
        return out;
    };
    const std::vector<std::string> before = snapshot();
    const struct {
        std::vector<std::string> args;
        const char* needle;
        int status;
    } cases[] = {
        {{"render", path("in.wav"), path("in.wav")}, "is the input", 2},
        {{"render", path("in.wav"), path("link.wav")}, "is the input", 2},
        {{"render", path("link.wav"), path("hard.wav")}, "is the input", 2},
        {{"render", path("in.wav"), dir_ + "/./in.wav"}, "is the input", 2},
        {{"render", path("in.wav"), path("out.wav"), "--save-settings", path("in.wav")}, "is the input", 2},
        {{"render", path("in.wav"), path("sub/in.wav"), "--out-dir", dir_}, "is the input", 2},
        {{"render", path("sub/in.wav"), path("in.wav"), "--out-dir", path("o")}, "written twice", 2},
        {{"render", path("in.wav"), path("out.wav"), "-n"}, "exists", 1},
        {{"render", path("in.wav"), path("out.wav"), "--no-overwrite"}, "exists", 1},
    };
    for (const auto& c : cases) {
        const RunResult r = runKivmax(c.args);
        EXPECT_EQ(r.status, c.status) << c.needle << ": " << r.err;
        EXPECT_NE(r.err.find(c.needle), std::string::npos) << r.err;
        // Compared after every case, so a change is reported with the case that first made it.
        EXPECT_EQ(snapshot(), before) << c.needle;
        // Clears an empty output folder that a case may have created, so it cannot disturb the
        // next comparison. The result is ignored because the folder is normally absent.
        rmdir(path("o").c_str());
    }
}

// Interrupted (SIGHUP when the terminal closes), kivmax exits as the signal would have ended it and
// leaves no OUT.
TEST_F(KivmaxCommand, InterruptedRenderLeavesNothing) {
    // Long enough that one job is still rendering when the signal comes (about 2 s of work).
    writeFile(path("long.wav"), testSignal(2, 96000, 120.0, 0.8), 96000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    for (const auto& c : {std::pair<const char*, int>{"INT", 130}, {"TERM", 143}, {"HUP", 129}}) {
        const std::string cmd = std::string("timeout --preserve-status -s ") + c.first +
                                " 0.5 " KIVMAX_BINARY " render --jobs 1 '" + path("long.wav") + "' '" +
                                path("out.wav") + "' 2>/dev/null";
        const int status = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.second) << c.first;
        EXPECT_FALSE(exists(path("out.wav")));
        for (const std::string& n : listing())
            EXPECT_TRUE(n == "in.wav" || n == "long.wav") << "left behind: " << n;
    }
}

TEST_F(KivmaxCommand, DamagedInputIsRenderedWithAWarning) {
    // A WAV whose header announces twice the data it holds, and one with NaN and infinite samples.
    const Channels signal = testSignal(2, 44100, 0.5, 0.8);
    writeFile(path("whole.wav"), signal, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::string bytes = slurpFile(path("whole.wav"));
    // Keeps the 44-byte header and half of the data. With 22050 stereo 16-bit frames the data is
    // 88200 bytes, of which 44100 remain, while the header still announces them all.
    std::ofstream(path("short.wav"), std::ios::binary) << bytes.substr(0, 44 + (bytes.size() - 44) / 2);
    Channels bad = signal;
    // Three bad samples spread over both channels, matching the count in the expected warning. The
    // file is written as float because integer PCM cannot hold NaN or infinity.
    bad[0][100] = NAN;
    bad[1][200] = INFINITY;
    bad[1][300] = -INFINITY;
    writeFile(path("nan.wav"), bad, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    RunResult r = runKivmax({"render", path("short.wav"), path("out.wav"), "--quiet"});
    EXPECT_EQ(r.status, 0);
    // The warning has to appear even under --quiet, which silences a normal run entirely.
    EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
    // The frame count in the message must be the one actually rendered, not the one the header
    // announces.
    EXPECT_NE(r.err.find(std::to_string(readFile(path("out.wav"))[0].size()) + " frames"), std::string::npos)
        << r.err;
    // A stereo 16-bit frame takes 4 bytes, so the 44100 bytes left give 11025 frames: the output
    // is neither padded nor cut further.
    EXPECT_EQ(readFile(path("out.wav"))[0].size(), (bytes.size() - 44) / 2 / 4);
    r = runKivmax({"render", path("nan.wav"), path("out2.wav"), "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("holds 3 samples that are not numbers"), std::string::npos) << r.err;
    // Under --json the warning goes to both places, standard error and the report.
    EXPECT_NE(r.out.find("\"warnings\":[\""), std::string::npos);
    // The control: the undamaged file renders without a message, so the warnings above come from
    // the damage.
    r = runKivmax({"render", path("whole.wav"), path("out3.wav")});
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(KivmaxCommandLine, VersionAndUsage) {
    const RunResult version = runKivmax({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can only match at the start, so this tests for a prefix. The version
    // number itself is left open.
    EXPECT_EQ(version.out.rfind("kivmax ", 0), 0u) << version.out;
    const RunResult bare = runKivmax({});
    // Running without arguments counts as a request for help: status 0 and the command names on
    // standard output, not a usage error.
    EXPECT_EQ(bare.status, 0);
    for (const char* word : {"render", "params", "programs", "demo"})
        EXPECT_NE(bare.out.find(word), std::string::npos);
}

TEST_F(KivmaxCommand, FailureKeepsAnExistingOutput) {
    std::ofstream(path("out.wav")) << "previous";
    // The value is a name that Algorithm does not know, a usage error that must be found before
    // OUT is opened for writing.
    const RunResult r = runKivmax({"render", path("in.wav"), path("out.wav"), "--set", "Algorithm=Loud"});
    EXPECT_EQ(r.status, 2);
    std::ifstream in(path("out.wav"));
    std::string content;
    // The old content has no newline, so one line is the whole file. Had kivmax truncated it,
    // content would be empty.
    std::getline(in, content);
    EXPECT_EQ(content, "previous");
}

TEST_F(KivmaxCommand, JsonReportAndPlot) {
    const RunResult r = runKivmax({"render", path("in.wav"), path("out.flac"), "--set", "Limiter Gain=+6",
                                   "--json", "--plot", path("plot.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()); // no progress bar when standard error is not a terminal
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.front(), '{');
    // The whole report is a single line, so a script can read one result per line.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    for (const char* key : {"\"integrated_lufs\"", "\"true_peak_dbtp\"", "\"loudness_range_lu\"",
                            "\"samples_above_full_scale\"", "\"gain_reduction_db\"", "\"speed_x_realtime\"",
                            "\"Limiter Gain\""})
        EXPECT_NE(r.out.find(key), std::string::npos) << key;
    int format = 0;
    // The same 22050 frames as in.wav: the render neither adds nor drops any.
    EXPECT_EQ(readFile(path("out.flac"), nullptr, &format)[0].size(), 22050u);
    EXPECT_EQ(format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16); // follows IN
    std::ifstream png(path("plot.png"), std::ios::binary);
    // Zeroed first, so a missing or very short file compares unequal instead of reading
    // indeterminate bytes. A PNG starts with one non-text byte followed by the letters PNG, hence
    // the offset of 1.
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST_F(KivmaxCommand, QuietPrintsNothing) {
    // Options may come before the files too.
    const RunResult r = runKivmax(
        {"render", "--set", "Out Gain=-1", path("in.wav"), path("out.wav"), "--quiet", "--format", "pcm24"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(r.err.empty());
    int format = 0;
    readFile(path("out.wav"), nullptr, &format);
    // The input is 16-bit, so 24-bit output shows that --format overrides the format taken from
    // IN.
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
    // Anchored at position 0, so program 0 must be the first line, without a heading. The newline
    // in each needle makes the name match to its end.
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
    // The master must line up with the mix frame for frame; the peak loop below also uses the mix
    // length to index both.
    EXPECT_EQ(master[0].size(), mix[0].size());
    float mixPeak = 0.0f, masterPeak = 0.0f;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < mix[c].size(); ++i) {
            mixPeak = std::max(mixPeak, std::fabs(mix[c][i]));
            masterPeak = std::max(masterPeak, std::fabs(master[c][i]));
        }
    // A level of -0.3 dB is a peak of about 0.966, and the tolerance allows roughly 0.961 to
    // 0.972.
    EXPECT_NEAR(20.0 * std::log10(mixPeak), -0.3, 0.05); // near full scale, not over it
    EXPECT_LE(masterPeak, 1.0f);
    EXPECT_TRUE(exists(path("demo/master.png")));
    // The files go first because rmdir removes only an empty folder.
    for (const char* name : {"demo/mix.wav", "demo/master.wav", "demo/master.png"})
        std::remove(path(name).c_str());
    rmdir(path("demo").c_str());
}

} // namespace
