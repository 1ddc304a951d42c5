// Front-end sound and music.
#include "shell/fesnd.h"

#include <cstdio>

#include "audio/audio.h"
#include "audio/music.h"
#include "audio/sndtrig.h"
#include "core/util.h"
#include "shell/config.h"

// Plays the menus' sounds and the streamed music at the levels held in GameSettings. Loaded wave
// sounds go into a fixed table that fills from the front and is emptied as a whole, so a returned
// pointer is good until fesnd_FreeSounds runs.
u32 fesnd_MusicActive = 0;

namespace {

struct CachedSound {
    char name[FESND_NAME];
    u8* sound;
};
CachedSound g_cache[FESND_CACHE];
u32 g_cached = 0;

}  // namespace

void fesnd_PlaySound(const char* name, SndTrigBank* bank) {
    SoundPlayRequest r{};
    r.pitch = 0x10000;
    // Clamped while still signed: -5 becomes 0, where a bare cast to u32 would make it a huge
    // volume.
    r.volume = static_cast<u32>(GameSettings.sfxLevel < 0 ? 0 : GameSettings.sfxLevel > 255 ? 255 : GameSettings.sfxLevel);
    sndtrig_PlaySetByName(name, &r, bank);
}

void fesnd_StartMusic() {
    if (fesnd_MusicActive || 255 - GameSettings.musicVolume <= 0) return;
    music_Start("KXMUSIC.SBF", "KXMUSIC.BIN", "kxmusic");
    music_SetVolume(GameSettings.musicVolume);
    fesnd_MusicActive = 1;
}

void fesnd_StopMusic() {
    music_Close();
    fesnd_MusicActive = 0;
}

void fesnd_Update() {}

u8* fesnd_FindSound(const char* name) {
    if (!name) return nullptr;
    for (u32 i = 0; i < g_cached; ++i)
        if (util_EqualNoCase(g_cache[i].name, name)) return g_cache[i].sound;
    if (g_cached >= FESND_CACHE) return nullptr;
    // Loading comes after the test for a full table, so no sound is loaded that fesnd_FreeSounds
    // could not find again.
    u8* sound = audio_LoadWav(name);
    if (!sound) return nullptr;
    CachedSound& c = g_cache[g_cached++];
    snprintf(c.name, sizeof c.name, "%s", name);
    c.sound = sound;
    return sound;
}

void fesnd_FreeSounds() {
    for (u32 i = 0; i < g_cached; ++i) audio_FreeSound(g_cache[i].sound);
    g_cached = 0;
}

u32 fesnd_CachedCount() { return g_cached; }

void fesnd_VidTestLog(const char*, ...) {}
