// The song: the `Sequence` record with its channels, steps, modifier, ties and sample edits,
// the storage and slider tables that describe its fields, and the rules that keep it in range.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// ---- the record ----
// The record is copied and compared byte for byte (undo, modified marks), so it has no implicit
// padding: every gap is an explicit `pad_*` field that init_sequence zeroes and nothing else writes.

// `Step{}` is the default step: full volume, one hit, everything else off.
struct Step {
    uint8_t state = 0;      // 0 empty, 1 note, 2 accent, 3 cut
    uint8_t send = 0;       // 0 none, 1 echo, 2 reverb
    uint8_t volume = 8;     // 1..8 eighths
    uint8_t retrig = 1;     // 1..8 hits
    int8_t pitch = 0;       // -12..12 semitones
    uint8_t reverse = 0;    // notes: 0/1; empty steps: 0 keep, 1 turn backwards, 2 turn forwards
    uint8_t half_cut = 0;   // cut halfway through the step
    uint8_t pitch_set = 0;  // empty steps only: a pitch change for the sounding note
};

enum StepState : uint8_t { kStepEmpty = 0, kStepNote = 1, kStepAccent = 2, kStepCut = 3 };

struct Channel {
    int32_t volume;      // 0..100
    int32_t pan;         // -100..100 (synth: filter cutoff)
    int32_t tune;        // -24..24 (synth: root note)
    int32_t fine;        // -100..100 (synth: resonance)
    int32_t delay;       // 0..100 % of one step (synth: envelope amount)
    int32_t mod_send;    // 0..100
    int32_t dist_send;   // 0..100
    int32_t downsample;  // 0..15 (DMC: rate index; synth: decay)
    int32_t length;      // 1..16
    int32_t division;    // 0..11, index into kDivisions
    int32_t loop_type;   // 0 forward, 1 bounce, 2 random
    uint8_t choke;       // (synth: square wave)
    uint8_t mute;
    uint8_t solo;
    Step steps[16];
    uint8_t pad_end;
};

struct Tie {
    uint8_t first;   // channel * 16 + step, 0..95
    uint8_t second;
};

struct SampleEdit {
    uint16_t trim_start;  // 0..324, 1/328ths of the length from the start
    uint16_t trim_end;    // 0..324 - trim_start, from the end
    uint8_t fade_in;      // 0..64, 1/64ths of what remains
    uint8_t fade_out;     // 0..64 - fade_in
};

struct Modifier {
    int32_t length;     // 1..16 nodes in use
    int32_t loop_type;  // 0..2
    int8_t nodes[16];   // -10..10, or kNoNode
    uint8_t hold[16];   // hold the node's height until the next node
};
constexpr int8_t kNoNode = 127;

// One route of the modifier, as a value. The record keeps the two routes as parallel pairs.
struct ModRoute {
    int32_t destination;
    int32_t amount;  // -100..100
    int32_t cycle;   // 1..64 quarter notes
};
struct ModRoutes {
    int32_t destination[2];
    int32_t amount[2];
    int32_t cycle[2];
};

constexpr int kChannels = 6;
constexpr int kSteps = 16;
constexpr int kMaxTies = 24;
constexpr int kSampleSlots = 7;

struct Sequence {
    int32_t tempo;          // thousandths of a beat per minute, 5000..999000
    int32_t swing;          // 25..75
    int32_t slide_time;     // 1..999 ms
    int32_t accent_boost;   // 100..200 %
    int32_t dist_output;    // 0..100
    int32_t echo_division;  // 0..7
    int32_t limiter_speed;  // 0..7
    int32_t echo_feedback;  // 0..150
    int32_t echo_low_cut;   // 20..16000 Hz
    int32_t echo_high_cut;  // 20..16000 Hz
    int32_t limiter_drive;  // 0..100
    uint8_t bit12;
    uint8_t pad_0[3];
    int32_t reverb_decay;   // 100..10000
    int32_t reverb_tone;    // 0..100
    int32_t reverb_mix;     // 0..100
    int32_t mod_flavour;    // 0..100
    int32_t mod_feedback;   // 0..95
    int32_t dist_shape;     // 0..100
    int32_t dist_to_echo;   // 0..100
    int32_t dist_high_cut;  // 20..16000 Hz
    uint8_t slew;
    uint8_t aura;
    uint8_t pad_1[2];
    int32_t aura_style;     // 0 "t", 1 "m1", 2 "m2"
    int32_t aura_reset;     // 1..16 quarter notes
    int32_t echo_tape;      // 0..100
    uint8_t three_band;
    uint8_t pad_2[3];
    int32_t echo_time;      // 0..127, index into the echo millisecond table
    uint8_t echo_sync;
    uint8_t pad_3[3];
    int32_t echo_mix;       // 0..100
    uint8_t bandpass;
    uint8_t pad_4[3];
    int32_t sweep_rate;       // 1..16 quarter notes
    int32_t sweep_center;     // 20..16000 Hz
    int32_t sweep_range;      // 100..8000
    int32_t sweep_resonance;  // 0..100
    Channel channels[kChannels];
    Modifier modifier;
    ModRoutes routes;
    Tie ties[kMaxTies];
    int32_t tie_count;
    SampleEdit edits[kSampleSlots];
    uint8_t pad_5[2];
};

static_assert(sizeof(Step) == 8);
static_assert(sizeof(Channel) == 176);
static_assert(sizeof(SampleEdit) == 6);
static_assert(sizeof(Sequence) == 1348, "the sequence layout changed");
static_assert(std::has_unique_object_representations_v<Sequence>, "the sequence record has implicit padding");

inline ModRoute route_get(const Sequence& s, int r) {
    return {s.routes.destination[r], s.routes.amount[r], s.routes.cycle[r]};
}

// ---- storage tables ----
enum FieldKind : uint8_t { kFieldInt = 0, kFieldFlag = 1, kFieldReserved = 2, kFieldMinus4 = 3 };

struct FieldSpec {
    int16_t offset;   // byte offset of the field in its record (Sequence or Channel); -1 reserved
    uint8_t kind;     // FieldKind
    uint8_t bits;     // width in the sequence text
    uint8_t quantum;  // text stores (value - origin + quantum / 2) / quantum
    int32_t origin;
    int32_t min, max;
    int32_t def;
};

constexpr int kSRows = 3, kMRows = 24, kFRows = 8, kChannelRows = 13;
extern const FieldSpec kSTable[];        // kSRows rows
extern const FieldSpec kMTable[];        // kMRows rows
extern const FieldSpec kFTable[];        // kFRows rows
extern const FieldSpec kChannelTable[];  // kChannelRows rows

// Reads and writes a table row's field in a record (i32 or byte by kind).
int32_t field_get(const void* record, const FieldSpec& row);
void field_set(void* record, const FieldSpec& row, int32_t value);

// ---- slider table ----
struct ParamDescriptor {
    const char* label;
    int16_t offset;       // rows 0..7: offset in Channel; rows 8..29: offset in Sequence
    uint8_t freq;         // exponential frequency slider (positions 0..1000, 20..16000 Hz)
    uint8_t destination;  // modulation destination id, 0 = none
    int16_t slider_min, slider_max;
    int16_t multiplier, value_offset;
    const char* help;
};
constexpr int kParamRows = 30;
constexpr int kChannelParamRows = 8;
extern const ParamDescriptor kParams[];  // kParamRows rows

int32_t* param_field(Sequence* s, int row, int channel);
int32_t param_get(const Sequence& s, int row, int channel);
// Slider position -> value (position clamped to the slider range).
int32_t slider_value(int row, int32_t position);
// Value -> fractional position with 16 fraction bits, and back (used by the modifier).
int64_t value_to_position_q16(int row, int32_t value);
int32_t position_q16_to_value(int row, int64_t position_q16);
// Value -> whole slider position (rounded, clamped).
int32_t value_to_position(int row, int32_t value);
// The slider row whose destination is id (channel ids map to rows 0..7), or -1.
int param_row_for_destination(int id);
// The label a slider shows in the current mode.
const char* param_label(const Sequence& s, int row, bool synth_channel, bool dmc_channel);

// ---- timing divisions ----
struct Division {
    const char* label;
    uint8_t numerator;    // one step lasts numerator / denominator sixteenths
    uint8_t denominator;
};
constexpr int kDivisionCount = 12;
extern const Division kDivisions[];  // kDivisionCount rows

// ---- operations ----
void init_sequence(Sequence* s);
void init_channel(Channel* c);
void normalise_sequence(Sequence* s);
bool add_tie(Sequence* s, int first, int second);
bool is_valid_destination(int id);

inline int step_index(int channel, int step) { return channel * kSteps + step; }
