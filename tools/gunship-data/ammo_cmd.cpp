// `ammo dump FILE [ITEMS]`: the ammunition table as the game's reader makes it from an
// ammo.def (plain text; `--scrambled` for a file stored with the start-up seed), the
// item definitions of ITEMS read first so that type ids resolve, with the reader's log.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/scramble.h"
#include "core/util.h"
#include "tools/gunship-data/tool.h"
#include "world/ammodef.h"
#include "world/itemdef.h"

namespace fs = std::filesystem;

namespace {

// Runs the game's definition readers over host files and prints what they leave in the global
// ammunition table. tool_Ammo sets up a scratch folder, the arenas, the error log and the item
// table, then passes each file through readInto; printTable afterwards walks ammodef_Table and the
// effects of each entry. The readers work on global state, so the set-up comes before the first
// read and ammodef_FreeAll after the printing.
void printTable() {
    printf("ammunition %d of %d\n", ammodef_Count, ammodef_Capacity);
    for (i32 i = 0; i < ammodef_Count; ++i) {
        const AmmoDef& a = ammodef_Table[i];
        printf("%d %s: flags 0x%x velocity %d max_age %d arm_age %d mass %d drag %d penetration %d damage %d type %d\n",
               i, a.name, a.flags, a.velocity, a.maxAge, a.armAge, a.bulletMass, a.drag, a.penetration,
               a.impactDamage, a.typeId);
        printf("  kill zone %u damage %u radii %d %d; light %d 0x%06x, impact light %d 0x%06x %d ticks; scorch %u scar %u\n",
               a.kzType, a.kzDamage, a.kzMinRadius, a.kzMaxRadius, a.lightMoveRadius, a.lightMoveColour,
               a.lightImpactRadius, a.lightImpactColour, a.lightImpactTime, a.scorchId, a.scarType);
        for (i32 e = 0; e < a.effectCount; ++e)
            printf("  effect %d particle %u sound %s\n", a.effects[e].id, a.effects[e].particle,
                   a.effects[e].sound ? "set" : "none");
    }
}

// The reader comes as a function pointer, so item and ammunition files take the same path. True
// means only that the file could be read; the reader's own verdict goes to result.
bool readInto(const std::string& path, i32 (*reader)(char*, u32, const char*, u32), u32 seed, i32* result) {
    std::string bytes;
    if (!tool_ReadHostFile(path, &bytes)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", path.c_str());
        return false;
    }
    // Taken before the NUL is appended, so the length passed on leaves the terminator out.
    const u32 n = static_cast<u32>(bytes.size());
    bytes.push_back('\0');
    *result = reader(bytes.data(), n, fs::path(path).filename().string().c_str(), seed);
    return true;
}

}  // namespace

int tool_Ammo(int argc, char** argv) {
    bool scrambled = false;
    std::string file, items;
    for (int i = 2; i < argc; ++i) {
        // Paths are made absolute here because the working directory changes before they are
        // opened.
        if (!strcmp(argv[i], "--scrambled")) scrambled = true;
        else if (file.empty()) file = fs::absolute(argv[i]).string();
        else if (items.empty()) items = fs::absolute(argv[i]).string();
    }
    if (argc < 3 || strcmp(argv[1], "dump") != 0 || file.empty()) {
        fprintf(stderr, "usage: gunship-data ammo dump FILE [ITEMS.def] [--scrambled]\n");
        return 2;
    }
    std::error_code ec;
    const fs::path was = fs::current_path(ec);
    const fs::path scratch = fs::temp_directory_path(ec) / ("gunship-data.ammo." + std::to_string(getpid()));
    fs::create_directories(scratch, ec);
    // The log is later read from this folder as errorlog.txt, so the move comes before the error
    // log is reset.
    fs::current_path(scratch, ec);
    if (!tool_StartArenas(0x1000000, 0x200000, 0x200000)) {
        fprintf(stderr, "gunship-data: out of memory\n");
        return 1;
    }
    util_ResetErrorLog(1);
    itemdef_InitTable();
    i32 r = 0;
    bool ok = items.empty() || readInto(items, itemdef_LoadBuffer, scrambled ? DEF_STARTUP_SEED : 0, &r);
    if (ok) ok = readInto(file, ammodef_LoadBuffer, scrambled ? DEF_STARTUP_SEED : 0, &r);
    if (ok) {
        printTable();
        // A nonzero r comes from the ammunition read, and the exit code stays 0 for it.
        if (r) printf("the reader stopped (%d)\n", r);
        std::string log;
        if (tool_ReadHostFile(scratch / "errorlog.txt", &log) && !log.empty()) printf("log:\n%s", log.c_str());
    }
    ammodef_FreeAll();
    // The process leaves the scratch folder before removing it.
    fs::current_path(was, ec);
    fs::remove_all(scratch, ec);
    return ok ? 0 : 1;
}
