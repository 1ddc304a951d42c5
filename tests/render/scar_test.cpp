// Scars: surface decals in their ring, attached decals in the scar arena, and the glass
// of the row house "eurhr2" cracked by hits and blasts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render/model.h"
#include "render/render_hooks.h"
#include "render/scar.h"
#include "shell/gameloop.h"
#include "terrain/env.h"
#include "tests/render/render_fixture.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "world/itemdef.h"
#include "world/rounds_hit.h"

namespace {

constexpr i32 U = 0x10000;

i32 fix(f64 v) { return static_cast<i32>(v * 65536.0); }

}  // namespace

class Scars : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (const char* n : {"eurhr2", "soldskin"}) {
            compile(test_ReadFile(GUNSHIP_SOURCE_DIR "/content/models/" + std::string(n) + ".txt"),
                    std::string(n) + ".3DI");
            i32 loaded = 0;
            ASSERT_NE(model_FindOrLoad((std::string(n) + ".3DI").c_str(), &loaded), nullptr) << log();
        }
        house = model_FindByName("eurhr2.3DI");
        ASSERT_NE(house, nullptr);
        ASSERT_NE(house->cmodel, nullptr);
        // Bound by the object set-up in the game.
        house->transformHandler = objtype_GetTransformHandler(house->drawType[0]);
        ModelHeader* soldier = model_FindByName("soldskin.3DI");
        soldier->transformHandler = objtype_GetTransformHandler(soldier->drawType[0]);
        saved = env_WaterLevel;
        env_WaterLevel = -100 * U;
        def = ItemDef{};
        def.kind = 5;
        for (i32 i = 0; i < 8; ++i) {
            dcb& o = dcb_Decorations[i];
            memset(&o, 0, sizeof o);
            o.typeIndex = 1;
            o.def = &def;
            o.model = house;
            o.place.x = i * 100 * U;
        }
        o = &dcb_Decorations[0];
        scar_MissionStart();
        memset(&seg, 0, sizeof seg);
        // The plinth's first triangle.
        seg.hitSubowner = 0;
        seg.hitSsubowner = 0;
        hookrec_Clear();
    }
    void TearDown() override {
        scar_Reset();
        for (i32 i = 0; i < 8; ++i) memset(&dcb_Decorations[i], 0, sizeof(dcb));
        env_WaterLevel = saved;
        RenderTest::TearDown();
    }
    i32 ringCount() const {
        i32 n = 0;
        for (const SurfaceDecal& d : scar.ring) n += d.row != nullptr;
        return n;
    }
    i32 attached(const dcb* obj) const { return scar_InfoOf(obj)->count; }
    i32 row(const ScarTexture* t) const { return static_cast<i32>(t - scar_Textures); }

    ModelHeader* house = nullptr;
    dcb* o = nullptr;
    ItemDef def;
    SegmentTest seg;
    i32 saved = 0;
};

TEST_F(Scars, TheRingOverwritesItsOldestDecal) {
    for (i32 i = 0; i < SCAR_RING + 1; ++i) scar_AddSurface(o, &seg, i * 16, 0, U, 1, 1);
    EXPECT_EQ(ringCount(), SCAR_RING);
    EXPECT_EQ(scar.ring[0].position[0], SCAR_RING * 16) << "the 1025th replaced the first";
    EXPECT_EQ(scar.ring[1].position[0], 16);
    EXPECT_EQ(scar.writePos, 1);
}

TEST_F(Scars, ABulletOfAnyOtherTypeLeavesAScorchQuad) {
    // Type 5 has no row of its own: the impact makes the type-1 scorch.
    scar_AddImpact(o, &seg, 0, 0, U, 5);
    ASSERT_EQ(ringCount(), 1);
    const SurfaceDecal& d = scar.ring[0];
    EXPECT_EQ(d.half, 0x2000);
    EXPECT_GE(row(d.row), 0);
    EXPECT_LE(row(d.row), 3);
    EXPECT_EQ(d.object, o);
    // Tangent and bitangent are unit vectors in the plane of the triangle.
    auto dot = [](const i32* a, const i32* b) {
        return (static_cast<i64>(a[0]) * b[0] + static_cast<i64>(a[1]) * b[1] + static_cast<i64>(a[2]) * b[2]) >> 16;
    };
    EXPECT_NEAR(dot(d.tangent, d.tangent), U, 64);
    EXPECT_NEAR(dot(d.bitangent, d.bitangent), U, 64);
    EXPECT_NEAR(dot(d.tangent, d.normal), 0, 64);
    EXPECT_NEAR(dot(d.bitangent, d.normal), 0, 64);
    EXPECT_NEAR(dot(d.tangent, d.bitangent), 0, 64);
    // Type 2 goes onto the object as an attached decal of the big scar.
    scar_AddImpact(o, &seg, 0, 0, U, 2);
    EXPECT_EQ(ringCount(), 1);
    ASSERT_EQ(attached(o), 1);
    EXPECT_EQ(row(scar_InfoOf(o)->first->row), 4);
}

TEST_F(Scars, APaneIsCrackedWithinItsHitBoxAndPlaysTheGlassBurst) {
    // The first pane point: (4.52, -2.30, 1.70) of the house at the origin.
    const i32 P[3] = {fix(4.52), fix(-2.30), fix(1.70)};
    struct Case {
        f64 dy;
        i32 panes;
    } cases[] = {{1.9, 1}, {-1.9, 1}, {2.1, 0}, {0.0, 1}};
    for (const Case& c : cases) {
        scar_Reset();
        scar_MissionStart();
        hookrec_Clear();
        const i32 n = scar_HitGlass("GLASS1", o, &seg, P[0], P[1] + fix(c.dy), P[2], 1);
        EXPECT_EQ(n, c.panes) << c.dy;
        EXPECT_EQ(attached(o), c.panes) << c.dy;
        EXPECT_EQ(hookrec_Count("ptl_SpawnEmitter"), static_cast<u32>(c.panes)) << c.dy;
        if (!c.panes) continue;
        const HookCall* burst = hookrec_Last("ptl_SpawnEmitter");
        ASSERT_NE(burst, nullptr);
        EXPECT_STREQ(static_cast<const char*>(burst->other), "Effect_GlassExp");
        const AttachedDecal* d = scar_InfoOf(o)->first;
        EXPECT_GE(row(d->row), 5);
        EXPECT_LE(row(d->row), 8);
        // The decal sits on the pane point, not where the round hit.
        EXPECT_NEAR(d->position[1], P[1], 2);
        EXPECT_EQ(d->half, 0x3CCCC);
        EXPECT_GT(d->faceCount[0], 0) << "the wall around the pane";
    }
    // The other pane groups have no row for this house.
    EXPECT_EQ(scar_HitGlass("GLASS2", o, &seg, P[0], P[1], P[2], 1), 0);
    // A round whose scar type has no texture cracks nothing.
    EXPECT_EQ(scar_HitGlass("GLASS1", o, &seg, P[0], P[1] + 1, P[2], 5), 0);
}

TEST_F(Scars, ABlastCracksPanesOnceAndOnlyOnBuildings) {
    const i32 centre[3] = {fix(6.0), 0, fix(3.0)};
    scar_BreakGlassInRadius(o, centre, 4 * U, "GLASS1");
    const i32 first = attached(o);
    // Within 4 units of (6, 0, 3): the five front panes at x 4.52.
    EXPECT_EQ(first, 5);
    scar_BreakGlassInRadius(o, centre, 4 * U, "GLASS1");
    EXPECT_EQ(attached(o), first) << "panes already cracked at their points get nothing more";
    // A decoration that is not a building keeps its glass.
    ItemDef tree{};
    tree.kind = 3;
    dcb_Decorations[1].def = &tree;
    const i32 far[3] = {100 * U + fix(6.0), 0, fix(3.0)};
    scar_BreakGlassInRadius(&dcb_Decorations[1], far, 4 * U, "GLASS1");
    EXPECT_EQ(attached(&dcb_Decorations[1]), 0);
    // A husk still shows its panes to a blast.
    dcb_Decorations[2].flags |= DCB_HUSK;
    dcb_Decorations[2].huskModel = house;
    const i32 third[3] = {200 * U + fix(6.0), 0, fix(3.0)};
    scar_BreakGlassInRadius(&dcb_Decorations[2], third, 4 * U, "GLASS1");
    EXPECT_EQ(attached(&dcb_Decorations[2]), 5);
}

TEST_F(Scars, NoDecalsUnderWaterOnSkinnedModelsOrFlaggedObjects) {
    env_WaterLevel = 5 * U;
    scar_AddSurface(o, &seg, 0, 0, U, 1, 1);
    EXPECT_EQ(scar_AddToObject(o, &seg, 0, 0, U, 2, 1), 0);
    EXPECT_EQ(ringCount(), 0);
    env_WaterLevel = -100 * U;
    dcb& soldier = dcb_Decorations[3];
    soldier.model = model_FindByName("soldskin.3DI");
    ASSERT_NE(soldier.model, nullptr);
    EXPECT_EQ(scar_AddToObject(&soldier, nullptr, soldier.place.x, 0, U, 2, 1), 0);
    EXPECT_EQ(attached(&soldier), 0);
    for (u32 flag : {DCB_HIDDEN, DCB_DESTROYED, DCB_HUSK}) {
        o->flags = flag;
        scar_AddImpact(o, &seg, 0, 0, U, 1);
        scar_AddImpact(o, &seg, 0, 0, U, 2);
        EXPECT_EQ(ringCount(), 0) << flag;
        EXPECT_EQ(attached(o), 0) << flag;
    }
    o->flags = 0;
    // A collision result past the model's parts or triangles makes nothing.
    for (auto [part, tri] : {std::pair{999, 0}, std::pair{0, 99999}, std::pair{-1, 0}}) {
        seg.hitSubowner = part;
        seg.hitSsubowner = tri;
        scar_AddSurface(o, &seg, 0, 0, U, 1, 1);
        EXPECT_EQ(scar_AddToObject(o, &seg, 0, 0, U, 2, 1), 0);
    }
    EXPECT_EQ(ringCount(), 0);
}

TEST_F(Scars, AWholeHouseDecalKeepsItsFacesInsideItsVertices) {
    // Type 13's 32-unit cube takes in every triangle of every level.
    ASSERT_EQ(scar_AddToObject(o, nullptr, 0, 0, fix(4.0), 13, 1), 1);
    const AttachedDecal* d = scar_InfoOf(o)->first;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->levelCount, house->lodCount);
    for (i32 k = 0; k < d->levelCount; ++k) {
        EXPECT_GT(d->faceCount[k], 0) << k;
        EXPECT_LE(d->vertexCount[k], d->vertexRoom[k]);
        EXPECT_LE(d->faceCount[k] * 3, d->faceRoom[k]);
        for (i32 f = 0; f < d->faceCount[k] * 3; ++f) ASSERT_LT(d->faces[k][f], d->vertexCount[k]) << k;
        for (i32 v = 0; v < d->vertexCount[k]; ++v) EXPECT_EQ(d->vertices[k][v].diffuse, 0xFF7F7F7Fu);
    }
    // Shared corners are shared vertices only when their coordinates agree as well.
    EXPECT_LT(d->vertexCount[0], d->faceCount[0] * 3);
    // A second decal at exactly the same point is refused; clearing frees them.
    EXPECT_EQ(scar_AddToObject(o, nullptr, 0, 0, fix(4.0), 13, 1), 0);
    scar_AddSurface(o, &seg, 0, 0, U, 1, 1);
    EXPECT_EQ(scar_ClearForObject(o), 1);
    EXPECT_EQ(attached(o), 0);
    EXPECT_EQ(scar.ring[0].object, nullptr);
}

TEST_F(Scars, AFullArenaGivesUpTheLeastRecentlyMarkedObject) {
    // Whole-house decals on eight houses in turn, marked at rising ticks, until the
    // arena has had to evict: the first house's decals go first.
    bool evicted = false;
    for (i32 round = 0; round < 200 && !evicted; ++round) {
        for (i32 i = 0; i < 8 && !evicted; ++i) {
            gameloop_GameTick = static_cast<u32>(round * 8 + i);
            dcb* h = &dcb_Decorations[i];
            const i32 before = attached(h);
            scar_AddToObject(h, nullptr, h->place.x, round * U, fix(4.0), 13, 1);
            if (i > 0 && attached(&dcb_Decorations[0]) == 0 && round > 0) evicted = true;
            if (attached(h) == 0 && before > 0) evicted = true;
        }
    }
    ASSERT_TRUE(evicted) << "1 MB never ran out";
    EXPECT_EQ(attached(&dcb_Decorations[0]), 0);
    i32 kept = 0;
    for (i32 i = 1; i < 8; ++i) kept += attached(&dcb_Decorations[i]) > 0;
    EXPECT_GT(kept, 0);
}

TEST_F(Scars, TheGlassTableNamesItsPanesAsTheModelsDo) {
    struct Case {
        const char *group, *model;
        i32 type, box;
        const char* point;
    } cases[] = {
        {"GLASS1", "eurhr2", 3, 0x20000, "GLASS"},   {"GLASS1", "EURHR2B", 3, 0x20000, "GLASS"},
        {"GLASS2", "eurhr3c", 4, 0x20000, "GLASS"},  {"GLASS3", "atrm2b", 15, 0x40000, "GLASS3"},
        {"GLASS2", "ctrbldb", 8, 0x10000, "GLASS2"}, {"GLASS1", "airtowr1", 13, 0x20000, "GLASS1"},
        {"GLASS3", "atrm1c", 11, 0x80000, "GLASS3"},
    };
    for (const Case& c : cases) {
        const GlassPane* g = scar_FindGlass(c.group, c.model);
        ASSERT_NE(g, nullptr) << c.group << " " << c.model;
        EXPECT_EQ(g->type, c.type);
        EXPECT_EQ(g->hitBox, c.box);
        EXPECT_STREQ(g->point, c.point);
        EXPECT_STREQ(g->effects[0], "Effect_GlassExp");
    }
    EXPECT_EQ(scar_FindGlass("GLASS4", "eurhr2"), nullptr);
    EXPECT_EQ(scar_FindGlass("GLASS1", "atrm9"), nullptr);
    for (i32 t : {0, 5, 6, 16, -1}) EXPECT_EQ(scar_PickTexture(t), nullptr) << t;
    EXPECT_EQ(scar_TypeSize(6), U);
}

TEST(ScarLookups, TheMeshByDistanceAndThePairedValue) {
    ModelHeader m{};
    RModel levels[MODEL_LEVELS] = {};
    const i32 sizes[MODEL_LEVELS] = {40 * U, 20 * U, 10 * U, 5 * U};
    for (i32 k = 0; k < MODEL_LEVELS; ++k) m.level[k] = &levels[k], m.switchSize[k] = sizes[k];
    const struct {
        i32 lodCount, distance, level;  // -1: none
    } cases[] = {{4, 50 * U, 3}, {4, 15 * U, 3}, {4, 5 * U, -1}, {4, 5 * U + 1, 3}, {2, 50 * U, 1},
                 {2, 15 * U, -1}, {1, 41 * U, 0}, {0, 50 * U, -1}, {9, 50 * U, 3}};
    for (const auto& c : cases) {
        m.lodCount = c.lodCount;
        EXPECT_EQ(scar_PickMeshByDistance(&m, c.distance), c.level < 0 ? nullptr : &levels[c.level])
            << c.lodCount << " " << c.distance;
    }
    EXPECT_EQ(scar_PickMeshByDistance(nullptr, 50 * U), nullptr);
    const i32 pairs[] = {1, 10, 2, 20, 2, 30, -7, 70};
    const struct {
        i32 key, count, want;
    } lookups[] = {{2, 4, 20}, {-7, 4, 70}, {-7, 3, -7}, {5, 4, 5}, {1, 0, 1}};
    for (const auto& l : lookups) EXPECT_EQ(scar_FindPair(l.key, pairs, l.count), l.want) << l.key << " " << l.count;
    EXPECT_EQ(scar_FindPair(3, nullptr, 4), 3);
}
