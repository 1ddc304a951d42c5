// Saved missions (".bmx"): the state of a running single-player mission written to a
// file and laid again over a fresh start of the same mission. A 340-byte header with a
// directory of sections, the local player's record and its object, one 236-byte record
// per live object, the event interaction bits, the events, triggers and actions, the
// door states, the group rows and the soldier-borne objects, all little-endian.
//
// A save is built whole in memory and written through a temporary file renamed over
// the old one, so a failed save keeps the slot's previous file. A load reads and checks
// the whole file before it restarts the mission: a bad file changes nothing.
#pragma once
#include "platform/types.h"

struct dcb;

constexpr u32 SAVEGAME_HEADER_SIZE = 340;
constexpr u32 SAVEGAME_NAME_OFFSET = 44;  // the save's display name, 23 characters
constexpr u32 SAVEGAME_PATH_OFFSET = 20;  // the mission path, 23 characters
constexpr u32 SAVEGAME_TICKS_OFFSET = 232;
constexpr u32 SAVEGAME_OBJECT_RECORD = 236;
constexpr u32 SAVEGAME_PLAYER_RECORD = 1848;
constexpr u32 SAVEGAME_EVENT_RECORD = 24;
constexpr u32 SAVEGAME_TRIGGER_RECORD = 32;
constexpr u32 SAVEGAME_ACTION_RECORD = 32;
constexpr u32 SAVEGAME_DOOR_STATES = 38400;
constexpr u32 SAVEGAME_GROUP_ROW = 64;
constexpr u32 SAVEGAME_GROUP_ROWS = 64;
constexpr u32 SAVEGAME_BORNE_RECORD = 76;
constexpr u32 SAVEGAME_BIT_BLOCKS = 10;
// The longest file a load reads (a full save of every table is under 1.5 MB).
constexpr u32 SAVEGAME_MAX_FILE = 16u << 20;
// The item types a soldier carries into the world as separate objects.
constexpr i32 SAVEGAME_BORNE_TYPE_A = 4133;
constexpr i32 SAVEGAME_BORNE_TYPE_B = 4126;

// A save being built, or a file being read: the bytes and the place in them. A write
// past the capacity, or a read past the size, sets the failure flag and moves nothing.
struct SaveFile {
    u8* data;
    u32 size;  // capacity when writing, bytes held when reading
    u32 pos;
    u32 failed;
};

// One section of the directory: where it starts, how many records of what size.
struct SaveSection {
    u32 offset;
    u32 count;
    u32 size;
    u32 usable;  // sizes and counts fit what the reader takes, and it lies inside the file
};

// The header's fields and the directory, decoded and checked against the file.
struct SaveImage {
    u32 headerSize;
    u32 objectRecordSize;
    u32 objectCount;
    u32 playerRecordSize;
    char missionPath[24];
    char name[24];
    u32 missionNumber;
    // In the file's body order: group-spotted-group, group-attacked-group,
    // group-spotted-object, group-attacked-object, object-spotted-group,
    // object-attacked-group, object-spotted-object, object-attacked-object,
    // group-reached-waypoint, object-reached-waypoint.
    SaveSection bits[SAVEGAME_BIT_BLOCKS];
    u32 winMask, loseMask, restartParity;
    SaveSection events, triggers, actions;
    u32 missionTicks;
    SaveSection doors;   // count 1, size 38400
    SaveSection groups;  // count = rows, size = row size
    SaveSection borne;
    u32 missionCrc;
    u32 playerAt;   // the player record (when its size is 1848), then the player's object
    u32 objectsAt;  // the object records
};

// The object record's fields as stored.
struct SaveObjectRecord {
    u32 id;
    u32 flags;
    u32 w52;
    u16 team, group;
    i16 hp;
    u16 mana;
    i32 place[6];
    i32 vel[6];  // velocity and the three class words after it
    u16 w55High, w56Low, w58High;
    i32 removalCountdown;
    u32 w88[6];  // words 88-93: the linked object as its id
    u32 w95[11];
    u32 brokenParts;
    u32 attrib;
    u32 goal[5];  // path (first goal word), goal type, waypoint (second), the two formation words
    u32 teamOrder, pause, alert;
    i32 killTarget;  // object id, -1 = none
    i32 home[4];
    i32 classA, classB;
    u32 damageCause;
    u32 w83;  // word 83, or the state block's behaviour value when word 83 is 0
    u32 carriedItem;  // object id, 0 = none
    u32 typeIndex;
};

struct SaveBorneRecord {
    u32 soldierId;
    i32 team;
    u32 typeId;
    u32 flags;
    u32 w52;
    i32 place[6];
    i32 vel[6];
    i32 thinkTimer;
    u32 ammoType;
};

// --- the commands ---

// The save command: 1 saved, 0 refused (networked game, no or a destroyed player) or
// failed. Names the file from the mission number, path and slot; shows "STRMIS_SAVE"
// or "STRMIS_SAVEFAIL" (not for a refusal) in alternating colours.
i32 savegame_SaveNamed(i32 slot, const char* name);
// The load command: 1 loaded; shows "STRMIS_LOAD", "STRMIS_LOADFAIL" or
// "STRMIS_LOADFNF" (missing file, networked game).
i32 savegame_LoadNamed(const char* path);
// The name of the save in a slot of the running mission ("%d%s%d.bmx").
void savegame_SlotFileName(i32 slot, char* out, u32 size);

// --- files ---

// Writes the running mission's save: 1, or 0 with the old file (if any) untouched.
i32 savegame_Write(const char* path, const char* name);
// Reads a save of the running mission over a fresh restart of it: 1, or 0 with nothing
// changed (not a save, another mission or mission file, a bad body).
i32 savegame_Read(const char* path);
// The 340-byte header of a save file into the buffer: 0, or 1 with the buffer cleared
// when the file is missing or is not a save.
i32 savegame_ReadHeader(const char* path, u8* buffer);

// The header and directory of a file's bytes, each section checked against the file:
// 1, or 0 with a reason when the file is no save or its body is cut or out of shape.
i32 savegame_ParseImage(const u8* data, u32 size, SaveImage* image, const char** why);
void savegame_DecodeObject(const u8* record, SaveObjectRecord* out);
void savegame_DecodeBorne(const u8* record, SaveBorneRecord* out);

// --- the parts of a save ---

// Writes the records of one object table: the number written; a failed write sets the
// failure flag.
u32 savegame_WriteObjects(SaveFile* file, const dcb* table, u32 slots, u32* failed);
// One 236-byte object record: 1 when written whole.
i32 savegame_WriteObject(SaveFile* file, const dcb* object);
// Reads one object record of `size` bytes (at most 236 used) into the target, or into
// the object with its id when the target is null: 1 when laid over an object, 0 when
// skipped.
i32 savegame_ReadObject(SaveFile* file, u32 size, dcb* target);
// The player record (1848 bytes) and the player's object record.
i32 savegame_WritePlayer(SaveFile* file);
void savegame_ReadPlayer(SaveFile* file, u32 objectRecordSize);
// The 76-byte records of the soldier-borne objects: the count written.
u32 savegame_WriteBorneObjects(SaveFile* file);
void savegame_ReadBorneObject(SaveFile* file);
