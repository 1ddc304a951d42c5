// SZDD expansion.
#include "platform/lz32/lz32.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/files/fileops.h"

namespace {

// Expands SZDD-compressed data, or copies other data unchanged, between files opened through a
// small handle table or between memory buffers. Both routes fill an Input and an Output and meet
// in copy(), which reads the first eight bytes to choose between expansion and a plain copy.
// Results from zero up are byte counts and errors are negative LZERROR codes, so the sign alone
// separates them. A file's slot stays taken until its handle is closed.
constexpr u8 kMagic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr u32 kHeader = 14;
constexpr u32 kWindow = 4096;
constexpr u32 kStart = 4096 - 16;
constexpr int kHandleBase = 0x400;  // LZ handles are told from file handles by their range
constexpr int kMaxHandles = 16;

struct LzFile {
    bool used;
    bool write;
    HFILE file;
};
LzFile g_files[kMaxHandles];

// Handle 0x403 gives slot 3, for example; null for numbers outside 0x400 to 0x40F and for slots
// not in use.
LzFile* lookup(int h) {
    if (h < kHandleBase || h >= kHandleBase + kMaxHandles) return nullptr;
    LzFile* f = &g_files[h - kHandleBase];
    return f->used ? f : nullptr;
}

// Bytes from a source: from a file through a buffer, or from memory.
struct Input {
    HFILE file = HFILE_ERROR;
    // Non-null selects memory as the source; file is then ignored.
    const u8* mem = nullptr;
    u32 memSize = 0, memPos = 0;
    u8 buf[65536];
    u32 have = 0, pos = 0;
    bool failed = false;

    // -1 at the end or on an error (failed tells which).
    int get() {
        if (mem) return memPos < memSize ? mem[memPos++] : -1;
        // Also true before the first read, when both are 0.
        if (pos == have) {
            UINT n = _lread(file, buf, sizeof buf);
            if (n == static_cast<UINT>(HFILE_ERROR)) {
                failed = true;
                return -1;
            }
            have = n;
            pos = 0;
            if (!n) return -1;
        }
        return buf[pos++];
    }
};

// Bytes to a target: a file through a buffer, or memory.
struct Output {
    HFILE file = HFILE_ERROR;
    u8* mem = nullptr;
    u32 memSize = 0;
    u32 written = 0;
    u8 buf[65536];
    u32 fill = 0;
    bool failed = false;

    // A short write sets failed for good, so later flushes report it too. Memory targets have
    // nothing to flush.
    bool flush() {
        if (mem || !fill) return !failed;
        if (_lwrite(file, reinterpret_cast<const char*>(buf), fill) != fill) failed = true;
        fill = 0;
        return !failed;
    }
    bool put(u8 c) {
        if (mem) {
            if (written >= memSize) return false;
            mem[written++] = c;
            return true;
        }
        buf[fill++] = c;
        // Counts bytes accepted, some of which may still wait in buf.
        written++;
        return fill < sizeof buf || flush();
    }
};

// Reads the rest of the header after the signature: the method and the length.
LONG readHeader(Input* in, u32* length) {
    // Six bytes: the method, one byte that is not examined, and the expanded length, low byte
    // first.
    u8 h[kHeader - 8];
    for (u8& b : h) {
        int c = in->get();
        if (c < 0) return LZERROR_READ;
        b = static_cast<u8>(c);
    }
    if (h[0] != 'A') return LZERROR_UNKNOWNALG;
    *length = u32(h[2]) | u32(h[3]) << 8 | u32(h[4]) << 16 | u32(h[5]) << 24;
    return 0;
}

// Each flag byte governs up to eight items, lowest bit first: a set bit means one literal byte, a
// clear bit a two-byte reference into the window. Every byte put out also enters the window, which
// wraps at 4096.
LONG expand(Input* in, Output* out, u32 length) {
    u8 window[kWindow];
    // References may reach positions not yet written, which must read as spaces.
    memset(window, ' ', sizeof window);
    u32 wpos = kStart;
    u32 done = 0;
    while (done < length) {
        int flags = in->get();
        if (flags < 0) return LZERROR_READ;
        for (int bit = 0; bit < 8 && done < length; bit++) {
            if (flags & (1 << bit)) {
                int c = in->get();
                if (c < 0) return LZERROR_READ;
                window[wpos] = static_cast<u8>(c);
                wpos = (wpos + 1) & (kWindow - 1);
                if (!out->put(static_cast<u8>(c))) return out->mem ? LZERROR_BADVALUE : LZERROR_WRITE;
                done++;
            } else {
                int a = in->get(), b = a < 0 ? -1 : in->get();
                if (b < 0) return LZERROR_READ;
                // The position is absolute in the window, not a distance back: bytes F0 F5 give
                // 0xFF0 (4080, where output starts) and length 5 + 3 = 8.
                u32 from = static_cast<u32>(a) | (static_cast<u32>(b & 0xF0) << 4);
                u32 len = static_cast<u32>(b & 0x0F) + 3;
                for (u32 k = 0; k < len && done < length; k++) {
                    // Copying byte by byte lets a reference overlap its own output: one literal at
                    // 4080 followed by F0 F5 repeats that literal eight times.
                    const u8 c = window[(from + k) & (kWindow - 1)];
                    window[wpos] = c;
                    wpos = (wpos + 1) & (kWindow - 1);
                    if (!out->put(c)) return out->mem ? LZERROR_BADVALUE : LZERROR_WRITE;
                    done++;
                }
            }
        }
    }
    return static_cast<LONG>(done);
}

// The whole copy: the signature decides between expansion and a plain copy.
LONG copy(Input* in, Output* out) {
    u8 head[8];
    u32 got = 0;
    for (; got < sizeof head; got++) {
        int c = in->get();
        if (c < 0) break;
        head[got] = static_cast<u8>(c);
    }
    // get() returns -1 for both the end and an error; a short input is still copied plainly, an
    // unreadable one is not.
    if (in->failed) return LZERROR_READ;
    LONG result;
    if (got == sizeof head && !memcmp(head, kMagic, sizeof head)) {
        u32 length = 0;
        result = readHeader(in, &length);
        if (result == 0) {
            // Checked before expanding, so a memory target that is too small receives nothing.
            if (out->mem && length > out->memSize) return LZERROR_BADVALUE;
            if (length > 0x7FFFFFFFu) return LZERROR_BADVALUE;
            result = expand(in, out, length);
        }
    } else {
        result = 0;
        // The bytes read for the signature test belong to the data here and go out first.
        for (u32 i = 0; i < got && result >= 0; i++)
            if (!out->put(head[i])) result = out->mem ? LZERROR_BADVALUE : LZERROR_WRITE;
        for (int c; result >= 0 && (c = in->get()) >= 0;)
            if (!out->put(static_cast<u8>(c))) result = out->mem ? LZERROR_BADVALUE : LZERROR_WRITE;
        if (result >= 0 && in->failed) result = LZERROR_READ;
        if (result >= 0) result = static_cast<LONG>(out->written);
    }
    // Writes the last partly filled buffer of a file target.
    if (result >= 0 && !out->flush()) result = LZERROR_WRITE;
    return result;
}

}  // namespace

int LZOpenFile(const char* path, OFSTRUCT* of, WORD style) {
    if (of) {
        memset(of, 0, sizeof *of);
        of->cBytes = sizeof *of;
        if (path) {
            strncpy(of->szPathName, path, sizeof of->szPathName - 1);
        }
    }
    int slot = -1;
    // The slot is found before the file is touched, so a full table neither opens nor creates one.
    for (int i = 0; i < kMaxHandles; i++)
        if (!g_files[i].used) {
            slot = i;
            break;
        }
    if (slot < 0) return LZERROR_GLOBALLOC;
    // Only OF_CREATE is looked at; any other style opens for reading.
    const bool write = (style & OF_CREATE) != 0;
    HFILE f = write ? _lcreat(path, 0) : _lopen(path, OF_READ);
    if (f == HFILE_ERROR) {
        if (of) of->nErrCode = static_cast<WORD>(GetLastError());
        return LZERROR_BADINHANDLE;
    }
    g_files[slot] = LzFile{true, write, f};
    return kHandleBase + slot;
}

LONG LZCopy(int source, int dest) {
    LzFile* s = lookup(source);
    if (!s || s->write) return LZERROR_BADINHANDLE;
    LzFile* d = lookup(dest);
    if (!d || !d->write) return LZERROR_BADOUTHANDLE;
    // The buffers are too large for the stack.
    auto in = std::make_unique<Input>();
    auto out = std::make_unique<Output>();
    in->file = s->file;
    out->file = d->file;
    return copy(in.get(), out.get());
}

void LZClose(int handle) {
    LzFile* f = lookup(handle);
    if (!f) return;
    _lclose(f->file);
    f->used = false;
}

LONG pl_LzExpandBuffer(const u8* in, u32 size, u8* out, u32 outSize) {
    if (!in && size) return LZERROR_BADINHANDLE;
    if (!out && outSize) return LZERROR_BADOUTHANDLE;
    auto i = std::make_unique<Input>();
    auto o = std::make_unique<Output>();
    static u8 kEmpty = 0;
    i->mem = in ? in : &kEmpty;
    i->memSize = size;
    o->mem = out ? out : &kEmpty;
    o->memSize = outSize;
    return copy(i.get(), o.get());
}

// Tests the signature only; expansion can still fail on the method or on truncated data.
bool pl_LzIsCompressed(const u8* in, u32 size) { return in && size >= sizeof kMagic && !memcmp(in, kMagic, sizeof kMagic); }
