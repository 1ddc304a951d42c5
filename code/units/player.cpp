// The local player's record.
#include "units/player.h"

PlayerState player_State;
