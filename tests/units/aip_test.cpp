// AI profiles: the keywords and their conversions, the type rules, the category order,
// the table and the missing file.
#include "tests/units/ai_fixture.h"

namespace {

// Feeds short profile texts through the loader and checks the numbers it stores. A row of this
// table gives one keyword line, the member it should set and the raw value expected there; the
// tests after it cover values that depend on the unit type, keywords that come too early or belong
// to another type, and the order built from priorities. The last test fills the shared profile
// table, so the lookups it makes before and after that point must keep their order.
struct Conversion {
    const char* line;
    // A pointer to member lets one loop check a different field for each row.
    i32 AiProfile::*field;
    i32 expect;
};

using AipTest = AiTest;

TEST_F(AipTest, KeywordsConvertAsTheFilesMeanThem) {
    // Angles are stored at 11930464 per degree, so 360 gives 4294967040, which reads as -256 in a
    // signed 32-bit field. Distances carry 16 fraction bits (12.5 x 65536 = 819200), and 50
    // percent becomes 32768. Skills are held to 0..4, and an unknown flag word is skipped without
    // losing the flags after it.
    const Conversion cases[] = {
        {"view_fov 90", &AiProfile::viewFov, 1073741760},
        {"radar_fov 360", &AiProfile::radarFov, -256},
        {"view_dist 300", &AiProfile::viewDist, 300 << 16},
        {"min_chase_dist 12.5", &AiProfile::minChaseDist, 819200},
        {"react_time 0.5", &AiProfile::reactTime, 31},
        {"check_six_rate 50", &AiProfile::checkSixRate, 32768},
        {"aim_skill 7", &AiProfile::aimSkill, 4},
        {"aim_skill -1", &AiProfile::aimSkill, 0},
        {"drive_skill 3", &AiProfile::driveSkill, 3},
        {"flight_skill 9", &AiProfile::driveSkill, 4},
        {"rank abc", &AiProfile::rank, 0},
        {"rank  -12", &AiProfile::rank, -12},
        {"default_state helo_combat", &AiProfile::defaultState, 8},
        {"default_state NOWHERE", &AiProfile::defaultState, 0},
        {"alert RED", &AiProfile::alert, 2},
        {"alert yellow", &AiProfile::alert, 1},
        {"alert ORANGE", &AiProfile::alert, 0},
        {"COMBAT_FLAGS FLEE NO_CAP", &AiProfile::combatFlags, 0xC},
        {"EVADE_FLAGS COUNTER bogus FOLLOW_WP", &AiProfile::evadeFlags, 0x11},
    };
    i32 n = 0;
    for (const Conversion& c : cases) {
        char name[16];
        // Each row needs a name of its own, because the table hands back the existing profile for
        // a name it already holds.
        snprintf(name, sizeof name, "c%d", n++);
        AiProfile* p = profile(name, std::string("type HELO\r\n") + c.line + "\r\n");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->*(c.field), c.expect) << c.line;
    }
}

TEST_F(AipTest, SpeedsClimbsAndTurnRatesPerType) {
    AiProfile* g = profile("g", "type GROUND\npatrol_speed 225\ncombat_speed 90\nturn_rate 90\naccel_time 3\n"
                                "turn_rate_x 5\nmin_agl 9\n");
    EXPECT_EQ(g->ground.patrolSpeed, 65535);  // 65535.99999999999 before truncation
    // The factors stay in this order since the result is truncated: 0.4 x 65536 = 26214.4 is kept
    // as 26214.
    EXPECT_EQ(g->ground.combatSpeed, static_cast<i32>(90 * 1000.0 * 4.444444444444444e-6 * 65536.0));
    // Still the value from 90: the later turn_rate_x 5 must not be taken for turn_rate. The
    // product 1073741760 fits in 32 bits here.
    EXPECT_EQ(g->ground.turnRate, 90 * 11930464 / 62);
    // 3 x 62 = 186.
    EXPECT_EQ(g->ground.accelTime, 186);
    // A helicopter-only keyword is not a ground word.
    for (i32 s : g->ground.spare) EXPECT_EQ(s, 0);
    AiProfile* h = profile("h", "type HELO\nturn_rate 200\npatrol_climb 5\nmin_agl 7.5\npatrol_altitude 40\n"
                                "min_speed 20\nhunt_flags 7\nhunt_limit 2\n");
    // In 64 bits: 200 x 11930464 overflows 32.
    EXPECT_EQ(h->helo.turnRate, static_cast<i32>(200LL * 11930464 / 62));
    EXPECT_EQ(h->helo.patrolClimb, static_cast<i32>(5 * 0.016 * 65536.0));
    EXPECT_EQ(h->helo.minAgl, static_cast<i32>(7.5 * 65536));
    EXPECT_EQ(h->helo.patrolAltitude, 40 << 16);
    EXPECT_EQ(h->helo.huntFlags, 0);
    // 2 becomes 125, not the 124 that accel_time's factor of 62 would give.
    EXPECT_EQ(h->helo.huntLimit, 125);
    // The division truncates toward zero for negative rates too, giving -69273661.
    EXPECT_EQ(aip_TurnRate(-360), static_cast<i32>(-360LL * 11930464 / 62));
}

TEST_F(AipTest, TypeComesFirstAndSubtypesBelongToTheirType) {
    // default_state stands before the type line and is dropped, while aim_skill after it is kept.
    AiProfile* late = profile("late", "default_state GROUND_COMBAT\ntype GROUND\naim_skill 2\n");
    EXPECT_EQ(late->defaultState, 0);
    EXPECT_EQ(late->aimSkill, 2);
    EXPECT_EQ(profile("gp", "type GROUND\nsubtype PLANE\n")->subtype, 0);
    EXPECT_EQ(profile("gb", "type GROUND\nsubtype boat\n")->subtype, AIP_SUB_BOAT);
    EXPECT_EQ(profile("gt", "type GROUND\nsubtype TRAIN\n")->subtype, AIP_SUB_TRAIN);
    EXPECT_EQ(profile("hp", "type HELO\nsubtype PLANE\n")->subtype, AIP_SUB_PLANE);
    EXPECT_EQ(profile("hb", "type HELO\nsubtype BOAT\n")->subtype, 0);
    // The type itself is stored, but aim_skill leaves its field at 0 for this type.
    AiProfile* org = profile("org", "type ORGANIC\naim_skill 3\npriority_air 9\n");
    EXPECT_EQ(org->type, AIP_TYPE_ORGANIC);
    EXPECT_EQ(org->aimSkill, 0);
    AiProfile* weap = profile("w", "type HELO\nprimary_flags WEAPON_SLOW x WEAPON_TURRET\nsecondary_ammo -1\n"
                                   "primary_facing -90\nEVADE_FLAGS FLEE\nEVADE_FLAGS NO_ACTION\n");
    EXPECT_EQ(weap->primary.flags, 3);
    EXPECT_EQ(weap->secondary.rounds, -1);
    EXPECT_EQ(weap->primary.facing, static_cast<i32>(-90 * 11930464.0));
    EXPECT_EQ(weap->evadeFlags, AIP_FLEE | AIP_NO_ACTION);  // flag lines add up
    // The organics keyword fills the persons entry of the priority array.
    EXPECT_EQ(profile("pr", "type GROUND\npriority_organics 5\n")->priority[AIP_CAT_PERSONS], 5);
}

TEST_F(AipTest, CategoryOrderByPriority) {
    struct Case {
        const char* priorities;
        // Category numbers, highest priority first: 0 air, 1 ground, 2 organics, 3 decorations.
        // Ties do not follow the numbers: four equal priorities give 0, 3, 2, 1, and in the last
        // case the unset 2 comes before the unset 1.
        i32 order[4];
    } cases[] = {
        {"priority_air 1\npriority_ground 1\npriority_organics 1\npriority_decorations 1\n", {0, 3, 2, 1}},
        {"priority_air 1\npriority_ground 3\npriority_organics 2\npriority_decorations 0\n", {1, 2, 0, 3}},
        {"", {0, 3, 2, 1}},
        {"priority_decorations 9\npriority_air 2\n", {3, 0, 2, 1}},
    };
    i32 n = 0;
    for (const Case& c : cases) {
        char name[16];
        snprintf(name, sizeof name, "o%d", n++);
        AiProfile* p = profile(name, std::string("type GROUND\n") + c.priorities);
        for (i32 k = 0; k < 4; ++k) EXPECT_EQ(p->order[k], c.order[k]) << c.priorities << k;
    }
}

TEST_F(AipTest, TableSharesNamesAndSaysWhenFullOrMissing) {
    scrambled("tank.aip", "type GROUND\r\ncombat_speed 36\r\n");
    AiProfile* a = ai_LoadProfile("tank.aip");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type, AIP_TYPE_GROUND);
    // Names match without regard to case, and the same pointer comes back.
    EXPECT_EQ(ai_LoadProfile("TANK.AIP"), a);
    AiProfile* none = ai_LoadProfile("nosuch.aip");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->type, 0);
    EXPECT_TRUE(logged("AI profile nosuch.aip not found"));
    // The whole name a 15-character mission name gives is kept.
    AiProfile* longName = ai_LoadProfile("abcdefghijklmno.aip");
    ASSERT_NE(longName, nullptr);
    EXPECT_STREQ(longName->name, "abcdefghijklmno.aip");
    // Naming each profile after the current count keeps the names distinct, so every pass adds an
    // entry and the loop ends.
    while (aip_Count < AIP_PROFILES) {
        char name[16];
        snprintf(name, sizeof name, "f%d", aip_Count);
        ASSERT_NE(profile(name, "type HELO\n"), nullptr);
    }
    EXPECT_EQ(ai_LoadProfile("onemore.aip"), nullptr);
    EXPECT_TRUE(logged("AI profile table full"));
    // A full table refuses only new names; a profile already held is still found.
    EXPECT_EQ(ai_LoadProfile("tank.aip"), a);
    // A unit whose profile cannot be had still gets a block with an empty profile.
    dcb* o = object(3, 0, 0, 0);
    AiBlock* b = ai_AttachBlock(o, "onemore.aip");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->profile, nullptr);
    EXPECT_EQ(b->profile->type, 0);
}

}  // namespace
