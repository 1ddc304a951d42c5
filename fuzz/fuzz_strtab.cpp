// String tables from outside: every input is checked as a table image; one that passes
// is walked by index, by name and by group, and every answer must come from the right
// place in the table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text.h"
#include "core/util.h"
#include "fuzz_support.h"

// The input is copied to the heap and passed to text_FixUp, and a refused image ends the run
// there. An accepted one goes to exercise, which checks the lookups against each other: first by
// index and name over the whole table, then group by group, with a running start index tying the
// two numberings together.
const char fuzz_TargetName[] = "fuzz_strtab";

namespace {

void exercise(TextResource* t) {
    u32 n = text_GetCount(t);
    for (u32 i = 0; i < n; ++i) {
        const char* name = text_GetName(t, i);
        fuzz_Check(name != nullptr, "no name below the count");
        fuzz_Check(text_GetText(text_GetEntry(t, i)) != nullptr, "no text below the count");
        i32 at = text_IndexOfName(t, name);
        // Names may repeat, so a lookup may give an earlier entry: with names A, B, A, index 2 may
        // answer 0, but never 3.
        fuzz_Check(at >= 0 && static_cast<u32>(at) <= i, "a name not found at or before its own index");
        fuzz_Check(text_FindByName(t, name) == text_GetEntry(t, static_cast<u32>(at)), "find by name and index differ");
    }
    // The count itself is the first bad index; in an empty table this asks for index 0.
    fuzz_Check(text_GetName(t, n) == nullptr && text_GetEntry(t, n) == nullptr, "an entry past the count");
    u32 groups = text_GetGroupCount(t), first = 0;
    for (u32 g = 0; g < groups; ++g) {
        TextGroup* pair = text_GetGroup(t, g);
        const char* gname = text_GetGroupName(t, g);
        fuzz_Check(pair && gname, "a group below the count is missing");
        fuzz_Check(text_GetGroupFirst(t, pair) == first, "group start out of step");
        // Lookup by group name can't tell apart groups whose names differ only in case, so only
        // the first of them must find its strings.
        bool firstOfName = true;
        for (u32 h = 0; h < g; ++h) firstOfName = firstOfName && !util_EqualNoCase(text_GetGroupName(t, h), gname);
        for (u32 j = 0; j < pair->count; ++j) {
            TextEntry* e = text_GetGroupString(t, pair, j);
            fuzz_Check(e == text_GetEntry(t, first + j), "group string is not the group's own");
            const char* name = text_GetName(t, first + j);
            TextEntry* found = text_FindString(t, gname, name);
            if (firstOfName) {
                fuzz_Check(found != nullptr, "a string not found in its group");
                // Byte distance from entry 0, divided by the entry size, gives the table index.
                u32 index = static_cast<u32>((reinterpret_cast<u8*>(found) - reinterpret_cast<u8*>(text_GetEntry(t, 0))) /
                                             TEXT_ENTRY_SIZE);
                fuzz_Check(index >= first && index <= first + j, "found outside its group");
            }
            i32 k = text_FindTextInGroup(t, pair, text_GetText(e));
            fuzz_Check(k >= 0 && static_cast<u32>(k) <= j, "text not found in its group");
        }
        // Groups of 2 and 3 strings start at 0 and 2, and leave first at 5, which must equal n.
        first += pair->count;
    }
    fuzz_Check(first == n, "groups do not cover the strings");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    // An exact-size copy: a read past the image is caught.
    u8* copy = static_cast<u8*>(malloc(size ? size : 1));
    // Empty input may come with a null pointer, which memcpy must not get.
    if (size) memcpy(copy, data, size);
    TextResource* t = text_FixUp(copy, static_cast<u32>(size));
    if (t) exercise(t);
    free(copy);
    return 0;
}
