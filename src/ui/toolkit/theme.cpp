/*
 * Turns theme text into a Theme record and that record into the colours used for drawing.
 * load_theme_from starts from the default, collects base colours from the source and passes them
 * to derive_theme, which fills the whole record. apply_theme then has build_theme_colours work out
 * the pulse ramps, pens and marks into the shared g_colours, hands its palette to the surface code
 * and invalidates the screen. The constant tables are written as #rrggbb and must pass through
 * rgb() before use, because the colour functions expect red in the low byte.
 */
#include "ui/toolkit/theme.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "ui/toolkit/surface.h"
#include "ui/toolkit/toolkit_context.h"

namespace {

int ch_r(uint32_t c) { return static_cast<int>(c & 0xFF); }
int ch_g(uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
int ch_b(uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
// Lets callers of make overshoot: darkening a channel of 10 by 20 ends at 0 instead of wrapping
// into the neighbouring channel.
int clamp_byte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
uint32_t make(int r, int g, int b) {
    return static_cast<uint32_t>(clamp_byte(r)) | (static_cast<uint32_t>(clamp_byte(g)) << 8) |
           (static_cast<uint32_t>(clamp_byte(b)) << 16);
}
int max_channel(uint32_t c) {
    int m = ch_r(c);
    if (ch_g(c) > m) m = ch_g(c);
    if (ch_b(c) > m) m = ch_b(c);
    return m;
}
template <typename F>
uint32_t per_channel(uint32_t c, F f) {
    return make(f(ch_r(c)), f(ch_g(c)), f(ch_b(c)));
}

// Built-in interface colours 0..32 (#rrggbb).
static const uint32_t kDefaultInterface[] = {
    0x707074, 0x919196, 0xd6d6da, 0xb4b4b8, 0xa2a2a7, 0x1c1c2a, 0x000000, 0x000000, 0x505056, 0xa81010, 0xc8c8ce,
    0xc8c8ce, 0xd6d6dc, 0x2a2a30, 0x18181c, 0x2850b8, 0xb4b4b8, 0x18181c, 0xf2f2f4, 0x6e6e74, 0x000000, 0x6e6e74,
    0x6e6e74, 0x2850b8, 0x959599, 0xb4b4b8, 0xc8c8ce, 0xf8f8fc, 0x6e6e74, 0x18181c, 0xffffff, 0xf4f4f8, 0xffffff,
};
// The array takes its size from its entries, so a dropped or added colour stops the build here
// instead of shifting the copy loop past the end.
static_assert(std::size(kDefaultInterface) == kInterfaceColourCount);

// Built-in effect colours: distortion, modulation, echo, reverb, mark (#rrggbb).
static const uint32_t kDefaultEffect[] = {0xf05e4a, 0xc882ff, 0x00bee0, 0xdc10b4, 0x0000ff};
static_assert(std::size(kDefaultEffect) == kEffectColourCount);

// The keys of section "tuv", in reading order, and where each lands in ThemeBase.
struct ColourKey {
    const char* key;
    // Pointer to member, so one loop in load_theme_from can store each key in its own field.
    uint32_t ThemeBase::*field;
    bool ThemeBase::*present;  // null: the key always has a value
};
// key, field, presence flag
static const ColourKey kColourKeys[] = {
    {"face", &ThemeBase::face, nullptr},
    {"text", &ThemeBase::text, nullptr},
    {"well", &ThemeBase::well, nullptr},
    {"fill", &ThemeBase::fill, nullptr},
    {"handle", &ThemeBase::handle, &ThemeBase::has_handle},
    {"header", &ThemeBase::header, &ThemeBase::has_header},
    {"gap", &ThemeBase::gap, &ThemeBase::has_gap},
    {"grid", &ThemeBase::grid, nullptr},
    {"note", &ThemeBase::note, nullptr},
    {"accent", &ThemeBase::accent, nullptr},
    {"mark", &ThemeBase::mark, nullptr},
    {"echo", &ThemeBase::echo, nullptr},
    {"reverb", &ThemeBase::reverb, nullptr},
    {"distortion", &ThemeBase::distortion, nullptr},
    {"modulation", &ThemeBase::modulation, nullptr},
};
static_assert(sizeof(kColourKeys) / sizeof(kColourKeys[0]) == 15);

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    // True only when both names ended together; "tu" against "tuv" compares the terminator with
    // 'v' and fails.
    return *a == *b;
}

// Shared result of the last apply_theme, bound during static initialisation.
ThemeColours& g_colours = toolkit_context().colours;

}  // namespace

int32_t luminance(uint32_t c) { return 299 * ch_r(c) + 587 * ch_g(c) + 114 * ch_b(c); }

uint32_t blend(uint32_t a, uint32_t b, int t) {
    // Truncates toward zero, so direction matters: 0 to 255 at t 128 gives 127, while 255 to 0
    // gives 128. At t 256 the result is exactly b.
    auto mix = [t](int x, int y) { return x + (y - x) * t / 256; };
    return make(mix(ch_r(a), ch_r(b)), mix(ch_g(a), ch_g(b)), mix(ch_b(a), ch_b(b)));
}

// The percentage is rounded down to 256ths: 12 becomes 30, 50 becomes 128 and 100 becomes 256.
uint32_t blend_pct(uint32_t a, uint32_t b, int percent) { return blend(a, b, percent * 256 / 100); }

uint32_t contrast(uint32_t a, uint32_t b) {
    int32_t d = luminance(a) - luminance(b);
    // A gap of exactly 90000 still counts as too close. Grey 0x606060 (96000) on 0x202020 (32000)
    // is 64000 apart, so it becomes white.
    if (d > 90000 || d < -90000) return a;
    return luminance(b) <= 128000 ? kWhite : kBlack;
}

uint32_t darken(uint32_t c, int n) {
    return per_channel(c, [n](int x) { return x - n; });
}

uint32_t halve(uint32_t c) {
    return per_channel(c, [](int x) { return x / 2; });
}

const SystemColours kStandardSystemColours = {rgb(0xb4b4b8), rgb(0x6e6e74), rgb(0xd6d6da), rgb(0x000000),
                                              rgb(0xf2f2f4)};

void default_theme(Theme* t, const SystemColours& sys) {
    *t = Theme{};
    uint32_t face = sys.face, shadow = sys.shadow, light = sys.light, btext = sys.text;
    // Three parts shadow to one part face, per channel.
    uint32_t m = make((3 * ch_r(shadow) + ch_r(face)) / 4, (3 * ch_g(shadow) + ch_g(face)) / 4,
                      (3 * ch_b(shadow) + ch_b(face)) / 4);
    uint32_t darker = luminance(light) < luminance(face) ? light : face;
    // Position is the grid index that other code reads, so entries must not be reordered.
    const uint32_t grid[kGridColourCount] = {
        light,  face,  darken(face, 20), darken(face, 28), halve(darker), rgb(0x0000ff), shadow,
        btext,  m,     sys.window,       shadow,           btext,         shadow,        m,
        rgb(0x00bee0), rgb(0xdc10b4), rgb(0x0000ff), rgb(0xff0000), rgb(0x00c000), rgb(0xff8000),
    };
    for (int i = 0; i < kGridColourCount; ++i) t->grid[i] = grid[i];
    for (int i = 0; i < kInterfaceColourCount; ++i) t->ui[i] = rgb(kDefaultInterface[i]);
    for (int i = 0; i < kEffectColourCount; ++i) t->effect[i] = rgb(kDefaultEffect[i]);
    // With valid at 0, build_theme_colours skips the tie tint, pulses at strength 100 and uses its
    // fixed pen colours.
    t->valid = 0;
    t->light = 0;
    t->pulse = 75;
}

void derive_theme(const ThemeBase& in, Theme* t) {
    // Works on a copy, so the made-up handle, header and gap do not reach the caller's record.
    ThemeBase b = in;
    bool dark_face = luminance(b.face) < 128000;
    if (!b.has_handle) b.handle = dark_face ? blend_pct(b.text, b.face, 12) : blend_pct(b.well, kWhite, 60);
    if (!b.has_header) b.header = blend_pct(b.face, b.well, 50);
    if (!b.has_gap) b.gap = blend_pct(b.face, kBlack, dark_face ? 55 : 27);

    uint32_t* u = t->ui;
    // The shadow (28) and highlight (27) come first because several entries below are mixed from
    // them.
    u[28] = blend_pct(b.face, kBlack, dark_face ? 42 : 38);
    u[27] = blend_pct(b.face, kWhite, dark_face ? 28 : 85);
    u[0] = b.gap;
    u[1] = blend(b.face, u[28], 128);
    u[2] = blend(b.face, u[27], 128);
    u[3] = u[16] = u[25] = b.face;
    u[4] = blend(b.face, u[28], 64);
    u[5] = u[6] = u[7] = b.text;
    u[8] = blend(b.face, b.text, 150);
    // A lighter red on a dark well, a deeper one on a light well.
    u[9] = luminance(b.well) <= 128000 ? rgb(0xff6060) : rgb(0xa81010);
    u[10] = u[11] = u[26] = blend_pct(b.face, kWhite, dark_face ? 10 : 40);
    u[12] = b.header;
    u[13] = u[14] = u[17] = u[29] = dark_face ? blend_pct(b.face, kBlack, 80) : blend_pct(b.text, b.face, 8);
    u[15] = u[23] = b.fill;
    u[18] = b.well;
    u[19] = u[21] = u[22] = u[28];
    // The text colour survives here only if it stands far enough from the well; otherwise white or
    // black replaces it.
    u[20] = contrast(b.text, b.well);
    u[24] = blend(b.face, u[28], 115);
    u[30] = blend_pct(b.well, kWhite, luminance(b.well) < 128000 ? 8 : 60);
    u[31] = b.handle;
    u[32] = blend_pct(b.handle, kWhite, 50);

    bool light_grid = luminance(b.grid) > 127999;
    // Text made readable on the grid. Several mixes below lean toward it, so it has to be settled
    // first.
    uint32_t c2 = contrast(b.text, b.grid);
    uint32_t o = blend_pct(b.grid, light_grid ? c2 : kWhite, light_grid ? 30 : 25);
    uint32_t r = blend_pct(b.grid, c2, 65);
    uint32_t* g = t->grid;
    g[0] = b.grid;
    // The sign picks the direction: 20 moves a fifth of the way toward the text side, -20 a fifth
    // toward white on a light grid or black on a dark one.
    if (b.grid_contrast >= 0) g[1] = blend_pct(b.grid, c2, b.grid_contrast);
    else g[1] = blend_pct(b.grid, light_grid ? kWhite : kBlack, -b.grid_contrast);
    g[2] = blend_pct(b.grid, light_grid ? o : kBlack, light_grid ? 40 : 25);
    g[3] = blend_pct(b.grid, b.note, 30);
    g[4] = light_grid ? o : blend_pct(b.grid, kBlack, 60);
    g[5] = g[16] = b.mark;
    g[6] = o;
    g[7] = c2;
    g[8] = g[12] = g[18] = r;
    g[9] = blend_pct(b.grid, light_grid ? kWhite : kBlack, light_grid ? 70 : 45);
    g[10] = b.note;
    g[11] = b.accent;
    g[13] = blend_pct(b.grid, o, 50);
    g[14] = b.echo;
    g[15] = b.reverb;
    auto near = [](int x, int y) { return x - y > -40 && x - y < 40; };
    bool mark_like_accent = near(ch_r(b.accent), ch_r(b.mark)) && near(ch_g(b.accent), ch_g(b.mark)) &&
                            near(ch_b(b.accent), ch_b(b.mark));
    // When accent and mark differ by less than 40 in all three channels, distortion replaces the
    // accent here. Entry 19 later becomes the tie pen.
    g[17] = g[19] = mark_like_accent ? b.distortion : b.accent;

    t->effect[kEffectDistortion] = b.distortion;
    t->effect[kEffectModulation] = b.modulation;
    t->effect[kEffectEcho] = b.echo;
    t->effect[kEffectReverb] = b.reverb;
    t->effect[kEffectMark] = b.mark;
    t->light = light_grid ? 1 : 0;
    t->pulse = static_cast<uint32_t>(b.pulse);
    t->valid = 1;
}

bool parse_theme_colour(const char* s, uint32_t* out) {
    if (!s || s[0] != '#') return false;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = hex_digit(s[1 + i]);
        // The terminator is not a hex digit either, so a short string stops here and nothing past
        // its end is read.
        if (v[i] < 0) return false;
    }
    // Reached only after six valid digits, so s[7] exists. "#f05e4a" passes and gives red 240,
    // green 94, blue 74.
    if (s[7] != 0) return false;
    *out = make(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
    return true;
}

int parse_theme_number(const char* s, int def, int lo, int hi) {
    if (!s) return def;
    bool negative = false;
    if (*s == '-') {
        negative = true;
        ++s;
    }
    if (*s == 0) return def;
    int v = 0;
    for (; *s; ++s) {
        // Testing v before it grows keeps it far from overflow. With hi at 100, "250" is clamped
        // to 100, but "100000" is rejected at its last digit and gives def.
        if (*s < '0' || *s > '9' || v > 1000) return def;
        v = v * 10 + (*s - '0');
    }
    if (negative) v = -v;
    return v < lo ? lo : (v > hi ? hi : v);
}

bool load_theme_from(const ThemeSource& source, const SystemColours& sys, Theme* out) {
    ThemeSource src = source;
    if (!src.read) src.read = [](void*, const char*, const char*, char*, int) { return 0; };
    if (!src.sections) src.sections = [](void*, char*, int) { return 0; };
    Theme def;
    default_theme(&def, sys);
    *out = def;

    char names[4096];
    int n = src.sections(src.user, names, static_cast<int>(sizeof names));
    // The default is already in *out, so a failed return still leaves a usable theme. A list of
    // 4094 characters or more nearly fills the buffer and is refused whole.
    if (n <= 0 || n >= 4094) return false;
    // Two forced terminators keep strlen and the walk below inside the buffer, even if the source
    // wrote none.
    names[sizeof names - 1] = 0;
    names[sizeof names - 2] = 0;
    bool found = false;
    for (const char* p = names; *p && p < names + n; p += std::strlen(p) + 1) {
        if (same_name(p, "tuv")) {
            found = true;
            break;
        }
    }
    if (!found) return false;

    ThemeBase b{};
    b.face = def.ui[3];
    b.text = def.ui[6];
    b.well = def.ui[18];
    b.fill = def.ui[23];
    // These fallbacks are taken before the keys are read, so a file that sets only the well keeps
    // the default well colour for its grid.
    b.grid = b.well;
    b.note = b.fill;
    b.accent = b.text;
    b.mark = b.fill;
    b.echo = def.effect[kEffectEcho];
    b.reverb = def.effect[kEffectReverb];
    b.distortion = def.effect[kEffectDistortion];
    b.modulation = def.effect[kEffectModulation];
    for (const ColourKey& k : kColourKeys) {
        char value[80];
        // If the source writes nothing, the empty text fails to parse and the field keeps its
        // fallback.
        value[0] = 0;
        src.read(src.user, "tuv", k.key, value, static_cast<int>(sizeof value));
        value[sizeof value - 1] = 0;
        // The presence flag needs a valid colour, so a malformed handle, header or gap is derived
        // as if the key were absent.
        if (parse_theme_colour(value, &(b.*k.field)) && k.present) b.*k.present = true;
    }
    char number[16];
    number[0] = 0;
    src.read(src.user, "tuv", "gridcontrast", number, static_cast<int>(sizeof number));
    number[sizeof number - 1] = 0;
    b.grid_contrast = parse_theme_number(number, 0, -100, 100);
    // Cleared again, or a source that writes nothing would leave the gridcontrast text to be read
    // as the pulse.
    number[0] = 0;
    src.read(src.user, "tuv", "pulse", number, static_cast<int>(sizeof number));
    number[sizeof number - 1] = 0;
    b.pulse = parse_theme_number(number, 75, 0, 100);

    Theme t = def;
    derive_theme(b, &t);
    *out = t;
    return true;
}

// A channel of 200 becomes 216 on a light grid and 140 on a dark one.
uint32_t tie_tint(uint32_t c, bool light_grid) {
    if (light_grid) return per_channel(c, [](int x) { return x + (255 - x) * 3 / 10; });
    return per_channel(c, [](int x) { return x * 7 / 10; });
}

namespace {

// sRGB channel to linear light.
double linear(int channel) {
    double v = channel / 255.0;
    // The sRGB curve: a straight line near black, a power curve above it.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double relative_luminance(uint32_t c) {
    return 0.2126 * linear(ch_r(c)) + 0.7152 * linear(ch_g(c)) + 0.0722 * linear(ch_b(c));
}

}  // namespace

int contrast_ratio_x100(uint32_t a, uint32_t b) {
    double la = relative_luminance(a), lb = relative_luminance(b);
    // Lighter over darker, so argument order does not matter and the result is at least 100.
    if (la < lb) std::swap(la, lb);
    return static_cast<int>(std::lround((la + 0.05) * 100.0 / (lb + 0.05)));
}

uint32_t visible_mark(uint32_t mark, uint32_t background, int min_x100) {
    if (contrast_ratio_x100(mark, background) >= min_x100) return mark;
    // Where black and white stand equally far from the background, 0.179, the side changes.
    uint32_t away = relative_luminance(background) < 0.179 ? kWhite : kBlack;
    // Takes the first mix that reaches the contrast, keeping the colour as close to the mark as
    // these steps allow. The last one tried is 248 of 256; after that the plain end colour is
    // returned, even if it falls short.
    for (int t = 8; t < 256; t += 8) {
        uint32_t c = blend(mark, away, t);
        if (contrast_ratio_x100(c, background) >= min_x100) return c;
    }
    return away;
}

// mark                      interface colour on colour   least contrast
const ListMarkSpec kListMarks[] = {
    {30, 18, kRowContrastX100},   // hover row on the list body
    {15, 18, kRowContrastX100},   // highlighted row on the body
    {30, 18, kRowContrastX100},   // chosen sample menu entry on the column
    {28, 18, kLineContrastX100},  // tree lines on the body
    {28, 15, kLineContrastX100},  // tree lines on the highlighted row
    {28, 18, kLineContrastX100},  // current-value frame on the body
    {28, 15, kLineContrastX100},  // current-value frame on the highlighted row
};
// Rows are looked up by ListMark value. This checks the number of rows, not their order.
static_assert(std::size(kListMarks) == kListMarkCount);

void build_theme_colours(const Theme& loaded, bool tie_mode, ThemeColours* out) {
    ThemeColours& c = *out;
    c.active = loaded;
    Theme& a = c.active;
    bool valid = loaded.valid != 0;
    // Tinting comes before the ramps, pens and buffer colours so that they follow it. Pass the
    // untinted record: feeding the active one back in tie mode would tint it again.
    if (tie_mode && valid) {
        bool light_grid = luminance(a.grid[0]) > 128000;
        // Stops before entry 19, so the tie pen keeps its full colour.
        for (int i = 0; i < 19; ++i) a.grid[i] = tie_tint(a.grid[i], light_grid);
    }
    for (int i = 0; i < kInterfaceColourCount; ++i) c.palette[i] = loaded.ui[i];
    for (int m = 0; m < kListMarkCount; ++m) {
        const ListMarkSpec& k = kListMarks[m];
        // Reads the palette filled just above, so that loop has to run first.
        c.marks[m] = visible_mark(c.palette[k.mark], c.palette[k.background], k.min_x100);
    }

    int strength = valid ? static_cast<int>(loaded.pulse) : 100;
    bool light = a.light != 0;
    uint32_t note = a.grid[10];
    int note_max = max_channel(note);
    for (int i = 0; i < 5; ++i) {
        uint32_t base = a.grid[i];
        int m = max_channel(base);
        for (int j = 0; j < kPulseLevels; ++j) {
            uint32_t lit = base;
            if (j > 0) {
                // Pulse amount on a scale of 0 to 32767: level 7 at strength 75 gives 24575. Level
                // 0 stays the plain grid colour.
                int s = strength * (j * 32767 / 7) / 100;
                auto light_up = [&](int x) {
                    int d = (light ? -x : 255 - x) * s / 32767;
                    // A black base has no brightest channel to divide by, so it simply takes a
                    // fifth of the step.
                    if (m == 0) return x + d / 5;
                    // The brightest channel gets a fifth of its step and a zero channel a
                    // twentieth, which favours the base's own hue. At full strength 100 of 100
                    // rises by 31, while a 0 beside it rises by 12.
                    if (!light) return x + d * (m + 3 * x) / (20 * m);
                    // On a light grid d is negative, so the colour darkens: at full strength with
                    // m at 200, a channel of 200 drops to 160 and one of 100 to 70.
                    return x + d * (2 * m - x) / (5 * m);
                };
                lit = per_channel(base, light_up);
                if (valid && note_max > 0) {
                    int g = max_channel(lit);
                    // Scales the note colour to the brightness of the lit one, so the pull changes
                    // hue more than level. For a brightest channel of 120, a note of 200, 100, 50
                    // becomes 120, 60, 30.
                    int tr = g * ch_r(note) / note_max, tg = g * ch_g(note) / note_max, tb = g * ch_b(note) / note_max;
                    auto toward = [s](int x, int target) { return x + (target - x) * s / 32767; };
                    lit = make(toward(ch_r(lit), tr), toward(ch_g(lit), tg), toward(ch_b(lit), tb));
                }
            }
            c.pulse[i][j] = lit;
            // Using 264 rounds the tenth up without passing 255: 0 becomes 26, 254 becomes 255 and
            // 255 stays.
            c.pulse_light[i][j] = per_channel(lit, [](int x) { return x + (264 - x) / 10; });
        }
    }

    c.mod_pen_note = valid ? a.grid[10] : rgb(0x2850b8);
    c.mod_pen_accent = valid ? a.grid[11] : rgb(0xff8000);

    uint32_t accent = a.grid[11];
    for (int k = 0; k < kPulseLevels; ++k) {
        // The weights add up to 7: at level 3, accent red 70 and note red 0 give 40.
        c.logo_ramp[k] = make((k * ch_r(note) + (7 - k) * ch_r(accent)) / 7, (k * ch_g(note) + (7 - k) * ch_g(accent)) / 7,
                              (k * ch_b(note) + (7 - k) * ch_b(accent)) / 7);
    }

    auto lum_gap = [](uint32_t x, uint32_t y) {
        int32_t d = luminance(x) - luminance(y);
        return d < 0 ? -d : d;
    };
    // Picks whichever of grid colours 0 and 1 differs more in luminance from the empty background;
    // a tie goes to 0.
    c.buffer.filled_background = lum_gap(a.grid[1], a.grid[4]) > lum_gap(a.grid[0], a.grid[4]) ? a.grid[1] : a.grid[0];
    c.buffer.empty_background = a.grid[4];
    c.buffer.filled_level = valid ? a.grid[10] : a.grid[11];
    c.buffer.empty_level = a.grid[6];
    c.buffer.position = a.grid[16];

    c.tie_pen = a.grid[19];
    c.tie_pair[0] = a.grid[19];
    // The second tie colour is a strong shade of the pen: a channel of 100 becomes 20 on a light
    // theme grid and 224 otherwise.
    if (valid && light) c.tie_pair[1] = per_channel(a.grid[19], [](int x) { return x * 2 / 10; });
    else c.tie_pair[1] = per_channel(a.grid[19], [](int x) { return x + (255 - x) * 8 / 10; });
}

void apply_theme(const Theme& loaded, bool tie_mode) {
    build_theme_colours(loaded, tie_mode, &g_colours);
    // Needs the palette just built. The whole-surface rectangle added last absorbs the three
    // regions before it, as they lie inside it.
    set_palette(g_colours.palette);
    invalidate(kRegionGrid);
    invalidate(kRegionModifier);
    invalidate(kRegionLogo);
    invalidate(kRegionSurface);
}

// Refers to the shared record, which the next apply_theme rewrites in place.
const ThemeColours& theme_colours() { return g_colours; }
