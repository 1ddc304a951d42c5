// What the program frame and the game shell ask of the audio subsystem. Until the
// audio output exists these do nothing.
#pragma once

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

// --- the game sound layer, as the world calls it (noted in the call record) ---

struct dcb;
struct SndTrigSet;
struct SndTrigBank;

// The default trigger bank ("kxgame.lwf"); null while none is loaded.
extern SndTrigBank* sound_DefaultBank;
// The sound id of a name; 0 while no sound has it.
int sound_GetIdByName(const char* name);
// A trigger set by name (without case) in a bank; null when absent.
SndTrigSet* sndtrig_FindSet(const char* name, SndTrigBank* bank);
// Plays a set at a point on behalf of an object; nothing without an object.
void sound_ObjectPlaySet(SndTrigSet* set, const int* position, dcb* object);
// Removes every loop attached to the object.
void sound_StopObjectLoops(dcb* object);
