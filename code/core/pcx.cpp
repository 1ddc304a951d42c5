// PcxMgr: 8-bit PCX and uncompressed BMP files into bare pixel blocks.
#include "core/pcx.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "core/cfg.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/sys.h"
#include "platform/files/files.h"

PcxState g_PcxState;
u16 g_PcxTable16[256];
u32 g_PcxTable32[256];

namespace {

constexpr u32 kPcxHeader = 128;
constexpr u32 kPcxPalette = 768;
constexpr u32 kPcxOverhead = kPcxHeader + kPcxPalette;
constexpr u32 kBmpHeaders = 54;  // file header and the 40-byte information header
constexpr u32 kNameBlock = 32;
constexpr u32 kOutBuffer = 8000;

u16 rd16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
void wr16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

enum class Kind { Other, Pcx, Bmp };

Kind kindOf(const u8* h, u32 n) {
    if (n >= 4 && h[0] == 0x0A && h[1] == 0x05 && h[2] == 0x01 && h[3] == 0x08) return Kind::Pcx;
    if (n >= 2 && h[0] == 'B' && h[1] == 'M') return Kind::Bmp;
    return Kind::Other;
}

// What a file holds and where, checked against the file's size.
struct Layout {
    Kind kind;
    i32 width, height;
    u64 size;
    u32 depth;  // output depth
    u32 bits;   // file depth
    u32 colours;
    u32 paletteOffset, paletteEntries;  // BMP
    u64 dataOffset, rowBytes;           // BMP: stored rows
    bool topDown;
};

bool layoutOf(const u8* h, u32 headLen, u32 fileSize, u32 depth, Layout* L) {
    *L = Layout{};
    L->kind = kindOf(h, headLen);
    L->depth = depth;
    if (L->kind == Kind::Pcx) {
        // One plane of indices: a file of three planes would decode as rows of noise.
        if (headLen < kPcxHeader || fileSize < kPcxOverhead || h[65] != 1) return false;
        L->bits = 8;
        L->width = rd16(h + 66);
        L->height = rd16(h + 10) - rd16(h + 6) + 1;
        if (L->width <= 0 || L->height <= 0) return false;
        L->size = static_cast<u64>(L->width) * static_cast<u64>(L->height) * (depth / 8);
        return true;
    }
    if (L->kind != Kind::Bmp || headLen < kBmpHeaders) return false;
    const u32 infoSize = rd32(h + 14);
    const i32 width = static_cast<i32>(rd32(h + 18));
    const i32 height = static_cast<i32>(rd32(h + 22));
    const u32 bits = rd16(h + 28);
    // Only uncompressed files are read; packed rows of other kinds would come out as noise.
    if (infoSize < 40 || width <= 0 || height == 0 || height == INT32_MIN || rd32(h + 30) != 0) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return false;
    if (bits == 24 && depth == 8) return false;
    L->bits = bits;
    L->width = width;
    L->height = height < 0 ? -height : height;
    L->topDown = height < 0;
    const u32 used = rd32(h + 46);
    if (bits <= 8) {
        L->colours = used ? used : (bits == 8 ? 256 : 1u << bits);
        if (L->colours > 256) return false;
        L->paletteEntries = L->colours;
    } else {
        L->colours = used;
    }
    L->paletteOffset = 14 + infoSize;
    if (static_cast<u64>(L->paletteOffset) + L->paletteEntries * 4ull > fileSize) return false;
    L->dataOffset = rd32(h + 10);
    if (L->dataOffset < static_cast<u64>(L->paletteOffset) + L->paletteEntries * 4ull || L->dataOffset > fileSize)
        L->dataOffset = static_cast<u64>(L->paletteOffset) + L->paletteEntries * 4ull;
    L->rowBytes = (static_cast<u64>(width) * bits + 31) / 32 * 4;
    if (L->dataOffset + L->rowBytes * static_cast<u64>(L->height) > fileSize) return false;
    if (bits < 8) {
        // Packed rows are kept as they are, at the file's own depth.
        L->depth = bits;
        L->size = (static_cast<u64>(width) * bits + 7) / 8 * static_cast<u64>(L->height);
    } else {
        L->size = static_cast<u64>(width) * static_cast<u64>(L->height) * (depth / 8);
    }
    return true;
}

void recordLayout(const Layout& L) {
    PcxState& g = g_PcxState;
    g.width = L.width;
    g.height = L.height;
    g.size = static_cast<u32>(L.size);
    g.colours = L.colours;
    g.sourceDepth = L.bits;
    g.outputDepth = L.depth;
}

void setChannel(PcxChannel* c, u32 mask) {
    c->mask = mask;
    c->shift = mask ? static_cast<u32>(std::countr_zero(mask)) : 0;
    c->width = static_cast<u32>(std::popcount(mask));
}

u32 pack16(const PcxPixelFormat& f, u32 r, u32 g, u32 b) {
    auto ch = [](const PcxChannel& c, u32 v) -> u32 { return (c.width >= 8 ? v : v >> (8 - c.width)) << c.shift; };
    return (ch(f.red, r) | ch(f.green, g) | ch(f.blue, b)) & 0xFFFF;
}

u32 pack32(const PcxPixelFormat& f, u32 r, u32 g, u32 b) {
    auto ch = [](const PcxChannel& c, u32 v) -> u32 { return c.mask ? v << c.shift : 0; };
    return ch(f.red, r) | ch(f.green, g) | ch(f.blue, b);
}

// Entry 0 always gives a zero pixel.
void buildTables() {
    const PcxState& g = g_PcxState;
    g_PcxTable16[0] = 0;
    g_PcxTable32[0] = 0;
    for (int i = 1; i < 256; ++i) {
        const u8* p = g.palette + i * 3;
        g_PcxTable16[i] = static_cast<u16>(pack16(g.format16, p[0], p[1], p[2]));
        g_PcxTable32[i] = pack32(g.format32, p[0], p[1], p[2]);
    }
}

void putIndex(void* out, u32 depth, u32 at, u8 v) {
    if (depth == 8) static_cast<u8*>(out)[at] = v;
    else if (depth == 16) static_cast<u16*>(out)[at] = g_PcxTable16[v];
    else static_cast<u32*>(out)[at] = g_PcxTable32[v];
}

// The run-length stream of a whole file into width x height pixels: a byte of 192 or
// more repeats the next byte (b - 192) times, at least once. The stream runs on across
// lines and stops when the image is full or the data end.
void decodePcx(const u8* file, u32 fileSize, const Layout& L, void* out) {
    memcpy(g_PcxState.palette, file + fileSize - kPcxPalette, kPcxPalette);
    if (L.depth != 8) buildTables();
    const u8* p = file + kPcxHeader;
    const u8* end = file + fileSize - kPcxPalette;
    const u32 total = static_cast<u32>(L.width) * static_cast<u32>(L.height);
    u32 o = 0;
    while (o < total && p < end) {
        u8 v = *p++;
        u32 count = 1;
        if (v >= 192) {
            count = std::max<u32>(1, v - 192u);
            if (p >= end) break;
            v = *p++;
        }
        for (u32 stop = std::min(total, o + count); o < stop; ++o) putIndex(out, L.depth, o, v);
    }
}

void decodeBmp(const u8* file, const Layout& L, void* out) {
    PcxState& g = g_PcxState;
    memset(g.palette, 0, sizeof g.palette);
    for (u32 i = 0; i < L.paletteEntries; ++i) {
        const u8* e = file + L.paletteOffset + i * 4;
        g.palette[i * 3 + 0] = e[2];
        g.palette[i * 3 + 1] = e[1];
        g.palette[i * 3 + 2] = e[0];
    }
    if (L.depth == 16 || L.depth == 32) buildTables();
    const u32 outRow = L.bits < 8 ? static_cast<u32>((static_cast<u64>(L.width) * L.bits + 7) / 8)
                                  : static_cast<u32>(L.width) * (L.depth / 8);
    for (i32 r = 0; r < L.height; ++r) {
        // Rows are stored bottom up unless the height is negative.
        const u8* src = file + L.dataOffset + L.rowBytes * static_cast<u64>(r);
        const i32 y = L.topDown ? r : L.height - 1 - r;
        u8* dst = static_cast<u8*>(out) + static_cast<size_t>(y) * outRow;
        if (L.bits < 8 || L.depth == 8) {
            memcpy(dst, src, outRow);
            continue;
        }
        for (i32 x = 0; x < L.width; ++x) {
            if (L.bits == 8) {
                putIndex(dst, L.depth, static_cast<u32>(x), src[x]);
                continue;
            }
            const u8* s = src + x * 3;
            if (L.depth == 16) reinterpret_cast<u16*>(dst)[x] = static_cast<u16>(pack16(g.format16, s[2], s[1], s[0]));
            else reinterpret_cast<u32*>(dst)[x] = pack32(g.format32, s[2], s[1], s[0]);
        }
    }
}

void* allocImage(const Layout& L, const char* tag, const char* caption) {
    void* block = L.size <= 0xFFFFFFF0u ? mem_GetMemEx(static_cast<u32>(L.size), 4, 0, tag) : nullptr;
    if (!block) {
        sys_MessageBox("No Mem", caption);
        return nullptr;
    }
    memset(block, 0, static_cast<size_t>(L.size));
    return block;
}

// Encoded bytes of pcx_SaveImage8 go out through a buffer of the manager's own.
struct SaveOut {
    u8 buf[kOutBuffer];
    u32 n;
    bool ok;
};

void saveFlush(SaveOut* o) {
    if (o->n && o->ok && file_Write(o->buf, o->n) != static_cast<i32>(o->n)) o->ok = false;
    o->n = 0;
}

void saveByte(SaveOut* o, u8 b) {
    if (o->n == kOutBuffer) saveFlush(o);
    o->buf[o->n++] = b;
    ++g_PcxState.writtenBytes;
}

// The module's last image is a 1-bit or 4-bit BMP kept packed: its block holds fewer
// than width x height bytes.
bool lastImagePacked() { return g_PcxState.outputDepth != 0 && g_PcxState.outputDepth < 8; }

}  // namespace

void pcx_Init() {
    g_PcxState = PcxState{};
    memset(g_PcxTable16, 0, sizeof g_PcxTable16);
    memset(g_PcxTable32, 0, sizeof g_PcxTable32);
}

void pcx_SetMasks16(u32 red, u32 green, u32 blue) {
    setChannel(&g_PcxState.format16.red, red);
    setChannel(&g_PcxState.format16.green, green);
    setChannel(&g_PcxState.format16.blue, blue);
}

void pcx_SetMasks32(u32 red, u32 green, u32 blue) {
    setChannel(&g_PcxState.format32.red, red);
    setChannel(&g_PcxState.format32.green, green);
    setChannel(&g_PcxState.format32.blue, blue);
}

void* pcx_LoadImage8(const char* name) { return pcx_LoadImage(name, 8); }

void* pcx_LoadImage(const char* name, u32 depth) {
    g_PcxState.outputDepth = depth;
    if (!name || (depth != 8 && depth != 16 && depth != 32)) return nullptr;
    if (file_OpenEx(name) < 0) return nullptr;
    u8 head[kPcxHeader];
    i32 got = file_ReadEx(head, sizeof head);
    i32 fileSize = file_SeekEx(0, FILE_END);
    file_CloseEx();
    if (got < 0 || fileSize < 0) return nullptr;
    Layout L;
    if (!layoutOf(head, std::min(static_cast<u32>(got), static_cast<u32>(fileSize)), static_cast<u32>(fileSize), depth, &L))
        return nullptr;
    recordLayout(L);
    void* block = allocImage(L, "PCX Image", "Pcx loadimage");
    if (!block) return nullptr;
    const u32 size = static_cast<u32>(fileSize);
    u8* work = static_cast<u8*>(mem_GetMemEx(std::max(size, 1u), 4, 0, depth > 8 ? "PcxWork" : nullptr));
    if (!work) {
        mem_FreeMem(block);
        sys_MessageBox("No Mem", "Pcx loadimage");
        return nullptr;
    }
    // No more than the size seen at the opening is read.
    if (file_RawLoadBlockEx(name, work, 0, size) != fileSize) {
        mem_FreeMem(work);
        mem_FreeMem(block);
        return nullptr;
    }
    if (L.kind == Kind::Pcx) decodePcx(work, size, L, block);
    else decodeBmp(work, L, block);
    mem_FreeMem(work);
    if (g_DebugLevels.pcxMgr >= 2) {
        // Memory dumps then name the file. The name block stays with the program.
        char* tag = static_cast<char*>(mem_GetMemEx(kNameBlock, 4, 0, "PCX NAME"));
        if (tag) {
            snprintf(tag, kNameBlock, "<<< %s", name);
            mem_SetTag(block, tag);
        }
    }
    return block;
}

void* PCXReadImageBuffer(const void* buffer, u32 size, u32 depth, void** out) {
    if (out) *out = nullptr;
    g_PcxState.outputDepth = depth;
    if (!buffer || (depth != 8 && depth != 16 && depth != 32)) return nullptr;
    const u8* file = static_cast<const u8*>(buffer);
    Layout L;
    if (kindOf(file, size) != Kind::Pcx || !layoutOf(file, std::min(size, kPcxHeader), size, depth, &L)) return nullptr;
    recordLayout(L);
    void* block = allocImage(L, "PCX IMAGE", "PCXReadImageBuffer");
    if (!block) return nullptr;
    decodePcx(file, size, L, block);
    if (out) *out = block;
    return block;
}

int pcx_SaveImage8(const char* name, const u8* pixels) {
    PcxState& g = g_PcxState;
    const i32 w = g.width, h = g.height;
    // Nothing to write, or a size the header cannot hold: the file is not touched.
    if (!pixels || w <= 0 || h <= 0 || w > 65535 || h > 65536 || lastImagePacked()) return -1;
    if (file_Create(name) < 0) return -1;
    u8 head[kPcxHeader] = {};
    head[0] = 10;
    head[1] = 5;
    head[2] = 1;
    head[3] = 8;
    wr16(head + 8, static_cast<u32>(w - 1));
    wr16(head + 10, static_cast<u32>(h - 1));
    head[65] = 1;
    wr16(head + 66, static_cast<u32>(w));
    wr16(head + 68, 1);
    wr16(head + 70, 12);
    wr16(head + 72, 10);
    bool ok = file_Write(head, sizeof head) == static_cast<i32>(sizeof head);
    static SaveOut o;
    o.n = 0;
    o.ok = ok;
    g.writtenBytes = 0;
    // Runs of up to 63 as (0xC0 | count, byte); a lone byte below 192 as itself, one of
    // 192 or more as (0xC1, byte); the last run of a row always as a pair.
    for (i32 y = 0; y < h; ++y) {
        const u8* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (i32 x = 0; x < w;) {
            const u8 v = row[x];
            i32 c = 1;
            while (x + c < w && c < 63 && row[x + c] == v) ++c;
            if (c > 1 || x + c == w || v >= 192) saveByte(&o, static_cast<u8>(0xC0 | c));
            saveByte(&o, v);
            x += c;
        }
    }
    saveFlush(&o);
    const u8 marker = 12;
    ok = o.ok && file_Write(&marker, 1) == 1 && file_Write(g.palette, kPcxPalette) == static_cast<i32>(kPcxPalette);
    file_Close();
    if (ok && !g_FileState.errorFlag) return 0;
    file_Delete(name);
    return -1;
}

void pcx_HalveImage8(u8* pixels) {
    PcxState& g = g_PcxState;
    if (!pixels || g.width <= 0 || g.height <= 0 || lastImagePacked()) return;
    const i32 w = g.width / 2, h = g.height / 2;
    // Each kept pixel moves to a lower or equal address, so one forward pass does it.
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x)
            pixels[static_cast<size_t>(y) * w + x] = pixels[static_cast<size_t>(2 * y) * g.width + 2 * x];
    g.width = w;
    g.height = h;
    g.size = static_cast<u32>(w) * static_cast<u32>(h);
}

void* pcx_LoadAlphaImage(const char* colourName, const char* alphaName) {
    // Both pictures must hold one byte per pixel; packed BMP rows do not.
    u8* alpha = static_cast<u8*>(pcx_LoadImage8(alphaName));
    if (!alpha) return nullptr;
    if (lastImagePacked()) {
        mem_FreeMem(alpha);
        return nullptr;
    }
    const i32 aw = g_PcxState.width, ah = g_PcxState.height;
    u8* colour = static_cast<u8*>(pcx_LoadImage8(colourName));
    if (!colour || lastImagePacked()) {
        if (colour) mem_FreeMem(colour);
        mem_FreeMem(alpha);
        return nullptr;
    }
    const i32 w = g_PcxState.width, h = g_PcxState.height;
    const u64 bytes = static_cast<u64>(w) * static_cast<u64>(h) * 2;
    u8* pairs = bytes <= 0xFFFFFFF0u ? static_cast<u8*>(mem_GetMemEx(static_cast<u32>(bytes), 4, 0, "alpha image")) : nullptr;
    if (pairs) {
        // The alpha of each pixel comes from the same place of the alpha picture; where
        // that picture is smaller, the alpha is 0.
        for (i32 y = 0; y < h; ++y)
            for (i32 x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                pairs[i * 2] = colour[i];
                pairs[i * 2 + 1] = x < aw && y < ah ? alpha[static_cast<size_t>(y) * aw + x] : 0;
            }
    }
    mem_FreeMem(colour);
    mem_FreeMem(alpha);
    return pairs;
}
