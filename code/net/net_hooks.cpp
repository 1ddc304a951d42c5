// Stand-ins for the network subsystem: no session exists yet, so nobody was punted.
#include "net/net_hooks.h"

i32 von_VoiceOn = 1;

void server_WritePuntLog() {}
