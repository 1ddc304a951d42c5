// Shared by the world tests: the arenas, a fresh working folder with the error log on,
// and every world table, stand-in and record the world touches reset for each test.
// Definitions come from text (read as the game reads items.def and powerup.def), from
// files the content tool made, or from the demo content.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/audio_hooks.h"
#include "cockpit/cockpit_hooks.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/pff.h"
#include "core/util.h"
#include "render/animchan.h"
#include "render/model.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"
#include "terrain/polytrn_ground.h"
#include "terrain/terrain_hooks.h"
#include "tests/support/arenas.h"
#include "tests/support/testutil.h"
#include "tests/world/ground_fixture.h"
#include "units/ai.h"
#include "units/player.h"
#include "units/units_hooks.h"
#include "units/vehicle.h"
#include "world/action.h"
#include "world/alert.h"
#include "world/ammodef.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "world/itemdef.h"
#include "world/objclass.h"
#include "world/powerup.h"
#include "world/rounds.h"
#include "world/rounds_impact.h"

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test_StartArenas(0x2000000, 0x100000, 0x100000));
        was = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        util_ResetErrorLog(1);
        resetWorld();
    }
    void TearDown() override {
        resetWorld();
        itemdef_FreeTable();
        pff_UnmountGameArchives();
        util_ResetErrorLog(0);
        std::filesystem::current_path(was);
        test_StopArenas();
    }
    static void resetWorld() {
        dcb_ClearTables();
        rounds_ClearAll();
        ammodef_FreeAll();
        alert_ResetAll();
        itemdef_FreeTable();
        action_ResetTable();
        action_ClearCtrlRegAnims();
        animchan_Clear();
        hookrec_Clear();
        model_FreeAll();
        world_ClearGround();
        GameSetup = GameSetupRecord{};
        GameSetup.authority = 1;  // single player: this process runs the server
        GameSetup.gameType = GAMESETUP_GAME_TYPE_SINGLE;
        gameloop_GameState = 0;
        player_State = PlayerState{};
        for (AiBlock& b : ai_Blocks) b = AiBlock{};
        vehicle_RestoreTables();
        hud_CurrentTarget = nullptr;
    }

    // Reads the text as one more definition file named `name`.
    static i32 loadItems(const std::string& text, const char* name = "items.def") {
        std::string buf = text + '\0';
        return itemdef_LoadBuffer(buf.data(), static_cast<u32>(text.size()), name, 0);
    }
    static i32 loadPowerups(const std::string& text, const char* name = "powerup.def") {
        std::string buf = text + '\0';
        return powerup_LoadBuffer(buf.data(), static_cast<u32>(text.size()), name, 0);
    }
    // The definition of that type id (failing the test when there is none).
    static ItemDef* def(i32 typeId) {
        i32 i = itemdef_FindByTypeId(typeId);
        ItemDef* d = itemdef_Get(i);
        EXPECT_TRUE(d && d->typeId == typeId) << "no definition of type " << typeId;
        return d;
    }
    // A prepared record of that type id at a position.
    static dcb prepared(i32 typeId, i32 x = 0, i32 y = 0, i32 z = 0) {
        dcb r{};
        r.typeIndex = static_cast<u32>(itemdef_FindByTypeId(typeId));
        r.def = itemdef_Get(static_cast<i32>(r.typeIndex));
        r.place.x = x;
        r.place.y = y;
        r.place.z = z;
        return r;
    }
    // The error log of the working folder (the game writes it there).
    static std::string errorLog() { return test_ReadFile((std::filesystem::current_path() / "errorlog.txt").string()); }
    static bool logged(const std::string& text) { return errorLog().find(text) != std::string::npos; }

    TempDir dir;
    std::filesystem::path was;
};

// Item texts shared by several tests: the dummy first definition, a soldier, a
// building with a state block, an object and an effect.
inline const char kBasicItems[] =
    "begin dummy\n id 100000\nend\n"
    "begin soldier\n id 105300\n type person\n hp 100\n mana 40\n graphic soldier\nend\n"
    "begin tower\n id 104400\n type building\n attrib: aidata\n hp 500\nend\n"
    "begin crate\n id 104130\n type object\n hp 20\n graphic crate\nend\n"
    "begin spark\n id 107017\n type effect\nend\n"
    "begin marker\n id 106005\n type marker\nend\n";
