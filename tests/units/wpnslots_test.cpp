// Weapon slots through the scenario runner: bursts, clips and reloads, unlimited rounds
// and weapons without a clip, Auto re-posting, the water, the 31 + 31 tick switch, the
// held Auto rifle, the server's bookkeeping mode, and the slot table's operations.
#include <sstream>
#include <string>
#include <vector>

#include "tests/units/scenario.h"
#include "tests/units/units_fixture.h"

namespace {

class SlotTest : public UnitsTest {
protected:
    void SetUp() override {
        UnitsTest::SetUp();
        std::string items = "begin dummy\n id 100000\nend\n";
        items.push_back('\0');
        ASSERT_EQ(itemdef_LoadBuffer(items.data(), static_cast<u32>(items.size() - 1), "items.def", 0), 0);
        weapon_ResetTable();
        me = &dcb_Organics[0];
        me->typeIndex = 1;
        me->place = Placement{0x10000, 0x20000, 0x30000, 0, 0, 0};
        me->team = 2;
        player_State.object = me;
        player_State.slotTable = table;
    }
    // The weapons given, every one in its slot, the current one in hand.
    void arm(const std::string& weapons, const char* current) {
        ASSERT_EQ(loadWeapons(weapons), 0);
        wpnslots_ClearAll(table, me);
        wpnslots_loadall(table, me);
        const WeaponDef* w = weapon_FindDefByName(current);
        ASSERT_NE(w, nullptr);
        player_State.currentSlot = &table[w->category * 5 + w->rank];
    }
    WeaponSlot* slot() { return player_State.currentSlot; }
    // The slot's states tick by tick, each change once.
    std::vector<i32> states(Scenario& s, u32 ticks) {
        std::vector<i32> out;
        s.run(ticks, [&](u32) {
            if (out.empty() || out.back() != slot()->state) out.push_back(slot()->state);
            return std::string();
        });
        return out;
    }
    static std::string weapon(const std::string& name, const std::string& lines) {
        return "weapon " + name + "\n" + lines + "end\n";
    }

    WeaponSlot table[WPNSLOTS_COUNT] = {};
    dcb* me = nullptr;
};

TEST_F(SlotTest, ABurstFiresThreeRoundsAPull) {
    ASSERT_NO_FATAL_FAILURE(arm(weapon("M4", " category 1\n clipsize 30\n startrounds 90\n flags Burst\n"
                                             " action fire\n delay 2\n end\n action recoil\n delay 1\n end\n"),
                                "M4"));
    Scenario s;
    s.at(0, "fire");
    EXPECT_EQ(states(s, 40), (std::vector<i32>{1, 2, 1, 2, 1, 2, 0}));
    EXPECT_EQ(s.shots(), 3u);
    EXPECT_EQ(slot()->rounds, 87);
    EXPECT_EQ(slot()->burstCount, 0);
    // The next pull fires three more.
    Scenario again;
    again.at(0, "fire");
    states(again, 40);
    EXPECT_EQ(again.shots(), 3u);
}

TEST_F(SlotTest, TheShotThatEmptiesAClipReloads) {
    ASSERT_NO_FATAL_FAILURE(arm(weapon("R", " category 1\n clipsize 30\n startrounds 31\n action reload\n delay 5\n end\n"),
                                "R"));
    Scenario s;
    s.at(0, "fire");
    EXPECT_EQ(states(s, 30), (std::vector<i32>{1, 2, 3, 0}));
    EXPECT_EQ(slot()->rounds, 30);
    // A reload asked for at 45 rounds drops the partly used clip.
    slot()->rounds = 45;
    Scenario r;
    r.at(0, "reload");
    EXPECT_EQ(states(r, 20), (std::vector<i32>{3, 0}));
    EXPECT_EQ(slot()->rounds, 30);
}

// Unlimited rounds never go down or lose a clip; a clipsize of 0 or less is no clip.
TEST_F(SlotTest, UnlimitedRoundsAndWeaponsWithoutAClip) {
    struct Case {
        i32 clipsize, rounds;
        std::vector<i32> afterShot;
        i32 roundsAfterShot, roundsAfterReload;
    } cases[] = {
        {30, -1, {1, 2, 0}, -1, -1},
        {1, -1, {1, 2, 3, 0}, -1, -1},  // -1 is a multiple of 1
        {0, 12, {1, 2, 0}, 11, 11},
        {-1, 12, {1, 2, 0}, 11, 11},
        {5, 6, {1, 2, 3, 0}, 5, 5},
    };
    for (const Case& c : cases) {
        weapon_ResetTable();
        ASSERT_NO_FATAL_FAILURE(arm(weapon("U", " category 2\n clipsize " + std::to_string(c.clipsize) +
                                                    "\n startrounds " + std::to_string(c.rounds) + "\n"),
                                    "U"));
        Scenario s;
        s.at(0, "fire");
        EXPECT_EQ(states(s, 20), c.afterShot) << c.clipsize << " " << c.rounds;
        EXPECT_EQ(slot()->rounds, c.roundsAfterShot) << c.clipsize << " " << c.rounds;
        Scenario r;
        r.at(0, "reload");
        states(r, 10);
        EXPECT_EQ(slot()->rounds, c.roundsAfterReload) << c.clipsize << " " << c.rounds;
        EXPECT_EQ(s.shots(), 1u);
    }
}

TEST_F(SlotTest, FireRequestsOutsideIdle) {
    ASSERT_NO_FATAL_FAILURE(arm(weapon("SEMI", " category 1\n") + weapon("AUTO", " category 2\n flags Auto\n"), "SEMI"));
    WeaponSlot* semi = &table[5];
    WeaponSlot* autom = &table[10];
    gameloop_GameTick = 77;
    struct Case {
        WeaponSlot* s;
        i32 state;
        i32 result;
        u32 posted;
    } cases[] = {{semi, WPN_IDLE, 1, 0},    {semi, WPN_FIRE, 0, 0},   {semi, WPN_RECOIL, 0, 0},
                 {autom, WPN_IDLE, 1, 0},   {autom, WPN_FIRE, 1, 1},  {autom, WPN_RECOIL, 1, 1},
                 {autom, WPN_RELOAD, 0, 0}, {autom, WPN_EMPTY, 0, 0}, {autom, WPN_SWITCHTO, 0, 0}};
    for (const Case& c : cases) {
        input_DeferredCount = 0;
        c.s->state = c.state;
        c.s->requested = WPN_IDLE;
        EXPECT_EQ(wpnslots_RequestFire(c.s), c.result) << c.state;
        EXPECT_EQ(input_DeferredCount, c.posted) << c.state;
        if (c.posted) {
            EXPECT_EQ(input_DeferredQueue[0].id, WPN_FIRE_COMMAND);
            EXPECT_EQ(input_DeferredQueue[0].time, 77u);
        }
        EXPECT_EQ(c.s->requested, c.state == WPN_IDLE ? WPN_FIRE : WPN_IDLE) << c.state;
    }
    EXPECT_EQ(wpnslots_RequestFire(nullptr), 0);
}

TEST_F(SlotTest, UnderWaterOnlyUnderwaterWeaponsFire) {
    ASSERT_NO_FATAL_FAILURE(arm(weapon("GUN", " category 1\n startrounds 9\n") +
                                    weapon("SPEAR", " category 2\n startrounds 9\n flags Underwater\n"),
                                "GUN"));
    struct Case {
        const char* weapon;
        i32 water, z;
        u32 shots;
    } cases[] = {
        {"GUN", 0x40000, 0x40000 - 1024, 1},   // just at the limit
        {"GUN", 0x40000, 0x40000 - 1025, 0},   // deeper: empty, no round
        {"SPEAR", 0x40000, 0, 1},
        {"GUN", 0, -0x100000, 1},              // no water at all
    };
    for (const Case& c : cases) {
        const WeaponDef* w = weapon_FindDefByName(c.weapon);
        player_State.currentSlot = &table[w->category * 5 + w->rank];
        Scenario s;
        s.at(0, "water " + std::to_string(c.water));
        s.at(0, "z " + std::to_string(c.z));
        s.at(0, "fire");
        std::vector<i32> seen = states(s, 10);
        EXPECT_EQ(s.shots(), c.shots) << c.weapon << " " << c.z;
        EXPECT_EQ(seen[1], c.shots ? WPN_RECOIL : WPN_EMPTY) << c.weapon << " " << c.z;
    }
}

// Held for two seconds, an Auto rifle fires every cycle of its actions through the fire
// path, empties its clip and reloads; the held trigger re-posts only from fire and
// recoil, so after the reload it fires on at the next pull.
TEST_F(SlotTest, AnAutoRifleHeldForTwoSeconds) {
    ASSERT_NO_FATAL_FAILURE(arm(weapon("AR", " category 1\n clipsize 10\n startrounds 30\n flags Auto\n"
                                             " action fire\n delay 4\n end\n action recoil\n delay 1\n end\n"
                                             " action reload\n delay 30\n end\n"),
                                "AR"));
    me->weaponNumber = 3;
    Scenario s;
    s.at(0, "press");
    s.at(124, "release");
    s.at(130, "press");
    s.at(156, "release");
    std::vector<u32> shotTicks;
    std::vector<std::string> lines = s.run(170, [&](u32 t) {
        if (s.shotsThisTick()) {
            shotTicks.push_back(t);
            const HookCall* fired = hookrec_Last("client_FireRound");
            EXPECT_EQ(fired->object, me);
            EXPECT_EQ(fired->value, 1);  // the rifle's own number while it fires
        }
        return std::to_string(t) + ": " + scenario_SlotFields(slot());
    });
    // Fire 4 ticks, recoil 1 and the two ticks of the re-posted command: 8 ticks a round.
    std::vector<u32> expected;
    for (u32 t = 0; t < 80; t += 8) expected.push_back(t);
    for (u32 t = 130; t < 156; t += 8) expected.push_back(t);
    EXPECT_EQ(shotTicks, expected);
    EXPECT_EQ(me->weaponNumber, 3);
    EXPECT_EQ(client_LastFireRecord.z, me->place.z + WPN_FIRE_HEIGHT);
    EXPECT_EQ(client_LastFireRecord.x, me->place.x);
    // The tenth round empties the clip: its recoil goes to the reload, which runs 30 ticks.
    EXPECT_EQ(lines[77], "77: 2 3 0 20 0");
    EXPECT_EQ(lines[78], "78: 3 0 30 20 0");
    EXPECT_EQ(lines[109], "109: 0 0 0 20 0");
    EXPECT_EQ(slot()->rounds, 16);
    // The first-person weapon kicked back on every recoil.
    EXPECT_EQ(player_State.recoilOffset[0], -2048);
}

// Lowering takes 31 steps of 30 below 0, raising 31 up to 30; then the weapon numbers
// name the weapon switched away from, while a shot of the new one carries its own.
TEST_F(SlotTest, ASwitchLowersThenRaises) {
    ASSERT_NO_FATAL_FAILURE(arm(weapon("OLD", " category 1\n") + weapon("NEW", " category 3\n rank 2\n"), "OLD"));
    WeaponSlot* old = slot();
    WeaponSlot* fresh = &table[17];
    me->weaponNumber = 99;
    Scenario s;
    s.at(0, "switch 17");
    s.at(80, "fire");
    std::vector<i32> raise;
    i64 shotNumber = -1;
    s.run(90, [&](u32) {
        raise.push_back(player_State.raiseOffset);
        if (s.shotsThisTick()) shotNumber = hookrec_Last("client_FireRound")->value;
        return std::string();
    });
    // Tick 0 starts the switch-from at 0; ticks 1 to 31 lower by 30 each.
    for (int t = 1; t <= 31; ++t) EXPECT_EQ(raise[t], -30 * t) << t;
    // Tick 32 completes it: the new slot is current and raised from -900 from tick 33.
    EXPECT_EQ(player_State.currentSlot, fresh);
    EXPECT_EQ(player_State.pendingSlot, nullptr);
    EXPECT_EQ(old->raiseOffset, WPN_LOWERED);
    EXPECT_EQ(raise[33], WPN_LOWERED);
    for (int k = 1; k <= 31; ++k) EXPECT_EQ(raise[33 + k], WPN_LOWERED + 30 * k) << k;
    EXPECT_EQ(raise[65], 0);
    EXPECT_EQ(fresh->state, WPN_IDLE);
    EXPECT_EQ(player_State.lastSwitchedSlot, 5);
    EXPECT_EQ(me->weaponNumber, 1);  // the weapon switched away from
    EXPECT_EQ(s.shots(), 1u);
    EXPECT_EQ(shotNumber, 2);  // the new weapon's own
}

TEST_F(SlotTest, TheServersBookkeepingKeepsRoundsAndDelaysOnly) {
    ASSERT_NO_FATAL_FAILURE(arm(weapon("SRV", " category 1\n startrounds 2\n clipsize 10\n"
                                              " action fire\n delay 6\n end\n action recoil\n delay 3\n end\n"),
                                "SRV"));
    WeaponSlot server[WPNSLOTS_COUNT] = {};
    wpnslots_ClearAll(server, me);
    wpnslots_loadall(server, me);
    WeaponSlot* s = &server[5];
    EXPECT_EQ(wpnslots_RunBookkeeping(s, WPN_ACT_FIRE, me), 6);
    EXPECT_EQ(s->rounds, 1);
    EXPECT_EQ(s->requested, WPN_RECOIL);
    s->ticksLeft = 0;
    EXPECT_EQ(wpnslots_RunBookkeeping(s, WPN_ACT_RECOIL, me), 3);
    EXPECT_EQ(s->requested, WPN_RECOIL);  // only the delay
    s->ticksLeft = 0;
    wpnslots_RunBookkeeping(s, WPN_ACT_FIRE, me);
    s->ticksLeft = 0;
    EXPECT_EQ(wpnslots_RunBookkeeping(s, WPN_ACT_FIRE, me), 0);
    EXPECT_EQ(s->rounds, 0);
    EXPECT_EQ(s->requested, WPN_EMPTY);
    EXPECT_EQ(hookrec_Count("client_FireRound"), 0u);
    EXPECT_EQ(hookrec_Count("alert_AddTimedZone"), 0u);
    // The player's own slot is untouched and still fires through the fire path.
    EXPECT_EQ(slot()->rounds, 2);
    Scenario run;
    run.at(0, "fire");
    states(run, 15);
    EXPECT_EQ(run.shots(), 1u);
}

TEST_F(SlotTest, TheTableLoadsRefillsAndTakesItems) {
    ASSERT_NO_FATAL_FAILURE(arm(weapon("FIRST", " category 4\n rank 1\n startrounds 20\n") +
                                    weapon("SECOND", " category 4\n rank 1\n startrounds 5\n") +
                                    weapon("INF", " category 6\n startrounds -1\n") +
                                    weapon("BIG", " category 7\n startrounds 2147483000\n"),
                                "FIRST"));
    EXPECT_TRUE(logged("wpnslots_loadall: overloading wpn FIRST in category 4 rank 1, with wpn SECOND")) << errorLog();
    EXPECT_STREQ(table[21].weapon->name, "FIRST");
    EXPECT_EQ(wpnslots_AddWeapon(table, weapon_FindDefByName("SECOND"), me), nullptr);
    table[21].rounds = 3;
    wpnslots_RefillAll(table);
    EXPECT_EQ(table[21].rounds, 20);
    EXPECT_EQ(table[21].owner, me);
    // Items: a pick-up placed by the mission (its definition's weapon byte) and a dropped
    // weapon carrying the slot it left.
    dcb placed{}, dropped{}, nothing{};
    ItemDef pickup{};
    pickup.weapon = static_cast<u8>(weapon_FindIndexByName("FIRST"));
    placed.def = &pickup;
    EXPECT_EQ(wpnslots_AddFromItem(table, me, &placed), &table[21]);
    EXPECT_EQ(table[21].rounds, 40);
    wpnslots_InitSlot(&table[21], nullptr, me);
    EXPECT_EQ(wpnslots_AddFromItem(table, me, &placed), &table[21]);
    EXPECT_EQ(table[21].rounds, 20);
    dropped.weaponNumber = weapon_FindIndexByName("FIRST");
    dropped.itemRounds = 7;
    dropped.itemTicks = 3;
    dropped.itemState = WPN_RELOAD;
    wpnslots_InitSlot(&table[21], nullptr, me);
    WeaponSlot* s = wpnslots_AddFromItem(table, me, &dropped);
    ASSERT_EQ(s, &table[21]);
    EXPECT_EQ(s->rounds, 7);
    EXPECT_EQ(s->ticksLeft, 3);
    EXPECT_EQ(s->state, WPN_RELOAD);
    // Unlimited rounds stay unlimited; a sum past the 32-bit range stops at its top.
    dropped.weaponNumber = weapon_FindIndexByName("INF");
    wpnslots_AddFromItem(table, me, &dropped);
    EXPECT_EQ(table[30].rounds, -1);
    dropped.weaponNumber = weapon_FindIndexByName("BIG");
    dropped.itemRounds = 2147483000;
    wpnslots_AddFromItem(table, me, &dropped);
    EXPECT_EQ(table[35].rounds, 2147483647);
    EXPECT_EQ(wpnslots_AddFromItem(table, me, &nothing), nullptr);
    // Init keeps the raise offset and clears the rest.
    table[35].raiseOffset = -300;
    table[35].sightMode = 2;
    wpnslots_InitSlot(&table[35], weapon_FindDefByName("BIG"), me);
    EXPECT_EQ(table[35].raiseOffset, -300);
    EXPECT_EQ(table[35].sightMode, 0);
}

TEST_F(SlotTest, DroppingAheadAndTheComputerUnitsFirePath) {
    ASSERT_NO_FATAL_FAILURE(arm(weapon("DROP", " category 1\n") + weapon("KEEP", " category 2\n flags NotDropable\n"),
                                "DROP"));
    ActionSlot drop{};
    action_InitSlot(&drop);
    drop.param = 4401;
    wpn_DropItemAhead(&drop, reinterpret_cast<intptr_t>(&table[5]), me);
    ASSERT_EQ(hookrec_Count("client_SendAddItemReq"), 1u);
    EXPECT_EQ(hookrec_Last("client_SendAddItemReq")->value, 4401);
    wpn_DropItemAhead(&drop, reinterpret_cast<intptr_t>(&table[10]), me);
    EXPECT_EQ(hookrec_Count("client_SendAddItemReq"), 1u);
    Placement aim{1, 2, 3, 4, 5, 6};
    me->weaponNumber = 9;
    wpnslots_FireRoundSound(&aim, me);
    EXPECT_EQ(hookrec_Count("client_FireRound"), 1u);
    EXPECT_EQ(client_LastFireRecord.pitch, 5u);
}

// The local player's fire blends the action's animation in over 5 ticks and, as the
// action ends, back to the calibration over 10.
TEST_F(SlotTest, TheLocalPlayersWeaponAnimates) {
    for (const char* n : {"walk8", "once4"}) ASSERT_NO_FATAL_FAILURE(bones(n));
    ASSERT_NO_FATAL_FAILURE(startMaps());
    ASSERT_NO_FATAL_FAILURE(arm(weapon("ANIM", " category 1\n animcal walk8\n action fire\n anim once4\n delay 4\n end\n"),
                                "ANIM"));
    AnimController* c = slot()->weapon->anim;
    ASSERT_NE(c, nullptr);
    const BonesFile* cal = animmap_GetSlot(c, 0)->bones;
    const BonesFile* fire = animmap_GetSlot(c, 2)->bones;
    Scenario s;
    s.at(0, "fire");
    std::vector<std::string> lines = s.run(12, [&](u32 t) {
        const BonesFile* in = c->player.channel[1].anim;
        return std::to_string(t) + (in == fire ? " fire" : in == cal ? " calibration" : " none") + " " +
               std::to_string(c->player.blendTicks);
    });
    EXPECT_EQ(lines[0], "0 fire 5");
    EXPECT_EQ(lines[1], "1 fire 4");  // stepped with the action
    EXPECT_EQ(lines[3], "3 fire 2");
    EXPECT_EQ(lines[4], "4 calibration 9");  // the action's last tick
    EXPECT_EQ(c->entry, animmap_GetSlot(c, 0));
    // Another owner's weapon fires without animating.
    player_State.object = nullptr;
    const BonePlayer before = c->player;
    Scenario other;
    other.at(0, "fire");
    other.run(8, [](u32) { return std::string(); });
    EXPECT_EQ(other.shots(), 1u);
    EXPECT_EQ(c->player.blendTicks, before.blendTicks);
    EXPECT_EQ(c->player.channel[1].anim, before.channel[1].anim);
}

}  // namespace
