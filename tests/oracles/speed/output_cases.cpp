#include "tests/oracles/speed/output_cases.h"

#include "bench/peers/music_signal.h"
#include "formats/vst2/Maximizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace speedcheck {

namespace {

intptr_t KIV_VSTCALL hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == vst2::audioMasterVersion) return 2400;
    return 0; // pins: connected
}

// Native value to the host's normalised view.
Setting native(int32_t index, float value) {
    return {index, value / params::kParamTable[index].max};
}

// Integer noise in -1..1, the same on every machine.
struct Noise {
    uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(static_cast<int32_t>(state)) / 2147483648.0;
    }
};

// A sine by rotation: only multiplications and additions after the first step.
struct Oscillator {
    double c, s, x = 1.0, y = 0.0;
    Oscillator(double hz, double rate, double phase)
        : c(std::cos(6.283185307179586 * hz / rate)), s(std::sin(6.283185307179586 * hz / rate)) {
        x = std::cos(phase);
        y = std::sin(phase);
    }
    double next() {
        const double nx = x * c - y * s;
        const double ny = x * s + y * c;
        x = nx;
        y = ny;
        return y;
    }
};

void makeSignal(Signal kind, int32_t frames, float rate, int channel, std::vector<float>& out) {
    out.assign(static_cast<size_t>(frames), 0.0f);
    Noise noise{channel == 0 ? 1234567u : 7654321u};
    switch (kind) {
    case Signal::Music: {
        Oscillator a(110.0 + channel, rate, 0.3 * channel), b(277.2, rate, 1.0 + channel),
            c(659.3 - 2 * channel, rate, 2.0);
        Oscillator kick(58.0, rate, 0.0);
        double burst = 0.0, kickEnv = 0.0;
        for (int32_t i = 0; i < frames; ++i) {
            if (i % 11025 == 0) burst = 0.6;
            if (i % 22050 == 0) kickEnv = 1.0;
            burst *= 0.9985;
            kickEnv *= 0.9995;
            const double v = 0.4 * a.next() + 0.3 * b.next() + 0.2 * c.next() + burst * noise.next() +
                             0.9 * kickEnv * kick.next();
            out[static_cast<size_t>(i)] = static_cast<float>(2.0 * v);
        }
        break;
    }
    case Signal::Sine3Hz: {
        Oscillator o(3.0, rate, channel * 0.5);
        for (int32_t i = 0; i < frames; ++i)
            out[static_cast<size_t>(i)] = static_cast<float>(2.0 * o.next());
        break;
    }
    case Signal::Sine05: {
        Oscillator o(441.0, rate, channel * 0.25);
        for (int32_t i = 0; i < frames; ++i)
            out[static_cast<size_t>(i)] = static_cast<float>(0.5 * o.next());
        break;
    }
    case Signal::Dc:
        std::fill(out.begin(), out.end(), channel == 0 ? 1.5f : -1.2f);
        break;
    case Signal::Noise20:
        for (int32_t i = 0; i < frames; ++i)
            out[static_cast<size_t>(i)] = static_cast<float>(10.0 * noise.next());
        break;
    case Signal::Quiet: {
        // Values on both sides of the flush threshold, exact zeros, subnormals and a few loud ones.
        const float values[] = {0.0f,   1e-10f,  -1e-10f, 0x1p-32f, -0x1p-32f, 0x1.fffffep-33f,
                                1e-40f, -1e-38f, 3e-10f,  1e-6f,    -1e-5f,    0.0f,
                                0.0f,   1.25f,   -0.75f,  0.0f};
        for (int32_t i = 0; i < frames; ++i) {
            noise.next();
            out[static_cast<size_t>(i)] = values[(noise.state >> 20) % 16];
        }
        break;
    }
    case Signal::Clicks:
        for (int32_t i = 0; i < frames; ++i) {
            const int32_t k = i % 500;
            if (k < 6)
                out[static_cast<size_t>(i)] = static_cast<float>((channel ? -1.7 : 1.7) * (6 - k) / 6.0);
        }
        break;
    case Signal::Steps: {
        // Plateaus of many lengths: long constant runs, sign changes, exact zeros.
        const float levels[] = {0.5f, 1.3f, 1.3f, -1.3f, 2.5f, 0.0f, -0.2f, 1.05f, -3.0f, 0.0f, 0.0f, 0.8f};
        int32_t i = 0, step = 0;
        while (i < frames) {
            noise.next();
            const int32_t length = 1 + static_cast<int32_t>((noise.state >> 16) % 900);
            const float level = levels[(step++ + channel) % 12];
            for (int32_t k = 0; k < length && i < frames; ++k)
                out[static_cast<size_t>(i++)] = level;
        }
        break;
    }
    case Signal::Song: // made by makeInput
        break;
    case Signal::Jitter: {
        // A few levels in random order with many repeats: differences of exactly 0, zeros of both
        // signs, turns at equal magnitudes, peaks of exactly full scale.
        const float levels[] = {-1.25f, -1.0f, -0.5f, -0.0f, 0.0f, 0.5f, 1.0f, 1.25f, 0.75f, -0.75f};
        float last = 0.0f;
        for (int32_t i = 0; i < frames; ++i) {
            noise.next();
            const uint32_t pick = (noise.state >> 20) % 14;
            if (pick < 10) last = levels[pick];
            out[static_cast<size_t>(i)] = last;
        }
        break;
    }
    }
}

struct Hash {
    uint64_t h = 1469598103934665603ull;
    void add(uint32_t w) {
        for (int b = 0; b < 4; ++b) {
            h ^= (w >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    void add(float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        add(w);
    }
};

std::vector<Case> buildCases() {
    const int32_t second = 44100;
    std::vector<Case> t;
    auto add = [&](std::string name, Signal s, int32_t frames, std::vector<int32_t> blocks,
                   std::vector<Setting> settings) {
        Case c;
        c.name = std::move(name);
        c.signal = s;
        c.frames = frames;
        c.blocks = std::move(blocks);
        c.settings = std::move(settings);
        t.push_back(c);
        return &t.back();
    };
    // Defaults over every signal.
    add("defaults-music", Signal::Music, 2 * second, {2048}, {});
    add("defaults-sine3hz", Signal::Sine3Hz, 2 * second, {2048}, {});
    add("defaults-sine05", Signal::Sine05, second, {512}, {});
    add("defaults-dc", Signal::Dc, second, {2048}, {});
    add("defaults-noise20", Signal::Noise20, second, {2048}, {});
    add("defaults-quiet", Signal::Quiet, second, {1000}, {});
    add("defaults-clicks", Signal::Clicks, second, {2048}, {});
    add("defaults-steps", Signal::Steps, 2 * second, {2048}, {});
    // Levels with repeats, zeros and exact full scale: the limiter core's tests on equal values.
    add("jitter-defaults", Signal::Jitter, second, {2048}, {});
    add("jitter-full-nolink", Signal::Jitter, second, {512},
        {native(params::kAlgorithm, 0), native(params::kStereoLink, 0)});
    add("jitter-falling", Signal::Jitter, second, {2048}, {native(params::kAlgorithm, 2)});
    add("jitter-smoothsk-hot", Signal::Jitter, second, {2048},
        {native(params::kAlgorithm, 4), native(params::kLimiterGain, 300)});
    // Block sizes, including ones that do not divide the signal and change from block to block.
    add("blocks-32-music", Signal::Music, second, {32}, {});
    add("blocks-mixed-music", Signal::Music, second, {1, 7, 300, 2048, 64, 1999}, {});
    add("blocks-1-steps", Signal::Steps, second / 4, {1}, {});
    // Every algorithm.
    const char* algorithmNames[] = {"full", "smooth", "falling", "fullsk", "smoothsk", "fallingsk"};
    for (int a = 0; a <= 5; ++a)
        for (Signal s : {Signal::Music, Signal::Steps, Signal::Noise20})
            add(std::string("algorithm-") + algorithmNames[a] +
                    (s == Signal::Music   ? "-music"
                     : s == Signal::Steps ? "-steps"
                                          : "-noise20"),
                s, second, {2048}, {native(params::kAlgorithm, static_cast<float>(a))});
    add("algorithm-falling-dc", Signal::Dc, second, {2048}, {native(params::kAlgorithm, 2)});
    add("algorithm-falling-sine3hz", Signal::Sine3Hz, 2 * second, {2048}, {native(params::kAlgorithm, 2)});
    add("algorithm-smooth-sine3hz", Signal::Sine3Hz, 2 * second, {2048}, {native(params::kAlgorithm, 1)});
    // Knee speeds, ramp lengths, link.
    add("knee-slow-music", Signal::Music, second, {2048}, {native(params::kSoftKnee, 0)});
    add("knee-medium-noise20", Signal::Noise20, second, {2048}, {native(params::kSoftKnee, 1)});
    add("dullsharp-0-music", Signal::Music, second, {2048}, {native(params::kDullSharp, 0)});
    add("dullsharp-162-music", Signal::Music, second, {2048}, {native(params::kDullSharp, 162)});
    add("dullsharp-0-smooth-steps", Signal::Steps, second, {2048},
        {native(params::kDullSharp, 0), native(params::kAlgorithm, 1)});
    add("link-off-music", Signal::Music, second, {2048}, {native(params::kStereoLink, 0)});
    add("link-off-falling-clicks", Signal::Clicks, second, {2048},
        {native(params::kStereoLink, 0), native(params::kAlgorithm, 5)});
    // Gains.
    add("gains-hot-music", Signal::Music, second, {2048},
        {native(params::kLimiterGain, 393), native(params::kOutGain, 150)});
    add("gains-low-quiet", Signal::Quiet, second, {2048},
        {native(params::kLimiterGain, 8), native(params::kOutGain, 20)});
    add("gains-outlow-sine05", Signal::Sine05, second, {2048}, {native(params::kOutGain, 100)});
    // Equaliser bands, together and alone, and switched off.
    const std::vector<Setting> allBands = {native(params::kBodyBoost, 150), native(params::kBassBoost, 200),
                                           native(params::kMidBoost, 180), native(params::kHiBoost, 200)};
    add("eq-all-music", Signal::Music, 2 * second, {2048}, allBands);
    add("eq-all-noise20", Signal::Noise20, second, {2048}, allBands);
    add("eq-all-quiet", Signal::Quiet, second, {2048}, allBands);
    add("eq-all-fallingsk-steps", Signal::Steps, second, {2048},
        {native(params::kBodyBoost, 387), native(params::kBassBoost, 282), native(params::kMidBoost, 282),
         native(params::kHiBoost, 282), native(params::kAlgorithm, 5)});
    add("eq-cuts-music", Signal::Music, second, {2048},
        {native(params::kBassBoost, 0), native(params::kMidBoost, 0), native(params::kHiBoost, 0)});
    add("eq-low-music", Signal::Music, second, {2048},
        {native(params::kBassBoost, 60), native(params::kMidBoost, 90), native(params::kHiBoost, 100)});
    add("eq-freqs-music", Signal::Music, second, {2048},
        {native(params::kBassBoost, 250), native(params::kBassFreq, 500), native(params::kMidBoost, 250),
         native(params::kMidFreq, 3000), native(params::kHiBoost, 250), native(params::kTrebleFreq, 20000)});
    add("eq-off-music", Signal::Music, second, {2048},
        {native(params::kEqOnOff, 0), native(params::kBodyBoost, 150), native(params::kHiBoost, 250)});
    // Channel selection.
    add("force-left-music", Signal::Music, second, {2048},
        {native(params::kAutoSelectChannels, 0), native(params::kForceChannels, 1)});
    add("force-right-music", Signal::Music, second, {2048},
        {native(params::kAutoSelectChannels, 0), native(params::kForceChannels, 2)});
    add("force-stereo-nolink-music", Signal::Music, second, {2048},
        {native(params::kAutoSelectChannels, 0), native(params::kStereoLink, 0)});
    add("same-input-music", Signal::Music, second, {2048}, {})->sameInputPointer = true;
    // Accumulating output, another rate, a change while running.
    add("accumulate-music", Signal::Music, second, {2048}, {})->accumulate = true;
    add("rate-96k-music", Signal::Music, second, {4096}, {})->rate = 96000.0f;
    Case* change =
        add("change-midway-music", Signal::Music, 2 * second, {2048}, {native(params::kAlgorithm, 0)});
    change->midwaySettings = {native(params::kAlgorithm, 3), native(params::kSoftKnee, 0),
                              native(params::kHiBoost, 220), native(params::kDullSharp, 20)};
    Case* change2 =
        add("change-midway-steps", Signal::Steps, 2 * second, {2048}, {native(params::kAlgorithm, 4)});
    change2->midwaySettings = {native(params::kAlgorithm, 1), native(params::kStereoLink, 0),
                               native(params::kBodyBoost, 300)};
    return t;
}

std::vector<Case> buildReferenceCases() {
    std::vector<Case> t = buildCases();
    // Every algorithm and knee speed at both drives; rates and block sizes spread over them.
    const std::vector<std::vector<int32_t>> blockSets = {
        {4096}, {1, 7, 300, 4096, 64, 1999}, {32}, {2048}, {1}};
    int turn = 0;
    for (float drive : {12.0f, 20.0f})
        for (int algorithm = 0; algorithm <= 5; ++algorithm)
            for (int knee = 0; knee <= 2; ++knee) {
                Case c;
                const bool fast = turn % 2 == 1;
                c.signal = Signal::Song;
                c.driveDb = drive;
                c.rate = fast ? 96000.0f : 44100.0f;
                c.blocks = blockSets[static_cast<size_t>(turn) % blockSets.size()];
                // Block size 1 costs a call per frame: a shorter piece of the song.
                const bool single = c.blocks.size() == 1 && c.blocks[0] == 1;
                c.frames = static_cast<int32_t>(c.rate * (single ? 1.0f : 3.0f));
                c.settings = {native(params::kAlgorithm, static_cast<float>(algorithm)),
                              native(params::kSoftKnee, static_cast<float>(knee))};
                c.name = "song-" + std::to_string(static_cast<int>(drive)) + "db-a" +
                         std::to_string(algorithm) + "-k" + std::to_string(knee) + (fast ? "-96k" : "-44k") +
                         "-b" + std::to_string(c.blocks[0]);
                t.push_back(c);
                ++turn;
            }
    // Neither linked nor stereo, with the equaliser, and a change of knee while running.
    for (float drive : {12.0f, 20.0f}) {
        Case c;
        c.signal = Signal::Song;
        c.driveDb = drive;
        c.frames = 3 * 44100;
        c.blocks = {512};
        c.settings = {native(params::kStereoLink, 0), native(params::kBodyBoost, 150),
                      native(params::kBassBoost, 200), native(params::kMidBoost, 180),
                      native(params::kHiBoost, 200)};
        c.midwaySettings = {native(params::kSoftKnee, 0), native(params::kAlgorithm, 4)};
        c.name = "song-" + std::to_string(static_cast<int>(drive)) + "db-nolink-eq-change";
        t.push_back(c);
    }
    return t;
}

} // namespace

void makeInput(const Case& c, int channel, std::vector<float>& out) {
    if (c.signal != Signal::Song) {
        makeSignal(c.signal, c.frames, c.rate, channel, out);
        return;
    }
    const kivbench::StereoSignal song =
        kivbench::makeMusicSignal(c.frames / static_cast<double>(c.rate), c.rate, c.driveDb);
    out = channel == 0 ? song.left : song.right;
    out.resize(static_cast<size_t>(c.frames), 0.0f);
}

bool kneeInUse(const Case& c) {
    auto algorithmOf = [](const std::vector<Setting>& settings, float algorithm) {
        for (const Setting& s : settings)
            if (s.index == params::kAlgorithm)
                algorithm = s.normalised * params::kParamTable[params::kAlgorithm].max;
        return algorithm;
    };
    const float first = algorithmOf(c.settings, params::kParamTable[params::kAlgorithm].defaultValue);
    return first >= 2.5f || algorithmOf(c.midwaySettings, first) >= 2.5f;
}

const std::vector<Case>& referenceCases() {
    static const std::vector<Case> table = buildReferenceCases();
    return table;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> table = buildCases();
    return table;
}

Summary run(const Case& c) {
    vst2::AEffect* effect = vst2plugin::createEffectInstance(&hostCallback);
    auto* plugin = static_cast<vst2plugin::Maximizer*>(static_cast<vst2::AudioEffect*>(effect->object));
    auto dispatch = [&](int32_t op, int32_t index, intptr_t value, float opt) {
        return effect->dispatcher(effect, op, index, value, nullptr, opt);
    };
    const int32_t largest = *std::max_element(c.blocks.begin(), c.blocks.end());
    dispatch(vst2::effSetSampleRate, 0, 0, c.rate);
    dispatch(vst2::effSetBlockSize, 0, largest, 0);
    for (const Setting& s : c.settings)
        effect->setParameter(effect, s.index, s.normalised);
    dispatch(vst2::effMainsChanged, 0, 1, 0);

    std::vector<float> inL, inR;
    makeInput(c, 0, inL);
    makeInput(c, 1, inR);
    std::vector<float> outL(static_cast<size_t>(c.frames), 0.25f),
        outR(static_cast<size_t>(c.frames), -0.25f);

    Hash h;
    Summary s;
    int32_t pos = 0;
    size_t turn = 0;
    bool changed = false;
    while (pos < c.frames) {
        if (!changed && pos >= c.frames / 2) {
            for (const Setting& m : c.midwaySettings)
                effect->setParameter(effect, m.index, m.normalised);
            changed = true;
        }
        const int32_t n = std::min(c.blocks[turn++ % c.blocks.size()], c.frames - pos);
        float* in[2] = {inL.data() + pos, c.sameInputPointer ? inL.data() + pos : inR.data() + pos};
        float* out[2] = {outL.data() + pos, outR.data() + pos};
        if (c.accumulate)
            effect->process(effect, in, out, n);
        else
            effect->processReplacing(effect, in, out, n);
        for (int32_t i = 0; i < n; ++i) {
            h.add(out[0][i]);
            h.add(out[1][i]);
        }
        const vst2plugin::Maximizer& m = *plugin;
        for (float v :
             {m.meters().meterPeakL.load(), m.meters().meterPeakR.load(), m.meters().meterGainL.load(),
              m.meters().meterGainR.load(), m.meters().meterFallL.load(), m.meters().meterFallR.load(),
              m.meters().kneeGainL.load(), m.meters().kneeGainR.load(),
              m.nativeValue(params::kForceChannels)})
            h.add(v);
        h.add(static_cast<uint32_t>(m.meters().channelMode.load()));
        pos += n;
    }
    const int32_t a = c.frames / 3, b = c.frames - 1;
    s.samples[0] = outL[static_cast<size_t>(a)];
    s.samples[1] = outL[static_cast<size_t>(b)];
    s.samples[2] = outR[static_cast<size_t>(a)];
    s.samples[3] = outR[static_cast<size_t>(b)];
    s.hash = h.h;
    dispatch(vst2::effClose, 0, 0, 0);
    return s;
}

std::string format(const std::string& name, const Summary& s) {
    char line[512];
    std::snprintf(line, sizeof line, "%s %016llx %a %a %a %a", name.c_str(),
                  static_cast<unsigned long long>(s.hash), static_cast<double>(s.samples[0]),
                  static_cast<double>(s.samples[1]), static_cast<double>(s.samples[2]),
                  static_cast<double>(s.samples[3]));
    return line;
}

} // namespace speedcheck
