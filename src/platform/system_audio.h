// The system's audio output: an AudioDevice on the default SDL2 output at 44100 Hz, 16-bit
// stereo, fed by queueing. Only the window program links it (sdl_audio.cpp). No allocation.
#pragma once
#include "platform/audio_device.h"

// Frames per device buffer asked of the system.
constexpr int kSystemAudioBufferFrames = 1024;

AudioDevice sdl_audio_device();
