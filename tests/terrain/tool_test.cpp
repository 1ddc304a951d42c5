// The content tool's terrain commands print what the game's readers and queries give.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "terrain/polytrn_ground.h"
#include "tests/support/testutil.h"
#include "tests/terrain/terrain_fixture.h"

namespace {

using TerrainTool = TerrainTest;

// A ramp rising 100 units over 1000 in one sector, sea all around, one landing pad.
const char kRamp[] = "name ramp\nlayout single\nramp 0 0 1000 100\nlevels 2\npad 100 -100\nenv fog_level 900\n";

// Numbers are computed here through the game's own functions and then looked for in the tool's
// printed text, so both sides must agree to the last 16.16 digit.
TEST_F(TerrainTool, InfoQueryAndDumpReadTheFilesAsTheGameDoes) {
    std::string out, dir = terrain_ToolBuild(kRamp, &out);
    ASSERT_FALSE(dir.empty()) << out;
    ASSERT_EQ(test_RunDataTool("terrain info \"" + dir + "\" ramp", &out), 0) << out;
    EXPECT_NE(out.find("sector map (2 entries a line, 2 lines)"), std::string::npos) << out;
    EXPECT_NE(out.find("draw range target 900 units"), std::string::npos) << out;
    EXPECT_NE(out.find("level 0:    1 tiles of 1024 samples, 8 strips"), std::string::npos) << out;
    EXPECT_NE(out.find("level 1:    4 tiles of  512 samples, 8 strips"), std::string::npos) << out;
    EXPECT_EQ(out.find("NOT under"), std::string::npos) << out;
    EXPECT_NE(out.find("tile data: 4 entries"), std::string::npos) << out;

    // The same ground built here answers the same.
    std::filesystem::current_path(dir);
    // The definition is looked up by bare name, which is why the working folder changed first;
    // TearDown goes back. Null means success. Reading fills polytrn_Config, which has to be put
    // into force before the ground is built.
    ASSERT_EQ(polytrn_ReadDefinition("ramp", "ramp"), nullptr);
    polytrn_UseConfig(&polytrn_Config);
    ASSERT_EQ(polytrn_BuildGround(polytrn_Config.depthMap), 0);
    const i32 h = polytrn_GetHeightSmooth(units(500.5), units(-300.25));
    // The ramp gives about 50 at x 500.5; 45 leaves room for the stored steps.
    EXPECT_GT(h, units(45));
    ASSERT_EQ(test_RunDataTool("terrain query \"" + dir + "\" ramp smooth 500.5 -300.25", &out), 0) << out;
    EXPECT_NE(out.find("smooth height " + std::to_string(h) + " "), std::string::npos) << out;
    // East of the sector: sea, no ground.
    ASSERT_EQ(test_RunDataTool("terrain query \"" + dir + "\" ramp height 1500 -300", &out), 0) << out;
    EXPECT_NE(out.find("height 0 "), std::string::npos) << out;
    // The segment falls from 200 to 30 while the ramp climbs under it. They meet about 77 percent
    // along, near x 694 at height 69, well inside the sector.
    const i32 a[3] = {units(10), units(-300), units(200)}, b[3] = {units(900), units(-300), units(30)};
    i32 hit[3];
    ASSERT_EQ(polytrn_IntersectSegment(a, b, hit), 0);
    ASSERT_EQ(test_RunDataTool("terrain query \"" + dir + "\" ramp intersect 10 -300 200 900 -300 30", &out), 0) << out;
    EXPECT_NE(out.find("hit " + std::to_string(hit[0]) + " " + std::to_string(hit[1]) + " " + std::to_string(hit[2])),
              std::string::npos)
        << out;

    // Tiles of level 1 span 512 samples, so row 600 falls in the one starting at 512 and column
    // 100 in the one starting at 0. Strip 7 is the last of 8.
    ASSERT_EQ(test_RunDataTool("terrain tile \"" + dir + "\" ramp 1 600 100", &out), 0) << out;
    EXPECT_NE(out.find("level 1 tile at row 512 column 0:"), std::string::npos) << out;
    EXPECT_NE(out.find("strip 7:"), std::string::npos) << out;

    ASSERT_EQ(test_RunDataTool("til dump \"" + dir + "/ramp.TIL\"", &out), 0) << out;
    EXPECT_NE(out.find("4 entries"), std::string::npos) << out;
    // The pad's centre on the nearest grid corner, (96, -96): four mirrored quarters.
    EXPECT_NE(out.find("0: x   80.0000 y  -80.0000  cell   5  orientation 0"), std::string::npos) << out;
    // Squares are 16 wide: 100 goes to 96, and the first quarter starts at 96 - 16 = 80.
    EXPECT_NE(out.find("3: x   96.0000 y  -96.0000  cell   5  orientation 3"), std::string::npos) << out;
    EXPECT_EQ(test_RunDataTool("til dump \"" + dir + "/ramp.trn\"", &out), 1) << out;
}

// The tool's words reach out even though the returned path is empty, because they are copied
// before its exit code is looked at.
TEST_F(TerrainTool, ASourceItCannotReadIsRefused) {
    std::string out;
    EXPECT_TRUE(terrain_ToolBuild("name x\nhill 1 2 3\n", &out).empty());
    EXPECT_NE(out.find("line 2: hill: numbers expected"), std::string::npos) << out;
    EXPECT_TRUE(terrain_ToolBuild("layout island\nbase 3\n", &out).empty());
    EXPECT_NE(out.find("no name"), std::string::npos) << out;
    EXPECT_TRUE(terrain_ToolBuild("name x\nlevels 7\n", &out).empty());
    EXPECT_NE(out.find("PolyData"), std::string::npos) << out;
}

}  // namespace
