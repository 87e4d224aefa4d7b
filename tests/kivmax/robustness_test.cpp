// kivmax given what a careless or hostile user gives it: pipes, devices, folders, huge or binary
// settings files, values that are no numbers, damaged compressed audio, a full disk, signals at any
// moment. It never hangs, never reports success for a failure and never loses a file.
#include "audio_file.h"
#include "fixture.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace kivmax_test;

class KivmaxHostile : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        writeFile(path("in.wav"), testSignal(2, 44100, 0.5, 0.8), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }
    // Every name in the folder with a hash of what a regular file holds.
    std::vector<std::string> snapshot() const {
        std::vector<std::string> out;
        for (const std::string& n : listing()) {
            struct stat st;
            const bool regular = lstat(path(n).c_str(), &st) == 0 && S_ISREG(st.st_mode);
            out.push_back(n + ":" +
                          std::to_string(regular ? std::hash<std::string>()(slurpFile(path(n))) : 0));
        }
        return out;
    }
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
};

// The header of in.wav with another sample rate.
std::string withRate(std::string wav, uint32_t rate) {
    for (int i = 0; i < 4; ++i)
        wav[24 + static_cast<size_t>(i)] = static_cast<char>((rate >> (8 * i)) & 0xff);
    return wav;
}

// Each is refused in one line that starts "kivmax: " and names the cause, quickly (a pipe never
// makes it wait), and leaves every file as it was.
TEST_F(KivmaxHostile, RefusedInOneLineWithNothingWritten) {
    ASSERT_EQ(mkfifo(path("pipe.wav").c_str(), 0666), 0);
    ASSERT_EQ(mkdir(path("folder").c_str(), 0777), 0);
    const std::string wav = slurpFile(path("in.wav"));
    put("rate0.wav", withRate(wav, 0));
    put("rateMax.wav", withRate(wav, 0xffffffffu));
    put("mine.txt", "Out Gain = -1 dB\n");
    put("line.txt", std::string(10000, 'a') + " = 1\n");
    put("binary.txt", std::string("Limiter\0Gain = +3\n", 18));
    put("empty.fxp", "");
    put("empty.fxb", "");
    put("text.fxp", "Out Gain = -1 dB\n");
    put("big.txt", "");
    ASSERT_EQ(truncate(path("big.txt").c_str(), 2 << 20), 0);
    const std::string in = path("in.wav"), out = path("out.wav");
    const struct {
        std::vector<std::string> args;
        const char* needle;
        int status;
    } cases[] = {
        // Neither a pipe nor a device is waited on or read without end.
        {{"render", path("pipe.wav"), out}, "named pipe", 1},
        {{"render", in, out, "--settings", path("pipe.wav")}, "named pipe", 1},
        {{"render", in, out, "--settings", "/dev/zero"}, "device", 1},
        {{"render", path("folder"), out}, "folder", 1},
        {{"render", in, out, "--settings", path("folder")}, "folder", 1},
        // Settings files of a sane size, with sane lines, of text.
        {{"render", in, out, "--settings", path("big.txt")}, "larger than 1 MiB", 1},
        {{"render", in, out, "--settings", path("line.txt")}, "line 1 is 10004 bytes long", 1},
        {{"render", in, out, "--settings", path("binary.txt")}, "binary data (byte 0x00 at offset 7)", 1},
        {{"render", in, out, "--settings", path("empty.fxp")}, "empty.fxp is empty", 1},
        {{"render", in, out, "--settings", path("empty.fxb")}, "empty.fxb is empty", 1},
        {{"render", in, out, "--settings", path("text.fxp")}, "does not start as a preset", 1},
        // Every value checked before a file is read.
        {{"render", in, out, "--block", "-5", "--target-lufs", "-14"}, "block size", 2},
        {{"render", in, out, "--block", "-5", "--true-peak", "-1"}, "block size", 2},
        {{"render", path("missing.wav"), out, "--block", "100000000", "--target-lufs", "-14"},
         "block size",
         2},
        {{"render", in, out, "--target-lufs", "nan"}, "--target-lufs takes a number", 2},
        {{"render", in, out, "--target-lufs", "NaN"}, "--target-lufs takes a number", 2},
        {{"render", in, out, "--target-lufs", "-nan"}, "--target-lufs takes a number", 2},
        {{"render", in, out, "--target-lufs", ""}, "--target-lufs takes a number", 2},
        {{"render", in, out, "--true-peak", "nan"}, "--true-peak takes a number", 2},
        {{"render", in, out, "--true-peak", "-inf"}, "--true-peak takes a number", 2},
        // What the target chooses is refused by index as by name.
        {{"render", in, out, "--set", "0=0.9", "--target-lufs", "-14"}, "chooses Limiter Gain", 2},
        {{"render", in, out, "--set", "2=0.5", "--true-peak", "-1"}, "chooses Out Gain", 2},
        {{"render", in, out, "--set", "Out Gain=-6", "--true-peak", "-1"}, "chooses Out Gain", 2},
        // Nothing is written over the settings file.
        {{"render", in, out, "--settings", path("mine.txt"), "--plot", path("mine.txt")},
         "is the settings file",
         2},
        {{"render", in, path("mine.txt"), "--settings", path("mine.txt")}, "is the settings file", 2},
        // Damaged headers, said as such.
        {{"render", path("rate0.wav"), out}, "rate0.wav: its header is damaged", 1},
        {{"render", path("rateMax.wav"), out}, "rateMax.wav: its header is damaged", 1},
        {{"render", in, out, "--set", std::string("Nope\x01") + std::string(5000, 'x') + "=3"},
         "Nope\\x01xx",
         2},
    };
    const std::vector<std::string> before = snapshot();
    for (const auto& c : cases) {
        const std::string what = c.args[1] + " " + c.args.back();
        const RunResult r = runKivmax(c.args, "timeout -s KILL 20");
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("kivmax: ", 0), 0u) << what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
        EXPECT_LT(r.err.size(), 300u) << what;
        EXPECT_NE(r.err.find(c.needle), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(snapshot(), before) << what;
    }
}

// A settings file saved by an editor that puts a byte-order mark first is read as any other.
TEST_F(KivmaxHostile, SettingsAfterAByteOrderMarkAreRead) {
    put("bom.txt", "\xEF\xBB\xBFLimiter Gain = +3\n");
    const RunResult r =
        runKivmax({"render", path("in.wav"), path("out.wav"), "--settings", path("bom.txt"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"changed\":[\"Limiter Gain\"]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Limiter Gain\":{\"value\":2.97"), std::string::npos) << r.out;
}

// Cut short or hit in the middle, FLAC and Ogg input is rendered as far as it decodes, with a
// warning that says how far; with nothing decoded it is refused.
TEST_F(KivmaxHostile, DamagedCompressedInputIsRenderedWithAWarning) {
    const Channels music = musicSignal(2, 44100, 3.0, 0.5);
    writeFile(path("whole.flac"), music, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeFile(path("whole.ogg"), music, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    const std::string flac = slurpFile(path("whole.flac")), ogg = slurpFile(path("whole.ogg"));
    auto hit = [](std::string bytes) {
        for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 400; ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
        return bytes;
    };
    const std::pair<const char*, std::string> damaged[] = {
        {"cut.flac", flac.substr(0, flac.size() * 4 / 10)},
        {"hit.flac", hit(flac)},
        {"cut.ogg", ogg.substr(0, ogg.size() / 2)},
        {"hit.ogg", hit(ogg)},
    };
    for (const auto& d : damaged) {
        put(d.first, d.second);
        const RunResult r = runKivmax({"render", path(d.first), path("out.wav"), "--quiet"});
        EXPECT_EQ(r.status, 0) << d.first << ": " << r.err;
        EXPECT_NE(r.err.find(std::string(d.first) + " is truncated or damaged"), std::string::npos) << r.err;
        const size_t frames = readFile(path("out.wav"))[0].size();
        EXPECT_LT(frames, music[0].size()) << d.first;
        EXPECT_NE(r.err.find("the " + std::to_string(frames) + " frames decoded were rendered"),
                  std::string::npos)
            << d.first << ": " << r.err;
    }
    // Only the header: nothing sensible to write.
    put("header.flac", flac.substr(0, 1000));
    RunResult r = runKivmax({"render", path("header.flac"), path("none.wav")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot read " + path("header.flac")), std::string::npos) << r.err;
    EXPECT_FALSE(exists(path("none.wav")));
    // Whole files say nothing.
    for (const char* whole : {"whole.flac", "whole.ogg"}) {
        r = runKivmax({"render", path(whole), path("out.wav"), "--quiet"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.err.empty()) << whole << ": " << r.err;
    }
}

// Sizes past 4 GiB: a WAV is written as RF64, an AIFF or AU (whose sizes are 32-bit too) refused,
// before anything is rendered; types with 64-bit sizes, and lengths not known, are left as they are.
TEST(KivmaxLargeFiles, FormatFollowsTheLength) {
    const int64_t stereo16 = static_cast<int64_t>(kivmax::kSmallFileLimit / 4);
    const struct {
        int format;
        int64_t frames;
        int channels;
        int major; // 0: refused
    } cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100LL * 3600, 2, SF_FORMAT_WAV}, // an hour, 635 MB
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, stereo16, 2, SF_FORMAT_WAV},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, stereo16 + 1, 2, SF_FORMAT_RF64},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, static_cast<int64_t>(kivmax::kSmallFileLimit / 3) + 1, 1,
         SF_FORMAT_RF64},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000LL * 36000, 2, SF_FORMAT_RF64}, // ten hours at 96 kHz
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, stereo16 + 1, 2, 0},
        {SF_FORMAT_AU | SF_FORMAT_FLOAT, stereo16, 2, 0},
        {SF_FORMAT_W64 | SF_FORMAT_FLOAT, 96000LL * 36000, 2, SF_FORMAT_W64},
        {SF_FORMAT_CAF | SF_FORMAT_PCM_24, 96000LL * 36000, 2, SF_FORMAT_CAF},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000LL * 36000, 2, SF_FORMAT_FLAC},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_COUNT_MAX, 2, SF_FORMAT_WAV}, // not known
    };
    for (const auto& c : cases) {
        int format = c.format;
        std::string note, error;
        const bool ok = kivmax::formatForLength("o", &format, c.frames, c.channels, &note, &error);
        const std::string what = std::to_string(c.format) + " " + std::to_string(c.frames);
        EXPECT_EQ(ok, c.major != 0) << what;
        if (!ok) {
            EXPECT_NE(error.find("4 GiB"), std::string::npos) << error;
            EXPECT_NE(error.find(".rf64"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(format & SF_FORMAT_TYPEMASK, c.major) << what;
        EXPECT_EQ(format & SF_FORMAT_SUBMASK, c.format & SF_FORMAT_SUBMASK) << what;
        EXPECT_EQ(!note.empty(), c.major == SF_FORMAT_RF64) << what;
    }
    // At the limit the sizes a WAV header holds still fit, with room for its other chunks.
    EXPECT_LE(static_cast<uint64_t>(stereo16) * 4 + 65536, 0xffffffffull);
}

// The decision in the render itself: an input whose header announces more than 4 GiB of audio (a
// sparse file, nothing written to disk) is being written as RF64 from its first bytes, and an AIFF
// of it is refused at once.
TEST_F(KivmaxHostile, HugeInputIsWrittenAsRf64) {
    writeFile(path("small.rf64"), testSignal(2, 44100, 0.1, 0.5), 44100, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    std::string bytes = slurpFile(path("small.rf64"));
    // The ds64 chunk's RIFF size and data size (64-bit, after "RF64" size "WAVE" "ds64" size).
    const uint64_t data = 0x120000000ull; // 4.5 GiB: 1.2e9 frames of 16-bit stereo
    auto put64 = [&](size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    ASSERT_EQ(bytes.compare(12, 4, "ds64"), 0);
    put64(20, data + bytes.size() - 8);
    put64(28, data);
    put64(36, data / 4);
    put("huge.rf64", bytes);
    ASSERT_EQ(truncate(path("huge.rf64").c_str(), static_cast<off_t>(data + bytes.size())), 0);
    SF_INFO info = {};
    SNDFILE* f = sf_open(path("huge.rf64").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_close(f);
    ASSERT_GT(info.frames * 4, 0xffffffffLL);

    const RunResult aiff = runKivmax({"render", path("huge.rf64"), path("out.aiff")});
    EXPECT_EQ(aiff.status, 2);
    EXPECT_NE(aiff.err.find("more than 4 GiB"), std::string::npos) << aiff.err;
    EXPECT_FALSE(exists(path("out.aiff")));

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(KIVMAX_BINARY, "kivmax", "render", path("huge.rf64").c_str(), path("out.wav").c_str(),
              "--quiet", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The temporary file, once it holds its header.
    std::string head;
    for (int i = 0; i < 400 && head.size() < 4; ++i) {
        usleep(25000);
        for (const std::string& n : listing())
            if (n.rfind(".kivmax-", 0) == 0) {
                char magic[4] = {};
                std::ifstream(path(n), std::ios::binary).read(magic, 4);
                head.assign(magic, strnlen(magic, 4));
            }
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(head, "RF64");
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 143);
    EXPECT_FALSE(exists(path("out.wav")));
}

// What the RF64 path writes reads back whole.
TEST_F(KivmaxHostile, Rf64OutputReadsBack) {
    kivmax::OutputFile out;
    std::string error;
    ASSERT_TRUE(out.open(path("o.wav"), SF_FORMAT_RF64 | SF_FORMAT_FLOAT, kivmax::SampleFormat::Float, 2,
                         48000, false, &error))
        << error;
    std::vector<float> frames(2000);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    std::vector<float> written = frames;
    ASSERT_TRUE(out.write(written.data(), 1000, &error)) << error;
    ASSERT_TRUE(out.commit(&error)) << error;
    int format = 0;
    const Channels back = readFile(path("o.wav"), nullptr, &format);
    EXPECT_EQ(format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    ASSERT_EQ(back.size(), 2u);
    ASSERT_EQ(back[0].size(), 1000u);
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(back[1][i], frames[2 * i + 1]);
}

// A signal that arrives once OUT has been renamed into place does not make kivmax say it was not
// written: the command completes.
TEST_F(KivmaxHostile, SignalAfterOutIsInPlaceIsNoInterruption) {
    writeFile(path("long.wav"), testSignal(2, 44100, 10.0, 0.8), 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string errFile = path("err.txt");
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_MOVED_TO), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(err, 2);
        execl(KIVMAX_BINARY, "kivmax", "render", path("long.wav").c_str(), path("out.wav").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    alignas(inotify_event) char buffer[4096];
    bool renamed = false;
    while (!renamed) {
        const ssize_t n = read(watch, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len > 0 && std::strcmp(e->name, "out.wav") == 0) renamed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    close(watch);
    const std::string err = slurpFile(errFile);
    EXPECT_TRUE(exists(path("out.wav")));
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << err;
    EXPECT_EQ(err.find("not written"), std::string::npos) << err;
}

double largestReduction(const std::string& json) {
    const size_t at = json.find("\"gain_reduction_db\":{\"largest\":");
    return at == std::string::npos ? NAN : std::atof(json.c_str() + at + 32);
}

// A quiet file that is never limited shows no gain reduction, dithered to 16 bits or not: dither
// on its near-silence and silence is no reduction.
TEST_F(KivmaxHostile, DitherOnNearSilenceIsNoGainReduction) {
    Channels x = testSignal(2, 44100, 2.0, 0.5); // -6 dBFS
    for (auto& ch : x)
        for (size_t i = ch.size() / 4; i < ch.size(); ++i)
            ch[i] = i < ch.size() / 2 ? ch[i] * 0.001f : 0.0f;
    writeFile(path("quiet.wav"), x, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    for (const char* format : {"pcm16", "pcm24", "float"}) {
        const RunResult r =
            runKivmax({"render", path("quiet.wav"), path("out.wav"), "--format", format, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LT(largestReduction(r.out), 0.1) << format << ": " << r.out.substr(0, 400);
    }
}

// libsndfile gives the reason for a failed open through one value for the whole process; with
// files opened at once, each failure still gives its own reason.
TEST_F(KivmaxHostile, EachFailedOpenGivesItsOwnReason) {
    put("text.wav", "not audio at all");
    std::atomic<bool> stop{false};
    std::thread others([&]() {
        while (!stop) {
            kivmax::InputFile f;
            std::string ignored;
            f.open(path("in.wav"), &ignored);
        }
    });
    int wrong = 0;
    std::string example;
    for (int i = 0; i < 2000; ++i) {
        kivmax::InputFile f;
        std::string error;
        EXPECT_FALSE(f.open(path("text.wav"), &error));
        if (error.find("not a sound file") == std::string::npos) {
            ++wrong;
            example = error;
        }
    }
    stop = true;
    others.join();
    EXPECT_EQ(wrong, 0) << example;
}

// The longest name a folder takes (255 bytes) is written: the temporary names are short.
TEST_F(KivmaxHostile, LongestLegalNamesAreWritten) {
    const std::string base(251, 'n');
    const RunResult r = runKivmax({"render", path("in.wav"), path(base + ".wav"), "--quiet", "--plot",
                                   path(base + ".png"), "--save-settings", path(base + ".txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* ext : {".wav", ".png", ".txt"})
        EXPECT_TRUE(exists(path(base + ext))) << ext;
    EXPECT_EQ(listing().size(), 4u);
}

// A file its owner made read-only is kept, as cp keeps it without -f; run as an ordinary user
// (root may write anything).
TEST_F(KivmaxHostile, WriteProtectedOutIsKept) {
    put("out.wav", "previous");
    ASSERT_EQ(chmod(path("out.wav").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    const std::string asUser = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    RunResult r = runKivmax({"render", path("in.wav"), path("out.wav")}, asUser);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("write-protected"), std::string::npos) << r.err;
    EXPECT_EQ(slurpFile(path("out.wav")), "previous");
    // Writable again, it is replaced.
    ASSERT_EQ(chmod(path("out.wav").c_str(), 0666), 0);
    r = runKivmax({"render", path("in.wav"), path("out.wav"), "--quiet"}, asUser);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurpFile(path("out.wav")), "previous");
}

// A disk that fills (here a file size limit): the cause is named, nothing half written is left, an
// existing OUT is kept; when OUT was written and the plot was not, the message says so.
TEST_F(KivmaxHostile, FullDiskIsReportedAndLosesNothing) {
    writeFile(path("music.wav"), musicSignal(2, 44100, 3.0, 0.5), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeFile(path("short.wav"), testSignal(2, 44100, 0.1, 0.8), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    put("out.ogg", "previous");
    // 64 blocks of 512 bytes: OUT of short.wav fits, its plot does not.
    RunResult r = runKivmax({"render", path("music.wav"), path("out.ogg")}, "ulimit -f 64;");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write " + path("out.ogg") + ": File too large"), std::string::npos) << r.err;
    EXPECT_EQ(slurpFile(path("out.ogg")), "previous");
    r = runKivmax({"render", path("short.wav"), path("out.wav"), "--plot", path("p.png")}, "ulimit -f 64;");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write " + path("p.png") + ": File too large; " + path("out.wav") +
                         " was written, the plot was not"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(path("out.wav"))[0].size(), 4410u);
    for (const std::string& n : listing())
        EXPECT_NE(n.rfind(".kivmax", 0), 0u) << "left behind: " << n;
}

// A failed album leaves no folder kivmax made for it.
TEST_F(KivmaxHostile, FailedAlbumRemovesTheFoldersItMade) {
    const RunResult r = runKivmax({"render", path("in.wav"), path("missing.wav"), "--out-dir", path("a/b/c"),
                                   "--album", "--target-lufs", "-14"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(exists(path("a"))) << r.err;
    // A folder that was there stays.
    ASSERT_EQ(mkdir(path("mine").c_str(), 0777), 0);
    runKivmax({"render", path("in.wav"), path("missing.wav"), "--out-dir", path("mine/new"), "--album",
               "--target-lufs", "-14"});
    EXPECT_TRUE(exists(path("mine")));
    EXPECT_FALSE(exists(path("mine/new")));
}

} // namespace
