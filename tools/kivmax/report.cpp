#include "report.h"

#include "params/parameter_table.h"

#include <cmath>
#include <cstdio>

namespace kivmax {

namespace {

// Handles NaN and infinity before printf, whose spelling of them varies between platforms. With
// sign set, a positive number gets a plus: 3.5 with two decimals gives "+3.50".
std::string fixed(double v, int decimals, bool sign = false) {
    if (std::isnan(v)) return "n/a";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char text[64];
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, v);
    return text;
}

// JSON has no notation for NaN or infinity, so both become null; a printed "inf" would make the
// whole document unparsable.
std::string jsonNumber(double v, int decimals) {
    if (!std::isfinite(v)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string row(const std::string& name, const std::string& in, const std::string& out,
                const std::string& unit) {
    // The name is padded on the right and both values on the left, so columns line up. The gain
    // reduction and speed lines of the text report repeat these widths and must change along with
    // them.
    char text[160];
    std::snprintf(text, sizeof text, "  %-24s %12s %12s  %s\n", name.c_str(), in.c_str(), out.c_str(),
                  unit.c_str());
    return text;
}

std::string channelsText(int channels) {
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
}

} // namespace

// Returns the text with its surrounding quotes, so callers add none. Only quotes, backslashes and
// control characters are escaped; other bytes, UTF-8 sequences included, pass through unchanged.
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    // The loop variable must be unsigned: where char is signed, UTF-8 bytes from 0x80 up would be
    // negative and fall into the control character branch below.
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Searches by the parameter index stored in the setting, not by position in the vector. An index
// that is absent gives an empty string, not an error.
std::string appliedOfSetting(const RenderResult& r, int index) {
    for (const Setting& s : r.settings)
        if (s.index == index) return s.applied.text();
    return "";
}

std::string targetText(const RenderResult& r) {
    const TargetResult& g = r.target;
    if (!g.active) return "";
    std::string t = "  target";
    if (g.hasLufs) t += " " + fixed(g.lufs, 1) + " LUFS";
    if (g.hasTruePeak)
        t += std::string(g.hasLufs ? "," : "") + " true peak at most " + fixed(g.truePeak, 1) + " dBTP";
    if (g.album) t += " for the album as a whole";
    char line[200];
    std::snprintf(line, sizeof line, ": Limiter Gain %s, Out Gain %s after %zu trials (%.1f s)\n",
                  appliedOfSetting(r, params::kLimiterGain).c_str(),
                  appliedOfSetting(r, params::kOutGain).c_str(), g.trials.size(), g.seconds);
    t += line;
    if (!g.note.empty()) t += "  " + g.note + "\n";
    for (size_t i = 0; i < g.trials.size(); ++i) {
        const TargetTrial& x = g.trials[i];
        std::snprintf(line, sizeof line,
                      "    trial %zu: Limiter Gain %s dB -> %s LUFS, true peak %s dBTP at Out Gain 0 dB%s\n",
                      i + 1, fixed(x.limiterGainDb, 2, true).c_str(), fixed(x.lufs, 2).c_str(),
                      fixed(x.truePeakDbtp, 2).c_str(), x.atRest ? " (IN's pass, the limiter at rest)" : "");
        t += line;
    }
    return t;
}

std::string settingJson(const Setting& s) {
    std::string out =
        "{\"value\":" + jsonNumber(s.applied.value, 4) + ",\"unit\":" + jsonString(s.applied.unit);
    if (!s.applied.choice.empty()) out += ",\"choice\":" + jsonString(s.applied.choice);
    // An infinite value has already become null above, so this extra key tells it apart from a
    // value that is missing for another reason.
    if (std::isinf(s.applied.value)) out += ",\"text\":\"-inf dB\"";
    char native[64];
    // Nine significant digits are enough to read a 32-bit float back exactly.
    std::snprintf(native, sizeof native, "%.9g", s.applied.native);
    return out + ",\"native\":" + native + ",\"shown\":" + jsonString(s.shown) + "}";
}

std::string targetJson(const RenderResult& r) {
    const TargetResult& g = r.target;
    std::string t = "{\"lufs\":" + (g.hasLufs ? jsonNumber(g.lufs, 2) : "null") +
                    ",\"true_peak_dbtp\":" + (g.hasTruePeak ? jsonNumber(g.truePeak, 2) : "null") +
                    ",\"album\":" + (g.album ? "true" : "false") +
                    ",\"reached\":" + (g.reached ? "true" : "false") + ",\"note\":" + jsonString(g.note);
    for (const Setting& s : r.settings)
        if (s.index == params::kLimiterGain || s.index == params::kOutGain)
            t += "," + jsonString(s.name) + ":" + settingJson(s);
    t += ",\"reached_lufs\":" + jsonNumber(r.out.integratedLufs, 2) +
         ",\"reached_true_peak_dbtp\":" + jsonNumber(r.out.truePeakDbtp, 3) + ",\"trials\":[";
    for (size_t i = 0; i < g.trials.size(); ++i) {
        const TargetTrial& x = g.trials[i];
        t += std::string(i ? "," : "") + "{\"limiter_gain_db\":" + jsonNumber(x.limiterGainDb, 3) +
             ",\"out_gain_db\":" + jsonNumber(x.outGainDb, 2) + ",\"lufs\":" + jsonNumber(x.lufs, 3) +
             ",\"true_peak_dbtp\":" + jsonNumber(x.truePeakDbtp, 3) +
             ",\"sample_peak_dbfs\":" + jsonNumber(x.samplePeakDbfs, 3) +
             ",\"at_rest\":" + (x.atRest ? "true" : "false") + "}";
    }
    return t + "],\"seconds\":" + jsonNumber(g.seconds, 3) + "}";
}

std::string textReport(const RenderResult& r) {
    std::string t;
    t += "Kiv Maximizer: " + r.inPath + " -> " + r.outPath + "\n";
    char line[256];
    std::snprintf(line, sizeof line,
                  "  %d Hz %s, %.2f s; latency of %d samples compensated; blocks of %d; OUT %s\n",
                  r.sampleRate, channelsText(r.channels).c_str(), r.audioSeconds, r.latency, r.blockSize,
                  r.outFormat.c_str());
    t += line;
    t += "  program " + std::to_string(r.program) + " \"" + r.programName + "\"";
    // Collects just the settings that differ from the program, each as its applied value followed
    // by the plug-in's own text in brackets.
    std::string changed;
    for (const Setting& s : r.settings)
        if (s.changed)
            changed += (changed.empty() ? "" : ", ") + s.name + " " + s.applied.text() + " (" + s.shown + ")";
    t += changed.empty() ? ", unchanged\n" : "; " + changed + "\n";
    t += targetText(r);
    t += "\n";
    // Without measurements the meter fields still hold their defaults, and zeros would read as
    // real levels, so the report ends after the settings and target.
    if (!r.measured) return t;
    t += row("", "IN", "OUT", "");
    t += row("Integrated loudness", fixed(r.in.integratedLufs, 1), fixed(r.out.integratedLufs, 1), "LUFS");
    t += row("Loudness range", fixed(r.in.rangeLu, 1), fixed(r.out.rangeLu, 1), "LU");
    t += row("Sample peak", fixed(r.in.samplePeakDbfs, 2), fixed(r.out.samplePeakDbfs, 2), "dBFS");
    t += row("True peak", fixed(r.in.truePeakDbtp, 2), fixed(r.out.truePeakDbtp, 2), "dBTP");
    t += row("Samples above 0 dBFS", std::to_string(r.in.overs), std::to_string(r.out.overs), "");
    t += "\n";
    std::snprintf(line, sizeof line, "  %-24s %12s %12s  dB\n", "Gain reduction",
                  ("largest " + fixed(r.grMaxDb, 2)).c_str(), ("mean " + fixed(r.grMeanDb, 2)).c_str());
    t += line;
    // Speed over the whole render, file access and meters included: 60 s of audio in 2 s gives 30.
    // A wall time of zero gives 0 instead of a division by zero.
    const double whole = r.wallSeconds > 0.0 ? r.audioSeconds / r.wallSeconds : 0.0;
    std::snprintf(
        line, sizeof line,
        "  %-24s %12s x real time in the plug-in (%.3f s for %.2f s of audio); %s x for the whole render\n",
        "Speed", fixed(r.speed, 0).c_str(), r.pluginSeconds, r.audioSeconds, fixed(whole, 0).c_str());
    t += line;
    return t;
}

// Settings and warnings appear in both forms of the object, so they are built before the choice
// between them. Warnings are reported here but not in the text report.
std::string jsonReport(const RenderResult& r) {
    // Shared by input and output so that both objects have the same keys and precision.
    auto stats = [](const SignalStats& s) {
        return "{\"integrated_lufs\":" + jsonNumber(s.integratedLufs, 2) +
               ",\"loudness_range_lu\":" + jsonNumber(s.rangeLu, 2) +
               ",\"sample_peak_dbfs\":" + jsonNumber(s.samplePeakDbfs, 3) +
               ",\"true_peak_dbtp\":" + jsonNumber(s.truePeakDbtp, 3) +
               ",\"samples_above_full_scale\":" + std::to_string(s.overs) + "}";
    };
    std::string settings = "{";
    for (size_t i = 0; i < r.settings.size(); ++i)
        settings += (i ? "," : "") + jsonString(r.settings[i].name) + ":" + settingJson(r.settings[i]);
    settings += "}";
    std::string warnings = "[";
    for (size_t i = 0; i < r.warnings.size(); ++i)
        warnings += (i ? "," : "") + jsonString(r.warnings[i]);
    warnings += "]";
    std::string changed = "[";
    for (const Setting& s : r.settings)
        if (s.changed) changed += (changed.size() > 1 ? "," : "") + jsonString(s.name);
    changed += "]";
    // An unmeasured render gets a shorter object that leaves the measurement keys out altogether,
    // so readers must not expect them.
    if (!r.measured)
        return "{\"in_file\":" + jsonString(r.inPath) + ",\"out_file\":" + jsonString(r.outPath) +
               ",\"settings\":" + settings + ",\"warnings\":" + warnings + "}";
    // The target key exists only when a target was active; its absence means that none was set.
    return "{\"in_file\":" + jsonString(r.inPath) + ",\"out_file\":" + jsonString(r.outPath) +
           ",\"sample_rate\":" + std::to_string(r.sampleRate) +
           ",\"channels\":" + std::to_string(r.channels) + ",\"frames\":" + std::to_string(r.frames) +
           ",\"seconds\":" + jsonNumber(r.audioSeconds, 3) +
           ",\"latency_samples\":" + std::to_string(r.latency) +
           ",\"block_size\":" + std::to_string(r.blockSize) + ",\"out_format\":" + jsonString(r.outFormat) +
           ",\"program\":" + std::to_string(r.program) + ",\"program_name\":" + jsonString(r.programName) +
           ",\"settings\":" + settings + ",\"changed\":" + changed +
           (r.target.active ? ",\"target\":" + targetJson(r) : std::string()) + ",\"warnings\":" + warnings +
           ",\"in\":" + stats(r.in) + ",\"out\":" + stats(r.out) +
           ",\"gain_reduction_db\":{\"largest\":" + jsonNumber(r.grMaxDb, 3) +
           ",\"mean\":" + jsonNumber(r.grMeanDb, 3) + "},\"speed_x_realtime\":" + jsonNumber(r.speed, 1) +
           ",\"plugin_seconds\":" + jsonNumber(r.pluginSeconds, 4) +
           ",\"wall_seconds\":" + jsonNumber(r.wallSeconds, 4) + "}";
}

std::string summaryTable(const std::vector<RenderResult>& results, const std::vector<std::string>& failures) {
    std::string t;
    char line[400];
    std::snprintf(line, sizeof line, "%-32s %10s %10s %10s %10s %12s %10s  %s\n", "file", "IN LUFS",
                  "OUT LUFS", "OUT dBTP", "OUT dBFS", "Limiter dB", "Out dB", "OUT");
    t += line;
    for (const RenderResult& r : results) {
        std::string name = r.inPath;
        const size_t slash = name.find_last_of('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
        std::snprintf(line, sizeof line, "%-32s %10s %10s %10s %10s %12s %10s  %s\n", name.c_str(),
                      fixed(r.in.integratedLufs, 1).c_str(), fixed(r.out.integratedLufs, 1).c_str(),
                      fixed(r.out.truePeakDbtp, 2).c_str(), fixed(r.out.samplePeakDbfs, 2).c_str(),
                      appliedOfSetting(r, params::kLimiterGain).c_str(),
                      appliedOfSetting(r, params::kOutGain).c_str(), r.outPath.c_str());
        t += line;
    }
    for (const std::string& f : failures)
        t += "failed: " + f + "\n";
    return t;
}

} // namespace kivmax
