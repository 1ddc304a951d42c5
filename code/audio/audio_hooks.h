// What the rest of the game calls of the audio subsystem: the mixer's calls and the
// sound output, the trigger banks, the game sound layer, the music stream and the
// mission dialogue.
#pragma once
#include "audio/audio.h"
#include "audio/dlg.h"
#include "audio/dsound.h"
#include "audio/music.h"
#include "audio/sndtrig.h"
#include "audio/sound.h"
