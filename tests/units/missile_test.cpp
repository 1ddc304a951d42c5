// The guided missiles: the Stinger's search and homing, the Hellfire's cruise distance
// and speed, the lead arithmetic and the object data, with rounds made by hand (their
// launcher, ammunition and age in the round words the projectile code keeps) over an
// ammunition table read from text.
#include <cstdlib>
#include <cstring>

#include "core/fx.h"
#include "world/ammodef.h"
#include "world/rounds.h"
#include "world/world_hooks.h"

#include "units/kstn.h"
#include "units/missile.h"
#include "units_fixture.h"

namespace {

class MissileTest : public UnitsTest {
public:
    void SetUp() override {
        UnitsTest::SetUp();
        memset(missile_Rounds, 0, sizeof missile_Rounds);
        ammodef_FreeAll();
        ASSERT_EQ(loadAmmo(620), 0);
        flatGround(0);  // the seeker looks for a clear line over the ground
        launcher = &dcb_Organics[0];
        launcher->typeIndex = 1;
        launcher->hp = 256;
        launcher->team = 1;
        dcb_OrganicCount = 1;
        dcb_AllocStateBlock(launcher);
        player_State.object = launcher;
        kstn_Init(launcher);
        launcher->move = kstn_Move;
        round = &rounds_Table[0];
        *round = dcb{};
        round->typeIndex = 1;
        rounds_Shooter(round) = launcher;
        round->ammoType = 3;
        rounds_Lifetime(round) = rounds_AgeLeft(round) = 300;
        round->place = Placement{0, 0, 20 * FX_ONE, 0, 0, 0};
    }
    void TearDown() override {
        ammodef_FreeAll();
        *round = dcb{};
        UnitsTest::TearDown();
    }
    // Rows 0-2 cannon and rockets, 3 the Stinger at that speed (units a second), 4 one
    // of speed 0; the Stinger finds heat within 2000 units.
    static i32 loadAmmo(i32 stingerSpeed) {
        std::string text = "ammo 20mm\n velocity 1000\n max_age 2\nend\nammo rotor\nend\nammo rokt\nend\n"
                           "ammo stng\n velocity " + std::to_string(stingerSpeed) +
                           "\n heat_det_range 2000\n radar_det_range 1000\nend\nammo still\n velocity 0\nend\n";
        std::string buf = text + '\0';
        return ammodef_LoadBuffer(buf.data(), static_cast<u32>(text.size()), "ammo.def", 0);
    }
    dcb* target(i32 x, i32 y, i32 z) {
        dcb* t = &dcb_Organics[dcb_OrganicCount++];
        t->typeIndex = 1;
        t->hp = 100;
        t->team = 2;
        t->heatSig = 3000;  // warm enough to be seen from anywhere in the seeker's range
        t->def = &targetDef;
        t->place = Placement{x, y, z, 0, 0, 0};
        return t;
    }
    // n ticks of a move function, the round aging by one each.
    void fly(void (*move)(dcb*), int n) {
        for (int i = 0; i < n; ++i) {
            move(round);
            round->place.x += round->vel[0], round->place.y += round->vel[1], round->place.z += round->vel[2];
            --rounds_AgeLeft(round);
        }
    }
    dcb* launcher = nullptr;
    dcb* round = nullptr;
    ItemDef targetDef{};
};

TEST_F(MissileTest, AStingerWithoutATargetSearchesEveryNineTicks) {
    missile_Init(round);
    MissileRound* m = missile_Of(round);
    fly(stng_Move, 2);  // launch ticks: no lock, nothing under the aim point
    fly(stng_Move, 1);  // the first guided tick searches and finds nothing
    EXPECT_EQ(m->target, nullptr);
    dcb* t = target(500 * FX_ONE, 0, 20 * FX_ONE);
    fly(stng_Move, 8);
    EXPECT_EQ(m->target, nullptr);
    fly(stng_Move, 1);  // the ninth tick after
    EXPECT_EQ(m->target, t);
    // A lost target (its hit points gone) makes it search again at once.
    t->hp = 0;
    dcb* u = target(400 * FX_ONE, 0, 20 * FX_ONE);
    fly(stng_Move, 1);
    EXPECT_EQ(m->target, u);
    // Beyond the heat range nothing is found.
    memset(missile_Rounds, 0, sizeof missile_Rounds);
    t->place.x = u->place.x = 3000 * FX_ONE;
    rounds_AgeLeft(round) = 300;
    missile_Init(round);
    fly(stng_Move, 30);
    EXPECT_EQ(missile_Of(round)->target, nullptr);
}

TEST_F(MissileTest, AStingerHomesAndDetonatesWithinHalfAUnit) {
    ammodef_FreeAll();
    ASSERT_EQ(loadAmmo(15), 0);  // a quarter unit a tick
    dcb* t = target(60 * FX_ONE, 3 * FX_ONE, 22 * FX_ONE);
    missile_Init(round);
    MissileRound* m = missile_Of(round);
    round->vel[0] = missile_TickSpeed(3);
    int ticks = 0;
    while (!(m->guidance & MISSILE_FINISHED) && ticks < 1000) fly(stng_Move, 1), ++ticks;
    ASSERT_TRUE(m->guidance & MISSILE_FINISHED);
    EXPECT_EQ(m->target, t);
    EXPECT_TRUE(rounds_Flags(round) & AMMO_DETONATE);
    const i64 dx = round->place.x - t->place.x, dy = round->place.y - t->place.y, dz = round->place.z - t->place.z;
    EXPECT_LT(dx * dx + dy * dy + dz * dz, static_cast<i64>(FX_ONE) * FX_ONE);
}

TEST_F(MissileTest, HellfireCruiseDistances) {
    struct Case {
        i32 range;
        i32 cruise;
    } cases[] = {{200, 300}, {660, 600}, {2000, 1000}};  // 60 units flown straight first
    for (const Case& c : cases) {
        memset(missile_Rounds, 0, sizeof missile_Rounds);
        round->place = Placement{0, 0, 20 * FX_ONE, 0, 0, 0};
        rounds_AgeLeft(round) = 300;
        round->vel[0] = missile_TickSpeed(3), round->vel[1] = round->vel[2] = 0;
        KstnCraft* k = kstn_CraftOf(launcher);
        k->aim[0] = c.range * FX_ONE, k->aim[1] = 0, k->aim[2] = 0;
        missile_Init(round);
        fly(hlfr_Move, 7);
        MissileRound* m = missile_Of(round);
        EXPECT_EQ(m->cruise, c.cruise * FX_ONE) << c.range;
        EXPECT_GE(m->phase, 1) << c.range;
        // However it turns, it never flies slower than 3/8 of its speed.
        fly(hlfr_Move, 200);
        const i32 s = fx_ApproxDist3(std::abs(round->vel[0]), std::abs(round->vel[1]), std::abs(round->vel[2] + 167));
        EXPECT_GE(s, missile_TickSpeed(3) * 3 / 8 - 2) << c.range;
    }
}

TEST_F(MissileTest, AHellfireWithNothingToFlyToEndsItsGuidanceAtLaunch) {
    KstnCraft* k = kstn_CraftOf(launcher);
    round->vel[0] = missile_TickSpeed(3);
    missile_Init(round);
    fly(hlfr_Move, 6);
    k->aim[0] = round->place.x, k->aim[1] = round->place.y, k->aim[2] = 0;  // straight below
    fly(hlfr_Move, 1);
    MissileRound* m = missile_Of(round);
    EXPECT_TRUE(m->guidance & MISSILE_FINISHED);
    EXPECT_FALSE(rounds_Flags(round) & AMMO_DETONATE);
    // A Hellfire whose launcher is no helicopter is not guided.
    memset(missile_Rounds, 0, sizeof missile_Rounds);
    launcher->move = nullptr;
    fly(hlfr_Move, 10);
    EXPECT_EQ(missile_Of(round)->counter, 0);
}

TEST_F(MissileTest, ANewMissileInAReusedRoundSlotStartsItsGuidanceAfresh) {
    missile_Init(round);
    MissileRound* m = missile_Of(round);
    // The last missile in this slot ended in its dive with a target and its counters.
    m->guidance = MISSILE_FINISHED;
    m->phase = 4;
    m->counter = 77;
    m->cruise = 5;
    m->terminal = 1;
    m->target = launcher;
    missile_Init(round);
    m = missile_Of(round);
    EXPECT_EQ(m->round, round);
    EXPECT_EQ(m->guidance, 0);
    EXPECT_EQ(m->phase, 0);
    EXPECT_EQ(m->counter, 0);
    EXPECT_EQ(m->cruise, 0);
    EXPECT_EQ(m->terminal, 0);
    EXPECT_EQ(m->target, nullptr);
}

TEST_F(MissileTest, LeadAndSteering) {
    const i32 from[3] = {0, 0, 0}, to[3] = {100 * FX_ONE, 0, 0}, v[3] = {FX_ONE, 2, -3};
    i32 out[3] = {9, 9, 9};
    missile_LeadOffset(out, from, v, to, 3);
    const i32 t = 100 * FX_ONE / missile_TickSpeed(3);
    EXPECT_EQ(out[0], FX_ONE * t);
    EXPECT_EQ(out[2], -3 * t);
    missile_LeadOffset(out, from, v, to, 4);  // an ammunition of speed 0: no lead
    EXPECT_EQ(out[0], 0);
    missile_LeadOffset(out, from, v, to, 9);  // nor one the table lacks
    EXPECT_EQ(out[0], 0);
    // Errors beyond the default turn limit are cut to it, with their sign.
    const i32 bearing[4] = {0x10000000, -0x10000000, 0, 0};
    round->place.yaw = round->place.pitch = 0;
    missile_Steer(round, bearing, FX_ONE);
    EXPECT_EQ(static_cast<i32>(round->place.pitch), MISSILE_DEFAULT_TURN);
    EXPECT_EQ(static_cast<i32>(round->place.yaw), -MISSILE_DEFAULT_TURN);
}

TEST_F(MissileTest, ObjectDataCarriesTheGuidanceAndChecksTargetNumbers) {
    dcb* t = target(FX_ONE, 0, 0);
    MissileRound* m = missile_Of(round);
    m->target = t, m->phase = 3, m->aim[0] = 5, m->aim[1] = 6, m->aim[2] = 7;
    u8 packet[64];
    i32 n = 0;
    missile_PackObjData(round, packet, &n, 2);
    EXPECT_EQ(n, 4);
    m->target = nullptr;
    missile_UnpackObjData(round, packet, &n, 2, 4);
    EXPECT_EQ(m->target, t);
    const i32 bad = 100000;
    memcpy(packet, &bad, 4);
    missile_UnpackObjData(round, packet, &n, 2, 4);
    EXPECT_EQ(m->target, nullptr);
    missile_PackObjData(round, packet, &n, 3);
    EXPECT_EQ(n, 16);
    m->phase = 0;
    missile_UnpackObjData(round, packet, &n, 3, 16);
    EXPECT_EQ(m->phase, 3);
    missile_PackObjData(round, packet, &n, 9);
    EXPECT_EQ(n, 0);
}

}  // namespace

// Without a session this process is the server: a fired round is in the table at once.
// A computer unit names its ammunition in its weapon word; an unknown ammunition, and
// the player's shot from farther than 15 units, give none.
TEST_F(MissileTest, FiredRoundsAreTakenAtOnceWithoutASession) {
    rounds_ClearAll();
    auto shotsBy = [](const dcb* shooter) {
        i32 n = 0;
        for (i32 i = 0; i < ROUNDS_COUNT; ++i)
            if (rounds_Active[i] && rounds_Shooter(&rounds_Table[i]) == shooter) ++n;
        return n;
    };
    dcb* gunner = target(10 * FX_ONE, 0, 20 * FX_ONE);
    struct Case {
        i32 weaponWord;
        i32 rounds;
    };
    for (const Case& c : {Case{0, 1}, Case{2, 2}, Case{99, 2}, Case{-1, 2}}) {
        gunner->weaponNumber = c.weaponWord;
        client_FireRound(&gunner->place, gunner);
        EXPECT_EQ(shotsBy(gunner), c.rounds) << c.weaponWord;
    }
    launcher->flags |= DCB_HUMAN;
    launcher->weaponNumber = 0;  // no weapon
    client_FireRound(&launcher->place, launcher);
    EXPECT_EQ(shotsBy(launcher), 0);
    rounds_ClearAll();
}
