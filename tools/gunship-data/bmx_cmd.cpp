// `bmx save`: a mission of a content build started as the game starts it, run for some
// ticks and saved by the game's own writer (savegame_Write). `bmx dump`: a saved mission
// shown field by field through the game's own reader: the header, the directory with
// what the reader would take of each section, and every record.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "core/pff.h"
#include "core/text.h"
#include "core/util.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "shell/main.h"
#include "shell/shell_hooks.h"
#include "tools/gunship-data/tool.h"
#include "units/player.h"
#include "world/itemdef.h"
#include "world/mission.h"
#include "world/objclass.h"
#include "world/savegame.h"

namespace {

// Builds the value from single bytes, lowest first, so p needs no alignment and the result doesn't
// depend on the host's byte order: 01 02 00 00 gives 513. The top byte is cast to u32 before the
// shift, because as a plain int a value of 0x80 or more would be shifted into the sign bit.
u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
u16 rd16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }

// Indexed by the same block number as SaveImage::bits, so the order here has to follow the order
// of the blocks in the save. A wrong order would still print, but under the wrong titles.
const char* const kBitNames[SAVEGAME_BIT_BLOCKS] = {
    "group_spotted_group",  "group_attacked_group",  "group_spotted_object",  "group_attacked_object",
    "object_spotted_group", "object_attacked_group", "object_spotted_object", "object_attacked_object",
    "group_reached_waypoint", "object_reached_waypoint"};

// A section the reader would refuse still gets its directory line, marked as skipped, so a dump
// shows what the file claims as well as what would be loaded.
void section(const char* name, const SaveSection& s) {
    printf("%-24s offset %u count %u size %u%s\n", name, s.offset, s.count, s.size, s.usable ? "" : "  (skipped)");
}

// r must point at a whole object record inside the file's bytes; the game's decoder does the
// unpacking and this only prints. It serves both the player's object and the object table. The
// casts change how a value is shown, not its bits: a place[3] of -1 prints as 4294967295.
void printObject(const char* title, const u8* r) {
    SaveObjectRecord v;
    savegame_DecodeObject(r, &v);
    printf("[%s]\n", title);
    printf("  id %u type_index %u flags 0x%x w52 0x%x\n", v.id, v.typeIndex, v.flags, v.w52);
    printf("  team %u group %u hp %d mana %u\n", v.team, v.group, v.hp, v.mana);
    printf("  place %d %d %d  %u %u %u\n", v.place[0], v.place[1], v.place[2], static_cast<u32>(v.place[3]),
           static_cast<u32>(v.place[4]), static_cast<u32>(v.place[5]));
    printf("  velocity %d %d %d  class %d %d %d\n", v.vel[0], v.vel[1], v.vel[2], v.vel[3], v.vel[4], v.vel[5]);
    printf("  w55_high %u w56_low %u w58_high %u removal %d\n", v.w55High, v.w56Low, v.w58High, v.removalCountdown);
    printf("  w88 %u first_door %u w90 %u linked %u fall %d %d\n", v.w88[0], v.w88[1], v.w88[2], v.w88[3],
           static_cast<i32>(v.w88[4]), static_cast<i32>(v.w88[5]));
    printf("  w95");
    for (u32 w : v.w95) printf(" %u", w);
    printf("\n  broken_parts 0x%x attrib 0x%x\n", v.brokenParts, v.attrib);
    printf("  goal %u type %u %u formation %d %d\n", v.goal[0], v.goal[1], v.goal[2], static_cast<i32>(v.goal[3]),
           static_cast<i32>(v.goal[4]));
    printf("  team_order %u pause %u alert %u kill_target %d\n", v.teamOrder, v.pause, v.alert, v.killTarget);
    printf("  home %d %d %d heading %u\n", v.home[0], v.home[1], v.home[2], static_cast<u32>(v.home[3]));
    printf("  class_a %d class_b %d damage_cause %u w83 %u carried %u\n", v.classA, v.classB, v.damageCause, v.w83,
           v.carriedItem);
}

const char kUsage[] =
    "usage: gunship-data bmx save DATA_DIR MISSION OUT.bmx [--ticks N] [--name TEXT] [--number N]\n"
    "       gunship-data bmx dump FILE.bmx\n"
    "\n"
    "`bmx save` starts MISSION (a file on disk, else an entry of DATA_DIR/ravero.pff) in\n"
    "single player as a restart in place makes it, runs N game ticks (0 unless given)\n"
    "and saves it as mission number N (0 unless given) under the name TEXT.\n";

// argv[1] is the word "save", so the three required arguments are argv[2] to argv[4] and options
// start at 5. Returns 2 for bad usage, 1 when a step fails and 0 once the save is written. The
// game is set up in a fixed order: arenas, archives, item definitions, then the mission setup that
// the restart works from.
int save(int argc, char** argv) {
    if (argc < 5) return fprintf(stderr, "%s", kUsage), 2;
    const char* data = argv[2];
    const char* mission = argv[3];
    long ticks = 0, number = 0;
    const char* name = "";
    for (int i = 5; i < argc; ++i) {
        // An option counts only if a value follows it; a trailing "--ticks" falls through to the
        // last branch and prints the usage. The ++i consumes the value so that the loop doesn't
        // take it for an option.
        if (!strcmp(argv[i], "--ticks") && i + 1 < argc) ticks = strtol(argv[++i], nullptr, 10);
        else if (!strcmp(argv[i], "--name") && i + 1 < argc) name = argv[++i];
        else if (!strcmp(argv[i], "--number") && i + 1 < argc) number = strtol(argv[++i], nullptr, 10);
        else return fprintf(stderr, "%s", kUsage), 2;
    }
    // The length test is strict about equality, since the path also needs room for its terminating
    // zero.
    if (ticks < 0 || ticks > 1000000 || strlen(mission) >= GAMESETUP_MISSION_PATH) return fprintf(stderr, "%s", kUsage), 2;
    std::error_code ec;
    // Made absolute before the working directory changes below; a relative OUT.bmx would otherwise
    // be written inside DATA_DIR instead of where the command was run.
    const std::string out = std::filesystem::absolute(argv[4], ec).string();
    const bool onDisk = std::filesystem::exists(mission, ec);
    std::filesystem::current_path(data, ec);
    // The folder change resets ec when it succeeds, so this tests that step alone and not the two
    // filesystem calls before it.
    if (ec) return fprintf(stderr, "gunship-data: no folder %s\n", data), 1;
    if (!tool_StartArenas(0x4000000, 0x200000, 0x200000)) return fprintf(stderr, "gunship-data: out of memory\n"), 1;
    // The final 0 keeps a driver already set in the environment; otherwise SDL renders offscreen
    // and no display is needed.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (pff_MountGameArchives("ravero.pff", nullptr, ".") != 0)
        fprintf(stderr, "gunship-data: no ravero.pff in %s; loose files only\n", data);
    if (itemdef_LoadFile("items.def", MAIN_DEFINITION_SEED) != 0) return fprintf(stderr, "gunship-data: cannot read items.def\n"), 1;
    main_BindItemBehaviours();
    main_GameStrings = text_LoadResource("gametext.bin", 12289);
    // Clears the whole record first, so that fields not assigned below hold their defaults when
    // the mission starts.
    GameSetup = GameSetupRecord{};
    snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "%s", mission);
    GameSetup.looseMission = onDisk ? 1 : 0;
    GameSetup.authority = 1;
    GameSetup.gameType = GAMESETUP_GAME_TYPE_SINGLE;
    GameSetup.vehicleChoice = 1;
    gameloop_MissionNumber = static_cast<i32>(number);
    u8 header[MISSION_HEADER_SIZE];
    // Only the result matters here: the header bytes aren't used again, and a missing mission ends
    // with a message before the restart is tried.
    const i32 found = onDisk ? mission_ReadHeaderFromDisk(mission, header) : mission_ReadHeader(mission, header);
    if (!found) return fprintf(stderr, "gunship-data: no mission %s\n", mission), 1;
    gameloop_RestartMission();
    if (!player_State.object) return fprintf(stderr, "gunship-data: the mission %s has no player\n", mission), 1;
    // With 0 ticks the loop doesn't run and the save holds the state just after the restart.
    for (long t = 0; t < ticks; ++t) gameloop_Frame();
    if (!savegame_Write(out.c_str(), name)) return fprintf(stderr, "gunship-data: the game could not save to %s\n", out.c_str()), 1;
    printf("saved %s after %ld ticks\n", out.c_str(), ticks);
    return 0;
}

}  // namespace

int tool_Bmx(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "save")) return save(argc, argv);
    // The count is tested first, so argv[1] is read only when it exists.
    if (argc != 3 || strcmp(argv[1], "dump") != 0) {
        fprintf(stderr, "%s", kUsage);
        return 2;
    }
    std::string bytes;
    if (!tool_ReadHostFile(argv[2], &bytes)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", argv[2]);
        return 1;
    }
    // Points into bytes, and the offsets in m are relative to it, so bytes must stay unchanged
    // until the dump ends.
    const u8* d = reinterpret_cast<const u8*>(bytes.data());
    const u32 size = static_cast<u32>(bytes.size());
    SaveImage m;
    const char* why = nullptr;
    // An oversized file is refused before parsing, which leaves why null and selects the fallback
    // message.
    if (bytes.size() > SAVEGAME_MAX_FILE || !savegame_ParseImage(d, size, &m, &why)) {
        fprintf(stderr, "gunship-data: %s: %s\n", argv[2], why ? why : "the file is too large for a save");
        return 1;
    }
    printf("[Header]\n");
    printf("header_size %u object_record %u objects %u player_record %u\n", m.headerSize, m.objectRecordSize,
           m.objectCount, m.playerRecordSize);
    printf("mission \"%s\" number %u crc 0x%08x\n", m.missionPath, m.missionNumber, m.missionCrc);
    printf("name \"%s\"\n", m.name);
    printf("win_mask 0x%x lose_mask 0x%x restart_parity %u mission_ticks %u\n", m.winMask, m.loseMask,
           m.restartParity, m.missionTicks);
    printf("[Directory]\n");
    printf("%-24s offset %u size %u\n", "player", m.playerAt, m.playerRecordSize);
    printf("%-24s offset %u count %u size %u\n", "objects", m.objectsAt, m.objectCount, m.objectRecordSize);
    for (u32 b = 0; b < SAVEGAME_BIT_BLOCKS; ++b) section(kBitNames[b], m.bits[b]);
    section("events", m.events);
    section("triggers", m.triggers);
    section("actions", m.actions);
    section("doors", m.doors);
    section("groups", m.groups);
    section("borne", m.borne);

    // The player record by its words (those that are not 0), then the player's object.
    printf("[Player]\n");
    // Stops before a partial word: a record of 10 bytes would print from +0 and +4 only. The
    // number after the plus is a byte offset from the start of the record.
    for (u32 at = 0; at + 4 <= m.playerRecordSize; at += 4)
        if (const u32 w = rd32(d + m.playerAt + at)) printf("  +%u %u\n", at, w);
    // The player's object has no directory entry of its own; it directly follows the player
    // record.
    printObject("PlayerObject", d + m.playerAt + m.playerRecordSize);
    for (u32 k = 0; k < m.objectCount; ++k) {
        char title[32];
        snprintf(title, sizeof title, "Object %u", k);
        printObject(title, d + m.objectsAt + k * SAVEGAME_OBJECT_RECORD);
    }
    for (u32 b = 0; b < SAVEGAME_BIT_BLOCKS; ++b) {
        if (!m.bits[b].usable) continue;
        printf("[Bits %s]\n", kBitNames[b]);
        // The block size is in bytes, so 64 bytes make 16 words, and word 3 is read at offset +
        // 12. Words that are 0 are left out.
        for (u32 w = 0; w < m.bits[b].size / 4; ++w)
            if (const u32 v = rd32(d + m.bits[b].offset + 4 * w)) printf("  word %u 0x%08x\n", w, v);
    }
    if (m.events.usable)
        for (u32 i = 0; i < m.events.count; ++i) {
            // Read straight from the raw layout: three 32-bit words at 0, 4 and 8, four 16-bit
            // values from 12 to 18, then single bytes at 20, 21 and 22. These offsets must change
            // together with the record format.
            const u8* p = d + m.events.offset + i * SAVEGAME_EVENT_RECORD;
            printf("[Event %u] flags 0x%x first_trigger %u first_action %u rearm %u/%u delay %u/%u triggered %u "
                   "triggers %u actions %u\n",
                   i, rd32(p), rd32(p + 4), rd32(p + 8), rd16(p + 12), rd16(p + 14), rd16(p + 16), rd16(p + 18), p[20],
                   p[21], p[22]);
        }
    if (m.triggers.usable)
        for (u32 i = 0; i < m.triggers.count; ++i) {
            // Six words, 24 bytes in all; the last three are shown signed, so 0xFFFFFFFF appears
            // as -1.
            const u8* p = d + m.triggers.offset + i * SAVEGAME_TRIGGER_RECORD;
            printf("[Trigger %u] flags 0x%x kind %u sub_kind %u a %d b %d c %d\n", i, rd32(p), rd32(p + 4), rd32(p + 8),
                   static_cast<i32>(rd32(p + 12)), static_cast<i32>(rd32(p + 16)), static_cast<i32>(rd32(p + 20)));
        }
    if (m.actions.usable)
        for (u32 i = 0; i < m.actions.count; ++i) {
            // The word at +0 isn't printed; the fields shown start at +4.
            const u8* p = d + m.actions.offset + i * SAVEGAME_ACTION_RECORD;
            printf("[Action %u] kind %u code %u a %d b %d c %d d %d e %d\n", i, rd32(p + 4), rd32(p + 8),
                   static_cast<i32>(rd32(p + 12)), static_cast<i32>(rd32(p + 16)), static_cast<i32>(rd32(p + 20)),
                   static_cast<i32>(rd32(p + 24)), static_cast<i32>(rd32(p + 28)));
        }
    if (m.doors.usable) {
        printf("[Doors]\n");
        // One byte a door, with its position as the door number; doors in state 0 are left out.
        for (u32 i = 0; i < SAVEGAME_DOOR_STATES; ++i)
            if (d[m.doors.offset + i]) printf("  door %u state %u\n", i, d[m.doors.offset + i]);
    }
    if (m.groups.usable)
        for (u32 g = 0; g < m.groups.count; ++g) {
            const u8* p = d + m.groups.offset + g * SAVEGAME_GROUP_ROW;
            bool any = false;
            // Looks at the whole row and stops at the first byte that isn't 0. Empty rows are
            // dropped, but g still counts them, so the printed group numbers can have gaps.
            for (u32 k = 0; k < SAVEGAME_GROUP_ROW && !any; ++k) any = p[k] != 0;
            if (!any) continue;
            printf("[Group %u] value1 %u alert %u members %u living %u value2 %u value3 %u recount %u speed %d\n", g,
                   rd32(p), rd32(p + 4), rd32(p + 8), rd32(p + 12), rd32(p + 16), rd32(p + 20), rd32(p + 24),
                   static_cast<i32>(rd32(p + 28)));
        }
    if (m.borne.usable)
        for (u32 k = 0; k < m.borne.count; ++k) {
            SaveBorneRecord v;
            // Unpacked by the game's decoder like the objects, not by raw offsets. The six vel
            // values are split in print: the first three as velocity, the last three as class.
            savegame_DecodeBorne(d + m.borne.offset + k * SAVEGAME_BORNE_RECORD, &v);
            printf("[Borne %u] soldier %u team %d type %u flags 0x%x w52 0x%x place %d %d %d %u %u %u velocity %d %d %d "
                   "class %d %d %d think %d ammo %u\n",
                   k, v.soldierId, v.team, v.typeId, v.flags, v.w52, v.place[0], v.place[1], v.place[2],
                   static_cast<u32>(v.place[3]), static_cast<u32>(v.place[4]), static_cast<u32>(v.place[5]), v.vel[0],
                   v.vel[1], v.vel[2], v.vel[3], v.vel[4], v.vel[5], v.thinkTimer, v.ammoType);
        }
    // Skipped sections don't affect the exit code; a file that parses gives 0.
    return 0;
}
