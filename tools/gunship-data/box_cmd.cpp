// `box`: the images of the framed boxes ("border.tga", "boxtile.tga", "monogram.tga")
// drawn from readable image sources; and the content build step that makes them from
// content/box/ for the game archive.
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
// The images are written as run-length true-colour Targa files with alpha, top row
// first, packets within their rows.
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

    void put(long x, long y, u32 c) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y) * width + x] = c;
    }
};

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

// The argument counts and ranges of each command; false after a message.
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
    if (cmd == "size") {
        if (pic->width) return fail("the size is given once");
        if (args != 2 || !numbers(2, 1, kMaxSide)) return fail("size W H, each 1 to 4096");
        pic->width = n[0];
        pic->height = n[1];
        pic->pixels.assign(size_t(n[0]) * n[1], 0);
        return true;
    }
    if (!pic->width) return fail("the first command is size W H");
    if (cmd == "fill") {
        if (!withColour(0)) return false;
        for (u32& p : pic->pixels) p = colour;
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
        for (long y = 0; y < pic->height; y++)
            for (long x = 0; x < pic->width; x++) {
                const double d = std::hypot(x + 0.5 - n[0], y + 0.5 - n[1]);
                if (d >= n[2] && d < n[3]) pic->put(x, y, colour);
            }
    } else if (cmd == "line") {
        if (!withColour(5)) return false;
        const double ax = n[0], ay = n[1], bx = n[2], by = n[3], half = n[4] / 2.0;
        const double len2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        for (long y = 0; y < pic->height; y++)
            for (long x = 0; x < pic->width; x++) {
                const double px = x + 0.5, py = y + 0.5;
                double t = len2 > 0 ? ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / len2 : 0;
                t = t < 0 ? 0 : t > 1 ? 1 : t;
                if (std::hypot(px - (ax + t * (bx - ax)), py - (ay + t * (by - ay))) <= half) pic->put(x, y, colour);
            }
    } else if (cmd == "noise") {
        if (args != 3 || !numbers(3, 0, 0xFFFFFF) || n[1] > 255 || n[2] > 255 || n[1] > n[2])
            return fail("noise SEED LOW HIGH, LOW and HIGH from 0 to 255");
        u32 state = static_cast<u32>(n[0]) * 2654435761u + 1;
        for (u32& p : pic->pixels) {
            state = state * 1103515245u + 12345u;
            const u32 g = static_cast<u32>(n[1] + long((state >> 16) % u32(n[2] - n[1] + 1)));
            p = 0xFF000000u | (g << 16) | (g << 8) | g;
        }
    } else {
        return fail("unknown command");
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
        if (!drawCommand(&pic, w, name + "(" + std::to_string(number) + ")")) return false;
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

