// The command line, the error list, the texts of early errors and the boxes, in the
// test process; and the game itself run headless: its boxes, its early error without
// the archive, and a whole run from start-up to the shutdown on close.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cockpit/cockpit_hooks.h"
#include "core/sys.h"
#include "core/util.h"
#include "net/net_hooks.h"
#include "platform/win/app.h"
#include "platform/sys/secret.h"
#include "render/render_hooks.h"
#include "shell/main.h"
#include "tests/shell/shell_fixture.h"

namespace {

// Parses a command line after putting every switch's target back to its start value.
int parse(std::vector<std::string> args) {
    // The switches are globals that outlive a test, so each parse begins from known values. One
    // field begins at 1 and hud_DisplayLevel below at 3, which lets a switch that clears its
    // target be told from one that did nothing.
    main_Switches = MainSwitchRecord{0, 1, 0, 0, 0, 0};
    main_Display = MainDisplayRecord{};
    ptl_NoParticles = ptl_NoBlood = ptl_NoSmoke = 0;
    hud_DisplayLevel = 3;
    hud_TargetDebug = 0;
    netmsg_LogFlag = 0;
    client_SaveScoresFlag = 0;
    util_ErrorLogSwitch = 0;
    args.insert(args.begin(), "gunship");
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so they are taken after the insert above, which
    // can move those strings. args must not change again until the parse is over.
    for (std::string& a : args) argv.push_back(a.data());
    pl_SetCommandLine(static_cast<int>(argv.size()), argv.data());
    int r = main_ParseCommandLine();
    // argv and args end with this function, so the command line is emptied before they go.
    pl_SetCommandLine(0, nullptr);
    return r;
}

TEST(CommandLine, EverySwitchSetsItsFlagWithoutRegardToCase) {
    WorkingFolder work;
    // ok reads the globals after the parse. It captures nothing, so the table can be built before
    // any line has been parsed.
    struct Case {
        std::vector<std::string> args;
        std::function<bool()> ok;
    };
    // "/2" stores 1, so the device is counted from one on the command line and from zero in the
    // record, while "/16" is a switch of its own and no device number. A token without the slash,
    // with a dash or with a letter too many changes nothing. A comma parts two switches inside one
    // argument.
    const Case cases[] = {
        {{"/D"}, [] { return main_Switches.diskFirst == 1; }},
        {{"/l"}, [] { return util_ErrorLogSwitch == 1; }},
        {{"/s"}, [] { return client_SaveScoresFlag == 1; }},
        {{"/nostat"}, [] { return main_Switches.statDisplay == 0; }},
        {{"/2"}, [] { return main_Display.deviceNumber == 1; }},
        {{"/NOPARTICLES", "/noblood", "/NoSmoke"}, [] { return ptl_NoParticles && ptl_NoBlood && ptl_NoSmoke; }},
        {{"/NOCASINGS"}, [] { return main_Switches.noCasings == 1; }},
        {{"/VIDTEST"}, [] { return main_Switches.vidTest == 1; }},
        {{"/NOHUD"}, [] { return hud_DisplayLevel == 0; }},
        {{"/NETLOG"}, [] { return netmsg_LogFlag == 1; }},
        {{"/NETMETER"}, [] { return main_Switches.netMeter == 1; }},
        {{"/TD"}, [] { return hud_TargetDebug == 1; }},
        {{"/16"}, [] { return main_Switches.bits16 == 1; }},
        {{"/AA", "2"}, [] { return main_Display.antialias == 2; }},
        {{"/AA"}, [] { return main_Display.antialias == 0; }},  // as the last token it is ignored
        {{"/AA", "/16"}, [] { return main_Display.antialias == 0 && main_Switches.bits16 == 1; }},
        {{"D", "-D", "/DD"}, [] { return main_Switches.diskFirst == 0; }},
        {{"/2,/16;/NOHUD"}, [] { return main_Display.deviceNumber == 1 && main_Switches.bits16 == 1 &&
                                        hud_DisplayLevel == 3; }},  // ';' ends the line
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(parse(c.args), 1) << line;
        EXPECT_TRUE(c.ok()) << line;
    }
    // These settings depend on no switch, so they are read once, after the last parse: 0x2C00000
    // is 44 MB, 0x200000 is 2 MB and 0x100000 is 1 MB.
    EXPECT_EQ(SysSettings.memMgrSize, 0x2C00000u);
    EXPECT_EQ(SysSettings.tempMemSize, 0x200000u);
    EXPECT_EQ(SysSettings.sysMemSize, 0x100000u);
    EXPECT_STREQ(SysSettings.versionText, "0.0.7.8");
    EXPECT_STREQ(SysSettings.dumpFile, "SYSDUMP.TXT");
    EXPECT_EQ(main_QuitRequest, 0u);
    EXPECT_GT(main_PhysicalMemoryMB, 0u);
    util_ErrorLogSwitch = 0;
}

TEST(CommandLine, HelpAndSystemReportEndTheProgramAfterTheirBox) {
    ::testing::internal::CaptureStderr();
    // A return of 0 tells the caller to end, where the switches above return 1 to go on.
    EXPECT_EQ(parse({"/?", "/16"}), 0);
    EXPECT_EQ(main_Switches.bits16, 0u);  // nothing after the box is read
    EXPECT_EQ(parse({"/SYS"}), 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Command Line Parameters: /d             - Read resources form directory instead of pff.\n"
                       "/r             - Record demo (single player only)\n"),
              std::string::npos);
    EXPECT_NE(err.find("/vt\t\t\t- record tgas of playback./sys           - Get system information.\n"
                       "/?             - Show this list."),
              std::string::npos);
    // A box reaches standard error as its title, a colon and its text, so one search covers the
    // title and the start of the text together.
    EXPECT_NE(err.find("System Information: OS: NT "), std::string::npos);
    // The values differ from machine to machine, so the labels alone are looked for.
    for (const char* l : {"\nNum CPU's: ", "\nCPU Vendor: ", "\nCPU type/family/model/stepping: ", "\nMMX/3DNow/SIMD: ",
                          "\nPhysical Mem: ", "\n  Available: ", "\nPage File Mem: "})
        EXPECT_NE(err.find(l), std::string::npos) << l;
}

TEST(ErrorList, KeepsSixtyFourEntriesAndFormatsThem) {
    // The list is global and its count alone decides what is in it, so zero empties it of entries
    // left by earlier tests.
    main_ErrorCount = 0;
    main_RecordError(MAIN_ERROR_NO_FILE, "Terrain", "alps.trn");
    main_RecordError(MAIN_ERROR_MEMORY, "Models", nullptr);
    std::string longDetail(100, 'x');
    // The detail is 100 characters long and comes back cut to 63. A null detail, as in the entry
    // before, drops the dash and the quotes as well.
    main_RecordError(MAIN_ERROR_TOO_MUCH, "Sounds", longDetail.c_str());
    EXPECT_STREQ(main_GetErrorText(0), "Terrain: Critical file not found - 'alps.trn'");
    EXPECT_STREQ(main_GetErrorText(1), "Models: Memory allocation failed");
    EXPECT_EQ(std::string(main_GetErrorText(2)), "Sounds: Too much memory allocated - '" + std::string(63, 'x') + "'");
    // These 67 records follow the three above, 70 in all. The list stops at 64, so the last six
    // are dropped and the valid indices run from 0 to 63.
    for (int i = 3; i < 70; ++i) main_RecordError(MAIN_ERROR_MEMORY, "More", "y");
    EXPECT_EQ(main_GetErrorCount(), 64u);
    EXPECT_NE(main_GetErrorText(63), nullptr);
    EXPECT_EQ(main_GetErrorText(64), nullptr);
    main_ErrorCount = 0;
}

TEST(ExpandArgs, ReplacesTheThreeMarkersAndDropsMissingArguments) {
    EXPECT_STREQ(main_ExpandArgs("$A-$B", "x", nullptr, nullptr), "x-");
    EXPECT_STREQ(main_ExpandArgs("$C$B$A", "1", "2", "3"), "321");
    // An unknown letter leaves its dollar sign in place. In "$$A" the first dollar is followed by
    // no marker letter and stays, then "$A" becomes 5, which gives "$5".
    EXPECT_STREQ(main_ExpandArgs("$D costs $$A", "5", nullptr, nullptr), "$D costs $5");
    EXPECT_STREQ(main_ExpandArgs("", "x", "y", "z"), "");
    EXPECT_STREQ(main_ExpandArgs("end $", nullptr, nullptr, nullptr), "end $");
    // Two copies make 600 characters, and the result is cut to 259 without an error.
    std::string big(300, 'a');
    EXPECT_EQ(strlen(main_ExpandArgs("$A$A", big.c_str(), nullptr, nullptr)), 259u);
}

TEST(EarlyErrors, ReadLinesByNumberWithTheirLineEnd) {
    WorkingFolder work;
    char out[1024];
    // A missing file is no separate result: the message itself is put in the buffer as if it were
    // the line.
    main_ReadTextLine("earlyerr.txt", 0, out);
    EXPECT_STREQ(out, "Error: Unable to open EARLYERR.TXT");
    test_WriteFile(work.dir.file("EarlyErr.TXT"), "zero\r\none\ntwo\r\n" + std::string(1500, 'z') + "\nlast");
    main_ReadTextLine("earlyerr.txt", 0, out);  // found without case
    EXPECT_STREQ(out, "zero\n");
    main_ReadTextLine("earlyerr.txt", 1, out);
    EXPECT_STREQ(out, "one\n");
    main_ReadTextLine("earlyerr.txt", 3, out);
    EXPECT_EQ(strlen(out), 1023u);
    main_ReadTextLine("earlyerr.txt", 5, out);
    EXPECT_STREQ(out, "last");
    main_ReadTextLine("earlyerr.txt", 6, out);
    EXPECT_STREQ(out, "");
    ::testing::internal::CaptureStderr();
    main_EarlyError(2);
    // The title is empty, so the output starts with the colon. One line end belongs to the text
    // read from the file, the other is added by the box.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), ": two\n\n");
}

TEST(Boxes, MessagesWithoutTextsAndErrorsWithoutTheErrorTable) {
    WorkingFolder work;
    TextResource* saved = main_ErrorStrings;
    // Without the table an error number cannot be turned into its text, so main_ErrorBox(3) has to
    // fall back on its fixed sentence. The pointer is put back below because later tests share it.
    main_ErrorStrings = nullptr;
    util_ResetErrorLog(1);
    ::testing::internal::CaptureStderr();
    main_ShowMessage(nullptr, nullptr);
    main_ShowMessage("Menu init error", "MNU_POST: Unable to initialize menu system");
    main_ErrorBox(3);
    std::string err = ::testing::internal::GetCapturedStderr();
    util_ErrorLogSwitch = 0;
    main_ErrorStrings = saved;
    EXPECT_NE(err.find("NULL: NULL\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Menu init error: MNU_POST: Unable to initialize menu system\n"), std::string::npos);
    EXPECT_NE(err.find("Program Error: No error resource, unknown error\n"), std::string::npos);
    // A search backwards from position 0 can match at the start alone, so the error must be the
    // first thing in the log and the two messages before it must have left nothing there.
    EXPECT_EQ(test_ReadFile(work.dir.file("errorlog.txt")).rfind("No error resource, unknown error - ", 0), 0u);
}

// ---- the game binary ----

TEST(Game, HelpAndSystemBoxesShowOnStandardErrorAndEndWithZero) {
    TempDir dir;
    GameRun help = test_RunGame(dir.path, {"/?"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.err.find("Command Line Parameters: /d "), std::string::npos) << help.err;
    GameRun sys = test_RunGame(dir.path, {"/sys"});
    EXPECT_EQ(sys.exitCode, 0);
    EXPECT_NE(sys.err.find("System Information: OS: NT "), std::string::npos) << sys.err;
    EXPECT_FALSE(test_ReadFile(dir.file("kx.cfg")).size());
}

TEST(Game, WithoutTheArchiveItShowsTheEarlyErrorAndKeepsTheSettings) {
    // The full content goes to one folder and the game runs in the other, which gets the early
    // error texts but no archive.
    TempDir data, dir;
    ASSERT_TRUE(test_BuildDemoContent(data.path));
    test_WriteFile(dir.file("earlyerr.txt"), test_ReadFile(data.file("earlyerr.txt")));
    const std::string settings = "version = 3\r\nmusic_volume = 7\r\n";
    test_WriteFile(dir.file("kx.cfg"), settings);
    GameRun run = test_RunGame(dir.path, {});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.err.find(": The game archive ravero.pff could not be opened."), std::string::npos) << run.err;
    // The settings must be the same byte for byte: a start that fails may not write them again.
    EXPECT_EQ(test_ReadFile(dir.file("kx.cfg")), settings);

    // Without "earlyerr.txt" the box says so.
    TempDir bare;
    run = test_RunGame(bare.path, {});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.err.find(": Error: Unable to open EARLYERR.TXT"), std::string::npos) << run.err;
}

TEST(Game, RunsTheMenusModeUntilClosedAndShutsDown) {
    TempDir dir;
    ASSERT_TRUE(test_BuildDemoContent(dir.path));
    test_WriteFile(dir.file("lstartup.htm"), "<html></html>");
    // The password is in plain text here, with bare line ends and single spaces, so a file written
    // anew by the game differs from this one visibly.
    test_WriteFile(dir.file("kx.cfg"), "version = 3\nmusic_volume = 7\ngame_password = \"secret\"\n");
    // "/L" turns on the error log that is read below, and the window size is the one looked for in
    // "ghw.txt".
    GameRun run = test_RunGame(dir.path, {"/L"}, {"GUNSHIP_DEBUG=1", "GUNSHIP_WINDOW=320x240"}, "MainMenu: ");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string cfg = test_ReadFile(dir.file("kx.cfg"));
    // The padded name and the "\r\n" show that the file was rewritten at shutdown, with the value
    // 7 carried through.
    EXPECT_NE(cfg.find("music_volume     = 7\r\n"), std::string::npos);
    EXPECT_EQ(cfg.find("secret"), std::string::npos);
    EXPECT_NE(cfg.find("game_password    = \"" PL_PROTECTED_PREFIX), std::string::npos);
    EXPECT_NE(test_ReadFile(dir.file(".config/gunship/password.key")).size(), 0u);
    EXPECT_NE(test_ReadFile(dir.file("errorlog.txt")).find("Total Memory Used: "), std::string::npos);
    EXPECT_EQ(test_ReadFile(dir.file("lstartup.htm")), "");  // deleted at shutdown
    // The display was made in a window of the asked size, on the card the list found.
    EXPECT_NE(test_ReadFile(dir.file("ghw.txt")).find("320x240  Z  Windowed"), std::string::npos);
    EXPECT_EQ(cfg.find("hw3d_name        = \"\""), std::string::npos);
}

}  // namespace
