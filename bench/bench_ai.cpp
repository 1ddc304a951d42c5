// Computer units: a world tick of 200 AI vehicles (100 helicopters, 100 tanks) fighting
// 200 soldiers, against the same world parked in the pretty states, also as a share of
// the 16 ms tick; helo_SelectTarget over full tables against empty ones, with the
// number of candidates whose line of sight it tests; the dispatch of 1024 queued
// messages against one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/fx.h"
#include "core/mem.h"
#include "shell/shell_hooks.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "units/ai.h"
#include "units/aip.h"
#include "units/chel.h"
#include "units/cveh.h"
#include "units/helo.h"
#include "world/dcb.h"
#include "world/itemdef.h"

namespace {

// Times three parts of the computer units on a synthetic flat world held in process-wide tables.
// Each benchmark calls buildWorld, which sets up memory and ground once through fixture(), then
// empties the object and AI tables and fills them afresh, so a benchmark may alter the records
// without disturbing the next. The timed loops run whole ticks, a single target choice, or the
// message queue over those records. Positions are 16.16 fixed point, with U as one world unit.
constexpr i32 U = 0x10000;

const char kHeli[] =
    "type HELO\ndefault_state HELO_FOLLOWWP\nview_fov 140\nview_dist 900\nradar_fov 60\nradar_dist 1400\n"
    "priority_air 4\npriority_ground 2\npriority_organics 1\nprimary_ammo -1\nprimary_rate 0.3\nprimary_fov 60\n"
    "primary_flags WEAPON_TURRET\ncombat_speed 220\npatrol_speed 160\ncombat_altitude 30\npatrol_altitude 45\n"
    "turn_rate 40\nmin_chase_dist 120\nmax_chase_dist 500\nmin_agl 12\nmin_speed 20\ncombat_climb 9\n";
const char kTank[] =
    "type GROUND\ndefault_state GROUND_FOLLOWWP\nview_fov 200\nview_dist 700\nradar_fov 90\nradar_dist 500\n"
    "priority_ground 3\npriority_air 2\npriority_organics 1\nprimary_ammo 30\nprimary_rate 4\nprimary_fov 12\n"
    "primary_flags WEAPON_TURRET WEAPON_SLOW\ncombat_speed 40\npatrol_speed 25\nturn_rate 30\nmin_chase_dist 150\n";

struct Fixture {
    Fixture() {
        mem_SetArenaSizes(0x4000000, 0x200000, 0x100000);
        mem_Init();
        mem_InitTempMem();
        mem_InitSysMem();
        itemdef_InitTable();
        // Depth zero everywhere gives level ground, so the shape of the land adds no difference
        // between one unit's place and another's.
        std::vector<u8> depth(POLYTRN_DEPTH_BYTES, 0);
        PolytrnConfig c;
        memset(&c, 0, sizeof c);
        for (auto& line : c.sectorMap)
            for (i32& e : line) e = 1;
        c.wrapX = c.wrapY = 1;
        c.scale = 128;
        polytrn_UseConfig(&c);
        polytrn_BuildGroundFromBytes(depth.data());
    }
    ~Fixture() {
        dcb_ClearTables();
        ai_ResetAll();
        polytrn_FreeGround();
        itemdef_FreeTable();
    }
};

// Built on the first call and kept until exit, so the arenas are set up once however often the
// benchmark library re-enters a benchmark.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The loader gets a writable, null-ended copy because the profile texts are constants. The length
// passed leaves out the added terminator.
AiProfile* load(const char* name, const char* text) {
    std::string buf(text);
    buf.push_back('\0');
    return aip_LoadBuffer(name, buf.data(), static_cast<u32>(buf.size() - 1), 0);
}

// Overwrites the whole record, so links to a state or AI block from an earlier use are dropped and
// have to be attached afterwards. A non-zero typeIndex marks the slot as used, and the matrix
// comes last because it is derived from the placement.
dcb* place(dcb* o, i32 x, i32 y, i32 z, u16 team) {
    *o = dcb{};
    o->typeIndex = 1;
    o->place = Placement{x, y, z, 0, 0, 0};
    o->team = team;
    o->hp = 100;
    o->radarSig = o->heatSig = 3000;
    fxmat_FromPlacement(&o->matrix, &o->place);
    return o;
}

// 100 helicopters and 100 tanks of team 1 over a 600-unit square, 200 soldiers of team 2
// among them; combat: every unit holds a target, else every unit is parked.
std::vector<dcb*> buildWorld(bool combat) {
    fixture();
    dcb_ClearTables();
    ai_ResetAll();
    // The AI tables have just been reset, so both profiles are loaded again for every world.
    // Neither text names a weapon, hence the index set by hand.
    load("heli.aip", kHeli)->primary.weapon = 1;
    load("tank.aip", kTank)->primary.weapon = 1;
    std::vector<dcb*> units;
    // 37 and 61 share no factor with 600, so the steps scatter the units without repeating a
    // place: vehicle 10 stands at x = 370 and y = 610 % 600 = 10.
    for (u32 i = 0; i < 200; ++i) {
        const bool heli = i < 100;
        dcb* o = place(&dcb_Items[i], static_cast<i32>((i * 37) % 600) * U, static_cast<i32>((i * 61) % 600) * U,
                       heli ? 40 * U : 0, 1);
        // The state block and its profile name must be in place before the init call; the loop
        // further down already relies on the AI block and its profile.
        o->state = dcb_AllocStateBlock(o);
        snprintf(o->state->aiProfile, sizeof o->state->aiProfile, "%s", heli ? "heli" : "tank");
        (heli ? CHel_Init : cveh_Init)(o);
        units.push_back(o);
    }
    dcb_ItemCount = 200;
    for (u32 i = 0; i < 200; ++i)
        place(&dcb_Organics[i], static_cast<i32>((i * 53) % 600) * U, static_cast<i32>((i * 29) % 600) * U, 0, 2);
    dcb_OrganicCount = 200;
    for (size_t i = 0; i < units.size(); ++i) {
        AiBlock* b = units[i]->ai;
        const bool heli = b->profile->type == AIP_TYPE_HELO;
        if (combat) {
            // Vehicle i is paired with soldier i, so no two units share a target: helicopter 10 at
            // (370, 10) fights the soldier at (530, 290).
            b->target = &dcb_Organics[i];
            b->nextState = heli ? AIS_HELO_COMBAT : AIS_GROUND_COMBAT;
        } else {
            b->nextState = heli ? AIS_HELO_PRETTY : AIS_GROUND_PRETTY;
        }
        ai_SwitchState(units[i]);
    }
    return units;
}

void worldTick(const std::vector<dcb*>& units) {
    for (dcb* o : units) {
        // Thinking is rationed by the timer while moving happens every tick. A timer of 3 is
        // counted down to 0 over three ticks, and the fourth tick thinks.
        if (o->thinkTimer <= 0) (o->ai->profile->type == AIP_TYPE_HELO ? CHel_Think : cveh_Think)(o, 0);
        --o->thinkTimer;
        (o->ai->profile->type == AIP_TYPE_HELO ? CHel_Move : cveh_Move)(o);
    }
    // Runs after every unit has moved, so messages posted during the tick are handled together at
    // its end.
    ai_DispatchMessages();
    ++gameloop_GameTick;
}

void BM_AiWorldTick(benchmark::State& state) {
    const bool combat = state.range(0) != 0;
    std::vector<dcb*> units = buildWorld(combat);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) worldTick(units);
    // Wall time of the whole loop, needed for the share of a tick: 0.8 ms per tick gives 0.0008 /
    // 0.016 = 5 percent.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetLabel(combat ? "200 vehicles in combat, 200 soldiers" : "the same parked");
    // Of the 16 ms a game tick has, in percent.
    state.counters["percent_of_tick"] =
        state.iterations() ? seconds / static_cast<double>(state.iterations()) / 0.016 * 100.0 : 0.0;
}
BENCHMARK(BM_AiWorldTick)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_HeloSelectTarget(benchmark::State& state) {
    const bool full = state.range(0) != 0;
    std::vector<dcb*> units = buildWorld(false);
    dcb* h = units[0];
    h->place = Placement{300 * U, 300 * U, 40 * U, 0, 0, 0};
    if (!full) {
        dcb_OrganicCount = 0;
        // dcb_ItemCount stays at 200, so the emptied slots are still within the counted range; a
        // zero typeIndex is what makes them empty.
        for (u32 i = 1; i < 200; ++i) dcb_Items[i].typeIndex = 0;
    } else {
        // Full tables: every vehicle and person slot in use, the enemies spread round it.
        for (u32 i = 200; i < DCB_ITEMS; ++i)
            place(&dcb_Items[i], static_cast<i32>((i * 37) % 600) * U, static_cast<i32>((i * 61) % 600) * U, 0, 2);
        dcb_ItemCount = DCB_ITEMS;
        for (u32 i = 200; i < DCB_ORGANICS; ++i)
            place(&dcb_Organics[i], static_cast<i32>((i * 53) % 600) * U, static_cast<i32>((i * 29) % 600) * U, 0, 2);
        dcb_OrganicCount = DCB_ORGANICS;
    }
    // The candidates that pass the filters, a sense and its range: each gets a sight test.
    i64 sighted = 0;
    // The count is worked out here and not reported by helo_SelectTarget, so a change to that
    // function's filters has to be repeated in this loop.
    const AiProfile* p = h->ai->profile;
    for (u32 i = 0; i < dcb_ItemCount + dcb_OrganicCount; ++i) {
        // One index runs through both tables: items first, then soldiers from dcb_ItemCount on.
        const dcb* t = i < dcb_ItemCount ? &dcb_Items[i] : &dcb_Organics[i - dcb_ItemCount];
        if (!t->typeIndex || t == h || t->team == h->team) continue;
        const i32 d = ai_Distance3(h, t) >> 16;
        const i32 r = ai_RelativeAngle(h->place.yaw, ai_BearingTo(h, t));
        // From the middle of the 600-unit square no candidate is farther than about 426 units,
        // inside both the 900 view and 1400 radar ranges, so the angle decides. A candidate seen
        // by both senses counts once.
        if ((d <= p->viewDist >> 16 && r < 50) || (d <= p->radarDist >> 16 && r < 22)) ++sighted;
    }
    for (auto _ : state) benchmark::DoNotOptimize(helo_SelectTarget(h));
    state.SetLabel(full ? "full tables" : "empty tables");
    state.counters["line_of_sight_tests"] = static_cast<double>(sighted);
}
BENCHMARK(BM_HeloSelectTarget)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_AiDispatch(benchmark::State& state) {
    const u32 n = static_cast<u32>(state.range(0));
    std::vector<dcb*> units = buildWorld(false);
    for (auto _ : state) {
        state.PauseTiming();
        // Refilling is kept out of the timing, and each pass starts from an empty queue, so
        // exactly n messages are posted.
        ai_MessageCount = 0;
        for (u32 i = 0; i < n; ++i) {
            AiMessage m{};
            m.type = AIMSG_AIMSKILL;
            // Spreads the messages over the 200 units: message 205 goes to block 5 with param 1.
            m.block = static_cast<u16>(i % 200);
            m.param = i & 3;
            ai_PostMessage(&m);
        }
        state.ResumeTiming();
        ai_DispatchMessages();
    }
    state.SetLabel(n == 1 ? "one message" : "a full queue");
}
BENCHMARK(BM_AiDispatch)->Arg(AI_MESSAGES)->Arg(1);

}  // namespace
