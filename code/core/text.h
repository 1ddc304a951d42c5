// TEXTMGR: compiled string tables. Every string has a name, the strings are gathered
// in named groups, and a whole table is one loaded block used in place.
//
// File layout (little-endian u32 words; N strings, G groups):
//   0   not interpreted          4   offset of the group table from the start
//   8   not interpreted          12  N
//   16 + 16 i   entry i: word 0 = offset of its text from the end of the entry table
//               (16 + 16 N); words 1-3 not read
//   text area   NUL-terminated texts
//   group table u32 G; G pairs {offset of the group's name list from the group table
//               + 4, string count}; then the G group names, NUL-terminated
//   name lists  the N string names in index order; group k holds the next count_k
//
// The block keeps offsets, not addresses: after loading, an entry's word 0 is the
// offset of its text from the entry itself (so an entry alone gives its text) and a
// group pair's first word is the offset of its name list from the block's start.
#pragma once
#include "platform/types.h"

// The block's first 16 bytes.
struct TextResource {
    u32 reserved0;
    u32 groupTable;  // offset from the block's start
    u32 reserved8;
    u32 count;       // N
};

struct TextEntry {
    u32 text;  // loaded: offset of the text from this entry
    u32 unused[3];
};

struct TextGroup {
    u32 names;  // loaded: offset of the group's name list from the block's start
    u32 count;
};

constexpr u32 TEXT_HEADER_SIZE = 16;
constexpr u32 TEXT_ENTRY_SIZE = 16;

// The whole file in a MEMMGR block tagged "TEXTMGR Resource", given the memory group
// when it is below 0x1000000; 0 when the file is missing, cannot be loaded or is not a
// well-formed table. The owner frees the block with mem_FreeMem.
TextResource* text_LoadResource(const char* name, u32 group);
TextResource* text_LoadResourceNoGroup(const char* name);
// Checks a table image of `size` bytes and turns its stored offsets into the loaded
// form, in place. The table, or 0 when the image is malformed (then the bytes may be
// partly converted and are of no further use).
TextResource* text_FixUp(void* block, u32 size);

TextEntry* text_FindString(TextResource* table, const char* group, const char* name);
TextEntry* text_GetEntry(TextResource* table, u32 index);
const char* text_GetName(TextResource* table, u32 index);
u32 text_GetCount(TextResource* table);
TextEntry* text_FindByName(TextResource* table, const char* name);
i32 text_IndexOfName(TextResource* table, const char* name);
// The j-th string of the group: the group's own entry, even when another group holds
// a string of the same name.
TextEntry* text_GetGroupString(TextResource* table, const TextGroup* group, u32 j);
// Position j within the group of its first string whose text equals `text` without
// ASCII case, or -1.
i32 text_FindTextInGroup(TextResource* table, const TextGroup* group, const char* text);

// The text of an entry; null for a null entry.
const char* text_GetText(const TextEntry* entry);
u32 text_GetGroupCount(TextResource* table);
TextGroup* text_GetGroup(TextResource* table, u32 index);
const char* text_GetGroupName(TextResource* table, u32 index);
// Index of the group's first string.
u32 text_GetGroupFirst(TextResource* table, const TextGroup* group);

// ---- Writing (the content tool and the tests) ----
struct TextSourceString {
    const char* name;
    const char* text;
};
struct TextSourceGroup {
    const char* name;
    const TextSourceString* strings;
    u32 count;
};

// A table image in a malloc'd buffer (the caller frees it), or null with the reason in
// *why. Names must not be empty.
u8* text_BuildResource(const TextSourceGroup* groups, u32 groupCount, u32* size, const char** why);
// The image written beside `path` and renamed over it: 0, or -1 with the reason.
int text_WriteResource(const char* path, const TextSourceGroup* groups, u32 groupCount, const char** why);
