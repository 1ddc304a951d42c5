// Bit stream reads and writes. Owned buffers live in the game's arena.
#include "terrain/bitstream.h"

#include <cstring>

#include "core/file.h"
#include "core/mem.h"

namespace {
// Packs and unpacks bit fields in a byte buffer that the stream either owns or borrows through
// Attach. Reads build a 32-bit word at the current byte and shift the field out; writes merge the
// field into such a word and store it back. Both advance the position through Skip. Writes first
// call grow, which can enlarge an owned buffer but not a borrowed one.
constexpr u32 GROW_STEP = 16384;
}

BitStream::BitStream(u32 n) {
    if (n && Reserve(n)) data[0] = 0;
}

BitStream::~BitStream() { Free(); }

void BitStream::Attach(u8* buffer, u32 size) {
    Free();
    // Has to follow Free, which still needs the old pointer and owned flag.
    data = buffer;
    capacity = buffer ? size : 0;
    owned = 0;
    bytePos = bitPos = 0;
    used = 0;
}

void BitStream::Free() {
    if (owned && data) mem_FreeMem(data);
    data = nullptr;
    capacity = 0;
    owned = 0;
}

bool BitStream::Reserve(u32 n) {
    if (!data) {
        u8* p = static_cast<u8*>(mem_GetMemEx(n ? n : 1, 4, 0, "BitStream"));
        if (!p) return false;
        memset(p, 0, n ? n : 1);
        data = p;
        capacity = n;
        owned = 1;
        return true;
    }
    if (!owned) return false;
    u8* p = static_cast<u8*>(mem_ReallocMem(data, n ? n : 1, 4));
    if (!p) return false;
    // New bytes are cleared, so unwritten parts read as zero bits.
    if (n > capacity) memset(p + capacity, 0, n - capacity);
    data = p;
    capacity = n;
    return true;
}

void BitStream::Seek(u32 byte, u32 bit) {
    if (bit > 8) {
        // Seek(2, 19) becomes byte 4, bit 3.
        byte += bit >> 3;
        bit &= 7;
    }
    bytePos = byte;
    bitPos = bit;
}

void BitStream::AlignByte() {
    if (bitPos > 0) {
        bytePos += (bitPos + 7) >> 3;
        bitPos = 0;
    }
}

void BitStream::Align2() {
    AlignByte();
    bytePos = (bytePos + 1) & ~1u;
}

void BitStream::Align4() {
    AlignByte();
    // Rounds up to a multiple of four: 5 becomes 8, and 8 stays.
    bytePos = (bytePos + 3) & ~3u;
}

u32 BitStream::loadWord(u32 byte) const {
    u32 w = 0;
    for (u32 i = 0; i < 4; i++) {
        u64 at = static_cast<u64>(byte) + i;
        if (at < capacity) w |= static_cast<u32>(data[at]) << (8 * i);
    }
    return w;
}

u32 BitStream::ReadBits(u32 w) {
    // After Skip(0) the bit position is at most 7, and 7 + 25 bits just fit the 32-bit word.
    if (w > 25) w = 25;
    Skip(0);  // a bit position of 8 (as Seek stores it) is the next byte's bit 0
    u32 v = (loadWord(bytePos) >> bitPos) & ((1u << w) - 1);
    Skip(w);
    return v;
}

void BitStream::Skip(u32 bits) {
    u64 b = static_cast<u64>(bitPos) + bits;
    u64 byte = bytePos + (b >> 3);
    // A position past 4 GB stays at the end of what a 32-bit offset holds.
    bytePos = byte > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<u32>(byte);
    bitPos = static_cast<u32>(b & 7);
}

void BitStream::SetWidth(u32 w) {
    width = w > 25 ? 25 : w;
    mask = (1u << width) - 1;
}

bool BitStream::grow(u32 needed) {
    if (!data && !Reserve(GROW_STEP)) return false;
    // Equality grows too, so the capacity ends up above the need.
    while (needed >= capacity) {
        if (!owned || capacity > 0xFFFFFFFFu - GROW_STEP) return false;
        if (!Reserve(capacity + GROW_STEP)) return false;
    }
    return true;
}

bool BitStream::WriteBits(u32 value) {
    Skip(0);
    // Leaves over 32 spare bytes for the four-byte store below; a borrowed buffer must have them
    // too, or the write is refused.
    u64 need = ((bitPos + width + 31) >> 3) + static_cast<u64>(bytePos) + 32;
    if (need > 0xFFFFFFFFu || !grow(static_cast<u32>(need))) return false;
    u32 word = loadWord(bytePos);
    // Neighbouring bits survive: 0xA with width 4 at bit 4 turns 0x05 into 0xA5.
    word = (word & ~(mask << bitPos)) | ((value & mask) << bitPos);
    for (u32 i = 0; i < 4; i++) data[bytePos + i] = static_cast<u8>(word >> (8 * i));
    Skip(width);
    if (bytePos + 1 > used) used = bytePos + 1;
    return true;
}

bool BitStream::WriteBytes(const void* source, u32 n) {
    AlignByte();
    u64 need = static_cast<u64>(bytePos) + n;
    if (need > 0xFFFFFFFFu || !grow(static_cast<u32>(need))) return false;
    memcpy(data + bytePos, source, n);
    bytePos += n;
    if (bytePos > used) used = bytePos;
    return true;
}

i32 BitStream::WriteFile(const char* name) const {
    u64 n = static_cast<u64>(used) + 4;
    u8* copy = static_cast<u8*>(mem_GetMemEx(static_cast<u32>(n), 4, 0, "BitStream file"));
    if (!copy) return -1;
    memset(copy, 0, n);
    // The copy stops at the capacity, as a shrunk buffer can be smaller than used; the rest stays
    // zero.
    if (data) memcpy(copy, data, used < capacity ? used : capacity);
    i32 r = file_SaveFile(name, copy, static_cast<u32>(n)) == 0 ? 0 : -1;
    mem_FreeMem(copy);
    return r;
}
