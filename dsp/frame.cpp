// The block path: channel selection, input copy, equaliser, input gain and meters, knee stage,
// stereo link, limiter core and smoother, look-ahead read-out with the gain meters, output.
#include "dsp/blockops.h"
#include "dsp/equaliser.h"
#include "dsp/knee.h"
#include "dsp/limiter.h"
#include "dsp/smoother.h"
#include "dsp/state.h"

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

void MaximizerCore::process(float** inputs, float** outputs, int32_t frames, bool accumulate) {
    if (!inputs || !outputs) return;
    // The block is counted in flight before it looks at processingReady (see stopProcessing).
    blocksInFlight_.fetch_add(1, std::memory_order_seq_cst);
    if (processingReady.load(std::memory_order_acquire) == 1)
        processBlock(inputs, outputs, frames, accumulate);
    blocksInFlight_.fetch_sub(1, std::memory_order_release);
}

void MaximizerCore::processBlock(float** inputs, float** outputs, int32_t frames, bool accumulate) {
    if (frames < 0) frames = 0;
    if (settings_.takeChanged()) applySettings();
    ActiveSettings& d = now_;

    // A channel the host left null: silence in, nothing out.
    const float* inputL = inputs[0] ? inputs[0] : silence;
    const float* inputR = inputs[1] ? inputs[1] : silence;
    const float* outputL = outputs[0];
    const float* outputR = outputs[1];
    int leftActive = 1;
    int rightActive = 1;
    bool writeLeft = true;
    bool writeRight = true;
    int mode = 0;

    // Channel selection.
    if (d.autoSelect) {
        if (inputL == inputR) {
            rightActive = 0;
            mode = 1;
        } else {
            const bool in0 = host_.inputConnected(0);
            const bool in1 = host_.inputConnected(1);
            if (in0 != in1) {
                leftActive = host_.inputConnected(0) ? 1 : 0;
                rightActive = host_.inputConnected(1) ? 1 : 0;
                // A host whose answers change between the questions may call both inputs
                // unconnected: the left one is processed then, so that no output is taken from a
                // working buffer this block never filled.
                if (leftActive == 0 && rightActive == 0) leftActive = 1;
                mode = leftActive == 1 ? 1 : 2;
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
        d.values.forceChannels = static_cast<float>(mode);
        d.forced = static_cast<ChannelMode>(mode);
        settings_.storeQuietly(&StoredSettings::forceChannels, static_cast<float>(mode));
    } else {
        const ChannelMode forced = d.forced;
        if (forced == ChannelMode::Left) {
            rightActive = 0;
            writeRight = false;
            mode = 1;
        } else if (forced == ChannelMode::Right) {
            leftActive = 0;
            writeLeft = false;
            mode = 2;
        }
    }

    meters_.leftActive = leftActive;
    meters_.rightActive = rightActive;
    if (announceChannelMode_.load() == 1 && d.autoSelect) {
        host_.channelModeChanged();
        announceChannelMode_ = 0;
    }

    const Routing routing{mode, leftActive == 1, rightActive == 1, writeLeft && outputs[0] != nullptr,
                          writeRight && outputs[1] != nullptr};

    // A block longer than the one announced at resume goes through in pieces of that size.
    const int32_t piece = currentBlockSize > 0 ? currentBlockSize : 1;
    int32_t done = 0;
    do {
        const int32_t n = frames - done < piece ? frames - done : piece;
        // The stand-in for a null input is one piece long: every piece reads it from its start.
        processPiece(inputs[0] ? inputs[0] + done : silence, inputs[1] ? inputs[1] + done : silence,
                     routing.writeLeft ? outputs[0] + done : nullptr,
                     routing.writeRight ? outputs[1] + done : nullptr, n, routing, accumulate);
        done += n;
    } while (done < frames);
}

void MaximizerCore::processPiece(float* inL, float* inR, float* outL, float* outR, int32_t n,
                                 const Routing& r, bool accumulate) {
    const ActiveSettings& d = now_;
    Meters& m = meters_;
    ChannelState& left = channelStates[0];
    ChannelState& right = channelStates[1];
    const bool leftOn = r.leftOn;
    const bool rightOn = r.rightOn;
    const bool writeLeft = r.writeLeft;
    const bool writeRight = r.writeRight;
    const int mode = r.mode;

    // A channel left out keeps its place in the rings.
    m.channelMode = mode;
    if (mode == 1) {
        m.meterGainR = 1.0f;
        m.meterPeakR = 0.0f;
        m.meterFallR = 0.0f;
    } else if (mode == 2) {
        m.meterGainL = 1.0f;
        m.meterPeakL = 0.0f;
        m.meterFallL = 0.0f;
    }
    const bool falling = d.falling;
    for (ChannelState* ch : {&left, &right}) {
        if ((ch == &left ? leftOn : rightOn)) continue;
        closeOpenSegment(*ch, d.rampShape, falling, ringLength);
        skipChannel(*ch, n);
    }

    // Input copy with the flush; a sample that is not a number counts as silence. Without a band
    // at work it is made together with the input gain below, with both channels' bands at work
    // together with them.
    const float threshold = kFlushThreshold;
    const BandSettings& bands = d.bands;
    const bool equalising = bands.any();
    if (equalising && !(leftOn && rightOn)) {
        if (leftOn) blockops::copyClean(inL, workL, n, threshold);
        if (rightOn) blockops::copyClean(inR, workR, n, threshold);
    }

    // Equaliser: body, bass, mid, treble, each left before right.
    if (equalising) {
        if (leftOn && rightOn) {
            processBandsPair(bands, left, right, trebleFilter, trebleFollow, workL, workR, n, inL, inR);
        } else {
            if (leftOn) processBands(bands, left, trebleFilter[0], trebleFollow[0], workL, n);
            if (rightOn) processBands(bands, right, trebleFilter[1], trebleFollow[1], workR, n);
        }
    }

    // Input gain and peak meters. An equaliser driven into overflow starts again from silence.
    const float gainIn = d.inputGain;
    if (leftOn && applyInputGain(equalising ? nullptr : inL, workL, n, gainIn, m.meterPeakL, m.meterFallL))
        clearEqualiser(0);
    if (rightOn && applyInputGain(equalising ? nullptr : inR, workR, n, gainIn, m.meterPeakR, m.meterFallR))
        clearEqualiser(1);

    const bool kneeOn = d.algorithm.kneeOn;
    const bool smoothRead = d.readSmoothed;
    const bool link = d.link && mode == 0;

    // Knee stage and link.
    const int knee = d.kneeSpeed;
    const bool pair = kneeOn && leftOn && rightOn;
    if (pair) {
        kneeStagePair(left, right, workL, workR, knee, link, n);
    } else {
        if (leftOn) kneeStage(left, workL, left.kneeBuf, knee, kneeOn, n);
        if (rightOn) kneeStage(right, workR, right.kneeBuf, knee, kneeOn, n);
    }
    if (link && (pair || !kneeOn)) {
        // Linked in the pass above, or all 1 in both channels.
        if (n > 0) {
            m.kneeGainL = left.kneeBuf[n - 1];
            m.kneeGainR = right.kneeBuf[n - 1];
        }
    } else if (link) {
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
        if (leftOn) m.kneeGainL = left.kneeGain;
        if (rightOn) m.kneeGainR = right.kneeGain;
    }

    // Limiter core and smoother.
    const float shape = d.rampShape;
    const int32_t maxSegment = d.maxSegment;
    if (leftOn) {
        limiterCore(left, workL, shape, n, falling, ringLength, maxSegment);
        smoothGains(left, n, ringLength);
    }
    if (rightOn) {
        limiterCore(right, workR, shape, n, falling, ringLength, maxSegment);
        smoothGains(right, n, ringLength);
    }

    // Look-ahead read-out and gain meters, in runs of slots up to the end of the ring.
    {
        const float* gainsL = smoothRead ? left.smoothRing : left.gainRing;
        const float* gainsR = smoothRead ? right.smoothRing : right.gainRing;
        const int32_t length = ringLength;
        int32_t readPos = gainReadPos;
        float lowL = INFINITY, lowR = INFINITY;
        // Both channels processed and written: the read-out goes straight to the outputs with the
        // output gain, in the same pass.
        const bool direct = mode == 0 && leftOn && rightOn && writeLeft && writeRight;
        const float gainOut = d.outputGain;
        for (int32_t i = 0; i < n;) {
            const int32_t run = n - i < length - readPos ? n - i : length - readPos;
            if (direct && link) {
                const float low = blockops::applyLinkedGainsOut(
                    left.delayLine + readPos, right.delayLine + readPos, gainsL + readPos, gainsR + readPos,
                    outL + i, outR + i, run, gainOut, threshold, accumulate);
                lowL = low < lowL ? low : lowL;
                lowR = lowL;
            } else if (direct) {
                const float low = blockops::applyGainsOut(left.delayLine + readPos, gainsL + readPos,
                                                          outL + i, run, gainOut, threshold, accumulate);
                lowL = low < lowL ? low : lowL;
                const float lowRight = blockops::applyGainsOut(right.delayLine + readPos, gainsR + readPos,
                                                               outR + i, run, gainOut, threshold, accumulate);
                lowR = lowRight < lowR ? lowRight : lowR;
            } else if (link) {
                const float low = blockops::applyLinkedGains(
                    left.delayLine + readPos, right.delayLine + readPos, gainsL + readPos, gainsR + readPos,
                    workL + i, workR + i, leftOn, rightOn, run);
                lowL = low < lowL ? low : lowL;
                lowR = lowL;
            } else {
                if (leftOn) {
                    const float low =
                        blockops::applyGains(left.delayLine + readPos, gainsL + readPos, workL + i, run);
                    lowL = low < lowL ? low : lowL;
                }
                if (rightOn) {
                    const float low =
                        blockops::applyGains(right.delayLine + readPos, gainsR + readPos, workR + i, run);
                    lowR = low < lowR ? low : lowR;
                }
            }
            i += run;
            readPos = advance(readPos, run, length);
        }
        // Sample by sample the meter takes every smaller gain and stops at its floor: the same as
        // taking the smallest gain of the block once.
        if (leftOn && n > 0) {
            const float start = m.meterGainL;
            float low = lowL < start ? lowL : start;
            if (low < kGainFloor) low = kGainFloor;
            if (low != start) m.meterGainL = low;
        }
        if (rightOn && n > 0) {
            const float start = m.meterGainR;
            float low = lowR < start ? lowR : start;
            if (low < kGainFloor) low = kGainFloor;
            if (low != start) m.meterGainR = low;
        }
        // Every slot read goes back to unity (no slot of this block is read after another's reset).
        int32_t resetPos = gainResetPos;
        for (int32_t i = 0; i < n;) {
            const int32_t run =
                resetPos >= length ? 1 : (n - i < length - resetPos ? n - i : length - resetPos);
            if (leftOn) blockops::fill(left.gainRing + resetPos, run, 1.0f);
            if (rightOn) blockops::fill(right.gainRing + resetPos, run, 1.0f);
            i += run;
            resetPos = advance(resetPos, run, length);
        }
        gainReadPos = readPos;
        gainResetPos = resetPos;
        if (direct) return;
    }

    // Output gain, flush, and the add-or-replace write.
    {
        const float gainOut = d.outputGain;
        const bool add = accumulate;
        if (mode == 0) {
            if (writeLeft) blockops::scaleFlushOut(workL, outL, n, gainOut, threshold, add);
            if (writeRight) blockops::scaleFlushOut(workR, outR, n, gainOut, threshold, add);
        } else {
            // One channel processed, written to every output that is written.
            const float* source = mode == 1 ? workL : workR;
            if (writeLeft) blockops::scaleFlushOut(source, outL, n, gainOut, threshold, add);
            if (writeRight) blockops::scaleFlushOut(source, outR, n, gainOut, threshold, add);
        }
    }
}

void MaximizerCore::skipChannel(ChannelState& ch, int32_t n) {
    // The slots the three positions pass are treated as the running stages would leave them: the
    // reader's slots consumed, the smoother's holding the raw gains, the writer's holding silence.
    // Taken back later, the channel then plays out what it still held and no older content.
    const int32_t length = ringLength;
    int32_t read = gainReadPos;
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

void MaximizerCore::clearEqualiser(int channel) {
    ChannelState& ch = channelStates[channel];
    ch.bassFilter.x1 = ch.bassFilter.x2 = ch.bassFilter.y1 = ch.bassFilter.y2 = 0.0f;
    ch.midFilter.x1 = ch.midFilter.x2 = ch.midFilter.y1 = ch.midFilter.y2 = 0.0f;
    Biquad& treble = trebleFilter[channel];
    treble.x1 = treble.x2 = treble.y1 = treble.y2 = 0.0f;
    trebleFollow[channel] = 0.0f;
}

} // namespace dsp
