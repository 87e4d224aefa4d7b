// The block path in its stages: routing, input and equaliser, input gain and meters, knee and link,
// core and smoother, read-out (with the gain meters), output.
#include "dsp/blockops.h"
#include "dsp/equaliser.h"
#include "dsp/knee.h"
#include "dsp/limiter.h"
#include "dsp/smoother.h"
#include "dsp/state.h"
#include "dsp/true_peak.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace dsp {

namespace {

constexpr float kPeakCeiling = 10.0f;
constexpr float kGainFloor = 0.0001f;

inline int32_t advance(int32_t pos, int32_t by, int32_t length) {
    pos += by;
    return pos >= length ? pos - length : pos;
}

// Input gain and peak meter of one channel; a sample that is not finite here (an equaliser pushed
// far beyond range) becomes 0 and the answer says so. With an input, the input copy with the flush
// is made in the same pass (no band of the equaliser works between them); without, work is scaled
// in place.
bool applyInputGain(const float* in, float* work, int32_t n, float gain, RelaxedFloat& meterPeak,
                    RelaxedFloat& meterFall) {
    const float start = meterPeak.load();
    float largest;
    const bool broken = in ? blockops::cleanScaleAndPeak(in, work, n, kFlushThreshold, gain, largest)
                           : blockops::scaleAndPeak(work, n, gain, largest);
    // Sample by sample, a sample above the meter sets it (capped at 10); from a meter between 0 and
    // 10 that ends at the capped largest sample.
    if (start >= 0.0f && start <= kPeakCeiling) {
        if (largest > start) {
            meterPeak = largest > kPeakCeiling ? kPeakCeiling : largest;
            meterFall = 0.0f;
        }
        return broken;
    }
    float peak = start;
    bool raised = false;
    for (int32_t i = 0; i < n; ++i) {
        const float x = work[i];
        if (peak < x) {
            peak = x > kPeakCeiling ? kPeakCeiling : x;
            raised = true;
        }
    }
    if (raised) {
        meterPeak = peak;
        meterFall = 0.0f;
    }
    return broken;
}

} // namespace

unsigned MaximizerCore::process(float** inputs, float** outputs, int32_t frames, bool accumulate) {
    if (!inputs || !outputs) return 0;
    // The block is counted in flight before it looks at processingReady_ (see stopProcessing).
    blocksInFlight_.fetch_add(1, std::memory_order_seq_cst);
    const unsigned wrote = processingReady_.load(std::memory_order_acquire)
                               ? processBlock(inputs, outputs, frames, accumulate)
                               : 0;
    blocksInFlight_.fetch_sub(1, std::memory_order_release);
    return wrote;
}

unsigned MaximizerCore::processBlock(float** inputs, float** outputs, int32_t frames, bool accumulate) {
    if (frames < 0) frames = 0;
    if (settings_.takeChanged()) applySettings();
    const Routing routing = routeBlock(inputs, outputs);

    // A block longer than the one announced at resume goes through in pieces of that size.
    const int32_t piece = currentBlockSize_ > 0 ? currentBlockSize_ : 1;
    int32_t done = 0;
    do {
        const int32_t n = frames - done < piece ? frames - done : piece;
        // The stand-in for a null input is one piece long: every piece reads it from its start.
        processPiece(Piece{inputs[0] ? inputs[0] + done : silence_, inputs[1] ? inputs[1] + done : silence_,
                           routing.writeLeft ? outputs[0] + done : nullptr,
                           routing.writeRight ? outputs[1] + done : nullptr, n, accumulate},
                     routing);
        done += n;
    } while (done < frames);
    return (routing.writeLeft ? kWroteLeft : 0u) | (routing.writeRight ? kWroteRight : 0u);
}

void MaximizerCore::processPiece(const Piece& piece, const Routing& routing) {
    leaveOutChannels(piece, routing);
    const bool equalised = inputAndEqualiser(piece, routing);
    inputGainAndMeters(piece, routing, equalised);
    kneeAndLink(piece, routing);
    coreAndSmoother(piece, routing);
    readOut(piece, routing);
    if (!routing.direct) output(piece, routing);
}

MaximizerCore::Routing MaximizerCore::routeBlock(float** inputs, float** outputs) {
    ActiveSettings& d = now_;
    // A channel the host left null: silence_ in, nothing out.
    const float* inputL = inputs[0] ? inputs[0] : silence_;
    const float* inputR = inputs[1] ? inputs[1] : silence_;
    const float* outputL = outputs[0];
    const float* outputR = outputs[1];
    bool leftOn = true;
    bool rightOn = true;
    bool writeLeft = true;
    bool writeRight = true;
    ChannelMode mode = ChannelMode::Stereo;

    if (d.autoSelect) {
        if (inputL == inputR) {
            rightOn = false;
            mode = ChannelMode::Left;
        } else {
            const bool in0 = host_.inputConnected(0);
            const bool in1 = host_.inputConnected(1);
            if (in0 != in1) {
                leftOn = host_.inputConnected(0);
                rightOn = host_.inputConnected(1);
                // A host whose answers change between the questions may call both inputs
                // unconnected: the left one is processed then, so that no output is taken from a
                // working buffer this block never filled.
                if (!leftOn && !rightOn) leftOn = true;
                mode = leftOn ? ChannelMode::Left : ChannelMode::Right;
            }
        }
        if (outputL == outputR) {
            writeRight = false;
        } else {
            const bool out1 = host_.outputConnected(1);
            const bool out0 = host_.outputConnected(0);
            if (out0 != out1) {
                writeLeft = host_.outputConnected(0);
                writeRight = host_.outputConnected(1);
            }
        }
        const float found = static_cast<float>(static_cast<int>(mode));
        d.values.forceChannels = found;
        d.forced = mode;
        settings_.storeQuietly(&StoredSettings::forceChannels, found);
    } else if (d.forced == ChannelMode::Left) {
        rightOn = false;
        writeRight = false;
        mode = ChannelMode::Left;
    } else if (d.forced == ChannelMode::Right) {
        leftOn = false;
        writeLeft = false;
        mode = ChannelMode::Right;
    }

    meters_.leftActive = leftOn;
    meters_.rightActive = rightOn;
    if (announceChannelMode_.load() && d.autoSelect) {
        host_.channelModeChanged();
        announceChannelMode_ = false;
    }

    Routing r{mode,  leftOn, rightOn, writeLeft && outputs[0] != nullptr, writeRight && outputs[1] != nullptr,
              false, false};
    const bool stereo = mode == ChannelMode::Stereo;
    r.link = d.link && stereo;
    r.direct = stereo && r.leftOn && r.rightOn && r.writeLeft && r.writeRight;
    return r;
}

void MaximizerCore::leaveOutChannels(const Piece& piece, const Routing& r) {
    Meters& m = meters_;
    m.channelMode = static_cast<int>(r.mode);
    if (r.mode == ChannelMode::Left) {
        m.meterGainR = 1.0f;
        m.meterPeakR = 0.0f;
        m.meterFallR = 0.0f;
    } else if (r.mode == ChannelMode::Right) {
        m.meterGainL = 1.0f;
        m.meterPeakL = 0.0f;
        m.meterFallL = 0.0f;
    }
    // A channel left out keeps its place in the rings.
    for (int c = 0; c < 2; ++c) {
        if (c == 0 ? r.leftOn : r.rightOn) continue;
        closeOpenSegment(channelStates_[c], now_.rampShape, now_.falling, ringLength_);
        skipChannel(channelStates_[c], piece.n);
    }
}

bool MaximizerCore::inputAndEqualiser(const Piece& p, const Routing& r) {
    const BandSettings& bands = now_.bands;
    if (!bands.any()) return false;
    // Body, bass, mid, treble, each left before right. With both channels the pass takes its input
    // from the host's buffers and cleans it on the way; with one, the input copy comes first. A
    // sample that is not a number counts as silence_.
    if (r.leftOn && r.rightOn) {
        processBandsPair(bands, bands_[0], bands_[1], StereoBlock{workL_, workR_, p.n, p.inL, p.inR});
        return true;
    }
    if (r.leftOn) {
        blockops::copyClean(p.inL, workL_, p.n, kFlushThreshold);
        processBands(bands, bands_[0], workL_, p.n);
    }
    if (r.rightOn) {
        blockops::copyClean(p.inR, workR_, p.n, kFlushThreshold);
        processBands(bands, bands_[1], workR_, p.n);
    }
    return true;
}

void MaximizerCore::inputGainAndMeters(const Piece& p, const Routing& r, bool equalised) {
    // Without a band at work the input copy with the flush is made here, in the same pass. An
    // equaliser driven into overflow starts again from silence_.
    Meters& m = meters_;
    const float gain = now_.inputGain;
    if (r.leftOn &&
        applyInputGain(equalised ? nullptr : p.inL, workL_, p.n, gain, m.meterPeakL, m.meterFallL))
        clearEqualiser(bands_[0]);
    if (r.rightOn &&
        applyInputGain(equalised ? nullptr : p.inR, workR_, p.n, gain, m.meterPeakR, m.meterFallR))
        clearEqualiser(bands_[1]);
}

void MaximizerCore::kneeAndLink(const Piece& p, const Routing& r) {
    // State: channel.kneeGain, kneeRelease; each channel's kneeBuf gets the gain of every sample.
    const ActiveSettings& d = now_;
    Meters& m = meters_;
    ChannelState& left = channelStates_[0];
    ChannelState& right = channelStates_[1];
    const int32_t n = p.n;
    const bool kneeOn = d.algorithm.kneeOn;
    const bool pair = kneeOn && r.leftOn && r.rightOn;
    if (pair) {
        kneeStagePair(left, right, workL_, workR_, d.kneeSpeed, r.link, n);
    } else {
        if (r.leftOn) kneeStage(left, workL_, left.kneeBuf, d.kneeSpeed, kneeOn, n);
        if (r.rightOn) kneeStage(right, workR_, right.kneeBuf, d.kneeSpeed, kneeOn, n);
    }
    if (r.link && (pair || !kneeOn)) {
        // Linked in the pass above, or all 1 in both channels.
        if (n > 0) {
            m.kneeGainL = left.kneeBuf[n - 1];
            m.kneeGainR = right.kneeBuf[n - 1];
        }
    } else if (r.link) {
        float* kl = left.kneeBuf;
        float* kr = right.kneeBuf;
        for (int32_t i = 0; i < n; ++i) {
            const float g = kr[i] < kl[i] ? kr[i] : kl[i];
            kl[i] = g;
            kr[i] = g;
        }
        if (n > 0) {
            m.kneeGainL = kl[n - 1];
            m.kneeGainR = kr[n - 1];
        }
    } else {
        if (r.leftOn) m.kneeGainL = left.kneeGain;
        if (r.rightOn) m.kneeGainR = right.kneeGain;
    }
}

void MaximizerCore::coreAndSmoother(const Piece& p, const Routing& r) {
    const ActiveSettings& d = now_;
    if (r.leftOn) {
        limitChannel(0, workL_, p.n, d.rampShape, d.falling, d.maxSegment);
        smoothGains(channelStates_[0], p.n, ringLength_);
    }
    if (r.rightOn) {
        limitChannel(1, workR_, p.n, d.rampShape, d.falling, d.maxSegment);
        smoothGains(channelStates_[1], p.n, ringLength_);
    }
}

void MaximizerCore::readOut(const Piece& p, const Routing& r) {
    // State: gainReadPos_ (the slot read next), gainResetPos_ (the slot put back at unity next); the
    // channels' delayLine, gainRing or smoothRing read, gainRing reset.
    const ActiveSettings& d = now_;
    Meters& m = meters_;
    const ChannelState& left = channelStates_[0];
    const ChannelState& right = channelStates_[1];
    const int32_t n = p.n;
    const float* gainsL = d.readSmoothed ? left.smoothRing : left.gainRing;
    const float* gainsR = d.readSmoothed ? right.smoothRing : right.gainRing;
    const int32_t length = ringLength_;
    const blockops::OutputGain out{d.outputGain, kFlushThreshold, p.accumulate};
    int32_t readPos = gainReadPos_;
    float lowL = INFINITY, lowR = INFINITY;
    // In runs of slots up to the end of the ring.
    for (int32_t i = 0; i < n;) {
        const int32_t run = n - i < length - readPos ? n - i : length - readPos;
        const blockops::ReadOut fromL{left.delayLine + readPos, gainsL + readPos};
        const blockops::ReadOut fromR{right.delayLine + readPos, gainsR + readPos};
        if (r.direct && r.link) {
            const float low = blockops::applyLinkedGainsOut(fromL, fromR, p.outL + i, p.outR + i, run, out);
            lowL = low < lowL ? low : lowL;
            lowR = lowL;
        } else if (r.direct) {
            const float low = blockops::applyGainsOut(fromL, p.outL + i, run, out);
            lowL = low < lowL ? low : lowL;
            const float lowRight = blockops::applyGainsOut(fromR, p.outR + i, run, out);
            lowR = lowRight < lowR ? lowRight : lowR;
        } else if (r.link) {
            const float low = blockops::applyLinkedGains(fromL, fromR, r.leftOn ? workL_ + i : nullptr,
                                                         r.rightOn ? workR_ + i : nullptr, run);
            lowL = low < lowL ? low : lowL;
            lowR = lowL;
        } else {
            if (r.leftOn) {
                const float low = blockops::applyGains(fromL, workL_ + i, run);
                lowL = low < lowL ? low : lowL;
            }
            if (r.rightOn) {
                const float low = blockops::applyGains(fromR, workR_ + i, run);
                lowR = low < lowR ? low : lowR;
            }
        }
        i += run;
        readPos = advance(readPos, run, length);
    }
    // Sample by sample the meter takes every smaller gain and stops at its floor: the same as
    // taking the smallest gain of the block once.
    if (r.leftOn && n > 0) {
        const float start = m.meterGainL;
        float low = lowL < start ? lowL : start;
        if (low < kGainFloor) low = kGainFloor;
        if (low != start) m.meterGainL = low;
    }
    if (r.rightOn && n > 0) {
        const float start = m.meterGainR;
        float low = lowR < start ? lowR : start;
        if (low < kGainFloor) low = kGainFloor;
        if (low != start) m.meterGainR = low;
    }
    // Every slot read goes back to unity (no slot of this block is read after another's reset).
    int32_t resetPos = gainResetPos_;
    for (int32_t i = 0; i < n;) {
        const int32_t run = resetPos >= length ? 1 : (n - i < length - resetPos ? n - i : length - resetPos);
        if (r.leftOn) blockops::fill(left.gainRing + resetPos, run, 1.0f);
        if (r.rightOn) blockops::fill(right.gainRing + resetPos, run, 1.0f);
        i += run;
        resetPos = advance(resetPos, run, length);
    }
    gainReadPos_ = readPos;
    gainResetPos_ = resetPos;
}

void MaximizerCore::output(const Piece& p, const Routing& r) {
    // The output gain, the flush, and the add-or-replace write; one channel processed is written to
    // every output that is written.
    const float gain = now_.outputGain;
    const float* sourceL = r.mode == ChannelMode::Right ? workR_ : workL_;
    const float* sourceR = r.mode == ChannelMode::Left ? workL_ : workR_;
    if (r.writeLeft) blockops::scaleFlushOut(sourceL, p.outL, p.n, gain, kFlushThreshold, p.accumulate);
    if (r.writeRight) blockops::scaleFlushOut(sourceR, p.outR, p.n, gain, kFlushThreshold, p.accumulate);
}

void MaximizerCore::skipChannel(ChannelState& ch, int32_t n) {
    // The slots the three positions pass are treated as the running stages would leave them: the
    // reader's slots consumed, the smoother's holding the raw gains, the writer's holding silence_.
    // Taken back later, the channel then plays out what it still held and no older content.
    // Samples the true-peak detector holds back become silence too.
    TruePeakLane& lane = truePeakLanes_[&ch == &channelStates_[0] ? 0 : 1];
    if (lane.primed) std::fill_n(lane.samples, kTruePeakReach + lane.pending, 0.0f);
    const int32_t length = ringLength_;
    int32_t read = gainReadPos_;
    int32_t smooth = ch.smoothPos;
    int32_t write = ch.writePos;
    for (int32_t i = 0; i < n; ++i) {
        ch.gainRing[read] = 1.0f;
        ch.smoothRing[smooth] = ch.gainRing[smooth];
        ch.delayLine[write] = 0.0f;
        read = advance(read, 1, length);
        smooth = advance(smooth, 1, length);
        write = advance(write, 1, length);
    }
    ch.writePos = write;
    ch.smoothPos = smooth;
}

void MaximizerCore::clearEqualiser(ChannelBands& bands) {
    for (Biquad* f : {&bands.bass, &bands.treble})
        f->x1 = f->x2 = f->y1 = f->y2 = 0.0f;
    bands.mid.x1 = bands.mid.x2 = bands.mid.y1 = bands.mid.y2 = 0.0f;
    bands.follow = 0.0f;
}

} // namespace dsp
