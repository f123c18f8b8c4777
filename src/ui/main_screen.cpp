// [SECTION] refresh, per control
// [SECTION] set-up
// [SECTION] channel facts
// [SECTION] layout
// [SECTION] commands
// [SECTION] typed numbers
// [SECTION] value texts
// [SECTION] painting
#include "ui/main_screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "effects/echo.h"
#include "engine/audio.h"
#include "engine/engine.h"
#include "model/numeric.h"
#include "model/undo.h"
#include "platform/thread.h"
#include "samples/sample_store.h"
#include "storage/library.h"
#include "storage/settings.h"
#include "storage/song_ops.h"
#include "ui/help.h"
#include "ui/main_window.h"
#include "ui/queued_play.h"
#include "ui/record_control.h"
#include "ui/step_grid.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/no_op.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/widgets.h"
#include "ui/ui_context.h"


namespace {

// Set while build_layout replaces the rows. Ending a text entry there can raise events that lead
// back to a refresh or another build, and this flag makes both return at once.
bool& g_building = ui_context().screen_building;

// Slider rows of a channel strip, in drawing order (two lines of four).
//                                             vol  pan  tune fine del  mod  dist ds
const int kSampleRowOrder[] = {0, 1, 2, 7, 3, 4, 5, 6};
static_assert(std::size(kSampleRowOrder) == kChannelParamRows);
const int kSynthRowOrder[] = {0, 2, 1, 7, 3, 6, 4, 5};
static_assert(std::size(kSynthRowOrder) == kChannelParamRows);
const int kSliderColumns[] = {8, 78, 148, 218};
static_assert(std::size(kSliderColumns) == 4);

// Echo slider positions while synced, shortest division last: position -> division index.
const int32_t kEchoSyncOrder[] = {6, 7, 4, 5, 2, 3, 0, 1};
static_assert(std::size(kEchoSyncOrder) == 8);
// Note length per synced division index: 1/n, odd indexes dotted.
const int kEchoSyncNotes[] = {4, 4, 8, 8, 16, 16, 32, 32};
static_assert(std::size(kEchoSyncNotes) == 8);

const char* const kLimiterSpeedNames[] = {"glac", "slwr", "slow", "med", "fast", "fstr", "fst+", "mega"};
static_assert(std::size(kLimiterSpeedNames) == 8);

// Synth filter sweep lengths (ms) by the "dec" slider position.
const int kSweepLengthsMs[] = {140, 170, 200, 240, 290, 350, 430, 510, 620, 750, 900, 1090, 1310, 1580, 1910, 2300};
static_assert(std::size(kSweepLengthsMs) == 16);

// Effect sections: header text, toggle at the header's right (index, label), alternate header.
struct SectionSpec {
    const char* header;
    int toggle;
    const char* toggle_label;
};
//                                         header        toggle            label
const SectionSpec kSections[] = {{"main", kToggleBit12, "12bit"},
                                 {"dyn", kToggleThreeBand, "3band"},
                                 {"distortion", kToggleSlew, "slew"},
                                 {"mod", kToggleBandpass, "filt"},
                                 {"echo", kToggleEchoSync, "bpm"},
                                 {"reverb", kToggleAura, "aura"}};
static_assert(std::size(kSections) == kEffectSections);

const char kNoSample[] = "load sample...";
const char kNoSampleShort[] = "load...";
const char kNoMemory[] = "i'm sorry... you need more RAM.";

// The code, index and channel are packed into the id; find_widget searches for it, and the refresh
// and event code unpack it to learn what a row controls.
int add(uint8_t kind, int code, int index, int channel, uint32_t flags, const UiRect& r, const char* label) {
    return add_widget(kind, widget_id(code, index, channel), flags, r, label);
}

// A new sequence's values (init_sequence is deterministic).
Sequence fresh_sequence() {
    Sequence fresh;
    init_sequence(&fresh);
    return fresh;
}

// Null for a missing store or a slot out of range, so callers test one result instead of three
// conditions.
const SampleSlot* slot_of(const SampleStore* store, int k) {
    return store && k >= 0 && k < kSlotCount ? &store->slots[k] : nullptr;
}

// Bit c is set for a synth channel: channels 0 and 2 give 5. refresh_widgets compares it with the
// mask of the last layout to decide on a rebuild.
uint8_t synth_mask_now() {
    uint8_t m = 0;
    for (int c = 0; c < kChannels; ++c)
        if (channel_is_synth(ui_context().store, c)) m = static_cast<uint8_t>(m | (1u << c));
    return m;
}

int channel_top(int c) { return kChannelTop0 + kChannelPitch * c; }

// The strip area of a channel, x 5-289, including the choke column up to the grid.
UiRect strip_rect(int c) {
    // A strip ends at the next channel's top - 3 and the next begins at top - 2, leaving one row
    // of pixels between them. The first and last are stretched to the panel's inner edge instead.
    int top = c == 0 ? 33 : channel_top(c) - 2;
    int bottom = c == kChannels - 1 ? 435 : channel_top(c + 1) - 3;
    return {5, top, 289, bottom};
}

UiRect choke_column(int c) {
    int top = 32 + kChannelPitch * c;
    int bottom = c == kChannels - 1 ? 436 : 32 + kChannelPitch * (c + 1);
    return {290, top, 293, bottom};
}

int section_slider_count(int i, const Sequence& s) {
    // Sliders visible per section, which sets its height. The mod section swaps its 2 for 4 with
    // the bandpass on, and the reverb section gains a fourth with the aura on.
    static const int kCounts[] = {2, 2, 4, 2, 6, 3};
    static_assert(std::size(kCounts) == kEffectSections);
    if (i == 3 && s.bandpass) return 4;
    if (i == 5 && s.aura) return 4;
    return kCounts[i];
}

void add_effect_slider(int section, int slot, int code, int row) {
    // Even slots go in the left column and odd ones in the right, two per line: slot 3 is at x
    // 718, 22 pixels below the first line. section_top must already hold this section's top. A row
    // of -1 marks a slider that is not a kParams row; refresh_one labels it.
    int top = ui_context().screen.section_top[section];
    int x = slot % 2 ? 718 : 656;
    int y = top + 20 + 22 * (slot / 2);
    add(kWidgetSlider, code, row >= 0 ? row : 0, 0, 0, {x, y, x + 56, y + 22}, row >= 0 ? kParams[row].label : "");
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The remainder keeps the sign in C++, so -1 alone would stay -1; adding the count and reducing
// again gives the last division. Stepping back from the first one relies on this.
int wrap_division(int d) { return ((d % kDivisionCount) + kDivisionCount) % kDivisionCount; }

const char* division_entry(void*, int entry, char*, int) { return kDivisions[entry].label; }

// The rate that a sample channel's "ds" slider divides: the first sound of the channel.
uint32_t channel_rate(const SampleStore* store, int channel) {
    int slots[2];
    int n = channel_slots(channel, slots);
    for (int i = 0; i < n; ++i) {
        const SampleSlot* s = slot_of(store, slots[i]);
        if (s && !s->is_synth && s->pcm && s->rate) return s->rate;
    }
    // With no sampled sound in the channel, the slider still needs a rate to show.
    return 44100;
}

void set_text(int i, const char* fmt, int32_t a) {
    char buf[kWidgetTextSize];
    std::snprintf(buf, sizeof buf, fmt, a);
    set_value_text(i, buf);
}

void invalidate_channel(int c) {
    invalidate(strip_rect(c));
    invalidate(choke_column(c));
    grid_invalidate_row(c);
}

// [SECTION] refresh, per control

void refresh_row_slider(int i, Widget* w, const Sequence& s) {
    const SampleStore* store = ui_context().store;
    int row = widget_index(w->id), ch = widget_channel(w->id);
    if (row >= kParamRows) return;
    const ParamDescriptor& p = kParams[row];
    bool synth = row < kChannelParamRows && channel_is_synth(store, ch);
    bool dmc = row < kChannelParamRows && channel_is_dmc(store, ch);
    set_label(i, param_label(s, row, synth, dmc));
    // In the granular aura styles snap_aura_tone leaves stops 3 or 4 positions apart, so a step of
    // 1 would often snap back to where it was.
    int step = (row == 27 && s.aura && s.aura_style) ? 4 : 1;
    set_range(i, p.slider_min, p.slider_max, slider_default_position(store, row, ch), step);
    int32_t value = param_get(s, row, ch);
    int32_t pos = w->pos;
    // On a frequency slider neighbouring positions can stand for the same value. If the current
    // position still yields the stored value it is kept; otherwise the handle could jump while
    // being dragged.
    if (!(p.freq && pos >= p.slider_min && pos <= p.slider_max && slider_value(row, pos) == value))
        pos = value_to_position(row, value);
    set_position(i, pos);
    char text[kWidgetTextSize];
    slider_value_text(s, store, row, ch, pos, text);
    set_value_text(i, text);
    // Rows 20 and 21 share their places with rows 22 and 23, so the bandpass switch decides which
    // set shows. Row 29 belongs to the aura alone.
    bool hidden = ((row == 20 || row == 21) && s.bandpass) || (row >= 22 && row <= 25 && !s.bandpass) ||
                  (row == 29 && !s.aura);
    set_flag(i, kWfHidden, hidden);
    // Tune is centred for all channels; pan and fine only for samples, since on a synth those two
    // rows are shown as plain percentages.
    bool bipolar = row == 2 || ((row == 1 || row == 7) && !synth);
    set_flag(i, kWfBipolar, bipolar);
}

bool toggle_state(const Sequence& s, int index, int ch) {
    switch (index) {
        case kToggleChoke: return s.channels[ch].choke != 0;
        case kToggleMute: return s.channels[ch].mute != 0;
        case kToggleSolo: return s.channels[ch].solo != 0;
        case kToggleBit12: return s.bit12 != 0;
        case kToggleThreeBand: return s.three_band != 0;
        case kToggleEchoSync: return s.echo_sync != 0;
        case kToggleBandpass: return s.bandpass != 0;
        case kToggleSlew: return s.slew != 0;
        case kToggleAura: return s.aura != 0;
        default: return false;
    }
}

void refresh_sample_field(int i, Widget* w) {
    const SampleSlot* slot = slot_of(ui_context().store, widget_index(w->id));
    if (slot && slot->is_synth) {
        set_value_text(i, "SYNTH");
    } else if (slot_filled(slot) && slot->name[0]) {
        set_value_text(i, slot->name);
    } else {
        // The text area is the field less 8 pixels. The two half-width fields of channel 2 are 55
        // pixels wide, so they may need the short prompt.
        int room = (w->draw.right - w->draw.left) - 8;
        set_value_text(i, text_width(kNoSample) <= room ? kNoSample : kNoSampleShort);
    }
}

void refresh_one(int i, const Sequence& s, const LibraryMarks& marks, bool playing) {
    Widget* w = widget(i);
    if (!w) return;
    int code = widget_code(w->id), index = widget_index(w->id), ch = widget_channel(w->id);
    // A field being typed in keeps its text; rewriting it from the sequence would undo the user's
    // keystrokes.
    bool editing = text_entry_widget() == i;
    char buf[kWidgetTextSize];
    switch (code) {
        case kCtlPlay:
            set_flag(i, kWfIconPlay, !playing);
            set_flag(i, kWfIconStop, playing);
            break;
        case kCtlRowSlider: refresh_row_slider(i, w, s); break;
        case kCtlVolume:
            set_label(i, "main");
            set_range(i, 0, 100, ui_context().screen.volume_default, 1);
            set_position(i, ui_context().screen.volume);
            set_text(i, "%d%%", ui_context().screen.volume);
            break;
        case kCtlEchoTime:
            set_label(i, "time");
            // The slider has two meanings. Synced, it holds a place in kEchoSyncOrder, 0 to 7;
            // free, it is an index into kEchoTimeTable. The range must be changed along with the
            // position.
            if (s.echo_sync) {
                set_range(i, 0, 7, echo_sync_position(fresh_sequence().echo_division), 1);
                set_position(i, echo_sync_position(s.echo_division));
            } else {
                set_range(i, 0, kEchoTimeCount - 1, 85, 1);
                set_position(i, s.echo_time);
            }
            echo_time_text(s, buf);
            set_value_text(i, buf);
            break;
        case kCtlToggle: set_flag(i, kWfOn, toggle_state(s, index, ch)); break;
        case kCtlSectionHeader: {
            const ThemeColours& tc = theme_colours();
            // The first two sections share a fixed palette colour. From section 2 on, the theme's
            // effect colours follow the section order, starting at distortion.
            uint32_t colour = index < 2 ? palette_colour(6) : tc.active.effect[kEffectDistortion + index - 2];
            if (w->colour != colour) {
                w->colour = colour;
                invalidate_widget(i);
            }
            set_label(i, kSections[index < kEffectSections ? index : 0].header);
            break;
        }
        case kCtlSampleName: refresh_sample_field(i, w); break;
        case kCtlDivision: set_value_text(i, kDivisions[wrap_division(s.channels[ch].division)].label); break;
        case kCtlTempo:
            if (!editing) {
                // Following an outside clock: its tempo, in the marked colour; the stored one stays.
                const int32_t followed = followed_tempo();
                format_tempo(followed ? followed : s.tempo, buf);
                set_value_text(i, buf);
                set_flag(i, kWfModified, followed != 0);
            }
            break;
        case kCtlRecord: set_flag(i, kWfOn, record_on()); break;
        case kCtlSwing:
            if (!editing) set_text(i, "%d", s.swing);
            break;
        case kCtlSlide:
            if (!editing) set_text(i, "%d", s.slide_time);
            break;
        case kCtlKitName:
            set_value_text(i, g_identity.kit_name);
            set_flag(i, kWfModified, marks.kit_changed);
            break;
        case kCtlSeqName:
            // A queued sequence's label takes precedence over that of the loaded one.
            set_value_text(i, queued_label() ? queued_label() : marks.sequence_label ? marks.sequence_label : "");
            set_flag(i, kWfModified, marks.sequence_changed);
            break;
        case kCtlTheme: set_value_text(i, g_settings.theme[0] ? g_settings.theme : "DEFAULT"); break;
        case kCtlRouteDest:
            destination_name(s, ui_context().store, s.routes.destination[index & 1], buf);
            set_label(i, buf);
            set_flag(i, kWfOn, ui_context().screen.waiting_route == index);
            break;
        case kCtlRouteAmount:
            set_label(i, "amt");
            set_range(i, -100, 100, fresh_sequence().routes.amount[index & 1], 1);
            set_position(i, s.routes.amount[index & 1]);
            route_amount_text(s.routes.amount[index & 1], buf);
            set_value_text(i, buf);
            set_flag(i, kWfBipolar, true);
            break;
        case kCtlRouteCycle:
            set_label(i, "spd");
            set_range(i, 1, 64, fresh_sequence().routes.cycle[index & 1], 1);
            set_position(i, s.routes.cycle[index & 1]);
            set_text(i, "%d/4", s.routes.cycle[index & 1]);
            break;
        case kCtlAuraStyle: {
            static const char* const kStyles[] = {"t", "m1", "m2"};
            static_assert(std::size(kStyles) == 3);  // the aura's styles 0..2
            // The clamp keeps a stored style outside 0 to 2 from reading past the three names.
            set_label(i, kStyles[clamp_i32(s.aura_style, 0, 2)]);
            set_flag(i, kWfHidden, !s.aura);
            break;
        }
        default: break;
    }
}

LibraryMarks current_marks(const Sequence& s) {
    if (ui_context().store) return library_marks(g_identity, *ui_context().store, s);
    LibraryMarks m = {};
    // Without a store nothing can be compared, so only the label is filled in and the change marks
    // stay false.
    m.sequence_label = g_identity.seq_name[0] ? g_identity.seq_name : g_identity.from_clipboard ? "[CLIP]" : "";
    return m;
}

void store_toggle(Sequence& s, int index, int ch, bool on) {
    uint8_t v = on ? 1 : 0;
    switch (index) {
        case kToggleChoke: s.channels[ch].choke = v; break;
        case kToggleMute: s.channels[ch].mute = v; break;
        case kToggleSolo: s.channels[ch].solo = v; break;
        case kToggleBit12: s.bit12 = v; break;
        case kToggleThreeBand: s.three_band = v; break;
        case kToggleEchoSync:
            // Leaving sync turns the synced delay into the closest free time, so the echo keeps
            // about the same length. If sync was already off, the free time the user chose is left
            // alone.
            if (!on && s.echo_sync) s.echo_time = nearest_echo_time(s);
            s.echo_sync = v;
            break;
        case kToggleBandpass: s.bandpass = v; break;
        case kToggleSlew: s.slew = v; break;
        case kToggleAura: s.aura = v; break;
        default: break;
    }
}

// A typed number in one of the three top-bar fields: while typing (final false) or at the end.
void apply_typed(int code, const char* text, bool final) {
    Sequence& s = *ui_context().live;
    if (code == kCtlTempo) {
        int32_t v = 0;
        int lead = 0;
        // While typing, only values within range are stored: on the way to "120", the "1" is 1000
        // and below 5000, so it is skipped, whereas "12" takes effect as 12000. At the end
        // typed_tempo_final clamps or falls back.
        if (final) s.tempo = typed_tempo_final(text, s.tempo);
        else if (parse_tempo_text(text, &v, &lead) && v >= 5000 && v <= 999000) s.tempo = v;
        return;
    }
    // Limits and fallback: swing 25 to 75, otherwise 50; slide 1 to 999, otherwise 40.
    int32_t lo = code == kCtlSwing ? 25 : 1, hi = code == kCtlSwing ? 75 : 999, def = code == kCtlSwing ? 50 : 40;
    int32_t* field = code == kCtlSwing ? &s.swing : &s.slide_time;
    int32_t v = 0;
    if (final) *field = typed_number_final(text, lo, hi, def);
    else if (parse_small_number(text, &v) && v >= lo && v <= hi) *field = v;
}

void open_library(int kind, int index) {
    const ScreenServices& sv = ui_context().screen.ctx.services;
    sv.open_library_list(sv.user, kind, index);
}

void call(void (*fn)(void*)) { fn(ui_context().screen.ctx.services.user); }

}  // namespace

// Any one sign of content is enough: a synth, decoded sound, a frame count or DMC data.
bool slot_filled(const SampleSlot* s) { return s && (s->is_synth || s->pcm || s->frames > 0 || s->dmc_bytes); }

// While panels are open, the rows from the first panel's saved count on are theirs. Stopping there
// keeps refreshes and searches on the main screen's own rows.
int main_widget_end() { return modal_depth() > 0 ? modal_at(0)->saved_count : widget_count(); }

// [SECTION] set-up

void main_screen_init(const ScreenContext& ctx) {
    ui_context().screen = {};
    ui_context().screen.ctx = ctx;
    ScreenServices& sv = ui_context().screen.ctx.services;
    or_no_op(sv.sample_menu_event), or_no_op(sv.open_library_list), or_no_op(sv.save_kit);
    or_no_op(sv.save_sequence), or_no_op(sv.render), or_no_op(sv.randomize);
    // -1 matches neither 0 nor 1, so the first refresh_widgets finds a difference on each channel
    // and draws it.
    for (int c = 0; c < kChannels; ++c) ui_context().screen.drawn_silenced[c] = ui_context().screen.drawn_choke[c] = -1;
    ui_context().screen.waiting_route = -1;
    int volume = g_settings.vol_set ? g_settings.vol : kDefaultVolume;
    AudioSide* a = ui_context().audio;
    // A running engine's volume takes precedence over the saved setting and is read under the
    // engine lock.
    if (a && a->engine && a->engine_lock) {
        LockScope hold(a->engine_lock);
        volume = a->engine->master_volume;
    }
    ui_context().screen.volume = ui_context().screen.volume_default = clamp_i32(volume, 0, 100);
    set_widget_handler(on_widget_event);
}

// [SECTION] channel facts

int channel_slots(int channel, int out[2]) {
    // Channel 2 has two slots, 2 and 3, so later channels are shifted by one: channel 4 uses slot
    // 5. For one-slot channels both outputs are filled with the same slot, and the count returned
    // is 1.
    if (channel == 2) {
        out[0] = 2;
        out[1] = 3;
        return 2;
    }
    out[0] = out[1] = channel < 2 ? channel : channel + 1;
    return 1;
}

// One synth slot is enough to make the whole channel a synth.
bool channel_is_synth(const SampleStore* store, int channel) {
    int slots[2];
    int n = channel_slots(channel, slots);
    for (int i = 0; i < n; ++i)
        if (const SampleSlot* s = slot_of(store, slots[i]); s && s->is_synth) return true;
    return false;
}

bool channel_is_dmc(const SampleStore* store, int channel) {
    int slots[2];
    int n = channel_slots(channel, slots);
    for (int i = 0; i < n; ++i)
        if (const SampleSlot* s = slot_of(store, slots[i]); s && s->is_dmc) return true;
    return false;
}

// Mute wins over solo: a channel with both set is silent. A solo anywhere silences the channels
// without one.
bool channel_silenced(const Sequence& s, int channel) {
    bool any_solo = false;
    for (const Channel& c : s.channels) any_solo = any_solo || c.solo;
    const Channel& c = s.channels[channel];
    return c.mute || (any_solo && !c.solo);
}

// [SECTION] layout

void build_layout() {
    // Also stops a nested build started by the text entry that is ended below.
    if (g_building) return;
    g_building = true;
    // The entry and the list refer to widget rows, so both are closed before the rows are dropped.
    end_text_entry();
    close_list();
    truncate_widgets(0);
    const Sequence& s = *ui_context().live;

    // Top bar.
    add(kWidgetButton, kCtlPlay, 0, 0, kWfIconPlay, {7, 7, 29, 25}, "");
    static const char* const kNumberLabels[] = {"bpm", "swi", "sli"};
    static const int kNumberWidths[] = {48, 22, 28};
    static const int kNumberCodes[] = {kCtlTempo, kCtlSwing, kCtlSlide};
    static_assert(std::size(kNumberLabels) == 3 && std::size(kNumberWidths) == 3 && std::size(kNumberCodes) == 3);
    // x is the running left edge of the top bar; used sums the widths of its parts, so that the
    // space left over can be shared out as gaps.
    int x = 29, used = 0;
    for (int k = 0; k < 3; ++k) {
        int lw = text_width(kNumberLabels[k]);
        add(kWidgetLabel, 0, k, 0, 0, {x + 6, 7, x + 6 + lw, 25}, kNumberLabels[k]);
        int fx = x + lw + 10;
        uint32_t flags = kWfTextEntry | kWfAllowDigits | (k == 0 ? kWfAllowStop : 0);
        int i = add(kWidgetField, kNumberCodes[k], 0, 0, flags, {fx, 7, fx + kNumberWidths[k], 25}, "");
        if (Widget* w = widget(i); w && k == 2) w->max_len = 3;
        x = fx + kNumberWidths[k];
        used += lw + kNumberWidths[k];
    }
    static const char* const kEndButtons[] = {"render", "c", "?"};
    for (const char* b : kEndButtons) used += text_width(b) + 22;
    used += text_width("rec") + 13 + 4;  // the record switch before them
    // 116 is the fixed part of a library group: 4 before the field, 84 for it, 6 after it and 22
    // for the save button.
    used += text_width("kit") + 116 + text_width("seq") + 116;
    int free_width = 562 - used;
    // Long texts can use up the bar; the gaps then shrink to nothing rather than turn negative.
    if (free_width < 0) free_width = 0;
    auto gap = [&](int k) {
        // Differences of running thirds lose no pixel to rounding: 100 splits into 33, 33 and 34.
        int g = free_width * (k + 1) / 3 - free_width * k / 3;
        add(kWidgetSeparator, 0, k, 0, 0, {x + g / 2 - 1, 8, x + g / 2 + 1, 24}, "");
        x += g;
    };
    auto library_group = [&](const char* label, int field_code, int save_code) {
        int lw = text_width(label);
        add(kWidgetLabel, 0, 0, 0, 0, {x, 7, x + lw, 25}, label);
        int fx = x + lw + 4;
        add(kWidgetField, field_code, 0, 0, kWfDropDown | kWfTextLeft, {fx, 7, fx + 84, 25}, "");
        int bx = fx + 84 + 6;
        add(kWidgetButton, save_code, 0, 0, kWfIconSave, {bx, 7, bx + 22, 25}, "");
        x = bx + 22;
    };
    gap(0);
    library_group("kit", kCtlKitName, kCtlSaveKit);
    gap(1);
    library_group("seq", kCtlSeqName, kCtlSaveSeq);
    add(kWidgetButton, kCtlCopy, 0, 0, kWfIconCopy, {x, 7, x + 22, 25}, "");
    add(kWidgetButton, kCtlPaste, 0, 0, kWfIconPaste, {x + 22, 7, x + 44, 25}, "");
    x += 44;
    gap(2);
    add(kWidgetToggle, kCtlRecord, 0, 0, 0, {x, 7, x + 13 + text_width("rec"), 25}, "rec");
    x += 13 + text_width("rec") + 4;
    static const int kEndCodes[] = {kCtlRender, kCtlClear, kCtlHelp};
    static const WidgetIcon* const kEndIcons[] = {nullptr, &kIconClear, &kIconHelp};
    static_assert(std::size(kEndButtons) == 3 && std::size(kEndCodes) == 3 && std::size(kEndIcons) == 3);
    for (int k = 0; k < 3; ++k) {
        int bw = text_width(kEndButtons[k]) + 12;
        int i = add(kWidgetButton, kEndCodes[k], 0, 0, 0, {x, 7, x + bw, 25}, kEndButtons[k]);
        if (Widget* w = widget(i)) w->icon = kEndIcons[k];
        x += bw + 4;
    }

    // Theme box.
    int tw = text_width("theme");
    add(kWidgetLabel, 0, 0, 0, 0, {655, 7, 655 + tw, 25}, "theme");
    add(kWidgetField, kCtlTheme, 0, 0, kWfDropDown | kWfTextLeft, {655 + tw + 3, 7, 777, 25}, "");

    // Channel strips.
    ui_context().screen.synth_mask = synth_mask_now();
    // The mask is stored first and the strips are built from it, so the later comparison is
    // against what was really laid out.
    for (int c = 0; c < kChannels; ++c) {
        int y = channel_top(c);
        bool synth = (ui_context().screen.synth_mask >> c) & 1;
        if (c == 2) {
            add(kWidgetField, kCtlSampleName, 3, c, kWfSampleName, {8, y, 63, y + 15}, "");
            add(kWidgetField, kCtlSampleName, 2, c, kWfSampleName, {67, y, 122, y + 15}, "");
        } else {
            int slots[2];
            channel_slots(c, slots);
            add(kWidgetField, kCtlSampleName, slots[0], c, kWfSampleName, {8, y, 122, y + 15}, "");
        }
        add(kWidgetField, kCtlDivision, 0, c, kWfDropDown | kWfTextLeft, {126, y, 171, y + 15}, "");
        static const char* const kSampleToggles[] = {"c", "m", "s"};
        static const char* const kSynthToggles[] = {"sq", "m", "s"};
        static const int kSampleToggleX[] = {176, 199, 226};
        static const int kSynthToggleX[] = {176, 202, 227};
        static_assert(std::size(kSampleToggles) == 3 && std::size(kSynthToggles) == 3 && std::size(kSampleToggleX) == 3 &&
                      std::size(kSynthToggleX) == 3);
        // k doubles as the toggle's index, so the first one is kToggleChoke on a synth as well,
        // only labelled "sq". That is why the choke column is not drawn for synth channels.
        for (int k = 0; k < 3; ++k) {
            const char* label = synth ? kSynthToggles[k] : kSampleToggles[k];
            int tx = synth ? kSynthToggleX[k] : kSampleToggleX[k];
            add(kWidgetToggle, kCtlToggle, k, c, 0, {tx, y, tx + 13 + text_width(label), y + 15}, label);
        }
        add(kWidgetButton, kCtlRandomize, 0, c, 0, {250, y, 265, y + 15}, "r");
        add(kWidgetButton, kCtlFill, 0, c, 0, {268, y, 283, y + 15}, "f");
        const int* order = synth ? kSynthRowOrder : kSampleRowOrder;
        for (int k = 0; k < kChannelParamRows; ++k) {
            // Four sliders per line: k = 5 lands in the second column, x 78, at y + 17 + 23 = y +
            // 40.
            int sx = kSliderColumns[k % 4], sy = y + 17 + 23 * (k / 4);
            add(kWidgetSlider, kCtlRowSlider, order[k], c, 0, {sx, sy, sx + 64, sy + 22}, kParams[order[k]].label);
        }
        if (c < kChannels - 1) add(kWidgetSeparator, 0, 0, c, 0, {7, y + 64, 287, y + 66}, "");
    }

    // Effect panel.
    int top = 32;
    for (int i = 0; i < kEffectSections; ++i) {
        int n = section_slider_count(i, s);
        // Two sliders share a line and an odd one still takes a whole line: 3 sliders need 2
        // lines, 2 * 22 + 20 = 64 pixels.
        int height = (n + 1) / 2 * 22 + 20;
        // With the aura on, this section stretches down to a fixed bottom to make room for the
        // aura's picture.
        if (i == 5 && s.aura) height = kAuraDisplayBottom - top;
        // Stored before the sliders are added, because add_effect_slider reads the section's top.
        ui_context().screen.section_top[i] = top;
        ui_context().screen.section_height[i] = height;
        const SectionSpec& section = kSections[i];
        add(kWidgetHeader, kCtlSectionHeader, i, 0, i == 1 ? kWfAltHeader : 0, {651, top + 1, 779, top + 19},
            section.header);
        int toggle_width = 13 + text_width(section.toggle_label);
        int toggle_x = 779 - 4 - toggle_width;
        if (i == 5) {
            add(kWidgetButton, kCtlAuraStyle, 0, 0, s.aura ? 0 : kWfHidden,
                {toggle_x - 4 - 22, top + 2, toggle_x - 4, top + 18}, "");
        }
        add(kWidgetToggle, kCtlToggle, section.toggle, 0, 0, {toggle_x, top + 1, 779 - 4, top + 19}, section.toggle_label);
        switch (i) {
            case 0:
                add_effect_slider(0, 0, kCtlVolume, -1);
                add_effect_slider(0, 1, kCtlRowSlider, 8);
                break;
            case 1:
                add_effect_slider(1, 0, kCtlRowSlider, 9);
                add_effect_slider(1, 1, kCtlRowSlider, 10);
                break;
            case 2:
                for (int k = 0; k < 4; ++k) add_effect_slider(2, k, kCtlRowSlider, 11 + k);
                break;
            case 3:
                add_effect_slider(3, 0, kCtlRowSlider, 20);
                add_effect_slider(3, 1, kCtlRowSlider, 21);
                // These start at slot 0 again, on top of rows 20 and 21. refresh_row_slider hides
                // one set or the other, so the two are not visible together.
                for (int k = 0; k < 4; ++k) add_effect_slider(3, k, kCtlRowSlider, 22 + k);
                break;
            case 4:
                add_effect_slider(4, 0, kCtlEchoTime, -1);
                // Slot 0 is taken by the echo time, so the five parameter rows begin at slot 1.
                for (int k = 0; k < 5; ++k) add_effect_slider(4, k + 1, kCtlRowSlider, 15 + k);
                break;
            default:
                for (int k = 0; k < 4; ++k) add_effect_slider(5, k, kCtlRowSlider, 26 + k);
                break;
        }
        top += height + 3;
    }

    // Modifier routes.
    for (int r = 0; r < 2; ++r) {
        int y = r ? 463 : 441;
        add(kWidgetButton, kCtlRouteDest, r, 0, 0, {7, y, 104, y + 18}, "none");
        add(kWidgetSlider, kCtlRouteAmount, r, 0, kWfBipolar, {110, y, 193, y + 22}, "amt");
        add(kWidgetSlider, kCtlRouteCycle, r, 0, 0, {201, y, 284, y + 22}, "spd");
    }

    // What this layout was built for; refresh_widgets rebuilds once the sequence or the synth mask
    // no longer agrees.
    ui_context().screen.laid_bandpass = s.bandpass;
    ui_context().screen.laid_aura = s.aura;
    ui_context().screen.aura_drawn = {};
    ui_context().screen.built = true;
    g_building = false;
    refresh_hover();
    invalidate(kEffectPanel);
}

void refresh_widgets() {
    if (g_building || !ui_context().live) return;
    const Sequence& s = *ui_context().live;
    // A rebuild drops all rows, including those of an open panel, so it waits until no panel is
    // open. Values are still refreshed meanwhile.
    if (modal_depth() == 0) {
        bool rebuild = !ui_context().screen.built || synth_mask_now() != ui_context().screen.synth_mask ||
                       s.bandpass != ui_context().screen.laid_bandpass || s.aura != ui_context().screen.laid_aura;
        if (rebuild) {
            // Worked out before build_layout, which overwrites the stored mask and would make the
            // comparison always equal.
            bool strips = ui_context().screen.built && synth_mask_now() != ui_context().screen.synth_mask;
            build_layout();
            if (strips) invalidate(kChannelStrips);
        }
    }
    LibraryMarks marks = current_marks(s);
    bool playing = ui_context().audio && is_playing(ui_context().audio);
    int end = main_widget_end();
    for (int i = 0; i < end; ++i) refresh_one(i, s, marks, playing);
    for (int c = 0; c < kChannels; ++c) {
        // The shading and choke marks are background, not widgets, so their last drawn state is
        // remembered here and a channel is redrawn only when it changes.
        int8_t silenced = channel_silenced(s, c) ? 1 : 0;
        int8_t choke = s.channels[c].choke && !channel_is_synth(ui_context().store, c) ? 1 : 0;
        if (silenced != ui_context().screen.drawn_silenced[c] || choke != ui_context().screen.drawn_choke[c]) {
            ui_context().screen.drawn_silenced[c] = silenced;
            ui_context().screen.drawn_choke[c] = choke;
            invalidate_channel(c);
        }
    }
}

int find_widget(int code, int index, int channel) {
    // Labels and separators are added with code 0 and may share an id; a search then gives the
    // first match.
    uint32_t id = widget_id(code, index, channel);
    int end = main_widget_end();
    for (int i = 0; i < end; ++i)
        if (widget(i)->id == id) return i;
    return -1;
}

// [SECTION] commands

void screen_sequence_edited() {
    // The common end of an edit: the audio side gets the new sequence, the undo history is told
    // that a change is waiting, and the widgets follow. A pending value other than 0 is left as it
    // is.
    if (ui_context().audio) push_sequence(ui_context().audio, *ui_context().live);
    if (ui_context().undo && ui_context().undo->pending == 0) ui_context().undo->pending = 1;
    refresh_widgets();
}

void screen_toggle_play() {
    // With a window the toggle goes through it; the rest serves a screen without one.
    if (ui_context().window) {
        main_window_toggle_play(ui_context().window);
        return;
    }
    if (ui_context().audio && !toggle_play(ui_context().audio, *ui_context().live))
        message_box(0, "couldn't start the audio. restart zav and try again.");
    refresh_widgets();
}

void screen_step_division(int channel, int delta) {
    if (channel < 0 || channel >= kChannels) return;
    Channel& c = ui_context().live->channels[channel];
    c.division = wrap_division(c.division + delta);
    screen_sequence_edited();
}

void screen_toggle_channel_flag(int channel, int toggle_index) {
    // Only the three per-channel toggles are accepted; the effect switches have higher indexes.
    if (channel < 0 || channel >= kChannels || toggle_index < 0 || toggle_index > kToggleSolo) return;
    Sequence& s = *ui_context().live;
    store_toggle(s, toggle_index, channel, !toggle_state(s, toggle_index, channel));
    screen_sequence_edited();
}

void fill_channel(int channel) {
    if (channel < 0 || channel >= kChannels) return;
    Sequence& s = *ui_context().live;
    // Kept to find out which rows normalising has altered.
    const Sequence before = s;
    uint8_t& state = ui_context().screen.fill_state[channel];
    // Each press moves on to notes, accents, then nothing. The count is kept per channel and does
    // not look at the steps, so hand edits in between do not change what comes next.
    state = static_cast<uint8_t>((state + 1) % 3);
    Channel& c = s.channels[channel];
    int length = clamp_i32(c.length, 1, kSteps);
    for (int k = 0; k < length; ++k) c.steps[k].state = state;  // 1 notes, 2 accents, 0 nothing
    normalise_sequence(&s);
    // Normalising tidies the steps of other channels too: every row that changed is drawn again.
    const bool ties_changed = before.tie_count != s.tie_count || std::memcmp(before.ties, s.ties, sizeof s.ties) != 0;
    for (int k = 0; k < kChannels; ++k) {
        const bool changed = std::memcmp(&before.channels[k], &s.channels[k], sizeof s.channels[k]) != 0;
        if (k == channel || changed || ties_changed) grid_invalidate_row(k);
    }
    screen_sequence_edited();
}

void screen_copy() {
    const ScreenContext& ctx = ui_context().screen.ctx;
    if (ui_context().session && ctx.clipboard) copy_to_clipboard(*ui_context().session, *ctx.clipboard);
}

void screen_paste() {
    const ScreenContext& ctx = ui_context().screen.ctx;
    if (ui_context().session && ctx.clipboard) paste_from_clipboard(*ui_context().session, *ctx.clipboard);
    refresh_widgets();
}

void screen_clear() {
    if (ui_context().session) clear_everything(*ui_context().session);
    refresh_widgets();
}

void screen_set_volume(int volume) {
    ui_context().screen.volume = clamp_i32(volume, 0, 100);
    if (ui_context().audio) set_master_volume(ui_context().audio, *ui_context().live, ui_context().screen.volume);
    refresh_widgets();
}

void start_route_wait(int route) {
    if (route < 0 || route > 1) return;
    end_text_entry();
    close_list();
    ui_context().screen.waiting_route = route;
    invalidate(kRegionSurface);
    refresh_widgets();
}

void cancel_route_wait() {
    if (ui_context().screen.waiting_route < 0) return;
    ui_context().screen.waiting_route = -1;
    invalidate(kRegionSurface);
    refresh_widgets();
}

void on_widget_event(int index, int event) {
    Widget* w = widget(index);
    if (!w || !ui_context().live || event == kEvHover) return;
    // Rows past this point belong to an open panel, and their ids must not be read as main-screen
    // controls.
    if (index >= main_widget_end()) return;
    Sequence& s = *ui_context().live;
    const ScreenServices& sv = ui_context().screen.ctx.services;
    int code = widget_code(w->id), ix = widget_index(w->id), ch = widget_channel(w->id);
    // Keeps the array accesses below in range for ids that carry no real channel.
    if (ch >= kChannels) ch = 0;
    const Sequence before = s;  // nested events (an entry ended by a rebuild) keep their own
    bool click = event == kEvClick;
    // Cases that break reach the comparison at the end, which publishes the edit if the sequence
    // differs from the copy. Cases that return have done their own publishing or refreshing, or
    // changed nothing in the sequence.
    switch (code) {
        case kCtlPlay:
            if (click) screen_toggle_play();
            return;
        case kCtlRowSlider:
            if (event == kEvChanged && ix < kParamRows) {
                int32_t pos = w->pos;
                if (ix == 27 && s.aura && s.aura_style) {
                    // The handle is put on the snapped stop as well, so the widget and the stored
                    // value agree.
                    pos = clamp_i32(snap_aura_tone(pos), kParams[27].slider_min, kParams[27].slider_max);
                    set_position(index, pos);
                }
                *param_field(&s, ix, ch) = slider_value(ix, pos);
            }
            break;
        case kCtlVolume:
            if (event == kEvChanged) screen_set_volume(w->pos);
            return;
        case kCtlEchoTime:
            if (event == kEvChanged) {
                if (s.echo_sync) s.echo_division = echo_sync_division(w->pos);
                else s.echo_time = clamp_i32(w->pos, 0, kEchoTimeCount - 1);
            }
            break;
        case kCtlToggle:
            if (click) {
                // The new state is read from the widget's own flag, so it must already be switched
                // when the click arrives.
                store_toggle(s, ix, ch, (w->flags & kWfOn) != 0);
                // These two switches change which sliders show and how tall the section is. The
                // build reads the sequence, so it has to follow the store; it also replaces the
                // rows, so w must not be used after it.
                if (ix == kToggleBandpass || ix == kToggleAura) build_layout();
            }
            break;
        case kCtlSampleName:
            sv.sample_menu_event(sv.user, index, event);
            return;
        case kCtlDivision:
            if (click) open_list(index, kDivisionCount, wrap_division(s.channels[ch].division), division_entry, nullptr,
                                 nullptr);
            else if (event == kEvListChosen) s.channels[ch].division = wrap_division(widget_list_choice());
            else if (event == kEvRightClick) s.channels[ch].division = wrap_division(s.channels[ch].division - 1);
            else if (event == kEvWheel)
                s.channels[ch].division = wrap_division(s.channels[ch].division + widget_wheel_notches());
            break;
        case kCtlRandomize:
            if (click || event == kEvRightClick)
                sv.randomize(sv.user, ch, event == kEvRightClick ? 2 : (ui_context().screen.last_mods & kModShift) ? 3 : 1);
            break;
        case kCtlFill:
            if (click) fill_channel(ch);
            return;
        case kCtlTempo:
        case kCtlSwing:
        case kCtlSlide:
            if (event == kEvTextChanged || event == kEvTextEnded) apply_typed(code, w->text, event == kEvTextEnded);
            if (event == kEvTextEnded) {
                if (std::memcmp(&before, &s, sizeof s) != 0) screen_sequence_edited();
                else refresh_widgets();
                return;
            }
            break;
        case kCtlKitName:
            if (click) open_library(kLibraryKits, index);
            return;
        case kCtlSeqName:
            if (click) open_library(kLibrarySequences, index);
            return;
        case kCtlTheme:
            if (click) open_library(kLibraryThemes, index);
            return;
        case kCtlSaveKit:
            if (click) call(sv.save_kit);
            break;
        case kCtlSaveSeq:
            if (click) call(sv.save_sequence);
            break;
        case kCtlCopy:
            if (click) screen_copy();
            return;
        case kCtlPaste:
            if (click) screen_paste();
            return;
        case kCtlRender:
            if (click) call(sv.render);
            break;
        case kCtlClear:
            if (click) screen_clear();
            return;
        case kCtlRecord:
            if (click) toggle_record();
            return;
        case kCtlHelp:
            if (click) enter_help_mode();
            return;
        case kCtlRouteDest:
            if (click) start_route_wait(ix);
            else if (event == kEvRightClick) s.routes.destination[ix & 1] = 0;
            break;
        case kCtlRouteAmount:
            if (event == kEvChanged) s.routes.amount[ix & 1] = clamp_i32(w->pos, -100, 100);
            break;
        case kCtlRouteCycle:
            if (event == kEvChanged) s.routes.cycle[ix & 1] = clamp_i32(w->pos, 1, 64);
            break;
        case kCtlAuraStyle:
            if (click) s.aura_style = (clamp_i32(s.aura_style, 0, 2) + 1) % 3;
            break;
        default: return;
    }
    // The whole sequence is compared, so an event that ends on the same value neither reaches the
    // audio side nor marks an undo step. A release without a change needs no refresh either.
    if (std::memcmp(&before, &s, sizeof s) != 0) screen_sequence_edited();
    else if (event != kEvReleased) refresh_widgets();
}

// [SECTION] typed numbers

bool parse_tempo_text(const char* text, int32_t* thousandths, int* leading_digits) {
    const char* p = text ? text : "";
    while (is_blank(*p)) ++p;
    int lead = 0;
    while (is_digit(p[lead])) ++lead;
    // Reported before any refusal, since typed_tempo_final uses the digit count of a text that
    // failed.
    if (leading_digits) *leading_digits = lead;
    // Five digits at most keep whole * 1000 within 32 bits.
    if (lead > 5) return false;
    int64_t whole = 0;
    for (int k = 0; k < lead; ++k) whole = whole * 10 + (p[k] - '0');
    p += lead;
    int64_t frac = 0;
    int decimals = 0;
    bool round_up = false;
    if (*p == '.') {
        ++p;
        while (is_digit(*p)) {
            // Three decimals are kept and the fourth only rounds: "120.1256" gives 120000 + 125 +
            // 1 = 120126. Further digits are read and ignored.
            if (decimals < 3) frac = frac * 10 + (*p - '0');
            else if (decimals == 3) round_up = *p >= '5';
            ++decimals;
            ++p;
        }
        // Pads a short fraction to thousandths: "120.5" has frac 5, which becomes 500, giving
        // 120500.
        for (int k = decimals; k < 3; ++k) frac *= 10;
    }
    while (is_blank(*p)) ++p;
    // Trailing text is refused, and so is input without a digit. "120." and ".5" both pass.
    if (*p || (lead == 0 && decimals == 0)) return false;
    *thousandths = static_cast<int32_t>(whole * 1000 + frac + (round_up ? 1 : 0));
    return true;
}

int32_t typed_tempo_final(const char* text, int32_t current) {
    int32_t v = 0;
    int lead = 0;
    if (parse_tempo_text(text, &v, &lead)) return clamp_i32(v, 5000, 999000);
    // A text that cannot be parsed but starts with more than three digits is taken as too fast and
    // gets the maximum: "123456" gives 999000. Anything else keeps the current tempo.
    return lead > 3 ? 999000 : current;
}

bool parse_small_number(const char* text, int32_t* out) {
    const char* p = text ? text : "";
    int n = 0;
    int32_t v = 0;
    while (is_digit(p[n])) {
        // A seventh digit is refused, which keeps v below a million and clear of overflow.
        if (n == 6) return false;
        v = v * 10 + (p[n] - '0');
        ++n;
    }
    if (n == 0) return false;
    p += n;
    while (is_blank(*p)) ++p;
    // Blanks may follow the number but not precede it; the output is left untouched on failure.
    if (*p) return false;
    *out = v;
    return true;
}

int32_t typed_number_final(const char* text, int32_t lo, int32_t hi, int32_t def) {
    int32_t v = 0;
    // For swing, "200" is clamped to 75, while an empty or unreadable text gives the default 50.
    return parse_small_number(text, &v) ? clamp_i32(v, lo, hi) : def;
}

// [SECTION] value texts

void format_frequency(int32_t hz, char* out) {
    if (hz < 1000) {
        std::snprintf(out, kWidgetTextSize, "%dhz", hz);
        return;
    }
    // Rounded to a tenth of a kilohertz: 1250 gives 1300 / 100 = 13, shown as "1.3k".
    int32_t tenths = (hz + 50) / 100;
    std::snprintf(out, kWidgetTextSize, "%d.%dk", tenths / 10, tenths % 10);
}

void format_tempo(int32_t thousandths, char* out) {
    // The remainder is padded to three digits, so 120005 reads "120.005" and not "120.5".
    std::snprintf(out, kWidgetTextSize, "%d.%03d", thousandths / 1000, thousandths % 1000);
}

void slider_value_text(const Sequence& s, const SampleStore* store, int row, int channel, int32_t pos, char* out) {
    const ParamDescriptor& p = kParams[row];
    int32_t v = slider_value(row, pos);
    // pos is used for plain percentages and table lookups, v for texts in the parameter's own
    // unit.
    pos = clamp_i32(pos, p.slider_min, p.slider_max);
    bool synth = row < kChannelParamRows && channel_is_synth(store, channel);
    bool dmc = row < kChannelParamRows && channel_is_dmc(store, channel);
    const int n = kWidgetTextSize;
    if (p.freq) {
        format_frequency(v, out);
        return;
    }
    switch (row) {
        case 1:
            if (synth) std::snprintf(out, n, "%d%%", pos);
            else if (v == 0) std::snprintf(out, n, "c");
            else std::snprintf(out, n, "%c%d", v < 0 ? 'l' : 'r', v < 0 ? -v : v);
            return;
        case 2: std::snprintf(out, n, v > 0 ? "+%d st" : "%d st", v); return;
        case 6:
            if (synth) {
                int ms = kSweepLengthsMs[pos];
                if (ms < 1000) std::snprintf(out, n, "%dms", ms);
                else std::snprintf(out, n, "%d.%ds", (ms + 50) / 100 / 10, (ms + 50) / 100 % 10);
            } else if (dmc) {
                std::snprintf(out, n, "$%X", v & 15);
            } else {
                // The position takes sixteenths off the channel's rate: position 8 at 44100 gives
                // 8 * 44100 / 16 = 22050, shown as "22.1k". The product is formed in 64 bits.
                format_frequency(static_cast<int32_t>((16 - pos) * static_cast<int64_t>(channel_rate(store, channel)) / 16),
                                 out);
            }
            return;
        case 7:
            // Turns -100 to 100 into 0% to 100%, so the middle position reads 50%.
            if (synth) std::snprintf(out, n, "%d%%", (pos + 100) / 2);
            else std::snprintf(out, n, v > 0 ? "+%dc" : "%dc", v);
            return;
        case 10: std::snprintf(out, n, "%s", kLimiterSpeedNames[clamp_i32(v, 0, 7)]); return;
        case 22:
        case 29: std::snprintf(out, n, "%d/4", v); return;
        case 26: {
            int32_t tenths = v / 10;
            if (s.aura && s.aura_style == 0) {
                // The multiplication and shift divide by 991 without a division: tenths of 210
                // give (1050 - 50) / 991 = 1. Small values go negative, and the clamp brings them
                // back to the first tape speed.
                int64_t index = (int64_t{tenths * 5 - 50} * 554748551) >> 39;
                int32_t speed = kAuraTapeSpeeds[clamp_i32(index, 0, 7)];
                // Speeds are in 256ths, so 256 reads 100%.
                std::snprintf(out, n, "%d%%", speed * 100 / 256);
            } else if (s.aura) {
                int64_t grain = (int64_t{cents_ratio_q16(tenths * 1962 - 19620)} * 160) >> 16;
                // Rounds a count of 32 per millisecond: a grain of 160 gives 176 / 32 = 5, shown
                // as "5ms".
                std::snprintf(out, n, "%dms", static_cast<int>((grain + 16) / 32));
            } else {
                int32_t hundredths = (v + 5) / 10;
                std::snprintf(out, n, "%d.%02ds", hundredths / 100, hundredths % 100);
            }
            return;
        }
        case 27:
            // Dividing by 100 before multiplying by 25 makes the text move in steps of 25: 11
            // gives 358 / 100 = 3, shown as 175%.
            if (s.aura && s.aura_style) std::snprintf(out, n, "%d%%", (v * 28 + 50) / 100 * 25 + 100);
            else std::snprintf(out, n, "%d%%", pos);
            return;
        default: std::snprintf(out, n, "%d%%", pos); return;
    }
}

int32_t slider_default_position(const SampleStore* store, int row, int channel) {
    if (row < kChannelParamRows && channel_is_synth(store, channel)) {
        // On a synth channel these rows mean something else, so they have defaults of their own;
        // the remaining rows use the values of a new sequence.
        switch (row) {
            case 1: return value_to_position(row, -30);
            case 7: return value_to_position(row, 20);
            case 3: return value_to_position(row, 60);
            case 6: return value_to_position(row, 6);
            default: break;
        }
    } else if (row == 6 && channel_is_dmc(store, channel)) {
        return 15;
    }
    return value_to_position(row, param_get(fresh_sequence(), row, channel));
}

// The inverse of echo_sync_division: division 4 is at position 2. An unknown division falls back
// to position 0.
int echo_sync_position(int32_t division) {
    for (int p = 0; p < 8; ++p)
        if (kEchoSyncOrder[p] == division) return p;
    return 0;
}

int32_t echo_sync_division(int position) { return kEchoSyncOrder[clamp_i32(position, 0, 7)]; }

// Rounds to the nearest stop and back to a slider position: 10 gives 330 / 100 = 3, then (300 +
// 14) / 28 = 11. Stops are therefore 3 or 4 positions apart.
int32_t snap_aura_tone(int32_t p) { return ((p * 28 + 50) / 100 * 100 + 14) / 28; }

void echo_time_text(const Sequence& s, char* out) {
    const int n = kWidgetTextSize;
    if (s.echo_sync) {
        int d = clamp_i32(s.echo_division, 0, 7);
        int32_t t = s.tempo;
        // At slow tempos the printed note is shortened by a factor that doubles about each time
        // the tempo halves: at 30 bpm m is 2, so division 3, a dotted eighth, reads "1/16d".
        int m = t >= 45000 ? 1 : t >= 23000 ? 2 : t >= 12000 ? 4 : t >= 6000 ? 8 : 16;
        std::snprintf(out, n, "1/%d%s", m * kEchoSyncNotes[d], d % 2 ? "d" : "");
        return;
    }
    int32_t t = kEchoTimeTable[clamp_i32(s.echo_time, 0, kEchoTimeCount - 1)];
    // Times count 32 to the millisecond. The limits sit where rounding would add a digit: 318
    // reads "9.9ms" and 319 reads "10ms", 3183 reads "99ms" and 3184 reads "0.10s".
    if (t <= 318) {
        int32_t tenths = (10 * t + 16) / 32;
        std::snprintf(out, n, "%d.%dms", tenths / 10, tenths % 10);
    } else if (t >= 3184) {
        int32_t hundredths = (t + 160) / 320;
        std::snprintf(out, n, "%d.%02ds", hundredths / 100, hundredths % 100);
    } else {
        std::snprintf(out, n, "%dms", (t + 16) / 32);
    }
}

int32_t nearest_echo_time(const Sequence& s) {
    EchoSettings es = {};
    es.tempo = s.tempo;
    // Sync is forced on in the copy, so the result is the synced delay whatever the sequence's own
    // switch says.
    es.echo_sync = 1;
    es.echo_division = s.echo_division;
    int32_t frames = echo_delay_frames(es);
    int best = 0;
    int64_t best_distance = -1;
    for (int k = 0; k < kEchoTimeCount; ++k) {
        int64_t d = std::llabs(static_cast<long long>(kEchoTimeTable[k]) - frames);
        // The strict comparison keeps the earlier entry when two are equally close; the -1 makes
        // the first entry count.
        if (best_distance < 0 || d < best_distance) {
            best_distance = d;
            best = k;
        }
    }
    return best;
}

void destination_name(const Sequence& s, const SampleStore* store, int id, char* out) {
    const int n = kWidgetTextSize;
    if (id <= 0 || !is_valid_destination(id)) {
        std::snprintf(out, n, "none");
        return;
    }
    // The next two aura destinations are named directly and must be caught before the parameter
    // lookup below.
    if (id == 0xB1) {
        std::snprintf(out, n, "aura mod");
        return;
    }
    if (id == 0xB2) {
        std::snprintf(out, n, s.aura_style ? "aura dur" : "aura jump");
        return;
    }
    int row = param_row_for_destination(id);
    if (row < 0) {
        std::snprintf(out, n, "none");
        return;
    }
    // For channel destinations the upper hex digit is the channel counted from 1: 0x23 is channel
    // index 1 and reads "ch2" and the parameter's label.
    if (id / 16 >= 1 && id / 16 <= 6) {
        int c = id / 16 - 1;
        std::snprintf(out, n, "ch%d %s", c + 1,
                      param_label(s, row, channel_is_synth(store, c), channel_is_dmc(store, c)));
        return;
    }
    // The tests run upwards and each relies on the ones before it: 0xA1 is "mod", 0xA3 is "filt",
    // and 0xB0 and up is "verb".
    const char* prefix = id < 0x90 ? "echo" : id < 0xA0 ? "dist" : id < 0xA2 ? "mod" : id < 0xB0 ? "filt" : "verb";
    std::snprintf(out, n, "%s %s", prefix, param_label(s, row, false, false));
}

void route_amount_text(int32_t amount, char* out) {
    // Zero gets no sign; otherwise the sign is printed apart from the magnitude, so positive
    // amounts show a plus.
    if (amount == 0) std::snprintf(out, kWidgetTextSize, "0%%");
    else std::snprintf(out, kWidgetTextSize, "%c%d%%", amount > 0 ? '+' : '-', amount > 0 ? amount : -amount);
}

// [SECTION] painting

namespace {

void raised(const UiRect& r) {
    fill_rect(r.left, r.top, r.right, r.bottom, 3);
    draw_frame(r, 27, 28, false);
}

void paint_background_piece(const UiRect& piece) {
    // Panels that touch the piece are drawn whole; the clip keeps them from painting over the grid
    // and the modifier panel.
    push_clip(piece.left, piece.top, piece.right, piece.bottom);
    fill_rect(piece.left, piece.top, piece.right, piece.bottom, 0);
    static const UiRect kPanels[] = {{4, 4, 646, 28}, {650, 4, 780, 28}, {4, 32, 290, 436}, {4, 440, 290, 486}};
    for (const UiRect& r : kPanels)
        if (rect_meets(r, piece)) raised(r);
    for (int i = 0; i < kEffectSections; ++i) {
        UiRect r = {650, ui_context().screen.section_top[i], 780, ui_context().screen.section_top[i] + ui_context().screen.section_height[i]};
        if (ui_context().screen.section_height[i] > 0 && rect_meets(r, piece)) raised(r);
    }
    const Sequence* s = ui_context().live;
    if (s) {
        uint32_t mark = theme_colours().active.effect[kEffectMark];
        for (int c = 0; c < kChannels; ++c) {
            // Painted after the raised panels, which would otherwise cover the shading of a
            // silenced channel.
            UiRect strip = strip_rect(c);
            if (channel_silenced(*s, c) && rect_meets(strip, piece))
                fill_rect(strip.left, strip.top, strip.right, strip.bottom, 4);
            UiRect col = rect_intersect(choke_column(c), piece);
            if (!rect_empty(col) && s->channels[c].choke && !channel_is_synth(ui_context().store, c)) {
                for (int y = col.top; y < col.bottom; ++y)
                    for (int x = col.left; x < col.right; ++x)
                        if (((x + y) & 4) == 0) fill_rect_rgb(x, y, x + 1, y + 1, mark);
            }
        }
        UiRect aura = aura_display_rect();
        if (!rect_empty(aura) && rect_meets(aura, piece)) paint_aura_display(ui_context().screen.aura_drawn);
    }
    pop_clip();
}

}  // namespace

void paint_screen_background(const UiRect& d) {
    // Everything but the step grid and the modifier panel, which paint themselves.
    const int hl = kRegionGrid.left, hr = kRegionGrid.right;
    // The columns left and right of the grid, then the parts of the middle column above, between
    // and below the two regions. Pieces that miss the damaged area come out empty and are skipped.
    const UiRect pieces[5] = {
        {d.left, d.top, hl < d.right ? hl : d.right, d.bottom},
        {hr > d.left ? hr : d.left, d.top, d.right, d.bottom},
        {hl, d.top, hr, kRegionGrid.top},
        {hl, kRegionGrid.bottom, hr, kRegionModifier.top},
        {hl, kRegionModifier.bottom, hr, d.bottom},
    };
    for (const UiRect& p : pieces) {
        UiRect r = rect_intersect(p, d);
        if (!rect_empty(r)) paint_background_piece(r);
    }
}

UiRect aura_display_rect() {
    const Sequence* s = ui_context().live;
    // The section's size comes from the last layout. Until a layout with the aura on has been
    // built there is no room for the picture, so the sequence's switch alone is not enough.
    if (!s || !s->aura || !ui_context().screen.laid_aura) return {0, 0, 0, 0};
    int top = ui_context().screen.section_top[5], bottom = top + ui_context().screen.section_height[5];
    // 66 clears the header's 20 pixels and the two slider lines of 22.
    return {656, top + 66, 774, bottom - 4};
}

void paint_aura_display(const AuraPicture& pic) {
    UiRect box = aura_display_rect();
    if (rect_empty(box)) return;
    draw_frame(box, 28, 27, false);
    const BufferColours& bc = theme_colours().buffer;
    int top = box.top + 1, bottom = box.bottom - 1;
    int height = bottom - top, half = height / 2, centre = top + half;
    for (int k = 0; k < kAuraOverviewCells; ++k) {
        int x = box.left + 1 + k;
        bool filled = k < pic.filled;
        fill_rect_rgb(x, top, x + 1, bottom, filled ? bc.filled_background : bc.empty_background);
        // Levels run to 255, which reaches from the centre to the edge; the bar is mirrored above
        // and below the centre.
        int bar = pic.levels[k] * half / 255;
        if (bar > 0) fill_rect_rgb(x, centre - bar, x + 1, centre + bar, filled ? bc.filled_level : bc.empty_level);
        // Drawn last, so the reading position stays visible over the level bar.
        if (k == pic.read_cell) fill_rect_rgb(x, top, x + 1, bottom, bc.position);
    }
}
