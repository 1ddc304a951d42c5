// The list of files a command file names, in the order they were added.
#pragma once
#include "platform/types.h"

enum ItemKind : u32 {
    ITEM_COPY = 0,      // [COPY] COPY: fetched and installed
    ITEM_EXECUTE = 1,   // [EXECUTE] EXE: fetched, installed, then started
    ITEM_RESOURCE = 2,  // update.lst [ADD] FILE: fetched, installed, packed into the archive
    ITEM_PRECHECK = 4,  // [PRECHECK] keys: fetched and installed while the command file is read
    ITEM_REMOVE = 5,    // [REMOVE] REMOVE: the local file is deleted
    ITEM_PACKONLY = 6,  // a resource already up to date: not fetched, but packed
};

struct UpdateItem {
    char name[128];  // relative to the working folder; also the name on the server
    u32 time;        // modification time, Unix seconds
    u32 size;        // bytes to download
    u32 kind;
    u32 inLocal;     // the LOCAL server directory lists it
    u32 hasHash;     // a fourth field gave the file's hash
    u8 hash[32];     // BLAKE2b-256 of the file as the server holds it
    UpdateItem* next;
};

extern UpdateItem* item_List;

void item_Init();
void item_FreeAll();
u32 item_Count();
u32 item_CountKind(u32 kind);
// Unlinks and frees the item; returns the one after it.
UpdateItem* item_Remove(UpdateItem* item);

// Why a name from the server is refused, or null when it may be used: it must be a
// relative name inside the working folder (no "..", no leading '/' or '\'), must not
// read as an option ('-' first) and must hold no control characters.
const char* item_NameProblem(const char* name);

// Splits "name,time,size[,hash]" (decimal; missing fields stay 0; the hash 64 hexadecimal
// digits) into the fields of an item. False when the name is empty or does not fit the
// record, or a fourth field is no hash.
bool item_Parse(const char* text, UpdateItem* out);
// Appends an item made from the text; null when the text does not parse or no memory is
// left. The name must have passed item_NameProblem.
UpdateItem* item_Add(const char* text, u32 kind);

// Every item whose local file exists with exactly the item's time: a resource becomes
// ITEM_PACKONLY, any other item is dropped. Then the sizes of the items left, but for
// kinds 4 and 6, are added to `total`.
void item_Prune(u32* total);

// The modification time of a local file in Unix seconds; false when it is missing.
bool item_LocalTime(const char* name, u32* time);
