// The sensor gathering over full tables (256 soldiers, 1200 items, 1200 buildings:
// 2656 candidates, about 200 of them inside the envelope), against a plain loop in the
// same run that computes the same aim points, bearings and distances and sorts them
// with std::sort ("ratio" = the gathering's time over the plain loop's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/fx.h"
#include "core/fxmat.h"
#include "core/mem.h"
#include "render/model.h"
#include "shell/gamesetup.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "world/collide.h"
#include "world/dcb.h"
#include "world/itemdef.h"

namespace {

// Compares the game's sensor gathering with a straightforward loop over the same objects. scene()
// fills the global object tables once with soldiers, crates and houses on a flat grid, and later
// calls reuse them. Each timed pass then runs plainGather and collide_GatherNearSegment from the
// same eye with the same range, one after the other, so their times can be divided. The plain loop
// also supplies the number of objects in range.
constexpr i32 U = 0x10000;

const char kItems[] =
    "begin dummy\n id 100000\nend\n"
    "begin soldier\n id 105300\n type person\n hp 100\nend\n"
    "begin house\n id 104402\n type building\n hp 500\nend\n"
    "begin crate\n id 104130\n type object\n hp 50\nend\n";

void loadText(const char* text) {
    std::string buf(text);
    const u32 n = static_cast<u32>(buf.size());
    buf.push_back('\0');
    itemdef_LoadBuffer(buf.data(), n, "items.def", 0);
}

// The id passed is the one in the item text less 100000: 5300 finds the soldier declared as
// 105300. The definition must be loaded first, since both typeIndex and def come from that lookup.
// Height stays zero, and the centre lies one unit above the place.
dcb record(i32 typeId, ModelHeader* m, i32 x, i32 y) {
    dcb r{};
    r.typeIndex = static_cast<u32>(itemdef_FindByTypeId(typeId));
    r.def = itemdef_Get(static_cast<i32>(r.typeIndex));
    r.model = m;
    r.place.x = x;
    r.place.y = y;
    r.hp = 100;
    r.team = 1;
    r.centreOffset[2] = U;
    return r;
}

// The 2656 objects on one grid 19 units apart over about a kilometre, the kinds mixed.
bool scene() {
    // Set only at the very end, so a scene that failed halfway is not taken for a finished one.
    static bool ready = false;
    if (ready) return true;
    mem_SetArenaSizes(0x4000000, 0x400000, 0x400000);
    if (mem_Init() || mem_InitTempMem() || mem_InitSysMem()) return false;
    file_Init();
    GameSetup.authority = 1;
    GameSetup.gameType = GAMESETUP_GAME_TYPE_SINGLE;
    itemdef_InitTable();
    loadText(kItems);
    PolytrnConfig c;
    memset(&c, 0, sizeof c);
    for (auto& line : c.sectorMap)
        for (i32& e : line) e = 1;
    c.wrapX = c.wrapY = 1;
    c.scale = 128;
    polytrn_UseConfig(&c);
    std::vector<u8> depth(POLYTRN_DEPTH_BYTES, 0);
    if (polytrn_BuildGroundFromBytes(depth.data()) != 0) return false;
    dcb_ClearTables();
    ModelHeader* house = model_BuildBox("gatherhouse", U, U, U);
    ModelHeader* crate = model_BuildBox("gathercrate", U / 2, U / 2, U / 2);
    // Multiplying before dividing keeps the fraction: U * 3 / 10 is 19660, while 3 / 10 * U would
    // be 0 in integers.
    ModelHeader* man = model_BuildBox("gatherman", U * 3 / 10, U * 3 / 10, U * 9 / 10);
    if (!house || !crate || !man) return false;
    constexpr i32 side = 52;  // 52 x 52 = 2704 grid places
    u32 organics = 0;
    for (i32 k = 0, placed = 0; placed < 2656 && k < side * side; ++k) {
        // Columns and rows run from -26 to 25, so coordinates span -494 to 475 units. Place 27 is
        // column 1, row -26, at (19, -494).
        const i32 x = ((k % side) - side / 2) * 19 * U, y = ((k / side) - side / 2) * 19 * U;
        // Of every eleven places, kind 0 is a soldier, the other even kinds crates and the odd
        // ones houses, so place 27, of kind 5, is a house. When a table is full the place falls
        // through to a later branch, and it is skipped if none has room.
        const i32 kind = k % 11;
        if (kind == 0 && organics < DCB_ORGANICS) {
            // Soldiers are written straight into their table, so their count is kept in a local
            // and published after the loop. The other kinds go through dcb_StoreInstance, and the
            // loop relies on the item and decoration counts rising with it.
            dcb_Organics[organics++] = record(5300, man, x, y);
        } else if (kind % 2 == 0 && dcb_ItemCount < DCB_ITEMS) {
            dcb r = record(4130, crate, x, y);
            if (!dcb_StoreInstance(&r, 0)) return false;
        } else if (dcb_DecorationCount < DCB_DECORATIONS) {
            dcb r = record(4402, house, x, y);
            if (!dcb_StoreInstance(&r, 0)) return false;
        } else if (dcb_ItemCount < DCB_ITEMS) {
            dcb r = record(4130, crate, x, y);
            if (!dcb_StoreInstance(&r, 0)) return false;
        } else {
            continue;
        }
        ++placed;
    }
    dcb_OrganicCount = organics;
    ready = true;
    return true;
}

// Stands between grid places, the nearest being (0, 0), so no object shares its position; the yaw
// turns the sensor's frame away from the world axes.
Placement g_eye{9 * U, 9 * U, 2 * U, 0x12345678, 0, 0};

SensorQuery query() {
    SensorQuery q{};
    q.origin = &g_eye;
    q.flags = SENSOR_VISUAL_RANGE | SENSOR_ORGANICS | SENSOR_ITEMS | SENSOR_DECORATIONS;
    q.mode = 1;
    // Must stay equal to the limit in plainGather, or the two sides would gather different sets.
    q.visualRange = 150 * U;
    q.team = 2;
    return q;
}

// The plain loop: every object's aim point, its bearing in the sensor's frame and its
// distance, those in range sorted nearest first.
i32 plainGather(std::vector<std::pair<i32, dcb*>>& out) {
    out.clear();
    FixMatrix frame, inv;
    fxmat_FromPlacement(&frame, &g_eye);
    fxmat_Invert(&frame, &inv);
    for (u32 k = 0; k < DCB_FIRST_MARKER; ++k) {
        dcb* o = &dcb_Objects[k];
        if (!o->typeIndex) continue;
        i32 aim[3], l[3];
        dcb_GetTargetPoint(aim, o);
        fxmat_InverseTransformPoint(&inv, aim, l);
        const i32 h = fx_Hypot(l[0], l[1]);
        // The length in space is built in two steps, and the level distance h is used again for
        // the pitch.
        const i32 d = fx_Hypot(h, l[2]);
        const u32 yaw = fx_AngleOfVector(l[0], l[1]), pitch = fx_AngleOfVector(h, l[2]);
        // The angles are not used for the result; this keeps the compiler from dropping their
        // computation, which is part of the work compared.
        benchmark::DoNotOptimize(yaw + pitch);
        if (d <= 150 * U) out.push_back({d, o});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return static_cast<i32>(out.size());
}

void BM_GatherOverPlainSortRatio(benchmark::State& state) {
    if (!scene()) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    using clock = std::chrono::steady_clock;
    double game = 0, plain = 0;
    i64 sink = 0, inRange = 0, found = 0;
    std::vector<std::pair<i32, dcb*>> list;
    // At most one entry per slot can be added, so the list never grows inside the timed part.
    list.reserve(DCB_FIRST_MARKER);
    dcb* out[COLLIDE_MAX_RESULTS];
    for (auto _ : state) {
        const auto a = clock::now();
        inRange += plainGather(list);
        const auto b = clock::now();
        // Made anew each pass because the gathering writes its result count into the query. Its
        // small cost falls on the gathering's side.
        SensorQuery q = query();
        sink += collide_GatherNearSegment(&q, out, COLLIDE_MAX_RESULTS) != nullptr;
        found += q.resultCount;
        const auto c = clock::now();
        plain += std::chrono::duration<double>(b - a).count();
        game += std::chrono::duration<double>(c - b).count();
    }
    benchmark::DoNotOptimize(sink);
    const double n = double(state.iterations());
    state.counters["gather_us"] = game / n * 1e6;
    state.counters["plain_us"] = plain / n * 1e6;
    state.counters["in_envelope"] = double(inRange) / n;
    state.counters["written"] = double(found) / n;
    state.counters["ratio"] = plain > 0 ? game / plain : 0;
}
BENCHMARK(BM_GatherOverPlainSortRatio)->Unit(benchmark::kMicrosecond);

}  // namespace
