// The game sound layer: every game sound by a small sound id, bound at mission start to
// a trigger set of the two banks ("kxgame.lwf", "kxnew.lwf") or to an ambient loop of
// "loop.def"; one-shot play calls with pan and distance from the listener, delayed by
// the speed of sound, and looping 3-D sounds on objects, of which the six loudest play
// on mixer channels 4 to 9.
#pragma once
#include "audio/mixer.h"
#include "audio/sndtrig.h"
#include "platform/types.h"

struct dcb;

constexpr u32 SOUND_IDS = 256;
constexpr u32 SOUND_ID_NAME = 22;
constexpr u32 SOUND_EMITTERS = 320;
constexpr u32 SOUND_LOOP_SLOTS = 6;
constexpr u32 SOUND_LOOP_FIRST_CHANNEL = 4;
constexpr u32 SOUND_DELAYED = 128;
constexpr u32 SOUND_CANDIDATES = 64;
constexpr u32 SOUND_NAMED_SETS = 43;
constexpr i32 SOUND_SPEED = 350;  // units per second
constexpr u32 SOUND_TICK_RATE = 62;

// Sound id flags.
constexpr u16 SOUND_ID_SET = 1;      // a trigger set
constexpr u16 SOUND_ID_AMBIENT = 2;  // an ambient loop of loop.def
constexpr u16 SOUND_ID_MISSION = 4;  // bound in the mission bank

// Ambient definition flags.
constexpr u32 AMBIENT_USE_RPM = 1;
constexpr u32 AMBIENT_USE_DOPPLER = 2;
constexpr u32 AMBIENT_OWNS_SAMPLE = 4;

struct AmbientDef {
    char name[16];
    char file[16];
    u8* sample;  // AUD1, loaded on first use
    i32 range;   // 16.16
    u32 flags;
    u8 volume;
    u8 cap;
    u8 extra[2];
};

struct SoundIdEntry {
    i16 id;
    SndTrigSet* set;      // flag 1
    AmbientDef* ambient;  // flag 2
    char name[SOUND_ID_NAME];
    u16 flags;
};

struct SoundEmitter {
    AmbientDef* def;  // null: a free entry
    dcb* owner;
    i32 x, y, z;
    u32 pitch;  // 16.16, 0 means 1.0
    u16 gain;   // 0xFFFF full
    u16 hold;   // update units
    i8 slot;
    u8 marks;  // bit 7: refreshed since the last update
};

struct SoundLoopSlot {
    SoundHandle handle;  // 0 = free
    dcb* owner;
    i8 slot;
};

struct DelayedSound {
    u32 inUse;
    SndTrigSet* set;
    i32 x, y, z;
    u32 ticks;
};

struct SoundListener {
    i32 x, y, z;
    u32 heading;
};

struct SoundNamedSet {
    const char* name;
    SndTrigSet* set;
};

extern SoundIdEntry sound_Ids[SOUND_IDS];
extern AmbientDef* sound_AmbientDefs;
extern u32 sound_AmbientCount;
extern u32 sound_DefVersion;
extern SoundEmitter sound_Emitters[SOUND_EMITTERS];
extern SoundLoopSlot sound_LoopSlots[SOUND_LOOP_SLOTS];
extern DelayedSound sound_Delayed[SOUND_DELAYED];
extern SoundListener sound_Listener;
// The listener's point for the projectile code.
extern i32 sound_ListenerPos[3];
extern i32 sound_SpeedOfSound;
extern SndTrigBank sound_GameBank;     // "kxgame.lwf"
extern SndTrigBank sound_MissionBank;  // "kxnew.lwf"
// The default bank while it is loaded, else null; the mission bank likewise.
extern SndTrigBank* sound_DefaultBank;
extern SndTrigBank* sound_SecondBank;
extern SoundNamedSet sound_NamedSets[SOUND_NAMED_SETS];

// Reads the ambient definitions and orders the id table so that entry n holds id n.
void sound_Init(const char* name);
void sound_StartMission(const char* defaultBank, const char* missionBank);
void sound_EndMission();
void sound_StopAll();
void sound_StopAllLoops();
void sound_FreeAmbientDefs();

int sound_GetIdByName(const char* name);
int sound_IndexOfName(const char* name);
AmbientDef* sound_FindAmbient(const char* name);
i32 sound_GetRangeById(int id);
i32 sound_GetSetRange(const SndTrigSet* set);

// By sound id, 1-255 (others do nothing).
void sound_Play(int id);
void sound_PlayPanDist(int id, i32 distance, u32 pan);
void sound_PlayToward(int id, i32 x, i32 y);
void sound_PlayAtVol(int id, i32 x, i32 y, i32 z, u32 volume);
void sound_PlayAtPoint(int id, i32 x, i32 y, i32 z);
void sound_PlayAt(int id, i32 x, i32 y, i32 z, dcb* object);
void sound_PlayAtVolObj(int id, i32 x, i32 y, i32 z, dcb* object, u32 volume);

// By trigger set, from the default bank. Positions are three 16.16 words.
void sound_PlaySet(SndTrigSet* set);
void sound_PlaySetPanDist(SndTrigSet* set, i32 distance, i32 pan);
void sound_PlaySetAt(SndTrigSet* set, const i32* position, u32 volume);
void sound_ObjectPlaySet(SndTrigSet* set, const int* position, dcb* object);
void sound_ObjectPlaySetVol(SndTrigSet* set, const int* position, dcb* object, u32 volume);
void sound_PlayerPlaySet(dcb* object, SndTrigSet* set);
void sound_PlaySetDelayed(SndTrigSet* set, const i32* position, dcb* object);

// 3-D loops.
void sound_SetObjectLoop(dcb* object, int id, const i32* position, i32 slot, u32 hold, u32 pitch, u32 gain);
void sound_RemoveObjectLoop(dcb* object, i32 slot);
void sound_StopObjectLoops(dcb* object);
void sound_UpdateEngineLoop(dcb* object, i32 slot, u32 pitch);
void sound_UpdateLoops(u32 now);
// Loads the ambient sample of the id's definition; 1 when it has one.
int sound_LoadAmbientSample(int id);

void sound_SetListener(i32 x, i32 y, i32 z, u32 heading, i32 extra);
void sound_UpdateDelayed();
void dlg_StartNumbered(int n);

struct DlgPlayParams;
// The dialogue's hooks: a line's parameters from the speech volume (0: the line is not
// played), and its subtitle in the chat list.
int sound_DialogueRequest(DlgPlayParams* params);
void sound_DialogueSubtitle(const char* text);

// Pan from the listener toward a point (one-shots: 255 close by).
u32 sound_PanToward(i64 dx, i64 dy);
// The approximate distance of a 64-bit delta, 16.16.
i64 sound_Distance(i64 dx, i64 dy, i64 dz);
