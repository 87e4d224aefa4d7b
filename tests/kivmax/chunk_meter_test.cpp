// The meters over chunks against one pass over the whole signal: libebur128 for the loudness and
// its range, the true-peak meter fed everything at once for the true peak.
#include "chunk_meter.h"
#include "fixture.h"
#include "true_peak.h"

#include <ebur128.h>

#include <cmath>
#include <ostream>

namespace {

using namespace kivmax_test;

struct MeterCase {
    const char* name;
    int channels, rate;
    double seconds, gain;
    bool music;
    int jobs;
    friend void PrintTo(const MeterCase& c, std::ostream* os) { *os << c.name; }
};

class KivmaxChunkMeter : public ::testing::TestWithParam<MeterCase> {};

TEST_P(KivmaxChunkMeter, ReadsAsOnePassOverTheWhole) {
    const MeterCase& c = GetParam();
    const Channels x = c.music ? musicSignal(c.channels, c.rate, c.seconds, c.gain)
                               : testSignal(c.channels, c.rate, c.seconds, c.gain);
    std::vector<float> interleaved;
    for (size_t i = 0; i < x[0].size(); ++i)
        for (const auto& ch : x)
            interleaved.push_back(ch[i]);
    const int64_t frames = static_cast<int64_t>(x[0].size());

    ebur128_state* st = ebur128_init(static_cast<unsigned>(c.channels), static_cast<unsigned long>(c.rate),
                                     EBUR128_MODE_I | EBUR128_MODE_LRA);
    ebur128_add_frames_float(st, interleaved.data(), static_cast<size_t>(frames));
    double lufs = 0.0, range = 0.0;
    ebur128_loudness_global(st, &lufs);
    ebur128_loudness_range(st, &range);
    ebur128_destroy(&st);
    kivmax::TruePeakMeter whole(c.channels);
    std::vector<int64_t> overFrames; // where the whole passes full scale
    whole.setOverSink(
        [](void* self, int64_t f) {
            auto* list = static_cast<std::vector<int64_t>*>(self);
            if (list->empty() || list->back() != f) list->push_back(f);
        },
        &overFrames);
    whole.add(interleaved.data(), frames);
    double peak = 0.0;
    int64_t overs = 0;
    for (float v : interleaved) {
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
        overs += std::fabs(v) > 1.0f;
    }
    const double truePeak = std::max(whole.peak(), peak);

    kivmax::WorkPool pool(c.jobs);
    kivmax::ChunkMeterOptions options;
    options.columnFrames = frames;
    options.columns = 100;
    kivmax::ChunkMeter meter(c.channels, c.rate, options, pool);
    // In uneven pieces, as a pipeline hands them on.
    for (int64_t done = 0, piece = 1000; done < frames; piece = piece * 3 % 70001 + 1) {
        const int64_t n = std::min(piece, frames - done);
        meter.add(interleaved.data() + done * c.channels, n);
        done += n;
    }
    const kivmax::MeterReadings r = meter.finish();
    EXPECT_NEAR(r.integratedLufs(), lufs, 1e-6);
    EXPECT_NEAR(r.rangeLu(), range, 1e-6);
    EXPECT_NEAR(20.0 * std::log10(r.truePeak), 20.0 * std::log10(truePeak), 1e-4);
    EXPECT_EQ(r.samplePeak, peak);
    EXPECT_EQ(r.overs, overs);
    // The columns where the signal passes full scale hold the frames the whole meter lists.
    for (int64_t f : overFrames) {
        const int col = static_cast<int>(f * 100 / frames);
        EXPECT_TRUE(std::binary_search(r.overColumns.begin(), r.overColumns.end(), col)) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, KivmaxChunkMeter,
                         ::testing::Values(MeterCase{"music_stereo_44k_4jobs", 2, 44100, 31.3, 1.0, true, 4},
                                           MeterCase{"music_mono_48k_1job", 1, 48000, 13.0, 0.5, true, 1},
                                           MeterCase{"busy_stereo_96k_3jobs", 2, 96000, 14.2, 1.6, false, 3},
                                           MeterCase{"short_stereo_44k", 2, 44100, 0.55, 0.8, true, 2}),
                         [](const ::testing::TestParamInfo<MeterCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(KivmaxChunkMeter, SilenceAndNothing) {
    kivmax::WorkPool pool(2);
    kivmax::ChunkMeter empty(2, 44100, {}, pool);
    const kivmax::MeterReadings none = empty.finish();
    EXPECT_TRUE(std::isinf(none.integratedLufs()));
    EXPECT_EQ(none.rangeLu(), 0.0);
    EXPECT_EQ(none.truePeak, 0.0);
    kivmax::ChunkMeter quiet(2, 44100, {}, pool);
    const std::vector<float> zeros(2 * 500000, 0.0f);
    quiet.add(zeros.data(), 500000);
    const kivmax::MeterReadings silence = quiet.finish();
    EXPECT_TRUE(std::isinf(silence.integratedLufs()));
    EXPECT_EQ(silence.truePeak, 0.0);
}

} // namespace
