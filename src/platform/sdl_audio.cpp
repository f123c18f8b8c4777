// The audio device on SDL2 in queue mode: the audio thread queues whole buffers and watches how
// much is still queued; SDL plays the queue on its own thread.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/system_audio.h"

namespace {

enum SdlAudioError { kNoAudioSystem = 1, kNoDevice = 2, kQueueFailed = 3 };

struct SdlAudio {
    SDL_AudioDeviceID id;
    char error[256];  // the system's text for the last failure; written before the thread ends
};

SdlAudio g_audio;

void keep_error(SdlAudio* a, const char* what) {
    const char* sys = SDL_GetError();
    std::snprintf(a->error, sizeof a->error, "%s%s%s", what, sys && *sys ? ": " : "", sys ? sys : "");
}

int audio_open(void* impl) {
    SdlAudio* a = static_cast<SdlAudio*>(impl);
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        keep_error(a, "No audio system");
        return kNoAudioSystem;
    }
    SDL_AudioSpec want, have;
    std::memset(&want, 0, sizeof want);
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kSystemAudioBufferFrames;
    want.callback = nullptr;  // queue mode
    a->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // no changes allowed: SDL converts
    if (a->id == 0) {
        keep_error(a, "The audio device couldn't be opened");
        return kNoDevice;
    }
    SDL_PauseAudioDevice(a->id, 0);
    return 0;
}

int audio_write(void* impl, const int16_t* frames, uint32_t n) {
    SdlAudio* a = static_cast<SdlAudio*>(impl);
    if (a->id == 0) return kNoDevice;
    if (SDL_QueueAudio(a->id, frames, n * 4) != 0) {
        keep_error(a, "The audio device refused a buffer");
        return kQueueFailed;
    }
    return 0;
}

uint32_t audio_queued(void* impl) {
    SdlAudio* a = static_cast<SdlAudio*>(impl);
    return a->id ? SDL_GetQueuedAudioSize(a->id) / 4 : 0;
}

void audio_reset(void* impl) {
    SdlAudio* a = static_cast<SdlAudio*>(impl);
    if (a->id) SDL_ClearQueuedAudio(a->id);
}

void audio_close(void* impl) {
    SdlAudio* a = static_cast<SdlAudio*>(impl);
    if (a->id) SDL_CloseAudioDevice(a->id);
    a->id = 0;
}

void audio_error_text(void* impl, int code, char* out, int size) {
    SdlAudio* a = static_cast<SdlAudio*>(impl);
    if (size <= 0) return;
    if (a->error[0]) std::snprintf(out, static_cast<size_t>(size), "%s.", a->error);
    else std::snprintf(out, static_cast<size_t>(size), "Audio error %d.", code);
}

// SDL's call goes through the desktop's real-time service where there is one (no privilege
// needed); where it leaves the thread as it was, the system's own calls are tried.
ThreadPriority audio_set_priority(void*, bool high) {
    if (!high) {
        SDL_SetThreadPriority(SDL_THREAD_PRIORITY_NORMAL);
        return thread_normal_priority();
    }
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
    ThreadPriority got = thread_priority_now();
    return got.kind != kPriorityNormal ? got : thread_raise_priority();
}

}  // namespace

AudioDevice sdl_audio_device() {
    return {&g_audio, audio_open, audio_write, audio_queued, audio_reset, audio_close, audio_error_text,
            audio_set_priority};
}
