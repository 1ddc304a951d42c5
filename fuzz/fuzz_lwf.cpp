// Sound trigger banks from outside: a bank either loads whole or is refused with every
// block given back; a loaded one plays its sets, entries and triggers in every view,
// reading its stored sounds only inside the file, and gives back all it took when freed.
#include <sanitizer/asan_interface.h>

#include <cstring>

#include "audio/sndtrig.h"
#include "fuzz_audio_support.h"

const char fuzz_TargetName[] = "fuzz_lwf";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = fuzz_StartAudio();
    fuzz_Check(ready, "no arenas");
    if (size > (1u << 20)) return 0;
    const u32 before = fuzz_Blocks(mem_GetStats);
    static SndTrigBank bank;
    if (sndtrig_LoadBankImage(data, static_cast<u32>(size), "fuzz.lwf", &bank, SNDTRIG_NO_GROUP)) {
        SoundPlayRequest r{0x10000, 64, 255, 0, 0x30000, nullptr, nullptr};
        for (u32 condition : {2u, 4u, 6u | 0x20u}) {
            sndtrig_SetCondition(condition);
            for (u32 s = 0; s < bank.setCount && s < 64; s++) {
                for (int k = 0; k < 3; k++) sndtrig_PlaySet(&bank.sets[s], &r, &bank);
                r.distance += 0x123456;
            }
        }
        for (u32 e = 0; e < bank.entryCount && e < 64; e++) sndtrig_PlayEntry(&bank.entries[e], &r, &bank);
        for (u32 t = 0; t < bank.triggerCount && t < 64; t++) {
            SoundTriggerRequest q{r, {bank.triggers[t].keys[0], bank.triggers[t].keys[1], bank.triggers[t].keys[2]}};
            sndtrig_PlayTrigger(&q, &bank);
        }
        fuzz_MixSome();
        sndtrig_FreeFinished(&bank);
        sndtrig_FreeBank(&bank);
        for (u32 ch = 0; ch < MIXER_CHANNELS; ch++)
            fuzz_Check(Mixer.core.channels[ch].sound == mixer_SilentSound, "a freed bank's sound still plays");
    } else {
        fuzz_Check(!bank.loaded, "a refused bank marked loaded");
    }
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before, "a block kept");
    return 0;
}
