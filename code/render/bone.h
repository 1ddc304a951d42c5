// Bone players: one per animated object or weapon. A player plays one bones file on
// channel 1, or cross-fades from channel 1 to a file blended in on channel 2, one step a
// game tick; its pose is evaluated into one 4x4 float matrix per bone through a work
// area shared by every player (so poses are computed one at a time, on the main thread).
#pragma once
#include "core/fmat.h"
#include "core/quat.h"
#include "platform/types.h"
#include "render/bonefile.h"

// Channel state bits: the low 16 are play flags (bit 0 loop).
constexpr u32 BONE_PLAY_FLAGS = 0xFFFF;
constexpr u32 BONE_LOOP = 0x1;
constexpr u32 BONE_OWN_FLAGS = 0x1000;   // take the animation's own play flags
constexpr u32 BONE_FINISHED = 0x10000;
// A non-looping channel stops here.
constexpr f32 BONE_END_POSITION = 0.999f;

struct BoneChannelState {
    const BonesFile* anim;  // null: empty
    f32 position;           // 0 to just below 1 over the animation
    f32 step;               // added each tick
    u32 state;
};

struct BonePlayer {
    BoneChannelState channel[2];  // [1]: the animation being blended in
    i32 blendTicks;
    f32 blend;      // weight of channel 2, 0 to 1
    f32 blendStep;  // 1 / the blend's ticks
    const BonesFile* skeleton;  // whose bone set-up is posed instead of channel 1's
    const BoneEventEntry* event;  // the event entry of the last recomputation
};

// A bone's entry of the work area: its rotation and position.
struct BoneWork {
    FloatMatrix3 rotation;
    f32 position[3];
};
static_assert(sizeof(BoneWork) == 48, "48 bytes a bone");

// The work area for that many bones (tag "bone.cpp ln: 102") and the ticks a second that
// the players advance at: 0, or -1 without memory. A second call replaces the first.
i32 bone_AllocBones(i32 capacity, i32 ticksPerSecond);
void bone_FreeBones();
// The work area and its capacity (0 when there is none).
BoneWork* bone_WorkArea();
i32 bone_WorkCapacity();
// The work entry of a bone record of the file, or null.
BoneWork* bone_WorkMatrix(const BonesFile* file, const BoneRecord* bone);

void bone_ResetPlayer(BonePlayer* player);
// Channel 1 or 2 plays the animation from its start: state = the animation's own play
// flags when flags has BONE_OWN_FLAGS, else flags (low 16 bits); the step is frame rate /
// ticks a second / frame count. Nothing for a channel other than 1 or 2.
void bone_SetAnimation(BonePlayer* player, i32 channel, const BonesFile* anim, u32 flags);
void bone_SetChannel1(BonePlayer* player, const BonesFile* anim, u32 flags);
// Channel 2 takes the animation and the blend runs over ticks (at least 1) from weight 0.
// Nothing without a player or an animation.
void bone_BlendToAnimation(BonePlayer* player, const BonesFile* anim, i32 ticks, u32 flags);
// One tick; at the end of a blend channel 2 becomes channel 1.
void bone_Advance(BonePlayer* player);
// The motion at the current position, mixed by the blend weight while blending (the
// word from channel 1); a finished channel gives 0 for f0, f8 and the word.
void bone_GetFrameMotion(const BonePlayer* player, BoneMotion* out);
// The pose: one matrix per bone of the skeleton (the override's, else channel 1's), at
// most the work area's capacity and `room` of them into out; the number written.
i32 bone_GetBoneMatrices(const BonePlayer* player, FloatMatrix* out, i32 room);
// The previous override.
const BonesFile* bone_SetOverrideSkeleton(BonePlayer* player, const BonesFile* skeleton);
// Drops the channel's play flags (a looping animation ends at its cycle's end).
void bone_ClearFrame(BoneChannelState* channel);
// Clears bits 0-11 and 13-15 of the state and sets BONE_OWN_FLAGS.
void bone_SetDefaultFrame(BoneChannelState* channel);
bool bone_IsFinished(const BoneChannelState* channel);
// The channel that is playing: channel 2 while blending, else channel 1.
BoneChannelState* bone_ActiveChannel(BonePlayer* player);
// The file's first and last event entries (null when it has none).
const BoneEventEntry* bone_FirstEvent(const BonesFile* file);
const BoneEventEntry* bone_LastEvent(const BonesFile* file);
// Channel 1 back to position 0 (play flags kept), channel 2 emptied.
void bone_ResetChannel(BonePlayer* player);
// The work positions from the hierarchy: a bone with a parent takes its offset turned by
// the parent's work rotation plus the parent's work position, any other its offset.
void bone_HierarchyPositions(const BonePlayer* player);
// When the active channel's event entry differs from the stored one, calls back once per
// id of the new entry and stores it.
void bone_DispatchEvents(BonePlayer* player, void (*callback)(u32 id, void* context), void* context);
