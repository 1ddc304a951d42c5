// The stand-ins the world meets its neighbours through, as later world parts rely on
// them: the box model, the test height field, the animation channels and a host's
// sends to itself.
#include <cstring>

#include "net/net_hooks.h"
#include "render/animchan.h"
#include "tests/world/world_fixture.h"

namespace {

TEST_F(WorldTest, TheBoxModelIsTwelveOutwardTriangles) {
    ModelHeader* m = model_BuildBox("crate", 0x20000, 0x10000, 0x8000, "TARGET", 0x1000, 0, 0x8000);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "crate.3DI");
    i32 loaded = -1;
    EXPECT_EQ(model_FindOrLoad("CRATE", &loaded), m);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(model_FindOrLoad("crate.3di", &loaded), m);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(model_FindOrLoad("barrel", &loaded), nullptr);
    EXPECT_EQ(model_FindPoint(m, "target"), &m->points[0]);
    EXPECT_EQ(model_FindPoint(m, "muzzle"), nullptr);

    const CModel& c = *m->cmodel;
    ASSERT_EQ(c.partCount, 1);
    const CModelPart& p = c.parts[0];
    ASSERT_EQ(p.triCount, 12);
    EXPECT_EQ(c.box[1], 0x20000);
    EXPECT_EQ(c.box[5], 0x10000);
    // Every triangle's plane holds its three corners ((n . p >> 14) + distance is 0 on
    // the face), and the centre of the box lies behind it.
    for (i32 i = 0; i < p.triCount; ++i) {
        const CModelTri& t = p.tris[i];
        const CModelNormal& n = p.normals[t.normal];
        i64 centre = ((static_cast<i64>(n.z) * 0x8000) >> 14) + t.planeDist;
        EXPECT_LT(centre, 0) << i;
        for (i16 v : t.v) {
            const CModelVertex& w = p.vertices[v];
            i64 d = (static_cast<i64>(n.x) * w.x * 256 + static_cast<i64>(n.y) * w.y * 256 + static_cast<i64>(n.z) * w.z * 256) >> 14;
            EXPECT_EQ(d + t.planeDist, 0) << i;
        }
    }
    // The convex volume holds the centre and not a point beyond a face: inside where
    // (n . p >> 16) + d <= 0 for every outward plane.
    const CModelVolume& vol = p.volumes[0];
    ASSERT_EQ(vol.planeCount, 6);
    auto inside = [&](i32 x, i32 y, i32 z) {
        for (i32 k = 0; k < vol.planeCount; ++k) {
            const CModelPlane& pl = vol.planes[k];
            if (((static_cast<i64>(pl.nx) * x + static_cast<i64>(pl.ny) * y + static_cast<i64>(pl.nz) * z) >> 16) + pl.d > 0)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(inside(0, 0, 0x8000));
    EXPECT_FALSE(inside(0x28000, 0, 0x8000));
    EXPECT_FALSE(inside(0, 0, 0x18000));
    // Freed with the mission: gone.
    model_FreeAll();
    EXPECT_EQ(model_FindOrLoad("crate", &loaded), nullptr);
}

// No ground until one is installed; then the terrain's own build and queries over it: a
// ridge 8 units high and 16 wide (x -8 .. 8) with flanks falling to 0 at x = +-12, the
// same in every row. Nearest and bilinear heights; the sight line marches 4 units a step
// over the 8-unit cells' minima and is blocked where a whole cell lies above it; the
// segment meets the flank where it rises through the segment's height.
TEST_F(WorldTest, TheGroundHeightField) {
    EXPECT_EQ(polytrn_GetHeightSmooth(0x123456, -0x654321), 0);
    const std::vector<u8> ridge = world_GroundBytes([](i32, i32 c) -> u8 {
        i32 d = c < 256 ? c : 512 - c;  // samples from x = 0
        return d <= 4 ? 16 : d == 5 ? 8 : 0;
    });
    ASSERT_EQ(world_InstallGround(ridge), 0);
    EXPECT_EQ(polytrn_GetHeight(0, 0), 8 << 16);
    EXPECT_EQ(polytrn_GetHeight(-10 << 16, 0), 4 << 16);
    EXPECT_EQ(polytrn_GetHeight(-13 << 16, 0), 0);
    EXPECT_EQ(polytrn_GetHeightSmooth(-11 << 16, 0x10000), 2 << 16);
    EXPECT_EQ(polytrn_GetHeightSmooth(-100 << 16, 0), 0);  // flat beside the ridge
    const i32 a[3] = {-20 << 16, 0x10000, 2 << 16}, b[3] = {20 << 16, 0x10000, 2 << 16};
    i32 hit[3] = {0, 0, 0};
    EXPECT_EQ(polytrn_LineOfSight(a, b, hit), 0);
    // Steps of 262120: the third lands in the cell of x -8 .. 0, all 8 units high.
    EXPECT_EQ(hit[0], -524360);
    EXPECT_EQ(hit[1], 0x10000);
    EXPECT_EQ(hit[2], 2 << 16);
    const i32 high[3] = {20 << 16, 0x10000, 9 << 16}, high2[3] = {-20 << 16, 0x10000, 9 << 16};
    EXPECT_EQ(polytrn_LineOfSight(high2, high, nullptr), 1);
    EXPECT_EQ(polytrn_IntersectSegment(a, b, hit), 0);
    // Where the flank rises through 2 units: x = -11 units.
    EXPECT_EQ(hit[0], -720908);
    EXPECT_EQ(hit[1], 0x10000);
    EXPECT_EQ(hit[2], 2 << 16);
    i32 untouched[3] = {1, 2, 3};
    EXPECT_EQ(polytrn_IntersectSegment(high2, high, untouched), 1);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(world_InstallGround(std::vector<u8>(1000)), -1);
    EXPECT_EQ(polytrn_GetHeight(0, 0), 8 << 16);  // the ground stays as it was
    world_ClearGround();
    EXPECT_EQ(polytrn_GetHeight(0, 0), 0);
    EXPECT_EQ(polytrn_GetAttribute(0, 0), 0);
    EXPECT_EQ(polytrn_TestSurface(a, nullptr, 0), 1);
}

TEST(AnimChan, NamesFindTheirChannels) {
    EXPECT_EQ(animchan_FindByName("door_03"), 16);
    EXPECT_EQ(animchan_FindByName("VEHICLE_SPECIAL2"), 58);
    EXPECT_EQ(animchan_FindByName("LOD_FRAC"), 0);
    EXPECT_EQ(animchan_FindByName("NO_SUCH_CHANNEL"), 0);
    EXPECT_STREQ(animchan_Name(40), "HELO_TAILROTOR");
    EXPECT_STREQ(animchan_Name(59), "");
}

TEST_F(WorldTest, AHostsSendsToItselfActAtOnce) {
    ASSERT_EQ(loadItems(kBasicItems), 0);
    dcb r = prepared(4130);
    dcb* o = dcb_StoreInstance(&r, 0);
    server_DeleteItem(o);
    EXPECT_EQ(o->typeIndex, 0u);
    server_GameOver(2);
    EXPECT_EQ(gameloop_GameState, 3u);
    Placement where{0x10000, 0, 0, 0, 0, 0};
    server_SendBigBoom(nullptr, &where, 5);
    ASSERT_EQ(rounds_ImpactCount, 1);  // the explosion's blast
    EXPECT_EQ(rounds_Impacts[0].kind, 1);
    EXPECT_EQ(rounds_Impacts[0].x, 0x10000);
}

}  // namespace
