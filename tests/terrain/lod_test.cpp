// The bit stream, the PolyData index pass and the tile decoders, on files the tests
// write bit by bit and on files the content tool makes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "terrain/bitstream.h"
#include "terrain/lod.h"
#include "terrain/polytrn_ground.h"
#include "tests/support/testutil.h"
#include "tests/terrain/terrain_fixture.h"

namespace {

using Bits = TerrainTest;

TEST_F(Bits, AFieldIsWrittenInPlaceLeastSignificantBitFirst) {
    u8 buffer[64];
    memset(buffer, 0xA5, sizeof buffer);
    BitStream b;
    b.Attach(buffer, sizeof buffer);
    b.Seek(5, 6);
    b.SetWidth(13);
    // 5 x 8 + 6 + 13 = 59 bits, so the position ends at byte 7, bit 3.
    ASSERT_TRUE(b.WriteBits(0x1ABC));
    EXPECT_EQ(b.Tell().byte, 7u);
    EXPECT_EQ(b.Tell().bit, 3u);
    EXPECT_GE(b.used, 8u);
    // The last byte is widened first, because 0xA5 shifted left by 24 would run into the sign bit
    // of an int.
    u32 word = buffer[5] | buffer[6] << 8 | buffer[7] << 16 | static_cast<u32>(buffer[8]) << 24;
    // The 13 bits from bit 6 on change and all others in the four bytes keep their old pattern, so
    // a write merges with its surroundings.
    EXPECT_EQ(word, (0xA5A5A5A5u & ~(0x1FFFu << 6)) | (0x1ABCu << 6));
    EXPECT_EQ(buffer[4], 0xA5);
    EXPECT_EQ(buffer[9], 0xA5);
    b.Seek(5, 6);
    EXPECT_EQ(b.ReadBits(13), 0x1ABCu);
    b.Seek(4, 8);  // bit 8 is the next byte's bit 0
    EXPECT_EQ(b.ReadBits(8), static_cast<u32>(buffer[5]));
    b.Seek(1, 20);  // folded: byte 3, bit 4
    EXPECT_EQ(b.Tell().byte, 3u);
    EXPECT_EQ(b.Tell().bit, 4u);
}

TEST_F(Bits, AlignmentAndGrowthOfAnOwnedBuffer) {
    BitStream b;
    b.SetWidth(3);
    ASSERT_TRUE(b.WriteBits(5));
    // Without an attached buffer the first write allocates one, and later growth doubles it: 20006
    // bytes need 32768.
    EXPECT_EQ(b.capacity, 16384u);
    b.Align4();
    EXPECT_EQ(b.Tell().byte, 4u);
    EXPECT_EQ(b.Tell().bit, 0u);
    b.Align4();  // already on a boundary
    EXPECT_EQ(b.Tell().byte, 4u);
    b.Seek(5, 1);
    // Byte 5, bit 1 rounds up to byte 6, which is why the 20000 bytes end at 20006.
    b.Align2();
    EXPECT_EQ(b.Tell().byte, 6u);
    std::vector<u8> big(20000, 7);
    ASSERT_TRUE(b.WriteBytes(big.data(), static_cast<u32>(big.size())));
    EXPECT_EQ(b.capacity, 32768u);
    EXPECT_EQ(b.used, 20006u);
    // Reads past the buffer see zeros.
    b.Seek(b.capacity - 1, 0);
    // The first of these bytes is inside the buffer but was never written, the second is past its
    // end; both must read as zero.
    EXPECT_EQ(b.ReadBits(16), 0u);
    b.Seek(0, 0);
    // Growing the buffer has to carry the old contents over, including the first three bits.
    EXPECT_EQ(b.ReadBits(3), 5u);
}

// A PolyData file written field by field.
struct Strip {
    // The writer does not split indices itself. The file stores one total per strip and one chunk
    // length per record, so every chunk but the last must hold exactly that many. A chunk may not
    // be empty; an empty strip has no chunks.
    std::vector<std::vector<u32>> chunks;  // the indices, chunk by chunk
    u32 value = 0, flag = 0;
};
struct Record {
    std::vector<std::pair<u32, u32>> vertices;  // column, row offsets
    // The defaults fit together: 11 bits hold offsets up to 1024, and the strip count matches the
    // eight strips below. A test that changes one on its own makes a broken file.
    u32 width = 11, stripCount = 8, shared = 0, chunk = 8;
    u32 count = 0xFFFFFFFF;  // N as written; the vertex count unless set
    std::vector<Strip> strips = std::vector<Strip>(8);
};

// Bits needed to hold v: 0 needs 0, 7 needs 3 and 1024 needs 11. A chunk whose indices are all
// equal therefore stores no index bits, just its width and base.
u32 bitsFor(u32 v) {
    u32 b = 0;
    while (v >> b) b++;
    return b;
}

std::string polyData(const std::vector<std::vector<Record>>& levels) {
    BitStream b;
    // The file header is 160 bytes with the level count at 6, the name at 16 and the author at 80.
    // Zero filling terminates both strings and clears the rest.
    u8 header[160] = {};
    header[6] = static_cast<u8>(levels.size());
    strcpy(reinterpret_cast<char*>(header + 16), "fixture");
    strcpy(reinterpret_cast<char*>(header + 80), "tests");
    b.WriteBytes(header, sizeof header);
    auto put = [&b](u32 w, u32 v) {
        b.SetWidth(w);
        b.WriteBits(v);
    };
    for (const auto& level : levels)
        for (const Record& r : level) {
            // Records start on a 4-byte boundary, and so do the strips after the vertices, since
            // the bit-packed vertices can end anywhere: 56 header bits and three vertices of 22
            // bits make 122, padded to 128.
            b.Align4();
            put(10, 0);
            put(10, 0);
            // N can be written apart from the real vertex count, so a test can make a record claim
            // more than it holds.
            put(16, r.count == 0xFFFFFFFF ? static_cast<u32>(r.vertices.size()) : r.count);
            put(4, r.width);
            put(7, r.stripCount);
            put(1, r.shared);
            put(8, r.chunk);
            for (auto [f1, f2] : r.vertices) {
                put(r.width, f1);
                put(r.width, f2);
            }
            b.Align4();
            for (const Strip& s : r.strips) {
                // Index widths vary by chunk, so a strip can end inside a byte; the next one
                // starts on a whole byte.
                b.AlignByte();
                u32 m = 0;
                for (const auto& c : s.chunks) m += static_cast<u32>(c.size());
                put(16, m);
                put(15, s.value);
                put(1, s.flag);
                for (const auto& c : s.chunks) {
                    // Indices are stored as offsets from the chunk's smallest. For 100 to 107 the
                    // base is 100 and each index takes 3 bits instead of 7.
                    u32 lo = c[0], hi = c[0];
                    for (u32 v : c) lo = std::min(lo, v), hi = std::max(hi, v);
                    u32 w = bitsFor(hi - lo);
                    put(4, w);
                    put(12, lo);
                    for (u32 v : c) put(w, v - lo);
                }
            }
        }
    b.AlignByte();
    // After the alignment bytePos is the whole file's length. The string takes a copy, so it
    // outlives the stream.
    return std::string(reinterpret_cast<char*>(b.data), b.bytePos);
}

// The smallest record the tests need: three vertices and eight strips, seven of them empty. The
// refusal cases each spoil one thing in it.
Record triangle() {
    Record r;
    r.vertices = {{0, 0}, {1024, 0}, {0, 1024}};
    r.strips[0].chunks = {{0, 1, 2}};
    return r;
}

using PolyData = TerrainTest;

void load(const std::string& file) {
    // The null path leaves the reading to the next call, which takes the bytes from memory. 1024
    // and 32 are the largest and smallest tile sizes, six levels apart by halving.
    lod_Setup(1024, 32, polytrn_Ground.field, nullptr);
    lod_ReadPolyDataBytes(file.data(), static_cast<u32>(file.size()));
}

TEST_F(PolyData, ChunksEachCarryTheirWidthAndBase) {
    Record r = triangle();
    for (u32 i = 0; i < 110; i++) r.vertices.push_back({i % 1024, 0});
    // The three chunks have bases 0, 100 and 3 and widths 3, 3 and 5 (20 - 3 = 17). A reader that
    // kept the first chunk's width or base would get the later ones wrong.
    r.strips[0].chunks = {{0, 1, 2, 3, 4, 5, 6, 7}, {100, 101, 107, 106, 105, 104, 103, 102}, {15, 9, 20, 3}};
    r.strips[0].value = 1234;
    r.strips[3].chunks = {{2, 1, 0}};
    r.strips[3].flag = 1;
    load(polyData({{r}}));
    ASSERT_TRUE(lod_LevelExists(0));
    EXPECT_EQ(lod_MaxVertices(0), 113);
    // Room is counted for the whole record, 20 + 3 indices, not for its longest strip.
    EXPECT_EQ(lod_MaxIndices(0), 23);
    const LodHeader* h = lod_GetHeader();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->levels, 1);
    EXPECT_STREQ(h->name, "fixture");
    EXPECT_STREQ(h->author, "tests");
    // Strips come out in order from here, with no way to name one. The empty strips 1 and 2 must
    // be read too before strip 3 is reached.
    lod_BeginStrips(lod_GetLevel(0), 0);
    u16 idx[64];
    i32 m, x, f;
    lod_ReadStrip(idx, &m, &x, &f);
    ASSERT_EQ(m, 20);
    EXPECT_EQ(x, 1234);
    EXPECT_EQ(f, 0);
    const u16 expected[20] = {0, 1, 2, 3, 4, 5, 6, 7, 100, 101, 107, 106, 105, 104, 103, 102, 15, 9, 20, 3};
    EXPECT_EQ(memcmp(idx, expected, sizeof expected), 0);
    lod_ReadStrip(idx, &m, &x, &f);
    EXPECT_EQ(m, 0);
    lod_ReadStrip(idx, &m, &x, &f);
    lod_ReadStrip(idx, &m, &x, &f);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(idx[0], 2);
    EXPECT_EQ(idx[2], 0);
}

TEST_F(PolyData, FilesThatDoNotHoldTogetherAreRefusedWhole) {
    struct Case {
        const char* what;
        Record record;
    } cases[4];
    cases[0] = {"seven strips", triangle()};
    cases[0].record.stripCount = 7;
    // The strip is dropped as well, so the data agrees with the count and seven itself is what
    // gets refused.
    cases[0].record.strips.pop_back();
    cases[1] = {"chunk length 0", triangle()};
    cases[1].record.chunk = 0;
    cases[2] = {"an index of N", triangle()};
    // Three vertices allow indices 0 to 2, so 3 is the first one out of range.
    cases[2].record.strips[1].chunks = {{0, 3, 1}};
    cases[3] = {"more vertices than the file", triangle()};
    // 60000 vertices of 22 bits would take 165000 bytes, far beyond the end of this file.
    cases[3].record.count = 60000;
    const std::string good = polyData({{triangle()}});
    // The unspoiled record loads first, which shows that each refusal below comes from the case's
    // one change.
    load(good);
    ASSERT_TRUE(lod_LevelExists(0));
    for (const Case& c : cases) {
        load(polyData({{c.record}}));
        EXPECT_FALSE(lod_LevelExists(0)) << c.what;
        EXPECT_EQ(lod_GetHeader(), nullptr) << c.what;
    }
    // Cut inside the indices, or inside the header.
    for (size_t n : {good.size() - 2, size_t(170), size_t(100)}) {
        // The full file is 211 bytes. Two fewer end inside the last strip's header, 170 stops ten
        // bytes into the record, and 100 falls within the 160-byte file header.
        load(good.substr(0, n));
        EXPECT_FALSE(lod_LevelExists(0)) << n;
    }
    // Levels 0 with a zero count but a chunk length of 0 hold together.
    Record empty = triangle();
    // A chunk length of 0 is refused above because there are indices to split; without any it is
    // never used.
    empty.chunk = 0;
    for (Strip& s : empty.strips) s.chunks.clear();
    load(polyData({{empty}}));
    EXPECT_TRUE(lod_LevelExists(0));
}

TEST_F(PolyData, TileVerticesFollowTheLocksOfTheirQuadrant) {
    ASSERT_TRUE(terrain_Build(terrain_Config(1), terrain_Depth([](i32 r, i32 c) -> u8 {
        return static_cast<u8>(10 + (r >= 512 ? 10 : 0) + (c >= 512 ? 20 : 0));
    })));
    // Six levels of one shared record each: one vertex at the tile's far column.
    std::vector<std::vector<Record>> levels;
    for (u32 l = 0; l < 6; l++) {
        Record r;
        u32 s = 1024u >> l;
        // The far column offset equals the tile size, so it needs one bit more than the offsets
        // inside the tile: 6 bits for a size of 32.
        r.width = bitsFor(s);
        r.shared = 1;
        r.vertices = {{s, 0}};
        levels.push_back({r});
    }
    const std::string file = polyData(levels);
    load(file);
    for (i32 l = 0; l < 6; l++) {
        ASSERT_TRUE(lod_LevelExists(l)) << l;
        // Level l has 4 to the power l tiles, up to 1024 at level 5, all served by the one shared
        // record.
        EXPECT_EQ(lod_GetLevel(l)->tileCount, 1 << (2 * l));
        EXPECT_EQ(lod_GetLevel(l)->shared, 1u);
    }
    TileVertex v[2];
    const LodLevel* finest = lod_GetLevel(5);
    // The key takes row, then column. Column 992 plus the offset 32 is 1024, one past the field.
    ASSERT_EQ(lod_DecodeVertices(finest, lod_TileKey(0, 992), v), 1);
    EXPECT_EQ(v[0].y, 5.0f);  // column 1024 wraps to column 0 of the field
    EXPECT_EQ(v[0].x, 0.0f);
    // Positions are relative to the quadrant: column 1024 is 512 samples into the right one, which
    // is 1024 units.
    EXPECT_EQ(v[0].z, 1024.0f);
    EXPECT_EQ(v[0].tu0, 1.0f);
    EXPECT_EQ(v[0].tv0, 0.0f);
    EXPECT_EQ(v[0].tu1, 128.0f);
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    const i32 locks[8] = {0, 0, 1, 0, 0, 0, 0, 0};  // top-right x
    // Locks stay in force for later decodes until they are set again. This one makes the far
    // column wrap inside the top-right quadrant, whose byte 30 gives the height 15.
    lod_SetLocks(locks);
    lod_DecodeVertices(finest, lod_TileKey(0, 992), v);
    EXPECT_EQ(v[0].y, 15.0f);  // column 512: inside the quadrant
    lod_DecodeVertices(finest, lod_TileKey(512, 480), v);
    EXPECT_EQ(v[0].y, 20.0f);  // bottom-left has no lock: field column 512, the bottom-right quadrant's
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_EQ(v[0].z, 1024.0f);
    // The key's top bit flattens the height and clears tu0, while tu1 keeps the value it has on
    // land.
    lod_DecodeVertices(finest, lod_TileKey(0, 992) | 0x80000000u, v);
    EXPECT_EQ(v[0].y, 0.0f);  // flat sea
    EXPECT_EQ(v[0].tu0, 0.0f);
    EXPECT_EQ(v[0].tu1, 128.0f);
}

// Terrains the content tool makes.
const char kHill[] =
    "name hill\nlayout tiled\nseed 5\nbase 4\nhill 1024 -1024 700 90\nhill 300 -300 200 40\nnoise 6 80 3\n";

TEST_F(PolyData, AHeaderOfThreeLevelsFillsThreeLevels) {
    std::string out, dir = terrain_ToolBuild(std::string(kHill) + "levels 3\nshared 2\n", &out);
    ASSERT_FALSE(dir.empty()) << out;
    // Without a field the file can still be indexed, which is enough for counting tiles; decoding
    // heights comes after the second setup.
    lod_Setup(1024, 32, nullptr, (dir + "/hill.pd").c_str());
    const i32 tiles[6] = {1, 4, 16, 0, 0, 0};
    for (i32 l = 0; l < 6; l++) EXPECT_EQ(lod_LevelExists(l) ? lod_GetLevel(l)->tileCount : 0, tiles[l]) << l;
    EXPECT_EQ(lod_GetHeader()->levels, 3);
    // The shared level: every tile decodes the one record with its own key.
    ASSERT_TRUE(terrain_Build(terrain_Config(1, true), [&] {
        std::string raw = test_ReadFile(dir + "/hill_dep.raw");
        return std::vector<u8>(raw.begin(), raw.end());
    }()));
    lod_Setup(1024, 32, polytrn_Ground.field, (dir + "/hill.pd").c_str());
    const LodLevel* l2 = lod_GetLevel(2);
    ASSERT_EQ(l2->shared, 1u);
    // Decoding fills a caller's array, so it is sized by the level's largest vertex count.
    std::vector<TileVertex> a(static_cast<size_t>(l2->maxVertices)), b(a.size());
    i32 n = lod_DecodeVertices(l2, lod_TileKey(0, 0), a.data());
    ASSERT_EQ(lod_DecodeVertices(l2, lod_TileKey(256, 512), b.data()), n);
    // Row 256 lies 512 units along x, and tu1 moves by an eighth of that, 64. Column 512 is the
    // start of the next quadrant, so z does not change.
    EXPECT_EQ(a[1].x + 512.0f, b[1].x);
    EXPECT_EQ(a[1].z, b[1].z);
    EXPECT_EQ(a[1].tu0, b[1].tu0);
    EXPECT_EQ(a[1].tu1 + 64.0f, b[1].tu1);
    bool heightsDiffer = false;
    // The offsets are shared but each tile samples the field at its own place, so the hill must
    // make some height differ.
    for (i32 i = 0; i < n; i++) heightsDiffer = heightsDiffer || a[i].y != b[i].y;
    EXPECT_TRUE(heightsDiffer);
}

// The vertices of one strip that lie on the tile's border, as (row, column) offsets.
std::set<std::pair<i32, i32>> borderOf(const LodLevel* l, u32 key, i32 strip) {
    std::vector<TileVertex> v(static_cast<size_t>(l->maxVertices));
    std::vector<u16> idx(static_cast<size_t>(l->maxIndices));
    lod_DecodeVertices(l, key, v.data());
    lod_BeginStrips(l, key);
    i32 m = 0, x, f;
    // Strips can be read only in sequence, so the earlier ones are read into the same array and
    // overwritten; the last read leaves the wanted strip and its count.
    for (i32 k = 0; k <= strip; k++) lod_ReadStrip(idx.data(), &m, &x, &f);
    std::set<std::pair<i32, i32>> out;
    const i32 s = l->tileSize;
    for (i32 i = 0; i < m; i++) {
        const TileVertex& t = v[idx[static_cast<size_t>(i)]];
        // tu0 and tv0 are the offsets divided by the tile size. Multiplying back and adding a half
        // before the cast recovers the whole number despite float rounding.
        i32 r = static_cast<i32>(t.tv0 * s + 0.5f), c = static_cast<i32>(t.tu0 * s + 0.5f);
        if (r == 0 || c == 0 || r == s || c == s) out.insert({r, c});
    }
    return out;
}

TEST_F(PolyData, EveryStripOfEveryLevelKeepsTheSameBorderVertices) {
    std::string out, dir = terrain_ToolBuild(kHill, &out);
    ASSERT_FALSE(dir.empty()) << out;
    lod_Setup(1024, 32, nullptr, (dir + "/hill.pd").c_str());
    const i32 budget[6] = {21845, 5461, 2849, 2849, 2849, 2849};
    for (i32 l = 0; l < 6; l++) {
        ASSERT_TRUE(lod_LevelExists(l)) << l;
        const LodLevel* lv = lod_GetLevel(l);
        EXPECT_EQ(lv->tileCount, 1 << (2 * l));
        EXPECT_LT(lv->maxVertices, budget[l]) << l;
        const i32 s = lv->tileSize;
        // The border must be exactly every fourth sample, corners included, 32 points for a tile
        // of 32. With one pattern for all strips, neighbouring tiles of a level meet at the same
        // vertices whichever strip each one draws.
        std::set<std::pair<i32, i32>> every4;
        for (i32 t = 0; t <= s; t += 4) {
            every4.insert({0, t});
            every4.insert({s, t});
            every4.insert({t, 0});
            every4.insert({t, s});
        }
        // Tiles over the hill's slope and the flat ground, each strip.
        for (u32 key : {lod_TileKey(0, 0), lod_TileKey(std::max(0, 512 - s), 512),
                        lod_TileKey(static_cast<i32>(1024 - s), static_cast<i32>(1024 - s))})
            for (i32 k = 0; k < 8; k++) {
                // Both differences are kept: a missing point and an extra one would each break the
                // match with the tile next door, and the message tells which it was.
                std::set<std::pair<i32, i32>> got = borderOf(lv, key, k), missing, extra;
                for (const auto& p : every4)
                    if (!got.count(p)) missing.insert(p);
                for (const auto& p : got)
                    if (!every4.count(p)) extra.insert(p);
                EXPECT_TRUE(missing.empty() && extra.empty())
                    << "level " << l << " strip " << k << ": " << missing.size() << " missing, " << extra.size() << " more";
            }
    }
}

TEST_F(PolyData, TheToolsDamagedFilesAreRefused) {
    for (const char* kind : {"polydata-strips", "polydata-index", "polydata-truncate", "polydata-chunk"}) {
        std::string out, dir = terrain_ToolBuild(std::string("name bad\nbase 3\nlevels 2\ndamage ") + kind + "\n", &out);
        // The tool must still produce its output, so that the refusal below is down to the damaged
        // file and not to an absent one.
        ASSERT_FALSE(dir.empty()) << out;
        lod_Setup(1024, 32, nullptr, (dir + "/bad.pd").c_str());
        EXPECT_FALSE(lod_LevelExists(0)) << kind;
        EXPECT_EQ(lod_GetHeader(), nullptr) << kind;
    }
}

}  // namespace
