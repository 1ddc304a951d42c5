// A growable bit stream: fields of up to 16 bits (at most 25) packed least significant
// bit first, a field of width w at (byte b, bit k) being (the little-endian 32-bit word
// at b >> k) & (2^w - 1). Reads past the buffer see zero bits; they never touch memory
// outside it.
#pragma once
#include "platform/types.h"

struct BitPosition {
    u32 byte;
    u32 bit;
};

class BitStream {
public:
    BitStream() = default;
    // With a capacity: an owned buffer of that many bytes, the first byte 0.
    explicit BitStream(u32 capacity);
    ~BitStream();
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;

    // Frees an owned buffer and reads (or writes in place) the given one, not owned.
    void Attach(u8* buffer, u32 size);
    void Free();
    // Without a buffer: allocates n bytes (owned); with an owned buffer: resizes it.
    // False when memory runs out (the buffer stays as it was).
    bool Reserve(u32 n);
    // Bits 0..8 are stored as given; more are folded into the byte position.
    void Seek(u32 byte, u32 bit);
    BitPosition Tell() const { return {bytePos, bitPos}; }
    void SeekTo(BitPosition p) { Seek(p.byte, p.bit); }
    void AlignByte();
    void Align2();
    void Align4();
    u32 ReadBits(u32 w);
    void Skip(u32 bits);
    // The width (and mask) of the fields WriteBits writes.
    void SetWidth(u32 w);
    // False when an attached buffer is full or memory runs out (nothing is written).
    bool WriteBits(u32 value);
    bool WriteBytes(const void* source, u32 n);
    // The used bytes and 4 more (the reader's 32-bit loads) to a file; -1 when it
    // cannot be written.
    i32 WriteFile(const char* name) const;

    // The bit offset of the position from the buffer's start.
    u64 BitOffset() const { return static_cast<u64>(bytePos) * 8 + bitPos; }

    u8* data = nullptr;
    u32 capacity = 0;
    u32 owned = 0;
    u32 width = 0;
    u32 bytePos = 0;
    u32 bitPos = 0;
    u32 mask = 0;
    u32 used = 0;

private:
    bool grow(u32 needed);
    u32 loadWord(u32 byte) const;
};
