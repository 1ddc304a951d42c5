// The audio subsystem's side of the program frame and the start-up, while there is no
// sound output.
#include "audio/audio_hooks.h"

#include "core/sys.h"
#include "world/hookrec.h"

void dsound_Tick() {}

// The frame reaches the output through its hooks: the timer's fill, the pump's service,
// the window's end and activation.
void audio_Init() {
    static const SysAudioHooks hooks{dsound_Tick, audio_PumpService, audio_Shutdown, audio_OnActivate,
                                     audio_OnDeactivate};
    sys_SetAudioHooks(&hooks);
}

void audio_StopAll() {}

void audio_Shutdown() {}

void audio_OnActivate() {}

void audio_OnDeactivate() {}

int audio_PumpService() { return 0; }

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

void sound_StopObjectLoops(dcb* object) { hookrec_Add("sound_StopObjectLoops", object); }
