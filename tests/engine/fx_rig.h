// An engine rig that also keeps the main bus of every rendered frame (after the effects, before
// the master stage), and the sequences the effect tests start from.
#pragma once
#include <cstdlib>
#include <vector>

#include "engine_rig.h"

struct FxRig : EngineRig {
    std::vector<int32_t> main;  // interleaved stereo, one pair per rendered frame

    FxRig() {
        if (!e) return;
        e->trace.mixed = [](void* u, const int32_t* bus, int n) {
            FxRig* rig = static_cast<FxRig*>(static_cast<EngineRig*>(u));
            rig->main.insert(rig->main.end(), bus, bus + 2 * n);
        };
    }
    // Renders into a 16-bit buffer that is returned; new hits only before frame `hits_until`.
    std::vector<int16_t> render(uint32_t frames, uint32_t hits_until = kNoFrameLimit) {
        std::vector<int16_t> out(2 * static_cast<size_t>(frames));
        RenderRequest r = default_request();
        uint32_t done = 0;
        while (done < frames) {
            uint32_t n = frames - done < 1024 ? frames - done : 1024;
            r.no_new_hits = e->frames_played >= hits_until;
            render_block(e, &store, out.data() + 2 * done, n, r);
            done += n;
        }
        return out;
    }
    // First frame at or after `from` whose main-bus pair is not zero, or -1.
    long first_sound(size_t from = 0) const {
        for (size_t i = from; 2 * i + 1 < main.size(); ++i)
            if (main[2 * i] != 0 || main[2 * i + 1] != 0) return static_cast<long>(i);
        return -1;
    }
    // Last frame whose main-bus pair is not zero, or -1.
    long last_sound() const {
        for (size_t i = main.size() / 2; i-- > 0;)
            if (main[2 * i] != 0 || main[2 * i + 1] != 0) return static_cast<long>(i);
        return -1;
    }
    int64_t energy(size_t from, size_t to) const {
        int64_t sum = 0;
        for (size_t i = 2 * from; i < 2 * to && i < main.size(); ++i) sum += std::llabs(main[i]);
        return sum;
    }
};

// 120 bpm, every step empty but channel 1's first, a note at volume 100 with the given send.
inline Sequence one_hit(int send) {
    Sequence s = quiet_sequence(120000, 50);
    s.channels[0].volume = 100;
    s.channels[0].steps[0].state = kStepNote;
    s.channels[0].steps[0].send = static_cast<uint8_t>(send);
    return s;
}
