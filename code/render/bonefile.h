// Bones files (".bad"): one skeletal animation each, loaded whole and checked, then kept
// for the mission by the animation maps, which share one loaded file between every map
// and controller that names it.
//
// The file (little-endian; every offset counts from the start of the file):
//   0   8 bytes  kept as data ("BAD1" and the header size in the files gunship-data writes)
//   8   u32      frame rate, frames per second
//   12  i32      frame count, at least 1
//   16  u32      play flags: bit 0 loop, bit 1 per-frame bone positions
//   20  u32      bone count
//   24  u32      offset of the bone records, 100 bytes each
//   28  u32      offset of the rotation channels, 12 bytes per bone
//   32  u32      offset of the event table, 8 bytes per entry (0 with no entries)
//   36  u32      event entries
//   40  16 bytes kept
//   56  u32      frames per motion record (0: no motion)
//   60  4 bytes  kept
//   64  u32      offset of the motion records, 20 bytes each: ceil(frames / frames per
//                record) of them at least (one more is read when the file holds it)
//   68  u32      frames per event entry (0: no events)
//   72  4 bytes  kept
//   76  u32      offset of a further table, kept and not read
//   80           end of the header
// Bone record (100 bytes): 0 name, NUL-terminated within 32 bytes (upper-cased on load);
// 32 skin word (bit 1: the bone drives the skin matrix whose number is the top byte);
// 36 kept; 40 offset of a related bone record (0 none); 44 offset of the parent bone
// record (0 none; bone 0 never has one); 48 kept; 52, 56, 60 offset from the parent
// (floats; for a bone without parent its position); 64 rest orientation, a 3x3 float
// matrix in row order.
// With play flag bit 1 the per-frame positions follow the bone records: frame f, bone i
// at (bone records) + count x 100 + (f x count + i) x 12, three floats.
// Rotation channel (12 bytes, one per bone): i32 key count; u32 offset of the key
// durations (u16 frames each); u32 offset of the key rotations (unit quaternions x, y,
// z, w as floats, 16 bytes each).
// Event entry (8 bytes): u16 event count; 2 bytes kept; u32 offset of the u16 event ids.
// Motion record (20 bytes): f32, u32 word, f32, f32, f32; the floats are interpolated
// between records and the word is taken from the earlier one.
//
// Every offset, count and reference is checked against the file when it is read; a file
// that does not hold together is logged and not loaded, so callers fall back to
// "failsafe.bad".
#pragma once
#include "core/fmat.h"
#include "core/quat.h"
#include "platform/types.h"

constexpr u32 BONEFILE_HEADER_SIZE = 80;
constexpr u32 BONEFILE_BONE_SIZE = 100;
constexpr u32 BONEFILE_CHANNEL_SIZE = 12;
constexpr u32 BONEFILE_EVENT_SIZE = 8;
constexpr u32 BONEFILE_MOTION_SIZE = 20;
constexpr u32 BONEFILE_GROUP = 0xB001;

// Play flags.
constexpr u32 BONEFILE_LOOP = 0x1;
constexpr u32 BONEFILE_FRAME_POSITIONS = 0x2;
// Skin word bit: the bone drives a skin matrix (its number in the top byte).
constexpr u32 BONEFILE_SKINNED = 0x2;

struct BoneRecord {
    char name[32];  // upper case
    u32 skin;       // the skin word
    i32 related;    // index of the related bone, -1 none
    i32 parent;     // index of the parent bone, -1 none
    f32 offset[3];
    FloatMatrix3 rest;
};

struct BoneChannel {
    i32 keyCount;
    const u16* durations;  // frames
    const Quat* keys;
};

struct BoneEventEntry {
    u32 count;
    const u16* ids;
};

struct BoneMotion {
    f32 f0;
    u32 word;
    f32 f8, f12, f16;
};

struct BonesFile {
    char name[64];
    u32 frameRate;
    i32 frameCount;
    u32 flags;
    u32 boneCount;
    BoneRecord* bones;
    BoneChannel* channels;  // one per bone
    BoneEventEntry* events;
    u32 eventCount;
    u32 framesPerEvent;
    BoneMotion* motions;
    u32 motionCount;
    u32 framesPerMotion;
    const f32* framePositions;  // frame count x bone count x 3, or null
    u32 furtherTable;           // the offset at 76, as stored
    const u8* image;            // the file as read, kept whole
    u32 size;
};

// The file through the file manager, in a block of group BONEFILE_GROUP; null after
// "bonefile_LoadBonesFile: Couldn't find %s" or a report of what is wrong with it in the
// error log.
BonesFile* bonefile_LoadBonesFile(const char* name);
// The same over bytes in memory (copied); when why is given it receives the reason of a
// failure (a constant text).
BonesFile* bonefile_ReadBuffer(const void* data, u32 size, const char* name, const char** why = nullptr);
// Gives the file's block back.
void bonefile_Free(BonesFile* file);
// The bone record of that name (without case), or null.
const BoneRecord* bonefile_FindBone(const BonesFile* file, const char* name);
