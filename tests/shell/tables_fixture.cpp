/*
 * Sets up the state the table tests share and compiles string tables from their text sources when
 * a test asks for them. SetUp starts the arenas before anything else and TearDown stops them last,
 * because loaded tables go back through mem_FreeMem in between. Both table pointers start null, so
 * a test that needs texts calls a loader after SetUp, and TearDown frees just what was loaded.
 */
#include "tests/shell/tables_fixture.h"

#include <cstring>

#include "core/joy.h"
#include "core/mem.h"
#include "shell/config.h"
#include "shell/controls.h"
#include "shell/fe.h"
#include "shell/input.h"
#include "shell/main.h"
#include "shell/profile.h"
#include "shell/shell_hooks.h"
#include "tests/support/arenas.h"

void ShellTables::SetUp() {
    test_StartArenas(0x800000, 0x200000, 0x100000);
    input_RestoreCommandTable();
    input_SortBindings();
    controls_BuildDefaultKeys();
    memset(joy_Mgr.caps, 0, sizeof joy_Mgr.caps);
    main_PhysicalMemoryMB = 4096;
    config_SetDefaults();
    gameloop_DebugFlags = 0;
    main_KeyHelpStrings = nullptr;
    fe_GameStrings = nullptr;
}

void ShellTables::TearDown() {
    if (main_KeyHelpStrings) mem_FreeMem(main_KeyHelpStrings);
    if (fe_GameStrings) mem_FreeMem(fe_GameStrings);
    main_KeyHelpStrings = nullptr;
    fe_GameStrings = nullptr;
    gameloop_DebugFlags = 0;
    memset(joy_Mgr.caps, 0, sizeof joy_Mgr.caps);
    input_RestoreCommandTable();
    test_StopArenas();
}

TextResource* ShellTables::loadContentTable(const std::string& name) {
    std::string out = work.dir.file(name + ".bin"), log;
    EXPECT_EQ(test_RunDataTool("strtab compile \"" + std::string(GUNSHIP_SOURCE_DIR) + "/content/text/" + name +
                                   ".txt\" \"" + out + "\"",
                               &log),
              0)
        << log;
    TextResource* t = text_LoadResourceNoGroup(out.c_str());
    EXPECT_NE(t, nullptr) << name;
    return t;
}

void ShellTables::loadKeyHelp() { main_KeyHelpStrings = loadContentTable("keyhelp"); }

void ShellTables::loadGameStrings() {
    // This load serves to compile and check "game.bin"; its copy is freed at once, since
    // fe_LoadGameStrings reads the file again into fe_GameStrings.
    mem_FreeMem(loadContentTable("game"));
    fe_LoadGameStrings();  // "game.bin" of the working folder
    ASSERT_NE(fe_GameStrings, nullptr);
}

void ShellTables::buildProfileFile(const std::string& source, const std::string& name) {
    std::string src = work.dir.file(name + ".txt"), log;
    ASSERT_TRUE(test_WriteFile(src, source));
    // The log is printed with a failed build, so a mistake in the profile source shows in the
    // test's output.
    ASSERT_EQ(test_RunDataTool("profile build \"" + src + "\" \"" + work.dir.file(name) + "\"", &log), 0) << log;
}
