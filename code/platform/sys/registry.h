// The registry calls the game makes, over one text store for every root key:
// "$XDG_CONFIG_HOME/gunship/registry.txt" (without an absolute XDG_CONFIG_HOME:
// "$HOME/.config/gunship/"). The store holds a section per key path,
//
//     [HKEY_CURRENT_USER\Software\Gunship]
//     Name = sz:"text"
//     @ = sz:"the key's default value"
//     Size = hex(4):2a000000
//
// Key paths and value names compare without case; texts are escaped (\\, \", \n, \r,
// \t, \xHH for other control bytes), so every value comes back byte for byte. Every
// change is written to a temporary file beside the store and renamed over it: a failed
// write leaves the old store whole. A key exists while its section or a section below it
// does; the roots always exist. Main thread only.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/types.h"

struct PlRegKey;
typedef PlRegKey* HKEY;
typedef u32 REGSAM;

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)
#define HKEY_USERS ((HKEY)(uintptr_t)0x80000003u)
#define HKEY_CURRENT_CONFIG ((HKEY)(uintptr_t)0x80000005u)
#define HKEY_DYN_DATA ((HKEY)(uintptr_t)0x80000006u)

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_BINARY 3u
#define REG_DWORD 4u

#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

// Opens an existing key below the parent (a root or an opened key).
LONG RegOpenKeyEx(HKEY parent, const char* subKey, DWORD options, REGSAM access, HKEY* out);
// Opens the key, creating it (and the keys above it) when missing.
LONG RegCreateKeyEx(HKEY parent, const char* subKey, DWORD reserved, char* keyClass, DWORD options, REGSAM access,
                    void* security, HKEY* out, DWORD* disposition);
LONG RegCloseKey(HKEY key);
// Deletes a key that has no keys below it (its values go with it).
LONG RegDeleteKey(HKEY parent, const char* subKey);
// A value of the key; the name null or empty is the key's default value. With data null
// only the type and the size are given; a buffer too small gives ERROR_MORE_DATA and the
// size needed. A REG_SZ value comes with its terminating zero.
LONG RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueEx(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);

// The store in memory, as the reader gives it and the writer takes it.
struct PlRegValue {
    std::string name;
    DWORD type;
    std::string data;
};
struct PlRegSection {
    std::string path;  // "HKEY_CURRENT_USER\Software\Gunship"
    std::vector<PlRegValue> values;
};
struct PlRegStore {
    std::vector<PlRegSection> sections;
};

// Reads a store's text (CR LF or LF line ends). Lines that are no section, no value line
// or a value outside any section are skipped and counted; a value named twice in one
// section keeps the first, a section named twice is one section. The skipped count.
size_t pl_RegParse(const char* text, size_t size, PlRegStore* store);
// The store's text, LF line ends.
std::string pl_RegFormat(const PlRegStore& store);
// The store's file as this user's settings name it; empty when no folder can be named.
std::string pl_RegStorePath();
