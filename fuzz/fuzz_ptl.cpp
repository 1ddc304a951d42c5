// Particle definitions on outside bytes: the input is split at lines "====" into texts
// that are read in turn as loose ".ptl" files and as entries of a game archive (stored
// scrambled, as the content tool stores them). The tables read must stay inside their
// counts and fields; every effect is then spawned and ticked, and every block taken
// from the arena must come back.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fx.h"
#include "core/pff.h"
#include "core/scramble.h"
#include "fuzz_units_support.h"
#include "render/ptl.h"
#include "render/ptlpool.h"
#include "render/scenewash.h"
#include "shell/config.h"
#include "shell/main.h"
#include "shell/shell_hooks.h"
#include "world/dcb.h"

// A run cuts the input into texts and gives them in turn to the disk and to an archive, then
// points the loader's global list at the loose names and mounts the archive. If the definitions
// load, checkTables goes over them before anything is spawned from them, and 24 ticks follow. The
// clean-up runs whether or not the load worked, because pool, lists and mount are global and would
// reach into the next input.
const char fuzz_TargetName[] = "fuzz_ptl";

namespace {

bool terminated(const char* f, size_t n) { return memchr(f, 0, n) != nullptr; }

void checkTables() {
    // Entry 0 of both tables is the empty one, so even a load without definitions leaves a count
    // of 1.
    fuzz_Check(ptl_DefCount >= 1 && ptl_CurveCount >= 1, "the tables lost their empty entry");
    for (i32 i = 0; i < ptl_DefCount; ++i) {
        const PtlDef& d = ptl_Defs[i];
        fuzz_Check(terminated(d.name, sizeof d.name) && terminated(d.id, sizeof d.id) &&
                       terminated(d.spawnName, sizeof d.spawnName) &&
                       terminated(d.particleMoveName, sizeof d.particleMoveName) &&
                       terminated(d.emitterMoveName, sizeof d.emitterMoveName),
                   "a name runs past its field");
        for (i32 s = 0; s < PTL_SLOTS; ++s)
            fuzz_Check(terminated(d.graphic[s], 16) && terminated(d.second[s], 16), "a graphic name runs past its field");
        for (i32 c = 0; c < PTL_CURVES; ++c) {
            fuzz_Check(terminated(d.curveName[c], 16), "a curve name runs past its field");
            fuzz_Check(d.curve[c] >= 0 && d.curve[c] < ptl_CurveCount, "a curve index outside the table");
        }
        // The empty definition is exempt; the others need an effect above 0. A spawn effect may be
        // 0.
        fuzz_Check(i == 0 || (d.effect > 0 && d.effect < ptl_EffectCount), "an effect index outside the table");
        fuzz_Check(d.spawnEffect >= 0 && d.spawnEffect < ptl_EffectCount, "a spawn effect outside the table");
        fuzz_Check(!(d.particleFlags & 0x80000000u), "bit 31 in the particle flags");
    }
    for (i32 i = 0; i < ptl_CurveCount; ++i)
        fuzz_Check(terminated(ptl_Curves[i].name, 32) && terminated(ptl_Curves[i].id, 31), "a curve id runs past its field");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_StartUnits("fuzz_ptl");
    util_ResetErrorLog(0);
    main_Switches.diskFirst = 1;
    GameSettings.detail[DETAIL_ROTORWASH] = 1;
    gameloop_LocalPlayer = &dcb_Objects[0];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000) return 0;
    const u32 before = fuzz_Blocks(mem_GetStats);
    std::string in(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> texts;
    // The separator is six characters with its line ends: in "a\n====\nb" the cut is at 1 and the
    // next text starts at 7. An empty input gives one empty text. After eight texts the rest of
    // the input is dropped.
    for (size_t at = 0;;) {
        size_t cut = in.find("\n====\n", at);
        texts.push_back(in.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
        if (cut == std::string::npos || texts.size() == 8) break;
        at = cut + 6;
    }
    std::vector<std::string> looseNames, entryNames, entries;
    for (size_t i = 0; i < texts.size(); ++i) {
        char name[32];
        // Even positions become loose files and odd ones archive entries: three texts give l0.ptl,
        // E1.PTL and l2.ptl. With a single text there is no archive.
        if (i % 2 == 0) {
            snprintf(name, sizeof name, "l%zu.ptl", i);
            fuzz_WriteFile(name, texts[i].data(), texts[i].size());
            looseNames.push_back(name);
        } else {
            snprintf(name, sizeof name, "E%zu.PTL", i);
            // Only the text behind the zeroed header is scrambled. The seed is the one given to
            // ptl_LoadDefinitions below; with another the text would not come back.
            std::string bytes(DEF_SCRAMBLE_HEADER, '\0');
            bytes += texts[i];
            util_ScrambleDefData(bytes.data() + DEF_SCRAMBLE_HEADER, static_cast<u32>(texts[i].size()), DEF_STARTUP_SEED);
            entryNames.push_back(name);
            entries.push_back(bytes);
        }
    }
    // Taken only after looseNames is complete, since a growing vector moves its strings and would
    // leave these pointers stale.
    std::vector<const char*> loose;
    for (const std::string& n : looseNames) loose.push_back(n.c_str());
    ptl_LooseFileList = loose.data();
    ptl_LooseFileCount = static_cast<i32>(loose.size());
    PffArchive* archive = nullptr;
    if (!entries.empty()) {
        std::vector<PffSource> src;
        for (size_t i = 0; i < entries.size(); ++i)
            src.push_back({entryNames[i].c_str(), entries[i].data(), static_cast<u32>(entries[i].size()), 0});
        const char* why = nullptr;
        fuzz_Check(pff_WriteArchive("fuzz.pff", src.data(), static_cast<u32>(src.size()), 64, &why) == 0,
                   "cannot write the archive");
        archive = pff_Open("fuzz.pff");
        fuzz_Check(archive != nullptr, "cannot open the archive");
        file_MountArchive(0, archive);
    }
    // The input's length picks the detail level from 0 to 2 (100 bytes give 1) and later seeds the
    // random numbers, so the same input repeats the same run.
    GameSettings.detail[DETAIL_PARTICLES] = size % 3;
    ptl_KeepLogCopy = 1;
    if (ptl_LoadDefinitions(DEF_STARTUP_SEED)) {
        checkTables();
        gameloop_GameTick = 100;
        fx_SeedRandom2(static_cast<u32>(size));
        // Starts at 1 to pass over the empty effect and stops at 63, which bounds the work for one
        // input.
        for (i32 e = 1; e < ptl_EffectCount && e < 64; ++e) ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x40000, e);
        for (int t = 0; t < 24; ++t) {
            // Flags are cleared and then set on the used slots with even numbers, so a tick can
            // meet both seen and unseen particles.
            ptl_ClearSeenFlags();
            for (i32 i = 0; i < ptl_HighWater; i += 2)
                if (ptl_Used[i]) ptl_Pool[i].state |= PTL_STATE_SEEN;
            ++gameloop_GameTick;
            ptl_Tick();
        }
        fuzz_Check(ptl_CountLive() <= PTL_POOL_SIZE && ptl_HighWater <= PTL_POOL_SIZE, "the pool ran past its slots");
    }
    // The pool is emptied before the definitions are freed, so no live particle is left when they
    // go. High water and cursor return to 0, so the next input fills the pool from its first slot.
    ptl_ClearLogCopy();
    memset(ptl_Used, 0, sizeof ptl_Used);
    ptl_ClearPool();
    ptl_HighWater = ptl_Cursor = 0;
    ptl_FreeDefinitions();
    // The list points into a local vector that ends with this call.
    ptl_LooseFileList = nullptr;
    ptl_LooseFileCount = 0;
    if (archive) {
        // Unmounted before it is closed, so the file layer does not keep a closed archive.
        file_UnmountArchive(0);
        pff_Close(archive);
        unlink("fuzz.pff");
    }
    for (const std::string& n : looseNames) unlink(n.c_str());
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before, "a block was not given back");
    return 0;
}
