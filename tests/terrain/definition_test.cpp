// The terrain definition and environment files: keys, defaults, the sector map fill,
// the fatal checks and names that do not fit their slots.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "shell/main.h"
#include "terrain/env.h"
#include "terrain/lod.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "terrain/tiledata.h"
#include "terrain/tilestrip.h"
#include "tests/support/testutil.h"
#include "tests/terrain/terrain_fixture.h"

namespace {

// The four names a definition cannot do without. Tests put this text first and add the lines they
// are about, so that the reader gets past its checks for missing names.
const char kNames[] =
    "polytrn_colormap col.tga\n"
    "polytrn_detailmap det.tga\n"
    "polytrn_depthmap dep.raw\n"
    "polytrn_polydata t.pd\n";

// Results are read from the globals polytrn_Config and env_Settings, which the next read fills
// again, so expectations must follow the read they belong to.
class Definition : public TerrainTest {
protected:
    // Writes t.trn (and t.env when given) and reads them; the first failing check.
    const char* read(const std::string& trn, const char* env = nullptr) {
        EXPECT_TRUE(write("t.trn", trn));
        // Leaving env out writes no file but removes none either: a t.env from an earlier read in
        // the same test is still there. A read that wants the defaults has to come first.
        if (env) {
            EXPECT_TRUE(write("t.env", env));
        }
        return polytrn_ReadDefinition("t", "t");
    }
    // Joins one row of the sector map with single spaces, so that all 16 entries compare as one
    // string and a failure prints the whole row.
    std::string line(i32 l) const {
        std::string s;
        for (i32 j = 0; j < 16; j++) s += (j ? " " : "") + std::to_string(polytrn_Config.sectorMap[l][j]);
        return s;
    }
};

TEST_F(Definition, TheDemoIslandLoadsWithoutAnError) {
    std::string out;
    std::string built = terrain_ToolBuild(test_ReadFile(std::string(GUNSHIP_SOURCE_DIR) + "/content/terrain/demo.txt"), &out);
    ASSERT_FALSE(built.empty()) << out;
    // The definition names its files without a folder, so they are found through the current one.
    std::filesystem::current_path(built);
    ASSERT_EQ(polytrn_ReadDefinition("demo", "demo"), nullptr);
    const PolytrnConfig& c = polytrn_Config;
    EXPECT_STREQ(c.depthMap, "demo_dep.raw");
    EXPECT_STREQ(c.tileStrip, "demo_ts.tga");
    EXPECT_STREQ(c.tileStripData, "demo_ts.TSD");
    EXPECT_EQ(c.originX, -2);
    EXPECT_EQ(line(1), "0 1 3 0 0 0 0 0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(line(2), "0 2 4 0 0 0 0 0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(line(15), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(env_WaterLevel, units(10));
    EXPECT_EQ(env_Settings.drawRangeTarget, units(1500));
    // The mission start's ground, PolyData, tile data and surfaces: nothing recorded.
    polytrn_UseConfig(&c);
    // The order counts from here: lod_Setup is handed the height field that polytrn_BuildGround
    // fills.
    ASSERT_EQ(polytrn_BuildGround(c.depthMap), 0);
    lod_Setup(1024, 32, polytrn_Ground.field, c.polyData);
    EXPECT_EQ(tiledata_Load(c.tileInfo), 0);
    tilestrip_LoadSurfaces(c.tileStripData);
    tilestrip_LoadTexture(c.tileStrip);
    // The two tile strip loads are called without a result to check, so their failures would show
    // up in this count.
    EXPECT_EQ(main_GetErrorCount(), 0u);
    // Each level splits a tile in four: 1, 4, 16, 64, 256 and 1024 tiles. At level 5 that is 32 x
    // 32, matching a field of 1024 in tiles of 32. A missing level counts as 0 and fails without
    // being dereferenced.
    for (i32 l = 0; l < 6; l++) EXPECT_EQ(lod_LevelExists(l) ? lod_GetLevel(l)->tileCount : 0, 1 << (2 * l));
    EXPECT_GT(tiledata_Data.count, 100u);
    EXPECT_EQ(tilestrip_Surfaces[4], 6);  // the road cell: packed dirt
    EXPECT_EQ(tilestrip_Atlas.cellsPerRow, 4);
    // Sea around the island, land on it: the airfield levelled at 16 units.
    EXPECT_EQ(polytrn_GetHeight(units(1500), units(0)), 0);
    EXPECT_EQ(polytrn_GetHeight(units(-430), units(-130)), units(16));
}

TEST_F(Definition, KeysAreReadWithoutCaseAndTheScaleDefaultsTo128) {
    ASSERT_EQ(read(std::string(kNames) + "POLYTRN_TILESTRIP strip.tga\nPolytrn_Origin -3 7\nLOCK_TOPRIGHT 1 0\n"),
              nullptr);
    EXPECT_EQ(polytrn_Config.scale, 128);
    EXPECT_STREQ(polytrn_Config.tileStrip, "strip.tga");
    // No key sets this name here; it is the tile strip's name with its extension replaced by TSD.
    EXPECT_STREQ(polytrn_Config.tileStripData, "strip.TSD");
    EXPECT_EQ(polytrn_Config.originX, -3);
    EXPECT_EQ(polytrn_Config.originY, 7);
    EXPECT_EQ(polytrn_Config.lockTopRightX, 1);
    EXPECT_EQ(polytrn_Config.lockTopRightY, 0);
    ASSERT_EQ(read(std::string(kNames) + "polytrn_scale 200x\n"), nullptr);
    EXPECT_EQ(polytrn_Config.scale, 200);  // parsing stops at the first non-digit
}

TEST_F(Definition, SectorLinesFillWithTheWrapOrTheLastEntry) {
    // The count of 4 comes before the sector lines, as lines read ahead of it store nothing.
    const std::string lines = "polytrn_sectorcount 4\npolytrn_sectors 1 2 3 4\npolytrn_sectors 2 2 2 2\n";
    // With both wraps on, column j takes entry j % 4 and row l takes line l % 2, so column 5 of
    // row 0 is entry 1, a 2.
    ASSERT_EQ(read(std::string(kNames) + "polytrn_wrapx 1\npolytrn_wrapy 1\n" + lines), nullptr);
    for (i32 l = 0; l < 16; l++)
        EXPECT_EQ(line(l), l % 2 ? "2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2" : "1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4") << l;
    // With the wraps left out, the last entry of a line fills the columns to its right and the
    // last line fills the rows below it.
    ASSERT_EQ(read(std::string(kNames) + lines), nullptr);
    EXPECT_EQ(line(0), "1 2 3 4 4 4 4 4 4 4 4 4 4 4 4 4");
    for (i32 l = 1; l < 16; l++) EXPECT_EQ(line(l), "2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2") << l;
}

TEST_F(Definition, AMapWithoutLinesOrCountStaysEmptyAndOddEntriesReadNoGround) {
    ASSERT_EQ(read(std::string(kNames)), nullptr);
    for (i32 l = 0; l < 16; l++) EXPECT_EQ(line(l), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    // Lines before the count store nothing, yet count.
    ASSERT_EQ(read(std::string(kNames) + "polytrn_sectors 1 1\npolytrn_sectors 1 1\npolytrn_sectorcount 2\n"), nullptr);
    EXPECT_EQ(polytrn_Config.sectorLineCount, 2);
    EXPECT_EQ(line(0), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    // An entry names one of the four quadrant roots, or no ground.
    ASSERT_EQ(read(std::string(kNames) + "polytrn_sectorcount 4\npolytrn_sectors 5 -1 4 9\n"), nullptr);
    // 5, -1 and 9 lie outside 1 to 4 and become 0, while the 4 between them keeps its column.
    EXPECT_EQ(line(0), "0 0 4 0 0 0 0 0 0 0 0 0 0 0 0 0");
}

// Each text satisfies the checks before the one it is meant to fail, so the message returned also
// pins down their order. Sector count 32 is a power of two and can fail just the limit of 16.
TEST_F(Definition, TheChecksStopInTheirOrder) {
    struct Case {
        std::string text;
        const char* fault;
    } cases[] = {
        {"", "!Polytrn Color Map not specified"},
        {"polytrn_colormap c\n", "!Polytrn Detail Map not specified"},
        {"polytrn_colormap c\npolytrn_detailmap d\n", "!Polytrn Depth Map not specified"},
        {"polytrn_colormap c\npolytrn_detailmap d\npolytrn_depthmap e\n", "!Polytrn PolyData not specified"},
        {std::string(kNames) + "polytrn_sectorcount 3\n", "!Polytrn Sector Count not power of 2"},
        {std::string(kNames) + "polytrn_sectorcount 32\n", "!Polytrn Sector Count exceeds 16"},
        {std::string(kNames) + "polytrn_sectorcount 2\n" + [] {
             std::string s;
             // 17 lines are one too many for the map and also no power of two; the expected
             // message shows that the limit is checked first.
             for (int i = 0; i < 17; i++) s += "polytrn_sectors 1 1\n";
             return s;
         }(),
         "!Polytrn Sectors exceed 16 lines"},
        {std::string(kNames) + "polytrn_sectorcount 2\npolytrn_sectors 1 1\npolytrn_sectors 1 1\npolytrn_sectors 1 1\n",
         "!Polytrn Sector linecount not power of 2"},
    };
    for (const Case& c : cases) {
        const char* fault = read(c.text);
        ASSERT_NE(fault, nullptr) << c.text;
        EXPECT_STREQ(fault, c.fault) << c.text;
    }
    // A missing definition leaves the block empty: the first check stops it.
    EXPECT_STREQ(polytrn_ReadDefinition("missing", "missing"), "!Polytrn Color Map not specified");
}

TEST_F(Definition, ADefinitionThatFailsEndsTheProgramWithItsReason) {
    // The threadsafe style starts the test binary again for the child instead of carrying on from
    // a bare fork, so the fixture's setup and the write below run a second time there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(write("t.trn", std::string(kNames) + "polytrn_sectorcount 3\n"));
    // The parent sees the low eight bits of an exit code, so 255 is also what exit(-1) looks like.
    // The text is a pattern searched for in the child's standard error.
    EXPECT_EXIT(polytrn_LoadDefinition("t", "t"), ::testing::ExitedWithCode(255),
                "Program Error: !Polytrn Sector Count not power of 2");
}

TEST_F(Definition, EnvironmentKeysAndTheirDefaults) {
    // A value unlike any default, so that finding it again after the read proves the field was
    // left alone.
    env_Settings.drawRangeTarget = 0x1230000;
    ASSERT_EQ(read(std::string(kNames)), nullptr);  // no environment file: the defaults
    EXPECT_EQ(env_Settings.sunRgb, 0x646440u);
    EXPECT_EQ(env_Settings.waterRgb, 0x4080C0u);
    EXPECT_EQ(env_Settings.skyHeight, 200);
    EXPECT_EQ(env_WaterLevel, 0);
    EXPECT_EQ(env_Settings.maxDrawRange, 0x8000000);
    EXPECT_EQ(env_Settings.drawRangeTarget, 0x1230000);  // kept without a fog_level
    EXPECT_STREQ(env_Settings.skyMap1, "cld_day1.pcx");
    EXPECT_STREQ(env_Settings.star3di, "fstar.3di");

    ASSERT_EQ(read(std::string(kNames) + "SUN_RGB 255 0 0\n",
                   "fog_level 4000\nwater_height 20\nwater_opacity 0.5\nsky_map2 night.tga\nterrain_rgb 300 0 1\n"
                   "sky_speed -3\nsun_3di bigsun.3di\n"),
              nullptr);
    EXPECT_EQ(env_Settings.sunRgb, 0xFF0000u);  // environment keys in the definition too
    // 4000 units would be 0xFA00000; the target stops at 0x8000000, which is 2048 units and the
    // same as the default maxDrawRange.
    EXPECT_EQ(env_Settings.drawRangeTarget, 0x8000000);
    // The file counts water height in half units: 20 x 0x8000 = 0xA0000.
    EXPECT_EQ(env_WaterLevel, 0xA0000);  // 10.0 units
    // Fractions are stored in 16.16 fixed point, where 1.0 is 0x10000 and 0.5 is 0x8000.
    EXPECT_EQ(env_Settings.waterOpacity, 0x8000);
    // The extension given is replaced: night.tga is stored as night.pcx.
    EXPECT_STREQ(env_Settings.skyMap2, "night.pcx");
    // Red 300 needs nine bits and spills into the top byte, giving 0x12C0001.
    EXPECT_EQ(env_Settings.terrainRgb, (300u << 16) + 1);  // not clamped
    EXPECT_EQ(env_Settings.skySpeed, -3);
    EXPECT_STREQ(env_Settings.sun3di, "bigsun.3di");
}

TEST_F(Definition, NamesThatDoNotFitKeepTheSlotAsItWas) {
    // The long name comes after the colour map line of kNames, so the slot already holds col.tga
    // and must still hold it afterwards.
    const std::string longName(300, 'a');
    ASSERT_EQ(read(std::string(kNames) + "polytrn_colormap " + longName + "\n",
                   "sky_map1 twelve_chars\nglare_3di a_very_long_glare.3di\nsky_map2 eleven_char.tga\n"),
              nullptr);
    EXPECT_STREQ(polytrn_Config.colorMap, "col.tga");
    EXPECT_STREQ(env_Settings.skyMap1, "cld_day1.pcx");  // 16 characters with ".pcx"
    EXPECT_STREQ(env_Settings.glare3di, "fglare.3di");
    // The longest sky name that fits: 11 characters and ".pcx" make 15, and the terminator makes
    // 16. One character more, as in twelve_chars, is refused.
    EXPECT_STREQ(env_Settings.skyMap2, "eleven_char.pcx");
}

TEST_F(Definition, AFogLevelBelowZeroMeansNoFog) {
    ASSERT_EQ(read(std::string(kNames), "fog_level -20\n"), nullptr);
    // The negative level is stored as 0, not as a negative distance.
    EXPECT_EQ(env_Settings.drawRangeTarget, 0);
    ASSERT_EQ(read(std::string(kNames), "fog_level 1600\n"), nullptr);
    // 1600 units is 0x6400000, under the 0x8000000 limit, so it is stored unchanged.
    EXPECT_EQ(env_Settings.drawRangeTarget, 1600 << 16);
}

}  // namespace
