// Rendering through the plug-in: length and alignment, mono files, peaks at several rates, and the
// report's loudness and true peak against an independent meter.
#include "demo.h"
#include "fixture.h"
#include "render.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace {

using namespace kivmax_test;

// Unity gains, no knee, neutral equaliser: the plug-in only delays.
const std::vector<std::string> kNeutral = {"Algorithm=Full", "Limiter Gain=0 dB", "Out Gain=0 dB"};

class KivmaxRender : public ScratchTest {
  protected:
    kivmax::RenderResult renderFile(const std::string& in, const std::string& out,
                                    std::vector<std::string> sets = {}, const std::string& format = "",
                                    bool dither = true) {
        kivmax::RenderOptions o;
        o.inPath = in;
        o.outPath = out;
        o.format = format;
        o.dither = dither;
        kivmax::RenderResult r;
        std::string error;
        kivmax::Failure failure;
        EXPECT_TRUE(kivmax::render(o, configurationOf(std::move(sets)), &r, &error, &failure)) << error;
        return r;
    }
};

struct RoundTrip {
    friend void PrintTo(const RoundTrip& r, std::ostream* os) { *os << r.name; }
    const char* name;
    int format;
    bool dither;
    float tolerance; // largest difference from IN, in full scale
};

class KivmaxRoundTrip : public KivmaxRender, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(KivmaxRoundTrip, KeepsLengthAndAlignment) {
    const RoundTrip& c = GetParam();
    const Channels in = testSignal(2, 44100, 1.5, 0.9);
    writeFile(path("in.wav"), in, 44100, SF_FORMAT_WAV | c.format);
    const Channels fileIn = readFile(path("in.wav"));
    renderFile(path("in.wav"), path("out.wav"), kNeutral, "", c.dither);
    int format = 0;
    const Channels out = readFile(path("out.wav"), nullptr, &format);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(format & SF_FORMAT_SUBMASK, c.format);
    for (size_t ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(out[ch].size(), fileIn[ch].size());
        float worst = 0.0f;
        for (size_t i = 0; i < out[ch].size(); ++i)
            worst = std::max(worst, std::fabs(out[ch][i] - fileIn[ch][i]));
        EXPECT_LE(worst, c.tolerance) << c.name << " channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, KivmaxRoundTrip,
                         ::testing::Values(RoundTrip{"float", SF_FORMAT_FLOAT, true, 0.0f},
                                           RoundTrip{"pcm24", SF_FORMAT_PCM_24, false, 0.0f},
                                           // dither moves a sample by at most one step either way
                                           RoundTrip{"pcm24 dithered", SF_FORMAT_PCM_24, true,
                                                     1.0f / 8388608.0f}),
                         [](const auto& info) {
                             return std::string(info.param.format == SF_FORMAT_FLOAT ? "Float"
                                                : info.param.dither                  ? "Pcm24Dithered"
                                                                                     : "Pcm24");
                         });

TEST_F(KivmaxRender, MonoFileIsProcessedAsTheLeftChannel) {
    // A mono file gives a mono file equal to the left channel of a stereo file whose channels
    // both carry it (linking then changes nothing).
    const Channels mono = testSignal(1, 48000, 1.0, 1.0);
    writeFile(path("mono.wav"), mono, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeFile(path("dual.wav"), Channels{mono[0], mono[0]}, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    renderFile(path("mono.wav"), path("mono-out.wav"), {"Limiter Gain=+6"});
    renderFile(path("dual.wav"), path("dual-out.wav"), {"Limiter Gain=+6"});
    const Channels a = readFile(path("mono-out.wav")), b = readFile(path("dual-out.wav"));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 2u);
    ASSERT_EQ(a[0].size(), mono[0].size());
    EXPECT_EQ(a[0], b[0]);
    double energy = 0.0;
    for (float v : a[0])
        energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 1.0);
}

TEST_F(KivmaxRender, MonoFileWithChannelsForcedRightStillComesOut) {
    const Channels mono = testSignal(1, 44100, 0.5, 0.5);
    writeFile(path("mono.wav"), mono, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    renderFile(path("mono.wav"), path("left.wav"), {"Auto Select Channels=Off", "Force Channels S/L/R=Left"});
    renderFile(path("mono.wav"), path("right.wav"),
               {"Auto Select Channels=Off", "Force Channels S/L/R=Right"});
    const Channels l = readFile(path("left.wav")), r = readFile(path("right.wav"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(l[0], r[0]);
    EXPECT_NE(l[0], std::vector<float>(l[0].size(), 0.0f));
}

TEST_F(KivmaxRender, GainReductionOfASineTwiceFullScale) {
    // Without the knee every half-wave of a sine at twice full scale is cut to full scale: 6.02 dB
    // throughout, as measured from outside against the reference instance.
    Channels sine(2, std::vector<float>(44100));
    for (size_t i = 0; i < sine[0].size(); ++i)
        sine[0][i] = sine[1][i] = static_cast<float>(2.0 * std::sin(2.0 * M_PI * 441.0 * i / 44100.0));
    writeFile(path("sine.wav"), sine, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const kivmax::RenderResult r = renderFile(path("sine.wav"), path("out.wav"), kNeutral);
    EXPECT_NEAR(r.grMaxDb, 6.02, 0.1);
    EXPECT_NEAR(r.grMeanDb, 6.02, 0.2);
    EXPECT_NEAR(r.out.samplePeakDbfs, 0.0, 0.01);
}

TEST_F(KivmaxRender, OutGainInTheUnitsShownIsTheGainApplied) {
    // The plug-in's text for -0.3 dB and -0.4 dB is the same ("-0:3"); asking for -0.3 gives -0.3.
    Channels sine(2, std::vector<float>(22050));
    for (size_t i = 0; i < sine[0].size(); ++i)
        sine[0][i] = sine[1][i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 441.0 * i / 44100.0));
    writeFile(path("sine.wav"), sine, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    for (double db : {-0.3, -1.0, -6.0}) {
        std::vector<std::string> sets = {"Algorithm=Full", "Limiter Gain=0 dB",
                                         "Out Gain=" + std::to_string(db)};
        const kivmax::RenderResult r = renderFile(path("sine.wav"), path("out.wav"), sets);
        EXPECT_NEAR(r.out.samplePeakDbfs - r.in.samplePeakDbfs, db, 0.01) << db;
    }
}

TEST_F(KivmaxRender, BlockSizeDoesNotChangeTheResult) {
    // Blocks of one frame, blocks that do not divide the delay, and a block longer than the file:
    // the delay is taken off and the tail flushed the same way every time.
    writeFile(path("in.wav"), testSignal(2, 44100, 0.2, 2.0), 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    kivmax::RenderOptions o;
    o.inPath = path("in.wav");
    std::vector<Channels> outs;
    for (int block : {512, 1, 333, 16384}) {
        o.blockSize = block;
        o.outPath = path("out" + std::to_string(block) + ".wav");
        kivmax::RenderResult r;
        std::string error;
        kivmax::Failure failure;
        ASSERT_TRUE(kivmax::render(o, configurationOf({}), &r, &error, &failure)) << error;
        outs.push_back(readFile(o.outPath));
        ASSERT_EQ(outs.back()[0].size(), 8820u) << block;
    }
    for (size_t i = 1; i < outs.size(); ++i)
        EXPECT_EQ(outs[i], outs[0]) << i;
}

class KivmaxRate : public KivmaxRender, public ::testing::WithParamInterface<int> {};

TEST_P(KivmaxRate, DefaultsNeverExceedFullScale) {
    const int rate = GetParam();
    // A hot float source, well above full scale at its peaks.
    writeFile(path("hot.wav"), testSignal(2, rate, 1.5, 2.5), rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const kivmax::RenderResult r = renderFile(path("hot.wav"), path("out.wav"));
    EXPECT_GT(r.in.overs, 0);
    EXPECT_EQ(r.out.overs, 0);
    EXPECT_LE(r.out.samplePeakDbfs, 0.0);
    float peak = 0.0f;
    for (const auto& ch : readFile(path("out.wav")))
        for (float v : ch)
            peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(r.grMaxDb, 3.0); // the source peaks 8 dB over; the limiter takes most of it
}

INSTANTIATE_TEST_SUITE_P(Rates, KivmaxRate, ::testing::Values(44100, 48000, 96000),
                         [](const auto& info) { return std::to_string(info.param) + "Hz"; });

// ffmpeg's ebur128 filter, summary section: "I: -12.3 LUFS" and, with peak=true, "Peak: -0.4 dBFS".
bool ffmpegMeasure(const std::string& file, double* lufs, double* truePeak) {
    const std::string cmd =
        "ffmpeg -hide_banner -nostats -i '" + file + "' -af ebur128=peak=true -f null - 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    pclose(pipe);
    const size_t summary = text.rfind("Summary:");
    if (summary == std::string::npos) return false;
    const std::string s = text.substr(summary);
    // The number after a label such as "I:" or "Peak:", spaces skipped.
    auto numberAfter = [&s](const char* label, double* out) {
        const size_t at = s.find(label);
        if (at == std::string::npos) return false;
        char* end = nullptr;
        const char* start = s.c_str() + at + std::strlen(label);
        *out = std::strtod(start, &end);
        return end != start;
    };
    return numberAfter("I:", lufs) && numberAfter("Peak:", truePeak);
}

TEST_F(KivmaxRender, LoudnessAndTruePeakAgreeWithFfmpeg) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0)
        GTEST_SKIP()
            << "ffmpeg is not installed (scripts/stages installs it with apt); nothing to compare with";
    // Six seconds of the demonstration mix: music, not a test tone, so both meters see the same
    // inter-sample peaks.
    const std::vector<float> mix = kivmax::synthesizeDemoMix();
    const size_t frames = 6 * kivmax::kDemoRate;
    Channels music(2, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        music[0][i] = mix[2 * i];
        music[1][i] = mix[2 * i + 1];
    }
    writeFile(path("in.wav"), music, kivmax::kDemoRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const kivmax::RenderResult r = renderFile(path("in.wav"), path("out.wav"), {"Limiter Gain=+6"});
    const struct {
        const char* file;
        const kivmax::SignalStats& stats;
    } sides[] = {{"in.wav", r.in}, {"out.wav", r.out}};
    for (const auto& side : sides) {
        double lufs = 0, tp = 0;
        ASSERT_TRUE(ffmpegMeasure(path(side.file), &lufs, &tp)) << side.file;
        EXPECT_NEAR(side.stats.integratedLufs, lufs, 0.1) << side.file;
        EXPECT_NEAR(side.stats.truePeakDbtp, tp, 0.1) << side.file;
    }
    EXPECT_GT(r.out.integratedLufs, r.in.integratedLufs + 3.0);
}

} // namespace

namespace {

using namespace kivmax_test;

// The plot's marks: the columns where IN passes 0 dBTP, and only those. A tone at a quarter of the
// rate sampled 45 degrees off its crests: at 1.2 its samples stay at 0.85 while its true peak is
// +1.6 dBTP; at 0.5 it passes nothing.
TEST_F(KivmaxRender, ColumnsAreMarkedWhereTheSignalPasses0Dbtp) {
    const int frames = 44100;
    Channels tone(2, std::vector<float>(frames));
    for (int i = 0; i < frames; ++i) {
        const double a = i < frames / 2 ? 0.5 : 1.2;
        tone[0][static_cast<size_t>(i)] = tone[1][static_cast<size_t>(i)] =
            static_cast<float>(a * std::sin(M_PI / 2.0 * i + M_PI / 4.0));
    }
    writeFile(path("tone.wav"), tone, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    kivmax::RenderOptions o;
    o.inPath = path("tone.wav");
    o.outPath = path("out.wav");
    o.plotWidth = 100;
    kivmax::RenderResult r;
    std::string error;
    kivmax::Failure failure;
    ASSERT_TRUE(kivmax::render(o, configurationOf({}), &r, &error, &failure)) << error;
    ASSERT_EQ(r.columns.size(), 100u);
    // At least the tone's crest (the step in level rings a little above it).
    EXPECT_GT(r.in.truePeakDbtp, 20.0 * std::log10(1.2) - 0.01);
    EXPECT_NEAR(r.in.samplePeakDbfs, 20.0 * std::log10(1.2 * std::sqrt(0.5)), 0.01);
    for (size_t c = 0; c < 100; ++c) {
        if (c < 49) {
            EXPECT_FALSE(r.columns[c].inOver) << c;
        }
        if (c > 50) {
            EXPECT_TRUE(r.columns[c].inOver) << c;
        }
    }
}

} // namespace
