// Link maps from outside: the reader keeps every symbol line it accepts whole, its list
// stays consistent, the nearest-symbol search agrees with a walk of the list, and the
// line and token readers never write past their buffers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/map.h"
#include "fuzz_support.h"

// Parses the input as a link map, walks the resulting list to check its links and count, and
// compares each search result with a plain linear walk. It then removes one symbol, searches again
// and frees the map. The line and token readers are run separately over the same text with very
// small buffers.
const char fuzz_TargetName[] = "fuzz_linkmap";

namespace {

// The strict comparison keeps the first of several symbols at one address. With symbols at 0x10,
// 0x20 and 0x20, address 0x25 gives the earlier 0x20 and address 5 gives null.
MapSymbol* walk(LinkMap* map, u64 address) {
    MapSymbol* best = nullptr;
    for (MapSymbol* s = map->first; s; s = s->next)
        if (s->address <= address && (!best || s->address > best->address)) best = s;
    return best;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    // map_Parse is given no length, so this zero marks the end of the text.
    text.push_back(0);

    LinkMap* map = map_Parse("fuzz.map", text.data());
    fuzz_Check(map != nullptr, "no map");
    u32 n = 0;
    MapSymbol* prev = nullptr;
    for (MapSymbol* s = map->first; s; s = s->next, n++) {
        fuzz_Check(s->prev == prev && s->map == map, "broken list");
        fuzz_Check(s->name && s->object, "symbol without its texts");
        fuzz_Check(std::strlen(s->name) < MAP_LINE_SIZE && std::strlen(s->object) < MAP_LINE_SIZE,
              "text longer than a line");
        prev = s;
    }
    // After the loop prev is the final node, or null for an empty list, which last must match.
    fuzz_Check(n == map->count && map->last == prev, "count or last wrong");
    for (MapSymbol* s = map->first; s; s = s->next) {
        fuzz_Check(map_FindNearestSymbol(map, s->address) == walk(map, s->address), "search disagrees at a symbol");
        fuzz_Check(map_FindNearestSymbol(map, s->address + 1) == walk(map, s->address + 1),
                   "search disagrees past one");
    }
    fuzz_Check(map_FindNearestSymbol(map, 0) == walk(map, 0), "search disagrees at 0");
    if (map->first) map_RemoveSymbol(map->first);
    // The highest possible address makes the walk return the highest symbol left.
    fuzz_Check(map_FindNearestSymbol(map, ~u64{0}) == walk(map, ~u64{0}), "search disagrees after a removal");
    map_Free(map);

    // Small exact buffers: the sanitizer sees any write past them.
    const char* cursor = text.data();
    // An input of 20 bytes gives a line of 8, a token text of 7 and 3 token slots.
    std::vector<char> line(1 + size % 13);
    std::vector<char> tokenText(1 + size % 7);
    std::vector<char*> tokens(1 + size % 3);
    for (int lines = 0; lines < 64 && map_ReadLine(cursor, &cursor, line.data(), static_cast<u32>(line.size())) >= 0;
         lines++) {
        fuzz_Check(std::strlen(line.data()) < line.size(), "line not ended");
        u32 count = map_SplitTokens(line.data(), tokenText.data(), static_cast<u32>(tokenText.size()), tokens.data(),
                                    static_cast<u32>(tokens.size()));
        // The count is held against the slots too, so only pointers inside the array are read.
        for (u32 i = 0; i < count && i < tokens.size(); i++)
            fuzz_Check(std::strlen(tokens[i]) < tokenText.size(), "token");
    }
    return 0;
}
