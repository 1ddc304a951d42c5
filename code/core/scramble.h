// The scramblers whose values the game and the content tool must share.
#pragma once
#include "platform/types.h"

// Archive entries stored scrambled (entry flag bit 0). The stream restarts at
// PFF_SCRAMBLE_START for every entry; before each byte the state turns left by
// PFF_SCRAMBLE_ROTATE bits and the byte is XORed with the state's low 8 bits.
constexpr u32 PFF_SCRAMBLE_START = 0x7C3A95E1;
constexpr u32 PFF_SCRAMBLE_ROTATE = 5;

// The older archive layout stores each of the three little-endian words of an entry
// name XORed with this word.
constexpr u32 PFF_OLD_NAME_MASK = 0xA5C3E14B;
