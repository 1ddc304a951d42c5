// Recordings: a header with the set-up values that shape a mission and its local player,
// then every game command of the local player as a 20-byte record. Little-endian, no
// padding. Main thread only.
#pragma once
#include <cstdio>

#include "platform/types.h"
#include "shell/inputcmd.h"

constexpr u32 REC_HEADER_BYTES = 92;
constexpr u32 REC_RECORD_BYTES = 20;
constexpr u32 REC_NAME = 16;
constexpr u32 REC_PATH = 36;

struct RecHeader {
    char playerName[REC_NAME];  // always terminated when read
    u32 faceId;
    u32 faceValue;
    char missionPath[REC_PATH];
    u32 profileValues[6];
    u32 missionFlags;
    u32 positionIcons;
};

// The header from the set-up values / back into them.
void rec_HeaderFromSetup(RecHeader* header);
void rec_HeaderToSetup(const RecHeader* header);
void rec_EncodeHeader(const RecHeader* header, u8* out);
// Always gives a header with both texts terminated within their fields.
void rec_DecodeHeader(const u8* in, RecHeader* header);
void rec_EncodeRecord(const GameCommand* command, u8* out);
void rec_DecodeRecord(const u8* in, GameCommand* command);

// The set-up's header to the open recording.
void rec_WriteHeader(FILE* file);
void rec_WriteRecord(FILE* file, const GameCommand* command);
// The next record; 0 on a short read.
u32 rec_ReadRecord(FILE* file, GameCommand* command);
// Opens a recording for playback: the header read and put into the set-up, the first
// record read. A file that does not open or holds less than a header and a record
// starts no playback and changes nothing; 1 when playback starts.
u32 rec_OpenPlayback(const char* name);
