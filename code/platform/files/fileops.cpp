// The further file calls on POSIX.
#include "platform/files/fileops.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/internal/pl_io.h"

namespace {

// Adds further Windows-shaped file calls on top of POSIX: copying, attributes, times, temporary
// names, drive letters and the executable mark. Game paths that are about to reach the disk first
// pass through resolved, which gives them their on-disk spelling, while pl_MapDrivePath works on
// the text alone. The calls that report a reason leave it in errno through fail, and GetLastError
// translates it on request. No other state is kept, so the code has to be read before a later call
// overwrites errno.
constexpr size_t kMaxPath = 4096;

// Codes without a case keep their number under a marker bit: CopyFile on a folder sets EISDIR, 21
// on Linux, which comes out as 0x20000015.
DWORD fromErrno(int e) {
    switch (e) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EROFS: return ERROR_WRITE_PROTECT;
        case EBUSY:
        case ETXTBSY: return ERROR_SHARING_VIOLATION;
        case EEXIST: return ERROR_FILE_EXISTS;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        default: return 0x20000000u | static_cast<DWORD>(e);
    }
}

// The calls report their failures through errno, which GetLastError reads.
bool fail(int e) {
    // Stored again even when e came from errno, because a cleanup call such as close or unlink may
    // have changed it in between.
    errno = e;
    // The false converts to FALSE, so a BOOL function can record its error and return in one
    // statement.
    return false;
}

// Each failure here, a null path included, is recorded as ENAMETOOLONG, and out is written only on
// success.
bool resolved(const char* path, std::string* out) {
    char buf[kMaxPath];
    if (!path || !pl_ResolvePath(path, buf, sizeof buf)) return fail(ENAMETOOLONG);
    *out = buf;
    return true;
}

}  // namespace

// Nothing is cleared by reading or by a call that succeeds, so the result has a meaning only after
// a reported failure.
DWORD GetLastError() { return fromErrno(errno); }

BOOL CopyFile(const char* from, const char* to, BOOL failIfExists) {
    std::string a, b;
    if (!resolved(from, &a) || !resolved(to, &b)) return FALSE;
    int in = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(errno);
    struct stat st;
    // Opening a folder read-only succeeds on Linux, so folders have to be turned away here.
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(in);
        return fail(e);
    }
    // With O_EXCL the kernel tests for the target and creates it in one step, so no other process
    // can slip a file in between. A new target gets 0644 less the umask, not the source's
    // permissions.
    int out = open(b.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC), 0644);
    if (out < 0) {
        // Saved first because close may replace errno.
        int e = errno;
        close(in);
        return fail(e);
    }
    char buf[65536];
    int err = 0;
    for (;;) {
        long n = pl_ReadFully(in, buf, sizeof buf);
        if (n < 0) {
            err = errno ? errno : EIO;
            break;
        }
        if (n == 0) break;
        if (pl_WriteFully(out, buf, static_cast<size_t>(n)) != n) {
            err = errno ? errno : ENOSPC;
            break;
        }
        // A short block means the end of the file: 70000 bytes arrive as 65536 and then 4464,
        // which ends the loop. A file of exactly 65536 bytes takes a second read that returns 0.
        if (static_cast<size_t>(n) < sizeof buf) break;
    }
    close(in);
    // Closing can report a write error that was held back until now; an earlier error takes
    // precedence.
    if (close(out) != 0 && !err) err = errno;
    if (err) {
        unlink(b.c_str());
        return fail(err);
    }
    return TRUE;
}

DWORD GetFileAttributes(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesEx(path, GetFileExInfoStandard, &d)) return INVALID_FILE_ATTRIBUTES;
    return d.dwFileAttributes;
}

BOOL GetFileAttributesEx(const char* path, GET_FILEEX_INFO_LEVELS level, void* data) {
    if (level != GetFileExInfoStandard || !data) return fail(EINVAL);
    std::string p;
    if (!resolved(path, &p)) return FALSE;
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return fail(errno);
    WIN32_FILE_ATTRIBUTE_DATA* d = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(data);
    d->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    // Looks at the owner's write bit only, not at whether this process may write. The bit is added
    // to the others, so a read-only file reports 0x81.
    if (!(st.st_mode & S_IWUSR)) d->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    // Folders report size 0. A file of 5 GiB, 0x140000000 bytes, splits into high 1 and low
    // 0x40000000.
    const u64 size = S_ISDIR(st.st_mode) ? 0 : static_cast<u64>(st.st_size);
    d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d->nFileSizeLow = static_cast<DWORD>(size);
    auto ft = [](const timespec& ts) {
        const u64 t = (static_cast<u64>(ts.tv_sec) + 11644473600ull) * 10000000ull + static_cast<u64>(ts.tv_nsec) / 100;
        return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    };
    // The birth time where the file system keeps one, else the last write; never the
    // status-change time, which chmod and copies move.
    struct statx sx;
    // statx can succeed without supplying a birth time, so the returned mask has to be checked as
    // well.
    if (statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        d->ftCreationTime = ft(timespec{static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)});
    else
        d->ftCreationTime = ft(st.st_mtim);
    d->ftLastAccessTime = ft(st.st_atim);
    d->ftLastWriteTime = ft(st.st_mtim);
    return TRUE;
}

// 11644473600 is the number of seconds from 1601 to 1970. Unix time 0 gives 116444736000000000,
// stored as high 0x019DB1DE and low 0xD53E8000.
FILETIME pl_FileTimeFromUnix(u64 seconds) {
    const u64 t = (seconds + 11644473600ull) * 10000000ull;
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

// Fractions of a second are dropped. Times before 1970 become 0, since the unsigned subtraction
// would otherwise wrap to a huge value.
u64 pl_UnixFromFileTime(const FILETIME& ft) {
    const u64 t = (static_cast<u64>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    const u64 s = t / 10000000ull;
    return s < 11644473600ull ? 0 : s - 11644473600ull;
}

BOOL SetFileTime(HFILE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write) {
    (void)creation;  // Linux keeps no creation time that a program may set
    timespec ts[2];
    auto put = [](timespec* t, const FILETIME* f) {
        if (!f) {
            t->tv_sec = 0;
            // Tells futimens to leave this one time as it is; tv_sec is then ignored.
            t->tv_nsec = UTIME_OMIT;
            return;
        }
        const u64 v = (static_cast<u64>(f->dwHighDateTime) << 32) | f->dwLowDateTime;
        const u64 s = v / 10000000ull;
        t->tv_sec = static_cast<time_t>(s < 11644473600ull ? 0 : s - 11644473600ull);
        // The remainder is in 100 ns steps, so a remainder of 2 becomes 200 ns. A time before 1970
        // is clamped to exactly 0 in both fields.
        t->tv_nsec = s < 11644473600ull ? 0 : static_cast<long>((v % 10000000ull) * 100);
    };
    // futimens expects the access time first and the modification time second.
    put(&ts[0], access);
    put(&ts[1], write);
    if (futimens(file, ts) != 0) return fail(errno);
    return TRUE;
}

// The size of out is not passed in, so the caller must provide MAX_PATH bytes. It receives the
// name in the game's spelling, not the resolved Linux path.
UINT GetTempFileName(const char* folder, const char* prefix, UINT unique, char* out) {
    if (!out) {
        fail(EINVAL);
        return 0;
    }
    std::string dir = folder && *folder ? folder : ".";
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
    auto name = [&](UINT n) {
        char num[8];
        // The mask keeps the number to four digits, so 0x12345 gives 2345 and the text fits num.
        snprintf(num, sizeof num, "%04X", n & 0xFFFFu);
        return dir + pre + num + ".TMP";
    };
    if (unique) {
        std::string n = name(unique);
        if (n.size() >= MAX_PATH) {
            fail(ENAMETOOLONG);
            return 0;
        }
        memcpy(out, n.c_str(), n.size() + 1);
        return unique & 0xFFFFu;
    }
    // Start from a number that differs between processes, then take the first free one.
    UINT start = (static_cast<UINT>(getpid()) * 2654435761u ^ static_cast<UINT>(time(nullptr))) & 0xFFFFu;
    for (UINT k = 0; k < 0x10000u; k++) {
        UINT n = (start + k) & 0xFFFFu;
        // Zero is the failure result, so it cannot serve as a number.
        if (!n) continue;
        std::string path = name(n), real;
        if (path.size() >= MAX_PATH) {
            fail(ENAMETOOLONG);
            return 0;
        }
        // Resolving first makes an existing file whose name differs only in case count as taken.
        if (!resolved(path.c_str(), &real)) return 0;
        // O_EXCL makes testing and creating one step, so two processes cannot both claim the same
        // name.
        int fd = open(real.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            memcpy(out, path.c_str(), path.size() + 1);
            return n;
        }
        // Only a taken name is worth another try; an error such as a missing folder ends the
        // search with errno as open left it.
        if (errno != EEXIST) return 0;
    }
    fail(EEXIST);
    return 0;
}

// With GUNSHIP_DRIVE_C set to /mnt/c, "c:\data\a.txt" becomes "/mnt/c/data/a.txt" and "c:\"
// becomes "/mnt/c". Names are not matched against the disk here, and a false result sets no error
// code.
bool pl_MapDrivePath(const char* path, char* out, size_t size) {
    if (!path || !out || !size) return false;
    const char letter = path[0];
    const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    if (!isLetter || path[1] != ':') return false;
    char var[] = "GUNSHIP_DRIVE_X";
    // Overwrites the final X, which sits just before the terminator. Clearing bit 0x20 turns a
    // lower-case ASCII letter into upper case, 'c' (0x63) into 'C' (0x43).
    var[sizeof var - 2] = static_cast<char>(letter & ~0x20);
    const char* root = getenv(var);
    if (!root || !*root) return false;
    std::string r = root;
    const char* rest = path + 2;
    while (*rest == '\\' || *rest == '/') rest++;
    if (*rest) {
        if (r.back() != '/') r += '/';
        r += rest;
    }
    // Runs over the whole result, so backslashes in the variable's value are converted too.
    for (char& c : r)
        if (c == '\\') c = '/';
    if (r.size() >= size) return false;
    memcpy(out, r.c_str(), r.size() + 1);
    return true;
}

BOOL pl_MarkExecutable(const char* path) {
    std::string p;
    if (!resolved(path, &p)) return FALSE;
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return fail(errno);
    // Drops the file type bits and keeps the permissions, so 0644 becomes 0755 and 0600 becomes
    // 0700.
    mode_t m = st.st_mode & 07777;
    if (m & S_IRUSR) m |= S_IXUSR;
    if (m & S_IRGRP) m |= S_IXGRP;
    if (m & S_IROTH) m |= S_IXOTH;
    if (chmod(p.c_str(), m) != 0) return fail(errno);
    return TRUE;
}
