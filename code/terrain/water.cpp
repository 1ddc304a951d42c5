// The water surface: ripple, reflection and the plane drawer.
#include "terrain/water.h"

#include <cmath>
#include <cstring>

#include "core/fx.h"
#include "core/mem.h"
#include "core/pcx.h"
#include "ghw/ghw.h"
#include "ghw/ghwkinds.h"
#include "ghw/ghwreg.h"
#include "ghw/gmaterial.h"
#include "ghw/gtarget.h"
#include "platform/d3d8/d3d8.h"
#include "render/render_hooks.h"
#include "shell/config.h"
#include "shell/gameloop.h"
#include "terrain/env.h"
#include "terrain/lod_draw.h"
#include "terrain/polytrn_life.h"
#include "terrain/skydome.h"
#include "terrain/terrain_hooks.h"

// Draws a level plane, water or sky, as rows of screen-space vertices that start at the horizon
// and step toward the viewer, and makes the textures it is painted with. water_DrawPass animates
// the ripple texture, sets the depth terms for the draw range and picks material and mode by
// quality; water_DrawPlane then builds water_Rows from r3d_CurrentView and drawGroups sends them
// to the card. water_RenderReflection has to run before that pass, as its picture of the mirrored
// scene is the texture used at quality 2 and up. water_DrawForSubview draws with the depth terms
// last set.
i32 water_WaveTable[256] = {};
i32 water_WavePhase = 0;
// Below 0 the water detail of the game settings decides, see quality().
i32 water_Quality = -1;
// Three vertices a row: one end, the middle, the other end.
GhwVertex water_Rows[WATER_MAX_ROWS * 3];
i32 water_RowCount = 0;

namespace {

// One random phase a texel; its lowest bit also picks how fast that texel moves in
// water_AnimateRipple.
u8 g_phase[WATER_RIPPLE_SIDE * WATER_RIPPLE_SIDE];
bool g_rippleReady = false;
GTexture* g_sky1 = nullptr;
GTexture* g_sky2 = nullptr;
GTexture* g_ripple = nullptr;
GMaterial* g_skyMaterial = nullptr;
u32 g_skySerial = 0;  // of sky1, to know it still lives (the layer may have been restarted)
GMaterial* g_water = nullptr;
GMaterial* g_waterSky = nullptr;
GMaterial* g_sky2Alone = nullptr;
GMaterial* g_sky2Water = nullptr;
GMaterial* g_plain = nullptr;
GTarget* g_reflection = nullptr;
u32 g_texels[WATER_RIPPLE_SIDE * WATER_RIPPLE_SIDE];
i32 g_statVertices = 0, g_statTriangles = 0;
// Depth mapping terms of the current draw range and the time angle of the ripple.
f32 g_depthA = 1.0f, g_depthB = 0.2f;
u32 g_timeAngle = 0;

i32 quality() { return water_Quality >= 0 ? water_Quality : GameSettings.detail[DETAIL_WATER]; }

// The 8 x 8 pattern of white and transparent black a missing sky map gives.
GTexture* patternTexture(const char* name, u32 flags) {
    u32 px[64];
    // Row plus column decides: texel 0 is transparent, texel 1 white, and texel 8, the start of
    // the second row, white too.
    for (i32 i = 0; i < 64; i++) px[i] = ((i >> 3) + i) & 1 ? 0xFFFFFFFFu : 0x00000000u;
    return Ghw.CreateTextureFromPixels(name, px, 8, 8, 0, flags);
}

GTexture* skyTexture(const char* textureName, const char* file, u32 flags) {
    void* block = file && file[0] ? pcx_LoadImage(file, 32) : nullptr;
    // The size is checked because the loop below touches width * height * 4 bytes. An image that
    // fails gives the pattern instead.
    if (!block || g_PcxState.width <= 0 || g_PcxState.height <= 0 ||
        g_PcxState.size < static_cast<u32>(g_PcxState.width) * static_cast<u32>(g_PcxState.height) * 4) {
        if (block) mem_FreeMem(block);
        return patternTexture(textureName, flags);
    }
    u32* px = static_cast<u32*>(block);
    const u32 n = static_cast<u32>(g_PcxState.width) * static_cast<u32>(g_PcxState.height);
    for (u32 i = 0; i < n; i++) px[i] |= 0xFF000000u;
    GTexture* t = Ghw.CreateTextureFromPixels(textureName, px, static_cast<u32>(g_PcxState.width),
                                              static_cast<u32>(g_PcxState.height), 0, flags);
    mem_FreeMem(block);
    return t ? t : patternTexture(textureName, flags);
}

f32 sinNearest(u32 angle, f32* cosine) {
    i32 s = 0, c = 0;
    // The results carry 22 fraction bits: 4194304 stands for 1.0.
    fx_SinCosNearest(angle, &s, &c);
    *cosine = static_cast<f32>(c) / 4194304.0f;
    return static_cast<f32>(s) / 4194304.0f;
}

// --- the view: screen points to rays and back ---

struct PlaneView {
    f32 m[16];     // world (graphics axes) to view, row vectors
    f32 eye[3];    // graphics axes, units
    f32 focal;     // pixels
    f32 cx, cy;    // screen centre
    f32 left, top, right, bottom;
};

void viewOf(PlaneView* pv) {
    const ViewRecord& v = r3d_CurrentView;
    memcpy(pv->m, &v.view.m[0][0], sizeof pv->m);
    // World to graphics axes: x is minus world y, y is the height, z is world x. The negation is
    // done in 64 bits because the lowest i32 has no positive i32.
    pv->eye[0] = static_cast<f32>(-static_cast<i64>(v.position[1])) / 65536.0f;
    pv->eye[1] = static_cast<f32>(v.position[2]) / 65536.0f;
    pv->eye[2] = static_cast<f32>(v.position[0]) / 65536.0f;
    pv->left = static_cast<f32>(v.viewport[0]);
    pv->top = static_cast<f32>(v.viewport[1]);
    // The viewport's right and bottom are inclusive, so one is added to make right - left the
    // width.
    pv->right = static_cast<f32>(v.viewport[2] + 1);
    pv->bottom = static_cast<f32>(v.viewport[3] + 1);
    f32 fov = static_cast<f32>(v.fov) / 65536.0f;
    if (fov <= 1.0f || fov >= 179.0f) fov = 60.0f;
    const f32 w = pv->right - pv->left;
    // fov * pi / 360 is half the angle in radians: 640 pixels at 90 degrees give 320 / tan(45
    // degrees) = 320.
    pv->focal = (w / 2.0f) / std::tan(fov * 3.14159265f / 360.0f);
    pv->cx = (pv->left + pv->right) / 2.0f;
    pv->cy = (pv->top + pv->bottom) / 2.0f;
}

// The world direction (graphics axes) of the ray through a screen point; its view depth
// per unit of travel along the ray is 1.
void rayOf(const PlaneView& pv, f32 sx, f32 sy, f32* d) {
    const f32 a = (sx - pv.cx) / pv.focal, b = -(sy - pv.cy) / pv.focal;
    const f32 vdir[3] = {a, b, 1.0f};
    // The matrix takes world row vectors to the view, so its rotation is undone by the transpose,
    // hence the sum along each row. The direction is not of unit length.
    for (int r = 0; r < 3; r++) d[r] = vdir[0] * pv.m[r * 4 + 0] + vdir[1] * pv.m[r * 4 + 1] + vdir[2] * pv.m[r * 4 + 2];
}

// The ray's travel (and view depth) to the plane; a far value where it runs parallel or away.
f32 depthToPlane(const PlaneView& pv, const f32* d, f32 height) {
    // With the eye 10 above the plane and d[1] = -0.1 the travel is -10 / -0.1 = 100. The result
    // is above 0 on each path, which setDepth needs for its divisions.
    const f32 dy = d[1], dh = height - pv.eye[1];
    if (dy == 0.0f || (dh / dy) <= 0.0f) return 100000.0f;
    f32 t = dh / dy;
    return t > 100000.0f ? 100000.0f : t;
}

// --- clipping a row's line to the viewport ---

// The line through p along dir clipped to the viewport: false when it misses.
bool clipLine(const PlaneView& pv, const f32* p, const f32* dir, f32* a, f32* b) {
    // The range of t along the line is narrowed by one pair of edges after the other. A line
    // parallel to a pair has no crossing with it and is only tested for lying between. The 0.001
    // keeps the end points inside the right and bottom edges.
    f32 t0 = -1e9f, t1 = 1e9f;
    const f32 lo[2] = {pv.left, pv.top}, hi[2] = {pv.right - 0.001f, pv.bottom - 0.001f};
    for (int k = 0; k < 2; k++) {
        if (std::fabs(dir[k]) < 1e-9f) {
            if (p[k] < lo[k] || p[k] > hi[k]) return false;
            continue;
        }
        f32 ta = (lo[k] - p[k]) / dir[k], tb = (hi[k] - p[k]) / dir[k];
        if (ta > tb) std::swap(ta, tb);
        if (ta > t0) t0 = ta;
        if (tb < t1) t1 = tb;
    }
    if (t0 >= t1) return false;
    for (int k = 0; k < 2; k++) {
        a[k] = p[k] + dir[k] * t0;
        b[k] = p[k] + dir[k] * t1;
    }
    return true;
}

void setDepth(GhwVertex& v, f32 w) {
    // With g_depthB at 0.2 * g_depthA, as water_DrawPass sets it, this is 0 at depth 0.2 and
    // 0.9999695 at the draw range; nearer or farther points are clamped.
    f32 z = (w * g_depthA - g_depthB) / w;
    v.z = z < 1e-7f ? 1e-7f : z > 0.9999695f ? 0.9999695f : z;
    v.rhw = 1.0f / w;
}

i32 clampI(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }

f32& coord(GhwVertex& v, i32 c) { return c == 0 ? v.tu0 : c == 1 ? v.tv0 : c == 2 ? v.tu1 : v.tv1; }

// Groups of up to five rows, each beginning with the last row of the one before.
void drawGroups(i32 rows, i32 mode) {
    // Five rows need 4 * 6 + 3 * 2 = 30 indices. Nine rows go out as rows 0 to 4 and then 4 to 8;
    // a single row draws nothing.
    u16 indices[8 * 5];
    i32 first = 0;
    while (first + 1 < rows) {
        const i32 n = rows - first < 5 ? rows - first : 5;
        GhwVertex* g = &water_Rows[first * 3];
        // The coordinates near zero for the device's precision: by the group's middle.
        const i32 coords = mode == 3 ? 2 : 4;
        f32 shift[4] = {0, 0, 0, 0};
        for (i32 c = 0; c < coords; c++) {
            // The middle vertex is the mean of the two ends, so the ends alone give the range.
            f32 lo = 1e30f, hi = -1e30f;
            for (i32 r = 0; r < n; r++)
                for (i32 e = 0; e < 3; e += 2) {
                    const f32 x = coord(g[r * 3 + e], c);
                    lo = x < lo ? x : lo;
                    hi = x > hi ? x : hi;
                }
            // Only a whole number is taken off, which a repeating texture does not show: 1000.2 to
            // 1003.6 becomes -0.8 to 2.6 with a shift of 1001. The whole group gets one shift, so
            // its rows still fit together.
            shift[c] = std::floor((lo + hi) / 2.0f);
            for (i32 i = 0; i < n * 3; i++) coord(g[i], c) -= shift[c];
        }
        const i32 count = water_GroupIndices(n, indices);
        if (Ghw_Layer.initialised)
            Ghw.DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, g, static_cast<u32>(n * 3), indices, static_cast<u32>(count));
        g_statVertices += 3 * n;
        // Two neighbouring rows enclose two quads, so four triangles; the empty ones that join
        // pairs of rows are not counted.
        g_statTriangles += 4 * (n - 1);
        // The next group shares this one's last row.
        for (i32 c = 0; c < coords; c++)
            for (i32 i = 0; i < n * 3; i++) coord(g[i], c) += shift[c];
        first += n - 1;
    }
}

void createMaterials() {
    if (!g_ripple) return;
    g_water = Ghw.CreateMaterial(g_ripple, 0x621);
    // Materials whose sky texture is absent stay null, and water_DrawPass tests those it uses.
    if (g_sky1) g_waterSky = Ghw.CreateMaterial2(g_ripple, g_sky1, 0x20651, 2);
    if (g_sky2) {
        g_sky2Alone = Ghw.CreateMaterial(g_sky2, 0x605);
        g_sky2Water = Ghw.CreateMaterial2(g_sky2, g_ripple, 0x102065B, 7);
    }
    g_plain = Ghw.CreateMaterial(nullptr, 0x222);
}

}  // namespace

// --- the ripple ---

void water_SetupRipple() {
    i32 lo = INT32_MAX, hi = INT32_MIN;
    static i32 v[WATER_RIPPLE_SIDE * WATER_RIPPLE_SIDE];
    for (i32& x : v) {
        x = 2 * fx_Random() - 0x10000;
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    const i64 range = static_cast<i64>(hi) - lo;
    // Slightly more than the range, so that the highest value gives 255 and not 256, which would
    // wrap to 0 in a byte. For a range of 131072 the divisor is 131584 and the top is 33554432 /
    // 131584 = 255.
    const i64 div = range + (range >> 8);
    for (i32 i = 0; i < WATER_RIPPLE_SIDE * WATER_RIPPLE_SIDE; i++)
        g_phase[i] = static_cast<u8>(div > 0 ? ((static_cast<i64>(v[i]) - lo) << 8) / div : 0);
    for (i32 i = 0; i < 256; i++)
        water_WaveTable[i] = static_cast<i32>(std::trunc(std::sin(i * 2.0 * 3.14159265358979 / 256.0) * 64.0));
    g_rippleReady = true;
}

void water_AnimateRipple(u32 tick, u32* texels) {
    constexpr i32 S = WATER_RIPPLE_SIDE, M = S - 1;
    static i32 a[S * S], b[S * S];
    const u32 p = tick >> 1;
    water_WavePhase = static_cast<i32>(p);
    // The product wraps at 32 bits, so the angle comes back to 0 after 128 ticks.
    g_timeAngle = tick * 3 << 25;
    for (i32 i = 0; i < S * S; i++) {
        // Each texel runs through the sine table from its own phase, odd phases twice as fast as
        // even ones. Even ones need 128 steps of p for a round, so the whole pattern repeats after
        // 256 ticks. The values lie within 64 .. 192.
        const u32 ph = g_phase[i];
        a[i] = water_WaveTable[(ph + p * ((ph & 1) ? 2 : 1) * 2) & 255] + 128;
    }
    for (int pass = 0; pass < 2; pass++) {
        // Each texel becomes the mean of itself and its right, lower and diagonal neighbours. The
        // mask wraps at the edges so the texture tiles, which needs a side that is a power of two.
        // The second array keeps the pass from reading its own results.
        for (i32 y = 0; y < S; y++)
            for (i32 x = 0; x < S; x++)
                b[y * S + x] = (a[y * S + x] + a[y * S + ((x + 1) & M)] + a[((y + 1) & M) * S + x] +
                                a[((y + 1) & M) * S + ((x + 1) & M)]) / 4;
        memcpy(a, b, sizeof a);
    }
    for (i32 y = 0; y < S; y++)
        for (i32 x = 0; x < S; x++) {
            // A third averaging, then the distance from the middle value makes the texel darker
            // and more opaque. m = 0 gives g = 128, q = 32 and 0xDF808080; m = 64 or -64 gives g =
            // 64, q = 8 and 0xF7404040.
            const i32 m = (a[y * S + x] + a[y * S + ((x + 1) & M)] + a[((y + 1) & M) * S + x] +
                           a[((y + 1) & M) * S + ((x + 1) & M)]) / 4 - 128;
            const i32 g = 128 - (m < 0 ? -m : m);
            const i32 q = (g * g) >> 9;
            const u32 alpha = static_cast<u32>(255 - (q > 0 ? q : 0));
            const u32 c = static_cast<u32>(clampI(g, 0, 255));
            texels[y * S + x] = alpha << 24 | c << 16 | c << 8 | c;
        }
}

// --- textures and target ---

void water_CreateTextures() {
    if (!Ghw_Layer.initialised) return;
    // The sky textures are made once a run; a restarted graphics layer has let them go.
    if (g_sky1 && !GRegistry_IsLive(g_sky1, GHW_KIND_TEXTURE, g_skySerial)) g_sky1 = g_sky2 = nullptr;
    if (!g_sky1) {
        g_skyMaterial = nullptr;
        const u32 flags = GameSettings.detail[DETAIL_TEXTURE_RES] > 0 ? 0x10000 : 0;
        g_sky1 = skyTexture("sky1", env_Settings.skyMap1, flags);
        g_sky2 = skyTexture("sky2", env_Settings.skyMap2, flags);
        if (g_sky1 && g_sky2) g_skyMaterial = Ghw.CreateMaterial2(g_sky2, g_sky1, 0x20600, 2);
        // The serial tells this texture from a later object that happens to get the same address;
        // the test at the top relies on it.
        const GhwObjectHeader* h = g_sky1 ? GRegistry_Find(g_sky1, GHW_KIND_TEXTURE) : nullptr;
        g_skySerial = h ? h->serial : 0;
    }
    // The ripple texture and the materials are made anew on each call, so water_FreeTextures has
    // to run first when earlier ones exist.
    water_SetupRipple();
    water_AnimateRipple(0, g_texels);
    g_ripple = Ghw.CreateTextureFromPixels("w2a", g_texels, WATER_RIPPLE_SIDE, WATER_RIPPLE_SIDE, 0, 0x20140000);
    createMaterials();
}

void water_FreeTextures() {
    if (Ghw_Layer.initialised) {
        // The materials go before the ripple texture they use. The sky textures and g_skyMaterial
        // are left out: the next water_CreateTextures takes them up again while they live.
        GMaterial* mats[] = {g_water, g_waterSky, g_sky2Alone, g_sky2Water, g_plain};
        for (GMaterial* m : mats)
            if (m) Ghw.ReleaseMaterial(m);
        if (g_ripple) Ghw.ReleaseTexture(g_ripple);
    }
    g_water = g_waterSky = g_sky2Alone = g_sky2Water = g_plain = nullptr;
    g_ripple = nullptr;
}

void water_CreateReflectionTarget() {
    if (!Ghw_Layer.initialised || g_reflection) return;
    g_reflection = GTarget_CreateWithDepth(WATER_REFLECTION_SIDE, WATER_REFLECTION_SIDE);
}

void water_FreeReflectionTarget() {
    if (g_reflection) GTarget_Delete(g_reflection);
    g_reflection = nullptr;
}

// --- the reflection ---

void water_RenderReflection() {
    if (quality() <= 1 || env_WaterLevel == 0 || !g_reflection || !Ghw_Layer.initialised) return;
    // The drawers called below read the view from r3d_CurrentView, so it is replaced for the whole
    // render and put back at the end. A new early return in between would have to restore it too.
    ViewRecord saved = r3d_CurrentView;
    ViewRecord& v = r3d_CurrentView;
    // The camera mirrored at the water plane: the view through the reflection of the
    // world, turned upright again (pitch and roll negated); the plane drawer flips it back.
    const f32 h = static_cast<f32>(env_WaterLevel) / 65536.0f;
    f32 m[16];
    memcpy(m, &saved.view.m[0][0], sizeof m);
    // Reflect world y' about h: rows' y components negate, the translation moves.
    for (int c = 0; c < 4; c++) m[12 + c] += 2.0f * h * m[4 + c];
    // This has to follow the translation, which needs the old sign of the row. With the water at
    // 10, a point at height 4 is now seen at 2 * 10 - 4 = 16.
    for (int c = 0; c < 4; c++) m[4 + c] = -m[4 + c];
    // Mirroring the view's own y as well gives back the handedness that the first mirroring turned
    // over, so triangles keep their winding.
    for (int r = 0; r < 4; r++) m[r * 4 + 1] = -m[r * 4 + 1];
    memcpy(&v.view.m[0][0], m, sizeof m);
    // An eye at 25 over water at 10 goes to -5. The sum is formed in 64 bits because twice the
    // level can pass the i32 range.
    v.position[2] = static_cast<i32>(2 * static_cast<i64>(env_WaterLevel) - saved.position[2]);
    v.viewport[0] = v.viewport[1] = 0;
    v.viewport[2] = v.viewport[3] = WATER_REFLECTION_SIDE - 1;
    // 65 degrees in 16.16, the same angle that r3d_SetupCamera gets below; the two have to agree.
    v.fov = 0x410000;
    TerrainCamera cam;
    polytrn_FillCamera(&cam, 0.33f, static_cast<f32>(env_FogDistance) / 65536.0f, 0);
    cam.clipHeight = h - 0.1f;
    cam.waterClip = 1;
    cam.depthCap = 4;
    lod_Update(&cam);
    GTarget_Select(g_reflection, env_FogColor, 0.99997f);
    Ghw.BeginScene();
    r3d_SetViewport(0, 0, WATER_REFLECTION_SIDE, WATER_REFLECTION_SIDE);
    r3d_SetupCamera(m, 65.0f);
    r3d_RestoreDefaultState();
    skydome_Draw();
    Ghw.ApplyMaterial(Ghw.GetStockMaterial(1), 0);
    r3d_LightingOff();
    lod_Draw(&cam);
    scene_RenderReflection();
    if (g_plain) {
        Ghw.ApplyMaterial(g_plain, 0x700000);
        Ghw.SetColor(0xFF000000u);
        Ghw.SetDepth(0.1f);
        const f32 tex[4] = {0, 0, 1, 1};
        const f32 rect[4] = {0, 0, static_cast<f32>(WATER_REFLECTION_SIDE), static_cast<f32>(WATER_REFLECTION_SIDE)};
        Ghw.DrawRect(tex, rect);
    }
    Ghw.EndScene();
    GTarget_Deselect(g_reflection);
    r3d_CurrentView = saved;
}

// --- the plane drawer ---

i32 water_GroupIndices(i32 rows, u16* out) {
    // Two rows give 3 0 4 1 5 2. A third adds 2 6 to join and then 6 3 7 4 8 5, 14 indices in
    // total. The join has an even length, so the winding of the next pair stays the same. Fewer
    // than two rows give 0.
    i32 n = 0;
    for (i32 r = 0; r + 1 < rows; r++) {
        const i32 far = r * 3, near = far + 3;
        if (r > 0) {
            // Two repeated indices join the next pair of rows.
            out[n++] = static_cast<u16>(far - 1);
            out[n++] = static_cast<u16>(near);
        }
        for (i32 k = 0; k < 3; k++) {
            out[n++] = static_cast<u16>(near + k);
            out[n++] = static_cast<u16>(far + k);
        }
    }
    return n;
}

void water_DrawPlane(i32 height, u32 colour, i32 flag, f32 secondScale, i32 reflectionHeight, i32 mode) {
    // Reset first, so that a return before the rows are built leaves none. The callers use mode 1
    // for the sky plane, 2 for water without the reflection target and 3 for water with it; colour
    // counts in mode 1 alone.
    water_RowCount = 0;
    PlaneView pv;
    viewOf(&pv);
    const f32 h = static_cast<f32>(height) / 65536.0f;
    const f32 hr = static_cast<f32>(reflectionHeight) / 65536.0f;
    const f32 R = static_cast<f32>(env_FogDistance > 0 ? env_FogDistance : ENV_MAX_DRAW_RANGE) / 65536.0f;
    // 1. The horizon: where the rays run level. The world's up axis in view space gives
    // the line a x + b y + c = 0 on the screen, with (a, b) pointing below the horizon.
    const f32 up[3] = {pv.m[4], pv.m[5], pv.m[6]};  // graphics y seen from the view
    // These are the terms of d[1] from rayOf written as a function of the screen point. For a
    // level view with focal 320 and centre row 240 they are ny = -1/320 and c0 = 0.75, after
    // scaling -1 and 240: zero at row 240 and positive above it. Scaling to unit length turns the
    // value into pixels.
    f32 nx = up[0] / pv.focal, ny = -up[1] / pv.focal;
    f32 c0 = up[2] - up[0] * pv.cx / pv.focal + up[1] * pv.cy / pv.focal;
    const f32 nl = std::sqrt(nx * nx + ny * ny);
    if (nl < 1e-12f) return;  // looking straight up or down: no line to start from
    nx /= nl;
    ny /= nl;
    c0 /= nl;
    // n.s + c0 is positive where the rays climb; the plane lies toward them when it is
    // above the eye, else away from them.
    f32 dir = h > pv.eye[1] ? 1.0f : -1.0f;
    // Rows run along L, parallel to the horizon, and advance along N. In the level example with
    // the plane below the eye, N is (0, 1) and the horizon lies at 240.
    const f32 N[2] = {nx * dir, ny * dir};  // toward the plane's side, toward the viewer
    const f32 L[2] = {-N[1], N[0]};
    // The distance along N of the horizon and of the viewport's corners.
    const f32 horizon = -c0 * dir;
    const f32 corners[4][2] = {{pv.left, pv.top}, {pv.right, pv.top}, {pv.left, pv.bottom}, {pv.right, pv.bottom}};
    f32 lo = 1e30f, hi = -1e30f;
    for (const auto& c : corners) {
        const f32 d = c[0] * N[0] + c[1] * N[1];
        lo = d < lo ? d : lo;
        hi = d > hi ? d : hi;
    }
    if (hi <= horizon) return;  // the whole view lies beyond the horizon
    // The first row just below the horizon, or through the viewport's first corner
    // when the horizon lies off screen.
    f32 at = horizon + 1.0f > lo + 0.5f ? horizon + 1.0f : lo + 0.5f;
    // With flag set the rows stay 4 pixels apart. Otherwise the depth of each row sets the next
    // step to 500 / w1 within 2 .. 9: 5 pixels at depth 100, 2 from depth 250 on, so the far rows
    // lie closest.
    i32 step = 4;
    u32 rowAngle = 0;
    i32 rows = 0;
    while (rows < WATER_MAX_ROWS) {
        f32 p[2] = {N[0] * at, N[1] * at};
        f32 e1[2], e2[2];
        bool hit = clipLine(pv, p, L, e1, e2);
        // A step may jump past the last visible line. Going back pixel by pixel, but not as far as
        // the row before, places a final row at the viewport's edge instead of leaving a gap
        // there.
        for (i32 back = 1; !hit && rows > 0 && back < step; back++) {
            at -= 1.0f;
            p[0] = N[0] * at;
            p[1] = N[1] * at;
            hit = clipLine(pv, p, L, e1, e2);
        }
        if (!hit) break;
        GhwVertex* row = &water_Rows[rows * 3];
        f32 d1[3], d2[3];
        rayOf(pv, e1[0], e1[1], d1);
        rayOf(pv, e2[0], e2[1], d2);
        // A row is parallel to the horizon, so d[1] and with it the depth are the same along it
        // apart from rounding. That is why plain means serve for the middle vertex and one end is
        // enough for colour and fog.
        const f32 w1 = depthToPlane(pv, d1, h), w2 = depthToPlane(pv, d2, h);
        const f32 hit1[3] = {pv.eye[0] + d1[0] * w1, h, pv.eye[2] + d1[2] * w1};
        const f32 hit2[3] = {pv.eye[0] + d2[0] * w2, h, pv.eye[2] + d2[2] * w2};
        row[0].x = e1[0];
        row[0].y = e1[1];
        row[2].x = e2[0];
        row[2].y = e2[1];
        row[1].x = (e1[0] + e2[0]) / 2.0f;
        row[1].y = (e1[1] + e2[1]) / 2.0f;
        // The ripple repeats every 64 world units.
        row[0].tu0 = hit1[0] / 64.0f;
        row[0].tv0 = hit1[2] / 64.0f;
        row[2].tu0 = hit2[0] / 64.0f;
        row[2].tv0 = hit2[2] / 64.0f;
        row[1].tu0 = (row[0].tu0 + row[2].tu0) / 2.0f;
        row[1].tv0 = (row[0].tv0 + row[2].tv0) / 2.0f;
        setDepth(row[0], w1);
        setDepth(row[2], w2);
        setDepth(row[1], (w1 + w2) / 2.0f);
        // 4. Colour, alpha and fog, once a row.
        const f32 len2 = std::sqrt(d2[0] * d2[0] + d2[1] * d2[1] + d2[2] * d2[2]);
        // The sine of the angle between ray and plane: 0 at a grazing view, 1 straight down or up.
        const f32 k = len2 > 0.0f ? std::fabs(d2[1]) / len2 : 0.0f;
        i32 alpha = 255, grey = 0, fog = 255;
        u32 rgb = 0;
        if (mode == 1) {
            // At the full draw range 229 is taken off and 26 remains, so the plane does not fade
            // out completely. The other modes compute fog alike, mode 2 with 255 so that it
            // reaches 0 there.
            alpha = fog = clampI(255 - static_cast<i32>(std::trunc(w1 * 229.5f) / R), 0, 255);
            rgb = colour & 0xFFFFFF;
        } else if (mode == 2) {
            // Water gets more transparent and darker the steeper it is seen: k = 0 gives alpha 255
            // and grey 144, k = 1 gives alpha 80 and grey 72.
            alpha = clampI(271 - static_cast<i32>(std::trunc(k * 0.75f * 255.0f)), 0, 255);
            grey = clampI(static_cast<i32>(std::trunc((1.0f - k / 2.0f) * 144.0f)), 0, 144);
            fog = clampI(255 - static_cast<i32>(std::trunc(w1 * 255.0f) / R), 0, 255);
        } else {
            // The opposite of mode 2 for alpha: 0 at a grazing view, 153 at k = 0.5 and 255 from
            // about k = 0.84 on.
            alpha = clampI(static_cast<i32>(std::trunc(k * 1.2f * 255.0f)), 0, 255);
            grey = clampI(static_cast<i32>(std::trunc((1.0f - k) * 144.0f)), 0, 144);
            fog = clampI(255 - static_cast<i32>(std::trunc(w1 * 229.5f) / R), 0, 255);
        }
        if (mode != 1) rgb = static_cast<u32>(grey) * 0x010101u;
        for (i32 i = 0; i < 3; i++) {
            row[i].diffuse = static_cast<u32>(alpha) << 24 | rgb;
            // Direct3D takes the fog factor of such vertices from the specular alpha, where 255
            // means no fog.
            row[i].specular = static_cast<u32>(fog) << 24;
            row[i].tu1 = row[i].tv1 = 0.0f;
        }
        // 5. The second pair.
        if (mode != 3 && reflectionHeight != 0) {
            // The same rays are followed on to the second height, so the sky layer shifts against
            // the ripple as the eye moves.
            const f32 r1 = depthToPlane(pv, d1, hr), r2 = depthToPlane(pv, d2, hr);
            row[0].tu1 = (pv.eye[0] + d1[0] * r1) * secondScale;
            row[0].tv1 = (pv.eye[2] + d1[2] * r1) * secondScale;
            row[2].tu1 = (pv.eye[0] + d2[0] * r2) * secondScale;
            row[2].tv1 = (pv.eye[2] + d2[2] * r2) * secondScale;
            row[1].tu1 = (row[0].tu1 + row[2].tu1) / 2.0f;
            row[1].tv1 = (row[0].tv1 + row[2].tv1) / 2.0f;
        } else if (mode == 3) {
            // A third of the 32-bit range a row, so neighbouring rows sway out of step and every
            // third row sways alike.
            rowAngle += 0x55555555u;
            const f32 W = pv.right - pv.left, H = pv.bottom - pv.top;
            // The sway shrinks with depth: at 100 both a and s are 1, at 1000 a is 0.65 and s is
            // 0.225.
            const f32 a = std::fmin(400.0f / w1 + 0.25f, 1.0f);
            const f32 s = std::fmin(300.0f / w1 + 0.15f, 2.0f) * 0.5f;
            f32 cosine = 0.0f;
            const f32 sine = sinNearest(g_timeAngle + rowAngle, &cosine);
            const f32 du = sine * a * 0.8f / 256.0f, dv = cosine * s / 128.0f;
            for (i32 i = 0; i < 3; i++) {
                // The ripple coordinates move to the second pair before the first is overwritten,
                // because the reflection picture takes the first texture stage here. v runs upward
                // since that picture was rendered upright, and the middle vertex sways against the
                // ends.
                row[i].tu1 = row[i].tu0;
                row[i].tv1 = row[i].tv0;
                row[i].tu0 = (row[i].x - pv.left) / W + du;
                row[i].tv0 = 1.0f - s / 128.0f - (row[i].y - pv.top) / H + (i == 1 ? -dv : dv);
                // The reflection is looked up by screen position, which has to run evenly across
                // the screen, so perspective is turned off. z keeps the value from setDepth.
                row[i].rhw = 1.0f;
            }
        }
        // The scroll of the sky moves the clouds seen in the water.
        if (mode != 3 && reflectionHeight != 0) {
            // A scroll of 0x40000000 becomes 1048576 after the shift and so moves the sky by one
            // full repeat.
            const f32 scroll = static_cast<f32>(env_SkyScroll >> 10) / 1048576.0f;
            for (i32 i = 0; i < 3; i++) row[i].tu1 += scroll;
        }
        rows++;
        // 2. The next row.
        if (!flag) step = clampI(static_cast<i32>(500.0f / w1), 2, 9);
        at += static_cast<f32>(step);
    }
    water_RowCount = rows;
    drawGroups(rows, mode);
}

// --- the passes ---

void water_DrawPass(i32 n) {
    r3d_RestoreDefaultState();
    if (Ghw_Layer.initialised) Ghw_SetCullFlip(0);
    const i32 level = env_WaterLevel, cz = r3d_CurrentView.position[2];
    if (level == 0) return;
    // Pass 0 draws the surface seen from above and pass 1 from below; with the eye exactly at the
    // level neither does. A level of 0 means no water.
    if (n == 0 && cz <= level) return;
    if (n == 1 && cz >= level) return;
    if (!g_rippleReady) water_SetupRipple();
    water_AnimateRipple(gameloop_GameTick, g_texels);
    if (g_ripple && Ghw_Layer.initialised) Ghw.UpdateTexture(g_ripple, g_texels);
    const f32 R = static_cast<f32>(env_FogDistance > 0 ? env_FogDistance : ENV_MAX_DRAW_RANGE) / 65536.0f;
    // Chosen so that setDepth gives 0 at depth 0.2 and 0.9999695 at R; they have to be set before
    // water_DrawPlane.
    g_depthA = R / (R - 0.2f) * 0.9999695f;
    g_depthB = g_depthA * 0.2f;
    if (n == 0) {
        if (!g_waterSky) return;
        // The second height lies skyHeight - level below the eye wherever the camera is: with the
        // eye at 50, the sky at 1000 and the water at 10 it is -940, which is 990 below.
        const i32 h = static_cast<i32>(static_cast<i64>(cz) - (static_cast<i64>(env_Settings.skyHeight) << 16) + level);
        const i32 q = quality();
        if (q <= 0) {
            if (Ghw_Layer.initialised) Ghw.ApplyMaterial(Ghw.GetStockMaterial(2), 0x100000);
            water_DrawPlane(level, 0, 0, 1.0f / 8192.0f, h, 2);
        } else if (q == 1 || !g_reflection || !g_sky2Water) {
            Ghw.ApplyMaterial(g_waterSky, 0x100000);
            Ghw.SetAlphaRef(0x20);
            water_DrawPlane(level, 0, 0, 1.0f / 8192.0f, h, 2);
        } else {
            Ghw.ApplyMaterial(g_sky2Water, 0x500000);
            Ghw.SetAlphaRef(0x20);
            // Set after the material, whose own first texture is sky2, so that the reflection
            // takes its place.
            GTarget_SetTexture(g_reflection, 0);
            water_DrawPlane(level, 0, 0, 1.0f, 0, 3);
            Ghw.ApplyMaterial(Ghw.GetStockMaterial(1), 0);
        }
        // The wakes lie on the surface just drawn.
        wake_DrawAll();
    } else {
        if (!g_water) return;
        Ghw.ApplyMaterial(g_water, 0x100000);
        // From below there is no sky layer: reflection height 0 leaves the second coordinates at
        // 0.
        water_DrawPlane(level, 0, 1, 1.0f, 0, 2);
    }
}

void water_DrawForSubview(i32 flag) {
    r3d_RestoreDefaultState();
    r3d_LightingOff();
    if (!g_skyMaterial || !Ghw_Layer.initialised) return;
    Ghw.ApplyMaterial(g_skyMaterial, flag ? 0x200000 : 0x100000);
    const i64 sky = env_Settings.skyHeight;
    // 0xC000 is three quarters in 16.16: a sky height of 1000 puts the drawn plane at 750 and the
    // second layer at 1000.
    water_DrawPlane(static_cast<i32>(sky * 0xC000), 0xFF7F7F7F, 1, 2.0f, static_cast<i32>(sky << 16), 1);
}

void water_TakeStats(i32* vertices, i32* triangles) {
    if (vertices) *vertices = g_statVertices;
    if (triangles) *triangles = g_statTriangles;
    // The counts start again even when a pointer is null, so each call reports what was drawn
    // since the last.
    g_statVertices = g_statTriangles = 0;
}

i32 water_HorizonRow() {
    PlaneView pv;
    viewOf(&pv);
    const f32 up[3] = {pv.m[4], pv.m[5], pv.m[6]};
    if (std::fabs(up[1]) < 1e-6f) return static_cast<i32>(pv.cy);
    // The row where the ray through the centre column runs level, the same condition as in
    // water_DrawPlane. It is not clamped and may lie outside the viewport; the test above covers a
    // view without such a row.
    return static_cast<i32>(pv.cy + up[2] * pv.focal / up[1]);
}

i32 water_HorizonRowFromPitch() {
    const ViewRecord& v = r3d_CurrentView;
    PlaneView pv;
    viewOf(&pv);
    // A full turn is 2^32, read as signed: 0x20000000 is 45 degrees and puts the horizon one focal
    // length above the centre. Roll is left out, unlike in water_HorizonRow.
    const f32 pitch = static_cast<f32>(static_cast<i32>(v.angles[1])) * (6.2831853f / 4294967296.0f);
    return static_cast<i32>(pv.cy - std::tan(pitch) * pv.focal);
}

void water_ShowReflection() {
    if (!g_reflection || !Ghw_Layer.initialised || !g_plain) return;
    Ghw.ApplyMaterial(g_plain, 0);
    // g_plain has no texture of its own, so the target is set after it is applied.
    GTarget_SetTexture(g_reflection, 0);
    Ghw.SetColor(0xE0808080u);
    const f32 tex[4] = {0, 0, 1, 1};
    const f32 rect[4] = {100, 0, 356, 256};
    Ghw.DrawRect(tex, rect);
}
