// The renderer's effects: dynamic lights, water wakes and hit markers, the shared
// dynamic buffers, object shadows, scars and glass, and the device-reset broadcasts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/dlight.h"
#include "render/dynbuf.h"
#include "render/r3dreset.h"
#include "render/render_hooks.h"
#include "render/scar.h"
#include "render/shadow.h"
#include "render/wake.h"
#include "terrain/env.h"
#include "tests/render/render_fixture.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "world/itemdef.h"
#include "world/rounds_hit.h"

namespace {

// The table tests fill the global tables (dlight, wake, shadow) and compare handles, slots and
// counts with worked values. The plain tests zero a table before using it, while the shadow
// fixture calls shadow_Init and supplies objects that share one item definition. Lights and wakes
// age by explicit tick calls, so a lifetime is an exact number of calls. The last test runs the
// device broadcasts and reads the order of their steps back from the hook recorder. U is one world
// unit in 16.16 fixed point.
constexpr i32 U = 0x10000;

// With the whole table zeroed no slot is in use and the count is 0, so the next light added gets
// handle 0x8000.
void clearLights() {
    memset(&dlight, 0, sizeof dlight);
}

}  // namespace

// --- dynamic lights: the table ---

TEST(DynamicLights, TheTableHandsOutReusesAndRefusesSlots) {
    clearLights();
    const i32 at[3] = {0, 0, 0};
    std::vector<u16> h;
    // A handle is 0x8000 with the slot number in the low bits. Slot 0 therefore still has a
    // non-zero handle, which leaves 0 free to mean that no slot was found.
    for (i32 i = 0; i < DLIGHT_SLOTS; ++i) h.push_back(dlight_Add(at, U, 0xFF8040, DLIGHT_STEADY, -1));
    EXPECT_EQ(h.front(), 0x8000);
    EXPECT_EQ(h.back(), 0x8000 | 255);
    EXPECT_EQ(dlight_Add(at, U, 0, DLIGHT_STEADY, -1), 0) << "the 257th light";
    // Two freed inside the count: the next add takes the highest of them, the count stays.
    dlight_Remove(h[3]);
    dlight_Remove(h[7]);
    // The count marks how far the table has been filled, not how many lights are lit: 254 are in
    // use here.
    EXPECT_EQ(dlight.count, 256);
    EXPECT_EQ(dlight_Add(at, U, 0, DLIGHT_STEADY, -1), 0x8000 | 7);
    EXPECT_EQ(dlight_Add(at, U, 0, DLIGHT_STEADY, -1), 0x8000 | 3);
    EXPECT_EQ(dlight_Add(at, U, 0, DLIGHT_STEADY, -1), 0);
    // Handles failing the checks change nothing.
    for (u16 bad : {u16(0), u16(5), u16(0x8000 | 256), u16(0xFFFF)}) {
        // 5 names a live slot, so the missing 0x8000 bit alone must reject it. 0x8000 | 256 has
        // the bit but lies one past the last slot.
        dlight_Remove(bad);
        dlight_Move(bad, at);
    }
    for (i32 i = 0; i < DLIGHT_SLOTS; ++i) EXPECT_EQ(dlight.lights[i].used, 1) << i;
    // The colour bytes over 256 and the box around the moved light.
    clearLights();
    const u16 l = dlight_Add(at, 2 * U, 0x804020, DLIGHT_STEADY, -1);
    // Red is the high byte: 0x80, 0x40 and 0x20 are 128, 64 and 32, each divided by 256. A byte of
    // 0xFF thus gives slightly less than 1.
    EXPECT_FLOAT_EQ(dlight.lights[0].red, 0.5f);
    EXPECT_FLOAT_EQ(dlight.lights[0].green, 0.25f);
    EXPECT_FLOAT_EQ(dlight.lights[0].blue, 0.125f);
    const i32 to[3] = {10 * U, -3 * U, U};
    dlight_Move(l, to);
    // The box is the centre plus and minus the radius of 2: x 10 - 2 = 8, y -3 + 2 = -1, z 1 - 2 =
    // -1. A move has to rebuild it, since collecting lights goes by the boxes.
    EXPECT_EQ(dlight.lights[0].minX, 8 * U);
    EXPECT_EQ(dlight.lights[0].maxY, -U);
    EXPECT_EQ(dlight.lights[0].minZ, -U);
}

// Countdowns of 0 and -1 both mean no expiry. A fading light's brightness is the ticks left over
// the starting countdown: 62 after 31 ticks gives 31 / 62 = 0.5, and the 62nd tick frees the slot.
// The row of kind 7 keeps full brightness while its countdown runs.
TEST(DynamicLights, CountdownsExpireFadeOrLastUntilRemoved) {
    clearLights();
    const i32 at[3] = {0, 0, 0};
    struct Case {
        i32 kind, countdown, ticks;
        bool alive;
        f32 brightness;  // after the terrain pass refreshes it
    } cases[] = {
        {DLIGHT_STEADY, -1, 1000, true, 1.0f},
        {DLIGHT_STEADY, 0, 1000, true, 1.0f},
        {DLIGHT_FADING, 62, 31, true, 0.5f},
        {DLIGHT_FADING, 62, 61, true, 1.0f / 62.0f},
        {DLIGHT_FADING, 62, 62, false, 0.0f},
        {7, 10, 5, true, 1.0f},
    };
    for (const Case& c : cases) {
        clearLights();
        const u16 h = dlight_Add(at, U, 0xFFFFFF, c.kind, c.countdown);
        for (i32 t = 0; t < c.ticks; ++t) dlight_Tick();
        DynLight* l = dlight_Get(h);
        // This holds for the expired light too: its handle still finds the record, so whether a
        // light is alive must be read from used, not from a null result.
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->used == 1, c.alive) << c.kind << " " << c.countdown << " " << c.ticks;
        if (!c.alive) continue;
        dlight_ApplyTerrainPass(h, 1);
        EXPECT_FLOAT_EQ(l->brightness, c.brightness) << c.kind << " " << c.countdown << " " << c.ticks;
    }
}

// Collecting stops at four: the range -1 to 30 meets all seven boxes, yet slots 0 to 3 are
// returned. Bounds are inclusive, so 13 to 14 still meets light 6, whose box ends at 13.
TEST(DynamicLights, TilesCollectAtMostFourLightsWhoseBoxesMeetTheirs) {
    clearLights();
    // Lights of radius 1 at x = 0, 2, 4, ..., 12: boxes [2k - 1, 2k + 1].
    for (i32 k = 0; k < 7; ++k) {
        const i32 at[3] = {2 * k * U, 0, 0};
        dlight_Add(at, U, 0xFFFFFF, DLIGHT_STEADY, -1);
    }
    struct Case {
        i32 x0, x1;
        std::vector<u16> want;
    } cases[] = {
        {-5, -2, {}},
        {-5, -1, {0x8000}},                                 // touching on a face counts
        {1, 1, {0x8000, 0x8001}},                           // a point on two faces
        {-1, 30, {0x8000, 0x8001, 0x8002, 0x8003}},         // four, in slot order
        {13, 14, {0x8006}},
        {14, 20, {}},
    };
    for (const Case& c : cases) {
        // The y and z spans equal those of the lights' own boxes, so x alone decides each case.
        const i32 mn[3] = {c.x0 * U, -U, -U}, mx[3] = {c.x1 * U, U, U};
        // Starting at -1 keeps a count that was not written from passing as an empty list.
        i32 n = -1;
        const u16* list = dlight_CollectInBox(mn, mx, &n);
        EXPECT_EQ(std::vector<u16>(list, list + n), c.want) << c.x0 << ".." << c.x1;
    }
}

// The inner 2D texels fit 1 - d * d, with d the distance from (32, 32) over 32: (16, 32) gives
// 0.75 x 255 = 191 = 0xBF, and (16, 16) gives half, 0x7F. Beyond d = 1, as at (4, 4), a texel is
// black but opaque, whereas the border texels tested are zero in alpha as well.
TEST(DynamicLights, TheLightTexturesHoldTheirFalloffs) {
    struct Case {
        u32 (*texel)(i32, i32);
        i32 c, r;
        u32 want;
    } cases[] = {
        {dlight_Texel2D, 32, 32, 0xFFFFFFFF}, {dlight_Texel2D, 0, 32, 0},          {dlight_Texel2D, 63, 32, 0},
        {dlight_Texel2D, 32, 0, 0},           {dlight_Texel2D, 16, 32, 0xFFBFBFBF}, {dlight_Texel2D, 16, 16, 0xFF7F7F7F},
        {dlight_Texel2D, 4, 4, 0xFF000000},   {dlight_Texel1D, 0, 10, 0xFFFFFFFF}, {dlight_Texel1D, 63, 10, 0xFFFFFFFF},
        {dlight_Texel1D, 32, 63, 0xFF000000}, {dlight_Texel1D, 16, 63, 0xFF3E3E3E}, {dlight_Texel1D, 1, 63, 0xFFEBEBEB},
        {dlight_TexelSpot, 0, 3, 0xFFFFFFFF}, {dlight_TexelSpot, 10, 0, 0xFF050505}, {dlight_TexelSpot, 62, 7, 0xFFF8F8F8},
    };
    for (const Case& c : cases) {
        char b[16];
        snprintf(b, sizeof b, "%08X", c.texel(c.c, c.r));
        EXPECT_EQ(c.texel(c.c, c.r), c.want) << c.c << "," << c.r << " gave " << b;
    }
}

// --- wakes and hit markers ---

TEST(Wakes, PositionsSnapDownToTwoUnits) {
    struct Case {
        i32 x, y, wantX, wantY;
    } cases[] = {
        {static_cast<i32>(3.5 * U), 0, 2 * U, 0},
        {static_cast<i32>(-0.5 * U), static_cast<i32>(5.99 * U), -2 * U, 4 * U},
        {-2 * U, 2 * U, -2 * U, 2 * U},
        {static_cast<i32>(-2.01 * U), 1, -4 * U, 0},
    };
    for (const Case& c : cases) {
        memset(&wake, 0, sizeof wake);
        wake_Add(c.x, c.y, 1.0f);
        EXPECT_EQ(wake.wakes[0].x, c.wantX) << c.x;
        EXPECT_EQ(wake.wakes[0].y, c.wantY) << c.y;
    }
}

// The expected values follow age / 12 up to tick 12, then (32 - age) / 20: age 6 gives 0.5, age 20
// gives 12 / 20 = 0.6 and age 31 gives 0.05.
TEST(Wakes, IntensityRisesFallsAndTheWakeIsGoneAt32) {
    memset(&wake, 0, sizeof wake);
    wake_Add(0, 0, 1.0f);
    std::vector<std::pair<i32, f32>> want = {{6, 0.5f}, {11, 11.0f / 12.0f}, {12, 1.0f}, {20, 0.6f}, {31, 0.05f}};
    for (i32 age = 1; age <= 31; ++age) {
        wake_Tick();
        for (const auto& w : want) {
            if (w.first == age) {
                EXPECT_NEAR(wake.wakes[0].intensity, w.second, 1e-5f) << age;
            }
        }
    }
    EXPECT_EQ(wake.wakes[0].used, 1);
    wake_Tick();
    EXPECT_EQ(wake.wakes[0].used, 0);
}

TEST(Wakes, AFullListDropsTheNewWakeAndTheOldestLeavesFirst) {
    memset(&wake, 0, sizeof wake);
    wake_Add(0, 0, 1.0f);
    wake_Tick();  // the first is a tick older than the rest
    // These fill slots 1 to 127 with x = 2i units, so a slot's x tells which wake it holds after
    // the list has moved.
    for (i32 i = 1; i < WAKE_SLOTS; ++i) wake_Add(i * 2 * U, 0, 0.5f);
    wake_Add(1000 * U, 0, 1.0f);
    EXPECT_EQ(wake.wakes[WAKE_SLOTS - 1].x, 127 * 2 * U) << "the 129th is dropped";
    // The first wake reaches age 32 and expires, while the others stand at 31, one tick short.
    for (i32 t = 0; t < 31; ++t) wake_Tick();
    // The first expired: the other 127 moved down one slot, the last slot is free.
    EXPECT_EQ(wake.wakes[0].x, 2 * U);
    EXPECT_EQ(wake.wakes[126].x, 127 * 2 * U);
    EXPECT_EQ(wake.wakes[127].used, 0);
    // The remaining 127 wakes expire in this single tick, so removal must cope with neighbours
    // that move down and are themselves due. The list is kept packed, so a free slot 0 means it is
    // empty.
    wake_Tick();
    EXPECT_EQ(wake.wakes[0].used, 0);
}

// Sizes are held between 2 and 48 units. The -5 is a raw value just below zero and takes the lower
// limit like any small size.
TEST(Wakes, HitMarkersClampTheirSizeAndLast150Ticks) {
    memset(&wake, 0, sizeof wake);
    const i32 at[3] = {U, 2 * U, 3 * U};
    struct Case {
        i32 size, want;
    } cases[] = {{U, 2 * U}, {60 * U, 48 * U}, {10 * U, 10 * U}, {-5, 2 * U}};
    for (const Case& c : cases) wake_AddHitMarker(40, at, c.size);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(wake.markers[i].size, cases[i].want) << i;
    EXPECT_EQ(wake.markers[0].z, 5 * U);
    // With the four above, 120 markers are offered in all, and the count must stop at
    // WAKE_MARKERS.
    for (i32 i = 4; i < 120; ++i) wake_AddHitMarker(i, at, U);
    EXPECT_EQ(wake.markerCount, WAKE_MARKERS);
    // The markers were added with no tick between them, so the count stays whole for 149 ticks and
    // drops to 0 at once on the 150th.
    for (i32 t = 0; t < 149; ++t) wake_Tick();
    EXPECT_EQ(wake.markerCount, WAKE_MARKERS);
    wake_Tick();
    EXPECT_EQ(wake.markerCount, 0);
}

// Points 0 and 18 of a ring share a position but not texture coordinates: the doubled seam lets u0
// run to 4 and u1 to 1 without wrapping back. Point 9 of 18 is half a turn on, hence the negative
// z.
TEST(Wakes, TheDiscIsNineRingsOfNineteenPoints) {
    WakeVertex first, last, outer;
    wake_DiscVertex(0, 0, &first);
    wake_DiscVertex(0, 18, &last);
    wake_DiscVertex(8, 9, &outer);
    EXPECT_FLOAT_EQ(first.z, 0.25f);
    EXPECT_FLOAT_EQ(last.x, first.x);
    EXPECT_FLOAT_EQ(last.z, first.z);
    EXPECT_FLOAT_EQ(last.u0, 4.0f);
    EXPECT_FLOAT_EQ(last.u1, 1.0f);
    EXPECT_NEAR(outer.z, -8.1f * 2.5f, 1e-4f);  // half way round the outer ring
    EXPECT_FLOAT_EQ(outer.v0, 2.0f);
    EXPECT_EQ(first.diffuse, 0xFF606060u);
    std::vector<u16> idx(WAKE_DISC_INDICES);
    wake_DiscIndices(idx.data());
    // One quad between rings 0 and 1: 19 is the first point of the next ring, so the triangles are
    // 0, 19, 20 and 0, 20, 1.
    EXPECT_EQ((std::vector<u16>(idx.begin(), idx.begin() + 6)), (std::vector<u16>{0, 19, 20, 0, 20, 1}));
    u16 top = 0;
    for (u16 i : idx) top = i > top ? i : top;
    // The highest index must be exactly the last vertex: larger would read past the buffer,
    // smaller would leave the outer ring incomplete.
    EXPECT_EQ(top, WAKE_DISC_VERTICES - 1);
}

// --- the shared buffers' primitive counts ---

TEST(SharedBuffers, PrimitiveCountsByType) {
    struct Case {
        u32 type, n;
        i32 want;
    } cases[] = {
        {D3DPT_TRIANGLEFAN, 4, 2},  {D3DPT_TRIANGLELIST, 6, 2}, {D3DPT_TRIANGLESTRIP, 5, 3},
        {D3DPT_LINESTRIP, 5, 4},    {D3DPT_LINELIST, 5, 2},     {D3DPT_POINTLIST, 5, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(dynbuf_PrimitiveCount(c.type, c.n), c.want) << c.type;
}

// --- shadows without a device ---

class ShadowTable : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        shadow_Init();
        memset(objects, 0, sizeof objects);
        def = ItemDef{};
        def.shadowParams[0] = def.shadowParams[1] = 3.0f;
        for (dcb& o : objects) o.def = &def;
    }
    // More objects than the 256 caster records, so a test can overflow the table with an object of
    // its own.
    dcb objects[300];
    ItemDef def;
};

TEST_F(ShadowTable, TheTableFillsThenTakesBackRemovedRecords) {
    std::vector<u16> h;
    for (i32 i = 0; i < SHADOW_CASTERS; ++i) {
        h.push_back(shadow_AddCaster(&objects[i], 0));
        // shadow_RemoveCaster is given the object, not the handle, so the object has to carry its
        // handle. Removal sets it back to 0.
        objects[i].shadowId = h.back();
    }
    EXPECT_EQ(h[0], 0x8000);
    EXPECT_EQ(h[255], 0x8000 | 255);
    EXPECT_EQ(shadow_AddCaster(&objects[256], 0), 0) << "the 257th caster";
    shadow_RemoveCaster(&objects[10]);
    EXPECT_EQ(objects[10].shadowId, 0);
    EXPECT_EQ(shadow_AddCaster(&objects[256], 0), 0x8000 | 10) << "a removed record is used again";
    EXPECT_EQ(shadow.count, 256);
    // Handles past the count or without the bit name no record.
    shadow_Init();
    shadow_AddCaster(&objects[0], 0);
    // 0x8001 has the bit, but its index 1 is not below the count of 1.
    EXPECT_EQ(shadow_Get(0x8001), nullptr);
    EXPECT_EQ(shadow_Get(0x0000), nullptr);
    EXPECT_NE(shadow_Get(0x8000), nullptr);
}

TEST_F(ShadowTable, ItemSizesGiveTheGridHalfSize) {
    struct Case {
        f32 a, b;
        i32 want;
    } cases[] = {{1.0f, 1.0f, 2}, {40.0f, 40.0f, 14}, {3.0f, 7.9f, 4}, {0.0f, 0.0f, 2}, {26.0f, 1.0f, 14}, {24.0f, 1.0f, 13}};
    // The values fit half the larger size, rounded down, plus 1, held between 2 and 14: 24 gives
    // 12 + 1 = 13, 7.9 gives 3 + 1 = 4, and 40 would give 21 and is cut to 14.
    for (const Case& c : cases) EXPECT_EQ(shadow_HalfSize(c.a, c.b), c.want) << c.a << " " << c.b;
    shadow_Init();
    def.shadowParams[0] = 40.0f;
    shadow_AddCaster(&objects[0], 0);
    shadow_AddCaster(&objects[1], 1);
    EXPECT_EQ(shadow.casters[0].half, 14);
    EXPECT_EQ(shadow.casters[0].gridSize, 15);
    EXPECT_EQ(shadow.casters[1].half, 14);
}

TEST_F(ShadowTable, OnlyThe32NearestCastersHoldGrids) {
    r3d_CurrentView.position[0] = r3d_CurrentView.position[1] = 0;
    // 40 casters at distances 40, 39, ... 1 units (the nearest added last).
    for (i32 i = 0; i < 40; ++i) {
        const u16 h = shadow_AddCaster(&objects[i], 0);
        shadow_SetCasterPosition(h, (40 - i) * U, 0, 0);
    }
    shadow_SortByDistance();
    i32 slots = 0;
    for (i32 i = 0; i < 40; ++i) {
        const ShadowCaster& c = shadow.casters[i];
        slots += c.hasSlot;
        // Caster i is 40 - i units away, so caster 8, at 32 units, is the farthest to get a slot.
        EXPECT_EQ(c.hasSlot, i >= 8 ? 1 : 0) << i;
    }
    EXPECT_EQ(slots, 32);
    // The camera moves to the other end: the far eight now hold slots, the slots stay
    // distinct.
    r3d_CurrentView.position[0] = 41 * U;
    // Caster i is now i + 1 units away. Casters 0 to 7 must take over the slots that 32 to 39 give
    // up, while 8 to 31 stay among the nearest.
    shadow_SortByDistance();
    std::vector<i32> used(SHADOW_SLOTS, 0);
    for (i32 i = 0; i < 40; ++i) {
        const ShadowCaster& c = shadow.casters[i];
        EXPECT_EQ(c.hasSlot, i < 32 ? 1 : 0) << i;
        if (c.hasSlot) {
            // The grid's place in the vertex buffer follows from the slot, so it has to change
            // whenever the slot does.
            EXPECT_EQ(c.firstVertex, c.slot * SHADOW_GRID_VERTICES);
            EXPECT_EQ(used[c.slot]++, 0) << "slot " << c.slot << " given twice";
        }
    }
    // max + min / 2: (3, 4) units is 5.5 units away, nearer than (0, 6).
    shadow_Init();
    r3d_CurrentView.position[0] = 0;
    const u16 a = shadow_AddCaster(&objects[0], 0), b = shadow_AddCaster(&objects[1], 0);
    shadow_SetCasterPosition(a, 0, 6 * U, 0);
    shadow_SetCasterPosition(b, 3 * U, 4 * U, 0);
    shadow_SortByDistance();
    // The order list holds caster indices, nearest first; 1 is the second caster added.
    EXPECT_EQ(shadow.order[0], 1);
}

TEST_F(ShadowTable, TheSunRayMeetsFlatGroundAlongItsDirection) {
    // No terrain loaded: the ground is at height 0. The ray drops 1.397 units a unit of
    // heading, so from 23 units up it takes 17 steps (16.47 would reach the ground).
    i32 x = 0, y = 0;
    shadow_GroundAlongSun(0, 0, 23 * U, &x, &y);
    const f64 h = std::sqrt(0.15 * 0.15 + 0.7 * 0.7);
    // The walk takes whole steps of one unit of heading and stops at the first one at or below the
    // ground. 16 steps drop 22.35 units, too few for 23; 17 drop 23.75, and the end point is not
    // pulled back to the exact crossing.
    EXPECT_NEAR(x / 65536.0, 17 * 0.7 / h, 0.01);
    EXPECT_NEAR(y / 65536.0, -17 * 0.15 / h, 0.01);
    // Already on the ground: no step.
    shadow_GroundAlongSun(5 * U, 5 * U, 0, &x, &y);
    EXPECT_EQ(x, 5 * U);
    EXPECT_EQ(y, 5 * U);
}

TEST_F(ShadowTable, AReceiverCountsOutToTwiceItsRadiusPlusTheExtent) {
    const u16 h = shadow_AddCaster(&objects[0], 1);
    shadow_SetCasterPosition(h, 0, 0, 30 * U);  // extent 10
    // A building 44 units off the ray, across it: in reach with radius 12, not 11.99.
    // Off the ray in world y, which is across the sun's graphics x z plane only in
    // part: take a point straight across, perpendicular to the sun.
    const f32* s = shadow.sun;
    // Its dot product with the sun's direction is s[2] * s[0] - s[0] * s[2] = 0. The offset is
    // thus square to the ray, and once scaled to length 1, 44 times it is the true distance from
    // the ray.
    f32 across[3] = {s[2], 0.0f, -s[0]};
    const f32 l = std::sqrt(across[0] * across[0] + across[2] * across[2]);
    for (f32& v : across) v /= l;
    const f32 g[3] = {across[0] * 44.0f, 30.0f + across[1] * 44.0f, across[2] * 44.0f};
    // Graphics (gx, gy, gz) is world (gz, -gx, gy).
    const i32 p[3] = {static_cast<i32>(std::lround(g[2] * 65536.0)), static_cast<i32>(std::lround(-g[0] * 65536.0)),
                      static_cast<i32>(std::lround(g[1] * 65536.0))};
    // The reach is twice the sum of radius and extent: 2 x (12 + 10) = 44. The extra 4 covers
    // rounding the point to fixed point.
    EXPECT_EQ(shadow_TestReceiver(p, 12 * U + 4), 1);
    // 0x400 is 1/64 of a unit, which shortens the reach to about 43.97 and puts the point just
    // outside.
    EXPECT_EQ(shadow_TestReceiver(p, 12 * U - 0x400), 0);
    // Far along the ray itself: always in reach.
    const i32 below[3] = {static_cast<i32>(s[2] * 50 * 65536), static_cast<i32>(-s[0] * 50 * 65536),
                          static_cast<i32>((30 + s[1] * 50) * 65536)};
    // The point lies on the ray, at distance 0 from it, so a radius of one unit is enough however
    // far along it is.
    EXPECT_EQ(shadow_TestReceiver(below, U), 1);
    // No projected caster: nothing receives.
    shadow_Init();
    shadow_AddCaster(&objects[1], 0);
    EXPECT_EQ(shadow_TestReceiver(p, 100 * U), 0);
}

// --- broadcasts ---

TEST(DeviceReset, BothBroadcastsRunTheirStepsInOrder) {
    const std::vector<std::string> lost = {"dlight_DeviceLost",  "skydome_ReleaseBuffers", "shadow_ReleaseBuffers",
                                           "wake_ReleaseDevice", "scar_ReleaseBuffers",    "ptl_ReleaseBuffers",
                                           "model_DeviceLost",   "polytrn_DeviceLost"};
    // The steps shared with the lost list run in exactly the reverse order, with three more just
    // before the lights' resources. A step added to one broadcast needs its place in the matching
    // list here.
    const std::vector<std::string> restored = {
        "polytrn_DeviceRestored", "model_DeviceRestored",    "ptl_CreateBuffers",  "scar_CreateBuffers",
        "wake_RestoreDevice",     "shadow_CreateBuffers",    "skydome_CreateBuffers", "r3d_RestoreDefaultState",
        "polytrn_CubeFrames",     "FillNormalizationMap",    "dlight_CreateResources"};
    typedef void (*Broadcast)();
    const std::pair<Broadcast, std::vector<std::string>> runs[] = {{r3d_DeviceLost, lost}, {r3d_DeviceRestored, restored}};
    for (const auto& [run, want] : runs) {
        // Without this the second run would also read the calls recorded by the first.
        hookrec_Clear();
        run();
        std::vector<std::string> got;
        // A null record ends the list. Records with a value other than 0x3D are passed over, so
        // other hook calls in between do not upset the comparison.
        for (u32 k = 0; const HookCall* c = hookrec_Get(k); ++k)
            if (c->value == 0x3D) got.push_back(c->name);
        // Whole lists are compared, so a missing, extra or swapped step fails.
        EXPECT_EQ(got, want);
    }
}
