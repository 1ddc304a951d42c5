// The object draw passes: the small list then the people list, and the buildings, each
// object with its lights, and scene_DrawObject's model choice (intact, husk, the two
// husks of a collapsing object), level of detail from its size on screen and the item's
// draw handler. Main thread only, inside the scene render.
#pragma once
#include "platform/types.h"

struct dcb;
struct ModelHeader;
struct RenderListEntry;

// Below this projected size (16.16 pixels, after the LOD size scale) nothing is drawn.
constexpr i32 SCENE_MIN_PIXELS = 0xC000;

extern i32 scene_ForcedLevel;  // 0 automatic, 1..4 level + 1
extern f32 scene_LodBlend;

void scene_DrawSmallObjects();
void scene_DrawBigObjects();
void scene_DrawObject(dcb* object, i32 radius, i32 clip);
void scene_DrawHuskReplacement(dcb* object, i32 radius, i32 clip);
// The collapse progress (unclamped) after setting the destroy channels.
f32 scene_AnimateDestroy(dcb* object);
// The level a model is drawn at for a projected radius (16.16 pixels, before the LOD
// size scale), -1 when it is too small; the blend is left in scene_LodBlend.
i32 scene_ChooseLevel(const ModelHeader* model, i32 radius);
void scene_DrawMirrorPlayer(u32 a, u32 b);
void scene_DrawDistantPerson(const RenderListEntry* entry);
void scene_ForceLod(i32 level);
f32 scene_GetLodBlend();
i32 scene_ReturnOne();
void scene_DebugListHooks();
void scene_DebugListHooks2();
void scene_DebugHookA(dcb* object, i32 radius);
void scene_DebugHookB(dcb* object, i32 radius);
