// The game's memory arenas and file manager for the tests above the platform layer.
#pragma once
#include "core/mem.h"
#include "platform/types.h"

// The game's arenas at those sizes, each one started (a fatal failure when one cannot
// be), and a clean file manager.
void test_StartArenas(u32 mainSize, u32 tempSize, u32 sysSize);
// The file manager cleared and the arenas given back.
void test_StopArenas();
// A block's header, read and written past the sanitizer's poisoning of it (the arena
// poisons its headers under AddressSanitizer).
MemBlockHeader test_MemHeader(const void* data);
void test_SetMemHeader(void* data, const MemBlockHeader& header);
