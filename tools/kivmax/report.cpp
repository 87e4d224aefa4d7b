#include "report.h"

#include <cmath>
#include <cstdio>

namespace kivmax {

namespace {

std::string fixed(double v, int decimals, bool sign = false) {
    if (std::isnan(v)) return "n/a";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char text[64];
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, v);
    return text;
}

std::string jsonNumber(double v, int decimals) {
    if (!std::isfinite(v)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string row(const std::string& name, const std::string& in, const std::string& out, const std::string& unit) {
    char text[160];
    std::snprintf(text, sizeof text, "  %-24s %12s %12s  %s\n", name.c_str(), in.c_str(), out.c_str(), unit.c_str());
    return text;
}

std::string channelsText(int channels) { return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels"; }

} // namespace

std::string jsonString(const std::string& s) {
    std::string out = "\"";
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

std::string textReport(const RenderResult& r) {
    std::string t;
    t += "Kiv Maximizer: " + r.inPath + " -> " + r.outPath + "\n";
    char line[256];
    std::snprintf(line, sizeof line, "  %d Hz %s, %.2f s; latency of %d samples compensated; blocks of %d; OUT %s\n",
                  r.sampleRate, channelsText(r.channels).c_str(), r.audioSeconds, r.latency, r.blockSize,
                  r.outFormat.c_str());
    t += line;
    t += "  program " + std::to_string(r.program) + " \"" + r.programName + "\"";
    if (r.changed.empty()) {
        t += ", unchanged\n";
    } else {
        t += "; ";
        for (size_t i = 0; i < r.changed.size(); ++i) t += (i ? ", " : "") + r.changed[i].name + " " + r.changed[i].value;
        t += "\n";
    }
    t += "\n";
    t += row("", "IN", "OUT", "");
    t += row("Integrated loudness", fixed(r.in.integratedLufs, 1), fixed(r.out.integratedLufs, 1), "LUFS");
    t += row("Loudness range", fixed(r.in.rangeLu, 1), fixed(r.out.rangeLu, 1), "LU");
    t += row("Sample peak", fixed(r.in.samplePeakDbfs, 2), fixed(r.out.samplePeakDbfs, 2), "dBFS");
    t += row("True peak", fixed(r.in.truePeakDbtp, 2), fixed(r.out.truePeakDbtp, 2), "dBTP");
    t += row("Samples above 0 dBFS", std::to_string(r.in.overs), std::to_string(r.out.overs), "");
    t += "\n";
    std::snprintf(line, sizeof line, "  %-24s %12s %12s  dB\n", "Gain reduction", ("largest " + fixed(r.grMaxDb, 2)).c_str(),
                  ("mean " + fixed(r.grMeanDb, 2)).c_str());
    t += line;
    const double whole = r.wallSeconds > 0.0 ? r.audioSeconds / r.wallSeconds : 0.0;
    std::snprintf(line, sizeof line,
                  "  %-24s %12s x real time in the plug-in (%.3f s for %.2f s of audio); %s x for the whole render\n",
                  "Speed", fixed(r.speed, 0).c_str(), r.pluginSeconds, r.audioSeconds, fixed(whole, 0).c_str());
    t += line;
    return t;
}

std::string jsonReport(const RenderResult& r) {
    auto stats = [](const SignalStats& s) {
        return "{\"integrated_lufs\":" + jsonNumber(s.integratedLufs, 2) + ",\"loudness_range_lu\":" +
               jsonNumber(s.rangeLu, 2) + ",\"sample_peak_dbfs\":" + jsonNumber(s.samplePeakDbfs, 3) +
               ",\"true_peak_dbtp\":" + jsonNumber(s.truePeakDbtp, 3) + ",\"samples_above_full_scale\":" +
               std::to_string(s.overs) + "}";
    };
    std::string settings = "{";
    for (size_t i = 0; i < r.changed.size(); ++i)
        settings += (i ? "," : "") + jsonString(r.changed[i].name) + ":" + jsonString(r.changed[i].value);
    settings += "}";
    return "{\"in_file\":" + jsonString(r.inPath) + ",\"out_file\":" + jsonString(r.outPath) +
           ",\"sample_rate\":" + std::to_string(r.sampleRate) + ",\"channels\":" + std::to_string(r.channels) +
           ",\"frames\":" + std::to_string(r.frames) + ",\"seconds\":" + jsonNumber(r.audioSeconds, 3) +
           ",\"latency_samples\":" + std::to_string(r.latency) + ",\"block_size\":" + std::to_string(r.blockSize) +
           ",\"out_format\":" + jsonString(r.outFormat) + ",\"program\":" + std::to_string(r.program) +
           ",\"program_name\":" + jsonString(r.programName) + ",\"settings\":" + settings + ",\"in\":" + stats(r.in) +
           ",\"out\":" + stats(r.out) + ",\"gain_reduction_db\":{\"largest\":" + jsonNumber(r.grMaxDb, 3) +
           ",\"mean\":" + jsonNumber(r.grMeanDb, 3) + "},\"speed_x_realtime\":" + jsonNumber(r.speed, 1) +
           ",\"plugin_seconds\":" + jsonNumber(r.pluginSeconds, 4) + ",\"wall_seconds\":" + jsonNumber(r.wallSeconds, 4) +
           "}\n";
}

} // namespace kivmax
