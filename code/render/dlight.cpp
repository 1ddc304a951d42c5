// Dynamic lights: the table, the selections by box, the device lights, the light
// textures, materials and pixel shader, and the per-light terrain passes.
#include "render/dlight.h"

#include <cstring>
#include <initializer_list>

#include "ghw/ghw.h"
#include "ghw/genvcube.h"
#include "ghw/gmaterial.h"
#include "ghw/gstage.h"
#include "ghw/gtexture.h"
#include "platform/d3dx8/d3dx8.h"
#include "render/r3dstate.h"
#include "world/hookrec.h"

// Keeps a table of point lights addressed by handle and applies them to objects as device lights
// and to terrain as extra material passes. dlight_Init resets the table and builds the textures,
// materials and shader that the passes need. dlight_SetupFrame sends the parameters of the used
// lights to the device, and dlight_EnableForBox then switches on those that reach one object. For
// terrain, dlight_CollectInBox yields handles, each of which goes to one of the two pass
// functions, which read the camera from r3d. Handles, loops and the device mirror in enabled all
// use the same slot number.
DlightState dlight;

const char dlight_ShaderText[] =
    "\r\n ps.1.1\r\n\r\n"
    "  tex t0\r\n  tex t1\r\n  tex t2\r\n  tex t3\r\n\r\n"
    "  mov      r0, t0\r\n"
    "  dp3_sat  r0, r0_bx2, t1_bx2\r\n"
    "  mov      r1, t2\r\n"
    "  sub_sat  r1, r1, t3\r\n"
    "  mul      r0, r0, r1\r\n"
    "  mul      r0, r0, c0\r\n";

namespace {

// Null until the graphics layer is up; callers take null as having no device work to do.
IDirect3DDevice8* device() { return Ghw_Layer.initialised ? Ghw_GetDevice() : nullptr; }

// The box is stored so that the overlap tests need no arithmetic. It has to be rebuilt after each
// change of position or radius, or the selections go on using the old place.
void setBox(DynLight* l) {
    l->minX = l->x - l->radius;
    l->minY = l->y - l->radius;
    l->minZ = l->z - l->radius;
    l->maxX = l->x + l->radius;
    l->maxY = l->y + l->radius;
    l->maxZ = l->z + l->radius;
}

// The comparisons are inclusive, so boxes that only touch count as meeting. The light is tested as
// a cube, so a box near a corner can match although it lies outside the radius.
bool overlaps(const DynLight& l, const i32* mn, const i32* mx) {
    return l.minX <= mx[0] && l.maxX >= mn[0] && l.minY <= mx[1] && l.maxY >= mn[1] && l.minZ <= mx[2] &&
           l.maxZ >= mn[2];
}

// Clamps to 0..255 and sets full alpha: -5 gives 0xFF000000 and 300 gives 0xFFFFFFFF.
u32 grey(i32 v) {
    u32 g = static_cast<u32>(v < 0 ? 0 : v > 255 ? 255 : v);
    return 0xFF000000u | g << 16 | g << 8 | g;
}

// A texture already registered under the name is returned as it is, so repeated set-up neither
// builds pixels nor makes duplicates.
GTexture* makeTexture(const char* name, i32 w, i32 h, u32 (*texel)(i32, i32)) {
    if (GTexture* t = Ghw_FindTexture(name)) return t;
    u32* px = new u32[static_cast<size_t>(w) * h];
    for (i32 r = 0; r < h; ++r)
        for (i32 c = 0; c < w; ++c) px[r * w + c] = texel(c, r);
    GTexture* t = Ghw.CreateTextureFromPixels(name, px, static_cast<u32>(w), static_cast<u32>(h), 0, 0x40001);
    delete[] px;
    return t;
}

void releaseMaterial(GMaterial** m) {
    if (*m) Ghw.ReleaseMaterial(*m);
    *m = nullptr;
}

// The light position in graphics axes.
void graphicsPos(const DynLight& l, f32* p) {
    // World x becomes graphics z, world y becomes negative graphics x, and world z becomes
    // graphics y. World (1.0, 2.0, 3.0) in 16.16 comes out as (-2, 3, 1).
    p[0] = -static_cast<f32>(l.y) / 65536.0f;
    p[1] = static_cast<f32>(l.z) / 65536.0f;
    p[2] = static_cast<f32>(l.x) / 65536.0f;
}

// A fading light with 30 of its 40 ticks left gets 0.75. With an initial countdown of 0 the
// division is skipped and the 1.0 from dlight_Add stays.
void refreshBrightness(DynLight* l) {
    if (l->kind == DLIGHT_STEADY) l->brightness = 1.0f;
    else if (l->kind == DLIGHT_FADING && l->initialCountdown != 0)
        l->brightness = static_cast<f32>(l->countdown) / static_cast<f32>(l->initialCountdown);
}

// Texture coordinates of a stage from the camera-space position through a matrix.
void stageCoords(IDirect3DDevice8* dev, u32 stage, const f32* m, u32 count) {
    // The device generates the coordinates from the vertex position in camera space, so the
    // terrain vertices need none of their own for the stage. The matrix must therefore start from
    // camera space, not from the world.
    dev->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    dev->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, count);
    dev->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), reinterpret_cast<const D3DMATRIX*>(m));
}

// The three terrain-pass matrices: the 2-D and 1-D attenuation and the light vector.
void passMatrices(const DynLight& l, f32* m2d, f32* m1d, f32* mvec) {
    f32 p[3];
    graphicsPos(l, p);
    // Scales a distance of one radius to 0.5; adding 0.5 then puts the light at the texture
    // centre. With radius 10, k is 0.05, so a point 10 units to one side lands at 1.0 and one 10
    // units to the other at 0.0.
    const f32 k = 0.5f / (static_cast<f32>(l.radius) / 65536.0f);
    const FloatMatrix& V = r3d.camera;
    memset(m2d, 0, 16 * sizeof(f32));
    memset(m1d, 0, 16 * sizeof(f32));
    memset(mvec, 0, 16 * sizeof(f32));
    for (i32 r = 0; r < 4; ++r) {
        // The rows of the camera matrix take a camera-space point back to graphics world axes,
        // which undoes the view before the light position is subtracted.
        const f32 wx = V.m[r][0], wy = V.m[r][1], wz = V.m[r][2];
        const f32 o = r == 3 ? 1.0f : 0.0f;  // the translation row carries the light offset
        m2d[r * 4 + 0] = (wx - o * p[0]) * k + o * 0.5f;
        m2d[r * 4 + 1] = (wz - o * p[2]) * k + o * 0.5f;
        m1d[r * 4 + 0] = (wy - o * p[1]) * k + o * 0.5f;
        // Only the translation row is 1 here, so the second coordinate is 1 for every point and
        // the lookup varies with height alone.
        m1d[r * 4 + 1] = o;
        // The vector from the surface to the light, in world axis order. It has no 0.5 offset
        // because it serves as a direction. A point 4 units along world +x from a light of radius
        // 10 gives (-0.2, 0, 0).
        mvec[r * 4 + 0] = -(wz - o * p[2]) * k;
        mvec[r * 4 + 1] = (wx - o * p[0]) * k;
        mvec[r * 4 + 2] = -(wy - o * p[1]) * k;
    }
}

void passMaterial(IDirect3DDevice8* dev, const DynLight& l, f32 factor) {
    D3DMATERIAL8 m;
    memset(&m, 0, sizeof m);
    // The light's colour travels in the ambient term, and diffuse stays black with alpha 1. Red
    // 0.5 at brightness 0.5 and factor 0.66 gives 0.165.
    m.Ambient = {l.red * l.brightness * factor, l.green * l.brightness * factor, l.blue * l.brightness * factor, 1.0f};
    m.Diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
    dev->SetMaterial(&m);
}

}  // namespace

// --- textures ---

u32 dlight_Texel2D(i32 c, i32 r) {
    // The outermost texels are forced to black, so the edge of the light's square adds nothing.
    if (c == 0 || r == 0 || c == 63 || r == 63) return 0;
    const f64 dc = (c < 32 ? 32 - c : c - 32) / 32.0, dr = (r < 32 ? 32 - r : r - 32) / 32.0;
    // Falls off with the squared distance from the centre: (32, 32) gives 255 and (16, 32) gives
    // 255 x 0.75 = 191. Towards the corners the value turns negative and grey clamps it to 0.
    return grey(static_cast<i32>(255.0 * (1.0 - dc * dc - dr * dr)));
}

u32 dlight_Texel1D(i32 c, i32 r) {
    // The end columns are white because this texture is subtracted from the 2-D one: at the height
    // limits the whole light is taken away.
    if (c == 0 || c == 63) return 0xFFFFFFFFu;
    const f64 dc = (c < 32 ? 32 - c : c - 32) / 32.0;
    // The squared height, scaled by the row. Column 48 in row 63 gives 0.25 x 63 x 255 / 64 = 62.
    const i32 v = static_cast<i32>(dc * dc * r * 255.0 / 64.0);
    return grey(v < 255 ? v : 255);
}

u32 dlight_TexelSpot(i32 c, i32 r) {
    if (c == 0 || c == 63) return 0xFFFFFFFFu;
    // Brightens along both axes: column 40 in row 3 gives 4 x 40 / 2 = 80.
    return grey(((r + 1) * c) / 2);
}

// --- the table ---

DynLight* dlight_Get(u16 handle) {
    // Only the handle bit and the slot range are tested. A freed slot still yields its zeroed
    // record, so the terrain passes look at used themselves.
    if (!(handle & DLIGHT_HANDLE_BIT) || (handle & 0x7FFF) >= DLIGHT_SLOTS) return nullptr;
    return &dlight.lights[handle & 0x7FFF];
}

u16 dlight_Add(const i32* position, i32 radius, u32 colour, i32 kind, i32 countdown) {
    i32 slot = -1;
    // The loop runs on after a match, so the highest free slot below count is taken: with slots 1
    // and 3 free it is 3. Only when none is free does the table grow.
    for (i32 i = 0; i < dlight.count; ++i)
        if (!dlight.lights[i].used) slot = i;
    if (slot < 0) {
        if (dlight.count >= DLIGHT_SLOTS) return 0;
        slot = dlight.count++;
    }
    DynLight* l = &dlight.lights[slot];
    memset(l, 0, sizeof *l);
    l->used = 1;
    l->x = position ? position[0] : 0;
    l->y = position ? position[1] : 0;
    l->z = position ? position[2] : 0;
    l->radius = radius;
    setBox(l);
    l->red = static_cast<f32>(colour >> 16 & 0xFF) / 256.0f;
    l->green = static_cast<f32>(colour >> 8 & 0xFF) / 256.0f;
    l->blue = static_cast<f32>(colour & 0xFF) / 256.0f;
    l->brightness = 1.0f;
    l->kind = kind;
    l->countdown = l->initialCountdown = countdown;
    // Slot 3 becomes 0x8003. The high bit keeps slot 0's handle nonzero, which leaves 0 to mean a
    // full table.
    const u16 handle = static_cast<u16>(slot | DLIGHT_HANDLE_BIT);
    // Packs the radius into the upper 32 bits, the colour into bits 8 to 31 and the kind into the
    // low byte.
    hookrec_Add("dlight_Add", nullptr, nullptr,
                static_cast<i64>(radius) << 32 | static_cast<i64>(colour & 0xFFFFFF) << 8 | (kind & 0xFF));
    return handle;
}

void dlight_Remove(u16 handle) {
    DynLight* l = dlight_Get(handle);
    if (!l) return;
    // Clearing the record frees the slot for dlight_Add; count stays, since later slots may be in
    // use.
    memset(l, 0, sizeof *l);
    hookrec_Add("dlight_Remove", nullptr, nullptr, handle);
}

void dlight_Move(u16 handle, const i32* position) {
    DynLight* l = dlight_Get(handle);
    if (!l || !position) return;
    l->x = position[0];
    l->y = position[1];
    l->z = position[2];
    // The device light keeps its old position until dlight_SetupFrame next runs.
    setBox(l);
}

void dlight_Tick() {
    for (i32 i = 0; i < dlight.count; ++i) {
        DynLight* l = &dlight.lights[i];
        // A countdown of 0 or less is skipped, so such a light stays until it is removed. One
        // added with 3 is freed on the third tick.
        if (!l->used || l->countdown <= 0) continue;
        if (--l->countdown == 0) memset(l, 0, sizeof *l);
    }
}

const u16* dlight_CollectInBox(const i32* boxMin, const i32* boxMax, i32* count) {
    static u16 list[DLIGHT_PER_TILE];
    i32 n = 0;
    // Stops at the fourth match in slot order; distance and brightness play no part. The next call
    // overwrites the list, so it has to be used before then.
    for (i32 i = 0; i < dlight.count && n < DLIGHT_PER_TILE; ++i)
        if (dlight.lights[i].used && overlaps(dlight.lights[i], boxMin, boxMax))
            list[n++] = static_cast<u16>(i | DLIGHT_HANDLE_BIT);
    if (count) *count = n;
    return list;
}

// --- device lights ---

void dlight_SetupFrame() {
    IDirect3DDevice8* dev = device();
    if (!dev) return;
    for (i32 i = 0; i < dlight.count; ++i) {
        const DynLight& l = dlight.lights[i];
        if (!l.used) continue;
        D3DLIGHT8 d;
        memset(&d, 0, sizeof d);
        d.Type = D3DLIGHT_POINT;
        const f32 b = l.brightness * 1.5f;
        d.Diffuse = {l.red * b, l.green * b, l.blue * b, 0.0f};
        graphicsPos(l, &d.Position.x);
        d.Range = static_cast<f32>(l.radius) / 65536.0f;
        d.Attenuation0 = 1.0f;
        // Intensity is 1 / (1 + 6 x (distance / range)^2): 0.4 at half the range and about 0.14 at
        // its end. The test keeps a zero radius from dividing by zero.
        d.Attenuation2 = d.Range > 0.0f ? 6.0f / (d.Range * d.Range) : 0.0f;
        dev->SetLight(static_cast<DWORD>(DLIGHT_FIRST_DEVICE_LIGHT + i), &d);
    }
}

void dlight_DisableAll() {
    IDirect3DDevice8* dev = device();
    if (!dev) return;
    for (i32 i = 0; i < dlight.count; ++i) {
        if (dlight.lights[i].used) dev->LightEnable(static_cast<DWORD>(DLIGHT_FIRST_DEVICE_LIGHT + i), FALSE);
        dlight.enabled[i] = 0;
    }
}

void dlight_EnableForBox(const i32* boxMin, const i32* boxMax) {
    IDirect3DDevice8* dev = device();
    if (!dev) return;
    i32 on = 0;
    for (i32 i = 0; i < dlight.count; ++i) {
        const DynLight& l = dlight.lights[i];
        // Lower slots win when more than five lights meet the box. A free slot gives 0 here, so a
        // light that ended while marked on is switched off too.
        const u8 want = l.used && on < DLIGHT_PER_OBJECT && overlaps(l, boxMin, boxMax) ? 1 : 0;
        on += want;
        // Only a change of state reaches the device.
        if (want == dlight.enabled[i]) continue;
        dlight.enabled[i] = want;
        dev->LightEnable(static_cast<DWORD>(DLIGHT_FIRST_DEVICE_LIGHT + i), want);
    }
}

// --- terrain passes ---

void dlight_ApplyTerrainPass(u16 handle, i32 first) {
    DynLight* l = dlight_Get(handle);
    IDirect3DDevice8* dev = device();
    if (!l || !l->used) return;
    // Comes before the device test, so the brightness is brought up to date even without a device.
    refreshBrightness(l);
    if (!dev) return;
    f32 m2d[16], m1d[16], mvec[16];
    passMatrices(*l, m2d, m1d, mvec);
    // Stage order has to match the texture order the materials were made with: tex2d first, tex1d
    // second.
    stageCoords(dev, 0, m2d, D3DTTFF_COUNT2);
    stageCoords(dev, 1, m1d, D3DTTFF_COUNT2);
    passMaterial(dev, *l, 0.66f);
    GMaterial* m = first ? dlight.first : dlight.additive;
    if (m) Ghw.ApplyMaterial(m, 0);
}

void dlight_ApplyTerrainPassPS(u16 handle, i32 first, GTexture* normalMap) {
    DynLight* l = dlight_Get(handle);
    IDirect3DDevice8* dev = device();
    if (!l || !l->used) return;
    refreshBrightness(l);
    if (!dev) return;
    f32 m2d[16], m1d[16], mvec[16];
    passMatrices(*l, m2d, m1d, mvec);
    // Stages 0, 2 and 3 feed t0, t2 and t3 of the shader. Stage 1, the normal map, keeps whatever
    // coordinates are already set.
    stageCoords(dev, 0, mvec, D3DTTFF_COUNT3);
    stageCoords(dev, 2, m2d, D3DTTFF_COUNT2);
    stageCoords(dev, 3, m1d, D3DTTFF_COUNT2);
    passMaterial(dev, *l, 1.0f);
    GMaterial* m = first ? dlight.shaderFirst : dlight.shaderAdditive;
    // The shared material was made with a light texture in slot 1. The override puts this tile's
    // normal map there for one apply and is then switched off, so later materials keep their own
    // texture.
    Ghw_SetMaterialOverride(GMAT_OVERRIDE_TEXTURE1, reinterpret_cast<uintptr_t>(normalMap));
    if (m) Ghw.ApplyMaterial(m, 0);
    Ghw_SetMaterialOverride(GMAT_OVERRIDE_TEXTURE1, GMAT_OVERRIDE_OFF);
    // Has to follow ApplyMaterial, since the material's own stage 0 texture is tex2d.
    if (r3d.normalCube) r3d.normalCube->SetTexture(0);
    const f32 c0[4] = {l->red * l->brightness, l->green * l->brightness, l->blue * l->brightness, 1.0f};
    dev->SetPixelShaderConstant(0, c0, 1);
}

// --- lifecycle ---

void dlight_Init() {
    // The loops stop at count and dlight_Add zeroes a slot before filling it, so old records are
    // not cleared here. Handles from before this call must not be used again.
    dlight.count = 0;
    memset(dlight.enabled, 0, sizeof dlight.enabled);
    dlight_CreateResources();
}

void dlight_DeviceLost() {
    IDirect3DDevice8* dev = device();
    if (dlight.pixelShader && dev) dev->DeletePixelShader(dlight.pixelShader);
    // A zero handle makes dlight_CreateResources assemble the shader again.
    dlight.pixelShader = 0;
}

void dlight_Shutdown() {
    dlight_DeviceLost();
    dlight.count = 0;
    // Nothing of the lights outlives the mission: materials and textures go too.
    if (Ghw_Layer.initialised) {
        // Materials are released before the textures they were made from.
        for (GMaterial** m :
             {&dlight.first, &dlight.additive, &dlight.spot, &dlight.shaderFirst, &dlight.shaderAdditive})
            releaseMaterial(m);
        for (GTexture** t : {&dlight.tex2d, &dlight.tex1d, &dlight.texSpot})
            if (*t) Ghw.ReleaseTexture(*t);
    }
    dlight.first = dlight.additive = dlight.spot = dlight.shaderFirst = dlight.shaderAdditive = nullptr;
    dlight.tex2d = dlight.tex1d = dlight.texSpot = nullptr;
}

void dlight_CreateResources() {
    if (!Ghw_Layer.initialised) return;
    dlight.tex2d = makeTexture("texlight2d", 64, 64, dlight_Texel2D);
    dlight.tex1d = makeTexture("texlight1d", 64, 64, dlight_Texel1D);
    dlight.texSpot = makeTexture("texlightspot1d", 64, 8, dlight_TexelSpot);
    // Lets the function run again after a device loss: textures are found by name, while materials
    // are rebuilt because two of them hold the shader handle.
    for (GMaterial** m : {&dlight.first, &dlight.additive, &dlight.spot, &dlight.shaderFirst, &dlight.shaderAdditive})
        releaseMaterial(m);
    dlight.first = Ghw.CreateMaterial2(dlight.tex2d, dlight.tex1d, 0x600, 6);
    dlight.additive = Ghw.CreateMaterial2(dlight.tex2d, dlight.tex1d, 0x602, 6);
    dlight.spot = Ghw.CreateMaterial2(dlight.tex2d, dlight.texSpot, 0x602, 6);
    GhwCaps caps;
    memset(&caps, 0, sizeof caps);
    Ghw.GetCaps(&caps);
    IDirect3DDevice8* dev = device();
    // The shader samples four textures in one pass. With fewer, the shader materials stay null and
    // only the fixed-function ones exist.
    if (caps.words[GHWCAPS_MAX_TEXTURES] < 4 || !dev) return;
    if (!dlight.pixelShader) {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        if (SUCCEEDED(D3DXAssembleShader(dlight_ShaderText, static_cast<UINT>(strlen(dlight_ShaderText)), 0, nullptr,
                                         &code, &errors)) &&
            code) {
            DWORD h = 0;
            if (SUCCEEDED(dev->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &h)))
                dlight.pixelShader = h;
        } else {
            Ghw_Log("Error: the dynamic light shader does not assemble\n");
        }
        if (code) code->Release();
        if (errors) errors->Release();
    }
    if (!dlight.pixelShader) return;
    GStageProgram first{}, additive{};
    first.words[GSP_SRCBLEND] = 2, first.words[GSP_DESTBLEND] = 1, first.words[GSP_BLEND] = 0;
    additive.words[GSP_SRCBLEND] = 2, additive.words[GSP_DESTBLEND] = 2, additive.words[GSP_BLEND] = 1;
    // Slots 0 and 1 are filled with light textures only to be replaced at draw time by the cube
    // and the normal map. Slots 2 and 3 hold the pair that the shader subtracts.
    dlight.shaderFirst = Ghw_CreateMaterialStages4PS(dlight.tex2d, dlight.tex1d, dlight.tex2d, dlight.tex1d, &first,
                                                     dlight.pixelShader, 0);
    dlight.shaderAdditive = Ghw_CreateMaterialStages4PS(dlight.tex2d, dlight.tex1d, dlight.tex2d, dlight.tex1d,
                                                        &additive, dlight.pixelShader, 0);
}

void dlight_CreateResourcesEntry() { dlight_CreateResources(); }
