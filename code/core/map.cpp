// MapMgr: the link-map reader.
#include "core/map.h"

#include <cstdlib>
#include <cstring>

#include "platform/crash/crash.h"

// Turns the text of a linker map into a list of symbols and finds the symbol that covers an
// address. The file is read whole, cut into lines and tokens, and each symbol line is appended to
// the list with its own copies of the texts. The first lookup sorts the symbols into an index for
// binary search; adding, removing or moving a symbol drops that index, and the next lookup builds
// it again. All memory comes through one pair of helpers, whose source has to be chosen before the
// first block is taken.
struct MapIndexEntry {
    u64 address;
    u32 order;  // place in the list: the first of equal addresses wins
    MapSymbol* symbol;
};

namespace {

// Nonzero takes blocks from pl_SafeAlloc, and freeBlock then does nothing; zero uses calloc and
// free. Switching while blocks are alive would hand free a block it did not allocate, or leave
// heap blocks unreleased.
u32 g_pageHeap;
// What a token that found no room in the token text reads as.
char g_noText[1];

void* allocBlock(size_t size) { return g_pageHeap ? pl_SafeAlloc(size) : std::calloc(1, size); }

void freeBlock(void* block) {
    if (!g_pageHeap) std::free(block);
}

char* copyText(const char* text) {
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(allocBlock(n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

// Replaces an owned text; 0 on success, -1 when memory runs out, with the old text kept. Null
// clears the slot.
int setText(char** slot, const char* text) {
    if (!text) {
        freeBlock(*slot);
        *slot = nullptr;
        return 0;
    }
    // Equal length reuses the block without allocating; memmove allows text to be the slot's own
    // string.
    if (*slot && std::strlen(*slot) == std::strlen(text)) {
        std::memmove(*slot, text, std::strlen(text) + 1);
        return 0;
    }
    // The copy is made before the old block is freed, since text may point into it and a failed
    // copy must leave the old text in place.
    char* copy = copyText(text);
    if (!copy) return -1;
    freeBlock(*slot);
    *slot = copy;
    return 0;
}

// Index entries hold copied addresses and symbol pointers, so a stale index would give wrong or
// freed symbols.
void dropIndex(LinkMap* map) {
    if (!map) return;
    freeBlock(map->index);
    map->index = nullptr;
    map->indexCount = 0;
}

// Heap sort does not keep equal elements in order, so the list place breaks ties.
bool entryBefore(const MapIndexEntry& a, const MapIndexEntry& b) {
    return a.address < b.address || (a.address == b.address && a.order < b.order);
}

// Restores the heap below root, with the largest entry on top; the children of i are 2i + 1 and 2i
// + 2.
void siftDown(MapIndexEntry* e, u32 root, u32 n) {
    for (;;) {
        u32 child = 2 * root + 1;
        if (child >= n) return;
        if (child + 1 < n && entryBefore(e[child], e[child + 1])) child++;
        if (!entryBefore(e[root], e[child])) return;
        MapIndexEntry t = e[root];
        e[root] = e[child];
        e[child] = t;
        root = child;
    }
}

// Heap sort: no recursion and no memory beyond the index, as the crash filter needs.
bool buildIndex(LinkMap* map) {
    if (map->index) return true;
    // False for an empty map or lack of memory; the lookup then walks the list instead.
    if (map->count == 0) return false;
    MapIndexEntry* e = static_cast<MapIndexEntry*>(allocBlock(sizeof(MapIndexEntry) * map->count));
    if (!e) return false;
    u32 n = 0;
    for (MapSymbol* s = map->first; s && n < map->count; s = s->next, n++) e[n] = {s->address, n, s};
    // Starts at the last entry that has a child: with 5 entries that is 1, then 0.
    for (u32 i = n / 2; i-- > 0;) siftDown(e, i, n);
    // Moves the largest entry behind the shrinking heap, which leaves the array in ascending
    // order.
    for (u32 end = n; end > 1; end--) {
        MapIndexEntry t = e[0];
        e[0] = e[end - 1];
        e[end - 1] = t;
        siftDown(e, 0, end - 1);
    }
    map->index = e;
    map->indexCount = n;
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void map_SetPageHeap(u32 on) { g_pageHeap = on; }

// Returns the text with a terminating zero, to be released with map_FreeWholeFile, or null on
// failure with *size 0. An empty file gives an empty text, not null.
char* map_ReadWholeFile(const char* name, u32* size) {
    if (size) *size = 0;
    int file = pl_SafeOpenFile(name);
    if (file < 0) return nullptr;
    long long length = pl_SafeFileSize(file);
    if (length < 0 || length > MAP_MAX_FILE_SIZE) {
        pl_SafeClose(file);
        return nullptr;
    }
    char* text = static_cast<char*>(allocBlock(static_cast<size_t>(length) + 1));
    if (!text) {
        pl_SafeClose(file);
        return nullptr;
    }
    long got = pl_SafeRead(file, text, static_cast<size_t>(length));
    pl_SafeClose(file);
    if (got < 0) {
        freeBlock(text);
        return nullptr;
    }
    // A file that shrank since its size was taken gives what it still holds.
    text[got] = 0;
    if (size) *size = static_cast<u32>(got);
    return text;
}

void map_FreeWholeFile(char* text) { freeBlock(text); }

// Copies everything it keeps, so the caller may free text afterwards. Null text gives a map
// without symbols. A symbol for which memory runs out is left out and parsing goes on.
LinkMap* map_Parse(const char* name, const char* text) {
    LinkMap* map = static_cast<LinkMap*>(allocBlock(sizeof(LinkMap)));
    if (!map) return nullptr;
    std::memset(map, 0, sizeof *map);
    if (name && map_SetName(map, name) != 0) {
        freeBlock(map);
        return nullptr;
    }
    if (!text) return map;

    char line[MAP_LINE_SIZE];
    // Every token's characters and terminator fit, however the line splits.
    char tokenText[2 * MAP_LINE_SIZE];
    char* tokens[6];
    bool symbols = false;
    const char* cursor = text;
    while (map_ReadLine(cursor, &cursor, line, sizeof line) >= 0) {
        u32 n = map_SplitTokens(line, tokenText, sizeof tokenText, tokens, 6);
        // Each line of a single token replaces the module name, so the last one stands.
        if (n == 1) map_SetModule(map, tokens[0]);
        if (n >= 1 && map_TextEqualNoCase(tokens[0], "Address")) {
            symbols = true;
            continue;
        }
        // After the "Address" heading, "0001:00000010 _main 00401010 f main.obj" has 5 tokens and
        // adds _main at 0x401010 from main.obj. With 4 tokens the object is the fourth. Lines with
        // other counts are skipped.
        if (symbols && (n == 4 || n == 5) && map_FindText(tokens[0], ":"))
            map_AddSymbol(map, tokens[1], map_ParseHex(tokens[2]), n == 4 ? tokens[3] : tokens[4]);
    }
    return map;
}

// The symbol with the highest address not above the given one, or null when all lie higher. There
// is no upper limit: an address far beyond the last symbol still finds that symbol.
MapSymbol* map_FindNearestSymbol(LinkMap* map, u64 address) {
    if (!map) return nullptr;
    if (buildIndex(map)) {
        // The last entry at or below the address, then back to the first of its address.
        u32 lo = 0, hi = map->indexCount;
        // Ends with lo at the number of entries at or below the address. For 0x1000, 0x1000,
        // 0x2000 and address 0x1800 lo becomes 2; entry 1 is taken and stepped back to entry 0.
        while (lo < hi) {
            u32 mid = lo + (hi - lo) / 2;
            if (map->index[mid].address <= address)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == 0) return nullptr;
        u32 i = lo - 1;
        while (i > 0 && map->index[i - 1].address == map->index[i].address) i--;
        return map->index[i].symbol;
    }
    MapSymbol* best = nullptr;
    // The strict comparison keeps the first of equal addresses, matching the result of the index.
    for (MapSymbol* s = map->first; s; s = s->next)
        if (s->address <= address && (!best || s->address > best->address)) best = s;
    return best;
}

void map_Free(LinkMap* map) {
    if (!map) return;
    MapSymbol* s = map->first;
    while (s) {
        // Read before the symbol is freed, as its link goes with it.
        MapSymbol* next = s->next;
        freeBlock(s->name);
        freeBlock(s->object);
        freeBlock(s);
        s = next;
    }
    dropIndex(map);
    freeBlock(map->name);
    freeBlock(map->module);
    freeBlock(map);
}

MapSymbol* map_AddSymbol(LinkMap* map, const char* name, u64 address, const char* object) {
    if (!map || !name || !object) return nullptr;
    MapSymbol* s = static_cast<MapSymbol*>(allocBlock(sizeof(MapSymbol)));
    if (!s) return nullptr;
    std::memset(s, 0, sizeof *s);
    s->name = copyText(name);
    s->object = copyText(object);
    // Either copy may have failed; freeBlock accepts null, so both are released alike.
    if (!s->name || !s->object) {
        freeBlock(s->name);
        freeBlock(s->object);
        freeBlock(s);
        return nullptr;
    }
    s->address = address;
    s->map = map;
    s->prev = map->last;
    if (map->last)
        map->last->next = s;
    else
        map->first = s;
    map->last = s;
    map->count++;
    dropIndex(map);
    return s;
}

void map_RemoveSymbol(MapSymbol* symbol) {
    if (!symbol) return;
    LinkMap* map = symbol->map;
    // The neighbours are joined first; a symbol at either end also moves the map's first or last
    // pointer.
    if (symbol->prev) symbol->prev->next = symbol->next;
    if (symbol->next) symbol->next->prev = symbol->prev;
    if (map) {
        if (map->first == symbol) map->first = symbol->next;
        if (map->last == symbol) map->last = symbol->prev;
        map->count--;
        dropIndex(map);
    }
    freeBlock(symbol->name);
    freeBlock(symbol->object);
    freeBlock(symbol);
}

int map_SetName(LinkMap* map, const char* text) { return map ? setText(&map->name, text) : -1; }
int map_SetModule(LinkMap* map, const char* text) { return map ? setText(&map->module, text) : -1; }
int map_SetSymbolName(MapSymbol* symbol, const char* text) { return symbol ? setText(&symbol->name, text) : -1; }
int map_SetSymbolObject(MapSymbol* symbol, const char* text) {
    return symbol ? setText(&symbol->object, text) : -1;
}

// Addresses should change through here, so that the sorted index is dropped with them. The symbol
// keeps its place in the list.
int map_SetSymbolAddress(MapSymbol* symbol, u64 address) {
    if (!symbol) return -1;
    symbol->address = address;
    dropIndex(symbol->map);
    return 0;
}

// Returns the number of characters stored, 0 for a blank line and -1 only at the end of the text.
// "ab\r\n\r\ncd" gives 2, 0, 2, then -1.
int map_ReadLine(const char* cursor, const char** next, char* line, u32 size) {
    if (!cursor || *cursor == 0) {
        if (next) *next = cursor;
        if (line && size) line[0] = 0;
        return -1;
    }
    u32 n = 0;
    const char* p = cursor;
    while (*p && *p != '\n' && *p != '\r') {
        // Characters beyond size - 1 are dropped but still passed over, so the rest of a long line
        // is not read as another line.
        if (line && n + 1 < size) line[n++] = *p;
        p++;
    }
    if (line && size) line[n] = 0;
    if (*p == '\r') {
        p++;
        if (*p == '\n') p++;
    } else if (*p == '\n') {
        p++;
    }
    if (next) *next = p;
    return static_cast<int>(n);
}

// Returns the number of tokens in the line, which may exceed maxTokens; only the first maxTokens
// pointers are set.
u32 map_SplitTokens(const char* line, char* text, u32 textSize, char** tokens, u32 maxTokens) {
    if (!line) return 0;
    u32 count = 0;
    u32 used = 0;
    const char* p = line;
    for (;;) {
        while (*p && isBlank(*p)) p++;
        if (!*p) break;
        // A token is stored when its terminator has room; its characters while one more fits.
        bool stored = count < maxTokens && tokens && text && used < textSize;
        if (stored)
            tokens[count] = text + used;
        else if (count < maxTokens && tokens)
            tokens[count] = g_noText;
        bool quoted = false;
        while (*p && (quoted || !isBlank(*p))) {
            // Quotes are removed and keep blanks inside a token: a "b c" d gives three tokens. An
            // unclosed quote runs to the end of the line.
            if (*p == '"') {
                quoted = !quoted;
            } else if (stored && used + 1 < textSize) {
                text[used++] = *p;
            }
            p++;
        }
        if (stored) text[used++] = 0;
        count++;
    }
    return count;
}

// Stops at the first character that is no hexadecimal digit, so "10h" gives 16 and "0x10" gives 0.
// Beyond 16 digits only the low 64 bits remain.
u64 map_ParseHex(const char* text) {
    u64 value = 0;
    if (!text) return 0;
    for (int d; (d = hexDigit(*text)) >= 0; text++) value = value * 16 + static_cast<u64>(d);
    return value;
}

int map_TextEqualNoCase(const char* a, const char* b) {
    if (!a || !b) return 0;
    for (; *a && lower(*a) == lower(*b); a++, b++) {
    }
    // The loop stops at a difference or at the end of a; equality here means both texts ended
    // together.
    return lower(*a) == lower(*b) ? 1 : 0;
}

const char* map_FindText(const char* text, const char* find) {
    if (!text || !find) return nullptr;
    return std::strstr(text, find);
}

const char* map_FindLastText(const char* text, const char* find) {
    if (!text || !find) return nullptr;
    const char* last = nullptr;
    // Moving on by one character also finds overlapping matches: "aa" in "aaa" is last found at
    // offset 1.
    for (const char* p = std::strstr(text, find); p; p = std::strstr(p + 1, find)) {
        last = p;
        // An empty find text matches at the terminator too; searching on from there would read
        // past the end.
        if (!*p) break;
    }
    return last;
}

void map_LowerCase(char* text) {
    if (!text) return;
    for (; *text; text++) *text = lower(*text);
}
