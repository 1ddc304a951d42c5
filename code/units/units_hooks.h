// What the world needs of the vehicles, soldiers, weapons and AI, and what the weapons
// need of the parts of this subsystem not built yet. The stand-ins note their calls in
// the call record (world/hookrec.h). The weapon table, the weapon slots with their
// action functions and the animation maps are built: their headers come with this one.
#pragma once
#include "platform/types.h"
#include "render/model.h"
#include "units/animmap.h"
#include "units/charattr.h"
#include "units/player.h"
#include "units/weapon.h"
#include "units/wpnslots.h"
#include "world/action.h"

struct dcb;

// Removes the object from every AI block's target and assigned object.
void ai_ForgetTarget(dcb* object);

// The helicopter's fire function, a row of the action-function table.
i32 kstn_fire(ActionSlot* action, intptr_t value, dcb* object);

// What the helicopter calls of the world, cockpit and network not built yet (noted in
// the call record). The rearm points: the range ratio of the craft to the nearest one
// (4096 = at its range; the stand-in answers units_FarpRangeRatio), the nearest's
// number (-1 none), a rearm begun and ended. The chase camera's trail. The hover height
// of a craft. The kill message of the authority (kstn_IsAuthority: 1 in single player).
extern i32 units_FarpRangeRatio;
i32 farp_PlayerRangeRatio(dcb* object);
i32 farp_FindNearest(i32 x, i32 y, i32 z);
void farp_BeginRearm(dcb* object);
void farp_EndRearm(dcb* object);
void chasecam_RecordPosition(dcb* object);
i32 ai_HoverHeight(dcb* object, i32 mode);
void server_SendKillItem(dcb* object);
i32 kstn_IsAuthority();



// What the missiles need of the projectile code (the round's words and the ammunition's
// guidance keywords). The stand-ins read the round's launcher from `linked`, its
// ammunition from `ammoType`, its age in ticks from `waitTicks` and keep its round
// flags in `w52`; the turn rates, detection ranges and boresight answer 0 (the
// defaults), and the search answers the nearest other organic of another team within
// the heat range (noted).
dcb* rounds_Launcher(dcb* round);
i32 rounds_AmmoIndex(const dcb* round);
i32 rounds_Age(const dcb* round);
void rounds_SetFlags(dcb* round, u32 flags);
u32 rounds_Flags(const dcb* round);
i32 rounds_TurnPitch(i32 ammo);
i32 rounds_TurnYaw(i32 ammo);
i32 rounds_HeatRange(i32 ammo);
i32 rounds_RadarRange(i32 ammo);
u32 rounds_Boresight(i32 ammo);
dcb* rounds_SearchTarget(dcb* round, u32 queryFlags, i32 mode, i32 heatRange, i32 radarRange, u32 boresight, u32 team);
