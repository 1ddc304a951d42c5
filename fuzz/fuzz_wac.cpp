// Mission scripts from outside: each input is compiled as a mission's own script after
// a fixed common one, run a few times with a player and soldiers about, and its first
// line is run as a console line. The compiled program must keep inside its buffer and
// its spaces, and every jump must go forward to a word of the program.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "fuzz_support.h"
#include "terrain/terrain_hooks.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/itemdef.h"
#include "world/wac.h"

const char fuzz_TargetName[] = "fuzz_wac";

namespace {

const char kCommon[] = "IF never THEN inc G0 ENDIF\nIF elapse 10 THEN set V511 ticks ENDIF\n";

// Walks the program word by word as the interpreter does.
void checkProgram(u32 start, u32 end) {
    // end may equal WAC_LIMIT_WORDS, as the end word is stored behind the compiled words. The
    // range is tested before end is used as an index.
    fuzz_Check(end < WAC_LIMIT_WORDS + 1, "the program passes the buffer's limit");
    fuzz_Check(wac_Buffer[end] == WAC_END, "the program does not end with its end word");
    for (u32 pc = start; pc < end;) {
        u32 w = wac_Buffer[pc], top = w >> 24;
        if (top == 0x49) {
            fuzz_Check((w & 0xFFFFFF) <= WAC_IFS, "an IF number past the IF space");
            ++pc;
        } else if (top == 0x54 || top == 0x45) {
            u32 target = w & 0xFFFFFF;
            // A target equal to end lands on the end word. With no way back, one pass over the
            // program cannot loop.
            fuzz_Check(target > pc && target <= end, "a jump that does not go forward inside the program");
            ++pc;
        } else {
            u32 args = (w >> 16) & 0xFF;
            fuzz_Check(args <= 6, "a call of more than six arguments");
            pc += 1 + args;
            fuzz_Check(pc <= end, "a call's arguments past the end");
        }
    }
    fuzz_Check(wac_StringUsed <= WAC_STRING_SPACE && wac_NumberCount <= WAC_NUMBERS && wac_IfCount <= WAC_IFS,
               "a space past its size");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mem_SetArenaSizes(0x1000000, 0x200000, 0x200000);
    mem_Init();
    mem_InitTempMem();
    mem_InitSysMem();
    file_Init();
    itemdef_InitTable();
    // The soldier's id 105300 here is type id 5300 in the lookup made for each input, so the two
    // numbers must change together.
    std::string items =
        "begin dummy\n id 100000\nend\n"
        "begin soldier\n id 105300\n type person\n attrib: aidata\n hp 100\n phrase_set 3\nend\n";
    itemdef_LoadBuffer(items.data(), static_cast<u32>(items.size()), "items.def", 0);
    wac_Buffer = static_cast<u32*>(mem_GetMemEx(WAC_BUFFER_BYTES, 16, 0, "WacScript"));
    fuzz_Check(wac_Buffer != nullptr, "no script buffer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    dcb_ClearTables();
    i32 soldier = itemdef_FindByTypeId(5300);
    for (u32 i = 0; i < 4; ++i) {
        dcb& o = dcb_Organics[i];
        o.typeIndex = static_cast<u32>(soldier);
        o.def = itemdef_Get(soldier);
        o.hp = 100;
        o.place.x = static_cast<i32>(i * 0x80000);
        // The state block has to exist before killTarget is set through it below.
        dcb_AllocStateBlock(&o);
    }
    dcb_OrganicCount = 4;
    dcb_Organics[2].state->killTarget = &dcb_Organics[0];
    player_State.object = &dcb_Organics[0];
    env_FogDistance = 100 << 16;

    // Words left by a longer program from the input before are wiped, so a run depends on this
    // input alone.
    memset(wac_Buffer, 0, WAC_BUFFER_BYTES);
    wac_ResetCompiler();
    u32* code = wac_Buffer;
    const u32* limit = wac_Buffer + WAC_LIMIT_WORDS;
    // Both compiles advance the same code pointer, so the input's words follow the common script's
    // in one program. The size leaves out the literal's closing zero.
    wac_Compile("game.wac", &code, limit, kCommon, sizeof kCommon - 1);
    wac_Compile("fuzz.wac", &code, limit, reinterpret_cast<const char*>(data), static_cast<u32>(size));
    *code = WAC_END;
    // The index is taken from code after both compiles; the walk and the check after the console
    // line rely on it.
    wac_EndIndex = static_cast<u32>(code - wac_Buffer);
    checkProgram(0, wac_EndIndex);
    // Variables, IF times and clocks outlive an input, so they are put back before the first tick
    // to keep a result repeatable.
    memset(wac_V, 0, sizeof wac_V);
    memset(wac_IfTimes, 0, sizeof wac_IfTimes);
    wac_TickCount = -1;
    wac_Clock = -1;
    for (int run = 0; run < 3 * static_cast<int>(WAC_TICKS_PER_RUN); ++run) wac_Tick();

    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, line.find_first_of("\r\n"));
    // The line is cut again at its first zero byte: "ab\0c\nd" becomes "ab\0c" above and "ab"
    // here.
    line.resize(strnlen(line.c_str(), line.size()));
    wac_EvaluateConsoleLine(line.c_str());
    fuzz_Check(wac_Buffer[wac_EndIndex] == WAC_END, "a console line changed the program's end");
    // The player points into dcb_Organics, so the pointer is dropped before the tables are
    // cleared.
    player_State.object = nullptr;
    dcb_ClearTables();
    return 0;
}
