// The scene's gathering, level of detail, collapse, object-type table and screen effects
// on small hand-made fixtures, without a device (the screen effects draw into a recorder
// put in the graphics layer's table).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/fx.h"
#include "core/sys.h"
#include "ghw/ghw.h"
#include "ghw/ghwvertex.h"
#include "render/animchan.h"
#include "render/objtype.h"
#include "units/vehicle.h"
#include "render/r3dcam.h"
#include "render/r3dstate.h"
#include "render/scene.h"
#include "render/scenewash.h"
#include "shell/gameloop.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"
#include "world/dcb.h"
#include "world/door.h"
#include "world/hookrec.h"
#include "world/mission.h"
#include "audio/mixer.h"
#include "ghw/draw2d.h"
#include "render/scenegather.h"
#include "shell/main.h"
#include "units/ai.h"
#include "units/aip.h"
#include "units/cveh.h"
#include "world/frag.h"

namespace {

constexpr i32 U = 65536;

// Draw handlers that note which level of which model they drew.
struct Drawn {
    RModel* level;
    i32 index;
};
std::vector<Drawn> g_drawn;
i32 noteDraw(RModel* level, u32, dcb*, i32 index) {
    g_drawn.push_back({level, index});
    return 1;
}

struct FakeModel {
    ModelHeader h;
    RModel levels[MODEL_LEVELS];
    CModel cm;
    FakeModel(i32 lodCount, i32 s0, i32 s1, i32 s2, i32 s3) {
        memset(&h, 0, sizeof h);
        memset(levels, 0, sizeof levels);
        memset(&cm, 0, sizeof cm);
        h.lodCount = lodCount;
        const i32 s[4] = {s0, s1, s2, s3};
        for (i32 i = 0; i < MODEL_LEVELS; ++i) {
            h.switchSize[i] = s[i];
            if (i < lodCount) {
                h.level[i] = &levels[i];
                h.drawHandler[i] = noteDraw;
            }
        }
        h.boundingRadius = U;
        h.cmodel = &cm;
        const i32 box[6] = {-2 * U, 2 * U, -U, U, 0, 4 * U};
        memcpy(cm.box, box, sizeof box);
    }
};

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        fx_BuildSinTable();
        dcb_ClearTables();
        g_drawn.clear();
        savedFog = env_FogDistance;
        savedWater = env_WaterLevel;
        env_FogDistance = 2048 * U;
        env_WaterLevel = 0;
        scene_ForcedLevel = 0;
        memset(&def, 0, sizeof def);
        memset(&person, 0, sizeof person);
        person.kind = ITEM_PERSON;
        def.kind = ITEM_OBJECT;
        CameraInput c = {};
        c.viewport[2] = 639, c.viewport[3] = 479;
        c.fov = 0x410000;
        memset(&r3d_CurrentView, 0, sizeof r3d_CurrentView);
        frustum_SetupView(&r3d_CurrentView, &c);
    }
    void TearDown() override {
        dcb_ClearTables();
        env_FogDistance = savedFog;
        env_WaterLevel = savedWater;
        scene_ClearLists();
    }
    dcb* put(dcb* table, u32* count, ItemDef* d, ModelHeader* m, i32 x, i32 y, i32 z) {
        dcb* o = &table[(*count)++];
        memset(o, 0, sizeof *o);
        o->typeIndex = 1;
        o->def = d;
        o->model = m;
        o->place = {x, y, z, 0, 0, 0};
        return o;
    }
    ItemDef def, person;
    i32 savedFog = 0, savedWater = 0;
};

TEST_F(SceneTest, APersonAtExactlyThreeQuartersOfAPixelIsLeftOut) {
    // A focal length of 384 makes a unit sphere at 512 units exactly 0.75 pixel.
    r3d_CurrentView.focal = 384;
    FakeModel m(1, 0, 0, 0, 0);
    dcb* at = put(dcb_Organics, &dcb_OrganicCount, &person, &m.h, 512 * U, 0, 0);
    dcb* nearer = put(dcb_Organics, &dcb_OrganicCount, &person, &m.h, 500 * U, 0, 0);
    scene_GatherVisible();
    ASSERT_EQ(scene_PeopleList.count, 1);
    EXPECT_EQ(scene_PeopleList.entries[0].object, nearer);
    EXPECT_GT(scene_PeopleList.entries[0].radius, 0xC000);
    EXPECT_EQ(at->visRecheck, 0);
    // Listed: the terrain is asked again only after 16 to 23 passes.
    EXPECT_GE(nearer->visRecheck, 16);
    EXPECT_LE(nearer->visRecheck, 23);
    const u8 before = nearer->visRecheck;
    scene_GatherVisible();
    EXPECT_EQ(nearer->visRecheck, before - 1);
}

TEST_F(SceneTest, ListsKeepTableOrderAndKinds) {
    FakeModel m(1, 0, 0, 0, 0);
    ItemDef building = def;
    building.kind = ITEM_BUILDING;
    dcb* item = put(dcb_Items, &dcb_ItemCount, &def, &m.h, 50 * U, 0, 0);
    dcb* house = put(dcb_Decorations, &dcb_DecorationCount, &building, &m.h, 60 * U, 2 * U, 0);
    dcb* tree = put(dcb_Decorations, &dcb_DecorationCount, &def, &m.h, 40 * U, -2 * U, 0);
    dcb* soldier = put(dcb_Organics, &dcb_OrganicCount, &person, &m.h, 30 * U, 0, 0);
    put(dcb_Items, &dcb_ItemCount, &def, &m.h, -50 * U, 0, 0);              // behind
    put(dcb_Items, &dcb_ItemCount, &def, &m.h, 50 * U, 0, 0)->flags = DCB_HIDDEN;
    put(dcb_Items, &dcb_ItemCount, &def, nullptr, 50 * U, 0, 0);           // no model
    put(dcb_Items, &dcb_ItemCount, &def, &m.h, 3000 * U, 0, 0);            // out of range
    scene_GatherVisible();
    ASSERT_EQ(scene_SmallList.count, 2);
    EXPECT_EQ(scene_SmallList.entries[0].object, item);
    EXPECT_EQ(scene_SmallList.entries[1].object, tree);
    ASSERT_EQ(scene_BigList.count, 1);
    EXPECT_EQ(scene_BigList.entries[0].object, house);
    ASSERT_EQ(scene_PeopleList.count, 1);
    EXPECT_EQ(scene_PeopleList.entries[0].object, soldier);
    // The sphere was computed once, from the box: centre (0, 0, 2), half diagonal 3.
    EXPECT_EQ(item->sphereCentre[2], 2 * U);
    EXPECT_NEAR(item->sphereRadius, 3 * U, U / 16);
    // Entries carry the projection: screen centre for an object straight ahead.
    EXPECT_EQ(scene_SmallList.entries[0].x, 320);
}

TEST_F(SceneTest, BoundingSphereWithScale) {
    FakeModel m(1, 0, 0, 0, 0);
    dcb* o = put(dcb_Items, &dcb_ItemCount, &def, &m.h, 0, 0, 0);
    o->scale = 2 * U;
    scene_ComputeBoundingSphere(o);
    EXPECT_EQ(o->sphereCentre[2], 4 * U);
    EXPECT_NEAR(o->sphereRadius, 6 * U, U / 8);
    // Extreme boxes are capped before the halving, with no overflow.
    const i32 wide[6] = {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX};
    memcpy(m.cm.box, wide, sizeof wide);
    o->scale = 0;
    scene_ComputeBoundingSphere(o);
    EXPECT_GT(o->sphereRadius, 0);
}

TEST_F(SceneTest, FullListsDropAndCount) {
    FakeModel m(1, 0, 0, 0, 0);
    // Items, both rings and decorations together exceed the small list.
    for (u32 i = 0; i < DCB_ITEMS; ++i) put(dcb_Items, &dcb_ItemCount, &def, &m.h, 100 * U, 0, 0);
    for (u32 i = 0; i < DCB_DECORATIONS; ++i) put(dcb_Decorations, &dcb_DecorationCount, &def, &m.h, 100 * U, 0, 0);
    for (u32 i = 0; i < DCB_RING; ++i) {
        u32 n = i;
        put(dcb_RingA.slots, &n, &def, &m.h, 100 * U, 0, 0);
        n = i;
        put(dcb_RingB.slots, &n, &def, &m.h, 100 * U, 0, 0);
    }
    scene_GatherVisible();
    EXPECT_EQ(scene_SmallList.count, SCENE_SMALL_LIST);
    EXPECT_EQ(scene_SmallList.dropped, static_cast<i32>(DCB_ITEMS + DCB_DECORATIONS + 2 * DCB_RING) - SCENE_SMALL_LIST);
    scene_GatherVisible();
    EXPECT_EQ(scene_SmallList.dropped, static_cast<i32>(DCB_ITEMS + DCB_DECORATIONS + 2 * DCB_RING) - SCENE_SMALL_LIST);
}

TEST_F(SceneTest, ReflectionRulesForVehicles) {
    FakeModel m(1, 0, 0, 0, 0);  // 4 units high
    env_WaterLevel = 10 * U;
    ItemDef v = def;
    v.kind = ITEM_VEHICLE;
    v.attrib = ATTR_REFLECT;
    const struct {
        u8 unitType;
        i32 centreAboveWater;  // the sphere's centre is 2 units above the object
        bool listed;
    } cases[] = {{3, U, false}, {3, 3 * U, true}, {4, U, false}, {5, -20 * U, true}, {8, -20 * U, true},
                 {1, -3 * U, true}, {1, -5 * U, false}};
    for (const auto& c : cases) {
        dcb_ClearTables();
        ItemDef d = v;
        d.unitType = c.unitType;
        put(dcb_Items, &dcb_ItemCount, &d, &m.h, 60 * U, 0, env_WaterLevel + c.centreAboveWater - 2 * U);
        ItemDef noReflect = def;
        put(dcb_Items, &dcb_ItemCount, &noReflect, &m.h, 60 * U, 0, 0);
        scene_ClearLists();
        scene_GatherTable(dcb_Items, static_cast<i32>(dcb_ItemCount), ATTR_REFLECT, 0);
        EXPECT_EQ(scene_SmallList.count, c.listed ? 1 : 0) << int(c.unitType) << " " << c.centreAboveWater;
    }
}

TEST_F(SceneTest, LevelOfDetailScaleCutAndFallback) {
    FakeModel four(4, 40 * U, 20 * U, 10 * U, 5 * U);
    scene_LodScale = 0.34f;  // object_detail 0 at 640 wide
    EXPECT_EQ(scene_ChooseLevel(&four.h, 2 * U), -1);  // 0.68 pixel
    scene_LodScale = 1.33f;
    EXPECT_EQ(scene_ChooseLevel(&four.h, 2 * U), 3);
    scene_LodScale = 1.0f;
    const struct {
        i32 radius, level;
    } cases[] = {{50 * U, 0}, {30 * U, 1}, {15 * U, 2}, {7 * U, 3}, {3 * U, 3}};
    for (const auto& c : cases) EXPECT_EQ(scene_ChooseLevel(&four.h, c.radius), c.level) << c.radius;
    EXPECT_FLOAT_EQ((scene_ChooseLevel(&four.h, 30 * U), scene_LodBlend), 0.5f);
    // Below S3 a missing level falls back to the next one up, then to level 0.
    four.h.drawHandler[3] = nullptr;
    EXPECT_EQ(scene_ChooseLevel(&four.h, 3 * U), 2);
    four.h.drawHandler[2] = nullptr;
    four.h.drawHandler[1] = nullptr;
    EXPECT_EQ(scene_ChooseLevel(&four.h, 3 * U), 0);
    // One level: always level 0.
    FakeModel one(1, 40 * U, 20 * U, 10 * U, 5 * U);
    EXPECT_EQ(scene_ChooseLevel(&one.h, 3 * U), 0);
    // A forced level takes no size test at all.
    scene_ForceLod(3);
    EXPECT_EQ(scene_ChooseLevel(&four.h, 1), 2);
    scene_ForceLod(0);
    // The LOD scale follows object_detail and the screen width.
    const u32 w = SysSettings.displayWidth;
    for (const auto& c : std::vector<std::pair<u32, f32>>{{640, 0.34f}, {1280, 0.17f}}) {
        SysSettings.displayWidth = c.first;
        model_SetDetail(0);
        scene_RenderFrame(&r3d_CurrentView, 0, 1);
        EXPECT_FLOAT_EQ(scene_LodScale, c.second);
    }
    SysSettings.displayWidth = w;
}

TEST_F(SceneTest, CollapseShowsBothHusksFromHalfProgress) {
    FakeModel husk(1, 0, 0, 0, 0), replacement(1, 0, 0, 0, 0);
    ItemDef d = def;
    d.huskSwapTime = 0;
    d.huskSwapAt = 0.5f;
    dcb* o = put(dcb_Items, &dcb_ItemCount, &d, &husk.h, 50 * U, 0, 0);
    o->huskModel = &husk.h;
    o->huskVariantModel = &replacement.h;
    o->flags = DCB_HUSK;
    o->destroyedAt = 1000;
    scene_LodScale = 1.0f;
    // Defaults: 50 ticks a stage, 25 between stages, so the collapse takes 150 ticks.
    const struct {
        u32 tick;
        i32 draws;
        bool swapped;
    } cases[] = {{1000 + 30, 1, false}, {1000 + 75, 2, false}, {1000 + 149, 2, false}, {1000 + 150, 1, true}};
    for (const auto& c : cases) {
        g_drawn.clear();
        gameloop_GameTick = c.tick;
        scene_DrawObject(o, 10 * U, 0);
        EXPECT_EQ(static_cast<i32>(g_drawn.size()), c.draws) << c.tick;
        EXPECT_EQ(o->huskVariantModel == nullptr, c.swapped) << c.tick;
    }
    EXPECT_EQ(o->huskModel, &replacement.h);
    EXPECT_EQ(g_drawn.back().level, &replacement.levels[0]);
    // The destroy channels after the collapse: all full.
    for (i32 ch = 51; ch <= 56; ++ch) EXPECT_EQ(animchan_Values[ch], 65536) << ch;
    gameloop_GameTick = 0;
}

TEST(ObjType, TableLookupAndFallback) {
    const struct {
        const char* tag;
        ObjDrawFn draw;
        ObjTransformFn transform;
    } cases[] = {
        {"gnrc", objtype_DrawGeneric, objtype_TransformGeneric},   {"bldg", objtype_DrawBuilding, objtype_TransformBuilding},
        {"ewpn", objtype_DrawMountedWeapon, objtype_TransformMountedWeapon},
        {"org0", objtype_DrawOrganic, objtype_TransformGeneric},   {"pung", objtype_DrawTrap, objtype_TransformTrap},
        {"pwp0", objtype_DrawPowerup, objtype_TransformNone},      {"door", objtype_DrawDoor, objtype_TransformDoor},
        {"tree", objtype_DrawTree, objtype_TransformTree},         {"bone", objtype_DrawBoned, objtype_TransformBoned},
        {"veh0", objtype_DrawVehicle, objtype_TransformVehicle},   {"shdw", objtype_DrawGeneric, objtype_TransformGeneric},
        {"shd2", objtype_DrawGeneric, objtype_TransformGeneric},   {"\0\0\0\0", objtype_DrawGeneric, objtype_TransformGeneric},
    };
    for (const auto& c : cases) {
        const u32 tag = static_cast<u32>(static_cast<u8>(c.tag[0])) << 24 | static_cast<u32>(static_cast<u8>(c.tag[1])) << 16 |
                        static_cast<u32>(static_cast<u8>(c.tag[2])) << 8 | static_cast<u8>(c.tag[3]);
        ObjDrawFn d = nullptr;
        ObjHookFn h = nullptr;
        objtype_GetDrawHandlers(tag, &d, &h);
        EXPECT_EQ(d, c.draw) << c.tag;
        EXPECT_EQ(h, objtype_NoHook) << c.tag;
        EXPECT_EQ(objtype_GetTransformHandler(tag), c.transform) << c.tag;
    }
    EXPECT_EQ(objtype_TransformNone(nullptr, nullptr, 0), nullptr);
    // The unit types' own rows come first.
    for (const char* name : {"kstn", "chel", "cveh"}) {
        const u32 tag = static_cast<u32>(name[0]) << 24 | static_cast<u32>(name[1]) << 16 |
                        static_cast<u32>(name[2]) << 8 | static_cast<u32>(name[3]);
        const VehicleDrawRow* row = vehicle_FindDrawRow(tag);
        ASSERT_TRUE(row) << name;
        ObjDrawFn d = nullptr;
        ObjHookFn h = nullptr;
        objtype_GetDrawHandlers(tag, &d, &h);
        EXPECT_EQ(d, row->draw) << name;
        EXPECT_EQ(h, row->hook) << name;
        EXPECT_EQ(objtype_GetTransformHandler(tag), row->transform) << name;
    }
}

TEST(ObjType, BuildingTransformsMarkBrokenPartsAndNeverScale) {
    fx_BuildSinTable();
    CModel cm;
    memset(&cm, 0, sizeof cm);
    cm.partCount = 5;
    dcb o;
    memset(&o, 0, sizeof o);
    o.place = {10 * U, 0, 0, 0, 0, 0};
    o.scale = 3 * U;
    o.hiddenNodes[0] = 0x5;  // parts 0 and 2
    FixMatrix* t = objtype_TransformBuilding(&cm, &o, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0].m[15], 0);  // entry 0 is the object itself
    EXPECT_EQ(t[1].m[15], 0);
    EXPECT_EQ(t[2].m[15], 1);
    EXPECT_EQ(t[0].m[0], 0x400000);  // unscaled
    EXPECT_EQ(t[0].m[3], 10 * U);
    // The generic transform scales.
    t = objtype_TransformGeneric(&cm, &o, 0);
    EXPECT_EQ(t[0].m[0], 3 * 0x400000);
}

TEST(ObjType, DoorChannelsStayWithinTheDoorTable) {
    fx_BuildSinTable();
    ItemDef d;
    memset(&d, 0, sizeof d);
    d.cls.door.count = 3;
    RModel level;
    memset(&level, 0, sizeof level);
    dcb o;
    memset(&o, 0, sizeof o);
    o.def = &d;
    for (i32 k = 13; k <= 28; ++k) animchan_Values[k] = 777;
    door_Records[DOOR_RECORDS - 1].opening = 0x8000;
    o.firstDoor = DOOR_RECORDS - 1;  // door 1 is the table's last, doors 2 and 3 lie past it
    objtype_DrawDoor(&level, 0, &o, 0);
    EXPECT_EQ(animchan_Values[13], 0x8000);
    EXPECT_EQ(animchan_Values[14], 777);
    EXPECT_EQ(animchan_Values[15], 777);
    o.firstDoor = static_cast<u32>(-2);  // doors 1 and 2 before the table
    door_Records[0].opening = 0x4000;
    animchan_Values[13] = 777;
    objtype_DrawDoor(&level, 0, &o, 0);
    EXPECT_EQ(animchan_Values[13], 777);
    EXPECT_EQ(animchan_Values[14], 777);
    EXPECT_EQ(animchan_Values[15], 0x4000);
    // A count past 16 touches no channel beyond the sixteenth door's.
    d.cls.door.count = 30;
    o.firstDoor = 0;
    animchan_Values[29] = 999;
    objtype_DrawDoor(&level, 0, &o, 0);
    EXPECT_EQ(animchan_Values[29], 999);
    door_Records[0].opening = door_Records[DOOR_RECORDS - 1].opening = 0;
}

TEST(ObjType, HandlersMeetModelsAtTheirLimits) {
    fx_BuildSinTable();
    // A level with more groups than any shared array holds, each its own parent.
    std::vector<MeshGroup> groups(64);
    memset(groups.data(), 0, groups.size() * sizeof(MeshGroup));
    for (i32 i = 0; i < 64; ++i) groups[i].parent = i > 0 ? i - 1 : -1;
    RModel level;
    memset(&level, 0, sizeof level);
    level.partCount = 64;
    level.groups = groups.data();
    level.framePeriod = 3;
    level.frameCount = 4;
    CModel cm;
    memset(&cm, 0, sizeof cm);
    cm.partCount = 64;
    dcb o;
    memset(&o, 0, sizeof o);
    o.place = {U, U, U, 0x10000000, 0x08000000, 0};
    for (ObjDrawFn fn : {objtype_DrawGeneric, objtype_DrawBuilding, objtype_DrawMountedWeapon, objtype_DrawOrganic,
                         objtype_DrawTrap, objtype_DrawPowerup, objtype_DrawTree, objtype_DrawBoned, objtype_DrawVehicle})
        fn(&level, 0, &o, 0);
    for (ObjTransformFn fn : {objtype_TransformGeneric, objtype_TransformBuilding, objtype_TransformMountedWeapon,
                              objtype_TransformOrganic, objtype_TransformTrap, objtype_TransformTree,
                              objtype_TransformBoned, objtype_TransformVehicle})
        EXPECT_NE(fn(&cm, &o, 0), nullptr);
    // Model variables used by a draw are back at 0 afterwards.
    EXPECT_EQ(r3d.modelVar[1], 0);
}

// A palm beside a rotor running on its pad: from right under the rotor to the edge of the
// wash, level or tilted on a slope, its crown sways and leans away from the wash axis but
// stays on the top of its trunk.
TEST(ObjType, ATreesCrownStaysOnItsTrunkInRotorWash) {
    fx_BuildSinTable();
    MeshGroup groups[2];
    memset(groups, 0, sizeof groups);
    groups[0].parent = -1;
    groups[1].parent = 0;
    groups[1].pivot[1] = 8.6f;  // the crown on a trunk 8.6 units high and 1.75 off upright
    groups[1].pivot[2] = 1.75f;
    RModel level;
    memset(&level, 0, sizeof level);
    level.partCount = 2;
    level.groups = groups;
    dcb craft;
    memset(&craft, 0, sizeof craft);
    const i32 rotor[3] = {112 * U, 122 * U, 17 * U};
    auto distance = [](const f32* a, const f32* b) {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    };
    const struct {
        i32 east, north;  // the tree from the rotor's axis, units
        i32 tilt;         // the craft's down axis leaning north, 2^22 scale
    } cases[] = {{0, 1, 0}, {2, -8, 0}, {-2, 8, 0}, {-2, 8, 0x100000}, {20, 5, -0x80000}, {40, 0, 0}, {60, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.east << " " << c.north << " tilt " << c.tilt);
        scene_ClearWashVolumes();
        gameloop_GameTick = 500;
        const i32 h = scene_AddWashVolume(&craft, 0xC0000, 0xF0000, 0x10000);
        ASSERT_NE(h, 0);
        i32 matrix[16] = {};
        matrix[0] = matrix[5] = matrix[10] = 0x400000;
        matrix[9] = c.tilt;
        matrix[3] = rotor[0], matrix[7] = rotor[1], matrix[11] = rotor[2];
        scene_UpdateWashVolume(h, &craft, matrix, 0x1E0000, 0x10000);
        dcb o;
        memset(&o, 0, sizeof o);
        o.place = {rotor[0] + c.east * U, rotor[1] + c.north * U, 15 * U, 0x40000000, 0, 0};
        const i32 at[3] = {o.place.x, o.place.y, o.place.z + 0x20000};
        i32 s = 0, d[3];
        const bool washed = scene_QueryWash(at, &s, d) != 0;
        f32 farthest = 0.0f, away = -1e9f;
        for (u32 t = 500; t < 564; ++t) {
            gameloop_GameTick = t;
            objtype_DrawTree(&level, 0, &o, 0);
            f32 top[3], crown[3];
            fmat_TransformPoint(&objtype_NodeMatrices[0], groups[1].pivot, top);
            fmat_TransformPoint(&objtype_NodeMatrices[1], groups[1].pivot, crown);
            farthest = std::max(farthest, distance(top, crown));
            // Graphics x is minus world north, z is world east: the distance from the axis.
            const f32 axisAt[2] = {-static_cast<f32>(rotor[1]) / 65536.0f, static_cast<f32>(rotor[0]) / 65536.0f};
            const f32 before = std::hypot(top[0] - axisAt[0], top[2] - axisAt[1]);
            const f32 after = std::hypot(crown[0] - axisAt[0], crown[2] - axisAt[1]);
            away = std::max(away, after - before);
        }
        EXPECT_LE(farthest, OBJTYPE_CROWN_LEAN + 0.01f) << "strength " << s;
        if (washed && s > 0x4000) EXPECT_GT(away, 0.0f) << "strength " << s;
        if (!washed) EXPECT_EQ(farthest, 0.0f);
    }
    gameloop_GameTick = 0;
    scene_ClearWashVolumes();
}

// What the handlers copy from the object's state into the channels before the draw: the
// AI's turret and ramps, a vehicle's wheels and steering, a posed soldier's voice.
TEST(ObjType, ChannelsFollowTheObjectsState) {
    fx_BuildSinTable();
    RModel level;
    memset(&level, 0, sizeof level);
    auto ch = [](const char* name) { return animchan_Values[animchan_FindByName(name)]; };
    dcb o;
    memset(&o, 0, sizeof o);
    AiProfile profile;
    memset(&profile, 0, sizeof profile);
    AiBlock ai;
    memset(&ai, 0, sizeof ai);
    ai.profile = &profile;
    ai.aim[3] = 0x40000000, ai.aim[4] = static_cast<i32>(0xF0000000u);
    ai.sweepValue[0] = 0x8000, ai.sweepValue[1] = 0x10000;
    o.ai = &ai;
    const struct {
        i32 type;
        const char *yaw, *pitch, *other;
    } turrets[] = {{AIP_TYPE_HELO, "HELO_GUNYAW", "HELO_GUNPITCH", "VEHICLE_GUNYAW"},
                   {AIP_TYPE_GROUND, "VEHICLE_GUNYAW", "VEHICLE_GUNPITCH", "HELO_GUNYAW"}};
    for (const auto& t : turrets) {
        for (i32 c = 0; c < ANIMCHAN_COUNT; ++c) animchan_Values[c] = 0;
        profile.type = t.type;
        objtype_DrawGeneric(&level, 0, &o, 0);
        EXPECT_EQ(ch(t.yaw), 0x4000) << t.yaw;
        EXPECT_EQ(ch(t.pitch), 0xF000) << t.pitch;
        EXPECT_EQ(ch(t.other), 0) << t.other;
        EXPECT_EQ(ch("VEHICLE_SPECIAL1"), 0x8000);
        EXPECT_EQ(ch("VEHICLE_SPECIAL2"), 0x10000);
    }
    // Without an AI block the turret channels keep what they had.
    o.ai = nullptr;
    animchan_Values[animchan_FindByName("HELO_GUNYAW")] = 77;
    objtype_DrawTree(&level, 0, &o, 0);
    EXPECT_EQ(ch("HELO_GUNYAW"), 77);

    veh_WheelPhase(&o) = 0x12345678;
    veh_Steering(&o) = static_cast<i32>(0xFFFF8000u);
    objtype_DrawVehicle(&level, 0, &o, 0);
    EXPECT_EQ(ch("VEHICLE_WHEELS"), 0x1234);
    EXPECT_EQ(ch("VEHICLE_STEERING"), 0xFFFF);

    // The voice moves only the mission script's speaker, at most fully open.
    dcb other;
    memset(&other, 0, sizeof other);
    const u32 saved = Mixer.level0.load();
    const struct {
        dcb* speaker;
        u32 level;
        i32 talk;
    } voices[] = {{&o, 512, 0x8000}, {&o, 2048, 0x10000}, {&o, 0, 0}, {&other, 1024, 0}, {nullptr, 1024, 0}};
    for (const auto& v : voices) {
        mission_Speaker = v.speaker;
        Mixer.level0 = v.level;
        animchan_Values[11] = 123;
        objtype_DrawBoned(&level, 0, &o, 0);
        EXPECT_EQ(animchan_Values[11], v.talk) << v.level;
    }
    mission_Speaker = nullptr;
    Mixer.level0 = saved;
}

// A mounted weapon's flash steps through its three frames while its operator fires and
// is hidden otherwise; a soldier's weapon flash needs both muzzles.
TEST(ObjType, MuzzleFlashFrames) {
    fx_BuildSinTable();
    std::vector<MeshGroup> groups(8);
    memset(groups.data(), 0, groups.size() * sizeof(MeshGroup));
    for (i32 i = 0; i < 8; ++i) groups[i].parent = i - 1;
    RModel level;
    memset(&level, 0, sizeof level);
    level.partCount = 3;
    level.groups = groups.data();
    dcb gun, op;
    memset(&gun, 0, sizeof gun);
    memset(&op, 0, sizeof op);
    gun.linked = &op;
    op.linked = &gun;
    objtype_FlashCounter = 0;
    op.flags = 0x800;
    std::vector<i32> frames;
    for (i32 i = 0; i < 4; ++i) {
        objtype_DrawMountedWeapon(&level, 0, &gun, 0);
        frames.push_back(objtype_FlashCounter);
        EXPECT_NE(objtype_NodeMatrices[2].m[3][3], 0.0f);
    }
    EXPECT_EQ(frames, (std::vector<i32>{1, 2, 3, 1}));
    op.flags = 0;
    objtype_DrawMountedWeapon(&level, 0, &gun, 0);
    EXPECT_EQ(objtype_FlashCounter, 1);
    EXPECT_EQ(objtype_NodeMatrices[2].m[3][3], 0.0f);
    // An operator whose link points elsewhere is no operator: no flash.
    op.flags = 0x800;
    op.linked = nullptr;
    objtype_DrawMountedWeapon(&level, 0, &gun, 0);
    EXPECT_EQ(objtype_FlashCounter, 1);
    EXPECT_EQ(objtype_NodeMatrices[2].m[3][3], 0.0f);

    // The soldier: a chain of eight nodes and a weapon of two.
    RModel body, weaponLevel;
    memset(&body, 0, sizeof body);
    memset(&weaponLevel, 0, sizeof weaponLevel);
    body.partCount = 8;
    body.groups = groups.data();
    weaponLevel.partCount = 2;
    weaponLevel.groups = groups.data();
    ModelHeader weapon;
    memset(&weapon, 0, sizeof weapon);
    weapon.lodCount = 1;
    weapon.level[0] = &weaponLevel;
    dcb soldier;
    memset(&soldier, 0, sizeof soldier);
    soldier.place = {3 * U, 4 * U, 0, 0, 0, 0};
    soldier.weaponModel = &weapon;
    objtype_OrganicWeaponCounter = 0;
    const struct {
        u32 flags;
        bool flash;
    } shots[] = {{0, false}, {0x800, false}, {0x1000, false}, {0x1800, true}};
    std::vector<i32> counts;
    for (const auto& s : shots) {
        soldier.flags = s.flags;
        objtype_DrawOrganic(&body, 0, &soldier, 0);
        counts.push_back(objtype_OrganicWeaponCounter);
        EXPECT_EQ(objtype_NodeMatrices[1].m[3][3] != 0.0f, s.flash) << s.flags;
        // The weapon sits at the hand's node.
        EXPECT_EQ(objtype_NodeMatrices[0].m[3][0], objtype_OrganicNodes[7].m[3][0]);
    }
    EXPECT_EQ(counts, (std::vector<i32>{1, 2, 0, 1}));
    EXPECT_EQ(r3d.modelVar[1], 0);
    EXPECT_EQ(r3d.modelVar[2], 0);
    // At a level the weapon model does not have nothing of it is drawn.
    objtype_DrawOrganic(&body, 0, &soldier, 2);
    EXPECT_EQ(objtype_OrganicWeaponCounter, 1);
}

// A piece broken off at a collision node turns about that node, which sits at the
// object's position; index 0 or one the collision model lacks draws the whole building.
TEST(ObjType, ABrokenOffPieceTurnsAboutItsBreakNode) {
    fx_BuildSinTable();
    RModel level;
    memset(&level, 0, sizeof level);
    level.partCount = 2;
    CModelPart parts[2];
    memset(parts, 0, sizeof parts);
    parts[1].pivot[0] = 2 * U, parts[1].pivot[2] = U;
    CModel cm;
    memset(&cm, 0, sizeof cm);
    cm.partCount = 2;
    cm.parts = parts;
    ModelHeader m;
    memset(&m, 0, sizeof m);
    m.cmodel = &cm;
    dcb o;
    memset(&o, 0, sizeof o);
    o.model = &m;
    o.place = {10 * U, 5 * U, 0, 0x40000000u, 0, 0};
    // The node's pivot in graphics axes (-y, z, x) through the first node's matrix.
    auto pivotAt = [&](f32* out) {
        const f32 p[3] = {-parts[1].pivot[1] / 65536.0f, parts[1].pivot[2] / 65536.0f, parts[1].pivot[0] / 65536.0f};
        fmat_TransformPoint(&objtype_NodeMatrices[0], p, out);
    };
    const struct {
        i32 breakNode;
        bool aboutNode;
    } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
    for (const auto& c : cases) {
        o.breakNode = c.breakNode;
        objtype_DrawBuilding(&level, 0, &o, 0);
        f32 at[3];
        pivotAt(at);
        const f32 place[3] = {-5.0f, 0.0f, 10.0f};
        const bool atPlace = fabsf(at[0] - place[0]) < 1e-3f && fabsf(at[1] - place[1]) < 1e-3f &&
                             fabsf(at[2] - place[2]) < 1e-3f;
        EXPECT_EQ(atPlace, c.aboutNode) << c.breakNode;
    }
}

// The developer page's lines of the last gathering, with what the lists dropped.
TEST_F(SceneTest, DeveloperPageCounts) {
    FakeModel m(1, 0, 0, 0, 0);
    put(dcb_Items, &dcb_ItemCount, &def, &m.h, 100 * U, 0, 0);
    put(dcb_Items, &dcb_ItemCount, &def, &m.h, -100 * U, 0, 0);
    put(dcb_Organics, &dcb_OrganicCount, &person, &m.h, 10 * U, 0, 0);
    scene_GatherVisible();
    char lines[SCENE_COUNT_LINES][SCENE_COUNT_LINE];
    ASSERT_EQ(scene_ListCountLines(lines, SCENE_COUNT_LINES), 4);
    EXPECT_STREQ(lines[0], "Items Drawn: 2/2");
    EXPECT_STREQ(lines[1], "  People: 1");
    EXPECT_STREQ(lines[2], "  Small: 1");
    EXPECT_STREQ(lines[3], "  Big: 0");
    EXPECT_EQ(scene_ListCountLines(lines, 2), 2);
    for (u32 i = dcb_ItemCount; i < DCB_ITEMS; ++i) put(dcb_Items, &dcb_ItemCount, &def, &m.h, 100 * U, 0, 0);
    for (u32 i = 0; i < DCB_DECORATIONS; ++i) put(dcb_Decorations, &dcb_DecorationCount, &def, &m.h, 100 * U, 0, 0);
    for (u32 i = 0; i < DCB_RING; ++i) {
        u32 n = i;
        put(dcb_RingA.slots, &n, &def, &m.h, 100 * U, 0, 0);
        n = i;
        put(dcb_RingB.slots, &n, &def, &m.h, 100 * U, 0, 0);
    }
    scene_GatherVisible();
    // All but the item behind the camera are in view: 4447 for a list of 4000.
    ASSERT_EQ(scene_ListCountLines(lines, SCENE_COUNT_LINES), 5);
    EXPECT_STREQ(lines[0], "Items Drawn: 4001/2400");
    EXPECT_STREQ(lines[2], "  Small: 4000");
    EXPECT_STREQ(lines[4], "  Dropped: 447");
}

// --- screen effects into a recorder ---

struct Prim {
    u32 type;
    std::vector<GhwVertex> v;
};
std::vector<Prim> g_prims;
i32 g_viewport[4] = {0, 0, 640, 480};
int recordPrim(u32 type, const GhwVertex* v, u32 n) {
    g_prims.push_back({type, std::vector<GhwVertex>(v, v + n)});
    return 0;
}
int noApply(GMaterial*, u32) { return 0; }
GMaterial* noStock(u32) { return nullptr; }
void viewportRect(i32* r) { memcpy(r, g_viewport, sizeof g_viewport); }

class ScreenEffects : public ::testing::Test {
protected:
    void SetUp() override {
        fx_BuildSinTable();
        saved = Ghw;
        wasUp = Ghw_Layer.initialised;
        Ghw.DrawPrimitive = recordPrim;
        Ghw.ApplyMaterial = noApply;
        Ghw.GetStockMaterial = noStock;
        Ghw.GetViewportRect = viewportRect;
        Ghw_Layer.initialised = 1;
        width = SysSettings.displayWidth, height = SysSettings.displayHeight;
        g_prims.clear();
    }
    void TearDown() override {
        Ghw = saved;
        Ghw_Layer.initialised = wasUp;
        SysSettings.displayWidth = width, SysSettings.displayHeight = height;
    }
    GhwInterface saved;
    int wasUp = 0;
    u32 width = 0, height = 0;
};

TEST_F(ScreenEffects, NightVisionDiscSizes) {
    const struct {
        u32 w, h;
        f32 cx, cy, rx, ry;
    } cases[] = {{640, 480, 320, 240, 232, 232}, {1024, 768, 512, 384, 371, 371}};
    for (const auto& c : cases) {
        g_prims.clear();
        SysSettings.displayWidth = c.w, SysSettings.displayHeight = c.h;
        scene_DrawNightVisionView();
        ASSERT_GE(g_prims.size(), 2u);
        const Prim& fan = g_prims[0];
        EXPECT_EQ(fan.type, 6u);
        ASSERT_EQ(fan.v.size(), 66u);
        EXPECT_EQ(fan.v[0].x, c.cx);
        EXPECT_EQ(fan.v[0].y, c.cy);
        EXPECT_NEAR(fan.v[1].x, c.cx + c.rx, 0.01);
        EXPECT_NEAR(fan.v[17].y, c.cy + c.ry, 0.01);  // a quarter turn on
        EXPECT_EQ(fan.v[0].diffuse, scene_NightVision.colour1);
        // The rim's two bands follow the disc and its noise pass.
        ASSERT_EQ(g_prims.size(), 4u);
        EXPECT_EQ(g_prims[2].v.size(), 130u);
        EXPECT_NEAR(g_prims[2].v[0].x, c.cx + c.rx - c.w / 128.0f, 0.01);
        EXPECT_NEAR(g_prims[3].v[0].x, c.cx + c.rx + c.w / 128.0f, 0.01);
    }
}

TEST_F(ScreenEffects, FlashesTintTheViewport) {
    g_viewport[0] = 10, g_viewport[1] = 20, g_viewport[2] = 630, g_viewport[3] = 400;
    const u32 i1 = 255;
    scene_FlashScreen(nullptr, 0, 0, 0xFFFFFFFFu - (i1 >> 1) * 0x101u);
    ASSERT_EQ(g_prims.size(), 1u);
    const Prim& p = g_prims[0];
    EXPECT_EQ(p.type, 5u);
    ASSERT_EQ(p.v.size(), 4u);
    EXPECT_EQ(p.v[0].x, 10);
    EXPECT_EQ(p.v[0].y, 20);
    EXPECT_EQ(p.v[3].x, 630);
    EXPECT_EQ(p.v[3].y, 400);
    EXPECT_EQ(p.v[0].diffuse, 0xFFFF8080u);
    g_viewport[0] = g_viewport[1] = 0, g_viewport[2] = 640, g_viewport[3] = 480;
}

struct Line {
    i32 x0, y0, x1, y1;
    u32 colour;
};
std::vector<Line> g_lines;
u32 g_colour = 0;
void recordColour(u32 c) { g_colour = c; }
int recordLine(i32 x0, i32 y0, i32 x1, i32 y1) {
    g_lines.push_back({x0, y0, x1, y1, g_colour});
    return 0;
}

// Only the waypoints that exist, show and have a name get a marker: a green line a world
// unit high at their screen position.
TEST_F(ScreenEffects, UserWaypointMarkers) {
    CameraInput c = {};
    c.viewport[2] = 639, c.viewport[3] = 479;
    c.fov = 0x410000;
    const ViewRecord savedView = r3d_CurrentView;
    frustum_SetupView(&r3d_CurrentView, &c);
    Ghw.SetColor = recordColour;
    Ghw.Line = recordLine;
    const Canvas2D savedCanvas = main_Canvas;
    main_Canvas.width = 640, main_Canvas.height = 480;
    draw2d_ResetClip(&main_Canvas);
    g_lines.clear();
    for (dcb& w : mission_UserWaypoints) memset(&w, 0, sizeof w);
    auto waypoint = [](i32 slot, i32 x, u16 shown, const char* name) {
        dcb& w = mission_UserWaypoints[slot];
        w.typeIndex = 1;
        w.place = {x, 0, 0, 0, 0, 0};
        w.shadowWord = shown;
        snprintf(w.name, sizeof w.name, "%s", name);
    };
    waypoint(0, 10 * U, 3, "Alpha");
    waypoint(1, 10 * U, 0, "Hidden");
    waypoint(2, 10 * U, 3, "");
    waypoint(3, -10 * U, 3, "Behind");
    waypoint(127, 20 * U, 3, "Last");
    scene_DrawWaypoints();
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].x0, 320);
    EXPECT_EQ(g_lines[0].y0, 240);
    EXPECT_NEAR(g_lines[0].y0 - g_lines[0].y1, 50, 1);
    EXPECT_EQ(g_lines[0].colour, 0xFF00FF00u);
    EXPECT_NEAR(g_lines[1].y0 - g_lines[1].y1, 25, 1);
    for (dcb& w : mission_UserWaypoints) memset(&w, 0, sizeof w);
    main_Canvas = savedCanvas;
    r3d_CurrentView = savedView;
}

// The team-mate tags draw unless the game's options forbid them.
TEST(SceneMarkers, TeamTagsUnlessTheOptionsForbidThem) {
    const u32 saved = gameloop_ServerOptions;
    hookrec_Clear();
    for (u32 options : {0u, 0x400u, 0x3FFu, 0x401u}) {
        gameloop_ServerOptions = options;
        scene_DrawTeamTags();
    }
    EXPECT_EQ(hookrec_Count("overlay_DrawTeamTags"), 2u);
    gameloop_ServerOptions = saved;
}

TEST_F(ScreenEffects, MarkersBehindTheCameraAreNotProjected) {
    CameraInput c = {};
    c.viewport[2] = 639, c.viewport[3] = 479;
    c.fov = 0x410000;
    const ViewRecord saved = r3d_CurrentView;
    frustum_SetupView(&r3d_CurrentView, &c);
    i32 x, y, h;
    const i32 behind[3] = {-10 * U, 0, 0}, tooNear[3] = {FRUSTUM_NEAR - 1, 0, 0}, ahead[3] = {10 * U, 0, U};
    EXPECT_FALSE(scene_ProjectMarker(behind, &x, &y, &h));
    EXPECT_FALSE(scene_ProjectMarker(tooNear, &x, &y, &h));
    ASSERT_TRUE(scene_ProjectMarker(ahead, &x, &y, &h));
    EXPECT_EQ(x, 320);
    EXPECT_NEAR(y, 240 - 50, 1);
    EXPECT_NEAR(h, 50, 1);
    r3d_CurrentView = saved;
}

// The frame's passes cull the flying fragments with the objects and draw them after the
// object passes: by their projected size, at the level it gives, none below 0.75 pixel.
struct FragDrawn {
    Fragment* fragment;
    i32 level;
};
std::vector<FragDrawn> g_fragDrawn;
void noteFrag(FragVisible* e, i32 level) { g_fragDrawn.push_back({e->fragment, level}); }

TEST_F(SceneTest, TheFramesPassesDrawTheFragmentsInViewBySize) {
    r3d_CurrentView.focal = 384;
    model_SetDetail(2);  // a detail factor of 1.0
    frag_ClearAll();
    g_fragDrawn.clear();
    FakeModel four(4, 40 * U, 20 * U, 10 * U, 5 * U);
    auto fragment = [&](i32 x, i32 y) {
        Fragment* f = frag_Alloc();
        f->model = &four.h;
        f->pos[0] = x, f->pos[1] = y;
        f->radius = U;
        f->draw = noteFrag;
        return f;
    };
    Fragment* near = fragment(10 * U, 0);      // 38.4 pixels: level 1
    Fragment* far = fragment(500 * U, 0);      // just over 0.75 pixel: the last level
    Fragment* tiny = fragment(512 * U, 0);     // exactly 0.75 pixel: culled in, not drawn
    Fragment* behind = fragment(-20 * U, 0);   // behind the camera
    Fragment* beyond = fragment(0, 3000 * U);  // past the draw range
    scene_RenderFrame(&r3d_CurrentView, 0, 1);
    ASSERT_EQ(frag_VisibleCount, 3u);
    EXPECT_EQ(frag_Visible[2].fragment, tiny);
    ASSERT_EQ(g_fragDrawn.size(), 2u);
    EXPECT_EQ(g_fragDrawn[0].fragment, near);
    EXPECT_EQ(g_fragDrawn[0].level, 1);
    EXPECT_EQ(g_fragDrawn[1].fragment, far);
    EXPECT_EQ(g_fragDrawn[1].level, 3);
    // Lower detail shrinks the measure: the far one drops out.
    model_SetDetail(0);
    g_fragDrawn.clear();
    scene_RenderFrame(&r3d_CurrentView, 0, 1);
    ASSERT_EQ(g_fragDrawn.size(), 1u);
    EXPECT_EQ(g_fragDrawn[0].fragment, near);
    (void)behind, (void)beyond;
    frag_ClearAll();
}

}  // namespace
