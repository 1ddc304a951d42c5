// Stand-ins for the network subsystem: no session exists yet, so there is nothing to
// set up, close or report.
#include "net/net_hooks.h"

#include <cstring>

#include "core/fx.h"
#include "core/util.h"
#include "units/charattr.h"
#include "units/ballistic.h"
#include "units/player.h"
#include "units/weapon.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"
#include "world/ammodef.h"
#include "world/dcb.h"
#include "world/event.h"
#include "world/hookrec.h"
#include "world/mission.h"
#include "world/rounds.h"
#include "world/world_hooks.h"
#include "terrain/polytrn_ground.h"

// Gives the rest of the game a network layer that works without a session. Many calls do no more
// than leave a note through hookrec_Add or return a fixed answer, while those with an effect on
// this machine carry it out directly: rounds are fired, objects explode or are removed, the game
// state changes. Client messages wait in client_Outbox until server_Frame answers and empties it,
// then runs the mission events and the periodic group count. server_CreatePlayerOrganics puts the
// local soldier into a game that is not networked.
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

// Services up to 4, which include those the header lists, get 0 (failure), so service 1 opens
// nothing; a number above 4 returns 1. Only the service number is noted.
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

namespace {

i32 absOf(i32 v) { return v < 0 ? -v : v; }

}  // namespace

// Overwritten by each client_FireRound call that brings a record, and left alone by a call with a
// null one.
Placement client_LastFireRecord;

// Notes the shot, keeps a copy of the record, corrects its pitch if needed, then works out the
// ammunition number and fires. A null record ends the call after the note; a null shooter still
// updates the kept record but fires nothing.
void client_FireRound(const Placement* record, dcb* shooter) {
    hookrec_Add("client_FireRound", shooter, nullptr, shooter ? shooter->weaponNumber : 0);
    if (!record) return;
    client_LastFireRecord = *record;
    // A lobbed round of an AutoLob weapon leaves at the pitch that lands it on the aim.
    u32 pitch = 0;
    // The pitch is replaced only when the search succeeds; otherwise the round keeps the pitch of
    // the caller's record. The change goes to the copy, as the caller's record is const.
    if (shooter && (weapon_GetFlags(shooter->weaponNumber) & WPN_AUTOLOB) && ballistic_AutoLobPitch(shooter, &pitch))
        client_LastFireRecord.pitch = pitch;
    // Without a session this process runs the server: its fire check takes the round at
    // once. The computer's own shooters name their ammunition in the weapon word; the
    // local player's weapon gives its round type, fired from within 15 units of him.
    if (!shooter) return;
    i32 ammo = shooter->weaponNumber;
    if (shooter == player_State.object) {
        // A weapon number without a definition has no round type to look up, so the player's shot
        // ends here.
        if (!weapon_GetDef(shooter->weaponNumber)) return;
        ammo = weapon_GetRoundType(shooter->weaponNumber);
        // Measured from the caller's record to the shooter's present place. Coordinates have 16
        // fraction bits: 0xF0000 is 15 x 65536, so a distance of exactly 15 units still fires.
        const i32 d = fx_ApproxDist3(absOf(record->x - shooter->place.x), absOf(record->y - shooter->place.y),
                                     absOf(record->z - shooter->place.z));
        if ((shooter->flags & DCB_HUMAN) && d > 0xF0000) return;
    }
    // Both sources of the number meet here: only 0 to ammodef_Count - 1 may go on to rounds_Fire.
    if (ammo < 0 || ammo >= ammodef_Count) return;
    // Passes the kept copy, not the caller's record, so that the corrected pitch takes effect.
    rounds_Fire(&client_LastFireRecord, shooter, ammo, 0);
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
    // Noted before the explosion, so anything the explosion itself notes comes later in the
    // record.
    hookrec_Add("server_SendBigBoom", attacker, where, size);
    dcb_ExplodeObject(attacker, where, size);
}

void server_DeleteItem(dcb* object) {
    // The note is taken while the object is still in the world; removal must come second.
    hookrec_Add("server_DeleteItem", object);
    dcb_RemoveObject(object);
}

void server_SendKillItem(dcb* object, i32 kind) { hookrec_Add("server_SendKillItem", object, nullptr, kind); }

void server_ObjectiveDestroyed(dcb* attacker, dcb* object) { hookrec_Add("server_ObjectiveDestroyed", object, attacker); }

void server_SendDoorStatus(dcb* object, u32 door, u32 state) {
    // Door and state share one number: door 2 with state 1 is noted as 2001. They can be told
    // apart while the state stays below 1000. Widening first keeps the product from wrapping at 32
    // bits.
    hookrec_Add("server_SendDoorStatus", object, nullptr, static_cast<i64>(door) * 1000 + state);
}

void client_SendReqDoorStatus(dcb* object, u32 door, u32 state) {
    hookrec_Add("client_SendReqDoorStatus", object, nullptr, static_cast<i64>(door) * 1000 + state);
}

void server_GameOver(i32 reason) {
    hookrec_Add("server_GameOver", nullptr, nullptr, reason);
    gameloop_GameState = 3;
}

namespace {
// Server frames since the last group count; frames that server_Frame leaves early do not advance
// it.
u32 g_recountTask = 0;
}

u32 client_LocalPlayerId = 0;
// Oldest message first; the entries below client_OutboxCount are the ones waiting.
NetOutMessage client_Outbox[CLIENT_OUTBOX];
u32 client_OutboxCount = 0;

// Callers have to cope with null here.
WeaponSlot* server_GetPlayerWeaponSlots(dcb*) { return nullptr; }

i32 client_CanDropWeapon() { return GameSetup.noDropWeapons ? 0 : 1; }

void client_SendAddWeapReq(i32 itemType, i32, i32, i32, i32, i32, i32, i32, u32, u32, u32) {
    hookrec_Add("client_SendAddWeapReq", nullptr, nullptr, itemType);
}

void client_SendMessage(i32 type, const void* body, u32 size, i32 acked) {
    hookrec_Add("client_SendMessage", nullptr, nullptr, type);
    // When all 16 places are taken, entries 1 to 15 move down to 0 to 14 and the count drops to
    // 15, so the new message goes into the last place. The ranges overlap, hence memmove.
    if (client_OutboxCount == CLIENT_OUTBOX) {
        memmove(client_Outbox, client_Outbox + 1, sizeof client_Outbox - sizeof client_Outbox[0]);
        --client_OutboxCount;
    }
    NetOutMessage& m = client_Outbox[client_OutboxCount++];
    m.type = type;
    // A longer body is cut to the 64 bytes that fit, and the stored size is the cut one, so a
    // reader going by m.size stays inside the body.
    m.size = size < sizeof m.body ? size : sizeof m.body;
    // Places are reused, so the whole body is cleared first; a short message would otherwise carry
    // the tail of an earlier one. A null body leaves zeros.
    memset(m.body, 0, sizeof m.body);
    if (body) memcpy(m.body, body, m.size);
    m.acked = acked;
}

namespace {

// The host's answers to what its own client asked: until the server is built, only the
// stance request is granted as asked.
void answerOutbox() {
    // The count is read again on each turn, so a message the stance handler adds at the end is
    // also visited.
    for (u32 i = 0; i < client_OutboxCount; ++i) {
        const NetOutMessage& m = client_Outbox[i];
        if (m.type == 102) player_HandleStanceAck(m.body, m.size);
    }
    // Other message types are dropped unanswered. Without the reset, the same stance request would
    // be acknowledged again every frame.
    client_OutboxCount = 0;
}

}  // namespace

void objdata_SendObjectEvent(dcb* object, i32 kind) { hookrec_Add("objdata_SendObjectEvent", object, nullptr, kind); }
void server_SetFireMissionsAvailable(i32 count) { hookrec_Add("server_SetFireMissionsAvailable", nullptr, nullptr, count); }
u32 server_PlayerCammoFlag(const dcb*) { return 0; }
void von_VoxSendStop() { hookrec_Add("von_VoxSendStop"); }
void von_VoxSendStart() { hookrec_Add("von_VoxSendStart"); }
void von_BeginTransmission() { hookrec_Add("von_BeginTransmission"); }
void von_EndTransmission() { hookrec_Add("von_EndTransmission"); }
// Without a session the trap is only marked here, once (clients set the same word).
void server_SendBloodyPungi(dcb* trap) {
    hookrec_Add("server_SendBloodyPungi", trap);
    if (trap && !trap->bloodied) trap->bloodied = 1;
}
void server_FlagReturned(dcb* flag, i32 x, i32) { hookrec_Add("server_FlagReturned", flag, nullptr, x); }
void server_FlagTaken(dcb* flag, dcb* taker) { hookrec_Add("server_FlagTaken", flag, taker); }
void server_FlagCaptured(dcb* flag, dcb* carrier) { hookrec_Add("server_FlagCaptured", flag, carrier); }

void server_Frame() {
    // A network client leaves the world's rules to the host.
    if (GameSetup.networked && !GameSetup.authority) return;
    // Runs ahead of the events, so they see a stance granted in this frame.
    answerOutbox();
    event_EvaluateSome();
    // The counter is raised before the test: calls 1 to 62 pass by, the 63rd reaches 63, counts
    // the groups and starts again from 0.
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
// Until the server exists, a game on this machine alone gets the local player's soldier
// as the server would make it: at the mission's centre marker (else the map's centre),
// on the ground, in play.
void server_CreatePlayerOrganics() {
    hookrec_Add("server_CreatePlayerOrganics");
    if (GameSetup.networked) return;
    // A human soldier already in the table ends the call, so calling again does not add a second
    // one. Entries with typeIndex 0 are passed over.
    for (u32 i = 0; i < dcb_OrganicCount; ++i)
        if (dcb_Organics[i].typeIndex && (dcb_Organics[i].flags & DCB_HUMAN)) return;
    // Static, so the address given to the new soldier stays valid after this function returns.
    static ServerPlayer host;
    dcb* o = dcb_CreatePlayerOrganic(&host, client_LocalPlayerId, 0, static_cast<u32>(GameSetup.character));
    if (!o) return;
    i32 x = 0, y = 0;
    // The first marker in table order with type 6038 wins; with none, x and y stay 0.
    for (u32 i = 0; i < dcb_MarkerCount; ++i) {
        const dcb& m = dcb_Markers[i];
        if (m.typeIndex && m.def && m.def->typeId == 6038) {
            x = m.place.x, y = m.place.y;
            break;
        }
    }
    o->place.x = x;
    o->place.y = y;
    o->place.z = polytrn_GetHeight(x, y);
    // Facing the middle of the mission's buildings and trees.
    i64 sx = 0, sy = 0;
    // Sums the offsets from the soldier. The sum points the same way as the average, so no
    // division is needed: offsets (100, 0) and (0, 100) give (100, 100), the direction of (50,
    // 50).
    for (u32 i = 0; i < dcb_DecorationCount; ++i)
        if (dcb_Decorations[i].typeIndex) sx += dcb_Decorations[i].place.x - x, sy += dcb_Decorations[i].place.y - y;
    // Both sums are divided by 16 alike, which keeps the direction while bringing sums below 2^35
    // in size into 32 bits. When both are zero there is no direction, and the yaw stays as
    // created.
    if (sx || sy) o->place.yaw = fx_AngleOfVector(static_cast<i32>(sx >> 4), static_cast<i32>(sy >> 4));
    // Shown only once place, height and facing are set.
    o->flags &= ~DCB_HIDDEN;
}
HOOKREC_STANDIN(server_EndGameReset)
void client_Frame() {
    hookrec_Add("client_Frame");
    player_FrameUpdate();
}
HOOKREC_STANDIN(server_DrawStatusScreen)
void server_EnableMessageParsing(i32 on) { hookrec_Add("server_EnableMessageParsing", nullptr, nullptr, on); }
i32 server_ReceiveAll() {
    hookrec_Add("server_ReceiveAll");
    return 0;
}
i32 client_RequestGameInfo() {
    hookrec_Add("client_RequestGameInfo");
    // By the header's codes, 0 is neither a retry nor a refusal, so the caller goes on as joined.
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
void server_CreditHit(dcb* victim, dcb* attacker) { hookrec_Add("server_CreditHit", victim, attacker); }

void server_KillOrganic(dcb* organic) { hookrec_Add("server_KillOrganic", organic); }

void server_MedicArrived(dcb* downed, dcb* medic) {
    hookrec_Add("server_MedicArrived", downed, medic);
    // The mark is set here directly, and a null object is only noted.
    if (downed) downed->medicSaved = 1;
}
// --- the in-game input's calls ---

u32 client_RestartRequested = 0;

i32 client_GetStartCountdown() { return 0; }
void client_QueueMessage(i32 type, const void* payload, u32 size, i32, u32) {
    // The type fills the upper 32 bits and the size the lower: type 2 with 16 bytes is noted as 2
    // x 2^32 + 16. The resend count and flags are not noted.
    hookrec_Add("client_QueueMessage", payload, nullptr, static_cast<i64>(type) << 32 | size);
}
i32 client_SendIntervalTicks() { return 0; }
i32 client_SendClientCommand(const char*) { return 0; }
void client_SendAudioMacro(i32 macro) { hookrec_Add("client_SendAudioMacro", nullptr, nullptr, macro); }
void client_CycleScoreView() { hookrec_Add("client_CycleScoreView"); }
void client_SendBozo(i32 player, i32) { hookrec_Add("client_SendBozo", nullptr, nullptr, player); }
void client_RequestWeapon(i32 a, i32, i32) { hookrec_Add("client_RequestWeapon", nullptr, nullptr, a); }
void server_KickPlayer(i32 player) { hookrec_Add("server_KickPlayer", nullptr, nullptr, player); }
void server_PrintPuntCounters() { hookrec_Add("server_PrintPuntCounters"); }
void server_ToggleStatsScreen() { hookrec_Add("server_ToggleStatsScreen"); }
void server_SetMPDelay(i32 delay) { hookrec_Add("server_SetMPDelay", nullptr, nullptr, delay); }
void server_EndGameAndResetWins() { hookrec_Add("server_EndGameAndResetWins"); }
void server_BanPlayer(i32 player) { hookrec_Add("server_BanPlayer", nullptr, nullptr, player); }
// The comma makes the note first and then yields 0 as the result.
i32 server_ToggleEndAfterGame() { return hookrec_Add("server_ToggleEndAfterGame"), 0; }
i32 server_ToggleGameClosed() { return hookrec_Add("server_ToggleGameClosed"), 0; }
void server_ToggleStatusColumn() { hookrec_Add("server_ToggleStatusColumn"); }
i32 server_ForbidsDroppingWeapons() { return 0; }
void von_SelectNextTalker(i32 direction) { hookrec_Add("von_SelectNextTalker", nullptr, nullptr, direction); }
void von_SelectLastTalker() { hookrec_Add("von_SelectLastTalker"); }
void von_ShowLastTalker() { hookrec_Add("von_ShowLastTalker"); }
void von_UnmuteTalkTarget() { hookrec_Add("von_UnmuteTalkTarget"); }
void von_SetAudioGain(i32 gain) { hookrec_Add("von_SetAudioGain", nullptr, nullptr, gain); }
// A fixed value: a gain given to von_SetAudioGain is noted but not kept.
i32 von_GetAudioGain() { return 128; }
void von_MuteLastTalker() { hookrec_Add("von_MuteLastTalker"); }
void von_Break() { hookrec_Add("von_Break"); }
dcb* von_LastTalker() { return nullptr; }
void von_SelectPlayer(dcb* object) { hookrec_Add("von_SelectPlayer", object); }
