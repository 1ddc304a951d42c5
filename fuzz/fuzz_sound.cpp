// Sound files from outside through the converter: an accepted file must give a sound
// block whose header, samples and guard hold together, and which the mixer then plays
// (the taps reach into the guard); a refused one gives a reason and leaves its image.
// The bytes after the image are poisoned, so a read past it stops the run. Every block
// a run takes must come back.
#include <sanitizer/asan_interface.h>

#include <cstring>

#include "audio/audio.h"
#include "audio/dsound.h"
#include "audio/mixer.h"
#include "core/file.h"
#include "core/mem.h"
#include "fuzz_support.h"

const char fuzz_TargetName[] = "fuzz_sound";

namespace {

constexpr u32 kSlack = 4096;

u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

bool start() {
    mem_SetArenaSizes(0x4000000, 0x100000, 0x100000);
    file_Init();
    if (mem_Init() || mem_InitTempMem() || mem_InitSysMem()) return false;
    Dsound.mode = DSOUND_MODE_NONE;
    mixer_Init();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = start();
    fuzz_Check(ready, "no arenas");
    if (size > (1u << 20)) return 0;
    const u32 before = fuzz_Blocks(mem_GetStats);
    u8* image = static_cast<u8*>(mem_GetMemEx(static_cast<u32>(size) + kSlack, 16, 0, "AudioWav"));
    fuzz_Check(image != nullptr, "no room for the image");
    memcpy(image, data, size);
    ASAN_POISON_MEMORY_REGION(image + size, kSlack);
    const char* reason = nullptr;
    u8* sound = audio_ConvertSoundEx(image, static_cast<u32>(size), &reason);
    ASAN_UNPOISON_MEMORY_REGION(image + size, kSlack);
    if (!sound) {
        fuzz_Check(reason && !strcmp(reason, "AUDIOMGR: Unknown Sound File .PWF"), "a refusal without its reason");
        mem_FreeMem(image);
    } else {
        fuzz_Check(!memcmp(sound, "AUD1", 4), "no AUD1 magic");
        const u32 count = rd32(sound + 4);
        const u32 width = sound[15] == 1 ? 2 : 1;
        fuzz_Check(count > 0 && sound[15] <= 1, "a sound the mixer refuses");
        const i32 room = mem_GetSize(sound);
        fuzz_Check(room >= 0 && 16 + static_cast<u64>(count + 4) * width <= static_cast<u64>(room),
                   "samples and guard past the block");
        u32 pitch = rd32(sound + 8) ^ (count * 2654435761u);
        mixer_PlayOnce(count % MIXER_CHANNELS, sound, count & 255, 255, 128, pitch);
        static i16 out[2 * 4096];
        mixer_Mix(out, 4096);
        audio_FreeSound(sound);
        fuzz_Check(mixer_CountPlaying(sound) == 0, "the sound still plays");
    }
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before, "a block kept");
    return 0;
}
