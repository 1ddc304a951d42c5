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

// The death and hit bookkeeping of the server (noted): a hit between two objects
// credited to the statistics, a player's organic killed, a downed player reached by a
// medic (the server revives him and marks him saved).
void server_CreditHit(dcb* victim, dcb* attacker);
void server_KillOrganic(dcb* organic);
void server_MedicArrived(dcb* downed, dcb* medic);
