// What the rest of the game needs of the network subsystem before it is built.
#pragma once
#include "platform/types.h"

// Sorts the message type table into identifier order (start-up).
void netmsg_SortTypeTable();
// Resets the game server; it runs in every game, so it starts with the program.
void server_Start();
// Clears the client state.
void client_Reset();
// An empty start-up hook.
void server_StartupHook();
// Does nothing; 0.
i32 server_InitStub();
// Loads the team names from the game strings.
void server_LoadTeamNames();
// Closes the network provider in use.
void netprov_Close();
// Writes "banned.txt" when the banned list has changed.
void server_WriteBannedList();
// Writes "punt.log" with the players the game server punted in this session.
void server_WritePuntLog();

// --- what the front end calls ---

// Set while the online game service is in use.
extern u32 netprov_OnlineService;
// Loads the character attributes and switches off the abilities the set-up's options
// remove.
void client_ApplyCharAttrOptions();
// Tells the online listing that a hosted game is gone.
void server_RemoveFromOnlineList();
// Shuts the voice server down.
void von_ServerShutdown();
// The current provider's operations the network reset uses: empty the queue of received
// items, close the session, close the connection.
void netprov_EmptyQueue();
void netprov_CloseSession();
void netprov_CloseConnection();
// Opens a session as host for the service (0 IPX, 1 TCP/IP, 2 modem, 3 serial {port,
// baud rate, 0, 0, 0}, 4 online): 0 on failure. Until the network is built no session
// opens (noted in the call record).
i32 server_HostSession(i32 service, const char* phone, const i32* serial, const char* address, i32 port);

// The message layer writes its network log while this is set (command line /NETLOG).
extern u32 netmsg_LogFlag;
// The client's score report is written while this is set (command line /S).
extern u32 client_SaveScoresFlag;

// --- what the world calls (noted in the call record) ---

struct dcb;
struct Placement;

// A player's record of the game server, as far as the world fills it: the player's
// object. The server completes it.
struct ServerPlayer {
    dcb* object;
};

// The fire path: one round of the shooter's current weapon number from the record
// {x, y, z, yaw, pitch, roll}. Noted with the weapon number; the last record is kept,
// its pitch the AutoLob search's for a weapon with the AutoLob flag.
void client_FireRound(const Placement* record, dcb* shooter);
extern Placement client_LastFireRecord;
// Asks the server for an item (message 42); noted with the item type.
void client_SendAddItemReq(u32 itemType, i32 x, i32 y, i32 z, u32 heading, u32 pitch, u32 roll, u32 flags);

// Places the player's object at a spawn point.
void server_PlacePlayerAtSpawn(ServerPlayer* player);
// Clears the ignore flags of a removed player's object.
void client_ClearIgnoreFlags(dcb* object);
// Refills the weapons of the player whose object it is (a player's object only).
void server_SendFullAmmo(dcb* object);
// Announces a weapon picked up.
void server_SendAddWeap(dcb* picker, dcb* item);
// The sends a host makes to itself act at once: BigBoom explodes here, DeleteItem
// removes the object, GameOver ends the game (game state 3).
void server_SendBigBoom(dcb* attacker, const Placement* where, i32 size);
void server_DeleteItem(dcb* object);
void server_GameOver(i32 reason);
// The server tells every machine the object is destroyed (KillItem, with the attacker
// kind); the objective rule for a destroyed object; a door's state (DoorStatus, from the
// authority) or a client's request for it (ReqDoorStatus). Noted until the server is built.
void server_SendKillItem(dcb* object, i32 kind);
void server_ObjectiveDestroyed(dcb* attacker, dcb* object);
void server_SendDoorStatus(dcb* object, u32 door, u32 state);
void client_SendReqDoorStatus(dcb* object, u32 door, u32 state);

// The server's frame, once per unpaused game tick in every game: until the server is
// built it runs only the world's share, an eighth of the mission events every frame
// and the groups' living counts every 63rd.
void server_Frame();

// A dialogue line played on the host, for the network players (its name cut to 7
// characters).
void server_SendPlayDialogLine(const char* name, i32 line);

// --- the mission start, frame and end of the network (noted in the call record until built) ---
void client_SendNull();
void client_ClearMissionTable();
void client_ClearKillList();
void client_SendActivatePlayer();
void server_StartMission();
void server_CreatePlayerOrganics();
void server_EndGameReset();
void client_Frame();
void server_DrawStatusScreen();
void server_EnableMessageParsing(i32 on);
// Drains the incoming packets and pumps the window messages; how many were taken.
i32 server_ReceiveAll();
// A client's join: 1 try again, 2 or 3 refused, else joined.
i32 client_RequestGameInfo();
i32 client_RequestLoadGame();
void server_SetHostPlayer(const char* name);
void von_RegisterClient(i32 team);
// Ticks left of the start countdown, 0 when none runs.
i32 server_GetStartCountdown();
// Bytes received since the last call.
u32 client_TakeBytesReceived();
// --- what the local player and the soldiers call ---

struct WeaponSlot;

// The local player's number of this machine (the server gives it; 0 in single player).
extern u32 client_LocalPlayerId;
// The server's weapon slot block of a player's object; none until the server is built.
WeaponSlot* server_GetPlayerWeaponSlots(dcb* object);
// 1 when the game's options let players drop weapons.
i32 client_CanDropWeapon();
// AddWeapReq: a weapon item dropped at the point (noted with the item type).
void client_SendAddWeapReq(i32 itemType, i32 weapon, i32 rounds, i32 ticks, i32 state, i32 x, i32 y, i32 z,
                           u32 heading, u32 pitch, u32 flags);
// A message body for the server, acknowledged or not. Kept in a small outbox (the
// oldest go when it is full) that the server's frame answers: a stance request comes
// back as its acknowledgement on the next frame.
struct NetOutMessage {
    i32 type;
    u32 size;
    u8 body[64];
    i32 acked;
};
constexpr u32 CLIENT_OUTBOX = 16;
extern NetOutMessage client_Outbox[CLIENT_OUTBOX];
extern u32 client_OutboxCount;
void client_SendMessage(i32 type, const void* body, u32 size, i32 acked);
// An object's data for the server as an object event of the kind (noted).
void objdata_SendObjectEvent(dcb* object, i32 kind);
// The fire missions the player may call in (noted).
void server_SetFireMissionsAvailable(i32 count);
// The camouflage flag word of the player's server record.
u32 server_PlayerCammoFlag(const dcb* object);
// Voice sending (noted).
void von_VoxSendStop();
void von_VoxSendStart();
void von_BeginTransmission();
void von_EndTransmission();
// The flags and traps a host announces (noted).
void server_SendBloodyPungi(dcb* trap);
void server_FlagReturned(dcb* flag, i32 x, i32 y);
void server_FlagTaken(dcb* flag, dcb* taker);
void server_FlagCaptured(dcb* flag, dcb* carrier);
// The death and hit bookkeeping of the server (noted): a hit between two objects
// credited to the statistics, a player's organic killed, a downed player reached by a
// medic (the server revives him and marks him saved).
void server_CreditHit(dcb* victim, dcb* attacker);
void server_KillOrganic(dcb* organic);
void server_MedicArrived(dcb* downed, dcb* medic);
// --- what the in-game input calls (noted in the call record) ---

// Ticks left of the mission-start countdown; 0 when none runs.
i32 client_GetStartCountdown();
// Queues a network message: type, payload, resend count (-1 until acknowledged), flags.
void client_QueueMessage(i32 type, const void* payload, u32 size, i32 resend, u32 flags);
// The client's send interval in ticks.
i32 client_SendIntervalTicks();
// Set when a restart has been asked for.
extern u32 client_RestartRequested;
// Sends a console line that the server enables as a client command: 1 when it took it.
i32 client_SendClientCommand(const char* text);
void client_SendAudioMacro(i32 macro);
void client_CycleScoreView();
void client_SendBozo(i32 player, i32 value);
void client_RequestWeapon(i32 a, i32 b, i32 c);
void server_KickPlayer(i32 player);
void server_PrintPuntCounters();
void server_ToggleStatsScreen();
void server_SetMPDelay(i32 delay);
void server_EndGameAndResetWins();
void server_BanPlayer(i32 player);
i32 server_ToggleEndAfterGame();
i32 server_ToggleGameClosed();
void server_ToggleStatusColumn();
// 1 when the server forbids dropping weapons.
i32 server_ForbidsDroppingWeapons();
void von_SelectNextTalker(i32 direction);
void von_SelectLastTalker();
void von_ShowLastTalker();
void von_UnmuteTalkTarget();
void von_SetAudioGain(i32 gain);
i32 von_GetAudioGain();
void von_MuteLastTalker();
void von_Break();
// The last talker's object, or null.
dcb* von_LastTalker();
void von_SelectPlayer(dcb* object);
