// `img`: describes image files and turns them into PNG files through the game's own
// readers, for checking fixtures and files made by other programs; draws image sources
// into Targa files.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/img.h"
#include "core/mem.h"
#include "core/pcx.h"
#include "tools/gunship-data/tool.h"

namespace {

// Reads a little-endian 16-bit value and checks no bounds, so the caller must know that both bytes
// exist.
u32 rd16(const u8* p) { return p[0] | p[1] << 8; }
// The top byte is widened to u32 before the shift, because as an int a value of 0x80 or more would
// be shifted into the sign bit.
u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

// Appends to out without clearing it. On a read error it returns false, but the bytes read so far
// stay in out.
bool readFile(const char* path, std::vector<u8>* out) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    u8 buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    // fread returns 0 both at the end of the file and on an error, so only ferror tells a complete
    // read from a broken one.
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

enum class Kind { Unknown, Pcx, Tga, Bmp };

struct Info {
    Kind kind = Kind::Unknown;
    long long width = 0, height = 0;  // as the header gives them, so a bad one shows as it is
    u32 bits = 0;     // bits per pixel as stored
    u32 planes = 1;   // PCX
    u32 type = 0;     // TGA image type
    bool topDown = false;
    u32 compression = 0;  // BMP
};

// A TGA file has no signature at its start, so a known image type in byte 2 is the only hint its
// header gives.
bool tgaType(u32 t) { return t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11; }

// Only these three spellings count; a name ending in .tGa, for example, is not matched.
bool endsWithTga(const char* path) {
    size_t n = strlen(path);
    return n >= 4 && (!strcmp(path + n - 4, ".tga") || !strcmp(path + n - 4, ".TGA") || !strcmp(path + n - 4, ".Tga"));
}

// Recognises the format from the header bytes alone. PCX and BMP are tried first because they have
// signatures; the TGA test is weak and would also accept other data, so it comes last. Each size
// test covers the fixed offsets read in its branch. If no test fits, the kind stays Unknown.
Info describe(const char* path, const std::vector<u8>& d) {
    Info i;
    if (d.size() >= 128 && d[0] == 10 && d[2] <= 1) {
        i.kind = Kind::Pcx;
        // The header gives the first and last column, both inclusive: 0 and 639 make 640. In 64
        // bits a reversed window such as 10 to 5 shows as -4 instead of wrapping to a huge number.
        i.width = static_cast<i64>(rd16(&d[8])) - rd16(&d[4]) + 1;
        i.height = static_cast<i64>(rd16(&d[10])) - rd16(&d[6]) + 1;
        i.bits = d[3];
        i.planes = d[65];
        i.topDown = true;
    } else if (d.size() >= 54 && d[0] == 'B' && d[1] == 'M') {
        i.kind = Kind::Bmp;
        // A negative height marks a BMP stored top row first: -480 becomes height 480 with topDown
        // set. It is widened before the sign change, since the lowest 32-bit value has no positive
        // counterpart in 32 bits.
        i32 h = static_cast<i32>(rd32(&d[22]));
        i.width = static_cast<i32>(rd32(&d[18]));
        i.height = h < 0 ? -static_cast<long long>(h) : h;
        i.bits = rd16(&d[28]);
        i.topDown = h < 0;
        i.compression = rd32(&d[30]);
    } else if (d.size() >= 18 && (tgaType(d[2]) || endsWithTga(path))) {
        i.kind = Kind::Tga;
        i.type = d[2];
        i.width = rd16(&d[12]);
        i.height = rd16(&d[14]);
        i.bits = d[16];
        // Bit 0x20 of the descriptor byte puts the origin at the top; without it the rows run from
        // the bottom up.
        i.topDown = (d[17] & 0x20) != 0;
    }
    return i;
}

const char* tgaTypeName(u32 t) {
    switch (t) {
    case 1: return "colour-mapped";
    case 2: return "true colour";
    case 3: return "grey";
    case 9: return "run-length colour-mapped";
    case 10: return "run-length true colour";
    case 11: return "run-length grey";
    default: return "unknown type";
    }
}

// Prints what the header claims and never calls the game's readers, so a file can be described
// here and still be refused by topng.
int info(const char* path) {
    std::vector<u8> d;
    if (!readFile(path, &d)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", path);
        return 1;
    }
    Info i = describe(path, d);
    switch (i.kind) {
    case Kind::Pcx:
        printf("PCX %lldx%lld, %u bits x %u plane%s (%s)\n", i.width, i.height, i.bits, i.planes, i.planes == 1 ? "" : "s",
               i.planes == 1 && i.bits == 8 ? "8-bit paletted" : i.planes == 3 && i.bits == 8 ? "24-bit" : "not read by the game");
        return 0;
    case Kind::Tga:
        printf("TGA type %u (%s) %lldx%lld, %u bits, %s\n", i.type, tgaTypeName(i.type), i.width, i.height, i.bits,
               i.topDown ? "top-down" : "bottom-up");
        return 0;
    case Kind::Bmp:
        printf("BMP %lldx%lld, %u bits, %s, %s\n", i.width, i.height, i.bits, i.topDown ? "top-down" : "bottom-up",
               i.compression ? "compressed" : "uncompressed");
        return 0;
    case Kind::Unknown: break;
    }
    fprintf(stderr, "gunship-data: %s is not a PCX, TGA or BMP file\n", path);
    return 1;
}

// RGBA rows, top to bottom.
struct Picture {
    u32 width = 0, height = 0;
    // Set as soon as one pixel is not fully opaque; writePng then keeps the fourth channel,
    // otherwise it drops it.
    bool alpha = false;
    std::vector<u8> rgba;
};

// Unpacks pixels held as 0xAARRGGBB into R, G, B, A bytes: 0x80FF4020 becomes FF 40 20 80 and
// turns alpha on. The buffer is sized from width and height but the loop runs to pixelCount, so
// the two must agree.
void fromImage32(const Image32& img, Picture* p) {
    p->width = static_cast<u32>(img.width);
    p->height = static_cast<u32>(img.height);
    p->rgba.resize(static_cast<size_t>(p->width) * p->height * 4);
    for (size_t i = 0; i < static_cast<size_t>(img.pixelCount); ++i) {
        u32 v = img.pixels[i];
        p->rgba[i * 4 + 0] = static_cast<u8>(v >> 16);
        p->rgba[i * 4 + 1] = static_cast<u8>(v >> 8);
        p->rgba[i * 4 + 2] = static_cast<u8>(v);
        p->rgba[i * 4 + 3] = static_cast<u8>(v >> 24);
        if ((v >> 24) != 0xFF) p->alpha = true;
    }
}

// Indices through a palette of {red, green, blue} triples, or as grey values.
void fromIndices(const u8* idx, u32 w, u32 h, const u8* rgbPalette, Picture* p) {
    p->width = w;
    p->height = h;
    p->rgba.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        u8 v = idx[i];
        // Palette entries are three bytes apart, so index 5 takes bytes 15 to 17. With a null
        // palette the index itself goes into all three channels.
        for (int c = 0; c < 3; ++c) p->rgba[i * 4 + c] = rgbPalette ? rgbPalette[v * 3 + c] : v;
        p->rgba[i * 4 + 3] = 0xFF;
    }
}

const char* resultText(int r) {
    switch (r) {
    case IMG_MISSING: return "file missing or unreadable";
    case IMG_NO_MEMORY: return "not enough memory";
    case IMG_BAD_FORMAT: return "wrong format";
    default: return "failed";
    }
}

// Takes the size and palette from g_PcxState, which is valid only after a successful load. Returns
// 1 when the loader gives no block, and leaves the message to decode.
int decodeBmp(const char* path, const Info& i, Picture* p) {
    void* block;
    if (i.bits == 24) {
        // The masks must be set before loading, because the shifts below expect red in bits 16-23,
        // green in 8-15 and blue in 0-7.
        pcx_SetMasks32(0xFF0000, 0xFF00, 0xFF);
        block = pcx_LoadImage(path, 32);
        if (!block) return 1;
        p->width = static_cast<u32>(g_PcxState.width);
        p->height = static_cast<u32>(g_PcxState.height);
        p->rgba.resize(static_cast<size_t>(p->width) * p->height * 4);
        const u32* px = static_cast<const u32*>(block);
        for (size_t k = 0; k < static_cast<size_t>(p->width) * p->height; ++k) {
            p->rgba[k * 4 + 0] = static_cast<u8>(px[k] >> 16);
            p->rgba[k * 4 + 1] = static_cast<u8>(px[k] >> 8);
            p->rgba[k * 4 + 2] = static_cast<u8>(px[k]);
            p->rgba[k * 4 + 3] = 0xFF;
        }
    } else {
        // 8-bit and smaller files as indices: the conversion tables give index 0 as black.
        block = pcx_LoadImage(path, 8);
        if (!block) return 1;
        const u32 w = static_cast<u32>(g_PcxState.width), h = static_cast<u32>(g_PcxState.height);
        const u32 bits = g_PcxState.outputDepth;
        std::vector<u8> idx(static_cast<size_t>(w) * h);
        // Packed rows are rounded up to whole bytes: 10 pixels of 1 bit take 2 bytes, 5 pixels of
        // 4 bits take 3.
        const u32 rowBytes = bits < 8 ? (w * bits + 7) / 8 : w;
        const u8* src = static_cast<const u8*>(block);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                if (bits == 8) {
                    idx[y * w + x] = src[y * rowBytes + x];
                    continue;
                }
                u32 bit = x * bits;
                u8 byte = src[y * rowBytes + bit / 8];
                // The leftmost pixel sits in the highest bits. With 4 bits, x = 0 shifts by 4 for
                // the high half of the byte and x = 1 shifts by 0 for the low half; the mask 15
                // then removes the neighbour.
                idx[y * w + x] = static_cast<u8>((byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
            }
        fromIndices(idx.data(), w, h, g_PcxState.palette, p);
    }
    mem_FreeMem(block);
    return 0;
}

// Picks the reader by kind and TGA type. The PCX and TGA paths leave an IMG_ code in r for the
// shared message at the end, while the BMP path has no such code and returns by itself.
int decode(const char* path, const Info& i, Picture* p) {
    int r = IMG_BAD_FORMAT;
    if (i.kind == Kind::Pcx || (i.kind == Kind::Tga && i.type != 9 && i.type != 11)) {
        // Starts zeroed because the free below runs whether or not the load worked.
        Image32 img{};
        r = i.kind == Kind::Pcx ? img_LoadPcx32Ex(&img, path) : img_LoadTgaEx(&img, path);
        if (r == IMG_OK) fromImage32(img, p);
        img_FreeImage32(&img);
    } else if (i.kind == Kind::Tga) {
        // Run-length colour-mapped and grey files are read by the 8-bit reader.
        Image8 img{};
        r = img_LoadTga8Ex(&img, path);
        if (r == IMG_OK) {
            u8 pal[768];
            // The reader's palette has four bytes per entry with blue first, so 2 - c turns it
            // into the red, green, blue triples fromIndices expects.
            for (int k = 0; k < 256; ++k)
                for (int c = 0; c < 3; ++c) pal[k * 3 + c] = img.palette[k * 4 + 2 - c];
            fromIndices(img.pixels, static_cast<u32>(img.width), static_cast<u32>(img.height), i.type == 9 ? pal : nullptr, p);
        }
        img_FreeImage8(&img);
    } else if (i.kind == Kind::Bmp) {
        if (decodeBmp(path, i, p)) {
            fprintf(stderr, "gunship-data: the BMP reader refused %s\n", path);
            return 1;
        }
        return 0;
    }
    if (r != IMG_OK) {
        fprintf(stderr, "gunship-data: cannot read %s: %s\n", path, resultText(r));
        return 1;
    }
    return 0;
}

// Writes 8-bit RGB or RGBA. A failure while writing or closing removes the partial file, so no
// broken PNG is left behind.
int writePng(const char* path, const Picture& p) {
    FILE* f = fopen(path, "wb");
    if (!f) {
        fprintf(stderr, "gunship-data: cannot create %s\n", path);
        return 1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pi = png ? png_create_info_struct(png) : nullptr;
    // setjmp returns 0 at first and nonzero when libpng jumps back on an error, so this block
    // handles failed creation and every later libpng failure. If png is null, pi is null too and
    // the jump buffer is never touched.
    if (!pi || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &pi);
        fclose(f);
        remove(path);
        fprintf(stderr, "gunship-data: writing %s failed\n", path);
        return 1;
    }
    png_init_io(png, f);
    png_set_IHDR(png, pi, p.width, p.height, 8, p.alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, pi);
    // The rows keep four bytes per pixel even for an RGB file; the filler setting makes libpng
    // skip the fourth byte of each.
    if (!p.alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (u32 y = 0; y < p.height; ++y)
        png_write_row(png, const_cast<png_bytep>(p.rgba.data() + static_cast<size_t>(y) * p.width * 4));
    png_write_end(png, pi);
    png_destroy_write_struct(&png, &pi);
    // Closing flushes the last buffered bytes, so a full disk may show up only here.
    if (fclose(f) != 0) {
        remove(path);
        fprintf(stderr, "gunship-data: writing %s failed\n", path);
        return 1;
    }
    return 0;
}

// The order matters: the header sets the arena sizes, the arenas must exist before the readers
// run, and the PNG is written last from memory of its own.
int topng(const char* in, const char* out) {
    std::vector<u8> d;
    if (!readFile(in, &d)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", in);
        return 1;
    }
    Info i = describe(in, d);
    if (i.kind == Kind::Unknown) {
        fprintf(stderr, "gunship-data: %s is not a PCX, TGA or BMP file\n", in);
        return 1;
    }
    // Room for the file and two full pictures, whatever the header claims within limits.
    const u64 w = i.width > 0 ? static_cast<u64>(i.width) : 0, h = i.height > 0 ? static_cast<u64>(i.height) : 0;
    const u64 most = 0xF0000000u;
    // Dividing the limit first keeps w * h * 8 from overflowing on a wild header. A 640x480
    // picture needs 2457600 bytes for two copies, plus twice the file size and 4 MiB of slack.
    u64 need = w && h > most / 8 / w ? most : w * h * 4 * 2 + d.size() * 2 + 0x400000;
    if (need > most) need = most;
    u64 temp = d.size() + w * 16 + 0x100000;
    if (temp > 0x40000000u) temp = 0x40000000u;
    mem_SetArenaSizes(static_cast<u32>(need), static_cast<u32>(temp), 0x100000);
    if (mem_Init() || mem_InitTempMem() || mem_InitSysMem()) {
        fprintf(stderr, "gunship-data: not enough memory for %s\n", in);
        return 1;
    }
    file_Init();
    pcx_Init();
    Picture p;
    int r = decode(in, i, &p);
    // The picture lives in a std::vector outside the arenas, so they can go before the PNG is
    // written.
    mem_Shutdown();
    return r ? r : writePng(out, p);
}

}  // namespace

// argv[0] is the command's own name, so the action is argv[1]. Wrong usage gives 2, a failed
// action 1.
int tool_Img(int argc, char** argv) {
    if (argc == 3 && !strcmp(argv[1], "info")) return info(argv[2]);
    if (argc == 4 && !strcmp(argv[1], "topng")) return topng(argv[2], argv[3]);
    if (argc == 4 && !strcmp(argv[1], "draw")) return tool_DrawImageFile(argv[2], argv[3]) ? 0 : 1;
    fprintf(stderr, "usage: gunship-data img info FILE\n"
                    "       gunship-data img topng FILE OUT.png\n"
                    "       gunship-data img draw SOURCE.txt OUT.tga   (the commands are listed at the top\n"
                    "                                                 of tools/gunship-data/box_cmd.cpp)\n");
    return 2;
}
