// The music script's debugger view: the listing line of each instruction, the watches,
// the display's layout, and what it shows without its listing. Also the path of the
// sound-done notice to the main thread.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "audio/script.h"
#include "audio/scriptdbg.h"
#include "audio/sndtrig.h"
#include "tests/audio/audio_fixture.h"

namespace {

std::vector<u32> g_lines;
void onLine(u32 line) { g_lines.push_back(line); }

const char kSource[] =
    "script t\n"          // line 0
    "locals 64\n"
    "listing t.scr\n"
    "watch alpha 0 int\n"
    "watch beta 4 hex\n"
    "watch gamma 8 vec\n"  // 5
    "watch delta 20 int\n"
    "state s go\n"
    "initial s\n"
    "go:\n"
    "pushb 5\n"            // 10
    "stl 0\n"
    "yield\n";

class DebuggerTest : public SoundTest {
protected:
    void startScript(const std::string& source, bool withListing = true) {
        std::string log;
        image = fixture_Pack("scr", source, {}, &log);
        ASSERT_FALSE(image.empty()) << log;
        if (withListing) put("t.scr", source);
        Music_ScriptFile = script_LoadImage(reinterpret_cast<const u8*>(image.data()), static_cast<u32>(image.size()), "t");
        ASSERT_NE(Music_ScriptFile, nullptr);
        script_Start("t");
        g_lines.clear();
    }
    void TearDown() override {
        scriptdbg_Close();
        music_FreeScript();
        SoundTest::TearDown();
    }
    std::string row(u32 r) {
        char lines[SCRIPTDBG_ROWS][SCRIPTDBG_COLUMNS + 1];
        scriptdbg_DisplayText(lines);
        return lines[r];
    }
    std::string image;
};

TEST_F(DebuggerTest, EachInstructionShowsItsListingLineAndTheWatches) {
    startScript(kSource);
    ASSERT_EQ(scriptdbg_Open(onLine, SCRIPTDBG_TEXT, nullptr), 1);
    script_Run(&Music_Script);
    EXPECT_EQ(g_lines, (std::vector<u32>{10, 11, 12}));
    // Four watches: two rows of three columns at the top.
    EXPECT_EQ(row(0).substr(0, 25), "alpha = 5                ");
    EXPECT_EQ(row(0).substr(25, 25), "beta = 00000000          ");
    EXPECT_EQ(row(0).substr(50), "gamma = {0.0,0.0,0.0}");
    EXPECT_EQ(row(1), "delta = 0");
    // Then the listing from five lines above the current one, the current one marked.
    EXPECT_EQ(row(2), "::::state s go");  // line 7: the current line 12 is the sixth shown
    EXPECT_EQ(row(7), ":::>yield");
    EXPECT_EQ(scriptdbg_Display[7][4].attribute, SCRIPTDBG_INVERSE);
    EXPECT_EQ(scriptdbg_Display[6][4].attribute, SCRIPTDBG_NORMAL);
    // Breakpoint lines are marked in the gutter.
    ScriptDbg.breakpoints[0] = 11;
    ScriptDbg.breakpointCount = 1;
    scriptdbg_Step(Music_Script.code + 2, &Music_Script);
    EXPECT_EQ(row(7), "B>:>stl 0");
}

TEST_F(DebuggerTest, TheWindowViewKeepsItsSelectionAndWatchText) {
    startScript(kSource);
    ASSERT_EQ(scriptdbg_Open(onLine, SCRIPTDBG_WINDOW, nullptr), 1);
    script_Run(&Music_Script);
    EXPECT_EQ(ScriptDbg.selectedLine, 12u);
    EXPECT_EQ(ScriptDbg.topLine, 2u);
    EXPECT_STREQ(ScriptDbg.watchText,
                 "alpha = 5           \tbeta = 00000000     \tgamma = {0.0,0.0,0.0}\tdelta = 0\r\n");
}

TEST_F(DebuggerTest, WithoutItsListingOrDebugInformationTheViewSaysSo) {
    startScript(kSource, false);
    EXPECT_EQ(scriptdbg_Open(onLine, SCRIPTDBG_TEXT, nullptr), 0);
    EXPECT_EQ(row(0), "Cannot load t.scr");
    EXPECT_EQ(script_DebugHook, 0u);
    scriptdbg_Close();
    music_FreeScript();
    startScript("script t\nstate s go\ninitial s\ngo:\nyield\n", false);
    EXPECT_EQ(scriptdbg_Open(onLine, SCRIPTDBG_TEXT, nullptr), 0);
    EXPECT_EQ(row(0), "SBF not loaded");
}

TEST(DebuggerText, PrintExpandsTabsAndStopsAtTheEdge) {
    scriptdbg_Clear('.', SCRIPTDBG_NORMAL);
    scriptdbg_Print("a\tb", 0, 0, SCRIPTDBG_INVERSE);
    scriptdbg_Print(std::string(100, 'x').c_str(), 70, 1, SCRIPTDBG_NORMAL);
    char lines[SCRIPTDBG_ROWS][SCRIPTDBG_COLUMNS + 1];
    scriptdbg_DisplayText(lines);
    EXPECT_EQ(std::string(lines[0]).substr(0, 6), "a   b.");
    EXPECT_EQ(std::string(lines[1]).substr(60), std::string(10, '.') + std::string(10, 'x'));
    scriptdbg_Print("off", 0, 25, SCRIPTDBG_NORMAL);  // past the last row: nothing
}

int g_done;
void onDone(void* argument) { g_done += *static_cast<int*>(argument); }

// The notice reaches the main thread as posted work; the entry lets go of its sound
// only once no channel plays it.
TEST_F(SoundTest, TheSoundDoneNoticeFreesTheEntryOnceItsSoundHasStopped) {
    int step = 5;
    SndTrigEntry e{};
    e.sample = fixture_Sound16(fixture_Sine(400, 500, 9000));
    e.loaded = 1;
    e.done = onDone;
    e.doneArgument = &step;
    g_done = 0;
    audio_PlaySound(e.sample, 0, 255, 0, 0x10000);
    audio_OnSoundDone(reinterpret_cast<LPARAM>(&e));
    EXPECT_EQ(g_done, 0);
    EXPECT_NE(e.sample, nullptr);
    mixer_StopAll();
    const u32 before = fixture_Blocks();
    audio_OnSoundDone(reinterpret_cast<LPARAM>(&e));
    EXPECT_EQ(g_done, 5);
    EXPECT_EQ(e.sample, nullptr);
    EXPECT_EQ(e.loaded, 0);
    EXPECT_EQ(e.done, nullptr);
    EXPECT_EQ(fixture_Blocks(), before - 1);
    audio_OnSoundDone(0);
    audio_InstallDoneCallback();
    audio_RemoveDoneCallback();
}

}  // namespace
