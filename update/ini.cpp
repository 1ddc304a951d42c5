// The INI reader.
#include "update/ini.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/files.h"

namespace {

// Keeps one INI text at a time as a list of lines in file-wide state, and answers searches by
// walking that list. Loading, from a file or from memory, fills the list and puts the position at
// its start. ini_FindSection scans from the top and moves the position; ini_NextLine and
// ini_NextKey go on from there, so a section has to be found before its keys are read, and
// repeated keys come out one by one. The one position is shared by whoever calls, and a new load
// drops the previous text.
constexpr u32 kLineBuffer = 128;
constexpr u32 kMaxFile = 16u << 20;  // the wizard's files are small; more is not one of them

std::vector<std::string> g_lines;
size_t g_pos = 0;
bool g_loaded = false;

void split(const char* text, u32 size) {
    g_lines.clear();
    std::string line;
    for (u32 i = 0; i < size; i++) {
        const char c = text[i];
        if (c == '\n') {
            // Just the one CR before the LF is dropped. A CR elsewhere stays in the line, and
            // keyLine ends the value at it.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            g_lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // A last line without its end is a line too.
    if (!line.empty()) {
        if (line.back() == '\r') line.pop_back();
        g_lines.push_back(line);
    }
    g_pos = 0;
    g_loaded = true;
}

// The line as the 128-byte buffer holds it.
std::string cut(const std::string& s) {
    // A line of 127 characters stays whole; one of 128 or more keeps its first 127, which leaves
    // the last byte for the terminator.
    std::string out = s.size() < kLineBuffer ? s : s.substr(0, kLineBuffer - 1);
    // A NUL in the text ends the line there, as it would a C text.
    const size_t nul = out.find('\0');
    return nul == std::string::npos ? out : out.substr(0, nul);
}

bool isSectionChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// A section line's name, or false.
bool sectionName(const std::string& line, std::string* name) {
    if (line.size() < 2 || line[0] != '[') return false;
    size_t i = 1;
    while (i < line.size() && isSectionChar(line[i])) i++;
    // The closing bracket plays no part: "[GAME" and "[GAME]" both give GAME. "[game]" gives no
    // name, so it does not end the section before it either.
    if (i == 1) return false;
    *name = line.substr(1, i - 1);
    return true;
}

// A key line's key and value, or false.
bool keyLine(const std::string& line, std::string* key, std::string* value) {
    // "KEY = 12 ; note" gives the key "KEY" and the value "12 ", with the blank before the comment
    // kept. "KEY=a=b" gives the value "a=b".
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    std::string k = line.substr(0, eq);
    if (k.find_first_of("\r\n") != std::string::npos) return false;
    while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.pop_back();
    size_t v = eq + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) v++;
    size_t end = v;
    while (end < line.size() && line[end] != ';' && line[end] != '\r' && line[end] != '\n') end++;
    *key = k;
    *value = line.substr(v, end - v);
    return true;
}

std::string upper(const char* s) {
    std::string out = s ? s : "";
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

void give(const std::string& value, char* text, u32 size, u32* number) {
    if (text && size) {
        const size_t n = value.size() < size - 1 ? value.size() : size - 1;
        memcpy(text, value.data(), n);
        text[n] = 0;
    }
    // The number comes from the whole value, even when the copy in text was cut.
    if (number) *number = ini_Number(value.c_str());
}

}  // namespace

u32 ini_Number(const char* text) {
    if (!text) return 0;
    u64 v = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + static_cast<u64>(*p - '0');
        // Testing after each digit keeps v small enough that the next multiplication by ten cannot
        // overflow 64 bits.
        if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return static_cast<u32>(v);
}

int ini_Load(const char* path) {
    ini_Free();
    HFILE f = _lopen(path, OF_READ);
    if (f == HFILE_ERROR) return 0;
    const LONG size = _llseek(f, 0, FILE_END);
    // The seek to the end gives the size; without the seek back the read would start there and get
    // nothing.
    if (size < 0 || static_cast<u32>(size) > kMaxFile || _llseek(f, 0, FILE_BEGIN) != 0) {
        _lclose(f);
        return 0;
    }
    std::vector<char> buf(static_cast<size_t>(size) + 1);
    const UINT got = _lread(f, buf.data(), static_cast<UINT>(size));
    _lclose(f);
    // The old text was already freed, so a short read leaves nothing loaded.
    if (got != static_cast<UINT>(size)) return 0;
    split(buf.data(), static_cast<u32>(size));
    return 1;
}

int ini_LoadText(const char* text, u32 size) {
    ini_Free();
    if (size > kMaxFile || (!text && size)) return 0;
    split(text ? text : "", size);
    return 1;
}

void ini_Free() {
    g_lines.clear();
    g_pos = 0;
    g_loaded = false;
}

char* ini_NextLine(char* buffer, u32 size) {
    if (!g_loaded || !buffer || !size || g_pos >= g_lines.size()) return nullptr;
    const std::string line = cut(g_lines[g_pos++]);
    const size_t n = line.size() < size - 1 ? line.size() : size - 1;
    memcpy(buffer, line.data(), n);
    buffer[n] = 0;
    return buffer;
}

int ini_FindSection(const char* name) {
    if (!g_loaded) return 0;
    const std::string want = upper(name);
    for (size_t i = 0; i < g_lines.size(); i++) {
        std::string s;
        if (sectionName(cut(g_lines[i]), &s) && s == want) {
            g_pos = i + 1;
            return 1;
        }
    }
    return 0;
}

int ini_NextKey(const char* key, char* text, u32 size, u32* number) {
    if (!g_loaded) return 0;
    const std::string want = upper(key);
    while (g_pos < g_lines.size()) {
        const std::string line = cut(g_lines[g_pos++]);
        std::string s, k, v;
        if (sectionName(line, &s)) {
            // The section line is given back, so another call stops at it again instead of running
            // into the next section's keys.
            g_pos--;  // the next section starts here
            return 0;
        }
        if (keyLine(line, &k, &v) && k == want) {
            give(v, text, size, number);
            return 1;
        }
    }
    return 0;
}

int ini_GetKey(const char* section, const char* key, char* text, u32 size, u32* number) {
    if (!ini_FindSection(section)) return 0;
    return ini_NextKey(key, text, size, number);
}
