// One world tick over full tables running real classes, against a plain loop in the
// same run that visits the same records in the same order, counts down their timers and
// calls an empty function for each ("ratio" = the world tick's time over the plain
// loop's). Full tables: 256 organics, 1200 items, 1200 decorations, 512 markers, both
// rings of 1024, 512 live rounds and 38400 door records.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/fx.h"
#include "core/mem.h"
#include "render/model.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "units/player.h"
#include "world/ammodef.h"
#include "world/dcb.h"
#include "world/decor.h"
#include "world/door.h"
#include "world/frag.h"
#include "world/itemdef.h"
#include "world/objclass.h"
#include "world/objclass_ground.h"
#include "world/objclass_move.h"
#include "world/rounds.h"
#include "world/rounds_impact.h"
#include "world/world.h"

namespace {

// One world unit in 16.16.
constexpr i32 U = 0x10000;

// The scene looks these up without the leading 100000: id 105300 is asked for as 5300, and 104130
// as 4130.
const char kItems[] =
    "begin dummy\n id 100000\nend\n"
    "begin penguin\n id 105300\n type person\n hp 30000\n attrib: aidata\nend\n"
    "begin lamp\n id 104402\n type building\n hp 30000\n attrib: aidata\nend\n"
    "begin cart\n id 104130\n type object\n hp 30000\n acceleration 2\n axle_dist 3\nend\n"
    "begin chip\n id 107079\n type effect\nend\n"
    "begin waypoint\n id 106005\n type marker\nend\n";
const char kAmmo[] = "ammo bullet\n velocity 620\n max_age 40\n bullet_mass 1.0\n impact_damage 1\nend\n";

// The tables as they stand once the scene is built. Both halves of an iteration start from this
// copy, so neither sees what the other changed.
struct Snapshot {
    bool ready = false;
    std::vector<dcb> objects, ringA, ringB;
    std::vector<DoorRecord> doors;
    std::vector<dcb> rounds;
    std::vector<u8> active;
};

// The readers take a writable buffer, so the constant text is copied first. The length is taken
// before the closing zero is added and does not count it.
void loadText(const char* text, i32 (*reader)(char*, u32, const char*, u32), const char* name) {
    std::string buf(text);
    const u32 n = static_cast<u32>(buf.size());
    buf.push_back('\0');
    reader(buf.data(), n, name, 0);
}

// Fills a zeroed record whose type and definition come from the item table, so the item text must
// be loaded before the first call.
dcb record(i32 typeId, ModelHeader* m, i32 x, i32 y, ObjThinkFn think, ObjMoveFn move) {
    dcb r{};
    r.typeIndex = static_cast<u32>(itemdef_FindByTypeId(typeId));
    r.def = itemdef_Get(static_cast<i32>(r.typeIndex));
    r.model = m;
    r.place.x = x;
    r.place.y = y;
    r.hp = 30000;
    r.think = think;
    r.move = move;
    return r;
}

Snapshot& scene() {
    static Snapshot s;
    // ready is set only at the very end; a build that stopped early leaves it false and the
    // benchmark reports an error.
    if (s.ready) return s;
    mem_SetArenaSizes(0x4000000, 0x400000, 0x400000);
    if (mem_Init() || mem_InitTempMem() || mem_InitSysMem()) return s;
    file_Init();
    GameSetup.authority = 1;
    GameSetup.gameType = GAMESETUP_GAME_TYPE_SINGLE;
    itemdef_InitTable();
    loadText(kItems, itemdef_LoadBuffer, "items.def");
    loadText(kAmmo, ammodef_LoadBuffer, "ammo.def");
    PolytrnConfig c;
    memset(&c, 0, sizeof c);
    // Every sector is the same one, the map wraps both ways and the depth bytes are all zero, so
    // the ground is uniform wherever an object moves.
    for (auto& line : c.sectorMap)
        for (i32& e : line) e = 1;
    c.wrapX = c.wrapY = 1;
    c.scale = 128;
    polytrn_UseConfig(&c);
    std::vector<u8> depth(POLYTRN_DEPTH_BYTES, 0);
    if (polytrn_BuildGroundFromBytes(depth.data()) != 0) return s;
    dcb_ClearTables();
    rounds_ClearAll();
    door_ClearAll();
    frag_ClearAll();
    world_Reset();
    ModelHeader* box = model_BuildBox("benchbox", U, U, U);
    if (!box) return s;
    // Organics: penguins waddling; items: carts driving (herc), fuel drums and sound
    // emitters thinking; decorations: searchlights, lamps and buildings; markers parked.
    for (u32 i = 0; i < DCB_ORGANICS; ++i) {
        // Rows of 16, 8 units apart: number 17 stands at x 8, y 8.
        dcb_Organics[i] = record(5300, box, static_cast<i32>(i % 16) * 8 * U, static_cast<i32>(i / 16) * 8 * U, nullptr, peng_Move);
        dcb_Organics[i].team = 1;
    }
    // The records are written straight into the tables, so the counts have to be set by hand; the
    // plain loop, for one, runs up to them.
    dcb_OrganicCount = DCB_ORGANICS;
    const ObjThinkFn itemThinks[4] = {brrl_Think, snd1_Think, ibom_Think, dec0_Think};
    for (u32 i = 0; i < DCB_ITEMS; ++i) {
        dcb& o = dcb_Items[i];
        // The think function goes by i % 4 and the move by i % 2, so the pairs are fixed:
        // brrl_Think and ibom_Think go with loco_Move, snd1_Think and dec0_Think with herc_Move.
        o = record(4130, box, static_cast<i32>(i % 40) * 6 * U, static_cast<i32>(i / 40) * 6 * U, itemThinks[i % 4],
                   i % 2 ? herc_Move : loco_Move);
        o.classA = 8 * U;
        o.playerNumber = 10 * U;
        o.desiredHeading = static_cast<u32>(i) << 22;
        // Staggered from 0 to 63 so that the thinking is not all due at once. In the plain loop
        // only timers at 0 fire after a restore: numbers 0, 64 .. 1152, which is 19 of the 1200.
        o.thinkTimer = static_cast<i32>(i % 64);
    }
    dcb_ItemCount = DCB_ITEMS;
    for (u32 i = 0; i < DCB_DECORATIONS; ++i) {
        dcb& o = dcb_Decorations[i];
        const u32 k = i % 3;
        // The same 6-unit grid as the items, shifted by 3 units both ways so that the decorations
        // stand between them.
        o = record(4402, box, static_cast<i32>(i % 40) * 6 * U + 3 * U, static_cast<i32>(i / 40) * 6 * U + 3 * U,
                   k == 0 ? slgt_Think : k == 1 ? lamp_Think : bld2_Think, k == 0 ? slgt_Move : k == 1 ? lamp_Move : nullptr);
        o.team = 2;
        o.thinkTimer = static_cast<i32>(i % 128);
        o.classD = 1 << 24;
    }
    dcb_DecorationCount = DCB_DECORATIONS;
    for (u32 i = 0; i < DCB_MARKERS; ++i) dcb_Markers[i] = record(6005, nullptr, 0, 0, objclass_NullThink, nullptr);
    dcb_MarkerCount = DCB_MARKERS;
    for (DcbRing* r : {&dcb_RingA, &dcb_RingB}) {
        for (u32 i = 0; i < DCB_RING; ++i) {
            dcb& o = r->slots[i];
            o = record(7079, box, static_cast<i32>(i % 32) * 4 * U, static_cast<i32>(i / 32) * 4 * U, nullptr, gdeb_Move);
            // Starts 400 units up, far above the other objects.
            o.place.z = 400 * U;
            o.damageCause = 100000;
        }
        r->count = DCB_RING;
    }
    for (u32 i = 0; i < DOOR_RECORDS; ++i) {
        const i32 k = door_AllocRecord();
        // The owners are addresses inside the decoration table, 38400 / 1200 = 32 doors for each
        // decoration.
        door_Records[k] = DoorRecord{i % 4, static_cast<i32>(i % 65536), 528, 0x40000000, &dcb_Decorations[i % DCB_DECORATIONS], 1};
    }
    fx_SeedRandom(5);
    for (i32 i = 0; i < ROUNDS_COUNT; ++i) {
        // The three random draws happen in the order written, because a braced list is evaluated
        // left to right; with the fixed seed every run fires the same rounds.
        Placement p{(fx_Random() % 240) * U, (fx_Random() % 120) * U, 40 * U, static_cast<u32>(fx_Random()) << 16, 0, 0};
        rounds_Fire(&p, nullptr, 0, 0);
    }
    player_State.object = &dcb_Organics[0];
    // Taken last, after all tables are filled and the rounds are in flight.
    s.objects.assign(dcb_Objects, dcb_Objects + DCB_OBJECTS);
    s.ringA.assign(dcb_RingA.slots, dcb_RingA.slots + DCB_RING);
    s.ringB.assign(dcb_RingB.slots, dcb_RingB.slots + DCB_RING);
    s.doors.assign(door_Records, door_Records + DOOR_RECORDS);
    s.rounds.assign(rounds_Table, rounds_Table + ROUNDS_COUNT);
    s.active.assign(rounds_Active, rounds_Active + ROUNDS_COUNT);
    s.ready = true;
    return s;
}

// Copies the contents back in place, so pointers into the tables, such as the door owners and the
// player's object, stay valid. The byte counts come from the live arrays, so each vector must hold
// exactly as many records as its array.
void restore(const Snapshot& s) {
    memcpy(dcb_Objects, s.objects.data(), sizeof dcb_Objects);
    memcpy(dcb_RingA.slots, s.ringA.data(), sizeof dcb_RingA.slots);
    memcpy(dcb_RingB.slots, s.ringB.data(), sizeof dcb_RingB.slots);
    memcpy(door_Records, s.doors.data(), sizeof door_Records);
    memcpy(rounds_Table, s.rounds.data(), sizeof rounds_Table);
    memcpy(rounds_Active, s.active.data(), sizeof rounds_Active);
    // Impacts are not part of the snapshot, so they are cleared instead of copied back.
    rounds_ClearImpacts();
}

volatile i32 g_sink = 0;
// The volatile read and write, with noinline, keep the compiler from removing the call. The record
// is never looked at, so any pointer will do.
__attribute__((noinline)) void emptyFn(dcb*) { g_sink = g_sink + 0; }

// The plain loop: the same records in the same order, timers counted down, an empty call each.
void plainTick(u32 tick) {
    for (u32 i = 0; i < dcb_OrganicCount; ++i)
        if (dcb_Organics[i].typeIndex) emptyFn(&dcb_Organics[i]);
    for (u32 i = 0; i < dcb_ItemCount; ++i) {
        dcb& o = dcb_Items[i];
        if (!o.typeIndex) continue;
        // An item whose timer has run out gets two calls, one standing for the think and one for
        // the move; the others get only the second.
        if (o.thinkTimer <= 0) emptyFn(&o);
        emptyFn(&o);
        --o.thinkTimer;
    }
    // The rings are walked over all their slots whatever their count, and their timers run
    // upwards.
    for (DcbRing* r : {&dcb_RingA, &dcb_RingB})
        for (dcb& o : r->slots)
            if (o.typeIndex) ++o.thinkTimer, emptyFn(&o);
    for (u32 i = 0; i < ROUNDS_COUNT; ++i)
        if (rounds_Active[i]) emptyFn(&rounds_Table[i]);
    // One decoration in eight is visited each tick: tick 1 takes 1, 9, 17 and so on, 150 of 1200.
    // A timer therefore drops by 8 a visit to keep pace with the ticks.
    for (u32 i = tick % 8; i < dcb_DecorationCount; i += 8) {
        dcb& o = dcb_Decorations[i];
        if (o.thinkTimer > 0) o.thinkTimer -= 8;
        else emptyFn(&o);
        emptyFn(&o);
    }
    for (u32 i = 0; i < door_Count; ++i) emptyFn(door_Records[i].owner);
    // The same scheme with a stride of 64, so 8 of the 512 markers are visited each tick.
    for (u32 i = tick % 64; i < dcb_MarkerCount; i += 64) {
        dcb& o = dcb_Markers[i];
        if (o.thinkTimer > 0) o.thinkTimer -= 64;
        else emptyFn(&o);
    }
}

void BM_WorldTickOverPlainLoopRatio(benchmark::State& state) {
    Snapshot& s = scene();
    if (!s.ready) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    using clock = std::chrono::steady_clock;
    double game = 0, plain = 0;
    u32 tick = 1;
    for (auto _ : state) {
        // Both restores lie outside the a-b and c-d stretches. The library's own time does include
        // them, so the counters are the figures to compare.
        restore(s);
        const auto a = clock::now();
        world_UpdateFrame(tick);
        const auto b = clock::now();
        restore(s);
        const auto c = clock::now();
        plainTick(tick);
        const auto d = clock::now();
        game += std::chrono::duration<double>(b - a).count();
        plain += std::chrono::duration<double>(d - c).count();
        // Moves on so that successive iterations go through the different slices of decorations
        // and markers; both halves of one iteration use the same value.
        ++tick;
    }
    const double n = double(state.iterations());
    state.counters["world_us"] = game / n * 1e6;
    state.counters["plain_us"] = plain / n * 1e6;
    state.counters["ratio"] = plain > 0 ? game / plain : 0;
}
BENCHMARK(BM_WorldTickOverPlainLoopRatio)->Unit(benchmark::kMicrosecond);

}  // namespace
