// Dialogue files from outside: loaded whole or refused with every block given back; the
// loaded dialogues run line by line (without their sounds) and by network messages of
// any name and line, and unload clean.
#include <cstring>

#include "audio/dlg.h"
#include "fuzz_audio_support.h"

const char fuzz_TargetName[] = "fuzz_dlg";

namespace {

int request(DlgPlayParams* p) {
    p->pan = 0;
    p->volume = 200;
    p->pitch = 0x10000;
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = fuzz_StartAudio();
    fuzz_Check(ready, "no arenas");
    if (size > (1u << 20)) return 0;
    const u32 before = fuzz_Blocks(mem_GetStats);
    if (dlg_LoadImage(data, static_cast<u32>(size), "fuzz.dbf")) {
        dlg_SetTickRate(62);
        dlg_SetRequestHook(request);
        u32 started = 0;
        for (DlgNode* n = Dlg.dialogues; n && started < 20; n = n->next, started++) dlg_Start(n->dialogue->name);
        fuzz_Check(Dlg.runningCount <= DLG_RUNNING, "more conversations than the table");
        for (int tick = 0; tick < 400 && Dlg.runningCount; tick++) dlg_Update(tick & 1);
        // Names as messages bring them: the eight bytes from the input.
        char name[8];
        for (size_t at = 0; at + 10 <= size && at < 200; at += 10) {
            memcpy(name, data + at, 8);
            dlg_OnPlayDialogLine(static_cast<i32>(data[at + 8]) - 128, name, static_cast<i8>(data[at + 9]));
        }
        dlg_Unload();
    }
    fuzz_Check(Dlg.dialogues == nullptr && Dlg.runningCount == 0, "the manager kept something");
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before, "a block kept");
    return 0;
}
