// The rounds' tick and the impact pass over full scenes, each against a plain loop over
// the same records in the same run ("ratio" = the game's time over the plain loop's):
// - 512 live rounds stepped for a tick through a field of 200 box-model buildings and
//   256 soldiers, against a loop that tests the same 512 segments against the same
//   buildings' boxes and the soldiers' spheres;
// - 30 kind-5 blasts processed in one tick over full tables (256 soldiers, 1200 items,
//   1200 buildings), against a plain distance loop over the same records.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/fx.h"
#include "core/mem.h"
#include "core/util.h"
#include "render/model.h"
#include "shell/gamesetup.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "world/ammodef.h"
#include "world/dcb.h"
#include "world/itemdef.h"
#include "world/rounds.h"
#include "world/rounds_impact.h"

namespace {

// Times the rounds' tick and the handling of blasts, each beside a plain loop over the same data
// in the same iteration, and reports the ratio. Both benchmarks share one world start-up, then
// build their own scene in the same global tables, so the second scene replaces the first. The
// rounds benchmark is registered first and has to finish before the blast scene is built, because
// its scene is made once and not rebuilt. Between iterations hit points are put back, and the
// rounds or blasts are set up afresh.
constexpr i32 U = 0x10000;

// record() looks these up by the id less 100000, so 104402 is asked for as 4402. The dummy takes
// index 0, which plainBlasts() reads as an empty record. The large hp lets targets outlast a
// tick's hits.
const char kItems[] =
    "begin dummy\n id 100000\nend\n"
    "begin soldier\n id 105300\n type person\n hp 30000\nend\n"
    "begin house\n id 104402\n type building\n hp 30000\nend\n"
    "begin crate\n id 104130\n type object\n hp 30000\nend\n";
const char kAmmo[] = "ammo bullet\n velocity 620\n max_age 4\n bullet_mass 1.0\n impact_damage 1\nend\n";

// The state of the rounds just after firing. plainSegments() reads this copy, not the live table,
// and ready turns true only when the whole scene stands.
struct Scene {
    bool ready = false;
    dcb rounds[ROUNDS_COUNT];
    u8 active[ROUNDS_COUNT];
    std::vector<dcb> organics, items, decorations;
};

void loadText(const char* text, i32 (*reader)(char*, u32, const char*, u32), const char* name) {
    // The reader wants writable text, hence the copy. The length is taken before the terminator is
    // added, so it does not count it.
    std::string buf(text);
    const u32 n = static_cast<u32>(buf.size());
    buf.push_back('\0');
    reader(buf.data(), n, name, 0);
}

// Both scenes call this, and the work is done once. started is set only at the end, so a failed
// start is never taken for a finished one.
bool startWorld() {
    static bool started = false;
    if (started) return true;
    mem_SetArenaSizes(0x4000000, 0x400000, 0x400000);
    if (mem_Init() || mem_InitTempMem() || mem_InitSysMem()) return false;
    file_Init();
    GameSetup.authority = 1;
    GameSetup.gameType = GAMESETUP_GAME_TYPE_SINGLE;
    itemdef_InitTable();
    loadText(kItems, itemdef_LoadBuffer, "items.def");
    loadText(kAmmo, ammodef_LoadBuffer, "ammo.def");
    // Flat ground at height 0, every sector the first.
    PolytrnConfig c;
    memset(&c, 0, sizeof c);
    // Each map cell names the same sector, so one block of depth bytes covers the whole ground.
    for (auto& line : c.sectorMap)
        for (i32& e : line) e = 1;
    c.wrapX = c.wrapY = 1;
    c.scale = 128;
    polytrn_UseConfig(&c);
    std::vector<u8> depth(POLYTRN_DEPTH_BYTES, 0);
    if (polytrn_BuildGroundFromBytes(depth.data()) != 0) return false;
    started = true;
    return true;
}

dcb record(i32 typeId, ModelHeader* m, i32 x, i32 y) {
    // Zeroing leaves place.z at 0, on the flat ground.
    dcb r{};
    r.typeIndex = static_cast<u32>(itemdef_FindByTypeId(typeId));
    r.def = itemdef_Get(static_cast<i32>(r.typeIndex));
    r.model = m;
    r.place.x = x;
    r.place.y = y;
    r.hp = 30000;
    return r;
}

// The field of 200 buildings (20 x 10, 12 units apart) and 256 soldiers between them,
// with 512 rounds fired across it.
Scene& roundsScene() {
    static Scene s;
    if (s.ready || !startWorld()) return s;
    dcb_ClearTables();
    rounds_ClearAll();
    // Half sizes: the house is 6 units square and 3 high. plainSegments() has the same box written
    // out in numbers, so the two have to change together.
    ModelHeader* house = model_BuildBox("benchhouse", 3 * U, 3 * U, U * 3 / 2);
    ModelHeader* man = model_BuildBox("benchman", U * 3 / 10, U * 3 / 10, U * 9 / 10);
    if (!house || !man) return s;
    for (i32 i = 0; i < 200; ++i) {
        // House 25 is column 5 of row 1, so it stands at (60, 12). With 6-unit walls every 12
        // units, 6 units stay open between neighbours.
        dcb r = record(4402, house, (i % 20) * 12 * U, (i / 20) * 12 * U);
        if (!dcb_StoreInstance(&r, 0)) return s;
    }
    for (i32 i = 0; i < 256; ++i) {
        dcb_Organics[i] = record(5300, man, ((i % 32) * 7 + 6) * U, ((i / 32) * 15 + 6) * U);
    }
    // The soldiers were written straight into the table, so the count has to be set by hand;
    // restoreRounds() and plainSegments() loop up to it.
    dcb_OrganicCount = 256;
    fx_SeedRandom(5);
    for (i32 i = 0; i < ROUNDS_COUNT; ++i) {
        // Braces evaluate left to right, so the seeded numbers go to x, y, height and angle in a
        // fixed order and the scene repeats. A random 0x8000 gives a height of 1 + 1 = 2 units,
        // below the 3-unit roofs.
        Placement p{(fx_Random() % 240) * U, (fx_Random() % 120) * U, U + fx_Random() * 2,
                    static_cast<u32>(fx_Random()) << 16, 0, 0};
        rounds_Fire(&p, nullptr, 0, 0);
    }
    memcpy(s.rounds, rounds_Table, sizeof s.rounds);
    memcpy(s.active, rounds_Active, sizeof s.active);
    s.ready = true;
    return s;
}

// Undoes a tick: rounds that moved or ended come back, damage is wiped, and impacts the tick
// queued are dropped so they do not gather over the iterations.
void restoreRounds(const Scene& s) {
    memcpy(rounds_Table, s.rounds, sizeof s.rounds);
    memcpy(rounds_Active, s.active, sizeof s.active);
    for (u32 i = 0; i < dcb_OrganicCount; ++i) dcb_Organics[i].hp = 30000;
    for (u32 i = 0; i < dcb_DecorationCount; ++i) dcb_Decorations[i].hp = 30000;
    rounds_ClearImpacts();
}

// The plain loop: each round's segment against every building's box (slab test) and
// every soldier's sphere.
i32 plainSegments(const Scene& s) {
    i32 hits = 0;
    for (i32 i = 0; i < ROUNDS_COUNT; ++i) {
        if (!s.active[i]) continue;
        // The snapshot is read because rounds_UpdateAll() has already moved the live rounds; this
        // way both sides test the same start points and velocities.
        const dcb& r = s.rounds[i];
        const i64 p0[3] = {r.place.x, r.place.y, r.place.z};
        const i64 d[3] = {r.vel[0], r.vel[1], r.vel[2]};
        for (u32 k = 0; k < dcb_DecorationCount; ++k) {
            const dcb& b = dcb_Decorations[k];
            const i64 lo[3] = {b.place.x - 3 * U, b.place.y - 3 * U, 0}, hi[3] = {b.place.x + 3 * U, b.place.y + 3 * U, 3 * U};
            // t0 and t1 bound the part of this tick's move that lies inside the box, as a 16.16
            // fraction from 0 to U. Each axis narrows it, and an empty range is a miss.
            i64 t0 = 0, t1 = U;
            bool miss = false;
            for (i32 a = 0; a < 3 && !miss; ++a) {
                // No motion along this axis, so there is nothing to divide by: the start is either
                // between the two planes for the whole move or never.
                if (d[a] == 0) {
                    miss = p0[a] < lo[a] || p0[a] > hi[a];
                    continue;
                }
                // From x = 0 moving 12 units, a house spanning 9 to 15 gives ta = 0xC000 and tb =
                // 0x14000. tb is past the end of the move, so t1 stays at U and the round enters
                // three quarters of the way along. The product needs 64 bits.
                i64 ta = (lo[a] - p0[a]) * U / d[a], tb = (hi[a] - p0[a]) * U / d[a];
                if (ta > tb) std::swap(ta, tb);
                if (ta > t0) t0 = ta;
                if (tb < t1) t1 = tb;
                miss = t0 > t1;
            }
            hits += !miss;
        }
        for (u32 k = 0; k < dcb_OrganicCount; ++k) {
            const dcb& o = dcb_Organics[k];
            const i64 q[3] = {o.place.x - p0[0], o.place.y - p0[1], o.place.z - p0[2]};
            const i64 len2 = (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) >> 16;
            // Keeps the division below from dividing by zero. len2 is 0 when the move is shorter
            // than 256 raw, 1/256 of a unit.
            if (!len2) continue;
            // The point of the path nearest the soldier, clamped to this tick's move. Moving 10
            // units with the soldier 5 ahead gives 50 over 100, so t = U / 2. The leftover offset
            // e is then held against a radius of 2 units.
            i64 t = ((q[0] * d[0] + q[1] * d[1] + q[2] * d[2]) >> 16) * U / len2;
            if (t < 0) t = 0;
            if (t > U) t = U;
            i64 e[3];
            for (i32 a = 0; a < 3; ++a) e[a] = q[a] - ((d[a] * t) >> 16);
            hits += fx_ApproxDist3(static_cast<i32>(e[0] < 0 ? -e[0] : e[0]), static_cast<i32>(e[1] < 0 ? -e[1] : e[1]),
                                   static_cast<i32>(e[2] < 0 ? -e[2] : e[2])) < 2 * U;
        }
    }
    return hits;
}

void BM_RoundsTickOverPlainSegmentsRatio(benchmark::State& state) {
    Scene& s = roundsScene();
    if (!s.ready) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    using clock = std::chrono::steady_clock;
    double game = 0, plain = 0;
    i32 sink = 0;
    for (auto _ : state) {
        // Comes before the first clock reading, so the copying is in neither total.
        restoreRounds(s);
        const auto a = clock::now();
        rounds_UpdateAll();
        const auto b = clock::now();
        sink += plainSegments(s);
        const auto c = clock::now();
        game += std::chrono::duration<double>(b - a).count();
        plain += std::chrono::duration<double>(c - b).count();
    }
    benchmark::DoNotOptimize(sink);
    const double n = double(state.iterations());
    state.counters["rounds_us"] = game / n * 1e6;
    state.counters["plain_us"] = plain / n * 1e6;
    state.counters["ratio"] = plain > 0 ? game / plain : 0;
}
BENCHMARK(BM_RoundsTickOverPlainSegmentsRatio)->Unit(benchmark::kMicrosecond);

// Full tables: 256 soldiers, 1200 crates, 1200 buildings over a 300 x 300 square, and
// 30 kind-5 blasts among them.
bool blastScene() {
    static bool ready = false;
    if (ready) return true;
    if (!startWorld()) return false;
    dcb_ClearTables();
    rounds_ClearAll();
    ModelHeader* house = model_BuildBox("blasthouse", 2 * U, 2 * U, U);
    ModelHeader* crate = model_BuildBox("blastcrate", U / 2, U / 2, U / 2);
    ModelHeader* man = model_BuildBox("blastman", U * 3 / 10, U * 3 / 10, U * 9 / 10);
    if (!house || !crate || !man) return false;
    for (u32 i = 0; i < DCB_DECORATIONS; ++i) {
        // Number 41 is column 1 of row 1: the house goes to (10, 12) and the crate below to (13,
        // 16), clear of its 2-unit half width.
        dcb r = record(4402, house, static_cast<i32>((i % 40) * 7 + 3) * U, static_cast<i32>((i / 40) * 9 + 3) * U);
        if (!dcb_StoreInstance(&r, 0)) return false;
    }
    for (u32 i = 0; i < DCB_ITEMS; ++i) {
        dcb r = record(4130, crate, static_cast<i32>((i % 40) * 7 + 6) * U, static_cast<i32>((i / 40) * 9 + 7) * U);
        if (!dcb_StoreInstance(&r, 0)) return false;
    }
    for (u32 i = 0; i < DCB_ORGANICS; ++i)
        dcb_Organics[i] = record(5300, man, static_cast<i32>((i % 16) * 17 + 5) * U, static_cast<i32>((i / 16) * 17 + 5) * U);
    dcb_OrganicCount = DCB_ORGANICS;
    ready = true;
    return true;
}

void addBlasts() {
    rounds_ClearImpacts();
    // A grid six wide: blast 7 lands at (65, 75), half a unit above the ground. Thirty of them
    // fill five rows, up to (245, 240).
    for (i32 i = 0; i < IMPACTS_MAX; ++i) rounds_AddImpact(5, ((i % 6) * 45 + 20) * U, ((i / 6) * 55 + 20) * U, U / 2, nullptr);
}

i32 plainBlasts() {
    i32 near = 0;
    for (i32 i = 0; i < rounds_ImpactCount; ++i) {
        const RoundImpact& e = rounds_Impacts[i];
        // Stops short of the markers at the end of the table. Full tables hold 256 + 1200 + 1200 =
        // 2656 records, so 30 blasts make 79680 distance tests.
        for (u32 k = 0; k < DCB_OBJECTS - DCB_MARKERS; ++k) {
            const dcb& o = dcb_Objects[k];
            if (!o.typeIndex) continue;
            auto a = [](i32 v) { return v < 0 ? -v : v; };
            near += fx_ApproxDist3(a(o.place.x - e.x), a(o.place.y - e.y), a(o.place.z - e.z)) < 12 * U;
        }
    }
    return near;
}

void BM_BlastsOverPlainDistanceRatio(benchmark::State& state) {
    if (!blastScene()) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    using clock = std::chrono::steady_clock;
    double game = 0, plain = 0;
    i32 sink = 0;
    for (auto _ : state) {
        addBlasts();
        const auto a = clock::now();
        // The plain loop reads the impact list, so it goes first, while the list is still as
        // addBlasts() left it.
        sink += plainBlasts();
        const auto b = clock::now();
        rounds_ProcessImpacts();
        const auto c = clock::now();
        plain += std::chrono::duration<double>(b - a).count();
        game += std::chrono::duration<double>(c - b).count();
        // Damage is undone after the last clock reading, so the next iteration meets the same
        // targets and the reset is in neither total.
        for (u32 k = 0; k < DCB_OBJECTS; ++k) dcb_Objects[k].hp = 30000;
    }
    benchmark::DoNotOptimize(sink);
    const double n = double(state.iterations());
    state.counters["blasts_us"] = game / n * 1e6;
    state.counters["plain_us"] = plain / n * 1e6;
    state.counters["ratio"] = plain > 0 ? game / plain : 0;
}
BENCHMARK(BM_BlastsOverPlainDistanceRatio)->Unit(benchmark::kMicrosecond);

}  // namespace
