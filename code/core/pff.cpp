// pffmgr: opening, looking up and reading PFF archives.
#include "core/pff.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/scramble.h"
#include "core/sys.h"
#include "platform/files/files.h"
#include "platform/files/filesize.h"

namespace {

// The two archives opened by pff_MountGameArchives, or null. pff_Close clears a pointer when its
// archive goes, so neither is left naming a freed record.
PffArchive* g_gamePrimary;
PffArchive* g_gameSecondary;

// The value is put together byte by byte, low byte first, so it does not depend on the machine's
// byte order or on alignment: 01 02 00 00 gives 0x0201 = 513. The top byte is widened to u32 first
// because a shift by 24 could reach the sign bit of an int.
u32 le32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

// Folds a to z in place and leaves other bytes alone, whatever the locale. Table names and lookup
// keys both pass through here; a different folding on one side would make the binary search in
// pff_FindEntry miss.
void upperAscii(char* s) {
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 32);
}

// Returns zero for equal names, otherwise the difference of the first unequal bytes after ASCII
// folding, so "a.PCX" and "A.pcx" compare equal. Bytes are taken as unsigned to give codes above
// 127 the same order as strcmp. The loop ends at the first difference or at the shared terminator.
int compareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y || !x) return x - y;
    }
}

// Reads the archive's directory in small spans through a window of the file, so a
// table of many records costs few reads. Every span must lie inside the file.
struct TableReader {
    TableReader(HFILE h, u64 size) : handle(h), fileSize(size) {}
    HFILE handle;
    u64 fileSize;
    // The window covers file bytes start to start + have. With have at 0 it is empty, so the first
    // get has to fill it.
    u64 start = 0;
    u32 have = 0;
    u8 buf[8192];

    // Copies len bytes at offset into out, refilling the window when the span is not wholly inside
    // it. A span longer than the buffer fails, because one refill cannot supply it.
    bool get(u64 offset, u32 len, u8* out) {
        if (offset + len > fileSize) return false;
        if (offset < start || offset + len > start + have) {
            // The window begins at the requested offset rather than at an aligned block, so the
            // records that follow in a forward walk are already loaded. Near the end of the file
            // the window shrinks to what is left.
            u64 want = std::min<u64>(sizeof buf, fileSize - offset);
            if (_llseek(handle, static_cast<LONG>(offset), FILE_BEGIN) != static_cast<LONG>(offset)) return false;
            UINT n = _lread(handle, buf, static_cast<UINT>(want));
            // A short read is accepted as long as it covers the span asked for; have then records
            // the true length, so stale buffer bytes are not served.
            if (n == static_cast<UINT>(HFILE_ERROR) || n < len) return false;
            start = offset;
            have = n;
        }
        memcpy(out, buf + (offset - start), len);
        return true;
    }
};

// The record and its open handle, before the directory is read.
PffArchive* openRecord(const char* path, u64* fileSize) {
    // The length test comes first because the path is copied into the fixed field of the record
    // below; a length of PFF_PATH_SIZE would leave no room for the terminator.
    if (!path || strlen(path) >= PFF_PATH_SIZE) {
        sys_DebugPrintf("pff_Open(): path too long\n");
        return nullptr;
    }
    if (!file_Exists(path)) return nullptr;
    PffArchive* a = static_cast<PffArchive*>(mem_GetSysMemEx(sizeof(PffArchive), "PFF STRUCT"));
    if (!a) return nullptr;
    // Zeroing leaves entries null, which reject tests to tell whether a table was allocated yet.
    memset(a, 0, sizeof *a);
    strcpy(a->path, path);
    a->handle = file_Open(path);
    // The manager does not own the archive's handle between entry reads.
    g_FileState.currentHandle = HFILE_ERROR;
    // Seeking to the end yields the file size, and one value then stands for both a failed open
    // and a failed seek.
    LONG size = a->handle == HFILE_ERROR ? HFILE_ERROR : _llseek(a->handle, 0, FILE_END);
    if (size == HFILE_ERROR) {
        if (a->handle != HFILE_ERROR) _lclose(a->handle);
        mem_FreeSysMem(a);
        return nullptr;
    }
    *fileSize = static_cast<u64>(size);
    return a;
}

// Common failure exit of both open functions: it undoes what openRecord and the table allocation
// did and returns null, so callers can return its result directly. The message must come before
// the frees because it prints the record's own path.
PffArchive* reject(PffArchive* a, const char* why) {
    sys_DebugPrintf("pff_Open(): %s: %s\n", a->path, why);
    _lclose(a->handle);
    if (a->entries) mem_FreeSysMem(a->entries);
    mem_FreeSysMem(a);
    return nullptr;
}

// The sum is made in 64 bits. In 32 bits an offset of 0xFFFFFFF0 with a size of 0x20 would wrap to
// 0x10 and pass.
bool entryFits(const PffEntry& e, u64 fileSize) { return static_cast<u64>(e.offset) + e.size <= fileSize; }

void finishOpen(PffArchive* a, u32 kept, bool sortNames) {
    // From here on count means the usable entries, not the number the file states; lookups and the
    // find loop rely on it to stay out of the unused tail of the table.
    a->header.count = kept;
    a->open = 1;
    a->errorFlag = 0;
    a->sorted = sortNames;
    if (sortNames) {
        for (u32 i = 0; i < kept; ++i) upperAscii(a->entries[i].name);
        // Names must be in strcmp order for the binary search. A stable sort keeps entries with
        // equal names in their file order.
        std::stable_sort(a->entries, a->entries + kept,
                         [](const PffEntry& x, const PffEntry& y) { return strcmp(x.name, y.name) < 0; });
    }
    // Set after sorting, so that the find cursor starts at the first entry in final order.
    a->findCursor = a->entries;
}

// Reads the entry's stored bytes in one go, leaving any descrambling to the caller. A short read
// counts as failure. The entry was checked against the file size when the archive was opened.
bool readWhole(PffArchive* a, PffEntry* e, void* buffer) {
    if (_llseek(a->handle, static_cast<LONG>(e->offset), FILE_BEGIN) != static_cast<LONG>(e->offset)) return false;
    return _lread(a->handle, buffer, e->size) == e->size;
}

}  // namespace

// XORs each byte with the low byte of a state that is rotated before every use. XOR undoes itself,
// so the same call scrambles for writeImage and descrambles for the loaders. The state restarts on
// each call, so the buffer must begin at the entry's first byte; a block from the middle would
// come out wrong.
void pff_Descramble(void* buffer, u32 length) {
    u8* b = static_cast<u8*>(buffer);
    u32 state = PFF_SCRAMBLE_START;
    for (u32 i = 0; i < length; ++i) {
        // A left rotation built from two shifts. The rotate count must stay between 1 and 31, as a
        // 32-bit shift by 32 is undefined.
        state = state << PFF_SCRAMBLE_ROTATE | state >> (32 - PFF_SCRAMBLE_ROTATE);
        b[i] ^= static_cast<u8>(state);
    }
}

// Opens an archive with the full header. A header or table that does not fit rejects the whole
// file, while a single bad entry is logged and skipped, so the remaining entries stay usable.
PffArchive* pff_Open(const char* path) {
    u64 fileSize = 0;
    PffArchive* a = openRecord(path, &fileSize);
    if (!a) return nullptr;
    TableReader r(a->handle, fileSize);
    u8 h[PFF_HEADER_SIZE];
    if (!r.get(0, PFF_HEADER_SIZE, h)) return reject(a, "file too short for a header");
    PffHeader& hd = a->header;
    // Five consecutive words: header length, a second word that the checks below do not use, entry
    // count, record length and table offset.
    hd = PffHeader{le32(h), le32(h + 4), le32(h + 8), le32(h + 12), le32(h + 16)};
    if (hd.length < PFF_HEADER_SIZE || hd.length > fileSize) return reject(a, "bad header length");
    if (hd.recordLength < PFF_RECORD_MIN) return reject(a, "bad record length");
    // Widened before multiplying: 0x10000 records of 0x10000 bytes make 2^32, which would wrap to
    // 0 in 32 bits and pass the test.
    if (static_cast<u64>(hd.tableOffset) + static_cast<u64>(hd.count) * hd.recordLength > fileSize)
        return reject(a, "entry table lies outside the file");
    // The allocation size below is a 32-bit product, so a count that would overflow it has to be
    // refused first.
    if (static_cast<u64>(hd.count) * PFF_SLOT_SIZE > 0xFFFFFFFFu) return reject(a, "too many entries");
    a->entries = static_cast<PffEntry*>(mem_GetSysMemEx(hd.count * PFF_SLOT_SIZE, "PFF ENTRIES"));
    if (!a->entries) return reject(a, "no memory for the entry table");
    // Records may be shorter or longer than a slot in memory. The smaller length is copied, while
    // the walk below still steps by the file's own record length, passing over extra bytes.
    u32 take = std::min(hd.recordLength, PFF_SLOT_SIZE), kept = 0;
    for (u32 i = 0; i < hd.count; ++i) {
        // Cleared for each record so that, when records are short, the remainder reads as zero
        // instead of holding the previous record's bytes.
        u8 rec[PFF_SLOT_SIZE] = {};
        if (!r.get(hd.tableOffset + static_cast<u64>(i) * hd.recordLength, take, rec))
            return reject(a, "cannot read the entry table");
        // The slot index is kept, not i. A skipped record does not advance it, so the next record
        // overwrites the rejected one and the table has no gaps.
        PffEntry& e = a->entries[kept];
        memset(&e, 0, sizeof e);
        e.flags = le32(rec);
        e.offset = le32(rec + 4);
        e.size = le32(rec + 8);
        e.unused = le32(rec + 12);
        memcpy(e.name, rec + 16, PFF_NAME_SIZE);
        // Without a zero inside the field, the later strcmp and the message below would run past
        // the name. This check therefore comes before the one that prints the name.
        if (!memchr(e.name, 0, PFF_NAME_SIZE)) {
            sys_DebugPrintf("pff_Open(): %s: entry %u: name does not end in its record\n", a->path, i);
            continue;
        }
        if (!entryFits(e, fileSize)) {
            sys_DebugPrintf("pff_Open(): %s: entry %u (%s) lies outside the file\n", a->path, i, e.name);
            continue;
        }
        ++kept;
    }
    finishOpen(a, kept, true);
    return a;
}

// Opens the older layout: the count at byte 12, records from byte 16, and names XORed with a mask.
// Records hold a start but no size, so a size is the distance to the next record's start. Starts
// of 100, 130 and 180 describe two entries of 30 and 50 bytes, the third record serving only as
// the end mark.
PffArchive* pff_OpenOld(const char* path) {
    u64 fileSize = 0;
    PffArchive* a = openRecord(path, &fileSize);
    if (!a) return nullptr;
    TableReader r(a->handle, fileSize);
    u8 w[4];
    if (!r.get(12, 4, w)) return reject(a, "file too short for a header");
    u32 count = le32(w);
    // One record more than the count must be present, since the last entry takes its end from it.
    if (16 + (static_cast<u64>(count) + 1) * PFF_OLD_RECORD_SIZE > fileSize)
        return reject(a, "entry table lies outside the file");
    if (static_cast<u64>(count) * PFF_SLOT_SIZE > 0xFFFFFFFFu) return reject(a, "too many entries");
    // A made-up header in the terms of the newer layout, so that lookups and find loops can use
    // count without knowing which layout was read. Its record length describes the slots in
    // memory, not the records in the file.
    a->header = PffHeader{16, 0, count, PFF_SLOT_SIZE, 16};
    a->entries = static_cast<PffEntry*>(mem_GetSysMemEx(count * PFF_SLOT_SIZE, "PFF ENTRIES"));
    if (!a->entries) return reject(a, "no memory for the entry table");
    u8 rec[PFF_OLD_RECORD_SIZE], following[PFF_OLD_RECORD_SIZE];
    if (!r.get(16, PFF_OLD_RECORD_SIZE, rec)) return reject(a, "cannot read the entry table");
    u32 kept = 0;
    for (u32 i = 0; i < count; ++i) {
        if (!r.get(16 + (static_cast<u64>(i) + 1) * PFF_OLD_RECORD_SIZE, PFF_OLD_RECORD_SIZE, following))
            return reject(a, "cannot read the entry table");
        u32 start = le32(rec + 12), end = le32(following + 12);
        PffEntry& e = a->entries[kept];
        memset(&e, 0, sizeof e);
        // The mask is applied to whole little-endian words, then the four bytes are put back in
        // file order. The slot was zeroed just before, so a name that fills all its stored bytes
        // still has zeros after it.
        for (u32 k = 0; k < PFF_OLD_NAME_BYTES; k += 4) {
            u32 v = le32(rec + k) ^ PFF_OLD_NAME_MASK;
            for (u32 b = 0; b < 4; ++b) e.name[k + b] = static_cast<char>(v >> (8 * b));
        }
        e.offset = start;
        e.size = end - start;
        // The look-ahead record becomes the current one before the range check. If the check
        // skipped this step, the entry after a bad one would get the wrong name and start.
        memcpy(rec, following, sizeof rec);
        // A start beyond the next start would make the unsigned size wrap to a huge number, so
        // this case is tested along with the file end.
        if (end < start || end > fileSize) {
            sys_DebugPrintf("pff_OpenOld(): %s: entry %u (%s) lies outside the file\n", a->path, i, e.name);
            continue;
        }
        ++kept;
    }
    // The old layout is left in file order with names as stored; pff_FindEntry sees sorted as 0
    // and scans instead.
    finishOpen(a, kept, false);
    return a;
}

// Drops each reference to the archive held by the file manager's state and by the game pointers,
// then closes the handle and frees the table before the record that points at it. Null is
// accepted. Entry pointers obtained from this archive are dead afterwards.
void pff_Close(PffArchive* archive) {
    if (!archive) return;
    FileState& s = g_FileState;
    if (s.currentHandle == archive->handle) s.currentHandle = HFILE_ERROR;
    // No slot may keep pointing at a record that is gone.
    for (int i = 0; i < FILE_SLOT_COUNT; ++i)
        if (s.slots[i] == archive) file_UnmountArchive(i);
    // The primary archive is a separate reference from the slots, and its open-entry flag must
    // fall with it, or later reads could be sent to a closed archive.
    if (s.primary == archive) {
        s.primary = nullptr;
        s.primaryEntryOpen = 0;
    }
    if (g_gamePrimary == archive) g_gamePrimary = nullptr;
    if (g_gameSecondary == archive) g_gameSecondary = nullptr;
    _lclose(archive->handle);
    if (archive->entries) mem_FreeSysMem(archive->entries);
    mem_FreeSysMem(archive);
}

// Returns a pointer into the archive's own table, valid until pff_Close. errorFlag is raised at
// the start and lowered only on a match, so each way of failing leaves it at 1. A null archive has
// no flag to set.
PffEntry* pff_FindEntry(const char* name, PffArchive* archive) {
    if (!archive) return nullptr;
    archive->errorFlag = 1;
    if (!name || strlen(name) > PFF_LOOKUP_MAX) return nullptr;
    char key[PFF_LOOKUP_MAX + 1];
    strcpy(key, name);
    upperAscii(key);
    PffEntry* e = archive->entries;
    u32 n = archive->header.count;
    // Halves the range [lo, hi) until the name is found or the range is empty. The key was folded
    // like the table, so plain strcmp is enough. Among duplicate names it returns whichever one
    // the halving meets first.
    if (archive->sorted) {
        u32 lo = 0, hi = n;
        while (lo < hi) {
            u32 mid = lo + (hi - lo) / 2;
            int c = strcmp(key, e[mid].name);
            if (c == 0) {
                archive->errorFlag = 0;
                return &e[mid];
            }
            if (c < 0) hi = mid;
            else lo = mid + 1;
        }
        return nullptr;
    }
    // Stored names keep their case here, hence the folding comparison. Among duplicates the first
    // in file order wins.
    for (u32 i = 0; i < n; ++i) {
        if (compareNoCase(key, e[i].name) == 0) {
            archive->errorFlag = 0;
            return &e[i];
        }
    }
    return nullptr;
}

// Goes through the lookup, so errorFlag is changed too: a missing name leaves it at 1.
int pff_Exists(const char* name, PffArchive* archive) { return pff_FindEntry(name, archive) != nullptr; }

// Makes the named entry the current one for pff_Read and pff_Seek, at position 0. An archive has
// one current entry, so opening another replaces it. Returns 1, or 0 when the name is not found.
int pff_OpenEntry(const char* name, PffArchive* archive) {
    if (!archive) return 0;
    PffEntry* e = pff_FindEntry(name, archive);
    // Stored even when null, so that after a failed open pff_Read and pff_Seek return -1 instead
    // of going on with the previous entry.
    archive->current = e;
    archive->position = 0;
    if (!e) {
        if (archive->reportSwitch) {
            char text[PFF_LOOKUP_MAX + PFF_PATH_SIZE + 64];
            // The precision cuts the name in the message, since a lookup may have failed precisely
            // because the name was too long. A null name prints as empty.
            snprintf(text, sizeof text, "Error reading %.*s in PFF file %s.", static_cast<int>(PFF_LOOKUP_MAX + 1),
                     name ? name : "", archive->path);
            sys_MessageBox(text, "pffmgr");
        }
        archive->errorFlag = 1;
        return 0;
    }
    file_LogOpen(name, 1);
    g_FileState.currentHandle = archive->handle;
    _llseek(archive->handle, static_cast<LONG>(e->offset), FILE_BEGIN);
    archive->errorFlag = 0;
    return 1;
}

// Reads from the current position and moves it by the bytes actually obtained. Requests stop at
// the entry's end: with size 100 and position 90, a count of 50 yields 10, and a further call
// yields 0. Bytes come back as stored, without descrambling.
i32 pff_Read(void* buffer, u32 count, PffArchive* archive) {
    if (!archive || !archive->current) return -1;
    PffEntry* e = archive->current;
    // The position is capped at the size before subtracting, so the unsigned difference cannot
    // wrap.
    u32 left = e->size - std::min(archive->position, e->size);
    u32 n = std::min(count, left);
    g_FileState.currentHandle = archive->handle;
    // Other reads of the same archive may have moved its file position.
    LONG at = static_cast<LONG>(e->offset + archive->position);
    if (_llseek(archive->handle, at, FILE_BEGIN) != at) return -1;
    UINT got = _lread(archive->handle, buffer, n);
    if (got == static_cast<UINT>(HFILE_ERROR)) return -1;
    archive->position += got;
    return static_cast<i32>(got);
}

// Origins 0, 1 and 2 count from the start, the current position and the end of the entry. A target
// outside the entry is clamped, not refused: size 100, position 90 and offset 50 from the current
// position give 100. Returns the new position.
i32 pff_Seek(i32 offset, int origin, PffArchive* archive) {
    if (!archive || !archive->current) return -1;
    PffEntry* e = archive->current;
    i64 from;
    switch (origin) {
    case 0: from = 0; break;
    case 1: from = archive->position; break;
    case 2: from = e->size; break;
    default: return -1;
    }
    // Worked out in 64 bits so that a large position plus an offset cannot overflow before the
    // clamp.
    i64 target = std::clamp<i64>(from + offset, 0, e->size);
    archive->position = static_cast<u32>(target);
    g_FileState.currentHandle = archive->handle;
    _llseek(archive->handle, static_cast<LONG>(e->offset + archive->position), FILE_BEGIN);
    archive->errorFlag = 0;
    return static_cast<i32>(archive->position);
}

// Loads a whole entry into a new block and descrambles it if flagged; the caller owns the block.
// The size is published in lastLoadSize and the file state before the allocation, so it is set
// even when this returns null for lack of memory.
void* pff_LoadEntry(const char* name, PffArchive* archive) {
    if (!pff_OpenEntry(name, archive)) return nullptr;
    PffEntry* e = archive->current;
    archive->lastLoadSize = e->size;
    g_FileState.lastSize = e->size;
    void* block = mem_GetMemEx(e->size, 4, 0, "PFF LOADED FILE");
    if (!block) {
        archive->errorFlag = 0;  // the entry is there: the search ends here
        return nullptr;
    }
    bool ok = readWhole(archive, e, block);
    // The handle belongs to the archive, so the file state lets go of it once the read is over,
    // whether or not it worked.
    g_FileState.currentHandle = HFILE_ERROR;
    if (!ok) {
        mem_FreeMem(block);
        archive->errorFlag = 1;
        return nullptr;
    }
    // The whole entry has been consumed, so a following pff_Read returns 0 bytes until a seek.
    archive->position = e->size;
    if (e->flags & PFF_FLAG_SCRAMBLED) pff_Descramble(block, e->size);
    archive->errorFlag = 0;
    return block;
}

// Loads an entry into the caller's buffer and returns its size. With a null buffer nothing is read
// and the size alone is returned, which lets a caller measure first. An entry larger than capacity
// gives -1 without a partial copy, and errorFlag stays 0 because the entry was found.
i32 pff_RawLoad(const char* name, void* buffer, u32 capacity, PffArchive* archive) {
    if (!pff_OpenEntry(name, archive)) return -1;
    PffEntry* e = archive->current;
    if (buffer) {
        if (e->size > capacity) {
            g_FileState.currentHandle = HFILE_ERROR;
            return -1;
        }
        bool ok = readWhole(archive, e, buffer);
        g_FileState.currentHandle = HFILE_ERROR;
        if (!ok) {
            archive->errorFlag = 1;
            return -1;
        }
        archive->position = e->size;
        if (e->flags & PFF_FLAG_SCRAMBLED) pff_Descramble(buffer, e->size);
    }
    return static_cast<i32>(e->size);
}

// Reads part of an entry as stored and demands every byte that exists in the range. For a 100-byte
// entry, offset 80 and length 50 must give 20 bytes; an offset at or past the end gives 0, not an
// error.
i32 pff_RawLoadBlock(const char* name, void* buffer, u32 offset, u32 length, PffArchive* archive) {
    if (!pff_OpenEntry(name, archive)) return -1;
    u32 size = archive->current->size;
    u32 from = std::min(offset, size);
    pff_Seek(static_cast<i32>(from), 0, archive);
    i32 n = pff_Read(buffer, length, archive);
    g_FileState.currentHandle = HFILE_ERROR;
    // The archive file must give every byte the entry holds there.
    u32 want = std::min(length, size - from);
    if (n < 0 || static_cast<u32>(n) != want) {
        archive->errorFlag = 1;
        return -1;
    }
    return n;
}

// A lookup alone: the current entry and its position are untouched, though errorFlag follows the
// search. Returns -1 if the name is not found.
i32 pff_EntrySize(const char* name, PffArchive* archive) {
    PffEntry* e = pff_FindEntry(name, archive);
    return e ? static_cast<i32>(e->size) : -1;
}

int pff_FindFirst(PffArchive* archive) {
    if (!archive) return 0;
    archive->findCursor = archive->entries;
    archive->findIndex = 0;
    return 1;
}

// Continues from findIndex, which pff_FindFirst resets, and returns the next matching name or null
// at the end. Names come in table order, so sorted archives list them alphabetically. The pointer
// is into the table and lasts until the archive is closed; a null pattern matches as "*".
const char* pff_FindNext(PffArchive* archive, const char* pattern) {
    if (!archive) return nullptr;
    while (archive->findIndex < archive->header.count) {
        PffEntry* e = &archive->entries[archive->findIndex++];
        archive->findCursor = e + 1;
        if (file_WildcardMatch(e->name, pattern ? pattern : "*")) return e->name;
    }
    return nullptr;
}

namespace {

// Opens an archive as named, else in the directory.
PffArchive* openGameArchive(const char* name, const char* directory) {
    PffArchive* a = pff_Open(name);
    if (a || !directory || !name) return a;
    char path[PFF_PATH_SIZE];
    // A result as long as the buffer means the joined path was cut, and a cut path could name a
    // different file, so it is not tried.
    if (snprintf(path, sizeof path, "%s\\%s", directory, name) >= static_cast<int>(sizeof path)) return nullptr;
    return pff_Open(path);
}

}  // namespace

// Returns 0 on success, 1 if the primary cannot be opened, 2 if the secondary cannot. After 2 the
// primary stays mounted in slot 0 and usable. A null secondary is not an error.
int pff_MountGameArchives(const char* primary, const char* secondary, const char* directory) {
    // A second mount replaces the first rather than leaking it.
    pff_UnmountGameArchives();
    g_gamePrimary = openGameArchive(primary, directory);
    if (!g_gamePrimary) return 1;
    file_MountArchive(0, g_gamePrimary);
    if (!secondary) return 0;
    g_gameSecondary = openGameArchive(secondary, directory);
    if (!g_gameSecondary) return 2;
    file_MountArchive(1, g_gameSecondary);
    return 0;
}

// pff_Close already empties the slots that hold these archives. The two unmount calls at the end
// also clear slots 0 and 1 when something else was mounted there.
void pff_UnmountGameArchives() {
    if (g_gamePrimary) pff_Close(g_gamePrimary);
    if (g_gameSecondary) pff_Close(g_gameSecondary);
    g_gamePrimary = nullptr;
    g_gameSecondary = nullptr;
    file_UnmountArchive(0);
    file_UnmountArchive(1);
}

// ---- Writing --------------------------------------------------------------------------

namespace {

void put32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

// Checks the whole list before anything is written; the first problem found is stored in *why. A
// null data pointer is allowed for an entry of size 0.
bool checkNames(const PffSource* entries, u32 count, u32 maxName, const char** why) {
    for (u32 i = 0; i < count; ++i) {
        const char* n = entries[i].name;
        if (!n || !*n) {
            *why = "an entry has no name";
            return false;
        }
        if (strlen(n) > maxName) {
            *why = "an entry name is too long for the record";
            return false;
        }
        if (!entries[i].data && entries[i].size) {
            *why = "an entry has no data";
            return false;
        }
        // Each name is compared with those before it, ignoring case, because pff_Open folds names
        // to upper case and would find just one of "a.txt" and "A.TXT". The work grows with the
        // square of the count.
        for (u32 j = 0; j < i; ++j) {
            if (compareNoCase(n, entries[j].name) == 0) {
                *why = "two entries have the same name";
                return false;
            }
        }
    }
    return true;
}

// Directory bytes first, then every entry's data, into a file beside the target that
// replaces it once it is whole.
int writeImage(const char* path, const u8* dir, u32 dirSize, const PffSource* entries, u32 count, const char** why) {
    char temp[4096 + 8];
    if (!path || snprintf(temp, sizeof temp, "%s.$$$", path) >= static_cast<int>(sizeof temp)) {
        *why = "archive path too long";
        return -1;
    }
    HFILE h = _lcreat(temp, 0);
    if (h == HFILE_ERROR) {
        *why = "cannot create the archive";
        return -1;
    }
    bool ok = _lwrite(h, reinterpret_cast<const char*>(dir), dirSize) == dirSize;
    for (u32 i = 0; ok && i < count; ++i) {
        const PffSource& s = entries[i];
        // An empty entry has no bytes to write and may have no data pointer. Going on would also
        // risk malloc(0), which may return null and be taken for lack of memory.
        if (!s.size) continue;
        if (s.flags & PFF_FLAG_SCRAMBLED) {
            // Scrambling works in place, so it is done on a copy and the caller's data stay as
            // they were.
            u8* copy = static_cast<u8*>(malloc(s.size));
            ok = copy != nullptr;
            if (ok) {
                memcpy(copy, s.data, s.size);
                pff_Descramble(copy, s.size);
                ok = _lwrite(h, reinterpret_cast<const char*>(copy), s.size) == s.size;
            }
            free(copy);
        } else {
            ok = _lwrite(h, static_cast<const char*>(s.data), s.size) == s.size;
        }
    }
    // The call stands before "&& ok" here and on the next line so that it runs even after a
    // failure; otherwise the handle would stay open.
    ok = _commit(h) == 0 && ok;
    ok = _lclose(h) == 0 && ok;
    // The target is replaced only after the new file has been written, committed and closed
    // without error. Until then a previous archive at that path remains intact.
    ok = ok && MoveFileEx(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        DeleteFile(temp);
        *why = "cannot write the archive";
        return -1;
    }
    return 0;
}

bool totalFits(u64 dirSize, const PffSource* entries, u32 count, const char** why) {
    // Summed in 64 bits so that many large entries cannot wrap. The limit keeps every offset
    // within the signed 32-bit range used for seeking.
    u64 total = dirSize;
    for (u32 i = 0; i < count; ++i) total += entries[i].size;
    if (total > 0x7FFFFFFF) {
        *why = "the archive would exceed 2 GiB";
        return false;
    }
    return true;
}

}  // namespace

// The 17 bytes taken off are the four words before the name and the terminator. A 40-byte record
// therefore leaves 23 characters, unless PFF_NAME_SIZE - 1 is less. Returns 0 for a record length
// below the minimum.
u32 pff_MaxNameLength(u32 recordLength) {
    if (recordLength < PFF_RECORD_MIN) return 0;
    return std::min(recordLength - 17, PFF_NAME_SIZE - 1);
}

// Builds header and table in memory, then hands them with the data to writeImage. Data follow the
// table without gaps, in the order given. Returns 0, or -1 with the reason in *why, which may be
// passed as null.
int pff_WriteArchive(const char* path, const PffSource* entries, u32 count, u32 recordLength, const char** why) {
    const char* dummy;
    if (!why) why = &dummy;
    if (recordLength < PFF_RECORD_MIN || recordLength > 0x10000) {
        *why = "bad record length";
        return -1;
    }
    if (count && !entries) {
        *why = "no entries";
        return -1;
    }
    u64 dirSize = PFF_HEADER_SIZE + static_cast<u64>(count) * recordLength;
    if (!checkNames(entries, count, pff_MaxNameLength(recordLength), why) || !totalFits(dirSize, entries, count, why))
        return -1;
    // The zero fill matters: it terminates the names copied below without their final zero and
    // clears the record bytes that are not set. The limit check has already bounded dirSize.
    u8* dir = static_cast<u8*>(calloc(1, dirSize));
    if (!dir) {
        *why = "out of memory";
        return -1;
    }
    put32(dir, PFF_HEADER_SIZE);
    put32(dir + 4, 0);
    put32(dir + 8, count);
    put32(dir + 12, recordLength);
    put32(dir + 16, PFF_HEADER_SIZE);
    // Data start right after the directory. Entries of 100 and 50 bytes land at dirSize and
    // dirSize + 100; writeImage must write them in this same order for the offsets to hold.
    u32 offset = static_cast<u32>(dirSize);
    for (u32 i = 0; i < count; ++i) {
        u8* r = dir + PFF_HEADER_SIZE + static_cast<u64>(i) * recordLength;
        // The scramble flag alone is stored; other bits in the caller's flags are dropped.
        put32(r, entries[i].flags & PFF_FLAG_SCRAMBLED);
        put32(r + 4, offset);
        put32(r + 8, entries[i].size);
        memcpy(r + 16, entries[i].name, strlen(entries[i].name));
        offset += entries[i].size;
    }
    int result = writeImage(path, dir, static_cast<u32>(dirSize), entries, count, why);
    free(dir);
    return result;
}

// Writes the layout that pff_OpenOld reads. It has no flag word, so a scrambled entry is refused:
// the reader would have no way to know it must be descrambled.
int pff_WriteOldArchive(const char* path, const PffSource* entries, u32 count, const char** why) {
    const char* dummy;
    if (!why) why = &dummy;
    if (count && !entries) {
        *why = "no entries";
        return -1;
    }
    for (u32 i = 0; i < count; ++i) {
        if (entries[i].flags & PFF_FLAG_SCRAMBLED) {
            *why = "the older layout cannot scramble entries";
            return -1;
        }
    }
    u64 dirSize = 16 + (static_cast<u64>(count) + 1) * PFF_OLD_RECORD_SIZE;
    // Names may use all the stored bytes with no terminator, unlike in the newer layout, since the
    // reader copies them into a larger cleared field.
    if (!checkNames(entries, count, PFF_OLD_NAME_BYTES, why) || !totalFits(dirSize, entries, count, why)) return -1;
    u8* dir = static_cast<u8*>(calloc(1, dirSize));
    if (!dir) {
        *why = "out of memory";
        return -1;
    }
    put32(dir + 12, count);
    u32 offset = static_cast<u32>(dirSize);
    // Runs once past the last entry. That extra record has an empty name, masked like the others,
    // and its offset is the end of the data, from which the reader gets the last entry's size.
    for (u32 i = 0; i <= count; ++i) {
        u8* r = dir + 16 + static_cast<u64>(i) * PFF_OLD_RECORD_SIZE;
        u8 name[PFF_OLD_NAME_BYTES] = {};
        if (i < count) memcpy(name, entries[i].name, strlen(entries[i].name));
        for (u32 k = 0; k < PFF_OLD_NAME_BYTES; k += 4) put32(r + k, le32(name + k) ^ PFF_OLD_NAME_MASK);
        put32(r + 12, offset);
        if (i < count) offset += entries[i].size;
    }
    int result = writeImage(path, dir, static_cast<u32>(dirSize), entries, count, why);
    free(dir);
    return result;
}

// ---- Editing ----------------------------------------------------------------------------

namespace {

constexpr u32 kCopyChunk = 0x10000;
constexpr u64 kArchiveLimit = 0x7FFFFFFF;  // offsets the reader seeks to

// An archive's directory as stored: the header bytes (all of them) and each record's
// bytes, for rewriting with nothing lost.
struct RawTable {
    u8* header = nullptr;  // header.length bytes
    u32 headerLength = 0;
    u32 count = 0;
    u32 recordLength = 0;
    u32 tableOffset = 0;
    u8* records = nullptr;  // count * recordLength bytes
    u64 fileSize = 0;
    // Frees both buffers on each way out, so readRawTable can fail halfway and its callers can
    // return early. The struct must not be copied, as two copies would free the same memory.
    ~RawTable() {
        free(header);
        free(records);
    }
};

bool readAt(HFILE h, u64 offset, void* out, u32 size) {
    if (offset > kArchiveLimit || _llseek(h, static_cast<LONG>(offset), FILE_BEGIN) != static_cast<LONG>(offset))
        return false;
    return _lread(h, out, size) == size;
}

// The range may end exactly at 0x80000000, so the last byte written lies at 0x7FFFFFFF, the
// highest offset a signed 32-bit seek can reach.
bool writeAt(HFILE h, u64 offset, const void* data, u32 size) {
    if (offset + size > kArchiveLimit + 1 || _llseek(h, static_cast<LONG>(offset), FILE_BEGIN) != static_cast<LONG>(offset))
        return false;
    return _lwrite(h, static_cast<const char*>(data), size) == size;
}

// Size of the name field including its terminator. The record length must already be known to be
// at least 16, or the subtraction would wrap.
u32 recordNameBytes(u32 recordLength) { return std::min(recordLength - 16, PFF_NAME_SIZE); }

// Reads and checks the directory of the open archive.
bool readRawTable(HFILE h, RawTable* t, const char** why) {
    LONG size = _filelength(h);
    if (size < 0) {
        *why = "cannot measure the archive";
        return false;
    }
    t->fileSize = static_cast<u64>(size);
    u8 hd[PFF_HEADER_SIZE];
    if (t->fileSize < PFF_HEADER_SIZE || !readAt(h, 0, hd, sizeof hd)) {
        *why = "the archive is too short for a header";
        return false;
    }
    t->headerLength = le32(hd);
    t->count = le32(hd + 8);
    t->recordLength = le32(hd + 12);
    t->tableOffset = le32(hd + 16);
    // Beyond fitting in the file, the header is capped at 64 KiB, which bounds the allocation made
    // from it below.
    if (t->headerLength < PFF_HEADER_SIZE || t->headerLength > t->fileSize || t->headerLength > 0x10000) {
        *why = "bad header length";
        return false;
    }
    if (t->recordLength < PFF_RECORD_MIN || t->recordLength > 0x10000) {
        *why = "bad record length";
        return false;
    }
    u64 tableBytes = static_cast<u64>(t->count) * t->recordLength;
    // The table may sit anywhere after the header, including the end of the file, where
    // pff_AddFile puts it. The 64-bit sum also bounds tableBytes by the file size before it is
    // used for malloc.
    if (t->tableOffset < t->headerLength || t->tableOffset + tableBytes > t->fileSize) {
        *why = "the entry table lies outside the file";
        return false;
    }
    t->header = static_cast<u8*>(malloc(t->headerLength));
    // At least one byte is requested because malloc(0) may return null, which would make an empty
    // archive look like lack of memory.
    t->records = static_cast<u8*>(malloc(tableBytes ? tableBytes : 1));
    if (!t->header || !t->records) {
        *why = "out of memory";
        return false;
    }
    if (!readAt(h, 0, t->header, t->headerLength) ||
        (tableBytes && !readAt(h, t->tableOffset, t->records, static_cast<u32>(tableBytes)))) {
        *why = "cannot read the entry table";
        return false;
    }
    u32 nameBytes = recordNameBytes(t->recordLength);
    // One bad record fails the whole archive here, whereas pff_Open skips it. These tables get
    // written back, and a skipped record would be lost for good.
    for (u32 i = 0; i < t->count; ++i) {
        const u8* r = t->records + static_cast<u64>(i) * t->recordLength;
        if (!memchr(r + 16, 0, nameBytes)) {
            *why = "an entry's name does not end inside its record";
            return false;
        }
        if (static_cast<u64>(le32(r + 4)) + le32(r + 8) > t->fileSize) {
            *why = "an entry lies outside the file";
            return false;
        }
    }
    return true;
}

// Copies through buf, which must hold kCopyChunk bytes. The two handles must be different, since
// each keeps its own file position between chunks. A size of 0 succeeds after the seeks.
bool copyBytes(HFILE from, u64 fromOffset, HFILE to, u64 toOffset, u32 size, u8* buf) {
    if (fromOffset > kArchiveLimit || toOffset > kArchiveLimit) return false;
    if (_llseek(from, static_cast<LONG>(fromOffset), FILE_BEGIN) != static_cast<LONG>(fromOffset)) return false;
    if (_llseek(to, static_cast<LONG>(toOffset), FILE_BEGIN) != static_cast<LONG>(toOffset)) return false;
    for (u32 done = 0; done < size;) {
        u32 n = std::min(kCopyChunk, size - done);
        if (_lread(from, buf, n) != n) return false;
        if (_lwrite(to, reinterpret_cast<const char*>(buf), n) != n) return false;
        done += n;
    }
    return true;
}

// Returns the part after the last slash or backslash, as a pointer into path. A path ending in a
// separator gives an empty string, which pff_AddFile refuses.
const char* lastComponent(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

}  // namespace

// Lists the directory in file order, with names in their stored case. On success *entries is a
// calloc block, not null even for an empty archive, and passes to the caller. On failure it is
// null and *count is 0. recordLength and why may be null.
int pff_ReadTable(const char* path, PffTableEntry** entries, u32* count, u32* recordLength, const char** why) {
    const char* dummy;
    if (!why) why = &dummy;
    *entries = nullptr;
    *count = 0;
    HFILE h = path ? _lopen(path, OF_READ) : HFILE_ERROR;
    if (h == HFILE_ERROR) {
        *why = "cannot open the archive";
        return -1;
    }
    RawTable t;
    bool ok = readRawTable(h, &t, why);
    // The archive can be closed at once: the table is fully in memory and no entry data are
    // needed.
    _lclose(h);
    if (!ok) return -1;
    PffTableEntry* e = static_cast<PffTableEntry*>(calloc(t.count ? t.count : 1, sizeof(PffTableEntry)));
    if (!e) {
        *why = "out of memory";
        return -1;
    }
    for (u32 i = 0; i < t.count; ++i) {
        const u8* r = t.records + static_cast<u64>(i) * t.recordLength;
        e[i].flags = le32(r);
        e[i].offset = le32(r + 4);
        e[i].size = le32(r + 8);
        e[i].time = le32(r + 12);
        memcpy(e[i].name, r + 16, recordNameBytes(t.recordLength));
        e[i].name[PFF_NAME_SIZE - 1] = 0;
    }
    *entries = e;
    *count = t.count;
    if (recordLength) *recordLength = t.recordLength;
    return 0;
}

// Adds or replaces one entry by appending. The new data go at the old end of the file, a complete
// new table after them, and the header is switched over last. For a 1000-byte archive and a
// 200-byte source, data go to 1000 and the table to 1200. The old table and any replaced data stay
// as dead space until pff_Compact. The stored name is the last component of name.
int pff_AddFile(const char* path, const char* name, const char* source, u32 time, const char** why) {
    const char* dummy;
    if (!why) why = &dummy;
    if (!path || !name || !source) {
        *why = "missing argument";
        return -1;
    }
    const char* entry = lastComponent(name);
    if (!*entry) {
        *why = "the entry has no name";
        return -1;
    }
    // A missing archive is first created empty, so the rest can treat both cases alike.
    if (!file_Exists(path) && pff_WriteArchive(path, nullptr, 0, PFF_SLOT_SIZE, why) != 0) return -1;
    HFILE src = _lopen(source, OF_READ);
    if (src == HFILE_ERROR) {
        *why = "cannot open the file to add";
        return -1;
    }
    LONG srcSize = _filelength(src);
    HFILE h = _lopen(path, OF_READWRITE);
    RawTable t;
    if (srcSize < 0 || h == HFILE_ERROR || !readRawTable(h, &t, why)) {
        if (srcSize < 0) *why = "cannot measure the file to add";
        else if (h == HFILE_ERROR) *why = "cannot open the archive for writing";
        if (h != HFILE_ERROR) _lclose(h);
        _lclose(src);
        return -1;
    }
    if (strlen(entry) > pff_MaxNameLength(t.recordLength)) {
        _lclose(h);
        _lclose(src);
        *why = "the entry name is too long for the archive's records";
        return -1;
    }
    // The record of that name is replaced; otherwise one is added.
    u32 nameBytes = recordNameBytes(t.recordLength), slot = t.count;
    // There is no break, so if the table holds the name several times the last one is replaced.
    // With no match, slot stays at count, which marks a new record.
    for (u32 i = 0; i < t.count; ++i) {
        const u8* r = t.records + static_cast<u64>(i) * t.recordLength;
        if (compareNoCase(reinterpret_cast<const char*>(r + 16), entry) == 0) slot = i;
    }
    u32 newCount = slot == t.count ? t.count + 1 : t.count;
    u64 tableBytes = static_cast<u64>(newCount) * t.recordLength;
    u64 dataAt = t.fileSize, tableAt = dataAt + static_cast<u64>(srcSize);
    // Tested before anything is written, so a refusal here leaves the archive as it was. It also
    // ensures the offsets below fit in 32 bits.
    if (tableAt + tableBytes > kArchiveLimit) {
        _lclose(h);
        _lclose(src);
        *why = "the archive would exceed 2 GiB";
        return -1;
    }
    u8* table = static_cast<u8*>(calloc(1, tableBytes));
    u8* buf = static_cast<u8*>(malloc(kCopyChunk));
    bool ok = table && buf;
    if (ok) {
        memcpy(table, t.records, static_cast<size_t>(t.count) * t.recordLength);
        u8* r = table + static_cast<u64>(slot) * t.recordLength;
        // A replaced record is cleared entirely, so nothing of the old entry stays behind the
        // shorter name. Its flags become 0 as well, because the source is copied in unscrambled.
        memset(r, 0, t.recordLength);
        put32(r, 0);
        put32(r + 4, static_cast<u32>(dataAt));
        put32(r + 8, static_cast<u32>(srcSize));
        put32(r + 12, time);
        memcpy(r + 16, entry, std::min<size_t>(strlen(entry), nameBytes - 1));
        ok = copyBytes(src, 0, h, dataAt, static_cast<u32>(srcSize), buf);
        if (!ok) *why = "cannot copy the file into the archive";
    } else {
        *why = "out of memory";
    }
    if (ok && !writeAt(h, tableAt, table, static_cast<u32>(tableBytes))) {
        ok = false;
        *why = "cannot write the new entry table";
    }
    // The new data and table are on the disk before the header points at them.
    if (ok && _commit(h) != 0) {
        ok = false;
        *why = "cannot write the archive";
    }
    if (ok) {
        // Entry count, record length and table offset in one write.
        u8 words[12];
        put32(words, newCount);
        put32(words + 4, t.recordLength);
        put32(words + 8, static_cast<u32>(tableAt));
        // This write is the switch: before it the header still points to the untouched old table,
        // after it to the new one. The three words start at byte 8, past the header length and the
        // second word.
        ok = writeAt(h, 8, words, sizeof words) && _commit(h) == 0;
        if (!ok) {
            // The header may be half written: put the old words back.
            *why = "cannot write the archive's header";
            writeAt(h, 8, t.header + 8, 12);
            _commit(h);
        }
    }
    // A failed append leaves nothing behind the old end.
    if (!ok) _chsize(h, static_cast<LONG>(t.fileSize));
    free(table);
    free(buf);
    ok = _lclose(h) == 0 && ok;
    _lclose(src);
    return ok ? 0 : -1;
}

// Rewrites the archive without dead space, into a temporary file that replaces it at the end.
// Header bytes and record contents are kept apart from the table position and the data offsets.
// Data are copied as stored, so scrambled entries stay scrambled.
int pff_Compact(const char* path, const char** why) {
    const char* dummy;
    if (!why) why = &dummy;
    HFILE h = path ? _lopen(path, OF_READ) : HFILE_ERROR;
    if (h == HFILE_ERROR) {
        *why = "cannot open the archive";
        return -1;
    }
    RawTable t;
    if (!readRawTable(h, &t, why)) {
        _lclose(h);
        return -1;
    }
    char temp[4096 + 8];
    if (snprintf(temp, sizeof temp, "%s.$$$", path) >= static_cast<int>(sizeof temp)) {
        _lclose(h);
        *why = "archive path too long";
        return -1;
    }
    HFILE out = _lcreat(temp, 0);
    if (out == HFILE_ERROR) {
        _lclose(h);
        *why = "cannot create the new archive";
        return -1;
    }
    u64 tableBytes = static_cast<u64>(t.count) * t.recordLength;
    // The new layout is header, table, data. A 100-byte header and two 50-byte records put the
    // first data at 200; if that entry has 30 bytes, the second goes to 230.
    u64 at = t.headerLength + tableBytes;
    u8* buf = static_cast<u8*>(malloc(kCopyChunk));
    bool ok = buf != nullptr;
    // Data in table order, each record pointed at its new place.
    for (u32 i = 0; ok && i < t.count; ++i) {
        u8* r = t.records + static_cast<u64>(i) * t.recordLength;
        u32 size = le32(r + 8);
        if (at + size > kArchiveLimit) {
            ok = false;
            break;
        }
        // The old offset is read from the record for this copy, so the record may be pointed at
        // its new place only afterwards.
        ok = copyBytes(h, le32(r + 4), out, at, size, buf);
        put32(r + 4, static_cast<u32>(at));
        at += size;
    }
    // Only the in-memory header is changed. Any bytes after these words are written back as they
    // were read.
    put32(t.header + 8, t.count);
    put32(t.header + 12, t.recordLength);
    put32(t.header + 16, t.headerLength);
    ok = ok && writeAt(out, 0, t.header, t.headerLength);
    // Header and table are written after the data because the records get their final offsets in
    // the loop above; their space at the front was left free by the starting value of at.
    ok = ok && (!tableBytes || writeAt(out, t.headerLength, t.records, static_cast<u32>(tableBytes)));
    ok = _commit(out) == 0 && ok;
    ok = _lclose(out) == 0 && ok;
    // The old archive is closed before the move, since Windows can refuse to replace a file that
    // is still open.
    _lclose(h);
    free(buf);
    ok = ok && MoveFileEx(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        // The partial temporary file is removed, and the original archive, which was opened for
        // reading only, stays in place.
        DeleteFile(temp);
        *why = "cannot write the new archive";
        return -1;
    }
    return 0;
}
