// Configuration files from outside, in text or compiled form: each input is parsed,
// its tables walked with every lookup, written in the compiled form and read back
// (the tables must come back the same), and its lines read one by one. Everything
// taken from the arenas must come back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/cfg.h"
#include "core/file.h"
#include "core/mem.h"
#include "fuzz_support.h"

// Puts each input through two separate readings. The first fills a local CfgFile, which exercise
// queries and tables turns into text; after a trip through cfg_WriteCompiled and cfg_Load the text
// must be identical. The second loads the same bytes into g_CfgDefault, because cfg_ReadLine takes
// no file argument. Both readings are skipped when the loader refuses the input, and the block
// counts are compared either way.
const char fuzz_TargetName[] = "fuzz_cfg";

namespace {

std::string g_dir, g_path;

// Flattens the tables into one string, so that two loads can be compared without regard to where
// their data lies. Numbers appear as raw bits, which makes the comparison exact: a float 1.0 is
// written as 3F800000. Strings appear as their text, since their pointers differ from load to
// load.
void tables(const CfgFile& r, std::string* out) {
    out->clear();
    char num[32];
    for (u32 i = 0; i < r.labelCount; ++i) {
        const CfgLabel& l = r.labels[i];
        out->append("[").append(l.name).append("]");
        // The key array has one entry more than keyCount, and its null name marks the end.
        fuzz_Check(!l.keys[l.keyCount].name, "a section without its terminator");
        for (u32 k = 0; k < l.keyCount; ++k) {
            const CfgElement& e = l.keys[k];
            out->append(e.name).append("=");
            for (u32 j = 0; j < e.valueCount; ++j) {
                const CfgData& d = e.values[j];
                u32 bits;
                memcpy(&bits, &d.value, 4);
                snprintf(num, sizeof num, "%u:%08X,", d.kind, bits);
                if (d.kind == CFG_STRING) out->append("s:").append(d.value.s).append(",");
                else out->append(num);
            }
        }
    }
}

void exercise(CfgFile* r) {
    char text[40];
    i32 i;
    f32 f;
    for (u32 s = 0; s < r->labelCount; ++s) {
        const CfgLabel& l = r->labels[s];
        const char* name = l.name;
        fuzz_Check(cfg_FindSectionIn(name, r) == 1, "a section not found by its name");
        // Of several sections with one name the lookups find the first.
        bool first = r->current == &l;
        for (u32 k = 0; k < l.keyCount && k < 64; ++k) {
            const char* key = l.keys[k].name;
            // Selected again for each key, because the lookups without a section name work on the
            // current section.
            cfg_FindSectionIn(name, r);
            // Four positions are tried whatever valueCount is, so short keys are also asked for
            // values they lack.
            for (u32 n = 0; n < 4; ++n) cfg_FindValueIn(key, text, sizeof text, &f, CFG_FLOAT, n, r);
            cfg_GetValueIn(key, text, sizeof text, &i, CFG_INTEGER, 1, r);
            cfg_FindKeyValueIn(name, key, text, sizeof text, &i, r);
            // Only three bytes of room are offered, so longer values meet the size limit.
            cfg_GetKeyValueIn(key, text, 3, &i, r);
            fuzz_Check(!first || cfg_CountKeysIn(name, key, r) >= 1, "a key not counted");
            cfg_SumValueLengthsIn(name, key, 7, 1, r);
            CfgDescriptor table[] = {
                {&i, name, key, CFG_READ_INTEGER, 0, 1},
                {&f, name, key, CFG_READ_FLOAT, 0, 2},
                {text, name, key, CFG_READ_TEXT, sizeof text, 1},
                {&i, name, key, CFG_READ_CHAR | CFG_READ_LOWER, 0, 1},
                {nullptr, nullptr, nullptr, 0, 0, 0},
            };
            cfg_ReadTableIn(table, r);
        }
    }
    cfg_CountNumberedSectionsIn("SCREEN%d", 0, r);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mem_SetArenaSizes(0x400000, 0x800000, 0x2000000);
    mem_Init();
    mem_InitTempMem();
    mem_InitSysMem();
    file_Init();
    // The writer flushes every file it writes: a memory-backed folder keeps that cheap.
    char shm[] = "/dev/shm/fuzz_cfg.XXXXXX", tmp[] = "/tmp/fuzz_cfg.XXXXXX";
    const char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    fuzz_Check(dir != nullptr, "no scratch folder");
    g_dir = dir;
    g_path = g_dir + "/out.bin";
    // Runs before g_path and g_dir are destroyed, since it is registered after their construction.
    // The file goes first because rmdir removes only an empty folder.
    atexit([] {
        unlink(g_path.c_str());
        rmdir(g_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000) return 0;
    u32 temp = fuzz_Blocks(mem_GetTempStats), sys = fuzz_Blocks(mem_GetSysStats);
    CfgFile r;
    if (cfg_LoadBuffer(data, static_cast<u32>(size), "fuzz", &r)) {
        exercise(&r);
        static std::string before, after;
        tables(r, &before);
        // Repeats the first byte in all four places, 0x41 becoming 0x41414141, so the key varies
        // with the input. cfg_Load below is not told the key.
        r.keyWord = size ? data[0] * 0x01010101u : 0;
        fuzz_Check(cfg_WriteCompiled(g_path.c_str(), &r) == 1, "the compiled form was not written");
        cfg_Free(&r);
        CfgFile back;
        fuzz_Check(cfg_Load(g_path.c_str(), &back) == 1, "the compiled form does not load");
        fuzz_Check(back.compiled == 1, "the compiled form read as text");
        tables(back, &after);
        fuzz_Check(after == before, "the compiled form reads differently");
        cfg_Free(&back);
    }
    // The line reader over the default record.
    if (cfg_LoadBuffer(data, static_cast<u32>(size), "fuzz", &g_CfgDefault)) {
        char line[16];
        u64 lines = 0;
        while (cfg_ReadLine(line, sizeof line)) fuzz_Check(++lines <= size + 2, "the line reader does not end");
        cfg_CopyLastLine(line, sizeof line);
        cfg_FreeDefault();
    }
    fuzz_Check(fuzz_Blocks(mem_GetTempStats) == temp && fuzz_Blocks(mem_GetSysStats) == sys,
               "arena blocks left behind");
    return 0;
}
