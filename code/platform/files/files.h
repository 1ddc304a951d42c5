// Windows-shaped file calls on POSIX. Paths are the game's: `\` (or `/`) separates
// folders, and each component that does not exist under its exact name is matched
// without regard to ASCII case against the folder's entries.
#pragma once
#include "platform/types.h"

typedef int HFILE;
typedef void* HANDLE;

constexpr HFILE HFILE_ERROR = -1;
#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// _lopen access and sharing modes. Sharing is not enforced on Linux.
constexpr int OF_READ = 0x0000;
constexpr int OF_WRITE = 0x0001;
constexpr int OF_READWRITE = 0x0002;
constexpr int OF_SHARE_COMPAT = 0x0000;
constexpr int OF_SHARE_EXCLUSIVE = 0x0010;
constexpr int OF_SHARE_DENY_WRITE = 0x0020;
constexpr int OF_SHARE_DENY_READ = 0x0030;
constexpr int OF_SHARE_DENY_NONE = 0x0040;

// _llseek origins.
constexpr int FILE_BEGIN = 0;
constexpr int FILE_CURRENT = 1;
constexpr int FILE_END = 2;

// File attributes (_lcreat takes 0 normal, 1 read-only; the find calls report them).
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Opens an existing file; HFILE_ERROR when it is missing or cannot be opened.
HFILE _lopen(const char* path, int mode);
// Creates a file, or truncates the existing one (matched without case), for writing.
HFILE _lcreat(const char* path, int attribute);
// Bytes read (fewer only at the end of the file), or (UINT)HFILE_ERROR.
UINT _lread(HFILE file, void* buffer, UINT count);
// Bytes written, or (UINT)HFILE_ERROR.
UINT _lwrite(HFILE file, const char* buffer, UINT count);
long _hwrite(HFILE file, const char* buffer, long count);
// The new position from the start, or HFILE_ERROR (a target before the start fails).
LONG _llseek(HFILE file, LONG offset, int origin);
// 0, or HFILE_ERROR.
HFILE _lclose(HFILE file);
// Forces the written data of an open file to the disk: 0, or -1.
int _commit(HFILE file);

BOOL DeleteFile(const char* path);
// Renames a file; with MOVEFILE_REPLACE_EXISTING an existing target is replaced at once.
BOOL MoveFileEx(const char* from, const char* to, DWORD flags);

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];
};

// Searches one folder for names that match the last component of the pattern (`*` any
// run, `?` one character, without case). Entries come in name order (ASCII, without
// case); "." and ".." are not reported. INVALID_HANDLE_VALUE when nothing matches.
HANDLE FindFirstFile(const char* pattern, WIN32_FIND_DATA* data);
BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data);
BOOL FindClose(HANDLE find);

// The Linux path a game path names: separators mapped and every existing component
// given its name on disk. Components that do not exist stay as written. False when
// the path is too long.
bool pl_ResolvePath(const char* path, char* out, size_t outSize);
