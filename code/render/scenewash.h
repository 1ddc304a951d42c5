// Rotor-wash volumes: every helicopter keeps one volume under its rotor. Every tick the
// registry sprays dust or water where the downwash meets the ground or the water and
// rings the water surface; particles, trees and soldiers ask it how the wash pushes them.
// All of it follows the rotor wash setting. A handle is index | 0x8000; 0 is none.
#pragma once
#include "platform/types.h"

struct dcb;

constexpr i32 SCENE_WASH_VOLUMES = 153;
constexpr i32 SCENE_WASH_FAINT = 0x2000;  // a volume below this strength is ignored

struct WashVolume {
    dcb* owner;
    i32 stamp;  // game tick of the last registration or update
    i32 boxMin[3], boxMax[3];
    i32 centre[3];
    i32 matrix[16];  // the owner's FixMatrix words
    i32 radius, reach, influence, heightReach;
    i32 strength;  // 1.0 = 0x10000
};

extern WashVolume scene_WashVolumes[SCENE_WASH_VOLUMES];
extern i32 scene_WashCount;
extern i32 scene_WashSpraying;
// The wash's dust and water spray effects (the environment's; 0 = none).
extern i32 scene_WashDustEffect;
extern i32 scene_WashWaterEffect;

void scene_ClearWashVolumes();
// A record for the owner: its own again when it has one, else a new one; when the table
// is full a faded record is taken over. 0 when none can be had (the craft has no wash).
i32 scene_AddWashVolume(dcb* owner, i32 radius, i32 reach, i32 strength);
void scene_UpdateWashVolume(i32 handle, dcb* owner, const i32* matrix, i32 heightReach, i32 strength);
void scene_WashSpray();
i32 scene_QueryWash(const i32* point, i32* strength, i32* direction);
void scene_WashPushParticle(i32 handle, i32* position, i32* velocity);
i32 scene_FindWashVolume(const i32* point);
WashVolume* scene_FindWashNear(const i32* point, i32 range);
void scene_WashPushObject(i32 handle, const i32* point, i32* vector, i32* magnitude);
// The spray a volume of that strength makes at that distance from the camera (the
// larger plus half the smaller horizontal distance, 16.16): thinned beyond 32 units.
i32 scene_WashSprayShare(i32 strength, i64 distance);
// The down vector of a volume (16.16).
void scene_WashDown(const WashVolume* v, i32* down);
