// FileMgr: the one road to the game's data. The "Ex" operations find a file on disk or
// in the mounted PFF archives, in the lookup order the disk-first switch sets; the
// plain operations work on disk files through one current handle. One file is open
// at a time: an "Ex" open, its reads and seeks and its close are not interleaved
// with another open.
#pragma once
#include "platform/types.h"

struct PffArchive;

constexpr int FILE_SLOT_COUNT = 16;
// Longest path file_StripPath keeps (a longer file name gives the empty text).
constexpr u32 FILE_STRIP_MAX = 259;

struct FileState {
    i32 currentHandle;       // disk handle of the current file, or the archive's while an entry is read
    u32 lastSize;            // size of the last whole file loaded
    PffArchive* primary;     // searched right after the disk; null unless set
    u32 stripPath;           // archive lookups use only the file name and extension
    u32 primaryEntryOpen;    // the current file is an entry of the primary archive
    u32 diskFirst;           // lookup order, see file_SetDiskFirst
    u32 errorFlag;           // 1 when the last disk operation failed
    u32 reportSwitch;        // failed lookups show a message box
    PffArchive* slots[FILE_SLOT_COUNT];
    u32 slotEntryOpen;       // the current file is an entry of a mounted archive
    u32 slotIndex;
    PffArchive** slotPointer;
    u32 mountedCount;
};

extern FileState g_FileState;

int file_Init();
// With the switch on the disk is searched first, then the primary archive, then the
// slots; with it off the archives only, and the disk only when no archive is present.
// Gives the previous value.
u32 file_SetDiskFirst(u32 value);
void file_SetStripPath(u32 value);
void file_SetOpenLog(u32 value);

// Lookup-order operations.
int file_ExistsEx(const char* name);
i32 file_OpenEx(const char* name);
i32 file_ReadEx(void* buffer, u32 count);
i32 file_SeekEx(i32 offset, int origin);
void file_CloseEx();
i32 file_FileSizeEx(const char* name);
// The whole file in a new block of the current arena, or null (missing, unreadable, or
// out of memory; after the last the search stops).
void* file_LoadFileEx(const char* name);
// The whole file (archive entries descrambled) into a buffer of `capacity` bytes, or
// with a null buffer only its size. -1 when it is missing or unreadable, and when it is
// larger than the buffer (grown since its size was taken): then nothing is written and
// the search ends at the place that has it, without an error report.
i32 file_RawLoaderEx(const char* name, void* buffer, u32 capacity);
i32 file_RawLoadBlockEx(const char* name, void* buffer, u32 offset, u32 length);
// file_RawLoaderEx for a whole read: -1 without a buffer.
i32 file_RawLoadWholeEx(const char* name, void* buffer, u32 capacity);

// Disk operations on the current handle.
int file_Exists(const char* name);
i32 file_Open(const char* name);
i32 file_OpenWrite(const char* name);
i32 file_OpenAppend(const char* name);
i32 file_Create(const char* name);
// Bytes transferred, or -1; fewer than asked sets the error flag.
i32 file_Read(void* buffer, u32 count);
i32 file_Write(const void* buffer, u32 count);
i32 file_Seek(i32 offset, int origin);
void file_Close();
void* file_LoadFile(const char* name);
i32 file_FileSize(const char* name);
// The size, and the whole file read into a non-null buffer of `capacity` bytes; -1 when
// it is missing or unreadable (error flag 1), or larger than the buffer (error flag 0,
// nothing written).
i32 file_RawLoader(const char* name, void* buffer, u32 capacity);
i32 file_RawLoadBlock(const char* name, void* buffer, u32 offset, u32 length);
// Writes the whole file through a temporary file beside it, renamed over the old one,
// so a failed save leaves the old file whole.
int file_SaveFile(const char* name, const void* buffer, u32 length);
int file_Delete(const char* name);
// The file name and extension of a path, in one buffer shared by all calls.
const char* file_StripPath(const char* path);
// One line of "_filelog.txt" when the open log is on.
void file_LogOpen(const char* name, int fromArchive);
void file_ReportOpenError(const char* name, const char* operation);

// Archives.
void file_MountArchive(int slot, PffArchive* archive);
void file_UnmountArchive(int slot);
PffArchive* file_GetArchiveSlot(int slot);
void file_AddArchive(PffArchive* archive);
void file_RemoveFirstArchive();
void file_RemoveLastArchive();
void file_ClearArchives();
void file_SetPrimaryArchive(PffArchive* archive);
void file_ClearPrimaryArchive();
int file_FindFirst();
const char* file_FindNext(const char* pattern);
// `*` any run (also none), `+` one or more characters, `?` one character, `#` one
// digit, `@` one letter; other characters equal without ASCII case.
int file_WildcardMatch(const char* name, const char* pattern);
