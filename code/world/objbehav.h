// Object glue: lifts, foliage clusters, knock-away objects, the foliage explosion and
// the ground-vehicle behaviour set.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct CModel;
struct RModel;
struct dcb;

void ele0_Think(dcb* o, i32 event);
void ele0_MoveFn(dcb* o);
void tgrp_Init(dcb* o);
void tgrp_Think(dcb* o, i32 event);
// A cluster's matrices for game code: its placement with the scale, in every entry.
FixMatrix* tgrp_Transform(CModel* model, dcb* o, u32 unused);
// Draws one level of a cluster; in rotor wash its second node sways about its pivot.
i32 tgrp_Draw(RModel* level, u32 clipFlags, dcb* o, i32 levelIndex);
void wham_Init(dcb* o);
void wham_Think(dcb* o, i32 event);
void wham_Move(dcb* o);
void objbehav_FoliageExplosion(dcb* o);
// Before a draw: the AI's applied turret yaw and pitch (top 16 bits) go to the helicopter
// or the ground vehicle gun channels by its profile, its two ramps to the two special
// channels. Nothing without an AI block.
void objbehav_AimToCtrlRegs(dcb* o);
// The world update's per-tick effects after the fragments: the due AI messages are
// delivered, the water wakes age and the rotor wash sprays.
void objbehav_WorldEffectsTick();
// Mission start: the chase camera on the local player in the settings' camera mode with
// its default offsets (20 units, -10 and -5.625 degrees); the cut-scenes cleared, the
// mission's started, their clock reset and one step run.
void objbehav_InitPlayerCamera();
void objbehav_StartCutscenes();
// True for the player helicopter's models ("kestrin", "kestrin2"), without case.
bool objbehav_IsKestrinModel(const char* name);
// The ground-vehicle set: the path think and the drive (its turret following its aim);
// the muzzle point in the world; the turret's aim at a world point, relative to the
// hull and clamped to its limits (1 when the point lies within them); one shot at the
// target when it lies within them (1 when a round left); the best threat taken as target
// (null when none or the draw refused it); the sight check of the target every 193 ticks
// (state attribute 128 in sight, 64 the target destroyed).
void gveh_Think(dcb* o, i32 event);
void gveh_Move(dcb* o);
void gveh_MuzzlePoint(dcb* o, i32* out);
i32 gveh_AimAngles(dcb* o, const i32* target);
i32 gveh_FireAtTarget(dcb* o);
dcb* gveh_AcquireTarget(dcb* o);
void gveh_CheckTarget(dcb* o);

// The debug pages' lines: the AI's of an object; the local player helicopter's weapon
// page (nothing when the local player flies none).
void objbehav_AiDebugText(dcb* o, char** lines, i32* width, i32* count);
void objbehav_WeaponDebugText();
// Shows a value as a score marker at a position (16.16) for a while: an entry of the
// renderer's hit-value marker list, nothing when that list is full.
void objbehav_AddScoreMarker(i32 value, const i32* position, i32 size);
// What the round and hit code reaches through the glue.
struct SegmentTest;
i32 objbehav_HitObject(dcb* round, dcb* o, SegmentTest* seg);
i32 objbehav_HitTestObjects(dcb* table, u32 count, SegmentTest* seg, i32 eitherSide);
// The terrain's mission streaming: the server's next record (room bytes, from entry
// *next), a client's received record.
i32 objbehav_TerrainQueryA(u8* out, u32 room, i32* next, u32* length);
i32 objbehav_TerrainQueryB(const u8* record, u32 length);

// The most model handles a foliage cluster keeps.
constexpr i32 TGRP_MODELS = 6;  // dcb::clusterModels
