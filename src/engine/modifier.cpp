// The modifier wave: compiling, route timing, values with the jump crossfade, destinations.
#include "engine/modifier.h"

#include "engine/clock.h"
#include "engine/render_block.h"
#include "model/numeric.h"
#include "samples/sample_store.h"

namespace {

// The length is clamped to 1..kSteps, so callers can divide by it and index the node arrays with
// it.
int modifier_length(const Modifier& m) { return m.length < 1 ? 1 : (m.length > kSteps ? kSteps : m.length); }

int route_cycle(const Sequence& s, int r) {
    int c = s.routes.cycle[r];
    return c < 1 ? 1 : (c > 64 ? 64 : c);
}

// Node step n of a route: one wave position per cycle / 4 sixteenths; at cycle 4 a position is
// one sixteenth and swing moves the boundary inside each pair, as for a "16th" channel.
StepTimes route_step_time(int cycle, uint64_t n, uint64_t swing_offset) {
    // At cycle 4, p is the start of the pair holding n: steps 6 and 7 both give p = 6 sixteenths.
    // The pair keeps its full two sixteenths whatever the swing; only the boundary inside it
    // moves.
    if (cycle == 4) {
        const uint64_t p = (n & ~1ull) * kSixteenth;
        if ((n & 1) == 0) return {p, p + swing_offset};
        return {p + swing_offset, p + 2 * kSixteenth};
    }
    const uint64_t unit = static_cast<uint64_t>(cycle) << 30;  // cycle / 4 sixteenths
    return {unit * n, unit * (n + 1)};
}

// The first guess divides by the unswung unit, so at cycle 4 it can miss by the swing. With the
// boundary 1.3 sixteenths into a pair, a time of 1.1 guesses step 1, whose start is still ahead,
// and the first loop goes back to step 0.
FoundStep route_find_step(int cycle, uint64_t t, uint64_t swing_offset) {
    uint64_t n = t / (static_cast<uint64_t>(cycle) << 30);
    StepTimes times = route_step_time(cycle, n, swing_offset);
    while (n > 0 && times.start > t) times = route_step_time(cycle, --n, swing_offset);
    while (times.end <= t) times = route_step_time(cycle, ++n, swing_offset);
    return {n, times};
}

// Brings route r's position in the wave up to time t.
void advance_route(Engine* e, int r, uint64_t t) {
    const Modifier& m = e->live.modifier;
    const int length = modifier_length(m);
    const int cycle = route_cycle(e->live, r);
    RouteState& rs = e->route_state[r];
    // Normal running only steps forward. A counter of -1 (set when a queued sequence takes over),
    // a new cycle or a time before the current position forces the search below instead.
    if (rs.counter >= 0 && rs.cycle_used == cycle && t >= rs.start) {
        while (t >= rs.end) {
            ++rs.counter;
            const StepTimes times = route_step_time(cycle, static_cast<uint64_t>(rs.counter), e->swing_offset);
            rs.start = times.start;
            rs.end = times.end;
            rs.prev = rs.cur;
            // next was drawn under the length of that moment; the modulo brings it back in range
            // if the live modifier has been shortened since. The following position is drawn one
            // ahead because the wave glides toward it.
            rs.cur = rs.next % length;
            rs.next = loop_step(m.loop_type, length, static_cast<int64_t>(rs.counter) + 1, &rs.seed);
        }
        return;
    }
    rs.cycle_used = cycle;
    const FoundStep found = route_find_step(cycle, t, e->swing_offset);
    rs.counter = static_cast<int32_t>(found.n);
    rs.start = found.times.start;
    rs.end = found.times.end;
    rs.cur = loop_step(m.loop_type, length, rs.counter, &rs.seed);
    // After a search there is no real predecessor. With prev equal to cur, modifier_values finds
    // no jump at the start of the position and does not crossfade from an unrelated height.
    rs.prev = rs.cur;
    rs.next = loop_step(m.loop_type, length, static_cast<int64_t>(rs.counter) + 1, &rs.seed);
}

// The wave between positions a and b at fraction f (16.16). Going backwards in a bounce, the
// segment belongs to the lower position.
int32_t between(const Engine* e, int a, int b, int64_t f) {
    if (f <= 0) return e->wave_values[a];
    // If node 2 is held, the way up from 2 to 3 stays at 2's height, and in a bounce the way down
    // from 3 to 2 does as well, because the flag is taken from 2 both times.
    const int h = (e->live.modifier.loop_type == 1 && b < a) ? b : a;
    if (e->wave_held[h]) return e->wave_values[h];
    const int64_t d = static_cast<int64_t>(e->wave_values[b]) - e->wave_values[a];
    return e->wave_values[a] + static_cast<int32_t>((d * f) >> 16);
}

// Starts a gain ramp toward changed targets: long and fine for small moves, short and coarse
// for large ones.
void start_gain_ramp(ChannelState* st) {
    if (st->gain == st->smooth_gain && st->gain_left == st->smooth_left && st->gain_right == st->smooth_right)
        return;
    // The gain test is relative: from 800 a move of 100 is small and 101 is large, and from 0
    // every change is large. The side gains use a fixed step of 8192. The two ramp fields multiply
    // to kModifierPeriodFrames either way, as 8 x 16 or 32 x 4.
    const bool large = abs32(st->gain - st->smooth_gain) > st->smooth_gain / 8 ||
                       abs32(st->gain_left - st->smooth_left) > 8192 ||
                       abs32(st->gain_right - st->smooth_right) > 8192;
    st->gain_ramp_frames = large ? 8 : 32;
    st->gain_ramp = kModifierPeriodFrames / st->gain_ramp_frames;
}

// Re-derives what hangs on channel row k after apply_modulation has written the field in applied.
// position is the 16.16 slider position, finer than the field, so volume and pan follow it even
// when changed is false; the costlier set-ups run only when the field itself moved.
void modulate_channel(Engine* e, const SampleStore* store, int c, int k, int64_t position, bool changed) {
    ChannelState& st = e->channels[c];
    const bool synth = st.voice.is_synth_channel != 0;
    switch (k) {
        case 0:
        case 1:
            if (k == 0) st.volume_term = static_cast<int32_t>(position);
            else {
                st.pan_term = static_cast<int32_t>(position);
                st.voice.pan_term = st.pan_term;  // a synth's cutoff
            }
            update_channel_gains(&st);
            start_gain_ramp(&st);
            break;
        case 2:
            st.tune_term = static_cast<int32_t>(position);
            if (changed) setup_rates(e, store, c);
            break;
        case 3:
            if (!changed) break;
            if (synth) {
                setup_channel(e, store, c);  // the envelope amount
            } else {
                const int32_t delay = e->applied.channels[c].delay;
                // The delay is a percentage of the step: 25 puts the origin a quarter step late,
                // and negative values count as 0. Clearing next_event drops the event time held
                // from before the origin moved.
                st.origin = static_cast<uint64_t>(delay < 0 ? 0 : delay) * st.step_length / 100;
                e->next_event = 0;
            }
            break;
        case 4:
        case 5:
            if (!changed) break;
            {
                const Channel& ch = e->applied.channels[c];
                // Both sends share one key, so a change to either rebuilds it from both: sends of
                // 3 and 5 give (3 * 128 + 5) * 4 = 1556.
                st.voice.send_key = (ch.mod_send * 128 + ch.dist_send) * 4;
            }
            update_effect_activity(e);
            break;
        case 6:
            if (changed) setup_channel(e, store, c);
            break;
        case 7:
            if (!changed) break;
            if (synth) setup_channel(e, store, c);  // the resonance
            else setup_rates(e, store, c);
            break;
        default:
            break;
    }
}

// Hands the effect its new value from applied, so the field must be stored before this call.
// Setters that take several values get their unmodulated companions from applied too.
void modulate_setting(Engine* e, int destination) {
    const Sequence& a = e->applied;
    switch (destination) {
        case 0x80: echo_set_feedback(&e->echo, echo_feedback_q16(a.echo_feedback)); break;
        case 0x81: echo_set_tape(&e->echo, a.echo_tape); break;
        case 0x82:
        case 0x83: echo_set_cuts(&e->echo, a.echo_low_cut, a.echo_high_cut); break;
        case 0x84: echo_set_mix(&e->echo, a.echo_mix); break;
        case 0x90: distortion_set_high_cut(&e->distortion, a.dist_high_cut, a.slew); break;
        case 0x92: distortion_set_to_echo(&e->distortion, a.dist_to_echo); break;
        case 0xA0: modulation_set_flavour(&e->modulation, a.mod_flavour); break;
        case 0xA1: modulation_set_feedback(&e->modulation, a.mod_feedback); break;
        case 0xA2: modulation_set_sweep_rate(&e->modulation, a.tempo, a.sweep_rate); break;
        case 0xA3: modulation_set_sweep_center(&e->modulation, a.sweep_center); break;
        case 0xA4: modulation_set_sweep_range(&e->modulation, a.sweep_range); break;
        case 0xA5: modulation_set_sweep_resonance(&e->modulation, a.sweep_resonance); break;
        case 0xB0:
            if (e->aura.active) aura_set_mix(&e->aura, a.reverb_mix);
            else reverb_set_mix(&e->reverb, a.reverb_mix);
            break;
        case 0xB1:
        case 0xB2: aura_set_shape(&e->aura, a.reverb_decay, a.reverb_tone); break;
        default: break;
    }
}

}  // namespace

// The divisor must be positive. Both branches then give the ceiling: 7 / 2 becomes 4 and -7 / 2
// becomes -3.
int64_t ceil_div(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : a / b; }

bool route_is_active(const Sequence& s, int r) {
    if (s.routes.destination[r] == 0 || s.routes.amount[r] == 0) return false;
    const int length = modifier_length(s.modifier);
    for (int j = 0; j < length; ++j)
        if (s.modifier.nodes[j] != kNoNode) return true;
    return false;
}

// Each position looks for the nearest node at or before it and the nearest after it, then takes a
// flat or interpolated height. Without any node, all heights are 0.
void compile_modifier(const Modifier& m, Engine* e) {
    const int length = modifier_length(m);
    int first = -1, last = -1;
    for (int j = 0; j < length; ++j) {
        if (m.nodes[j] == kNoNode) continue;
        if (first < 0) first = j;
        last = j;
    }
    // Only loop type 0 runs from the last position straight into the first, so only there do the
    // ends interpolate across the seam. A single node needs no wrap, as it gives one flat height.
    const bool wrap = m.loop_type == 0 && first != last;
    for (int j = 0; j < kSteps; ++j) {
        int prev = -1, next = -1;
        for (int i = 0; i < length && i <= j; ++i)
            if (m.nodes[i] != kNoNode) prev = i;
        for (int i = j + 1; i < length; ++i)
            if (m.nodes[i] != kNoNode) {
                next = i;
                break;
            }
        int virtual_prev = prev, virtual_next = next;
        if (wrap) {
            if (prev < 0) {
                prev = last;
                // The virtual indices unroll the loop so that distances stay positive. With length
                // 16 and nodes at 4 and 12, position 2 sees its predecessor at -4: the span is 8
                // and it lies 6 into it.
                virtual_prev = last - length;
            }
            if (next < 0) {
                next = first;
                virtual_next = first + length;
            }
        }
        int64_t height;
        if (prev < 0 && next < 0) {
            height = 0;
        } else if (prev < 0) {
            height = ceil_div(static_cast<int64_t>(m.nodes[next]) * kWaveFull, 10);
        } else if (next < 0 || m.hold[prev]) {
            height = ceil_div(static_cast<int64_t>(m.nodes[prev]) * kWaveFull, 10);
        } else {
            const int64_t span = virtual_next - virtual_prev;
            const int64_t a = m.nodes[prev], b = m.nodes[next];
            // Nodes of 0 and 10 four positions apart give, one position in, 10 * 65536 / 40 =
            // 16384, times 256 = 4194304, a quarter of kWaveFull.
            height = ceil_div((span * a + (b - a) * (j - virtual_prev)) * 65536, span * 10) * 256;
        }
        e->wave_values[j] = static_cast<int32_t>(height);
        // In loop type 2 a held last node is not flagged, so from there the wave glides to
        // whichever position is drawn next.
        e->wave_held[j] = prev >= 0 && m.hold[prev] && !(m.loop_type == 2 && next < 0) ? 1 : 0;
    }
    // Activity is judged from e->live, not from m, so the live sequence must already contain the
    // modifier being compiled.
    for (int r = 0; r < 2; ++r) e->route_active[r] = route_is_active(e->live, r) ? 1 : 0;
}

void modifier_values(Engine* e, int32_t values[2]) {
    const uint64_t t = e->position;
    const int length = modifier_length(e->live.modifier);
    // The 128 frames expressed in clock units, to compare with the distance into a position. While
    // the increment is 0 this is 0 and no crossfade runs.
    const uint64_t fade = static_cast<uint64_t>(kModifierPeriodFrames) * e->increment;
    for (int r = 0; r < 2; ++r) {
        values[r] = 0;
        if (!e->route_active[r]) {
            e->route_node[r] = -1;
            continue;
        }
        advance_route(e, r, t);
        const RouteState& rs = e->route_state[r];
        const uint64_t into = t - rs.start;
        // advance_route leaves start <= t < end, so the divisor is positive and f stays below
        // 65536.
        const int64_t f = static_cast<int64_t>((into << 16) / (rs.end - rs.start));
        int32_t v = between(e, rs.cur, rs.next, f);
        // A jump at the start of a position (a step of a held node, a random or bounce turn) is
        // crossfaded over the first 128 frames.
        if (into < fade) {
            // This is where the previous segment ended. A glide arrives exactly at cur's height,
            // so the difference is 0; a held segment ends at its own height, and the difference is
            // the jump to hide.
            const int32_t from = between(e, rs.prev, rs.cur, 65536);
            if (abs32(from - e->wave_values[rs.cur]) > kJumpThreshold) {
                const int64_t num = static_cast<int64_t>(v - from) * static_cast<int64_t>(into >> 8);
                v = from + static_cast<int32_t>(num / static_cast<int64_t>(fade >> 8));
            }
        }
        values[r] = static_cast<int32_t>(ceil_div(static_cast<int64_t>(v) * e->live.routes.amount[r], 100));
        // cur may predate a shortening of the modifier, so it is reduced to the present length.
        e->route_node[r] = rs.cur % length;
    }
    // Both routes would otherwise write the same field and the later one would win. The sum may
    // exceed a full range; apply_modulation clamps the result.
    if (e->live.routes.destination[0] == e->live.routes.destination[1]) {
        values[0] += values[1];
        values[1] = 0;
    }
}

void modifier_update(Engine* e, const SampleStore* store) {
    int32_t values[2];
    modifier_values(e, values);
    for (int r = 0; r < 2; ++r) {
        // A route that turns inactive yields 0, which differs from its last value and is applied
        // once, returning the field to its edited position.
        if (values[r] == e->route_value[r]) continue;
        e->route_value[r] = values[r];
        apply_modulation(e, store, e->live.routes.destination[r], values[r]);
    }
}

// Starts from the edited value in live each time and writes only to applied, so repeated calls do
// not accumulate.
void apply_modulation(Engine* e, const SampleStore* store, int destination, int32_t value) {
    const int row = param_row_for_destination(destination);
    if (row < 0) return;
    // Decay and tone shape the aura only; the reverb keeps its edited values.
    if ((destination == 0xB1 || destination == 0xB2) && !e->applied.aura) return;
    const bool channel_row = row < kChannelParamRows;
    // The high digit of a channel destination is the channel plus one: 0x23 is channel 1.
    const int c = channel_row ? destination / 16 - 1 : 0;
    if (c < 0 || c >= kChannels) return;

    const ParamDescriptor& p = kParams[row];
    const int64_t lo = static_cast<int64_t>(p.slider_min) * 65536, hi = static_cast<int64_t>(p.slider_max) * 65536;
    // The shift by 8 turns 2^24 into a full range in 16.16. On a slider from 0 to 100, a value of
    // 2^23 adds 50 * 65536.
    int64_t position = value_to_position_q16(row, param_get(e->live, row, c)) +
                       ((static_cast<int64_t>(value) * (p.slider_max - p.slider_min)) >> 8);
    if (position < lo) position = lo;
    if (position > hi) position = hi;

    int32_t* field = param_field(&e->applied, row, c);
    const int32_t moved = position_q16_to_value(row, position);
    const bool changed = *field != moved;
    *field = moved;

    // Channel rows are called even when the field is unchanged, since gains follow the fraction of
    // the position.
    if (channel_row) modulate_channel(e, store, c, row, position, changed);
    else if (changed) modulate_setting(e, destination);
}
