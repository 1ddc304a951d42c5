// MapMgr: the link map the build writes beside the program, read when a crash report
// names the words of its stack trace, and the small text library that reads it.
//
// Map layout: a line with one token names the module; the line whose first token is
// "Address" starts the symbol section; there, a line of four or five tokens whose first
// token holds ":" is a symbol: section:offset, name, address (hex), [function flag,]
// object file. Tokens are separated by blanks; double quotes keep blanks in a token.
//
// Addresses are those of the program's link; the crash report adds the distance the
// program was loaded away from them.
#pragma once
#include <cstddef>

#include "platform/types.h"

struct LinkMap;
struct MapIndexEntry;

struct MapSymbol {
    MapSymbol* prev;
    MapSymbol* next;
    LinkMap* map;
    char* name;
    u64 address;
    char* object;  // object file
};

struct LinkMap {
    char* name;
    char* module;  // the map's one-token line
    MapSymbol* first;
    MapSymbol* last;
    u32 count;
    // The symbols by address, built by the first search after a change.
    MapIndexEntry* index;
    u32 indexCount;
};

constexpr u32 MAP_LINE_SIZE = 2047;
// The largest map file read.
constexpr u32 MAP_MAX_FILE_SIZE = 0x7FFFFFFE;

// While on, every block of the map library comes from fresh pages (no heap, so it works
// inside the crash filter) and nothing is freed until the pages are given back.
void map_SetPageHeap(u32 on);

// The whole file with a NUL after it, and its size; 0 when it cannot be read.
char* map_ReadWholeFile(const char* name, u32* size);
void map_FreeWholeFile(char* text);
// The map of a map file's text; 0 when the map cannot be created.
LinkMap* map_Parse(const char* name, const char* text);
// The symbol nearest at or below the address (the first in the list among equals); 0
// when every symbol lies above it.
MapSymbol* map_FindNearestSymbol(LinkMap* map, u64 address);
void map_Free(LinkMap* map);
// Appends a symbol; 0 for a null name or object file, or without memory.
MapSymbol* map_AddSymbol(LinkMap* map, const char* name, u64 address, const char* object);
void map_RemoveSymbol(MapSymbol* symbol);

// Setters: 0, or -1 without memory or record. A text of the old one's length is copied
// in place, another is a new copy; null frees the text.
int map_SetName(LinkMap* map, const char* text);
int map_SetModule(LinkMap* map, const char* text);
int map_SetSymbolName(MapSymbol* symbol, const char* text);
int map_SetSymbolAddress(MapSymbol* symbol, u64 address);
int map_SetSymbolObject(MapSymbol* symbol, const char* text);

// Copies one line (to NUL, LF or CR; at most size - 1 characters, the rest of a longer
// line is skipped) and sets *next past its end (past both of a CR LF). The length, or
// -1 when the cursor is at the terminating NUL.
int map_ReadLine(const char* cursor, const char** next, char* line, u32 size);
// Splits a line into tokens copied into text (textSize bytes) with their pointers in
// tokens (maxTokens entries). Returns the number of tokens in the line, also those
// that found no room: tokens past maxTokens are not stored, a token that does not fit
// in text is cut, and one that finds no room at all reads as the empty text.
u32 map_SplitTokens(const char* line, char* text, u32 textSize, char** tokens, u32 maxTokens);
// Hex digits up to the first other character.
u64 map_ParseHex(const char* text);
// 1 when the texts are equal without regard to ASCII case; 0 when not or one is null.
int map_TextEqualNoCase(const char* a, const char* b);
// The first / last place where find occurs in text, or null.
const char* map_FindText(const char* text, const char* find);
const char* map_FindLastText(const char* text, const char* find);
// ASCII lower case, in place.
void map_LowerCase(char* text);
