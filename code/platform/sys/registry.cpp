// The registry over one text file. Each call reads the store afresh, so two programs of
// the user (the game and its update wizard) see each other's changes.
#include "platform/sys/registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/internal/pl_io.h"

// Keeps the registry as sections of one text file, each named by a key's full path and holding its
// values. A call turns its handle and sub-key into such a path, parses the file into a PlRegStore,
// looks up or changes entries there, and writes the whole store back after a change. An open
// handle is just a stored path and holds no file or lock. A key exists while a section lies at or
// below its path, so parent keys need no sections of their own. Calls that write give up when the
// store cannot be read, rather than replace it with an empty one.
struct PlRegKey {
    std::string path;
};

namespace {

// A predefined key: its handle value and the name that begins its paths.
struct Root {
    const char* name;
    uintptr_t value;
};
// These handles are plain numbers, not pointers, so they must be recognised before a handle is
// treated as a PlRegKey.
const Root kRoots[] = {
    {"HKEY_CLASSES_ROOT", 0x80000000u}, {"HKEY_CURRENT_USER", 0x80000001u},  {"HKEY_LOCAL_MACHINE", 0x80000002u},
    {"HKEY_USERS", 0x80000003u},        {"HKEY_CURRENT_CONFIG", 0x80000005u}, {"HKEY_DYN_DATA", 0x80000006u},
};

// Folds ASCII letters only and ignores the locale; other bytes compare as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool sameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// True when `path` is `base` or lies below it.
bool atOrBelow(const std::string& path, const std::string& base) {
    if (path.size() < base.size()) return false;
    if (!sameNoCase(path.substr(0, base.size()), base)) return false;
    // The next character must be a separator, or "HKEY_USERS\Foobar" would count as lying below
    // "HKEY_USERS\Foo".
    return path.size() == base.size() || path[base.size()] == '\\';
}

// The path of a key: its parent's and the sub-key's components, separators single, none
// at either end. False for an unknown handle or an empty component.
bool keyPath(HKEY parent, const char* subKey, std::string* out) {
    const uintptr_t h = reinterpret_cast<uintptr_t>(parent);
    out->clear();
    for (const Root& r : kRoots)
        if (r.value == h) *out = r.name;
    if (out->empty()) {
        // No root matched, so the handle must be a PlRegKey. Null and small numbers are turned
        // away before the pointer is followed.
        if (!parent || h < 0x100000u) return false;
        *out = parent->path;
    }
    // Without a sub-key the path is that of the handle itself; the value calls use it this way.
    if (!subKey) return true;
    std::string part;
    for (const char* p = subKey;; ++p) {
        if (*p == '\\' || *p == 0) {
            // Empty components are passed over, which tidies the separators: HKEY_USERS with
            // "\A\\B\" gives "HKEY_USERS\A\B".
            if (!part.empty()) *out += "\\" + part;
            part.clear();
            if (!*p) break;
        } else {
            part.push_back(*p);
        }
    }
    return true;
}

// Section paths: '%' and control bytes as %HH (a component never holds a '\\').
std::string escapePath(const std::string& s) {
    std::string out;
    char hex[8];
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // A line break in a path would end its header line early. '%' is escaped as well so that
        // the text can be undone without doubt: "50%" becomes "50%25".
        if (c == '%' || c < 32 || c == 127) {
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// Declared ahead because unescapePath uses it before its definition.
int hexDigit(char c);

// Undoes escapePath; false for a '%' without two hexadecimal digits after it, with `out` then
// holding only part of the text.
bool unescapePath(const std::string& s, std::string* out) {
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out->push_back(s[i]);
            continue;
        }
        if (i + 2 >= s.size()) return false;
        const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

// Makes text fit on one line of the file. `name` adds the characters that would mislead
// pl_RegParse to the left of the '=': '=' and ';', a leading '[', blanks at the ends that trim
// would remove, and a lone "@", which stands for the unnamed value.
std::string escape(const std::string& s, bool name) {
    std::string out;
    char hex[8];
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 32 || c == 127 ||
                 (name && (c == '=' || c == ';' || ((c == ' ' || c == '[') && i == 0) || (c == ' ' && i + 1 == s.size()) ||
                           (c == '@' && s.size() == 1)))) {
            // The name "a=b" is written as a\x3Db, so the first '=' on the line is still the one
            // that parts name from value.
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes escape(); false for a broken escape.
bool unescape(const std::string& s, std::string* out) {
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out->push_back(s[i]);
            continue;
        }
        // Steps on to the character after the backslash; a backslash at the very end has none and
        // is an error.
        if (++i >= s.size()) return false;
        switch (s[i]) {
        case '\\': out->push_back('\\'); break;
        case '"': out->push_back('"'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'x': {
            // Both digits must be there: "\x4" at the end of the text is refused.
            if (i + 2 >= s.size()) return false;
            const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out->push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Strips blanks and tabs from both ends; a text of nothing else becomes empty.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// The pointer is good only until `sections` grows or shrinks, since it points into the vector.
PlRegSection* findSection(PlRegStore* store, const std::string& path) {
    for (PlRegSection& s : store->sections)
        if (sameNoCase(s.path, path)) return &s;
    return nullptr;
}

// The unnamed value is found with an empty name. The pointer lasts only as long as `values` is not
// changed.
PlRegValue* findValue(PlRegSection* section, const std::string& name) {
    for (PlRegValue& v : section->values)
        if (sameNoCase(v.name, name)) return &v;
    return nullptr;
}

// A value's text after "=": sz:"..." or hex(T):bytes.
bool parseValue(const std::string& text, PlRegValue* v) {
    // Five characters are the least, sz:"" with nothing inside; the length test also keeps a
    // single quote from serving as both the opening and the closing one.
    if (text.size() >= 5 && text.compare(0, 4, "sz:\"") == 0 && text.back() == '"') {
        v->type = REG_SZ;
        return unescape(text.substr(4, text.size() - 5), &v->data);
    }
    if (text.compare(0, 4, "hex(") != 0) return false;
    size_t close = text.find("):", 4);
    // The type starts at index 4, so a bracket at 14 at the latest allows one to ten digits,
    // enough for 4294967295.
    if (close == std::string::npos || close == 4 || close > 14) return false;
    // Ten digits can exceed 32 bits, as 9999999999 does. The wider type holds them until the range
    // check below.
    u64 type = 0;
    for (size_t i = 4; i < close; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        type = type * 10 + static_cast<u64>(text[i] - '0');
    }
    if (type > 0xFFFFFFFFu) return false;
    v->type = static_cast<DWORD>(type);
    const std::string bytes = text.substr(close + 2);
    // Two digits make a byte, so an odd count cannot be right. No digits at all are fine and give
    // an empty value.
    if (bytes.size() % 2) return false;
    v->data.clear();
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const int hi = hexDigit(bytes[i]), lo = hexDigit(bytes[i + 1]);
        if (hi < 0 || lo < 0) return false;
        v->data.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

// Loads the whole file. Lines that pl_RegParse has to skip do not make this fail.
bool readStore(PlRegStore* store) {
    store->sections.clear();
    const std::string path = pl_RegStorePath();
    if (path.empty()) return false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // No file yet is an empty registry and succeeds; any other failure to open it does not.
    if (fd < 0) return errno == ENOENT;
    std::string text;
    char buf[4096];
    for (;;) {
        long n = pl_ReadFully(fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        // A block that is not full is taken as the end of the file.
        if (static_cast<size_t>(n) < sizeof buf) break;
    }
    close(fd);
    pl_RegParse(text.data(), text.size(), store);
    return true;
}

// Makes one level only, open to the user alone; the folder above must exist.
bool makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return true;
    struct stat st;
    // EEXIST can also mean a plain file of that name, so the path is checked to be a folder,
    // directly or through a link.
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes a new file beside the store and renames it into place, so a reader sees either the old
// contents or the new, not half of them.
bool writeStore(const PlRegStore& store) {
    const std::string path = pl_RegStorePath();
    if (path.empty()) return false;
    // For /home/u/.config/gunship/registry.txt, `folder` is /home/u/.config/gunship and `base` is
    // /home/u/.config. The outer one has to be made first.
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string base = folder.substr(0, folder.rfind('/'));
    if (!makeFolder(base) || !makeFolder(folder)) return false;
    const std::string text = pl_RegFormat(store);
    const std::string temp = path + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // fsync comes before the rename, so that the new name does not reach the disk ahead of the
    // data.
    bool ok = pl_WriteFully(fd, text.data(), text.size()) == static_cast<long>(text.size()) && fsync(fd) == 0;
    // close stands first in the condition so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    // The old store is still in place at this point; only the unfinished copy is removed.
    if (!ok) unlink(temp.c_str());
    return ok;
}

// With the single section "HKEY_USERS\A\B", the key "HKEY_USERS\A" exists too.
bool keyExists(const PlRegStore& store, const std::string& path) {
    if (path.find('\\') == std::string::npos) return true;  // a root
    for (const PlRegSection& s : store.sections)
        if (atOrBelow(s.path, path)) return true;
    return false;
}

}  // namespace

std::string pl_RegStorePath() {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored and HOME is used instead. If that is not absolute
    // either, the result is empty, and readStore and writeStore both fail on it.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = getenv("HOME");
        if (!home || home[0] != '/') return std::string();
        base = std::string(home) + "/.config";
    }
    return base + "/gunship/registry.txt";
}

// Reads what it can and returns the number of lines it had to skip. Blank lines and comments are
// not counted.
size_t pl_RegParse(const char* text, size_t size, PlRegStore* store) {
    store->sections.clear();
    size_t skipped = 0;
    PlRegSection* current = nullptr;
    size_t pos = 0;
    while (text && pos < size) {
        size_t end = pos;
        while (end < size && text[end] != '\n') ++end;
        std::string line(text + pos, end - pos);
        // Steps over the line break; after a last line without one, `pos` lies past `size` and the
        // loop ends.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            std::string path;
            // The test for ']' comes first: a line of just "[" fails it, so substr is not given a
            // wrapped length.
            if (line.back() != ']' || !unescapePath(line.substr(1, line.size() - 2), &path) || path.empty()) {
                ++skipped;
                // Without this, the values under a bad header would be added to the section before
                // it. They are skipped and counted instead.
                current = nullptr;
                continue;
            }
            // The path as a key path: a known root and non-empty components.
            std::string root = path.substr(0, path.find('\\'));
            bool known = false;
            for (const Root& r : kRoots)
                if (sameNoCase(root, r.name)) known = true;
            // keyPath builds no path with a doubled or trailing separator, so a section named that
            // way could not be reached by any key.
            bool clean = known && path.back() != '\\' && path.find("\\\\") == std::string::npos;
            if (!clean) {
                ++skipped;
                current = nullptr;
                continue;
            }
            // A header that appears twice continues the earlier section, whatever its case.
            current = findSection(store, path);
            if (!current) {
                store->sections.push_back(PlRegSection{path, {}});
                // Taken after the push, which may have moved the sections in memory.
                current = &store->sections.back();
            }
            continue;
        }
        // The first '=' parts name and value: escape() hides one in a name, while one in the data
        // may stand as it is.
        const size_t eq = line.find('=');
        PlRegValue v;
        std::string rawName = eq == std::string::npos ? std::string() : trim(line.substr(0, eq));
        if (!current || eq == std::string::npos || rawName.empty() || !parseValue(trim(line.substr(eq + 1)), &v)) {
            ++skipped;
            continue;
        }
        // The bare "@" is tested before unescaping; a value really named "@" is stored as \x40.
        if (rawName == "@") v.name.clear();
        else if (!unescape(rawName, &v.name)) {
            ++skipped;
            continue;
        }
        // The first of two values with the same name wins; the later one is dropped and not
        // counted as skipped.
        if (!findValue(current, v.name)) current->values.push_back(v);
    }
    return skipped;
}

// Writes the form that pl_RegParse reads, with sections and values in their stored order. Comments
// from the file are not in the store, so the next write drops them.
std::string pl_RegFormat(const PlRegStore& store) {
    std::string out;
    char hex[4];
    for (const PlRegSection& s : store.sections) {
        out += "[" + escapePath(s.path) + "]\n";
        for (const PlRegValue& v : s.values) {
            out += v.name.empty() ? std::string("@") : escape(v.name, true);
            // Only REG_SZ is written as text. Other types become hexadecimal so that zero bytes
            // survive: type 4 with the bytes 01 00 00 00 gives hex(4):01000000.
            if (v.type == REG_SZ) {
                out += " = sz:\"" + escape(v.data, false) + "\"\n";
            } else {
                out += " = hex(" + std::to_string(v.type) + "):";
                for (char c : v.data) {
                    snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
                    out += hex;
                }
                out += "\n";
            }
        }
        out += "\n";
    }
    return out;
}

// Opens a key that exists; the new handle must be given to RegCloseKey, even when it was opened
// from a root without a sub-key.
LONG RegOpenKeyEx(HKEY parent, const char* subKey, DWORD, REGSAM, HKEY* out) {
    if (!out) return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    std::string path;
    if (!keyPath(parent, subKey, &path)) return ERROR_INVALID_HANDLE;
    PlRegStore store;
    // The result is not needed: after a failure the store is empty, and only the roots are found.
    readStore(&store);
    if (!keyExists(store, path)) return ERROR_FILE_NOT_FOUND;
    *out = new PlRegKey{path};
    return ERROR_SUCCESS;
}

// Opens the key or makes it. A new key is one empty section, and missing parents come into being
// with it through keyExists.
LONG RegCreateKeyEx(HKEY parent, const char* subKey, DWORD, char*, DWORD, REGSAM, void*, HKEY* out,
                    DWORD* disposition) {
    if (!out) return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    std::string path;
    if (!keyPath(parent, subKey, &path)) return ERROR_INVALID_HANDLE;
    PlRegStore store;
    if (!readStore(&store)) return ERROR_ACCESS_DENIED;
    const bool existed = keyExists(store, path);
    if (!existed) {
        store.sections.push_back(PlRegSection{path, {}});
        // The handle is made only after the write, so a failure leaves `out` null.
        if (!writeStore(store)) return ERROR_ACCESS_DENIED;
    }
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *out = new PlRegKey{path};
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    const uintptr_t h = reinterpret_cast<uintptr_t>(key);
    if (!key) return ERROR_INVALID_HANDLE;
    // Root handles were not allocated and must not reach the delete below; closing one does
    // nothing.
    for (const Root& r : kRoots)
        if (r.value == h) return ERROR_SUCCESS;
    delete key;
    return ERROR_SUCCESS;
}

// Removes a key with all its values, but only when no other key lies below it.
LONG RegDeleteKey(HKEY parent, const char* subKey) {
    std::string path;
    if (!keyPath(parent, subKey, &path)) return ERROR_INVALID_HANDLE;
    if (path.find('\\') == std::string::npos) return ERROR_ACCESS_DENIED;  // a root stays
    PlRegStore store;
    if (!readStore(&store)) return ERROR_ACCESS_DENIED;
    if (!keyExists(store, path)) return ERROR_FILE_NOT_FOUND;
    for (const PlRegSection& s : store.sections)
        if (atOrBelow(s.path, path) && !sameNoCase(s.path, path)) return ERROR_ACCESS_DENIED;
    // Deleting the last key of a folder would make its parent vanish too: the parent
    // keeps an empty section of its own.
    const std::string above = path.substr(0, path.rfind('\\'));
    // After an erase the next section moves into slot i, so i steps back to look there again. At 0
    // it wraps round, and ++i brings it back to 0.
    for (size_t i = 0; i < store.sections.size(); ++i)
        if (sameNoCase(store.sections[i].path, path)) store.sections.erase(store.sections.begin() + static_cast<long>(i--));
    // A root needs no section to exist, so only a parent below a root is given one.
    if (above.find('\\') != std::string::npos && !keyExists(store, above))
        store.sections.push_back(PlRegSection{above, {}});
    return writeStore(store) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Can be asked for the size first, with `data` null, and then for the data. A missing key and a
// missing value give the same error.
LONG RegQueryValueEx(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    std::string path;
    if (!keyPath(key, nullptr, &path)) return ERROR_INVALID_HANDLE;
    PlRegStore store;
    readStore(&store);
    PlRegSection* s = findSection(&store, path);
    PlRegValue* v = s ? findValue(s, name ? name : "") : nullptr;
    if (!v) return ERROR_FILE_NOT_FOUND;
    // The store keeps texts without a terminator, but the caller gets one: "abc" needs 4 bytes.
    const size_t need = v->data.size() + (v->type == REG_SZ ? 1 : 0);
    if (type) *type = v->type;
    if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    // The caller's room must be saved before `size` is overwritten with the need. With room 3 for
    // "abc", `size` becomes 4, `data` stays untouched and ERROR_MORE_DATA is returned.
    const DWORD room = *size;
    *size = static_cast<DWORD>(need);
    if (!data) return ERROR_SUCCESS;
    if (room < need) return ERROR_MORE_DATA;
    memcpy(data, v->data.data(), v->data.size());
    if (v->type == REG_SZ) data[v->data.size()] = 0;
    return ERROR_SUCCESS;
}

// Adds the value or replaces its type and data; an existing value keeps the spelling of its name.
// The store is written even when nothing differs.
LONG RegSetValueEx(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    std::string path;
    if (!keyPath(key, nullptr, &path)) return ERROR_INVALID_HANDLE;
    if (!data && size) return ERROR_INVALID_PARAMETER;
    PlRegStore store;
    if (!readStore(&store)) return ERROR_ACCESS_DENIED;
    PlRegSection* s = findSection(&store, path);
    // The section may be missing although the handle is open: the key may exist only through its
    // sub-keys, or have been deleted since.
    if (!s) {
        store.sections.push_back(PlRegSection{path, {}});
        s = &store.sections.back();
    }
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // A text is kept without its terminator, up to its first zero.
    if (type == REG_SZ) bytes = bytes.substr(0, strnlen(bytes.c_str(), bytes.size()));
    // Looked up only now, when `s` points at its final place in the store.
    PlRegValue* v = findValue(s, name ? name : "");
    if (v) {
        v->type = type;
        v->data = bytes;
    } else {
        s->values.push_back(PlRegValue{name ? name : "", type, bytes});
    }
    return writeStore(store) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}
