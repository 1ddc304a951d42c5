// The definition-file loader and tokenizer: nearly every text file of game data is
// split into lines, each line into at most 30 tokens, and every line that holds tokens
// (and whose first token does not begin with '/') goes to the file's line callback.
#pragma once
#include "platform/types.h"

constexpr int DEF_MAX_TOKENS = 30;
constexpr u32 DEF_LINE_CHARS = 1000;    // the tokenizer copies at most this much of a line
constexpr u32 DEF_STD_LINE_CHARS = 699; // the line-by-line reader's longest chunk

// The tokens of one line. They point into the tokenizer's one line buffer, which the
// next call overwrites: a callback copies what it keeps. Slots without a token point
// to an empty text.
struct DefTokens {
    i32 count;
    char* token[DEF_MAX_TOKENS];
};

// Called with each line's tokens and its 1-based number, then once with null and the
// number after the last line; a non-zero result stops the loader, which returns it.
typedef i32 (*DefLineCallback)(DefTokens* tokens, i32 line);

// Through the file manager (disk or archive). Seed non-zero: the file is stored
// scrambled. 0, or the callback's non-zero result; 1 the file is missing or cannot be
// read; 2 no memory.
i32 util_LoadDefFile(const char* name, DefLineCallback callback, u32 seed);
// A loose disk file read line by line (chunks of at most 699 characters); 1 when it
// cannot be opened.
i32 util_LoadDefFileStd(const char* name, DefLineCallback callback);
// The loader's work over bytes in memory: `data` holds `length` bytes and one more
// that the loader may overwrite with a terminator. The bytes are changed in place.
i32 util_ParseDefBuffer(char* data, u32 length, DefLineCallback callback, u32 seed);
DefTokens* util_Tokenize(DefTokens* tokens, const char* line);
u32 util_ParseHex(const char* text);

// The scrambled form's data after its 4-byte header: util_ScrambleDefData turns plain
// bytes into it, util_DescrambleDefData back.
void util_ScrambleDefData(void* data, u32 length, u32 seed);
void util_DescrambleDefData(void* data, u32 length, u32 seed);
