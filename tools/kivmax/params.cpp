#include "params.h"

#include "plugin/Maximizer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kivmax {

float nativeMax(int index) { return index >= 0 && index < kNumParams ? kParamTable[index].max : 0.0f; }
float nativeDefault(int index) { return index >= 0 && index < kNumParams ? kParamTable[index].defaultValue : 0.0f; }

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Lower case, outer blanks removed, inner runs of blanks as one blank.
std::string nameKey(const std::string& s) {
    std::string out;
    bool blank = false;
    for (char c : trim(s)) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string unitKey(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A number at the start of s (either '.' or ':' as decimal separator); the rest goes to *rest.
bool parseNumber(const std::string& s, double* value, std::string* rest) {
    std::string t = trim(s);
    std::replace(t.begin(), t.end(), ':', '.');
    if (t.empty()) return false;
    const char* begin = t.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end == begin) return false;
    // strtod also takes "inf" and "nan"; those are names here.
    for (const char* p = begin; p < end; ++p)
        if (std::isalpha(static_cast<unsigned char>(*p)) && *p != 'e' && *p != 'E') return false;
    if (!std::isfinite(v)) return false;
    // "-0:0" is a small negative value cut to zero by the plug-in's formatter: it lies below "0:00".
    if (v == 0.0 && t.find('-') < static_cast<size_t>(end - begin)) {
        *value = -1e-9;
        *rest = trim(std::string(end));
        return true;
    }
    *value = v;
    *rest = trim(std::string(end));
    return true;
}

// The value texts of one parameter in order of the normalised value: every displayed number is
// ordered first by its class (the unit, or the name for a text), classes in the order they appear.
struct Scan {
    std::vector<std::string> classes;          // in order of appearance
    std::vector<std::pair<float, std::string>> names; // normalised value and text of every name
    bool anyNumeric = false;
    std::vector<std::string> numericUnits;
};

struct Key {
    int rank = -1;
    double number = 0.0;
    bool operator<(const Key& o) const { return rank != o.rank ? rank < o.rank : number < o.number; }
    bool operator>=(const Key& o) const { return !(*this < o); }
};

class Probe {
  public:
    Probe(PluginInstance& plugin, int index)
        : plugin_(plugin), index_(index), saved_(plugin.getParameter(index)), label_(plugin.paramLabel(index)) {}
    ~Probe() { plugin_.setParameter(index_, saved_); }

    std::string textAt(float x) {
        plugin_.setParameter(index_, x);
        return plugin_.paramDisplay(index_);
    }
    DisplayValue valueAt(float x) { return parseDisplay(textAt(x), plugin_.paramLabel(index_)); }
    static std::string classOf(const DisplayValue& v, const std::string& text) {
        return v.numeric ? "unit:" + v.unit : "name:" + lower(trim(text));
    }
    Key keyAt(float x, const Scan& scan) {
        const std::string text = textAt(x);
        const DisplayValue v = parseDisplay(text, plugin_.paramLabel(index_));
        Key k;
        const std::string c = classOf(v, text);
        auto it = std::find(scan.classes.begin(), scan.classes.end(), c);
        k.rank = it == scan.classes.end() ? -1 : static_cast<int>(it - scan.classes.begin());
        k.number = v.numeric ? v.number : 0.0;
        return k;
    }

    Scan scan() {
        Scan s;
        const float max = nativeMax(index_);
        const int steps = max >= 1.0f && max <= 2000.0f ? static_cast<int>(max) : 2000;
        for (int k = 0; k <= steps; ++k) {
            const float x = static_cast<float>(static_cast<double>(k) / steps);
            const std::string text = textAt(x);
            const DisplayValue v = parseDisplay(text, plugin_.paramLabel(index_));
            const std::string c = classOf(v, text);
            if (std::find(s.classes.begin(), s.classes.end(), c) == s.classes.end()) s.classes.push_back(c);
            if (v.numeric) {
                s.anyNumeric = true;
                if (std::find(s.numericUnits.begin(), s.numericUnits.end(), v.unit) == s.numericUnits.end())
                    s.numericUnits.push_back(v.unit);
            } else {
                bool known = false;
                for (auto& n : s.names) known = known || lower(trim(n.second)) == lower(trim(text));
                if (!known) s.names.emplace_back(x, trim(text));
            }
        }
        return s;
    }

    // Smallest normalised value whose key is at least target (the display texts grow with the
    // value); 2 when even the top is below it.
    float firstAtLeast(const Key& target, const Scan& scan) {
        if (keyAt(0.0f, scan) >= target) return 0.0f;
        if (keyAt(1.0f, scan) < target) return 2.0f;
        float lo = 0.0f, hi = 1.0f; // key(lo) < target <= key(hi)
        for (int i = 0; i < 200; ++i) {
            const float mid = lo + (hi - lo) * 0.5f;
            if (mid <= lo || mid >= hi) break;
            if (keyAt(mid, scan) >= target)
                hi = mid;
            else
                lo = mid;
        }
        return hi;
    }

  private:
    PluginInstance& plugin_;
    int index_;
    float saved_;
    std::string label_;
};

std::string unitShown(const std::string& unit) {
    if (unit == "db") return "dB";
    if (unit == "hz") return "Hz";
    return unit;
}

std::string formatNumber(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", std::fabs(v) < 1e-6 ? 0.0 : v);
    return text;
}

} // namespace

DisplayValue parseDisplay(const std::string& text, const std::string& label) {
    DisplayValue result;
    std::string rest;
    double v = 0.0;
    if (!parseNumber(text, &v, &rest)) return result;
    result.numeric = true;
    result.number = v;
    result.unit = rest.empty() ? unitKey(label) : unitKey(rest);
    return result;
}

std::string displayWithLabel(const PluginInstance& plugin, int index) {
    const std::string text = trim(plugin.paramDisplay(index));
    const std::string label = trim(plugin.paramLabel(index));
    if (label.empty()) return text;
    // A unit printed with the number already ("-6:0db", "50%") is not repeated.
    std::string rest;
    double v;
    if (parseNumber(text, &v, &rest) && !rest.empty()) return text;
    if (!parseNumber(text, &v, &rest)) return text; // a choice: "Full SK", not "Full SK Transient"
    return text + " " + label;
}

std::string readableName(const std::string& name) {
    std::string out;
    for (char c : trim(name)) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

int findParameter(const PluginInstance& plugin, const std::string& name) {
    const std::string key = nameKey(name);
    if (key.empty()) return -1;
    for (int i = 0; i < plugin.numParams(); ++i)
        if (nameKey(plugin.paramName(i)) == key) return i;
    return -1;
}

bool resolveAssignment(PluginInstance& probe, const std::string& text, Assignment* result, std::string* error) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
        *error = "--set \"" + text + "\": expected NAME=VALUE or INDEX=NORMALISED";
        return false;
    }
    const std::string name = trim(text.substr(0, eq));
    const std::string value = trim(text.substr(eq + 1));
    if (value.empty()) {
        *error = "--set \"" + text + "\": no value after '='";
        return false;
    }

    // INDEX=NORMALISED
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        const long index = std::strtol(name.c_str(), nullptr, 10);
        if (index < 0 || index >= probe.numParams()) {
            *error = "--set \"" + text + "\": no parameter " + name + " (indices 0 to " +
                     std::to_string(probe.numParams() - 1) + ")";
            return false;
        }
        double v;
        std::string rest;
        if (!parseNumber(value, &v, &rest) || !rest.empty()) {
            *error = "--set \"" + text + "\": a parameter given by index takes a normalised number from 0 to 1";
            return false;
        }
        if (v < 0.0 || v > 1.0) {
            *error = "--set \"" + text + "\": normalised value " + formatNumber(v) + " out of range 0 to 1";
            return false;
        }
        result->index = static_cast<int>(index);
        result->normalised = static_cast<float>(v);
        return true;
    }

    const int index = findParameter(probe, name);
    if (index < 0) {
        *error = "--set \"" + text + "\": unknown parameter \"" + name + "\" (kivmax params lists them)";
        return false;
    }
    const std::string shownName = readableName(probe.paramName(index));
    const float max = nativeMax(index);
    result->index = index;

    Probe p(probe, index);
    const Scan scan = p.scan();

    double number;
    std::string rest;
    const bool isNumber = parseNumber(value, &number, &rest);

    // Native units: "Limiter Gain=207 native".
    if (isNumber && unitKey(rest) == "native") {
        if (number < 0.0 || number > max) {
            *error = "--set \"" + text + "\": " + formatNumber(number) + " out of the native range 0 to " +
                     formatNumber(max) + " of " + shownName;
            return false;
        }
        result->normalised = static_cast<float>(number / max);
        return true;
    }

    // A name the plug-in shows: "Algorithm=Falling SK", "Bass Boost=inf".
    if (!isNumber) {
        for (const auto& n : scan.names) {
            if (lower(n.second) == lower(value)) {
                result->normalised = n.first;
                return true;
            }
        }
        std::string choices;
        for (const auto& n : scan.names) choices += (choices.empty() ? "" : ", ") + n.second;
        *error = "--set \"" + text + "\": " + shownName + " has no value \"" + value + "\"" +
                 (choices.empty() ? std::string(" (it takes a number)") : " (choices: " + choices + ")");
        return false;
    }

    // Every value is a name (a choice): the number is the native choice.
    if (!scan.anyNumeric) {
        if (!rest.empty()) {
            *error = "--set \"" + text + "\": " + shownName + " takes a choice or its number, not a unit";
            return false;
        }
        if (number < 0.0 || number > max) {
            *error = "--set \"" + text + "\": " + formatNumber(number) + " out of range 0 to " + formatNumber(max) +
                     " of " + shownName;
            return false;
        }
        result->normalised = static_cast<float>(number / max);
        return true;
    }

    // A number in the units shown: the unit given, else the only one, else the one whose values
    // hold the number (Bass Boost cuts are shown in dB, boosts in percent).
    std::string unit = unitKey(rest);
    if (unit.empty() || std::find(scan.numericUnits.begin(), scan.numericUnits.end(), unit) == scan.numericUnits.end()) {
        if (!unit.empty()) {
            std::string units;
            for (const auto& u : scan.numericUnits) units += (units.empty() ? "" : ", ") + (u.empty() ? "no unit" : unitShown(u));
            *error = "--set \"" + text + "\": " + shownName + " is shown in " + units + ", not \"" + rest +
                     "\" (or add the word native for native units)";
            return false;
        }
        if (scan.numericUnits.size() == 1) {
            unit = scan.numericUnits[0];
        } else {
            // Several units: the first whose class holds the number, else the nearest.
            double bestDistance = std::numeric_limits<double>::infinity();
            for (const auto& u : scan.numericUnits) {
                const Key lowKey{static_cast<int>(std::find(scan.classes.begin(), scan.classes.end(), "unit:" + u) - scan.classes.begin()), -std::numeric_limits<double>::infinity()};
                const float first = p.firstAtLeast(lowKey, scan);
                const Key highKey{lowKey.rank + 1, -std::numeric_limits<double>::infinity()};
                float after = p.firstAtLeast(highKey, scan);
                float last = after > 1.0f ? 1.0f : std::nextafter(after, 0.0f);
                const DisplayValue a = p.valueAt(first), b = p.valueAt(last);
                const double lo = std::min(a.number, b.number), hi = std::max(a.number, b.number);
                const double distance = number < lo ? lo - number : number > hi ? number - hi : 0.0;
                if (distance < bestDistance) {
                    bestDistance = distance;
                    unit = u;
                }
            }
        }
    }

    const int rank = static_cast<int>(std::find(scan.classes.begin(), scan.classes.end(), "unit:" + unit) - scan.classes.begin());
    const Key target{rank, number};
    const float upper = p.firstAtLeast(target, scan);

    struct Candidate {
        bool ok = false;
        float x = 0.0f;
        double number = 0.0;
    };
    Candidate a, b;
    if (upper <= 1.0f) {
        const Key k = p.keyAt(upper, scan);
        if (k.rank == rank) a = {true, upper, k.number};
    }
    if (upper > 0.0f) {
        const float below = upper > 1.0f ? 1.0f : std::nextafter(upper, 0.0f);
        const Key k = p.keyAt(below, scan);
        if (k.rank == rank) b = {true, p.firstAtLeast(k, scan), k.number};
    }
    if (!a.ok && !b.ok) {
        *error = "--set \"" + text + "\": " + shownName + " cannot show " + value;
        return false;
    }

    // Out of range: beyond the extreme value shown by more than a small tolerance.
    const double extentLo = b.ok ? b.number : a.number;
    const double extentHi = a.ok ? a.number : b.number;
    const double tolerance = 0.05;
    if ((!a.ok && number > extentHi + std::max(tolerance, std::fabs(extentHi) * 0.001)) ||
        (!b.ok && number < extentLo - std::max(tolerance, std::fabs(extentLo) * 0.001))) {
        // The whole extent of this unit, for the message.
        const Key lowKey{rank, -std::numeric_limits<double>::infinity()};
        const Key highKey{rank + 1, -std::numeric_limits<double>::infinity()};
        const float first = p.firstAtLeast(lowKey, scan);
        const float after = p.firstAtLeast(highKey, scan);
        const DisplayValue lo = p.valueAt(first), hi = p.valueAt(after > 1.0f ? 1.0f : std::nextafter(after, 0.0f));
        *error = "--set \"" + text + "\": " + formatNumber(number) + (unit.empty() ? "" : " " + unitShown(unit)) +
                 " out of range " + formatNumber(lo.number) + " to " + formatNumber(hi.number) +
                 (unit.empty() ? "" : " " + unitShown(unit)) + " of " + shownName;
        return false;
    }

    const Candidate& best = !b.ok ? a : !a.ok ? b : (std::fabs(b.number - number) < std::fabs(a.number - number) ? b : a);
    result->normalised = best.x;
    // The formatter cuts toward zero: a positive text shows the bottom of its values, a negative one
    // the top ("-0:3" stands for -0.3 down to just above -0.4). So a negative number is taken at the
    // top of the values that show it.
    if (best.number < 0.0) {
        const float next = p.firstAtLeast(Key{rank, std::nextafter(best.number, std::numeric_limits<double>::infinity())}, scan);
        result->normalised = next > 1.0f ? 1.0f : std::max(best.x, std::nextafter(next, 0.0f));
    }
    return true;
}

} // namespace kivmax
