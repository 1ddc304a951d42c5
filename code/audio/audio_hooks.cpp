// Neutral stand-ins for the parts of the audio subsystem that are not built yet.
#include "audio/audio_hooks.h"

#include "world/hookrec.h"

void music_Close() {}

void music_Step() {}

void sound_Init(const char*) {}

// The game sound layer: no sound ids or trigger banks are loaded yet; the world's calls
// are noted in the call record.
SndTrigBank* sound_DefaultBank = nullptr;

int sound_GetIdByName(const char*) { return 0; }

SndTrigSet* sndtrig_FindSet(const char*, SndTrigBank*) { return nullptr; }

void sound_ObjectPlaySet(SndTrigSet* set, const int*, dcb* object) {
    if (object) hookrec_Add("sound_ObjectPlaySet", object, set);
}

int sound_GetSetRange(SndTrigSet*) { return 0; }

void sound_StopObjectLoops(dcb* object) { hookrec_Add("sound_StopObjectLoops", object); }

SndTrigBank* sound_SecondBank = nullptr;

void dlg_StartNumbered(int n) { hookrec_Add("dlg_StartNumbered", nullptr, nullptr, n); }

void sound_PlaySetPanDist(SndTrigSet* set, int distance, int pan) {
    hookrec_Add("sound_PlaySetPanDist", set, nullptr, static_cast<i64>(distance) * 256 + (pan & 0xFF));
}

unsigned sndtrig_DistanceLevels(int, int, int, int) { return 0; }

int* music_GetCell(int) { return nullptr; }
int sndtrig_Load(const char*, SndTrigBank* bank) {
    if (bank) bank->loaded = 0;
    return 0;
}
