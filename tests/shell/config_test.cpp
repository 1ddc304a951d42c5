// The settings file: defaults, the reader's rules and clamps, the resolution check,
// the exact written text, the round trip, hand-edited files and the protected
// passwords.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/file.h"
#include "platform/sys/secret.h"
#include "shell/config.h"
#include "shell/main.h"
#include "tests/shell/shell_fixture.h"

namespace {

// Runs the settings loader and saver against a real kx.cfg in a temporary working folder and
// checks the global record they fill. A test loads first, from a missing file or from lines given
// to loadLines, then reads GameSettings, or calls saved() and examines the bytes written.
// GameSettings, config_GammaInUse and main_Display are shared by the whole process, so a new test
// has to load or set defaults before it relies on any value. The device number is kept in
// main_Display, outside the record, and is therefore reset separately from it.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        file_Init();
        // Well above the 192 MB step, so the default texture detail is 0 unless a test sets a
        // smaller memory size.
        main_PhysicalMemoryMB = 4096;
        main_Display.deviceNumber = 0;
        config_Loaded = 0;
    }
    // Some tests read or set device number 1 or 2; this keeps it from reaching whatever runs next.
    void TearDown() override { main_Display.deviceNumber = 0; }
    // Loads a file of these lines (LF line ends unless given otherwise).
    void loadLines(const std::string& text) {
        // A failed ASSERT leaves only this helper, not the calling test, so the checks after the
        // call still run, on whatever the record held before.
        ASSERT_TRUE(test_WriteFile(work.dir.file("kx.cfg"), text));
        config_Load();
    }
    // A save that fails leaves the earlier file in place, so the text returned is then the old
    // one.
    std::string saved() {
        config_Save();
        return test_ReadFile(work.dir.file("kx.cfg"));
    }
    WorkingFolder work;
};

TEST_F(Settings, WithoutAFileTheDefaultsAreClampedAndChecked) {
    config_Load();
    const GameSettingsRecord& s = GameSettings;
    EXPECT_EQ(config_Loaded, 1u);
    EXPECT_EQ(s.version, 3);
    EXPECT_EQ(s.teammateCharacter, 5);
    EXPECT_EQ(s.exitCredits, -1);
    EXPECT_EQ(s.resolutionIndex, 4);  // 800x600 is not known to work yet
    EXPECT_EQ(s.highestTestedResolution, 6);
    EXPECT_FLOAT_EQ(s.gamma, 1.0f);
    EXPECT_EQ(s.detail[DETAIL_WATER], 1);
    EXPECT_EQ(s.detail[DETAIL_ANTIALIAS], 1);
    EXPECT_EQ(s.detail[DETAIL_BIT_DEPTH], 32);
    EXPECT_EQ(s.detail[DETAIL_TEXTURE_RES], 0);
    EXPECT_EQ(s.reserved2[2], 0x10000);
    EXPECT_STREQ(s.gameName, "Untitled");
    EXPECT_STREQ(s.internetAddress, "0.0.0.0");
    EXPECT_EQ(s.maxPlayers, 16);
    EXPECT_EQ(s.flagReturnTime, 210);
    EXPECT_EQ(s.service, 4);
    EXPECT_EQ(s.musicVolume, 192);
    EXPECT_EQ(config_ForeignFlag, 0u);
    EXPECT_FALSE(test_ReadFile(work.dir.file("kx.cfg")).size());  // loading writes nothing

    // Both sides of each step are tried: below 128 MB gives 2, 128 to 191 gives 1, and 192 or more
    // gives 0. The first entry spells out std::pair because the list takes its element type from
    // it.
    for (auto [mb, texture] : {std::pair{127u, 2}, {128u, 1}, {191u, 1}, {192u, 0}}) {
        main_PhysicalMemoryMB = mb;
        config_SetDefaults();
        EXPECT_EQ(GameSettings.detail[DETAIL_TEXTURE_RES], texture) << mb;
    }
    // The presence of this file in the working folder at load time raises the flag, which was 0
    // after the load above.
    test_WriteFile(work.dir.file("fgn2.bin"), "x");
    config_Load();
    EXPECT_EQ(config_ForeignFlag, 1u);
}

TEST_F(Settings, TheReaderClampsCutsAndFallsBack) {
    struct Case {
        const char* lines;
        // A plain function pointer is enough because the checks capture nothing; they look at the
        // globals after the load.
        bool (*ok)();
        const char* what;
    };
    // Each load starts again from the defaults: the music volume of 20 from one case is back to
    // 192 in the next. For resolutions, index 4 is 640x480, 5 is 800x600 and 6 is 1024x768. With
    // only 1024x768 marked as working, 5 becomes 4, while with 800x600 marked, both 7 and 2 become
    // 5. The 40 digits of the device name come back as 31, which leaves room for the terminator.
    const Case cases[] = {
        {"maxplayers = 40\n", [] { return GameSettings.maxPlayers == 16; }, "maxplayers 40 reads 16"},
        {"startdelay = 0\n", [] { return GameSettings.startDelay == 1; }, "startdelay 0 reads 1"},
        {"startdelay = 9\n", [] { return GameSettings.startDelay == 3; }, "startdelay 9 reads 3"},
        {"water_quality = 0\n", [] { return GameSettings.detail[DETAIL_WATER] == 1; }, "water 0 reads 1"},
        {"antialias_mode = 40\n", [] { return GameSettings.detail[DETAIL_ANTIALIAS] == 16; }, "antialias 40"},
        {"bit_depth = 8\n", [] { return GameSettings.detail[DETAIL_BIT_DEPTH] == 16; }, "bit depth 8"},
        {"terrain_detail = -3\n", [] { return GameSettings.detail[DETAIL_TERRAIN] == 0; }, "terrain -3"},
        {"gamma = 3\n", [] { return GameSettings.gamma == 2.0f && config_GammaInUse == 2.0f; }, "gamma 3"},
        {"gamma = 0.1\n", [] { return GameSettings.gamma == 0.5f; }, "gamma 0.1"},
        {"gamma = nan\n", [] { return GameSettings.gamma == 1.0f; }, "gamma nan reads the default"},
        {"gamma = 1.3\n", [] { return GameSettings.gamma == 1.3f; }, "gamma 1.3"},
        {"NOBLOOD = 1\n", [] { return GameSettings.noBlood == 1; }, "keys without case"},
        {"hw3d_res1024x768 = 1\ngame_res = 5\n", [] { return GameSettings.resolutionIndex == 4; },
         "only 1024x768 works: 800x600 becomes 640x480"},
        {"hw3d_res1024x768 = 1\ngame_res = 6\n", [] { return GameSettings.resolutionIndex == 6; }, "6 works"},
        {"hw3d_res800x600 = 1\ngame_res = 7\n", [] { return GameSettings.resolutionIndex == 5; }, "7 unavailable"},
        {"hw3d_res800x600 = 1\ngame_res = 2\n", [] { return GameSettings.resolutionIndex == 5; },
         "an index that names no resolution falls back"},
        {"game_res = 12\n", [] { return GameSettings.resolutionIndex == 4; }, "index 12"},
        {"hw3d_res640x480 = 1\nhw3d_res640x480 = 0\n", [] { return GameSettings.availableResolutions == 1; },
         "a resolution key never clears its bit"},
        {"hw3d_name = \"0123456789012345678901234567890123456789\"\n",
         [] { return std::string(GameSettings.deviceName) == "0123456789012345678901234567890"; },
         "a long text is cut to its field"},
        {"country = \"Atlantis\"\n", [] { return std::string(GameSettings.country) == "Atl"; }, "country"},
        {"game_name = \"\"\n", [] { return std::string(GameSettings.gameName) == "Untitled"; },
         "an empty game name keeps the current one"},
        {"game_name = \"Hot Zone\"\n", [] { return std::string(GameSettings.gameName) == "Hot Zone"; },
         "a quoted text is one value"},
        {"game_password = \"ab;cd\"\n", [] { return std::string(GameSettings.gamePassword) == "ab"; },
         "';' cuts a value"},
        {"hw3d_deviceno = 1\n", [] { return main_Display.deviceNumber == 1; }, "the device number"},
        {"mp_flagreturntime = 99\n", [] { return GameSettings.flagReturnTime == 99; }, "both spellings"},
        {"flagreturntime = 98\n", [] { return GameSettings.flagReturnTime == 98; }, "the written spelling"},
        {"max_kills = 99999999999\n", [] { return GameSettings.maxKills == INT32_MAX; }, "beyond 32 bits"},
        {"max_kills = lots\n", [] { return GameSettings.maxKills == 0; }, "not a number"},
        {"music_volume = 10\nmusic_volume = 20\n", [] { return GameSettings.musicVolume == 20; }, "last wins"},
        {"no_such_key = 5\n// a comment = 7\n", [] { return GameSettings.musicVolume == 192; }, "unknown keys"},
    };
    for (const Case& c : cases) {
        // The device number case leaves 1 behind, so it is cleared before every load.
        main_Display.deviceNumber = 0;
        // The version line must be there, or the reader would drop the case's own lines and leave
        // the defaults.
        loadLines(std::string("version = 3\n") + c.lines);
        EXPECT_TRUE(c.ok()) << c.what;
    }
}

TEST_F(Settings, AFileOfAnotherVersionIsIgnoredWhole) {
    main_Display.deviceNumber = 0;
    // With version 3 these same lines would give resolution 6, volume 10 and device 1, so each
    // default found below shows that a line was dropped.
    loadLines("version = 2\ngame_res = 6\nhw3d_res1024x768 = 1\nmusic_volume = 10\nhw3d_deviceno = 1\n");
    EXPECT_EQ(GameSettings.version, 3);
    EXPECT_EQ(GameSettings.resolutionIndex, 4);
    EXPECT_EQ(GameSettings.availableResolutions, 0);
    EXPECT_EQ(GameSettings.musicVolume, 192);
    EXPECT_EQ(main_Display.deviceNumber, 0u);
    loadLines("game_res = 6\n");  // no version line at all
    EXPECT_EQ(GameSettings.resolutionIndex, 4);
}

TEST_F(Settings, TheFileHasTheExactLinesInOrder) {
    config_Load();
    std::string text = saved();
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // "begins with" test.
    EXPECT_EQ(text.rfind("// DISPLAY\r\nwindowed       = 0\r\nhw3d_deviceno    = 0\r\nhw3d_name        = \"\"\r\n", 0),
              0u);
    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        ++lines;
        EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "line " << lines << " ends in a lone LF";
    }
    EXPECT_EQ(lines, 108u);  // 104 entries, four of them with an empty line before a header
    // The leading line end ties each entry to the start of a line, and the blanks and tabs before
    // '=' are part of the expected text. Changing a column in the writer means changing it here
    // too.
    for (const char* l : {"\r\ngamma            = 1.0\r\n", "\r\nNoSmoke\t      = 0\r\n\r\n// CONTROLS\r\n",
                          "\r\ngame_name        = \"Untitled\"\r\n", "\r\nflagreturntime   = 210\r\n",
                          "\r\nplayer_index\t  = 0\r\n", "\r\nmp_NoWeaponRecoil= 0\r\n",
                          "\r\nplay_exit_credits     = -1\r\n", "\r\nlogin_password   = \"\"\r\n",
                          "\r\nAltLockType = 1\r\n\r\n"})
        EXPECT_NE(text.find(l), std::string::npos) << l;
    // A text shorter than four bytes would make substr throw, because the subtraction wraps to a
    // huge position.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    EXPECT_EQ(text.find("dual_cpu"), std::string::npos);  // read, never written
}

// Fills the record with values a round trip must carry, many of them unlike the defaults, such as
// 8 players against 16. The yellow password is not touched, and the password test relies on it
// being empty.
void setEverything() {
    GameSettingsRecord& s = GameSettings;
    s.windowed = 1;
    main_Display.deviceNumber = 2;
    strcpy(s.deviceName, "Example 3D Card");
    strcpy(s.deviceGuid, "01234567-89AB-CDEF-0123456789ABCDEF");
    // Index 6 survives reading back only if its resolution is marked as working, so the mask and
    // the index have to be changed together.
    s.availableResolutions = 0x7;
    s.resolutionIndex = 6;
    // Only the gamma in use is set here, not the one in the record; the saver has to take its
    // value from this one.
    config_GammaInUse = 1.4f;
    s.noAnim = 0;
    s.windowSize = 2;
    s.turbo = 1;
    s.mainVolume = 1;
    s.musicVolume = 255;
    s.sfxLevel = 3;
    s.dialogueLevel = 4;
    s.rotorVolume = 5;
    for (int i = 0; i < DETAIL_COUNT; ++i) s.detail[i] = 1 + (i % 2);
    // These two come after the loop because its 1 or 2 would not do for the bit depth: the reader
    // raises a value that low to 16, and the record read back would differ.
    s.detail[DETAIL_ANTIALIAS] = 4;
    s.detail[DETAIL_BIT_DEPTH] = 16;
    s.hudColorIndex = 7;
    s.noBlood = s.noCasings = s.noSmoke = 1;
    s.crosshairsColor = 3;
    s.showGun = 0;
    strcpy(s.loginPassword, "a very long password of 31 char");
    strcpy(s.gamePassword, "hunter2");
    strcpy(s.squadPassword, "squad!");
    strcpy(s.redPassword, "red");
    strcpy(s.violetPassword, "v");
    strcpy(s.gameName, "Night Raid");
    strcpy(s.phoneNumber, "555-0100");
    strcpy(s.internetAddress, "192.0.2.7");
    strcpy(s.country, "NZ");
    s.maxPlayers = 8;
    s.startDelay = 3;
    s.flagReturnTime = 45;
    s.service = 1;
    s.levelRestricted = 1;
    s.maxLevel = 9;
    s.mapAwac = 0;
    s.playerIndex = 4;
    s.exitCredits = 0;
    s.noRespawnWithPrimary = 1;
    s.noWeaponRecoil = 1;
    s.noScopeDrift = 1;
    s.altLockType = 2;
}

TEST_F(Settings, AWrittenFileReadsBackAndIsWrittenAgainByteForByte) {
    config_Load();
    setEverything();
    std::string first = saved();
    // Copied after the save, so that it holds the gamma of 1.4 that was set only in
    // config_GammaInUse. The whole-record memcmp further down also covers the bytes behind each
    // text's terminator, so a short text copied over a longer one in setEverything could make it
    // fail.
    GameSettingsRecord before = GameSettings;
    // Wipes the record, and the next line the device number, so that the values checked below can
    // only come from the file.
    config_SetDefaults();
    main_Display.deviceNumber = 0;
    config_Load();
    EXPECT_EQ(main_Display.deviceNumber, 2u);
    EXPECT_STREQ(GameSettings.loginPassword, before.loginPassword);
    EXPECT_STREQ(GameSettings.violetPassword, "v");
    EXPECT_STREQ(GameSettings.gameName, "Night Raid");
    EXPECT_EQ(GameSettings.resolutionIndex, 6);
    EXPECT_FLOAT_EQ(config_GammaInUse, 1.4f);
    EXPECT_EQ(memcmp(GameSettings.detail, before.detail, sizeof before.detail), 0);
    // Written with no blank before its '=', and still read back.
    EXPECT_NE(first.find("\r\nmp_NoWeaponRecoil= 1\r\n"), std::string::npos);
    EXPECT_EQ(GameSettings.noWeaponRecoil, 1);
    // Nothing the file carries is lost on the way.
    EXPECT_EQ(memcmp(&GameSettings, &before, sizeof before), 0);
    // This also requires an unchanged password to get the same protected text on a second save.
    EXPECT_EQ(saved(), first);
}

TEST_F(Settings, AHandEditedFileWithLfLineEndsReadsItsValues) {
    // Covers what a person may type: tabs around the key and '=', a remark after ';', a text
    // without quotes and no blank before '='.
    loadLines(
        "// DISPLAY\n"
        "version = 3\n"
        "hw3d_res800x600 = 1\n"
        "game_res = 5\n"
        "gamma = 0.8\n"
        "music_volume = 17   ; quieter\n"
        "\tgame_name\t=\t\"Dust Up\"\n"
        "login_password = plain\n"
        "// MAP\n"
        "map_iff = 0\n"
        "mp_NoWeaponRecoil= 2\n"
        "mp_NoDropWeapons = 1");  // the last line has no line end
    EXPECT_EQ(GameSettings.resolutionIndex, 5);
    EXPECT_FLOAT_EQ(GameSettings.gamma, 0.8f);
    EXPECT_EQ(GameSettings.musicVolume, 17);
    EXPECT_STREQ(GameSettings.gameName, "Dust Up");
    EXPECT_STREQ(GameSettings.loginPassword, "plain");
    EXPECT_EQ(GameSettings.mapIff, 0);
    // A switch given as 2 stays 2; the reader does not turn it into 1.
    EXPECT_EQ(GameSettings.noWeaponRecoil, 2);
    EXPECT_EQ(GameSettings.noDropWeapons, 1);
}

TEST_F(Settings, PasswordsAreWrittenProtectedForTheUserOnly) {
    config_Load();
    setEverything();
    std::string text = saved();
    // The short passwords are looked for with their quotes, since a bare "v" would also match key
    // names such as music_volume.
    for (const char* p : {"hunter2", "squad!", "a very long password", "\"red\"", "\"v\""})
        EXPECT_EQ(text.find(p), std::string::npos) << p;
    EXPECT_NE(text.find("game_password    = \"" PL_PROTECTED_PREFIX), std::string::npos);
    EXPECT_NE(text.find("yellow_password  = \"\"\r\n"), std::string::npos);  // an empty one stays empty

    struct stat st;
    ASSERT_EQ(stat((work.config + "/gunship/password.key").c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(stat((work.config + "/gunship").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Under another user's key the protected form opens to nothing and is read as it
    // stands (cut to its field); a plain value is read as it is.
    TempDir other;
    // The key folder is looked up again at each load, so changing the variable is enough to act as
    // another user. It belongs to the whole process and has to be put back afterwards.
    setenv("XDG_CONFIG_HOME", other.path.c_str(), 1);
    config_Load();
    EXPECT_EQ(std::string(GameSettings.gamePassword).rfind(PL_PROTECTED_PREFIX, 0), 0u);
    EXPECT_EQ(strlen(GameSettings.gamePassword), 31u);
    setenv("XDG_CONFIG_HOME", work.config.c_str(), 1);
    // The load under the other key changed only the record, not the file, so the right key opens
    // the same text again.
    config_Load();
    EXPECT_STREQ(GameSettings.gamePassword, "hunter2");
    EXPECT_STREQ(GameSettings.loginPassword, "a very long password of 31 char");

    // No key can be made (the folder would be under a plain file): the passwords are
    // left out rather than written as they stand.
    test_WriteFile(work.dir.file("blocker"), "x");
    setenv("XDG_CONFIG_HOME", work.dir.file("blocker").c_str(), 1);
    // The record still holds "hunter2" from the load above, so the empty value in the file is the
    // saver's doing.
    text = saved();
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_NE(text.find("game_password    = \"\"\r\n"), std::string::npos);
    setenv("XDG_CONFIG_HOME", work.config.c_str(), 1);
}

TEST_F(Settings, AFailedSaveLeavesTheOldFileWhole) {
    config_Load();
    std::string old = saved();
    // The temporary file cannot be made: a folder has its name.
    ASSERT_EQ(mkdir(work.dir.file("kx.cfg.$$$").c_str(), 0700), 0);
    // Differs from the 192 already in the file, so a save that did go through would change the
    // text and be noticed.
    GameSettings.musicVolume = 3;
    config_Save();
    EXPECT_EQ(test_ReadFile(work.dir.file("kx.cfg")), old);
}

}  // namespace
