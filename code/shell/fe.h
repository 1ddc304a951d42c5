// The front end's own texts: the string table "game.bin" and the lookup that shows a
// missing entry as its key between question marks. Main thread only.
#pragma once
#include "core/text.h"
#include "platform/types.h"

// The memory group of "game.bin".
constexpr u32 FE_TEXT_GROUP = 0x2000;

// "game.bin", or null while it is not loaded or missing.
extern TextResource* fe_GameStrings;

// Loads "game.bin" when it is not loaded yet; a missing table leaves it null.
void fe_LoadGameStrings();
// The text of the entry, else "??key??" in one 256-byte buffer that every such result
// shares (the next miss overwrites it).
const char* fe_Text(TextResource* table, const char* section, const char* key);
