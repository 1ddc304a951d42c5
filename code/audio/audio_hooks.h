// What the program frame and the game shell ask of the audio subsystem. Until the
// audio output exists these do nothing.
#pragma once
#include "platform/types.h"

// On the multimedia timer's thread, every tick: fills the sound output.
void dsound_Tick();
// Starts the mixer and the sound output; start-up goes on whatever the outcome.
void audio_Init();
// Stops every mixer channel.
void audio_StopAll();
// Releases the sound output; safe when it never started.
void audio_Shutdown();
// The application was activated / deactivated.
void audio_OnActivate();
void audio_OnDeactivate();
// The message pump's call when the queue is empty; 0.
int audio_PumpService();
// Stops the streamed music; harmless when none plays.
void music_Close();
// One step of the streamed music, once per pass of the mode loop while music plays.
void music_Step();
// Reads the sound definitions ("loop.def").
void sound_Init(const char* name);

// A sound trigger bank as its loader fills it. The trigger manager gives it its
// contents; until then a bank never loads.
struct SndTrigBank {
    u32 loaded;
};
// Loads a sound trigger bank into the record (no memory group): non-zero when loaded.
int sndtrig_Load(const char* name, SndTrigBank* bank);
