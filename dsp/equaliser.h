// The four boost bands. Each works in place on one channel's working buffer over one block and
// does nothing for a count of 0 or less.
#pragma once

#include "dsp/state.h"

#include <cstdint>

namespace dsp {

// Static waveshaper mixed with the dry signal; amount 0..0.9675. Keeps no state.
void processBody(float* buffer, float amount, int32_t count);

// High-pass split at the bass frequency; amount = Bass Boost / 282 (0.5 neutral).
void processBass(Biquad& filter, float* buffer, float amount, int32_t count);

// Notch split at the mid frequency; amount = Mid Boost / 282 (0.5 neutral).
void processMid(NotchFilter& filter, float* buffer, float amount, int32_t count);

// High-pass split at the treble frequency with the follower; hiBoost in native units (141 neutral),
// mix the derived treble mix weight, follow the channel's follower value.
void processTreble(Biquad& filter, float& follow, float* buffer, float hiBoost, float mix,
                   float flushThreshold, int32_t count);

// Both channels' buffers over one block, worked in place. With sources, a pass of every band takes
// its input from them instead, each sample cleaned as blockops::copyClean does with the flush
// threshold, and writes the buffers.
struct StereoBlock {
    float* left;
    float* right;
    int32_t count;
    const float* sourceL = nullptr;
    const float* sourceR = nullptr;
};

// Both channels in one pass, the same arithmetic per channel as the single-channel forms (the sources
// of the block are not read).
void processBassPair(ChannelBands& left, ChannelBands& right, const StereoBlock& block, float amount);
void processMidPair(ChannelBands& left, ChannelBands& right, const StereoBlock& block, float amount);
void processTreblePair(ChannelBands& left, ChannelBands& right, const StereoBlock& block, float hiBoost,
                       float mix, float flushThreshold);

// The bands a settings snapshot has at work (all of them off with the equaliser switched off), with
// the amounts of every band.
BandSettings bandSettingsFor(const SettingValues& settings);

// Body, bass, mid and treble in that order, on one channel or on both channels in one pass; the
// samples and histories are exactly those of the band functions called one after the other.
void processBands(const BandSettings& settings, ChannelBands& bands, float* buffer, int32_t count);
void processBandsPair(const BandSettings& settings, ChannelBands& left, ChannelBands& right,
                      const StereoBlock& block);

// The bands of both channels in one pass of chunks, as processBandsPair does; only for processors
// with AVX (equaliser_avx.cpp) or AVX-512 (equaliser_avx512.cpp), through the tier's kernels.
void processBandsChunks4(const BandSettings& settings, ChannelBands& left, ChannelBands& right,
                         const StereoBlock& block);
void processBandsChunks8(const BandSettings& settings, ChannelBands& left, ChannelBands& right,
                         const StereoBlock& block);

// processBandsPair runs the bands as the tier in use says (dsp/simd.h): frame by frame, or in chunks
// of frames with only the recursions frame by frame and the rest in units of two frames (four lanes,
// AVX) or four (eight lanes, AVX-512). All give the same samples and histories.

} // namespace dsp
