#include "params.h"

#include "params/number_reader.h"
#include "params/parameter_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kivmax {

using params::Unit;

// Cheap to call repeatedly and from several threads: C++ initialises a local static exactly once,
// and later calls find it ready.
void keepTablesBuilt() {
    // The plug-in builds its shared tables whenever an instance opens while none is alive; one
    // instance kept for the life of the process means they are built once and never rewritten
    // while another thread reads them.
    static PluginInstance keeper;
    (void)keeper;
}

// An index outside the table gives 0 instead of a read beyond its end.
float nativeMax(int index) {
    return index >= 0 && index < params::kNumParams ? params::info(index).max : 0.0f;
}
float nativeDefault(int index) {
    return index >= 0 && index < params::kNumParams ? params::info(index).defaultValue : 0.0f;
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

void needTables() {
    keepTablesBuilt();
}

// The cast to unsigned char is required: tolower() is undefined for negative values, which plain
// char can have for bytes above 127.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Lower case, outer blanks removed, inner runs of blanks as one blank.
std::string nameKey(const std::string& s) {
    // A run of blanks is only remembered and written as one blank when the next visible character
    // arrives. "Limiter   GAIN" and "limiter gain" therefore share one key.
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

// Unlike nameKey(), this drops every blank, so " d B" and "dB" both become "db".
std::string unitKey(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A finite number in decimal digits at the start of s; the rest, lower case without blanks, goes to
// *unit. "inf", "nan" and hexadecimal are words here.
bool parseNumber(const std::string& s, double* value, std::string* unit) {
    params::TypedNumber n;
    if (!params::readTypedNumber(s, &n) || !n.plain) return false;
    *value = n.value;
    *unit = unitKey(n.rest);
    return true;
}

// Wording for error messages only. A boost has a different unit on each side of its centre, so its
// text names both.
std::string unitName(int index) {
    switch (params::info(index).unit) {
    case Unit::Decibel:
        return "dB";
    case Unit::Percent:
        return "%";
    case Unit::Hertz:
        return "Hz";
    case Unit::Boost:
        return "dB below the centre, % above";
    default:
        return "";
    }
}

std::string choiceList(int index) {
    std::string out;
    const params::ParamInfo& p = params::info(index);
    for (int i = 0; i < p.numChoices; ++i)
        out += (i ? ", " : "") + std::string(p.choices[i]);
    return out;
}

} // namespace

std::string printable(const std::string& text, size_t most) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < most; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > most) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

// Rounds to the given decimals and then drops what says nothing: with two decimals 6.5 gives "6.5"
// and 6 gives "6".
std::string shortNumber(double v, int decimals) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    std::string s = text;
    // Zeros are removed only behind a decimal point; without this test "100" printed with no
    // decimals would shrink to "1".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A small negative value can round to zero: -0.001 with two decimals is "-0.00", then "-0",
    // and finally "0".
    if (s == "-0") s = "0";
    return s;
}

// For display: the case is kept and runs of spaces shrink to one, while nameKey() also lowers the
// case for comparing.
std::string readableName(const std::string& name) {
    std::string out;
    for (char c : trim(name)) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

std::string parameterName(int index) {
    return readableName(params::info(index).name);
}

// Both sides go through nameKey(), so the padding of names in the table does not matter. Returns
// -1 for an empty or unknown name, which callers must test before using it as an index.
int findParameter(const std::string& name) {
    const std::string key = nameKey(name);
    if (key.empty()) return -1;
    for (int i = 0; i < params::kNumParams; ++i)
        if (nameKey(params::info(i).name) == key) return i;
    return -1;
}

AppliedValue appliedOf(int index, float normalised) {
    needTables();
    // Changes the local copy only. Limiting before the conversion makes the reported value the one
    // the parameter can really take.
    params::limitNormalised(index, &normalised);
    AppliedValue a;
    const params::ParamInfo& p = params::info(index);
    a.native = params::nativeOf(index, normalised);
    a.value = params::appliedValue(index, a.native);
    switch (p.unit) {
    case Unit::Decibel:
        a.unit = "dB";
        break;
    case Unit::Percent:
        a.unit = "%";
        break;
    case Unit::Hertz:
        a.unit = "Hz";
        break;
    case Unit::Boost:
        // The native value decides the side: from the centre up a boost is read in percent, below
        // it in decibels.
        a.unit = a.native >= params::kNeutralBoost ? "%" : "dB";
        break;
    case Unit::Choice:
    case Unit::Switch: {
        // For choices and switches the applied value is the number of the choice. A number outside
        // the list leaves the text empty, and text() then prints the number.
        const int k = static_cast<int>(a.value);
        if (k >= 0 && k < p.numChoices) a.choice = p.choices[k];
        break;
    }
    }
    return a;
}

std::string AppliedValue::text() const {
    if (!choice.empty()) return choice;
    if (unit == "dB") {
        if (std::isinf(value)) return "-inf dB";
        // The sign is added after rounding: 6 gives "+6 dB", but 0.001 rounds to "0" and stays
        // without a plus.
        std::string n = shortNumber(value, 2);
        if (value > 0.0 && n != "0") n = "+" + n;
        return n + " dB";
    }
    if (unit == "%") return shortNumber(value, 1) + " %";
    if (unit == "Hz") return shortNumber(value, 1) + " Hz";
    return shortNumber(value, 2);
}

bool resolveValue(int index, const std::string& valueText, float* normalised, std::string* error) {
    needTables();
    const params::ParamInfo& p = params::info(index);
    const std::string name = parameterName(index);
    const std::string value = trim(valueText);
    const std::string shown = printable(value); // for the messages
    const std::string word = lower(value);
    double number = 0.0;
    std::string unit;
    const bool isNumber = parseNumber(value, &number, &unit);

    // Native units: "Limiter Gain=207 native".
    if (isNumber && unit == "native") {
        if (number < 0.0 || number > p.max) {
            *error = shown + " out of the native range 0 to " + shortNumber(p.max, 3) + " of " + name;
            return false;
        }
        float n = static_cast<float>(number / p.max);
        params::limitNormalised(index, &n);
        *normalised = n;
        return true;
    }

    if (p.unit == Unit::Choice || p.unit == Unit::Switch) {
        int choice = -1;
        for (int i = 0; i < p.numChoices; ++i)
            if (lower(p.choices[i]) == word) choice = i;
        if (choice < 0 && p.unit == Unit::Switch) {
            if (word == "off" || word == "no" || word == "false") choice = 0;
            if (word == "on" || word == "yes" || word == "true") choice = 1;
        }
        if (choice < 0 && isNumber) {
            if (!unit.empty() || number != std::floor(number)) {
                *error = name + " takes a choice (" + choiceList(index) + ") or its number, not " + value;
                return false;
            }
            if (number < 0 || number >= p.numChoices) {
                *error = shown + " out of range 0 to " + std::to_string(p.numChoices - 1) + " of " + name +
                         " (" + choiceList(index) + ")";
                return false;
            }
            choice = static_cast<int>(number);
        }
        if (choice < 0) {
            *error = name + " has no value \"" + shown + "\" (choices: " + choiceList(index) + ")";
            return false;
        }
        *normalised = params::normalisedForApplied(index, choice);
        return true;
    }

    // A boost at its bottom.
    if (p.unit == Unit::Boost &&
        (word == "-inf" || word == "cut" || word == "inf" || word == "-inf db" || word == "-infdb")) {
        *normalised = params::normalisedForApplied(index, -kInf);
        return true;
    }
    if (!isNumber) {
        *error = name + " takes a number in " + unitName(index) + ", not \"" + shown + "\"";
        return false;
    }

    // The unit: the one of the parameter, or none.
    bool unitOk = unit.empty();
    switch (p.unit) {
    case Unit::Decibel:
        unitOk = unitOk || unit == "db";
        break;
    case Unit::Percent:
        unitOk = unitOk || unit == "%";
        break;
    case Unit::Hertz:
        if (unit == "khz") {
            number *= 1000.0;
            unitOk = true;
        }
        unitOk = unitOk || unit == "hz";
        break;
    case Unit::Boost:
        // Cuts are in dB (0 or below), boosts in percent; a bare number is a percent from 0 up
        // and dB below it.
        if (unit == "db") {
            unitOk = true;
            if (number > 0.0) {
                *error = shown + " out of range -inf to 0 dB of " + name +
                         " (a boost above the centre is in %, 0 to 100)";
                return false;
            }
            if (number == 0.0) number = 0.0; // the centre
        } else if (unit == "%") {
            unitOk = true;
            if (number < 0.0) {
                *error = shown + " out of range 0 to 100 % of " + name + " (a cut below the centre is in dB)";
                return false;
            }
        }
        break;
    default:
        break;
    }
    if (!unitOk) {
        *error = name + " is in " + unitName(index) + ", not \"" + printable(unit) +
                 "\" (or add the word native for native units)";
        return false;
    }

    // Within the range reachable, give or take a little.
    const double lo = params::appliedValue(index, p.lowest);
    const double hi = params::appliedValue(index, p.max);
    const double tolerance = 0.05;
    if (number < lo - std::max(tolerance, std::fabs(lo) * 0.001) ||
        number > hi + std::max(tolerance, std::fabs(hi) * 0.001)) {
        const std::string u = p.unit == Unit::Boost ? "" : " " + unitName(index);
        *error =
            shown + " out of range " + shortNumber(lo, 2) + " to " + shortNumber(hi, 2) + u + " of " + name;
        return false;
    }
    *normalised = params::normalisedForApplied(index, number);
    return true;
}

bool resolveAssignment(const std::string& text, Assignment* result, std::string* error) {
    const std::string quotedText = "\"" + printable(text) + "\"";
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
        *error = quotedText + ": expected NAME=VALUE or INDEX=NORMALISED";
        return false;
    }
    const std::string name = trim(text.substr(0, eq));
    const std::string value = trim(text.substr(eq + 1));
    if (value.empty()) {
        *error = quotedText + ": no value after '='";
        return false;
    }

    // INDEX=NORMALISED
    if (!name.empty() && std::all_of(name.begin(), name.end(),
                                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        const long index = name.size() > 3 ? 999 : std::strtol(name.c_str(), nullptr, 10);
        if (index < 0 || index >= params::kNumParams) {
            *error = quotedText + ": no parameter " + printable(name) + " (indices 0 to " +
                     std::to_string(params::kNumParams - 1) + ")";
            return false;
        }
        double v;
        std::string unit;
        if (!parseNumber(value, &v, &unit) || !unit.empty()) {
            *error = quotedText + ": a parameter given by index takes a normalised number from 0 to 1";
            return false;
        }
        if (v < 0.0 || v > 1.0) {
            *error = quotedText + ": normalised value " + shortNumber(v, 6) + " out of range 0 to 1";
            return false;
        }
        float n = static_cast<float>(v);
        params::limitNormalised(static_cast<int>(index), &n);
        result->index = static_cast<int>(index);
        result->normalised = n;
        return true;
    }

    const int index = findParameter(name);
    if (index < 0) {
        *error = quotedText + ": unknown parameter \"" + printable(name) + "\" (kivmax params lists them)";
        return false;
    }
    std::string why;
    float normalised = 0.0f;
    if (!resolveValue(index, value, &normalised, &why)) {
        *error = quotedText + ": " + why;
        return false;
    }
    result->index = index;
    result->normalised = normalised;
    return true;
}

std::string displayWithLabel(const PluginInstance& plugin, int index) {
    std::string text = trim(plugin.paramDisplay(index));
    const std::string label = trim(plugin.paramLabel(index));
    if (label.empty()) return text;
    // A unit printed with the number already ("-6:0db", "50%") is not repeated, nor a choice's label.
    double v;
    std::string unit;
    if (!parseNumber(text, &v, &unit) || !unit.empty()) return text;
    return text + " " + label;
}

} // namespace kivmax
