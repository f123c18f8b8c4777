// Colour themes: the Theme record, the colour functions, the built-in default, reading theme
// files, deriving the interface and grid colours from fifteen base colours, and applying a theme
// (palette, pulse ramps, logo ramp, pens, tie tint). Allocates nothing.
#pragma once
#include <cstdint>

constexpr int kGridColourCount = 20;
constexpr int kInterfaceColourCount = 33;
constexpr int kPulseLevels = 8;

// Colours are 0x00BBGGRR. rgb() turns the usual #rrggbb notation into that order.
constexpr uint32_t rgb(uint32_t rrggbb) {
    return ((rrggbb >> 16) & 0xFFu) | (rrggbb & 0xFF00u) | ((rrggbb & 0xFFu) << 16);
}
constexpr uint32_t kWhite = 0x00FFFFFFu;
constexpr uint32_t kBlack = 0;

enum EffectColour { kEffectDistortion = 0, kEffectModulation, kEffectEcho, kEffectReverb, kEffectMark, kEffectColourCount };

// 61 32-bit words, in this order.
struct Theme {
    uint32_t valid;  // 1 when built from a theme file, 0 for the built-in default
    uint32_t grid[kGridColourCount];
    uint32_t ui[kInterfaceColourCount];
    uint32_t effect[kEffectColourCount];
    uint32_t light;  // the grid colour is light
    uint32_t pulse;  // pulse strength 0..100
};
static_assert(sizeof(Theme) == 61 * 4);

// ---- colour functions ----
int32_t luminance(uint32_t c);                    // 299 R + 587 G + 114 B, 0..255000
inline bool is_light(uint32_t c) { return luminance(c) >= 128000; }
uint32_t blend(uint32_t a, uint32_t b, int t256);  // per channel a + (b - a) * t / 256
uint32_t blend_pct(uint32_t a, uint32_t b, int percent);
uint32_t contrast(uint32_t a, uint32_t b);          // a, or white/black when a is too close to b
uint32_t darken(uint32_t c, int n);
uint32_t halve(uint32_t c);

// How far apart two colours look: the ratio of their relative luminances (sRGB, each plus 0.05)
// in hundredths (rounded), 100 for equal colours up to 2100 for black on white.
int contrast_ratio_x100(uint32_t a, uint32_t b);
// A mark's colour on a background: the colour itself when it stands at least min_x100 apart,
// otherwise the colour stepped by 32nds toward white on a dark background, toward black on a light
// one, until it does (at worst white or black).
uint32_t visible_mark(uint32_t mark, uint32_t background, int min_x100);

// Least contrast of a mark on its background: thin lines and frames as interface parts that must be
// seen (3:1), rows lit as a soft highlight (1.2:1).
constexpr int kLineContrastX100 = 300;
constexpr int kRowContrastX100 = 120;

// The marks of the list popups and menus, each drawn in an interface colour on another.
enum ListMark : uint8_t {
    kMarkHoverRow = 0,       // the list popup's row under the pointer
    kMarkCurrentRow,         // the highlighted (keyboard) row
    kMarkChosenRow,          // a sample menu column's chosen entry
    kMarkTreeLine,           // the lines of entries inside a folder
    kMarkTreeLineCurrent,    // ... on the highlighted row
    kMarkValueFrame,         // the frame around the row of the owner's current value
    kMarkValueFrameCurrent,  // ... when that row is the highlighted one
    kListMarkCount
};
struct ListMarkSpec {
    int mark, background;  // interface colours
    int min_x100;
};
extern const ListMarkSpec kListMarks[];  // kListMarkCount rows

// The system colours the built-in theme follows.
struct SystemColours {
    uint32_t face;    // button face
    uint32_t shadow;  // button shadow
    uint32_t light;   // 3-D light
    uint32_t text;    // button text
    uint32_t window;  // window background
};
extern const SystemColours kStandardSystemColours;

void default_theme(Theme* out, const SystemColours& sys);

// The fifteen base colours of a theme file and its two numbers.
struct ThemeBase {
    uint32_t face, text, well, fill, handle, header, gap, grid, note, accent, mark, echo, reverb, distortion, modulation;
    bool has_handle, has_header, has_gap;
    int grid_contrast;  // -100..100
    int pulse;          // 0..100
};

// Builds a valid record from base colours (missing handle, header and gap are made up first).
void derive_theme(const ThemeBase& base, Theme* out);

// "#rrggbb" exactly (hex digits of either case); false leaves *out alone.
bool parse_theme_colour(const char* text, uint32_t* out);
// Optional '-', then digits only; empty, malformed or runaway values give def; clamped to lo..hi.
int parse_theme_number(const char* text, int def, int lo, int hi);

// Where load_theme_from reads a theme file's keys and section names; a null member reads nothing.
struct ThemeSource {
    void* user;
    int (*read)(void* user, const char* section, const char* key, char* out, int out_size);
    int (*sections)(void* user, char* out, int out_size);  // NUL-separated names, extra NUL at the end
};

// Fills *out with the default, then, when the source has a section "tuv", with the theme it
// describes. Returns true when a theme file was used.
bool load_theme_from(const ThemeSource& src, const SystemColours& sys, Theme* out);

// Loads "THEMES/<name>.TXT" from the program folder (theme.cpp's file half, through the profile
// reader). An empty name, or one with '\', '/' or ':', or a missing file gives the default.
bool load_theme(const char* program_folder, const char* theme_name, Theme* out);
bool load_theme(const char* program_folder, const char* theme_name, const SystemColours& sys, Theme* out);

// ---- applying ----

struct BufferColours {
    uint32_t filled_background, empty_background, filled_level, empty_level, position;
};

struct ThemeColours {
    Theme active;  // the loaded record, tinted in tie mode
    uint32_t palette[kInterfaceColourCount];
    uint32_t pulse[5][kPulseLevels];        // grid colours 0..4 lit by level
    uint32_t pulse_light[5][kPulseLevels];  // the same, lightened
    uint32_t logo_ramp[kPulseLevels];       // accent (0) to note (7)
    uint32_t mod_pen_note, mod_pen_accent;
    BufferColours buffer;
    uint32_t tie_pen;
    uint32_t tie_pair[2];
    uint32_t marks[kListMarkCount];  // each list mark made visible on its background
};

// The tie-mode tint of one grid colour (lighter on a light grid, darker on a dark one).
uint32_t tie_tint(uint32_t c, bool light_grid);

// Everything apply_theme derives, without touching any drawing state.
void build_theme_colours(const Theme& loaded, bool tie_mode, ThemeColours* out);
// Makes the loaded theme the active one: colours for the grid, pens and logo, the drawing palette,
// and invalidates the whole surface. The caller refreshes the widgets afterwards.
void apply_theme(const Theme& loaded, bool tie_mode);
const ThemeColours& theme_colours();
