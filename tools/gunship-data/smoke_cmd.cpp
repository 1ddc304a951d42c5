// `smoke make SOURCE OUTDIR`: the rounds' smoke-puff pictures "fog1_01.pcx" ..
// "fog1_31.pcx" drawn from their readable source (content/world/smoke.txt) and written
// through the game's own PCX writer; the content build step puts them in the archive.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/pcx.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

namespace {

// One puff statement: the radius is a share of half the picture's side, so 1 reaches the edge, and
// billows says how strongly the noise varies the brightness.
struct Puff {
    int number;
    double radius, density, billows;
    unsigned seed;
};

// The size and colour here stand when the source leaves those statements out. Puffs have no
// default, and parseSource refuses a source without one.
struct SmokeSource {
    int size = 32;
    int rgb[3] = {214, 210, 200};
    std::vector<Puff> puffs;
};

// Fills s one line at a time. Drawing starts after the whole text is read, so a size or colour
// line also applies to the puffs written above it.
bool parseSource(const std::string& text, const std::string& name, SmokeSource* s) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        // The comment is cut off before the words are split, so a line holding nothing else counts
        // as blank and is skipped.
        if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        auto fail = [&](const char* why) {
            fprintf(stderr, "gunship-data: %s(%d): %s\n", name.c_str(), n, why);
            return false;
        };
        if (key == "size") {
            // A power of two shares no bit with the number below it: 32 & 31 is 0, while 48 & 47
            // is 32 and is refused.
            if (!(words >> s->size) || s->size < 8 || s->size > 256 || (s->size & (s->size - 1)))
                return fail("size is a power of two from 8 to 256");
        } else if (key == "colour") {
            for (int& c : s->rgb)
                if (!(words >> c) || c < 0 || c > 255) return fail("colour takes three values 0..255");
        } else if (key == "puff") {
            Puff p{};
            std::string k1, k2, k3, k4;
            if (!(words >> p.number >> k1 >> p.radius >> k2 >> p.density >> k3 >> p.billows >> k4 >> p.seed) ||
                k1 != "radius" || k2 != "density" || k3 != "billows" || k4 != "seed")
                return fail("puff N radius R density D billows B seed S");
            // The limit of 99 keeps the number at two digits in the file name, and the radius must
            // be above 0 because drawPuff divides by it.
            if (p.number < 1 || p.number > 99 || p.radius <= 0 || p.radius > 1 || p.density < 0 || p.density > 1 ||
                p.billows < 0 || p.billows > 1)
                return fail("a puff's number is 1..99, its radius above 0 and at most 1, density and billows 0..1");
            s->puffs.push_back(p);
        } else {
            return fail("unknown statement");
        }
    }
    if (s->puffs.empty()) {
        fprintf(stderr, "gunship-data: %s: no puffs\n", name.c_str());
        return false;
    }
    return true;
}

// A smooth value noise of the seed: lattice values blended with a smooth step.
double lattice(unsigned seed, int x, int y) {
    // Unsigned arithmetic wraps, so negative coordinates and large products are well defined, and
    // the same seed and point give the same value in every build.
    unsigned h = seed * 374761393u + static_cast<unsigned>(x) * 668265263u + static_cast<unsigned>(y) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}
double noise(unsigned seed, double x, double y) {
    // Coordinates go below zero, so floor is needed: -0.5 belongs to cell -1 with fraction 0.5,
    // where a plain cast would put it in cell 0.
    int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    double fx = x - ix, fy = y - iy;
    // The curve is flat at 0 and 1, so neighbouring cells meet without a crease; 0.25 becomes
    // 0.15625 and 0.5 stays 0.5.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = lattice(seed, ix, iy), b = lattice(seed, ix + 1, iy), c = lattice(seed, ix, iy + 1),
           d = lattice(seed, ix + 1, iy + 1);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

std::vector<u8> drawPuff(const SmokeSource& s, const Puff& p) {
    const int n = s.size;
    std::vector<u8> px(static_cast<size_t>(n) * n);
    const double half = n / 2.0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Pixel centres are measured from the middle, so the picture is symmetrical: with size
            // 32, column 0 gives -0.96875 and column 31 gives 0.96875.
            const double dx = (x + 0.5 - half) / half, dy = (y + 0.5 - half) / half;
            const double r = std::sqrt(dx * dx + dy * dy) / p.radius;
            // The falloff is 1 in the middle, 0.5625 at half the radius and reaches 0 smoothly at
            // the edge.
            double v = r >= 1 ? 0 : (1 - r * r) * (1 - r * r);
            const double lumps = 0.6 * noise(p.seed, dx * 3 + 7, dy * 3 + 7) + 0.4 * noise(p.seed + 1, dx * 7, dy * 7);
            // The factor runs from 1 - billows to 1 + billows, so v can pass 1 and the value is
            // limited to 255 below.
            v *= 1 - p.billows + p.billows * 2 * lumps;
            v *= p.density;
            const int i = static_cast<int>(std::lround(v * 255));
            px[static_cast<size_t>(y) * n + x] = static_cast<u8>(i < 0 ? 0 : i > 255 ? 255 : i);
        }
    return px;
}

// The palette is filled once because all puffs share the colour. The size and depths reach the
// writer through g_PcxState too, not as arguments.
bool writePuffs(const SmokeSource& s, const fs::path& outDir) {
    // The palette runs from clear (black) to the smoke's colour.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) g_PcxState.palette[3 * i + c] = static_cast<u8>(s.rgb[c] * i / 255);
    for (const Puff& p : s.puffs) {
        std::vector<u8> px = drawPuff(s, p);
        g_PcxState.width = s.size;
        g_PcxState.height = s.size;
        g_PcxState.outputDepth = 8;
        g_PcxState.sourceDepth = 8;
        char name[32];
        snprintf(name, sizeof name, "fog1_%02d.pcx", p.number);
        const std::string path = (outDir / name).string();
        if (pcx_SaveImage8(path.c_str(), px.data()) != 0) {
            fprintf(stderr, "gunship-data: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

// The source is parsed before the arenas are started, and pcx_Init runs before writePuffs fills in
// g_PcxState.
bool makeFrom(const fs::path& source, const fs::path& outDir) {
    std::string text;
    if (!tool_ReadHostFile(source, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", source.c_str());
        return false;
    }
    SmokeSource s;
    if (!parseSource(text, source.string(), &s)) return false;
    if (!tool_StartArenas(0x400000, 0x100000, 0x100000)) {
        fprintf(stderr, "gunship-data: out of memory\n");
        return false;
    }
    pcx_Init();
    return writePuffs(s, outDir);
}

}  // namespace

int tool_Smoke(int argc, char** argv) {
    if (argc != 4 || strcmp(argv[1], "make") != 0) {
        fprintf(stderr, "usage: gunship-data smoke make SOURCE OUTDIR\n");
        return 2;
    }
    std::error_code ec;
    fs::create_directories(argv[3], ec);
    return makeFrom(argv[2], argv[3]) ? 0 : 1;
}

// The source is optional: without smoke.txt the step succeeds and makes no stage folder.
int tool_BuildSmokePuffs(const fs::path& src, const fs::path& out) {
    const fs::path source = src / "world" / "smoke.txt";
    std::error_code ec;
    if (!fs::exists(source, ec)) return 0;
    fs::path stage;
    if (!tool_MakeArchiveStage(out, &stage)) return 1;
    return makeFrom(source, stage) ? 0 : 1;
}
