// Definition files: lines, tokens and the scrambled form.
#include "core/def.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/scramble.h"
#include "platform/files/files.h"

namespace {

// One line buffer and one token record for the whole program: the tokenizer is not
// re-entrant.
char g_line[DEF_LINE_CHARS + 1];
DefTokens g_tokens;
char g_empty[1];

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Tokenizes a line and hands it on; the callback's result, or 0 for a line it skips.
i32 deliverLine(const char* text, DefLineCallback callback, i32 line) {
    DefTokens* t = util_Tokenize(nullptr, text);
    if (!t->count || t->token[0][0] == '/') return 0;
    return callback(t, line);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void reverse(u8* p, u32 length) {
    for (u32 i = 0, j = length; i + 1 < j; ++i, --j) {
        u8 c = p[i];
        p[i] = p[j - 1];
        p[j - 1] = c;
    }
}

void xorStream(u8* p, u32 length, u32 seed) {
    u32 state = seed;
    for (u32 i = 0; i < length; ++i) {
        state = def_ScrambleStep(state);
        p[i] ^= static_cast<u8>(state);
    }
}

}  // namespace

DefTokens* util_Tokenize(DefTokens* tokens, const char* line) {
    DefTokens& t = g_tokens;
    g_empty[0] = 0;  // a careless callback may have written into it
    t.count = 0;
    for (char*& slot : t.token) slot = g_empty;
    const char* p = line ? line : "";
    while (isBlank(*p)) ++p;
    u32 n = 0;
    while (n < DEF_LINE_CHARS && p[n] && p[n] != ';') {
        g_line[n] = p[n];
        ++n;
    }
    g_line[n] = 0;
    // Up to and including the terminating NUL, which starts a token when one is due (so
    // a trailing separator gives a final empty token). A line that is only a comment
    // holds no tokens, not one empty token.
    bool due = true, quoted = false;
    for (u32 i = 0; n && i <= n; ++i) {
        char c = g_line[i];
        if (!quoted && (isBlank(c) || c == ',' || c == ';')) {
            g_line[i] = 0;
            due = true;
        } else if (c == '"') {
            g_line[i] = 0;
            quoted = !quoted;
            due = true;
        } else if (due) {
            if (t.count == DEF_MAX_TOKENS) break;  // a 31st token and the rest are dropped
            t.token[t.count++] = g_line + i;
            due = false;
        }
    }
    if (!tokens) return &t;
    *tokens = t;
    return tokens;
}

i32 util_ParseDefBuffer(char* data, u32 length, DefLineCallback callback, u32 seed) {
    u32 pos = 0;
    if (seed) {
        if (length < DEF_SCRAMBLE_HEADER) {
            pos = length;
        } else {
            util_DescrambleDefData(data + DEF_SCRAMBLE_HEADER, length - DEF_SCRAMBLE_HEADER, seed);
            pos = DEF_SCRAMBLE_HEADER;
        }
    }
    // The last line ends in the byte after the data, inside the buffer.
    data[length] = 0;
    i32 line = 1;
    while (pos < length) {
        u32 end = pos;
        while (end < length && data[end] != '\n') ++end;
        u32 next = end < length ? end + 1 : length;
        // CR LF and a lone LF both end a line; a lone CR is an ordinary character.
        u32 cut = end < length && end > pos && data[end - 1] == '\r' ? end - 1 : end;
        data[cut] = 0;
        i32 r = deliverLine(data + pos, callback, line);
        if (r) return r;
        ++line;
        pos = next;
    }
    return callback(nullptr, line);
}

i32 util_LoadDefFile(const char* name, DefLineCallback callback, u32 seed) {
    if (!name || !callback || !file_ExistsEx(name)) return 1;
    i32 size = file_FileSizeEx(name);
    if (size < 0) return 1;
    char* block = static_cast<char*>(mem_GetMemEx(static_cast<u32>(size) + 1, 16, 0, nullptr));
    if (!block) return 2;
    // Read no more than the block holds, whatever the file has become meanwhile; archive
    // entries stored scrambled come descrambled, as whole loads give them.
    if (size && file_RawLoadWholeEx(name, block, static_cast<u32>(size)) != size) {
        mem_FreeMem(block);
        return 1;
    }
    i32 r = util_ParseDefBuffer(block, static_cast<u32>(size), callback, seed);
    mem_FreeMem(block);
    return r;
}

i32 util_LoadDefFileStd(const char* name, DefLineCallback callback) {
    char path[4096];
    if (!name || !callback || !pl_ResolvePath(name, path, sizeof path)) return 1;
    FILE* f = fopen(path, "rb");
    if (!f) return 1;
    char buf[DEF_STD_LINE_CHARS + 1];
    i32 line = 1;
    while (fgets(buf, sizeof buf, f)) {
        size_t n = strlen(buf);
        if (n && buf[n - 1] == '\n') {
            buf[--n] = 0;
            if (n && buf[n - 1] == '\r') buf[--n] = 0;
        } else if (n && buf[n - 1] == '\r') {
            // A CR LF split between two chunks still ends this one.
            int c = fgetc(f);
            if (c == '\n') buf[--n] = 0;
            else if (c != EOF) ungetc(c, f);
        }
        i32 r = deliverLine(buf, callback, line);
        if (r) {
            fclose(f);
            return r;
        }
        ++line;
    }
    fclose(f);
    return callback(nullptr, line);
}

u32 util_ParseHex(const char* text) {
    if (!text) return 0;
    while (*text == ' ') ++text;
    if (!text[0] || !text[1]) return 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    size_t len = 0;
    while (text[len] && text[len] != ' ') ++len;
    if (!len) return 0;
    u32 value = 0;
    for (size_t k = 0; k < len; ++k) {
        int d = hexDigit(text[len - 1 - k]);
        if (d < 0) return 0;
        if (k < 8) value += static_cast<u32>(d) << (4 * k);
    }
    return value;
}

void util_ScrambleDefData(void* data, u32 length, u32 seed) {
    u8* p = static_cast<u8*>(data);
    xorStream(p, length, seed);
    reverse(p, length);
}

void util_DescrambleDefData(void* data, u32 length, u32 seed) {
    u8* p = static_cast<u8*>(data);
    reverse(p, length);
    xorStream(p, length, seed);
}
