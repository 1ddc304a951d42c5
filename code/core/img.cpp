// ImgMgr: image records, PCX, TGA and raw image files.
#include "core/img.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "platform/files/files.h"

// Decodes, creates, copies and writes 8-bit palette images and 32-bit ARGB images. The PCX and TGA
// loaders and the in-memory decoders fill a Source and hand it to one of four decoders, which free
// the old image, check the header from the opening bytes, allocate zeroed pixels and only then
// fetch the whole file with srcWhole. An 8-bit image keeps its palette in the same block, right
// behind the pixels. PCX writing runs through the PcxOut buffer, whose ok flag gathers write
// failures until pcxFinish acts on them. The decoder set by img_SetGraphicsDecoder is the one
// variable held here between calls.
static_assert(std::endian::native == std::endian::little, "pixel words are stored little-endian");

namespace {

// Also the size of Source::head, so it must stay at least as large as every header parsed from
// there; the TGA one needs 18 bytes.
constexpr u32 kPcxHeader = 128;
constexpr u32 kPcxPalette = 768;
constexpr u32 kTgaHeader = 18;
constexpr u32 kPixelAlign = 32;

u16 rd16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
void wr16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

// The parts are not masked, so each must be 0..255 or it spills into its neighbour.
u32 argb(u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; }

// Also turns away zero and negative sides, which pcxHead computes when a file's last coordinate
// lies before its first: 5 - 10 + 1 = -4.
bool sideOk(i32 side) { return side >= 1 && side <= IMG_MAX_SIDE; }

// ---- Where a file comes from -----------------------------------------------------

enum class From { Memory, FileMgr, Disk };
// Each place has its own way of being freed, so the choice is kept in the Source for srcRelease.
enum class Where { TempMem, Arena16, Heap };

// A file being decoded: its opening bytes at once, the whole of it on demand.
struct Source {
    From from;
    const char* name;
    const u8* data;  // memory sources: the file itself
    u32 size;
    u8 head[kPcxHeader];
    // Valid bytes in head, fewer than 128 for a short file. The header readers test this before
    // they look at a field.
    u32 headLen;
    u8* block;  // the whole file once loaded, and where it lives
    Where where;
};

void srcMemory(Source* s, const void* data, u32 size, const char* name) {
    *s = Source{};
    s->from = From::Memory;
    s->name = name;
    s->data = static_cast<const u8*>(data);
    // Null data counts as an empty file, which the header readers then refuse as IMG_BAD_FORMAT.
    // The bytes are not copied, so the caller's buffer must last until the decoder returns.
    s->size = data ? size : 0;
    s->headLen = std::min(s->size, kPcxHeader);
    if (s->headLen) memcpy(s->head, s->data, s->headLen);
}

// Reads the opening bytes and the size. IMG_MISSING when the file cannot be opened.
int srcOpen(Source* s, From from, const char* name) {
    *s = Source{};
    s->from = from;
    s->name = name;
    if (!name) return IMG_MISSING;
    if (from == From::FileMgr) {
        if (file_OpenEx(name) < 0) return IMG_MISSING;
        i32 n = file_ReadEx(s->head, kPcxHeader);
        // Seeking to the end yields the file's size. The file is closed again at once; srcWhole
        // reads it later by name.
        i32 size = file_SeekEx(0, FILE_END);
        file_CloseEx();
        if (size < 0) return IMG_MISSING;
        s->headLen = n > 0 ? std::min(static_cast<u32>(n), static_cast<u32>(size)) : 0;
        s->size = static_cast<u32>(size);
        return IMG_OK;
    }
    HFILE h = _lopen(name, OF_READ);
    if (h == HFILE_ERROR) return IMG_MISSING;
    UINT n = _lread(h, s->head, kPcxHeader);
    LONG size = _llseek(h, 0, FILE_END);
    _lclose(h);
    if (size < 0) return IMG_MISSING;
    // _lread reports failure as HFILE_ERROR, which is a huge number once unsigned. It has to be
    // caught before the minimum, or a failed read would count as a filled header.
    s->headLen = n == static_cast<UINT>(HFILE_ERROR) ? 0 : std::min(static_cast<u32>(n), static_cast<u32>(size));
    s->size = static_cast<u32>(size);
    return IMG_OK;
}

void srcRelease(Source* s) {
    // Memory sources never set block, so the caller's data is not freed. Clearing block below
    // makes a second call do nothing.
    if (!s->block) return;
    switch (s->where) {
    case Where::TempMem: mem_FreeTempMem(s->block); break;
    case Where::Arena16: mem_FreeMem(s->block); break;
    case Where::Heap: free(s->block); break;
    }
    s->block = nullptr;
}

// The whole file, in the place the loader keeps it while decoding. No more than the
// size seen at the opening is read, whatever the file holds by now.
int srcWhole(Source* s, Where where, const u8** out) {
    if (s->from == From::Memory) {
        *out = s->data;
        return IMG_OK;
    }
    // An empty file still asks for one byte, since malloc(0) may return null and would then be
    // taken for a lack of memory.
    u32 n = std::max(s->size, 1u);
    switch (where) {
    case Where::TempMem: s->block = static_cast<u8*>(mem_GetTempMem(n)); break;
    case Where::Arena16: s->block = static_cast<u8*>(mem_GetMemEx(n, 16, 0, nullptr)); break;
    case Where::Heap: s->block = static_cast<u8*>(malloc(n)); break;
    }
    if (!s->block) return IMG_NO_MEMORY;
    s->where = where;
    bool ok;
    if (s->from == From::FileMgr) {
        // A count other than the size seen at the opening is a failure, so a file that shrank in
        // between is not decoded from a half-filled block.
        ok = file_RawLoadBlockEx(s->name, s->block, 0, s->size) == static_cast<i32>(s->size);
    } else {
        HFILE h = _lopen(s->name, OF_READ);
        ok = h != HFILE_ERROR && _lread(h, s->block, s->size) == s->size;
        if (h != HFILE_ERROR) _lclose(h);
    }
    // The block is given back here, so a decoder that gets an error has only its own allocations
    // to undo.
    if (!ok) {
        srcRelease(s);
        return IMG_MISSING;
    }
    *out = s->block;
    return IMG_OK;
}

// ---- Names and info --------------------------------------------------------------

const char* baseName(const char* path) {
    // Both separators count, so "a\b/c.pcx" gives "c.pcx". A path that ends in a separator gives
    // an empty name.
    const char* b = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') b = p + 1;
    return b;
}

void setName(char* dst, const char* path, u32 maxLen, bool stopAtDot) {
    // Clearing the whole field also ends the string, provided maxLen is below IMG_NAME_SIZE. With
    // maxLen 8 and stopAtDot, "dir/texture01.tga" is stored as "texture0".
    memset(dst, 0, IMG_NAME_SIZE);
    if (!path) return;
    const char* b = baseName(path);
    u32 i = 0;
    for (; i < maxLen && b[i]; ++i) {
        if (stopAtDot && b[i] == '.') break;
        dst[i] = b[i];
    }
}

i16 exponentOf(i32 side) {
    // 256 gives 8. A result of 0 stands both for side 1 and for a side that is no power of two,
    // such as 100; setSizeInfo tells them apart.
    for (int n = 1; n <= 14; ++n)
        if (side == 1 << n) return static_cast<i16>(n);
    return 0;
}

template <typename Image>
void setSizeInfo(Image* img) {
    img->log2Width = exponentOf(img->width);
    img->log2Height = exponentOf(img->height);
    // A side of 256 gets the mask 255, so coordinate & mask wraps within the image. A side of 100
    // has exponent 0 and gets the mask 0, so the masks mean something only with IMG_FLAG_POW2 set.
    img->widthMask = (1u << img->log2Width) - 1;
    img->heightMask = (1u << img->log2Height) - 1;
    img->flags &= ~IMG_FLAG_POW2;
    // Shifting back separates the two meanings of exponent 0: 1 << 0 equals side 1 but not side
    // 100.
    if ((1 << img->log2Width) == img->width && (1 << img->log2Height) == img->height) img->flags |= IMG_FLAG_POW2;
}

// ---- Records ---------------------------------------------------------------------

// Allocation sizes are at most 32767^2 x 4 + 1024, inside u32; the arena refuses what it
// cannot hold.
template <typename Image>
bool allocPixels(Image* img, i32 width, i32 height, u32 bytes) {
    // The old pixels must have been freed by now, because the pointer is overwritten. On failure
    // the record is left as it was.
    void* p = mem_GetMem(bytes, kPixelAlign, 0);
    if (!p) return false;
    // Decoders stop early on truncated data and still succeed; the zeros are what the pixels they
    // did not reach then hold.
    memset(p, 0, bytes);
    img->pixels = static_cast<decltype(img->pixels)>(p);
    img->width = static_cast<i16>(width);
    img->height = static_cast<i16>(height);
    img->pixelCount = width * height;
    return true;
}

void flipRows(u8* pixels, u32 rowBytes, i32 height) {
    // Rows are swapped piece by piece through a small stack buffer, so no row-sized allocation can
    // fail: 600 bytes go as 256, 256 and 88. The middle row of an odd height stays in place.
    u8 tmp[256];
    for (i32 y = 0; y < height / 2; ++y) {
        u8* a = pixels + static_cast<size_t>(y) * rowBytes;
        u8* b = pixels + static_cast<size_t>(height - 1 - y) * rowBytes;
        for (u32 done = 0; done < rowBytes;) {
            u32 n = std::min<u32>(sizeof tmp, rowBytes - done);
            memcpy(tmp, a + done, n);
            memcpy(a + done, b + done, n);
            memcpy(b + done, tmp, n);
            done += n;
        }
    }
}

// ---- PCX ---------------------------------------------------------------------------

struct PcxHead {
    i32 width, height;
    // Bytes of one plane's line with its padding, so it may exceed the width.
    u32 bytesPerLine;
    u32 planes;
};

// The header fields the readers use, checked against each other and the image limits.
int pcxHead(const u8* h, u32 headLen, PcxHead* out) {
    if (headLen < kPcxHeader || h[0] != 10 || h[3] != 8) return IMG_BAD_FORMAT;
    // The corner coordinates are inclusive: 0 to 639 makes a width of 640.
    out->width = rd16(h + 8) - rd16(h + 4) + 1;
    out->height = rd16(h + 10) - rd16(h + 6) + 1;
    out->bytesPerLine = rd16(h + 66);
    out->planes = h[65];
    if (!sideOk(out->width) || !sideOk(out->height)) return IMG_BAD_FORMAT;
    // Each line must hold the row; the rest of a line is padding.
    if (out->bytesPerLine < static_cast<u32>(out->width)) return IMG_BAD_FORMAT;
    return IMG_OK;
}

// One line of run-length data: `lineLen` decoded bytes, of which the first `keep` are
// stored. A byte with both top bits set counts (low 6 bits) copies of the next byte; runs
// stop at the line's end. False when the data ran out first.
bool pcxLine(const u8*& p, const u8* end, u8* dst, u32 keep, u32 lineLen) {
    // p is a reference, so the next call carries on where this line ended.
    u32 x = 0;
    while (x < lineLen) {
        if (p >= end) return false;
        u8 v = *p++;
        u32 count = 1;
        if ((v & 0xC0) == 0xC0) {
            // The count may be 0. The value byte is still consumed and x stays, so the loop goes
            // on and ends with the data at the latest.
            count = v & 0x3F;
            if (p >= end) return false;
            v = *p++;
        }
        // With lineLen 10, x = 8 and a count of 5, stop is 10 and the other three copies are
        // dropped.
        u32 stop = std::min(lineLen, x + count);
        // Bytes from keep onward are padding: they are decoded to keep the stream in step but not
        // stored. Without this test keep - x would wrap below zero.
        if (x < keep) memset(dst + x, v, std::min(stop, keep) - x);
        x = stop;
    }
    return true;
}

int decodePcx8(Image8* img, Source* s) {
    // The old image goes before the header is checked, so each failure from here on leaves an
    // empty record.
    img_FreeImage8(img);
    PcxHead ph;
    if (int r = pcxHead(s->head, s->headLen, &ph)) return r;
    // One plane only: a 24-bit file's planes would come out as rows of indices.
    if (ph.planes != 1 || s->size < kPcxHeader + 1 + kPcxPalette) return IMG_BAD_FORMAT;
    u32 count = static_cast<u32>(ph.width) * static_cast<u32>(ph.height);
    if (!allocPixels(img, ph.width, ph.height, count + IMG_PALETTE_BYTES)) return IMG_NO_MEMORY;
    // The palette shares the pixel block and must not be freed by itself.
    img->palette = img->pixels + count;
    const u8* file;
    if (int r = srcWhole(s, Where::TempMem, &file)) {
        img_FreeImage8(img);
        return r;
    }
    // The palette: 768 bytes of red, green, blue after a marker byte at the end.
    const u8* pal = file + s->size - kPcxPalette;
    // The file's red, green, blue triples are stored as blue, green, red and a zero byte;
    // img_SavePcx8 turns them round again.
    for (int i = 0; i < 256; ++i) {
        img->palette[i * 4 + 0] = pal[i * 3 + 2];
        img->palette[i * 4 + 1] = pal[i * 3 + 1];
        img->palette[i * 4 + 2] = pal[i * 3 + 0];
        img->palette[i * 4 + 3] = 0;
    }
    const u8* p = file + kPcxHeader;
    // Run-length data ends one byte before the palette, where the marker byte stands, so a damaged
    // run cannot draw on palette bytes.
    const u8* end = file + s->size - kPcxPalette - 1;
    for (i32 y = 0; y < ph.height; ++y)
        if (!pcxLine(p, end, img->pixels + static_cast<size_t>(y) * ph.width, ph.width, ph.bytesPerLine)) break;
    srcRelease(s);
    // Comes after the decoding because it searches the finished pixels for index 0.
    img_SetInfo8(img, s->name);
    return IMG_OK;
}

int decodePcx32(Image32* img, Source* s) {
    img_FreeImage32(img);
    PcxHead ph;
    if (int r = pcxHead(s->head, s->headLen, &ph)) return r;
    if (ph.planes != 1 && ph.planes != 3) return IMG_BAD_FORMAT;
    if (ph.planes == 1 && s->size < kPcxHeader + kPcxPalette) return IMG_BAD_FORMAT;
    u32 count = static_cast<u32>(ph.width) * static_cast<u32>(ph.height);
    if (!allocPixels(img, ph.width, ph.height, count * 4)) return IMG_NO_MEMORY;
    // The planes of a line are decoded as one stretch, since a run may cross from one plane to the
    // next. For width 5 and 6 bytes per line, red lies at 0..4, green at 6..10 and blue at 12..16.
    u32 lineLen = ph.bytesPerLine * ph.planes;
    u8* line = static_cast<u8*>(mem_GetTempMem(lineLen));
    const u8* file = nullptr;
    // A failed line buffer and a failed file load share one clean-up path, which is why line is
    // tested again there.
    int r = line ? srcWhole(s, Where::Arena16, &file) : IMG_NO_MEMORY;
    if (r) {
        if (line) mem_FreeTempMem(line);
        img_FreeImage32(img);
        return r;
    }
    u32 pal[256];
    const u8* end = file + s->size;
    if (ph.planes == 1) {
        const u8* src = file + s->size - kPcxPalette;
        for (int i = 0; i < 256; ++i) pal[i] = argb(0xFF, src[i * 3], src[i * 3 + 1], src[i * 3 + 2]);
        // In a one-plane file the palette takes the last 768 bytes, so the pixel data must stop
        // before it.
        end = src;
    }
    const u8* p = file + kPcxHeader;
    for (i32 y = 0; y < ph.height; ++y) {
        // If the data runs out inside a line, its tail then reads as zeros and not as the line
        // before.
        memset(line, 0, lineLen);
        bool more = pcxLine(p, end, line, lineLen, lineLen);
        u32* row = img->pixels + static_cast<size_t>(y) * ph.width;
        const u32 bpl = ph.bytesPerLine;
        for (i32 x = 0; x < ph.width; ++x)
            row[x] = ph.planes == 1 ? pal[line[x]] : argb(0xFF, line[x], line[bpl + x], line[2 * bpl + x]);
        // Tested after the row is written, so the decoded part of a cut-off line is kept.
        if (!more) break;
    }
    mem_FreeTempMem(line);
    srcRelease(s);
    img_SetInfo32(img, s->name);
    return IMG_OK;
}

// ---- TGA ---------------------------------------------------------------------------

struct TgaHead {
    u32 type, depth, descriptor;
    i32 width, height;
    u32 mapFirst, mapLength, mapBits;
    u32 mapStart, dataStart;  // file offsets
};

int tgaHead(const Source* s, TgaHead* t) {
    const u8* h = s->head;
    if (s->headLen < kTgaHeader) return IMG_BAD_FORMAT;
    t->type = h[2];
    t->mapFirst = rd16(h + 3);
    t->mapLength = rd16(h + 5);
    t->mapBits = h[7];
    t->width = rd16(h + 12);
    t->height = rd16(h + 14);
    t->depth = h[16];
    t->descriptor = h[17];
    if (!sideOk(t->width) || !sideOk(t->height)) return IMG_BAD_FORMAT;
    // A colour map, where there is one, lies between the identification field and the
    // pixels, whatever the image type.
    u32 mapBytes = h[1] == 1 || t->type == 1 || t->type == 9 ? t->mapLength * ((t->mapBits + 7) / 8) : 0;
    // The identification field, whose length is byte 0, follows the 18-byte header. With no such
    // field and 256 map entries of 24 bits, the map starts at 18 and the pixels at 18 + 768 = 786.
    t->mapStart = kTgaHeader + h[0];
    t->dataStart = t->mapStart + mapBytes;
    // This also proves that the colour map lies inside the file, so the decoders read map entries
    // without a further bounds check.
    if (t->dataStart > s->size) return IMG_BAD_FORMAT;
    return IMG_OK;
}

// Feeds `count` pixels of `bpp` bytes, stored plainly or as run-length packets, to
// put(index, bytes), which may refuse a value. Stops at the end of the data.
template <typename Put>
bool tgaPixels(const u8* p, const u8* end, u32 bpp, bool rle, u32 count, Put put) {
    // One index runs over the whole image, so a packet may cross the end of a row. False is
    // returned only when put refuses a value; running out of data returns true and keeps the
    // pixels decoded so far.
    u32 i = 0;
    while (i < count) {
        if (!rle) {
            if (static_cast<size_t>(end - p) < bpp) break;
            if (!put(i++, p)) return false;
            p += bpp;
            continue;
        }
        if (p >= end) break;
        u32 h = *p++;
        // The low seven bits hold the count less one: 0x83 is one pixel repeated four times, 0x03
        // is four separate pixels.
        u32 n = (h & 127) + 1;
        if (h & 128) {
            if (static_cast<size_t>(end - p) < bpp) break;
            // The second test cuts off a packet that would run past the last pixel.
            for (u32 k = 0; k < n && i < count; ++k)
                if (!put(i++, p)) return false;
            // The repeated pixel is stored once, so p moves on only after all copies are made.
            p += bpp;
        } else {
            for (u32 k = 0; k < n && i < count; ++k) {
                if (static_cast<size_t>(end - p) < bpp) return true;
                if (!put(i++, p)) return false;
                p += bpp;
            }
        }
    }
    return true;
}

// The map position of a pixel value, or -1 when the value is outside the map.
i32 mapIndex(const TgaHead& t, u32 v) {
    // The first comparison guards the subtraction, which would wrap for a value below mapFirst:
    // with mapFirst 5, value 3 gives -1.
    return v >= t.mapFirst && v - t.mapFirst < t.mapLength ? static_cast<i32>(v - t.mapFirst) : -1;
}

int decodeTga(Image32* img, Source* s) {
    img_FreeImage32(img);
    TgaHead t;
    if (int r = tgaHead(s, &t)) return r;
    u32 count = static_cast<u32>(t.width) * static_cast<u32>(t.height);
    if (!allocPixels(img, t.width, t.height, count * 4)) return IMG_NO_MEMORY;
    const u8* file;
    if (int r = srcWhole(s, Where::Heap, &file)) {
        img_FreeImage32(img);
        return r;
    }
    const u8* map = file + t.mapStart;
    const u8* data = file + t.dataStart;
    const u8* end = file + s->size;
    u32* px = img->pixels;
    bool ok = true;
    if (t.type == 1 && t.mapBits == 24 && t.depth == 8) {
        ok = tgaPixels(data, end, 1, false, count, [&](u32 i, const u8* v) {
            i32 k = mapIndex(t, *v);
            if (k < 0) return false;
            // Map entries are stored blue, green, red, and the index has already had mapFirst
            // taken off.
            px[i] = argb(0xFF, map[k * 3 + 2], map[k * 3 + 1], map[k * 3]);
            return true;
        });
    } else if ((t.type == 2 || t.type == 10) && (t.depth == 24 || t.depth == 32)) {
        const bool alpha = t.depth == 32;
        // The result is not needed, as this put refuses nothing.
        tgaPixels(data, end, t.depth / 8, t.type == 10, count, [&](u32 i, const u8* v) {
            px[i] = argb(alpha ? v[3] : 0xFF, v[2], v[1], v[0]);
            return true;
        });
    } else if (t.type == 3 && t.depth == 8) {
        tgaPixels(data, end, 1, false, count, [&](u32 i, const u8* v) {
            px[i] = argb(0xFF, *v, *v, *v);
            return true;
        });
    }
    // Any other type or depth leaves the image black.
    srcRelease(s);
    // A pixel outside the colour map spoils the whole image, unlike missing data, which leaves a
    // partial one.
    if (!ok) {
        img_FreeImage32(img);
        return IMG_BAD_FORMAT;
    }
    // Descriptor bit 5: rows stored top down; otherwise bottom up.
    if (!(t.descriptor & 0x20)) flipRows(reinterpret_cast<u8*>(px), static_cast<u32>(t.width) * 4, t.height);
    setName(img->name, s->name, 8, true);
    return IMG_OK;
}

int decodeTga8(Image8* img, Source* s) {
    img_FreeImage8(img);
    TgaHead t;
    if (int r = tgaHead(s, &t)) return r;
    // tgaHead has already checked the sides, so a failure here can only be a lack of memory.
    if (img_CreateImage8(img, t.width, t.height)) return IMG_NO_MEMORY;
    const u8* file;
    if (int r = srcWhole(s, Where::Heap, &file)) {
        img_FreeImage8(img);
        return r;
    }
    const u8* map = file + t.mapStart;
    const u8* data = file + t.dataStart;
    const u8* end = file + s->size;
    const u32 count = static_cast<u32>(img->pixelCount);
    u8* px = img->pixels;
    bool ok = true;
    if ((t.type == 1 || t.type == 9) && t.mapBits == 24 && t.depth == 8) {
        // Map entry k is palette entry first + k; pixel values stay as they are.
        for (u32 k = 0; k < t.mapLength && t.mapFirst + k < 256; ++k) {
            // File and palette share the blue, green, red order, so the bytes are copied straight.
            // The fourth byte keeps the zero it got at allocation.
            u8* e = img->palette + (t.mapFirst + k) * 4;
            e[0] = map[k * 3];
            e[1] = map[k * 3 + 1];
            e[2] = map[k * 3 + 2];
        }
        ok = tgaPixels(data, end, 1, t.type == 9, count, [&](u32 i, const u8* v) {
            // mapIndex is used only as a range test. The raw value is stored because the palette
            // was filled from mapFirst upward, while decodeTga looks up the shifted index.
            if (mapIndex(t, *v) < 0) return false;
            px[i] = *v;
            return true;
        });
    } else if ((t.type == 3 || t.type == 11) && t.depth == 8) {
        tgaPixels(data, end, 1, t.type == 11, count, [&](u32 i, const u8* v) {
            px[i] = *v;
            return true;
        });
    }
    srcRelease(s);
    if (!ok) {
        img_FreeImage8(img);
        return IMG_BAD_FORMAT;
    }
    if (!(t.descriptor & 0x20)) flipRows(px, static_cast<u32>(t.width), t.height);
    img_SetInfo8(img, s->name);
    return IMG_OK;
}

// ---- Loading entry points ----------------------------------------------------------

template <typename Image, typename Decode>
int loadFrom(From from, Image* img, const char* name, Decode decode) {
    Source s;
    // When the file cannot be opened the decoder never runs, so the caller's image stays as it
    // was.
    if (int r = srcOpen(&s, from, name)) return r;
    return decode(img, &s);
}

template <typename Image, typename Decode>
int decodeMemory(Image* img, const void* data, u32 size, const char* name, Decode decode) {
    Source s;
    srcMemory(&s, data, size, name);
    return decode(img, &s);
}

// ---- PCX writing -------------------------------------------------------------------

// Encoded bytes go out through a small buffer.
struct PcxOut {
    HFILE file;
    // Turns false at the first failed write and stays so. Encoding runs on regardless, and
    // pcxFinish reports the failure.
    bool ok;
    u32 n;
    u8 buf[4096];
};

void outFlush(PcxOut* o) {
    if (o->n && o->ok && _lwrite(o->file, reinterpret_cast<const char*>(o->buf), o->n) != o->n) o->ok = false;
    // Emptied even after a failure, so outByte always finds room in buf.
    o->n = 0;
}

void outByte(PcxOut* o, u8 b) {
    if (o->n == sizeof o->buf) outFlush(o);
    o->buf[o->n++] = b;
}

void outBytes(PcxOut* o, const u8* p, u32 n) {
    while (n--) outByte(o, *p++);
}

// Runs of up to 63 equal bytes, clipped at the line's end; a run longer than one, or a
// lone byte with both top bits set, goes out as a count and the byte.
void encodeLine(PcxOut* o, const u8* line, u32 len) {
    // Five bytes of 7 become C5 07, a lone 7 stays 07, and a lone C8 becomes C1 C8 because it
    // would otherwise read as a count. A run of 100 splits into 63 and 37: FF and E5, each
    // followed by the byte.
    for (u32 i = 0; i < len;) {
        u8 v = line[i];
        u32 c = 1;
        while (i + c < len && c < 63 && line[i + c] == v) ++c;
        if (c > 1 || (v & 0xC0) == 0xC0) outByte(o, static_cast<u8>(0xC0 | c));
        outByte(o, v);
        i += c;
    }
}

void pcxWriteHeader(PcxOut* o, i32 width, i32 height, u32 planes, u32 bytesPerLine) {
    // Zeroing the header puts the first corner at (0, 0), so the last corner written below is
    // width - 1 and height - 1.
    u8 h[kPcxHeader] = {};
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    wr16(h + 8, static_cast<u32>(width - 1));
    wr16(h + 10, static_cast<u32>(height - 1));
    wr16(h + 12, 75);
    wr16(h + 14, 75);
    h[65] = static_cast<u8>(planes);
    wr16(h + 66, bytesPerLine);
    wr16(h + 68, 1);
    outBytes(o, h, sizeof h);
}

// Ends a write: 0, or 1 with the unfinished file removed.
int pcxFinish(PcxOut* o, const char* name) {
    outFlush(o);
    // A failing close also counts as a failed write. The file is closed before DeleteFile, since
    // Windows normally refuses to delete one that is open.
    if (_lclose(o->file) != 0) o->ok = false;
    if (o->ok) return 0;
    DeleteFile(name);
    return 1;
}

}  // namespace

// ---- Records -----------------------------------------------------------------------

void img_ClearImage8(Image8* img) {
    // Forgets the pixels without freeing them, so it is meant for a fresh record; an image that
    // owns pixels needs img_FreeImage8.
    if (img) *img = Image8{};
}

void img_ClearImage32(Image32* img) {
    if (img) *img = Image32{};
}

int img_FreeImage8(Image8* img) {
    if (!img) return 0;
    // Creating and decoding call this first, so a record must be cleared before its first use, or
    // a stray pointer would be freed here. Zeroing the record afterwards makes a second call
    // harmless and drops the palette pointer too.
    if (img->pixels) mem_FreeMem(img->pixels);
    *img = Image8{};
    return 0;
}

int img_FreeImage32(Image32* img) {
    if (!img) return 0;
    if (img->pixels) mem_FreeMem(img->pixels);
    *img = Image32{};
    return 0;
}

int img_CreateImage8(Image8* img, i32 width, i32 height) {
    // Freed before the sides are checked, so a refused size still leaves the record empty.
    img_FreeImage8(img);
    if (!sideOk(width) || !sideOk(height)) return IMG_BAD_FORMAT;
    u32 count = static_cast<u32>(width) * static_cast<u32>(height);
    if (!allocPixels(img, width, height, count + IMG_PALETTE_BYTES)) return IMG_NO_MEMORY;
    img->palette = img->pixels + count;
    return IMG_OK;
}

int img_CreateImage32(Image32* img, i32 width, i32 height) {
    img_FreeImage32(img);
    if (!sideOk(width) || !sideOk(height)) return IMG_BAD_FORMAT;
    u32 count = static_cast<u32>(width) * static_cast<u32>(height);
    return allocPixels(img, width, height, count * 4) ? IMG_OK : IMG_NO_MEMORY;
}

u32 img_Image8DataSize(const Image8* img) {
    return img && img->pixels ? static_cast<u32>(img->pixelCount) + IMG_PALETTE_BYTES : 0;
}

u32 img_Image32DataSize(const Image32* img) {
    return img && img->pixels ? static_cast<u32>(img->pixelCount) * 4 : 0;
}

void img_CopyPixels8(const Image8* img, u8* dest, i32 destStride, i32 rows) {
    if (!img || !img->pixels || !dest) return;
    i32 n = std::min(rows, static_cast<i32>(img->height));
    // A row wider than the stride is cut, or it would run into the next row of dest. A zero or
    // negative stride copies nothing.
    i32 w = std::min(static_cast<i32>(img->width), destStride);
    if (w <= 0) return;
    for (i32 y = 0; y < n; ++y)
        memcpy(dest + static_cast<ptrdiff_t>(y) * destStride, img->pixels + static_cast<size_t>(y) * img->width,
               static_cast<size_t>(w));
}

int img_DrawImage8(const Image8*, void*, i32, i32) { return 0; }

void img_SetInfo8(Image8* img, const char* name) {
    if (!img) return;
    setName(img->name, name, IMG_NAME_SIZE - 1, false);
    setSizeInfo(img);
    // Cleared first because the record may carry the flag from earlier pixels. The search covers
    // pixelCount bytes and so stops short of the palette behind them.
    img->flags &= ~IMG_FLAG_HAS_ZERO;
    if (img->pixels && img->pixelCount > 0 && memchr(img->pixels, 0, static_cast<size_t>(img->pixelCount)))
        img->flags |= IMG_FLAG_HAS_ZERO;
}

void img_SetInfo32(Image32* img, const char* name) {
    if (!img) return;
    // Names of 32-bit images are cut at the first dot and at eight characters, while img_SetInfo8
    // keeps the extension.
    setName(img->name, name, 8, true);
    setSizeInfo(img);
}

// ---- Loaders -----------------------------------------------------------------------

int img_LoadPcx8Ex(Image8* img, const char* name) { return loadFrom(From::FileMgr, img, name, decodePcx8); }
// Loaders ending in Ex read through the file manager, the others straight from disk; the decoders
// are the same.
int img_LoadPcx32Ex(Image32* img, const char* name) { return loadFrom(From::FileMgr, img, name, decodePcx32); }
int img_LoadTgaEx(Image32* img, const char* name) { return loadFrom(From::FileMgr, img, name, decodeTga); }
int img_LoadTga8Ex(Image8* img, const char* name) { return loadFrom(From::FileMgr, img, name, decodeTga8); }
int img_LoadPcx8(Image8* img, const char* name) { return loadFrom(From::Disk, img, name, decodePcx8); }
int img_LoadPcx32(Image32* img, const char* name) { return loadFrom(From::Disk, img, name, decodePcx32); }
int img_LoadTga8(Image8* img, const char* name) { return loadFrom(From::Disk, img, name, decodeTga8); }

int img_DecodePcx8(Image8* img, const void* data, u32 size, const char* name) {
    return decodeMemory(img, data, size, name, decodePcx8);
}
int img_DecodePcx32(Image32* img, const void* data, u32 size, const char* name) {
    return decodeMemory(img, data, size, name, decodePcx32);
}
int img_DecodeTga(Image32* img, const void* data, u32 size, const char* name) {
    return decodeMemory(img, data, size, name, decodeTga);
}
int img_DecodeTga8(Image8* img, const void* data, u32 size, const char* name) {
    return decodeMemory(img, data, size, name, decodeTga8);
}

int img_LoadRawFileEx(Image32* img, const char* name) {
    // Checked before the old image is freed, so a missing file leaves it in place.
    if (!img || !name || file_FileSizeEx(name) < 0) return IMG_MISSING;
    img_FreeImage32(img);
    void* block = file_LoadFileEx(name);
    if (!block) return IMG_NO_MEMORY;
    mem_SetTag(block, nullptr);
    // The loaded block itself becomes the pixels, with no header or decoding, and img_FreeImage32
    // frees it later. Width and height stay 0, as the file says nothing of them.
    img->pixels = static_cast<u32*>(block);
    img->pixelCount = static_cast<i32>(g_FileState.lastSize);
    return IMG_OK;
}

int img_LoadRaw8Ex(Image8* img, const char* name, i32 width, i32 height) {
    if (!img || !name) return IMG_MISSING;
    i32 size = file_FileSizeEx(name);
    if (size < 0) return IMG_MISSING;
    if (int r = img_CreateImage8(img, width, height)) return r;
    // A file longer than the image gives only the image's bytes; a shorter one leaves
    // the rest zero.
    u32 want = std::min(static_cast<u32>(size), static_cast<u32>(img->pixelCount));
    // An empty file skips the read and gives an all-zero image. For a 64 x 64 image and a file of
    // 5000 bytes, 4096 are read.
    if (want && file_RawLoadBlockEx(name, img->pixels, 0, want) != static_cast<i32>(want)) {
        img_FreeImage8(img);
        return IMG_MISSING;
    }
    img_SetInfo8(img, name);
    return IMG_OK;
}

namespace {
// Null until one is set; img_LoadViaGraphicsEx then answers IMG_BAD_FORMAT.
ImgGraphicsDecoder g_graphicsDecoder;
}

void img_SetGraphicsDecoder(ImgGraphicsDecoder decoder) { g_graphicsDecoder = decoder; }

int img_LoadViaGraphicsEx(Image32* img, const char* name) {
    if (!img || !name || !file_ExistsEx(name)) return IMG_MISSING;
    void* block = file_LoadFileEx(name);
    if (!block) return IMG_NO_MEMORY;
    const u32 size = g_FileState.lastSize;
    u32* pixels = nullptr;
    u32 w = 0, h = 0;
    // The decoder hands over ownership of the pixels, which img_FreeImage32 later returns with
    // mem_FreeMem, so they must come from that allocator. Its sides must fit the i16 fields.
    int r = g_graphicsDecoder ? g_graphicsDecoder(block, size, &pixels, &w, &h) : IMG_BAD_FORMAT;
    mem_FreeMem(block);
    if (r != IMG_OK) return r;
    // The old pixels go only once the new ones exist: a failed decode keeps them.
    img_FreeImage32(img);
    img->pixels = pixels;
    img->width = static_cast<i16>(w);
    img->height = static_cast<i16>(h);
    img->pixelCount = static_cast<i32>(w * h);
    return IMG_OK;
}

int img_ReadPcxInfo(Image32* img, const char* name) {
    if (!img) return IMG_MISSING;
    Source s;
    if (int r = srcOpen(&s, From::Disk, name)) return r;
    PcxHead ph;
    if (int r = pcxHead(s.head, s.headLen, &ph)) return r;
    // Only the header has been read: the record gets its size and name, while its pixels pointer
    // is left alone.
    img->width = static_cast<i16>(ph.width);
    img->height = static_cast<i16>(ph.height);
    img->pixelCount = ph.width * ph.height;
    img_SetInfo32(img, name);
    return IMG_OK;
}

// ---- Writers -----------------------------------------------------------------------

int img_SavePcx8(const Image8* img, const char* name, const u32* palette) {
    // Callers can tell the results apart: 2 for an image that cannot be written, 1 for a file
    // error, and in img_SavePcx24 also 3 for no memory.
    if (!img || !img->pixels || !sideOk(img->width) || !sideOk(img->height)) return 2;
    PcxOut o;
    o.file = _lcreat(name, 0);
    if (o.file == HFILE_ERROR) return 1;
    o.ok = true;
    o.n = 0;
    const i32 w = img->width;
    // Lines are padded to an even length: width 5 gives 6, width 6 stays 6. This is also why the
    // line buffer has one byte beyond IMG_MAX_SIDE.
    const u32 bpl = (static_cast<u32>(w) + 1) & ~1u;
    pcxWriteHeader(&o, w, img->height, 1, bpl);
    u8 line[IMG_MAX_SIDE + 1];
    line[bpl - 1] = 0;  // the padding byte of an odd width
    for (i32 y = 0; y < img->height; ++y) {
        memcpy(line, img->pixels + static_cast<size_t>(y) * w, static_cast<size_t>(w));
        encodeLine(&o, line, bpl);
    }
    // A palette passed in wins over the image's own. Its words hold red in bits 16-23, green in
    // 8-15 and blue in 0-7.
    if (palette || img->palette) {
        outByte(&o, 12);
        for (int i = 0; i < 256; ++i) {
            u8 rgb[3];
            if (palette) {
                rgb[0] = static_cast<u8>(palette[i] >> 16);
                rgb[1] = static_cast<u8>(palette[i] >> 8);
                rgb[2] = static_cast<u8>(palette[i]);
            } else {
                rgb[0] = img->palette[i * 4 + 2];
                rgb[1] = img->palette[i * 4 + 1];
                rgb[2] = img->palette[i * 4 + 0];
            }
            outBytes(&o, rgb, 3);
        }
    }
    return pcxFinish(&o, name);
}

int img_SavePcx24(const Image32* img, const char* name) {
    if (!img || !img->pixels || !sideOk(img->width) || !sideOk(img->height)) return 2;
    const i32 w = img->width;
    const u32 bpl = (static_cast<u32>(w) + 1) & ~1u;
    u8* line = static_cast<u8*>(mem_GetTempMem(bpl * 3));
    // The buffer is obtained before the file is created, so a lack of memory leaves no empty file
    // behind.
    if (!line) return 3;
    PcxOut o;
    o.file = _lcreat(name, 0);
    if (o.file == HFILE_ERROR) {
        mem_FreeTempMem(line);
        return 1;
    }
    o.ok = true;
    o.n = 0;
    pcxWriteHeader(&o, w, img->height, 3, bpl);
    // The loop writes only the first w bytes of each plane, so clearing once keeps the padding
    // zero for every row.
    memset(line, 0, bpl * 3);
    for (i32 y = 0; y < img->height; ++y) {
        const u32* row = img->pixels + static_cast<size_t>(y) * w;
        for (i32 x = 0; x < w; ++x) {
            line[x] = static_cast<u8>(row[x] >> 16);
            line[bpl + x] = static_cast<u8>(row[x] >> 8);
            line[2 * bpl + x] = static_cast<u8>(row[x]);
        }
        // All three planes are encoded as one stretch, so runs may cross planes, just as
        // decodePcx32 reads them. Alpha is not stored.
        encodeLine(&o, line, bpl * 3);
    }
    mem_FreeTempMem(line);
    return pcxFinish(&o, name);
}
