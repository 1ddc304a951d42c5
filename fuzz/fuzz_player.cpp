// The local player's message handlers on raw bodies: the first byte picks the handler
// (stance acknowledgement, user waypoint, AddWeap, SlotChangeReq, or the saved record),
// the rest is the body. A soldier with two weapons stands in the tables; every reference
// the handlers leave must point into the tables.
#include "fuzz_units_support.h"
#include "units/player.h"
#include "units/wpnslots.h"
#include "world/dcb.h"
#include "world/mission.h"

// The handlers work on global tables, so each run first clears them and builds the same small
// world: one soldier, one item and an empty slot table, tied together by player_State. The first
// byte then sends the body to one handler. The saved-record case checks the references it leaves
// in player_State, and the waypoint names are checked after every case.
const char fuzz_TargetName[] = "fuzz_player";

namespace {
WeaponSlot g_table[WPNSLOTS_COUNT];

// Null counts as a valid reference. The user waypoints are an array of their own, so they are
// tested by address when dcb_GlobalIndex finds nothing.
bool inTables(const dcb* o) {
    if (!o) return true;
    if (dcb_GlobalIndex(o) >= 0) return true;
    return o >= mission_UserWaypoints && o < mission_UserWaypoints + MISSION_USER_WAYPOINTS;
}

bool slotOk(const WeaponSlot* s) { return !s || (s >= g_table && s < g_table + WPNSLOTS_COUNT); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_StartUnits("fuzz_player");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x4000) return 0;
    dcb_ClearTables();
    memset(mission_UserWaypoints, 0, sizeof mission_UserWaypoints);
    memset(g_table, 0, sizeof g_table);
    player_State = PlayerState{};
    dcb* me = &dcb_Organics[0];
    me->typeIndex = 1;
    me->flags = DCB_HUMAN;
    me->netId = 7;
    me->state = dcb_AllocStateBlock(me);
    dcb_OrganicCount = 1;
    // The item stands at index 2, so the count must be 3 to take it in.
    dcb* item = &dcb_Items[2];
    item->typeIndex = 1;
    dcb_ItemCount = 3;
    player_State.object = me;
    player_State.slotTable = g_table;
    const u8* body = data + 1;
    const u32 n = static_cast<u32>(size - 1);
    // Byte 7 gives 2, the AddWeap handler; bytes 4 and 9 both give the saved record.
    switch (data[0] % 5) {
    case 0: player_HandleStanceAck(body, n); break;
    case 1: player_HandleUserWaypoint(body, n); break;
    case 2: player_HandleAddWeap(body, n); break;
    case 3: player_HandleSlotChangeReq(body, n); break;
    default: {
        // A short body is filled up with zeros and a long one is cut, so the reader gets a
        // full-sized record and has to accept it.
        u8 image[PLAYER_RECORD_SIZE] = {};
        memcpy(image, body, n < PLAYER_RECORD_SIZE ? n : PLAYER_RECORD_SIZE);
        fuzz_Check(player_ReadRecord(image, PLAYER_RECORD_SIZE) == 1, "a whole record refused");
        const PlayerState& P = player_State;
        // These two pointers belong to the running game, so reading a record must leave them as
        // set above.
        fuzz_Check(P.object == me && P.slotTable == g_table, "the run's own parts not kept");
        fuzz_Check(slotOk(P.currentSlot) && slotOk(P.pendingSlot), "a slot outside the table");
        fuzz_Check(inTables(P.markedWaypoint) && inTables(P.selectedWaypoint) && inTables(P.markedObject) &&
                       inTables(P.waypoint) && inTables(P.trackedObject),
                   "a reference outside the tables");
        fuzz_Check(P.contactCount <= PLAYER_CONTACTS && P.objectives.count <= PLAYER_OBJECTIVES, "a count past its table");
        // Only runs the writer over the state just read; its bytes are not compared.
        u8 again[PLAYER_RECORD_SIZE];
        player_WriteRecord(again);
        break;
    }
    }
    for (const dcb& w : mission_UserWaypoints) fuzz_Check(memchr(w.name, 0, sizeof w.name) != nullptr, "an unterminated name");
    return 0;
}
