/*
 * Checks the path from a theme file to the colours on screen: parsing single values, reading a
 * file into a ThemeBase, deriving a Theme from it, expanding that into ThemeColours and applying
 * the result. Loading either derives a theme with valid set to 1 or returns false and fills in the
 * built-in default, whose valid is 0; later steps treat the two differently. Expected values are
 * mostly worked out by hand, and rounding is part of what they pin down. The tests also cover
 * cursor lookup and the contrast rules that keep list marks visible. apply_theme() and the cursor
 * switch change global state, so those tests reset the dirty list and the switch.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "factory_themes.h"
#include "ui/toolkit/cursor.h"
#include "ui/toolkit/surface.h"
#include "ui/toolkit/theme.h"

namespace {

// A dark theme base shared by several tests. The optional handle, header and gap stay unset and
// the grid contrast stays 0. mark differs from accent by only 16 in green and blue, which makes
// the two count as alike in derive_theme().
ThemeBase dark_base() {
    ThemeBase b{};
    b.face = rgb(0x303030);
    b.text = rgb(0xe0e0e0);
    b.well = rgb(0x101010);
    b.fill = rgb(0xff8000);
    b.grid = rgb(0x202020);
    b.note = rgb(0x00ff00);
    b.accent = rgb(0xff0000);
    b.mark = rgb(0xff1010);
    b.echo = rgb(0x0000ff);
    b.reverb = rgb(0xff00ff);
    b.distortion = rgb(0x123456);
    b.modulation = rgb(0x654321);
    b.pulse = 75;
    return b;
}

// A theme folder with one file under ::testing::TempDir().
struct ThemeDir {
    std::string root;
    explicit ThemeDir(const char* tag) {
        root = ::testing::TempDir() + "zav_theme_" + tag;
        // The results are not checked, so folders left by an earlier run are used again; write()
        // then replaces the file's contents.
        mkdir(root.c_str(), 0755);
        mkdir((root + "/THEMES").c_str(), 0755);
    }
    void write(const char* file, const char* text) const {
        FILE* f = std::fopen((root + "/THEMES/" + file).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
};

}  // namespace

TEST(ThemeColours, ParseColour) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    static const Case kCases[] = {
        {"#A0b0C0", true, rgb(0xa0b0c0)}, {"#000000", true, 0}, {"#ffFFff", true, kWhite},
        {"#12345", false, 0},             {"#1234567", false, 0}, {"123456", false, 0},
        {"#12G456", false, 0},            {"", false, 0},         {" #123456", false, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.text);
        // A recognisable start value shows that a rejected text leaves the output untouched. Only
        // # followed by exactly six hex digits is accepted.
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(parse_theme_colour(k.text, &v), k.ok);
        EXPECT_EQ(v, k.ok ? k.value : 0xDEADBEEF);
    }
}

TEST(ThemeColours, ParseNumber) {
    struct Case {
        const char* text;
        int def, lo, hi, expect;
    };
    // Text that is no plain number gives the default, while a readable number out of range is
    // clamped. A minus sign is allowed, a plus sign or a leading space is not. Length alone does
    // not decide: 12345 gives the default, 10001 is clamped to 100.
    static const Case kCases[] = {
        {"-150", 0, -100, 100, -100}, {"12345", 75, 0, 100, 75}, {"10001", 75, 0, 100, 100},
        {"-5", 75, 0, 100, 0},        {"", 75, 0, 100, 75},      {"-", 0, -100, 100, 0},
        {"40", 75, 0, 100, 40},       {"4x", 75, 0, 100, 75},    {" 4", 75, 0, 100, 75},
        {"1001", 75, 0, 100, 100},    {"-0", 7, -100, 100, 0},   {"+5", 75, 0, 100, 75},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(parse_theme_number(k.text, k.def, k.lo, k.hi), k.expect);
    }
}

TEST(ThemeColours, Functions) {
    // The channel weights add up to 1000, so white gives 255 * 1000; one step of red alone adds
    // 299.
    EXPECT_EQ(luminance(kWhite), 255000);
    EXPECT_EQ(luminance(rgb(0x010000)), 299);
    // Truncation toward zero in both directions.
    EXPECT_EQ(blend(rgb(0x000000), rgb(0xff0000), 1), rgb(0x000000));
    // The amount counts in 256ths: 48 * 107 / 256 is 20 after truncation, and 48 - 20 = 28 = 0x1c.
    // In the case above, 255 * 1 / 256 truncates to 0.
    EXPECT_EQ(blend(rgb(0x300000), rgb(0x000000), 107), rgb(0x1c0000));
    EXPECT_EQ(blend_pct(rgb(0x00ff00), rgb(0x000000), 100), rgb(0x000000));
    EXPECT_EQ(contrast(rgb(0xe0e0e0), rgb(0x101010)), rgb(0xe0e0e0));
    // Colours too close together are replaced: white against 0x707070, black against 0x909090. The
    // far apart pair above keeps its colour.
    EXPECT_EQ(contrast(rgb(0x808080), rgb(0x707070)), kWhite);
    EXPECT_EQ(contrast(rgb(0x808080), rgb(0x909090)), kBlack);
    // Each channel stops at 0 instead of wrapping: 0x10 - 16 is 0, and 5 - 16 is held at 0.
    EXPECT_EQ(darken(rgb(0x10ff05), 16), rgb(0x00ef00));
    EXPECT_EQ(halve(rgb(0xff8001)), rgb(0x7f4000));
}

TEST(Theme, BuiltInDefault) {
    Theme t;
    default_theme(&t, kStandardSystemColours);
    // 0 marks the built-in theme, which tie tinting in build_theme_colours() leaves alone.
    EXPECT_EQ(t.valid, 0u);
    EXPECT_EQ(t.light, 0u);
    EXPECT_EQ(t.pulse, 75u);
    EXPECT_EQ(t.ui[0], rgb(0x707074));
    EXPECT_EQ(t.ui[9], rgb(0xa81010));
    EXPECT_EQ(t.ui[32], rgb(0xffffff));
    EXPECT_EQ(t.effect[kEffectDistortion], rgb(0xf05e4a));
    EXPECT_EQ(t.effect[kEffectMark], rgb(0x0000ff));
    // Grid colours follow the system colours.
    SystemColours sys = {rgb(0x808080), rgb(0x404040), rgb(0xc0c0c0), rgb(0x101010), rgb(0xffffff)};
    default_theme(&t, sys);
    EXPECT_EQ(t.grid[0], rgb(0xc0c0c0));
    EXPECT_EQ(t.grid[2], rgb(0x6c6c6c));
    EXPECT_EQ(t.grid[4], rgb(0x404040));  // half of the darker of light and face
    // 64 * 3 / 4 + 128 / 4 = 48 + 32 = 80 = 0x50.
    EXPECT_EQ(t.grid[8], rgb(0x505050));  // 3/4 shadow + 1/4 face
    EXPECT_EQ(t.grid[9], rgb(0xffffff));
    EXPECT_EQ(t.grid[19], rgb(0xff8000));
}

TEST(Theme, DerivedFromDarkBase) {
    Theme t{};
    derive_theme(dark_base(), &t);
    EXPECT_EQ(t.valid, 1u);
    EXPECT_EQ(t.light, 0u);
    EXPECT_EQ(t.pulse, 75u);
    EXPECT_EQ(t.ui[28], rgb(0x1c1c1c));
    EXPECT_EQ(t.ui[19], t.ui[28]);
    // Percentages are first turned into 256ths: 12 % becomes 30, 176 * 30 / 256 truncates to 20,
    // and 224 - 20 = 204 = 0xcc. Working in hundredths directly would give 203.
    EXPECT_EQ(t.ui[31], rgb(0xcccccc));  // missing handle: text toward face by 12 %
    EXPECT_EQ(t.ui[32], rgb(0xe5e5e5));
    EXPECT_EQ(t.ui[0], rgb(0x161616));   // missing gap: face toward black by 55 %
    EXPECT_EQ(t.ui[12], rgb(0x202020));  // missing header: face toward well by 50 %
    // A light red on a dark face; the light base further down gets the dark red 0xa81010 for the
    // same entry.
    EXPECT_EQ(t.ui[9], rgb(0xff6060));
    EXPECT_EQ(t.ui[20], rgb(0xe0e0e0));
    EXPECT_EQ(t.ui[15], rgb(0xff8000));
    EXPECT_EQ(t.grid[6], rgb(0x575757));
    EXPECT_EQ(t.grid[7], rgb(0xe0e0e0));
    // The mark is within 40 of the accent in every channel: ties take the distortion colour.
    EXPECT_EQ(t.grid[17], rgb(0x123456));
    EXPECT_EQ(t.grid[19], rgb(0x123456));
    ThemeBase b = dark_base();
    // 0xff - 0xd8 = 39, and green and blue are equal, so only red decides. The limit lies between
    // 39 and 40.
    b.mark = rgb(0xd80000);  // red 39 away: still alike
    derive_theme(b, &t);
    EXPECT_EQ(t.grid[19], rgb(0x123456));
    b.mark = rgb(0xd70000);  // 40 away: the accent
    derive_theme(b, &t);
    EXPECT_EQ(t.grid[19], rgb(0xff0000));
    // The mark's own effect colour stays as given; the likeness rule concerns the grid colours.
    EXPECT_EQ(t.effect[kEffectMark], rgb(0xd70000));
}

TEST(Theme, DerivedFromLightBaseAndGivenOptionals) {
    ThemeBase b = dark_base();
    b.face = rgb(0xe0e0e0);
    b.text = rgb(0x000000);
    b.well = rgb(0xffffff);
    b.grid = rgb(0xf0f0f0);
    // Half of the way: 240 + 15 * 50 / 100, truncated, is 247 = 0xf7 in grid colour 1.
    b.grid_contrast = -50;
    Theme t{};
    derive_theme(b, &t);
    EXPECT_EQ(t.light, 1u);
    EXPECT_EQ(t.ui[0], rgb(0xa4a4a4));  // gap: 27 % toward black on a light face
    EXPECT_EQ(t.ui[31], kWhite);        // handle: the well toward white by 60 %
    EXPECT_EQ(t.ui[9], rgb(0xa81010));
    EXPECT_EQ(t.grid[1], rgb(0xf7f7f7));  // negative contrast moves toward white on a light grid
    // The has_ flags decide whether a given colour replaces the derived one; without them the
    // colour fields are not used.
    b.has_handle = b.has_header = b.has_gap = true;
    b.handle = rgb(0x010203);
    b.header = rgb(0x040506);
    b.gap = rgb(0x070809);
    derive_theme(b, &t);
    EXPECT_EQ(t.ui[31], rgb(0x010203));
    EXPECT_EQ(t.ui[12], rgb(0x040506));
    EXPECT_EQ(t.ui[0], rgb(0x070809));
}

TEST(ThemeFile, LoadsSectionTuv) {
    ThemeDir dir("load");
    dir.write("NIGHT.TXT",
              "[tuv]\nface=#303030\ntext=#e0e0e0\nwell=#101010\nfill=#FF8000\ngrid=#202020\nnote=#00ff00\n"
              "accent=#ff0000\nmark=#ff1010\necho=#0000ff\nreverb=#ff00ff\ndistortion=#123456\n"
              "modulation=#654321\npulse=12345\ngridcontrast=-150\nhandle=#12345\n");
    Theme t{};
    // The file holds three unusable values: pulse=12345 falls back to 75, gridcontrast=-150 is
    // clamped to -100, and the five-digit handle counts as missing, so it is derived as in
    // dark_base().
    ASSERT_TRUE(load_theme(dir.root.c_str(), "NIGHT", &t));
    Theme expect{};
    ThemeBase b = dark_base();
    b.grid_contrast = -100;
    b.pulse = 75;
    derive_theme(b, &expect);
    // Comparing the bytes covers all fields at once, including those no other test looks at.
    EXPECT_EQ(std::memcmp(&t, &expect, sizeof t), 0);
    // Letter case of the file name does not matter.
    ASSERT_TRUE(load_theme(dir.root.c_str(), "night", &t));
    EXPECT_EQ(t.valid, 1u);
}

TEST(ThemeFile, FallsBackToTheDefault) {
    ThemeDir dir("fallback");
    dir.write("PLAIN.TXT", "[other]\nface=#303030\n");
    dir.write("GOOD.TXT", "[tuv]\nface=#303030\n");
    Theme def;
    default_theme(&def, kStandardSystemColours);
    struct Case {
        const char* name;
    };
    // PLAIN exists but has no [tuv] section. The names with a slash, backslash or colon are
    // refused as names: ../THEMES/GOOD would otherwise lead to a file that loads.
    static const Case kCases[] = {{""}, {"MISSING"}, {"PLAIN"}, {"../THEMES/GOOD"}, {"a\\b"}, {"c:GOOD"}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        Theme t;
        // Filled with junk so that the comparison fails if load_theme() leaves even one byte of
        // the default unwritten.
        std::memset(&t, 0x55, sizeof t);
        EXPECT_FALSE(load_theme(dir.root.c_str(), k.name, &t));
        EXPECT_EQ(std::memcmp(&t, &def, sizeof t), 0);
    }
    Theme t;
    // A section with a single colour is enough to count as a theme.
    EXPECT_TRUE(load_theme(dir.root.c_str(), "GOOD", &t));
    // Unset base colours come from the default: text = interface colour 6.
    EXPECT_EQ(t.ui[5], def.ui[6]);
}

TEST(ThemeFile, OverfullSectionListCountsAsNone) {
    struct Fake {
        // Stands in for a list of section names that did not fit. Returning the size minus 2 is
        // how the Windows profile functions report a cut-off list. The list does begin with tuv,
        // so a loader that ignored the return value would find the section.
        static int sections(void*, char* out, int size) {
            std::memset(out, 'x', size);
            std::memcpy(out, "tuv\0", 4);
            out[size - 1] = 0;
            return size - 2;  // 4094 characters
        }
        // Answers any key with a valid colour, so reading values gives the loader no reason to
        // fail.
        static int read(void*, const char*, const char*, char* out, int) {
            std::strcpy(out, "#ffffff");
            return 7;
        }
    };
    ThemeSource src = {nullptr, Fake::read, Fake::sections};
    Theme t;
    EXPECT_FALSE(load_theme_from(src, kStandardSystemColours, &t));
    EXPECT_EQ(t.valid, 0u);
}

TEST(ApplyTheme, TieTintOnlyOnValidThemesAndNotOnColour19) {
    // Tie mode tints grid colours 0 to 18 of a valid theme, toward white on a light grid and
    // toward black on a dark one.
    ThemeBase b = dark_base();
    b.grid = rgb(0xe0e0e0);  // light grid
    Theme light{};
    derive_theme(b, &light);
    ThemeColours c;
    build_theme_colours(light, true, &c);
    for (int i = 0; i < 19; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.active.grid[i], tie_tint(light.grid[i], true));
        // Equality is allowed because a colour that is already white cannot get lighter; colour 0
        // is checked for a real change below.
        EXPECT_GE(luminance(c.active.grid[i]), luminance(light.grid[i]));
    }
    EXPECT_GT(luminance(c.active.grid[0]), luminance(light.grid[0]));
    EXPECT_EQ(c.active.grid[19], light.grid[19]);
    // Three tenths of the way to white, truncated: 10 + 245 * 3 / 10 = 83 = 0x53 and 100 + 155 * 3
    // / 10 = 146 = 0x92. On a dark grid the same share goes toward black: 10 becomes 7 and 100
    // becomes 70 = 0x46.
    EXPECT_EQ(tie_tint(rgb(0x0a6400), true), rgb(0x53924c));
    EXPECT_EQ(tie_tint(rgb(0x0a6400), false), rgb(0x074600));
    // Not in tie mode, or the built-in theme: untouched.
    build_theme_colours(light, false, &c);
    EXPECT_EQ(std::memcmp(c.active.grid, light.grid, sizeof light.grid), 0);
    Theme def;
    default_theme(&def, kStandardSystemColours);
    build_theme_colours(def, true, &c);
    EXPECT_EQ(std::memcmp(c.active.grid, def.grid, sizeof def.grid), 0);
}

TEST(ApplyTheme, RampsPensAndPalette) {
    Theme def;
    default_theme(&def, kStandardSystemColours);
    ThemeColours c;
    build_theme_colours(def, false, &c);
    // Level 0 is the colour itself; the built-in theme pulses at full strength.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.pulse[i][0], def.grid[i]);
    EXPECT_EQ(c.pulse[0][7], rgb(0xdedee1));  // #d6d6da lit at level 7
    EXPECT_EQ(c.pulse_light[0][7], rgb(0xe2e2e4));
    // A higher level may repeat the brightness before it but must not fall below it, or the pulse
    // would flicker.
    for (int j = 1; j < kPulseLevels; ++j) EXPECT_GE(luminance(c.pulse[0][j]), luminance(c.pulse[0][j - 1]));
    EXPECT_EQ(c.logo_ramp[0], def.grid[11]);
    // The ramp runs from grid colour 11 at level 0 to grid colour 10 at level 7.
    EXPECT_EQ(c.logo_ramp[7], def.grid[10]);
    EXPECT_EQ(c.mod_pen_note, rgb(0x2850b8));
    EXPECT_EQ(c.mod_pen_accent, rgb(0xff8000));
    EXPECT_EQ(c.buffer.filled_level, def.grid[11]);
    EXPECT_EQ(c.tie_pair[0], rgb(0xff8000));
    // Four fifths of the way from the first colour to white: green 128 + 127 * 4 / 5 = 229 = 0xe5,
    // blue 255 * 4 / 5 = 204 = 0xcc.
    EXPECT_EQ(c.tie_pair[1], rgb(0xffe5cc));

    Theme dark{};
    derive_theme(dark_base(), &dark);
    build_theme_colours(dark, false, &c);
    // A derived theme takes these from its note colour, here pure green, where the built-in one
    // has its own values.
    EXPECT_EQ(c.mod_pen_note, rgb(0x00ff00));
    EXPECT_EQ(c.buffer.filled_level, rgb(0x00ff00));
    // Lit levels of a valid theme lean toward the note colour's hue.
    uint32_t top = c.pulse[0][7];
    // Red sits in the low byte, so it is shifted up to be compared with green.
    EXPECT_GT(top & 0xFF00u, (top & 0xFFu) << 8);

    // apply_theme() installs the palette and marks the whole surface dirty. Starting from an empty
    // list makes that the one entry expected below.
    dirty_list()->count = 0;
    apply_theme(dark, false);
    for (int i = 0; i < kPaletteSize; ++i) EXPECT_EQ(palette_colour(i), dark.ui[i]);
    ASSERT_EQ(dirty_list()->count, 1);
    EXPECT_EQ(dirty_list()->rects[0].r.right, kSurfaceWidth);
    dirty_list()->count = 0;
}

TEST(Cursor, IdsAndSwitch) {
    EXPECT_EQ(cursor_from_system_id(32512), kCursorArrow);
    EXPECT_EQ(cursor_from_system_id(32644), kCursorSizeWe);
    EXPECT_EQ(cursor_from_system_id(32649), kCursorHand);
    EXPECT_EQ(cursor_from_system_id(32631), kCursorPen);
    // An unknown id gives the arrow rather than an error.
    EXPECT_EQ(cursor_from_system_id(12345), kCursorArrow);
    EXPECT_EQ(cursor_for(kCursorHand), kCursorHand);
    // While switched off, a request for another cursor gives the arrow. The switch is global, so
    // it is turned on again for later tests.
    set_cursors_enabled(false);
    EXPECT_EQ(cursor_for(kCursorHand), kCursorArrow);
    set_cursors_enabled(true);
}

TEST(ThemeContrast, RatioOfRelativeLuminances) {
    // The ratio is (lighter + 0.05) / (darker + 0.05), times 100: 1.05 / 0.05 = 21 gives 2100. The
    // order of the arguments does not matter, and equal colours give 100.
    EXPECT_EQ(contrast_ratio_x100(kBlack, kWhite), 2100);
    EXPECT_EQ(contrast_ratio_x100(kWhite, kBlack), 2100);
    EXPECT_EQ(contrast_ratio_x100(rgb(0x6e6e74), rgb(0x6e6e74)), 100);
    // Rounded to nearest; truncation would give 111.
    EXPECT_EQ(contrast_ratio_x100(rgb(0xffffff), rgb(0xf2f2f4)), 112);  // 1.117: the default list's hover row
}

TEST(ThemeContrast, AMarkIsSteppedAwayFromItsBackgroundOnlyWhenItDoesNotShow) {
    struct Case {
        const char* what;
        uint32_t mark, background;
        int min_x100;
        bool changed;
    };
    // The last case asks for 20:1, which mid grey cannot reach: both white and black stay below
    // 5:1 against it. The mark then ends at one of them, which the checks below allow for.
    const Case kCases[] = {
        {"white on near white, a row", rgb(0xffffff), rgb(0xf2f2f4), kRowContrastX100, true},
        {"dark grey on near black, a line", rgb(0x14161a), rgb(0x14161b), kLineContrastX100, true},
        {"grey on near white, a line that shows", rgb(0x6e6e74), rgb(0xf2f2f4), kLineContrastX100, false},
        {"blue on near white, a row that shows", rgb(0x2850b8), rgb(0xf2f2f4), kRowContrastX100, false},
        {"mid grey, as far as it can be", rgb(0x767676), rgb(0x767676), 2000, true},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        // A mark that already reaches the minimum has to come back unchanged.
        uint32_t c = visible_mark(k.mark, k.background, k.min_x100);
        EXPECT_EQ(c != k.mark, k.changed);
        // it shows, or it went as far as white or black
        if (c != kWhite && c != kBlack) {
            EXPECT_GE(contrast_ratio_x100(c, k.background), k.min_x100);
        }
        // stepped away from the background: darker on a light one, lighter on a dark one
        if (k.changed && c != kWhite && c != kBlack) {
            // 128000 is about half of white's 255000 and separates dark backgrounds from light
            // ones.
            EXPECT_EQ(luminance(c) > luminance(k.background), luminance(k.background) < 128000);
        }
    }
}

// Every mark of the list popups and menus shows on its background in every theme a new
// installation has.
TEST(ThemeContrast, EveryListMarkShowsInEveryFactoryTheme) {
    for (const auto& [name, theme] : factory_themes()) {
        SCOPED_TRACE(name);
        // One static object serves all themes, which keeps it off the stack; build_theme_colours()
        // refills it on each pass.
        static ThemeColours tc;
        build_theme_colours(theme, false, &tc);
        for (int m = 0; m < kListMarkCount; ++m) {
            // Each mark names its background as a palette index and carries its own minimum ratio.
            const ListMarkSpec& k = kListMarks[m];
            EXPECT_GE(contrast_ratio_x100(tc.marks[m], tc.palette[k.background]), k.min_x100) << "mark " << m;
        }
    }
}
