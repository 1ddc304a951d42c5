// PCX and TGA encoders.
#include "core/imgenc.h"

#include <cstring>

namespace {

// Packs 32-bit pixels into two run-length file formats, dropping alpha in both. For PCX, each row
// is split into red, green and blue planes in the caller's scratch block, encoded behind them and
// written before the next row reuses the block. TGA packets are built in a small local array and
// may run across row ends. Both writers stop at the first short write and return 0.
void put16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

u32 rgb(u32 p) { return p & 0xFFFFFF; }

}  // namespace

u32 imgenc_PcxBytesPerLine(u32 width) { return (width + 1) & ~1u; }

// With b bytes per plane, 3b hold the planes and 6b the output, since a byte can take two when
// encoded. Width 5 gives b = 6 and 54 bytes.
u32 imgenc_PcxRowBufferSize(u32 width) { return 3 * imgenc_PcxBytesPerLine(width) * 3; }

void imgenc_PcxHeader(u8* out, u32 width, u32 height) {
    memset(out, 0, IMGENC_PCX_HEADER);
    out[0] = 10;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    // The header holds the last column and row, not the size, so both sides must be at least 1.
    put16(out + 8, width - 1);
    put16(out + 10, height - 1);
    put16(out + 12, 75);
    put16(out + 14, 75);
    for (u32 i = 0; i < 16; ++i) out[16 + 3 * i] = out[17 + 3 * i] = out[18 + 3 * i] = static_cast<u8>(15 - i);
    out[65] = 3;
    put16(out + 66, imgenc_PcxBytesPerLine(width));
    put16(out + 68, 1);
}

u32 imgenc_EncodePcxRow(const u32* row, u32 width, u8* scratch, const u8** encoded) {
    const u32 b = imgenc_PcxBytesPerLine(width);
    u8* planes = scratch;
    u8* out = scratch + 3 * b;
    for (u32 x = 0; x < b; ++x) {
        const u32 p = x < width ? row[x] : 0;
        planes[x] = static_cast<u8>(p >> 16);
        planes[b + x] = static_cast<u8>(p >> 8);
        planes[2 * b + x] = static_cast<u8>(p);
    }
    const u32 n = 3 * b;
    u32 k = 0;
    for (u32 i = 0; i < n;) {
        const u8 v = planes[i];
        u32 run = 1;
        while (i + run < n && run < 63 && planes[i + run] == v) ++run;
        // The top two bits mark a count, which leaves six bits and a limit of 63. Bytes 05 05 05
        // C8 become C3 05 C1 C8: a lone C8 needs a count of 1, or it would read as a count itself.
        if (run >= 2) {
            out[k++] = static_cast<u8>(0xC0 | run);
            out[k++] = v;
        } else if (v < 0xC0) {
            out[k++] = v;
        } else {
            out[k++] = 0xC1;
            out[k++] = v;
        }
        i += run;
    }
    *encoded = out;
    return k;
}

i32 imgenc_WritePcx(FILE* file, const u32* pixels, u32 width, u32 height, u8* scratch) {
    u8 header[IMGENC_PCX_HEADER];
    imgenc_PcxHeader(header, width, height);
    bool ok = fwrite(header, 1, sizeof header, file) == sizeof header;
    for (u32 y = 0; ok && y < height; ++y) {
        const u8* bytes = nullptr;
        const u32 n = imgenc_EncodePcxRow(pixels + static_cast<size_t>(y) * width, width, scratch, &bytes);
        ok = fwrite(bytes, 1, n, file) == n;
    }
    return ok ? 1 : 0;
}

void imgenc_TgaHeader(u8* out, u32 width, u32 height) {
    memset(out, 0, IMGENC_TGA_HEADER);
    out[2] = 10;
    put16(out + 12, width);
    put16(out + 14, height);
    out[16] = 24;
}

i32 imgenc_WriteTga(FILE* file, const u32* pixels, u32 width, u32 height) {
    u8 header[IMGENC_TGA_HEADER];
    imgenc_TgaHeader(header, width, height);
    bool ok = fwrite(header, 1, sizeof header, file) == sizeof header;
    const size_t total = static_cast<size_t>(width) * height;
    // Pixel i of the file's order: rows from the bottom of the screen to its top.
    auto at = [&](size_t i) { return pixels[(height - 1 - i / width) * static_cast<size_t>(width) + i % width]; };
    u8 packet[1 + 128 * 3];
    for (size_t q = 0; ok && q < total;) {
        const u32 c = rgb(at(q));
        u32 same = 0;
        while (q + 1 + same < total && same < 127 && rgb(at(q + 1 + same)) == c) ++same;
        u32 len = 0, count = 0;
        // The packet's low seven bits hold the pixels after the first: five equal pixels give same
        // = 4, header 0x84, and q advances by 5.
        if (same >= 1) {
            packet[len++] = static_cast<u8>(0x80 | same);
            count = 1;
            const u32 p = at(q);
            packet[len++] = static_cast<u8>(p);
            packet[len++] = static_cast<u8>(p >> 8);
            packet[len++] = static_cast<u8>(p >> 16);
            q += same + 1;
        } else {
            len = 1;
            // A raw packet ends before a pixel that equals its successor, so the pair can start a
            // run: A B B gives raw A, then a run of two B.
            do {
                const u32 p = at(q + count);
                packet[len++] = static_cast<u8>(p);
                packet[len++] = static_cast<u8>(p >> 8);
                packet[len++] = static_cast<u8>(p >> 16);
                ++count;
            } while (count < 128 && q + count < total &&
                     (q + count + 1 >= total || rgb(at(q + count)) != rgb(at(q + count + 1))));
            packet[0] = static_cast<u8>(count - 1);
            q += count;
        }
        ok = fwrite(packet, 1, len, file) == len;
    }
    return ok ? 1 : 0;
}
