// The wizard's engine: server folders, fetching one file (by FTP or from a drive) with LZ
// expansion, installing kind by kind, the resource packer, and the finish.
#pragma once
#include "platform/types.h"
#include "platform/wmsg/wmsg.h"

int ChangeServerDir(HWND window, const char* directory);
void CheckLocalDir();
// The size of the fetched file, 0 on failure (after its box). With checkSize a file whose
// size is not the listed one (when one is listed) is deleted and fails; with a hash, one
// whose BLAKE2b-256 hash (as fetched, before expansion) is another.
u32 FetchFile(HWND window, const char* remote, const char* local, u32 expectedSize, bool checkSize,
              const u8* hash = nullptr);
// True when the file's BLAKE2b-256 hash is `hash`.
bool FileHashIs(const char* path, const u8 hash[32]);
void InstallKind(u32 kind);
void DownloadPhase();
void PackResources();
void FinishUpdate(int exitCode);

// Starts a program (argv[0] a file of the working folder) with its standard output in
// `outputFile`; with wait, serves window messages until it ends. 0 started (and ended
// when waiting), -1 not started.
int RunAndCapture(const char* const* argv, bool wait, DWORD* exitCode, const char* outputFile);
// -1 not started, 0 started, or the exit code when waiting.
int RunProgram(const char* const* argv, bool wait);
// The argument vector as one text, for messages.
void JoinCommandLine(const char* const* argv, char* out, u32 size);

// Asks the game to close and waits for it as the progress page does; false when the
// person cancelled the wait. True at once without a game.
bool CloseGame();
// Stops a transfer and disconnects.
void StopServerWork();
