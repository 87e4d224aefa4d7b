// What the audio path is set to: the settings in native units as any thread stores them, and the
// snapshot the audio thread takes of them, decoded once into what its stages use. Which host
// parameter stores which setting is the plug-in description's business (params/), not this one's.
#pragma once

#include "dsp/relaxed.h"

#include <atomic>
#include <cmath>
#include <cstdint>

namespace dsp {

constexpr float kFlushThreshold = 2.3283064365386963e-10f; // 2^-32
// Neutral settings, recognised by exact comparison: a boost band at its centre is off, and so is a
// body amount of 0.
constexpr float kNeutralBoost = 141.0f;
constexpr float kNeutralBody = 0.0f;

// The whole part of a native value: how every choice and switch is read.
inline int truncOf(float v) {
    return static_cast<int>(std::trunc(v));
}

// Every setting once, in native units (the ranges are the description's). T is float for a
// snapshot and RelaxedFloat for the values threads store.
template <typename T> struct SettingFields {
    T limiterGain{};        // input gain, a position on the meter scale
    T dullSharp{};          // ramp shape, 0 dull .. 162 sharp
    T outGain{};            // output gain
    T algorithm{};          // 0 .. 5: Full, Smooth, Falling, then each with the soft knee
    T softKnee{};           // knee speed, 0 slow .. 2 fast
    T stereoLink{};         // 1 linked
    T bodyBoost{};          // 0 neutral
    T bassBoost{};          // 141 neutral
    T midBoost{};           // 141 neutral
    T hiBoost{};            // 141 neutral
    T bassFreq{};           // Hz
    T midFreq{};            // Hz
    T trebleFreq{};         // Hz
    T autoSelectChannels{}; // 1 on
    T forceChannels{};      // 0 stereo, 1 left, 2 right
    T eqOn{};               // 1 on
};
using SettingValues = SettingFields<float>;
using StoredSettings = SettingFields<RelaxedFloat>;

// The settings as threads store them. Any thread may store; a store marks the set changed, and the
// audio path takes all of them at once at the start of its next piece of work, so that no piece runs
// with gains or coefficients of two settings.
class Settings {
  public:
    // One setting, e.g. &StoredSettings::algorithm.
    using Field = RelaxedFloat StoredSettings::*;

    float load(Field field) const { return (values_.*field).load(); }
    void store(Field field, float native) {
        (values_.*field).store(native);
        changed_.store(1, std::memory_order_release);
    }
    // A store that the audio path makes itself (the channel selection it found): nothing to apply.
    void storeQuietly(Field field, float native) { (values_.*field).store(native); }
    // Clears the mark; answers whether it was set. The values read after it are at least as new as
    // the stores that set it.
    bool takeChanged() { return changed_.exchange(0, std::memory_order_acquire) != 0; }
    // Every setting as it stands now.
    SettingValues snapshot() const;

  private:
    StoredSettings values_;
    std::atomic<int> changed_{1}; // an int: the lock-free exchange every platform has
};

inline SettingValues Settings::snapshot() const {
    const StoredSettings& v = values_;
    SettingValues s;
    s.limiterGain = v.limiterGain;
    s.dullSharp = v.dullSharp;
    s.outGain = v.outGain;
    s.algorithm = v.algorithm;
    s.softKnee = v.softKnee;
    s.stereoLink = v.stereoLink;
    s.bodyBoost = v.bodyBoost;
    s.bassBoost = v.bassBoost;
    s.midBoost = v.midBoost;
    s.hiBoost = v.hiBoost;
    s.bassFreq = v.bassFreq;
    s.midFreq = v.midFreq;
    s.trebleFreq = v.trebleFreq;
    s.autoSelectChannels = v.autoSelectChannels;
    s.forceChannels = v.forceChannels;
    s.eqOn = v.eqOn;
    return s;
}

// The limiter's ramp shape: every segment's gain joined to unity (Full), the gains read through the
// smoother (Smooth), or the smoothed gains falling further across a segment (Falling).
enum class Shape : uint8_t { Full, Smooth, Falling };

// An Algorithm setting: a shape, with or without the soft knee in front of the limiter.
struct Algorithm {
    Shape shape = Shape::Full;
    bool kneeOn = false;
};
// The Algorithm a native value selects (its whole part, limited to the six).
inline Algorithm algorithmOf(float native) {
    int a = truncOf(native);
    if (a > 4) a = 5;
    if (a < 0) a = 0;
    return Algorithm{static_cast<Shape>(a % 3), a >= 3};
}
// The native value of an Algorithm.
inline float nativeOf(Algorithm a) {
    return static_cast<float>(static_cast<int>(a.shape) + (a.kneeOn ? 3 : 0));
}

// Which channels a block processes: both, or one of them written to every output.
enum class ChannelMode : uint8_t { Stereo = 0, Left = 1, Right = 2 };

// What the bands do over one block: a band that is off leaves the samples as they are; the amounts
// are those of the band functions (equaliser.h).
struct BandSettings {
    bool body = false, bass = false, mid = false, treble = false;
    float bodyAmount = 0.0f, bassAmount = 0.5f, midAmount = 0.5f;
    float hiBoost = kNeutralBoost, trebleMix = 0.0f, flushThreshold = kFlushThreshold;
    bool any() const { return body || bass || mid || treble; }
};

// One settings snapshot, decoded once for the stages of the block path (the filter coefficients
// designed from it are kept with the filters).
struct ActiveSettings {
    SettingValues values; // the snapshot as taken
    Algorithm algorithm;
    bool falling = false;      // the core's closings let the gain fall across a segment
    bool readSmoothed = false; // the read-out takes the smoothed gains (Smooth and Falling alone)
    int kneeSpeed = 0;         // the knee's speed as it takes it, 0 slow .. 2 fast
    bool link = false;         // Stereo Link on (a block of one channel links nothing)
    bool autoSelect = false;   // the block chooses the channels from what the host connected
    ChannelMode forced = ChannelMode::Stereo; // the channels without automatic selection
    float inputGain = 1.0f, outputGain = 1.0f;
    float rampShape = 0.0f; // 0 .. 0.5, from Dull-Sharp
    int32_t maxSegment = 0; // the core's longest segment for the ramp shape and the read-out
    BandSettings bands;     // the bands at work (none with the equaliser off)
};

} // namespace dsp
