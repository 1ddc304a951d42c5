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
// {x, y, z, yaw, pitch, roll}. Noted with the weapon number; the last record is kept.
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

// The server's frame, once per unpaused game tick in every game: until the server is
// built it runs only the world's share, an eighth of the mission events every frame
// and the groups' living counts every 63rd.
void server_Frame();

// A dialogue line played on the host, for the network players (its name cut to 7
// characters).
void server_SendPlayDialogLine(const char* name, i32 line);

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
