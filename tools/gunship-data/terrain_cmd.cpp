// `terrain`: a terrain's files made from a readable source, and read back through the
// game's own readers and ground queries; `til dump`: a tile data file as the game reads
// it; and the content build step for content/terrain/.
//
// The source is a keyword text (';' starts a comment, tokens as the game's definition
// files split them). Positions and sizes are world units, x east and y north; heights
// are units above 0.
//   name NAME                 base of the file names (NAME.trn, NAME.env, NAME_dep.raw,
//                             NAME_col.tga, NAME_det.tga, NAME.pd, NAME_ts.tga,
//                             NAME_ts.TSD, NAME.TIL) and the burn mark textures
//                             trscrch1.tga .. trscrch3.tga and qburn01.tga
//   author TEXT               the PolyData's author
//   seed N                    the noise's seed
//   water HALF_UNITS          water_height of the environment (the sea stands at half)
//   scale N                   the definition's height scale (128)
//   layout island|tiled|single  the sector map: the four quadrants as the field (1 3 /
//                             2 4) in a sea of empty sectors, field sample (row r,
//                             column c) at x = -1024 + 2c, y = 1024 - 2r; or the
//                             quadrants repeating everywhere (x = 2c, y = -2r); or one
//                             sector of quadrant 1 in the sea (x = 2c, y = -2r)
//   base H                    flat ground at H
//   ramp X0 H0 X1 H1          ground rising along x from H0 at X0 to H1 at X1
//   coast RADIUS SHELF HEIGHT WOBBLE  an island: land rising to HEIGHT inland of a coast
//                             that wobbles by WOBBLE, sea floor falling over SHELF
//   noise AMPLITUDE WAVELENGTH OCTAVES  rolling ground on land
//   hill X Y RADIUS HEIGHT
//   valley WIDTH FLOOR X Y X Y ...   a valley carved to FLOOR along the line
//   river WIDTH BED X Y X Y ...      a channel carved to BED along the line
//   airfield X Y LENGTH WIDTH HEIGHT an east-west runway levelled at HEIGHT, its apron
//                             north of it with two pads; decals on both
//   road WIDTH X Y X Y ...    packed earth along the line and road decals every 16 units
//   pad X Y                   a landing pad of four decals, its centre at (X, Y)
//   levels N, border N, tolerance N, growth F, chunk N   the PolyData's levels, border
//                             vertex spacing, strip 0 tolerance (1/256 units, 32-sample
//                             tiles), growth from strip to strip, indices a chunk
//   shared LEVEL              that level as one record for all its tiles
//   lock X Y                  every quadrant's lock flags
//   damage polydata-strips|polydata-index|polydata-truncate|polydata-chunk|til-count
//                             a broken file, for the readers' tests
//   trn KEY VALUES..., env KEY VALUES...  more lines of the definition, the environment
// The border of the field is brought to height 0 to meet the sea around it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/def.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/pcx.h"
#include "core/pff.h"
#include "core/util.h"
#include "shell/main.h"
#include "terrain/env.h"
#include "terrain/lod.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "terrain/tiledata.h"
#include "terrain/tilestrip.h"
#include "tools/gunship-data/polydata_writer.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

namespace {

// Samples along one side of the square height field. Samples lie 2 units apart, so a side spans
// 2048 units. colourMap wraps rows and columns with `& 1023`, so the value and that mask must
// change together.
constexpr i32 SIDE = 1024;

struct Pt {
    double x, y;
};

// One ground feature of the source. `v` keeps the numbers in the order they are written, and
// heightAt, decals and colourMap pick them by index, so the order is part of the format. `line`
// stays empty for kinds that take no points.
struct Feature {
    std::string kind;
    std::vector<double> v;  // the numbers before the points
    std::vector<Pt> line;
};

struct Source {
    std::string name, author = "gunship content tool";
    u32 seed = 1;
    i32 water = 0;
    i32 scale = 128;
    std::string layout = "island";
    i32 lockX = 0, lockY = 0;
    std::string damage;
    PolyDataOptions poly;
    std::vector<Feature> features;
    std::vector<std::string> trn, env;
};

// ---- the source ----

Source* g_source;
// Message of a line that sourceLine refused. The parser calls a plain function with no room for a
// context, so the target and this text pass through globals. readSource sets one and clears the
// other before each parse.
std::string g_parseError;

// Appends `count` numbers starting at token `from`. A token must be a number to its last
// character, so "12x" fails, as does a missing token. After a failure `out` may already hold the
// numbers read before the bad one.
bool numbers(DefTokens* t, i32 from, i32 count, std::vector<double>* out) {
    for (i32 i = from; i < from + count; i++) {
        if (i >= t->count) return false;
        char* end;
        double d = strtod(t->token[i], &end);
        if (*end || end == t->token[i]) return false;
        out->push_back(d);
    }
    return true;
}

// Joins the tokens again with one space between them, so the spacing of the source line is not
// kept.
std::string joinFrom(DefTokens* t, i32 from) {
    std::string s;
    for (i32 i = from; i < t->count; i++) {
        if (i > from) s += ' ';
        s += t->token[i];
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Called by the definition parser for each line; a null token list is passed over. Returns 0 to go
// on and 1 after leaving a message in g_parseError. `g_source` must be set before the parse
// starts.
i32 sourceLine(DefTokens* t, i32 line) {
    if (!t) return 0;
    Source& s = *g_source;
    std::string key = t->token[0];
    auto fail = [&](const char* why) {
        g_parseError = "line " + std::to_string(line) + ": " + key + ": " + why;
        return 1;
    };
    std::vector<double> v;
    // Keys that make a feature. A key found here is checked against its shape and stored, and the
    // setting keys below are not looked at. To add a feature kind, give it a row here and then a
    // branch where it takes effect.
    static const struct {
        const char* kind;
        i32 fixed;  // numbers before the points
        bool line;
    } shapes[] = {{"base", 1, false},   {"ramp", 4, false},   {"coast", 4, false}, {"noise", 3, false},
                  {"hill", 4, false},   {"valley", 2, true},  {"river", 2, true},  {"airfield", 5, false},
                  {"road", 1, true},    {"pad", 2, false}};
    for (const auto& sh : shapes) {
        if (key != sh.kind) continue;
        Feature f;
        f.kind = key;
        if (!numbers(t, 1, sh.fixed, &f.v)) return fail("numbers expected");
        if (sh.line) {
            // Tokens left for the points after the key and the fixed numbers. "road 8 0 0 100 0"
            // has 6 tokens, so n = 6 - 1 - 1 = 4, which is two points. An odd count or fewer than
            // two points is refused, so a stored line has at least one segment.
            i32 n = t->count - 1 - sh.fixed;
            if (n < 4 || n % 2) return fail("two points or more expected");
            std::vector<double> p;
            if (!numbers(t, 1 + sh.fixed, n, &p)) return fail("numbers expected");
            for (i32 i = 0; i < n; i += 2) f.line.push_back({p[static_cast<size_t>(i)], p[static_cast<size_t>(i) + 1]});
        }
        s.features.push_back(f);
        return 0;
    }
    auto one = [&](double* out) {
        if (!numbers(t, 1, 1, &v)) return false;
        *out = v[0];
        return true;
    };
    double d;
    if (key == "name") {
        // The longest endings namesOf adds have 8 characters, such as "_dep.raw", so a
        // 12-character name gives file names of up to 20.
        if (t->count < 2 || strlen(t->token[1]) > 12) return fail("a name of at most 12 characters expected");
        s.name = t->token[1];
    } else if (key == "author") s.author = joinFrom(t, 1);
    else if (key == "seed") {
        if (!one(&d)) return fail("a number expected");
        s.seed = static_cast<u32>(d);
    } else if (key == "water") {
        if (!one(&d)) return fail("a number expected");
        s.water = static_cast<i32>(d);
    } else if (key == "scale") {
        if (!one(&d) || d < 1 || d > 4096) return fail("1 .. 4096 expected");
        s.scale = static_cast<i32>(d);
    } else if (key == "layout") {
        if (t->count < 2) return fail("island, tiled or single expected");
        s.layout = t->token[1];
        if (s.layout != "island" && s.layout != "tiled" && s.layout != "single") return fail("island, tiled or single expected");
    } else if (key == "levels") {
        if (!one(&d)) return fail("a number expected");
        s.poly.levels = static_cast<i32>(d);
    } else if (key == "border") {
        if (!one(&d)) return fail("a number expected");
        s.poly.border = static_cast<i32>(d);
    } else if (key == "tolerance") {
        if (!one(&d) || d <= 0) return fail("a positive number expected");
        s.poly.tolerance = d;
    } else if (key == "growth") {
        if (!one(&d) || d < 1) return fail("1 or more expected");
        s.poly.growth = d;
    } else if (key == "chunk") {
        if (!one(&d)) return fail("a number expected");
        s.poly.chunk = static_cast<i32>(d);
    } else if (key == "shared") {
        if (!one(&d)) return fail("a number expected");
        s.poly.sharedLevel = static_cast<i32>(d);
    } else if (key == "lock") {
        if (!numbers(t, 1, 2, &v)) return fail("two numbers expected");
        s.lockX = static_cast<i32>(v[0]);
        s.lockY = static_cast<i32>(v[1]);
    } else if (key == "damage") {
        if (t->count < 2) return fail("a kind expected");
        // Only stored here: build hands it to damagePolyData for the PolyData kinds and compares
        // it with "til-count" for the tile data.
        s.damage = t->token[1];
    } else if (key == "trn") s.trn.push_back(joinFrom(t, 1));
    else if (key == "env") s.env.push_back(joinFrom(t, 1));
    else return fail("unknown key");
    return 0;
}

// Fills `s` from the file and leaves a message in `error` on failure. Everything but the name has
// a default in Source, so the name is the one key a source must give.
bool readSource(const fs::path& path, Source* s, std::string* error) {
    std::string text;
    if (!tool_ReadHostFile(path, &text)) {
        *error = "cannot read " + path.string();
        return false;
    }
    // The parser works on a writable buffer, so the text is copied and closed with a zero. The
    // length handed over leaves that zero out.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    g_source = s;
    g_parseError.clear();
    i32 r = util_ParseDefBuffer(buf.data(), static_cast<u32>(text.size()), sourceLine, 0);
    if (r != 0) {
        *error = path.string() + ": " + (g_parseError.empty() ? "cannot be read" : g_parseError);
        return false;
    }
    if (s->name.empty()) {
        *error = path.string() + ": no name";
        return false;
    }
    return true;
}

// ---- noise: hashed lattice values, smoothly blended ----

u32 hash(u32 seed, i32 x, i32 y) {
    // Unsigned arithmetic wraps, so the same seed and lattice point give the same value on each
    // run. A build therefore makes the same ground and images again from the same source.
    u32 h = seed * 0x9E3779B1u ^ static_cast<u32>(x) * 0x85EBCA6Bu ^ static_cast<u32>(y) * 0xC2B2AE35u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Takes the low 24 bits of the hash: 0 gives -1, 0x7FFFFF gives 0 and the largest value gives
// about 1.
double lattice(u32 seed, i32 x, i32 y) { return (hash(seed, x, y) & 0xFFFFFF) / double(0x7FFFFF) - 1.0; }

// Eases 0 .. 1 into 0 .. 1 with no slope at either end, so blends built on it meet their
// surroundings without a crease. The argument must already lie in 0 .. 1: 0.25 gives 0.15625 and
// 0.5 gives 0.5.
double smooth(double t) { return t * t * (3 - 2 * t); }

// Value noise in -1 .. 1 with a lattice step of 1; `period` > 0 makes it repeat.
double valueNoise(u32 seed, double x, double y, i32 period = 0) {
    // Rounds down rather than toward zero, so negative positions work too: -0.3 lies in cell -1
    // with fraction 0.7. A plain cast would put it in cell 0 with a negative fraction.
    double fx = std::floor(x), fy = std::floor(y);
    i32 ix = static_cast<i32>(fx), iy = static_cast<i32>(fy);
    double tx = smooth(x - fx), ty = smooth(y - fy);
    auto at = [&](i32 a, i32 b) {
        if (period > 0) {
            // The remainder of a negative number is negative in C++, hence the second step: with
            // period 4, -1 becomes 3. The neighbour at ix + 1 goes through the same wrap, so the
            // last cell blends into the first.
            a = ((a % period) + period) % period;
            b = ((b % period) + period) % period;
        }
        return lattice(seed, a, b);
    };
    double a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
    double b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
    return a + (b - a) * ty;
}

// Sums octaves of noise, each at twice the frequency and half the strength of the one before, with
// its own seed. Dividing by the summed strengths (1 + 0.5 + 0.25 = 1.75 for three) keeps the range
// of a single octave. No octaves give 0.
double fbm(u32 seed, double x, double y, i32 octaves) {
    double sum = 0, amp = 1, norm = 0;
    for (i32 o = 0; o < octaves; o++) {
        sum += amp * valueNoise(seed + static_cast<u32>(o) * 7919u, x, y);
        norm += amp;
        amp *= 0.5;
        x *= 2;
        y *= 2;
    }
    return norm > 0 ? sum / norm : 0;
}

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Clouds on a clear tropical blue for the sky dome and the water: repeating value noise,
// `cover` moving the cloud line (0 clear .. 1 overcast). The dome shows the first map
// times twice the second at 0.4 of white light, so the second map is a veil of light
// wisps close to white that leaves the first map's blue and clouds to show through.
std::vector<u8> skyMap(u32 seed, i32 side, i32 period, double cover) {
    std::vector<u8> px(static_cast<size_t>(side) * static_cast<size_t>(side));
    for (i32 y = 0; y < side; y++)
        for (i32 x = 0; x < side; x++) {
            double sum = 0, amp = 1, norm = 0;
            // The period doubles along with the frequency, so each octave still fits a whole
            // number of cells into the image and the map repeats without a seam. With side 256 and
            // period 4 the cells shrink from 64 pixels to 4 over the five octaves.
            for (i32 o = 0, p = period; o < 5; o++, p *= 2) {
                const double f = static_cast<double>(p) / side;
                sum += amp * valueNoise(seed + static_cast<u32>(o) * 7919u, x * f, y * f, p);
                norm += amp;
                amp *= 0.5;
            }
            const double n = sum / norm * 0.5 + 0.5;
            // Turns noise in 0 .. 1 into cloud density: nothing below 1 - cover, full density 0.35
            // above it. A cover of 0.52 starts the clouds at 0.48 and makes them solid at 0.83.
            const double c = clamp01((n - (1.0 - cover)) / 0.35);
            px[static_cast<size_t>(y) * side + x] = static_cast<u8>(std::lround(smooth(c) * 255.0));
        }
    return px;
}

// The two ends of a sky map's palette; pixel value 0 shows `clear` and 255 shows `cloud`.
struct SkyColours {
    double clear[3], cloud[3];
};
constexpr SkyColours SKY_BLUE = {{84, 156, 250}, {255, 252, 246}};
constexpr SkyColours SKY_VEIL = {{222, 230, 240}, {255, 255, 255}};

// Fills the shared PCX palette with an even run between the two colours, so a pixel's value is
// simply its cloud density. For SKY_BLUE the red of entry 128 is 84 + 171 * 128 / 255, rounded to
// 170.
void skyPalette(const SkyColours& k) {
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            g_PcxState.palette[3 * i + c] =
                static_cast<u8>(std::lround(k.clear[c] + (k.cloud[c] - k.clear[c]) * i / 255.0));
}

// The PCX writer is given only a path and the pixels. Size, depth and palette reach it through
// g_PcxState, so they must be set before the call, and they stay set afterwards. `px` must hold
// side * side bytes.
bool writeSkyMap(const fs::path& path, const std::vector<u8>& px, i32 side, const SkyColours& colours) {
    skyPalette(colours);
    g_PcxState.width = side;
    g_PcxState.height = side;
    g_PcxState.outputDepth = 8;
    g_PcxState.sourceDepth = 8;
    return pcx_SaveImage8(path.string().c_str(), px.data()) == 0;
}
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Projects the point on the segment and clamps the result to its ends. For (10, 3) against (0,
// 0)-(4, 0), t is 40 / 16 = 2.5, held to 1, so the distance is measured to (4, 0) and comes to
// about 6.7. A segment of no length counts as a point.
double segmentDistance(Pt p, Pt a, Pt b) {
    double dx = b.x - a.x, dy = b.y - a.y, L = dx * dx + dy * dy;
    double t = L > 0 ? clamp01(((p.x - a.x) * dx + (p.y - a.y) * dy) / L) : 0;
    double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// Distance to the nearest segment. Fewer than two points give 1e30, which profile turns into no
// effect.
double lineDistance(Pt p, const std::vector<Pt>& line) {
    double d = 1e30;
    for (size_t i = 0; i + 1 < line.size(); i++) d = std::min(d, segmentDistance(p, line[i], line[i + 1]));
    return d;
}

// 1 inside a fraction `core` of the half-width, falling smoothly to 0 at the half-width.
double profile(double d, double half, double core) {
    // Testing this first also covers a half-width of 0, which would otherwise reach the division
    // below.
    if (d >= half) return 0;
    if (d <= half * core) return 1;
    // With half 50 and core 0.35 the effect is full out to 17.5. At 33.75, midway along the fade,
    // it is smooth(0.5) = 0.5.
    return smooth(1 - (d - half * core) / (half * (1 - core)));
}

// ---- the ground ----

struct World {
    const Source* s;
    double x0, y0;  // world position of field sample (0, 0)
    // Rows run south, so y falls as the row grows. In the island layout sample (512, 512) lands on
    // the world's origin.
    Pt at(i32 r, i32 c) const { return {x0 + 2.0 * c, y0 - 2.0 * r}; }
};

// Places the field in the world. It must agree with the sector map and origin that definitionText
// writes for the same layout, or decals and features, which are given in world units, would miss
// the ground they belong to.
World worldOf(const Source& s) {
    World w{&s, 0, 0};
    if (s.layout == "island") w.x0 = -1024, w.y0 = 1024;
    return w;
}

struct Airfield {
    bool on = false;
    double x, y, length, width, height;
    // Distance outside the levelled rectangle of runway and apron.
    double outside(Pt p) const {
        // The rectangle reaches 24 units past each runway end, 16 units south of the runway and 96
        // north of it. A 32-unit wide runway at y = 0 is levelled from y = -32 to y = 112.
        double hx = length / 2 + 24, top = y + width / 2 + 96, bottom = y - width / 2 - 16;
        double dx = std::max(0.0, std::fabs(p.x - x) - hx);
        double dy = p.y > top ? p.y - top : p.y < bottom ? bottom - p.y : 0;
        return std::sqrt(dx * dx + dy * dy);
    }
};

// Height in units at a world position, found in three passes: the base surface, then what is added
// to it, then what is cut or levelled. The passes keep a hill from filling a valley whichever is
// written first. Within a pass the source's order counts. `land` is 0 at sea and 1 from 120 units
// inland, and stays 1 without a coast.
double heightAt(const Source& s, Pt p, double waterUnits) {
    double h = 0, land = 1;
    for (const Feature& f : s.features) {
        const std::vector<double>& v = f.v;
        // Base, ramp and coast set the height outright, so the last of them in the source decides.
        // A ramp is flat beyond its ends: "ramp 0 10 100 30" gives 20 at x = 50 and 30 at x = 500.
        if (f.kind == "base") h = v[0];
        else if (f.kind == "ramp") h = lerp(v[1], v[3], clamp01((p.x - v[0]) / (v[2] - v[0])));
        else if (f.kind == "coast") {
            // The distance from the world's origin is weighted to make the island a little longer
            // north to south. Noise with a lattice step of 420 units then moves the shore in and
            // out by up to WOBBLE.
            double r = std::sqrt(p.x * p.x * 1.1 + p.y * p.y * 0.9) + v[3] * fbm(s.seed + 11, p.x / 420, p.y / 420, 4);
            double R = v[0], shelf = v[1], top = v[2];
            if (r < R) {
                land = clamp01((R - r) / 120);
                // The shore starts 1.5 units above the water and the climb is finished at 60 % of
                // the radius inland. With a radius of 800 that is 480 units from the shore, where
                // the ground stands at HEIGHT + 1.5.
                h = waterUnits + 1.5 + (top - waterUnits) * smooth(clamp01((R - r) / (R * 0.6)));
            } else {
                land = 0;
                // The sea floor starts 1 unit under the water and reaches height 1 at the end of
                // the shelf. With water at 10 it falls from 9 to 1. The lower limit of 1 takes
                // over when the water itself is shallow.
                h = std::max(1.0, waterUnits - 1.0 - (waterUnits - 2.0) * clamp01((r - R) / shelf));
            }
        }
    }
    for (const Feature& f : s.features) {
        const std::vector<double>& v = f.v;
        if (f.kind == "hill") {
            // t is the squared distance as a share of the squared radius, so no root is needed. At
            // half the radius t = 0.25 and the hill has 0.75 * 0.75 = 0.5625 of its height. It
            // ends flat at the rim, and out at sea it keeps 30 %.
            double dx = p.x - v[0], dy = p.y - v[1], t = (dx * dx + dy * dy) / (v[2] * v[2]);
            if (t < 1) h += v[3] * (1 - t) * (1 - t) * std::max(land, 0.3);
        } else if (f.kind == "noise") {
            // Scaled by `land`, so the noise fades out toward the shore and leaves the sea floor
            // smooth.
            h += v[0] * land * fbm(s.seed + 101, p.x / v[1], p.y / v[1], static_cast<i32>(v[2]));
        }
    }
    for (const Feature& f : s.features) {
        const std::vector<double>& v = f.v;
        if (f.kind == "valley") {
            double t = profile(lineDistance(p, f.line), v[0] / 2, 0.35);
            // Only ground above the floor is changed, so a valley or river never raises land that
            // is already lower.
            if (h > v[1]) h = lerp(h, v[1], t);
        } else if (f.kind == "river") {
            // The channel gets 4 units of bank on each side. A river 20 wide has a half-width of
            // 14: full depth out to 7 units from the line, then rising to the old ground at 14.
            double t = profile(lineDistance(p, f.line), v[0] / 2 + 4, 0.5);
            if (h > v[1]) h = lerp(h, v[1], t);
        } else if (f.kind == "airfield") {
            Airfield a{true, v[0], v[1], v[2], v[3], v[4]};
            // Full strength inside the rectangle, fading out over 60 units around it. Unlike the
            // valley and river this works both ways, filling hollows as well as cutting rises.
            double t = 1 - smooth(clamp01(a.outside(p) / 60));
            h = lerp(h, v[4], t);
        } else if (f.kind == "road") {
            // A road keeps to the ground but takes out its bumps.
            double t = profile(lineDistance(p, f.line), v[0] / 2 + 6, 0.5);
            (void)t;
        }
    }
    return h;
}

// Depth bytes: heights x 256 / scale, the field's border brought to 0.
std::vector<u8> depthBytes(const Source& s) {
    World w = worldOf(s);
    // The source gives the water level in half units and the ground code works in whole units, so
    // 20 stands for a sea at height 10.
    double water = s.water / 2.0;
    std::vector<u8> d(static_cast<size_t>(SIDE) * SIDE);
    for (i32 r = 0; r < SIDE; r++)
        for (i32 c = 0; c < SIDE; c++) {
            double h = heightAt(s, w.at(r, c), water);
            if (s.layout == "island") {
                // Samples to the nearest edge of the field. The height is 0 on the outermost
                // sample, half its value 6 samples in and untouched from 12 samples (24 units) on.
                // The other layouts keep their heights up to the edge.
                double edge = std::min({r, c, SIDE - 1 - r, SIDE - 1 - c});
                h *= smooth(clamp01(edge / 12.0));
            }
            // At scale 128 a byte step is half a unit: 30.3 units become 60.6, stored as 61.
            // Heights beyond 127.5 are held at 255 instead of wrapping round to low ground.
            double b = std::round(h * 256.0 / s.scale);
            d[static_cast<size_t>(r) * SIDE + c] = static_cast<u8>(b < 0 ? 0 : b > 255 ? 255 : b);
        }
    return d;
}

// ---- decals ----

enum Cell : u8 { RUNWAY = 0, CENTRE = 1, EDGE = 2, THRESHOLD = 3, ROAD = 4, PAD = 5, APRON = 6, TAXI = 7 };

// One 16-unit square of the tile strip. `cell` is the picture's number in the atlas and
// `orientation` holds flags: 1 mirrors across u, 2 across v, and 4 is used for lines that run
// north and south.
struct Decal {
    i32 x, y;  // north-west corner, units
    u8 cell, orientation;
};

// Squares on the 16-unit grid; a later decal on the same square replaces the earlier.
void place(std::vector<Decal>* out, double x, double y, u8 cell, u8 orientation) {
    // x rounds down and y rounds up because a square is named by its north-west corner. The point
    // (20, 20) gives (16, 32), the square from x 16 to 32 and from y 32 down to 16.
    i32 gx = static_cast<i32>(std::floor(x / 16)) * 16, gy = static_cast<i32>(std::ceil(y / 16)) * 16;
    for (Decal& d : *out)
        if (d.x == gx && d.y == gy) {
            d.cell = cell;
            d.orientation = orientation;
            return;
        }
    out->push_back({gx, gy, cell, orientation});
}

void placePad(std::vector<Decal>* out, double cx, double cy) {
    // Centred on the nearest corner of the 16-unit grid: one quarter drawn four times,
    // mirrored across u and v.
    cx = std::round(cx / 16) * 16;
    cy = std::round(cy / 16) * 16;
    // A pad asked for at (100, 50) is centred on (96, 48). Going 8 units out from there hits the
    // middle of each of the four squares round that corner, so rounding in `place` cannot pick a
    // neighbour.
    place(out, cx - 8, cy + 8, PAD, 0);
    place(out, cx + 8, cy + 8, PAD, 1);
    place(out, cx - 8, cy - 8, PAD, 2);
    place(out, cx + 8, cy - 8, PAD, 3);
}

// Airfields are laid first and roads and pads after them in the source's order. As `place`
// overwrites a square already taken, a road or pad that crosses a runway shows on top of it
// wherever it stands in the source.
std::vector<Decal> decals(const Source& s) {
    std::vector<Decal> out;
    for (const Feature& f : s.features) {
        const std::vector<double>& v = f.v;
        if (f.kind == "airfield") {
            double x0 = v[0] - v[2] / 2, top = v[1] + v[3] / 2;
            // Only whole squares are laid: a runway 500 units long gets 31 of them, 496 units.
            i32 cells = static_cast<i32>(v[2] / 16), rows = static_cast<i32>(v[3] / 16);
            for (i32 k = 0; k < cells; k++)
                for (i32 r = 0; r < rows; r++) {
                    // The ends are tested before the rows, so the first and last columns are
                    // threshold over the full width. Row 0 is the north edge and rows grow
                    // southward.
                    u8 cell = (k == 0 || k == cells - 1) ? THRESHOLD
                              : r == 0                   ? EDGE
                              : r == rows - 1            ? EDGE
                              : r == rows / 2            ? CENTRE
                                                         : RUNWAY;
                    // The edge line is drawn near the top of its cell, so the south row is flipped
                    // across v to bring the line to the outside. The threshold at the east end is
                    // mirrored across u to face the other way from the west one.
                    u8 o = r == rows - 1 && cell == EDGE ? 2 : (k == cells - 1 && cell == THRESHOLD ? 1 : 0);
                    place(&out, x0 + 16 * k + 8, top - 16 * r - 8, cell, o);
                }
            // Taxiway north from the runway's middle to the apron.
            for (i32 k = 0; k < 3; k++) place(&out, v[0] + 8, top + 16 * k + 8, TAXI, 4);
            // Four rows of twelve squares, 192 by 64 units. They start 48 units north of the
            // runway, where the three taxiway squares end.
            for (i32 r = 0; r < 4; r++)
                for (i32 k = -6; k < 6; k++) place(&out, v[0] + 16 * k + 8, top + 48 + 16 * r + 8, APRON, 0);
        }
    }
    for (const Feature& f : s.features) {
        if (f.kind == "pad") placePad(&out, f.v[0], f.v[1]);
        if (f.kind != "road") continue;
        for (size_t i = 0; i + 1 < f.line.size(); i++) {
            Pt a = f.line[i], b = f.line[i + 1];
            // Steps are counted along the longer axis, so a step of 16 moves at most one square in
            // x and in y and a slanting road leaves no step without its square.
            double len = std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y));
            bool northSouth = std::fabs(b.y - a.y) > std::fabs(b.x - a.x);
            for (double t = 0; t <= len; t += 16) {
                // Two equal points give a length of 0. The loop then runs once and lays a single
                // square instead of dividing by 0.
                double k = len > 0 ? t / len : 0;
                place(&out, lerp(a.x, b.x, k), lerp(a.y, b.y, k), ROAD, northSouth ? 4 : 0);
            }
        }
    }
    return out;
}

// ---- images ----

constexpr u32 DETAIL_ALPHA = 0x50;

// Rounds and clamps each channel, so shading and noise may push a colour past 0 .. 255. The result
// is opaque; colourMap puts its own alpha in place afterwards.
u32 argb(double r, double g, double b) {
    auto ch = [](double v) { return static_cast<u32>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
    return 0xFF000000u | ch(r) << 16 | ch(g) << 8 | ch(b);
}

struct Rgb {
    double r, g, b;
};
Rgb mix(Rgb a, Rgb b, double t) { return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)}; }

// The colour map, pixel (row, column) for sample (row, column): painted by height,
// slope, shore, river, roads and the airfield.
std::vector<u32> colourMap(const Source& s, const u16* field) {
    // The features that colour the ground are picked out once, ahead of the loop over a million
    // pixels. Roads, rivers and valleys are kept as pointers into the source's list, so that list
    // must not change while this runs.
    World w = worldOf(s);
    const double water = s.water / 2.0;
    std::vector<Airfield> fields;
    std::vector<const Feature*> roads, rivers, valleys;
    for (const Feature& f : s.features) {
        if (f.kind == "airfield") fields.push_back({true, f.v[0], f.v[1], f.v[2], f.v[3], f.v[4]});
        if (f.kind == "road") roads.push_back(&f);
        if (f.kind == "river") rivers.push_back(&f);
        if (f.kind == "valley") valleys.push_back(&f);
    }
    const Rgb grass1{70, 116, 46}, grass2{104, 134, 58}, dry{136, 134, 82}, rock{122, 116, 106}, sand{214, 198, 150},
        wet{160, 150, 114}, seabed{48, 80, 98}, earth{146, 124, 92};
    std::vector<u32> px(static_cast<size_t>(SIDE) * SIDE);
    // Field values are 1/256 units. The mask wraps an index over the edge, -1 becoming 1023, so
    // slopes on the border read the opposite side and a tiled field is shaded without a seam.
    auto H = [field](i32 r, i32 c) { return field[(r & 1023) * SIDE + (c & 1023)] / 256.0; };
    for (i32 r = 0; r < SIDE; r++)
        for (i32 c = 0; c < SIDE; c++) {
            Pt p = w.at(r, c);
            double h = H(r, c);
            // The two samples are 4 units apart, so dividing by 4 gives rise per unit. `sx` is
            // positive where the ground rises to the east, `sy` where it rises to the south.
            double sx = (H(r, c + 1) - H(r, c - 1)) / 4, sy = (H(r + 1, c) - H(r - 1, c)) / 4;
            double slope = std::sqrt(sx * sx + sy * sy);
            double n = valueNoise(s.seed + 7, p.x / 24, p.y / 24) * 0.5 + valueNoise(s.seed + 8, p.x / 6, p.y / 6) * 0.25;
            double jitter = valueNoise(s.seed + 9, p.x / 2.1, p.y / 2.1) * 6;
            Rgb col;
            bool onAirfield = false, onRoad = false;
            for (const Airfield& a : fields) onAirfield = onAirfield || a.outside(p) < 6;
            for (const Feature* f : roads) onRoad = onRoad || lineDistance(p, f->line) < f->v[0] / 2 + 5;
            double river = 1e30, valley = 0;
            // Measured from the river's edge, so it is negative in the channel. Without rivers it
            // stays 1e30, which leaves the sand test open and the green bank test closed.
            for (const Feature* f : rivers) river = std::min(river, lineDistance(p, f->line) - f->v[0] / 2);
            for (const Feature* f : valleys) valley = std::max(valley, profile(lineDistance(p, f->line), f->v[0] / 2, 0.3));
            // The first test that holds decides the colour: under water, built ground, beach,
            // rock, then grass. An airfield or road near the shore thus stays earth rather than
            // sand, and whatever lies under water looks like sea floor.
            if (h < water - 0.25) {
                col = mix(wet, seabed, clamp01((water - h) / 3));
            } else if (onAirfield || onRoad) {
                col = mix(earth, dry, 0.2 + 0.2 * n);
            } else if (h < water + 2.5 && river > 4) {
                col = sand;
            } else if (slope > 0.8 + 0.2 * n || h > 100 + 14 * n) {
                // The limits move with the noise, which lies within 0.75 either way: the slope
                // limit between 0.65 and 0.95, the height limit between 89.5 and 110.5. That keeps
                // the rock from ending along a clean contour line.
                col = mix(rock, Rgb{96, 92, 88}, clamp01(0.5 + n));
            } else {
                col = mix(grass1, grass2, clamp01(0.5 + n));
                // Grass dries out with height, starting at 50 units and reaching its full share of
                // 75 % at 95.
                col = mix(col, dry, clamp01((h - 50) / 45) * 0.75);
                if (slope > 0.45) col = mix(col, rock, clamp01((slope - 0.45) / 0.35));
                col = mix(col, Rgb{52, 104, 40}, valley * 0.6);
                if (river < 8) col = mix(col, Rgb{48, 92, 38}, 0.6);
            }
            // Light from the west and a little south, as the shadow map falls.
            double nx = -sx, ny = sy, nz = 1, len = std::sqrt(nx * nx + ny * ny + nz * nz);
            double light = (nx * -0.62 + ny * -0.25 + nz * 0.74) / len;
            // Flat ground gets 0.35 + 0.75 * 0.74 = 0.905, divided by 0.84 to about 1.08, so level
            // land comes out slightly brighter than its plain colour and only slopes turned from
            // the light go dark. The sea floor is left unshaded.
            double shade = h < water - 0.25 ? 1.0 : clamp01(0.35 + 0.75 * light) / 0.84;
            // The alpha is the strength of the detail texture the terrain adds over the
            // tile (a quarter and a bit: grain without washing the colours out).
            px[static_cast<size_t>(r) * SIDE + c] =
                (argb(col.r * shade + jitter, col.g * shade + jitter, col.b * shade + jitter) & 0xFFFFFFu) |
                (DETAIL_ALPHA << 24);
        }
    return px;
}

// A grey tiling texture about the middle grey, for the detail pass.
std::vector<u32> detailMap(u32 seed, i32 side) {
    std::vector<u32> px(static_cast<size_t>(side) * side);
    for (i32 y = 0; y < side; y++)
        for (i32 x = 0; x < side; x++) {
            // Each layer's period is the image side divided by its step, so all three close at the
            // edges and the texture tiles. The shares add up to 1, which keeps the grey within
            // about 88 .. 168.
            double v = valueNoise(seed, x / 16.0, y / 16.0, side / 16) * 0.5 +
                       valueNoise(seed + 1, x / 4.0, y / 4.0, side / 4) * 0.35 +
                       valueNoise(seed + 2, x / 1.0, y / 1.0, side) * 0.15;
            double g = 128 + 40 * v;
            px[static_cast<size_t>(y) * side + x] = argb(g, g, g);
        }
    return px;
}

// A burn mark: soot black at the heart fading through scorched brown to nothing (mid
// grey, alpha 0) at a ragged rim that `seed` shapes.
std::vector<u32> burnMark(u32 seed, i32 side) {
    std::vector<u32> px(static_cast<size_t>(side) * side);
    for (i32 y = 0; y < side; y++)
        for (i32 x = 0; x < side; x++) {
            // Pixel centres mapped to -1 .. 1 with the mark's heart at 0. The half pixel keeps the
            // image even on both sides.
            double u = (x + 0.5) / side * 2 - 1, v = (y + 0.5) / side * 2 - 1;
            double a = std::atan2(v, u);
            // The noise is read along a circle, so the rim meets itself where the angle jumps from
            // pi to -pi. The rim lies between about 0.62 and 0.94, which makes the mark fade out
            // before the middle of each image side.
            double rim = 0.78 + 0.16 * valueNoise(seed, std::cos(a) * 3 + 3, std::sin(a) * 3 + 3, 64);
            double d = std::sqrt(u * u + v * v) / rim;
            double grain = valueNoise(seed + 7, x / 2.5, y / 2.5, side) * 0.5 + 0.5;
            double heat = clamp01(1.0 - d);  // 1 at the heart, 0 at the rim
            // The factor 2.2 keeps the inner part, out to about 0.55 of the rim, at full strength
            // before the fade begins. The grain takes off up to a quarter of it.
            double alpha = clamp01((1.0 - d) * 2.2) * (0.75 + 0.25 * grain);
            double soot = 18 + 40 * (1 - heat) + 14 * grain;
            // The terrain multiplies the ground by twice the mark: mid grey leaves it as
            // it is, so the rim fades to grey as its alpha fades.
            auto ch = [alpha](double c) { return static_cast<u32>(std::min(255.0, 128 + (c - 128) * alpha) + 0.5); };
            px[static_cast<size_t>(y) * side + x] = (static_cast<u32>(alpha * 255 + 0.5) << 24) |
                                                    (ch(soot * 1.25) << 16) | (ch(soot) << 8) | ch(soot * 0.8);
        }
    return px;
}

// The atlas: 4 x 2 cells of 64 pixels (runway, centre line, edge line, threshold, road,
// pad quarter, apron, taxi line).
std::vector<u32> atlas(u32 seed, i32* width, i32* height) {
    *width = 256;
    *height = 128;
    std::vector<u32> px(256 * 128);
    for (i32 cell = 0; cell < 8; cell++) {
        // Cell number to its corner in the atlas, four cells a row: cell 5 sits at (64, 64). Cell
        // numbers are also written to the tile data and named in surfaceText, so a change of order
        // has to be made in all of them.
        i32 ox = (cell % 4) * 64, oy = (cell / 4) * 64;
        for (i32 y = 0; y < 64; y++)
            for (i32 x = 0; x < 64; x++) {
                double n = valueNoise(seed + static_cast<u32>(cell), x / 3.0, y / 3.0, 21) * 6;
                Rgb asphalt{68 + n, 68 + n, 72 + n};
                Rgb c = asphalt;
                switch (cell) {
                case CENTRE:
                    // A cell of 64 pixels covers 16 units, 4 pixels a unit. The dashes are 5 units
                    // long with gaps of 3, and as 32 divides 64 the pattern runs on from square to
                    // square.
                    if (y >= 29 && y < 35 && (x % 32) < 20) c = {230, 230, 226};
                    break;
                case EDGE:
                    if (y >= 4 && y < 9) c = {230, 230, 226};
                    break;
                case THRESHOLD:
                    if (x >= 8 && x < 40 && (y % 12) >= 3 && (y % 12) < 9) c = {232, 232, 228};
                    break;
                case ROAD:
                    c = {112 + n, 100 + n, 84 + n};
                    if ((y >= 14 && y < 22) || (y >= 42 && y < 50)) c = {96 + n, 86 + n, 72 + n};
                    break;
                case PAD: {
                    c = {150 + n, 150 + n, 146 + n};
                    // The quarter toward the pad's centre at this cell's lower right.
                    double dx = 64 - x, dy = 64 - y, d = std::sqrt(dx * dx + dy * dy);
                    // A ring 11 to 13 units from the cell's lower right corner. placePad mirrors
                    // the quarter about that corner, so the four arcs close to a circle.
                    if (d > 44 && d < 52) c = {236, 200, 40};
                    // One upright and half of the crossbar. The 6 rows at the bottom meet their
                    // mirror image, giving a bar 12 pixels thick between two uprights, an H.
                    if ((x >= 36 && x < 44 && y >= 30) || (y >= 58 && x >= 36)) c = {240, 240, 236};
                    break;
                }
                case APRON:
                    c = {140 + n, 140 + n, 136 + n};
                    // The joint is drawn on the top and left side only. Neighbouring squares then
                    // share one line instead of showing two side by side.
                    if (x == 0 || y == 0) c = {112, 112, 110};
                    break;
                case TAXI:
                    if (y >= 29 && y < 35) c = {236, 200, 40};
                    break;
                default:
                    break;
                }
                px[static_cast<size_t>(oy + y) * 256 + ox + x] = argb(c.r, c.g, c.b);
            }
    }
    return px;
}

// ---- files ----

bool writeHost(const fs::path& p, const void* data, size_t n) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    // Flushing makes a late write error show in the stream's state before the result is taken. A
    // file that could not be opened ends up here as false too.
    return static_cast<bool>(f.flush());
}

// Line ends become CR LF. writeHost opens the file in binary mode, so the host system adds nothing
// of its own.
bool writeText(const fs::path& p, const std::string& text) {
    std::string crlf;
    for (char ch : text) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    return writeHost(p, crlf.data(), crlf.size());
}

// Lowest byte first, whatever the byte order of the machine the tool runs on.
void put32(std::vector<u8>* v, u32 x) {
    for (int i = 0; i < 4; i++) v->push_back(static_cast<u8>(x >> (8 * i)));
}

// File names of one terrain. namesOf fills them by position, so the order of the fields is the
// order of its list. The definition text and the written files take their names from the same
// object and therefore agree.
struct Names {
    std::string trn, env, depth, colour, detail, poly, atlas, tsd, til;
};

Names namesOf(const std::string& n) {
    return {n + ".trn", n + ".env", n + "_dep.raw", n + "_col.tga", n + "_det.tga",
            n + ".pd",  n + "_ts.tga", n + "_ts.TSD", n + ".TIL"};
}

std::string definitionText(const Source& s, const Names& f) {
    std::string t = "; " + s.name + ": made by gunship-data terrain build\n";
    t += "polytrn_depthmap " + f.depth + "\npolytrn_colormap " + f.colour + "\npolytrn_detailmap " + f.detail +
         "\npolytrn_polydata " + f.poly + "\npolytrn_tilestrip " + f.atlas + "\npolytrn_tileinfo " + f.til + "\n";
    t += "polytrn_scale " + std::to_string(s.scale) + "\n";
    if (s.layout == "island") {
        t += "polytrn_wrapx 0\npolytrn_wrapy 0\npolytrn_sectorcount 4\n";
        // The four quadrants stand in the middle of a 4 by 4 map with empty sectors all round.
        // With the origin two sectors out, quadrant 1 begins one sector west and north of the
        // world's origin, at (-1024, 1024) as in worldOf.
        t += "polytrn_sectors 0 0 0 0\npolytrn_sectors 0 1 3 0\npolytrn_sectors 0 2 4 0\npolytrn_sectors 0 0 0 0\n";
        t += "polytrn_origin -2 -2\n";
    } else if (s.layout == "tiled") {
        t += "polytrn_wrapx 1\npolytrn_wrapy 1\npolytrn_sectorcount 2\npolytrn_sectors 1 3\npolytrn_sectors 2 4\n";
        t += "polytrn_origin 0 0\n";
    } else {
        t += "polytrn_wrapx 0\npolytrn_wrapy 0\npolytrn_sectorcount 2\npolytrn_sectors 1 0\npolytrn_sectors 0 0\n";
        t += "polytrn_origin 0 0\n";
    }
    std::string l = std::to_string(s.lockX) + " " + std::to_string(s.lockY);
    t += "lock_topleft " + l + "\nlock_topright " + l + "\nlock_bottomleft " + l + "\nlock_bottomright " + l + "\n";
    for (const std::string& line : s.trn) t += line + "\n";
    return t;
}

std::string environmentText(const Source& s) {
    std::string t = "; " + s.name + ": made by gunship-data terrain build\n";
    t += "water_height " + std::to_string(s.water) + "\n";
    for (const std::string& line : s.env) t += line + "\n";
    return t;
}

// Line i describes cell i of the atlas, so both lists follow the order of Cell. Only cell 4, the
// road, is packed dirt; the others are cement.
std::string surfaceText() {
    static const char* kinds[8] = {"TSD_CEMENT", "TSD_CEMENT", "TSD_CEMENT", "TSD_CEMENT",
                                   "TSD_PACKEDDIRT", "TSD_CEMENT", "TSD_CEMENT", "TSD_CEMENT"};
    static const char* what[8] = {"runway", "runway centre line", "runway edge", "runway threshold",
                                  "road", "landing pad", "apron", "taxi line"};
    std::string t = "; surfaces of the tile strip cells\n";
    for (int i = 0; i < 8; i++) t += std::string("surface INDEX_") + std::to_string(i) + " " + kinds[i] + " ; " + what[i] + "\n";
    return t;
}

// A header of 16 bytes (magic, count, two zero words) and 12 bytes a decal, so two decals make 40
// bytes. When `damaged`, the count claims 1000 entries more than follow, which a reader must
// notice from the file's size.
std::vector<u8> tileData(const std::vector<Decal>& d, bool damaged) {
    std::vector<u8> v;
    put32(&v, TILEDATA_MAGIC);
    put32(&v, static_cast<u32>(d.size()) + (damaged ? 1000 : 0));
    put32(&v, 0);
    put32(&v, 0);
    for (const Decal& e : d) {
        // Positions are stored as 16.16 fixed point: -16 units becomes -1048576, written as
        // FFF00000. Whole units must therefore stay within -32768 .. 32767.
        put32(&v, static_cast<u32>(e.x * 65536));
        put32(&v, static_cast<u32>(e.y * 65536));
        v.push_back(e.cell);
        v.push_back(e.orientation);
        v.push_back(0);
        v.push_back(0);
    }
    return v;
}

// Breaks a PolyData file the way its reader's checks are meant to catch.
void damagePolyData(std::vector<u8>* p, const std::string& how) {
    if (how == "polydata-truncate") {
        p->resize(p->size() / 2);
        return;
    }
    // The first tile record sits at 160: bits 0..19 unread, 20..35 N, 36..39 W, 40..46 S,
    // 47 shared, 48..55 L.
    auto set = [p](u32 bit, u32 width, u32 value) {
        // Writes `value` lowest bit first into the record and leaves the bits around it alone. Bit
        // 20 of the record is bit 1300 of the file, which is bit 4 of byte 162.
        for (u32 i = 0; i < width; i++) {
            u32 at = 160 * 8 + bit + i;
            u8& b = (*p)[at >> 3];
            b = static_cast<u8>((b & ~(1u << (at & 7))) | (((value >> i) & 1) << (at & 7)));
        }
    };
    if (how == "polydata-strips") set(40, 7, 7);
    if (how == "polydata-chunk") set(48, 8, 0);
    if (how == "polydata-index") set(20, 16, 1);  // one vertex: every other index is past it
}

// Makes all files of one terrain. The order is fixed by what each step needs: depth bytes, the
// height field the game's code makes from them, then PolyData and colours from that field. Once
// the arenas are up, a failure sets `rc` and falls through, so the clean-up at the end still runs.
int build(const fs::path& sourcePath, const fs::path& outDir, bool quiet) {
    Source s;
    std::string error;
    if (!readSource(sourcePath, &s, &error)) {
        fprintf(stderr, "gunship-data: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    fs::create_directories(outDir, ec);
    if (!tool_StartArenas(0x8000000, 0x100000, 0x100000)) {
        fprintf(stderr, "gunship-data: no memory for the terrain\n");
        return 1;
    }
    Names f = namesOf(s.name);
    std::vector<u8> depth = depthBytes(s);
    // The triangles and colours follow the field the game builds from these bytes.
    PolytrnConfig cfg;
    // Only the scale matters for this build and the rest stays zero. BuildHeightField is handed
    // just the bytes, so the configuration has to be in place before it is called.
    memset(&cfg, 0, sizeof cfg);
    cfg.scale = s.scale;
    polytrn_UseConfig(&cfg);
    int rc = 0;
    if (polytrn_BuildHeightField(depth.data()) != 0) {
        fprintf(stderr, "gunship-data: no memory for the height field\n");
        rc = 1;
    }
    std::vector<u8> poly;
    std::vector<PolyDataLevelStats> stats;
    s.poly.name = s.name;
    s.poly.author = s.author;
    if (rc == 0 && !polydata_Write(polytrn_Ground.field, s.poly, &poly, &stats, &error)) {
        fprintf(stderr, "gunship-data: %s: PolyData: %s\n", sourcePath.c_str(), error.c_str());
        rc = 1;
    }
    if (rc == 0) {
        // The damage is done after the writer has finished, so the statistics printed below
        // describe the intact data. Colours, decals and depth bytes are not affected by it.
        if (!s.damage.empty()) damagePolyData(&poly, s.damage);
        std::vector<u32> colour = colourMap(s, polytrn_Ground.field);
        std::vector<u32> detail = detailMap(s.seed + 31, 256);
        i32 aw, ah;
        std::vector<u32> cells = atlas(s.seed + 41, &aw, &ah);
        std::vector<u8> til = tileData(decals(s), s.damage == "til-count");
        std::string tga = tool_EncodeTga(SIDE, SIDE, colour);
        std::string det = tool_EncodeTga(256, 256, detail);
        std::string ts = tool_EncodeTga(static_cast<u32>(aw), static_cast<u32>(ah), cells);
        // The first write that fails ends the chain and the files after it are not made. Files
        // written before it stay in the folder.
        bool ok = writeText(outDir / f.trn, definitionText(s, f)) && writeText(outDir / f.env, environmentText(s)) &&
                  writeHost(outDir / f.depth, depth.data(), depth.size()) &&
                  writeHost(outDir / f.colour, tga.data(), tga.size()) &&
                  writeHost(outDir / f.detail, det.data(), det.size()) &&
                  writeHost(outDir / f.poly, poly.data(), poly.size()) &&
                  writeHost(outDir / f.atlas, ts.data(), ts.size()) && writeText(outDir / f.tsd, surfaceText()) &&
                  writeHost(outDir / f.til, til.data(), til.size()) &&
                  writeSkyMap(outDir / "cld_day1.pcx", skyMap(s.seed + 61, 256, 4, 0.52), 256, SKY_BLUE) &&
                  writeSkyMap(outDir / "cld_day1b.pcx", skyMap(s.seed + 73, 256, 2, 0.45), 256, SKY_VEIL);
        // The burn marks of explosions: three small scorches and the crater mark.
        const struct {
            const char* name;
            u32 seed;
            i32 side;
        } burns[4] = {{"trscrch1.tga", 11, 64}, {"trscrch2.tga", 23, 64}, {"trscrch3.tga", 37, 64}, {"qburn01.tga", 51, 128}};
        for (const auto& b : burns) {
            if (!ok) break;
            std::string t = tool_EncodeTga(static_cast<u32>(b.side), static_cast<u32>(b.side),
                                           burnMark(s.seed + b.seed, b.side));
            ok = writeHost(outDir / b.name, t.data(), t.size());
        }
        if (!ok) {
            fprintf(stderr, "gunship-data: cannot write the files of %s in %s\n", s.name.c_str(), outDir.c_str());
            rc = 1;
        } else if (!quiet) {
            printf("%s: PolyData %zu bytes\n", s.name.c_str(), poly.size());
            for (size_t l = 0; l < stats.size(); l++)
                printf("  level %zu: %4d tiles, at most %5d vertices (under %d), %5d triangles, tolerance %.0f, %llu bytes\n",
                       l, stats[l].tiles, stats[l].maxVertices, stats[l].budget, stats[l].maxTriangles,
                       stats[l].tolerance, static_cast<unsigned long long>(stats[l].bytes));
        }
    }
    // Reached after success and failure alike. The ground is freed while the memory system is
    // still up.
    polytrn_FreeGround();
    mem_Shutdown();
    return rc;
}

// ---- reading back through the game ----

// Where the game's file manager finds the terrain: a folder (made the working folder) or
// an archive (mounted).
PffArchive* g_archive;

// Starts the arenas and points the file manager at an archive or a folder. For a folder the
// working directory of the whole process changes, so relative paths used after this call are taken
// from there.
bool openWhere(const char* where) {
    if (!tool_StartArenas(0x8000000, 0x100000, 0x100000)) {
        fprintf(stderr, "gunship-data: no memory\n");
        return false;
    }
    std::string w = where;
    std::error_code ec;
    if (w.size() > 4 && util_HasExtension(where, ".pff")) {
        g_archive = pff_Open(where);
        if (!g_archive) {
            fprintf(stderr, "gunship-data: cannot open %s\n", where);
            return false;
        }
        file_AddArchive(g_archive);
        return true;
    }
    fs::current_path(w, ec);
    if (ec) {
        fprintf(stderr, "gunship-data: cannot enter %s: %s\n", where, ec.message().c_str());
        return false;
    }
    return true;
}

// Undoes openWhere and loadTerrain. The commands also call it when loadTerrain stops at the
// definition, so the frees run with nothing loaded as well. The archive is taken off the file
// manager's list before it is closed, and the memory system goes last.
void closeWhere() {
    lod_Free();
    tiledata_Free();
    polytrn_FreeGround();
    if (g_archive) {
        file_ClearArchives();
        pff_Close(g_archive);
        g_archive = nullptr;
    }
    mem_Shutdown();
}

// Definition, ground, PolyData and tile data as the mission start would load them.
bool loadTerrain(const char* terrain, const char* environment, bool report) {
    // A null result means the definition was read. This is the only step that makes loadTerrain
    // fail; trouble in the later ones goes to the game's error list, which `report` prints.
    const char* fault = polytrn_ReadDefinition(terrain, environment);
    if (fault) {
        printf("definition: %s\n", fault);
        return false;
    }
    polytrn_UseConfig(&polytrn_Config);
    // Errors counted before the load are skipped, so only those the terrain itself causes are
    // listed.
    u32 before = main_GetErrorCount();
    polytrn_BuildGround(polytrn_Config.depthMap);
    const PolytrnConfig& c = polytrn_Config;
    const i32 locks[8] = {c.lockTopLeftX,    c.lockTopLeftY,    c.lockTopRightX,    c.lockTopRightY,
                          c.lockBottomLeftX, c.lockBottomLeftY, c.lockBottomRightX, c.lockBottomRightY};
    // Needs the field, so the ground must be built first. The locks are passed as x, y pairs in
    // the order top left, top right, bottom left, bottom right.
    lod_Setup(1024, 32, polytrn_Ground.field, c.polyData);
    lod_SetLocks(locks);
    char til[POLYTRN_NAME_SIZE + 8];
    // The length is bounded in case the name fills its field without a closing zero. The buffer is
    // 8 bytes longer than the field, which leaves room for the extension.
    size_t n = strnlen(c.tileInfo, POLYTRN_NAME_SIZE - 1);
    memcpy(til, c.tileInfo, n);
    til[n] = 0;
    util_SetExtension(til, "TIL", sizeof til);
    tiledata_Load(til);
    tilestrip_LoadSurfaces(c.tileStripData);
    if (report)
        for (u32 i = before; i < main_GetErrorCount(); i++) printf("error: %s\n", main_GetErrorText(i));
    return true;
}

// Prints what the game's readers made of a terrain. Returns 1 when there is no PolyData or a level
// breaks its vertex budget, so it can serve as a check in a script, and 2 for wrong arguments.
// Without an environment name the terrain's own name is used.
int info(int argc, char** argv) {
    if (argc < 3) return 2;
    if (!openWhere(argv[1])) return 1;
    const char* env = argc > 3 ? argv[3] : argv[2];
    int rc = 0;
    if (!loadTerrain(argv[2], env, true)) {
        closeWhere();
        return 1;
    }
    const PolytrnConfig& c = polytrn_Config;
    printf("definition: %s.trn, environment %s.env\n", argv[2], env);
    printf("  depth map %s, colour map %s, detail map %s\n", c.depthMap, c.colorMap, c.detailMap);
    printf("  PolyData %s, tile strip %s (%s), tile info %s\n", c.polyData, c.tileStrip, c.tileStripData, c.tileInfo);
    printf("  scale %d, origin %d %d, wrap %d %d, locks %d %d %d %d %d %d %d %d\n", c.scale, c.originX, c.originY,
           c.wrapX, c.wrapY, c.lockTopLeftX, c.lockTopLeftY, c.lockTopRightX, c.lockTopRightY, c.lockBottomLeftX,
           c.lockBottomLeftY, c.lockBottomRightX, c.lockBottomRightY);
    printf("  sector map (%d entries a line, %d lines):\n", c.sectorCount, c.sectorLineCount);
    for (const auto& line : c.sectorMap) {
        printf("   ");
        for (i32 e : line) printf(" %d", e);
        printf("\n");
    }
    const EnvSettings& e = env_Settings;
    printf("environment: water level %.2f, draw range target %d units, fog colour %06X, sky %s %s\n",
           env_WaterLevel / 65536.0, e.drawRangeTarget >> 16, e.fogRgb, e.skyMap1, e.skyMap2);
    const PolytrnGround& g = polytrn_Ground;
    if (g.field) {
        i32 lo = 0xFFFF, hi = 0;
        for (i32 i = 0; i < SIDE * SIDE; i++) lo = std::min<i32>(lo, g.field[i]), hi = std::max<i32>(hi, g.field[i]);
        printf("ground: heights %.2f .. %.2f units\n", lo / 256.0, hi / 256.0);
    }
    const LodHeader* h = lod_GetHeader();
    if (!h) {
        printf("PolyData: none\n");
        rc = 1;
    } else {
        printf("PolyData: \"%s\" by \"%s\", %u levels\n", h->name, h->author, h->levels);
        for (i32 l = 0; l < LOD_MAX_LEVELS; l++) {
            if (!lod_LevelExists(l)) continue;
            const LodLevel* lv = lod_GetLevel(l);
            // The limit has to be stayed under, not just met: a level 1 with exactly 5461 vertices
            // is reported as NOT under.
            i32 budget = l == 0 ? 21845 : l == 1 ? 5461 : 2849;
            bool within = lv->maxVertices < budget;
            printf("  level %d: %4d tiles of %4d samples%s, 8 strips, at most %5d vertices (%s %d), %6d indices\n", l,
                   lv->tileCount, lv->tileSize, lv->shared ? " (one shared record)" : "", lv->maxVertices,
                   within ? "under" : "NOT under", budget, lv->maxIndices);
            if (!within) rc = 1;
        }
    }
    printf("tile data: %u entries\n", tiledata_Data.count);
    printf("surfaces:");
    for (i32 i = 0; i < 256; i++)
        if (tilestrip_Surfaces[i]) printf(" %d=%s", i, tilestrip_SurfaceNames[tilestrip_Surfaces[i]]);
    printf("\n");
    closeWhere();
    return rc;
}

int tile(int argc, char** argv) {
    if (argc != 6) return 2;
    if (!openWhere(argv[1])) return 1;
    if (!loadTerrain(argv[2], argv[2], false)) {
        closeWhere();
        return 1;
    }
    i32 level = atoi(argv[3]), row = atoi(argv[4]), column = atoi(argv[5]);
    int rc = 0;
    if (!lod_LevelExists(level) || row < 0 || row > 1023 || column < 0 || column > 1023) {
        fprintf(stderr, "gunship-data: no level %d, or the sample is outside 0..1023\n", level);
        rc = 1;
    } else {
        const LodLevel* lv = lod_GetLevel(level);
        // Rounds the sample down to its tile's corner: with tiles of 64 samples, row 100 belongs
        // to the tile at row 64. The key carries the row in its low 12 bits and the column from
        // bit 16 up, as the line printed below takes it apart.
        u32 key = lod_TileKey(row - row % lv->tileSize, column - column % lv->tileSize);
        std::vector<TileVertex> v(static_cast<size_t>(lv->maxVertices) + 1);
        std::vector<u16> idx(static_cast<size_t>(lv->maxIndices) + 1);
        i32 n = lod_DecodeVertices(lv, key, v.data());
        printf("level %d tile at row %u column %u: %d vertices\n", level, key & 0xFFF, key >> 16, n);
        for (i32 i = 0; i < n && i < 4; i++)
            printf("  vertex %d: x %.1f z %.1f height %.3f  tu0 %.4f tv0 %.4f tu1 %.3f tv1 %.3f\n", i, v[i].x, v[i].z,
                   v[i].y, v[i].tu0, v[i].tv0, v[i].tu1, v[i].tv1);
        // Strips are read one after another from where this call sets the reader. ReadStrip takes
        // no strip number, so all of them have to be read in order.
        lod_BeginStrips(lv, key);
        for (i32 k = 0; k < LOD_STRIPS; k++) {
            i32 m, x, f;
            lod_ReadStrip(idx.data(), &m, &x, &f);
            // A strip of m indices makes m - 2 triangles, a list makes a third of m: 12 indices
            // are 10 triangles or 4.
            printf("  strip %d: %d indices, %d triangles (%s), value %d\n", k, m, f ? m - 2 : m / 3,
                   f ? "strip" : "list", x);
        }
    }
    closeWhere();
    return rc;
}

// A decimal number of units to 16.16, rounded.
bool fixedOf(const char* t, i32* out) {
    char* end;
    double d = strtod(t, &end);
    // The range test is written as a negated "inside", so a NaN, which fails both comparisons, is
    // refused as well. 1.5 becomes 98304.
    if (*end || end == t || !(d > -32768.0 && d < 32768.0)) return false;
    *out = static_cast<i32>(std::lround(d * 65536.0));
    return true;
}

void printFixed(const char* what, i32 v) { printf("%s %d (%.4f units)\n", what, v, v / 65536.0); }

// Asks the game's ground code one question about a loaded terrain. Numbers and their count are
// checked before anything is opened, and a 2 from here makes tool_Terrain print the usage. An
// answered query returns 0 whether the line was clear or hit.
int query(int argc, char** argv) {
    if (argc < 6) return 2;
    const std::string kind = argv[3];
    std::vector<i32> a;
    for (int i = 4; i < argc; i++) {
        i32 v;
        if (!fixedOf(argv[i], &v)) {
            fprintf(stderr, "gunship-data: %s is not a number of units\n", argv[i]);
            return 2;
        }
        a.push_back(v);
    }
    const bool point = kind == "height" || kind == "smooth" || kind == "coarse" || kind == "slope";
    const bool segment = kind == "los" || kind == "segment" || kind == "intersect";
    // Height questions take x and y, a shadow takes one point of three numbers, and the segment
    // tests take two such points.
    if (!((point && a.size() == 2) || (kind == "shadow" && a.size() == 3) || (segment && a.size() == 6))) return 2;
    if (!openWhere(argv[1])) return 1;
    if (!loadTerrain(argv[2], argv[2], false)) {
        closeWhere();
        return 1;
    }
    if (kind == "height") printFixed("height", polytrn_GetHeight(a[0], a[1]));
    else if (kind == "smooth") printFixed("smooth height", polytrn_GetHeightSmooth(a[0], a[1]));
    else if (kind == "coarse") printFixed("coarse height", polytrn_GetCoarseHeight(a[0], a[1]));
    else if (kind == "slope") {
        i32 dx, dy;
        polytrn_GetSlope(a[0], a[1], &dx, &dy);
        printFixed("slope x", dx);
        printFixed("slope row", dy);
    } else if (kind == "shadow") {
        printFixed("shadow depth", polytrn_GetShadowDepth(a[0], a[1], a[2]));
        printFixed("smooth shadow depth", polytrn_GetShadowDepthSmooth(a[0], a[1], a[2]));
    } else {
        i32 hit[3] = {0, 0, 0};
        i32 r = kind == "los"       ? polytrn_LineOfSight(a.data(), a.data() + 3, hit)
                : kind == "segment" ? polytrn_TestSegmentHit(a.data(), a.data() + 3, hit)
                                    : polytrn_IntersectSegment(a.data(), a.data() + 3, hit);
        // The functions report differently: for `intersect` any value but 0 means clear, for the
        // other two only 1 does. The hit point is printed only when something was in the way.
        bool clear = kind == "intersect" ? r != 0 : r == 1;
        printf("%s: %d (%s)\n", kind.c_str(), r, clear ? "clear" : "hit");
        if (!clear) printf("hit %d %d %d (%.4f %.4f %.4f units)\n", hit[0], hit[1], hit[2], hit[0] / 65536.0,
                           hit[1] / 65536.0, hit[2] / 65536.0);
    }
    closeWhere();
    return 0;
}

const char kUsage[] =
    "usage: gunship-data terrain build SOURCE.txt OUT_DIR\n"
    "       gunship-data terrain info WHERE TERRAIN [ENVIRONMENT]\n"
    "       gunship-data terrain tile WHERE TERRAIN LEVEL ROW COLUMN\n"
    "       gunship-data terrain query WHERE TERRAIN height|smooth|coarse|slope X Y\n"
    "       gunship-data terrain query WHERE TERRAIN shadow X Y Z\n"
    "       gunship-data terrain query WHERE TERRAIN los|segment|intersect X Y Z X Y Z\n"
    "  WHERE is a folder or a .pff archive; positions are world units. The source's\n"
    "  keys are described at the top of tools/gunship-data/terrain_cmd.cpp.\n";

}  // namespace

// Picks the subcommand. info, tile and query get the arguments moved on by one, so their argv[0]
// is the subcommand's name and argv[1] is WHERE. Any result of 2 ends with the usage text.
int tool_Terrain(int argc, char** argv) {
    int rc = 2;
    if (argc == 4 && !strcmp(argv[1], "build")) rc = build(argv[2], argv[3], false);
    else if (argc >= 2 && !strcmp(argv[1], "info")) rc = info(argc - 1, argv + 1);
    else if (argc >= 2 && !strcmp(argv[1], "tile")) rc = tile(argc - 1, argv + 1);
    else if (argc >= 2 && !strcmp(argv[1], "query")) rc = query(argc - 1, argv + 1);
    if (rc == 2) fputs(kUsage, stderr);
    return rc;
}

int tool_Til(int argc, char** argv) {
    if (argc != 3 || strcmp(argv[1], "dump")) {
        fputs("usage: gunship-data til dump FILE.TIL\n", stderr);
        return 2;
    }
    // No ground is built here, so the first arena is 16 MiB instead of the 128 MiB the terrain
    // commands ask for.
    if (!tool_StartArenas(0x1000000, 0x100000, 0x100000)) return 1;
    int rc = 0;
    if (tiledata_Load(argv[2]) != 0) {
        printf("%s: refused (missing, wrong magic or a count that does not fit)\n", argv[2]);
        rc = 1;
    } else {
        printf("%s: %u entries\n", argv[2], tiledata_Data.count);
        for (u32 i = 0; i < tiledata_Data.count; i++) {
            TileEntry e = tiledata_GetEntry(i);
            printf("  %5u: x %9.4f y %9.4f  cell %3u  orientation %u\n", i, e.x / 65536.0, e.y / 65536.0, e.cell,
                   e.orientation);
        }
    }
    tiledata_Free();
    mem_Shutdown();
    return rc;
}

// Content build step: builds each .txt source in the terrain folder into one staging folder. A
// content tree without that folder is no error and gives 0. The first source that fails ends the
// step with 1.
int tool_BuildTerrains(const fs::path& src, const fs::path& out) {
    std::error_code ec;
    const fs::path dir = src / "terrain";
    if (!fs::exists(dir, ec)) return 0;
    std::vector<fs::path> sources;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".txt") sources.push_back(e.path());
    // A directory is listed in no fixed order. Sorting makes the step repeatable, and it matters
    // for the result: the sky maps and burn marks have the same names for each terrain, so the
    // seed of the last source built shapes the ones that remain.
    std::sort(sources.begin(), sources.end());
    fs::path stage;
    if (!tool_MakeArchiveStage(out, &stage)) return 1;
    for (const fs::path& p : sources)
        if (build(p, stage, true) != 0) return 1;
    return 0;
}
