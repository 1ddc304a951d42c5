// The mission list, the briefing and the mission start.
#include "shell/newgame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/pff.h"
#include "core/text.h"
#include "core/util.h"
#include "platform/files/files.h"
#include "shell/fe.h"
#include "shell/gamesetup.h"
#include "shell/loadgame.h"
#include "shell/mnudraw.h"
#include "shell/mnuinput.h"
#include "shell/mode.h"
#include "shell/profile.h"
#include "shell/shell_hooks.h"
#include "net/net_hooks.h"
#include "units/charattr.h"
#include "world/mission.h"

// Fills the shared file list with missions, shows the briefing of the one picked and starts it.
// initnewgame scans the archive and the folder, the row buttons copy their entry's path into
// GameSetup, and the start button works only once that path is set. Button actions take 0 as a
// request to show their state and other values as an action; the scroll functions take -1 as a
// request for their item count. Titles and most briefings point into string tables owned by the
// list, so uninitnewgame detaches the texts before freeing them.
char newgame_BriefingBar[32];

namespace {

MnuButton* asButton(void* subject) { return static_cast<MnuButton*>(subject); }

const char* menuString(const char* name) {
    MnuString* s = mnu_QuietFindString(name);
    return s && s->text ? s->text : nullptr;
}

const char* selectPrompt() {
    const char* t = menuString("SELECT_MISSION");
    return t ? t : "";
}

// Assembles the word byte by byte, so the header needs no alignment: 00 00 80 FE gives 0xFE800000.
// The top byte is widened to unsigned first, because shifting it into an int's sign bit would be
// trouble.
u32 le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }

// A string table of the working folder, read from the disk whatever the archives hold.
TextResource* loadDiskTable(const char* name) {
    void* block = file_LoadFile(name);
    // A failed load can come back as null or as -1, and neither may reach the memory calls below.
    if (!block || block == reinterpret_cast<void*>(-1)) return nullptr;
    const i32 size = mem_GetSize(block);
    mem_SetGroup(block, FE_TEXT_GROUP);
    mem_SetTag(block, "TEXTMGR Resource");
    TextResource* t = size > 0 ? text_FixUp(block, static_cast<u32>(size)) : nullptr;
    // When the fix-up fails the block is released here; otherwise it belongs to the list entry
    // until newgame_FreeTables.
    if (!t) mem_FreeMem(block);
    return t;
}

void addMission(const char* name, bool loose, u32 excludeMask) {
    if (fe_ListCount >= FE_LIST_ENTRIES) {
        mnu_Log("Mission list full: %s is not listed.", name);
        return;
    }
    // The set-up holds 35 characters of a mission's name: a longer one would start
    // another file, or none.
    if (strlen(name) > NEWGAME_MISSION_NAME) {
        mnu_Log("Mission name too long: %s is not listed.", name);
        return;
    }
    u8 header[MISSION_HEADER_SIZE];
    if (loose) mission_ReadHeaderFromDisk(name, header);
    else mission_ReadHeader(name, header);
    // The entry is claimed only after this test, so an excluded mission uses up no place in the
    // list.
    if (le32(header + NEWGAME_FLAG_OFFSET) & excludeMask) return;
    SaveListEntry& e = fe_List[fe_ListCount++];
    memset(&e, 0, sizeof e);
    snprintf(e.path, sizeof e.path, "%s", name);
    e.loose = loose ? 1 : 0;
    snprintf(e.display, sizeof e.display, "%s", name);
    // The display name serves first as the name of the string table: "m01.bms" becomes "m01.bin".
    // If that table has no title, the name is cut at its dot and the list shows "m01".
    util_SetExtension(e.display, "bin", sizeof e.display);
    const bool tableThere = loose ? file_Exists(e.display) != 0 : pff_Exists(e.display, file_GetArchiveSlot(0)) != 0;
    if (tableThere) e.table = loose ? loadDiskTable(e.display) : text_LoadResource(e.display, FE_TEXT_GROUP);
    const char* title = e.table ? text_GetText(text_FindString(e.table, "Info", "TITLE")) : nullptr;
    if (title && title[0]) {
        // The title is a pointer into the table, not a copy, and is valid only while the table is.
        e.title = title;
    } else {
        char* dot = strchr(e.display, '.');
        if (dot) *dot = 0;
    }
    const char* briefing = e.table ? text_GetText(text_FindString(e.table, "Info", "BRIEFING")) : nullptr;
    // The fallback comes from the menu's own strings and may be null, so readers of the briefing
    // must check it.
    e.briefing = briefing && briefing[0] ? briefing : menuString("NO_BRIEFING");
}

MnuText* quietText(const char* name) {
    MnuListNode* n = mnu_ListFind(&mnu_Texts, name);
    return n ? static_cast<MnuText*>(n->record) : nullptr;
}

// Turns a visible row into a list entry: row 3 with the list scrolled to 10 is entry 13. Callers
// check for null and for an empty path, which mark a row with no mission.
SaveListEntry* buttonEntry(MnuButton* b) { return fe_ListEntry(atoi(b->param1) + fe_ScrollPos); }

}  // namespace

u32 newgame_ScanMissions(u32 excludeMask) {
    // Has to come before the clearing below, which would wipe the only pointers to the old tables.
    newgame_FreeTables();
    memset(fe_List, 0, sizeof fe_List);
    fe_ListCount = 0;
    PffArchive* archive = file_GetArchiveSlot(0);
    if (archive && pff_FindFirst(archive)) {
        for (const char* name; (name = pff_FindNext(archive, "*.bms")) != nullptr;) {
            char copy[FE_LIST_PATH];
            snprintf(copy, sizeof copy, "%s", name);  // the scan's header reads move the cursor's entry
            addMission(copy, false, excludeMask);
        }
    }
    WIN32_FIND_DATA found;
    HANDLE find = FindFirstFile("*.bms", &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // Names are not compared with those from the archive, so a mission present in both
            // places is listed twice, told apart by its loose flag.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) addMission(found.cFileName, true, excludeMask);
        } while (FindNextFile(find, &found));
        FindClose(find);
    }
    return fe_ListCount;
}

// Clears the title and briefing along with the table, since they may point into it. The count and
// the paths stay, and a second call finds nothing left to free.
void newgame_FreeTables() {
    for (u32 i = 0; i < fe_ListCount; ++i) {
        if (fe_List[i].table) mem_FreeMem(fe_List[i].table);
        fe_List[i].table = nullptr;
        fe_List[i].title = nullptr;
        fe_List[i].briefing = nullptr;
    }
}

i32 initnewgame(void* subject, i32) {
    MnuScreenEntry* entry = static_cast<MnuScreenEntry*>(subject);
    if (profile_Current && profile_Current->controlsSet != 0) {
        fe_ScrollPos = 0;
        const u32 count = newgame_ScanMissions(NEWGAME_EXCLUDE);
        fe_FillListButtons(0, entry ? entry->data : "");
        // mode_Back passes this number to mnu_ActivateScreen as the item count when a later screen
        // returns.
        fe_BackParam = static_cast<i32>(count);
        // No mission is chosen on entry, which keeps the start button disabled until a row is
        // clicked.
        GameSetup.missionPath[0] = 0;
        GameSetup.looseMission = 0;
    } else {
        fe_ControlsFirst = 1;
        // Without a profile, or with its control set still 0, the player is sent to the controls
        // screen and no scan is made.
        mode_ChangeScreen("OPT_BasControls");
    }
    return 0;
}

i32 uninitnewgame(void*, i32) {
    // The briefing text shows the prompt again before the tables it points into go.
    if (newgame_BriefingBar[0]) {
        MnuListNode* n = mnu_ListFind(&mnu_ScrollBars, newgame_BriefingBar);
        if (n) mnu_ShowTextBuffer(static_cast<MnuScrollBar*>(n->record)->keptName, selectPrompt());
    }
    for (MnuListNode* n = mnu_Texts.first; n; n = n->next) {
        MnuText* t = static_cast<MnuText*>(n->record);
        if (!t->displayOnly) continue;
        // Compares addresses, not characters: a text that shows a briefing holds the very pointer
        // stored in the list.
        for (u32 i = 0; i < fe_ListCount; ++i)
            if (fe_List[i].briefing && t->text == fe_List[i].briefing) mnu_ShowTextBuffer(t->name, selectPrompt());
    }
    newgame_FreeTables();
    return 0;
}

// With 0 it sets the row's look and returns 1 for the row of the chosen mission; with another
// value it chooses the row's mission.
i32 newgame_SelMisson(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    SaveListEntry* e = buttonEntry(b);
    if (value == 0) {
        if (!e || !e->path[0]) {
            b->state = MNU_STATE_DISABLED;
            return 0;
        }
        if (GameSetup.missionPath[0] && util_EqualNoCase(e->path, GameSetup.missionPath)) {
            b->state = MNU_STATE_PRESSED;
            return 1;
        }
        if (b->state == MNU_STATE_PRESSED || b->state == MNU_STATE_DISABLED) b->state = MNU_STATE_NORMAL;
        return 0;
    }
    if (!e || !e->path[0]) return 0;
    MnuText* text = quietText(b->param2);
    if (!text) return 0;
    mnu_ShowTextBuffer(b->param2, e->briefing ? e->briefing : "");
    // The precision of 35 matches NEWGAME_MISSION_NAME, the limit addMission applied, so a listed
    // name is not cut here.
    snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "%.35s", e->path);
    GameSetup.looseMission = e->loose;
    MnuListNode* n = newgame_BriefingBar[0] ? mnu_ListFind(&mnu_ScrollBars, newgame_BriefingBar) : nullptr;
    if (n && text->font) {
        MnuScrollBar* bar = static_cast<MnuScrollBar*>(n->record);
        text->skipLines = 0;
        u32 total = 0, fitting = 0;
        // Measured after the new text is in place and with no lines skipped. If 30 lines result
        // and 12 fit, the bar gets a range of 30 and a visible part of 12; the visible part is
        // kept at 1 or more.
        mnu_WrapLines(text->text, text->font, text->width, text->height, text->scale, &total, &fitting);
        bar->visible = fitting < 1 ? 1 : static_cast<i32>(fitting);
        mnu_SetScrollRange(bar->name, static_cast<i32>(total));
        // Set before the bar moves, so briefing_scroll called with position 0 would see no change.
        fe_BriefingScrollPos = 0;
        if (bar->position != 0) mnu_MoveScrollBar(bar, -bar->position);
    }
    return 0;
}

// Only the shown text goes back to the prompt; the mission path in GameSetup is kept, so a chosen
// mission stays chosen.
i32 newgame_HoverOut(void* subject, i32) {
    MnuButton* b = asButton(subject);
    if (quietText(b->param2)) mnu_ShowTextBuffer(b->param2, selectPrompt());
    return 0;
}

i32 newgame_Start(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    if (value == 0) {
        b->state = GameSetup.missionPath[0] ? MNU_STATE_NORMAL : MNU_STATE_DISABLED;
        return 0;
    }
    if (!GameSetup.missionPath[0]) return 0;
    // Comes first so that the single-player values set below have the last word over anything
    // copied from the settings.
    fe_CopySettingsToSetup();
    GameSetup.loadGameRequest = 0;
    GameSetup.networked = 0;
    GameSetup.authority = 1;
    GameSetup.notDedicated = 1;
    GameSetup.maxPlayers = 1;
    GameSetup.sendInterval = 1;
    GameSetup.gameType = GAMESETUP_GAME_TYPE_SINGLE;
    // The mission's chosen-vehicle record becomes the Kestrin (4999 + 1).
    if (GameSetup.vehicleChoice < 1) GameSetup.vehicleChoice = 1;
    charattr_Load();
    if (!GameSetup.networked) client_ApplyCharAttrOptions();
    fe_PendingScreen = 1;
    // Notes the menu's stack position before mode_Push raises the top for the game entry, so it
    // still names this screen.
    fe_PendingScreenIndex = mode_StackTop;
    mnu_DeactivateScreen(mode_Stack[mode_StackTop].menu);
    mode_Push(&gameloop_Mode);
    fe_Leaving = 1;
    return 0;
}

i32 ScrollMisUp(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    if (value == 0 || !b->scrollBar) return 0;
    mnu_MoveScrollBar(b->scrollBar, value);
    // The position is read back from the bar, so the list follows where the bar really went and
    // not the requested step.
    fe_ScrollPos = b->scrollBar->position;
    fe_FillListButtons(fe_ScrollPos, b->param1);
    return 0;
}

i32 newgame_scroll(void* subject, i32 value) {
    MnuScrollBar* bar = static_cast<MnuScrollBar*>(subject);
    if (value == -1) {
        fe_ScrollPos = 0;
        // Relies on the scan having run already, which holds because a screen's INITDATA calls
        // come before its scroll bars.
        return static_cast<i32>(fe_ListCount);
    }
    if (value != fe_ScrollPos) {
        fe_ScrollPos = value;
        fe_FillListButtons(value, bar->keptName);
    }
    return 0;
}

i32 briefing_scroll(void* subject, i32 value) {
    MnuScrollBar* bar = static_cast<MnuScrollBar*>(subject);
    if (value == -1) {
        fe_BriefingScrollPos = 0;
        snprintf(newgame_BriefingBar, sizeof newgame_BriefingBar, "%s", bar->name);
        if (quietText(bar->keptName)) mnu_ShowTextBuffer(bar->keptName, selectPrompt());
        // Only the prompt is showing at this point; newgame_SelMisson sets the real range, finding
        // the bar by the name saved here.
        return 1;
    }
    if (value != fe_BriefingScrollPos) {
        fe_BriefingScrollPos = value;
        fe_SetTextSkip(bar->keptName, static_cast<u32>(value < 0 ? 0 : value));
    }
    return 0;
}

i32 briefing_adjust(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    if (value == 0 || !b->scrollBar) return 0;
    // The step comes from the button's first parameter, unlike ScrollMisUp, where the action value
    // is itself the step.
    mnu_MoveScrollBar(b->scrollBar, atoi(b->param1));
    fe_BriefingScrollPos = b->scrollBar->position;
    fe_SetTextSkip(b->param2, static_cast<u32>(fe_BriefingScrollPos));
    return 0;
}
