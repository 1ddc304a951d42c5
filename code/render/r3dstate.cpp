/*
 * Holds the renderer's shared state in the single global r3d and changes device state from it.
 * r3d_Init comes first: it reads the caps that the environment cube code tests and fills the wave
 * tables. Draw modes work as a stack: a push copies the current entry, the caller alters the copy,
 * and a pop brings the outer settings back. Fog is lazy: one call stores the wanted mode and
 * r3d_ApplyFogMode sends it only when it differs from the mode last applied.
 */
#include "render/r3dstate.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/util.h"
#include "ghw/genvcube.h"
#include "ghw/ghwdraw.h"
#include "ghw/gmaterial.h"
#include "ghw/gtexture.h"
#include "render/model.h"
#include "render/r3ddraw.h"

R3dState r3d;

const u8 r3d_FlickerTable[256] = {
    24,  10,  13,  25,  98,  187, 204, 143, 105, 124, 108, 56,  61,  67,  77,  59,   //
    40,  26,  16,  12,  6,   6,   5,   3,   3,   6,   7,   5,   2,   5,   5,   6,    //
    6,   5,   4,   4,   4,   7,   5,   3,   3,   7,   8,   7,   4,   7,   46,  182,  //
    255, 189, 104, 71,  55,  39,  32,  37,  25,  24,  32,  20,  12,  8,   3,   3,    //
    3,   7,   8,   8,   4,   3,   3,   5,   5,   5,   7,   5,   5,   6,   5,   2,    //
    2,   3,   5,   4,   1,   0,   3,   3,   3,   2,   2,   4,   3,   3,   4,   5,    //
    6,   6,   4,   3,   6,   9,   7,   9,   6,   3,   2,   2,   4,   6,   7,   5,    //
    3,   1,   3,   4,   4,   5,   5,   5,   6,   4,   4,   10,  12,  16,  11,  27,   //
    131, 209, 200, 134, 107, 113, 88,  49,  55,  69,  79,  65,  39,  21,  11,  11,   //
    5,   8,   5,   3,   5,   6,   9,   9,   8,   6,   3,   1,   3,   5,   5,   4,    //
    8,   6,   5,   4,   8,   11,  10,  8,   6,   12,  57,  190, 255, 188, 104, 73,   //
    58,  48,  46,  41,  31,  30,  28,  12,  6,   8,   10,  8,   7,   4,   3,   4,    //
    4,   4,   3,   5,   6,   6,   4,   2,   2,   3,   5,   8,   5,   2,   2,   7,    //
    10,  7,   7,   8,   8,   9,   8,   5,   4,   3,   5,   7,   7,   6,   3,   4,    //
    5,   5,   8,   10,  7,   3,   1,   2,   4,   4,   7,   5,   6,   5,   5,   9,    //
    9,   7,   3,   1,   3,   4,   4,   3,   3,   3,   3,   2,   1,   1,   22,  22,   //
};

namespace {

constexpr f64 kPi = 3.14159265358979323846;

IDirect3DDevice8* device() { return Ghw_GetDevice(); }

// Clamps before the cast, since converting an out-of-range float to an integer is undefined. The
// fraction is dropped: 127.5 gives 127.
u8 trunc8(f64 v) {
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return static_cast<u8>(static_cast<i32>(v));
}

// Fills one 256-step cycle for each table kind. Kinds 0, 6 and 11 to 14 get no table, and
// r3d_WaveValue never reads one for them.
void buildWaves() {
    for (i32 i = 0; i < 256; ++i) {
        const f64 s = std::sin(2 * kPi * i / 256);
        r3d.wave[1][i] = i < 128 ? 255 : 0;
        // Sine moved into the byte range: 127 at step 0, 255 at step 64, 0 at step 192.
        r3d.wave[2][i] = trunc8((s + 1) * 127.5);
        // Triangle: climbs by 2 to 254 at step 127, holds 254 at step 128, then falls to 0 at step
        // 255.
        r3d.wave[3][i] = static_cast<u8>(i < 128 ? 2 * i : 2 * (255 - i));
        r3d.wave[4][i] = static_cast<u8>(i);
        r3d.wave[5][i] = static_cast<u8>(255 - i);
        r3d.wave[8][i] = i < 128 ? trunc8(s * 255) : 0;
        // A single half-sine pulse in the first quarter, peaking at step 32, then zero for the
        // other 192 steps.
        r3d.wave[9][i] = i < 64 ? trunc8(std::sin(2 * kPi * i / 128) * 255) : 0;
        // Seven sine cycles under a half-sine envelope. The envelope is zero at the ends, so the
        // table starts and ends near 127 and repeats without a jump.
        r3d.wave[10][i] = trunc8((std::sin(kPi * i / 256) * std::sin(14 * kPi * i / 256) + 1) * 127.5);
        r3d.wave[15][i] = r3d_FlickerTable[i];
        r3d.cosine[i] = trunc8((std::cos(2 * kPi * i / 256) + 1) * 127.5);
    }
    // Smoothed noise from the game's generator as it stands.
    i32 r[256], s[256];
    for (i32 i = 0; i < 256; ++i) r[i] = util_Rand() & 0xFFF;
    // Only even entries are written and only odd ones read, so averaging in place is sound. The
    // masks wrap the neighbours, which keeps the noise continuous when the table repeats.
    for (i32 i = 0; i < 256; i += 2) r[i] = (r[(i + 255) & 255] + r[(i + 1) & 255]) >> 1;
    for (i32 pass = 0; pass < 2; ++pass) {
        // Weights 1, 2, 1 multiply the scale by 4 in each pass. The sums go to s because every
        // entry needs its neighbours' old values.
        for (i32 i = 0; i < 256; ++i) s[i] = r[(i + 255) & 255] + 2 * r[i] + r[(i + 1) & 255];
        memcpy(r, s, sizeof r);
    }
    // Two passes scale by 16, so the largest value is 4095 * 16 = 65520, and the shift brings it
    // to 255, which just fits a byte.
    for (i32 i = 0; i < 256; ++i) r3d.wave[7][i] = static_cast<u8>(r[i] >> 8);
}

// Normal drawing: each material uses its own settings, and those marked for projected passes are
// left out.
void defaultEntry(DrawState* d) {
    memset(d, 0, sizeof *d);
    d->frameSelect = 1;
    d->ownMaterial = 1;
    d->alphaRef = 1;
    d->texAnim = 1;
    d->materialLight = 1;
    d->exclude = R3D_MASK_PROJECTED_ONLY;
}

void setMaterialColour(D3DCOLORVALUE* c, f32 r, f32 g, f32 b, f32 a) { *c = {r, g, b, a}; }

}  // namespace

void r3d_Init(i32 farClip, i32) {
    r3d.farClip = static_cast<f32>(farClip > 1 ? farClip : 1);
    // Cleared first, so that without a GetCaps function r3d_HardwareTL reports false.
    memset(&r3d.caps, 0, sizeof r3d.caps);
    if (Ghw.GetCaps) Ghw.GetCaps(&r3d.caps);
    buildWaves();
    if (Ghw.SetClearDepth) {
        // The bit pattern of a float just below 1 (1 - 1/32768), copied bytewise to keep the exact
        // value.
        u32 bits = 0x3F7FFE00;
        f32 z;
        memcpy(&z, &bits, 4);
        Ghw.SetClearDepth(z);
    }
    defaultEntry(&r3d.defaults);
    r3d.stack[0] = r3d.defaults;
    r3d.top = 0;
    r3d.passCount = 2;
    r3d.mirrorCulling = 0;
    // Matches no mode, so the first r3d_ApplyFogMode is sure to act.
    r3d.fogCurrent = -1;
    r3d.fogWanted = 1;
    memset(r3d.modelVar, 0, sizeof r3d.modelVar);
    memset(&r3d.stats, 0, sizeof r3d.stats);
    fmat_Identity(&r3d.view);
    fmat_Identity(&r3d.projection);
    fmat_Identity(&r3d.camera);
}

// The new entry starts as a copy, so nested pushes add to the outer settings. The highest usable
// index is 255.
void r3d_PushTransform() {
    if (r3d.top >= R3D_STACK_SIZE - 1) {
        model_Log("Error: draw state stack full, push refused\n");
        assert(!"draw state stack full");
        return;
    }
    r3d.stack[r3d.top + 1] = r3d.stack[r3d.top];
    ++r3d.top;
}

void r3d_PopTransform() {
    if (r3d.top > 0) --r3d.top;
}

// Edits the current entry in place, so push first if the old settings must come back. Mode 3 keeps
// frame selection, alpha reference and texture animation; a mode other than 1 to 3 changes
// nothing.
void r3d_ResetTransform(i32 mode) {
    DrawState* d = r3d_Current();
    switch (mode) {
        case 1:
            d->frameSelect = d->ownMaterial = d->altMaterial = 0;
            d->fixed = nullptr;
            d->alphaRef = d->texAnim = d->materialLight = 0;
            break;
        case 2:
            d->frameSelect = d->ownMaterial = d->altMaterial = 0;
            // The pointer is copied now, so r3d_CreateSystemTextures must have made the material
            // beforehand.
            d->fixed = r3d.reflectRamp;
            d->alphaRef = d->texAnim = d->materialLight = 0;
            break;
        case 3:
            d->ownMaterial = 0;
            d->altMaterial = 1;
            d->materialLight = 0;
            break;
        default: break;
    }
}

void r3d_PushPlainDraw() {
    r3d_PushTransform();
    // Adds one more skipped material group: the default mask 0x10000 becomes 0x30000.
    r3d_Current()->exclude += R3D_MASK_AFTER_LIGHTS;
    r3d_ResetTransform(1);
}

void r3d_PopPlainDraw() { r3d_PopTransform(); }

void r3d_PushFixedFunction() {
    r3d_PushTransform();
    r3d_Current()->fixedFunction = 1;
}

void r3d_PopFixedFunction() { r3d_PopTransform(); }

void r3d_PushProjectedTexture(const f32* matrix) {
    r3d_PushTransform();
    DrawState* d = r3d_Current();
    d->projected = d->fixedFunction = d->immediateAlpha = 1;
    // The 16 floats are copied, so the caller's matrix need not outlive the call.
    memcpy(d->texMatrix, matrix, sizeof d->texMatrix);
}

void r3d_PopProjectedTexture() {
    r3d_PopTransform();
    // The stack restores only the CPU-side settings. Stage 1 must be reset on the device too, or
    // the projection matrix would stay active for later draws.
    if (IDirect3DDevice8* dev = device()) r3d_ResetTextureStage(dev, 1);
}

void r3d_PushImmediateAlpha() {
    r3d_PushTransform();
    r3d_Current()->immediateAlpha = 1;
}

void r3d_PopImmediateAlpha() { r3d_PopTransform(); }

// Changes the defaults and the bottom entry together. Entries already pushed above keep their own
// settings until they are popped.
void r3d_ToggleFlatMaterials() {
    DrawState& d = r3d.defaults;
    if (d.ownMaterial) {
        d.ownMaterial = d.altMaterial = 0;
        d.fixed = Ghw.GetStockMaterial ? Ghw.GetStockMaterial(1) : nullptr;
    } else {
        d.ownMaterial = 1;
        d.altMaterial = 0;
        d.fixed = nullptr;
    }
    r3d.stack[0] = d;
}

i32 r3d_WaveValue(i32 kind, i32 index) {
    // Only the low four bits choose the waveform, so 0x12 reads as kind 2. The index wraps as
    // well: 300 reads step 44.
    const i32 k = kind & 15;
    // A new random number on each call; the index has no effect.
    if (k == 6) return (util_Rand() >> 4) & 255;
    switch (k) {
        case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 9: case 10: case 15:
            return r3d.wave[k][index & 255];
        default: return 0;
    }
}

void r3d_SetWantedFogMode(i32 mode) { r3d.fogWanted = mode; }

// Compares mode numbers only: editing a fog record or the colour while its mode is current sends
// nothing until fogCurrent is set to -1, as r3d_BeginFrame does.
void r3d_ApplyFogMode() {
    if (r3d.fogWanted == r3d.fogCurrent) return;
    IDirect3DDevice8* dev = device();
    const i32 mode = r3d.fogWanted;
    if (dev && (mode == 1 || mode == 2)) {
        const R3dFogRecord& f = r3d.fog[mode - 1];
        DWORD v;
        dev->SetRenderState(D3DRS_FOGTABLEMODE, f.tableMode);
        dev->SetRenderState(D3DRS_FOGVERTEXMODE, f.vertexMode);
        // Direct3D takes float render states as raw bits in a DWORD, so 1.0 must go as 0x3F800000;
        // a numeric cast would send 1.
        memcpy(&v, &f.start, 4);
        dev->SetRenderState(D3DRS_FOGSTART, v);
        memcpy(&v, &f.end, 4);
        dev->SetRenderState(D3DRS_FOGEND, v);
        memcpy(&v, &f.density, 4);
        dev->SetRenderState(D3DRS_FOGDENSITY, v);
        dev->SetRenderState(D3DRS_RANGEFOGENABLE, f.rangeFog);
    } else if (dev && (mode == 3 || mode == 4)) {
        // These modes turn off both fog formulas and differ only in colour: fixed grey for 3, the
        // stored fog colour for 4.
        dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
        if (Ghw.SetFogColor) Ghw.SetFogColor(mode == 3 ? 0xFF7F7F7Fu : r3d.fogColour);
    }
    r3d.fogCurrent = mode;
}

void r3d_ResetStateCache() {
    // Forgetting the current mode forces mode 1 to the device even if it was already the recorded
    // one.
    r3d.fogCurrent = -1;
    r3d.fogWanted = 1;
    r3d_ApplyFogMode();
}

void r3d_CreateSystemTextures() {
    if (!Ghw.CreateTextureFromPixels) return;
    static u32 ramp[64 * 8];
    // Eight equal rows of a grey ramp. The last texel is 63 * 4 = 252 in each channel, so the
    // multiplication never carries into the next channel.
    for (u32 y = 0; y < 8; ++y)
        for (u32 k = 0; k < 64; ++k) ramp[y * 64 + k] = 0xFF000000u + k * 0x040404u;
    r3d.reflectRampTexture = Ghw.CreateTextureFromPixels("ReflectRamp", ramp, 64, 8, 0, 1);
    r3d.reflectRamp = Ghw.CreateMaterial(r3d.reflectRampTexture, 0x606);
    r3d.envA[0] = Ghw.CreateMaterial(nullptr, 0x100600);
    r3d.envA[1] = Ghw.CreateMaterial(nullptr, 0x100622);
    r3d.envB[0] = Ghw.CreateMaterial2(nullptr, nullptr, 0x100600, 0);
    r3d.envB[1] = Ghw.CreateMaterial2(nullptr, nullptr, 0x100622, 0);
    u32 clip[16];
    // White texels throughout; alpha is 0 in the left two columns and 255 in the right two.
    for (u32 i = 0; i < 16; ++i) clip[i] = (i & 3) < 2 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    r3d.clipTexture = Ghw.CreateTextureFromPixels("GSysClip", clip, 4, 4, 0, 0x140003);
    r3d.clip[0] = Ghw.CreateMaterial2(r3d.clipTexture, r3d.clipTexture, 0x40630, 0);
    r3d.clip[1] = Ghw.CreateMaterial2(r3d.clipTexture, r3d.clipTexture, 0x40651, 0);
}

namespace {

// Rebuilds the static array on each call and returns it, so the pointer stays valid and the caller
// must not free it.
const EnvLight* envLights() {
    struct Src {
        f32 x, y, z;
        u8 c[4];
        f32 intensity;
        i32 exponent;
    };
    static const Src src[5] = {
        {0, -1, 0, {255, 64, 64, 0}, 0.3f, 2},
        {0, 1, 0, {0, 192, 255, 0}, 0.25f, 3},
        {-0.15f, -1, -0.2f, {128, 240, 255, 0}, 1.25f, 50},
        {-0.5f, -1, -0.65f, {128, 240, 255, 0}, 1.0f, 60},
        {-0.45f, -1, 0.5f, {128, 240, 255, 0}, 1.0f, 60},
    };
    static EnvLight lights[5];
    for (i32 i = 0; i < 5; ++i) {
        // The listed directions are not all unit length; (-0.5, -1, -0.65), for one, is about 1.29
        // long. None is zero, so the division holds.
        const f32 l = std::sqrt(src[i].x * src[i].x + src[i].y * src[i].y + src[i].z * src[i].z);
        lights[i].x = src[i].x / l;
        lights[i].y = src[i].y / l;
        lights[i].z = src[i].z / l;
        // On a little-endian machine the first light's bytes 255, 64, 64, 0 read back as
        // 0x004040FF.
        memcpy(&lights[i].colour, src[i].c, 4);  // the bytes in storage order
        lights[i].intensity = src[i].intensity;
        lights[i].exponent = src[i].exponent;
    }
    return lights;
}

}  // namespace

// Frees any earlier pair first, so calling it again does not leak.
void r3d_CreateEnvCubes() {
    r3d_FreeEnvCubes();
    r3d.cube = new GEnvCube(0);
    r3d.cube->CreateDeviceObjects();
    if (r3d_HardwareTL()) r3d_RenderEnvCube(0, 0, 0, nullptr);
    r3d.normalCube = new GEnvCube(64, 64, 0);
    r3d.normalCube->CreateDeviceObjects();
    if (r3d_HardwareTL()) r3d.normalCube->FillNormalizationMap();
}

// Device objects go before the C++ object that owns them. Walking the addresses of the two fields
// lets each be set to null, which makes a second call harmless.
void r3d_FreeEnvCubes() {
    for (GEnvCube** c : {&r3d.cube, &r3d.normalCube}) {
        if (!*c) continue;
        (*c)->ReleaseDeviceObjects();
        delete *c;
        *c = nullptr;
    }
}

// Without a draw function the position is ignored and the cube is filled from the five fixed
// lights.
void r3d_RenderEnvCube(f32 x, f32 y, f32 z, R3dCubeDrawFn draw) {
    if (!r3d.cube) return;
    if (draw) r3d.cube->RenderFace(x, y, z, draw);
    else r3d.cube->FillLightMap(envLights(), 5, 1);
}

void r3d_DrawScreenQuad(f32 width, f32 height) {
    IDirect3DDevice8* dev = device();
    if (!dev || !Ghw.DrawPrimitive) return;
    GhwVertex v[4] = {};
    // Corners in triangle-strip order: top left, top right, bottom left, bottom right.
    const f32 xy[4][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
    const f32 uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (i32 i = 0; i < 4; ++i) {
        v[i].x = xy[i][0];
        v[i].y = xy[i][1];
        v[i].z = 0.5f;
        v[i].rhw = 0.5f;
        v[i].diffuse = 0xFF606060u;
        v[i].tu0 = uv[i][0];
        v[i].tv0 = uv[i][1];
    }
    if (Ghw.ApplyMaterial && Ghw.GetStockMaterial) Ghw.ApplyMaterial(Ghw.GetStockMaterial(2), 0x300000);
    // Source times destination is added twice, giving 2 * source * destination. The vertex grey
    // 0x60 is 96/255, so before the material's own effect the screen is scaled by about 0.75. Set
    // after the material so that these factors apply to the quad.
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    Ghw.DrawPrimitive(D3DPT_TRIANGLESTRIP, v, 4);
    // Leaves ordinary alpha blending in place for the draws that follow.
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// Moves the finished frame's counts aside before zeroing, so the count getters give whole-frame
// totals even in the middle of a frame. It also makes the next fog call resend its states.
void r3d_BeginFrame() {
    R3dFrameStats& s = r3d.stats;
    s.lastPolygons = s.polygons;
    s.lastVertices = s.vertices;
    s.lastLists = s.lists;
    s.lastStrips = s.strips;
    s.polygons = s.vertices = s.lists = s.strips = 0;
    r3d.fogCurrent = -1;
    r3d_ClearAlphaQueue();
}

void r3d_GetFrameCounts(u32* polygons, u32* vertices) {
    if (polygons) *polygons = r3d.stats.lastPolygons;
    if (vertices) *vertices = r3d.stats.lastVertices;
}

void r3d_GetFrameBatches(u32* count) {
    if (count) *count = r3d.stats.lastLists + r3d.stats.lastStrips;
}

void r3d_ClearModelVariables() { memset(r3d.modelVar, 0, sizeof r3d.modelVar); }

// Read as 16.16, 46340 is about 0.7071, so the vector has a length of about 1 and lies at 45
// degrees between the first and third axes.
void r3d_GetDefaultDirection(i32* v) {
    v[0] = -46340;
    v[1] = 0;
    v[2] = 46340;
}

// For stages 0 and 1 only: any nonzero stage resets the stage 1 matrix. Each stage goes back to
// the texture coordinate set of its own number.
void r3d_ResetTextureStage(IDirect3DDevice8* dev, u32 stage) {
    if (!dev) return;
    FloatMatrix id;
    fmat_Identity(&id);
    dev->SetTransform(stage == 0 ? D3DTS_TEXTURE0 : D3DTS_TEXTURE1, r3d_D3D(&id));
    dev->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    dev->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}

void r3d_RestoreDefaultState() {
    IDirect3DDevice8* dev = device();
    if (!dev) return;
    r3d_ResetTextureStage(dev, 0);
    r3d_ResetTextureStage(dev, 1);
    // All three sources read the material, so vertex colours do not affect lighting until a later
    // draw changes them.
    dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    // White here leaves the ambient level to the material, whose ambient colour is set to the
    // scene ambient below.
    dev->SetRenderState(D3DRS_AMBIENT, 0xFFFFFF);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    D3DMATERIAL8 m{};
    setMaterialColour(&m.Diffuse, 1, 1, 1, 1);
    const f32* a = r3d_SceneAmbient();
    setMaterialColour(&m.Ambient, a[0], a[1], a[2], 0);
    dev->SetMaterial(&m);
}

void r3d_SetMirrorCulling(i32 flag) {
    r3d.mirrorCulling = flag;
    Ghw_SetCullFlip(flag);
}

void r3d_ToggleMirrorCulling() { r3d.mirrorCulling = !r3d.mirrorCulling; }

void r3d_SetPassCount(i32 count) { r3d.passCount = count; }

void r3d_SetViewMatrices(const FloatMatrix* view, const FloatMatrix* projection) {
    r3d.view = *view;
    r3d.projection = *projection;
    // The inverse is copied out at once into r3d. All three matrices are stored even when there is
    // no device to receive them.
    r3d.camera = *fmat_Inverse(view);
    if (IDirect3DDevice8* dev = device()) {
        dev->SetTransform(D3DTS_VIEW, r3d_D3D(&r3d.view));
        dev->SetTransform(D3DTS_PROJECTION, r3d_D3D(&r3d.projection));
    }
}
