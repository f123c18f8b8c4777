// The text form of a sequence: bracketed sections of bit-packed hexadecimal lines, used by the
// clipboard, sequence files, dropped files and the session. Fixed buffers only; no allocation.
#pragma once
#include "model/sequence.h"

constexpr int kSequenceTextSize = 1024;  // every holder of sequence text uses this much

// Writes the text of a normalised copy of s into out (at least kSequenceTextSize bytes), NUL-terminated.
void sequence_to_text(const Sequence& s, char* out);
// Reads text into *out; on failure returns false and leaves *out untouched.
bool text_to_sequence(const char* text, Sequence* out);
