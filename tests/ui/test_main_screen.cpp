// The main screen's controls through the window's real routing: typed numbers, layout and the
// bandpass and aura relayouts, synth channel labels, slider value texts, the volume slider, the
// echo time slider, toggles, division field, fill, the buttons' commands and undo of control edits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "effects/echo.h"
#include "model/undo.h"
#include "screen_rig.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/theme.h"
#include "ui/ui_context.h"

namespace {

using R = ScreenRig;

// ---- typed numbers ----

TEST(MainScreenTyping, TempoAtTheEndOfTheEntry) {
    struct Case {
        const char* typed;
        int32_t tempo;
    };
    // Tempo is held in thousandths of a BPM. The finished entry is rounded to the nearest one,
    // then kept within 5 to 999 BPM: 120.0005 gives 120001, 4 gives 5000 and 1200 gives 999000.
    // Text that is no number, such as an empty field or 1.2.3, leaves the old 133000.
    static const Case kCases[] = {
        {"120.5", 120500},  {"120.0005", 120001}, {"abc", 133000},  // letters never reach the field
        {"1200", 999000},   {"4", 5000},          {"123456", 999000}, {"99.9996", 100000},
        {"", 133000},       {"1.2.3", 133000},    {"0.5", 5000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.typed);
        R rig;
        rig.live.tempo = 133000;
        refresh_widgets();
        rig.enter_text(rig.find(kCtlTempo), c.typed);
        EXPECT_EQ(rig.live.tempo, c.tempo);
        char shown[32];
        format_tempo(c.tempo, shown);
        EXPECT_STREQ(rig.text_of(kCtlTempo), shown);
    }
}

// While the entry is open, a text is applied to the song as soon as it is a number in range, and
// the field keeps the text as typed. Enter ends the entry and rewrites the field with three
// decimals.
TEST(MainScreenTyping, TempoWhileTypingOnlyInRange) {
    R rig;
    rig.live.tempo = 133000;
    refresh_widgets();
    int f = rig.find(kCtlTempo);
    rig.enter_text(f, "4", false);
    EXPECT_EQ(rig.live.tempo, 133000);  // 4 BPM is below the range
    EXPECT_EQ(text_entry_widget(), f);
    rig.type("0");
    EXPECT_EQ(rig.live.tempo, 40000);
    rig.key(kKeyBackspace);
    rig.key(kKeyBackspace);
    rig.type("90");
    EXPECT_EQ(rig.live.tempo, 90000);
    rig.type(".25");
    EXPECT_EQ(rig.live.tempo, 90250);
    EXPECT_STREQ(widget(f)->text, "90.25");  // not refreshed while edited
    // The audio engine holds its own copy of the sequence; an edit made while typing has to reach
    // it as well.
    EXPECT_EQ(rig.audio.engine->live.tempo, 90250);
    rig.key(kKeyEnter);
    EXPECT_STREQ(widget(f)->text, "90.250");
}

TEST(MainScreenTyping, TempoParser) {
    struct Case {
        const char* text;
        bool valid;
        int32_t value;
        int lead;
    };
    // Spaces around the number are accepted, one inside is not, and a number needs at least one
    // digit. The fourth decimal rounds: 120.1234 stays at 120123, 120.1235 goes to 120124. The
    // lead counts the digits before the point and is reported for refused text too; 1234567 is
    // refused but has lead 7.
    static const Case kCases[] = {
        {"  120.5  ", true, 120500, 3}, {"120.", true, 120000, 3}, {".5", true, 500, 0},
        {"99999.9995", true, 100000000, 5}, {"120.1234", true, 120123, 3}, {"120.1235", true, 120124, 3},
        {"120 5", false, 0, 3}, {"", false, 0, 0}, {".", false, 0, 0}, {"-5", false, 0, 0},
        {"1234567", false, 0, 7}, {"abc", false, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        int32_t v = 0;
        int lead = -1;
        EXPECT_EQ(parse_tempo_text(c.text, &v, &lead), c.valid);
        if (c.valid) {
            EXPECT_EQ(v, c.value);
        }
        EXPECT_EQ(lead, c.lead);
    }
    // For text that does not parse, the lead decides: four digits already mean too large, so 1234x
    // gives the maximum, while 123x falls back to the second argument, the tempo before the entry.
    // Text that parses is brought into range, as 99999.9995 shows.
    EXPECT_EQ(typed_tempo_final("abc", 77000), 77000);
    EXPECT_EQ(typed_tempo_final("1234x", 77000), 999000);  // more than three leading digits
    EXPECT_EQ(typed_tempo_final("123x", 77000), 77000);
    EXPECT_EQ(typed_tempo_final("99999.9995", 77000), 999000);
}

TEST(MainScreenTyping, SwingAndSlide) {
    struct Case {
        int code;
        const char* typed;
        int32_t value;
    };
    // Swing is kept within 25 to 75 and slide within 1 to 999. An empty field gives the defaults
    // 50 and 40, unlike the tempo, which returns to its former value. The slide field stops at
    // three characters, so 1234 arrives as 123.
    static const Case kCases[] = {
        {kCtlSwing, "80", 75}, {kCtlSwing, "", 50},  {kCtlSwing, "3", 25},  {kCtlSwing, "61", 61},
        {kCtlSlide, "0", 1},   {kCtlSlide, "", 40},  {kCtlSlide, "1234", 123},  // three characters at most
        {kCtlSlide, "999", 999},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.typed);
        R rig;
        rig.live.swing = 60;
        rig.live.slide_time = 500;
        refresh_widgets();
        rig.enter_text(rig.find(c.code), c.typed);
        EXPECT_EQ(c.code == kCtlSwing ? rig.live.swing : rig.live.slide_time, c.value);
        EXPECT_STREQ(rig.text_of(c.code), std::to_string(c.value).c_str());
    }
    int32_t v = 0;
    EXPECT_TRUE(parse_small_number("42  ", &v));
    EXPECT_EQ(v, 42);
    EXPECT_FALSE(parse_small_number(" 42", &v));
    EXPECT_FALSE(parse_small_number("1234567", &v));
    EXPECT_TRUE(parse_small_number("123456", &v));
}

// Out-of-range text is held back while the entry is open, not clamped: 8 and 80 leave the song at
// 50, and 30 is applied at once. Escape puts the old text back and, with it, the old value,
// although 30 had already gone into the song.
TEST(MainScreenTyping, SwingWhileTypingOutOfRangeWaits) {
    R rig;
    int f = rig.find(kCtlSwing);
    rig.enter_text(f, "8", false);
    EXPECT_EQ(rig.live.swing, 50);  // 8 is below 25
    rig.type("0");
    EXPECT_EQ(rig.live.swing, 50);  // 80 is above 75
    rig.key(kKeyBackspace);
    rig.key(kKeyBackspace);
    rig.type("30");
    EXPECT_EQ(rig.live.swing, 30);
    rig.key(kKeyEscape);  // back to the text the field had: "50"
    EXPECT_EQ(rig.live.swing, 50);
}

// ---- layout ----

TEST(MainScreenLayout, TopBarAndChannelStrips) {
    R rig;
    // Each label sits 6 pixels after the running position, its field 4 pixels after the label.
    const int kTempoX = 29 + text_width("bpm") + 10;
    // The running position is the right edge of the field before: the tempo field is 48 wide, the
    // swing field 22. The 10 is the 6 pixels before the label plus the 4 after it.
    const int kSwingX = kTempoX + 48 + text_width("swi") + 10;
    const int kSlideX = kSwingX + 22 + text_width("sli") + 10;
    const int kThemeX = 655 + text_width("theme") + 3;
    struct Case {
        int code, index, channel;
        UiRect rect;
    };
    static const Case kCases[] = {
        {kCtlPlay, 0, 0, {7, 7, 29, 25}},          {kCtlTempo, 0, 0, {kTempoX, 7, kTempoX + 48, 25}},
        {kCtlSwing, 0, 0, {kSwingX, 7, kSwingX + 22, 25}}, {kCtlSlide, 0, 0, {kSlideX, 7, kSlideX + 28, 25}},
        {kCtlTheme, 0, 0, {kThemeX, 7, 777, 25}},  {kCtlSampleName, 0, 0, {8, 34, 122, 49}},
        {kCtlSampleName, 3, 2, {8, 168, 63, 183}}, {kCtlSampleName, 2, 2, {67, 168, 122, 183}},
        {kCtlSampleName, 6, 5, {8, 369, 122, 384}}, {kCtlDivision, 0, 1, {126, 101, 171, 116}},
        {kCtlRandomize, 0, 3, {250, 235, 265, 250}}, {kCtlFill, 0, 3, {268, 235, 283, 250}},
        {kCtlRowSlider, 0, 0, {8, 51, 72, 73}},    {kCtlRowSlider, 7, 0, {218, 51, 282, 73}},
        {kCtlRowSlider, 3, 0, {8, 74, 72, 96}},    {kCtlRowSlider, 6, 4, {218, 342, 282, 364}},
        {kCtlRouteDest, 1, 0, {7, 463, 104, 481}}, {kCtlRouteAmount, 0, 0, {110, 441, 193, 463}},
        {kCtlRouteCycle, 1, 0, {201, 463, 284, 485}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.index) + "/" + std::to_string(c.channel));
        int i = rig.find(c.code, c.index, c.channel);
        ASSERT_GE(i, 0);
        const UiRect& r = widget(i)->hit;
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.top, c.rect.top);
        EXPECT_EQ(r.right, c.rect.right);
        EXPECT_EQ(r.bottom, c.rect.bottom);
    }
    // The last of the top bar's buttons ends inside the top bar panel, as far from its right edge as
    // the play button is from its left.
    const UiRect& help = widget(rig.find(kCtlHelp))->hit;
    EXPECT_EQ(help.right, 646 - 3);
    EXPECT_EQ(widget(rig.find(kCtlToggle, kToggleMute, 0))->hit.left, 199);
    EXPECT_STREQ(widget(rig.find(kCtlToggle, kToggleChoke, 0))->label, "c");
    EXPECT_STREQ(rig.text_of(kCtlSampleName, 0, 0), "load sample...");
    EXPECT_STREQ(rig.text_of(kCtlSampleName, 3, 2), "load...");  // the half-width field of channel 3
    EXPECT_STREQ(rig.text_of(kCtlTheme), "DEFAULT");
    EXPECT_STREQ(rig.text_of(kCtlDivision, 0, 0), "16th");
    EXPECT_STREQ(widget(rig.find(kCtlRouteDest, 0))->label, "none");
    EXPECT_STREQ(rig.text_of(kCtlRouteAmount, 0), "+50%");
    EXPECT_STREQ(rig.text_of(kCtlRouteCycle, 0), "4/4");
}

int section_header_top(R& rig, int section) { return widget(rig.find(kCtlSectionHeader, section))->hit.top; }

TEST(MainScreenLayout, EffectSectionsAndBandpassRelayout) {
    R rig;
    // Resting tops of the sections. With the bandpass off the mod section is 42 high and a gap of
    // 3 follows: 189 + 42 + 3 = 234.
    static const int kTops[kEffectSections] = {32, 77, 122, 189, 234, 323};
    static const char* const kHeaders[kEffectSections] = {"main", "dyn", "distortion", "mod", "echo", "reverb"};
    for (int i = 0; i < kEffectSections; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ui_context().screen.section_top[i], kTops[i]);
        EXPECT_EQ(section_header_top(rig, i), kTops[i] + 1);
        EXPECT_STREQ(widget(rig.find(kCtlSectionHeader, i))->label, kHeaders[i]);
    }
    EXPECT_EQ(widget(rig.find(kCtlRowSlider, 20))->hit.top, 189 + 20);
    EXPECT_FALSE(widget(rig.find(kCtlRowSlider, 20))->flags & kWfHidden);
    EXPECT_TRUE(widget(rig.find(kCtlRowSlider, 22))->flags & kWfHidden);

    dirty_list()->count = 0;
    rig.click_widget(rig.find(kCtlToggle, kToggleBandpass));
    EXPECT_EQ(rig.live.bandpass, 1);
    // Rows 20 and 21 are the sliders shown with the bandpass off, 22 to 25 those shown with it on.
    // They share the section's space, so one set has to be hidden while the other is visible.
    for (int row = 20; row <= 25; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ((widget(rig.find(kCtlRowSlider, row))->flags & kWfHidden) != 0, row < 22);
    }
    EXPECT_EQ(ui_context().screen.section_height[3], 64);  // one row more
    // The extra line is 22 pixels high and pushes the echo and reverb sections down by the same
    // amount: 189 + 64 + 3 = 234 + 22.
    EXPECT_EQ(section_header_top(rig, 4), 234 + 22 + 1);
    EXPECT_EQ(section_header_top(rig, 5), 323 + 22 + 1);
    EXPECT_EQ(widget(rig.find(kCtlRowSlider, 25))->hit.top, 189 + 20 + 22);
    EXPECT_EQ(widget(rig.find(kCtlRowSlider, 25))->hit.left, 718);
    EXPECT_STREQ(rig.text_of(kCtlRowSlider, 22), "4/4");
    EXPECT_STREQ(rig.text_of(kCtlRowSlider, 23), "1.0k");
    EXPECT_STREQ(rig.text_of(kCtlRowSlider, 24), "20%");
    EXPECT_TRUE(widget(rig.find(kCtlToggle, kToggleBandpass))->flags & kWfOn);

    rig.click_widget(rig.find(kCtlToggle, kToggleBandpass));
    EXPECT_EQ(rig.live.bandpass, 0);
    EXPECT_EQ(section_header_top(rig, 4), 234 + 1);
}

TEST(MainScreenLayout, AuraRelayout) {
    R rig;
    int style = rig.find(kCtlAuraStyle);
    ASSERT_GE(style, 0);
    EXPECT_TRUE(widget(style)->flags & kWfHidden);
    EXPECT_TRUE(rect_empty(aura_display_rect()));
    rig.click_widget(rig.find(kCtlToggle, kToggleAura));
    ASSERT_EQ(rig.live.aura, 1);
    style = rig.find(kCtlAuraStyle);
    EXPECT_FALSE(widget(style)->flags & kWfHidden);
    EXPECT_STREQ(widget(style)->label, "m2");
    EXPECT_LT(widget(style)->hit.right, widget(rig.find(kCtlToggle, kToggleAura))->hit.left);
    EXPECT_FALSE(widget(rig.find(kCtlRowSlider, 29))->flags & kWfHidden);
    EXPECT_EQ(ui_context().screen.section_top[5] + ui_context().screen.section_height[5], 436);
    UiRect box = aura_display_rect();
    EXPECT_EQ(box.left, 656);
    EXPECT_EQ(box.right, 774);
    EXPECT_EQ(box.top, 323 + 66);
    EXPECT_EQ(box.bottom, 436 - 4);
    EXPECT_STREQ(widget(rig.find(kCtlRowSlider, 26))->label, "mod");
    EXPECT_STREQ(widget(rig.find(kCtlRowSlider, 27))->label, "dur");
    EXPECT_EQ(widget(rig.find(kCtlRowSlider, 27))->step, 4);
    // The style button cycles m2 -> t -> m1.
    rig.click_widget(style);
    // The style number goes 2, 0, 1 for m2, t, m1. The label and step of row 27 follow it: dur in
    // steps of 4 for m2, jump in steps of 1 for t.
    EXPECT_EQ(rig.live.aura_style, 0);
    EXPECT_STREQ(widget(rig.find(kCtlAuraStyle))->label, "t");
    EXPECT_STREQ(widget(rig.find(kCtlRowSlider, 27))->label, "jump");
    EXPECT_EQ(widget(rig.find(kCtlRowSlider, 27))->step, 1);
    rig.click_widget(rig.find(kCtlAuraStyle));
    EXPECT_EQ(rig.live.aura_style, 1);
}

TEST(MainScreenLayout, SynthChannelLabels) {
    R rig;
    // Slot 4 belongs to channel index 3, because channel index 2 has slots 2 and 3. The store is
    // changed directly, so refresh_widgets() is needed to bring labels, positions and defaults in
    // line.
    set_synth(&rig.store, 4);  // channel 4's slot
    refresh_widgets();
    EXPECT_STREQ(rig.text_of(kCtlSampleName, 4, 3), "SYNTH");
    int sq = rig.find(kCtlToggle, kToggleChoke, 3);
    EXPECT_STREQ(widget(sq)->label, "sq");
    EXPECT_EQ(widget(sq)->hit.left, 176);
    EXPECT_EQ(widget(rig.find(kCtlToggle, kToggleMute, 3))->hit.left, 202);
    EXPECT_EQ(widget(rig.find(kCtlToggle, kToggleSolo, 3))->hit.left, 227);
    EXPECT_EQ(widget(rig.find(kCtlToggle, kToggleMute, 2))->hit.left, 199);  // other channels stay
    // Slider order and labels on the synth strip: vol tune cut res / env dec mod dist.
    static const char* const kLabels[8] = {"vol", "tune", "cut", "res", "env", "dec", "mod", "dist"};
    // Slider rows in the order they appear on the synth strip: place 2 is row 1, labelled cut, and
    // place 7 is row 5, dist. Place k stands in column k % 4 and line k / 4, so k = 5 has left
    // edge 8 + 70 = 78 and top y + 17 + 23.
    static const int kRows[8] = {0, 2, 1, 7, 3, 6, 4, 5};
    int y = kChannelTop0 + kChannelPitch * 3;
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        int i = rig.find(kCtlRowSlider, kRows[k], 3);
        EXPECT_STREQ(widget(i)->label, kLabels[k]);
        EXPECT_EQ(widget(i)->hit.left, 8 + 70 * (k % 4));
        EXPECT_EQ(widget(i)->hit.top, y + 17 + 23 * (k / 4));
    }
    // Synth defaults: cut -30, res 20, env 60, dec 6.
    EXPECT_EQ(widget(rig.find(kCtlRowSlider, 1, 3))->def, 35);
    EXPECT_EQ(widget(rig.find(kCtlRowSlider, 7, 3))->def, 20);
    EXPECT_EQ(widget(rig.find(kCtlRowSlider, 3, 3))->def, 60);
    EXPECT_EQ(widget(rig.find(kCtlRowSlider, 6, 3))->def, 6);
    // A right click resets the cutoff to the synth's default.
    rig.click_widget(rig.find(kCtlRowSlider, 1, 3), kButtonRight);
    // On a synth channel the pan field holds the cutoff. The slider runs 0 to 100 for -100 to 100,
    // so its default position 35 is stored as 35 * 2 - 100 = -30.
    EXPECT_EQ(rig.live.channels[3].pan, -30);
    // Back to a sample channel: "c" again.
    clear_slot(&rig.store, 4);
    refresh_widgets();
    EXPECT_STREQ(widget(rig.find(kCtlToggle, kToggleChoke, 3))->label, "c");
    EXPECT_STREQ(widget(rig.find(kCtlRowSlider, 1, 3))->label, "pan");
    EXPECT_EQ(widget(rig.find(kCtlRowSlider, 1, 3))->def, 50);
}

// ---- value texts ----

TEST(MainScreenTexts, EverySliderRow) {
    struct Case {
        int row;
        int mode;  // 0 sample channel / reverb, 1 synth channel, 2 aura "t", 3 aura "m2", 4 DMC
        int32_t pos;
        const char* text;
    };
    // The same position reads differently by row and mode. Pan and tune are offset: 20 * 2 - 100
    // gives l60 and 27 - 24 gives +3 st. For a synth channel row 7 runs from -100 to 100 and shows
    // (20 + 100) / 2 = 60%. Row 26 counts hundredths of a second until the aura is on.
    static const Case kCases[] = {
        {0, 0, 80, "80%"},    {1, 0, 50, "c"},       {1, 0, 20, "l60"},    {1, 0, 100, "r100"},
        {1, 1, 20, "20%"},    {2, 0, 27, "+3 st"},   {2, 0, 24, "0 st"},   {2, 0, 0, "-24 st"},
        {3, 0, 40, "40%"},    {4, 0, 5, "5%"},       {5, 0, 100, "100%"},  {6, 0, 0, "44.1k"},
        {6, 0, 8, "22.1k"},   {6, 0, 15, "2.8k"},    {6, 1, 0, "140ms"},   {6, 1, 10, "900ms"},
        {6, 1, 11, "1.1s"},   {6, 1, 15, "2.3s"},    {6, 4, 10, "$A"},     {7, 0, 12, "+12c"},
        {7, 0, -7, "-7c"},    {7, 0, 0, "0c"},       {7, 1, -100, "0%"},   {7, 1, 20, "60%"},
        {8, 0, 200, "200%"},  {9, 0, 0, "0%"},       {10, 0, 0, "glac"},   {10, 0, 4, "fast"},
        {10, 0, 7, "mega"},   {11, 0, 0, "20hz"},    {11, 0, 1000, "16.0k"}, {16, 0, 500, "570hz"},
        {12, 0, 30, "30%"},   {13, 0, 50, "50%"},    {14, 0, 0, "0%"},     {15, 0, 150, "150%"},
        {18, 0, 3, "3%"},     {19, 0, 50, "50%"},    {20, 0, 50, "50%"},   {21, 0, 95, "95%"},
        {22, 0, 16, "16/4"},  {24, 0, 20, "20%"},    {25, 0, 50, "50%"},   {26, 0, 100, "1.00s"},
        {26, 0, 10, "0.10s"}, {26, 0, 1000, "10.00s"}, {26, 2, 1000, "100%"}, {26, 2, 100, "25%"},
        {26, 3, 100, "7ms"},  {27, 0, 50, "50%"},    {27, 2, 50, "50%"},   {27, 3, 0, "100%"},
        {27, 3, 100, "800%"}, {28, 0, 35, "35%"},    {29, 0, 4, "4/4"},
    };
    static SampleStore store;
    static bool made = init_store(&store);
    ASSERT_TRUE(made);
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.row) + " mode " + std::to_string(c.mode) + " pos " + std::to_string(c.pos));
        // Synth and DMC marks from the case before would change the texts, so the slots below
        // kScratchSlot are emptied first.
        for (int k = 0; k < kScratchSlot; ++k) clear_slot(&store, k);
        Sequence s;
        init_sequence(&s);
        if (c.mode == 1) set_synth(&store, 0);
        if (c.mode == 4) store.slots[0].is_dmc = 1;
        if (c.mode == 2 || c.mode == 3) {
            s.aura = 1;
            s.aura_style = c.mode == 2 ? 0 : 2;
        }
        char text[32];
        slider_value_text(s, &store, c.row, 0, c.pos, text);
        EXPECT_STREQ(text, c.text);
    }
    for (int k = 0; k < kScratchSlot; ++k) clear_slot(&store, k);
}

TEST(MainScreenTexts, FrequencyAndEchoTexts) {
    struct Freq {
        int32_t hz;
        const char* text;
    };
    // Whole hertz below 1000, then thousands with one decimal, rounded half up: 1249 gives 1.2k
    // and 1250 gives 1.3k.
    static const Freq kFreqs[] = {{20, "20hz"}, {999, "999hz"}, {1000, "1.0k"}, {1200, "1.2k"},
                                  {1249, "1.2k"}, {1250, "1.3k"}, {16000, "16.0k"}};
    for (const Freq& f : kFreqs) {
        SCOPED_TRACE(f.hz);
        char text[32];
        format_frequency(f.hz, text);
        EXPECT_STREQ(text, f.text);
    }
    struct Echo {
        int sync;
        int32_t tempo;
        int32_t division_or_time;
        const char* text;
    };
    // A synced division is shown halved as the tempo drops: once below 45 BPM, again below 23,
    // three times at 6 and four at 5.999. Division 0 is 1/4 at 120 BPM, 1/8 at 44.999 and 1/16 at
    // 22.999. Without sync the number is an index into the echo time table, 0 to 127.
    static const Echo kEchoes[] = {
        {1, 120000, 2, "1/8"},  {1, 120000, 3, "1/8d"}, {1, 120000, 0, "1/4"},  {1, 45000, 7, "1/32d"},
        {1, 44999, 0, "1/8"},   {1, 23000, 0, "1/8"},   {1, 22999, 0, "1/16"},  {1, 12000, 4, "1/64"},
        {1, 6000, 6, "1/256"},  {1, 5999, 1, "1/64d"},  {0, 120000, 0, "4.0ms"}, {0, 120000, 127, "2.00s"},
    };
    for (const Echo& e : kEchoes) {
        SCOPED_TRACE(std::string(e.text));
        Sequence s;
        init_sequence(&s);
        s.echo_sync = static_cast<uint8_t>(e.sync);
        s.tempo = e.tempo;
        if (e.sync) s.echo_division = e.division_or_time;
        else s.echo_time = e.division_or_time;
        char text[32];
        echo_time_text(s, text);
        EXPECT_STREQ(text, e.text);
    }
    // The three unsynced forms follow the table entry.
    Sequence s;
    init_sequence(&s);
    s.echo_sync = 0;
    for (int t = 0; t < kEchoTimeCount; ++t) {
        s.echo_time = t;
        char text[32];
        echo_time_text(s, text);
        // Table entries are frames at 32 kHz. Up to 318 (9.9 ms) the text is milliseconds with a
        // decimal, from 3184 (99.5 ms) it is seconds, and between them whole milliseconds without
        // a point.
        int32_t v = kEchoTimeTable[t];
        const char* tail = v <= 318 ? "ms" : v >= 3184 ? "s" : "ms";
        EXPECT_NE(std::strstr(text, tail), nullptr) << t;
        EXPECT_EQ(std::strchr(text, '.') != nullptr, v <= 318 || v >= 3184) << t;
    }
}

TEST(MainScreenTexts, DestinationNames) {
    struct Case {
        int id;
        int mode;  // 1: slew; 2: aura with style 0; 3: channel 2 is the synth
        const char* name;
    };
    // The high digit of the id picks the group: 1 to 6 a channel, 8 echo, 9 distortion, A
    // modulation and filter, B reverb and aura. The low digit picks the row in it; a channel has
    // rows 0 to 7, so 0x18 names nothing. Some names follow the state of the song or store: 0x31
    // is pan, or cut when channel 3 is a synth.
    static const Case kCases[] = {
        {0, 0, "none"},         {0x10, 0, "ch1 vol"},   {0x31, 0, "ch3 pan"},   {0x31, 3, "ch3 cut"},
        {0x67, 0, "ch6 fine"},  {0x80, 0, "echo fb"},   {0x83, 0, "echo lo"},   {0x90, 0, "dist hi"},
        {0x90, 1, "dist slew"}, {0x92, 0, "dist >echo"}, {0xA0, 0, "mod flav"}, {0xA1, 0, "mod fb"},
        {0xA2, 0, "filt rate"}, {0xA5, 0, "filt res"},  {0xB0, 0, "verb mix"},  {0xB1, 0, "aura mod"},
        {0xB2, 0, "aura dur"},  {0xB2, 2, "aura jump"}, {0x18, 0, "none"},
    };
    static SampleStore store;
    static bool made = init_store(&store);
    ASSERT_TRUE(made);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Slots 2 and 3 both feed channel 3, so both are emptied before the mode is set up.
        clear_slot(&store, 2);
        clear_slot(&store, 3);
        Sequence s;
        init_sequence(&s);
        if (c.mode == 1) s.slew = 1;
        if (c.mode == 2) {
            s.aura = 1;
            s.aura_style = 0;
        }
        if (c.mode == 3) set_synth(&store, 3);
        char text[32];
        destination_name(s, &store, c.id, text);
        EXPECT_STREQ(text, c.name);
    }
    clear_slot(&store, 3);
    char text[32];
    route_amount_text(0, text);
    EXPECT_STREQ(text, "0%");
    route_amount_text(-37, text);
    EXPECT_STREQ(text, "-37%");
}

// ---- sliders through the routing ----

TEST(MainScreenSliders, DraggingARowSliderStoresTheValue) {
    R rig;
    int pan = rig.find(kCtlRowSlider, 1, 0);
    const UiRect r = widget(pan)->hit;
    int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    rig.move(x, y);
    rig.send(R::mouse_ev(InputType::MouseDown, x, y));
    rig.send(R::mouse_ev(InputType::MouseMove, x - 32, y));
    rig.send(R::ev(InputType::Frame));
    rig.send(R::mouse_ev(InputType::MouseUp, x - 32, y));
    // Half the width left sweeps half of 0..100: position 0, pan -100.
    EXPECT_EQ(rig.live.channels[0].pan, -100);
    EXPECT_STREQ(widget(pan)->text, "l100");
    EXPECT_EQ(rig.audio.engine->live.channels[0].pan, -100);
}

TEST(MainScreenSliders, FrequencySliderKeepsItsPosition) {
    R rig;
    int hi = rig.find(kCtlRowSlider, 17);
    // Positions 999 and 1000 both give 16000 Hz; the wheel down to 999 is kept as it is.
    rig.wheel(centre_of(widget(hi)->hit).x, centre_of(widget(hi)->hit).y, -1);
    // Working the position out again from the stored 16000 Hz could not tell 999 from 1000, and
    // the slider would spring back to where it was; so the position must stay as the wheel left
    // it.
    EXPECT_EQ(widget(hi)->pos, 999);
    EXPECT_EQ(rig.live.echo_high_cut, slider_value(17, 999));
}

TEST(MainScreenSliders, VolumeSlider) {
    R rig;
    int vol = rig.find(kCtlVolume);
    ASSERT_GE(vol, 0);
    EXPECT_STREQ(widget(vol)->label, "main");
    EXPECT_STREQ(widget(vol)->text, "70%");
    EXPECT_EQ(widget(vol)->def, 70);
    const UiRect r = widget(vol)->hit;
    rig.wheel((r.left + r.right) / 2, (r.top + r.bottom) / 2, 3);
    EXPECT_EQ(rig.audio.engine->master_volume, 73);
    EXPECT_STREQ(widget(vol)->text, "73%");
    // The volume lives in the engine, not in the sequence, so the live sequence must still match
    // undo entry 0 byte for byte.
    EXPECT_EQ(std::memcmp(&rig.live, &undo_entry(rig.undo, 0), sizeof rig.live), 0);  // not a song edit
    rig.click_widget(vol, kButtonRight);
    EXPECT_EQ(rig.audio.engine->master_volume, 70);
}

TEST(MainScreenSliders, EchoTimeSyncedAndFree) {
    R rig;
    int t = rig.find(kCtlEchoTime);
    EXPECT_EQ(widget(t)->max, 7);
    EXPECT_EQ(widget(t)->pos, 4);  // division 2
    EXPECT_STREQ(widget(t)->text, "1/8");
    // Slider positions run from the shortest time to the longest, plain before dotted, while
    // division numbers start at 1/4: position 0 is division 6 (1/32) and position 7 is division 1
    // (1/4 dotted).
    static const int32_t kDivisions[8] = {6, 7, 4, 5, 2, 3, 0, 1};
    for (int p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        widget(t)->pos = p;
        on_widget_event(t, kEvChanged);
        EXPECT_EQ(rig.live.echo_division, kDivisions[p]);
    }
    // Free time: the entry nearest the synced 1/8 at 120 BPM (250 ms = 8000 frames at 32 kHz).
    rig.live.echo_division = 2;
    // A quarter note at 120 BPM lasts 500 ms, an eighth 250 ms. Switching the sync off converts
    // that time to the nearest table entry, and the slider changes its range from 0..7 to the
    // table's 0..127.
    rig.live.tempo = 120000;
    refresh_widgets();
    rig.click_widget(rig.find(kCtlToggle, kToggleEchoSync));
    EXPECT_EQ(rig.live.echo_sync, 0);
    int best = 0;
    for (int k = 1; k < kEchoTimeCount; ++k)
        if (std::abs(kEchoTimeTable[k] - 8000) < std::abs(kEchoTimeTable[best] - 8000)) best = k;
    EXPECT_EQ(rig.live.echo_time, best);
    EXPECT_EQ(widget(t)->max, 127);
    EXPECT_EQ(widget(t)->pos, best);
    EXPECT_EQ(widget(t)->def, 85);
    EXPECT_STREQ(widget(t)->text, "0.24s");  // entry 7805: 243.9 ms
}

TEST(MainScreenSliders, AuraToneSnapsToTwentyNineSteps) {
    struct Case {
        int32_t in, out;
    };
    // The 29 steps divide 0 to 100 into 28 parts of about 3.57, and the result is rounded to a
    // whole number: 2 is nearest to step 1, 3.57, which gives 4; 98 goes to step 27, 96.43, giving
    // 96, and 99 to step 28, giving 100.
    static const Case kCases[] = {{0, 0}, {1, 0}, {2, 4}, {50, 50}, {51, 50}, {100, 100}, {98, 96}, {99, 100}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(snap_aura_tone(c.in), c.out);
    }
    R rig;
    rig.live.aura = 1;
    refresh_widgets();
    int tone = rig.find(kCtlRowSlider, 27);
    widget(tone)->pos = 51;
    on_widget_event(tone, kEvChanged);
    EXPECT_EQ(rig.live.reverb_tone, 50);
    EXPECT_EQ(widget(tone)->pos, 50);
}

// ---- toggles, fields and buttons ----

TEST(MainScreenControls, ChannelTogglesAndSilencedStrips) {
    R rig;
    rig.click_widget(rig.find(kCtlToggle, kToggleMute, 1));
    EXPECT_EQ(rig.live.channels[1].mute, 1);
    rig.click_widget(rig.find(kCtlToggle, kToggleSolo, 4));
    EXPECT_EQ(rig.live.channels[4].solo, 1);
    rig.click_widget(rig.find(kCtlToggle, kToggleChoke, 0));
    EXPECT_EQ(rig.live.channels[0].choke, 1);
    invalidate(kRegionSurface);
    main_window_present(&rig.mw);
    const Surface* bb = back_buffer();
    auto px = [&](int x, int y) { return bb->pixels[y * bb->stride + x]; };
    // A strip drawn in the face colour is audible. One solo dims the other strips, so channel
    // index 2 is dim without being muted.
    uint32_t face = pixel_from_colour(palette_colour(3)), dim = pixel_from_colour(palette_colour(4));
    EXPECT_EQ(px(6, kChannelTop0 + kChannelPitch * 4 + 30), face);  // soloed
    EXPECT_EQ(px(6, kChannelTop0 + kChannelPitch * 2 + 30), dim);   // soloed away
    EXPECT_EQ(px(6, kChannelTop0 + kChannelPitch * 1 + 30), dim);   // muted
    // The choke column of channel 1: mark colour where (x + y) & 4 is 0.
    uint32_t mark = pixel_from_colour(theme_colours().active.effect[kEffectMark]);
    // 290 + 32 is 322, where the bit of value 4 is clear, and 290 + 36 is 326, where it is set:
    // the second point falls in a gap of the pattern.
    EXPECT_EQ(px(290, 32), mark);
    EXPECT_NE(px(290, 36), mark);
    EXPECT_NE(px(290, 32 + kChannelPitch), mark);  // channel 2 is no choke member
}

TEST(MainScreenControls, DivisionField) {
    R rig;
    int f = rig.find(kCtlDivision, 0, 2);
    rig.click_widget(f, kButtonRight);
    EXPECT_EQ(rig.live.channels[2].division, 11);
    EXPECT_STREQ(widget(f)->text, "1st");
    rig.wheel(centre_of(widget(f)->hit).x, centre_of(widget(f)->hit).y, 2);
    // The twelve divisions wrap around: two steps up from 11 pass 0 and end at 1. The same holds
    // for the twelve single steps at the end, which return to 2.
    EXPECT_EQ(rig.live.channels[2].division, 1);
    rig.click_widget(f);
    ASSERT_TRUE(list_open());
    rig.key(kKeyDown);
    rig.key(kKeyEnter);
    EXPECT_FALSE(list_open());
    EXPECT_EQ(rig.live.channels[2].division, 2);
    for (int k = 0; k < 12; ++k) screen_step_division(2, 1);
    EXPECT_EQ(rig.live.channels[2].division, 2);
}

TEST(MainScreenControls, FillCyclesNotesAccentsNothing) {
    R rig;
    // The fill works on the 5 steps in the channel's length; step 9 lies outside and keeps its
    // state. Step 2 starts as a note with a send, to show later that emptying a step clears the
    // send as well.
    rig.live.channels[1].length = 5;
    rig.live.channels[1].steps[9].state = kStepCut;
    rig.live.channels[1].steps[2].state = kStepNote;
    rig.live.channels[1].steps[2].send = 1;
    refresh_widgets();
    int fill = rig.find(kCtlFill, 0, 1);
    // The first click turns a mixed row into notes, the next into accents, then empty steps, and
    // the fourth starts over.
    static const uint8_t kStates[4] = {kStepNote, kStepAccent, kStepEmpty, kStepNote};
    for (uint8_t want : kStates) {
        SCOPED_TRACE(want);
        rig.click_widget(fill);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(rig.live.channels[1].steps[k].state, want);
        EXPECT_EQ(rig.live.channels[1].steps[9].state, kStepCut);  // beyond the length
        EXPECT_EQ(rig.audio.engine->live.channels[1].steps[0].state, want);
    }
    rig.key(kKeyEnter);  // an input edge records the last fill
    // The emptied steps were normalised: no send is left on an empty step.
    rig.click_widget(fill);
    rig.click_widget(fill);
    // The loop ended on notes, so two more clicks pass through accents and finish on empty steps.
    EXPECT_EQ(rig.live.channels[1].steps[2].send, 0);
}

TEST(MainScreenControls, RandomizeLevels) {
    R rig;
    int r = rig.find(kCtlRandomize, 0, 4);
    rig.click_widget(r);
    rig.click_widget(r, kButtonRight);
    rig.click_widget(r, kButtonLeft, kModShift);
    ASSERT_EQ(rig.randomized.size(), 3u);
    // Pairs are channel and level: a left click asks for level 1, a right click for 2 and a left
    // click with Shift for 3.
    EXPECT_EQ(rig.randomized[0], std::make_pair(4, 1));
    EXPECT_EQ(rig.randomized[1], std::make_pair(4, 2));
    EXPECT_EQ(rig.randomized[2], std::make_pair(4, 3));
}

TEST(MainScreenControls, PlayButton) {
    R rig;
    int play = rig.find(kCtlPlay);
    EXPECT_TRUE(widget(play)->flags & kWfIconPlay);
    rig.click_widget(play);
    EXPECT_TRUE(is_playing(&rig.audio));
    EXPECT_TRUE(widget(play)->flags & kWfIconStop);
    EXPECT_FALSE(widget(play)->flags & kWfIconPlay);
    rig.click_widget(play);
    EXPECT_FALSE(is_playing(&rig.audio));
    EXPECT_TRUE(widget(play)->flags & kWfIconPlay);
}

TEST(MainScreenControls, CopyAndPaste) {
    R rig;
    rig.live.tempo = 101000;
    rig.click_widget(rig.find(kCtlCopy));
    EXPECT_EQ(rig.copied, 1);
    ASSERT_FALSE(rig.clip_text.empty());
    rig.live.tempo = 150000;
    rig.live.channels[0].mute = 1;
    refresh_widgets();
    rig.click_widget(rig.find(kCtlPaste));
    EXPECT_EQ(rig.live.tempo, 101000);
    EXPECT_EQ(rig.live.channels[0].mute, 0);
    EXPECT_STREQ(rig.text_of(kCtlTempo), "101.000");
    EXPECT_STREQ(rig.text_of(kCtlSeqName), "[CLIP]");
    EXPECT_TRUE(widget(rig.find(kCtlSeqName))->flags & kWfModified);
    // Not a sequence: nothing changes.
    rig.clip_text = "hello";
    rig.live.tempo = 150000;
    rig.click_widget(rig.find(kCtlPaste));
    EXPECT_EQ(rig.live.tempo, 150000);
}

TEST(MainScreenControls, ClearAsksFirst) {
    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        R rig;
        rig.live.tempo = 150000;
        rig.live.channels[3].steps[0].state = kStepAccent;
        set_synth(&rig.store, 0);
        refresh_widgets();
        // The answer is queued before the click because the click does not return until the
        // question is closed. Escape keeps the song, Enter clears it.
        rig.script.push_back(R::key_ev(confirm ? kKeyEnter : kKeyEscape));  // "clear it" / "nope"
        rig.click_widget(rig.find(kCtlClear));
        ASSERT_EQ(rig.questions.size(), 1u);
        EXPECT_EQ(rig.questions[0], "this will clear everything. are you sure?");
        EXPECT_EQ(modal_depth(), 0);
        if (confirm) {
            EXPECT_EQ(rig.live.channels[3].steps[0].state, kStepEmpty);
            EXPECT_NE(rig.live.tempo, 150000);
            // Clearing takes in the sample store as well as the sequence, so slot 0 stops being a
            // synth and its strip goes back to the sample labels.
            EXPECT_FALSE(rig.store.slots[0].is_synth);
            EXPECT_STREQ(rig.text_of(kCtlSampleName, 0, 0), "load sample...");
            EXPECT_STREQ(widget(rig.find(kCtlToggle, kToggleChoke, 0))->label, "c");
        } else {
            EXPECT_EQ(rig.live.channels[3].steps[0].state, kStepAccent);
            EXPECT_EQ(rig.live.tempo, 150000);
            EXPECT_TRUE(rig.store.slots[0].is_synth);
        }
    }
}

TEST(MainScreenControls, RouteSliders) {
    R rig;
    int amount = rig.find(kCtlRouteAmount, 1);
    rig.click_widget(amount, kButtonRight);  // at its default already: nothing
    EXPECT_EQ(rig.live.routes.amount[1], 50);
    rig.wheel(centre_of(widget(amount)->hit).x, centre_of(widget(amount)->hit).y, -3);
    EXPECT_EQ(rig.live.routes.amount[1], 47);
    EXPECT_STREQ(widget(amount)->text, "+47%");
    int cycle = rig.find(kCtlRouteCycle, 0);
    rig.wheel(centre_of(widget(cycle)->hit).x, centre_of(widget(cycle)->hit).y, 2);
    EXPECT_EQ(rig.live.routes.cycle[0], 6);
    EXPECT_STREQ(widget(cycle)->text, "6/4");
    // 0x12 is a destination in channel 1; a right click takes the route back to 0, which is none.
    rig.live.routes.destination[0] = 0x12;
    refresh_widgets();
    rig.click_widget(rig.find(kCtlRouteDest, 0), kButtonRight);
    EXPECT_EQ(rig.live.routes.destination[0], 0);
    EXPECT_STREQ(widget(rig.find(kCtlRouteDest, 0))->label, "none");
}

TEST(MainScreenControls, ControlEditsAreUndone) {
    R rig;
    rig.click_widget(rig.find(kCtlToggle, kToggleMute, 2));
    // Mute and swing are recorded as separate edits. The first Ctrl+Z takes back the swing alone,
    // the second the mute, and two Ctrl+Y bring both back in the order they were made.
    rig.enter_text(rig.find(kCtlSwing), "70");
    EXPECT_EQ(rig.live.swing, 70);
    rig.key('Z', kModCtrl);
    EXPECT_EQ(rig.live.swing, 50);
    EXPECT_EQ(rig.live.channels[2].mute, 1);
    EXPECT_STREQ(rig.text_of(kCtlSwing), "50");
    rig.key('Z', kModCtrl);
    EXPECT_EQ(rig.live.channels[2].mute, 0);
    EXPECT_FALSE(widget(rig.find(kCtlToggle, kToggleMute, 2))->flags & kWfOn);
    rig.key('Y', kModCtrl);
    rig.key('Y', kModCtrl);
    EXPECT_EQ(rig.live.swing, 70);
    EXPECT_EQ(rig.audio.engine->live.swing, 70);
}

}  // namespace
