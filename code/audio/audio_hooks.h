// What the game shell asks of the parts of the audio subsystem that are not built yet:
// music, sound definitions. Until they exist these do nothing. The mixer's calls and
// the sound output come with them, so callers of either need only this header.
#pragma once
#include "audio/audio.h"
#include "audio/dsound.h"

// Stops the streamed music; harmless when none plays.
void music_Close();
// One step of the streamed music, once per pass of the mode loop while music plays.
void music_Step();
// Reads the sound definitions ("loop.def").
void sound_Init(const char* name);
