/*
 * Checks the file layer that looks a name up on disk, in a primary archive and in numbered archive
 * slots, and then loads, opens, reads or seeks what it found. The functions share g_FileState,
 * which holds the current handle, the open slot entry, the mounted count and the error flag, so
 * the order of calls within a test matters. The fixture puts different text under one name in
 * several places, and the text that comes back shows which place answered. Disk writing, wildcard
 * matching, error reports and the log of opened files are covered as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/pff.h"
#include "platform/files/files.h"
#include "tests/core/pff_fixture.h"

namespace fs = std::filesystem;

namespace {

// both.txt exists on disk and in both archives with different contents. The archives are opened
// here but not mounted, so each test decides what takes part in the search. Entry names differ in
// case from the names asked for, since lookups ignore case.
class FileTest : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        ASSERT_TRUE(test_WriteFile("both.txt", "loose both"));
        ASSERT_TRUE(test_WriteFile("loose.txt", "loose only"));
        ASSERT_TRUE(fixture_WriteArchive("one.pff", {{"BOTH.TXT", "archive both"}, {"inside.txt", "archive only"}}));
        ASSERT_TRUE(fixture_WriteArchive("two.pff", {{"both.txt", "second archive"}, {"Extra.txt", "second only"}}));
        one = pff_Open("one.pff");
        two = pff_Open("two.pff");
        ASSERT_TRUE(one && two);
    }
    // Undoes SetUp in reverse: the archives are closed while the base fixture is still in place.
    void TearDown() override {
        pff_Close(one);
        pff_Close(two);
        ArchiveTest::TearDown();
    }
    PffArchive* one = nullptr;
    PffArchive* two = nullptr;
};

TEST_F(FileTest, LookupOrderFollowsTheDiskFirstSwitch) {
    // No archive present: the disk is searched even with the switch off.
    EXPECT_EQ(load("both.txt"), "loose both");
    // The higher slot is filled first on purpose: the search follows slot numbers, not the order
    // of mounting.
    file_MountArchive(3, two);
    file_MountArchive(0, one);
    EXPECT_EQ(g_FileState.mountedCount, 2u);
    EXPECT_EQ(load("both.txt"), "archive both");  // slot 0 before slot 3
    EXPECT_EQ(load("extra.TXT"), "second only");
    // With an archive mounted and the switch off, the disk is left out, so a file that exists
    // there counts as missing for loading, size and opening alike.
    EXPECT_EQ(load("loose.txt"), "<null>");
    EXPECT_EQ(file_ExistsEx("loose.txt"), 0);
    EXPECT_EQ(file_FileSizeEx("loose.txt"), -1);
    EXPECT_EQ(file_OpenEx("loose.txt"), -1);
    // The setter returns the previous value, here 0 and further down 1.
    EXPECT_EQ(file_SetDiskFirst(1), 0u);
    EXPECT_EQ(load("both.txt"), "loose both");
    EXPECT_EQ(load("loose.txt"), "loose only");
    // Disk first is not disk alone: a name missing there is still looked for in the archives.
    EXPECT_EQ(load("inside.txt"), "archive only");
    EXPECT_EQ(file_SetDiskFirst(0), 1u);
    // The primary archive comes before the slots.
    file_SetPrimaryArchive(two);
    EXPECT_EQ(load("both.txt"), "second archive");
    file_ClearPrimaryArchive();
    EXPECT_EQ(file_FileSizeEx("inside.txt"), 12);
    char buf[8] = {};
    // A null buffer asks for the size and reads nothing.
    EXPECT_EQ(file_RawLoaderEx("inside.txt", nullptr, 0), 12);
    // The entry has 12 bytes, so an offset of 8 leaves 4 of the 8 asked for. A short block is no
    // error; the count tells how much arrived.
    EXPECT_EQ(file_RawLoadBlockEx("inside.txt", buf, 8, 8), 4);  // what the entry holds from 8 on
    EXPECT_EQ(std::string(buf, 4), "only");
}

TEST_F(FileTest, WholeLoadsAreTaggedAndFailWithNull) {
    file_SetDiskFirst(1);
    file_MountArchive(0, one);
    void* disk = file_LoadFileEx("both.txt");
    void* arch = file_LoadFileEx("inside.txt");
    ASSERT_TRUE(disk && arch);
    // The memory tag records where a block came from, the disk or an archive.
    EXPECT_STREQ(mem_GetTag(disk), "LOADED FILE");
    EXPECT_STREQ(mem_GetTag(arch), "PFF LOADED FILE");
    // This is the size of the later load, "archive only"; the disk file before it had 10 bytes.
    EXPECT_EQ(g_FileState.lastSize, 12u);
    mem_FreeMem(disk);
    mem_FreeMem(arch);
    EXPECT_EQ(file_LoadFileEx("missing.txt"), nullptr);
    EXPECT_EQ(file_LoadFile("missing.txt"), nullptr);
    // The flag tells the two kinds of null apart: 1 for a missing file here, 0 further down where
    // the file exists but memory ran out.
    EXPECT_EQ(g_FileState.errorFlag, 1u);

    // Out of memory ends the search: the archive's copy is not tried.
    void* hog = mem_GetMemEx(g_MemMgr.size - 64, 4, 0, nullptr);
    ASSERT_NE(hog, nullptr);
    ASSERT_TRUE(test_WriteFile("big.txt", std::string(200, 'x')));
    EXPECT_EQ(file_LoadFile("big.txt"), nullptr);
    EXPECT_EQ(g_FileState.errorFlag, 0u);
    EXPECT_EQ(file_LoadFileEx("big.txt"), nullptr);
    // A loose copy too big for what is left hides the archive's copy, which would fit.
    ASSERT_TRUE(test_WriteFile("inside.txt", std::string(200, 'x')));
    // Proves that 12 bytes, the size of the archive's copy, can still be had. The null below then
    // comes from the search having ended at the disk, not from a lack of room for that copy.
    void* probe = mem_GetMemEx(12, 4, 0, nullptr);
    ASSERT_NE(probe, nullptr);
    mem_FreeMem(probe);
    EXPECT_EQ(file_LoadFileEx("inside.txt"), nullptr);
    mem_FreeMem(hog);
}

TEST_F(FileTest, EntryOpenReadsSeeksAndKeepsTheArchiveOpen) {
    file_MountArchive(5, one);
    // An entry in a slot opens with the result 1, not with a handle. The current handle is the
    // archive's own, which is why closing the entry must leave it open.
    ASSERT_EQ(file_OpenEx("inside.txt"), 1);
    EXPECT_EQ(g_FileState.slotEntryOpen, 1u);
    EXPECT_EQ(g_FileState.slotIndex, 5u);
    EXPECT_EQ(g_FileState.currentHandle, one->handle);
    char buf[32] = {};
    EXPECT_EQ(file_ReadEx(buf, 7), 7);
    EXPECT_EQ(std::string(buf, 7), "archive");
    // Origin 2 counts from the end and origin 1 from the current position. Results are positions
    // within the entry: the end is 12, and four back from there is 8.
    EXPECT_EQ(file_SeekEx(0, 2), 12);
    EXPECT_EQ(file_ReadEx(buf, 10), 0);  // nothing past the entry
    EXPECT_EQ(file_SeekEx(-4, 1), 8);
    EXPECT_EQ(file_ReadEx(buf, sizeof buf), 4);
    file_CloseEx();
    file_Close();  // a stray close must not take the archive's handle either
    EXPECT_EQ(load("both.txt"), "archive both");

    // A disk open afterwards reads the disk file.
    file_UnmountArchive(5);
    ASSERT_GE(file_OpenEx("loose.txt"), 0);
    EXPECT_EQ(g_FileState.slotEntryOpen, 0u);
    EXPECT_EQ(file_ReadEx(buf, sizeof buf), 10);
    // The read succeeds with 10 bytes, yet the flag is set because 32 were asked for.
    EXPECT_EQ(g_FileState.errorFlag, 1u);  // fewer bytes than asked
    EXPECT_EQ(file_SeekEx(0, 2), 10);
    file_CloseEx();
}

TEST_F(FileTest, AnEntryEndsWhenItsArchiveLeavesTheSlot) {
    char buf[32] = {};
    for (bool closeArchive : {false, true}) {
        SCOPED_TRACE(closeArchive ? "archive closed" : "archive unmounted");
        // The closing case opens the archive a second time, because TearDown closes the fixture's
        // own pointer and must not find it closed already.
        PffArchive* gone = closeArchive ? pff_Open("one.pff") : one;
        ASSERT_NE(gone, nullptr);
        file_MountArchive(5, gone);
        ASSERT_EQ(file_OpenEx("inside.txt"), 1);
        if (closeArchive)
            pff_Close(gone);
        else
            file_UnmountArchive(5);
        EXPECT_EQ(g_FileState.slotEntryOpen, 0u);
        // Another archive in the same slot is not read in the old entry's place.
        file_MountArchive(5, two);
        // The result -1 means that no entry is open; at the end of an open entry a read gives 0.
        // Without this rule the old position would be applied to the second archive.
        EXPECT_EQ(file_ReadEx(buf, sizeof buf), -1);
        EXPECT_EQ(file_SeekEx(0, 0), -1);
        file_CloseEx();
        file_UnmountArchive(5);
    }
}

TEST_F(FileTest, SlotsAndTheStripPathSwitch) {
    // Slots run from 0 to 15. Mounting outside that range is ignored, and asking for such a slot
    // gives null.
    file_MountArchive(16, one);
    file_MountArchive(-1, one);
    EXPECT_EQ(g_FileState.mountedCount, 0u);
    EXPECT_EQ(file_GetArchiveSlot(16), nullptr);
    file_AddArchive(one);
    file_AddArchive(two);
    EXPECT_EQ(file_GetArchiveSlot(0), one);
    EXPECT_EQ(file_GetArchiveSlot(1), two);
    // Removal leaves a gap: the second archive stays in slot 1, and the next add fills slot 0
    // again because it takes the lowest free slot.
    file_RemoveFirstArchive();
    EXPECT_EQ(file_GetArchiveSlot(0), nullptr);
    EXPECT_EQ(g_FileState.mountedCount, 1u);
    file_AddArchive(one);
    EXPECT_EQ(file_GetArchiveSlot(0), one);
    file_RemoveLastArchive();
    EXPECT_EQ(file_GetArchiveSlot(1), nullptr);
    // Slot 0 is already taken, so 15 of these adds find room and the last two are ignored. One
    // archive may sit in several slots.
    for (int i = 0; i < 17; ++i) file_AddArchive(one);
    EXPECT_EQ(g_FileState.mountedCount, 16u);
    file_ClearArchives();
    EXPECT_EQ(g_FileState.mountedCount, 0u);

    file_MountArchive(0, one);
    // Entries are stored without folders, so a path finds nothing until stripping is switched on.
    EXPECT_EQ(file_ExistsEx("data\\text\\inside.txt"), 0);
    file_SetStripPath(1);
    EXPECT_EQ(file_ExistsEx("data\\text\\inside.txt"), 1);
    EXPECT_STREQ(file_StripPath("C:\\games\\kx\\Map01.TGA"), "Map01.TGA");
    EXPECT_STREQ(file_StripPath("plain.bin"), "plain.bin");
    // One character over the limit gives an empty name, not a shortened one that could match
    // another file.
    std::string longName = "dir\\" + std::string(FILE_STRIP_MAX + 1, 'n');
    EXPECT_STREQ(file_StripPath(longName.c_str()), "");
    // A lookup name longer than the archive's buffer is refused, not cut.
    std::string longEntry = std::string(40, 'i') + "inside.txt";
    EXPECT_EQ(file_ExistsEx(longEntry.c_str()), 0);
}

TEST_F(FileTest, FindWalksThePrimaryArchive) {
    // The walk needs a primary archive; without one the start gives 0 and the next name is null.
    EXPECT_EQ(file_FindFirst(), 0);
    EXPECT_EQ(file_FindNext("*"), nullptr);
    file_SetPrimaryArchive(one);
    EXPECT_EQ(file_FindFirst(), 1);
    EXPECT_STREQ(file_FindNext("*.txt"), "BOTH.TXT");
    // Names come in archive order and in upper case, though this entry was written in lower case.
    // Null ends the walk.
    EXPECT_STREQ(file_FindNext("*.txt"), "INSIDE.TXT");
    EXPECT_EQ(file_FindNext("*.txt"), nullptr);
}

TEST(FileWildcard, Patterns) {
    // '#' takes one digit, '@' one letter, '?' one character, '+' one or more and '*' any number,
    // even none. Case is ignored, and the whole name has to match, so "a*b" fails on "abc". For
    // "*abd" on "abcabd" the star must give up its first try at "ab" and stretch to "abc".
    struct Case {
        const char* name;
        const char* pattern;
        int match;
    } cases[] = {
        {"MAP01.TGA", "map##.*", 1}, {"MAPX1.TGA", "map##.*", 0}, {"MAP.TGA", "map+.tga", 0},
        {"MAPX.TGA", "map+.tga", 1}, {"MAPXYZ.TGA", "map+.tga", 1}, {"", "*", 1},
        {"A", "", 0},                {"", "", 1},                  {"1", "@", 0},
        {"q", "@", 1},               {"ab", "?", 0},               {"ab", "??", 1},
        {"abc", "a*c", 1},           {"abc", "a*b", 0},            {"a.b.c", "*.c", 1},
        {"abcabd", "*abd", 1},       {"abcab", "*ab*ab", 1},       {"x", "x*", 1},
        {"", "+", 0},                {"", "?", 0},                 {"A1", "@#", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(file_WildcardMatch(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST_F(FileTest, DiskOperations) {
    // Write and close take no handle; they act on the file opened last, so each open is closed
    // before the next.
    i32 h = file_Create("made.txt");
    ASSERT_GE(h, 0);
    EXPECT_EQ(file_Write("abc", 3), 3);
    file_Close();
    ASSERT_GE(file_OpenAppend("MADE.TXT"), 0);
    EXPECT_EQ(file_Write("def", 3), 3);
    file_Close();
    EXPECT_EQ(test_ReadFile("made.txt"), "abcdef");
    EXPECT_EQ(file_FileSize("made.txt"), 6);
    char buf[4] = {};
    // Six bytes less an offset of 4 leave 2.
    EXPECT_EQ(file_RawLoadBlock("made.txt", buf, 4, 4), 2);
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_EQ(file_RawLoader("missing", nullptr, 0), -1);
    EXPECT_EQ(file_Exists("made.txt"), 1);
    EXPECT_EQ(file_Delete("Made.txt"), 0);
    EXPECT_EQ(file_Exists("made.txt"), 0);
    EXPECT_EQ(file_Delete("made.txt"), -1);
    // Opening for writing needs an existing file; it does not create one.
    EXPECT_EQ(file_OpenWrite("made.txt"), -1);

    // Saves replace the file whole and leave nothing beside it.
    ASSERT_TRUE(test_WriteFile("Keep.cfg", "old settings"));
    EXPECT_EQ(file_SaveFile("keep.cfg", "new", 3), 0);
    EXPECT_EQ(test_ReadFile("Keep.cfg"), "new");
    EXPECT_EQ(file_SaveFile("nofolder\\keep.cfg", "x", 1), -1);
    int files = 0;
    // Runs after one good save and one refused save. The comparison adds 1 for a file ending in
    // .$$$ and 0 for others.
    for (auto& e : fs::directory_iterator(".")) files += e.path().extension() == ".$$$";
    EXPECT_EQ(files, 0);
}

// A whole read into a buffer too small for the file writes nothing, from disk or from
// an archive. The place that has the file ends the search: no other copy of that name
// is read in its stead, and nothing is reported missing.
TEST_F(FileTest, WholeReadsRefuseABufferTooSmall) {
    ASSERT_TRUE(test_WriteFile("sized.txt", "twenty bytes on disk"));
    ASSERT_TRUE(fixture_WriteArchive("sized.pff", {{"sized.txt", "short"}, {"packed.txt", "scrambled entry", PFF_FLAG_SCRAMBLED}}));
    PffArchive* a = pff_Open("sized.pff");
    ASSERT_NE(a, nullptr);
    file_MountArchive(0, a);
    // Reporting is on so that a refusal wrongly treated as a missing file would show up in the
    // captured error output.
    g_FileState.reportSwitch = 1;
    // In the first case the buffer has 19 bytes, enough for the archive's "short". A result of -1
    // therefore shows that the search stopped at the disk copy.
    const struct {
        u32 diskFirst;
        const char* name;
        std::string whole;
    } cases[] = {
        {1, "sized.txt", "twenty bytes on disk"},
        {0, "sized.txt", "short"},
        {0, "packed.txt", "scrambled entry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.diskFirst ? " from disk" : " from the archive"));
        file_SetDiskFirst(c.diskFirst);
        u32 size = static_cast<u32>(c.whole.size());
        EXPECT_EQ(file_RawLoaderEx(c.name, nullptr, 0), static_cast<i32>(size));
        // One byte too few is the tightest refusal. The '#' filling shows afterwards whether
        // anything was written.
        std::vector<char> small(size - 1, '#');
        testing::internal::CaptureStderr();
        EXPECT_EQ(file_RawLoaderEx(c.name, small.data(), size - 1), -1);
        EXPECT_EQ(file_RawLoadWholeEx(c.name, small.data(), size - 1), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(std::string(small.begin(), small.end()), std::string(size - 1, '#'));
        // A buffer of exactly the file's size is enough; no terminator is added.
        std::vector<char> exact(size, '#');
        EXPECT_EQ(file_RawLoaderEx(c.name, exact.data(), size), static_cast<i32>(size));
        EXPECT_EQ(std::string(exact.begin(), exact.end()), c.whole);
    }
    // On disk alone: the file is there (error flag 0) but not read.
    std::vector<char> small(19, '#');
    EXPECT_EQ(file_RawLoader("sized.txt", small.data(), 19), -1);
    EXPECT_EQ(g_FileState.errorFlag, 0u);
    EXPECT_EQ(std::string(small.begin(), small.end()), std::string(19, '#'));
    EXPECT_EQ(file_RawLoader("sized.txt", nullptr, 0), 20);
    g_FileState.reportSwitch = 0;
    file_SetDiskFirst(0);
    pff_Close(a);
}

TEST_F(FileTest, FailedLookupsAreReportedOnlyWhenAsked) {
    testing::internal::CaptureStderr();
    file_OpenEx("nothing.here");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    g_FileState.reportSwitch = 1;
    testing::internal::CaptureStderr();
    file_OpenEx("nothing.here");
    file_LoadFileEx("nothing.here");
    file_Create("nofolder\\x");
    // Each report starts with the function that was called and repeats the name as it was given,
    // backslash included.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "file_OpenEx: Cannot open file nothing.here\n"
              "file_LoadFileEx: Cannot open file nothing.here\n"
              "file_Create: Cannot open file nofolder\\x\n");
}

TEST_F(FileTest, OpenLogIsReplacedOnFirstUseThenAppended) {
    ASSERT_TRUE(test_WriteFile("_filelog.txt", "from an earlier run\n"));
    file_Open("loose.txt");
    file_Close();
    EXPECT_EQ(test_ReadFile("_filelog.txt"), "from an earlier run\n");  // the log is off
    // The first logged open after this replaces the earlier run's text; later ones add to it.
    file_SetOpenLog(1);
    file_MountArchive(0, one);
    file_Open("loose.txt");
    file_Close();
    void* p = file_LoadFileEx("inside.txt");
    mem_FreeMem(p);
    std::string longName(200, 'z');
    file_Open(longName.c_str());  // missing: not logged
    ASSERT_TRUE(test_WriteFile(longName, "z"));
    file_Open(longName.c_str());
    file_Close();
    file_SetOpenLog(0);
    std::string expected = "LOADED FILE: loose.txt\nPFF LOADED FILE: inside.txt\n";
    std::string cut = "LOADED FILE: " + longName;
    // A log line is cut to 126 characters before its line break. "LOADED FILE: " takes 13 of them,
    // which leaves 113 of the 200 z's.
    cut.resize(126);
    expected += cut + "\n";
    EXPECT_EQ(test_ReadFile("_filelog.txt"), expected);
}

}  // namespace
