// jack_midi: the tests' MIDI partner of zav on a JACK server. Two clients in one process, so that
// neither waits a period for the other: "msend" sends MIDI on its port out (notes, or a clock with
// Start and Stop at a tempo, with jitter or a ramp), and "mrec" records what reaches its MIDI port
// in and when sound starts on its audio ports in_1..in_N, every frame on the server's own count.
// Once out (when it has something to send) and in or in_1 are connected it waits 8 periods, then
// sends, and after --frames
// frames writes a log: "sent F b0 b1 b2", "midi F b0 b1 b2", "onset P F" (port P sounds after 32
// silent frames or more); LOG.ready appears once its ports can be connected. It never starts a
// server.
//   jack_midi --frames F [--ports N] [--note OFFSET:NOTE:VELOCITY[:CHANNEL]]... [--period-offset]
//             [--clock BPM_THOUSANDTHS[:TO] --beats B [--jitter FRAMES] [--seed S]] --log FILE
//   jack_midi --click FILE.wav      writes a 256-frame mono click (16000) for pads and steps
#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Ev {
    uint64_t frame;  // relative to the start (then absolute once started)
    uint8_t size;
    uint8_t b[3];
};

constexpr int kMaxPorts = 8;
constexpr size_t kMaxLog = 200000;

jack_client_t* g_send;
jack_client_t* g_rec;
jack_port_t* g_out;
jack_port_t* g_min;
jack_port_t* g_ain[kMaxPorts];
int g_ports;
std::vector<Ev> g_plan;       // what to send, frames relative to the start
std::atomic<uint64_t> g_start{0};  // absolute frame of the start, 0 = not yet
std::atomic<int> g_ready_cycles{0};
size_t g_next;
std::vector<Ev> g_got;        // midi received
std::atomic<size_t> g_got_n{0};
std::vector<uint64_t> g_onsets;  // port << 56 | frame
std::atomic<size_t> g_onset_n{0};
long g_silent[kMaxPorts];
std::atomic<uint64_t> g_rec_frame{0};

int on_send(jack_nframes_t n, void*) {
    void* buf = jack_port_get_buffer(g_out, n);
    jack_midi_clear_buffer(buf);
    const uint64_t now = jack_last_frame_time(g_send);
    uint64_t start = g_start.load();
    if (!start) {
        const bool connected = (g_plan.empty() || jack_port_connected(g_out) > 0) &&
                               (jack_port_connected(g_min) > 0 || (g_ports > 0 && jack_port_connected(g_ain[0]) > 0));
        if (connected && g_ready_cycles.fetch_add(1) >= 8) {
            start = now + n;  // the next period's first frame
            g_start.store(start);
        }
        return 0;
    }
    while (g_next < g_plan.size() && start + g_plan[g_next].frame < now + n) {
        const Ev& e = g_plan[g_next++];
        const uint64_t at = start + e.frame;
        if (at < now) continue;  // (never: the plan starts at the start)
        jack_midi_event_write(buf, static_cast<jack_nframes_t>(at - now), e.b, e.size);
    }
    return 0;
}

int on_rec(jack_nframes_t n, void*) {
    const uint64_t now = jack_last_frame_time(g_rec);
    void* buf = jack_port_get_buffer(g_min, n);
    const uint32_t count = jack_midi_get_event_count(buf);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t ev;
        if (jack_midi_event_get(&ev, buf, i) != 0) continue;
        size_t k = g_got_n.load();
        if (k >= kMaxLog) break;
        Ev& e = g_got[k];
        e.frame = now + ev.time;
        e.size = static_cast<uint8_t>(ev.size > 3 ? 3 : ev.size);
        for (int b = 0; b < 3; ++b) e.b[b] = b < static_cast<int>(ev.size) ? ev.buffer[b] : 0;
        g_got_n.store(k + 1);
    }
    for (int p = 0; p < g_ports; ++p) {
        const float* in = static_cast<const float*>(jack_port_get_buffer(g_ain[p], n));
        for (jack_nframes_t i = 0; i < n; ++i) {
            if (in[i] == 0.0f) {
                ++g_silent[p];
                continue;
            }
            if (g_silent[p] >= 32) {
                size_t k = g_onset_n.load();
                if (k < kMaxLog) {
                    g_onsets[k] = (static_cast<uint64_t>(p + 1) << 56) | (now + i);
                    g_onset_n.store(k + 1);
                }
            }
            g_silent[p] = 0;
        }
    }
    g_rec_frame.store(now + n);
    return 0;
}

bool write_click(const char* path) {
    const uint32_t frames = 256, data = frames * 2;
    unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                           0x44, 0xAC, 0, 0, 0x88, 0x58, 0x01, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    const uint32_t riff = 36 + data;
    std::memcpy(h + 4, &riff, 4);
    std::memcpy(h + 40, &data, 4);
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fwrite(h, 1, 44, f);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t v = 16000;
        std::fwrite(&v, 2, 1, f);
    }
    return std::fclose(f) == 0;
}

uint32_t g_seed = 1;
long jitter(long amount) {
    if (amount <= 0) return 0;
    g_seed = g_seed * 1664525u + 1013904223u;
    return static_cast<long>((g_seed >> 16) % static_cast<uint32_t>(2 * amount + 1)) - amount;
}

// Start, 24 ticks a beat for `beats` beats (tempo from `from` to `to` in a straight line over
// them), Stop one tick later; every tick but the first moved by up to +-jitter frames.
void plan_clock(long from, long to, long beats, long jit) {
    const uint64_t lead = 200;  // room for the first ticks' jitter
    const long ticks = beats * 24;
    double t = 0;
    g_plan.push_back({lead, 1, {0xFA, 0, 0}});
    for (long k = 0; k <= ticks; ++k) {
        long j = k == 0 ? 0 : jitter(jit);
        g_plan.push_back({lead + static_cast<uint64_t>(static_cast<long>(t) + j), 1, {0xF8, 0, 0}});
        const double tempo = static_cast<double>(from) + static_cast<double>(to - from) * static_cast<double>(k) / static_cast<double>(ticks);
        t += 110250000.0 / tempo;
    }
    g_plan.push_back({lead + static_cast<uint64_t>(t), 1, {0xFC, 0, 0}});
    // jitter may reorder nothing: it stays below half a tick at any tempo asked of it
}

}  // namespace

int main(int argc, char** argv) {
    long frames = 0, beats = 0, jit = 0, from = 0, to = 0;
    const char* log = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* next = i + 1 < argc ? argv[i + 1] : "";
        if (!std::strcmp(argv[i], "--click")) return write_click(next) ? 0 : 1;
        if (!std::strcmp(argv[i], "--frames")) frames = std::atol(next), ++i;
        else if (!std::strcmp(argv[i], "--ports")) g_ports = std::atoi(next), ++i;
        else if (!std::strcmp(argv[i], "--log")) log = next, ++i;
        else if (!std::strcmp(argv[i], "--beats")) beats = std::atol(next), ++i;
        else if (!std::strcmp(argv[i], "--jitter")) jit = std::atol(next), ++i;
        else if (!std::strcmp(argv[i], "--seed")) g_seed = static_cast<uint32_t>(std::atol(next)), ++i;
        else if (!std::strcmp(argv[i], "--clock")) {
            from = std::atol(next);
            const char* colon = std::strchr(next, ':');
            to = colon ? std::atol(colon + 1) : from;
            ++i;
        } else if (!std::strcmp(argv[i], "--note")) {
            long off = 0, note = 0, vel = 0, ch = 1;
            if (std::sscanf(next, "%ld:%ld:%ld:%ld", &off, &note, &vel, &ch) < 3) return 2;
            g_plan.push_back({static_cast<uint64_t>(off), 3,
                              {static_cast<uint8_t>(0x90 | ((ch - 1) & 15)), static_cast<uint8_t>(note), static_cast<uint8_t>(vel)}});
            ++i;
        } else {
            std::fprintf(stderr, "jack_midi: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (frames < 1 || !log || g_ports < 0 || g_ports > kMaxPorts) {
        std::fprintf(stderr, "usage: jack_midi --frames F [--ports N] [--note O:N:V[:C]]... [--clock T[:T2] --beats B] --log FILE\n");
        return 2;
    }
    if (from > 0) plan_clock(from, to, beats, jit);
    std::stable_sort(g_plan.begin(), g_plan.end(), [](const Ev& a, const Ev& b) { return a.frame < b.frame; });
    g_got.resize(kMaxLog);
    g_onsets.resize(kMaxLog);
    jack_status_t status{};
    g_send = jack_client_open("msend", JackNoStartServer, &status);
    g_rec = jack_client_open("mrec", JackNoStartServer, &status);
    if (!g_send || !g_rec) {
        std::fprintf(stderr, "jack_midi: no server (status 0x%x)\n", static_cast<unsigned>(status));
        return 1;
    }
    g_out = jack_port_register(g_send, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    g_min = jack_port_register(g_rec, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    for (int p = 0; p < g_ports; ++p) {
        char name[16];
        std::snprintf(name, sizeof name, "in_%d", p + 1);
        g_ain[p] = jack_port_register(g_rec, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    jack_set_process_callback(g_send, on_send, nullptr);
    jack_set_process_callback(g_rec, on_rec, nullptr);
    if (jack_activate(g_send) || jack_activate(g_rec)) return 1;
    // Ports of a client that is not active yet cannot be connected: LOG.ready says they can.
    const std::string ready = std::string(log) + ".ready";
    if (FILE* r = std::fopen(ready.c_str(), "w")) std::fclose(r);
    for (int waited = 0; waited < 60000; ++waited) {
        const uint64_t start = g_start.load();
        if (start && g_rec_frame.load() >= start + static_cast<uint64_t>(frames)) break;
        usleep(1000);
    }
    const uint64_t start = g_start.load();
    jack_client_close(g_send);
    jack_client_close(g_rec);
    FILE* f = std::fopen(log, "w");
    if (!f) return 1;
    std::fprintf(f, "start %llu\n", static_cast<unsigned long long>(start));
    for (const Ev& e : g_plan)
        std::fprintf(f, "sent %llu %u %u %u\n", static_cast<unsigned long long>(start + e.frame), e.b[0], e.b[1], e.b[2]);
    for (size_t i = 0; i < g_got_n.load(); ++i)
        std::fprintf(f, "midi %llu %u %u %u\n", static_cast<unsigned long long>(g_got[i].frame), g_got[i].b[0], g_got[i].b[1], g_got[i].b[2]);
    for (size_t i = 0; i < g_onset_n.load(); ++i)
        std::fprintf(f, "onset %llu %llu\n", static_cast<unsigned long long>(g_onsets[i] >> 56),
                     static_cast<unsigned long long>(g_onsets[i] & ((1ull << 56) - 1)));
    std::fclose(f);
    if (!start) {
        std::fprintf(stderr, "jack_midi: never connected\n");
        return 1;
    }
    return 0;
}
