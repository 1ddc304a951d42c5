// The impact list: its limit, the passes and their reach, the blast, knife, medic and
// kill-zone handlers with line of sight, breakable parts and the score.
#include "tests/world/rounds_fixture.h"

#include "render/wake.h"

namespace {

class ImpactsTest : public RoundsTest {
protected:
    void SetUp() override {
        RoundsTest::SetUp();
        ThinkLog::reset();
    }
    // A tall wall (a decoration) across the x axis at x: blocks sight at both heights.
    static dcb* wall(f64 x) { return make(4403, x, 0, 0, 0.2, 6, 3, "wall"); }
    static void blast(i32 kind, f64 x, f64 y, f64 z, dcb* source = nullptr) {
        ASSERT_NE(rounds_AddImpact(kind, static_cast<i32>(x * U), static_cast<i32>(y * U), static_cast<i32>(z * U),
                                   source),
                  nullptr);
        rounds_ProcessImpacts();
    }
};

TEST_F(ImpactsTest, TheThirtyFirstImpactIsLost) {
    for (i32 i = 0; i < IMPACTS_MAX; ++i) EXPECT_NE(rounds_AddImpact(1, i * U, 0, 0, nullptr), nullptr);
    EXPECT_EQ(rounds_AddImpact(1, 0, 0, 0, nullptr), nullptr);
    Placement p{};
    EXPECT_EQ(rounds_AddRoundImpact(ammodef_Get(0), &p, nullptr, nullptr), nullptr);
    rounds_ProcessImpacts();
    EXPECT_EQ(rounds_ImpactCount, 0);
    EXPECT_NE(rounds_AddImpact(1, 0, 0, 0, nullptr), nullptr);
}

TEST_F(ImpactsTest, BlastDamageToPersonsByKindDistanceAndSight) {
    struct Case {
        i32 kind;
        f64 distance;
        bool behindWall;
        i32 damage;
    } cases[] = {
        {5, 0, false, 6144},              // the full blast at its centre
        {5, 6, false, 3072},              // (12 - 6) / 12 x 6144
        {1, 9.9, false, 192},             // never below 192 inside the radius
        {1, 10.5, false, 0},              // beyond the radius
        {1, 3, true, 0},                  // behind a wall a plain blast spares him
        {5, 3, true, 3072},               // a kind 5 reaches him at twice the distance
        {5, 6.5, true, 0},                // ... which then lies beyond its radius
        {13, 0.5, false, 768},            // kind 13: radius 1
    };
    for (const Case& c : cases) {
        dcb_ClearTables();
        models().clear();
        dcb* man = soldier(0, 0);
        man->hp = 10000;
        man->think = ThinkLog::think;
        ThinkLog::reset();
        if (c.behindWall) wall(c.distance / 2);
        blast(c.kind, c.distance, 0, 0);
        EXPECT_EQ(10000 - man->hp, c.damage) << c.kind << " at " << c.distance;
        EXPECT_EQ(ThinkLog::calls[2], c.damage ? 1 : 0) << c.kind << " at " << c.distance;
        if (c.damage) EXPECT_TRUE(man->flags & DCB_HIT);
    }
}

TEST_F(ImpactsTest, BlastDamageToObjectsFallsWithDistanceAndLevel) {
    struct Case {
        i32 kind;
        f64 distance;
        i32 damage;
    } cases[] = {
        {3, 2, 8192 - 2048}, {3, 8.5, 0},  // kind 3 does nothing beyond 8 units
        {1, 4, 2048 - 1024}, {5, 4, 32768 - 4096},
    };
    for (const Case& c : cases) {
        dcb_ClearTables();
        models().clear();
        dcb* crate = make(4130, 0, 0, 0, 0.5, 0.5, 0.5, "small");
        crate->hp = 32000;
        blast(c.kind, c.distance, 0, 0);
        EXPECT_EQ(32000 - crate->hp, c.damage) << c.kind << " at " << c.distance;
    }
    // The second armour value is the blast level an object needs: the wall takes none.
    dcb* w = wall(0);
    blast(5, 1, 0, 1);
    EXPECT_EQ(w->hp, 30000);
}

TEST_F(ImpactsTest, TeamMatesSparedByBlastsAreReachedByTheirMedic) {
    GameSetup.optionBits = 0x200;
    charattr_Table[2].valid = 1;
    charattr_Table[2].abilities = CHARATTR_MEDIC;
    dcb* medic = soldier(0, 0);
    medic->team = 1;
    medic->characterId = 3;
    dcb* mate = soldier(1, 0);
    mate->team = 1;
    dcb* enemy = soldier(0, 1);
    enemy->team = 2;
    blast(1, 0.5, 0.5, 0, medic);
    EXPECT_EQ(mate->hp, 100);
    EXPECT_LT(enemy->hp, 100);
    EXPECT_LT(medic->hp, 100);  // the source itself is not spared
    mate->flags |= DCB_DESTROYED;
    blast(6, 0, 0, 0, medic);
    EXPECT_EQ(hookrec_Count("server_MedicArrived", mate), 1u);
    EXPECT_EQ(mate->medicSaved, 1u);
    blast(6, 0, 0, 0, medic);  // saved once only
    EXPECT_EQ(hookrec_Count("server_MedicArrived", mate), 1u);
    // Without the ability, and without a source, the medic kind does nothing.
    dcb* other = soldier(1, 1);
    other->team = 1;
    other->flags |= DCB_DESTROYED;
    blast(6, 1, 1, 0, nullptr);
    charattr_Table[2].abilities = 0;
    blast(6, 1, 1, 0, medic);
    EXPECT_EQ(hookrec_Count("server_MedicArrived", other), 0u);
}

TEST_F(ImpactsTest, KnifeReachGrowsWithTheBonus) {
    charattr_Table[0].valid = 1;
    dcb* attacker = soldier(0, 0);
    attacker->characterId = 1;
    dcb* victim = soldier(1.5, 0);
    victim->hp = 2000;
    victim->think = ThinkLog::think;
    blast(2, 0, 0, 0, attacker);
    EXPECT_EQ(victim->hp, 2000);  // beyond an arm's reach
    charattr_Table[0].abilities = CHARATTR_KNIFEBONUS;
    blast(2, 0, 0, 0, attacker);
    EXPECT_EQ(victim->hp, 2000 - 1536);
    EXPECT_EQ(ThinkLog::calls[3], 1);
    EXPECT_EQ(attacker->hp, 100);  // never the source
    EXPECT_EQ(victim->flags & 0x10400, 0x10400u);
}

TEST_F(ImpactsTest, AKillZoneDamagesEverythingInReachByItsRadii) {
    const AmmoDef* zone = ammodef_Get(ammo("zone"));  // 500 damage, radii 2 and 6
    dcb* me = soldier(-20, 0);
    player_State.object = me;
    dcb* a = soldier(1, 0);
    a->hp = 1000;
    dcb* b = soldier(4, 0);
    b->hp = 1000;
    dcb* c = soldier(7, 0);
    c->hp = 1000;
    dcb* crate = make(4130, 0, 3, 0, 0.5, 0.5, 0.5, "small");
    crate->hp = 100;
    Placement p{0, 0, 0, 0, 0, 0};
    wake.markerCount = 0;
    ASSERT_NE(rounds_AddRoundImpact(zone, &p, me, nullptr), nullptr);
    rounds_ProcessImpacts();
    EXPECT_EQ(a->hp, 500);
    EXPECT_EQ(b->hp, 1000 - 250);  // halfway between the radii
    EXPECT_EQ(c->hp, 1000);
    EXPECT_LT(crate->hp, 1);
    EXPECT_EQ(player_State.score, 500);  // the crate's hit points x 10, without a marker
    EXPECT_EQ(wake.markerCount, 0);
}

TEST_F(ImpactsTest, BreakablePartsBlowOffInsideTheBlast) {
    // A hut whose one part is breakable.
    dcb* post = make(4402, 0, 0, 0, 2, 2, 1.3, "post");
    CModel* cm = post->model->cmodel;
    cm->parts[0].flags |= CPART_BREAKABLE;
    blast(1, 0, 0, 1);
    EXPECT_EQ(post->brokenParts & 1u, 1u);
    EXPECT_EQ(alert_FrameZones.count, 1);  // the noise of the falling part
}

TEST_F(ImpactsTest, ImpactsWithoutASourceNeverReadOne) {
    GameSetup.optionBits = 0x200;
    dcb* man = soldier(0, 0);
    for (i32 kind : {1, 2, 3, 5, 6, 7, 9, 10, 11, 13}) ASSERT_NE(rounds_AddImpact(kind, 0, 0, 0, nullptr), nullptr);
    rounds_ProcessImpacts();
    EXPECT_LT(man->hp, 100);
}

}  // namespace
