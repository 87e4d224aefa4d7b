// Delivering masters: loudness targets and true-peak ceilings met through the plug-in, albums and
// batches, settings files and a host's presets. OUT is measured here, apart from kivmax's report.
#include "fixture.h"
#include "host.h"
#include "true_peak.h"

#include <ebur128.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>

namespace {

using namespace kivmax_test;

// Levels are in dB relative to full scale. The state stays set only when measureFile was asked to
// keep it, and the caller must then destroy it; otherwise the pointer returned is null.
struct Measured {
    double lufs = 0.0, truePeak = 0.0, samplePeak = 0.0;
    ebur128_state* state = nullptr;
};

// Loudness by libebur128, true peak by the meter the true-peak test holds to its reference.
Measured measureFile(const std::string& file, bool keepState = false) {
    int rate = 0;
    const Channels x = readFile(file, &rate);
    Measured m;
    // Only integrated loudness is asked of libebur128, since the true peak comes from
    // TruePeakMeter. The state must be given the same channel count and rate as the file.
    m.state = ebur128_init(static_cast<unsigned>(x.size()), static_cast<unsigned long>(rate), EBUR128_MODE_I);
    std::vector<float> interleaved;
    double peak = 0.0;
    // Both meters take interleaved frames, so the separate channels are woven together, for stereo
    // as L0, R0, L1, R1. The sample peak is picked up on the way.
    for (size_t i = 0; i < x[0].size(); ++i)
        for (const auto& ch : x) {
            interleaved.push_back(ch[i]);
            peak = std::max(peak, static_cast<double>(std::fabs(ch[i])));
        }
    ebur128_add_frames_float(m.state, interleaved.data(), x[0].size());
    ebur128_loudness_global(m.state, &m.lufs);
    kivmax::TruePeakMeter tp(static_cast<int>(x.size()));
    tp.add(interleaved.data(), static_cast<int64_t>(x[0].size()));
    // Never below the sample peak: the filter need not pass exactly through every sample.
    m.truePeak = 20.0 * std::log10(std::max(tp.peak(), peak));
    m.samplePeak = 20.0 * std::log10(peak);
    // The album test keeps the state because gated loudness over several files cannot be worked
    // out from their separate LUFS figures.
    if (!keepState) ebur128_destroy(&m.state);
    return m;
}

// The JSON text of the value after "key": from `from` on.
std::string jsonValue(const std::string& json, const std::string& key, size_t from = 0) {
    // The quotes and the colon are part of the search, so "reached" does not match "reached_lufs".
    // The first match wins at whatever depth it sits, so tests first cut out an enclosing object
    // such as "target" and search inside that.
    const size_t at = json.find("\"" + key + "\":", from);
    if (at == std::string::npos) return "";
    size_t start = at + key.size() + 3;
    size_t end = start;
    int depth = 0;
    // The depth counts brackets opened within the value. In {"a":{"b":1,"c":2},"d":3} the value of
    // a runs past the inner comma at depth 1 and ends at the comma after its own closing brace.
    // The value of d ends at the brace that would take the depth below 0.
    while (end < json.size()) {
        const char c = json[end];
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') {
            if (depth == 0) break;
            --depth;
        }
        if (c == ',' && depth == 0) break;
        ++end;
    }
    return json.substr(start, end - start);
}

struct TargetCase {
    int rate;
    double lufs, truePeak;
    double gain; // of the music: how much drive the target needs
    // GoogleTest finds this by argument-dependent lookup and prints it for a failing case in place
    // of the raw bytes of the struct.
    friend void PrintTo(const TargetCase& c, std::ostream* os) {
        *os << c.rate << " Hz, " << c.lufs << " LUFS, " << c.truePeak << " dBTP";
    }
};

class KivmaxDelivery : public ScratchTest {};

class KivmaxTarget : public ScratchTest, public ::testing::WithParamInterface<TargetCase> {};

// Checks in two steps: the rendered file against the goals, then the JSON report against what was
// measured in that file.
TEST_P(KivmaxTarget, MeetsLoudnessAndCeiling) {
    const TargetCase& c = GetParam();
    // Integrated loudness is gated over 400 ms blocks, so the signal has to last well beyond one
    // block.
    writeFile(path("in.wav"), musicSignal(2, c.rate, 3.0, c.gain), c.rate, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    const RunResult r =
        runKivmax({"render", path("in.wav"), path("out.wav"), "--target-lufs", std::to_string(c.lufs),
                   "--true-peak", std::to_string(c.truePeak), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Measured m = measureFile(path("out.wav"));
    // Loudness may miss by 0.2 LU either way, but the ceiling has no tolerance: for -14 LUFS and
    // -1 dBTP, -14.15 passes while a peak of -0.99 fails.
    EXPECT_NEAR(m.lufs, c.lufs, 0.2);
    EXPECT_LE(m.truePeak, c.truePeak);
    EXPECT_LE(m.samplePeak, c.truePeak);
    const std::string target = jsonValue(r.out, "target");
    ASSERT_FALSE(target.empty()) << r.out;
    EXPECT_EQ(jsonValue(target, "reached"), "true");
    // Report and measurement describe the same file, so these tolerances are far tighter than the
    // one for the target. A missing key would give atof an empty text and so 0, which is too far
    // from the figures here to pass.
    EXPECT_NEAR(std::atof(jsonValue(target, "reached_lufs").c_str()), m.lufs, 0.01);
    EXPECT_NEAR(std::atof(jsonValue(target, "reached_true_peak_dbtp").c_str()), m.truePeak, 0.001);
    EXPECT_NE(jsonValue(target, "trials").find("limiter_gain_db"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rates, KivmaxTarget,
                         ::testing::Values(TargetCase{44100, -14.0, -1.0, 0.5},
                                           TargetCase{48000, -16.0, -1.5, 1.0},
                                           TargetCase{96000, -23.0, -2.0, 1.0},
                                           TargetCase{44100, -10.0, -0.3, 0.5}));

// With no loudness target, the drive is fixed by --set and only the ceiling is left to meet. The
// upper bound alone would also pass a render turned down much too far, so the lower bound holds
// the peak between -1.2 and -1.0.
TEST_F(KivmaxDelivery, TruePeakAloneLowersOutGainJustEnough) {
    writeFile(path("in.wav"), musicSignal(2, 48000, 2.0, 1.0), 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const RunResult r = runKivmax({"render", path("in.wav"), path("out.wav"), "--set", "Limiter Gain=+6",
                                   "--true-peak", "-1", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Measured m = measureFile(path("out.wav"));
    EXPECT_LE(m.truePeak, -1.0);
    EXPECT_GT(m.truePeak, -1.2); // one Out Gain step and the margin below the ceiling, no more
    // jsonValue returns raw JSON, so the quotes around a string belong to the expected text. The
    // +6 asked for is shown as 5:99 db.
    EXPECT_EQ(jsonValue(jsonValue(jsonValue(r.out, "settings"), "Limiter Gain"), "shown"), "\"5:99 db\"");
}

// --true-peak switches the limiter's true-peak detector on: the samples come near the ceiling, and
// the loudness needs less drive than with the classic limiter (--sample-peak), whose Out Gain goes
// down until the overshoots between the samples fit. (This music's noise reaches the Nyquist
// frequency, where the detector reads up to 0.4 dB low: kivmax's own measurement takes Out Gain
// down by that.)
TEST_F(KivmaxDelivery, TruePeakCeilingHeldByTheLimiter) {
    writeFile(path("in.wav"), musicSignal(2, 44100, 3.0, 1.0), 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    double drive[2] = {0.0, 0.0};
    for (int classic = 0; classic < 2; ++classic) {
        std::vector<std::string> args = {
            "render", path("in.wav"), path("out.wav"), "--target-lufs", "-9", "--true-peak", "-1", "--json"};
        if (classic) args.push_back("--sample-peak");
        const RunResult r = runKivmax(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Measured m = measureFile(path("out.wav"));
        EXPECT_NEAR(m.lufs, -9.0, 0.2) << classic;
        EXPECT_LE(m.truePeak, -1.0) << classic;
        const std::string settings = jsonValue(r.out, "settings");
        EXPECT_EQ(jsonValue(jsonValue(settings, "True Peak"), "shown"), classic ? "\"Off\"" : "\"On\"");
        drive[classic] = std::atof(jsonValue(jsonValue(settings, "Limiter Gain"), "value").c_str());
        std::printf("%s: Limiter Gain %+.2f dB, sample peak %.2f dBFS, true peak %.2f dBTP\n",
                    classic ? "--sample-peak" : "true peak", drive[classic], m.samplePeak, m.truePeak);
        if (!classic) {
            EXPECT_GT(m.samplePeak, -1.6);
        }
    }
    EXPECT_LT(drive[0], drive[1] - 1.0);
}

// A loudness that cannot be met is not an error: the exit status stays 0 and a file is written,
// with the miss told in the report. The ceiling must hold even then.
TEST_F(KivmaxDelivery, TargetOutOfReachSaysSoAndKeepsTheCeiling) {
    writeFile(path("in.wav"), musicSignal(2, 44100, 2.0, 1.0), 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const RunResult r = runKivmax(
        {"render", path("in.wav"), path("out.wav"), "--target-lufs", "-2", "--true-peak", "-1", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(jsonValue(jsonValue(r.out, "target"), "reached"), "false");
    EXPECT_NE(jsonValue(jsonValue(r.out, "target"), "note").find("out of reach"), std::string::npos);
    EXPECT_LE(measureFile(path("out.wav")).truePeak, -1.0);
}

// The search on signals that need no limiting, a little, or much, at the two usual deliveries, with
// True Peak on (as --true-peak sets it) and with the classic limiter (--sample-peak): at most six
// trials (IN's pass the first), the loudness within 0.1 LU, the ceiling held by the true peak and
// the samples, and a target met with the limiter at rest answered from IN's pass alone. Nothing of
// the progress reaches a pipe.
enum class Signal { Music, Busy };
struct SearchCase {
    const char* name;
    Signal signal;
    double gain, lufs, truePeak;
    bool samplePeak; // --sample-peak
    bool atRest;     // met without a trial beyond IN's pass
};

class KivmaxSearch : public ScratchTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(KivmaxSearch, FewTrialsAndTodaysAccuracy) {
    const SearchCase& c = GetParam();
    const Channels in =
        c.signal == Signal::Music ? musicSignal(2, 44100, 8.0, c.gain) : testSignal(2, 44100, 8.0, c.gain);
    writeFile(path("in.wav"), in, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    std::vector<std::string> args = {"render",
                                     path("in.wav"),
                                     path("out.wav"),
                                     "--target-lufs",
                                     std::to_string(c.lufs),
                                     "--true-peak",
                                     std::to_string(c.truePeak),
                                     "--json"};
    if (c.samplePeak) args.emplace_back("--sample-peak");
    const RunResult r = runKivmax(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("searching"), std::string::npos) << r.err;
    const std::string target = jsonValue(r.out, "target");
    const std::string trials = jsonValue(target, "trials");
    const size_t count = static_cast<size_t>(std::count(trials.begin(), trials.end(), '{'));
    EXPECT_LE(count, 6u) << trials;
    EXPECT_NE(trials.find("\"at_rest\":true"), std::string::npos) << trials;
    if (c.atRest) {
        EXPECT_EQ(count, 1u) << trials;
    } else {
        EXPECT_GT(count, 1u) << trials;
    }
    const Measured m = measureFile(path("out.wav"));
    EXPECT_LE(m.truePeak, c.truePeak) << trials;
    EXPECT_LE(m.samplePeak, c.truePeak) << trials;
    if (jsonValue(target, "reached") == "true") {
        EXPECT_NEAR(m.lufs, c.lufs, 0.1) << trials;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Deliveries, KivmaxSearch,
    ::testing::Values(SearchCase{"quiet_music_at_rest", Signal::Music, 0.1, -23.0, -1.0, false, true},
                      SearchCase{"music_14", Signal::Music, 0.5, -14.0, -1.0, false, true},
                      SearchCase{"music_9", Signal::Music, 0.5, -9.0, -1.0, false, false},
                      SearchCase{"music_9_sample_peak", Signal::Music, 0.5, -9.0, -1.0, true, false},
                      SearchCase{"loud_music_14", Signal::Music, 1.0, -14.0, -1.0, false, true},
                      SearchCase{"loud_music_9", Signal::Music, 1.0, -9.0, -1.0, false, false},
                      SearchCase{"loud_music_9_sample_peak", Signal::Music, 1.0, -9.0, -1.0, true, false},
                      SearchCase{"busy_signal_14", Signal::Busy, 0.9, -14.0, -1.0, false, true},
                      SearchCase{"busy_signal_9", Signal::Busy, 0.9, -9.0, -1.0, false, true}),
    [](const ::testing::TestParamInfo<SearchCase>& i) { return std::string(i.param.name); });

// Quiet music (-7 dBTP) with a second of a tone at a quarter of the rate, its samples at 45 degrees of its
// phase: they reach 0.64, its waveform 0.9.
Channels quarterRateTone(int rate, double seconds) {
    Channels x = musicSignal(2, rate, seconds, 0.05);
    for (auto& ch : x)
        for (size_t i = static_cast<size_t>(rate) * 3; i < static_cast<size_t>(rate) * 4; ++i)
            ch[i] += static_cast<float>(0.9 * std::sin(M_PI / 2.0 * static_cast<double>(i) + M_PI / 4.0));
    return x;
}

// With True Peak on the limiter rests only while the waveform between the samples stays below full
// scale. A ceiling alone at a drive where the samples of this tone stay below full scale and its
// waveform does not: the classic limiter leaves it alone (IN's pass answers, Out Gain goes down by
// the overshoot), True Peak's holds the waveform (a trial, Out Gain near the ceiling).
TEST_F(KivmaxDelivery, TruePeakCeilingAloneWhereOnlyTheWaveformPassesFullScale) {
    writeFile(path("in.wav"), quarterRateTone(44100, 8.0), 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    double outGain[2] = {0.0, 0.0};
    for (int classic = 0; classic < 2; ++classic) {
        std::vector<std::string> args = {"render", path("in.wav"),    path("out.wav"),
                                         "--set",  "Limiter Gain=+2", "--true-peak",
                                         "-1",     "--json"};
        if (classic) args.emplace_back("--sample-peak");
        const RunResult r = runKivmax(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string trials = jsonValue(jsonValue(r.out, "target"), "trials");
        EXPECT_EQ(std::count(trials.begin(), trials.end(), '{'), classic ? 1 : 2) << trials;
        const Measured m = measureFile(path("out.wav"));
        EXPECT_LE(m.truePeak, -1.0) << classic;
        outGain[classic] =
            std::atof(jsonValue(jsonValue(jsonValue(r.out, "settings"), "Out Gain"), "value").c_str());
        if (!classic) {
            EXPECT_GT(m.truePeak, -1.3) << trials;
        }
    }
    EXPECT_GT(outGain[0], outGain[1] + 1.0);
}

// Reading, the plug-in, writing and the meters side by side, and several trials at once, write the
// same samples as one job does.
TEST_F(KivmaxDelivery, EveryJobCountWritesTheSameSamples) {
    writeFile(path("in.wav"), musicSignal(2, 48000, 15.0, 0.7), 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--target-lufs", "-11", "--true-peak", "-1"},
          std::vector<std::string>{"--set", "Limiter Gain=+5", "--set", "Bass Boost=40%"}}) {
        std::string reports[2];
        for (int j = 0; j < 2; ++j) {
            std::vector<std::string> args = {"render", path("in.wav"), path(j ? "many.wav" : "one.wav"),
                                             "--jobs", j ? "6" : "1",  "--json"};
            args.insert(args.end(), extra.begin(), extra.end());
            const RunResult r = runKivmax(args);
            ASSERT_EQ(r.status, 0) << r.err;
            reports[j] =
                jsonValue(r.out, "out") + jsonValue(r.out, "in") + jsonValue(r.out, "gain_reduction");
        }
        EXPECT_EQ(slurpFile(path("one.wav")), slurpFile(path("many.wav"))) << extra[0];
        EXPECT_EQ(reports[0], reports[1]);
    }
}

// An album of three tracks 6 dB apart: one Limiter Gain and one Out Gain for all, the loudness of
// the three together on the target, the loudest true peak under the ceiling, the order kept.
TEST_F(KivmaxDelivery, AlbumMeetsTheTargetTogether) {
    // musicSignal scales linearly, so halving the gain lowers a track by about 6.02 dB.
    const double gains[] = {1.0, 0.5, 0.25};
    std::vector<std::string> args = {"render"};
    for (int t = 0; t < 3; ++t) {
        const std::string name = path("track" + std::to_string(t) + ".wav");
        writeFile(name, musicSignal(2, 44100, 2.0, gains[t]), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        args.push_back(name);
    }
    for (const char* a : {"--out-dir", "", "--album", "--target-lufs", "-14", "--true-peak", "-1", "--json"})
        args.push_back(a);
    // The folder replaces the empty placeholder: "render" is at 0, the tracks at 1 to 3 and
    // "--out-dir" at 4. Another track or an earlier option would move this index.
    args[5] = path("album");
    const RunResult r = runKivmax(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.front(), '[');
    std::vector<ebur128_state*> states;
    std::vector<double> loudness;
    double peak = -100.0;
    std::string drive, out;
    size_t from = 0;
    for (int t = 0; t < 3; ++t) {
        Measured m = measureFile(path("album/track" + std::to_string(t) + ".wav"), true);
        states.push_back(m.state);
        loudness.push_back(m.lufs);
        peak = std::max(peak, m.truePeak);
        // Starting one past the last match moves on to the next file's object; the first search
        // merely skips the opening bracket. The settings belong to track t only while the report
        // keeps the order of the inputs.
        from = r.out.find("\"in_file\"", from + 1);
        const std::string settings = jsonValue(r.out, "settings", from);
        // The first track supplies the reference, and the comparison is on the exact JSON text, so
        // even a difference in the last printed digit fails.
        if (t == 0) {
            drive = jsonValue(settings, "Limiter Gain");
            out = jsonValue(settings, "Out Gain");
        }
        EXPECT_EQ(jsonValue(settings, "Limiter Gain"), drive) << t;
        EXPECT_EQ(jsonValue(settings, "Out Gain"), out) << t;
    }
    double album = 0.0;
    // Gates the blocks of the three tracks as one programme, which differs from averaging their
    // loudness. All three states must still be alive here and are freed straight after.
    ebur128_loudness_global_multiple(states.data(), states.size(), &album);
    for (ebur128_state* s : states)
        ebur128_destroy(&s);
    EXPECT_NEAR(album, -14.0, 0.2);
    EXPECT_LE(peak, -1.0);
    // Only the album as a whole is held to -14. The tracks must still differ in level, which they
    // would not if each had been brought to the target alone.
    EXPECT_GT(loudness[0], loudness[1]);
    EXPECT_GT(loudness[1], loudness[2]);
}

TEST_F(KivmaxDelivery, BatchRendersEveryFileIntoTheFolder) {
    writeFile(path("a.wav"), musicSignal(2, 44100, 1.0, 0.5), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeFile(path("b.flac"), musicSignal(1, 48000, 1.0, 0.8), 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    RunResult r = runKivmax(
        {"render", path("a.wav"), path("b.flac"), "--out-dir", path("out"), "--jobs", "2", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.front(), '[');
    // One second at each file's own rate is 44100 and 48000 frames, so the render may neither
    // change the rate nor lengthen or shorten the audio.
    EXPECT_EQ(readFile(path("out/a.wav"))[0].size(), 44100u);
    EXPECT_EQ(readFile(path("out/b.flac"))[0].size(), 48000u);
    // One bad input turns the exit status to 1 without stopping the rest: the good files are still
    // written, and the failure is listed in the table on standard output.
    r = runKivmax({"render", path("a.wav"), path("b.flac"), path("missing.wav"), "--out-dir", path("out2")});
    EXPECT_EQ(r.status, 1);
    for (const char* needle : {"OUT LUFS", "a.wav", "b.flac", "failed: ", "missing.wav"})
        EXPECT_NE(r.out.find(needle), std::string::npos) << needle << "\n" << r.out;
    EXPECT_TRUE(exists(path("out2/a.wav")));
    EXPECT_FALSE(exists(path("out2/missing.wav")));
}

// Settings saved in each format and read back render the same file.
TEST_F(KivmaxDelivery, SavedSettingsRenderTheSame) {
    writeFile(path("in.wav"), musicSignal(2, 44100, 1.0, 0.7), 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::vector<std::string> sets = {"Limiter Gain=+4.5",    "Out Gain=-0.7",     "Dull-Sharp=33.3%",
                                           "Bass Boost=cut",       "Mid Boost=-3 dB",   "Hi Boost=40%",
                                           "Algorithm=Falling SK", "Treble Freq=9 kHz", "Body Boost=12.5%"};
    // The file's ending is all that tells the formats apart on these command lines. The first
    // render takes its settings from --set and saves them; the second has only the saved file to
    // go by.
    for (const char* file : {"s.txt", "s.fxp", "s.fxb"}) {
        std::vector<std::string> args = {"render", path("in.wav"), path("a.wav"),     "--format",
                                         "float",  "--quiet",      "--save-settings", path(file)};
        for (const std::string& s : sets) {
            args.push_back("--set");
            args.push_back(s);
        }
        ASSERT_EQ(runKivmax(args).status, 0) << file;
        const RunResult r = runKivmax({"render", path("in.wav"), path("b.wav"), "--format", "float",
                                       "--settings", path(file), "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The samples, not the bytes: libsndfile stamps a float file's PEAK chunk with the time.
        EXPECT_EQ(readFile(path("a.wav")), readFile(path("b.wav"))) << file;
        // The searched text stops right after -0.7, so further digits of a stored float would
        // still match.
        EXPECT_NE(r.out.find("\"Out Gain\":{\"value\":-0.7"), std::string::npos) << file;
    }
    // s.txt is left from the first pass, as the later ones save under other names. The newlines at
    // both ends make each check cover a whole line. Units come out in one form: 9 kHz as 9000 Hz,
    // 40% as 40 %.
    const std::string text = slurpFile(path("s.txt"));
    for (const char* line : {"\nOut Gain = -0.7 dB\n", "\nBass Boost = cut\n", "\nAlgorithm = Falling SK\n",
                             "\nTreble Freq = 9000 Hz\n", "\nHi Boost = 40 %\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

// Preset files written here from the file format alone, as a host saves them.
std::string be32(uint32_t v) {
    // The most significant byte goes first whatever the machine's own order: 116, or 0x74, becomes
    // 00 00 00 74.
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((v >> shift) & 0xff);
    return s;
}
std::string beFloat(float f) {
    // The bits are copied with memcpy because reading a float through an integer pointer is
    // undefined. 0.5f is 0x3f000000 and is written as 3f 00 00 00.
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return be32(v);
}
// The size field counts only the bytes after itself. With 17 values the body is 20 + 28 + 68 = 116
// bytes, and the whole record 124. Another magic gives a record that differs in nothing else.
std::string hostProgram(uint32_t id, const std::vector<float>& values, const char* magic = "FxCk") {
    std::string body =
        std::string(magic) + be32(1) + be32(id) + be32(1) + be32(static_cast<uint32_t>(values.size()));
    std::string name = "Host preset";
    // The name field has a fixed width, so it is padded with zero bytes to make the values start
    // at the same offset.
    name.resize(28, '\0');
    body += name;
    for (float v : values)
        body += beFloat(v);
    return "CcnK" + be32(static_cast<uint32_t>(body.size())) + body;
}

// Shares one input file and the plug-in's id, which the preset headers built in these tests need.
class KivmaxPreset : public ScratchTest {
  protected:
    void SetUp() override {
        // The base class has to run first, because it makes the directory the input is written to.
        ScratchTest::SetUp();
        writeFile(path("in.wav"), musicSignal(2, 44100, 1.0, 0.7), 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        kivmax::PluginInstance p;
        id_ = static_cast<uint32_t>(p.effect()->uniqueID);
    }
    // The render with every parameter passed as the host passes it.
    Channels renderWithValues(const std::vector<float>& values) {
        // The reference gets its values through --set, so it does not depend on the preset reader
        // under test.
        std::vector<std::string> args = {"render",   path("in.wav"), path("ref.wav"),
                                         "--format", "float",        "--quiet"};
        for (size_t i = 0; i < values.size(); ++i) {
            char t[64];
            // A parameter is addressed by its index. Nine significant digits are enough to get the
            // same float back from text, and the sample-exact comparisons rely on that.
            std::snprintf(t, sizeof t, "%zu=%.9g", i, values[i]);
            args.push_back("--set");
            args.push_back(t);
        }
        EXPECT_EQ(runKivmax(args).status, 0);
        return readFile(path("ref.wav"));
    }
    uint32_t id_ = 0;
};

TEST_F(KivmaxPreset, HostPresetsRenderAsTheHostWould) {
    std::vector<float> values(17);
    // Neighbouring values differ, as in 0.37, 0.74, 0.11, 0.48, so a shifted or swapped field
    // would pass on different settings.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(std::fmod(0.37 * (i + 1), 1.0));
    values[0] = 0.71f; // drive high enough to limit
    values[15] = 1.0f; // equaliser on
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // kivmax is started.
    std::ofstream(path("host.fxp"), std::ios::binary) << hostProgram(id_, values);
    const Channels expected = renderWithValues(values);
    ASSERT_EQ(runKivmax({"render", path("in.wav"), path("a.wav"), "--format", "float", "--quiet",
                         "--settings", path("host.fxp")})
                  .status,
              0);
    EXPECT_EQ(readFile(path("a.wav")), expected);

    // A bank of ten, version 2, program 2 current: that one is rendered.
    std::string records;
    for (int p = 0; p < 10; ++p) {
        std::vector<float> v = values;
        // Only program 2 carries the expected value, 0.11; the others have 0.5, so picking a wrong
        // program changes parameter 2.
        v[2] = p == 2 ? values[2] : 0.5f;
        records += hostProgram(id_, v);
    }
    // After the bank's version and id come a version field, the count of ten and the current
    // program, counted from 0. The 124 zero bytes fill the header up to the first record.
    std::string body =
        "FxBk" + be32(2) + be32(id_) + be32(1) + be32(10) + be32(2) + std::string(124, '\0') + records;
    std::ofstream(path("host.fxb"), std::ios::binary)
        << "CcnK" + be32(static_cast<uint32_t>(body.size())) + body;
    const RunResult bank = runKivmax({"render", path("in.wav"), path("b.wav"), "--format", "float", "--quiet",
                                      "--settings", path("host.fxb")});
    ASSERT_EQ(bank.status, 0) << bank.err;
    EXPECT_EQ(readFile(path("b.wav")), expected);
}

// A bank of ten host programs, each with its own Out Gain, and `current` as its current program.
std::string hostBank(uint32_t id, uint32_t current) {
    std::string records;
    for (int p = 0; p < 10; ++p) {
        std::vector<float> v(17, 0.5f);
        v[2] = 0.3f + 0.05f * static_cast<float>(p);
        records += hostProgram(id, v);
    }
    const std::string body =
        "FxBk" + be32(2) + be32(id) + be32(1) + be32(10) + be32(current) + std::string(124, '\0') + records;
    return "CcnK" + be32(static_cast<uint32_t>(body.size())) + body;
}

// The parameters of every program of a bank, read from its bytes.
std::vector<std::vector<float>> bankValues(const std::string& bank) {
    auto get = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<unsigned char>(bank[at + i]);
        return v;
    };
    std::vector<std::vector<float>> out;
    for (size_t at = 156; at + 56 <= bank.size(); at += 8 + get(at + 4)) {
        std::vector<float> values(get(at + 24));
        for (size_t i = 0; i < values.size(); ++i) {
            const uint32_t bits = get(at + 56 + 4 * i);
            std::memcpy(&values[i], &bits, 4);
        }
        out.push_back(values);
    }
    return out;
}

// Settings read from a bank and saved to it again: the program rendered changes, the other nine
// stay as the bank held them.
TEST_F(KivmaxPreset, BankSavedOverItselfKeepsItsOtherPrograms) {
    const std::string bank = hostBank(id_, 3);
    std::ofstream(path("mine.fxb"), std::ios::binary) << bank;
    const RunResult r =
        runKivmax({"render", path("in.wav"), path("out.wav"), "--quiet", "--settings", path("mine.fxb"),
                   "--set", "Limiter Gain=+3", "--save-settings", path("mine.fxb")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string saved = slurpFile(path("mine.fxb"));
    const std::vector<std::vector<float>> before = bankValues(bank), after = bankValues(saved);
    ASSERT_EQ(after.size(), 10u);
    for (size_t p = 0; p < 10; ++p) {
        if (p == 3) continue;
        EXPECT_EQ(after[p], before[p]) << "program " << p;
    }
    EXPECT_NE(after[3][0], before[3][0]);
    EXPECT_EQ(after[3][2], before[3][2]);
}

TEST_F(KivmaxPreset, DamagedPresetsAreRefused) {
    const std::vector<float> good(17, 0.5f);
    std::vector<float> high = good, nan = good;
    high[3] = 1.5f;
    nan[4] = NAN;
    const std::string program = hostProgram(id_, good);
    const struct {
        const char* name;
        std::string bytes;
        const char* needle;
    } cases[] = {
        {"chunk", hostProgram(id_, good, "FPCh"), "opaque chunk"},
        {"other plug-in", hostProgram(id_ + 1, good), "another plug-in"},
        {"cut short", program.substr(0, program.size() - 3), "ends before"},
        {"header cut", program.substr(0, 20), "ends inside"},
        {"above 1", hostProgram(id_, high), "outside 0 to 1"},
        {"not a number", hostProgram(id_, nan), "outside 0 to 1"},
        {"too many", hostProgram(id_, std::vector<float>(40, 0.5f)), "40 parameters"},
        {"not a preset", hostProgram(id_, good, "XXXX"), "not a program"},
        {"empty", "", "is empty"},
        {"no current program", hostBank(id_, 0xffffffffu), "current program is 4294967295"},
    };
    for (const auto& c : cases) {
        std::ofstream(path("bad.fxp"), std::ios::binary) << c.bytes;
        const RunResult r =
            runKivmax({"render", path("in.wav"), path("out.wav"), "--settings", path("bad.fxp")});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(c.needle), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(exists(path("out.wav"))) << c.name;
    }
    std::ofstream(path("bad.txt")) << "Out Gain = -1 dB\nNope = 3\n";
    const RunResult r = runKivmax({"render", path("in.wav"), path("out.wav"), "--settings", path("bad.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
}

} // namespace
