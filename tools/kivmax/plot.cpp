#include "plot.h"
#include "params/description.h"

#include "output_check.h"

#include <cairo.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace kivmax {

namespace {

// Across, 84 pixels of labels, 1480 of plot and 36 of margin make 1600. Down, the panels fill 88
// to 836, the tick labels sit at 866 and the footer at 888, so taller panels in writePlot need a
// larger kHeight.
constexpr int kWidth = 1600;
constexpr int kHeight = 900;
constexpr double kLeft = 84;                    // room for the level labels
constexpr double kRight = kLeft + kPlotColumns; // 1564
constexpr double kHeaderBottom = 78;

// Channels run from 0 to 1, as cairo takes them.
struct Rgb {
    double r, g, b;
};
constexpr Rgb kBackground{0.075, 0.082, 0.098};
constexpr Rgb kPanel{0.106, 0.116, 0.137};
constexpr Rgb kGrid{0.20, 0.215, 0.25};
constexpr Rgb kText{0.85, 0.87, 0.90};
constexpr Rgb kDim{0.55, 0.58, 0.63};
// The header reuses the waveform and mean colours: its IN line takes kInRms, OUT kOutRms and GR
// kGrMean, so each line of figures matches its panel.
constexpr Rgb kInPeak{0.29, 0.50, 0.70};
constexpr Rgb kInRms{0.55, 0.75, 0.92};
constexpr Rgb kOutPeak{0.13, 0.62, 0.53};
constexpr Rgb kOutRms{0.47, 0.88, 0.77};
constexpr Rgb kFullScale{0.86, 0.33, 0.31};
constexpr Rgb kGrFill{0.88, 0.42, 0.20};
constexpr Rgb kGrMean{1.0, 0.78, 0.45};
constexpr Rgb kCeiling{0.95, 0.85, 0.35};

void color(cairo_t* cr, const Rgb& c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Draws s with its baseline at y and returns its advance, so a caller can place the next text
// after it. align is the share of the advance that lies left of x: 0 starts at x, 0.5 centres on
// it, 1 ends there. Font and colour stay changed on the context, so set the colour again before
// drawing on.
double text(cairo_t* cr, double x, double y, const std::string& s, double size, const Rgb& c,
            bool bold = false, double align = 0.0) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    color(cr, c);
    cairo_move_to(cr, x - align * e.x_advance, y);
    cairo_show_text(cr, s.c_str());
    return e.x_advance;
}

// A unit written upwards beside a panel.
void sideLabel(cairo_t* cr, double top, double bottom, const std::string& s) {
    // Saving the state keeps the shift and rotation below from reaching later drawing.
    cairo_save(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // After the quarter turn the text runs upwards, so starting half its advance below the middle
    // centres it: for a panel from 88 to 350 and an advance of 60, at 219 + 30 = 249.
    cairo_translate(cr, 26, (top + bottom) * 0.5 + e.x_advance * 0.5);
    cairo_rotate(cr, -M_PI / 2);
    color(cr, kDim);
    cairo_move_to(cr, 0, 0);
    cairo_show_text(cr, s.c_str());
    cairo_restore(cr);
}

// f must hold exactly one conversion, for a double. Non-finite figures are caught first: silence
// measures as -inf, and a gain reduction that could not be measured arrives as NaN and reads
// "n/a".
std::string format(const char* f, double v) {
    char t[64];
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    if (std::isnan(v)) return "n/a";
    std::snprintf(t, sizeof t, f, v);
    return t;
}

void panelBackground(cairo_t* cr, double top, double bottom) {
    color(cr, kPanel);
    cairo_rectangle(cr, kLeft, top, kPlotColumns, bottom - top);
    cairo_fill(cr);
}

// One waveform panel: the min/max envelope of every column, its RMS inside, full-scale marks.
void waveformPanel(cairo_t* cr, const RenderResult& r, bool output, double top, double bottom,
                   const std::string& title, const std::string& subtitle) {
    panelBackground(cr, top, bottom);
    const double mid = (top + bottom) * 0.5;
    const double half = (bottom - top) * 0.5 - 6.0; // full scale
    // For the panel from 88 to 350, mid is 219 and half is 125, so 1.0 lies 125 / 1.08 = 115.7
    // pixels from the centre. The strip beyond it shows overs; anything past 1.08 is clamped and
    // stays inside the panel.
    auto y = [&](double v) { return mid - std::clamp(v, -1.08, 1.08) * half / 1.08 * 1.0; };
    const double scale = half / 1.08;

    // Level grid: 0, -6 and -12 dBFS on both sides, the centre line.
    cairo_set_line_width(cr, 1.0);
    // Linear amplitudes, 10^(dB/20), for the labels in names; the two arrays must keep the same
    // order.
    const double levels[] = {1.0, 0.5011872, 0.2511886};
    const char* names[] = {"0", "-6", "-12"};
    for (int i = 0; i < 3; ++i) {
        for (int s = -1; s <= 1; s += 2) {
            // The half pixel puts the line on a pixel centre, so a one-pixel stroke stays sharp
            // instead of spreading over two rows.
            const double yy = std::round(mid - s * levels[i] * scale) + 0.5;
            if (i == 0) {
                color(cr, kFullScale, 0.55);
                const double dash[] = {6.0, 4.0};
                cairo_set_dash(cr, dash, 2, 0);
            } else {
                color(cr, kGrid);
                // The dash of the 0 dBFS lines would otherwise carry over to the plain ones.
                cairo_set_dash(cr, nullptr, 0, 0);
            }
            cairo_move_to(cr, kLeft, yy);
            cairo_line_to(cr, kRight, yy);
            cairo_stroke(cr);
            text(cr, kLeft - 8, yy + 4, names[i], 11, kDim, false, 1.0);
        }
    }
    cairo_set_dash(cr, nullptr, 0, 0);
    color(cr, kGrid);
    cairo_move_to(cr, kLeft, std::round(mid) + 0.5);
    cairo_line_to(cr, kRight, std::round(mid) + 0.5);
    cairo_stroke(cr);
    sideLabel(cr, top, bottom, "level (dBFS)");

    const Rgb peak = output ? kOutPeak : kInPeak;
    const Rgb rms = output ? kOutRms : kInRms;
    const size_t n = r.columns.size();
    // The maximum avoids a division by zero for a render without columns.
    const double w = static_cast<double>(kPlotColumns) / std::max<size_t>(n, 1);
    for (size_t i = 0; i < n; ++i) {
        const Column& c = r.columns[i];
        const double lo = output ? c.outMin : c.inMin, hi = output ? c.outMax : c.inMax;
        const double rm = output ? c.outRms : c.inRms;
        const double x = kLeft + i * w;
        // The extremes faint, the typical peak of the column's short spans solid: a long file
        // whose every column reaches the ceiling still shows its shape.
        color(cr, peak, 0.45);
        // y grows downwards, so the height is y(lo) - y(hi). At least one pixel is drawn, which
        // keeps silence visible as a thin line.
        cairo_rectangle(cr, x, y(hi), w, std::max(1.0, y(lo) - y(hi)));
        cairo_fill(cr);
        const double typical = output ? c.outTypical : c.inTypical;
        color(cr, peak);
        // typical is a magnitude, mirrored around the centre and cut to the real extremes: with hi
        // 0.3, lo -0.5 and typical 0.5 the solid bar runs from 0.3 to -0.5.
        cairo_rectangle(cr, x, y(std::min(hi, typical)), w,
                        std::max(1.0, y(std::max(lo, -typical)) - y(std::min(hi, typical))));
        cairo_fill(cr);
        color(cr, rms);
        // Cut to the extremes in the same way; a silent column has both ends at 0 and gets no RMS
        // bar.
        const double rmsLo = std::max(lo, -rm), rmsHi = std::min(hi, rm);
        if (rmsHi > rmsLo) {
            cairo_rectangle(cr, x, y(rmsHi), w, std::max(1.0, y(rmsLo) - y(rmsHi)));
            cairo_fill(cr);
        }
        // Anything beyond full scale in red.
        color(cr, kFullScale);
        // Painted last so that it covers the bars above. A sample of 1.05 gives 0.05 * 115.7 = 5.8
        // pixels of red.
        if (hi > 1.0) {
            cairo_rectangle(cr, x, y(hi), w, std::max(1.0, y(1.0) - y(hi)));
            cairo_fill(cr);
        }
        if (lo < -1.0) {
            cairo_rectangle(cr, x, y(-1.0), w, std::max(1.0, y(lo) - y(-1.0)));
            cairo_fill(cr);
        }
    }
    // Where the signal passes 0 dBTP: a red mark along the top of the panel.
    color(cr, kFullScale);
    // The true peak can pass 0 dBTP between samples, so a column may get this mark without a red
    // bar. The marks collect in one path that a single fill paints.
    for (size_t i = 0; i < n; ++i) {
        const bool over = output ? r.columns[i].outOver : r.columns[i].inOver;
        if (over) cairo_rectangle(cr, kLeft + i * w, top, std::max(w, 1.0), 5.0);
    }
    cairo_fill(cr);
    // The ceiling asked for: the true-peak ceiling, which is also the sample ceiling.
    if (output && r.target.hasTruePeak) {
        // A ceiling of -1 dBTP is 0.891 linear, about 103 pixels from the centre in a panel of
        // this height.
        const double c = std::pow(10.0, r.target.truePeak / 20.0);
        color(cr, kCeiling);
        cairo_set_line_width(cr, 1.0);
        const double dash[] = {2.0, 3.0};
        cairo_set_dash(cr, dash, 2, 0);
        for (int s = -1; s <= 1; s += 2) {
            const double yy = std::round(mid - s * c * scale) + 0.5;
            cairo_move_to(cr, kLeft, yy);
            cairo_line_to(cr, kRight, yy);
        }
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        text(cr, kRight - 6, std::round(mid - c * scale) - 4,
             "ceiling " + format("%.1f", r.target.truePeak) + " dBTP", 11, kCeiling, false, 1.0);
    }
    // A translucent strip in the panel colour keeps the title readable over the waveform.
    color(cr, kPanel, 0.8);
    cairo_rectangle(cr, kLeft + 4, top + 8, 420, 22);
    cairo_fill(cr);
    const double w0 = text(cr, kLeft + 10, top + 24, title, 13, kText, true);
    text(cr, kLeft + 10 + w0 + 12, top + 24, subtitle, 12, kDim);
}

// The smallest listed step that covers the range in about target parts: 200 s in 12 parts needs
// 16.7, which gives 30. Past the end of the list it stays at 3600, so a very long range gets more
// ticks than target.
double niceStep(double range, int target) {
    const double raw = range / std::max(target, 1);
    const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (double s : steps)
        if (s >= raw) return s;
    return 3600;
}

// Tenths appear only for steps below a second: 90 s at a step of 30 reads "1:30", 0.5 s at a step
// of 0.5 reads "0:00.5".
std::string timeLabel(double t, double step) {
    char s[32];
    const int minutes = static_cast<int>(t / 60.0);
    const double sec = t - minutes * 60.0;
    if (step < 1.0)
        std::snprintf(s, sizeof s, "%d:%04.1f", minutes, sec);
    else
        std::snprintf(s, sizeof s, "%d:%02d", minutes, static_cast<int>(std::lround(sec)));
    return s;
}

} // namespace

namespace {

// The PNG bytes into a descriptor, keeping the system's reason for a failure (a full disk).
struct PngSink {
    int fd = -1;
    int error = 0;
};
cairo_status_t writePng(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<PngSink*>(closure);
    while (length > 0) {
        const ssize_t n = ::write(sink->fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink->error = n < 0 ? errno : EIO;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += n;
        length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

// The header: what was rendered and the figures that matter.
void drawHeader(cairo_t* cr, const RenderResult& r) {
    std::string name = r.outPath;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const double titleWidth = text(cr, kLeft, 34, params::kIdentity.name, 22, kText, true);
    text(cr, kLeft + titleWidth + 14, 34, name, 18, kDim);
    std::string settings = "program " + std::to_string(r.program) + " \"" + r.programName + "\"";
    for (const Setting& s : r.settings)
        if (s.changed) settings += "   " + s.name + " " + s.applied.text();
    text(cr, kLeft, 60, settings, 12, kDim);

    const std::string in = "IN  " + format("%.1f", r.in.integratedLufs) + " LUFS   " +
                           format("%.2f", r.in.truePeakDbtp) + " dBTP";
    const std::string out = "OUT  " + format("%.1f", r.out.integratedLufs) + " LUFS   " +
                            format("%.2f", r.out.truePeakDbtp) + " dBTP";
    const std::string gr =
        "GR  max " + format("%.1f", r.grMaxDb) + " dB   mean " + format("%.2f", r.grMeanDb) + " dB";
    text(cr, kRight, 30, in, 13, kInRms, true, 1.0);
    text(cr, kRight, 48, out, 13, kOutRms, true, 1.0);
    text(cr, kRight, 66, gr, 13, kGrMean, true, 1.0);
}

// The panels' vertical extents.
struct PanelRows {
    double inTop, inBottom, outTop, outBottom, grTop, grBottom;
};

// Gain reduction: 0 dB at the top, growing downwards.
void drawGainReduction(cairo_t* cr, const RenderResult& r, const PanelRows& rows) {
    const double grTop = rows.grTop, grBottom = rows.grBottom;
    panelBackground(cr, grTop, grBottom);
    double grMax = 0.0;
    for (const Column& c : r.columns)
        grMax = std::max(grMax, static_cast<double>(c.grMaxDb));
    const double grStep = niceStep(std::max(grMax, 1.0), 4);
    const double grRange = std::max(grStep * std::ceil(std::max(grMax, 1.0) / grStep), grStep);
    const double grPixels = grBottom - grTop - 26.0;
    const double grZero = grTop + 22.0;
    auto gy = [&](double db) { return grZero + std::clamp(db, 0.0, grRange) / grRange * grPixels; };
    cairo_set_line_width(cr, 1.0);
    for (double db = 0.0; db <= grRange + 1e-9; db += grStep) {
        const double yy = std::round(gy(db)) + 0.5;
        color(cr, kGrid);
        cairo_move_to(cr, kLeft, yy);
        cairo_line_to(cr, kRight, yy);
        cairo_stroke(cr);
        text(cr, kLeft - 8, yy + 4, db == 0.0 ? "0" : format(grStep < 1.0 ? "-%.1f" : "-%.0f", db), 11, kDim,
             false, 1.0);
    }
    sideLabel(cr, grTop, grBottom, "reduction (dB)");
    const size_t n = r.columns.size();
    const double w = static_cast<double>(kPlotColumns) / std::max<size_t>(n, 1);
    color(cr, kGrFill, 0.85);
    for (size_t i = 0; i < n; ++i) {
        const double v = r.columns[i].grMaxDb;
        if (v <= 0.0) continue;
        cairo_rectangle(cr, kLeft + i * w, grZero, w, std::max(1.0, gy(v) - grZero));
    }
    cairo_fill(cr);
    color(cr, kGrMean);
    cairo_set_line_width(cr, 1.5);
    for (size_t i = 0; i < n; ++i) {
        const double x = kLeft + (i + 0.5) * w, yy = gy(r.columns[i].grMeanDb);
        if (i == 0)
            cairo_move_to(cr, x, yy);
        else
            cairo_line_to(cr, x, yy);
    }
    cairo_stroke(cr);
    const double w1 = text(cr, kLeft + 10, grTop + 16, "GAIN REDUCTION", 13, kText, true);
    text(cr, kLeft + 10 + w1 + 12, grTop + 16, "largest per column (filled), mean (line)", 12, kDim);
}

// The time axis under everything, with a faint line through the panels at every tick.
void drawTimeAxis(cairo_t* cr, const RenderResult& r, const PanelRows& rows) {
    const double inTop = rows.inTop, inBottom = rows.inBottom, outTop = rows.outTop,
                 outBottom = rows.outBottom;
    const double grTop = rows.grTop, grBottom = rows.grBottom;
    const double duration = r.audioSeconds;
    const double step = niceStep(std::max(duration, 0.1), 12);
    const double axis = grBottom + 8;
    for (double t = 0.0; t <= duration + 1e-9; t += step) {
        const double x = std::round(kLeft + (duration > 0 ? t / duration : 0.0) * kPlotColumns) + 0.5;
        color(cr, kGrid, 0.5);
        cairo_set_line_width(cr, 1.0);
        for (const auto& band :
             {std::pair<double, double>{inTop, inBottom}, {outTop, outBottom}, {grTop, grBottom}}) {
            cairo_move_to(cr, x, band.first);
            cairo_line_to(cr, x, band.second);
        }
        cairo_stroke(cr);
        color(cr, kDim);
        cairo_move_to(cr, x, axis);
        cairo_line_to(cr, x, axis + 6);
        cairo_stroke(cr);
        text(cr, x, axis + 22, timeLabel(t, step), 11, kDim, false, 0.5);
    }
    text(cr, kRight, axis + 44, "time (m:ss)", 11, kDim, false, 1.0);
    char foot[160];
    std::snprintf(foot, sizeof foot, "%d Hz, %s, %.2f s, latency %d samples compensated", r.sampleRate,
                  r.channels == 1 ? "mono" : "stereo", r.audioSeconds, r.latency);
    text(cr, kLeft, axis + 44, foot, 11, kDim);
}

bool writePlot(const RenderResult& r, const std::string& pngPath, std::string* error) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    color(cr, kBackground);
    cairo_paint(cr);
    drawHeader(cr, r);

    PanelRows rows;
    rows.inTop = kHeaderBottom + 10;
    rows.inBottom = rows.inTop + 262;
    rows.outTop = rows.inBottom + 14;
    rows.outBottom = rows.outTop + 262;
    rows.grTop = rows.outBottom + 14;
    rows.grBottom = rows.grTop + 196;
    char sub[128];
    std::snprintf(sub, sizeof sub, "sample peak %s dBFS   range %s LU   red marks: above 0 dBTP",
                  format("%.2f", r.in.samplePeakDbfs).c_str(), format("%.1f", r.in.rangeLu).c_str());
    waveformPanel(cr, r, false, rows.inTop, rows.inBottom, "INPUT", sub);
    std::snprintf(sub, sizeof sub, "sample peak %s dBFS   range %s LU",
                  format("%.2f", r.out.samplePeakDbfs).c_str(), format("%.1f", r.out.rangeLu).c_str());
    waveformPanel(cr, r, true, rows.outTop, rows.outBottom, "OUTPUT", sub);

    drawGainReduction(cr, r, rows);
    drawTimeAxis(cr, r, rows);

    cairo_destroy(cr);
    // Under a temporary name, renamed when whole: an existing picture is replaced or kept.
    std::string temp;
    PngSink sink;
    sink.fd = createTemporaryBeside(pngPath, &temp);
    if (sink.fd < 0) {
        cairo_surface_destroy(surface);
        *error = "cannot write " + pngPath + ": " + std::strerror(errno);
        return false;
    }
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, writePng, &sink);
    cairo_surface_destroy(surface);
    if (::close(sink.fd) != 0 && sink.error == 0) sink.error = errno;
    if (status != CAIRO_STATUS_SUCCESS || sink.error != 0 ||
        std::rename(temp.c_str(), pngPath.c_str()) != 0) {
        const int cause = sink.error != 0 ? sink.error : errno;
        std::remove(temp.c_str());
        *error = "cannot write " + pngPath + ": " +
                 (sink.error != 0 || status == CAIRO_STATUS_SUCCESS ? std::strerror(cause)
                                                                    : cairo_status_to_string(status));
        return false;
    }
    return true;
}

} // namespace kivmax
