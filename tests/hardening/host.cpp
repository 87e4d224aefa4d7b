/*
 * Feeds an audio plug-in generated signals block by block and judges what comes back, and hosts
 * its editor on a simulated window system with a clock the tests advance. The runner chains the
 * signal half together: it generates input, primes the outputs with marker values, processes one
 * block, then scans both outputs and stops at the first bad sample. Its stream position and random
 * generator carry on from block to block, so a signal continues across block boundaries and
 * between runs.
 */
#include "host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace hardening {

// The services have to be installed before an editor opens, since open() later looks for the
// editor's window among this host window's children.
EditorHost::EditorHost() {
    platform::setServices(&services);
    hostWindow = services.createHostWindow("HostFrame", {100, 100, 100 + 600, 100 + 300});
}

// The body runs before the members are destroyed, so the platform layer has let go of services by
// the time that object dies.
EditorHost::~EditorHost() {
    platform::setServices(nullptr);
}

// The editor's window is found by listing the host window's children after the dispatch and taking
// the last one.
platform::Window EditorHost::open(Plugin& p) {
    p.dispatch(vst2::effEditOpen, 0, 0, hostWindow);
    const std::vector<platform::Window> children = services.childrenOf(hostWindow);
    return children.empty() ? nullptr : children.back();
}

void EditorHost::mouseGesture(platform::Window window, std::mt19937& rng) {
    if (!window || !services.exists(window)) return;
    // The ranges start below zero, so some events land left of or above the window's origin.
    std::uniform_int_distribution<int> x(-20, 530), y(-20, 240);
    const bool left = rng() % 3 != 0;
    services.sendMouse(window, left ? platform::kMsgLeftButtonDown : platform::kMsgRightButtonDown, x(rng),
                       y(rng));
    // Each move is followed by 50 ms of clock, so timers get 200 ms to run while the button is
    // held.
    for (int i = 0; i < 4; ++i) {
        services.sendMouse(window, platform::kMsgMouseMove, x(rng), y(rng));
        services.advanceClock(50);
    }
    // The window may have gone during the moves or the timer ticks, so it is looked up again
    // before the release.
    if (services.exists(window))
        services.sendMouse(window, left ? platform::kMsgLeftButtonUp : platform::kMsgRightButtonUp, x(rng),
                           y(rng));
}

const char* signalName(Signal s) {
    switch (s) {
    case Signal::Silence:
        return "silence";
    case Signal::Noise:
        return "noise";
    case Signal::LoudNoise:
        return "+40 dBFS noise";
    case Signal::DcUp:
        return "DC +1.5";
    case Signal::DcDown:
        return "DC -1.5";
    case Signal::SlowSine:
        return "3 Hz sine at 2.0";
    case Signal::Impulses:
        return "impulses";
    case Signal::Subnormals:
        return "subnormals";
    case Signal::NanBurst:
        return "NaN burst";
    case Signal::InfBurst:
        return "infinity burst";
    }
    return "?";
}

// start must not be negative, because the remainders of n index a table. Noise depends on rng
// rather than n, so repeating it needs the same seed and the same sequence of calls.
void generate(Signal s, float rate, int64_t start, float* left, float* right, int32_t frames,
              std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float tiny[] = {1e-40f,   -1e-40f,        std::numeric_limits<float>::denorm_min(),
                          -1e-39f,  2.3283064e-10f, -2.3283064e-10f,
                          2.3e-10f, 1e-20f,         0.0f,
                          -0.0f};
    for (int32_t i = 0; i < frames; ++i) {
        const int64_t n = start + i;
        float l = 0, r = 0;
        switch (s) {
        case Signal::Silence:
            break;
        case Signal::Noise:
            l = unit(rng), r = unit(rng);
            break;
        case Signal::LoudNoise:
            l = 100.0f * unit(rng), r = 100.0f * unit(rng);
            break;
        case Signal::DcUp:
            l = r = 1.5f;
            break;
        case Signal::DcDown:
            l = r = -1.5f;
            break;
        case Signal::SlowSine:
            l = static_cast<float>(2.0 * std::sin(2.0 * M_PI * 3.0 * n / rate));
            r = static_cast<float>(2.0 * std::cos(2.0 * M_PI * 3.0 * n / rate));
            break;
        case Signal::Impulses: {
            // The period shares no factor with power-of-two block sizes, so clicks wander through
            // the block: with 64 frames, the one at 0 has offset 0 and the one at 997 offset 37.
            const int64_t period = 997;
            l = n % period == 0 ? 1.0f : (n % period == 500 ? -1.0f : 0.0f);
            r = n % 1499 == 3 ? -1.0f : 0.0f;
            break;
        }
        case Signal::Subnormals:
            l = tiny[n % 10];
            // 7 and 10 have no common factor, so the right channel also visits all ten values, in
            // another order: entries 3, 0, 7 and so on.
            r = tiny[(n * 7 + 3) % 10];
            break;
        case Signal::NanBurst:
            l = 0.3f * unit(rng), r = 0.3f * unit(rng);
            // In each 4096 frames the left is NaN for 0 to 299 and the right for 100 to 139, which
            // covers one bad channel as well as both.
            if (n % 4096 < 300) l = std::numeric_limits<float>::quiet_NaN();
            if (n % 4096 >= 100 && n % 4096 < 140) r = -std::numeric_limits<float>::quiet_NaN();
            break;
        case Signal::InfBurst:
            l = 0.3f * unit(rng), r = 0.3f * unit(rng);
            if (n % 4096 < 200)
                l = (n & 1) ? std::numeric_limits<float>::infinity()
                            : -std::numeric_limits<float>::infinity();
            if (n % 4096 == 7) r = std::numeric_limits<float>::infinity();
            break;
        }
        left[i] = l;
        right[i] = r;
    }
}

std::string checkOutput(const float* samples, int32_t frames, float bound) {
    for (int32_t i = 0; i < frames; ++i) {
        const float v = samples[i];
        // Classification is needed even with a bound, since comparing NaN with the bound is false
        // and would let it pass.
        const int kind = std::fpclassify(v);
        const bool bad = kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL ||
                         (bound > 0 && std::fabs(v) > bound + 1e-6f);
        if (bad) {
            char text[96];
            std::snprintf(text, sizeof text, "sample %d is %.9g (bound %.9g)", static_cast<int>(i), v, bound);
            return text;
        }
    }
    return {};
}

// blockSizes must be non-empty with positive sizes. 100 frames with sizes 64 and 7 run as 64, 7
// and a final 29.
std::string Runner::run(Signal s, int64_t frames, const std::vector<int32_t>& blockSizes, float bound) {
    size_t next = 0;
    while (frames > 0) {
        const int32_t n =
            static_cast<int32_t>(std::min<int64_t>(blockSizes[next++ % blockSizes.size()], frames));
        if (inL.size() < static_cast<size_t>(n) + 1) {
            inL.resize(n + 1), inR.resize(n + 1), outL.resize(n + 1), outR.resize(n + 1);
        }
        generate(s, rate, position, inL.data(), inR.data(), n, rng);
        // The markers are renewed for every block, otherwise the previous block's output would
        // hide frames the plug-in left unwritten.
        std::fill(outL.begin(), outL.end(), 0.25f);
        std::fill(outR.begin(), outR.end(), -0.25f);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        plugin.processReplacing(in, out, n);
        for (int32_t i = 0; i < n; ++i)
            untouched += outL[i] == 0.25f && outR[i] == -0.25f;
        for (float* o : out) {
            std::string problem = checkOutput(o, n, bound);
            if (!problem.empty()) {
                char where[128];
                // The frame given is the block's first, and the sample number in the problem
                // counts from there: frame 512 with sample 10 means stream position 522.
                std::snprintf(where, sizeof where, "%s at %g Hz, block of %d, frame %lld: ", signalName(s),
                              rate, static_cast<int>(n), static_cast<long long>(position));
                return where + problem;
            }
        }
        position += n;
        frames -= n;
    }
    return {};
}

} // namespace hardening
