// Player profiles: the defaults, "kxplyr.sav" read and written (foreign, short and hostile
// files among them), the content tool's dump of a saved file, and the mission set-up
// values prepared from the settings and the current profile.
#include "shell/profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/joy.h"
#include "shell/config.h"
#include "shell/fe.h"
#include "shell/gamesetup.h"
#include "tests/shell/tables_fixture.h"

namespace {

// Follows player profiles along their path: a source or a save makes kxplyr.sav, profile_Load
// fills profile_List and points profile_Current at the entry GameSettings.playerIndex names, and
// profile_PrepareSetup combines that profile with the settings into GameSetup. The content tool
// works at both ends, building files for the load and dumping what a save wrote. All this state is
// global, so order counts: strings, joystick capabilities and player index must be set before the
// load that uses them. MissionSetup starts where the load ends.
class Profiles : public ShellTables {
protected:
    std::string file() { return work.dir.file("kxplyr.sav"); }
    // A "kxplyr.sav" source: profile 0 with these lines, profiles 1-4 with only their version.
    void writeProfiles(const std::string& profile0, const char* fileVersion = "0024") {
        // Only the file's version can be chosen here. Profile 0 is always built as version 0024,
        // so a test that needs another one changes the finished bytes.
        std::string src = std::string("magic = \"FPBC\"\nversion = \"") + fileVersion +
                          "\"\ntrailer = \"fsasyaOF\"\n[Profile 0]\nversion = \"0024\"\n" + profile0;
        // The tool wants the sections numbered in order, and all five are needed for a file of
        // full size.
        for (int i = 1; i < 5; ++i) src += "[Profile " + std::to_string(i) + "]\nversion = \"0024\"\n";
        buildProfileFile(src, "kxplyr.sav");
    }
    std::string dump() {
        std::string out;
        // A failed dump is recorded with the tool's message, but the text is still returned and
        // the test goes on.
        EXPECT_EQ(test_RunDataTool("profile dump \"" + file() + "\"", &out), 0) << out;
        return out;
    }
    // Matches whole lines: with a line break on both sides, "face = 5" isn't found inside "face =
    // 55". The very first line of a text has no break before it and can't match.
    static bool has(const std::string& text, const std::string& line) {
        return text.find("\n" + line + "\n") != std::string::npos;
    }
};

TEST_F(Profiles, WithoutAFileFiveDefaultProfilesAreMadeAndNothingIsWritten) {
    loadGameStrings();
    // The index starts at 3 to show that a load without a file puts it back to 0.
    GameSettings.playerIndex = 3;
    profile_Load();
    EXPECT_EQ(GameSettings.playerIndex, 0);
    EXPECT_EQ(profile_Current, &profile_List[0]);
    EXPECT_FALSE(test_ReadFile(file()).size());
    const PlayerProfile& p = profile_List[0];
    // Four bytes are compared, without relying on a zero after the version.
    EXPECT_EQ(memcmp(p.version, "0024", 4), 0);
    EXPECT_STREQ(p.name, "Pilot");
    // The default name goes to profile 0 alone, while the key bindings checked at the end go to
    // all five.
    EXPECT_STREQ(profile_List[1].name, "");
    EXPECT_STREQ(p.macros[0], "Hello!");
    EXPECT_STREQ(p.macros[9], "Good game.");
    EXPECT_EQ(p.character, 5);
    EXPECT_EQ(p.face, 5);
    EXPECT_EQ(p.mouseScale, 128);
    EXPECT_EQ(p.positionIcons, 1);
    EXPECT_EQ(p.reserved732, 127);
    EXPECT_EQ(p.oscillationCompensation, 100);
    EXPECT_EQ(p.controlsSet, 0);
    ASSERT_EQ(static_cast<u32>(p.bindingCount), controls_DefaultKeyCount);
    // Entry 20 is a sample from inside the table: a right count with wrong contents would fail
    // here.
    EXPECT_EQ(p.bindings[20].row, controls_DefaultKeys[20].row);
    for (const PlayerProfile& q : profile_List) EXPECT_EQ(q.bindingCount, p.bindingCount);
}

TEST_F(Profiles, NewProfilesTakeTheirJoystickOptionsFromTheJoystick) {
    // The inputs are the first three capability bytes in order. The hat switch follows the
    // joystick's presence alone, as the last case shows, while throttle and rudder each need their
    // own byte.
    struct Case {
        u8 present, throttle, rudder;
        i32 throttleOn, rudderOn, hatSwitch;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {1, 1, 0, 1, 0, 1},
        {1, 0, 1, 0, 1, 1},
        {1, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.present) << int(c.throttle) << int(c.rudder));
        joy_Mgr.caps[0] = c.present;
        joy_Mgr.caps[1] = c.throttle;
        joy_Mgr.caps[2] = c.rudder;
        // The record is left unset, so profile_SetDefaults has to fill these fields itself, zeros
        // included.
        PlayerProfile p;
        profile_SetDefaults(&p);
        EXPECT_EQ(p.throttleOn, c.throttleOn);
        EXPECT_EQ(p.rudderOn, c.rudderOn);
        EXPECT_EQ(p.hatSwitch, c.hatSwitch);
    }
}

TEST_F(Profiles, WithoutTheGameStringsTheDefaultTextsAreTheLookupsFallbacks) {
    profile_Load();
    // A failed lookup gives the key between two pairs of question marks, as MACRO_3 shows in full.
    // The name has room for 15 characters, so its end, with the closing marks, is lost.
    EXPECT_STREQ(profile_List[0].name, "??CS_DEFAULTNAM");  // cut to the 15 characters of the field
    EXPECT_EQ(strlen(profile_List[0].name), 15u);
    EXPECT_STREQ(profile_List[0].macros[3], "??MACRO_3??");
}

TEST_F(Profiles, ASavedFileDumpsAsTheDefaults) {
    loadGameStrings();
    // Set before the load, because the defaults take their joystick options from these bytes when
    // they are made.
    joy_Mgr.caps[0] = joy_Mgr.caps[1] = 1;  // a joystick with a throttle and no rudder
    profile_Load();
    profile_Save();
    ASSERT_EQ(test_ReadFile(file()).size(), PROFILE_FILE_SIZE);
    std::string text = dump();
    EXPECT_NE(text.find("; " + file() + ": 5 profiles\n"), std::string::npos) << text;
    // These lines are all in the default profile or the file's frame. The throttle and hat switch
    // values come from the joystick set above, and binding 20 shows a binding with key, mouse and
    // joystick inputs together.
    for (const char* line : {"magic = \"FPBC\"", "version = \"0024\"", "trailer = \"fsasyaOF\"", "name = \"Pilot\"",
                             "macro0 = \"Hello!\"", "macro4 = \"I need backup!\"", "throttle_on = 1", "hat_switch = 1",
                             "character = 5", "face = 5", "mouse_scale = 128", "binding_count = 66",
                             "binding 20 = row 140 id 140 flags 0x801 category 2 key RETURN "
                             "mouse LBUTTON joy 1 name \"attack_1\""})
        EXPECT_TRUE(has(text, line)) << line << "\n" << text;
    EXPECT_FALSE(has(text, "rudder_on = 1"));
    EXPECT_EQ(text.find("raw "), std::string::npos);  // every byte is a named field
    // Numbering starts at 0, so a section 5 would be a sixth profile.
    EXPECT_EQ(text.find("[Profile 5]"), std::string::npos);
    // The dump builds the same file again.
    std::string again = work.dir.file("again.sav"), log;
    ASSERT_TRUE(test_WriteFile(work.dir.file("dump.txt"), text));
    ASSERT_EQ(test_RunDataTool("profile build \"" + work.dir.file("dump.txt") + "\" \"" + again + "\"", &log), 0)
        << log;
    // Comparing the bytes also covers fields the line checks above don't look at.
    EXPECT_EQ(test_ReadFile(again), test_ReadFile(file()));
}

TEST_F(Profiles, NamesAndValuesSurviveASaveAndALoad) {
    loadGameStrings();
    profile_Load();
    // p refers into profile_List, so the edits below are what profile_Save writes, and clearing
    // the list later clears p as well.
    PlayerProfile& p = profile_List[2];
    // The name has 15 letters, the most that fit with the closing zero. Face 11, mouse scale 511
    // and flag index 15 likewise sit at the upper end of what a load accepts.
    strcpy(p.name, "FifteenLetters!");
    p.face = 11;
    p.mouseScale = 511;
    p.controlsSet = 3;
    p.missionFlags[15] = 0xDEADBEEF;
    p.flagIndex = 15;
    p.bindings[0].key = 'P';
    // The index lives in the settings, not in the profile, and it makes the later load choose
    // entry 2 again.
    GameSettings.playerIndex = 2;
    profile_Save();
    // A copy by value, taken before the list is wiped. Without the wipe, a load that did nothing
    // would pass, since the old values would still be in memory.
    PlayerProfile saved = p;
    memset(profile_List, 0, sizeof profile_List);
    profile_Load();
    EXPECT_EQ(profile_Current, &profile_List[2]);
    EXPECT_STREQ(profile_Current->name, "FifteenLetters!");
    EXPECT_EQ(profile_Current->face, 11);
    EXPECT_EQ(profile_Current->mouseScale, 511);
    EXPECT_EQ(profile_Current->controlsSet, 3);
    EXPECT_EQ(profile_Current->missionFlags[15], 0xDEADBEEFu);
    EXPECT_EQ(profile_Current->bindings[0].key, 'P');
    u8 a[PROFILE_RECORD_SIZE], b[PROFILE_RECORD_SIZE];
    // Encoding both records compares all that is stored, and leaves out any padding in the struct
    // that a plain memcmp would include.
    profile_EncodeRecord(&saved, a);
    profile_EncodeRecord(profile_Current, b);
    EXPECT_EQ(memcmp(a, b, sizeof a), 0);
}

TEST_F(Profiles, AForeignOrShortFileGivesDefaultsAndOnlyASaveReplacesIt) {
    loadGameStrings();
    struct Case {
        const char* what;
        const char* fileVersion;
        const char* profile0Version;
        // The trailer has 8 bytes and may be missing, so a cut of 9 is the smallest that damages
        // the last profile. The last case leaves just the 8 header bytes.
        size_t cut;  // bytes taken off the end
    } cases[] = {
        {"file version 0023", "0023", "0024", 0},
        {"profile 0 of version 0023", "0024", "0023", 0},
        {"short by the trailer and a byte", "0024", "0024", 9},
        {"only the header", "0024", "0024", PROFILE_FILE_SIZE - 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeProfiles("name = \"Someone\"\nface = 2\n", c.fileVersion);
        std::string bytes = test_ReadFile(file());
        // Profile 0's version lies at offset 8, behind the four bytes of magic and the four of the
        // file version. The replacement has the same length, so nothing after it moves.
        if (c.profile0Version != std::string("0024")) bytes.replace(8, 4, c.profile0Version);
        bytes.resize(bytes.size() - c.cut);
        ASSERT_TRUE(test_WriteFile(file(), bytes));
        // Entry 1 would be a valid choice in a good file; falling back to the defaults resets it
        // to 0.
        GameSettings.playerIndex = 1;
        profile_Load();
        EXPECT_STREQ(profile_List[0].name, "Pilot");
        EXPECT_EQ(profile_List[0].face, 5);
        EXPECT_EQ(GameSettings.playerIndex, 0);
        // The refused file stays byte for byte as it was until the save below replaces it with the
        // defaults.
        EXPECT_EQ(test_ReadFile(file()), bytes);  // loading leaves it
        profile_Save();
        EXPECT_TRUE(has(dump(), "name = \"Pilot\""));
    }
    // A file of the right version with the trailer gone still reads.
    writeProfiles("name = \"Someone\"\n");
    std::string bytes = test_ReadFile(file());
    // Cutting exactly the trailer leaves all five records whole, one byte more than the third case
    // above left.
    ASSERT_TRUE(test_WriteFile(file(), bytes.substr(0, bytes.size() - PROFILE_TRAILER_SIZE)));
    profile_Load();
    EXPECT_STREQ(profile_List[0].name, "Someone");
}

TEST_F(Profiles, ValuesOutOfTheirRangesReadAsDefaultsAndTextsEndInTheirFields) {
    // Most rows come in pairs around a limit: face 12 falls back to 5, face 11 is kept. A value
    // out of range becomes the field's default, not the nearest limit, so view_set 3 reads as 1.
    // The binding count is the exception and is clamped: 180 becomes 175 and -5 becomes 0.
    struct Case {
        const char* line;
        i32 PlayerProfile::*field;
        i32 read;
    } cases[] = {
        {"face = 12", &PlayerProfile::face, 5},
        {"face = -1", &PlayerProfile::face, 5},
        {"face = 11", &PlayerProfile::face, 11},
        {"flag_index = 16", &PlayerProfile::flagIndex, 0},
        {"flag_index = 15", &PlayerProfile::flagIndex, 15},
        {"character = 0", &PlayerProfile::character, 5},
        {"character = 6", &PlayerProfile::character, 5},
        {"character = 1", &PlayerProfile::character, 1},
        {"view_set = 3", &PlayerProfile::viewSet, 1},
        {"view_set = 0", &PlayerProfile::viewSet, 0},
        {"targeting_set = 2", &PlayerProfile::targetingSet, 1},
        {"targeting_device = 3", &PlayerProfile::targetingDevice, 1},
        {"targeting_device = 2", &PlayerProfile::targetingDevice, 2},
        {"flight_control_device = 4", &PlayerProfile::flightControlDevice, 1},
        {"flight_control_device = 3", &PlayerProfile::flightControlDevice, 3},
        {"mouse_scale = 512", &PlayerProfile::mouseScale, 128},
        {"mouse_scale = 1", &PlayerProfile::mouseScale, 1},
        {"scope_scale = 384", &PlayerProfile::scopeScale, 0},
        {"scope_scale = 383", &PlayerProfile::scopeScale, 383},
        {"binding_count = 180", &PlayerProfile::bindingCount, 175},
        {"binding_count = -5", &PlayerProfile::bindingCount, 0},
        {"controls_set = 9", &PlayerProfile::controlsSet, 9},  // any non-zero set is chosen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The name fills its 16 bytes and macro1 its 40, so neither has a closing zero in the
        // file. The load must end them itself, which costs the last character: 15 and 39 remain.
        writeProfiles(std::string("name = \"0123456789ABCDEF\"\nmacro1 = \"") + std::string(40, 'm') + "\"\n" + c.line +
                      "\n");
        profile_Load();
        EXPECT_EQ(profile_List[0].*c.field, c.read);
        EXPECT_STREQ(profile_List[0].name, "0123456789ABCDE");
        EXPECT_EQ(std::string(profile_List[0].macros[1]), std::string(39, 'm'));
    }
}

TEST_F(Profiles, ThePlayerIndexChoosesTheCurrentProfile) {
    writeProfiles("name = \"Zero\"\n");
    // 3 and 4 are kept. 5 is one past the last profile and -1 is before the first; both select
    // profile 0, and the setting itself is corrected to 0.
    for (auto [index, current, stored] : {std::tuple{3, 3, 3}, {4, 4, 4}, {5, 0, 0}, {-1, 0, 0}}) {
        GameSettings.playerIndex = index;
        profile_Load();
        EXPECT_EQ(profile_Current, &profile_List[current]) << index;
        EXPECT_EQ(GameSettings.playerIndex, stored);
    }
    // The fallback to index 0 still uses the file's profile, not the defaults.
    EXPECT_STREQ(profile_List[0].name, "Zero");
}

// Begins each test with the default profiles loaded, profile 0 as the current one and an empty
// single-player GameSetup, so a test sets just the values it is about.
class MissionSetup : public Profiles {
protected:
    void SetUp() override {
        Profiles::SetUp();
        // The strings come before the load, or the default name and macros would be the lookup's
        // fallback texts.
        loadGameStrings();
        profile_Load();
        // GameSetup is global; clearing the whole record drops paths, flags and titles left by an
        // earlier test.
        GameSetup = GameSetupRecord{};
        GameSetup.gameType = GAMESETUP_GAME_TYPE_SINGLE;
    }
};

TEST_F(MissionSetup, PlayersAreTheMaximumPlusTheDedicatedHostAtMostFourInSinglePlayer) {
    // The host is added before the limit is applied: with 8 players and a dedicated host, game
    // type 1 gives 9, and type 4 cuts that to 4. With 3 players, type 4 gives 4 with the host and
    // 3 without. Type 0 has no such limit and reaches 17.
    struct Case {
        i32 maxPlayers, dedicated;
        u32 gameType;
        i32 players;
    } cases[] = {{8, 1, 1, 9}, {8, 0, 1, 8}, {8, 1, 4, 4}, {3, 0, 4, 3}, {3, 1, 4, 4}, {16, 1, 0, 17}};
    for (const Case& c : cases) {
        GameSettings.maxPlayers = c.maxPlayers;
        GameSettings.dedicated = c.dedicated;
        GameSetup.gameType = c.gameType;
        profile_PrepareSetup();
        EXPECT_EQ(GameSetup.maxPlayers, c.players) << c.maxPlayers << " " << c.dedicated << " " << c.gameType;
    }
}

TEST_F(MissionSetup, SinglePlayerOptionsComeFromTheProfileAndNetworkedOnesFromTheSettings) {
    PlayerProfile& p = *profile_Current;
    // The profile and the settings are given opposite values, so each result shows which of the
    // two it came from.
    p.noCharAbilities = 1;
    p.noCrossHairSpread = 1;
    p.positionIcons = 0;
    p.noWeaponDrops = 1;
    p.optionBits = 0x10;
    GameSettings.noCharAbilities = 0;
    GameSettings.noWeaponRecoil = 1;
    GameSettings.noCrossHairSpread = 0;
    GameSettings.gpsIcons = 1;
    GameSettings.droppedWeaponDisappear = 1;
    GameSettings.weaponMasks = 0x77;
    GameSettings.mpAttrib = 0x200;
    // In single player the profile's bits are added to those already there: 0x1 with 0x10 gives
    // 0x11.
    GameSetup.optionBits = 0x1;
    profile_PrepareSetup();
    EXPECT_EQ(GameSetup.noCharAbilities, 1);
    EXPECT_EQ(GameSetup.noWeaponRecoil, 0);
    EXPECT_EQ(GameSetup.noCrossHairSpread, 1);
    EXPECT_EQ(GameSetup.gpsIcons, 0);
    EXPECT_EQ(GameSetup.noDropWeapons, 1);
    // The settings ask for both of these, but in single player they stay 0.
    EXPECT_EQ(GameSetup.droppedWeaponDisappear, 0);
    EXPECT_EQ(GameSetup.weaponMasks, 0);
    EXPECT_EQ(GameSetup.optionBits, 0x11u);

    // The same record is prepared again, so every value from the first call must be overwritten.
    GameSetup.networked = 1;
    GameSetup.gameType = 1;
    profile_PrepareSetup();
    EXPECT_EQ(GameSetup.noCharAbilities, 0);
    EXPECT_EQ(GameSetup.noWeaponRecoil, 1);
    EXPECT_EQ(GameSetup.gpsIcons, 1);
    EXPECT_EQ(GameSetup.droppedWeaponDisappear, 1);
    EXPECT_EQ(GameSetup.weaponMasks, 0x77);
    // Networked, the bits are replaced, not added to: 0x200 stands alone and the 0x11 from before
    // is gone.
    EXPECT_EQ(GameSetup.optionBits, 0x200u);
}

TEST_F(MissionSetup, TheProfileGivesControlsViewsAndThePlayer) {
    PlayerProfile& p = *profile_Current;
    p.scopeScale = 100;
    // One entry of the flags is filled and selected by flagIndex; that single word is what the
    // mission gets.
    p.missionFlags[7] = 0xF0F0;
    p.flagIndex = 7;
    p.face = 0;
    p.reserved724 = 9;
    // The mouse is on if either device uses it: flight device 2 with targeting device 2 gives 0,
    // but with targeting device 1 it gives 1, as does flight device 3. Targeting set 0 on device 1
    // gives 6, set 1 on device 2 gives 4.
    struct Case {
        i32 viewSet, targetingSet, flightDevice, targetingDevice;
        i32 viewMode, showGun, targeting, mouse;
    } cases[] = {
        {0, 0, 1, 1, 0, 2, 6, 1},
        {1, 1, 2, 2, 0, 3, 4, 0},
        {2, 1, 3, 2, 1, 7, 4, 1},  // view set 2 keeps the settings' show-gun value
        {1, 0, 2, 1, 0, 3, 6, 1},
    };
    // 7 is a value that view sets 0 and 1 don't produce, so finding it shows that it was kept.
    GameSettings.showGun = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewSet);
        p.viewSet = c.viewSet;
        p.targetingSet = c.targetingSet;
        p.flightControlDevice = c.flightDevice;
        p.targetingDevice = c.targetingDevice;
        profile_PrepareSetup();
        EXPECT_EQ(GameSetup.viewMode, c.viewMode);
        EXPECT_EQ(GameSetup.showGun, c.showGun);
        EXPECT_EQ(GameSetup.targetingValue, c.targeting);
        EXPECT_EQ(GameSetup.mouseOn, c.mouse);
        EXPECT_EQ(GameSetup.targetingDeviceFlag, 1);
    }
    // The profile's 100 arrives 128 higher, while the mouse scale below is passed on as it is.
    EXPECT_EQ(GameSetup.scopeScale, 228);
    EXPECT_EQ(GameSetup.mouseScale, 128);
    EXPECT_EQ(GameSetup.missionFlags, 0xF0F0u);
    // Face 0 is a real choice: the id is one higher, and faceValue keeps the profile's number.
    EXPECT_EQ(GameSetup.faceId, 1);
    EXPECT_EQ(GameSetup.faceValue, 0);
    EXPECT_EQ(GameSetup.controlReserved, 9);
    EXPECT_EQ(GameSetup.scopeCrosshairsColor, 1);
    EXPECT_EQ(GameSetup.windowed, 0);
    EXPECT_EQ(GameSetup.character, 5);
    EXPECT_EQ(GameSetup.nameValid, 1);
    EXPECT_STREQ(GameSetup.playerName, "Pilot");  // no browser cookie names the player
    EXPECT_EQ(GameSetup.cookieLength, 0);
    EXPECT_EQ(GameSetup.cookieBuffer[0], 0);
    EXPECT_STREQ(GameSetup.macros[2], "Cover me!");
}

TEST_F(MissionSetup, TextsAreCutToTheirFieldsAndTitlesFallBack) {
    // The 31 characters fit and must arrive uncut, in the session name too. The passwords keep
    // their first 10.
    strcpy(GameSettings.gameName, "A game name of exactly 31 chars");
    strcpy(GameSettings.squadPassword, "squadpass-long");
    strcpy(GameSettings.redPassword, "red-password-15");
    strcpy(GameSettings.country, "usa");
    // 501 comes out as 65000, while the 30 used further down passes through unchanged.
    GameSettings.maxKills = 501;
    strcpy(GameSetup.missionPath, "m01.test.bms");
    profile_PrepareSetup();
    EXPECT_STREQ(GameSetup.gameName, "A game name of exactly 31 chars");
    EXPECT_STREQ(GameSetup.sessionName, GameSetup.gameName);
    EXPECT_STREQ(GameSetup.squadPassword, "squadpass-");
    EXPECT_STREQ(GameSetup.teamPasswords[0], "red-passwo");
    EXPECT_STREQ(GameSetup.country, "usa");
    EXPECT_EQ(GameSetup.killLimit, 65000);
    // The title is looked up by the path's part before the first dot, m01. With no text for it,
    // the fallback puts the key between question marks, while the short title takes the file name
    // whole.
    EXPECT_STREQ(GameSetup.missionTitle, "??m01??");
    EXPECT_STREQ(GameSetup.shortTitle, "m01.test.bms");
    EXPECT_EQ(GameSetup.missionTextTable, nullptr);
    GameSettings.maxKills = 30;
    // With no closing zero in the path, the copy has to stop at a limit of its own: 31 characters
    // for the short title and 36 for the title's key, which the four question marks bring to 40.
    memset(GameSetup.missionPath, 'x', sizeof GameSetup.missionPath);  // no end inside the field
    profile_PrepareSetup();
    EXPECT_EQ(GameSetup.killLimit, 30);
    EXPECT_EQ(std::string(GameSetup.shortTitle), std::string(31, 'x'));
    EXPECT_EQ(std::string(GameSetup.missionTitle), "??" + std::string(36, 'x') + "??");
}

// The content tool's source: a dump builds the same bytes for any file, the bytes no
// field names are shown by offset, and a bad source names its line.
TEST_F(Profiles, ADumpOfAnyFileBuildsItAgainAndNamesItsUnnamedBytes) {
    // Raw lines set bytes by their offset in the record. Of the last one, 00 00 AB at 1064, only
    // the AB comes back, as raw 1066, because leading zero bytes aren't shown and the offset moves
    // on by two. The codes #300 and #3 stand for inputs without a name.
    writeProfiles(
        "name = \"Named\"\nmacro0 = \"a\\\"quote\\\\ and \\x01\"\nraw 28 = 01 02\nraw 11600 = FF\n"
        "binding 3 = row 140 id 140 key #300 mouse #3 name \"x\"\nraw 1064 = 00 00 AB\n");
    std::string text = dump();
    for (const char* line :
         {"raw 28 = 01 02", "raw 11600 = FF", "raw 1066 = AB", "macro0 = \"a\\\"quote\\\\ and \\x01\"",
          "binding 3 = row 140 id 140 key #300 mouse #3 name \"x\""})
        EXPECT_TRUE(has(text, line)) << line << "\n" << text;

    // Every byte of a file, the header, trailer and what follows it included.
    std::string bytes = "FPBC0024";
    // A fixed seed gives the same bytes in each run, so a failure can be repeated. The unsigned
    // arithmetic may wrap without harm, and the low 16 bits are shifted out.
    u32 seed = 12345;
    // Two records and 11 bytes follow the 8-byte header: 8 of the 11 are read as the trailer and 3
    // as the tail. The tool therefore has to take a file with a number of profiles other than
    // five.
    for (u32 i = 0; i < 2 * PROFILE_RECORD_SIZE + 11; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(seed >> 16));
    }
    ASSERT_TRUE(test_WriteFile(file(), bytes));
    text = dump();
    EXPECT_NE(text.find("trailer = "), std::string::npos);
    EXPECT_NE(text.find("tail = "), std::string::npos);
    ASSERT_TRUE(test_WriteFile(work.dir.file("dump.txt"), text));
    std::string log, again = work.dir.file("again.sav");
    ASSERT_EQ(test_RunDataTool("profile build \"" + work.dir.file("dump.txt") + "\" \"" + again + "\"", &log), 0)
        << log;
    // The bytes are arbitrary, so texts without an end and values out of range must pass through
    // the source unchanged, unlike in profile_Load.
    EXPECT_EQ(test_ReadFile(again), bytes);

    // This length includes the header, so the one record in it is 8 bytes short.
    ASSERT_TRUE(test_WriteFile(file(), bytes.substr(0, PROFILE_RECORD_SIZE)));
    EXPECT_EQ(test_RunDataTool("profile dump \"" + file() + "\"", &log), 1);
    EXPECT_NE(log.find("too short to hold a profile"), std::string::npos) << log;
}

TEST_F(Profiles, SourceErrorsNameTheLine) {
    // The number in brackets is the line of the source, and it leads the expected text so that a
    // right message on a wrong line fails. 4294967296 is one more than 32 bits hold, the long name
    // has 17 characters for a field of 16, and a repeated slot is reported at its second line. The
    // last case concerns the whole source and names no line.
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"[Profile 1]\n", "(1): the profiles are numbered 0, 1, ... in order"},
        {"name = \"x\"\n", "(1): unknown file key"},
        {"magic = \"FPB\"\n[Profile 0]\n", "(1): the text must have exactly the field's bytes"},
        {"[Profile 0]\nname = \"0123456789abcdefg\"\n", "(2): the text is longer than its field"},
        {"[Profile 0]\nface = x\n", "(2): not a number"},
        {"[Profile 0]\nface = 4294967296\n", "(2): a number outside its field"},
        {"[Profile 0]\nspeed = 1\n", "(2): unknown field"},
        {"[Profile 0]\nbinding 175 = row 1 id 1\n", "(2): a binding slot is 0..174"},
        {"[Profile 0]\nbinding 1 = id 1\n", "(2): a binding needs its row and id"},
        {"[Profile 0]\nbinding 1 = row 1 id 1 key F25\n", "(2): not a key identifier or #code"},
        {"[Profile 0]\nbinding 1 = row 1 id 1 mouse LEFT\n", "(2): not a mouse input or #value"},
        {"[Profile 0]\nbinding 1 = row 1 id 1\nbinding 1 = row 2 id 2\n", "(3): the binding slot appears twice"},
        {"[Profile 0]\nraw 11863 = 01 02\n", "(2): the bytes run past the record"},
        {"[Profile 0]\nname = \"open\n", "(2): a text needs its closing"},
        {"[Profile 0]\nface = 1 2\n", "(2): unexpected text after the value"},
        {"; nothing\n", "no [Profile 0] section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::string src = work.dir.file("bad.txt"), log;
        ASSERT_TRUE(test_WriteFile(src, c.source));
        EXPECT_EQ(test_RunDataTool("profile build \"" + src + "\" \"" + work.dir.file("bad.bin") + "\"", &log), 1);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        // Looked at after every case, so an output file left by one bad source is reported under
        // that source.
        EXPECT_FALSE(std::filesystem::exists(work.dir.file("bad.bin")));
    }
}

}  // namespace
