// Shared by the mission, event and script tests: missions built by the content tool from
// their readable source (`gunship-data bms build`), loaded as the game loads them, with
// the mission state, the events and the script reset around each test.
#pragma once
#include <cstring>
#include <string>

#include "platform/testing/msgbox.h"
#include "shell/msglist.h"
#include "terrain/env.h"
#include "tests/world/world_fixture.h"
#include "world/door.h"
#include "world/event.h"
#include "world/mission.h"
#include "world/wac.h"

// Definitions the missions place: a soldier with a state block and a phrase set, a
// tower with one, a hangar with three doors, objects, a vehicle the chosen-vehicle
// record can become, a four-team flag and the marker types.
inline const char kMissionItems[] =
    "begin dummy\n id 100000\nend\n"
    "begin soldier\n id 105300\n type person\n attrib: aidata\n hp 100\n mana 40\n phrase_set 3\nend\n"
    "begin tower\n id 104400\n type building\n attrib: aidata\n hp 500\n radarsig 40\n heatsig 60\nend\n"
    "begin hangar\n id 104401\n type building\n attrib: Door\n num_doors 3\n open_rate 2\n max_angle 90\n"
    " ai_function door\n hp 300\nend\n"
    "begin crate\n id 104130\n type object\n hp 20\nend\n"
    "begin jeep\n id 105001\n type vehicle\n hp 50\nend\n"
    "begin flag\n id 104091\n type object\n attrib: 4Team\nend\n"
    "begin waypoint\n id 106005\n type marker\nend\n"
    "begin hill\n id 106006\n type marker\nend\n"
    "begin corner\n id 106013\n type marker\nend\n"
    "begin centre\n id 106038\n type marker\nend\n"
    "begin mover\n id 106088\n type marker\nend\n";

class MissionTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        resetMission();
        ASSERT_EQ(loadItems(kMissionItems), 0);
    }
    void TearDown() override {
        resetMission();
        WorldTest::TearDown();
    }
    static void resetMission() {
        wac_Unload();
        mission_ClearWorld();
        event_MissionFlags = 0;
        event_RestartParity = 1;
        wac_ErrorBoxes = 0;
        memset(wac_G, 0, sizeof wac_G);
        PlTestMsgBox_Reset();
        env_FogDistance = 0;
        env_Settings.drawRangeTarget = 0;
        env_FogColorTarget = 0;
        env_FlashNear = env_FlashFar = 0;
    }

    // The source built by the content tool into the working folder as `name`.
    std::string build(const std::string& source, const std::string& name = "m.bms") {
        std::string src = dir.file(name + ".txt"), out = dir.file(name);
        EXPECT_TRUE(test_WriteFile(src, source));
        std::string output;
        int rc = test_RunDataTool("bms build '" + src + "' '" + out + "'", &output);
        EXPECT_EQ(rc, 0) << output;
        return out;
    }
    // Built and loaded from the disk: mission_Load's result.
    i32 load(const std::string& source, const std::string& name = "m.bms") {
        build(source, name);
        return mission_Load(name.c_str(), 1);
    }
    // The bytes of a built file.
    std::string bytes(const std::string& source, const std::string& name = "m.bms") {
        return test_ReadFile(build(source, name));
    }
    static void put32(std::string& b, size_t at, u32 v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    }
    // Where the events section of a built file starts: after the header, the object
    // records, the paths, the groups and the unused section.
    static size_t eventsAt(u32 objects) {
        return MISSION_HEADER_SIZE + objects * MISSION_RECORD_SIZE + MISSION_PATHS * MISSION_PATH_RECORD +
               MISSION_GROUPS * MISSION_GROUP_RECORD + MISSION_UNUSED_RECORDS * MISSION_UNUSED_RECORD;
    }
    // The objects the mission start's model pass would give hit points (until that
    // pass exists, the tests stand in for it).
    static void giveHitPoints() {
        for (u32 i = 0; i < DCB_OBJECTS; ++i) {
            dcb& o = dcb_Objects[i];
            if (o.typeIndex && o.def) o.hp = static_cast<i16>(o.def->hp), o.mana = o.def->mana;
        }
    }
    // The text of the latest noted call of that name.
    // The newest line of the chat or system message list, else the text argument of the
    // last noted call of that name.
    static std::string lastText(const char* name) {
        if (!strcmp(name, "msglist_AddSystem")) return msglist_SystemSource[0].text;
        if (!strcmp(name, "msglist_AddChat")) return msglist_ChatSource[0].text;
        const HookCall* c = hookrec_Last(name);
        return c && c->other ? static_cast<const char*>(c->other) : std::string();
    }
    // The messages on a list since it was last cleared (every new line starts its timer).
    static u32 messageCount(const ScreenMessageLine* list) {
        u32 n = 0;
        for (u32 i = 0; i < MSGLIST_LINES; ++i) n += list[i].timer != 0;
        return n;
    }
};

// A mission of no objects whose header is all defaults: the start of most sources.
inline const char kHeader[] = "[Header]\nname = \"Test\"\n";
