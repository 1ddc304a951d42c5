// The mission script: loading both files, the run every 64 ticks, the clock conditions
// (past, elapse, never, chain, link), variables and constants, compile errors with
// their lines, the limits of the spaces and of the buffer, the console line, the boxes,
// the near soldier, the actions' effects and the status page.
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/msgbox.h"
#include "tests/world/mission_fixture.h"

namespace {

class WacTest : public MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "m.bms");
    }
    // Loads the scripts as the mission start does: game.wac (when given) and the
    // mission's own "m.wac". The first run happens here (clock 0).
    void loadScripts(const std::string& own, const std::string& common = "") {
        ASSERT_TRUE(test_WriteFile(dir.file("m.wac"), own));
        if (!common.empty()) {
            ASSERT_TRUE(test_WriteFile(dir.file("game.wac"), common));
        }
        hookrec_Clear();
        msglist_Clear();
        wac_LoadScripts();
        ASSERT_NE(wac_Buffer, nullptr);
    }
    // The next run: 64 more ticks.
    static void nextRun() {
        for (u32 i = 0; i < WAC_TICKS_PER_RUN; ++i) wac_Tick();
    }
    // The content tool's check of a script: its first error, or "" when it compiles.
    std::string checked(const std::string& text) {
        EXPECT_TRUE(test_WriteFile(dir.file("c.wac"), text));
        std::string out;
        int rc = test_RunDataTool("wac check '" + dir.file("c.wac") + "'", &out);
        if (rc == 0) return "";
        size_t at = out.find("c.wac (");
        std::string line = at == std::string::npos ? out : out.substr(at);
        return line.substr(0, line.find('\n'));
    }
};

// The program runs at load and then at every 64th tick, its clock counting the runs.
TEST_F(WacTest, RunsAtLoadAndEvery64Ticks) {
    loadScripts("inc V0\n", "inc V1\n");
    EXPECT_STREQ(wac_FirstError, "");
    EXPECT_EQ(wac_V[0], 1);
    EXPECT_EQ(wac_V[1], 1);
    EXPECT_EQ(wac_Clock, 0);
    for (int i = 0; i < 63; ++i) wac_Tick();
    EXPECT_EQ(wac_V[0], 1);
    wac_Tick();
    EXPECT_EQ(wac_V[0], 2);
    EXPECT_EQ(wac_Clock, 1);
    for (int run = 0; run < 5; ++run) nextRun();
    EXPECT_EQ(wac_V[0], 7);
    // The terrain's environment steps drive it the same way.
    wac_Unload();
    EXPECT_EQ(wac_Buffer, nullptr);
    wac_Tick();  // nothing without a program
    polytrn_StartEnvironment();
    EXPECT_EQ(wac_V[0], 1);
    for (u32 i = 0; i < WAC_TICKS_PER_RUN; ++i) polytrn_Tick();
    EXPECT_EQ(wac_V[0], 2);
    polytrn_FreeAll();
    EXPECT_EQ(wac_Buffer, nullptr);
}

// IF numbers and the spaces run on from game.wac into the mission's script; a missing
// file is skipped.
TEST_F(WacTest, BothFilesShareTheIfNumbersAndSpaces) {
    loadScripts("IF never THEN set V2 5 ENDIF\n", "IF never THEN set V1 5 ENDIF\n");
    EXPECT_EQ(wac_IfCount, 2u);
    EXPECT_EQ(wac_NumberCount, 2u);  // 0 and the shared 5
    EXPECT_EQ(wac_V[1], 5);
    EXPECT_EQ(wac_V[2], 5);
    std::filesystem::remove(dir.file("game.wac"));
    loadScripts("IF never THEN set V3 5 ENDIF\n");
    EXPECT_EQ(wac_IfCount, 1u);
    EXPECT_STREQ(wac_FirstError, "");
}

// A block whose condition is past 10 acts at every run from clock 10 on.
TEST_F(WacTest, PastActsFromItsClockOn) {
    loadScripts("IF past 10 THEN consol \"late\" ENDIF\n");
    for (int clock = 1; clock <= 12; ++clock) nextRun();
    EXPECT_EQ(messageCount(msglist_SystemSource), 3u);  // clocks 10, 11 and 12
    EXPECT_EQ(lastText("msglist_AddSystem"), "late");
}

// The clock conditions, run by run. An IF that takes its THEN branch at clock 0 records
// 0, which reads as never taken: never and elapse hold again at the next run.
TEST_F(WacTest, ClockConditionsRunByRun) {
    loadScripts("IF elapse 5 THEN inc V0 set V10 ticks ENDIF\n"  // IF 0
                "IF never THEN inc V1 ENDIF\n"                   // IF 1
                "IF chain 0 THEN inc V2 ENDIF\n"                 // IF 2: IF 1 this very run
                "IF outside THEN inc V3 ENDIF\n"                 // IF 3
                "IF link -1 0 THEN inc V4 ENDIF\n"               // IF 4: IF 3 this run
                "IF link 1 1 THEN inc V5 ENDIF\n"                // IF 5: IF 6 one run ago
                "IF outside THEN ENDIF\n"                        // IF 6
                "IF link -9 0 OR link 2000 0 THEN inc V6 ENDIF\n"  // outside the IF space
                "IF chain 0 THEN inc V7 ENDIF\n");               // IF 8: IF 7 never taken
    int elapse = 1;
    for (int clock = 1; clock <= 16; ++clock) {
        nextRun();
        if (clock == 1 || clock == 6 || clock == 11 || clock == 16) ++elapse;
        EXPECT_EQ(wac_V[0], elapse) << clock;
    }
    EXPECT_EQ(wac_V[10], 16);
    EXPECT_EQ(wac_V[1], 2);   // clock 0, and clock 1 because 0 reads as never
    EXPECT_EQ(wac_V[2], 1);   // only clock 1 took IF 1 at a clock above 0
    EXPECT_EQ(wac_V[3], 17);
    EXPECT_EQ(wac_V[4], 16);  // every run from clock 1 (clock 0 reads as never)
    EXPECT_EQ(wac_V[5], 15);  // from clock 2
    EXPECT_EQ(wac_V[6], 0);
    EXPECT_EQ(wac_V[7], 0);
}

// NOT never is true from the run after that IF first took its THEN branch.
TEST_F(WacTest, NotNeverHoldsAfterTheFirstThen) {
    loadScripts("IF eq V9 1 OR NOT never THEN inc V0 ENDIF\n");
    nextRun();
    nextRun();
    EXPECT_EQ(wac_V[0], 0);
    wac_V[9] = 1;
    nextRun();  // clock 3: taken because V9 is 1
    EXPECT_EQ(wac_V[0], 1);
    wac_V[9] = 0;
    nextRun();
    nextRun();
    EXPECT_EQ(wac_V[0], 3);
}

TEST_F(WacTest, VariablesConstantsAndArithmetic) {
    loadScripts("IF eq V0 3 THEN set V1 3 ENDIF\n"
                "set V2 4 sub V2 10\n"
                "set V3 4 sub V3 3\n"
                "dec V4\n"
                "set V5 -7 add V5 2\n"
                "set G2 V5 inc G2\n"
                "set V6 2147483647 inc V6\n");
    EXPECT_EQ(wac_NumberCount, 7u);  // 0, 3, 4, 10, -7, 2, 2147483647: 3 is shared
    EXPECT_EQ(wac_V[2], 0);  // 4 - 10 stops at 0
    EXPECT_EQ(wac_V[3], 1);
    EXPECT_EQ(wac_V[4], 0);  // dec leaves 0
    EXPECT_EQ(wac_V[5], -5);
    EXPECT_EQ(wac_G[2], -4);
    EXPECT_EQ(wac_V[6], -2147483647 - 1);  // wraps
    // The V cells start at 0 with every load; the G cells carry over into a mission the
    // script named.
    GameSetup.scriptNext = 1;
    loadScripts("inc V7\n");
    EXPECT_EQ(wac_G[2], -4);
    EXPECT_EQ(wac_V[5], 0);
    GameSetup.scriptNext = 0;
    loadScripts("inc V7\n");
    EXPECT_EQ(wac_G[2], 0);
}

TEST_F(WacTest, RandomAndTheOtherConditions) {
    loadScripts("IF random 1 THEN inc V0 ENDIF\n"
                "IF random 0 OR random -3 THEN inc V1 ENDIF\n"
                "IF random 4 THEN inc V2 ENDIF\n"
                "IF lt -1 1 AND ge 2 2 AND le 2 2 AND gt 3 2 AND ne 1 2 AND true 5 AND false 0 THEN inc V3 ENDIF\n"
                "IF location 0 AND waveready THEN inc V4 ENDIF\n");
    for (int i = 0; i < 99; ++i) nextRun();
    EXPECT_EQ(wac_V[0], 100);
    EXPECT_EQ(wac_V[1], 0);
    EXPECT_GT(wac_V[2], 10);
    EXPECT_LT(wac_V[2], 45);
    EXPECT_EQ(wac_V[3], 100);
    EXPECT_EQ(wac_V[4], 100);
    // Every load starts the generator from the same state.
    i32 firstRun = wac_V[2];
    loadScripts("IF random 1 THEN inc V0 ENDIF\nIF random 0 OR random -3 THEN inc V1 ENDIF\nIF random 4 THEN inc V2 ENDIF\n");
    for (int i = 0; i < 99; ++i) nextRun();
    EXPECT_EQ(wac_V[2], firstRun);
    player_State.location = 4;
    loadScripts("IF location 4 THEN inc V0 ENDIF\n");
    EXPECT_EQ(wac_V[0], 1);
}

// The first error of the load, "file (line) message": lines end at LF, CR LF or a lone
// CR; comments run to the line's end; compilation goes on after an error.
TEST_F(WacTest, CompileErrorsKeepTheFirstWithItsLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"bogus", "m.wac (1) Unexpected 'BOGUS'"},
        {"\n\r\n\rbogus", "m.wac (4) Unexpected 'BOGUS'"},
        {"; bogus here\n/ and here\nIF outside THEN frob ENDIF", "m.wac (3) Unexpected 'FROB'"},
        {"IF IF", "m.wac (1) Unexpected IF"},
        {"IF outside AND OR never THEN ENDIF", "m.wac (1) Unexpected OR"},
        {"IF NOT AND never THEN ENDIF", "m.wac (1) Unexpected AND"},
        {"IF NOT NOT never THEN ENDIF", "m.wac (1) Unexpected NOT"},
        {"THEN", "m.wac (1) Unexpected THEN"},
        {"IF NOT THEN", "m.wac (1) Unexpected THEN"},
        {"IF outside ELSE ENDIF", "m.wac (1) ELSE before THEN"},
        {"ELSE", "m.wac (1) Unexpected ELSE"},
        {"IF outside THEN ELSE ELSE ENDIF", "m.wac (1) Unexpected ELSE"},
        {"ENDIF", "m.wac (1) Unexpected ENDIF"},
        {"set V1", "m.wac (1) Missing Parameter"},
        {"set V1 xyz", "m.wac (1) Missing Parameter"},
        {"IF outside THEN inc V0", "m.wac (1) Missing ENDIF"},
        {"inc G", "m.wac (1) Bad 'G' Var"},
        {"inc Vx", "m.wac (1) Bad 'V' Var"},
        {"inc G512", "m.wac (1) G# too big"},
        {"inc V600", "m.wac (1) V# too big"},
        {"inc M", "m.wac (1) Bad 'M' Var"},
        {"nearanim anim_wave", "m.wac (1) Unknown anim_???"},
        {"sound SBOOM 10 0", "m.wac (1) Unknown Soundset"},
        {"\"a text\"", "m.wac (1) Unexpected 'a text'"},
        {"inc V1 bogus\nfrob", "m.wac (1) Unexpected 'BOGUS'"},
        {"IF outside THEN inc V511 inc G511 inc M14 ENDIF", ""},
        {"if Outside then Inc v0 else dec v0 endif", ""},
    };
    for (const Case& c : cases) {
        loadScripts(c.text);
        EXPECT_STREQ(wac_FirstError, c.error) << c.text;
        EXPECT_EQ(checked(c.text), std::string(c.error).empty() ? "" : "c.wac" + std::string(c.error).substr(5))
            << c.text;
    }
}

// What compiles around an error still runs: a missing argument reads 0, an open block
// ends at the end of the file, an ELSE of no block goes straight on.
TEST_F(WacTest, ProgramsWithErrorsStillRun) {
    loadScripts("set V1 5\nELSE\ninc V2\nIF outside THEN inc V3\n");
    EXPECT_EQ(wac_V[1], 5);
    EXPECT_EQ(wac_V[2], 1);
    EXPECT_EQ(wac_V[3], 1);
    loadScripts("IF eq V0 1 THEN inc V1\n");  // never true: jumps to the end
    EXPECT_EQ(wac_V[1], 0);
    loadScripts("set V1 3\nadd V1\n");
    EXPECT_EQ(wac_V[1], 3);
}

// The spaces hold what they hold and no more: 512 constants, 2048 characters of
// strings, and the program stops compiling 48 bytes short of the buffer's end.
TEST_F(WacTest, SpacesAndTheBufferHaveTheirLimits) {
    std::string many;
    for (int i = 1; i <= 520; ++i) many += "set V0 " + std::to_string(i) + "\n";
    loadScripts(many);
    EXPECT_STREQ(wac_FirstError, "m.wac (512) Out of num space");
    EXPECT_EQ(wac_NumberCount, WAC_NUMBERS);
    EXPECT_EQ(wac_V[0], 0);  // the later constants read a cell of their own, 0

    std::string texts;
    const std::string sixtyFour(64, 'x');
    for (int i = 0; i < 33; ++i) texts += "consol \"" + sixtyFour + "\"\n";
    loadScripts(texts);
    EXPECT_STREQ(wac_FirstError, "m.wac (32) Out of string space");
    EXPECT_LE(wac_StringUsed, WAC_STRING_SPACE);
    EXPECT_EQ(lastText("msglist_AddSystem"), "");  // the last one got the empty text
    EXPECT_EQ(messageCount(msglist_SystemSource), 33u);

    // A 64-character text is a whole token.
    loadScripts("consol \"" + sixtyFour + "\"");
    EXPECT_EQ(lastText("msglist_AddSystem"), sixtyFour);

    std::string big = "IF outside THEN\n";
    for (int i = 0; i < 1100; ++i) big += "inc V0\n";
    big += "ENDIF\n";
    loadScripts(big);
    EXPECT_STREQ(wac_FirstError, "m.wac (1018) Over Buffersize");
    EXPECT_EQ(wac_EndIndex, WAC_LIMIT_WORDS - 1);  // the half call was dropped
    EXPECT_EQ(wac_Buffer[wac_EndIndex], WAC_END);
    EXPECT_EQ(wac_V[0], 1016);
}

// A console line compiles after the loaded program, with the spaces as the load left
// them, runs, and reports on the system message list.
TEST_F(WacTest, ConsoleLines) {
    loadScripts("IF outside THEN inc V0 ENDIF\n");
    u32 end = wac_EndIndex;
    wac_EvaluateConsoleLine("set V5 7");
    EXPECT_EQ(wac_V[5], 7);
    EXPECT_EQ(lastText("msglist_AddSystem"), "Wac OK - Result: 0");
    wac_EvaluateConsoleLine("eq V5 7");
    EXPECT_EQ(lastText("msglist_AddSystem"), "Wac OK - Result: 1");
    wac_EvaluateConsoleLine("bogus");
    EXPECT_EQ(lastText("msglist_AddSystem"), "Consol (1) Unexpected 'BOGUS'");
    EXPECT_STREQ(wac_FirstError, "");  // the load's own stays as it was
    EXPECT_EQ(wac_NumberCount, 1u);  // the load's: only 0
    // The loaded program is whole and ends where it did.
    EXPECT_EQ(wac_EndIndex, end);
    EXPECT_EQ(wac_Buffer[end], WAC_END);
    nextRun();
    EXPECT_EQ(wac_V[0], 2);

    // Only the room left: a long line stops at the buffer's limit.
    std::string big;
    for (int i = 0; i < 1100; ++i) big += "inc V1 ";
    wac_EvaluateConsoleLine(big.c_str());
    EXPECT_EQ(lastText("msglist_AddSystem"), "Consol (1) Over Buffersize");
    EXPECT_EQ(wac_Buffer[end], WAC_END);
    EXPECT_GT(wac_V[1], 1000);
}

// Cancel in "Script Error" or "Script Report" quits through the game state; OK goes on.
TEST_F(WacTest, CancelInTheBoxesQuitsTheGame) {
    wac_ErrorBoxes = 1;
    PlTestMsgBox_Answer(IDOK);
    loadScripts("bogus\nfrob\n");
    EXPECT_EQ(PlTestMsgBox_Shown(), 1);  // the first error only
    EXPECT_EQ(gameloop_GameState, 0u);
    PlTestMsgBox_Answer(IDCANCEL);
    loadScripts("bogus\n");
    EXPECT_EQ(gameloop_GameState, 2u);
    gameloop_GameState = 0;
    wac_ErrorBoxes = 0;
    PlTestMsgBox_Reset();
    PlTestMsgBox_Answer(IDOK);
    PlTestMsgBox_Answer(IDCANCEL);
    loadScripts("report \"one\" report# \"two\" 2\n");
    EXPECT_EQ(PlTestMsgBox_Shown(), 2);
    EXPECT_EQ(gameloop_GameState, 2u);
}

TEST_F(WacTest, ActionsAndTheirNeighbours) {
    loadScripts("flash farflash fogcolor 1 2 3 fogdist 300 kill 4 vaporize 5\n"
                "text \"hello\" text# \"count\" 7 consol# \"left\" -2\n");
    EXPECT_EQ(env_FlashNear, 16);
    EXPECT_EQ(env_FlashFar, 32);
    EXPECT_EQ(env_FogColorTarget, 0x010203u);
    EXPECT_EQ(env_Settings.drawRangeTarget, 300 << 16);
    EXPECT_EQ(hookrec_Count("server_DeleteItem"), 0u);  // no objects in groups 4 and 5
    EXPECT_EQ(lastText("msglist_AddChat"), "count 7");
    EXPECT_EQ(messageCount(msglist_ChatSource), 2u);
    EXPECT_EQ(lastText("msglist_AddSystem"), "left -2");
}

void recordDoorEvent(dcb* object, i32 event) { object->w141[0] = static_cast<u32>(event); }

// opendoors and closedoors send events 7 and 8 to the door objects of the group.
TEST_F(WacTest, DoorsOfAGroup) {
    ASSERT_EQ(load(std::string(kHeader) + "[Decoration]\ntype = 4401\ngroup = 2\n[Decoration]\ntype = 4401\ngroup = 3\n"
                                          "[Decoration]\ntype = 4400\ngroup = 2\n"),
              1);
    for (u32 i = 0; i < 3; ++i) dcb_Decorations[i].think = recordDoorEvent;
    loadScripts("IF never THEN opendoors 2 ELSE closedoors 2 ENDIF\n");
    EXPECT_EQ(dcb_Decorations[0].w141[0], 7u);
    EXPECT_EQ(dcb_Decorations[1].w141[0], 0u);  // another group
    EXPECT_EQ(dcb_Decorations[2].w141[0], 0u);  // not a door
    nextRun();
    nextRun();
    EXPECT_EQ(dcb_Decorations[0].w141[0], 8u);
}

// The near soldier: the nearest living soldier with a phrase set within the fog
// distance of the player on each axis and closer than twice it.
TEST_F(WacTest, TheSoldierNearThePlayer) {
    ASSERT_EQ(load(std::string(kHeader) + "[Organic]\ntype = 5300\n"          // the player
                                          "[Organic]\ntype = 5300\nposition = 60 0 0\n"
                                          "[Organic]\ntype = 5300\nposition = 30 30 0\n"  // 40.3 by the estimate
                                          "[Organic]\ntype = 5300\nposition = 20 0 0\n"   // destroyed
                                          "[Organic]\ntype = 5300\nposition = 0 120 0\n"),  // beyond the fog
              1);
    giveHitPoints();
    player_State.object = &dcb_Organics[0];
    dcb_Organics[3].flags |= DCB_DESTROYED;
    dcb_Organics[2].state->killTarget = &dcb_Organics[0];
    env_FogDistance = 100 << 16;
    loadScripts("set V0 NearID set V1 NearDist set V2 NearType set V3 NearTID set V4 health\n"
                "IF nearanim 9 THEN inc V5 ENDIF set health 50 set mana 7\n");
    EXPECT_EQ(wac_V[0], 3);  // its place in the object tables, from 1
    EXPECT_EQ(wac_V[0], dcb_GlobalIndex(&dcb_Organics[2]) + 1);
    EXPECT_EQ(wac_V[1], 40);
    EXPECT_EQ(wac_V[2], 3);
    EXPECT_EQ(wac_V[3], 1);  // the player, first of all
    EXPECT_EQ(wac_V[4], 100);
    EXPECT_EQ(wac_V[5], 0);  // nearanim found its soldier
    EXPECT_EQ(dcb_Organics[2].scriptMove, 9);
    EXPECT_EQ(dcb_Organics[0].hp, 50);
    EXPECT_EQ(dcb_Organics[0].mana, 7);

    env_FogDistance = 10 << 16;  // nobody near: the distance is twice the fog
    loadScripts("set V1 NearDist set V0 NearID IF nearanim 9 THEN inc V5 ENDIF\n");
    EXPECT_EQ(wac_V[0], 0);
    EXPECT_EQ(wac_V[1], 20);
    EXPECT_EQ(wac_V[5], 1);
    player_State.object = nullptr;
}

TEST_F(WacTest, TheStatusPage) {
    loadScripts("IF outside THEN inc V0 set G1 -4 ENDIF\n");
    env_FogDistance = 250 << 16;
    env_FogColor = 0xFF102030;
    auto page = [] {
        hookrec_Clear();
        wac_DrawStatus();
        std::vector<std::string> lines;
        for (u32 k = 0; const HookCall* c = hookrec_Get(k); ++k)
            if (!strcmp(c->name, "dbgpage_DrawText")) lines.push_back(static_cast<const char*>(c->other));
        return lines;
    };
    std::vector<std::string> lines = page();
    // Lines 16 apart; those below the page's window are not drawn.
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines[0], "Script Loaded OK");
    EXPECT_EQ(lines[2], "  Fog: 250m  (16, 32, 48)");
    EXPECT_EQ(lines[3], "  Vars");
    EXPECT_EQ(lines[4], "  V0: 1");
    EXPECT_EQ(lines[21], "  G1: -4");
    EXPECT_EQ(lines[40], "  M4: 0");
    loadScripts("bogus\n");
    EXPECT_EQ(page()[0], "m.wac (1) Unexpected 'BOGUS'");
}

}  // namespace
