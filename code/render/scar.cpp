// Scars: the texture, type and glass tables, the surface-decal ring, the attached decals
// in the scar arena, the placing of both and their drawing.
#include "render/scar.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "core/conv.h"
#include "core/fmat.h"
#include "core/fx.h"
#include "core/fxmat.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "ghw/ghwring.h"
#include "render/model.h"
#include "render/ptlpool.h"
#include "render/render_hooks.h"
#include "render/tex.h"
#include "shell/gameloop.h"
#include "terrain/env.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "world/itemdef.h"
#include "world/rounds_hit.h"

// Hits on decorations leave marks of two kinds: flat quads kept in a fixed ring, and decals built
// from the model's own triangles and kept in a heap arena. An impact is tried against the glass
// table first and falls back to a plain mark when no pane cracks. Per-object lists hang off
// g_info, and when the arena is full the decoration scarred longest ago loses its attached decals.
// scar_MissionStart has to run before attached decals can be made, and the textures and buffers
// must exist before anything shows. Each frame scar_GatherVisible fills the list that scar_DrawAll
// uses up, while scar_DrawForObject draws one object's attached decals at a given model level.
ScarState scar;

// kTypes refers to these rows by index, so inserting or reordering rows changes which picture a
// scar type shows. The two pointers stay null until scar_LoadTextures fills them, and the last
// value goes to the texture loader with bit 0 added.
ScarTexture scar_Textures[SCAR_TEXTURES] = {
    {"scorch1.tga", nullptr, nullptr, 0},       {"scorch2.tga", nullptr, nullptr, 0},
    {"scorch3.tga", nullptr, nullptr, 0},       {"scorch4.tga", nullptr, nullptr, 0},
    {"bigscar.tga", nullptr, nullptr, 0x80000}, {"brkglsa.tga", nullptr, nullptr, 0x40000},
    {"brkglsb.tga", nullptr, nullptr, 0x40000}, {"brkglsc.tga", nullptr, nullptr, 0x40000},
    {"brkglsd.tga", nullptr, nullptr, 0x40000}, {"eurgls1.tga", nullptr, nullptr, 0x40000},
    {"eurgls2.tga", nullptr, nullptr, 0x40000}, {"cglas1a.tga", nullptr, nullptr, 0x40000},
    {"cglas1b.tga", nullptr, nullptr, 0x40000}, {"cglas2a.tga", nullptr, nullptr, 0x40000},
    {"cglas2b.tga", nullptr, nullptr, 0x40000}, {"atgls1a.tga", nullptr, nullptr, 0x40000},
    {"atgls1b.tga", nullptr, nullptr, 0x40000}, {"atgls2a.tga", nullptr, nullptr, 0x40000},
    {"atgls2b.tga", nullptr, nullptr, 0x40000}, {"atgls3a.tga", nullptr, nullptr, 0x40000},
    {"atgls3b.tga", nullptr, nullptr, 0x40000}, {"atgls4a.tga", nullptr, nullptr, 0x40000},
    {"atgls4b.tga", nullptr, nullptr, 0x40000}, {"cglwd1.tga", nullptr, nullptr, 0x40000},
    {"atgls5a.tga", nullptr, nullptr, 0x40000}, {"atgls5b.tga", nullptr, nullptr, 0x40000},
};

namespace {

// Each row gives a type, its first and last texture row and its size in 16.16. Type 3, for
// instance, draws from rows 5 to 8 with size 0x3CCCC, about 3.8 units. Types 10 and 14 share
// pictures and differ in size. The numbers have gaps: 5 and 6 have no row.
const ScarType kTypes[] = {
    {1, 0, 3, 0x2000},    {2, 4, 4, 0x40000},    {3, 5, 8, 0x3CCCC},    {4, 9, 10, 0x29999},  {7, 11, 12, 0x79999},
    {8, 13, 14, 0x33333}, {9, 15, 16, 0x23333},  {10, 17, 18, 0x46666}, {11, 19, 20, 0x140000},
    {12, 21, 22, 0xCCCCC}, {13, 23, 23, 0x200000}, {14, 17, 18, 0x4B851}, {15, 24, 25, 0x10CCCC},
};

// An unlisted type gives null, which callers must handle: scar_PickTexture passes the null on,
// while scar_TypeSize falls back to 1.0.
const ScarType* typeOf(i32 type) {
    for (const ScarType& t : kTypes)
        if (t.type == type) return &t;
    return nullptr;
}

// Every row made this way attaches its decal to the model and centres it on the pane's own point
// rather than on the hit.
#define GLASS_ROW(group, point, model, type, box) \
    {group, point, model, {"Effect_GlassExp", "", ""}, type, box, 1, 1}

}  // namespace

// One model can have several rows, told apart by group, each with its own crack type and hit box.
// On atrm2b the boxes reach 0.5, 1 and 4 units either side of the pane point for GLASS1, GLASS2
// and GLASS3.
const GlassPane scar_GlassTable[SCAR_GLASS_ROWS] = {
    GLASS_ROW("GLASS1", "GLASS", "eurhr2", 3, 0x20000),    GLASS_ROW("GLASS1", "GLASS", "eurhr2a", 3, 0x20000),
    GLASS_ROW("GLASS1", "GLASS", "eurhr2b", 3, 0x20000),   GLASS_ROW("GLASS2", "GLASS", "eurhr1", 4, 0x20000),
    GLASS_ROW("GLASS2", "GLASS", "eurhr1b", 4, 0x20000),   GLASS_ROW("GLASS2", "GLASS", "eurhr1c", 4, 0x20000),
    GLASS_ROW("GLASS2", "GLASS", "eurhr3", 4, 0x20000),    GLASS_ROW("GLASS2", "GLASS", "eurhr3b", 4, 0x20000),
    GLASS_ROW("GLASS2", "GLASS", "eurhr3c", 4, 0x20000),   GLASS_ROW("GLASS1", "GLASS1", "atrm2b", 9, 0x8000),
    GLASS_ROW("GLASS2", "GLASS2", "atrm2b", 14, 0x10000),  GLASS_ROW("GLASS3", "GLASS3", "atrm2b", 15, 0x40000),
    GLASS_ROW("GLASS1", "GLASS1", "ctrblda", 7, 0x20000),  GLASS_ROW("GLASS2", "GLASS2", "ctrblda", 8, 0x10000),
    GLASS_ROW("GLASS1", "GLASS1", "ctrbldb", 7, 0x20000),  GLASS_ROW("GLASS2", "GLASS2", "ctrbldb", 8, 0x10000),
    GLASS_ROW("GLASS1", "GLASS1", "airtowr1", 13, 0x20000), GLASS_ROW("GLASS1", "GLASS1", "atrm1a", 9, 0x8000),
    GLASS_ROW("GLASS2", "GLASS2", "atrm1a", 10, 0x10000),  GLASS_ROW("GLASS3", "GLASS3", "atrm1a", 11, 0x80000),
    GLASS_ROW("GLASS4", "GLASS4", "atrm1a", 12, 0x20000),  GLASS_ROW("GLASS1", "GLASS1", "atrm1b", 9, 0x8000),
    GLASS_ROW("GLASS2", "GLASS2", "atrm1b", 10, 0x10000),  GLASS_ROW("GLASS3", "GLASS3", "atrm1b", 11, 0x80000),
    GLASS_ROW("GLASS4", "GLASS4", "atrm1b", 12, 0x20000),  GLASS_ROW("GLASS1", "GLASS1", "atrm1c", 9, 0x8000),
    GLASS_ROW("GLASS2", "GLASS2", "atrm1c", 10, 0x10000),  GLASS_ROW("GLASS3", "GLASS3", "atrm1c", 11, 0x80000),
    GLASS_ROW("GLASS4", "GLASS4", "atrm1c", 12, 0x20000),
};

namespace {

// Each draw batch locks its own stretch of these rings, so the batch limits in the draw functions
// must not exceed the sizes given in scar_CreateBuffers.
GDynamicVB g_surfaceVB, g_attachedVB;
GDynamicIB g_surfaceIB, g_attachedIB;
// Indexed by an object's place in dcb_Objects. Decorations use the same index, which relies on
// dcb_Decorations lying inside that array.
ScarObjectInfo g_info[DCB_OBJECTS];

// Direct3D vertex formats: 0x142 is position, diffuse and one texture coordinate set; 0x252 is
// position, normal, diffuse and two sets. They must agree with the layouts of SurfaceVertex and
// ScarVertex.
constexpr u32 kSurfaceFVF = 0x142, kAttachedFVF = 0x252;

// Null until the graphics layer is up, which turns buffer creation and drawing into no-ops.
IDirect3DDevice8* device() { return Ghw_Layer.initialised ? Ghw_GetDevice() : nullptr; }

bool isDecoration(const dcb* o) { return o >= dcb_Decorations && o < dcb_Decorations + DCB_DECORATIONS; }

// The model a scar goes on: the husk's while the object shows it.
ModelHeader* scarModel(dcb* o) {
    if ((o->flags & DCB_HUSK) && o->huskModel) return o->huskModel;
    return o->model;
}

// The model's name without its extension, for the glass table.
void baseName(const ModelHeader* m, char* out, size_t n) {
    // A name too long for the buffer is cut to fit; only the part from the last dot on is dropped.
    snprintf(out, n, "%s", m->name);
    if (char* dot = strrchr(out, '.')) *dot = 0;
}

// Brings o->matrix up to date with the placement, unless the object's matrix is fixed. The
// object's own scale wins over its definition's, and zero in both means unscaled. Callers run this
// before they transform model points.
void objectMatrix(dcb* o) {
    if (o->flags & DCB_MATRIX_FIXED) return;
    const i32 scale = o->scale ? o->scale : o->def ? o->def->scale : 0;
    if (scale) fxmat_FromPlacementScaled(&o->matrix, &o->place, scale);
    else fxmat_FromPlacement(&o->matrix, &o->place);
}

// Model space (graphics axes, float) to model space in world axes (16.16).
void modelToFix(const f32* g, i32* w) {
    // World x, y, z come from graphics z, minus x, and y. Graphics (1, 2, 3) becomes (3, -1, 2) in
    // 16.16. scar_AddToObject undoes the same mapping for its centre, so the two must change
    // together.
    w[0] = static_cast<i32>(g[2] * 65536.0f);
    w[1] = static_cast<i32>(-g[0] * 65536.0f);
    w[2] = static_cast<i32>(g[1] * 65536.0f);
}

// Checks the hit's part and triangle numbers against the collision model before they are used as
// indices. The outputs are written only when it returns true.
bool checkHit(ModelHeader* m, const SegmentTest* hit, const CModelTri** tri, const CModelPart** part) {
    CModel* cm = m->cmodel;
    if (!cm || !hit) return false;
    if (hit->hitSubowner < 0 || hit->hitSubowner >= cm->partCount) return false;
    const CModelPart& p = cm->parts[hit->hitSubowner];
    if (hit->hitSsubowner < 0 || hit->hitSsubowner >= p.triCount) return false;
    *part = &p;
    *tri = &p.tris[hit->hitSsubowner];
    return true;
}

// --- arena ---

void evictOldest() {
    // Frees every attached decal of one decoration, the one whose latest decal has the earliest
    // tick; on a tie the lower index goes. The protected object is passed over because a decal is
    // being built on it at that moment.
    dcb* oldest = nullptr;
    u32 tick = 0;
    for (u32 i = 0; i < DCB_DECORATIONS; ++i) {
        dcb* o = &dcb_Decorations[i];
        const ScarObjectInfo* in = &g_info[o - dcb_Objects];
        if (o == scar.protectedObject || !in->hasHeader) continue;
        if (!oldest || in->latestTick < tick) oldest = o, tick = in->latestTick;
    }
    if (oldest) scar_FreeObjectScars(oldest);
}

void* arenaAlloc(u32 size, const char* tag) {
    if (!scar.arenaOk) return nullptr;
    // Up to five tries with an eviction between them, so one request can cost four decorations
    // their decals. The block comes back zeroed, and new decals rely on that for null arrays and
    // zero counts.
    for (i32 attempt = 0; attempt <= 4; ++attempt) {
        if (void* p = mem_GetHeapMem(&scar.arena, size, 4, 0, tag)) {
            memset(p, 0, size);
            return p;
        }
        if (attempt < 4) evictOldest();
    }
    return nullptr;
}

// Grows an array to hold at least `need` entries, doubling; the contents stay.
template <typename T>
bool grow(T** array, i32* room, i32 need, const char* tag) {
    // Room starts at 8 and doubles: a need of 9 gives 16. On failure the old array and its room
    // are left as they were.
    if (need <= *room) return true;
    i32 r = *room ? *room : 8;
    while (r < need) r *= 2;
    const u32 bytes = static_cast<u32>(r) * sizeof(T);
    // The old block is still held here, so the arena must fit both for a moment. This call can
    // evict other objects' decals, hence the need for scar.protectedObject while building.
    T* fresh = static_cast<T*>(arenaAlloc(bytes, tag));
    if (!fresh) return false;
    if (*array) {
        memcpy(fresh, *array, static_cast<size_t>(*room) * sizeof(T));
        mem_FreeHeapMem(&scar.arena, *array);
    }
    *array = fresh;
    *room = r;
    return true;
}

}  // namespace

ScarObjectInfo* scar_InfoOf(const dcb* o) {
    if (!o || o < dcb_Objects || o >= dcb_Objects + DCB_OBJECTS) return nullptr;
    return &g_info[o - dcb_Objects];
}

// --- vectors ---

void fxvec_Cross(const i32* a, const i32* b, i32* o) {
    // The products of two 16.16 values need 64 bits before the shift back. Results go through
    // locals, so the output may be one of the inputs.
    const i64 x = (static_cast<i64>(a[1]) * b[2] - static_cast<i64>(a[2]) * b[1]) >> 16;
    const i64 y = (static_cast<i64>(a[2]) * b[0] - static_cast<i64>(a[0]) * b[2]) >> 16;
    const i64 z = (static_cast<i64>(a[0]) * b[1] - static_cast<i64>(a[1]) * b[0]) >> 16;
    o[0] = static_cast<i32>(x), o[1] = static_cast<i32>(y), o[2] = static_cast<i32>(z);
}
void fvec_Cross(const f32* a, const f32* b, f32* o) {
    const f32 x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    o[0] = x, o[1] = y, o[2] = z;
}
f32 fvec_Dot(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
f32 fvec_Length(const f32* a) { return std::sqrt(fvec_Dot(a, a)); }
void fvec_Sub(const f32* a, const f32* b, f32* o) {
    for (i32 k = 0; k < 3; ++k) o[k] = a[k] - b[k];
}
void fvec_Add(const f32* a, const f32* b, f32* o) {
    for (i32 k = 0; k < 3; ++k) o[k] = a[k] + b[k];
}
// Returns the length from before scaling. A zero vector gives zeros instead of a division by zero,
// and in and out may be the same array.
f32 scar_VecNormalize(const f32* in, f32* out) {
    const f32 l = fvec_Length(in);
    for (i32 k = 0; k < 3; ++k) out[k] = l > 0.0f ? in[k] / l : 0.0f;
    return l;
}

// --- tables ---

ScarTexture* scar_PickTexture(i32 type) {
    const ScarType* t = typeOf(type);
    if (!t) return nullptr;
    // A type with a single texture needs no random number. For type 3 the other path adds a
    // remainder of 4 to row 5, which reaches rows 5 to 8.
    if (t->last - t->first < 1) return &scar_Textures[t->first];
    return &scar_Textures[t->first + util_Rand() % (t->last - t->first + 1)];
}

i32 scar_TypeSize(i32 type) {
    const ScarType* t = typeOf(type);
    return t ? t->half : 0x10000;
}

static bool typeHasTexture(i32 type) {
    const ScarType* t = typeOf(type);
    return t != nullptr;
}

const GlassPane* scar_FindGlass(const char* group, const char* model) {
    // The first row that matches both names wins, ignoring case. Group GLASS1 with model atrm2b
    // gives type 9, and GLASS2 with the same model gives type 14.
    if (!group || !model) return nullptr;
    for (const GlassPane& g : scar_GlassTable)
        if (util_EqualNoCase(g.group, group) && util_EqualNoCase(g.model, model)) return &g;
    return nullptr;
}

// --- placing ---

void scar_AddImpact(dcb* o, const SegmentTest* hit, i32 x, i32 y, i32 z, i32 type) {
    hookrec_Add("scar_AddImpact", o, hit, type);
    if (!o || !hit || !type || (o->flags & (DCB_HIDDEN | DCB_DESTROYED | DCB_HUSK))) return;
    // The first group in which a pane cracks ends the impact, so broken glass gets no ordinary
    // mark as well. A pane already cracked counts as zero, and a further hit on it goes on to the
    // plain scar below.
    for (const char* g : {"GLASS1", "GLASS2", "GLASS3", "GLASS4"})
        if (scar_HitGlass(g, o, hit, x, y, z, type) > 0) return;
    // Type 2 is built into the mesh at its full size. Every other type leaves the same surface
    // mark, type 1, whatever number came in.
    if (type == 2) scar_AddToObject(o, hit, x, y, z, 2, 1);
    else scar_AddSurface(o, hit, x, y, z, 1, 1);
}

namespace {

// One pane of a row hit at the decal point: the decal, then the row's effects.
bool crackPane(dcb* o, const GlassPane* row, const SegmentTest* hit, const ModelPoint& pt, const i32* P,
               const i32* other) {
    // The decal and the effects share one position: the pane's point, or else the one the caller
    // passed, which is the hit or the blast centre.
    const i32* at = row->usePanePoint ? P : other;
    if (row->attach) {
        // A failed attach, for example because the pane already has its decal, ends the call
        // before any effect spawns, so the glass does not burst twice.
        if (!scar_AddToObject(o, hit, at[0], at[1], at[2], row->type, 0)) return false;
    } else {
        scar_AddSurface(o, hit, at[0], at[1], at[2], row->type, 1);
    }
    for (const char* e : row->effects) {
        if (!e[0]) continue;
        PtlEmitterRequest r{};
        r.mode = 2;
        r.name = e;
        r.owner = nullptr;
        r.position[0] = at[0], r.position[1] = at[1], r.position[2] = at[2];
        const i32 dir[3] = {pt.dx, pt.dy, pt.dz};
        // The model point's direction is rotated into world space without translation, so the
        // effect follows the way the pane faces.
        fxmat_RotateVector(&o->matrix, dir, r.aim);
        ptl_SpawnEmitter(&r);
    }
    return true;
}

}  // namespace

// Returns how many panes were cracked. Both the incoming type and the row's crack type must be in
// kTypes, or nothing is tried.
i32 scar_HitGlass(const char* group, dcb* o, const SegmentTest* hit, i32 x, i32 y, i32 z, i32 type) {
    if (!o) return 0;
    ModelHeader* m = scarModel(o);
    if (!m) return 0;
    char name[40];
    baseName(m, name, sizeof name);
    const GlassPane* row = scar_FindGlass(group, name);
    if (!row || !typeHasTexture(type) || !typeHasTexture(row->type)) return 0;
    objectMatrix(o);
    const i32 hitAt[3] = {x, y, z};
    i32 n = 0;
    for (i32 i = 0; i < m->pointCount; ++i) {
        const ModelPoint& pt = m->points[i];
        if (strcmp(pt.name, row->point) != 0) continue;
        const i32 local[3] = {pt.x, pt.y, pt.z};
        i32 P[3];
        fxmat_TransformPoint(&o->matrix, local, P);
        bool inside = true;
        // The hit has to lie within hitBox of the pane point on all three world axes. The box does
        // not turn with the object. Sums are made in 64 bits so that positions near the ends of
        // the range do not wrap.
        for (i32 k = 0; k < 3; ++k)
            if (static_cast<i64>(hitAt[k]) < static_cast<i64>(P[k]) - row->hitBox ||
                static_cast<i64>(hitAt[k]) > static_cast<i64>(P[k]) + row->hitBox)
                inside = false;
        if (!inside) continue;
        if (crackPane(o, row, hit, pt, P, hitAt)) ++n;
    }
    return n;
}

void scar_BreakGlassInRadius(dcb* o, const i32* centre, i32 radius, const char* group) {
    hookrec_Add("scar_BreakGlassInRadius", o, group, radius);
    // Limited to objects whose definition is of kind 5; others return before the model is looked
    // at.
    if (!o || !centre || !o->def || o->def->kind != 5) return;
    ModelHeader* m = scarModel(o);
    if (!m) return;
    char name[40];
    baseName(m, name, sizeof name);
    const GlassPane* row = scar_FindGlass(group, name);
    if (!row || !typeHasTexture(row->type)) return;
    objectMatrix(o);
    for (i32 i = 0; i < m->pointCount; ++i) {
        const ModelPoint& pt = m->points[i];
        if (strcmp(pt.name, row->point) != 0) continue;
        const i32 local[3] = {pt.x, pt.y, pt.z};
        i32 P[3];
        fxmat_TransformPoint(&o->matrix, local, P);
        // The match is exact, and works because the pane point comes out of the same matrix and
        // the same local point each time. An object that has moved since would give another
        // position.
        if (scar_ExistsAt(o, P)) continue;
        // Differences are turned into whole units in doubles, since the squares of 16.16 distances
        // would overflow 32 bits.
        f64 d2 = 0;
        for (i32 k = 0; k < 3; ++k) {
            const f64 d = (static_cast<f64>(P[k]) - centre[k]) / 65536.0;
            d2 += d * d;
        }
        if (std::sqrt(d2) > static_cast<f64>(radius) / 65536.0) continue;
        // There is no segment test behind a blast, so hit is null and scar_AddToObject leaves out
        // its triangle check.
        crackPane(o, row, nullptr, pt, P, centre);
    }
}

void scar_AddSurface(dcb* o, const SegmentTest* hit, i32 x, i32 y, i32 z, i32 type, i32 randomTurn) {
    // A point at or below the water level takes no mark.
    if (!type || !o || !isDecoration(o) || z <= env_WaterLevel) return;
    ModelHeader* m = scarModel(o);
    if (!m || !m->cmodel || !m->level[0] || !m->transformHandler) return;
    const CModelTri* tri = nullptr;
    const CModelPart* part = nullptr;
    // The mark needs a real collision triangle for its normal, and triangles with flag 0x400 take
    // none.
    if (!checkHit(m, hit, &tri, &part) || (tri->flags & 0x400)) return;
    if (tri->normal < 0 || tri->normal >= part->normalCount) return;
    // The handler gives one matrix per collision part, so the normal turns with the part that was
    // hit. A part number beyond the table falls back to matrix 0.
    FixMatrix* nodes = m->transformHandler(m->cmodel, o, 0);
    if (!nodes) return;
    const FixMatrix& node = nodes[hit->hitSubowner < OBJTYPE_TRANSFORMS ? hit->hitSubowner : 0];
    const CModelNormal& cn = part->normals[tri->normal];
    // Scales the stored normal to 16.16: 16384 becomes 65536, which is 1.0.
    const i32 local[3] = {cn.x * 4, cn.y * 4, cn.z * 4};
    i32 n[3];
    fxmat_RotateVector(&node, local, n);
    // Builds a tangent at right angles to the normal by swapping its largest component with a
    // second one, negating one of the two and zeroing the third. Using the largest keeps the
    // result from being zero for a non-zero normal. A floor normal (0, 0, 65536) takes the last
    // branch and gives (0, -65536, 0).
    const i32 a = std::abs(n[0]), b = std::abs(n[1]), c = std::abs(n[2]);
    i32 t[3];
    if (b < a && a > c) {
        if (b > c) t[0] = n[1], t[1] = -n[0], t[2] = 0;
        else t[0] = n[2], t[1] = 0, t[2] = -n[0];
    } else if (b > a && b > c) {
        if (a > c) t[0] = -n[1], t[1] = n[0], t[2] = 0;
        else t[0] = 0, t[1] = n[2], t[2] = -n[1];
    } else {
        if (a > b) t[0] = -n[2], t[1] = 0, t[2] = n[0];
        else t[0] = 0, t[1] = -n[2], t[2] = n[1];
    }
    const f64 tl = std::sqrt(static_cast<f64>(t[0]) * t[0] + static_cast<f64>(t[1]) * t[1] + static_cast<f64>(t[2]) * t[2]);
    if (tl > 0)
        for (i32& v : t) v = static_cast<i32>(v * 65536.0 / tl);
    i32 bt[3];
    fxvec_Cross(n, t, bt);
    i32 check[3];
    fxvec_Cross(bt, t, check);
    // Flips the tangent so that bitangent cross tangent points along the normal, which keeps the
    // picture's handedness the same on every surface. In the floor example bt is (65536, 0, 0) and
    // check is (0, 0, -65536), so t becomes (0, 65536, 0).
    if (static_cast<i64>(check[0]) * n[0] + static_cast<i64>(check[1]) * n[1] + static_cast<i64>(check[2]) * n[2] < 0)
        for (i32& v : t) v = -v;
    const u32 angle = randomTurn ? static_cast<u32>(util_Rand()) * 65536u : 0u;
    i32 s = 0, co = 0;
    fx_SinCos(angle, &s, &co);
    // writePos is the next slot to fill and, once the ring is full, the oldest mark, which is
    // overwritten in place.
    SurfaceDecal* d = &scar.ring[scar.writePos];
    for (i32 k = 0; k < 3; ++k) {
        // Turns both axes by the angle within the surface. Sine and cosine carry 22 fraction bits,
        // so the shift by 22 leaves 16.16.
        d->tangent[k] = static_cast<i32>((static_cast<i64>(co) * t[k] - static_cast<i64>(s) * bt[k]) >> 22);
        d->bitangent[k] = static_cast<i32>((static_cast<i64>(s) * t[k] + static_cast<i64>(co) * bt[k]) >> 22);
        d->normal[k] = n[k];
    }
    d->position[0] = x, d->position[1] = y, d->position[2] = z;
    d->object = o;
    d->row = scar_PickTexture(type);
    d->half = scar_TypeSize(type);
    // Without a texture writePos stays put: the slot has a null row, scar_GatherVisible passes
    // over it and the next mark takes it.
    if (!d->row) return;
    scar.writePos = (scar.writePos + 1) % SCAR_RING;
}

// Compares exact 16.16 positions, so a decal one unit in the last place away counts as a different
// one. Surface marks are not looked at.
i32 scar_ExistsAt(dcb* o, const i32* p) {
    const ScarObjectInfo* in = scar_InfoOf(o);
    if (!in) return 0;
    for (const AttachedDecal* d = in->first; d; d = d->next)
        if (d->position[0] == p[0] && d->position[1] == p[1] && d->position[2] == p[2]) return 1;
    return 0;
}

// Rejects a triangle only when all three corners lie beyond the same face of the cube. With the
// point at 0 and half 0x4000, corners at 0.3, 0.5 and 0.9 on one axis are out. A triangle passing
// diagonally near a cube corner may still be kept, which costs a few extra faces and loses none.
i32 scar_TriangleTouchesCube(const dcb* o, const f32* const* corners, const i32* point, i32 half) {
    i32 w[3][3];
    for (i32 v = 0; v < 3; ++v) {
        i32 local[3];
        modelToFix(corners[v], local);
        fxmat_TransformPoint(&o->matrix, local, w[v]);
    }
    for (i32 k = 0; k < 3; ++k) {
        const i64 lo = static_cast<i64>(point[k]) - half, hi = static_cast<i64>(point[k]) + half;
        if (w[0][k] < lo && w[1][k] < lo && w[2][k] < lo) return 0;
        if (w[0][k] > hi && w[1][k] > hi && w[2][k] > hi) return 0;
    }
    return 1;
}

// Projects the centre onto the triangle's plane, then drops the axis along which the plane's
// normal is largest, so the picture is stretched least. The projected centre lands at 0.5 and S
// spans the whole picture: with S at 4, a corner 1 unit below the centre gets 0.75. Coordinates
// outside 0 to 1 are left as they are.
void scar_PlanarUV(const f32* c, const f32* const* p, f32 S, f32 (*uv)[2]) {
    f32 e1[3], e2[3], m[3];
    fvec_Sub(p[1], p[0], e1);
    fvec_Sub(p[2], p[0], e2);
    fvec_Cross(e1, e2, m);
    scar_VecNormalize(m, m);
    f32 d[3];
    fvec_Sub(c, p[0], d);
    const f32 dist = fvec_Dot(d, m);
    const f32 cp[3] = {c[0] - m[0] * dist, c[1] - m[1] * dist, c[2] - m[2] * dist};
    const f32 ax = std::fabs(m[0]), ay = std::fabs(m[1]), az = std::fabs(m[2]);
    // On a tie the lower axis wins, so a triangle without area, whose normal is zero, uses axis 0.
    const i32 axis = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
    if (S <= 0.0f) S = 1.0f;
    for (i32 v = 0; v < 3; ++v) {
        const f32* q = p[v];
        if (axis == 0) uv[v][0] = (cp[2] - q[2]) / S + 0.5f, uv[v][1] = (cp[1] - q[1]) / S + 0.5f;
        else if (axis == 1) uv[v][0] = (cp[0] - q[0]) / S + 0.5f, uv[v][1] = (cp[2] - q[2]) / S + 0.5f;
        else uv[v][0] = (cp[0] - q[0]) / S + 0.5f, uv[v][1] = (cp[1] - q[1]) / S + 0.5f;
    }
}

namespace {

// One triangle into a level of the decal: its vertices looked up or appended, a face.
bool addTriangle(AttachedDecal* d, i32 level, const RVert* const* tv, const f32* centre) {
    const f32* corners[3] = {tv[0]->pos, tv[1]->pos, tv[2]->pos};
    f32 uv[3][2];
    scar_PlanarUV(centre, corners, static_cast<f32>(d->half) / 65536.0f, uv);
    u16 idx[3];
    for (i32 v = 0; v < 3; ++v) {
        i32 found = -1;
        for (i32 i = 0; i < d->vertexCount[level]; ++i) {
            const ScarVertex& s = d->vertices[level][i];
            // A vertex is shared only when both position and texture coordinates match exactly.
            // Where two triangles meet at an edge but project along different axes, each gets its
            // own copy.
            if (!memcmp(s.pos, tv[v]->pos, sizeof s.pos) && s.uv0[0] == uv[v][0] && s.uv0[1] == uv[v][1]) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            // Face indices are 16 bits wide, so a level stops at 65535 vertices and the build
            // fails.
            if (d->vertexCount[level] >= 0xFFFF) return false;
            if (!grow(&d->vertices[level], &d->vertexRoom[level], d->vertexCount[level] + 1, "SCAR RVERTS"))
                return false;
            ScarVertex& s = d->vertices[level][d->vertexCount[level]];
            memset(&s, 0, sizeof s);
            memcpy(s.pos, tv[v]->pos, sizeof s.pos);
            s.diffuse = 0xFF7F7F7F;
            s.uv0[0] = uv[v][0], s.uv0[1] = uv[v][1];
            found = d->vertexCount[level]++;
        }
        idx[v] = static_cast<u16>(found);
    }
    // The room for faces is counted in indices, three to a face. A failure here can leave new
    // vertices without a face; the caller then frees the whole object's decals.
    if (!grow(&d->faces[level], &d->faceRoom[level], (d->faceCount[level] + 1) * 3, "SCAR RFACES")) return false;
    memcpy(&d->faces[level][d->faceCount[level] * 3], idx, sizeof idx);
    d->faceCount[level]++;
    return true;
}

bool buildLevel(dcb* o, ModelHeader* m, AttachedDecal* d, i32 level, i32 cube, const f32* centre) {
    const RModel* r = m->level[level];
    // A level with nothing to copy counts as success and keeps zero faces, which the drawing code
    // skips. False is kept for running out of arena or of vertex indices.
    if (!r || m->meshType == 'S' || !m->vertices) return true;
    const RVert* verts = static_cast<const RVert*>(m->vertices);
    for (i32 g = 0; g < r->partCount; ++g) {
        const MeshGroup& grp = r->groups[g];
        for (i32 s = 0; s < grp.subMeshCount; ++s) {
            const SubMesh& sm = grp.subMeshes[s];
            for (i32 list = 0; list < 2; ++list) {
                const MeshPrim* prims = list ? sm.listB : sm.listA;
                const i32 count = list ? sm.countB : sm.countA;
                for (i32 p = 0; prims && p < count; ++p) {
                    const MeshPrim& pr = prims[p];
                    // Materials with a blend value above 1 take no decal.
                    if (!pr.material || pr.material->blend > 1 || !pr.indices) continue;
                    const i32 n = pr.indexCount;
                    // A strip of 5 indices holds 3 triangles, and a list of 9 also holds 3. A
                    // strip with fewer than 3 gives zero or less and the loop does not run.
                    const i32 tris = pr.strip ? n - 2 : n / 3;
                    for (i32 t = 0; t < tris; ++t) {
                        const i32 i = pr.strip ? t : t * 3;
                        i32 k[3] = {pr.indices[i], pr.indices[i + 1], pr.indices[i + 2]};
                        // Every second triangle of a strip winds the other way, so two corners are
                        // swapped to keep the copied faces facing outwards.
                        if (pr.strip && (t & 1)) std::swap(k[0], k[2]);
                        // Repeated indices mark the empty triangles that join pieces of a strip;
                        // they have no area to draw on.
                        if (k[0] == k[1] || k[1] == k[2] || k[0] == k[2]) continue;
                        const RVert* tv[3];
                        bool ok = true;
                        for (i32 v = 0; v < 3; ++v) {
                            // The base vertex is added in 64 bits and the sum checked, so a bad
                            // index drops its triangle instead of reading outside the vertex
                            // array.
                            const i64 at = static_cast<i64>(pr.baseVertex) + k[v];
                            if (at < 0 || at >= m->vertexCount) ok = false;
                            else tv[v] = &verts[at];
                        }
                        if (!ok) continue;
                        const f32* corners[3] = {tv[0]->pos, tv[1]->pos, tv[2]->pos};
                        if (!scar_TriangleTouchesCube(o, corners, d->position, cube)) continue;
                        if (!addTriangle(d, level, tv, centre)) return false;
                    }
                }
            }
        }
    }
    return true;
}

}  // namespace

i32 scar_AddToObject(dcb* o, const SegmentTest* hit, i32 x, i32 y, i32 z, i32 type, i32 useTypeSize) {
    if (!o || !isDecoration(o) || z <= env_WaterLevel) return 0;
    ModelHeader* m = scarModel(o);
    // Vertices are copied in their stored pose, so skinned models and mesh type 'S' are turned
    // away.
    if (!m || !m->cmodel || !m->level[0] || (m->level[0]->flags & RMODEL_SKINNED) || m->meshType == 'S' ||
        !m->transformHandler)
        return 0;
    if (hit) {
        const CModelTri* tri = nullptr;
        const CModelPart* part = nullptr;
        if (!checkHit(m, hit, &tri, &part)) return 0;
    }
    const i32 point[3] = {x, y, z};
    if (scar_ExistsAt(o, point)) return 0;
    ScarTexture* row = scar_PickTexture(type);
    objectMatrix(o);
    // Set before the first allocation, since making room could otherwise free the very list this
    // decal joins. It must be cleared before scar_FreeObjectScars, which returns at once for the
    // protected object.
    scar.protectedObject = o;
    ScarObjectInfo* in = scar_InfoOf(o);
    in->latestTick = gameloop_GameTick;
    AttachedDecal* d = nullptr;
    if (row) d = static_cast<AttachedDecal*>(arenaAlloc(sizeof(AttachedDecal), "SCAR RDATA"));
    // A missing texture or a full arena clears all of the object's attached decals, not just the
    // new one.
    if (!d) {
        scar.protectedObject = nullptr;
        scar_FreeObjectScars(o);
        return 0;
    }
    in->hasHeader = 1;
    // Linked in before its levels are built, so that a failure halfway is cleaned up through the
    // list along with the arrays already made. Newest comes first.
    d->next = in->first;
    in->first = d;
    in->count++;
    d->row = row;
    d->position[0] = x, d->position[1] = y, d->position[2] = z;
    d->half = scar_TypeSize(type);
    // Capped by both the decal's own level arrays and the model's.
    d->levelCount = m->lodCount < SCAR_LEVELS ? m->lodCount : SCAR_LEVELS;
    if (d->levelCount > MODEL_LEVELS) d->levelCount = MODEL_LEVELS;
    // Glass passes 0 and takes triangles within 0.25 units of the pane point, which keeps
    // neighbouring walls out. The picture is still scaled by d->half.
    const i32 cube = useTypeSize ? d->half : 0x4000;
    // The centre in model space (graphics axes) through the unscaled placement.
    FixMatrix plain, inv;
    fxmat_FromPlacement(&plain, &o->place);
    fxmat_Invert(&plain, &inv);
    i32 local[3];
    fxmat_InverseTransformPoint(&inv, point, local);
    // The reverse of modelToFix: local (3, -1, 2) gives graphics (1, 2, 3).
    const f32 centre[3] = {-static_cast<f32>(local[1]) / 65536.0f, static_cast<f32>(local[2]) / 65536.0f,
                           static_cast<f32>(local[0]) / 65536.0f};
    for (i32 k = 0; k < d->levelCount; ++k)
        if (!buildLevel(o, m, d, k, cube, centre)) {
            scar.protectedObject = nullptr;
            scar_FreeObjectScars(o);
            return 0;
        }
    scar.protectedObject = nullptr;
    return 1;
}

void scar_FreeObjectScars(dcb* o) {
    ScarObjectInfo* in = scar_InfoOf(o);
    if (!in || o == scar.protectedObject) return;
    for (AttachedDecal* d = in->first; d;) {
        AttachedDecal* next = d->next;
        // Without a working arena there is nothing to hand back and only the record is cleared.
        if (scar.arenaOk) {
            for (i32 k = 0; k < SCAR_LEVELS; ++k) {
                if (d->faces[k]) mem_FreeHeapMem(&scar.arena, d->faces[k]);
                if (d->vertices[k]) mem_FreeHeapMem(&scar.arena, d->vertices[k]);
            }
            mem_FreeHeapMem(&scar.arena, d);
        }
        d = next;
    }
    memset(in, 0, sizeof *in);
}

i32 scar_ClearForObject(dcb* o) {
    hookrec_Add("scar_ClearForObject", o);
    // Counts the surface marks removed; attached decals are freed but not counted. A mark is
    // dropped by clearing its object, and its slot stays in the ring until writePos comes round.
    i32 n = 0;
    for (SurfaceDecal& d : scar.ring)
        if (o && d.object == o) d.object = nullptr, ++n;
    scar_FreeObjectScars(o);
    return n;
}

// --- frames ---

void scar_NewFrame() {
    for (u32 i = 0; i < DCB_OBJECTS; ++i)
        for (AttachedDecal* d = g_info[i].first; d; d = d->next) d->drawn = 0;
}

void scar_GatherVisible() {
    scar.visibleCount = 0;
    const ViewRecord& v = r3d_CurrentView;
    for (i32 i = 0; i < SCAR_RING; ++i) {
        // Starts at writePos, the oldest mark, so newer marks stand later in the list.
        SurfaceDecal* d = &scar.ring[(scar.writePos + i) % SCAR_RING];
        if (!d->row || !d->object) continue;
        const i64 r = static_cast<i64>(d->half) + r3d_DrawRange;
        const i64 dx = static_cast<i64>(d->position[0]) - v.position[0];
        const i64 dy = static_cast<i64>(d->position[1]) - v.position[1];
        const i64 dz = static_cast<i64>(d->position[2]) - v.position[2];
        // A cheap box test in world axes, widened by the mark's own size, before the matrix and
        // frustum work.
        if (std::llabs(dx) > r || std::llabs(dy) > r || std::llabs(dz) >= r) continue;
        // Camera space: the view's rows (2.22) applied to the offset.
        i32 p[3];
        for (i32 k = 0; k < 3; ++k)
            p[k] = static_cast<i32>((dx * v.matrix.m[4 * k] + dy * v.matrix.m[4 * k + 1] + dz * v.matrix.m[4 * k + 2]) >> 22);
        if (frustum_ClipSphere(&r3d_CurrentView, p, d->half) == 1) continue;
        scar.visible[scar.visibleCount++] = d;
    }
}

void scar_DrawAll() {
    IDirect3DDevice8* dev = device();
    // The visible list is compacted in place below while visibleCount stays as it was, so the list
    // must be gathered again before another draw.
    if (!dev || !scar.visibleCount || !g_surfaceVB.m_buffer || !g_surfaceIB.m_buffer) return;
    scene_ApplyEnvLights();
    D3DMATRIX w;
    memset(&w, 0, sizeof w);
    w._11 = w._22 = w._33 = w._44 = 1.0f;
    dev->SetTransform(D3DTS_WORLD, &w);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetVertexShader(kSurfaceFVF);
    dev->SetStreamSource(0, g_surfaceVB.m_buffer, sizeof(SurfaceVertex));
    i32 left = scar.visibleCount;
    SurfaceDecal** list = scar.visible;
    while (left > 0) {
        ScarTexture* row = list[0]->row;
        i32 n = 0;
        // A batch takes marks with the first mark's texture, up to 250, which is 1000 vertices and
        // 1500 indices. With 600 marks of one texture the passes draw 250, 250 and 100. The first
        // mark always matches, so each pass shortens the list.
        for (i32 i = 0; i < left && n < 250; ++i)
            if (list[i]->row == row) ++n;
        u32 vstart = 0, istart = 0;
        void* vp = nullptr;
        void* ip = nullptr;
        // A failed lock leaves the loop rather than the function, so lighting is still switched
        // back on at the end.
        if (g_surfaceVB.Lock(static_cast<u32>(n) * 4, &vstart, &vp) != 0 || !vp) break;
        if (g_surfaceIB.Lock(static_cast<u32>(n) * 6, &istart, &ip) != 0 || !ip) {
            g_surfaceVB.Unlock();
            break;
        }
        SurfaceVertex* v = static_cast<SurfaceVertex*>(vp);
        u16* ix = static_cast<u16*>(ip);
        i32 written = 0, keep = 0;
        for (i32 i = 0; i < left; ++i) {
            SurfaceDecal* d = list[i];
            // Marks of other textures, and those beyond this batch, move to the front in their old
            // order for the next pass.
            if (d->row != row || written >= n) {
                list[keep++] = d;
                continue;
            }
            i32 T[3], B[3];
            for (i32 k = 0; k < 3; ++k) {
                T[k] = static_cast<i32>((static_cast<i64>(d->tangent[k]) * d->half) >> 16);
                B[k] = static_cast<i32>((static_cast<i64>(d->bitangent[k]) * d->half) >> 16);
            }
            const i32 sgn[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
            // Bit 0 of the corner number picks the side along the tangent and sets u; bit 1 does
            // the same for the bitangent and v.
            for (i32 c = 0; c < 4; ++c) {
                i32 p[3];
                for (i32 k = 0; k < 3; ++k) p[k] = d->position[k] + sgn[c][0] * T[k] + sgn[c][1] * B[k];
                SurfaceVertex& o = v[written * 4 + c];
                conv_FixPointToFloat(o.pos, p);
                o.diffuse = 0xFF7F7F7F;
                o.uv[0] = c & 1 ? 1.0f : 0.0f;
                o.uv[1] = c & 2 ? 1.0f : 0.0f;
            }
            // Indices count from the start of the batch; SetIndices adds vstart, where the batch
            // begins in the vertex ring.
            const u16 b = static_cast<u16>(written * 4);
            const u16 q[6] = {b, static_cast<u16>(b + 1), static_cast<u16>(b + 2), static_cast<u16>(b + 1),
                              static_cast<u16>(b + 3), static_cast<u16>(b + 2)};
            memcpy(&ix[written * 6], q, sizeof q);
            ++written;
        }
        g_surfaceVB.Unlock();
        g_surfaceIB.Unlock();
        left = keep;
        // A batch without a material is not drawn, yet its marks have left the list, so the loop
        // still ends.
        if (row->material) {
            Ghw.ApplyMaterial(row->material, 0x100000);
            dev->SetVertexShader(kSurfaceFVF);
            dev->SetStreamSource(0, g_surfaceVB.m_buffer, sizeof(SurfaceVertex));
            dev->SetIndices(g_surfaceIB.m_buffer, vstart);
            dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(written * 4), istart,
                                      static_cast<UINT>(written * 2));
        }
    }
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
}

void scar_DrawForObject(dcb* o, i32 level) {
    IDirect3DDevice8* dev = device();
    ScarObjectInfo* in = scar_InfoOf(o);
    if (!dev || !in || !in->first || level < 0 || level >= SCAR_LEVELS || !g_attachedVB.m_buffer) return;
    scene_ApplyEnvLights();
    FloatMatrix w;
    // Decal vertices are in model space, so the object's placement serves as the world matrix.
    fmat_FromPlacement(&w, &o->place);
    dev->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&w));
    for (AttachedDecal* d = in->first; d; d = d->next) d->drawn = 0;
    for (;;) {
        AttachedDecal* lead = nullptr;
        // Finds the first decal still to draw. Those without faces at this level are marked done
        // on the way, so everything ahead of the lead is finished and later loops can start from
        // it.
        for (AttachedDecal* d = in->first; d && !lead; d = d->next)
            if (!d->drawn && d->faceCount[level] > 0 && d->row) lead = d;
            else d->drawn = 1;
        if (!lead) break;
        // What fits this batch.
        u32 nv = 0, ni = 0;
        for (AttachedDecal* d = lead; d; d = d->next) {
            if (d->drawn || d->row != lead->row || d->faceCount[level] <= 0) continue;
            const u32 v = static_cast<u32>(d->vertexCount[level]), i = static_cast<u32>(d->faceCount[level]) * 3;
            // A decal that does not fit waits for a later batch while smaller ones behind it may
            // still join: after 600 vertices, one of 500 waits and one of 300 goes in.
            if (nv + v > 1000 || ni + i > 2000) {
                if (nv == 0) d->drawn = 1;  // one decal bigger than the buffers is never drawn
                continue;
            }
            nv += v, ni += i;
        }
        if (nv == 0) continue;
        u32 vstart = 0, istart = 0;
        void* vp = nullptr;
        void* ip = nullptr;
        if (g_attachedVB.Lock(nv, &vstart, &vp) != 0 || !vp) return;
        if (g_attachedIB.Lock(ni, &istart, &ip) != 0 || !ip) {
            g_attachedVB.Unlock();
            return;
        }
        ScarVertex* v = static_cast<ScarVertex*>(vp);
        u16* ix = static_cast<u16*>(ip);
        u32 at = 0, ai = 0;
        for (AttachedDecal* d = lead; d; d = d->next) {
            if (d->drawn || d->row != lead->row || d->faceCount[level] <= 0) continue;
            const u32 cv = static_cast<u32>(d->vertexCount[level]), ci = static_cast<u32>(d->faceCount[level]) * 3;
            // Picks the same decals as the counting pass. One that went past 1000 or 2000 there
            // also goes past the smaller totals nv or ni here.
            if (at + cv > nv || ai + ci > ni) continue;
            memcpy(v + at, d->vertices[level], cv * sizeof(ScarVertex));
            // Each decal's indices start at 0, so they are moved up by the vertices already
            // copied: index 3 of a decal placed at 40 becomes 43.
            for (u32 k = 0; k < ci; ++k) ix[ai + k] = static_cast<u16>(d->faces[level][k] + at);
            at += cv, ai += ci;
            d->drawn = 1;
        }
        g_attachedVB.Unlock();
        g_attachedIB.Unlock();
        if (lead->row->material) {
            Ghw.ApplyMaterial(lead->row->material, 0x100000);
            dev->SetVertexShader(kAttachedFVF);
            dev->SetStreamSource(0, g_attachedVB.m_buffer, sizeof(ScarVertex));
            dev->SetIndices(g_attachedIB.m_buffer, vstart);
            dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, at, istart, ai / 3);
        }
    }
}

// --- lifecycle ---

i32 scar_MissionStart() {
    // The reset comes first because it hands back the previous arena and clears the pointers into
    // it. If the new heap cannot be set up, surface marks still work and attached decals are
    // refused.
    scar_Reset();
    scar.arenaOk = mem_InitHeap(&scar.arena, 0xBAD00000u, SCAR_ARENA_SIZE, "SCAR MEM BASE") == 0 ? 1 : 0;
    return scar.arenaOk;
}

void scar_LoadTextures() {
    hookrec_Add("scar_LoadTextures");
    for (ScarTexture& t : scar_Textures) {
        t.texture = tex_LoadWithAlphaImage(t.name, "", 0, t.flags | 1);
        // Without a texture or a ready graphics layer the material is null, and the draw functions
        // pass over batches that use it.
        t.material = t.texture && Ghw_Layer.initialised ? Ghw.CreateMaterial(t.texture, 0x20651) : nullptr;
    }
}

void scar_CreateBuffers() {
    hookrec_Add("scar_CreateBuffers");
    if (!device()) return;
    // Buffers that exist are kept, so repeated calls are harmless. The 1000 vertices and 2000
    // indices are the batch limits used when drawing.
    if (!g_surfaceVB.m_buffer) g_surfaceVB.Create(kSurfaceFVF, sizeof(SurfaceVertex), 1000);
    if (!g_surfaceIB.m_buffer) g_surfaceIB.Create(2000);
    if (!g_attachedVB.m_buffer) g_attachedVB.Create(kAttachedFVF, sizeof(ScarVertex), 1000);
    if (!g_attachedIB.m_buffer) g_attachedIB.Create(2000);
}

void scar_ReleaseBuffers() {
    hookrec_Add("scar_ReleaseBuffers");
    g_surfaceVB.Release();
    g_surfaceIB.Release();
    g_attachedVB.Release();
    g_attachedIB.Release();
}

void scar_Reset() {
    hookrec_Add("scar_Reset");
    memset(scar.ring, 0, sizeof scar.ring);
    scar.writePos = 0;
    scar.visibleCount = 0;
    scar.protectedObject = nullptr;
    // The lists are dropped without freeing each decal, as releasing the heap takes back their
    // memory in one go.
    memset(g_info, 0, sizeof g_info);
    // The arena's memory goes back; the next mission start sets it up again.
    if (scar.arenaOk) mem_ReleaseHeap(&scar.arena);
    scar.arenaOk = 0;
}

void scar_EndMission() { hookrec_Add("scar_EndMission"); }

void scar_ShutdownHook() { hookrec_Add("scar_ShutdownHook"); }

// --- offered helpers ---

RModel* scar_PickMeshByDistance(const ModelHeader* model, i32 distance) {
    if (!model) return nullptr;
    i32 n = model->lodCount < SCAR_LEVELS ? model->lodCount : SCAR_LEVELS;
    if (n > MODEL_LEVELS) n = MODEL_LEVELS;
    RModel* pick = nullptr;
    // The last level whose switch size lies below the distance wins. With sizes 0, 100 and 300, a
    // distance of 150 gives level 1. Null comes back when no size is passed.
    for (i32 k = 0; k < n; ++k)
        if (distance > model->switchSize[k]) pick = model->level[k];
    return pick;
}

i32 scar_FindPair(i32 key, const i32* pairs, i32 count) {
    // Keys and values alternate in the array, so count is the number of pairs. The first match
    // wins, and a key that is not found, or a null array, gives the key itself back.
    for (i32 i = 0; pairs && i < count; ++i)
        if (pairs[2 * i] == key) return pairs[2 * i + 1];
    return key;
}
