// File calls on POSIX. Handles are file descriptors.
#include "platform/files/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files/pl_ascii.h"
#include "platform/internal/pl_io.h"

namespace {

// Carries out the basic Windows-shaped file calls with POSIX descriptors. Each call that takes a
// path sends it through resolve, which turns backslashes into slashes and replaces a component
// that is missing under its exact name with an entry that differs only in case; the calls on open
// files use the descriptor directly. A folder search is done in full by FindFirstFile, which hands
// back a heap-allocated FindState as the handle. FindNextFile steps through that list and
// FindClose frees it, so a successful search must end with FindClose.
constexpr size_t kMaxPath = 4096;

// lstat does not follow links, so a broken link still counts as an entry: resolve keeps its name,
// and MoveFileEx without the replace flag will not rename over it.
bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// The folder entry that matches name without case; the lowest in byte order when
// several do, so the choice does not depend on the folder's order.
bool findNoCase(const std::string& dir, const std::string& name, std::string* found) {
    // An empty dir stands for the current folder, which opendir accepts only as ".".
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool have = false;
    while (dirent* e = readdir(d)) {
        if (pl_CompareNoCase(e->d_name, name.c_str()) != 0) continue;
        if (!have || strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
        have = true;
    }
    closedir(d);
    return have;
}

// Builds the path one component at a time, so each folder is already in its on-disk spelling when
// the next name is looked up in it. If only "data" exists, "\Data\NEW.SAV" becomes
// "/data/NEW.SAV". An exact match wins without a folder scan. Success does not mean that the file
// exists.
bool resolve(const char* path, std::string* out) {
    out->clear();
    if (!path) return false;
    // The scan stops at kMaxPath, so at most 4095 characters are accepted.
    size_t len = strnlen(path, kMaxPath);
    if (len >= kMaxPath) return false;
    std::string p(path, len);
    std::replace(p.begin(), p.end(), '\\', '/');
    std::string result;
    size_t i = 0;
    if (!p.empty() && p[0] == '/') {
        result = "/";
        i = 1;
    }
    // A trailing separator leaves i equal to the size, which yields one empty component that is
    // skipped; trailing and doubled separators therefore vanish.
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string comp = p.substr(i, j - i);
        i = j + 1;
        if (comp.empty() || comp == ".") continue;
        std::string dir = result;
        if (!dir.empty() && dir.back() != '/') dir += '/';
        std::string candidate = dir + comp;
        // ".." is kept as written and left to the kernel, which steps up from the real folder even
        // after a link.
        if (comp != ".." && !exists(candidate)) {
            std::string found;
            if (findNoCase(dir.empty() ? std::string() : dir, comp, &found)) candidate = dir + found;
        }
        result = candidate;
    }
    // Checked again because names taken from the disk may differ in length from those given.
    if (result.size() >= kMaxPath) return false;
    *out = result;
    return true;
}

// FILETIME counts 100 ns steps since 1601-01-01.
// A file's creation time: its birth time where the file system keeps one, else the
// time it was last written. Never the status-change time, which chmod and copies move.
struct timespec creationTime(const char* path, const struct stat& st) {
    struct statx sx;
    // A file system without birth times leaves the mask bit clear although the call succeeds.
    if (statx(AT_FDCWD, path, 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return timespec{static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
    return st.st_mtim;
}

// Shifts the epoch from 1970 to 1601 and counts in 100 ns steps: 0 s and 250 ns give
// 116444736000000002, with the odd 50 ns dropped.
FILETIME toFileTime(const struct timespec& ts) {
    u64 t = (static_cast<u64>(ts.tv_sec) + 11644473600ull) * 10000000ull + static_cast<u64>(ts.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

// `*` any run, `?` one character, other characters equal without case.
bool wildMatch(const char* name, const char* pat) {
    const char* starPat = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pat == '*') {
            starPat = ++pat;
            starName = name;
        } else if (*pat && (*pat == '?' || pl_LowerAscii(static_cast<unsigned char>(*pat)) ==
                                                  pl_LowerAscii(static_cast<unsigned char>(*name)))) {
            ++pat;
            ++name;
        } else if (starPat) {
            // starName moves forward on each retry, so the loop is bound to end.
            pat = starPat;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pat == '*') ++pat;
    return *pat == 0;
}

// A snapshot of one search in sorted order; next is the index of the entry that FindNextFile hands
// out, and equals the size once all are used. Later changes in the folder do not show.
struct FindState {
    std::vector<WIN32_FIND_DATA> found;
    size_t next;
};

}  // namespace

// outSize must leave room for the terminator: a result of 3 characters needs 4 bytes. out is
// untouched on failure.
bool pl_ResolvePath(const char* path, char* out, size_t outSize) {
    std::string r;
    if (!resolve(path, &r) || !out || r.size() >= outSize) return false;
    memcpy(out, r.c_str(), r.size() + 1);
    return true;
}

HFILE _lopen(const char* path, int mode) {
    std::string p;
    if (!resolve(path, &p)) return HFILE_ERROR;
    int flags = O_RDONLY;
    // The two low bits hold the access mode and the sharing bits lie above them: OF_READWRITE with
    // OF_SHARE_DENY_WRITE is 0x22, which leaves 2.
    switch (mode & 3) {
    case OF_WRITE: flags = O_WRONLY; break;
    case OF_READWRITE: flags = O_RDWR; break;
    default: break;
    }
    int fd = open(p.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return HFILE_ERROR;
    struct stat st;
    // A folder can be opened read-only on Linux, so it is rejected after the open.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return HFILE_ERROR;
    }
    return fd;
}

HFILE _lcreat(const char* path, int attribute) {
    std::string p;
    if (!resolve(path, &p)) return HFILE_ERROR;
    // The permission applies only when the file is created, and less the umask. Even with 0444 the
    // descriptor returned here can be written to.
    mode_t perm = (attribute & 1) ? 0444 : 0644;
    int fd = open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, perm);
    return fd < 0 ? HFILE_ERROR : fd;
}

UINT _lread(HFILE file, void* buffer, UINT count) {
    if (!buffer && count) return static_cast<UINT>(HFILE_ERROR);
    long n = pl_ReadFully(file, buffer, count);
    return n < 0 ? static_cast<UINT>(HFILE_ERROR) : static_cast<UINT>(n);
}

UINT _lwrite(HFILE file, const char* buffer, UINT count) {
    if (!buffer && count) return static_cast<UINT>(HFILE_ERROR);
    long n = pl_WriteFully(file, buffer, count);
    return n < 0 ? static_cast<UINT>(HFILE_ERROR) : static_cast<UINT>(n);
}

long _hwrite(HFILE file, const char* buffer, long count) {
    if (count < 0) return HFILE_ERROR;
    UINT n = _lwrite(file, buffer, static_cast<UINT>(count));
    // Compared as UINT before widening; where long has 64 bits, the error value would otherwise
    // turn into 4294967295.
    return n == static_cast<UINT>(HFILE_ERROR) ? HFILE_ERROR : static_cast<long>(n);
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    if (origin < FILE_BEGIN || origin > FILE_END) return HFILE_ERROR;
    int whence = origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : SEEK_SET;
    off_t r = lseek(file, offset, whence);
    // A position above 0x7FFFFFFF is reported as an error, because the result has to stay within
    // the signed 32-bit range.
    if (r < 0 || r > 0x7FFFFFFF) return HFILE_ERROR;
    return static_cast<LONG>(r);
}

HFILE _lclose(HFILE file) { return close(file) == 0 ? 0 : HFILE_ERROR; }

int _commit(HFILE file) { return fsync(file) == 0 ? 0 : -1; }

BOOL DeleteFile(const char* path) {
    std::string p;
    if (!resolve(path, &p)) return FALSE;
    struct stat st;
    // lstat examines the link itself, so a link to a folder is removed as a link while a real
    // folder is refused.
    if (lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return FALSE;
    return unlink(p.c_str()) == 0;
}

BOOL MoveFileEx(const char* from, const char* to, DWORD flags) {
    std::string a, b;
    if (!resolve(from, &a) || !resolve(to, &b)) return FALSE;
    // b is already resolved, so an existing file whose name differs only in case counts as the
    // target.
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && exists(b)) return FALSE;
    if (rename(a.c_str(), b.c_str()) != 0) return FALSE;
    if (flags & MOVEFILE_WRITE_THROUGH) {
        // The rename is durable once the target's folder is on the disk.
        size_t slash = b.rfind('/');
        // "save/x.dat" gives "save", "/x.dat" gives "/" and "x.dat" gives ".". The rename has
        // already happened, so a failure to sync does not change the result.
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : b.substr(0, slash);
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
    }
    return TRUE;
}

HANDLE FindFirstFile(const char* pattern, WIN32_FIND_DATA* data) {
    if (!pattern || !data) return INVALID_HANDLE_VALUE;
    std::string pat(pattern, strnlen(pattern, kMaxPath));
    std::replace(pat.begin(), pat.end(), '\\', '/');
    size_t slash = pat.rfind('/');
    std::string dirPart = slash == std::string::npos ? std::string() : pat.substr(0, slash + 1);
    std::string namePat = slash == std::string::npos ? pat : pat.substr(slash + 1);
    // Taken literally, "*.*" would miss names without a dot, such as README. match may point into
    // namePat, which must stay unchanged during the scan.
    const char* match = namePat == "*.*" ? "*" : namePat.c_str();  // the old spelling of "everything"
    std::string dir;
    if (!dirPart.empty() && !resolve(dirPart.c_str(), &dir)) return INVALID_HANDLE_VALUE;
    if (dir.empty()) dir.push_back('.');
    DIR* d = opendir(dir.c_str());
    if (!d) return INVALID_HANDLE_VALUE;
    FindState* fs = new FindState{{}, 0};
    while (dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        // cFileName holds MAX_PATH bytes with the terminator, so a longer name is left out rather
        // than cut.
        if (strlen(e->d_name) >= MAX_PATH || !wildMatch(e->d_name, match)) continue;
        struct stat st;
        std::string full = dir + "/" + e->d_name;
        // stat follows links, so an entry describes the link's target, and a broken link is left
        // out.
        if (stat(full.c_str(), &st) != 0) continue;
        WIN32_FIND_DATA f{};
        f.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        if (!(st.st_mode & S_IWUSR)) f.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
        u64 size = S_ISDIR(st.st_mode) ? 0 : static_cast<u64>(st.st_size);
        f.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        f.nFileSizeLow = static_cast<DWORD>(size);
        f.ftCreationTime = toFileTime(creationTime(full.c_str(), st));
        f.ftLastAccessTime = toFileTime(st.st_atim);
        f.ftLastWriteTime = toFileTime(st.st_mtim);
        memcpy(f.cFileName, e->d_name, strlen(e->d_name) + 1);
        fs->found.push_back(f);
    }
    closedir(d);
    // Without a match no handle is given out, so the state has to be freed here.
    if (fs->found.empty()) {
        delete fs;
        return INVALID_HANDLE_VALUE;
    }
    std::sort(fs->found.begin(), fs->found.end(), [](const WIN32_FIND_DATA& a, const WIN32_FIND_DATA& b) {
        int c = pl_CompareNoCase(a.cFileName, b.cFileName);
        // Names that differ only in case fall back to byte order, which keeps the order
        // independent of readdir.
        return c != 0 ? c < 0 : strcmp(a.cFileName, b.cFileName) < 0;
    });
    *data = fs->found[0];
    // Entry 0 has just been handed out.
    fs->next = 1;
    return fs;
}

BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data) {
    if (!find || find == INVALID_HANDLE_VALUE || !data) return FALSE;
    FindState* fs = static_cast<FindState*>(find);
    // Leaves data untouched at the end, and further calls keep returning FALSE.
    if (fs->next >= fs->found.size()) return FALSE;
    *data = fs->found[fs->next++];
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    if (!find || find == INVALID_HANDLE_VALUE) return FALSE;
    // The handle is the only pointer to the state, so it must not be used again after this.
    delete static_cast<FindState*>(find);
    return TRUE;
}
