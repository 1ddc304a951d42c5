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

// Definition files stored scrambled: after a 4-byte header the data are reversed and
// XORed with the low 8 bits of a generator stepped before each byte (xorshift, so a
// non-zero seed never reaches the stuck state 0). The item, ammunition and powerup
// readers pass the start-up seed; plain files pass 0.
constexpr u32 DEF_STARTUP_SEED = 0x5A17C0DE;
constexpr u32 DEF_SCRAMBLE_HEADER = 4;

inline u32 def_ScrambleStep(u32 state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}
