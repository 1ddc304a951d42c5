// More Windows-shaped file calls: the error code of the last failed call, copies, times,
// attributes, temporary names, drive letters, and the executable mark.
#pragma once
#include "platform/types.h"
#include "platform/files/files.h"

// Error codes as Windows numbers them; a Linux error without a Windows match is reported
// as 0x20000000 (the bit Windows leaves to applications) plus its errno value.
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_WRITE_PROTECT 19u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_HANDLE_DISK_FULL 39u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_INVALID_NAME 123u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u

// The code of the last failed call of this thread: these calls, those of files.h and of
// the process layer leave the system's error behind them. Read it right after the call.
DWORD GetLastError();

// Copies a file; with failIfExists an existing target is left alone and the call fails.
// The target gets the source's bytes only: a failed copy removes the partial target.
BOOL CopyFile(const char* from, const char* to, BOOL failIfExists);

#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
// The attributes of a file or folder; INVALID_FILE_ATTRIBUTES when it is missing.
DWORD GetFileAttributes(const char* path);

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };
BOOL GetFileAttributesEx(const char* path, GET_FILEEX_INFO_LEVELS level, void* data);

// Sets the times of an open file; a null time is left as it is.
BOOL SetFileTime(HFILE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write);

// FILETIME (100 ns steps since 1601) and Unix seconds.
FILETIME pl_FileTimeFromUnix(u64 seconds);
u64 pl_UnixFromFileTime(const FILETIME& ft);

// A temporary file's name in `folder`: the first three characters of the prefix, four
// hexadecimal digits and ".TMP". With unique 0 the file is created (empty, and never over
// an existing one) and the number is the one that was free; otherwise the name is made of
// `unique` and nothing is created. Returns the number, 0 on failure.
UINT GetTempFileName(const char* folder, const char* prefix, UINT unique, char* out);

// Linux has no drive letters: a path "X:\rest" names the folder in the environment
// variable GUNSHIP_DRIVE_X, then rest. False when the path has no drive letter, the
// variable is unset or empty, or the result does not fit.
bool pl_MapDrivePath(const char* path, char* out, size_t size);

// Marks a file as a program (executable by those who may read it).
BOOL pl_MarkExecutable(const char* path);
