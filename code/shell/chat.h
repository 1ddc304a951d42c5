// Chat sending: the completion of the chat prompts, with a filter against a line
// repeated too soon. Main thread only.
#pragma once
#include "platform/types.h"

constexpr u32 CHAT_REPEAT_RECORDS = 16;
constexpr u32 CHAT_REPEAT_TICKS = 1281;
constexpr u32 CHAT_LINE_CHARS = 59;

struct ChatRepeatRecord {
    u32 sent;  // total tick counter
    char text[64];
};
extern ChatRepeatRecord chat_Repeats[CHAT_REPEAT_RECORDS];  // oldest first

struct dcb;

void chat_SendAll(const char* text);
void chat_SendTeam(const char* text);
void chat_SendRed(const char* text);
void chat_SendBlue(const char* text);
// 1 = send, 0 = the same text was sent less than 1281 ticks ago.
i32 chat_CheckRepeat(const char* text);
void chat_ClearRepeats();
void chat_PromptForPlayer(dcb* object);
void chat_PromptDone(const char* text);
