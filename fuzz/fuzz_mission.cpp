// Mission files from outside: each input is loaded as a loose ".bms" file over a fixed
// set of definitions, in a kind of game its spare header bytes choose. A file that
// loads must hold every count, path, group and event run inside its table; its events
// then run through the schedule, start and end, with objects destroyed along the way,
// and its objects are prepared. Every block the load takes must come back when the
// world is cleared.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"
#include "fuzz_support.h"
#include "shell/gamesetup.h"
#include "world/door.h"
#include "world/event.h"
#include "world/itemdef.h"
#include "world/mission.h"
#include "world/objclass.h"

// Writes each input to a scratch file, loads it through the mission loader into the global tables,
// checks those tables, and then drives the event and path code over them. The item definitions are
// loaded once by the initializer and serve every input, while the world is cleared after each one.
// The block count is taken before the load and compared after the clearing, so loaded and refused
// files answer to the same balance. The table checks come before play, which changes flags and hit
// points.
const char fuzz_TargetName[] = "fuzz_mission";

namespace {

// Definitions an input can refer to by id. They cover the person, building, object, vehicle and
// marker types, and 104401 is the one entry with the Door attribute.
const char kItems[] =
    "begin dummy\n id 100000\nend\n"
    "begin soldier\n id 105300\n type person\n attrib: aidata\n hp 100\n phrase_set 3\nend\n"
    "begin tower\n id 104400\n type building\n attrib: aidata\n hp 500\nend\n"
    "begin hangar\n id 104401\n type building\n attrib: Door\n num_doors 30\n open_rate 2\n max_angle 90\nend\n"
    "begin crate\n id 104130\n type object\n hp 20\nend\n"
    "begin jeep\n id 105001\n type vehicle\n hp 50\nend\n"
    "begin flag\n id 104091\n type object\n attrib: 4Team\nend\n"
    "begin waypoint\n id 106005\n type marker\nend\n"
    "begin hill\n id 106006\n type marker\nend\n"
    "begin corner\n id 106013\n type marker\nend\n"
    "begin centre\n id 106038\n type marker\nend\n"
    "begin mover\n id 106088\n type marker\nend\n";

std::string g_dir;

bool terminated(const char* field, size_t size) { return memchr(field, 0, size) != nullptr; }

void checkWorld() {
    fuzz_Check(dcb_ItemCount <= DCB_ITEMS && dcb_DecorationCount <= DCB_DECORATIONS && dcb_MarkerCount <= DCB_MARKERS &&
                   dcb_OrganicCount <= DCB_ORGANICS,
               "a count past its table");
    const MissionHeader& h = mission_Header;
    // The sign is tested before the cast, since -1 would turn into 4294967295 as an unsigned
    // count.
    fuzz_Check(h.itemCount >= 0 && static_cast<u32>(h.itemCount) == dcb_ItemCount, "the header's count is not the table's");
    for (const char* f : {h.name, h.designer, h.terrainTexture, h.dialogue}) fuzz_Check(terminated(f, 32), "a name runs past its field");
    fuzz_Check(terminated(h.terrain, 64) && terminated(h.environment, 31), "a name runs past its field");
    for (const MissionPath& p : mission_Paths) {
        fuzz_Check(p.count <= MISSION_PATH_POINTS, "a path of more than 32 waypoints");
        for (u32 i = 0; i < p.count; ++i) fuzz_Check(p.points[i] < dcb_MarkerCount, "a waypoint outside the markers");
    }
    // The loop covers every slot of the table, not just the filled ones, so unused slots must hold
    // valid values as well. The state pointer may be null.
    for (u32 i = 0; i < DCB_OBJECTS; ++i) {
        const dcb& o = dcb_Objects[i];
        fuzz_Check(o.group < MISSION_GROUPS, "an object outside the group rows");
        fuzz_Check(terminated(o.name, sizeof o.name) && terminated(o.markerText, sizeof o.markerText),
                   "an object's text runs past its field");
        fuzz_Check(!o.state || (o.state->path < MISSION_PATHS && o.state->waypoint < MISSION_PATH_POINTS),
                   "a unit's path outside the paths");
    }
    fuzz_Check(mission_BoxCount <= MISSION_BOXES, "more boxes than the table");
    fuzz_Check(door_Count <= DOOR_RECORDS, "more doors than records");
    for (u32 i = 0; i < event_EventCount; ++i) {
        const MissionEvent& e = event_Events[i];
        // The sum is made in 64 bits: a first index of 0xFFFFFFFF with a count of 2 would wrap to
        // 1 in 32 bits and pass. A run may end exactly at the array's count.
        fuzz_Check(static_cast<u64>(e.firstTrigger) + e.triggerCount <= event_TriggerCount, "an event's triggers past the array");
        fuzz_Check(static_cast<u64>(e.firstAction) + e.actionCount <= event_ActionCount, "an event's actions past the array");
    }
    for (u32 i = 0; i < event_TriggerCount; ++i) {
        const MissionTrigger& t = event_Triggers[i];
        // For these kinds b and c are used as marker indexes, so they are checked only here; in
        // other triggers they may hold any number.
        if ((t.kind == 1 || t.kind == 2) && t.subKind == 10)
            fuzz_Check(t.b >= 0 && t.c >= 0 && static_cast<u32>(t.b) < dcb_MarkerCount && static_cast<u32>(t.c) < dcb_MarkerCount,
                       "a box trigger's corners outside the markers");
    }
}

void playEvents() {
    for (u32 i = 0; i < DCB_OBJECTS; ++i) {
        dcb& o = dcb_Objects[i];
        // Slots without a type or definition are left alone, as there is no hit point value to
        // copy.
        if (o.typeIndex && o.def) o.hp = static_cast<i16>(o.def->hp);
    }
    // Members are counted before the start events are evaluated, so the events run over groups
    // already counted.
    mission_CountGroupMembers();
    event_EvaluateStartEvents();
    for (u32 frame = 0; frame < 80; ++frame) {
        // Every third slot is marked destroyed at frame 30, between two counts of the living.
        // Counts fall on frames 0, 20, 40 and 60, so frames 30 to 39 run with the old numbers and
        // frame 40 is the first to count after the loss.
        if (frame == 30)
            for (u32 i = 0; i < DCB_OBJECTS; i += 3) dcb_Objects[i].flags |= DCB_DESTROYED;
        if (frame % 20 == 0) mission_CountGroupsAlive();
        event_EvaluateSome();
    }
    event_EvaluateEndEvents();
    for (i32 p = 0; p < static_cast<i32>(MISSION_PATHS); ++p) {
        i32 x, y;
        // The index runs from 0 to 32, so given enough paths it also asks for the point just past
        // the 32 a path can hold.
        mission_GetPathPoint(p, p % 33, &x, &y);
        // Only the upper bound is checked; a negative answer passes.
        fuzz_Check(mission_NearestWaypoint(p, p << 20, -p << 18) < static_cast<i32>(MISSION_PATH_POINTS), "a waypoint past 32");
    }
    mission_StartObjects();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The sizes are set before mem_Init, which sets up the arenas.
    mem_SetArenaSizes(0x4000000, 0x200000, 0x200000);
    mem_Init();
    mem_InitTempMem();
    mem_InitSysMem();
    file_Init();
    char shm[] = "/dev/shm/fuzz_mission.XXXXXX", tmp[] = "/tmp/fuzz_mission.XXXXXX";
    const char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    fuzz_Check(dir != nullptr, "no scratch folder");
    g_dir = dir;
    // The move comes before the error log is reset and before any input is written, because both
    // use the current folder.
    fuzz_Check(chdir(dir) == 0, "cannot enter the scratch folder");
    util_ResetErrorLog(1);
    atexit([] {
        unlink((g_dir + "/errorlog.txt").c_str());
        unlink((g_dir + "/fuzz.bms").c_str());
        rmdir(g_dir.c_str());
    });
    itemdef_InitTable();
    std::string items(kItems);
    // The definitions must be in the table before the behaviours are bound to them. A result of 0
    // means the load succeeded.
    fuzz_Check(itemdef_LoadBuffer(items.data(), static_cast<u32>(items.size()), "items.def", 0) == 0, "the items");
    main_BindItemBehaviours();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    u32 before = fuzz_Blocks(mem_GetStats);
    unlink("errorlog.txt");
    FILE* f = fopen("fuzz.bms", "wb");
    // fclose is part of the check because buffered bytes may reach the file only then. An empty
    // input passes, with 0 bytes asked for and 0 written.
    fuzz_Check(f && fwrite(data, 1, size, f) == size && fclose(f) == 0, "cannot write the input");

    // The kind of game from bytes the game does not read.
    GameSetup = GameSetupRecord{};
    GameSetup.authority = 1;
    u8 spare[4] = {0, 0, 0, 0};
    // Bytes 400 to 403 are used only if all four exist; shorter inputs keep zeros. The bytes 0x21,
    // 0x0A, 0x13, 0x10 give a networked game with option bit 0x20, 2 teams, game type 3 and 16
    // players.
    if (size > 403) memcpy(spare, data + 400, 4);
    GameSetup.networked = spare[0] & 1;
    GameSetup.numTeams = spare[1] & 7;
    GameSetup.gameType = spare[2] & 15;
    GameSetup.maxPlayers = spare[3];
    GameSetup.vehicleChoice = 2;
    GameSetup.optionBits = spare[0] & 0x20;

    if (mission_Load("fuzz.bms", 1)) {
        checkWorld();
        playEvents();
        u8 header[MISSION_HEADER_SIZE];
        // The header and map readers open the same file by themselves, so they are run while the
        // mission is still loaded.
        mission_ReadHeaderFromDisk("fuzz.bms", header);
        MissionMapEntry entries[16];
        i32 x, y;
        fuzz_Check(mission_ReadMapObjects("fuzz.bms", entries, 16, &x, &y) <= 16, "more map entries than asked");
    } else {
        fuzz_Check(dcb_ItemCount + dcb_OrganicCount + dcb_DecorationCount + dcb_MarkerCount == 0 && event_EventCount == 0,
                   "a refused file left objects behind");
    }
    // This runs for refused files too, before the blocks are compared.
    mission_ClearWorld();
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before, "arena blocks left behind");
    return 0;
}
