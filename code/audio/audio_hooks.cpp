// The audio subsystem's side of the program frame and the start-up, while there is no
// sound output.
#include "audio/audio_hooks.h"

void dsound_Tick() {}

void audio_Init() {}

void audio_StopAll() {}

void audio_Shutdown() {}

void audio_OnActivate() {}

void audio_OnDeactivate() {}

int audio_PumpService() { return 0; }

void music_Close() {}

void music_Step() {}

void sound_Init(const char*) {}
