// `def`: scrambles and unscrambles definition files and shows how the game's loader
// and tokenizer split them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/def.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/scramble.h"
#include "tools/gunship-data/tool.h"

namespace {

const char kUsage[] =
    "usage: gunship-data def scramble IN OUT [--seed N]\n"
    "       gunship-data def unscramble IN OUT [--seed N]\n"
    "       gunship-data def tokens FILE [--seed N | --scrambled]\n"
    "\n"
    "scramble and unscramble use the game's start-up seed unless --seed is given.\n"
    "tokens reads FILE as the game's definition loader does (plain, or scrambled with\n"
    "the given or the start-up seed) and prints one line per line it hands on:\n"
    "  LINE (COUNT): [token] [token] ...\n"
    "and last \"end LINE\" with the number the loader's end call gets.\n";

// Options after the fixed arguments; false on anything unknown.
bool parseSeed(int argc, char** argv, int first, u32 defaultSeed, bool allowScrambled, u32* seed) {
    *seed = defaultSeed;
    // Later options override earlier ones: "--seed 5 --scrambled" ends with the start-up seed. A
    // --seed with no value after it fails the first test and is refused as unknown.
    for (int i = first; i < argc; ++i) {
        if (!strcmp(argv[i], "--seed") && i + 1 < argc) {
            char* end = nullptr;
            unsigned long v = strtoul(argv[++i], &end, 0);
            if (!*argv[i] || *end || v > 0xFFFFFFFFul) return false;
            *seed = static_cast<u32>(v);
        } else if (allowScrambled && !strcmp(argv[i], "--scrambled")) {
            *seed = DEF_STARTUP_SEED;
        } else {
            return false;
        }
    }
    return true;
}

// Returns the exit code directly. The size test keeps the length within 31 bits before it is
// narrowed to u32.
int writeOut(const char* path, const std::string& bytes) {
    if (bytes.size() > 0x7FFFFFFF || file_SaveFile(path, bytes.data(), static_cast<u32>(bytes.size())) != 0) {
        fprintf(stderr, "gunship-data: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// Handles both directions; forward means scramble. The scrambled form is DEF_SCRAMBLE_HEADER bytes
// followed by the data, so scrambling grows a file by that much and unscrambling shrinks it by the
// same amount.
int scramble(int argc, char** argv, bool forward) {
    u32 seed;
    if (argc < 4 || !parseSeed(argc, argv, 4, DEF_STARTUP_SEED, false, &seed)) {
        fputs(kUsage, stderr);
        return 2;
    }
    // Seed 0 is what tokens uses for a plain file, so it cannot also be a scrambling seed.
    if (!seed) {
        fprintf(stderr, "gunship-data: the seed 0 means a plain file\n");
        return 2;
    }
    std::string in;
    // Leaving room for the header keeps the scrambled output within the limit that writeOut
    // accepts.
    if (!tool_ReadHostFile(argv[2], &in) || in.size() > 0x7FFFFFFF - DEF_SCRAMBLE_HEADER) {
        fprintf(stderr, "gunship-data: cannot read %s\n", argv[2]);
        return 1;
    }
    std::string out;
    if (forward) {
        // The header is written as zero bytes and stays outside the scrambled range; only the
        // bytes after it are transformed, in place.
        out.assign(DEF_SCRAMBLE_HEADER, '\0');
        out += in;
        util_ScrambleDefData(out.data() + DEF_SCRAMBLE_HEADER, static_cast<u32>(in.size()), seed);
    } else {
        if (in.size() < DEF_SCRAMBLE_HEADER) {
            fprintf(stderr, "gunship-data: %s is shorter than the %u-byte header\n", argv[2], DEF_SCRAMBLE_HEADER);
            return 1;
        }
        // The header's contents are dropped without being looked at. A file of exactly the
        // header's length gives an empty output.
        out = in.substr(DEF_SCRAMBLE_HEADER);
        util_DescrambleDefData(out.data(), static_cast<u32>(out.size()), seed);
    }
    return writeOut(argv[3], out);
}

// Callback for util_LoadDefFile. A null token set marks the loader's end call, so it has to be
// tested before count is read.
i32 printLine(DefTokens* t, i32 line) {
    if (!t) {
        printf("end %d\n", line);
        return 0;
    }
    printf("%d (%d):", line, t->count);
    for (i32 i = 0; i < t->count; ++i) printf(" [%s]", t->token[i]);
    printf("\n");
    return 0;
}

// Options start at index 3 because there is one file argument, not two. The default seed is 0,
// which reads the file as plain, while scramble defaults to the start-up seed.
int tokens(int argc, char** argv) {
    u32 seed;
    if (argc < 3 || !parseSeed(argc, argv, 3, 0, true, &seed)) {
        fputs(kUsage, stderr);
        return 2;
    }
    i32 size = file_FileSize(argv[2]);
    if (size < 0) {
        fprintf(stderr, "gunship-data: cannot read %s\n", argv[2]);
        return 1;
    }
    // The first arena is the file's size plus 1 MiB, added in 64 bits and capped at 0x7FFFFFFF,
    // because a size near the i32 limit would otherwise pass that cap.
    mem_SetArenaSizes(static_cast<u32>(std::min<u64>(static_cast<u64>(size) + 0x100000, 0x7FFFFFFF)), 0x100000,
                      0x100000);
    file_Init();
    if (mem_Init() != 0) {
        fprintf(stderr, "gunship-data: out of memory\n");
        return 1;
    }
    // Lines are printed while the loader runs, so a load that fails partway can already have
    // written some to stdout. Result 2 is reported as out of memory, other nonzero results as a
    // read failure.
    i32 r = util_LoadDefFile(argv[2], printLine, seed);
    mem_Shutdown();
    if (r) {
        fprintf(stderr, "gunship-data: %s: %s\n", argv[2], r == 2 ? "out of memory" : "cannot read the file");
        return 1;
    }
    return 0;
}

}  // namespace

int tool_Def(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "scramble")) return scramble(argc, argv, true);
    if (argc >= 2 && !strcmp(argv[1], "unscramble")) return scramble(argc, argv, false);
    if (argc >= 2 && !strcmp(argv[1], "tokens")) return tokens(argc, argv);
    bool help = argc == 2 && (!strcmp(argv[1], "help") || !strcmp(argv[1], "--help"));
    fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
}
