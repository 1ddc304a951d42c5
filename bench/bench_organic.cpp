// Soldiers: the neighbour rebuild over full tables (256 soldiers, 1200 items, 1200
// decorations on a 400-unit square) against a plain pass over the same records, and the
// grid rebuild giving the same lists; 256 computer-controlled soldiers within 10 units
// of each other against the same spread out; an impact distance (up to 100 round steps
// of the full hit test) against one round step.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/fx.h"
#include "core/mem.h"
#include "render/model.h"
#include "shell/shell_hooks.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "units/ballistic.h"
#include "units/organic.h"
#include "world/dcb.h"
#include "world/ammodef.h"
#include "world/itemdef.h"
#include "world/world_hooks.h"

namespace {

constexpr i32 U = 0x10000;

struct Fixture {
    ModelHeader* model = nullptr;
    Fixture() {
        mem_SetArenaSizes(0x4000000, 0x200000, 0x100000);
        mem_Init();
        mem_InitTempMem();
        mem_InitSysMem();
        itemdef_InitTable();
        std::string items =
            "begin dummy\n id 100000\nend\nbegin soldier\n id 105300\n type person\n hp 100\nend\n"
            "begin crate\n id 104000\n type object\n attrib: Landable\nend\n";
        items.push_back('\0');
        itemdef_LoadBuffer(items.data(), static_cast<u32>(items.size() - 1), "items.def", 0);
        model = model_BuildBox("crate", U, U, U);
        // Flat ground at height 0 under the whole map.
        std::vector<u8> depth(POLYTRN_DEPTH_BYTES, 0);
        PolytrnConfig c;
        memset(&c, 0, sizeof c);
        for (auto& line : c.sectorMap)
            for (i32& e : line) e = 1;
        c.wrapX = c.wrapY = 1;
        c.scale = 128;
        polytrn_UseConfig(&c);
        polytrn_BuildGroundFromBytes(depth.data());
        std::string ammo = "ammo PROBE\n velocity 620\n max_age 3.3\nend\n";
        ammo.push_back('\0');
        ammodef_LoadBuffer(ammo.data(), static_cast<u32>(ammo.size() - 1), "ammo.def", 0);
    }
    ~Fixture() {
        ammodef_FreeAll();
        dcb_ClearTables();
        polytrn_FreeGround();
        model_FreeAll();
        itemdef_FreeTable();
        mem_Shutdown();
    }
    // Every table full, spread over a square of the side (units).
    void fill(i32 side) {
        dcb_ClearTables();
        fx_SeedRandom(5);
        auto at = [&](dcb* o) {
            o->place.x = static_cast<i32>((static_cast<i64>(fx_Random()) * side * U) >> 16);
            o->place.y = static_cast<i32>((static_cast<i64>(fx_Random()) * side * U) >> 16);
        };
        for (u32 i = 0; i < DCB_DECORATIONS; ++i) {
            dcb* d = &dcb_Decorations[i];
            d->typeIndex = 2;
            d->def = itemdef_Get(2);
            d->model = model;
            d->boundRadius = U;
            at(d);
        }
        for (u32 i = 0; i < DCB_ITEMS; ++i) {
            dcb* d = &dcb_Items[i];
            d->typeIndex = 2;
            d->def = itemdef_Get(2);
            d->model = model;
            at(d);
        }
        for (u32 i = 0; i < DCB_ORGANICS; ++i) {
            dcb* o = &dcb_Organics[i];
            o->typeIndex = 1;
            o->def = itemdef_Get(1);
            o->hp = 100;
            o->state = dcb_AllocStateBlock(o);
            at(o);
        }
        dcb_DecorationCount = DCB_DECORATIONS;
        dcb_ItemCount = DCB_ITEMS;
        dcb_OrganicCount = DCB_ORGANICS;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_NeighbourRebuild(benchmark::State& state) {
    fixture().fill(400);
    for (auto _ : state) {
        organic_UpdateNeighbourListsPlain();
        benchmark::DoNotOptimize(organic_NeighbourCount);
    }
    state.counters["entries"] = organic_NeighbourCount;
}
BENCHMARK(BM_NeighbourRebuild)->Unit(benchmark::kMicrosecond);

void BM_NeighbourRebuildGrid(benchmark::State& state) {
    fixture().fill(400);
    for (auto _ : state) {
        organic_UpdateNeighbourLists();
        benchmark::DoNotOptimize(organic_NeighbourCount);
    }
    state.counters["entries"] = organic_NeighbourCount;
}
BENCHMARK(BM_NeighbourRebuildGrid)->Unit(benchmark::kMicrosecond);

// One read of every record's position: the floor under any rebuild.
void BM_PlainPassOverTables(benchmark::State& state) {
    fixture().fill(400);
    for (auto _ : state) {
        i64 sum = 0;
        for (u32 i = 0; i < DCB_FIRST_MARKER; ++i) sum += dcb_Objects[i].place.x ^ dcb_Objects[i].place.y;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainPassOverTables)->Unit(benchmark::kMicrosecond);

// 256 org1 soldiers a tick: side 10 packs them, side 400 spreads them out.
void BM_Org1Tick(benchmark::State& state) {
    fixture().fill(static_cast<i32>(state.range(0)));
    organic_UpdateNeighbourLists();
    for (auto _ : state) {
        for (u32 i = 0; i < DCB_ORGANICS; ++i) org1(&dcb_Organics[i]);
        ++gameloop_GameTick;
    }
}
BENCHMARK(BM_Org1Tick)->Arg(10)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_ImpactDistance(benchmark::State& state) {
    fixture().fill(400);
    dcb* o = &dcb_Organics[0];
    o->place.z = 5 * U;
    o->place.pitch = 0x02000000;  // slightly up: the whole 100 steps
    i64 steps = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ballistic_ImpactDistance(o, 0, 0));
        steps += BALLISTIC_PROBE_LIFE;
    }
    state.counters["distance"] = ballistic_ImpactDistance(o, 0, 0) / 65536.0;
}
BENCHMARK(BM_ImpactDistance)->Unit(benchmark::kMicrosecond);

void BM_OneRoundStep(benchmark::State& state) {
    fixture().fill(400);
    dcb* o = &dcb_Organics[0];
    Placement p = o->place;
    p.z = 5 * U;
    p.pitch = 0x02000000;
    for (auto _ : state) {
        TestRound r;
        ballistic_InitTestRound(o, &r, &p, 0);
        TestHit h{};
        ballistic_StepStraight(&r, &h);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_OneRoundStep)->Unit(benchmark::kMicrosecond);

}  // namespace
