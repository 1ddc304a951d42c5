// Soldiers ("organics", item kind person) and their movement: the move functions org0,
// org1 (computer-controlled) and org2 (player-controlled); their collisions with
// buildings, vehicles and objects through the hulls of those objects' models; their
// ground, which includes standing on objects; touching items (powerups, traps, flags);
// the shared neighbour lists that keep these tests small; and a few geometric services
// other code uses (spheres against a model, the ground slope under a vehicle, a named
// model point in the world, the mover of loose items). Main thread, inside the world
// update, once per tick and object.
#pragma once
#include "platform/types.h"

struct dcb;

constexpr u32 ORGANIC_NEIGHBOURS = 2000;
// The column probe's points at most.
constexpr i32 ORGANIC_COLUMN_POINTS = 33;

// Object flags of the soldier code.
constexpr u32 ORG_AIRBORNE = 0x2000;
constexpr u32 ORG_SWIMMING = 0x20000;
constexpr u32 ORG_SLIDING = 0x40000;
constexpr u32 ORG_LADDER = 0x400000;
constexpr u32 ORG_HULL6 = 0x1000000;
constexpr u32 ORG_NO_TERRAIN = 0x20000000;  // rests on another object: no terrain height
constexpr u32 ORG_IN_ZONE = 0x40000000;
// Hull kinds (a model's hull kind word) and the bits they report.
constexpr u32 HULL_SOLID = 1;
constexpr u32 HULL_LADDER = 4;
constexpr u32 HULLBIT_LADDER = 1;
constexpr u32 HULLBIT_KIND6 = 4;
constexpr u32 HULLBIT_EMPLACED = 8;
constexpr u32 HULLBIT_KIND8 = 16;
constexpr u32 HULLBIT_TRIGGER = 32;
// Separation of two soldiers, 16.16.
constexpr i32 ORG_SEPARATION = 61440;
// Animation slots the movement plays.
constexpr i32 ORGANIM_STAND = 1;
constexpr i32 ORGANIM_IDLE = 2;
constexpr i32 ORGANIM_SIT = 3;
constexpr i32 ORGANIM_PRONE_STILL = 11;
constexpr i32 ORGANIM_JUMP = 12;
constexpr i32 ORGANIM_FALL = 13;
constexpr i32 ORGANIM_AIM = 19;
constexpr i32 ORGANIM_LADDER_STILL = 33;
constexpr i32 ORGANIM_LADDER_UP = 34;
constexpr i32 ORGANIM_WALK = 37;
constexpr i32 ORGANIM_CROUCH_WALK = 64;
constexpr i32 ORGANIM_PRONE_WALK = 72;

// The shared list: references to decorations and items, each organic and item holding
// its run of it.
extern dcb* organic_NeighbourList[ORGANIC_NEIGHBOURS];
extern u32 organic_NeighbourCount;
// "AI_SMALLARMS", "SMALLARMS", "AI_LAW", "AI_STINGER" (0 when absent).
extern i32 organic_AmmoIds[4];
// The local player's zone word (the nodes of zone hulls it is inside).
extern u32 organic_PlayerZoneBits;
// The view bob offset of the local player, 16.16.
extern i32 organic_ViewBob;

void organic_LookupAmmoIds();
// Rebuilds every list (mission start, every tick, a restart), through a grid of cells;
// the plain form passes over the tables for every object and gives the same lists.
void organic_UpdateNeighbourLists();
void organic_UpdateNeighbourListsPlain();
void organic_GatherNeighbours(dcb* object);

void org0(dcb* object);
void org1(dcb* object);
void org2(dcb* object);

i32 organic_ResolveCollisions(dcb* object, i32 heightOffset);
i32 organic_GroundHeight(dcb* object, i32 dx, i32 dy, i32 top, i32 step, i32 any);
void organic_TouchItem(dcb* organic, dcb* item);
// A zone box of kind 3 reached: the mission it names (8 characters of its value and extra
// words, ".bms" added) becomes the next one and the mission ends into it (game state 8).
// 0, and nothing changed, for an empty name or one with other than letters, digits, '_'
// and '-'.
struct MissionBox;
i32 organic_ZoneNextMission(const MissionBox& box);

// Spheres (centres in world space, radii, 16.16) against the object's model hulls: 1
// when a solid hull was penetrated; push receives the world push out of the solids,
// bits the hull bits of the other kinds touched.
i32 organic_SpheresVsModel(const i32 (*centres)[3], const i32* radii, i32 count, dcb* object, i32* push, u32* bits);
i32 organic_SpheresVsModelSolid(const i32 (*centres)[3], const i32* radii, i32 count, dcb* object, i32* push);
void organic_SpheresTouchZones(const i32 (*centres)[3], const i32* radii, i32 count, dcb* object);
// A column of points (top first, step apart) against the object's solid hulls: 1 and
// the highest surface met.
i32 organic_ColumnVsModel(const i32 (*points)[3], i32 step, i32 count, dcb* object, i32* surface);

void organic_PlayerLook();
void organic_UpdateViewBob();
void organic_MoveLooseItem(dcb* item);
i32 organic_GroundSlope(dcb* object, i32* pitchSlope, i32* rollSlope);
void organic_NamedPointWorld(dcb* object, const char* name, i32* x, i32* y, i32* z);
dcb* organic_SpotEnemies(dcb* organic, i32 range);
i32 organic_IsMoving(const dcb* object);
// Reflects a loose item's velocity off a hull plane's normal (16.16); without a normal the
// horizontal velocity reverses.
void organic_ReflectVelocity(i32* velocity, const i32* normal);
