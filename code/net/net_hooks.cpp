// Stand-ins for the network subsystem: no session exists yet, so there is nothing to
// set up, close or report.
#include "net/net_hooks.h"

#include "core/util.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"
#include "world/dcb.h"
#include "world/event.h"
#include "world/hookrec.h"
#include "world/mission.h"
#include "world/world_hooks.h"

u32 netmsg_LogFlag = 0;
u32 client_SaveScoresFlag = 0;

void netmsg_SortTypeTable() {}

// The server writes "punt.log" for the frame's shutdown.
void server_Start() { util_SetPuntLogWriter(server_WritePuntLog); }

void client_Reset() {}

void server_StartupHook() {}

i32 server_InitStub() { return 0; }

void server_LoadTeamNames() {}

void netprov_Close() {}

void server_WriteBannedList() {}

void server_WritePuntLog() {}

// What the world calls: noted in the call record. A host's sends to itself act at once.

Placement client_LastFireRecord;

void client_FireRound(const Placement* record, dcb* shooter) {
    hookrec_Add("client_FireRound", shooter, nullptr, shooter ? shooter->weaponNumber : 0);
    if (record) client_LastFireRecord = *record;
}

void client_SendAddItemReq(u32 itemType, i32, i32, i32, u32, u32, u32, u32) {
    hookrec_Add("client_SendAddItemReq", nullptr, nullptr, itemType);
}

void server_PlacePlayerAtSpawn(ServerPlayer* player) {
    hookrec_Add("server_PlacePlayerAtSpawn", player ? player->object : nullptr, player);
}

void client_ClearIgnoreFlags(dcb* object) { hookrec_Add("client_ClearIgnoreFlags", object); }

void server_SendFullAmmo(dcb* object) { hookrec_Add("server_SendFullAmmo", object); }

void server_SendAddWeap(dcb* picker, dcb* item) { hookrec_Add("server_SendAddWeap", picker, item); }

void server_SendBigBoom(dcb* attacker, const Placement* where, i32 size) {
    hookrec_Add("server_SendBigBoom", attacker, where, size);
    dcb_ExplodeObject(attacker, where, size);
}

void server_DeleteItem(dcb* object) {
    hookrec_Add("server_DeleteItem", object);
    dcb_RemoveObject(object);
}

void server_GameOver(i32 reason) {
    hookrec_Add("server_GameOver", nullptr, nullptr, reason);
    gameloop_GameState = 3;
}

namespace {
u32 g_recountTask = 0;
}

void server_Frame() {
    // A network client leaves the world's rules to the host.
    if (GameSetup.networked && !GameSetup.authority) return;
    event_EvaluateSome();
    if (++g_recountTask > 62) {
        mission_CountGroupsAlive();
        g_recountTask = 0;
    }
}

void server_SendPlayDialogLine(const char* name, i32 line) { hookrec_Add("server_SendPlayDialogLine", name, nullptr, line); }

void server_CreditHit(dcb* victim, dcb* attacker) { hookrec_Add("server_CreditHit", victim, attacker); }

void server_KillOrganic(dcb* organic) { hookrec_Add("server_KillOrganic", organic); }

void server_MedicArrived(dcb* downed, dcb* medic) {
    hookrec_Add("server_MedicArrived", downed, medic);
    if (downed) downed->medicSaved = 1;
}
