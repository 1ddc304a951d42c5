// pffmgr: PFF archives, single files holding many game files ("entries") behind a
// table of fixed-size records, each entry found by its name without case.
#pragma once
#include "platform/types.h"

constexpr u32 PFF_HEADER_SIZE = 20;    // the header words the reader keeps
constexpr u32 PFF_SLOT_SIZE = 36;      // an entry record in memory
constexpr u32 PFF_NAME_SIZE = 20;      // name bytes of a slot, NUL included
constexpr u32 PFF_RECORD_MIN = 17;     // four words and at least a NUL
constexpr u32 PFF_LOOKUP_MAX = 31;     // longest name a lookup takes
constexpr u32 PFF_PATH_SIZE = 128;
constexpr u32 PFF_OLD_RECORD_SIZE = 16;
constexpr u32 PFF_OLD_NAME_BYTES = 12;
constexpr u32 PFF_FLAG_SCRAMBLED = 0x1;

// File layout: u32 words, little-endian, at offset 0.
struct PffHeader {
    u32 length;        // header length in bytes
    u32 reserved;      // not interpreted
    u32 count;         // entry count (in memory: the entries kept)
    u32 recordLength;  // bytes per entry record in the file
    u32 tableOffset;   // entry table offset from the start of the file
};

// One slot of the in-memory table: the first 36 bytes of a record (rest skipped).
struct PffEntry {
    u32 flags;   // bit 0: stored scrambled
    u32 offset;  // data offset from the start of the file
    u32 size;
    u32 unused;
    char name[PFF_NAME_SIZE];  // NUL-terminated; upper-cased by pff_Open
};
static_assert(sizeof(PffEntry) == PFF_SLOT_SIZE, "entry slots are 36 bytes");

struct PffArchive {
    i32 handle;
    char path[PFF_PATH_SIZE];
    PffHeader header;
    PffEntry* entries;      // header.count slots
    PffEntry* current;      // the entry opened last
    PffEntry* findCursor;   // next entry for pff_FindNext
    u32 findIndex;
    u32 position;           // read position inside the current entry
    u32 open;
    u32 lastLoadSize;
    u32 errorFlag;          // 1 when the last lookup failed
    u32 reportSwitch;       // a failed entry open shows a message box
    u32 sorted;             // names upper-cased and sorted (binary search); 0 for the older layout
};

// A record in SYSMEM, or null when the file is missing, unreadable or malformed. Entries
// whose data do not lie inside the file, or whose names do not end inside their slot,
// are left out.
PffArchive* pff_Open(const char* path);
// The older layout: entry count at offset 12, then count + 1 records of a masked
// 12-byte name and a data offset (the last holding the end offset), in stored order.
PffArchive* pff_OpenOld(const char* path);
void pff_Close(PffArchive* archive);
PffEntry* pff_FindEntry(const char* name, PffArchive* archive);
int pff_Exists(const char* name, PffArchive* archive);
int pff_OpenEntry(const char* name, PffArchive* archive);
// Reads and seeks stay inside the current entry.
i32 pff_Read(void* buffer, u32 count, PffArchive* archive);
i32 pff_Seek(i32 offset, int origin, PffArchive* archive);
// The whole entry, descrambled when flagged, in a new block of the current arena.
void* pff_LoadEntry(const char* name, PffArchive* archive);
// The whole entry, descrambled when flagged, into a buffer of `capacity` bytes; with a
// null buffer only its size. -1 when it is missing or unreadable, and when it is larger
// than the buffer: then nothing is written, and the error flag stays 0 (the archive has
// the entry).
i32 pff_RawLoad(const char* name, void* buffer, u32 capacity, PffArchive* archive);
// Up to `length` stored bytes from `offset` of the entry; the bytes read, or -1.
i32 pff_RawLoadBlock(const char* name, void* buffer, u32 offset, u32 length, PffArchive* archive);
i32 pff_EntrySize(const char* name, PffArchive* archive);
int pff_FindFirst(PffArchive* archive);
const char* pff_FindNext(PffArchive* archive, const char* pattern);
// 0 mounted; 1 the primary archive (tried as given, then in the directory) is missing;
// 2 the secondary one is.
int pff_MountGameArchives(const char* primary, const char* secondary, const char* directory);
void pff_UnmountGameArchives();
// Scrambles or descrambles (the same stream) a whole entry's bytes.
void pff_Descramble(void* buffer, u32 length);

// ---- Writing (the content tool and the tests) ----
struct PffSource {
    const char* name;
    const void* data;
    u32 size;
    u32 flags;  // PFF_FLAG_SCRAMBLED: stored scrambled
};

// Writes an archive: header, table of `recordLength`-byte records in the given order,
// then the data. Names must be unique without case, non-empty and short enough for the
// record (at most 19 characters, fewer in records under 36 bytes). The file is written
// beside the target and renamed over it. 0, or -1 with the reason in *why.
int pff_WriteArchive(const char* path, const PffSource* entries, u32 count, u32 recordLength, const char** why);
// The older layout: names of at most 12 characters, no scrambling.
int pff_WriteOldArchive(const char* path, const PffSource* entries, u32 count, const char** why);
// The longest name a record of that length holds.
u32 pff_MaxNameLength(u32 recordLength);

// ---- Editing an archive in place (the resource packer) ----
// A record as the archive stores it; `time` is the record's unused word, where the packer
// keeps the modification time of the file an entry was made from.
struct PffTableEntry {
    u32 flags;
    u32 offset;
    u32 size;
    u32 time;
    char name[PFF_NAME_SIZE];
};

// The table of an archive that is whole: every record's name ends inside the record and
// every entry lies inside the file (an archive the reader would read only in part is
// refused, so that no edit drops an entry). *entries comes from malloc (free it). 0, or -1
// with the reason in *why.
int pff_ReadTable(const char* path, PffTableEntry** entries, u32* count, u32* recordLength, const char** why);
// Adds the bytes of the file `source` as entry `name`, or replaces the entry of that name
// (without case), with `time` in its record. The data and a new table go after the end
// of the archive and only then does the header name the new table, so until that one
// write the archive is as it was; a failure cuts the file back and leaves it so. A
// missing archive is made (36-byte records). 0, or -1 with the reason.
int pff_AddFile(const char* path, const char* name, const char* source, u32 time, const char** why);
// Rewrites the archive with only the data its table names, through a file beside it that
// replaces it once whole. 0, or -1 with the reason (the archive is then untouched).
int pff_Compact(const char* path, const char** why);
