// Powerups: the reader (over a file the content tool scrambled), pickup with its
// health, weapon and key rules, the respawn countdown and its action, and the errors.
#include <string>

#include "render/animchan.h"
#include "tests/world/world_fixture.h"

namespace {

const char kPowerupItems[] =
    "begin medkit\n id 104200\n type object\n graphic medkit\n hp 999\nend\n"
    "begin crate\n id 104201\n graphic ammocrat\nend\n"
    "begin card\n id 104202\n graphic keycard\nend\n"
    "begin rifle\n id 104203\n graphic rifle\nend\n";

const char kPowerups[] =
    "// the test's powerups\n"
    "powerup medkit 4200\n"
    "  hp 50\n"
    "  mana 30\n"
    "  max_age 30\n"
    "  action pickup\n"
    "    ctrlreg SWING\n"
    "  end\n"
    "  action respawn\n"
    "    ctrlreg FLICKER\n"
    "    ctrlreginc 4096\n"
    "  end\n"
    "end\n"
    "powerup ammo_crate 4201\n"
    "  weapon ALL\n"
    "end\n"
    "powerup card 999\n"  // no such type id: found by name
    "  key_id 3\n"
    "end\n";

class PowerupTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ASSERT_EQ(loadItems(std::string(kBasicItems) + kPowerupItems), 0);
        model_BuildBox("medkit", 0x8000, 0x8000, 0x4000);
        for (i32 type : {4200, 4201, 4202}) dcb_EnableItemType(itemdef_FindByTypeId(type));
        // Stored as the game ships it: scrambled with the start-up seed.
        ASSERT_TRUE(test_WriteFile(dir.file("powerup.txt"), kPowerups));
        ASSERT_EQ(test_RunDataTool("def scramble '" + dir.file("powerup.txt") + "' '" + dir.file("powerup.def") + "'"), 0);
        ASSERT_EQ(powerup_LoadFile("powerup.def"), 0);
    }
    // An instance of the powerup, made ready by its init function as a stored object is.
    dcb* place(i32 typeId) {
        dcb r = prepared(typeId);
        dcb* p = dcb_StoreInstance(&r, 0);
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(dcb_BindItemDef(p), 0);
        return p;
    }
    dcb* soldier() {
        dcb* s = dcb_CreatePlayerOrganic(nullptr, 1, 0, 1);
        EXPECT_NE(s, nullptr);
        return s;
    }
};

TEST_F(PowerupTest, TheFileMakesPowerupsWithTheirActions) {
    const ItemDef* m = def(4200);
    EXPECT_EQ(m->kind, ITEM_OBJECT);
    EXPECT_EQ(m->attrib & (ATTR_MOVECB | ATTR_POWERUP), ATTR_MOVECB | ATTR_POWERUP);
    EXPECT_EQ(m->hp, 50);
    EXPECT_EQ(m->mana, 30);
    EXPECT_EQ(m->armour, 6);
    EXPECT_EQ(m->armour2, 1);
    EXPECT_EQ(m->respawnTime, 30);
    EXPECT_EQ(m->init, powerup_InitInstance);
    EXPECT_EQ(m->move, powerup_Move);
    ASSERT_NE(m->pickupAction, nullptr);
    EXPECT_STREQ(m->pickupAction->name, "medkit_pickup");
    // A block's action runs through the standard pickup and respawn functions.
    EXPECT_EQ(m->pickupAction->function, powerup_Pickup);
    EXPECT_EQ(m->respawnAction->function, powerup_Respawn);
    EXPECT_EQ(m->pickupAction->ctrlReg, 10);
    EXPECT_STREQ(m->respawnAction->name, "medkit_respawn");
    EXPECT_EQ(m->respawnAction->ctrlRegInc, 4096);
    // Without action blocks: the shared actions with the standard functions.
    const ItemDef* c = def(4201);
    EXPECT_EQ(c->weapon, POWERUP_ALL_WEAPONS);
    EXPECT_EQ(c->respawnTime, -1);
    ASSERT_NE(c->pickupAction, nullptr);
    EXPECT_STREQ(c->pickupAction->name, "powerup_pickup");
    EXPECT_EQ(c->pickupAction->function, powerup_Pickup);
    EXPECT_EQ(c->respawnAction->function, powerup_Respawn);
    EXPECT_EQ(def(4202)->pickupAction, c->pickupAction);
    EXPECT_EQ(def(4202)->keyId, 3);
    EXPECT_TRUE(logged("powerup.def(13): medkit: loaded")) << errorLog();
    EXPECT_TRUE(logged("powerup.def(8): medkit_pickup: loaded action")) << errorLog();
}

// A powerup with max_age 30 waits 1860 ticks after it is taken, and comes back with
// its respawn action on the tick after its countdown reaches 0.
TEST_F(PowerupTest, APowerupComesBackAfterItsCountdown) {
    dcb* p = place(4200);
    EXPECT_EQ(p->respawnCountdown, -1);
    EXPECT_EQ(p->move, powerup_Move);
    EXPECT_EQ(p->think, objclass_NullThink);
    ModelHeader* model = p->model;
    ASSERT_NE(model, nullptr);
    dcb* s = soldier();
    s->hp = 10;
    powerup_RunPickup(s, p);
    EXPECT_EQ(s->hp, 60);
    EXPECT_EQ(p->respawnCountdown, 1860);
    EXPECT_EQ(p->model, nullptr);
    EXPECT_EQ(p->typeIndex, static_cast<u32>(itemdef_FindByTypeId(4200)));  // still there
    // The pickup action swept its register (from the top: the powerup is the value).
    action_UpdateCtrlRegAnims();
    action_UpdateCtrlRegAnims();
    EXPECT_EQ(animchan_Values[10], 65535 - 8192);

    // Waiting, it cannot be taken again.
    powerup_RunPickup(s, p);
    EXPECT_EQ(s->hp, 60);
    EXPECT_EQ(p->respawnCountdown, 1860);

    for (int tick = 0; tick < 1860; ++tick) p->move(p);
    EXPECT_EQ(p->respawnCountdown, 0);
    EXPECT_EQ(p->model, nullptr);
    action_ClearCtrlRegAnims();
    p->move(p);
    EXPECT_EQ(p->respawnCountdown, -1);
    EXPECT_EQ(p->model, model);
    action_UpdateCtrlRegAnims();
    EXPECT_EQ(animchan_Values[9], 65535);  // the respawn action's sweep, started from the powerup
    // The loose-item mover ran: at rest it only marks the powerup moved.
    EXPECT_NE(p->flags & DCB_CHANGED, 0u);
    // Back in play: it can be taken again.
    powerup_RunPickup(s, p);
    EXPECT_EQ(p->respawnCountdown, 1860);
}

TEST_F(PowerupTest, OnlyTheServerCountsDown) {
    dcb* p = place(4200);
    powerup_RunPickup(soldier(), p);
    GameSetup.authority = 0;
    for (int tick = 0; tick < 2000; ++tick) p->move(p);
    EXPECT_EQ(p->respawnCountdown, 1860);
}

TEST_F(PowerupTest, HealthAndManaStopAtThePickersMaximum) {
    dcb* s = soldier();
    s->hp = 90;
    s->mana = 35;
    powerup_RunPickup(s, place(4200));
    EXPECT_EQ(s->hp, 100);
    EXPECT_EQ(s->mana, 40);
    powerup_RunPickup(s, place(4200));
    EXPECT_EQ(s->hp, 100);
}

// "all" refills the weapons (on the server by the server's message, elsewhere the local
// player's own) and adds no weapon to the slots. A powerup without respawn time is
// gone once taken.
TEST_F(PowerupTest, AllWeaponsRefillsAndNoRespawnRemoves) {
    dcb* s = soldier();
    player_State.object = s;
    // The local player's slots, a weapon run low in them.
    WeaponDef pistol{};
    pistol.startrounds = 12;
    WeaponSlot held[WPNSLOTS_COUNT] = {};
    held[3].weapon = &pistol;
    held[3].rounds = 2;
    player_State.slotTable = held;
    dcb* crate = place(4201);
    powerup_RunPickup(s, crate);
    EXPECT_EQ(hookrec_Count("server_SendFullAmmo", s), 1u);
    EXPECT_EQ(held[3].rounds, 2);  // the server's message refills them
    EXPECT_EQ(hookrec_Count("server_SendAddWeap"), 0u);
    EXPECT_EQ(crate->typeIndex, 0u);

    GameSetup.authority = 0;
    powerup_RunPickup(s, place(4201));
    EXPECT_EQ(held[3].rounds, 12);
    EXPECT_EQ(hookrec_Count("server_SendFullAmmo"), 1u);

    // A weapon: into the local player's slots, announced where the server runs.
    GameSetup.authority = 1;
    WeaponSlot slots[WPNSLOTS_COUNT] = {};
    player_State.slotTable = slots;
    snprintf(weapon_Table[4].name, sizeof weapon_Table[4].name, "RIFLE");
    weapon_Table[4].category = 2;
    weapon_Table[4].startrounds = 30;
    ItemDef* rifle = def(4203);
    powerup_InitDef(rifle);
    rifle->weapon = 4;
    powerup_BindActions(rifle);
    dcb* r = place(4203);
    powerup_RunPickup(s, r);
    EXPECT_EQ(slots[10].weapon, &weapon_Table[4]);
    EXPECT_EQ(slots[10].rounds, 30);
    EXPECT_EQ(hookrec_Count("server_SendAddWeap", s), 1u);
    weapon_Table[4] = WeaponDef{};
    player_State.slotTable = nullptr;
}

TEST_F(PowerupTest, AKeyIsCarriedAway) {
    dcb* s = soldier();
    powerup_RunPickup(s, place(4202));
    EXPECT_EQ(s->carriedKey, 3u);
}

// Errors are logged; the definitions read before them stay.
TEST_F(PowerupTest, BadLinesAreReported) {
    struct Case {
        const char* text;
        i32 result;
        const char* message;
    } cases[] = {
        {"powerup rifle 4203\n weapon m16\n colour red\nend\n", 0, "powerup.def(2): rifle at weapon with param m16: Weapon not found"},
        {"powerup rifle 4203\n colour red\nend\n", 0, "powerup.def(2): rifle at colour with param red: unrecognized token"},
        {"powerup rifle 4203\n action reload\n delay 3\nend\n", 0, "powerup.def(2): rifle at action with param reload: Invalid for powerup"},
        {"powerup rifle 4203\npowerup card 4202\nend\n", 1, "powerup.def(2): rifle at end: definition missing end"},
        {"powerup ghost 7777\nend\n", 1, "powerup.def(1): ghost at powerup with param 7777: couldn't find powerup type_id"},
        {"powerup rifle 4203\n action pickup\n ctrlreg NOPE\n end\nend\n", 1, "Couldn't find ctrlreg (NOPE) for action (rifle_pickup)"},
    };
    for (const Case& c : cases) {
        util_ResetErrorLog(1);
        EXPECT_EQ(loadPowerups(c.text), c.result) << c.text;
        EXPECT_TRUE(logged(c.message)) << c.text << "\n" << errorLog();
    }
    // A stopped reading leaves no action block open.
    EXPECT_EQ(action_IsBlockOpen(), nullptr);
    // What the earlier file made is still there.
    EXPECT_EQ(def(4200)->respawnTime, 30);
    EXPECT_STREQ(def(4200)->pickupAction->name, "medkit_pickup");
}

}  // namespace
