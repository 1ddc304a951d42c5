// The on-screen message lists: chat and system messages, each kept as one line a
// message (source) and word-wrapped into display lines, newest at line 0, aged every
// game tick. Main thread only.
#pragma once
#include "platform/types.h"

constexpr u32 MSGLIST_LINES = 40;
constexpr u32 MSGLIST_CHARS = 120;
constexpr u32 MSGLIST_SHOW_TICKS = 3720;
constexpr u32 MSGLIST_SCROLL_TICKS = 930;

struct ScreenMessageLine {
    char text[MSGLIST_CHARS];
    u32 colour;
    u32 timer;
};
extern ScreenMessageLine msglist_ChatSource[MSGLIST_LINES];
extern ScreenMessageLine msglist_SystemSource[MSGLIST_LINES];
extern ScreenMessageLine msglist_ChatDisplay[MSGLIST_LINES];
extern ScreenMessageLine msglist_SystemDisplay[MSGLIST_LINES];

// A line for the chat or system list (colour ARGB; -1 white).
void msglist_AddChat(const char* text, u32 colour);
void msglist_AddSystem(const char* text, u32 colour);
void msglist_Age();
void msglist_Clear();
void msglist_Rewrap();
