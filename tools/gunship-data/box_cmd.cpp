// `box`: the images of the framed boxes ("border.tga", "boxtile.tga", "monogram.tga")
// drawn from readable image sources; and the content build step that makes them from
// content/box/ for the game archive. `img draw` draws the same sources (the menus'
// pictures).
//
// An image source is a text of one command a line ('#' starts a comment; numbers are
// decimal, colours AARRGGBB in hexadecimal). Commands draw in order over the image,
// each clipped to it:
//   size W H                    the image, 1 to 4096 pixels a side, all clear (first)
//   fill COLOUR                 every pixel
//   rect X Y W H COLOUR         a filled rectangle
//   frame X Y W H T COLOUR      the rectangle's outline, T pixels thick, inside it
//   ring CX CY R0 R1 COLOUR     pixels whose centre lies R0 <= d < R1 from (CX, CY)
//   line X0 Y0 X1 Y1 T COLOUR   pixels whose centre lies within T / 2 of the segment
//   noise SEED LOW HIGH         every pixel an opaque grey from LOW to HIGH, the same
//                               for the same seed
// These replace the pixels they draw; the following lay their colour over them (its
// alpha mixes it with what is there):
//   vgradient X Y W H FROM TO   the rectangle, FROM at its top edge to TO at its bottom
//   hgradient X Y W H FROM TO   the same from the left edge to the right
//   poly COLOUR X0 Y0 X1 Y1 X2 Y2 [X Y ...]   a filled polygon (non-zero winding) whose
//                               edge pixels are covered by the share of their 4 x 4
//                               sample points inside it
//   ellipse CX CY RX RY COLOUR  a filled ellipse, its edges sampled the same way
//   shadow DX DY RADIUS COLOUR  the soft shadow of everything drawn so far, moved by
//                               DX, DY and blurred by RADIUS (0 to 64), put under it
// Strips of frames (a button's normal, hover, pressed and disabled looks) stack their
// frames top to bottom:
//   frames N                    N frames (1 to 64) share the height evenly; after size
//   in FRAME | in all           the commands after it draw in that frame only, or in
//                               each (the default); in a frame, 0, 0 is its top-left
//                               corner and nothing drawn leaves the frame
// The images are written as run-length true-colour Targa files with alpha, top row
// first, packets within their rows.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/types.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

namespace {

constexpr long kMaxSide = 4096;

struct Picture {
    long width = 0, height = 0;
    std::vector<u32> pixels;  // ARGB, rows top first
    // The strip: frames stacked top to bottom, and the frame the commands draw in (-1:
    // each in turn). Commands see one frame at a time: its top-left is 0, 0 and nothing
    // they draw leaves it.
    long frames = 1, frameHeight = 0, only = -1;
    long top = 0, bottom = 0;  // the rows of the frame being drawn

    bool inside(long x, long y) const { return x >= 0 && x < width && y >= 0 && y + top < bottom; }
    void put(long x, long y, u32 c) {
        if (inside(x, y)) pixels[size_t(y + top) * width + x] = c;
    }
    // The colour over the pixel, its alpha scaled by the coverage (0 to 1).
    void over(long x, long y, u32 c, double coverage) {
        if (!inside(x, y) || coverage <= 0) return;
        u32& d = pixels[size_t(y + top) * width + x];
        d = blend(c, d, coverage);
    }
    static u32 blend(u32 src, u32 dst, double coverage) {
        const double sa = (src >> 24) / 255.0 * std::min(coverage, 1.0), da = (dst >> 24) / 255.0;
        const double oa = sa + da * (1 - sa);
        if (oa <= 0) return 0;
        u32 out = u32(std::lround(oa * 255)) << 24;
        for (int s = 0; s < 24; s += 8) {
            const double sc = (src >> s) & 0xFF, dc = (dst >> s) & 0xFF;
            out |= u32(std::lround((sc * sa + dc * da * (1 - sa)) / oa)) << s;
        }
        return out;
    }
    long rows() const { return bottom - top; }
};

// The colour a fraction t (0 to 1) of the way from a to b, each channel and alpha.
u32 mixColour(u32 a, u32 b, double t) {
    u32 out = 0;
    for (int s = 0; s < 32; s += 8) {
        const double ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
        out |= u32(std::lround(ca + (cb - ca) * t)) << s;
    }
    return out;
}

// The share of a pixel's 4 x 4 sample points inside a shape.
template <class Inside>
double coverage(long x, long y, Inside in) {
    int hits = 0;
    for (int sy = 0; sy < 4; sy++)
        for (int sx = 0; sx < 4; sx++) hits += in(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) ? 1 : 0;
    return hits / 16.0;
}

bool parseNumber(const std::string& s, long low, long high, long* out) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno || v < low || v > high) return false;
    *out = v;
    return true;
}

// Exactly eight hexadecimal digits: no sign or "0x", which strtoul would take.
bool parseColour(const std::string& s, u32* out) {
    if (s.size() != 8) return false;
    u32 v = 0;
    for (char c : s) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return false;
        v = (v << 4) | u32(d);
    }
    *out = v;
    return true;
}

// The soft shadow of what is drawn in the frame so far: its alpha moved by (dx, dy),
// blurred by three box passes of the radius and tinted, put under the frame's pixels.
void dropShadow(Picture* pic, long dx, long dy, long radius, u32 colour) {
    const long w = pic->width, h = pic->rows();
    std::vector<double> a(size_t(w) * h, 0.0), tmp(a.size());
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            const long sx = x - dx, sy = y - dy;
            if (sx >= 0 && sx < w && sy >= 0 && sy < h) a[size_t(y) * w + x] = (pic->pixels[size_t(sy + pic->top) * w + sx] >> 24) / 255.0;
        }
    for (int pass = 0; pass < 3 && radius > 0; pass++) {
        for (long y = 0; y < h; y++)
            for (long x = 0; x < w; x++) {
                double sum = 0;
                for (long k = -radius; k <= radius; k++) sum += (x + k >= 0 && x + k < w) ? a[size_t(y) * w + x + k] : 0;
                tmp[size_t(y) * w + x] = sum / double(2 * radius + 1);
            }
        for (long y = 0; y < h; y++)
            for (long x = 0; x < w; x++) {
                double sum = 0;
                for (long k = -radius; k <= radius; k++) sum += (y + k >= 0 && y + k < h) ? tmp[size_t(y + k) * w + x] : 0;
                a[size_t(y) * w + x] = sum / double(2 * radius + 1);
            }
    }
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            u32& d = pic->pixels[size_t(y + pic->top) * w + x];
            const u32 shade = Picture::blend(colour, 0, a[size_t(y) * w + x]);
            d = Picture::blend(d, shade, 1.0);
        }
}

// One command in the frame being drawn; false after a message.
bool drawCommand(Picture* pic, const std::vector<std::string>& w, const std::string& where) {
    auto fail = [&](const char* why) {
        fprintf(stderr, "gunship-data: %s: %s\n", where.c_str(), why);
        return false;
    };
    const std::string& cmd = w[0];
    const size_t args = w.size() - 1;
    std::vector<long> n;
    u32 colour = 0;
    // Every command but noise ends in a colour; the numbers before it are coordinates.
    auto numbers = [&](size_t count, long low, long high) {
        for (size_t i = 0; i < count; i++) {
            long v = 0;
            if (!parseNumber(w[1 + i], low, high, &v)) return false;
            n.push_back(v);
        }
        return true;
    };
    auto withColour = [&](size_t count) {
        if (args != count + 1) return fail("wrong number of values");
        if (!numbers(count, -kMaxSide * 4, kMaxSide * 4)) return fail("a value is not a number or out of range");
        if (!parseColour(w[count + 1], &colour)) return fail("a colour is eight hexadecimal digits, AARRGGBB");
        return true;
    };
    const long W = pic->width, H = pic->rows();
    if (cmd == "fill") {
        if (!withColour(0)) return false;
        for (long y = 0; y < H; y++)
            for (long x = 0; x < W; x++) pic->put(x, y, colour);
    } else if (cmd == "rect") {
        if (!withColour(4)) return false;
        for (long y = n[1]; y < n[1] + n[3]; y++)
            for (long x = n[0]; x < n[0] + n[2]; x++) pic->put(x, y, colour);
    } else if (cmd == "frame") {
        if (!withColour(5)) return false;
        const long x0 = n[0], y0 = n[1], x1 = n[0] + n[2], y1 = n[1] + n[3], t = n[4];
        for (long y = y0; y < y1; y++)
            for (long x = x0; x < x1; x++)
                if (x < x0 + t || x >= x1 - t || y < y0 + t || y >= y1 - t) pic->put(x, y, colour);
    } else if (cmd == "ring") {
        if (!withColour(4)) return false;
        for (long y = 0; y < H; y++)
            for (long x = 0; x < W; x++) {
                const double d = std::hypot(x + 0.5 - n[0], y + 0.5 - n[1]);
                if (d >= n[2] && d < n[3]) pic->put(x, y, colour);
            }
    } else if (cmd == "line") {
        if (!withColour(5)) return false;
        const double ax = n[0], ay = n[1], bx = n[2], by = n[3], half = n[4] / 2.0;
        const double len2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        for (long y = 0; y < H; y++)
            for (long x = 0; x < W; x++) {
                const double px = x + 0.5, py = y + 0.5;
                double t = len2 > 0 ? ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / len2 : 0;
                t = t < 0 ? 0 : t > 1 ? 1 : t;
                if (std::hypot(px - (ax + t * (bx - ax)), py - (ay + t * (by - ay))) <= half) pic->put(x, y, colour);
            }
    } else if (cmd == "noise") {
        if (args != 3 || !numbers(3, 0, 0xFFFFFF) || n[1] > 255 || n[2] > 255 || n[1] > n[2])
            return fail("noise SEED LOW HIGH, LOW and HIGH from 0 to 255");
        u32 state = static_cast<u32>(n[0]) * 2654435761u + 1;
        for (long y = 0; y < H; y++)
            for (long x = 0; x < W; x++) {
                state = state * 1103515245u + 12345u;
                const u32 g = static_cast<u32>(n[1] + long((state >> 16) % u32(n[2] - n[1] + 1)));
                pic->put(x, y, 0xFF000000u | (g << 16) | (g << 8) | g);
            }
    } else if (cmd == "vgradient" || cmd == "hgradient") {
        // Over the rectangle, from the first colour at its top (left) edge to the second
        // at its bottom (right), each pixel by its centre.
        if (args != 6 || !numbers(4, -kMaxSide * 4, kMaxSide * 4) || n[2] < 1 || n[3] < 1)
            return fail("vgradient|hgradient X Y W H FROM TO, W and H at least 1");
        u32 from = 0, to = 0;
        if (!parseColour(w[5], &from) || !parseColour(w[6], &to)) return fail("a colour is eight hexadecimal digits, AARRGGBB");
        const bool down = cmd == "vgradient";
        for (long y = n[1]; y < n[1] + n[3]; y++)
            for (long x = n[0]; x < n[0] + n[2]; x++) {
                const double t = down ? (y - n[1] + 0.5) / double(n[3]) : (x - n[0] + 0.5) / double(n[2]);
                pic->over(x, y, mixColour(from, to, t), 1.0);
            }
    } else if (cmd == "poly") {
        // poly COLOUR X0 Y0 X1 Y1 X2 Y2 ...: filled, edges from 4 x 4 samples a pixel.
        if (args < 7 || args % 2 == 0) return fail("poly COLOUR X0 Y0 X1 Y1 X2 Y2 [X Y ...]: at least three points");
        if (!parseColour(w[1], &colour)) return fail("a colour is eight hexadecimal digits, AARRGGBB");
        std::vector<double> v;
        long x0 = kMaxSide * 4, y0 = kMaxSide * 4, x1 = -kMaxSide * 4, y1 = -kMaxSide * 4;
        for (size_t i = 2; i < w.size(); i++) {
            long c = 0;
            if (!parseNumber(w[i], -kMaxSide * 4, kMaxSide * 4, &c)) return fail("a value is not a number or out of range");
            v.push_back(double(c));
            if (i % 2 == 0) x0 = std::min(x0, c), x1 = std::max(x1, c);
            else y0 = std::min(y0, c), y1 = std::max(y1, c);
        }
        // Row by row: the spans of each of the four sample rows, then each pixel's share
        // of the sample points in them.
        const size_t count = v.size() / 2;
        std::vector<double> cover(static_cast<size_t>(W), 0.0);
        std::vector<std::pair<double, int>> cross;
        for (long y = std::max(y0, 0L); y <= std::min(y1, H - 1); y++) {
            std::fill(cover.begin(), cover.end(), 0.0);
            long lo = W, hi = -1;
            for (int sy = 0; sy < 4; sy++) {
                const double py = y + (sy + 0.5) / 4;
                cross.clear();
                for (size_t i = 0; i < count; i++) {
                    const double ax = v[2 * i], ay = v[2 * i + 1];
                    const double bx = v[2 * ((i + 1) % count)], by = v[2 * ((i + 1) % count) + 1];
                    if ((ay <= py) == (by <= py)) continue;
                    cross.push_back({ax + (py - ay) / (by - ay) * (bx - ax), by > ay ? 1 : -1});
                }
                std::sort(cross.begin(), cross.end());
                int winding = 0;
                for (size_t i = 0; i + 1 < cross.size(); i++) {
                    winding += cross[i].second;
                    if (!winding) continue;
                    // The sample columns x + (sx + 0.5) / 4 within [from, to).
                    const long first = long(std::ceil((cross[i].first) * 4 - 0.5));
                    const long last = long(std::ceil((cross[i + 1].first) * 4 - 0.5)) - 1;
                    for (long k = std::max(first, 0L); k <= std::min(last, W * 4 - 1); k++) {
                        cover[size_t(k / 4)] += 1.0 / 16;
                        lo = std::min(lo, k / 4);
                        hi = std::max(hi, k / 4);
                    }
                }
            }
            for (long x = lo; x <= hi; x++) pic->over(x, y, colour, cover[size_t(x)]);
        }
    } else if (cmd == "ellipse") {
        // ellipse CX CY RX RY COLOUR: filled, edges from 4 x 4 samples a pixel.
        if (!withColour(4)) return false;
        if (n[2] < 1 || n[3] < 1) return fail("ellipse CX CY RX RY COLOUR, RX and RY at least 1");
        const double cx = n[0], cy = n[1], rx = n[2], ry = n[3];
        for (long y = std::max(n[1] - n[3], 0L); y <= std::min(n[1] + n[3], H - 1); y++)
            for (long x = std::max(n[0] - n[2], 0L); x <= std::min(n[0] + n[2], W - 1); x++)
                pic->over(x, y, colour, coverage(x, y, [&](double px, double py) {
                              const double ex = (px - cx) / rx, ey = (py - cy) / ry;
                              return ex * ex + ey * ey < 1.0;
                          }));
    } else if (cmd == "shadow") {
        if (!withColour(3)) return false;
        if (n[2] < 0 || n[2] > 64) return fail("shadow DX DY RADIUS COLOUR, RADIUS from 0 to 64");
        dropShadow(pic, n[0], n[1], n[2], colour);
    } else {
        return fail("unknown command");
    }
    return true;
}

// The commands that shape the picture itself (size, frames, in); false after a message.
// Drawing commands run in each frame the `in` command chose.
bool pictureCommand(Picture* pic, const std::vector<std::string>& w, const std::string& where) {
    auto fail = [&](const char* why) {
        fprintf(stderr, "gunship-data: %s: %s\n", where.c_str(), why);
        return false;
    };
    const std::string& cmd = w[0];
    long v = 0;
    if (cmd == "size") {
        long h = 0;
        if (pic->width) return fail("the size is given once");
        if (w.size() != 3 || !parseNumber(w[1], 1, kMaxSide, &v) || !parseNumber(w[2], 1, kMaxSide, &h))
            return fail("size W H, each 1 to 4096");
        pic->width = v;
        pic->height = h;
        pic->frameHeight = h;
        pic->pixels.assign(size_t(v) * h, 0);
        return true;
    }
    if (!pic->width) return fail("the first command is size W H");
    if (cmd == "frames") {
        if (pic->frames != 1 || pic->only != -1) return fail("the frames are given once, before any in");
        if (w.size() != 2 || !parseNumber(w[1], 1, 64, &v) || pic->height % v)
            return fail("frames N: 1 to 64 frames that share the height evenly");
        pic->frames = v;
        pic->frameHeight = pic->height / v;
        return true;
    }
    if (cmd == "in") {
        if (w.size() == 2 && w[1] == "all") {
            pic->only = -1;
            return true;
        }
        if (w.size() != 2 || !parseNumber(w[1], 0, pic->frames - 1, &v))
            return fail("in FRAME (0 to frames - 1) or in all");
        pic->only = v;
        return true;
    }
    for (long f = 0; f < pic->frames; f++) {
        if (pic->only >= 0 && f != pic->only) continue;
        pic->top = f * pic->frameHeight;
        pic->bottom = pic->top + pic->frameHeight;
        if (!drawCommand(pic, w, where)) return false;
    }
    return true;
}

// The image a source draws; false after a message.
bool readSource(const std::string& text, const std::string& name, u32* width, u32* height,
                             std::vector<u32>* pixels) {
    Picture pic;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        if (!pictureCommand(&pic, w, name + "(" + std::to_string(number) + ")")) return false;
    }
    if (!pic.width) {
        fprintf(stderr, "gunship-data: %s: no size given\n", name.c_str());
        return false;
    }
    *width = static_cast<u32>(pic.width);
    *height = static_cast<u32>(pic.height);
    *pixels = std::move(pic.pixels);
    return true;
}

// Run-length packets within each row: a run of two or more equal pixels, or literal
// pixels up to the next run.
std::string encodeTga(u32 width, u32 height, const std::vector<u32>& pixels) {
    std::string f(18, '\0');
    f[2] = 10;  // run-length true colour
    f[12] = char(width & 0xFF);
    f[13] = char(width >> 8);
    f[14] = char(height & 0xFF);
    f[15] = char(height >> 8);
    f[16] = 32;
    f[17] = 0x28;  // top row first, 8 bits of alpha
    auto pixel = [&](u32 c) {
        f += char(c & 0xFF);
        f += char((c >> 8) & 0xFF);
        f += char((c >> 16) & 0xFF);
        f += char(c >> 24);
    };
    for (u32 y = 0; y < height; y++) {
        const u32* row = pixels.data() + size_t(y) * width;
        u32 x = 0;
        while (x < width) {
            u32 run = 1;
            while (x + run < width && run < 128 && row[x + run] == row[x]) run++;
            if (run > 1) {
                f += char(0x80 | (run - 1));
                pixel(row[x]);
                x += run;
                continue;
            }
            u32 n = 1;
            while (x + n < width && n < 128 && !(x + n + 1 < width && row[x + n] == row[x + n + 1])) n++;
            f += char(n - 1);
            for (u32 k = 0; k < n; k++) pixel(row[x + k]);
            x += n;
        }
    }
    return f;
}

bool writeFile(const fs::path& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
    return bool(f.flush());
}

// One source to one Targa file; false after a message.
bool makeImage(const fs::path& source, const fs::path& out) {
    std::string text;
    if (!tool_ReadHostFile(source, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", source.c_str());
        return false;
    }
    u32 w = 0, h = 0;
    std::vector<u32> pixels;
    if (!readSource(text, source.string(), &w, &h, &pixels)) return false;
    if (!writeFile(out, encodeTga(w, h, pixels))) {
        fprintf(stderr, "gunship-data: cannot write %s\n", out.c_str());
        return false;
    }
    return true;
}

constexpr const char* kUsage =
    "usage: gunship-data box make SOURCE.txt OUT.tga   draw a box image from its source\n";

// The three images of the boxes, by the names the game asks for.
constexpr const char* kBoxImages[] = {"border", "boxtile", "monogram"};

}  // namespace

bool tool_DrawImageSource(const std::string& text, const std::string& name, u32* width, u32* height,
                          std::vector<u32>* pixels) {
    return readSource(text, name, width, height, pixels);
}

std::string tool_EncodeTga(u32 width, u32 height, const std::vector<u32>& pixels) {
    return encodeTga(width, height, pixels);
}

bool tool_DrawImageFile(const fs::path& source, const fs::path& out) { return makeImage(source, out); }

int tool_Box(int argc, char** argv) {
    if (argc == 4 && !strcmp(argv[1], "make")) return makeImage(argv[2], argv[3]) ? 0 : 1;
    fputs(kUsage, stderr);
    return 2;
}

int tool_BuildBoxImages(const fs::path& src, const fs::path& out) {
    fs::path stage;
    if (!tool_MakeArchiveStage(out, &stage)) return 1;
    for (const char* name : kBoxImages) {
        const fs::path source = src / "box" / (std::string(name) + ".txt");
        if (!makeImage(source, stage / (std::string(name) + ".tga"))) return 1;
    }
    return 0;
}

