// The reader of the wizard's INI-style files ("UPDATE.WIZ", the state file, "cc.bin"'s
// neighbours, the server's command file, "update.lst"). One file is loaded at a time.
//
// Lines end with CR LF or a lone LF. A section line is "[" at the start followed by
// upper-case letters, digits and "_" (the name is that run); a key line is "KEY=value":
// the key is everything before the first "=" without its trailing blanks, the value starts
// after the leading blanks and ends at CR, LF or ";" (a comment follows). Lines are read
// through a 128-byte buffer, so longer lines are cut. Searched names are turned to upper
// case and compared exactly: keys and sections must be written in upper case.
#pragma once
#include "platform/types.h"

// 1 loaded, 0 when the file is missing, unreadable or shorter than it says.
int ini_Load(const char* path);
// Loads text given in memory (for tools and tests); 1, or 0 when too large.
int ini_LoadText(const char* text, u32 size);
void ini_Free();
// The next line from the current position, cut to size - 1 characters; null at the end.
char* ini_NextLine(char* buffer, u32 size);
// Non-zero when the section is there; the position is then the line after it.
int ini_FindSection(const char* name);
// 1 when the section holds the key: the value goes to text (at most size - 1 characters
// and the terminator) and its leading decimal digits to number. The search runs from the
// section line to the next section line; the position is then the line after the key.
int ini_GetKey(const char* section, const char* key, char* text, u32 size, u32* number);
// 1 for the next line of the current section with that key, 0 at the next section line or
// the end.
int ini_NextKey(const char* key, char* text, u32 size, u32* number);

// The decimal number at the start of a text ("as far as it is one"), 0 without digits;
// values past 32 bits stay at 0xFFFFFFFF.
u32 ini_Number(const char* text);
