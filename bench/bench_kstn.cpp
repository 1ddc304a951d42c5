// The player's helicopter: the HUD record and the target lock over full tables (256
// organics, 1200 items spread over 4000 units) against a plain distance loop over the
// same records, and one flight-model tick against one glide tick of a remote craft.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/mem.h"
#include "units/kstn.h"
#include "units/player.h"
#include "world/dcb.h"

namespace {

// Positions are 16.16 fixed point, so 40 * U stands for 40.0.
constexpr i32 U = 0x10000;

// Refills the same world for each benchmark: the arenas are set up once, while the tables are
// cleared and filled again from a fixed seed. Returns organic 0, turned into the player's craft.
dcb* setUp() {
    static bool done = false;
    if (!done) {
        mem_SetArenaSizes(0x4000000, 0x200000, 0x100000);
        mem_Init();
        mem_InitTempMem();
        mem_InitSysMem();
        done = true;
    }
    dcb_ClearTables();
    u32 seed = 12345;
    // A linear congruential step that relies on unsigned wrap-around. The low eight bits, the
    // least random ones, are dropped, and the result runs from -2000 to 1999, so that times U
    // still fits in 32 bits.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<i32>((seed >> 8) % 4000) - 2000; };
    for (u32 i = 0; i < DCB_ORGANICS; ++i) {
        dcb* o = &dcb_Organics[i];
        o->typeIndex = 1, o->hp = 100, o->team = static_cast<u16>(1 + (i & 1));
        // Braced initialisers are evaluated left to right, so x is drawn before y and the layout
        // is the same on any compiler.
        o->place = Placement{next() * U, next() * U, 10 * U, 0, 0, 0};
    }
    for (u32 i = 0; i < DCB_ITEMS; ++i) {
        dcb* o = &dcb_Items[i];
        o->typeIndex = 1, o->hp = 50, o->team = 2;
        o->place = Placement{next() * U, next() * U, 0, 0, 0, 0};
    }
    dcb_OrganicCount = DCB_ORGANICS, dcb_ItemCount = DCB_ITEMS;
    dcb* craft = &dcb_Organics[0];
    craft->team = 1;
    craft->place = Placement{0, 0, 40 * U, 0, 0, 0};
    dcb_AllocStateBlock(craft);
    player_State.object = craft;
    kstn_Init(craft);
    // Set after kstn_Init, so that the flight benchmark starts with the rotor at full speed.
    kstn_CraftOf(craft)->rotorSpeed = KSTN_ROTOR_FULL;
    return craft;
}

void HudRecord(benchmark::State& state) {
    dcb* craft = setUp();
    i32 r[KSTN_HUD_WORDS];
    for (auto _ : state) {
        kstn_GetHudData(r, craft);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(HudRecord);

void LockTarget(benchmark::State& state) {
    dcb* craft = setUp();
    for (auto _ : state) {
        kstn_LockTarget(craft);
        benchmark::DoNotOptimize(craft->state->target);
    }
}
BENCHMARK(LockTarget);

// The floor both are measured against: one distance test per record.
void PlainDistanceLoop(benchmark::State& state) {
    dcb* craft = setUp();
    for (auto _ : state) {
        i32 n = 0;
        for (u32 t = 0; t < 2; ++t) {
            const dcb* table = t ? dcb_Items : dcb_Organics;
            const u32 count = t ? dcb_ItemCount : dcb_OrganicCount;
            for (u32 i = 0; i < count; ++i) {
                const i64 dx = static_cast<i64>(table[i].place.x) - craft->place.x;
                const i64 dy = static_cast<i64>(table[i].place.y) - craft->place.y;
                // The leading cast makes the whole product 64-bit: (2000 * U) squared is about
                // 1.7e16, far beyond 32 bits.
                n += dx * dx + dy * dy < static_cast<i64>(2000) * U * 2000 * U;
            }
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(PlainDistanceLoop);

void FlightTick(benchmark::State& state) {
    dcb* craft = setUp();
    for (auto _ : state) {
        // The input is given again before each move, so its cost is part of the measured tick.
        kstn_PilotInput(263, 0, 300, 0, 0);
        kstn_Move(craft);
    }
}
BENCHMARK(FlightTick);

void GlideTick(benchmark::State& state) {
    dcb* craft = setUp();
    // Has to follow setUp, which makes this craft the player's.
    player_State.object = nullptr;  // a remote craft
    for (auto _ : state) kstn_Move(craft);
}
BENCHMARK(GlideTick);

}  // namespace
