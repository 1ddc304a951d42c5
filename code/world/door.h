// Door records: one per door of every building with doors, handed out in order as the
// mission places its buildings. The door classes command them and the world update
// steps them.
#pragma once
#include "platform/types.h"

struct dcb;

constexpr u32 DOOR_RECORDS = 38400;

// Door states.
constexpr u32 DOOR_CLOSED = 0;
constexpr u32 DOOR_OPENING = 1;
constexpr u32 DOOR_OPEN = 2;
constexpr u32 DOOR_CLOSING = 3;

struct DoorRecord {
    u32 state;
    i32 opening;  // 0 closed .. 65536 fully open
    i32 rate;     // change per tick while moving
    u32 maxAngle;  // turns
    dcb* owner;
    u32 number;  // 1 .. the building's door count
};

extern DoorRecord door_Records[DOOR_RECORDS];
// Records handed out so far.
extern u32 door_Count;

// The next record's index, or -1 when all are in use.
i32 door_AllocRecord();
// Every record cleared and the counter back to 0.
void door_ClearAll();
// One tick of a door: opening or closing by its rate; a door that finishes moving tells
// the clients its state (the authority only).
void door_StepOpenClose(DoorRecord* record);
// Every allocated record once (the world update).
void door_StepAll();
