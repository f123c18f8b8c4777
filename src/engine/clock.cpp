// The sequencer clock: step times, loop rules, hit times, the event pass and chunk advance.
#include "engine/clock.h"

#include "samples/sample_store.h"

namespace {

// An index outside the table takes the nearest row instead of reading past it, so callers can pass
// a channel's division unchecked.
const Division& division_row(int division) {
    if (division < 0) division = 0;
    if (division >= kDivisionCount) division = kDivisionCount - 1;
    return kDivisions[division];
}

// A row whose numerator equals its denominator makes steps of exactly one sixteenth. Only these
// steps are swung; step_time keeps an even grid for all others.
bool is_swing_division(int division) {
    const Division& d = division_row(division);
    return d.numerator == d.denominator;
}

// The unswung length of one step in clock units, where a 1/1 row gives 2^32. The division
// truncates, so step times must not be built by adding this up; step_time works from the step
// count instead.
uint64_t division_length(int division) {
    const Division& d = division_row(division);
    return (static_cast<uint64_t>(d.numerator) << 32) / d.denominator;
}

// An event counts as due up to kDueTolerance before its time. process_events subtracts the same
// tolerance when it schedules next_event, so the two must change together.
bool due(uint64_t time, uint64_t local) { return time <= local + kDueTolerance; }

int channel_length(const Engine* e, int c) {
    int n = e->live.channels[c].length;
    return n < 1 ? 1 : (n > kSteps ? kSteps : n);
}

// Does nothing without a record callback. The frame is the engine's played count at the event, and
// number is the hit within the step counted from 1, or for a tie its index plus 1.
void emit(Engine* e, uint8_t kind, int c, int step, bool muted, int number) {
    if (!e->trace.record) return;
    TraceEvent ev;
    ev.frame = e->frames_played;
    ev.kind = kind;
    ev.channel = static_cast<uint8_t>(c);
    ev.step = static_cast<uint8_t>(step);
    ev.muted = muted ? 1 : 0;
    ev.number = number;
    e->trace.record(e->trace.user, ev);
}

// Makes pattern step s current for channel c; step_start (and step_counter) are set already.
void make_current(Engine* e, int c, int s) {
    // Retriggers normally share the step evenly (hit_parity -1). When the step is exactly as many
    // sixteenths long as it has hits, each hit is a sixteenth and follows the swing, and
    // hit_parity tells whether the step begins on an odd sixteenth. With 3/1 steps and 3 hits,
    // step count 1 begins at sixteenth 3, so the parity is 1. The unsigned product may wrap
    // without harming its lowest bit.
    ChannelState& st = e->channels[c];
    if (s < 0) s = 0;
    if (s >= kSteps) s = kSteps - 1;
    const Step& step = e->live.channels[c].steps[s];
    const Division& d = division_row(e->live.channels[c].division);
    int r = step.retrig < 1 ? 1 : step.retrig;
    st.current_step = s;
    st.hit_count = r;
    if (r < 2 || d.numerator != d.denominator * r)
        st.hit_parity = -1;
    else
        st.hit_parity = static_cast<int32_t>((static_cast<uint32_t>(st.step_counter) * static_cast<uint32_t>(r)) & 1u);
    st.next_hit = st.step_start;
    st.hit_index = 0;
    st.cut_pending = 0;
}

// Times are local to the channel's origin. time_offset is the point where a tie last restarted the
// channel's grid, or 0.
void set_step_times(Engine* e, int c, uint64_t n) {
    ChannelState& st = e->channels[c];
    StepTimes t = step_time(e->live.channels[c].division, n, e->swing_offset);
    st.step_start = t.start + st.time_offset;
    st.step_end = t.end + st.time_offset;
}

// A channel that has not reached its origin yet: it starts from step 0 when it does.
void set_unstarted(ChannelState* st) {
    // With no current step, process_events advances the channel as soon as its origin is reached,
    // and the counter goes from -1 to 0. Equal hit_index and hit_count mean that no hit is
    // waiting.
    st->current_step = -1;
    st->step_counter = -1;
    st->pending_step = -1;
    st->counter_offset = 0;
    st->time_offset = 0;
    st->hit_index = 1;
    st->hit_count = 1;
    st->cut_pending = 0;
}

// Applies the ties whose source step became current in this pass: the target channel jumps to its
// tied step now. A target is marked as advanced, so its new step can fire ties of its own in the
// same pass or a later one. Each channel is targeted at most once, which ends circular ties, and
// ties are scanned from the highest index down, so of two that are ready for one channel the
// higher wins.
void fire_ties(Engine* e, const uint8_t* started, uint8_t* advanced, const uint64_t* local) {
    int count = e->live.tie_count;
    if (count > kMaxTies) count = kMaxTies;
    uint8_t targeted[kChannels] = {};
    for (int pass = 0; pass < kChannels; ++pass) {
        bool changed = false;
        for (int t = count - 1; t >= 0; --t) {
            const Tie& tie = e->live.ties[t];
            int from_c = tie.first / kSteps, from_s = tie.first % kSteps;
            int to_c = tie.second / kSteps, to_s = tie.second % kSteps;
            if (from_c >= kChannels || to_c >= kChannels) continue;
            if (!advanced[from_c] || e->channels[from_c].current_step != from_s) continue;
            if (!started[to_c] || targeted[to_c]) continue;
            if (to_s >= channel_length(e, to_c)) continue;

            ChannelState& d = e->channels[to_c];
            const Channel& ch = e->live.channels[to_c];
            // A swung channel keeps its grid: restarting it mid-pair would lose the swing.
            if (!(is_swing_division(ch.division) && e->live.swing != 50)) {
                // The grid restarts here: the tied step becomes count 0, starts now and lasts its
                // full length.
                d.time_offset = local[to_c];
                d.step_counter = 0;
                set_step_times(e, to_c, 0);
            }
            // Chooses the offset that makes the loop continue after the tied step. On a swung
            // forward loop of 16 at count 21, a tie to step 3 gives 3 - 5 = -2, so 14; the next
            // count, 22 + 14 = 36, then plays step 4.
            int period = loop_period(ch.loop_type, channel_length(e, to_c));
            int offset = (to_s - d.step_counter % period) % period;
            d.counter_offset = offset < 0 ? offset + period : offset;
            // make_current takes the first hit's time from step_start, so the tied step sounds at
            // once. On a swung channel step_end stays on the grid.
            d.step_start = local[to_c];
            make_current(e, to_c, to_s);
            advanced[to_c] = 1;
            targeted[to_c] = 1;
            e->ties_fired |= 1u << t;
            emit(e, kTraceTie, to_c, to_s, false, t + 1);
            changed = true;
        }
        if (!changed) break;
    }
}

uint8_t hit_kind(uint8_t state) {
    switch (state) {
        case kStepNote: return kTraceNote;
        case kStepAccent: return kTraceAccent;
        case kStepCut: return kTraceCut;
        default: return kTraceEmpty;
    }
}

// kind   word
const char* const kTraceNames[] = {
    "note",     // kTraceNote
    "accent",   // kTraceAccent
    "empty",    // kTraceEmpty
    "cut",      // kTraceCut
    "halfcut",  // kTraceHalfCut
    "tie",      // kTraceTie
};
// The table is indexed by kind, so its order must follow the enum.
static_assert(sizeof kTraceNames / sizeof kTraceNames[0] == kTraceTie + 1);

}  // namespace

const char* trace_kind_name(int kind) { return kind >= 0 && kind <= kTraceTie ? kTraceNames[kind] : "?"; }

// On a swung division swing_offset is where the odd step begins within its pair, and the pair
// still lasts two sixteenths: step 5 runs from 4 sixteenths + swing_offset to 6 sixteenths. Other
// divisions multiply before dividing, so rounding never accumulates and each step ends exactly
// where the next begins.
StepTimes step_time(int division, uint64_t n, uint64_t swing_offset) {
    const Division& d = division_row(division);
    if (d.numerator == d.denominator) {
        uint64_t pair = (n & ~1ull) * kSixteenth;
        if (!(n & 1)) return {pair, pair + swing_offset};
        return {pair + swing_offset, pair + 2 * kSixteenth};
    }
    return {d.numerator * n * kSixteenth / d.denominator, d.numerator * (n + 1) * kSixteenth / d.denominator};
}

FoundStep find_step(int division, uint64_t t, uint64_t swing_offset) {
    // Only a first guess, as swing and truncation can put it off; the loops below move it until
    // start <= t < end. With the odd step at 1.2 sixteenths, t = 1.1 guesses step 1 and goes back
    // to step 0.
    uint64_t n = t / division_length(division);
    StepTimes st = step_time(division, n, swing_offset);
    while (n > 0 && st.start > t) st = step_time(division, --n, swing_offset);
    while (st.end <= t) st = step_time(division, ++n, swing_offset);
    return {n, st};
}

// Loop type 1 runs forward and back without repeating its ends: length 4 plays 0 1 2 3 2 1, a
// period of 6. A length of 1 would give a period of 0, so it is kept at 1.
int loop_period(int loop_type, int length) {
    if (length < 1) length = 1;
    return loop_type == 1 && length > 1 ? 2 * length - 2 : length;
}

// Type 2 draws a random step and moves the seed on; without a seed it counts forward like a plain
// loop. For type 1, counts past the end are mirrored: with length 4, count 4 gives 6 - 4 = 2.
// Negative counts wrap into the period.
int loop_step(int loop_type, int length, int64_t n, uint32_t* seed) {
    if (length < 1) length = 1;
    if (loop_type == 2 && seed) return static_cast<int>(random_below(seed, static_cast<uint32_t>(length)));
    int period = loop_type == 2 ? length : loop_period(loop_type, length);
    int64_t r = n % period;
    if (r < 0) r += period;
    if (loop_type == 1 && r >= length) r = period - r;
    return static_cast<int>(r);
}

// k counts half hits: 2j is the start of hit j and 2j + 1 the middle between it and the next,
// where a half cut falls. With 2 hits sharing a step, k = 1 lies at a quarter of it and k = 2 at
// half.
uint64_t hit_time(const Engine* e, int c, int k) {
    const ChannelState& st = e->channels[c];
    if (st.hit_parity < 0) {
        uint64_t span = st.step_end > st.step_start ? st.step_end - st.step_start : 0;
        uint64_t hits = st.hit_count > 0 ? static_cast<uint64_t>(st.hit_count) : 1;
        return st.step_start + span * static_cast<uint64_t>(k) / (2 * hits);
    }
    // Every hit is one sixteenth: the hits after the first follow the swung sixteenth grid.
    uint64_t parity = static_cast<uint64_t>(st.hit_parity);
    // Distance from the step's start to the m-th sixteenth after it on the swung grid. For parity
    // 1 the first three hits lie at 0, one sixteenth, and one sixteenth + swing_offset; for parity
    // 0 at 0, swing_offset and two sixteenths.
    auto off = [&](uint64_t m) -> uint64_t {
        if (m == 0) return 0;
        uint64_t x = parity + m;
        return (x & ~1ull) * kSixteenth - parity * kSixteenth + ((x & 1) ? e->swing_offset : 0);
    };
    uint64_t h = static_cast<uint64_t>(k) / 2;
    if (!(k & 1)) return st.step_start + off(h);
    return st.step_start + (off(h) + off(h + 1)) / 2;
}

// Moves the clock to the first frame at or past next_event, or by max_frames if that comes first,
// and returns the frames taken, at least 1. A zero increment leaves the position alone but still
// uses up max_frames.
int clock_advance(Engine* e, int max_frames) {
    if (max_frames < 1) max_frames = 1;
    uint64_t inc = e->increment;
    int count = 0;
    if (inc == 0) {
        count = max_frames;
    } else {
        if (e->position < e->next_event && max_frames > 1) {
            // Jumps over the frames that stay short of the event, leaving at least one for the
            // loop. From 0 to an event at 1000 with increment 300, k = 999 / 300 = 3 reaches 900,
            // and the loop's one step ends at 1200 after 4 frames.
            uint64_t k = (e->next_event - e->position - 1) / inc;
            if (k > static_cast<uint64_t>(max_frames - 1)) k = static_cast<uint64_t>(max_frames - 1);
            e->position += k * inc;
            count = static_cast<int>(k);
        }
        do {
            e->position += inc;
            ++count;
        } while (count < max_frames && e->position < e->next_event);
    }
    e->frames_played += static_cast<uint32_t>(count);
    return count;
}

// Places a channel where its own grid says it should be at the engine's position, forgetting any
// shift made by a tie.
void refind_position(Engine* e, int c) {
    ChannelState& st = e->channels[c];
    if (e->position < st.origin) {
        set_unstarted(&st);
        return;
    }
    const Channel& ch = e->live.channels[c];
    int length = channel_length(e, c);
    uint64_t t = e->position - st.origin;
    FoundStep f = find_step(ch.division, t, e->swing_offset);
    // The random rule restarts from the plain count: a jump is not a draw.
    int s = loop_step(ch.loop_type == 2 ? 0 : ch.loop_type, length, static_cast<int64_t>(f.n), nullptr);
    st.time_offset = 0;
    st.counter_offset = 0;
    // Right at a step's start the step is left pending, one count back, so that process_events
    // enters it as new: its first hit sounds and its ties can fire.
    if (t < f.times.start + kDueTolerance) {
        st.step_counter = static_cast<int32_t>(f.n) - 1;
        st.pending_step = s;
        st.current_step = -1;
        st.cut_pending = 0;
        return;
    }
    st.pending_step = -1;
    st.step_counter = static_cast<int32_t>(f.n);
    st.step_start = f.times.start;
    st.step_end = f.times.end;
    make_current(e, c, s);
    // Hits that began before the position are skipped, not played late.
    while (st.hit_index < st.hit_count && st.next_hit + kDueTolerance <= t) {
        ++st.hit_index;
        st.next_hit = hit_time(e, c, 2 * st.hit_index);
    }
}

// One pass at the current position. The order matters: all channels advance first, then ties
// replace steps, and only then do cuts and hits act, so a tied channel plays its tied step and not
// the one it would have reached. A channel advances at most one step per pass; if it is still
// behind, next_event is not ahead of the position and clock_advance moves a single frame.
void process_events(Engine* e, const SampleStore* store, bool allow_hits) {
    const bool preview = e->preview_channel >= 0;

    for (int c = 0; c < kChannels; ++c) {
        ChannelState& st = e->channels[c];
        if (st.resync && st.step_counter >= 0 && !preview) refind_position(e, c);
        st.resync = 0;
    }

    uint8_t started[kChannels] = {};
    uint8_t advanced[kChannels] = {};
    uint64_t local[kChannels] = {};
    uint64_t next = kNoEvent;

    for (int c = 0; c < kChannels; ++c) {
        ChannelState& st = e->channels[c];
        uint64_t origin = st.origin;
        if (preview) {
            if (c != e->preview_channel) continue;
            // Once the previewed step has ended the channel schedules nothing, so next_event
            // becomes kNoEvent.
            if (st.step_counter >= 0 && e->position + kDueTolerance >= st.step_end) continue;  // one step only
            origin = 0;
        } else if (origin > e->position) {
            if (origin < next) next = origin;
            continue;
        }
        started[c] = 1;
        local[c] = e->position - origin;
        if (st.current_step >= 0 && !due(st.step_end, local[c])) continue;

        ++st.step_counter;
        int s;
        if (preview) {
            s = e->preview_step < 0 ? 0 : (e->preview_step >= kSteps ? kSteps - 1 : e->preview_step);
            int division = e->live.channels[c].division;
            st.step_start = 0;
            if (is_swing_division(division))
                st.step_end = (s & 1) ? 2 * kSixteenth - e->swing_offset : e->swing_offset;
            else
                st.step_end = division_length(division);
        } else {
            // Must come before make_current, which copies step_start into the first hit's time.
            set_step_times(e, c, static_cast<uint64_t>(st.step_counter));
            const Channel& ch = e->live.channels[c];
            if (st.pending_step >= 0)
                s = st.pending_step;
            else
                s = loop_step(ch.loop_type, channel_length(e, c),
                              static_cast<int64_t>(st.step_counter) + st.counter_offset, &st.seed);
            st.pending_step = -1;
        }
        make_current(e, c, s);
        advanced[c] = 1;
    }

    if (e->live.tie_count > 0 && !preview) fire_ties(e, started, advanced, local);

    for (int c = 0; c < kChannels; ++c) {
        if (!started[c]) continue;
        ChannelState& st = e->channels[c];
        // Inaudible channels and passes without hits still run through every step and hit, so
        // timing and trace stay the same and only the sound is withheld.
        const bool may_sound = st.audible && allow_hits;
        const bool muted = !st.audible;
        const uint64_t t = local[c];

        // The cut goes before the hit, or a cut due in the same pass would silence the note that
        // has just started.
        if (st.cut_pending && due(st.cut_time, t)) {
            st.cut_pending = 0;
            emit(e, kTraceHalfCut, c, st.current_step, muted, st.hit_index);
            if (may_sound) cut_note(&st);
        }
        if (st.hit_index < st.hit_count && due(st.next_hit, t)) {
            const Step& step = e->live.channels[c].steps[st.current_step];
            st.cut_pending = step.half_cut ? 1 : 0;
            // Taken before hit_index moves on, so it is the middle of the hit now starting.
            st.cut_time = hit_time(e, c, 2 * st.hit_index + 1);
            ++st.hit_index;
            st.next_hit = hit_time(e, c, 2 * st.hit_index);
            emit(e, hit_kind(step.state), c, st.current_step, muted, st.hit_index);
            trigger_hit(e, store, c, may_sound);
        }

        uint64_t when = st.step_end;
        if (st.hit_index < st.hit_count && st.next_hit < when) when = st.next_hit;
        if (st.cut_pending && st.cut_time < when) when = st.cut_time;
        // Brings the wake-up forward by the tolerance that due() allows, stopping at 0 because the
        // times are unsigned. Adding the origin then turns channel time into engine position.
        when = when > kDueTolerance ? when - kDueTolerance : 0;
        if (!preview) when += st.origin;
        if (when < next) next = when;
    }
    e->next_event = next;
}

// Starts at the time of the given step count on that channel's grid, and every other channel is
// placed to match. A step beyond the loop length wraps: count 10 in a forward loop of 8 plays step
// 2.
void play_from(Engine* e, const SampleStore* store, int channel, int step) {
    // Waiting changes go in first, so the position is worked out from the divisions and swing that
    // will play.
    if (e->apply_pending) engine_apply(e, store);
    if (channel < 0 || channel >= kChannels) channel = 0;
    if (step < 0) step = 0;
    if (step >= kSteps) step = kSteps - 1;
    const ChannelState& st = e->channels[channel];
    e->position = st.origin + step_time(e->live.channels[channel].division, static_cast<uint64_t>(step),
                                        e->swing_offset).start;
    for (RouteState& r : e->route_state) r.counter = -1;
    for (int c = 0; c < kChannels; ++c) refind_position(e, c);
    e->next_event = 0;
}

void play_at(Engine* e, const SampleStore* store, uint64_t position) {
    if (e->apply_pending) engine_apply(e, store);
    e->position = position;
    for (RouteState& r : e->route_state) r.counter = -1;
    for (int c = 0; c < kChannels; ++c) refind_position(e, c);
    // Drops the schedule made for the old position, so clock_advance cannot skip ahead towards it.
    e->next_event = 0;
}

// A channel of 0 or more puts process_events into preview mode, where origins, ties and loop rules
// are ignored. The step is stored as given and limited to the pattern when it is played.
void start_preview(Engine* e, int channel, int step) {
    engine_reset(e);
    e->preview_channel = channel;
    e->preview_step = step;
}
