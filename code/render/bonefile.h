// Bones files (".bad"): one skeletal animation, loaded whole. The file's offsets stay
// offsets; every one of them, and every count and index they lead to, is checked when
// the file loads, so the accessors below resolve them without further checks.
//
// Header (little-endian): 8 frame rate (frames a second), 12 frame count, 16 play flags
// (bit 0 loop, bit 1 per-frame bone positions), 20 bone count, 24 bone records (100
// bytes each), 28 rotation channels (12 bytes a bone), 32 event table (8 bytes an entry),
// 36 event entry count, 56 frames per motion record, 64 motion records (20 bytes each),
// 68 frames per event entry, 76 a further table (kept, not read). Offsets are from the
// start of the file; 0 means none for the event, motion and further tables.
//
// Bone record: 0 name (NUL-terminated, at most 31 characters, upper-cased on load), 32
// flag word (bit 1: a skin matrix, its number in the top byte), 40 offset of a related
// bone record, 44 offset of the parent bone record (0 none; none for bone 0), 52 offset
// from the parent (3 floats), 64 rest orientation (3x3 floats). With play flag bit 1 the
// bones' positions follow the records, 12 bytes a bone, frame by frame.
// Rotation channel: key count, offset of the key durations (u16 frames each), offset of
// the key rotations (quaternion x, y, z, w floats). Event entry: u16 event count, offset
// of its u16 event ids. Motion record: float, word, float, float, float.
#pragma once
#include "core/fmat.h"
#include "core/quat.h"
#include "platform/types.h"

constexpr u32 BONEFILE_HEADER_SIZE = 80;
constexpr u32 BONEFILE_BONE_SIZE = 100;
constexpr u32 BONEFILE_CHANNEL_SIZE = 12;
constexpr u32 BONEFILE_EVENT_SIZE = 8;
constexpr u32 BONEFILE_MOTION_SIZE = 20;
constexpr u32 BONEFILE_NAME_SIZE = 32;
constexpr u32 BONEFILE_LOOP = 0x1;
constexpr u32 BONEFILE_POSITIONS = 0x2;
constexpr u32 BONE_SKIN_MATRIX = 0x2;  // bone flag word: the bone feeds a skin matrix

struct BoneMotion {
    f32 a;     // 0
    u32 word;  // 4
    f32 b;     // 8
    f32 c;     // 12
    f32 d;     // 16
};

// A loaded bones file: the file's bytes and its header fields.
struct BonesFile {
    u8* data;
    u32 size;
    u32 frameRate;
    i32 frameCount;
    u32 playFlags;
    u32 boneCount;
    u32 bonesAt, channelsAt, eventsAt, eventCount, framesPerMotion, motionsAt, framesPerEvent, extraAt;
    u32 motionCount;  // records that lie in the file from motionsAt
};

// The file, or null after a line in the error log (missing, malformed, no memory).
BonesFile* bonefile_LoadBonesFile(const char* fileName);
// The same from bytes in memory (the content tool and the fuzz target); the bytes are
// copied.
BonesFile* bonefile_LoadBonesImage(const void* data, u32 size, const char* name);
void bonefile_Free(BonesFile* file);

// --- the records, resolved ---
const u8* bonefile_Bone(const BonesFile* f, u32 bone);
const char* bonefile_BoneName(const BonesFile* f, u32 bone);
u32 bonefile_BoneFlags(const BonesFile* f, u32 bone);
// Index of the parent (or related) bone, -1 for none.
i32 bonefile_Parent(const BonesFile* f, u32 bone);
i32 bonefile_Related(const BonesFile* f, u32 bone);
void bonefile_Offset(const BonesFile* f, u32 bone, f32* out3);
void bonefile_Rest(const BonesFile* f, u32 bone, FloatMatrix3* out);
// The bone's position in frame f (play flag bit 1; frame clamped to the frames).
void bonefile_FramePosition(const BonesFile* f, u32 bone, i32 frame, f32* out3);
u32 bonefile_KeyCount(const BonesFile* f, u32 bone);
u32 bonefile_KeyDuration(const BonesFile* f, u32 bone, u32 key);
Quat bonefile_Key(const BonesFile* f, u32 bone, u32 key);
// Event entry n (clamped to the table); null without a table.
const u8* bonefile_EventEntry(const BonesFile* f, u32 entry);
u32 bonefile_EventCount(const BonesFile* f, const u8* entry);
u16 bonefile_EventId(const BonesFile* f, const u8* entry, u32 n);
BoneMotion bonefile_Motion(const BonesFile* f, u32 record);
// The bone of that name (without case), -1 when none.
i32 bonefile_FindBone(const BonesFile* f, const char* name);
