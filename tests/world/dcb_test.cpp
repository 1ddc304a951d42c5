// Object records and tables: storing by kind and into the rings, slot reuse, state
// blocks, binding, the player's soldier, removal and what it lets go, enabling an item
// type's models, and the aim and centre points.
#include <cstring>

#include "core/fx.h"
#include "net/net_hooks.h"
#include "tests/world/world_fixture.h"

namespace {

class DcbTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ASSERT_EQ(loadItems(kBasicItems), 0);
    }
};

TEST_F(DcbTest, RecordsGoToTheTableOfTheirKind) {
    dcb crate = prepared(4130, 0x10000);
    dcb tower = prepared(4400);
    dcb* a = dcb_StoreInstance(&crate, 0);
    dcb* b = dcb_StoreInstance(&tower, 0);
    EXPECT_EQ(a, &dcb_Items[0]);
    EXPECT_EQ(b, &dcb_Decorations[0]);
    EXPECT_EQ(a->place.x, 0x10000);
    EXPECT_EQ(a->def, def(4130));
    EXPECT_EQ(dcb_ItemCount, 1u);
    EXPECT_EQ(dcb_DecorationCount, 1u);
    // Persons, markers and effects go into no table by kind.
    for (i32 type : {5300, 6005, 7017}) {
        dcb r = prepared(type);
        EXPECT_EQ(dcb_StoreInstance(&r, 0), nullptr) << type;
    }
    // The global index counts across the four tables laid one after another.
    EXPECT_EQ(dcb_GlobalIndex(a), 256);
    EXPECT_EQ(dcb_GlobalIndex(b), 1456);
    EXPECT_EQ(dcb_FromGlobalIndex(2656), &dcb_Markers[0]);
    EXPECT_EQ(dcb_GlobalIndex(&dcb_RingA.slots[0]), -1);
    EXPECT_EQ(dcb_FromGlobalIndex(3168), nullptr);
}

// Type indexes are checked against the table: 0 (a free slot) and indexes past the last
// definition are stored nowhere and bind nothing.
TEST_F(DcbTest, BadTypeIndexesAreRefused) {
    for (u32 index : {0u, 6u, 0xFFFFFFFFu}) {
        dcb r{};
        r.typeIndex = index;
        r.def = def(4130);
        for (i32 mode : {0, 1, 2}) EXPECT_EQ(dcb_StoreInstance(&r, mode), nullptr) << index << " " << mode;
        EXPECT_EQ(dcb_BindItemDef(&r), -1);
    }
    EXPECT_EQ(dcb_ItemCount, 0u);
    EXPECT_EQ(dcb_RingA.count, 0u);
}

// Removing the object in slot 3 of five leaves the count at 5; the next item takes
// slot 3.
TEST_F(DcbTest, AFreedSlotIsTakenFirstAndTheCountKept) {
    dcb r = prepared(4130);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(dcb_StoreInstance(&r, 0), &dcb_Items[i]);
    dcb_RemoveObject(&dcb_Items[3]);
    EXPECT_EQ(dcb_Items[3].typeIndex, 0u);
    EXPECT_EQ(dcb_ItemCount, 5u);
    EXPECT_EQ(dcb_StoreInstance(&r, 0), &dcb_Items[3]);
    EXPECT_EQ(dcb_ItemCount, 5u);
    EXPECT_EQ(dcb_StoreInstance(&r, 0), &dcb_Items[5]);
    EXPECT_EQ(dcb_ItemCount, 6u);
}

// A 3-D loop of the object in the sound layer's emitter table, and whether one is left.
AmbientDef g_loopDef;
void attachLoop(dcb* o) {
    for (SoundEmitter& e : sound_Emitters)
        if (!e.def) {
            e.def = &g_loopDef;
            e.owner = o;
            return;
        }
}
bool hasLoop(const dcb* o) {
    for (const SoundEmitter& e : sound_Emitters)
        if (e.def && e.owner == o) return true;
    return false;
}

TEST_F(DcbTest, AFullTableStoresNothing) {
    dcb r = prepared(4130);
    for (u32 i = 0; i < DCB_ITEMS; ++i) ASSERT_NE(dcb_StoreInstance(&r, 0), nullptr);
    EXPECT_EQ(dcb_StoreInstance(&r, 0), nullptr);
    EXPECT_EQ(dcb_ItemCount, DCB_ITEMS);
}

// The 1025th record stored in a ring overwrites the first, and what the old record held
// is let go first.
TEST_F(DcbTest, RingsWrapAndReleaseWhatTheyOverwrite) {
    dcb spark = prepared(4400);  // a definition with a state block
    dcb* first = dcb_StoreInstance(&spark, 1);
    ASSERT_EQ(first, &dcb_RingA.slots[0]);
    ObjState* block = first->state;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->owner, first);
    first->emitter = reinterpret_cast<Particle*>(first);
    first->shadowId = 7;
    for (u32 i = 1; i < DCB_RING; ++i) ASSERT_EQ(dcb_StoreInstance(&spark, 1), &dcb_RingA.slots[i]);
    EXPECT_EQ(dcb_RingA.count, DCB_RING);
    EXPECT_EQ(dcb_RingA.next, 0u);
    hookrec_Clear();
    attachLoop(first);

    spark.place.x = 0x50000;
    dcb* again = dcb_StoreInstance(&spark, 1);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->place.x, 0x50000);
    EXPECT_EQ(dcb_RingA.next, 1u);
    EXPECT_EQ(hookrec_Count("ptl_DetachEmitter", first), 1u);
    EXPECT_EQ(hookrec_Count("shadow_RemoveCaster", first), 1u);
    EXPECT_FALSE(hasLoop(first));
    // The old block went back to the pool before the new record took one.
    EXPECT_NE(again->state, nullptr);
    EXPECT_EQ(again->state->owner, again);
    u32 owned = 0;
    for (const ObjState& s : dcb_StateBlocks)
        if (s.owner == first) ++owned;
    EXPECT_EQ(owned, 1u);
    EXPECT_EQ(again->emitter, nullptr);
    EXPECT_EQ(again->shadowId, 0);

    // Ring B is a ring of its own.
    EXPECT_EQ(dcb_StoreInstance(&spark, 2), &dcb_RingB.slots[0]);
}

TEST_F(DcbTest, StateBlocksForAidataAndNoneWhenThePoolIsUsedUp) {
    dcb tower = prepared(4400);
    dcb* t = dcb_StoreInstance(&tower, 0);
    ASSERT_NE(t->state, nullptr);
    EXPECT_EQ(t->state->owner, t);
    dcb crate = prepared(4130);
    EXPECT_EQ(dcb_StoreInstance(&crate, 0)->state, nullptr);

    // The pool used up: a record that needs a block is not stored; its slot stays free
    // and the count stays as it was.
    static dcb holders[DCB_STATE_BLOCKS];
    u32 taken = 1;
    for (dcb& h : holders)
        if (dcb_AllocStateBlock(&h)) ++taken;
    EXPECT_EQ(taken, DCB_STATE_BLOCKS);  // the last holder found none
    u32 count = dcb_DecorationCount;
    EXPECT_EQ(dcb_StoreInstance(&tower, 0), nullptr);
    EXPECT_EQ(dcb_Decorations[1].typeIndex, 0u);
    EXPECT_EQ(dcb_DecorationCount, count);
    EXPECT_EQ(dcb_StoreInstance(&tower, 1), nullptr);
    EXPECT_EQ(dcb_RingA.count, 0u);
    // Records that need none are still stored.
    EXPECT_NE(dcb_StoreInstance(&crate, 0), nullptr);

    // A block freed by removal serves the next record.
    dcb_RemoveObject(t);
    dcb* again = dcb_StoreInstance(&tower, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->state->owner, again);
}

// A block the prepared record already holds moves with it instead of a second one.
TEST_F(DcbTest, APreparedRecordsBlockMovesWithIt) {
    dcb tower = prepared(4400);
    ObjState* block = dcb_AllocStateBlock(&tower);
    ASSERT_NE(block, nullptr);
    block->behaviourValue = 42;
    dcb* t = dcb_StoreInstance(&tower, 0);
    EXPECT_EQ(t->state, block);
    EXPECT_EQ(block->owner, t);
    EXPECT_EQ(block->behaviourValue, 42);
    u32 used = 0;
    for (const ObjState& s : dcb_StateBlocks)
        if (s.owner) ++used;
    EXPECT_EQ(used, 1u);
}

dcb* g_initialised = nullptr;
void testInit(dcb* o) { g_initialised = o; }

TEST_F(DcbTest, BindingCopiesTheDefinitionAndRunsItsInit) {
    ItemDef* d = def(4130);
    ModelHeader* box = model_BuildBox("crate", 0x10000, 0x10000, 0x10000);
    d->model = box;
    d->destroyTiming[0] = 31;
    d->init = testInit;
    d->think = objclass_NullThink;
    d->move = objclass_NullClassFn;
    dcb o{};
    o.typeIndex = static_cast<u32>(itemdef_IndexOf(d));
    g_initialised = nullptr;
    ASSERT_EQ(dcb_BindItemDef(&o), 0);
    EXPECT_EQ(o.def, d);
    EXPECT_EQ(o.model, box);
    EXPECT_EQ(o.huskDelay, 31u);
    EXPECT_EQ(o.hp, 20);
    EXPECT_EQ(o.think, objclass_NullThink);
    EXPECT_EQ(o.move, objclass_NullClassFn);
    EXPECT_EQ(g_initialised, &o);
}

TEST_F(DcbTest, ThePlayersSoldier) {
    ServerPlayer player{};
    GameSetup.optionBits = 0x2000;
    dcb* s = dcb_CreatePlayerOrganic(&player, 3, 1, 6);
    ASSERT_EQ(s, &dcb_Organics[0]);
    EXPECT_EQ(player.object, s);
    EXPECT_EQ(hookrec_Count("server_PlacePlayerAtSpawn", s), 1u);
    EXPECT_EQ(s->def, def(5300));
    EXPECT_EQ(s->flags, DCB_HUMAN | DCB_HIDDEN);
    EXPECT_EQ(s->group, 1);
    EXPECT_EQ(s->playerNumber, 3u);
    EXPECT_EQ(s->netId, 3u);
    EXPECT_EQ(s->altVoice, 1u);
    EXPECT_EQ(s->characterId, 6u);
    EXPECT_EQ(s->stance, 5u);
    EXPECT_EQ(s->mana, 40);
    ASSERT_NE(s->state, nullptr);
    EXPECT_EQ(s->state->owner, s);
    // Single player with the profile's bit 0x2000: four times the hit points.
    EXPECT_EQ(s->hp, 400);
    EXPECT_EQ(dcb_OrganicCount, 1u);
    // No animation map named: no controller.
    EXPECT_EQ(s->anim, nullptr);

    GameSetup.networked = 1;
    dcb* t = dcb_CreatePlayerOrganic(nullptr, 4, 0, 1);
    ASSERT_EQ(t, &dcb_Organics[1]);
    EXPECT_EQ(t->hp, 100);

    // With an animation map named, the soldier gets a controller of it (here no map file:
    // the fallback plays).
    animmap_Start();
    snprintf(def(5300)->animName, sizeof def(5300)->animName, "soldier");
    dcb* u = dcb_CreatePlayerOrganic(nullptr, 5, 0, 1);
    ASSERT_NE(u->anim, nullptr);
    EXPECT_EQ(u->anim->owner, u);
    animmap_Shutdown();
    EXPECT_EQ(u->anim, nullptr);

    for (u32 i = dcb_OrganicCount; i < DCB_ORGANICS; ++i) ASSERT_NE(dcb_CreatePlayerOrganic(nullptr, i, 0, 1), nullptr);
    EXPECT_EQ(dcb_CreatePlayerOrganic(nullptr, 1, 0, 1), nullptr);
}

TEST_F(DcbTest, NoSoldierWithoutItsDefinition) {
    itemdef_FreeTable();
    ASSERT_EQ(loadItems("begin dummy\n id 105300\nend\nbegin other\n id 100001\nend\n"), 0);
    // Only definition 0 carries the type, and index 0 marks free slots.
    EXPECT_EQ(dcb_CreatePlayerOrganic(nullptr, 1, 0, 1), nullptr);
    EXPECT_EQ(dcb_OrganicCount, 0u);
}

TEST_F(DcbTest, RemovalLetsGoOfEverythingAndClearsReferences) {
    dcb* s = dcb_CreatePlayerOrganic(nullptr, 2, 0, 1);
    ASSERT_NE(s, nullptr);
    dcb crate = prepared(4130);
    dcb* flag = dcb_StoreInstance(&crate, 0);
    s->carriedItem = flag;
    flag->flags |= DCB_HIDDEN;
    s->ai = &ai_Blocks[7];
    ai_Blocks[7].owner = s;
    // A computer unit (block 9, owned by the crate) that fights and was assigned s.
    ai_Blocks[9].owner = flag;
    ai_Blocks[9].target = s;
    ai_Blocks[9].assigned = s;
    ai_Blocks[9].attacker = flag;
    s->emitter = reinterpret_cast<Particle*>(s);
    s->shadowId = 3;
    hud_CurrentTarget = s;
    player_State.markedObject = s;
    ObjState* block = s->state;
    hookrec_Clear();
    attachLoop(s);

    dcb_RemoveObject(s);
    EXPECT_EQ(hud_CurrentTarget, nullptr);
    EXPECT_EQ(player_State.markedObject, nullptr);
    EXPECT_EQ(s->carriedItem, nullptr);
    EXPECT_FALSE(flag->flags & DCB_HIDDEN);  // dropped where the soldier stood
    EXPECT_EQ(hookrec_Count("scar_ClearForObject", s), 1u);
    EXPECT_EQ(hookrec_Count("ptl_DetachEmitter", s), 1u);
    EXPECT_EQ(hookrec_Count("shadow_RemoveCaster", s), 1u);
    EXPECT_EQ(hookrec_Count("client_ClearIgnoreFlags", s), 1u);
    EXPECT_FALSE(hasLoop(s));
    EXPECT_EQ(ai_Blocks[9].target, nullptr);
    EXPECT_EQ(ai_Blocks[9].assigned, nullptr);
    EXPECT_EQ(ai_Blocks[9].attacker, flag);  // only what pointed at s
    EXPECT_EQ(ai_Blocks[7].owner, nullptr);
    EXPECT_EQ(block->owner, nullptr);
    dcb empty{};
    EXPECT_EQ(memcmp(s, &empty, sizeof empty), 0);

    // The quiet removal leaves the cockpit's target, the AI and the decals alone.
    dcb* t = dcb_CreatePlayerOrganic(nullptr, 2, 0, 1);
    hud_CurrentTarget = t;
    player_State.markedObject = t;
    hookrec_Clear();
    attachLoop(t);
    ai_Blocks[9].target = t;
    dcb_RemoveObjectQuiet(t);
    EXPECT_EQ(ai_Blocks[9].target, t);
    EXPECT_EQ(hud_CurrentTarget, t);
    EXPECT_EQ(player_State.markedObject, nullptr);
    EXPECT_EQ(hookrec_Count("client_ClearIgnoreFlags", t), 1u);
    EXPECT_FALSE(hasLoop(t));
    for (const char* name : {"scar_ClearForObject", "shadow_RemoveCaster"})
        EXPECT_EQ(hookrec_Count(name), 0u) << name;
    EXPECT_EQ(t->typeIndex, 0u);
}

// Enabling loads a definition's models once: graphic, husk and its "xb" variant,
// shadow (drawn as shadows), cockpit; an effect with a model lives 60 ticks.
TEST_F(DcbTest, EnablingLoadsTheModelsOnce) {
    itemdef_FreeTable();
    ASSERT_EQ(loadItems("begin dummy\nend\n"
                        "begin tank\n id 104600\n type vehicle\n graphic tank.3di\n husk TankXA\n"
                        " shadow tankshd 1 2 3 4\n virtualdisplay tankcock\nend\n"
                        "begin hut\n id 104601\n type building\n graphic hut\n husk hutxc\nend\n"
                        "begin puff\n id 104602\n type effect\n graphic puff\nend\n"
                        "begin nothing\n id 104603\n type effect\nend\n"),
              0);
    ModelHeader* tank = model_BuildBox("tank", 0x20000, 0x10000, 0x10000);
    tank->drawType[0] = objclass_RenderCode("org0");
    ModelHeader* husk = model_BuildBox("tankxa", 0x20000, 0x10000, 0x8000);
    ModelHeader* variant = model_BuildBox("TANKXB", 0x20000, 0x10000, 0x8000);
    ModelHeader* shadow = model_BuildBox("tankshd", 0x20000, 0x10000, 0x100);
    ModelHeader* cockpit = model_BuildBox("tankcock", 0x10000, 0x10000, 0x10000);
    model_BuildBox("hut", 0x10000, 0x10000, 0x10000);
    model_BuildBox("hutxc", 0x10000, 0x10000, 0x10000);
    model_BuildBox("hutxd", 0x10000, 0x10000, 0x10000);
    model_BuildBox("puff", 0x100, 0x100, 0x100);

    ItemDef* d = def(4600);
    dcb_EnableItemType(itemdef_IndexOf(d));
    EXPECT_EQ(d->model, tank);
    EXPECT_EQ(d->huskModel, husk);
    EXPECT_EQ(d->huskVariantModel, variant);
    EXPECT_STREQ(d->huskName, "tankxa");
    EXPECT_EQ(d->shadowModel, shadow);
    EXPECT_EQ(d->virtualDisplayModel, cockpit);
    EXPECT_EQ(d->shadowParams[3], 4.0f);
    for (ModelHeader* m : {tank, husk, variant, shadow, cockpit}) {
        for (ObjDrawFn f : m->drawHandler) EXPECT_NE(f, nullptr);
        EXPECT_NE(m->transformHandler, nullptr);
    }
    // Left alone once its model is loaded; a model already loaded is not bound again.
    tank->drawHandler[1] = nullptr;
    dcb_EnableItemType(itemdef_IndexOf(d));
    EXPECT_EQ(tank->drawHandler[1], nullptr);

    ItemDef* hut = def(4601);
    dcb_EnableItemType(itemdef_IndexOf(hut));
    EXPECT_NE(hut->huskModel, nullptr);
    EXPECT_EQ(hut->huskVariantModel, nullptr);  // only "xa" names have a variant

    dcb_EnableItemType(itemdef_IndexOf(def(4602)));
    EXPECT_EQ(def(4602)->lifetime, 60);
    dcb_EnableItemType(itemdef_IndexOf(def(4603)));
    EXPECT_EQ(def(4603)->lifetime, 0);
    EXPECT_EQ(errorLog(), "");

    dcb_EnableItemType(-1);
    dcb_EnableItemType(static_cast<i32>(itemdef_Count()));
    EXPECT_TRUE(logged("Illegal Item Type, dcb_EnableItemType")) << errorLog();
}

TEST_F(DcbTest, TheCommonTypesAndTheAlternativeDisplayModels) {
    ASSERT_EQ(loadItems("begin plain_alt\n id 107038\n graphic alt2\nend\n"
                        "begin pfoil_alt\n id 107037\n graphic alt1\nend\n"
                        "begin foil\n id 104700\n attrib: PFoil\nend\n"),
              0);
    ModelHeader* alt1 = model_BuildBox("alt1", 0x10000, 0x10000, 0x10000);
    ModelHeader* alt2 = model_BuildBox("alt2", 0x10000, 0x10000, 0x10000);
    dcb_EnableCommonItemTypes();
    EXPECT_EQ(dcb_ImpactType, itemdef_FindByTypeId(7017));
    EXPECT_EQ(dcb_ImpactType2, 0);  // no such type: the first definition
    EXPECT_EQ(dcb_AltDisplayTypeA, itemdef_FindByTypeId(7037));
    dcb foil = prepared(4700);
    dcb crate = prepared(4130);
    EXPECT_EQ(dcb_AltDisplayModel(&foil), alt1);
    EXPECT_EQ(dcb_AltDisplayModel(&crate), alt2);
    EXPECT_EQ(dcb_AltDisplayModel(nullptr), alt1);
}

TEST_F(DcbTest, AimAndCentrePoints) {
    ModelHeader* box = model_BuildBox("crate", 0x10000, 0x10000, 0x10000, "TARGET", 0x20000, 0, 0x10000);
    dcb o = prepared(4130, 0x100000, 0x200000, 0);
    o.place.yaw = FX_QUARTER_TURN;  // forward is +y
    i32 p[3];
    // Without a model: the position.
    EXPECT_EQ(dcb_GetTargetPoint(p, &o), 3);
    EXPECT_EQ(p[0], 0x100000);
    EXPECT_EQ(dcb_GetCentrePoint(p, &o), 2);

    o.model = box;
    o.centreOffset[2] = 0x8000;
    EXPECT_EQ(dcb_GetTargetPoint(p, &o), 2);  // the definition names no TARGET point yet
    EXPECT_NEAR(p[0], 0x100000, 4);
    EXPECT_NEAR(p[2], 0x8000, 4);
    o.def->targetPoint = 1;
    EXPECT_EQ(dcb_GetTargetPoint(p, &o), 1);
    EXPECT_NEAR(p[0], 0x100000, 4);
    EXPECT_NEAR(p[1], 0x220000, 4);
    EXPECT_NEAR(p[2], 0x10000, 4);
    // The object's scale, else its definition's.
    o.scale = 0x20000;
    EXPECT_EQ(dcb_GetTargetPoint(p, &o), 1);
    EXPECT_NEAR(p[1], 0x240000, 8);
    // An index past the model's points falls back to the centre offset.
    o.def->targetPoint = 2;
    EXPECT_EQ(dcb_GetTargetPoint(p, &o), 2);

    // A fixed matrix is used as it stands, and the centre point does not change it.
    o.flags |= DCB_MATRIX_FIXED;
    fxmat_Translation(&o.matrix, 0x500000, 0, 0);
    FixMatrix kept = o.matrix;
    EXPECT_EQ(dcb_GetTargetPoint(p, &o), 2);
    EXPECT_EQ(p[0], 0x500000);
    EXPECT_EQ(dcb_GetCentrePoint(p, &o), 1);
    EXPECT_NEAR(p[0], 0x100000, 4);
    EXPECT_EQ(memcmp(&kept, &o.matrix, sizeof kept), 0);

    // The husk model when the husk is shown.
    ModelHeader* husk = model_BuildBox("wreck", 0x10000, 0x10000, 0x10000);
    o.huskModel = husk;
    EXPECT_EQ(dcb_GetModel(&o), box);
    o.flags |= DCB_HUSK;
    EXPECT_EQ(dcb_GetModel(&o), husk);
}

TEST(DcbValues, SmallRules) {
    struct Cause {
        u32 weapon, sub, kind, want;
    } causes[] = {{5, 2, 1, 181}, {0, 2, 1, 168}, {9, 3, 2, 231}, {0, 0, 3, 232},
                  {0, 0, 4, 233}, {0, 0, 5, 234}, {7, 1, 9, 168}};
    for (const Cause& c : causes) EXPECT_EQ(dcb_DamageCauseCode(nullptr, c.weapon, c.sub, c.kind), c.want);

    struct Fade {
        i32 a, b, t, want;
    } fades[] = {{0, 256, 128, 128}, {100, 0, 300, 1}, {100, 200, -1, 100}, {0, 0x7FFFFFFF, 255, 0x7F7FFFFF}};
    for (const Fade& f : fades) EXPECT_EQ(dcb_FadeToward(f.a, f.b, f.t), f.want);

    dcb a{}, b{};
    EXPECT_EQ(dcb_HeadingGapScale(&a, &b, 0), 8192);
    b.place.yaw = 96u << 24;
    EXPECT_EQ(dcb_HeadingGapScale(&a, &b, 1), 65536);
    b.place.yaw = 97u << 24;
    EXPECT_EQ(dcb_HeadingGapScale(&a, &b, 1), 131072);
    b.place.yaw = 160u << 24;
    EXPECT_EQ(dcb_HeadingGapScale(&a, &b, 1), 65536);

    a.def = nullptr;
    EXPECT_EQ(dcb_GetUnitType(&a), 0u);
}

// The offset draws two values of the main generator: the same seed, the same offset,
// within 15 and 3.75 units.
TEST(DcbValues, RandomOffsetsAreDrawnFromTheGameGenerator) {
    fx_SeedRandom(0x10101010);
    i32 x1, y1, x2, y2;
    dcb_RandomOffset(nullptr, &x1, &y1);
    fx_SeedRandom(0x10101010);
    i32 r1 = fx_Random(), r2 = fx_Random();
    fx_SeedRandom(0x10101010);
    dcb_RandomOffset(nullptr, &x2, &y2);
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(y1, y2);
    EXPECT_EQ(x1, (32768 - r1) * 30);
    EXPECT_EQ(y1, (32768 - r2) * 15 / 2);
    for (int i = 0; i < 1000; ++i) {
        dcb_RandomOffset(nullptr, &x1, &y1);
        EXPECT_LE(x1 < 0 ? -x1 : x1, 15 * 65536);
        EXPECT_LE(y1 < 0 ? -y1 : y1, 15 * 65536 / 4);
    }
}

}  // namespace
