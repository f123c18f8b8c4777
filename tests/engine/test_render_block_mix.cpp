// The channel mix in one pass: main, echo and reverb buses, the dry gains, the residual merge and
// the level capture, on exact integers against the rules sample by sample.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "engine/voice.h"
#include "engine_rig.h"
#include "model/numeric.h"

namespace {

// The send takes bits 0 and 1, dist bits 2 to 8 and mod bits 9 to 15, so mod and dist must stay
// within 0 to 127. For mod 60, dist 0, send 1 the key is 60 * 512 + 1 = 30721; shifting it right
// by 9 gives 60 back, and its low two bits give 1.
int32_t key_of(int mod, int dist, int send) { return ((mod * 128) + dist) * 4 + send; }

std::vector<int32_t> mix_input(uint32_t seed) {
    std::vector<int32_t> v(2 * kChunkFrames);
    // Range ends first (beyond 2^30 too), then noise of every size up to 2^30.
    static const int32_t kEdges[] = {0, -1, 1, 65535, -65536, 65536, -65535, 2097152, -2097152, 1073741823,
                                     -1073741824, 32767, -32768, 12345, -54321, 7, -2000000000, 2000000000, -2147000000, -1500000001};
    for (size_t i = 0; i < v.size(); ++i) {
        if (i < sizeof(kEdges) / sizeof(kEdges[0])) {
            v[i] = kEdges[i];
        } else {
            const uint32_t bits = random_next(&seed) << 16 | random_next(&seed);
            // The shift runs from 1 to 24 and starts over, so neighbouring samples differ widely
            // in size: up to 2^30 either way at shift 1, but only -128 to 127 at shift 24.
            v[i] = static_cast<int32_t>(bits) >> (1 + (i % 24));
        }
    }
    return v;
}

TEST(MixPass, PlainKeysAgainstTheRule) {
    struct Case {
        const char* name;
        int send;          // the key's step send
        bool aura;
        int32_t dry_gain;  // the echo's (send 1) or aura's (send 2 with aura) dry gain
    };
    static const Case kCases[] = {
        {"dry", 0, false, 65536},
        {"echo at unity", 1, false, 65536},
        {"echo silent dry", 1, false, 0},
        {"echo, smallest dry", 1, false, 1},
        {"echo, below the top bit", 1, false, 32767},
        {"echo, half", 1, false, 32768},
        {"echo, odd", 1, false, 40001},
        {"echo, largest below unity", 1, false, 65535},
        {"echo, negative dry", 1, false, -3},
        {"reverb", 2, false, 12345},  // without the aura its dry gain does not apply
        {"aura", 2, true, 23456},
        {"aura at unity", 2, true, 65536},
    };
    // Lengths up to 7 read at most 14 samples, all from the edge table. The four edges beyond 2^30
    // sit at samples 16 to 19, so only the lengths 127 and 128 reach them.
    static const int kLengths[] = {1, 2, 3, 4, 5, 6, 7, 127, 128};
    for (const Case& c : kCases) {
        for (int n : kLengths) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << n << " frames");
            EngineRig rig;
            Sequence s = quiet_sequence(120000, 50);
            engine_set_sequence(rig.e, s);
            engine_apply(rig.e, &rig.store);
            // The gains and the aura flag are set after engine_apply, so that nothing it derives
            // from the sequence replaces them. Both gains get the same value; the key and the flag
            // alone decide whether it counts.
            rig.e->echo.dry_gain = c.dry_gain;
            rig.e->aura.active = c.aura ? 1 : 0;
            rig.e->aura.dry_gain = c.dry_gain;
            const std::vector<int32_t> x = mix_input(11u + static_cast<uint32_t>(n));
            std::vector<int32_t> before[kBusCount];
            for (int b = 0; b < kBusCount; ++b) {
                before[b] = mix_input(100u + static_cast<uint32_t>(b));
                // The worst sum is at sample 18, where the input is -2147000000 and the shifted
                // bus value -2048: -2147002048 still fits in 32 bits.
                for (int32_t& v : before[b]) v >>= 20;  // room for the sums
                std::memcpy(rig.e->buses[b], before[b].data(), sizeof(int32_t) * before[b].size());
            }
            rig.e->distortion_used = 0;
            mix_to_buses(rig.e, x.data(), n, key_of(0, 0, c.send));
            // Gains are 16-bit fractions with 65536 as unity. The reverb case sets 12345 but must
            // still come out at unity, because its aura flag is off.
            const int32_t dry = c.send == 1 || (c.send == 2 && c.aura) ? c.dry_gain : 65536;
            for (int i = 0; i < 2 * kChunkFrames; ++i) {
                const bool in = i < 2 * n;
                // Samples from 2 * n on must keep their old bus value, which catches a mix that
                // runs past a short chunk. A gain of 0 or below still goes through the
                // multiplication; only unity and above skips it.
                const int32_t main = before[kBusMain][i] + (in ? (dry < 65536 ? mul_split_q16(x[i], dry) : x[i]) : 0);
                ASSERT_EQ(rig.e->buses[kBusMain][i], main) << i;
                // The echo bus takes the input at full level; the dry gain acts on the main bus
                // alone.
                ASSERT_EQ(rig.e->buses[kBusEcho][i], before[kBusEcho][i] + (in && c.send == 1 ? x[i] : 0)) << i;
                ASSERT_EQ(rig.e->buses[kBusReverb][i], before[kBusReverb][i] + (in && c.send == 2 ? x[i] : 0)) << i;
                ASSERT_EQ(rig.e->buses[kBusDistortion][i], before[kBusDistortion][i]) << i;
                ASSERT_EQ(rig.e->buses[kBusModulation][i], before[kBusModulation][i]) << i;
            }
            EXPECT_EQ(rig.e->distortion_used, 0);
        }
    }
}

// A channel whose new note replaces a sounding one: render_channel's buses and capture against
// the voice and the residual rendered apart, summed when their keys match, and mixed by the rule.
TEST(MixPass, ChannelWithResidualAgainstItsParts) {
    struct Case {
        const char* name;
        int first_send, second_send;  // the sends of steps 0 and 1
        int echo_mix;
        int pan;
        int mod_send;
        int n;
        bool stop;  // cut the new note too: only the residual sounds
    };
    static const Case kCases[] = {
        {"merged, dry", 0, 0, 50, 30, 0, 128, false},
        {"merged, echo at mix 75", 1, 1, 75, -40, 0, 127, false},
        {"merged, echo at mix 100", 1, 1, 100, 0, 0, 5, false},
        {"apart, echo then dry", 1, 0, 75, 20, 0, 64, false},
        {"apart, dry then reverb", 0, 2, 50, 0, 0, 33, false},
        {"merged, with a modulation send", 0, 0, 50, 10, 60, 128, false},
        {"residual alone", 1, 0, 80, -10, 0, 128, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        std::vector<int16_t>& pcm = rig.sound[0];
        // This sizes the sound and sets up the slot; the loop below then overwrites the samples in
        // place, without resizing, so the slot's pointer stays valid. At 30000 frames the sound
        // outlasts step 0, and step 1 has a ringing note to replace.
        rig.load_constant(0, 0, 30000);
        uint32_t seed = 5;
        for (int16_t& v : pcm) v = static_cast<int16_t>(random_next(&seed) - 32768);
        Sequence s = quiet_sequence(120000, 50);
        s.echo_mix = c.echo_mix;
        s.channels[0].volume = 100;
        s.channels[0].pan = c.pan;
        s.channels[0].mod_send = c.mod_send;
        s.channels[0].steps[0].state = kStepAccent;
        s.channels[0].steps[0].send = static_cast<uint8_t>(c.first_send);
        s.channels[0].steps[1].state = kStepNote;
        s.channels[0].steps[1].send = static_cast<uint8_t>(c.second_send);
        s.accent_boost = 200;
        engine_set_sequence(rig.e, s);
        rig.run(5513);  // up to the frame of step 1
        // The run stops with step 1 due but not yet handled. Handling it by hand leaves the new
        // note and the old one's residual unrendered, ready to be copied.
        ASSERT_GE(rig.e->position, rig.e->next_event);
        process_events(rig.e, &rig.store, true);
        ChannelState& st = rig.e->channels[0];
        if (c.stop) stop_voice(&st);
        // With no residual left the case would prove nothing, so it must be non-zero even after
        // the new note has been stopped.
        ASSERT_NE(st.voice.residual[0], 0);
        const int n = clock_advance(rig.e, c.n);
        ASSERT_EQ(n, c.n);

        // The parts, on a copy of the channel.
        ChannelState copy = st;
        std::vector<int32_t> residual(2 * static_cast<size_t>(n)), note(2 * static_cast<size_t>(n), 0);
        ASSERT_TRUE(voice_render_residual(&copy.voice, residual.data(), n));
        // The copy's voice moves on by n frames here, and its residual did above, while the real
        // channel stays put until render_channel. The two must end in the same state.
        if (copy.voice.playing) render_voice(nullptr, &copy, &rig.store.slots[0], note.data(), n);
        const int32_t note_key = st.voice.send_key | st.voice.note_send;
        // Two signals may be summed before the mix only if their keys match, since the key picks
        // both the gains and the buses. Sends 1 then 0 differ in the low bits, so that pair stays
        // apart.
        const bool merged = !c.stop && st.voice.residual_key == note_key;
        std::vector<int32_t> expect[kBusCount];
        for (auto& b : expect) b.assign(2 * kChunkFrames, 0);
        std::vector<int32_t> peaks(static_cast<size_t>(n));
        auto mix = [&](const std::vector<int32_t>& x, int32_t key) {
            const int32_t m = kPercentTable[(key >> 9) & 127];
            const int32_t wet = crossfade_wet(m), dry = crossfade_dry(m);
            const int send = key & 3;
            const int32_t step_dry = send == 1 ? rig.e->echo.dry_gain : 65536;
            for (int i = 0; i < 2 * n; ++i) {
                // Adding 32768 before the shift rounds to nearest, and the product needs 64 bits.
                // The wet part is taken from the untouched input, not from the dry result.
                expect[kBusModulation][i] += static_cast<int32_t>((static_cast<int64_t>(x[i]) * wet + 32768) >> 16);
                int32_t r = x[i];
                if (dry < 65536) r = static_cast<int32_t>((static_cast<int64_t>(r) * dry + 32768) >> 16);
                // The step's dry gain comes after the crossfade's. Each multiplication rounds, so
                // swapping them could change the last bit and fail the exact comparison.
                if (step_dry < 65536) r = mul_split_q16(r, step_dry);
                expect[kBusMain][i] += r;
                if (send == 1) expect[kBusEcho][i] += x[i];
                if (send == 2) expect[kBusReverb][i] += x[i];
            }
        };
        std::vector<int32_t> heard = c.stop ? residual : note;
        // Merging must come before the gains, because rounding a sum differs from summing rounded
        // parts. At half gain, samples 1 and 1 give 1 + 1 = 2 when mixed apart, but 2 * 0.5 = 1
        // when merged.
        if (merged)
            for (int i = 0; i < 2 * n; ++i) heard[i] += residual[i];
        for (int f = 0; f < n; ++f) {
            const int32_t l = heard[2 * f] < 0 ? -heard[2 * f] : heard[2 * f];
            const int32_t r = heard[2 * f + 1] < 0 ? -heard[2 * f + 1] : heard[2 * f + 1];
            // The capture holds one value a frame, the louder side's magnitude. When the keys
            // differ it follows the note alone, without the residual.
            peaks[f] = l > r ? l : r;
        }
        mix(heard, c.stop ? st.voice.residual_key : note_key);
        if (!c.stop && !merged) mix(residual, st.voice.residual_key);

        std::memset(rig.e->buses, 0, sizeof rig.e->buses);
        // A peak is never negative, so a frame that render_channel leaves unwritten keeps -1 and
        // cannot match.
        std::vector<int32_t> capture(kChunkFrames, -1);
        ASSERT_TRUE(render_channel(rig.e, &rig.store, 0, n, capture.data()));
        for (int b = 0; b < kBusCount; ++b)
            for (int i = 0; i < 2 * kChunkFrames; ++i) ASSERT_EQ(rig.e->buses[b][i], expect[b][i]) << "bus " << b << " " << i;
        for (int f = 0; f < n; ++f) ASSERT_EQ(capture[f], peaks[f]) << f;
        EXPECT_EQ(st.voice.pos, copy.voice.pos);
        EXPECT_EQ(st.voice.residual[0], copy.voice.residual[0]);
        EXPECT_EQ(st.voice.residual[1], copy.voice.residual[1]);
        // The case is what it says: the residual and the note are apart or together as named.
        EXPECT_EQ(merged, std::strncmp(c.name, "merged", 6) == 0);
    }
}

}  // namespace
