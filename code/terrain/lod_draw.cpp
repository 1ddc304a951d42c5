// Level-of-detail selection, the slot buffers and the tile draw.
#include "terrain/lod_draw.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "ghw/ghw.h"
#include "ghw/gmaterial.h"
#include "platform/d3d8/d3d8.h"
#include "render/dlight.h"
#include "render/r3dstate.h"
#include "render/render_hooks.h"
#include "terrain/lod.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "terrain/polytrn_maps.h"
#include "terrain/terrain_hooks.h"
#include "terrain/tilecache.h"

// Chooses which terrain tiles to show, keeps their decoded geometry in per-level slot buffers and
// draws them. lod_Update walks a quadtree for the sectors around the camera, writes the draw list
// and the wanted keys, and has lod_FillSlots decode missing tiles into free or old slots; lod_Draw
// then goes through the same list and looks the slots up by key. Both work on lod_State, so the
// update must come first in a frame, and lod_CreateManager and lod_CreateBuffers must have run
// before tiles can appear. A tile without a slot is left out of that draw.
LodState lod_State;
LodDetail lod_Detail = {0.33f, 0.4975f, 0, 0, 0};

namespace {

constexpr f32 FAR_DEFAULT = 2000.0f;
// Must differ from any real key; 0 cannot serve, being the key of the tile at row 0, column 0.
constexpr u32 FREE_KEY = 0xFFFFFFFF;

// The selection's working values for one pass over the sectors.
struct Pass {
    const f32* view;
    f32 eye[3];
    f32 scale;
    i32 depthLimit;
    i32 mainView;
    bool predict;
    i32 budget;
    // the sector in hand
    f32 rowOffset, columnOffset;
    u32 flags;
};

inline bool sea(u32 flags) { return (flags & LOD_KEY_FLAG_SEA) != 0; }

void toView(const f32* m, f32 x, f32 y, f32 z, f32* out) {
    out[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
    out[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
    out[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
}

// Builds the tree depth first from the pool and returns null when the pool is spent, which the
// walks treat as a missing child. With a finest size of 32 the sizes run from 1024 down to 16,
// seven depths: 1 + 4 + 16 + 64 + 256 + 1024 + 4096 = 5461 nodes.
LodNode* buildNode(LodManager& m, i32 row, i32 column, i32 size, i32 depth) {
    if (m.count >= 5461) return nullptr;
    LodNode* n = &m.nodes[m.count++];
    memset(n, 0, sizeof *n);
    n->depth = static_cast<u8>(depth);
    n->row = row;
    n->column = column;
    n->size = size;
    // Nodes one step below the finest tile are never drawn; collectNear gathers them as grass
    // cells. selectNode stops at leaf nodes and so does not reach them.
    n->finer = size < m.finest ? 1 : 0;
    n->leaf = size <= m.finest ? 1 : 0;
    f32 lo = 0.0f, hi = 0.0f;
    i32 side = m.fieldSize / size;
    const u8* level = polytrn_PyramidLevel(side);
    if (level) {
        // Two bytes per cell, low and high, in half units: a high byte of 200 gives a height of
        // 100.
        const u8* cell = level + ((row / size) * side + column / size) * 2;
        lo = cell[0] * 0.5f;
        hi = cell[1] * 0.5f;
    }
    // Boxes are relative to the 512-sample quadrant at two units a sample, so a quadrant spans one
    // 1024-unit sector and one tree serves all sectors through offsets.
    n->box[0] = 2.0f * static_cast<f32>(row & 511);
    n->box[3] = n->box[0] + 2.0f * static_cast<f32>(size);
    n->box[1] = lo;
    n->box[4] = hi;
    n->box[2] = 2.0f * static_cast<f32>(column & 511);
    n->box[5] = n->box[2] + 2.0f * static_cast<f32>(size);
    for (int i = 0; i < 3; i++) n->centre[i] = 0.5f * (n->box[i] + n->box[i + 3]);
    f32 dx = n->box[3] - n->centre[0], dy = n->box[4] - n->centre[1], dz = n->box[5] - n->centre[2];
    n->radius = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (size > m.finest || (size == m.finest && !n->finer)) {
        if (size / 2 >= 1 && !n->finer) {
            i32 h = size / 2;
            // The order matters: runSelection takes the root's children by sector entry minus 1,
            // so entry 2 is the quadrant at row 512, column 0.
            n->child[0] = buildNode(m, row, column, h, depth + 1);
            n->child[1] = buildNode(m, row + h, column, h, depth + 1);
            n->child[2] = buildNode(m, row, column + h, h, depth + 1);
            n->child[3] = buildNode(m, row + h, column + h, h, depth + 1);
        }
    }
    return n;
}

// The distance from the eye to the box (sector offsets added), height against the
// centre height.
f32 boxDistance(const LodNode* n, const Pass& p, f32 centreHeight) {
    auto axis = [](f32 v, f32 lo, f32 hi) { return v < lo ? lo - v : v > hi ? v - hi : 0.0f; };
    f32 dx = axis(p.eye[0], p.rowOffset + n->box[0], p.rowOffset + n->box[3]);
    f32 dz = axis(p.eye[2], p.columnOffset + n->box[2], p.columnOffset + n->box[5]);
    f32 dy = p.eye[1] - centreHeight;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool hasKey(const u32* list, i32 count, u32 key) {
    for (i32 i = 0; i < count; i++)
        if (list[i] == key) return true;
    return false;
}

// Every finest node below n within 128 units of the eye into the near list.
void collectNear(const LodNode* n, const Pass& p) {
    LodState& s = lod_State;
    if (!n) return;
    f32 ch = sea(p.flags) ? 0.0f : n->centre[1];
    if (boxDistance(n, p, ch) > 128.0f) return;
    if (n->finer || !n->child[0]) {
        if (!n->finer) return;
        if (s.nearCount >= LOD_NEAR_LIMIT) return;
        // Unlike the tile keys, these hold the sector as well: the low ten bits are the field row,
        // the five above them the sector. Row 48 in sector 3 gives 3120; in sector -1 it wraps to
        // 31792.
        u32 row = static_cast<u32>(n->row + static_cast<i32>(p.rowOffset)) & 0x7FFF;
        u32 column = static_cast<u32>(n->column + static_cast<i32>(p.columnOffset)) & 0x7FFF;
        s.nearKeys[s.nearCount++] = (column << 16) + row + p.flags;
        return;
    }
    for (const LodNode* c : n->child) collectNear(c, p);
}

// Takes a node as one tile or hands over to its children, after testing its bounding sphere in
// view space. A normal pass writes the draw and wanted lists; a prediction pass adds wanted keys
// alone.
void selectNode(const LodNode* n, Pass& p) {
    LodState& s = lod_State;
    if (!n) return;
    const bool isSea = sea(p.flags);
    f32 ch = isSea ? 0.0f : n->centre[1];
    f32 v[3];
    toView(p.view, p.rowOffset + n->centre[0], ch, p.columnOffset + n->centre[2], v);
    const f32 depth = v[2], r = n->radius;
    if (depth - r > s.farDistance || depth + r < 0.0f) return;
    // Large nodes whose centre lies past the range are split, so that their far children can be
    // dropped one by one.
    bool force = (n->depth == 0 && depth > s.farDistance) || (n->depth == 1 && depth > s.farDistance + r / 4.0f);
    for (const f32* pl : s.manager.planes) {
        // The planes pass through the eye and have unit normals pointing inward, so this product
        // is a signed distance, and below -r the whole sphere is outside.
        f32 dist = pl[0] * v[0] + pl[1] * v[1] + pl[2] * v[2];
        if (dist < -r) return;
        // With the centre more than half a radius outside, the sphere is too loose a test for a
        // large node: its eight corners decide, and one corner inside means splitting it rather
        // than drawing it whole.
        if (dist < -r / 2.0f && n->depth < 3) {
            bool allOut = true;
            for (int c = 0; c < 8 && allOut; c++) {
                f32 y0 = isSea ? 0.0f : n->box[1], y1 = isSea ? 0.0f : n->box[4];
                f32 cx = p.rowOffset + ((c & 1) ? n->box[3] : n->box[0]);
                f32 cy = (c & 2) ? y1 : y0;
                f32 cz = p.columnOffset + ((c & 4) ? n->box[5] : n->box[2]);
                f32 w[3];
                toView(p.view, cx, cy, cz, w);
                if (pl[0] * w[0] + pl[1] * w[1] + pl[2] * w[2] >= 0.0f) allOut = false;
            }
            if (allOut) return;
            force = true;
        }
    }
    f32 d = boxDistance(n, p, ch);
    f32 near = 32.0f * p.scale;
    f32 dp = d > near ? d - near : 0.0f;
    const f32 size = static_cast<f32>(n->size);
    // force overrides the distance test but neither a leaf nor the depth limit. At scale 1 a
    // 64-sample tile is taken from dp 89.6, that is 121.6 units from the eye.
    bool take = n->leaf || (dp >= 1.4f * size * p.scale && !force) || n->depth >= p.depthLimit;
    if (!take) {
        for (const LodNode* c : n->child) selectNode(c, p);
        return;
    }
    // Morph runs from 0 to 15 as dp goes from 1.4 to 2.8 times the size. For size 64 and dp 145 it
    // is (145 - 89.6) / 89.6 * 16 = 9.89, cut to 9, and lod_GetStrip turns that into strip 4.
    i32 m = static_cast<i32>((dp - 1.4f * size) / (1.4f * size) * 16.0f);
    m = m < 0 ? 0 : m > 15 ? 15 : m;
    // No sector in the key: the same quadrant tile seen in two sectors has two draw entries but
    // one wanted key and one slot.
    u32 key = (static_cast<u32>(n->column) << 16) + static_cast<u32>(n->row) + p.flags;
    i32 level = n->depth;
    if (level >= LOD_SELECT_LEVELS) return;
    if (!p.predict) {
        if (s.drawCount < LOD_DRAW_LIMIT) {
            s.draw[s.drawCount++] = LodDrawEntry{key, level, m, p.rowOffset, p.columnOffset, n};
            s.levelDraws[level]++;
        }
        if (s.wantedCount[level] < LOD_WANTED_LIMIT && !hasKey(s.wanted[level], s.wantedCount[level], key))
            s.wanted[level][s.wantedCount[level]++] = key;
        if (lod_Detail.foliage && p.mainView && n->depth >= 3 && dp <= 128.0f) collectNear(n, p);
    } else if (p.budget > 0 && s.wantedCount[level] < LOD_WANTED_LIMIT &&
               !hasKey(s.wanted[level], s.wantedCount[level], key)) {
        s.wanted[level][s.wantedCount[level]++] = key;
        p.budget--;
    }
}

// Maps a sector number to one of 16 map entries. A mask of 0 lets the map repeat, 17 becoming 1; a
// mask of all bits above the low four clamps, 17 to 15 and -3 to 0.
i32 sectorIndex(i32 index, i32 origin, i32 mask) {
    i64 v = static_cast<i64>(index) - origin;
    if (v & mask) v = v < 0 ? 0 : 15;
    return static_cast<i32>(v & 15);
}

// The camera values every pass starts from.
void startPass(Pass& p, const TerrainCamera* r, const f32* view, const f32* eye) {
    p.view = view;
    memcpy(p.eye, eye, sizeof p.eye);
    p.scale = lod_Detail.density * r->lodScale;
    i32 limit = lod_Detail.fine ? LOD_DEPTH_MAX : LOD_DEPTH_MAX - 3;
    if (r->depthCap < limit) limit = r->depthCap;
    p.depthLimit = limit;
    p.mainView = r->mainView;
    p.predict = false;
    p.budget = 999;
}

void runSelection(Pass& p, const TerrainCamera* r) {
    // In water-clip mode the empty sectors draw nothing.
    const LodManager& m = lod_State.manager;
    if (!m.nodes) return;
    const LodNode* root = &m.nodes[0];
    const PolytrnGround& g = polytrn_Ground;
    // Six sectors, starting 2.5 sectors before the eye, reach at least 2560 units either way,
    // beyond the default range of 2000. The shift rounds down, also below zero: eye 5000 starts at
    // sector 2, eye 0 at -3.
    i32 firstRow = (static_cast<i32>(p.eye[0]) - 2560) >> 10;
    i32 firstColumn = (static_cast<i32>(p.eye[2]) - 2560) >> 10;
    for (i32 i = 0; i < 6; i++)
        for (i32 j = 0; j < 6; j++) {
            i32 sr = firstRow + i, sc = firstColumn + j;
            i32 entry = g.sectorMap[sectorIndex(sr, g.originY, g.wrapMaskY)][sectorIndex(sc, g.originX, g.wrapMaskX)];
            p.rowOffset = static_cast<f32>(sr * 1024);
            p.columnOffset = static_cast<f32>(sc * 1024);
            if (entry >= 1 && entry <= 4) {
                p.flags = 0;
                selectNode(root->child[entry - 1], p);
            } else if (!r->waterClip) {
                p.flags = LOD_KEY_FLAG_SEA;
                selectNode(root->child[0], p);
            }
        }
}

LodBuffer* bufferOf(i32 level) {
    if (level < 0 || level >= LOD_BUFFER_LEVELS) return nullptr;
    return &lod_State.buffers[level];
}

void setMaterial(IDirect3DDevice8* dev, f32 value) {
    D3DMATERIAL8 m;
    memset(&m, 0, sizeof m);
    m.Diffuse = D3DCOLORVALUE{value, value, value, 1.0f};
    m.Ambient = m.Diffuse;
    dev->SetMaterial(&m);
}

void drawStrip(IDirect3DDevice8* dev, const LodBuffer& b, i32 firstVertex, const LodStrip& st) {
    if (st.count <= 0) return;
    dev->SetStreamSource(0, b.vertices, sizeof(TileVertex));
    // The slot's first vertex is the base added to the indices, which lets a slot hold indices
    // counted from the tile's own vertex 0.
    dev->SetIndices(b.indices, static_cast<UINT>(firstVertex));
    // A strip of 10 indices gives 8 triangles, a list of 12 gives 4; a strip of 2 or fewer comes
    // to 0 or less and is not drawn.
    i32 triangles = st.flag ? st.count - 2 : st.count / 3;
    if (triangles <= 0) return;
    dev->DrawIndexedPrimitive(st.flag ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLELIST, 0,
                              static_cast<UINT>(b.verticesPerSlot), static_cast<UINT>(st.first),
                              static_cast<UINT>(triangles));
    lod_State.triangles += triangles;
}

}  // namespace

i32 lod_CreateManager(i32 fieldSize, i32 finest) {
    lod_DestroyManager();
    LodManager& m = lod_State.manager;
    if (fieldSize != 1024 || finest < 1) return -1;
    m.nodes = static_cast<LodNode*>(
        mem_GetMemGroupEx(5461 * sizeof(LodNode), 16, 0, "PolyTrn LOD Nodes", POLYTRN_GROUP));
    if (!m.nodes) return -1;
    m.count = 0;
    m.fieldSize = fieldSize;
    m.finest = finest;
    buildNode(m, 0, 0, fieldSize, 0);
    // Four side planes of the view, with half angles of 32.5 degrees across and 27.5 up and down.
    // They are fixed here, not taken from the camera passed to lod_Update.
    const f32 a = 32.5f * 3.14159265f / 180.0f, b = 27.5f * 3.14159265f / 180.0f;
    const f32 planes[4][3] = {{std::cos(a), 0.0f, std::sin(a)},
                              {-std::cos(a), 0.0f, std::sin(a)},
                              {0.0f, -std::cos(b), std::sin(b)},
                              {0.0f, std::cos(b), std::sin(b)}};
    memcpy(m.planes, planes, sizeof planes);
    lod_State.farDistance = FAR_DEFAULT;
    // Free cache entries carry frame 0: from the first update on they are older than the
    // previous frame.
    lod_State.tileFrame = 1;
    return 0;
}

void lod_DestroyManager() {
    LodManager& m = lod_State.manager;
    if (m.nodes) mem_FreeMem(m.nodes);
    m.nodes = nullptr;
    m.count = 0;
    // Draw entries point at nodes in the freed pool, so the list has to be emptied with it.
    lod_State.drawCount = 0;
    lod_State.nearCount = 0;
    lod_State.haveLast = 0;
}

// The slot count is limited by 3 * 4^level, by the detail fraction (12 to 24), by LOD_MAX_SLOTS
// and by the buffer's vertex total, kept below 65535. Level 1 at fraction 1 gets at most 12; with
// 5000 vertices a slot no level passes 13, as 14 * 5000 is 70000.
i32 lod_SlotCount(i32 level, i32 verticesPerSlot, f32 fraction) {
    if (fraction < 0.0f) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    i64 cap = 3;
    for (i32 i = 0; i < level && cap < 1000; i++) cap *= 4;
    i64 n = 12 + static_cast<i64>(12.0f * fraction);
    if (cap < n) n = cap;
    if (n > LOD_MAX_SLOTS) n = LOD_MAX_SLOTS;
    if (verticesPerSlot <= 0) return 0;
    i32 slots = 0;
    while (slots < n && static_cast<i64>(slots + 1) * verticesPerSlot < 0xFFFF) slots++;
    return slots;
}

// Sizes the slots from the largest tile of the level, so the PolyData must be loaded before this
// call, and the buffers made again after another file is read.
void lod_CreateBuffers(f32 fraction) {
    lod_ReleaseBuffers();
    if (fraction < 0.0f) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    lod_State.detailFraction = fraction;
    IDirect3DDevice8* dev = Ghw_Layer.initialised ? Ghw_GetDevice() : nullptr;
    GhwCaps caps;
    memset(&caps, 0, sizeof caps);
    if (Ghw_Layer.initialised) Ghw.GetCaps(&caps);
    const bool plain = caps.words[GHWCAPS_CARD21] != 0;
    for (i32 l = 0; l < LOD_BUFFER_LEVELS; l++) {
        LodBuffer& b = lod_State.buffers[l];
        b.level = l;
        for (LodSlot& s : b.slots) {
            s.key = FREE_KEY;
            s.stamp = 0;
            s.strips = 0;
            s.inUse = 0;
        }
        if (!lod_LevelExists(l) || !dev) continue;
        b.verticesPerSlot = lod_MaxVertices(l);
        b.indicesPerSlot = lod_MaxIndices(l);
        i32 n = lod_SlotCount(l, b.verticesPerSlot, fraction);
        if (n <= 0 || b.indicesPerSlot <= 0) continue;
        b.usage = plain ? D3DUSAGE_WRITEONLY : (D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
        // No-overwrite locking belongs to dynamic buffers; a static one is locked without flags.
        b.lockFlags = plain ? 0 : D3DLOCK_NOOVERWRITE;
        u32 vbytes = static_cast<u32>(n) * static_cast<u32>(b.verticesPerSlot) * sizeof(TileVertex);
        u32 ibytes = static_cast<u32>(n) * static_cast<u32>(b.indicesPerSlot) * 2;
        if (FAILED(dev->CreateIndexBuffer(ibytes, b.usage, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &b.indices)) ||
            FAILED(dev->CreateVertexBuffer(vbytes, b.usage, LOD_TILE_FVF, D3DPOOL_DEFAULT, &b.vertices))) {
            // A level whose buffers failed draws nothing.
            if (b.indices) b.indices->Release();
            b.indices = nullptr;
            b.vertices = nullptr;
            continue;
        }
        // Set after both buffers exist, so a nonzero slotCount means both pointers are there.
        b.slotCount = n;
        b.vertexBytes = vbytes;
        b.indexBytes = ibytes;
        Ghw_MemAlloc(GHW_MEM_INDEX_BUFFER, ibytes);
        Ghw_MemAlloc(GHW_MEM_VERTEX_BUFFER, vbytes);
    }
}

void lod_ReleaseBuffers() {
    for (LodBuffer& b : lod_State.buffers) {
        if (b.vertices) b.vertices->Release();
        if (b.indices) b.indices->Release();
        if (b.vertices && b.indices) {
            Ghw_MemFree(GHW_MEM_VERTEX_BUFFER, b.vertexBytes);
            Ghw_MemFree(GHW_MEM_INDEX_BUFFER, b.indexBytes);
        }
        memset(&b, 0, sizeof b);
        // The memset left the keys at 0, which is a real tile's key, so the slots are marked free
        // again.
        for (LodSlot& s : b.slots) s.key = FREE_KEY;
    }
}

// Brings the wanted tiles of one level into its slots: it marks those already there, then decodes
// up to mostNew missing ones and returns how many it decoded. Keys that find no slot are left out,
// and a repeated key is decoded once.
i32 lod_FillSlots(i32 level, const u32* keys, i32 count, i32 mostNew) {
    LodBuffer* b = bufferOf(level);
    if (!b) return 0;
    b->frame++;
    b->fills = 0;
    if (b->slotCount <= 0 || !b->vertices || !b->indices) return 0;
    const LodLevel* lv = lod_GetLevel(level);
    for (i32 i = 0; i < b->slotCount; i++) b->slots[i].inUse = 0;
    u32 missing[LOD_WANTED_LIMIT * 2];
    i32 missingCount = 0;
    // All keys are matched before any slot is given away; otherwise an early missing key could
    // evict a tile that a later key still needs.
    for (i32 k = 0; k < count; k++) {
        bool found = false;
        for (i32 i = 0; i < b->slotCount; i++)
            if (b->slots[i].key == keys[k]) {
                b->slots[i].inUse = 1;
                b->slots[i].stamp = b->frame;
                found = true;
                break;
            }
        if (!found && !hasKey(missing, missingCount, keys[k]) && missingCount < LOD_WANTED_LIMIT * 2)
            missing[missingCount++] = keys[k];
    }
    if (missingCount > mostNew) missingCount = mostNew < 0 ? 0 : mostNew;
    i32 fills = 0;
    for (i32 k = 0; k < missingCount; k++) {
        // The oldest slot not wanted this frame: a slot in use is about to be drawn.
        i32 pick = -1;
        u32 age = 0;
        for (i32 i = 0; i < b->slotCount; i++) {
            if (b->slots[i].inUse) continue;
            // Unsigned subtraction keeps the ages right when the frame counter wraps. Slots not
            // yet filled have stamp 0, so they are older than those filled since.
            u32 a = b->frame - b->slots[i].stamp;
            if (pick < 0 || a > age) {
                pick = i;
                age = a;
            }
        }
        if (pick < 0) break;
        LodSlot& s = b->slots[pick];
        BYTE* data = nullptr;
        const u32 vstride = static_cast<u32>(b->verticesPerSlot) * sizeof(TileVertex);
        if (FAILED(b->vertices->Lock(static_cast<u32>(pick) * vstride, vstride, &data, b->lockFlags)) || !data)
            continue;
        lod_DecodeVertices(lv, missing[k], reinterpret_cast<TileVertex*>(data));
        b->vertices->Unlock();
        // Must follow the vertex decoding, which moves the shared reader.
        lod_BeginStrips(lv, missing[k]);
        const u32 istride = static_cast<u32>(b->indicesPerSlot) * 2;
        data = nullptr;
        if (FAILED(b->indices->Lock(static_cast<u32>(pick) * istride, istride, &data, b->lockFlags)) || !data) {
            // The vertices already belong to the new tile while the indices are still the old
            // one's, so the slot must not be found under either key.
            s.key = FREE_KEY;
            continue;
        }
        u16* out = reinterpret_cast<u16*>(data);
        i32 at = 0;
        s.strips = LOD_STRIPS;
        for (i32 j = 0; j < LOD_STRIPS; j++) {
            i32 m = 0, x = 0, f = 0;
            lod_ReadStrip(out + at, &m, &x, &f);
            if (at + m > b->indicesPerSlot) m = 0;
            // The strip's start counts from the beginning of the whole index buffer: slot 2 with
            // 600 indices a slot and 150 already written gives 1350.
            s.strip[j] = LodStrip{pick * b->indicesPerSlot + at, m, x, f};
            at += m;
        }
        b->indices->Unlock();
        s.key = missing[k];
        s.stamp = b->frame;
        s.inUse = 1;
        fills++;
    }
    b->fills = fills;
    return fills;
}

i32 lod_GetStrip(i32 level, u32 key, i32 morph, IDirect3DVertexBuffer8** vertices, IDirect3DIndexBuffer8** indices,
                 i32* firstVertex, LodStrip* strip) {
    LodBuffer* b = bufferOf(level);
    if (!b || b->slotCount <= 0) return -1;
    for (i32 i = 0; i < b->slotCount; i++) {
        const LodSlot& s = b->slots[i];
        if (s.key != key) continue;
        i32 index = (8 * morph) / 16;
        if (index > 7) index = 7;
        if (index < 0) index = 0;
        if (vertices) *vertices = b->vertices;
        if (indices) *indices = b->indices;
        if (firstVertex) *firstVertex = i * b->verticesPerSlot;
        if (strip) *strip = s.strip[index];
        return 0;
    }
    return -1;
}

i32 lod_GetBufferStats(i32 level, i32* fills, i32* slots, i32* vertexBytes, i32* verticesPerSlot, i32* indexBytes) {
    LodBuffer* b = bufferOf(level);
    if (!b) return -1;
    if (fills) *fills = b->fills;
    if (slots) *slots = b->slotCount;
    if (vertexBytes) *vertexBytes = static_cast<i32>(b->vertexBytes);
    if (verticesPerSlot) *verticesPerSlot = b->verticesPerSlot;
    if (indexBytes) *indexBytes = static_cast<i32>(b->indexBytes);
    return 0;
}

// Level -1 returns the triangle total and resets it. A level out of range gives -1, which
// polytrn_GetInfoText uses to end its loop.
i32 lod_GetDrawStats(i32 level) {
    if (level == -1) {
        i32 t = lod_State.triangles;
        lod_State.triangles = 0;
        return t;
    }
    if (level < 0 || level > LOD_DEPTH_MAX) return -1;
    return lod_State.levelDraws[level];
}

u32 lod_TakeTextureBinds() {
    u32 n = lod_State.textureBinds;
    lod_State.textureBinds = 0;
    return n;
}

u32 lod_TakeTextureRenders() {
    u32 n = lod_State.textureRenders;
    lod_State.textureRenders = 0;
    return n;
}

void lod_ClearStats() { memset(lod_State.levelDraws, 0, sizeof lod_State.levelDraws); }

void lod_Update(const TerrainCamera* r) {
    LodState& s = lod_State;
    if (!r) return;
    s.tileFrame++;
    if (r->drawRange > 0.0f) s.farDistance = r->drawRange;
    s.drawCount = 0;
    s.nearCount = 0;
    memset(s.wantedCount, 0, sizeof s.wantedCount);
    s.filled = 0;
    Pass p;
    startPass(p, r, r->view, r->position);
    runSelection(p, r);
    i32 fills = 0;
    for (i32 l = 0; l < LOD_SELECT_LEVELS; l++)
        if (s.wantedCount[l] > 0) fills += lod_FillSlots(l, s.wanted[l], s.wantedCount[l], 999);
    s.filled = fills;
    // Prediction waits for an update that decoded nothing, so its upload does not add to that of
    // newly visible tiles.
    if (fills == 0 && s.haveLast) {
        bool slow = true;
        for (int i = 0; i < 3; i++)
            if (std::fabs(r->position[i] - s.lastPosition[i]) >= 2.0f) slow = false;
        if (slow) {
            s.predictions++;
            bool done = false;
            for (i32 k = 1; k <= 7 && !done; k++) {
                f32 view[16], eye[3];
                for (int i = 0; i < 16; i++) view[i] = r->view[i] + static_cast<f32>(k) * (r->view[i] - s.lastView[i]);
                for (int i = 0; i < 3; i++)
                    eye[i] = r->position[i] + static_cast<f32>(k) * (r->position[i] - s.lastPosition[i]);
                Pass q;
                startPass(q, r, view, eye);
                q.predict = true;
                // The wanted lists still hold this frame's keys, and predicted ones are appended.
                // lod_FillSlots therefore marks the current tiles as in use, and a predicted tile
                // cannot push them out.
                runSelection(q, r);
                for (i32 l = 0; l < LOD_SELECT_LEVELS && !done; l++) {
                    if (s.wantedCount[l] <= 0) continue;
                    // At most one tile is decoded ahead per update; the first success ends the
                    // look-ahead.
                    i32 n = lod_FillSlots(l, s.wanted[l], s.wantedCount[l], 1);
                    if (n > 0) {
                        s.predicted += n;
                        done = true;
                    }
                }
            }
        }
    }
    if (!r->noTexture)
        for (i32 i = 0; i < s.drawCount; i++) {
            const LodDrawEntry& e = s.draw[i];
            tilecache_Compose(e.level, e.key, static_cast<i32>(e.rowOffset), static_cast<i32>(e.columnOffset));
        }
    if (s.nearCount > 0) grass_Update(0, s.nearKeys, s.nearCount);
    memcpy(s.lastView, r->view, sizeof s.lastView);
    memcpy(s.lastPosition, r->position, sizeof s.lastPosition);
    s.haveLast = 1;
}

// Draws the list left by the last lod_Update. A tile gets a base pass and, where the camera's
// flags allow, a detail pass and one pass per light found near its box; state changed on the way
// is put back for the next tile.
void lod_Draw(const TerrainCamera* r) {
    LodState& s = lod_State;
    if (!r || !Ghw_Layer.initialised) return;
    IDirect3DDevice8* dev = Ghw_GetDevice();
    if (!dev) return;
    if (r->drawRange > 0.0f) s.farDistance = r->drawRange;
    const PolytrnMaps& maps = polytrn_Maps;
    if (r->waterClip) {
        // Stage 1 turns camera-space positions into the height above the clip plane:
        // u = world height + 0.5 - clip height, which the 4-texel clip texture steps at 0.5.
        D3DMATRIX inv;
        memset(&inv, 0, sizeof inv);
        f32 v[16];
        memcpy(v, r->view, sizeof v);
        // The view matrix is a rotation and a translation: its inverse is the transpose
        // with the translation turned back.
        f32 R[3][3] = {{v[0], v[4], v[8]}, {v[1], v[5], v[9]}, {v[2], v[6], v[10]}};
        f32 t[3] = {v[12], v[13], v[14]};
        f32 m[16] = {};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) m[i * 4 + j] = R[i][j];
        for (int j = 0; j < 3; j++) m[12 + j] = -(t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j]);
        m[15] = 1.0f;
        f32* o = &inv._11;
        for (int i = 0; i < 4; i++) {
            // Moves the world height column into u and clears v, as positions are row vectors
            // multiplied from the left. With the clip height at 10, ground at 10 gets u 0.5 and
            // ground at 9.5 gets 0.
            o[i * 4 + 0] = m[i * 4 + 1];
            o[i * 4 + 1] = 0.0f;
        }
        o[12] += 0.5f - r->clipHeight;
        o[13] = 0.5f;
        dev->SetTransform(D3DTS_TEXTURE1, &inv);
        dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1 | D3DTSS_TCI_CAMERASPACEPOSITION);
        // Heights more than half a unit from the plane fall outside 0 to 1; clamping gives them
        // the edge texel, where wrapping would repeat the step.
        dev->SetTextureStageState(1, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
        dev->SetTextureStageState(1, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
        Ghw.SetAlphaRef(0x80);
    }
    Ghw_SetCullFlip(1);
    dev->SetVertexShader(LOD_TILE_FVF);
    for (i32 i = 0; i < s.drawCount; i++) {
        const LodDrawEntry& e = s.draw[i];
        IDirect3DVertexBuffer8* vb = nullptr;
        IDirect3DIndexBuffer8* ib = nullptr;
        i32 firstVertex = 0;
        LodStrip strip;
        if (lod_GetStrip(e.level, e.key, e.morph, &vb, &ib, &firstVertex, &strip) != 0) continue;
        const LodBuffer& b = s.buffers[e.level];
        s.levelDraws[e.level]++;
        D3DMATRIX world;
        memset(&world, 0, sizeof world);
        world._11 = world._22 = world._33 = world._44 = 1.0f;
        // Tile vertices are relative to their quadrant, so the sector offset is applied here and
        // one slot can be drawn in several sectors.
        world._41 = e.rowOffset;
        world._43 = e.columnOffset;
        dev->SetTransform(D3DTS_WORLD, &world);
        if (r->wireframe) dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
        // Copied because the node is shared by all sectors; adding the offset to the node's own
        // box would shift it for good.
        f32 corners[6];
        for (int c = 0; c < 3; c++) {
            corners[c] = e.node->box[c];
            corners[c + 3] = e.node->box[c + 3];
        }
        corners[0] += e.rowOffset;
        corners[3] += e.rowOffset;
        corners[2] += e.columnOffset;
        corners[5] += e.columnOffset;
        // The tile's box in world axes (x = graphics z, y = -graphics x, z = graphics y).
        const i32 boxMin[3] = {static_cast<i32>(corners[2] * 65536.0f), static_cast<i32>(-corners[3] * 65536.0f),
                               static_cast<i32>(corners[1] * 65536.0f)};
        // Values are 16.16 fixed point, so 1.5 becomes 98304. Negating x swaps its ends: the
        // smaller world y comes from corners[3], the larger from corners[0].
        const i32 boxMax[3] = {static_cast<i32>(corners[5] * 65536.0f), static_cast<i32>(-corners[0] * 65536.0f),
                               static_cast<i32>(corners[4] * 65536.0f)};
        dlight_EnableForBox(boxMin, boxMax);
        i32 lightCount = 0;
        const u16* lights = maps.vertexStreams ? dlight_CollectInBox(boxMin, boxMax, &lightCount) : nullptr;
        const i32 ro = static_cast<i32>(e.rowOffset), co = static_cast<i32>(e.columnOffset);
        {
            if (!r->noTexture) lod_BindTileTexture(e.level, e.key, ro, co, 1, r->waterClip);
            f32 scale = e.level < 7 && maps.levelScale[e.level] > 0.0f ? maps.levelScale[e.level] : 1.0f;
            setMaterial(dev, maps.pixelShaders ? 0.5f : scale);
            drawStrip(dev, b, firstVertex, strip);
            if (!r->noTexture && !r->waterClip) {
                // The detail pass adds to the first: it fogs toward black, so a distant
                // tile ends in the fog colour once rather than twice.
                Ghw.SetFogColor(0);
                lod_BindTileTexture(e.level, e.key, ro, co, 2, 0);
                f32 c = e.level < 7 && maps.levelColour[e.level][0] > 0.0f ? maps.levelColour[e.level][0] : 1.0f;
                setMaterial(dev, c);
                drawStrip(dev, b, firstVertex, strip);
                Ghw.SetFogColor(r3d.fogColour);
            }
        }
        // The lights' passes add to the lit tile rather than replace it: a light over the
        // ground brightens it instead of blacking out everything but its own glow.
        if (lightCount > 0 && !r->waterClip) {
            // The shader form (per-pixel normals from the detail bump map, the light's
            // direction from the renderer's normalisation cube) where the card has it.
            const bool shaded = maps.pixelShaders && dlight.pixelShader && dlight.shaderAdditive && r3d.normalCube;
            for (i32 k = 0; k < lightCount; k++) {
                if (shaded) dlight_ApplyTerrainPassPS(lights[k], 0, maps.detailBump);
                else dlight_ApplyTerrainPass(lights[k], 0);
                drawStrip(dev, b, firstVertex, strip);
            }
            // Puts the stages' coordinate sources back, sets 0 and 1 for the first two stages and
            // 0 for the others, so the light passes do not disturb the next tile's textures.
            for (u32 st = 0; st < 4; st++) {
                dev->SetTextureStageState(st, D3DTSS_TEXCOORDINDEX, st < 2 ? st : 0);
                dev->SetTextureStageState(st, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
            }
            dev->SetPixelShader(0);
        }
        if (r->wireframe) dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    }
    Ghw_SetCullFlip(0);
    // The near cells' grass after the tiles.
    if (r->mainView && s.nearCount > 0) grass_DrawNear(s.nearKeys, s.nearCount, r->position);
    // Undoes the stage 1 clip setup; left in place, the camera-space coordinates would carry over
    // to whatever is drawn next with that stage.
    if (r->waterClip) {
        dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        dev->SetTextureStageState(1, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
        dev->SetTextureStageState(1, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    }
}

// The lines are 80 characters: longer names are cut.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
// Needs room for 32 lines; the macro drops further ones. The upload figures are kept in statics
// and grow over all calls, so they cover the whole run and not the last frame.
void polytrn_GetInfoText(char (*lines)[80], i32* lineWidth, i32* lineCount) {
    static u32 calls = 0, fillCalls = 0, fillSum = 0, fillMax = 0, histogram[8] = {};
    i32 n = 0;
#define line(...) \
    do {                                                \
        if (n < 32) snprintf(lines[n++], 80, __VA_ARGS__); \
    } while (0)
    const LodHeader* h = lod_GetHeader();
    if (h) {
        line("Terrain Name:   %s", h->name);
        line("Created By:     %s", h->author);
    } else {
        line("Terrain Name:   ?");
        line("Created By:     ?");
    }
    line("%s", "");
    long draws = 0, slots = 0, fills = 0, vk = 0, ik = 0;
    for (i32 l = 0; lod_GetDrawStats(l) >= 0; l++) {
        i32 f = 0, sl = 0, vb = 0, vps = 0, ib = 0;
        lod_GetBufferStats(l, &f, &sl, &vb, &vps, &ib);
        long d = lod_GetDrawStats(l);
        line("LOD %ld:  %2ld/%2ld   %2ld   %5ldk(%ld)  %5ldk", static_cast<long>(l), d, static_cast<long>(sl),
             static_cast<long>(f), static_cast<long>(vb / 1024), static_cast<long>(vps), static_cast<long>(ib / 1024));
        draws += d;
        slots += sl;
        fills += f;
        vk += vb / 1024;
        ik += ib / 1024;
    }
    line("Total:   %2ld/%3ld   %2ld    %5ldk      %5ldk", draws, slots, fills, vk, ik);
    line("%s", "");
    line("Triangles Rendered: %ld", static_cast<long>(lod_State.triangles));
    line("%s", "");
    calls++;
    if (fills > 0) {
        fillCalls++;
        fillSum += static_cast<u32>(fills);
        if (static_cast<u32>(fills) > fillMax) fillMax = static_cast<u32>(fills);
        // Entries 1 to 7 count calls with exactly that many fills, entry 0 those with 8 or more: 5
        // fills go to entry 5, 12 to entry 0.
        histogram[fills < 8 ? fills : 0]++;
    }
    line("Upload:    %ld avg     %ld max", static_cast<long>(fillCalls ? fillSum / fillCalls : 0),
         static_cast<long>(fillMax));
    // Shares are of all calls, those without fills included, so they need not add up to 100. calls
    // was raised above, which keeps the first call from dividing by 0.
    for (i32 k = 1; k <= 7; k++)
        line("#%02ld:  %ld %%", static_cast<long>(k), static_cast<long>(histogram[k] * 100 / calls));
    line(">08:  %ld %%", static_cast<long>(histogram[0] * 100 / calls));
    if (lineWidth) *lineWidth = 80;
    if (lineCount) *lineCount = n;
#undef line
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
