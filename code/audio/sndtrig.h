// SndTrigMgr: sound trigger banks. A bank file holds named sounds (entries), key
// triggers and named sets; a set has up to eight layers, and each play of the set picks
// one member of every layer that suits the view (in order, at random or shuffled),
// gives it its pitch and distance levels and starts it on a free one-shot channel.
//
// Bank file (little-endian, offsets from the start of the file):
//   0  u32 header length H     4  u32 magic ("1FWL": sounds are separate files)
//   8  u32 entry count E      12  u32 trigger count T
//  16  u32 set header offset (0 = no sets)   20  u32 file-name table offset
//   H  E entries of 52 bytes, then T triggers of 12 bytes
//   set header {u32 length, u32 set count S, u32 offset of the S sets of 80 bytes}
//   layers (48 bytes) and members (28 bytes) wherever the sets and layers point
//   file-name table: E names of 256 bytes ("1FWL" banks)
// The records below keep every file offset beside the native pointers it resolves to.
#pragma once
#include "platform/types.h"

constexpr u32 SNDTRIG_MAGIC_FILES = 0x4C574631;  // the bytes "1FWL"
constexpr u32 SNDTRIG_HEADER_SIZE = 24;
constexpr u32 SNDTRIG_ENTRY_SIZE = 52;
constexpr u32 SNDTRIG_TRIGGER_SIZE = 12;
constexpr u32 SNDTRIG_SETHEADER_SIZE = 12;
constexpr u32 SNDTRIG_SET_SIZE = 80;
constexpr u32 SNDTRIG_LAYER_SIZE = 48;
constexpr u32 SNDTRIG_MEMBER_SIZE = 28;
constexpr u32 SNDTRIG_FILENAME_SIZE = 256;
constexpr u32 SNDTRIG_NAME_SIZE = 24;
constexpr u32 SNDTRIG_LAYERS = 8;
constexpr u32 SNDTRIG_MEMBERS = 8;
constexpr u32 SNDTRIG_VOICES = 8;
constexpr u32 SNDTRIG_NO_GROUP = 0xFFFFFFFFu;

// Layer flags.
constexpr u32 SNDTRIG_LAYER_USE_PAN = 0x1;
constexpr u32 SNDTRIG_LAYER_COCKPIT = 0x2;
constexpr u32 SNDTRIG_LAYER_OUTSIDE = 0x4;
constexpr u32 SNDTRIG_LAYER_ORDER = 0x10;
constexpr u32 SNDTRIG_LAYER_VIEWBIT = 0x20;
constexpr u32 SNDTRIG_LAYER_PRELOAD = 0x40;
constexpr u32 SNDTRIG_LAYER_SHUFFLE = 0x80;
constexpr u32 SNDTRIG_LAYER_CYCLING = 0x100;
// Set flag: layers must match the view's bit 5.
constexpr u32 SNDTRIG_SET_MATCH_VIEW = 0x1;

// Request flags.
constexpr u32 SNDTRIG_REQ_NO_LIMIT = 0x1;
constexpr u32 SNDTRIG_REQ_DONE_CALLBACK = 0x2;

typedef void (*SndTrigDoneFn)(void* argument);

struct SndTrigEntry {
    char name[SNDTRIG_NAME_SIZE];
    u32 dataOffset;
    u32 dataSize;  // 0 in a bank of stored sounds: the entry cannot be found
    u8 unused;
    u8 volume;   // 0 means 255
    u8 preload;  // a preloading layer names it
    u8 loaded;
    u8* sample;  // AUD1, owned by the bank
    SndTrigDoneFn done;
    void* doneArgument;
    const char* fileName;  // into the file-name table ("1FWL" banks)
};

struct SndTrigTrigger {
    u16 keys[3];
    u16 kind;  // non-zero: a set
    u16 index;
    u16 unused;
};

struct SndTrigMember {
    u32 entryIndex;
    SndTrigEntry* entry;  // null when the bank has no entries
    u32 pitchBase;   // 16.16
    u32 pitchRange;
    u32 volume;
    u32 cap;
};

struct SndTrigLayer {
    u16 memberCount;  // at most 8 used
    u16 sequence;
    u32 range;  // whole units; 0 = no distance attenuation
    u32 flags;
    u16 shuffleStart;
    u32 memberOffsets[SNDTRIG_MEMBERS];
    SndTrigMember* members[SNDTRIG_MEMBERS];
};

struct SndTrigSet {
    u32 unused;
    char name[SNDTRIG_NAME_SIZE];
    u32 pitchBase;  // 16.16
    u32 pitchRange;
    u32 layerCount;  // at most 8 used
    u32 layerOffsets[SNDTRIG_LAYERS];
    SndTrigLayer* layers[SNDTRIG_LAYERS];
    u32 maxDistance;  // whole units
    u32 flags;
};

// The in-memory bank. A cleared record is an unloaded bank; every call on it does nothing.
struct SndTrigBank {
    u32 headerLength;
    u32 magic;
    u32 entryCount;
    u32 triggerCount;
    u32 setHeaderOffset;
    u32 fileNameOffset;
    SndTrigEntry* entries;
    SndTrigTrigger* triggers;
    u32 setHeaderLength;
    u32 setCount;
    u32 setOffset;
    SndTrigSet* sets;
    char* fileNames;  // E x 256 bytes
    char fileName[SNDTRIG_FILENAME_SIZE];
    u32 fileSize;
    u32 maxPlays;   // channels one entry may hold at once; 0 = no limit
    u32 threshold;  // volume below which nothing starts
    u32 group;      // memory group of the blocks, SNDTRIG_NO_GROUP for none
    u32 loaded;
    u32 separateFiles;  // sounds are files of their own (the "1FWL" loader)
};

// What a caller asks of a play (28 bytes in the game's own form).
struct SoundPlayRequest {
    u32 pitch;  // 16.16, 0 = 1.0
    u32 pan;     // 0-255
    u32 volume;  // 0-255
    u32 flags;   // SNDTRIG_REQ_
    i32 distance;  // 16.16
    SndTrigDoneFn done;
    void* doneArgument;
};

// A trigger play: the request and the three keys after it.
struct SoundTriggerRequest {
    SoundPlayRequest request;
    u16 keys[3];
};

// The view condition: 2 cockpit, 4 outside views; 6 at start-up.
extern u32 sndtrig_Condition;

// 1 when loaded (or already loaded), 0 when the file cannot be read or is malformed (a
// line in the error log; nothing of it is kept).
int sndtrig_LoadBank(const char* name, SndTrigBank* bank, u32 group);
int sndtrig_Load(const char* name, SndTrigBank* bank);
// A bank from bytes in memory (the content tool, the tests); the bytes must stay until
// the bank is freed, as its stored sounds are read from them.
int sndtrig_LoadBankImage(const u8* image, u32 size, const char* name, SndTrigBank* bank, u32 group);
void sndtrig_FreeBank(SndTrigBank* bank);
SndTrigSet* sndtrig_FindSet(const char* name, SndTrigBank* bank);
// Voices prepared (0-8).
int sndtrig_PlaySet(SndTrigSet* set, const SoundPlayRequest* request, SndTrigBank* bank);
int sndtrig_PlaySetByName(const char* name, const SoundPlayRequest* request, SndTrigBank* bank);
SndTrigEntry* sndtrig_FindEntry(const char* name, SndTrigBank* bank);
// The entry's sound, fetched when needed; null when the entry is missing or its sound
// cannot be had.
u8* sndtrig_GetEntrySample(const char* name, SndTrigBank* bank);
// The handle, 0 (not played) or -1 (the channel limit is reached).
i32 sndtrig_PlayEntry(SndTrigEntry* entry, const SoundPlayRequest* request, SndTrigBank* bank);
i32 sndtrig_PlayEntryByName(const char* name, const SoundPlayRequest* request, SndTrigBank* bank);
// An entry of that name, else a set of that name.
i32 sndtrig_PlayByName(const char* name, const SoundPlayRequest* request, SndTrigBank* bank);
// The first trigger whose keys match plays its set or entry; -1 when none matches.
i32 sndtrig_PlayTrigger(const SoundTriggerRequest* request, SndTrigBank* bank);
// Frees the entry's sound (after its channels stop) and clears its loaded flag.
void sndtrig_FreeEntry(const char* name, SndTrigBank* bank);
void sndtrig_SetMaxPlays(u32 count, SndTrigBank* bank);
void sndtrig_SetThreshold(u32 volume, SndTrigBank* bank);
// Every loaded entry that no channel plays any more: its done callback, then its sound
// freed.
void sndtrig_FreeFinished(SndTrigBank* bank);
// The previous view condition.
u32 sndtrig_SetCondition(u32 value);
// Distance and range 16.16: 0 when the distance is not below the range; else the volume
// in bits 8 and up and a reverb level in bits 0-7.
u32 sndtrig_DistanceLevels(i64 distance, i64 range, u32 maximum, u32 cap);
// The next draw over n (0 to n - 1) of the manager's generator.
u32 sndtrig_Random(u32 n);
void sndtrig_SeedRandom(u32 state);
