// Stand-ins for the network subsystem: no session exists yet, so there is nothing to
// set up, close or report.
#include "net/net_hooks.h"

u32 netmsg_LogFlag = 0;
u32 client_SaveScoresFlag = 0;
i32 von_VoiceOn = 1;

void netmsg_SortTypeTable() {}

void server_Start() {}

void client_Reset() {}

void server_StartupHook() {}

i32 server_InitStub() { return 0; }

void server_LoadTeamNames() {}

void netprov_Close() {}

void server_WriteBannedList() {}

void server_WritePuntLog() {}
