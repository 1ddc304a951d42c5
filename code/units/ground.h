// The AI states of computer ground vehicles, trains and boats: following waypoints,
// formation, combat, evading (an about-turn), dying while still rolling, dead and the
// inert "pretty" state.
#pragma once
#include "units/ai.h"

dcb* ground_SelectTarget(dcb* object);
void ground_FollowWaypoint(dcb* object, AiBlock* block);
// The turn of the evade is over: the signed heading difference lies within the turn rate.
bool ground_TurnDone(u32 heading, u32 desired, i32 turnRate);

void ai_GroundFollowWpEnter(dcb* object);
void ai_GroundFollowWpTick(dcb* object);
i32 ai_GroundFollowWpMessage(dcb* object, const AiMessage* message);
void ai_GroundCombatEnter(dcb* object);
void ai_GroundCombatTick(dcb* object);
i32 ai_GroundCombatMessage(dcb* object, const AiMessage* message);
void ai_GroundEvadeEnter(dcb* object);
void ai_GroundEvadeTick(dcb* object);
i32 ai_GroundEvadeMessage(dcb* object, const AiMessage* message);
void ai_GroundFormationEnter(dcb* object);
void ai_GroundFormationTick(dcb* object);
i32 ai_GroundFormationMessage(dcb* object, const AiMessage* message);
void ai_GroundDyingEnter(dcb* object);
void ai_GroundDyingTick(dcb* object);
i32 ai_GroundDyingMessage(dcb* object, const AiMessage* message);
void ai_GroundPrettyEnter(dcb* object);
void ai_GroundPrettyTick(dcb* object);
i32 ai_GroundPrettyMessage(dcb* object, const AiMessage* message);
void ai_GroundDeadEnter(dcb* object);
void ai_GroundDeadTick(dcb* object);
i32 ai_GroundDeadMessage(dcb* object, const AiMessage* message);
