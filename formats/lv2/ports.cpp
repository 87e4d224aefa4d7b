#include "formats/lv2/ports.h"

#include "params/parameter_table.h"

#include <cmath>
#include <limits>

namespace lv2port {

namespace {

const char* const kSymbols[params::kNumParams] = {
    "limiter_gain", "dull_sharp",           "out_gain",       "algorithm", "soft_knee", "stereo_link",
    "body_boost",   "bass_boost",           "mid_boost",      "hi_boost",  "bass_freq", "mid_freq",
    "treble_freq",  "auto_select_channels", "force_channels", "eq_on",     "eq_display"};

constexpr double kCentre = params::kNeutralBoost;

} // namespace

const char* symbolOf(int index) {
    return index >= 0 && index < params::kNumParams ? kSymbols[index] : "";
}

float portValueOf(int index, float native) {
    if (params::info(index).unit == params::Unit::Boost)
        return static_cast<float>((static_cast<double>(native) - kCentre) * 100.0 / kCentre);
    return static_cast<float>(params::appliedValue(index, native));
}

float nativeOfPort(int index, float value) {
    double applied = value;
    if (params::info(index).unit == params::Unit::Boost && value < 0.0f)
        applied = value <= -100.0f ? -std::numeric_limits<double>::infinity()
                                   : 20.0 * std::log10(1.0 + static_cast<double>(value) / 100.0);
    float normalised = params::normalisedForApplied(index, applied);
    params::limitNormalised(index, &normalised);
    return params::nativeOf(index, normalised);
}

Range rangeOf(int index) {
    const params::ParamInfo& p = params::info(index);
    return {portValueOf(index, p.lowest), portValueOf(index, p.max), portValueOf(index, p.defaultValue)};
}

float peakDbOf(float peak) {
    const float db = peak > 0.0f ? 20.0f * std::log10(peak) : kPeakFloorDb;
    return db < kPeakFloorDb ? kPeakFloorDb : db;
}
float reductionDbOf(float gain) {
    const float db = gain > 0.0f ? -20.0f * std::log10(gain) : kReductionTopDb;
    return db <= 0.0f ? 0.0f : db > kReductionTopDb ? kReductionTopDb : db;
}
float kneeDbOf(float gain) {
    const float db = gain > 0.0f ? 20.0f * std::log10(gain) : kKneeFloorDb;
    return db > 0.0f ? 0.0f : db < kKneeFloorDb ? kKneeFloorDb : db;
}
float peakOfDb(float db) {
    return db <= kPeakFloorDb ? 0.0f : std::pow(10.0f, db / 20.0f);
}
float gainOfReductionDb(float db) {
    return std::pow(10.0f, -db / 20.0f);
}
float gainOfKneeDb(float db) {
    return std::pow(10.0f, db / 20.0f);
}

} // namespace lv2port
