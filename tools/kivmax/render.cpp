#include "render.h"

#include "host.h"
#include "params.h"
#include "pipeline.h"
#include "settings_file.h"
#include "true_peak.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>
#include <memory>
#include <unistd.h>

namespace kivmax {

namespace {

// Written by requestStop and polled by runPass before each block. volatile sig_atomic_t is the
// type a signal handler may write. Nothing resets it, so once it is set, later passes in the
// process stop as well.
volatile std::sig_atomic_t stopRequested = 0;

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// 0.5 gives -6.02 dB; zero gives -infinity, which keeps silence apart from a merely low level.
double toDb(double linear) {
    return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

// Block buffers for one instance, two channels.
struct Planar {
    std::vector<float> l, r;
    float* ptr[2];
    explicit Planar(int n) : l(static_cast<size_t>(n), 0.0f), r(static_cast<size_t>(n), 0.0f) {
        ptr[0] = l.data();
        ptr[1] = r.data();
    }
    void clear() {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
    }
};

// A drive so far down that the limiter never works: the reference instance's and the limiter at
// rest's.
float restingDrive() {
    return params::normalisedForApplied(params::kLimiterGain, -40.0);
}

Configuration withDrive(const Configuration& config, float drive) {
    Configuration c = config;
    c.values[params::kLimiterGain] = drive;
    return c;
}

// The ratio between the drive of the render and the drive of the reference instance, measured on
// a quiet tone that neither limits: both share the equaliser, so their outputs differ by the two
// input gains alone.
double measureDriveRatio(const Configuration& config, float referenceDrive, int rate, int block, bool mono) {
    PluginInstance a, b;
    if (!a.valid() || !b.valid()) return 0.0;
    config.apply(a);
    withDrive(config, referenceDrive).apply(b);
    a.start(rate, block);
    b.start(rate, block);
    const int delay = a.initialDelay();
    // The first delay frames carry no tone yet and are skipped in the sums, which leaves 8192
    // frames to compare.
    const int total = delay + 8192;
    Planar in(block), oa(block), ob(block);
    // A mono file is fed as the same buffer to both inputs, as in runPass, so the tone takes the
    // same path as the audio.
    float* inputs[2] = {in.ptr[0], mono ? in.ptr[0] : in.ptr[1]};
    const int channel = mono ? monoOutputChannel(a) : -1;
    double sa = 0.0, sb = 0.0;
    for (int done = 0; done < total;) {
        const int n = std::min(block, total - done);
        for (int i = 0; i < n; ++i) {
            // ldexp by -7 scales the sine to 1/128 of full scale, about -42 dBFS.
            const float v =
                static_cast<float>(std::ldexp(std::sin(2.0 * M_PI * 997.0 * (done + i) / rate), -7));
            in.l[static_cast<size_t>(i)] = v;
            in.r[static_cast<size_t>(i)] = v;
        }
        oa.clear();
        ob.clear();
        a.process(inputs, oa.ptr, n);
        b.process(inputs, ob.ptr, n);
        for (int i = 0; i < n; ++i) {
            if (done + i < delay) continue;
            for (int c = 0; c < 2; ++c) {
                if (channel >= 0 && c != channel) continue;
                sa += std::fabs(oa.ptr[c][i]);
                sb += std::fabs(ob.ptr[c][i]);
            }
        }
        done += n;
    }
    return sb > 0.0 ? sa / sb : 0.0;
}

// Per column, the mean of the peaks of its spans of 1024 frames: where a long file's columns all
// reach the ceiling, this still shows the music's shape.
class TypicalPeak {
  public:
    explicit TypicalPeak(size_t columns) : sums_(columns, 0.0), counts_(columns, 0) {}
    void add(int column, const float* frame, int channels) {
        if (column != column_ || run_ == 1024) flush();
        column_ = column;
        for (int c = 0; c < channels; ++c)
            peak_ = std::max(peak_, std::fabs(frame[c]));
        ++run_;
    }
    float of(size_t column) {
        // The last span is still open when the frames end; without this flush it would be missing
        // from its column.
        flush();
        return counts_[column] > 0 ? static_cast<float>(sums_[column] / counts_[column]) : 0.0f;
    }

  private:
    void flush() {
        if (column_ >= 0 && run_ > 0) {
            sums_[static_cast<size_t>(column_)] += peak_;
            ++counts_[static_cast<size_t>(column_)];
        }
        peak_ = 0.0f;
        run_ = 0;
    }
    std::vector<double> sums_;
    std::vector<int64_t> counts_;
    int column_ = -1;
    int run_ = 0;
    float peak_ = 0.0f;
};

SignalStats statsOf(const MeterReadings& r, bool range) {
    SignalStats s;
    s.integratedLufs = r.integratedLufs();
    s.rangeLu = range ? r.rangeLu() : 0.0;
    s.truePeakDbtp = toDb(r.truePeak);
    s.samplePeakDbfs = toDb(r.samplePeak);
    s.overs = r.overs;
    return s;
}

// One signal's half of the plot's columns: in each, the extremes of every channel, the squares for
// the RMS and the short-span peaks.
class Envelope {
  public:
    Envelope(int channels, int64_t expectedFrames, int count)
        : channels_(channels), expected_(expectedFrames), count_(count),
          min_(static_cast<size_t>(count), 0.0f), max_(min_.size(), 0.0f), squares_(min_.size(), 0.0),
          frames_(min_.size(), 0), typical_(min_.size()) {}
    int count() const { return count_; }
    int columnOf(int64_t frame) const {
        if (expected_ <= 0) return 0;
        const int64_t c = frame * count_ / expected_;
        return static_cast<int>(std::clamp<int64_t>(c, 0, count_ - 1));
    }
    void add(int column, const float* frame) {
        const size_t col = static_cast<size_t>(column);
        for (int c = 0; c < channels_; ++c) {
            const float v = frame[c];
            min_[col] = std::min(min_[col], v);
            max_[col] = std::max(max_[col], v);
            squares_[col] += static_cast<double>(v) * v;
        }
        ++frames_[col];
        typical_.add(column, frame, channels_);
    }
    int64_t frames(size_t column) const { return frames_[column]; }
    // Column by column, in order.
    void finish(size_t column, float* min, float* max, float* rms, float* typical) {
        *min = min_[column];
        *max = max_[column];
        if (frames_[column] > 0)
            *rms = static_cast<float>(std::sqrt(squares_[column] / (frames_[column] * channels_)));
        *typical = typical_.of(column);
    }

  private:
    int channels_;
    int64_t expected_;
    int count_;
    std::vector<float> min_, max_;
    std::vector<double> squares_;
    std::vector<int64_t> frames_;
    TypicalPeak typical_;
};

// IN's half of the plot's columns.
class InColumns {
  public:
    InColumns(int channels, int64_t expectedFrames, int count)
        : channels_(channels), envelope_(channels, expectedFrames, count) {}
    void add(const float* frames, int count, int64_t first) {
        for (int i = 0; i < count; ++i)
            envelope_.add(envelope_.columnOf(first + i), frames + static_cast<size_t>(i * channels_));
    }
    std::vector<Column> finish() {
        std::vector<Column> columns(static_cast<size_t>(envelope_.count()));
        for (size_t c = 0; c < columns.size(); ++c)
            envelope_.finish(c, &columns[c].inMin, &columns[c].inMax, &columns[c].inRms,
                             &columns[c].inTypical);
        return columns;
    }

  private:
    int channels_;
    Envelope envelope_;
};

// Draws a bar on stderr that overwrites itself by a carriage return. It redraws at most every 100
// ms, though the first call and a fraction of 1 get through at once.
class Progress {
  public:
    explicit Progress(bool enabled) : enabled_(enabled) {}
    void update(double fraction) {
        if (!enabled_) return;
        const auto now = Clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(100) && fraction < 1.0) return;
        last_ = now;
        shown_ = true;
        const int width = 40;
        const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * width);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '.');
        std::fprintf(stderr, "\rrendering [%s] %3d%%", bar.c_str(), static_cast<int>(fraction * 100.0));
        std::fflush(stderr);
    }
    void finish() {
        if (enabled_ && shown_) {
            // The bar's line is 57 characters long, so 60 blanks wipe it.
            std::fprintf(stderr, "\r%*s\r", 60, "");
            std::fflush(stderr);
        }
    }

  private:
    bool enabled_;
    bool shown_ = false;
    Clock::time_point last_;
};

std::string framesText(int64_t frames) {
    return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

} // namespace

// Fit for a signal handler, as it touches nothing but the flag. The first signal is kept for
// stopSignal, and a value of 0 or below counts as SIGINT.
void requestStop(int signal) {
    if (!stopRequested) stopRequested = signal > 0 ? signal : SIGINT;
}
// 0 as long as no stop was requested.
int stopSignal() {
    return stopRequested;
}

void Configuration::apply(PluginInstance& plugin) const {
    plugin.setProgram(program);
    for (int i = 0; i < params::kNumParams; ++i)
        plugin.setParameter(i, values[i]);
    for (int i = params::kNumParams; i < params::kNumDescribed; ++i)
        plugin.setLaterParameter(i, later[i - params::kNumParams]);
}

bool resolveConfiguration(const SettingsSource& source, Configuration* config, std::string* error,
                          Failure* failure) {
    *failure = Failure::Usage;
    PluginInstance probe;
    if (!probe.valid()) {
        *error = "the plug-in did not create an instance";
        return false;
    }
    if (source.programGiven && (source.program < 0 || source.program >= probe.numPrograms())) {
        *error = "--program " + std::to_string(source.program) + ": the programs are 0 to " +
                 std::to_string(probe.numPrograms() - 1);
        return false;
    }
    config->program = source.programGiven ? source.program : probe.program();
    probe.setProgram(config->program);
    for (int i = 0; i < params::kNumParams; ++i)
        config->values[i] = probe.getParameter(i);
    for (int i = params::kNumParams; i < params::kNumDescribed; ++i)
        if (!probe.getLaterParameter(i, &config->later[i - params::kNumParams]))
            config->later[i - params::kNumParams] = params::info(i).defaultValue;
    config->programName = trim(probe.programName());
    if (!source.settingsPath.empty() &&
        !readSettingsFile(source.settingsPath, source.programGiven, config, &probe, error)) {
        *failure = Failure::File;
        return false;
    }
    for (const std::string& text : source.sets) {
        Assignment a;
        if (!resolveAssignment(text, &a, error)) {
            *error = "--set " + *error;
            return false;
        }
        config->values[a.index] = a.normalised;
    }
    // What the plug-in keeps of each value (limited as setParameter limits it).
    config->apply(probe);
    for (int i = 0; i < params::kNumParams; ++i)
        config->values[i] = probe.getParameter(i);
    return true;
}

std::vector<Setting> settingsOf(const Configuration& config) {
    PluginInstance probe;
    std::vector<Setting> out;
    if (!probe.valid()) return out;
    probe.setProgram(config.program);
    float programValues[params::kNumParams];
    for (int i = 0; i < params::kNumParams; ++i)
        programValues[i] = probe.getParameter(i);
    config.apply(probe);
    for (int i = 0; i < params::kNumParams; ++i) {
        Setting s;
        s.index = i;
        s.name = parameterName(i);
        s.applied = appliedOf(i, config.values[i]);
        s.shown = displayWithLabel(probe, i);
        s.changed = appliedOf(i, programValues[i]).value != s.applied.value;
        out.push_back(s);
    }
    // The later parameters, which the plug-in's programs do not hold: changed when not the default.
    for (int i = params::kNumParams; i < params::kNumDescribed; ++i) {
        const params::ParamInfo& p = params::info(i);
        const float native = config.later[i - params::kNumParams];
        Setting s;
        s.index = i;
        s.name = parameterName(i);
        s.applied = appliedOf(i, params::normalisedOf(i, native));
        char text[32] = {};
        p.display(native, text);
        s.shown = text;
        s.changed = native != p.defaultValue;
        out.push_back(s);
    }
    return out;
}

namespace {

// OUT's format and what the report says of the render before it runs.
bool describeOutput(const RenderOptions& options, const Configuration& config, const InputFile& input,
                    RenderResult* result, int* sfFormat, SampleFormat* sample, std::string* error) {
    const int channels = input.channels();
    if (!chooseOutputFormat(options.outPath, input.info().format, options.format, sfFormat, sample, error))
        return false;
    std::string sizeNote;
    if (!formatForLength(options.outPath, sfFormat, input.info().frames, channels, &sizeNote, error))
        return false;
    if (!sizeNote.empty()) result->warnings.push_back(sizeNote);
    result->sampleRate = input.sampleRate();
    result->channels = channels;
    result->blockSize = options.blockSize;
    result->program = config.program;
    result->programName = config.programName;
    result->settings = settingsOf(config);
    result->outFormat = sampleFormatName(*sample);
    if (*sample == SampleFormat::Pcm16 || *sample == SampleFormat::Pcm24)
        result->outFormat += options.dither ? " with TPDF dither" : " without dither";
    return true;
}

// The gain reduction of each frame of a chunk from the plug-in's output as it comes, before it is
// quantised (dither and rounding on silence are no reduction), against the reference instance's.
void gainReductionOf(Chunk& c, int channels, double driveRatio, double* lastGr) {
    c.gr.resize(static_cast<size_t>(c.frames));
    const float* frames = c.out.data();
    const float* ref = c.ref.data();
    for (int i = 0; i < c.frames; ++i) {
        double worst = -1.0; // smallest gain of the channels, -1 when none can be measured
        for (int ch = 0; ch < channels; ++ch) {
            const float y = frames[static_cast<size_t>(i * channels + ch)];
            const double r = static_cast<double>(ref[static_cast<size_t>(i * channels + ch)]) * driveRatio;
            if (std::fabs(r) > 1e-6 && (r > 0) == (y > 0)) {
                const double g = std::min(1.0, static_cast<double>(y) / r);
                if (worst < 0.0 || g < worst) worst = g;
            }
        }
        const double gr = worst == 1.0 ? 0.0 : worst > 0.0 ? -toDb(worst) : worst == 0.0 ? 120.0 : *lastGr;
        *lastGr = gr;
        c.gr[static_cast<size_t>(i)] = gr;
    }
}

// OUT's half of the plot's columns and the gain reduction, chunk by chunk.
class OutColumns {
  public:
    OutColumns(int channels, int64_t expectedFrames, int columnCount)
        : channels_(channels), envelope_(channels, expectedFrames, columnCount),
          grMax_(static_cast<size_t>(columnCount), 0.0f), grSums_(grMax_.size(), 0.0) {}
    void add(const Chunk& c) {
        const float* frames = c.out.data();
        for (int i = 0; i < c.frames; ++i) {
            const double gr = c.gr[static_cast<size_t>(i)];
            grSum_ += gr;
            grMaxAll_ = std::max(grMaxAll_, gr);
            const int col = envelope_.columnOf(c.first + i);
            grMax_[static_cast<size_t>(col)] =
                std::max(grMax_[static_cast<size_t>(col)], static_cast<float>(gr));
            grSums_[static_cast<size_t>(col)] += gr;
            envelope_.add(col, frames + static_cast<size_t>(i * channels_));
        }
    }
    std::vector<Column> finish() {
        std::vector<Column> columns(grMax_.size());
        for (size_t c = 0; c < columns.size(); ++c) {
            Column& column = columns[c];
            envelope_.finish(c, &column.outMin, &column.outMax, &column.outRms, &column.outTypical);
            column.grMaxDb = grMax_[c];
            if (envelope_.frames(c) > 0)
                column.grMeanDb = static_cast<float>(grSums_[c] / envelope_.frames(c));
        }
        return columns;
    }
    double grSum() const { return grSum_; }
    double grMax() const { return grMaxAll_; }

  private:
    int channels_;
    Envelope envelope_;
    std::vector<float> grMax_;
    std::vector<double> grSums_;
    double grSum_ = 0.0, grMaxAll_ = 0.0;
};

// IN's half of the plot's columns into the columns of a render.
void copyInColumns(const std::vector<Column>& in, std::vector<Column>* columns) {
    for (size_t c = 0; c < columns->size() && c < in.size(); ++c) {
        Column& column = (*columns)[c];
        column.inMin = in[c].inMin;
        column.inMax = in[c].inMax;
        column.inRms = in[c].inRms;
        column.inTypical = in[c].inTypical;
        column.inOver = in[c].inOver;
    }
}

void addInputWarnings(const InputFile& input, const std::string& inPath, int64_t framesWritten,
                      RenderResult* result) {
    if (input.truncated())
        result->warnings.push_back(inPath +
                                   " is truncated: its header announces more audio than the file holds; " +
                                   framesText(framesWritten) + " present were rendered");
    else if (!input.damage().empty())
        result->warnings.push_back(inPath + " is truncated or damaged: " + input.damage() + "; the " +
                                   framesText(framesWritten) + " decoded were rendered");
    if (input.nonFinite() > 0)
        result->warnings.push_back(
            inPath + " holds " + std::to_string(input.nonFinite()) +
            " samples that are not numbers (NaN or infinite); they were processed as silence");
}

// The meters of a render: OUT's (when measuring), and unless only OUT is wanted IN's (measured
// here or known from before), the gain reduction and the plot's columns.
struct RenderMeters {
    RenderMeters(const RenderOptions& options, int channels, int rate, int64_t expectedFrames)
        : measuring(options.measure), full(options.measure && !options.outputOnly),
          columnCount(full ? std::max(1, options.plotWidth) : 1), known(options.knownIn),
          reuseIn(full && known && known->valid && known->columnCount == columnCount &&
                  known->columnFrames == expectedFrames),
          outColumns(channels, expectedFrames, columnCount),
          inColumns(channels, expectedFrames, full && !reuseIn ? columnCount : 0) {
        ChunkMeterOptions meterOptions;
        meterOptions.columnFrames = expectedFrames;
        meterOptions.columns = full ? columnCount : 0;
        if (measuring) outMeter = std::make_unique<ChunkMeter>(channels, rate, meterOptions);
        if (full && !reuseIn) inMeter = std::make_unique<ChunkMeter>(channels, rate, meterOptions);
    }
    // The readings and columns into the result.
    void finish(int64_t framesWritten, RenderResult* result) {
        std::vector<Column> columns = outColumns.finish();
        if (measuring) {
            const MeterReadings out = outMeter->finish();
            result->out = statsOf(out, true);
            if (full)
                for (int c : out.overColumns)
                    columns[static_cast<size_t>(c)].outOver = true;
        }
        if (full) {
            if (reuseIn) {
                copyInColumns(known->columns, &columns);
                result->in = known->stats;
            } else {
                copyInColumns(inColumns.finish(), &columns);
                const MeterReadings in = inMeter->finish();
                result->in = statsOf(in, true);
                for (int c : in.overColumns)
                    columns[static_cast<size_t>(c)].inOver = true;
            }
            result->grMaxDb = driveRatio > 0.0 ? outColumns.grMax() : std::nan("");
            result->grMeanDb = driveRatio > 0.0 && framesWritten > 0 ? outColumns.grSum() / framesWritten
                               : driveRatio > 0.0                    ? 0.0
                                                                     : std::nan("");
        }
        result->columns = std::move(columns);
    }

    const bool measuring;
    const bool full; // IN, gain reduction and the plot's columns too
    const int columnCount;
    const InAnalysis* known;
    const bool reuseIn;
    double driveRatio = 0.0;
    OutColumns outColumns;
    InColumns inColumns;
    std::unique_ptr<ChunkMeter> inMeter, outMeter;
};

} // namespace

bool blockSizeOk(int blockSize, std::string* error) {
    if (blockSize >= 1 && blockSize <= 65536) return true;
    *error = "--block " + std::to_string(blockSize) + ": the block size lies between 1 and 65536";
    return false;
}

bool render(const RenderOptions& options, const Configuration& config, RenderResult* result,
            std::string* error, Failure* failure) {
    const auto wallStart = Clock::now();
    TargetResult target = result->target;
    *result = RenderResult();
    result->target = target;
    result->inPath = options.inPath;
    result->outPath = options.outPath;
    *failure = Failure::Usage;

    if (!blockSizeOk(options.blockSize, error)) return false;
    const int block = options.blockSize;

    InputFile input;
    if (!input.open(options.inPath, error)) {
        *failure = Failure::File;
        return false;
    }
    const int channels = input.channels();
    const int rate = input.sampleRate();
    const bool mono = channels == 1;

    int sfFormat = 0;
    SampleFormat sample;
    if (!describeOutput(options, config, input, result, &sfFormat, &sample, error)) return false;

    const int64_t expectedFrames = input.info().frames > 0 ? input.info().frames : 0;
    RenderMeters meters(options, channels, rate, expectedFrames);
    const bool measuring = meters.measuring, full = meters.full;
    result->measured = measuring;
    // The reference instance runs with the drive far down, so that it never limits: the ratio of
    // the two outputs is the gain reduction.
    const float referenceDrive = restingDrive();
    const Configuration referenceConfig = withDrive(config, referenceDrive);
    const double driveRatio = full ? measureDriveRatio(config, referenceDrive, rate, block, mono) : 0.0;
    meters.driveRatio = driveRatio;

    *failure = Failure::File;
    OutputFile output;
    if (!output.open(options.outPath, sfFormat, sample, channels, rate, options.dither, error)) return false;

    Progress progress(options.progress);
    double lastGr = 0.0;
    int64_t framesWritten = 0;

    PluginStage mainStage(config, channels, rate, block, PluginStage::Target::Out);
    std::unique_ptr<PluginStage> refStage;
    if (full)
        refStage =
            std::make_unique<PluginStage>(referenceConfig, channels, rate, block, PluginStage::Target::Ref);
    if (!mainStage.valid() || (refStage && !refStage->valid())) {
        output.abandon();
        *error = "the plug-in did not create an instance";
        return false;
    }
    result->latency = mainStage.latency();
    // The gain reduction from the plug-in's output as it comes, before it is quantised: dither and
    // rounding on silence are no reduction.
    EachChunk grStage([&](Chunk& c, std::string*) {
        gainReductionOf(c, channels, driveRatio, &lastGr);
        return true;
    });
    EachChunk writeStage([&](Chunk& c, std::string* why) {
        if (!output.write(c.out.data(), c.frames, why)) return false;
        framesWritten += c.frames;
        progress.update(expectedFrames > 0 ? static_cast<double>(framesWritten) / expectedFrames : 0.0);
        return true;
    });
    EachChunk outStage([&](Chunk& c, std::string*) {
        meters.outMeter->add(c.out.data(), c.frames);
        if (full) meters.outColumns.add(c);
        return true;
    });
    EachChunk inStage([&](Chunk& c, std::string*) {
        meters.inMeter->add(c.in.data(), c.frames);
        meters.inColumns.add(c.in.data(), c.frames, c.first);
        return true;
    });
    std::vector<Stage*> stages = {&mainStage};
    if (refStage) {
        stages.push_back(refStage.get());
        stages.push_back(&grStage);
    }
    stages.push_back(&writeStage);
    if (measuring) stages.push_back(&outStage);
    if (meters.inMeter) stages.push_back(&inStage);
    const bool ok = runPipeline(input, stages, options.threaded, error);
    progress.finish();
    if (!ok) {
        output.abandon();
        if (stopRequested) *error = "interrupted; " + options.outPath + " was not written";
        return false;
    }
    if (!input.damage().empty() && input.framesRead() == 0) {
        output.abandon();
        const std::string why = input.decoderReason().empty() ? "" : " (" + input.decoderReason() + ")";
        *error = "cannot read " + options.inPath + ": it is damaged and no audio could be decoded" + why +
                 "; " + options.outPath + " was not written";
        return false;
    }
    if (!output.commit(error)) return false;

    addInputWarnings(input, options.inPath, framesWritten, result);
    result->frames = framesWritten;
    meters.finish(framesWritten, result);
    result->audioSeconds = static_cast<double>(framesWritten) / rate;
    result->pluginSeconds = mainStage.seconds();
    result->speed = result->pluginSeconds > 0.0 ? result->audioSeconds / result->pluginSeconds : 0.0;
    result->wallSeconds = seconds(Clock::now() - wallStart);
    *failure = Failure::None;
    return true;
}

namespace {

// The fraction of IN read, for a progress that wants it.
std::function<void(int64_t)> readProgress(const std::function<void(double)>& progress, int64_t expected) {
    if (!progress || expected <= 0) return nullptr;
    return [&progress, expected](int64_t read) { progress(static_cast<double>(read) / expected); };
}

// A pass's figures from its meter's readings; the pass began at start.
void fillMeasurement(MeterReadings readings, Clock::time_point start, Measurement* m) {
    m->readings = std::move(readings);
    m->lufs = m->readings.integratedLufs();
    m->truePeakDb = toDb(m->readings.truePeak);
    m->samplePeakDb = toDb(m->readings.samplePeak);
    m->seconds = seconds(Clock::now() - start);
}

} // namespace

bool measure(const std::string& inPath, const Configuration& config, int blockSize, Measurement* m,
             std::string* error, const std::function<void(double)>& progress) {
    const auto start = Clock::now();
    InputFile input;
    if (!input.open(inPath, error)) return false;
    ChunkMeterOptions options;
    ChunkMeter meter(input.channels(), input.sampleRate(), options);
    PluginStage plugin(config, input.channels(), input.sampleRate(), blockSize, PluginStage::Target::Out);
    if (!plugin.valid()) {
        *error = "the plug-in did not create an instance";
        return false;
    }
    EachChunk meterStage([&](Chunk& c, std::string*) {
        meter.add(c.out.data(), c.frames);
        return true;
    });
    if (!runPipeline(input, {&plugin, &meterStage}, workPool().jobs() > 1, error,
                     readProgress(progress, input.info().frames)))
        return false;
    fillMeasurement(meter.finish(), start, m);
    return true;
}

bool analyseInput(const std::string& inPath, const Configuration& config, int blockSize, int plotWidth,
                  InAnalysis* in, Measurement* idle, std::string* error,
                  const std::function<void(double)>& progress) {
    const auto start = Clock::now();
    InputFile input;
    if (!input.open(inPath, error)) return false;
    const int channels = input.channels(), rate = input.sampleRate();
    const int64_t expected = input.info().frames > 0 ? input.info().frames : 0;
    const int columnCount = std::max(1, plotWidth);
    ChunkMeterOptions inOptions;
    inOptions.columnFrames = expected;
    inOptions.columns = columnCount;
    ChunkMeter inMeter(channels, rate, inOptions);
    ChunkMeter idleMeter(channels, rate, ChunkMeterOptions());
    InColumns columns(channels, expected, columnCount);
    // With the equaliser's bands passed over and the channels chosen automatically, the plug-in at
    // rest hands IN through unchanged (bar the flush of values below 2^-32): IN is its own
    // measurement. Otherwise a second instance runs with the drive far down and Out Gain at 0 dB,
    // its output brought back up by the drive it lacks (a gain of the limiter at rest is 1).
    auto native = [&](int index) { return appliedOf(index, config.values[index]).native; };
    const bool bandsIdle =
        std::trunc(native(params::kEqOnOff)) != 1.0f ||
        (native(params::kBodyBoost) == 0.0f && native(params::kBassBoost) == params::kNeutralBoost &&
         native(params::kMidBoost) == params::kNeutralBoost &&
         native(params::kHiBoost) == params::kNeutralBoost);
    const bool restIsIn = bandsIdle && std::trunc(native(params::kAutoSelectChannels)) == 1.0f;
    Configuration rest = withDrive(config, restingDrive());
    rest.values[params::kOutGain] = params::normalisedForApplied(params::kOutGain, 0.0);
    const float up = static_cast<float>(
        std::pow(10.0, -appliedOf(params::kLimiterGain, rest.values[params::kLimiterGain]).value / 20.0));
    PluginStage plugin(rest, channels, rate, blockSize, PluginStage::Target::Ref);
    if (!plugin.valid()) {
        *error = "the plug-in did not create an instance";
        return false;
    }
    std::vector<float> scaled;
    EachChunk idleStage([&](Chunk& c, std::string*) {
        scaled.resize(c.ref.size());
        for (size_t i = 0; i < c.ref.size(); ++i)
            scaled[i] = c.ref[i] * up;
        idleMeter.add(scaled.data(), c.frames);
        return true;
    });
    EachChunk inStage([&](Chunk& c, std::string*) {
        inMeter.add(c.in.data(), c.frames);
        columns.add(c.in.data(), c.frames, c.first);
        return true;
    });
    std::vector<Stage*> stages;
    if (!restIsIn) stages = {&plugin, &idleStage};
    stages.push_back(&inStage);
    if (!runPipeline(input, stages, workPool().jobs() > 1, error, readProgress(progress, expected)))
        return false;
    const MeterReadings inReadings = inMeter.finish();
    in->valid = true;
    in->columnCount = columnCount;
    in->columnFrames = expected;
    in->stats = statsOf(inReadings, true);
    in->columns = columns.finish();
    for (int c : inReadings.overColumns)
        in->columns[static_cast<size_t>(c)].inOver = true;
    fillMeasurement(restIsIn ? inReadings : idleMeter.finish(), start, idle);
    return true;
}

double loudnessOf(const std::vector<const Measurement*>& parts) {
    std::vector<const MeterReadings*> readings;
    readings.reserve(parts.size());
    for (const Measurement* m : parts)
        readings.push_back(&m->readings);
    return integratedLufs(readings);
}

bool stopWanted() {
    return stopRequested != 0;
}

} // namespace kivmax
