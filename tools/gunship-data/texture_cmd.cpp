// `texture make`: the models' textures drawn from readable sources, and the content
// build step that makes content/textures/*.txt into the game archive's images.
//
// A texture source is a text of one command a line ('#' starts a comment; numbers are
// decimal, colours RRGGBB or AARRGGBB in hexadecimal). Commands draw in order, each
// clipped to the image:
//   size W H                      the image (first), opaque black
//   out NAME                      the file made: NAME.tga (32-bit, with alpha) or
//                                 NAME.pcx (24-bit); default the source's name, TGA
//   alphafile NAME.pcx            also the alpha as an 8-bit grey PCX (a PCX's alpha image)
//   loose                         the content build writes it to the data folder, not
//                                 into the game archive (names longer than a slot)
//   fill C | rect X Y W H C | frame X Y W H T C | line X0 Y0 X1 Y1 T C
//   circle CX CY R C | ring CX CY R0 R1 C
//   gradient X Y W H C0 C1 [across]   top to bottom (across: left to right)
//   alphagradient X Y W H A0 A1 [across] [power P]   the alpha alone, along f ^ P
//   strands SHINE C               the lighting table of fine grooves (brushed metal):
//                                 light and half vector against the groove across and
//                                 down, colour C x the diffuse, alpha the highlight
//   noise SEED AMOUNT             every pixel's colour moved by up to +-AMOUNT (grey)
//   blobs SEED N RMIN RMAX C      N soft-edged round patches (camouflage, moss)
//   stripes X Y W H PERIOD WIDTH C [v]   bands across (v: upright bands)
//   grain SEED X Y W H C AMOUNT   streaks along x (wood)
//   bricks X Y W H BW BH MORTAR C courses of bricks, alternate rows offset, mortar lines
//   speckle SEED N C              single pixels
//   alpha A | alpharect X Y W H A the alpha of all pixels, of a rectangle
//   leaf CX CY LEN WIDTH ANGLE C  a pointed leaf, opaque where drawn
//   frond CX CY LEN ANGLE N C     a palm frond: a rib with N leaflets each side
//   blur N                        N passes of a 3x3 box blur (colour and alpha)
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/img.h"
#include "core/imgenc.h"
#include "core/mem.h"
#include "platform/types.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

namespace {

constexpr long kMaxSide = 1024;

struct Pic {
    long w = 0, h = 0;
    std::vector<u32> px;  // ARGB, rows top first
    u32& at(long x, long y) { return px[static_cast<size_t>(y) * w + x]; }
    bool in(long x, long y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    void put(long x, long y, u32 c) {
        if (in(x, y)) at(x, y) = c;
    }
    // Blends a colour over a pixel by weight 0..1, alpha taken from the colour.
    void mix(long x, long y, u32 c, double wgt) {
        if (!in(x, y) || wgt <= 0) return;
        wgt = std::min(wgt, 1.0);
        u32& p = at(x, y);
        u32 out = 0;
        for (int s = 0; s < 32; s += 8) {
            double a = (p >> s) & 0xFF, b = (c >> s) & 0xFF;
            out |= static_cast<u32>(std::lround(a + (b - a) * wgt)) << s;
        }
        p = out;
    }
};

struct Rng {
    u32 s;
    explicit Rng(u32 seed) : s(seed * 2654435761u + 12345u) {}
    u32 next() {
        s = s * 1103515245u + 12345u;
        return s >> 8;
    }
    double unit() { return (next() & 0xFFFF) / 65535.0; }
};

struct Cmd {
    int line;
    std::vector<std::string> t;
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(std::to_string(line) + ": " + what);
    }
    long num(size_t i, long low = -100000, long high = 100000) const {
        if (i >= t.size()) fail("'" + t[0] + "' needs more values");
        char* end = nullptr;
        errno = 0;
        long v = strtol(t[i].c_str(), &end, 10);
        if (*end || errno || v < low || v > high) fail("'" + t[i] + "' is out of range");
        return v;
    }
    double real(size_t i) const {
        if (i >= t.size()) fail("'" + t[0] + "' needs more values");
        char* end = nullptr;
        double v = strtod(t[i].c_str(), &end);
        if (*end) fail("'" + t[i] + "' is not a number");
        return v;
    }
    u32 colour(size_t i) const {
        if (i >= t.size()) fail("'" + t[0] + "' needs a colour");
        const std::string& s = t[i];
        if (s.size() != 6 && s.size() != 8) fail("'" + s + "' is not a colour (RRGGBB or AARRGGBB)");
        char* end = nullptr;
        u32 v = static_cast<u32>(strtoul(s.c_str(), &end, 16));
        if (*end) fail("'" + s + "' is not a colour");
        return s.size() == 6 ? 0xFF000000u | v : v;
    }
};

void disc(Pic& p, double cx, double cy, double r, u32 c, double soft) {
    for (long y = static_cast<long>(cy - r - 2); y <= static_cast<long>(cy + r + 2); ++y)
        for (long x = static_cast<long>(cx - r - 2); x <= static_cast<long>(cx + r + 2); ++x) {
            double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            double w = soft > 0 ? std::clamp((r - d) / soft, 0.0, 1.0) : (d < r ? 1.0 : 0.0);
            // Wrap around so tiled textures have no seams.
            p.mix(((x % p.w) + p.w) % p.w, ((y % p.h) + p.h) % p.h, c, w);
        }
}

void segment(Pic& p, double x0, double y0, double x1, double y1, double t, u32 c) {
    const double len = std::max(std::hypot(x1 - x0, y1 - y0), 1e-9);
    for (long y = static_cast<long>(std::min(y0, y1) - t - 1); y <= static_cast<long>(std::max(y0, y1) + t + 1); ++y)
        for (long x = static_cast<long>(std::min(x0, x1) - t - 1); x <= static_cast<long>(std::max(x0, x1) + t + 1); ++x) {
            double px = x + 0.5, py = y + 0.5;
            double u = std::clamp(((px - x0) * (x1 - x0) + (py - y0) * (y1 - y0)) / (len * len), 0.0, 1.0);
            double d = std::hypot(px - (x0 + u * (x1 - x0)), py - (y0 + u * (y1 - y0)));
            if (d <= t / 2) p.put(x, y, c);
        }
}

void leaf(Pic& p, double cx, double cy, double len, double wid, double angle, u32 c) {
    const double a = angle * 3.14159265358979 / 180, ca = cos(a), sa = sin(a);
    for (long y = static_cast<long>(cy - len - 2); y <= static_cast<long>(cy + len + 2); ++y)
        for (long x = static_cast<long>(cx - len - 2); x <= static_cast<long>(cx + len + 2); ++x) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            double u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
            if (u < 0 || u > len) continue;
            double half = wid / 2 * sin(3.14159265358979 * u / len);
            if (std::fabs(v) <= half) p.put(x, y, c);
        }
}

void run(const Cmd& c, Pic& p) {
    const std::string& k = c.t[0];
    if (k == "fill") {
        std::fill(p.px.begin(), p.px.end(), c.colour(1));
    } else if (k == "rect") {
        const long x0 = c.num(1), y0 = c.num(2), w = c.num(3, 0), h = c.num(4, 0);
        const u32 col = c.colour(5);
        for (long y = y0; y < y0 + h; ++y)
            for (long x = x0; x < x0 + w; ++x) p.put(x, y, col);
    } else if (k == "frame") {
        const long x0 = c.num(1), y0 = c.num(2), w = c.num(3, 0), h = c.num(4, 0), t = c.num(5, 0);
        const u32 col = c.colour(6);
        for (long y = y0; y < y0 + h; ++y)
            for (long x = x0; x < x0 + w; ++x)
                if (x < x0 + t || y < y0 + t || x >= x0 + w - t || y >= y0 + h - t) p.put(x, y, col);
    } else if (k == "line") {
        segment(p, c.real(1), c.real(2), c.real(3), c.real(4), c.real(5), c.colour(6));
    } else if (k == "circle") {
        disc(p, c.real(1), c.real(2), c.real(3), c.colour(4), 0);
    } else if (k == "ring") {
        const double cx = c.real(1), cy = c.real(2), r0 = c.real(3), r1 = c.real(4);
        const u32 col = c.colour(5);
        for (long y = 0; y < p.h; ++y)
            for (long x = 0; x < p.w; ++x) {
                double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                if (d >= r0 && d < r1) p.put(x, y, col);
            }
    } else if (k == "gradient" || k == "alphagradient") {
        // gradient X Y W H C0 C1 [across]; alphagradient X Y W H A0 A1 [across] [power P]
        const long x0 = c.num(1), y0 = c.num(2), w = c.num(3, 1), h = c.num(4, 1);
        const bool alphaOnly = k == "alphagradient";
        const u32 a = alphaOnly ? static_cast<u32>(c.num(5, 0, 255)) : c.colour(5);
        const u32 b = alphaOnly ? static_cast<u32>(c.num(6, 0, 255)) : c.colour(6);
        bool across = false;
        double power = 1;
        for (size_t i = 7; i < c.t.size(); ++i) {
            if (c.t[i] == "across") across = true;
            else if (alphaOnly && c.t[i] == "power") power = std::clamp(c.real(++i), 0.05, 64.0);
            else c.fail("'" + c.t[i] + "' is not a gradient option");
        }
        const long steps = across ? w : h;
        for (long y = y0; y < y0 + h; ++y)
            for (long x = x0; x < x0 + w; ++x) {
                if (!p.in(x, y)) continue;
                const long at = across ? x - x0 : y - y0;
                const double f = steps > 1 ? static_cast<double>(at) / (steps - 1) : 0;
                if (alphaOnly) {
                    const double v = a + (static_cast<double>(b) - a) * std::pow(f, power);
                    p.at(x, y) = (p.at(x, y) & 0xFFFFFF) | static_cast<u32>(std::lround(std::clamp(v, 0.0, 255.0))) << 24;
                } else {
                    p.put(x, y, a);
                    p.mix(x, y, b, f);
                }
            }
    } else if (k == "strands") {
        // strands SHINE C: the lighting of fine parallel grooves (brushed metal, hair) by
        // u = light . groove and v = half vector . groove, both mapped from -1..1 to the
        // image: colour C x the diffuse sin(light, groove), alpha the highlight
        // (sin sin - cos cos) ^ SHINE.
        const double shine = c.real(1);
        const u32 col = c.colour(2);
        if (shine < 1 || shine > 256) c.fail("'" + c.t[1] + "' is out of range");
        for (long y = 0; y < p.h; ++y)
            for (long x = 0; x < p.w; ++x) {
                const double u = std::clamp((x + 0.5) / p.w * 2 - 1, -1.0, 1.0);
                const double v = std::clamp((y + 0.5) / p.h * 2 - 1, -1.0, 1.0);
                const double su = std::sqrt(1 - u * u), sv = std::sqrt(1 - v * v);
                const double spec = std::pow(std::max(0.0, su * sv - u * v), shine);
                u32 out = static_cast<u32>(std::lround(spec * 255)) << 24;
                for (int s = 0; s < 24; s += 8)
                    out |= static_cast<u32>(std::lround(((col >> s) & 0xFF) * su)) << s;
                p.at(x, y) = out;
            }
    } else if (k == "noise" || k == "tint") {
        Rng r(static_cast<u32>(c.num(1, 0, 1 << 30)));
        const long amount = c.num(2, 0, 255);
        for (u32& px : p.px) {
            long g = static_cast<long>(r.next() % (2 * amount + 1)) - amount;
            u32 out = px & 0xFF000000u;
            for (int s = 0; s < 24; s += 8) {
                long d = k == "tint" ? static_cast<long>(r.next() % (2 * amount + 1)) - amount : g;
                long v = std::clamp(static_cast<long>((px >> s) & 0xFF) + d, 0L, 255L);
                out |= static_cast<u32>(v) << s;
            }
            px = out;
        }
    } else if (k == "blobs") {
        Rng r(static_cast<u32>(c.num(1, 0, 1 << 30)));
        const long n = c.num(2, 0, 10000);
        const double r0 = c.real(3), r1 = c.real(4);
        const u32 col = c.colour(5);
        for (long i = 0; i < n; ++i) {
            double cx = r.unit() * p.w, cy = r.unit() * p.h, rr = r0 + r.unit() * (r1 - r0);
            // A patch of a few overlapping discs, so the edge is not round.
            for (int j = 0; j < 3; ++j)
                disc(p, cx + (r.unit() - 0.5) * rr, cy + (r.unit() - 0.5) * rr, rr * (0.6 + 0.4 * r.unit()), col, 1.5);
        }
    } else if (k == "stripes") {
        const long x0 = c.num(1), y0 = c.num(2), w = c.num(3, 0), h = c.num(4, 0), period = c.num(5, 1), wid = c.num(6, 0);
        const u32 col = c.colour(7);
        const bool v = c.t.size() > 8 && c.t[8] == "v";
        for (long y = y0; y < y0 + h; ++y)
            for (long x = x0; x < x0 + w; ++x)
                if (((v ? x - x0 : y - y0) % period) < wid) p.put(x, y, col);
    } else if (k == "grain") {
        Rng r(static_cast<u32>(c.num(1, 0, 1 << 30)));
        const long x0 = c.num(2), y0 = c.num(3), w = c.num(4, 0), h = c.num(5, 0);
        const u32 col = c.colour(6);
        const double amount = c.real(7);
        const double phase = r.unit() * 6.28;
        for (long y = y0; y < y0 + h; ++y) {
            double wave = 0.5 + 0.5 * sin((y - y0) * 0.9 + phase + 2 * sin((y - y0) * 0.13));
            for (long x = x0; x < x0 + w; ++x) {
                double wgt = amount * wave * (0.7 + 0.3 * sin(x * 0.05 + y * 0.3));
                p.mix(x, y, col, wgt);
            }
        }
    } else if (k == "bricks") {
        const long x0 = c.num(1), y0 = c.num(2), w = c.num(3, 0), h = c.num(4, 0), bw = c.num(5, 2), bh = c.num(6, 2),
                   m = c.num(7, 0);
        const u32 mortar = c.colour(8);
        Rng r(static_cast<u32>(bw * 31 + bh));
        for (long row = 0; row * bh < h; ++row) {
            const long off = row % 2 ? bw / 2 : 0;
            for (long col = -1; col * bw < w + bw; ++col) {
                const long bx = x0 + col * bw + off, by = y0 + row * bh;
                const double shade = 0.85 + 0.3 * r.unit();
                for (long y = by; y < by + bh; ++y)
                    for (long x = bx; x < bx + bw; ++x) {
                        if (x < x0 || x >= x0 + w || y < y0 || y >= y0 + h || !p.in(x, y)) continue;
                        if (y - by < m || x - bx < m) {
                            p.put(x, y, mortar);
                            continue;
                        }
                        u32& px = p.at(x, y);
                        u32 out = px & 0xFF000000u;
                        for (int s = 0; s < 24; s += 8)
                            out |= static_cast<u32>(std::clamp(std::lround(((px >> s) & 0xFF) * shade), 0L, 255L)) << s;
                        px = out;
                    }
            }
        }
    } else if (k == "speckle") {
        Rng r(static_cast<u32>(c.num(1, 0, 1 << 30)));
        const long n = c.num(2, 0, 1 << 20);
        const u32 col = c.colour(3);
        for (long i = 0; i < n; ++i) p.put(static_cast<long>(r.next() % p.w), static_cast<long>(r.next() % p.h), col);
    } else if (k == "alpha") {
        const u32 a = static_cast<u32>(c.num(1, 0, 255)) << 24;
        for (u32& px : p.px) px = (px & 0xFFFFFF) | a;
    } else if (k == "alpharect") {
        const long x0 = c.num(1), y0 = c.num(2), w = c.num(3, 0), h = c.num(4, 0);
        const u32 a = static_cast<u32>(c.num(5, 0, 255)) << 24;
        for (long y = y0; y < y0 + h; ++y)
            for (long x = x0; x < x0 + w; ++x)
                if (p.in(x, y)) p.at(x, y) = (p.at(x, y) & 0xFFFFFF) | a;
    } else if (k == "leaf") {
        leaf(p, c.real(1), c.real(2), c.real(3), c.real(4), c.real(5), c.colour(6));
    } else if (k == "frond") {
        const double cx = c.real(1), cy = c.real(2), len = c.real(3), ang = c.real(4);
        const long n = c.num(5, 1, 200);
        const u32 col = c.colour(6);
        const double a = ang * 3.14159265358979 / 180;
        segment(p, cx, cy, cx + cos(a) * len, cy + sin(a) * len, std::max(1.0, len / 40), col);
        for (long i = 1; i <= n; ++i) {
            double t = static_cast<double>(i) / (n + 1);
            double bx = cx + cos(a) * len * t, by = cy + sin(a) * len * t;
            double ll = len * 0.45 * sin(3.14159265358979 * (0.15 + 0.85 * t));
            for (int side = -1; side <= 1; side += 2)
                leaf(p, bx, by, ll, std::max(2.0, ll * 0.18), ang + side * 55, col);
        }
    } else if (k == "blur") {
        const long n = c.num(1, 0, 20);
        for (long pass = 0; pass < n; ++pass) {
            std::vector<u32> out(p.px.size());
            for (long y = 0; y < p.h; ++y)
                for (long x = 0; x < p.w; ++x) {
                    u32 sum[4] = {0, 0, 0, 0};
                    for (long dy = -1; dy <= 1; ++dy)
                        for (long dx = -1; dx <= 1; ++dx) {
                            u32 q = p.at((x + dx + p.w) % p.w, (y + dy + p.h) % p.h);
                            for (int s = 0; s < 4; ++s) sum[s] += (q >> (8 * s)) & 0xFF;
                        }
                    u32 v = 0;
                    for (int s = 0; s < 4; ++s) v |= ((sum[s] + 4) / 9) << (8 * s);
                    out[static_cast<size_t>(y) * p.w + x] = v;
                }
            p.px.swap(out);
        }
    } else {
        c.fail("'" + k + "' is not a texture command");
    }
}

bool writeTga(const fs::path& path, const Pic& p) {
    std::string f(18, '\0');
    f[2] = 2;
    f[12] = static_cast<char>(p.w & 0xFF);
    f[13] = static_cast<char>(p.w >> 8);
    f[14] = static_cast<char>(p.h & 0xFF);
    f[15] = static_cast<char>(p.h >> 8);
    f[16] = 32;
    f[17] = 0x28;  // eight alpha bits, rows top first
    for (u32 c : p.px) {
        f.push_back(static_cast<char>(c & 0xFF));
        f.push_back(static_cast<char>((c >> 8) & 0xFF));
        f.push_back(static_cast<char>((c >> 16) & 0xFF));
        f.push_back(static_cast<char>(c >> 24));
    }
    std::ofstream o(path, std::ios::binary);
    o.write(f.data(), static_cast<std::streamsize>(f.size()));
    return static_cast<bool>(o);
}

// Through the game's screenshot encoder: 24-bit run-length, three planes a row.
bool writePcx(const fs::path& path, const Pic& p) {
    FILE* f = fopen(path.string().c_str(), "wb");
    if (!f) return false;
    std::vector<u8> row(imgenc_PcxRowBufferSize(static_cast<u32>(p.w)));
    bool ok = imgenc_WritePcx(f, p.px.data(), static_cast<u32>(p.w), static_cast<u32>(p.h), row.data()) == 1;
    return fclose(f) == 0 && ok;
}

bool writeAlphaPcx(const fs::path& path, const Pic& p) {
    Image8 img;
    img_ClearImage8(&img);
    if (img_CreateImage8(&img, static_cast<i32>(p.w), static_cast<i32>(p.h)) != IMG_OK) return false;
    for (size_t i = 0; i < p.px.size(); ++i) img.pixels[i] = static_cast<u8>(p.px[i] >> 24);
    u32 palette[256];
    for (u32 i = 0; i < 256; ++i) palette[i] = i << 16 | i << 8 | i;
    bool ok = img_SavePcx8(&img, path.string().c_str(), palette) == 0;
    img_FreeImage8(&img);
    return ok;
}

// Draws the source; the files are written to the folder `out` (names from the source).
// A source with `loose` is written to `looseDir` (the data folder) when one is given: its
// name is longer than an archive slot holds.
bool makeTexture(const fs::path& src, const fs::path& outDir, const fs::path* outFile, std::vector<std::string>* made,
                 const fs::path* looseDir = nullptr) {
    std::string text;
    if (!tool_ReadHostFile(src, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", src.c_str());
        return false;
    }
    Pic p;
    std::string outName = src.stem().string() + ".tga", alphaName;
    bool loose = false;
    try {
        std::istringstream in(text);
        std::string s;
        int n = 0;
        while (std::getline(in, s)) {
            ++n;
            size_t h = s.find('#');
            if (h != std::string::npos) s.resize(h);
            Cmd c{n, {}};
            std::istringstream ts(s);
            std::string t;
            while (ts >> t) c.t.push_back(t);
            if (c.t.empty()) continue;
            if (c.t[0] == "size") {
                p.w = c.num(1, 1, kMaxSide);
                p.h = c.num(2, 1, kMaxSide);
                p.px.assign(static_cast<size_t>(p.w * p.h), 0xFF000000u);
            } else if (c.t[0] == "out") {
                if (c.t.size() < 2) c.fail("'out' needs a name");
                outName = c.t[1];
            } else if (c.t[0] == "loose") {
                loose = true;
            } else if (c.t[0] == "alphafile") {
                if (c.t.size() < 2) c.fail("'alphafile' needs a name");
                alphaName = c.t[1];
            } else if (!p.w) {
                c.fail("'size' comes first");
            } else {
                run(c, p);
            }
        }
    } catch (const std::runtime_error& e) {
        fprintf(stderr, "gunship-data: %s:%s\n", src.c_str(), e.what());
        return false;
    }
    if (!p.w) {
        fprintf(stderr, "gunship-data: %s: no 'size'\n", src.c_str());
        return false;
    }
    fs::path target = outFile ? *outFile : (loose && looseDir ? *looseDir : outDir) / outName;
    const std::string ext = fs::path(outName).extension().string();
    bool pcx = outFile ? (target.extension() == ".pcx" || target.extension() == ".PCX") : (ext == ".pcx" || ext == ".PCX");
    if (!(pcx ? writePcx(target, p) : writeTga(target, p))) {
        fprintf(stderr, "gunship-data: cannot write %s\n", target.c_str());
        return false;
    }
    if (made) made->push_back(target.filename().string());
    if (!alphaName.empty()) {
        fs::path a = (outFile ? target.parent_path() : outDir) / alphaName;
        if (!writeAlphaPcx(a, p)) {
            fprintf(stderr, "gunship-data: cannot write %s\n", a.c_str());
            return false;
        }
        if (made) made->push_back(alphaName);
    }
    return true;
}

}  // namespace

int tool_Texture(int argc, char** argv) {
    if (argc != 4 || strcmp(argv[1], "make") != 0) {
        fputs("usage: gunship-data texture make SOURCE.txt OUT.tga|OUT.pcx   draw a model texture from its source\n",
              stderr);
        return 2;
    }
    if (!tool_StartArenas(0x1000000, 0x100000, 0x100000)) return 1;
    fs::path out = argv[3];
    bool ok = makeTexture(argv[2], out.parent_path(), &out, nullptr);
    mem_Shutdown();
    return ok ? 0 : 1;
}

int tool_BuildTextures(const fs::path& src, const fs::path& out) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(src / "textures", ec))
        if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
    if (ec) {
        fprintf(stderr, "gunship-data: cannot read %s: %s\n", (src / "textures").c_str(), ec.message().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());
    fs::path stage;
    if (!tool_MakeArchiveStage(out, &stage)) return 1;
    if (!tool_StartArenas(0x1000000, 0x100000, 0x100000)) return 1;
    bool ok = true;
    for (const fs::path& p : files)
        if (!(ok = makeTexture(p, stage, nullptr, nullptr, &out))) break;
    mem_Shutdown();
    return ok ? 0 : 1;
}
