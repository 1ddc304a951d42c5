// Registry key paths and web pages.
#include "shell/reg.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/util.h"
#include "platform/process/process.h"

namespace {

// Walks registry paths one component at a time, each key opened under the one before, and starts
// programs and web pages. Reading and writing build on reg_OpenKeyPath, which returns a heap
// record owning the opened keys; the record must go back through reg_CloseKeyPath. Deletion walks
// the path by itself with its keys on the stack. reg_OpenUrl checks an address and passes a
// command line to reg_RunCommand, whose process handles stay in a shared table until a later call
// finds them ended.
struct RootName {
    const char* name;
    HKEY key;
};
const RootName kRootNames[] = {
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}, {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKEY_USERS", HKEY_USERS},
    {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {"HKEY_DYN_DATA", HKEY_DYN_DATA},
};

// Component n of the path into out (REG_COMPONENT_SIZE bytes): 1, or 0 past the last one
// or for a component too long for the buffer.
i32 component(const char* path, u32 n, char* out) {
    const char* p = path;
    for (u32 i = 0; i < n; ++i) {
        p = strchr(p, '\\');
        if (!p) return 0;
        ++p;
    }
    const char* end = strchr(p, '\\');
    size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
    if (len >= REG_COMPONENT_SIZE || (len == 0 && !end && n > 0)) return 0;
    memcpy(out, p, len);
    out[len] = 0;
    return 1;
}

// Only the text is folded to lower case, so the prefix must be given in lower case. A text shorter
// than the prefix fails at its terminating zero.
bool startsNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        if (a != b) return false;
    }
    return true;
}

u32 countComponents(const char* path) {
    if (!path || !path[0]) return 0;
    u32 n = 1;
    for (const char* p = path; *p; ++p)
        if (*p == '\\') ++n;
    // A separator at the end starts no component.
    if (path[strlen(path) - 1] == '\\') --n;
    return n;
}

// The processes started and not yet collected.
constexpr u32 kMaxRunning = 16;
HANDLE g_running[kMaxRunning];
u32 g_runningCount = 0;

void collectEnded() {
    u32 kept = 0;
    for (u32 i = 0; i < g_runningCount; ++i) {
        DWORD code = STILL_ACTIVE;
        if (GetExitCodeProcess(g_running[i], &code) && code == STILL_ACTIVE) {
            // Live handles move down over the gaps of ended ones; kept never passes i, so no
            // unvisited entry is overwritten.
            g_running[kept++] = g_running[i];
        } else {
            CloseHandle(g_running[i]);
        }
    }
    g_runningCount = kept;
}

}  // namespace

HKEY reg_RootKey(const char* name) {
    if (!name) return nullptr;
    for (const RootName& r : kRootNames)
        if (util_EqualNoCase(name, r.name)) return r.key;
    return nullptr;
}

void reg_CloseKeyPath(RegKeyPath* record) {
    if (!record) return;
    // Runs from the last key down to index 1. Index 0 is the predefined root, which was not opened
    // here.
    for (u32 i = record->count; i-- > 1;)
        if (record->parts[i].key) RegCloseKey(record->parts[i].key);
    // The record was built by placement into a byte array, so its destructor is called by hand and
    // the block is freed as bytes.
    record->~RegKeyPath();
    delete[] reinterpret_cast<u8*>(record);
}

RegKeyPath* reg_OpenKeyPath(const char* path, u32 flags) {
    if (flags & REG_PATH_DELETE) reg_DeleteKeyPath(path);
    const u32 count = countComponents(path);
    if (count < 2) return nullptr;
    char part[REG_COMPONENT_SIZE];
    if (!component(path, 0, part)) return nullptr;
    HKEY root = reg_RootKey(part);
    if (!root) return nullptr;
    const size_t length = strlen(path);
    // One block holds the record, then the components, then the text; the text comes last because
    // characters need no alignment.
    const size_t bytes = sizeof(RegKeyPath) + count * sizeof(RegKeyComponent) + length + 1;
    u8* block = new (std::nothrow) u8[bytes];
    if (!block) return nullptr;
    RegKeyPath* record = new (block) RegKeyPath{};
    record->parts = reinterpret_cast<RegKeyComponent*>(block + sizeof(RegKeyPath));
    record->path = reinterpret_cast<char*>(record->parts + count);
    memcpy(record->path, path, length + 1);
    record->count = count;
    for (u32 i = 0; i < count; ++i) record->parts[i] = RegKeyComponent{nullptr, nullptr};
    record->parts[0] = RegKeyComponent{record->path, root};
    char* p = record->path;
    for (u32 i = 1; i < count; ++i) {
        p = strchr(p, '\\');
        *p++ = 0;  // the copy holds each component as a text of its own
        record->parts[i].name = p;
        HKEY key = nullptr;
        LONG rc;
        // The component is read from the caller's path, as the copy's earlier separators have
        // already become zeros and would stop the scan.
        if (!component(path, i, part) || !part[0]) {
            rc = ERROR_FILE_NOT_FOUND;
        } else if (flags & REG_PATH_CREATE) {
            DWORD disposition = 0;
            rc = RegCreateKeyEx(record->parts[i - 1].key, part, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, &key, &disposition);
        } else {
            rc = RegOpenKeyEx(record->parts[i - 1].key, part, 0, KEY_QUERY_VALUE, &key);
        }
        if (rc != ERROR_SUCCESS) {
            // Cutting the count to i makes the close release only the keys opened so far: a
            // failure at i = 2 closes index 1 alone.
            record->count = i;
            reg_CloseKeyPath(record);
            return nullptr;
        }
        record->parts[i].key = key;
    }
    record->key = record->parts[count - 1].key;
    return record;
}

i32 reg_KeyExists(const char* path) {
    RegKeyPath* record = reg_OpenKeyPath(path, 0);
    if (!record) return 0;
    reg_CloseKeyPath(record);
    return 1;
}

i32 reg_CreateKeyPath(const char* path) {
    RegKeyPath* record = reg_OpenKeyPath(path, REG_PATH_CREATE);
    if (!record) return -1;
    reg_CloseKeyPath(record);
    return 0;
}

i32 reg_DeleteKeyPath(const char* path) {
    const u32 count = countComponents(path);
    char part[REG_COMPONENT_SIZE];
    if (count == 0 || !component(path, 0, part)) return -1;
    HKEY root = reg_RootKey(part);
    if (!root) return -1;
    // A root by itself is not deleted. The limit of 64 components must be tested before the walk,
    // since keys has room for 64 handles.
    if (count < 2) return 0;
    HKEY keys[64];
    if (count > 64) return 0;
    keys[0] = root;
    i32 result = 0;
    u32 opened = 1;
    for (u32 i = 1; i < count; ++i) {
        if (!component(path, i, part) || !part[0]) break;
        if (i == count - 1) {
            result = RegDeleteKey(keys[i - 1], part) == ERROR_SUCCESS ? 1 : 0;
            break;
        }
        DWORD disposition = 0;
        if (RegCreateKeyEx(keys[i - 1], part, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &keys[i],
                           &disposition) != ERROR_SUCCESS)
            break;
        opened = i + 1;
    }
    // For three components only keys[1] was opened: the last key is deleted by name under it, and
    // keys[0] is the root.
    for (u32 i = opened; i-- > 1;) RegCloseKey(keys[i]);
    return result;
}

i32 reg_GetString(RegKeyPath* record, const char* name, char* buffer, u32 size) {
    if (!record || !buffer || !size) return -1;
    DWORD type = REG_NONE, length = size;
    if (RegQueryValueEx(record->key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length) != ERROR_SUCCESS)
        return -1;
    if (type != REG_SZ) return -1;
    // A stored text need not carry its zero, so the buffer's last byte is set to zero whatever was
    // read.
    buffer[size - 1] = 0;
    return 0;
}

i32 reg_SetString(RegKeyPath* record, const char* name, const char* text) {
    if (!record || !text) return -1;
    const DWORD length = static_cast<DWORD>(strlen(text) + 1);
    return RegSetValueEx(record->key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), length) == ERROR_SUCCESS
               ? 0
               : -1;
}

i32 reg_WriteString(const char* path, const char* name, const char* text) {
    RegKeyPath* record = reg_OpenKeyPath(path, REG_PATH_CREATE);
    if (!record) return -1;
    i32 rc = reg_SetString(record, name, text);
    reg_CloseKeyPath(record);
    return rc;
}

u32 util_SplitQuoted(const char* text, char* buffer, size_t bufferSize, char** tokens, u32 maxTokens) {
    return static_cast<u32>(pl_SplitCommandLine(text, buffer, bufferSize, tokens, maxTokens));
}

i32 reg_RunCommand(const char* line) {
    collectEnded();
    STARTUPINFO startup{};
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = 3;  // maximised
    startup.hStdOutput = HFILE_ERROR;
    PROCESS_INFORMATION info{};
    if (!CreateProcess(nullptr, line, &startup, &info)) return -1;
    // Ended processes were collected first to free their slots. With 16 still running, the new
    // handle is closed at once and reg_RunningCommands does not count that process.
    if (g_runningCount < kMaxRunning) g_running[g_runningCount++] = info.hProcess;
    else CloseHandle(info.hProcess);
    return 0;
}

u32 reg_RunningCommands() {
    collectEnded();
    return g_runningCount;
}

i32 reg_OpenUrl(const char* address) {
    if (!address) return -1;
    if (!startsNoCase(address, "http://") && !startsNoCase(address, "https://")) return -1;
    // The address goes through a quoted command line: it may hold no quote, blank or
    // control byte (a web address has them percent-encoded).
    for (const char* p = address; *p; ++p)
        if (*p == '"' || static_cast<unsigned char>(*p) <= ' ' || *p == 127) return -1;
    char program[1024];
    if (!pl_FindProgram("xdg-open", program, sizeof program) || strchr(program, '"')) return -1;
    char line[2048];
    // snprintf returns the length it needed, so 2048 or more means the line was cut and lacks its
    // closing quote; it is not run.
    if (snprintf(line, sizeof line, "\"%s\" \"%s\"", program, address) >= static_cast<int>(sizeof line)) return -1;
    return reg_RunCommand(line);
}
