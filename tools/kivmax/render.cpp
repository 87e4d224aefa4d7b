#include "render.h"

#include "host.h"
#include "params.h"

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

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double toDb(double linear) {
    return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

struct Meter {
    ebur128_state* state = nullptr;
    double peak = 0.0;
    int64_t overs = 0;
    int channels = 0;

    bool init(int ch, int rate) {
        channels = ch;
        state = ebur128_init(static_cast<unsigned>(ch), static_cast<unsigned long>(rate),
                             EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
        return state != nullptr;
    }
    ~Meter() {
        if (state) ebur128_destroy(&state);
    }
    void add(const float* interleaved, int64_t frames) {
        if (frames <= 0) return;
        ebur128_add_frames_float(state, interleaved, static_cast<size_t>(frames));
        for (int64_t i = 0; i < frames * channels; ++i) {
            const double a = std::fabs(interleaved[i]);
            if (a > peak) peak = a;
        }
    }
    void countOvers(const float* interleaved, int64_t frames) {
        for (int64_t i = 0; i < frames * channels; ++i)
            if (std::fabs(interleaved[i]) > 1.0f) ++overs;
    }
    SignalStats stats() const {
        SignalStats s;
        double v = 0.0;
        s.integratedLufs = ebur128_loudness_global(state, &v) == EBUR128_SUCCESS ? v : -HUGE_VAL;
        if (!std::isfinite(s.integratedLufs)) s.integratedLufs = -std::numeric_limits<double>::infinity();
        s.rangeLu = ebur128_loudness_range(state, &v) == EBUR128_SUCCESS ? v : 0.0;
        double tp = 0.0;
        for (int c = 0; c < channels; ++c) {
            double p = 0.0;
            if (ebur128_true_peak(state, static_cast<unsigned>(c), &p) == EBUR128_SUCCESS) tp = std::max(tp, p);
        }
        s.truePeakDbtp = toDb(tp);
        s.samplePeakDbfs = toDb(peak);
        s.overs = overs;
        return s;
    }
};

struct Configuration {
    int program = 0;
    std::vector<Assignment> assignments;
};

void configure(PluginInstance& plugin, const Configuration& config, const Assignment* extra) {
    plugin.setProgram(config.program);
    for (const Assignment& a : config.assignments) plugin.setParameter(a.index, a.normalised);
    if (extra) plugin.setParameter(extra->index, extra->normalised);
}

// How the output of a mono file is taken: the plug-in processes the one buffer as its left channel
// and copies it to both outputs, unless channels are forced to the right one.
int monoOutputChannel(const PluginInstance& plugin) {
    const int autoSelect = findParameter(plugin, "Auto Select Channels");
    const int force = findParameter(plugin, "Force Channels S/L/R");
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

// The ratio between the drive of the render and the drive of the reference instance, measured on
// a quiet tone that neither limits: both share the equaliser, so their outputs differ by the two
// input gains alone.
double measureDriveRatio(const Configuration& config, const Assignment& referenceDrive, int rate, int block, bool mono) {
    PluginInstance a, b;
    if (!a.valid() || !b.valid()) return 0.0;
    configure(a, config, nullptr);
    configure(b, config, &referenceDrive);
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
            const float v = static_cast<float>(std::ldexp(std::sin(2.0 * M_PI * 997.0 * (done + i) / rate), -7));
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

} // namespace

void requestStop() { stopRequested = 1; }

bool render(const RenderOptions& options, RenderResult* result, std::string* error) {
    const auto wallStart = Clock::now();
    *result = RenderResult();
    result->inPath = options.inPath;
    result->outPath = options.outPath;

    if (options.blockSize < 1 || options.blockSize > 65536) {
        *error = "--block " + std::to_string(options.blockSize) + ": the block size lies between 1 and 65536";
        return false;
    }
    const int block = options.blockSize;

    InputFile input;
    if (!input.open(options.inPath, error)) return false;
    const int channels = input.channels();
    const int rate = input.sampleRate();
    const bool mono = channels == 1;

    int sfFormat = 0;
    SampleFormat sample;
    if (!chooseOutputFormat(options.outPath, input.info().format, options.format, &sfFormat, &sample, error))
        return false;

    // Settings: resolved on a probe instance, then given to every instance the same way.
    PluginInstance probe;
    if (!probe.valid()) {
        *error = "the plug-in did not create an instance";
        return false;
    }
    Configuration config;
    config.program = options.program < 0 ? probe.program() : options.program;
    if (config.program < 0 || config.program >= probe.numPrograms()) {
        *error = "--program " + std::to_string(config.program) + ": the programs are 0 to " +
                 std::to_string(probe.numPrograms() - 1);
        return false;
    }
    probe.setProgram(config.program);
    for (const std::string& text : options.sets) {
        Assignment a;
        if (!resolveAssignment(probe, text, &a, error)) return false;
        probe.setParameter(a.index, a.normalised);
        config.assignments.push_back(a);
    }
    const int driveIndex = findParameter(probe, "Limiter Gain");
    Assignment referenceDrive;
    if (driveIndex < 0 || !resolveAssignment(probe, "Limiter Gain=-40 dB", &referenceDrive, error)) {
        *error = "the plug-in has no Limiter Gain to measure gain reduction with";
        return false;
    }

    result->sampleRate = rate;
    result->channels = channels;
    result->blockSize = block;
    result->program = config.program;
    result->programName = trim(probe.programName());
    for (const Assignment& a : config.assignments) {
        const std::string name = readableName(probe.paramName(a.index));
        const std::string value = displayWithLabel(probe, a.index);
        auto it = std::find_if(result->changed.begin(), result->changed.end(), [&](const Setting& s) { return s.name == name; });
        if (it != result->changed.end()) it->value = value;
        else result->changed.push_back({name, value});
    }
    result->outFormat = sampleFormatName(sample);
    if (sample == SampleFormat::Pcm16 || sample == SampleFormat::Pcm24)
        result->outFormat += options.dither ? " with TPDF dither" : " without dither";

    const double driveRatio = measureDriveRatio(config, referenceDrive, rate, block, mono);

    PluginInstance main, reference;
    if (!main.valid() || !reference.valid()) {
        *error = "the plug-in did not create an instance";
        return false;
    }
    configure(main, config, nullptr);
    configure(reference, config, &referenceDrive);
    const int monoChannel = mono ? monoOutputChannel(main) : 0;
    const int delay = std::max(0, main.initialDelay());
    result->latency = delay;

    Meter inMeter, outMeter;
    if (!inMeter.init(channels, rate) || !outMeter.init(channels, rate)) {
        *error = "libebur128 could not measure " + std::to_string(rate) + " Hz";
        return false;
    }

    OutputFile output;
    if (!output.open(options.outPath, sfFormat, sample, channels, rate, options.dither, error)) return false;

    const int64_t expectedFrames = input.info().frames > 0 ? input.info().frames : 0;
    const int columnCount = std::max(1, options.plotWidth);
    std::vector<Column> columns(static_cast<size_t>(columnCount));
    std::vector<double> inSquares(columns.size(), 0.0), outSquares(columns.size(), 0.0), grSums(columns.size(), 0.0);
    std::vector<int64_t> inCounts(columns.size(), 0), outCounts(columns.size(), 0);
    auto columnOf = [&](int64_t frame) {
        if (expectedFrames <= 0) return 0;
        const int64_t c = frame * columnCount / expectedFrames;
        return static_cast<int>(std::clamp<int64_t>(c, 0, columnCount - 1));
    };

    main.start(rate, block);
    reference.start(rate, block);

    Planar in(block), outMain(block), outRef(block);
    float* inputs[2] = {in.ptr[0], mono ? in.ptr[0] : in.ptr[1]};
    std::vector<float> readBuffer(static_cast<size_t>(block) * channels);
    std::vector<float> writeBuffer(static_cast<size_t>(block) * channels);

    Progress progress(options.progress);
    int64_t framesRead = 0;    // frames taken from IN
    int64_t framesFed = 0;     // frames passed to the plug-in, IN and then the silent tail
    int64_t framesWritten = 0; // frames of OUT
    bool inputDone = false;
    double grSum = 0.0, grMax = 0.0, lastGr = 0.0;
    Clock::duration pluginTime{};

    while (!inputDone || framesWritten < framesRead) {
        if (stopRequested) {
            *error = "interrupted; " + options.outPath + " was not written";
            output.abandon();
            progress.finish();
            return false;
        }
        int got = 0;
        if (!inputDone) {
            got = static_cast<int>(input.read(readBuffer.data(), block));
            if (got < block) inputDone = true;
            inMeter.add(readBuffer.data(), got);
            inMeter.countOvers(readBuffer.data(), got);
            for (int i = 0; i < got; ++i) {
                const int64_t frame = framesRead + i;
                const int col = columnOf(frame);
                Column& column = columns[static_cast<size_t>(col)];
                for (int c = 0; c < channels; ++c) {
                    const float v = readBuffer[static_cast<size_t>(i * channels + c)];
                    column.inMin = std::min(column.inMin, v);
                    column.inMax = std::max(column.inMax, v);
                    inSquares[static_cast<size_t>(col)] += static_cast<double>(v) * v;
                }
                ++inCounts[static_cast<size_t>(col)];
            }
            framesRead += got;
        }
        // After the end of IN the plug-in gets silence until its delay has come out.
        const int64_t wanted = inputDone ? std::min<int64_t>(block, framesRead + delay - framesFed) : block;
        const int n = static_cast<int>(std::max<int64_t>(wanted, got));
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) {
            const bool have = i < got;
            in.l[static_cast<size_t>(i)] = have ? readBuffer[static_cast<size_t>(i * channels)] : 0.0f;
            in.r[static_cast<size_t>(i)] = have && !mono ? readBuffer[static_cast<size_t>(i * channels + 1)] : 0.0f;
        }
        outMain.clear();
        outRef.clear();
        const auto t0 = Clock::now();
        main.process(inputs, outMain.ptr, n);
        pluginTime += Clock::now() - t0;
        reference.process(inputs, outRef.ptr, n);

        // Output frame m is the plug-in's output frame m + delay.
        int count = 0;
        for (int i = 0; i < n; ++i) {
            const int64_t m = framesFed + i - delay;
            if (m < 0 || m >= framesRead) continue;
            double worst = -1.0; // smallest gain of the channels, -1 when none can be measured
            for (int c = 0; c < channels; ++c) {
                const int src = mono ? monoChannel : c;
                const float y = outMain.ptr[src][i];
                writeBuffer[static_cast<size_t>(count * channels + c)] = y;
                const double r = static_cast<double>(outRef.ptr[src][i]) * driveRatio;
                if (std::fabs(r) > 1e-6 && (r > 0) == (y > 0)) {
                    const double g = std::min(1.0, static_cast<double>(y) / r);
                    if (worst < 0.0 || g < worst) worst = g;
                }
            }
            const double gr = worst > 0.0 ? -toDb(worst) : worst == 0.0 ? 120.0 : lastGr;
            lastGr = gr;
            grSum += gr;
            grMax = std::max(grMax, gr);
            const int col = columnOf(m);
            Column& column = columns[static_cast<size_t>(col)];
            column.grMaxDb = std::max(column.grMaxDb, static_cast<float>(gr));
            grSums[static_cast<size_t>(col)] += gr;
            ++count;
        }
        if (count > 0) {
            outMeter.countOvers(writeBuffer.data(), count);
            if (!output.write(writeBuffer.data(), count, error)) {
                output.abandon();
                progress.finish();
                return false;
            }
            outMeter.add(writeBuffer.data(), count);
            for (int i = 0; i < count; ++i) {
                const int col = columnOf(framesWritten + i);
                Column& column = columns[static_cast<size_t>(col)];
                for (int c = 0; c < channels; ++c) {
                    const float v = writeBuffer[static_cast<size_t>(i * channels + c)];
                    column.outMin = std::min(column.outMin, v);
                    column.outMax = std::max(column.outMax, v);
                    outSquares[static_cast<size_t>(col)] += static_cast<double>(v) * v;
                }
                ++outCounts[static_cast<size_t>(col)];
            }
            framesWritten += count;
        }
        framesFed += n;
        progress.update(expectedFrames > 0 ? static_cast<double>(framesWritten) / expectedFrames : 0.0);
    }
    main.stop();
    reference.stop();
    progress.finish();

    if (!output.commit(error)) return false;

    for (size_t c = 0; c < columns.size(); ++c) {
        if (inCounts[c] > 0) columns[c].inRms = static_cast<float>(std::sqrt(inSquares[c] / (inCounts[c] * channels)));
        if (outCounts[c] > 0) {
            columns[c].outRms = static_cast<float>(std::sqrt(outSquares[c] / (outCounts[c] * channels)));
            columns[c].grMeanDb = static_cast<float>(grSums[c] / outCounts[c]);
        }
    }

    result->frames = framesWritten;
    result->in = inMeter.stats();
    result->out = outMeter.stats();
    result->grMaxDb = driveRatio > 0.0 ? grMax : std::nan("");
    result->grMeanDb = driveRatio > 0.0 && framesWritten > 0 ? grSum / framesWritten : driveRatio > 0.0 ? 0.0 : std::nan("");
    result->audioSeconds = static_cast<double>(framesWritten) / rate;
    result->pluginSeconds = seconds(pluginTime);
    result->speed = result->pluginSeconds > 0.0 ? result->audioSeconds / result->pluginSeconds : 0.0;
    result->columns = std::move(columns);
    result->wallSeconds = seconds(Clock::now() - wallStart);
    return true;
}

} // namespace kivmax
