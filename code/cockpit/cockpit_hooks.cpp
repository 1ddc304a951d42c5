// Stand-ins for the cockpit: the switches the command line sets, kept for the HUD.
#include "cockpit/cockpit_hooks.h"

u32 hud_DisplayLevel = 3;
u32 hud_TargetDebug = 0;
dcb* hud_CurrentTarget = nullptr;
