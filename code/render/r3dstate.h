// The model renderer's module state: the draw-state stack that tells the mesh loops
// which materials to draw and how, the waveform tables animated values read, the fog
// mode cache, the system textures and materials, the two environment cubes, the 16
// model variables, the frame counters, the camera matrices of the current view and the
// default device state a model draw leaves behind. Main thread only.
#pragma once
#include "core/fmat.h"
#include "ghw/ghw.h"
#include "platform/types.h"

class GMaterial;
class GTexture;
class GEnvCube;

// One entry of the draw-state stack.
struct DrawState {
    i32 frameSelect;     // frame-animated materials pick their frame from the model variables
    i32 ownMaterial;     // apply each material's own GMaterial of the pass
    i32 altMaterial;     // apply the alternate GMaterial instead
    GMaterial* fixed;    // apply this one to every material instead
    i32 alphaRef;        // take the alpha-test reference from the material
    i32 texAnim;         // animate texture coordinates from the value sources
    i32 materialLight;   // set the material light record
    u32 exclude;         // a material with any of these flag bits is not drawn
    u32 require;         // a material lacking any of these is not drawn
    i32 fixedFunction;   // force the fixed-function half of the binding
    i32 immediateAlpha;  // draw translucent primitives at once
    i32 projected;       // projected-texture mode: stage 1 gets texMatrix
    f32 texMatrix[16];
};

// Material-flag bits the draw-state masks test.
constexpr u32 R3D_MASK_PROJECTED_ONLY = 0x10000;  // drawn only by projected passes and mirror redraws
constexpr u32 R3D_MASK_AFTER_LIGHTS = 0x20000;    // drawn after the projected lighting
constexpr u32 R3D_MASK_NO_REFLECT = 0x40000;      // left out of reflections
constexpr u32 R3D_MASK_SLOW_FADE = 0x80000;       // faded with the slower ramp

constexpr i32 R3D_STACK_SIZE = 256;
constexpr i32 R3D_MODEL_VARIABLES = 16;

// A fog record: modes, range flag, start, end, density.
struct R3dFogRecord {
    u32 tableMode, vertexMode, rangeFog;
    f32 start, end, density;
};

struct R3dFrameStats {
    u32 polygons, vertices, lists, strips;
    u32 lastPolygons, lastVertices, lastLists, lastStrips;
};

struct R3dState {
    DrawState defaults;
    DrawState stack[R3D_STACK_SIZE];
    i32 top;  // the current entry
    u8 wave[16][256];  // by kind; 6 (random) and the unused kinds hold nothing
    u8 cosine[256];
    R3dFogRecord fog[2];  // records 1 and 2
    u32 fogColour;
    i32 fogCurrent, fogWanted;  // -1: no mode applied yet
    GTexture* reflectRampTexture;
    GMaterial* reflectRamp;
    GMaterial* envA[2];  // environment kinds 1 and 2
    GMaterial* envB[2];  // the same with the material's extra texture
    GTexture* clipTexture;
    GMaterial* clip[2];  // projected-texture choices 1 and 2
    GEnvCube* cube;      // the reflection environment
    GEnvCube* normalCube;
    R3dFrameStats stats;
    i32 modelVar[R3D_MODEL_VARIABLES];
    f32 farClip;
    i32 passCount;
    i32 mirrorCulling;
    GhwCaps caps;
    // The current view (set by the camera set-up): view, projection, and the camera
    // matrix (camera space to world space, the inverse of the view).
    FloatMatrix view, projection, camera;
};
extern R3dState r3d;

inline DrawState* r3d_Current() { return &r3d.stack[r3d.top]; }
inline bool r3d_HardwareTL() { return r3d.caps.words[GHWCAPS_HW_TNL] != 0; }

void r3d_Init(i32 farClip, i32 unused);
// Push refuses past entry 255 (logged; debug builds stop); pop stays at entry 0.
void r3d_PushTransform();
void r3d_PopTransform();
// Material modes: 1 nothing of the material applied, 2 every material drawn as the
// "ReflectRamp" material, 3 alternate materials.
void r3d_ResetTransform(i32 mode);
void r3d_PushPlainDraw();
void r3d_PopPlainDraw();
void r3d_PushFixedFunction();
void r3d_PopFixedFunction();
void r3d_PushProjectedTexture(const f32* matrix);
void r3d_PopProjectedTexture();
void r3d_PushImmediateAlpha();
void r3d_PopImmediateAlpha();
void r3d_ToggleFlatMaterials();
i32 r3d_WaveValue(i32 kind, i32 index);
void r3d_ApplyFogMode();
void r3d_SetWantedFogMode(i32 mode);
void r3d_ResetStateCache();
void r3d_CreateSystemTextures();
void r3d_CreateEnvCubes();
void r3d_FreeEnvCubes();
typedef void (*R3dCubeDrawFn)(const f32* view, u32 face);
void r3d_RenderEnvCube(f32 x, f32 y, f32 z, R3dCubeDrawFn draw);
void r3d_DrawScreenQuad(f32 width, f32 height);
void r3d_BeginFrame();
void r3d_GetFrameCounts(u32* polygons, u32* vertices);
void r3d_GetFrameBatches(u32* count);
void r3d_ClearModelVariables();
void r3d_GetDefaultDirection(i32* vector);
void r3d_ResetTextureStage(IDirect3DDevice8* dev, u32 stage);
void r3d_RestoreDefaultState();
void r3d_SetMirrorCulling(i32 flag);
void r3d_ToggleMirrorCulling();
void r3d_SetPassCount(i32 count);

// The camera set-up's matrices of the view: stored, the camera matrix derived, and
// both sent to the device.
void r3d_SetViewMatrices(const FloatMatrix* view, const FloatMatrix* projection);

// The flicker table of kind 15.
extern const u8 r3d_FlickerTable[256];

// Matrices to and from the device's form.
inline const D3DMATRIX* r3d_D3D(const FloatMatrix* m) { return reinterpret_cast<const D3DMATRIX*>(m); }
inline const D3DMATRIX* r3d_D3D(const f32* m) { return reinterpret_cast<const D3DMATRIX*>(m); }
static_assert(sizeof(FloatMatrix) == sizeof(D3DMATRIX));
