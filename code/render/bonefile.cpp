// The bones file reader: the file is read whole, every offset and count is checked
// against it, and the tables are laid out natively after a copy of the file in one block.
#include "render/bonefile.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"

namespace {

// Turns the bytes of a bones file into one memory block holding a BonesFile, its tables and a copy
// of the file. bonefile_LoadBonesFile reads the file into a temporary buffer and hands it to
// bonefile_ReadBuffer, which works in two passes: the first checks offsets and counts through this
// reader and adds up the table sizes, the second fills the block. The fill pass reads without
// further checks, so a new table needs its check in the first pass. The tables point into the
// block, so bonefile_Free releases them together.
struct Reader {
    const u8* p;
    u32 size;

    // Compares against the room left instead of adding, so a large offset cannot wrap: with size
    // 100, offset 90 and 20 bytes, 20 exceeds the remaining 10 and the answer is false.
    bool has(u64 offset, u64 bytes) const { return offset <= size && bytes <= size - offset; }
    // Little-endian, built byte by byte, so the offset needs no alignment and the host's byte
    // order does not matter. There is no range check here; callers use has first.
    u32 u32At(u32 o) const { return u32(p[o]) | u32(p[o + 1]) << 8 | u32(p[o + 2]) << 16 | u32(p[o + 3]) << 24; }
    u16 u16At(u32 o) const { return static_cast<u16>(p[o] | p[o + 1] << 8); }
    // Copying the bits keeps the float exactly as stored.
    f32 f32At(u32 o) const {
        u32 bits = u32At(o);
        f32 f;
        memcpy(&f, &bits, 4);
        return f;
    }
};

// The index of the bone record an offset names: it must be one of the records exactly.
bool boneAt(u32 offset, u32 bones, u32 count, i32* index) {
    // Tested before the subtraction, which is unsigned and would wrap. An offset two record sizes
    // past the table start gives index 2; one byte more is refused and leaves index unset.
    if (offset < bones) return false;
    u32 d = offset - bones;
    if (d % BONEFILE_BONE_SIZE || d / BONEFILE_BONE_SIZE >= count) return false;
    *index = static_cast<i32>(d / BONEFILE_BONE_SIZE);
    return true;
}

void report(const char* name, const char* why) {
    char text[160];
    // The name is cut to 63 characters so that the reason still fits in the line.
    snprintf(text, sizeof text, "bonefile_LoadBonesFile: %.63s is damaged: %s", name, why);
    util_ErrorLog(text);
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
u64 alignUp(u64 n) { return (n + 7) & ~u64(7); }

}  // namespace

// On failure returns null with the reason in why; on success why is null. The input is copied, so
// the caller keeps its buffer and may free it at once.
BonesFile* bonefile_ReadBuffer(const void* data, u32 size, const char* name, const char** why) {
    const char* dummy;
    if (!why) why = &dummy;
    *why = nullptr;
    if (!name) name = "";
    const Reader r{static_cast<const u8*>(data), size};
    if (!data || size < BONEFILE_HEADER_SIZE) {
        *why = "shorter than its header";
        return nullptr;
    }
    const u32 frameRate = r.u32At(8);
    const i32 frameCount = static_cast<i32>(r.u32At(12));
    const u32 flags = r.u32At(16);
    const u32 boneCount = r.u32At(20);
    const u32 bonesAt = r.u32At(24), channelsAt = r.u32At(28), eventsAt = r.u32At(32), eventCount = r.u32At(36);
    const u32 perMotion = r.u32At(56), motionsAt = r.u32At(64), perEvent = r.u32At(68);
    // Read as signed, so counts from 2^31 up are refused too. bone_GetBoneMatrices relies on at
    // least one frame when it clamps to the last.
    if (frameCount < 1) {
        *why = "no frames";
        return nullptr;
    }
    // The product is taken in 64 bits; in 32 a large count could wrap to a small size and pass.
    if (!r.has(bonesAt, u64(boneCount) * BONEFILE_BONE_SIZE)) {
        *why = "bone records outside the file";
        return nullptr;
    }
    if (!r.has(channelsAt, u64(boneCount) * BONEFILE_CHANNEL_SIZE)) {
        *why = "rotation channels outside the file";
        return nullptr;
    }
    const bool positions = (flags & BONEFILE_FRAME_POSITIONS) != 0;
    const u64 positionBytes = positions ? u64(boneCount) * u64(frameCount) * 12 : 0;
    // Frame positions have no offset of their own: they follow the last bone record directly, 12
    // bytes for each bone of each frame.
    if (positions && !r.has(u64(bonesAt) + u64(boneCount) * BONEFILE_BONE_SIZE, positionBytes)) {
        *why = "frame positions outside the file";
        return nullptr;
    }
    // Without events the table offset is not looked at.
    if (eventCount && !r.has(eventsAt, u64(eventCount) * BONEFILE_EVENT_SIZE)) {
        *why = "event table outside the file";
        return nullptr;
    }
    // Motion records: as many as the frames need, and one more when the file holds it.
    u32 motionCount = 0;
    if (perMotion) {
        // Rounded up: 25 frames at 8 a record need (25 + 7) / 8 = 4 records.
        const u64 needed = (u64(frameCount) + perMotion - 1) / perMotion;
        const u64 held = motionsAt <= size ? (size - motionsAt) / BONEFILE_MOTION_SIZE : 0;
        if (held < needed) {
            *why = "motion records outside the file";
            return nullptr;
        }
        // The extra record gives the last interval an end to mix towards. With 24 frames at 8 a
        // record, 3 are needed, and frames 16 to 24 run from record 2 to record 3 when that is
        // held.
        motionCount = static_cast<u32>(held < needed + 1 ? held : needed + 1);
    }
    // Keys and event ids: every list inside the file; their totals size the block.
    u64 keyTotal = 0, idTotal = 0;
    for (u32 i = 0; i < boneCount; ++i) {
        const u32 c = channelsAt + i * BONEFILE_CHANNEL_SIZE;
        const i32 keys = static_cast<i32>(r.u32At(c));
        // Each key takes 2 bytes in the duration list and 16 in the rotation list. A negative
        // count must fail before it is widened to u64.
        if (keys < 0 || !r.has(r.u32At(c + 4), u64(keys) * 2) || !r.has(r.u32At(c + 8), u64(keys) * 16)) {
            *why = "rotation keys outside the file";
            return nullptr;
        }
        // Lists may overlap in the file, so the total is not bounded by the file's size; the limit
        // on the whole block catches an excess.
        keyTotal += u64(keys);
    }
    for (u32 i = 0; i < eventCount; ++i) {
        const u32 e = eventsAt + i * BONEFILE_EVENT_SIZE;
        const u32 n = r.u16At(e);
        if (n && !r.has(r.u32At(e + 4), u64(n) * 2)) {
            *why = "event ids outside the file";
            return nullptr;
        }
        idTotal += n;
    }
    for (u32 i = 0; i < boneCount; ++i) {
        const u32 b = bonesAt + i * BONEFILE_BONE_SIZE;
        i32 index;
        const u32 related = r.u32At(b + 40), parent = r.u32At(b + 44);
        // Offset 0 means none. Record 0's parent word is neither checked here nor followed later,
        // so that bone has no parent. After this test the fill pass can ignore what boneAt
        // returns.
        if ((related && !boneAt(related, bonesAt, boneCount, &index)) ||
            (i && parent && !boneAt(parent, bonesAt, boneCount, &index))) {
            *why = "a bone names a record that is not one";
            return nullptr;
        }
    }

    // One block: the record, the tables, then the file itself.
    u64 bytes = alignUp(sizeof(BonesFile));
    // Each table starts at a multiple of 8 from the block's start, which keeps pointers and floats
    // aligned. The offsets must be taken in the same order as the sizes are added.
    const u64 bonesOff = bytes;
    bytes += alignUp(u64(boneCount) * sizeof(BoneRecord));
    const u64 channelsOff = bytes;
    bytes += alignUp(u64(boneCount) * sizeof(BoneChannel));
    const u64 quatsOff = bytes;
    bytes += alignUp(keyTotal * sizeof(Quat));
    const u64 durationsOff = bytes;
    bytes += alignUp(keyTotal * 2);
    const u64 eventsOff = bytes;
    bytes += alignUp(u64(eventCount) * sizeof(BoneEventEntry));
    const u64 idsOff = bytes;
    bytes += alignUp(idTotal * 2);
    const u64 motionsOff = bytes;
    bytes += alignUp(u64(motionCount) * sizeof(BoneMotion));
    const u64 positionsOff = bytes;
    bytes += alignUp(positionBytes);
    const u64 imageOff = bytes;
    bytes += size;
    // Also makes the cast of bytes to u32 below lossless.
    if (bytes > 0x7FFFFFF0u) {
        *why = "too large";
        return nullptr;
    }
    u8* block = static_cast<u8*>(
        mem_GetMemGroupEx(static_cast<u32>(bytes), 8, 0, "bonefile.cpp line: 81", BONEFILE_GROUP));
    if (!block) {
        *why = "out of memory";
        return nullptr;
    }
    // Only the tables are cleared, as the copy overwrites the rest. The zeros end the bone names
    // and leave framePositions null for a file without the flag.
    memset(block, 0, static_cast<size_t>(imageOff));
    BonesFile* f = reinterpret_cast<BonesFile*>(block);
    snprintf(f->name, sizeof f->name, "%s", name);
    f->frameRate = frameRate;
    f->frameCount = frameCount;
    f->flags = flags;
    f->boneCount = boneCount;
    f->bones = reinterpret_cast<BoneRecord*>(block + bonesOff);
    f->channels = reinterpret_cast<BoneChannel*>(block + channelsOff);
    f->eventCount = eventCount;
    f->events = reinterpret_cast<BoneEventEntry*>(block + eventsOff);
    f->framesPerEvent = perEvent;
    f->motions = reinterpret_cast<BoneMotion*>(block + motionsOff);
    f->motionCount = motionCount;
    f->framesPerMotion = perMotion;
    f->furtherTable = r.u32At(76);
    u8* image = block + imageOff;
    memcpy(image, data, size);
    f->image = image;
    f->size = size;

    for (u32 i = 0; i < boneCount; ++i) {
        const u32 b = bonesAt + i * BONEFILE_BONE_SIZE;
        BoneRecord& br = f->bones[i];
        // The name ends before the skin word, however the file ends it.
        for (u32 k = 0; k < sizeof br.name - 1 && r.p[b + k]; ++k) {
            char c = static_cast<char>(r.p[b + k]);
            br.name[k] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        br.skin = r.u32At(b + 32);
        // Index -1 stands for none; boneAt replaces it when the offset names a record.
        br.related = br.parent = -1;
        const u32 related = r.u32At(b + 40), parent = r.u32At(b + 44);
        if (related) boneAt(related, bonesAt, boneCount, &br.related);
        if (i && parent) boneAt(parent, bonesAt, boneCount, &br.parent);
        for (u32 k = 0; k < 3; ++k) br.offset[k] = r.f32At(b + 52 + 4 * k);
        for (u32 k = 0; k < 9; ++k) br.rest.m[k] = r.f32At(b + 64 + 4 * k);
    }
    Quat* quats = reinterpret_cast<Quat*>(block + quatsOff);
    u16* durations = reinterpret_cast<u16*>(block + durationsOff);
    for (u32 i = 0; i < boneCount; ++i) {
        const u32 c = channelsAt + i * BONEFILE_CHANNEL_SIZE;
        const i32 keys = static_cast<i32>(r.u32At(c));
        const u32 d = r.u32At(c + 4), q = r.u32At(c + 8);
        BoneChannel& ch = f->channels[i];
        ch.keyCount = keys;
        // The channels share two long arrays, each owning a run of them: with 3 and 5 keys, the
        // second channel starts at element 3. The first pass counted the same keys, so the runs
        // end at the tables' ends.
        ch.durations = durations;
        ch.keys = quats;
        for (i32 k = 0; k < keys; ++k) {
            durations[k] = r.u16At(d + 2 * u32(k));
            const u32 o = q + 16 * u32(k);
            quats[k] = Quat(r.f32At(o), r.f32At(o + 4), r.f32At(o + 8), r.f32At(o + 12));
        }
        durations += keys;
        quats += keys;
    }
    u16* ids = reinterpret_cast<u16*>(block + idsOff);
    for (u32 i = 0; i < eventCount; ++i) {
        const u32 e = eventsAt + i * BONEFILE_EVENT_SIZE;
        BoneEventEntry& ev = f->events[i];
        ev.count = r.u16At(e);
        ev.ids = ids;
        // The ids are copied into one shared array, and each entry points at its own run, as the
        // channels do with their keys.
        for (u32 k = 0; k < ev.count; ++k) ids[k] = r.u16At(r.u32At(e + 4) + 2 * k);
        ids += ev.count;
    }
    for (u32 i = 0; i < motionCount; ++i) {
        const u32 m = motionsAt + i * BONEFILE_MOTION_SIZE;
        f->motions[i] = BoneMotion{r.f32At(m), r.u32At(m + 4), r.f32At(m + 8), r.f32At(m + 12), r.f32At(m + 16)};
    }
    if (positions) {
        f32* pos = reinterpret_cast<f32*>(block + positionsOff);
        const u32 from = bonesAt + boneCount * BONEFILE_BONE_SIZE;
        // Copied in file order, which bone_GetBoneMatrices indexes as frame * boneCount + bone.
        for (u64 k = 0; k < positionBytes / 4; ++k) pos[k] = r.f32At(static_cast<u32>(from + 4 * k));
        f->framePositions = pos;
    }
    return f;
}

BonesFile* bonefile_LoadBonesFile(const char* name) {
    if (!name || !file_ExistsEx(name)) {
        char text[160];
        snprintf(text, sizeof text, "bonefile_LoadBonesFile: Couldn't find %.63s", name ? name : "");
        util_ErrorLog(text);
        return nullptr;
    }
    const i32 size = file_FileSizeEx(name);
    if (size < 0) return nullptr;
    // An empty file still gets one byte, so it can go on to the reader and be reported as shorter
    // than its header.
    void* raw = mem_GetMemGroupEx(static_cast<u32>(size ? size : 1), 4, 0, "bonefile.cpp line: 81", BONEFILE_GROUP);
    if (!raw) {
        report(name, "out of memory");
        return nullptr;
    }
    BonesFile* f = nullptr;
    const char* why = "cannot be read";
    // A short read skips the parser and leaves the reason as first set.
    if (file_RawLoadWholeEx(name, raw, static_cast<u32>(size)) == size)
        f = bonefile_ReadBuffer(raw, static_cast<u32>(size), name, &why);
    // Freed on success as well, since the result holds its own copy; until here both are in
    // memory.
    mem_FreeMem(raw);
    if (!f) report(name, why);
    return f;
}

// Players, bone records and event entries that still point into the file are invalid afterwards.
void bonefile_Free(BonesFile* file) {
    if (file) mem_FreeMem(file);
}

// The first match in record order wins. The result points into the file's own array, which is what
// bone_WorkMatrix expects.
const BoneRecord* bonefile_FindBone(const BonesFile* file, const char* name) {
    if (!file || !name) return nullptr;
    for (u32 i = 0; i < file->boneCount; ++i)
        if (util_EqualNoCase(file->bones[i].name, name)) return &file->bones[i];
    return nullptr;
}
