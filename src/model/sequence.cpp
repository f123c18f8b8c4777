/*
 * Describes the pattern's fields as tables of byte offsets, ranges and defaults, and fills,
 * repairs and edits the records through them. init_sequence writes the defaults, and
 * normalise_sequence brings stored contents back within the ranges and the rules that tie fields
 * together. The sliders use a second table, kParams, whose row selects both the field and the
 * conversion between position and value; frequency rows convert through the cents functions. Plain
 * reads and writes of a field do not clamp, so a caller that writes raw values has to keep them in
 * range or normalise afterwards.
 */
#include "model/sequence.h"

#include <cstring>
#include <iterator>

#include "model/numeric.h"

// A row stores only an offset, not which record it belongs to. SF rows must be used with a
// Sequence and CF rows with a Channel; the wrong base would reach unrelated bytes.
#define SF(f) static_cast<int16_t>(offsetof(Sequence, f))
#define CF(f) static_cast<int16_t>(offsetof(Channel, f))

// clang-format off
//                               field               kind            bits q  origin  min     max     default
const FieldSpec kSTable[] = {
    {SF(tempo),          kFieldInt,      24, 1,  0,      5000,   999000, 120000},
    {SF(swing),          kFieldInt,      8,  1,  25,     25,     75,     50},
    {SF(slide_time),     kFieldInt,      16, 1,  1,      1,      999,    40},
};
// The loops over this table run to kSRows, so a row added without raising the count stops the
// build instead of being skipped.
static_assert(std::size(kSTable) == kSRows);

// The reserved row has offset -1 and no field behind it; code that walks the table has to test the
// kind before it touches the record.
const FieldSpec kMTable[] = {
    {SF(accent_boost),   kFieldInt,      8,  1,  100,    100,    200,    200},
    {SF(dist_output),    kFieldInt,      8,  1,  0,      0,      100,    50},
    {SF(echo_division),  kFieldInt,      3,  1,  0,      0,      7,      2},
    {SF(limiter_speed),  kFieldMinus4,   3,  1,  0,      0,      7,      4},
    {SF(slew),           kFieldFlag,     1,  1,  0,      0,      1,      0},
    {-1,                 kFieldReserved, 1,  1,  0,      0,      0,      0},
    {SF(echo_feedback),  kFieldInt,      8,  1,  0,      0,      150,    35},
    {SF(echo_low_cut),   kFieldInt,      16, 10, 20,     20,     16000,  20},
    {SF(echo_high_cut),  kFieldInt,      16, 10, 20,     20,     16000,  16000},
    {SF(limiter_drive),  kFieldInt,      7,  1,  0,      0,      100,    0},
    {SF(bit12),          kFieldFlag,     1,  1,  0,      0,      1,      0},
    {SF(reverb_decay),   kFieldInt,      16, 10, 100,    100,    10000,  1000},
    {SF(reverb_tone),    kFieldInt,      8,  1,  0,      0,      100,    50},
    {SF(reverb_mix),     kFieldInt,      8,  1,  0,      0,      100,    35},
    {SF(mod_flavour),    kFieldInt,      8,  1,  0,      0,      100,    50},
    {SF(mod_feedback),   kFieldInt,      8,  1,  0,      0,      95,     35},
    {SF(dist_shape),     kFieldInt,      8,  1,  0,      0,      100,    0},
    {SF(dist_to_echo),   kFieldInt,      8,  1,  0,      0,      100,    0},
    {SF(dist_high_cut),  kFieldInt,      16, 10, 20,     20,     16000,  16000},
    {SF(echo_tape),      kFieldInt,      7,  1,  0,      0,      100,    0},
    {SF(three_band),     kFieldFlag,     1,  1,  0,      0,      1,      0},
    {SF(echo_time),      kFieldInt,      7,  1,  0,      0,      127,    85},
    {SF(echo_sync),      kFieldFlag,     1,  1,  0,      0,      1,      1},
    {SF(echo_mix),       kFieldInt,      8,  1,  0,      0,      100,    50},
};
static_assert(std::size(kMTable) == kMRows);

const FieldSpec kFTable[] = {
    {SF(bandpass),       kFieldFlag,     1,  1,  0,      0,      1,      0},
    {SF(aura),           kFieldFlag,     1,  1,  0,      0,      1,      0},
    {SF(aura_style),     kFieldInt,      2,  1,  0,      0,      2,      2},
    {SF(aura_reset),     kFieldInt,      4,  1,  1,      1,      16,     4},
    {SF(sweep_rate),     kFieldInt,      8,  1,  1,      1,      16,     4},
    {SF(sweep_center),   kFieldInt,      16, 1,  0,      20,     16000,  1000},
    {SF(sweep_range),    kFieldInt,      16, 1,  0,      100,    8000,   1680},
    {SF(sweep_resonance),kFieldInt,      8,  1,  0,      0,      100,    50},
};
static_assert(std::size(kFTable) == kFRows);

const FieldSpec kChannelTable[] = {
    {CF(volume),         kFieldInt,      7,  1,  0,      0,      100,    80},
    {CF(choke),          kFieldFlag,     1,  1,  0,      0,      1,      0},
    {CF(pan),            kFieldInt,      8,  1,  -100,   -100,   100,    0},
    {CF(tune),           kFieldInt,      6,  1,  -24,    -24,    24,     0},
    {CF(mute),           kFieldFlag,     1,  1,  0,      0,      1,      0},
    {CF(solo),           kFieldFlag,     1,  1,  0,      0,      1,      0},
    {CF(fine),           kFieldInt,      8,  1,  -100,   -100,   100,    0},
    {CF(downsample),     kFieldInt,      4,  1,  0,      0,      15,     0},
    {CF(loop_type),      kFieldInt,      2,  1,  0,      0,      2,      0},
    {-1,                 kFieldReserved, 2,  1,  0,      0,      0,      0},
    {CF(delay),          kFieldInt,      8,  1,  0,      0,      100,    0},
    {CF(mod_send),       kFieldInt,      8,  1,  0,      0,      100,    0},
    {CF(dist_send),      kFieldInt,      8,  1,  0,      0,      100,    0},
};
static_assert(std::size(kChannelTable) == kChannelRows);

//                                 label    field                freq dest  min  max   mul off  help
const ParamDescriptor kParams[] = {
    {"vol",   CF(volume),          0, 0x10, 0,   100,  1,  0,    "channel volume"},
    {"pan",   CF(pan),             0, 0x11, 0,   100,  2,  -100, "channel pan"},
    {"tune",  CF(tune),            0, 0x12, 0,   48,   1,  -24,  "channel sample tuning"},
    {"del",   CF(delay),           0, 0x13, 0,   100,  1,  0,    "channel delay"},
    {"mod",   CF(mod_send),        0, 0x14, 0,   100,  1,  0,    "send to modulation effect"},
    {"dist",  CF(dist_send),       0, 0x15, 0,   100,  1,  0,    "send to distortion effect"},
    {"ds",    CF(downsample),      0, 0x16, 0,   15,   1,  0,    "frequency downsampling"},
    {"fine",  CF(fine),            0, 0x17, -100, 100, 1,  0,    "sample fine tuning"},
    {"acc",   SF(accent_boost),    0, 0,    100, 200,  1,  0,    "accent volume boost"},
    {"limit", SF(limiter_drive),   0, 0,    0,   100,  1,  0,    "limiter drive"},
    {"spd",   SF(limiter_speed),   0, 0,    0,   7,    1,  0,    "limiter speed"},
    {"hi",    SF(dist_high_cut),   1, 0x90, 0,   1000, 1,  0,    "cuts off high frequencies pre-distortion.\nvery useful when combined with shaping."},
    {"shp",   SF(dist_shape),      0, 0,    0,   100,  1,  0,    "distortion shape. 0% is pure saturation,\n100% is intense wavefolding."},
    {"out",   SF(dist_output),     0, 0,    0,   100,  1,  0,    "output level of the distortion."},
    {">echo", SF(dist_to_echo),    0, 0x92, 0,   100,  1,  0,    "how much of the distortion\nto send to the echo."},
    {"fb",    SF(echo_feedback),   0, 0x80, 0,   150,  1,  0,    "the amount of echo to send back into itself.\nover 100% results in infinite feedback."},
    {"lo",    SF(echo_low_cut),    1, 0x83, 0,   1000, 1,  0,    "cuts low frequencies from the echo."},
    {"hi",    SF(echo_high_cut),   1, 0x82, 0,   1000, 1,  0,    "cuts high frequencies from the echo."},
    {"tape",  SF(echo_tape),       0, 0x81, 0,   100,  1,  0,    "wow, flutter, and other degradation."},
    {"mix",   SF(echo_mix),        0, 0x84, 0,   100,  1,  0,    "balance of the original sound and the echo."},
    {"flav",  SF(mod_flavour),     0, 0xA0, 0,   100,  1,  0,    "the modulation style. left is more chorus\nright is more flange."},
    {"fb",    SF(mod_feedback),    0, 0xA1, 0,   95,   1,  0,    "modulation signal to feed back into itself."},
    {"rate",  SF(sweep_rate),      0, 0xA2, 1,   16,   1,  0,    "sweep speed in quarter notes"},
    {"ctr",   SF(sweep_center),    1, 0xA3, 0,   1000, 1,  0,    "the center frequency of the bandpass sweep."},
    {"rng",   SF(sweep_range),     0, 0xA4, 0,   100,  79, 100,  "the total distance of the bandpass sweep."},
    {"res",   SF(sweep_resonance), 0, 0xA5, 0,   100,  1,  0,    "the intensity of the filter."},
    {"dec",   SF(reverb_decay),    0, 0xB1, 10,  1000, 10, 0,    "how long the reverb is."},
    {"brt",   SF(reverb_tone),     0, 0xB2, 0,   100,  1,  0,    "the tone of the reverb."},
    {"mix",   SF(reverb_mix),      0, 0xB0, 0,   100,  1,  0,    "balance of the original sound and the reverb."},
    {"rst",   SF(aura_reset),      0, 0,    1,   16,   1,  0,    "how often the aura buffer resets."},
};
// Row order matters here. The rows below kChannelParamRows hold offsets into Channel, the rest
// into Sequence, and param_label picks out single rows by number, so inserting a row means
// revising those numbers too.
static_assert(std::size(kParams) == kParamRows);

//                                  label   a   b
const Division kDivisions[] = {
    {"16th", 16, 16},
    {"12th", 16, 12},
    {"10th", 16, 10},
    {"8th",  16, 8},
    {"7th",  16, 7},
    {"6th",  16, 6},
    {"8.",   3,  1},
    {"4th",  16, 4},
    {"3rd",  16, 3},
    {"4.",   6,  1},
    {"2nd",  16, 2},
    {"1st",  16, 1},
};
// One step lasts numerator / denominator sixteenths: "8th" is 16 / 8 = 2 and "12th" is 16 / 12, a
// third more than one. A channel stores the index of its row, so reordering the rows would change
// the timing of existing patterns.
static_assert(std::size(kDivisions) == kDivisionCount);
// clang-format on

#undef SF
#undef CF

int32_t field_get(const void* record, const FieldSpec& row) {
    const uint8_t* p = static_cast<const uint8_t*>(record) + row.offset;
    // Flags occupy a single byte and the other kinds four, so reading a flag as an int32_t would
    // mix in its neighbours.
    if (row.kind == kFieldFlag) return *p;
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void field_set(void* record, const FieldSpec& row, int32_t value) {
    uint8_t* p = static_cast<uint8_t*>(record) + row.offset;
    // Only one byte is written, as a four-byte copy would overwrite the three bytes after the
    // flag.
    if (row.kind == kFieldFlag) {
        *p = static_cast<uint8_t>(value);
        return;
    }
    std::memcpy(p, &value, sizeof value);
}

namespace {

int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Works for either record, given the table that matches it. Reserved rows are passed over because
// their offset of -1 would write in front of the record.
void defaults(void* record, const FieldSpec* rows, int n) {
    for (int i = 0; i < n; ++i)
        if (rows[i].kind != kFieldReserved) field_set(record, rows[i], rows[i].def);
}

void clamp_rows(void* record, const FieldSpec* rows, int n) {
    for (int i = 0; i < n; ++i) {
        const FieldSpec& r = rows[i];
        if (r.kind == kFieldReserved) continue;
        // Any nonzero flag byte becomes exactly 1, while numbers go to the nearer end of their
        // range: a swing of 90 becomes 75.
        if (r.kind == kFieldFlag) {
            field_set(record, r, field_get(record, r) ? 1 : 0);
        } else {
            field_set(record, r, clampi(field_get(record, r), r.min, r.max));
        }
    }
}

void normalise_step(Step* st) {
    // The state is limited first because the rules further down depend on it: a stored 7 becomes 3
    // and is then cleaned out as a 3.
    if (st->state > 3) st->state = 3;
    if (st->send > 2) st->send = 2;
    st->retrig = static_cast<uint8_t>(clampi(st->retrig, 1, 8));
    st->volume = static_cast<uint8_t>(clampi(st->volume, 1, 8));
    st->pitch = static_cast<int8_t>(clampi(st->pitch, -12, 12));
    if (st->reverse > 2) st->reverse = 2;
    // The value 2 for reverse survives only on a step in state 0; with another state it falls back
    // to 0, while 1 is left alone here.
    if (st->reverse == 2 && st->state != 0) st->reverse = 0;
    // Outside state 0 the mark is cleared though the pitch itself stays. In state 0 a nonzero
    // pitch implies the mark, so pitch 5 with the mark missing gets it back; a mark with pitch 0
    // is kept as well.
    st->pitch_set = (st->state == 0 && (st->pitch_set || st->pitch)) ? 1 : 0;
    // Only states 1 and 2 carry a send and a retrig count; the neutral count is 1, the bottom of
    // its range, not 0.
    if (st->state != 1 && st->state != 2) {
        st->send = 0;
        st->retrig = 1;
    }
    // State 3 keeps no settings of its own, so two such steps end up alike in the fields handled
    // here whatever they held before.
    if (st->state == 3) {
        st->pitch = 0;
        st->half_cut = 0;
        st->reverse = 0;
        st->volume = 8;
    }
}

// 2962622: the span from 20 Hz to 16000 Hz (9.644 octaves) in 1/256 cent.
constexpr int64_t kFreqSpan = 2962622;

// 20 Hz raised by x units of 1/256 cent, as Hz scaled by 2^30.
unsigned __int128 freq_scaled(int32_t x) {
    // Keeping the 30 fraction bits leaves the rounding to the caller, which picks its own unit.
    // One octave up, x = 307200, gives 40 * 2^30.
    CentsRatio r = cents_ratio(x);
    unsigned __int128 f = static_cast<unsigned __int128>(r.multiplier) * 20;
    if (r.octave > 0) f <<= r.octave;
    else if (r.octave < 0) f >>= -r.octave;
    return f;
}

}  // namespace

// The records have no implicit padding, so value-initialising them zeroes every byte that no
// default member value names (the default steps are the only ones).
void init_channel(Channel* c) {
    *c = Channel{};
    defaults(c, kChannelTable, kChannelRows);
    // The length has no row in the channel table, so defaults() does not set it.
    c->length = 16;
}

void init_sequence(Sequence* s) {
    *s = Sequence{};
    defaults(s, kSTable, kSRows);
    defaults(s, kMTable, kMRows);
    defaults(s, kFTable, kFRows);
    // Channels come from their own table, which the three calls above do not cover.
    for (Channel& c : s->channels) init_channel(&c);
    s->modifier.length = 16;
    s->modifier.loop_type = 0;
    for (int i = 0; i < 16; ++i) {
        // An empty place needs a marker of its own, since 0 is a valid node value.
        s->modifier.nodes[i] = kNoNode;
        s->modifier.hold[i] = 0;
    }
    for (int r = 0; r < 2; ++r) {
        // Destination 0 means no target: param_row_for_destination finds no row for it, so the
        // amount and cycle below are just starting values for when one is chosen.
        s->routes.destination[r] = 0;
        s->routes.amount[r] = 50;
        s->routes.cycle[r] = 4;
    }
}

// Adds a tie between two different places in 0..95, or returns false and leaves the sequence as it
// was. The list is full at kMaxTies, and a place may take part in at most three ties.
bool add_tie(Sequence* s, int first, int second) {
    if (s->tie_count >= kMaxTies || s->tie_count < 0) return false;
    if (first == second || first < 0 || first > 95 || second < 0 || second > 95) return false;
    int uses_first = 0, uses_second = 0;
    for (int i = 0; i < s->tie_count; ++i) {
        const Tie& t = s->ties[i];
        // Uses count at either end. With ties (1,2), (3,1) and (1,4), place 1 has three uses, so
        // (1,5) is refused.
        uses_first += (t.first == first) + (t.second == first);
        uses_second += (t.first == second) + (t.second == second);
        // The comparison is ordered: a second (1,2) is refused here, but (2,1) is not.
        if (t.first == first && t.second == second) return false;
    }
    if (uses_first >= 3 || uses_second >= 3) return false;
    s->ties[s->tie_count].first = static_cast<uint8_t>(first);
    s->ties[s->tie_count].second = static_cast<uint8_t>(second);
    s->tie_count++;
    return true;
}

bool is_valid_destination(int id) {
    // Six groups of sixteen ids, of which the first eight are used: 0x37 is valid and 0x38 is not.
    // The ranges accepted here and the nonzero destinations in kParams have to change together.
    if (id / 16 >= 1 && id / 16 <= 6) return id % 16 < 8;
    return id == 0 || (id >= 0x80 && id <= 0x84) || id == 0x90 || id == 0x92 || (id >= 0xA0 && id <= 0xA5) ||
           (id >= 0xB0 && id <= 0xB2);
}

void normalise_sequence(Sequence* s) {
    for (SampleEdit& e : s->edits) {
        if (e.trim_start > 324) e.trim_start = 324;
        // The start is limited first, so 324 minus it cannot go negative and the end gets what is
        // left: start 300 with end 100 leaves an end of 24. The fades share 64 in the same way.
        if (e.trim_end > 324 - e.trim_start) e.trim_end = static_cast<uint16_t>(324 - e.trim_start);
        if (e.fade_in > 64) e.fade_in = 64;
        if (e.fade_out > 64 - e.fade_in) e.fade_out = static_cast<uint8_t>(64 - e.fade_in);
    }

    // The stored count may be anything, so it is limited before it bounds the loop over the copy.
    int n = clampi(s->tie_count, 0, kMaxTies);
    Tie kept[kMaxTies];
    std::memcpy(kept, s->ties, sizeof kept);
    std::memset(s->ties, 0, sizeof s->ties);
    s->tie_count = 0;
    // Adding each tie afresh applies the checks of add_tie to stored data. Bad and surplus ties
    // drop out, earlier ones win, the rest close up without gaps, and the entries past the count
    // stay zero from the memset.
    for (int i = 0; i < n; ++i) add_tie(s, kept[i].first, kept[i].second);

    clamp_rows(s, kSTable, kSRows);
    clamp_rows(s, kMTable, kMRows);
    clamp_rows(s, kFTable, kFRows);

    Modifier& m = s->modifier;
    m.length = clampi(m.length, 1, 16);
    m.loop_type = clampi(m.loop_type, 0, 2);
    for (int i = 0; i < 16; ++i) {
        // The marker is tested before the clamp, which could otherwise turn an empty place into a
        // real node. An empty place cannot hold either.
        if (m.nodes[i] == kNoNode) {
            m.hold[i] = 0;
        } else {
            m.nodes[i] = static_cast<int8_t>(clampi(m.nodes[i], -10, 10));
            m.hold[i] = m.hold[i] ? 1 : 0;
        }
    }

    for (int r = 0; r < 2; ++r) {
        // An unknown destination disconnects the route but leaves its amount and cycle, limited,
        // in place.
        if (!is_valid_destination(s->routes.destination[r])) s->routes.destination[r] = 0;
        s->routes.amount[r] = clampi(s->routes.amount[r], -100, 100);
        s->routes.cycle[r] = clampi(s->routes.cycle[r], 1, 64);
    }

    for (Channel& c : s->channels) {
        clamp_rows(&c, kChannelTable, kChannelRows);
        c.length = clampi(c.length, 1, 16);
        // After this the value can index kDivisions directly.
        c.division = clampi(c.division, 0, kDivisionCount - 1);
        for (Step& st : c.steps) normalise_step(&st);
        // Clearing the filler keeps stray bytes from making otherwise equal channels differ byte
        // for byte.
        c.pad_end = 0;
    }
}

// ---- sliders ----

int32_t* param_field(Sequence* s, int row, int channel) {
    // Gives direct access to the slider's field, so a write through the pointer skips the range
    // checks. The row must exist; the channel matters only for the channel rows and must be valid
    // there. No row may name a flag, since the pointer covers four bytes.
    const ParamDescriptor& p = kParams[row];
    uint8_t* base = row < kChannelParamRows ? reinterpret_cast<uint8_t*>(&s->channels[channel])
                                            : reinterpret_cast<uint8_t*>(s);
    return reinterpret_cast<int32_t*>(base + p.offset);
}

int32_t param_get(const Sequence& s, int row, int channel) {
    const ParamDescriptor& p = kParams[row];
    const uint8_t* base = row < kChannelParamRows ? reinterpret_cast<const uint8_t*>(&s.channels[channel])
                                                  : reinterpret_cast<const uint8_t*>(&s);
    int32_t v;
    std::memcpy(&v, base + p.offset, sizeof v);
    return v;
}

int32_t slider_value(int row, int32_t position) {
    const ParamDescriptor& p = kParams[row];
    position = clampi(position, p.slider_min, p.slider_max);
    // Pan shows the linear case: position 75 gives -100 + 75 * 2 = 50.
    if (!p.freq) return p.value_offset + position * p.multiplier;
    // Both ends are returned outright, so they do not depend on how the span was rounded.
    if (position <= 0) return 20;
    if (position >= 1000) return 16000;
    // Equal slider distances are equal musical intervals. Position 500 is halfway in cents, about
    // 565.7 Hz, which the rounding to tens below turns into 570.
    int32_t x = static_cast<int32_t>(position * kFreqSpan / 1000);
    unsigned __int128 f = freq_scaled(x);
    unsigned __int128 unit = static_cast<unsigned __int128>(10) << 30;
    return static_cast<int32_t>((f + unit / 2) / unit) * 10;
}

// The inverse of the slider conversion, with 16 fraction bits so that a value between two
// positions keeps its place. The result is not limited to the slider's range; for pan, 50 gives
// 150 * 65536 / 2, position 75.
int64_t value_to_position_q16(int row, int32_t value) {
    const ParamDescriptor& p = kParams[row];
    if (!p.freq) return (static_cast<int64_t>(value - p.value_offset) * 65536) / p.multiplier;
    // Frequencies below 20 Hz count as position 0, which also keeps negative values from becoming
    // huge in the unsigned cast.
    if (value < 20) value = 20;
    int64_t interval = ratio_cents(static_cast<uint32_t>(value), 20);
    return interval * 65536000 / kFreqSpan;
}

// Accepts positions between slider steps and rounds a frequency to 1 Hz instead of to tens:
// position 500 gives 566 here, where slider_value gives 570.
int32_t position_q16_to_value(int row, int64_t position_q16) {
    const ParamDescriptor& p = kParams[row];
    int64_t lo = static_cast<int64_t>(p.slider_min) * 65536, hi = static_cast<int64_t>(p.slider_max) * 65536;
    if (position_q16 < lo) position_q16 = lo;
    if (position_q16 > hi) position_q16 = hi;
    if (!p.freq) return p.value_offset + static_cast<int32_t>((position_q16 * p.multiplier + 32768) >> 16);
    if (position_q16 >= 1000 * 65536) return 16000;
    int32_t x = static_cast<int32_t>(position_q16 * kFreqSpan / 65536000);
    unsigned __int128 f = freq_scaled(x);
    unsigned __int128 unit = static_cast<unsigned __int128>(1) << 30;
    return static_cast<int32_t>((f + unit / 2) / unit);
}

int32_t value_to_position(int row, int32_t value) {
    const ParamDescriptor& p = kParams[row];
    int64_t q = value_to_position_q16(row, value);
    // Adding half and shifting rounds to the nearest position. A round trip can move a frequency
    // slider: position 500 reads as 570 Hz, and 570 Hz maps back to 501.
    int64_t pos = (q + 32768) >> 16;
    return clampi(static_cast<int32_t>(pos), p.slider_min, p.slider_max);
}

int param_row_for_destination(int id) {
    // Several rows have destination 0 because they cannot be targeted, so id 0 has to leave before
    // the search or it would match the first of them.
    if (id <= 0) return -1;
    // The six groups fold onto the one set of channel rows: 0x35 becomes 0x15, the "dist" row. The
    // result does not say which group the id came from, so the caller has to take that from the
    // id.
    int key = (id / 16 >= 1 && id / 16 <= 6) ? (id & 15) + 16 : id;
    for (int r = 0; r < kParamRows; ++r)
        if (kParams[r].destination == key) return r;
    return -1;
}

const char* param_label(const Sequence& s, int row, bool synth_channel, bool dmc_channel) {
    static const char* const kSynthLabels[] = {"vol", "cut", "tune", "env",
                                               "mod", "dist", "dec", "res"};
    static_assert(std::size(kSynthLabels) == kChannelParamRows);
    if (row < kChannelParamRows) {
        // The synth labels take precedence when both channel flags are set.
        if (synth_channel) return kSynthLabels[row];
        if (dmc_channel && row == 6) return "dmc";
        return kParams[row].label;
    }
    // These modes rename a slider only; the row keeps its field, range and help text. Rows 11 and
    // 12 are otherwise "hi" and "shp" of the distortion, 26 and 27 "dec" and "brt" of the reverb.
    if (s.slew && row == 11) return "slew";
    if (s.slew && row == 12) return "amt";
    if (s.aura && row == 26) return "mod";
    if (s.aura && row == 27) return s.aura_style ? "dur" : "jump";
    return kParams[row].label;
}
