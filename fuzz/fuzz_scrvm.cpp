// The script machine over code from outside: the input is the code of one script (its
// first bytes choose the sizes of its areas and its states), wrapped in a well-formed
// file; every run of up to sixteen ends by the machine's rules or stops the script, and
// nothing is read or written outside the script's own space.
#include <cstring>
#include <string>

#include "audio/music.h"
#include "audio/script.h"
#include "fuzz_audio_support.h"

const char fuzz_TargetName[] = "fuzz_scrvm";

namespace {

void put32(std::string& s, u32 v) {
    for (int i = 0; i < 4; i++) s += static_cast<char>((v >> (8 * i)) & 255);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = fuzz_StartAudio();
    fuzz_Check(ready, "no arenas");
    if (size < 4 || size > 8192) return 0;
    script_SetBuiltins(script_MusicBuiltins, SCRIPT_BUILTINS);
    const u32 locals = 4u * (data[0] % 32), globals = 4u * (data[1] % 16), states = 1 + data[2] % 4;
    const u8* code = data + 4;
    const u32 codeSize = static_cast<u32>(size - 4);
    // Header, script table, eight imports, one record, the code, states and a constant.
    std::string f = "SCR0";
    put32(f, 0);
    put32(f, 1);
    put32(f, 28);
    const char* names[] = {"GEcho", "GGRnd", "GSV", "GSDV", "FSet", "FClear", "FIsSet", "FIsClear"};
    put32(f, 8);
    put32(f, 0);
    put32(f, 0);
    put32(f, 0);  // the script table's one entry, set below
    const u32 importNames = static_cast<u32>(f.size());
    for (const char* n : names) {
        f += static_cast<char>(strlen(n) + 2);
        f += n;
        f += '\0';
    }
    while (f.size() % 4) f += '\0';
    const u32 importTable = static_cast<u32>(f.size());
    for (int i = 0; i < 8; i++) put32(f, 0);
    const u32 record = static_cast<u32>(f.size());
    const u32 stateTable = 72 + codeSize, constTable = stateTable + 4 * states, constData = constTable + 4;
    put32(f, 0);
    put32(f, 0);
    f += std::string("vm\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    put32(f, locals);
    put32(f, globals);
    put32(f, 72);
    put32(f, stateTable);
    put32(f, states);
    put32(f, data[3] % states);
    put32(f, constTable);
    put32(f, 1);
    put32(f, 0);
    put32(f, data[3] % 16);
    put32(f, 0);
    put32(f, 0);
    f.append(reinterpret_cast<const char*>(code), codeSize);
    for (u32 s = 0; s < states; s++) put32(f, 72 + (codeSize ? (s * 37u) % codeSize : 0));
    put32(f, constData);
    for (int i = 0; i < 16; i++) put32(f, 0x01010101u * i);
    memcpy(&f[12], "\x1c\0\0\0", 4);
    f[20] = static_cast<char>(importNames);
    f[21] = static_cast<char>(importNames >> 8);
    f[24] = static_cast<char>(importTable);
    f[25] = static_cast<char>(importTable >> 8);
    for (int i = 0; i < 4; i++) f[28 + i] = static_cast<char>((record >> (8 * i)) & 255);

    const u32 before = fuzz_Blocks(mem_GetStats);
    ScriptFile* file = script_LoadImage(reinterpret_cast<const u8*>(f.data()), static_cast<u32>(f.size()), "vm");
    fuzz_Check(file != nullptr, "the wrapped file refused");
    ScriptContext c{};
    script_StartIn(&c, file, "vm");
    for (int run = 0; run < 16 && c.run; run++) {
        script_Run(&c);
        fuzz_Check(script_LastRunInstructions <= SCRIPT_BUDGET + 1, "a run past its budget");
        fuzz_Check(c.ip <= file->size || !c.run, "a saved instruction outside the file");
    }
    script_Stop(&c);
    script_FreeFile(file);
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before, "a block kept");
    return 0;
}
