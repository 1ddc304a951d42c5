// What the world needs of the vehicles, soldiers, weapons and AI, and what the weapons
// need of the parts of this subsystem not built yet. The stand-ins note their calls in
// the call record (world/hookrec.h). The weapon table, the weapon slots with their
// action functions and the animation maps are built: their headers come with this one.
#pragma once
#include "platform/types.h"
#include "render/model.h"
#include "units/animmap.h"
#include "units/charattr.h"
#include "units/player.h"
#include "units/weapon.h"
#include "units/wpnslots.h"
#include "world/action.h"

struct dcb;

// Removes the object from every AI block's target and assigned object.
void ai_ForgetTarget(dcb* object);


// An AI message for a unit's AI block: {kind; 0; block number; 0; value; 0}, 20 bytes.
struct AiMessage {
    u32 kind;
    u16 zero;
    u16 block;
    u32 zero2;
    u32 value;
    u32 zero3;
};
static_assert(sizeof(AiMessage) == 20);
// Posts the message to the AI's queue; dropped when the queue is full. Until the AI is
// built the queue only records them (the oldest stay, later ones are dropped).
constexpr u32 AI_MESSAGE_QUEUE = 64;
extern AiMessage ai_MessageQueue[AI_MESSAGE_QUEUE];
extern u32 ai_MessageCount;
void ai_PostMessage(const AiMessage* message);

// The helicopter's stores and state as the rearm points change them (noted): a
// hardpoint's store kind set to a count, hit points restored to the definition's and
// the damage cleared, the loadout applied again (full counts or as left), the engine on.
void kstn_SetHardpoint(dcb* object, i32 kind, i32 count);
void kstn_RestoreHitPoints(dcb* object);
void kstn_ReapplyLoadout(dcb* object, i32 full);
void kstn_SetEngineOn(dcb* object);

// The helicopter's fire function, a row of the action-function table.
i32 kstn_fire(ActionSlot* action, intptr_t value, dcb* object);


// --- the mission start, frame and end of the units (noted in the call record until built) ---
void ai_ResetAll();
void objbehav_EnableMissionItems();
void organic_LookupAmmoIds(dcb* organic);
