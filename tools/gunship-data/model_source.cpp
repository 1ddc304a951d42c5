// The model source compiler: authored and raw forms into a model record, written with
// the game's 3DI writer.
#include "tools/gunship-data/model_source.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "render/animchan.h"
#include "render/m3di_write.h"
#include "render/model.h"

namespace {

// Used for degree-to-radian turns and for spacing points around rings, so the profile shapes and
// the rotations share one value.
constexpr double kPi = 3.14159265358979323846;
// Upper bound for the side and ring counts a source line may ask for. sidesFor clamps to it again
// after the level's detail factor, so a detail above 1 cannot push a ring past 256 sides.
constexpr int kMaxShapeSides = 256;

// --- errors and tokens ---

struct Failure {
    std::string what;
};

// One source line cut into words. Lines made by splitLines have at least one token, which is why
// the parsers read tokens[0] without a check. A default Line{} has number 0 and no tokens, and
// serves just to give fixed() something to report against.
struct Line {
    int number = 0;
    std::vector<std::string> tokens;
};

// Throws, so code after a call needs no return; the parsers lean on that for their final 'else'
// branches, and axisOf and materialFlag would otherwise fall through.
[[noreturn]] void failAt(const Line& l, const std::string& what) {
    throw Failure{std::to_string(l.number) + ": " + what};
}

// Counts physical lines from 1 but keeps just those with words on them, so the numbers in errors
// still match the text when blank and comment lines are dropped. A '#' cuts the line wherever it
// stands, even inside a word: "box#1" becomes "box".
std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> out;
    std::istringstream in(text);
    std::string s;
    int n = 0;
    while (std::getline(in, s)) {
        ++n;
        size_t hash = s.find('#');
        if (hash != std::string::npos) s.resize(hash);
        Line l;
        l.number = n;
        std::istringstream ts(s);
        std::string t;
        while (ts >> t) l.tokens.push_back(t);
        if (!l.tokens.empty()) out.push_back(std::move(l));
    }
    return out;
}

// Reads token i as a finite number. The whole token must be used up, so "1.5m" fails, as do "inf"
// and "nan", which strtod would accept. Later geometry code can therefore assume finite input.
double number(const Line& l, size_t i) {
    if (i >= l.tokens.size()) failAt(l, "'" + l.tokens[0] + "' needs more values");
    const std::string& s = l.tokens[i];
    char* end = nullptr;
    // strtod and strtoll report overflow through errno and do not clear it on success, so a stale
    // value from an earlier call would reject a good number.
    errno = 0;
    double v = strtod(s.c_str(), &end);
    if (s.empty() || *end || errno || !std::isfinite(v)) failAt(l, "'" + s + "' is not a number");
    return v;
}

// Reads a whole number and checks it against both ends of the range. Callers cast the result
// straight to narrow types such as i8 or u16, so the bounds they pass are what keeps those casts
// from losing bits.
i64 integer(const Line& l, size_t i, i64 low, i64 high) {
    if (i >= l.tokens.size()) failAt(l, "'" + l.tokens[0] + "' needs more values");
    const std::string& s = l.tokens[i];
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the C prefixes: "0x10" is 16, and a leading zero means octal, so "010" is 8.
    long long v = strtoll(s.c_str(), &end, 0);
    if (s.empty() || *end || errno || v < low || v > high)
        failAt(l, "'" + s + "' is not a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return v;
}

// Returns a reference into the line, so it lives just as long as the Line does. Like number and
// integer, it turns a missing token into an error at that line instead of reading past the end.
const std::string& word(const Line& l, size_t i) {
    if (i >= l.tokens.size()) failAt(l, "'" + l.tokens[0] + "' needs more values");
    return l.tokens[i];
}

// Packs the characters with the first one in the top byte, so "gnrc" gives 0x676E7263, the default
// of Authored::draw. The casts through u8 stop a character above 127 from sign-extending over the
// other bytes.
u32 tagCode(const Line& l, const std::string& t) {
    if (t.size() != 4) failAt(l, "'" + t + "' is not a four-character tag");
    return static_cast<u32>(static_cast<u8>(t[0])) << 24 | static_cast<u32>(static_cast<u8>(t[1])) << 16 |
           static_cast<u32>(static_cast<u8>(t[2])) << 8 | static_cast<u8>(t[3]);
}

// Converts to 16.16 fixed point by rounding to the nearest step: 1.5 becomes 98304. Values from
// -32768 up to just under 32768 fit. The test is made on the double before the cast, because
// casting an out-of-range double to an integer is undefined.
i32 fixed(const Line& l, double v) {
    double f = std::round(v * 65536.0);
    if (f < -2147483648.0 || f > 2147483647.0) failAt(l, "a value is out of range");
    return static_cast<i32>(f);
}

// --- storage for the record tree ---

struct Store {
    // Owns the arrays that the model record points to with raw pointers. The record is usable only
    // while this Store, and so the Builder that holds it, is alive.
    std::vector<std::shared_ptr<void>> blocks;
    // Returns n zeroed elements, or null for n of 0, so an empty list in the record has a null
    // pointer beside its zero count. Code that fills records relies on the zeroing and sets just
    // the fields that differ from 0.
    template <typename T>
    T* make(size_t n) {
        if (!n) return nullptr;
        std::shared_ptr<T[]> p(new T[n]());
        // The void pointer shares ownership with the typed array pointer, so the memory is still
        // released as an array of T although the list no longer knows the type.
        blocks.push_back(std::shared_ptr<void>(p, p.get()));
        return p.get();
    }
};

// --- geometry ---

struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(V3 a) { return std::sqrt(dot(a, a)); }
// A vector too short to have a direction gives +z instead of a division by nearly zero. Callers
// that care whether a face is degenerate must test the cross product's length themselves, since
// the result here always looks valid.
V3 unit(V3 a) {
    double n = length(a);
    return n > 1e-12 ? a * (1.0 / n) : V3{0, 0, 1};
}

// A rotation of the shape about its anchor: roll about x, then pitch (nose up) about y,
// then yaw about z.
struct Rot {
    // Row-major matrix applied to column vectors. It starts as the identity, so shapes without
    // turns keep their place.
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    V3 apply(V3 v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    // Builds Rz * Ry * Rx, so the roll acts on the shape first and the yaw last. Changing the
    // order of the products changes the result whenever two of the angles are not zero.
    static Rot of(double yawDeg, double pitchDeg, double rollDeg) {
        // Pitch is negated because a positive right-handed turn about y dips +x downward. With the
        // sign changed, pitch 90 takes +x to +z, which is nose up; yaw 90 takes +x to +y.
        const double y = yawDeg * kPi / 180, p = -pitchDeg * kPi / 180, r = rollDeg * kPi / 180;
        const double cy = cos(y), sy = sin(y), cp = cos(p), sp = sin(p), cr = cos(r), sr = sin(r);
        const double Rz[3][3] = {{cy, -sy, 0}, {sy, cy, 0}, {0, 0, 1}};
        const double Ry[3][3] = {{cp, 0, sp}, {0, 1, 0}, {-sp, 0, cp}};
        const double Rx[3][3] = {{1, 0, 0}, {0, cr, -sr}, {0, sr, cr}};
        Rot out;
        double t[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                t[i][j] = 0;
                for (int k = 0; k < 3; ++k) t[i][j] += Ry[i][k] * Rx[k][j];
            }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                out.m[i][j] = 0;
                for (int k = 0; k < 3; ++k) out.m[i][j] += Rz[i][k] * t[k][j];
            }
        return out;
    }
};

// A triangle corner in the source's world axes. Shape code fills the position, normal and
// coordinates, finishUv settles the texture and colour, and addTris sets the skin weight; makePrim
// later turns it into a vertex.
struct Corner {
    V3 p, n;
    double u = 0, v = 0;    // the shape's own coordinates, 0..1 over a face
    double mu = 0, mv = 0;  // the same in units, for tiling
    u32 colour = 0xFF000000;
    // The share of the group's own bone, from 1 down to 0; the rest goes to the blend bone.
    double weight = 1.0;
    int bone2 = -1;
};

struct Tri {
    Corner c[3];
};

// What shapes take from the group: the texture mapping and colour.
struct Paint {
    bool tile = false;
    double u0 = 0, v0 = 0, u1 = 1, v1 = 1;  // rectangle of the texture
    double su = 1, sv = 1;                  // tiling: repeats a unit
    // The vertex colour: the light the surface gives off itself (lamps, glowing
    // instruments), which the game adds to the lit colour; black gives off none.
    u32 colour = 0xFF000000;
    bool flat = false;  // faceted curved shapes
};

// Turns the shape's coordinates into final ones, in place, so it must run once for each corner. In
// tiling mode a 4-unit edge with su 0.5 gets u from 0 to 2. In rectangle mode u of 0.5 with u0
// 0.25 and u1 0.75 gives 0.5.
void finishUv(Corner& c, const Paint& p) {
    if (p.tile) {
        c.u = c.mu * p.su;
        c.v = c.mv * p.sv;
    } else {
        c.u = p.u0 + c.u * (p.u1 - p.u0);
        c.v = p.v0 + c.v * (p.v1 - p.v0);
    }
    c.colour = p.colour;
}

// A quad a, b, c, d counter-clockwise seen from outside, flat shaded.
void quadTris(std::vector<Tri>& out, const Corner& a, const Corner& b, const Corner& c, const Corner& d) {
    // The quad is split along a to c and both halves keep its counter-clockwise order, which
    // collision normals and makePrim's winding depend on.
    out.push_back(Tri{{a, b, c}});
    out.push_back(Tri{{a, c, d}});
}

// Leaves colour, weight and bone at their defaults; finishUv and addTris fill those in.
Corner corner(V3 p, V3 n, double u, double v, double mu, double mv) {
    Corner c;
    c.p = p;
    c.n = n;
    c.u = u;
    c.v = v;
    c.mu = mu;
    c.mv = mv;
    return c;
}

// Flat quad of four points, its own normal, texture across it.
void flatQuad(std::vector<Tri>& out, V3 a, V3 b, V3 c, V3 d, const Paint& paint) {
    // The normal comes from a, b, c, and if those lie on a line (a box side tapered until a meets
    // b, for instance) from a, c, d. The length test is needed because unit() would quietly return
    // +z for the collapsed triangle.
    V3 n = unit(cross(b - a, c - a));
    if (length(cross(b - a, c - a)) < 1e-12) n = unit(cross(c - a, d - a));
    // v runs from 1 along a-b to 0 along c-d, so a-b is the bottom edge of the picture. The tiling
    // v goes negative upward for the same reason: a quad 3 high has mv 0 at the bottom and -3 at
    // the top.
    const double w = length(b - a), h = length(d - a);
    Corner k[4] = {corner(a, n, 0, 1, 0, 0), corner(b, n, 1, 1, w, 0), corner(c, n, 1, 0, w, -h),
                   corner(d, n, 0, 0, 0, -h)};
    for (Corner& x : k) finishUv(x, paint);
    quadTris(out, k[0], k[1], k[2], k[3]);
}

}  // namespace

// --- the compiler ---

namespace {

// A rotation driven by a named animation channel: deg0 and deg1 are the angles at the two ends of
// the channel's range. channelSource converts them to the stored units.
struct Turn {
    int axis;  // 0 x, 1 y, 2 z (world)
    std::string channel;
    double deg0, deg1;
};

// A box-shaped collision volume turned about world z. The size is the full width along each side;
// buildCollision halves it.
struct Hull {
    u32 kind = 1, zone = 0;
    V3 centre, size;
    double yaw = 0;
};

// One group after its lines are run: node set-up, triangles to draw, and collision triangles. Its
// place in the level's list is its node index, and parents and blend bones must come earlier in
// that list.
struct SrcGroup {
    std::string name;
    int index = 0;
    std::string parentName;
    V3 pivot;
    double spin[3] = {0, 0, 0};  // turns a second about world x, y, z
    std::vector<Turn> turns;
    bool zxy = false;
    std::string scaleChannel;
    // Scale at the two ends of the channel, or a fixed scale in scale0 when scaleConst is set.
    double scale0 = 1, scale1 = 1;
    bool scaleConst = false;
    int face = 0;  // 1 full, 2 upright
    int rmatrix = 0;
    // Triangles by material and list (translucent in list B), with the bone blended toward.
    struct Batch {
        std::string material;
        bool listB = false;
        int bone2 = -1;
        std::vector<Tri> tris;
    };
    // Triangles that share material, list and blend bone are gathered in one batch, and each batch
    // becomes one primitive. Fewer changes of these three in the source therefore mean fewer
    // primitives.
    std::vector<Batch> batches;
    // Collision.
    bool collide = true;
    u32 hitFlags = 0;
    u8 surface = 0;
    bool breakable = false;
    // The material of the whole collision part, apart from the one on each triangle. The first
    // 'surface' line with a value other than 0 sets it, and 'partsurface' overrides it.
    u8 partMaterial = 0;
    std::vector<std::pair<std::vector<Tri>, std::pair<u32, u8>>> collision;  // triangles with flags, material
    std::vector<Hull> hulls;
};

struct SrcMirror {
    std::string material;
    V3 q[4];
};

struct SrcProjector {
    std::string material;
    V3 at, dir;
    double size = 1;
};

// One level of detail. parseLevel fills the settings and raw group lines, and parseAuthored runs
// those lines into 'groups' after the whole file has been read.
struct SrcLevel {
    int number = 0;
    u32 draw = 0;
    bool hasDraw = false;
    double detail = 1;
    int like = -1;
    i16 frameCount = 0, framePeriod = 0;
    // Groups are kept as source lines, not geometry, so that a level which is "like" this one can
    // run them again with its own detail factor and get rounder or coarser shapes.
    std::vector<std::vector<Line>> groupLines;
    std::vector<SrcGroup> groups;
    std::vector<SrcMirror> mirrors;
    std::vector<SrcProjector> projectors;
    // Kept for the error about too many groups, which is found after the level's lines have been
    // left behind.
    int lineNumber = 0;
};

// The fixed part of a material is in 'm'. Names of other materials and of channels stay as text
// here, because their positions are not known until buildLevel lays out each level.
struct SrcMaterial {
    std::string name;
    ModelMaterial m{};
    bool translucent = false;
    std::string layer;               // the second-layer material that follows it
    std::vector<std::string> frames;  // the frame materials that follow it
    std::string channels[4];          // texU, texV, colour, alpha channel names
};

struct SrcTexture {
    i16 id;
    std::string name, name2;
    u16 flags = 0;
    i16 w = 64, h = 64;
};

struct SrcPoint {
    std::string name;
    V3 p, dir;
    std::string part;
    int line = 0;
};

// The parsed authored file. Materials, points and OBJ-style lists belong to the whole file, and
// groups are run after all of it is read, so a material or a 'v' line may stand below the level
// that uses it.
struct Authored {
    std::string name;
    u8 mesh = M3DI_MESH_PLAIN;
    i32 revision = M3DI_REVISION;
    bool hasRadius = false, hasExtent = false;
    double radius = 0, halfWidth = 0, halfHeight = 0, lowest = 0;
    double switchSize[4] = {0, 0, 0, 0};
    u32 draw = 0x676E7263;  // "gnrc"
    bool tangents = false;
    std::vector<SrcTexture> textures;
    std::map<std::string, SrcMaterial> materials;
    std::vector<SrcPoint> points;
    std::vector<V3> snaps;
    std::vector<SrcLevel> levels;
    // OBJ-like lines: one list for the whole file.
    std::vector<V3> v, vn;
    std::vector<std::pair<double, double>> vt;
};

// The position in this table is the stored surface number: "dirt" is 1, "metal" is 14. Entries may
// be added at the end, but moving one changes the meaning of every name after it.
const char* const kSurfaces[] = {"obj",      "dirt", "grass", "snow", "cement",    "sand",  "packeddirt",
                                 "water",    "railroad", "mud", "ice", "quicksand", "stone", "wood",
                                 "metal",    "glass", "cloth", "foliage", "hmetal", "flesh"};

// Takes a surface name or, if the name is not in the table, a number from 0 to 255. The number is
// read from token 1 of the line, so s must be that token.
u8 surfaceOf(const Line& l, const std::string& s) {
    for (u8 i = 0; i < sizeof kSurfaces / sizeof *kSurfaces; ++i)
        if (s == kSurfaces[i]) return i;
    return static_cast<u8>(integer(l, 1, 0, 255));
}

// --- materials ---

u32 materialFlag(const Line& l, const std::string& f) {
    static const std::pair<const char*, u32> names[] = {
        {"nocull", MAT_NO_CULL}, {"alphatest", MAT_ALPHA_TEST_GT}, {"alphatestle", MAT_ALPHA_TEST_LE},
        {"clamp", MAT_CLAMP0},   {"frames", MAT_FRAME_ANIM},       {"nodiffuse", MAT_NO_DIFFUSE},
        {"shader", MAT_SHADER},  {"nodepthwrite", MAT_NO_DEPTH_WRITE}, {"nodepthtest", MAT_NO_DEPTH_TEST},
    };
    // Names are tried first; other words are read as a number in C notation, so a flag without a
    // name can be given as 0x... and is OR-ed in with the rest.
    for (const auto& n : names)
        if (f == n.first) return n.second;
    char* end = nullptr;
    unsigned long v = strtoul(f.c_str(), &end, 0);
    if (f.empty() || *end) failAt(l, "'" + f + "' is not a material flag");
    return static_cast<u32>(v);
}

u8 byteOf(const Line& l, size_t i) { return static_cast<u8>(integer(l, i, 0, 255)); }

// Reads a value source whose index is either a number or an animation channel's name. For a name
// the index is left at 0 and the name is handed back through 'channel'; buildLevel fills the index
// when it knows the channel's place among the model's registers.
ValueSource sourceOf(const Line& l, std::string* channel) {
    // KIND INDEX|CHANNEL SPEED MIN MAX
    ValueSource v{};
    v.kind = byteOf(l, 1);
    const std::string& idx = word(l, 2);
    // A name is accepted just for kinds above 112, and a word starting with a digit is always
    // taken as a number. For lower kinds a name reaches byteOf and fails as not a whole number.
    if (v.kind > 112 && !(idx[0] >= '0' && idx[0] <= '9')) {
        *channel = idx;
    } else {
        v.index = v.fileIndex = byteOf(l, 2);
    }
    v.speed = static_cast<u16>(integer(l, 3, 0, 65535));
    v.minimum = static_cast<i16>(integer(l, 4, -32768, 32767));
    v.maximum = static_cast<i16>(integer(l, 5, -32768, 32767));
    return v;
}

// Reads a material block and leaves i on its 'end' line, so the caller's loop steps past it.
// Fields are applied in order and a later line overrides an earlier one, which matters where one
// keyword also changes a stage.
void parseMaterial(Authored& a, const std::vector<Line>& lines, size_t& i) {
    const Line& head = lines[i];
    SrcMaterial mat;
    mat.name = word(head, 1);
    ModelMaterial& m = mat.m;
    m.alpha = 255;
    m.stage0 = 1;
    m.stage1 = 1;
    for (auto& t : m.textureId) t = -1;
    m.layerTextureId = -1;
    for (++i; i < lines.size(); ++i) {
        const Line& l = lines[i];
        const std::string& k = l.tokens[0];
        if (k == "end") break;
        if (k == "flags") {
            for (size_t j = 1; j < l.tokens.size(); ++j) m.flags |= materialFlag(l, l.tokens[j]);
        } else if (k == "colour" || k == "colour0" || k == "colour1" || k == "colour2") {
            u8 rgb[3] = {byteOf(l, 1), byteOf(l, 2), byteOf(l, 3)};
            // "colour" sets all three colour rows, while "colour0" to "colour2" set one: the digit
            // is the seventh character, so "colour1" gives from = to = 1. A general "colour"
            // placed after a numbered one overwrites it.
            int from = k == "colour" ? 0 : k[6] - '0', to = k == "colour" ? 2 : from;
            for (int s = from; s <= to; ++s) memcpy(m.rgb[s], rgb, 3);
        } else if (k == "texture") {
            i8 id = static_cast<i8>(integer(l, 1, 0, 127));
            // The first id fills the texture slots and up to two more ids replace slots 1 and 2:
            // "texture 4 5" leaves slot 1 at 5 and the others at 4. It also sets stage0 to 2, so a
            // 'stage0' line meant to differ has to follow.
            for (auto& t : m.textureId) t = id;
            for (size_t j = 2; j < l.tokens.size() && j < 4; ++j)
                m.textureId[j - 1] = static_cast<i8>(integer(l, j, -1, 127));
            m.stage0 = 2;
        } else if (k == "layertexture") {
            m.layerTextureId = static_cast<i8>(integer(l, 1, -1, 127));
            m.stage1 = 2;
        } else if (k == "stage0") {
            m.stage0 = byteOf(l, 1);
        } else if (k == "stage1") {
            m.stage1 = byteOf(l, 1);
        } else if (k == "alpha") {
            // Also sets stage1 back to 1, so the order of 'alpha', 'layertexture' and 'stage1'
            // lines decides which stage1 value remains.
            m.alpha = byteOf(l, 1);
            m.stage1 = 1;
        } else if (k == "alpharef") {
            m.alphaRef = byteOf(l, 1);
        } else if (k == "blend") {
            m.blend = static_cast<u8>(integer(l, 1, 0, 5));
        } else if (k == "translucent") {
            mat.translucent = true;
        } else if (k == "envcolour") {
            m.envColour = static_cast<u32>(integer(l, 1, 0, 0xFFFFFFFFll));
        } else if (k == "pass") {
            m.pass = byteOf(l, 1);
        } else if (k == "extra") {
            m.extra = byteOf(l, 1);
        } else if (k == "shaderkind") {
            m.shaderKind = static_cast<u8>(integer(l, 1, 0, 6));
        } else if (k == "layer") {
            mat.layer = word(l, 1);
            // Marks that a second layer is present; levelMaterials places the named material
            // directly after this one in the level's table.
            m.layer = 1;
        } else if (k == "frames") {
            // frames VAR TIME NAME... : this material and the ones named, selected by a
            // model variable.
            m.flags |= MAT_FRAME_ANIM;
            m.frameVar = static_cast<i8>(integer(l, 1, 0, 15));
            m.frameTime = m.fileFrameTime = static_cast<i16>(integer(l, 2, 0, 32767));
            for (size_t j = 3; j < l.tokens.size(); ++j) mat.frames.push_back(l.tokens[j]);
            // The material itself is the first frame, so two further names give a count of 3.
            // levelMaterials puts the named ones behind it.
            m.frameCount = static_cast<i8>(1 + mat.frames.size());
        } else if (k == "texu") {
            m.texU = sourceOf(l, &mat.channels[0]);
        } else if (k == "texv") {
            m.texV = sourceOf(l, &mat.channels[1]);
        } else if (k == "alphasrc") {
            m.alphaSrc = sourceOf(l, &mat.channels[3]);
        } else if (k == "coloursrc") {
            // KIND INDEX|CHANNEL SPEED RRGGBB RRGGBB
            m.colourSrc.kind = byteOf(l, 1);
            const std::string& idx = word(l, 2);
            if (m.colourSrc.kind > 112 && !(idx[0] >= '0' && idx[0] <= '9')) mat.channels[2] = idx;
            else m.colourSrc.index = m.colourSrc.fileIndex = byteOf(l, 2);
            m.colourSrc.speed = static_cast<u16>(integer(l, 3, 0, 65535));
            m.colourSrc.colourA = static_cast<u32>(integer(l, 4, 0, 0xFFFFFF));
            m.colourSrc.colourB = static_cast<u32>(integer(l, 5, 0, 0xFFFFFF));
        } else {
            failAt(l, "'" + k + "' is not a material field");
        }
    }
    if (i >= lines.size()) failAt(head, "material '" + mat.name + "' has no end");
    if (a.materials.count(mat.name)) failAt(head, "material '" + mat.name + "' is defined twice");
    // Packed as 0xRRGGBB from the first colour row. It is done after the loop so that it reflects
    // the last colour line, wherever that stood.
    m.fileColour = static_cast<u32>(m.rgb[0][0]) << 16 | static_cast<u32>(m.rgb[0][1]) << 8 | m.rgb[0][2];
    a.materials[mat.name] = mat;
}

// --- groups: shapes and node set-up ---

struct GroupCtx {
    // The running state of a group while its lines are executed. Statements such as 'material',
    // 'uv' and 'blend' change it, and each shape reads it as it stands then, so a change affects
    // later shapes but not earlier ones.
    Authored& a;
    SrcLevel& level;
    SrcGroup& g;
    Paint paint;
    std::string material;
    bool listB = false;
    int bone2 = -1;
    int blendAxis = 2;
    double blendFrom = 0, blendTo = 0;
    bool doubleSided = false;
};

// Applies the level's detail to a side count: 12 sides at detail 0.5 become 6. Three is the floor
// because fewer points do not enclose an area.
int sidesFor(const GroupCtx& c, double n) {
    int s = static_cast<int>(std::lround(n * c.level.detail));
    return std::clamp(s, 3, kMaxShapeSides);
}

struct ShapeOpts {
    Rot rot;
    bool hasRot = false;
    double yaw = 0, pitch = 0, roll = 0;
    // The last level number in which the shape still appears. The default 3 keeps it in all
    // levels; "lod 0" keeps it in the finest alone.
    int lod = 3;
    bool doubleSided = false;
    std::map<std::string, std::vector<double>> extra;
};

// Reads the keywords after a shape's own values: yaw, pitch, roll, lod, double, and the
// shape's own options (name with their value counts).
ShapeOpts shapeOpts(const Line& l, size_t from, const std::map<std::string, int>& own) {
    ShapeOpts o;
    for (size_t i = from; i < l.tokens.size();) {
        const std::string& k = l.tokens[i];
        if (k == "yaw" || k == "pitch" || k == "roll") {
            double v = number(l, i + 1);
            (k == "yaw" ? o.yaw : k == "pitch" ? o.pitch : o.roll) = v;
            i += 2;
        } else if (k == "lod") {
            o.lod = static_cast<int>(integer(l, i + 1, 0, 3));
            i += 2;
        } else if (k == "double") {
            o.doubleSided = true;
            ++i;
        } else if (own.count(k)) {
            int n = own.at(k);
            std::vector<double> vals;
            for (int j = 0; j < n; ++j) vals.push_back(number(l, i + 1 + j));
            o.extra[k] = vals;
            i += 1 + n;
        } else {
            failAt(l, "'" + k + "' is not an option of '" + l.tokens[0] + "'");
        }
    }
    // The turn is built after the loop, so the order in which yaw, pitch and roll are written does
    // not matter.
    o.rot = Rot::of(o.yaw, o.pitch, o.roll);
    return o;
}

// The common exit of the shapes: makes back faces, sets skin weights, files the triangles under a
// batch and, in level 0, records them for collision with the hit flags and surface in force now.
void addTris(GroupCtx& c, std::vector<Tri> tris, bool doubleSided) {
    if (c.material.empty()) throw Failure{"a shape comes before any 'material' in group '" + c.g.name + "'"};
    if (doubleSided || c.doubleSided) {
        // The count is taken before the loop since the loop appends to the same vector. Copying t
        // out of the vector first matters too, as push_back may move the elements. Swapping two
        // corners reverses the winding, and the normal is negated to match.
        size_t n = tris.size();
        for (size_t i = 0; i < n; ++i) {
            Tri t = tris[i];
            std::swap(t.c[1], t.c[2]);
            for (Corner& k : t.c) k.n = k.n * -1.0;
            tris.push_back(t);
        }
    }
    // Skin weights: toward the blend bone along the axis.
    for (Tri& t : tris)
        for (Corner& k : t.c) {
            k.bone2 = c.bone2;
            if (c.bone2 >= 0) {
                double coord = c.blendAxis == 0 ? k.p.x : c.blendAxis == 1 ? k.p.y : k.p.z;
                // The blend runs linearly along one axis: from 0 to 2, a corner at 0.5 has f 0.25
                // and keeps weight 0.75 on its own bone. Outside the span it is clamped, and a
                // span of no length keeps the full weight instead of dividing by zero.
                double f = c.blendTo == c.blendFrom ? 0.0 : (coord - c.blendFrom) / (c.blendTo - c.blendFrom);
                k.weight = 1.0 - std::clamp(f, 0.0, 1.0);
            }
        }
    SrcGroup::Batch* b = nullptr;
    // Looks for a batch with the same material, list and bone, so returning to an earlier material
    // adds to its batch and does not start a new one.
    for (SrcGroup::Batch& x : c.g.batches)
        if (x.material == c.material && x.listB == c.listB && x.bone2 == c.bone2) b = &x;
    if (!b) {
        c.g.batches.push_back(SrcGroup::Batch{c.material, c.listB, c.bone2, {}});
        b = &c.g.batches.back();
    }
    b->tris.insert(b->tris.end(), tris.begin(), tris.end());
    // Collision is taken from level 0 alone. Back faces added above are included, and the flags
    // are copied for each shape, so one group can mix surfaces.
    if (c.g.collide && c.level.number == 0) c.g.collision.push_back({tris, {c.g.hitFlags, c.g.surface}});
}

V3 place(const ShapeOpts& o, V3 anchor, V3 local) { return anchor + o.rot.apply(local); }

// Builds a box from eight corners. Taper scales the top's x and y, and shear slides the top; both
// act before the rotation, in the box's own frame.
void shapeBox(GroupCtx& c, const Line& l) {
    V3 ctr{number(l, 1), number(l, 2), number(l, 3)};
    V3 s{number(l, 4), number(l, 5), number(l, 6)};
    ShapeOpts o = shapeOpts(l, 7, {{"taper", 2}, {"shear", 2}, {"open", 1}});
    double tx = 1, ty = 1, shx = 0, shy = 0;
    if (o.extra.count("taper")) tx = o.extra["taper"][0], ty = o.extra["taper"][1];
    if (o.extra.count("shear")) shx = o.extra["shear"][0], shy = o.extra["shear"][1];
    int open = o.extra.count("open") ? static_cast<int>(o.extra["open"][0]) : 0;  // bits: 1 bottom, 2 top
    // The corner number is three bits: 1 for +x, 2 for +y, 4 for the top. Corner 5 is therefore
    // +x, -y, top. The face table below uses the same numbering.
    auto at = [&](int i) {
        bool top = i & 4;
        double fx = top ? tx : 1, fy = top ? ty : 1;
        V3 p{(i & 1 ? 0.5 : -0.5) * s.x * fx + (top ? shx : 0), (i & 2 ? 0.5 : -0.5) * s.y * fy + (top ? shy : 0),
             (top ? 0.5 : -0.5) * s.z};
        return place(o, ctr, p);
    };
    std::vector<Tri> tris;
    // Sides from their bottom-left corner seen from outside, so textures stand upright.
    const int faces[6][4] = {{2, 0, 4, 6}, {1, 3, 7, 5}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (int f = 0; f < 6; ++f) {
        // Faces 4 and 5 are the bottom and the top, so "open 3" leaves just the four sides.
        if ((f == 4 && (open & 1)) || (f == 5 && (open & 2))) continue;
        const int* q = faces[f];
        V3 a = at(q[0]), b = at(q[1]), cc = at(q[2]), d = at(q[3]);
        // A face whose two halves both have no area is dropped: with "taper 0 0" the top shrinks
        // to a point and disappears, while the sides stay because one of their triangles still has
        // area.
        if (length(cross(b - a, cc - a)) < 1e-12 && length(cross(cc - a, d - a)) < 1e-12) continue;
        flatQuad(tris, a, b, cc, d, c.paint);
    }
    // Compared with the level number, so "lod 1" builds the shape in levels 0 and 1 and skips it
    // in 2 and 3. The line is still parsed in full, so its errors show in any level.
    if (o.lod >= c.level.number) addTris(c, tris, o.doubleSided);
}

// A ring of n points about the local axis (local z), radius rx, ry, at height h.
V3 ringPoint(double rx, double ry, double h, int i, int n) {
    // Angle 0 is on local +x and i counts counter-clockwise seen from +z. Point n falls back on
    // point 0, which revolve uses to close the ring.
    double t = 2 * kPi * i / n;
    return {rx * cos(t), ry * sin(t), h};
}

// Surface of revolution about local z from a profile of (radius, height) pairs; radius
// scaled by sx, sy across.
void revolve(GroupCtx& c, const ShapeOpts& o, V3 base, int axis, const std::vector<std::pair<double, double>>& prof,
             int sides, double sx, double sy, bool capEnds) {
    // The local frame: the shape's axis becomes local z.
    auto toLocal = [&](V3 p) -> V3 {
        if (axis == 0) return {p.z, p.x, p.y};  // local z along x
        if (axis == 1) return {p.y, p.z, p.x};  // local z along y
        return p;
    };
    std::vector<Tri> tris;
    const size_t rings = prof.size();
    double along = 0;
    // Distance along the profile, used for v so that the texture is spread by length and not by
    // point count. Points (1,0), (1,3), (0,3) lie at 0, 3 and 4, giving v of 1, 0.25 and 0.
    std::vector<double> alongAt(rings, 0.0);
    for (size_t r = 1; r < rings; ++r) {
        along += std::hypot(prof[r].first - prof[r - 1].first, prof[r].second - prof[r - 1].second);
        alongAt[r] = along;
    }
    auto point = [&](size_t r, int i) {
        V3 q = ringPoint(prof[r].first * sx, prof[r].first * sy, prof[r].second, i, sides);
        return place(o, base, toLocal(q));
    };
    // Smooth normals from the profile's slope.
    auto normal = [&](size_t r, int i, size_t seg) {
        size_t r0 = seg, r1 = seg + 1;
        double dr = prof[r1].first - prof[r0].first, dh = prof[r1].second - prof[r0].second;
        if (!c.paint.flat && rings > 2) {
            size_t a = r > 0 ? r - 1 : r, b = r + 1 < rings ? r + 1 : r;
            dr = prof[b].first - prof[a].first;
            dh = prof[b].second - prof[a].second;
        }
        double t = 2 * kPi * i / sides;
        // Normals scale the opposite way to positions: a surface stretched along x by sx has less
        // x in its normal, so x is multiplied by sy and y by sx. The height part gets the larger
        // scale to keep the proportions when both are equal.
        V3 radial{cos(t) * sy, sin(t) * sx, 0};
        V3 n = unit(V3{radial.x * dh, radial.y * dh, -dr * std::max(sx, sy)});
        (void)r;
        return unit(o.rot.apply(toLocal(n)));
    };
    // Tiled u uses the first profile point's radius for the whole surface, so a taper does not
    // change the number of repeats around it. A radius of 2 gives about 12.57 units around. The
    // floor of 0.01 keeps the width above zero.
    const double circumference = 2 * kPi * std::max(prof[0].first, 0.01);
    for (size_t r = 0; r + 1 < rings; ++r) {
        for (int i = 0; i < sides; ++i) {
            // The last side runs to point 'sides', in the same place as point 0 but with u of 1 in
            // place of 0. That gives the seam its own vertices, so the texture does not run
            // backward over the last side.
            V3 a = point(r, i), b = point(r, i + 1), cc = point(r + 1, i + 1), d = point(r + 1, i);
            Corner k[4];
            const double u0 = static_cast<double>(i) / sides, u1 = static_cast<double>(i + 1) / sides;
            const double v0 = along > 0 ? 1 - alongAt[r] / along : 1, v1 = along > 0 ? 1 - alongAt[r + 1] / along : 0;
            // Faceted mode takes one normal for each quad, from its second half if the first has
            // collapsed at a zero radius; smooth mode asks for a normal at each corner.
            if (c.paint.flat) {
                V3 n = unit(cross(b - a, cc - a));
                if (length(cross(b - a, cc - a)) < 1e-12) n = unit(cross(cc - a, d - a));
                k[0] = corner(a, n, u0, v0, u0 * circumference, -alongAt[r]);
                k[1] = corner(b, n, u1, v0, u1 * circumference, -alongAt[r]);
                k[2] = corner(cc, n, u1, v1, u1 * circumference, -alongAt[r + 1]);
                k[3] = corner(d, n, u0, v1, u0 * circumference, -alongAt[r + 1]);
            } else {
                k[0] = corner(a, normal(r, i, r), u0, v0, u0 * circumference, -alongAt[r]);
                k[1] = corner(b, normal(r, i + 1, r), u1, v0, u1 * circumference, -alongAt[r]);
                k[2] = corner(cc, normal(r + 1, i + 1, r), u1, v1, u1 * circumference, -alongAt[r + 1]);
                k[3] = corner(d, normal(r + 1, i, r), u0, v1, u0 * circumference, -alongAt[r + 1]);
            }
            for (Corner& x : k) finishUv(x, c.paint);
            // Degenerate rings (radius 0) give triangles.
            if (prof[r].first <= 1e-9) tris.push_back(Tri{{k[0], k[2], k[3]}});
            else if (prof[r + 1].first <= 1e-9) tris.push_back(Tri{{k[0], k[1], k[2]}});
            else quadTris(tris, k[0], k[1], k[2], k[3]);
        }
    }
    // Closes the two ends with fans around the axis. An end that has already come to a point is
    // skipped, so a cone gets one cap and a full sphere none.
    if (capEnds) {
        for (int end = 0; end < 2; ++end) {
            size_t r = end ? rings - 1 : 0;
            if (prof[r].first <= 1e-9) continue;
            // The cap has its own centre and a flat normal, down at the start and up at the end.
            // Its rim corners are not shared with the sides, whose normals point elsewhere, so the
            // edge stays sharp.
            V3 ctr = place(o, base, toLocal(V3{0, 0, prof[r].second}));
            V3 n = unit(o.rot.apply(toLocal(V3{0, 0, end ? 1.0 : -1.0})));
            for (int i = 0; i < sides; ++i) {
                V3 a = point(r, i), b = point(r, i + 1);
                auto capUv = [&](V3 p, Corner& k) {
                    V3 q = p - ctr;
                    double rr = std::max(prof[r].first, 1e-6);
                    V3 lq = toLocal(q);
                    (void)lq;
                    double t0 = 2 * kPi * i / sides;
                    (void)t0;
                    // Maps the cap as a disc within the texture: the rim at the shape's own +x has
                    // u 1, the centre 0.5. Dividing by the scaled radius makes a stretched cap
                    // still fill the square. The tiling pair below keeps plain distances instead.
                    k.u = 0.5 + 0.5 * dot(q, unit(o.rot.apply(toLocal(V3{1, 0, 0})))) / (rr * sx);
                    k.v = 0.5 - 0.5 * dot(q, unit(o.rot.apply(toLocal(V3{0, 1, 0})))) / (rr * sy);
                    k.mu = dot(q, unit(o.rot.apply(toLocal(V3{1, 0, 0}))));
                    k.mv = -dot(q, unit(o.rot.apply(toLocal(V3{0, 1, 0}))));
                };
                Corner kc = corner(ctr, n, 0.5, 0.5, 0, 0), ka = corner(a, n, 0, 0, 0, 0), kb = corner(b, n, 0, 0, 0, 0);
                capUv(ctr, kc);
                capUv(a, ka);
                capUv(b, kb);
                for (Corner* x : {&kc, &ka, &kb}) finishUv(*x, c.paint);
                // The end caps face opposite ways, so their triangles run in opposite orders
                // around the ring.
                if (end) tris.push_back(Tri{{kc, ka, kb}});
                else tris.push_back(Tri{{kc, kb, ka}});
            }
        }
    }
    if (o.lod >= c.level.number) addTris(c, tris, o.doubleSided);
}

int axisOf(const Line& l, const std::string& s) {
    if (s == "x") return 0;
    if (s == "y") return 1;
    if (s == "z") return 2;
    failAt(l, "'" + s + "' is not an axis (x, y or z)");
}

// Serves both cylinder and cone, which differ just in the default top radius: r or 0. An explicit
// "top" overrides either.
void shapeCylinder(GroupCtx& c, const Line& l, bool cone) {
    // cylinder X Y Z R LENGTH [axis A] [sides N] [top R2] [scale SX SY] [nocap]
    // cylinder X Y Z R to X1 Y1 Z1 [...]: from one point to the other.
    V3 base{number(l, 1), number(l, 2), number(l, 3)};
    double r = number(l, 4), len = 0;
    // First token after the shape's own values: index 6 when token 5 is a length, 9 when it is
    // "to" and an end point follows.
    size_t i = 6;
    bool toPoint = word(l, 5) == "to";
    V3 dir{0, 0, 1};
    if (toPoint) {
        V3 end{number(l, 6), number(l, 7), number(l, 8)};
        dir = end - base;
        len = length(dir);
        if (len < 1e-9) failAt(l, "a cylinder's two ends are the same point");
        dir = dir * (1.0 / len);
        i = 9;
    } else {
        len = number(l, 5);
    }
    int axis = 2, sides = 12;
    double top = cone ? 0.0 : r, sx = 1, sy = 1;
    bool cap = true;
    std::vector<std::string> rest;
    // Words this shape does not know are collected in a copy of the line, behind the shape's name,
    // and passed to shapeOpts. The copy keeps the line number, so a bad option is still reported
    // at the right place.
    Line opts = l;
    opts.tokens.clear();
    opts.tokens.push_back(l.tokens[0]);
    while (i < l.tokens.size()) {
        const std::string& k = l.tokens[i];
        if (k == "axis") axis = axisOf(l, word(l, i + 1)), i += 2;
        else if (k == "sides") sides = static_cast<int>(integer(l, i + 1, 3, kMaxShapeSides)), i += 2;
        else if (k == "top") top = number(l, i + 1), i += 2;
        else if (k == "scale") sx = number(l, i + 1), sy = number(l, i + 2), i += 3;
        else if (k == "nocap") cap = false, ++i;
        else opts.tokens.push_back(l.tokens[i++]);
    }
    ShapeOpts o = shapeOpts(opts, 1, {});
    if (toPoint) {
        // The turn that takes local z to the direction: about y by its tilt, then about z.
        const double tilt = acos(std::clamp(dir.z, -1.0, 1.0)), head = atan2(dir.y, dir.x);
        const double ct = cos(tilt), st = sin(tilt), ch = cos(head), sh = sin(head);
        const double m[3][3] = {{ch * ct, -sh, ch * st}, {sh * ct, ch, sh * st}, {-st, 0, ct}};
        memcpy(o.rot.m, m, sizeof m);
        axis = 2;
    }
    revolve(c, o, base, axis, {{r, 0.0}, {top, len}}, sidesFor(c, sides), sx, sy, cap);
}

// Builds a profile along a circle of latitude steps and revolves it. The third scale stretches the
// heights; the first two go to revolve.
void shapeSphere(GroupCtx& c, const Line& l) {
    // sphere X Y Z R [sides N] [rings M] [scale SX SY SZ] [axis A] [from LAT] [to LAT]
    V3 ctr{number(l, 1), number(l, 2), number(l, 3)};
    double r = number(l, 4), sx = 1, sy = 1, sz = 1, from = -90, to = 90;
    int sides = 12, rings = 8, axis = 2;
    Line opts = l;
    opts.tokens.resize(1);
    for (size_t i = 5; i < l.tokens.size();) {
        const std::string& k = l.tokens[i];
        if (k == "sides") sides = static_cast<int>(integer(l, i + 1, 3, kMaxShapeSides)), i += 2;
        else if (k == "rings") rings = static_cast<int>(integer(l, i + 1, 2, kMaxShapeSides)), i += 2;
        else if (k == "scale") sx = number(l, i + 1), sy = number(l, i + 2), sz = number(l, i + 3), i += 4;
        else if (k == "axis") axis = axisOf(l, word(l, i + 1)), i += 2;
        else if (k == "from") from = number(l, i + 1), i += 2;
        else if (k == "to") to = number(l, i + 1), i += 2;
        else opts.tokens.push_back(l.tokens[i++]);
    }
    ShapeOpts o = shapeOpts(opts, 1, {});
    // Detail also thins the rings, with 2 as the floor: 8 rings at 0.5 become 4, at 45 degrees
    // each for a full sphere.
    int n = std::max(2, static_cast<int>(std::lround(rings * c.level.detail)));
    std::vector<std::pair<double, double>> prof;
    for (int k = 0; k <= n; ++k) {
        double lat = (from + (to - from) * k / n) * kPi / 180;
        double rr = r * cos(lat);
        // cos of 90 degrees does not come out exactly 0, so the poles are set to 0; revolve then
        // makes triangles there and leaves out the caps.
        if (std::fabs(rr) < 1e-9) rr = 0;
        prof.push_back({rr, r * sin(lat) * sz});
    }
    // Cut spheres are asked for caps. Where just one end is cut the other still has radius 0, and
    // revolve skips its cap.
    revolve(c, o, ctr, axis, prof, sidesFor(c, sides), sx, sy, from > -90 || to < 90);
}

// Takes the profile from the line itself as pairs of radius and height. List the heights rising to
// have the surface face outward.
void shapeLathe(GroupCtx& c, const Line& l) {
    // lathe X Y Z AXIS SIDES r h r h ... [scale SX SY] [cap] [options]
    V3 base{number(l, 1), number(l, 2), number(l, 3)};
    int axis = axisOf(l, word(l, 4));
    int sides = static_cast<int>(integer(l, 5, 3, kMaxShapeSides));
    std::vector<std::pair<double, double>> prof;
    size_t i = 6;
    double sx = 1, sy = 1;
    bool cap = false;
    // Pairs are read while a token starts like a number, so the first option word ends the
    // profile. A number written with a leading '+' is not recognised and also ends it.
    while (i + 1 < l.tokens.size() && (isdigit(static_cast<unsigned char>(l.tokens[i][0])) || l.tokens[i][0] == '-' ||
                                       l.tokens[i][0] == '.')) {
        prof.push_back({number(l, i), number(l, i + 1)});
        i += 2;
    }
    if (prof.size() < 2) failAt(l, "a lathe needs two profile points or more");
    Line opts = l;
    opts.tokens.resize(1);
    while (i < l.tokens.size()) {
        const std::string& k = l.tokens[i];
        if (k == "scale") sx = number(l, i + 1), sy = number(l, i + 2), i += 3;
        else if (k == "cap") cap = true, ++i;
        else opts.tokens.push_back(l.tokens[i++]);
    }
    ShapeOpts o = shapeOpts(opts, 1, {});
    revolve(c, o, base, axis, prof, sidesFor(c, sides), sx, sy, cap);
}

void shapeDisc(GroupCtx& c, const Line& l) {
    // disc X Y Z R [axis A] [sides N] [hole R0]: facing along +axis
    V3 ctr{number(l, 1), number(l, 2), number(l, 3)};
    double r = number(l, 4), hole = 0;
    int axis = 2, sides = 16;
    Line opts = l;
    opts.tokens.resize(1);
    for (size_t i = 5; i < l.tokens.size();) {
        const std::string& k = l.tokens[i];
        if (k == "axis") axis = axisOf(l, word(l, i + 1)), i += 2;
        else if (k == "sides") sides = static_cast<int>(integer(l, i + 1, 3, kMaxShapeSides)), i += 2;
        else if (k == "hole") hole = number(l, i + 1), i += 2;
        else opts.tokens.push_back(l.tokens[i++]);
    }
    ShapeOpts o = shapeOpts(opts, 1, {});
    // An annulus from the hole out, facing +axis: the profile runs outward at one height
    // (normal up).
    revolve(c, o, ctr, axis, {{r, 0.0}, {hole, 0.0}}, sidesFor(c, sides), 1, 1, false);
}

// Takes four corners in absolute coordinates, counter-clockwise from the visible side. The first
// edge is the bottom of the texture. Rotation options are accepted but the points are used as
// given.
void shapeQuad(GroupCtx& c, const Line& l) {
    V3 p[4];
    for (int k = 0; k < 4; ++k) p[k] = V3{number(l, 1 + 3 * k), number(l, 2 + 3 * k), number(l, 3 + 3 * k)};
    ShapeOpts o = shapeOpts(l, 13, {});
    std::vector<Tri> tris;
    flatQuad(tris, p[0], p[1], p[2], p[3], c.paint);
    if (o.lod >= c.level.number) addTris(c, tris, o.doubleSided);
}

void shapeTri(GroupCtx& c, const Line& l) {
    V3 p[3];
    for (int k = 0; k < 3; ++k) p[k] = V3{number(l, 1 + 3 * k), number(l, 2 + 3 * k), number(l, 3 + 3 * k)};
    ShapeOpts o = shapeOpts(l, 10, {});
    V3 n = unit(cross(p[1] - p[0], p[2] - p[0]));
    // The texture's bottom edge lies along the first side and the third corner sits at the top
    // middle. For tiling, the edge lengths from the first corner stand in for the distances.
    Corner k[3] = {corner(p[0], n, 0, 1, 0, 0), corner(p[1], n, 1, 1, length(p[1] - p[0]), 0),
                   corner(p[2], n, 0.5, 0, 0, -length(p[2] - p[0]))};
    for (Corner& x : k) finishUv(x, c.paint);
    if (o.lod >= c.level.number) addTris(c, {Tri{{k[0], k[1], k[2]}}}, o.doubleSided);
}

// f a[/t][/n] b... : a polygon of the file's v / vt / vn lines (1-based, negative from the
// end), fanned into triangles.
void objFace(GroupCtx& c, const Line& l) {
    if (l.tokens.size() < 4) failAt(l, "a face needs three corners or more");
    std::vector<Corner> ks;
    // Turns a 1-based or negative number into a position. With 8 entries, 3 gives 2 and -1 gives
    // 7. Groups run after the whole file is read, so negative numbers count back from the end of
    // the complete list, not from where the face stands.
    auto index = [&](const std::string& s, size_t count, const char* what) -> size_t {
        char* end = nullptr;
        long v = strtol(s.c_str(), &end, 10);
        if (s.empty() || *end || v == 0) failAt(l, std::string("'") + s + "' is not a " + what + " number");
        long i = v > 0 ? v - 1 : static_cast<long>(count) + v;
        if (i < 0 || static_cast<size_t>(i) >= count) failAt(l, std::string(what) + " " + s + " is not defined yet");
        return static_cast<size_t>(i);
    };
    for (size_t i = 1; i < l.tokens.size(); ++i) {
        std::string s = l.tokens[i];
        std::string parts[3];
        int n = 0;
        // Splits by hand on '/' so that an empty middle part survives: "3//5" has a vertex and a
        // normal but no texture coordinate.
        for (char ch : s) {
            if (ch == '/') {
                if (++n > 2) failAt(l, "'" + s + "' is not a corner");
            } else {
                parts[n] += ch;
            }
        }
        Corner k;
        k.p = c.a.v[index(parts[0], c.a.v.size(), "vertex")];
        if (!parts[1].empty()) {
            auto t = c.a.vt[index(parts[1], c.a.vt.size(), "texture coordinate")];
            k.u = t.first;
            // OBJ files measure v upward while the coordinates here run downward, so it is
            // flipped. The group's 'uv' setting is not applied to these corners; just its colour
            // is.
            k.v = 1 - t.second;
        }
        k.n = parts[2].empty() ? V3{} : unit(c.a.vn[index(parts[2], c.a.vn.size(), "normal")]);
        k.colour = c.paint.colour;
        ks.push_back(k);
    }
    // Corners without a normal hold a zero vector, which the length test below picks out and gives
    // the face's normal. It comes from the first three corners, so those must not lie on one line.
    V3 fn = unit(cross(ks[1].p - ks[0].p, ks[2].p - ks[0].p));
    for (Corner& k : ks)
        if (length(k.n) < 0.5) k.n = fn;
    std::vector<Tri> tris;
    // A fan from the first corner: five corners give three triangles. It covers the polygon
    // properly when the polygon is convex.
    for (size_t i = 1; i + 1 < ks.size(); ++i) tris.push_back(Tri{{ks[0], ks[i], ks[i + 1]}});
    addTris(c, tris, false);
}

// Executes a group's lines in order against one GroupCtx. parseAuthored must have made all of the
// level's groups beforehand, since the context holds a reference into that list.
void runGroup(Authored& a, SrcLevel& level, SrcGroup& g, const std::vector<Line>& lines) {
    // Filled by position, so this list must follow the order of the fields in GroupCtx.
    GroupCtx c{a, level, g, {}, {}, false, -1, 2, 0, 0, false};
    const Line& head = lines[0];
    g.name = word(head, 1);
    for (size_t i = 1; i < lines.size(); ++i) {
        const Line& l = lines[i];
        const std::string& k = l.tokens[0];
        if (k == "end") break;
        if (k == "parent") g.parentName = word(l, 1);
        else if (k == "pivot") g.pivot = V3{number(l, 1), number(l, 2), number(l, 3)};
        else if (k == "spin") g.spin[axisOf(l, word(l, 1))] = number(l, 2);
        else if (k == "turn") g.turns.push_back(Turn{axisOf(l, word(l, 2)), word(l, 1), number(l, 3), number(l, 4)});
        else if (k == "zxy") g.zxy = true;
        else if (k == "scale") {
            g.scaleChannel = word(l, 1);
            // A "-" in place of a channel name means a constant scale. The name stays non-empty,
            // which is how buildLevel knows that the group has a scale.
            g.scaleConst = g.scaleChannel == "-";
            g.scale0 = number(l, 2);
            g.scale1 = l.tokens.size() > 3 ? number(l, 3) : g.scale0;
        } else if (k == "face") {
            const std::string& f = word(l, 1);
            if (f == "full") g.face = 1;
            else if (f == "upright") g.face = 2;
            else failAt(l, "face is 'full' or 'upright'");
        } else if (k == "matrix") {
            g.rmatrix = static_cast<int>(integer(l, 1, 0, 1000));
        } else if (k == "material") {
            c.material = word(l, 1);
            if (!a.materials.count(c.material)) failAt(l, "no material '" + c.material + "'");
            // Translucent materials go to list B, so the choice of material also decides in which
            // list the shapes that follow end up.
            c.listB = a.materials[c.material].translucent;
        } else if (k == "colour") {
            c.paint.colour = 0xFF000000u | static_cast<u32>(integer(l, 1, 0, 0xFFFFFF));
        } else if (k == "uv") {
            const std::string& m = word(l, 1);
            if (m == "rect") {
                c.paint.tile = false;
                c.paint.u0 = number(l, 2);
                c.paint.v0 = number(l, 3);
                c.paint.u1 = number(l, 4);
                c.paint.v1 = number(l, 5);
            } else if (m == "tile") {
                c.paint.tile = true;
                c.paint.su = number(l, 2);
                c.paint.sv = number(l, 3);
            } else {
                failAt(l, "uv is 'rect' or 'tile'");
            }
        } else if (k == "flat") {
            c.paint.flat = true;
        } else if (k == "smooth") {
            c.paint.flat = false;
        } else if (k == "double") {
            c.doubleSided = word(l, 1) == "on";
        } else if (k == "blend") {
            // blend BONE AXIS FROM TO: weight 1 at FROM down to 0 (all BONE) at TO.
            const std::string& b = word(l, 1);
            // The level's groups all exist already, but a group has no name until it is run.
            // Searching by name therefore finds just the groups before this one, and the line
            // after allows the group itself.
            c.bone2 = -1;
            for (const SrcGroup& o : level.groups)
                if (o.name == b) c.bone2 = o.index;
            if (b == g.name) c.bone2 = g.index;
            if (c.bone2 < 0) failAt(l, "no bone '" + b + "' before this one");
            c.blendAxis = axisOf(l, word(l, 2));
            c.blendFrom = number(l, 3);
            c.blendTo = number(l, 4);
        } else if (k == "noblend") {
            c.bone2 = -1;
        } else if (k == "collide") {
            g.collide = word(l, 1) != "off";
        } else if (k == "hit") {
            // Each 'hit' line starts afresh and does not add to the one before, so "hit normal"
            // returns to no flags.
            g.hitFlags = 0;
            for (size_t j = 1; j < l.tokens.size(); ++j) {
                const std::string& f = l.tokens[j];
                if (f == "either") g.hitFlags |= CTRI_EITHER_SIDE;
                else if (f == "seethrough") g.hitFlags |= CTRI_SEE_THROUGH;
                else if (f == "never") g.hitFlags |= CTRI_NEVER_HIT;
                else if (f == "nodecal") g.hitFlags |= CTRI_NO_DECAL;
                else if (f == "front") g.hitFlags |= CTRI_FRONT_ONLY;
                else if (f == "normal") g.hitFlags |= 0;
                else failAt(l, "'" + f + "' is not a hit flag");
            }
        } else if (k == "surface") {
            g.surface = surfaceOf(l, word(l, 1));
            // A surface numbered 0 leaves the part open, so the next 'surface' line can still set
            // it.
            if (!g.partMaterial) g.partMaterial = g.surface;
        } else if (k == "partsurface") {
            g.partMaterial = surfaceOf(l, word(l, 1));
        } else if (k == "breakable") {
            g.breakable = true;
        } else if (k == "hull") {
            // hull KIND CX CY CZ SX SY SZ [yaw D] [zone Z]
            Hull h;
            h.kind = static_cast<u32>(integer(l, 1, 0, 255));
            h.centre = V3{number(l, 2), number(l, 3), number(l, 4)};
            h.size = V3{number(l, 5), number(l, 6), number(l, 7)};
            for (size_t j = 8; j < l.tokens.size(); j += 2) {
                if (l.tokens[j] == "yaw") h.yaw = number(l, j + 1);
                else if (l.tokens[j] == "zone") h.zone = static_cast<u32>(integer(l, j + 1, 0, 0xFFFFFFFFll));
                else failAt(l, "'" + l.tokens[j] + "' is not a hull option");
            }
            // Hulls are kept from level 0 alone, as collision triangles are. A level that repeats
            // the group's lines still has them checked.
            if (level.number == 0) g.hulls.push_back(h);
        } else if (k == "box") shapeBox(c, l);
        else if (k == "cylinder") shapeCylinder(c, l, false);
        else if (k == "cone") shapeCylinder(c, l, true);
        else if (k == "sphere") shapeSphere(c, l);
        else if (k == "lathe") shapeLathe(c, l);
        else if (k == "disc") shapeDisc(c, l);
        else if (k == "quad") shapeQuad(c, l);
        else if (k == "tri") shapeTri(c, l);
        else if (k == "f") objFace(c, l);
        else failAt(l, "'" + k + "' is not a group statement");
    }
}

// Splits a level's lines into its groups' line lists.
void parseLevel(Authored& a, const std::vector<Line>& lines, size_t& i) {
    const Line& head = lines[i];
    SrcLevel lv;
    lv.number = static_cast<int>(a.levels.size());
    lv.lineNumber = head.number;
    // The number is a check, not a choice: a level's number is its place in the file. "level like
    // 0" may leave it out.
    if (head.tokens.size() > 1 && head.tokens[1] != "like") {
        if (integer(head, 1, 0, 3) != lv.number) failAt(head, "levels come in order from 0");
    }
    for (size_t j = 1; j < head.tokens.size(); ++j) {
        if (head.tokens[j] == "like") lv.like = static_cast<int>(integer(head, j + 1, 0, 3)), ++j;
        else if (head.tokens[j] == "detail") lv.detail = number(head, j + 1), ++j;
    }
    // Level 0 cannot be like another. The default of -1 passes this test, as it is below every
    // level number.
    if (lv.like >= lv.number) failAt(head, "a level can only be like one before it");
    // Just the group lines are copied. Draw type, frames, detail, mirrors and projectors are not
    // inherited and must be given again.
    if (lv.like >= 0) lv.groupLines = a.levels[lv.like].groupLines;
    for (++i; i < lines.size(); ++i) {
        const Line& l = lines[i];
        const std::string& k = l.tokens[0];
        if (k == "end") break;
        if (k == "draw") {
            lv.draw = tagCode(l, word(l, 1));
            lv.hasDraw = true;
        } else if (k == "frames") {
            lv.frameCount = static_cast<i16>(integer(l, 1, 0, 32767));
            lv.framePeriod = static_cast<i16>(integer(l, 2, 0, 32767));
        } else if (k == "group") {
            const std::string name = word(l, 1);
            std::vector<Line> g;
            g.push_back(l);
            size_t start = i;
            // Gathers lines up to the group's own 'end' without looking at them, and stores that
            // line too, since runGroup stops on it.
            for (++i; i < lines.size() && lines[i].tokens[0] != "end"; ++i) g.push_back(lines[i]);
            if (i >= lines.size()) failAt(lines[start], "group '" + name + "' has no end");
            g.push_back(lines[i]);
            // A group of a name the level already has (from the level it is like) replaces it.
            bool replaced = false;
            // Replacing in place keeps the group's position, so node indices and the rule that
            // parents come first hold as in the level copied from. A group with a new name goes to
            // the end.
            for (auto& old : lv.groupLines)
                if (old[0].tokens[1] == name) {
                    old = g;
                    replaced = true;
                }
            if (!replaced) lv.groupLines.push_back(g);
        } else if (k == "mirror") {
            SrcMirror m;
            m.material = word(l, 1);
            for (int q = 0; q < 4; ++q) m.q[q] = V3{number(l, 2 + 3 * q), number(l, 3 + 3 * q), number(l, 4 + 3 * q)};
            lv.mirrors.push_back(m);
        } else if (k == "projector") {
            // projector MATERIAL X Y Z DX DY DZ SIZE
            SrcProjector p;
            p.material = word(l, 1);
            p.at = V3{number(l, 2), number(l, 3), number(l, 4)};
            // Stored at unit length, so the length of the direction in the source has no effect.
            p.dir = unit(V3{number(l, 5), number(l, 6), number(l, 7)});
            p.size = number(l, 8);
            lv.projectors.push_back(p);
        } else {
            failAt(l, "'" + k + "' is not a level statement");
        }
    }
    if (i >= lines.size()) failAt(head, "level has no end");
    a.levels.push_back(lv);
}

// Works in two passes: the first reads the file and stores groups as lines, the second runs them.
// The second needs the complete material, vertex and level lists.
void parseAuthored(Authored& a, const std::vector<Line>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        const std::string& k = l.tokens[0];
        if (k == "model") a.name = word(l, 1);
        else if (k == "mesh") {
            const std::string& m = word(l, 1);
            if (m != "M" && m != "S") failAt(l, "mesh is M or S");
            a.mesh = static_cast<u8>(m[0]);
        } else if (k == "revision") a.revision = static_cast<i32>(integer(l, 1, 0, 0x7FFFFFFF));
        else if (k == "radius") a.radius = number(l, 1), a.hasRadius = true;
        else if (k == "extent") {
            a.halfWidth = number(l, 1);
            a.halfHeight = number(l, 2);
            a.lowest = number(l, 3);
            a.hasExtent = true;
        } else if (k == "switch") {
            for (size_t j = 1; j < l.tokens.size() && j <= 4; ++j) a.switchSize[j - 1] = number(l, j);
        } else if (k == "draw") a.draw = tagCode(l, word(l, 1));
        else if (k == "tangents") a.tangents = true;
        else if (k == "texture") {
            // texture ID NAME [second NAME2] [flags F] [size W H]
            SrcTexture t;
            t.id = static_cast<i16>(integer(l, 1, 0, 127));
            t.name = word(l, 2);
            for (size_t j = 3; j < l.tokens.size();) {
                const std::string& o = l.tokens[j];
                if (o == "second") t.name2 = word(l, j + 1), j += 2;
                else if (o == "flags") t.flags = static_cast<u16>(integer(l, j + 1, 0, 65535)), j += 2;
                else if (o == "size") {
                    t.w = static_cast<i16>(integer(l, j + 1, 1, 4096));
                    t.h = static_cast<i16>(integer(l, j + 2, 1, 4096));
                    j += 3;
                } else failAt(l, "'" + o + "' is not a texture option");
            }
            if (t.name.size() > 15 || t.name2.size() > 15) failAt(l, "texture names have at most 15 characters");
            // The game refuses names that leave its folders.
            for (const std::string* n : {&t.name, &t.name2})
                if (n->find("..") != std::string::npos || (!n->empty() && ((*n)[0] == '/' || (*n)[0] == '\\')) ||
                    (n->size() > 1 && (*n)[1] == ':'))
                    failAt(l, "texture name '" + *n + "' leaves the game's folders");
            // Materials refer to textures by id, so two textures with one id would be ambiguous.
            for (const SrcTexture& o : a.textures)
                if (o.id == t.id) failAt(l, "texture id " + std::to_string(t.id) + " is used twice");
            a.textures.push_back(t);
        } else if (k == "material") parseMaterial(a, lines, i);
        else if (k == "point") {
            // point NAME X Y Z [dir DX DY DZ] [part GROUP]
            SrcPoint p;
            p.name = word(l, 1);
            if (p.name.size() > 15) failAt(l, "point names have at most 15 characters");
            p.p = V3{number(l, 2), number(l, 3), number(l, 4)};
            p.line = l.number;
            for (size_t j = 5; j < l.tokens.size();) {
                if (l.tokens[j] == "dir") {
                    p.dir = V3{number(l, j + 1), number(l, j + 2), number(l, j + 3)};
                    j += 4;
                } else if (l.tokens[j] == "part") {
                    p.part = word(l, j + 1);
                    j += 2;
                } else failAt(l, "'" + l.tokens[j] + "' is not a point option");
            }
            a.points.push_back(p);
        } else if (k == "snap") a.snaps.push_back(V3{number(l, 1), number(l, 2), number(l, 3)});
        else if (k == "v") a.v.push_back(V3{number(l, 1), number(l, 2), number(l, 3)});
        else if (k == "vn") a.vn.push_back(V3{number(l, 1), number(l, 2), number(l, 3)});
        else if (k == "vt") a.vt.push_back({number(l, 1), number(l, 2)});
        else if (k == "level") {
            if (a.levels.size() >= M3DI_LEVELS) failAt(l, "at most four levels");
            parseLevel(a, lines, i);
        } else failAt(l, "'" + k + "' is not a model statement");
    }
    if (a.levels.empty()) throw Failure{"0: the model has no level"};
    for (SrcLevel& lv : a.levels) {
        // All groups are created before any is run. runGroup keeps a reference to its group and
        // searches the list, and growing the vector in between would leave that reference
        // dangling.
        for (size_t g = 0; g < lv.groupLines.size(); ++g) {
            SrcGroup grp;
            grp.index = static_cast<int>(g);
            lv.groups.push_back(grp);
        }
        if (lv.groups.size() > M3DI_MAX_GROUPS)
            throw Failure{std::to_string(lv.lineNumber) + ": a level has at most 50 groups"};
        for (size_t g = 0; g < lv.groupLines.size(); ++g) {
            lv.groups[g].index = static_cast<int>(g);
            runGroup(a, lv, lv.groups[g], lv.groupLines[g]);
        }
    }
}

// --- building the record ---

// Graphics axes: gx = -y, gy = z, gz = x.
void toGraphics(V3 w, f32* out) {
    out[0] = static_cast<f32>(-w.y);
    out[1] = static_cast<f32>(w.z);
    out[2] = static_cast<f32>(w.x);
}

// Turns the parsed model into the record that the writer takes. build() is the entry: it makes the
// levels first, as they fill the vertex arrays and channel names, then the parts that depend on
// those. The record points into this object, which must outlive the writing.
struct Builder {
    Store store;
    Authored& a;
    ModelRecord rec{};
    // One vertex array for the whole model, shared by the levels. Plain meshes use this one and
    // skinned meshes the next, and vertexCount() gives the size of the one in use.
    std::vector<RVert> verts;
    std::vector<RSVert> sverts;
    std::vector<std::string> ctrlNames;
    std::vector<RMatrix> rmatrices;
    explicit Builder(Authored& src) : a(src) {}

    // Gives a channel's place among the registers, adding it on first use, so sources naming the
    // same channel share one. The number is stored in the sources, so entries must not be
    // reordered or removed afterwards.
    int ctrlIndex(const std::string& name) {
        for (size_t i = 0; i < ctrlNames.size(); ++i)
            if (ctrlNames[i] == name) return static_cast<int>(i);
        // The lookup's 0 is treated as unknown, except for the one name LOD_FRAC, which may have
        // it.
        if (animchan_FindByName(name.c_str()) == 0 && name != "LOD_FRAC")
            throw Failure{"0: '" + name + "' is not an animation channel"};
        ctrlNames.push_back(name);
        return static_cast<int>(ctrlNames.size()) - 1;
    }

    int vertexCount() const { return static_cast<int>(a.mesh == M3DI_MESH_SKINNED ? sverts.size() : verts.size()); }

    // One primitive of triangles; its vertices are appended to the model's array.
    void makePrim(MeshPrim& p, ModelMaterial* m, const std::vector<Tri>& tris, int bone, int bone2) {
        // Maps a vertex's exact bits to its index within this primitive, so corners that agree in
        // every field share a vertex. A flat-shaded edge differs in its normals and stays split.
        std::map<std::vector<u32>, u16> seen;
        std::vector<u16> idx;
        // Indices are 16 bits and count from this base, so the limit of 65535 applies to a
        // primitive and not to the model.
        const int base = vertexCount();
        int count = 0;
        for (const Tri& t : tris) {
            // The change of hand between the world's axes and the graphics axes turns the
            // winding, so the corners are taken in reverse.
            for (int k : {0, 2, 1}) {
                const Corner& c = t.c[k];
                RSVert s{};
                toGraphics(c.p, s.pos);
                toGraphics(c.n, s.normal);
                s.diffuse = c.colour;
                s.uv0[0] = static_cast<f32>(c.u);
                s.uv0[1] = static_cast<f32>(c.v);
                s.uv1[0] = s.uv0[0];
                s.uv1[1] = s.uv0[1];
                s.weight = static_cast<f32>(c.weight);
                // The vertex is compared as twelve 32-bit words: 3 for the position, 3 for the
                // normal, 1 for the colour, 4 for two sets of coordinates and 1 for the weight. A
                // field added to the vertex needs a longer key, or memcpy writes past its end.
                std::vector<u32> key(12);
                memcpy(key.data(), &s, sizeof s);
                auto it = seen.find(key);
                if (it == seen.end()) {
                    if (count >= 65535) throw Failure{"0: a primitive has more than 65535 vertices"};
                    it = seen.emplace(key, static_cast<u16>(count++)).first;
                    if (a.mesh == M3DI_MESH_SKINNED) sverts.push_back(s);
                    else {
                        RVert v{};
                        memcpy(v.pos, s.pos, sizeof v.pos);
                        memcpy(v.normal, s.normal, sizeof v.normal);
                        v.diffuse = s.diffuse;
                        memcpy(v.uv0, s.uv0, sizeof v.uv0);
                        memcpy(v.uv1, s.uv1, sizeof v.uv1);
                        verts.push_back(v);
                    }
                }
                idx.push_back(it->second);
            }
        }
        p.material = m;
        p.indexCount = static_cast<u16>(idx.size());
        // Indices are three to a triangle, so a primitive holds at most 21845 triangles. The throw
        // comes before the count above, cut to 16 bits, can be used.
        if (idx.size() > 65535) throw Failure{"0: a primitive has more than 65535 indices"};
        p.baseVertex = base;
        p.highest = count > 0 ? count - 1 : 0;
        // The first matrix is the group's own bone and the second the blend bone. Without a blend
        // both are the same, so the weight makes no difference.
        p.matrix[0] = bone;
        p.matrix[1] = bone2 >= 0 ? bone2 : bone;
        p.indices = store.make<u16>(idx.size());
        if (!idx.empty()) memcpy(p.indices, idx.data(), idx.size() * 2);
    }

    // The level's materials: in order of first use, each followed by its layer and frames.
    std::vector<std::string> levelMaterials(const SrcLevel& lv) {
        std::vector<std::string> out;
        std::function<void(const std::string&)> add = [&](const std::string& n) {
            // Checked before anything is added, so a material used by several batches appears
            // once, and materials that name each other cannot recurse for ever.
            if (std::find(out.begin(), out.end(), n) != out.end()) return;
            if (!a.materials.count(n)) throw Failure{"0: no material '" + n + "'"};
            out.push_back(n);
            const SrcMaterial& m = a.materials[n];
            if (!m.layer.empty()) {
                // If the layer already has a place it cannot also stand behind this material, so
                // that is an error. Two materials naming the same layer fail here as well.
                if (std::find(out.begin(), out.end(), m.layer) != out.end())
                    throw Failure{"0: material '" + m.layer + "' is another's layer and used on its own"};
                add(m.layer);
            }
            for (const std::string& f : m.frames) {
                if (std::find(out.begin(), out.end(), f) != out.end())
                    throw Failure{"0: material '" + f + "' is a frame and used on its own"};
                add(f);
            }
        };
        for (const SrcGroup& g : lv.groups)
            for (const SrcGroup::Batch& b : g.batches) add(b.material);
        for (const SrcMirror& m : lv.mirrors) add(m.material);
        for (const SrcProjector& p : lv.projectors) add(p.material);
        return out;
    }

    // Makes a source that runs between two values as the channel moves. 'unit' is the number of
    // stored steps in one source unit: at 256, scales 1 and 1.5 become 256 and 384.
    ValueSource channelSource(const std::string& channel, double v0, double v1, double unit) {
        ValueSource v{};
        v.kind = M3DI_VS_CHANNEL_FIRST;
        v.index = v.fileIndex = static_cast<u8>(ctrlIndex(channel));
        double a0 = std::round(v0 * unit), a1 = std::round(v1 * unit);
        // Clamped, not refused: at 16384 steps to a full turn, 720 degrees would be 32768 and is
        // stored as 32767.
        v.minimum = static_cast<i16>(std::clamp(a0, -32768.0, 32767.0));
        v.maximum = static_cast<i16>(std::clamp(a1, -32768.0, 32767.0));
        return v;
    }

    RModel* buildLevel(SrcLevel& lv) {
        const bool skinned = a.mesh == M3DI_MESH_SKINNED;
        RModel* r = store.make<RModel>(1);
        r->flags = skinned ? RMODEL_SKINNED : 0;
        r->frameCount = lv.frameCount;
        r->framePeriod = lv.framePeriod;
        std::vector<std::string> mats = levelMaterials(lv);
        r->materialCount = static_cast<i32>(mats.size());
        r->materials = store.make<ModelMaterial>(mats.size());
        std::map<std::string, ModelMaterial*> matOf;
        for (size_t i = 0; i < mats.size(); ++i) {
            SrcMaterial& sm = a.materials[mats[i]];
            ModelMaterial& m = r->materials[i];
            // Each level gets its own copy, and the channel indices are written into that copy, so
            // the parsed material stays as it was for the next level.
            m = sm.m;
            // The four slots match SrcMaterial::channels. The colour source is of another type, so
            // its slot is null and it is set in the 'else' below.
            ValueSource* srcs[4] = {&m.texU, &m.texV, nullptr, &m.alphaSrc};
            for (int k = 0; k < 4; ++k) {
                if (sm.channels[k].empty()) continue;
                u8 idx = static_cast<u8>(ctrlIndex(sm.channels[k]));
                if (srcs[k]) srcs[k]->index = srcs[k]->fileIndex = idx;
                else m.colourSrc.index = m.colourSrc.fileIndex = idx;
            }
            // These pointers stay good because the array was made at its full size and does not
            // move.
            matOf[mats[i]] = &m;
        }
        r->partCount = static_cast<i32>(lv.groups.size());
        r->groups = store.make<MeshGroup>(lv.groups.size());
        // Node records are all or nothing: if one group moves, each group in the level gets a
        // record, because they are indexed by group.
        bool anim = false;
        for (const SrcGroup& g : lv.groups)
            anim = anim || g.spin[0] || g.spin[1] || g.spin[2] || !g.turns.empty() || !g.scaleChannel.empty() ||
                   g.face || g.rmatrix;
        if (anim) {
            r->flags |= RMODEL_NODE_ANIM;
            r->nodeAnims = store.make<NodeAnimRecord>(lv.groups.size());
        }
        std::vector<MeshPrim*> skinPrimsA, skinPrimsB;
        struct PrimSrc {
            ModelMaterial* m;
            const std::vector<Tri>* tris;
            int bone, bone2;
            bool listB;
        };
        std::vector<PrimSrc> skinSrc;
        for (size_t gi = 0; gi < lv.groups.size(); ++gi) {
            SrcGroup& g = lv.groups[gi];
            MeshGroup& mg = r->groups[gi];
            // A group without a parent is its own parent, which marks it as a root.
            int parent = static_cast<int>(gi);
            if (!g.parentName.empty()) {
                parent = -1;
                // Just earlier groups are searched, so each parent comes before its children and
                // the chain cannot form a loop.
                for (size_t k = 0; k < gi; ++k)
                    if (lv.groups[k].name == g.parentName) parent = static_cast<int>(k);
                if (parent < 0)
                    throw Failure{"0: group '" + g.name + "' hangs from '" + g.parentName +
                                  "', which is not a group before it"};
            }
            mg.parent = parent;
            toGraphics(g.pivot, mg.pivot);
            if (anim) {
                NodeAnimRecord& n = r->nodeAnims[gi];
                n.parent = static_cast<u8>(parent);
                n.source = static_cast<u8>(gi);
                n.rmatrix = g.rmatrix;
                if (g.rmatrix) n.flags |= NODE_ANIMATED;
                // World axis x, y, z turn about graphics Z, X, Y; the change of hand turns
                // the angle's sign for x and z.
                const int slot[3] = {2, 1, 0};       // rot[] index: Y at 12 (0), X at 20 (1), Z at 28 (2)
                // The change of hand reverses all three turns, but world y also maps to minus
                // graphics X, and the two signs cancel there. A turn about world z from 0 to 90
                // degrees is stored as 0 to -4096 in rot[0].
                const double sign[3] = {-1, 1, -1};  // world x, y, z
                // A constant spin wins over channel turns: when a group has both, the turns are
                // not written.
                if (g.spin[0] || g.spin[1] || g.spin[2]) {
                    n.flags |= NODE_ANIMATED | NODE_SPIN;
                    // Spin rates at 12, 16, 20 are about Y, X, Z.
                    n.spin[0] = static_cast<f32>(sign[2] * g.spin[2]);
                    n.spin[1] = static_cast<f32>(sign[1] * g.spin[1]);
                    n.spin[2] = static_cast<f32>(sign[0] * g.spin[0]);
                } else if (!g.turns.empty()) {
                    n.flags |= NODE_ANIMATED | NODE_CHANNEL_ROT;
                    if (g.zxy) n.flags |= NODE_ROT_ZXY;
                    for (const Turn& t : g.turns) {
                        const double unit = 16384.0 / 360.0 * sign[t.axis];
                        // One source an axis: a second 'turn' about the same axis replaces the
                        // first.
                        n.rot[slot[t.axis]] = channelSource(t.channel, t.deg0, t.deg1, unit);
                    }
                }
                if (!g.scaleChannel.empty()) {
                    n.flags |= NODE_ANIMATED | NODE_SCALE;
                    if (g.scaleConst) {
                        n.scale[0].kind = M3DI_VS_CONSTANT;
                        n.scale[0].minimum = n.scale[0].maximum =
                            static_cast<i16>(std::clamp(std::round(g.scale0 * 256), -32768.0, 32767.0));
                    } else {
                        n.scale[0] = channelSource(g.scaleChannel, g.scale0, g.scale1, 256.0);
                    }
                }
                if (g.face) n.flags |= NODE_ANIMATED | (g.face == 1 ? NODE_FACE_CAMERA : NODE_FACE_UPRIGHT);
            }
            // Primitives: opaque first.
            std::vector<const SrcGroup::Batch*> order;
            for (const SrcGroup::Batch& b : g.batches)
                if (!b.listB) order.push_back(&b);
            for (const SrcGroup::Batch& b : g.batches)
                if (b.listB) order.push_back(&b);
            if (skinned) {
                // A skinned level has no geometry in its groups. The batches of all groups are
                // collected with their bone numbers and written once, after the loop.
                for (const SrcGroup::Batch* b : order)
                    skinSrc.push_back(PrimSrc{matOf[b->material], &b->tris, static_cast<int>(gi), b->bone2, b->listB});
                continue;
            }
            SubMesh* s = store.make<SubMesh>(1);
            mg.subMeshes = s;
            mg.subMeshCount = 1;
            MeshPrim* prims = store.make<MeshPrim>(std::max<size_t>(order.size(), 1));
            int na = 0, nb = 0;
            for (size_t k = 0; k < order.size(); ++k) {
                // Vertices of a plain mesh are not tied to other bones, so the bone is 0 and there
                // is no blend bone.
                makePrim(prims[k], matOf[order[k]->material], order[k]->tris, 0, -1);
                (order[k]->listB ? nb : na)++;
                if (!order[k]->listB) {
                    // These two marks are set from list A alone and tell whether the group has
                    // primitives with a shader, without one, or both.
                    if (prims[k].material->flags & MAT_SHADER) mg.hasShader = 1;
                    else mg.hasOrdinary = 1;
                }
            }
            s->listA = na ? prims : nullptr;
            s->countA = na;
            s->listB = nb ? prims + na : nullptr;
            s->countB = nb;
        }
        if (skinned) {
            SkinBlock* sb = store.make<SkinBlock>(1);
            r->skin = sb;
            SubMesh* s = store.make<SubMesh>(1);
            sb->subMeshes = s;
            sb->subMeshCount = 1;
            MeshPrim* prims = store.make<MeshPrim>(std::max<size_t>(skinSrc.size(), 1));
            int na = 0, nb = 0;
            // Two passes over the same list put the opaque primitives before the translucent ones
            // and keep the group order within each.
            for (int pass = 0; pass < 2; ++pass)
                for (const PrimSrc& p : skinSrc)
                    if (p.listB == (pass == 1)) {
                        makePrim(prims[na + nb], p.m, *p.tris, p.bone, p.bone2);
                        (p.listB ? nb : na)++;
                    }
            s->listA = na ? prims : nullptr;
            s->countA = na;
            s->listB = nb ? prims + na : nullptr;
            s->countB = nb;
        }
        // Mirrors: a quad each, drawn with node 0's matrix.
        r->mirrorCount = static_cast<i32>(lv.mirrors.size());
        r->mirrors = store.make<MirrorMesh>(lv.mirrors.size());
        for (size_t i = 0; i < lv.mirrors.size(); ++i) {
            const SrcMirror& sm = lv.mirrors[i];
            MirrorMesh& m = r->mirrors[i];
            m.kind = 1;
            toGraphics(sm.q[0], m.point);
            toGraphics(unit(cross(sm.q[1] - sm.q[0], sm.q[2] - sm.q[0])), m.normal);
            Paint p;
            std::vector<Tri> tris;
            flatQuad(tris, sm.q[0], sm.q[1], sm.q[2], sm.q[3], p);
            // The quad goes through makePrim to share its vertex and index code, and the results
            // are copied across. The index array belongs to the Store, so it stays after this
            // temporary is gone.
            MeshPrim tmp{};
            makePrim(tmp, matOf[sm.material], tris, 0, -1);
            m.material = tmp.material;
            m.indexCount = tmp.indexCount;
            m.baseVertex = tmp.baseVertex;
            m.highest = tmp.highest;
            m.indices = tmp.indices;
        }
        // Projectors: an orthographic projection along the direction, SIZE units across,
        // the texture centred on the point.
        r->projectorCount = static_cast<i32>(lv.projectors.size());
        r->projectors = store.make<ProjectorRecord>(lv.projectors.size());
        for (size_t i = 0; i < lv.projectors.size(); ++i) {
            const SrcProjector& sp = lv.projectors[i];
            ProjectorRecord& p = r->projectors[i];
            p.material = matOf[sp.material];
            f32 d[3], at[3];
            toGraphics(sp.dir, d);
            toGraphics(sp.at, at);
            memcpy(p.direction, d, sizeof d);
            V3 dg{d[0], d[1], d[2]};
            // The helper axis must not be parallel to the projection, or the cross product
            // vanishes. Within about 25 degrees of graphics Y it changes to Z.
            V3 up = std::fabs(dg.y) > 0.9 ? V3{0, 0, 1} : V3{0, 1, 0};
            V3 right = unit(cross(up, dg)), down = unit(cross(dg, right));
            // With a size of 4, a point 2 units from the centre along 'right' gets u = 2 / 4 + 0.5
            // = 1, the edge of the texture.
            const double k = 1.0 / sp.size;
            V3 atg{at[0], at[1], at[2]};
            // Row vectors: u = (p - at) . right / size + 0.5, v = (p - at) . down / size + 0.5.
            const double m[16] = {right.x * k, down.x * k, 0, 0, right.y * k, down.y * k, 0, 0,
                                  right.z * k, down.z * k, 0, 0, -dot(atg, right) * k + 0.5, -dot(atg, down) * k + 0.5, 0, 1};
            for (int j = 0; j < 16; ++j) p.matrix[j] = static_cast<f32>(m[j]);
        }
        return r;
    }

    // The collision block of level 0: one part a group.
    CModel* buildCollision(const SrcLevel& lv) {
        CModel* c = store.make<CModel>(1);
        std::vector<CModelVertex> cv;
        std::vector<CModelNormal> cn;
        std::vector<CModelTri> ct;
        std::vector<CModelPlane> cp;
        std::vector<CModelVolume> hulls;
        std::vector<CModelPart> parts(lv.groups.size());
        bool any = false;
        // Boxes hold min and max in turn for x, y, z. They start inside out so that the first
        // point sets both ends.
        i32 box[6] = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
        auto grow = [](i32* b, const i32* p) {
            for (int k = 0; k < 3; ++k) {
                b[2 * k] = std::min(b[2 * k], p[k]);
                b[2 * k + 1] = std::max(b[2 * k + 1], p[k]);
            }
        };
        for (size_t gi = 0; gi < lv.groups.size(); ++gi) {
            const SrcGroup& g = lv.groups[gi];
            CModelPart& part = parts[gi];
            const size_t v0 = cv.size(), n0 = cn.size(), t0 = ct.size(), h0 = hulls.size();
            std::map<std::array<i16, 3>, i16> vseen;
            std::map<std::array<i16, 3>, i16> nseen;
            i32 pbox[6] = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
            const i32 pivot[3] = {fixed(Line{}, g.pivot.x), fixed(Line{}, g.pivot.y), fixed(Line{}, g.pivot.z)};
            i64 radius2 = 0;
            // Snaps a point to steps of 1/256 unit and returns its number within the part, reusing
            // an equal point. New points also widen the part's box and its radius from the pivot.
            auto vertex = [&](V3 p) -> i16 {
                double q[3] = {p.x * 256, p.y * 256, p.z * 256};
                std::array<i16, 3> k{};
                for (int j = 0; j < 3; ++j) {
                    double r = std::round(q[j]);
                    if (r < -32768 || r > 32767)
                        throw Failure{"0: group '" + g.name + "' reaches past 127 units, beyond the collision vertices"};
                    k[j] = static_cast<i16>(r);
                }
                auto it = vseen.find(k);
                if (it != vseen.end()) return it->second;
                i16 i = static_cast<i16>(cv.size() - v0);
                cv.push_back(CModelVertex{k[0], k[1], k[2], 0});
                vseen[k] = i;
                // Times 256 again gives 16.16, the scale of the pivot and the boxes: 1.5 units is
                // 384 as a vertex and 98304 here.
                i32 w[3] = {k[0] * 256, k[1] * 256, k[2] * 256};
                grow(pbox, w);
                i64 dx = w[0] - pivot[0], dy = w[1] - pivot[1], dz = w[2] - pivot[2];
                radius2 = std::max(radius2, dx * dx + dy * dy + dz * dz);
                return i;
            };
            for (const auto& batch : g.collision) {
                for (const Tri& t : batch.first) {
                    i16 idx[3];
                    for (int k = 0; k < 3; ++k) idx[k] = vertex(t.c[k].p);
                    // Small triangles can lose an edge when their corners snap to the same step;
                    // those have no area and no normal and are left out.
                    if (idx[0] == idx[1] || idx[1] == idx[2] || idx[0] == idx[2]) continue;
                    const CModelVertex* w[3] = {&cv[v0 + idx[0]], &cv[v0 + idx[1]], &cv[v0 + idx[2]]};
                    V3 p[3];
                    // The normal is worked out from the snapped corners and not the originals, so
                    // that it fits the vertices that are stored.
                    for (int k = 0; k < 3; ++k) p[k] = V3{w[k]->x / 256.0, w[k]->y / 256.0, w[k]->z / 256.0};
                    V3 nn = cross(p[1] - p[0], p[2] - p[0]);
                    if (length(nn) < 1e-9) continue;
                    nn = unit(nn);
                    // Normals use 14 fraction bits: 1.0 is 16384. Equal ones are shared within the
                    // part.
                    std::array<i16, 3> nk{static_cast<i16>(std::lround(nn.x * 16384)),
                                          static_cast<i16>(std::lround(nn.y * 16384)),
                                          static_cast<i16>(std::lround(nn.z * 16384))};
                    auto it = nseen.find(nk);
                    i16 ni;
                    if (it != nseen.end()) ni = it->second;
                    else {
                        ni = static_cast<i16>(cn.size() - n0);
                        const double ax = std::fabs(nn.x), ay = std::fabs(nn.y), az = std::fabs(nn.z);
                        // Picks the coordinate plane that the triangle faces most squarely, by the
                        // largest part of its normal, so its outline there keeps the most area.
                        // Ties favour XY, then XZ.
                        u16 plane = az >= ax && az >= ay ? M3DI_PLANE_XY : ay >= ax ? M3DI_PLANE_XZ : M3DI_PLANE_YZ;
                        cn.push_back(CModelNormal{nk[0], nk[1], nk[2], plane});
                        nseen[nk] = ni;
                    }
                    CModelTri tri{};
                    memcpy(tri.v, idx, sizeof idx);
                    tri.normal = ni;
                    i32 w0[3] = {w[0]->x * 256, w[0]->y * 256, w[0]->z * 256};
                    // Chosen so that normal . point + distance is 0 on the plane. The product is
                    // formed in 64 bits and shifted by the normal's 14 bits. A level triangle at z
                    // = 2 facing up gives 16384 * 131072 >> 14 = 131072, stored as -131072.
                    tri.planeDist = -static_cast<i32>(
                        (static_cast<i64>(nk[0]) * w0[0] + static_cast<i64>(nk[1]) * w0[1] + static_cast<i64>(nk[2]) * w0[2]) >> 14);
                    for (int k = 0; k < 6; ++k) tri.box[k] = k % 2 ? INT32_MIN : INT32_MAX;
                    for (int k = 0; k < 3; ++k) {
                        i32 q[3] = {w[k]->x * 256, w[k]->y * 256, w[k]->z * 256};
                        grow(tri.box, q);
                    }
                    tri.flags = batch.second.first;
                    tri.material = batch.second.second;
                    ct.push_back(tri);
                }
            }
            for (const Hull& h : g.hulls) {
                CModelVolume v{};
                v.kind = h.kind;
                v.zone = h.zone;
                const double yaw = h.yaw * kPi / 180, cy = cos(yaw), sy = sin(yaw);
                const V3 ax[3] = {{cy, sy, 0}, {-sy, cy, 0}, {0, 0, 1}};
                const double half[3] = {h.size.x / 2, h.size.y / 2, h.size.z / 2};
                v.planeCount = 6;
                // Writes the planes as -x, +x, -y, +y, -z, +z in the hull's turned frame, each
                // facing outward. The planes of all hulls go in one array, so they must be
                // appended in hull order, six at a time.
                for (int k = 0; k < 3; ++k)
                    for (int s = -1; s <= 1; s += 2) {
                        V3 n = ax[k] * s;
                        V3 on = h.centre + n * half[k];
                        CModelPlane pl{};
                        pl.nx = static_cast<i32>(std::lround(n.x * 65536));
                        pl.ny = static_cast<i32>(std::lround(n.y * 65536));
                        pl.nz = static_cast<i32>(std::lround(n.z * 65536));
                        i32 q[3] = {fixed(Line{}, on.x), fixed(Line{}, on.y), fixed(Line{}, on.z)};
                        // The same form as for triangles, but these normals have 16 fraction bits,
                        // so the shift is 16.
                        pl.d = -static_cast<i32>((static_cast<i64>(pl.nx) * q[0] + static_cast<i64>(pl.ny) * q[1] +
                                                  static_cast<i64>(pl.nz) * q[2]) >> 16);
                        cp.push_back(pl);
                    }
                for (int k = 0; k < 6; ++k) v.box[k] = k % 2 ? INT32_MIN : INT32_MAX;
                // The box comes from the eight turned corners, so a hull yawed 45 degrees gets a
                // box wider than its sides. The corners count toward the part's box and radius
                // too.
                for (int cnr = 0; cnr < 8; ++cnr) {
                    V3 p = h.centre + ax[0] * (cnr & 1 ? half[0] : -half[0]) + ax[1] * (cnr & 2 ? half[1] : -half[1]) +
                           ax[2] * (cnr & 4 ? half[2] : -half[2]);
                    i32 q[3] = {fixed(Line{}, p.x), fixed(Line{}, p.y), fixed(Line{}, p.z)};
                    grow(v.box, q);
                    grow(pbox, q);
                    i64 dx = q[0] - pivot[0], dy = q[1] - pivot[1], dz = q[2] - pivot[2];
                    radius2 = std::max(radius2, dx * dx + dy * dy + dz * dz);
                }
                hulls.push_back(v);
            }
            part.flags = g.breakable ? CPART_BREAKABLE : 0;
            part.vertexCount = static_cast<i32>(cv.size() - v0);
            part.triCount = static_cast<i32>(ct.size() - t0);
            part.normalCount = static_cast<i32>(cn.size() - n0);
            part.volumeCount = static_cast<i32>(hulls.size() - h0);
            // On a skinned mesh the part is tied to the parent of its group; on a plain mesh to
            // the group itself.
            part.node = a.mesh == M3DI_MESH_SKINNED ? lvParent(lv, gi) : static_cast<i32>(gi);
            memcpy(part.pivot, pivot, sizeof pivot);
            // The squared length was gathered in 16.16 units, so its root is in 16.16 as well.
            // Rounding up keeps the farthest point inside.
            part.radius = static_cast<i32>(std::ceil(std::sqrt(static_cast<double>(radius2))));
            part.material = g.partMaterial;
            // A group with no collision keeps its part, so that parts still match groups by
            // number, and gets a box of no size at its pivot. Such a part does not widen the
            // model's box below.
            if (pbox[0] == INT32_MAX)
                for (int k = 0; k < 3; ++k) pbox[2 * k] = pbox[2 * k + 1] = pivot[k];
            memcpy(part.box, pbox, sizeof pbox);
            snprintf(part.name, sizeof part.name, "%.15s", g.name.c_str());
            if (part.vertexCount || part.volumeCount) {
                const i32 lo[3] = {pbox[0], pbox[2], pbox[4]}, hi[3] = {pbox[1], pbox[3], pbox[5]};
                grow(box, lo);
                grow(box, hi);
                any = true;
            }
        }
        // Without any collision the box is set to zeros, as the inside-out start values must not
        // be written.
        if (!any)
            for (int k = 0; k < 6; ++k) box[k] = 0;
        memcpy(c->box, box, sizeof box);
        c->vertexCount = static_cast<i32>(cv.size());
        c->vertices = store.make<CModelVertex>(cv.size());
        std::copy(cv.begin(), cv.end(), c->vertices);
        c->normalCount = static_cast<i32>(cn.size());
        c->normals = store.make<CModelNormal>(cn.size());
        std::copy(cn.begin(), cn.end(), c->normals);
        c->triCount = static_cast<i32>(ct.size());
        c->tris = store.make<CModelTri>(ct.size());
        std::copy(ct.begin(), ct.end(), c->tris);
        c->planeCount = static_cast<i32>(cp.size());
        c->planes = store.make<CModelPlane>(cp.size());
        std::copy(cp.begin(), cp.end(), c->planes);
        c->volumeCount = static_cast<i32>(hulls.size());
        c->volumes = store.make<CModelVolume>(hulls.size());
        std::copy(hulls.begin(), hulls.end(), c->volumes);
        c->partCount = static_cast<i32>(parts.size());
        c->parts = store.make<CModelPart>(parts.size());
        std::copy(parts.begin(), parts.end(), c->parts);
        c->pointCount = static_cast<i32>(a.snaps.size());
        c->points = store.make<i32[3]>(a.snaps.size());
        for (size_t i = 0; i < a.snaps.size(); ++i) {
            c->points[i][0] = fixed(Line{}, a.snaps[i].x);
            c->points[i][1] = fixed(Line{}, a.snaps[i].y);
            c->points[i][2] = fixed(Line{}, a.snaps[i].z);
        }
        return c;
    }

    // The number of the group's parent in the level, or 0 when it names none.
    static i32 lvParent(const SrcLevel& lv, size_t gi) {
        const SrcGroup& g = lv.groups[gi];
        for (size_t k = 0; k < gi; ++k)
            if (lv.groups[k].name == g.parentName) return static_cast<i32>(k);
        return 0;
    }

    // Tangent and binormal of every vertex from its triangles' texture coordinates.
    VStream* buildTangents() {
        const int n = vertexCount();
        std::vector<V3> tan(n), bin(n);
        auto pos = [&](int i) -> V3 {
            const f32* p = a.mesh == M3DI_MESH_SKINNED ? sverts[i].pos : verts[i].pos;
            return V3{p[0], p[1], p[2]};
        };
        auto uv = [&](int i) -> std::pair<double, double> {
            const f32* t = a.mesh == M3DI_MESH_SKINNED ? sverts[i].uv0 : verts[i].uv0;
            return {t[0], t[1]};
        };
        auto tris = [&](const MeshPrim& p) {
            for (u32 k = 0; k + 2 < p.indexCount; k += 3) {
                int i0 = p.baseVertex + p.indices[k], i1 = p.baseVertex + p.indices[k + 1], i2 = p.baseVertex + p.indices[k + 2];
                V3 e1 = pos(i1) - pos(i0), e2 = pos(i2) - pos(i0);
                auto [u0, v0] = uv(i0);
                auto [u1, v1] = uv(i1);
                auto [u2, v2] = uv(i2);
                double du1 = u1 - u0, dv1 = v1 - v0, du2 = u2 - u0, dv2 = v2 - v0;
                // Solves the two edges for the directions in which u and v grow. A determinant
                // near 0 means the texture has no area on the triangle, so it says nothing about
                // direction and is skipped.
                double det = du1 * dv2 - du2 * dv1;
                if (std::fabs(det) < 1e-12) continue;
                double r = 1.0 / det;
                V3 t = (e1 * dv2 - e2 * dv1) * r, b = (e2 * du1 - e1 * du2) * r;
                for (int i : {i0, i1, i2}) {
                    tan[i] = tan[i] + t;
                    bin[i] = bin[i] + b;
                }
            }
        };
        for (RModel* r : rec.header.level) {
            if (!r) continue;
            for (i32 g = 0; g < r->partCount; ++g)
                for (i32 s = 0; s < r->groups[g].subMeshCount; ++s) {
                    const SubMesh& sm = r->groups[g].subMeshes[s];
                    for (i32 k = 0; k < sm.countA; ++k) tris(sm.listA[k]);
                    for (i32 k = 0; k < sm.countB; ++k) tris(sm.listB[k]);
                }
            if (r->skin)
                for (i32 s = 0; s < r->skin->subMeshCount; ++s) {
                    const SubMesh& sm = r->skin->subMeshes[s];
                    for (i32 k = 0; k < sm.countA; ++k) tris(sm.listA[k]);
                    for (i32 k = 0; k < sm.countB; ++k) tris(sm.listB[k]);
                }
        }
        VStream* v = store.make<VStream>(1);
        v->size = n * static_cast<i32>(M3DI_VSTREAM_STRIDE);
        // At least one byte is asked for, so the payload is not null even for a model with no
        // vertices.
        v->payload = store.make<u8>(std::max(1, v->size));
        for (int i = 0; i < n; ++i) {
            const f32* nrm = a.mesh == M3DI_MESH_SKINNED ? sverts[i].normal : verts[i].normal;
            V3 nn{nrm[0], nrm[1], nrm[2]};
            // Takes out the part along the normal. If nothing useful is left, as for a vertex that
            // no counted triangle touched, a direction across the normal is made from an axis that
            // is not nearly parallel to it.
            V3 t = tan[i] - nn * dot(nn, tan[i]);
            t = length(t) > 1e-9 ? unit(t) : unit(cross(std::fabs(nn.y) < 0.9 ? V3{0, 1, 0} : V3{1, 0, 0}, nn));
            V3 b = length(bin[i]) > 1e-9 ? unit(bin[i] - nn * dot(nn, bin[i]) - t * dot(t, bin[i])) : unit(cross(nn, t));
            const double w[6] = {t.x, t.y, t.z, b.x, b.y, b.z};
            // Six floats of 4 bytes make 24 bytes a vertex, tangent first. This must agree with
            // M3DI_VSTREAM_STRIDE, which sized the payload.
            for (int k = 0; k < 6; ++k) m3di_PutF32(v->payload + i * 24 + 4 * k, static_cast<f32>(w[k]));
        }
        return v;
    }

    // Fills the header in an order that matters: levels add vertices and channel names, and the
    // extents, register list, vertex pointer and tangents all read what the levels have left.
    void build() {
        ModelHeader& h = rec.header;
        h.meshType = a.mesh;
        h.version = M3DI_VERSION;
        h.revision = a.revision;
        h.lodCount = static_cast<i32>(a.levels.size());
        for (int i = 0; i < 4; ++i) {
            h.switchSize[i] = fixed(Line{}, a.switchSize[i]);
            // All four slots get the model's draw type first; levels with their own 'draw' line
            // replace theirs below.
            h.drawType[i] = a.draw;
        }
        for (size_t i = 0; i < a.levels.size(); ++i) {
            if (a.levels[i].hasDraw) h.drawType[i] = a.levels[i].draw;
            h.level[i] = buildLevel(a.levels[i]);
        }
        h.cmodel = buildCollision(a.levels[0]);
        // Extents of level 0's drawn vertices, about the origin.
        double r2 = 0, hw = 0, hh = 0, low = 0;
        bool first = true;
        auto scan = [&](const MeshPrim& p) {
            for (u32 k = 0; k < p.indexCount; ++k) {
                const f32* g = a.mesh == M3DI_MESH_SKINNED ? sverts[p.baseVertex + p.indices[k]].pos
                                                           : verts[p.baseVertex + p.indices[k]].pos;
                // Undoes toGraphics, so the extents are measured in world axes with z up.
                double x = g[2], y = -g[0], z = g[1];
                r2 = std::max(r2, x * x + y * y + z * z);
                hw = std::max({hw, std::fabs(x), std::fabs(y)});
                hh = std::max(hh, std::fabs(z));
                // The first vertex sets the value outright; starting from 0 would be wrong for a
                // model that lies wholly above the origin.
                low = first ? z : std::min(low, z);
                first = false;
            }
        };
        RModel* l0 = h.level[0];
        for (i32 g = 0; g < l0->partCount; ++g)
            for (i32 s = 0; s < l0->groups[g].subMeshCount; ++s) {
                const SubMesh& sm = l0->groups[g].subMeshes[s];
                for (i32 k = 0; k < sm.countA; ++k) scan(sm.listA[k]);
                for (i32 k = 0; k < sm.countB; ++k) scan(sm.listB[k]);
            }
        // List B follows list A in one array, so counting through both from the start of A covers
        // them. When A is empty its pointer is null and the walk starts at B.
        if (l0->skin)
            for (i32 k = 0; k < l0->skin->subMeshes[0].countA + l0->skin->subMeshes[0].countB; ++k)
                scan(l0->skin->subMeshes[0].listA ? l0->skin->subMeshes[0].listA[k] : l0->skin->subMeshes[0].listB[k]);
        // A value given in the source wins. Measured ones are rounded outward, up for the sizes
        // and down for the lowest point, so no drawn vertex falls outside.
        h.boundingRadius = a.hasRadius ? fixed(Line{}, a.radius) : static_cast<i32>(std::ceil(std::sqrt(r2) * 65536));
        h.halfWidth = a.hasExtent ? fixed(Line{}, a.halfWidth) : static_cast<i32>(std::ceil(hw * 65536));
        h.halfHeight = a.hasExtent ? fixed(Line{}, a.halfHeight) : static_cast<i32>(std::ceil(hh * 65536));
        h.lowestPoint = a.hasExtent ? fixed(Line{}, a.lowest) : static_cast<i32>(std::floor(low * 65536));
        // Points.
        h.pointCount = static_cast<i32>(a.points.size());
        h.points = store.make<ModelPoint>(a.points.size());
        for (size_t i = 0; i < a.points.size(); ++i) {
            const SrcPoint& sp = a.points[i];
            ModelPoint& p = h.points[i];
            // A stand-alone line that carries just the source number, so range errors and unknown
            // parts are reported at the 'point' statement.
            Line l;
            l.number = sp.line;
            p.x = fixed(l, sp.p.x);
            p.y = fixed(l, sp.p.y);
            p.z = fixed(l, sp.p.z);
            p.dx = fixed(l, sp.dir.x);
            p.dy = fixed(l, sp.dir.y);
            p.dz = fixed(l, sp.dir.z);
            if (!sp.part.empty()) {
                p.part = -1;
                // Points without a part keep the zeroed value, 0. Names are looked up in level 0,
                // whatever other levels contain.
                for (const SrcGroup& g : a.levels[0].groups)
                    if (g.name == sp.part) p.part = g.index;
                if (p.part < 0) failAt(l, "no group '" + sp.part + "' in level 0");
            }
            snprintf(p.name, sizeof p.name, "%.15s", sp.name.c_str());
        }
        // Textures.
        rec.textureCount = static_cast<i32>(a.textures.size());
        rec.textures = store.make<TextureRef>(a.textures.size());
        for (size_t i = 0; i < a.textures.size(); ++i) {
            const SrcTexture& st = a.textures[i];
            TextureRef& t = rec.textures[i];
            snprintf(t.name, sizeof t.name, "%s", st.name.c_str());
            snprintf(t.name2, sizeof t.name2, "%s", st.name2.c_str());
            t.id = st.id;
            t.flags = st.flags;
            t.width = st.w;
            t.height = st.h;
        }
        // Channel registers named by the sources.
        h.ctrlRegCount = static_cast<i32>(ctrlNames.size());
        h.ctrlRegs = store.make<CtrlReg>(ctrlNames.size());
        for (size_t i = 0; i < ctrlNames.size(); ++i) {
            snprintf(h.ctrlRegs[i].name, sizeof h.ctrlRegs[i].name, "%s", ctrlNames[i].c_str());
            h.ctrlRegs[i].channel = animchan_FindByName(ctrlNames[i].c_str());
        }
        // Node matrices: entry 0 stands for none; the rest are the groups' own.
        h.vertexCount = vertexCount();
        // Points straight into the Builder's vector. No vertex may be added after this, as growing
        // the vector would move it.
        if (a.mesh == M3DI_MESH_SKINNED) h.vertices = sverts.empty() ? nullptr : sverts.data();
        else h.vertices = verts.empty() ? nullptr : verts.data();
        bool tangents = a.tangents;
        // One material with the shader flag is enough to turn tangents on, even without a
        // 'tangents' line. The stream is written for plain meshes alone.
        for (const auto& m : a.materials) tangents = tangents || (m.second.m.flags & MAT_SHADER);
        if (tangents && a.mesh == M3DI_MESH_PLAIN) {
            h.flags |= M3DI_FLAG_VSTREAM;
            h.vstream = buildTangents();
        }
        for (const SrcLevel& lv : a.levels)
            for (const SrcGroup& g : lv.groups)
                if (g.rmatrix) throw Failure{"0: group '" + g.name + "' names a matrix; only the raw form has them"};
    }
};

}  // namespace

// The raw form lives in model_raw.cpp.
bool modelsrc_CompileRaw(const std::vector<std::vector<std::string>>& lines, const std::vector<int>& numbers,
                         std::vector<u8>* image, std::string* error, ModelSourceInfo* info);

namespace {
// The raw form: the first line with words starts "3di raw".
bool isRaw(const std::vector<Line>& lines) {
    return !lines.empty() && lines[0].tokens.size() >= 2 && lines[0].tokens[0] == "3di" && lines[0].tokens[1] == "raw";
}
}  // namespace

bool modelsrc_IsRaw(const std::string& text) { return isRaw(splitLines(text)); }

bool modelsrc_Compile(const std::string& text, const std::string& name, std::vector<u8>* image, std::string* error,
                      ModelSourceInfo* info) {
    // Errors in parsing and building are thrown as Failure and end here, so callers see a false
    // result and a message such as "name:12: ..." and no Failure leaves this function.
    try {
        std::vector<Line> lines = splitLines(text);
        if (isRaw(lines)) {
            std::vector<std::vector<std::string>> toks;
            std::vector<int> numbers;
            // Starts at 1 to leave out the "3di raw" line. The line numbers travel in a second
            // list so that the raw compiler can report places in the original text.
            for (size_t i = 1; i < lines.size(); ++i) {
                toks.push_back(lines[i].tokens);
                numbers.push_back(lines[i].number);
            }
            std::string e;
            if (!modelsrc_CompileRaw(toks, numbers, image, &e, info)) {
                *error = name + ":" + e;
                return false;
            }
            return true;
        }
        Authored a;
        parseAuthored(a, lines);
        // Refers to 'a' and owns the record's memory, so both must stay alive until the second
        // m3di_WriteModel call has finished.
        Builder b(a);
        b.build();
        // Called twice: without a buffer to learn the size, then to write into an image of just
        // that size. The record must not change in between.
        const u32 size = m3di_WriteModel(&b.rec, nullptr, 0);
        if (!size) throw Failure{"0: the model is too large to write"};
        image->assign(size, 0);
        m3di_WriteModel(&b.rec, image->data(), size);
        if (info) {
            *info = ModelSourceInfo{};
            info->levels = b.rec.header.lodCount;
            // Groups are counted in level 0, while triangles are summed over all levels, with the
            // back faces of double-sided shapes included.
            info->groups = static_cast<int>(a.levels[0].groups.size());
            info->vertices = b.rec.header.vertexCount;
            for (const SrcLevel& lv : a.levels)
                for (const SrcGroup& g : lv.groups)
                    for (const auto& bt : g.batches) info->triangles += static_cast<int>(bt.tris.size());
            info->parts = b.rec.header.cmodel->partCount;
            info->hulls = b.rec.header.cmodel->volumeCount;
            info->points = b.rec.header.pointCount;
            info->textures = b.rec.textureCount;
            for (const SrcTexture& t : a.textures) {
                info->textureNames.push_back(t.name);
                if (!t.name2.empty()) info->textureNames.push_back(t.name2);
            }
        }
        return true;
    } catch (const Failure& f) {
        *error = name + ":" + f.what;
        return false;
    }
}
