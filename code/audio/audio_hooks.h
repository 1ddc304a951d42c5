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
// The set's audible range (16.16); 0 for null (and for every set until sets are read).
int sound_GetSetRange(SndTrigSet* set);
// Removes every loop attached to the object.
void sound_StopObjectLoops(dcb* object);

// --- mission dialogue, script sounds and the music script's cells ---

// The mission's second trigger bank ("kxnew.lwf"); null while none is loaded.
extern SndTrigBank* sound_SecondBank;
// Starts the mission dialogue "dlg%03i".
void dlg_StartNumbered(int n);
// Plays a set of the default bank at a distance (16.16) and pan.
void sound_PlaySetPanDist(SndTrigSet* set, int distance, int pan);
// 0 beyond the range, else the volume in bits 8 and up and a near level in the low 8
// bits; 0 while the sound layer is not built.
unsigned sndtrig_DistanceLevels(int distance, int range, int maximum, int cap);
// Cell n (0..14) of the running music script's variables; null while no music plays.
int* music_GetCell(int n);
// A sound trigger bank record as its loader fills it (the menu library keeps one). The
// trigger manager gives it its contents; until then a bank never loads.
struct SndTrigBank {
    u32 loaded;
};
// Loads a sound trigger bank into the record (no memory group): non-zero when loaded.
int sndtrig_Load(const char* name, SndTrigBank* bank);
