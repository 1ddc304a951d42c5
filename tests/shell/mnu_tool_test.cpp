// The content tool's menu command: the sources it refuses and why, a file dumped back to
// its source and built again unchanged, and the check through the menu library.
#include <gtest/gtest.h>

#include <string>

#include "mnu_fixture.h"

namespace {

// Runs the menu command on files in the test's directory and judges it by exit code, message text
// and output bytes. kBase is a valid four-line start: the refusal cases put one bad line after it,
// so each message must name menu.txt:5, and the check test puts good lines after it to get a menu
// without problems. kSource feeds the round trip from build to dump and back, in the text and the
// compiled form. Adding or removing a line of kBase shifts the expected line number, and the cases
// lean on its names Main and Body.
const char kBase[] =
    "wnd name=Main\n"
    "rgb name=White r=255 g=255 b=255\n"
    "font name=Body file=small.fnt normal=White\n"
    "strings file=mnutext.bin\n";  // lines 1 to 4

class MnuTool : public MnuTest {
protected:
    // Hands back the tool's exit code, 0 for success and 1 for a refusal or for problems found;
    // what the tool printed lands in out.
    int run(const std::string& args, std::string* out) {
        return test_RunDataTool(args, out);
    }
    // The quotes keep a path with spaces together as one argument.
    std::string q(const std::string& name) { return "\"" + dir.file(name) + "\""; }
};

// One bad line and a fragment of the message it must draw. The fragment is searched for, not
// compared whole, so the wording around it is free.
struct Refusal {
    const char* line;
    const char* why;
};

TEST_F(MnuTool, BuildRefusesWhatTheGameWouldMisread) {
    const Refusal cases[] = {
        {"wnd name=Two words", "'words' is not FIELD=value"},
        {"wnd name=a,b", "holds a comma"},
        {"wnd name=a;b", "holds a ';'"},
        {"wnd name=1.5", "reads as a number"},
        {"wnd name=7", "reads as a number"},
        {"wnd name=Abcdefghijabcdefghijabcdefghij12", "is longer than the game keeps"},
        {"wnd name=W x=1.5", "is not a whole number"},
        {"wnd name=W x=99999999999", "is out of range"},
        {"wnd name=W image=", "is empty"},
        {"wnd name=W depth=3", "has no field depth"},
        {"window name=W", "unknown kind 'window'"},
        {"wnd name=NULL", "is named NULL"},
        {"wnd name=Main", "appears twice"},
        {"text name=T window=Main", "needs the field string"},
        {"text name=T window=Mian string=TITLE font=Body", "window \"Mian\" is not a WND"},
        {"text name=T window=Main string=NOPE font=Body", "is not in the string table"},
        {"text name=T window=Main string=TITLE font=Body align=MIDDLE", "is not LEFT, CENTER"},
        {"image name=I file=picture.png", "names no .tga or .pcx file"},
        {"image name=I file=a.tga flags=STANDARD+SHINY", "is no image flag"},
        {"button name=B window=Main flags=CENTER+BLINK", "is no button flag"},
        {"button name=B window=Main param1=007", "the game would write differently"},
        {"button name=B window=Main param1=2.50", "the game would write differently"},
        {"button name=B window=Main label=QUIT flags=TEXT_ENTRY", "is not a TEXT"},
        {"button name=B window=Main label=NOPE", "neither an ELEMENT nor in the string table"},
        {"screen name=S type=PICTURE", "is no screen entry type"},
        {"screen name=S type=CURSOR cursor=Arrow", "is not a CURSOR"},
        {"screen name=S type=CODEPUMP callback=pump seconds=soon", "is not a number"},
        {"strings file=other.bin", "a second strings line"},
    };
    for (const Refusal& c : cases) {
        // Each case writes menu.txt afresh, so an earlier bad line can't cause the refusal of a
        // later one.
        ASSERT_TRUE(test_WriteFile(dir.file("menu.txt"), std::string(kBase) + c.line + "\n"));
        std::string out;
        EXPECT_EQ(run("menu build " + q("menu.txt") + " " + q("bad.mnu"), &out), 1) << c.line;
        EXPECT_NE(out.find(c.why), std::string::npos) << c.line << "\n" << out;
        // The message must blame the appended line itself, not the end of the file or the line of
        // the name it refers to.
        EXPECT_NE(out.find("menu.txt:5"), std::string::npos) << c.line << "\n" << out;
    }
    // All cases share the output name bad.mnu, so one look after the loop covers the whole table.
    EXPECT_FALSE(test_ReadFile(dir.file("bad.mnu")).size()) << "a refused source writes nothing";
}

// The order and spelling vary on purpose of the checks below: sound comes first though the built
// file starts with WND, image=Back is used before it is defined, flags are joined by | in one line
// and + in another, and type=window is in lower case. Three screen lines share the name Start and
// make up one screen.
const char kSource[] =
    "; every kind\n"
    "sound press=click newpage=page bank=menu.lwf\n"
    "wnd name=Main image=Back x=10 y=-20 layer=3\n"
    "rgb name=White r=255 g=255 b=255\n"
    "rgb name=Grey r=128 g=128 b=128\n"
    "font name=Body file=small.fnt normal=White highlight=Grey style=ITALIC\n"
    "strings file=mnutext.bin\n"
    "text name=Title window=Main string=TITLE font=Body align=MULTI_CENTER width=200 scale=1.5 value=0.25\n"
    "image name=Back file=back.tga frames=2 flags=STANDARD|ALPHATEST\n"
    "sprite name=Spin image=Back delay=3\n"
    "cursor name=Arrow sprite=Spin hotspot=4\n"
    "button name=Play window=Main label=PLAY font=Body activate=act flags=LEFT+CHECKBOX group=-3 x=100 scale=2 "
    "param2=320\n"
    "escapecb name=Esc window=Main callback=act\n"
    "screen name=Start type=window window=Main\n"
    "screen name=Start type=INITGROUP group=3\n"
    "screen name=Start type=CODEPUMP callback=pump seconds=0.5\n"
    "element name=Opt index=1 string=ON\n";

TEST_F(MnuTool, DumpGivesTheSourceBackAndBuildsTheSameFile) {
    ASSERT_TRUE(build(kSource, "first.mnu"));
    const std::string first = test_ReadFile(dir.file("first.mnu"));
    // Fields have fixed places: press is first, newpage fourth and bank fifth, so the two left out
    // between them are filled with NULL.
    EXPECT_NE(first.find("[SOUND]\r\nSOUND=click,NULL,NULL,page,menu.lwf\r\n"), std::string::npos) << first;
    // The filler depends on the field: the place between x=100 and scale=2 gets 0, absent names
    // get NULL. The line ends at param2=320, the last field given.
    EXPECT_NE(first.find("BUTTON=Play,Main,NULL,PLAY,Body,act,NULL,NULL,LEFT+CHECKBOX,-3,100,0,2,0,NULL,NULL,NULL,"
                         "NULL,320\r\n"),
              std::string::npos)
        << "absent fields before a given one are written as NULL\n" << first;
    // The line break right after the 3 is part of the search, so an extra field behind the group
    // would fail here.
    EXPECT_NE(first.find("SCREEN=Start,INITGROUP,3\r\n"), std::string::npos) << "no button: chosen by query";
    // A missing [WND] gives npos, the largest value, and fails too; [SOUND] is known to be there
    // from the search above.
    EXPECT_LT(first.find("[WND]"), first.find("[SOUND]")) << "the game's section order";
    std::string dumped;
    ASSERT_EQ(run("menu dump " + q("first.mnu"), &dumped), 0) << dumped;
    EXPECT_NE(dumped.find("wnd name=Main image=Back x=10 y=-20 layer=3"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find("text name=Title window=Main string=TITLE font=Body align=MULTI_CENTER width=200 scale=1.5 "
                          "value=0.25"),
              std::string::npos)
        << dumped;
    ASSERT_TRUE(build(dumped, "second.mnu"));
    // The built files are compared, not the sources, because a dump need not repeat kSource's
    // comment, line order or spelling.
    EXPECT_EQ(test_ReadFile(dir.file("second.mnu")), first);

    // The third argument asks for the compiled form, which is told from the text form by its first
    // four bytes.
    ASSERT_TRUE(build(kSource, "compiled.mnu", true));
    EXPECT_EQ(test_ReadFile(dir.file("compiled.mnu")).substr(0, 4), "CBIN");
    std::string fromCompiled;
    ASSERT_EQ(run("menu dump " + q("compiled.mnu"), &fromCompiled), 0) << fromCompiled;
    // The comparison starts at the first line break, since the opening line may differ between two
    // files; all that follows must be the same for both forms.
    EXPECT_EQ(fromCompiled.substr(fromCompiled.find('\n')), dumped.substr(dumped.find('\n')));
}

TEST_F(MnuTool, CheckNamesProblemsAndUnlistedCallbacksByLine) {
    ASSERT_TRUE(test_WriteFile(dir.file("menu.mnu"),
                               "[WND]\r\n"
                               "WND=Main,NULL,0,0,0\r\n"
                               "[RGB]\r\n"
                               "RGB=White,255,255,255\r\n"
                               "[FONT]\r\n"
                               "FONT=Body,small.fnt,White,White,White,White,White,White\r\n"
                               "[STRING_RESOURCE]\r\n"
                               "RESOURCE=mnutext.bin\r\n"
                               "[TEXT]\r\n"
                               "TEXT=Title,Mian,TITLE,Body,CENTER,400,40,0,0,1,0\r\n"
                               "[BUTTON]\r\n"
                               "BUTTON=Play,Main,NULL,PLAY,Body,act,NULL,NULL,NONE,0,1,2,1,0\r\n"
                               "BUTTON=Quit,Main,NULL,QUIT,Body,quit,NULL,NULL,NONE,0,1,2\r\n"
                               "[SCREEN]\r\n"
                               "SCREEN=Start,WINDOW,Main\r\n"
                               "SCREEN=Start,CODEPUMP,pump,1\r\n"));
    std::string out;
    // The bare name, without q, makes the messages start with menu.mnu; it needs the test's
    // directory to be the current one.
    EXPECT_EQ(run("menu check menu.mnu --actions act,init", &out), 1);
    EXPECT_NE(out.find("menu.mnu:10: [TEXT] Title: window \"Mian\" is not a WND"), std::string::npos) << out;
    EXPECT_NE(out.find("menu.mnu:13: [BUTTON] Quit is missing fields"), std::string::npos) << out;
    // The same missing window is reported a second time in another form, without a line number.
    EXPECT_NE(out.find("ERROR - [WND] primative (Mian) was not found."), std::string::npos) << out;
    // pump is in neither act nor init, so its use is reported, with the line of the screen entry.
    EXPECT_NE(out.find("menu.mnu:16: [SCREEN] Start: callback \"pump\""), std::string::npos) << out;
    EXPECT_EQ(out.find("\"act\""), std::string::npos) << "act is in the list\n" << out;
    // The two SCREEN lines named Start are shown together, in file order.
    EXPECT_NE(out.find("Start: WINDOW Main; CODEPUMP pump;"), std::string::npos) << out;
    EXPECT_NE(out.find("1 windows"), std::string::npos) << out;

    ASSERT_TRUE(build(std::string(kBase) + "button name=Play window=Main label=PLAY font=Body activate=act\n"
                                           "screen name=Start type=WINDOW window=Main\n",
                      "good.mnu"));
    // Exit code 0 needs both a menu without problems and act, its one callback, in the list.
    EXPECT_EQ(run("menu check good.mnu --actions act", &out), 0) << out;
    EXPECT_NE(out.find("problems: none"), std::string::npos) << out;
}

}  // namespace
