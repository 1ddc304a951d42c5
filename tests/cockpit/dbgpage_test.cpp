// The developer pages: paging and its wrap, the scroll limits of every scrollable page,
// and what the pages show while the display is on (read back from the call record).
#include "cockpit/dbgpage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/scenegather.h"
#include "shell/inputcmd.h"
#include "units/kstn.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/event.h"
#include "world/hookrec.h"

namespace {

class DbgPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = dbgpage_State;
        dbgpage_State = DbgPageState{};
        wasOn = OverlayFlags.debugPages;
        hookrec_Clear();
    }
    void TearDown() override {
        dbgpage_State = saved;
        OverlayFlags.debugPages = wasOn;
        hookrec_Clear();
    }
    // The texts drawn on the page since the last clear.
    static std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (u32 k = 0; const HookCall* c = hookrec_Get(k); ++k)
            if (!strcmp(c->name, "dbgpage_DrawText")) out.emplace_back(static_cast<const char*>(c->other));
        return out;
    }
    static bool has(const std::vector<std::string>& v, const std::string& s) {
        for (const std::string& x : v)
            if (x == s) return true;
        return false;
    }
    DbgPageState saved;
    u32 wasOn = 0;
};

TEST_F(DbgPageTest, PagesWrapAtBothEnds) {
    dbgpage_State.page = 13;
    dbgpage_NextPage();
    EXPECT_EQ(dbgpage_State.page, 0);
    dbgpage_PrevPage();
    EXPECT_EQ(dbgpage_State.page, 13);
    dbgpage_PrevPage();
    EXPECT_EQ(dbgpage_State.page, 12);
}

TEST_F(DbgPageTest, EachScrollablePageStopsAtItsLimits) {
    const u32 events = event_EventCount;
    event_EventCount = 7;
    const struct {
        i32 page;
        i32 end;  // after scrolling to the end
    } cases[] = {{3, 65536}, {5, 1200}, {6, 1200}, {8, 256}, {9, 0}, {10, 6}, {11, 200}, {12, 2999}};
    for (const auto& c : cases) {
        dbgpage_State = DbgPageState{};
        dbgpage_State.page = c.page;
        dbgpage_ScrollToEnd();
        ASSERT_NE(dbgpage_ScrollOf(c.page), nullptr) << c.page;
        EXPECT_EQ(*dbgpage_ScrollOf(c.page), c.end) << c.page;
        dbgpage_PageUp();
        EXPECT_EQ(*dbgpage_ScrollOf(c.page), c.end > 15 ? c.end - 15 : 0) << c.page;
        dbgpage_ScrollToStart();
        EXPECT_EQ(*dbgpage_ScrollOf(c.page), 0) << c.page;
        dbgpage_LineUp();  // never below 0
        EXPECT_EQ(*dbgpage_ScrollOf(c.page), 0) << c.page;
    }
    // Pages 5 and 6 share one value; pages without one ignore the keys.
    dbgpage_State = DbgPageState{};
    dbgpage_State.page = 5;
    dbgpage_LineDown();
    dbgpage_State.page = 6;
    dbgpage_LineDown();
    EXPECT_EQ(dbgpage_State.objectScroll, 2);
    for (i32 page : {0, 1, 2, 4, 13}) {
        EXPECT_EQ(dbgpage_ScrollOf(page), nullptr) << page;
        dbgpage_State.page = page;
        dbgpage_PageDown();
    }
    EXPECT_EQ(dbgpage_State.objectScroll, 2);
    EXPECT_EQ(dbgpage_State.particleScroll, 0);
    // No events: the trigger page cannot scroll forward past 0.
    event_EventCount = 0;
    dbgpage_State.page = 10;
    dbgpage_LineDown();
    EXPECT_EQ(dbgpage_State.scroll[3], 0);
    event_EventCount = events;
}

TEST_F(DbgPageTest, ThePlayerPageShowsTheRenderListCounts) {
    dcb me{};
    me.place = {10 << 16, -(5 << 16), 3 << 16, 0x40000000u, 0, 0};
    dcb* const was = player_State.object;
    player_State.object = &me;
    const i32 people = scene_PeopleList.count, small = scene_SmallList.count, big = scene_BigList.count;
    scene_PeopleList.count = 3, scene_SmallList.count = 4, scene_BigList.count = 5;

    OverlayFlags.debugPages = 0;
    dbgpage_Draw();  // the display off: nothing
    EXPECT_TRUE(lines().empty());

    OverlayFlags.debugPages = 1;
    dbgpage_Draw();
    const std::vector<std::string> page = lines();
    EXPECT_TRUE(has(page, "X: 10.0"));
    EXPECT_TRUE(has(page, "Y: -5.0"));
    EXPECT_TRUE(has(page, "Phi: 90"));
    EXPECT_TRUE(has(page, "  People: 3"));
    EXPECT_TRUE(has(page, "  Small: 4"));
    EXPECT_TRUE(has(page, "  Big: 5"));
    bool drawn = false;
    for (const std::string& s : page) drawn |= s.rfind("Items Drawn: 12/", 0) == 0;
    EXPECT_TRUE(drawn);

    // The next page is the mission's; the one after that the craft's weapon page, which
    // shows nothing while the player flies no helicopter, and its five lines when he does.
    hookrec_Clear();
    dbgpage_NextPage();
    dbgpage_Draw();
    EXPECT_FALSE(lines().empty());
    EXPECT_EQ(lines()[0].rfind("Name: ", 0), 0u);
    hookrec_Clear();
    dbgpage_NextPage();
    dbgpage_Draw();
    EXPECT_TRUE(lines().empty());
    dcb& craft = dcb_Organics[3];
    const dcb keptCraft = craft;
    craft.typeIndex = 1;
    craft.weaponNumber = -1;
    player_State.object = &craft;
    dbgpage_Draw();
    const std::vector<std::string> weapon = lines();
    ASSERT_EQ(weapon.size(), 5u);
    EXPECT_EQ(weapon[0].rfind("Kstn Tgt Pos(xyz): ", 0), 0u);
    EXPECT_EQ(weapon[4], "Weapon(id -1): Unknown");
    craft = keptCraft;

    scene_PeopleList.count = people, scene_SmallList.count = small, scene_BigList.count = big;
    player_State.object = was;
}

TEST_F(DbgPageTest, ConversionsOfTheLines) {
    EXPECT_DOUBLE_EQ(dbgpage_FixToFloat(0x18000), 1.5);
    EXPECT_DOUBLE_EQ(dbgpage_FixToFloat(-0x10000), -1.0);
    EXPECT_NEAR(dbgpage_AngleToDegrees(0x40000000u), 90.0, 1e-5);
    EXPECT_NEAR(dbgpage_AngleToDegrees(0xC0000000u), -90.0, 1e-5);
}

}  // namespace
