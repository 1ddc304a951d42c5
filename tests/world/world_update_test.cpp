// The world's tick: the order of its steps, the pause and the prompt freeze, removal
// countdowns, ring lifetimes, the decoration and marker slices, the neighbour-list age,
// the door records and the fragment ring.
#include <algorithm>
#include <vector>

#include "core/fx.h"

#include "net/net_hooks.h"
#include "shell/gameloop.h"
#include "terrain/env.h"
#include "tests/world/world_fixture.h"
#include "world/door.h"
#include "world/frag.h"
#include "units/organic.h"
#include "world/world.h"

namespace {

// Which functions ran, in order: 'o' organic move, 't' item think, 'm' item move,
// 'r' ring move, 'd' decoration think, 'D' decoration move, 'k' marker think.
std::vector<char> g_calls;
std::vector<u32> g_decorationThinkTicks;
u32 g_tick = 0;

void organicMove(dcb*) { g_calls.push_back('o'); }
void itemThink(dcb* o, i32) {
    g_calls.push_back('t');
    o->thinkTimer = 3;
}
void itemMove(dcb*) { g_calls.push_back('m'); }
void ringMove(dcb*) { g_calls.push_back('r'); }
void decorationThink(dcb* o, i32) {
    g_calls.push_back('d');
    g_decorationThinkTicks.push_back(g_tick);
    o->thinkTimer = 0;
}
void decorationMove(dcb*) { g_calls.push_back('D'); }
void markerThink(dcb* o, i32) {
    g_calls.push_back('k');
    o->thinkTimer = 100;
}

class WorldUpdate : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ASSERT_EQ(loadItems(kBasicItems), 0);
        g_calls.clear();
        g_decorationThinkTicks.clear();
        client_Counters = ClientFrameCounters{};
        door_ClearAll();
        frag_ClearAll();
        world_Reset();
        player = put(dcb_Organics, 0, &dcb_OrganicCount, 5300);
        player_State.object = player;
    }
    void TearDown() override {
        client_Counters = ClientFrameCounters{};
        door_ClearAll();
        frag_ClearAll();
        WorldTest::TearDown();
    }
    static dcb* put(dcb* table, u32 slot, u32* count, i32 typeId) {
        dcb* o = &table[slot];
        *o = prepared(typeId);
        if (count && *count <= slot) *count = slot + 1;
        return o;
    }
    static void run(u32 tick) {
        g_tick = tick;
        world_UpdateFrame(tick);
    }
    dcb* player = nullptr;
};

TEST_F(WorldUpdate, OrganicsFirstThenItemsRingsDecorationsAndMarkers) {
    player->move = organicMove;
    dcb* item = put(dcb_Items, 0, &dcb_ItemCount, 4130);
    item->think = itemThink;
    item->move = itemMove;
    dcb* ring = &dcb_RingA.slots[3];
    *ring = prepared(7017);
    ring->move = ringMove;
    ring->damageCause = 1000;
    dcb* deco = put(dcb_Decorations, 0, &dcb_DecorationCount, 4400);
    deco->think = decorationThink;
    deco->move = decorationMove;
    dcb* marker = put(dcb_Markers, 0, &dcb_MarkerCount, 6005);
    marker->think = markerThink;
    run(64);
    EXPECT_EQ(std::string(g_calls.begin(), g_calls.end()), "otmrdDk");
    // The item's think set its timer and the update then took one off.
    EXPECT_EQ(item->thinkTimer, 2);
    // The null class's move function is never called (it would do nothing anyway) and
    // objects without think functions are passed over.
    g_calls.clear();
    item->move = objclass_NullClassFn;
    item->think = nullptr;
    item->thinkTimer = 0;
    run(65);
    EXPECT_EQ(std::string(g_calls.begin(), g_calls.end()), "or");
}

TEST_F(WorldUpdate, PauseStopsEverythingPromptMovesOnlyOrganicsNoPlayerNothing) {
    player->move = organicMove;
    dcb* item = put(dcb_Items, 0, &dcb_ItemCount, 4130);
    item->think = itemThink;
    item->move = itemMove;
    item->thinkTimer = 10;
    struct Case {
        u32 paused, prompting;
        bool hasPlayer;
        u32 networked, notDedicated;
        const char* calls;
        i32 timerAfter;
    } cases[] = {
        {1, 0, true, 0, 0, "", 10},
        {1, 1, true, 0, 0, "", 10},
        {0, 1, true, 0, 0, "o", 10},
        {0, 0, true, 0, 0, "om", 9},
        // Before the player has spawned the world waits...
        {0, 0, false, 0, 0, "", 10},
        {0, 0, false, 1, 1, "", 10},
        // ... but a dedicated host's world moves for its clients.
        {0, 0, false, 1, 0, "om", 9},
        {1, 0, false, 1, 0, "", 10},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        item->thinkTimer = 10;
        client_Counters.paused = c.paused;
        client_Counters.prompting = c.prompting;
        player_State.object = c.hasPlayer ? player : nullptr;
        GameSetup.networked = c.networked;
        GameSetup.notDedicated = c.notDedicated;
        const u32 itemTicks = world_ItemTicks;
        run(100);
        EXPECT_EQ(std::string(g_calls.begin(), g_calls.end()), c.calls) << c.paused << c.prompting << c.hasPlayer << c.networked;
        EXPECT_EQ(item->thinkTimer, c.timerAfter);
        EXPECT_EQ(world_ItemTicks - itemTicks, c.timerAfter == 9 ? 1u : 0u);
    }
}

TEST_F(WorldUpdate, RemovalCountdownOfOneDeletesWithoutThinkOrMove) {
    dcb* item = put(dcb_Items, 2, &dcb_ItemCount, 4130);
    item->think = itemThink;
    item->move = itemMove;
    item->thinkTimer = 0;
    item->removalCountdown = 2;
    run(1);
    EXPECT_EQ(std::string(g_calls.begin(), g_calls.end()), "tm");
    EXPECT_EQ(item->removalCountdown, 1);
    g_calls.clear();
    hookrec_Clear();
    run(2);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(hookrec_Count("server_DeleteItem"), 1u);
    EXPECT_EQ(dcb_Items[2].typeIndex, 0u);
}

TEST_F(WorldUpdate, RingObjectIsClearedUnmovedOnTheTickItsAgeReachesItsLifetime) {
    for (DcbRing* r : {&dcb_RingA, &dcb_RingB}) {
        dcb* o = &r->slots[1000];
        *o = prepared(7017);
        o->move = ringMove;
        o->damageCause = 60;
        for (u32 t = 1; t < 60; ++t) run(t);
        EXPECT_EQ(o->thinkTimer, 59);
        EXPECT_EQ(g_calls.size(), 59u);
        run(60);
        EXPECT_EQ(g_calls.size(), 59u);
        EXPECT_EQ(o->typeIndex, 0u);
        EXPECT_EQ(o->move, nullptr);
        g_calls.clear();
    }
}

TEST_F(WorldUpdate, DecorationsThinkInEighthsAndMarkersInSixtyFourths) {
    dcb* deco = put(dcb_Decorations, 5, &dcb_DecorationCount, 4400);
    deco->think = decorationThink;
    dcb* marker = put(dcb_Markers, 70, &dcb_MarkerCount, 6005);
    marker->think = markerThink;
    for (u32 t = 0; t < 64; ++t) run(t);
    // Slot 5 thinks on ticks 5, 13, 21, ... (its think sets the timer to 0).
    std::vector<u32> want;
    for (u32 t = 5; t < 64; t += 8) want.push_back(t);
    EXPECT_EQ(g_decorationThinkTicks, want);
    // A decoration timer counts down in real ticks though only every 8th is a visit:
    // 20 ticks of timer run out at the third visit.
    g_decorationThinkTicks.clear();
    deco->thinkTimer = 20;
    for (u32 t = 64; t < 128; ++t) run(t);
    EXPECT_EQ(g_decorationThinkTicks.front(), 64u + 5 + 24);
    // Marker slot 70 is visited on ticks 6 mod 64: it thought on tick 6 (timer 100), and
    // its timer lost 64 on tick 70.
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), 'k'), 1);
    EXPECT_EQ(marker->thinkTimer, 36);
    for (u32 t = 128; t < 128 + 3 * 64; ++t) run(t);
    // 36 -> -28 on tick 134, then it thinks again on tick 198.
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), 'k'), 2);
}

TEST_F(WorldUpdate, NeighbourListsAreRebuiltEveryTickPausedOrNot) {
    dcb* crate = put(dcb_Items, 0, &dcb_ItemCount, 4130);
    (void)crate;
    world_NeighbourAge = 64;
    // A stale count each tick: the rebuild replaces it on every one of them.
    for (u32 t = 0; t < 70; ++t) {
        if (t == 66) client_Counters.paused = 1;
        organic_NeighbourCount = 12345;
        run(t);
        ASSERT_NE(organic_NeighbourCount, 12345u) << t;
        EXPECT_EQ(world_NeighbourAge, 0u) << t;
    }
}

TEST_F(WorldUpdate, DoorAtRate528OpensIn125TicksAndReportsOnce) {
    dcb* building = put(dcb_Decorations, 0, &dcb_DecorationCount, 4400);
    const i32 first = door_AllocRecord();
    ASSERT_EQ(first, 0);
    DoorRecord& d = door_Records[first];
    d = DoorRecord{DOOR_OPENING, 0, 528, 0x40000000, building, 1};
    hookrec_Clear();
    for (u32 t = 1; t <= 124; ++t) run(t);
    EXPECT_EQ(d.state, DOOR_OPENING);
    EXPECT_EQ(hookrec_Count("server_SendDoorStatus"), 0u);
    run(125);
    EXPECT_EQ(d.state, DOOR_OPEN);
    EXPECT_EQ(d.opening, 65536);
    for (u32 t = 126; t < 200; ++t) run(t);
    ASSERT_EQ(hookrec_Count("server_SendDoorStatus"), 1u);
    EXPECT_EQ(hookrec_Last("server_SendDoorStatus")->object, building);
    EXPECT_EQ(hookrec_Last("server_SendDoorStatus")->value, 1 * 1000 + DOOR_OPEN);
    // Closing: back to 0 and reported again; a client does not report.
    d.state = DOOR_CLOSING;
    for (u32 t = 200; t < 325; ++t) run(t);
    EXPECT_EQ(d.state, DOOR_CLOSED);
    EXPECT_EQ(d.opening, 0);
    EXPECT_EQ(hookrec_Count("server_SendDoorStatus"), 2u);
    GameSetup.authority = 0;
    d.state = DOOR_OPENING;
    for (u32 t = 325; t < 500; ++t) run(t);
    EXPECT_EQ(d.state, DOOR_OPEN);
    EXPECT_EQ(hookrec_Count("server_SendDoorStatus"), 2u);
    // A closed door stays as it is.
    DoorRecord closed{DOOR_CLOSED, 0, 528, 0, building, 2};
    door_StepOpenClose(&closed);
    EXPECT_EQ(closed.state, DOOR_CLOSED);
    EXPECT_EQ(closed.opening, 0);
}

// --- fragments ---

u32 g_fragMoves = 0;
void countFrag(Fragment*) { ++g_fragMoves; }

TEST_F(WorldUpdate, FragmentRingOverwritesTheOldestAndStillFragmentsLie) {
    static ModelHeader a{}, b{};
    Fragment* first = frag_Alloc();
    first->model = &a;
    first->move = countFrag;
    for (u32 i = 1; i < FRAG_POOL; ++i) {
        Fragment* f = frag_Alloc();
        f->model = &a;
        f->pos[0] = static_cast<i32>(i);
    }
    // The 513th takes the first slot, cleared, though the first was still flying.
    Fragment* f513 = frag_Alloc();
    EXPECT_EQ(f513, first);
    EXPECT_EQ(f513->model, nullptr);
    EXPECT_EQ(f513->move, nullptr);
    f513->model = &b;
    f513->pos[2] = 77 << 16;
    g_fragMoves = 0;
    run(1);
    EXPECT_EQ(g_fragMoves, 0u);
    // Without a move callback it stays where it lies, and is still culled in.
    EXPECT_EQ(f513->pos[2], 77 << 16);
    EXPECT_EQ(f513->model, &b);
}

TEST_F(WorldUpdate, RandomSpinAngleNeverBelowTheMinimum) {
    fx_SeedRandom2(1234);
    u32 lowest = 0xffffffffu, highest = 0;
    for (i32 i = 0; i < 2000; ++i) {
        const u32 a = frag_RandomAngle(1.5, 3.0);
        lowest = std::min(lowest, a);
        highest = std::max(highest, a);
    }
    EXPECT_EQ(lowest, 17895696u);
    EXPECT_LE(highest, static_cast<u32>(3.0 * 11930464.0));
    EXPECT_GT(highest, static_cast<u32>(2.9 * 11930464.0));
    // The same seed gives the same spins.
    fx_SeedRandom2(99);
    const u32 x = frag_RandomAngle(1.5, 3.0);
    fx_SeedRandom2(99);
    EXPECT_EQ(frag_RandomAngle(1.5, 3.0), x);
}

TEST_F(WorldUpdate, FragmentFallingIntoWaterSplashesOnceAndVanishesAtTheBottom) {
    // No ground here: the bottom is at height 0; the water surface at 10 units.
    const i32 saved = env_WaterLevel;
    env_WaterLevel = 10 << 16;
    static ModelHeader m{};
    const i32 v[3] = {0, 0, 0};
    const i32 p[3] = {0, 0, 12 << 16};
    Fragment* f = frag_Launch(&m, 2, v, p, 1);
    f->effects[FRAG_FX_SPLASH] = 5;
    f->effects[FRAG_FX_TRAIL] = 6;
    hookrec_Clear();
    u32 splashes = 0, ticks = 0;
    i32 lastZ = f->pos[2];
    while (f->model && ticks < 2000) {
        const i32 before = f->pos[2];
        run(++ticks);
        if (f->model) lastZ = f->pos[2];
        if (before >= env_WaterLevel && (f->model ? f->pos[2] : lastZ) < env_WaterLevel) ++splashes;
    }
    EXPECT_EQ(f->model, nullptr) << "the fragment never reached the bottom";
    EXPECT_LT(ticks, 2000u);
    EXPECT_EQ(splashes, 1u);
    env_WaterLevel = saved;
}

}  // namespace
