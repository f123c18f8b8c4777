// The JACK client over libjack. The process callback converts the sink's 16-bit frames to the
// ports' floats (x / 32768, exact both ways) and never waits, allocates or does I/O: every
// buffer is static and the sink promises the same.
#include "platform/jack_audio.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// Sizes the static buffers below. jack_output_open lowers a larger request to this, so the sink is
// not asked for more frames than g_master holds.
constexpr uint32_t kMaxFrames = 4096;
constexpr int kStemPorts = 2 * kJackStemChannels;

// A null client means closed. The ports, the sink and max_frames are set before jack_activate and
// then read by the process callback without a lock; the atomics carry what the callbacks change
// while other threads read it.
struct JackOutput {
    jack_client_t* client = nullptr;
    jack_port_t* out[2] = {};
    jack_port_t* stems[kStemPorts] = {};
    jack_port_t* midi_in = nullptr;
    jack_port_t* midi_out = nullptr;
    JackPeriodSink sink = {};
    uint32_t max_frames = 0;
    std::atomic<uint32_t> period{0};
    std::atomic<uint32_t> xruns{0};
    std::atomic<bool> gone{false};
    std::atomic<uint64_t> cycles{0};
};

JackOutput g_jack;
int16_t g_master[2 * kMaxFrames];
// One block per stem channel, each with left and right samples in turn.
int32_t g_stems[kJackStemChannels * 2 * kMaxFrames];
MidiEvent g_midi_in[kMidiPeriodEvents];
MidiEvent g_midi_out[kMidiPeriodEvents];

// The period's short messages from midi_in; system exclusive and longer messages are left out.
int read_midi_in(void* buffer) {
    int count = 0;
    const uint32_t n = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < n && count < kMidiPeriodEvents; ++i) {
        jack_midi_event_t ev;
        // A first byte below 0x80 is no status byte. The test for 0xF0 is needed besides the size
        // limit, since a system exclusive message can be as short as three bytes.
        if (jack_midi_event_get(&ev, buffer, i) != 0 || ev.size < 1 || ev.size > 3 || ev.buffer[0] < 0x80 ||
            ev.buffer[0] == 0xF0)
            continue;
        MidiEvent& m = g_midi_in[count++];
        m.frame = ev.time;
        m.size = static_cast<uint8_t>(ev.size);
        // g_midi_in is used again each period, so the unused bytes are zeroed to keep those of an
        // older message out.
        for (size_t b = 0; b < 3; ++b) m.bytes[b] = b < ev.size ? ev.buffer[b] : 0;
    }
    return count;
}

void write_midi_out(void* buffer, const MidiPeriod& p, jack_nframes_t n) {
    // JACK wants an output MIDI buffer cleared in every cycle before events are written, also when
    // there are none to write.
    jack_midi_clear_buffer(buffer);
    for (int i = 0; i < p.out_count; ++i)
        if (p.out[i].frame < n) jack_midi_event_write(buffer, p.out[i].frame, p.out[i].bytes, p.out[i].size);
}

// The order must match on_process, which writes channel c to ports 2 * c and 2 * c + 1.
const char* const kStemNames[kStemPorts] = {"ch1_L", "ch1_R", "ch2_L", "ch2_R", "ch3_L", "ch3_R",
                                            "ch4_L", "ch4_R", "ch5_L", "ch5_R", "ch6_L", "ch6_R"};

int on_process(jack_nframes_t n, void*) {
    JackOutput& j = g_jack;
    j.cycles.fetch_add(1, std::memory_order_relaxed);
    float* out[2];
    for (int s = 0; s < 2; ++s) out[s] = static_cast<float*>(jack_port_get_buffer(j.out[s], n));
    float* stem[kStemPorts];
    for (int p = 0; p < kStemPorts; ++p) stem[p] = static_cast<float*>(jack_port_get_buffer(j.stems[p], n));
    void* midi_out = jack_port_get_buffer(j.midi_out, n);
    // The period can grow after the open, while max_frames stays fixed. The port buffers are still
    // filled, because JACK does not clear them and old samples would be heard.
    if (n > j.max_frames) {  // a period we cannot render in one piece: silence
        for (int s = 0; s < 2; ++s) std::memset(out[s], 0, n * sizeof(float));
        for (int p = 0; p < kStemPorts; ++p) std::memset(stem[p], 0, n * sizeof(float));
        jack_midi_clear_buffer(midi_out);
        return 0;
    }
    // The output count starts at 0 and the sink raises it through the pointer; write_midi_out then
    // sends that many events.
    MidiPeriod midi{g_midi_in, read_midi_in(jack_port_get_buffer(j.midi_in, n)), g_midi_out, 0,
                    static_cast<uint8_t>(jack_port_connected(j.midi_in) > 0 ? 1 : 0)};
    j.sink.render(j.sink.user, g_master, g_stems, n, &midi);
    write_midi_out(midi_out, midi, n);
    // A sample of 16384 becomes 0.5 and -32768 becomes -1.0. Stem values are 32-bit and not
    // clipped, so they may pass 1.0.
    constexpr float kScale = 1.0f / 32768.0f;
    for (uint32_t i = 0; i < n; ++i) {
        out[0][i] = static_cast<float>(g_master[2 * i]) * kScale;
        out[1][i] = static_cast<float>(g_master[2 * i + 1]) * kScale;
    }
    for (int c = 0; c < kJackStemChannels; ++c) {
        // The blocks lie max_frames apart, not n: with max_frames 1024, the block for c = 2 starts
        // at index 4096 whatever the period. The sink must use the same spacing.
        const int32_t* src = g_stems + static_cast<size_t>(c) * 2 * j.max_frames;
        for (uint32_t i = 0; i < n; ++i) {
            stem[2 * c][i] = static_cast<float>(src[2 * i]) * kScale;
            stem[2 * c + 1][i] = static_cast<float>(src[2 * i + 1]) * kScale;
        }
    }
    return 0;
}

int on_buffer_size(jack_nframes_t n, void*) {
    g_jack.period.store(n);
    return 0;
}

int on_xrun(void*) {
    g_jack.xruns.fetch_add(1);
    return 0;
}

void on_shutdown(jack_status_t, const char*, void*) { g_jack.gone.store(true); }

void connect_playback(jack_client_t* c, jack_port_t* const* out) {
    // The flags are seen from the port's side: a physical input is where a program's sound goes.
    // The list ends in null, so with a single such port only the left output is connected.
    const char** ports = jack_get_ports(c, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (!ports) return;
    for (int s = 0; s < 2 && ports[s]; ++s) jack_connect(c, jack_port_name(out[s]), ports[s]);
    jack_free(ports);
}

// libjack's own complaints (no server, a refused client) go to stderr unless told otherwise; the
// program says what matters in its own words.
void quiet(const char*) {}

std::atomic<bool> g_closed{false};

void* close_client(void* client) {
    jack_client_t* c = static_cast<jack_client_t*>(client);
    jack_deactivate(c);
    jack_client_close(c);
    g_closed.store(true);
    return nullptr;
}

void close_within_a_second(jack_client_t* c) {
    // Cleared before the thread starts; done later, it could wipe out the thread's own store and
    // the wait would run its full length.
    g_closed.store(false);
    pthread_t t;
    if (pthread_create(&t, nullptr, close_client, c) != 0) {
        close_client(c);
        return;
    }
    // 100 waits of 10 ms make up the second. A finished thread is joined, and an unfinished one is
    // detached so that its resources are freed when it ends.
    for (int i = 0; i < 100 && !g_closed.load(); ++i) usleep(10000);
    if (g_closed.load()) pthread_join(t, nullptr);
    else pthread_detach(t);
}

// Needs an open client. Closing it also removes the ports registered so far, and the null handle
// lets jack_output_open be tried again.
JackOpenResult fail(JackOpenResult r) {
    jack_client_close(g_jack.client);
    g_jack.client = nullptr;
    return r;
}

}  // namespace

JackOpenResult jack_output_open(JackPeriodSink sink, uint32_t max_frames, bool connect, uint32_t* rate_out) {
    JackOutput& j = g_jack;
    if (j.client) return kJackRefused;
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    j.client = jack_client_open("zav", JackNoStartServer, &status);
    if (!j.client) return (status & JackServerFailed) ? kJackNoServer : kJackRefused;
    uint32_t rate = jack_get_sample_rate(j.client);
    // Given out before the check, so the caller can name the rate when the result is
    // kJackWrongRate.
    if (rate_out) *rate_out = rate;
    if (rate != kJackRate) return fail(kJackWrongRate);
    j.sink = sink;
    j.max_frames = max_frames < kMaxFrames ? max_frames : kMaxFrames;
    j.period.store(jack_get_buffer_size(j.client));
    if (j.period.load() > j.max_frames) return fail(kJackPeriodTooLong);
    j.xruns.store(0);
    j.gone.store(false);
    const char* names[2] = {"out_L", "out_R"};
    for (int s = 0; s < 2; ++s) {
        j.out[s] = jack_port_register(j.client, names[s], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!j.out[s]) return fail(kJackRefused);
    }
    for (int p = 0; p < kStemPorts; ++p) {
        j.stems[p] = jack_port_register(j.client, kStemNames[p], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!j.stems[p]) return fail(kJackRefused);
    }
    j.midi_in = jack_port_register(j.client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    j.midi_out = jack_port_register(j.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!j.midi_in || !j.midi_out) return fail(kJackRefused);
    std::memset(g_stems, 0, sizeof g_stems);
    // The callbacks are set before jack_activate, because on_process may run as soon as the client
    // is active; the sink and the ports must be ready by then too.
    jack_set_process_callback(j.client, on_process, nullptr);
    jack_set_buffer_size_callback(j.client, on_buffer_size, nullptr);
    jack_set_xrun_callback(j.client, on_xrun, nullptr);
    jack_on_info_shutdown(j.client, on_shutdown, nullptr);
    if (jack_activate(j.client) != 0) return fail(kJackRefused);
    // JACK connects only the ports of an active client, so this has to follow jack_activate.
    if (connect) connect_playback(j.client, j.out);
    return kJackOpened;
}

void jack_output_close() {
    JackOutput& j = g_jack;
    if (!j.client) return;
    // Once the server has gone, libjack's close can wait for ever on its own lock (seen with a
    // server killed under a playing client): the handle is then left as it is, once per lost
    // server, and a close that does not end within a second is left to itself.
    if (!j.gone.load()) close_within_a_second(j.client);
    j.client = nullptr;
}

bool jack_output_connect(int side, const char* port) {
    JackOutput& j = g_jack;
    if (!j.client || side < 0 || side > 1) return false;
    int r = jack_connect(j.client, jack_port_name(j.out[side]), port);
    // EEXIST means the two ports are already connected, which is what the caller asked for.
    return r == 0 || r == EEXIST;
}

bool jack_midi_connect(bool output, const char* port) {
    JackOutput& j = g_jack;
    if (!j.client) return false;
    // jack_connect takes the source port first, so our port comes first for output and last for
    // input.
    int r = output ? jack_connect(j.client, jack_port_name(j.midi_out), port)
                   : jack_connect(j.client, port, jack_port_name(j.midi_in));
    return r == 0 || r == EEXIST;
}

// The count is not reset by an open, so only the difference between two readings tells whether
// cycles are running.
uint64_t jack_output_cycles() { return g_jack.cycles.load(); }

bool jack_output_server_gone() { return g_jack.gone.load(); }
uint32_t jack_output_period() { return g_jack.period.load(); }
uint32_t jack_output_xruns() { return g_jack.xruns.load(); }

uint32_t jack_output_latency_frames() {
    JackOutput& j = g_jack;
    if (!j.client || j.gone.load()) return 0;
    jack_latency_range_t range{};
    jack_port_get_latency_range(j.out[0], JackPlaybackLatency, &range);
    // One period for the block being rendered plus the longest path behind the left port, which
    // stands for both sides: 256 and 512 give 768 frames.
    return j.period.load() + range.max;
}
