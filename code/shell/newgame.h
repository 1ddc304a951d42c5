// The new-game screen: the single-player missions of the game archive and of the
// working folder in the file list, the briefing of the mission under selection in a
// scrollable text, and the start of the chosen mission. Main thread only.
#pragma once
#include "platform/types.h"

constexpr u32 NEWGAME_EXCLUDE = 0xFE800000u;  // mission header flags the list leaves out
constexpr u32 NEWGAME_FLAG_OFFSET = 136;      // the header's flag word
constexpr u32 NEWGAME_MISSION_NAME = 35;      // what the set-up's mission path holds

// The briefing's scroll bar, remembered when it asks for its item count.
extern char newgame_BriefingBar[32];

// Lists the missions whose header flags share no bit with the mask: the archive in slot
// 0 first, then the working folder's "*.bms". The count (at most 128).
u32 newgame_ScanMissions(u32 excludeMask);
// Frees the string tables of the listed missions.
void newgame_FreeTables();

i32 initnewgame(void* entry, i32 value);
i32 uninitnewgame(void* entry, i32 value);
i32 newgame_SelMisson(void* button, i32 value);
i32 newgame_HoverOut(void* button, i32 value);
i32 newgame_Start(void* button, i32 value);
// ScrollMisUp (-1) and ScrollMisDown (1).
i32 ScrollMisUp(void* button, i32 value);
i32 newgame_scroll(void* bar, i32 value);
i32 briefing_scroll(void* bar, i32 value);
i32 briefing_adjust(void* button, i32 value);
