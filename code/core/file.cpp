// FileMgr: lookup order over disk and archives, and the plain disk operations.
#include "core/file.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/pff.h"
#include "core/sys.h"
#include "core/util.h"
#include "platform/files/files.h"

FileState g_FileState;

namespace {

// The open log lives beside the state block; file_Init leaves it alone.
u32 g_logOn;
bool g_logFirstUse = true;
char g_stripped[FILE_STRIP_MAX + 1];

bool anyArchive() { return g_FileState.primary || g_FileState.mountedCount; }

void recount() {
    u32 n = 0;
    for (PffArchive* a : g_FileState.slots) n += a != nullptr;
    g_FileState.mountedCount = n;
}

void clearEntryFlags() {
    g_FileState.primaryEntryOpen = 0;
    g_FileState.slotEntryOpen = 0;
}

const char* archiveName(const char* name) { return g_FileState.stripPath ? file_StripPath(name) : name; }

// Tries the places of the lookup order in turn. `disk` is called with no argument and
// says whether the disk has the file; `arch` is called with an archive and a slot
// index (-1 for the primary archive) and says whether that archive has it.
template <typename Disk, typename Arch>
bool lookup(Disk disk, Arch arch) {
    FileState& s = g_FileState;
    if (s.diskFirst && disk()) return true;
    if (s.primary && arch(s.primary, -1)) return true;
    for (int i = 0; i < FILE_SLOT_COUNT; ++i)
        if (s.slots[i] && arch(s.slots[i], i)) return true;
    if (!s.diskFirst && !anyArchive()) return disk();
    return false;
}

PffArchive* currentArchive() {
    if (g_FileState.primaryEntryOpen) return g_FileState.primary;
    if (g_FileState.slotEntryOpen && g_FileState.slotPointer) return *g_FileState.slotPointer;
    return nullptr;
}

// Opens for reading with a handle of its own, leaving the current file alone.
HFILE openRead(const char* name) {
    HFILE h = name ? _lopen(name, OF_READ) : HFILE_ERROR;
    g_FileState.errorFlag = h == HFILE_ERROR;
    return h;
}

i32 sizeOf(HFILE h) {
    LONG size = _llseek(h, 0, FILE_END);
    if (size == HFILE_ERROR || _llseek(h, 0, FILE_BEGIN) != 0) return -1;
    return size;
}

bool charMatches(char p, char c) {
    switch (p) {
    case '?': return true;
    case '#': return c >= '0' && c <= '9';
    case '@': return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    default: return util_LowerAscii(static_cast<unsigned char>(p)) == util_LowerAscii(static_cast<unsigned char>(c));
    }
}

}  // namespace

int file_Init() {
    memset(&g_FileState, 0, sizeof g_FileState);
    g_FileState.currentHandle = HFILE_ERROR;
    return 0;
}

u32 file_SetDiskFirst(u32 value) {
    u32 was = g_FileState.diskFirst;
    g_FileState.diskFirst = value;
    return was;
}

void file_SetStripPath(u32 value) { g_FileState.stripPath = value; }
void file_SetOpenLog(u32 value) { g_logOn = value; }

void file_LogOpen(const char* name, int fromArchive) {
    if (!g_logOn) return;
    if (g_logFirstUse) {
        DeleteFile("_filelog.txt");
        g_logFirstUse = false;
    }
    HFILE h = _lopen("_filelog.txt", OF_WRITE | OF_SHARE_EXCLUSIVE);
    if (h == HFILE_ERROR) h = _lcreat("_filelog.txt", 0);
    if (h == HFILE_ERROR) return;
    _llseek(h, 0, FILE_END);
    // A line holds at most 127 characters, its line end included; long names are cut.
    char line[128];
    int n = snprintf(line, sizeof line, fromArchive ? "PFF LOADED FILE: %s\n" : "LOADED FILE: %s\n", name ? name : "");
    if (n < 0) n = 0;
    if (n > 127) {
        line[126] = '\n';
        n = 127;
    }
    _lwrite(h, line, static_cast<UINT>(n));
    _lclose(h);
}

void file_ReportOpenError(const char* name, const char* operation) {
    if (!g_FileState.reportSwitch) return;
    char text[300];
    snprintf(text, sizeof text, "Cannot open file %s", name ? name : "");
    sys_MessageBox(text, operation);
}

// ---- Disk ---------------------------------------------------------------------------

int file_Exists(const char* name) {
    HFILE h = openRead(name);
    if (h == HFILE_ERROR) return 0;
    _lclose(h);
    return 1;
}

i32 file_Open(const char* name) {
    clearEntryFlags();
    HFILE h = openRead(name);
    g_FileState.currentHandle = h;
    if (h != HFILE_ERROR) file_LogOpen(name, 0);
    return h;
}

i32 file_OpenWrite(const char* name) {
    clearEntryFlags();
    HFILE h = name ? _lopen(name, OF_WRITE) : HFILE_ERROR;
    g_FileState.errorFlag = h == HFILE_ERROR;
    g_FileState.currentHandle = h;
    return h;
}

i32 file_OpenAppend(const char* name) {
    HFILE h = file_OpenWrite(name);
    if (h != HFILE_ERROR) _llseek(h, 0, FILE_END);
    return h;
}

i32 file_Create(const char* name) {
    clearEntryFlags();
    HFILE h = name ? _lcreat(name, 0) : HFILE_ERROR;
    g_FileState.errorFlag = h == HFILE_ERROR;
    g_FileState.currentHandle = h;
    if (h == HFILE_ERROR) file_ReportOpenError(name, "file_Create");
    return h;
}

i32 file_Read(void* buffer, u32 count) {
    UINT n = _lread(g_FileState.currentHandle, buffer, count);
    if (n == static_cast<UINT>(HFILE_ERROR)) {
        g_FileState.errorFlag = 1;
        return -1;
    }
    g_FileState.errorFlag = n != count;
    return static_cast<i32>(n);
}

i32 file_Write(const void* buffer, u32 count) {
    UINT n = _lwrite(g_FileState.currentHandle, static_cast<const char*>(buffer), count);
    if (n == static_cast<UINT>(HFILE_ERROR)) {
        g_FileState.errorFlag = 1;
        return -1;
    }
    g_FileState.errorFlag = n != count;
    return static_cast<i32>(n);
}

i32 file_Seek(i32 offset, int origin) {
    LONG r = _llseek(g_FileState.currentHandle, offset, origin);
    g_FileState.errorFlag = r == HFILE_ERROR;
    return r;
}

void file_Close() {
    // While an archive entry is the current file the handle is the archive's own.
    if (g_FileState.primaryEntryOpen || g_FileState.slotEntryOpen) {
        clearEntryFlags();
        g_FileState.currentHandle = HFILE_ERROR;
        return;
    }
    if (g_FileState.currentHandle != HFILE_ERROR) {
        g_FileState.errorFlag = _lclose(g_FileState.currentHandle) == HFILE_ERROR;
        g_FileState.currentHandle = HFILE_ERROR;
    }
}

void* file_LoadFile(const char* name) {
    HFILE h = openRead(name);
    if (h == HFILE_ERROR) return nullptr;
    file_LogOpen(name, 0);
    i32 size = sizeOf(h);
    if (size < 0) {
        _lclose(h);
        g_FileState.errorFlag = 1;
        return nullptr;
    }
    void* block = mem_GetMemEx(static_cast<u32>(size), 4, 0, "LOADED FILE");
    if (!block) {
        _lclose(h);
        g_FileState.errorFlag = 0;  // the file is there: the search ends here
        return nullptr;
    }
    UINT n = _lread(h, block, static_cast<UINT>(size));
    _lclose(h);
    if (n != static_cast<UINT>(size)) {
        mem_FreeMem(block);
        g_FileState.errorFlag = 1;
        return nullptr;
    }
    g_FileState.lastSize = static_cast<u32>(size);
    g_FileState.errorFlag = 0;
    return block;
}

i32 file_FileSize(const char* name) {
    HFILE h = openRead(name);
    if (h == HFILE_ERROR) return -1;
    i32 size = sizeOf(h);
    _lclose(h);
    g_FileState.errorFlag = size < 0;
    return size;
}

i32 file_RawLoader(const char* name, void* buffer, u32 capacity) {
    HFILE h = openRead(name);
    if (h == HFILE_ERROR) return -1;
    i32 size = sizeOf(h);
    bool failed = size < 0;
    if (!failed && buffer) {
        if (static_cast<u32>(size) > capacity) {
            size = -1;  // the file is there, but it does not fit: nothing read
        } else if (_lread(h, buffer, static_cast<UINT>(size)) != static_cast<UINT>(size)) {
            size = -1;
            failed = true;
        }
    }
    _lclose(h);
    g_FileState.errorFlag = failed;
    return size;
}

i32 file_RawLoadBlock(const char* name, void* buffer, u32 offset, u32 length) {
    HFILE h = openRead(name);
    if (h == HFILE_ERROR) return -1;
    i32 r = -1;
    if (offset <= 0x7FFFFFFF && _llseek(h, static_cast<LONG>(offset), FILE_BEGIN) != HFILE_ERROR) {
        UINT n = _lread(h, buffer, length);
        if (n != static_cast<UINT>(HFILE_ERROR)) r = static_cast<i32>(n);
    }
    _lclose(h);
    g_FileState.errorFlag = r < 0;
    return r;
}

int file_SaveFile(const char* name, const void* buffer, u32 length) {
    char temp[4096 + 8];
    if (!name || snprintf(temp, sizeof temp, "%s.$$$", name) >= static_cast<int>(sizeof temp)) {
        g_FileState.errorFlag = 1;
        return -1;
    }
    HFILE h = _lcreat(temp, 0);
    if (h == HFILE_ERROR) {
        g_FileState.errorFlag = 1;
        return -1;
    }
    bool ok = _lwrite(h, static_cast<const char*>(buffer), length) == length && _commit(h) == 0;
    ok = _lclose(h) == 0 && ok;
    ok = ok && MoveFileEx(temp, name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFile(temp);
    g_FileState.errorFlag = !ok;
    return ok ? 0 : -1;
}

int file_Delete(const char* name) {
    bool ok = name && DeleteFile(name);
    g_FileState.errorFlag = !ok;
    return ok ? 0 : -1;
}

const char* file_StripPath(const char* path) {
    g_stripped[0] = 0;
    if (!path) return g_stripped;
    const char* start = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
    size_t len = strlen(start);
    if (len <= FILE_STRIP_MAX) memcpy(g_stripped, start, len + 1);
    return g_stripped;
}

// ---- Lookup order -------------------------------------------------------------------

int file_ExistsEx(const char* name) {
    const char* an = archiveName(name);
    return lookup([&] { return file_Exists(name) != 0; },
                  [&](PffArchive* a, int) { return pff_Exists(an, a) && !a->errorFlag; });
}

i32 file_OpenEx(const char* name) {
    FileState& s = g_FileState;
    clearEntryFlags();
    i32 result = -1;
    const char* an = archiveName(name);
    bool found = lookup(
        [&] {
            result = file_Open(name);
            return result >= 0;
        },
        [&](PffArchive* a, int slot) {
            pff_OpenEntry(an, a);
            if (a->errorFlag) return false;
            if (slot < 0) {
                s.primaryEntryOpen = 1;
            } else {
                s.slotEntryOpen = 1;
                s.slotIndex = static_cast<u32>(slot);
                s.slotPointer = &s.slots[slot];
            }
            result = 1;
            return true;
        });
    if (!found) {
        file_ReportOpenError(name, "file_OpenEx");
        return -1;
    }
    return result;
}

i32 file_ReadEx(void* buffer, u32 count) {
    if (g_FileState.primaryEntryOpen || g_FileState.slotEntryOpen) {
        PffArchive* a = currentArchive();
        return a ? pff_Read(buffer, count, a) : -1;
    }
    return file_Read(buffer, count);
}

i32 file_SeekEx(i32 offset, int origin) {
    if (g_FileState.primaryEntryOpen || g_FileState.slotEntryOpen) {
        PffArchive* a = currentArchive();
        return a ? pff_Seek(offset, origin, a) : -1;
    }
    return file_Seek(offset, origin);
}

void file_CloseEx() {
    if (g_FileState.primaryEntryOpen || g_FileState.slotEntryOpen) {
        // The archive keeps its handle; only the manager lets go of it.
        clearEntryFlags();
        g_FileState.currentHandle = HFILE_ERROR;
        return;
    }
    file_Close();
}

i32 file_FileSizeEx(const char* name) {
    i32 size = -1;
    const char* an = archiveName(name);
    bool found = lookup(
        [&] {
            size = file_FileSize(name);
            return !g_FileState.errorFlag;
        },
        [&](PffArchive* a, int) {
            size = pff_EntrySize(an, a);
            return !a->errorFlag;
        });
    if (!found) {
        file_ReportOpenError(name, "file_FileSizeEx");
        return -1;
    }
    return size;
}

void* file_LoadFileEx(const char* name) {
    void* block = nullptr;
    const char* an = archiveName(name);
    bool found = lookup(
        [&] {
            block = file_LoadFile(name);
            return !g_FileState.errorFlag;
        },
        [&](PffArchive* a, int) {
            block = pff_LoadEntry(an, a);
            return !a->errorFlag;
        });
    if (!found) file_ReportOpenError(name, "file_LoadFileEx");
    return found ? block : nullptr;
}

i32 file_RawLoaderEx(const char* name, void* buffer, u32 capacity) {
    i32 size = -1;
    const char* an = archiveName(name);
    bool found = lookup(
        [&] {
            size = file_RawLoader(name, buffer, capacity);
            return !g_FileState.errorFlag;
        },
        [&](PffArchive* a, int) {
            size = pff_RawLoad(an, buffer, capacity, a);
            return !a->errorFlag;
        });
    if (!found) {
        file_ReportOpenError(name, "file_RawLoaderEx");
        return -1;
    }
    return size;
}

i32 file_RawLoadWholeEx(const char* name, void* buffer, u32 capacity) {
    return buffer ? file_RawLoaderEx(name, buffer, capacity) : -1;
}

i32 file_RawLoadBlockEx(const char* name, void* buffer, u32 offset, u32 length) {
    i32 n = -1;
    const char* an = archiveName(name);
    bool found = lookup(
        [&] {
            n = file_RawLoadBlock(name, buffer, offset, length);
            return !g_FileState.errorFlag;
        },
        [&](PffArchive* a, int) {
            n = pff_RawLoadBlock(an, buffer, offset, length, a);
            return !a->errorFlag;
        });
    if (!found) {
        file_ReportOpenError(name, "file_RawLoadBlockEx");
        return -1;
    }
    return n;
}

// ---- Archives -----------------------------------------------------------------------

void file_MountArchive(int slot, PffArchive* archive) {
    if (slot < 0 || slot >= FILE_SLOT_COUNT) return;
    g_FileState.slots[slot] = archive;
    recount();
}

void file_UnmountArchive(int slot) {
    if (slot < 0 || slot >= FILE_SLOT_COUNT) return;
    // An entry of the archive leaving the slot ends with it, so later reads fail rather than
    // read whatever archive is mounted there next.
    if (g_FileState.slotEntryOpen && g_FileState.slotIndex == u32(slot)) file_CloseEx();
    g_FileState.slots[slot] = nullptr;
    recount();
}

PffArchive* file_GetArchiveSlot(int slot) {
    return slot >= 0 && slot < FILE_SLOT_COUNT ? g_FileState.slots[slot] : nullptr;
}

void file_AddArchive(PffArchive* archive) {
    for (PffArchive*& s : g_FileState.slots) {
        if (!s) {
            s = archive;
            break;
        }
    }
    recount();
}

void file_RemoveFirstArchive() {
    for (PffArchive*& s : g_FileState.slots) {
        if (s) {
            s = nullptr;
            break;
        }
    }
    recount();
}

void file_RemoveLastArchive() {
    for (int i = FILE_SLOT_COUNT - 1; i >= 0; --i) {
        if (g_FileState.slots[i]) {
            g_FileState.slots[i] = nullptr;
            break;
        }
    }
    recount();
}

void file_ClearArchives() {
    for (PffArchive*& s : g_FileState.slots) s = nullptr;
    g_FileState.mountedCount = 0;
}

void file_SetPrimaryArchive(PffArchive* archive) { g_FileState.primary = archive; }
void file_ClearPrimaryArchive() { g_FileState.primary = nullptr; }

int file_FindFirst() { return g_FileState.primary ? pff_FindFirst(g_FileState.primary) : 0; }

const char* file_FindNext(const char* pattern) {
    return g_FileState.primary ? pff_FindNext(g_FileState.primary, pattern) : nullptr;
}

int file_WildcardMatch(const char* name, const char* pattern) {
    if (!name || !pattern) return 0;
    // Backtracking to the latest run is enough: a later run can take whatever an
    // earlier one would have. `+` is one character and then a run.
    const char* runPat = nullptr;
    const char* runName = nullptr;
    for (;;) {
        char p = *pattern;
        if (p == '*' || (p == '+' && *name)) {
            if (p == '+') ++name;
            runPat = ++pattern;
            runName = name;
            continue;
        }
        if (!p && !*name) return 1;
        if (p && p != '+' && *name && charMatches(p, *name)) {
            ++pattern;
            ++name;
            continue;
        }
        if (!runPat || !*runName) return 0;
        name = ++runName;
        pattern = runPat;
    }
}
