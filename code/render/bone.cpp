// Bone players and the shared work area.
#include "render/bone.h"

#include <cmath>
#include <cstring>

#include "core/mem.h"
#include "core/quat.h"

namespace {

// One bone of the work area: 3x3 rotation, then position.
struct Work {
    f32 m[12];
};

Work* g_work = nullptr;
u32 g_capacity = 0;
f32 g_ticksPerSecond = 60.0f;

u32 playFlags(u32 flags, const BonesFile* anim) {
    return (flags & BONE_OWN_FLAGS) ? (anim ? anim->playFlags : 0) & 0xFFFF : flags & 0xFFFF;
}

void restart(BoneChannel& c) {
    c.position = 0.0f;
    c.step = c.anim ? static_cast<f32>(c.anim->frameRate) / g_ticksPerSecond / static_cast<f32>(c.anim->frameCount)
                    : 0.0f;
}

const BoneChannel& active(const BonePlayer& p) { return p.ch2.anim ? p.ch2 : p.ch1; }

const u8* eventAt(const BoneChannel& c) {
    if (!c.anim) return nullptr;
    const u32 n = static_cast<u32>(c.position * static_cast<f32>(c.anim->frameCount) /
                                   static_cast<f32>(c.anim->framesPerEvent));
    return bonefile_EventEntry(c.anim, n);
}

void advance(BoneChannel& c) {
    if (!c.anim || (c.state & BONE_FINISHED)) return;
    c.position += c.step;
    if (c.position >= 1.0f) {
        if (c.state & BONE_LOOP) {
            // A step of more than a whole animation a tick still lands inside it.
            c.position -= 1.0f;
            if (c.position >= 1.0f) c.position -= std::floor(c.position);
        } else {
            c.state |= BONE_FINISHED;
            c.position = 0.999f;
        }
    }
}

// The rotation of a bone at the channel's position; false past the last key.
bool rotationAt(const BoneChannel& c, u32 bone, Quat* out) {
    const u32 keys = bonefile_KeyCount(c.anim, bone);
    const f32 target = c.position * static_cast<f32>(c.anim->frameCount);
    f32 start = 0.0f;
    for (u32 k = 0; k < keys; ++k) {
        const f32 dur = static_cast<f32>(bonefile_KeyDuration(c.anim, bone, k));
        const f32 end = start + dur;
        if (end >= target) {
            const Quat a = bonefile_Key(c.anim, bone, k);
            const Quat b = k + 1 < keys ? bonefile_Key(c.anim, bone, k + 1) : a;
            const f32 t = dur > 0.0f ? (target - start) / dur : 0.0f;
            quat_Slerp(&a, &b, t, out);
            return true;
        }
        start = end;
    }
    return false;
}

BoneMotion motionOf(const BoneChannel& c) {
    BoneMotion m{};
    if (!c.anim || !c.anim->motionCount) return m;
    const f32 at = c.position * static_cast<f32>(c.anim->frameCount) / static_cast<f32>(c.anim->framesPerMotion);
    const u32 index = static_cast<u32>(at);
    const f32 f = at - static_cast<f32>(index);
    const BoneMotion a = bonefile_Motion(c.anim, index), b = bonefile_Motion(c.anim, index + 1);
    m.a = (1 - f) * a.a + f * b.a;
    m.word = a.word;
    m.b = (1 - f) * a.b + f * b.b;
    m.c = (1 - f) * a.c + f * b.c;
    m.d = (1 - f) * a.d + f * b.d;
    if (c.state & BONE_FINISHED) {
        m.a = 0.0f;
        m.b = 0.0f;
        m.word = 0;
    }
    return m;
}

}  // namespace

void bone_AllocBones(u32 capacity, f32 ticksPerSecond) {
    bone_FreeBones();
    g_work = static_cast<Work*>(mem_GetMemEx(capacity ? capacity * sizeof(Work) : 1, 8, 0, "bone.cpp ln: 102"));
    g_capacity = g_work ? capacity : 0;
    if (g_work) memset(g_work, 0, g_capacity * sizeof(Work));
    g_ticksPerSecond = ticksPerSecond > 0.0f ? ticksPerSecond : 60.0f;
}

void bone_FreeBones() {
    if (g_work) mem_FreeMem(g_work);
    g_work = nullptr;
    g_capacity = 0;
}

u32 bone_Capacity() { return g_capacity; }

void bone_ResetPlayer(BonePlayer* p) {
    if (p) memset(p, 0, sizeof *p);
}

void bone_SetAnimation(BonePlayer* p, i32 channel, BonesFile* anim, u32 flags) {
    if (!p) return;
    BoneChannel& c = channel == 2 ? p->ch2 : p->ch1;
    c.anim = anim;
    c.state = playFlags(flags, anim);
    restart(c);
    p->event = eventAt(active(*p));
}

void bone_SetAnimation1(BonePlayer* p, BonesFile* anim, u32 flags) { bone_SetAnimation(p, 1, anim, flags); }

void bone_BlendToAnimation(BonePlayer* p, BonesFile* anim, i32 ticks, u32 flags) {
    if (!p || !anim) return;
    if (ticks < 1) ticks = 1;
    p->ch2.anim = anim;
    p->ch2.state = playFlags(flags, anim);
    restart(p->ch2);
    p->blendFactor = 0.0f;
    p->blendStep = 1.0f / static_cast<f32>(ticks);
    p->blendTicks = ticks;
    p->event = eventAt(active(*p));
}

void bone_Advance(BonePlayer* p) {
    if (!p) return;
    if (!p->ch2.anim) {
        advance(p->ch1);
        return;
    }
    advance(p->ch1);
    advance(p->ch2);
    p->blendFactor += p->blendStep;
    if (--p->blendTicks <= 0) {
        p->ch1 = p->ch2;
        p->ch2 = BoneChannel{};
        p->blendFactor = 0.0f;
    }
}

BoneMotion bone_GetFrameMotion(const BonePlayer* p) {
    if (!p) return BoneMotion{};
    BoneMotion m = motionOf(p->ch1);
    if (p->ch2.anim) {
        const BoneMotion b = motionOf(p->ch2);
        const f32 f = p->blendFactor;
        m.a = (1 - f) * m.a + f * b.a;
        m.b = (1 - f) * m.b + f * b.b;
        m.c = (1 - f) * m.c + f * b.c;
        m.d = (1 - f) * m.d + f * b.d;
    }
    return m;
}

u32 bone_GetBoneMatrices(const BonePlayer* p, FloatMatrix* out) {
    if (!p || !out || !g_work || !p->ch1.anim) return 0;
    const BonesFile* a = p->ch1.anim;
    const u32 animBones = a->boneCount < g_capacity ? a->boneCount : g_capacity;
    for (u32 b = 0; b < g_capacity; ++b) {
        Quat q(0, 0, 0, 1);
        bool have = b < animBones && rotationAt(p->ch1, b, &q);
        if (p->ch2.anim && b < p->ch2.anim->boneCount) {
            Quat q2(0, 0, 0, 1);
            if (rotationAt(p->ch2, b, &q2)) {
                Quat mixed;
                quat_Slerp(&q, &q2, p->blendFactor, &mixed);
                q = mixed;
                have = true;
            }
        }
        if (!have && b < animBones) continue;  // past the last key: the bone stays as it was
        FloatMatrix3 r;
        quat_ToMatrix3(&q, &r);
        memcpy(g_work[b].m, r.m, sizeof r.m);
    }
    const BonesFile* skel = p->skeleton ? p->skeleton : a;
    const u32 n = skel->boneCount < g_capacity ? skel->boneCount : g_capacity;
    const bool positions = a->playFlags & BONEFILE_POSITIONS;
    const i32 frame = static_cast<i32>(static_cast<f32>(a->frameCount) * p->ch1.position);
    for (u32 b = 0; b < n; ++b) {
        FloatMatrix3 rest, restT, work, m;
        bonefile_Rest(skel, b, &rest);
        fmat3_Transpose(&rest, &restT);
        memcpy(work.m, g_work[b].m, sizeof work.m);
        fmat3_Multiply(&restT, &work, &m);
        FloatMatrix& o = out[b];
        fmat_Identity(&o);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) o.m[i][j] = m.m[3 * i + j];
        if (positions && b < a->boneCount) {
            f32 pos[3];
            bonefile_FramePosition(a, b, frame, pos);
            o.m[3][0] = pos[0];
            o.m[3][1] = pos[1];
            o.m[3][2] = pos[2];
        }
    }
    return n;
}

BonesFile* bone_SetOverrideSkeleton(BonePlayer* p, BonesFile* skeleton) {
    if (!p) return nullptr;
    BonesFile* old = p->skeleton;
    p->skeleton = skeleton;
    return old;
}

void bone_ClearFrame(BoneChannel* c) {
    if (c) c->state &= ~0xFFFFu;
}

void bone_SetDefaultFrame(BoneChannel* c) {
    if (c) c->state = (c->state & ~0xEFFFu) | BONE_OWN_FLAGS;
}

bool bone_Finished(const BoneChannel* c) { return c && (c->state & BONE_FINISHED); }

const u8* bone_FirstEvent(const BonePlayer* p) {
    return p && p->ch1.anim ? bonefile_EventEntry(p->ch1.anim, 0) : nullptr;
}

const u8* bone_LastEvent(const BonePlayer* p) {
    return p && p->ch1.anim && p->ch1.anim->eventCount ? bonefile_EventEntry(p->ch1.anim, p->ch1.anim->eventCount - 1)
                                                       : nullptr;
}

const f32* bone_WorkMatrix(u32 bone) { return g_work && bone < g_capacity ? g_work[bone].m : nullptr; }

void bone_ResetChannel(BonePlayer* p) {
    if (!p) return;
    p->ch1.position = 0.0f;
    p->ch2 = BoneChannel{};
    p->event = eventAt(active(*p));
}

void bone_HierarchyPositions(const BonePlayer* p) {
    if (!p || !g_work || !p->ch1.anim) return;
    const BonesFile* skel = p->skeleton ? p->skeleton : p->ch1.anim;
    const u32 n = skel->boneCount < g_capacity ? skel->boneCount : g_capacity;
    for (u32 b = 0; b < n; ++b) {
        f32 off[3];
        bonefile_Offset(skel, b, off);
        const i32 parent = bonefile_Parent(skel, b);
        f32* pos = g_work[b].m + 9;
        if (parent >= 0 && static_cast<u32>(parent) < g_capacity) {
            FloatMatrix3 r;
            memcpy(r.m, g_work[parent].m, sizeof r.m);
            fmat3_TransformVector(off, &r, pos);
            for (int i = 0; i < 3; ++i) pos[i] += g_work[parent].m[9 + i];
        } else {
            memcpy(pos, off, sizeof off);
        }
    }
}

void bone_DispatchEvents(BonePlayer* p, void (*callback)(BonePlayer*, u16)) {
    if (!p) return;
    const BoneChannel& c = active(*p);
    const u8* e = eventAt(c);
    if (e == p->event) return;
    if (callback)
        for (u32 i = 0; i < bonefile_EventCount(c.anim, e); ++i) callback(p, bonefile_EventId(c.anim, e, i));
    p->event = e;
}
