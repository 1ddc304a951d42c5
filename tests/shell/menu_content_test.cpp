// The front end's menus as the content build makes them: "ravero.mnu" in ravero.pff with
// its strings, faces and pictures. Every callback name binds to a row of the front end's
// action table, every screen opens, draws and closes without a name the library cannot
// resolve, and each screen drawn headless at 800 x 600 and 1280 x 720 matches its
// reference picture (the mean colours of a 40 x 30 grid of blocks), so a layout that
// moved is caught.
//
// The references live in tests/shell/menu_snapshots/; GUNSHIP_UPDATE_SNAPSHOTS=1 writes
// them again from this build, and GUNSHIP_SNAPSHOT_DIR=FOLDER also writes each screen as
// a Targa file there for looking at (`gunship-data img topng`).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/text.h"
#include "core/pff.h"
#include "core/sys.h"
#include "core/util.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "mnu_fixture.h"
#include "shell/fe.h"
#include "platform/testing/d3d8_test.h"
#include "tests/ghw/canvas_recorder.h"

namespace {

// The names of the front end's menu action table. The menus may bind no other name.
std::vector<std::string> actionNames() {
    std::vector<std::string> n;
    for (const MnuAction* a = MenuActionTable; a->name[0]; ++a) n.push_back(a->name);
    return n;
}

// Every row answers nothing: the screens show their empty form, so the pictures hold the
// layout alone, whatever state the front end would be in.
i32 answerNothing(void*, i32) { return 0; }

std::vector<MnuAction> actionTable() {
    std::vector<MnuAction> t;
    for (const std::string& n : actionNames()) {
        MnuAction a{};
        snprintf(a.name, sizeof a.name, "%s", n.c_str());
        a.handler = answerNothing;
        a.value = 1;
        t.push_back(a);
    }
    t.push_back(MnuAction{});
    return t;
}

// The screens a player can reach, with a point (menu units) the pointer rests on.
struct Screen {
    const char* name;
    int x, y;
};
const Screen kScreens[] = {
    {"Startup", 200, 266},  // over New Game: lit
    {"Quit", 400, 600 - 10},
    {"NewGame", 400, 600 - 10},
    {"LoadGame", 400, 600 - 10},
    {"Options", 560, 214},  // over Sound
    {"OPT_Display", 400, 600 - 10},
    {"OPT_Sound", 400, 600 - 10},
    {"OPT_Controls", 400, 600 - 10},
    {"OPT_BasControls", 400, 600 - 10},
};

// The content, built once for the binary's run.
TempDir* g_content = nullptr;

class MenuContent : public MnuTest {
protected:
    static void SetUpTestSuite() {
        if (g_content) return;
        g_content = new TempDir;
        std::string out;
        ASSERT_EQ(test_RunDataTool("build '" + std::string(GUNSHIP_SOURCE_DIR) + "/content' '" + g_content->path +
                                       "/data' --update-server '" + g_content->path + "/server'",
                                   &out),
                  0)
            << out;
    }
    void SetUp() override {
        MnuTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(g_content, nullptr);
        ASSERT_EQ(pff_MountGameArchives("ravero.pff", nullptr, (g_content->path + "/data").c_str()), 0);
    }
    void TearDown() override {
        mnu_Destroy();
        pff_UnmountGameArchives();
        MnuTest::TearDown();
    }
    // The menu file loaded and bound; false after a failure.
    void loadMenus() {
        table = actionTable();
        messages.clear();
        ASSERT_EQ(mnu_Load("ravero.mnu"), 1);
        mnu_RegisterCallbacks(table.data());
    }
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const std::string& m : messages)
            if (m.rfind("ERROR", 0) == 0) out.push_back(m);
        return out;
    }
    std::vector<MnuAction> table;
};

TEST_F(MenuContent, EveryCallbackIsARowOfTheActionTable) {
    ASSERT_EQ(actionNames().size(), size_t{FE_ACTION_COUNT});
    ASSERT_NO_FATAL_FAILURE(loadMenus());
    EXPECT_EQ(errors(), std::vector<std::string>{}) << "a callback the table has no row for, or a name not found";
    // And every name the file gives is one of the table's, whichever role it has.
    const std::vector<std::string> all = actionNames();
    std::set<std::string> names(all.begin(), all.end());
    u32 bound = 0;
    for (MnuListNode* n = mnu_Buttons.first; n; n = n->next) {
        const MnuButton* b = static_cast<const MnuButton*>(n->record);
        for (const char* c : {b->activateName, b->hoverInName, b->hoverOutName}) {
            if (!c[0] || util_EqualNoCase(c, "NULL")) continue;
            EXPECT_TRUE(names.count(c)) << b->name << ": " << c;
            ++bound;
        }
    }
    for (MnuListNode* n = mnu_Screens.first; n; n = n->next) {
        const MnuScreenEntry* e = static_cast<const MnuScreenEntry*>(n->record);
        if (e->type == MNU_ENTRY_SCROLL && e->scrollName[0] && !util_EqualNoCase(e->scrollName, "NULL")) {
            EXPECT_TRUE(names.count(e->scrollName)) << e->screen;
        }
        if (e->type == MNU_ENTRY_INITDATA || e->type == MNU_ENTRY_UNINITDATA || e->type == MNU_ENTRY_CODEPUMP) {
            EXPECT_TRUE(names.count(e->target)) << e->screen << ": " << e->target;
        }
    }
    EXPECT_GT(bound, 0u);
}

TEST_F(MenuContent, EveryScreenOpensDrawsAndClosesWithEveryNameFound) {
    ASSERT_NO_FATAL_FAILURE(loadMenus());
    for (const Screen& s : kScreens) {
        SCOPED_TRACE(s.name);
        messages.clear();
        ASSERT_NE(mnu_FindScreen(s.name), nullptr);
        mnu_ActivateScreen(s.name, 0);
        frames(2);
        draw();
        // Each screen has its pointer and a way back by Escape.
        EXPECT_NE(mnu_GetCursor(), nullptr);
        bool escape = false;
        u32 open = 0;
        for (MnuListNode* n = mnu_Windows.first; n; n = n->next) {
            const MnuWindow* w = static_cast<const MnuWindow*>(n->record);
            if (!w->open) continue;
            ++open;
            for (MnuListNode* c = w->children.first; c; c = c->next)
                if (c->type == MNU_BUTTON && static_cast<const MnuButton*>(c->record)->hotKey == 27) escape = true;
        }
        EXPECT_GE(open, 2u) << "a background and a panel";
        EXPECT_TRUE(escape) << "no ESCAPECB in the screen's windows";
        mnu_DeactivateScreen(s.name);
        EXPECT_EQ(errors(), std::vector<std::string>{});
    }
}

TEST_F(MenuContent, EveryLabelHasItsHotKeyAndNoTwoShareAScreen) {
    ASSERT_NO_FATAL_FAILURE(loadMenus());
    for (const Screen& s : kScreens) {
        SCOPED_TRACE(s.name);
        mnu_ActivateScreen(s.name, 0);
        draw();  // lays the buttons out
        std::set<u32> keys;
        for (MnuListNode* n = mnu_Windows.first; n; n = n->next) {
            const MnuWindow* w = static_cast<const MnuWindow*>(n->record);
            if (!w->open) continue;
            for (MnuListNode* c = w->children.first; c; c = c->next) {
                if (c->type != MNU_BUTTON) continue;
                const MnuButton* b = static_cast<const MnuButton*>(c->record);
                // A button with a label string of its own (not a list row, a field, a
                // title or a setting's value) is pressed by its key too.
                // A value button shows its setting among its ELEMENT lines instead.
                if (!b->string || !b->font || b->group || !strcmp(b->activateName, "init_controls")) continue;
                if (mnu_ListFind(&mnu_Elements, b->labelName)) continue;
                EXPECT_NE(b->hotKey, 0u) << b->name;
                EXPECT_GT(b->underlineWidth, 0) << b->name;
                EXPECT_TRUE(keys.insert(b->hotKey).second) << b->name << " shares its key";
            }
        }
        mnu_DeactivateScreen(s.name);
    }
}

// The missions' briefings in the briefing's box: the demo's fits, the patrol's runs over
// three boxes, so its bar has something to scroll.
TEST_F(MenuContent, ThePatrolBriefingRunsOverThreeBoxes) {
    ASSERT_NO_FATAL_FAILURE(loadMenus());
    MnuText* box = mnu_FindText("BriefText");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->alignment, MNU_ALIGN_MULTI_LEFT);
    MnuFont* font = mnu_FindFont(box->fontName);
    ASSERT_NE(font, nullptr);
    struct Mission {
        const char* table;
        u32 boxes;  // at least this many box heights
    };
    for (const Mission& m : {Mission{"patrol.bin", 3}, Mission{"demo.bin", 0}}) {
        SCOPED_TRACE(m.table);
        std::string bytes = test_ReadFile(g_content->path + "/data/" + m.table);
        if (bytes.empty()) {
            ASSERT_EQ(test_RunDataTool("pff extract '" + g_content->path + "/data/ravero.pff' " + m.table + " '" +
                                       dir.file(m.table) + "'"),
                      0);
            bytes = test_ReadFile(dir.file(m.table));
        }
        std::vector<u8> block(bytes.begin(), bytes.end());
        TextResource* t = text_FixUp(block.data(), u32(block.size()));
        ASSERT_NE(t, nullptr);
        const char* briefing = text_GetText(text_FindString(t, "Info", "BRIEFING"));
        ASSERT_NE(briefing, nullptr);
        u32 total = 0, fitting = 0;
        mnu_WrapLines(briefing, font, box->width, box->height, box->scale, &total, &fitting);
        ASSERT_GT(fitting, 5u) << "lines of the box";
        if (m.boxes) EXPECT_GE(total, m.boxes * fitting);
        else EXPECT_LE(total, fitting * 2) << "the demo's briefing is short";
    }
}

// ---- Snapshots --------------------------------------------------------------------------------

constexpr int kGridX = 40, kGridY = 30;

struct Size {
    u32 width, height;
};
void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }

class MenuSnapshot : public MenuContent, public ::testing::WithParamInterface<Size> {
protected:
    void SetUp() override {
        MenuContent::SetUp();
        if (HasFatalFailure()) return;
        const Size s = GetParam();
        if (s.width != 800 || s.height != 600) {
            Ghw_Shutdown();
            ASSERT_EQ(Ghw.Init(nullptr, SysSettings.mainWindow, 0, s.width, s.height, 1, 1, 32, 0), GHW_OK);
            mnu_Init(s.width, s.height);
        }
    }
    std::vector<u32> shot() {
        EXPECT_EQ(Ghw.BeginScene(), GHW_OK);
        Ghw.SetClearColor(0);
        Ghw.SetClearDepth(1.0f);
        Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
        mnu_Draw();
        Ghw.EndScene();
        std::vector<u32> out;
        IDirect3DSurface8* rt = nullptr;
        EXPECT_EQ(Ghw_GetDevice()->GetRenderTarget(&rt), D3D_OK);
        if (!rt) return out;
        EXPECT_EQ(pl_D3D8ReadPixels(rt, &out), D3D_OK);
        rt->Release();
        return out;
    }
    // The mean colour of each block of the grid, RRGGBB in hexadecimal, a row a line.
    static std::string grid(const std::vector<u32>& p, u32 w, u32 h) {
        std::string out;
        char b[8];
        for (int gy = 0; gy < kGridY; ++gy) {
            for (int gx = 0; gx < kGridX; ++gx) {
                const u32 x0 = w * gx / kGridX, x1 = w * (gx + 1) / kGridX, y0 = h * gy / kGridY, y1 = h * (gy + 1) / kGridY;
                u64 sum[3] = {0, 0, 0};
                for (u32 y = y0; y < y1; ++y)
                    for (u32 x = x0; x < x1; ++x)
                        for (int c = 0; c < 3; ++c) sum[c] += (p[size_t(y) * w + x] >> (16 - 8 * c)) & 0xFF;
                const u64 n = u64(x1 - x0) * (y1 - y0);
                snprintf(b, sizeof b, "%02X%02X%02X", unsigned(sum[0] / n), unsigned(sum[1] / n), unsigned(sum[2] / n));
                out += gx ? " " : "";
                out += b;
            }
            out += "\n";
        }
        return out;
    }
};

TEST_P(MenuSnapshot, EachScreenMatchesItsReference) {
    const Size size = GetParam();
    ASSERT_NO_FATAL_FAILURE(loadMenus());
    const char* update = getenv("GUNSHIP_UPDATE_SNAPSHOTS");
    const char* looks = getenv("GUNSHIP_SNAPSHOT_DIR");
    for (const Screen& s : kScreens) {
        SCOPED_TRACE(s.name);
        mnu_ActivateScreen(s.name, 0);
        // A first pass lays the buttons out; the pointer then lights the one under it.
        frames(1);
        shot();
        moveTo(int(s.x * size.width / 800), int(s.y * size.height / 600));
        frames(1);
        const std::vector<u32> p = shot();
        ASSERT_EQ(p.size(), size_t(size.width) * size.height);
        mnu_DeactivateScreen(s.name);
        const std::string id = std::string(s.name) + "_" + std::to_string(size.width) + "x" + std::to_string(size.height);
        if (looks) {
            std::vector<u32> opaque(p);
            for (u32& c : opaque) c |= 0xFF000000u;
            test_WriteFile(std::string(looks) + "/" + id + ".tga", test_Tga32(size.width, size.height, opaque));
        }
        const std::string got = grid(p, size.width, size.height);
        const std::string path = std::string(GUNSHIP_SOURCE_DIR) + "/tests/shell/menu_snapshots/" + id + ".txt";
        if (update && !strcmp(update, "1")) {
            EXPECT_TRUE(test_WriteFile(path, got)) << path;
            continue;
        }
        const std::string want = test_ReadFile(path);
        ASSERT_FALSE(want.empty()) << "no reference " << path << " (GUNSHIP_UPDATE_SNAPSHOTS=1 makes it)";
        // Block by block: a mean may move a little with the rasteriser's rounding, a
        // moved picture, label or panel moves it a lot.
        std::istringstream a(got), b(want);
        std::string ga, wb;
        int moved = 0, block = 0;
        std::string first;
        while (a >> ga && b >> wb) {
            const u32 g = u32(strtoul(ga.c_str(), nullptr, 16)), w = u32(strtoul(wb.c_str(), nullptr, 16));
            for (int c = 0; c < 24; c += 8) {
                if (std::abs(int((g >> c) & 0xFF) - int((w >> c) & 0xFF)) > 24) {
                    if (!moved++)
                        first = "block " + std::to_string(block % kGridX) + "," + std::to_string(block / kGridX) +
                                " is " + ga + ", was " + wb;
                    break;
                }
            }
            ++block;
        }
        EXPECT_EQ(block, kGridX * kGridY);
        EXPECT_EQ(moved, 0) << "blocks that changed; the first: " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(Displays, MenuSnapshot, ::testing::Values(Size{800, 600}, Size{1280, 720}),
                         [](const ::testing::TestParamInfo<Size>& i) {
                             return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

}  // namespace
