// The game's texts are in the Windows-1252 code page; SDL speaks UTF-8.
#include "platform/internal/pl_window.h"

namespace {

// Code points of bytes 0x80..0x9F; the five bytes Windows leaves unassigned keep their
// own value, as Windows converts them.
constexpr u16 kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are enough, as the code points of this code page all lie below 0x10000. The euro
// sign 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, u32 cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Bytes outside 0x80..0x9F equal their code point; the rest are searched in kHigh, so 0x20AC at
// index 0 gives 0x80. Characters the code page lacks become '?'.
char ansiOf(u32 cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (int i = 0; i < 32; i++)
        if (kHigh[i] == cp) return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

u32 pl_CodePointOfAnsi(u8 byte) { return (byte >= 0x80 && byte < 0xA0) ? kHigh[byte - 0x80] : byte; }

std::string pl_Utf8FromAnsi(const char* text) {
    std::string out;
    if (!text) return out;
    // Read as unsigned, because a plain char may be negative above 0x7F and would miss the range
    // checks.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
        appendUtf8(out, (*p >= 0x80 && *p < 0xA0) ? kHigh[*p - 0x80] : *p);
    return out;
}

std::string pl_AnsiFromUtf8(const char* text) {
    std::string out;
    if (!text) return out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        u32 cp;
        int more;
        if (*p < 0x80) {
            cp = *p;
            more = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            // The lead byte gives its payload bits and the number of continuation bytes to follow.
            cp = *p & 0x1F;
            more = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            more = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            more = 3;
        } else {
            // A stray continuation or invalid lead byte.
            out += '?';
            p++;
            continue;
        }
        p++;
        bool ok = true;
        for (int i = 0; i < more; i++) {
            // The terminating zero is no continuation byte either, so a cut-off sequence stops
            // here without reading past the end. The byte that broke the sequence is not consumed;
            // the outer loop starts afresh with it.
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (*p & 0x3F);
            p++;
        }
        out += ok ? ansiOf(cp) : '?';
    }
    return out;
}
