/*
 * Creates, applies and destroys materials, each one registered as a live object and linked into a
 * list headed in GMaterial_State. Creation stores the textures first and the flags or explicit
 * program second, because that second step binds the textures and then finds a stage program in
 * the shared cache. Applying binds again, runs the stored program, writes the remaining wishes
 * into the device's shadow and lets the device send them. The public calls that take a material
 * handle look it up in the registry before reading through it.
 */
#include "ghw/gmaterial.h"

#include <new>

#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"

GMaterialState GMaterial_State;

namespace {

IDirect3DDevice8* device() { return Ghw_Device.m_pDevice; }

GMaterial* newMaterial() {
    // The parentheses zero every field, so unset texture slots, the stencil mode, the pixel shader
    // and the program start as null or 0.
    GMaterial* m = new (std::nothrow) GMaterial();
    if (!m) return nullptr;
    GRegistry_Add(&m->m_header, GHW_KIND_MATERIAL);
    m->m_next = GMaterial_State.head;
    GMaterial_State.head = m;
    return m;
}

// Leaves the material list alone: the caller must already have unlinked the material or detached
// the whole list.
void freeMaterial(GMaterial* m) {
    GRegistry_Remove(&m->m_header);
    delete m;
}

bool isLive(const GMaterial* m) { return m && GRegistry_Find(m, GHW_KIND_MATERIAL) != nullptr; }

// Address and serial must both match, so a new texture that reuses a deleted one's address is not
// mistaken for it.
GTexture* liveTexture(GTexture* texture, u32 serial) {
    return texture && GRegistry_IsLive(texture, GHW_KIND_TEXTURE, serial) ? texture : nullptr;
}

// The texture an active texture override puts on stage 0 or 1.
GTexture* overrideTexture(u32 index) {
    // The index is the override's own number, 2 or 3, not the stage number.
    const GDevice& d = Ghw_Device;
    return liveTexture(reinterpret_cast<GTexture*>(d.m_overrideValue[index]), d.m_overrideSerial[index]);
}

GMaterial* withStages(GTexture* const* textures, u32 count, const GStageProgram* program, u32 flags) {
    GMaterial* m = newMaterial();
    if (!m) return nullptr;
    for (u32 s = 0; s < count; s++) m->SetTexture(s, textures[s]);
    m->SetProgram(program, flags);
    return m;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// GMaterial

void GMaterial::SetTexture(u32 slot, GTexture* texture) {
    if (slot >= GMATERIAL_TEXTURES) return;
    // A pointer the registry does not know as a texture is stored as no texture, with serial 0.
    GhwObjectHeader* h = texture ? GRegistry_Find(texture, GHW_KIND_TEXTURE) : nullptr;
    m_textures[slot] = h ? texture : nullptr;
    m_textureSerials[slot] = h ? h->serial : 0;
}

GTexture* GMaterial::LiveTexture(u32 slot) const {
    return slot < GMATERIAL_TEXTURES ? liveTexture(m_textures[slot], m_textureSerials[slot]) : nullptr;
}

void GMaterial::SetStencilMode(int mode) { m_stencilMode = mode; }

void GMaterial::SetPixelShader(DWORD shader) { m_pixelShader = shader; }

// Only the low 14 bits choose the program: 0x00120041 and 0x41 share one cache entry. Fog, depth,
// culling and the other high bits are read from m_flags0 in Apply.
void GMaterial::SetFlags(u32 flags) {
    m_flags0 = flags;
    m_flags1 = 0;
    // The textures are on the device before the search: ValidateDevice judges them too.
    BindTextures();
    m_program = GStage_FindSingle(flags);
}

// The program stays null when the search finds nothing or the cache has no room for a new entry;
// Apply then leaves the stage setup as it is.
void GMaterial::SetFlags2(u32 flags0, u32 flags1) {
    m_flags0 = flags0;
    m_flags1 = flags1;
    BindTextures();
    m_program = GStage_FindDouble(flags0, flags1);
}

// The cache matches explicit programs by content and keeps its own copy, so the caller's program
// need not outlive this call. The flags matter only to Apply.
void GMaterial::SetProgram(const GStageProgram* program, u32 flags) {
    m_flags0 = flags;
    m_flags1 = 0xFFFFFFFF;
    BindTextures();
    m_program = GStage_FindExplicit(program, flags);
}

void GMaterial::BindTextures() {
    IDirect3DDevice8* dev = device();
    if (!dev) return;
    GDevice& d = Ghw_Device;
    // Stages 0 and 1 are handled whatever the limit: 0 to 2 give two stages, 3 gives three, and 4
    // or more give four.
    const u32 stages = GMaterial_State.maxStages > 3 ? 4 : GMaterial_State.maxStages > 2 ? 3 : 2;
    for (u32 s = 0; s < stages; s++) {
        GTexture* t = LiveTexture(s);
        // An active override wins even when it yields no texture, which leaves the stage empty
        // instead of falling back to the material's own.
        if (s < 2 && d.m_overrideActive[GMAT_OVERRIDE_TEXTURE0 + s]) t = overrideTexture(GMAT_OVERRIDE_TEXTURE0 + s);
        if (!t) {
            dev->SetTexture(s, nullptr);
            continue;
        }
        GTexture_MarkUsed(t, d.m_frameCounter);
        dev->SetTexture(s, t->m_pTexture);
        // Filter and clamp are only noted here and go out with the next ApplyStates. A stage
        // without a texture keeps its earlier wishes.
        d.m_shadow.desired[GHW_SS_FILTER0 + s] = (t->m_flags & GTEX_POINT) ? 0 : 1;
        d.m_shadow.desired[GHW_SS_CLAMP0 + s] = (t->m_flags & GTEX_CLAMP) ? 1 : 0;
    }
}

// Binding has to come first, since it rewrites the clamp wishes that the material's bits then
// raise, and ApplyStates last, once every wish is in place.
int GMaterial::Apply(u32 extra) {
    BindTextures();
    if (m_program) GMaterial_RunProgram(&m_program->program);

    GDevice& d = Ghw_Device;
    u32* want = d.m_shadow.desired;
    // Extra bits can only add to the material's own, and only for this call. GMAT_SCREEN_SPACE,
    // for example, turns both ZTEST and ZWRITE to 0. Blend or colour bits passed here do not
    // change the program.
    const u32 f = extra | m_flags0;
    want[GHW_SS_ZTEST] = (f & GMAT_NO_DEPTH_TEST) ? 0 : 1;
    want[GHW_SS_FOG] = (f & GMAT_FOG) ? 1 : 0;
    want[GHW_SS_ALPHATEST] = (f & GMAT_ALPHA_TEST) ? 1 : 0;
    want[GHW_SS_ZWRITE] = (f & GMAT_NO_DEPTH_WRITE) ? 0 : 1;
    want[GHW_SS_SPECULAR] = (f & GMAT_SPECULAR) ? 1 : 0;
    // The material's clamp bits only add clamping to what the textures ask.
    if (m_flags0 & GMAT_CLAMP0) want[GHW_SS_CLAMP0] = 1;
    if (m_flags0 & GMAT_CLAMP1) want[GHW_SS_CLAMP0 + 1] = 1;
    want[GHW_SS_TEXFACTOR] = Ghw_Draw.textureFactor;
    want[GHW_SS_STENCIL] = static_cast<u32>(m_stencilMode);
    // GMAT_NO_CULL beats the flip; a flip of zero or less selects D3DCULL_CCW.
    want[GHW_SS_CULL] = (f & GMAT_NO_CULL) ? D3DCULL_NONE : d.m_cullFlip > 0 ? D3DCULL_CW : D3DCULL_CCW;
    if (d.m_overrideActive[GMAT_OVERRIDE_STENCIL])
        want[GHW_SS_STENCIL] = static_cast<u32>(d.m_overrideValue[GMAT_OVERRIDE_STENCIL]);

    // Sent even when it is 0, which returns Direct3D to the fixed-function stages, so an earlier
    // material's shader does not carry over.
    if (IDirect3DDevice8* dev = device()) dev->SetPixelShader(m_pixelShader);
    d.ApplyStates();
    return GHW_OK;
}

// ---------------------------------------------------------------------------------------
// Creation

GMaterial* Ghw_NewMaterial(GTexture* texture, u32 flags) {
    // Null means only that the allocation failed; a material that got no program is still
    // returned.
    GMaterial* m = newMaterial();
    if (!m) return nullptr;
    m->SetTexture(0, texture);
    m->SetFlags(flags);
    return m;
}

GMaterial* Ghw_NewMaterial2(GTexture* texture0, GTexture* texture1, u32 flags0, u32 flags1) {
    GMaterial* m = newMaterial();
    if (!m) return nullptr;
    m->SetTexture(0, texture0);
    m->SetTexture(1, texture1);
    m->SetFlags2(flags0, flags1);
    return m;
}

GMaterial* Ghw_CreateMaterialStages1(GTexture* texture0, const GStageProgram* program, u32 flags) {
    GTexture* t[] = {texture0};
    return withStages(t, 1, program, flags);
}

GMaterial* Ghw_CreateMaterialStages2(GTexture* texture0, GTexture* texture1, const GStageProgram* program,
                                     u32 flags) {
    GTexture* t[] = {texture0, texture1};
    return withStages(t, 2, program, flags);
}

GMaterial* Ghw_CreateMaterialStages3(GTexture* texture0, GTexture* texture1, GTexture* texture2,
                                     const GStageProgram* program, u32 flags) {
    GTexture* t[] = {texture0, texture1, texture2};
    return withStages(t, 3, program, flags);
}

GMaterial* Ghw_CreateMaterialStages4(GTexture* texture0, GTexture* texture1, GTexture* texture2, GTexture* texture3,
                                     const GStageProgram* program, u32 flags) {
    GTexture* t[] = {texture0, texture1, texture2, texture3};
    return withStages(t, 4, program, flags);
}

GMaterial* Ghw_CreateMaterialStages2PS(GTexture* texture0, GTexture* texture1, const GStageProgram* program,
                                       DWORD pixelShader, u32 flags) {
    // The shader is merely stored, so it can follow the program; Apply sends it.
    GMaterial* m = Ghw_CreateMaterialStages2(texture0, texture1, program, flags);
    if (m) m->SetPixelShader(pixelShader);
    return m;
}

GMaterial* Ghw_CreateMaterialStages4PS(GTexture* texture0, GTexture* texture1, GTexture* texture2,
                                       GTexture* texture3, const GStageProgram* program, DWORD pixelShader,
                                       u32 flags) {
    GMaterial* m = Ghw_CreateMaterialStages4(texture0, texture1, texture2, texture3, program, flags);
    if (m) m->SetPixelShader(pixelShader);
    return m;
}

// ---------------------------------------------------------------------------------------
// Use

int Ghw_ApplyMaterial(GMaterial* material, u32 extraFlags) {
    // A handle kept after its material went is refused, not followed.
    if (!isLive(material)) return GHW_ERR_UNKNOWN_OBJECT;
    return material->Apply(extraFlags);
}

int Ghw_DeleteMaterial(GMaterial* material) {
    if (!isLive(material)) return GHW_ERR_UNKNOWN_OBJECT;
    // Unlinking needs the material's m_next, so it comes before the delete.
    GRegistry_Unlink(&GMaterial_State.head, material, &GMaterial::m_next);
    freeMaterial(material);
    return GHW_OK;
}

// A new texture does not trigger another program search; the material keeps the program found at
// creation.
int Ghw_SetMaterialProperty(GMaterial* material, u32 selector, uintptr_t value) {
    if (!isLive(material)) return GHW_ERR_UNKNOWN_OBJECT;
    switch (selector) {
        case GMAT_PROP_STENCIL:
            // The value is unsigned, so a negative mode arrives as a huge number and is refused as
            // well.
            if (value > 5) return GHW_FAIL;
            material->SetStencilMode(static_cast<int>(value));
            return GHW_OK;
        case GMAT_PROP_TEXTURE0:
        case GMAT_PROP_TEXTURE1: {
            GTexture* t = reinterpret_cast<GTexture*>(value);
            if (!GTexture_IsLive(t)) return GHW_ERR_UNKNOWN_OBJECT;
            // Selector 3 minus 2 gives slot 1.
            material->SetTexture(selector - GMAT_PROP_TEXTURE0, t);
            return GHW_OK;
        }
        default: return GHW_FAIL;
    }
}

int Ghw_SetMaterialOverride(u32 index, uintptr_t value) {
    // The index subscripts the override arrays directly, so only entries 1 to 3 are used.
    if (index < GMAT_OVERRIDE_STENCIL || index > GMAT_OVERRIDE_TEXTURE1) return GHW_FAIL;
    GDevice& d = Ghw_Device;
    // The all-ones word ends an override; a caller's -1 in a wider type means the same.
    if (static_cast<u32>(value) == GMAT_OVERRIDE_OFF) {
        d.m_overrideActive[index] = 0;
        return GHW_OK;
    }
    // Nothing reaches the device yet; the override shows the next time a material binds its
    // textures or is applied.
    d.m_overrideActive[index] = 1;
    d.m_overrideValue[index] = value;
    d.m_overrideSerial[index] = 0;
    if (index != GMAT_OVERRIDE_STENCIL && value) {
        // Kept with its serial; a handle that is no texture binds nothing.
        GhwObjectHeader* h = GRegistry_Find(reinterpret_cast<const void*>(value), GHW_KIND_TEXTURE);
        if (h)
            d.m_overrideSerial[index] = h->serial;
        else
            d.m_overrideValue[index] = 0;
    }
    return GHW_OK;
}

void Ghw_SetCullFlip(int value) { Ghw_Device.m_cullFlip = value; }

void GMaterial_SetMaxStages(u32 count) { GMaterial_State.maxStages = count; }

void GMaterial_DestroyAll() {
    // Materials point into the cache entries, which are reused from the start after this, so
    // clearing goes together with destroying every material.
    GStage_ClearCache();
    GMaterial* m = GMaterial_State.head;
    GMaterial_State.head = nullptr;
    while (m) {
        // Read before the delete, because the link lies inside the material.
        GMaterial* next = m->m_next;
        freeMaterial(m);
        m = next;
    }
}

int GMaterial_IsLive(const GMaterial* material) { return isLive(material) ? 1 : 0; }
