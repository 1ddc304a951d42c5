// Model preparation: a model material turned into device state before its primitives
// are drawn (which GMaterial, the alpha reference, animated texture coordinates, the
// Direct3D material with its animated colours, the fog mode, the environment pass), and
// the hardware lights of the environment's light set.
#pragma once
#include "platform/d3d8/d3d8.h"
#include "platform/types.h"

struct ModelMaterial;
struct ValueSource;
class GMaterial;
struct FloatMatrix;

// The environment's lights, as the caller gives them.
struct LightSet {
    u32 sunOn;
    f32 sun[3];
    u32 secondOn;
    f32 second[3];
    f32 ambient[3];  // not read: the module copy holds the scene ambient here
    f32 upper[3];
    f32 lower[3];
    f32 hemisphere;     // 0 or less: off; above 1 counts as 1
    u32 noVertexEmission;  // 0: materials without a colour source emit the vertex colour
};

// What r3d_MaterialLight gives: the Direct3D material, the emissive and ambient colour
// sources and the ambient render-state colour.
struct MaterialLight {
    D3DMATERIAL8 material;
    u32 emissiveSource;
    u32 ambientSource;
    u32 ambient;  // 0x00RRGGBB
};

struct R3dLights {
    LightSet set;
    f32 hUp[3], hDown[3];  // the hemisphere colours for the shaders
    f32 sun[3];            // the sun colour for the pixel shaders
};
extern R3dLights r3d_Lights;

// The scene ambient colour (r, g, b).
const f32* r3d_SceneAmbient();

void r3d_SetLights(const LightSet* set);
void r3d_ApplyLightSet(IDirect3DDevice8* dev, const LightSet* set);
void r3d_LightsOff();
void r3d_SetDirectionalLight(u32 index, const f32* direction, u32 colour);

// The frame-selected material: with frame selection on, a frame-animated material with a
// model variable 0..15 and a positive frame count gives the record (variable mod count)
// after it, kept within the level's materials.
ModelMaterial* r3d_SelectFrame(ModelMaterial* m);
// 0 to draw, nonzero to skip.
i32 r3d_ApplyMaterial(ModelMaterial* m, i32 pass);
i32 r3d_MaterialFiltered(const ModelMaterial* m);
const MaterialLight* r3d_MaterialLight(const ModelMaterial* m);
void r3d_SetMaterialLight(IDirect3DDevice8* dev, const MaterialLight* l);
void r3d_TexAnimMatrix(const ValueSource* u, const ValueSource* v, f32* out);
void r3d_SetTexAnimTransform(IDirect3DDevice8* dev, u32 stage, const ValueSource* u, const ValueSource* v);
void r3d_SetEnvironmentPass(IDirect3DDevice8* dev, ModelMaterial* m, i32 kind, GMaterial* g);
void r3d_SetShaderLightConstants();
u32 r3d_PackColor(f32 r, f32 g, f32 b);

// The level whose materials the next primitives belong to (bounds frame selection).
void r3d_SetMaterialRange(ModelMaterial* first, i32 count);
