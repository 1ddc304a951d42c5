// AI profiles on outside bytes: each input is read as an ".aip" file (plain, then as
// stored scrambled) through the definition-file loader and aip_ParseLine. Every field
// must stay inside its range, the category order must be a permutation, and a unit
// given the profile is run through its think, move and message dispatch for a while
// against a target, in each vehicle class.
#include <cstring>
#include <string>

#include "core/scramble.h"
#include "fuzz_units_support.h"
#include "shell/shell_hooks.h"
#include "units/ai.h"
#include "units/aip.h"
#include "units/cbot.h"
#include "units/chel.h"
#include "units/cpln.h"
#include "units/cveh.h"
#include "world/dcb.h"

// Parses each input twice through aip_LoadBuffer, with seed 0 and then DEF_STARTUP_SEED, and hands
// both results to checkProfile. Five runUnit calls follow, each with a fresh two-object world and
// a unit whose state block names "plain"; the second profile is checked but not named by a unit.
// The block counts are taken before the first ai_ResetAll and compared after the last, so nothing
// allocated for one input may outlive it.
const char fuzz_TargetName[] = "fuzz_aip";

namespace {

void checkProfile(const AiProfile& p) {
    fuzz_Check(memchr(p.name, 0, sizeof p.name) != nullptr, "the name runs past its field");
    fuzz_Check(p.type >= 0 && p.type <= 3, "a type outside 0..3");
    fuzz_Check(p.subtype >= 0 && p.subtype <= 3, "a subtype outside 0..3");
    fuzz_Check(p.aimSkill >= 0 && p.aimSkill <= 4 && p.driveSkill >= 0 && p.driveSkill <= 4, "a skill outside 0..4");
    fuzz_Check(p.alert >= 0 && p.alert <= 2, "an alert outside 0..2");
    fuzz_Check(p.defaultState >= 0 && p.defaultState < AIS_COUNT, "a default state outside the table");
    // One bit per category: the order 2, 0, 3, 1 sets 4, 1, 8 and 2, together 0xF, while 2, 0, 2,
    // 1 stops at 7. The & 3 keeps the shift in range whatever c holds.
    u32 seen = 0;
    for (i32 c : p.order) {
        fuzz_Check(c >= 0 && c <= 3, "a category outside 0..3");
        seen |= 1u << (c & 3);
    }
    fuzz_Check(seen == 0xF, "the category order is no permutation");
    fuzz_Check((p.evadeFlags & ~0x1F) == 0 && (p.combatFlags & ~0x1F) == 0, "a flag bit outside the names");
    fuzz_Check((p.primary.flags & ~3) == 0 && (p.secondary.flags & ~3) == 0, "a weapon flag outside the names");
    if (p.type != AIP_TYPE_HELO && p.type != AIP_TYPE_GROUND)
        fuzz_Check(p.viewFov == 0 && p.primary.weapon == 0 && p.helo.patrolSpeed == 0, "an untyped profile took words");
}

// Plays 400 ticks of one unit against an opponent of another team. Clearing the tables first keeps
// the previous unit out of this run. A missing state block or ai record ends the run early and
// does not count as a failure.
void runUnit(const char* name, void (*init)(dcb*), void (*think)(dcb*, i32), void (*move)(dcb*)) {
    dcb_ClearTables();
    dcb* o = &dcb_Items[0];
    dcb* t = &dcb_Items[1];
    o->typeIndex = t->typeIndex = 1;
    dcb_ItemCount = 2;
    o->team = 1, t->team = 2;
    o->hp = t->hp = 50;
    o->radarSig = o->heatSig = t->radarSig = t->heatSig = 5000;
    o->place = Placement{0, 0, 30 << 16, 0, 0, 0};
    t->place = Placement{150 << 16, 40 << 16, 10 << 16, 0, 0, 0};
    o->state = dcb_AllocStateBlock(o);
    if (!o->state) return;
    snprintf(o->state->aiProfile, sizeof o->state->aiProfile, "%s", name);
    init(o);
    if (!o->ai) return;
    for (u32 tick = 0; tick < 400; ++tick) {
        gameloop_GameTick = tick;
        // Messages are posted before think and dispatched after move in the same tick. From tick
        // 300 the unit runs on with 0 hit points.
        if (tick == 100) ai_PostToSelf(o, AIMSG_ATTACKED, static_cast<u32>(dcb_GlobalIndex(t)));
        if (tick == 200) ai_PostToSelf(o, AIMSG_ALARM, 0);
        if (tick == 300) o->hp = 0;
        // A think that sets the timer to 8 is called again 8 ticks later; one that leaves it at 0
        // is called on the next tick.
        if (o->thinkTimer <= 0) think(o, 0);
        --o->thinkTimer;
        move(o);
        ai_DispatchMessages();
        fuzz_Check(o->ai->state >= 0 && o->ai->state < AIS_COUNT, "a state outside the table");
        fuzz_Check(ai_MessageCount <= AI_MESSAGES, "the queue past its size");
    }
    char* lines[5];
    i32 width = 0, count = 0;
    ai_GetDebugLines(o, lines, &width, &count);
    fuzz_Check(count == 5 && memchr(lines[0], 0, 80), "the debug lines");
    ai_ForgetTarget(t);
    fuzz_Check(o->ai->target != t && o->ai->attacker != t, "a forgotten target kept");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_StartUnits("fuzz_aip");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    const u32 before = fuzz_Blocks(mem_GetStats), temp = fuzz_Blocks(mem_GetTempStats);
    ai_ResetAll();
    for (i32 pass = 0; pass < 2; ++pass) {
        std::string bytes(reinterpret_cast<const char*>(data), size);
        // The added zero lies beyond the size passed on. The loader gets a writable buffer, so
        // each pass builds its own copy.
        bytes.push_back('\0');
        const char* name = pass == 0 ? "plain.aip" : "stored.aip";
        AiProfile* p = aip_LoadBuffer(name, bytes.data(), static_cast<u32>(size), pass == 0 ? 0 : DEF_STARTUP_SEED);
        fuzz_Check(p != nullptr, "no profile from a table with room");
        checkProfile(*p);
        fuzz_Check(ai_LoadProfile(name) == p, "a loaded profile not shared");
    }
    runUnit("plain", CHel_Init, CHel_Think, CHel_Move);
    runUnit("plain", cpln_Init, cpln_Think, cpln_Move);
    runUnit("plain", cveh_Init, cveh_Think, cveh_Move);
    runUnit("plain", cbot_Init, cbot_Think, cbot_Move);
    runUnit("plain", cbot_Init, cbot_Think, cjbt_Move);
    dcb_ClearTables();
    ai_ResetAll();
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before && fuzz_Blocks(mem_GetTempStats) == temp, "arena blocks left behind");
    return 0;
}
