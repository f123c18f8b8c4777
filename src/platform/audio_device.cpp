/*
 * Supplies a stateless device whose open and write report success while discarding the frames, and
 * whose queue reads 0, so callers see no backlog.
 */
#include "platform/audio_device.h"

#include <cstdio>

namespace {
int null_open(void*) { return 0; }
int null_write(void*, const int16_t*, uint32_t) { return 0; }
uint32_t null_queued(void*) { return 0; }
void null_reset(void*) {}
void null_close(void*) {}
void null_error(void*, int code, char* out, int size) { std::snprintf(out, static_cast<size_t>(size), "audio error %d", code); }
}  // namespace

AudioDevice null_audio_device() {
    return {nullptr, null_open, null_write, null_queued, null_reset, null_close, null_error, nullptr};
}
