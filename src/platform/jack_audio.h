// The JACK client "zav" (one per process; only the programs link it): its ports, the process callback
// that asks for one period at a time, and what the server tells us. No libjack type leaves it.
#pragma once
#include <cstdint>

#include "platform/midi_event.h"

constexpr uint32_t kJackRate = 44100;
constexpr int kJackStemChannels = 6;

// Called on JACK's real-time thread for every period of n frames (n <= max_frames given at
// open): master receives n interleaved 16-bit stereo frames; stems receives n interleaved
// stereo frames per channel (channel c at stems + c * 2 * max_frames), in 16-bit scale; midi
// holds what came in on midi_in in this period and takes what goes out on midi_out.
struct JackPeriodSink {
    void* user;
    void (*render)(void* user, int16_t* master, int32_t* stems, uint32_t n, MidiPeriod* midi);
};

enum JackOpenResult {
    kJackOpened = 0,
    kJackNoServer,     // no server runs (we never start one)
    kJackRefused,      // a server runs but would not take the client, or its ports
    kJackWrongRate,    // the server runs at another rate than 44100
    kJackPeriodTooLong,
};

// Opens the client, registers the ports (out_L, out_R, ch1_L..ch6_R, midi_in, midi_out) and activates it; with connect, out_L and out_R are
// wired to the first two physical playback ports. rate_out (may be null) receives the server's
// rate. Periods longer than max_frames (at most 4096) are refused here and played as silence
// when the server changes to one later.
JackOpenResult jack_output_open(JackPeriodSink sink, uint32_t max_frames, bool connect, uint32_t* rate_out);
void jack_output_close();
// Connects out_L (side 0) or out_R (side 1) to another client's input port; true on success.
bool jack_output_connect(int side, const char* port);
// Connects midi_out to another client's MIDI input (output true), or that client's MIDI output
// to midi_in; true on success.
bool jack_midi_connect(bool output, const char* port);
// How many periods the callback has been asked for since the client opened.
uint64_t jack_output_cycles();
// True once the server has shut down or thrown the client out; the client must then be closed.
bool jack_output_server_gone();

uint32_t jack_output_period();          // frames per period now
uint32_t jack_output_latency_frames();  // from a period's start until it is heard: period + playback latency
uint32_t jack_output_xruns();           // xruns the server reported since the client opened
