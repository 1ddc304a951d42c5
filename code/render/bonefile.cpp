// Bones files loaded whole and checked.
#include "render/bonefile.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"
#include "render/m3di.h"

namespace {

constexpr u32 kGroup = 0xB001;

bool logFail(const char* name, const char* what) {
    char line[300];
    snprintf(line, sizeof line, "bonefile_LoadBonesFile: %.120s: %.150s", name ? name : "", what);
    util_ErrorLog(line);
    return false;
}

// n records of size bytes at the offset lie inside the file.
bool fits(u32 fileSize, u32 offset, u64 n, u32 size) {
    return offset <= fileSize && n * size <= fileSize - offset;
}

// A bone record offset: 0, or the start of one of the file's bone records.
bool boneRef(const BonesFile& f, u32 offset) {
    if (!offset) return true;
    return offset >= f.bonesAt && (offset - f.bonesAt) % BONEFILE_BONE_SIZE == 0 &&
           (offset - f.bonesAt) / BONEFILE_BONE_SIZE < f.boneCount;
}

bool check(BonesFile& f, const char* name) {
    const u8* d = f.data;
    if (f.size < BONEFILE_HEADER_SIZE) return logFail(name, "shorter than its header");
    f.frameRate = m3di_U32(d + 8);
    f.frameCount = m3di_I32(d + 12);
    f.playFlags = m3di_U32(d + 16);
    f.boneCount = m3di_U32(d + 20);
    f.bonesAt = m3di_U32(d + 24);
    f.channelsAt = m3di_U32(d + 28);
    f.eventsAt = m3di_U32(d + 32);
    f.eventCount = m3di_U32(d + 36);
    f.framesPerMotion = m3di_U32(d + 56);
    f.motionsAt = m3di_U32(d + 64);
    f.framesPerEvent = m3di_U32(d + 68);
    f.extraAt = m3di_U32(d + 76);
    // Steps, event and motion records divide by these.
    if (!f.frameRate || f.frameCount <= 0 || !f.framesPerMotion || !f.framesPerEvent)
        return logFail(name, "a frame rate, frame count or frames per record of 0");
    if (!f.boneCount || !fits(f.size, f.bonesAt, f.boneCount, BONEFILE_BONE_SIZE))
        return logFail(name, "bone records outside the file");
    if ((f.playFlags & BONEFILE_POSITIONS) &&
        !fits(f.size, f.bonesAt + f.boneCount * BONEFILE_BONE_SIZE, static_cast<u64>(f.boneCount) * f.frameCount, 12))
        return logFail(name, "bone positions outside the file");
    if (!fits(f.size, f.channelsAt, f.boneCount, BONEFILE_CHANNEL_SIZE))
        return logFail(name, "rotation channels outside the file");
    if (f.eventsAt ? !fits(f.size, f.eventsAt, f.eventCount, BONEFILE_EVENT_SIZE) : f.eventCount != 0)
        return logFail(name, "event table outside the file");
    if (f.extraAt > f.size) return logFail(name, "a table outside the file");
    // Motion records are read at trunc(position x frames / frames per record) and the one
    // after it.
    f.motionCount = 0;
    if (f.motionsAt) {
        const u64 need = static_cast<u64>(f.frameCount) / f.framesPerMotion + 2;
        if (!fits(f.size, f.motionsAt, need, BONEFILE_MOTION_SIZE)) return logFail(name, "motion records outside the file");
        f.motionCount = static_cast<u32>(need);
    }
    for (u32 b = 0; b < f.boneCount; ++b) {
        u8* r = f.data + f.bonesAt + b * BONEFILE_BONE_SIZE;
        // Names are cut to their field and upper-cased.
        r[BONEFILE_NAME_SIZE - 1] = 0;
        for (u8* c = r; *c; ++c)
            if (*c >= 'a' && *c <= 'z') *c = static_cast<u8>(*c - 32);
        if (b == 0) m3di_Put32(r + 44, 0);
        if (!boneRef(f, m3di_U32(r + 40)) || !boneRef(f, m3di_U32(r + 44)))
            return logFail(name, "a bone names a record that is not a bone");
        const u8* c = f.data + f.channelsAt + b * BONEFILE_CHANNEL_SIZE;
        const i32 keys = m3di_I32(c);
        if (keys < 0 || !fits(f.size, m3di_U32(c + 4), keys, 2) || !fits(f.size, m3di_U32(c + 8), keys, 16))
            return logFail(name, "rotation keys outside the file");
    }
    for (u32 e = 0; e < f.eventCount; ++e) {
        const u8* p = f.data + f.eventsAt + e * BONEFILE_EVENT_SIZE;
        if (!fits(f.size, m3di_U32(p + 4), m3di_U16(p), 2)) return logFail(name, "event ids outside the file");
    }
    return true;
}

}  // namespace

BonesFile* bonefile_LoadBonesImage(const void* data, u32 size, const char* name) {
    if (!data) return nullptr;
    BonesFile* f = static_cast<BonesFile*>(mem_GetMemGroupEx(sizeof(BonesFile) + (size ? size : 1), 8, 0,
                                                              "bonefile.cpp line: 81", kGroup));
    if (!f) {
        logFail(name, "no memory");
        return nullptr;
    }
    memset(f, 0, sizeof *f);
    f->data = reinterpret_cast<u8*>(f + 1);
    f->size = size;
    memcpy(f->data, data, size);
    if (!check(*f, name)) {
        mem_FreeMem(f);
        return nullptr;
    }
    return f;
}

BonesFile* bonefile_LoadBonesFile(const char* fileName) {
    if (!fileName || !file_ExistsEx(fileName)) {
        char line[300];
        snprintf(line, sizeof line, "bonefile_LoadBonesFile: Couldn't find %.250s", fileName ? fileName : "");
        util_ErrorLog(line);
        return nullptr;
    }
    const i32 size = file_FileSizeEx(fileName);
    if (size < 0) {
        logFail(fileName, "cannot be read");
        return nullptr;
    }
    BonesFile* f = static_cast<BonesFile*>(mem_GetMemGroupEx(sizeof(BonesFile) + (size ? size : 1), 8, 0,
                                                              "bonefile.cpp line: 81", kGroup));
    if (!f) {
        logFail(fileName, "no memory");
        return nullptr;
    }
    memset(f, 0, sizeof *f);
    f->data = reinterpret_cast<u8*>(f + 1);
    f->size = static_cast<u32>(size);
    if (file_RawLoadWholeEx(fileName, f->data, f->size) != size) {
        logFail(fileName, "cannot be read");
        mem_FreeMem(f);
        return nullptr;
    }
    if (!check(*f, fileName)) {
        mem_FreeMem(f);
        return nullptr;
    }
    return f;
}

void bonefile_Free(BonesFile* file) {
    if (file) mem_FreeMem(file);
}

const u8* bonefile_Bone(const BonesFile* f, u32 bone) {
    return f && bone < f->boneCount ? f->data + f->bonesAt + bone * BONEFILE_BONE_SIZE : nullptr;
}

const char* bonefile_BoneName(const BonesFile* f, u32 bone) {
    const u8* r = bonefile_Bone(f, bone);
    return r ? reinterpret_cast<const char*>(r) : "";
}

u32 bonefile_BoneFlags(const BonesFile* f, u32 bone) {
    const u8* r = bonefile_Bone(f, bone);
    return r ? m3di_U32(r + 32) : 0;
}

namespace {
i32 boneIndexAt(const BonesFile* f, u32 offset) {
    return offset ? static_cast<i32>((offset - f->bonesAt) / BONEFILE_BONE_SIZE) : -1;
}
}  // namespace

i32 bonefile_Parent(const BonesFile* f, u32 bone) {
    const u8* r = bonefile_Bone(f, bone);
    return r ? boneIndexAt(f, m3di_U32(r + 44)) : -1;
}

i32 bonefile_Related(const BonesFile* f, u32 bone) {
    const u8* r = bonefile_Bone(f, bone);
    return r ? boneIndexAt(f, m3di_U32(r + 40)) : -1;
}

void bonefile_Offset(const BonesFile* f, u32 bone, f32* out3) {
    const u8* r = bonefile_Bone(f, bone);
    for (int i = 0; i < 3; ++i) out3[i] = r ? m3di_F32(r + 52 + 4 * i) : 0.0f;
}

void bonefile_Rest(const BonesFile* f, u32 bone, FloatMatrix3* out) {
    const u8* r = bonefile_Bone(f, bone);
    if (!r) {
        fmat3_Identity(out);
        return;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out->m[3 * i + j] = m3di_F32(r + 64 + 12 * i + 4 * j);
}

void bonefile_FramePosition(const BonesFile* f, u32 bone, i32 frame, f32* out3) {
    for (int i = 0; i < 3; ++i) out3[i] = 0.0f;
    if (!f || bone >= f->boneCount || !(f->playFlags & BONEFILE_POSITIONS)) return;
    if (frame < 0) frame = 0;
    if (frame >= f->frameCount) frame = f->frameCount - 1;
    const u8* p = f->data + f->bonesAt + f->boneCount * BONEFILE_BONE_SIZE +
                  (static_cast<u64>(frame) * f->boneCount + bone) * 12;
    for (int i = 0; i < 3; ++i) out3[i] = m3di_F32(p + 4 * i);
}

u32 bonefile_KeyCount(const BonesFile* f, u32 bone) {
    return f && bone < f->boneCount ? m3di_U32(f->data + f->channelsAt + bone * BONEFILE_CHANNEL_SIZE) : 0;
}

u32 bonefile_KeyDuration(const BonesFile* f, u32 bone, u32 key) {
    if (key >= bonefile_KeyCount(f, bone)) return 0;
    const u8* c = f->data + f->channelsAt + bone * BONEFILE_CHANNEL_SIZE;
    return m3di_U16(f->data + m3di_U32(c + 4) + 2 * key);
}

Quat bonefile_Key(const BonesFile* f, u32 bone, u32 key) {
    if (key >= bonefile_KeyCount(f, bone)) return Quat(0, 0, 0, 1);
    const u8* c = f->data + f->channelsAt + bone * BONEFILE_CHANNEL_SIZE;
    const u8* q = f->data + m3di_U32(c + 8) + 16 * key;
    return Quat(m3di_F32(q), m3di_F32(q + 4), m3di_F32(q + 8), m3di_F32(q + 12));
}

const u8* bonefile_EventEntry(const BonesFile* f, u32 entry) {
    if (!f || !f->eventCount) return nullptr;
    if (entry >= f->eventCount) entry = f->eventCount - 1;
    return f->data + f->eventsAt + entry * BONEFILE_EVENT_SIZE;
}

u32 bonefile_EventCount(const BonesFile*, const u8* entry) { return entry ? m3di_U16(entry) : 0; }

u16 bonefile_EventId(const BonesFile* f, const u8* entry, u32 n) {
    if (!entry || n >= m3di_U16(entry)) return 0;
    return m3di_U16(f->data + m3di_U32(entry + 4) + 2 * n);
}

BoneMotion bonefile_Motion(const BonesFile* f, u32 record) {
    BoneMotion m{};
    if (!f || !f->motionCount) return m;
    if (record >= f->motionCount) record = f->motionCount - 1;
    const u8* p = f->data + f->motionsAt + record * BONEFILE_MOTION_SIZE;
    m.a = m3di_F32(p);
    m.word = m3di_U32(p + 4);
    m.b = m3di_F32(p + 8);
    m.c = m3di_F32(p + 12);
    m.d = m3di_F32(p + 16);
    return m;
}

i32 bonefile_FindBone(const BonesFile* f, const char* name) {
    if (!f || !name) return -1;
    for (u32 b = 0; b < f->boneCount; ++b)
        if (util_EqualNoCase(bonefile_BoneName(f, b), name)) return static_cast<i32>(b);
    return -1;
}
