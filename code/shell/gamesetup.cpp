// The game set-up record.
#include "shell/gamesetup.h"

GameSetupRecord GameSetup;
