// Actions: named bundles of presentation (a sound set, a particle effect, a sweep of a
// model controller register, an animation name, a delay) and the function that runs
// them. Powerups and weapons write them as blocks inside their own definition files.
// The 30 register animators sweep a register between 0 and 65535 and back.
#pragma once
#include <cstdint>

#include "core/def.h"
#include "platform/types.h"

struct dcb;
struct SndTrigSet;
struct ActionSlot;

// An action's run function: (action, value, object). The value is a start value for
// the register sweep, or what the caller hands on (a powerup, a weapon slot).
typedef i32 (*ActionFn)(ActionSlot* action, intptr_t value, dcb* object);

constexpr i32 ACTION_SLOTS = 255;
constexpr i32 ACTION_ANIMATORS = 30;
constexpr i32 ACTION_DEFAULT_RATE = 8192;

struct ActionSlot {
    ActionFn function;   // "function"; action_Run by default
    u32 param;           // the numbers after the function's name, packed
    SndTrigSet* soundSet;  // "soundset", from the game's sound bank
    u16 particle;        // "particle": definition index
    u16 pad;
    i32 animNumber;      // slot of "anim" in the weapon's animation controller, -1 none
    i32 ctrlReg;         // "ctrlreg": animation channel, 0 = none
    i32 ctrlRegInc;      // "ctrlreginc": change per tick
    i32 delay;           // "delay", for the run function
    char anim[64];       // "anim"
    char name[64];       // "action"; empty = free slot
};

struct CtrlRegAnimator {
    ActionSlot* action;  // null = free
    i32 bounces;
    i32 value;  // 0..65535
    i32 rate;
};

struct ActionFunctionRow {
    const char* name;
    ActionFn function;
    i32 params;  // numbers the function needs
};

extern ActionSlot action_Table[ACTION_SLOTS];
extern CtrlRegAnimator action_Animators[ACTION_ANIMATORS];
extern const ActionFunctionRow action_Functions[9];

// Every slot reset (done on first use).
void action_ResetTable();
void action_InitSlot(ActionSlot* slot);
ActionSlot* action_FindByName(const char* name);
ActionSlot* action_FirstFreeSlot();
const ActionFunctionRow* action_FindFunction(const char* name);

// The definition-line callback for action blocks, the owning item's name as prefix (or
// null); 1 to stop the loader.
i32 action_ParseLine(DefTokens* tokens, i32 line, const char* prefix);
i32 action_ParseLineNoPrefix(DefTokens* tokens, i32 line);
// The action whose block is open, or null.
ActionSlot* action_IsBlockOpen();

// The sweep (from the value, clamped to 0..65535), the sound set played at the object
// and the particle at its position, as the action has them. 0.
i32 action_Run(ActionSlot* action, intptr_t value, dcb* object);
void action_StartCtrlRegAnim(ActionSlot* action, intptr_t value);
void action_PlaySound(ActionSlot* action, intptr_t value, dcb* object, const i32* position);
void action_SpawnParticle(ActionSlot* action, intptr_t value, dcb* object);
i32 action_NoOp(ActionSlot* action, intptr_t value, dcb* object);
// The animator index, or -1 when all 30 are busy.
i32 action_AllocCtrlRegAnim(ActionSlot* action, i32 bounces, i32 start);
// One tick of every animator; frees them all.
void action_UpdateCtrlRegAnims();
void action_ClearCtrlRegAnims();
