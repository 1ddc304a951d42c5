// The front end's file lists: one shared list of entries (saved missions here, missions
// in newgame.h) shown as pages of ten list buttons under a scroll bar; the saved-game
// screen's actions; the hand-over of the settings and the profile to the game set-up
// before a single-player start; and the multiplayer items (game settings cycling,
// hosting, the network reset). Main thread only.
#pragma once
#include "core/text.h"
#include "platform/types.h"
#include "world/savegame.h"

constexpr u32 FE_LIST_ENTRIES = 128;
constexpr u32 FE_LIST_PATH = 260;
constexpr u32 FE_LIST_TEXT = 256;
constexpr u32 FE_LIST_BUTTONS = 10;

struct SaveListEntry {
    char path[FE_LIST_PATH];
    char display[FE_LIST_TEXT];  // the save's name, or the mission's base name
    TextResource* table;         // the mission's own strings (missions)
    const char* title;           // shown instead of the display text when set (missions)
    const char* briefing;        // (missions)
    u32 present;                 // a listed saved mission
    u32 selected;
    u64 created;                 // the file's creation time (saved missions)
    u32 loose;                   // a mission file of the working folder
};

extern SaveListEntry fe_List[FE_LIST_ENTRIES];
extern u32 fe_ListCount;
extern i32 fe_ScrollPos;
extern i32 fe_BriefingScrollPos;

// Lists the saved missions ("*.bmx" of the working folder) by their stored names, newest
// first; the 128 newest when there are more. The count.
u32 fe_ScanSaves();
// Newest first by creation time; equal times keep their order.
void fe_SortSaves(u32 count);
// Labels and state indexes of the buttons prefix0 .. prefix9 from entry `first` on; the
// group variant also selects the buttons (in a group) whose entry is selected.
void fe_FillListButtons(i32 first, const char* prefix);
void fe_FillGroupListButtons(i32 first, const char* prefix);
// The entry at an index, or null past the count.
SaveListEntry* fe_ListEntry(i32 index);
void fe_SetTextSkip(const char* textName, u32 lines);
void fe_CopySettingsToSetup();

// The saved-game screen.
i32 initloadgame(void* entry, i32 value);
i32 loadgame_slct(void* button, i32 value);
i32 loadgame_del(void* button, i32 value);
i32 loadgame_play(void* button, i32 value);

// Multiplayer items (no screen binds them yet).
i32 fe_ToggleDedicated(void* button, i32 value);
i32 fe_CycleGameType(void* button, i32 value);
i32 fe_CycleService(void* button, i32 value);
i32 fe_OnlineGate(void* button, i32 value);
i32 fe_CycleStartDelay(void* button, i32 value);
i32 fe_SelectGame(void* button, i32 value);
i32 fe_GameListScroll(void* bar, i32 value);
// Client frames between network sends for the settings' service.
i32 fe_SetSendInterval();
// Opens the session as host for the settings' service: the network layer's answer, 0 for
// an unknown service.
i32 fe_HostSession();
// Leaves any session and readies the network for a new game.
void fe_ResetNetwork();
