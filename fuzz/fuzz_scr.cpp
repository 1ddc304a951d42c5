// Music script files from outside: a file is checked whole or refused; every script of
// an accepted one starts and runs bounded slices (each ends by the machine's own rules
// or stops the script), with the debugger's line lookup on every step.
#include <cstring>

#include "audio/music.h"
#include "audio/script.h"
#include "audio/scriptdbg.h"
#include "fuzz_audio_support.h"

const char fuzz_TargetName[] = "fuzz_scr";

namespace {

void step(u32 ip, ScriptContext* c) { scriptdbg_Step(ip, c); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = fuzz_StartAudio();
    fuzz_Check(ready, "no arenas");
    if (size > (1u << 18)) return 0;
    script_SetBuiltins(script_MusicBuiltins, SCRIPT_BUILTINS);
    const u32 before = fuzz_Blocks(mem_GetStats);
    ScriptFile* f = script_LoadImage(data, static_cast<u32>(size), "fuzz.bin");
    if (f) {
        // The debugger's step, without a listing: the line map and the watches are read.
        ScriptDbg.open = 1;
        script_DebugStep = step;
        script_SetDebugHook(size & 1);
        for (u32 s = 0; s < f->scriptCount && s < 8; s++) {
            ScriptContext c{};
            const char* name = reinterpret_cast<const char*>(f->block + (f->block[f->scriptTable + 4 * s] |
                                                                       f->block[f->scriptTable + 4 * s + 1] << 8 |
                                                                       f->block[f->scriptTable + 4 * s + 2] << 16 |
                                                                       static_cast<u32>(f->block[f->scriptTable + 4 * s + 3]) << 24) + 8);
            script_StartIn(&c, f, name);
            for (int run = 0; run < 8 && c.run; run++) {
                script_Run(&c);
                fuzz_Check(script_LastRunInstructions <= SCRIPT_BUDGET + 1, "a run past its budget");
            }
            for (u32 v = 0; v < MUSIC_VARS; v++)
                if (i32* p = script_LocalSlot(&c, v)) *p ^= 1;
            script_Stop(&c);
        }
        script_SetDebugHook(0);
        ScriptDbg = ScriptDbgView{};
        script_FreeFile(f);
    }
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before, "a block kept");
    return 0;
}
