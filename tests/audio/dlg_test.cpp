// Mission dialogue: lines timed by their sounds and pauses, the speech volume, channel 3,
// subtitles from the mission's strings, lines a host passes on, and files refused whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "audio/dlg.h"
#include "audio/sound.h"
#include "core/text.h"
#include "core/util.h"
#include "shell/msglist.h"
#include "shell/config.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"
#include "tests/audio/audio_fixture.h"
#include "world/hookrec.h"

namespace {

TEST(DlgDuration, TicksFromTheSamplesAndTheRate) {
    struct Case {
        u32 samples, rateStep, ticks;
    } cases[] = {
        {44100, 1u << 28, 126},  // two seconds at 22050 Hz
        {11025, 1u << 27, 64},   // one second at 11025 Hz, taken up to the next even count
        {1, 1u << 28, 2},
        {5000, 0, 12},           // no rate: the missing sound's 12
    };
    for (const Case& c : cases) EXPECT_EQ(dlg_DurationOf(c.samples, c.rateStep, 62), c.ticks) << c.samples;
}

class DlgTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        msglist_Clear();
        GameSetup.authority = 0;
        const std::string two = fixture_Wave(std::vector<i16>(44100, 1000));
        const std::string shortOne = fixture_Wave(std::vector<i16>(620, 1000));
        put("t.lwf", fixture_Pack("lwf", "bank stored\nsound LONG two.wav\nsound S1 s.wav\nsound S2 s.wav\nsound 3S1 s.wav\n",
                                  {{"two.wav", two}, {"s.wav", shortOne}}));
        std::string log;
        put("t.dbf", fixture_Pack("dlg",
                                  "iddef first\n"
                                  "dialogue d1\n line LONG KEY_1 pause=5\n line S1 KEY_2 pause=0\n"
                                  "dialogue d2\n line S2 KEY_3\n line S1 KEY_4\n"
                                  "dialogue d3\n line S1 X\n"
                                  "dialogue d4\n line S2 X\n"
                                  "dialogue gone\n line NOSOUND FB_17 pause=1\n",
                                  {}, &log));
        ASSERT_EQ(dlg_Load("t.dbf"), 1) << log;
        dlg_SetTickRate(62);
        dlg_SetRequestHook(sound_DialogueRequest);
        dlg_SetSubtitleHook(sound_DialogueSubtitle);
    }
    void TearDown() override {
        free(strings);
        GameSetup.missionTextTable = nullptr;
        SoundTest::TearDown();
    }
    const u8* onChannel3() { return Mixer.core.channels[DLG_CHANNEL].sound; }
    const u8* sampleOf(const char* entry) { return sndtrig_FindEntry(entry, &Dlg.bank)->sample; }
    u8* strings = nullptr;
};

TEST_F(DlgTest, ALineWaitsItsSoundAndPauseFromTheFirstDrawnFrame) {
    ASSERT_EQ(dlg_Start("d1"), 1);
    dlg_Update(0);
    EXPECT_EQ(onChannel3(), sampleOf("LONG"));
    EXPECT_EQ(Dlg.running[0].countdown, 157u);  // 126 ticks of sound and 31 of pause
    // Loading pauses do not eat the gap: the count starts after a drawn frame.
    for (int i = 0; i < 5; i++) dlg_Update(0);
    EXPECT_EQ(Dlg.running[0].countdown, 157u);
    dlg_Update(1);
    for (u32 t = 0; t < 157; t++) {
        EXPECT_EQ(Dlg.running[0].line, 1u) << t;
        dlg_Update(1);
    }
    EXPECT_EQ(onChannel3(), sampleOf("LONG"));
    dlg_Update(1);
    EXPECT_EQ(onChannel3(), sampleOf("S1"));
    // After its last line the conversation is over.
    EXPECT_EQ(Dlg.runningCount, 0u);
}

TEST_F(DlgTest, WithoutSpeechTheLinesAreSilentButTheConversationGoesOn) {
    GameSettings.dialogueLevel = 0;
    ASSERT_EQ(dlg_Start("d1"), 1);
    dlg_Update(1);
    EXPECT_EQ(onChannel3(), mixer_SilentSound);
    EXPECT_EQ(msglist_ChatSource[0].text[0], 0);
    EXPECT_EQ(Dlg.running[0].line, 1u);
    EXPECT_EQ(Dlg.running[0].countdown, 157u);
}

TEST_F(DlgTest, ConversationsShareChannelThreeAndTheSlotsStayPacked) {
    ASSERT_EQ(dlg_Start("d1"), 1);
    ASSERT_EQ(dlg_Start("d2"), 1);
    ASSERT_EQ(dlg_Start("d3"), 1);
    ASSERT_EQ(dlg_Start("d4"), 1);
    // Stopping the second of four moves the third and fourth down.
    ASSERT_EQ(dlg_Stop("d2"), 1);
    ASSERT_EQ(Dlg.runningCount, 3u);
    EXPECT_STREQ(Dlg.running[1].dialogue->name, "d3");
    EXPECT_STREQ(Dlg.running[2].dialogue->name, "d4");
    dlg_StopAll();
    // Two started in one tick both play their first line in it; the second cuts the first.
    dlg_Start("d1");
    dlg_Start("d2");
    dlg_Update(1);
    EXPECT_EQ(onChannel3(), sampleOf("S2"));
    // The line that was cut is over: its sound goes back at once.
    ASSERT_EQ(Dlg.playedCount, 1u);
    EXPECT_STREQ(Dlg.played[0].entry, "S2");
    EXPECT_EQ(sampleOf("LONG"), nullptr);
    // Sixteen at once, not seventeen.
    dlg_StopAll();
    for (int i = 0; i < 16; i++) ASSERT_EQ(dlg_Start("d3"), 1);
    EXPECT_EQ(dlg_Start("d3"), 0);
    EXPECT_EQ(dlg_Start("nosuch"), 0);
}

TEST_F(DlgTest, SubtitlesComeFromTheMissionsStrings) {
    std::vector<TextSourceString> entries;
    std::vector<std::string> names, texts;
    for (int i = 0; i < 20; i++) {
        names.push_back("E" + std::to_string(i));
        texts.push_back("text " + std::to_string(i));
    }
    for (int i = 0; i < 20; i++) entries.push_back({names[i].c_str(), texts[i].c_str()});
    entries.push_back({"S1", "the first short line"});
    const TextSourceGroup groups[] = {{"Other", entries.data(), 20}, {"Mission Dialog", &entries[20], 1}};
    u32 size = 0;
    const char* why = nullptr;
    strings = text_BuildResource(groups, 2, &size, &why);
    ASSERT_NE(strings, nullptr) << why;
    GameSetup.missionTextTable = text_FixUp(strings, size);
    ASSERT_NE(GameSetup.missionTextTable, nullptr);

    msglist_Clear();
    dlg_Start("d3");
    dlg_Update(1);
    EXPECT_STREQ(msglist_ChatSource[0].text, "the first short line");
    // No entry for the sound's name: the number after the key's last '_'.
    msglist_Clear();
    dlg_Start("gone");
    u32 ticks = 0;
    dlg_Update(1);
    EXPECT_STREQ(msglist_ChatSource[0].text, "text 17");
    // Its sound is missing: the system list says so and the line takes 12 ticks.
    EXPECT_STREQ(msglist_SystemSource[0].text, "EX Cannot load audio: NOSOUND");
    EXPECT_EQ(msglist_SystemSource[0].colour, 0xFFFF2222u);
    DlgDialogue* gone = dlg_Find("gone");
    dlg_PlayLine(gone, 0, &ticks);
    EXPECT_EQ(ticks, 12u);
}

TEST_F(DlgTest, AHostPassesItsLinesOnAndClientsPlayThePassedOnes) {
    GameSetup.authority = 1;
    dlg_Start("d3");
    dlg_Update(1);
    const HookCall* sent = hookrec_Last("server_SendPlayDialogLine");
    ASSERT_NE(sent, nullptr);
    EXPECT_STREQ(static_cast<const char*>(sent->object), "d3");
    EXPECT_EQ(sent->value, 0);
    mixer_StopAll();
    // A client: the variant of the number first, the plain entry when it has none.
    dlg_OnPlayDialogLine(3, "d3\0\0\0\0\0", 0);
    EXPECT_EQ(onChannel3(), sampleOf("3S1"));
    dlg_OnPlayDialogLine(4, "d3\0\0\0\0\0", 0);
    EXPECT_EQ(onChannel3(), sampleOf("S1"));
    mixer_StopAll();
    const char unterminated[8] = {'d', '3', 'x', 'x', 'x', 'x', 'x', 'x'};
    dlg_OnPlayDialogLine(0, unterminated, 0);
    dlg_OnPlayDialogLine(0, "d3\0\0\0\0\0", 1);
    dlg_OnPlayDialogLine(0, "d3\0\0\0\0\0", -1);
    dlg_OnPlayDialogLine(0, "nosuch\0", 0);
    EXPECT_EQ(onChannel3(), mixer_SilentSound);
    // A number whose name would not fit an entry's name is not looked for.
    dlg_OnPlayDialogLine(-2147483647, "d3\0\0\0\0\0", 0);
    EXPECT_EQ(onChannel3(), sampleOf("S1"));
}

TEST_F(DlgTest, FinishedLinesGiveTheirSoundsBack) {
    dlg_Start("d3");
    dlg_Update(1);
    ASSERT_NE(sampleOf("S1"), nullptr);
    fixture_Mix(2000);  // 620 samples: over
    dlg_FreeFinished();
    EXPECT_EQ(Dlg.playedCount, 0u);
    EXPECT_EQ(sndtrig_FindEntry("S1", &Dlg.bank)->loaded, 0);
    EXPECT_EQ(sampleOf("S1"), nullptr);
}

TEST_F(SoundTest, MalformedDialogueFilesAreRefusedWhole) {
    const std::string good = fixture_Pack("dlg", "iddef a\ndialogue x\n line A B pause=3\n line C D\ndialogue y\n line E F\n");
    ASSERT_FALSE(good.empty());
    auto set32 = [](std::string s, size_t at, u32 v) {
        for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>(v >> (8 * i));
        return s;
    };
    const size_t first = 28 + 32;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"magic", "DLG1" + good.substr(4)},
        {"short", good.substr(0, 20)},
        {"id definitions", set32(good, 12, 0x08000000)},
        {"id offset", set32(good, 16, 0xFFFFFFF0)},
        {"dialogue count", set32(good, 20, 0x7FFFFFFF)},
        {"one dialogue more", set32(good, 20, 3)},
        {"first dialogue", set32(good, 24, static_cast<u32>(good.size()))},
        {"lines", set32(good, first + 28, 0x01000000)},
        {"cut", good.substr(0, good.size() - 1)},
    };
    const u32 before = fixture_Blocks();
    for (const Case& c : cases) {
        util_ResetErrorLog(1);
        EXPECT_EQ(dlg_LoadImage(reinterpret_cast<const u8*>(c.bytes.data()), static_cast<u32>(c.bytes.size()), "bad.dbf"), 0)
            << c.what;
        EXPECT_EQ(Dlg.dialogues, nullptr) << c.what;
        EXPECT_EQ(fixture_Blocks(), before) << c.what;
        EXPECT_NE(test_ReadFile("errorlog.txt").find("DLGMGR: bad.dbf"), std::string::npos) << c.what;
    }
    ASSERT_EQ(dlg_LoadImage(reinterpret_cast<const u8*>(good.data()), static_cast<u32>(good.size()), "good.dbf"), 1);
    EXPECT_EQ(Dlg.dialogueCount, 2u);
    EXPECT_EQ(dlg_Find("x")->lines[0].pause, 3);
    EXPECT_EQ(dlg_Find("X"), nullptr);  // names with case
}

}  // namespace
