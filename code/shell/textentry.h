// The in-game text-entry line: one line with a prompt and an edit text, used for the
// console, chat and the name of a saved game, with a five-line history. Main thread only.
#pragma once
#include "platform/types.h"

constexpr u32 TEXTENTRY_CHARS = 100;  // the longest edit text
constexpr u32 TEXTENTRY_HISTORY = 5;

enum TextEntryState { TEXTENTRY_CLOSED = 0, TEXTENTRY_OPEN = 1, TEXTENTRY_NOTICE = 2, TEXTENTRY_SAVE_NAME = 3 };

// Called with the edit text on Enter, with null on Escape.
typedef void (*TextEntryCallback)(const char* text);

struct TextEntryRecord {
    u32 state;
    char prompt[TEXTENTRY_CHARS + 1];
    char edit[TEXTENTRY_CHARS + 1];
    u32 maximum;
    TextEntryCallback callback;
    TextEntryCallback notice;
    i32 slot;
    char history[TEXTENTRY_HISTORY][TEXTENTRY_CHARS + 1];
    i32 historyIndex;
    char lastLine[TEXTENTRY_CHARS + 1];
};
extern TextEntryRecord TextEntryLine;

// The three preset chat texts that F1-F3 put into the line.
extern char textentry_Presets[3][41];

void input_OpenTextEntry(const char* prompt, const char* initial, TextEntryCallback callback, i32 maximum);
void input_OpenSlotTextEntry(const char* prompt, const char* initial, TextEntryCallback cancel, i32 maximum, i32 slot);
void input_OpenTextNotice(const char* prompt, TextEntryCallback callback);
void input_CloseTextEntry();
u32 input_IsTextEntryOpen();
const char* input_GetTextEntryPrompt();
const char* input_GetTextEntryBuffer();
// One key event word (key_GetKeyEvent) while the line is open.
void input_TextEntryKey(u32 event);
