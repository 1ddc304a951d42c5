// The item list.
#include "update/item.h"

#include <cstring>
#include <new>

#include "platform/files/fileops.h"
#include "platform/sys/crypto.h"
#include "update/ini.h"

// Keeps the update's items as one singly linked list in the order they were added; item_Add
// allocates a node and item_Remove frees it. An item's text is "name,time,size,hash", with all but
// the name optional. item_Prune then compares the list with the local files, drops or re-labels
// what is up to date and adds up the bytes still to fetch. Other code walks the list from this
// head, so a pointer to an item is good just until that item is removed.
UpdateItem* item_List = nullptr;

// Forgets the list without freeing it, so it suits a list that is empty or not yet used;
// item_FreeAll releases the nodes.
void item_Init() { item_List = nullptr; }

void item_FreeAll() {
    while (item_List) item_Remove(item_List);
}

u32 item_Count() {
    u32 n = 0;
    for (UpdateItem* i = item_List; i; i = i->next) n++;
    return n;
}

u32 item_CountKind(u32 kind) {
    u32 n = 0;
    for (UpdateItem* i = item_List; i; i = i->next) n += i->kind == kind;
    return n;
}

UpdateItem* item_Remove(UpdateItem* item) {
    // `link` is the pointer that leads to the current node, so removing the first item changes
    // item_List itself without a case of its own.
    UpdateItem** link = &item_List;
    while (*link && *link != item) link = &(*link)->next;
    // An item that is not in the list is not freed. Null also comes back when the last item was
    // removed.
    if (!*link) return nullptr;
    UpdateItem* next = item->next;
    *link = next;
    delete item;
    return next;
}

const char* item_NameProblem(const char* name) {
    if (!name || !*name) return "empty";
    if (name[0] == '/' || name[0] == '\\') return "not relative";
    if (name[0] == '-') return "read as an option";
    for (const char* p = name; *p; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return "control character";
    }
    // No component may lead out of the working folder.
    const char* p = name;
    while (*p) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\') end++;
        // "a/../b" is refused at its second component, while "a..b/c" passes, as its dots are just
        // part of a longer name.
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return "leads out of the folder";
        p = *end ? end + 1 : end;
    }
    // "C:name" would name a drive where drives are mapped.
    if (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':') return "names a drive";
    return nullptr;
}

bool item_Parse(const char* text, UpdateItem* out) {
    if (!text || !out) return false;
    // Fields missing from the text stay 0: a name alone gives time 0, size 0 and no hash.
    memset(out, 0, sizeof *out);
    const char* comma = strchr(text, ',');
    const size_t len = comma ? static_cast<size_t>(comma - text) : strlen(text);
    if (len == 0 || len >= sizeof out->name) return false;
    memcpy(out->name, text, len);
    out->name[len] = 0;
    if (comma) {
        // ini_Number stops at the next comma, so "a.dat,100,2048" gives time 100 and size 2048.
        out->time = ini_Number(comma + 1);
        const char* second = strchr(comma + 1, ',');
        if (second) out->size = ini_Number(second + 1);
        const char* third = second ? strchr(second + 1, ',') : nullptr;
        if (third) {
            // The hash runs to the end of the value, blanks before a comment aside.
            char hex[2 * sizeof out->hash + 1];
            const char* end = third + 1 + strcspn(third + 1, ",");
            while (end > third + 1 && (end[-1] == ' ' || end[-1] == '\t')) --end;
            const size_t n = static_cast<size_t>(end - (third + 1));
            // There must be exactly two digits for each hash byte. A malformed hash refuses the
            // whole item instead of leaving it without one.
            if (n != sizeof hex - 1) return false;
            memcpy(hex, third + 1, n);
            hex[n] = 0;
            if (!pl_HexBytes(hex, out->hash, sizeof out->hash)) return false;
            out->hasHash = 1;
        }
    }
    return true;
}

UpdateItem* item_Add(const char* text, u32 kind) {
    UpdateItem parsed;
    if (!item_Parse(text, &parsed)) return nullptr;
    UpdateItem* it = new (std::nothrow) UpdateItem(parsed);
    if (!it) return nullptr;
    it->kind = kind;
    it->next = nullptr;
    UpdateItem** link = &item_List;
    while (*link) link = &(*link)->next;
    *link = it;
    return it;
}

bool item_LocalTime(const char* name, u32* time) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesEx(name, GetFileExInfoStandard, &d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const u64 t = pl_UnixFromFileTime(d.ftLastWriteTime);
    *time = t > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(t);
    return true;
}

void item_Prune(u32* total) {
    for (UpdateItem* it = item_List; it;) {
        u32 t = 0;
        // A listed time of 0 means "always": no local file is taken as having it.
        if (it->time != 0 && item_LocalTime(it->name, &t) && t == it->time) {
            if (it->kind == ITEM_RESOURCE) {
                // The packer still needs an up-to-date resource, so it stays listed but is not
                // fetched.
                it->kind = ITEM_PACKONLY;
            } else if (it->kind != ITEM_PACKONLY) {
                it = item_Remove(it);
                // item_Remove already gave the next item; stepping on below would skip it.
                continue;
            }
        }
        it = it->next;
    }
    // The sum starts from the caller's value: with 100 passed in, an up-to-date resource of 500
    // and a copy item of 300 still to fetch, it becomes 400.
    u64 sum = total ? *total : 0;
    for (UpdateItem* it = item_List; it; it = it->next)
        if (it->kind != ITEM_PRECHECK && it->kind != ITEM_PACKONLY) sum += it->size;
    if (total) *total = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(sum);
}
