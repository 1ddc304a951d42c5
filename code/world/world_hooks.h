// The world's own later parts, as far as the start-up, the shutdown and the parts built
// so far call them.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"
#include "world/alert.h"
#include "world/ammodef.h"
#include "world/explode.h"
#include "world/frag.h"
#include "world/world.h"

struct dcb;
struct ActionSlot;
struct SndTrigSet;

// Saved missions: the save and load commands and the header the front end lists.
#include "world/savegame.h"
// The ammunition definitions (world/ammodef.h), the alert zones (world/alert.h) and the
// explosions (world/explode.h) are the world's own.

// Whether the line between two points is clear for the two objects (the object
// queries); until they are built, the sight check's answer (clear, or clear with water).
i32 collide_LineClear(const i32* a, const i32* b, dcb* objectA, dcb* objectB);
// Empty hooks of the weapon actions: 0.
i32 objbehav_ReturnZeroA(ActionSlot* slot);
i32 objbehav_ReturnZeroB();
// Drops the item the object carries. Until carried items are handled, the carrier only
// lets go of it.
void dcb_DropCarriedItem(dcb* carrier);

// --- the object workers that mission events and scripts act through ---
// They find objects by id or group and change them, or answer a question about them.
// Until they are built each call is noted in the call record: the actions do nothing
// and the questions answer 0.
struct MissionTrigger;
struct MissionAction;

void dcb_GroupFollowPath(i32 group, i32 path);
void dcb_ObjectFollowPath(i32 id, i32 path);
void dcb_KillGroup(i32 group);
// The first live soldier of the object's team (or of no team), not the object itself,
// along its view line within the range (16.16); null when none.
dcb* dcb_FindOrganicAlongView(dcb* object, i32 range);
void dcb_KillObject(i32 id);
void dcb_DeleteGroup(i32 group);
void dcb_DeleteObject(i32 id);
void dcb_SetGroupSpeed(i32 group, i32 kmh);
void dcb_SetObjectSpeed(i32 id, i32 kmh);
void dcb_SetGroupTeam(i32 group, i32 team);
void dcb_SetObjectTeam(i32 id, i32 team);
void dcb_RenumberGroup(i32 group, i32 newGroup);
void dcb_SetObjectGroup(i32 id, i32 group);
void dcb_MoveGroupToMarker(i32 group, i32 marker);
void dcb_MoveObjectToMarker(i32 id, i32 marker);
void dcb_ApplyGroupAttribute(const MissionAction* action);
void dcb_ApplyAreaAttribute(const MissionAction* action);
void dcb_ApplyObjectAttribute(const MissionAction* action);
i32 dcb_GroupInMarkerBox(const MissionTrigger* trigger);
i32 dcb_ObjectInMarkerBox(const MissionTrigger* trigger);
i32 dcb_GroupCarriesGroup(i32 group, i32 carried);
i32 dcb_ObjectCarriesGroup(i32 id, i32 group);
i32 dcb_ObjectHitPointsAtLeast(i32 id, i32 value);
i32 dcb_ObjectHitPointsBelow(i32 id, i32 value);
i32 dcb_ObjectUndamaged(i32 id);
i32 dcb_ObjectAlive(i32 id);
i32 dcb_ObjectAlertIs(i32 id, i32 state);

// --- the mission start, frame and end of the world (noted in the call record until built) ---
void farp_Init();
void farp_LoadIcons();
void farp_Shutdown();
// The ammunition definitions ("ammo.def"); 1 when loaded.
i32 ammodef_LoadFile(const char* name);
// --- what the soldiers and the test rounds call ---

// The first object in use of the table run with that network id (a player's number,
// else the object id); null.
dcb* dcb_FindInTableById(dcb* table, u32 count, u32 id);

// The objects workers the soldiers call (noted): an emplaced weapon manned, a powerup
// or a carried item (flag) picked up, a flag sent home, a gunner placed on its weapon.
void dcb_ManEmplacedWeapon(dcb* soldier, dcb* weapon);
void dcb_PickUpPowerup(dcb* soldier, dcb* powerup);
void dcb_PickUpCarriedItem(dcb* soldier, dcb* item);
// 1 while the item is away from its home position.
i32 dcb_IsAwayFromHome(const dcb* item);
void dcb_ReturnToHome(dcb* item);
void dcb_PlaceGunner(dcb* gunner, dcb* weapon);
// The nearest enemy of the object within the reach that a query of the kind (7 soldiers,
// 8 missiles, 9 aircraft too) finds along its view; null. The stand-in looks at the
// organics and items of another team that are neither good nor evil alike.
dcb* collide_GatherNearSegment(dcb* object, u32 kind, i32 reach);
// The vector (16.16) from the object to its path goal: 1, or 0 without one. A waypoint
// reached (within its radius) advances the path; the last one ends it, or restarts a
// looping path (flag bit 1).
i32 objclass_GetGoalVector(dcb* object, i32* dx, i32* dy);
// 1 when soldiers stand in front of the claymore so that it goes off (the threat scans);
// until they are built, 0.
i32 dcb_ClaymoreTriggered(dcb* claymore);
// Every object in use inside the box (bounds included) gets 0 hit points (a destroyed
// building's box kill); noted until the rearm points and their box kill are built.
void server_ZeroHitPointsInBox(i32 minX, i32 minY, i32 minZ, i32 maxX, i32 maxY, i32 maxZ);
// While set the world stands still (a pause of the simulation).
extern u32 world_Frozen;
// --- what the in-game input needs (noted in the call record) ---

// Offers a game command to the rearm screen, then to the cut-scene player: 1 when taken.
i32 objbehav_FilterGameCommand(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse);

// The flying fragments: culled for the view, then drawn (stand-ins: there are none).
void frag_CullVisible();
void frag_DrawVisible();
