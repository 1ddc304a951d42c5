/*
 * Checks the arena allocator by its addresses, block headers and statistics. An arena is a chain
 * of blocks in address order, each a 16-byte header followed by its data, and it begins with an
 * empty base block; most expected values are worked out from that layout. The MemTest fixture sets
 * the arena sizes, starts the manager and shuts it down around each test, while the temporary and
 * system arenas are started by the tests that need them. Heaps with an arena of their own are
 * tested at the end without the fixture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/mem.h"
#include "tests/support/arenas.h"
#include "tests/support/testutil.h"

namespace {

uintptr_t A(const void* p) { return reinterpret_cast<uintptr_t>(p); }
// Works by division, so the alignment need not be a power of two, but it must not be zero. For
// example roundUp(37, 16) is 52 / 16 * 16 = 48.
uintptr_t roundUp(uintptr_t v, uintptr_t a) { return (v + a - 1) / a * a; }

struct Stats {
    // blocks includes the base block, used counts data bytes without headers, and gaps counts the
    // bytes between the end of one block and the header of the next.
    u32 blocks, used, gaps;
    bool operator==(const Stats& o) const { return blocks == o.blocks && used == o.used && gaps == o.gaps; }
};
Stats stats() {
    Stats s{};
    mem_GetStats(&s.blocks, &s.used, &s.gaps);
    return s;
}

class MemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sizes have to be set before mem_Init, which creates the arena from them. The base
        // address is noted afterwards, as it can differ from run to run.
        mem_SetArenaSizes(0x10000, 0x4000, 0x4000);
        ASSERT_EQ(mem_Init(), 0);
        base = A(g_MemMgr.base);
    }
    void TearDown() override { mem_Shutdown(); }
    uintptr_t base = 0;
};

TEST_F(MemTest, FirstBlockLiesAboveTheBaseBlockWithTheNextId) {
    EXPECT_EQ(test_MemHeader(g_MemMgr.base + 16).id, MEM_FIRST_ID);
    EXPECT_STREQ(mem_GetTag(g_MemMgr.base + 16), "MemMgr Base");
    void* p = mem_GetMemEx(100, 16, 0, "FIRST");
    ASSERT_NE(p, nullptr);
    // Two headers lie before the first data: that of the empty base block and the block's own, 32
    // bytes together, then rounded up to the alignment.
    EXPECT_EQ(A(p), roundUp(base + 32, 16));
    EXPECT_EQ(test_MemHeader(p).id, MEM_FIRST_ID + 1);
    EXPECT_EQ(mem_GetSize(p), 100);
    EXPECT_STREQ(mem_GetTag(p), "FIRST");
    EXPECT_EQ(mem_GetSize(nullptr), -1);
    EXPECT_EQ(mem_GetMemEx(0, 4, 0, nullptr) != nullptr, true);  // empty blocks are allowed
}

TEST_F(MemTest, ArenaEndIsInclusiveAndOneByteMoreFails) {
    uintptr_t p = roundUp(base + 32, 4);
    // From the first possible data address to the end of the arena. A block of this size leaves no
    // byte over, so afterwards even an empty block fails for want of room for its header.
    u32 fits = static_cast<u32>(base + g_MemMgr.size - p);
    EXPECT_EQ(mem_GetMemEx(fits + 1, 4, 0, nullptr), nullptr);
    void* q = mem_GetMemEx(fits, 4, 0, nullptr);
    EXPECT_EQ(A(q), p);
    EXPECT_EQ(mem_GetMemEx(0, 4, 0, nullptr), nullptr);
}

TEST_F(MemTest, GapTakesABlockEndingExactlyAtTheNextHeader) {
    u8* a = static_cast<u8*>(mem_GetMemEx(64, 4, 0, nullptr));
    u8* b = static_cast<u8*>(mem_GetMemEx(200, 4, 0, nullptr));
    u8* c = static_cast<u8*>(mem_GetMemEx(64, 4, 0, nullptr));
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(mem_FreeMem(b), 0);
    u32 room = static_cast<u32>(A(c) - 16 - A(b));  // from the freed block's data to c's header
    // The freed block had 200 bytes, and as 200 is a multiple of 4 no rounding follows, so room is
    // 200 too. One byte more would run into c's header and the block goes behind c; exactly 200
    // takes b's old place.
    u8* tooBig = static_cast<u8*>(mem_GetMemEx(room + 1, 4, 0, nullptr));
    EXPECT_GT(A(tooBig), A(c));
    u8* exact = static_cast<u8*>(mem_GetMemEx(room, 4, 0, nullptr));
    EXPECT_EQ(exact, b);
}

TEST_F(MemTest, FreeingWhatIsNoBlockFailsAndChangesNothing) {
    u8* p = static_cast<u8*>(mem_GetMemEx(40, 4, 0, nullptr));
    Stats before = stats();
    int local = 0;
    // In turn: null, the base block, an address inside a block, one on the stack and one beyond
    // the arena. Only the exact data address of an ordinary block counts, so freeing p a second
    // time fails as well.
    void* bad[] = {nullptr, g_MemMgr.base + 16, p + 4, &local, g_MemMgr.base + g_MemMgr.size + 64};
    for (void* q : bad) EXPECT_EQ(mem_FreeMem(q), -1) << q;
    EXPECT_EQ(stats(), before);
    EXPECT_EQ(mem_FreeMem(p), 0);
    EXPECT_EQ(mem_FreeMem(p), -1);
}

TEST_F(MemTest, GroupIdsAndReleases) {
    void* s1 = mem_GetMemEx(8, 4, 0, nullptr);
    // Passing MEM_FIRST_ID or MEM_NO_GROUP as the group gives no group: these blocks take the next
    // ids of the running sequence, as the checks below show. The other two keep the group number
    // they were given.
    void* keep1 = mem_GetMemGroupEx(8, 4, 0, nullptr, MEM_FIRST_ID);
    void* keep2 = mem_GetMemGroupEx(8, 4, 0, nullptr, MEM_NO_GROUP);
    void* g = mem_GetMemGroupEx(8, 4, 0, nullptr, 0xFFFFFF);
    void* g2 = mem_GetMemGroupEx(8, 4, 0, nullptr, 0xA100);
    void* s2 = mem_GetMemEx(8, 4, 0, nullptr);
    auto id = [](void* p) { return test_MemHeader(p).id; };
    EXPECT_EQ(id(keep1), MEM_FIRST_ID + 2);
    EXPECT_EQ(id(keep2), MEM_FIRST_ID + 3);
    EXPECT_EQ(id(g), 0xFFFFFFu);
    EXPECT_EQ(id(g2), 0xA100u);

    // From keep1 on: keep1, keep2 and s2, never the grouped blocks nor s1.
    EXPECT_EQ(mem_FreeFromBlock(keep1), 3u);
    // s1 could still be freed, so the release from keep1 on left it alone; s2 was already gone.
    EXPECT_EQ(mem_FreeMem(s1), 0);
    EXPECT_EQ(mem_FreeMem(s2), -1);
    EXPECT_EQ(mem_RenameGroup(0xA100, 0xA101), 1u);
    EXPECT_EQ(id(g2), 0xA101u);
    EXPECT_EQ(mem_FreeGroupRange(0xA101, 0xFFFFFF), 2u);  // both ends inclusive
    EXPECT_EQ(stats().blocks, 1u);

    void* x = mem_GetMemGroupEx(4, 4, 0, nullptr, 0x4000);
    void* y = mem_GetMemGroupEx(4, 4, 0, nullptr, 0x4000);
    void* z = mem_GetMemGroupEx(4, 4, 0, nullptr, 0x8000);
    (void)x, (void)y;
    EXPECT_EQ(mem_FreeGroup(0x4000), 2u);
    // With the same block as both ends, one block is released, so the range includes its ends.
    EXPECT_EQ(mem_FreeBetweenBlocks(z, z), 1u);
    // The base block is never released, whatever the range.
    mem_GetMemEx(4, 4, 0, nullptr);
    // The range covers every possible id, the base block's too, yet the count is 1, for the block
    // just taken.
    EXPECT_EQ(mem_FreeGroupRange(0, 0xFFFFFFFF), 1u);
    EXPECT_EQ(stats().blocks, 1u);
}

TEST_F(MemTest, StatisticsCountBlocksBytesAndGaps) {
    void* a = mem_GetMemEx(10, 4, 0, nullptr);
    void* b = mem_GetMemEx(30, 4, 0, nullptr);
    void* c = mem_GetMemEx(50, 4, 0, nullptr);
    (void)a, (void)c;
    mem_FreeMem(b);
    Stats s = stats();
    // The base block counts as the third block but adds no bytes: 10 + 50 = 60.
    EXPECT_EQ(s.blocks, 3u);
    EXPECT_EQ(s.used, 60u);
    // gap base->a: rounding only; a->c: the rounding of a's end, plus b's 16 + 30 + rounding.
    u32 expected = static_cast<u32>((A(a) - 16 - (base + 16)) + (A(c) - 16 - (A(a) + 10)));
    // Traced from a: its data ends at a + 10, b's data starts at a + 28 and ends at a + 58, and
    // c's header starts at a + 60. The gap between a and c is therefore 50 bytes, 2 + 16 + 30 + 2.
    EXPECT_EQ(s.gaps, expected);
}

TEST_F(MemTest, ReallocKeepsIdTagAndContentsAndFailsWithoutLoss) {
    u8* p = static_cast<u8*>(mem_GetMemEx(100, 4, 0, "REALLOC"));
    for (int i = 0; i < 100; ++i) p[i] = static_cast<u8>(i);
    u32 id = test_MemHeader(p).id;
    // Shrinking leaves the block where it is and changes only its size.
    u8* same = static_cast<u8*>(mem_ReallocMem(p, 60, 4));
    EXPECT_EQ(same, p);
    EXPECT_EQ(mem_GetSize(same), 60);
    EXPECT_STREQ(mem_GetTag(same), "REALLOC");
    EXPECT_EQ(test_MemHeader(same).id, id);

    // Stands directly behind the shrunk block, so that growing to 400 bytes cannot be done in
    // place and the data has to move.
    u8* blocker = static_cast<u8*>(mem_GetMemEx(16, 4, 0, nullptr));
    ASSERT_NE(blocker, nullptr);
    u8* grown = static_cast<u8*>(mem_ReallocMem(same, 400, 4));
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, same);
    // Only the 60 bytes that survived the shrinking are compared; the others were given up there.
    for (int i = 0; i < 60; ++i) ASSERT_EQ(grown[i], i);
    EXPECT_EQ(test_MemHeader(grown).id, id);

    Stats before = stats();
    // A size equal to the whole arena cannot fit next to the headers. The failed call returns null
    // and the old block stays valid with its size and contents, so the caller still owns it and
    // has to free it.
    EXPECT_EQ(mem_ReallocMem(grown, g_MemMgr.size, 4), nullptr);
    EXPECT_EQ(stats(), before);
    EXPECT_EQ(mem_GetSize(grown), 400);
    for (int i = 0; i < 60; ++i) ASSERT_EQ(grown[i], i);
    EXPECT_EQ(mem_FreeMem(grown), 0);
}

TEST_F(MemTest, ReallocWithLargerAlignmentKeepsTheOldData) {
    // A coarser alignment puts the new header inside the block's old data. A spacer block
    // first puts the data 32 bytes past a 64-byte boundary, wherever the arena lies: the
    // realigned block then starts 32 bytes further on, its header 16 bytes into the data.
    const uintptr_t first = roundUp(base + 32, 4);
    // Solves for data that starts 32 past a multiple of 64: first + spacer is brought to 16 past
    // one, and the next header adds 16. If first is 32 past a boundary, the spacer is (16 - 32) &
    // 63 = 48, and 32 + 48 + 16 = 96 is 32 past the next. A result of zero becomes 64, which keeps
    // the remainder.
    u32 spacer = static_cast<u32>((16 - first) & 63);
    if (!spacer) spacer = 64;
    ASSERT_NE(mem_GetMemEx(spacer, 4, 0, nullptr), nullptr);
    u8* p = static_cast<u8*>(mem_GetMemEx(600, 4, 0, nullptr));
    ASSERT_EQ(A(p), first + spacer + 16);
    const u32 align = 64;
    ASSERT_EQ(roundUp(A(p), align) - A(p), 32u);
    // The factor 7 is odd, so 256 neighbouring bytes all differ, and data copied to a place some
    // bytes off, or overwritten by the new header, shows up.
    for (int i = 0; i < 600; ++i) p[i] = static_cast<u8>(i * 7);
    u8* q = static_cast<u8*>(mem_ReallocMem(p, 700, align));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(A(q) % align, 0u);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(q[i], static_cast<u8>(i * 7)) << i;
    // Base block, spacer and the realigned block: the old copy has not stayed behind as a block.
    EXPECT_EQ(stats().blocks, 3u);
}

// The arena is one allocation of the process heap, yet under AddressSanitizer a touch
// outside a block's own bytes is reported: past its end into the next header, into free
// space, into freed or moved-from blocks.
TEST_F(MemTest, UnderTheSanitizerOnlyABlocksOwnBytesMayBeTouched) {
    if (!test_UnderAddressSanitizer()) GTEST_SKIP() << "only a sanitizer build poisons the arenas";
    // In this style the child process runs the test again from its start up to the death check, so
    // the set-up below must give the same arrangement of blocks each time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(mem_InitTempMem(), 0);
    u8* a = static_cast<u8*>(mem_GetMemEx(32, 4, 0, nullptr));
    u8* b = static_cast<u8*>(mem_GetMemEx(8, 4, 0, nullptr));
    // The sanitizer marks memory in units of eight bytes, of which it can open a leading part.
    // Five bytes from a 16-byte boundary let the sixth be reported although it shares the unit
    // with valid ones.
    u8* odd = static_cast<u8*>(mem_GetMemEx(5, 16, 0, nullptr));
    u8* freed = static_cast<u8*>(mem_GetMemEx(8, 4, 0, nullptr));
    u8* moved = static_cast<u8*>(mem_GetMemEx(24, 4, 0, nullptr));
    u8* last = static_cast<u8*>(mem_GetMemEx(16, 4, 0, nullptr));
    ASSERT_TRUE(a && b && odd && freed && moved && last);
    ASSERT_EQ(A(b) - 16, A(a) + 32);  // b's header right after a's data
    ASSERT_EQ(mem_FreeMem(freed), 0);
    memset(moved, 7, 24);
    // last stands behind the block and 200 bytes do not fit before it, so the block moves to the
    // end. Its old place becomes free space, which one of the cases below touches.
    u8* grown = static_cast<u8*>(mem_ReallocMem(moved, 200, 4));
    ASSERT_GT(A(grown), A(last));  // now the last block
    // Taken and given up at once: the pointer stays, but after the reset its bytes no longer
    // belong to a block.
    u8* temp = static_cast<u8*>(mem_GetTempMem(16));
    ASSERT_NE(temp, nullptr);
    mem_ResetTempMem();
    // Every byte handed out may be used, moved ones too; the walks over the headers
    // are not reported.
    memset(a, 1, 32);
    memset(b, 2, 8);
    memset(odd, 3, 5);
    for (int i = 0; i < 24; ++i) ASSERT_EQ(grown[i], 7) << i;
    memset(grown, 4, 200);
    memset(last, 5, 16);
    Stats s = stats();
    // The base block, a, b, odd, last and the grown block. The freed block and the old place of
    // the moved one are not counted.
    EXPECT_EQ(s.blocks, 6u);
    TempDir dir;
    mem_DumpArenaToFile(dir.file("dump.txt").c_str());

    const struct {
        const char* what;
        u8* at;
    } cases[] = {
        {"one byte past a block, into the next block's header", a + 32},
        {"one byte past a block of odd size", odd + 5},
        {"the byte before a block, in its own header", b - 1},
        {"a freed block", freed},
        {"the old place of a block that moved", moved},
        {"free space past the last block", grown + 200},
        {"a temporary block after the reset", temp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The write has no visible effect, so without volatile the compiler could drop it and
        // nothing would be reported. It happens in the child process, which lets the loop go on
        // with the next case.
        volatile u8* at = c.at;
        EXPECT_DEATH(*at = 0, "use-after-poison");
    }
}

std::vector<void*> g_called;
void noteFree(void* p) { g_called.push_back(p); }
// Records the address plus one, so that its entries in g_called can be told from those of
// noteFree.
void noteFreeTwice(void* p) { g_called.push_back(static_cast<u8*>(p) + 1); }

TEST_F(MemTest, FreeCallbacksRunInTableOrderUntilRemoved) {
    g_called.clear();
    void* p = mem_GetMemEx(8, 4, 0, nullptr);
    void* q = mem_GetMemEx(8, 4, 0, nullptr);
    ASSERT_NE(mem_AddFreeCallback(p, noteFree), nullptr);
    ASSERT_NE(mem_AddFreeCallback(p, noteFreeTwice), nullptr);
    ASSERT_NE(mem_AddFreeCallback(q, noteFree), nullptr);
    // Both entries for p run, in the order in which they were added; the one for q is not touched
    // by this release.
    mem_FreeMem(p);
    ASSERT_EQ(g_called.size(), 2u);
    EXPECT_EQ(g_called[0], p);
    EXPECT_EQ(g_called[1], static_cast<u8*>(p) + 1);
    mem_RemoveFreeCallbacks(q);
    mem_FreeMem(q);
    EXPECT_EQ(g_called.size(), 2u);
    // The entries for p stay: a new block at the same address is watched as well.
    void* again = mem_GetMemEx(8, 4, 0, nullptr);
    // The new block fits into the gap p left, so it has the same address. Callbacks belong to the
    // address and not to one block's lifetime, and releasing it runs both again: 2 + 2 = 4
    // records.
    ASSERT_EQ(again, p);
    mem_FreeGroupRange(MEM_FIRST_ID, 0xFFFFFFFF);
    EXPECT_EQ(g_called.size(), 4u);
    // With the entries for p gone as well the table is empty, and the loop below can count its
    // whole capacity before mem_AddFreeCallback returns null.
    mem_RemoveFreeCallbacks(p);
    int n = 0;
    while (mem_AddFreeCallback(&n, noteFree)) ++n;
    EXPECT_EQ(n, static_cast<int>(MEM_CALLBACK_COUNT));
}

TEST_F(MemTest, TempAndSysArenas) {
    // The temporary and system arenas have their own start calls, and until those have run a
    // request returns null; mem_Init in the fixture does not start them.
    EXPECT_EQ(mem_GetTempMem(16), nullptr);
    EXPECT_EQ(mem_ReallocTempMem(nullptr, 16), nullptr);
    EXPECT_EQ(mem_GetSysMem(16), nullptr);
    ASSERT_EQ(mem_InitTempMem(), 0);
    ASSERT_EQ(mem_InitSysMem(), 0);
    void* t = mem_GetTempMem(10);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(A(t) % 32, 0u);
    // Temporary data lies on 32-byte boundaries, here with two headers, the base block's and its
    // own, in front of it.
    EXPECT_GE(A(t), A(g_TempMem.base) + 32);
    // Taking from the temporary arena must leave the main one current.
    EXPECT_EQ(g_MemCurrent, &g_MemMgr);
    void* s = mem_GetSysMemEx(10, "SYS");
    EXPECT_STREQ(mem_GetTag(s), "SYS");
    EXPECT_EQ(mem_FreeMem(s), -1);  // not a block of MEMMGR
    u32 blocks = 0;
    mem_GetTempMem(10);
    mem_GetTempStats(&blocks, nullptr, nullptr);
    // The base block and the two temporary ones. A reset drops both at once and keeps the base
    // block, hence 1.
    EXPECT_EQ(blocks, 3u);
    mem_ResetTempMem();
    mem_GetTempStats(&blocks, nullptr, nullptr);
    EXPECT_EQ(blocks, 1u);
    EXPECT_EQ(mem_FreeSysMem(s), 0);
    mem_GetSysMem(4);
    mem_ResetSysMem();
    mem_GetSysStats(&blocks, nullptr, nullptr);
    EXPECT_EQ(blocks, 1u);
}

// Splits at line feeds and drops carriage returns. Empty lines are kept, since the tests count
// positions, and a last line without an end is kept as well: "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

TEST_F(MemTest, DumpListsEveryBlockAndTheSummary) {
    TempDir dir;
    void* tagged = mem_GetMemEx(0x20, 4, 0, "LOADED FILE");
    void* plain = mem_GetMemEx(0x10, 4, 0, nullptr);
    std::string path = dir.file("dump.txt");
    mem_DumpArenaToFile(path.c_str());
    std::string text = test_ReadFile(path);
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    std::vector<std::string> l = lines(text);
    // Three block lines, with the base block first, then an empty line and two lines of totals.
    ASSERT_EQ(l.size(), 6u);
    char expect[256];
    snprintf(expect, sizeof expect, "ptr %7llx, size = %7x, end = %7llx, next = %7llx, id = %7x, \"LOADED FILE\"",
             (unsigned long long)A(tagged), 0x20, (unsigned long long)A(tagged) + 0x20, (unsigned long long)A(plain),
             MEM_FIRST_ID + 1);
    EXPECT_EQ(l[1], expect);
    // The next column shows the data address of the following block. The last block has none, and
    // what remains is the header size alone, 10 in hexadecimal.
    snprintf(expect, sizeof expect, "ptr %7llx, size = %7x, end = %7llx, next =      10, id = %7x",
             (unsigned long long)A(plain), 0x10, (unsigned long long)A(plain) + 0x10, MEM_FIRST_ID + 2);
    EXPECT_EQ(l[2], expect);
    EXPECT_EQ(l[3], "");
    // 0x20 + 0x10 = 48 bytes of data in three blocks, the empty base block included.
    EXPECT_EQ(l[4], "Max Pointers used = 3. Total Memory used = 48 bytes (0.00 megs)");
    Stats s = stats();
    EXPECT_EQ(l[5], "Bytes Wasted = " + std::to_string(s.gaps) + " bytes (" + [&] {
                        char b[32];
                        snprintf(b, sizeof b, "%.2fk", s.gaps / 1024.0);
                        return std::string(b);
                    }() + ")");

    // A link out of the arena stops the walk; the summary then shows nothing.
    MemBlockHeader good = test_MemHeader(tagged);
    MemBlockHeader broken = good;
    // A link is an offset from the arena's start, so this one points 0x100 beyond its end. The
    // block itself is still in place, only the way onward is broken.
    broken.next = g_MemMgr.size + 0x100;
    test_SetMemHeader(tagged, broken);
    mem_DumpArenaToFile(path.c_str());
    l = lines(test_ReadFile(path));
    // One line less than before: plain lies behind the bad link and is not reached. The damaged
    // block has a line of its own, without its tag.
    ASSERT_EQ(l.size(), 5u);
    EXPECT_NE(l[1].find(" **** Corrupt PTR "), std::string::npos);
    EXPECT_EQ(l[1].find("LOADED FILE"), std::string::npos);
    EXPECT_EQ(l[3], "Max Pointers used = 0. Total Memory used = 0 bytes (0.00 megs)");
    EXPECT_EQ(stats().blocks, 2u);  // the walks stop at the bad link too
    // The search for room follows the same links, so allocation fails too while the chain is
    // broken. The saved header is put back before the arena is used further.
    EXPECT_EQ(mem_GetMemEx(8, 4, 0, nullptr), nullptr);
    test_SetMemHeader(tagged, good);
    EXPECT_EQ(good.next, static_cast<u32>(A(plain) - 16 - A(g_MemMgr.base)));

    std::string off = dir.file("off.txt");
    mem_SetDumpDisabled(1);
    mem_DumpArenaToFile(off.c_str());
    EXPECT_EQ(test_ReadFile(off), "");
    // The three-arena dump ignores the switch.
    mem_InitTempMem();
    mem_InitSysMem();
    mem_DumpStatsToFile(off.c_str());
    l = lines(test_ReadFile(off));
    ASSERT_GE(l.size(), 1u);
    EXPECT_EQ(l[0], "[MEMMGR]");
    EXPECT_EQ(l[7], "[SYSMEM]");
    EXPECT_EQ(l[12], "[TEMPMEM]");
    EXPECT_EQ(g_MemCurrent, &g_MemMgr);
}

TEST(MemHeap, HeapsKeepTheirOwnIdsAndCompactDown) {
    MemArena heap;
    // The given id goes to the base block and the following blocks count up from it, so block i
    // gets 0xBAD00001 + i.
    ASSERT_EQ(mem_InitHeap(&heap, 0xBAD00000, 0x10000, "SCAR MEM BASE"), 0);
    EXPECT_EQ(mem_CountHeapBlocks(&heap), 1u);
    EXPECT_STREQ(mem_GetTag(heap.base + 16), "SCAR MEM BASE");
    std::vector<u8*> blocks;
    for (int i = 0; i < 6; ++i) {
        u8* p = static_cast<u8*>(mem_GetHeapMem(&heap, 40 + i, 16, 0, "SCAR"));
        ASSERT_NE(p, nullptr);
        // Each block gets its own letter and its own length, 40 to 45 bytes, so mixed-up or
        // cut-off contents are noticed after the move.
        memset(p, 'a' + i, 40 + i);
        blocks.push_back(p);
    }
    EXPECT_EQ(test_MemHeader(blocks[0]).id, 0xBAD00001u);
    EXPECT_EQ(mem_FreeHeapMem(&heap, blocks[0]), 0);
    EXPECT_EQ(mem_FreeHeapMem(&heap, blocks[2]), 0);
    EXPECT_EQ(mem_FreeHeapMem(&heap, blocks[0]), -1);
    EXPECT_EQ(mem_CountHeapBlocks(&heap), 5u);

    // Six entries hold three pairs of old and new address. The caller needs them to adjust its own
    // pointers, because compaction changes where blocks lie.
    void* table[6];
    EXPECT_EQ(mem_CompactHeap(&heap, nullptr, 6), 0);
    ASSERT_EQ(mem_CompactHeap(&heap, table, 6), 1);
    // Three pairs fit: blocks 1, 3 and 4 move down; block 5 stays.
    const int order[] = {1, 3, 4};
    // The end of the empty base block, from which the moved blocks are packed. They are aligned to
    // 4 and not to the 16 they were requested with: relative to the base, block 1 lands at 32 and
    // ends at 73, and block 3 lands at 92, which is 73 + 16 rounded up.
    uintptr_t end = A(heap.base) + 16;
    for (int k = 0; k < 3; ++k) {
        int i = order[k];
        EXPECT_EQ(table[2 * k], blocks[i]);
        u8* now = static_cast<u8*>(table[2 * k + 1]);
        EXPECT_EQ(A(now), roundUp(end + 16, 4));
        // Ids, tags and contents move along; only the address is new.
        EXPECT_EQ(test_MemHeader(now).id, 0xBAD00001u + i);
        EXPECT_STREQ(mem_GetTag(now), "SCAR");
        for (int j = 0; j < 40 + i; ++j) ASSERT_EQ(now[j], 'a' + i);
        end = A(now) + 40 + i;
    }
    EXPECT_EQ(mem_CountHeapBlocks(&heap), 5u);
    for (int j = 0; j < 45; ++j) ASSERT_EQ(blocks[5][j], 'f');
    EXPECT_EQ(mem_FreeHeapFromBlock(nullptr, blocks[5]), 0u);
    // Starts at the new address of block 1 and releases it and the blocks behind it: 3, 4 and 5,
    // four in all. The old address would no longer name that block.
    EXPECT_EQ(mem_FreeHeapFromBlock(&heap, static_cast<u8*>(table[1])), 4u);
    EXPECT_EQ(mem_CountHeapBlocks(&heap), 1u);
    mem_ReleaseHeap(&heap);
    EXPECT_EQ(mem_CountHeapBlocks(&heap), 0u);
}

}  // namespace
