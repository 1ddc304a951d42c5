// The tile strip atlas, the surface table, the tile data file, its overlap query and
// the join stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "terrain/tiledata.h"
#include "terrain/tilestrip.h"
#include "tests/support/testutil.h"
#include "tests/terrain/terrain_fixture.h"

namespace {

using Tiles = TerrainTest;

// Low byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
std::string le32(u32 v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

// A 16-byte header, then 12 bytes an entry. The count written in the header is separate from the
// number of entries that follow, so a test can make the two disagree.
std::string tileFile(u32 count, u32 stated, u32 magic = TILEDATA_MAGIC) {
    std::string f = le32(magic) + le32(stated) + le32(0) + le32(0);
    // Squares lie 16 units apart, 100 to a row. Entry 250 gets x 800 and y 32 in 16.16, cell 250 &
    // 7 = 2 and orientation 250 % 5 = 0, so neighbouring entries differ and a misplaced one shows
    // up in a byte compare.
    for (u32 i = 0; i < count; i++)
        f += le32(static_cast<u32>((i % 100) * 16) << 16) + le32(static_cast<u32>((i / 100) * 16) << 16) +
             std::string(1, static_cast<char>(i & 7)) + std::string(1, static_cast<char>(i % 5)) + std::string(2, '\0');
    return f;
}

// The words of a record that carries the file header, up to entry `end`.
std::string head(u32 end) { return std::string("\xFF\xFF", 2) + std::string(1, static_cast<char>(end)) + std::string(1, '\0'); }

// An uncompressed 32-bit Targa image of one colour.
std::string tga(u32 w, u32 h) {
    // Only the header bytes that matter are set: type 2 is uncompressed true colour, and width and
    // height are stored low byte first. The 0x28 says 8 alpha bits and rows running from the top.
    std::string f(18, '\0');
    f[2] = 2;
    f[12] = static_cast<char>(w);
    f[13] = static_cast<char>(w >> 8);
    f[14] = static_cast<char>(h);
    f[15] = static_cast<char>(h >> 8);
    f[16] = 32;
    f[17] = 0x28;
    return f + std::string(static_cast<size_t>(w) * h * 4, '\x7F');
}

TEST_F(Tiles, TheAtlasIsCutIntoCellsOf64Pixels) {
    std::string out, dir = terrain_ToolBuild("name atlas\nbase 2\nlevels 1\n", &out);
    ASSERT_FALSE(dir.empty()) << out;
    tilestrip_LoadTexture((dir + "/atlas_ts.tga").c_str());
    const TileStrip& a = tilestrip_Atlas;
    EXPECT_EQ(a.width, 256);
    EXPECT_EQ(a.height, 128);
    EXPECT_EQ(a.cellsPerRow, 4);
    EXPECT_EQ(a.cellsPerColumn, 2);
    // Cells are numbered along the rows, so the quotient gives the row and the remainder the
    // column.
    EXPECT_EQ(5 / a.cellsPerRow, 1);  // cell 5: row 1, column 1
    EXPECT_EQ(5 % a.cellsPerRow, 1);
    EXPECT_EQ(a.cellWidth, 0.25f);
    EXPECT_EQ(a.texelHeight, 1.0f / 128);
    // Under one cell: no decals; a missing atlas likewise.
    ASSERT_TRUE(write("small.tga", tga(128, 32)));
    // The width is enough here and the height is not. A refused atlas has width 0 but keeps one
    // cell a row, so a cell number can still be divided by it.
    tilestrip_LoadTexture("small.tga");
    EXPECT_EQ(tilestrip_Atlas.width, 0);
    EXPECT_EQ(tilestrip_Atlas.cellsPerRow, 1);
    ASSERT_TRUE(write("narrow.tga", tga(32, 64)));
    tilestrip_LoadTexture("narrow.tga");
    EXPECT_EQ(tilestrip_Atlas.width, 0);
    tilestrip_LoadTexture("missing.tga");
    EXPECT_EQ(tilestrip_Atlas.cellsPerRow, 1);
}

// Bit 0 swaps left and right, bit 1 swaps top and bottom, and bit 2 exchanges the two axes. The
// half-texel shift is the same for the four vertices and points into the cell from vertex 0: in
// orientation 1 that vertex is at the right edge, so u moves left.
TEST_F(Tiles, CellOrientationsMirrorAndTurnTheTextureCorners) {
    ASSERT_TRUE(write("atlas.tga", tga(256, 128)));
    tilestrip_LoadTexture("atlas.tga");
    const f32 r[4] = {0.25f, 0.5f, 0.5f, 1.0f};
    // Half a texel of the 256 by 128 atlas loaded above. These are powers of two, so the sums are
    // exact in floats and can be compared with EXPECT_EQ.
    const f32 du = 0.5f / 256, dv = 0.5f / 128;
    struct Case {
        u32 orientation;
        f32 uv[4][2];  // before the half-texel shift
        f32 su, sv;    // the shift's signs
    } cases[] = {
        {0, {{0.25f, 0.5f}, {0.5f, 0.5f}, {0.25f, 1.0f}, {0.5f, 1.0f}}, 1, 1},
        {1, {{0.5f, 0.5f}, {0.25f, 0.5f}, {0.5f, 1.0f}, {0.25f, 1.0f}}, -1, 1},
        {2, {{0.25f, 1.0f}, {0.5f, 1.0f}, {0.25f, 0.5f}, {0.5f, 0.5f}}, 1, -1},
        {4, {{0.5f, 0.5f}, {0.5f, 1.0f}, {0.25f, 0.5f}, {0.25f, 1.0f}}, -1, 1},
        {7, {{0.25f, 1.0f}, {0.25f, 0.5f}, {0.5f, 1.0f}, {0.5f, 0.5f}}, 1, -1},
    };
    for (const Case& c : cases) {
        f32 uv[4][2];
        tilestrip_CellCoords(r, c.orientation, uv);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(uv[i][0], c.uv[i][0] + c.su * du) << c.orientation << " vertex " << i;
            EXPECT_EQ(uv[i][1], c.uv[i][1] + c.sv * dv) << c.orientation << " vertex " << i;
        }
    }
}

// A line counts when its second token is the index and its third a known surface name, in either
// case. INDEX_300 is out of range and must not wrap: 300 & 255 is 44, and the loop at the end
// finds entry 44 still 0.
TEST_F(Tiles, TheSurfaceTableNamesEachCell) {
    ASSERT_TRUE(write("t.TSD",
                      "x INDEX_3 TSD_SNOW\ny index_7 tsd_hmetal\nz INDEX_300 TSD_MUD\nw INDEX_9 TSD_LAVA\n"
                      "INDEX_4 TSD_SAND\n/ INDEX_5 TSD_SAND\nv INDEX_255 TSD_FLESH\n"));
    // A leftover value, put there so that the 0 expected below proves the table is cleared.
    tilestrip_Surfaces[9] = 5;
    tilestrip_LoadSurfaces("t.TSD");
    EXPECT_EQ(tilestrip_Surfaces[3], 3);
    EXPECT_EQ(tilestrip_Surfaces[7], 18);
    EXPECT_EQ(tilestrip_Surfaces[9], 0);   // not a surface name; cleared before the read
    EXPECT_EQ(tilestrip_Surfaces[4], 0);   // the key must be the second token
    EXPECT_EQ(tilestrip_Surfaces[5], 0);   // a comment line
    EXPECT_EQ(tilestrip_Surfaces[255], 19);
    for (i32 i = 0; i < 256; i++)
        if (i != 3 && i != 7 && i != 255) {
            EXPECT_EQ(tilestrip_Surfaces[i], 0) << i;
        }
}

// A failed load must leave the data as it was, both when a good file is loaded and when nothing
// is.
TEST_F(Tiles, ATileFileIsKeptOnlyWhenItsCountFitsAndItsMagicIsRight) {
    ASSERT_TRUE(write("good.TIL", tileFile(3, 3)));
    ASSERT_EQ(tiledata_Load("good.TIL"), 0);
    EXPECT_EQ(tiledata_Data.count, 3u);
    // Entry 2 was written with x = 2 * 16 = 32, cell 2 & 7 and orientation 2 % 5.
    TileEntry e = tiledata_GetEntry(2);
    EXPECT_EQ(e.x, 32 << 16);
    EXPECT_EQ(e.cell, 2);
    EXPECT_EQ(e.orientation, 2);
    struct Case {
        const char* what;
        std::string bytes;
    } bad[] = {
        {"wrong magic", tileFile(3, 3, 0x74696C31)},
        {"count past the end", tileFile(3, 4)},
        {"count of 65535", tileFile(0, 65535)},
        {"header cut", tileFile(0, 0).substr(0, 12)},
    };
    // Three entries stated as four need 16 + 48 = 64 bytes where the file has 52. The cut header
    // has 12 of its 16 bytes.
    for (const Case& c : bad) {
        ASSERT_TRUE(write("bad.TIL", c.bytes));
        EXPECT_EQ(tiledata_Load("bad.TIL"), -1) << c.what;
        EXPECT_EQ(tiledata_Data.count, 3u) << c.what;  // what was loaded stays
    }
    tiledata_Free();
    ASSERT_TRUE(write("bad.TIL", bad[1].bytes));
    EXPECT_EQ(tiledata_Load("bad.TIL"), -1);
    EXPECT_EQ(tiledata_Data.block, nullptr);
    EXPECT_EQ(tiledata_Load("missing.TIL"), -1);
    std::string out, dir = terrain_ToolBuild("name til\nbase 2\nlevels 1\ndamage til-count\n", &out);
    ASSERT_FALSE(dir.empty()) << out;
    EXPECT_EQ(tiledata_Load((dir + "/til.TIL").c_str()), -1);
}

// The stored y of 50 is row -50 in a query, and the square reaches 16 units on from there: x 100
// to 116, row -50 to -34. A box with half-width 4 at x 120 starts at 116 and touches; with 3.99 it
// starts at 116.01 and does not.
TEST_F(Tiles, SquaresTouchBoxesOnTheirClosedEdges) {
    std::string f = le32(TILEDATA_MAGIC) + le32(1) + le32(0) + le32(0) + le32(units(100)) + le32(units(50)) + std::string(4, '\0');
    ASSERT_TRUE(write("one.TIL", std::string(f.data(), 28)));
    EXPECT_EQ(tiledata_Overlaps(units(108), units(-45), 0), 0);  // no data yet
    ASSERT_EQ(tiledata_Load("one.TIL"), 0);
    struct Case {
        double x, row, r;
        i32 touches;
    } cases[] = {
        {108, -45, 0, 1}, {116, -34, 0, 1}, {116.01, -34, 0, 0}, {120, -40, 4, 1},
        {120, -40, 3.99, 0}, {100, -50, 0, 1}, {99, -51, 0.99, 0}, {108, -30, 3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tiledata_Overlaps(units(c.x), units(c.row), units(c.r)), c.touches) << c.x << " " << c.row;
}

// A record opens with two 16-bit words. The first is 0xFFFF when the file header follows, and the
// second is the entry the record runs up to, not how many it holds.
TEST_F(Tiles, TheStreamGoesOutInRecordsAndBuildsTheCopy) {
    const std::string file = tileFile(1000, 1000);
    ASSERT_TRUE(write("big.TIL", file));
    ASSERT_EQ(tiledata_Load("big.TIL"), 0);
    std::vector<std::string> records;
    std::vector<u32> counts;
    // The position is carried from call to call in next; 0 asks for the header record first.
    i32 next = 0;
    for (i32 r = 0; r < 100; r++) {
        u8 out[1000];
        u32 length = 0;
        // With 1000 bytes the first record has room for (1000 - 20) / 12 = 81 entries and later
        // ones for (1000 - 4) / 12 = 83. Twelve records reach 81 + 11 * 83 = 994, and the
        // thirteenth takes the last 6.
        i32 done = tiledata_WriteStream(out, sizeof out, &next, &length);
        ASSERT_GE(done, 0);
        records.emplace_back(reinterpret_cast<char*>(out), length);
        counts.push_back(out[2] | out[3] << 8);
        if (done == 1) break;
    }
    // 81 entries after the header, then 83 a record.
    ASSERT_EQ(records.size(), 13u);
    EXPECT_EQ(records[0].size(), 20u + 81 * 12);
    EXPECT_EQ(static_cast<u8>(records[0][0]), 0xFF);
    EXPECT_EQ(counts[0], 81u);
    EXPECT_EQ(counts[1], 164u);
    EXPECT_EQ(records[1].size(), 4u + 83 * 12);
    EXPECT_EQ(counts[11], 994u);
    EXPECT_EQ(counts[12], 1000u);
    u32 length;
    // At the end of the data, or with a negative position, the call reports that it is done and
    // needs no buffer.
    next = 1000;
    EXPECT_EQ(tiledata_WriteStream(nullptr, 0, &next, &length), 1);
    EXPECT_EQ(length, 0u);
    next = -1;
    EXPECT_EQ(tiledata_WriteStream(nullptr, 0, &next, &length), 1);

    // The client's side: the records rebuild the file.
    tiledata_Free();
    // A record without the header is refused while there is no copy to add to. The records must
    // therefore arrive in order, the header first.
    EXPECT_EQ(tiledata_ReadStream(reinterpret_cast<const u8*>(records[1].data()), static_cast<u32>(records[1].size())), 1);
    for (const std::string& r : records)
        ASSERT_EQ(tiledata_ReadStream(reinterpret_cast<const u8*>(r.data()), static_cast<u32>(r.size())), 0);
    EXPECT_EQ(tiledata_Data.count, 1000u);
    EXPECT_EQ(tiledata_Data.isCopy, 1u);
    // The header is compared along with the entries, so the rebuilt block has to equal the file
    // byte for byte.
    EXPECT_EQ(memcmp(tiledata_Data.block, file.data(), file.size()), 0);
}

TEST_F(Tiles, AHostileRecordIsRefusedAndTheCopyKept) {
    const std::string file = tileFile(10, 10);
    // Four of the ten entries arrive with the header, so the copy is half built and a later record
    // could rightly continue it at entry 4.
    const std::string header = head(4) + file.substr(0, 16) + file.substr(16, 48);
    ASSERT_EQ(tiledata_ReadStream(reinterpret_cast<const u8*>(header.data()), static_cast<u32>(header.size())), 0);
    const u8* kept = tiledata_Data.block;
    // Makes the two leading words of a record that has no file header, low byte first.
    auto rec = [](u32 first, u32 end) {
        return std::string(1, static_cast<char>(first)) + std::string(1, static_cast<char>(first >> 8)) +
               std::string(1, static_cast<char>(end)) + std::string(1, static_cast<char>(end >> 8));
    };
    // The cases break one rule at a time. Seven entries in 84 bytes have the right size but end at
    // 11 of 10, and entries 4 to 8 need 48 bytes where 47 follow. For the count 0xFFFFFFFF, 16 +
    // 12 * count is 4 in 32 bits, so a size check alone could not be relied on.
    struct Case {
        const char* what;
        std::string bytes;
    } hostile[] = {
        {"end past the count", rec(4, 11) + std::string(84, 'x')},
        {"first after the end", rec(6, 5) + std::string(12, 'x')},
        {"entries past the record", rec(4, 8) + std::string(47, 'x')},
        {"shorter than its words", rec(4, 5).substr(0, 3)},
        {"header with a wrong magic", head(1) + le32(0x74696C31) + std::string(12 + 12, '\0')},
        {"header with 65535 entries", head(0) + le32(TILEDATA_MAGIC) + le32(65535) + std::string(8, '\0')},
        {"header with 4 billion entries", head(0) + le32(TILEDATA_MAGIC) + le32(0xFFFFFFFF) + std::string(8, '\0')},
        {"header cut", head(0) + le32(TILEDATA_MAGIC)},
        {"header entries past the record", head(3) + file.substr(0, 16) + std::string(30, 'x')},
    };
    for (const Case& c : hostile) {
        EXPECT_EQ(tiledata_ReadStream(reinterpret_cast<const u8*>(c.bytes.data()), static_cast<u32>(c.bytes.size())), 1)
            << c.what;
        // The same block, the same count and the same bytes: a refused record may neither replace
        // the copy nor write part of itself into it.
        EXPECT_EQ(tiledata_Data.block, kept) << c.what;
        EXPECT_EQ(tiledata_Data.count, 4u) << c.what;
        EXPECT_EQ(memcmp(tiledata_Data.block, file.data(), 16 + 48), 0) << c.what;
    }
    // A new header replaces the copy.
    const std::string other = tileFile(2, 2);
    const std::string again = head(2) + other;
    ASSERT_EQ(tiledata_ReadStream(reinterpret_cast<const u8*>(again.data()), static_cast<u32>(again.size())), 0);
    // The total comes from the header and the count from the entries received so far; they are
    // equal once the copy is complete.
    EXPECT_EQ(tiledata_Data.total, 2u);
    EXPECT_EQ(tiledata_Data.count, 2u);
}

}  // namespace
