// The AI states of computer helicopters and planes: landing, following waypoints,
// formation, combat, evading, dying, dead and parked. The handlers only write the
// block's desired values; the class's move function flies towards them.
#pragma once
#include "units/ai.h"

// Declares the handlers of the computer aircraft's states as Enter, Tick and Message triples,
// beside the step functions and step tables used while evading and fighting. Enter and Tick return
// nothing, while Message and the step functions return an i32. The turn constants are whole
// degrees of 11930464 units each, so 90 degrees is 1073741760, which is 64 short of an exact
// quarter of the 32-bit circle.
constexpr u32 AI_QUARTER_TURN = 0x3FFFFFC0u;
constexpr u32 AI_ABOUT_TURN = 0x7FFFFF80u;
// One degree (11930464 units) less than AI_ABOUT_TURN. Both stay below 0x80000000, so they are
// still positive when an angle is read as signed.
constexpr u32 AI_TURN_179 = 0x7F49F420u;

extern const AiStepEntry ai_EvadeStepTable[5];
extern const AiStepEntry ai_CombatStepTable[6];

dcb* helo_SelectTarget(dcb* object);
void helo_FollowWaypoint(dcb* object, AiBlock* block);

i32 ai_EvadeClimb(dcb* object);
i32 ai_EvadeBreak(dcb* object);
i32 ai_EvadeRun(dcb* object);
i32 ai_EvadeHover(dcb* object);
i32 ai_EvadeLevel(dcb* object);
i32 ai_HeloAttackRun(dcb* object);
i32 ai_CombatStepIdle(dcb* object);
i32 ai_PlaneAttackRun(dcb* object);

void ai_HeloLandEnter(dcb* object);
void ai_HeloLandTick(dcb* object);
i32 ai_HeloLandMessage(dcb* object, const AiMessage* message);
void ai_HeloFollowWpEnter(dcb* object);
void ai_HeloFollowWpTick(dcb* object);
i32 ai_HeloFollowWpMessage(dcb* object, const AiMessage* message);
void ai_HeloCombatEnter(dcb* object);
void ai_HeloCombatTick(dcb* object);
i32 ai_HeloCombatMessage(dcb* object, const AiMessage* message);
void ai_HeloEvadeEnter(dcb* object);
void ai_HeloEvadeTick(dcb* object);
i32 ai_HeloEvadeMessage(dcb* object, const AiMessage* message);
void ai_HeloFormationEnter(dcb* object);
void ai_HeloFormationTick(dcb* object);
i32 ai_HeloFormationMessage(dcb* object, const AiMessage* message);
void ai_HeloDyingEnter(dcb* object);
void ai_HeloDyingTick(dcb* object);
i32 ai_HeloDyingMessage(dcb* object, const AiMessage* message);
void ai_HeloPrettyEnter(dcb* object);
void ai_HeloPrettyTick(dcb* object);
i32 ai_HeloPrettyMessage(dcb* object, const AiMessage* message);
void ai_HeloDeadEnter(dcb* object);
void ai_HeloDeadTick(dcb* object);
i32 ai_HeloDeadMessage(dcb* object, const AiMessage* message);
