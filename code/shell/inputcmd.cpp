// The input pass, the command queues, the dispatcher and the console line.
#include "shell/inputcmd.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "audio/sound.h"
#include "cockpit/cockpit_hooks.h"
#include "core/def.h"
#include "core/joy.h"
#include "core/key.h"
#include "core/sys.h"
#include "net/net_hooks.h"
#include "platform/win/window.h"
#include "shell/chat.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "shell/input.h"
#include "shell/keyhelp.h"
#include "shell/main.h"
#include "shell/msglist.h"
#include "shell/rec.h"
#include "shell/shell_hooks.h"
#include "shell/textentry.h"
#include "units/kstn.h"
#include "units/player.h"
#include "units/troop.h"
#include "units/units_hooks.h"
#include "world/dcb.h"
#include "world/world_hooks.h"

// Turns key events, device motion, console lines and recordings into numbered commands and carries
// them out tick by tick. input_Tick drives the flow: it resets the pilot's controls, polls the
// devices, moves deferred commands to the main queue, dispatches what is due, then runs playback
// records and the player's own tick function. input_DoCommand is the one gate for both paths: it
// checks the row's flags, offers the command to the object hook and to the player's handler, and
// falls back on the built-in switch. Queues, overlay flags and view values are plain globals
// without locks, so all of this belongs on one thread. input_Init prepares this state for a
// mission.
GameCommand input_CommandQueue[INPUT_QUEUE_COMMANDS];
u32 input_CommandCount = 0;
GameCommand input_DeferredQueue[INPUT_DEFERRED_COMMANDS];
u32 input_DeferredCount = 0;
OverlayFlagsRecord OverlayFlags = [] {
    OverlayFlagsRecord r{};
    r.areaBottom = 768;  // the overlay area: the whole 1024 x 768 canvas
    return r;
}();
u32 CommandMapFlag = 0;
// In 16.16 terms the map zoom starts at 1.0 and the orbit distance at 16.0; the two orbit angles
// and the aim pitch start at zero.
InputViewRecord InputView = {0x10000, 0, 0, 0x100000, 0};
char input_YesLetter = 'Y';
char input_NoLetter = 'N';
u32 input_LastChatTick = 0;
FILE* input_RecordFile = nullptr;
FILE* input_PlaybackFile = nullptr;
u32 input_PlaybackEnd = 0;
GameCommand input_PlaybackNext = {};
u32 input_PlaybackRequested = 0;

namespace {

// The dispatcher's player object: a missing one counts as destroyed.
bool playerDestroyed() {
    dcb* p = player_State.object;
    return !p || (p->flags & DCB_DESTROYED);
}

bool networked() { return GameSetup.networked != 0; }
bool host() { return networked() && GameSetup.authority; }
// The set-up field is the inverse, so a host whose notDedicated is zero counts as dedicated.
bool dedicatedHost() { return host() && !GameSetup.notDedicated; }

// A "Misc" text of the game strings on the system list.
void showMisc(const char* key) {
    const char* text = lang_GetText("Misc", key);
    // An empty text adds no line, so a blank entry in the string table silences the message.
    if (text[0]) msglist_AddSystem(text, 0xFFFFFFFFu);
}

void openChat(const char* promptKey, TextEntryCallback done) {
    input_OpenTextEntry(lang_GetText("Misc", promptKey), nullptr, done, 60);
}

void closeSlotScreens() {
    OverlayFlags.saveSlots = 0;
    OverlayFlags.loadSlots = 0;
}

// The slot screens set both counters together, so both are dropped together; clearing just one
// would leave the game half paused.
void clearPause() {
    client_Counters.paused = 0;
    client_Counters.prompting = 0;
}

// Undoes one thing for each press, from the pause down to the command map, and opens the quit
// prompt when nothing is left to close. As the prompt is itself among the pages below, a second
// press takes it away again.
void escape() {
    if (client_Counters.paused || client_Counters.prompting) {
        clearPause();
        closeSlotScreens();
        return;
    }
    // The order is the priority: with the message log and the key help both up, the first press
    // closes the log and the second the help.
    u32* pages[] = {&OverlayFlags.audioMacros, &OverlayFlags.saveSlots, &OverlayFlags.loadSlots,
                    &OverlayFlags.messageLog,  &OverlayFlags.quitPrompt, &OverlayFlags.keyHelp};
    for (u32 i = 0; i < 6; ++i) {
        if (!*pages[i]) continue;
        *pages[i] = 0;
        // Entries 1 and 2 are the save and load screens, which open with the game paused, so
        // closing one also lifts the pause.
        if (i == 1 || i == 2) clearPause();
        return;
    }
    // Just the briefing, state 2, is closed here; the conditions list, state 1, stays up and does
    // not use up the key press.
    if (OverlayFlags.objectives == 2) {
        OverlayFlags.objectives = 0;
        return;
    }
    if (OverlayFlags.mapMode[0]) {
        OverlayFlags.mapMode[0] = 0;
        return;
    }
    // During the start countdown the map stays open and the press goes on to the quit prompt.
    if (CommandMapFlag && !client_GetStartCountdown()) {
        gameloop_ToggleCommandMap();
        return;
    }
    OverlayFlags.quitPrompt = 1;
    OverlayFlags.quitSelection[0] = OverlayFlags.quitSelection[1] = 0;
}

void sendRestart() {
    client_RestartRequested = 1;
    u8 zeros[16] = {};
    client_QueueMessage(19, zeros, sizeof zeros, -1, 1);
}

// A console number: a decimal value as atoi reads it (leading blanks, a sign, digits,
// anything after ignored), clamped to the 32-bit range instead of overflowing.
i32 consoleNumber(const char* text) {
    errno = 0;
    // strtoll saturates at the 64-bit limits, so even 99999999999999999999 ends up as 2147483647
    // after the clamp. Text without digits gives 0.
    long long v = strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<i32>(v);
}

// Vehicle and generic input rows.
struct InputRow {
    const char* name;
    ItemInputFn command;
    ItemInputFn tick;
};

}  // namespace

// Appends a command and returns the number now queued. A full queue drops the command and returns
// 32. The id may carry INPUT_REVERSE_BIT, which stays in the entry until input_PopCommand splits
// it off.
i32 input_QueueCommand(i32 id, u32 time, i32 p1, i32 p2, i32 p3) {
    if (input_CommandCount >= INPUT_QUEUE_COMMANDS) return static_cast<i32>(input_CommandCount);
    // Time 0 means now. It is resolved before the entry is stored, so the queue and the recording
    // hold the same tick.
    if (time == 0) time = gameloop_GameTick;
    GameCommand c = {id, time, p1, p2, p3};
    input_CommandQueue[input_CommandCount++] = c;
    if (input_RecordFile) input_WriteRecord(&c);
    return static_cast<i32>(input_CommandCount);
}

// Parks a command for the next input_MoveDeferredCommands. The time given here is replaced at that
// point, so it cannot delay the command; a full queue drops the post silently.
void input_PostDeferredCommand(i32 id, u32 time, i32 p1, i32 p2, i32 p3) {
    if (input_DeferredCount >= INPUT_DEFERRED_COMMANDS) return;
    input_DeferredQueue[input_DeferredCount++] = {id, time, p1, p2, p3};
}

// Appends the posts in their order behind whatever is already queued, stamped with this tick so
// that they are due at once. Posts that find the main queue full are dropped, because the deferred
// count goes back to zero either way.
void input_MoveDeferredCommands(u32 tick) {
    // Re-posted commands are not recorded: their poster posts them again on playback.
    for (u32 i = 0; i < input_DeferredCount && input_CommandCount < INPUT_QUEUE_COMMANDS; ++i) {
        GameCommand c = input_DeferredQueue[i];
        c.time = tick;
        // The mark replaces the poster's own third parameter, so a deferred command can carry just
        // p1 and p2 to its handler.
        c.p3 = INPUT_REPOSTED_MARK;
        input_CommandQueue[input_CommandCount++] = c;
    }
    input_DeferredCount = 0;
}

// Takes the front entry whatever its due time, so callers must ask input_CountDueCommands first.
// Any output pointer may be null when that value is not wanted.
u32 input_PopCommand(i32* id, u32* time, i32* p1, i32* p2, i32* p3, i32* reverse) {
    if (!input_CommandCount) return 0;
    GameCommand c = input_CommandQueue[0];
    // Source and destination overlap, which memmove allows and memcpy does not. Shifting keeps
    // index 0 the oldest entry, and at 32 entries at most the cost is small.
    memmove(input_CommandQueue, input_CommandQueue + 1, sizeof(GameCommand) * (input_CommandCount - 1));
    --input_CommandCount;
    // The mask works on the unsigned value because bit 31 is the sign bit. A stored id of
    // 0x8000001F comes out as command 31 with reverse 1.
    if (id) *id = static_cast<i32>(static_cast<u32>(c.id) & ~INPUT_REVERSE_BIT);
    if (time) *time = c.time;
    if (p1) *p1 = c.p1;
    if (p2) *p2 = c.p2;
    if (p3) *p3 = c.p3;
    if (reverse) *reverse = (static_cast<u32>(c.id) & INPUT_REVERSE_BIT) ? 1 : 0;
    return 1;
}

// Counts the run of due entries at the front and stops at the first later one, since commands
// leave in queue order. With times 5, 9, 6 and tick 6 the answer is 1: the third entry waits
// behind the second. Tick 0 counts the whole queue.
u32 input_CountDueCommands(u32 tick) {
    if (tick == 0) return input_CommandCount;
    u32 n = 0;
    while (n < input_CommandCount && input_CommandQueue[n].time <= tick) ++n;
    return n;
}

// Deferred commands survive this call; input_Reset empties both queues.
void input_ClearCommandQueue() { input_CommandCount = 0; }

// Drains the pending key events. Each goes to the first taker: an open text entry, then the
// in-game prompts, then the key bindings. The text entry is checked again for every event, because
// a digit on the save screen can open one in the middle of the loop.
void input_PollKeyboard(u32 tick) {
    input_AgeHoldCounters(tick);
    for (u32 e; (e = key_GetKeyEvent()) != 0;) {
        u32 key = e & 0xFF;
        // The low byte of the event is the virtual key and the upper half holds its flags. A fresh
        // press reloads the hold counter, even while text is being typed; an automatic repeat
        // leaves it to age.
        if (!((e >> 16) & KEY_FLAG_REPEAT)) input_KeyHoldCounters[key] = 3;
        if (input_IsTextEntryOpen()) {
            input_TextEntryKey(e);
            continue;
        }
        if (input_HandlePromptKey(key)) continue;
        input_MatchKeyPress(e, tick);
    }
}

void input_PollDevices(u32 tick) {
    input_PollKeyboard(tick);
    // During playback, live mouse and joystick input would mix with the recorded commands. Keys
    // are still read, so prompts and the text entry keep working.
    if (!input_PlaybackFile) {
        input_PollMouseMotion(tick);
        input_PollJoystickBindings(tick);
    }
    // Skipped while a line is being typed, so that the letters do not also act as held control
    // keys. The test comes after the keyboard pass, which may have changed the answer.
    if (!input_IsTextEntryOpen()) input_PollHeldKeys(tick);
}

void input_Tick(u32 tick) {
    // A command's effect on the controls lasts one tick.
    kstn_Controls = PilotControls{};
    player_MovementRequest = 0;
    ++OverlayFlags.inputTicks;
    input_PollDevices(tick);
    // Must come before the loop below, or deferred commands would wait another tick.
    input_MoveDeferredCommands(tick);
    // The count is taken afresh each time round because a command can queue another: 126 reruns
    // the last console line, and what it queues runs in this same pass if it is due. Popping
    // before dispatch frees the slot for it.
    while (input_CountDueCommands(tick)) {
        i32 id = 0, p1 = 0, p2 = 0, p3 = 0, reverse = 0;
        input_PopCommand(&id, nullptr, &p1, &p2, &p3, &reverse);
        input_DoCommand(id, p1, p2, p3, reverse);
    }
    // Playback records go straight to the dispatcher, bypassing the queue. Several may be due in
    // one tick, so the loop reads ahead until the next record lies in the future.
    while (input_PlaybackFile && !input_PlaybackEnd && input_PlaybackNext.time <= tick) {
        GameCommand c = input_PlaybackNext;
        // Since these commands skip input_QueueCommand, they must be written here to appear in a
        // recording made during playback, stamped with the tick at which they really ran.
        if (input_RecordFile) {
            GameCommand again = c;
            again.time = tick;
            input_WriteRecord(&again);
        }
        input_DoCommand(static_cast<i32>(static_cast<u32>(c.id) & ~INPUT_REVERSE_BIT), c.p1, c.p2, c.p3,
                        (static_cast<u32>(c.id) & INPUT_REVERSE_BIT) ? 1 : 0);
        if (!rec_ReadRecord(input_PlaybackFile, &input_PlaybackNext)) {
            // A failed read only marks the end; the file stays open until input_StopPlayback
            // closes it.
            input_PlaybackEnd = 1;
            break;
        }
    }
    // The player is fetched after the commands because one of them may have changed it. The tick
    // function runs even when no command came in, and sees the controls as the commands left them.
    dcb* player = player_State.object;
    if (player && player->def && player->def->inputTick) player->def->inputTick(0, 0, 0, 0, 0);
}

// Offers a key to whatever prompt or page is up and returns 1 when it was used. The first state
// that applies decides, so an open quit prompt hides the slot screens from the keys. Unused keys
// return 0 and go on to the bindings, which is how other commands stay reachable behind a prompt.
u32 input_HandlePromptKey(u32 key) {
    if (OverlayFlags.quitPrompt) {
        if (key == static_cast<u8>(input_YesLetter)) {
            // Dispatched at once instead of queued, so the answer is not written to a recording.
            input_DoCommand(3, 0, 0, 0, 0);
            return 1;
        }
        if (key == static_cast<u8>(input_NoLetter)) {
            OverlayFlags.quitPrompt = 0;
            return 1;
        }
        return 0;
    }
    // Virtual key codes of the top digit row equal the characters '0' to '9', so they can be
    // compared and subtracted directly.
    bool digit = key >= '1' && key <= '9';
    if (OverlayFlags.saveSlots) {
        if (!digit) return 0;
        input_OpenSlotTextEntry(nullptr, "", chat_PromptDone, 23, static_cast<i32>(key - '0'));
        return 1;
    }
    if (OverlayFlags.loadSlots) {
        if (!digit) return 0;
        closeSlotScreens();
        clearPause();
        char base[64], named[80];
        // The save name is the mission number, the mission path up to its first dot, and the slot
        // digit. Mission 3 with path "ridge.bms" and key 2 gives "3ridge.bms", then "3ridge", then
        // "3ridge2.bmx".
        snprintf(base, sizeof base, "%d%s", gameloop_MissionNumber, GameSetup.missionPath);
        if (char* dot = strchr(base, '.')) *dot = 0;
        snprintf(named, sizeof named, "%s%d.bmx", base, static_cast<int>(key - '0'));
        savegame_LoadNamed(named);
        return 1;
    }
    if (OverlayFlags.audioMacros) {
        if (!digit && key != '0') return 0;
        // The 0 key stands for macro 10, so the ten digits cover macros 1 to 10.
        client_SendAudioMacro(key == '0' ? 10 : static_cast<i32>(key - '0'));
        OverlayFlags.audioMacros = 0;
        return 1;
    }
    if (OverlayFlags.gameOver) {
        // A networked game of type 4 takes the same keys as a single-player one; other networked
        // games can just page through the scores here.
        if (networked() && GameSetup.gameType != 4) {
            if (key == VK_PRIOR) return overlay_SetScorePage(0), 1;
            if (key == VK_NEXT) return overlay_SetScorePage(1), 1;
            return 0;
        }
        if (key == VK_SPACE) return input_QueueCommand(13, 0, 0, 0, 0), 1;
        if (key == VK_RETURN) return gameloop_GameState = 1, 1;
        return 0;
    }
    if (networked() && playerDestroyed()) {
        if (key == VK_SPACE) return input_QueueCommand(13, 0, 0, 0, 0), 1;
        return 0;
    }
    if ((host() && OverlayFlags.statusScreen) || dedicatedHost()) {
        if (key == VK_RETURN) return server_ToggleStatusColumn(), 1;
        return 0;
    }
    if (OverlayFlags.keyHelp) {
        if (key == VK_PRIOR) return keyhelp_TurnPage(0), 1;
        if (key == VK_NEXT) return keyhelp_TurnPage(1), 1;
    } else if (OverlayFlags.objectives == 2) {
        if (key == VK_PRIOR) return overlay_MoveSelection(-1), 1;
        if (key == VK_NEXT) return overlay_MoveSelection(1), 1;
    }
    return 0;
}

// Runs one command at once. The flag checks come first, then the object hook, then the player's
// handler; any of them can end the call before the built-in switch. Queue entries, playback
// records and prompt answers all pass through here, so a restriction added here covers them all.
void input_DoCommand(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse) {
    // Ids come from recordings and neighbours too: only rows of the table have commands.
    if (id < 0 || id >= static_cast<i32>(INPUT_COMMAND_ROWS)) return;
    // The table is indexed by id, so each row must stand at the position its id names.
    const u32 flags = input_CommandTable[id].flags;
    // Gameplay rows need a living, unpaused player, and in a networked game they also stop at the
    // end-of-game screen. Rows without the flag, such as those for menus, must not rely on a
    // player: it can be null in the switch below.
    if ((flags & INPUT_FLAG_GAMEPLAY) && playerDestroyed()) return;
    if ((flags & INPUT_FLAG_NO_COUNTDOWN) && client_GetStartCountdown()) return;
    if ((flags & INPUT_FLAG_GAMEPLAY) && client_Counters.paused) return;
    if ((flags & INPUT_FLAG_GAMEPLAY) && OverlayFlags.gameOver && networked()) return;
    if ((flags & INPUT_FLAG_SINGLE_PLAYER) && networked()) return;
    if (objbehav_FilterGameCommand(id, p1, p2, p3, reverse)) return;
    dcb* player = player_State.object;
    // A nonzero result means the handler took the command. input_NullCommand returns 0, so an item
    // bound to it leaves everything to the switch.
    if (player && player->def && player->def->inputCommand &&
        player->def->inputCommand(id, p1, p2, p3, reverse))
        return;
    const i32 dir = reverse ? -1 : 1;
    switch (id) {
    case 1: openChat("STRMISC06", input_RunConsoleLine); break;
    case 2: gameloop_TakeScreenshot(); break;
    case 3:
        gameloop_GameState = 1;
        sound_Play(136);
        break;
    case 4: gameloop_GameState = 2; break;
    case 5: gameloop_DebugFlags ^= 0x4; break;
    case 10: GameSetup.flipMouse = !GameSetup.flipMouse; break;
    case 11:
        // Steps through 0 to 5 and wraps, so the colour table needs at least six entries. An index
        // outside that range also restarts at 0 instead of reading beyond the table.
        GameSetup.hudColorIndex = GameSetup.hudColorIndex >= 5 || GameSetup.hudColorIndex < 0 ? 0 : GameSetup.hudColorIndex + 1;
        gameloop_HudColour = gameloop_HudColours[GameSetup.hudColorIndex];
        break;
    case 12: OverlayFlags.statusScreen = !OverlayFlags.statusScreen; break;
    case 13: sendRestart(); break;
    case 20: {
        // A nonzero p1 sets the scale outright, as from the console; otherwise it moves by 16 in
        // the key's direction. The result is held within 1 to 511, so 500 plus a step gives 511
        // and not 516.
        i32 scale = p1 ? p1 : GameSetup.mouseScale + 16 * dir;
        GameSetup.mouseScale = scale < 1 ? 1 : scale > 511 ? 511 : scale;
        char value[16];
        snprintf(value, sizeof value, "%i", GameSetup.mouseScale);
        const char* text = main_ExpandArgs(lang_GetText("Misc", "STRMISC28"), value, nullptr, nullptr);
        if (text && text[0]) msglist_AddSystem(text, 0xFFFFFFFFu);
        break;
    }
    case 21: escape(); break;
    case 29: GameSetup.picInPic = !GameSetup.picInPic; break;
    case 31:
        if (networked())
            von_SelectNextTalker(dir);
        else if (player_FriendlySelectMode)
            player_CycleFriendlyUnit();
        break;
    case 32: player_CycleObjectiveMarker(dir); break;
    case 33:
        if (!networked() && player) dcb_DropCarriedItem(player);
        break;
    case 34:
        // A networked game cannot be paused, and the slot screens hold their own pause, which this
        // toggle would break.
        if (networked() || OverlayFlags.saveSlots || OverlayFlags.loadSlots) break;
        client_Counters.paused = !client_Counters.paused;
        OverlayFlags.quitPrompt = 0;
        // Key presses still waiting are dropped, so they do not act across the change of pause
        // state.
        key_FlushKeyEvents();
        if (client_Counters.paused) sound_StopAll();
        break;
    case 39: OverlayFlags.messageLog = !OverlayFlags.messageLog; break;
    case 40:
        OverlayFlags.nameTags = (OverlayFlags.nameTags + 1) % 3;
        showMisc(OverlayFlags.nameTags == 1 ? "STRMISC04" : OverlayFlags.nameTags == 2 ? "STRMISC33" : "STRMISC05");
        break;
    case 41:
        if (OverlayFlags.objectives == 0) {
            OverlayFlags.objectives = 1;
        } else if (OverlayFlags.objectives == 1) {
            OverlayFlags.objectives = 2;
            overlay_MoveSelection(0);
        } else {
            OverlayFlags.objectives = 0;
        }
        break;
    case 42: player_CycleTeamObjective(dir); break;
    case 43: OverlayFlags.audioMacros = !OverlayFlags.audioMacros; break;
    case 44: server_KickPlayer(p1); break;
    case 45: client_SendBozo(p1, p2); break;
    case 47:
        OverlayFlags.verbose = !OverlayFlags.verbose;
        showMisc(OverlayFlags.verbose ? "STRMISC20" : "STRMISC21");
        break;
    case 48:
        OverlayFlags.saveScores = !OverlayFlags.saveScores;
        client_SaveScoresFlag = OverlayFlags.saveScores;
        msglist_AddSystem(OverlayFlags.saveScores ? "Save Scores: On" : "Save Scores: Off", 0xFFFFFFFFu);
        break;
    case 50: client_RequestWeapon(p1, p2, p3); break;
    case 55: InputView.aimPitch += p1; break;
    case 56: InputView.aimPitch -= p1; break;
    case 57: server_PrintPuntCounters(); break;
    case 58: server_WritePuntLog(); break;
    case 60:
        if (!server_ForbidsDroppingWeapons() && player) player_OnRemoveWeap(player, 1);
        break;
    case 61: gameloop_CycleCrosshairColour(); break;
    case 100:
    case 101:
        // Opening a chat line needs at least 9 total ticks since the last line was sent.
        if (networked() && client_Counters.totalTicks - input_LastChatTick >= 9)
            id == 100 ? openChat("STRMISC23", chat_SendTeam) : openChat("STRMISC22", chat_SendAll);
        break;
    case 102:
        // The statistics screen is toggled for a dedicated host or one showing the status screen;
        // clients and other hosts step through the score views.
        if (!host())
            client_CycleScoreView();
        else if (dedicatedHost() || OverlayFlags.statusScreen)
            server_ToggleStatsScreen();
        else
            client_CycleScoreView();
        break;
    case 103: server_SetMPDelay(p1); break;
    case 104:
        if (host()) openChat("STRMISC24", chat_SendRed);
        break;
    case 105:
        if (host()) openChat("STRMISC25", chat_SendBlue);
        break;
    case 106: server_EndGameAndResetWins(); break;
    case 107: server_BanPlayer(p1); break;
    case 108:
        if (host()) showMisc(server_ToggleEndAfterGame() ? "STRMISC18" : "STRMISC19");
        break;
    case 110: von_SelectLastTalker(); break;
    case 111: von_ShowLastTalker(); break;
    case 112:
        // Opens the map on tab 1, switches to that tab if the map shows another one, and closes
        // the map if the voice tab is already up.
        if (!CommandMapFlag) {
            gameloop_ToggleCommandMap();
            cmap_SelectTab(1);
        } else if (cmap_IsVonTabOpen()) {
            gameloop_ToggleCommandMap();
        } else {
            cmap_SelectTab(1);
        }
        break;
    case 113: von_UnmuteTalkTarget(); break;
    case 114: von_SetAudioGain(von_GetAudioGain() + 16); break;
    case 115: von_SetAudioGain(von_GetAudioGain() - 16); break;
    case 116: von_MuteLastTalker(); break;
    case 117: von_Break(); break;
    case 118:
        if (dcb* talker = von_LastTalker()) von_SelectPlayer(talker);
        break;
    case 119:
        if (host()) showMisc(server_ToggleGameClosed() ? "STRMISC29" : "STRMISC30");
        break;
    case 126: {
        char line[TEXTENTRY_CHARS + 1];
        // Runs a copy, so the stored line may change while the command is carried out.
        snprintf(line, sizeof line, "%s", TextEntryLine.lastLine);
        input_RunConsoleLine(line);
        break;
    }
    case 154:
        if (playerDestroyed() || OverlayFlags.gameOver) input_DoCommand(13, 0, 0, 0, 0);
        break;
    case 360: {
        // The product needs 64 bits: 65536 times 64225 already exceeds a signed 32-bit value. The
        // zoom stops at 16384, or 0.25.
        i32 z = static_cast<i32>((static_cast<i64>(InputView.mapZoom) * 64225) >> 16);  // x 0.98
        InputView.mapZoom = z < 16384 ? 16384 : z;
        break;
    }
    case 361: {
        // The upper stop is 4.0. The factors are not exact inverses: from 65536, one step down
        // gives 64225 and one step up then gives 65508.
        i32 z = static_cast<i32>((static_cast<i64>(InputView.mapZoom) * 66846) >> 16);  // x 1.02
        InputView.mapZoom = z > 0x40000 ? 0x40000 : z;
        break;
    }
    case 362:
        // The first flag turns the map mode on and the second picks between its two kinds. This
        // command and 363 each switch to their own kind if the other is set, and otherwise toggle
        // the display. The kind is kept while the display is off.
        if (OverlayFlags.mapMode[1]) {
            OverlayFlags.mapMode[1] = 0;
            OverlayFlags.mapMode[0] = 1;
        } else {
            OverlayFlags.mapMode[0] = !OverlayFlags.mapMode[0];
        }
        break;
    case 363:
        if (OverlayFlags.mapMode[1] != 1)
            OverlayFlags.mapMode[0] = OverlayFlags.mapMode[1] = 1;
        else
            OverlayFlags.mapMode[0] = !OverlayFlags.mapMode[0];
        break;
    case 380: OverlayFlags.debugPages = !OverlayFlags.debugPages; break;
    case 381: case 382: case 383: case 384: case 385: case 386: case 387: case 388: {
        if (!OverlayFlags.debugPages) break;
        // The order must follow the ids 381 to 388, as the id is the index: 383 gives entry 2,
        // dbgpage_PageDown.
        void (*const nav[])() = {dbgpage_LineDown, dbgpage_LineUp, dbgpage_PageDown, dbgpage_PageUp,
                                 dbgpage_PrevPage, dbgpage_NextPage, dbgpage_ScrollToStart, dbgpage_ScrollToEnd};
        nav[id - 381]();
        break;
    }
    case 401:
        GameSetup.showGun &= ~1;
        if (chasecam_OverrideInUse()) chasecam_SetTarget(player, 0);
        break;
    case 402:
        // Steps through the views: the first press leaves a chase-camera override and shows the
        // gun, or shows the gun if it was hidden. Once the gun is up, further presses flip the bit
        // of value 4.
        if (chasecam_OverrideInUse()) {
            GameSetup.showGun |= 1;
            chasecam_SetTarget(player, 0);
        } else if (!(GameSetup.showGun & 1)) {
            GameSetup.showGun |= 1;
        } else {
            GameSetup.showGun ^= 4;
        }
        break;
    case 403: case 404: case 405:
        // Ids 403 to 405 become chase-camera values 1 to 3; 0 is what 401 and 402 pass.
        if (!player || !(player->flags & 0x20000000u)) chasecam_SetTarget(player, id - 402);
        break;
    case 410: case 411:
        // Unsigned arithmetic lets the heading wrap: a step down from 0 gives 0xFF000000.
        if (!OverlayFlags.debugPages) InputView.orbitHeading += id == 410 ? -0x1000000u : 0x1000000u;
        break;
    case 412: case 413:
        if (!OverlayFlags.debugPages) {
            u32 p = InputView.orbitPitch + (id == 412 ? -0x800000u : 0x800000u);
            // The allowed pitch runs from 0xD0000000 up through zero to 0x40000000. Values in the
            // gap go to one of its ends, split at 0x80000000: a step up from 0x40000000 gives
            // 0x40800000, which returns to 0x40000000.
            if (p > 0x80000000u && p < 0xD0000000u) p = 0xD0000000u;
            else if (p > 0x40000000u && p <= 0x80000000u) p = 0x40000000u;
            InputView.orbitPitch = p;
        }
        break;
    case 414: case 415:
        if (!OverlayFlags.debugPages) {
            // The step is 1/256 of the distance, so movement feels even far out, but at least
            // 0x2000, or 0.125. That minimum applies up to a distance of 32.0. The sum is made in
            // 64 bits and held between 1.0 and 1024.0.
            i32 step = InputView.orbitDistance / 256 > 0x2000 ? InputView.orbitDistance / 256 : 0x2000;
            i64 d = static_cast<i64>(InputView.orbitDistance) + (id == 414 ? -step : step);
            InputView.orbitDistance = static_cast<i32>(d < 0x10000 ? 0x10000 : d > 0x4000000 ? 0x4000000 : d);
        }
        break;
    case 430:
        // Saving is refused for a loose mission, while loading below asks only for a game that is
        // not networked.
        if (!networked() && !GameSetup.looseMission) {
            OverlayFlags.saveSlots = 1;
            client_Counters.paused = client_Counters.prompting = 1;
        }
        break;
    case 431:
        if (!networked()) {
            OverlayFlags.loadSlots = 1;
            client_Counters.paused = client_Counters.prompting = 1;
        }
        break;
    default: break;
    }
}

// Ignores case and does not look for the end of a word, so "status" has the prefix "STAT". A null
// argument gives 0, and an empty text matches just an empty prefix.
u32 input_HasPrefix(const char* text, const char* prefix) {
    if (!text || !prefix) return 0;
    if (!text[0]) return prefix[0] ? 0 : 1;
    return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// Tries a line as a STAT request, then as a client command, and last as the console name of a
// table row with up to three numbers. The first match ends the search; an unknown name does
// nothing.
void input_RunConsoleLine(const char* text) {
    if (!text) return;
    if (input_HasPrefix(text, "STAT")) {
        const char* rest = text + 4;
        // Sends what follows the four letters, terminator included: "STAT 5" sends " 5" as 3
        // bytes.
        client_QueueMessage(104, rest, static_cast<u32>(strlen(rest)) + 1, -1, 1);
        return;
    }
    DefTokens tokens;
    util_Tokenize(&tokens, text);
    if (tokens.count <= 0) return;
    if (client_SendClientCommand(text)) return;
    for (u32 i = 0; i < INPUT_COMMAND_ROWS; ++i) {
        const KeyBinding& b = input_CommandTable[i];
        // Rows without a console name cannot be reached by typing.
        if (!b.consoleName[0] || strcasecmp(b.consoleName, tokens.token[0]) != 0) continue;
        i32 p[3] = {0, 0, 0};
        // Missing parameters stay 0, so a name followed by 5 gives 5, 0, 0.
        for (i32 k = 0; k < 3; ++k)
            if (tokens.count > k + 1) p[k] = consoleNumber(tokens.token[k + 1]);
        // Queued instead of run at once, so typed commands keep their order with key commands and
        // are recorded.
        input_QueueCommand(b.id, 0, p[0], p[1], p[2]);
        return;
    }
}

void input_BindByName(const char* name, ItemInputFn* command, ItemInputFn* tick) {
    static const InputRow vehicleRows[] = {{"pilot", kstn_PilotInput, kstn_PilotInputTick}};
    static const InputRow genericRows[] = {{"null", input_NullCommand, input_NullCommand},
                                           {"troop", troop_Command, troop_UpdateControls}};
    // Starting from "null" means that a null or unknown name still yields functions that can be
    // called. The vehicle rows are searched first and win over a generic row of the same name.
    const InputRow* found = &genericRows[0];
    if (name) {
        bool done = false;
        for (const InputRow& r : vehicleRows)
            if (!done && strcasecmp(r.name, name) == 0) found = &r, done = true;
        for (const InputRow& r : genericRows)
            if (!done && strcasecmp(r.name, name) == 0) found = &r, done = true;
    }
    if (command) *command = found->command;
    if (tick) *tick = found->tick;
}

// Serves as both the command and the tick function of "null"; the 0 lets commands go on to the
// built-in switch.
i32 input_NullCommand(i32, i32, i32, i32, i32) { return 0; }

void input_ClipCursor() {
    RECT rc = {0, 0, static_cast<LONG>(SysSettings.displayWidth), static_cast<LONG>(SysSettings.displayHeight)};
    ClipCursor(&rc);
}

// Drops waiting key events, key states and both queues, so nothing pressed or queued earlier acts
// afterwards. Open recording and playback files are left alone.
void input_Reset() {
    key_FlushKeyEvents();
    key_ClearKeyStates();
    input_CommandCount = 0;
    input_DeferredCount = 0;
    if (input_RelativeMouse) key_CenterCursor();
}

void input_Init() {
    // A new mission starts with none of the last one's prompts open.
    OverlayFlags.quitPrompt = 0;
    OverlayFlags.saveSlots = OverlayFlags.loadSlots = OverlayFlags.audioMacros = 0;
    key_SetMouseCallback([](u32 code, u32 buttons) { player_MouseEvent(static_cast<i32>(code), static_cast<i32>(buttons)); });
    input_HoldAgedTick = gameloop_GameTick;
    input_ClipCursor();
    msglist_Clear();
    input_Reset();
    // Counts as a chat line just sent, so chat opens 9 ticks after the start at the earliest.
    input_LastChatTick = client_Counters.totalTicks;
    input_BuildBindingLists(GameSetup.throttleOn, GameSetup.rudderOn, GameSetup.hatSwitch);
    chat_ClearRepeats();
    // Virtual keys of letters are upper case: so are the answers.
    const char* yes = lang_GetText("Misc", "STRMISC09");
    const char* no = lang_GetText("Misc", "STRMISC10");
    // The cast matters: toupper is undefined for a negative char, which an accented letter can be.
    // An empty text falls back to the default letter.
    input_YesLetter = yes[0] ? static_cast<char>(toupper(static_cast<unsigned char>(yes[0]))) : 'Y';
    input_NoLetter = no[0] ? static_cast<char>(toupper(static_cast<unsigned char>(no[0]))) : 'N';
}

void input_StartPlayback(const char* name) {
    if (name) rec_OpenPlayback(name);
}

void input_StartRecording() {
    char name[32];
    for (int n = 0; n <= 999; ++n) {
        snprintf(name, sizeof name, "kxrec%03i.kxr", n);
        // A name that opens for reading is taken, so its recording is kept and the next number is
        // tried.
        FILE* probe = fopen(name, "rb");
        if (probe) {
            fclose(probe);
            continue;
        }
        // Creation is tried once, for the first free name; on failure the handle stays null and
        // input_QueueCommand simply records nothing.
        input_RecordFile = fopen(name, "wb");
        if (input_RecordFile) rec_WriteHeader(input_RecordFile);
        return;
    }
}

// The game state changes only if a playback file was open, so calling this without one just drops
// the request.
void input_StopPlayback() {
    if (input_PlaybackFile) {
        fclose(input_PlaybackFile);
        input_PlaybackFile = nullptr;
        gameloop_GameState = 2;
    }
    input_PlaybackRequested = 0;
}

void input_StopRecording() {
    if (input_RecordFile) fclose(input_RecordFile);
    input_RecordFile = nullptr;
}

void input_WriteRecord(const GameCommand* command) {
    if (input_RecordFile && command) rec_WriteRecord(input_RecordFile, command);
}
