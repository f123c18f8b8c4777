// Live recording in the window: the record switch ([F4] and the top bar's "rec"), the hits the
// audio side took written into the live sequence once per frame (one undo entry per pass of the
// pattern), a preview key's hit while the sequence plays, and the tempo an outside clock sets.
#pragma once
#include <cstdint>

#include "model/live_record.h"

// The window's take: the pass whose undo entry is open, the tempo the box last showed, whether the
// sequence played at the last frame. Zero is "not yet set up"; the first use resets the take.
struct RecordState {
    LiveRecord take;
    bool take_set;
    int32_t shown_tempo;
    bool was_playing;
};

bool record_on();
void toggle_record();
// Once per display frame: writes the hits taken since the last frame into the live sequence;
// true when it changed (the caller hands it over and redraws). Also refreshes the tempo box when
// the followed tempo moved.
bool record_frame(uint32_t now);
// [F] over a step of `channel` while the sequence plays: the channel sounds now and, while
// recording, the hit is written. False when the sequence does not play.
bool record_key_hit(int channel, bool accent);
// The tempo followed from an outside clock (thousandths of a bpm), or 0 while zav keeps its own.
int32_t followed_tempo();
