// The content tool's game-sound commands: dumps that pack back to the same bytes, the
// refusals of the packers, the synthesizer, and the demo sound the build makes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/audio/audio_fixture.h"
#include "tests/support/testutil.h"

namespace {

// Quotes one path so that it can stand as a single argument in the joined command line. Nothing is
// escaped, so s must not hold a single quote itself.
std::string q(const std::string& s) { return "'" + s + "'"; }

// Returns what the tool printed. The exit code is handed out through code when the caller passes a
// pointer; callers that leave it out judge the run by its text alone.
std::string run(const std::string& args, int* code = nullptr) {
    std::string out;
    const int c = test_RunDataTool(args, &out);
    if (code) *code = c;
    return out;
}

std::vector<i16> samplesOf(const std::string& wav) {
    // The search starts at 12, past the RIFF header, and the 8 steps over the chunk's tag and its
    // 4-byte size. Whatever follows is taken as samples, so the data chunk has to be the last one
    // in the file.
    const size_t data = wav.find("data", 12) + 8;
    // Two little-endian bytes make one sample. The low byte goes through u8 first, since a
    // negative char would set the bits of the high byte when the two are joined. Channels stay
    // interleaved: a stereo file gives two entries per frame.
    std::vector<i16> out((wav.size() - data) / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<i16>(static_cast<u8>(wav[data + 2 * i]) | wav[data + 2 * i + 1] << 8);
    return out;
}

// Packs a source text, dumps the result and packs the dump again, then compares the two packed
// files. The texts themselves are not compared, so a dump may word or order things differently
// from the source as long as it packs to the same bytes.
TEST(GameSoundTool, DumpsPackBackToTheSameBytes) {
    TempDir d;
    const std::string tone = fixture_Wave(fixture_Sine(300, 500, 9000));
    ASSERT_TRUE(test_WriteFile(d.file("a.wav"), tone));
    ASSERT_TRUE(test_WriteFile(d.file("b.wav"), fixture_Wave(fixture_Sine(5000, 300, 9000))));
    struct Case {
        const char* kind;
        const char* text;
    } cases[] = {
        {"lwf", "bank stored\nsound A a.wav volume=200\nsound \"B two\" b.wav\nsound E -\n"
                "trigger 1 2 3 set S\ntrigger 4 5 6 entry A\n"
                "set S pitch=1.5 prange=0.25 distance=700 flags=matchview\n"
                " layer flags=cockpit,pan,order range=300 seq=1\n  member A volume=90 cap=40\n  member \"B two\" pitch=0.5\n"
                " layer flags=outside,shuffle,viewbit\n  member #9\n"
                "set T\n layer\n  member A\n"},
        {"lwf", "bank files\nsound A a.wav\nsound B \"sounds\\\\b one.wav\"\nset S\n layer flags=preload\n  member B\n"},
        {"sbf", "format ima word4=7\ntrack one a.wav\ntrack two b.wav block=2048\n"},
        {"sbf", "format pcm\ntrack one b.wav\n"},
        {"scr", "import GGRnd\nimport GSV\nscript first\nlocals 64\nglobals 16\noutput 4\nhead 1 2\nfield68 3\n"
                "state a go\nstate b -\nstate c back\ninitial c\nevent back\n"
                "const t words 1 2 3\nconst s text hello there\nconst b bytes 1 2 3\n"
                "listing first.scr\nwatch x 0 int\nwatch v 4 vec\nwatch h 8 hex\nwatch k 12 9\n"
                "go:\npushb 1\npush -5\nldl 4\nlag 8 1\npushc t\ncpl 0 8\nctx\nclear\nadd\nincg 3\n"
                "switch 5 7\ncase jmp go\ncase -\ncase playb 3\nendswitch\n"
                "native 2\ncall sub\nout 2\ncallimp GSV\nop 13\nline 40\ngoto a\nback:\nplay 300\nrestart\n"
                "sub:\nret\nyield\nbyte 200 1\n"
                "script second\nlocals 8\nstate s top\ninitial s\ntop:\njmp top\n"},
        {"dlg", "iddef one\niddef two\ndialogue dlg001 w0=5\n line A_1 SUB_1 pause=4 b52=1 u56=2 u60=3 u64=4\n"
                " line \"B two\" SUB_2\ndialogue x\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The number in the names keeps the cases apart in the one directory. The packed name
        // matters later: the dump of p0 is looked for as out0/p0.txt.
        const std::string src = d.file("s" + std::to_string(n) + ".txt"), packed = d.file("p" + std::to_string(n));
        const std::string again = d.file("q" + std::to_string(n)), out = d.file("out" + std::to_string(n));
        ++n;
        ASSERT_TRUE(test_WriteFile(src, c.text));
        int code;
        std::string log = run(std::string(c.kind) + " pack " + q(src) + " " + q(packed), &code);
        ASSERT_EQ(code, 0) << c.kind << ": " << log;
        std::string dumped;
        // These two kinds dump into a directory, with the text inside it named after the packed
        // file; the others write one text file at the path given. As n has already moved on, the
        // file of this case is n - 1.
        if (std::string(c.kind) == "lwf" || std::string(c.kind) == "sbf") {
            log = run(std::string(c.kind) + " dump " + q(packed) + " " + q(out), &code);
            ASSERT_EQ(code, 0) << log;
            dumped = out + "/" + "p" + std::to_string(n - 1) + ".txt";
        } else {
            dumped = out + ".txt";
            log = run(std::string(c.kind) + " dump " + q(packed) + " " + q(dumped), &code);
            ASSERT_EQ(code, 0) << log;
        }
        // The second pack reads the dump where it was written, so a sound file it names has to be
        // found from there and not just from the first source.
        log = run(std::string(c.kind) + " pack " + q(dumped) + " " + q(again), &code);
        ASSERT_EQ(code, 0) << c.kind << ": " << log << "\n" << test_ReadFile(dumped);
        EXPECT_EQ(test_ReadFile(again), test_ReadFile(packed)) << c.kind << " " << n << ":\n" << test_ReadFile(dumped);
    }
}

// Feeds the packers one faulty text at a time and expects exit code 1 with a given phrase in the
// output. The phrase matters as much as the code: without it a case could pass by failing for some
// other reason, such as a file that cannot be read.
TEST(GameSoundTool, PackersRefuseWhatTheGameCannotTake) {
    TempDir d;
    ASSERT_TRUE(test_WriteFile(d.file("a.wav"), fixture_Wave(fixture_Sine(300, 500, 9000))));
    // The same tone at half the rate, for the track that must be refused with a message naming
    // 22050.
    ASSERT_TRUE(test_WriteFile(d.file("r.wav"), fixture_Wave(fixture_Sine(300, 500, 9000), 11025)));
    // Several texts sit just past a limit: dlg00001 has 8 characters where 7 fit, pushb 256 is one
    // above 255, and NAME_OF_TWENTY_FOUR_CHAR has 24 characters where 23 fit. Raising a limit in a
    // packer means changing its text here too.
    struct Case {
        const char* kind;
        const char* text;
        const char* says;
    } cases[] = {
        {"dlg", "dialogue dlg00001\n line A B\n", "at most 7 characters"},
        {"dlg", "line A B\n", "belongs to a dialogue"},
        {"dlg", "dialogue d\n line A B pause=300\n", "bytes"},
        {"scr", "script s\nstate s nowhere\ninitial s\nyield\n", "no such label"},
        {"scr", "script s\njmp away\n", "no such label"},
        {"scr", "script s\npushb 256\n", "0-255"},
        {"scr", "script s\nswitch 2\ncase jmp x\nendswitch\nx:\n", "wider than the switch"},
        {"scr", "yield\n", "give the script first"},
        {"lwf", "bank stored\nsound A missing.wav\n", "cannot read"},
        {"lwf", "bank stored\nsound A a.wav\nset S\n layer\n  member Z\n", "names no sound"},
        {"lwf", "bank stored\nsound NAME_OF_TWENTY_FOUR_CHAR a.wav\n", "at most 23"},
        {"sbf", "format ima\ntrack t r.wav\n", "22050"},
        {"sbf", "format ima\ntrack t a.wav block=5000\n", "4352"},
        {"sbf", "format ima\ntrack t t.ima\n", "give the samples"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(test_WriteFile(d.file("s.txt"), c.text));
        // t.ima has to exist, so that its case is refused for the missing sample count and not for
        // a missing file.
        ASSERT_TRUE(test_WriteFile(d.file("t.ima"), std::string(4096, '\0')));
        int code;
        const std::string log = run(std::string(c.kind) + " pack " + q(d.file("s.txt")) + " " + q(d.file("o")), &code);
        EXPECT_EQ(code, 1) << c.text;
        EXPECT_NE(log.find(c.says), std::string::npos) << c.text << ": " << log;
    }
}

TEST(GameSoundTool, SynthMakesTonesOfTheirLengthAndLoopsWithoutASeam) {
    // Half a second at 22050 samples a second gives the 11025 expected below. With no attack,
    // decay or release the tone stands at its full level throughout.
    const std::string tone = fixture_Synth("length 0.5\nvoice v wave=sine amp=0.5 a=0 d=0 s=1 r=0\nnote 0 0.5 v 441\n");
    const std::vector<i16> s = samplesOf(tone);
    ASSERT_EQ(s.size(), 11025u);
    i16 peak = 0;
    for (i16 v : s) peak = std::max<i16>(peak, static_cast<i16>(std::abs(v)));
    // The level goes through tanh: an amplitude of 0.5 peaks at about 15142, where a plain scaling
    // would reach 16384 and fail. At 441 Hz a period is 50 samples, so the crest can fall between
    // two of them and read some 25 lower, which the tolerance of 40 covers.
    EXPECT_NEAR(peak, std::lround(32767 * std::tanh(0.5)), 40);
    // A loop's tail comes round to its start: the last sample runs on into the first.
    const std::string loop = fixture_Synth("length 1\nloop\nseed 3\nvoice n wave=noise lp=800 amp=0.6 a=0.1 s=1 r=0.1\n"
                                           "note 0 1 n 1\n");
    const std::vector<i16> l = samplesOf(loop);
    ASSERT_EQ(l.size(), 22050u);
    int steepest = 0;
    // Noise has no known value to compare the seam with, so the largest step between neighbours
    // inside the loop sets the bound: the jump from the last sample to the first may be as large,
    // but no larger.
    for (size_t i = 1; i < l.size(); i++) steepest = std::max(steepest, std::abs(l[i] - l[i - 1]));
    EXPECT_LE(std::abs(l.back() - l.front()), steepest);
    // Stereo patterns at a tempo: a bar of four beats at 120 a minute is two seconds.
    const std::string bar = fixture_Synth("tempo 120\nbars 1\nchannels 2\nvoice k wave=kick\nseq k 0 \"x . . . x . . . x . . . x . . .\"\n");
    // Two seconds are 44100 frames, and samplesOf counts both channels, hence the factor of 2.
    EXPECT_EQ(samplesOf(bar).size(), 2u * 44100);
    // A refused text gives an empty string. This one has a length, so the unknown wave is what it
    // fails on.
    EXPECT_TRUE(fixture_Synth("voice v wave=bell\nlength 1\n").empty());
    EXPECT_TRUE(fixture_Synth("voice v\n").empty());  // no length
}

// The build's sound: what the game reads, where it reads it, and the script's choices.
TEST(GameSoundTool, TheBuildMakesTheDemoSound) {
    TempDir d;
    std::string log;
    ASSERT_EQ(test_RunDataTool("build " + q(std::string(GUNSHIP_SOURCE_DIR) + "/content") + " " + q(d.path), &log), 0) << log;
    EXPECT_GT(test_ReadFile(d.file("KXMUSIC.SBF")).size(), 500000u);
    const std::string listed = run("pff list " + q(d.file("ravero.pff")));
    for (const char* name : {"KXGAME.LWF", "KXMENU.LWF", "MNU_PRESS.WAV", "LOOP.DEF", "KSTRN_BLDS.WAV", "WIND.WAV",
                             "KXMUSIC.BIN", "DEMO.DBF", "DEMO.LWF", "DEMO.BIN"})
        EXPECT_NE(listed.find(name), std::string::npos) << name;
    // The commands below read plain files, so these entries are taken out of the archive first,
    // under their own names.
    for (const char* name : {"KXMUSIC.BIN", "DEMO.DBF", "DEMO.LWF", "DEMO.BIN", "KXMENU.LWF"})
        ASSERT_EQ(test_RunDataTool("pff extract " + q(d.file("ravero.pff")) + " " + name + " " + q(d.file(name))), 0);
    // The tracks per theme: patrol (0) for theme 1, assault (1) for theme 2 and in a fight.
    struct Case {
        // Settings that differ in one value show what decides: 1=1 alone plays track 0, and adding
        // 2=1 turns it to track 1.
        const char* sets;
        const char* plays;
    } cases[] = {{"--set 1=1", "run 2: play 0"}, {"--set 1=2", "run 2: play 1"}, {"--set 1=1 --set 2=1", "run 2: play 1"},
                 {"--set 0=1 --set 2=2", "run 2: play 0"}, {"--set 0=1 --set 2=1", "run 2: play 1"}};
    // The script is run twice and the second run is the one looked at.
    for (const Case& c : cases) {
        const std::string out = run("scr run " + q(d.file("KXMUSIC.BIN")) + " --runs 2 " + c.sets);
        EXPECT_NE(out.find(c.plays), std::string::npos) << c.sets << "\n" << out;
    }
    // The menus' bank holds the four sets the menu file names.
    const std::string menu = run("lwf dump " + q(d.file("KXMENU.LWF")));
    // Called without an output path, the dump prints its text, which is searched here.
    for (const char* set : {"set MNU_PRESS", "set MNU_HOVERIN", "set MNU_HOVEROUT", "set MNU_NEWPAGE"})
        EXPECT_NE(menu.find(set), std::string::npos) << set;
    // The dialogue runs with its lines, their ticks and the subtitles.
    rename(d.file("DEMO.DBF").c_str(), d.file("demo.dbf").c_str());
    // Both files get the same lower-case stem. The command below names the dialogue file and the
    // strings but not this bank.
    rename(d.file("DEMO.LWF").c_str(), d.file("demo.lwf").c_str());
    const std::string talk = run("dlg run " + q(d.file("demo.dbf")) + " --start dlg001 --strings " + q(d.file("DEMO.BIN")));
    EXPECT_NE(talk.find("tick 0: dlg001 line 0 D001_01"), std::string::npos) << talk;
    EXPECT_NE(talk.find("subtitle \"OVERLORD: Kestrin two one"), std::string::npos) << talk;
    EXPECT_NE(talk.find("dlg001 line 3 D001_04"), std::string::npos) << talk;
    EXPECT_NE(talk.find("every conversation has ended"), std::string::npos) << talk;
}

}  // namespace
