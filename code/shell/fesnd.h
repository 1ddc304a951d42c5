// The front end's sound: the menus' named sounds from the sound bank the menu file names,
// the streamed front-end music, and a small cache of loaded sounds. The mixer, the banks
// and the stream are the audio subsystem's. Main thread only.
#pragma once
#include "platform/types.h"

struct SndTrigBank;

constexpr u32 FESND_CACHE = 30;
constexpr u32 FESND_NAME = 24;

// 1 while the front-end music runs; the mode loop then runs the music step.
extern u32 fesnd_MusicActive;

// The menus' sound function: the named set of the menu's bank, at the effects volume.
void fesnd_PlaySound(const char* name, SndTrigBank* bank);
// Starts the music unless it runs or the music volume is 255 ("no menu music"), at the
// settings' music volume.
void fesnd_StartMusic();
void fesnd_StopMusic();
// The per-frame front-end sound service; it does nothing.
void fesnd_Update();
// The cached sound of that name (without case); an absent one is loaded and cached while
// fewer than 30 are. Null for a failed load or a full cache.
u8* fesnd_FindSound(const char* name);
// Frees the cached sounds.
void fesnd_FreeSounds();
u32 fesnd_CachedCount();
// The video test's log writer: it writes nothing.
void fesnd_VidTestLog(const char* format, ...);
