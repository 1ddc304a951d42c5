// TEXTMGR: string tables loaded in one block and read in place.
#include "core/text.h"

#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"

namespace {

// Copies through memcpy, so p needs no alignment; name and text bytes can leave a word at an odd
// place.
u32 rd32(const u8* p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;  // the game's files are little-endian, as is the machine
}

void wr32(u8* p, u32 v) { memcpy(p, &v, 4); }

u8* bytes(TextResource* t) { return reinterpret_cast<u8*>(t); }

// The text after a NUL-terminated name; fix-up made sure every walk ends inside the block.
const char* skipName(const char* p) { return p + strlen(p) + 1; }

// The table offset, the 4-byte group count and 8 bytes per pair give the address; g must be below
// the group count, since nothing is checked here.
TextGroup* groupPair(TextResource* t, u32 g) {
    return reinterpret_cast<TextGroup*>(bytes(t) + t->groupTable + 4 + 8ull * g);
}

// Group names start right behind the last pair, so this is the pair address for index G. With no
// groups it points past the table's count word and must not be read.
const char* firstGroupName(TextResource* t) {
    u32 g = rd32(bytes(t) + t->groupTable);
    return reinterpret_cast<const char*>(bytes(t) + t->groupTable + 4 + 8ull * g);
}

// The run of all N names starts at group 0's name list (fix-up points empty groups at
// the place their stretch would start, so this holds for them too).
const char* nameRun(TextResource* t) {
    if (!t->count) return nullptr;
    return reinterpret_cast<const char*>(bytes(t) + groupPair(t, 0)->names);
}

}  // namespace

// Runs once per block: a second pass would take converted offsets for stored ones. All checks come
// before the first write, and conversion starts only when they have passed.
TextResource* text_FixUp(void* block, u32 size) {
    u8* b = static_cast<u8*>(block);
    if (!b || size < TEXT_HEADER_SIZE + 4) return nullptr;
    // Every well-formed table ends in a NUL (the last name, or the zero group count's
    // top byte); with it no walk of a NUL-terminated text can leave the block.
    if (b[size - 1] != 0) return nullptr;
    // Offsets and counts are widened to 64 bits so that sums such as 16 + 16 * n cannot wrap and
    // slip past the size checks.
    u64 n = rd32(b + 12);
    u64 textArea = TEXT_HEADER_SIZE + TEXT_ENTRY_SIZE * n;
    u64 gt = rd32(b + 4);
    // With n = 2 the entries end at 48, so the group table may start at 48 or later. It must be a
    // multiple of 4 because pairs are later accessed as structs of u32, and its count word must
    // fit in the block.
    if (textArea > size || gt < textArea || gt % 4 || gt + 4 > size) return nullptr;
    u64 g = rd32(b + gt);
    u64 groupNames = gt + 4 + 8 * g;
    if (groupNames > size) return nullptr;

    u64 p = groupNames;
    // Each group name must begin inside the block; strlen then stops at the final NUL at the
    // latest, so p is at most size afterwards.
    for (u64 i = 0; i < g; ++i) {
        if (p >= size) return nullptr;
        p += strlen(reinterpret_cast<const char*>(b + p)) + 1;
    }

    // The name lists are one run of N names after the group names, cut into the
    // groups' stretches in order. The run must not overlap the pairs, which the
    // conversion below rewrites.
    u64 runStart = 0, run = 0, total = 0;
    // Stays false until a group with strings is met. That group fixes where the run starts, and
    // every later non-empty group must begin exactly where the previous names ended. An empty
    // group's stored offset is not checked.
    bool haveRun = false;
    for (u64 i = 0; i < g; ++i) {
        const u8* pair = b + gt + 4 + 8 * i;
        u64 count = rd32(pair + 4);
        total += count;
        if (total > n) return nullptr;
        if (!count) continue;
        u64 at = gt + 4 + rd32(pair);
        if (!haveRun) {
            if (at < groupNames) return nullptr;
            runStart = run = at;
            haveRun = true;
        } else if (at != run) {
            return nullptr;
        }
        for (u64 k = 0; k < count; ++k) {
            if (run >= size) return nullptr;
            run += strlen(reinterpret_cast<const char*>(b + run)) + 1;
        }
    }
    // Every entry needs a name: the lookups use one index for both the name run and the entry
    // table.
    if (total != n) return nullptr;

    for (u64 i = 0; i < n; ++i)
        if (textArea + rd32(b + TEXT_HEADER_SIZE + TEXT_ENTRY_SIZE * i) >= size) return nullptr;

    // Entries hold the offset of their text from themselves.
    for (u64 i = 0; i < n; ++i) {
        u64 at = TEXT_HEADER_SIZE + TEXT_ENTRY_SIZE * i;
        // Example with one entry: textArea is 32 and the entry sits at 16, so a stored 0 becomes
        // 32 + 0 - 16 = 16, and entry address plus 16 is the text. The check above keeps the
        // result within 32 bits.
        wr32(b + at, static_cast<u32>(textArea + rd32(b + at) - at));
    }
    // Pairs hold the offset of their name list from the block; an empty group points
    // where its stretch would begin.
    run = runStart;
    // Walks the names a second time to find each stretch. Only the pair's first word is
    // overwritten, so the count can still be read from the second. When all groups are empty the
    // run stays at 0, and no name is read through it.
    for (u64 i = 0; i < g; ++i) {
        u8* pair = b + gt + 4 + 8 * i;
        wr32(pair, static_cast<u32>(run));
        for (u64 k = rd32(pair + 4); k > 0; --k) run += strlen(reinterpret_cast<const char*>(b + run)) + 1;
    }
    return static_cast<TextResource*>(block);
}

TextResource* text_LoadResource(const char* name, u32 group) {
    void* block = file_LoadFileEx(name);
    // Both null and -1 count as a failed load, and neither may reach the memory calls below.
    if (!block || block == reinterpret_cast<void*>(-1)) return nullptr;
    i32 size = mem_GetSize(block);
    if (group < MEM_FIRST_ID) mem_SetGroup(block, group);
    mem_SetTag(block, "TEXTMGR Resource");
    // A block without a positive size is not parsed. Whatever the reason for failing, the block is
    // freed here, so the caller owns one only when the result is not null.
    TextResource* t = size > 0 ? text_FixUp(block, static_cast<u32>(size)) : nullptr;
    if (!t) mem_FreeMem(block);
    return t;
}

TextResource* text_LoadResourceNoGroup(const char* name) { return text_LoadResource(name, MEM_NO_GROUP); }

const char* text_GetText(const TextEntry* entry) {
    if (!entry) return nullptr;
    return reinterpret_cast<const char*>(entry) + entry->text;
}

u32 text_GetCount(TextResource* table) { return table ? table->count : 0; }

TextEntry* text_GetEntry(TextResource* table, u32 index) {
    if (!table || index >= table->count) return nullptr;
    return reinterpret_cast<TextEntry*>(bytes(table) + TEXT_HEADER_SIZE + TEXT_ENTRY_SIZE * static_cast<u64>(index));
}

u32 text_GetGroupCount(TextResource* table) { return table ? rd32(bytes(table) + table->groupTable) : 0; }

TextGroup* text_GetGroup(TextResource* table, u32 index) {
    // A null table has a group count of 0, so this one test also covers it.
    if (index >= text_GetGroupCount(table)) return nullptr;
    return groupPair(table, index);
}

const char* text_GetGroupName(TextResource* table, u32 index) {
    if (index >= text_GetGroupCount(table)) return nullptr;
    const char* p = firstGroupName(table);
    for (u32 i = 0; i < index; ++i) p = skipName(p);
    return p;
}

// Adds the string counts of the groups before this one. Groups are matched by address, not by
// name, so a copy of a TextGroup is not recognised; the loop then runs to the end and returns N,
// which text_GetEntry rejects.
u32 text_GetGroupFirst(TextResource* table, const TextGroup* group) {
    u32 first = 0;
    u32 g = text_GetGroupCount(table);
    for (u32 i = 0; i < g; ++i) {
        TextGroup* pair = groupPair(table, i);
        if (pair == group) break;
        first += pair->count;
    }
    return first;
}

// Walks pairs and group names in step, with first holding the table index of the current group's
// first string. Position j in the matching group is therefore entry first + j.
TextEntry* text_FindString(TextResource* table, const char* group, const char* name) {
    if (!table || !group || !name) return nullptr;
    u32 g = text_GetGroupCount(table);
    const char* gname = firstGroupName(table);
    u32 first = 0;
    for (u32 i = 0; i < g; ++i, gname = skipName(gname)) {
        TextGroup* pair = groupPair(table, i);
        if (!util_EqualNoCase(gname, group)) {
            first += pair->count;
            continue;
        }
        const char* s = reinterpret_cast<const char*>(bytes(table) + pair->names);
        for (u32 j = 0; j < pair->count; ++j, s = skipName(s))
            if (util_EqualNoCase(s, name)) return text_GetEntry(table, first + j);
        // The first group of that name decides; a later group with the same name is not searched.
        return nullptr;
    }
    return nullptr;
}

const char* text_GetName(TextResource* table, u32 index) {
    if (!table || index >= table->count) return nullptr;
    const char* s = nameRun(table);
    // Names have no index of their own, so reaching one costs a walk over all names before it.
    for (u32 i = 0; i < index; ++i) s = skipName(s);
    return s;
}

// Searches the run across all groups, so of several strings with the same name the lowest index
// wins. For an empty table nameRun gives null, but the loop does not start.
i32 text_IndexOfName(TextResource* table, const char* name) {
    if (!table || !name) return -1;
    const char* s = nameRun(table);
    for (u32 i = 0; i < table->count; ++i, s = skipName(s))
        if (util_EqualNoCase(s, name)) return static_cast<i32>(i);
    return -1;
}

TextEntry* text_FindByName(TextResource* table, const char* name) {
    i32 i = text_IndexOfName(table, name);
    return i < 0 ? nullptr : text_GetEntry(table, static_cast<u32>(i));
}

TextEntry* text_GetGroupString(TextResource* table, const TextGroup* group, u32 j) {
    if (!table || !group || j >= group->count) return nullptr;
    return text_GetEntry(table, text_GetGroupFirst(table, group) + j);
}

// The group must belong to this table, because first + j is used as an index into its entries.
// Texts are compared, not names.
i32 text_FindTextInGroup(TextResource* table, const TextGroup* group, const char* text) {
    if (!table || !group || !text) return -1;
    u32 first = text_GetGroupFirst(table, group);
    for (u32 j = 0; j < group->count; ++j)
        if (util_EqualNoCase(text_GetText(text_GetEntry(table, first + j)), text)) return static_cast<i32>(j);
    return -1;
}

// ---- Writing ------------------------------------------------------------------------

u8* text_BuildResource(const TextSourceGroup* groups, u32 groupCount, u32* size, const char** why) {
    const char* dummy;
    if (!why) why = &dummy;
    if (groupCount && !groups) {
        *why = "no groups";
        return nullptr;
    }
    // The first pass checks the input and adds up the four variable parts, each with its
    // terminators, so that the image can be allocated once at its exact size.
    u64 n = 0, textBytes = 0, groupNameBytes = 0, nameBytes = 0;
    for (u32 i = 0; i < groupCount; ++i) {
        const TextSourceGroup& g = groups[i];
        if (!g.name || !*g.name) {
            *why = "a group has no name";
            return nullptr;
        }
        if (g.count && !g.strings) {
            *why = "a group has no strings";
            return nullptr;
        }
        groupNameBytes += strlen(g.name) + 1;
        for (u32 k = 0; k < g.count; ++k) {
            const TextSourceString& s = g.strings[k];
            if (!s.name || !*s.name) {
                *why = "a string has no name";
                return nullptr;
            }
            nameBytes += strlen(s.name) + 1;
            textBytes += strlen(s.text ? s.text : "") + 1;
        }
        n += g.count;
    }
    u64 textArea = TEXT_HEADER_SIZE + TEXT_ENTRY_SIZE * n;
    // Rounds up to a multiple of 4, as text_FixUp demands. One string "x" with text "hi" gives
    // textArea 32 and 3 text bytes, so the table starts at (32 + 3 + 3) & ~3 = 36.
    u64 gt = (textArea + textBytes + 3) & ~3ull;
    u64 total = gt + 4 + 8ull * groupCount + groupNameBytes + nameBytes;
    // An empty table still ends in a NUL: the top byte of its zero group count.
    if (total > 0x7FFFFFFF) {
        *why = "the table would exceed 2 GiB";
        return nullptr;
    }
    // Zeroed memory supplies the header words and entry words that are not written below, and the
    // padding before the group table.
    u8* b = static_cast<u8*>(calloc(1, total));
    if (!b) {
        *why = "out of memory";
        return nullptr;
    }
    wr32(b + 4, static_cast<u32>(gt));
    wr32(b + 12, static_cast<u32>(n));
    wr32(b + gt, groupCount);
    // Four cursors run through the image side by side: entries, texts, group names and string
    // names. The second pass must use the same lengths as the first, or they would run into each
    // other.
    u64 entry = TEXT_HEADER_SIZE, text = textArea;
    u64 gname = gt + 4 + 8ull * groupCount;
    u64 names = gname + groupNameBytes;
    for (u32 i = 0; i < groupCount; ++i) {
        const TextSourceGroup& g = groups[i];
        u8* pair = b + gt + 4 + 8ull * i;
        // Stored relative to the first pair. With one group "A" in the example above, names begin
        // at 36 + 4 + 8 + 2 = 50, so the word is 50 - 40 = 10. An empty group gets the place where
        // the next names will go.
        wr32(pair, static_cast<u32>(names - (gt + 4)));
        wr32(pair + 4, g.count);
        size_t len = strlen(g.name) + 1;
        memcpy(b + gname, g.name, len);
        gname += len;
        for (u32 k = 0; k < g.count; ++k) {
            const TextSourceString& s = g.strings[k];
            const char* t = s.text ? s.text : "";
            wr32(b + entry, static_cast<u32>(text - textArea));
            entry += TEXT_ENTRY_SIZE;
            len = strlen(t) + 1;
            memcpy(b + text, t, len);
            text += len;
            len = strlen(s.name) + 1;
            memcpy(b + names, s.name, len);
            names += len;
        }
    }
    *size = static_cast<u32>(total);
    return b;
}

int text_WriteResource(const char* path, const TextSourceGroup* groups, u32 groupCount, const char** why) {
    const char* dummy;
    if (!why) why = &dummy;
    u32 size = 0;
    u8* image = text_BuildResource(groups, groupCount, &size, why);
    if (!image) return -1;
    int r = file_SaveFile(path, image, size);
    free(image);
    // Only a failed save is reported here; when building fails, text_BuildResource has already set
    // the reason.
    if (r != 0) *why = "cannot write the table";
    return r;
}
