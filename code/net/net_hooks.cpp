// Stand-ins for the network subsystem: no session exists yet, so there is nothing to
// set up, close or report.
#include "net/net_hooks.h"

#include "core/util.h"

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
