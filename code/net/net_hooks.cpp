// Stand-ins for the network subsystem: no session exists yet, so there is nothing to
// set up, close or report.
#include "net/net_hooks.h"

#include "core/util.h"
#include "units/charattr.h"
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

u32 netprov_OnlineService = 0;

void client_ApplyCharAttrOptions() { charattr_Load(); }

void server_RemoveFromOnlineList() {}

void von_ServerShutdown() {}

void netprov_EmptyQueue() {}

void netprov_CloseSession() {}

void netprov_CloseConnection() {}

i32 server_HostSession(i32 service, const char*, const i32*, const char*, i32) {
    hookrec_Add("server_HostSession", nullptr, nullptr, service);
    return service > 4 ? 1 : 0;
}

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

HOOKREC_STANDIN(client_SendNull)
HOOKREC_STANDIN(client_ClearMissionTable)
HOOKREC_STANDIN(client_ClearKillList)
HOOKREC_STANDIN(client_SendActivatePlayer)
HOOKREC_STANDIN(server_StartMission)
HOOKREC_STANDIN(server_CreatePlayerOrganics)
HOOKREC_STANDIN(server_EndGameReset)
HOOKREC_STANDIN(client_Frame)
HOOKREC_STANDIN(server_DrawStatusScreen)
void server_EnableMessageParsing(i32 on) { hookrec_Add("server_EnableMessageParsing", nullptr, nullptr, on); }
i32 server_ReceiveAll() {
    hookrec_Add("server_ReceiveAll");
    return 0;
}
i32 client_RequestGameInfo() {
    hookrec_Add("client_RequestGameInfo");
    return 0;
}
i32 client_RequestLoadGame() {
    hookrec_Add("client_RequestLoadGame");
    return 0;
}
void server_SetHostPlayer(const char* name) { hookrec_Add("server_SetHostPlayer", nullptr, name); }
void von_RegisterClient(i32 team) { hookrec_Add("von_RegisterClient", nullptr, nullptr, team); }
i32 server_GetStartCountdown() { return 0; }
u32 client_TakeBytesReceived() { return 0; }
