// Animation maps. For each animated model an animation map file (the model's name with
// the extension ".adm", stored scrambled) says which bones file plays in which of 256
// named animation slots. Maps are loaded once per mission and shared by every object of
// the model; each object, and each weapon with an animcal, gets an animation controller
// (a bone player with its map's slots). Controllers are advanced per tick, turn an
// infantry animation's motion into a world step and give the skin matrices drawing uses.
// Each bones file is loaded once per name and shared; at mission end everything is
// freed once, however many slots or maps share it.
//
// A map file is a definition text: one line per slot, token 1 a slot name, token 2 a
// bones file (its extension becomes ".bad"), e.g. "anim anim_idle idle.bad". Lines with
// an unknown slot name or no file name are skipped. Slot 0 ("anim_reset") fills every
// slot the map does not name; a map without one plays the fallback "failsafe.bad" there.
#pragma once
#include "core/fmat.h"
#include "platform/types.h"
#include "render/bone.h"
#include "render/bonefile.h"
#include "render/model.h"

struct dcb;

constexpr i32 ANIMMAP_SLOTS = 256;
constexpr u32 ANIMMAP_GROUP = 0xB000;
constexpr i32 ANIMMAP_BONES = 64;             // bone capacity of the work area
constexpr i32 ANIMMAP_TICKS_PER_SECOND = 60;  // the players' time scale
constexpr i32 ANIMMAP_SKIN_MATRICES = 64;     // room in a skin matrix array
constexpr i32 ANIMMAP_BLEND_TICKS = 10;
constexpr i32 ANIMMAP_NAME = 64;

struct AnimController;

struct AnimEntry {
    char name[ANIMMAP_NAME];  // the bones file's name, ".bad"
    i32 slot;
    BonesFile* bones;
    AnimEntry* nextEntry;  // every entry made this mission, newest first
};

struct AnimMap {
    char name[ANIMMAP_NAME];  // the ".adm" name; empty for a weapon's or a missing file's map
    i32 slotCount;            // registrations
    AnimEntry* slots[ANIMMAP_SLOTS];
    AnimController* first;
    AnimMap* next;
};

struct AnimController {
    BonePlayer player;
    dcb* owner;  // null for a weapon's controller
    BonesFile* bones;  // playing
    AnimEntry* entry;  // playing
    AnimEntry** slots;  // the map's slots; null until registered
    AnimController* next;  // of the same map
};

struct AnimRoot {
    u32 started;
    i32 mapCount;
    AnimMap* first;
    AnimController* current;  // made by the last map load
    BonesFile* fallback;      // "failsafe.bad"
    AnimEntry* entries;
};

// Null before the first mission start and after the mission end.
extern AnimRoot* animmap_Root;
// The word of the latest motion step (the infantry movement tests its bits).
extern u32 animmap_MotionFlags;

// The slot of a name (without case), -1 for any other, empty or null name; and the name
// of a slot ("" for the slots without one).
i32 animmap_NameToIndex(const char* name);
const char* animmap_SlotName(i32 slot);

// Mission start: the bone work area, the root and the fallback; when the root is there
// already every controller restarts its slot 0.
void animmap_Start();
// Mission end: every map, entry, bones file and controller, the fallback, the root and
// the work area.
void animmap_Shutdown();
// The model's map ("MODEL.adm", read with the descrambling seed): 1 when read or
// already loaded (its first controller becomes current), 0 when there is no map file
// (the fallback plays), else the loader's result. 0 also before the start.
i32 animmap_LoadModelMap(const char* model, u32 seed);
// Every level of the model is drawn by the object type 'bone'.
void animmap_SetBoneRenderHooks(ModelHeader* model);
// A controller of the current map for the object, playing slot 0.
void animmap_AttachToObject(dcb* object);
// A weapon's controller, in a map of its own, "failsafe.bad" in slot 0; null before the
// start or without memory.
AnimController* animmap_NewController();
// The bones file into the controller's slot (0-255): 1, or 0 for an empty name, a slot
// outside the table, or a file that was not loaded (the fallback plays in its place).
i32 animmap_LoadSlot(AnimController* controller, const char* file, i32 slot);
AnimEntry* animmap_GetSlot(AnimController* controller, i32 slot);
void animmap_RestartAll();
void animmap_StepController(AnimController* controller);
// One tick of an infantry object's animation: step[0..2] the world step (16.16).
void animmap_UpdateObjectMotion(i32* step, AnimController* controller, dcb* object);
// The root offset of the object's current motion (16.16).
void animmap_GetRootOffsetXY(const dcb* object, i32* x, i32* y);
// Skin matrices for a model's collision parts (each part's bone is its node, its pivot
// the bone's position) or for a float-vertex level's mesh groups, into out (room for
// ANIMMAP_SKIN_MATRICES); the number of bone matrices.
i32 animmap_BuildSkinMatrices(AnimController* controller, FloatMatrix* out, const CModel* model);
i32 animmap_BuildSkinMatricesFloat(AnimController* controller, FloatMatrix* out, const RModel* level);
// n = 1..6 sets bit n - 1 of the motion flag word.
void animmap_SetMotionFlag(i32 n);
