#include "effects/echo.h"

#include <cstring>

namespace {

constexpr int32_t kUnityQ24 = 0x1000000;
constexpr int32_t kInputLimit = 196608;
constexpr uint32_t kRandomSeed = 502245;

// Sixty-fourth notes per synced division index.
static const int32_t kEchoDivisionSixtyFourths[8] = {16, 24, 8, 12, 4, 6, 2, 3};
static_assert(sizeof(kEchoDivisionSixtyFourths) / sizeof(kEchoDivisionSixtyFourths[0]) == 8);

inline int32_t abs32(int32_t v) { return v < 0 ? -v : v; }

inline uint32_t wrap_entry(int64_t k, uint32_t length) {
    // The wobbled read point stays within a line length of the write point, so one step finds it
    // without the division the remainder costs on every tape frame.
    const int64_t n = length;
    if (k >= 0 && k < n) return static_cast<uint32_t>(k);
    if (k < 0 && k >= -n) return static_cast<uint32_t>(k + n);
    int64_t r = k % n;
    return static_cast<uint32_t>(r < 0 ? r + length : r);
}

// (r * (depth >> 8)) >> 8 for the next random value r: 0..depth.
inline int32_t tape_random(uint32_t* state, int32_t depth) {
    uint32_t r = random_next(state);
    return static_cast<int32_t>((r * (static_cast<uint32_t>(depth) >> 8)) >> 8);
}

void clear_tape_walks(Echo* e) {
    e->wow_value = e->wow_target = e->wow_step = e->wow_count = 0;
    e->flutter_value = e->flutter_target = e->flutter_step = e->flutter_count = 0;
    e->read_offset = 0;
    e->random_state = kRandomSeed;
}

void update_tape_active(Echo* e) {
    e->tape_active = (e->tape_amount | e->read_offset | e->wow_value | e->wow_target | e->flutter_value |
                      e->flutter_target) != 0;
}

// Window and release of the feedback limiter: faster with more tape.
void set_limiter_speed(Echo* e, int32_t tape) {
    int32_t limit = 16 - 12 * tape / 100;
    int32_t window = 1, shift = 0;
    while (window * 2 <= limit) {
        window *= 2;
        ++shift;
    }
    e->release_divisor = static_cast<uint32_t>(15 - 13 * tape / 100);
    e->release_reciprocal = 0xFFFFFFFFu / e->release_divisor;
    if (window != e->window_mask + 1) {
        e->window_mask = window - 1;
        e->window_shift = shift;
        e->ring_index = 0;
        for (int i = 0; i < 16; ++i) e->gain_ring[i] = e->limiter_gain;
        e->ring_sum = e->limiter_gain * window;
        e->unity_count = e->limiter_gain == kUnityQ24 ? window : 0;
    }
}

void advance_tape(Echo* e) {
    if (e->wow_count == 0) {
        e->wow_value = e->wow_target;
        e->wow_target = tape_random(&e->random_state, e->wow_depth);
        e->wow_step = (e->wow_target - e->wow_value) / 8192;
        e->wow_count = 8192;
    }
    if (e->flutter_count == 0) {
        e->flutter_value = e->flutter_target;
        e->flutter_target = tape_random(&e->random_state, e->flutter_depth);
        e->flutter_step = (e->flutter_target - e->flutter_value) / 1024;
        e->flutter_count = 1024;
    }
    e->wow_value += e->wow_step;
    e->flutter_value += e->flutter_step;
    --e->wow_count;
    --e->flutter_count;
    int32_t t = e->wow_value + e->flutter_value;
    int32_t d = t - e->read_offset;
    if (d >= -255 && d <= 255) e->read_offset = t;
    else e->read_offset += d / 256;
    update_tape_active(e);
}

// ceil(diff / release divisor) through the reciprocal, with one correction step.
inline uint32_t release_step(const Echo* e, uint32_t diff) {
    uint32_t div = e->release_divisor;
    uint32_t q = static_cast<uint32_t>((static_cast<uint64_t>(diff) * e->release_reciprocal) >> 32);
    if (static_cast<uint64_t>(q + 1) * div <= diff) ++q;
    if (static_cast<uint64_t>(q) * div < diff) ++q;
    return q;
}

// Feedback limiter: returns the smoothed Q24 gain for the frame whose peak is p.
int32_t limiter_gain_for(Echo* e, uint32_t p) {
    while (e->queue_count > 0 && e->time - e->peak_times[e->queue_head] > kEchoLookahead) {
        e->queue_head = (e->queue_head + 1) & 15;
        --e->queue_count;
    }
    if (p > static_cast<uint32_t>(kEchoLimitLevel)) {
        while (e->queue_count > 0 && e->peak_queue[(e->queue_head + e->queue_count - 1) & 15] <= p)
            --e->queue_count;
        int32_t at = (e->queue_head + e->queue_count) & 15;
        e->peak_queue[at] = p;
        e->peak_times[at] = e->time;
        ++e->queue_count;
    } else if (e->queue_count == 0 && e->unity_count > e->window_mask) {
        return kUnityQ24;
    }
    int32_t target = kUnityQ24;
    if (e->queue_count > 0) {
        uint32_t peak = e->peak_queue[e->queue_head];
        if (peak != e->cached_peak) {
            e->cached_peak = peak;
            e->cached_gain = static_cast<uint32_t>(0x4800000000ull / peak);
        }
        target = static_cast<int32_t>(e->cached_gain);
    }
    if (target < e->limiter_gain) e->limiter_gain = target;
    else if (target > e->limiter_gain)
        e->limiter_gain += static_cast<int32_t>(release_step(e, static_cast<uint32_t>(target - e->limiter_gain)));
    if (e->limiter_gain == kUnityQ24) {
        if (e->unity_count < e->window_mask + 1) ++e->unity_count;
    } else {
        e->unity_count = 0;
    }
    e->ring_sum += e->limiter_gain - e->gain_ring[e->ring_index];
    e->gain_ring[e->ring_index] = e->limiter_gain;
    e->ring_index = (e->ring_index + 1) & e->window_mask;
    return e->ring_sum >> e->window_shift;
}

// One 32 kHz echo frame on input pair v; writes the wet output pair.
void echo_frame(Echo* e, const int32_t v[2], int32_t out[2]) {
    out[0] = out[1] = 0;
    bool input_zero = v[0] == 0 && v[1] == 0;
    if (e->silent && input_zero) return;
    e->silent = 0;
    bool quiet = input_zero;
    bool below_unity = e->feedback <= 65536;
    int32_t sample_quiet = below_unity ? 2 : 0;    // |sample| <= this counts as quiet
    int32_t state_quiet = below_unity ? 1023 : 0;  // |state| <= this counts as quiet

    const int16_t* line = e->buffer;
    uint32_t length = e->buffer_length;
    int32_t offset = e->read_offset;
    int32_t store[2];
    for (int s = 0; s < 2; ++s) {
        int32_t h;
        if (offset == 0) {
            h = line[e->position + s];
        } else {
            uint32_t k = wrap_entry(static_cast<int64_t>(e->position) + 2 * static_cast<int64_t>(offset >> 16) + s,
                                    length);
            uint32_t k2 = k + 2 >= length ? k + 2 - length : k + 2;
            h = line[k] + mul_split_q16(line[k2] - line[k], offset & 0xFFFF);
        }
        if (h < -sample_quiet || h > sample_quiet) quiet = false;
        int32_t x = clamp_i32(v[s], -kInputLimit, kInputLimit);
        int32_t f;
        if (below_unity) {
            f = mul_sign_q16(h, e->feedback);
        } else {
            f = static_cast<int32_t>(static_cast<int64_t>(h) * e->feedback / 65536);
        }
        int32_t u = (x + f) * 256;
        int32_t y1 = one_pole_step_scaled(&e->low_cut_state[s], u, e->low_cut_coef);
        int32_t y2 = one_pole_step_scaled(&e->high_cut_state[s], u - y1, e->high_cut_coef);
        store[s] = y2 >> 8;
        out[s] = mul_split_q16(h, e->wet_level);
    }
    if (e->tape_active) advance_tape(e);

    uint32_t p = static_cast<uint32_t>(abs32(store[0]));
    uint32_t pr = static_cast<uint32_t>(abs32(store[1]));
    if (pr > p) p = pr;
    int32_t gain = limiter_gain_for(e, p);

    ++e->time;
    int32_t* slot = e->lookahead[e->lookahead_index];
    int32_t leaving[2] = {slot[0], slot[1]};
    slot[0] = store[0];
    slot[1] = store[1];
    e->lookahead_index = e->lookahead_index + 1 == kEchoLookahead ? 0 : e->lookahead_index + 1;
    for (int s = 0; s < 2; ++s) {
        int32_t w = leaving[s];
        if (gain != kUnityQ24) w = static_cast<int32_t>(static_cast<int64_t>(w) * gain / kUnityQ24);
        int16_t stored = saturate16(w);
        e->buffer[e->position + s] = stored;
        if (stored < -sample_quiet || stored > sample_quiet) quiet = false;
        if (abs32(e->low_cut_state[s]) > state_quiet || abs32(e->high_cut_state[s]) > state_quiet) quiet = false;
    }

    e->silent_count = quiet ? e->silent_count + 1 : 0;
    if (e->silent_count > length / 2 + kEchoLookahead) e->silent = 1;
    e->position += 2;
    if (e->position >= length) e->position = 0;
}

}  // namespace

const int32_t kEchoTimeTable[kEchoTimeCount] = {
    128, 134, 141, 148, 156, 163, 172, 180, 189, 199,
    209, 219, 230, 242, 254, 267, 280, 294, 309, 324,
    341, 358, 376, 394, 414, 435, 457, 480, 504, 529,
    556, 583, 613, 643, 676, 710, 745, 783, 822, 863,
    906, 952, 999, 1050, 1102, 1158, 1216, 1277, 1341, 1408,
    1478, 1553, 1630, 1712, 1798, 1888, 1983, 2082, 2187, 2296,
    2412, 2533, 2660, 2793, 2933, 3080, 3235, 3397, 3567, 3746,
    3934, 4131, 4338, 4556, 4785, 5024, 5276, 5541, 5819, 6111,
    6417, 6739, 7077, 7432, 7805, 8196, 8607, 9039, 9492, 9968,
    10468, 10993, 11544, 12123, 12731, 13370, 14040, 14744, 15484, 16260,
    17076, 17932, 18832, 19776, 20768, 21809, 22903, 24052, 25258, 26525,
    27855, 29252, 30719, 32259, 33877, 35576, 37360, 39234, 41202, 43268,
    45438, 47717, 50110, 52623, 55262, 58033, 60944, 64000,
};
static_assert(sizeof(kEchoTimeTable) / sizeof(kEchoTimeTable[0]) == kEchoTimeCount);

int32_t echo_delay_frames(const EchoSettings& s) {
    if (!s.echo_sync) return kEchoTimeTable[clamp_i32(s.echo_time, 0, kEchoTimeCount - 1)];
    int64_t tempo = s.tempo < 1 ? 1 : s.tempo;
    int64_t m = tempo >= 45000 ? 1 : tempo >= 23000 ? 2 : tempo >= 12000 ? 4 : tempo >= 6000 ? 8 : 16;
    int64_t x = kEchoDivisionSixtyFourths[clamp_i32(s.echo_division, 0, 7)];
    int64_t d = (x * 1920000000 + 8 * m * tempo) / (16 * m * tempo);
    return d > kEchoMaxFrames ? kEchoMaxFrames : static_cast<int32_t>(d);
}

int32_t echo_feedback_q16(int32_t percent) { return (percent * 65536 + 50) / 100; }

void echo_init(Echo* echo, int16_t* buffer) {
    std::memset(echo, 0, sizeof(*echo));
    echo->buffer = buffer;
    echo_reset(echo);
}

void echo_reset(Echo* echo) {
    int16_t* buffer = echo->buffer;
    int32_t tape = echo->tape_amount;
    std::memset(echo, 0, sizeof(*echo));
    echo->buffer = buffer;
    echo->tape_amount = tape;
    echo->feedback_cap = 0x7FFFFFFF;
    echo->silent = 1;
    echo->limiter_gain = kUnityQ24;
    echo->high_cut_coef = 65536;
    echo->dry_gain = 65536;
    clear_tape_walks(echo);
    set_limiter_speed(echo, tape);
    update_tape_active(echo);
}

void echo_configure(Echo* echo, const EchoSettings& settings, bool needed) {
    if (needed || echo->buffer_length != 0) {
        uint32_t length = 2u * static_cast<uint32_t>(echo_delay_frames(settings) - kEchoLookahead);
        if (length != echo->buffer_length) {
            echo->buffer_length = length;
            std::memset(echo->buffer, 0, length * sizeof(int16_t));
            echo->position = 0;
            for (int s = 0; s < 2; ++s) {
                echo->previous_input[s] = echo->previous_output[s] = echo->current_output[s] = 0;
                echo->low_cut_state[s] = echo->high_cut_state[s] = 0;
            }
            echo->silent = 1;
            echo->silent_count = 0;
            // The look-ahead still holds feedback of the old line; drop it with the line.
            std::memset(echo->lookahead, 0, sizeof(echo->lookahead));
            echo->lookahead_index = 0;
            clear_tape_walks(echo);
        }
    }
    echo->active = echo->buffer_length != 0;
    echo_set_cuts(echo, settings.echo_low_cut, settings.echo_high_cut);
    echo_set_tape(echo, settings.echo_tape);
    echo_set_feedback(echo, echo_feedback_q16(settings.echo_feedback));
    echo_set_mix(echo, settings.echo_mix);
}

void echo_set_feedback(Echo* echo, int32_t feedback_q16) {
    echo->feedback = feedback_q16 < echo->feedback_cap ? feedback_q16 : echo->feedback_cap;
}

void echo_set_cap(Echo* echo, int32_t cap_q16) {
    echo->feedback_cap = cap_q16;
    if (echo->feedback > cap_q16) echo->feedback = cap_q16;
}

void echo_set_tape(Echo* echo, int32_t tape) {
    tape = clamp_i32(tape, 0, 100);
    echo->tape_amount = tape;
    int32_t wow = 96 * tape, flutter = 12 * tape;
    int32_t eighths = static_cast<int32_t>(echo->buffer_length / 8);
    if (echo->buffer_length < 864 && 108 * tape > 100 * eighths) {
        wow = 800 * eighths / 9;
        flutter = 100 * eighths / 9;
    }
    echo->wow_depth = static_cast<int32_t>(static_cast<int64_t>(wow) * 65536 / 100);
    echo->flutter_depth = static_cast<int32_t>(static_cast<int64_t>(flutter) * 65536 / 100);
    update_tape_active(echo);
    set_limiter_speed(echo, tape);
}

void echo_set_cuts(Echo* echo, int32_t low_cut_hz, int32_t high_cut_hz) {
    if (echo->active) {
        echo->low_cut_coef = one_pole_coef(low_cut_hz, 32000);
        echo->high_cut_coef = one_pole_coef(high_cut_hz, 32000);
    } else {
        echo->low_cut_coef = 0;
        echo->high_cut_coef = 65536;
    }
}

void echo_set_mix(Echo* echo, int32_t mix_percent) {
    int32_t mix = kPercentTable[clamp_i32(mix_percent, 0, 100)];
    int32_t wet = 2 * mix < 65536 ? 2 * mix : 65536;
    echo->wet_level = static_cast<int32_t>((static_cast<int64_t>(wet) * 29819) >> 16);
    echo->dry_gain = mix <= 32768 ? 65536 : (65536 - mix) * 2;
}

void echo_block(Echo* echo, const EffectClock* clock, const int32_t* input, int32_t* mix) {
    if (!echo->active) return;
    for (int i = 0; i < clock->frames; ++i) {
        const int32_t* in = input + 2 * i;
        if (echo->silent && (in[0] | in[1]) == 0 && echo_silent(echo)) continue;
        if (clock->tick[i]) {
            int32_t v[2], result[2];
            for (int s = 0; s < 2; ++s) v[s] = effect_lerp(echo->previous_input[s], in[s], clock->in_weight[i]);
            echo_frame(echo, v, result);
            for (int s = 0; s < 2; ++s) {
                echo->previous_output[s] = echo->current_output[s];
                echo->current_output[s] = result[s];
            }
        }
        for (int s = 0; s < 2; ++s) {
            echo->previous_input[s] = in[s];
            mix[2 * i + s] += effect_lerp(echo->previous_output[s], echo->current_output[s], clock->out_weight[i]);
        }
    }
}

bool echo_silent(const Echo* echo) {
    return echo->silent && (echo->previous_input[0] | echo->previous_input[1] | echo->previous_output[0] |
                            echo->previous_output[1] | echo->current_output[0] | echo->current_output[1]) == 0;
}
