// Ground grass patches and their cache.
#include "terrain/grass.h"

#include <cmath>
#include <cstring>

#include "core/fx.h"
#include "ghw/ghw.h"
#include "render/model.h"
#include "render/r3dprep.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "terrain/polytrn_maps.h"
#include "terrain/tiledata.h"

// Covers terrain cells near the camera with grass tufts and caches their geometry in slices of one
// vertex and one index buffer. grass_Init or grass_UseSet supplies the tuft model, and
// grass_CreateBuffers sizes the cache from it. grass_Update takes the cell keys, stamps the cells
// already cached and has grass_FillPatch build missing ones in the slots unused for longest.
// grass_DrawNear then finds the patches through grass_GetPatch, so a cell must pass through an
// update before it can be drawn. A key holds the row in its low half and the column in its high
// half.
GrassState grass_State;
GrassSet grass_Set;
u32 grass_Frame = 0;

namespace {

// A grid of 7 by 7; grass_FillPatch relies on that for its rows and columns.
constexpr i32 TUFTS = 49;

struct Rgb {
    i32 r, g, b;
};

// Reads one texel without filtering; positions wrap at 1024 in both directions, negative ones too.
// Placement reads the plain colour, vertex colours the tinted one. Without a map the result is
// black, which passes the bare ground tests.
Rgb texel(f32 u, f32 v, bool tinted) {
    const u32* map = polytrn_Maps.colourMap;
    if (!map) return {0, 0, 0};
    const i32 c = static_cast<i32>(std::floor(u)) & 1023, r = static_cast<i32>(std::floor(v)) & 1023;
    const u32 p = map[r * 1024 + c];
    Rgb o = {static_cast<i32>(p >> 16 & 255), static_cast<i32>(p >> 8 & 255), static_cast<i32>(p & 255)};
    if (tinted) {
        const u32 t = env_Settings.terrainRgb;
        // Divides by 256, so a tint of 255 darkens slightly: 200 becomes 199.
        o.r = o.r * static_cast<i32>(t >> 16 & 255) / 256;
        o.g = o.g * static_cast<i32>(t >> 8 & 255) / 256;
        o.b = o.b * static_cast<i32>(t & 255) / 256;
    }
    return o;
}

Rgb mean4(const Rgb* q) {
    return {(q[0].r + q[1].r + q[2].r + q[3].r) / 4, (q[0].g + q[1].g + q[2].g + q[3].g) / 4,
            (q[0].b + q[1].b + q[2].b + q[3].b) / 4};
}

// Blue above three quarters of green counts as bare: with green 100, blue from 76 up.
bool bareBlue(const Rgb& c) { return c.b > c.g - (c.g >> 2); }

// The bilinear height of the field at a field position, 16.16.
i32 fieldHeight(f32 c, f32 r) {
    const u16* f = polytrn_Ground.field;
    if (!f) return 0;
    const f32 fc = std::floor(c), fr = std::floor(r);
    // The fractions come from the unwrapped position and the indices wrap afterwards, so heights
    // run on smoothly over the field's edge.
    const f32 tc = c - fc, tr = r - fr;
    const i32 c0 = static_cast<i32>(fc) & 1023, r0 = static_cast<i32>(fr) & 1023;
    const i32 c1 = (c0 + 1) & 1023, r1 = (r0 + 1) & 1023;
    const f32 h = (f[r0 * 1024 + c0] * (1 - tc) + f[r0 * 1024 + c1] * tc) * (1 - tr) +
                  (f[r1 * 1024 + c0] * (1 - tc) + f[r1 * 1024 + c1] * tc) * tr;
    // Field values are 8.8, so times 256 gives 16.16: 2560 becomes 0xA0000, or 10.0 units.
    return static_cast<i32>(h * 256.0f);
}

// A 15-bit key part: field index, quadrant-local sample and world coordinate (16.16).
void partOf(u32 part, i32* field, i32* local, i32* world) {
    *field = static_cast<i32>(part & 1023);
    *local = static_cast<i32>(part & 511);
    i32 sector = static_cast<i32>(part >> 10 & 31);
    // The sector is a signed 5-bit number, -16 to 15. For part 0x7C05 it is 31, so -1, with local
    // sample 5; at 2 units a sample the world coordinate is (-512 + 5) * 2 = -1014 units.
    if (sector & 16) sector -= 32;
    *world = static_cast<i32>(static_cast<u32>(sector * 512 + *local) << 17);
}

i32 sectorOf(u32 part) {
    i32 sector = static_cast<i32>(part >> 10 & 31);
    return sector & 16 ? sector - 32 : sector;
}

}  // namespace

i32 grass_PatchCountFor(i32 v) {
    // With 12 vertices a tuft, a patch has 588, so 111 patches fit below 65535. With 4 vertices
    // the slot limit of 128 comes first. A model without vertices gives 0.
    const i32 per = TUFTS * v;
    if (per <= 0) return 0;
    i32 total = 0, n = 0;
    for (i32 k = 0; k < GRASS_SLOTS; k++) {
        if (total + per >= 0xFFFF) break;
        total += per;
        n++;
    }
    return n;
}

// Replaces just the description of the model. Slice sizes come from it, so grass_CreateBuffers
// must follow before the new set is used.
void grass_UseSet(const GrassSet* set) {
    if (set) grass_Set = *set;
    else memset(&grass_Set, 0, sizeof grass_Set);
}

void grass_Init(i32, i32) {
    // The flags are set for this one load and put back to 0 right after it, so later models do not
    // load with them.
    model_SetLoadMaterialFlags(0, 0x30000F);
    i32 loaded = 0;
    ModelHeader* m = model_FindOrLoad("grass1.3di", &loaded);
    model_SetLoadMaterialFlags(0, 0);
    memset(&grass_Set, 0, sizeof grass_Set);
    // A model that fails one of these checks leaves the set empty, and the rest of the grass code
    // then does nothing.
    if (m && m->lodCount > 0 && m->level[0] && m->level[0]->groups && m->level[0]->groups[0].subMeshCount > 0 &&
        m->meshType == 'M' && m->vertices) {
        const SubMesh& sm = m->level[0]->groups[0].subMeshes[0];
        const MeshPrim* prim = sm.countA > 0 ? sm.listA : sm.countB > 0 ? sm.listB : nullptr;
        // Strips are refused because the tufts' index lists are joined end to end and drawn as a
        // triangle list.
        if (prim && prim->indices && !prim->strip) {
            grass_Set.model = m;
            grass_Set.vertices = static_cast<const GrassVertex*>(m->vertices);
            grass_Set.vertexCount = m->vertexCount;
            grass_Set.indices = prim->indices;
            grass_Set.indexCount = prim->indexCount;
            grass_Set.material = prim->material;
        }
    }
    grass_CreateBuffers(0);
}

// Release existing buffers first, since their pointers are overwritten here. Without a device the
// sizes and slots are still set up, but there is nothing to draw from.
void grass_CreateBuffers(i32 set) {
    GrassState& s = grass_State;
    s.setIndex = set;
    if (!grass_Set.model && !grass_Set.vertices) return;
    s.verticesPerPatch = TUFTS * grass_Set.vertexCount;
    s.indicesPerPatch = TUFTS * grass_Set.indexCount;
    GhwCaps caps;
    memset(&caps, 0, sizeof caps);
    if (Ghw_Layer.initialised) Ghw.GetCaps(&caps);
    s.usage = caps.words[GHWCAPS_CARD21] ? D3DUSAGE_WRITEONLY : D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
    // D3DLOCK_NOOVERWRITE belongs to dynamic buffers, so the lock flags must change together with
    // the usage.
    s.lockFlags = caps.words[GHWCAPS_CARD21] ? 0 : D3DLOCK_NOOVERWRITE;
    s.patchCount = grass_PatchCountFor(grass_Set.vertexCount);
    // Marks the slots empty, so after a device loss old cells count as missing and are built
    // again.
    for (i32 p = 0; p < s.patchCount; p++) s.slots[p].key = -1;
    IDirect3DDevice8* dev = Ghw_Layer.initialised ? Ghw_GetDevice() : nullptr;
    if (!dev || s.patchCount == 0) return;
    if (FAILED(dev->CreateIndexBuffer(static_cast<u32>(s.indicesPerPatch * s.patchCount * 2), s.usage, D3DFMT_INDEX16,
                                      D3DPOOL_DEFAULT, &s.indices)))
        s.indices = nullptr;
    if (FAILED(dev->CreateVertexBuffer(static_cast<u32>(s.verticesPerPatch * s.patchCount) * sizeof(GrassVertex),
                                       s.usage, GRASS_FVF, D3DPOOL_DEFAULT, &s.vertices)))
        s.vertices = nullptr;
}

void grass_Release() {
    GrassState& s = grass_State;
    if (s.vertices) s.vertices->Release();
    if (s.indices) s.indices->Release();
    // Also zeroes patchCount, so lookups find nothing until buffers exist again. grass_Set is
    // kept, which lets grass_DeviceRestored rebuild without loading the model.
    memset(&s, 0, sizeof s);
}

void grass_FillPatch(u32 key, GrassVertex* out, u16* idx, i32* indexCount, i32* vertexCount) {
    *indexCount = *vertexCount = 0;
    // The counts are already 0 here, so the cell can hold a slot as an empty patch.
    if (key & GRASS_EMPTY_CELL) return;
    const GrassSet& g = grass_Set;
    if (!g.vertices || g.vertexCount <= 0) return;
    i32 fr = 0, qr = 0, Yw = 0, fc = 0, qc = 0, Xw = 0;
    partOf(key & 0x7FFF, &fr, &qr, &Yw);
    partOf(key >> 16 & 0x7FFF, &fc, &qc, &Xw);
    i32 tufts = 0;
    for (i32 i = 0; i < TUFTS; i++) {
        // Columns start 2.25 samples apart from 1.0, plus a random shift; a draw of 32767 adds
        // about 4.1 samples. Both position draws happen even for a tuft that is then skipped, so
        // changing their order changes the tufts that follow.
        const f32 a = static_cast<f32>(i % 7) * 2.25f + 1.0f + static_cast<f32>(fx_StdRandom()) * 0.000125f;
        const f32 b = static_cast<f32>(i / 7) * 2.25f + 1.0f + static_cast<f32>(fx_StdRandom()) * 0.000125f;
        if (tiledata_Overlaps(Xw + static_cast<i32>((a + 12.0f) * 65536.0f), Yw + static_cast<i32>((b + 10.0f) * 65536.0f),
                              6 << 16))
            continue;
        const f32 u = static_cast<f32>(fc) + a, v = static_cast<f32>(fr) + b;
        const Rgb q[4] = {texel(u, v, false), texel(u + 1, v, false), texel(u, v + 1, false), texel(u + 1, v + 1, false)};
        bool bare = false;
        for (const Rgb& c : q) bare = bare || bareBlue(c);
        if (bare) continue;
        const Rgb m = mean4(q);
        // The mean must be clearly green. With green 96, red above 90 is refused, as is red or
        // blue above 144.
        if (m.r > m.g - (m.g >> 4) || m.b > 0x90 || m.r > 0x90) continue;
        const f32 theta = static_cast<f32>(fx_StdRandom()) * 0.00019174744f;
        // The angle factor is about 2 pi / 32768, one full turn over 32768 values. The 0.5 turns
        // model units into samples of 2 units, and the doubling of x and z below undoes it, so the
        // width stays as modelled.
        const f32 s = 0.5f * std::sin(theta), k = 0.5f * std::cos(theta);
        // Counts accepted tufts instead of grid places, so skipped ones leave no gaps. The output
        // is locked write-only memory: write to it, but do not read it back.
        GrassVertex* dst = out + tufts * g.vertexCount;
        for (i32 j = 0; j < g.vertexCount; j++) {
            const GrassVertex& src = g.vertices[j];
            GrassVertex& d = dst[j];
            d = src;
            const f32 LX = a + k * src.x - s * src.z, LY = b + s * src.x + k * src.z;
            // Rows run along x and columns along z, relative to the sector's origin.
            // grass_DrawNear adds the sector's 1024-unit offset in the world matrix, so both must
            // use the same scale.
            d.x = 2.0f * (static_cast<f32>(qr) + LY);
            d.z = 2.0f * (static_cast<f32>(qc) + LX);
            const f32 cu = static_cast<f32>(fc) + LX, cv = static_cast<f32>(fr) + LY;
            const Rgb t[4] = {texel(cu - 0.5f, cv - 0.5f, true), texel(cu + 0.5f, cv - 0.5f, true),
                              texel(cu - 0.5f, cv + 0.5f, true), texel(cu + 0.5f, cv + 0.5f, true)};
            const Rgb c = mean4(t);
            d.diffuse = static_cast<u32>(c.r) << 16 | static_cast<u32>(c.g) << 8 | static_cast<u32>(c.b);
            // Starts at half the model's height and halves again for each test met, down to 1/32.
            // The tests use the tinted colour under this vertex, so one tuft can slope down toward
            // bare ground.
            f32 h = 0.5f * src.y;
            if (c.b > c.g - (c.g >> 2)) h *= 0.5f;
            if (c.r > c.g - (c.g >> 4)) h *= 0.5f;
            if (c.b > 0x90) h *= 0.5f;
            if (c.r > 0x90) h *= 0.5f;
            d.y = static_cast<f32>(fieldHeight(cu, cv)) / 65536.0f + h;
        }
        tufts++;
    }
    i32 n = 0;
    // Indices count from the patch's own first vertex; the draw adds the base vertex. They fit 16
    // bits because grass_PatchCountFor allows no patch of 65535 vertices or more.
    for (i32 t = 0; t < tufts; t++)
        for (i32 j = 0; j < g.indexCount; j++) idx[n++] = static_cast<u16>(g.indices[j] + t * g.vertexCount);
    *indexCount = g.indexCount * tufts;
    *vertexCount = g.vertexCount * tufts;
}

void grass_Update(i32 set, const u32* keys, i32 count) {
    GrassState& s = grass_State;
    if (set != 0 || !grass_Set.vertices || !s.vertices) return;
    // Counts updates and serves as the clock for slot ages.
    grass_Frame++;
    u32 fresh[GRASS_NEW_CELLS];
    i32 freshCount = 0;
    for (i32 i = 0; i < count; i++) {
        const i32 key = static_cast<i32>(keys[i]);
        bool found = false;
        for (i32 p = 0; p < s.patchCount; p++)
            if (s.slots[p].key == key) {
                // Stamping gives the slot age 0, so the search below prefers slots this update has
                // not used.
                s.slots[p].lastFrame = grass_Frame;
                found = true;
                break;
            }
        if (found) continue;
        bool listed = false;
        // A key given twice must not take two slots.
        for (i32 k = 0; k < freshCount; k++) listed = listed || fresh[k] == keys[i];
        // Cells past the list's room wait for the next update.
        if (!listed && freshCount < GRASS_NEW_CELLS) fresh[freshCount++] = keys[i];
    }
    for (i32 k = 0; k < freshCount; k++) {
        i32 pick = -1;
        u32 oldest = 0;
        for (i32 p = 0; p < s.patchCount; p++) {
            // The unsigned difference stays right when the counter wraps. On equal ages the lowest
            // slot wins, so if all were used in this update, slot 0 is given up.
            const u32 age = grass_Frame - s.slots[p].lastFrame;
            if (pick < 0 || age > oldest) {
                pick = p;
                oldest = age;
            }
        }
        if (pick < 0) return;
        GrassSlot& slot = s.slots[pick];
        BYTE* vdata = nullptr;
        BYTE* idata = nullptr;
        const u32 vstride = static_cast<u32>(s.verticesPerPatch) * sizeof(GrassVertex);
        const u32 istride = static_cast<u32>(s.indicesPerPatch) * 2;
        // Locks just the chosen slot's slice, so the other patches stay as they are.
        if (SUCCEEDED(s.vertices->Lock(static_cast<u32>(pick) * vstride, vstride, &vdata, s.lockFlags)) && vdata) {
            if (s.indices && SUCCEEDED(s.indices->Lock(static_cast<u32>(pick) * istride, istride, &idata, s.lockFlags)) &&
                idata) {
                grass_FillPatch(fresh[k], reinterpret_cast<GrassVertex*>(vdata), reinterpret_cast<u16*>(idata),
                                &slot.indexCount, &slot.vertexCount);
                slot.zero = 0;
                // Counted in indices, while the lock offset above is in bytes.
                slot.startIndex = pick * s.indicesPerPatch;
                s.indices->Unlock();
            }
            s.vertices->Unlock();
        }
        slot.key = static_cast<i32>(fresh[k]);
        slot.lastFrame = grass_Frame;
    }
}

i32 grass_GetPatch(i32 set, u32 key, GrassPatch* out) {
    const GrassState& s = grass_State;
    if (set != 0 || !grass_Set.vertices) return -1;
    for (i32 p = 0; p < s.patchCount; p++) {
        const GrassSlot& slot = s.slots[p];
        if (slot.key != static_cast<i32>(key)) continue;
        out->vertices = s.vertices;
        out->indices = s.indices;
        out->baseVertex = p * s.verticesPerPatch;
        out->vertexCount = slot.vertexCount;
        out->startIndex = slot.startIndex;
        out->indexCount = slot.indexCount;
        out->zero = 0;
        // Changes the render state as well as looking up the patch, so call it right before
        // drawing.
        if (grass_Set.material) r3d_ApplyMaterial(grass_Set.material, 0);
        return 0;
    }
    return -1;
}

void grass_ReleaseBuffers() { grass_Release(); }
// Buffers in D3DPOOL_DEFAULT must be released before the device can be reset.
void grass_DeviceLost() { grass_Release(); }
// The cache comes back empty and refills by at most GRASS_NEW_CELLS cells an update.
void grass_DeviceRestored() { grass_CreateBuffers(0); }

void grass_DrawNear(const u32* keys, i32 count, const f32* eye) {
    IDirect3DDevice8* dev = Ghw_Layer.initialised ? Ghw_GetDevice() : nullptr;
    if (!dev) return;
    for (i32 i = 0; i < count; i++) {
        GrassPatch p;
        // Cells still waiting for a slot and patches without tufts are passed over.
        if (grass_GetPatch(0, keys[i], &p) != 0 || p.indexCount <= 0 || !p.vertices || !p.indices) continue;
        const f32 rowOffset = static_cast<f32>(sectorOf(keys[i] & 0x7FFF) * 1024);
        const f32 columnOffset = static_cast<f32>(sectorOf(keys[i] >> 16 & 0x7FFF) * 1024);
        D3DMATRIX w;
        memset(&w, 0, sizeof w);
        w._11 = w._22 = w._33 = w._44 = 1.0f;
        w._41 = rowOffset;
        w._43 = columnOffset;
        dev->SetTransform(D3DTS_WORLD, &w);
        // Fades out between 64 and 192 units.
        const f32 cx = rowOffset + 2.0f * static_cast<f32>((keys[i] & 511) + 16);
        const f32 cz = columnOffset + 2.0f * static_cast<f32>((keys[i] >> 16 & 511) + 16);
        const f32 dx = cx - eye[0], dz = cz - eye[2];
        const f32 d = std::sqrt(dx * dx + dz * dz);
        // At 128 units alpha is 0.5; from 192 on it is 0 or less and the patch is not drawn. The
        // eye's height plays no part in the distance.
        const f32 alpha = d <= 64.0f ? 1.0f : 1.0f - (d - 64.0f) / 128.0f;
        if (alpha <= 0.0f) continue;
        D3DMATERIAL8 m;
        memset(&m, 0, sizeof m);
        m.Diffuse.r = m.Diffuse.g = m.Diffuse.b = 1.0f;
        m.Ambient.r = m.Ambient.g = m.Ambient.b = 1.0f;
        m.Diffuse.a = alpha;
        // Must come after grass_GetPatch, which applies the model's material; the other way round,
        // this alpha could be replaced.
        dev->SetMaterial(&m);
        dev->SetStreamSource(0, p.vertices, sizeof(GrassVertex));
        // The base vertex moves the patch's own indices to its slice of the shared vertex buffer.
        dev->SetIndices(p.indices, static_cast<u32>(p.baseVertex));
        dev->SetVertexShader(GRASS_FVF);
        dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<u32>(p.vertexCount),
                                  static_cast<u32>(p.startIndex), static_cast<u32>(p.indexCount / 3));
    }
}
