// Height field, shadow map, min/max pyramid and the ground queries. Every query is
// integer fixed point: 64-bit products, arithmetic shifts, 32-bit wrapping sums.
#include "terrain/polytrn_ground.h"

#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "render/render_hooks.h"
#include "shell/main.h"

// Turns a depth map into a 16-bit height field, derives a shadow map and a min/max pyramid from
// it, and answers height, slope, shadow and line queries. polytrn_UseConfig has to run before the
// build, since the scale it stores goes into the samples. The field comes first because the other
// two are computed from it. A query negates y to get a map row, finds the sector under the point
// and reads the quadrant its entry selects. The line tests repeat that lookup along a march, and
// polytrn_IntersectSegment sharpens the hit with the step left in lastStep.
PolytrnGround polytrn_Ground;

namespace {

// 1024.0 in 16.16, so coordinate >> 26 is a sector number and the low 26 bits are the position
// inside that sector.
constexpr i32 SECTOR = 0x4000000;
constexpr i32 SECTOR_MASK = 0x3FFFFFF;
constexpr i32 SIDE = POLYTRN_FIELD_SIDE;

// Wrapping 32-bit arithmetic, as the fixed-point code relies on.
inline i32 add(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
inline i32 sub(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
inline i32 neg(i32 a) { return static_cast<i32>(0u - static_cast<u32>(a)); }
inline i32 low32(i64 v) { return static_cast<i32>(static_cast<u64>(v)); }

struct Sector {
    i32 entry;  // 0: no ground
    i32 rowBase, columnBase;  // 0 or 512
};

// A mask of 0 lets the number wrap, and -16 clamps it to the edge of the 16-sector map. With
// origin 0, sector 17 becomes 1 with wrap and 15 without, and sector -1 becomes 15 with wrap and 0
// without.
i32 sectorIndex(i32 coordinate, i32 origin, i32 mask) {
    i64 s = static_cast<i64>(coordinate >> 26) - origin;
    if (s & mask) s = s < 0 ? 0 : 15;
    return static_cast<i32>(s & 15);
}

// Entry - 1 holds two bits: bit 0 picks the lower half of the rows, bit 1 the right half of the
// columns. Entry 3 gives q = 2, so column base 512 and row base 0. For entry 0, q is -1 and both
// bases come out as 512, so callers have to test entry before using them.
Sector sectorAt(i32 X, i32 Y) {
    const PolytrnGround& g = polytrn_Ground;
    i32 sx = sectorIndex(X, g.originX, g.wrapMaskX);
    i32 sy = sectorIndex(Y, g.originY, g.wrapMaskY);
    Sector s;
    s.entry = g.sectorMap[sy][sx];
    i32 q = s.entry - 1;
    s.columnBase = (q & 2) ? 512 : 0;
    s.rowBase = (q & 1) ? 512 : 0;
    return s;
}

inline i32 h(i32 row, i32 column) { return polytrn_Ground.field[row * SIDE + column]; }

inline u16 saturate16(i64 v) { return static_cast<u16>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); }

// The level pointers point into the pyramid block, so they are cleared with it.
// polytrn_GetCoarseHeight and polytrn_LineOfSight test those pointers, not g.pyramid.
void clearOnFree(void* block) {
    PolytrnGround& g = polytrn_Ground;
    if (block == g.field) g.field = nullptr;
    if (block == g.shadow) g.shadow = nullptr;
    if (block == g.pyramid) {
        g.pyramid = nullptr;
        memset(g.levelDown, 0, sizeof g.levelDown);
        memset(g.levelUp, 0, sizeof g.levelUp);
    }
}

void* allocate(u32 size, const char* tag) {
    void* p = mem_GetMemGroupEx(size, 16, 0, tag, POLYTRN_GROUP);
    // The queries must not read a block that a group free took away.
    if (p) mem_AddFreeCallback(p, clearOnFree);
    return p;
}

// Bilinear over a 1024 x 1024 map of 16-bit samples, as the smooth height reads it; the
// result is in 16.16 (sample x 256).
i32 bilinear(const u16* map, i32 x, i32 Y, const Sector& s) {
    // The quadrant base is added in 16.16, which makes a 27-bit position over the whole field. The
    // neighbour past a quadrant's last sample is therefore the first sample of the adjoining
    // quadrant in the field, whatever the sector map shows next to it.
    i32 fx = (x & SECTOR_MASK) + (s.columnBase ? SECTOR : 0);
    i32 fy = (Y & SECTOR_MASK) + (s.rowBase ? SECTOR : 0);
    i32 r = (fy >> 17) & 1023, k = (fx >> 17) & 1023;
    i32 k1 = (k + 1) & 1023, r1 = (r + 1) & 1023;
    i64 ty = fy & 0x1FFFF, tx = fx & 0x1FFFF;
    i64 h00 = map[r * SIDE + k], h10 = map[r1 * SIDE + k];
    i64 h01 = map[r * SIDE + k1], h11 = map[r1 * SIDE + k1];
    // ty has 17 bits but is shifted by 16, so a and b are twice the height. The final shift by 7
    // then gives sample x 256. With 100 on the left, 200 on the right and tx = 0x10000 (half way),
    // a = 200, b = 400, the blend is 300 and 300 << 7 = 38400 = 150 x 256.
    i64 a = 2 * h00 + (((h10 - h00) * ty) >> 16);
    i64 b = 2 * h01 + (((h11 - h01) * ty) >> 16);
    return low32((a + (((b - a) * tx) >> 17)) << 7);
}

// A position split into a sector corner and a local part from 0 to SECTOR_MASK. The sector is
// looked up again just when the local part leaves that range, which spares the map lookup on the
// other steps.
struct March {
    i32 baseX, baseY, localX, localY, z;
    Sector sector;
    void select() { sector = sectorAt(baseX, baseY); }
    void start(i32 X, i32 Y, i32 z0) {
        baseX = X & ~SECTOR_MASK;
        baseY = Y & ~SECTOR_MASK;
        localX = X & SECTOR_MASK;
        localY = Y & SECTOR_MASK;
        z = z0;
        select();
    }
    // Moves the base by a local part that left the sector.
    void advance(i32 sX, i32 sY, i32 sz) {
        localX = add(localX, sX);
        localY = add(localY, sY);
        z = add(z, sz);
        // This catches both directions: a local part of -1 has its high bits set, so the base
        // moves back one sector and the local part becomes 0x3FFFFFF.
        if ((localX & ~SECTOR_MASK) || (localY & ~SECTOR_MASK)) {
            baseX = add(baseX, localX & ~SECTOR_MASK);
            baseY = add(baseY, localY & ~SECTOR_MASK);
            localX &= SECTOR_MASK;
            localY &= SECTOR_MASK;
            select();
        }
    }
};

i64 abs64(i64 v) { return v < 0 ? -v : v; }

// The march of the segment test: 1 clear, 0 hit.
i32 segmentMarch(const i32* A, const i32* B, i32* H) {
    PolytrnGround& g = polytrn_Ground;
    // A null end point counts as a hit, but neither H nor lastStep is written.
    if (!A || !B) return 0;
    i32 AX = A[0], AY = neg(A[1]), BX = B[0], BY = neg(B[1]);
    i64 dX = static_cast<i64>(BX) - AX, dY = static_cast<i64>(BY) - AY, dz = static_cast<i64>(B[2]) - A[2];
    if (!g.field) {
        // No height field: a hit at the start, with no step to refine by.
        if (H) memcpy(H, A, 3 * sizeof(i32));
        g.lastStep[0] = g.lastStep[1] = g.lastStep[2] = 0;
        return 0;
    }
    // Both spans are under 2.0 units, the width of one sample, so just the two ends are tested. It
    // also keeps longer at 0x20000 or more, so the division below cannot be by zero. An end
    // exactly at ground height passes here, while the march counts equality as a hit.
    if (abs64(dX) < 0x20000 && abs64(dY) < 0x20000) {
        if (polytrn_GetHeight(A[0], A[1]) > A[2] || polytrn_GetHeight(B[0], B[1]) > B[2]) {
            if (H) memcpy(H, A, 3 * sizeof(i32));
            g.lastStep[0] = g.lastStep[1] = g.lastStep[2] = 0;
            return 0;
        }
        return 1;
    }
    i64 longer = abs64(dX) > abs64(dY) ? abs64(dX) : abs64(dY);
    // k is the share of the segment covered by one step, in 16.16, chosen so that the longer axis
    // moves about 1.0 unit. For a span of 8.0, k is 0x2000 and t reaches 0 after eight steps, with
    // the points at 0 to 7 units tested. The widest 32-bit span still gives k = 1, so the loop
    // ends.
    i64 k = (static_cast<i64>(1) << 32) / longer;
    i32 sX = low32((dX * k) >> 16), sY = low32((dY * k) >> 16), sz = low32((dz * k) >> 16);
    i64 t = 0x10000;
    March m;
    m.start(AX, AY, A[2]);
    for (;;) {
        bool blocked;
        if (m.sector.entry) {
            i32 row = ((m.localY >> 17) & 511) + m.sector.rowBase;
            i32 column = ((m.localX >> 17) & 511) + m.sector.columnBase;
            blocked = static_cast<i64>(h(row, column)) * 256 >= m.z;
        } else {
            // A sector without ground acts as a plane at height 0.
            blocked = m.z <= 0;
        }
        if (blocked) {
            if (H) {
                H[0] = add(m.baseX, m.localX);
                H[1] = neg(add(m.baseY, m.localY));
                H[2] = m.z;
            }
            // Stored in map directions, so the second value is a row step and has the opposite
            // sign to world y. polytrn_IntersectSegment turns it back.
            g.lastStep[0] = sX;
            g.lastStep[1] = sY;
            g.lastStep[2] = sz;
            return 0;
        }
        m.advance(sX, sY, sz);
        t -= k;
        if (t <= 0) return 1;
    }
}

}  // namespace

// --- build ---

void polytrn_UseConfig(const PolytrnConfig* c) {
    PolytrnGround& g = polytrn_Ground;
    // sectorIndex uses these as bit masks: -16 has all bits set but the low four, so it tests
    // whether a sector number lies outside 0 to 15.
    g.wrapMaskX = c->wrapX ? 0 : -16;
    g.wrapMaskY = c->wrapY ? 0 : -16;
    memcpy(g.sectorMap, c->sectorMap, sizeof g.sectorMap);
    // Entries index the four quadrants; anything else is no ground.
    for (auto& line : g.sectorMap)
        for (i32& e : line)
            if (e < 0 || e > 4) e = 0;
    g.originX = c->originX;
    g.originY = c->originY;
    g.scale = c->scale;
}

// An existing block is used again, so a rebuild keeps the same field pointer. Null depth gives a
// flat field at 0 and counts as success.
i32 polytrn_BuildHeightField(const u8* depth) {
    PolytrnGround& g = polytrn_Ground;
    if (!g.field) g.field = static_cast<u16*>(allocate(SIDE * SIDE * 2, "PolyTrn Depth"));
    if (!g.field) {
        main_RecordError(MAIN_ERROR_MEMORY, "Polytrn", "depthmap");
        return -1;
    }
    if (!depth) {
        memset(g.field, 0, SIDE * SIDE * 2);
        return 0;
    }
    const i64 scale = g.scale;
    // This fills the whole field, and the smoothing below then replaces the inner samples.
    // Quadrant borders keep the plain product, so no neighbour is read from another quadrant.
    for (i32 i = 0; i < SIDE * SIDE; i++) g.field[i] = saturate16(depth[i] * scale);
    // Smoothed inside each quadrant, away from its edges.
    for (i32 r0 = 0; r0 < SIDE; r0 += 512)
        for (i32 c0 = 0; c0 < SIDE; c0 += 512)
            for (i32 r = r0 + 2; r <= r0 + 499; r++) {
                const u8* up = depth + (r - 1) * SIDE;
                const u8* mid = up + SIDE;
                const u8* down = mid + SIDE;
                for (i32 c = c0 + 2; c <= c0 + 499; c++) {
                    // The nine weights add up to 16, which the shift by 4 takes out again. Level
                    // ground keeps its height: nine bytes of 10 with scale 200 give 160 x 200 >> 4
                    // = 2000, the same as 10 x 200 on the unsmoothed border. The sum reads depth,
                    // not the field, so the loop order does not matter.
                    i64 sum = up[c - 1] + 2 * up[c] + up[c + 1] + 2 * mid[c - 1] + 4 * mid[c] + 2 * mid[c + 1] +
                              down[c - 1] + 2 * down[c] + down[c + 1];
                    g.field[r * SIDE + c] = saturate16((sum * scale) >> 4);
                }
            }
    return 0;
}

// Follows slanting rays along each row, falling 256 (1.0 unit) and moving 45875 / 65536, about
// 0.7, of a column toward higher columns per step. Once a ray meets the ground, the samples
// further along it are in shadow up to the ray's height. Without a field nothing is built, and a
// failed allocation is recorded but not returned.
void polytrn_BuildShadowMap() {
    PolytrnGround& g = polytrn_Ground;
    if (!g.field) return;
    if (!g.shadow) g.shadow = static_cast<u16*>(allocate(SIDE * SIDE * 2, "PolyTrn Shd"));
    if (!g.shadow) {
        main_RecordError(MAIN_ERROR_MEMORY, "Polytrn", "shadowmap");
        return;
    }
    memset(g.shadow, 0, SIDE * SIDE * 2);
    // The ray of end column e is the ray of column 0 moved by e columns: its step
    // columns are kept once.
    i32 offset[257];
    // 0xB33300 is 256 x 45875, so the last step, where the ray is at height 0, lands on the end
    // column itself. Step 255 is one column before it and step 1 is 179 columns before it.
    for (i32 i = 1; i <= 256; i++) offset[i] = (i * 45875 - 0xB33300) >> 16;
    for (i32 r = 0; r < SIDE; r++) {
        const u16* row = g.field + r * SIDE;
        u16* out = g.shadow + r * SIDE;
        i32 top = 0;
        for (i32 c = 0; c < SIDE; c++) top = row[c] > top ? row[c] : top;
        // No ray above the row's highest sample can meet it.
        i32 first = (65536 - top + 255) / 256;
        if (first < 1) first = 1;
        for (i32 e = 0; e < SIDE; e++) {
            i32 i = first;
            for (; i <= 256; i++)
                if (row[(offset[i] + e) & 1023] >= 65536 - 256 * i) break;
            // Starts at the sample that stopped the ray, where the ray is no higher than the
            // ground, so the caster does not shade itself. The highest ray through a sample is
            // kept. On a level row at 1000 the first ray height that meets it is 768, so the
            // shadow line stays below the ground and the row is lit.
            for (; i <= 256; i++) {
                u16& s = out[(offset[i] + e) & 1023];
                i32 ray = 65536 - 256 * i;
                if (s < ray) s = static_cast<u16>(ray);
            }
        }
    }
}

i32 polytrn_BuildPyramid() {
    PolytrnGround& g = polytrn_Ground;
    if (!g.field) return -1;
    if (!g.pyramid) g.pyramid = static_cast<u8*>(allocate(POLYTRN_PYRAMID_BYTES, "PolyTrn mips"));
    if (!g.pyramid) {
        main_RecordError(MAIN_ERROR_MEMORY, "Polytrn", "depthmapm");
        return -1;
    }
    // The levels lie one after another, largest first, at two bytes a cell: 524288 bytes for 512 x
    // 512, then a quarter of that each time. The sum is 699050, which has to fit in
    // POLYTRN_PYRAMID_BYTES.
    u8* level[POLYTRN_PYRAMID_LEVELS];
    u8* p = g.pyramid;
    for (i32 l = 0, side = 512; l < POLYTRN_PYRAMID_LEVELS; l++, side >>= 1) {
        level[l] = p;
        p += side * side * 2;
    }
    u8* c = level[0];
    for (i32 i = 0; i < 512; i++)
        for (i32 j = 0; j < 512; j++) {
            // A cell is two samples wide but looks at three, sharing its far edge with the next
            // cell, so interpolation inside the cell stays within its bounds. The minimum rounds
            // down and the maximum up: samples from 300 to 1000 give 2 and 8, or 256 and 1024 in
            // sample units.
            i32 lo = 0xFFFF, hi = 0;
            for (i32 dr = 0; dr < 3; dr++)
                for (i32 dc = 0; dc < 3; dc++) {
                    i32 v = h((2 * i + dr) & 1023, (2 * j + dc) & 1023);
                    lo = v < lo ? v : lo;
                    hi = v > hi ? v : hi;
                }
            // Above 127.5 units the bytes would wrap: they hold at 255.
            i32 mn = lo >> 7, mx = (hi + 127) >> 7;
            *c++ = static_cast<u8>(mn > 255 ? 255 : mn);
            *c++ = static_cast<u8>(mx > 255 ? 255 : mx);
        }
    // Each parent takes the lowest minimum and highest maximum of its 2 x 2 children, so the finer
    // level has to be finished first.
    for (i32 l = 1, side = 256; l < POLYTRN_PYRAMID_LEVELS; l++, side >>= 1) {
        const u8* child = level[l - 1];
        u8* out = level[l];
        i32 cs = side * 2;
        for (i32 i = 0; i < side; i++)
            for (i32 j = 0; j < side; j++) {
                const u8* a = child + ((2 * i) * cs + 2 * j) * 2;
                const u8* b = a + cs * 2;
                u8 mn = a[0], mx = a[1];
                const u8* kids[3] = {a + 2, b, b + 2};
                for (const u8* k : kids) {
                    mn = k[0] < mn ? k[0] : mn;
                    mx = k[1] > mx ? k[1] : mx;
                }
                out[(i * side + j) * 2] = mn;
                out[(i * side + j) * 2 + 1] = mx;
            }
    }
    // levelDown leaves out the 512 level: index 0 is the 256 level and index 2 the 64 level.
    // levelUp runs the other way, so index n has 1 << n cells a side.
    for (i32 l = 1; l < POLYTRN_PYRAMID_LEVELS; l++) g.levelDown[l - 1] = level[l];
    for (i32 l = 0; l < POLYTRN_PYRAMID_LEVELS; l++) g.levelUp[l] = level[POLYTRN_PYRAMID_LEVELS - 1 - l];
    return 0;
}

i32 polytrn_BuildGroundFromBytes(const u8* depth) {
    if (polytrn_BuildHeightField(depth) != 0) return -1;
    // A failed shadow map does not stop the build. The shadow queries then return 0, which reads
    // as lit.
    polytrn_BuildShadowMap();
    return polytrn_BuildPyramid();
}

i32 polytrn_BuildGround(const char* depthMapName) {
    u8* depth = nullptr;
    if (depthMapName && depthMapName[0] && file_ExistsEx(depthMapName)) {
        depth = static_cast<u8*>(mem_GetMemGroupEx(POLYTRN_DEPTH_BYTES, 16, 0, "PolyTrn DepthTemp", POLYTRN_GROUP));
        if (!depth) {
            main_RecordError(MAIN_ERROR_MEMORY, "Polytrn", "depthmap");
            return -1;
        }
        // Only a whole 1024 x 1024 map is a depth map: a shorter or longer file would
        // leave part of the field from another mission or cut into the wrong rows.
        if (file_RawLoadWholeEx(depthMapName, depth, POLYTRN_DEPTH_BYTES) != static_cast<i32>(POLYTRN_DEPTH_BYTES)) {
            main_RecordError(MAIN_ERROR_NO_FILE, "Polytrn", "depthmap");
            mem_FreeMem(depth);
            depth = nullptr;
        }
    }
    // With depth still null, because the file was absent or refused, this makes a flat field and
    // the build goes on.
    i32 r = polytrn_BuildHeightField(depth);
    if (depth) mem_FreeMem(depth);
    if (r != 0) return -1;
    polytrn_BuildShadowMap();
    return polytrn_BuildPyramid();
}

// Also works on a partly built ground, as each pointer is tested by itself. Afterwards the height
// queries return 0 and the segment tests report a hit at their start.
void polytrn_FreeGround() {
    PolytrnGround& g = polytrn_Ground;
    // mem_FreeMem runs the free-callback, which clears the pointer.
    if (g.field) mem_FreeMem(g.field);
    if (g.shadow) mem_FreeMem(g.shadow);
    if (g.pyramid) mem_FreeMem(g.pyramid);
    g.field = g.shadow = nullptr;
    g.pyramid = nullptr;
    memset(g.levelDown, 0, sizeof g.levelDown);
    memset(g.levelUp, 0, sizeof g.levelUp);
}

i32 polytrn_SectorAt(i32 X, i32 Y, i32* rowBase, i32* columnBase) {
    Sector s = sectorAt(X, Y);
    if (rowBase) *rowBase = s.rowBase;
    if (columnBase) *columnBase = s.columnBase;
    return s.entry;
}

// A side that is not a power of two from 1 to 512 gives null, as does a call before the pyramid is
// built.
const u8* polytrn_PyramidLevel(i32 side) {
    for (i32 l = 0; l < POLYTRN_PYRAMID_LEVELS; l++)
        if ((1 << l) == side) return polytrn_Ground.levelUp[l];
    return nullptr;
}

// --- queries ---

i32 polytrn_GetHeight(i32 x, i32 y) {
    if (!polytrn_Ground.field) return 0;
    i32 Y = neg(y);
    Sector s = sectorAt(x, Y);
    if (!s.entry) return 0;
    // The shift by 17 drops the part below 2.0 units: x = 5.0 is column 2, which covers 4.0 up to
    // 6.0. There is no blending, so the height jumps from one sample to the next.
    return h(((Y >> 17) & 511) + s.rowBase, ((x >> 17) & 511) + s.columnBase) * 256;
}

i32 polytrn_GetHeightSmooth(i32 x, i32 y) {
    if (!polytrn_Ground.field) return 0;
    i32 Y = neg(y);
    Sector s = sectorAt(x, Y);
    if (!s.entry) return 0;
    return bilinear(polytrn_Ground.field, x, Y, s);
}

i32 polytrn_GetHeightMapCoords(i32 x, i32 rowY) { return polytrn_GetHeight(x, neg(rowY)); }

i32 polytrn_GetCoarseHeight(i32 x, i32 y) {
    const u8* M = polytrn_Ground.levelDown[2];  // the 64 level
    if (!M) return 0;
    // A cell of the 64 level is 32 units wide. Moving the point back by half a cell, 16.0, makes
    // the blend run between cell centres.
    i32 X = sub(x, 0x100000), Y = sub(neg(y), 0x100000);
    Sector s = sectorAt(X, Y);
    if (!s.entry) return 0;
    i64 fx = (X >> 13) & 255, fy = (Y >> 13) & 255;
    i32 k = ((X >> 21) & 31) + (s.columnBase ? 32 : 0);
    i32 r = ((Y >> 21) & 31) + (s.rowBase ? 32 : 0);
    i32 k1 = (k + 1) & 63, r1 = (r + 1) & 63;
    auto mx = [M](i32 row, i32 column) -> i64 { return M[(row * 64 + column) * 2 + 1]; };
    // The four weights add up to 65536, and the shift by 1 accounts for bytes in 0.5 units. Four
    // maxima of 40 give 40 x 65536 >> 1, which is 20.0.
    return low32((mx(r, k) * (256 - fx) * (256 - fy) + mx(r, k1) * fx * (256 - fy) + mx(r1, k) * (256 - fx) * fy +
                  mx(r1, k1) * fx * fy) >>
                 1);
}

i32 polytrn_LineOfSight(const i32* A, const i32* B, i32* H) {
    PolytrnGround& g = polytrn_Ground;
    if (!A || !B) return 0;
    // Both ends are moved by 1.0 along column and row for the march, and the hit point has the
    // same shift taken off again. The short test below uses the unshifted world positions.
    i32 AX = add(A[0], 0x10000), AY = sub(0x10000, A[1]);
    i32 BX = add(B[0], 0x10000), BY = sub(0x10000, B[1]);
    i64 dX = static_cast<i64>(BX) - AX, dY = static_cast<i64>(BY) - AY, dz = static_cast<i64>(B[2]) - A[2];
    if (abs64(dX) < 0x20000 && abs64(dY) < 0x20000) {
        if (polytrn_GetHeight(A[0], A[1]) > A[2] || polytrn_GetHeight(B[0], B[1]) > B[2]) {
            if (H) memcpy(H, A, 3 * sizeof(i32));
            return 0;
        }
        return 1;
    }
    i64 longer = abs64(dX) > abs64(dY) ? abs64(dX) : abs64(dY);
    // Four times the share used by segmentMarch, so the longer axis moves about 4.0 units a step,
    // half the width of an 8-unit cell.
    i64 k = (static_cast<i64>(1) << 34) / longer;
    i32 sX = low32((dX * k) >> 16), sY = low32((dY * k) >> 16), sz = low32((dz * k) >> 16);
    i64 t = 0x10000;
    const u8* grid = g.levelDown[0];  // the 256 level
    // Without a pyramid a longer line counts as blocked and H is left as it was.
    if (!grid) return 0;
    March m;
    m.start(AX, AY, A[2]);
    for (;;) {
        bool blocked;
        if (m.sector.entry) {
            i32 row = ((m.localY >> 19) & 127) + (m.sector.rowBase ? 128 : 0);
            i32 column = ((m.localX >> 19) & 127) + (m.sector.columnBase ? 128 : 0);
            // The even byte is the cell minimum in 0.5 units, and 32768 is 0.5 in 16.16.
            blocked = static_cast<i64>(grid[(row * 256 + column) * 2]) * 32768 >= m.z;
        } else {
            blocked = m.z <= 0;
        }
        if (blocked) {
            if (H) {
                H[0] = sub(add(m.baseX, m.localX), 0x10000);
                H[1] = sub(0x10000, add(m.baseY, m.localY));
                H[2] = m.z;
            }
            g.lastStep[0] = sX;
            g.lastStep[1] = sY;
            g.lastStep[2] = sz;
            return 0;
        }
        m.advance(sX, sY, sz);
        t -= k;
        if (t <= 0) return 1;
    }
}

i32 polytrn_TestSegment(const i32* start, const i32* end) { return segmentMarch(start, end, nullptr); }

i32 polytrn_TestSegmentHit(const i32* start, const i32* end, i32* hit) { return segmentMarch(start, end, hit); }

i32 polytrn_IntersectSegment(const i32* start, const i32* end, i32* hit) {
    i32 r = segmentMarch(start, end, hit);
    if (r != 0 || !hit) return r;
    const i32* s = polytrn_Ground.lastStep;
    // A quarter of the march step, about 0.25 unit on the longer axis, with the row step turned
    // back into world y. After a hit without a march the step is zero, and the point stays at the
    // start.
    i32 q[3] = {s[0] >> 2, neg(s[1]) >> 2, s[2] >> 2};
    auto step = [hit](const i32* d, i32 sign) {
        for (i32 i = 0; i < 3; i++) hit[i] = sign > 0 ? add(hit[i], d[i]) : sub(hit[i], d[i]);
    };
    // The march tests single samples, so its hit can lie on either side of the smooth surface.
    // These two loops move the point back while it is below and forward while it is above, by at
    // most nine quarter steps each.
    for (i32 n = 0; n < 9 && hit[2] < polytrn_GetHeightSmooth(hit[0], hit[1]); n++) step(q, -1);
    for (i32 n = 0; n < 9 && hit[2] > polytrn_GetHeightSmooth(hit[0], hit[1]); n++) step(q, 1);
    // Eight more moves toward the surface, each half as long as the one before, from about 0.25
    // unit down to about 0.002.
    for (i32 n = 0; n < 8; n++) {
        step(q, hit[2] >= polytrn_GetHeightSmooth(hit[0], hit[1]) ? 1 : -1);
        for (i32& c : q) c >>= 1;
    }
    return 0;
}

i32 polytrn_IsVisibleFromCamera(const i32* P, i32 r) {
    const ViewRecord& v = r3d_CurrentView;
    i32 P1[3] = {P[0], P[1], add(P[2], r)};
    if (polytrn_LineOfSight(v.position, P1, nullptr)) return 1;
    i32 a[3], b[3], P2[3], P3[3];
    for (i32 i = 0; i < 3; i++) {
        a[i] = low32((static_cast<i64>(v.matrix.m[i]) * r) >> 16);
        b[i] = low32(((static_cast<i64>(r >> 1) * v.matrix.m[8 + i]) >> 16) >> 6);
        // P2 and P3 lie on opposite sides of P1 along the first matrix row, each r / 64 away, and
        // both are moved by b. With r = 64.0 and a row entry of 1.0, a >> 6 is 1.0 and a >> 5 is
        // 2.0, so P3 ends 1.0 beyond P1.
        P2[i] = sub(sub(P1[i], b[i]), a[i] >> 6);
    }
    if (polytrn_LineOfSight(v.position, P2, nullptr)) return 1;
    for (i32 i = 0; i < 3; i++) P3[i] = add(P2[i], a[i] >> 5);
    return polytrn_LineOfSight(v.position, P3, nullptr) ? 1 : 0;
}

// Takes the difference of the two neighbours, which are 4.0 units apart. A sample difference of
// 256 is 1.0 unit of height, so the slope is 0.25, or 256 x 64 = 0x4000. Neighbours wrap inside
// the field and can come from the adjoining quadrant.
void polytrn_GetSlope(i32 x, i32 y, i32* dx, i32* dy) {
    *dx = *dy = 0;
    if (!polytrn_Ground.field) return;
    i32 Y = neg(y);
    Sector s = sectorAt(x, Y);
    if (!s.entry) return;
    i32 r = ((Y >> 17) & 511) + s.rowBase, k = ((x >> 17) & 511) + s.columnBase;
    *dx = (h(r, (k + 1) & 1023) - h(r, (k - 1) & 1023)) * 64;
    *dy = (h((r + 1) & 1023, k) - h((r - 1) & 1023, k)) * 64;
}

namespace {
// Shadow deepens over 2.0 units: a point 1.0 below the shadow line gives 0x8000, and 2.0 or more
// gives the full 0x10000.
i32 shadowDepth(i64 line, i32 z) {
    i64 d = (line - z) >> 1;
    return static_cast<i32>(d < 0 ? 0 : d > 0x10000 ? 0x10000 : d);
}
}  // namespace

i32 polytrn_GetShadowDepth(i32 x, i32 y, i32 z) {
    const PolytrnGround& g = polytrn_Ground;
    if (!g.shadow) return 0;
    i32 Y = neg(y);
    Sector s = sectorAt(x, Y);
    if (!s.entry) return 0;
    i32 r = ((Y >> 17) & 511) + s.rowBase, k = ((x >> 17) & 511) + s.columnBase;
    return shadowDepth(static_cast<i64>(g.shadow[r * SIDE + k]) * 256, z);
}

i32 polytrn_GetShadowDepthSmooth(i32 x, i32 y, i32 z) {
    const PolytrnGround& g = polytrn_Ground;
    if (!g.shadow) return 0;
    i32 Y = neg(y);
    Sector s = sectorAt(x, Y);
    if (!s.entry) return 0;
    // bilinear already returns 16.16, so the line needs no factor of 256 here.
    return shadowDepth(bilinear(g.shadow, x, Y, s), z);
}

i32* polytrn_GetNormal(i32* out) {
    out[0] = 0;
    out[1] = 0;
    out[2] = 0x10000;
    return out;
}

i32 polytrn_TestSurface(const i32*, i32*, i32) { return 1; }

i32 polytrn_GetAttribute(i32, i32) { return 0; }

void polytrn_GetMapSignature(i32* a, i32* b) {
    if (a) *a = 0;
    if (b) *b = 0;
}

void polytrn_AddWake(i32 x, i32 y, i32, i32 value) { wake_Add(x, y, value); }
