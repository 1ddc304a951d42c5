// The front end over small menus of its own screens: a fresh profile's way to the new
// game through the basic controls, the mission list of the archive and the folder, the
// briefing, the start and the way back through "Post Menu"; the saves list; accept and
// back; leaving with a web page; the update wizard; the menus' sound and music.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/music.h"
#include "core/file.h"
#include "core/pff.h"
#include "core/sys.h"
#include "core/util.h"
#include "fe_fixture.h"
#include "shell/config.h"
#include "shell/fe.h"
#include "shell/fesnd.h"
#include "shell/gamesetup.h"
#include "shell/loadgame.h"
#include "shell/newgame.h"
#include "shell/profile.h"
#include "shell/shell_hooks.h"
#include "shell/vidtest.h"
#include "shell/main.h"
#include "net/net_hooks.h"
#include "world/hookrec.h"

namespace {

// Keeps a path with spaces in it a single argument of the tool's command line.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Startup -> NewGame (three list buttons, a briefing with its bar, the start), the basic
// controls, the saves.
const char kScreens[] =
    "wnd name=Start\n"
    "button name=ToNew window=Start image=Btn activate=change_screen x=0 y=0 param1=NewGame\n"
    "button name=ToLoad window=Start image=Btn activate=change_screen x=0 y=40 param1=LoadGame\n"
    "screen name=Startup type=WINDOW window=Start\n"
    "wnd name=New\n"
    "button name=Mis0 window=New image=Btn activate=newgame_SelMisson x=0 y=0 "
    "param1=0 param2=Briefing\n"
    "button name=Mis1 window=New image=Btn activate=newgame_SelMisson x=0 y=40 "
    "param1=1 param2=Briefing\n"
    "button name=Mis2 window=New image=Btn activate=newgame_SelMisson hoverout=newgame_HoverOut x=0 y=80 "
    "param1=2 param2=Briefing\n"
    "button name=MUp window=New image=Arrow activate=ScrollMisUp x=200 y=0 param1=Mis\n"
    "button name=MDn window=New image=Arrow activate=ScrollMisDown x=200 y=200 param1=Mis\n"
    "text name=Briefing window=New string=LONG font=Body align=MULTI_LEFT x=300 y=0 width=200 height=160\n"
    "button name=BUp window=New image=Arrow activate=briefing_adjust x=520 y=0 param1=-5 param2=Briefing\n"
    "button name=BDn window=New image=Arrow activate=briefing_adjust x=520 y=200 param1=5 param2=Briefing\n"
    "button name=Go window=New image=Btn activate=newgame_Start x=0 y=300\n"
    "screen name=NewGame type=WINDOW window=New\n"
    "screen name=NewGame type=INITDATA callback=initnewgame data=Mis\n"
    "screen name=NewGame type=UNINITDATA callback=uninitnewgame\n"
    "screen name=NewGame type=SCROLL bar=MisBar first=MUp second=MDn visible=3 thumb=White frame=Grey "
    "callback=newgame_scroll kept=Mis\n"
    "screen name=NewGame type=SCROLL bar=BriefBar first=BUp second=BDn visible=1 thumb=White frame=Grey "
    "callback=briefing_scroll kept=Briefing\n"
    "wnd name=Ctl\n"
    "button name=Accept window=Ctl image=Btn activate=menus_accept x=0 y=0 param1=Startup param2=OPT_BasControls\n"
    "button name=Back window=Ctl image=Btn activate=menus_Back x=0 y=40 param1=OPT_BasControls "
    "param2=OPT_BasControls\n"
    "screen name=OPT_BasControls type=WINDOW window=Ctl\n"
    "screen name=OPT_BasControls type=INITDATA callback=init_controls\n"
    "wnd name=Load\n"
    "button name=Save0 window=Load image=Btn activate=loadgame_slct group=5 x=0 y=0\n"
    "button name=Save1 window=Load image=Btn activate=loadgame_slct group=5 x=0 y=40\n"
    "button name=Save2 window=Load image=Btn activate=loadgame_slct group=5 x=0 y=80\n"
    "button name=Save3 window=Load image=Btn activate=loadgame_slct group=5 x=0 y=120\n"
    "button name=Del window=Load image=Btn activate=loadgame_del group=-5 x=200 y=0 param1=Save\n"
    "button name=Play window=Load image=Btn activate=loadgame_play group=-5 x=200 y=40\n"
    "screen name=LoadGame type=WINDOW window=Load\n"
    "screen name=LoadGame type=INITDATA callback=initloadgame data=Save\n";

// The briefing of the archive mission: forty numbered sentences.
std::string longBriefing() {
    // Has to wrap to many more lines than the 160 pixel high text field shows, or the scroll tests
    // would have nothing to scroll. The trailing space is dropped so that the text read back from
    // the compiled table compares equal.
    std::string s;
    for (int i = 1; i <= 40; ++i) s += "Step " + std::to_string(i) + " of the raid. ";
    s.pop_back();
    return s;
}

class FrontEndFlow : public FrontEnd {
protected:
    // With an archive mounted the menus come from it, as in the game.
    std::string menuFiles() {
        std::string out;
        for (const char* f : {"ravero.mnu", "mnutext.bin", "small.fnt", "btn.tga", "arrow.tga", "KXMUSIC.SBF", "KXMUSIC.BIN"})
            out += " " + quoted(dir.file(f));
        return out;
    }
    // The order matters. The menu and music files are made first because they go into the archive,
    // the archive is packed from loose files, and those that must come from it alone are then
    // deleted. The folder's missions are written last, after the archive is mounted, so they
    // cannot end up inside it.
    void SetUp() override {
        FrontEnd::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(menu(kScreens));
        ASSERT_NO_FATAL_FAILURE(music());
        Audio_Initialised = 1;  // the music player's files, without a sound device
        // The archive: a mission with a title and a long briefing, and a table of the
        // folder mission's name that the folder's own file must win over.
        ASSERT_NO_FATAL_FAILURE(bms("[Header]\nname = \"Raid\"\n", "raid.bms"));
        ASSERT_NO_FATAL_FAILURE(strtab("[Info]\nTITLE = Archive Raid\nBRIEFING = " + longBriefing() + "\n", "raid.bin"));
        // This table is packed and its loose copy deleted; a different patrol.bin is written to
        // the folder further down. A list that shows "Wrong Table" has read the archive's.
        ASSERT_NO_FATAL_FAILURE(strtab("[Info]\nTITLE = Wrong Table\n", "patrol.bin"));
        // The header flag keeps this mission out of the list, which is why the archive adds one
        // entry and not two.
        ASSERT_NO_FATAL_FAILURE(bms("[Header]\nname = \"Hidden\"\nflags = 0x800000\n", "hidden.bms"));
        std::string log;
        ASSERT_EQ(test_RunDataTool("pff create " + quoted(dir.file("game.pff")) + " " + quoted(dir.file("raid.bms")) +
                                       " " + quoted(dir.file("raid.bin")) + " " + quoted(dir.file("patrol.bin")) +
                                       " " + quoted(dir.file("hidden.bms")) + menuFiles(),
                                   &log),
                  0)
            << log;
        // Without this the folder scan would find raid.bms and hidden.bms a second time as loose
        // missions.
        for (const char* f : {"raid.bms", "raid.bin", "patrol.bin", "hidden.bms", "ravero.mnu"}) unlink(dir.file(f).c_str());
        archive = pff_Open("game.pff");
        ASSERT_NE(archive, nullptr);
        file_MountArchive(0, archive);
        // The folder: a mission with its own table, one without, one with a bad header
        // and one whose name is too long for the set-up.
        ASSERT_NO_FATAL_FAILURE(bms("[Header]\nname = \"Patrol\"\n", "patrol.bms"));
        ASSERT_NO_FATAL_FAILURE(strtab("[Info]\nTITLE = Folder Patrol\nBRIEFING = Fly the river.\n", "patrol.bin"));
        // The scan cannot read a title from this one, so its label falls back to the file name
        // without the extension.
        ASSERT_TRUE(test_WriteFile(dir.file("junk.bms"), "not a mission"));
        ASSERT_TRUE(test_WriteFile(dir.file("a_mission_name_far_too_long_to_start.bms"), "x"));
    }
    // The front-end music: one silent track and a script that plays it.
    void music() {
        // The track is 16000 zero bytes, which is silence, wrapped in a WAV header so that the
        // data tool can pack it.
        std::string pcm(4000 * 4, '\0'), w = "RIFF";
        auto u32le = [&](u32 v) {
            for (int i = 0; i < 4; ++i) w.push_back(static_cast<char>(v >> (8 * i)));
        };
        // A RIFF size counts what follows the field itself: 36 bytes of headers and the 16000 of
        // samples make 16036.
        u32le(36 + static_cast<u32>(pcm.size()));
        w += "WAVEfmt ";
        const u8 fmt[] = {16, 0, 0, 0, 1, 0, 2, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 1, 0, 4, 0, 16, 0};
        w.append(reinterpret_cast<const char*>(fmt), sizeof fmt);
        w += "data";
        u32le(static_cast<u32>(pcm.size()));
        w += pcm;
        ASSERT_TRUE(test_WriteFile(dir.file("t.wav"), w));
        ASSERT_TRUE(test_WriteFile(dir.file("m.txt"), "format ima\ntrack t t.wav\n"));
        // The script's second state plays the track and jumps back to itself, so the music does
        // not run out during a test.
        ASSERT_TRUE(test_WriteFile(dir.file("m.scr"), "script kxmusic\n  locals 64\n  globals 8\n  state main next\n"
                                                      "  initial main\n\nnext:\n  playb 0\n  jmp next\n"));
        std::string log;
        ASSERT_EQ(test_RunDataTool("sbf pack " + quoted(dir.file("m.txt")) + " " + quoted(dir.file("KXMUSIC.SBF")), &log), 0)
            << log;
        ASSERT_EQ(test_RunDataTool("scr pack " + quoted(dir.file("m.scr")) + " " + quoted(dir.file("KXMUSIC.BIN")), &log), 0)
            << log;
    }
    // The music stops while the audio flag is still set, and the archive is unmounted before it is
    // closed, so that no mounted slot refers to a closed archive. The pointer is null when set-up
    // failed before opening it.
    void TearDown() override {
        fesnd_StopMusic();
        Audio_Initialised = 0;
        file_UnmountArchive(0);
        if (archive) pff_Close(archive);
        FrontEnd::TearDown();
    }
    // The name must be a button of the menu that is currently built; the result is not checked for
    // null.
    std::string label(const char* name) { return mnu_FindButton(name)->label; }
    // Looked up anew on each use, because ending the main menu empties the menu lists and the next
    // start builds them again.
    MnuText* briefing() { return mnu_FindText("Briefing"); }

    PffArchive* archive = nullptr;
};

TEST_F(FrontEndFlow, NewGameGoesThroughTheControlsListsMissionsAndComesBackAfterTheMission) {
    fe_MainMenuStart();
    EXPECT_EQ(fe_Active, 1u);
    std::string log;
    // Joined here so that a menu that failed to build prints its messages with the failed check.
    for (const std::string& m : messages) log += m + "\n";
    ASSERT_NE(mnu_QuietFindWindow("Start"), nullptr) << log;
    EXPECT_TRUE(mnu_FindWindow("Start")->open);

    // A fresh profile has no basic controls: the new game waits for them.
    clickButton("ToNew");
    EXPECT_EQ(screen(), "OPT_BasControls");
    EXPECT_EQ(fe_ControlsFirst, 1u);
    ASSERT_NE(profile_Current, nullptr);
    EXPECT_NE(profile_Current->controlsSet, 0) << "the controls screen marks them chosen";
    // The button's param1 names Startup, yet the screen that follows is NewGame: the pending new
    // game, flagged by fe_ControlsFirst, takes precedence and the flag is then cleared.
    clickButton("Accept");
    EXPECT_EQ(fe_ControlsFirst, 0u);
    EXPECT_EQ(screen(), "NewGame");
    // Accepting is what writes the settings and the profiles to disk; the folder starts without
    // either file.
    EXPECT_TRUE(test_ReadFile(dir.file("kx.cfg")).size() > 0);
    EXPECT_TRUE(test_ReadFile(dir.file("kxplyr.sav")).size() > 0);

    // The archive's mission, then the folder's, by title; the folder mission's table is
    // its own file; a bad header lists by name; the flagged and the long name are not.
    ASSERT_EQ(fe_ListCount, 3u);
    EXPECT_EQ(label("Mis0"), "Archive Raid");
    EXPECT_EQ(label("Mis1"), "junk");
    EXPECT_EQ(label("Mis2"), "Folder Patrol");
    EXPECT_TRUE(messageSeen("a_mission_name_far_too_long_to_start.bms"));
    EXPECT_EQ(stateOf("Go"), MNU_STATE_DISABLED) << "nothing chosen yet";
    EXPECT_STREQ(briefing()->text, "Select a mission");

    // The briefing shows and scrolls.
    clickButton("Mis0");
    // Compared without regard to case, since the path comes from the archive's directory here. The
    // loose mission further down is compared exactly.
    EXPECT_TRUE(util_EqualNoCase(GameSetup.missionPath, "raid.bms")) << GameSetup.missionPath;
    EXPECT_EQ(GameSetup.looseMission, 0u);
    EXPECT_EQ(briefing()->text, longBriefing());
    // Wraps the text with the field's own font, size and scale, so that the expected scroll range
    // is worked out the same way as the drawn lines.
    u32 total = 0, fitting = 0;
    mnu_WrapLines(briefing()->text, briefing()->font, briefing()->width, briefing()->height, briefing()->scale, &total,
                  &fitting);
    // Leaves room for two full steps of 5 lines, so that the clicks below are not stopped by the
    // end of the text.
    ASSERT_GT(total, fitting + 10);
    MnuScrollBar* bar = mnu_FindScrollBar("BriefBar");
    EXPECT_EQ(bar->highest, static_cast<i32>(total - fitting));
    // The bar's buttons carry steps of 5 and -5 in param1. Down, down, up gives 5, 10 and 5 again.
    clickButton("BDn");
    EXPECT_EQ(briefing()->skipLines, 5u);
    clickButton("BDn");
    clickButton("BUp");
    EXPECT_EQ(briefing()->skipLines, 5u);
    // A briefing shown is no field to type into.
    mnu_ActivateTextEntry("Briefing");
    EXPECT_EQ(mnu_State.entry, nullptr);
    EXPECT_EQ(stateOf("Go"), MNU_STATE_NORMAL);

    // Choosing another mission resets the scroll: the short briefing would otherwise open 5 lines
    // down and show nothing.
    clickButton("Mis2");
    EXPECT_STREQ(GameSetup.missionPath, "patrol.bms");
    EXPECT_EQ(GameSetup.looseMission, 1u);
    EXPECT_STREQ(briefing()->text, "Fly the river.");
    EXPECT_EQ(briefing()->skipLines, 0u);
    // Leaving a mission button with the pointer brings the prompt back.
    moveTo(799, 599);
    frames();
    EXPECT_STREQ(briefing()->text, "Select a mission");

    // Start: the stand-in shows the mission's title; the menus end.
    clickButton("Go");
    EXPECT_EQ(fe_Leaving, 1u);
    EXPECT_EQ(mode_GetPending(), &gameloop_Mode);
    EXPECT_EQ(GameSetup.gameType, GAMESETUP_GAME_TYPE_SINGLE);
    EXPECT_EQ(GameSetup.loadGameRequest, 0);
    EXPECT_EQ(GameSetup.authority, 1u);
    EXPECT_EQ(GameSetup.maxPlayers, 1);
    // The frame reports 1 because the front end is leaving. The end then has to run before the
    // mission mode starts; it frees the menus, as the empty button list shows.
    EXPECT_EQ(fe_MainMenuFrame(), 1u);
    fe_MainMenuEnd();
    EXPECT_EQ(fe_Active, 0u);
    EXPECT_EQ(mnu_ListCount(&mnu_Buttons), 0u);

    // No mode loop runs in this test, so the switch is made by hand: set the current mode, then
    // call its start, frame, draw and end in turn.
    mode_Current = &gameloop_Mode;
    gameloop_Mode.start();
    // The title comes from the folder's patrol.bin, so the choice of the loose table still holds
    // after the menus are gone.
    EXPECT_STREQ(gameloop_Title, "Folder Patrol");
    draw();  // the stand-in draws its screen
    gameloop_Mode.draw();
    // Escape opens the quit prompt; its yes letter ends the mission.
    typeKey(PL_SC_ESCAPE);
    EXPECT_EQ(gameloop_Mode.frame(), 0u);
    EXPECT_EQ(OverlayFlags.quitPrompt, 1u);
    gameloop_Mode.draw();
    typeKey(PL_SC_Y);
    EXPECT_EQ(gameloop_Mode.frame(), 1u);
    gameloop_Mode.end();
    EXPECT_EQ(gameloop_GameState, 1u);
    EXPECT_EQ(mode_GetPending(), &fe_PostMenuMode);

    // "Post Menu": the menus again, the way the mission ended for the music, then the
    // remembered screen.
    mode_Current = &fe_PostMenuMode;
    // The fixture's volume of 255 means no music, so it is lowered here to let the menu music
    // start and its variables be read.
    GameSettings.musicVolume = 200;
    EXPECT_EQ(fe_PostMenuFrame(), 1u);
    EXPECT_EQ(fesnd_MusicActive, 1u);
    EXPECT_EQ(mode_GetPending(), &fe_MainMenuMode);
    EXPECT_EQ(music_GetVar(0), 1);
    // Variable 2 tells the script how the mission ended: 2 after game state 1, as here, and 1
    // after state 0, as in the next test.
    EXPECT_EQ(music_GetVar(2), 2);
    EXPECT_EQ(GameSetup.networked, 0u);
    mode_Current = &fe_MainMenuMode;
    // The screen stack survives the mission, so the start reopens NewGame and its init callback
    // scans and fills the list again.
    fe_MainMenuStart();
    EXPECT_EQ(screen(), "NewGame");
    EXPECT_TRUE(mnu_FindWindow("New")->open);
    EXPECT_EQ(label("Mis2"), "Folder Patrol");
}

TEST_F(FrontEndFlow, AMissionEndedOtherwiseTellsTheMusicSo) {
    gameloop_GameState = 0;
    GameSettings.musicVolume = 200;
    EXPECT_EQ(fe_PostMenuFrame(), 1u);
    EXPECT_EQ(music_GetVar(2), 1);
    // Quitting the program from the mission goes nowhere.
    gameloop_GameState = 2;
    // State 2 still ends the post-menu frame, but with no pending mode, and that leaves the
    // program nothing to go on to.
    EXPECT_EQ(fe_PostMenuFrame(), 1u);
    EXPECT_EQ(mode_GetPending(), nullptr);
}

TEST_F(FrontEndFlow, TheMissionListScrollsAndPagesPastTheEndAreEmpty) {
    // Six empty mission files join the three that the fixture already lists, making nine.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(test_WriteFile(dir.file("m" + std::to_string(i) + ".bms"), ""));
    profile_Load();
    // Marks the basic controls as chosen, so that ToNew opens the mission list at once instead of
    // the controls screen.
    profile_Current->controlsSet = 1;
    fe_Started = 1;
    ASSERT_EQ(fe_Start(), 1);
    fe_MainMenuStart();
    clickButton("ToNew");
    ASSERT_EQ(screen(), "NewGame");
    ASSERT_EQ(fe_ListCount, 9u);  // raid, then junk, m0..m5, patrol by name
    EXPECT_EQ(label("Mis0"), "Archive Raid");
    MnuScrollBar* bar = mnu_FindScrollBar("MisBar");
    // Nine entries with three visible leave 9 - 3 = 6 as the highest first entry.
    EXPECT_EQ(bar->highest, 6);
    // Two clicks more than the range has, so the position must stop at 6.
    for (int i = 0; i < 8; ++i) clickButton("MDn");
    EXPECT_EQ(fe_ScrollPos, 6);
    EXPECT_EQ(label("Mis2"), "Folder Patrol");
    // The buttons' entries follow the scroll: the first shows entry 6.
    clickButton("Mis0");
    // Counting from 0, the list is raid, junk, m0 to m5, patrol; entry 6 is therefore m4.
    EXPECT_STREQ(GameSetup.missionPath, "m4.bms");
    // A page that runs out of entries shows empty, disabled buttons.
    fe_ListCount = 7;
    fe_FillListButtons(fe_ScrollPos, "Mis");
    EXPECT_EQ(label("Mis1"), "");
    // A value of 0 asks the button to update its state without choosing anything.
    mnu_FindButton("Mis1")->activate(mnu_FindButton("Mis1"), 0);
    EXPECT_EQ(stateOf("Mis1"), MNU_STATE_DISABLED);
    // The last two entries are still in the list, so the true count goes back before the teardown.
    fe_ListCount = 9;
}

TEST_F(FrontEnd, SavesListNewestFirstAndDeleteRemovesTheChosenOne) {
    ASSERT_NO_FATAL_FAILURE(menu(kScreens));
    // Writes a 340 byte header followed by filler. The header's size is stored low byte first at
    // its start, the tag follows at offset 4 and the save's name is copied in at offset 44, where
    // the zero fill ends it.
    auto save = [&](const std::string& file, const std::string& name, time_t when) {
        std::string h(340, '\0');
        h[0] = static_cast<char>(340 & 0xFF);
        h[1] = static_cast<char>(340 >> 8);
        memcpy(&h[4], "sfdm", 4);
        memcpy(&h[44], name.data(), name.size());
        ASSERT_TRUE(test_WriteFile(dir.file(file), h + std::string(100, 'x')));
        // Where the file system keeps no birth time, the last write stands for it.
        struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, dir.file(file).c_str(), times, 0), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // distinct birth times
    };
    // The files are made in the order b, c, d, a, so newest first reads a, d, c, b. Sorting by
    // name in either direction would give something else.
    save("b.bmx", "Oldest", 1000);
    save("c.bmx", "Middle", 2000);
    ASSERT_TRUE(test_WriteFile(dir.file("d.bmx"), "short"));  // no save: listed without a name
    save("a.bmx", "Newest of all the saves here", 4000);
    profile_Load();
    profile_Current->controlsSet = 1;
    fe_Started = 1;
    ASSERT_EQ(fe_Start(), 1);
    fe_MainMenuStart();
    clickButton("ToLoad");
    ASSERT_EQ(fe_ListCount, 4u);
    EXPECT_EQ(fe_BackParam, 4);
    EXPECT_EQ(mnu_FindButton("Save0")->label, std::string("Newest of all the saves"));  // 23 characters
    EXPECT_EQ(mnu_FindButton("Save1")->label, std::string(""));                         // d.bmx
    EXPECT_EQ(mnu_FindButton("Save2")->label, std::string("Middle"));
    EXPECT_EQ(mnu_FindButton("Save3")->label, std::string("Oldest"));

    // Nothing chosen: playing does nothing.
    loadgame_play(mnu_FindButton("Play"), 1);
    EXPECT_NE(mode_GetPending(), &gameloop_Mode);
    EXPECT_EQ(fe_Leaving, 0u);

    clickButton("Save2");
    EXPECT_EQ(fe_List[2].selected, 1u);
    clickButton("Del");
    // Reading a missing file gives an empty string, so this shows that c.bmx is gone and the next
    // line that a.bmx is not.
    EXPECT_EQ(test_ReadFile(dir.file("c.bmx")), "");
    EXPECT_NE(test_ReadFile(dir.file("a.bmx")), "");
    ASSERT_EQ(fe_ListCount, 3u);
    // The list closes up after the deletion: the oldest save moves from the fourth button to the
    // third, and the fourth is left empty.
    EXPECT_EQ(mnu_FindButton("Save2")->label, std::string("Oldest"));
    EXPECT_EQ(mnu_FindButton("Save3")->label, std::string(""));

    // A save deleted behind the list's back cannot be chosen.
    unlink(dir.file("b.bmx").c_str());
    // Entry 2 is b.bmx, whose file has just been removed. The click must leave no entry selected,
    // not even a previous one.
    clickButton("Save2");
    for (u32 i = 0; i < fe_ListCount; ++i) EXPECT_EQ(fe_List[i].selected, 0u) << i;

    clickButton("Save0");
    clickButton("Play");
    EXPECT_STREQ(GameSetup.saveName, "a.bmx");
    EXPECT_EQ(GameSetup.loadGameRequest, 1);
    EXPECT_EQ(mode_GetPending(), &gameloop_Mode);
    EXPECT_EQ(fe_Leaving, 1u);
    // A load leaves no screen to reopen: the menus start over at Startup.
    fe_MainMenuEnd();
    fe_Start();  // as "Post Menu" does
    fe_MainMenuStart();
    EXPECT_EQ(mode_StackTop, 0);
    EXPECT_TRUE(mnu_FindWindow("Start")->open);
}

// The entry with time 9 comes first and the two with time 5 keep their order, 0 before 2. An
// unstable sort could swap them and make the list change between scans.
TEST_F(FrontEnd, SavesOfEqualTimeKeepTheirScanOrder) {
    fe_ListCount = 3;
    const u64 times[3] = {5, 9, 5};
    for (u32 i = 0; i < 3; ++i) {
        fe_List[i] = SaveListEntry{};
        fe_List[i].created = times[i];
        snprintf(fe_List[i].path, sizeof fe_List[i].path, "%u", i);
    }
    fe_SortSaves(3);
    EXPECT_STREQ(fe_List[0].path, "1");
    EXPECT_STREQ(fe_List[1].path, "0");
    EXPECT_STREQ(fe_List[2].path, "2");
}

TEST_F(FrontEnd, BackRereadsTheSettingsAndProfiles) {
    ASSERT_NO_FATAL_FAILURE(menu(kScreens));
    fe_MainMenuStart();
    mode_ChangeScreen("OPT_BasControls");
    GameSettings.musicVolume = 200;
    snprintf(profile_Current->name, sizeof profile_Current->name, "Kept");
    // Accept stores volume 200 and the name "Kept" on disk. The values set after it exist in
    // memory alone, so they are lost when Back reads the files again.
    clickButton("Accept");
    GameSettings.musicVolume = 17;
    snprintf(profile_Current->name, sizeof profile_Current->name, "Dropped");
    mode_ChangeScreen("OPT_BasControls");
    clickButton("Back");
    EXPECT_EQ(GameSettings.musicVolume, 200);
    EXPECT_STREQ(profile_Current->name, "Kept");
    // This comparison minds the case: Back leaves the name in lower case, although the menu source
    // spells it Startup.
    EXPECT_EQ(screen(), "startup");
}

TEST_F(FrontEnd, LeavingWithAWebPageKeepsItForAfterTheShutdown) {
    struct Case {
        const char* param;
        u32 flag;
        const char* address;
    };
    // The number in the parameter counts from 1, so goto_web2 is page index 1, and case does not
    // matter. A parameter without the goto_ part just leaves the game, with no page kept.
    const Case cases[] = {{"goto_web2", 1, fe_WebPages[1]}, {"GOTO_WEB1", 1, fe_WebPages[0]}, {"web3", 0, ""}};
    for (const Case& c : cases) {
        // Cleared before each case, because the last one expects no page and would otherwise find
        // the previous case's.
        fe_WebPageFlag = 0;
        fe_WebAddress[0] = 0;
        fe_Leaving = 0;
        MnuButton b{};
        snprintf(b.param1, sizeof b.param1, "%s", c.param);
        EXPECT_EQ(game_exit(&b, 2), 0);
        EXPECT_EQ(fe_Leaving, 1u) << c.param;
        EXPECT_EQ(mode_GetPending(), nullptr);
        EXPECT_EQ(fe_WebPageFlag, c.flag) << c.param;
        EXPECT_STREQ(fe_WebAddress, c.address) << c.param;
    }
    MnuButton off{};
    snprintf(off.param1, sizeof off.param1, "DISABLE");
    // With a value of 0 the action is a state query: DISABLE greys the button out and the game is
    // not left.
    game_exit(&off, 0);
    EXPECT_EQ(off.state, MNU_STATE_DISABLED);
}

TEST_F(FrontEnd, AMissingTextShowsItsKeyBetweenQuestionMarks) {
    EXPECT_STREQ(fe_Text(nullptr, "Menu", "CS_DEFAULTNAME"), "??CS_DEFAULTNAME??");
}

// ---- the update wizard ----------------------------------------------------------------------

class UpdateWizard : public FrontEnd {
protected:
    // A wizard script beside nothing: fe_UpdateProgram names it.
    void wizard(const std::string& body) {
        // The script appends its arguments to runs.txt before the given body runs, so the file
        // holds one line for each start, even when the body fails or ends early.
        const std::string path = dir.file("wizard.sh");
        ASSERT_TRUE(test_WriteFile(path, "#!/bin/sh\necho \"$@\" >> \"" + dir.file("runs.txt") + "\"\n" + body));
        // The script is started as a program, which needs the execute permission.
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        snprintf(fe_UpdateProgram, sizeof fe_UpdateProgram, "%s", path.c_str());
    }
    std::vector<std::string> runs() {
        std::vector<std::string> out;
        std::string all = test_ReadFile(dir.file("runs.txt"));
        for (size_t p = 0; p < all.size();) {
            size_t e = all.find('\n', p);
            // A last line without a newline still counts as a run.
            if (e == std::string::npos) e = all.size();
            out.push_back(all.substr(p, e - p));
            p = e + 1;
        }
        return out;
    }
};

u32 g_nested = 0;
// Acts as a second press of the update button from inside the first one's wait. The counter proves
// that the message arrived, since a second press that is ignored leaves no other trace.
LRESULT pressAgain(HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_USER + 77) {
        ++g_nested;
        update_game(nullptr, 1);
    }
    return 0;
}

TEST_F(UpdateWizard, OneThatEndsRunsOnceAndTheGameGoesOn) {
    wizard("echo checked\nexit 3\n");
    g_nested = 0;
    // A second press while the wizard runs (the wait pumps the window's messages).
    sys_SetMessageHook(pressAgain);
    // Posted before the call, because update_game does not return until the wizard ends; the
    // message is taken from the queue during that wait.
    PostMessage(SysSettings.mainWindow, WM_USER + 77, 0, 0);
    EXPECT_EQ(update_game(nullptr, 1), 0);
    sys_SetMessageHook(nullptr);
    EXPECT_EQ(g_nested, 1u);
    const std::vector<std::string> r = runs();
    // The hook was entered once, yet the script ran once in total: fe_UpdateRunning guards against
    // starting a second wizard.
    ASSERT_EQ(r.size(), 1u);
    // The wizard receives the game's process id first, which lets it find the game and close it,
    // and then its two switches.
    EXPECT_EQ(r[0], std::to_string(getpid()) + " /force /log");
    // The wizard's output is redirected to this file. Its exit code of 3 does not disturb the
    // game, which goes on as before.
    EXPECT_EQ(test_ReadFile(dir.file("$$TMPEXE.$$")), "checked\n");
    EXPECT_EQ(fe_UpdateRunning, 0u);
    EXPECT_EQ(SysSettings.windowDestroyed, 0u);
    // Pressed again afterwards, it runs again.
    update_game(nullptr, 1);
    EXPECT_EQ(runs().size(), 2u);
}

TEST_F(UpdateWizard, OneThatClosesTheGameEndsTheWait) {
    // The wizard asks the game's window to close (SIGTERM), then goes on installing.
    wizard("kill -TERM \"$1\"\nsleep 1\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(update_game(nullptr, 1), 0);
    // A generous bound that catches a wait that hangs without depending on the machine's speed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(SysSettings.windowDestroyed, 1u);
    EXPECT_EQ(fe_UpdateRunning, 1u) << "the window is not restored";
    EXPECT_EQ(fe_Frame(), 1u) << "the menus end";
    EXPECT_EQ(mode_GetPending(), nullptr);
}

TEST_F(UpdateWizard, AWizardThatCannotStartLeavesTheGameAsItWas) {
    snprintf(fe_UpdateProgram, sizeof fe_UpdateProgram, "%s", dir.file("no-such-wizard").c_str());
    EXPECT_EQ(update_game(nullptr, 1), 0);
    EXPECT_EQ(fe_UpdateRunning, 0u);
    // The program exists, but its output file lies in a folder that does not, so the failure comes
    // from opening the output.
    EXPECT_EQ(fe_RunProgram("\"/bin/true\"", 1, nullptr, dir.file("no/such/folder/out").c_str()), -1);
    DWORD code = 0;
    // The return value says whether the program could be run; its exit code comes back separately
    // through the pointer.
    EXPECT_EQ(fe_RunProgram("/bin/sh -c \"exit 7\"", 1, &code, "out.txt"), 0);
    EXPECT_EQ(code, 7u);
}

// ---- sound and music ----------------------------------------------------------------------------

u32 g_musicStarts = 0;
// Takes the place of the real music start, so the test counts starts without needing files or a
// sound device. Returning 1 reports success, which lets the caller mark the music as active.
int countStart(const char*, const char*, const char*) {
    ++g_musicStarts;
    return 1;
}

TEST_F(FrontEnd, MusicVolume255MeansNoMenuMusicAndItStartsOnce) {
    g_musicStarts = 0;
    music_SetHook(MUSIC_HOOK_START, reinterpret_cast<MusicHook>(countStart));
    GameSettings.musicVolume = 255;
    fesnd_StartMusic();
    EXPECT_EQ(g_musicStarts, 0u);
    EXPECT_EQ(fesnd_MusicActive, 0u);
    GameSettings.musicVolume = 254;
    fesnd_StartMusic();
    // The second call finds the music active and must not start it over, so the count stays at 1.
    fesnd_StartMusic();
    EXPECT_EQ(g_musicStarts, 1u);
    // The master volume is kept with 16 fraction bits: 254 becomes 254 * 65536 = 16646144.
    EXPECT_EQ(Music.master, 254 << 16);
    EXPECT_EQ(fesnd_MusicActive, 1u);
    music_SetHook(MUSIC_HOOK_START, nullptr);
    // No music was really started, so the flag is cleared by hand after the hook is removed, and
    // the teardown has nothing to stop.
    fesnd_MusicActive = 0;
}

TEST_F(FrontEnd, TheSoundCacheHoldsThirtySounds) {
    // A 16-bit mono PCM file of 16 samples.
    auto wav = [](u32 rate) {
        std::string w = "RIFF";
        auto u32le = [&](u32 v) {
            for (int i = 0; i < 4; ++i) w.push_back(static_cast<char>(v >> (8 * i)));
        };
        auto u16le = [&](u16 v) {
            w.push_back(static_cast<char>(v));
            w.push_back(static_cast<char>(v >> 8));
        };
        // 36 bytes of headers and 16 samples of 2 bytes each, which is 32, make a RIFF size of 68.
        u32le(36 + 32);
        w += "WAVEfmt ";
        u32le(16);
        u16le(1);
        u16le(1);
        u32le(rate);
        u32le(rate * 2);
        u16le(2);
        u16le(16);
        w += "data";
        u32le(32);
        w += std::string(32, '\0');
        return w;
    };
    // Files s0 to s30 are 31 sounds, one more than the cache holds.
    for (int i = 0; i < 31; ++i) ASSERT_TRUE(test_WriteFile(dir.file("s" + std::to_string(i) + ".wav"), wav(22050)));
    u8* first = fesnd_FindSound("s0.wav");
    ASSERT_NE(first, nullptr);
    // The same pointer comes back for the upper-case name, so cached names are matched without
    // regard to case and no second slot is used.
    EXPECT_EQ(fesnd_FindSound("S0.WAV"), first) << "a cached name is found without loading";
    for (int i = 1; i < 30; ++i) EXPECT_NE(fesnd_FindSound(("s" + std::to_string(i) + ".wav").c_str()), nullptr) << i;
    EXPECT_EQ(fesnd_CachedCount(), 30u);
    EXPECT_EQ(fesnd_FindSound("s30.wav"), nullptr) << "the 31st is refused";
    // A full cache refuses new names but still finds those it already holds.
    EXPECT_EQ(fesnd_FindSound("s29.wav") != nullptr, true);
}

}  // namespace

namespace {

// ---- list limits and the briefing's life -----------------------------------------------------

TEST_F(FrontEnd, TheListsKeepTheFirstMissionsAndTheNewestSaves) {
    ASSERT_NO_FATAL_FAILURE(menu(kScreens));
    // The list has room for 128 entries. With names in order, m000 to m127 are kept, and m128 and
    // m129 are left out with a message.
    for (int i = 0; i < 130; ++i) {
        char name[32];
        snprintf(name, sizeof name, "m%03d.bms", i);
        ASSERT_TRUE(test_WriteFile(dir.file(name), ""));
    }
    EXPECT_EQ(newgame_ScanMissions(NEWGAME_EXCLUDE), FE_LIST_ENTRIES);
    EXPECT_STREQ(fe_List[0].path, "m000.bms");
    EXPECT_STREQ(fe_List[FE_LIST_ENTRIES - 1].path, "m127.bms");
    EXPECT_TRUE(messageSeen("m129.bms"));

    // Saves named against their age: the two oldest give way.
    for (int i = 0; i < 130; ++i) {
        char name[32];
        // The names run backwards: the first and oldest file is s129, the last and newest s000.
        // Keeping the newest 128 drops s129 and s128, while keeping the first ones made would drop
        // s001 and s000.
        snprintf(name, sizeof name, "s%03d.bmx", 129 - i);
        ASSERT_TRUE(test_WriteFile(dir.file(name), std::string(340, '\0')));
        struct timespec times[2] = {{1000 + i, 0}, {1000 + i, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
        // Spaces out the creation times, which decide the order where the file system records
        // them.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(fe_ScanSaves(), FE_LIST_ENTRIES);
    EXPECT_STREQ(fe_List[0].path, "s000.bmx") << "the newest";
    EXPECT_STREQ(fe_List[FE_LIST_ENTRIES - 1].path, "s127.bmx");
}

// While a mission is chosen, the briefing shows text out of that mission's string table. Leaving
// the screen frees the tables, so the text must be set back to the prompt first.
TEST_F(FrontEndFlow, LeavingTheNewGameScreenTakesTheBriefingBackFromTheFreedTables) {
    profile_Load();
    profile_Current->controlsSet = 1;
    fe_Started = 1;
    ASSERT_EQ(fe_Start(), 1);
    fe_MainMenuStart();
    clickButton("ToNew");
    clickButton("Mis0");
    ASSERT_EQ(briefing()->text, longBriefing());
    mode_Back(nullptr);
    EXPECT_EQ(screen(), "startup");
    EXPECT_STREQ(briefing()->text, "Select a mission");
    for (u32 i = 0; i < fe_ListCount; ++i) EXPECT_EQ(fe_List[i].table, nullptr) << i;
    // Opens the window without its screen, so no init callback runs and the draw uses exactly the
    // text that leaving the screen left behind.
    mnu_OpenWindow("New");
    draw();  // draws the prompt, not a freed table
}

// ---- multiplayer items ------------------------------------------------------------------------

TEST_F(FrontEnd, MultiplayerSettingsCycleWithinTheirRanges) {
    struct Case {
        i32 (*fn)(void*, i32);
        i32* field;
        i32 start, value;
        const char* param;
        i32 want;
    };
    // The value is the step, and the result wraps: game type 4 + 1 gives 0 and 0 - 1 gives 4. The
    // start delay takes its step from param1 instead, so "-1" turns 0 into 3. A value of 0 changes
    // nothing.
    const Case cases[] = {
        {fe_CycleGameType, &GameSettings.gameType, 4, 1, "", 0},      {fe_CycleGameType, &GameSettings.gameType, 0, -1, "", 4},
        {fe_CycleGameType, &GameSettings.gameType, 2, 0, "", 2},      {fe_CycleService, &GameSettings.service, 4, 1, "", 0},
        {fe_CycleService, &GameSettings.service, 1, 2, "", 3},        {fe_CycleStartDelay, &GameSettings.startDelay, 3, 1, "1", 0},
        {fe_CycleStartDelay, &GameSettings.startDelay, 0, 1, "-1", 3}, {fe_CycleStartDelay, &GameSettings.startDelay, 1, 0, "1", 1},
        {fe_ToggleDedicated, &GameSettings.dedicated, 0, 1, "", 1},   {fe_ToggleDedicated, &GameSettings.dedicated, 1, 0, "", 1},
    };
    for (const Case& c : cases) {
        MnuButton b{};
        snprintf(b.param1, sizeof b.param1, "%s", c.param);
        *c.field = c.start;
        c.fn(&b, c.value);
        EXPECT_EQ(*c.field, c.want) << c.start << " " << c.value;
        // The button's state index follows the setting even when the value was 0, which is how a
        // freshly opened menu gets to show it.
        EXPECT_EQ(b.stateIndex, c.want);
    }
    // The online gate: a value passes through; a query follows the online service.
    MnuButton gate{};
    EXPECT_EQ(fe_OnlineGate(&gate, 5), 5);
    netprov_OnlineService = 0;
    fe_OnlineGate(&gate, 0);
    EXPECT_EQ(gate.state, MNU_STATE_DISABLED);
    netprov_OnlineService = 1;
    fe_OnlineGate(&gate, 0);
    EXPECT_EQ(gate.state, MNU_STATE_NORMAL);
    netprov_OnlineService = 0;
}

TEST_F(FrontEnd, HostingAndTheNetworkResetFollowTheService) {
    // Indexed by service number. Number 5 lies outside the range 0 to 4 and yields the fallback
    // interval 1; hosting with it reaches no server call.
    const i32 intervals[] = {6, 12, 12, 8, 12, 1};
    for (i32 s = 0; s <= 5; ++s) {
        GameSettings.service = s;
        EXPECT_EQ(fe_SetSendInterval(), intervals[s]) << s;
        // Cleared on each pass, so the count below covers one call of fe_HostSession.
        hookrec_Clear();
        fe_HostSession();
        EXPECT_EQ(hookrec_Count("server_HostSession"), s <= 4 ? 1u : 0u) << s;
        if (s <= 4) {
            EXPECT_EQ(hookrec_Last("server_HostSession")->value, s);
        }
    }
    GameSetup.networked = 1;
    GameSetup.authority = 1;
    GameSetup.maxPlayers = 8;
    GameSetup.gameType = 1;
    GameSettings.service = 1;
    // Undoes the set-up of a hosted game but takes the service over from the settings, so that 1
    // remains while the player count and authority go back to 0.
    fe_ResetNetwork();
    EXPECT_EQ(GameSetup.networked, 0u);
    EXPECT_EQ(GameSetup.authority, 0u);
    EXPECT_EQ(GameSetup.maxPlayers, 0);
    EXPECT_EQ(GameSetup.service, 1);
    EXPECT_EQ(GameSetup.gameType, GAMESETUP_GAME_TYPE_SINGLE);
}

TEST_F(FrontEnd, SelectingAGameMarksOnlyItsEntry) {
    fe_ListCount = 3;
    for (u32 i = 0; i < 3; ++i) {
        fe_List[i] = SaveListEntry{};
        // Entry 1 keeps an empty path on purpose, to stand for an entry that cannot be chosen.
        if (i != 1) snprintf(fe_List[i].path, sizeof fe_List[i].path, "game%u", i);
    }
    fe_List[0].selected = 1;
    MnuButton b{};
    b.stateIndex = 2;
    // The button's stateIndex picks the entry; choosing 2 also takes the mark off entry 0.
    fe_SelectGame(&b, 1);
    EXPECT_EQ(fe_List[0].selected, 0u);
    EXPECT_EQ(fe_List[2].selected, 1u);
    b.stateIndex = 1;  // an entry without a path
    fe_SelectGame(&b, 1);
    // Choosing an entry without a path clears the earlier choice and sets no new one.
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(fe_List[i].selected, 0u) << i;
    b.stateIndex = 7;  // past the list
    // Index 7 with three entries must be refused before the list is written.
    fe_SelectGame(&b, 1);
    fe_ListCount = 0;
}

}  // namespace

namespace {

TEST_F(FrontEnd, TheMenusShowTheCardAndEditThePilotsName) {
    ASSERT_NO_FATAL_FAILURE(menu(std::string(kScreens) +
                                 "text name=TXTCOMP_VDRVR window=Start string=TITLE font=Body x=300 y=0\n"
                                 "text name=tCOMP_Pilot window=Start string=TITLE font=Body x=300 y=40\n"
                                 "button name=Edit window=Start image=Btn label=tCOMP_Pilot activate=textentry "
                                 "x=300 y=100\n"));
    // The device table is shared with other tests, so its first entry and its count are saved here
    // and put back at the end.
    const u32 savedCount = vidtest_DeviceCount;
    const VideoDeviceEntry saved = vidtest_Devices[0];
    // Set before the main menu starts, since the start is what copies the device name into the
    // text.
    snprintf(vidtest_Devices[0].name, sizeof vidtest_Devices[0].name, "Offscreen Renderer");
    main_Display.deviceNumber = 0;
    fe_MainMenuStart();
    EXPECT_STREQ(vidtest_Devices[0].name, "Offscreen Renderer") << "shown whole, not cut to a field";
    EXPECT_STREQ(mnu_FindText("TXTCOMP_VDRVR")->text, "Offscreen Renderer");
    // The device text is for display, so asking to type into it leaves no entry active.
    mnu_ActivateTextEntry("TXTCOMP_VDRVR");
    EXPECT_EQ(mnu_State.entry, nullptr);

    snprintf(profile_Current->name, sizeof profile_Current->name, "Al");
    // The button's label names the text to edit, and the menu input is locked while the typing
    // goes on.
    clickButton("Edit");
    ASSERT_EQ(mnu_State.entry, mnu_FindText("tCOMP_Pilot"));
    EXPECT_EQ(mnu_State.inputLock, 1u);
    // The letters go after the existing name: "Al" and "ex" make "Alex", and the profile is
    // updated without leaving the field.
    typeText("ex");
    frames();
    EXPECT_STREQ(profile_Current->name, "Alex");
    vidtest_Devices[0] = saved;
    vidtest_DeviceCount = savedCount;
}

}  // namespace
