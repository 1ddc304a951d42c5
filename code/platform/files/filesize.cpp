// File lengths on POSIX.
#include "platform/files/filesize.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// Sets and reads an open file's length, retrying a truncation that a signal interrupts; lengths
// above 0x7FFFFFFF and system failures give -1.
int _chsize(HFILE file, LONG size) {
    if (size < 0) return -1;
    int r;
    do {
        r = ftruncate(file, size);
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : -1;
}

LONG _filelength(HFILE file) {
    struct stat st;
    if (fstat(file, &st) != 0 || st.st_size > 0x7FFFFFFF) return -1;
    return static_cast<LONG>(st.st_size);
}
