#include "render.h"

#include "host.h"
#include "params.h"
#include "settings_file.h"
#include "true_peak.h"

#include <ebur128.h>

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

volatile std::sig_atomic_t stopRequested = 0;

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double toDb(double linear) {
    return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

struct Meter {
    ebur128_state* state = nullptr;
    TruePeakMeter* truePeak = nullptr;
    double peak = 0.0;
    int64_t overs = 0;
    int channels = 0;

    bool init(int ch, int rate, int mode) {
        channels = ch;
        state = ebur128_init(static_cast<unsigned>(ch), static_cast<unsigned long>(rate), mode);
        truePeak = new TruePeakMeter(ch);
        return state != nullptr && truePeak->valid();
    }
    ~Meter() {
        if (state) ebur128_destroy(&state);
        delete truePeak;
    }
    // Hands the loudness state over (for an album's sum).
    std::shared_ptr<void> release() {
        ebur128_state* s = state;
        state = nullptr;
        return std::shared_ptr<void>(s, [](void* p) {
            auto* st = static_cast<ebur128_state*>(p);
            ebur128_destroy(&st);
        });
    }
    void add(const float* interleaved, int64_t frames) {
        if (frames <= 0) return;
        ebur128_add_frames_float(state, interleaved, static_cast<size_t>(frames));
        truePeak->add(interleaved, frames);
        for (int64_t i = 0; i < frames * channels; ++i) {
            const double a = std::fabs(interleaved[i]);
            if (a > peak) peak = a;
            if (a > 1.0) ++overs;
        }
    }
    SignalStats stats() {
        SignalStats s;
        double v = 0.0;
        s.integratedLufs = ebur128_loudness_global(state, &v) == EBUR128_SUCCESS ? v : -HUGE_VAL;
        if (!std::isfinite(s.integratedLufs)) s.integratedLufs = -std::numeric_limits<double>::infinity();
        s.rangeLu = ebur128_loudness_range(state, &v) == EBUR128_SUCCESS ? v : 0.0;
        s.truePeakDbtp = toDb(std::max(truePeak->peak(), peak));
        s.samplePeakDbfs = toDb(peak);
        s.overs = overs;
        return s;
    }
};

// How the output of a mono file is taken: the plug-in processes the one buffer as its left channel
// and copies it to both outputs, unless channels are forced to the right one.
int monoOutputChannel(const PluginInstance& plugin) {
    const int autoSelect = findParameter("Auto Select Channels");
    const int force = findParameter("Force Channels S/L/R");
    if (autoSelect < 0 || force < 0) return 0;
    if (std::trunc(plugin.getParameter(autoSelect) * nativeMax(autoSelect)) == 1.0f) return 0;
    return std::trunc(plugin.getParameter(force) * nativeMax(force)) == 2.0f ? 1 : 0;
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
    const int total = delay + 8192;
    Planar in(block), oa(block), ob(block);
    float* inputs[2] = {in.ptr[0], mono ? in.ptr[0] : in.ptr[1]};
    const int channel = mono ? monoOutputChannel(a) : -1;
    double sa = 0.0, sb = 0.0;
    for (int done = 0; done < total;) {
        const int n = std::min(block, total - done);
        for (int i = 0; i < n; ++i) {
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
            std::fprintf(stderr, "\r%*s\r", 60, "");
            std::fflush(stderr);
        }
    }

  private:
    bool enabled_;
    bool shown_ = false;
    Clock::time_point last_;
};

// IN through one instance (and a reference one, when given), latency compensated. onInput sees
// IN's frames as read; onOutput sees OUT's frames (interleaved, IN's channel count) with the
// reference instance's output beside them (null without one). False when stopped or a sink fails.
template <typename OnInput, typename OnOutput>
bool runPass(InputFile& input, const Configuration& config, const Configuration* referenceConfig, int block,
             OnInput&& onInput, OnOutput&& onOutput, double* pluginSeconds, int* latency,
             std::string* error) {
    const int channels = input.channels();
    const int rate = input.sampleRate();
    const bool mono = channels == 1;
    PluginInstance main;
    std::unique_ptr<PluginInstance> reference;
    if (referenceConfig) reference = std::make_unique<PluginInstance>();
    if (!main.valid() || (reference && !reference->valid())) {
        *error = "the plug-in did not create an instance";
        return false;
    }
    config.apply(main);
    if (reference) referenceConfig->apply(*reference);
    const int monoChannel = mono ? monoOutputChannel(main) : 0;
    const int delay = std::max(0, main.initialDelay());
    if (latency) *latency = delay;
    main.start(rate, block);
    if (reference) reference->start(rate, block);

    Planar in(block), outMain(block), outRef(block);
    float* inputs[2] = {in.ptr[0], mono ? in.ptr[0] : in.ptr[1]};
    std::vector<float> readBuffer(static_cast<size_t>(block) * channels);
    std::vector<float> writeBuffer(static_cast<size_t>(block) * channels);
    std::vector<float> refBuffer(reference ? static_cast<size_t>(block) * channels : 0);
    int64_t framesRead = 0, framesFed = 0, framesOut = 0;
    bool inputDone = false;
    Clock::duration pluginTime{};
    while (!inputDone || framesOut < framesRead) {
        if (stopRequested) {
            *error = "interrupted";
            return false;
        }
        int got = 0;
        if (!inputDone) {
            got = static_cast<int>(input.read(readBuffer.data(), block));
            if (got < block) inputDone = true;
            if (got > 0 && !onInput(readBuffer.data(), got, framesRead)) return false;
            framesRead += got;
        }
        // After the end of IN the plug-in gets silence until its delay has come out.
        const int64_t wanted = inputDone ? std::min<int64_t>(block, framesRead + delay - framesFed) : block;
        const int n = static_cast<int>(std::max<int64_t>(wanted, got));
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) {
            const bool have = i < got;
            in.l[static_cast<size_t>(i)] = have ? readBuffer[static_cast<size_t>(i * channels)] : 0.0f;
            in.r[static_cast<size_t>(i)] =
                have && !mono ? readBuffer[static_cast<size_t>(i * channels + 1)] : 0.0f;
        }
        outMain.clear();
        const auto t0 = Clock::now();
        main.process(inputs, outMain.ptr, n);
        pluginTime += Clock::now() - t0;
        if (reference) {
            outRef.clear();
            reference->process(inputs, outRef.ptr, n);
        }
        // Output frame m is the plug-in's output frame m + delay.
        int count = 0;
        for (int i = 0; i < n; ++i) {
            const int64_t m = framesFed + i - delay;
            if (m < 0 || m >= framesRead) continue;
            for (int c = 0; c < channels; ++c) {
                const int src = mono ? monoChannel : c;
                writeBuffer[static_cast<size_t>(count * channels + c)] = outMain.ptr[src][i];
                if (reference) refBuffer[static_cast<size_t>(count * channels + c)] = outRef.ptr[src][i];
            }
            ++count;
        }
        if (count > 0 &&
            !onOutput(writeBuffer.data(), reference ? refBuffer.data() : nullptr, count, framesOut))
            return false;
        framesOut += count;
        framesFed += n;
    }
    main.stop();
    if (reference) reference->stop();
    if (pluginSeconds) *pluginSeconds = seconds(pluginTime);
    return true;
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

std::string framesText(int64_t frames) {
    return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

} // namespace

void requestStop(int signal) {
    if (!stopRequested) stopRequested = signal > 0 ? signal : SIGINT;
}
int stopSignal() {
    return stopRequested;
}

void Configuration::apply(PluginInstance& plugin) const {
    plugin.setProgram(program);
    for (int i = 0; i < params::kNumParams; ++i)
        plugin.setParameter(i, values[i]);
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
    return out;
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

    if (options.blockSize < 1 || options.blockSize > 65536) {
        *error = "--block " + std::to_string(options.blockSize) + ": the block size lies between 1 and 65536";
        return false;
    }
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
    if (!chooseOutputFormat(options.outPath, input.info().format, options.format, &sfFormat, &sample, error))
        return false;
    std::string sizeNote;
    if (!formatForLength(options.outPath, &sfFormat, input.info().frames, channels, &sizeNote, error))
        return false;
    if (!sizeNote.empty()) result->warnings.push_back(sizeNote);

    result->sampleRate = rate;
    result->channels = channels;
    result->blockSize = block;
    result->program = config.program;
    result->programName = config.programName;
    result->settings = settingsOf(config);
    result->outFormat = sampleFormatName(sample);
    if (sample == SampleFormat::Pcm16 || sample == SampleFormat::Pcm24)
        result->outFormat += options.dither ? " with TPDF dither" : " without dither";

    const bool measuring = options.measure;
    const bool full = measuring && !options.outputOnly; // IN, gain reduction and the plot's columns too
    result->measured = measuring;
    // The reference instance runs with the drive far down, so that it never limits: the ratio of
    // the two outputs is the gain reduction.
    const float referenceDrive = params::normalisedForApplied(params::kLimiterGain, -40.0);
    const Configuration referenceConfig = withDrive(config, referenceDrive);
    const double driveRatio = full ? measureDriveRatio(config, referenceDrive, rate, block, mono) : 0.0;

    Meter inMeter, outMeter;
    if (measuring && ((full && !inMeter.init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_LRA)) ||
                      !outMeter.init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_LRA))) {
        *error = "libebur128 could not measure " + std::to_string(rate) + " Hz";
        return false;
    }

    *failure = Failure::File;
    OutputFile output;
    if (!output.open(options.outPath, sfFormat, sample, channels, rate, options.dither, error)) return false;

    const int64_t expectedFrames = input.info().frames > 0 ? input.info().frames : 0;
    const int columnCount = full ? std::max(1, options.plotWidth) : 1;
    std::vector<Column> columns(static_cast<size_t>(columnCount));
    std::vector<double> inSquares(columns.size(), 0.0), outSquares(columns.size(), 0.0),
        grSums(columns.size(), 0.0);
    std::vector<int64_t> inCounts(columns.size(), 0), outCounts(columns.size(), 0);
    auto columnOf = [&](int64_t frame) {
        if (expectedFrames <= 0) return 0;
        const int64_t c = frame * columnCount / expectedFrames;
        return static_cast<int>(std::clamp<int64_t>(c, 0, columnCount - 1));
    };

    Progress progress(options.progress);
    double grSum = 0.0, grMax = 0.0, lastGr = 0.0;
    int64_t framesWritten = 0;
    TypicalPeak inTypical(columns.size()), outTypical(columns.size());
    // One frame of the input or the output into its column: the extremes, the squares for the RMS,
    // the frame count and the short-span peaks.
    auto addFrame = [&](const float* frame, int col, float Column::*lowest, float Column::*highest,
                        std::vector<double>& squares, std::vector<int64_t>& counts, TypicalPeak& typical) {
        Column& column = columns[static_cast<size_t>(col)];
        for (int c = 0; c < channels; ++c) {
            const float v = frame[c];
            column.*lowest = std::min(column.*lowest, v);
            column.*highest = std::max(column.*highest, v);
            squares[static_cast<size_t>(col)] += static_cast<double>(v) * v;
        }
        ++counts[static_cast<size_t>(col)];
        typical.add(col, frame, channels);
    };

    auto onInput = [&](const float* frames, int count, int64_t first) {
        if (!full) return true;
        inMeter.add(frames, count);
        for (int i = 0; i < count; ++i)
            addFrame(frames + static_cast<size_t>(i * channels), columnOf(first + i), &Column::inMin,
                     &Column::inMax, inSquares, inCounts, inTypical);
        return true;
    };
    std::vector<double> frameGr(full ? static_cast<size_t>(block) : 0);
    auto onOutput = [&](float* frames, const float* ref, int count, int64_t first) {
        // The gain reduction from the plug-in's output as it comes, before it is quantised: dither
        // and rounding on silence are no reduction.
        for (int i = 0; full && i < count; ++i) {
            double worst = -1.0; // smallest gain of the channels, -1 when none can be measured
            for (int c = 0; c < channels; ++c) {
                const float y = frames[static_cast<size_t>(i * channels + c)];
                const double r = static_cast<double>(ref[static_cast<size_t>(i * channels + c)]) * driveRatio;
                if (std::fabs(r) > 1e-6 && (r > 0) == (y > 0)) {
                    const double g = std::min(1.0, static_cast<double>(y) / r);
                    if (worst < 0.0 || g < worst) worst = g;
                }
            }
            const double gr = worst > 0.0 ? -toDb(worst) : worst == 0.0 ? 120.0 : lastGr;
            lastGr = gr;
            frameGr[static_cast<size_t>(i)] = gr;
        }
        if (!output.write(frames, count, error)) return false;
        if (measuring) outMeter.add(frames, count);
        if (full) {
            for (int i = 0; i < count; ++i) {
                const double gr = frameGr[static_cast<size_t>(i)];
                grSum += gr;
                grMax = std::max(grMax, gr);
                const int col = columnOf(first + i);
                Column& column = columns[static_cast<size_t>(col)];
                column.grMaxDb = std::max(column.grMaxDb, static_cast<float>(gr));
                grSums[static_cast<size_t>(col)] += gr;
                addFrame(frames + static_cast<size_t>(i * channels), col, &Column::outMin, &Column::outMax,
                         outSquares, outCounts, outTypical);
            }
        }
        framesWritten += count;
        progress.update(expectedFrames > 0 ? static_cast<double>(framesWritten) / expectedFrames : 0.0);
        return true;
    };
    double pluginSeconds = 0.0;
    const bool ok = runPass(input, config, full ? &referenceConfig : nullptr, block, onInput, onOutput,
                            &pluginSeconds, &result->latency, error);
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

    if (input.truncated())
        result->warnings.push_back(options.inPath +
                                   " is truncated: its header announces more audio than the file holds; " +
                                   framesText(framesWritten) + " present were rendered");
    else if (!input.damage().empty())
        result->warnings.push_back(options.inPath + " is truncated or damaged: " + input.damage() + "; the " +
                                   framesText(framesWritten) + " decoded were rendered");
    if (input.nonFinite() > 0)
        result->warnings.push_back(
            options.inPath + " holds " + std::to_string(input.nonFinite()) +
            " samples that are not numbers (NaN or infinite); they were processed as silence");

    for (size_t c = 0; c < columns.size(); ++c) {
        if (inCounts[c] > 0)
            columns[c].inRms = static_cast<float>(std::sqrt(inSquares[c] / (inCounts[c] * channels)));
        if (outCounts[c] > 0) {
            columns[c].outRms = static_cast<float>(std::sqrt(outSquares[c] / (outCounts[c] * channels)));
            columns[c].grMeanDb = static_cast<float>(grSums[c] / outCounts[c]);
        }
        columns[c].inTypical = inTypical.of(c);
        columns[c].outTypical = outTypical.of(c);
    }

    result->frames = framesWritten;
    if (measuring) result->out = outMeter.stats();
    if (full) {
        result->in = inMeter.stats();
        // The columns where IN and OUT pass 0 dBTP.
        for (int64_t f : inMeter.truePeak->overFrames())
            columns[static_cast<size_t>(columnOf(f))].inOver = true;
        for (int64_t f : outMeter.truePeak->overFrames())
            columns[static_cast<size_t>(columnOf(f))].outOver = true;
        result->grMaxDb = driveRatio > 0.0 ? grMax : std::nan("");
        result->grMeanDb = driveRatio > 0.0 && framesWritten > 0 ? grSum / framesWritten
                           : driveRatio > 0.0                    ? 0.0
                                                                 : std::nan("");
    }
    result->audioSeconds = static_cast<double>(framesWritten) / rate;
    result->pluginSeconds = pluginSeconds;
    result->speed = pluginSeconds > 0.0 ? result->audioSeconds / pluginSeconds : 0.0;
    result->columns = std::move(columns);
    result->wallSeconds = seconds(Clock::now() - wallStart);
    *failure = Failure::None;
    return true;
}

bool measure(const std::string& inPath, const Configuration& config, int blockSize, Measurement* m,
             std::string* error) {
    InputFile input;
    if (!input.open(inPath, error)) return false;
    Meter meter;
    if (!meter.init(input.channels(), input.sampleRate(), EBUR128_MODE_I)) {
        *error = "libebur128 could not measure " + std::to_string(input.sampleRate()) + " Hz";
        return false;
    }
    auto onInput = [](const float*, int, int64_t) { return true; };
    auto onOutput = [&](const float* frames, const float*, int count, int64_t) {
        meter.add(frames, count);
        return true;
    };
    if (!runPass(input, config, nullptr, blockSize, onInput, onOutput, nullptr, nullptr, error)) return false;
    const SignalStats s = meter.stats();
    m->lufs = s.integratedLufs;
    m->truePeakDb = s.truePeakDbtp;
    m->samplePeakDb = s.samplePeakDbfs;
    m->loudness = meter.release();
    return true;
}

double loudnessOf(const std::vector<const Measurement*>& parts) {
    std::vector<ebur128_state*> states;
    for (const Measurement* m : parts)
        if (m->loudness) states.push_back(static_cast<ebur128_state*>(m->loudness.get()));
    double v = 0.0;
    if (states.empty() ||
        ebur128_loudness_global_multiple(states.data(), states.size(), &v) != EBUR128_SUCCESS ||
        !std::isfinite(v))
        return -std::numeric_limits<double>::infinity();
    return v;
}

} // namespace kivmax
