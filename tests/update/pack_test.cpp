// The resource packer: the list of what to fetch, entries added to the archive where the
// game's reader finds them, compaction, and archives left whole when a run fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <string>
#include <vector>

#include "tests/support/testutil.h"

namespace {

// Runs the packer in the folder; its exit code.
int pack(const TempDir& dir, const std::vector<std::string>& args) {
    // The exit code, or -1 when the packer could not be started or was ended by a signal. So a
    // check for 0, 1 or 2 fails in both of those cases too. What the packer writes to stderr goes
    // to pack.err in the folder, and the checks print it.
    pid_t pid;
    if (test_Spawn(&pid, GUNSHIP_PACK, args, test_EnvironmentWithout({}), dir.path, nullptr,
                   dir.file("pack.err").c_str()) != 0)
        return -1;
    int status;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes a file and gives it a fixed time, which the packer stores with the entry. The time has to
// be set after the writing, since writing sets it to now.
void writeWithTime(const TempDir& dir, const std::string& name, const std::string& bytes, long time) {
    test_WriteFile(dir.file(name), bytes);
    utimbuf t{time, time};
    utime(dir.file(name).c_str(), &t);
}

// The entries as the game's reader lists them ("NAME size flags" lines).
std::string listing(const TempDir& dir, const std::string& archive) {
    std::string out;
    // A failure comes back as text, so the check that uses the listing prints the tool's own
    // message.
    if (test_RunDataTool("pff list \"" + dir.file(archive) + "\"", &out) != 0) return "unreadable: " + out;
    return out;
}

// One entry as the game's reader loads it.
std::string entry(const TempDir& dir, const std::string& archive, const std::string& name) {
    std::string out;
    // x.out is used again by each call. A failed extraction therefore returns its message and does
    // not read the file, which could still hold the entry of an earlier call.
    if (test_RunDataTool("pff extract \"" + dir.file(archive) + "\" " + name + " \"" + dir.file("x.out") + "\"", &out) != 0)
        return "missing: " + out;
    return test_ReadFile(dir.file("x.out"));
}

// The name must be followed by a blank or a tab, so HUD.DEF is not found in a longer name such as
// HUD.DEFX. The case of the letters counts here.
bool listed(const std::string& text, const std::string& name) {
    return text.find(name + " ") != std::string::npos || text.find(name + "\t") != std::string::npos;
}

}  // namespace

TEST(Pack, EncodedFilesAreFoundByTheGamesReaderAndReplacedByName) {
    TempDir d;
    writeWithTime(d, "Sky.tga", "sky v1", 1700000001);
    writeWithTime(d, "hud.def", std::string(3000, 'h'), 1700000002);
    ASSERT_EQ(pack(d, {"ravero.pff", "Sky.tga", "/ENCODE"}), 0) << test_ReadFile(d.file("pack.err"));
    // The switch is given in small letters this time; both spellings have to work.
    ASSERT_EQ(pack(d, {"ravero.pff", "hud.def", "/encode"}), 0);
    std::string list = listing(d, "ravero.pff");
    // Sky.tga is listed in capitals, while the lookups below ask for names in either case.
    EXPECT_TRUE(listed(list, "SKY.TGA")) << list;
    EXPECT_TRUE(listed(list, "HUD.DEF")) << list;
    EXPECT_EQ(entry(d, "ravero.pff", "sky.tga"), "sky v1");
    EXPECT_EQ(entry(d, "ravero.pff", "HUD.DEF"), std::string(3000, 'h'));
    // Another file of the same name (any case) replaces the entry.
    writeWithTime(d, "SKY.TGA", "sky version two", 1700000003);
    ASSERT_EQ(pack(d, {"ravero.pff", "SKY.TGA", "/ENCODE"}), 0);
    list = listing(d, "ravero.pff");
    // The first and the last place of the name are the same only if it occurs no more than once. A
    // listing without the name would pass too, but then the lookup below fails.
    EXPECT_EQ(list.find("SKY.TGA"), list.rfind("SKY.TGA")) << "one entry of the name: " << list;
    EXPECT_EQ(entry(d, "ravero.pff", "sky.tga"), "sky version two");
    EXPECT_EQ(entry(d, "ravero.pff", "hud.def"), std::string(3000, 'h'));
}

// The packer compares each FILE line of a list with the archive and writes to update.lst what is
// still to be fetched. b.tga, for example, was packed with time 1700000200 and the list gives
// 1700000999, so its line is written.
TEST(Pack, WorkListsWhatTheArchiveLacksOrHoldsWithAnotherTime) {
    TempDir d;
    writeWithTime(d, "a.tga", "A", 1700000100);
    writeWithTime(d, "b.tga", "B", 1700000200);
    ASSERT_EQ(pack(d, {"ravero.pff", "a.tga", "/ENCODE"}), 0);
    ASSERT_EQ(pack(d, {"ravero.pff", "b.tga", "/ENCODE"}), 0);
    // The list mixes what the reader must cope with: a FILE line outside [ADD], which does not
    // count, a comment after a semicolon, a name in other case than the file's, and a line that
    // ends in LF alone.
    test_WriteFile(d.file("work.lst"),
                   "[HEADER]\r\nFILE=ignored.tga,1,1\r\n"
                   "[ADD]\r\n"
                   "FILE=a.tga,1700000100,1 ; in place\r\n"
                   "FILE=B.TGA,1700000999,1,0011aabb\r\n"
                   "FILE=new.tga,1700000300,5\n"
                   "FILE=zero.tga,0,5\r\n");
    writeWithTime(d, "zero.tga", "Z", 0);
    // The entry gets time 0, the same as in the list, and is still expected in update.lst: time 0
    // never counts as in place.
    ASSERT_EQ(pack(d, {"ravero.pff", "zero.tga", "/ENCODE"}), 0);
    ASSERT_EQ(pack(d, {"ravero.pff", "work.lst", "/WORK"}), 0) << test_ReadFile(d.file("pack.err"));
    // Another time, a missing entry and time 0 are listed, further fields kept; the entry
    // in place with its time is not.
    EXPECT_EQ(test_ReadFile(d.file("update.lst")),
              "[ADD]\r\nFILE=B.TGA,1700000999,1,0011aabb\r\nFILE=new.tga,1700000300,5\r\nFILE=zero.tga,0,5\r\n");
    // Without an archive everything is to be fetched.
    ASSERT_EQ(pack(d, {"other.pff", "work.lst", "/WORK"}), 0);
    // a.tga was left out of the list above, so finding it shows that this run wrote update.lst
    // anew.
    EXPECT_NE(test_ReadFile(d.file("update.lst")).find("FILE=a.tga,1700000100,1"), std::string::npos);
}

TEST(Pack, CompactDropsReplacedDataAndKeepsEveryEntry) {
    TempDir d;
    // Each round replaces the entry, and the data of the round before stays in the archive as dead
    // bytes. At the end the entry holds 20000 times 'c' with time 1700000002.
    for (int i = 0; i < 3; ++i) {
        writeWithTime(d, "big.bin", std::string(20000, static_cast<char>('a' + i)), 1700000000 + i);
        ASSERT_EQ(pack(d, {"ravero.pff", "big.bin", "/ENCODE"}), 0);
    }
    writeWithTime(d, "small.txt", "small", 1700000500);
    ASSERT_EQ(pack(d, {"ravero.pff", "small.txt", "/ENCODE"}), 0);
    const size_t before = test_ReadFile(d.file("ravero.pff")).size();
    ASSERT_EQ(pack(d, {"ravero.pff", "/COMPACT"}), 0) << test_ReadFile(d.file("pack.err"));
    const size_t after = test_ReadFile(d.file("ravero.pff")).size();
    // The two replaced versions take 2 * 20000 = 40000 bytes. The limit of 35000 leaves room for
    // what compaction itself may add.
    EXPECT_LT(after, before - 35000);
    EXPECT_EQ(entry(d, "ravero.pff", "big.bin"), std::string(20000, 'c'));
    EXPECT_EQ(entry(d, "ravero.pff", "small.txt"), "small");
    // The times stay with the entries.
    test_WriteFile(d.file("work.lst"), "[ADD]\r\nFILE=big.bin,1700000002,1\r\nFILE=small.txt,1700000500,1\r\n");
    ASSERT_EQ(pack(d, {"ravero.pff", "work.lst", "/WORK"}), 0);
    // Only the section line is left, so both entries still have their times, big.bin that of its
    // third version.
    EXPECT_EQ(test_ReadFile(d.file("update.lst")), "[ADD]\r\n");
}

TEST(Pack, AFailedRunLeavesTheArchiveAsItWas) {
    TempDir d;
    writeWithTime(d, "keep.txt", "kept", 1700000000);
    ASSERT_EQ(pack(d, {"ravero.pff", "keep.txt", "/ENCODE"}), 0);
    // The bytes of a sound archive; after each failed run below the file must still equal them.
    const std::string good = test_ReadFile(d.file("ravero.pff"));
    writeWithTime(d, "a_name_far_too_long_for_a_record.txt", "x", 1700000000);
    // The first 24 bytes of the sound archive serve as a damaged one.
    test_WriteFile(d.file("damaged.pff"), good.substr(0, 24));
    // Code 1 stands for a run that failed at its work, code 2 for a command line without exactly
    // one switch.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {"a file that is not there", {"ravero.pff", "gone.txt", "/ENCODE"}, 1},
        {"a name too long for the records", {"ravero.pff", "a_name_far_too_long_for_a_record.txt", "/ENCODE"}, 1},
        {"a list that is not there", {"ravero.pff", "none.lst", "/WORK"}, 1},
        {"no switch", {"ravero.pff", "keep.txt"}, 2},
        {"two switches", {"ravero.pff", "/WORK", "/COMPACT"}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pack(d, c.args), c.code) << c.what;
        EXPECT_EQ(test_ReadFile(d.file("ravero.pff")), good) << c.what;
    }
    // A damaged archive is refused, not rewritten.
    const std::string damaged = test_ReadFile(d.file("damaged.pff"));
    EXPECT_EQ(pack(d, {"damaged.pff", "keep.txt", "/ENCODE"}), 1);
    EXPECT_EQ(pack(d, {"damaged.pff", "/COMPACT"}), 1);
    EXPECT_EQ(test_ReadFile(d.file("damaged.pff")), damaged);
    EXPECT_FALSE(test_ReadFile(d.file("pack.err")).empty());
    struct stat st;
    // The name checked is the archive's own with .$$$ added; stat fails when there is no such
    // file.
    EXPECT_NE(stat(d.file("damaged.pff.$$$").c_str(), &st), 0) << "no temporary file is left";
}
