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

// The object queries (gathering, line clear, rays) are the world's own.
#include "world/collide.h"
// Empty hooks of the weapon actions: 0.
i32 objbehav_ReturnZeroA(ActionSlot* slot);
i32 objbehav_ReturnZeroB();

// The object workers that mission events and scripts act through, the scans and the
// carried objects are the world's own.
#include "world/dcb_work.h"
#include "world/dcb_scan.h"

// --- the mission start, frame and end of the world (noted in the call record until built) ---
// The rearm points are the world's own.
#include "world/farp.h"
// The ammunition definitions ("ammo.def"); 1 when loaded.
i32 ammodef_LoadFile(const char* name);
// --- what the soldiers and the test rounds call ---

// The first object in use of the table run with that network id (a player's number,
// else the object id); null.
dcb* dcb_FindInTableById(dcb* table, u32 count, u32 id);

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

