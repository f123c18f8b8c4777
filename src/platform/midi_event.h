// MIDI as the period callback sees it: short messages stamped with their frame within the
// period, in and out. Plain records, filled and read by the audio backend; no allocation.
#pragma once
#include <cstdint>

struct MidiEvent {
    uint32_t frame;    // offset within the period
    uint8_t size;      // 1..3
    uint8_t bytes[3];
};

constexpr int kMidiPeriodEvents = 512;  // each way per period; more are dropped

// One period's MIDI: what came in on midi_in (frame order) and room for what goes out on
// midi_out (kept in frame order by whoever adds to it).
struct MidiPeriod {
    const MidiEvent* in;
    int in_count;
    MidiEvent* out;
    int out_count;
    uint8_t in_connected;  // something is connected to midi_in: a note may come on any frame
};

// Adds a message to the period's output in frame order (after those of the same frame); false
// when the period is full.
inline bool midi_out_add(MidiPeriod* p, uint32_t frame, uint8_t b0, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t size = 1) {
    if (p->out_count >= kMidiPeriodEvents) return false;
    int at = p->out_count++;
    while (at > 0 && p->out[at - 1].frame > frame) {
        p->out[at] = p->out[at - 1];
        --at;
    }
    p->out[at] = {frame, size, {b0, b1, b2}};
    return true;
}
