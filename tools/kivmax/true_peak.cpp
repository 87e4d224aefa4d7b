#include "true_peak.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivmax {

TruePeakMeter::TruePeakMeter(int channels)
    : channels_(channels), prev1_(static_cast<size_t>(channels), 0.0),
      prev2_(static_cast<size_t>(channels), 0.0) {
    // The band edges are fractions of the input's Nyquist frequency: almost the whole band is
    // kept, and images above it are suppressed.
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    quality.passband_end = 0.995;
    quality.stopband_begin = 1.0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t s = soxr_create(1.0, kFactor, static_cast<unsigned>(channels), &error, &io, &quality, &runtime);
    // The handle is stored only on success; add() and peak() test it before touching the
    // resampler.
    if (!error) resampler_ = s;
}

TruePeakMeter::~TruePeakMeter() {
    if (resampler_) soxr_delete(static_cast<soxr_t>(resampler_));
}

void TruePeakMeter::reset() {
    if (resampler_) soxr_clear(static_cast<soxr_t>(resampler_));
    std::fill(prev1_.begin(), prev1_.end(), 0.0);
    std::fill(prev2_.begin(), prev2_.end(), 0.0);
    peak_ = 0.0;
    outFrames_ = 0;
    finished_ = false;
    windowFirst_ = 0;
    windowEnd_ = std::numeric_limits<int64_t>::max();
    onOver_ = nullptr;
    overContext_ = nullptr;
}

void TruePeakMeter::scan(const float* out, size_t frames) {
    const size_t ch = static_cast<size_t>(channels_);
    for (size_t g = 0; g < frames;) {
        const size_t n = std::min<size_t>(64, frames - g);
        const int64_t first = outFrames_ + static_cast<int64_t>(g);
        const float* x = out + g * ch;
        // A group whose points (and the point before it, examined with them) stay below 0.9 of the
        // peak so far and within full scale changes nothing: only its last two points are kept.
        if (first - 1 >= windowFirst_ && first + static_cast<int64_t>(n) <= windowEnd_ && n >= 2) {
            float m[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            const size_t values = n * ch;
            size_t i = 0;
            for (; i + 8 <= values; i += 8)
                for (int k = 0; k < 8; ++k)
                    m[k] = std::max(m[k], std::fabs(x[i + static_cast<size_t>(k)]));
            for (; i < values; ++i)
                m[0] = std::max(m[0], std::fabs(x[i]));
            double top = 0.0;
            for (float v : m)
                top = std::max(top, static_cast<double>(v));
            for (size_t c = 0; c < ch; ++c)
                top = std::max(top, std::fabs(prev1_[c]));
            if (top <= 0.9 * peak_ && top <= 1.0) {
                for (size_t c = 0; c < ch; ++c) {
                    prev2_[c] = x[(n - 2) * ch + c];
                    prev1_[c] = x[(n - 1) * ch + c];
                }
                g += n;
                continue;
            }
        }
        scanPoints(x, n, first);
        g += n;
    }
    outFrames_ += static_cast<int64_t>(frames);
}

void TruePeakMeter::scanPoints(const float* out, size_t frames, int64_t first) {
    for (size_t i = 0; i < frames; ++i) {
        const int64_t index = first + static_cast<int64_t>(i);
        const bool counted = index - 1 >= windowFirst_ && index - 1 < windowEnd_;
        const bool overCounted = index >= windowFirst_ && index < windowEnd_;
        for (int c = 0; c < channels_; ++c) {
            const double v = out[i * static_cast<size_t>(channels_) + static_cast<size_t>(c)];
            double& a = prev2_[static_cast<size_t>(c)];
            double& b = prev1_[static_cast<size_t>(c)];
            if (counted) {
                const double mb = std::fabs(b);
                if (mb > peak_) peak_ = mb;
                // A local maximum of the magnitude near the peak: the top of the parabola through it
                // and its neighbours.
                if (mb > 0.9 * peak_ && mb >= std::fabs(a) && mb >= std::fabs(v)) {
                    const double s = b < 0.0 ? -1.0 : 1.0;
                    const double sa = s * a, sb = s * b, sc = s * v;
                    const double curve = sa - 2.0 * sb + sc;
                    if (curve < 0.0) {
                        const double d = 0.5 * (sa - sc) / curve;
                        if (std::fabs(d) <= 1.0) peak_ = std::max(peak_, sb - 0.25 * (sa - sc) * d);
                    }
                }
            }
            if (onOver_ && overCounted && std::fabs(v) > 1.0) onOver_(overContext_, index / kFactor);
            a = b;
            b = v;
        }
    }
}

void TruePeakMeter::add(const float* interleaved, int64_t frames) {
    if (!resampler_ || finished_) return;
    soxr_t s = static_cast<soxr_t>(resampler_);
    while (frames > 0) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(frames, 4096));
        buffer_.resize((chunk * kFactor + 64) * static_cast<size_t>(channels_));
        size_t used = 0, made = 0;
        soxr_process(s, interleaved, chunk, &used, buffer_.data(),
                     buffer_.size() / static_cast<size_t>(channels_), &made);
        scan(buffer_.data(), made);
        // Whatever the resampler still holds comes out on the next call.
        interleaved += used * static_cast<size_t>(channels_);
        // The resampler may take less than it was offered, so the loop advances by what was used;
        // the next check ends it when nothing moves at all.
        frames -= static_cast<int64_t>(used);
        if (used == 0 && made == 0) break;
    }
}

double TruePeakMeter::peak() {
    if (resampler_ && !finished_) {
        finished_ = true;
        soxr_t s = static_cast<soxr_t>(resampler_);
        buffer_.resize(4096 * kFactor * static_cast<size_t>(channels_));
        for (;;) {
            size_t made = 0;
            soxr_process(s, nullptr, 0, nullptr, buffer_.data(),
                         buffer_.size() / static_cast<size_t>(channels_), &made);
            if (made == 0) break;
            scan(buffer_.data(), made);
        }
        // The last point, with nothing after it.
        if (outFrames_ - 1 >= windowFirst_ && outFrames_ - 1 < windowEnd_)
            for (int c = 0; c < channels_; ++c)
                peak_ = std::max(peak_, std::fabs(prev1_[static_cast<size_t>(c)]));
    }
    return peak_;
}

} // namespace kivmax
