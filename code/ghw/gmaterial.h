// Materials: what the game sets before drawing something. Up to four textures, a flag
// word selecting blending, the colour and alpha combination, depth testing and writing,
// fog, specular, alpha testing, culling and clamping, a stencil mode and an optional
// pixel shader. Creating a material compiles its flag word into a stage program once;
// applying it binds the textures, runs the program and hands the other wishes to the
// device's state shadow, which sends only what changed. Main thread only.
#pragma once
#include "ghw/ghw.h"
#include "ghw/ghwreg.h"
#include "ghw/gstage.h"
#include "ghw/gtexture.h"
#include "platform/types.h"

// Material flag word.
enum : u32 {
    GMAT_BLEND_MASK = 0x0000000F,
    GMAT_ALPHA_MASK = 0x000000F0,
    GMAT_COLOUR_MASK = 0x00003F00,
    GMAT_SPECULAR = 0x00010000,
    GMAT_FOG = 0x00020000,
    GMAT_ALPHA_TEST = 0x00040000,
    GMAT_MODULATE2X = 0x00080000,
    GMAT_NO_DEPTH_WRITE = 0x00100000,
    GMAT_NO_DEPTH_TEST = 0x00200000,
    GMAT_NO_CULL = 0x00400000,
    GMAT_CLAMP0 = 0x01000000,
    GMAT_CLAMP1 = 0x02000000,
};

// The extra bits all 2-D drawing applies materials with.
constexpr u32 GMAT_SCREEN_SPACE = GMAT_NO_DEPTH_WRITE | GMAT_NO_DEPTH_TEST;

constexpr u32 GMATERIAL_TEXTURES = 4;

// Ghw_SetMaterialProperty selectors and Ghw_SetMaterialOverride indices.
enum : u32 {
    GMAT_PROP_STENCIL = 1,
    GMAT_PROP_TEXTURE0 = 2,
    GMAT_PROP_TEXTURE1 = 3,
    GMAT_OVERRIDE_STENCIL = 1,
    GMAT_OVERRIDE_TEXTURE0 = 2,
    GMAT_OVERRIDE_TEXTURE1 = 3,
};
// The override value that switches an override off.
constexpr u32 GMAT_OVERRIDE_OFF = 0xFFFFFFFF;

class GMaterial {
public:
    GhwObjectHeader m_header;  // {2, serial}
    GTexture* m_textures[GMATERIAL_TEXTURES];  // stage 0 to 3; null = none
    u32 m_textureSerials[GMATERIAL_TEXTURES];  // the serial each texture had when set
    u32 m_flags0;
    u32 m_flags1;  // 0 one word, the second word of two-texture materials, ~0 explicit
    GStageCacheEntry* m_program;  // null when there is none
    int m_stencilMode;
    DWORD m_pixelShader;
    GMaterial* m_next;

    // The texture of a stage; one no longer live is no texture.
    void SetTexture(u32 slot, GTexture* texture);
    void SetStencilMode(int mode);
    void SetPixelShader(DWORD shader);
    void SetFlags(u32 flags);
    void SetFlags2(u32 flags0, u32 flags1);
    void SetProgram(const GStageProgram* program, u32 flags);
    void BindTextures();
    int Apply(u32 extraFlags);
    // The texture bound on a stage before overrides, when it is still the one set.
    GTexture* LiveTexture(u32 slot) const;
};

struct GMaterialState {
    GMaterial* head;  // newest first
    u32 maxStages;    // stages bound beyond 0 and 1 (GhwCaps word 5)
};
extern GMaterialState GMaterial_State;

// --- creation ---

GMaterial* Ghw_NewMaterial(GTexture* texture, u32 flags);
GMaterial* Ghw_NewMaterial2(GTexture* texture0, GTexture* texture1, u32 flags0, u32 flags1);
GMaterial* Ghw_CreateMaterialStages1(GTexture* texture0, const GStageProgram* program, u32 flags);
GMaterial* Ghw_CreateMaterialStages2(GTexture* texture0, GTexture* texture1, const GStageProgram* program, u32 flags);
GMaterial* Ghw_CreateMaterialStages3(GTexture* texture0, GTexture* texture1, GTexture* texture2,
                                     const GStageProgram* program, u32 flags);
GMaterial* Ghw_CreateMaterialStages4(GTexture* texture0, GTexture* texture1, GTexture* texture2, GTexture* texture3,
                                     const GStageProgram* program, u32 flags);
GMaterial* Ghw_CreateMaterialStages2PS(GTexture* texture0, GTexture* texture1, const GStageProgram* program,
                                       DWORD pixelShader, u32 flags);
GMaterial* Ghw_CreateMaterialStages4PS(GTexture* texture0, GTexture* texture1, GTexture* texture2,
                                       GTexture* texture3, const GStageProgram* program, DWORD pixelShader,
                                       u32 flags);

// --- use ---

// 0; GHW_ERR_UNKNOWN_OBJECT for a handle that is null or of no live material.
int Ghw_ApplyMaterial(GMaterial* material, u32 extraFlags);
int Ghw_DeleteMaterial(GMaterial* material);
// Selector 1 stencil mode 0 to 5, 2 and 3 the textures of stages 0 and 1 (a live texture);
// values are wide enough for a texture handle.
int Ghw_SetMaterialProperty(GMaterial* material, u32 selector, uintptr_t value);
// Index 1 stencil mode, 2 and 3 the textures of stages 0 and 1 (0 = no texture);
// GMAT_OVERRIDE_OFF ends an override.
int Ghw_SetMaterialOverride(u32 index, uintptr_t value);
void Ghw_SetCullFlip(int value);

void GMaterial_SetMaxStages(u32 count);
// Destroys every material and empties the program cache.
void GMaterial_DestroyAll();
int GMaterial_IsLive(const GMaterial* material);
