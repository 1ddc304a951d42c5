/*
 * Exercises the PFF archive reader and writer, the mounting of game archives, and the command-line
 * tool built on them. A typical test has the fixture write a small archive, opens it, and compares
 * what the load, read, find and size calls return with the source data. Tests of damaged input
 * read the archive back as a string, overwrite bytes at fixed offsets and write it out again
 * before opening it. Block counts from the memory manager and the mount table in g_FileState are
 * shared state, used to show that opening and closing leave nothing behind. The PffTool tests at
 * the end go through the tool's exit codes and printed text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/pff.h"
#include "core/scramble.h"
#include "tests/core/pff_fixture.h"

namespace fs = std::filesystem;

namespace {

// Overwrites four bytes with v, lowest byte first, whatever the byte order of the host: 60 (0x3C)
// becomes 3C 00 00 00. The string keeps its length, so at + 4 must not exceed s.size().
void put32(std::string& s, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

class PffTest : public ArchiveTest {};

TEST_F(PffTest, NamesAreFoundWithoutCaseInEveryRecordLength) {
    // 32-byte records leave 16 bytes for the name after the first 16 bytes, 36-byte records leave
    // 20, and 40-byte records carry four more bytes after the name.
    for (u32 reclen : {32u, 36u, 40u}) {
        SCOPED_TRACE(reclen);
        // The second entry is scrambled, so its flags word is not zero: a reader that took
        // 36 bytes of a 32-byte record would see it in the first slot's name.
        ASSERT_TRUE(fixture_WriteArchive("names.pff",
                                         {{"MixedCase.Txt", "mixed"}, {"zz.bin", "zz", PFF_FLAG_SCRAMBLED}, {"a", ""}},
                                         reclen));
        if (reclen == 40) {
            std::string bytes = test_ReadFile("names.pff");
            // The header takes 20 bytes and the extra word sits at offset 36 of a 40-byte record,
            // so for i = 1 the write lands at 20 + 40 + 36 = 96. A reader that let the name run on
            // into this word would fail the name checks below.
            for (u32 i = 0; i < 3; ++i) put32(bytes, 20 + i * 40 + 36, 0xFFFFFFFF);  // beyond every slot
            ASSERT_TRUE(test_WriteFile("names.pff", bytes));
        }
        PffArchive* a = pff_Open("names.pff");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->header.count, 3u);
        EXPECT_EQ(a->header.recordLength, reclen);
        // The archive was written in the order MixedCase.Txt, zz.bin, a. The open table holds
        // upper-case names in sorted order, so "A" comes first.
        EXPECT_STREQ(a->entries[0].name, "A");
        EXPECT_STREQ(a->entries[1].name, "MIXEDCASE.TXT");
        // The names here are shorter than 16 characters, so the tail of each slot must be zero
        // even when a 32-byte record supplied no bytes for it.
        for (u32 i = 0; i < 3; ++i)
            for (u32 b = 16; b < PFF_NAME_SIZE; ++b) EXPECT_EQ(a->entries[i].name[b], 0) << i << ":" << b;
        for (const char* n : {"mixedcase.txt", "MIXEDCASE.TXT", "MixedCase.Txt"}) {
            PffEntry* e = pff_FindEntry(n, a);
            ASSERT_NE(e, nullptr) << n;
            EXPECT_EQ(e->size, 5u);
            EXPECT_EQ(a->errorFlag, 0u);
        }
        EXPECT_EQ(pff_FindEntry("mixedcase", a), nullptr);
        // A failed lookup raises errorFlag, while the successful ones above left it at 0.
        // "mixedcase" without its extension also shows that a prefix is not a match.
        EXPECT_EQ(a->errorFlag, 1u);
        EXPECT_EQ(pff_EntrySize("ZZ.BIN", a), 2);
        EXPECT_EQ(pff_EntrySize("a", a), 0);
        pff_Close(a);
    }
}

TEST_F(PffTest, ScrambledEntriesLoadTheSameTwice) {
    std::string plain = fixture_Pattern(3000, 1);
    ASSERT_TRUE(fixture_WriteArchive("s.pff", {{"secret.dat", plain, PFF_FLAG_SCRAMBLED}, {"open.dat", plain}}));
    std::string raw = test_ReadFile("s.pff");
    // 20 bytes of header, two 36-byte records and two 3000-byte entries. The data therefore starts
    // at 20 + 72 = 92, and the second entry at 92 + 3000 = 3092.
    ASSERT_EQ(raw.size(), 20 + 2 * 36 + 6000u);
    EXPECT_NE(raw.substr(92, 3000), plain);  // the scrambled copy
    EXPECT_EQ(raw.substr(3092), plain);
    PffArchive* a = pff_Open("s.pff");
    ASSERT_NE(a, nullptr);
    // The second round catches a load that leaves descrambling state behind or alters the archive;
    // either would make the same entry come out differently.
    for (int round = 0; round < 2; ++round) {
        void* p = pff_LoadEntry("SECRET.DAT", a);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(static_cast<char*>(p), a->lastLoadSize), plain) << round;
        EXPECT_STREQ(mem_GetTag(p), "PFF LOADED FILE");
        // A loaded entry belongs to the caller and goes back through mem_FreeMem, not through
        // pff_Close.
        mem_FreeMem(p);
    }
    std::string buf(3000, '\0');
    EXPECT_EQ(pff_RawLoad("secret.dat", buf.data(), 3000, a), 3000);
    EXPECT_EQ(buf, plain);
    // Reads and block loads deliver the bytes as stored.
    std::string stored = plain;
    // Running the descrambler over the plain text is expected to give the stored bytes, so the
    // checks below rely on the transform being its own inverse.
    pff_Descramble(stored.data(), static_cast<u32>(stored.size()));
    EXPECT_NE(stored, plain);
    std::string block(100, '\0');
    // The arguments after the buffer are the offset in the entry and the length, so this asks for
    // bytes 1000 to 1099.
    EXPECT_EQ(pff_RawLoadBlock("secret.dat", block.data(), 1000, 100, a), 100);
    EXPECT_EQ(block, stored.substr(1000, 100));
    ASSERT_EQ(pff_OpenEntry("secret.dat", a), 1);
    EXPECT_EQ(pff_Read(block.data(), 100, a), 100);
    EXPECT_EQ(block, stored.substr(0, 100));
    pff_Close(a);
}

TEST_F(PffTest, ReadsAndSeeksStayInsideTheEntry) {
    std::string data = fixture_Pattern(1000, 2);
    // The neighbours hold recognisable text, so a read that ran over either end of k.bin would
    // pick up "before" or "after".
    ASSERT_TRUE(fixture_WriteArchive("e.pff", {{"first", "before"}, {"k.bin", data}, {"last", "after"}}));
    PffArchive* a = pff_Open("e.pff");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pff_Read(nullptr, 1, a), -1);  // no entry open yet
    ASSERT_EQ(pff_OpenEntry("K.BIN", a), 1);
    // The second argument picks the origin: 0 is the start of the entry, 1 the current position, 2
    // the end. The result is the new position within the entry, not within the archive file.
    EXPECT_EQ(pff_Seek(0, 2, a), 1000);
    EXPECT_EQ(pff_Seek(-10, 1, a), 990);
    std::string buf(64, '\0');
    // From position 990 only 10 of the 64 bytes asked for remain. The read is shortened to 10, and
    // the next one returns 0 at the end of the entry rather than an error.
    EXPECT_EQ(pff_Read(buf.data(), 64, a), 10);
    EXPECT_EQ(buf.substr(0, 10), data.substr(990));
    EXPECT_EQ(pff_Read(buf.data(), 64, a), 0);
    // Targets outside the entry are clamped: 1000 + 50 gives 1000 and 1000 - 5000 gives 0. An
    // unknown origin is an error instead.
    EXPECT_EQ(pff_Seek(50, 2, a), 1000);
    EXPECT_EQ(pff_Seek(-5000, 1, a), 0);
    EXPECT_EQ(pff_Seek(0, 3, a), -1);
    // Another load from the same archive between two reads does not move this one.
    EXPECT_EQ(pff_Seek(500, 0, a), 500);
    void* other = pff_LoadEntry("first", a);
    mem_FreeMem(other);
    // K.BIN is opened and positioned at 500 anew after the other load, so the read below starts
    // from a freshly set position.
    ASSERT_EQ(pff_OpenEntry("K.BIN", a), 1);
    EXPECT_EQ(pff_Seek(500, 0, a), 500);
    EXPECT_EQ(pff_Read(buf.data(), 64, a), 64);
    EXPECT_EQ(buf, data.substr(500, 64));
    // A block that crosses the end is shortened: 1000 - 980 = 20 bytes. An offset wholly past the
    // end gives 0, which keeps it distinct from the -1 for a missing entry.
    EXPECT_EQ(pff_RawLoadBlock("k.bin", buf.data(), 980, 64, a), 20);
    EXPECT_EQ(buf.substr(0, 20), data.substr(980));
    EXPECT_EQ(pff_RawLoadBlock("k.bin", buf.data(), 5000, 64, a), 0);
    EXPECT_EQ(pff_RawLoadBlock("none", buf.data(), 0, 64, a), -1);
    EXPECT_EQ(pff_RawLoad("none", buf.data(), 64, a), -1);
    EXPECT_EQ(pff_LoadEntry("none", a), nullptr);
    EXPECT_EQ(pff_RawLoad("k.bin", nullptr, 0, a), 1000);
    pff_Close(a);
}

// A whole load into a buffer too small for the entry writes nothing, and the archive
// still counts as having the entry; one that fits gets exactly the entry.
TEST_F(PffTest, WholeLoadsRefuseABufferTooSmall) {
    std::string data = fixture_Pattern(1000, 4);
    ASSERT_TRUE(fixture_WriteArchive("r.pff", {{"plain", data}, {"packed", data, PFF_FLAG_SCRAMBLED}}));
    PffArchive* a = pff_Open("r.pff");
    ASSERT_NE(a, nullptr);
    // Both kinds of entry are tried, because a scrambled one needs its bytes changed after reading
    // and must still leave a refused buffer alone.
    for (const char* name : {"plain", "packed"}) {
        SCOPED_TRACE(name);
        // One byte short of the entry. The '#' filling shows whether part of the entry was written
        // before the refusal.
        std::vector<char> small(999, '#');
        EXPECT_EQ(pff_RawLoad(name, small.data(), static_cast<u32>(small.size()), a), -1);
        // -1 also stands for a missing entry, so errorFlag staying 0 is what tells a caller that
        // the entry exists but did not fit.
        EXPECT_EQ(a->errorFlag, 0u);
        EXPECT_EQ(std::string(small.begin(), small.end()), std::string(999, '#'));
        // The buffer has one byte more than the limit passed in, so the last '#' reveals a write
        // past the entry, such as an added terminator.
        std::vector<char> room(1001, '#');
        EXPECT_EQ(pff_RawLoad(name, room.data(), 1000, a), 1000);
        EXPECT_EQ(std::string(room.data(), 1000), data);
        EXPECT_EQ(room[1000], '#');
    }
    EXPECT_EQ(pff_RawLoad("plain", nullptr, 0, a), 1000);  // the size alone
    pff_Close(a);
}

TEST_F(PffTest, FindNextWalksNamesInOrder) {
    // "tga" has no dot and "x.tgax" has a letter too many, so neither may match "*.TGA"; the
    // pattern has to cover the whole name.
    ASSERT_TRUE(fixture_WriteArchive("f.pff", {{"zeta.tga", "z"}, {"Alpha.TGA", "a"}, {"menu.pcx", "m"},
                                               {"beta.tga", "b"}, {"tga", "t"}, {"x.tgax", "x"}}));
    PffArchive* a = pff_Open("f.pff");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pff_FindFirst(nullptr), 0);
    EXPECT_EQ(pff_FindFirst(a), 1);
    std::vector<std::string> got;
    while (const char* n = pff_FindNext(a, "*.TGA")) got.push_back(n);
    EXPECT_EQ(got, (std::vector<std::string>{"ALPHA.TGA", "BETA.TGA", "ZETA.TGA"}));
    // A finished walk stays finished, even for a pattern that matches everything, until
    // pff_FindFirst starts it over.
    EXPECT_EQ(pff_FindNext(a, "*"), nullptr);
    pff_FindFirst(a);
    EXPECT_STREQ(pff_FindNext(a, "m*"), "MENU.PCX");
    pff_Close(a);
}

TEST_F(PffTest, GameArchivesMountFromTheInstallFolder) {
    fs::create_directories("install/KESSETUP");
    ASSERT_TRUE(fixture_WriteArchive("install/KESSETUP/game.pff", {{"game.txt", "from install"}}));
    ASSERT_TRUE(fixture_WriteArchive("extra.pff", {{"extra.txt", "extra"}}));
    // The result tells which archive failed: 1 for the first, 2 for the second, 0 when nothing
    // did. A failure of the first leaves nothing mounted.
    EXPECT_EQ(pff_MountGameArchives("nothere.pff", nullptr, "install\\KESSETUP"), 1);
    EXPECT_EQ(g_FileState.mountedCount, 0u);
    EXPECT_EQ(pff_MountGameArchives("game.pff", nullptr, nullptr), 1);
    // Name and folder differ in case from those on disk, and the folder is given with a backslash;
    // the lookup must bridge both. The first archive stays mounted in slot 0 although the second
    // is missing.
    EXPECT_EQ(pff_MountGameArchives("GAME.PFF", "missing.pff", "install\\kessetup"), 2);
    EXPECT_NE(file_GetArchiveSlot(0), nullptr);
    EXPECT_EQ(file_GetArchiveSlot(1), nullptr);
    // Slot 0 is still taken from the call before. A count of 2 afterwards shows that the old mount
    // was replaced and not added to.
    EXPECT_EQ(pff_MountGameArchives("game.pff", "extra.pff", "install\\KESSETUP"), 0);
    EXPECT_EQ(g_FileState.mountedCount, 2u);
    EXPECT_EQ(load("game.txt"), "from install");
    EXPECT_EQ(load("extra.txt"), "extra");
    // A folder of 120 characters must end in the ordinary "first archive not found" result.
    std::string longDir(120, 'd');
    EXPECT_EQ(pff_MountGameArchives("none.pff", nullptr, longDir.c_str()), 1);
    pff_UnmountGameArchives();
    EXPECT_EQ(g_FileState.mountedCount, 0u);
}

TEST_F(PffTest, ClosingAnArchiveUnmountsIt) {
    ASSERT_TRUE(fixture_WriteArchive("c.pff", {{"c.txt", "c"}}));
    PffArchive* a = pff_Open("c.pff");
    ASSERT_NE(a, nullptr);
    // The archive is now referenced from a mount slot and as the primary one. Closing has to clear
    // both, or the file layer would keep pointers to freed memory.
    file_MountArchive(4, a);
    file_SetPrimaryArchive(a);
    u32 blocks = 0;
    mem_GetSysStats(&blocks, nullptr, nullptr);
    EXPECT_EQ(blocks, 3u);  // base, record, entries
    EXPECT_STREQ(mem_GetTag(a), "PFF STRUCT");
    EXPECT_STREQ(mem_GetTag(a->entries), "PFF ENTRIES");
    pff_Close(a);
    // Closing null is allowed and does nothing that the checks below would notice.
    pff_Close(nullptr);
    EXPECT_EQ(file_GetArchiveSlot(4), nullptr);
    EXPECT_EQ(g_FileState.primary, nullptr);
    mem_GetSysStats(&blocks, nullptr, nullptr);
    EXPECT_EQ(blocks, 1u);
}

TEST_F(PffTest, OlderLayoutKeepsStoredOrder) {
    ASSERT_TRUE(fixture_WriteArchive("old.pff", {{"zLast.bin", "zzz"}, {"twelve_chars", "12"}, {"Abc", ""}, {"mid", "mmmm"}},
                                     36, true));
    std::string bytes = test_ReadFile("old.pff");
    // The plain name must not occur in the file, so pff_OpenOld has to undo the masking before
    // names can be compared.
    EXPECT_EQ(bytes.find("twelve"), std::string::npos);  // names are masked
    PffArchive* a = pff_OpenOld("old.pff");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->header.count, 4u);
    // The stored records of this layout are 16 bytes long, yet the open archive reports 36.
    EXPECT_EQ(a->header.recordLength, 36u);
    // Unlike pff_Open, the old reader keeps the case and the order of the file. Lookups still
    // ignore case, as the ZLAST.BIN check shows.
    EXPECT_STREQ(a->entries[0].name, "zLast.bin");
    // Twelve characters fill the stored name field completely, with no room for a terminator, so
    // the reader has to supply one.
    EXPECT_STREQ(a->entries[1].name, "twelve_chars");
    EXPECT_STREQ(a->entries[3].name, "mid");
    EXPECT_EQ(a->entries[0].flags, 0u);
    EXPECT_EQ(pff_EntrySize("ZLAST.BIN", a), 3);
    EXPECT_EQ(pff_EntrySize("abc", a), 0);
    void* p = pff_LoadEntry("MID", a);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(p), 4), "mmmm");
    mem_FreeMem(p);
    pff_Close(a);

    // An entry whose end lies before its start, or past the file, is left out.
    put32(bytes, 16 + 2 * 16 + 12, 0x7FFFFFF0);
    ASSERT_TRUE(test_WriteFile("old.pff", bytes));
    a = pff_OpenOld("old.pff");
    ASSERT_NE(a, nullptr);
    // The patched word is the start of "Abc", record 2, at offset 16 + 32 + 12 = 60. An entry ends
    // where the next one starts, so "twelve_chars" now ends past the file and "Abc" ends before it
    // begins. Both go, and 4 - 2 = 2 remain.
    EXPECT_EQ(a->header.count, 2u);
    EXPECT_STREQ(a->entries[0].name, "zLast.bin");
    EXPECT_STREQ(a->entries[1].name, "mid");
    pff_Close(a);
    put32(bytes, 12, 1000);
    ASSERT_TRUE(test_WriteFile("old.pff", bytes));
    EXPECT_EQ(pff_OpenOld("old.pff"), nullptr);
}

TEST_F(PffTest, MalformedArchivesAreRejected) {
    ASSERT_TRUE(fixture_WriteArchive("good.pff", {{"one", "1111"}, {"two", "22"}}));
    const std::string good = test_ReadFile("good.pff");
    // One damaged header field: value is written over the four bytes at offset at, and what names
    // the case when it fails. Each case starts from a fresh copy of the good archive, so the
    // damages do not add up.
    struct Case {
        const char* what;
        size_t at;
        u32 value;
    } cases[] = {
        {"header length below 20", 0, 16},
        {"header length past the file", 0, 5000},
        {"record length too small", 12, 16},
        {"table past the file", 16, 60},
        {"count past the file", 8, 3},
        {"huge count", 8, 0x40000000},
        {"huge record length", 12, 0xFFFFFFF0},
    };
    // The good file is 20 + 2 * 36 + 6 = 98 bytes. A table at 60 would end at 132 and three
    // records at 128, both past the end. The huge count times 36 is exactly 9 * 2^32, which is 0
    // in 32 bits, so a size check done in 32 bits would let it through.
    for (const Case& c : cases) {
        std::string bad = good;
        put32(bad, c.at, c.value);
        ASSERT_TRUE(test_WriteFile("bad.pff", bad));
        EXPECT_EQ(pff_Open("bad.pff"), nullptr) << c.what;
    }
    // 0, 3 and 19 bytes are less than the 20-byte header. 40 bytes hold the header but cut the
    // table, which runs to 92.
    for (size_t len : {0ul, 3ul, 19ul, 40ul}) {
        ASSERT_TRUE(test_WriteFile("short.pff", good.substr(0, len)));
        EXPECT_EQ(pff_Open("short.pff"), nullptr) << len;
    }
    EXPECT_EQ(pff_Open("missing.pff"), nullptr);
    // This many characters plus the terminator need PFF_PATH_SIZE + 1 bytes.
    std::string longPath(PFF_PATH_SIZE, 'p');
    EXPECT_EQ(pff_Open(longPath.c_str()), nullptr);
    // The one remaining block is the memory manager's own base block, so each refused open must
    // have freed its record and table.
    u32 blocks = 0;
    mem_GetSysStats(&blocks, nullptr, nullptr);
    EXPECT_EQ(blocks, 1u);  // nothing left behind

    // Bad entries go; the others stay usable.
    std::string bad = good;
    put32(bad, 20 + 4, 0x7FFFFF00);                           // "one": data past the file
    ASSERT_TRUE(test_WriteFile("bad.pff", bad));
    PffArchive* a = pff_Open("bad.pff");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->header.count, 1u);
    EXPECT_EQ(pff_FindEntry("one", a), nullptr);
    EXPECT_EQ(pff_EntrySize("two", a), 2);
    pff_Close(a);
    ASSERT_TRUE(fixture_WriteArchive("long.pff", {{"abcdefghij", "x"}, {"ok", "y"}}, 40));
    bad = test_ReadFile("long.pff");
    // Fills the 20 bytes of the first record's name slot and leaves no terminator. Such an entry
    // is dropped instead of being cut to 19 characters.
    for (int i = 0; i < 20; ++i) bad[20 + 16 + i] = 'N';  // a name that runs past the slot
    ASSERT_TRUE(test_WriteFile("long.pff", bad));
    a = pff_Open("long.pff");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->header.count, 1u);
    EXPECT_STREQ(a->entries[0].name, "OK");
    pff_Close(a);
}

TEST_F(PffTest, ArchiveCutShortAfterOpeningFailsCleanly) {
    std::string data = fixture_Pattern(4000, 3);
    ASSERT_TRUE(fixture_WriteArchive("cut.pff", {{"big", data}, {"tiny", "t"}}));
    PffArchive* a = pff_Open("cut.pff");
    ASSERT_NE(a, nullptr);
    // The table is already in memory, so the entries still look valid. "big" lies at bytes 92 to
    // 4091, of which only the first 1908 are left, and the failure shows up when the data is read.
    fs::resize_file("cut.pff", 2000);
    {
        // The failed load must give back the buffer it took for the entry, so the figure has to be
        // the same before and after.
        u32 before = 0, after = 0;
        mem_GetStats(&before, nullptr, nullptr);
        EXPECT_EQ(pff_LoadEntry("big", a), nullptr);
        EXPECT_EQ(a->errorFlag, 1u);
        mem_GetStats(&after, nullptr, nullptr);
        EXPECT_EQ(after, before);
    }
    std::string buf(4000, '\0');
    EXPECT_EQ(pff_RawLoad("big", buf.data(), 4000, a), -1);
    // The block covers file bytes 1092 to 3091 and so crosses the cut at 2000. A short read caused
    // by a damaged file is an error, unlike a block shortened at the end of the entry.
    EXPECT_EQ(pff_RawLoadBlock("big", buf.data(), 1000, 2000, a), -1);
    file_MountArchive(0, a);
    EXPECT_EQ(file_LoadFileEx("big"), nullptr);
    EXPECT_EQ(file_RawLoaderEx("big", buf.data(), 4000), -1);
    pff_Close(a);
}

TEST_F(PffTest, WriterRefusesWhatTheReaderCannotHold) {
    const char* why = nullptr;
    // A 36-byte record has a 20-byte name slot, terminator included, so 19 characters fit and 20
    // do not. PffSource stores pointers, so these strings must outlive the arrays that use them.
    std::string n20(20, 'n'), n19(19, 'n');
    PffSource s[] = {{n20.c_str(), "x", 1, 0}};
    EXPECT_EQ(pff_WriteArchive("w.pff", s, 1, 36, &why), -1);
    EXPECT_STREQ(why, "an entry name is too long for the record");
    s[0].name = n19.c_str();
    // This call leaves a good w.pff with one entry. The later calls on that path are refused, and
    // the open at the end checks that they did not touch it.
    EXPECT_EQ(pff_WriteArchive("w.pff", s, 1, 36, &why), 0);
    EXPECT_EQ(pff_WriteArchive("w.pff", s, 1, 32, &why), -1);
    EXPECT_EQ(pff_MaxNameLength(32), 15u);
    EXPECT_EQ(pff_MaxNameLength(40), 19u);
    EXPECT_EQ(pff_WriteArchive("w.pff", s, 1, 16, &why), -1);
    // Lookups ignore case, so the second of these entries could not be told from the first.
    PffSource dup[] = {{"same", "a", 1, 0}, {"SAME", "b", 1, 0}};
    EXPECT_EQ(pff_WriteArchive("w.pff", dup, 2, 36, &why), -1);
    EXPECT_STREQ(why, "two entries have the same name");
    // The tool's listing of an old archive further down shows zero flags even for data scrambled
    // elsewhere; a scrambled source is refused here instead of losing its mark.
    PffSource scr[] = {{"s", "a", 1, PFF_FLAG_SCRAMBLED}};
    EXPECT_EQ(pff_WriteOldArchive("w.pff", scr, 1, &why), -1);
    EXPECT_EQ(pff_WriteOldArchive("w.pff", s, 1, &why), -1);  // 19 characters do not fit in 12
    // With no sources there is no name to object to, so the missing folder is what makes this call
    // fail.
    EXPECT_EQ(pff_WriteArchive("nofolder/w.pff", s, 0, 36, &why), -1);
    // The good archive from before is still whole.
    PffArchive* a = pff_Open("w.pff");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->header.count, 1u);
    pff_Close(a);
}

TEST_F(PffTest, ReportSwitchShowsTheMissingEntry) {
    ASSERT_TRUE(fixture_WriteArchive("r.pff", {{"r", "r"}}));
    PffArchive* a = pff_Open("r.pff");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->reportSwitch, 0u);
    // Reporting is off after opening and set per archive. Once on, a missing entry is named on
    // stderr as the caller spelled it, next to the archive's path.
    a->reportSwitch = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pff_OpenEntry("gone.tga", a), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pffmgr: Error reading gone.tga in PFF file r.pff.\n");
    pff_Close(a);
}

}  // namespace

namespace {

// Quotes a path so that spaces in it do not split the tool's command line. Quotes inside s are not
// escaped.
std::string q(const std::string& s) { return "\"" + s + "\""; }

TEST(PffTool, CreateListExtract) {
    TempDir dir;
    std::string secret = fixture_Pattern(700, 4);
    ASSERT_TRUE(test_WriteFile(dir.file("Secret.Bin"), secret));
    ASSERT_TRUE(test_WriteFile(dir.file("notes.txt"), "plain notes\r\n"));
    ASSERT_TRUE(test_WriteFile(dir.file("zz.tga"), ""));
    std::string arc = dir.file("t.pff"), out;
    // -s applies to the one file that follows it: in the listing below Secret.Bin has flag 1,
    // while zz.tga before it and notes.txt after it have 0.
    ASSERT_EQ(test_RunDataTool("pff create --record-length 32 " + q(arc) + " " + q(dir.file("zz.tga")) + " -s " +
                                   q(dir.file("Secret.Bin")) + " " + q(dir.file("notes.txt")),
                               &out),
              0)
        << out;
    ASSERT_EQ(test_RunDataTool("pff list " + q(arc), &out), 0) << out;
    EXPECT_EQ(out,
              "NOTES.TXT                   13 0x00000000\n"
              "SECRET.BIN                 700 0x00000001\n"
              "ZZ.TGA                       0 0x00000000\n");
    for (int round = 0; round < 2; ++round) {
        std::string got = dir.file("got" + std::to_string(round));
        ASSERT_EQ(test_RunDataTool("pff extract " + q(arc) + " secret.bin " + q(got), &out), 0) << out;
        EXPECT_EQ(test_ReadFile(got), secret);
    }
    EXPECT_NE(test_ReadFile(arc).find("plain notes"), std::string::npos);
    // The first 32 bytes of the scrambled file must not occur in the archive, while the text of
    // the unscrambled one can be found there as it is.
    EXPECT_EQ(test_ReadFile(arc).find(secret.substr(0, 32)), std::string::npos);

    // Exit code 1 stands for work that failed, 2 for a command line that is incomplete, such as
    // the "pff list" without an archive below.
    EXPECT_EQ(test_RunDataTool("pff extract " + q(arc) + " nothing " + q(dir.file("x")), &out), 1);
    EXPECT_NE(out.find("no entry 'nothing'"), std::string::npos);
    ASSERT_TRUE(test_WriteFile(dir.file("twenty_characters.xx"), "x"));
    EXPECT_EQ(test_RunDataTool("pff create " + q(dir.file("n.pff")) + " " + q(dir.file("twenty_characters.xx")), &out), 1);
    EXPECT_NE(out.find("longer than 19 characters"), std::string::npos);
    ASSERT_TRUE(test_WriteFile(dir.file("junk.pff"), "not an archive at all"));
    EXPECT_EQ(test_RunDataTool("pff list " + q(dir.file("junk.pff")), &out), 1);
    EXPECT_EQ(test_RunDataTool("pff list", &out), 2);

    ASSERT_EQ(test_RunDataTool("pff create --old " + q(dir.file("o.pff")) + " " + q(dir.file("notes.txt")) + " " +
                                   q(dir.file("Secret.Bin")),
                               &out),
              0)
        << out;
    ASSERT_EQ(test_RunDataTool("pff list --old " + q(dir.file("o.pff")), &out), 0) << out;
    // The old layout keeps the order and the case given on the command line, whereas the listing
    // above is sorted and in capitals.
    EXPECT_EQ(out,
              "notes.txt                   13 0x00000000\n"
              "Secret.Bin                 700 0x00000000\n");
    ASSERT_EQ(test_RunDataTool("pff extract --old " + q(dir.file("o.pff")) + " SECRET.BIN " + q(dir.file("o.out")), &out), 0);
    EXPECT_EQ(test_ReadFile(dir.file("o.out")), secret);
}

TEST(PffTool, ContentBuildPacksTheGameArchive) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(test_RunDataTool(std::string("build ") + q(std::string(GUNSHIP_SOURCE_DIR) + "/content") + " " + q(dir.path) +
                                   " --update-server " + q(dir.file(".update-server")),
                               &out),
              0)
        << out;
    ASSERT_EQ(test_RunDataTool("pff list " + q(dir.file("ravero.pff")), &out), 0) << out;
    EXPECT_NE(out.find("README.TXT"), std::string::npos);
    ASSERT_EQ(test_RunDataTool("pff extract " + q(dir.file("ravero.pff")) + " readme.txt " + q(dir.file("r.txt")), &out), 0);
    // Comparing with the source file shows that packing kept the bytes, line endings included.
    EXPECT_EQ(test_ReadFile(dir.file("r.txt")), test_ReadFile(std::string(GUNSHIP_SOURCE_DIR) + "/content/ravero/readme.txt"));
}

}  // namespace
