// What the game-sound fuzz targets share: the arenas, a mixer without output, and a
// mixing pass run over what a target queued.
#pragma once
#include "audio/audio.h"
#include "audio/dsound.h"
#include "audio/mixer.h"
#include "core/file.h"
#include "core/mem.h"
#include "fuzz_support.h"

inline bool fuzz_StartAudio() {
    mem_SetArenaSizes(0x4000000, 0x100000, 0x100000);
    file_Init();
    if (mem_Init() || mem_InitTempMem() || mem_InitSysMem()) return false;
    Dsound.mode = DSOUND_MODE_NONE;
    mixer_Init();
    Audio_Initialised = 1;
    return true;
}

// A few frames of the pass, so that what was started is also played.
inline void fuzz_MixSome() {
    static i16 out[2 * 1024];
    mixer_Mix(out, 1024);
}
