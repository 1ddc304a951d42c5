// Saved missions on the demo mission as the content build makes it: a save written by
// the game after it has run, laid over a fresh start of the same mission, gives back
// what it stores; corrupted copies of game-made saves leave the running mission as it
// was; a failed write keeps the slot's old save.
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "net/net_hooks.h"
#include "shell/gameloop.h"
#include "shell/loadgame.h"
#include "shell/main.h"
#include "shell/msglist.h"
#include "tests/world/mission_fixture.h"
#include "render/ptl.h"
#include "render/ptlpool.h"
#include "units/animmap.h"
#include "units/weapon.h"
#include "world/door.h"
#include "world/event.h"
#include "world/savegame.h"

namespace {

u32 rd32(const std::string& b, size_t at) {
    u32 v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<u32>(static_cast<u8>(b[at + i])) << (8 * i);
    return v;
}

class SaveGameTest : public MissionTest {
protected:
    static void SetUpTestSuite() {
        content = new TempDir;
        ASSERT_EQ(test_RunDataTool("build '" + std::string(GUNSHIP_SOURCE_DIR) + "/content' '" + content->path + "/data'"),
                  0);
    }
    static void TearDownTestSuite() {
        delete content;
        content = nullptr;
    }
    static std::string data() { return content->path + "/data"; }
    void SetUp() override {
        MissionTest::SetUp();
        ASSERT_NE(content, nullptr);
        itemdef_FreeTable();
        ASSERT_EQ(pff_MountGameArchives("ravero.pff", nullptr, data().c_str()), 0);
        ASSERT_EQ(itemdef_LoadFile("items.def", DEF_STARTUP_SEED), 0);
        main_BindItemBehaviours();
        snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "demo.bms");
        GameSetup.looseMission = 0;
        GameSetup.vehicleChoice = 1;
        GameSetup.missionTextTable = text_LoadResource("demo.bin", 12288);
        ASSERT_NE(GameSetup.missionTextTable, nullptr);
        main_GameStrings = text_LoadResource("gametext.bin", 12289);
        ASSERT_NE(main_GameStrings, nullptr);
        gameloop_MissionNumber = 3;
        msglist_Clear();
        start();
    }
    void TearDown() override {
        if (GameSetup.missionTextTable) mem_FreeMem(GameSetup.missionTextTable);
        GameSetup.missionTextTable = nullptr;
        if (main_GameStrings) mem_FreeMem(main_GameStrings);
        main_GameStrings = nullptr;
        gameloop_MissionNumber = 0;
        // What the restarts loaded into the arenas goes with them.
        mission_ClearWorld();
        ptl_ClearPool();
        ptl_FreeDefinitions();
        weapon_ResetTable();
        animmap_Shutdown();
        MissionTest::TearDown();
    }
    static TempDir* content;

    // A fresh start of the mission, as a restart in place makes it.
    static void start() {
        gameloop_RestartMission();
        ASSERT_NE(player_State.object, nullptr);
    }
    static void run(int ticks) {
        for (int t = 0; t < ticks; ++t) gameloop_Frame();
    }
    static dcb* byId(u32 id) {
        for (u32 i = 0; i < DCB_OBJECTS; ++i)
            if (dcb_Objects[i].typeIndex && dcb_Objects[i].netId == id) return &dcb_Objects[i];
        return nullptr;
    }
    static std::string lastMessage() { return msglist_SystemSource[0].text; }
};

TempDir* SaveGameTest::content = nullptr;

// What a save stores of the world, one line per object (the player's object first), so
// that a difference names the object and the field.
std::vector<std::string> storedObjects() {
    std::vector<std::string> lines;
    auto line = [&](const dcb& o) {
        char b[512];
        int n = snprintf(b, sizeof b,
                         "id %u type %u flags %x w52 %x team %u group %u hp %d mana %u at %d %d %d %u %u %u v %d %d %d %u %u %u "
                         "removal %d broken %x class %d %d cause %u linked %u",
                         o.netId, o.typeIndex, o.flags, o.w52, o.team, o.group, o.hp, o.mana, o.place.x, o.place.y, o.place.z,
                         o.place.yaw, o.place.pitch, o.place.roll, o.vel[0], o.vel[1], o.vel[2], o.w27[0], o.w27[1], o.w27[2],
                         o.removalCountdown, o.brokenParts, o.classA, o.classB, o.damageCause,
                         o.linked ? o.linked->netId : 0);
        if (const ObjState* s = o.state)
            snprintf(b + n, sizeof b - n, " attrib %x goal %u %u %u team order %u pause %u alert %u kill %d home %d %d %d %d",
                     s->attrib, s->goalType, s->path, s->waypoint, s->teamOrder, s->pause, s->alert,
                     s->killTarget ? static_cast<i32>(s->killTarget->netId) : -1, s->home[0], s->home[1], s->home[2],
                     s->homeHeading);
        lines.push_back(b);
    };
    if (player_State.object) line(*player_State.object);
    for (u32 i = 0; i < DCB_FIRST_MARKER; ++i) {
        const dcb& o = dcb_Objects[i];
        if (o.typeIndex && o.def && o.netId && !(o.flags & DCB_HUMAN)) line(o);
    }
    return lines;
}

std::vector<std::string> storedEvents() {
    std::vector<std::string> lines;
    for (u32 i = 0; i < event_EventCount; ++i) {
        const MissionEvent& e = event_Events[i];
        lines.push_back(std::to_string(e.flags) + " rearm " + std::to_string(e.rearmCountdown) + " delay " +
                        std::to_string(e.delayCountdown) + " triggered " + std::to_string(e.triggered));
    }
    return lines;
}

std::vector<u32> bitWords() {
    std::vector<u32> all;
    for (const auto& [words, n] : {std::pair{event_GroupSpottedGroup, sizeof event_GroupSpottedGroup},
                                   {event_GroupAttackedGroup, sizeof event_GroupAttackedGroup},
                                   {event_GroupSpottedObject, sizeof event_GroupSpottedObject},
                                   {event_GroupAttackedObject, sizeof event_GroupAttackedObject},
                                   {event_ObjectSpottedGroup, sizeof event_ObjectSpottedGroup},
                                   {event_ObjectAttackedGroup, sizeof event_ObjectAttackedGroup},
                                   {event_ObjectSpottedObject, sizeof event_ObjectSpottedObject},
                                   {event_ObjectAttackedObject, sizeof event_ObjectAttackedObject},
                                   {event_GroupReachedWaypoint, sizeof event_GroupReachedWaypoint},
                                   {event_ObjectReachedWaypoint, sizeof event_ObjectReachedWaypoint}})
        all.insert(all.end(), words, words + n / 4);
    return all;
}

// The player record as its table writes it; the weapon in hand and the one being
// switched to (words 1 and 2) are left out: a load reselects the weapon category.
std::vector<u8> playerRecord() {
    std::vector<u8> r(PLAYER_RECORD_SIZE);
    player_WriteRecord(r.data());
    std::fill(r.begin() + 4, r.begin() + 12, 0);
    return r;
}

// Everything a failed load must leave as it was, byte for byte.
struct WorldImage {
    std::vector<u8> objects, doors, groups, player;
    std::vector<std::string> events;
    std::vector<u32> bits;
    u32 ticks, win;
    static WorldImage take() {
        WorldImage w;
        auto bytes = [](const void* p, size_t n) {
            const u8* b = static_cast<const u8*>(p);
            return std::vector<u8>(b, b + n);
        };
        w.objects = bytes(dcb_Objects, sizeof dcb_Objects);
        w.doors = bytes(door_Records, sizeof door_Records);
        w.groups = bytes(mission_Groups, sizeof mission_Groups);
        w.player = bytes(&player_State, sizeof player_State);
        w.events = storedEvents();
        w.bits = bitWords();
        w.ticks = gameloop_MissionTicks;
        w.win = event_WinMask;
        return w;
    }
    bool operator==(const WorldImage&) const = default;
};

// The demo mission run for 2000 ticks, then moved on by hand the way play would: the
// player scores and moves, the mortar is destroyed with its target set, a crate is
// moved, the hangar's doors are caught moving, interactions are recorded, the bunker
// group's row changes and a soldier carries a machine gun of no object id.

TEST_F(SaveGameTest, ASaveAfter2000TicksLoadedOverAFreshStartGivesBackWhatItStores) {
    run(2000);
    player_State.score = 1230;
    player_State.shownScore = 1200;
    player_State.object->place.x += 5 << 16;
    dcb* mortar = byId(20);
    dcb* leader = byId(40);
    ASSERT_TRUE(mortar && mortar->state && leader);
    mortar->flags |= DCB_DESTROYED;
    mortar->hp = 0;
    mortar->state->alert = 2;
    mortar->state->killTarget = leader;
    mortar->state->goalType = 1, mortar->state->path = 0, mortar->state->waypoint = 2;
    byId(22)->place.y -= 3 << 16;
    byId(22)->vel[2] = -1234;
    ASSERT_GE(door_Count, 2u);
    door_Records[0].state = DOOR_OPENING, door_Records[0].opening = 30000;
    door_Records[1].state = DOOR_CLOSING, door_Records[1].opening = 20000;
    event_SetGroupSpottedGroup(3, 1);
    event_SetObjectReachedWaypoint(40, 0, 2);
    event_SetObjectAttackedObject(20, 21);
    event_WinMask |= 4;
    mission_Groups[3].speed = 5 << 16;
    mission_Groups[3].value2 = 77;
    const i32 gunType = itemdef_FindByTypeId(SAVEGAME_BORNE_TYPE_B);
    ASSERT_GT(gunType, 0);
    dcb gun{};
    gun.typeIndex = static_cast<u32>(gunType);
    gun.def = itemdef_Get(gunType);
    gun.hp = 40;
    gun.team = 2;
    gun.place = leader->place;
    gun.place.z += 1 << 16;
    gun.lastAttacker = leader;
    ASSERT_NE(dcb_StoreInstance(&gun, 0), nullptr);

    const std::vector<std::string> objects = storedObjects();
    const std::vector<std::string> events = storedEvents();
    const std::vector<u32> bits = bitWords();
    const std::vector<u8> player = playerRecord();
    const u32 ticks = gameloop_MissionTicks, win = event_WinMask, lose = event_LoseMask;
    MissionGroupRow group3 = mission_Groups[3];
    ASSERT_EQ(savegame_Write("after2000.bmx", "Bunker run"), 1);

    start();
    ASSERT_NE(storedObjects(), objects);  // the fresh start is not the saved world
    ASSERT_EQ(savegame_Read("after2000.bmx"), 1);
    EXPECT_EQ(storedObjects(), objects);
    EXPECT_EQ(storedEvents(), events);
    EXPECT_TRUE(bitWords() == bits);
    EXPECT_EQ(playerRecord(), player);
    EXPECT_EQ(player_State.score, 1230);
    EXPECT_EQ(gameloop_MissionTicks, ticks);
    EXPECT_EQ(event_WinMask, win);
    EXPECT_EQ(event_LoseMask, lose);
    // Doors in motion come back where they were going; the group row's alert word is
    // not kept.
    EXPECT_EQ(door_Records[0].state, DOOR_OPEN);
    EXPECT_EQ(door_Records[0].opening, 65536);
    EXPECT_EQ(door_Records[1].state, DOOR_CLOSED);
    EXPECT_EQ(door_Records[1].opening, 0);
    group3.alert = 0;
    EXPECT_EQ(memcmp(&mission_Groups[3], &group3, sizeof group3), 0);
    // The soldier's machine gun is there once, his, where it was.
    int guns = 0;
    for (u32 i = 0; i < DCB_ITEMS; ++i) {
        const dcb& o = dcb_Items[i];
        if (!o.typeIndex || o.typeIndex != static_cast<u32>(gunType) || o.netId) continue;
        ++guns;
        EXPECT_EQ(o.lastAttacker, byId(40));
        EXPECT_EQ(o.place.z, byId(40)->place.z + (1 << 16));
    }
    EXPECT_EQ(guns, 1);

    // The mission runs on from the loaded state.
    run(300);
    EXPECT_EQ(gameloop_MissionTicks, ticks + 300);
    EXPECT_TRUE(byId(20)->flags & DCB_DESTROYED);
    EXPECT_EQ(gameloop_GameState, 0u);
}

// The front end lists a save by the name and the ticks in its header; a file that is
// no save gives a cleared header; the content tool shows it through the same reader.
TEST_F(SaveGameTest, TheHeaderAndTheDumpShowTheSave) {
    run(250);
    ASSERT_EQ(savegame_Write("listed.bmx", "Before the bunker"), 1);
    u8 header[SAVEGAME_HEADER_SIZE];
    EXPECT_EQ(savegame_ReadHeader("listed.bmx", header), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(header + SAVEGAME_NAME_OFFSET), "Before the bunker");
    EXPECT_STREQ(reinterpret_cast<const char*>(header + SAVEGAME_PATH_OFFSET), "demo.bms");
    EXPECT_EQ(header[SAVEGAME_TICKS_OFFSET] | header[SAVEGAME_TICKS_OFFSET + 1] << 8, 250);
    ASSERT_EQ(fe_ScanSaves(), 1u);
    EXPECT_STREQ(fe_List[0].display, "Before the bunker");

    ASSERT_TRUE(test_WriteFile("other.bmx", std::string(400, 'x')));
    EXPECT_EQ(savegame_ReadHeader("other.bmx", header), 1);
    EXPECT_EQ(header[SAVEGAME_NAME_OFFSET], 0);
    EXPECT_EQ(savegame_ReadHeader("missing.bmx", header), 1);

    // A save with no name takes the slot text.
    ASSERT_EQ(savegame_Write("unnamed.bmx", ""), 1);
    savegame_ReadHeader("unnamed.bmx", header);
    EXPECT_STREQ(reinterpret_cast<const char*>(header + SAVEGAME_NAME_OFFSET), "Saved mission");

    std::string dump;
    ASSERT_EQ(test_RunDataTool("bmx dump listed.bmx", &dump), 0) << dump;
    for (const char* text : {"mission \"demo.bms\" number 3", "name \"Before the bunker\"", "mission_ticks 250",
                             "[Object 0]", "  id 20 ", "[Event 0]", "[Group 3]"})
        EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump.substr(0, 3000);
    std::string out;
    EXPECT_EQ(test_RunDataTool("bmx dump other.bmx", &out), 1);
    EXPECT_NE(out.find("not a saved mission"), std::string::npos) << out;
}

// The content tool starts a mission of the content build and saves it with the game's
// writer: the game loads that save over its own start of the same mission.
TEST_F(SaveGameTest, TheContentToolSavesAMissionTheGameLoads) {
    std::string out;
    ASSERT_EQ(test_RunDataTool("bmx save '" + data() + "' demo.bms '" + dir.path + "/tool.bmx' --ticks 120 --name Tool --number 3",
                               &out),
              0)
        << out;
    run(10);
    ASSERT_EQ(savegame_LoadNamed("tool.bmx"), 1);
    EXPECT_EQ(gameloop_MissionTicks, 120u);
    u8 header[SAVEGAME_HEADER_SIZE];
    ASSERT_EQ(savegame_ReadHeader("tool.bmx", header), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(header + SAVEGAME_NAME_OFFSET), "Tool");
    EXPECT_EQ(test_RunDataTool("bmx save '" + data() + "' nothere.bms '" + dir.path + "/none.bmx'", &out), 1);
    EXPECT_FALSE(file_Exists("none.bmx"));
}

// Copies of a game-made save corrupted one way each: none changes the running mission
// and each shows the load failure.
TEST_F(SaveGameTest, EveryCorruptedCopyLeavesTheRunningMissionAsItWas) {
    run(400);
    ASSERT_EQ(savegame_Write("good.bmx", "Good"), 1);
    const std::string good = test_ReadFile("good.bmx");
    ASSERT_GT(good.size(), 200000u);
    run(100);
    byId(22)->place.x += 9 << 16;  // a change a restart would undo
    const WorldImage before = WorldImage::take();

    auto word = [](std::string b, size_t at, u32 v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
        return b;
    };
    const u32 objects = rd32(good, 12), size = static_cast<u32>(good.size());
    const u32 firstObject = SAVEGAME_HEADER_SIZE + SAVEGAME_PLAYER_RECORD + SAVEGAME_OBJECT_RECORD;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut inside the header", good.substr(0, 339)},
        {"the header alone", good.substr(0, 340)},
        {"cut in the objects", good.substr(0, firstObject + 100)},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"header size 339", word(good, 0, 339)},
        {"header size 341", word(good, 0, 341)},
        {"header size huge", word(good, 0, 0xFFFFFFFFu)},
        {"another magic", word(good, 4, 0x78646673)},
        {"object records of 235 bytes", word(good, 8, 235)},
        {"object records of 237 bytes", word(good, 8, 237)},
        {"more objects than the file", word(good, 12, objects + 5000)},
        {"object count huge", word(good, 12, 0xFFFFFFF0u)},
        {"a bit block past the end", word(good, 72, size - 100)},
        {"the reached bits past the end", word(good, 176, 0xFFFFFF00u)},
        {"the events past the end", word(good, 196, size)},
        {"the doors past the end", word(good, 236, size - 38399)},
        {"the group rows past the end", word(good, 248, size - 64)},
        {"borne objects past the end", word(good, 264, 100000)},
        {"a type index past the definitions", word(good, firstObject + 232, 60000)},
        {"the player's object of an unknown type", word(good, SAVEGAME_HEADER_SIZE + SAVEGAME_PLAYER_RECORD + 232, 0xFFFFFFFFu)},
        {"another mission", word(good, SAVEGAME_PATH_OFFSET, 0x6f6d6578)},  // "xemo.bms"
        {"another mission number", word(good, 68, 4)},
        {"a changed mission file", word(good, 272, rd32(good, 272) ^ 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test_WriteFile("bad.bmx", c.bytes));
        msglist_Clear();
        EXPECT_EQ(savegame_LoadNamed("bad.bmx"), 0);
        EXPECT_EQ(lastMessage(), "The saved mission could not be loaded");
        EXPECT_TRUE(WorldImage::take() == before);
    }
    // The good file still loads.
    EXPECT_EQ(savegame_LoadNamed("good.bmx"), 1);
    EXPECT_EQ(lastMessage(), "Saved mission loaded");
    EXPECT_EQ(gameloop_MissionTicks, 400u);
}

// Sections whose shape does not fit the running mission are skipped and the rest loads:
// an events count that differs, a bit block of another size, a trigger whose box
// corners are no marker slots, an object whose id is no longer in the mission.
TEST_F(SaveGameTest, ASectionThatDoesNotFitIsSkippedAndTheRestLoads) {
    run(300);
    byId(22)->place.x += 7 << 16;
    byId(21)->place.y += 4 << 16;
    event_SetGroupSpottedGroup(3, 1);
    ASSERT_GT(event_EventCount, 0u);
    event_Events[0].triggered = 0;
    event_Events[0].rearmCountdown = 999;
    // A mark on the box trigger that only the saved copy has.
    i32 box = -1;
    for (u32 i = 0; i < event_TriggerCount && box < 0; ++i)
        if (event_Triggers[i].kind == TRIGGER_GROUP && event_Triggers[i].subKind == COND_IN_BOX) box = static_cast<i32>(i);
    ASSERT_GE(box, 0);
    event_Triggers[box].reserved[1] = 0x5A5A;
    ASSERT_EQ(savegame_Write("base.bmx", "Base"), 1);
    const std::string base = test_ReadFile("base.bmx");
    const std::vector<std::string> savedEvents = storedEvents();
    const i32 savedCrateX = byId(22)->place.x, savedNestY = byId(21)->place.y;
    auto word = [](std::string b, size_t at, u32 v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
        return b;
    };
    // Where the save has object 22's record, and the first box trigger's.
    const u32 firstObject = SAVEGAME_HEADER_SIZE + SAVEGAME_PLAYER_RECORD + SAVEGAME_OBJECT_RECORD;
    u32 record22 = 0;
    for (u32 k = 0; k < rd32(base, 12); ++k)
        if (rd32(base, firstObject + k * SAVEGAME_OBJECT_RECORD) == 22) record22 = firstObject + k * SAVEGAME_OBJECT_RECORD;
    ASSERT_NE(record22, 0u);
    const u32 boxAt = rd32(base, 208) + static_cast<u32>(box) * SAVEGAME_TRIGGER_RECORD;

    start();
    const std::vector<std::string> freshEvents = storedEvents();
    const struct {
        const char* what;
        std::string bytes;
        bool eventsKept, spottedKept, boxKept, crateKept;
    } cases[] = {
        {"an events count that differs", word(base, 200, rd32(base, 200) - 1), false, true, true, true},
        {"a bit block of another size", word(base, 76, 511), true, false, true, true},
        {"a box trigger outside the markers", word(base, boxAt + 16, DCB_MARKERS), true, true, false, true},
        {"an id no longer in the mission", word(base, record22, 9999), true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        ASSERT_TRUE(test_WriteFile("edited.bmx", c.bytes));
        ASSERT_EQ(savegame_Read("edited.bmx"), 1);
        EXPECT_EQ(storedEvents(), c.eventsKept ? savedEvents : freshEvents);
        EXPECT_EQ((event_GroupSpottedGroup[3 * 2] >> 1 & 1) == 1, c.spottedKept);
        EXPECT_EQ(event_Triggers[box].reserved[1] == 0x5A5A, c.boxKept);
        EXPECT_EQ(byId(22)->place.x == savedCrateX, c.crateKept);
        EXPECT_EQ(byId(21)->place.y, savedNestY);
    }

    // An object record whose group, goal and alert lie outside their tables loads the
    // rest of itself with group 0 and the fresh mission's goal and alert.
    u32 record21 = 0;
    for (u32 k = 0; k < rd32(base, 12); ++k)
        if (rd32(base, firstObject + k * SAVEGAME_OBJECT_RECORD) == 21) record21 = firstObject + k * SAVEGAME_OBJECT_RECORD;
    ASSERT_NE(record21, 0u);
    std::string wild = word(base, record21 + 12, 2u | 200u << 16);  // team 2, group 200
    wild = word(wild, record21 + 160, 5000);                         // the path
    wild = word(wild, record21 + 188, 9);                            // the alert
    start();
    const ObjState fresh = *byId(21)->state;
    ASSERT_TRUE(test_WriteFile("wild.bmx", wild));
    ASSERT_EQ(savegame_Read("wild.bmx"), 1);
    const dcb* nest = byId(21);
    EXPECT_EQ(nest->place.y, savedNestY);
    EXPECT_EQ(nest->group, 0u);
    EXPECT_EQ(nest->state->path, fresh.path);
    EXPECT_EQ(nest->state->goalType, fresh.goalType);
    EXPECT_EQ(nest->state->alert, fresh.alert);
}

// The save command names the slot's file after the mission, refuses a networked game
// and a dead player without a word, and its messages alternate their colour; the load
// command finds the slot's file or says there is none.
TEST_F(SaveGameTest, TheCommandsRefuseWhatTheyMustAndAlternateTheirColours) {
    run(50);
    char file[64];
    savegame_SlotFileName(4, file, sizeof file);
    EXPECT_STREQ(file, "3demo4.bmx");

    struct Refusal {
        const char* what;
        void (*set)();
        void (*undo)();
    } refusals[] = {
        {"networked", [] { GameSetup.networked = 1; }, [] { GameSetup.networked = 0; }},
        {"player destroyed", [] { player_State.object->flags |= DCB_DESTROYED; },
         [] { player_State.object->flags &= ~DCB_DESTROYED; }},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        msglist_Clear();
        r.set();
        EXPECT_EQ(savegame_SaveNamed(4, "Refused"), 0);
        r.undo();
        EXPECT_FALSE(file_Exists(file));
        EXPECT_EQ(lastMessage(), "");
    }

    msglist_Clear();
    ASSERT_EQ(savegame_SaveNamed(4, "First"), 1);
    ASSERT_EQ(savegame_SaveNamed(4, "Second"), 1);
    EXPECT_EQ(std::string(msglist_SystemSource[0].text), "Mission saved");
    EXPECT_EQ(std::string(msglist_SystemSource[1].text), "Mission saved");
    EXPECT_EQ(msglist_SystemSource[0].colour ^ msglist_SystemSource[1].colour, 0x3F3F3Fu);
    u8 header[SAVEGAME_HEADER_SIZE];
    ASSERT_EQ(savegame_ReadHeader(file, header), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(header + SAVEGAME_NAME_OFFSET), "Second");

    // The load messages take their turn in the same colours.
    const u32 next = msglist_SystemSource[0].colour ^ 0x3F3F3F;
    EXPECT_EQ(savegame_LoadNamed("3demo9.bmx"), 0);
    EXPECT_EQ(lastMessage(), "No saved mission in that slot");
    EXPECT_EQ(msglist_SystemSource[0].colour, next);
    GameSetup.networked = 1;
    EXPECT_EQ(savegame_LoadNamed(file), 0);
    EXPECT_EQ(lastMessage(), "No saved mission in that slot");
    GameSetup.networked = 0;
    EXPECT_EQ(savegame_LoadNamed(file), 1);
    EXPECT_EQ(lastMessage(), "Saved mission loaded");
}

// A write that fails half way (the file size limit reached) keeps the slot's old save
// whole and leaves no temporary file; the message says so.
TEST_F(SaveGameTest, AWriteErrorDuringASaveKeepsTheOldFile) {
    run(60);
    char file[64];
    savegame_SlotFileName(2, file, sizeof file);
    ASSERT_EQ(savegame_SaveNamed(2, "Old save"), 1);
    const std::string old = test_ReadFile(file);
    ASSERT_FALSE(old.empty());
    run(60);

    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = was;
    small.rlim_cur = 100000;  // a good way into the objects
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    msglist_Clear();
    const i32 saved = savegame_SaveNamed(2, "New save");
    setrlimit(RLIMIT_FSIZE, &was);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(lastMessage(), "The mission could not be saved");
    EXPECT_EQ(test_ReadFile(file), old);
    EXPECT_FALSE(file_Exists((std::string(file) + ".$$$").c_str()));
    EXPECT_EQ(savegame_Read(file), 1);
    EXPECT_EQ(gameloop_MissionTicks, 60u);
}

// A mission path longer than the header's field: the save is named from the whole path,
// the header keeps its first 23 characters and a load compares those.
TEST_F(SaveGameTest, ALongMissionPathNamesItsSaveWhole) {
    ASSERT_EQ(test_RunDataTool("pff extract '" + data() + "/ravero.pff' demo.bms a_rather_long_mission_name.bms"), 0);
    snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "a_rather_long_mission_name.bms");
    GameSetup.looseMission = 1;
    start();
    run(30);
    char file[64];
    savegame_SlotFileName(1, file, sizeof file);
    EXPECT_STREQ(file, "3a_rather_long_mission_name1.bmx");
    ASSERT_EQ(savegame_SaveNamed(1, "Long"), 1);
    u8 header[SAVEGAME_HEADER_SIZE];
    ASSERT_EQ(savegame_ReadHeader(file, header), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + SAVEGAME_PATH_OFFSET)), "a_rather_long_mission_n");
    run(30);
    EXPECT_EQ(savegame_LoadNamed(file), 1);
    EXPECT_EQ(gameloop_MissionTicks, 30u);
}
}  // namespace
