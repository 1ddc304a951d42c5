// Models registered by name, and the box models built for them.
#include "render/model.h"

#include <cstdio>
#include <cstring>

#include "core/util.h"

namespace {

constexpr i32 MAX_MODELS = 256;
constexpr i32 MAX_BOXES = 64;

struct Registered {
    ModelHeader* model;
    u32 loaded;  // found once since it was registered
};

Registered g_models[MAX_MODELS];
i32 g_modelCount = 0;
i32 g_sizeCapLifted = 0;

// A box model and everything it points to.
struct BoxModel {
    ModelHeader header;
    CModel cmodel;
    CModelPart part;
    CModelVertex vertices[8];
    CModelNormal normals[12];
    CModelTri tris[12];
    CModelPlane planes[6];
    CModelVolume volume;
    RModel level;
    ModelPoint point;
};

BoxModel g_boxes[MAX_BOXES];
i32 g_boxCount = 0;

// The game's model name: ".3DI" in place of an extension, or added.
void modelName(const char* name, char* out, size_t size) {
    snprintf(out, size, "%s", name ? name : "");
    char* dot = strchr(out, '.');
    size_t at = dot ? static_cast<size_t>(dot - out) : strlen(out);
    if (at + 5 > size) at = size - 5;
    memcpy(out + at, ".3DI", 5);
}

u32 tagCode(const char* t) {
    return static_cast<u32>(static_cast<u8>(t[0])) << 24 | static_cast<u32>(static_cast<u8>(t[1])) << 16 |
           static_cast<u32>(static_cast<u8>(t[2])) << 8 | static_cast<u8>(t[3]);
}

i32 minOf(i32 a, i32 b) { return a < b ? a : b; }
i32 maxOf(i32 a, i32 b) { return a > b ? a : b; }

// Vertex v of the box as 16.16 coordinates.
void corner(const CModelVertex& v, i32* p) {
    p[0] = v.x * 256;
    p[1] = v.y * 256;
    p[2] = v.z * 256;
}

}  // namespace

ModelHeader* model_FindOrLoad(const char* name, i32* loaded) {
    if (loaded) *loaded = 0;
    char want[128];
    modelName(name, want, sizeof want);
    for (i32 i = 0; i < g_modelCount; ++i) {
        Registered& r = g_models[i];
        if (!util_EqualNoCase(r.model->name, want)) continue;
        if (!r.loaded) {
            r.loaded = 1;
            if (loaded) *loaded = 1;
            g_sizeCapLifted = 0;
        }
        return r.model;
    }
    return nullptr;
}

ModelPoint* model_FindPoint(ModelHeader* model, const char* name) {
    if (!model || !model->points || !name) return nullptr;
    for (i32 i = 0; i < model->pointCount; ++i)
        if (util_EqualNoCase(model->points[i].name, name)) return &model->points[i];
    return nullptr;
}

void model_SetTextureSizeCap(i32 lift) { g_sizeCapLifted = lift; }

void model_FreeAll() {
    memset(g_models, 0, sizeof g_models);
    g_modelCount = 0;
    memset(g_boxes, 0, sizeof g_boxes);
    g_boxCount = 0;
}

i32 model_Register(ModelHeader* model) {
    if (!model || !model->name[0] || g_modelCount >= MAX_MODELS) return -1;
    g_models[g_modelCount++] = Registered{model, 0};
    return 0;
}

ModelHeader* model_BuildBox(const char* name, i32 hx, i32 hy, i32 hz, const char* pointName, i32 px, i32 py,
                            i32 pz) {
    if (g_boxCount >= MAX_BOXES || g_modelCount >= MAX_MODELS) return nullptr;
    BoxModel& b = g_boxes[g_boxCount++];
    memset(&b, 0, sizeof b);
    ModelHeader& h = b.header;
    modelName(name, h.name, sizeof h.name);
    h.lodCount = 1;
    h.switchSize[0] = 0x7FFFFFFF;
    for (u32& t : h.drawType) t = tagCode("gnrc");
    h.halfWidth = maxOf(hx, hy);
    h.halfHeight = hz;
    h.lowestPoint = 0;
    // The radius around the origin, rounded up to a whole unit.
    i64 r2 = static_cast<i64>(hx) * hx + static_cast<i64>(hy) * hy + 4 * static_cast<i64>(hz) * hz;
    i32 units = 1;
    while (static_cast<i64>(units) * units * 65536 * 65536 < r2) ++units;
    h.boundingRadius = units * 65536;

    // Corners in 1/256 units: bit 0 x, bit 1 y, bit 2 z.
    // The vertices are 16-bit: at most 127 units across and 127 up.
    const i32 x = minOf(maxOf(hx / 256, 0), 32767), y = minOf(maxOf(hy / 256, 0), 32767),
              z = minOf(2 * maxOf(hz / 256, 0), 32767);
    for (i32 i = 0; i < 8; ++i) {
        b.vertices[i].x = static_cast<i16>(i & 1 ? x : -x);
        b.vertices[i].y = static_cast<i16>(i & 2 ? y : -y);
        b.vertices[i].z = static_cast<i16>(i & 4 ? z : 0);
    }
    // Two outward triangles per face: -x, +x, -y, +y, bottom, top.
    struct Face {
        i16 a, b, c, d;  // corners in order around the outward normal
        i16 nx, ny, nz;
        u16 plane;
    } faces[6] = {
        {0, 4, 6, 2, -16384, 0, 0, 0}, {1, 3, 7, 5, 16384, 0, 0, 0}, {0, 1, 5, 4, 0, -16384, 0, 1},
        {2, 6, 7, 3, 0, 16384, 0, 1},  {0, 2, 3, 1, 0, 0, -16384, 2}, {4, 5, 7, 6, 0, 0, 16384, 2},
    };
    for (i32 f = 0; f < 6; ++f) {
        const Face& fc = faces[f];
        i16 tri[2][3] = {{fc.a, fc.b, fc.c}, {fc.a, fc.c, fc.d}};
        for (i32 k = 0; k < 2; ++k) {
            CModelTri& t = b.tris[2 * f + k];
            CModelNormal& n = b.normals[2 * f + k];
            n = CModelNormal{fc.nx, fc.ny, fc.nz, fc.plane};
            memcpy(t.v, tri[k], sizeof t.v);
            t.normal = static_cast<i16>(2 * f + k);
            i32 p[3][3];
            for (i32 j = 0; j < 3; ++j) corner(b.vertices[tri[k][j]], p[j]);
            t.planeDist = static_cast<i32>(
                (static_cast<i64>(fc.nx) * p[0][0] + static_cast<i64>(fc.ny) * p[0][1] + static_cast<i64>(fc.nz) * p[0][2]) >>
                14);
            for (i32 axis = 0; axis < 3; ++axis) {
                t.box[2 * axis] = minOf(p[0][axis], minOf(p[1][axis], p[2][axis]));
                t.box[2 * axis + 1] = maxOf(p[0][axis], maxOf(p[1][axis], p[2][axis]));
            }
        }
        // The volume's planes face inward.
        i32 p[3];
        corner(b.vertices[fc.a], p);
        CModelPlane& pl = b.planes[f];
        pl.nx = -fc.nx;
        pl.ny = -fc.ny;
        pl.nz = -fc.nz;
        pl.d = static_cast<i32>(
            (static_cast<i64>(pl.nx) * p[0] + static_cast<i64>(pl.ny) * p[1] + static_cast<i64>(pl.nz) * p[2]) >> 14);
    }
    b.volume = CModelVolume{CVOLUME_PLANES, 6, b.planes};
    b.part.vertexCount = 8;
    b.part.vertices = b.vertices;
    b.part.triCount = 12;
    b.part.tris = b.tris;
    b.part.normalCount = 12;
    b.part.normals = b.normals;
    b.part.volumeCount = 1;
    b.part.volumes = &b.volume;
    b.cmodel.box[0] = -x * 256;
    b.cmodel.box[1] = x * 256;
    b.cmodel.box[2] = -y * 256;
    b.cmodel.box[3] = y * 256;
    b.cmodel.box[4] = 0;
    b.cmodel.box[5] = z * 256;
    b.cmodel.partCount = 1;
    b.cmodel.parts = &b.part;
    h.cmodel = &b.cmodel;
    b.level.partCount = 1;
    h.level[0] = &b.level;
    if (pointName) {
        b.point.x = px;
        b.point.y = py;
        b.point.z = pz;
        snprintf(b.point.name, sizeof b.point.name, "%s", pointName);
        h.pointCount = 1;
        h.points = &b.point;
    }
    model_Register(&h);
    return &h;
}
