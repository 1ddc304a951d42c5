// What the rest of the game needs of the network subsystem before it is built.
#pragma once
#include "platform/types.h"

// Writes "punt.log" with the players the game server punted in this session.
void server_WritePuntLog();

// The voice layer's "voice on" switch (starts at 1); while it is 0 the voice functions
// do nothing. Set through von_SetEnabled.
extern i32 von_VoiceOn;
