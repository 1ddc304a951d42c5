// Saved missions from outside: each input is read as a ".bmx" file over the running demo
// mission (built at start-up from content/missions/demo.txt by the content tool named
// in GUNSHIP_DATA_TOOL, with the demo's items.def). Unless bit 0 of header byte 276 is
// set, the input is first made to claim the running mission (its path, number and
// mission CRC), so that the body is read and not only the header. A refused file must
// leave the world byte for byte as it was and hand back every block it took; a loaded
// one must leave the doors, the references and the player's object in their tables.
//
// With GUNSHIP_FUZZ_WRITE_SEEDS=DIR the start-up also writes the seed corpus there: the
// game's own save of the demo mission and corrupted copies of it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"
#include "fuzz_support.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "shell/main.h"
#include "shell/shell_hooks.h"
#include "units/player.h"
#include "world/door.h"
#include "world/event.h"
#include "world/itemdef.h"
#include "world/mission.h"
#include "world/objclass.h"
#include "world/rounds.h"
#include "world/savegame.h"

// The start-up builds the demo mission, starts it, runs it for 200 frames and keeps its CRC. Each
// run then reads one save over the world as it stands, so a save that loads is the ground for the
// next input. The objects, the door count and the block count are noted just before the read, for
// comparison after a refusal. A loaded world is checked first and then run for four frames.
const char fuzz_TargetName[] = "fuzz_savegame";

namespace {

std::string g_dir;
u32 g_crc = 0;
std::vector<u8> g_objects;

// Gives false only when the file cannot be opened, and leaves out untouched then. An empty file
// gives true and an empty string.
bool readHost(const std::string& path, std::string* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    fclose(f);
    return true;
}

bool writeHost(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed after a short write too, and so that a
    // failure to flush counts as a failed write.
    return fclose(f) == 0 && ok;
}

// Stores the low byte first: 0x12345678 becomes 78 56 34 12. The caller must make sure that four
// bytes exist at that position.
void put32(std::string& b, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// Needs the mission running, since the good seed is a save of the current world.
void writeSeeds(const char* dir) {
    fuzz_Check(savegame_Write("seed.bmx", "Seed") == 1, "the game could not save the demo mission");
    std::string good;
    fuzz_Check(readHost("seed.bmx", &good), "cannot read the save back");
    unlink("seed.bmx");
    const u32 size = static_cast<u32>(good.size());
    // Passes the header, the player record and one whole object record, so the edits made from
    // here fall in the record after that one.
    const u32 firstObject = SAVEGAME_HEADER_SIZE + SAVEGAME_PLAYER_RECORD + SAVEGAME_OBJECT_RECORD;
    // Works on a copy, so each edited seed differs from the good save in one 32-bit value and the
    // rest stays as the game wrote it.
    auto edited = [&](size_t at, u32 v) {
        std::string b = good;
        put32(b, at, v);
        return b;
    };
    const struct {
        const char* name;
        std::string bytes;
    } seeds[] = {
        {"demo", good},
        {"truncated", good.substr(0, size / 3)},
        {"header-size", edited(0, 339)},
        {"object-size", edited(8, 237)},
        {"event-count", edited(200, 0)},
        {"bits-past-end", edited(176, size - 1000)},
        {"borne-past-end", edited(264, 40000)},
        {"id-out-of-range", edited(firstObject, 0x7FFFFFFF)},
        {"kill-target-out-of-range", edited(firstObject + 192, 77777)},
        {"type-out-of-range", edited(firstObject + 232, 0xFFFF)},
    };
    // The process is already in the scratch folder, so a relative dir is taken from there.
    for (const auto& s : seeds)
        fuzz_Check(writeHost(std::string(dir) + "/" + s.name, s.bytes.data(), s.bytes.size()), "cannot write a seed");
}

void checkLoaded() {
    // The count is held to DOOR_RECORDS as well, so a large one cannot lead the loop past the
    // array.
    for (u32 i = 0; i < door_Count && i < DOOR_RECORDS; ++i) fuzz_Check(door_Records[i].state <= DOOR_CLOSING, "a door state past 3");
    // A reference may be null, an object or a round, the last two living in separate arrays.
    auto inTables = [](const dcb* o) {
        return !o || (o >= dcb_Objects && o < dcb_Objects + DCB_OBJECTS) || (o >= rounds_Table && o < rounds_Table + ROUNDS_COUNT);
    };
    for (u32 i = 0; i < DCB_OBJECTS; ++i) {
        const dcb& o = dcb_Objects[i];
        // Type 0 marks an empty slot, whose other fields are not checked.
        if (!o.typeIndex) continue;
        fuzz_Check(o.typeIndex < itemdef_Count(), "an object of an unknown type");
        fuzz_Check(inTables(o.linked) && inTables(o.carriedItem), "a reference outside the tables");
        fuzz_Check(o.group < MISSION_GROUPS, "an object outside the group rows");
        if (o.state) {
            fuzz_Check(inTables(o.state->killTarget), "a kill target outside the tables");
            fuzz_Check(o.state->path < MISSION_PATHS && o.state->waypoint < MISSION_PATH_POINTS && o.state->alert <= 2,
                       "a unit's goal or alert outside its range");
        }
    }
    // Stricter than inTables: the player must exist and stand among the organics.
    fuzz_Check(player_State.object && player_State.object >= dcb_Organics && player_State.object < dcb_Organics + DCB_ORGANICS,
               "the player's object lost");
    for (u32 i = 0; i < event_TriggerCount; ++i) {
        const MissionTrigger& t = event_Triggers[i];
        // The two fields are tested as marker numbers only for this kind of trigger. The cast lets
        // one comparison catch negatives too, as -1 becomes 4294967295.
        if ((t.kind == 1 || t.kind == 2) && t.subKind == 10)
            fuzz_Check(static_cast<u32>(t.b) < DCB_MARKERS && static_cast<u32>(t.c) < DCB_MARKERS, "a box trigger outside the markers");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mem_SetArenaSizes(0x4000000, 0x200000, 0x200000);
    mem_Init();
    mem_InitTempMem();
    mem_InitSysMem();
    file_Init();
    const char* tool = getenv("GUNSHIP_DATA_TOOL");
    fuzz_Check(tool && *tool, "GUNSHIP_DATA_TOOL names no content tool");
    char shm[] = "/dev/shm/fuzz_savegame.XXXXXX", tmp[] = "/tmp/fuzz_savegame.XXXXXX";
    const char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    fuzz_Check(dir != nullptr, "no scratch folder");
    g_dir = dir;
    fuzz_Check(chdir(dir) == 0, "cannot enter the scratch folder");
    atexit([] {
        for (const char* f : {"errorlog.txt", "fuzz.bmx", "demo.bms"}) unlink((g_dir + "/" + f).c_str());
        rmdir(g_dir.c_str());
    });
    const std::string root = GUNSHIP_SOURCE_DIR;
    // Runs after the change of folder, so demo.bms lands in the scratch folder and a relative tool
    // path is looked up from there.
    const std::string command =
        std::string("'") + tool + "' bms build '" + root + "/content/missions/demo.txt' demo.bms > /dev/null 2>&1";
    fuzz_Check(system(command.c_str()) == 0, "the content tool could not build the demo mission");
    util_ResetErrorLog(1);

    std::string items;
    fuzz_Check(readHost(root + "/content/world/items.def", &items), "no items.def");
    itemdef_InitTable();
    fuzz_Check(itemdef_LoadBuffer(items.data(), static_cast<u32>(items.size()), "items.def", 0) == 0, "the items");
    main_BindItemBehaviours();
    // The set-up has to be complete before gameloop_RestartMission, which starts the mission from
    // it.
    GameSetup = GameSetupRecord{};
    snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "demo.bms");
    GameSetup.looseMission = 1;
    GameSetup.authority = 1;
    GameSetup.gameType = GAMESETUP_GAME_TYPE_SINGLE;
    GameSetup.vehicleChoice = 1;
    gameloop_MissionNumber = 3;
    gameloop_RestartMission();
    fuzz_Check(player_State.object != nullptr, "the demo mission has no player");
    for (int t = 0; t < 200; ++t) gameloop_Frame();

    std::string mission;
    fuzz_Check(readHost("demo.bms", &mission), "no demo.bms");
    // Taken over the built file's bytes; inputs that are made to claim this mission get it at
    // offset 272.
    g_crc = util_Crc32(mission.data(), mission.size());
    if (const char* seeds = getenv("GUNSHIP_FUZZ_WRITE_SEEDS")) writeSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x400000) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // The size is tested first because a shorter input may have no byte 276. A value of 2 there
    // has bit 0 clear and the header is filled in; with 3 it stays as given.
    if (size >= SAVEGAME_HEADER_SIZE && !(data[276] & 1)) {
        // Clearing 24 bytes first leaves zeros behind the eight letters, so the path ends there
        // whatever the input held.
        memset(&bytes[SAVEGAME_PATH_OFFSET], 0, 24);
        memcpy(&bytes[SAVEGAME_PATH_OFFSET], "demo.bms", 8);
        put32(bytes, 68, static_cast<u32>(gameloop_MissionNumber));
        put32(bytes, 272, g_crc);
    }
    fuzz_Check(writeHost("fuzz.bmx", bytes.data(), bytes.size()), "cannot write the input");
    // A raw copy of the whole table, so a write to any byte of any object shows up after a
    // refusal.
    g_objects.assign(reinterpret_cast<const u8*>(dcb_Objects), reinterpret_cast<const u8*>(dcb_Objects) + sizeof dcb_Objects);
    const u32 doorsBefore = door_Count;
    const u32 before = fuzz_Blocks(mem_GetStats);
    unlink("errorlog.txt");
    if (savegame_Read("fuzz.bmx")) {
        checkLoaded();
        // Runs the game on the loaded world, after the checks, so that they see the state as the
        // reader left it.
        for (int t = 0; t < 4; ++t) gameloop_Frame();
    } else {
        fuzz_Check(memcmp(g_objects.data(), dcb_Objects, sizeof dcb_Objects) == 0, "a refused file changed the objects");
        fuzz_Check(door_Count == doorsBefore, "a refused file changed the doors");
        // Compared only after a refusal, since a loaded save may rightly hold other blocks than
        // the world before it.
        fuzz_Check(fuzz_Blocks(mem_GetStats) == before, "arena blocks left behind");
    }
    return 0;
}
