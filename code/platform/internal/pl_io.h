// Inside the platform layer only: whole reads and writes on a file descriptor, again
// after interruptions and short transfers. No locks and no heap, so the crash filter
// may use them too.
#pragma once
#include <cerrno>
#include <cstddef>
#include <unistd.h>

// Bytes read: `size`, fewer only at the end of the file; -1 on an error.
inline long pl_ReadFully(int fd, void* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, static_cast<char*>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

// Bytes written: `size`, fewer only when the file takes no more; -1 on an error.
inline long pl_WriteFully(int fd, const void* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, static_cast<const char*>(data) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}
