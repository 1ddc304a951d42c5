// The file list, the saved-game screen, the settings hand-over and the multiplayer items.
#include "shell/loadgame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/util.h"
#include "net/net_hooks.h"
#include "platform/files/files.h"
#include "shell/config.h"
#include "shell/controls.h"
#include "shell/fe.h"
#include "shell/gamesetup.h"
#include "shell/mnuinput.h"
#include "shell/mode.h"
#include "shell/profile.h"
#include "shell/shell_hooks.h"
#include "units/charattr.h"
#include "world/world_hooks.h"

// Keeps one shared list of files, shows it through ten reusable menu buttons, and starts a saved
// mission from it. A scan fills and sorts the list, a fill step ties each button to an entry
// through its state index, and the select, delete and play actions work on the entries' selected
// flags. Since buttons hold positions and not entries, they must be refilled after every scan or
// scroll. The remaining handlers cycle multiplayer settings, open a host session and reset the
// network.
SaveListEntry fe_List[FE_LIST_ENTRIES];
u32 fe_ListCount = 0;
i32 fe_ScrollPos = 0;
i32 fe_BriefingScrollPos = 0;

namespace {

MnuButton* asButton(void* subject) { return static_cast<MnuButton*>(subject); }

MnuButton* quietButton(const char* name) {
    MnuListNode* n = mnu_ListFind(&mnu_Buttons, name);
    return n ? static_cast<MnuButton*>(n->record) : nullptr;
}

u64 fileTime(const FILETIME& t) { return (static_cast<u64>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// With first 10, the button prefix3 gets entry 13 and state index 13. Buttons past the end of the
// list get an empty label but still take the index, which fe_ListEntry later turns into null.
void fill(i32 first, const char* prefix, bool group) {
    char name[MNU_NAME_SIZE + 16];
    for (i32 i = 0; i < static_cast<i32>(FE_LIST_BUTTONS); ++i) {
        snprintf(name, sizeof name, "%s%d", prefix ? prefix : "", i);
        MnuButton* b = quietButton(name);
        if (!b) continue;
        const SaveListEntry* e = fe_ListEntry(first + i);
        const char* label = !e ? "" : e->title ? e->title : e->display;
        snprintf(b->label, sizeof b->label, "%s", label);
        b->stateIndex = first + i;
        if (group && b->group) {
            b->state &= ~2u;
            if (e && e->selected) b->state = MNU_STATE_PRESSED;
        }
    }
}

// The entry of a list button: its state index.
SaveListEntry* entryOf(MnuButton* b) { return fe_ListEntry(b->stateIndex); }

// Steps past an end land on the opposite end, whatever the overshoot: in 0 to 4, both 5 and 6
// become 0, and -1 becomes 4.
i32 wrap(i32 value, i32 low, i32 high) {
    if (value > high) return low;
    if (value < low) return high;
    return value;
}

}  // namespace

// The pointer names a slot, not a file: after a sort or a new scan the same slot may hold another
// save.
SaveListEntry* fe_ListEntry(i32 index) {
    if (index < 0 || static_cast<u32>(index) >= fe_ListCount) return nullptr;
    return &fe_List[index];
}

void fe_SortSaves(u32 count) {
    if (count > FE_LIST_ENTRIES) count = FE_LIST_ENTRIES;
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (u32 i = 0; i + 1 < count; ++i) {
            // The strict comparison keeps equal times in place and also lets the loop end;
            // swapping equals would repeat forever.
            if (fe_List[i].created < fe_List[i + 1].created) {
                SaveListEntry t = fe_List[i];
                fe_List[i] = fe_List[i + 1];
                fe_List[i + 1] = t;
                swapped = true;
            }
        }
    }
}

// Clears the whole list first, so selections don't survive a scan. The scan itself leaves the
// scroll position and the buttons alone; callers update those.
u32 fe_ScanSaves() {
    memset(fe_List, 0, sizeof fe_List);
    fe_ListCount = 0;
    WIN32_FIND_DATA found;
    HANDLE find = FindFirstFile("*.bmx", &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    u8 header[SAVEGAME_HEADER_SIZE];
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const u64 created = fileTime(found.ftCreationTime);
        u32 slot = fe_ListCount;
        if (slot == FE_LIST_ENTRIES) {
            // A full list keeps the newest: the oldest entry gives way to a newer save.
            u32 oldest = 0;
            for (u32 i = 1; i < FE_LIST_ENTRIES; ++i)
                if (fe_List[i].created < fe_List[oldest].created) oldest = i;
            // A save no newer than the oldest kept one is dropped, so on equal times the one found
            // first stays.
            if (fe_List[oldest].created >= created) continue;
            // Later entries move up so the scan order of the rest stays.
            memmove(&fe_List[oldest], &fe_List[oldest + 1], (FE_LIST_ENTRIES - 1 - oldest) * sizeof fe_List[0]);
            // The shift has freed the last slot, and the count stays at FE_LIST_ENTRIES.
            slot = FE_LIST_ENTRIES - 1;
        } else {
            ++fe_ListCount;
        }
        SaveListEntry& e = fe_List[slot];
        memset(&e, 0, sizeof e);
        savegame_ReadHeader(found.cFileName, header);
        // The precision stops the read after 23 characters, so a stored name that fills its field
        // needs no terminator.
        snprintf(e.display, 24, "%.23s", reinterpret_cast<const char*>(header + SAVEGAME_NAME_OFFSET));
        snprintf(e.path, sizeof e.path, "%.259s", found.cFileName);
        e.present = 1;
        e.created = created;
    } while (FindNextFile(find, &found));
    FindClose(find);
    fe_SortSaves(fe_ListCount);
    return fe_ListCount;
}

void fe_FillListButtons(i32 first, const char* prefix) { fill(first, prefix, false); }

void fe_FillGroupListButtons(i32 first, const char* prefix) { fill(first, prefix, true); }

void fe_SetTextSkip(const char* textName, u32 lines) {
    MnuListNode* n = mnu_ListFind(&mnu_Texts, textName);
    if (n) static_cast<MnuText*>(n->record)->skipLines = lines;
}

// Without a current profile the input options in GameSetup keep their earlier values, while the
// settings part is still copied.
void fe_CopySettingsToSetup() {
    GameSetup.playerIndex = GameSettings.playerIndex;
    GameSetup.altLock = GameSettings.altLock;
    GameSetup.altLockType = GameSettings.altLockType;
    GameSetup.service = GameSettings.service;
    GameSetup.notDedicated = GameSettings.dedicated ? 0 : 1;
    if (profile_Current) {
        GameSetup.mouseOn = profile_Current->mouseOn;
        GameSetup.joystickOn = profile_Current->joystickOn;
        GameSetup.flipMouse = profile_Current->flipMouse;
        GameSetup.flipJoystick = profile_Current->flipJoystick;
        GameSetup.throttleOn = profile_Current->throttleOn;
        GameSetup.rudderOn = profile_Current->rudderOn;
    }
    GameSetup.scriptNext = 0;
    controls_ApplyProfileBindings();
    // Runs after the bindings are applied, because the key help works on its own copy of the
    // command table.
    keyhelp_Init();
}

// ---- the saved-game screen -------------------------------------------------------------------

i32 initloadgame(void* subject, i32) {
    MnuScreenEntry* entry = static_cast<MnuScreenEntry*>(subject);
    fe_ScrollPos = 0;
    const u32 count = fe_ScanSaves();
    fe_FillListButtons(0, entry ? entry->data : "");
    fe_BackParam = static_cast<i32>(count);
    return 0;
}

// Value 0 only asks whether the button's save still exists on disk. Any other value moves the
// selection, and picking an empty slot or a vanished file leaves nothing selected.
i32 loadgame_slct(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    SaveListEntry* e = entryOf(b);
    const bool exists = e && e->path[0] && file_ExistsEx(e->path);
    if (value == 0) return exists ? 1 : 0;
    for (u32 i = 0; i < fe_ListCount; ++i) fe_List[i].selected = 0;
    if (exists) e->selected = 1;
    return 0;
}

i32 loadgame_del(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    if (value == 0) return 0;
    for (u32 i = 0; i < fe_ListCount; ++i) {
        const SaveListEntry& e = fe_List[i];
        if (e.present && e.selected && file_ExistsEx(e.path)) file_Delete(e.path);
    }
    // Rescanning closes the gap left by the deleted file and drops the selection with it.
    const u32 count = fe_ScanSaves();
    // Returns to the top when the old position is past the end: at position 10 with 10 saves left,
    // the page would be blank.
    if (fe_ScrollPos > 0 && static_cast<u32>(fe_ScrollPos) >= count) fe_ScrollPos = 0;
    fe_FillListButtons(fe_ScrollPos, b->param1);
    fe_BackParam = static_cast<i32>(count);
    mnu_InitGroup(b->group & ~MNU_DEPENDANT, nullptr);
    return 0;
}

i32 loadgame_play(void* subject, i32 value) {
    (void)subject;
    if (value == 0 || fe_ListCount == 0) return 0;
    SaveListEntry* chosen = nullptr;
    // The file is checked again because it may have vanished since it was selected. If several
    // entries are selected, the last one wins.
    for (u32 i = 0; i < fe_ListCount; ++i)
        if (fe_List[i].selected && file_ExistsEx(fe_List[i].path)) chosen = &fe_List[i];
    if (!chosen) return 0;
    // Must come before the assignments below, since it writes notDedicated from the settings and a
    // single-player start needs 1 there.
    fe_CopySettingsToSetup();
    snprintf(GameSetup.saveName, sizeof GameSetup.saveName, "%s", chosen->path);
    GameSetup.loadGameRequest = 1;
    GameSetup.networked = 0;
    GameSetup.authority = 1;
    GameSetup.notDedicated = 1;
    GameSetup.maxPlayers = 1;
    GameSetup.sendInterval = 1;
    GameSetup.gameType = GAMESETUP_GAME_TYPE_SINGLE;
    charattr_Load();
    if (!GameSetup.networked) client_ApplyCharAttrOptions();
    mode_Push(&gameloop_Mode);
    fe_Leaving = 1;
    return 0;
}

// ---- multiplayer items ---------------------------------------------------------------------------

i32 fe_ToggleDedicated(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    if (value != 0) GameSettings.dedicated = GameSettings.dedicated ? 0 : 1;
    b->stateIndex = GameSettings.dedicated;
    return 0;
}

i32 fe_CycleGameType(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    if (value != 0) GameSettings.gameType = wrap(GameSettings.gameType + value, 0, 4);
    b->stateIndex = GameSettings.gameType;
    return 0;
}

i32 fe_CycleService(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    if (value != 0) GameSettings.service = wrap(GameSettings.service + value, 0, 4);
    b->stateIndex = GameSettings.service;
    return 0;
}

// Value 0 refreshes the button's state; any other value is handed straight back.
i32 fe_OnlineGate(void* subject, i32 value) {
    if (value != 0) return value;
    MnuButton* b = asButton(subject);
    b->state = netprov_OnlineService ? MNU_STATE_NORMAL : MNU_STATE_DISABLED;
    return 0;
}

i32 fe_CycleStartDelay(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    // The step comes from the button's own text parameter, so two buttons can share this handler
    // and move in opposite directions. Text that isn't a number counts as 0 and changes nothing.
    if (value == 1) GameSettings.startDelay = wrap(GameSettings.startDelay + atoi(b->param1), 0, 3);
    b->stateIndex = GameSettings.startDelay;
    return 0;
}

i32 fe_SelectGame(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    if (value != 1) return 0;
    if (netprov_OnlineService) {
        // With an online service, the button named by param2 is activated first, before the
        // selection changes.
        MnuButton* other = quietButton(b->param2);
        if (other && other->activate) other->activate(other, 1);
    }
    for (u32 i = 0; i < fe_ListCount; ++i) fe_List[i].selected = 0;
    SaveListEntry* e = entryOf(b);
    if (e && e->path[0]) e->selected = 1;
    return 0;
}

// Value -1 asks for the number of entries. Any other value takes the bar's position as the first
// entry shown and refills the page, including the pressed state of grouped buttons.
i32 fe_GameListScroll(void* subject, i32 value) {
    MnuScrollBar* bar = static_cast<MnuScrollBar*>(subject);
    if (value == -1) return static_cast<i32>(fe_ListCount);
    fe_ScrollPos = bar->position;
    fe_FillGroupListButtons(fe_ScrollPos, bar->keptName);
    return 0;
}

// Only returns the interval; storing it is left to the caller.
i32 fe_SetSendInterval() {
    switch (GameSettings.service) {
    case 0: return 6;
    case 1:
    case 2:
    case 4: return 12;
    case 3: return 8;
    default: return 1;
    }
}

// Each service passes just the arguments it uses: a port for 1 and 4, a phone number for 2, and
// the serial settings for 3, with null or 0 elsewhere.
i32 fe_HostSession() {
    const i32 service = GameSettings.service;
    switch (service) {
    case 0: return server_HostSession(0, nullptr, nullptr, nullptr, 0);
    case 1: return server_HostSession(1, nullptr, nullptr, "255.255.255.255", GameSettings.gamePort);
    case 2: return server_HostSession(2, GameSettings.phoneNumber, nullptr, nullptr, 0);
    case 3: {
        const i32 serial[5] = {GameSettings.comPort, GameSettings.baudRate, 0, 0, 0};
        return server_HostSession(3, nullptr, serial, nullptr, 0);
    }
    case 4: return server_HostSession(4, nullptr, nullptr, GameSettings.internetAddress, GameSettings.gamePort);
    default: return 0;
    }
}

// Closes the session before the connection under it, and restarts the server and client parts only
// after both are down. The set-up is left with no authority and no players, so a later start has
// to fill those fields again, as loadgame_play does.
void fe_ResetNetwork() {
    server_RemoveFromOnlineList();
    GameSetup.networked = 0;
    GameSetup.service = GameSettings.service;
    GameSetup.authority = 0;
    GameSetup.notDedicated = 0;
    GameSetup.maxPlayers = 0;
    GameSetup.gameType = GAMESETUP_GAME_TYPE_SINGLE;
    von_ServerShutdown();
    netprov_EmptyQueue();
    netprov_CloseSession();
    netprov_CloseConnection();
    server_Start();
    client_Reset();
}
