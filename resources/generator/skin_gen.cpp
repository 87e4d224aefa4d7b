// Draws the editor skin: a 512 x 883 bitmap holding the window background, every sprite at its
// rectangle of atlas.h, the glyph strip and the two about screens.
//
//   skin_gen OUT.bmp [--png SKIN.png] [--preview PREVIEW.png] [--hits HITS.png]
//
// --png writes the same pixels as PNG; --preview composes the window from the background and a
// few sprites at their destinations (as the editor would in one state); --hits draws the mouse
// areas of the editor over the background so that their alignment can be checked by eye.
//
// Text comes from fonts packaged by Debian (DejaVu from fonts-dejavu-core, Liberation Sans Narrow
// from fonts-liberation), drawn with cairo and FreeType at fixed hinting so every run gives the
// same pixels.
#include "atlas.h"
#include "pixel_font.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace skin {
namespace {

// ---------------------------------------------------------------------------------------------
// Colours

struct Rgb {
    double r, g, b; // 0..1
};

// Unpacks 0xRRGGBB. 0xff8a1e becomes 1.0, 138/255 = 0.541 and 30/255 = 0.118. Image::put
// multiplies by 255 and rounds, so a colour that is not mixed or scaled comes back to the same
// bytes.
constexpr Rgb hex(uint32_t v) {
    return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}
// Straight line from a at t = 0 to b at t = 1. t is not limited here, so a caller whose ratio can
// pass 1 has to cap it first, as drawLevelStrip does.
Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
// Factors above 1 brighten, and each channel stops at 1.0 on its own, so a strongly brightened
// colour can shift in hue.
Rgb scale(Rgb a, double f) {
    return {std::min(1.0, a.r * f), std::min(1.0, a.g * f), std::min(1.0, a.b * f)};
}

const Rgb kBlack = hex(0x000000);
const Rgb kBevelDark = hex(0x0d1013);
const Rgb kBevelLight = hex(0x4d5762);
const Rgb kLabel = hex(0xc6cdd5);
const Rgb kLabelDim = hex(0x7f8994);
const Rgb kOrange = hex(0xff8a1e);
const Rgb kAmber = hex(0xffb33f);
const Rgb kAmberDim = hex(0x6a4818);
const Rgb kOverLabel = hex(0xf08a3a);

// The panel's background colour depends on the row only, so pieces that are drawn over it (the
// gain marker's caps) can carry the same colour in their corners.
Rgb panelBackground(int y) {
    // Rows 0, 27, 28, 133 and 134 are single lines: the light top edge, then two pairs of a dark
    // row over a light one that read as grooves between the three sections of the window.
    if (y == 0) return hex(0x444c56);
    if (y < 27) return mix(hex(0x2a3038), hex(0x1e2328), (y - 1) / 25.0);
    if (y == 27) return hex(0x0f1215);
    if (y == 28) return hex(0x434c57);
    // The divisor is the number of steps in the section, so both end colours are reached: row 29
    // gives 0/103 and row 132 gives 103/103. The other two gradients are built alike, with 25
    // steps for rows 1 to 26 and 82 for rows 135 to 217.
    if (y < 133) return mix(hex(0x353d47), hex(0x2b323a), (y - 29) / 103.0);
    if (y == 133) return hex(0x111418);
    if (y == 134) return hex(0x3c4550);
    return mix(hex(0x2c333b), hex(0x20262c), (y - 135) / 82.0);
}

// ---------------------------------------------------------------------------------------------
// Images

class Image {
  public:
    // RGB24 keeps a pixel in a 32-bit word with red in bits 16 to 23, green in 8 to 15 and blue in
    // 0 to 7, which is why raw and setRaw can work with 0xRRGGBB values. The image starts out
    // black.
    Image(int w, int h) : w_(w), h_(h) {
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cr_ = cairo_create(surface_);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_paint(cr_);
    }
    ~Image() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    // The object owns its surface and context and releases them in the destructor. A copy would
    // release them a second time.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    int width() const { return w_; }
    int height() const { return h_; }
    cairo_t* cr() { return cr_; }
    cairo_surface_t* surface() { return surface_; }

    // Reads one pixel as 0xRRGGBB. The flush brings finished cairo drawing into memory first. x
    // and y must lie inside the image, since the address is computed from them as they are.
    uint32_t raw(int x, int y) {
        cairo_surface_flush(surface_);
        auto* data = cairo_image_surface_get_data(surface_);
        int stride = cairo_image_surface_get_stride(surface_);
        // The stride counts bytes, so it is added to the byte pointer before the cast; x then
        // counts whole pixels. The mask drops the unused top byte.
        return reinterpret_cast<uint32_t*>(data + y * stride)[x] & 0xffffff;
    }
    void setRaw(int x, int y, uint32_t v) {
        // Pixels outside the image are dropped, so put, fill and the target side of blit may run
        // over an edge.
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        cairo_surface_flush(surface_);
        auto* data = cairo_image_surface_get_data(surface_);
        int stride = cairo_image_surface_get_stride(surface_);
        reinterpret_cast<uint32_t*>(data + y * stride)[x] = v & 0xffffff;
        // Tells cairo that the memory was changed behind its back, so that later cairo drawing
        // builds on this pixel. With the flush above it lets direct writes and cairo calls be
        // mixed freely.
        cairo_surface_mark_dirty(surface_);
    }
    void put(int x, int y, Rgb c) {
        // Limits to 0..1 and rounds to the nearest byte, so 0.5 becomes 127.5 and then 128.
        auto q = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
        setRaw(x, y, q(c.r) << 16 | q(c.g) << 8 | q(c.b));
    }
    Rgb get(int x, int y) {
        uint32_t v = raw(x, y);
        return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
    }
    void fill(Rect r, Rgb c) {
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                put(x, y, c);
    }
    // Copies a rectangle of src to (dx, dy).
    void blit(Image& src, Rect s, int dx, int dy) {
        // Copies stored values without going through Rgb, so the pixels stay identical. The source
        // rectangle has to lie inside src, because raw reads whatever position it is given.
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                setRaw(dx + x, dy + y, src.raw(s.x + x, s.y + y));
    }

  private:
    int w_, h_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

void setColour(cairo_t* cr, Rgb c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// Cairo drawing limited to a rectangle, so no piece bleeds into its neighbours.
struct Clip {
    // Saves the state, then narrows the clip to the rectangle within whatever clip is already set.
    // It limits cairo drawing alone: put, fill and blit write to memory directly and have to keep
    // to their rectangle themselves.
    Clip(cairo_t* cr, Rect r) : cr(cr) {
        cairo_save(cr);
        cairo_rectangle(cr, r.x, r.y, r.w, r.h);
        cairo_clip(cr);
    }
    // Brings back the whole saved state, so a font, colour or line width chosen while the Clip
    // lived is gone as well. Code after the scope has to select its font again or rely on one
    // chosen before.
    ~Clip() { cairo_restore(cr); }
    cairo_t* cr;
};

// Builds the path and leaves filling or stroking to the caller. cairo_arc joins its start to the
// end of the previous arc with a straight line, which makes the four sides. The new sub-path keeps
// a line from an earlier point out of the shape. r should not exceed half the shorter side.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// A black well with a one-pixel sunken rim outside it.
void well(Image& im, Rect inner, Rgb fill = kBlack) {
    // The rim lies outside inner, so a well takes one more pixel on each side. kGainBox, columns
    // 438..479 and rows 42..54, gets its rim in columns 437 and 480 and rows 41 and 55.
    for (int x = inner.x - 1; x <= inner.right() + 1; ++x) {
        im.put(x, inner.y - 1, kBevelDark);
        im.put(x, inner.bottom() + 1, kBevelLight);
    }
    for (int y = inner.y - 1; y <= inner.bottom() + 1; ++y) {
        im.put(inner.x - 1, y, kBevelDark);
        // This loop passes over the corners again. The test keeps the top right one dark as part
        // of the upper edge; the bottom left one ends up dark through the line before.
        im.put(inner.right() + 1, y, y == inner.y - 1 ? kBevelDark : kBevelLight);
    }
    im.fill(inner, fill);
}

// ---------------------------------------------------------------------------------------------
// Text

struct Fonts {
    FT_Library library = nullptr;
    cairo_font_face_t* regular = nullptr;
    cairo_font_face_t* bold = nullptr;
    cairo_font_face_t* condensed = nullptr;
    cairo_font_face_t* condensedBold = nullptr;
    cairo_font_face_t* narrowBold = nullptr;
    // The cairo faces draw through these FreeType faces without owning them, so they have to stay
    // open for as long as text is drawn.
    std::vector<FT_Face> faces;

    // Answers a usable face or ends the program, so callers need no check. The exit status tells
    // the cause: 2 for a font, 3 for a missing pixel glyph, 4 for a scale mark without a point.
    cairo_font_face_t* load(const char* file) {
        FT_Face face;
        if (FT_New_Face(library, file, 0, &face) != 0) {
            std::fprintf(
                stderr,
                "skin_gen: cannot read the font %s (install fonts-dejavu-core and fonts-liberation)\n", file);
            std::exit(2);
        }
        faces.push_back(face);
        return cairo_ft_font_face_create_for_ft_face(face, 0);
    }
    Fonts() {
        // Has to come before the first load, which opens its file through this library handle.
        FT_Init_FreeType(&library);
        const std::string dir = "/usr/share/fonts/truetype/dejavu/";
        regular = load((dir + "DejaVuSans.ttf").c_str());
        bold = load((dir + "DejaVuSans-Bold.ttf").c_str());
        condensed = load((dir + "DejaVuSansCondensed.ttf").c_str());
        condensedBold = load((dir + "DejaVuSansCondensed-Bold.ttf").c_str());
        narrowBold = load("/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf");
    }
};

// Set at the start of run, before anything is drawn. The drawing functions take their faces from
// here, so none that writes text may be called earlier.
Fonts* gFonts = nullptr;

// Selects the font that later text and textWidth calls on this context use. With metrics hinting
// on, advances are whole pixels, so measured widths and drawn positions agree. The context keeps
// its own copy of the options, so they can be destroyed here.
void useFont(cairo_t* cr, cairo_font_face_t* face, double size, bool hinted = true) {
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, size);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, hinted ? CAIRO_HINT_STYLE_FULL : CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, hinted ? CAIRO_HINT_METRICS_ON : CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// Measures the advance and not the ink, so a space at the end counts. The titles rely on this when
// they place the second word after "Kiv ".
double textWidth(cairo_t* cr, const char* s) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    return e.x_advance;
}

enum Align { kLeft, kCentre, kRight };

// Text with its baseline at y; x is the left end, the centre or the right end.
void text(cairo_t* cr, const char* s, double x, double y, Rgb c, Align align = kLeft) {
    // Measured with the font that is current on the context, so useFont has to come first even
    // where the text is aligned left.
    double w = textWidth(cr, s);
    if (align == kCentre) x -= w / 2;
    if (align == kRight) x -= w;
    // Centring can give half pixels. Rounding puts the start on a whole column, where the hinted
    // glyphs stay sharp; y is passed on unchanged.
    cairo_move_to(cr, std::round(x), y);
    setColour(cr, c);
    cairo_show_text(cr, s);
}

// Engraved text: a light line under a dark one.
void engraved(cairo_t* cr, const char* s, double x, double y, Rgb dark, Rgb light, Align align = kLeft) {
    // The light copy goes first and one row lower. Where the two overlap the dark one covers it,
    // which leaves a light edge beneath the strokes.
    text(cr, s, x, y + 1, light, align);
    text(cr, s, x, y, dark, align);
}

// ---------------------------------------------------------------------------------------------
// Pixel glyphs

const PixelGlyph* findGlyph(const PixelGlyph* set, size_t n, char ch) {
    // The first match wins. A character without a glyph ends the program, so the callers
    // dereference the result without a test, and a label with an undrawn character shows up when
    // the skin is generated.
    for (size_t i = 0; i < n; ++i)
        if (set[i].ch == ch) return &set[i];
    std::fprintf(stderr, "skin_gen: no pixel glyph for '%c'\n", ch);
    std::exit(3);
}

int glyphRows(const PixelGlyph& g) {
    int n = 0;
    // Rows are filled from the top and a null pointer ends a shorter glyph. Seven rows is the
    // limit, and the test on n comes first so that no eighth entry is read.
    while (n < 7 && g.rows[n])
        ++n;
    return n;
}

// Draws one glyph with its top-left ink cell at (x, y); answers its width.
int drawGlyph(Image& im, const PixelGlyph& g, int x, int y, Rgb ink) {
    int rows = glyphRows(g);
    // The first row gives the width for the whole glyph, so the rows of one glyph have to be
    // equally long, and there must be at least one.
    int w = int(std::strlen(g.rows[0]));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < w; ++c) {
            char p = g.rows[r][c];
            // '#' sets the ink and '+' mixes it half and half with the pixel already there, as a
            // soft edge. Other characters leave the background, so the area behind has to be
            // painted before the glyph.
            if (p == '#')
                im.put(x + c, y + r, ink);
            else if (p == '+')
                im.put(x + c, y + r, mix(im.get(x + c, y + r), ink, 0.5));
        }
    return w;
}

int readoutGlyph(Image& im, char ch, int x, int y, Rgb ink) {
    return drawGlyph(im, *findGlyph(kReadoutGlyphs, std::size(kReadoutGlyphs), ch), x, y, ink);
}

// Scale numerals with one blank column between characters; answers the width.
int scaleTextWidth(const char* s) {
    int w = 0;
    for (const char* p = s; *p; ++p) {
        w += int(std::strlen(findGlyph(kScaleGlyphs, std::size(kScaleGlyphs), *p)->rows[0]));
        // The gap is added only if another character follows. Two glyphs 3 and 4 columns wide make
        // 3 + 1 + 4 = 8, and an empty string gives 0.
        if (p[1]) w += 1;
    }
    return w;
}
// Advances in the same steps as scaleTextWidth, so a label centred or right-aligned with that
// width fits. The extra column after the last character affects nothing, since x is local.
void scaleText(Image& im, const char* s, int x, int y, Rgb ink) {
    for (const char* p = s; *p; ++p)
        x += drawGlyph(im, *findGlyph(kScaleGlyphs, std::size(kScaleGlyphs), *p), x, y, ink) + 1;
}

// ---------------------------------------------------------------------------------------------
// The meter scale: the same piecewise-linear map as the level tables, pixel positions 0 to 405
// with 0 dB at 210. A mark sits at x = 32 + its position.

struct ScalePoint {
    double index, position;
};
// The index is an amplitude in millionths of full scale, as markPosition reads it: 1000000 is 0 dB
// and 1000 is -60 dB. The last point, position 210, is where kOverPoints takes over.
const ScalePoint kLevelPoints[] = {{0, 0},        {16, 11},      {1000, 35},    {99997, 64},
                                   {281830, 93},  {354803, 120}, {446670, 138}, {562324, 158},
                                   {707924, 177}, {891224, 196}, {1000000, 210}};
// Here the index is the excess over full scale in thousandths. 994 means a factor of 1.994, which
// is 5.99 dB and so the mark for 6.
const ScalePoint kOverPoints[] = {{0, 210},    {123, 220},  {259, 230},  {409, 240},  {586, 250},
                                  {776, 259},  {994, 270},  {1239, 278}, {1499, 288}, {1825, 299},
                                  {2152, 310}, {2534, 324}, {2969, 339}, {3446, 353}, {4004, 368},
                                  {4604, 381}, {5284, 395}, {6000, 405}};

// Finds the first segment whose end reaches the index and goes along it in proportion. Index 500
// in kLevelPoints lies between 16 and 1000: t = 484/984 = 0.49, position 11 + 0.49 * 24 = 22.8.
// Indexes beyond the last point give the last position. The indexes must rise strictly, or the
// division has a zero divisor.
template <size_t N> double interpolate(const ScalePoint (&points)[N], double index) {
    for (size_t i = 1; i < N; ++i)
        if (index <= points[i].index) {
            double t = (index - points[i - 1].index) / (points[i].index - points[i - 1].index);
            return points[i - 1].position + t * (points[i].position - points[i - 1].position);
        }
    return points[N - 1].position;
}

// Each entry needs a point in one of the two tables whose level rounds to it; for a value without
// one markPosition ends the program.
const int kScaleMarks[] = {-96, -60, -20, -11, -9, -7, -5, -3, -1, 0,  1,  2,  3,
                           4,   5,   6,   7,   8,  9,  10, 11, 12, 13, 14, 15, 16};

// The marks are the break points of the scale: each label is the level of a point rounded to
// whole decibels. The point's amplitude put through the scale gives its position.
int markPosition(int db) {
    // Index 0 is skipped because its logarithm has no finite value. The level table is searched
    // first, so 0 dB is found there at 210, and the zero entry of kOverPoints is not needed. For
    // -20 the match is 99997, at position 64.
    for (const ScalePoint& p : kLevelPoints)
        if (p.index > 0 && std::lround(20 * std::log10(p.index / 1e6)) == db)
            return int(std::lround(interpolate(kLevelPoints, p.index)));
    for (const ScalePoint& p : kOverPoints)
        if (p.index > 0 && std::lround(20 * std::log10(1 + p.index / 1000.0)) == db)
            return int(std::lround(interpolate(kOverPoints, p.index)));
    std::fprintf(stderr, "skin_gen: no scale point for %d dB\n", db);
    std::exit(4);
}

// Gives a window column: -96 dB falls on 32 + 11 = 43, 0 dB on 242 and 16 dB on 427.
int markX(int db) {
    return 32 + markPosition(db);
}

// ---------------------------------------------------------------------------------------------
// Pieces of the panel. Every function draws in window coordinates into a 512 x 218 image.

struct PanelState {
    // The defaults are the look painted into the window background. drawSprites turns the four
    // flags round and cuts the other look of those pieces from a second panel, so a new
    // state-dependent piece needs both a flag here and a blit there.
    bool lampsLit = false;
    bool warning = false;
    bool eqLit = true;
    bool linkLit = false;
    int cornerFrame = 20;
};

// Paints each pixel of the panel, so it has to run before the other pieces.
void drawBackground(Image& im) {
    for (int y = 0; y < kPanelHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            im.put(x, y, panelBackground(y));
    // Side edges of the window.
    for (int y = 0; y < kPanelHeight; ++y) {
        // A lighter left column and a darker right one, both taken from the row's own colour so
        // that they follow the gradients and grooves.
        im.put(0, y, scale(panelBackground(y), 1.25));
        im.put(kWidth - 1, y, scale(panelBackground(y), 0.6));
    }
}

// The corner button, frame k of 20: a padlock whose shackle lifts and swings open while its
// colour warms from grey to orange.
void drawCornerButton(Image& im, int k, int ox, int oy) {
    // k runs from 0, closed and grey, to 20, open and orange. The same code paints the button on
    // the panel and the frames in the sprite area, with ox and oy as the only difference in place.
    double t = k / 20.0;
    Rect r = {ox, oy, kCornerButton.w, kCornerButton.h};
    cairo_t* cr = im.cr();
    // Frames stand 17 pixels apart, exactly their width, so a stroke reaching outside would show
    // up in the neighbouring frame.
    Clip clip(cr, r);
    // Key body, fully opaque so that it covers whatever lies behind.
    setColour(cr, hex(0x0b0d10));
    cairo_rectangle(cr, ox, oy, r.w, r.h);
    cairo_fill(cr);
    cairo_pattern_t* face = cairo_pattern_create_linear(0, oy, 0, oy + r.h);
    cairo_pattern_add_color_stop_rgb(face, 0, 0.36, 0.40, 0.45);
    cairo_pattern_add_color_stop_rgb(face, 1, 0.19, 0.22, 0.25);
    roundedRect(cr, ox + 1, oy + 1, r.w - 2, r.h - 2, 2.5);
    cairo_set_source(cr, face);
    cairo_fill(cr);
    cairo_pattern_destroy(face);
    setColour(cr, hex(0x6a7580));
    cairo_set_line_width(cr, 1);
    // A one-pixel stroke is centred on its coordinates, so y + 1.5 fills row oy + 1 exactly. With
    // a whole number it would spread over two rows at half strength.
    cairo_move_to(cr, ox + 3, oy + 1.5);
    cairo_line_to(cr, ox + r.w - 3, oy + 1.5);
    cairo_stroke(cr);

    Rgb ink = mix(hex(0xa9b2bc), kOrange, t);
    // Lock body.
    double bx = ox + 4, by = oy + 9, bw = 9, bh = 7;
    roundedRect(cr, bx, by, bw, bh, 1.2);
    setColour(cr, ink);
    cairo_fill(cr);
    setColour(cr, hex(0x1a1d21));
    cairo_rectangle(cr, bx + 4, by + 2, 1, 3);
    cairo_fill(cr);
    // Shackle: lifts by up to 2 pixels and swings its right leg out.
    double lift = 2.0 * std::min(1.0, t * 2);
    double swing = std::max(0.0, t * 2 - 1); // 0..1 in the second half
    double cx = ox + 8.5 - 2.0 * swing;
    cairo_save(cr);
    cairo_translate(cr, cx, by - lift);
    cairo_set_line_width(cr, 1.6);
    setColour(cr, ink);
    cairo_move_to(cr, -2.6, 1.0);
    cairo_line_to(cr, -2.6, -2.5);
    cairo_arc(cr, 0, -2.5, 2.6, M_PI, 2 * M_PI);
    // The right leg ends 2.5 pixels higher at full swing, at -1.5 where it began at 1.0, while the
    // left leg keeps its length and stays in the lock body.
    cairo_line_to(cr, 2.6, 1.0 - 2.5 * swing);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Lit and unlit lamps share the outline and the 10 x 7 rectangle, the size of kLamp, so the lit
// sprite covers the unlit socket completely.
void drawLampSocket(Image& im, int x, int y, bool lit) {
    cairo_t* cr = im.cr();
    Clip clip(cr, {x, y, 10, 7});
    roundedRect(cr, x, y, 10, 7, 2.5);
    setColour(cr, hex(0x07080a));
    cairo_fill(cr);
    if (lit) {
        cairo_pattern_t* glow = cairo_pattern_create_radial(x + 5, y + 3, 0.5, x + 5, y + 3.5, 5.5);
        cairo_pattern_add_color_stop_rgb(glow, 0, 1.0, 0.93, 0.70);
        cairo_pattern_add_color_stop_rgb(glow, 0.45, 1.0, 0.60, 0.14);
        cairo_pattern_add_color_stop_rgb(glow, 1, 0.78, 0.32, 0.02);
        roundedRect(cr, x + 1, y + 1, 8, 5, 2);
        cairo_set_source(cr, glow);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
    } else {
        cairo_pattern_t* glass = cairo_pattern_create_linear(0, y + 1, 0, y + 6);
        cairo_pattern_add_color_stop_rgb(glass, 0, 0.30, 0.21, 0.13);
        cairo_pattern_add_color_stop_rgb(glass, 1, 0.14, 0.09, 0.05);
        roundedRect(cr, x + 1, y + 1, 8, 5, 2);
        cairo_set_source(cr, glass);
        cairo_fill(cr);
        cairo_pattern_destroy(glass);
    }
    // Reflection.
    cairo_set_source_rgba(cr, 1, 1, 1, lit ? 0.45 : 0.18);
    cairo_rectangle(cr, x + 3, y + 1.5, 4, 1);
    cairo_fill(cr);
}

void drawStatusBox(Image& im, bool warning) {
    Rect r = kStatusBox;
    cairo_t* cr = im.cr();
    if (!warning) {
        im.fill(r, hex(0x08090b));
        // Seven dashes, 4 wide and 7 apart. The first starts at column 255 and the last covers
        // 297..300, inside the box that ends at 306.
        for (int i = 0; i < 7; ++i)
            im.fill({r.x + 5 + 7 * i, r.y + 5, 4, 1}, kAmberDim);
        return;
    }
    // The warning plate fills the same rectangle as the idle look, so kWarningLabel can replace it
    // in a single copy. The idle branch needs no clip, as it writes its pixels directly.
    Clip clip(cr, r);
    cairo_pattern_t* plate = cairo_pattern_create_linear(0, r.y, 0, r.y + r.h);
    cairo_pattern_add_color_stop_rgb(plate, 0, 0.72, 0.75, 0.78);
    cairo_pattern_add_color_stop_rgb(plate, 1, 0.50, 0.53, 0.57);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_set_source(cr, plate);
    cairo_fill(cr);
    cairo_pattern_destroy(plate);
    useFont(cr, gFonts->condensedBold, 8.5);
    text(cr, "FORCED", r.x + r.w / 2.0, r.y + 9, hex(0x8a1408), kCentre);
}

// The bay is painted first, because the corner button, the sockets and their labels lie on top of
// it.
void drawTopBar(Image& im, const PanelState& s) {
    cairo_t* cr = im.cr();
    // The bay the shutter closes over.
    Rect bay = kShutterBay;
    im.fill(bay, hex(0x171b1f));
    for (int x = bay.x; x <= bay.right(); ++x) {
        im.put(x, bay.y, hex(0x0a0c0e));
        im.put(x, bay.y + 1, hex(0x121519));
        im.put(x, bay.bottom(), hex(0x22272d));
    }
    for (int y = bay.y; y <= bay.bottom(); ++y) {
        im.put(bay.x, y, hex(0x0a0c0e));
        im.put(bay.right(), y, hex(0x2a3037));
    }
    // The loop before gave the right column its light edge from the top row down. This puts the
    // corner back to the dark of the upper edge.
    im.put(bay.right(), bay.y, hex(0x0a0c0e));
    for (int x = bay.x; x <= bay.right(); ++x)
        im.put(x, bay.bottom() + 1, hex(0x39414a));

    drawCornerButton(im, s.cornerFrame, kCornerButton.x, kCornerButton.y);

    const char* labels[4] = {"AUTO", "STEREO", "LEFT", "RIGHT"};
    useFont(cr, gFonts->condensedBold, 8.5);
    for (int i = 0; i < 4; ++i) {
        drawLampSocket(im, kSocketX[i], kSocketY, s.lampsLit);
        // The label starts 13 pixels after the lamp's left side: 10 for the lamp and 3 of space.
        // The automatic choice has the brighter label.
        text(cr, labels[i], kSocketX[i] + 13, kSocketY + 7, i == 0 ? kLabel : kLabelDim);
    }
    // A thin divider between the automatic switch and the forced choices.
    for (int y = 9; y <= 20; ++y)
        im.put(90, y, hex(0x2b3138));
    // The dark column directly right of the lighter one makes the divider look cut into the bay.
    for (int y = 9; y <= 20; ++y)
        im.put(91, y, hex(0x0c0e10));

    well(im, kStatusBox, hex(0x08090b));
    drawStatusBox(im, s.warning);

    // Title.
    useFont(cr, gFonts->bold, 15);
    // The title is right-aligned to column 503 but uses two fonts, so both parts are measured
    // before either is drawn. The font belongs to the context, which is why it is chosen again for
    // each part.
    double w1 = textWidth(cr, "Kiv ");
    useFont(cr, gFonts->regular, 15);
    double w2 = textWidth(cr, "Maximizer");
    double x = 503 - w1 - w2;
    useFont(cr, gFonts->bold, 15);
    text(cr, "Kiv ", x, 19, kOrange);
    useFont(cr, gFonts->regular, 15);
    text(cr, "Maximizer", x + w1, 19, hex(0xe3e7eb));
}

// A bright arrow of the level scale or the gain marker; the level-meter window itself.
void drawMeter(Image& im) {
    // The display well: x 33..435, rows 43..84, with its rim around. Column 33 is black so that
    // the gain-reduction cover, which starts there, blends in.
    Rect inner = {33, 43, 403, 42};
    // Has to come before the grid, the letters and the bars, since the well fills its inside with
    // black.
    well(im, inner);
    // Columns 436 and 437 part the meter from the readouts.
    for (int y = 42; y <= 85; ++y) {
        // Runs over the rim rows 42 and 85 too, so the top right corner that well leaves dark
        // becomes light. Column 437 returns to the panel colour; the rims of the two readout boxes
        // are drawn over it later.
        im.put(436, y, kBevelLight);
        im.put(437, y, panelBackground(y));
    }

    // Faint grid at the marks, in the level bars' rows only (the gain-reduction rows stay black).
    for (int db : kScaleMarks) {
        // The same column serves grid, ticks and numerals, so they stay in line. Rows 44..57 and
        // 70..83 are the 14 rows of the two level bars.
        int x = markX(db);
        Rgb grid = db == 0 ? hex(0x262d34) : hex(0x14181c);
        for (int y = 44; y <= 57; ++y)
            im.put(x, y, grid);
        for (int y = 70; y <= 83; ++y)
            im.put(x, y, grid);
    }
    // Dim row letters; the lit bars carry bright ones at the same place.
    readoutGlyph(im, 'L', 36, 48, hex(0x2c3640));
    // Matches the letter in the strip: drawLevelStrip puts it 3 columns and 4 rows in, and the
    // strip is copied from its second column to column 34, so it lands on column 36 and row 70 + 4
    // = 74.
    readoutGlyph(im, 'R', 36, 74, hex(0x2c3640));

    // The gain-reduction bars at full length.
    const Rgb red[4] = {hex(0xff6a55), hex(0xeb3a2c), hex(0xcf2a1f), hex(0xa31b14)};
    // The background holds the bars complete, and less reduction is shown by covering their left
    // part with black, as writePreview does. The brightness rises from 0.55 at column 35 to 1.0 at
    // column 240.
    for (int i = 0; i < 4; ++i)
        for (int x = kRedBarL.x; x <= kRedBarL.right(); ++x) {
            double fade = 0.55 + 0.45 * (x - kRedBarL.x) / double(kRedBarL.w - 1);
            im.put(x, kRedBarL.y + i, scale(red[i], fade));
            im.put(x, kRedBarR.y + i, scale(red[i], fade));
        }

    // Scale: ticks above and below the window, numerals above and below.
    for (int db : kScaleMarks) {
        int x = markX(db);
        Rgb tick = db > 0 ? kOverLabel : (db == 0 ? hex(0xf2f4f6) : hex(0x9aa4ae));
        // Odd marks above zero get a shorter tick, because the marks stand closest together there:
        // 5 gets 2 pixels, 6 gets 3 and -11 gets 3.
        int len = (db <= 0 || db % 2 == 0) ? 3 : 2;
        for (int i = 0; i < len; ++i) {
            // The ticks grow away from the window, upwards from row 41 and downwards from row 86,
            // so they leave the rim in rows 42 and 85 untouched.
            im.put(x, 41 - i, tick);
            im.put(x, 86 + i, tick);
        }
        char label[8];
        std::snprintf(label, sizeof label, db > 0 ? "%d" : "%d", db);
        int w = scaleTextWidth(label);
        Rgb ink = db > 0 ? kOverLabel : (db == 0 ? hex(0xf2f4f6) : hex(0xaab3bd));
        scaleText(im, label, x - w / 2, 33, ink);
        scaleText(im, label, x - w / 2, 90, ink);
    }
    cairo_t* cr = im.cr();
    useFont(cr, gFonts->condensedBold, 7);
    text(cr, "dB", 20, 38, kLabelDim);
    text(cr, "dB", 20, 95, kLabelDim);
}

// Must follow drawMeter. The left rims of both wells lie in column 437, which drawMeter fills with
// the panel colour.
void drawReadoutBoxes(Image& im) {
    well(im, kGainBox);
    well(im, kOutputBox);
    cairo_t* cr = im.cr();
    useFont(cr, gFonts->condensedBold, 8);
    text(cr, "GAIN", kGainBox.x + kGainBox.w / 2.0, 39, kLabel, kCentre);
    text(cr, "OUTPUT", kOutputBox.x + kOutputBox.w / 2.0, 64, kLabel, kCentre);
}

void drawLinkButton(Image& im, bool lit) {
    Rect b = kLinkButton;
    // Letters L and R either side of the link.
    readoutGlyph(im, 'L', 443, 86, lit ? kLabel : kLabelDim);
    readoutGlyph(im, 'R', 472, 86, lit ? kLabel : kLabelDim);
    (void)b;
    cairo_t* cr = im.cr();
    // Made after the letters, which lie outside the lamp's rectangle and would be cut away. What
    // changes with the lamp inside this rectangle is what the kLinkLamp sprite carries.
    Clip clip(cr, kLinkLampDest);
    Rgb ink = lit ? kOrange : hex(0x4c5661);
    cairo_set_line_width(cr, 1.5);
    if (lit) {
        // A soft halo that fades out before the edges of the lamp's rectangle.
        cairo_save(cr);
        cairo_translate(cr, 459, 90);
        // Flattens the circle to an ellipse 8.5 wide and 4.25 high either side of (459, 90). It
        // spans 450.5..467.5 and 85.75..94.25, just inside the clip, so no hard edge appears.
        cairo_scale(cr, 1.0, 0.5);
        cairo_pattern_t* glow = cairo_pattern_create_radial(0, 0, 1, 0, 0, 8.5);
        cairo_pattern_add_color_stop_rgba(glow, 0, 1.0, 0.55, 0.12, 0.45);
        cairo_pattern_add_color_stop_rgba(glow, 1, 1.0, 0.55, 0.12, 0.0);
        cairo_set_source(cr, glow);
        cairo_arc(cr, 0, 0, 8.5, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
        // Ends the flattening before the two rings are stroked, as they are given in window
        // coordinates.
        cairo_restore(cr);
    }
    setColour(cr, ink);
    // The rings span 451.75..460.25 and 457.75..466.25, so they overlap by 2.5 pixels and look
    // like chain links. Half the line width, 0.75, still fits inside the clip.
    roundedRect(cr, 451.75, 87.25, 8.5, 5.5, 2.6);
    cairo_stroke(cr);
    roundedRect(cr, 457.75, 87.25, 8.5, 5.5, 2.6);
    cairo_stroke(cr);
}

void drawDullSharp(Image& im) {
    well(im, kDullSharpSlot);
    cairo_t* cr = im.cr();
    useFont(cr, gFonts->condensedBold, 8);
    text(cr, "DULL", 64, 118, kLabel, kRight);
    text(cr, "SHARP", 245, 118, kLabel);
    // Ticks under the slot: the ends and the middle of the travel.
    for (int v : {0, 40, 81, 121, 162}) {
        int x = 73 + v;
        for (int y = 120; y <= 121; ++y)
            im.put(x, y, v == 81 ? hex(0x8c96a0) : hex(0x5d6670));
    }
}

void drawAlgorithmBox(Image& im) {
    well(im, kAlgorithmBox);
    // Dividers between the name, the knee icon and the speed letter.
    for (int y = kAlgorithmBox.y + 2; y <= kAlgorithmBox.bottom() - 2; ++y) {
        // Columns 443 and 459 lie in the free space between the pieces: a name copied to 327 ends
        // at 441, the knee icon takes 446..457 and the speed letter starts at 462.
        im.put(443, y, hex(0x1b2026));
        im.put(459, y, hex(0x1b2026));
    }
    cairo_t* cr = im.cr();
    useFont(cr, gFonts->condensedBold, 7);
    text(cr, "ALGORITHM", 282, 104, kLabelDim);
    // The two escaped bytes are the middle dot in UTF-8, the encoding in which cairo takes its
    // text.
    text(cr, "KNEE \xc2\xb7 SPEED", 476, 104, kLabelDim, kRight);
}

// The design is 26 x 24 units and scale_ enlarges it from the corner of r. The clip is set before
// scaling, in image pixels, so r has to have the size of the enlarged logo, as drawAbout works
// out.
void drawLogo(Image& im, Rect r, double scale_ = 1.0) {
    cairo_t* cr = im.cr();
    Clip clip(cr, r);
    cairo_save(cr);
    cairo_translate(cr, r.x, r.y);
    cairo_scale(cr, scale_, scale_);
    // Tile.
    cairo_pattern_t* tile = cairo_pattern_create_linear(0, 0, 0, 24);
    cairo_pattern_add_color_stop_rgb(tile, 0, 1.0, 0.64, 0.25);
    cairo_pattern_add_color_stop_rgb(tile, 1, 0.85, 0.36, 0.04);
    roundedRect(cr, 0.5, 0.5, 25, 23, 4);
    cairo_set_source(cr, tile);
    // Keeps the path after filling so that the outline below follows the same shape.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.35, 0.14, 0.0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // A waveform whose peaks are held flat at a ceiling: the limiter's mark.
    cairo_set_source_rgb(cr, 0.13, 0.07, 0.02);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (int i = 0; i <= 40; ++i) {
        // One and a half waves over x = 3..23, in steps of half a unit so that the curve looks
        // smooth.
        double x = 3 + i * 0.5;
        double y = 12 - 9 * std::sin(i / 40.0 * 2.0 * M_PI * 1.5);
        // The wave swings 9 units around 12, from 3 to 21. Cutting it at 6 and 18 makes the flat
        // tops and bottoms.
        y = std::clamp(y, 6.0, 18.0);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, 3, 5.5);
    cairo_line_to(cr, 23, 5.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void drawEqTab(Image& im, bool lit) {
    Rect t = kEqTab;
    cairo_t* cr = im.cr();
    {
        // The block ends this clip before the next begins. The tab's body lies partly outside
        // kEqTabUnlitDest, so the two parts need different limits.
        Clip clip(cr, t);
        cairo_pattern_t* face = cairo_pattern_create_linear(0, t.y, 0, t.y + t.h);
        cairo_pattern_add_color_stop_rgb(face, 0, 0.27, 0.30, 0.35);
        cairo_pattern_add_color_stop_rgb(face, 1, 0.19, 0.22, 0.26);
        cairo_new_path(cr);
        // The path starts and ends one row below the tab, so the stroke along the bottom falls
        // outside the clip and the tab seems to open downwards.
        cairo_move_to(cr, 0, t.y + t.h + 1);
        cairo_line_to(cr, 0, t.y + 0.5);
        cairo_line_to(cr, t.right() - 4, t.y + 0.5);
        cairo_arc(cr, t.right() - 4, t.y + 4.5, 4, -M_PI / 2, 0);
        cairo_line_to(cr, t.right() + 0.5, t.y + t.h + 1);
        cairo_close_path(cr);
        cairo_set_source(cr, face);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(face);
        setColour(cr, hex(0x56606b));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        // Chevron pointing down to the drawer.
        setColour(cr, hex(0x8f99a4));
        cairo_set_line_width(cr, 1.2);
        cairo_move_to(cr, 28.5, 123);
        cairo_line_to(cr, 31.5, 126);
        cairo_line_to(cr, 34.5, 123);
        cairo_stroke(cr);
    }
    // The kEqTabUnlit sprite replaces this rectangle alone, so whatever depends on lit has to be
    // drawn inside it. Anything of the lit look outside would remain on screen with the lamp off.
    Clip clip(cr, kEqTabUnlitDest);
    // Lamp dot and the word.
    double cx = 6, cy = 125;
    if (lit) {
        cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 0.3, cx, cy, 3.2);
        cairo_pattern_add_color_stop_rgb(glow, 0, 1.0, 0.92, 0.66);
        cairo_pattern_add_color_stop_rgb(glow, 0.6, 1.0, 0.55, 0.12);
        cairo_pattern_add_color_stop_rgb(glow, 1, 0.6, 0.25, 0.02);
        cairo_arc(cr, cx, cy, 2.4, 0, 2 * M_PI);
        cairo_set_source(cr, glow);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
    } else {
        cairo_arc(cr, cx, cy, 2.4, 0, 2 * M_PI);
        setColour(cr, hex(0x2a1c10));
        cairo_fill(cr);
    }
    useFont(cr, gFonts->bold, 9);
    text(cr, "EQ", 11, 129, lit ? kOrange : hex(0x6f7984));
}

// track is the inside of the well. A negative neutralX stands for a track without a neutral line,
// as for BODY.
void drawTrack(Image& im, Rect track, int neutralX) {
    well(im, track);
    for (int i = 1; i < 10; ++i) {
        // The marks follow the middle of a knob, which is 19 wide: its centre starts 9 pixels in
        // and travels w - 19. On the body track the fifth mark is at 46 + 9 + 194 = 249, since
        // 193.5 rounds up.
        int x = track.x + 9 + int(std::lround(i * (track.w - 19) / 10.0));
        im.put(x, track.y, hex(0x1c2126));
        im.put(x, track.bottom(), hex(0x1c2126));
    }
    // Two greys alternate by row, which gives a dotted look. For the bands, column 196 is the
    // middle of a knob at its neutral place: 46 + 141 + 9.
    if (neutralX >= 0)
        for (int y = track.y; y <= track.bottom(); ++y)
            im.put(neutralX, y, y % 2 ? hex(0x56606b) : hex(0x3a424b));
}

void drawEqSection(Image& im) {
    cairo_t* cr = im.cr();
    useFont(cr, gFonts->condensedBold, 8.5);
    drawTrack(im, kBodyTrack, -1);
    well(im, kBodyReadout);
    text(cr, "BODY", 41, kBodyTrack.y + 10, kLabel, kRight);
    const char* names[3] = {"BASS", "MID", "HI"};
    for (int i = 0; i < 3; ++i) {
        int y = kBandRow[i];
        drawTrack(im, {kBandTrackX, y, kBandTrackW, 13}, kBandNeutralX);
        well(im, {kBandReadoutX, y, kBandReadoutW, 13});
        well(im, {kFreqBoxX, y, kFreqBoxW, 13});
        // Chosen again in each pass, because the "Freq" caption below leaves the lighter font on
        // the context.
        useFont(cr, gFonts->condensedBold, 8.5);
        text(cr, names[i], 41, y + 10, kLabel, kRight);
        useFont(cr, gFonts->condensed, 8);
        text(cr, "Freq", 409, y + 10, kLabelDim, kCentre);
    }
    // Travel legend under the band tracks: cut to silence on the left, boost on the right.
    scaleText(im, "-~", 48, 209, kLabelDim);
    scaleText(im, "0", kBandNeutralX - 1, 209, kLabelDim);
    // The measured width is subtracted so that the legend ends just before column 345, near the
    // end of the band tracks.
    scaleText(im, "+100%", 345 - scaleTextWidth("+100%"), 209, kLabelDim);
}

// The order matters: the background paints over everything, and the readout boxes put their rims
// on a column the meter has filled. im must be a window-sized image, as the pieces use window
// coordinates; s chooses the look of those that have two.
void drawPanel(Image& im, const PanelState& s) {
    drawBackground(im);
    drawTopBar(im, s);
    drawMeter(im);
    drawReadoutBoxes(im);
    drawLinkButton(im, s.linkLit);
    drawDullSharp(im);
    drawAlgorithmBox(im);
    drawLogo(im, kLogo);
    drawEqTab(im, s.eqLit);
    drawEqSection(im);
}

// ---------------------------------------------------------------------------------------------
// Sprites (skin coordinates)

void drawShutter(Image& im) {
    Rect r = kShutter;
    cairo_t* cr = im.cr();
    Clip clip(cr, r);
    for (int y = 0; y < r.h; ++y) {
        // Darkens from 0.78 in the first row to 0.56 in the last. On top of that the rows form
        // slats of four: a dark seam in row 3 of each group, then a light edge in the next.
        double shade = 0.78 - 0.22 * y / double(r.h - 1);
        Rgb c = {shade * 0.93, shade * 0.96, shade};
        if (y == 0)
            c = hex(0xd9dee3);
        else if (y % 4 == 3)
            c = scale(c, 0.82);
        else if (y % 4 == 0)
            c = scale(c, 1.08);
        if (y == r.h - 1) c = hex(0x3b4047);
        for (int x = 0; x < r.w; ++x) {
            Rgb p = c;
            // Shades two columns at the left and three at the right. The pixels are written before
            // the screws and the text, which cairo then blends over them.
            if (x <= 1 || x >= r.w - 3) p = scale(c, 0.72);
            im.put(r.x + x, r.y + y, p);
        }
    }
    // Screws near both ends: a domed head with a cross slot.
    for (int sx : {r.x + 9, r.x + r.w - 12}) {
        double cx = sx + 0.5, cy = r.y + 9.5;
        cairo_pattern_t* head = cairo_pattern_create_radial(cx - 1, cy - 1, 0.3, cx, cy, 3);
        cairo_pattern_add_color_stop_rgb(head, 0, 0.93, 0.94, 0.96);
        cairo_pattern_add_color_stop_rgb(head, 1, 0.45, 0.48, 0.52);
        cairo_arc(cr, cx, cy, 2.8, 0, 2 * M_PI);
        cairo_set_source(cr, head);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(head);
        cairo_set_source_rgb(cr, 0.30, 0.32, 0.35);
        cairo_set_line_width(cr, 0.8);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.25, 0.27, 0.30);
        cairo_set_line_width(cr, 1);
        cairo_move_to(cr, cx - 1.8, cy);
        cairo_line_to(cr, cx + 1.8, cy);
        cairo_move_to(cr, cx, cy - 1.8);
        cairo_line_to(cr, cx, cy + 1.8);
        cairo_stroke(cr);
    }
    useFont(cr, gFonts->condensedBold, 8.5);
    engraved(cr, "CHANNEL SELECTION  \xc2\xb7  LOCKED", r.x + r.w / 2.0, r.y + 12, hex(0x30353b),
             hex(0xb5bcc4), kCentre);
}

void drawLevelStrip(Image& im, Rect strip, char letter) {
    // Column s of the strip lands at window x = s + 23, which is scale position s - 9.
    for (int s = strip.x; s <= strip.right(); ++s) {
        // The first strip column, 10, is position 1. Colours are tied to scale positions, so the
        // change from blue to amber falls on the 0 dB mark at 210.
        int p = s - 9;
        Rgb base;
        // The exponent 1.4 holds the lower part darker for longer than a straight mix would. Above
        // 0 dB the colour reaches full red at position 360 and stays there to the end of the
        // strip.
        if (p < 210)
            base = mix(hex(0x46596c), hex(0x9bb5cc), std::pow(std::max(0, p) / 209.0, 1.4));
        else
            base = mix(hex(0xffbf47), hex(0xff3a28), std::min(1.0, (p - 210) / 150.0));
        // Darkens each third column, which divides the bar into segments of two columns and a gap.
        bool gap = (s % 3) == 2;
        for (int y = 0; y < strip.h; ++y) {
            double f = 1.0;
            if (y == 0)
                f = 1.35;
            else if (y <= 4)
                f = 1.12;
            else if (y >= strip.h - 2)
                f = 0.62;
            else if (y >= strip.h - 5)
                f = 0.85;
            Rgb c = scale(base, f);
            if (gap) c = scale(c, 0.55);
            im.put(s, strip.y + y, c);
        }
    }
    // The tag at the left end with its letter.
    Rect tag = {strip.x, strip.y, 9, strip.h};
    for (int y = 0; y < tag.h; ++y)
        for (int x = 0; x < tag.w; ++x) {
            double f = y == 0 ? 1.15 : (y >= tag.h - 2 ? 0.7 : 1.0);
            im.put(tag.x + x, tag.y + y, scale(hex(0xc9d3dc), f));
        }
    for (int y = 0; y < tag.h; ++y)
        im.put(tag.right(), tag.y + y, hex(0x222a31));
    readoutGlyph(im, letter, strip.x + 3, strip.y + 4, hex(0x10161c));
}

void drawKneeLine(Image& im) {
    Rect r = kKneeLineStrip;
    for (int x = r.x; x <= r.right(); ++x)
        im.put(x, r.y, mix(hex(0x7a1410), hex(0xa4221a), (x - r.x) / double(r.w - 1)));
}

// The line's three columns, bright in the middle. The caps use the same inks, so the line runs
// into them without a visible joint.
const Rgb kMarkerInk[3] = {hex(0xa7b0ba), hex(0xffffff), hex(0xa7b0ba)};

void drawGainMarker(Image& im) {
    Rect l = kMarkerLine;
    for (int y = l.y; y <= l.bottom(); ++y)
        for (int i = 0; i < 3; ++i)
            im.put(l.x + i, y, kMarkerInk[i]);
    // Caps: triangles pointing at the meter, on the colours of the rows they are drawn to.
    auto cap = [&](Rect c, int destY, bool top) {
        for (int row = 0; row < c.h; ++row) {
            // The sprite is copied without transparency, so its corners must have the colour of
            // the window row where they land. The top cap covers window rows 38..43 and the bottom
            // one 84..89; destY therefore has to change together with the place the cap is copied
            // to.
            int y = destY + row;
            Rgb bg = y <= 41 || y >= 86 ? panelBackground(y)
                                        : (y == 42 ? kBevelDark : (y == 85 ? kBevelLight : kBlack));
            // The top cap narrows from 5 either side of the centre in row 0, which is the full 11
            // columns, to 2 in row 3. The bottom cap widens from 1 in row 2 to 4 in row 5.
            int half = top ? 5 - row : row - 1; // half width of the triangle in this row
            if (top && row >= 4) half = 1;
            if (!top && row <= 1) half = 1;
            for (int x = 0; x < c.w; ++x) {
                int d = std::abs(x - 5);
                Rgb p = bg;
                if (d <= half) {
                    bool lineRow = (top && row >= 4) || (!top && row <= 1);
                    // In the rows where the line enters the cap, half is 1, so x is 4, 5 or 6 and
                    // x - 4 is a valid index into kMarkerInk.
                    p = lineRow ? kMarkerInk[x - 4] : (d == half ? hex(0xb8560c) : kOrange);
                    if (!lineRow && top && row == 0) p = d == half ? hex(0xb8560c) : hex(0xffb060);
                }
                im.put(c.x + x, c.y + row, p);
            }
        }
    };
    cap(kMarkerTopCap, 38, true);
    cap(kMarkerBottomCap, 84, false);
}

void drawKnob(Image& im, Rect r, bool bright) {
    cairo_t* cr = im.cr();
    // The rounded corners leave pixels of the rectangle unpainted. They have to be black to match
    // the track the knob moves over.
    im.fill(r, kBlack);
    Clip clip(cr, r);
    cairo_pattern_t* face = cairo_pattern_create_linear(0, r.y, 0, r.y + r.h);
    if (bright) {
        cairo_pattern_add_color_stop_rgb(face, 0, 0.93, 0.95, 0.97);
        cairo_pattern_add_color_stop_rgb(face, 1, 0.55, 0.59, 0.64);
    } else {
        cairo_pattern_add_color_stop_rgb(face, 0, 0.45, 0.49, 0.53);
        cairo_pattern_add_color_stop_rgb(face, 1, 0.22, 0.24, 0.27);
    }
    roundedRect(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1, 2);
    cairo_set_source(cr, face);
    cairo_fill(cr);
    cairo_pattern_destroy(face);
    // Ribs.
    for (int x = r.x + 3; x <= r.right() - 3; x += 2) {
        // Keeps the rib off the middle column, r.x + 9, which is painted as the centre line
        // afterwards. The ribs darken the pixels already there, so the face's gradient stays
        // visible through them.
        if (x == r.x + 9) continue;
        for (int y = r.y + 2; y <= r.bottom() - 2; ++y)
            im.put(x, y, scale(im.get(x, y), 0.62));
    }
    // Centre line.
    for (int y = r.y + 1; y <= r.bottom() - 1; ++y)
        im.put(r.x + 9, y, bright ? kOrange : hex(0x8a929b));
}

void drawDullSharpMarker(Image& im) {
    Rect r = kDullSharpMarker;
    im.fill(r, kBlack);
    for (int y = 0; y < r.h; ++y) {
        im.put(r.x + 3, r.y + y, hex(0xb9c1c9));
        im.put(r.x + 4, r.y + y, hex(0xffffff));
        im.put(r.x + 5, r.y + y, hex(0xb9c1c9));
        // A short grey pixel column either side of the line, separated by one black column and
        // missing in the first and last row, serves as a grip.
        if (y >= 1 && y <= 4) {
            im.put(r.x + 1, r.y + y, hex(0x6d7781));
            im.put(r.x + 7, r.y + y, hex(0x6d7781));
        }
    }
}

// Words of the algorithm readout: amber on black, baseline at row 527, inside their rectangles.
void drawWords(Image& im) {
    cairo_t* cr = im.cr();
    struct Fit {
        const char* word;
        int width;
    };
    const Fit fits[] = {{"Full", kWordFull.w},
                        {"Smooth", kWordSmooth.w},
                        {"Falling", kWordFalling.w},
                        {"Transient", kWordAlgorithm.x - kWordTransientAlgorithm.x - 2},
                        {"Algorithm", kWordAlgorithm.w}};
    // The largest size at which every word's ink stays inside its rectangle.
    double size = 11;
    // Goes down from 11 in quarter steps until the five words fit. The test leaves the last column
    // of a rectangle free. When the loop ends, the size that passed is still selected on the
    // context, and the words below are drawn with it.
    for (;; size -= 0.25) {
        useFont(cr, gFonts->narrowBold, size);
        bool ok = true;
        for (const Fit& f : fits) {
            cairo_text_extents_t e;
            cairo_text_extents(cr, f.word, &e);
            if (e.x_bearing < 0 || e.x_bearing + e.width > f.width - 1) ok = false;
        }
        if (ok) break;
    }
    auto word = [&](const char* s, Rect r, Align align = kLeft) {
        Clip clip(cr, r);
        // The baseline is shared, so the words line up when placed side by side. "Falling" and
        // "Algorithm" have a g that reaches below it, which is why their rectangles are 11 rows
        // high and those of "Full" and "Smooth" 9.
        text(cr, s, align == kRight ? r.right() : r.x, 527, kAmber, align);
    };
    word("Full", kWordFull);
    word("Smooth", kWordSmooth);
    // The second word of a name ends at its rectangle's right edge, next to what follows it.
    word("Falling", kWordFalling, kRight);
    // "Transient" ends one word space before "Algorithm", whose place is fixed.
    word("Transient",
         {kWordTransientAlgorithm.x, kWordTransientAlgorithm.y,
          kWordAlgorithm.x - 2 - kWordTransientAlgorithm.x, 11},
         kRight);
    // kWordAlgorithm lies inside kWordTransientAlgorithm, so the word is drawn once and serves
    // both as a sprite of its own and as the second half of the longer name.
    word("Algorithm", kWordAlgorithm);
}

// The knee icons: a level curve that rises and levels off at the knee, bending smoothly for the
// soft knee and at a sharp corner for the hard one.
void drawKneeIcon(Image& im, Rect r, bool soft) {
    static const char* const kSoft[9] = {"............", "........####", "......+#+...",
                                         ".....#......", "....#.......", "...#........",
                                         "..#.........", ".#..........", "#..........."};
    static const char* const kHard[9] = {"............", "............", "......######",
                                         ".....#......", "....#.......", "...#........",
                                         "..#.........", ".#..........", "#..........."};
    const char* const* rows = soft ? kSoft : kHard;
    // The soft icon is bright and the hard one dim, so the two states differ in colour as well as
    // in shape. Dots leave the black that run has filled in.
    Rgb ink = soft ? kAmber : kAmberDim;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            if (rows[y][x] == '#') im.put(r.x + x, r.y + y, ink);
            if (rows[y][x] == '+') im.put(r.x + x, r.y + y, scale(ink, 0.55));
        }
}

void drawSpeedLetters(Image& im) {
    const char letters[3] = {'S', 'M', 'F'};
    for (int i = 0; i < 3; ++i) {
        // Ink starts in the first column for S and M and in the second for F, whose rectangle
        // shares its first column with M.
        int dx = i == 2 ? 1 : 0;
        // The bright and dim sets use the same offsets inside their rectangles, so exchanging one
        // for the other does not move the letter.
        readoutGlyph(im, letters[i], kSpeedBright[i].x + dx, kSpeedBright[i].y + 1, kAmber);
        readoutGlyph(im, letters[i], kSpeedDim[i].x + dx, kSpeedDim[i].y + 1, kAmberDim);
    }
}

void drawGlyphStrip(Image& im) {
    const int y = kGlyphRow + 1; // ink rows 522..528
    for (int d = 0; d < 10; ++d) {
        // The 4 shares its first column with the 3: its ink starts one column in.
        int dx = d == 4 ? 1 : 0;
        readoutGlyph(im, char('0' + d), kDigit[d].x + dx, y, kAmber);
    }
    readoutGlyph(im, '-', kMinus.x, y, kAmber);
    readoutGlyph(im, '.', kPoint.x + 1, y, kAmber);
    // Units get a darker amber than the digits. Their ink starts one or two columns into the
    // rectangle, which leaves a space after the last digit.
    Rgb suffix = hex(0xc98a34);
    readoutGlyph(im, 'd', kDbSuffix.x + 2, y, suffix);
    readoutGlyph(im, 'B', kDbSuffix.x + 7, y, suffix);
    readoutGlyph(im, '%', kPercent.x + 1, y, suffix);
    readoutGlyph(im, 'H', kHzSuffix.x + 2, y, suffix);
    readoutGlyph(im, 'z', kHzSuffix.x + 7, y, suffix);
    readoutGlyph(im, '-', kInf.x + 1, y, kAmber);
    // Drawn one row higher than the minus sign before it; the two glyphs together make the readout
    // for minus infinity.
    readoutGlyph(im, '~', kInf.x + 6, y - 1, kAmber);
}

void drawSprites(Image& skin) {
    // Pieces copied from the panel drawn in another state, so that they fit seamlessly.
    Image lit(kWidth, kPanelHeight);
    // Turns round the four flags, so this second panel shows lamps, warning, EQ tab and link in
    // the look that the background does not have.
    PanelState s;
    s.lampsLit = true;
    s.warning = true;
    s.eqLit = false;
    s.linkLit = true;
    drawPanel(lit, s);
    // One socket is enough for the four lamps: they are drawn alike, and the bay behind them has a
    // single colour in these rows.
    skin.blit(lit, {kSocketX[0], kSocketY, kLamp.w, kLamp.h}, kLamp.x, kLamp.y);
    skin.blit(lit, kStatusBox, kWarningLabel.x, kWarningLabel.y);
    skin.blit(lit, kEqTabUnlitDest, kEqTabUnlit.x, kEqTabUnlit.y);
    skin.blit(lit, kLinkLampDest, kLinkLamp.x, kLinkLamp.y);

    drawShutter(skin);
    // There are 21 frames, as both ends are included. cornerFrame puts 0..9 in one row and 10..19
    // in the next; 20 has a place of its own.
    for (int k = 0; k <= 20; ++k) {
        Rect f = cornerFrame(k);
        drawCornerButton(skin, k, f.x, f.y);
    }
    drawLevelStrip(skin, kLevelStripL, 'L');
    drawLevelStrip(skin, kLevelStripR, 'R');
    drawKneeLine(skin);
    drawGainMarker(skin);
    drawKnob(skin, kKnobBright, true);
    drawKnob(skin, kKnobDark, false);
    drawDullSharpMarker(skin);
    drawWords(skin);
    drawKneeIcon(skin, kKneeSoft, true);
    drawKneeIcon(skin, kKneeHard, false);
    drawSpeedLetters(skin);
    drawGlyphStrip(skin);
}

// ---------------------------------------------------------------------------------------------
// About screens

void drawAbout(Image& im, int top, int height) {
    cairo_t* cr = im.cr();
    Rect r = {0, top, kWidth, height};
    Clip clip(cr, r);
    cairo_pattern_t* bg = cairo_pattern_create_linear(0, top, 0, top + height);
    cairo_pattern_add_color_stop_rgb(bg, 0, 0.16, 0.19, 0.22);
    cairo_pattern_add_color_stop_rgb(bg, 1, 0.07, 0.08, 0.10);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_set_source(cr, bg);
    cairo_fill(cr);
    cairo_pattern_destroy(bg);
    // Frame.
    setColour(cr, hex(0x4a545f));
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 4.5, top + 4.5, kWidth - 9, height - 9);
    cairo_stroke(cr);
    // A faint limited waveform across the background.
    cairo_set_source_rgba(cr, 1.0, 0.54, 0.12, 0.10);
    cairo_set_line_width(cr, 1.5);
    // Positions follow the height, so one routine serves both screens. With 218 rows the wave has
    // an amplitude of 69.8 and is cut at 43.6.
    double mid = top + height * 0.55, amp = height * 0.32, ceiling = height * 0.2;
    for (int i = 0; i <= 490; ++i) {
        double x = 11 + i;
        // Seven waves under an envelope that grows from 0.6 at the ends to 1.0 in the middle. At
        // the ends 0.6 * 0.32 = 0.192 of the height stays below the limit of 0.2, so the outermost
        // peaks can keep their round shape while the inner ones are flattened.
        double y = amp * std::sin(i / 490.0 * 2 * M_PI * 7) * (0.6 + 0.4 * std::sin(i / 490.0 * M_PI));
        y = std::clamp(y, -ceiling, ceiling);
        if (i == 0)
            cairo_move_to(cr, x, mid - y);
        else
            cairo_line_to(cr, x, mid - y);
    }
    cairo_stroke(cr);

    // Separates the two sizes run asks for, 218 and 133 rows. The layout has these two variants
    // only.
    bool tall = height > 150;
    double logoScale = tall ? 2.0 : 1.5;
    // The extra pixel leaves room at the right and bottom edges: 53 x 49 at scale 2, 40 x 37 at
    // scale 1.5.
    Rect logo = {tall ? 40 : 30, top + (tall ? 34 : 22), int(26 * logoScale) + 1, int(24 * logoScale) + 1};
    drawLogo(im, logo, logoScale);

    double tx = logo.x + logo.w + 18;
    double ty = top + (tall ? 66 : 46);
    useFont(cr, gFonts->bold, tall ? 30 : 24);
    double w = textWidth(cr, "Kiv ");
    text(cr, "Kiv ", tx, ty, kOrange);
    useFont(cr, gFonts->regular, tall ? 30 : 24);
    text(cr, "Maximizer", tx + w, ty, hex(0xeef1f4));
    useFont(cr, gFonts->condensed, tall ? 12 : 11);
    text(cr, "Version 1.1  \xc2\xb7  look-ahead transient maximizer for mastering", tx + 1,
         ty + (tall ? 20 : 17), hex(0xaab3bd));

    double y = ty + (tall ? 52 : 38);
    useFont(cr, gFonts->condensedBold, 10);
    if (tall) {
        text(cr, "DESIGN AND SIGNAL PROCESSING", 40, y, kLabelDim);
        text(cr, "INTERFACE", 280, y, kLabelDim);
        useFont(cr, gFonts->condensed, 12);
        text(cr, "Rud", 40, y + 16, kLabel);
        text(cr, "Rud", 280, y + 16, kLabel);
        useFont(cr, gFonts->condensed, 10.5);
        text(cr, "2400-sample look-ahead  \xc2\xb7  segment limiter with shaped ramps  \xc2\xb7  soft knee",
             40, y + 40, hex(0x8d97a2));
        text(cr, "four-band boost equaliser  \xc2\xb7  stereo link  \xc2\xb7  automatic channel selection",
             40, y + 54, hex(0x8d97a2));
        useFont(cr, gFonts->condensed, 9.5);
        text(cr, "Release the mouse button to return.", kWidth - 40, top + height - 14, hex(0x66707b),
             kRight);
    } else {
        useFont(cr, gFonts->condensed, 11);
        text(cr, "Design, signal processing and interface:", 30, y, kLabelDim);
        // The name follows the sentence, so the sentence is measured with a space at its end. This
        // needs the font chosen two lines above to be still selected.
        text(cr, "Rud", 30 + textWidth(cr, "Design, signal processing and interface: "), y, kLabel);
        useFont(cr, gFonts->condensed, 9.5);
        text(cr, "Release the mouse button to return.", kWidth - 30, top + height - 12, hex(0x66707b),
             kRight);
    }
}

// ---------------------------------------------------------------------------------------------
// Output

bool writeBmp(Image& im, const char* path) {
    const int w = im.width(), h = im.height();
    // The format wants rows whose length is a multiple of 4 bytes. Another width could need
    // padding bytes, which the loop below does not write.
    const uint32_t rowBytes = uint32_t(w) * 3; // 1536, already a multiple of 4
    const uint32_t imageBytes = rowBytes * uint32_t(h);
    // For the skin this is 1536 * 883 = 1356288 bytes of pixels and 54 of headers, 1356342 in all.
    const uint32_t fileBytes = 14 + 40 + imageBytes;
    std::vector<uint8_t> out;
    out.reserve(fileBytes);
    // Writes the low byte first whatever the byte order of the machine, as the format asks.
    auto u16 = [&](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    u32(fileBytes);
    u32(0);
    // The offset of the pixels, 14 + 40, so the headers must stay exactly this long.
    u32(54);
    u32(40);
    u32(uint32_t(w));
    u32(uint32_t(h)); // positive: rows bottom-up
    u16(1);
    u16(24);
    u32(0); // BI_RGB
    u32(imageBytes);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            uint32_t v = im.raw(x, y);
            // The file wants blue, green, red, which are the low, middle and high bytes of the
            // value.
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
            out.push_back(uint8_t(v >> 16));
        }
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first in the condition, so the file is closed even after a short write. Its
    // result counts too, because buffered data may reach the disk only at this point.
    return std::fclose(f) == 0 && ok;
}

// The window as the editor composes it in one state: meters moving, a little gain reduction,
// knobs away from neutral, the shutter half open.
void writePreview(Image& skin, const char* path) {
    Image win(kWidth, kPanelHeight);
    win.blit(skin, {0, kPanelTop, kWidth, kPanelHeight}, 0, 0);
    auto sprite = [&](Rect s, int x, int y) { win.blit(skin, s, x, y); };
    sprite(kLamp, 43, 13);
    sprite(kLamp, 99, 13);
    // One number drives both parts: at 8 the top 12 rows of the shutter are copied to row 13, so
    // it has slid down by 8, and the button shows frame 8.
    int k = 8;
    sprite({kShutter.x, kShutter.y, 311, 20 - k}, 6, 5 + k);
    // Drawn after the shutter, which covers the lower part of the same place.
    sprite(cornerFrame(k), 6, 6);
    // Gain reduction of about 3 dB on the left, 1.5 on the right.
    win.fill({33, 59, 177, 5}, kBlack);
    win.fill({33, 64, 192, 5}, kBlack);
    sprite({kKneeLineStrip.x, kKneeLineStrip.y, 40, 1}, 244, 59);
    sprite({kKneeLineStrip.x, kKneeLineStrip.y, 25, 1}, 244, 68);
    // Starts at the strip's second column, so that strip column s falls on window column s + 23
    // and the colours agree with the scale.
    sprite({kLevelStripL.x + 1, kLevelStripL.y, 230, 14}, 34, 44);
    sprite({kLevelStripR.x + 1, kLevelStripR.y, 198, 14}, 34, 70);
    int g = 230;
    // The line is 3 wide and the caps 11, so the caps start 4 columns further left to share its
    // centre: 34 + 1 and 30 + 5.
    sprite(kMarkerLine, 34 + g, 43);
    sprite(kMarkerTopCap, 30 + g, 38);
    sprite(kMarkerBottomCap, 30 + g, 84);
    sprite(kKnobBright, 46 + 120, 141);
    sprite(kKnobBright, 46 + 180, 158);
    // Offset 141 is the neutral place of a band knob, shown with the dark knob.
    sprite(kKnobDark, 46 + 141, 175);
    sprite(kKnobBright, 46 + 60, 192);
    sprite(kDullSharpMarker, 69 + 150, 112);
    sprite(kWordSmooth, 287, 110);
    sprite(kWordTransientAlgorithm, 327, 110);
    sprite(kKneeSoft, 446, 110);
    sprite(kSpeedBright[2], 462, 110);
    sprite(kLinkLamp, 450, 85);
    // Readouts: GAIN 3.2 dB, OUTPUT -0.3 dB, BODY 31.0 %, BASS 27.6 %, MID 0.00 %, HI -inf.
    auto number = [&](const char* s, int x, int y, Rect suffix) {
        // off is the pen position from x. Digits move it by their width and one column, so "3:24"
        // goes 0, 6, 10, 17 and ends at 24, where the suffix starts. ':' stands for the decimal
        // point, and characters other than digits, '-' and ':' leave a blank of 6.
        int off = 0;
        for (const char* p = s; *p; ++p) {
            if (*p >= '0' && *p <= '9') {
                Rect d = kDigit[*p - '0'];
                sprite(d, x + off, y);
                off += d.w + 1;
            } else if (*p == '-') {
                sprite(kMinus, x + off, y);
                off += 6;
            } else if (*p == ':') {
                sprite(kPoint, x + off, y);
                off += 4;
            } else
                off += 6;
        }
        if (suffix.w) sprite(suffix, x + off, y);
    };
    number("3:24", 441, 44, kDbSuffix);
    number("*0:3", 441, 69, kDbSuffix);
    number("31:0", 460, 143, kPercent);
    number("27:6", 355, 160, kPercent);
    number("0:00", 355, 177, kPercent);
    sprite(kInf, 359, 194);
    number("80:000", 437, 160, kHzSuffix);
    number("1250:0", 437, 177, kHzSuffix);
    number("20000:", 437, 194, kHzSuffix);
    cairo_surface_write_to_png(win.surface(), path);
}

// The mouse areas of the editor (both bounds included) outlined over the background.
void writeHits(Image& skin, const char* path) {
    Image win(kWidth, kPanelHeight);
    win.blit(skin, {0, kPanelTop, kWidth, kPanelHeight}, 0, 0);
    struct Area {
        int x0, x1, y0, y1;
    };
    // The last four surround the lamps with some margin: from one column before the socket to 11
    // after its left side, so 42..54 for the socket at 43.
    const Area areas[] = {
        {437, 481, 41, 56},   {33, 430, 39, 89},    {67, 242, 111, 119},  {438, 480, 67, 80},
        {279, 481, 106, 123}, {46, 454, 141, 154},  {46, 347, 158, 171},  {46, 347, 175, 188},
        {46, 347, 192, 205},  {427, 496, 158, 171}, {427, 496, 175, 188}, {427, 496, 192, 205},
        {482, 507, 100, 123}, {6, 20, 6, 20},       {450, 468, 85, 95},   {0, 37, 117, 132},
        {42, 54, 12, 21},     {98, 110, 12, 21},    {151, 163, 12, 21},   {194, 206, 12, 21}};
    cairo_t* cr = win.cr();
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgba(cr, 0.2, 1.0, 0.3, 0.8);
    for (const Area& a : areas) {
        // The half pixel and the plain difference make the outline run through the first and last
        // pixel themselves. The area from 0 to 37 gets its sides in columns 0 and 37.
        cairo_rectangle(cr, a.x0 + 0.5, a.y0 + 0.5, a.x1 - a.x0, a.y1 - a.y0);
        cairo_stroke(cr);
    }
    cairo_surface_write_to_png(win.surface(), path);
}

int run(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: skin_gen OUT.bmp [--png SKIN.png] [--preview PREVIEW.png] [--hits HITS.png]\n");
        return 1;
    }
    // Lives until run returns, which covers all the drawing, so gFonts stays valid throughout.
    Fonts fonts;
    gFonts = &fonts;

    Image skin(kWidth, kHeight);
    // Rows 0..217 stay black: the canvas.
    Image panel(kWidth, kPanelHeight);
    // Drawn in an image of its own, since the pieces use window coordinates, and then copied down
    // to its band in the skin.
    drawPanel(panel, PanelState{});
    skin.blit(panel, {0, 0, kWidth, kPanelHeight}, 0, kPanelTop);
    skin.fill({0, kSpritesTop, kWidth, kAboutTallTop - kSpritesTop}, kBlack);
    drawSprites(skin);
    // The tall screen has the height of the panel, 218 rows, and the short one 133. Together they
    // fill the skin down to its last row.
    drawAbout(skin, kAboutTallTop, kPanelHeight);
    drawAbout(skin, kAboutShortTop, kShortHeight);

    // The bitmap is written before the options are looked at, so it exists even if one of them is
    // rejected.
    if (!writeBmp(skin, argv[1])) {
        std::fprintf(stderr, "skin_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    // Options are taken in pairs of name and path and carried out in the order given, so files of
    // earlier pairs are already written when an unknown name stops the program.
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--png")
            cairo_surface_write_to_png(skin.surface(), argv[i + 1]);
        else if (opt == "--preview")
            writePreview(skin, argv[i + 1]);
        else if (opt == "--hits")
            writeHits(skin, argv[i + 1]);
        else {
            std::fprintf(stderr, "skin_gen: unknown option %s\n", opt.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace
} // namespace skin

// The result of run becomes the exit status: 0 for success, 1 for wrong usage or a bitmap that
// cannot be written. Higher values come from the exits inside the drawing code.
int main(int argc, char** argv) {
    return skin::run(argc, argv);
}
