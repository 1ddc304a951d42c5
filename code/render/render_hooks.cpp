// Stand-ins for the world renderer: nothing is drawn yet. The calls the world makes are
// noted in the call record; the generic transform is the real one, since hits and
// launch points need object matrices.
#include "render/render_hooks.h"

#include <cstring>

#include "core/util.h"
#include "world/dcb.h"
#include "world/hookrec.h"

u8 ptl_NoParticles = 0;
u8 ptl_NoBlood = 0;
u8 ptl_NoSmoke = 0;

FixMatrix objtype_Transforms[OBJTYPE_TRANSFORMS];

void objtype_InitFixedMatrixA() {}

void objtype_InitFixedMatrixB() {}

void objtype_GetDrawHandlers(u32, ObjDrawFn* draw, ObjHookFn* hook) {
    if (draw) *draw = objtype_DrawGeneric;
    if (hook) *hook = objtype_NoHook;
}

ObjTransformFn objtype_GetTransformHandler(u32) { return objtype_TransformGeneric; }

i32 objtype_DrawGeneric(RModel*, u32, dcb*, i32) { return 0; }

void objtype_NoHook(dcb*) {}

FixMatrix* objtype_TransformGeneric(CModel* model, dcb* o, u32) {
    if (!o) return objtype_Transforms;
    if (!(o->flags & DCB_MATRIX_FIXED)) {
        i32 scale = o->scale ? o->scale : o->def ? o->def->scale : 0;
        if (scale) fxmat_FromPlacementScaled(&o->matrix, &o->place, scale);
        else fxmat_FromPlacement(&o->matrix, &o->place);
    }
    i32 n = model && model->partCount > 0 ? model->partCount : 1;
    if (n > OBJTYPE_TRANSFORMS) n = OBJTYPE_TRANSFORMS;
    for (i32 i = 0; i < n; ++i) {
        objtype_Transforms[i] = o->matrix;
        objtype_Transforms[i].m[15] = 0;
    }
    return objtype_Transforms;
}


const char* const ptl_WorldEffectNames[PTL_WORLD_EFFECTS] = {
    "Effect_AirExp",     "Effect_Claymore",   "Effect_DirtExp",    "Effect_GroundExp",  "Effect_Sploosh",
    "Effect_WaterSplash", "Effect_BullVCloth", "Effect_BullVDirt",  "Effect_BullVGrass", "Effect_BullVHDirt",
    "Effect_BullVIce",   "Effect_BullVMetal", "Effect_BullVMud",   "Effect_BullVSand",  "Effect_BullVSnow",
    "Effect_BullVStone", "Effect_Impact",     "Effect_BullVWood"};

i32 ptl_FindDefinition(const char* name) {
    if (!name) return 0;
    for (i32 i = 0; i < PTL_WORLD_EFFECTS; ++i)
        if (util_EqualNoCase(name, ptl_WorldEffectNames[i])) return i + 1;
    return 0;
}

void scar_Add(dcb* object, const void* segment, i32, i32, i32, i32 kind) {
    if (!object || !segment || !kind) return;
    if (object->flags & (DCB_HIDDEN | DCB_DESTROYED | DCB_HUSK)) return;
    hookrec_Add("scar_Add", object, segment, kind);
}

void scar_AddAtNamedPoint(dcb* object, const i32*, i32 radius, const char* pointName) {
    hookrec_Add("scar_AddAtNamedPoint", object, pointName, radius);
}

namespace {
// Which of the 256 light slots are taken.
u8 g_lights[256];
}  // namespace

u16 dlight_Add(const i32*, i32 radius, u32 colour, i32 intensity, i32 countdown) {
    for (u16 i = 1; i < 256; ++i)
        if (!g_lights[i]) {
            g_lights[i] = 1;
            hookrec_Add("dlight_Add", nullptr, nullptr,
                        static_cast<i64>(radius) << 32 | static_cast<i64>(colour & 0xFFFFFF) << 8 | (intensity & 0xFF));
            (void)countdown;
            return static_cast<u16>(0x8000 | i);
        }
    return 0;
}

void dlight_Move(u16 handle, const i32*) {
    if (handle & 0x8000) hookrec_Add("dlight_Move", nullptr, nullptr, handle);
}

void dlight_RemoveAll() { memset(g_lights, 0, sizeof g_lights); }

void dlight_Remove(u16 handle) {
    if (!(handle & 0x8000) || (handle & 0x7FFF) >= 256) return;
    g_lights[handle & 0x7FFF] = 0;
    hookrec_Add("dlight_Remove", nullptr, nullptr, handle);
}

Particle* ptl_SpawnAt(dcb* object, const void*, i32, i32, i32, i32 definition) {
    hookrec_Add("ptl_SpawnAt", object, nullptr, definition);
    return nullptr;
}

void ptl_DetachEmitter(dcb* object) {
    hookrec_Add("ptl_DetachEmitter", object);
    if (object) object->emitter = nullptr;
}

void shadow_RemoveCaster(dcb* object) {
    hookrec_Add("shadow_RemoveCaster", object);
    if (object) object->shadowId = 0;
}

i32 scar_UnbindObject(dcb* object) {
    hookrec_Add("scar_UnbindObject", object);
    return 0;
}

void model_ResetBufferTables() {}

void model_BuildAllBuffers() {
    for (ModelRecord* r = model_First(); r; r = r->next) r->placed = 1;
}

void model_ReleaseBuffers() {}

void model_CreateVertexShaders() {}

void model_DeleteVertexShaders() {}

void model_CreateMaterials(ModelRecord*) {}

void model_ReleaseMaterials(ModelRecord*) {}

void ptl_SpawnEmitter(const PtlEmitterRequest* request) {
    hookrec_Add("ptl_SpawnEmitter", request ? request->owner : nullptr, request ? request->name : nullptr,
                request ? request->mode : 0);
}

u16 shadow_AddCaster(dcb* object, i32 kind) {
    hookrec_Add("shadow_AddCaster", object, nullptr, kind);
    return 0;
}
// Until the renderer exists: a camera at the origin looking along its axes, no water to
// mark.
ViewRecord r3d_CurrentView = {{0, 0, 0}, {{0x400000, 0, 0}, {0, 0x400000, 0}, {0, 0, 0x400000}}};

i32 r3d_DrawRange = 1024 << 16;

void wake_Add(i32, i32, i32) {}
