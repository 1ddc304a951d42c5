// The helicopter's two text files on outside bytes: each input is read as "kxctrl.cfg"
// (from the disk, as the game reads it) and as a ".ldo" loadout (plain, and as stored
// scrambled) for a craft; the constants must stay inside their clamps, every station
// must hold a kind the stores know with a count up to full, the same bytes unpacked as
// the craft's and a missile's object data must use no more than they are given and name
// only records in use, and a short flight on the read constants must keep the craft's
// words in their ranges.
#include "core/def.h"
#include "core/scramble.h"
#include "fuzz_units_support.h"
#include "units/kstn.h"
#include "units/missile.h"
#include "units/player.h"
#include "world/dcb.h"

const char fuzz_TargetName[] = "fuzz_kstn";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_StartUnits("fuzz_kstn");
    return 0;
}

namespace {

void checkCraft(const KstnCraft* k) {
    for (u8 s : k->stations) {
        const i32 kind = s & 15, count = s >> 4;
        fuzz_Check(s == 0 || (kind == 1 && count <= 2) || (kind == 3 && count <= 4) || (kind == 5 && count <= 1),
                   "a station outside its kinds and counts");
    }
    fuzz_Check(k->collective >= 0 && k->collective <= KSTN_COLLECTIVE_MAX, "the collective out of its range");
    fuzz_Check(k->rotorSpeed >= 0 && k->rotorSpeed <= KSTN_ROTOR_FULL, "the rotor out of its range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    kstn_Flight = kstn_FlightDefaults;
    fuzz_WriteFile("kxctrl.cfg", data, size);
    const i32 r = kstn_LoadControlFile();
    fuzz_Check(r == 0 || r == 1, "the constants file gave another result");
    fuzz_Check(kstn_Flight.altTime >= 1, "an altitude time below 1");
    const bool sideDefaults = kstn_Flight.minSide == kstn_FlightDefaults.minSide && kstn_Flight.maxSide == kstn_FlightDefaults.maxSide;
    fuzz_Check(sideDefaults || kstn_Flight.maxSide == INT32_MIN || kstn_Flight.minSide == -kstn_Flight.maxSide,
               "a side limit read without its negation");
    dcb_ClearTables();
    dcb* o = &dcb_Organics[0];
    o->typeIndex = 1;
    o->hp = 256;
    dcb_OrganicCount = 1;
    player_State = PlayerState{};
    player_State.object = o;
    kstn_Init(o);
    KstnCraft* k = kstn_CraftOf(o);
    std::string buf;
    for (u32 seed : {0u, DEF_STARTUP_SEED}) {
        buf.assign(reinterpret_cast<const char*>(data), size);
        buf.push_back('\0');
        for (u8& s : k->stations) s = 0;
        util_ParseDefBuffer(buf.data(), static_cast<u32>(size), kstn_ReadLoadoutLine, seed);
        checkCraft(k);
    }
    // The same bytes as object data of every kind, for the craft and for a missile.
    dcb* round = &dcb_Items[0];
    round->typeIndex = 1;
    for (i32 kind = 0; kind <= 5; ++kind) {
        i32 used = -1;
        kstn_UnpackObjData(o, data, &used, kind, static_cast<i32>(size));
        fuzz_Check(used >= 0 && used <= static_cast<i32>(size), "the craft's unpack used bytes it was not given");
        checkCraft(k);
        fuzz_Check(!o->state || !o->state->target || o->state->target->typeIndex, "a lock on a free record");
        used = -1;
        missile_UnpackObjData(round, data, &used, kind, static_cast<i32>(size));
        fuzz_Check(used >= 0 && used <= static_cast<i32>(size), "the missile's unpack used bytes it was not given");
        const MissileRound* m = missile_Of(round);
        fuzz_Check(m && m->phase <= 4 && (!m->target || m->target->typeIndex), "a missile phase or target out of range");
    }
    missile_Free(round);
    kstn_PilotInput(256, 0, 0, 0, 0);
    for (int t = 0; t < 64; ++t) {
        kstn_PilotInput(263, 0, static_cast<i32>(size), 0, 0);
        kstn_Move(o);
        checkCraft(k);
    }
    kstn_Flight = kstn_FlightDefaults;
    dcb_ClearTables();
    player_State = PlayerState{};
    return 0;
}
