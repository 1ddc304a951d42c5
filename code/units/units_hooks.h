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


// The helicopter's fire function, a row of the action-function table.
i32 kstn_fire(ActionSlot* action, intptr_t value, dcb* object);


// --- the mission start, frame and end of the units (noted in the call record until built) ---
void ai_ResetAll();
void objbehav_EnableMissionItems();
void organic_LookupAmmoIds(dcb* organic);
// --- what the in-game input needs of the player code ---

// The weapons' pending recoil pitch kick, added to the mouse motion and cleared there.
extern i32 player_RecoilPitchKick;
// Set while the friendly-unit selection mode is on.
extern i32 player_FriendlySelectMode;
// The helicopter's pilot controls of one tick: cleared by the input pass at the start of
// every tick, filled by the "pilot" input function and read by the flight model. Word A:
// low 4 bits an altitude code, 0x10 look lock, 0x40 analog strafe, 0x100 analog
// collective, 0x200 pop-up; word B: 0x20 gear, 0x40 bays.
struct PilotControls {
    u32 a;
    u32 b;
    i16 pitch, spare, strafe, collective, turn, lookPitch, lookTurn;
    u8 pitchSet;  // a pitch key has set the pitch axis this tick
};
extern PilotControls kstn_Controls;
// The input functions of "pilot" (the helicopter): the command handler gives non-zero
// when it took the command; the per-tick one is empty. Until the helicopter exists the
// handler takes none.
i32 kstn_PilotInput(i32 id, i32 p1, i32 p2, i32 p3, i32 p4);
i32 kstn_PilotInputTick(i32 id, i32 p1, i32 p2, i32 p3, i32 p4);
