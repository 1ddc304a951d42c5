// The item list: the fields of an item text, the names the server may give, and the
// pruning of what is already in place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <string>

#include "tests/support/testutil.h"
#include "update/item.h"

namespace {

// Parses item texts of the form name,time,size and an optional hash, checks names, and keeps the
// items in one global linked list that pruning compares with the files on disk. Tests that fill
// the list empty it before and after through ListGuard, because it outlives a single test. Pruning
// looks names up in the working folder, so its test moves into a temporary one first.
struct ListGuard {
    ListGuard() { item_FreeAll(); }
    ~ListGuard() { item_FreeAll(); }
};

// The access and modification times are both set to t, so a file's age does not depend on when the
// test runs.
void setTime(const std::string& path, long t) {
    utimbuf u{t, t};
    utime(path.c_str(), &u);
}

}  // namespace

TEST(Item, TheThreeFieldsOfAnItem) {
    // Only the name is required. A missing or empty number reads as 0, and blanks in the name are
    // kept, even before the comma.
    const struct {
        const char* text;
        bool ok;
        const char* name;
        u32 time, size;
    } cases[] = {
        {"news.txt,1700000000,369", true, "news.txt", 1700000000, 369},
        {"news.txt,1700000000", true, "news.txt", 1700000000, 0},
        {"news.txt", true, "news.txt", 0, 0},
        {"news.txt,,12", true, "news.txt", 0, 12},
        {"a b.txt ,5,6", true, "a b.txt ", 5, 6},
        {",1,2", false, "", 0, 0},
        {"", false, "", 0, 0},
    };
    for (const auto& c : cases) {
        UpdateItem it;
        EXPECT_EQ(item_Parse(c.text, &it), c.ok) << c.text;
        // A refused text leaves nothing in the item to compare.
        if (!c.ok) continue;
        EXPECT_STREQ(it.name, c.name) << c.text;
        EXPECT_EQ(it.time, c.time) << c.text;
        EXPECT_EQ(it.size, c.size) << c.text;
    }
    const std::string tooLong(128, 'n');
    UpdateItem it;
    EXPECT_FALSE(item_Parse((tooLong + ",1,2").c_str(), &it)) << "a name that does not fit is not cut";
}

TEST(Item, AFourthFieldIsTheFilesHash) {
    // These 64 digits make 32 bytes, with both letter cases present. The first pair gives hash[0]
    // = 0x00 and the last gives hash[31] = 0xFF.
    const std::string hex = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
    // Blanks or a further field may follow the hash. With 63 or 65 digits, a character that is not
    // hexadecimal, or nothing after the comma, the whole item is refused instead of being taken
    // without a hash.
    const struct {
        std::string text;
        bool ok, hashed;
    } cases[] = {
        {"news.txt,1,2", true, false},
        {"news.txt,1,2," + hex, true, true},
        {"news.txt,1,2," + hex + "  ", true, true},
        {"news.txt,1,2," + hex + ",more", true, true},
        {"news.txt,1,2," + hex.substr(1), false, false},
        {"news.txt,1,2," + hex + "0", false, false},
        {"news.txt,1,2,zz" + hex.substr(2), false, false},
        {"news.txt,1,2,", false, false},
    };
    for (const auto& c : cases) {
        UpdateItem it;
        EXPECT_EQ(item_Parse(c.text.c_str(), &it), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(it.hasHash != 0, c.hashed) << c.text;
        EXPECT_EQ(it.size, 2u) << c.text;
        if (c.hashed) {
            EXPECT_EQ(it.hash[0], 0x00) << c.text;
            EXPECT_EQ(it.hash[31], 0xFF) << c.text;
        }
    }
}

TEST(Item, NamesFromTheServerStayInsideTheFolder) {
    // Two dots are refused only as a complete path part, with either slash as separator, so "a..b"
    // passes and "a\..\b" does not.
    const struct {
        const char* name;
        bool ok;
    } cases[] = {
        {"news.txt", true},        {"data/news.txt", true}, {"data\\news.txt", true}, {"..news", true},
        {"a..b", true},            {"update", true},        {"../x", false},          {"..", false},
        {"a/../b", false},         {"a\\..\\b", false},     {"a/..", false},          {"/etc/passwd", false},
        {"\\x", false},            {"-rf", false},          {"bad\nname", false},     {"tab\tname", false},
        {"C:autoexec.bat", false}, {"", false},
    };
    // A null result means that the name has no problem.
    for (const auto& c : cases) EXPECT_EQ(item_NameProblem(c.name) == nullptr, c.ok) << c.name;
}

TEST(Item, AddedItemsKeepTheirOrderAndCanBeRemoved) {
    ListGuard g;
    ASSERT_TRUE(item_Add("a,1,1", 0));
    UpdateItem* b = item_Add("b,1,1", 5);
    ASSERT_TRUE(item_Add("c,1,1", 0));
    EXPECT_EQ(item_Count(), 3u);
    EXPECT_EQ(item_CountKind(0), 2u);
    // Removing an item returns the one after it, so a loop over the list can carry on from there.
    EXPECT_STREQ(item_Remove(b)->name, "c");
    EXPECT_STREQ(item_List->next->name, "c");
    EXPECT_EQ(item_Add(",1,1", 0), nullptr);
}

TEST(Item, PruningDropsWhatIsInPlaceAndTotalsTheRest) {
    TempDir dir;
    const std::string here = dir.path;
    ASSERT_EQ(chdir(here.c_str()), 0);
    ListGuard g;
    test_WriteFile("same.txt", "x");
    setTime("same.txt", 1700000000);
    test_WriteFile("older.txt", "x");
    setTime("older.txt", 1600000000);
    test_WriteFile("res.txt", "x");
    setTime("res.txt", 1700000000);
    test_WriteFile("zero.txt", "x");
    setTime("zero.txt", 0);
    // Each size is twice the one before, so the total shows which items were counted.
    item_Add("same.txt,1700000000,100", 0);   // in place: dropped
    item_Add("older.txt,1700000000,200", 0);  // older: fetched
    item_Add("missing.txt,5,400", 1);         // missing: fetched
    item_Add("zero.txt,0,800", 0);            // time 0: always fetched
    item_Add("res.txt,1700000000,1600", 2);   // a resource in place: packed, not fetched
    item_Add("pre.txt,9,3200", 4);            // precheck items are not in the total
    u32 total = 0;
    item_Prune(&total);
    std::string left;
    for (UpdateItem* i = item_List; i; i = i->next) left += std::string(i->name) + ":" + std::to_string(i->kind) + " ";
    // The packed resource changes from kind 2 to kind 6 and stays in the list.
    EXPECT_EQ(left, "older.txt:0 missing.txt:1 zero.txt:0 res.txt:6 pre.txt:4 ");
    // The sum is 1400. The dropped 100, the resource's 1600 and the precheck item's 3200 are left
    // out.
    EXPECT_EQ(total, 200u + 400u + 800u);
    // The test leaves the temporary folder before its destructor runs.
    ASSERT_EQ(chdir("/"), 0);
}
