// The think functions of the ground-object classes (buildings, cranes, towers, trees,
// doors, flags, explosive objects, ambient sound emitters, the locomotive and the
// soldiers) and the operations they share. Each follows the think contract: called with
// an event code, it acts mostly where this process runs the server, and sets its think
// timer before it returns.
#pragma once
#include "platform/types.h"

struct dcb;

// Think events.
constexpr i32 OBJEV_TICK = 0;
constexpr i32 OBJEV_HIT = 1;
constexpr i32 OBJEV_BLAST = 2;
constexpr i32 OBJEV_STAB = 3;
constexpr i32 OBJEV_KILLED = 4;  // destroyed on the server: show it only
constexpr i32 OBJEV_TOUCH = 6;
constexpr i32 OBJEV_OPEN_ALL = 7;
constexpr i32 OBJEV_CLOSE_ALL = 8;

// The most tower sections (the fallen-sections word has a bit for each).
constexpr i32 OBJCLASS_TOWER_SECTIONS = 31;

// The common death steps.
void objclass_DeathSound(dcb* object);
void objclass_DeathParticles(dcb* object);
void objclass_Stamp(dcb* object);
void objclass_KillItem(dcb* object, i32 kind);
void objclass_Objective(dcb* object);
// The interrupt sound (or the second) 4 units above the object.
void objclass_InterruptSound(dcb* object, i32 second);
bool objclass_Authority();

// The object's goal from its state block: 1 with heading and distance (16.16) to it, the
// radius within which it counts as reached and, for a waypoint, the marker's heading;
// 0 without a goal (outputs 0). Goal 1 aims at the path's current waypoint; 3 at the
// followed object while it still has the remembered object id (the waypoint word); 5
// and 7 at the goal object; 6 holds where it is.
i32 objclass_GetGoalVector(dcb* object, u32* heading, i32* distance, i32* radius, u32* waypointHeading);
void objclass_PlayerTimers(dcb* object, i32 ticks);
void objclass_SpawnPartFlames(dcb* object, i32 part);
void objclass_SpawnPartFlamesSparse(dcb* object, i32 part, i32 step);
void objclass_TreeFallPieces(dcb* tree, i32 part);
void objclass_DestroyTree(dcb* tree);
// The footprint points of a building's death effect: the sides of the rectangle in n
// steps each (n = side / 6 units, at least 2), in model space at height 0; how many were
// written (at most `most`).
i32 objclass_FootprintPoints(i32 minX, i32 minY, i32 maxX, i32 maxY, i32 (*out)[3], i32 most);
dcb* objclass_DropTowerSection(dcb* tower, i32 section, const void* hit);
void objclass_SetTeamOrder(dcb* soldier, i32 order);

void bld2_Think(dcb* o, i32 event);
void cran_Think(dcb* o, i32 event);
void towr_Think(dcb* o, i32 event);
void door_Think(dcb* o, i32 event);
void target_Think(dcb* o, i32 event);
void ibom_Think(dcb* o, i32 event);
void flag_Think(dcb* o, i32 event);
void gnrl_Think(dcb* o, i32 event);
void gnl2_Think(dcb* o, i32 event);
void brrl_Think(dcb* o, i32 event);
void clay_Think(dcb* o, i32 event);
void cly2_Think(dcb* o, i32 event);
void schg_Think(dcb* o, i32 event);
void dec0_Think(dcb* o, i32 event);
void smok_Think(dcb* o, i32 event);
void snd0_Think(dcb* o, i32 event);
void snd1_Think(dcb* o, i32 event);
void snd2_Think(dcb* o, i32 event);
void snd3_Think(dcb* o, i32 event);
void tree_Think(dcb* o, i32 event);
void loco_Think(dcb* o, i32 event);
void org0_Think(dcb* o, i32 event);
void org0_Init(dcb* o);
void plyr_Think(dcb* o, i32 event);
