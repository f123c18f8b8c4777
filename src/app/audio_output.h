// Which output the audio side plays into: the JACK client, rendering in its process callback, or
// the SDL device thread; chosen at start from the AUDIO setting, and SDL again when the server goes.
#pragma once
#include <cstdint>

#include "engine/audio_period.h"
#include "storage/settings.h"

struct AudioSide;

enum OutputBackend { kOutputSdl = 0, kOutputJack };

struct AudioOutput {
    OutputBackend backend;
    PeriodOutput period;  // the JACK callback's, while backend is kOutputJack
};

extern AudioOutput g_output;

// Opens the JACK client when `want` asks for it (AUTO: only when a server already runs), else
// keeps the SDL device of audio_init. message (kMessageSize bytes) receives what the user should
// be told about a JACK server that could not be used, or stays empty.
OutputBackend open_audio_output(AudioSide* a, AudioChoice want, bool connect, char* message);
// Once per display frame: when the JACK server has gone away, closes the client and moves the
// audio side, still playing if it was, to the SDL device. True when that happened ("the jack
// server stopped." is then the user's message).
bool audio_output_lost(AudioSide* a);
// Closes the JACK client; a MIDI clock that runs is stopped first (Stop on midi_out).
void close_audio_output(AudioSide* a);

const char* output_name(OutputBackend b);  // "jack" or "sdl"
// Frames per period and the latency of the output in frames (the SDL device's queue of four
// buffers when it plays).
uint32_t output_period_frames();
uint32_t output_latency_frames();
// The callback's share of the period time, in tenths of a percent, since the last call (-1 when
// nothing was rendered); JACK only.
int take_callback_load();
// The performance display's figures of the output: "JACK 128: 5.8ms | LOAD: 1.4%" (the period,
// the latency from a period's start until it is heard, the callback's load, and " | MISSED: N"
// once periods went silent for a busy engine lock), "SDL 1024: 92.9ms".
void format_output_figures(char* out, int size);
