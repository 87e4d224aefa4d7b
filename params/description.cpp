#include "params/description.h"

#include "params/parameter_table.h"
#include "params/units.h"

#include <cmath>
#include <limits>

#ifndef KIV_VERSION_MAJOR
#error "the build passes the project version (KIV_VERSION_MAJOR, _MINOR, _PATCH)"
#endif

namespace params {

namespace {

constexpr int32_t fourCC(char a, char b, char c, char d) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

#define KIV_STRINGIFY2(x) #x
#define KIV_STRINGIFY(x) KIV_STRINGIFY2(x)

const char* const kProgramNames[kNumPrograms] = {"Default", "empty 1", "empty 2", "empty 3", "empty 4",
                                                 "empty 5", "empty 6", "empty 7", "empty 8", "empty 9"};

constexpr double kCentre = kNeutralBoost;

} // namespace

const Identity kIdentity = {
    "Kiv Maximizer",
    "Rud",
    "Kiv Maximizer",
    KIV_STRINGIFY(KIV_VERSION_MAJOR) "." KIV_STRINGIFY(KIV_VERSION_MINOR),
    KIV_VERSION_MAJOR,
    KIV_VERSION_MINOR,
    KIV_VERSION_PATCH,
    fourCC('Q', 'K', 'V', 'X'),
    fourCC('Q', 'K', 'V', 'B'),
    "https://rud-audio.org/lv2/kiv-maximizer",
    "https://rud-audio.org/lv2/kiv-maximizer#ui",
    "https://rud-audio.org/lv2/kiv-maximizer/preset/",
    {0x4B4D5633, 0x877004CE, 0x119284F6, 0xD7470118},
    {0x4B4D5643, 0xF3D59573, 0xD85421E3, 0x6819E128},
};

const char* programName(int program) {
    return program >= 0 && program < kNumPrograms ? kProgramNames[program] : "";
}

float programNative(int, int index) {
    return kParamTable[index].defaultValue;
}

// clang-format off
const MeterInfo kMeterTable[kNumMeters] = {
    {"peak_l",      "Input Peak L",     MeterKind::PeakDb,      0,  kPeakFloorDb, kPeakTopDb,      kPeakFloorDb},
    {"peak_r",      "Input Peak R",     MeterKind::PeakDb,      1,  kPeakFloorDb, kPeakTopDb,      kPeakFloorDb},
    {"reduction_l", "Gain Reduction L", MeterKind::ReductionDb, 0,  0,            kReductionTopDb, 0},
    {"reduction_r", "Gain Reduction R", MeterKind::ReductionDb, 1,  0,            kReductionTopDb, 0},
    {"knee_l",      "Knee Gain L",      MeterKind::KneeDb,      0,  kKneeFloorDb, 0,               0},
    {"knee_r",      "Knee Gain R",      MeterKind::KneeDb,      1,  kKneeFloorDb, 0,               0},
    {"channels",    "Channels",         MeterKind::Channels,    -1, 0,            2,               0},
};
// clang-format on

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

float meterValue(int meter, const dsp::Meters& m) {
    const MeterInfo& info = kMeterTable[meter];
    const bool left = info.channel == 0;
    switch (info.kind) {
    case MeterKind::PeakDb:
        return peakDbOf((left ? m.meterPeakL : m.meterPeakR).load());
    case MeterKind::ReductionDb:
        return reductionDbOf((left ? m.meterGainL : m.meterGainR).load());
    case MeterKind::KneeDb:
        return kneeDbOf((left ? m.kneeGainL : m.kneeGainR).load());
    case MeterKind::Channels:
        return static_cast<float>(m.channelMode.load());
    }
    return 0.0f;
}

void startMeterBlock(dsp::Meters& m) {
    m.meterPeakL = 0.0f;
    m.meterPeakR = 0.0f;
    m.meterGainL = 1.0f;
    m.meterGainR = 1.0f;
}

int receiveMeter(int meter, float value, dsp::Meters& m) {
    const MeterInfo& info = kMeterTable[meter];
    const bool left = info.channel == 0;
    switch (info.kind) {
    case MeterKind::PeakDb: {
        dsp::RelaxedFloat& peak = left ? m.meterPeakL : m.meterPeakR;
        const float linear = peakOfDb(value);
        if (linear > peak) {
            peak = linear;
            (left ? m.meterFallL : m.meterFallR) = 0.0f;
        }
        return -1;
    }
    case MeterKind::ReductionDb: {
        dsp::RelaxedFloat& gain = left ? m.meterGainL : m.meterGainR;
        const float linear = gainOfReductionDb(value);
        if (linear < gain) gain = linear;
        return -1;
    }
    case MeterKind::KneeDb:
        (left ? m.kneeGainL : m.kneeGainR) = gainOfKneeDb(value);
        return -1;
    case MeterKind::Channels: {
        const int mode = value > 1.5f ? 2 : value > 0.5f ? 1 : 0;
        m.channelMode = mode;
        m.leftActive = mode != 2;
        m.rightActive = mode != 1;
        return mode;
    }
    }
    return -1;
}

float userValueOf(int index, float native) {
    if (info(index).unit == Unit::Boost)
        return static_cast<float>((static_cast<double>(native) - kCentre) * 100.0 / kCentre);
    return static_cast<float>(appliedValue(index, native));
}

float nativeOfUserValue(int index, float value) {
    double applied = value;
    if (info(index).unit == Unit::Boost && value < 0.0f)
        applied = value <= -100.0f ? -std::numeric_limits<double>::infinity()
                                   : 20.0 * std::log10(1.0 + static_cast<double>(value) / 100.0);
    float normalised = normalisedForApplied(index, applied);
    limitNormalised(index, &normalised);
    return nativeOf(index, normalised);
}

UserRange userRangeOf(int index) {
    const ParamInfo& p = info(index);
    return {userValueOf(index, p.lowest), userValueOf(index, p.max), userValueOf(index, p.defaultValue)};
}

} // namespace params
