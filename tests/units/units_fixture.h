// Shared by the units tests: the arenas, a fresh working folder with the error log on,
// every table the weapons, animation maps and character classes touch reset for each
// test, and the files they read made by the content tool (bones sources of
// tests/units/fixtures/, scrambled definition texts) or taken from the demo content.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/key.h"
#include "core/mem.h"
#include "core/pff.h"
#include "core/scramble.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "net/net_hooks.h"
#include "render/animchan.h"
#include "render/bone.h"
#include "render/bonefile.h"
#include "render/model.h"
#include "shell/gamesetup.h"
#include "shell/input.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "terrain/terrain_hooks.h"
#include "tests/support/arenas.h"
#include "tests/support/testutil.h"
#include "units/animmap.h"
#include "units/charattr.h"
#include "units/player.h"
#include "units/units_hooks.h"
#include "units/weapon.h"
#include "units/wpnslots.h"
#include "world/action.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "world/itemdef.h"

class UnitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test_StartArenas(0x2000000, 0x100000, 0x100000));
        was = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        util_ResetErrorLog(1);
        Ghw_FillInterface(&Ghw);
        reset();
        itemdef_InitTable();
    }
    void TearDown() override {
        animmap_Shutdown();
        Ghw_DestroyAllObjects();
        reset();
        itemdef_FreeTable();
        pff_UnmountGameArchives();
        util_ResetErrorLog(0);
        std::filesystem::current_path(was);
        // The ground lives in the arenas: a test's flat ground must not outlive them.
        polytrn_FreeGround();
        test_StopArenas();
    }
    // Flat test ground at the height of the depth byte (half units).
    static void flatGround(u8 depth) {
        std::vector<u8> d(POLYTRN_DEPTH_BYTES, depth);
        PolytrnConfig c;
        memset(&c, 0, sizeof c);
        for (auto& line : c.sectorMap)
            for (i32& e : line) e = 1;
        c.wrapX = c.wrapY = 1;
        c.scale = 128;
        polytrn_UseConfig(&c);
        ASSERT_EQ(polytrn_BuildGroundFromBytes(d.data()), 0);
    }
    static void reset() {
        dcb_ClearTables();
        itemdef_FreeTable();
        action_ResetTable();
        action_ClearCtrlRegAnims();
        animchan_Clear();
        hookrec_Clear();
        model_FreeAll();
        GameSetup = GameSetupRecord{};
        GameSetup.authority = 1;
        player_State = PlayerState{};
        weapon_ResetRun();
        for (WeaponDef& w : weapon_Table) w = WeaponDef{};
        memset(charattr_Table, 0, sizeof charattr_Table);
        memset(charattr_Switches, 0, sizeof charattr_Switches);
        env_WaterLevel = 0;
        gameloop_DebugFlags = 0;
        gameloop_GameTick = 0;
        input_DeferredCount = 0;
        input_RestoreCommandTable();
        input_SortBindings();
        memset(KeyDownTable, 0, sizeof KeyDownTable);
        client_LastFireRecord = Placement{};
    }

    // tests/units/fixtures/NAME.txt built into NAME.bad of the working folder.
    void bones(const std::string& name) {
        std::string src = std::string(GUNSHIP_SOURCE_DIR) + "/tests/units/fixtures/" + name + ".txt";
        ASSERT_EQ(test_RunDataTool("bad build '" + src + "' '" + dir.file(name + ".bad") + "'"), 0) << name;
    }
    // A bones source given here, built into NAME.bad.
    void bonesText(const std::string& name, const std::string& source) {
        ASSERT_TRUE(test_WriteFile(dir.file(name + ".txt"), source));
        ASSERT_EQ(test_RunDataTool("bad build '" + dir.file(name + ".txt") + "' '" + dir.file(name + ".bad") + "'"), 0)
            << name;
    }
    // A definition text stored as the game ships it: scrambled with the start-up seed.
    void scrambled(const std::string& name, const std::string& text) {
        ASSERT_TRUE(test_WriteFile(dir.file(name + ".plain"), text));
        ASSERT_EQ(test_RunDataTool("def scramble '" + dir.file(name + ".plain") + "' '" + dir.file(name) + "'"), 0);
    }
    // The animation maps started over the fixtures' fallback.
    void startMaps() {
        ASSERT_NO_FATAL_FAILURE(bones("failsafe"));
        animmap_Start();
        ASSERT_NE(animmap_Root, nullptr);
        ASSERT_NE(animmap_Root->fallback, nullptr);
    }
    // weapon.def read from plain text, as weapon_LoadDefs reads it.
    static i32 loadWeapons(const std::string& text) {
        std::string buf = text + '\0';
        return weapon_LoadBuffer(buf.data(), static_cast<u32>(text.size()), 0);
    }
    // The demo content built into data/ and its archive mounted, the working folder there.
    void mountDemo() {
        ASSERT_EQ(test_RunDataTool("build '" + std::string(GUNSHIP_SOURCE_DIR) + "/content' '" + dir.path + "/data'"), 0);
        std::filesystem::current_path(dir.path + "/data");
        ASSERT_EQ(pff_MountGameArchives("ravero.pff", nullptr, "."), 0);
    }
    static u32 blocks() {
        u32 n = 0, used = 0, gaps = 0;
        mem_GetStats(&n, &used, &gaps);
        return n;
    }
    static std::string errorLog() { return test_ReadFile((std::filesystem::current_path() / "errorlog.txt").string()); }
    static bool logged(const std::string& text) { return errorLog().find(text) != std::string::npos; }
    static size_t timesLogged(const std::string& text) {
        std::string log = errorLog();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    TempDir dir;
    std::filesystem::path was;
};
