// weapon.def on outside bytes: each input is read as weapon.def (plain, then as stored
// scrambled) with its action blocks, after a mission start's reset, over a table of
// items; every row must stay inside its fields and ranges, every action must be one of
// the action table's, and every weapon is loaded into a slot table and fired, reloaded
// and switched for a while. Mission end must give every block back.
#include "core/scramble.h"
#include "fuzz_units_support.h"
#include "ghw/ghw.h"
#include "units/animmap.h"
#include "units/player.h"
#include "units/weapon.h"
#include "units/wpnslots.h"
#include "world/action.h"
#include "world/dcb.h"
#include "world/itemdef.h"

const char fuzz_TargetName[] = "fuzz_weapon_def";

namespace {

const char kItems[] = "begin dummy\n id 100000\nend\nbegin shed\n id 104401\nend\n";

bool terminated(const char* s, size_t n) { return memchr(s, 0, n) != nullptr; }

void checkTable() {
    for (i32 i = 0; i < WEAPON_ROWS; ++i) {
        const WeaponDef& w = weapon_Table[i];
        fuzz_Check(terminated(w.name, sizeof w.name), "a weapon name runs past its field");
        fuzz_Check(w.category >= 0 && w.category <= 9 && w.rank >= 0 && w.rank <= 4, "a slot outside the table");
        if (!w.name[0]) continue;
        for (const ActionSlot* a : w.actions)
            fuzz_Check(!a || (a >= action_Table && a < action_Table + ACTION_SLOTS && a->function), "a stray action");
        fuzz_Check(w.itemTypeId == 0 || (w.itemTypeId >= WEAPON_PICKUP_FIRST && w.itemTypeId < WEAPON_PICKUP_END),
                   "a pick-up type id outside 4400..4499");
        weapon_RecordCrc(i);
    }
    weapon_CheckValueNone();
    fuzz_Check(weapon_Parser.open == nullptr && action_IsBlockOpen() == nullptr, "a block left open");
}

void exercise() {
    static WeaponSlot table[WPNSLOTS_COUNT];
    dcb* me = &dcb_Organics[0];
    *me = dcb{};
    me->typeIndex = 1;
    player_State = PlayerState{};
    player_State.object = me;
    player_State.slotTable = table;
    wpnslots_ClearAll(table, me);
    wpnslots_loadall(table, me);
    for (WeaponSlot& s : table) {
        if (!s.weapon) continue;
        player_State.currentSlot = &s;
        for (int t = 0; t < 120; ++t) {
            if (t % 9 == 0) wpnslots_RequestFire(&s);
            if (t == 50) wpnslots_RequestReload(&s);
            if (t == 70) {
                player_State.pendingSlot = &s;
                wpnslots_RequestSwitchFrom(&s);
            }
            wpnslots_Update(&s);
            fuzz_Check(s.state >= 0 && s.state <= 6 && s.requested >= 0 && s.requested <= 6, "a state outside 0..6");
            fuzz_Check(s.raiseOffset >= -930 && s.raiseOffset <= 30, "the raise offset out of its travel");
        }
        wpnslots_RunBookkeeping(&s, WPN_ACT_FIRE, me);
        wpnslots_RunBookkeeping(&s, WPN_ACT_RECOIL, me);
        player_State.currentSlot = player_State.pendingSlot = nullptr;
    }
    action_UpdateCtrlRegAnims();
    player_State = PlayerState{};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_StartUnits("fuzz_weapon_def");
    Ghw_FillInterface(&Ghw);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x20000) return 0;
    const u32 before = fuzz_Blocks(mem_GetStats), temp = fuzz_Blocks(mem_GetTempStats);
    itemdef_InitTable();
    std::string items(kItems);
    itemdef_LoadBuffer(items.data(), static_cast<u32>(items.size()), "items.def", 0);
    dcb_ClearTables();
    action_ResetTable();
    action_ClearCtrlRegAnims();
    animmap_Start();
    static std::string buf;
    for (u32 seed : {0u, DEF_STARTUP_SEED}) {
        weapon_ResetRun();
        weapon_ResetTable();
        buf.assign(reinterpret_cast<const char*>(data), size);
        buf.push_back('\0');
        const i32 r = weapon_LoadBuffer(buf.data(), static_cast<u32>(size), seed);
        fuzz_Check(r == 0 || r == 1, "a result other than 0 or 1");
        checkTable();
        exercise();
    }
    // A second mission start over the same bytes: no new items, the same table.
    const u32 count = itemdef_Count(), check = weapon_CheckValueNone();
    weapon_ResetTable();
    buf.assign(reinterpret_cast<const char*>(data), size);
    buf.push_back('\0');
    weapon_LoadBuffer(buf.data(), static_cast<u32>(size), DEF_STARTUP_SEED);
    fuzz_Check(itemdef_Count() == count, "a second read made items");
    fuzz_Check(weapon_CheckValueNone() == check, "a second read changed the table");
    animmap_Shutdown();
    dcb_ClearTables();
    itemdef_FreeTable();
    Ghw_DestroyAllObjects();
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before && fuzz_Blocks(mem_GetTempStats) == temp,
               "arena blocks left behind");
    return 0;
}
