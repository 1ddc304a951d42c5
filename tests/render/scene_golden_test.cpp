// Golden images of the demo scene drawn through scene_RenderFrame: the demo's row houses,
// trees, tank, river boat and machine-gun nest placed in the object tables and seen from
// the ground, from the air and in the water's reflection, on two capability profiles.
#include <fstream>
#include <sstream>

#include "core/fx.h"
#include "render/objtype.h"
#include "render/r3dcam.h"
#include "render/scene.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"
#include "tests/render/scene_light_fixture.h"
#include "tests/render/golden.h"
#include "world/dcb.h"

namespace {

constexpr i32 U = 65536;

std::string source(const std::string& name) {
    std::ifstream f(std::string(GUNSHIP_SOURCE_DIR) + "/content/models/" + name + ".txt", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class SceneGolden : public SceneLightTest {
protected:
    void start(Profile p) {
        for (const char* t : {"eurhr2", "bark", "leaves", "tank", "boat", "sandbag", "flash"}) {
            std::string out;
            ASSERT_EQ(test_RunDataTool("texture make \"" GUNSHIP_SOURCE_DIR "/content/textures/" + std::string(t) +
                                           ".txt\" \"" + dir.file(std::string(t) + ".tga") + "\"",
                                       &out),
                      0)
                << out;
        }
        ASSERT_NO_FATAL_FAILURE(startMission(p, {{"eurhr2.3DI", source("eurhr2")},
                                                 {"jtree.3DI", source("jtree")},
                                                 {"tank.3DI", source("tank")},
                                                 {"boat.3DI", source("boat")},
                                                 {"mgnest.3DI", source("mgnest")}}));
        // The binding an item type's enabling makes.
        for (const char* n : {"eurhr2.3DI", "jtree.3DI", "tank.3DI", "boat.3DI", "mgnest.3DI"}) {
            ModelHeader* m = model(n);
            ASSERT_NE(m, nullptr) << n;
            for (i32 i = 0; i < MODEL_LEVELS; ++i) objtype_GetDrawHandlers(m->drawType[i], &m->drawHandler[i], nullptr);
            m->transformHandler = objtype_GetTransformHandler(m->drawType[0]);
        }
        memset(defs, 0, sizeof defs);
        defs[0].kind = ITEM_BUILDING;
        defs[0].attrib = ATTR_REFLECT;
        defs[1].kind = ITEM_DECORATION;
        defs[2].kind = ITEM_VEHICLE;
        defs[2].unitType = 2;
        defs[3].kind = ITEM_VEHICLE;
        defs[3].attrib = ATTR_REFLECT;
        defs[3].unitType = 5;
        defs[4].kind = ITEM_OBJECT;
        // The village street: houses either side, trees, the tank on the road, the nest
        // at the end of it and the boat on the river beside it.
        place(dcb_Decorations, &dcb_DecorationCount, 0, "eurhr2.3DI", 20, 6, 0, 0xA0000000u);
        place(dcb_Decorations, &dcb_DecorationCount, 0, "eurhr2.3DI", 30, 6, 0, 0xA0000000u);
        place(dcb_Decorations, &dcb_DecorationCount, 0, "eurhr2.3DI", 25, -7, 0, 0x20000000u);
        place(dcb_Decorations, &dcb_DecorationCount, 1, "jtree.3DI", 14, -6, 0, 0);
        place(dcb_Decorations, &dcb_DecorationCount, 1, "jtree.3DI", 38, 9, 0, 0x30000000u);
        place(dcb_Items, &dcb_ItemCount, 2, "tank.3DI", 16, 0, 0, 0x10000000u);
        place(dcb_Items, &dcb_ItemCount, 4, "mgnest.3DI", 44, -2, 0, 0x80000000u);
        place(dcb_Items, &dcb_ItemCount, 3, "boat.3DI", 24, -20, 0, 0x40000000u);
    }
    void place(dcb* table, u32* count, i32 def, const char* m, i32 x, i32 y, i32 z, u32 yaw) {
        dcb* o = &table[(*count)++];
        memset(o, 0, sizeof *o);
        o->typeIndex = 1;
        o->def = &defs[def];
        o->model = model(m);
        o->place = {x * U, y * U, z * U, yaw, 0, 0};
    }
    std::vector<u32> shoot(i32 x, i32 y, i32 z, u32 yaw, u32 pitch, bool reflection) {
        CameraInput c = {};
        c.position[0] = x * U, c.position[1] = y * U, c.position[2] = z * U;
        c.angles[0] = yaw, c.angles[1] = pitch;
        c.screen[0] = kW, c.screen[1] = kH;
        c.viewport[2] = kW - 1, c.viewport[3] = kH - 1;
        c.fov = 0x410000;
        frustum_SetupView(&r3d_CurrentView, &c);
        begin(0xFF8090A0);
        r3d_SetFarClip(512.0f);
        r3d_SetViewport(0, 0, kW, kH);
        r3d_SetupCamera(&r3d_CurrentView.view.m[0][0], 65.0f);
        if (reflection) scene_RenderReflection();
        else scene_RenderFrame(&r3d_CurrentView, 0, 1);
        return end();
    }
    void check(const std::string& name, const std::vector<u32>& px) { golden_Check(name, px, kW, kH); }
    ItemDef defs[5];
};

TEST_F(SceneGolden, TheDemoSceneFromTheGroundTheAirAndTheReflection) {
    const struct {
        Profile p;
        const char* name;
    } profiles[] = {{Profile::Full, "full"}, {Profile::NoShaders, "noshaders"}};
    for (const auto& pr : profiles) {
        ASSERT_NO_FATAL_FAILURE(start(pr.p));
        check(std::string("scene_ground_") + pr.name, shoot(0, 0, 2, 0, 0, false));
        EXPECT_GT(scene_BigList.count + scene_SmallList.count, 5);
        check(std::string("scene_air_") + pr.name, shoot(-10, -30, 22, 0x1C000000u, 0xF4000000u, false));
        // The mirrored camera under the water looks up at what carries the attribute.
        check(std::string("scene_reflection_") + pr.name, shoot(0, 0, -2, 0, 0xFC000000u, true));
        EXPECT_EQ(scene_BigList.count, 3);
        EXPECT_EQ(scene_SmallList.count, 1);  // the boat; the tank and the trees do not reflect
        endMission();
        dcb_ClearTables();
    }
}

}  // namespace
