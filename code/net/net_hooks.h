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
