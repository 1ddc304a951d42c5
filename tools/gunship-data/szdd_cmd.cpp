// `szdd`: the SZDD format (COMPRESS.EXE's) that the update wizard expands. Expansion goes
// through the wizard's own LZ calls; compression is the writer beside them: LZSS over the
// 4096-byte window that starts filled with blanks, written from position 4080.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/lz32/lz32.h"
#include "tools/gunship-data/tool.h"

namespace {

// Packs data into SZDD files and unpacks them. The compressor is a greedy LZSS coder: it finds
// earlier matches through hash chains and writes items in groups of eight behind a flag byte.
// Expansion is left to the LZ calls. The window constants must agree with what the expander
// assumes, since positions in the output are window addresses rather than distances.
constexpr u32 kWindow = 4096;
constexpr u32 kStart = 4096 - 16;
// A match shorter than this would save nothing over literals, as a match takes two bytes.
constexpr u32 kMinMatch = 3;
// The length has four bits and is stored less kMinMatch: 0 to 15 stand for 3 to 18.
constexpr u32 kMaxMatch = 18;
constexpr u32 kMaxChain = 256;  // candidates tried a position: good enough, and quick

// Reads three bytes, so callers check that many remain. The 15-bit result indexes head; different
// bytes can collide, as "ABC" and "aBC" do, so matches are still compared byte by byte.
u32 hash3(const u8* p) { return (u32(p[0]) << 10 ^ u32(p[1]) << 5 ^ u32(p[2])) & 0x7FFF; }

}  // namespace

std::string tool_SzddCompress(const std::string& data, char lastChar) {
    const u8* d = reinterpret_cast<const u8*>(data.data());
    // Sizes and positions are held in 32 bits, and the chains use int, so the caller must keep the
    // input below 2 GiB.
    const u32 n = static_cast<u32>(data.size());
    std::string out = std::string("SZDD\x88\xF0\x27\x33", 8);
    out += 'A';
    out += lastChar;
    for (int i = 0; i < 4; i++) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    // Chains of earlier positions with the same three bytes, newest first.
    std::vector<int> head(0x8000, -1), prev(n ? n : 1, -1);
    u32 i = 0;
    while (i < n) {
        const size_t flagAt = out.size();
        // Reserves the flag byte, which is filled in once its items are known. An index is kept
        // because out may reallocate.
        out += '\0';
        u8 flags = 0;
        for (int bit = 0; bit < 8 && i < n; bit++) {
            u32 bestLen = 0, bestPos = 0;
            if (i + kMinMatch <= n) {
                u32 tries = 0;
                for (int c = head[hash3(d + i)]; c >= 0 && tries < kMaxChain; c = prev[c], tries++) {
                    const u32 dist = i - static_cast<u32>(c);
                    // The source bytes must still be in the window when they are copied.
                    if (dist >= kWindow - kMaxMatch) break;
                    u32 len = 0;
                    while (len < kMaxMatch && i + len < n && d[c + len] == d[i + len]) len++;
                    // On equal lengths the nearer match stays. A match may run into the bytes it
                    // produces: "aaaaaa" becomes one literal and a match of 5 from position 0.
                    if (len > bestLen) {
                        bestLen = len;
                        bestPos = static_cast<u32>(c);
                        if (len == kMaxMatch) break;
                    }
                }
            }
            auto link = [&](u32 at) {
                if (at + kMinMatch <= n) {
                    const u32 h = hash3(d + at);
                    prev[at] = head[h];
                    head[h] = static_cast<int>(at);
                }
            };
            if (bestLen >= kMinMatch) {
                // Position 0 lies at window address 0xFF0. With a length of 5 it is written as F0
                // F2: the low eight bits, then the top four beside 5 - 3.
                const u32 w = (kStart + bestPos) & (kWindow - 1);
                out += static_cast<char>(w & 0xFF);
                out += static_cast<char>(((w >> 4) & 0xF0) | (bestLen - kMinMatch));
                // Positions inside the match are linked too, in rising order, so later matches can
                // start there and chains stay newest first.
                for (u32 k = 0; k < bestLen; k++) link(i + k);
                i += bestLen;
            } else {
                // A set bit marks a literal and a clear one a match, starting from the lowest bit.
                flags |= static_cast<u8>(1u << bit);
                out += static_cast<char>(d[i]);
                link(i);
                i++;
            }
        }
        out[flagAt] = static_cast<char>(flags);
    }
    return out;
}

int tool_Szdd(int argc, char** argv) {
    if (argc == 4 && !strcmp(argv[1], "compress")) {
        std::string data;
        if (!tool_ReadHostFile(argv[2], &data)) {
            fprintf(stderr, "gunship-data: cannot read %s\n", argv[2]);
            return 1;
        }
        // Checked before compressing, which narrows the size to 32 bits.
        if (data.size() > 0x7FFFFFFFu) {
            fprintf(stderr, "gunship-data: %s is too large for SZDD\n", argv[2]);
            return 1;
        }
        const std::string name = argv[2];
        const char last = name.empty() ? 0 : name.back();
        const std::string packed = tool_SzddCompress(data, last);
        FILE* f = fopen(argv[3], "wb");
        if (!f || fwrite(packed.data(), 1, packed.size(), f) != packed.size() || fclose(f) != 0) {
            fprintf(stderr, "gunship-data: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    if (argc == 4 && !strcmp(argv[1], "expand")) {
        OFSTRUCT a, b;
        const int in = LZOpenFile(argv[2], &a, OF_READ);
        if (in < 0) {
            fprintf(stderr, "gunship-data: cannot read %s\n", argv[2]);
            return 1;
        }
        // The output is created only after the source has opened, so an unreadable source leaves
        // an existing file alone.
        const int out = LZOpenFile(argv[3], &b, OF_CREATE);
        if (out < 0) {
            LZClose(in);
            fprintf(stderr, "gunship-data: cannot write %s\n", argv[3]);
            return 1;
        }
        const LONG r = LZCopy(in, out);
        // Both handles are closed before the result is examined, so a failed, partly written
        // output is no longer open when it is removed.
        LZClose(in);
        LZClose(out);
        if (r < 0) {
            fprintf(stderr, "gunship-data: %s: %s\n", argv[2],
                    r == LZERROR_UNKNOWNALG ? "not an SZDD method this tool knows"
                    : r == LZERROR_READ    ? "cut short or damaged"
                                           : "cannot be expanded");
            remove(argv[3]);
            return 1;
        }
        return 0;
    }
    fputs("usage: gunship-data szdd compress IN OUT   SZDD-compress a file\n"
          "       gunship-data szdd expand IN OUT     expand an SZDD file (others are copied)\n",
          stderr);
    return 2;
}
