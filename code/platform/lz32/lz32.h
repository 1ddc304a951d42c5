// The LZ expansion calls of LZ32 in Windows shape, over the SZDD format that COMPRESS.EXE
// writes: the 14-byte header ("SZDD" 0x88 0xF0 0x27 0x33, the method 'A', the last
// character of the original name, the expanded length as 32 bits little-endian), then
// LZSS over a 4096-byte window that starts filled with blanks and is written from
// position 4080 on: a flag byte whose bits, lowest first, mark a literal byte (1) or a
// two-byte copy (0) of 3 to 18 bytes from an absolute window position.
//
// A file that does not begin with the SZDD signature is copied as it is. Expansion stops
// at the header's length; a file whose data end before that length is an error, so a
// cut download never passes for a whole one.
#pragma once
#include "platform/types.h"
#include "platform/files/files.h"

#define LZERROR_BADINHANDLE (-1)
#define LZERROR_BADOUTHANDLE (-2)
#define LZERROR_READ (-3)
#define LZERROR_WRITE (-4)
#define LZERROR_GLOBALLOC (-5)
#define LZERROR_GLOBLOCK (-6)
#define LZERROR_BADVALUE (-7)
#define LZERROR_UNKNOWNALG (-8)

#define OF_CREATE 0x1000

struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;  // the system's error code when the open failed
    WORD Reserved1;
    WORD Reserved2;
    char szPathName[128];
};

// Opens a file for LZCopy: OF_READ for a source (compressed or not), OF_CREATE for a
// target (created or truncated). Returns an LZ handle (0 or more), or a negative
// LZERROR_ value.
int LZOpenFile(const char* path, OFSTRUCT* of, WORD style);
// Copies the source to the target, expanding it when it is compressed. Returns the bytes
// written, or a negative LZERROR_ value (LZERROR_READ for a cut or malformed file,
// LZERROR_UNKNOWNALG for another method).
LONG LZCopy(int source, int dest);
void LZClose(int handle);

// The same expansion in memory, for data already loaded: `out` takes at most `outSize`
// bytes. Returns the bytes written (a copy when the data are not compressed), or a
// negative LZERROR_ value (LZERROR_BADVALUE when the expanded length exceeds outSize).
LONG pl_LzExpandBuffer(const u8* in, u32 size, u8* out, u32 outSize);
// True when the data begin with the SZDD signature.
bool pl_LzIsCompressed(const u8* in, u32 size);
