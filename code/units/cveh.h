// Drawing a ground vehicle: the turret, wheels and steering go into the model's
// animation channels and the model is drawn as a computer helicopter is, about its
// first part not blown off. Main thread, inside the scene's object pass.
#pragma once
#include "platform/types.h"

struct dcb;
struct RModel;

// The draw function of the render tag "cveh": what the model draw returned (0).
i32 cveh_Draw(RModel* level, u32 clipFlags, dcb* object, i32 levelIndex);
// Computer ground vehicles and trains ("cveh", "ctrn"): the init, think and move
// functions, and the object words every computer vehicle class moves with.
#include "platform/types.h"
#include "world/dcb.h"

// The vehicle words of the object record: the rotor (aircraft) or the current speed
// (ground vehicles), this tick's speed change, the wheel phase and the three rates.
// The steering value shares the ammunition word (weaponNumber), as a shot sets it.
inline i32& veh_Rotor(dcb* o) { return o->classA; }
inline i32& veh_Speed(dcb* o) { return o->classA; }
inline i32& veh_SpeedChange(dcb* o) { return o->classB; }
inline i32& veh_WheelPhase(dcb* o) { return reinterpret_cast<i32&>(o->w27[0]); }
inline i32& veh_YawRate(dcb* o) { return reinterpret_cast<i32&>(o->w27[1]); }
inline i32& veh_PitchRate(dcb* o) { return reinterpret_cast<i32&>(o->w27[2]); }
inline i32& veh_RollRate(dcb* o) { return reinterpret_cast<i32&>(o->w27[3]); }
inline i32& veh_Steering(dcb* o) { return o->weaponNumber; }

// Object flag: more than 5.0 above what is under it.
constexpr u32 VEH_HIGH = 0x2000;

void cveh_Init(dcb* object);
void cveh_Think(dcb* object, i32 event);
void cveh_Move(dcb* object);
void ctrn_Init(dcb* object);
void ctrn_Think(dcb* object, i32 event);
void ctrn_Move(dcb* object);

// Shared by the vehicle classes.
// The AI block set-up of both init functions (aircraft: clearances always).
void veh_InitCommon(dcb* object, bool aircraft);
// The turret's applied yaw follows the latest one: within the step at once, else by it.
void veh_StepTurret(dcb* object);
// The engine loop of a slot at the object (when its item has one).
void veh_EngineLoop(dcb* object, i32 slot);
// The local player's object.
dcb* veh_LocalPlayer();
// Separation from near vehicles (and the local player's object when given): a push of
// (limit - d) >> shift added to the velocity, away from each.
void veh_PushApart(dcb* object, i32 limit, i32 shift, bool fromPlayer, i32 playerShift);
