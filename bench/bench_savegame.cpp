// Saved missions: the demo mission (built by the content tool from its source) with the
// organics, items and decorations filled to their last slot with objects of their own
// ids, every door record in use and soldiers carrying machine guns, saved and loaded,
// against writing and reading the same number of bytes plainly in the same run. The
// "x_plain" counter is the save's (or the load's) time over the plain one's; a load's
// "restart_share" is the part of it that the restart of the mission in place takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "shell/main.h"
#include "shell/shell_hooks.h"
#include "units/player.h"
#include "world/door.h"
#include "world/itemdef.h"
#include "world/mission.h"
#include "world/objclass.h"
#include "world/savegame.h"

namespace fs = std::filesystem;

namespace {

struct Fixture {
    fs::path was, dir;
    bool ok = false;
    u32 size = 0;
    Fixture() {
        was = fs::current_path();
        dir = fs::temp_directory_path() / ("gunship-bench-savegame-" + std::to_string(getpid()));
        fs::create_directories(dir);
        fs::current_path(dir);
        mem_SetArenaSizes(0x4000000, 0x200000, 0x200000);
        mem_Init();
        mem_InitTempMem();
        mem_InitSysMem();
        file_Init();
        const std::string root = GUNSHIP_SOURCE_DIR;
        const std::string build = std::string("'") + GUNSHIP_DATA_TOOL + "' bms build '" + root +
                                  "/content/missions/demo.txt' demo.bms > /dev/null 2>&1";
        if (system(build.c_str()) != 0) return;
        std::ifstream in(root + "/content/world/items.def", std::ios::binary);
        std::string items((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        itemdef_InitTable();
        if (itemdef_LoadBuffer(items.data(), static_cast<u32>(items.size()), "items.def", 0) != 0) return;
        main_BindItemBehaviours();
        snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "demo.bms");
        GameSetup.looseMission = 1;
        GameSetup.authority = 1;
        GameSetup.gameType = GAMESETUP_GAME_TYPE_SINGLE;
        GameSetup.vehicleChoice = 1;
        gameloop_RestartMission();
        if (!player_State.object) return;
        fill();
        ok = savegame_Write("full.bmx", "Full") == 1;
        size = static_cast<u32>(fs::file_size("full.bmx"));
    }
    ~Fixture() {
        mission_ClearWorld();
        itemdef_FreeTable();
        mem_Shutdown();
        std::error_code ec;
        fs::current_path(was, ec);
        fs::remove_all(dir, ec);
    }
    // Every free slot of the three tables takes a copy of a live object of that table,
    // with an id of its own; every other new item is a machine gun a soldier carries.
    static void fill() {
        const i32 gun = itemdef_FindByTypeId(SAVEGAME_BORNE_TYPE_B);
        u32 id = 1000;
        const struct {
            dcb* table;
            u32 slots;
            u32* count;
        } tables[3] = {{dcb_Organics, DCB_ORGANICS, &dcb_OrganicCount},
                       {dcb_Items, DCB_ITEMS, &dcb_ItemCount},
                       {dcb_Decorations, DCB_DECORATIONS, &dcb_DecorationCount}};
        dcb* soldier = nullptr;
        for (u32 i = 0; i < DCB_ORGANICS && !soldier; ++i)
            if (dcb_Organics[i].typeIndex && !(dcb_Organics[i].flags & DCB_HUMAN)) soldier = &dcb_Organics[i];
        for (const auto& t : tables) {
            const dcb* model = nullptr;
            for (u32 i = 0; i < t.slots && !model; ++i)
                if (t.table[i].typeIndex && t.table[i].netId && !(t.table[i].flags & DCB_HUMAN)) model = &t.table[i];
            if (!model) continue;
            for (u32 i = 0; i < t.slots; ++i) {
                dcb& o = t.table[i];
                if (o.typeIndex) continue;
                o = *model;
                o.state = nullptr;
                o.ai = nullptr;
                o.netId = o.objectId = id++;
                o.place.x += static_cast<i32>(i) << 14;
                if (t.table == dcb_Items && gun > 0 && soldier && i % 2) {
                    o.typeIndex = static_cast<u32>(gun);
                    o.def = itemdef_Get(gun);
                    o.netId = o.objectId = 0;
                    o.hp = 10;
                    o.lastAttacker = soldier;
                }
            }
            *t.count = t.slots;
        }
        door_Count = DOOR_RECORDS;
        for (u32 i = 0; i < DOOR_RECORDS; ++i) door_Records[i].state = i % 4;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The same number of bytes written and read plainly: seconds per operation.
double plainSeconds(bool write, u32 size, int times) {
    std::vector<u8> bytes(size, 0x5A);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i) {
        if (write) {
            file_SaveFile("plain.bin", bytes.data(), size);
        } else {
            void* block = file_LoadFile("plain.bin");
            benchmark::DoNotOptimize(block);
            if (block) mem_FreeMem(block);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / times;
}

void BM_SaveFullTables(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("the full demo mission could not be saved");
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!savegame_Write("full.bmx", "Full")) state.SkipWithError("the save failed");
    const double save = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                        static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.size);
    state.counters["x_plain"] = save / plainSeconds(true, f.size, 20);
}
BENCHMARK(BM_SaveFullTables)->Unit(benchmark::kMillisecond);

void BM_LoadFullTables(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("the full demo mission could not be saved");
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!savegame_Read("full.bmx")) state.SkipWithError("the load failed");
    const double load = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                        static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.size);
    plainSeconds(true, f.size, 1);
    state.counters["x_plain"] = load / plainSeconds(false, f.size, 20);
    // The share of a load that is the restart of the mission in place.
    const auto r0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) gameloop_RestartMission();
    state.counters["restart_share"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count() / 5 / load;
}
BENCHMARK(BM_LoadFullTables)->Unit(benchmark::kMillisecond);

}  // namespace
