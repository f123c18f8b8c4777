// The audio output contract: a device that plays queued 16-bit stereo buffers at 44100 Hz.
// The SDL layer provides the real one; null_audio_device() plays into nothing, for tests and tools.
#pragma once
#include <cstdint>

#include "platform/thread.h"

struct AudioDevice {
    void* impl;
    int (*open)(void* impl);                                      // 0, or an error code
    int (*write)(void* impl, const int16_t* frames, uint32_t n);  // queues n frames; 0 or an error code
    uint32_t (*queued)(void* impl);                               // frames queued and not yet played
    void (*reset)(void* impl);                                    // drops every queued frame
    void (*close)(void* impl);
    void (*error_text)(void* impl, int code, char* out, int size);
    // Called on the audio thread itself: high raises it as far as the system allows, otherwise it
    // returns to normal; gives what it got. Null: the thread keeps the priority it has.
    ThreadPriority (*set_priority)(void* impl, bool high);
};

// A device that accepts everything and has always played it at once (and leaves the priority alone).
AudioDevice null_audio_device();
