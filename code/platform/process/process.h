// Programs started by this one, in Windows shape, on posix_spawn; and the few things one
// process may learn of another (alive, its program's name) or ask of it (to end).
//
// A program is given as an argument vector, never as a command line a shell would split:
// argv[0] is the program's path as it stands ("./pack" is the working folder's file;
// nothing is searched on PATH), the arguments are passed unchanged.
#pragma once
#include "platform/types.h"
#include "platform/files/files.h"

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    DWORD dwProcessId;
};

#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif
#define STILL_ACTIVE 259u

// CreateProcess's start-up information: how the program's window is to show (with
// STARTF_USESHOWWINDOW; nothing here has windows to show, so it is taken and not used)
// and, with STARTF_USESTDHANDLES, a file of the file layer (_lcreat) as its standard
// output; its standard input and error are always this process's.
struct STARTUPINFO {
    DWORD dwFlags;
    WORD wShowWindow;
    HFILE hStdOutput;
};
#define STARTF_USESHOWWINDOW 0x1u
#define STARTF_USESTDHANDLES 0x100u

// Starts the program of a command line: the line is split into tokens at blanks outside
// double quotes (the quotes are dropped; no shell reads it), the first token is the
// program as pl_CreateProcess takes it, or `applicationName` when that is given. Every
// other handle of this process stays closed in the program, whose environment is as
// pl_CreateProcess gives it. FALSE when the line holds no token or the program could not
// be started.
BOOL CreateProcess(const char* applicationName, const char* commandLine, const STARTUPINFO* startup,
                   PROCESS_INFORMATION* info);
// Splits a command line as CreateProcess does: each token is copied zero-terminated into
// `buffer` (bufferSize bytes) and its start stored in the next of `tokens` (room for
// maxTokens). The count of tokens stored; a token that does not fit ends the split.
size_t pl_SplitCommandLine(const char* text, char* buffer, size_t bufferSize, char** tokens, size_t maxTokens);

// The whole path of a program found by name on PATH (a name with a '/' is taken as it
// stands when it can be run); false when there is none.
bool pl_FindProgram(const char* name, char* path, size_t size);

// Starts the program. With `stdoutPath` its standard output goes to that file (created,
// or truncated when it exists); its other standard handles are this process's. FALSE
// when the program could not be started (missing, not executable, no memory). The child
// has this process's environment, with a note of this process for pl_CreatorProcess.
BOOL pl_CreateProcess(const char* const* argv, const char* stdoutPath, PROCESS_INFORMATION* info);
// WAIT_OBJECT_0 once the process has ended, WAIT_TIMEOUT when it still runs after `ms`
// milliseconds (INFINITE: no limit), WAIT_FAILED for a bad handle.
DWORD WaitForSingleObject(HANDLE process, DWORD ms);
// The exit code of an ended process (a process ended by a signal gives 128 plus the
// signal's number), STILL_ACTIVE while it runs.
BOOL GetExitCodeProcess(HANDLE process, DWORD* code);
// Forgets the handle; the process runs on when it has not ended.
BOOL CloseHandle(HANDLE process);

// True while process `pid` exists and has not ended (an ended process that its parent
// has not yet collected counts as ended).
bool pl_ProcessAlive(DWORD pid);
// The file name (without folders) of the program process `pid` runs; false when the
// process is gone or its program cannot be read.
bool pl_ProcessProgramName(DWORD pid, char* name, size_t size);
// Asks process `pid` to end (SIGTERM). False when it is gone or may not be signalled.
bool pl_AskProcessToEnd(DWORD pid);
// This process's id.
DWORD GetCurrentProcessId();
// The id of the process that started this one; once that one has ended, the id of the
// process that took this one over.
DWORD pl_ParentProcessId();
// The whole path of the program process `pid` runs; false when the process is gone or its
// program cannot be read.
bool pl_ProcessProgramPath(DWORD pid, char* path, size_t size);
// The process that started this one with pl_CreateProcess or CreateProcess, as it was
// then: its id and its program's whole path, known even once it has ended (as Windows
// keeps a process's parent id); a program that hands over to another and ends at once is
// still found. False when this process was started otherwise.
bool pl_CreatorProcess(DWORD* pid, char* path, size_t size);
