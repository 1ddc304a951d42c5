// What the audio file commands share: their text sources (a line of words, "key=value"
// options and quoted texts, ';' starting a comment), little-endian writing, and host files.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/types.h"

namespace audiotext {

struct Line {
    u32 number = 0;
    std::vector<std::string> words;  // quotes removed
};

// The lines with words of a text; false (after a message) for an unclosed quote.
inline bool splitLines(const std::string& text, const char* file, std::vector<Line>* out) {
    u32 number = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        Line line;
        line.number = number;
        std::string word;
        bool quoted = false, inWord = false;
        for (size_t i = 0; i < l.size(); i++) {
            const char c = l[i];
            if (quoted) {
                if (c == '"') quoted = false;
                else word += c;
                continue;
            }
            if (c == ';') break;
            if (c == '"') {
                quoted = inWord = true;
                continue;
            }
            if (c == ' ' || c == '\t') {
                if (inWord) line.words.push_back(word);
                word.clear();
                inWord = false;
                continue;
            }
            word += c;
            inWord = true;
        }
        if (quoted) {
            fprintf(stderr, "gunship-data: %s line %u: unclosed quote\n", file, number);
            return false;
        }
        if (inWord) line.words.push_back(word);
        if (!line.words.empty()) out->push_back(line);
        if (end == text.size()) break;
    }
    return true;
}

// "key=value" of a word; false when the word has no '='.
inline bool option(const std::string& w, std::string* key, std::string* value) {
    const size_t eq = w.find('=');
    if (eq == std::string::npos) return false;
    *key = w.substr(0, eq);
    *value = w.substr(eq + 1);
    return true;
}

inline bool parseU32(const std::string& w, u32* out) {
    if (w.empty()) return false;
    char* end;
    errno = 0;
    const long long v = strtoll(w.c_str(), &end, 0);
    if (*end || errno || v < -0x80000000LL || v > 0xFFFFFFFFLL) return false;
    *out = static_cast<u32>(v);
    return true;
}

inline bool parseI32(const std::string& w, i32* out) {
    u32 v;
    if (!parseU32(w, &v)) return false;
    *out = static_cast<i32>(v);
    return true;
}

// 16.16 from "1.5" or a whole number as written ("0x10000").
inline bool parseFixed(const std::string& w, u32* out) {
    if (w.find('.') == std::string::npos) return parseU32(w, out);
    char* end;
    const double v = strtod(w.c_str(), &end);
    if (*end || v < 0 || v >= 65536) return false;
    *out = static_cast<u32>(v * 65536 + 0.5);
    return true;
}

inline void put8(std::string& s, u32 v) { s += static_cast<char>(v & 255); }
inline void put16(std::string& s, u32 v) {
    put8(s, v);
    put8(s, v >> 8);
}
inline void put32(std::string& s, u32 v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
inline void set32(std::string& s, size_t at, u32 v) {
    for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>((v >> (8 * i)) & 255);
}
// A text in a field of `size` bytes, NUL-padded.
inline void putName(std::string& s, const std::string& name, size_t size) {
    std::string f = name.substr(0, size - 1);
    f.resize(size, '\0');
    s += f;
}
inline void align(std::string& s, size_t to) {
    while (s.size() % to) s += '\0';
}

inline u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
inline u32 rd16(const u8* p) { return p[0] | p[1] << 8; }

inline bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) {
        fprintf(stderr, "gunship-data: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// A 16-bit PCM WAVE: its rate, channel count and interleaved samples; false when the
// bytes are no such file.
inline bool readWave16(const std::string& bytes, u32* rate, u32* channels, std::vector<i16>* samples) {
    const u8* b = reinterpret_cast<const u8*>(bytes.data());
    if (bytes.size() < 12 || memcmp(b, "RIFF", 4) || memcmp(b + 8, "WAVE", 4)) return false;
    size_t at = 12;
    bool fmt = false;
    while (at + 8 <= bytes.size()) {
        const u32 len = rd32(b + at + 4);
        if (len > bytes.size() - at - 8) return false;
        if (!memcmp(b + at, "fmt ", 4) && len >= 16) {
            if (rd16(b + at + 8) != 1 || rd16(b + at + 22) != 16) return false;
            *channels = rd16(b + at + 10);
            *rate = rd32(b + at + 12);
            fmt = *channels >= 1 && *channels <= 2;
        } else if (!memcmp(b + at, "data", 4) && fmt) {
            samples->resize(len / 2);
            for (size_t i = 0; i < samples->size(); i++)
                (*samples)[i] = static_cast<i16>(rd16(b + at + 8 + 2 * i));
            return true;
        }
        at += 8 + len + (len & 1);
    }
    return false;
}

// A name as the dump writes it: quoted when it holds a blank or is empty.
inline std::string quote(const std::string& s) {
    if (s.empty() || s.find_first_of(" \t;=") != std::string::npos) return "\"" + s + "\"";
    return s;
}

inline std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "0x%X", v);
    return b;
}

}  // namespace audiotext
