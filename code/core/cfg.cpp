// The configuration library: text and compiled configuration files, cursor lookups.
#include "core/cfg.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/sys.h"
#include "core/scramble.h"
#include "core/util.h"

// Turns a configuration text, or its packed binary form, into one set of tables: sections, their
// keys and each key's typed values. Loading copies the bytes into a text block that the record
// owns; the tables keep pointers into it, so text and tables are released together by cfg_Free.
// Lookups carry state: finding a section makes it the record's current one and rewinds its cursor,
// and the value calls then move on from that cursor. The lookups that take no record share
// g_CfgDefault. cfg_WriteCompiled turns the tables into the binary form, which the loader
// recognises by its first four bytes.
CfgFile g_CfgDefault;
DebugLevels g_DebugLevels;

namespace {

// Read both when tables are built (sortLabels) and when they are searched (findLabel). Switching
// it on does not reorder the tables of records that are already loaded.
u32 g_sortLabels;

// Sizes are computed in 64 bits but the memory calls take 32, so each total is checked against
// this limit before it is narrowed.
constexpr u32 kStoreLimit = 0x7FFFFFFF;

// Byte order of `stored` (already lower-cased) against `wanted` lower-cased.
int compareLowered(const char* stored, const char* wanted) {
    for (;; ++stored, ++wanted) {
        // Bytes are compared unsigned, as strcmp does. The sort in sortLabels uses strcmp, and the
        // binary search in findLabel only works if both agree on the order.
        int x = static_cast<unsigned char>(*stored), y = util_LowerAscii(static_cast<unsigned char>(*wanted));
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

u32 rd32(const char* p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

void put32(std::vector<u8>& out, u32 v) {
    // Low byte first, the order in which rd32 reads a word back on x86.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
}

// The program's byte-stream scrambler, from any start state; its own inverse.
void streamScramble(void* data, u64 length, u32* state) {
    // The state depends only on how many bytes have gone by, not on their content, so a second run
    // from the same start state restores the data. The final state is handed back, so a stream can
    // be processed in consecutive pieces.
    u8* p = static_cast<u8*>(data);
    u32 s = *state;
    for (u64 i = 0; i < length; ++i) {
        s = s << PFF_SCRAMBLE_ROTATE | s >> (32 - PFF_SCRAMBLE_ROTATE);
        p[i] ^= static_cast<u8>(s);
    }
    *state = s;
}

// x86 truncation: NaN and values out of range give the "integer indefinite".
i32 truncate(f32 f) {
    // The lower bound is the next float below -2147483648, so -2147483648 itself still passes. A
    // NaN fails both comparisons and takes this exit too; converting such values directly would be
    // undefined in C++.
    if (!(f > -2147483904.0f && f < 2147483648.0f)) return INT32_MIN;
    return static_cast<i32>(f);
}

// Lookup results go to an untyped four-byte target, so integers and floats both arrive here as raw
// bits. A null target means the caller does not want the number.
void putNumber(void* number, u32 bits) {
    if (number) memcpy(number, &bits, 4);
}

void putInt(void* number, i32 v) { putNumber(number, static_cast<u32>(v)); }

void putFloat(void* number, f32 f) {
    u32 bits;
    memcpy(&bits, &f, 4);
    putNumber(number, bits);
}

// Copies at most size - 1 characters; nothing when there is no room at all.
void copyCut(char* text, u32 size, const char* src) {
    if (!text || !size) return;
    size_t n = std::min<size_t>(strlen(src), size - 1);
    memcpy(text, src, n);
    text[n] = 0;
}

void trimTrailing(char* text, u32 size) {
    if (!text || !size) return;
    size_t n = strlen(text);
    while (n && text[n - 1] == ' ') text[--n] = 0;
}

// The text of a value as the lookups give it.
const char* valueText(const CfgData& d, char* buf, size_t size) {
    // Numbers are formatted into buf, so the result is valid only as long as buf is; strings are
    // returned as a pointer into the record's own store. A float 2.5 becomes "2.500000", so the
    // text is not the spelling used in the file.
    switch (d.kind) {
    case CFG_INTEGER: snprintf(buf, size, "%d", d.value.i); return buf;
    case CFG_FLOAT: snprintf(buf, size, "%f", static_cast<double>(d.value.f)); return buf;
    default: return d.value.s ? d.value.s : "";
    }
}

// Writes a value both as a number and as text. The number is converted to the wanted type: integer
// 3 asked for as CFG_FLOAT gives 3.0, float 2.9 asked for as anything else gives 2. A string
// leaves the number alone, so the caller sees the 0 that the lookup stored beforehand.
void deliver(const CfgData& d, char* text, u32 size, void* number, u32 wanted) {
    switch (d.kind) {
    case CFG_INTEGER:
        if (wanted == CFG_FLOAT) putFloat(number, static_cast<f32>(d.value.i));
        else putInt(number, d.value.i);
        break;
    case CFG_FLOAT:
        if (wanted == CFG_FLOAT) putFloat(number, d.value.f);
        else putInt(number, truncate(d.value.f));
        break;
    default: break;
    }
    char buf[64];
    copyCut(text, size, valueText(d, buf, sizeof buf));
    if (d.kind != CFG_STRING) trimTrailing(text, size);
}

// Value n of the element that just became the cursor.
int deliverN(CfgElement* e, char* text, u32 size, void* number, u32 wanted, u32 n) {
    // Values are counted from 1. Asking past the last one fails and leaves the text buffer as it
    // was.
    if (n < 1 || n > e->valueCount) return 0;
    if (!e->values) {
        if (text && size) text[0] = 0;
        return 0;
    }
    deliver(e->values[n - 1], text, size, number, wanted);
    return 1;
}

// ---- Lines ----------------------------------------------------------------------------
// After loading, every line of the text ends in a NUL; one that ended in CR LF keeps the
// LF after its NUL as a marker. The text has a NUL at `length` and one after it.

u32 nextLine(const char* t, u32 pos) {
    // With "A", CR, LF, "B" split into "A", NUL, LF, "B", position 0 gives 0 + 1 + 1 = 2, where
    // the LF marker is found and skipped, so the next line starts at 3. After the last line the
    // result lies beyond the text length, which is how callers notice the end.
    u32 p = pos + static_cast<u32>(strlen(t + pos)) + 1;
    if (t[p] == '\n') ++p;
    return p;
}

// Works in place and keeps the length, so positions stay valid. Tabs become blanks here, which is
// why the later steps only have to look for blanks.
void splitLines(char* t, u32 length) {
    for (u32 i = 0; i < length; ++i) {
        if (t[i] == '\r' && i + 1 < length && t[i + 1] == '\n') {
            t[i] = 0;
            ++i;
        } else if (t[i] == '\n') {
            t[i] = 0;
        } else if (t[i] == '\t') {
            t[i] = ' ';
        }
    }
}

// Lower-case letters are not accepted, so "[Gun]" does not open a section: classify takes it as a
// boundary, and the keys after it belong to no section.
bool isNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool isSeparator(char c) { return c == ',' || c == ' '; }

// A header opens a section, and a boundary is a bracket line that closes the current one without
// opening another. Other lines, such as comments and empty lines, leave the section as it is.
enum LineKind { kOther, kHeader, kBoundary, kKey };

struct LineInfo {
    LineKind kind;
    const char* name;  // section name run, or the trimmed key
    u32 nameLen;
    const char* value;  // key lines: the value text up to ';', CR or the line end
    u32 valueLen;
};

// For "SPEED = 10, 20 ; fast" the name is "SPEED" and the value text is " 10, 20 ". The pointers
// refer to the line itself and are not NUL-terminated, so the lengths must be used.
LineInfo classify(const char* line) {
    LineInfo li{kOther, nullptr, 0, nullptr, 0};
    if (line[0] == '[') {
        if (isNameChar(line[1])) {
            li.kind = kHeader;
            li.name = line + 1;
            while (isNameChar(li.name[li.nameLen])) ++li.nameLen;
            return li;
        }
        // A bracket followed by nothing but blanks is no boundary and falls through to the key
        // test.
        for (const char* p = line + 1; *p; ++p) {
            if (*p != ' ') {
                li.kind = kBoundary;
                return li;
            }
        }
    }
    const char* p = line;
    while (*p && *p != '=' && *p != ';' && *p != '\r') ++p;
    // A semicolon before the equals sign stops the scan, so a commented-out "; A=1" is no key. A
    // line that starts with the equals sign is none either.
    if (*p != '=' || p == line) return li;
    const char* v = p + 1;
    const char* ve = v;
    while (*ve && *ve != ';' && *ve != '\r') ++ve;
    // "KEY=" with nothing behind it is not a key at all, while "KEY= " is one that has no values.
    if (ve == v) return li;
    const char* ks = line;
    const char* ke = p;
    while (ks < ke && *ks == ' ') ++ks;
    while (ke > ks && ke[-1] == ' ') --ke;
    // A key of blanks only would read as a section's terminator.
    if (ke == ks) return li;
    li.kind = kKey;
    li.name = ks;
    li.nameLen = static_cast<u32>(ke - ks);
    li.value = v;
    li.valueLen = static_cast<u32>(ve - v);
    return li;
}

// Calls fn(lineIndex, lineText, info, section) for every line; section is the index of
// the section (file order) the line belongs to, or -1.
template <typename Fn>
void walkLines(const char* t, u32 length, Fn fn) {
    // Sections are numbered in file order on each walk. parseText walks the text several times and
    // relies on getting the same numbers each time, so the labels must not be sorted between
    // walks.
    i64 section = -1, headers = 0;
    u32 index = 0;
    // The position equal to the length is still a line: "A=1" plus LF has length 4 and gives two
    // lines, the second one empty at position 4.
    for (u32 pos = 0; pos <= length; pos = nextLine(t, pos), ++index) {
        LineInfo li = classify(t + pos);
        if (li.kind == kHeader) section = headers++;
        else if (li.kind == kBoundary) section = -1;
        fn(index, t + pos, li, section);
    }
}

// Values of a key line: runs between commas and blanks.
template <typename Fn>
void walkValues(const char* v, u32 len, Fn fn) {
    // Empty fields do not count: "1,,2" gives 1 at position 1 and 2 at position 2. Blanks separate
    // as well, so a text of two words arrives as two values.
    u32 i = 0, position = 0;
    while (i < len) {
        while (i < len && isSeparator(v[i])) ++i;
        if (i >= len) break;
        u32 s = i;
        while (i < len && !isSeparator(v[i])) ++i;
        fn(v + s, i - s, ++position);
    }
}

// Needs at least one character, which walkValues guarantees. "+5" is an integer and "-.5" a float,
// while "1.2.3", "1e3" and a lone "-" are strings.
u32 classifyValue(const char* s, u32 len) {
    u32 i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    u32 digits = 0, dots = 0;
    for (; i < len; ++i) {
        if (s[i] >= '0' && s[i] <= '9') ++digits;
        else if (s[i] == '.') ++dots;
        else return CFG_STRING;
    }
    if (!digits || dots > 1) return CFG_STRING;
    return dots ? CFG_FLOAT : CFG_INTEGER;
}

// Decimal text to i32, saturating as the runtime's conversion does.
i32 parseInt(const char* s, u32 len) {
    bool neg = s[0] == '-';
    u32 i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    i64 v = 0;
    for (; i < len; ++i) {
        v = v * 10 + (s[i] - '0');
        // Clamping at each digit keeps the product within 64 bits however long the number is. The
        // clamp is 2147483648, so "-2147483648" comes out exact, while a positive 99999999999 ends
        // as 2147483647.
        if (v > 0x80000000ll) v = 0x80000000ll;
    }
    if (neg) return static_cast<i32>(-v);
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<i32>(v);
}

f32 parseFloat(const char* s, u32 len) {
    std::string copy(s, len);
    return strtof(copy.c_str(), nullptr);
}

// ---- Stores ---------------------------------------------------------------------------

bool sysStore(void** out, u64 size, const char* tag) {
    *out = nullptr;
    // An empty store is a success with a null pointer, so a file without sections or without
    // string values still loads. The other stores come zeroed, and the parsers rely on this for
    // counts, terminators and string ends.
    if (!size) return true;
    if (size > kStoreLimit) return false;
    *out = mem_GetSysMemEx(static_cast<u32>(size), tag);
    if (!*out) return false;
    memset(*out, 0, size);
    return true;
}

void freeStores(CfgFile* r) {
    void* blocks[] = {r->labelStrings, r->labels, r->elements, r->elementStrings, r->data, r->dataStrings};
    // In the compiled form the label names sit in the labels block and the values in the elements
    // block, so only two blocks were allocated. Freeing the inner pointers as well would hand the
    // allocator addresses it never gave out.
    int count = r->compiled ? 0 : 6;
    if (r->compiled) {
        blocks[0] = r->labels;
        blocks[1] = r->elements;
        count = 2;
    }
    for (int i = 0; i < count; ++i)
        if (blocks[i]) mem_FreeSysMem(blocks[i]);
    r->labelStrings = nullptr;
    r->labels = nullptr;
    r->elements = nullptr;
    r->elementStrings = nullptr;
    r->data = nullptr;
    r->dataStrings = nullptr;
}

void sortLabels(CfgFile* r) {
    // Only the label records move. Keys and values are reached through pointers, so they remain
    // valid. The sort is stable, so sections with the same name keep their file order and a search
    // finds the first of them.
    if (!g_sortLabels || r->labelCount < 2) return;
    std::stable_sort(r->labels, r->labels + r->labelCount,
                     [](const CfgLabel& a, const CfgLabel& b) { return strcmp(a.name, b.name) < 0; });
}

// ---- Text form ------------------------------------------------------------------------

bool parseText(CfgFile* r) {
    // Builds the tables in passes over the text: count the sections, fill the labels and count
    // their keys, fill the elements and count their values, then fill the data. Each pass sizes
    // the store that the next one fills, so they must agree on what a line and a value is. An
    // early return leaves partial stores behind, which finishLoad releases.
    char* t = r->text;
    u32 length = r->length;
    splitLines(t, length);

    u64 labels = 0, labelBytes = 0, lines = 0;
    walkLines(t, length, [&](u32, const char*, const LineInfo& li, i64) {
        ++lines;
        if (li.kind == kHeader) {
            ++labels;
            labelBytes += li.nameLen + 1;
        }
    });
    r->lineCount = static_cast<u32>(lines);
    void* p;
    if (!sysStore(&p, labelBytes, "label strings")) return false;
    r->labelStrings = static_cast<char*>(p);
    if (!sysStore(&p, labels * sizeof(CfgLabel), "config labels")) return false;
    r->labels = static_cast<CfgLabel*>(p);
    r->labelCount = static_cast<u32>(labels);
    r->labelBytes = static_cast<u32>(labelBytes);

    // Labels in file order, with their key counts and the text of the line after
    // each header.
    u64 fill = 0, keyBytes = 0;
    CfgLabel* awaiting = nullptr;
    walkLines(t, length, [&](u32 index, const char* line, const LineInfo& li, i64 section) {
        // Runs before the header test, so when two headers follow each other the first gets the
        // second as its line text before that one takes over the wait.
        if (awaiting && index == awaiting->line) {
            awaiting->lineText = line;
            awaiting = nullptr;
        }
        if (li.kind == kHeader) {
            // The section number is the label's index, because the labels are still in file order.
            CfgLabel& l = r->labels[section];
            char* name = r->labelStrings + fill;
            for (u32 i = 0; i < li.nameLen; ++i) name[i] = static_cast<char>(util_LowerAscii(li.name[i]));
            // The extra byte is the terminating NUL, already zero from sysStore.
            fill += li.nameLen + 1;
            l.name = name;
            l.line = index + 1;
            l.lineText = t + length;  // a header on the last line has an empty line after it
            awaiting = &l;
        } else if (li.kind == kKey && section >= 0) {
            ++r->labels[section].keyCount;
            keyBytes += li.nameLen + 1;
        }
    });
    u64 elements = 0;
    // Each section gets one element more than it has keys. It stays zero, and its null name is
    // what stops scanFor, so the run of keys needs no length check there. Sections with 2 and 0
    // keys take 3 + 1 = 4 elements.
    for (u32 i = 0; i < r->labelCount; ++i) elements += r->labels[i].keyCount + 1ull;
    r->elementTotal = static_cast<u32>(elements);
    r->keyBytes = static_cast<u32>(keyBytes);
    if (!sysStore(&p, elements * sizeof(CfgElement), "element structs")) return false;
    r->elements = static_cast<CfgElement*>(p);
    if (!sysStore(&p, keyBytes, "element strings")) return false;
    r->elementStrings = static_cast<char*>(p);
    u64 at = 0;
    for (u32 i = 0; i < r->labelCount; ++i) {
        r->labels[i].keys = r->elements + at;
        at += r->labels[i].keyCount + 1ull;
    }

    // Elements, with their value counts. A section's lines are consecutive.
    u64 values = 0, stringBytes = 0;
    i64 filling = -1;
    CfgElement* e = nullptr;
    fill = 0;
    walkLines(t, length, [&](u32 index, const char* line, const LineInfo& li, i64 section) {
        if (section < 0 || li.kind != kKey) return;
        // On entering a section the write position jumps to its own run of elements, which steps
        // over the terminator of the section before.
        if (section != filling) {
            filling = section;
            e = r->labels[section].keys;
        }
        char* name = r->elementStrings + fill;
        memcpy(name, li.name, li.nameLen);
        fill += li.nameLen + 1;
        e->name = name;
        e->line = index;
        e->lineText = line;
        // Only counts for now, since the data store cannot be allocated before the totals are
        // known. The string bytes must follow the same classification as the filling pass below.
        walkValues(li.value, li.valueLen, [&](const char* s, u32 len, u32) {
            ++e->valueCount;
            ++values;
            if (classifyValue(s, len) == CFG_STRING) stringBytes += len + 1;
        });
        ++e;
    });
    r->valueTotal = static_cast<u32>(values);
    r->stringBytes = static_cast<u32>(stringBytes);
    r->elementFill = static_cast<u32>(elements);
    if (!sysStore(&p, values * sizeof(CfgData), "data structs")) return false;
    r->data = static_cast<CfgData*>(p);
    if (!sysStore(&p, stringBytes, "data strings")) return false;
    r->dataStrings = static_cast<char*>(p);

    // Data.
    u64 dfill = 0;
    fill = 0;
    for (u32 i = 0; i < r->labelCount; ++i) {
        CfgLabel& l = r->labels[i];
        for (u32 k = 0; k < l.keyCount; ++k) {
            CfgElement& e = l.keys[k];
            // A key without values keeps a null value pointer, which the lookups test for.
            if (!e.valueCount) continue;
            e.values = r->data + dfill;
            dfill += e.valueCount;
            // The line is taken apart again from its saved text, so the lines must still be
            // unchanged here.
            LineInfo li = classify(e.lineText);
            u32 n = 0;
            walkValues(li.value, li.valueLen, [&](const char* s, u32 len, u32 position) {
                CfgData& d = e.values[n++];
                d.section = l.name;
                d.key = e.name;
                d.position = position;
                d.kind = classifyValue(s, len);
                if (d.kind == CFG_INTEGER) {
                    d.value.i = parseInt(s, len);
                } else if (d.kind == CFG_FLOAT) {
                    d.value.f = parseFloat(s, len);
                } else {
                    char* copy = r->dataStrings + fill;
                    memcpy(copy, s, len);
                    fill += len + 1;
                    d.value.s = copy;
                }
            });
        }
    }
    r->dataFill = static_cast<u32>(dfill);
    // Sorting comes last because the passes above use file-order section numbers as indexes.
    sortLabels(r);
    return true;
}

// ---- Compiled form --------------------------------------------------------------------

bool parseCompiled(CfgFile* r) {
    // The file has the four-byte mark, string offset, string length, string count and start state,
    // in that order, up to byte 20. Then comes the body, beginning with the label count, and then
    // the strings. Everything from byte 20 on is scrambled and is restored in place.
    char* t = r->text;
    u64 length = r->length;
    if (length < 24) return false;
    u64 strOffset = rd32(t + 4), strLength = rd32(t + 8), strCount = rd32(t + 12);
    u32 state = rd32(t + 16);
    // The body holds at least its label count, hence 24. Each string takes at least its NUL, so
    // there cannot be more strings than string bytes. The sums are 64-bit and do not wrap.
    if (strOffset < 24 || strOffset + strLength > length || strCount > strLength) return false;
    streamScramble(t + 20, strOffset + strLength - 20, &state);

    // Number the strings.
    const char** strings = nullptr;
    if (strCount) {
        if (strCount * sizeof(char*) > kStoreLimit) return false;
        strings = static_cast<const char**>(mem_GetTempMem(static_cast<u32>(strCount * sizeof(char*))));
        if (!strings) return false;
    }
    // Releases the number table on each way out, including the early failures. The strings
    // themselves lie in the record's text and are not affected.
    struct TempFree {
        void* p;
        ~TempFree() {
            if (p) mem_FreeTempMem(p);
        }
    } tempFree{strings};
    u64 p = strOffset, end = strOffset + strLength;
    for (u64 i = 0; i < strCount; ++i) {
        const char* s = t + p;
        const void* nul = memchr(s, 0, end - p);
        // Each string must end inside the string area, otherwise a later strlen would run past it.
        if (!nul) return false;
        strings[i] = s;
        p = static_cast<const char*>(nul) - t + 1;
    }
    // String numbers start at 1. Zero and numbers beyond the count give null, which the callers
    // treat as a failure where a string is required.
    auto string = [&](u32 number) -> const char* { return number && number <= strCount ? strings[number - 1] : nullptr; };

    // The body: counts first, each checked against what is left of it.
    u64 body = 20, bodyEnd = strOffset;
    auto word = [&](u64 at) { return rd32(t + at); };
    u64 labels = word(body);
    u64 pos = body + 4;
    // Records are eight bytes, so the division tells how many still fit. Dividing what is left,
    // rather than multiplying the count, keeps the test free of overflow.
    if (labels > (bodyEnd - pos) / 8) return false;
    u64 labelRecords = pos;
    pos += 8 * labels;
    u64 elements = 0, keyRecords = 0, labelBytes = 0;
    for (u64 i = 0; i < labels; ++i) {
        const char* name = string(word(labelRecords + 8 * i));
        if (!name) return false;
        labelBytes += strlen(name) + 1;
        u64 e = word(labelRecords + 8 * i + 4);
        elements += e + 1;
        // A section with keys has one extra all-zero record at its end, a section without keys has
        // none. In memory both have a terminator: sections with 2 and 0 keys need 4 elements but
        // only 3 records.
        if (e) keyRecords += e + 1;
        if (keyRecords > (bodyEnd - pos) / 8) return false;
    }
    u64 keyAt = pos;
    pos += 8 * keyRecords;
    u64 values = 0;
    for (u64 k = 0; k < keyRecords; ++k) {
        values += word(keyAt + 8 * k + 4);
        // Tested inside the loop, so the total is bounded before it is used to size a store and to
        // read the value records.
        if (values > (bodyEnd - pos) / 8) return false;
    }
    u64 valueAt = pos;

    void* block;
    if (!sysStore(&block, labels * sizeof(CfgLabel) + labelBytes, "config labels")) return false;
    r->labels = static_cast<CfgLabel*>(block);
    // The names follow the labels in the same block and the data follows the elements likewise;
    // freeStores depends on this layout when the record is marked compiled.
    r->labelStrings = reinterpret_cast<char*>(r->labels + labels);
    if (!sysStore(&block, elements * sizeof(CfgElement) + values * sizeof(CfgData), "config elements")) return false;
    r->elements = static_cast<CfgElement*>(block);
    r->data = reinterpret_cast<CfgData*>(r->elements + elements);
    r->labelCount = static_cast<u32>(labels);
    r->elementTotal = static_cast<u32>(elements);
    r->valueTotal = static_cast<u32>(values);
    r->labelBytes = static_cast<u32>(labelBytes);

    u64 eFill = 0, dFill = 0, kRec = 0, vRec = 0, nameFill = 0;
    for (u64 i = 0; i < labels; ++i) {
        CfgLabel& l = r->labels[i];
        // Names are lower-cased into a copy: the string may be shared with a value.
        const char* src = string(word(labelRecords + 8 * i));
        char* name = r->labelStrings + nameFill;
        size_t len = strlen(src);
        for (size_t c = 0; c < len; ++c) name[c] = static_cast<char>(util_LowerAscii(static_cast<unsigned char>(src[c])));
        nameFill += len + 1;
        l.name = name;
        l.keyCount = word(labelRecords + 8 * i + 4);
        l.keys = r->elements + eFill;
        eFill += l.keyCount + 1ull;
        if (!l.keyCount) continue;
        for (u64 k = 0; k <= l.keyCount; ++k) {
            u32 nameNo = word(keyAt + 8 * kRec), v = word(keyAt + 8 * kRec + 4);
            ++kRec;
            // The end record must be all zero. Anything else means the key counts and the records
            // have drifted apart, and the load is refused.
            if (k == l.keyCount) {
                if (nameNo || v) return false;
                break;
            }
            CfgElement& e = l.keys[k];
            // Points into the record's text, as string values do, and keeps the case found in the
            // file; key comparisons ignore case.
            e.name = string(nameNo);
            if (!e.name) return false;
            e.valueCount = v;
            if (v) e.values = r->data + dFill;
            dFill += v;
        }
    }
    // Values, in the same label and key order.
    for (u64 i = 0; i < labels; ++i) {
        CfgLabel& l = r->labels[i];
        for (u32 k = 0; k < l.keyCount; ++k) {
            CfgElement& e = l.keys[k];
            for (u32 j = 0; j < e.valueCount; ++j, ++vRec) {
                CfgData& d = e.values[j];
                u32 value = word(valueAt + 8 * vRec), kind = word(valueAt + 8 * vRec + 4);
                d.section = l.name;
                d.key = e.name;
                d.kind = kind;
                if (kind == CFG_INTEGER) {
                    d.value.i = static_cast<i32>(value);
                } else if (kind == CFG_FLOAT) {
                    memcpy(&d.value.f, &value, 4);
                } else if (kind == CFG_STRING) {
                    d.value.s = string(value);
                    if (!d.value.s) return false;
                } else {
                    // An unknown kind fails the whole load, so the lookups can treat whatever is
                    // neither integer nor float as a string.
                    return false;
                }
            }
        }
    }
    r->elementFill = static_cast<u32>(eFill);
    r->dataFill = static_cast<u32>(dFill);
    r->compiled = 1;
    sortLabels(r);
    return true;
}

bool parse(CfgFile* r) {
    // The compiled mark is set before parsing: if parsing fails halfway, freeStores must already
    // know that the stores share blocks.
    bool ok = r->length >= 4 && !memcmp(r->text, "CBIN", 4) ? (r->compiled = 1, parseCompiled(r)) : parseText(r);
    if (!ok) return false;
    r->tablesBuilt = 1;
    return true;
}

// A new text block of `length` bytes plus the line end, the NUL and the tag text.
char* newTextBlock(u32 length, const char* name) {
    size_t tagLen = strlen(name ? name : "");
    // The two bytes after the text stay zero. The first ends the last line and the second lets
    // nextLine look one byte past it without taking the tag text for a line.
    u64 size = static_cast<u64>(length) + 2 + tagLen + 1;
    if (size > kStoreLimit) return nullptr;
    char* t = static_cast<char*>(mem_GetTempMem(static_cast<u32>(size)));
    if (!t) return nullptr;
    memset(t, 0, size);
    char* tag = t + length + 2;
    memcpy(tag, name ? name : "", tagLen);
    // The tag table keeps the address, so the text lives in the block it names.
    mem_SetTag(t, tag);
    return t;
}

int finishLoad(CfgFile* r) {
    // Overwritten by parseText with the real count; a compiled record keeps 1.
    r->lineCount = 1;
    r->lineIndex = 0;
    r->readPointer = r->text;
    r->lastLine = r->text;
    if (!parse(r)) {
        // Releases whatever the parser had allocated along with the text, and leaves the record
        // zeroed, so later lookups on it simply fail.
        cfg_Free(r);
        return 0;
    }
    return 1;
}

// ---- Lookups --------------------------------------------------------------------------

CfgLabel* findLabel(CfgFile* r, const char* name) {
    // Needs finished tables. With sorting on, a binary search looks for the first name not below
    // the wanted one; if that is no match, the search continues in file order.
    if (!r || !r->tablesBuilt || !name || !r->labels) return nullptr;
    if (g_sortLabels) {
        CfgLabel* lo = r->labels;
        CfgLabel* hi = r->labels + r->labelCount;
        while (lo < hi) {
            CfgLabel* mid = lo + (hi - lo) / 2;
            if (compareLowered(mid->name, name) < 0) lo = mid + 1;
            else hi = mid;
        }
        if (lo < r->labels + r->labelCount && compareLowered(lo->name, name) == 0) return lo;
        // Tables built before the switch was set are in file order.
    }
    for (u32 i = 0; i < r->labelCount; ++i)
        if (util_EqualNoCase(r->labels[i].name, name)) return &r->labels[i];
    return nullptr;
}

// Steps from the section's next element (or its cursor) to the first with this key.
// `clearNext`: an element without values ends the scan with next cleared.
CfgElement* scanFor(CfgLabel* l, const char* key, bool clearNext) {
    // Walks forward only. With GUN=1 and GUN=2 in a section, two lookups of GUN give 1 and then 2,
    // and a third fails. A key that lies before the cursor is not found until the section is
    // looked up again.
    CfgElement* e = l->next ? l->next : l->cursor;
    if (!e) return nullptr;
    while (!e->name || !util_EqualNoCase(e->name, key)) {
        l->cursor = e;
        // The terminator has no values, so the walk cannot run past it. A real key without values
        // stops the walk as well, so keys behind it are not reached from before it.
        if (!e->valueCount) {
            if (clearNext) l->next = nullptr;
            return nullptr;
        }
        ++e;
        l->next = e;
        if (!e->name) return nullptr;
    }
    l->cursor = e;
    // The next search starts behind the match, while the cursor stays on it so that cfg_GetValueIn
    // can read its other values.
    l->next = e + 1;
    return e;
}

}  // namespace

// ---- Loading --------------------------------------------------------------------------

int cfg_LoadBuffer(const void* data, u32 length, const char* name, CfgFile* record) {
    if (!record) return 0;
    // The record is zeroed without being freed, because it may be uninitialised. One that is still
    // loaded has to go through cfg_Free first, or its blocks are lost. The data is copied, so the
    // caller's buffer is free again after the call.
    memset(record, 0, sizeof *record);
    if (!length || !data) return 0;
    record->text = newTextBlock(length, name);
    if (!record->text) return 0;
    memcpy(record->text, data, length);
    record->length = length;
    return finishLoad(record);
}

int cfg_Load(const char* name, CfgFile* record) {
    if (!record) return 0;
    memset(record, 0, sizeof *record);
    if (!name || !file_ExistsEx(name)) return 0;
    i32 size = file_RawLoaderEx(name, nullptr, 0);
    if (size <= 0) return 0;
    char* t = newTextBlock(static_cast<u32>(size), name);
    if (!t) return 0;
    // Read no more than the block holds, whatever the file has become meanwhile; archive
    // entries stored scrambled come descrambled, as whole loads give them.
    if (file_RawLoadWholeEx(name, t, static_cast<u32>(size)) != size) {
        mem_FreeTempMem(t);
        return 0;
    }
    record->text = t;
    record->length = static_cast<u32>(size);
    return finishLoad(record);
}

int cfg_LoadDefault(const char* name) { return cfg_Load(name, &g_CfgDefault); }

int cfg_ReloadDefault(const char* name) {
    if (g_CfgDefault.text) cfg_Free(&g_CfgDefault);
    return cfg_Load(name, &g_CfgDefault);
}

int cfg_Free(CfgFile* record) {
    if (!record) return 0;
    // The stores go first, since freeStores reads the compiled mark that the final clearing wipes
    // out.
    freeStores(record);
    if (record->text) mem_FreeTempMem(record->text);
    memset(record, 0, sizeof *record);
    return 1;
}

int cfg_FreeDefault() { return cfg_Free(&g_CfgDefault); }

// Forgets the default record without releasing its memory, so it is for a record that was never
// loaded or has already been freed. Label sorting is switched off as well.
void cfg_ClearDefault() {
    memset(&g_CfgDefault, 0, sizeof g_CfgDefault);
    g_sortLabels = 0;
}

int cfg_SetSortLabels(u32 on) {
    g_sortLabels = on != 0;
    return 1;
}

// ---- Lookups --------------------------------------------------------------------------

int cfg_FindSectionIn(const char* section, CfgFile* record) {
    if (!record) return 0;
    CfgLabel* l = findLabel(record, section);
    // A failed search also clears the current section, so value lookups that follow fail instead
    // of reading from the section found earlier.
    record->current = l;
    if (!l) return 0;
    // Each successful search starts at the first key again, even when the same section is found
    // twice in a row. A section without keys puts the cursor on its terminator.
    l->cursor = l->keys;
    l->next = nullptr;
    return 1;
}

int cfg_FindSection(const char* section) { return cfg_FindSectionIn(section, &g_CfgDefault); }

int cfg_GetValueIn(const char* key, char* text, u32 size, void* number, u32 wanted, u32 n, CfgFile* record) {
    putNumber(number, 0);
    CfgLabel* l = record ? record->current : nullptr;
    // Looks only at the key under the cursor and does not search. This suits reading further
    // values of a key that cfg_FindValueIn has just found: for "POS=1,2,3", find it with n = 1,
    // then get n = 2 and n = 3.
    if (n < 1 || !l || !key || !l->cursor || !l->cursor->name || !util_EqualNoCase(l->cursor->name, key)) return 0;
    CfgElement* e = l->cursor;
    l->next = e + 1;
    return deliverN(e, text, size, number, wanted, n);
}

int cfg_GetValue(const char* key, char* text, u32 size, void* number, u32 wanted, u32 n) {
    return cfg_GetValueIn(key, text, size, number, wanted, n, &g_CfgDefault);
}

int cfg_FindValueIn(const char* key, char* text, u32 size, void* number, u32 wanted, u32 n, CfgFile* record) {
    // The number is cleared before anything can fail, so a missing key or value gives 0, not the
    // caller's old content.
    putNumber(number, 0);
    CfgLabel* l = record ? record->current : nullptr;
    if (!l || !key) return 0;
    CfgElement* e = scanFor(l, key, false);
    if (!e) return 0;
    return deliverN(e, text, size, number, wanted, n);
}

int cfg_FindValue(const char* key, char* text, u32 size, void* number, u32 wanted, u32 n) {
    return cfg_FindValueIn(key, text, size, number, wanted, n, &g_CfgDefault);
}

// Gives all values of the key as one text and the first value as an integer. A key without values
// still counts as found and returns 1 with empty text, whereas cfg_FindValueIn returns 0 for it.
int cfg_GetKeyValueIn(const char* key, char* text, u32 size, i32* integer, CfgFile* record) {
    if (integer) *integer = 0;
    CfgLabel* l = record ? record->current : nullptr;
    if (!l || !key) return 0;
    CfgElement* e = scanFor(l, key, true);
    if (!e) return 0;
    if (e->valueCount && e->values) {
        const CfgData& first = e->values[0];
        if (integer) {
            if (first.kind == CFG_INTEGER) *integer = first.value.i;
            else if (first.kind == CFG_FLOAT) *integer = truncate(first.value.f);
        }
    }
    if (text && size) {
        text[0] = 0;
        u32 used = 0;
        // Stops one character short of the size to leave room for the NUL, so a long list is cut,
        // not refused. The values are joined anew: "1,2  3" is returned as "1, 2, 3".
        auto append = [&](const char* s) {
            while (*s && used < size - 1) text[used++] = *s++;
            text[used] = 0;
        };
        for (u32 j = 0; e->values && j < e->valueCount; ++j) {
            if (j) append(", ");
            char buf[64];
            append(valueText(e->values[j], buf, sizeof buf));
        }
        trimTrailing(text, size);
    }
    return 1;
}

int cfg_GetKeyValue(const char* key, char* text, u32 size, i32* integer) {
    return cfg_GetKeyValueIn(key, text, size, integer, &g_CfgDefault);
}

int cfg_FindKeyValueIn(const char* section, const char* key, char* text, u32 size, i32* integer, CfgFile* record) {
    // A missing section returns before the outputs are touched, so text and integer keep what the
    // caller had in them.
    if (!cfg_FindSectionIn(section, record)) return 0;
    return cfg_GetKeyValueIn(key, text, size, integer, record);
}

int cfg_FindKeyValue(const char* section, const char* key, char* text, u32 size, i32* integer) {
    return cfg_FindKeyValueIn(section, key, text, size, integer, &g_CfgDefault);
}

int cfg_FindSectionValueIn(const char* section, const char* key, char* text, u32 size, void* number, u32 wanted,
                           u32 n, CfgFile* record) {
    if (!cfg_FindSectionIn(section, record)) return 0;
    return cfg_FindValueIn(key, text, size, number, wanted, n, record);
}

int cfg_FindSectionValue(const char* section, const char* key, char* text, u32 size, void* number, u32 wanted,
                         u32 n) {
    return cfg_FindSectionValueIn(section, key, text, size, number, wanted, n, &g_CfgDefault);
}

u32 cfg_CountKeysIn(const char* section, const char* key, CfgFile* record) {
    // Counting goes through the section search, so it changes the current section and rewinds its
    // cursor; a running scan over that section starts over.
    if (!key || !cfg_FindSectionIn(section, record)) return 0;
    CfgLabel* l = record->current;
    u32 count = 0;
    for (u32 k = 0; k < l->keyCount; ++k) count += util_EqualNoCase(l->keys[k].name, key);
    return count;
}

u32 cfg_CountKeys(const char* section, const char* key) { return cfg_CountKeysIn(section, key, &g_CfgDefault); }

// Adds up the buffer space needed to hold value n of each key with this name, one NUL apiece and
// each text cut to size - 1. With size 4, the values "ab" and "cdef" give 3 + 4 = 7. Keys with
// fewer than n values add nothing.
u32 cfg_SumValueLengthsIn(const char* section, const char* key, u32 size, u32 n, CfgFile* record) {
    if (!key || n < 1 || !cfg_FindSectionIn(section, record)) return 0;
    CfgLabel* l = record->current;
    u32 sum = 0;
    for (u32 k = 0; k < l->keyCount; ++k) {
        const CfgElement& e = l->keys[k];
        if (!util_EqualNoCase(e.name, key) || n > e.valueCount || !e.values) continue;
        char buf[64];
        size_t len = strlen(valueText(e.values[n - 1], buf, sizeof buf));
        if (size) len = std::min<size_t>(len, size - 1);
        else len = 0;
        sum += static_cast<u32>(len) + 1;
    }
    return sum;
}

u32 cfg_SumValueLengths(const char* section, const char* key, u32 size, u32 n) {
    return cfg_SumValueLengthsIn(section, key, size, n, &g_CfgDefault);
}

// Stops at the first gap: with "GUN%d" from 0 and the sections GUN0, GUN1 and GUN3, the result is
// 2. The searches move the current section, and the one that misses leaves none selected.
u32 cfg_CountNumberedSectionsIn(const char* format, i32 first, CfgFile* record) {
    if (!format || !record) return 0;
    u32 count = 0;
    // No more sections than the file has: a format that ignores its number would
    // otherwise find the same section for ever.
    while (count < record->labelCount) {
        char name[256];
        snprintf(name, sizeof name, format, first + static_cast<i32>(count));
        if (!cfg_FindSectionIn(name, record)) break;
        ++count;
    }
    return count;
}

u32 cfg_CountNumberedSections(const char* format) { return cfg_CountNumberedSectionsIn(format, 0, &g_CfgDefault); }

int cfg_ReadTableIn(const CfgDescriptor* table, CfgFile* record) {
    if (!table || !record) return 0;
    // A null target ends the table. A missing section leaves a number's target alone, so a preset
    // default survives, but a missing key in an existing section sets it to 0. Text and character
    // targets keep their content in both cases. The result does not tell which entries were found.
    for (const CfgDescriptor* d = table; d->target; ++d) {
        if (d->flags & CFG_READ_INTEGER) {
            cfg_FindSectionValueIn(d->section, d->key, nullptr, 0, d->target, CFG_INTEGER, d->position, record);
        } else if (d->flags & CFG_READ_FLOAT) {
            cfg_FindSectionValueIn(d->section, d->key, nullptr, 0, d->target, CFG_FLOAT, d->position, record);
        } else if (d->flags & CFG_READ_TEXT) {
            cfg_FindSectionValueIn(d->section, d->key, static_cast<char*>(d->target), d->size, nullptr, CFG_INTEGER,
                                   d->position, record);
        } else if (d->flags & CFG_READ_CHAR) {
            // The value goes to a small buffer and only its first character is used, stored as a
            // full four-byte number. The target must therefore be four bytes wide, not a char.
            char c[7] = {};
            if (cfg_FindSectionValueIn(d->section, d->key, c, sizeof c, nullptr, CFG_INTEGER, d->position, record)) {
                u32 v = static_cast<unsigned char>(c[0]);
                if (d->flags & CFG_READ_LOWER) v = static_cast<u32>(util_LowerAscii(static_cast<int>(v)));
                memcpy(d->target, &v, 4);
            }
        }
    }
    return 1;
}

int cfg_ReadTable(const CfgDescriptor* table) { return cfg_ReadTableIn(table, &g_CfgDefault); }

int cfg_LoadTableIn(const char* name, const CfgDescriptor* table, CfgFile* record) {
    // If the load fails, none of the targets are touched. After reading, the record can be freed
    // at once because the targets hold copies, not pointers into it.
    if (!cfg_Load(name, record)) return 0;
    cfg_ReadTableIn(table, record);
    cfg_Free(record);
    return 1;
}

int cfg_LoadTable(const char* name, const CfgDescriptor* table) {
    // Needs no initialising, as cfg_Load clears it before use.
    CfgFile record;
    return cfg_LoadTableIn(name, table, &record);
}

// ---- Lines ----------------------------------------------------------------------------

char* cfg_ReadLine(char* buffer, u32 size) {
    CfgFile& r = g_CfgDefault;
    // A position equal to the length is the last line and is still served; null means that the end
    // has been passed. Lines come back without their line ends and with tabs as blanks, since they
    // are read from the text that parseText has split.
    if (!r.text || !r.readPointer || r.readPointer > r.text + r.length) return nullptr;
    copyCut(buffer, size, r.readPointer);
    // Kept for cfg_CopyLastLine, which can hand out the same line again. cfg_NextLine does not
    // change it.
    r.lastLine = r.readPointer;
    r.readPointer = r.text + nextLine(r.text, static_cast<u32>(r.readPointer - r.text));
    ++r.lineIndex;
    return buffer;
}

char* cfg_CopyLastLine(char* buffer, u32 size) {
    CfgFile& r = g_CfgDefault;
    if (!r.text || !r.lastLine) return nullptr;
    copyCut(buffer, size, r.lastLine);
    return buffer;
}

// Moves on first and then returns the line it arrived at, so right after a load it gives the
// second line. The line is not used up: a following cfg_ReadLine returns the same one. The pointer
// leads into the record's text and is valid until that is freed.
const char* cfg_NextLine() {
    CfgFile& r = g_CfgDefault;
    if (!r.text || !r.readPointer || r.readPointer > r.text + r.length) return nullptr;
    r.readPointer = r.text + nextLine(r.text, static_cast<u32>(r.readPointer - r.text));
    ++r.lineIndex;
    if (r.readPointer > r.text + r.length) return nullptr;
    return r.readPointer;
}

// ---- Compiled writer ------------------------------------------------------------------

int cfg_WriteCompiled(const char* name, CfgFile* record) {
    if (!name || !*name || !record) return 0;
    // The pool keeps texts exactly as they are: values equal to a name but for case
    // keep their own case. Open addressing over the pool's numbers.
    std::vector<const char*> pool;
    // A slot holds a string's number, with 0 for empty, which works because numbers start at 1.
    // The size stays a power of two so that the mask can replace a division.
    std::vector<u32> slots(64, 0);
    auto hash = [](const char* s) {
        u32 h = 2166136261u;
        for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
        return h;
    };
    // Returns the number of a string and adds it to the pool when it is new, so equal strings are
    // stored once. The pool keeps only pointers into the record, which must stay loaded until the
    // strings are copied out.
    auto number = [&](const char* s) -> u32 {
        if (!s) return 0;
        size_t mask = slots.size() - 1;
        size_t at = hash(s) & mask;
        for (; slots[at]; at = (at + 1) & mask)
            if (!strcmp(pool[slots[at] - 1], s)) return slots[at];
        pool.push_back(s);
        u32 n = static_cast<u32>(pool.size());
        slots[at] = n;
        // Keeping the table at most half full guarantees that a probe meets an empty slot and
        // ends. The 33rd string doubles 64 slots to 128, and since positions depend on the mask,
        // each string is placed anew.
        if (pool.size() * 2 > slots.size()) {
            std::vector<u32> grown(slots.size() * 2, 0);
            for (u32 i = 0; i < pool.size(); ++i) {
                size_t b = hash(pool[i]) & (grown.size() - 1);
                while (grown[b]) b = (b + 1) & (grown.size() - 1);
                grown[b] = i + 1;
            }
            slots.swap(grown);
        }
        return n;
    };
    u32 labels = record->tablesBuilt ? record->labelCount : 0;
    // The strings are numbered up front: section names, then keys, then string values. The calls
    // further down only look up numbers that exist by then.
    for (u32 i = 0; i < labels; ++i) number(record->labels[i].name);
    for (u32 i = 0; i < labels; ++i)
        for (u32 k = 0; k < record->labels[i].keyCount; ++k) number(record->labels[i].keys[k].name);
    for (u32 i = 0; i < labels; ++i)
        for (u32 k = 0; k < record->labels[i].keyCount; ++k) {
            const CfgElement& e = record->labels[i].keys[k];
            for (u32 j = 0; e.values && j < e.valueCount; ++j)
                if (e.values[j].kind == CFG_STRING) number(e.values[j].value.s ? e.values[j].value.s : "");
        }

    // Reserves the header, which can only be filled in once the size of the body is known.
    std::vector<u8> out(20, 0);
    put32(out, labels);
    for (u32 i = 0; i < labels; ++i) {
        put32(out, number(record->labels[i].name));
        put32(out, record->labels[i].keyCount);
    }
    for (u32 i = 0; i < labels; ++i) {
        const CfgLabel& l = record->labels[i];
        if (!l.keyCount) continue;
        for (u32 k = 0; k < l.keyCount; ++k) {
            put32(out, number(l.keys[k].name));
            put32(out, l.keys[k].values ? l.keys[k].valueCount : 0);
        }
        // The zero pair that parseCompiled expects after the last key. Sections without keys skip
        // it, in step with how the reader counts its records.
        put32(out, 0);
        put32(out, 0);
    }
    for (u32 i = 0; i < labels; ++i) {
        const CfgLabel& l = record->labels[i];
        for (u32 k = 0; k < l.keyCount; ++k) {
            const CfgElement& e = l.keys[k];
            for (u32 j = 0; e.values && j < e.valueCount; ++j) {
                const CfgData& d = e.values[j];
                u32 v = 0;
                if (d.kind == CFG_STRING) v = number(d.value.s ? d.value.s : "");
                else memcpy(&v, &d.value, 4);
                put32(out, v);
                put32(out, d.kind);
            }
        }
    }
    u64 strOffset = out.size();
    // Written in number order, because the reader numbers the strings by walking this area from
    // its start.
    for (const char* s : pool) out.insert(out.end(), s, s + strlen(s) + 1);
    u64 strLength = out.size() - strOffset;
    if (out.size() > kStoreLimit) return 0;
    memcpy(out.data(), "CBIN", 4);
    u32 header[4] = {static_cast<u32>(strOffset), static_cast<u32>(strLength), static_cast<u32>(pool.size()),
                     record->keyWord};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) out[4 + 4 * i + b] = static_cast<u8>(header[i] >> (8 * b));
    // The start state is also in the header, which stays readable, so the reader can begin from
    // the same point. Scrambling has to be the last step before saving.
    u32 state = record->keyWord;
    streamScramble(out.data() + 20, out.size() - 20, &state);
    // The save call reports success as 0, the functions here as 1.
    return file_SaveFile(name, out.data(), static_cast<u32>(out.size())) == 0 ? 1 : 0;
}

// ---- Debug settings -------------------------------------------------------------------

void debug_LoadSettings() {
    struct Row {
        const char* section;
        // A pointer to member, so that one loop can fill a different field of g_DebugLevels for
        // each row.
        i32 DebugLevels::*level;
        const char* text;
    };
    static const Row rows[] = {
        {"AUDIOMGR", &DebugLevels::audioMgr, "AudioMgr debuglevel set to %ld\n"},
        {"FILEMGR", &DebugLevels::fileMgr, "FileMgr debuglevel set to %ld\n"},
        {"JOYMGR", &DebugLevels::joyMgr, "JoyMgr debuglevel set to %ld\n"},
        {"KEYMGR", &DebugLevels::keyMgr, "KeyMgr debuglevel set to %ld\n"},
        {"MEMMGR", &DebugLevels::memMgr, "MemMgr debuglevel set to %ld\n"},
        {"PCXMGR", &DebugLevels::pcxMgr, "PcxMgr debuglevel set to %ld\n"},
        {"SNDTRIGMGR", &DebugLevels::sndTrigMgr, "SndTrigMgr debuglevel set to %ld\n"},
        {"VIDEOMGR", &DebugLevels::videoMgr, "VideoMgr debuglevel set to %ld\n"},
    };
    // Sections that are missing, or a missing file, therefore mean level 0 and not the level from
    // an earlier call.
    memset(&g_DebugLevels, 0, sizeof g_DebugLevels);
    // A record of its own: the default record belongs to the menu library.
    CfgFile record;
    if (cfg_Load("debug.cfg", &record)) {
        for (const Row& row : rows) {
            if (!cfg_FindSectionIn(row.section, &record)) continue;
            i32 level = 0;
            cfg_GetKeyValueIn("DebugLevel", nullptr, 0, &level, &record);
            g_DebugLevels.*row.level = level;
            sys_DebugPrintf(row.text, static_cast<long>(level));
        }
        cfg_Free(&record);
    }
    // Done even when no file was found, so the memory manager's level is reset to 0 in that case.
    mem_SetDebugLevel(g_DebugLevels.memMgr);
}
