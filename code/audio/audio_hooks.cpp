// The audio subsystem's side of the program frame and the start-up, while there is no
// sound output.
#include "audio/audio_hooks.h"

#include "core/sys.h"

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

int sndtrig_Load(const char*, SndTrigBank* bank) {
    if (bank) bank->loaded = 0;
    return 0;
}
