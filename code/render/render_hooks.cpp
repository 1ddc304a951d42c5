// Stand-ins for the world renderer: nothing is drawn yet. The calls the world makes are
// noted in the call record; the generic transform is the real one, since hits and
// launch points need object matrices.
#include "render/render_hooks.h"

#include "world/dcb.h"
#include "world/hookrec.h"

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

u16 shadow_AddCaster(dcb* object, i32 kind) {
    hookrec_Add("shadow_AddCaster", object, nullptr, kind);
    return 0;
}
// Until the renderer exists: a camera at the origin looking along its axes, no water to
// mark.
ViewRecord r3d_CurrentView = {{0, 0, 0}, {{0x400000, 0, 0}, {0, 0x400000, 0}, {0, 0, 0x400000}}, {}, 0x8000, 0, 0};

i32 frustum_ClipSphere(ViewRecord*, i32*, i32) { return 0; }

FloatMatrix r3d_NodeMatrices[R3D_NODE_MATRICES];
i32 r3d_ModelVars[16];

void r3d_DrawObject(RModel* level, u32 flags) { hookrec_Add("r3d_DrawObject", level, nullptr, flags); }

void r3d_GetDefaultDirection(i32* out) {
    // From above and to the side, as the sun stands by default.
    out[0] = 0x5A82;
    out[1] = 0x5A82;
    out[2] = -0xB504;
}

void scene_ApplyEnvLights() {}

void wake_Add(i32, i32, i32) {}

void r3d_DrawFirstPersonWeapon(ModelHeader* model, const Placement* place, AnimController*, i32 flashFrame) {
    hookrec_Add("r3d_DrawFirstPersonWeapon", model, place, flashFrame);
}
