// What the start-up and shutdown ask of the world simulation before it is built.
#pragma once
#include "core/text.h"
#include "platform/types.h"

// Reads the item definitions (the seed: see util_LoadDefFile); 0, or non-zero when
// the file could not be read.
i32 itemdef_LoadFile(const char* name, u32 seed);
// Replaces the definitions' names with the texts of section "Item Names".
void itemdef_LoadNames(TextResource* strings);
// Binds every item definition's behaviour names to functions.
void main_BindItemBehaviours();
// Frees every ammunition definition.
void ammodef_FreeAll();
// The mission header's terrain texture name; empty when the mission names none.
const char* mission_GetTerrainTextureName();
