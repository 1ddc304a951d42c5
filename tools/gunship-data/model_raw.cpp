// The raw form of the model source: every record of a 3DI file as stored, one line a
// record, in file order. `model dump` writes it from a model the game's reader loaded;
// the compiler reads it back into the same record tree, so the writer gives the same
// bytes. Spare bytes appear (as hexadecimal) only when they are not zero.
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/animchan.h"
#include "render/m3di_write.h"
#include "render/model.h"
#include "tools/gunship-data/model_source.h"

namespace {

// --- writing ---

void add(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One call adds at most 511 characters, and vsnprintf cuts off the rest without a sign. That is
// why index lists, hexadecimal bytes and names are added piece by piece and not through one long
// format.
void add(std::string& s, const char* format, ...) {
    char buf[512];
    va_list a;
    va_start(a, format);
    vsnprintf(buf, sizeof buf, format, a);
    va_end(a);
    s += buf;
}

// A float that reads back to the same bits: nine digits, or a NaN with its sign and
// payload (the raw reader keeps a signalling NaN's bits as written).
void addFloat(std::string& s, f32 v) {
    if (std::isnan(v)) {
        u32 u;
        memcpy(&u, &v, 4);
        // The top bit gives the sign and the low 23 bits the payload: 0xFFC00001 is written as
        // -nan(0x400001), from which Reader::f builds the same bits.
        add(s, " %snan(0x%x)", u >> 31 ? "-" : "", u & 0x7FFFFF);
        return;
    }
    // Nine significant digits are enough to tell any two 32-bit floats apart, so strtof returns
    // the same value; 0.1f is written as 0.100000001. The widening to double is exact.
    add(s, " %.9g", static_cast<double>(v));
}

bool allZero(const u8* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Writes the field as its name and one unbroken run of two digits a byte: 00 01 ff becomes
// `0001ff`. A field left out is restored as zeros, because the compiler starts each record zeroed.
// The name must be one that the matching spares() call accepts.
void addSpare(std::string& s, const char* name, const u8* p, size_t n) {
    if (allZero(p, n)) return;
    s += ' ';
    s += name;
    s += ' ';
    for (size_t i = 0; i < n; ++i) add(s, "%02x", p[i]);
}

void addName(std::string& s, const char* name) {
    // Values are found by their position between spaces, so an empty name still needs a word of
    // its own.
    if (!name[0]) {
        s += " -";
        return;
    }
    // "-" alone stands for an empty name, so a name "-" is written escaped.
    if (!strcmp(name, "-")) {
        s += " %2d";
        return;
    }
    s += ' ';
    for (const char* c = name; *c; ++c) {
        unsigned char u = static_cast<unsigned char>(*c);
        // A name must stay one word, so spaces, control characters, '%', '#' and bytes from 127 up
        // become '%' and two hexadecimal digits: "front gun" is written front%20gun. Reader::name
        // undoes it.
        if (u <= ' ' || u == '%' || u == '#' || u >= 127) add(s, "%%%02x", u);
        else s += *c;
    }
}

// Writes either exactly four characters or the ten of 0x%08x. Reader::tag tells the two apart by
// length alone, so the hexadecimal form must never shrink to four characters.
void addTag(std::string& s, u32 t) {
    char c[4] = {static_cast<char>(t >> 24), static_cast<char>(t >> 16), static_cast<char>(t >> 8), static_cast<char>(t)};
    bool printable = true;
    for (char x : c) printable = printable && x > ' ' && x < 127 && x != '#' && x != '%';
    if (printable) add(s, " %c%c%c%c", c[0], c[1], c[2], c[3]);
    else add(s, " 0x%08x", t);
}

void addBox(std::string& s, const i32* b) {
    for (int i = 0; i < 6; ++i) add(s, " %d", b[i]);
}

// Only fileIndex is written, not index; Reader::source sets both from this one number. The order
// of the five values is the order source() takes them in.
void addSource(std::string& s, const ValueSource& v) {
    add(s, " %u %u %u %d %d", v.kind, v.fileIndex, v.speed, v.minimum, v.maximum);
}

// The colon ends the named fields: Reader::more stops at it, so the numbers behind it are not
// taken for field names. It is written even when there are no indices.
void addIndices(std::string& s, const u16* idx, u32 n) {
    s += " :";
    for (u32 i = 0; i < n; ++i) add(s, " %u", idx[i]);
}

// The two matrix numbers appear only for skinned levels, and the compiler expects them by the
// level's RMODEL_SKINNED flag, so both sides must use the same test. A plain primitive with four
// indices reads `prim 0 1 0 3 : 0 1 2 3`.
void dumpPrim(std::string& s, const MeshPrim& p, bool skinned) {
    add(s, "prim %d %d %d %d", p.materialIndex, p.strip, p.baseVertex, p.highest);
    if (skinned) add(s, " %d %d", p.matrix[0], p.matrix[1]);
    // Written as a number, unlike the other spare fields, which are byte strings; the compiler
    // therefore handles it apart from them.
    if (p.spare10) add(s, " spare10 %u", p.spare10);
    addSpare(s, "spare", p.spare, sizeof p.spare);
    addIndices(s, p.indices, p.indexCount);
    s += '\n';
}

// Gives only the two counts. The primitives follow later as a separate run, and the compiler
// shares them out again by these counts.
void dumpSubMesh(std::string& s, const SubMesh& m) {
    add(s, "submesh %d %d", m.countA, m.countB);
    addSpare(s, "spare16", m.spare16, sizeof m.spare16);
    s += '\n';
}

// List A comes first and list B directly after it. Nothing in the text marks the border; countA
// alone restores it.
void dumpSubMeshPrims(std::string& s, const SubMesh& m, bool skinned) {
    for (i32 i = 0; i < m.countA; ++i) dumpPrim(s, m.listA[i], skinned);
    for (i32 i = 0; i < m.countB; ++i) dumpPrim(s, m.listB[i], skinned);
}

// The values carry no names, so their order must match the `material` branch of
// modelsrc_CompileRaw one for one. Frame time and colour come from the fields that hold the file's
// values, and the compiler sets the working copies from them again.
void dumpMaterial(std::string& s, const ModelMaterial& m) {
    add(s, "material 0x%x %d %d %d 0x%06x", m.flags, m.fileFrameTime, m.frameCount, m.frameVar, m.fileColour);
    for (const auto& rgb : m.rgb) add(s, " %u %u %u", rgb[0], rgb[1], rgb[2]);
    add(s, " %d %d %d %d 0x%08x %u %u %u %u %u %u %u %u %u", m.textureId[0], m.textureId[1], m.textureId[2],
        m.layerTextureId, m.envColour, m.pass, m.extra, m.shaderKind, m.stage0, m.stage1, m.alpha, m.alphaRef,
        m.blend, m.layer);
    addSource(s, m.texU);
    addSource(s, m.texV);
    add(s, " %u %u %u 0x%08x 0x%08x", m.colourSrc.kind, m.colourSrc.fileIndex, m.colourSrc.speed, m.colourSrc.colourA,
        m.colourSrc.colourB);
    addSource(s, m.alphaSrc);
    addSpare(s, "spare0", m.spare0, sizeof m.spare0);
    addSpare(s, "spare28", m.spare28, sizeof m.spare28);
    addSpare(s, "spare51", m.spare51, sizeof m.spare51);
    addSpare(s, "spare62", m.spare62, sizeof m.spare62);
    addSpare(s, "spare142", m.spare142, sizeof m.spare142);
    s += '\n';
}

}  // namespace

// Needs a record whose pointers and counts are all in place, and replaces whatever `out` held.
// Statement order matters: within a kind, the order of the lines becomes the array order, which
// indices elsewhere rely on.
void modelsrc_Dump(const ModelRecord* rec, std::string* out) {
    std::string& s = *out;
    s.clear();
    const ModelHeader& h = rec->header;
    // The opening words are what compileCmd tests to recognise the raw form, so nothing may be
    // written ahead of them.
    add(s, "3di raw\n# %s as the game reads it; `gunship-data model compile` makes it again.\n", h.name);
    add(s, "header %c %u %d 0x%x %d\n", h.meshType, h.version, h.revision, h.flags, h.lodCount);
    add(s, "switch %d %d %d %d\ndraw", h.switchSize[0], h.switchSize[1], h.switchSize[2], h.switchSize[3]);
    for (u32 t : h.drawType) addTag(s, t);
    add(s, "\nsize %d %d %d %d\n", h.boundingRadius, h.halfWidth, h.halfHeight, h.lowestPoint);
    // The header's unread bytes, when any is set.
    u8 unread[M3DI_HEADER_SIZE];
    memcpy(unread, h.file, sizeof unread);
    // Pairs of offset and length for the parts that the other statements already carry; {24, 24}
    // blanks bytes 24 to 47. Clearing them in a copy leaves only bytes that would otherwise be
    // lost. A header field newly given its own statement needs its range added here, or it would
    // be written twice.
    const u32 decoded[][2] = {{0, 8}, {24, 24}, {64, 16}, {96, 16}, {112, 48}, {176, 32}};
    for (const auto& d : decoded) memset(unread + d[0], 0, d[1]);
    if (!allZero(unread, sizeof unread)) {
        // The whole header is written, blanked ranges included, so each byte keeps its offset and
        // the compiler can load the line straight into h.file.
        s += "headerbytes ";
        for (u8 b : unread) add(s, "%02x", b);
        s += '\n';
    }
    for (i32 i = 0; i < h.pointCount; ++i) {
        const ModelPoint& p = h.points[i];
        s += "point";
        addName(s, p.name);
        add(s, " %d %d %d %d %d %d %d %u\n", p.x, p.y, p.z, p.dx, p.dy, p.dz, p.part, p.spare);
    }
    for (i32 i = 0; i < rec->textureCount; ++i) {
        const TextureRef& t = rec->textures[i];
        add(s, "texref %d", t.id);
        addName(s, t.name);
        addName(s, t.name2);
        add(s, " 0x%x %d %d", t.flags, t.width, t.height);
        addSpare(s, "unused", t.unused32, sizeof t.unused32);
        s += '\n';
    }
    const CModel* c = h.cmodel;
    s += "cmodel";
    addBox(s, c->box);
    {
        // The same method as for the header: bytes 4 to 11 and 24 to 103 are blanked in a copy,
        // and the rest of the descriptor is written only if some byte of it is set.
        u8 d[M3DI_DESC_SIZE];
        memcpy(d, c->desc, sizeof d);
        memset(d + 4, 0, 8);
        memset(d + 24, 0, 24);
        memset(d + 48, 0, 56);
        addSpare(s, "desc", d, sizeof d);
    }
    s += '\n';
    // Vertices, normals, triangles, planes and hulls are each written as one flat run for the
    // whole collision model. The part lines carry only counts, so reordering any run would change
    // which part owns what.
    for (i32 i = 0; i < c->vertexCount; ++i) {
        const CModelVertex& v = c->vertices[i];
        add(s, "cvert %d %d %d %d\n", v.x, v.y, v.z, v.pad);
    }
    for (i32 i = 0; i < c->normalCount; ++i) {
        const CModelNormal& n = c->normals[i];
        add(s, "cnormal %d %d %d %u\n", n.x, n.y, n.z, n.plane);
    }
    for (i32 i = 0; i < c->triCount; ++i) {
        const CModelTri& t = c->tris[i];
        add(s, "ctri %d %d %d %d %d", t.v[0], t.v[1], t.v[2], t.normal, t.planeDist);
        addBox(s, t.box);
        add(s, " 0x%x %u", t.flags, t.material);
        addSpare(s, "pad", t.pad, sizeof t.pad);
        s += '\n';
    }
    for (i32 i = 0; i < c->partCount; ++i) {
        const CModelPart& p = c->parts[i];
        add(s, "cpart 0x%x %d %d %d %d %d %d %u %d %d %d", p.flags, p.vertexCount, p.triCount, p.normalCount,
            p.volumeCount, p.node, p.radius, p.material, p.pivot[0], p.pivot[1], p.pivot[2]);
        addBox(s, p.box);
        addName(s, p.name);
        addSpare(s, "spare45", p.spare45, sizeof p.spare45);
        addSpare(s, "spare104", p.spare104, sizeof p.spare104);
        s += '\n';
    }
    for (i32 i = 0; i < c->pointCount; ++i) add(s, "csnap %d %d %d\n", c->points[i][0], c->points[i][1], c->points[i][2]);
    for (i32 i = 0; i < c->planeCount; ++i) {
        const CModelPlane& p = c->planes[i];
        add(s, "cplane %d %d %d %d\n", p.nx, p.ny, p.nz, p.d);
    }
    for (i32 i = 0; i < c->volumeCount; ++i) {
        const CModelVolume& v = c->volumes[i];
        add(s, "chull %u %u", v.kind, v.zone);
        addBox(s, v.box);
        add(s, " %d", v.planeCount);
        addSpare(s, "spare32", v.spare32, sizeof v.spare32);
        addSpare(s, "spare80", v.spare80, sizeof v.spare80);
        s += '\n';
    }
    // h.vertices is untyped, and the mesh type alone says which structure it points to. The wrong
    // cast would walk the array with the wrong stride. The skinned form has one more value, the
    // weight, between position and normal.
    const bool sv = h.meshType == M3DI_MESH_SKINNED;
    for (i32 i = 0; i < h.vertexCount; ++i) {
        if (sv) {
            const RSVert& v = static_cast<const RSVert*>(h.vertices)[i];
            s += "svert";
            for (f32 f : v.pos) addFloat(s, f);
            addFloat(s, v.weight);
            for (f32 f : v.normal) addFloat(s, f);
            add(s, " 0x%08x", v.diffuse);
            for (f32 f : v.uv0) addFloat(s, f);
            for (f32 f : v.uv1) addFloat(s, f);
        } else {
            const RVert& v = static_cast<const RVert*>(h.vertices)[i];
            s += "vert";
            for (f32 f : v.pos) addFloat(s, f);
            for (f32 f : v.normal) addFloat(s, f);
            add(s, " 0x%08x", v.diffuse);
            for (f32 f : v.uv0) addFloat(s, f);
            for (f32 f : v.uv1) addFloat(s, f);
        }
        s += '\n';
    }
    for (i32 l = 0; l < h.lodCount; ++l) {
        const RModel& r = *h.level[l];
        const bool skinned = r.flags & RMODEL_SKINNED;
        add(s, "level 0x%x %d %d", r.flags, r.frameCount, r.framePeriod);
        u8 d[M3DI_DESC_SIZE];
        memcpy(d, r.desc, sizeof d);
        // Offset and length of the descriptor bytes that are not to be repeated as spare data;
        // {34, 2} covers bytes 34 and 35. What is left goes out under `desc` when not zero.
        const u32 decoded[][2] = {{0, 32}, {34, 2}, {58, 2}, {80, 1}, {84, 28}};
        for (const auto& x : decoded) memset(d + x[0], 0, x[1]);
        addSpare(s, "desc", d, sizeof d);
        s += '\n';
        for (i32 i = 0; i < r.entryCount; ++i)
            add(s, "entry %u %u %u\n", r.entries[i].w[0], r.entries[i].w[1], r.entries[i].w[2]);
        for (i32 i = 0; i < r.partCount; ++i) {
            const MeshGroup& g = r.groups[i];
            add(s, "group %d %d", g.subMeshCount, g.parent);
            for (f32 f : g.pivot) addFloat(s, f);
            add(s, " %u %u", g.hasOrdinary, g.hasShader);
            addSpare(s, "spare16", g.spare16, sizeof g.spare16);
            addSpare(s, "spare40", g.spare40, sizeof g.spare40);
            addSpare(s, "spare70", g.spare70, sizeof g.spare70);
            s += '\n';
        }
        if (skinned) {
            add(s, "skin %d", r.skin->subMeshCount);
            addSpare(s, "spare12", r.skin->spare12, sizeof r.skin->spare12);
            s += '\n';
            // All sub-mesh lines of the level come first and all primitive lines second, in the
            // same owner order. The compiler deals both out in sequence, so the two loops must
            // walk the sub-meshes alike; the branch for groups below keeps the same rule.
            for (i32 i = 0; i < r.skin->subMeshCount; ++i) dumpSubMesh(s, r.skin->subMeshes[i]);
            for (i32 i = 0; i < r.skin->subMeshCount; ++i) dumpSubMeshPrims(s, r.skin->subMeshes[i], true);
        } else {
            for (i32 i = 0; i < r.partCount; ++i)
                for (i32 k = 0; k < r.groups[i].subMeshCount; ++k) dumpSubMesh(s, r.groups[i].subMeshes[k]);
            for (i32 i = 0; i < r.partCount; ++i)
                for (i32 k = 0; k < r.groups[i].subMeshCount; ++k) dumpSubMeshPrims(s, r.groups[i].subMeshes[k], false);
        }
        for (i32 i = 0; i < r.materialCount; ++i) dumpMaterial(s, r.materials[i]);
        // Node records have no count of their own: there is one for each group, in group order, or
        // none at all. The compiler refuses any other number.
        if (r.nodeAnims)
            for (i32 i = 0; i < r.partCount; ++i) {
                const NodeAnimRecord& n = r.nodeAnims[i];
                add(s, "node 0x%x %u %u %d", n.flags, n.parent, n.source, n.rmatrix);
                for (const ValueSource& v : n.rot) addSource(s, v);
                for (const ValueSource& v : n.scale) addSource(s, v);
                addSpare(s, "spare6", n.spare6, sizeof n.spare6);
                addSpare(s, "spare60", n.spare60, sizeof n.spare60);
                s += '\n';
            }
        for (i32 i = 0; i < r.mirrorCount; ++i) {
            const MirrorMesh& m = r.mirrors[i];
            add(s, "mirror %u", m.kind);
            for (f32 f : m.point) addFloat(s, f);
            for (f32 f : m.normal) addFloat(s, f);
            add(s, " %d %d %d %d", m.materialIndex, m.strip, m.baseVertex, m.highest);
            if (m.spare58) add(s, " spare58 %u", m.spare58);
            addSpare(s, "spare32", m.spare32, sizeof m.spare32);
            addSpare(s, "spare72", m.spare72, sizeof m.spare72);
            // Indices go last because the reader takes every word after the colon as an index.
            addIndices(s, m.indices, m.indexCount);
            s += '\n';
        }
        for (i32 i = 0; i < r.projectorCount; ++i) {
            const ProjectorRecord& p = r.projectors[i];
            s += "projector";
            for (f32 f : p.direction) addFloat(s, f);
            for (f32 f : p.matrix) addFloat(s, f);
            add(s, " %d", p.materialIndex);
            addSpare(s, "spare0", p.spare0, sizeof p.spare0);
            addSpare(s, "spare44", p.spare44, sizeof p.spare44);
            addSpare(s, "spare144", p.spare144, sizeof p.spare144);
            s += '\n';
        }
        // Closes the level. Until this word the compiler accepts only statements that belong to a
        // level, and after it none of them.
        s += "end\n";
    }
    for (i32 i = 0; i < h.ctrlRegCount; ++i) {
        const CtrlReg& c = h.ctrlRegs[i];
        s += "ctrlreg";
        addName(s, c.name);
        // The stored value is written, not the channel, which the compiler looks up again from the
        // name.
        add(s, " %d", c.fileValue);
        addSpare(s, "spare", c.spare20, sizeof c.spare20);
        s += '\n';
    }
    for (i32 i = 0; i < h.rmatrixCount; ++i) {
        s += "rmatrix";
        for (f32 f : h.rmatrices[i].m) addFloat(s, f);
        s += '\n';
    }
    // The flag and the pointer must both be there: the flag says that the file has the block, the
    // pointer that it was loaded.
    if ((h.flags & M3DI_FLAG_LIGHTINFO) && h.lightinfo) {
        add(s, "lightinfo %d ", h.lightinfo->version);
        for (i32 i = 0; i < h.lightinfo->size; ++i) add(s, "%02x", h.lightinfo->payload[i]);
        s += '\n';
    }
    if ((h.flags & M3DI_FLAG_VSTREAM) && h.vstream) {
        add(s, "vstream %u %u %u ", h.vstream->word0, h.vstream->word8, h.vstream->word12);
        for (i32 i = 0; i < h.vstream->size; ++i) add(s, "%02x", h.vstream->payload[i]);
        s += '\n';
    }
}

// --- reading ---

namespace {

// Thrown from any depth of the parsing or wiring and caught at the end of modelsrc_CompileRaw,
// which hands the text to the caller. The text starts with a line number, or with 0 when the
// trouble lies in the model as a whole and not in one line.
struct RawError {
    std::string what;
};

// A cursor over the words of one line. `at` starts at 1 because word 0 is the statement's keyword,
// and each read moves it on by one, so the order of the calls is the file format. The word list is
// borrowed and must outlive the reader.
struct Reader {
    const std::vector<std::string>* t = nullptr;
    int line = 0;
    size_t at = 1;
    [[noreturn]] void fail(const std::string& what) const { throw RawError{std::to_string(line) + ": " + what}; }
    // False at the end of the line and also at the colon before an index list, so loops over named
    // fields stop ahead of the indices.
    bool more() const { return at < t->size() && (*t)[at] != ":"; }
    const std::string& next() {
        if (at >= t->size()) fail("'" + (*t)[0] + "' needs more values");
        return (*t)[at++];
    }
    // Base 0 lets decimal and 0x numbers stand side by side; it also makes a leading zero octal,
    // so 010 is 8. The 64-bit result holds the full range of both i32 and u32, so the limits are
    // tested before any narrowing.
    i64 num(i64 low, i64 high) {
        const std::string& s = next();
        char* end = nullptr;
        // strtoll sets errno on overflow but never clears it, so an old error would otherwise
        // reject a good number.
        errno = 0;
        long long v = strtoll(s.c_str(), &end, 0);
        if (s.empty() || *end || errno || v < low || v > high) fail("'" + s + "' is out of range");
        return v;
    }
    // These short readers differ only in width and sign. As num() has checked the range, the casts
    // lose nothing: 256 given to b() is an error and does not become 0.
    i32 i() { return static_cast<i32>(num(INT32_MIN, INT32_MAX)); }
    u32 u() { return static_cast<u32>(num(0, UINT32_MAX)); }
    u8 b() { return static_cast<u8>(num(0, 255)); }
    i8 sb() { return static_cast<i8>(num(-128, 127)); }
    u16 w() { return static_cast<u16>(num(0, 65535)); }
    i16 sw() { return static_cast<i16>(num(-32768, 32767)); }
    f32 f() {
        const std::string& s = next();
        // A NaN as the dump writes it, [-]nan(0xPAYLOAD), keeps every bit.
        const size_t k = s[0] == '-' ? 1 : 0;
        if (s.size() > k + 7 && s.compare(k, 6, "nan(0x") == 0 && s.back() == ')') {
            char* end = nullptr;
            const std::string digits = s.substr(k + 6, s.size() - k - 7);
            const unsigned long m = strtoul(digits.c_str(), &end, 16);
            // A zero payload is refused because those bits would mean infinity, not NaN. A word
            // that fails this test goes on to strtof below.
            if (!digits.empty() && !*end && m && m <= 0x7FFFFF) {
                // Sign, all exponent bits and payload are joined by hand and copied as bytes, so
                // no conversion can alter them: -nan(0x400000) gives 0xFFC00000.
                const u32 u = (k ? 0x80000000u : 0) | 0x7F800000u | static_cast<u32>(m);
                f32 v;
                memcpy(&v, &u, 4);
                return v;
            }
        }
        char* end = nullptr;
        f32 v = strtof(s.c_str(), &end);
        if (s.empty() || *end) fail("'" + s + "' is not a number");
        return v;
    }
    // `size` counts the closing zero, so 17 allows 16 characters. The length is checked after the
    // escapes are undone: front%20gun counts as nine characters, not eleven.
    void name(char* out, size_t size) {
        const std::string& s = next();
        std::string r;
        if (s != "-")
            for (size_t k = 0; k < s.size(); ++k) {
                // An escape needs two characters after the '%'; a '%' nearer the end of the word
                // is kept as it stands. The jump of two, with the loop's own step, passes the
                // whole escape.
                if (s[k] == '%' && k + 2 < s.size()) {
                    r += static_cast<char>(strtol(s.substr(k + 1, 2).c_str(), nullptr, 16));
                    k += 2;
                } else {
                    r += s[k];
                }
            }
        if (r.size() >= size) fail("'" + s + "' is too long");
        memcpy(out, r.c_str(), r.size() + 1);
    }
    u32 tag() {
        const std::string& s = next();
        if (s.size() == 4)
            return static_cast<u32>(static_cast<u8>(s[0])) << 24 | static_cast<u32>(static_cast<u8>(s[1])) << 16 |
                   static_cast<u32>(static_cast<u8>(s[2])) << 8 | static_cast<u8>(s[3]);
        // The word is not a four-letter tag, so the cursor steps back and u() reads the same word
        // again as a number.
        --at;
        return u();
    }
    // Demands exactly two digits for each byte, so a field can be neither cut short nor run over
    // its end. The messages quote only the first 20 characters, as these strings can be long.
    void hex(u8* out, size_t n, const std::string& s) {
        if (s.size() != 2 * n) fail("'" + s.substr(0, 20) + "' is not " + std::to_string(n) + " bytes");
        for (size_t k = 0; k < n; ++k) {
            char buf[3] = {s[2 * k], s[2 * k + 1], 0};
            char* end = nullptr;
            long v = strtol(buf, &end, 16);
            if (*end) fail("'" + s.substr(0, 20) + "' is not hexadecimal");
            out[k] = static_cast<u8>(v);
        }
    }
    // Named spare fields after the values.
    void spares(std::initializer_list<std::pair<const char*, std::pair<u8*, size_t>>> fields) {
        while (more()) {
            const std::string& k = next();
            bool found = false;
            for (const auto& f : fields)
                if (k == f.first) {
                    hex(f.second.first, f.second.second, next());
                    found = true;
                }
            if (!found) fail("'" + k + "' is not a spare field here");
        }
    }
    void box(i32* b) {
        for (int k = 0; k < 6; ++k) b[k] = i();
    }
    ValueSource source() {
        ValueSource v{};
        v.kind = b();
        // Both the stored and the working index take the file's number, since the text holds only
        // one.
        v.index = v.fileIndex = b();
        v.speed = w();
        v.minimum = sw();
        v.maximum = sw();
        return v;
    }
    // Takes everything to the end of the line, so it has to be the last read of a statement. With
    // nothing left it returns an empty list.
    std::vector<u16> indices() {
        std::vector<u16> out;
        if (at < t->size() && (*t)[at] == ":") ++at;
        while (at < t->size()) out.push_back(w());
        return out;
    }
};

// Moves the list into `store` and returns its first element, or null for an empty list. The
// address stays good as long as `store` lives, even when `store` itself grows, because the vector
// sits in its own heap block. The caller's list is empty afterwards, so its size must be taken
// before the call.
template <typename T>
T* keep(std::vector<std::shared_ptr<void>>& store, std::vector<T>& v) {
    if (v.empty()) return nullptr;
    auto* p = new std::vector<T>(std::move(v));
    store.push_back(std::shared_ptr<void>(p, [](void* x) { delete static_cast<std::vector<T>*>(x); }));
    return p->data();
}

// One level as flat lists in the order of the lines. Pointers between them are set only after all
// lines are read, since growing a vector moves its elements. primIdx[n] belongs to prims[n] and
// mirrorIdx[n] to mirrors[n], so each pair must be extended together.
struct RawLevel {
    RModel r{};
    std::vector<RModelEntry> entries;
    std::vector<MeshGroup> groups;
    SkinBlock skin{};
    bool hasSkin = false;
    std::vector<SubMesh> subs;
    std::vector<MeshPrim> prims;
    std::vector<std::vector<u16>> primIdx;
    std::vector<ModelMaterial> mats;
    std::vector<NodeAnimRecord> nodes;
    std::vector<MirrorMesh> mirrors;
    std::vector<std::vector<u16>> mirrorIdx;
    std::vector<ProjectorRecord> projectors;
};

}  // namespace

// Works in two stages: the lines first fill flat lists, then the lists are joined by pointers into
// the tree that m3di_WriteModel takes. `lines` and `numbers` run in parallel, and each line must
// hold at least its keyword, as word 0 is read without a test. Any RawError on the way ends in the
// message and false.
bool modelsrc_CompileRaw(const std::vector<std::vector<std::string>>& lines, const std::vector<int>& numbers,
                         std::vector<u8>* image, std::string* error, ModelSourceInfo* info) {
    std::vector<std::shared_ptr<void>> store;
    ModelRecord rec{};
    ModelHeader& h = rec.header;
    std::vector<ModelPoint> points;
    std::vector<TextureRef> textures;
    CModel c{};
    std::vector<CModelVertex> cv;
    std::vector<CModelNormal> cn;
    std::vector<CModelTri> ct;
    std::vector<CModelPart> cp;
    std::vector<std::array<i32, 3>> snaps;
    std::vector<CModelPlane> planes;
    std::vector<CModelVolume> hulls;
    std::vector<RVert> verts;
    std::vector<RSVert> sverts;
    // Held by pointer so that a level stays in place when the list grows; `lv` and later h.level
    // keep addresses into it.
    std::vector<std::unique_ptr<RawLevel>> levels;
    std::vector<CtrlReg> regs;
    std::vector<RMatrix> mats;
    std::vector<u8> light, vstream;
    Lightinfo li{};
    VStream vs{};
    bool headerSeen = false;
    // The level now open, or null outside one. This one pointer decides which statements are
    // allowed.
    RawLevel* lv = nullptr;
    try {
        for (size_t n = 0; n < lines.size(); ++n) {
            Reader r;
            r.t = &lines[n];
            r.line = numbers[n];
            const std::string& k = lines[n][0];
            const bool levelStatement = k == "end" || k == "entry" || k == "group" || k == "skin" || k == "submesh" ||
                                        k == "prim" || k == "material" || k == "node" || k == "mirror" || k == "projector";
            // Levels cannot be nested: `level` is not itself a level statement, so a second one
            // before `end` fails here. The next test protects the branches below that use lv
            // without checking it.
            if (lv && !levelStatement) r.fail("'" + k + "' inside a level");
            if (!lv && levelStatement) r.fail("'" + k + "' outside a level");
            if (k == "header") {
                const std::string& m = r.next();
                if (m != "M" && m != "S") r.fail("mesh type is M or S");
                h.meshType = static_cast<u8>(m[0]);
                h.version = r.b();
                h.revision = r.i();
                h.flags = r.u();
                // At most four levels, matching the four switch sizes and four draw tags of the
                // header. The number is compared later with the levels actually read.
                h.lodCount = static_cast<i32>(r.num(0, 4));
                headerSeen = true;
            } else if (k == "switch") {
                for (i32& v : h.switchSize) v = r.i();
            } else if (k == "draw") {
                for (u32& v : h.drawType) v = r.tag();
            } else if (k == "size") {
                h.boundingRadius = r.i();
                h.halfWidth = r.i();
                h.halfHeight = r.i();
                h.lowestPoint = r.i();
            } else if (k == "headerbytes") {
                r.hex(h.file, sizeof h.file, r.next());
            } else if (k == "point") {
                ModelPoint p{};
                r.name(p.name, 16);
                p.x = r.i();
                p.y = r.i();
                p.z = r.i();
                p.dx = r.i();
                p.dy = r.i();
                p.dz = r.i();
                p.part = r.i();
                p.spare = r.u();
                points.push_back(p);
            } else if (k == "texref") {
                TextureRef t{};
                t.id = r.sw();
                r.name(t.name, 17);
                r.name(t.name2, 17);
                t.flags = r.w();
                t.width = r.sw();
                t.height = r.sw();
                r.spares({{"unused", {t.unused32, 4}}});
                textures.push_back(t);
            } else if (k == "cmodel") {
                r.box(c.box);
                r.spares({{"desc", {c.desc, sizeof c.desc}}});
            } else if (k == "cvert") {
                // Braces make the calls run from left to right, which fixes x, y, z, pad as the
                // word order. With parentheses the order of evaluation would be open and the
                // values could be swapped.
                cv.push_back(CModelVertex{r.sw(), r.sw(), r.sw(), r.sw()});
            } else if (k == "cnormal") {
                CModelNormal x{};
                x.x = r.sw();
                x.y = r.sw();
                x.z = r.sw();
                x.plane = r.w();
                cn.push_back(x);
            } else if (k == "ctri") {
                CModelTri t{};
                for (i16& v : t.v) v = r.sw();
                t.normal = r.sw();
                t.planeDist = r.i();
                r.box(t.box);
                t.flags = r.u();
                t.material = r.b();
                r.spares({{"pad", {t.pad, 3}}});
                ct.push_back(t);
            } else if (k == "cpart") {
                CModelPart p{};
                p.flags = r.u();
                p.vertexCount = r.i();
                p.triCount = r.i();
                p.normalCount = r.i();
                p.volumeCount = r.i();
                p.node = r.i();
                p.radius = r.i();
                p.material = r.b();
                for (i32& v : p.pivot) v = r.i();
                r.box(p.box);
                r.name(p.name, 17);
                r.spares({{"spare45", {p.spare45, 7}}, {"spare104", {p.spare104, 24}}});
                cp.push_back(p);
            } else if (k == "csnap") {
                // Here too the braces guarantee that the three reads happen in order.
                snaps.push_back({r.i(), r.i(), r.i()});
            } else if (k == "cplane") {
                CModelPlane p{};
                p.nx = r.i();
                p.ny = r.i();
                p.nz = r.i();
                p.d = r.i();
                planes.push_back(p);
            } else if (k == "chull") {
                CModelVolume v{};
                v.kind = r.u();
                v.zone = r.u();
                r.box(v.box);
                v.planeCount = r.i();
                r.spares({{"spare32", {v.spare32, 40}}, {"spare80", {v.spare80, 16}}});
                hulls.push_back(v);
            } else if (k == "vert") {
                RVert v{};
                for (f32& f : v.pos) f = r.f();
                for (f32& f : v.normal) f = r.f();
                v.diffuse = r.u();
                for (f32& f : v.uv0) f = r.f();
                for (f32& f : v.uv1) f = r.f();
                verts.push_back(v);
            } else if (k == "svert") {
                RSVert v{};
                for (f32& f : v.pos) f = r.f();
                v.weight = r.f();
                for (f32& f : v.normal) f = r.f();
                v.diffuse = r.u();
                for (f32& f : v.uv0) f = r.f();
                for (f32& f : v.uv1) f = r.f();
                sverts.push_back(v);
            } else if (k == "level") {
                levels.push_back(std::make_unique<RawLevel>());
                // The bare pointer stays valid across later push_backs, because the list moves
                // only the owning pointers and not the levels themselves.
                lv = levels.back().get();
                lv->r.flags = r.b();
                lv->r.frameCount = r.sw();
                lv->r.framePeriod = r.sw();
                r.spares({{"desc", {lv->r.desc, sizeof lv->r.desc}}});
            } else if (k == "entry") {
                RModelEntry e{};
                for (u32& x : e.w) x = r.u();
                lv->entries.push_back(e);
            } else if (k == "group") {
                MeshGroup g{};
                // The cap of 1048576 also rules out negative counts. Sums of such counts stay far
                // below the limit of an i32, so the range tests during wiring cannot wrap round.
                g.subMeshCount = static_cast<i32>(r.num(0, 1 << 20));
                g.parent = r.i();
                for (f32& f : g.pivot) f = r.f();
                g.hasOrdinary = r.b();
                g.hasShader = r.b();
                r.spares({{"spare16", {g.spare16, 12}}, {"spare40", {g.spare40, 28}}, {"spare70", {g.spare70, 2}}});
                lv->groups.push_back(g);
            } else if (k == "skin") {
                lv->hasSkin = true;
                lv->skin.subMeshCount = static_cast<i32>(r.num(0, 1 << 20));
                r.spares({{"spare12", {lv->skin.spare12, 16}}});
            } else if (k == "submesh") {
                SubMesh s{};
                s.countA = static_cast<i32>(r.num(0, 1 << 20));
                s.countB = static_cast<i32>(r.num(0, 1 << 20));
                r.spares({{"spare16", {s.spare16, 16}}});
                lv->subs.push_back(s);
            } else if (k == "prim") {
                MeshPrim p{};
                p.materialIndex = r.i();
                p.strip = r.i();
                p.baseVertex = r.i();
                p.highest = r.i();
                // The flag comes from the `level` line, which has always been read by now. Without
                // this test the two matrix numbers of a skinned primitive would be taken for field
                // names.
                if (lv->r.flags & RMODEL_SKINNED) {
                    p.matrix[0] = r.i();
                    p.matrix[1] = r.i();
                }
                // spares() cannot be used here, because spare10 takes a plain number where the
                // other field takes hexadecimal bytes. The loop ends at the colon.
                while (r.more()) {
                    const std::string& s = r.next();
                    if (s == "spare10") p.spare10 = r.w();
                    else if (s == "spare") r.hex(p.spare, 16, r.next());
                    else r.fail("'" + s + "' is not a primitive field");
                }
                std::vector<u16> idx = r.indices();
                // indexCount has 16 bits, so a list of 65536 would be stored as 0.
                if (idx.size() > 65535) r.fail("more than 65535 indices");
                p.indexCount = static_cast<u16>(idx.size());
                lv->prims.push_back(p);
                lv->primIdx.push_back(idx);
            } else if (k == "material") {
                ModelMaterial m{};
                m.flags = r.u();
                // The text holds one value for two fields: the one kept as in the file, which the
                // dump writes, and the working one. The colour two lines below, and the index of
                // the colour source, are doubled in the same way.
                m.fileFrameTime = m.frameTime = r.sw();
                m.frameCount = r.sb();
                m.frameVar = r.sb();
                m.fileColour = m.colour = r.u();
                for (auto& rgb : m.rgb)
                    for (u8& x : rgb) x = r.b();
                for (i8& t : m.textureId) t = r.sb();
                m.layerTextureId = r.sb();
                m.envColour = r.u();
                m.pass = r.b();
                m.extra = r.b();
                m.shaderKind = r.b();
                m.stage0 = r.b();
                m.stage1 = r.b();
                m.alpha = r.b();
                m.alphaRef = r.b();
                m.blend = r.b();
                m.layer = r.b();
                m.texU = r.source();
                m.texV = r.source();
                m.colourSrc.kind = r.b();
                m.colourSrc.index = m.colourSrc.fileIndex = r.b();
                m.colourSrc.speed = r.w();
                m.colourSrc.colourA = r.u();
                m.colourSrc.colourB = r.u();
                m.alphaSrc = r.source();
                r.spares({{"spare0", {m.spare0, 16}},
                          {"spare28", {m.spare28, 3}},
                          {"spare51", {m.spare51, 5}},
                          {"spare62", {m.spare62, 18}},
                          {"spare142", {m.spare142, 10}}});
                lv->mats.push_back(m);
            } else if (k == "node") {
                NodeAnimRecord a{};
                a.flags = r.u();
                a.parent = r.b();
                a.source = r.b();
                a.rmatrix = r.i();
                for (ValueSource& v : a.rot) v = r.source();
                for (ValueSource& v : a.scale) v = r.source();
                r.spares({{"spare6", {a.spare6, 2}}, {"spare60", {a.spare60, 32}}});
                // The spin rates share the bytes of the first rotation sources.
                u8 b[24];
                // Each source is packed into eight bytes as in the file, 24 in all, and the same
                // bytes are then read as floats at offsets 0, 4 and 8. So the first two spin rates
                // overlay rot[0] and the third the first half of rot[1].
                for (int q = 0; q < 3; ++q) m3di_PutValueSource(b + 8 * q, a.rot[q]);
                for (int q = 0; q < 3; ++q) a.spin[q] = m3di_F32(b + 4 * q);
                lv->nodes.push_back(a);
            } else if (k == "mirror") {
                MirrorMesh m{};
                m.kind = r.u();
                for (f32& f : m.point) f = r.f();
                for (f32& f : m.normal) f = r.f();
                m.materialIndex = r.i();
                m.strip = r.i();
                m.baseVertex = r.i();
                m.highest = r.i();
                while (r.more()) {
                    const std::string& s = r.next();
                    if (s == "spare58") m.spare58 = r.w();
                    else if (s == "spare32") r.hex(m.spare32, 16, r.next());
                    else if (s == "spare72") r.hex(m.spare72, 16, r.next());
                    else r.fail("'" + s + "' is not a mirror field");
                }
                std::vector<u16> idx = r.indices();
                if (idx.size() > 65535) r.fail("more than 65535 indices");
                m.indexCount = static_cast<u16>(idx.size());
                lv->mirrors.push_back(m);
                lv->mirrorIdx.push_back(idx);
            } else if (k == "projector") {
                ProjectorRecord p{};
                for (f32& f : p.direction) f = r.f();
                for (f32& f : p.matrix) f = r.f();
                p.materialIndex = r.i();
                r.spares({{"spare0", {p.spare0, 32}}, {"spare44", {p.spare44, 20}}, {"spare144", {p.spare144, 88}}});
                lv->projectors.push_back(p);
            } else if (k == "end") {
                // Only closes the level to further statements. Its counts and pointers are settled
                // later, as the header's level count may still have to be checked.
                lv = nullptr;
            } else if (k == "ctrlreg") {
                CtrlReg c2{};
                r.name(c2.name, 17);
                c2.fileValue = r.i();
                r.spares({{"spare", {c2.spare20, 24}}});
                // The lookup needs the plain name, so it comes after name() has undone the
                // escapes.
                c2.channel = animchan_FindByName(c2.name);
                regs.push_back(c2);
            } else if (k == "rmatrix") {
                RMatrix m{};
                for (f32& f : m.m) f = r.f();
                mats.push_back(m);
            } else if (k == "lightinfo") {
                li.version = r.i();
                const std::string& hx = r.next();
                // Halving rounds down, so an odd number of digits is caught by the length test in
                // hex(): five digits give two bytes, which would need four.
                light.resize(hx.size() / 2);
                r.hex(light.data(), light.size(), hx);
            } else if (k == "vstream") {
                vs.word0 = r.u();
                vs.word8 = r.u();
                vs.word12 = r.u();
                const std::string& hx = r.next();
                vstream.resize(hx.size() / 2);
                r.hex(vstream.data(), vstream.size(), hx);
            } else {
                r.fail("'" + k + "' is not a raw statement");
            }
        }
        if (!headerSeen) throw RawError{"0: no header"};
        if (lv) throw RawError{"0: a level has no end"};
        // Must come before the wiring loop: it limits the levels to the header's count, which is
        // at most 4, before h.level is filled by index.
        if (static_cast<i32>(levels.size()) != h.lodCount) throw RawError{"0: the header's level count is not the levels'"};

        // Wire the record tree the way the reader would have.
        h.pointCount = static_cast<i32>(points.size());
        h.points = keep(store, points);
        rec.textureCount = static_cast<i32>(textures.size());
        rec.textures = keep(store, textures);
        c.vertexCount = static_cast<i32>(cv.size());
        c.vertices = keep(store, cv);
        c.normalCount = static_cast<i32>(cn.size());
        c.normals = keep(store, cn);
        c.triCount = static_cast<i32>(ct.size());
        c.tris = keep(store, ct);
        c.partCount = static_cast<i32>(cp.size());
        c.parts = keep(store, cp);
        c.pointCount = static_cast<i32>(snaps.size());
        std::vector<i32> flat;
        // The triples are laid end to end so that the block can be seen as an array of i32[3]:
        // point n takes elements 3n to 3n + 2.
        for (const auto& s : snaps) flat.insert(flat.end(), s.begin(), s.end());
        c.points = reinterpret_cast<i32(*)[3]>(keep(store, flat));
        c.planeCount = static_cast<i32>(planes.size());
        c.planes = keep(store, planes);
        c.volumeCount = static_cast<i32>(hulls.size());
        c.volumes = keep(store, hulls);
        // The tree points at locals of this function from here on. That holds because the image is
        // written before the function returns.
        h.cmodel = &c;
        // The mesh type chooses between the two vertex lists. Lines of the other kind are parsed,
        // but they are not counted and do not reach the tree.
        if (h.meshType == M3DI_MESH_SKINNED) {
            h.vertexCount = static_cast<i32>(sverts.size());
            h.vertices = keep(store, sverts);
        } else {
            h.vertexCount = static_cast<i32>(verts.size());
            h.vertices = keep(store, verts);
        }
        for (size_t l = 0; l < levels.size(); ++l) {
            RawLevel& L = *levels[l];
            RModel& r = L.r;
            r.entryCount = static_cast<i32>(L.entries.size());
            r.entries = keep(store, L.entries);
            r.partCount = static_cast<i32>(L.groups.size());
            r.materialCount = static_cast<i32>(L.mats.size());
            // Materials must reach their final address before the primitives, mirrors and
            // projectors below take pointers into them.
            r.materials = keep(store, L.mats);
            for (size_t p = 0; p < L.prims.size(); ++p) {
                L.prims[p].indices = keep(store, L.primIdx[p]);
                // An index outside the material list is not an error: the number is kept for the
                // file, and only the pointer stays unset.
                if (L.prims[p].materialIndex >= 0 && L.prims[p].materialIndex < r.materialCount)
                    L.prims[p].material = r.materials + L.prims[p].materialIndex;
            }
            // Hand out sub-meshes to their owners and primitives to sub-meshes, in order.
            size_t sub = 0, prim = 0;
            // Gives an owner the next n sub-meshes as one adjoining run. With counts 2, 0 and 1
            // the first group gets entries 0 and 1, the second null, and the third entry 2. The
            // test comes before the address is taken, so no pointer leaves the list.
            auto takeSubs = [&](i32 n, SubMesh** out) {
                if (sub + n > L.subs.size()) throw RawError{"0: level " + std::to_string(l) + " has too few sub-meshes"};
                *out = n ? &L.subs[sub] : nullptr;
                sub += n;
            };
            if (r.flags & RMODEL_SKINNED) {
                if (!L.hasSkin) throw RawError{"0: a skinned level has no skin"};
                takeSubs(L.skin.subMeshCount, &L.skin.subMeshes);
            } else {
                for (MeshGroup& g : L.groups) takeSubs(g.subMeshCount, &g.subMeshes);
            }
            // Sub-meshes without an owner would be lost from the written model, so a surplus is
            // refused as firmly as a shortage.
            if (sub != L.subs.size()) throw RawError{"0: level " + std::to_string(l) + " has sub-meshes left over"};
            for (SubMesh& s : L.subs) {
                if (prim + s.countA + s.countB > L.prims.size())
                    throw RawError{"0: level " + std::to_string(l) + " has too few primitives"};
                // With prim at 4, countA 2 and countB 1, list A starts at primitive 4, list B at
                // 6, and the next sub-mesh at 7. An empty list becomes null, so no element past
                // the end is addressed.
                s.listA = s.countA ? &L.prims[prim] : nullptr;
                s.listB = s.countB ? &L.prims[prim + s.countA] : nullptr;
                prim += s.countA + s.countB;
            }
            if (prim != L.prims.size()) throw RawError{"0: level " + std::to_string(l) + " has primitives left over"};
            // Groups, sub-meshes, primitives, nodes, mirrors and projectors stay in the RawLevel
            // and are not moved to `store`. These lists must not grow any more, since the tree now
            // holds addresses inside them.
            r.groups = L.groups.empty() ? nullptr : L.groups.data();
            r.skin = L.hasSkin ? &L.skin : nullptr;
            if (!L.nodes.empty()) {
                // A level's node array has no count beside it and is walked by the number of
                // groups, so a shorter list would be read past its end.
                if (L.nodes.size() != L.groups.size()) throw RawError{"0: node records are not one a group"};
                r.nodeAnims = L.nodes.data();
            }
            for (size_t m = 0; m < L.mirrors.size(); ++m) {
                L.mirrors[m].indices = keep(store, L.mirrorIdx[m]);
                if (L.mirrors[m].materialIndex >= 0 && L.mirrors[m].materialIndex < r.materialCount)
                    L.mirrors[m].material = r.materials + L.mirrors[m].materialIndex;
            }
            r.mirrorCount = static_cast<i32>(L.mirrors.size());
            r.mirrors = L.mirrors.empty() ? nullptr : L.mirrors.data();
            for (ProjectorRecord& p : L.projectors)
                if (p.materialIndex >= 0 && p.materialIndex < r.materialCount) p.material = r.materials + p.materialIndex;
            r.projectorCount = static_cast<i32>(L.projectors.size());
            r.projectors = L.projectors.empty() ? nullptr : L.projectors.data();
            h.level[l] = &r;
        }
        h.ctrlRegCount = static_cast<i32>(regs.size());
        h.ctrlRegs = keep(store, regs);
        h.rmatrixCount = static_cast<i32>(mats.size());
        h.rmatrices = keep(store, mats);
        // Either the bytes or the header's flag is reason enough to attach the block. A header
        // that sets the flag without a `lightinfo` line thus gets a block of size 0 and not a null
        // pointer. The stream block below follows the same rule.
        if (!light.empty() || (h.flags & M3DI_FLAG_LIGHTINFO)) {
            li.size = static_cast<i32>(light.size());
            li.payload = light.empty() ? nullptr : light.data();
            h.lightinfo = &li;
        }
        if (!vstream.empty() || (h.flags & M3DI_FLAG_VSTREAM)) {
            vs.size = static_cast<i32>(vstream.size());
            vs.payload = vstream.empty() ? nullptr : vstream.data();
            h.vstream = &vs;
        }
        // The first call has no buffer and only returns the size needed, with 0 meaning failure.
        // The second fills the buffer. The tree must not change between the two, or the size would
        // no longer fit.
        const u32 size = m3di_WriteModel(&rec, nullptr, 0);
        if (!size) throw RawError{"0: the model is too large to write"};
        // The RawErrors thrown in this function all come before this line, so a source that is
        // refused leaves the caller's image as it was.
        image->assign(size, 0);
        m3di_WriteModel(&rec, image->data(), size);
        if (info) {
            *info = ModelSourceInfo{};
            info->levels = h.lodCount;
            // The group count is that of the first level alone, with 0 for a model that has no
            // levels, where h.level[0] must not be followed.
            info->groups = h.lodCount ? h.level[0]->partCount : 0;
            info->vertices = h.vertexCount;
            info->parts = c.partCount;
            info->hulls = c.volumeCount;
            info->points = h.pointCount;
            info->textures = rec.textureCount;
            // Only the first name of each texture is reported. tool_BuildModels looks these names
            // up in the staging folder, so a second name is not checked there.
            for (i32 i = 0; i < rec.textureCount; ++i) info->textureNames.push_back(rec.textures[i].name);
        }
        return true;
    } catch (const RawError& e) {
        *error = e.what;
        return false;
    }
}
