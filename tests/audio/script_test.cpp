// The music script machine on scripts the content tool assembles: the slice rule, the
// switch, the arithmetic, the built-ins, what stops a script, and files refused whole.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/music.h"
#include "audio/script.h"
#include "core/util.h"
#include "tests/audio/audio_fixture.h"

namespace {

std::vector<u32> g_played;
void onTrack(u32 n, const MusicTrack*) { g_played.push_back(n); }

// Runs scripts in a context of its own, without music_Start, so SetUp installs the built-ins
// itself. TearDown stops the context before the file it runs is freed; both calls must accept
// being repeated, as FaultsStopTheScript leaves a stopped context and a null file.
class ScriptTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        script_SetBuiltins(script_MusicBuiltins, SCRIPT_BUILTINS);
        music_SetHook(MUSIC_HOOK_TRACK, reinterpret_cast<MusicHook>(onTrack));
        g_played.clear();
    }
    void TearDown() override {
        script_Stop(&ctx);
        script_FreeFile(file);
        file = nullptr;
        SoundTest::TearDown();
    }
    // Assembles the script's code (after a standard head) and starts it.
    void start(const std::string& code, const std::string& head = "locals 64\nglobals 16\n") {
        std::string log;
        // Nothing is imported on purpose as a name without a built-in. The default head gives 64
        // bytes of locals and 16 of globals.
        image = fixture_Pack("scr", "import GGRnd\nimport GSV\nimport FSet\nimport FIsSet\nimport Nothing\n"
                                    "script t\n" + head + "state main go\ninitial main\ngo:\n" + code,
                             {}, &log);
        ASSERT_FALSE(image.empty()) << log;
        file = script_LoadImage(reinterpret_cast<const u8*>(image.data()), static_cast<u32>(image.size()), "t.bin");
        ASSERT_NE(file, nullptr);
        script_StartIn(&ctx, file, "t");
        ASSERT_NE(ctx.run, nullptr);
    }
    // Takes a slot index, while the instructions take byte offsets: stl 4 writes what local(1)
    // reads.
    i32 local(u32 slot) { return *script_LocalSlot(&ctx, slot); }
    u32 ipOffset() const { return ctx.ip - ctx.code; }
    std::string image;
    ScriptFile* file = nullptr;
    ScriptContext ctx{};
};

// A slice ends at a yield, or from the 32nd instruction on as soon as the stack is empty. Eighty
// instructions and a yield therefore take slices of 32, 32 and 17. In the second script the stack
// is 32 deep at the limit, so the slice goes on through the 40 pushes to clear, the 41st, and does
// not reach the yield.
TEST_F(ScriptTest, ASliceRuns32InstructionsAndStopsWhereTheStackIsEmpty) {
    std::string code;
    for (int i = 0; i < 40; i++) code += "pushb 1\nstl 0\n";
    code += "yield\n";
    start(code);
    script_Run(&ctx);
    EXPECT_EQ(script_LastRunInstructions, 32u);
    EXPECT_EQ(ipOffset(), 16u * 4);  // sixteen statements of four bytes
    script_Run(&ctx);
    EXPECT_EQ(script_LastRunInstructions, 32u);
    script_Run(&ctx);
    // The last eight statements and the yield.
    EXPECT_EQ(script_LastRunInstructions, 17u);
    // With cells left on the stack the slice runs on until it empties.
    std::string pushes;
    for (int i = 0; i < 40; i++) pushes += "pushb 1\n";
    start(pushes + "clear\nyield\n");
    script_Run(&ctx);
    EXPECT_EQ(script_LastRunInstructions, 41u);
}

// An empty case, an index past the listed ones and a negative one go on after endswitch and store
// 9. Value 2 plays track 7 and stores nothing, since playing a track ends the slice before the
// code after the switch is reached.
TEST_F(ScriptTest, SwitchCasesRunTheirInstructionOrFallThrough) {
    start("ldl 0\nswitch 5\ncase -\ncase jmp one\ncase playb 7\nendswitch\npushb 9\nstl 4\nyield\n"
          "one:\npushb 1\nstl 4\nyield\n");
    struct Case {
        i32 v;
        i32 slot4;
        std::vector<u32> played;
    } cases[] = {{3, 9, {}}, {0, 9, {}}, {1, 1, {}}, {2, 0, {7}}, {-1, 9, {}}};
    for (const Case& c : cases) {
        // Starting again rewinds the script and gives it zeroed variables; otherwise value 2 would
        // find the 1 that value 1 stored.
        script_StartIn(&ctx, file, "t");
        g_played.clear();
        *script_LocalSlot(&ctx, 0) = c.v;
        script_Run(&ctx);
        EXPECT_EQ(local(1), c.slot4) << c.v;
        EXPECT_EQ(g_played, c.played) << c.v;
    }
}

// The value pushed first is the left operand. True is -1, so land of 5 and 6 gives -1 and not 4.
// Division rounds toward zero, 7 / -2 giving -3 with remainder 1, and shr keeps the sign. The
// quotient INT32_MIN / -1 does not fit in 32 bits and traps as a plain x86 division, so the
// machine has to answer it specially.
TEST_F(ScriptTest, ArithmeticAsTheMachineDoesIt) {
    struct Case {
        const char* op;
        i32 second, top, result;
    } cases[] = {
        {"div", 7, -2, -3},  {"mod", 7, -2, 1},   {"land", 5, 6, -1}, {"land", 4, 0, 0},   {"lor", 0, 0, 0},
        {"lor", 0, 3, -1},   {"sub", 3, 5, -2},   {"mul", -4, 5, -20}, {"shl", 3, 4, 48},  {"shr", -8, 1, -4},
        {"and", 12, 10, 8},  {"or", 12, 10, 14},  {"xor", 12, 10, 6}, {"ge", 3, 3, -1},    {"gt", 3, 3, 0},
        {"lt", -1, 0, -1},   {"le", 5, 4, 0},     {"eq", 7, 7, -1},   {"ne", 7, 7, 0},
        {"div", INT32_MIN, -1, INT32_MIN},        {"mod", INT32_MIN, -1, 0},
    };
    std::string code;
    for (const Case& c : cases)
        code += "push " + std::to_string(c.second) + "\npush " + std::to_string(c.top) + "\n" + c.op + "\nstl 0\nyield\n";
    start(code);
    // The code of a case is five instructions ending in a yield, so one run covers one case, in
    // the order of the table.
    for (const Case& c : cases) {
        script_Run(&ctx);
        EXPECT_EQ(local(0), c.result) << c.op << " " << c.second << " " << c.top;
    }
    // In place on the top: negate, invert, logical not.
    start("push 5\nneg\nstl 0\npush 5\nnot\nstl 4\npush 0\nlnot\nstl 8\npush 3\nlnot\nstl 12\nyield\n");
    script_Run(&ctx);
    EXPECT_EQ(local(0), -5);
    EXPECT_EQ(local(1), ~5);
    EXPECT_EQ(local(2), -1);
    EXPECT_EQ(local(3), 0);
}

// These instructions change a single byte of the variable. The low byte of 0x1FF goes from 0xFF to
// 0 and leaves 0x100, not 0x200; the zero at offset 4 becomes 0xFF, not -1.
TEST_F(ScriptTest, ByteIncrementsDoNotCarry) {
    start("incl 0\nincg 0\ndecl 4\nyield\n");
    *script_LocalSlot(&ctx, 0) = 0x1FF;
    script_Run(&ctx);
    EXPECT_EQ(local(0), 0x100);
    EXPECT_EQ(local(1), 0xFF);
}

TEST_F(ScriptTest, BuiltInsTakeTheirArgumentsFromTheStack) {
    // The script is 30 instructions long and fits in one slice. Past 32 a slice could end at one
    // of the clears, before the yield, and the later locals would stay unset after a single run.
    start("pushb 3\npushb 3\ncallimp GGRnd\nstl 0\nclear\n"
          "pushb 10\npushb 20\ncallimp GGRnd\nstl 4\nclear\n"
          "pushb 6\nlal 8\ncallimp FSet\nclear\n"
          "pushb 2\nlal 8\ncallimp FIsSet\nstl 12\nclear\n"
          "pushb 1\nlal 8\ncallimp FIsSet\nstl 16\nclear\n"
          "callimp Nothing\nstl 20\n"
          "pushb 100\ncallimp GSV\nclear\nyield\n");
    // GGRnd may answer either bound or a value between them, so the range is tried twenty times;
    // equal bounds leave 3 as the one possible answer.
    for (int i = 0; i < 20; i++) {
        script_StartIn(&ctx, file, "t");
        script_Run(&ctx);
        EXPECT_EQ(local(0), 3);
        EXPECT_GE(local(1), 10);
        EXPECT_LE(local(1), 20);
    }
    // FSet put 6 into the zeroed local at offset 8. The mask 2 is contained in 6 and answers -1,
    // the mask 1 is not and answers 0.
    EXPECT_EQ(local(2), 6);
    EXPECT_EQ(local(3), -1);
    EXPECT_EQ(local(4), 0);
    EXPECT_EQ(local(5), 0);  // an import without its built-in
    EXPECT_EQ(Music.fade, 100 << 16);
    EXPECT_EQ(Music.target, 100 << 16);
}

TEST_F(ScriptTest, CallsReturnAndOutStoresDeepestFirst) {
    start("call sub\nstl 0\npushb 1\npushb 2\npushb 3\nout 3\nyield\nsub:\npushb 42\nret\n",
          "locals 64\nglobals 32\noutput 8\n");
    script_Run(&ctx);
    EXPECT_EQ(local(0), 42);
    // Globals follow the locals in one data area, and with output 8 the instruction out stores
    // from byte 8 of the globals.
    const i32* g = reinterpret_cast<const i32*>(ctx.data + ctx.localSize + 8);
    EXPECT_EQ(g[0], 1);
    EXPECT_EQ(g[1], 2);
    EXPECT_EQ(g[2], 3);
}

TEST_F(ScriptTest, ConstantsCopyIntoTheVariables) {
    // cpl and cpg take a destination offset and a byte count: 8 bytes bring both words to the
    // locals, 4 bytes bring just the 11 to global offset 4.
    start("pushc table\ncpl 0 8\npushc table\ncpg 4 4\nyield\n",
          "locals 64\nglobals 16\nconst table words 11 22\n");
    script_Run(&ctx);
    EXPECT_EQ(local(0), 11);
    EXPECT_EQ(local(1), 22);
    EXPECT_EQ(*reinterpret_cast<const i32*>(ctx.data + ctx.localSize + 4), 11);
}

// Each fault stops the script with a line in the error log; its variables stay.
TEST_F(ScriptTest, FaultsStopTheScript) {
    // One run can get through more than 32 pushes because a slice does not stop while the stack
    // holds values. The pushb 1 that opens the last two scripts below serves the same end: the
    // stack does not empty, so the fault comes before the slice can end.
    std::string overflow;
    for (int i = 0; i < 300; i++) overflow += "pushb 1\n";
    struct Case {
        const char* what;
        std::string code;
    } cases[] = {
        {"stack full", overflow},
        {"stack empty", "stl 0\n"},
        {"return without a call", "ret\n"},
        {"bad address", "ldl 250\n"},
        {"bad built-in call", "pushb 1\npush 268500991\ncallimp FSet\n"},
        {"bad jump", "byte 48 255 255 255 127\n"},
        {"division by zero", "pushb 1\npushb 0\ndiv\n"},
        {"unknown opcode", "op 200\n"},
        {"no such state", "goto 5\n"},
        {"calls too deep", "pushb 1\nagain:\ncall again\n"},
        {"runs on without emptying its stack", "pushb 1\nloop:\npushb 2\nstl 0\njmp loop\n"},
    };
    for (const Case& c : cases) {
        util_ResetErrorLog(1);
        start(c.code);
        *script_LocalSlot(&ctx, 3) = 77;
        script_Run(&ctx);
        EXPECT_EQ(ctx.run, nullptr) << c.what;
        EXPECT_EQ(ctx.error, 1u) << c.what;
        EXPECT_NE(test_ReadFile("errorlog.txt").find(c.what), std::string::npos) << c.what;
        EXPECT_EQ(local(3), 77) << c.what;
        script_Run(&ctx);  // a stopped script does nothing
        script_Stop(&ctx);
        script_FreeFile(file);
        file = nullptr;
    }
}

// A slot is served when it lies both inside the script's local area and among the 15 music
// variables. Eight bytes hold slots 0 and 1; 64 bytes have room for 16 slots, yet slot 15 is
// refused.
TEST_F(ScriptTest, TheLocalAreaHoldsTheMusicVariables) {
    start("yield\n", "locals 8\nglobals 0\n");
    EXPECT_NE(script_LocalSlot(&ctx, 1), nullptr);
    EXPECT_EQ(script_LocalSlot(&ctx, 2), nullptr);
    start("yield\n");
    EXPECT_NE(script_LocalSlot(&ctx, 14), nullptr);
    EXPECT_EQ(script_LocalSlot(&ctx, 15), nullptr);
}

TEST_F(SoundTest, MalformedScriptFilesAreRefusedWhole) {
    const std::string good = fixture_Pack("scr", "import GSV\nscript a\nlocals 64\nlisting a.scr\nwatch x 0 int\n"
                                                 "state s go\ninitial s\nconst c words 1\ngo:\nyield\n");
    ASSERT_FALSE(good.empty());
    auto set32 = [](std::string s, size_t at, u32 v) {
        for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>(v >> (8 * i));
        return s;
    };
    auto rd32 = [&](size_t at) {
        return static_cast<u32>(static_cast<u8>(good[at]) | static_cast<u8>(good[at + 1]) << 8 |
                                static_cast<u8>(good[at + 2]) << 16 | static_cast<u8>(good[at + 3]) << 24);
    };
    // Word 28 holds the offset of the script's record, and the cases below damage fields relative
    // to it. The 16 name bytes are overwritten completely so that the name has no terminator.
    const u32 record = rd32(28);
    std::string unnamed = good;
    for (u32 i = 0; i < 16; i++) unnamed[record + 8 + i] = 'x';
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not SCR0", "SCR1" + good.substr(4)},
        {"short", good.substr(0, 20)},
        {"script table", set32(good, 8, 0x40000000)},
        {"record", set32(good, 28, static_cast<u32>(good.size()) - 8)},
        {"imports", set32(good, 16, 300)},
        {"import names", set32(good, 20, static_cast<u32>(good.size()))},
        {"name", unnamed},
        {"data areas", set32(good, record + 24, 0x7FFFFFFF)},
        {"code", set32(good, record + 32, 0x10000000)},
        {"states", set32(good, record + 40, 0x10000000)},
        {"constants", set32(good, record + 52, 0x10000000)},
        {"debug", set32(good, record + 56, static_cast<u32>(good.size()) - record - 10)},
    };
    // A refused load has to give back whatever it allocated before it met the damage, so the count
    // is compared after each case.
    const u32 before = fixture_Blocks();
    for (const Case& c : cases) {
        EXPECT_EQ(script_LoadImage(reinterpret_cast<const u8*>(c.bytes.data()), static_cast<u32>(c.bytes.size()), "bad"),
                  nullptr)
            << c.what;
        EXPECT_EQ(fixture_Blocks(), before) << c.what;
    }
    // The undamaged image must load, which shows that the refusals above come from the damage.
    ScriptFile* f = script_LoadImage(reinterpret_cast<const u8*>(good.data()), static_cast<u32>(good.size()), "good");
    ASSERT_NE(f, nullptr);
    script_FreeFile(f);
}

}  // namespace
