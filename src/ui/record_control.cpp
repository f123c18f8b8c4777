/*
 * Once per frame, takes the hits from the audio side and applies them to the live sequence under
 * the open take, and passes key hits to the audio side. The record switch is an atomic in the
 * audio side's hits, while the take lives in the ui context. Without an audio side the calls do
 * nothing and report off, zero or false.
 */
#include "ui/record_control.h"

#include "engine/audio.h"
#include "engine/audio_period.h"
#include "model/live_record.h"
#include "ui/main_screen.h"
#include "ui/ui_context.h"

namespace {

RecordState& state() {
    RecordState& r = ui_context().record;
    if (!r.take_set) {
        live_record_reset(&r.take);
        r.take_set = true;
    }
    return r;
}

}  // namespace

bool record_on() {
    const AudioSide* a = ui_context().audio;
    return a && a->hits.recording.load() != 0;
}

void toggle_record() {
    AudioSide* a = ui_context().audio;
    if (!a) return;
    a->hits.recording.store(record_on() ? 0 : 1);
    RecordState& r = state();
    live_record_reset(&r.take);  // a new take opens a new entry
    r.was_playing = is_playing(a);
    refresh_widgets();
}

int32_t followed_tempo() {
    const AudioSide* a = ui_context().audio;
    if (!a || !a->pulled || !midi_following(&a->pulled->midi)) return 0;
    return a->pulled->midi.followed_tempo.load();
}

bool record_frame(uint32_t now) {
    AudioSide* a = ui_context().audio;
    if (!a) return false;
    RecordState& r = state();
    if (followed_tempo() != r.shown_tempo) {
        r.shown_tempo = followed_tempo();
        refresh_widgets();
    }
    RecordedHit hits[64];
    // One frame takes up to 64 hits. They are taken before live and undo are checked, so with
    // either missing they are not applied.
    const int n = take_hits(&a->hits, hits, 64);
    bool changed = n > 0 && ui_context().live && ui_context().undo &&
                   live_record_apply(&r.take, ui_context().undo, ui_context().live, hits, n, now);
    const bool playing = is_playing(a);
    // The reset comes after this frame's hits are applied, so hits from just before the stop still
    // join the old take.
    if (r.was_playing && !playing) live_record_reset(&r.take);  // the next take opens a new entry
    r.was_playing = playing;
    return changed;
}

bool record_key_hit(int channel, bool accent) {
    AudioSide* a = ui_context().audio;
    if (!a || !is_playing(a)) return false;
    // The hit belongs where the player heard the pattern when the key went down.
    const uint32_t heard = a->pulled ? a->pulled->figures.latency_frames.load()
                                     : static_cast<uint32_t>(kAudioBuffers) * kAudioBufferFrames;
    audio_key_hit(a, channel, accent, heard);
    return true;
}
