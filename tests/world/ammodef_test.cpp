// The ammunition reader: its table, inheritance, conversions, effects tables, bad
// lines with their log lines, and the effects an ammunition plays.
#include "core/pcx.h"
#include "terrain/tilecache.h"
#include "tests/world/rounds_fixture.h"

namespace {

// Starts each test with an empty ammunition table and a fresh errorlog.txt, so that indices count
// from 0 and logged() and errorLog() find nothing left by the fixture's own loading.
class AmmodefTest : public RoundsTest {
protected:
    void SetUp() override {
        RoundsTest::SetUp();
        ammodef_FreeAll();
        // The reset with 0 comes before the file is removed and the reset with 1 after it; the
        // loop over the bad lines repeats the same order.
        util_ResetErrorLog(0);
        std::filesystem::remove("errorlog.txt");
        util_ResetErrorLog(1);
    }
};

TEST_F(AmmodefTest, TheTableInheritanceAndConversions) {
    ASSERT_EQ(loadAmmo("ammo first\n velocity 600\n max_age 3\n bullet_mass 2.5\nend\n"
                       "ammo second\n max_age 2.5\n turnrate_maxyaw 90\n light_impact 5 255 128 0 0\n"
                       " type_id 4130\n flag tgrenade\n flag SHOTGUN\nend\n"),
              0);
    // Without an allocate line the table has the default size, which the content tool's dump below
    // prints as 42.
    EXPECT_EQ(ammodef_Capacity, AMMODEF_DEFAULT_CAPACITY);
    ASSERT_EQ(ammodef_Count, 2);
    const AmmoDef* s = ammodef_Get(1);
    EXPECT_EQ(s->velocity, 600);  // from the first
    EXPECT_EQ(s->penetration, -1);  // not inherited
    // The second's own max_age overrides the inherited 3, and 2.5 times 62 gives 155.
    EXPECT_EQ(s->maxAge, 155);
    EXPECT_EQ(s->bulletMass, 5 * U / 2);
    // A quarter turn, 0x40000000, divided by the same 62 is about 17318416.5, so the exact number
    // here also fixes how the conversion rounds.
    EXPECT_EQ(s->turnRateMaxYaw, 17318415);
    EXPECT_EQ(s->lightImpactRadius, 5 * U);
    EXPECT_EQ(s->lightImpactColour, 0xFF8000u);
    // The text gives radius 5, red 255, green 128, blue 0 and a last value of 0, and that last 0
    // comes out as 10.
    EXPECT_EQ(s->lightImpactTime, 10);
    EXPECT_EQ(s->flags, AMMO_TGRENADE | AMMO_SHOTGUN);
    // The record holds the item table's index for type 4130, not the number written in the text.
    EXPECT_EQ(s->typeId, itemdef_FindByTypeId(4130));
    EXPECT_EQ(ammodef_FindByName("SECOND"), 1);
    // An unknown name gives 0, which is also the index of the first ammunition, so the result
    // alone can't tell a caller that the name was missing.
    EXPECT_EQ(ammodef_FindByName("third"), 0);
    EXPECT_EQ(ammodef_Get(99), ammodef_Get(0));
    EXPECT_EQ(errorLog(), "");
}

TEST_F(AmmodefTest, AllocateIsCappedAt75) {
    // Asking for too much is logged and cut to the maximum, but the load still succeeds with 0.
    ASSERT_EQ(loadAmmo("allocate 100\nammo a\nend\n"), 0);
    EXPECT_EQ(ammodef_Capacity, AMMODEF_MAX_CAPACITY);
    EXPECT_TRUE(logged("ammodef Attempted to allocate too many AMMODEFS"));
}

TEST_F(AmmodefTest, BadLinesAreReportedAndWhatWasReadIsKept) {
    // The number in brackets is the line within the text, counted from 1. Inside an effects table
    // the message names effects_table in place of the ammunition.
    struct Case {
        const char* text;
        const char* log;
    } cases[] = {
        {"ammo a\n flag sideways\nend\n", "ammo.def(2): a at flag with param sideways: unrecognized flag"},
        {"ammo a\n colour red\nend\n", "ammo.def(2): a at colour with param red: unrecognized token"},
        {"ammo a\n kztype 14\nend\n", "ammo.def(2): a at kztype with param 14: bad kill zone type"},
        {"ammo a\n type_id 999\nend\n", "ammo.def(2): a at type_id with param 999: couldn't find ammodef type_id"},
        {"ammo a\n effects_table\n sparkle none none 0\n end\nend\n",
         "ammo.def(3): effects_table at sparkle: unknown effect tag"},
        {"ammo a\n effects_table\n dirt none\n end\nend\n", "ammo.def(3): effects_table at dirt: wrong number of columns"},
        {"ammo a\n effects_table\n dirt Effect_Nothing none 0\n end\nend\n",
         "ammo.def(3): effects_table at dirt with param Effect_Nothing: unknown particle id"},
        {"ammo a\n effects_table\n dirt none NO_SUCH_SET 0\n end\nend\n",
         "ammo.def(3): effects_table at dirt with param NO_SUCH_SET: unknown sound id"},
        {"ammo a\n effects_table\n dirt Effect_BullVDirt none 0\n dirt Effect_BullVMud none 0\n end\nend\n",
         "ammo.def(4): effects_table at dirt: redefining the effect"},
    };
    for (const Case& c : cases) {
        // The table and the log are emptied for each case; otherwise the count of 1 and the search
        // for the message could be met by an earlier case.
        ammodef_FreeAll();
        util_ResetErrorLog(0);
        std::filesystem::remove("errorlog.txt");
        util_ResetErrorLog(1);
        EXPECT_EQ(loadAmmo(c.text), 0) << c.text;
        EXPECT_TRUE(logged(c.log)) << c.text << "\n" << errorLog();
        EXPECT_EQ(ammodef_Count, 1) << c.text;
    }
    // The first line of a twice-named tag is kept.
    const AmmoEffect* e = ammodef_FindEffect(ammodef_Get(0), AMMOFX_DIRT);
    // This looks at the table left by the loop's last case, the one that names dirt twice, so a
    // case added after it would change what is found here.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->particle, ptl_FindDefinition("Effect_BullVDirt"));
}

TEST_F(AmmodefTest, AMissingEndStopsTheReadingAndTheLastOneIsKeptWithoutIt) {
    EXPECT_EQ(loadAmmo("ammo a\n velocity 10\nammo b\nend\n"), 1);
    EXPECT_TRUE(logged("ammo.def(3): a at end: definition missing end"));
    EXPECT_EQ(ammodef_Count, 1);
    ammodef_FreeAll();
    // Running out of text inside a definition is not a failure: the result is 0 and b is counted,
    // but neither a's velocity of 10 nor the unfinished effects table reaches its record.
    EXPECT_EQ(loadAmmo("ammo a\n velocity 10\nend\nammo b\n effects_table\n dirt none none 0\n"), 0);
    ASSERT_EQ(ammodef_Count, 2);
    EXPECT_EQ(ammodef_Get(1)->velocity, -1);  // no inheritance without its end
    EXPECT_EQ(ammodef_Get(1)->effects, nullptr);
}

TEST_F(AmmodefTest, AFullTableSkipsToTheNextAmmo) {
    ASSERT_EQ(loadAmmo("allocate 1\nammo a\nend\nammo b\n velocity 3\nend\nammo c\nend\n"), 0);
    EXPECT_EQ(ammodef_Count, 1);
    EXPECT_TRUE(logged("Used up ammo def slots"));
    EXPECT_TRUE(logged("ammo.def(4): b at ammo: no more space, increase alloc"));
}

TEST_F(AmmodefTest, PlayingAnEffect) {
    ASSERT_EQ(loadAmmo("ammo first\n effects_table\n obj Effect_AirExp none 0\n dirt Effect_DirtExp none 0\n end\nend\n"
                       "ammo second\n scorch_id 7\n scar_type 2\n light_impact 4 255 0 0 1\n"
                       " effects_table\n glass Effect_BullVStone none 0\n end\nend\n"),
              0);
    const AmmoDef* s = ammodef_Get(1);
    dcb* crate = make(4130, 0, 0, 0, 1, 1, 1, "cube");
    SegmentTest seg{};
    AmmoEffectRequest q{&seg, crate, U, 2 * U, 3 * U, 512};
    // The mark count checked below must start from an empty cache.
    tilecache_Reset();
    ammodef_PlayEffect(s, AMMOFX_GLASS, &q);  // its own
    ammodef_PlayEffect(s, 30, &q);            // 30 plays obj, from the first
    ammodef_PlayEffect(s, AMMOFX_DIRT, &q);   // dirt marks the ground
    EXPECT_EQ(spawned("Effect_BullVStone"), 1u);
    EXPECT_EQ(spawned("Effect_AirExp"), 1u);
    EXPECT_EQ(spawned("Effect_DirtExp"), 1u);
    // Scorch 7: a burn mark 4 units each way of the point on the terrain's tiles.
    ASSERT_EQ(tilecache_Cache.markCount, 1);
    // The point is x 1, y 2, so the mark begins at x -3 and ends at y 6 units.
    EXPECT_EQ(tilecache_Cache.marks[0].x0, U - 4 * U);
    EXPECT_EQ(tilecache_Cache.marks[0].y1, 2 * U + 4 * U);
    tilecache_Reset();
    // Three plays give three scars and three lights, even though two of the rows come from the
    // first ammunition, which sets neither scar_type nor light_impact.
    EXPECT_EQ(hookrec_Count("scar_AddImpact", crate), 3u);
    EXPECT_EQ(hookrec_Count("dlight_Add"), 3u);
}

}  // namespace

namespace {

// The content tool: the ammunition table as the game reads it, and the smoke puffs.
TEST_F(AmmodefTest, TheToolShowsTheTableAndDrawsTheSmokePuffs) {
    ASSERT_TRUE(test_WriteFile("bad.def", "ammo a\n velocity 10\n kztype 99\nend\nammo b\n"));
    std::string out;
    // A bad line does not make the tool fail: it prints the message and still counts both
    // definitions, b without its end included. A file that can't be opened does fail.
    ASSERT_EQ(test_RunDataTool("ammo dump bad.def", &out), 0);
    EXPECT_NE(out.find("ammunition 2 of 42"), std::string::npos) << out;
    EXPECT_NE(out.find("bad.def(3): a at kztype with param 99: bad kill zone type"), std::string::npos) << out;
    EXPECT_NE(test_RunDataTool("ammo dump absent.def", &out), 0);

    const std::string source = std::string(GUNSHIP_SOURCE_DIR) + "/content/world/smoke.txt";
    ASSERT_EQ(test_RunDataTool("smoke make '" + source + "' puffs"), 0);
    i32 centre[2] = {0, 0};
    // Compares the first puff of the sequence with the last one, reading the centre pixel at row
    // 16, column 16 of each.
    for (i32 k = 0; k < 2; ++k) {
        const char* name = k ? "puffs/fog1_31.pcx" : "puffs/fog1_01.pcx";
        u8* px = static_cast<u8*>(pcx_LoadImage8(name));
        ASSERT_NE(px, nullptr) << name;
        ASSERT_EQ(g_PcxState.width, 32);
        ASSERT_EQ(g_PcxState.height, 32);
        centre[k] = px[16 * 32 + 16];
        EXPECT_EQ(px[0], 0) << name;  // clear at the corners
        mem_FreeMem(px);
    }
    EXPECT_GT(centre[0], centre[1]);  // the puff thins as it ages
    // The puffs carry odd numbers only, 01 to 31, which makes 16 files.
    for (i32 n = 1; n <= 31; n += 2) {
        char name[32];
        snprintf(name, sizeof name, "puffs/fog1_%02d.pcx", n);
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
    }
    ASSERT_TRUE(test_WriteFile("bad.txt", "size 33\n"));
    EXPECT_NE(test_RunDataTool("smoke make bad.txt puffs2"), 0);
}

}  // namespace
