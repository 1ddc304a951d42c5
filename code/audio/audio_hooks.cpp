// Neutral stand-ins for the parts of the audio subsystem that are not built yet.
#include "audio/audio_hooks.h"

void music_Close() {}

void music_Step() {}

void sound_Init(const char*) {}
