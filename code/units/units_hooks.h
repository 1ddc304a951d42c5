// What the world needs of the vehicles, soldiers, weapons and AI before they are built.
// The stand-ins note their calls in the call record (world/hookrec.h).
#pragma once
#include "platform/types.h"
#include "render/model.h"
#include "world/action.h"

struct dcb;
struct WeaponDef;
struct WeaponSlot;

// Removes the object from every AI block's target and assigned object.
void ai_ForgetTarget(dcb* object);

// Animation maps of a player's soldier: load the map an item names for a model, hook
// the model's parts for bone drawing, give the object an animation controller.
void animmap_LoadModelMap(const char* name, ModelHeader* model);
void animmap_SetBoneRenderHooks(ModelHeader* model);
void animmap_AttachToObject(dcb* object);

// Moves an object by its velocity with collision and a ground floor (dropped items,
// powerups). Nothing moves yet.
void organic_MoveBody(dcb* object);

// Refills every weapon slot of the local player.
void player_RefillWeapons();
// Puts a picked-up weapon item into the slot of its weapon.
void wpnslots_AddFromItem(WeaponSlot* table, dcb* picker, dcb* item);

// The weapon table: a record by name (null: none yet), its index (-1 outside).
WeaponDef* weapon_FindDefByName(const char* name);
i32 weapon_IndexOf(const WeaponDef* weapon);

// The standard weapon-state action functions and the helicopter's fire function, rows
// of the action-function table.
i32 wpn_std_idle(ActionSlot* action, intptr_t value, dcb* object);
i32 wpn_std_fire(ActionSlot* action, intptr_t value, dcb* object);
i32 wpn_std_recoil(ActionSlot* action, intptr_t value, dcb* object);
i32 wpn_std_reload(ActionSlot* action, intptr_t value, dcb* object);
i32 wpn_std_empty(ActionSlot* action, intptr_t value, dcb* object);
i32 wpn_std_switchto(ActionSlot* action, intptr_t value, dcb* object);
i32 wpn_std_switchfrom(ActionSlot* action, intptr_t value, dcb* object);
i32 kstn_fire(ActionSlot* action, intptr_t value, dcb* object);

// The animation slot of an animation name beginning "anim_", -1 when unknown (no
// animation maps are loaded yet).
i32 animmap_NameToIndex(const char* name);
