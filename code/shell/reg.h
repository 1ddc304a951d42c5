// Registry access by text paths whose first component names the root key, and the
// opening of a web page with the desktop's browser. The registry is the platform's text
// store (one for every root); the web page opens with "xdg-open". Main thread only.
#pragma once
#include <cstddef>

#include "platform/sys/registry.h"
#include "platform/types.h"

// Components are copied into buffers of this size.
constexpr u32 REG_COMPONENT_SIZE = 512;
// reg_OpenKeyPath flags.
constexpr u32 REG_PATH_CREATE = 1;  // create missing keys with full access, else open for reading
constexpr u32 REG_PATH_DELETE = 2;  // delete the path first

struct RegKeyComponent {
    const char* name;  // in the record's copy of the path
    HKEY key;          // the first component's is the root key
};

// An opened path: one heap block holding the record, its components and the path text.
struct RegKeyPath {
    char* path;
    HKEY key;  // the last component's key
    u32 count;
    RegKeyComponent* parts;
};

// The root key of a root name (without case); null for another name.
HKEY reg_RootKey(const char* name);
// Null when the path has fewer than 2 components, names no root, or a key does not open.
RegKeyPath* reg_OpenKeyPath(const char* path, u32 flags);
void reg_CloseKeyPath(RegKeyPath* record);
// 1 when every key of the path opens for reading, else 0.
i32 reg_KeyExists(const char* path);
// 0 when every key was created or opened with full access, else -1.
i32 reg_CreateKeyPath(const char* path);
// 1 deleted, 0 the deletion failed, -1 an unknown root or an empty path.
i32 reg_DeleteKeyPath(const char* path);
// 0 when the value was read and is a text, else -1.
i32 reg_GetString(RegKeyPath* record, const char* name, char* buffer, u32 size);
// 0 when the text was stored, else -1.
i32 reg_SetString(RegKeyPath* record, const char* name, const char* text);
i32 reg_WriteString(const char* path, const char* name, const char* text);
// Starts the program of a command line (split as util_SplitQuoted does, no shell) and
// does not wait for it; its end is collected by a later call. 0 started, else -1.
i32 reg_RunCommand(const char* line);
// Opens an http or https address with "xdg-open": 0, or -1 for any other address (a
// leading '-' would be an option to xdg-open), or when it cannot be started.
i32 reg_OpenUrl(const char* address);
// Splits the text at white space outside double quotes (a '"' toggles quoting and is
// dropped); each token is copied zero-terminated into the buffer (bufferSize bytes) and
// its start stored in the next pointer (room for maxTokens). The number of tokens; 0 for
// an empty or null text. A token that does not fit ends the split.
u32 util_SplitQuoted(const char* text, char* buffer, size_t bufferSize, char** tokens, u32 maxTokens);
// The processes reg_RunCommand started that have not ended yet.
u32 reg_RunningCommands();
