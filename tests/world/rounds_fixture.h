// Shared by the tests of the rounds, their hits and the impact list: the world fixture
// with the ammunition, rounds, impacts and alert zones reset, definitions read from
// text, and objects made from the box model builder and placed in their tables.
#pragma once
#include <map>
#include <string>

#include "core/fx.h"
#include "render/ptl.h"
#include "render/ptlpool.h"
#include "render/render_hooks.h"
#include "shell/main.h"
#include "terrain/env.h"
#include "tests/world/world_fixture.h"
#include "units/charattr.h"
#include "world/alert.h"
#include "world/ammodef.h"
#include "world/event.h"
#include "world/explode.h"
#include "world/los.h"
#include "world/rounds.h"
#include "world/rounds_hit.h"
#include "world/rounds_impact.h"

// A soldier (person), a hut (a building that takes damage), a bunker (a building whose
// second armour value makes it immune to direct hits), a crate (an object) and a wall.
inline const char kRoundItems[] =
    "begin dummy\n id 100000\nend\n"
    "begin soldier\n id 105300\n type person\n hp 100\n attrib: flesh\nend\n"
    "begin hut\n id 104402\n type building\n hp 800\nend\n"
    "begin bunker\n id 104400\n type building\n hp 2000\n armor 5 3\nend\n"
    "begin crate\n id 104130\n type object\n hp 50\nend\n"
    "begin wall\n id 104403\n type building\n hp 30000\n armor 0 9\nend\n"
    "begin impact\n id 107017\n type effect\nend\n";

// Speeds of 620 units a second are 10.0 units a tick.
inline const char kRoundAmmo[] =
    "ammo default\n velocity 620\n max_age 2\n bullet_mass 1.0\n impact_damage 40\n"
    " effects_table\n  dirt Effect_BullVDirt none 0\n  obj Effect_BullVHDirt none 0\n"
    "  glass Effect_BullVStone none 0\n  water Effect_WaterSplash none 0\n end\nend\n"
    "ammo still\n velocity 0\nend\n"
    "ammo grenade\n velocity 62\n max_age 5\n flag tgrenade\n kztype 5\nend\n"
    "ammo buck\n flag shotgun\n velocity 310\nend\n"
    "ammo heavy\n bullet_mass 100.0\n flag ignoredmg\nend\n"
    "ammo he\n flag m406he\n impact_damage 10\nend\n"
    "ammo zone\n flag instantkillzone\n kztype 8\n kz_damage 500\n kz_minradius 2\n kz_maxradius 6\nend\n"
    "ammo lit\n light_move 2.0 255 200 100\nend\n"
    "ammo toss\n velocity 16\n max_age 8\n flag tgrenade\nend\n";

class RoundsTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        reset();
        // Flat ground at height 0 (the terrain's own field and queries).
        ASSERT_EQ(world_InstallGround(world_GroundBytes([](i32, i32) { return u8{0}; })), 0);
        ASSERT_NO_FATAL_FAILURE(loadEffects());
        ASSERT_EQ(loadItems(kRoundItems), 0);
        ASSERT_EQ(loadAmmo(kRoundAmmo), 0);
    }
    void TearDown() override {
        reset();
        ptl_ClearPool();
        ptl_FreeDefinitions();
        main_Switches.diskFirst = 0;
        WorldTest::TearDown();
    }
    static void reset() {
        ammodef_FreeAll();
        rounds_ClearAll();
        alert_ResetAll();
        dlight_Init();
        models().clear();
        env_WaterLevel = 0;
        for (i32& w : weather_Wind) w = 0;
        for (i32& l : sound_ListenerPos) l = 1000 << 16;
        for (CharAttr& c : charattr_Table) c = CharAttr{};
        charattr_Switches[0] = 0;
        player_State = PlayerState{};
        gameloop_GameTick = 0;
        fx_SeedRandom(1);
    }
    // The box models made for this test, by name.
    static std::map<std::string, ModelHeader*>& models() {
        static std::map<std::string, ModelHeader*> m;
        return m;
    }
    // The particle effects the world's own code starts (explosions, impacts, splashes and
    // the bullet-versus-surface set), read as loose definitions from the test's folder,
    // so the ammunition's effects tables find them by name.
    static void loadEffects() {
        static const char* const names[] = {
            "Effect_AirExp",     "Effect_Claymore",   "Effect_DirtExp",   "Effect_GroundExp", "Effect_Sploosh",
            "Effect_WaterSplash", "Effect_BullVCloth", "Effect_BullVDirt", "Effect_BullVGrass", "Effect_BullVHDirt",
            "Effect_BullVIce",   "Effect_BullVMetal", "Effect_BullVMud",  "Effect_BullVSand", "Effect_BullVSnow",
            "Effect_BullVStone", "Effect_Impact",     "Effect_BullVWood"};
        std::string text;
        for (const char* n : names) text += std::string("emitter e\n id ") + n + "\n max_age 0.1\nend\n";
        ASSERT_TRUE(test_WriteFile("world.ptl", text));
        main_Switches.diskFirst = 1;
        ptl_LooseFolder[0] = 0;
        ptl_LooseFileList = nullptr;
        ptl_LooseFileCount = 0;
        ASSERT_EQ(ptl_LoadDefinitions(0), 1);
        for (const char* n : names) ASSERT_GT(ptl_FindDefinition(n), 0) << n;
    }
    static i32 loadAmmo(const std::string& text, const char* name = "ammo.def") {
        std::string buf = text + '\0';
        return ammodef_LoadBuffer(buf.data(), static_cast<u32>(text.size()), name, 0);
    }
    static constexpr i32 U = 0x10000;

    // An object of that type with a box model of those half sizes (units) at a position;
    // persons go to the organics, the rest to their tables.
    static dcb* make(i32 typeId, f64 x, f64 y, f64 z, f64 hx, f64 hy, f64 hz, const char* modelName) {
        ItemDef* d = def(typeId);
        if (!d) return nullptr;
        ModelHeader*& m = models()[modelName];
        if (!m) m = model_BuildBox(modelName, static_cast<i32>(hx * U), static_cast<i32>(hy * U), static_cast<i32>(hz * U));
        if (!m) return nullptr;
        d->model = m;
        dcb r = prepared(typeId, static_cast<i32>(x * U), static_cast<i32>(y * U), static_cast<i32>(z * U));
        r.model = m;
        r.hp = static_cast<i16>(d->hp);
        dcb* o;
        if (d->kind == ITEM_PERSON) {
            o = &dcb_Organics[dcb_OrganicCount++];
            *o = r;
        } else {
            o = dcb_StoreInstance(&r, 0);
        }
        if (o) o->matrix = FixMatrix{};
        return o;
    }
    static dcb* soldier(f64 x, f64 y, f64 z = 0) { return make(5300, x, y, z, 0.3, 0.3, 0.9, "soldbox"); }
    // Every hit triangle of the model gets the material.
    static void setMaterial(dcb* o, u8 material) {
        CModel* c = o->model->cmodel;
        for (i32 p = 0; p < c->partCount; ++p)
            for (i32 t = 0; t < c->parts[p].triCount; ++t) c->parts[p].tris[t].material = material;
    }
    // A round of that ammunition from (x, y, z) along the heading and pitch (degrees).
    static dcb* fire(i32 ammo, f64 x, f64 y, f64 z, f64 heading = 0, f64 pitch = 0, dcb* shooter = nullptr,
                     u32 id = 0) {
        Placement p{static_cast<i32>(x * U), static_cast<i32>(y * U), static_cast<i32>(z * U),
                    static_cast<u32>(static_cast<i64>(heading * 11930464.0)),
                    static_cast<u32>(static_cast<i64>(pitch * 11930464.0)), 0};
        i32 slot = rounds_Fire(&p, shooter, ammo, id);
        const AmmoDef* a = ammodef_Get(ammo);
        return a && !(a->flags & AMMO_INSTANTKILLZONE) ? &rounds_Table[slot] : nullptr;
    }
    static i32 ammo(const char* name) { return ammodef_FindByName(name); }
    static u32 spawned(const char* effect) {
        u32 n = 0;
        const i32 want = ptl_FindDefinition(effect);
        for (u32 k = 0; const HookCall* c = hookrec_Get(k); ++k)
            if (!strcmp(c->name, "ptl_SpawnAt") && c->value == want) ++n;
        return n;
    }
};

// Counts the think calls each object gets, by event.
struct ThinkLog {
    static inline i32 calls[8];
    static inline dcb* last;
    static void reset() {
        for (i32& c : calls) c = 0;
        last = nullptr;
    }
    static void think(dcb* o, i32 event) {
        if (event >= 0 && event < 8) ++calls[event];
        last = o;
    }
};
