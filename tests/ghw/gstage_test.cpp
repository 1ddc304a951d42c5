// Stage programs: the builders' permutation tables, the searches on a scripted card that
// refuses chosen combinations, forced tables, the cache and the sending of a program.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ghw/ghwdev.h"
#include "ghw/gmaterial.h"
#include "ghw/gstage.h"
#include "ghw_fixture.h"
#include "platform/testing/d3d8_test.h"

namespace {

// Short names for the Direct3D values, so that an expected stage in the tables below reads as one
// short row.
constexpr u32 S1 = D3DTOP_SELECTARG1, S2 = D3DTOP_SELECTARG2, MOD = D3DTOP_MODULATE, M2X = D3DTOP_MODULATE2X,
              ADD = D3DTOP_ADD, SUB = D3DTOP_SUBTRACT, DOT3 = D3DTOP_DOTPRODUCT3;
// REP is a modifier and not a source: it is or-ed onto another argument, so TEX | REP reads the
// texture's alpha in all colour channels.
constexpr u32 DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT, TEX = D3DTA_TEXTURE, TF = D3DTA_TFACTOR,
              REP = D3DTA_ALPHAREPLICATE;

// The scripted card's judgement of every candidate, and what it was asked.
std::function<bool(const GStageProgram&)> g_accepts;
// The number of passes the scripted card reports with its answer. The three-stage search takes a
// program only at 1, so a test sets 2 to make an accepted program unusable.
DWORD g_passes = 1;
// Counts the questions put to the card. Tests compare it to prove that an answer came from the
// cache or a forced table, or to count the candidates a search went through.
int g_asked = 0;

// Stands in for the device through the GStage_Validate pointer, so the searches run on a plain
// rule instead of real hardware. The pass count is written on refusal as well.
HRESULT scriptedValidate(const GStageProgram* p, DWORD* passes) {
    g_asked++;
    *passes = g_passes;
    // The conditional binds looser than ||, so this reads as (no rule or rule says yes) ? accept :
    // refuse. An empty g_accepts accepts everything and is never called, which would throw.
    return !g_accepts || g_accepts(*p) ? D3D_OK : D3DERR_UNSUPPORTEDCOLOROPERATION;
}

// One channel of one stage: the operation and its two arguments. ARG0 and the result register are
// not part of it and are checked apart where they matter.
struct Ops {
    u32 op, arg1, arg2;
};
// EXPECT_EQ compares whole triples with this, so an argument that the operation ignores must match
// too: {S1, CUR, DIF} and {S1, CUR, CUR} differ though both select CURRENT.
bool operator==(const Ops& a, const Ops& b) { return a.op == b.op && a.arg1 == b.arg1 && a.arg2 == b.arg2; }
// gtest finds this by the argument's namespace and prints the three numbers when a comparison
// fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Ops& x) { return o << "{" << x.op << ", " << x.arg1 << ", " << x.arg2 << "}"; }

Ops alpha(const GStageProgram& p, u32 s) {
    return {p.stage(s, GSS_ALPHAOP), p.stage(s, GSS_ALPHAARG1), p.stage(s, GSS_ALPHAARG2)};
}
Ops colour(const GStageProgram& p, u32 s) {
    return {p.stage(s, GSS_COLOROP), p.stage(s, GSS_COLORARG1), p.stage(s, GSS_COLORARG2)};
}

// Gives each test an empty cache and a scripted card that accepts everything in one pass. The
// cache, the last sent program and the validate pointer are globals, so they are set up before a
// test and put right after it.
class GStage : public GhwTest {
protected:
    void SetUp() override {
        GhwTest::SetUp();
        // An entry left by an earlier test would answer without asking the card, and the counts in
        // g_asked would be wrong.
        GStage_ClearCache();
        // The sending of stage 0 is compared with the last program, so one from an earlier test
        // must not count as already on the device.
        GStage_LastSent = GStageProgram{};
        g_accepts = nullptr;
        g_passes = 1;
        g_asked = 0;
        GStage_Validate = scriptedValidate;
    }
    void TearDown() override {
        // Empties the program cache as well, so entries chosen under this test's card do not reach
        // the next one.
        GMaterial_DestroyAll();
        // The pointer is global: left on the scripted card, it would answer for tests outside this
        // fixture too.
        GStage_Validate = GStage_ValidateOnDevice;
        g_accepts = nullptr;
        GhwTest::TearDown();
    }
    // Returns a reference into the cache entry and not a copy, so it is good only until the cache
    // is cleared. When no entry is found the test fails but goes on with a zeroed program, which
    // spares the callers a null check.
    const GStageProgram& single(u32 flags) {
        GStageCacheEntry* e = GStage_FindSingle(flags);
        EXPECT_NE(e, nullptr);
        return e ? e->program : empty;
    }
    GStageProgram empty{};
};

// --- the builders ---

TEST(GStageBuilders, BlendModesGiveTheirFactorsAndMode2HasThreeChoices) {
    // last is the builder's return value: 1 when no permutation follows this one, which is how a
    // search knows where to end its loop. on is the expected blend enable word.
    struct Case {
        u32 mode, perm, src, dest, on;
        int last;
    };
    // Mode 2 is the one with a choice: ONE/ONE, then SRCALPHA/ONE, then ordinary alpha blending.
    // It returns 0, 0 and 1 for these, while the other modes return 1 at once.
    const Case cases[] = {
        {0, 0, D3DBLEND_ONE, D3DBLEND_ZERO, 0, 1},
        {1, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, 1},
        {2, 0, D3DBLEND_ONE, D3DBLEND_ONE, 1, 0},
        {2, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 1, 0},
        {2, 2, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, 1},
        {3, 0, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA, 1, 1},
        {4, 0, D3DBLEND_DESTCOLOR, D3DBLEND_ONE, 1, 1},
        {5, 0, D3DBLEND_SRCALPHA, D3DBLEND_ZERO, 1, 1},
        {6, 0, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 1, 1},
        {7, 0, D3DBLEND_ZERO, D3DBLEND_ONE, 1, 1},
        {8, 0, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, 1, 1},
        {9, 0, D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, 1, 1},
        {10, 0, D3DBLEND_SRCCOLOR, D3DBLEND_ONE, 1, 1},
        {11, 0, D3DBLEND_ONE, D3DBLEND_SRCALPHA, 1, 1},
        {12, 0, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, 1, 1},
        {13, 0, D3DBLEND_SRCALPHA, D3DBLEND_SRCCOLOR, 1, 1},
    };
    for (const Case& c : cases) {
        GStageProgram p{};
        // The blend mode is the low hex digit. The 0x620 above it holds alpha and colour modes,
        // which must not disturb the result: 0x620 | 2 is 0x622 and still gives mode 2.
        EXPECT_EQ(GStage_BlendOps(0x620 | c.mode, &p, c.perm), c.last) << c.mode;
        EXPECT_EQ(p.words[GSP_SRCBLEND], c.src) << c.mode;
        EXPECT_EQ(p.words[GSP_DESTBLEND], c.dest) << c.mode;
        EXPECT_EQ(p.words[GSP_BLEND], c.on) << c.mode;
    }
    // Modes 14 and 15, and a permutation past the last, write nothing and say "last".
    for (u32 mode : {14u, 15u, 1u}) {
        GStageProgram p{};
        // A marker value shows that the word was left alone. A zero could not be told from
        // D3DBLEND_ZERO's absence or from a cleared word.
        p.words[GSP_SRCBLEND] = 77;
        // Mode 1 has permutation 0 alone, so asking it for permutation 1 is the case past the end.
        // Modes 14 and 15 are asked for permutation 0 and have none.
        EXPECT_EQ(GStage_BlendOps(mode, &p, mode == 1 ? 1 : 0), 1);
        EXPECT_EQ(p.words[GSP_SRCBLEND], 77u);
        EXPECT_EQ(p.words[GSP_BLEND], 0u);
    }
}

TEST(GStageBuilders, AlphaPermutationsByModeStageAndWord) {
    struct Case {
        u32 word, stage, perm;
        Ops want;
        int last;
    };
    // The second hex digit selects the alpha mode. In modes such as 0x20 the material's source is
    // the texture on stage 0 and the current value on later stages: permutation 0 is {S2, TEX,
    // DIF} on stage 0 and {S2, CUR, DIF} on stage 1. The word 0xFFFFFFFF is a case of its own that
    // passes the current alpha on, in two forms: SELECTARG1 with CURRENT first, or SELECTARG2 with
    // CURRENT second.
    const Case cases[] = {
        {0x00, 0, 0, {S2, DIF, TF}, 0},         {0x00, 0, 3, {S1, TEX, DIF}, 1},
        {0x00, 2, 3, {S1, CUR, DIF}, 1},        {0x10, 0, 2, {S1, DIF, DIF}, 1},
        {0x20, 0, 0, {S2, TEX, DIF}, 0},        {0x20, 1, 0, {S2, CUR, DIF}, 0},
        {0x30, 1, 1, {S2, CUR, CUR}, 0},        {0x40, 0, 1, {MOD, TF, TEX}, 0},
        {0x50, 3, 0, {MOD, CUR, DIF}, 0},       {0x50, 0, 3, {S1, TEX, DIF}, 1},
        {0x60, 1, 0, {S1, TEX, CUR}, 0},        {0xD0, 0, 1, {ADD, TEX, DIF}, 1},
        {0xE0, 1, 0, {SUB, CUR, TEX}, 1},       {0xF0, 1, 1, {MOD, TEX, CUR}, 1},
        {0xFFFFFFFF, 2, 0, {S1, CUR, DIF}, 0},  {0xFFFFFFFF, 2, 1, {S2, DIF, CUR}, 1},
        // A negative word takes the texture on every stage.
        {0x80000020, 1, 0, {S2, TEX, DIF}, 0},  {0x80080250, 2, 1, {MOD, DIF, TEX}, 0},
    };
    for (const Case& c : cases) {
        GStageProgram p{};
        EXPECT_EQ(GStage_AlphaOps(c.word, &p, c.stage, c.perm), c.last) << std::hex << c.word << " " << c.perm;
        EXPECT_EQ(alpha(p, c.stage), c.want) << std::hex << c.word << " stage " << c.stage << " perm " << c.perm;
        // Both builders write into the same program one after the other, so the alpha builder must
        // leave the colour words of its stage alone.
        EXPECT_EQ(p.stage(c.stage, GSS_COLOROP), 0u);
    }
    // These alpha modes have no permutations. They still return 1, so that a search tries them
    // once and moves on to the colour.
    for (u32 mode = 0x70; mode <= 0xC0; mode += 0x10) {
        GStageProgram p{};
        EXPECT_EQ(GStage_AlphaOps(mode, &p, 0, 0), 1);
        EXPECT_EQ(alpha(p, 0), (Ops{0, 0, 0}));
    }
    GStageProgram p{};
    // Mode 0x20 has permutations 0 to 2, so 3 must write nothing.
    EXPECT_EQ(GStage_AlphaOps(0x20, &p, 0, 3), 1);  // past the last
    EXPECT_EQ(alpha(p, 0), (Ops{0, 0, 0}));
}

TEST(GStageBuilders, ColourPermutationsWithModulate2xOnlyWhereTheWordAllowsIt) {
    struct Case {
        u32 word, stage, perm;
        Ops want;
        int last;
    };
    // Bit 0x80000 turns MODULATE into MODULATE2X where the mode has a product to double: 0x600
    // gives {MOD, ...} and 0x80600 gives {M2X, TEX, DIF}. Later stages read CURRENT where stage 0
    // reads the texture, and a negative word such as 0x80000001 reads the texture on any stage.
    // The highest permutation numbers show how long a mode's list is: 0x200 ends at 8, so it has
    // nine, and 0x400 ends at 7.
    const Case cases[] = {
        {0x100, 0, 1, {S2, DIF, TF}, 1},
        {0x200, 0, 0, {S2, TF, DIF}, 0},
        {0x200, 0, 8, {MOD, TEX, DIF}, 1},
        {0x300, 0, 0, {MOD, DIF, TF}, 0},
        {0x80300, 0, 1, {M2X, TF, DIF}, 1},
        {0x400, 0, 0, {S1, TEX, CUR}, 0},
        {0x400, 1, 0, {S1, CUR, CUR}, 0},
        {0x400, 0, 7, {MOD, TEX, DIF}, 1},
        {0x80500, 1, 0, {M2X, CUR, TF}, 0},
        {0x80600, 0, 0, {M2X, TEX, DIF}, 0},
        {0x600, 0, 1, {MOD, DIF, TEX}, 1},
        {0x700, 0, 0, {MOD, TEX | REP, DIF}, 0},
        {0x700, 2, 1, {MOD, DIF, CUR | REP}, 1},
        {0x800, 0, 0, {DOT3, TEX, TF}, 0},
        {0x900, 1, 1, {DOT3, DIF, CUR}, 1},
        {0xD00, 0, 0, {ADD, DIF, TEX}, 0},
        {0xE00, 1, 0, {SUB, CUR, TEX}, 1},
        {0x80F00, 1, 1, {M2X, TEX, CUR}, 1},
        {0xF00, 1, 0, {MOD, CUR, TEX}, 0},
        {0x1000, 1, 0, {MOD, CUR, CUR}, 1},
        {0x82000, 0, 0, {M2X, TEX, TEX | REP}, 1},
        {0x2000, 2, 0, {MOD, CUR, CUR | REP}, 1},
        {0xFFFFFFFF, 1, 1, {S2, DIF, CUR}, 1},
        {0x80000001, 2, 0, {MOD, TEX, TEX | REP}, 1},
    };
    for (const Case& c : cases) {
        GStageProgram p{};
        EXPECT_EQ(GStage_ColorOps(c.word, &p, c.stage, c.perm), c.last) << std::hex << c.word << " " << c.perm;
        EXPECT_EQ(colour(p, c.stage), c.want) << std::hex << c.word << " stage " << c.stage << " perm " << c.perm;
        // The mirror of the alpha test: the colour builder must not write over the alpha chosen
        // before it.
        EXPECT_EQ(p.stage(c.stage, GSS_ALPHAOP), 0u);
    }
    // 0x1000 and 0x2000 each build a stage by themselves, but 0x1100, 0x2100 and 0x3000 do not:
    // the colour mode is matched as a whole field and not bit by bit.
    for (u32 mode : {0x0u, 0xA00u, 0xB00u, 0xC00u, 0x1100u, 0x2100u, 0x3000u}) {
        GStageProgram p{};
        EXPECT_EQ(GStage_ColorOps(mode, &p, 0, 0), 1) << std::hex << mode;
        EXPECT_EQ(colour(p, 0), (Ops{0, 0, 0})) << std::hex << mode;
    }
}

// --- the one-word search ---

TEST_F(GStage, OnACardThatTakesEverythingTheFirstPermutationsWin) {
    // 0x221 splits into blend mode 1, alpha mode 0x20 and colour mode 0x200.
    const GStageProgram& p = single(0x221);
    EXPECT_EQ(p.words[GSP_COUNT], 1u);
    EXPECT_EQ(p.words[GSP_SRCBLEND], u32(D3DBLEND_SRCALPHA));
    EXPECT_EQ(p.words[GSP_DESTBLEND], u32(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(p.words[GSP_BLEND], 1u);
    EXPECT_EQ(alpha(p, 0), (Ops{S2, TEX, DIF}));
    EXPECT_EQ(colour(p, 0), (Ops{S2, TF, DIF}));
    EXPECT_EQ(p.words[GSP_CODE], 0u);  // pass 0, permutations 0
    // The first candidate was accepted, so the search stopped after one question.
    EXPECT_EQ(g_asked, 1);
    // Nothing the builders do not write: no ARG0, no temporary result; the stages not
    // built pass colour and alpha on.
    for (u32 w : {GSS_ALPHAARG0, GSS_COLORARG0, GSS_TEMP}) EXPECT_EQ(p.stage(0, w), 0u);
    for (u32 s = 1; s < 4; s++) {
        EXPECT_EQ(alpha(p, s), (Ops{S1, CUR, DIF}));
        EXPECT_EQ(colour(p, s), (Ops{S1, CUR, DIF}));
    }
}

TEST_F(GStage, RefusedCombinationsAreSkippedInTheFixedOrder) {
    // code is the expected GSP_CODE: the colour permutation in the lowest hex digit, alpha in the
    // next, blend in the third, and the top bit set when the second pass won.
    struct Case {
        const char* what;
        u32 flags;
        std::function<bool(const GStageProgram&)> accepts;
        u32 code;
        u32 src, dest;
        Ops alpha0, colour0;
    };
    // Blend is the outer loop, alpha the middle one and colour the inner one. For 0x221 with the
    // texture refused as first alpha argument, alpha permutation 0 fails with every colour, then
    // permutation 1, {S2, DIF, DIF}, passes with colour 0: code 0x10. For 0x621 pass 0 allows
    // MODULATE2X although the word does not carry the bit. Where the card refuses it, all of pass
    // 0 fails and the first candidate of pass 1 wins: code 0x80000000.
    const Case cases[] = {
        {"blend mode 2 without ONE/ONE takes SRCALPHA/ONE", 0x222,
         [](const GStageProgram& p) { return p.words[GSP_SRCBLEND] != D3DBLEND_ONE; }, 0x100, D3DBLEND_SRCALPHA,
         D3DBLEND_ONE, {S2, TEX, DIF}, {S2, TF, DIF}},
        {"alpha before colour: a refused vertex alpha moves the alpha on", 0x221,
         [](const GStageProgram& p) { return p.stage(0, GSS_ALPHAARG1) != TEX; }, 0x10, D3DBLEND_SRCALPHA,
         D3DBLEND_INVSRCALPHA, {S2, DIF, DIF}, {S2, TF, DIF}},
        {"colour innermost", 0x201, [](const GStageProgram& p) { return p.stage(0, GSS_COLOROP) == MOD; }, 0x4,
         D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, {S2, DIF, TF}, {MOD, DIF, DIF}},
        {"no MODULATE2X: pass 1 with plain MODULATE", 0x621,
         [](const GStageProgram& p) { return p.stage(0, GSS_COLOROP) != M2X; }, 0x80000000u, D3DBLEND_SRCALPHA,
         D3DBLEND_INVSRCALPHA, {S2, TEX, DIF}, {MOD, TEX, DIF}},
        {"MODULATE2X taken in pass 0", 0x621, nullptr, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, {S2, TEX, DIF},
         {M2X, TEX, DIF}},
    };
    for (const Case& c : cases) {
        // 0x621 comes twice with different cards. Without this the second case would get the first
        // one's program from the cache.
        GStage_ClearCache();
        g_accepts = c.accepts;
        const GStageProgram& p = single(c.flags);
        EXPECT_EQ(p.words[GSP_CODE], c.code) << c.what;
        EXPECT_EQ(p.words[GSP_SRCBLEND], c.src) << c.what;
        EXPECT_EQ(p.words[GSP_DESTBLEND], c.dest) << c.what;
        EXPECT_EQ(alpha(p, 0), c.alpha0) << c.what;
        EXPECT_EQ(colour(p, 0), c.colour0) << c.what;
    }
}

TEST_F(GStage, WhenNothingValidatesEveryCombinationIsTriedTwiceAndTheFirstIsKept) {
    g_accepts = [](const GStageProgram&) { return false; };
    const GStageProgram& p = single(0x622);  // blend 2 (3), alpha 0x20 (3), colour 0x600 (2)
    // Two passes, three blends, three alphas and two colours: 36 questions, with no early end.
    EXPECT_EQ(g_asked, 2 * 3 * 3 * 2);
    // The fallback is the very first candidate, so its code looks the same as that of a program
    // accepted at once. The code alone does not tell whether the card agreed.
    EXPECT_EQ(p.words[GSP_CODE], 0u);
    EXPECT_EQ(p.words[GSP_SRCBLEND], u32(D3DBLEND_ONE));
    EXPECT_EQ(alpha(p, 0), (Ops{S2, TEX, DIF}));
    EXPECT_EQ(colour(p, 0), (Ops{M2X, TEX, DIF}));  // permutation 0 of the word with MODULATE2X allowed
}

TEST_F(GStage, ABuildStartsFromAClearedProgram) {
    // Leaves a built program behind whose stage 0 colour is {S1, TEX, CUR}, so a build that was
    // not cleared would show the texture below.
    single(0x421);
    // Colour mode 0xA00 writes nothing; its program must not inherit the last build's
    // but pass the vertex colour on.
    const GStageProgram& p = single(0xA21);
    // The unwritten stage 0 colour gets the same filling as an unused stage. On stage 0 Direct3D
    // reads CURRENT as the diffuse colour, so this gives the vertex colour.
    EXPECT_EQ(colour(p, 0), (Ops{S1, CUR, DIF}));
    EXPECT_EQ(alpha(p, 0), (Ops{S2, TEX, DIF}));
}

TEST_F(GStage, AForcedTableAnswersWithoutAskingTheCard) {
    Ghw_Device.m_pForcedPermutations = ForcedTable3dfx5;
    // The card refuses everything, so a fall through to the search would end in permutations 0 and
    // not in the table's alpha permutation 3.
    g_accepts = [](const GStageProgram&) { return false; };
    const GStageProgram& p = single(0x631);
    EXPECT_EQ(g_asked, 0);
    EXPECT_NE(logText().find("Forced Permutation Match S\r\n"), std::string::npos) << logText();
    EXPECT_EQ(p.words[GSP_COUNT], 1u);
    EXPECT_EQ(p.words[GSP_SRCBLEND], u32(D3DBLEND_SRCALPHA));   // blend permutation 0
    EXPECT_EQ(alpha(p, 0), (Ops{S1, TEX, DIF}));                // alpha 0x30 permutation 3
    EXPECT_EQ(colour(p, 0), (Ops{MOD, TEX, DIF}));              // colour 0x600 permutation 0, no MODULATE2X
    EXPECT_EQ(p.words[GSP_CODE], 0x30u);
    // Other words search as usual.
    single(0x621);
    // 0x621 differs from the forced word in the alpha mode alone, and that is enough to miss the
    // row: the whole word must match.
    EXPECT_GT(g_asked, 0);
}

// --- the cache ---

TEST_F(GStage, EachDescriptionIsSearchedOnceAndTheCacheHolds1024) {
    // The tests here compare entry addresses: the same pointer means the same entry, found and not
    // built again.
    GStageCacheEntry* a = GStage_FindSingle(0x221);
    const int asked = g_asked;
    EXPECT_EQ(GStage_FindSingle(0x221), a);
    // 0x300221 & 0x3FFF is 0x221.
    EXPECT_EQ(GStage_FindSingle(0x300221), a);  // only the low 14 bits select the program
    EXPECT_EQ(g_asked, asked);
    EXPECT_EQ(GStage_Cache.count, 1u);

    GStageCacheEntry* d0 = GStage_FindDouble(0x621, 0);
    // The second word is part of the key, so 0 and 7 under the same first word are two entries.
    GStageCacheEntry* d1 = GStage_FindDouble(0x621, 7);
    ASSERT_NE(d0, nullptr);
    ASSERT_NE(d1, nullptr);
    EXPECT_NE(d0, d1);
    EXPECT_EQ(GStage_FindDouble(0x621, 0), d0);
    EXPECT_NE(GStage_FindSingle(0x621), d0);  // a one-word program of the same key is another program
    // The one-word 0x221, the two-word 0x621 with 0 and with 7, and the one-word 0x621.
    EXPECT_EQ(GStage_Cache.count, 4u);

    // The loop ends only because each key is new. With four entries in, it adds 1020 keys, 0x1000
    // to 0x13FB, which meet neither the words above nor 0x3FFF below.
    for (u32 k = 0; GStage_Cache.count < GSTAGE_CACHE_SIZE; k++) GStage_FindSingle(0x1000 + k);
    // A full cache takes nothing new and drops nothing old: callers get null for all three kinds
    // of program and must be ready for it.
    EXPECT_EQ(GStage_FindSingle(0x3FFF), nullptr);
    EXPECT_EQ(GStage_FindDouble(0x3FFF, 0), nullptr);
    GStageProgram explicitProgram{};
    EXPECT_EQ(GStage_FindExplicit(&explicitProgram, 0), nullptr);
    EXPECT_EQ(GStage_FindSingle(0x221), a);  // what is in still is found

    GMaterial_DestroyAll();
    EXPECT_EQ(GStage_Cache.count, 0u);
    // The word that found no room before is accepted now. Pointers taken before the cache was
    // emptied, such as a, must not be used from here on.
    ASSERT_NE(GStage_FindSingle(0x3FFF), nullptr);
}

TEST_F(GStage, ExplicitProgramsAreKeptWholeWordForWord) {
    EXPECT_EQ(GStage_FindExplicit(nullptr, 0), nullptr);
    GStageProgram p{};
    p.words[GSP_COUNT] = 2;
    p.stage(1, GSS_COLOROP) = D3DTOP_ADD;
    GStageCacheEntry* a = GStage_FindExplicit(&p, 0x221);
    ASSERT_NE(a, nullptr);
    // The marker in key0 keeps explicit programs apart from searched ones.
    EXPECT_EQ(a->key0, GSTAGE_EXPLICIT_KEY);
    // The second argument takes no part in the comparison: the program's own words are the key.
    EXPECT_EQ(GStage_FindExplicit(&p, 0x999), a);
    // Even the code word, which describes a search and not a stage, counts in the comparison.
    p.words[GSP_CODE] = 1;  // word 40 alone differs
    GStageCacheEntry* b = GStage_FindExplicit(&p, 0x221);
    EXPECT_NE(b, a);
    EXPECT_EQ(g_asked, 0);  // never validated
}

// --- the two-word search ---

TEST_F(GStage, TwoTexturesMultiplyTheSecondInOnStage1) {
    struct Case {
        const char* what;
        u32 f0, f1;
        bool noStage1Current;
        u32 count, code;
        Ops a0, c0, a1, c1;
    };
    // Stage 0 applies the material's modes with plain MODULATE, and stage 1 multiplies the second
    // texture in with MODULATE2X. With second word 7 the alpha mode 0x50 is built for stage 1 as
    // if for the texture: {MOD, TEX, DIF} instead of {MOD, CUR, DIF}. In the last case the code
    // 0x11 holds permutation 1 for both stage 1 alpha and stage 1 colour, the forms that have
    // CURRENT as second argument.
    const Case cases[] = {
        {"vertex alpha: stage 1 keeps the current alpha", 0x621, 0, false, 2, 0, {S2, TEX, DIF}, {MOD, TEX, DIF},
         {S1, CUR, DIF}, {M2X, CUR, TEX}},
        {"texture alpha mode 0x60 on stage 1 too", 0x661, 0, false, 2, 0, {S1, TEX, CUR}, {MOD, TEX, DIF},
         {S1, TEX, CUR}, {M2X, CUR, TEX}},
        {"other alpha modes multiply", 0x631, 0, false, 2, 0, {S1, TEX, CUR}, {MOD, TEX, DIF}, {MOD, CUR, TEX},
         {M2X, CUR, TEX}},
        {"second word 7: the material's alpha from the second texture", 0x651, 7, false, 2, 0, {MOD, TEX, DIF},
         {MOD, TEX, DIF}, {MOD, TEX, DIF}, {M2X, CUR, TEX}},
        {"second word 8: the current alpha", 0x631, 8, false, 2, 0, {S1, TEX, CUR}, {MOD, TEX, DIF},
         {S1, CUR, DIF}, {M2X, CUR, TEX}},
        {"a card that cannot read CURRENT as stage 1's first argument", 0x621, 0, true, 2, 0x11, {S2, TEX, DIF},
         {MOD, TEX, DIF}, {S2, DIF, CUR}, {M2X, TEX, CUR}},
    };
    for (const Case& c : cases) {
        GStage_ClearCache();
        // The scripted card accepts everything here, so this flag alone is what moves the last
        // case off permutations 0. It is set for each case, false as well.
        Ghw_Device.m_bNoStage1Current = c.noStage1Current;
        GStageCacheEntry* e = GStage_FindDouble(c.f0, c.f1);
        ASSERT_NE(e, nullptr) << c.what;
        const GStageProgram& p = e->program;
        // The first word is cut to its low 14 bits for the key and the second is kept whole.
        EXPECT_EQ(e->key0, c.f0 & 0x3FFF);
        EXPECT_EQ(e->key1, c.f1);
        EXPECT_EQ(p.words[GSP_COUNT], c.count) << c.what;
        EXPECT_EQ(p.words[GSP_CODE], c.code) << c.what;
        EXPECT_EQ(alpha(p, 0), c.a0) << c.what;
        EXPECT_EQ(colour(p, 0), c.c0) << c.what;
        EXPECT_EQ(alpha(p, 1), c.a1) << c.what;
        EXPECT_EQ(colour(p, 1), c.c1) << c.what;
    }
}

TEST_F(GStage, TwoTextureSpecialColourModes) {
    // Colour bit 0x1000: stage 1 squares the current colour, without asking the card.
    g_accepts = [](const GStageProgram&) { return false; };
    GStageCacheEntry* e = GStage_FindDouble(0x1021, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(g_asked, 0);
    EXPECT_EQ(e->program.words[GSP_COUNT], 2u);
    // CURRENT times CURRENT is the square of what stage 0 gave.
    EXPECT_EQ(colour(e->program, 1), (Ops{MOD, CUR, CUR}));

    // Colour bit 0x2000: a third stage multiplies by the alpha; the code keeps b to c1.
    g_accepts = [](const GStageProgram& p) { return p.words[GSP_COUNT] == 3 && p.stage(2, GSS_ALPHAOP) == S2; };
    e = GStage_FindDouble(0x2021, 0);
    ASSERT_NE(e, nullptr);
    const GStageProgram& p = e->program;
    EXPECT_EQ(p.words[GSP_COUNT], 3u);
    // The same product of colour and alpha appears on stage 0 for the first texture and on stage 2
    // for the combined result.
    EXPECT_EQ(colour(p, 0), (Ops{MOD, TEX, TEX | REP}));
    EXPECT_EQ(colour(p, 2), (Ops{MOD, CUR, CUR | REP}));
    // This is the second way of passing the alpha on, forced by the rule above. The code still
    // reads 0 because it has no digit for stage 2's choice.
    EXPECT_EQ(alpha(p, 2), (Ops{S2, DIF, CUR}));
    EXPECT_EQ(p.words[GSP_CODE], 0u);
}

TEST_F(GStage, WithoutTwoStagesTheThreeStageSearchCombinesTheTexturesFirst) {
    // Two-stage programs refused; three-stage ones only in one pass.
    g_accepts = [](const GStageProgram& p) { return p.words[GSP_COUNT] == 3; };
    // The two-stage candidates are all refused first, and the search then goes on with three
    // stages by itself.
    GStageCacheEntry* e = GStage_FindDouble(0x621, 0);
    ASSERT_NE(e, nullptr);
    const GStageProgram& p = e->program;
    EXPECT_EQ(p.words[GSP_COUNT], 3u);
    EXPECT_EQ(alpha(p, 0), (Ops{S1, TEX, CUR}));
    EXPECT_EQ(colour(p, 0), (Ops{S1, TEX, CUR}));
    // Stages 0 and 1 make the product of the two textures, and only stage 2 brings the vertex
    // colour and alpha in. There the material's modes read CURRENT where a one-stage program reads
    // the texture.
    EXPECT_EQ(alpha(p, 1), (Ops{MOD, CUR, TEX}));
    EXPECT_EQ(colour(p, 1), (Ops{MOD, CUR, TEX}));
    EXPECT_EQ(alpha(p, 2), (Ops{S2, CUR, DIF}));
    EXPECT_EQ(colour(p, 2), (Ops{M2X, CUR, DIF}));  // the word as it came, after the two-stage search ran

    // A card that skips the two-stage search applies the modes without MODULATE2X.
    GStage_ClearCache();
    Ghw_Device.m_bNoTwoStageSearch = 1;
    // Counted afresh, so that one question below proves the two-stage search was left out: this
    // card would have refused its candidates and raised the count.
    g_asked = 0;
    e = GStage_FindDouble(0x621, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(colour(e->program, 2), (Ops{MOD, CUR, DIF}));

    // Two passes needed: nothing wins, no entry is made, and the next ask searches again.
    GStage_ClearCache();
    g_passes = 2;
    // Unlike the one-word search, this one keeps no fallback: the caller gets null and nothing
    // enters the cache.
    EXPECT_EQ(GStage_FindDouble(0x621, 0), nullptr);
    EXPECT_EQ(GStage_Cache.count, 0u);
}

TEST_F(GStage, SecondWord6AndItsOneStageFallbackIsFoundAgain) {
    GStageCacheEntry* e = GStage_FindDouble(0x421, 6);
    ASSERT_NE(e, nullptr);
    const GStageProgram& p = e->program;
    EXPECT_EQ(p.words[GSP_COUNT], 2u);
    // Stage 0 adds the first texture's alpha to the vertex alpha, and stage 1 subtracts the second
    // texture from the current value in alpha and colour alike.
    EXPECT_EQ(alpha(p, 0), (Ops{ADD, DIF, TEX}));
    EXPECT_EQ(colour(p, 0), (Ops{S1, TEX, CUR}));  // f0 has 0x400: its own colour on stage 0
    EXPECT_EQ(alpha(p, 1), (Ops{SUB, CUR, TEX}));
    EXPECT_EQ(colour(p, 1), (Ops{SUB, CUR, TEX}));

    // Nothing validates: one stage with the material's first permutations, kept and
    // found again instead of being made anew on every creation.
    GStage_ClearCache();
    g_accepts = [](const GStageProgram&) { return false; };
    e = GStage_FindDouble(0x621, 6);
    ASSERT_NE(e, nullptr);
    // The entry sits under the two-word key but holds a one-stage program, so a caller must go by
    // the program's count and not by how it asked.
    EXPECT_EQ(e->program.words[GSP_COUNT], 1u);
    EXPECT_EQ(colour(e->program, 0), (Ops{M2X, TEX, DIF}));
    EXPECT_EQ(e->program.words[GSP_CODE], 0u);
    const int asked = g_asked;
    for (int i = 0; i < 5; i++) EXPECT_EQ(GStage_FindDouble(0x621, 6), e);
    // Neither the questions nor the entries grow, so the fallback was stored under the key it is
    // looked up by.
    EXPECT_EQ(g_asked, asked);
    EXPECT_EQ(GStage_Cache.count, 1u);
}

TEST_F(GStage, ForcedTwoWordTablesGiveTwoOrThreeStages) {
    Ghw_Device.m_pForcedPermutations = ForcedTableAti4742;
    g_accepts = [](const GStageProgram&) { return false; };
    // The last number of the row holds the permutations, one per hex digit. 0x3011 reads from the
    // left as stage 0 alpha 3, stage 0 colour 0, stage 1 alpha 1, stage 1 colour 1, with the blend
    // digit above them 0.
    GStageCacheEntry* e = GStage_FindDouble(0x601, 0);  // {1, 0, 0x601, 0x3011}
    ASSERT_NE(e, nullptr);
    EXPECT_NE(logText().find("Forced Permutation Match DS\r\n"), std::string::npos);
    const GStageProgram& p = e->program;
    EXPECT_EQ(p.words[GSP_COUNT], 2u);
    EXPECT_EQ(p.words[GSP_SRCBLEND], u32(D3DBLEND_SRCALPHA));
    EXPECT_EQ(alpha(p, 0), (Ops{S1, TEX, DIF}));  // alpha 0x00 permutation 3
    EXPECT_EQ(colour(p, 0), (Ops{MOD, TEX, DIF}));
    EXPECT_EQ(alpha(p, 1), (Ops{MOD, TEX, CUR}));  // 0xF0 permutation 1
    EXPECT_EQ(colour(p, 1), (Ops{MOD, TEX, CUR}));  // 0xF00 permutation 1, plain MODULATE
    EXPECT_EQ(g_asked, 0);

    Ghw_Device.m_pForcedPermutations = ForcedTable3dfx2b;
    // With three stages two more digits follow: 0x321000 is alpha 3 and colour 2 on stage 0, alpha
    // 1 and colour 0 on stage 1, alpha 0 and colour 0 on stage 2.
    e = GStage_FindDouble(0x650, 3);  // {1, 1, 0x650, 0x321000}
    ASSERT_NE(e, nullptr);
    EXPECT_NE(logText().find("Forced Permutation Match DC\r\n"), std::string::npos);
    const GStageProgram& q = e->program;
    EXPECT_EQ(q.words[GSP_COUNT], 3u);
    // 0x650 has blend mode 0, which leaves blending off.
    EXPECT_EQ(q.words[GSP_BLEND], 0u);
    EXPECT_EQ(alpha(q, 0), (Ops{S1, TEX, DIF}));    // 0x30 permutation 3
    EXPECT_EQ(colour(q, 0), (Ops{S1, TEX, DIF}));   // 0x400 permutation 2
    EXPECT_EQ(alpha(q, 1), (Ops{MOD, TEX, CUR}));   // 0xF0 permutation 1
    EXPECT_EQ(colour(q, 1), (Ops{MOD, CUR, TEX}));
    EXPECT_EQ(alpha(q, 2), (Ops{MOD, CUR, DIF}));   // 0x50 permutation 0 on stage 2
    EXPECT_EQ(colour(q, 2), (Ops{MOD, CUR, DIF}));  // 0x600 without MODULATE2X
    EXPECT_EQ(q.words[GSP_CODE], 0x321000u);
    EXPECT_EQ(g_asked, 0);
    // A one-word row of the same table does not answer two-word questions.
    EXPECT_EQ(GStage_FindDouble(0x631, 0), nullptr);
}

// --- sending ---

class GStageDevice : public GStage {};

// A card judging what the device holds, through the device's own ValidateDevice.
HRESULT refuseOnDevice(void* user, IDirect3DDevice8* dev, DWORD* passes) {
    // The hook gets the test's own counter through the user pointer, so it needs no global.
    int* asked = static_cast<int*>(user);
    ++*asked;
    *passes = 1;
    DWORD op = 0, count = 0;
    dev->GetTextureStageState(0, D3DTSS_COLOROP, &op);
    // The stages in use end at the first DISABLE, where Direct3D stops too, so the count is that
    // of the program just sent.
    for (DWORD s = 0; s < 4; s++) {
        DWORD v = 0;
        dev->GetTextureStageState(s, D3DTSS_COLOROP, &v);
        if (v == D3DTOP_DISABLE) break;
        count++;
    }
    // Takes one, three or four stages but never two, and only with plain MODULATE on stage 0. This
    // drives both a second pass and a move to three stages.
    return op == D3DTOP_MODULATE && count != 2 ? D3D_OK : D3DERR_UNSUPPORTEDCOLOROPERATION;
}

TEST_F(GStageDevice, TheCardJudgesTheCandidateThatWasSent) {
    useRealD3D();
    ASSERT_EQ(initWindowed(32, 24), GHW_OK);
    // The fixture has put the scripted card in. The real path must be restored, or the hook below
    // would never be called.
    GStage_Validate = GStage_ValidateOnDevice;
    int asked = 0;
    pl_D3D8SetValidateHook(dev(), refuseOnDevice, &asked);
    // 0x622: MODULATE2X refused in pass 0, plain MODULATE in pass 1.
    GStageCacheEntry* e = GStage_FindSingle(0x622);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->program.words[GSP_CODE], 0x80000000u);
    EXPECT_EQ(colour(e->program, 0), (Ops{MOD, TEX, DIF}));
    // All 18 combinations of pass 0 carry MODULATE2X and are refused, and the first of pass 1 is
    // the nineteenth question.
    EXPECT_EQ(asked, 3 * 3 * 2 + 1);
    // Two stages refused: three, with MODULATE on stage 0.
    e = GStage_FindDouble(0x421, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->program.words[GSP_COUNT], 3u);
    // The SELECTARG1 permutations that come first for this mode fail on this card, so a later one
    // with MODULATE is taken.
    EXPECT_EQ(colour(e->program, 0), (Ops{MOD, TF, TEX}));
    // The hook holds the address of a local counter, so it must be gone before the test returns.
    pl_D3D8SetValidateHook(dev(), nullptr, nullptr);
}

TEST_F(GStageDevice, Stage0SendsOnlyWhatChangedUntilTheShadowIsDueForAFullSend) {
    useRealD3D();
    ASSERT_EQ(initWindowed(32, 24), GHW_OK);
    GStageProgram a{};
    a.words[GSP_COUNT] = 2;
    a.words[GSP_BLEND] = 1;
    a.words[GSP_SRCBLEND] = D3DBLEND_ONE;
    a.words[GSP_DESTBLEND] = D3DBLEND_ONE;
    a.stage(0, GSS_ALPHAOP) = S1;
    a.stage(0, GSS_COLOROP) = S1;
    a.stage(0, GSS_COLORARG1) = TEX;
    a.stage(1, GSS_COLOROP) = ADD;
    a.stage(1, GSS_COLORARG0) = TF;
    a.stage(1, GSS_TEMP) = 1;
    // With no full send due, the difference from the last sent program alone decides what goes out
    // for stage 0.
    Ghw_Device.m_shadow.force = 0;
    GMaterial_RunProgram(&a);

    // Two things differ from a: the blend enable and one colour argument of stage 0. Stage 1 stays
    // the same, which shows below that it is sent again all the same.
    GStageProgram b = a;
    b.words[GSP_BLEND] = 0;
    b.stage(0, GSS_COLORARG1) = DIF;
    // Switched on after the first send, so that only the calls for b are recorded.
    trace(true);
    GMaterial_RunProgram(&b);
    std::vector<std::string> stage0, stage1;
    // The recorded arguments are stage, state and value. Values are kept for stage 0 only, since
    // for stage 1 the test looks at which states are sent and in what order.
    for (const PlD3DTraceCall& c : traced("SetTextureStageState")) {
        if (c.args[0] == 0) stage0.push_back(std::to_string(c.args[1]) + "=" + std::to_string(c.args[2]));
        if (c.args[0] == 1) stage1.push_back(std::to_string(c.args[1]));
    }
    EXPECT_EQ(stage0, std::vector<std::string>{std::to_string(D3DTSS_COLORARG1) + "=" + std::to_string(DIF)});
    // Stage 1 in full, ARG0 only when set, the temporary result.
    const std::vector<std::string> full1 = {"4", "5", "6", "1", "26", "2", "3", "28"};
    // The vectors compare in order, so the sequence of calls is fixed here as well. 26 is the
    // colour ARG0, sent because the program sets it; the alpha ARG0 is zero and stays out.
    EXPECT_EQ(stage1, full1);
    DWORD v = 0;
    dev()->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, 0u);
    dev()->GetTextureStageState(1, D3DTSS_RESULTARG, &v);
    EXPECT_EQ(v, DWORD(D3DTA_TEMP));
    // The program counts two stages, so those after it must be disabled on the device.
    for (u32 s : {2u, 3u}) {
        dev()->GetTextureStageState(s, D3DTSS_COLOROP, &v);
        EXPECT_EQ(v, DWORD(D3DTOP_DISABLE));
    }

    // After a reset the device has its default stage states again; the next scene's full
    // send renews stage 0 even though the program is the one last sent.
    dev()->SetTextureStageState(0, D3DTSS_COLORARG1, TEX);
    // BeginScene makes the full send due. Without it b would match the last sent program, and the
    // argument changed behind its back would stay.
    ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
    GMaterial_RunProgram(&b);
    dev()->GetTextureStageState(0, D3DTSS_COLORARG1, &v);
    EXPECT_EQ(v, DWORD(DIF));
    Ghw.EndScene();
}

}  // namespace
