// Particle definitions, the pool and its move functions, and the rotor-wash volumes, on
// small ".ptl" fixtures: loose files written into the working folder, archive entries
// packed by the content tool into a PFF made by the game's archive writer.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/fx.h"
#include "core/img.h"
#include "core/pff.h"
#include "core/scramble.h"
#include "render/ptl.h"
#include "render/ptldraw.h"
#include "render/ptlpool.h"
#include "tests/render/render_fixture.h"
#include "render/render_hooks.h"
#include "render/scenewash.h"
#include "shell/config.h"
#include "shell/gameloop.h"
#include "shell/main.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "world/dcb.h"
#include "world/hookrec.h"

namespace {

// One degree in 32-bit angle units, where a full turn is 2^32. The division is cut to a whole
// number, so 90 * kDeg is 1073741760, which is 64 short of an exact quarter turn.
constexpr u32 kDeg = 11930464u;

// Base fixture for the tests here. A test writes definition text with loose() or pff(), loads it,
// spawns by id and steps the pool with tick(). Settings, clocks, random seeds, the pool and the
// wash volumes are globals, so SetUp puts them in a known state and TearDown takes back what would
// leak into the next test.
class PtlTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        main_Switches.diskFirst = 1;
        GameSettings.detail[DETAIL_PARTICLES] = 2;
        GameSettings.detail[DETAIL_ROTORWASH] = 1;
        GameSettings.noBlood = GameSettings.noSmoke = 0;
        config_ForeignFlag = 0;
        ptl_KeepLogCopy = 1;
        ptl_ClearLogCopy();
        // The used flags lie apart from the particle records, so both are cleared, and the cursor
        // and high-water mark go back to zero with them. A cursor left over from an earlier test
        // would change which slot the next spawn takes.
        memset(ptl_Used, 0, sizeof ptl_Used);
        ptl_ClearPool();
        ptl_Cursor = 0;
        ptl_HighWater = 0;
        env_WaterLevel = 0;
        gameloop_GameTick = 1000;
        gameloop_MissionTicks = 1000;
        client_Counters.paused = client_Counters.prompting = 0;
        gameloop_LocalPlayer = &dcb_Objects[0];
        scene_ClearWashVolumes();
        // Both random generators get fixed seeds, so a test that draws from them sees the same
        // numbers on each run, whatever ran before it.
        fx_SeedRandom2(12345);
        fx_SeedStdRandom(777);
        hookrec_Clear();
    }
    void TearDown() override {
        // Set only when a test called pff(). The archive is unmounted before it is closed, so that
        // slot 0 does not refer to a closed archive in between.
        if (archive) {
            file_UnmountArchive(0);
            pff_Close(archive);
        }
        ptl_FreeDefinitions();
        memset(ptl_Used, 0, sizeof ptl_Used);
        ptl_ClearPool();
        ptl_HighWater = 0;
        gameloop_LocalPlayer = nullptr;
        main_Switches.diskFirst = 0;
        ptl_KeepLogCopy = 0;
        dcb_ClearTables();
        RenderTest::TearDown();
    }
    void loose(const std::string& name, const std::string& text) { ASSERT_TRUE(test_WriteFile(dir.file(name), text)); }
    // A PFF in slot 0 whose entries are the texts stored as the content tool packs them.
    void pff(const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<std::string> packed;
        for (const auto& f : files) {
            // Beside the working folder, so the loose pass does not find them.
            std::filesystem::create_directories(dir.file("packing"));
            // The packed copy needs its own name, since source and result share a folder:
            // SMOKE.PTL becomes packed_SMOKE.PTL. The entry in the archive keeps the plain name.
            const std::string src = dir.file("packing/" + f.first), out = dir.file("packing/packed_" + f.first);
            ASSERT_TRUE(test_WriteFile(src, f.second));
            std::string log;
            ASSERT_EQ(test_RunDataTool("ptl pack \"" + src + "\" \"" + out + "\"", &log), 0) << log;
            packed.push_back(test_ReadFile(out));
        }
        // The entries hold raw pointers into files and packed, so they are built only after packed
        // has stopped growing. Adding another string could move the earlier ones and leave those
        // pointers dangling.
        std::vector<PffSource> src;
        for (size_t i = 0; i < files.size(); ++i)
            src.push_back({files[i].first.c_str(), packed[i].data(), static_cast<u32>(packed[i].size()), 0});
        const char* why = nullptr;
        const std::string path = dir.file("fixture.pff");
        ASSERT_EQ(pff_WriteArchive(path.c_str(), src.data(), static_cast<u32>(src.size()), 64, &why), 0) << why;
        archive = pff_Open(path.c_str());
        ASSERT_NE(archive, nullptr);
        file_MountArchive(0, archive);
    }
    const PtlDef* def(const char* id) {
        // Index 0 means that no definition has this id, so real definitions start at 1. The id is
        // looked up again on each call, which lets a test reload the definitions and ask anew.
        const i32 e = ptl_FindDefinition(id);
        return e ? ptl_EffectDefinition(e) : nullptr;
    }
    bool logHas(const std::string& text) { return std::string(ptl_LogCopy()).find(text) != std::string::npos; }
    // One game tick: the views mark what they see, then the pool moves.
    void tick(bool seen) {
        // Old marks go first, so tick(false) really is a tick in which no particle was seen. The
        // clocks then advance before the pool moves: the first call after SetUp runs the pool at
        // tick 1001.
        ptl_ClearSeenFlags();
        if (seen)
            for (i32 i = 0; i < ptl_HighWater; ++i)
                if (ptl_Used[i]) ptl_Pool[i].state |= PTL_STATE_SEEN;
        ++gameloop_GameTick;
        ++gameloop_MissionTicks;
        ptl_Tick();
    }

    PffArchive* archive = nullptr;
};

// --- definitions ---

TEST_F(PtlTest, KeysConvertAsTheFilesMeanThem) {
    loose("keys.ptl",
          "/ one emitter per case\n"
          "emitter fast\n id FAST\n emitrate 2000\nend\n"
          "emitter slow\n id SLOW\n emitrate 0.05\n scale 0\nend\n"
          "emitter angles\n id ANGLES\n yawrange 360\n pitchskip 90\nend\n"
          "emitter stiff\n id STIFF\n elasticity 0\n gravity 100\n color 255 128 0\n alpha 64\nend\n"
          "emitter bouncy\n id BOUNCY\n elasticity 100\n scale 250\n particleemitrate 31\nend\n"
          "emitter pair\n id PAIR\n emitrate 31\n particleemitrate 62\n emitedflags PARTICLE_PERSISTS PARTICLE_WIND\nend\n"
          "emitter faded\n id FADED\n alpha_func Fade reverse\n scale_func Fade inverse\n red_func fade\nend\n"
          "begintable fade\n tableid Fade\n tl1 0 10 20 30 40 50 60 70\n tl8 200 201 202 203 204 205 206 255\nendtable\n");
    ASSERT_EQ(ptl_LoadDefinitions(DEF_STARTUP_SEED), 1);
    // Intervals count sixteenths of a tick at 62 ticks a second, so a rate r gives 992 / r: 31
    // gives 32, 62 gives 16 and 0.05 gives 19840. A rate of 2000 would give less than one and is
    // held at 1. In PAIR both rate keys set the same field and the later one wins.
    struct Case {
        const char* id;
        i32 PtlDef::*field;
        i32 expect;
    } cases[] = {
        {"FAST", &PtlDef::emitInterval, 1},       {"SLOW", &PtlDef::emitInterval, 19840},
        {"SLOW", &PtlDef::scale, 0x10000},         {"FAST", &PtlDef::scale, 0x10000},
        {"STIFF", &PtlDef::elasticity, 65536},     {"BOUNCY", &PtlDef::elasticity, 131072},
        {"STIFF", &PtlDef::gravity, 167},          {"BOUNCY", &PtlDef::scale, 163840},
        {"BOUNCY", &PtlDef::emitInterval, 32},     {"PAIR", &PtlDef::emitInterval, 16},
    };
    for (const Case& c : cases) {
        const PtlDef* d = def(c.id);
        ASSERT_NE(d, nullptr) << c.id;
        EXPECT_EQ(d->*c.field, c.expect) << c.id;
    }
    // 360 degrees is 2^32, which would wrap to zero and mean no range at all, so it is stored as
    // one less. The 90-degree skip likewise ends one below 0x40000000.
    EXPECT_EQ(def("ANGLES")->yawRange, 0xFFFFFFFFu);
    EXPECT_EQ(def("ANGLES")->pitchSkip, 0x3FFFFFFFu);
    // Alpha takes the top byte, then red, green and blue: 64, 255, 128, 0 become 40, FF, 80, 00.
    // The color and alpha keys fill the same word.
    EXPECT_EQ(def("STIFF")->color[0], 0x40FF8000u);
    // Bit 31 never reaches the particle flags.
    EXPECT_EQ(def("PAIR")->particleFlags, PARTICLE_WIND);
    // The table and its two copies, and references that name them after upper-casing.
    const i32 fade = ptl_FindCurve("FADE"), rev = ptl_FindCurve("fade@-"), inv = ptl_FindCurve("FADE@^");
    // Each table takes three indexes in a row: as written, reversed (@-) and inverted (@^).
    // Lookups ignore case, and 0 means not found.
    ASSERT_NE(fade, 0);
    EXPECT_EQ(rev, fade + 1);
    EXPECT_EQ(inv, fade + 2);
    EXPECT_EQ(ptl_Curves[fade].values[1], 10);
    // Reversing reads the 64 values from the far end: place 0 gets the last value, 255, and place
    // 62 gets what stood at place 1, which is 10.
    EXPECT_EQ(ptl_Curves[rev].values[0], 255);
    EXPECT_EQ(ptl_Curves[rev].values[62], 10);
    // Inverting takes each value from 255: the last one, 255, becomes 0, and the 10 at place 1
    // becomes 245.
    EXPECT_EQ(ptl_Curves[inv].values[63], 0);
    EXPECT_EQ(ptl_Curves[inv].values[1], 245);
    // This emitter stands before the table in the file and still gets its indexes, so a curve may
    // be named before it is defined.
    const PtlDef* f = def("FADED");
    EXPECT_STREQ(f->curveName[PTL_CURVE_ALPHA], "FADE@-");
    EXPECT_EQ(f->curve[PTL_CURVE_ALPHA], rev);
    EXPECT_EQ(f->curve[PTL_CURVE_SCALE], inv);
    EXPECT_EQ(f->curve[PTL_CURVE_RED], fade);
}

TEST_F(PtlTest, DensityScalesEveryInterval) {
    loose("d.ptl", "emitter e\n id E\n emitrate 31\n spawn_emitter_rate 62\nend\n");
    // At full density these rates give 32 and 16. Setting 1 lengthens both by half, to 48 and 24,
    // and setting 0 triples them, to 96 and 48. Settings above 2 count as 2.
    const struct {
        i32 setting, interval, spawn;
    } cases[] = {{0, 96, 48}, {1, 48, 24}, {2, 32, 16}, {5, 32, 16}};
    for (const auto& c : cases) {
        GameSettings.detail[DETAIL_PARTICLES] = c.setting;
        // Each case loads again after changing the setting, because the interval stored in the
        // definition is already scaled.
        ASSERT_EQ(ptl_LoadDefinitions(0), 1);
        EXPECT_EQ(def("E")->emitInterval, c.interval) << c.setting;
        EXPECT_EQ(def("E")->spawnInterval, c.spawn) << c.setting;
    }
}

TEST_F(PtlTest, ALooseIdSkipsTheArchivesAndOnlyWithTheSwitch) {
    loose("mine.ptl", "emitter local_smoke\n id Effect_Smoke\n scale 50\nend\n");
    // Both smoke entries share the loose file's id and must both be skipped, while the flame and
    // the curve, which no loose file defines, must still come in.
    pff({{"SMOKE.PTL", "emitter pff_smoke\n id Effect_Smoke\n scale 300\nend\n"
                       "emitter pff_smoke2\n id Effect_Smoke\n scale 400\nend\n"
                       "emitter pff_fire\n id Effect_Flame\n scale 200\nend\n"
                       "begintable fade\n tableid FADE\n tl1 1 2 3 4 5 6 7 8\nendtable\n"}});
    ASSERT_EQ(ptl_LoadDefinitions(DEF_STARTUP_SEED), 1);
    EXPECT_TRUE(logHas("Particle element pff_smoke id EFFECT_SMOKE skipped from pff, already in local file\n"));
    EXPECT_TRUE(logHas("Particle element pff_smoke2 id EFFECT_SMOKE skipped from pff, already in local file\n"));
    EXPECT_TRUE(logHas("Counted 1 particle elements and 0 curve functions in local directory.\n"));
    // The counts cover what the archives hold, including the two smokes that are then skipped. The
    // single table counts as three curves because of its reversed and inverted copies.
    EXPECT_TRUE(logHas("Counted 3 particle elements and 3 curve functions in PFFs.\n"));
    EXPECT_TRUE(logHas("Resized Particle element memory.\n"));
    // Two definitions are kept, the loose smoke and the archive's flame. The count is one higher
    // because index 0 is set aside for not found.
    EXPECT_EQ(ptl_DefCount, 3);
    EXPECT_EQ(def("Effect_Smoke")->scale, 50 * 65536 / 100);
    EXPECT_EQ(def("Effect_Flame")->archive, 1);
    EXPECT_EQ(Effect_Smoke, ptl_FindDefinition("EFFECT_SMOKE"));
    EXPECT_NE(Effect_Flame, 0);
    // The table's copies follow it directly, so with FADE as the first curve, at index 1, its
    // inverted copy stands at 3.
    EXPECT_EQ(ptl_FindCurve("FADE@^"), 3);

    main_Switches.diskFirst = 0;
    ASSERT_EQ(ptl_LoadDefinitions(DEF_STARTUP_SEED), 1);
    // With the switch off the archive's smoke is the one found. Of its two definitions the lookup
    // gives the first, at 300 percent (196608), and not the second at 400.
    EXPECT_EQ(def("Effect_Smoke")->scale, 300 * 65536 / 100);
    // Two definitions of one id from one pass both belong to the effect.
    EXPECT_STREQ(ptl_GetEmitterId(Effect_Smoke, 1), "EFFECT_SMOKE");
    // Emitters of an effect are numbered from 0, so with two of them number 2 is past the end and
    // gives null.
    EXPECT_EQ(ptl_GetEmitterId(Effect_Smoke, 2), nullptr);
}

TEST_F(PtlTest, BadLinesAreLoggedAndNothingRunsPastATable) {
    // Keys outside a block, a block the file leaves open, an unknown key and ABORTREAD,
    // long names, a short curve row: each file keeps what it finished.
    loose("a.ptl",
          "scale 40\nend\nendtable\ntl1 1 2 3\n"
          "emitter good_one_with_a_name_far_too_long_for_its_field\n id GOOD\n graphic averyveryverylongname.tga BLEND\nend\n"
          "begintable t\n tableid SHORT\n tl2 9 8 7\nendtable\n"
          "emitter open\n id OPEN\n scale 70\n");
    loose("b.ptl", "emitter next\n id NEXT\nend\nemitter stop\n id STOP\n wobble 3\nend\nemitter lost\n id LOST\nend\n");
    loose("c.ptl", "emitter kept\n id KEPT\nend\nABORTREAD\nemitter after\n id AFTER\nend\n");
    // Bad input does not fail the load: it still returns 1, and what went wrong is found only in
    // the log.
    ASSERT_EQ(ptl_LoadDefinitions(0), 1);
    EXPECT_TRUE(logHas("line 0001: scale outside an emitter block ignored"));
    EXPECT_TRUE(logHas("line 0002: end outside an emitter block ignored"));
    EXPECT_TRUE(logHas("line 0003: endtable outside a table block ignored"));
    EXPECT_TRUE(logHas("line 0004: tl1 outside a table block ignored"));
    EXPECT_TRUE(logHas("cut to 30 characters"));
    EXPECT_TRUE(logHas("cut to 15 characters"));
    EXPECT_TRUE(logHas("Particle element open in"));
    // In b.ptl the sixth line is the unknown key wobble. Reading of that file ends there, so the
    // block STOP it stands in and the later LOST are both absent, while NEXT was already finished.
    EXPECT_TRUE(logHas("Unrecognized token in particle file Line Number 0006\n"));
    ASSERT_NE(def("GOOD"), nullptr);
    EXPECT_EQ(strlen(def("GOOD")->name), 30u);
    // The image name is upper-cased and then cut to 15 characters, so AVERYVERYVERYLONGNAME.TGA
    // keeps neither its end nor its extension.
    EXPECT_STREQ(def("GOOD")->graphic[0], "AVERYVERYVERYLO");
    EXPECT_EQ(def("OPEN"), nullptr);
    // The open block's scale did not run into the next file's first block.
    ASSERT_NE(def("NEXT"), nullptr);
    EXPECT_EQ(def("NEXT")->scale, 0x10000);
    EXPECT_EQ(def("STOP"), nullptr);
    EXPECT_EQ(def("LOST"), nullptr);
    // ABORTREAD ends the reading of its file but keeps the blocks already closed, so KEPT stays
    // and AFTER is never read.
    EXPECT_NE(def("KEPT"), nullptr);
    EXPECT_EQ(def("AFTER"), nullptr);
    const i32 s = ptl_FindCurve("SHORT");
    ASSERT_NE(s, 0);
    // Row tl2 covers places 8 to 15, eight values a row. Its three numbers land at 8, 9 and 10,
    // and the places the row does not give stay 0.
    EXPECT_EQ(ptl_Curves[s].values[8], 9);
    EXPECT_EQ(ptl_Curves[s].values[10], 7);
    EXPECT_EQ(ptl_Curves[s].values[11], 0);
    // GOOD, NEXT and KEPT, plus the index 0 that is set aside.
    EXPECT_EQ(ptl_DefCount, 4);
}

TEST_F(PtlTest, CurveIndexesReachPastAByte) {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "begintable c" + std::to_string(i) + "\n tableid C" + std::to_string(i) + "\n tl1 " +
                std::to_string(i) + "\nendtable\n";
    text += "emitter late\n id LATE\n alpha_func C99 inverse\nend\n";
    loose("many.ptl", text);
    ASSERT_EQ(ptl_LoadDefinitions(0), 1);
    const i32 c = def("LATE")->curve[PTL_CURVE_ALPHA];
    // With three curves a table, C99 starts at 298 and its inverted copy is number 300, too large
    // for a byte. Its first value is 255 - 99 = 156.
    EXPECT_EQ(c, 99 * 3 + 3);
    EXPECT_STREQ(ptl_Curves[c].id, "C99@^");
    EXPECT_EQ(ptl_Curves[c].values[0], 255 - 99);
}

TEST_F(PtlTest, AFileThatCannotBeReadIsLogged) {
    const char* names[] = {"missing.ptl"};
    ptl_LooseFileList = names;
    ptl_LooseFileCount = 1;
    // An EXPECT and not an ASSERT, so a failure still runs the two lines below. The global list
    // points at a local array and must be cleared before this test returns.
    EXPECT_EQ(ptl_LoadDefinitions(0), 1);
    ptl_LooseFileList = nullptr;
    ptl_LooseFileCount = 0;
    EXPECT_TRUE(logHas("Particle file missing.ptl could not be read\n"));
}

TEST_F(PtlTest, GraphicsAreCardsOrModelsAndShareEntries) {
    loose("g.ptl",
          "emitter a\n id A\n graphic puff.TGA\n particlegraphic1 Puff.tga BLEND\n particlegraphic2 puff.tga ADDITIVE\n"
          " particlegraphic3 nomodel ptl3\n particlegraphic4 nomodel wobble\nend\n");
    ASSERT_EQ(ptl_LoadDefinitions(0), 1);
    ptl_LoadGraphics();
    const PtlDef* d = def("A");
    // Entries are shared by name, ignoring case, together with the blend mode. Slot 0 names no
    // mode and gets BLEND, so it shares with slot 1. The same image as ADDITIVE needs an entry of
    // its own, which makes two in all.
    EXPECT_EQ(d->card[0], d->card[1]);
    EXPECT_NE(d->card[2], d->card[1]);
    EXPECT_EQ(d->card[0]->blend, PTL_BLEND);
    EXPECT_EQ(d->card[2]->blend, PTL_ADDITIVE);
    // The word nomodel names a render function in place of an image, so there is no card. A
    // function name that is not known falls back to ptl1 and is logged.
    EXPECT_EQ(d->card[3], nullptr);
    EXPECT_EQ(d->render[3], ptl3);
    EXPECT_EQ(d->render[4], ptl1);
    EXPECT_TRUE(logHas("Particle A render function definition wobble not found\n"));
    EXPECT_EQ(ptl_GraphicCount, 2);
}

TEST_F(PtlTest, CardsPackWidestFirstOnTheLowestTop) {
    struct Img {
        const char* name;
        int w, h;
        const char* blend;
    } imgs[] = {{"w64.tga", 64, 32, "BLEND"},   {"w128.tga", 128, 64, "BLEND"}, {"w64b.tga", 64, 64, "ADDITIVE"},
                {"s16.tga", 16, 16, "PREMULT"}, {"big.tga", 256, 200, "BLEND"}, {"bmp.tga", 32, 32, "BUMP"}};
    std::string text = "emitter a\n id A\n";
    int slot = 0;
    for (const Img& i : imgs) {
        const std::string src = "size " + std::to_string(i.w) + " " + std::to_string(i.h) + "\nfill 80402010\n";
        ASSERT_TRUE(test_WriteFile(dir.file(std::string(i.name) + ".txt"), src));
        ASSERT_EQ(test_RunDataTool("texture make \"" + dir.file(std::string(i.name) + ".txt") + "\" \"" +
                                   dir.file(i.name) + "\""),
                  0);
        text += (slot == 0 ? std::string(" graphic ") : " particlegraphic" + std::to_string(slot) + " ") + i.name +
                " " + i.blend + "\n";
        // An emitter has five image slots, graphic and particlegraphic1 to 4, so after the fifth
        // image the block is closed and the sixth goes into a second emitter.
        if (++slot == 5) text += "end\nemitter b\n id B\n", slot = 0;
    }
    text += "end\n";
    loose("cards.ptl", text);
    ASSERT_EQ(ptl_LoadDefinitions(0), 1);
    ptl_LoadGraphics();
    // Three cards: the 256-wide image alone, the ordinary images together, and the bump image on a
    // card apart from the others.
    ASSERT_EQ(ptl_PackCards(1), 3);
    auto g = [](const char* n) {
        for (i32 i = 0; i < ptl_GraphicCount; ++i)
            if (!strcasecmp(ptl_Graphics[i].name, n)) return &ptl_Graphics[i];
        // The cast is needed because a lambda without a stated return type must return the same
        // type everywhere, and a bare nullptr is not a PtlGraphic pointer.
        return static_cast<PtlGraphic*>(nullptr);
    };
    // The widest goes first and fills the first card; the next does not fit under it and
    // starts the second card. Each image takes the lowest top, the rightmost column among
    // equal tops: w128 at 128, w64 at 64, w64b at 0 and the small one on w64 at 112.
    EXPECT_EQ(g("big.tga")->card, 0);
    EXPECT_EQ(g("w128.tga")->card, 1);
    EXPECT_EQ(g("w128.tga")->x, 128);
    EXPECT_EQ(g("w64.tga")->x, 64);
    EXPECT_EQ(g("w64.tga")->y, 0);
    EXPECT_EQ(g("w64b.tga")->x, 0);
    // Before the small image is placed the tops are 64 over columns 0 to 63, 32 over 64 to 127 and
    // 64 over the rest. The lowest is 32, and the rightmost start there for 16 columns is 128 - 16
    // = 112.
    EXPECT_EQ(g("s16.tga")->y, 32);
    EXPECT_EQ(g("s16.tga")->x, 112);
    EXPECT_EQ(g("bmp.tga")->card, 2);
    EXPECT_TRUE(ptl_Cards[2].bump);
    // Texture coordinates are drawn in by half a texel, 1/512 on a 256-texel card, so filtering at
    // the edge does not mix in the neighboring image. The left edge at 64 becomes 0.251953125.
    EXPECT_FLOAT_EQ(g("w64.tga")->u[0], 64 / 256.0f + 1 / 512.0f);
    EXPECT_FLOAT_EQ(g("w64.tga")->v[3], 32 / 256.0f - 1 / 512.0f);
    // The blend rules: BLEND premultiplied, ADDITIVE without alpha, PREMULT as it stands.
    const u32* c1 = ptl_Cards[1].pixels;
    // The source pixel is 80402010 with alpha 0x80, about one half. BLEND multiplies the colors by
    // it, so 40, 20, 10 become 20, 10, 08. ADDITIVE keeps the colors and sets alpha to 0.
    EXPECT_EQ(c1[0 * 256 + 64], 0x80201008u);
    EXPECT_EQ(c1[0 * 256 + 0], 0x00402010u);
    EXPECT_EQ(c1[32 * 256 + 112], 0x80402010u);
    // Without dot-product-3 the bump image becomes an ordinary card image.
    ASSERT_EQ(ptl_PackCards(0), 2);
    EXPECT_EQ(g("bmp.tga")->blend, PTL_BLEND);
    EXPECT_EQ(g("bmp.tga")->card, 1);
    ptl_FreeCardPixels();
}

// --- the pool ---

class PtlPoolTest : public PtlTest {
protected:
    void SetUp() override {
        PtlTest::SetUp();
        // Ages are in seconds at 62 ticks each. SEEN lives 6200 ticks and so outlasts its test,
        // while FOREVER would be gone after about six if persistence did not hold it.
        loose("pool.ptl",
              "emitter burst\n id BURST\n myflags PARTICLE_FORCE\n particleflags PARTICLE_FORCE\n move_func Normal\n"
              " max_age 0.5\n emitrate 31\n particlemaxage 10\n energy 3\n yawrange 180\n pitchrange 180\n"
              " particlegraphic1 p.tga\nend\n"
              "emitter seen\n id SEEN\n move_func Normal\n max_age 100\n emitrate 31\n particlemaxage 10\n"
              " particlegraphic1 p.tga\nend\n"
              "emitter forever\n id FOREVER\n myflags PARTICLE_PERSISTS\n move_func Normal\n max_age 0.1\nend\n"
              "emitter drop\n id DROP\n myflags PARTICLE_COLLIDE PARTICLE_SETROTS\n move_func Normal\n max_age 20\n"
              " gravity 100\n elasticity 40\n graphic p.tga\nend\n"
              "emitter blood\n id Effect_BullVFlesh\n myflags PARTICLE_COLLIDE PARTICLE_SETROTS PARTICLE_BLOOD\n"
              " move_func Blood\n max_age 5\n scale 10\n graphic p.tga\nend\n"
              "emitter bubble\n id BUBBLE\n move_func BubbleTrcr\n max_age 5\n gravity -300\n graphic p.tga\nend\n"
              "emitter one\n id ONE\nend\n");
        ASSERT_EQ(ptl_LoadDefinitions(0), 1);
        ptl_LoadGraphics();
    }
    i32 live() { return ptl_CountLive(); }
};

TEST_F(PtlPoolTest, AFullPoolCreatesNothingAndTheCursorsSlotStaysClosed) {
    memset(ptl_Used, 1, sizeof ptl_Used);
    ptl_HighWater = PTL_POOL_SIZE;
    ptl_Cursor = 100;
    // When the pool is full a spawn gives null and also sets ptl_LastParticle to null, so no
    // caller picks up the particle of an earlier spawn.
    EXPECT_EQ(ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x10000, ptl_FindDefinition("ONE")), nullptr);
    EXPECT_EQ(ptl_LastParticle, nullptr);
    // The slot the cursor stands on is looked at last of all, so it is never found.
    ptl_Used[100] = 0;
    EXPECT_EQ(ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x10000, ptl_FindDefinition("ONE")), nullptr);
    ptl_Used[7] = 0;
    Particle* p = ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x10000, ptl_FindDefinition("ONE"));
    ASSERT_NE(p, nullptr);
    // The search runs on from the cursor at 100, past the end of the pool and round to slot 7. The
    // cursor then stays on the slot it filled, where the next search begins.
    EXPECT_EQ(ptl_SlotOf(p), 7);
    EXPECT_EQ(ptl_Cursor, 7);
    memset(ptl_Used, 0, sizeof ptl_Used);
}

TEST_F(PtlPoolTest, BloodUnderWaterIsNotSpawned) {
    // Heights are 16.16: the water stands at 5.0, so a drop at 4.0 is refused and one at 6.0 is
    // made. The noBlood setting then refuses the same drop above water.
    env_WaterLevel = 0x50000;
    EXPECT_EQ(ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x40000, Effect_BullVFlesh), nullptr);
    EXPECT_EQ(live(), 0);
    EXPECT_NE(ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x60000, Effect_BullVFlesh), nullptr);
    GameSettings.noBlood = 1;
    EXPECT_EQ(ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x60000, Effect_BullVFlesh), nullptr);
}

TEST_F(PtlPoolTest, AnEmitterEmitsWhileSeenWithoutCatchingUp) {
    Particle* e = ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x100000, ptl_FindDefinition("SEEN"));
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->emitInterval, 32);
    std::vector<i32> counts;
    for (int t = 0; t < 8; ++t) {
        tick(true);
        // The emitter takes a slot itself, hence the minus one.
        counts.push_back(live() - 1);
    }
    // One particle every other tick.
    EXPECT_EQ(counts, (std::vector<i32>{1, 1, 2, 2, 3, 3, 4, 4}));
    // Unseen, the emitter adds nothing, so at most itself and its four particles are alive. Had
    // the missed time been owed, 200 ticks at one particle every second tick would bring a hundred
    // at once.
    for (int t = 0; t < 200; ++t) tick(false);
    const i32 before = live();
    EXPECT_LE(before, 5);
    tick(true);
    // After a long time unseen at most one interval's worth comes at once.
    EXPECT_LE(live() - before, 1);
}

TEST_F(PtlPoolTest, ForcedBurstsEmitUnseenAndPersistentEmittersNeverAge) {
    ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x100000, ptl_FindDefinition("BURST"));
    tick(false);
    // A single unseen tick must already give the emitter and at least one particle.
    EXPECT_GE(live(), 2);
    Particle* p = ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x100000, ptl_FindDefinition("FOREVER"));
    ASSERT_NE(p, nullptr);
    for (int t = 0; t < 300; ++t) tick(false);
    EXPECT_TRUE(ptl_Used[ptl_SlotOf(p)]);
    // The definition is compared as well as the used flag, because a freed slot could have been
    // taken again by one of the burst's particles.
    EXPECT_EQ(p->def, def("FOREVER"));
}

TEST_F(PtlPoolTest, AFirstHitLeaves124TicksOfLife) {
    Particle* p = ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x20000, ptl_FindDefinition("DROP"));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->maxAge, 20 * 62);
    int ticks = 0;
    // The lifetime changes from 1240 ticks to 124 at the first contact, so the loop uses that as
    // its sign of the hit. The limit of 200 ends the test if the drop never lands.
    while (p->maxAge != 124 && ticks < 200) {
        tick(false);
        ++ticks;
    }
    EXPECT_EQ(p->maxAge, 124);
    // The age starts again at the hit; without that, the ticks spent falling would be taken from
    // the 124.
    EXPECT_LE(p->age, 1);
    EXPECT_GT(p->z, -0x10000);
    EXPECT_EQ(p->bounces, 1);
}

TEST_F(PtlPoolTest, ABloodDropOnAWallBecomesASplatThreeTimesItsSize) {
    // Static because the wall in the global object table keeps a pointer to it, and that table is
    // cleared only in TearDown, after the test's locals are gone. The memset gives it a clean
    // start.
    static ItemDef item;
    memset(&item, 0, sizeof item);
    item.model = model_BuildBox("wall", 0x10000, 0x100000, 0x100000);
    ASSERT_NE(item.model, nullptr);
    dcb* wall = &dcb_Decorations[0];
    wall->typeIndex = 1;
    wall->def = &item;
    wall->model = item.model;  // the object's own model, as the mission start gives it
    wall->place = {0x40000, 0, 0, 0, 0, 0};
    dcb_DecorationCount = 1;
    Particle* p = ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x80000, Effect_BullVFlesh);
    ASSERT_NE(p, nullptr);
    p->vx = 0x8000;
    p->gravity = 0;
    // Two steps short of the wall's face (x 3.0) by half its size: the third step's test,
    // as long as the drop's size, straddles the face.
    p->x = 0x30000 - p->size / 2 - 2 * 0x8000;
    // Taken before the hit, since the splat overwrites the particle's own scale.
    const i32 scale = p->scale;
    for (int t = 0; t < 20 && (p->flags & PARTICLE_COLLIDE); ++t) tick(false);
    EXPECT_FALSE(p->flags & PARTICLE_COLLIDE);
    EXPECT_TRUE(p->flags & PARTICLE_LOCKROTS);
    // Twenty seconds at 62 ticks, in place of the five that the definition gave the falling drop.
    EXPECT_EQ(p->maxAge, 1240);
    EXPECT_EQ(p->scale, scale * 3);
    EXPECT_EQ(p->vx, 0);
    // The wall's center is at x 4.0 and its face one unit nearer, at 3.0. The splat may lie at
    // most 1/256 of a unit beyond that face.
    EXPECT_LT(p->x, 0x40000 - 0x10000 + 0x100);
}

TEST_F(PtlPoolTest, BubblesRiseNoFasterThanTheCap) {
    Particle* p = ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x10000, ptl_FindDefinition("BUBBLE"));
    ASSERT_NE(p, nullptr);
    for (int t = 0; t < 10; ++t) tick(false);
    // Gravity 100 loads as 167, so the -300 of this definition asks for about three times that.
    // The rise must still stand at exactly 167 after ten ticks.
    EXPECT_EQ(p->vz, 167);
}

TEST_F(PtlPoolTest, SpreadsFollowRangeAndSkip) {
    // 90 degrees with a 30-degree skip: 30 to almost 150 either way; the single draw 0
    // gives about -30.
    const u32 range = 90 * kDeg, skip = 30 * kDeg;
    i32 lo = 0x7FFFFFFF, hi = 0;
    // The draw 0 is left out because it alone falls on the negative side; it is checked by itself
    // below. As 150 degrees is 1789569600, below 2^31, the signed comparisons hold.
    for (i32 r = 1; r < 65536; ++r) {
        const i32 s = ptl_Spread(range, skip, r);
        ASSERT_GE(s, static_cast<i32>(skip));
        lo = std::min(lo, s);
        hi = std::max(hi, s);
    }
    EXPECT_EQ(lo, static_cast<i32>(skip));
    EXPECT_GT(hi, static_cast<i32>(149 * kDeg));
    EXPECT_LT(hi, static_cast<i32>(150 * kDeg));
    EXPECT_NEAR(ptl_Spread(range, skip, 0), -static_cast<i64>(skip), 0x10000);
    // Without a skip: the whole range either way.
    EXPECT_EQ(ptl_Spread(range, 0, 0), -static_cast<i32>(range));
    // The highest draw is 65535 and not 65536, so the result may stop just short of the full
    // range; the tolerance allows for that.
    EXPECT_NEAR(ptl_Spread(range, 0, 65535), static_cast<i64>(range), 0x40000);
}

TEST_F(PtlPoolTest, TwoRunsFromTheSameSeedsLeaveTheSamePool) {
    // Each run starts from the same slots, cursor, tick and seed. The slot a particle lands in
    // depends on the cursor, so a cursor left where the first run ended could change the hash even
    // with equal random numbers.
    auto run = [&]() {
        memset(ptl_Used, 0, sizeof ptl_Used);
        ptl_ClearPool();
        ptl_Cursor = ptl_HighWater = 0;
        gameloop_GameTick = 500;
        fx_SeedRandom2(99);
        ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x100000, ptl_FindDefinition("BURST"));
        ptl_SpawnAt(nullptr, nullptr, 0x50000, 0, 0x30000, ptl_FindDefinition("DROP"));
        // Two ticks in three count as seen, so the comparison covers both the seen and the unseen
        // paths.
        for (int t = 0; t < 120; ++t) tick(t % 3 != 0);
        return ptl_PoolHash();
    };
    const u32 a = run();
    EXPECT_EQ(a, run());
    // Makes sure the equal hashes did not come from a pool that had simply emptied.
    EXPECT_GT(live(), 1);
}

// --- the wash ---

class WashTest : public PtlTest {
protected:
    void SetUp() override {
        PtlTest::SetUp();
        loose("wash.ptl",
              "emitter d\n id Effect_RwDust\n myflags PARTICLE_RWASH\n move_func Normal\n max_age 1\n graphic p.tga\nend\n"
              "emitter w\n id Effect_RwWater\n myflags PARTICLE_RWASH\n move_func Normal\n max_age 1\n graphic p.tga\nend\n");
        ASSERT_EQ(ptl_LoadDefinitions(0), 1);
        memset(matrix, 0, sizeof matrix);
        // Axis entries are fixed point with 0x400000 as 1.0, so this is an unrotated craft. Its
        // position goes into the last entry of each row, in 16.16, as at() sets it.
        matrix[0] = matrix[5] = matrix[10] = 0x400000;
    }
    void at(i32 x, i32 y, i32 z) {
        matrix[3] = x;
        matrix[7] = y;
        matrix[11] = z;
    }
    i32 matrix[16];
};

TEST_F(WashTest, AVolumeFadesByHalvesOnceItIsNoLongerUpdated) {
    dcb* craft = &dcb_Objects[10];
    gameloop_GameTick = 100;
    const i32 h = scene_AddWashVolume(craft, 0xC0000, 0xF0000, 0x10000);
    ASSERT_NE(h, 0);
    at(0, 0, 0x1E0000);
    scene_UpdateWashVolume(h, craft, matrix, 0x1E0000, 0x10000);
    r3d_CurrentView.position[0] = 0x10000000;  // far away: only the fading runs
    std::vector<i32> strengths;
    // The volume was last updated at tick 100 and strengths[0] belongs to tick 101, so index i is
    // tick 101 + i. Full strength lasts through 15 ticks without an update, and the sixteenth
    // brings the first halving.
    for (u32 t = 101; t <= 119; ++t) {
        gameloop_GameTick = t;
        scene_WashSpray();
        strengths.push_back(scene_WashVolumes[0].strength);
    }
    r3d_CurrentView.position[0] = 0;
    EXPECT_EQ(strengths[14], 0x10000);  // tick 115
    EXPECT_EQ(strengths[15], 0x8000);   // tick 116
    EXPECT_EQ(strengths[16], 0x4000);
    EXPECT_EQ(strengths[17], 0x2000);
    EXPECT_EQ(strengths[18], 0x1000);
    // A stale handle or another owner changes nothing.
    scene_UpdateWashVolume(h, &dcb_Objects[11], matrix, 0x1E0000, 0x10000);
    // A handle is the slot number with 0x8000 added, so this one names slot 5, which was never
    // handed out. An accepted update would have brought the strength back up from 0x1000.
    scene_UpdateWashVolume(0x8005, craft, matrix, 0x1E0000, 0x10000);
    EXPECT_EQ(scene_WashVolumes[0].strength, 0x1000);
}

TEST_F(WashTest, TheRegistryKeepsOneRecordAnOwnerAndReusesFadedOnes) {
    const i32 a = scene_AddWashVolume(&dcb_Objects[1], 0xC0000, 0xF0000, 0x10000);
    EXPECT_EQ(a, 0x8000);
    // A second request from the same owner gives back the handle it already has, so a craft may
    // ask repeatedly without using up slots.
    EXPECT_EQ(scene_AddWashVolume(&dcb_Objects[1], 0xC0000, 0xF0000, 0x10000), a);
    for (i32 i = 1; i < SCENE_WASH_VOLUMES; ++i)
        ASSERT_NE(scene_AddWashVolume(&dcb_Objects[100 + i], 0xC0000, 0xF0000, 0x10000), 0);
    // With every slot held at full strength a new owner gets 0, the value that means no volume.
    EXPECT_EQ(scene_AddWashVolume(&dcb_Objects[400], 0xC0000, 0xF0000, 0x10000), 0);
    // Just under an eighth of full strength is faded enough to be taken over. The new owner gets
    // slot 40 itself, and the number of volumes does not grow.
    scene_WashVolumes[40].strength = 0x1FFF;
    EXPECT_EQ(scene_AddWashVolume(&dcb_Objects[400], 0xC0000, 0xF0000, 0x10000), 40 | 0x8000);
    EXPECT_EQ(scene_WashCount, SCENE_WASH_VOLUMES);
}

TEST_F(WashTest, SprayThinsWithDistanceAndRingsFollowTheHeightOverWater) {
    // At distance 40 the share is 0xFC00, or 63/64 of full; at 31 it is not reduced at all.
    EXPECT_EQ(scene_WashSprayShare(0x10000, 40LL << 16), 0xFC00);
    EXPECT_EQ(scene_WashSprayShare(0x10000, 31LL << 16), 0x10000);
    dcb* craft = &dcb_Objects[10];
    env_WaterLevel = 0x20000;
    const struct {
        i32 height;
        i64 ring;  // 16.16, -1 for none
    } cases[] = {{15, 0x8000}, {35, -1}, {0, 0x10000}};
    // The volume's height reach is 0x1E0000, or 30.0. At the surface the ring has full strength,
    // at 15 units, half the reach, it has half, and at 35 the water is out of reach and gets none.
    for (const auto& c : cases) {
        scene_ClearWashVolumes();
        hookrec_Clear();
        const i32 h = scene_AddWashVolume(craft, 0xC0000, 0xF0000, 0x10000);
        at(0, 0, env_WaterLevel + c.height * 0x10000);
        scene_UpdateWashVolume(h, craft, matrix, 0x1E0000, 0x10000);
        // Rings come only on mission ticks divisible by 8. 800 qualifies and 801 does not; 808
        // does, but by then the water level is 0, which stands for no water.
        gameloop_MissionTicks = 800;
        scene_WashSpray();
        const HookCall* ring = hookrec_Last("water_AddRing");
        if (c.ring < 0) {
            EXPECT_EQ(ring, nullptr) << c.height;
        } else {
            ASSERT_NE(ring, nullptr) << c.height;
            EXPECT_EQ(ring->value, c.ring) << c.height;
        }
    }
    // Not on the other seven ticks, nor without water.
    hookrec_Clear();
    gameloop_MissionTicks = 801;
    scene_WashSpray();
    env_WaterLevel = 0;
    gameloop_MissionTicks = 808;
    scene_WashSpray();
    EXPECT_EQ(hookrec_Count("water_AddRing"), 0u);
}

TEST_F(WashTest, AVolumeTenUnitsUpRaisesDustOverGroundAndSprayOverWater) {
    dcb* craft = &dcb_Objects[10];
    const i32 h = scene_AddWashVolume(craft, 0xC0000, 0xF0000, 0x10000);
    at(0, 0, 0xA0000);
    scene_UpdateWashVolume(h, craft, matrix, 0x1E0000, 0x10000);
    // The volume is updated on each tick so that it does not fade. The pool itself is not ticked,
    // so the particles neither move nor age out, and the count is all that was raised in 40 ticks.
    for (int t = 0; t < 40; ++t) {
        ++gameloop_GameTick;
        scene_UpdateWashVolume(h, craft, matrix, 0x1E0000, 0x10000);
        scene_WashSpray();
    }
    i32 dust = 0, water = 0;
    for (i32 i = 0; i < ptl_HighWater; ++i) {
        if (!ptl_Used[i]) continue;
        // Each particle carries the handle of the volume that raised it, the same handle that the
        // push functions take.
        EXPECT_EQ(ptl_Pool[i].wash, h);
        dust += ptl_Pool[i].def == def("Effect_RwDust");
        water += ptl_Pool[i].def == def("Effect_RwWater");
    }
    EXPECT_GT(dust, 10);
    EXPECT_EQ(water, 0);
    memset(ptl_Used, 0, sizeof ptl_Used);
    ptl_ClearPool();
    env_WaterLevel = 0x30000;
    // The same ten units as before, now measured from the water, so only the surface below differs
    // between the two halves of the test.
    at(0, 0, env_WaterLevel + 0xA0000);
    for (int t = 0; t < 40; ++t) {
        ++gameloop_GameTick;
        scene_UpdateWashVolume(h, craft, matrix, 0x1E0000, 0x10000);
        scene_WashSpray();
    }
    water = 0;
    for (i32 i = 0; i < ptl_HighWater; ++i) water += ptl_Used[i] && ptl_Pool[i].def == def("Effect_RwWater");
    EXPECT_GT(water, 10);
    // The trees ask the same volume.
    i32 point[3] = {0x50000, 0, env_WaterLevel + 0x10000}, strength = 0, dir[3];
    EXPECT_EQ(scene_QueryWash(point, &strength, dir), h);
    EXPECT_GT(strength, 0);
    // The point lies at x 5.0, straight out from the axis, so the direction must be almost wholly
    // along x: 0xF000 is about 0.94 of a unit.
    EXPECT_GT(dir[0], 0xF000);
}

TEST_F(WashTest, PushesPressOutwardAndSkipVolumesWithoutReach) {
    dcb* craft = &dcb_Objects[10];
    const i32 h = scene_AddWashVolume(craft, 0xC0000, 0xF0000, 0x10000);
    // Made but not yet updated: no height reach; nothing divides by it.
    i32 pos[3] = {0x20000, 0, 0x10000}, vel[3] = {0, 0, 0};
    scene_WashPushParticle(h, pos, vel);
    EXPECT_EQ(vel[0], 0);
    i32 v[3] = {7, 7, 7}, m = 9;
    scene_WashPushObject(h, pos, v, &m);
    EXPECT_EQ(m, 9);
    at(0, 0, 0x60000);
    scene_UpdateWashVolume(h, craft, matrix, 0x1E0000, 0x10000);
    // In the air and pressed to the floor, at the same distance from the axis.
    i32 air[3] = {0x40000, 0, 0x40000}, airVel[3] = {0, 0, -0x100000};
    i32 low[3] = {0x40000, 0, 0x100}, lowVel[3] = {0, 0, 0};
    scene_WashPushParticle(h, air, airVel);
    scene_WashPushParticle(h, low, lowVel);
    EXPECT_GT(airVel[0], 0);
    // Both points are 4.0 from the axis, so the factor of four comes from the height alone. The
    // low one is also lifted to 0x4000, a quarter of a unit, and its vertical speed is zero.
    EXPECT_EQ(lowVel[0], airVel[0] * 4);
    EXPECT_EQ(low[2], 0x4000);
    EXPECT_EQ(lowVel[2], 0);
    i32 p[3] = {0x80000, 0, 0x20000};
    // The two lookups differ in what they give back: the first a handle, the second a pointer to
    // the record.
    EXPECT_EQ(scene_FindWashVolume(p), h);
    EXPECT_EQ(scene_FindWashNear(p, 0x200000), &scene_WashVolumes[0]);
    // With the detail setting off a push does nothing, even though the volume still exists and the
    // handle is still valid.
    GameSettings.detail[DETAIL_ROTORWASH] = 0;
    i32 off[3] = {0x40000, 0, 0x40000}, offVel[3] = {0, 0, 0};
    scene_WashPushParticle(h, off, offVel);
    EXPECT_EQ(offVel[0], 0);
}

}  // namespace

namespace {

// The demo's card images, drawn by the content tool from their sources, packed as the
// game packs them: the atlas must match the golden image pixel for pixel; and the demo's
// air explosion, ticked from a pinned seed, must leave the pool it always left.
class PtlDemoTest : public PtlTest {
protected:
    void SetUp() override {
        PtlTest::SetUp();
        const std::filesystem::path src = std::filesystem::path(GUNSHIP_SOURCE_DIR) / "content" / "particles";
        for (const auto& e : std::filesystem::directory_iterator(src))
            if (e.path().extension() == ".ptl") files.push_back(e.path().string());
        // A directory is listed in no fixed order, and the order of the files decides the order of
        // the definitions, so they are sorted. The name pointers are taken only afterward, when
        // the strings no longer move.
        std::sort(files.begin(), files.end());
        for (const std::string& f : files) names.push_back(f.c_str());
        ptl_LooseFileList = names.data();
        ptl_LooseFileCount = static_cast<i32>(names.size());
    }
    void TearDown() override {
        // The global list points into this fixture's own vectors, so it must be cleared before the
        // fixture is destroyed.
        ptl_LooseFileList = nullptr;
        ptl_LooseFileCount = 0;
        ptl_FreeCardPixels();
        PtlTest::TearDown();
    }
    std::vector<std::string> files;
    std::vector<const char*> names;
};

TEST_F(PtlDemoTest, TheCardAtlasMatchesItsGoldenImage) {
    const std::filesystem::path cards = std::filesystem::path(GUNSHIP_SOURCE_DIR) / "content" / "particles" / "cards";
    for (const auto& e : std::filesystem::directory_iterator(cards)) {
        const std::string out = dir.file(e.path().stem().string() + ".tga");
        ASSERT_EQ(test_RunDataTool("texture make \"" + e.path().string() + "\" \"" + out + "\""), 0);
    }
    ASSERT_EQ(ptl_LoadDefinitions(DEF_STARTUP_SEED), 1);
    ptl_LoadGraphics();
    ASSERT_EQ(ptl_PackCards(1), 1);
    Image32 golden;
    img_ClearImage32(&golden);
    const std::string path = std::string(GUNSHIP_SOURCE_DIR) + "/tests/render/golden/PtlCard00.tga";
    ASSERT_EQ(img_LoadTgaEx(&golden, path.c_str()), IMG_OK);
    // The sizes are checked first because the loop below reads a full card's worth of pixels from
    // the golden image.
    ASSERT_EQ(golden.width, PTL_CARD_SIDE);
    ASSERT_EQ(golden.height, PTL_CARD_SIDE);
    i32 differ = 0;
    // Differing pixels are counted instead of stopping at the first, so a failure shows how far
    // the atlas is off.
    for (i32 i = 0; i < PTL_CARD_SIDE * PTL_CARD_SIDE; ++i) differ += golden.pixels[i] != ptl_Cards[0].pixels[i];
    EXPECT_EQ(differ, 0);
    img_FreeImage32(&golden);
}

TEST_F(PtlDemoTest, AnExplosionAtPinnedTicksLeavesTheSamePool) {
    ASSERT_EQ(ptl_LoadDefinitions(DEF_STARTUP_SEED), 1);
    ASSERT_NE(Effect_AirExp, 0);
    ASSERT_NE(Effect_RwDust, 0);
    ASSERT_NE(Effect_BullVFlesh, 0);
    gameloop_GameTick = 2000;
    // Seeded just before the spawn, so no earlier draw can shift the sequence. The tick is pinned
    // for the same reason.
    fx_SeedRandom2(4242);
    ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x140000, Effect_AirExp);
    std::vector<i32> live;
    std::vector<u32> hashes;
    for (int t = 1; t <= 90; ++t) {
        tick(false);
        if (t == 5 || t == 30 || t == 90) {
            live.push_back(ptl_CountLive());
            hashes.push_back(ptl_PoolHash());
        }
    }
    // The fireball, the sparks and the smoke burst at once, thin out as they age and
    // leave the smoke drifting.
    EXPECT_GT(live[0], 20);
    EXPECT_GT(live[1], live[2]);
    EXPECT_GT(live[2], 0);
    // The same seed gives the same pool in every build: the values recorded when the
    // demo's explosion was made.
    const std::vector<u32> golden = {0x16f36f95u, 0x606b8067u, 0x0ed66ecfu};
    EXPECT_EQ(hashes, golden) << std::hex << hashes[0] << " " << hashes[1] << " " << hashes[2];
}

}  // namespace

// A definition may give any speed, gravity and size: each move function steps a particle
// at the edge of the coordinates, at full speed, without leaving the position's word.
TEST_F(PtlPoolTest, EveryMoveStepsAParticleAtTheEdgeOfTheCoordinates) {
    struct Move {
        const char* name;
        void (*move)(Particle*);
    } moves[] = {{"Spew", Particle_Spew_mfunc},
                 {"Blood", Particle_Blood_mfunc},
                 {"Shell", Particle_Shell_mfunc},
                 {"Leaf", Particle_Leaf_mfunc},
                 {"Buble", Particle_Buble_mfunc}};
    // The functions are called directly and not through ptl_Tick, and no result is compared: what
    // is tested is that the step itself can be carried out with these values.
    for (const Move& m : moves) {
        for (const i32 sign : {1, -1}) {
            Particle* p = ptl_SpawnAt(nullptr, nullptr, 0, 0, 0x10000, ptl_FindDefinition("ONE"));
            ASSERT_NE(p, nullptr) << m.name;
            p->state |= PTL_STATE_NOTERRAIN;
            // Only eight below the largest 32-bit value, and the speed adds nearly 2^31 more, so a
            // plain 32-bit sum would overflow. The sign covers both ends of the range.
            p->x = p->y = p->z = sign * (INT32_MAX - 8);
            p->vx = p->vy = p->vz = sign * INT32_MAX;
            // Gravity has the opposite sign to the speed because negative gravity pushes upward,
            // so it drives the particle further toward the edge it is already at.
            p->gravity = -sign * INT32_MAX;
            p->size = INT32_MAX;
            m.move(p);
            // A move function may free the particle itself, so the slot is looked at first and the
            // particle is not freed twice.
            if (ptl_Used[ptl_SlotOf(p)]) ptl_FreeParticle(p);
        }
    }
}
