// The ammunition reader on outside bytes: each input is read as ammo.def (plain, then as
// stored scrambled) over a fixed set of item definitions; every record must keep its
// fields in bounds, every effect its id, and each definition read is fired, stepped
// through a small scene, and its impacts processed. Every block taken from the arenas
// must come back.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/file.h"
#include "core/mem.h"
#include "core/scramble.h"
#include "core/util.h"
#include "fuzz_support.h"
#include "render/model.h"
#include "world/ammodef.h"
#include "world/dcb.h"
#include "world/itemdef.h"
#include "world/rounds.h"
#include "world/rounds_impact.h"

// Loads each input into the ammunition table once per seed, then runs checkTable, exercise and
// ammodef_FreeAll, in that order, because exercise indexes and fires records whose bounds
// checkTable has just confirmed. The item definitions and the box model are made once at start-up
// and shared by all inputs. They are therefore part of the block counts taken at the start of an
// input, and only what the input itself leaves behind shows as a difference.
const char fuzz_TargetName[] = "fuzz_ammodef";

namespace {

// The ids here are the type id plus 100000: exercise looks up 104130 as 4130 and 105300 as 5300.
const char kBase[] =
    "begin dummy\n id 100000\nend\n"
    "begin soldier\n id 105300\n type person\n hp 100\nend\n"
    "begin hydra\n id 104500\n type object\nend\n"
    "begin crate\n id 104130\n type object\n hp 50\nend\n";

std::string g_dir;
ModelHeader* g_box = nullptr;

void checkTable() {
    fuzz_Check(ammodef_Count >= 0 && ammodef_Count <= ammodef_Capacity, "more records than room");
    fuzz_Check(ammodef_Capacity <= AMMODEF_MAX_CAPACITY, "a table above 75");
    for (i32 i = 0; i < ammodef_Count; ++i) {
        const AmmoDef& a = ammodef_Table[i];
        fuzz_Check(memchr(a.name, 0, sizeof a.name) != nullptr, "a name runs past its field");
        fuzz_Check(a.kzType <= 13, "a kill-zone type outside 1..13");
        // Ids start at 1 and must rise strictly, so a list can hold at most AMMOFX_COUNT - 1
        // effects.
        fuzz_Check(a.effectCount >= 0 && a.effectCount < AMMOFX_COUNT, "too many effects");
        fuzz_Check(a.effectCount == 0 || a.effects != nullptr, "effects counted without a list");
        for (i32 e = 0; e < a.effectCount; ++e) {
            fuzz_Check(a.effects[e].id > 0 && a.effects[e].id < AMMOFX_COUNT, "an effect id outside the table");
            if (e) fuzz_Check(a.effects[e].id > a.effects[e - 1].id, "effects out of id order");
        }
        fuzz_Check(a.typeId == -1 || (a.typeId >= 0 && a.typeId < static_cast<i32>(itemdef_Count())),
                   "an item type outside the definitions");
        // Names may repeat: if records 2 and 5 share one, looking up record 5 may give 2, hence <=
        // and not ==.
        fuzz_Check(ammodef_FindByName(a.name) <= i, "a record not found by its name");
    }
}

// One round of every definition through a crate and a soldier, a tick's impacts each.
void exercise() {
    dcb_ClearTables();
    rounds_ClearAll();
    dcb crate{};
    crate.typeIndex = static_cast<u32>(itemdef_FindByTypeId(4130));
    crate.place.x = 5 << 16;
    crate.model = g_box;
    dcb* c = dcb_StoreInstance(&crate, 0);
    if (c) c->model = g_box;
    dcb& s = dcb_Organics[0];
    s = dcb{};
    s.typeIndex = static_cast<u32>(itemdef_FindByTypeId(5300));
    s.def = itemdef_Get(static_cast<i32>(s.typeIndex));
    s.model = g_box;
    s.place.x = 9 << 16;
    s.hp = 100;
    dcb_OrganicCount = 1;
    for (i32 i = 0; i < ammodef_Count && i < 80; ++i) {
        // The shift puts i into the top six bits of the fifth field, so it takes 64 values: 1
        // gives 0x04000000, and 64 wraps to 0 again.
        Placement p{0, 0, 1 << 16, 0, static_cast<u32>(i) << 26, 0};
        rounds_Fire(&p, &s, i, static_cast<u32>(i));
        // Updating before processing impacts keeps the order of world_UpdateFrame. Rounds are not
        // cleared between definitions, so those still flying after four ticks share the scene with
        // the next ones.
        for (int t = 0; t < 4; ++t) {
            rounds_UpdateAll();
            rounds_ProcessImpacts();
        }
        // Every id from 0 to 29 is asked for, including effects the definition does not list. Each
        // call gets a fresh request, so nothing carries over.
        for (i32 fx = 0; fx < 30; ++fx) {
            AmmoEffectRequest q{nullptr, c, 0, 0, 0, 512};
            ammodef_PlayEffect(ammodef_Get(i), fx, &q);
        }
    }
    rounds_ClearAll();
    dcb_ClearTables();
}

i32 readBytes(const uint8_t* data, size_t size, u32 seed) {
    static std::string buf;
    // The input is const and the reader takes a writable buffer, so it works on this copy.
    buf.assign(reinterpret_cast<const char*>(data), size);
    buf.push_back('\0');
    return ammodef_LoadBuffer(buf.data(), static_cast<u32>(size), "fuzz.def", seed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mem_SetArenaSizes(0x4000000, 0x200000, 0x200000);
    mem_Init();
    mem_InitTempMem();
    mem_InitSysMem();
    file_Init();
    char shm[] = "/dev/shm/fuzz_ammo.XXXXXX", tmp[] = "/tmp/fuzz_ammo.XXXXXX";
    // mkdtemp writes the final name into the array and returns a pointer to it, so the name must
    // be copied to g_dir before this function returns.
    const char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    fuzz_Check(dir != nullptr, "no scratch folder");
    g_dir = dir;
    fuzz_Check(chdir(dir) == 0, "cannot enter the scratch folder");
    util_ResetErrorLog(1);
    itemdef_FreeTable();
    std::string base(kBase);
    itemdef_LoadBuffer(base.data(), static_cast<u32>(base.size()), "base.def", 0);
    g_box = model_BuildBox("fuzzbox", 1 << 16, 1 << 16, 1 << 16);
    fuzz_Check(g_box != nullptr, "no box model");
    atexit([] {
        unlink((g_dir + "/errorlog.txt").c_str());
        unlink((g_dir + "/3di_log.txt").c_str());
        rmdir(g_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x20000) return 0;
    u32 before = fuzz_Blocks(mem_GetStats), temp = fuzz_Blocks(mem_GetTempStats);
    unlink("errorlog.txt");
    for (u32 seed : {0u, DEF_STARTUP_SEED}) {
        readBytes(data, size, seed);
        checkTable();
        exercise();
        ammodef_FreeAll();
    }
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before && fuzz_Blocks(mem_GetTempStats) == temp,
               "arena blocks left behind");
    return 0;
}
