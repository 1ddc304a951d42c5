// Tile texture cache, burn marks and the tile texture binds.
#include "terrain/tilecache.h"

#include <cstring>

#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/gmaterial.h"
#include "ghw/gtarget.h"
#include "core/fmat.h"
#include "platform/d3d8/d3d8.h"
#include "render/model.h"
#include "render/r3dcam.h"
#include "render/r3ddraw.h"
#include "render/r3dnode.h"
#include "render/r3dprep.h"
#include "render/r3dstate.h"
#include "render/tex.h"
#include "terrain/lod_draw.h"
#include "terrain/polytrn_maps.h"
#include "terrain/tiledata.h"
#include "terrain/tilestrip.h"
#include "world/dcb.h"

// Keeps a fixed set of render targets, each holding the finished picture of one terrain tile: base
// colour, decals, burn marks and decoration shadows flattened into one texture. tilecache_Compose
// draws a tile into the longest unused target unless it is cached already, and lod_BindTileTexture
// finds it again by level, key and offsets. Both stamp the entry with the frame number, which
// protects it from being reused too soon. Burn marks live in a list beside the entries, and adding
// one frees the tiles it meets so that they are composed afresh. tilecache_CreateTargets has to
// come first, since an entry without a target is neither found nor filled.
TileCache tilecache_Cache;

// The index is the texture number stored in a mark: 0 to 2 are picked at random, 4 belongs to kind
// 8. The null slot gets no material, and drawMarks skips a mark without one.
const char* const tilecache_BurnNames[TILECACHE_BURN_TEXTURES] = {"trscrch1.tga", "trscrch2.tga", "trscrch3.tga",
                                                                   nullptr, "qburn01.tga"};

namespace {

constexpr u32 BURN_MATERIAL_FLAGS = 0x300628;
constexpr u32 COLOUR_APPLY = 0x1700000;
constexpr u32 DECAL_APPLY = 0x700000;
// Marks an entry that holds no tile. All bits are set, the sea flag included, so test for it
// before reading flags or a position from a key.
constexpr u32 FREE_KEY = 0xFFFFFFFF;

// The visual marks draw from a generator of their own (the standard library's sequence),
// so that an explosion's mark never moves the simulation's numbers.
u32 g_seed = 1;
// Returns 0..32767. From the seed 1 the first step gives 2745024, whose upper half is 41, so a
// first random scorch takes texture 41 % 3 = 2.
i32 visualRand() {
    g_seed = g_seed * 214013u + 2531011u;
    return static_cast<i32>((g_seed >> 16) & 0x7FFF);
}

// The target and the offsets stay; level -1 keeps ordinary lookups from matching. Frame 0 makes
// the entry look old, so tilecache_Compose tends to reuse it first.
void freeEntry(TileCacheEntry& e) {
    e.level = -1;
    e.key = FREE_KEY;
    e.frame = 0;
}

// A tile's world extent: x from x0 to x0 + size, map rows from y0 to y0 + size.
struct Extent {
    // Whole world units, not 16.16. Map rows grow southward, so row r lies at world y = -r and y0
    // is the north edge.
    i64 x0, y0, size;
};

// The key holds the row in bits 0..9 and the column in bits 16..25, in steps of 2 units. Bit 9 of
// each only selects the map quadrant and is masked off; the offsets then place the tile in the
// world. Level 4, column 522 and offset 0 give x0 = 2 * 10 = 20 and size 128.
Extent extentOf(i32 level, u32 key, i32 rowOffset, i32 columnOffset) {
    i64 row = key & 1023, column = (key >> 16) & 1023;
    return Extent{2 * (column & 511) + columnOffset, 2 * (row & 511) + rowOffset, static_cast<i64>(2048 >> level)};
}

// Closed intervals, in 16.16 world coordinates.
bool meets(const TileCacheEntry& e, i64 x0, i64 y0, i64 x1, i64 y1) {
    // Free entries have no extent, and the shared sea entry stands for many places at once and
    // carries no marks, so neither can meet a rectangle.
    if (e.key == FREE_KEY || e.level < 0 || (e.key & LOD_KEY_FLAG_SEA)) return false;
    Extent t = extentOf(e.level, e.key, e.rowOffset, e.columnOffset);
    i64 tx0 = t.x0 << 16, tx1 = (t.x0 + t.size) << 16;
    // Negating the rows swaps the order: y0 = 40 with size 128 gives north -40 and south -168.
    i64 north = (-t.y0) << 16, south = (-t.y0 - t.size) << 16;
    return x0 <= tx1 && x1 >= tx0 && y0 <= north && y1 >= south;
}

void freeMeeting(i64 x0, i64 y0, i64 x1, i64 y1) {
    for (TileCacheEntry& e : tilecache_Cache.entries)
        if (meets(e, x0, y0, x1, y1)) freeEntry(e);
}

// The half sizes hx and hy are 16.16. Once the list holds TILECACHE_MARKS marks a further one is
// not stored. Freeing the tiles is what makes a mark show, because a cached tile is not redrawn.
void addMark(i32 texture, i32 x, i32 y, i32 hx, i32 hy) {
    TileCache& c = tilecache_Cache;
    i64 x0 = static_cast<i64>(x) - hx, y0 = static_cast<i64>(y) - hy, x1 = static_cast<i64>(x) + hx,
        y1 = static_cast<i64>(y) + hy;
    if (c.markCount < TILECACHE_MARKS)
        c.marks[c.markCount++] = BurnMark{texture, static_cast<i32>(x0), static_cast<i32>(y0), static_cast<i32>(x1),
                                          static_cast<i32>(y1)};
    freeMeeting(x0, y0, x1, y1);
}

// Flat sea tiles share one entry.
void normalise(i32& level, u32& key, i32& ro, i32& co) {
    if (key & LOD_KEY_FLAG_SEA) {
        level = 0;
        key = LOD_KEY_FLAG_SEA;
        ro = co = 0;
    }
}

void drawDecals(const Extent& t, u32 colour) {
    const TileStrip& a = tilestrip_Atlas;
    const TileData& d = tiledata_Data;
    if (!a.material || !d.block || a.cellsPerRow <= 0) return;
    // Pixels per world unit. With a side of 128 pixels, a 2048 unit tile gives 1/16, so a 16 unit
    // decal covers a single pixel; a 128 unit tile gives 1.
    const f32 k = static_cast<f32>(TILECACHE_SIDE) / static_cast<f32>(t.size);
    bool applied = false;
    const i64 tx0 = t.x0 << 16, tx1 = (t.x0 + t.size) << 16, ty0 = t.y0 << 16, ty1 = (t.y0 + t.size) << 16;
    for (u32 i = 0; i < d.count; i++) {
        TileEntry e = tiledata_GetEntry(i);
        // The square covers x .. x + 16 and map rows -y .. -y + 16.
        i64 ex = e.x, ey = -static_cast<i64>(e.y);
        if (ex > tx1 || ex + (16 << 16) < tx0 || ey > ty1 || ey + (16 << 16) < ty0) continue;
        // The material is applied at the first decal that meets the tile, so a tile without decals
        // causes no state change.
        if (!applied) {
            Ghw.ApplyMaterial(a.material, DECAL_APPLY);
            Ghw.SetDepth(0.5f);
            applied = true;
        }
        f32 sx = static_cast<f32>(ex - tx0) / 65536.0f * k, sy = static_cast<f32>(ey - ty0) / 65536.0f * k;
        f32 side = 16.0f * k;
        // The cell number runs along the atlas rows: cell 10 with 8 cells per row is column 2, row
        // 1.
        i32 cu = e.cell % a.cellsPerRow, cv = e.cell / a.cellsPerRow;
        f32 tex[4] = {static_cast<f32>(cu) * a.cellWidth, static_cast<f32>(cv) * a.cellHeight,
                      static_cast<f32>(cu + 1) * a.cellWidth, static_cast<f32>(cv + 1) * a.cellHeight};
        f32 screen[4] = {sx, sy, sx + side, sy + side};
        tilestrip_DrawCell(tex, screen, colour, e.orientation);
    }
}

// Marks are drawn in list order, so newer ones lie over older ones. The half flag halves the white
// modulating colour, in step with the halved tint of the base.
void drawMarks(const Extent& t, bool half) {
    const TileCache& c = tilecache_Cache;
    const f32 k = static_cast<f32>(TILECACHE_SIDE) / static_cast<f32>(t.size);
    const i64 tx0 = t.x0 << 16, tx1 = (t.x0 + t.size) << 16;
    const i64 north = (-t.y0) << 16, south = (-t.y0 - t.size) << 16;
    i32 last = -1;
    for (i32 i = 0; i < c.markCount; i++) {
        const BurnMark& m = c.marks[i];
        if (m.texture < 0 || m.texture >= TILECACHE_BURN_TEXTURES || !c.burnMaterial[m.texture]) continue;
        if (m.x0 > tx1 || m.x1 < tx0 || m.y0 > north || m.y1 < south) continue;
        // Consecutive marks of one texture share a single material apply; -1 matches no texture,
        // so the first mark drawn applies its own.
        if (m.texture != last) {
            Ghw.ApplyMaterial(c.burnMaterial[m.texture], DECAL_APPLY);
            Ghw.SetColor(half ? 0xFF808080 : 0xFFFFFFFF);
            Ghw.SetDepth(0.5f);
            last = m.texture;
        }
        f32 tex[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        // World y grows northward and pixel rows grow southward, hence the subtraction from 128,
        // which has to equal TILECACHE_SIDE. The mark's y0 is its south edge, so screen[1] is the
        // lower edge and texture row 0 lies there.
        f32 screen[4] = {static_cast<f32>(m.x0 - tx0) / 65536.0f * k,
                         128.0f - static_cast<f32>(m.y0 - south) / 65536.0f * k,
                         static_cast<f32>(m.x1 - tx0) / 65536.0f * k,
                         128.0f - static_cast<f32>(m.y1 - south) / 65536.0f * k};
        Ghw.DrawRect(tex, screen);
    }
}

// Whether a decoration casts a shadow onto the tile: in use, shown, with a model (its
// damaged one when shown and there is one) whose circle around the decoration meets
// the tile's square.
ModelHeader* shadowModel(const dcb& o, const Extent& t) {
    if (!o.typeIndex || (o.flags & DCB_HIDDEN)) return nullptr;
    ModelHeader* m = (o.flags & DCB_HUSK) && o.huskModel ? o.huskModel : o.model;
    if (!m || !m->level[0]) return nullptr;
    const f64 x0 = static_cast<f64>(t.x0), x1 = static_cast<f64>(t.x0 + t.size);
    const f64 north = static_cast<f64>(-t.y0), south = static_cast<f64>(-t.y0 - t.size);
    const f64 x = o.place.x / 65536.0, y = o.place.y / 65536.0, r = m->boundingRadius / 65536.0;
    // The point of the square nearest to the decoration, found by clamping each axis. With x0 = 0,
    // x1 = 128 and a decoration at x = 130 level with the tile, the distance is 2, so a radius of
    // 5 reaches it. Comparing squares avoids a root.
    const f64 nx = x < x0 ? x0 : x > x1 ? x1 : x, ny = y < south ? south : y > north ? north : y;
    const f64 dx = x - nx, dy = y - ny;
    return dx * dx + dy * dy <= r * r ? m : nullptr;
}

// The device states a model draw sets behind the graphics layer's back (fog, lighting,
// texture coordinates) and the camera of the view, kept across the decoration shadows
// so that the composition and the passes that follow draw as they would without them.
const D3DRENDERSTATETYPE kKeptStates[] = {D3DRS_FOGTABLEMODE, D3DRS_FOGVERTEXMODE, D3DRS_FOGSTART,   D3DRS_FOGEND,
                                          D3DRS_FOGDENSITY,   D3DRS_RANGEFOGENABLE, D3DRS_FOGCOLOR,  D3DRS_LIGHTING,
                                          D3DRS_AMBIENT};
const D3DTEXTURESTAGESTATETYPE kKeptStageStates[] = {D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS};
constexpr i32 KEPT = sizeof kKeptStates / sizeof kKeptStates[0];
constexpr i32 KEPT_STAGE = sizeof kKeptStageStates / sizeof kKeptStageStates[0];

// Holds texture stages 0 and 1, and both the device's transforms and the renderer's own copies of
// the view and camera, which have to go back together.
struct KeptStates {
    DWORD rs[KEPT];
    DWORD ts[2][KEPT_STAGE];
    D3DMATRIX view, projection;
    FloatMatrix r3dView, r3dCamera;
};

// Has to run before the ground projection and the shadow lights are set, or it would save those
// instead of the scene's values.
void keepStates(IDirect3DDevice8* dev, KeptStates* k) {
    for (i32 i = 0; i < KEPT; i++) dev->GetRenderState(kKeptStates[i], &k->rs[i]);
    for (DWORD st = 0; st < 2; st++)
        for (i32 i = 0; i < KEPT_STAGE; i++) dev->GetTextureStageState(st, kKeptStageStates[i], &k->ts[st][i]);
    dev->GetTransform(D3DTS_VIEW, &k->view);
    dev->GetTransform(D3DTS_PROJECTION, &k->projection);
    k->r3dView = r3d.view;
    k->r3dCamera = r3d.camera;
}

void restoreStates(IDirect3DDevice8* dev, const KeptStates& k) {
    for (i32 i = 0; i < KEPT; i++) dev->SetRenderState(kKeptStates[i], k.rs[i]);
    for (DWORD st = 0; st < 2; st++)
        for (i32 i = 0; i < KEPT_STAGE; i++) dev->SetTextureStageState(st, kKeptStageStates[i], k.ts[st][i]);
    dev->SetTransform(D3DTS_VIEW, &k.view);
    dev->SetTransform(D3DTS_PROJECTION, &k.projection);
    r3d.view = k.r3dView;
    r3d.camera = k.r3dCamera;
    // The renderer sends its fog mode again when it next draws; the layer sends every
    // state of its own again at its next apply.
    r3d.fogCurrent = -1;
    Ghw_Device.m_shadow.force = 1;
}

// The decorations standing on the tile drawn into the shadow target from straight above,
// sheared along the sun, and washed to a shade; whether any was drawn.
bool drawDecorationShadows(const Extent& t) {
    TileCache& c = tilecache_Cache;
    if (!c.shadowTarget) return false;
    // The tile's centre: the decorations are drawn about it, standing at height 0.
    const i64 cx = (t.x0 << 16) + (t.size << 15), cy = -(t.y0 << 16) - (t.size << 15);
    IDirect3DDevice8* dev = Ghw_GetDevice();
    if (!dev) return false;
    bool begun = false, ownScene = false;
    KeptStates kept;
    const LightSet saved = r3d_Lights.set;
    // Static, so the array takes no stack space; the function must therefore not be entered twice
    // at the same time.
    static FloatMatrix nodes[R3D_NODE_MATRICES];
    for (u32 i = 0; i < dcb_DecorationCount && i < DCB_DECORATIONS; i++) {
        dcb& o = dcb_Decorations[i];
        ModelHeader* m = shadowModel(o, t);
        if (!m) continue;
        if (!begun) {
            keepStates(dev, &kept);
            if (GTarget_Select(c.shadowTarget, 0xFFFFFFFF, 0.99995f) != 0) return false;
            ownScene = Ghw.BeginScene() == GHW_OK;
            Ghw.SetColor(0xFF808080);
            Ghw.SetDepth(0.5f);
            const f32 sun[3] = {0.0f, 1.0f, 0.7f};
            r3d_SetupGroundProjection(sun, static_cast<f32>(t.size) * 0.5f);
            LightSet one;
            // Zeroing the whole set first leaves the half strength sun as the only light switched
            // on.
            memset(&one, 0, sizeof one);
            one.sunOn = 1;
            one.sun[0] = one.sun[1] = one.sun[2] = 0.5f;
            r3d_SetLights(&one);
            begun = true;
        }
        // A copy is moved, so the decoration itself keeps its place. Height is dropped because the
        // projection takes the ground as the plane z = 0.
        Placement p = o.place;
        p.x = static_cast<i32>(p.x - cx);
        p.y = static_cast<i32>(p.y - cy);
        p.z = 0;
        FloatMatrix w;
        fmat_FromPlacement(&w, &p);
        RModel* level = m->level[0];
        // Each node gets the object's own matrix, so no separate movement of parts shows in the
        // shadow.
        for (FloatMatrix& n : nodes) n = w;
        if (level->flags & RMODEL_SKINNED) r3d_DrawSkinnedObject(level, nodes);
        else r3d_DrawObject(level, nodes);
    }
    if (!begun) return false;
    // Queued geometry has to be drawn while the shadow target, its lights and the ground
    // projection are still in force; later it would land in another picture.
    r3d_FlushAlphaQueue();
    r3d_SetLights(&saved);
    // A translucent white wash over the silhouettes: a shade, not black.
    if (GMaterial* m2 = Ghw.GetStockMaterial(2)) Ghw.ApplyMaterial(m2, GMAT_SCREEN_SPACE);
    // Alpha 0xB0 is about 0.69, so with ordinary blending a black silhouette rises to about 176 of
    // 255 while white stays white.
    Ghw.SetColor(0xB0FFFFFF);
    Ghw.SetDepth(0.5f);
    const f32 tex[4] = {0.0f, 0.0f, 1.0f, 1.0f}, rect[4] = {0.0f, 0.0f, 256.0f, 256.0f};
    Ghw.DrawRect(tex, rect);
    if (ownScene) Ghw.EndScene();
    GTarget_Deselect(c.shadowTarget);
    restoreStates(dev, kept);
    return true;
}

}  // namespace

// Tiles already composed keep their old tint until they are composed again, as nothing is freed
// here.
void polytrn_SetTint(u32 rgb) {
    tilecache_Cache.tint = (rgb & 0xFFFFFF) | 0xFF000000;
    // The mask drops the bit that the shift carries into the next lower channel: 0x80FF01 becomes
    // 0x407F80 and then 0x407F00, each channel halved and rounded down.
    tilecache_Cache.halfTint = ((rgb >> 1) & 0x7F7F7F) | 0xFF000000;
}

// Half sizes are 16.16: kind 1 covers 2 by 2 units, kinds 2 and 7 cover 8 by 8, and kind 8 covers
// 24 by 40 with its own texture. Other kinds leave no mark.
void polytrn_AddScorch(i32 x, i32 y, i32 kind) {
    switch (kind) {
        case 1: addMark(visualRand() % 3, x, y, 0x10000, 0x10000); break;
        case 2:
        case 7: addMark(visualRand() % 3, x, y, 0x40000, 0x40000); break;
        case 8: addMark(4, x, y, 0xC0000, 0x140000); break;
        default: break;
    }
}

// The caller's 16.16 half size replaces the fixed ones, so kind 8 becomes square here and kinds 1,
// 2 and 7 behave alike.
void polytrn_AddScorchSized(i32 x, i32 y, i32 kind, i32 halfSize) {
    switch (kind) {
        case 1:
        case 2:
        case 7: addMark(visualRand() % 3, x, y, halfSize, halfSize); break;
        case 8: addMark(4, x, y, halfSize, halfSize); break;
        default: break;
    }
}

void polytrn_RemoveScorches(const i32* a, const i32* b) {
    if (!a || !b) return;
    // The corners may come in any order; meets expects the smaller coordinate first on both axes.
    i64 x0 = a[0] < b[0] ? a[0] : b[0], x1 = a[0] < b[0] ? b[0] : a[0];
    i64 y0 = a[1] < b[1] ? a[1] : b[1], y1 = a[1] < b[1] ? b[1] : a[1];
    freeMeeting(x0, y0, x1, y1);
}

// Frees the previous set first, so it can be called repeatedly. A texture that fails to load
// leaves its material null, and marks using it are skipped. The mark list starts empty afterwards.
void polytrn_LoadBurnTextures() {
    TileCache& c = tilecache_Cache;
    polytrn_FreeBurnTextures();
    for (i32 i = 0; i < TILECACHE_BURN_TEXTURES; i++) {
        if (!tilecache_BurnNames[i] || !Ghw_Layer.initialised) continue;
        c.burn[i] = tex_LoadCached(tilecache_BurnNames[i], 0, 0);
        if (c.burn[i]) c.burnMaterial[i] = Ghw.CreateMaterial(c.burn[i], BURN_MATERIAL_FLAGS);
    }
    c.markCount = 0;
}

void polytrn_FreeBurnTextures() {
    TileCache& c = tilecache_Cache;
    for (i32 i = 0; i < TILECACHE_BURN_TEXTURES; i++) {
        if (Ghw_Layer.initialised) {
            // The material was created from the texture, so it is released first. With the layer
            // down, only the pointers are cleared.
            if (c.burnMaterial[i]) Ghw.ReleaseMaterial(c.burnMaterial[i]);
            if (c.burn[i]) Ghw.ReleaseTexture(c.burn[i]);
        }
        c.burnMaterial[i] = nullptr;
        c.burn[i] = nullptr;
    }
}

// Returns the entry index or -1. The arguments are copies, so a caller that goes on to store the
// identity has to normalise its own.
i32 tilecache_Find(i32 level, u32 key, i32 ro, i32 co) {
    TileCache& c = tilecache_Cache;
    normalise(level, key, ro, co);
    for (i32 i = 0; i < TILECACHE_ENTRIES; i++) {
        const TileCacheEntry& e = c.entries[i];
        if (e.target && e.level == level && e.key == key && e.rowOffset == ro && e.columnOffset == co) return i;
    }
    return -1;
}

// Call it before binding the tile. A cached tile only has its frame renewed; when every target was
// in use in this or the last frame nothing is composed, and the bind falls back to the stock
// material.
void tilecache_Compose(i32 level, u32 key, i32 ro, i32 co) {
    TileCache& c = tilecache_Cache;
    const u32 frame = lod_State.tileFrame;
    i32 found = tilecache_Find(level, key, ro, co);
    normalise(level, key, ro, co);
    if (found >= 0) {
        c.entries[found].frame = frame;
        return;
    }
    // The oldest entry not used in this or the previous frame.
    i32 pick = -1;
    u32 age = 1;
    for (i32 i = 0; i < TILECACHE_ENTRIES; i++) {
        const TileCacheEntry& e = c.entries[i];
        if (!e.target) continue;
        // Unsigned subtraction keeps the age right when the counter wraps. At frame 10 an entry
        // stamped 9 has age 1 and is kept, one stamped 8 qualifies with 2, and one stamped 5 beats
        // it.
        u32 a = frame - e.frame;
        if (a > age) {
            pick = i;
            age = a;
        }
    }
    if (pick < 0) return;
    TileCacheEntry& e = c.entries[pick];
    e.level = level;
    e.key = key;
    e.rowOffset = ro;
    e.columnOffset = co;
    e.frame = frame;
    c.compositions++;
    lod_State.textureRenders++;
    if (!Ghw_Layer.initialised) return;
    const PolytrnMaps& maps = polytrn_Maps;
    const bool sea = (key & LOD_KEY_FLAG_SEA) != 0;
    const bool half = maps.halfTint != 0;
    // Drawn before the tile's target is selected, because the shadows need a target of their own.
    // Sea tiles skip them.
    const bool shadows = lod_Detail.shadows && !sea && drawDecorationShadows(extentOf(level, key, ro, co));
    if (GTarget_Select(e.target, 0xFF000000u | 0xE000u | key, 0.99995f) != 0) return;
    // The frame's level-of-detail update composes before the frame's scene is opened, and
    // the device draws nothing outside a scene: the composition opens its own. Inside an
    // open scene it draws in that one and leaves it open.
    const bool ownScene = Ghw.BeginScene() == GHW_OK;
    IDirect3DDevice8* dev = Ghw_GetDevice();
    DWORD minFilter = D3DTEXF_LINEAR;
    dev->GetTextureStageState(0, D3DTSS_MINFILTER, &minFilter);
    const u32 tint = half ? c.halfTint : c.tint;
    Ghw.SetColor(tint);
    Ghw.SetDepth(0.5f);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    const i32 row = static_cast<i32>(key & 1023), column = static_cast<i32>((key >> 16) & 1023);
    // Bit 9 of the column adds 2 and bit 9 of the row adds 1: column 600, row 100 is quadrant 2,
    // with local column 88.
    const i32 quadrant = (column >= 512 ? 2 : 0) + (row >= 512 ? 1 : 0);
    GMaterial* colour = maps.colourSingle[quadrant];
    if (colour) {
        Ghw.ApplyMaterial(colour, COLOUR_APPLY);
        // A texel covers 2 world units, so the span is half the tile's size. Level 4 from local
        // column 88 reads 88/512 to 152/512. Sea tiles keep all coordinates at 0 and take one
        // colour throughout.
        const f32 n = static_cast<f32>(1024 >> level);
        f32 tex[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (!sea) {
            tex[0] = static_cast<f32>(column & 511) / 512.0f;
            tex[1] = static_cast<f32>(row & 511) / 512.0f;
            tex[2] = (static_cast<f32>(column & 511) + n) / 512.0f;
            tex[3] = (static_cast<f32>(row & 511) + n) / 512.0f;
        }
        f32 screen[4] = {0.0f, 0.0f, 128.0f, 128.0f};
        Ghw.DrawRect(tex, screen);
    }
    // Only red, green and blue are written from here on, so decals, marks and shadows leave the
    // alpha laid down by the base colour untouched.
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    if (!sea) {
        Extent t = extentOf(level, key, ro, co);
        drawDecals(t, tint);
        drawMarks(t, half);
    }
    if (shadows && maps.shadow) {
        dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        Ghw.ApplyMaterial(maps.shadow, 0);
        // Comes after the material, whose apply could otherwise replace the texture in stage 0.
        GTarget_SetTexture(c.shadowTarget, 0);
        Ghw.SetColor(half ? 0xFF808080 : 0xFFFFFFFF);
        Ghw.SetDepth(0.5f);
        const f32 tex[4] = {0.0f, 0.0f, 1.0f, 1.0f}, screen[4] = {0.0f, 0.0f, 128.0f, 128.0f};
        Ghw.DrawRect(tex, screen);
        dev->SetTextureStageState(0, D3DTSS_MINFILTER, minFilter);
    }
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    if (ownScene) Ghw.EndScene();
    GTarget_Deselect(e.target);
}

// A water clip takes precedence over the pass number, and passes other than 1 and 2 use the base
// material. The tile's texture goes in after the material, and the new stamp keeps the entry from
// being reused in this frame and the next.
void lod_BindTileTexture(i32 level, u32 key, i32 ro, i32 co, i32 pass, i32 waterClip) {
    const PolytrnMaps& maps = polytrn_Maps;
    lod_State.textureBinds++;
    GMaterial* stock = Ghw.GetStockMaterial(1);
    Ghw.ApplyMaterial(stock, 0);
    GMaterial* m = waterClip ? maps.clipMaterial : pass == 1 ? maps.firstPass : pass == 2 ? maps.pass2 : maps.base;
    if (m) Ghw.ApplyMaterial(m, 0);
    i32 i = tilecache_Find(level, key, ro, co);
    if (i >= 0) {
        TileCacheEntry& e = tilecache_Cache.entries[i];
        GTarget_SetTexture(e.target, 0);
        e.frame = lod_State.tileFrame;
    } else {
        Ghw.ApplyMaterial(stock, 0);
    }
}

// Releases any earlier targets first, so a repeated call leaks none. All entries start free, and
// with the layer down they stay without targets.
void tilecache_CreateTargets() {
    TileCache& c = tilecache_Cache;
    tilecache_ReleaseTargets();
    if (!Ghw_Layer.initialised) return;
    for (TileCacheEntry& e : c.entries) {
        e.target = GTarget_CreateWithDepth(TILECACHE_SIDE, TILECACHE_SIDE);
        freeEntry(e);
        e.rowOffset = e.columnOffset = TILECACHE_NEVER;
    }
    // The side has to match the 256 pixel rectangle that drawDecorationShadows washes over the
    // whole target.
    c.shadowTarget = GTarget_CreateWithDepth(256, 256);
    c.compositions = 0;
}

// The pointers are cleared even when the layer is already down, so a later call does not delete a
// target twice.
void tilecache_ReleaseTargets() {
    TileCache& c = tilecache_Cache;
    for (TileCacheEntry& e : c.entries) {
        if (e.target && Ghw_Layer.initialised) GTarget_Delete(e.target);
        e.target = nullptr;
        freeEntry(e);
        e.rowOffset = e.columnOffset = TILECACHE_NEVER;
    }
    if (c.shadowTarget && Ghw_Layer.initialised) GTarget_Delete(c.shadowTarget);
    c.shadowTarget = nullptr;
}

// Forgets the marks as well as the tiles but keeps the targets, so composing can go on at once.
void tilecache_Reset() {
    tilecache_Cache.markCount = 0;
    for (TileCacheEntry& e : tilecache_Cache.entries) freeEntry(e);
}

// Unlike tilecache_Reset it keeps the marks, which are drawn again as the tiles are recomposed.
void tilecache_InvalidateAll() {
    for (TileCacheEntry& e : tilecache_Cache.entries) freeEntry(e);
}
