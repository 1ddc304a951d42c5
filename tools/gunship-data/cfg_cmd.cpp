// `cfg`: compiles configuration files into the "CBIN" form and dumps either form, with
// the game's own configuration library.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cfg.h"
#include "core/file.h"
#include "core/mem.h"
#include "tools/gunship-data/tool.h"

namespace {

const char kUsage[] =
    "usage: gunship-data cfg compile IN OUT [--key WORD]\n"
    "       gunship-data cfg dump FILE\n"
    "\n"
    "compile reads a configuration file (text, or already compiled) and writes its\n"
    "tables in the compiled CBIN form, scrambled from the key word (default 0: plain).\n"
    "dump prints the tables the game reads from either form, one key line per line:\n"
    "  [section]\n"
    "  KEY = value, value   ; kinds (int, float, string)\n";

// Sizes the arenas from the file's length. The sums are done in 64 bits because fileSize * 24
// would wrap a u32 from about 179 million bytes up; the result is then capped at 0x40000000. A
// 1000-byte file gets 1,050,576 bytes of room and 1,072,576 bytes of SYSMEM.
bool startArenas(u32 fileSize) {
    u32 room = static_cast<u32>(std::min<u64>(static_cast<u64>(fileSize) * 2 + 0x100000, 0x40000000));
    // The tables take several times the text: SYSMEM is sized from the file.
    u32 sys = static_cast<u32>(std::min<u64>(static_cast<u64>(fileSize) * 24 + 0x100000, 0x40000000));
    return tool_StartArenas(0x100000, room, sys);
}

// On true the caller owns both the record and the running arenas, and must call cfg_Free and then
// mem_Shutdown, as compile and dump do. A file that fails to parse has its arenas shut down here,
// so callers just return.
bool load(const char* path, CfgFile* record) {
    i32 size = file_FileSize(path);
    if (size < 0) {
        fprintf(stderr, "gunship-data: cannot read %s\n", path);
        return false;
    }
    if (!startArenas(static_cast<u32>(size))) {
        fprintf(stderr, "gunship-data: out of memory\n");
        return false;
    }
    if (!cfg_Load(path, record)) {
        fprintf(stderr, "gunship-data: %s: empty, unreadable or malformed configuration file\n", path);
        mem_Shutdown();
        return false;
    }
    return true;
}

// Exactly four arguments, or six with --key in the fifth place, are accepted. The exit code is 2
// for a bad command line and 1 for a file that cannot be read or written.
int compile(int argc, char** argv) {
    u32 key = 0;
    if (argc == 6 && !strcmp(argv[4], "--key")) {
        char* end = nullptr;
        unsigned long v = strtoul(argv[5], &end, 0);
        // Rejects an empty word, trailing characters and values above 32 bits. Base 0 lets the key
        // be written in decimal, 0x hexadecimal or octal with a leading 0.
        if (!*argv[5] || *end || v > 0xFFFFFFFFul) {
            fprintf(stderr, "gunship-data: bad key word '%s'\n", argv[5]);
            return 2;
        }
        key = static_cast<u32>(v);
    } else if (argc != 4) {
        fputs(kUsage, stderr);
        return 2;
    }
    CfgFile record;
    if (!load(argv[2], &record)) return 1;
    // Replaces whatever key the loaded record carried, so compiling an already compiled file
    // without --key writes it with key 0.
    record.keyWord = key;
    int ok = cfg_WriteCompiled(argv[3], &record);
    cfg_Free(&record);
    mem_Shutdown();
    if (!ok) {
        fprintf(stderr, "gunship-data: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

int dump(const char* path) {
    CfgFile record;
    if (!load(path, &record)) return 1;
    printf("; %s form, %u sections\n", record.compiled ? "compiled" : "text", record.labelCount);
    for (u32 i = 0; i < record.labelCount; ++i) {
        const CfgLabel& l = record.labels[i];
        printf("\n[%s]\n", l.name);
        // Values are walked twice, first to print them and then to print their kinds, so both
        // lists share one order. An integer 1 and a float 2.5 under KEY print as "KEY = 1,
        // 2.500000   ; int, float".
        for (u32 k = 0; k < l.keyCount; ++k) {
            const CfgElement& e = l.keys[k];
            printf("%s =", e.name);
            for (u32 j = 0; j < e.valueCount; ++j) {
                const CfgData& d = e.values[j];
                if (d.kind == CFG_INTEGER) printf("%s %d", j ? "," : "", d.value.i);
                else if (d.kind == CFG_FLOAT) printf("%s %f", j ? "," : "", static_cast<double>(d.value.f));
                else printf("%s %s", j ? "," : "", d.value.s);
            }
            printf("   ;");
            for (u32 j = 0; j < e.valueCount; ++j) {
                u32 kind = e.values[j].kind;
                printf("%s %s", j ? "," : "", kind == CFG_INTEGER ? "int" : kind == CFG_FLOAT ? "float" : "string");
            }
            printf("\n");
        }
    }
    cfg_Free(&record);
    mem_Shutdown();
    return 0;
}

}  // namespace

// A request for help prints the usage to stdout and returns 0; any other unmatched command line
// prints it to stderr and returns 2.
int tool_Cfg(int argc, char** argv) {
    if (argc >= 4 && !strcmp(argv[1], "compile")) return compile(argc, argv);
    if (argc == 3 && !strcmp(argv[1], "dump")) return dump(argv[2]);
    bool help = argc == 2 && (!strcmp(argv[1], "help") || !strcmp(argv[1], "--help"));
    fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
}
