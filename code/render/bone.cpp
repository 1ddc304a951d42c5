// Bone players and the shared work area.
#include "render/bone.h"

#include <cmath>
#include <cstring>

#include "core/mem.h"

namespace {

// Advances two-channel animation players and turns their positions into bone matrices, frame
// motion and event callbacks. Starting an animation fixes its step from the tick rate given to
// bone_AllocBones, so that call comes first; bone_Advance then moves the channels once a tick, and
// the pose, motion and event calls work from the positions it left. Poses pass through one work
// area shared by the players, so its contents come from whichever was posed last. Players hold
// bare pointers into bones files, which must outlive that use.
BoneWork* g_work = nullptr;
i32 g_capacity = 0;
// Set by a successful bone_AllocBones and left as it is by bone_FreeBones.
f32 g_ticksPerSecond = 0.0f;

// A position's frame index within n steps of `per` frames, held inside the file's frames.
u32 indexAt(f32 position, i32 frames, u32 per) {
    // With position 0.55, 40 frames and 8 frames a step, t is 2.75 and the index 2.
    f32 t = position * static_cast<f32>(frames) / static_cast<f32>(per);
    // Written as a negated test so that NaN also gives 0.
    if (!(t > 0.0f)) return 0;
    // The largest float below 2^32; from there on the cast is avoided, and the huge index fails
    // the callers' count checks.
    if (t >= 4294967040.0f) return 0xFFFFFFFFu;
    return static_cast<u32>(t);
}

const BoneEventEntry* eventOf(const BoneChannelState& c) {
    const BonesFile* a = c.anim;
    // framesPerEvent is a divisor in indexAt, so 0 must end here.
    if (!a || !a->framesPerEvent || !a->eventCount) return nullptr;
    u32 i = indexAt(c.position, a->frameCount, a->framesPerEvent);
    return i < a->eventCount ? &a->events[i] : nullptr;
}

bool blending(const BonePlayer* p) { return p->channel[1].anim != nullptr; }

// Stores the current entry without calling back, so bone_DispatchEvents reports nothing until the
// active channel reaches a different entry.
void recomputeEvent(BonePlayer* p) { p->event = eventOf(p->channel[blending(p) ? 1 : 0]); }

void advanceChannel(BoneChannelState* c) {
    if (!c->anim || (c->state & BONE_FINISHED)) return;
    c->position += c->step;
    if (c->position >= 1.0f) {
        if (c->state & BONE_LOOP) {
            // One cycle back, also when a step runs past several.
            c->position -= std::floor(c->position);
        } else {
            // The finished bit stops further advances until the channel is started again or
            // bone_ResetChannel clears it. The end position lies below 1, so a frame index taken
            // from it stays inside the animation.
            c->state |= BONE_FINISHED;
            c->position = BONE_END_POSITION;
        }
    }
}

void startChannel(BoneChannelState* c, const BonesFile* anim, u32 flags) {
    c->anim = anim;
    c->state = (flags & BONE_OWN_FLAGS ? (anim ? anim->flags : 0) : flags) & BONE_PLAY_FLAGS;
    c->position = 0.0f;
    c->step = 0.0f;
    // 60 frames at rate 15 with 30 ticks a second give 15 / 30 / 60 = 1/120, so the animation
    // lasts 120 ticks. Without a tick rate the step stays 0 and the channel holds its start.
    if (anim && g_ticksPerSecond > 0.0f && anim->frameCount > 0)
        c->step = static_cast<f32>(anim->frameRate) / g_ticksPerSecond / static_cast<f32>(anim->frameCount);
}

// The rotation of a bone at a position; false past the last key (the bone keeps its pose).
bool rotationAt(const BonesFile* a, u32 bone, f32 position, Quat* out) {
    if (!a || bone >= a->boneCount) return false;
    const BoneChannel& ch = a->channels[bone];
    // Durations count frames, so the keys are walked until their running sum reaches the target.
    // Durations 10, 20, 10 over 40 frames at position 0.5: the target is 20, key 1 covers 10 to
    // 30, and the result lies halfway between keys 1 and 2.
    const f32 target = position * static_cast<f32>(a->frameCount);
    f32 end = 0.0f;
    for (i32 k = 0; k < ch.keyCount; ++k) {
        const f32 start = end;
        end += static_cast<f32>(ch.durations[k]);
        if (end >= target) {
            // The last key has no successor and turns towards itself, which holds it.
            const i32 next = k + 1 < ch.keyCount ? k + 1 : k;
            const f32 d = static_cast<f32>(ch.durations[k]);
            quat_Slerp(&ch.keys[k], &ch.keys[next], d > 0.0f ? (target - start) / d : 0.0f, out);
            return true;
        }
    }
    return false;
}

void motionOf(const BoneChannelState& c, BoneMotion* m) {
    *m = BoneMotion{};
    const BonesFile* a = c.anim;
    if (!a || !a->motionCount || !a->framesPerMotion) return;
    const f32 frames = c.position * static_cast<f32>(a->frameCount);
    u32 i = indexAt(c.position, a->frameCount, a->framesPerMotion);
    f32 fraction = 0.0f;
    if (i < a->motionCount) {
        // Frame 22 with 8 frames a record falls in record 2, at fraction (22 - 16) / 8 = 0.75.
        fraction = (frames - static_cast<f32>(i) * static_cast<f32>(a->framesPerMotion)) /
                   static_cast<f32>(a->framesPerMotion);
    } else {
        // Past the table the last record is used unmixed, since fraction is still 0.
        i = a->motionCount - 1;
    }
    const u32 j = i + 1 < a->motionCount ? i + 1 : i;
    const BoneMotion& r0 = a->motions[i];
    const BoneMotion& r1 = a->motions[j];
    const f32 k = 1.0f - fraction;
    m->f0 = k * r0.f0 + fraction * r1.f0;
    // The word is not a quantity to mix; it comes from the earlier record.
    m->word = r0.word;
    m->f8 = k * r0.f8 + fraction * r1.f8;
    m->f12 = k * r0.f12 + fraction * r1.f12;
    m->f16 = k * r0.f16 + fraction * r1.f16;
    // f12 and f16 keep their last values when the channel has finished.
    if (c.state & BONE_FINISHED) {
        m->f0 = 0.0f;
        m->f8 = 0.0f;
        m->word = 0;
    }
}

}  // namespace

i32 bone_AllocBones(i32 capacity, i32 ticksPerSecond) {
    // The old area goes first, so a failed call leaves none at all, not the previous one.
    bone_FreeBones();
    if (capacity < 1) return -1;
    g_work = static_cast<BoneWork*>(
        mem_GetMemEx(static_cast<u32>(capacity) * sizeof(BoneWork), 4, 0, "bone.cpp ln: 102"));
    if (!g_work) return -1;
    for (i32 i = 0; i < capacity; ++i) {
        fmat3_Identity(&g_work[i].rotation);
        memset(g_work[i].position, 0, sizeof g_work[i].position);
    }
    g_capacity = capacity;
    g_ticksPerSecond = static_cast<f32>(ticksPerSecond);
    return 0;
}

void bone_FreeBones() {
    if (g_work) mem_FreeMem(g_work);
    g_work = nullptr;
    g_capacity = 0;
}

BoneWork* bone_WorkArea() { return g_work; }

i32 bone_WorkCapacity() { return g_capacity; }

BoneWork* bone_WorkMatrix(const BonesFile* f, const BoneRecord* b) {
    // The pointer must lie inside this file's own record array; a record of another file gives
    // null.
    if (!f || !b || !g_work || b < f->bones || b >= f->bones + f->boneCount) return nullptr;
    i64 i = b - f->bones;
    return i < g_capacity ? &g_work[i] : nullptr;
}

void bone_ResetPlayer(BonePlayer* p) {
    if (p) memset(p, 0, sizeof *p);
}

void bone_SetAnimation(BonePlayer* p, i32 channel, const BonesFile* anim, u32 flags) {
    if (!p || channel < 1 || channel > 2) return;
    // Setting channel 2 here starts its animation but leaves the blend weight and tick count
    // alone: with a count of 0 the next bone_Advance moves it straight to channel 1. A null
    // animation on channel 2 drops a blend.
    startChannel(&p->channel[channel - 1], anim, flags);
    recomputeEvent(p);
}

void bone_SetChannel1(BonePlayer* p, const BonesFile* anim, u32 flags) { bone_SetAnimation(p, 1, anim, flags); }

void bone_BlendToAnimation(BonePlayer* p, const BonesFile* anim, i32 ticks, u32 flags) {
    if (!p || !anim) return;
    if (ticks < 1) ticks = 1;
    // A blend already running is replaced: its channel 2 is overwritten and channel 1 fades out
    // afresh.
    startChannel(&p->channel[1], anim, flags);
    p->blend = 0.0f;
    p->blendStep = 1.0f / static_cast<f32>(ticks);
    p->blendTicks = ticks;
    recomputeEvent(p);
}

void bone_Advance(BonePlayer* p) {
    if (!p) return;
    // Channel 1 keeps moving under the blend, so the pose being faded out does not freeze.
    advanceChannel(&p->channel[0]);
    if (!blending(p)) return;
    advanceChannel(&p->channel[1]);
    p->blend += p->blendStep;
    // The tick count ends the blend, not the weight, so rounding in the summed steps cannot shift
    // the end. The copy keeps channel 2's position, and the animation runs on without a jump.
    if (--p->blendTicks <= 0) {
        p->channel[0] = p->channel[1];
        p->channel[1] = BoneChannelState{};
        p->blend = 0.0f;
        p->blendStep = 0.0f;
        p->blendTicks = 0;
    }
}

void bone_GetFrameMotion(const BonePlayer* p, BoneMotion* out) {
    if (!out) return;
    *out = BoneMotion{};
    if (!p) return;
    motionOf(p->channel[0], out);
    if (!blending(p)) return;
    BoneMotion b;
    // A file without motion records gives zeros here, so the mix fades towards no motion.
    motionOf(p->channel[1], &b);
    const f32 w = p->blend, k = 1.0f - p->blend;
    out->f0 = k * out->f0 + w * b.f0;
    out->f8 = k * out->f8 + w * b.f8;
    out->f12 = k * out->f12 + w * b.f12;
    out->f16 = k * out->f16 + w * b.f16;
}

i32 bone_GetBoneMatrices(const BonePlayer* p, FloatMatrix* out, i32 room) {
    if (!p || !out || !g_work || room < 1) return 0;
    const BonesFile* a = p->channel[0].anim;
    const BonesFile* skeleton = p->skeleton ? p->skeleton : a;
    if (!a || !skeleton) return 0;
    const u32 cap = static_cast<u32>(g_capacity < room ? g_capacity : room);
    // The animation may have fewer bones than the skeleton; bones beyond it use the rotation
    // already in the work area.
    const u32 animated = a->boneCount < cap ? a->boneCount : cap;
    const BonesFile* b2 = p->channel[1].anim;
    for (u32 i = 0; i < animated; ++i) {
        Quat q1, q2, q;
        const bool has1 = rotationAt(a, i, p->channel[0].position, &q1);
        const bool has2 = b2 && rotationAt(b2, i, p->channel[1].position, &q2);
        // The weight applies when both channels have a key; a bone found in just one takes that
        // rotation in full.
        if (has1 && has2) quat_Slerp(&q1, &q2, p->blend, &q);
        else if (has1) q = q1;
        else if (has2) q = q2;
        else continue;
        quat_ToMatrix3(&q, &g_work[i].rotation);
    }
    const u32 n = skeleton->boneCount < cap ? skeleton->boneCount : cap;
    for (u32 i = 0; i < n; ++i) {
        FloatMatrix3 restT, m3;
        // For a rotation matrix the transpose is the inverse, so a bone turned exactly as at rest
        // comes out as the identity.
        fmat3_Transpose(&skeleton->bones[i].rest, &restT);
        fmat3_Multiply(&restT, &g_work[i].rotation, &m3);
        FloatMatrix& m = out[i];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m.m[r][c] = m3.m[r * 3 + c];
            m.m[r][3] = 0.0f;
        }
        m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
        m.m[3][3] = 1.0f;
    }
    // Positions come from channel 1's file alone: they are not mixed during a blend and replace
    // the zero translation written above.
    if ((a->flags & BONEFILE_FRAME_POSITIONS) && a->framePositions) {
        f32 t = static_cast<f32>(a->frameCount) * p->channel[0].position;
        // Clamped before the cast to the largest float below 2^31, as a larger one does not fit an
        // i32.
        i32 f = t > 0.0f ? static_cast<i32>(t < 2147483520.0f ? t : 2147483520.0f) : 0;
        if (f >= a->frameCount) f = a->frameCount - 1;
        const u32 moved = a->boneCount < n ? a->boneCount : n;
        for (u32 i = 0; i < moved; ++i) {
            // Stored frame by frame, three floats a bone: with 20 bones, frame 2 and bone 5 start
            // at float (2 * 20 + 5) * 3 = 135. The stride is the file's full bone count, not the
            // capped one.
            const f32* pos = a->framePositions + (u64(f) * a->boneCount + i) * 3;
            out[i].m[3][0] = pos[0];
            out[i].m[3][1] = pos[1];
            out[i].m[3][2] = pos[2];
        }
    }
    return static_cast<i32>(n);
}

const BonesFile* bone_SetOverrideSkeleton(BonePlayer* p, const BonesFile* skeleton) {
    if (!p) return nullptr;
    const BonesFile* was = p->skeleton;
    p->skeleton = skeleton;
    return was;
}

void bone_ClearFrame(BoneChannelState* c) {
    // The finished bit lies above the mask and survives.
    if (c) c->state &= ~BONE_PLAY_FLAGS;
}

void bone_SetDefaultFrame(BoneChannelState* c) {
    if (c) c->state = (c->state & ~(0xFFFu | 0xE000u)) | BONE_OWN_FLAGS;
}

bool bone_IsFinished(const BoneChannelState* c) { return c && (c->state & BONE_FINISHED); }

BoneChannelState* bone_ActiveChannel(BonePlayer* p) {
    if (!p) return nullptr;
    return &p->channel[blending(p) ? 1 : 0];
}

const BoneEventEntry* bone_FirstEvent(const BonesFile* f) { return f && f->eventCount ? &f->events[0] : nullptr; }

const BoneEventEntry* bone_LastEvent(const BonesFile* f) {
    return f && f->eventCount ? &f->events[f->eventCount - 1] : nullptr;
}

void bone_ResetChannel(BonePlayer* p) {
    if (!p) return;
    p->channel[0].position = 0.0f;
    // Masking drops the finished bit, so a stopped channel can run again.
    p->channel[0].state &= BONE_PLAY_FLAGS;
    p->channel[1] = BoneChannelState{};
    p->blend = p->blendStep = 0.0f;
    p->blendTicks = 0;
    recomputeEvent(p);
}

// Reads the rotations in the work area, so bone_GetBoneMatrices must have run for this player just
// before.
void bone_HierarchyPositions(const BonePlayer* p) {
    if (!p || !g_work) return;
    const BonesFile* s = p->skeleton ? p->skeleton : p->channel[0].anim;
    if (!s) return;
    const u32 n = s->boneCount < static_cast<u32>(g_capacity) ? s->boneCount : static_cast<u32>(g_capacity);
    for (u32 i = 0; i < n; ++i) {
        const BoneRecord& b = s->bones[i];
        BoneWork& w = g_work[i];
        // One pass in record order, so a parent must stand before its children for its new
        // position to be used. A parent outside the capped range counts as none.
        if (b.parent >= 0 && static_cast<u32>(b.parent) < n) {
            const BoneWork& pw = g_work[b.parent];
            f32 turned[3];
            fmat3_TransformVector(b.offset, &pw.rotation, turned);
            for (int k = 0; k < 3; ++k) w.position[k] = turned[k] + pw.position[k];
        } else {
            memcpy(w.position, b.offset, sizeof w.position);
        }
    }
}

void bone_DispatchEvents(BonePlayer* p, void (*callback)(u32, void*), void* context) {
    if (!p) return;
    const BoneEventEntry* e = eventOf(p->channel[blending(p) ? 1 : 0]);
    // Entries are compared by address. A step that passes several entries reports just the one it
    // lands on.
    if (e == p->event) return;
    if (e && callback)
        for (u32 i = 0; i < e->count; ++i) callback(e->ids[i], context);
    // Stored after the callbacks, and also when null, so returning to an entry after a gap reports
    // it again.
    p->event = e;
}
