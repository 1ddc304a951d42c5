/*
 * Drives the Win32-style file calls and the name functions beneath them. Each test that touches
 * the disk makes its own TempDir, writes files under known names, then asks for them with
 * backslashes or in another letter case. Results are checked through the calls themselves and
 * through test_ReadFile and std::filesystem. A case-sensitive file system is needed, since two
 * spellings of one name must exist side by side.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/files/pl_ascii.h"
#include "tests/support/testutil.h"

namespace fs = std::filesystem;

namespace {

// Reads from the handle's current position to the end and leaves closing to the caller.
// HFILE_ERROR cast to UINT is a huge positive count, so it is tested apart from 0; otherwise a
// failed read would append far past buf.
std::string readAll(HFILE h) {
    std::string out;
    char buf[64];
    UINT n;
    while ((n = _lread(h, buf, sizeof buf)) > 0 && n != static_cast<UINT>(HFILE_ERROR)) out.append(buf, n);
    return out;
}

// Only ASCII letters fold, in any locale; the order is that of the lowered bytes.
TEST(PlatformFiles, NamesCompareWithoutAsciiCaseOnly) {
    EXPECT_TRUE(pl_EqualNoCase("Map01.TGA", "map01.tga"));
    EXPECT_FALSE(pl_EqualNoCase("map01.tga", "map01.tg"));
    EXPECT_FALSE(pl_EqualNoCase("\xC4RGER", "\xE4rger"));  // Windows-1252 letters stay apart
    // '[' (0x5B) and '{' (0x7B) differ by 0x20 just as 'A' and 'a' do, so a fold without a range
    // check would fail here.
    EXPECT_FALSE(pl_EqualNoCase("[", "{"));
    EXPECT_LT(pl_CompareNoCase("Alpha", "beta"), 0);
    EXPECT_LT(pl_CompareNoCase("_x", "Ax"), 0);  // '_' lies below the lowered 'a'
}

TEST(PlatformFiles, BackslashesAndCaseOfEveryComponent) {
    TempDir dir;
    fs::create_directories(dir.file("Data/Maps"));
    ASSERT_TRUE(test_WriteFile(dir.file("Data/Maps/Map01.TGA"), "map one"));
    for (const char* name : {"\\Data\\Maps\\Map01.TGA", "\\data\\MAPS\\map01.tga", "/DATA/maps/MAP01.tga"}) {
        std::string p = dir.path + name;
        HFILE h = _lopen(p.c_str(), OF_READ);
        ASSERT_NE(h, HFILE_ERROR) << name;
        EXPECT_EQ(readAll(h), "map one");
        EXPECT_EQ(_lclose(h), 0);
    }
    char resolved[512];
    ASSERT_TRUE(pl_ResolvePath((dir.path + "\\DATA\\maps\\map01.tga").c_str(), resolved, sizeof resolved));
    EXPECT_EQ(std::string(resolved), dir.file("Data/Maps/Map01.TGA"));
    EXPECT_FALSE(pl_ResolvePath((dir.path + "\\DATA").c_str(), resolved, 4));
    EXPECT_EQ(_lopen((dir.path + "\\Data\\Maps\\Map02.tga").c_str(), OF_READ), HFILE_ERROR);
    EXPECT_EQ(_lopen((dir.path + "\\Data\\Maps").c_str(), OF_READ), HFILE_ERROR);  // a folder is no file
}

TEST(PlatformFiles, ExactNameWinsAndCreateReusesTheNameOnDisk) {
    TempDir dir;
    ASSERT_TRUE(test_WriteFile(dir.file("a.txt"), "lower"));
    ASSERT_TRUE(test_WriteFile(dir.file("A.TXT"), "upper"));
    // Both spellings exist, so a search that only folds case could return either one.
    HFILE h = _lopen(dir.file("A.TXT").c_str(), OF_READ);
    EXPECT_EQ(readAll(h), "upper");
    _lclose(h);

    ASSERT_TRUE(test_WriteFile(dir.file("Settings.CFG"), "old contents"));
    // The file must be emptied as well as found: four bytes written over the old text would
    // otherwise leave "new!contents".
    h = _lcreat((dir.path + "\\settings.cfg").c_str(), 0);
    ASSERT_NE(h, HFILE_ERROR);
    EXPECT_EQ(_lwrite(h, "new", 3), 3u);
    EXPECT_EQ(_hwrite(h, "!", 1), 1);
    _lclose(h);
    EXPECT_EQ(test_ReadFile(dir.file("Settings.CFG")), "new!");
    EXPECT_FALSE(fs::exists(dir.file("settings.cfg")));
}

TEST(PlatformFiles, ReadsSeeksAndRenames) {
    TempDir dir;
    ASSERT_TRUE(test_WriteFile(dir.file("ten.bin"), "0123456789"));
    HFILE h = _lopen(dir.file("ten.bin").c_str(), OF_READ);
    char buf[32];
    EXPECT_EQ(_llseek(h, 0, FILE_END), 10);
    // Ten minus three puts the position at 7, leaving three bytes for a read that asks for 32.
    EXPECT_EQ(_llseek(h, -3, FILE_CURRENT), 7);
    EXPECT_EQ(_lread(h, buf, sizeof buf), 3u);  // only what is there
    EXPECT_EQ(_lread(h, buf, sizeof buf), 0u);
    EXPECT_EQ(_llseek(h, -1, FILE_BEGIN), HFILE_ERROR);
    EXPECT_EQ(_llseek(h, 0, 7), HFILE_ERROR);
    _lclose(h);

    ASSERT_TRUE(test_WriteFile(dir.file("Target.dat"), "old"));
    ASSERT_TRUE(test_WriteFile(dir.file("new.tmp"), "new"));
    // The target exists under another case, so without the replace flag the move must fail and
    // leave new.tmp for the next call.
    EXPECT_FALSE(MoveFileEx(dir.file("new.tmp").c_str(), (dir.path + "\\target.dat").c_str(), 0));
    EXPECT_TRUE(MoveFileEx(dir.file("new.tmp").c_str(), (dir.path + "\\target.dat").c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(test_ReadFile(dir.file("Target.dat")), "new");
    EXPECT_TRUE(DeleteFile((dir.path + "\\TARGET.DAT").c_str()));
    EXPECT_FALSE(DeleteFile((dir.path + "\\TARGET.DAT").c_str()));
    EXPECT_FALSE(fs::exists(dir.file("Target.dat")));
}

TEST(PlatformFiles, FindGivesMatchesInNameOrder) {
    TempDir dir;
    fs::create_directories(dir.file("Shots/sub.tga"));
    // Each file holds its own name, so its size is the name's length: 5 for c.pcx.
    for (const char* n : {"b.TGA", "A.tga", "c.pcx", "C.tga", "noext"}) ASSERT_TRUE(test_WriteFile(dir.file(std::string("Shots/") + n), n));
    WIN32_FIND_DATA fd;
    HANDLE f = FindFirstFile((dir.path + "\\shots\\*.tga").c_str(), &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    std::vector<std::string> names;
    std::vector<DWORD> attrs;
    do {
        names.push_back(fd.cFileName);
        attrs.push_back(fd.dwFileAttributes);
    } while (FindNextFile(f, &fd));
    EXPECT_TRUE(FindClose(f));
    // Plain byte order would put C.tga before b.TGA; the folded names decide.
    EXPECT_EQ(names, (std::vector<std::string>{"A.tga", "b.TGA", "C.tga", "sub.tga"}));
    EXPECT_EQ(attrs[3] & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);

    f = FindFirstFile((dir.path + "\\Shots\\?.PCX").c_str(), &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(fd.cFileName, "c.pcx");
    EXPECT_EQ(fd.nFileSizeLow, 5u);
    EXPECT_FALSE(FindNextFile(f, &fd));
    FindClose(f);
    // The pattern also takes names without a dot: five files and one folder make 6, with no "." or
    // ".." entries.
    f = FindFirstFile((dir.path + "\\Shots\\*.*").c_str(), &fd);
    int n = 0;
    do ++n;
    while (FindNextFile(f, &fd));
    FindClose(f);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(FindFirstFile((dir.path + "\\Shots\\*.bmp").c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFile((dir.path + "\\Nowhere\\*").c_str(), &fd), INVALID_HANDLE_VALUE);
}

}  // namespace
