// The model manager and the 3DI reader.
#include "render/model.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "platform/sys/sysinfo.h"
#include "render/animchan.h"
#include "render/m3di_write.h"
#include "render/modelbuf.h"
#include "render/render_hooks.h"

// Reads 3DI model images, from the file layer or from memory, into parsed records kept on one
// linked list, and builds box models by writing an image and reading it back. model_FindOrLoad
// settles the name, searches the list, and otherwise constructs a record and hands it to
// readModel, which consumes the blocks strictly in file order because its source only moves
// forward. Load settings and device capabilities are globals read while a model is parsed, so they
// must be set before the load. A failed read leaves a partial record that model_Destroy can free,
// since pointers not yet filled are null.
u32 model_CapsHardwareTL = 0, model_CapsVertexShaders = 0, model_CapsPixelShaders = 0;

namespace {

// Group number handed to the memory layer with the blocks that getData allocates; getHeap passes
// none.
constexpr u32 kDataGroup = 0xAAAA;
constexpr u32 kNameMax = 31;  // the record's name field holds 31 characters and a NUL
const char kLogName[] = "3di_log.txt";

// Newest record first. The list owns its records: they are freed by model_FreeAll, after a failed
// load, or when a box of the same name takes their place.
ModelRecord* g_head = nullptr;
// Must move together with the list: raised where a record is linked, lowered in unlink, zeroed by
// model_FreeAll.
i32 g_count = 0;

// Per-load settings.
u32 g_tint = 0;
// Copied into each record by model_Construct and put back to these neutral values by afterLoad, so
// a setting reaches one successful model_FindOrLoad and has to be given again for the next.
u32 g_orMask = 0, g_andMask = 0xFFFFFFFF;
// Stays within 0 to 2, because setupMaterial uses it unchecked as an index into a material's three
// colours and three texture ids.
i32 g_lightingMode = 0;
i32 g_capOn = 0;  // off before the first model of the run
u32 g_texFlags = 0;
bool g_logStarted = false;

// --- the log ---

void writeCrLf(FILE* f, const char* text) {
    // The files are opened in binary mode, so the line ending is expanded here: "a\nb" goes out as
    // four bytes. Text passed in should hold bare \n, as an existing \r\n would gain a second \r.
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') fputc('\r', f);
        fputc(*p, f);
    }
}

// --- reading ---

// Where the bytes come from: the current file of the file layer, or an image in memory.
// Every read is first checked against what is left, so no count from the file makes the
// reader allocate or read past its end.
struct Source {
    const u8* mem = nullptr;
    u32 size = 0;
    u32 pos = 0;
    bool file = false;

    // pos never passes size, since read and skip refuse a larger step before moving it. That keeps
    // this unsigned subtraction from wrapping to a huge value.
    u32 left() const { return size - pos; }
    // Asking for zero bytes succeeds without touching the file or the image, so empty blocks need
    // no special case in the callers. A refused read leaves pos where it was.
    bool read(void* out, u32 n) {
        if (n > left()) return false;
        if (file) {
            // A short read counts as a failure; the caller gives up on the whole model, so pos
            // need not match the file's place afterwards.
            if (n && file_ReadEx(out, n) != static_cast<i32>(n)) return false;
        } else if (n) {
            memcpy(out, mem + pos, n);
        }
        pos += n;
        return true;
    }
    bool skip(u32 n) {
        if (n > left()) return false;
        // The file's own position has to move along with pos, or the next block would be read from
        // the wrong place while the bounds check still passed.
        if (file && n && file_SeekEx(static_cast<i32>(n), 1) < 0) return false;
        pos += n;
        return true;
    }
};

// Returns false every time, so a reader can log and leave with one return statement. It frees
// nothing: scratch blocks must be released by the caller before it returns, while blocks already
// hung on the record wait for model_Destroy. Messages are cut at 399 characters.
bool fail(const char* format, ...) {
    char line[400];
    va_list a;
    va_start(a, format);
    vsnprintf(line, sizeof line, format, a);
    va_end(a);
    model_Log(line);
    return false;
}

// Zeroed, so fields the readers do not fill are 0 or null. A size of 0 still asks for one byte,
// which lets a null result mean that memory ran out.
void* getData(u32 size, const char* tag) {
    void* p = mem_GetMemGroupEx(size ? size : 1, 8, 0, tag, kDataGroup);
    if (p) memset(p, 0, size ? size : 1);
    return p;
}

// As getData, but outside the group. It serves descriptors, points, textures and the box builder's
// scratch; both kinds go back through mem_FreeMem.
void* getHeap(u32 size, const char* tag) {
    void* p = mem_GetMemEx(size ? size : 1, 8, 0, tag);
    if (p) memset(p, 0, size ? size : 1);
    return p;
}

void freeBlock(void* p) {
    if (p) mem_FreeMem(p);
}

// A block of the file read whole into a scratch block, freed by the owner.
u8* readScratch(Source& src, u32 size) {
    // At least one byte is requested, so an empty data block gives a valid pointer and null means
    // failure. The block is not zeroed because the read fills it completely.
    u8* p = static_cast<u8*>(mem_GetMemEx(size ? size : 1, 8, 0, "3DI read"));
    if (!p) return nullptr;
    if (!src.read(p, size)) {
        mem_FreeMem(p);
        return nullptr;
    }
    return p;
}

// A bump allocator over one block, for the parsed records of a data block.
struct Carve {
    // Used in two passes: first with a null base to add up the size, then over the real block to
    // hand out the arrays. Both passes must take the same types and counts in the same order, or
    // the arrays would land elsewhere than was measured and could run past the block.
    u8* base;
    u64 at;
    template <typename T>
    T* take(u64 n) {
        // Arrays start on multiples of 8. After three u16 values at is 6, so the next array begins
        // at 8 and the two bytes between stay unused.
        at = (at + 7) & ~u64(7);
        T* p = base ? reinterpret_cast<T*>(base + at) : nullptr;
        at += n * sizeof(T);
        // An empty array comes back as null instead of pointing at its neighbour's first element,
        // so later code can test the pointer.
        return n ? p : nullptr;
    }
};

// A bounded walk over a data block.
struct Walk {
    // Used by walkLevel over the raw bytes, before anything is allocated from their counts. Sizes
    // are 64-bit, so a 31-bit count times a record size does not wrap.
    const u8* p;
    u64 size;
    u64 at = 0;
    const u8* take(u64 n) {
        // A refused take returns null and leaves at unchanged. At most the bytes that remain are
        // granted, so at can reach size but not pass it.
        if (n > size - at || at > size) return nullptr;
        const u8* r = p + at;
        at += n;
        return r;
    }
};

// Writes n + 1 bytes: a stored name may fill its field without a NUL, so 16 characters need room
// for 17.
void getName(char* out, const u8* p, u32 n) {
    memcpy(out, p, n);
    out[n] = 0;
}

// Six 32-bit values, the lower and upper bound of one axis after the other: box[0] and box[1] are
// the first axis, as model_BuildBox fills them.
void getBox(i32* box, const u8* p) {
    for (int i = 0; i < 6; ++i) box[i] = m3di_I32(p + 4 * i);
}

// index and fileIndex start equal. remapSource later replaces index with a live channel and keeps
// fileIndex, which still names the register in the file.
ColourSource getColourSource(const u8* p) {
    ColourSource c{};
    c.kind = p[0];
    c.index = c.fileIndex = p[1];
    c.speed = m3di_U16(p + 2);
    c.colourA = m3di_U32(p + 4);
    c.colourB = m3di_U32(p + 8);
    return c;
}

// A texture name that stays inside the game's folders: no "..", no root, no drive.
bool safeTextureName(const char* s) {
    // The dots are refused anywhere, so "a..b" fails as well as "..\a". The drive test looks at
    // s[1] only once s[0] is known to be non-zero, which keeps an empty name within its field; an
    // empty name is accepted.
    if (strstr(s, "..")) return false;
    if (s[0] == '\\' || s[0] == '/') return false;
    if (s[0] && s[1] == ':') return false;
    return true;
}

// --- header, points, textures ---

bool readPoints(ModelHeader& h, Source& src) {
    // The count is widened before it is multiplied, so a large one cannot wrap to a small size and
    // pass. Having passed, the table is known to be present in full before memory is asked for.
    if (h.pointCount < 0 || static_cast<u64>(h.pointCount) * M3DI_POINT_SIZE > src.left())
        return fail("Error:  %i points do not fit the file\n", h.pointCount);
    // h.points stays null for a model without points, and model_FindPoint tests for that.
    if (!h.pointCount) return true;
    h.points = static_cast<ModelPoint*>(getHeap(h.pointCount * sizeof(ModelPoint), "3DI Points"));
    if (!h.points) return fail("Error:  no memory for %i points\n", h.pointCount);
    for (i32 i = 0; i < h.pointCount; ++i) {
        u8 b[M3DI_POINT_SIZE];
        if (!src.read(b, sizeof b)) return fail("Error:  file ends in its points\n");
        ModelPoint& p = h.points[i];
        p.x = m3di_I32(b);
        p.y = m3di_I32(b + 4);
        p.z = m3di_I32(b + 8);
        p.dx = m3di_I32(b + 12);
        p.dy = m3di_I32(b + 16);
        p.dz = m3di_I32(b + 20);
        p.part = m3di_I32(b + 24);
        p.spare = m3di_U32(b + 28);
        getName(p.name, b + 32, 16);
        // The sixteenth character is dropped even when the file uses it, so a point's name holds
        // at most 15.
        p.name[15] = 0;  // stored NUL-terminated
    }
    return true;
}

// Unlike the point count, the texture count is not in the header: it is the first word of this
// block. The records must be in place before any level is read, because setupMaterial searches
// them and keeps pointers into the array.
bool readTextures(ModelRecord* rec, Source& src) {
    u8 c[4];
    if (!src.read(c, 4)) return fail("Error:  file ends before its texture table\n");
    i32 n = m3di_I32(c);
    if (n < 0 || static_cast<u64>(n) * M3DI_TEXREF_SIZE > src.left())
        return fail("Error:  %i texture records do not fit the file\n", n);
    rec->textureCount = n;
    if (!n) return true;
    rec->textures = static_cast<TextureRef*>(getHeap(n * sizeof(TextureRef), "3DI Textures"));
    if (!rec->textures) return fail("Error:  no memory for %i texture records\n", n);
    for (i32 i = 0; i < n; ++i) {
        u8 b[M3DI_TEXREF_SIZE];
        if (!src.read(b, sizeof b)) return fail("Error:  file ends in its texture table\n");
        TextureRef& t = rec->textures[i];
        getName(t.name, b, 16);
        getName(t.name2, b + 16, 16);
        memcpy(t.unused32, b + 32, 4);
        t.id = m3di_I16(b + 36);
        t.flags = m3di_U16(b + 38);
        t.width = m3di_I16(b + 40);
        t.height = m3di_I16(b + 42);
        // One bad name rejects the whole model instead of just its texture, so records that do get
        // loaded hold only names that passed.
        if (!safeTextureName(t.name) || !safeTextureName(t.name2))
            return fail("Error:  texture name '%s' '%s' leaves the game's folders\n", t.name, t.name2);
        // While the cap is on, each side is cut to 256 by itself: 512 by 128 becomes 256 by 128,
        // so the proportions may change. Models already loaded keep what they got when they were
        // read.
        if (g_capOn) {
            if (t.width > 256) t.width = 256;
            if (t.height > 256) t.height = 256;
        }
    }
    return true;
}

// --- CModel ---

bool readCModel(ModelHeader& h, Source& src) {
    // The block is a descriptor followed by one run of data. The descriptor gives seven counts,
    // the arrays lie back to back in the order of kSizes, and their summed size is checked against
    // the data size before anything is allocated.
    u8 d[M3DI_DESC_SIZE];
    if (!src.read(d, sizeof d)) return fail("Error:  file ends before its collision block\n");
    const i32 dataSize = m3di_I32(d + M3DI_C_DATA_SIZE);
    if (dataSize < 0 || static_cast<u32>(dataSize) > src.left())
        return fail("Error:  collision data of %i bytes does not fit the file\n", dataSize);
    static const u32 kSizes[7] = {M3DI_CVERT_SIZE, M3DI_CNORMAL_SIZE, M3DI_CTRI_SIZE, M3DI_CPART_SIZE,
                                  M3DI_CPOINT_SIZE, M3DI_CPLANE_SIZE, M3DI_CHULL_SIZE};
    i32 counts[7];
    u64 total = 0;
    for (int i = 0; i < 7; ++i) {
        // The counts sit 8 bytes apart in the descriptor, so the triangle count, number 2, is 16
        // bytes after the vertex count. The four bytes between two counts are not used here.
        counts[i] = m3di_I32(d + M3DI_C_VERTICES + 8 * i);
        if (counts[i] < 0) return fail("Error:  collision array %i has a negative count\n", i + 1);
        total += static_cast<u64>(counts[i]) * kSizes[i];
    }
    // The arrays may take less than the block. The whole block is still read, so spare bytes at
    // its end are passed over and the vertices are found at the right place.
    if (total > static_cast<u64>(dataSize))
        return fail("Error:  collision arrays of %llu bytes overrun their block of %i\n",
                    static_cast<unsigned long long>(total), dataSize);

    CModel* c = static_cast<CModel*>(getHeap(sizeof(CModel), "3DI CModel"));
    if (!c) return fail("Error:  no memory for the collision block\n");
    // Attached before its arrays exist, so that any later failure leaves it reachable for
    // model_Destroy.
    h.cmodel = c;
    memcpy(c->desc, d, sizeof d);
    getBox(c->box, d + M3DI_C_BOX);
    c->dataSize = dataSize;
    c->vertexCount = counts[0];
    c->normalCount = counts[1];
    c->triCount = counts[2];
    c->partCount = counts[3];
    c->pointCount = counts[4];
    c->planeCount = counts[5];
    c->volumeCount = counts[6];

    // From here on every early return has to free raw, which nothing but this function knows
    // about.
    u8* raw = readScratch(src, static_cast<u32>(dataSize));
    if (!raw) return fail("Error:  collision data of %i bytes cannot be read\n", dataSize);
    Carve size{nullptr, 0};
    size.take<CModelVertex>(c->vertexCount);
    size.take<CModelNormal>(c->normalCount);
    size.take<CModelTri>(c->triCount);
    size.take<CModelPart>(c->partCount);
    size.take<i32[3]>(c->pointCount);
    size.take<CModelPlane>(c->planeCount);
    size.take<CModelVolume>(c->volumeCount);
    // The sum is 64-bit, as records in memory may be larger than in the file. A total past 2 GB is
    // handled as a failed allocation instead of being cut down by the cast.
    u8* block = size.at <= 0x7FFFFFFF ? static_cast<u8*>(getData(static_cast<u32>(size.at), "GPM CModel")) : nullptr;
    if (!block) {
        mem_FreeMem(raw);
        return fail("Error:  no memory for the collision data\n");
    }
    // The arrays handed out below all point into this one block, so freeing data releases them
    // together.
    c->data = block;
    Carve carve{block, 0};
    c->vertices = carve.take<CModelVertex>(c->vertexCount);
    c->normals = carve.take<CModelNormal>(c->normalCount);
    c->tris = carve.take<CModelTri>(c->triCount);
    c->parts = carve.take<CModelPart>(c->partCount);
    c->points = carve.take<i32[3]>(c->pointCount);
    c->planes = carve.take<CModelPlane>(c->planeCount);
    c->volumes = carve.take<CModelVolume>(c->volumeCount);

    // p runs through the arrays in file order, and each loop leaves it at the start of the next
    // array. Changing the order of the loops would make them decode each other's bytes.
    const u8* p = raw;
    for (i32 i = 0; i < c->vertexCount; ++i, p += M3DI_CVERT_SIZE)
        c->vertices[i] = CModelVertex{m3di_I16(p), m3di_I16(p + 2), m3di_I16(p + 4), m3di_I16(p + 6)};
    for (i32 i = 0; i < c->normalCount; ++i, p += M3DI_CNORMAL_SIZE)
        c->normals[i] = CModelNormal{m3di_I16(p), m3di_I16(p + 2), m3di_I16(p + 4), m3di_U16(p + 6)};
    for (i32 i = 0; i < c->triCount; ++i, p += M3DI_CTRI_SIZE) {
        CModelTri& t = c->tris[i];
        for (int k = 0; k < 3; ++k) t.v[k] = m3di_I16(p + 2 * k);
        t.normal = m3di_I16(p + M3DI_T_NORMAL);
        t.planeDist = m3di_I32(p + M3DI_T_PLANE_DIST);
        getBox(t.box, p + M3DI_T_BOX);
        t.flags = m3di_U32(p + M3DI_T_FLAGS);
        t.material = p[M3DI_T_MATERIAL];
        memcpy(t.pad, p + 41, 3);
    }
    // Part records come fourth in the file but are decoded last: they cut up the vertex, triangle,
    // normal and hull arrays and check triangles, so those must be filled first. Here p just steps
    // over them.
    const u8* partBytes = p;
    p += static_cast<u64>(c->partCount) * M3DI_CPART_SIZE;
    for (i32 i = 0; i < c->pointCount; ++i, p += M3DI_CPOINT_SIZE)
        for (int k = 0; k < 3; ++k) c->points[i][k] = m3di_I32(p + 4 * k);
    for (i32 i = 0; i < c->planeCount; ++i, p += M3DI_CPLANE_SIZE)
        c->planes[i] = CModelPlane{m3di_I32(p), m3di_I32(p + 4), m3di_I32(p + 8), m3di_I32(p + 12)};
    // Hulls take their planes in running order.
    i64 planeAt = 0;
    // With hulls of 6 and 5 planes, the first takes planes 0 to 5 and the second 6 to 10, which
    // needs at least 11 planes in the array. The file stores only counts, so a wrong one would
    // shift all later hulls. Planes left over at the end are accepted.
    for (i32 i = 0; i < c->volumeCount; ++i, p += M3DI_CHULL_SIZE) {
        CModelVolume& v = c->volumes[i];
        v.kind = m3di_U32(p + M3DI_V_KIND);
        v.zone = m3di_U32(p + M3DI_V_ZONE);
        getBox(v.box, p + M3DI_V_BOX);
        memcpy(v.spare32, p + 32, 40);
        v.planeCount = m3di_I32(p + M3DI_V_PLANES);
        memcpy(v.spare80, p + 80, 16);
        if (v.planeCount < 0 || planeAt + v.planeCount > c->planeCount) {
            mem_FreeMem(raw);
            return fail("Error:  hull %i's %i planes run past the %i planes\n", i, v.planeCount, c->planeCount);
        }
        v.planes = v.planeCount ? c->planes + planeAt : nullptr;
        planeAt += v.planeCount;
    }
    // Parts take their ranges of the shared arrays in running order.
    i64 at[4] = {0, 0, 0, 0};
    const i32 limits[4] = {c->vertexCount, c->triCount, c->normalCount, c->volumeCount};
    for (i32 i = 0; i < c->partCount; ++i) {
        const u8* q = partBytes + static_cast<u64>(i) * M3DI_CPART_SIZE;
        CModelPart& part = c->parts[i];
        part.flags = m3di_U32(q + M3DI_P_FLAGS);
        part.vertexCount = m3di_I32(q + M3DI_P_VERTICES);
        part.triCount = m3di_I32(q + M3DI_P_TRIANGLES);
        part.normalCount = m3di_I32(q + M3DI_P_NORMALS);
        part.volumeCount = m3di_I32(q + M3DI_P_HULLS);
        part.node = m3di_I32(q + M3DI_P_NODE);
        part.radius = m3di_I32(q + M3DI_P_RADIUS);
        part.material = q[M3DI_P_MATERIAL];
        memcpy(part.spare45, q + 45, 7);
        for (int k = 0; k < 3; ++k) part.pivot[k] = m3di_I32(q + M3DI_P_PIVOT + 4 * k);
        getBox(part.box, q + M3DI_P_BOX);
        getName(part.name, q + M3DI_P_NAME, 16);
        memcpy(part.spare104, q + 104, 24);
        const i32 n[4] = {part.vertexCount, part.triCount, part.normalCount, part.volumeCount};
        for (int k = 0; k < 4; ++k)
            if (n[k] < 0 || at[k] + n[k] > limits[k]) {
                mem_FreeMem(raw);
                return fail("Error:  part %i's ranges run past the collision arrays\n", i);
            }
        // The node is held below the greatest group count a level may have. The levels are not
        // read yet, so it cannot be compared with their actual number of groups.
        if (part.node < 0 || part.node >= static_cast<i32>(M3DI_MAX_GROUPS)) {
            mem_FreeMem(raw);
            return fail("Error:  part %i moves with node %i (at most %u)\n", i, part.node, M3DI_MAX_GROUPS - 1);
        }
        part.vertices = part.vertexCount ? c->vertices + at[0] : nullptr;
        part.tris = part.triCount ? c->tris + at[1] : nullptr;
        part.normals = part.normalCount ? c->normals + at[2] : nullptr;
        part.volumes = part.volumeCount ? c->volumes + at[3] : nullptr;
        // Advanced only after the four pointers were taken, so that they mark the start of this
        // part's ranges.
        for (int k = 0; k < 4; ++k) at[k] += n[k];
        // A triangle names vertices and a normal of its own part.
        for (i32 t = 0; t < part.triCount; ++t) {
            // Indices count from the start of the part, not of the shared array: in a part of 8
            // vertices only 0 to 7 pass. A part with triangles therefore needs at least one normal
            // of its own.
            const CModelTri& tri = part.tris[t];
            bool ok = tri.normal >= 0 && tri.normal < part.normalCount;
            for (i16 v : tri.v) ok = ok && v >= 0 && v < part.vertexCount;
            if (!ok) {
                mem_FreeMem(raw);
                return fail("Error:  part %i triangle %i names a vertex or normal outside the part\n", i, t);
            }
        }
    }
    mem_FreeMem(raw);
    return true;
}

// --- vertices ---

void tintColour(u32* colour) {
    // A tint of 0 means none, rather than black. Otherwise each colour channel is multiplied and
    // divided by 256: 200 with a tint of 128 gives 100, and 255 with 255 gives 254, so even a
    // white tint darkens slightly. The top byte is kept.
    if (!g_tint) return;
    u32 c = *colour;
    u32 b = (c & 0xFF) * (g_tint & 0xFF) / 256;
    u32 g = ((c >> 8) & 0xFF) * ((g_tint >> 8) & 0xFF) / 256;
    u32 r = ((c >> 16) & 0xFF) * ((g_tint >> 16) & 0xFF) / 256;
    *colour = (c & 0xFF000000) | r << 16 | g << 8 | b;
}

// The mesh type from the header picks one of two vertex layouts for the whole model. readLevel
// later refuses a level whose own flag disagrees, as its indices would refer to the wrong kind of
// vertex.
bool readVertices(ModelRecord* rec, Source& src) {
    ModelHeader& h = rec->header;
    const bool skinned = h.meshType == M3DI_MESH_SKINNED;
    const u32 stride = skinned ? M3DI_RSVERT_SIZE : M3DI_RVERT_SIZE;
    if (h.vertexCount < 0 || static_cast<u64>(h.vertexCount) * stride > src.left())
        return fail("Error:  %i vertices do not fit the file\n", h.vertexCount);
    rec->vertexKind = skinned ? 1 : 0;
    if (!h.vertexCount) return true;
    // The size comes from the file's record size, yet the block is filled as RVert or RSVert.
    // Those structs must therefore not be larger than their file records.
    h.vertices = getData(h.vertexCount * stride, skinned ? "GPM RSVerts" : "GPM RVerts");
    if (!h.vertices) return fail("Error:  no memory for %i vertices\n", h.vertexCount);
    // Sized by the skinned record, whose fields reach further (48 bytes against 44), so a batch of
    // 64 fits in either layout.
    u8 chunk[64 * M3DI_RSVERT_SIZE];
    for (i32 i = 0; i < h.vertexCount;) {
        // Batches of at most 64: 150 vertices are read as 64, 64 and 22. The inner loop advances i
        // together with k, which is why the outer loop has no step.
        i32 n = h.vertexCount - i < 64 ? h.vertexCount - i : 64;
        if (!src.read(chunk, n * stride)) return fail("Error:  file ends in its vertices\n");
        for (i32 k = 0; k < n; ++k, ++i) {
            const u8* p = chunk + k * stride;
            if (skinned) {
                RSVert& v = static_cast<RSVert*>(h.vertices)[i];
                for (int j = 0; j < 3; ++j) v.pos[j] = m3di_F32(p + 4 * j);
                v.weight = m3di_F32(p + 12);
                for (int j = 0; j < 3; ++j) v.normal[j] = m3di_F32(p + 16 + 4 * j);
                v.diffuse = m3di_U32(p + 28);
                for (int j = 0; j < 2; ++j) v.uv0[j] = m3di_F32(p + 32 + 4 * j);
                for (int j = 0; j < 2; ++j) v.uv1[j] = m3di_F32(p + 40 + 4 * j);
                tintColour(&v.diffuse);
            } else {
                RVert& v = static_cast<RVert*>(h.vertices)[i];
                for (int j = 0; j < 3; ++j) v.pos[j] = m3di_F32(p + 4 * j);
                for (int j = 0; j < 3; ++j) v.normal[j] = m3di_F32(p + 12 + 4 * j);
                v.diffuse = m3di_U32(p + 24);
                for (int j = 0; j < 2; ++j) v.uv0[j] = m3di_F32(p + 28 + 4 * j);
                for (int j = 0; j < 2; ++j) v.uv1[j] = m3di_F32(p + 36 + 4 * j);
                tintColour(&v.diffuse);
            }
        }
    }
    return true;
}

// --- RModel ---

struct LevelCounts {
    u64 subMeshes = 0, prims = 0, indices = 0, mirrors = 0, mirrorIndices = 0;
};

// Walks the level's data as the reader lays it out, checking that every record fits.
bool walkLevel(const u8* data, u32 dataSize, const u8* d, i32 level, LevelCounts* n) {
    // Must take the same pieces in the same order as readLevel decodes them, because readLevel
    // then reads the bytes without further bounds checks. The counts gathered on the way size the
    // level's single block. The caller has already refused negative counts in the descriptor.
    Walk w{data, dataSize};
    const i32 matCount = m3di_I32(d + M3DI_R_MATERIALS), groupCount = m3di_I32(d + M3DI_R_GROUPS),
              entryCount = m3di_I32(d + M3DI_R_ENTRIES), mirrorCount = m3di_I32(d + M3DI_R_MIRRORS),
              projCount = m3di_I32(d + M3DI_R_PROJECTORS);
    const bool skinned = d[M3DI_R_FLAGS] & RMODEL_SKINNED;
    const u32 head = skinned ? M3DI_SKIN_PRIM_HEAD : M3DI_PRIM_HEAD;
    if (!w.take(static_cast<u64>(entryCount) * M3DI_ENTRY_SIZE)) return fail("Error:  level %i's records overrun its block\n", level);
    const u8* groups = w.take(static_cast<u64>(groupCount) * M3DI_GROUP_SIZE);
    if (groupCount && !groups) return fail("Error:  level %i's mesh groups overrun its block\n", level);
    const u8* subs = nullptr;
    if (skinned) {
        // A skinned level keeps one sub-mesh count, in this head. A plain level has no such head;
        // its total is the sum of the counts in its groups.
        const u8* s = w.take(M3DI_SKIN_HEAD);
        if (!s) return fail("Error:  level %i's skin block overruns its block\n", level);
        i32 c = m3di_I32(s + 4);
        if (c < 0) return fail("Error:  level %i's skin block has %i sub-meshes\n", level, c);
        n->subMeshes = static_cast<u64>(c);
    } else {
        for (i32 g = 0; g < groupCount; ++g) {
            i32 c = m3di_I32(groups + g * M3DI_GROUP_SIZE + M3DI_G_SUBMESH_COUNT);
            if (c < 0) return fail("Error:  level %i group %i has %i sub-meshes\n", level, g, c);
            n->subMeshes += static_cast<u64>(c);
        }
    }
    subs = w.take(n->subMeshes * M3DI_SUBMESH_SIZE);
    if (n->subMeshes && !subs) return fail("Error:  level %i's sub-meshes overrun its block\n", level);
    for (u64 s = 0; s < n->subMeshes; ++s) {
        const i32 a = m3di_I32(subs + s * M3DI_SUBMESH_SIZE + 4), b = m3di_I32(subs + s * M3DI_SUBMESH_SIZE + 12);
        if (a < 0 || b < 0) return fail("Error:  level %i sub-mesh %llu has a negative primitive count\n", level,
                                        static_cast<unsigned long long>(s));
        // Both lists of a sub-mesh are stored as one run of primitives. The sum is 64-bit, so two
        // counts near 2^31 do not wrap to a negative number and skip the loop.
        for (i64 k = 0; k < static_cast<i64>(a) + b; ++k) {
            const u8* p = w.take(head);
            if (!p) return fail("Error:  level %i's primitives overrun its block\n", level);
            // The length of a primitive is only known from its own head: 36 indices make it the
            // head plus 72 bytes. Finding the materials behind the primitives thus means stepping
            // through them one by one.
            u16 count = m3di_U16(p + 8);
            if (!w.take(2u * count)) return fail("Error:  level %i's primitive indices overrun its block\n", level);
            n->prims++;
            n->indices += count;
        }
    }
    if (!w.take(static_cast<u64>(matCount) * M3DI_MATERIAL_SIZE) && matCount)
        return fail("Error:  level %i's materials overrun its block\n", level);
    if ((d[M3DI_R_FLAGS] & RMODEL_NODE_ANIM) && groupCount &&
        !w.take(static_cast<u64>(groupCount) * M3DI_NODEANIM_SIZE))
        return fail("Error:  level %i's node records overrun its block\n", level);
    // Mirrors carry their indices with them as primitives do, so they too are stepped over singly.
    // Their indices are counted apart, since they get an array of their own.
    for (i32 m = 0; m < mirrorCount; ++m) {
        const u8* p = w.take(M3DI_MIRROR_HEAD);
        if (!p) return fail("Error:  level %i's mirrors overrun its block\n", level);
        u16 count = m3di_U16(p + 56);
        if (!w.take(2u * count)) return fail("Error:  level %i's mirror indices overrun its block\n", level);
        n->mirrors++;
        n->mirrorIndices += count;
    }
    if (projCount && !w.take(static_cast<u64>(projCount) * M3DI_PROJECTOR_SIZE))
        return fail("Error:  level %i's projectors overrun its block\n", level);
    return true;
}

// The checks every drawn index range passes: a strip of at least three indices, the
// vertex range inside the model's vertices, no index past the range.
bool rangeOk(i32 strip, u32 count, i32 base, i32 highest, const u16* indices, i32 vertexCount) {
    // A strip needs three indices, so an empty strip is refused too. For a list the count is not
    // tested here.
    if (strip && count < 3) return false;
    // base + highest is the last vertex that may be reached: base 20 and highest 3 fit 24
    // vertices, highest 4 does not. An empty list draws nothing and passes with any highest as
    // long as its base is not negative. The sum is 64-bit so it cannot wrap.
    if (base < 0 || highest < 0 || static_cast<i64>(base) + highest >= vertexCount) return count == 0 && base >= 0;
    for (u32 i = 0; i < count; ++i)
        if (indices[i] > highest) return false;
    return true;
}

// p, prim and idx are references: they carry on from one sub-mesh to the next, so the primitives
// and indices of the level fill their arrays without gaps. The level's materials must be decoded
// before the first call.
bool readPrims(const u8*& p, SubMesh& s, MeshPrim*& prim, u16*& idx, const RModel& r, bool skinned, i32 vertexCount,
               i32* indexTotal, i32 level) {
    const u32 head = skinned ? M3DI_SKIN_PRIM_HEAD : M3DI_PRIM_HEAD;
    s.listA = s.countA ? prim : nullptr;
    for (i32 k = 0; k < s.countA + s.countB; ++k) {
        // The second list starts right behind the first. If countB is 0 the loop ends before k
        // gets here, and listB keeps the null it got when the block was zeroed.
        if (k == s.countA) s.listB = s.countB ? prim : nullptr;
        MeshPrim& m = *prim++;
        m.materialIndex = m3di_I32(p);
        m.indexCount = m3di_U16(p + 8);
        m.spare10 = m3di_U16(p + 10);
        m.strip = m3di_I32(p + 12);
        m.baseVertex = m3di_I32(p + 16);
        m.highest = m3di_I32(p + 20);
        if (skinned) {
            m.matrix[0] = m3di_I32(p + 24);
            m.matrix[1] = m3di_I32(p + 28);
            memcpy(m.spare, p + 32, 16);
        } else {
            memcpy(m.spare, p + 24, 16);
        }
        // The head must be passed before the indices are read, as they follow it directly. Skinned
        // heads are longer by the two matrix numbers.
        p += head;
        m.indices = m.indexCount ? idx : nullptr;
        for (u32 i = 0; i < m.indexCount; ++i, p += 2) *idx++ = m3di_U16(p);
        if (m.materialIndex < 0 || m.materialIndex >= r.materialCount)
            return fail("Error:  level %i primitive names material %i of %i\n", level, m.materialIndex, r.materialCount);
        m.material = &r.materials[m.materialIndex];
        if (!rangeOk(m.strip, m.indexCount, m.baseVertex, m.highest, m.indices, vertexCount))
            return fail("Error:  level %i primitive's indices leave the model's %i vertices\n", level, vertexCount);
        if (skinned)
            for (i32 x : m.matrix)
                if (x < 0 || x >= static_cast<i32>(M3DI_MAX_GROUPS))
                    return fail("Error:  level %i primitive blends matrix %i (at most %u)\n", level, x,
                                M3DI_MAX_GROUPS - 1);
        // Place of the primitive's first index in a count that runs through the whole model,
        // across its levels. After a primitive of 36 indices starting at 0, the next one starts at
        // 36.
        m.indexStart = *indexTotal;
        *indexTotal += m.indexCount;
    }
    return true;
}

// Copies the stored values without judging them. frameTime and colour are kept twice because
// setupMaterial overwrites the working copy, while m3di_WriteModel needs the stored one.
void readMaterial(ModelMaterial& m, const u8* p) {
    memcpy(m.spare0, p, 16);
    m.flags = m3di_U32(p + M3DI_M_FLAGS);
    m.frameTime = m.fileFrameTime = m3di_I16(p + M3DI_M_FRAME_TIME);
    m.frameCount = static_cast<i8>(p[M3DI_M_FRAME_COUNT]);
    m.frameVar = static_cast<i8>(p[M3DI_M_FRAME_VAR]);
    m.colour = m.fileColour = m3di_U32(p + M3DI_M_COLOUR);
    memcpy(m.spare28, p + 28, 3);
    memcpy(m.rgb, p + M3DI_M_RGB, 9);
    // Read as signed bytes, so a stored 0xFF becomes -1. setupMaterial compares them with the
    // signed ids of the texture records.
    for (int i = 0; i < 3; ++i) m.textureId[i] = static_cast<i8>(p[M3DI_M_TEXTURE_ID + i]);
    m.layerTextureId = static_cast<i8>(p[M3DI_M_LAYER_TEXTURE_ID]);
    m.envColour = m3di_U32(p + M3DI_M_ENV_COLOUR);
    m.pass = p[M3DI_M_PASS];
    m.extra = p[M3DI_M_EXTRA];
    m.shaderKind = p[M3DI_M_SHADER_KIND];
    memcpy(m.spare51, p + 51, 5);
    m.stage0 = p[M3DI_M_STAGE0];
    m.stage1 = p[M3DI_M_STAGE1];
    m.alpha = p[M3DI_M_ALPHA];
    m.alphaRef = p[M3DI_M_ALPHA_REF];
    m.blend = p[M3DI_M_BLEND];
    m.layer = p[M3DI_M_LAYER];
    memcpy(m.spare62, p + 62, 18);
    m.texU = m3di_GetValueSource(p + M3DI_M_TEX_U);
    m.texV = m3di_GetValueSource(p + M3DI_M_TEX_V);
    m.colourSrc = getColourSource(p + M3DI_M_COLOUR_SRC);
    m.alphaSrc = m3di_GetValueSource(p + M3DI_M_ALPHA_SRC);
    memcpy(m.spare142, p + 142, 10);
}

// Step 5 of a level's read: frame time, texture record and colour of the lighting mode.
void setupMaterial(ModelRecord* rec, ModelMaterial& m) {
    // The fraction is dropped: a stored 7 gives 4.2 and so 4. Running this twice on a material
    // would shorten the time again, so it belongs to the load alone.
    if (m.flags & MAT_FRAME_ANIM) m.frameTime = static_cast<i16>(static_cast<i32>(m.frameTime * 0.6));
    i32 id = -1;
    // The first stage has precedence: if both stages are 2, the id comes from the lighting mode's
    // texture and the layer's id is not looked at.
    if (m.stage0 == 2) id = m.textureId[g_lightingMode];
    else if (m.stage1 == 2) id = m.layerTextureId;
    const u8* rgb = m.rgb[g_lightingMode];
    // Packed as 0xRRGGBB with the top byte 0, so three bytes of 0x90 give 0x909090. The stored
    // colour word is replaced and survives only in fileColour.
    m.colour = static_cast<u32>(rgb[0]) << 16 | static_cast<u32>(rgb[1]) << 8 | rgb[2];
    m.texture = nullptr;
    // The search is skipped when neither stage asks for a texture. The first record with a
    // matching id wins, and without a match texture stays null, which is not treated as an error.
    if (id >= 0 || m.stage0 == 2 || m.stage1 == 2)
        for (i32 i = 0; i < rec->textureCount; ++i)
            if (rec->textures[i].id == id) {
                m.texture = &rec->textures[i];
                break;
            }
}

// Reads one level in three stages: descriptor and count checks, a bounds walk over the raw data,
// then decoding into one carved block. Vertices and textures must be loaded already. indexTotal
// continues from the level before.
bool readLevel(ModelRecord* rec, Source& src, i32 level) {
    ModelHeader& h = rec->header;
    u8 d[M3DI_DESC_SIZE];
    if (!src.read(d, sizeof d)) return fail("Error:  file ends before level %i\n", level);
    const i32 dataSize = m3di_I32(d + M3DI_R_DATA_SIZE);
    if (dataSize < 0 || static_cast<u32>(dataSize) > src.left())
        return fail("Error:  level %i data of %i bytes does not fit the file\n", level, dataSize);
    RModel* r = static_cast<RModel*>(getHeap(sizeof(RModel), "3DI RModel"));
    if (!r) return fail("Error:  no memory for level %i\n", level);
    // Hung on the header before it is filled, so model_Destroy finds it whichever check fails
    // below.
    h.level[level] = r;
    memcpy(r->desc, d, sizeof d);
    r->dataSize = dataSize;
    r->flags = d[M3DI_R_FLAGS];
    r->materialCount = m3di_I32(d + M3DI_R_MATERIALS);
    r->partCount = m3di_I32(d + M3DI_R_GROUPS);
    r->entryCount = m3di_I32(d + M3DI_R_ENTRIES);
    r->frameCount = m3di_I16(d + M3DI_R_FRAME_COUNT);
    r->framePeriod = m3di_I16(d + M3DI_R_FRAME_PERIOD);
    r->mirrorCount = m3di_I32(d + M3DI_R_MIRRORS);
    r->projectorCount = m3di_I32(d + M3DI_R_PROJECTORS);
    const i32 counts[5] = {r->materialCount, r->partCount, r->entryCount, r->mirrorCount, r->projectorCount};
    for (i32 n : counts)
        if (n < 0) return fail("Error:  level %i has a negative count\n", level);
    if (r->partCount > static_cast<i32>(M3DI_MAX_GROUPS))
        return fail("Error:  level %i has %i mesh groups (at most %u)\n", level, r->partCount, M3DI_MAX_GROUPS);
    const bool skinned = r->flags & RMODEL_SKINNED;
    if (skinned != (h.meshType == M3DI_MESH_SKINNED))
        return fail("Error:  level %i's layout does not match the mesh type\n", level);

    u8* raw = readScratch(src, static_cast<u32>(dataSize));
    if (!raw) return fail("Error:  level %i data cannot be read\n", level);
    LevelCounts n;
    // Runs before the block is sized, since the sub-mesh, primitive and index totals are only
    // known after walking the data. walkLevel has logged the reason itself.
    if (!walkLevel(raw, static_cast<u32>(dataSize), d, level, &n)) {
        mem_FreeMem(raw);
        return false;
    }
    const bool nodes = r->flags & RMODEL_NODE_ANIM;
    Carve size{nullptr, 0};
    size.take<RModelEntry>(r->entryCount);
    size.take<MeshGroup>(r->partCount);
    size.take<SkinBlock>(skinned ? 1 : 0);
    size.take<SubMesh>(n.subMeshes);
    size.take<MeshPrim>(n.prims);
    size.take<u16>(n.indices);
    size.take<ModelMaterial>(r->materialCount);
    size.take<NodeAnimRecord>(nodes ? r->partCount : 0);
    size.take<MirrorMesh>(n.mirrors);
    size.take<u16>(n.mirrorIndices);
    size.take<ProjectorRecord>(r->projectorCount);
    // One more byte behind the last array. The second pass does not repeat this take; coming last,
    // it shifts none of the others.
    size.take<u8>(1);
    u8* block = size.at <= 0x7FFFFFFF ? static_cast<u8*>(getData(static_cast<u32>(size.at), "GPM RModel")) : nullptr;
    if (!block) {
        mem_FreeMem(raw);
        return fail("Error:  no memory for level %i's data\n", level);
    }
    r->data = block;
    Carve carve{block, 0};
    r->entries = carve.take<RModelEntry>(r->entryCount);
    r->groups = carve.take<MeshGroup>(r->partCount);
    r->skin = carve.take<SkinBlock>(skinned ? 1 : 0);
    // These pointers double as write cursors below: prims, idx and midx move forward as records
    // are decoded, while subs keeps the start of its array.
    SubMesh* subs = carve.take<SubMesh>(n.subMeshes);
    MeshPrim* prims = carve.take<MeshPrim>(n.prims);
    u16* idx = carve.take<u16>(n.indices);
    r->materials = carve.take<ModelMaterial>(r->materialCount);
    r->nodeAnims = carve.take<NodeAnimRecord>(nodes ? r->partCount : 0);
    r->mirrors = carve.take<MirrorMesh>(n.mirrors);
    u16* midx = carve.take<u16>(n.mirrorIndices);
    r->projectors = carve.take<ProjectorRecord>(r->projectorCount);
    // Past this point a failed check clears ok instead of returning, so that raw is freed in one
    // place at the end. Later loops stop on it.
    bool ok = true;

    const u8* p = raw;
    for (i32 i = 0; i < r->entryCount; ++i, p += M3DI_ENTRY_SIZE)
        for (int k = 0; k < 3; ++k) r->entries[i].w[k] = m3di_U32(p + 4 * k);
    for (i32 i = 0; i < r->partCount; ++i, p += M3DI_GROUP_SIZE) {
        MeshGroup& g = r->groups[i];
        // Groups of a skinned level own no sub-meshes, as the skin block holds them. The zero also
        // makes scanShaders pass over such groups.
        g.subMeshCount = skinned ? 0 : m3di_I32(p + M3DI_G_SUBMESH_COUNT);
        g.parent = m3di_I32(p + M3DI_G_PARENT);
        memcpy(g.spare16, p + 16, 12);
        for (int k = 0; k < 3; ++k) g.pivot[k] = m3di_F32(p + M3DI_G_PIVOT + 4 * k);
        memcpy(g.spare40, p + 40, 28);
        g.hasOrdinary = p[M3DI_G_HAS_ORDINARY];
        g.hasShader = p[M3DI_G_HAS_SHADER];
        memcpy(g.spare70, p + 70, 2);
        g.binding = &rec->binding;
        // A plain group must hang from a group of this level. In a skinned level the parent may be
        // any node number up to the fixed limit, even past the level's own groups.
        const i32 limit = skinned ? static_cast<i32>(M3DI_MAX_GROUPS) : r->partCount;
        if (ok && (g.parent < 0 || g.parent >= limit))
            ok = fail("Error:  level %i group %i hangs from node %i of %i\n", level, i, g.parent, limit);
    }
    if (skinned) {
        r->skin->subMeshCount = m3di_I32(p + 4);
        memcpy(r->skin->spare12, p + 12, 16);
        r->skin->subMeshes = r->skin->subMeshCount ? subs : nullptr;
        r->skin->binding = &rec->binding;
        p += M3DI_SKIN_HEAD;
    } else {
        // The sub-meshes are dealt out in running order: groups with counts 2 and 3 get sub-meshes
        // 0 to 1 and 2 to 4. The walk summed the same counts, so the last group ends exactly at
        // the end of the array.
        SubMesh* s = subs;
        for (i32 i = 0; i < r->partCount; ++i) {
            r->groups[i].subMeshes = r->groups[i].subMeshCount ? s : nullptr;
            s += r->groups[i].subMeshCount;
        }
    }
    // Only the two counts and the spare bytes are taken; the words at 0 and 8 are ignored, because
    // readPrims sets both list pointers from the layout.
    for (u64 i = 0; i < n.subMeshes; ++i, p += M3DI_SUBMESH_SIZE) {
        subs[i].countA = m3di_I32(p + 4);
        subs[i].countB = m3di_I32(p + 12);
        memcpy(subs[i].spare16, p + 16, 16);
    }
    // Materials come after the primitives in the file but are named by them: read them
    // first from their place.
    const u8* matBytes = p;
    for (u64 i = 0; i < n.subMeshes; ++i) {
        const u32 head = skinned ? M3DI_SKIN_PRIM_HEAD : M3DI_PRIM_HEAD;
        // Steps over the primitives with the same arithmetic as the walk, head plus two bytes per
        // index, and relies on the walk having shown that these heads lie inside the data.
        for (i64 k = 0; k < static_cast<i64>(subs[i].countA) + subs[i].countB; ++k)
            matBytes += head + 2u * m3di_U16(matBytes + 8);
    }
    for (i32 i = 0; i < r->materialCount; ++i) readMaterial(r->materials[i], matBytes + i * M3DI_MATERIAL_SIZE);
    for (u64 i = 0; ok && i < n.subMeshes; ++i)
        ok = readPrims(p, subs[i], prims, idx, *r, skinned, h.vertexCount, &rec->indexTotal, level);
    if (ok) {
        // p now stands at the first material; it is moved past the materials, which were decoded
        // above, to the block behind them.
        p = matBytes + static_cast<u64>(r->materialCount) * M3DI_MATERIAL_SIZE;
        // Rules between neighbouring materials can be checked only once the array is complete. The
        // last material may not have a second layer, and an animated one at place 2 with 3 frames
        // needs at least 5 materials.
        for (i32 i = 0; ok && i < r->materialCount; ++i) {
            ModelMaterial& m = r->materials[i];
            setupMaterial(rec, m);
            // A second layer or a run of frames reads the records after this one.
            if (m.layer && i + 1 >= r->materialCount)
                ok = fail("Error:  level %i material %i's second layer is missing\n", level, i);
            else if ((m.flags & MAT_FRAME_ANIM) && m.frameCount > 0 && i + m.frameCount > r->materialCount)
                ok = fail("Error:  level %i material %i's %i frames run past the materials\n", level, i, m.frameCount);
        }
    }
    if (ok && nodes) {
        for (i32 i = 0; ok && i < r->partCount; ++i, p += M3DI_NODEANIM_SIZE) {
            NodeAnimRecord& a = r->nodeAnims[i];
            a.flags = m3di_U32(p);
            a.parent = p[4];
            a.source = p[5];
            memcpy(a.spare6, p + 6, 2);
            a.rmatrix = m3di_I32(p + 8);
            // rot and spin are two readings of overlapping bytes: three floats from byte 12, or
            // three 8-byte sources from the same place. Both are kept, and the record's flags tell
            // which is meant.
            for (int k = 0; k < 3; ++k) {
                a.rot[k] = m3di_GetValueSource(p + 12 + 8 * k);
                a.scale[k] = m3di_GetValueSource(p + 36 + 8 * k);
                a.spin[k] = m3di_F32(p + 12 + 4 * k);
            }
            memcpy(a.spare60, p + 60, 32);
            // rmatrix 0 is accepted even in a model without matrices; higher numbers must exist.
            // The matrices themselves follow the levels in the file, so the count is taken from
            // the header.
            if (a.parent >= r->partCount || a.source >= r->partCount)
                ok = fail("Error:  level %i node %i names parent %i and source %i of %i\n", level, i, a.parent,
                          a.source, r->partCount);
            else if (a.rmatrix < 0 || (a.rmatrix > 0 && a.rmatrix >= h.rmatrixCount))
                ok = fail("Error:  level %i node %i names matrix %i of %i\n", level, i, a.rmatrix, h.rmatrixCount);
        }
    }
    for (i32 i = 0; ok && i < r->mirrorCount; ++i) {
        MirrorMesh& m = r->mirrors[i];
        m.kind = m3di_U32(p);
        for (int k = 0; k < 3; ++k) {
            m.point[k] = m3di_F32(p + 4 + 4 * k);
            m.normal[k] = m3di_F32(p + 16 + 4 * k);
        }
        memcpy(m.spare32, p + 32, 16);
        m.materialIndex = m3di_I32(p + 48);
        m.indexCount = m3di_U16(p + 56);
        m.spare58 = m3di_U16(p + 58);
        m.strip = m3di_I32(p + 60);
        m.baseVertex = m3di_I32(p + 64);
        m.highest = m3di_I32(p + 68);
        memcpy(m.spare72, p + 72, 16);
        p += M3DI_MIRROR_HEAD;
        // Mirror indices go to their own array in memory, but are numbered in the same running
        // count as the primitives.
        m.indices = m.indexCount ? midx : nullptr;
        for (u32 k = 0; k < m.indexCount; ++k, p += 2) *midx++ = m3di_U16(p);
        m.binding = &rec->binding;
        if (m.materialIndex < 0 || m.materialIndex >= r->materialCount)
            ok = fail("Error:  level %i mirror names material %i of %i\n", level, m.materialIndex, r->materialCount);
        else if (!rangeOk(m.strip, m.indexCount, m.baseVertex, m.highest, m.indices, h.vertexCount))
            ok = fail("Error:  level %i mirror's indices leave the model's %i vertices\n", level, h.vertexCount);
        else m.material = &r->materials[m.materialIndex];
        // By now the level's primitives have been counted, so its mirrors' index starts follow
        // theirs.
        m.indexStart = rec->indexTotal;
        rec->indexTotal += m.indexCount;
    }
    for (i32 i = 0; ok && i < r->projectorCount; ++i, p += M3DI_PROJECTOR_SIZE) {
        ProjectorRecord& pr = r->projectors[i];
        memcpy(pr.spare0, p, 32);
        for (int k = 0; k < 3; ++k) pr.direction[k] = m3di_F32(p + 32 + 4 * k);
        memcpy(pr.spare44, p + 44, 20);
        for (int k = 0; k < 16; ++k) pr.matrix[k] = m3di_F32(p + 64 + 4 * k);
        // The twelve bytes between this index and the next spare field are not kept.
        pr.materialIndex = m3di_I32(p + 128);
        memcpy(pr.spare144, p + 144, 88);
        if (pr.materialIndex < 0 || pr.materialIndex >= r->materialCount)
            ok = fail("Error:  level %i projector names material %i of %i\n", level, pr.materialIndex,
                      r->materialCount);
        else pr.material = &r->materials[pr.materialIndex];
    }
    mem_FreeMem(raw);
    return ok;
}

// --- the trailing blocks ---

bool readCtrlRegs(ModelHeader& h, Source& src) {
    // Registers come after the levels that name them. Materials and nodes therefore hold raw
    // register numbers until remapChannels runs.
    if (h.ctrlRegCount < 0 || static_cast<u64>(h.ctrlRegCount) * M3DI_CTRLREG_SIZE > src.left())
        return fail("Error:  %i control registers do not fit the file\n", h.ctrlRegCount);
    if (!h.ctrlRegCount) return true;
    h.ctrlRegs = static_cast<CtrlReg*>(getData(h.ctrlRegCount * sizeof(CtrlReg), "GPM CtrlReg"));
    if (!h.ctrlRegs) return fail("Error:  no memory for %i control registers\n", h.ctrlRegCount);
    for (i32 i = 0; i < h.ctrlRegCount; ++i) {
        u8 b[M3DI_CTRLREG_SIZE];
        if (!src.read(b, sizeof b)) return fail("Error:  file ends in its control registers\n");
        CtrlReg& c = h.ctrlRegs[i];
        getName(c.name, b, 16);
        c.fileValue = m3di_I32(b + 16);
        memcpy(c.spare20, b + 20, 24);
        // The name is turned into a channel once, at load, and the stored value is kept for
        // writing the model out again.
        c.channel = animchan_FindByName(c.name);
    }
    return true;
}

bool readRMatrices(ModelHeader& h, Source& src) {
    if (h.rmatrixCount < 0 || static_cast<u64>(h.rmatrixCount) * M3DI_RMATRIX_SIZE > src.left())
        return fail("Error:  %i matrices do not fit the file\n", h.rmatrixCount);
    if (!h.rmatrixCount) return true;
    h.rmatrices = static_cast<RMatrix*>(getData(h.rmatrixCount * sizeof(RMatrix), "GPM RMatrix"));
    if (!h.rmatrices) return fail("Error:  no memory for %i matrices\n", h.rmatrixCount);
    for (i32 i = 0; i < h.rmatrixCount; ++i) {
        u8 b[M3DI_RMATRIX_SIZE];
        if (!src.read(b, sizeof b)) return fail("Error:  file ends in its matrices\n");
        for (int k = 0; k < 16; ++k) h.rmatrices[i].m[k] = m3di_F32(b + 4 * k);
    }
    return true;
}

// The header's flag decides whether the block is present; its version decides whether it is kept.
bool readLightinfo(ModelHeader& h, Source& src) {
    u8 b[M3DI_LIGHTINFO_HEAD];
    if (!src.read(b, sizeof b)) return fail("Error:  file ends before its light block\n");
    const i32 version = m3di_I32(b), size = m3di_I32(b + 4);
    if (size < 0 || static_cast<u32>(size) > src.left())
        return fail("Error:  light block of %i bytes does not fit the file\n", size);
    // An older block is stepped over and lightinfo stays null, which is not an error. The skip is
    // needed because the tangent block may follow.
    if (version < M3DI_LIGHTINFO_MIN_VERSION) return src.skip(static_cast<u32>(size)) || fail("Error:  file ends in its light block\n");
    if (static_cast<u32>(size) < M3DI_LIGHTINFO_MIN_PAYLOAD)
        return fail("Error:  light block of %i bytes is too short\n", size);
    // The struct and its payload share one block, the payload starting right behind the struct, so
    // a single free releases both. The minimum size was checked first because at60 points 60 bytes
    // into the payload.
    Lightinfo* l = static_cast<Lightinfo*>(getData(sizeof(Lightinfo) + size, "GPM Lightinfo"));
    if (!l) return fail("Error:  no memory for the light block\n");
    h.lightinfo = l;
    l->version = version;
    l->size = size;
    l->payload = reinterpret_cast<u8*>(l + 1);
    l->at60 = l->payload + 60;
    if (!src.read(l->payload, static_cast<u32>(size))) return fail("Error:  file ends in its light block\n");
    return true;
}

bool readVStream(ModelHeader& h, Source& src) {
    u8 b[M3DI_VSTREAM_HEAD];
    if (!src.read(b, sizeof b)) return fail("Error:  file ends before its tangent block\n");
    const i32 size = m3di_I32(b + 4);
    if (size < 0 || static_cast<u32>(size) > src.left())
        return fail("Error:  tangent block of %i bytes does not fit the file\n", size);
    // The buffer builder takes 24 bytes of it for every vertex.
    if (static_cast<u64>(size) < static_cast<u64>(h.vertexCount) * M3DI_VSTREAM_STRIDE)
        return fail("Error:  tangent block of %i bytes is short of %i vertices\n", size, h.vertexCount);
    // One block holds the struct, then a raw copy of the file's head, then the payload. Freeing
    // the struct frees the rest, and payload must not be freed by itself.
    VStream* v = static_cast<VStream*>(getData(sizeof(VStream) + M3DI_VSTREAM_HEAD + size, "GPM VStream"));
    if (!v) return fail("Error:  no memory for the tangent block\n");
    h.vstream = v;
    v->word0 = m3di_U32(b);
    v->size = size;
    v->word8 = m3di_U32(b + 8);
    v->word12 = m3di_U32(b + 12);
    v->payload = reinterpret_cast<u8*>(v + 1) + M3DI_VSTREAM_HEAD;
    memcpy(reinterpret_cast<u8*>(v + 1), b, M3DI_VSTREAM_HEAD);
    if (!src.read(v->payload, static_cast<u32>(size))) return fail("Error:  file ends in its tangent block\n");
    return true;
}

// Step 14: channel kinds name CtrlReg entries; they take the channels those stand for.
bool remapSource(ModelHeader& h, u8 kind, u8 fileIndex, u8* index) {
    // Kinds up to 112 keep their stored index and pass unchecked. Above that, fileIndex picks a
    // register: if register 3 stands for channel 17, a stored 3 becomes 17. Starting from
    // fileIndex rather than index gives the same answer if it is run again.
    if (kind <= 112) return true;
    if (fileIndex >= h.ctrlRegCount) return false;
    *index = static_cast<u8>(h.ctrlRegs[fileIndex].channel);
    return true;
}

bool remapChannels(ModelHeader& h) {
    // Without registers nothing is remapped or checked, so sources keep the indices from the file.
    if (!h.ctrlRegs) return true;
    for (i32 l = 0; l < h.lodCount; ++l) {
        RModel* r = h.level[l];
        if (!r) continue;
        for (i32 i = 0; i < r->materialCount; ++i) {
            ModelMaterial& m = r->materials[i];
            bool ok = remapSource(h, m.texU.kind, m.texU.fileIndex, &m.texU.index) &&
                      remapSource(h, m.texV.kind, m.texV.fileIndex, &m.texV.index) &&
                      remapSource(h, m.colourSrc.kind, m.colourSrc.fileIndex, &m.colourSrc.index) &&
                      remapSource(h, m.alphaSrc.kind, m.alphaSrc.fileIndex, &m.alphaSrc.index);
            if (!ok) return fail("Error:  level %i material %i names a register past the %i\n", l, i, h.ctrlRegCount);
        }
        if (!r->nodeAnims) continue;
        for (i32 i = 0; i < r->partCount; ++i) {
            NodeAnimRecord& a = r->nodeAnims[i];
            // Only sources that the flags mark as used are remapped. Unused bytes may hold other
            // data, such as the floats of spin, and could be mistaken for a register number past
            // the end.
            if (!(a.flags & NODE_ANIMATED)) continue;
            bool ok = true;
            // A uniform scale uses the first source alone and wins over the separate scales when
            // both flags are set.
            if (a.flags & NODE_SCALE) ok = remapSource(h, a.scale[0].kind, a.scale[0].fileIndex, &a.scale[0].index);
            else if (a.flags & NODE_SCALE_XYZ)
                for (ValueSource& v : a.scale) ok = ok && remapSource(h, v.kind, v.fileIndex, &v.index);
            if (a.flags & NODE_CHANNEL_ROT)
                for (ValueSource& v : a.rot) ok = ok && remapSource(h, v.kind, v.fileIndex, &v.index);
            if (!ok) return fail("Error:  level %i node %i names a register past the %i\n", l, i, h.ctrlRegCount);
        }
    }
    return true;
}

// Step 16: which groups draw through the model vertex shaders.
void scanShaders(ModelRecord* rec) {
    ModelHeader& h = rec->header;
    // Skinned models leave here with shaderMaterials still 0 from model_Construct.
    if (h.meshType != M3DI_MESH_PLAIN) return;
    rec->shaderMaterials = 0;
    for (i32 l = 0; l < h.lodCount; ++l) {
        RModel* r = h.level[l];
        if (!r) continue;
        for (i32 g = 0; g < r->partCount; ++g) {
            MeshGroup& grp = r->groups[g];
            // The two marks stored in the file are discarded and worked out anew from the material
            // flags. A group that mixes both kinds of material ends up with both marks set.
            grp.hasOrdinary = grp.hasShader = 0;
            if (!grp.subMeshCount || !grp.subMeshes) continue;
            // Only list A of the group's first sub-mesh is looked at; list B and further
            // sub-meshes do not influence the marks.
            const SubMesh& s = grp.subMeshes[0];
            for (i32 k = 0; k < s.countA; ++k) {
                if (s.listA[k].material->flags & MAT_SHADER) {
                    grp.hasShader = 1;
                    rec->shaderMaterials = 1;
                } else {
                    grp.hasOrdinary = 1;
                }
            }
        }
    }
}

// Without hardware transform both paths are 1, with vertex shaders both are 2, and in between
// pathA is 2 while pathB depends on shaderMaterials, so scanShaders must run first. The
// capabilities are read at load time; changing them later does not alter models already loaded.
void setRenderPaths(ModelRecord* rec) {
    if (!model_CapsHardwareTL) rec->pathA = rec->pathB = 1;
    else if (model_CapsVertexShaders) rec->pathA = rec->pathB = 2;
    else {
        rec->pathA = 2;
        rec->pathB = rec->shaderMaterials ? 1 : 0;
    }
}

bool readHeader(ModelRecord* rec, Source& src) {
    u8 b[M3DI_HEADER_SIZE];
    if (!src.read(b, sizeof b)) return fail("Error:  file is shorter than its header\n");
    // The version must match exactly, whereas an older revision is accepted and only a newer one
    // is refused.
    if (b[M3DI_H_VERSION] != M3DI_VERSION) return fail("Error:  incorrect version number\n");
    if (m3di_I32(b + M3DI_H_REVISION) > M3DI_REVISION)
        return fail("Error:  revision number newer than exe - update game\n");
    if (b[0] != 'G' || b[1] != 'P' || (b[2] != M3DI_MESH_PLAIN && b[2] != M3DI_MESH_SKINNED))
        return fail("Error:  unknown mesh type\n");
    ModelHeader& h = rec->header;
    memcpy(h.file, b, sizeof b);
    h.meshType = b[M3DI_H_MESH_TYPE];
    h.version = b[M3DI_H_VERSION];
    h.revision = m3di_I32(b + M3DI_H_REVISION);
    h.flags = m3di_U32(b + M3DI_H_FLAGS);
    h.lodCount = m3di_I32(b + M3DI_H_LOD_COUNT);
    for (u32 i = 0; i < M3DI_LEVELS; ++i) {
        h.switchSize[i] = m3di_I32(b + M3DI_H_SWITCH + 4 * i);
        h.drawType[i] = m3di_U32(b + M3DI_H_DRAW_TYPE + 4 * i);
    }
    h.boundingRadius = m3di_I32(b + M3DI_H_RADIUS);
    h.halfWidth = m3di_I32(b + M3DI_H_HALF_WIDTH);
    h.halfHeight = m3di_I32(b + M3DI_H_HALF_HEIGHT);
    h.lowestPoint = m3di_I32(b + M3DI_H_LOWEST);
    h.vertexCount = m3di_I32(b + M3DI_H_VERTEX_COUNT);
    h.pointCount = m3di_I32(b + M3DI_H_POINT_COUNT);
    h.ctrlRegCount = m3di_I32(b + M3DI_H_CTRLREG_COUNT);
    h.rmatrixCount = m3di_I32(b + M3DI_H_RMATRIX_COUNT);
    // Cleared explicitly so that a failure in any later block leaves model_Destroy with nothing
    // but real blocks or null.
    h.cmodel = nullptr;
    for (RModel*& l : h.level) l = nullptr;
    // lodCount bounds the loops over h.level here and in the later steps, so it must not exceed
    // the array.
    if (h.lodCount < 0 || h.lodCount > MODEL_LEVELS)
        return fail("Error:  LOD count %i (at most %i)\n", h.lodCount, MODEL_LEVELS);
    // These counts are needed before their own blocks are reached: node records compare against
    // the matrix count while the levels are read.
    if (h.ctrlRegCount < 0 || h.rmatrixCount < 0) return fail("Error:  negative register or matrix count\n");
    return true;
}

// Returns 0, or -1 with the blocks read so far still on the record; the caller must then call
// model_Destroy. The order of the calls is the order of the blocks in the file. Point, vertex,
// register and matrix counts come from the header, while the texture table and the collision block
// carry their own.
i32 readModel(ModelRecord* rec, Source& src) {
    ModelHeader& h = rec->header;
    if (!readHeader(rec, src)) return -1;
    if (!readPoints(h, src) || !readTextures(rec, src) || !readCModel(h, src) || !readVertices(rec, src))
        return -1;
    rec->indexTotal = 0;
    for (i32 l = 0; l < h.lodCount; ++l)
        if (!readLevel(rec, src, l)) return -1;
    if (!readCtrlRegs(h, src) || !readRMatrices(h, src)) return -1;
    if ((h.flags & M3DI_FLAG_LIGHTINFO) && !readLightinfo(h, src)) return -1;
    if ((h.flags & M3DI_FLAG_VSTREAM) && !readVStream(h, src)) return -1;
    // Has to wait until both the levels and the registers are in memory.
    if (!remapChannels(h)) return -1;
    for (i32 l = 0; l < h.lodCount; ++l)
        if (h.level[l]) {
            // The levels were parsed before the matrices existed, so their pointers are filled in
            // now. The levels share the header's array and do not own it.
            h.level[l]->matrices = h.rmatrices;
            h.level[l]->matrixCount = h.rmatrixCount;
        }
    scanShaders(rec);
    setRenderPaths(rec);
    return 0;
}

// --- the list ---

void unlink(ModelRecord* rec) {
    // p points at the link that leads to the record, so the head needs no special case. A record
    // not on the list changes nothing, and the record itself is not freed.
    for (ModelRecord** p = &g_head; *p; p = &(*p)->next)
        if (*p == rec) {
            *p = rec->next;
            --g_count;
            return;
        }
}

// The game's model name: ".3DI" in place of an extension, or added. False when it does
// not fit the record's name.
bool modelName(const char* name, char* out) {
    // Cuts at the first dot, so "tank.old.3di" becomes "tank.3DI". The part before it may have 27
    // characters, as 27 + 4 is 31. out must hold 32 bytes. A null name is treated as empty and
    // gives ".3DI".
    char buf[128];
    snprintf(buf, sizeof buf, "%s", name ? name : "");
    char* dot = strchr(buf, '.');
    size_t at = dot ? static_cast<size_t>(dot - buf) : strlen(buf);
    if (at + 4 > kNameMax) return false;
    memcpy(buf + at, ".3DI", 5);
    memcpy(out, buf, at + 5);
    return true;
}

// Runs after a successful load and when a built box is first claimed: it turns the texture size
// cap on and drops the material masks. A failed load leaves them for the next attempt.
void afterLoad() {
    g_capOn = 1;
    g_orMask = 0;
    g_andMask = 0xFFFFFFFF;
}

}  // namespace

// --- the log ---

void model_Log(const char* text) {
    if (!text) return;
    // The first message of the run empties the file, later ones append. The file is opened and
    // closed for each message, so no handle is held between calls.
    FILE* f = fopen(kLogName, g_logStarted ? "ab" : "w+b");
    if (!f) return;
    // Set only after the file was opened. If that failed, the next message tries again and still
    // writes the heading.
    if (!g_logStarted) {
        g_logStarted = true;
        SYSTEMTIME t;
        GetLocalTime(&t);
        char rule[66];
        memset(rule, '-', 64);
        rule[64] = '\n';
        rule[65] = 0;
        char stamp[96];
        snprintf(stamp, sizeof stamp, "3di_log.txt - LOG FILE - %i/%i/%i, %i:%02i:%02i\n", t.wMonth, t.wDay, t.wYear,
                 t.wHour, t.wMinute, t.wSecond);
        writeCrLf(f, rule);
        writeCrLf(f, stamp);
        writeCrLf(f, rule);
    }
    // Two texts are commands: exactly "<BREAK>" draws a rule of 64 dashes, and anything starting
    // with "<TIME>" writes no text of its own. Other text goes out unchanged apart from its line
    // endings.
    if (!strcmp(text, "<BREAK>")) {
        char rule[66];
        memset(rule, '-', 64);
        rule[64] = '\n';
        rule[65] = 0;
        writeCrLf(f, rule);
    } else if (strncmp(text, "<TIME>", 6) != 0) {
        writeCrLf(f, text);
    }
    fclose(f);
}

// The text is cut at 511 characters. Names from outside are passed as arguments, not as the
// format, so a percent sign in them has no effect.
void model_Logf(const char* format, ...) {
    char line[512];
    va_list a;
    va_start(a, format);
    vsnprintf(line, sizeof line, format, a);
    va_end(a);
    model_Log(line);
}

// --- the reader ---

void model_Construct(ModelRecord* record, const char* name) {
    // Clearing the record makes its pointers null, so model_Destroy may be called at any moment
    // from here on. It must not be used on a record that still holds blocks, as they would be
    // lost. The record is not linked into the list.
    memset(record, 0, sizeof *record);
    snprintf(record->header.name, sizeof record->header.name, "%s", name ? name : "");
    record->orMask = g_orMask;
    record->andMask = g_andMask;
    record->sizeCap = static_cast<u32>(g_capOn);
}

// Frees what the record holds, but neither the record itself nor its place in the list. Pointers
// are nulled afterwards, so a second call does nothing.
void model_Destroy(ModelRecord* record) {
    if (!record) return;
    ModelHeader& h = record->header;
    if (h.cmodel) {
        // The data goes first because its address is stored in the struct freed next.
        freeBlock(h.cmodel->data);
        freeBlock(h.cmodel);
    }
    for (RModel* r : h.level)
        if (r) {
            freeBlock(r->data);
            freeBlock(r);
        }
    freeBlock(h.points);
    freeBlock(record->textures);
    freeBlock(h.vertices);
    freeBlock(h.rmatrices);
    freeBlock(h.ctrlRegs);
    freeBlock(h.vstream);
    freeBlock(h.lightinfo);
    h.cmodel = nullptr;
    for (RModel*& r : h.level) r = nullptr;
    h.points = nullptr;
    record->textures = nullptr;
    h.vertices = nullptr;
    h.rmatrices = nullptr;
    h.ctrlRegs = nullptr;
    h.vstream = nullptr;
    h.lightinfo = nullptr;
}

i32 model_Read(ModelRecord* record, const char* fileName) {
    model_Logf("Loading '%s'\n", fileName ? fileName : "");
    if (!fileName || !file_ExistsEx(fileName) || !file_ExistsEx(fileName)) {
        model_Log("Error:  file does not exist\n");
        return -1;
    }
    const i32 size = file_FileSizeEx(fileName);
    if (size < 0 || file_OpenEx(fileName) < 0) {
        model_Log("Error:  file does not exist\n");
        return -1;
    }
    // The size taken from the file layer bounds the reads that follow. A memory image goes through
    // the same readModel, with only the source set up differently.
    Source src;
    src.file = true;
    src.size = static_cast<u32>(size);
    i32 r = readModel(record, src);
    // Runs after success and failure alike, so that the file layer's current file does not stay
    // open.
    file_CloseEx();
    return r;
}

// Everything kept is copied out of the image, so the caller still owns data and may free it once
// this returns.
i32 model_ReadImage(ModelRecord* record, const void* data, u32 size, const char* name) {
    model_Logf("Loading '%s'\n", name ? name : "");
    if (!data) {
        model_Log("Error:  file does not exist\n");
        return -1;
    }
    Source src;
    src.mem = static_cast<const u8*>(data);
    src.size = size;
    return readModel(record, src);
}

// Steps back from the embedded header to the record around it. Valid only for a header that lives
// inside a ModelRecord, as those returned by this manager do.
ModelRecord* model_RecordOf(ModelHeader* model) {
    return model ? reinterpret_cast<ModelRecord*>(reinterpret_cast<u8*>(model) - offsetof(ModelRecord, header))
                 : nullptr;
}

const ModelRecord* model_RecordOf(const ModelHeader* model) {
    return model ? reinterpret_cast<const ModelRecord*>(reinterpret_cast<const u8*>(model) -
                                                        offsetof(ModelRecord, header))
                 : nullptr;
}

// --- the manager ---

ModelHeader* model_FindByName(const char* name) {
    // Compares without regard to case, but adds no extension: "tank" does not find a model stored
    // as "tank.3DI". model_FindOrLoad settles the name before it calls this.
    if (!name) return nullptr;
    for (ModelRecord* r = g_head; r; r = r->next)
        if (util_EqualNoCase(r->header.name, name)) return &r->header;
    return nullptr;
}

// loaded becomes 1 only when this call read the model or was the first to claim a built one; a
// model found in the list otherwise reports 0. A null return leaves it at 0. The list keeps
// ownership of the returned header, which lives until its record is freed.
ModelHeader* model_FindOrLoad(const char* name, i32* loaded) {
    if (loaded) *loaded = 0;
    char want[kNameMax + 1];
    if (!modelName(name, want)) {
        model_Logf("Error:  model name '%.100s' is longer than %u characters with its extension\n", name ? name : "",
                   kNameMax);
        return nullptr;
    }
    if (ModelHeader* found = model_FindByName(want)) {
        ModelRecord* r = model_RecordOf(found);
        // A built model counts as loaded by the first call that asks for it.
        if (r->built) {
            r->built = 0;
            if (loaded) *loaded = 1;
            afterLoad();
        }
        return found;
    }
    ModelRecord* r = static_cast<ModelRecord*>(mem_GetMemEx(sizeof(ModelRecord), 8, 0, "3DI Model"));
    if (!r) {
        model_Logf("Error:  no memory for the model '%s'\n", want);
        return nullptr;
    }
    model_Construct(r, want);
    // The record joins the list before it is read, so a failure has to take it out again below.
    r->next = g_head;
    g_head = r;
    ++g_count;
    if (model_Read(r, want) == 0) {
        if (loaded) *loaded = 1;
        afterLoad();
        return &r->header;
    }
    // unlink has to come before the free, since it walks the list and reads the record's next.
    model_Destroy(r);
    unlink(r);
    mem_FreeMem(r);
    return nullptr;
}

// Returns 0 and leaves both outputs untouched when the level or group does not exist. Either
// output may be null if it is not wanted; bone receives the group's parent number.
i32 model_GetGroupPivot(const RModel* level, i32 group, f32* pivot, i32* bone) {
    if (!level || !level->groups || group < 0 || group >= level->partCount) return 0;
    const MeshGroup& g = level->groups[group];
    if (pivot) memcpy(pivot, g.pivot, sizeof g.pivot);
    if (bone) *bone = g.parent;
    return 1;
}

// The comparison ignores case and the first match wins. Stored names have at most 15 characters,
// so a longer name finds nothing.
ModelPoint* model_FindPoint(ModelHeader* model, const char* name) {
    if (!model || !model->points || !name) return nullptr;
    for (i32 i = 0; i < model->pointCount; ++i)
        if (util_EqualNoCase(model->points[i].name, name)) return &model->points[i];
    return nullptr;
}

// The second mask is given as bits to clear but stored inverted, ready for an AND: clearing 0x10
// stores 0xFFFFFFEF.
void model_SetLoadMaterialFlags(u32 orMask, u32 clearMask) {
    g_orMask = orMask;
    g_andMask = ~clearMask;
}

// Applied to the vertices as they are read, so models already loaded keep their colours. 0
// switches the tint off.
void model_SetVertexTint(u32 colour) { g_tint = colour; }

// Anything outside 0 to 2 becomes 0. It takes effect at load, when setupMaterial picks colour and
// texture.
void model_SetLightingMode(i32 mode) { g_lightingMode = mode >= 0 && mode <= 2 ? mode : 0; }

i32 model_LightingMode() { return g_lightingMode; }

// The argument lifts the cap, so its sense is the reverse of the stored flag. Lifting lasts until
// the next successful model_FindOrLoad that reads a model, because afterLoad puts the cap back.
void model_SetTextureSizeCap(i32 lift) { g_capOn = lift ? 0 : 1; }

i32 model_TextureSizeCapped() { return g_capOn; }

// Only 1 and 2 give a flag; other values give 0.
void model_SetTextureQuality(i32 setting) { g_texFlags = setting == 2 ? 0x20000 : setting == 1 ? 0x10000 : 0; }

u32 model_TextureLoadFlags() { return g_texFlags; }

void model_FreeAll() {
    while (g_head) {
        ModelRecord* r = g_head;
        // The head moves on before the record is freed, since next lives inside it. Every header,
        // point or level pointer taken from the list is invalid afterwards.
        g_head = r->next;
        model_Destroy(r);
        mem_FreeMem(r);
    }
    g_count = 0;
}

void model_ListInit() { model_FreeAll(); }

i32 model_Count() { return g_count; }

ModelRecord* model_First() { return g_head; }

// 0 without hardware transform, 1 with it, and 2 only if vertex and pixel shaders are both there
// too.
i32 model_ShaderLevel() {
    if (!model_CapsHardwareTL) return 0;
    return model_CapsVertexShaders && model_CapsPixelShaders ? 2 : 1;
}

// Call before loading models: the capabilities fetched here decide their render paths while they
// are read. If the query is not available or fails, the earlier values stay.
void model_MissionStart() {
    model_FreeAll();
    model_ResetBufferTables();
    GhwCaps caps{};
    if (Ghw.GetCaps && Ghw.GetCaps(&caps) == GHW_OK) {
        model_CapsHardwareTL = caps.words[GHWCAPS_HW_TNL];
        model_CapsVertexShaders = caps.words[GHWCAPS_VERTEX_SHADERS];
        model_CapsPixelShaders = caps.words[GHWCAPS_PIXEL_SHADERS];
    }
    model_CreateVertexShaders();
}

void model_CreateVertexBuffers() {
    model_Log("\nCreating Vertex Buffers\n");
    model_BuildAllBuffers();
}

void model_CreateTexturesAndMaterials() {
    model_Log("\nCreating Textures and Materials\n");
    // Follows the list, newest model first, and so covers only models loaded by the time of the
    // call.
    for (ModelRecord* r = g_head; r; r = r->next) model_CreateMaterials(r);
}

void model_ReleaseAllMaterials() {
    for (ModelRecord* r = g_head; r; r = r->next) model_ReleaseMaterials(r);
}

// The statistics go first because they walk the list that model_FreeAll empties.
void model_MissionEnd() {
    model_LogFinalStats();
    model_FreeAll();
    model_ReleaseBuffers();
    model_DeleteVertexShaders();
}

// The records and their parsed data stay in memory, which lets model_DeviceRestored rebuild the
// buffers without reading any file again.
void model_DeviceLost() {
    model_ReleaseBuffers();
    model_DeleteVertexShaders();
}

void model_DeviceRestored() {
    model_CreateVertexShaders();
    // The placed marks are cleared before the rebuild, as they refer to buffers released when the
    // device was lost.
    for (ModelRecord* r = g_head; r; r = r->next) r->placed = 0;
    model_BuildAllBuffers();
}

void model_LogFinalStats() {
    model_Log("\nFinal Stats for 3DI Objects\n");
    for (ModelRecord* r = g_head; r; r = r->next)
        if (!r->header.cmodel || r->header.cmodel->volumeCount == 0)
            model_Logf("'%s' has no bounding data\n", r->header.name);
}

i32 model_WriteFileList(const char* missionName) {
    // Takes the first number from 1 to 99 whose file cannot be opened for reading, so an existing
    // readable list is not overwritten: with 3dilst01.txt present, it writes 3dilst02.txt and
    // returns 2. It returns 0 if the file cannot be created or all numbers are taken.
    for (i32 n = 1; n <= 99; ++n) {
        char name[32];
        snprintf(name, sizeof name, "3dilst%02i.txt", n);
        if (FILE* f = fopen(name, "rb")) {
            fclose(f);
            continue;
        }
        FILE* f = fopen(name, "wb");
        if (!f) return 0;
        SYSTEMTIME t;
        GetLocalTime(&t);
        char text[400];
        // The mission name is cut at 300 characters, so the fixed lines around it still fit in the
        // buffer.
        if (missionName) snprintf(text, sizeof text, "// 3DI file list\n// Mission: %.300s\n", missionName);
        else snprintf(text, sizeof text, "// 3DI file list\n// Mission: Null (no mission name given) \n");
        writeCrLf(f, text);
        snprintf(text, sizeof text, "// %i/%i/%i, %i:%2i\n\n", t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute);
        writeCrLf(f, text);
        fclose(f);
        return n;
    }
    return 0;
}

// --- the box builder ---

namespace {

i32 minOf(i32 a, i32 b) { return a < b ? a : b; }
i32 maxOf(i32 a, i32 b) { return a > b ? a : b; }

// Packs four characters with the first in the highest byte: "gnrc" gives 0x676E7263. Going through
// u8 keeps a character above 127 from spreading its sign into the other bytes. The text needs at
// least four characters.
u32 tagCode(const char* t) {
    return static_cast<u32>(static_cast<u8>(t[0])) << 24 | static_cast<u32>(static_cast<u8>(t[1])) << 16 |
           static_cast<u32>(static_cast<u8>(t[2])) << 8 | static_cast<u8>(t[3]);
}

// Everything a box model's record points to while its image is written.
struct BoxParts {
    // One zeroed block whose members point at each other. It is released with a single free and
    // must not go through model_Destroy, which would try to free pointers into the middle of it.
    ModelRecord rec;
    CModel cmodel;
    CModelPart part;
    CModelVertex vertices[8];
    CModelNormal normals[12];
    CModelTri tris[12];
    CModelPlane planes[6];
    CModelVolume volume;
    RVert verts[24];
    u16 indices[36];
    MeshPrim prim;
    SubMesh sub;
    MeshGroup group;
    ModelMaterial material;
    RModel level;
    ModelPoint point;
};

}  // namespace

// Builds a box with its base at height 0, reaching hx and hy to either side and 2 * hz up, in
// units of 1/65536. It fills a scratch record, writes that as an image and reads the image with
// the normal reader, so a built model passes the same checks and setup as a file. Returns null for
// a name that is too long, lack of memory or a failed write or read.
ModelHeader* model_BuildBox(const char* name, i32 hx, i32 hy, i32 hz, const char* pointName, i32 px, i32 py,
                            i32 pz) {
    char want[kNameMax + 1];
    if (!modelName(name, want)) return nullptr;
    BoxParts* b = static_cast<BoxParts*>(getHeap(sizeof(BoxParts), "3DI Box"));
    if (!b) return nullptr;
    ModelRecord& rec = b->rec;
    ModelHeader& h = rec.header;
    snprintf(h.name, sizeof h.name, "%s", want);
    h.meshType = M3DI_MESH_PLAIN;
    h.version = M3DI_VERSION;
    h.revision = M3DI_REVISION;
    h.lodCount = 1;
    h.switchSize[0] = 0x7FFFFFFF;
    for (u32& t : h.drawType) t = tagCode("gnrc");
    // The vertices are 16-bit: at most 127 units across and 127 up.
    const i32 x = minOf(maxOf(hx / 256, 0), 32767), y = minOf(maxOf(hy / 256, 0), 32767),
              z = minOf(2 * maxOf(hz / 256, 0), 32767);
    // The header is given the sizes after rounding and clamping, so it agrees with the vertices.
    // With hx = 131072, two units, x is 512 and halfWidth is 131072 again. z is the full height,
    // hence 128 instead of 256 for its half.
    h.halfWidth = maxOf(x, y) * 256;
    h.halfHeight = z * 128;
    h.lowestPoint = 0;
    // The radius around the origin, rounded up to a whole unit.
    const i64 r2 = static_cast<i64>(x) * x * 65536 + static_cast<i64>(y) * y * 65536 + static_cast<i64>(z) * z * 65536;
    i32 units = 1;
    while (static_cast<i64>(units) * units * 65536 * 65536 < r2) ++units;
    // With x, y and z at 512 the far corner is about 3.46 units away; 3 squared falls short of 12
    // and 4 squared does not, so the radius is 4 units, 262144. A box of size zero still gets 1
    // unit.
    h.boundingRadius = units * 65536;

    // Corners in 1/256 units: bit 0 x, bit 1 y, bit 2 z.
    for (i32 i = 0; i < 8; ++i) {
        // Corner 5 has bits 0 and 2 set, so it lies at +x, -y and the top. The face table below
        // relies on this numbering.
        b->vertices[i].x = static_cast<i16>(i & 1 ? x : -x);
        b->vertices[i].y = static_cast<i16>(i & 2 ? y : -y);
        b->vertices[i].z = static_cast<i16>(i & 4 ? z : 0);
    }
    // Two outward triangles per face: -x, +x, -y, +y, bottom, top.
    struct Face {
        // Normals are fixed-point with 16384 as 1.0. The order of the corners matters twice: it
        // gives the collision triangles their winding and is reversed for the drawn ones.
        i16 a, b, c, d;  // corners counter-clockwise seen from outside
        i16 nx, ny, nz;
        u16 plane;
    } faces[6] = {
        {0, 4, 6, 2, -16384, 0, 0, M3DI_PLANE_YZ}, {1, 3, 7, 5, 16384, 0, 0, M3DI_PLANE_YZ},
        {0, 1, 5, 4, 0, -16384, 0, M3DI_PLANE_XZ}, {2, 6, 7, 3, 0, 16384, 0, M3DI_PLANE_XZ},
        {0, 2, 3, 1, 0, 0, -16384, M3DI_PLANE_XY}, {4, 5, 7, 6, 0, 0, 16384, M3DI_PLANE_XY},
    };
    // Brings a corner from 1/256 to 1/65536 units, the scale of the boxes and plane distances.
    auto corner = [&](i32 v, i32* p) {
        p[0] = b->vertices[v].x * 256;
        p[1] = b->vertices[v].y * 256;
        p[2] = b->vertices[v].z * 256;
    };
    for (i32 f = 0; f < 6; ++f) {
        const Face& fc = faces[f];
        // The face is split along the diagonal from a to c: the first face gives triangles 0 4 6
        // and 0 6 2. Both keep the winding of the four corners.
        const i16 tri[2][3] = {{fc.a, fc.b, fc.c}, {fc.a, fc.c, fc.d}};
        for (i32 k = 0; k < 2; ++k) {
            CModelTri& t = b->tris[2 * f + k];
            // Each triangle gets a normal of its own, although the two on a face are equal, so a
            // triangle's normal index is simply its own number.
            b->normals[2 * f + k] = CModelNormal{fc.nx, fc.ny, fc.nz, fc.plane};
            memcpy(t.v, tri[k], sizeof t.v);
            t.normal = static_cast<i16>(2 * f + k);
            i32 p[3][3];
            for (i32 j = 0; j < 3; ++j) corner(tri[k][j], p[j]);
            // The negated dot product of normal and corner, so a point on the plane gives n . p +
            // d = 0. For the +x face at x = 512 the corner is at 131072, and 16384 * 131072 >> 14,
            // negated, is -131072. The product is 64-bit because it exceeds 32 bits.
            t.planeDist = -static_cast<i32>((static_cast<i64>(fc.nx) * p[0][0] + static_cast<i64>(fc.ny) * p[0][1] +
                                             static_cast<i64>(fc.nz) * p[0][2]) >> 14);
            for (i32 axis = 0; axis < 3; ++axis) {
                t.box[2 * axis] = minOf(p[0][axis], minOf(p[1][axis], p[2][axis]));
                t.box[2 * axis + 1] = maxOf(p[0][axis], maxOf(p[1][axis], p[2][axis]));
            }
        }
        // The hull's planes face out: inside where n . p + d <= 0.
        i32 p[3];
        corner(fc.a, p);
        CModelPlane& pl = b->planes[f];
        // Hull planes use 65536 as 1.0, four times the scale of the triangle normals, which is why
        // d is shifted by 16 instead of 14.
        pl.nx = fc.nx * 4;
        pl.ny = fc.ny * 4;
        pl.nz = fc.nz * 4;
        pl.d = -static_cast<i32>((static_cast<i64>(pl.nx) * p[0] + static_cast<i64>(pl.ny) * p[1] +
                                  static_cast<i64>(pl.nz) * p[2]) >> 16);
        // The drawn faces: four corners each in the graphics axes (gx = -y, gy = z, gz = x).
        const i16 quad[4] = {fc.a, fc.b, fc.c, fc.d};
        for (i32 k = 0; k < 4; ++k) {
            // Corners are not shared between faces, since each face needs its own normal and
            // texture coordinates; that makes 24 drawn vertices against 8 for collision.
            RVert& v = b->verts[4 * f + k];
            const CModelVertex& c = b->vertices[quad[k]];
            v.pos[0] = -c.y / 256.0f;
            v.pos[1] = c.z / 256.0f;
            v.pos[2] = c.x / 256.0f;
            v.normal[0] = -fc.ny / 16384.0f;
            v.normal[1] = fc.nz / 16384.0f;
            v.normal[2] = fc.nx / 16384.0f;
            v.diffuse = 0xFFFFFFFF;
            // Goes once around the texture: corners 0 to 3 get (0,0), (1,0), (1,1) and (0,1).
            v.uv0[0] = k == 1 || k == 2 ? 1.0f : 0.0f;
            v.uv0[1] = k >= 2 ? 1.0f : 0.0f;
        }
        // The axes' change of hand turns the winding: clockwise as drawn.
        const u16 base = static_cast<u16>(4 * f);
        const u16 order[6] = {0, 2, 1, 0, 3, 2};
        // Face 2 starts at vertex 8, so it writes 8, 10, 9, 8, 11, 10 to places 12 to 17.
        for (i32 k = 0; k < 6; ++k) b->indices[6 * f + k] = static_cast<u16>(base + order[k]);
    }
    b->volume.kind = CVOLUME_PLANES;
    b->volume.planeCount = 6;
    b->volume.planes = b->planes;
    // Lower and upper bound for each axis in turn, in 1/65536 units. The part and the collision
    // block copy this box, so it must be complete before they are filled.
    b->volume.box[0] = -x * 256;
    b->volume.box[1] = x * 256;
    b->volume.box[2] = -y * 256;
    b->volume.box[3] = y * 256;
    b->volume.box[4] = 0;
    b->volume.box[5] = z * 256;
    CModelPart& part = b->part;
    // One part covers everything, so its ranges equal the whole arrays. Its node is left at 0 by
    // the zeroed block.
    part.vertexCount = 8;
    part.vertices = b->vertices;
    part.triCount = 12;
    part.tris = b->tris;
    part.normalCount = 12;
    part.normals = b->normals;
    part.volumeCount = 1;
    part.volumes = &b->volume;
    part.radius = h.boundingRadius;
    memcpy(part.box, b->volume.box, sizeof part.box);
    CModel& c = b->cmodel;
    memcpy(c.box, b->volume.box, sizeof c.box);
    c.vertexCount = 8;
    c.vertices = b->vertices;
    c.normalCount = 12;
    c.normals = b->normals;
    c.triCount = 12;
    c.tris = b->tris;
    c.partCount = 1;
    c.parts = &b->part;
    c.planeCount = 6;
    c.planes = b->planes;
    c.volumeCount = 1;
    c.volumes = &b->volume;
    h.cmodel = &c;
    h.vertexCount = 24;
    h.vertices = b->verts;

    ModelMaterial& m = b->material;
    // Neither stage is 2, so setupMaterial looks for no texture and the box is drawn in its plain
    // colour.
    m.stage0 = 1;
    m.stage1 = 1;
    m.alpha = 255;
    m.blend = 0;
    // The same grey goes to all three lighting modes, because the reader takes the colour from the
    // current mode's entry, not from the stored colour word.
    for (auto& rgb : m.rgb) rgb[0] = rgb[1] = rgb[2] = 0x90;
    m.fileColour = 0x909090;
    b->prim.material = &m;
    // Six faces of two triangles make 36 indices, and 23 is the last of 24 vertices. strip stays
    // 0, so they are read as a list.
    b->prim.indexCount = 36;
    b->prim.highest = 23;
    b->prim.indices = b->indices;
    b->sub.listA = &b->prim;
    b->sub.countA = 1;
    b->group.subMeshes = &b->sub;
    b->group.subMeshCount = 1;
    b->group.hasOrdinary = 1;
    RModel& level = b->level;
    level.partCount = 1;
    level.groups = &b->group;
    level.materialCount = 1;
    level.materials = &m;
    h.level[0] = &level;
    if (pointName) {
        b->point.x = px;
        b->point.y = py;
        b->point.z = pz;
        snprintf(b->point.name, sizeof b->point.name, "%.15s", pointName);
        h.pointCount = 1;
        h.points = &b->point;
    }

    ModelHeader* result = nullptr;
    // The first call only measures. A size of 0 means the record could not be written, and the
    // second call must report the same size before the image is used.
    const u32 size = m3di_WriteModel(&rec, nullptr, 0);
    u8* image = size ? static_cast<u8*>(mem_GetMemEx(size, 8, 0, "3DI Box image")) : nullptr;
    if (image && m3di_WriteModel(&rec, image, size) == size) {
        ModelRecord* r = static_cast<ModelRecord*>(mem_GetMemEx(sizeof(ModelRecord), 8, 0, "3DI Model"));
        if (r) {
            model_Construct(r, want);
            // The record read back has blocks of its own, with tint and lighting mode applied as
            // for a file. Nothing in it points into the scratch block, which can therefore be
            // freed below.
            if (model_ReadImage(r, image, size, want) == 0) {
                // A box built under a name already loaded takes its place.
                if (ModelHeader* old = model_FindByName(want)) {
                    ModelRecord* o = model_RecordOf(old);
                    // The old model is dropped only after the new one was read successfully, so a
                    // failure leaves it in place. The new record is not linked yet, so the search
                    // cannot find it. Pointers held to the old model become invalid.
                    unlink(o);
                    model_Destroy(o);
                    mem_FreeMem(o);
                }
                // Makes the first model_FindOrLoad for this name report the box as freshly loaded,
                // which is also when the per-load settings are reset.
                r->built = 1;
                r->next = g_head;
                g_head = r;
                ++g_count;
                result = &r->header;
            } else {
                // The record was never linked, so it is emptied and freed without unlink.
                model_Destroy(r);
                mem_FreeMem(r);
            }
        }
    }
    if (image) mem_FreeMem(image);
    mem_FreeMem(b);
    return result;
}
