// An engine on its own arena with an empty sample store, and a recorder for its event trace.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/render_block.h"
#include "samples/sample_store.h"

struct EngineRig {
    Arena arena{};
    Engine* e = nullptr;
    SampleStore store{};
    std::vector<TraceEvent> events;
    std::vector<std::pair<uint32_t, int>> chunks;  // first frame, length

    EngineRig() {
        if (arena_reserve(&arena, kGeneralArenaSize)) e = engine_create(&arena);
        if (e) {
            e->trace.record = [](void* u, const TraceEvent& ev) { static_cast<EngineRig*>(u)->events.push_back(ev); };
            e->trace.user = this;
        }
    }
    ~EngineRig() { arena_release(&arena); }
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    void record_chunks() {
        e->trace.chunk = [](void* u, uint32_t first, int n) { static_cast<EngineRig*>(u)->chunks.push_back({first, n}); };
    }
    // Puts a sound of `frames` samples, all `value`, into slot k.
    std::vector<int16_t> sound[kSlotCount];
    void load_constant(int k, int16_t value, uint32_t frames) {
        sound[k].assign(frames, value);
        SampleSlot& slot = store.slots[k];
        slot = SampleSlot{};
        slot.pcm = sound[k].data();
        slot.frames = frames;
        slot.rate = 44100;
        slot.source_format = kFormatPcm;
        slot.source_channels = 1;
    }
    void run(uint32_t frames) { render_block(e, &store, nullptr, frames, default_request()); }

    // Trace lines as "FRAME CHANNEL STEP EVENT N[ muted]" (channel and step 1-based).
    std::vector<std::string> lines(int channel = -1) const {
        std::vector<std::string> out;
        for (const TraceEvent& ev : events) {
            if (channel >= 0 && ev.channel != channel) continue;
            char buf[64];
            std::snprintf(buf, sizeof buf, "%u %d %d %s %d%s", ev.frame, ev.channel + 1, ev.step + 1,
                          trace_kind_name(ev.kind), ev.number, ev.muted ? " muted" : "");
            out.push_back(buf);
        }
        return out;
    }
    // Frames of channel c's hits of the given kind.
    std::vector<uint32_t> frames(int c, int kind) const {
        std::vector<uint32_t> out;
        for (const TraceEvent& ev : events)
            if (ev.channel == c && ev.kind == kind) out.push_back(ev.frame);
        return out;
    }
    std::vector<int> steps(int c) const {
        std::vector<int> out;
        for (const TraceEvent& ev : events)
            if (ev.channel == c && ev.kind != kTraceTie && ev.kind != kTraceHalfCut && ev.number == 1)
                out.push_back(ev.step);
        return out;
    }
};

// A default sequence at a tempo and swing with every step of every channel empty.
inline Sequence quiet_sequence(int tempo, int swing) {
    Sequence s;
    init_sequence(&s);
    s.tempo = tempo;
    s.swing = swing;
    for (Channel& c : s.channels) {
        c.delay = 0;
        c.division = 0;
        c.length = 16;
        c.loop_type = 0;
        c.mute = c.solo = 0;
        for (Step& st : c.steps) {
            st = Step{};
            st.volume = 8;
            st.retrig = 1;
        }
    }
    return s;
}

inline void fill_steps(Channel* c, uint8_t state, int retrig = 1) {
    for (Step& st : c->steps) {
        st.state = state;
        st.retrig = static_cast<uint8_t>(retrig);
    }
}
