/*
 * Decides whether the audio side plays through the JACK client or the SDL device, and reports the
 * figures of whichever one plays. The choice lives in g_output.backend, which the functions here
 * test first, so open_audio_output has to run before the others mean anything. A successful open
 * pairs audio_period_begin with a running client, and both audio_output_lost and
 * close_audio_output undo that pair in the same order: client first, then audio_period_end. JACK
 * periods reach the engine through render_period, while the figures they leave in g_output.period
 * are read back here as atomics.
 */
#include "app/audio_output.h"

#include <cstdio>
#include <cstring>

#include "engine/audio.h"
#include "platform/jack_audio.h"
#include "platform/thread.h"
#include "samples/sample_files.h"

AudioOutput g_output;

namespace {

uint64_t g_load_ns, g_load_frames;  // the figures at the last take_callback_load

// The user pointer is the AudioSide that open_audio_output hands to jack_output_open; the period
// state comes from g_output instead.
void render_period(void* user, int16_t* master, int32_t* stems, uint32_t n, MidiPeriod* midi) {
    AudioSide* a = static_cast<AudioSide*>(user);
    audio_period(a, &g_output.period, master, stems, kMaxPeriodFrames, n, midi);
}

void refusal_text(JackOpenResult r, uint32_t rate, char* message) {
    switch (r) {
    case kJackNoServer:
        std::snprintf(message, kMessageSize, "no jack server is running. zav plays through sdl.");
        break;
    case kJackRefused:
        std::snprintf(message, kMessageSize, "the jack server refused zav. zav plays through sdl.");
        break;
    case kJackWrongRate:
        std::snprintf(message, kMessageSize,
                      "the jack server runs at %u hz and zav only at 44100 hz. zav plays through sdl.", rate);
        break;
    case kJackPeriodTooLong:
        std::snprintf(message, kMessageSize,
                      "the jack period is longer than zav's 4096 frames. zav plays through sdl.");
        break;
    default:
        message[0] = 0;
    }
}

}  // namespace

OutputBackend open_audio_output(AudioSide* a, AudioChoice want, bool connect, char* message) {
    // Emptied before the early return, so a caller can test message[0] whatever the outcome.
    message[0] = 0;
    g_output.backend = kOutputSdl;
    if (want == kAudioSdl) return kOutputSdl;
    period_output_reset(&g_output.period);
    audio_period_begin(a, &g_output.period);  // before the first callback can run
    uint32_t rate = 0;
    JackOpenResult r = jack_output_open({a, render_period}, kMaxPeriodFrames, connect, &rate);
    if (r != kJackOpened) {
        // Takes back the audio_period_begin above, since no client will call render_period and SDL
        // is to play.
        audio_period_end(a);
        // AUTO without a server is the ordinary case of a desktop without JACK: nothing to say.
        if (!(want == kAudioAuto && r == kJackNoServer)) refusal_text(r, rate, message);
        return kOutputSdl;
    }
    g_output.period.figures.latency_frames.store(jack_output_latency_frames());
    g_output.backend = kOutputJack;
    g_load_ns = g_load_frames = 0;
    return kOutputJack;
}

bool audio_output_lost(AudioSide* a) {
    if (g_output.backend != kOutputJack || !jack_output_server_gone()) return false;
    // Read before the client closes, because the state decides afterwards whether SDL has to start
    // playing.
    int state = a->audio_state.load();
    jack_output_close();
    audio_period_end(a);
    g_output.backend = kOutputSdl;
    if (state == kAudioPlaying) audio_start(a, kAudioPlaying);  // on from where the engine is
    return true;
}

void close_audio_output(AudioSide* a) {
    if (g_output.backend != kOutputJack) return;
    if (g_output.period.midi.clock_out.load() && a->audio_state.load() == kAudioPlaying && !jack_output_server_gone()) {
        // Stop goes out on midi_out before the client closes, so the slaves stop with zav.
        a->audio_state.exchange(kAudioStopped);
        const uint64_t cycle = jack_output_cycles();
        // Waits for two more cycles, at most about 500 ms: with the count at 100 it goes on at
        // 102. The cycle under way may have read the old state already, and the limit keeps a
        // stalled server from blocking the close.
        for (int i = 0; i < 500 && jack_output_cycles() < cycle + 2; ++i) sleep_ms(1);
    }
    jack_output_close();
    audio_period_end(a);
    g_output.backend = kOutputSdl;
}

const char* output_name(OutputBackend b) { return b == kOutputJack ? "jack" : "sdl"; }

uint32_t output_period_frames() {
    return g_output.backend == kOutputJack ? jack_output_period() : kAudioBufferFrames;
}

uint32_t output_latency_frames() {
    if (g_output.backend != kOutputJack) return kAudioBuffers * kAudioBufferFrames;
    uint32_t l = jack_output_latency_frames();
    g_output.period.figures.latency_frames.store(l);
    return l;
}

int take_callback_load() {
    if (g_output.backend != kOutputJack) return -1;
    uint64_t ns = g_output.period.figures.busy_ns.load(), frames = g_output.period.figures.busy_frames.load();
    // The counters only give running totals, so the load covers the time since the previous call,
    // whoever made it: two callers share one baseline.
    uint64_t dns = ns - g_load_ns, df = frames - g_load_frames;
    g_load_ns = ns;
    g_load_frames = frames;
    // With no new frames there is nothing to divide by. Otherwise, 40635 ns spent on 128 frames
    // give 40635 * 44100 / 128000000 = 14, which is 1.4%.
    if (!df) return -1;
    // busy time over the time the frames last: dns / (df / 44100 s), in tenths of a percent
    return static_cast<int>(dns * 44100 / (df * 1000000));
}

void format_output_figures(char* out, int size) {
    const uint32_t latency = output_latency_frames();
    // Adding half the divisor rounds to the nearest tenth: 256 frames give 2582050 / 44100 = 58,
    // shown as 5.8ms.
    const uint32_t tenths_ms = static_cast<uint32_t>((static_cast<uint64_t>(latency) * 10000 + 22050) / 44100);
    int n = std::snprintf(out, static_cast<size_t>(size), "%s %u: %u.%ums", g_output.backend == kOutputJack ? "JACK" : "SDL",
                          output_period_frames(), tenths_ms / 10, tenths_ms % 10);
    // snprintf returns the length it wanted, so n >= size means the text was cut and no room is
    // left; size - n must stay positive for the appends below.
    if (g_output.backend != kOutputJack || n >= size) return;
    int load = take_callback_load();
    if (load >= 0) n += std::snprintf(out + n, static_cast<size_t>(size - n), " | LOAD: %d.%d%%", load / 10, load % 10);
    else n += std::snprintf(out + n, static_cast<size_t>(size - n), " | LOAD: \xE2\x80\x94");
    const uint64_t missed = g_output.period.figures.missed.load();
    if (missed && n < size)
        std::snprintf(out + n, static_cast<size_t>(size - n), " | MISSED: %llu", static_cast<unsigned long long>(missed));
}
