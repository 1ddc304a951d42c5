// The audio subsystem's side of the program frame, while there is no sound output.
#include "audio/audio_hooks.h"

void dsound_Tick() {}

void audio_Shutdown() {}

void audio_OnActivate() {}

void audio_OnDeactivate() {}

int audio_PumpService() { return 0; }
