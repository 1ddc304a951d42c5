// Bone players: one animation playing, or a cross-fade from one to another, advanced one
// step a game tick, and the pose of the current positions as one matrix a bone. The
// module keeps one shared work area of bone rotations and positions, so poses are
// computed one at a time.
#pragma once
#include "core/fmat.h"
#include "platform/types.h"
#include "render/bonefile.h"

constexpr u32 BONE_LOOP = 0x1;
constexpr u32 BONE_OWN_FLAGS = 0x1000;   // take the animation's own play flags
constexpr u32 BONE_FINISHED = 0x10000;

struct BoneChannel {
    BonesFile* anim;
    f32 position;  // 0 to just below 1 over the animation
    f32 step;      // added each tick
    u32 state;     // low 16 bits play flags, BONE_OWN_FLAGS, BONE_FINISHED
};

struct BonePlayer {
    BoneChannel ch1;
    BoneChannel ch2;  // the animation being blended in (none: no blend)
    i32 blendTicks;
    f32 blendFactor;  // weight of channel 2
    f32 blendStep;
    BonesFile* skeleton;  // whose bone set-up is used instead of channel 1's
    const u8* event;      // the event entry of the last tick
};

// The work area: capacity bones (the pose of a file with more bones stops there).
void bone_AllocBones(u32 capacity, f32 ticksPerSecond);
void bone_FreeBones();
u32 bone_Capacity();

void bone_ResetPlayer(BonePlayer* p);
// Channel 1 or 2 plays the animation from its start.
void bone_SetAnimation(BonePlayer* p, i32 channel, BonesFile* anim, u32 flags);
void bone_SetAnimation1(BonePlayer* p, BonesFile* anim, u32 flags);
void bone_BlendToAnimation(BonePlayer* p, BonesFile* anim, i32 ticks, u32 flags);
void bone_Advance(BonePlayer* p);
BoneMotion bone_GetFrameMotion(const BonePlayer* p);
// One 4x4 matrix a bone of the skeleton, at most bone_Capacity(); the number written.
u32 bone_GetBoneMatrices(const BonePlayer* p, FloatMatrix* out);
BonesFile* bone_SetOverrideSkeleton(BonePlayer* p, BonesFile* skeleton);
void bone_ClearFrame(BoneChannel* c);
void bone_SetDefaultFrame(BoneChannel* c);
bool bone_Finished(const BoneChannel* c);
const u8* bone_FirstEvent(const BonePlayer* p);
const u8* bone_LastEvent(const BonePlayer* p);
// The work rotation and position of a bone (after a pose), or null past the area.
const f32* bone_WorkMatrix(u32 bone);
void bone_ResetChannel(BonePlayer* p);
// The bones' positions down the hierarchy into the work area.
void bone_HierarchyPositions(const BonePlayer* p);
// Calls back with each event id of a new event entry of the active channel.
void bone_DispatchEvents(BonePlayer* p, void (*callback)(BonePlayer*, u16));
