// The scans the AI and the classes use to find threats, teammates and triggers; the
// emplaced-weapon and carried-item links; restart, return home, the sound listener,
// support below an object and a clear heading to walk.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct dcb;

// Threat scoring over the organics: the best target or null; the score and the nearest
// human player's distance in the cone (16.16, 1024 units when none).
dcb* dcb_ScoreThreats(dcb* scanner, i32* score, i32* nearestPlayer);
dcb* dcb_ScoreThreatsSimple(dcb* scanner, i32* score);
// 1 when a soldier or a moving vehicle is in front of the claymore.
i32 dcb_ClaymoreTriggered(dcb* claymore);
dcb* dcb_FindOrganicAlongView(dcb* object, i32 range);
dcb* dcb_FindTeammateAlongView(dcb* object, i32 range, i32 tolerance);
dcb* dcb_FindOrganicAlongLine(dcb* object, i32 range, i32 tolerance);
// Shares the object's target with its squad: the last result (1, 2 or 3), 0 for none.
i32 dcb_ShareTargetWithSquad(dcb* object);
// 0 when another organic stands within 2 units on every axis, else 1.
i32 dcb_NoOrganicNear(dcb* object);

// Emplaced weapons (items whose definition has attribute EWeap).
void dcb_ManEmplacedWeapon(dcb* soldier, dcb* weapon);
void dcb_PlaceGunner(dcb* soldier, dcb* weapon);
void dcb_ManNearestEmplacedWeapon(dcb* soldier);
// The aim record is the round's placement {x, y, z, heading, pitch, roll}.
i32 dcb_FireEmplacedWeapon(dcb* gunner, const Placement* aim);
void dcb_FireBurstRound(dcb* gunner, const Placement* aim, dcb* weapon, i32 burst);
void dcb_FireMannedWeapon(dcb* soldier);
void dcb_FireWeaponObject(dcb* weapon);

// Carried objects and powerups.
void dcb_PickUpPowerup(dcb* organic, dcb* powerup);
void dcb_PickUpCarriedItem(dcb* organic, dcb* item);
void dcb_DropCarriedItem(dcb* carrier);
// 1 while the item is away from its home position.
i32 dcb_IsAwayFromHome(const dcb* item);

// Other per-object services.
void dcb_ResetOnRestart(dcb* object, i32 code);
// 1 when it moved.
i32 dcb_ReturnToHome(dcb* object);
void dcb_UpdateListener();
i32 dcb_FindSupport(dcb* object);
i32 dcb_FindSupportBelow(dcb* object);
u32 dcb_FindClearHeading(dcb* object);

// While set the listener follows this placement (a camera override) instead of the
// local player's object.
extern u32 dcb_ListenerOverride;
extern Placement dcb_ListenerOverridePlace;
