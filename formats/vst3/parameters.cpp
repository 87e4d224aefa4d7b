#include "formats/vst3/parameters.h"

#include "params/description.h"
#include "params/number_reader.h"
#include "params/parameter_table.h"
#include "params/units.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace vst3 {

namespace {

bool discrete(int index) {
    const params::Unit u = params::info(index).unit;
    return u == params::Unit::Choice || u == params::Unit::Switch;
}

int stepsOf(int index) {
    return params::info(index).numChoices - 1;
}

double clamp01(double v) {
    return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
}

const char* unitText(const HostParam& p) {
    if (p.kind == HostParam::Meter)
        return params::kMeterTable[p.index].kind == params::MeterKind::Channels ? "" : "dB";
    if (p.kind == HostParam::Bypass) return "";
    switch (params::info(p.index).unit) {
    case params::Unit::Decibel:
        return "dB";
    case params::Unit::Percent:
        return "%";
    case params::Unit::Hertz:
        return "Hz";
    default:
        return ""; // choices; a boost's text carries its own unit (db below the centre, % above)
    }
}

std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    size_t start = 0;
    while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start])))
        ++start;
    return s.substr(start);
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* const kBypassTexts[] = {"Off", "On"};

// The number a value text shows ("inf", the band off, as -inf); NaN for none.
double numberOfText(const char* text) {
    const std::string low = lower(trimmed(text));
    if (low == "inf") return -INFINITY;
    params::TypedNumber n;
    return params::readTypedNumber(low, &n) ? n.value : NAN;
}

// The smallest normalised value whose text shows a number of at least v (above v when strict):
// the texts of a continuous parameter never decrease along its range.
double firstShowing(const HostParam& p, double v, bool strict) {
    auto reaches = [&](double n) {
        char t[64];
        textOf(p, n, t, sizeof t);
        const double shown = numberOfText(t);
        return strict ? shown > v : shown >= v;
    };
    if (!reaches(1.0)) return 1.0;
    double lo = 0.0, hi = 1.0;
    if (reaches(lo)) return lo;
    for (int i = 0; i < 48; ++i) {
        const double mid = 0.5 * (lo + hi);
        (reaches(mid) ? hi : lo) = mid;
    }
    return hi;
}

} // namespace

int hostParamCount() {
    int count = 1 + params::kNumMeters;
    for (int i = 0; i < params::kNumDescribed; ++i)
        count += params::isHostParameter(i);
    return count;
}

HostParam hostParamAt(int order) {
    for (int i = 0; i < params::kNumDescribed; ++i) {
        if (!params::isHostParameter(i)) continue;
        if (order == 0) return {HostParam::Plugin, i, static_cast<ParamID>(i)};
        --order;
    }
    if (order == 0) return {HostParam::Bypass, 0, kBypassId};
    --order;
    return {HostParam::Meter, order, kFirstMeterId + static_cast<ParamID>(order)};
}

bool findHostParam(ParamID id, HostParam* out) {
    if (id < static_cast<ParamID>(params::kNumDescribed) && params::isHostParameter(static_cast<int>(id))) {
        *out = {HostParam::Plugin, static_cast<int>(id), id};
        return true;
    }
    if (id == kBypassId) {
        *out = {HostParam::Bypass, 0, kBypassId};
        return true;
    }
    if (id >= kFirstMeterId && id < kFirstMeterId + static_cast<ParamID>(params::kNumMeters)) {
        *out = {HostParam::Meter, static_cast<int>(id - kFirstMeterId), id};
        return true;
    }
    return false;
}

int orderOf(ParamID id) {
    for (int order = 0, n = hostParamCount(); order < n; ++order)
        if (hostParamAt(order).id == id) return order;
    return -1;
}

double normalizedOfNative(int index, float native) {
    if (discrete(index)) return params::appliedValue(index, native) / stepsOf(index);
    const params::UserRange r = params::userRangeOf(index);
    const double user = params::userValueOf(index, native);
    return clamp01((user - r.minimum) / (static_cast<double>(r.maximum) - r.minimum));
}

float nativeOfNormalized(int index, double normalized) {
    const params::ParamInfo& info = params::info(index);
    if (std::isnan(normalized)) return info.defaultValue;
    normalized = clamp01(normalized);
    if (discrete(index)) {
        const int steps = stepsOf(index);
        int choice = static_cast<int>(std::floor(normalized * (steps + 1)));
        if (choice > steps) choice = steps;
        const float native = static_cast<float>(choice);
        return native < info.lowest ? info.lowest : native;
    }
    const params::UserRange r = params::userRangeOf(index);
    const double user = r.minimum + normalized * (static_cast<double>(r.maximum) - r.minimum);
    return params::nativeOfUserValue(index, static_cast<float>(user));
}

void parameterInfo(const HostParam& p, ParameterInfo& info) {
    std::memset(&info, 0, sizeof info);
    info.id = p.id;
    const char* title = "";
    switch (p.kind) {
    case HostParam::Plugin: {
        const params::ParamInfo& d = params::info(p.index);
        title = d.name;
        info.stepCount = discrete(p.index) ? stepsOf(p.index) : 0;
        info.defaultNormalizedValue = normalizedOfNative(p.index, d.defaultValue);
        info.flags = ParameterInfo::kCanAutomate | (discrete(p.index) ? ParameterInfo::kIsList : 0);
        break;
    }
    case HostParam::Bypass:
        title = "Bypass";
        info.stepCount = 1;
        info.defaultNormalizedValue = 0.0;
        info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
        break;
    case HostParam::Meter: {
        const params::MeterInfo& m = params::kMeterTable[p.index];
        title = m.name;
        info.stepCount =
            m.kind == params::MeterKind::Channels ? static_cast<int32_t>(m.maximum - m.minimum) : 0;
        info.defaultNormalizedValue = meterNormalized(p.index, m.defaultValue);
        info.flags = ParameterInfo::kIsReadOnly;
        break;
    }
    }
    copyText16(info.title, title, 128);
    copyText16(info.shortTitle, title, 128);
    copyText16(info.units, unitText(p), 128);
}

double meterNormalized(int meter, float value) {
    const params::MeterInfo& m = params::kMeterTable[meter];
    return clamp01((static_cast<double>(value) - m.minimum) / (static_cast<double>(m.maximum) - m.minimum));
}

double plainOf(const HostParam& p, double normalized) {
    normalized = clamp01(normalized);
    switch (p.kind) {
    case HostParam::Plugin:
        return params::userValueOf(p.index, nativeOfNormalized(p.index, normalized));
    case HostParam::Bypass:
        return normalized >= 0.5 ? 1.0 : 0.0;
    case HostParam::Meter: {
        const params::MeterInfo& m = params::kMeterTable[p.index];
        return m.minimum + normalized * (static_cast<double>(m.maximum) - m.minimum);
    }
    }
    return 0.0;
}

double normalizedOfPlain(const HostParam& p, double plain) {
    if (std::isnan(plain)) return 0.0;
    switch (p.kind) {
    case HostParam::Plugin: {
        if (discrete(p.index)) return clamp01(std::round(plain) / stepsOf(p.index));
        const params::UserRange r = params::userRangeOf(p.index);
        return clamp01((plain - r.minimum) / (static_cast<double>(r.maximum) - r.minimum));
    }
    case HostParam::Bypass:
        return plain >= 0.5 ? 1.0 : 0.0;
    case HostParam::Meter:
        return meterNormalized(p.index, static_cast<float>(plain));
    }
    return 0.0;
}

void textOf(const HostParam& p, double normalized, char* text, int capacity) {
    char buffer[64] = {};
    switch (p.kind) {
    case HostParam::Plugin:
        params::info(p.index).display(nativeOfNormalized(p.index, normalized), buffer);
        break;
    case HostParam::Bypass:
        std::snprintf(buffer, sizeof buffer, "%s", kBypassTexts[normalized >= 0.5 ? 1 : 0]);
        break;
    case HostParam::Meter:
        std::snprintf(buffer, sizeof buffer,
                      params::kMeterTable[p.index].kind == params::MeterKind::Channels ? "%.0f" : "%.1f",
                      plainOf(p, normalized));
        break;
    }
    copyText8(text, trimmed(buffer).c_str(), capacity);
}

bool valueOfText(const HostParam& p, const char* typed, double* normalized) {
    const std::string text = trimmed(typed);
    const std::string low = lower(text);
    if (text.empty()) return false;
    if (p.kind == HostParam::Bypass) {
        for (int i = 0; i < 2; ++i)
            if (low == lower(kBypassTexts[i])) {
                *normalized = i;
                return true;
            }
    }
    if (p.kind == HostParam::Plugin && discrete(p.index)) {
        const params::ParamInfo& d = params::info(p.index);
        for (int i = 0; i < d.numChoices; ++i)
            if (low == lower(d.choices[i])) {
                *normalized = static_cast<double>(i) / stepsOf(p.index);
                return true;
            }
    }
    // A number ("inf" one too), then an optional unit.
    params::TypedNumber typedNumber;
    if (!params::readTypedNumber(text, &typedNumber)) return false;
    const double value = typedNumber.value;
    const std::string suffix = trimmed(typedNumber.rest.c_str());
    const std::string unit = lower(unitText(p));
    if (p.kind != HostParam::Plugin) {
        if (!suffix.empty() && suffix != unit) return false;
        *normalized = normalizedOfPlain(p, value);
        return true;
    }
    const int index = p.index;
    double user = value;
    if (params::info(index).unit == params::Unit::Boost) {
        // "inf" is the band off; a text in db is the cut below the centre, one in % (or none) the
        // user value.
        if (std::isinf(value)) {
            user = -100.0;
        } else if (suffix == "db") {
            user = value >= 0.0 ? 0.0 : (std::pow(10.0, value / 20.0) - 1.0) * 100.0;
        } else if (!suffix.empty() && suffix != "%") {
            return false;
        }
    } else if (!suffix.empty() && suffix != unit) {
        return false;
    }
    if (discrete(index)) {
        *normalized = normalizedOfPlain(p, user);
        return true;
    }
    const params::UserRange r = params::userRangeOf(index);
    if (user < r.minimum) user = r.minimum;
    if (user > r.maximum) user = r.maximum;
    *normalized = normalizedOfNative(index, params::nativeOfUserValue(index, static_cast<float>(user)));
    // One of the plug-in's own texts (they are cut, not rounded: "16:0" is 16.0 up to 16.1) that
    // the nearest value does not show: a value that does.
    char shown[64];
    textOf(p, *normalized, shown, sizeof shown);
    if (text == shown) return true;
    const double number = numberOfText(text.c_str());
    if (std::isnan(number)) return true;
    const double from = firstShowing(p, number, false);
    const double to = firstShowing(p, number, true);
    // The value nearest to the number typed that shows the text: the first one that does when the
    // number lies below them, else their middle.
    for (double n : {*normalized < from ? from : 0.5 * (from + to), 0.5 * (from + to)}) {
        const double snapped = normalizedOfNative(index, nativeOfNormalized(index, n));
        textOf(p, snapped, shown, sizeof shown);
        if (text == shown) {
            *normalized = snapped;
            return true;
        }
    }
    return true;
}

// ------------------------------------------------------------------------------------------------
// State

namespace {

void putU32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t getU32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

bool readAll(IBStream* stream, uint8_t* buffer, int32_t size) {
    int32_t done = 0;
    while (done < size) {
        int32_t got = 0;
        if (stream->read(buffer + done, size - done, &got) != kResultOk || got <= 0) return false;
        done += got;
    }
    return true;
}

bool writeAll(IBStream* stream, uint8_t* buffer, int32_t size) {
    int32_t done = 0;
    while (done < size) {
        int32_t wrote = 0;
        if (stream->write(buffer + done, size - done, &wrote) != kResultOk || wrote <= 0) return false;
        done += wrote;
    }
    return true;
}

constexpr uint32_t kMaxStateValues = 4096;

} // namespace

bool writeState(IBStream* stream, const float* native, bool bypass) {
    if (!stream) return false;
    uint8_t buffer[12 + 8 * (params::kNumDescribed + 1)];
    uint32_t count = 0;
    uint8_t* pair = buffer + 12;
    auto put = [&](uint32_t id, float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        putU32(pair, id);
        putU32(pair + 4, bits);
        pair += 8;
        ++count;
    };
    for (int i = 0; i < params::kNumDescribed; ++i)
        if (params::isHostParameter(i)) put(static_cast<uint32_t>(i), native[i]);
    put(kBypassId, bypass ? 1.0f : 0.0f);
    putU32(buffer, kStateMagic);
    putU32(buffer + 4, kStateVersion);
    putU32(buffer + 8, count);
    return writeAll(stream, buffer, static_cast<int32_t>(pair - buffer));
}

bool readState(IBStream* stream, float* native, bool* bypass) {
    if (!stream) return false;
    uint8_t header[12];
    if (!readAll(stream, header, sizeof header)) return false;
    if (getU32(header) != kStateMagic || getU32(header + 4) == 0 || getU32(header + 4) > kStateVersion)
        return false;
    const uint32_t count = getU32(header + 8);
    if (count > kMaxStateValues) return false;
    float values[params::kNumDescribed];
    bool bypassed = false;
    for (int i = 0; i < params::kNumDescribed; ++i)
        values[i] = params::isHostParameter(i) ? params::info(i).defaultValue : native[i];
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t pair[8];
        if (!readAll(stream, pair, sizeof pair)) return false;
        const uint32_t id = getU32(pair);
        const uint32_t bits = getU32(pair + 4);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        HostParam p;
        if (!findHostParam(id, &p)) continue; // a parameter of a later version
        if (p.kind == HostParam::Bypass) bypassed = value >= 0.5f;
        if (p.kind != HostParam::Plugin) continue;
        const params::ParamInfo& d = params::info(p.index);
        values[p.index] = value < d.lowest ? d.lowest : value > d.max ? d.max : value;
    }
    std::memcpy(native, values, sizeof values);
    *bypass = bypassed;
    return true;
}

} // namespace vst3
