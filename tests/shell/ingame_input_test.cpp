// The in-game input: key, mouse and joystick matching against the command table, the
// input pass with its queues and dispatcher, the prompts, the console line, the text
// entry, chat, the message lists, the key help pages and recordings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/joy.h"
#include "core/key.h"
#include "cockpit/cockpit_hooks.h"
#include "core/mem.h"
#include "shell/chat.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "shell/input.h"
#include "shell/inputcmd.h"
#include "shell/keyhelp.h"
#include "shell/lang.h"
#include "shell/main.h"
#include "units/units_hooks.h"
#include "shell/msglist.h"
#include "shell/rec.h"
#include "shell/shell_hooks.h"
#include "shell/textentry.h"
#include "tests/ghw/canvas_recorder.h"
#include "tests/shell/mnu_fixture.h"
#include "tests/shell/tables_fixture.h"
#include "ghw/font.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "world/itemdef.h"

namespace {

// One command as the player's handler received it, with the game tick of that moment. Equality
// covers all six fields, so two whole runs can be compared with one check, ticks included.
struct Ran {
    i32 id, p1, p2, p3, reverse;
    u32 tick;
    bool operator==(const Ran& o) const {
        return id == o.id && p1 == o.p1 && p2 == o.p2 && p3 == o.p3 && reverse == o.reverse && tick == o.tick;
    }
};
// Lives outside the fixture because the handler is a plain function pointer with no object to
// reach; SetUp empties it for the next test.
std::vector<Ran> g_ran;
// The handler's answer. True claims every command, so a test sees just what was offered; tests
// that need the command's own effect (pause, prompt, console, mouse scale) set it to false.
bool g_takeAll = true;

// The local player's command handler: notes every command it is offered.
i32 noteCommand(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse) {
    // The tick is read when the command runs, not taken from its queue entry, so a command that
    // runs late shows up as late.
    g_ran.push_back({id, p1, p2, p3, reverse, gameloop_GameTick});
    return g_takeAll ? 1 : 0;
}

// Puts the global input state back to a known start around each test and offers helpers that feed
// keys the way window messages would. Keys only change state or fill queues; commands reach the
// handler when tick() runs a pass or a test calls the dispatcher itself.
class InGameInput : public ShellTables {
protected:
    void SetUp() override {
        ShellTables::SetUp();
        memset(&GameSetup, 0, sizeof GameSetup);
        // By the product the mouse test expects, 128 x 2048 >> 16 turns a motion of 1 into a look
        // value of 4.
        GameSetup.mouseScale = 128;
        GameSetup.scopeScale = 128;
        GameSetup.authority = 1;
        GameSetup.gameType = GAMESETUP_GAME_TYPE_SINGLE;
        memset(&OverlayFlags, 0, sizeof OverlayFlags);
        memset(&joy_Input, 0, sizeof joy_Input);
        memset(&def, 0, sizeof def);
        memset(&player, 0, sizeof player);
        // The dispatcher reaches the handler through player_State.object, the object's def and
        // this pointer, so all three links must be set before a command can be noted.
        def.inputCommand = noteCommand;
        player.def = &def;
        player_State.object = &player;
        g_ran.clear();
        g_takeAll = true;
        // tick() counts up before its pass, so the first pass of a test runs at tick 101.
        gameloop_GameTick = 100;
        client_Counters.totalTicks = 5000;
        gameloop_GameState = 0;
        main_GameStrings = nullptr;
        // An entry left open would take the keys of the next test as text, so it is closed before
        // its history is wiped.
        input_CloseTextEntry();
        memset(TextEntryLine.history, 0, sizeof TextEntryLine.history);
        TextEntryLine.lastLine[0] = 0;
        // Runs after the strings are set to null, so the prompt letters do not come from a table
        // here. A test that loads strings and needs their letters must call it again.
        input_Init();
        hookrec_Clear();
    }
    void TearDown() override {
        // The object is a member of this fixture, so the global pointer must be dropped before the
        // fixture goes away.
        player_State.object = nullptr;
        input_StopRecording();
        // Closed directly and not through input_StopPlayback, which would also change the game
        // state.
        if (input_PlaybackFile) fclose(input_PlaybackFile);
        input_PlaybackFile = nullptr;
        input_CloseTextEntry();
        // A test may end with a key still down; the key state is global and would carry over into
        // the next one.
        key_ResetAll();
        if (main_GameStrings) mem_FreeMem(main_GameStrings);
        main_GameStrings = nullptr;
        ShellTables::TearDown();
    }
    // The table is allocated and belongs to the fixture from here on: TearDown frees it.
    void loadGameText() { main_GameStrings = loadContentTable("gametext"); }

    // The key manager's messages for a key: down (a repeat when already down), the
    // character, up.
    static void down(u32 vk, u32 ch = 0) {
        // Bit 30 of a key-down message says that the key was already down. Taking it from the
        // table makes a second down() without an up() look like keyboard repeat.
        LPARAM lp = KeyDownTable[vk] ? (1 << 30) : 0;
        key_OnKeyDown(vk, lp);
        if (ch) key_OnChar(ch);
    }
    // A real key-up message has bits 30 and 31 both set: the key was down and is now being
    // released.
    static void up(u32 vk) { key_OnKeyUp(vk, static_cast<LPARAM>(3u << 30)); }
    static void press(u32 vk, u32 ch = 0) {
        down(vk, ch);
        up(vk);
    }
    // One input pass at the next game tick.
    void tick() {
        // Both clocks move before the pass, so keys sent before this call are handled at the new
        // tick.
        ++gameloop_GameTick;
        ++client_Counters.totalTicks;
        input_Tick(gameloop_GameTick);
    }
    std::vector<i32> ids() const {
        std::vector<i32> out;
        for (const Ran& r : g_ran) out.push_back(r.id);
        return out;
    }

    // Held by value and pointed to by globals while the test runs.
    ItemDef def;
    dcb player;
};

TEST_F(InGameInput, KeyPressesQueueOnceAndHeldKeysEveryTickWithTheirHoldCounter) {
    // Enter: fire once, however long it is held.
    down(VK_RETURN, 13);
    tick();
    tick();
    tick();
    up(VK_RETURN);
    tick();
    // Three passes ran with Enter down and one after its release, yet there is a single entry.
    EXPECT_EQ(ids(), std::vector<i32>{140});

    // W held: command 260 every tick, p2 = 4 x the hold counter.
    g_ran.clear();
    down('W', 'w');
    std::vector<i32> p2;
    for (int i = 0; i < 3; ++i) {
        tick();
        for (const Ran& r : g_ran) EXPECT_EQ(r.id, 260);
        // The list is emptied after each pass, so each value comes from one tick. 12, 24 and 36
        // are 4 x 3, 4 x 6 and 4 x 9: the hold counter rises by 3 a tick.
        if (!g_ran.empty()) p2.push_back(g_ran.back().p2);
        g_ran.clear();
    }
    EXPECT_EQ(p2, (std::vector<i32>{12, 24, 36}));
    // By the pass that is checked W has been held for 204 ticks. At 3 a tick the counter would
    // stand at 612, but 1020 is 4 x 255, which shows that it stops at 255.
    for (int i = 0; i < 200; ++i) tick();
    g_ran.clear();
    tick();
    ASSERT_EQ(g_ran.size(), 1u);
    EXPECT_EQ(g_ran[0].p2, 1020);
    up('W');
    g_ran.clear();
    tick();
    EXPECT_TRUE(g_ran.empty());
}

TEST_F(InGameInput, ShiftRunsTheCycleCommandInReverseAndTheWheelMatchesWhateverTheContinuousFlag) {
    struct Case {
        bool shift;
        u32 key;
        i32 reverse;
    } cases[] = {{false, 219, 0}, {false, 221, 0}, {true, 221, 1}, {true, 219, 1}};
    for (const Case& c : cases) {
        g_ran.clear();
        // Shift stays down until the pass is over, while the bracket key is already up again when
        // the pass runs. The match therefore needs a remembered press and a modifier that is still
        // held.
        if (c.shift) down(VK_SHIFT);
        press(c.key);
        tick();
        if (c.shift) up(VK_SHIFT);
        std::vector<Ran> mine;
        for (const Ran& r : g_ran)
            if (r.id == 191) mine.push_back(r);
        // Just the entries with id 191 are counted, so another command given by the same key would
        // not upset the check, but a doubled 191 would.
        ASSERT_EQ(mine.size(), 1u) << c.key;
        EXPECT_EQ(mine[0].reverse, c.reverse) << c.key << " shift " << c.shift;
    }
    // The wheel: the in-game mouse handler queues 271 for a step up, 272 down.
    g_ran.clear();
    player_MouseEvent(KEY_MOUSE_WHEEL_FORWARD, 0);
    player_MouseEvent(KEY_MOUSE_WHEEL_BACK, 0);
    player_MouseEvent(KEY_MOUSE_LEFT_DOWN, 1);
    tick();
    // The three events come out in the order they went in, within a single pass.
    EXPECT_EQ(ids(), (std::vector<i32>{271, 272, 140}));
}

TEST_F(InGameInput, AJoystickButtonHeldGivesItsCommandOnceUntilReleased) {
    // Buttons count from 1 but bits from 0, with 32 to a word: button 1 is bit 0 of word 0, button
    // 129 is bit 0 of word 4.
    auto setButton = [](u32 b, bool on) {
        u32 bit = b - 1;
        if (on) {
            joy_Input.down[bit / 32] |= 1u << (bit % 32);
        } else {
            // The latch goes together with the down bit. If it stayed set, the second round would
            // still count the button as reported and give no command.
            joy_Input.down[bit / 32] &= ~(1u << (bit % 32));
            joy_Input.latch[bit / 32] &= ~(1u << (bit % 32));  // as the manager does on release
        }
    };
    std::vector<i32> got;
    // Ten calls with the button down give two commands, one for each time it was pressed. The call
    // after the release must find nothing.
    for (int round = 0; round < 2; ++round) {
        setButton(1, true);
        for (int i = 0; i < 5; ++i)
            if (input_MatchJoyButton(140, gameloop_GameTick)) got.push_back(input_CommandQueue[input_CommandCount - 1].id);
        setButton(1, false);
        EXPECT_EQ(input_MatchJoyButton(140, gameloop_GameTick), 0u);
    }
    EXPECT_EQ(got, (std::vector<i32>{140, 140}));
    // A continuous row on a button queues every tick with the button's hold counter.
    input_CommandTable[258].joy = 129;
    setButton(129, true);
    // The counters are indexed by the button number itself, not by its bit. The value arrives in
    // p2 as it is, without the factor of 4 that a held key gets.
    input_JoyHoldCounters[129] = 42;
    EXPECT_EQ(input_MatchJoyButton(258, 1), 1u);
    EXPECT_EQ(input_MatchJoyButton(258, 1), 1u);
    EXPECT_EQ(input_CommandQueue[input_CommandCount - 1].p2, 42);
    // An axis: its value, negated for the pitch axis when the joystick is flipped.
    joy_Input.axes[1] = 300;
    GameSetup.flipJoystick = 1;
    EXPECT_EQ(input_MatchJoyAxis(265, 1), 1u);
    EXPECT_EQ(input_CommandQueue[input_CommandCount - 1].p1, -300);
    joy_Input.axes[1] = 0;
    // A centred axis queues nothing, so a resting stick does not fill the queue with zero
    // commands.
    EXPECT_EQ(input_MatchJoyAxis(265, 1), 0u);
}

TEST_F(InGameInput, MouseMotionIsScaledIn64BitsAndGivesOneLookCommandOfEachKindATick) {
    // Motion is taken while the mouse is captured and switched on; the last check below drops the
    // capture to show that it is needed.
    input_RelativeMouse = 1;
    GameSetup.mouseOn = 1;
    GameSetup.mouseScale = 511;
    // 511 x 2048 x 70000 overflows 32 bits before the shift; the 64-bit product does not.
    MouseState.dx = 70000;
    MouseState.dy = 3;
    input_ClearCommandQueue();
    input_PollMouseMotion(5);
    ASSERT_EQ(input_CommandCount, 2u);
    EXPECT_EQ(input_CommandQueue[0].id, 155);  // pitch first: p1 = my (negated unless flipped)
    // 511 x 2048 is 1046528, times -3 is -3139584. The shift rounds downward, so the result is -48
    // and not -47.
    EXPECT_EQ(input_CommandQueue[0].p1, static_cast<i32>((static_cast<i64>(511 * 2048) * -3) >> 16));
    EXPECT_EQ(input_CommandQueue[1].id, 166);
    // 1046528 x 70000 is 73256960000, far beyond 32 bits; shifted right by 16 it gives 1117812.
    EXPECT_EQ(input_CommandQueue[1].p1, static_cast<i32>((static_cast<i64>(511 * 2048) * 70000) >> 16));
    // No motion after scaling: nothing.
    MouseState.dx = MouseState.dy = 0;
    input_ClearCommandQueue();
    input_PollMouseMotion(5);
    EXPECT_EQ(input_CommandCount, 0u);
    // Not captured: nothing.
    MouseState.dx = 10;
    input_RelativeMouse = 0;
    input_PollMouseMotion(5);
    EXPECT_EQ(input_CommandCount, 0u);
    // MouseState is global, so leftover motion would reach the next test that runs a pass with the
    // mouse captured.
    MouseState.dx = 0;
}

TEST_F(InGameInput, TheDispatcherRefusesGameplayCommandsOfADeadOrMissingPlayerButNeverEscape) {
    // Each row sets up the player and pause state from nothing. Id 140 stands for a gameplay
    // command and 21 for Escape; 512, 70000 and -1 must be refused before they could be used as an
    // index.
    struct Case {
        const char* what;
        bool missing, destroyed, paused;
        i32 id;
        bool offered;
    } cases[] = {
        {"alive", false, false, false, 140, true},     {"destroyed", false, true, false, 140, false},
        {"no player", true, false, false, 140, false}, {"paused", false, false, true, 140, false},
        {"escape dead", false, true, false, 21, true}, {"escape paused", false, false, true, 21, true},
        {"id 512", false, false, false, 512, false},   {"id -1", false, false, false, -1, false},
        {"id 70000", false, false, false, 70000, false},
    };
    for (const Case& c : cases) {
        g_ran.clear();
        // All three conditions are written again for every row, so no row inherits a dead player
        // or a pause from the one before.
        player.flags = c.destroyed ? DCB_DESTROYED : 0;
        player_State.object = c.missing ? nullptr : &player;
        client_Counters.paused = c.paused;
        input_DoCommand(c.id, 0, 0, 0, 0);
        EXPECT_EQ(!g_ran.empty(), c.offered) << c.what;
    }
}

TEST_F(InGameInput, EscapeUnpausesFirstThenOpensTheQuitPromptWhoseYesLetterEndsTheMission) {
    // The handler declines, so commands go on to the game's own handling, which is what changes
    // the pause and the prompt.
    g_takeAll = false;
    loadGameText();
    // SetUp ran this without strings; the second call reads the answer letters from the table just
    // loaded.
    input_Init();
    EXPECT_EQ(input_YesLetter, 'Y');
    press(VK_PAUSE);
    tick();
    EXPECT_EQ(client_Counters.paused, 1u);
    press(VK_ESCAPE);
    tick();
    EXPECT_EQ(client_Counters.paused, 0u);
    // The first Escape is used up by ending the pause. The prompt needs a second one.
    EXPECT_EQ(OverlayFlags.quitPrompt, 0u);
    press(VK_ESCAPE);
    tick();
    EXPECT_EQ(OverlayFlags.quitPrompt, 1u);
    // Other keys do not answer it; N closes it, Escape opens it again, Y ends the mission.
    press('Q', 'q');
    tick();
    EXPECT_EQ(OverlayFlags.quitPrompt, 1u);
    press('N', 'n');
    tick();
    EXPECT_EQ(OverlayFlags.quitPrompt, 0u);
    press(VK_ESCAPE);
    tick();
    press('Y', 'y');
    tick();
    EXPECT_EQ(gameloop_GameState, 1u);
}

TEST_F(InGameInput, TheQuitPromptLettersComeUpperCasedFromTheStrings) {
    // Lower-case answers in the strings still match the letter keys' virtual keys.
    std::string src = work.dir.file("misc.txt"), out = work.dir.file("misc.bin"), log;
    ASSERT_TRUE(test_WriteFile(src, "[Misc]\nSTRMISC09 = ja\nSTRMISC10 = nein\n"));
    // The strings go through the real compiler, so the loader reads a true binary table. STRMISC09
    // holds the yes word and STRMISC10 the no word; their first letters become the answers.
    ASSERT_EQ(test_RunDataTool("strtab compile \"" + src + "\" \"" + out + "\"", &log), 0) << log;
    main_GameStrings = text_LoadResourceNoGroup(out.c_str());
    ASSERT_NE(main_GameStrings, nullptr);
    input_Init();
    EXPECT_EQ(input_YesLetter, 'J');
    EXPECT_EQ(input_NoLetter, 'N');
    g_takeAll = false;
    // The prompt is opened by its flag, which leaves Escape out of this test.
    OverlayFlags.quitPrompt = 1;
    press('J', 'j');
    tick();
    EXPECT_EQ(gameloop_GameState, 1u);
}

TEST_F(InGameInput, QueuedCommandsRunWhenDueAndTheQueuesDropWhatDoesNotFit) {
    g_takeAll = true;
    // The first pass runs at tick 101, so the command queued for now + 5 is due at 106, after five
    // more passes.
    u32 now = gameloop_GameTick + 1;
    input_QueueCommand(140, now + 5, 0, 0, 0);  // later: waits, and so does the one behind it
    // Time 0 is long due, but the queue runs from its head, so this one waits behind the later
    // command. Sorting by time would change the order of what the player did.
    input_QueueCommand(21, 0, 0, 0, 0);
    tick();
    EXPECT_TRUE(g_ran.empty());
    // With 0 the count takes in the waiting command as well, although its tick has not come.
    EXPECT_EQ(input_CountDueCommands(0), 2u);
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_EQ(ids(), (std::vector<i32>{140, 21}));

    for (int i = 0; i < 40; ++i) input_QueueCommand(21, 0, 0, 0, 0);
    // The queue holds 32, so the last 8 of the 40 are dropped without disturbing the ones already
    // there.
    EXPECT_EQ(input_CommandCount, INPUT_QUEUE_COMMANDS);
    input_ClearCommandQueue();
    // Deferred commands: 40 posted, 32 kept; moved behind 10 queued ones, only 22 fit.
    for (int i = 0; i < 40; ++i) input_PostDeferredCommand(140, 0, i, 7, 9);
    EXPECT_EQ(input_DeferredCount, INPUT_DEFERRED_COMMANDS);
    for (int i = 0; i < 10; ++i) input_QueueCommand(21, 0, 0, 0, 0);
    input_MoveDeferredCommands(777);
    EXPECT_EQ(input_CommandCount, INPUT_QUEUE_COMMANDS);
    // The deferred list is emptied even though 10 of its 32 commands found no room; those are
    // lost, not kept for the next pass.
    EXPECT_EQ(input_DeferredCount, 0u);
    // Index 10 is the first place behind the queued ones and holds the first command posted, the
    // one with i = 0, so the order is kept.
    const GameCommand& moved = input_CommandQueue[10];
    EXPECT_EQ(moved.time, 777u);
    EXPECT_EQ(moved.p1, 0);
    EXPECT_EQ(moved.p2, 7);
    // The posted p3 of 9 is overwritten by the mark, so a deferred command cannot carry a third
    // value. The playback test uses the mark to tell such commands apart.
    EXPECT_EQ(moved.p3, INPUT_REPOSTED_MARK);
}

TEST_F(InGameInput, TheConsoleLineQueuesCommandsByTheirConsoleNames) {
    loadGameText();
    // The rows cover names in any case, missing numbers read as 0, a fourth number that is
    // ignored, numbers beyond 32 bits held at the limits, and digits read up to the first letter,
    // so 12abc gives 12.
    struct Case {
        const char* line;
        i32 id;  // 0: nothing queued
        i32 p1, p2, p3;
    } cases[] = {
        {"breaklock", 171, 0, 0, 0},
        {"BREAKLOCK 1 2 3 4", 171, 1, 2, 3},
        {"Gimme 99999999999999 -99999999999999 12abc", 50, INT32_MAX, INT32_MIN, 12},
        {"  ", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
        {"nosuchword 5", 0, 0, 0, 0},
        {"inc_collective_", 258, 0, 0, 0},
    };
    for (const Case& c : cases) {
        input_ClearCommandQueue();
        // The line is queued, not run: the checks look at the entry before any pass, stamped with
        // the current tick.
        input_RunConsoleLine(c.line);
        if (!c.id) {
            EXPECT_EQ(input_CommandCount, 0u) << c.line;
            continue;
        }
        ASSERT_EQ(input_CommandCount, 1u) << c.line;
        const GameCommand& q = input_CommandQueue[0];
        EXPECT_EQ(q.id, c.id) << c.line;
        EXPECT_EQ(q.time, gameloop_GameTick) << c.line;
        EXPECT_EQ(q.p1, c.p1) << c.line;
        EXPECT_EQ(q.p2, c.p2) << c.line;
        EXPECT_EQ(q.p3, c.p3) << c.line;
    }
    // The mouse scale: clamped, or stepped by 16; the message shows the new value.
    g_takeAll = false;
    // The last row of the table left command 258 in the queue, and it would otherwise run in the
    // pass below.
    input_ClearCommandQueue();
    input_RunConsoleLine("mousescale 600");
    tick();
    EXPECT_EQ(GameSetup.mouseScale, 511);
    EXPECT_STREQ(msglist_SystemSource[0].text, "Mouse scale: 511");
    GameSetup.mouseScale = 100;
    // Without a number the scale steps by 16, from 100 to 116. With one it is set and held between
    // 1 and 511, so 600 gives 511 and -40 gives 1.
    input_RunConsoleLine("mousescale");
    tick();
    EXPECT_EQ(GameSetup.mouseScale, 116);
    input_RunConsoleLine("mousescale -40");
    tick();
    EXPECT_EQ(GameSetup.mouseScale, 1);
    // "STAT" lines go to the server as they stand.
    input_RunConsoleLine("stat players");
    // The message is caught by the hook recorder, which SetUp emptied. The line must not be queued
    // as a command as well.
    EXPECT_EQ(hookrec_Count("client_QueueMessage"), 1u);
    EXPECT_EQ(input_CommandCount, 0u);
}

TEST_F(InGameInput, TheGraveKeyOpensTheConsoleAndExitTypedThereLeavesTheMission) {
    g_takeAll = false;
    loadGameText();
    press(192, '`');
    // The grave key gives a command like any other key, so the entry is not open until a pass has
    // run.
    tick();
    ASSERT_EQ(input_IsTextEntryOpen(), 1u);
    EXPECT_STREQ(input_GetTextEntryPrompt(), "Command:");
    // Virtual keys for letters are the upper-case codes, while the character is what gets typed.
    // All four keys are sent before one pass, so they must wait in order and not overwrite each
    // other.
    for (char c : std::string("exit")) press(static_cast<u32>(toupper(c)), static_cast<u32>(c));
    tick();
    EXPECT_STREQ(input_GetTextEntryBuffer(), "exit");
    // Typing the word has no effect yet; Enter closes the entry and the command runs within that
    // same pass.
    EXPECT_EQ(gameloop_GameState, 0u);
    press(VK_RETURN, 13);
    tick();
    EXPECT_EQ(input_IsTextEntryOpen(), 0u);
    EXPECT_EQ(gameloop_GameState, 1u);
}

// What the text entry reported, in order. The callback is a plain function, so the list cannot
// live in the fixture.
std::vector<std::string> g_done;
// A null text means the entry was cancelled. Writing it as a word keeps it apart from an empty
// line that was confirmed.
void noteDone(const char* text) { g_done.push_back(text ? text : "<cancel>"); }

TEST_F(InGameInput, TheTextEntryKeepsItsMaximumAndAHistoryOfFiveLines) {
    g_done.clear();
    // An entry key carries the character from bit 8 up and the virtual key in the low byte, so
    // Enter is 0x0D0D. Letters all use 'A' as their key because the text is built from the
    // character.
    auto typeLine = [](const char* text) {
        for (const char* p = text; *p; ++p) input_TextEntryKey(static_cast<u32>(*p) << 8 | 'A');
        input_TextEntryKey(13 << 8 | VK_RETURN);
    };
    // Enter on an empty line completes with the empty text and records it.
    input_OpenTextEntry("Say:", nullptr, noteDone, 60);
    input_TextEntryKey(13 << 8 | VK_RETURN);
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0], "");
    EXPECT_EQ(input_IsTextEntryOpen(), 0u);

    // The maximum, Backspace on an empty line, Escape.
    input_OpenTextEntry("Say:", nullptr, noteDone, 3);
    input_TextEntryKey(8 << 8 | VK_BACK);
    for (char c : std::string("abcdef")) input_TextEntryKey(static_cast<u32>(c) << 8 | 'A');
    // Backspace on the empty line removed nothing, and with a maximum of 3 the letters d, e and f
    // are refused.
    EXPECT_STREQ(input_GetTextEntryBuffer(), "abc");
    input_TextEntryKey(27 << 8 | VK_ESCAPE);
    EXPECT_EQ(g_done.back(), "<cancel>");
    // Once closed there is no buffer, so a caller must expect null and not an empty text.
    EXPECT_EQ(input_GetTextEntryBuffer(), nullptr);

    // A 100-character maximum takes 100 characters and keeps the terminator.
    input_OpenTextEntry("", nullptr, noteDone, 500);
    for (int i = 0; i < 120; ++i) input_TextEntryKey('x' << 8 | 'X');
    EXPECT_EQ(strlen(input_GetTextEntryBuffer()), 100u);
    input_CloseTextEntry();

    // Six lines: the last five stay, newest first; a repeat (any case) does not move.
    memset(TextEntryLine.history, 0, sizeof TextEntryLine.history);
    // Six lines go into five places, so "one" falls off the end.
    for (const char* line : {"one", "two", "three", "four", "five", "six"}) {
        input_OpenTextEntry("", nullptr, noteDone, 60);
        typeLine(line);
    }
    input_OpenTextEntry("", nullptr, noteDone, 60);
    // "FOUR" matches "four" in the history, which stays as it was, but the last line still takes
    // the new spelling. The two are kept apart.
    typeLine("FOUR");
    const char* expected[] = {"six", "five", "four", "three", "two"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(TextEntryLine.history[i], expected[i]);
    EXPECT_STREQ(TextEntryLine.lastLine, "FOUR");
    // Up gives the last line, Down walks the history from the newest.
    input_OpenTextEntry("", nullptr, noteDone, 60);
    // Arrow keys come without a character, so the upper bits are 0 and nothing is typed.
    input_TextEntryKey(VK_UP);
    EXPECT_STREQ(input_GetTextEntryBuffer(), "FOUR");
    input_TextEntryKey(VK_DOWN);
    EXPECT_STREQ(input_GetTextEntryBuffer(), "six");
    input_TextEntryKey(VK_DOWN);
    EXPECT_STREQ(input_GetTextEntryBuffer(), "five");
    // No callback or no positive maximum: nothing opens.
    input_CloseTextEntry();
    input_OpenTextEntry("", nullptr, nullptr, 60);
    input_OpenTextEntry("", nullptr, noteDone, 0);
    EXPECT_EQ(input_IsTextEntryOpen(), 0u);
}

TEST_F(InGameInput, AChatLineRepeatedWithin1281TicksIsShownHereButNotSent) {
    // Lines are sent to the server in a networked game; the other players are what the repeat
    // check protects.
    GameSetup.networked = 1;
    snprintf(GameSetup.playerName, sizeof GameSetup.playerName, "Reyes");
    struct Case {
        u32 gap;
        u32 sends;
    } cases[] = {{1000, 1}, {1300, 2}};
    for (const Case& c : cases) {
        // Without this the first line of the second row would count as a repeat of the row before.
        chat_ClearRepeats();
        msglist_Clear();
        hookrec_Clear();
        chat_SendAll("cover me");
        client_Counters.totalTicks += c.gap;
        chat_SendAll("cover me");
        EXPECT_EQ(hookrec_Count("client_QueueMessage"), c.sends) << c.gap;
        // The local list fills just when the second line was held back. A line that was sent is
        // not added here by the sender.
        EXPECT_EQ(msglist_ChatSource[0].text[0] != 0, c.sends == 1) << c.gap;
    }
    // Chat commands open their prompt only 9 ticks after the last line sent.
    g_takeAll = false;
    // The last chat is set to now, so the first attempt comes 0 ticks after it and is refused; 9
    // ticks later the same command opens the prompt.
    input_LastChatTick = client_Counters.totalTicks;
    input_DoCommand(101, 0, 0, 0, 0);
    EXPECT_EQ(input_IsTextEntryOpen(), 0u);
    client_Counters.totalTicks += 9;
    input_DoCommand(101, 0, 0, 0, 0);
    EXPECT_EQ(input_IsTextEntryOpen(), 1u);
}

TEST_F(InGameInput, MessagesWithoutAWrapWidthStayOneLineAndAgeOutScrollingTheList) {
    // The stand-in layout gives the system list no font here: one display line a message.
    msglist_Clear();
    msglist_AddSystem("first", 0xFF00FF00u);
    msglist_AddSystem("second", 0xFF00FF00u);
    // Index 0 is the newest line, and older ones move up by one.
    EXPECT_STREQ(msglist_SystemDisplay[0].text, "second");
    EXPECT_STREQ(msglist_SystemDisplay[1].text, "first");
    std::string longText(300, 'z');
    msglist_AddSystem(longText.c_str(), 1);
    // The 300 characters are cut to 119 in both the source and the display list, which leaves room
    // for the terminator.
    EXPECT_EQ(strlen(msglist_SystemSource[0].text), 119u);
    EXPECT_EQ(strlen(msglist_SystemDisplay[0].text), 119u);
    // Line 0 ages out first: the list scrolls one line, the moved lines get 930 more.
    u32 t1 = msglist_SystemDisplay[1].timer;
    for (u32 i = 0; i < MSGLIST_SHOW_TICKS; ++i) msglist_Age();
    EXPECT_EQ(msglist_SystemDisplay[0].text[0], 0);
    EXPECT_EQ(strlen(msglist_SystemDisplay[1].text), 119u);
    EXPECT_EQ(msglist_SystemDisplay[1].timer, MSGLIST_SCROLL_TICKS);
    // "second" started at index 1 and is now at index 2. It has lost one tick less than the number
    // of passes and gained the scroll time.
    EXPECT_EQ(msglist_SystemDisplay[2].timer, t1 - (MSGLIST_SHOW_TICKS - 1) + MSGLIST_SCROLL_TICKS);
}

TEST_F(InGameInput, KeyHelpSplitsACategoryOf20RowsIntoPagesOf14And6AndWrapsAround) {
    // Category 1 (System) given 20 rows with keys; nothing else listed.
    for (KeyBinding& b : input_CommandTable) b.category = 0;
    for (u32 i = 0; i < 20; ++i) {
        KeyBinding& b = input_CommandTable[300 + i];
        b.id = static_cast<i16>(300 + i);
        b.category = 1;
        b.key = 'A';
        snprintf(b.consoleName, sizeof b.consoleName, "cmd%02u", i);
    }
    // The pages are built from the command table here, so the rows must be in place first. Without
    // a key help table the rows show their console names and the headings their "!" defaults.
    keyhelp_Init();
    ASSERT_EQ(KeyHelp.pageCount, 2u);
    EXPECT_EQ(KeyHelp.lineCount, 14u);
    EXPECT_STREQ(KeyHelp.columns[0][0], "cmd00");
    EXPECT_STREQ(KeyHelp.pageLine, "!Page 1 of 2");
    EXPECT_STREQ(KeyHelp.titleLine, "!Help - !System");
    keyhelp_TurnPage(1);
    EXPECT_EQ(KeyHelp.lineCount, 6u);
    EXPECT_STREQ(KeyHelp.columns[0][0], "cmd14");
    // Forward from the second of two pages leads back to page 0, and backward from page 0 to page
    // 1.
    keyhelp_TurnPage(1);
    EXPECT_EQ(KeyHelp.current, 0u);
    keyhelp_TurnPage(0);
    EXPECT_EQ(KeyHelp.current, 1u);
    // Page Up and Down page it while it is open.
    OverlayFlags.keyHelp = 1;
    EXPECT_EQ(input_HandlePromptKey(VK_NEXT), 1u);
    EXPECT_EQ(KeyHelp.current, 0u);
    OverlayFlags.keyHelp = 0;
    // Returning 0 while the help is closed leaves the key to its ordinary command.
    EXPECT_EQ(input_HandlePromptKey(VK_NEXT), 0u);
}

TEST_F(InGameInput, KeyHelpTitlesFromTheTableAreUsedOnlyWithTheDefaultsConversions) {
    // The expected string has one letter for each argument: s for a text, d for an int, whether
    // written %d or %i. %% takes none, while %* would take an extra int. A wrong kind or number
    // would make the formatter read arguments that were not passed.
    struct Case {
        const char* format;
        const char* expected;
        u32 ok;
    } cases[] = {
        {"!Help - %s", "s", 1}, {"Hilfe: %s", "s", 1},      {"%s %s", "s", 0},  {"%n", "s", 0},
        {"%i von %i", "dd", 1}, {"Seite %d/%d %%", "dd", 1}, {"%s of %i", "dd", 0}, {"%*d %i", "dd", 0},
        {"%5.2i %i", "dd", 1},  {"%ls", "s", 0},             {"Page", "dd", 0},  {"%", "s", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(static_cast<u32>(lang_FormatMatches(c.format, c.expected)), c.ok) << c.format;
}

TEST_F(InGameInput, ARecordingHeaderRoundTripsAndItsTextsStayInTheirFields) {
    RecHeader h = {};
    snprintf(h.playerName, sizeof h.playerName, "%s", "Fifteen Chars!!");
    snprintf(h.missionPath, sizeof h.missionPath, "%s", std::string(35, 'm').c_str());
    h.faceId = 0x11223344;
    h.faceValue = 7;
    for (u32 i = 0; i < 6; ++i) h.profileValues[i] = 100 + i;
    h.missionFlags = 0x80000001u;
    h.positionIcons = 1;
    u8 bytes[REC_HEADER_BYTES];
    rec_EncodeHeader(&h, bytes);
    // The name's 15 characters fill bytes 0 to 14, so its zero must be in byte 15.
    EXPECT_EQ(bytes[15], 0);
    EXPECT_EQ(bytes[59], 0);
    EXPECT_EQ(bytes[16], 0x44);
    // Numbers are stored low byte first: of 0x80000001 the 01 is in byte 84 and the 80 in byte 87.
    EXPECT_EQ(bytes[84], 0x01);
    EXPECT_EQ(bytes[87], 0x80);
    RecHeader back;
    rec_DecodeHeader(bytes, &back);
    // Every byte is compared, the tails of the texts included. The target starts uninitialised, so
    // decoding has to fill all of it.
    EXPECT_EQ(memcmp(&back, &h, sizeof h), 0);
    // Texts without their zero are cut to their fields.
    memset(bytes, 'q', 60);
    rec_DecodeHeader(bytes, &back);
    EXPECT_EQ(strlen(back.playerName), REC_NAME - 1);
    EXPECT_EQ(strlen(back.missionPath), REC_PATH - 1);
}

TEST_F(InGameInput, AScriptedRunRecordedAndPlayedBackRunsTheSameCommandsAtTheSameTicks) {
    snprintf(GameSetup.playerName, sizeof GameSetup.playerName, "Lindqvist");
    snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "patrol.bms");
    // Started after the name and path are set, because the header written here takes them along.
    input_StartRecording();
    ASSERT_NE(input_RecordFile, nullptr);
    // Fire, cycle back and forth, a held key, a console command, a deferred one.
    press(VK_RETURN, 13);
    tick();
    down(VK_SHIFT);
    press(221);
    tick();
    up(VK_SHIFT);
    press(221);
    down('W', 'w');
    tick();
    tick();
    up('W');
    // Typed on the console during a pass: stamped with that pass's tick.
    ++gameloop_GameTick;
    input_RunConsoleLine("breaklock");
    // The pass is run directly because the tick was already moved on; tick() would add one more
    // and the command's stamp would no longer match its pass.
    input_Tick(gameloop_GameTick);
    input_PostDeferredCommand(140, 0, 0, 0, 0);
    tick();
    tick();
    input_StopRecording();
    std::vector<Ran> live = g_ran;
    // Guards against two nearly empty lists passing as equal.
    ASSERT_GE(live.size(), 6u);

    // Played back in a new mission: the set-up comes from the header; no live input.
    memset(GameSetup.playerName, 0, sizeof GameSetup.playerName);
    snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "other.bms");
    // Playback has to start from the same tick as the live run, since the comparison includes
    // ticks and the first recorded pass ran at 101.
    gameloop_GameTick = 100;
    input_Init();
    g_ran.clear();
    input_StartPlayback(work.dir.file("kxrec000.kxr").c_str());
    ASSERT_NE(input_PlaybackFile, nullptr);
    EXPECT_STREQ(GameSetup.playerName, "Lindqvist");
    EXPECT_STREQ(GameSetup.missionPath, "patrol.bms");
    // The live run took 7 passes; the eighth goes past the last of them, so the end of the file is
    // noticed.
    for (int i = 0; i < 8; ++i) tick();
    EXPECT_EQ(input_PlaybackEnd, 1u);
    // The deferred command is not in the recording: its poster posts it again.
    std::vector<Ran> expected;
    for (const Ran& r : live)
        if (r.p3 != INPUT_REPOSTED_MARK) expected.push_back(r);
    EXPECT_EQ(g_ran, expected);
    // Comparing the lists would not notice a reverse flag missing from both, so one reversed cycle
    // command is asked for.
    bool reversed = false;
    for (const Ran& r : g_ran) reversed = reversed || (r.id == 191 && r.reverse);
    EXPECT_TRUE(reversed);
    // The end of the mission closes the playback and quits.
    input_StopPlayback();
    EXPECT_EQ(gameloop_GameState, 2u);
}

TEST_F(InGameInput, AShortOrMissingRecordingStartsNoPlaybackAndChangesNothing) {
    snprintf(GameSetup.playerName, sizeof GameSetup.playerName, "Okafor");
    std::string shortFile = work.dir.file("short.kxr");
    FILE* f = fopen(shortFile.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The file holds a whole header and 10 bytes more, which is still too short. The name in it
    // would read "X", so the check below would show if the header had been applied in spite of
    // that.
    u8 header[REC_HEADER_BYTES + 10] = {'X'};
    fwrite(header, 1, sizeof header, f);
    fclose(f);
    for (const std::string& name : {shortFile, work.dir.file("none.kxr")}) {
        input_StartPlayback(name.c_str());
        EXPECT_EQ(input_PlaybackFile, nullptr) << name;
        EXPECT_STREQ(GameSetup.playerName, "Okafor") << name;
    }
}

}  // namespace

namespace {

// The message lists with a real font on a headless device: the wrap of the system list
// at the width of its two layout items.
using MessageWrap = MnuTest;

TEST_F(MessageWrap, AMessageWrappedIntoThreeLinesReadsDownwardAndAgesAsOne) {
    font_ClearSlot(&gameloop_Fonts[0]);
    font_Load("small.fnt", &gameloop_Fonts[0], 0x10000);
    ASSERT_NE(gameloop_Fonts[0].font, nullptr);
    msglist_Clear();
    std::string text;
    // Each word takes 6 characters with its space, so 29 words reach 174 and end the loop; without
    // the last space 173 are left. The different digits make the lines distinguishable.
    for (int i = 0; i < 200 && text.size() < 170; ++i) text += "word" + std::to_string(i % 10) + " ";
    text.pop_back();
    char copy[512];
    snprintf(copy, sizeof copy, "%s", text.c_str());
    // The wrap changes the copy in place, after which it reads as the first line alone. The
    // original text stays whole for the message list.
    ASSERT_EQ(font_WrapText(&gameloop_Fonts[0], copy, 594, 0), 3) << "the fixture text should wrap into three lines";
    msglist_AddSystem(text.c_str(), 0xFF00FF00u);
    const ScreenMessageLine* d = msglist_SystemDisplay;
    // Index 0 is drawn lowest, so the first line of the message goes to index 2 and the last to 0.
    // The lines after the first are indented by two spaces.
    EXPECT_EQ(std::string(d[2].text), std::string(copy));
    EXPECT_EQ(std::string(d[1].text, 2), "  ");
    EXPECT_EQ(std::string(d[0].text, 2), "  ");
    EXPECT_EQ(d[3].text[0], 0);
    EXPECT_EQ(d[0].timer, MSGLIST_SHOW_TICKS);
    // Just the last line carries the time. The other two stay at 0 and must not be removed for it
    // while a line below them is still running.
    EXPECT_EQ(d[1].timer, 0u);
    EXPECT_EQ(d[2].timer, 0u);
    EXPECT_EQ(d[0].colour, 0xFF00FF00u);
    std::string last = d[0].text;
    for (u32 i = 0; i < MSGLIST_SHOW_TICKS; ++i) msglist_Age();
    EXPECT_EQ(d[0].text[0], 0);
    // One scroll moves the whole message up by one index, and its three lines then share the same
    // scroll time, so they stay in step.
    EXPECT_EQ(std::string(d[1].text), last);
    EXPECT_EQ(std::string(d[3].text), std::string(copy));
    for (u32 i = 1; i <= 3; ++i) EXPECT_EQ(d[i].timer, MSGLIST_SCROLL_TICKS) << i;
    font_Free(&gameloop_Fonts[0]);
}

TEST_F(MessageWrap, TheKeyHelpPageIsDrawnOnlyWhileItIsOpen) {
    font_ClearSlot(&gameloop_Fonts[0]);
    font_Load("small.fnt", &gameloop_Fonts[0], 0x10000);
    ASSERT_NE(gameloop_Fonts[0].font, nullptr);
    for (KeyBinding& b : input_CommandTable) b.category = 0;
    for (u32 i = 0; i < 3; ++i) {
        KeyBinding& b = input_CommandTable[300 + i];
        b.id = static_cast<i16>(300 + i);
        b.category = 1;
        b.key = 'A';
        snprintf(b.consoleName, sizeof b.consoleName, "cmd%02u", i);
    }
    keyhelp_Init();
    ASSERT_EQ(KeyHelp.pageCount, 1u);
    {
        // Notes the canvas calls made while it exists, which lets the test tell drawing from not
        // drawing without looking at pixels.
        GhwRecorder rec;
        OverlayFlags.keyHelp = 0;
        keyhelp_DrawPage(&main_Canvas);
        EXPECT_TRUE(rec.calls.empty());
        OverlayFlags.keyHelp = 1;
        keyhelp_DrawPage(&main_Canvas);
        EXPECT_FALSE(rec.calls.empty());
        // The overlay pass draws it too.
        rec.clear();
        overlay_Draw(&main_Canvas);
        EXPECT_FALSE(rec.calls.empty());
        OverlayFlags.keyHelp = 0;
    }
    // The categories of the whole table and three of its rows were overwritten above. The rows are
    // put back before the sort, so that the order is built from the real bindings.
    input_RestoreCommandTable();
    input_SortBindings();
    font_Free(&gameloop_Fonts[0]);
}

}  // namespace
