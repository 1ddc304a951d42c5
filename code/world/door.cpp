// The door record table.
#include "world/door.h"

#include <cstring>

#include "net/net_hooks.h"
#include "shell/gamesetup.h"

// Keeps the door table and moves its doors: door_AllocRecord hands out records in order,
// door_StepAll passes each handed-out one to door_StepOpenClose, and door_ClearAll empties the
// table for reuse.
DoorRecord door_Records[DOOR_RECORDS];
u32 door_Count = 0;

i32 door_AllocRecord() {
    if (door_Count >= DOOR_RECORDS) return -1;
    return static_cast<i32>(door_Count++);
}

void door_ClearAll() {
    memset(door_Records, 0, sizeof door_Records);
    door_Count = 0;
}

void door_StepOpenClose(DoorRecord* d) {
    bool finished = false;
    if (d->state == DOOR_OPENING) {
        d->opening += d->rate;
        // With rate 20000 a door passes 20000, 40000 and 60000, then is cut to 65536 on the fourth
        // tick.
        if (d->opening >= 65536) d->opening = 65536, d->state = DOOR_OPEN, finished = true;
    } else if (d->state == DOOR_CLOSING) {
        d->opening -= d->rate;
        if (d->opening < 1) d->opening = 0, d->state = DOOR_CLOSED, finished = true;
    }
    if (finished && GameSetup.authority) server_SendDoorStatus(d->owner, d->number, d->state);
}

void door_StepAll() {
    for (u32 i = 0; i < door_Count && i < DOOR_RECORDS; ++i) door_StepOpenClose(&door_Records[i]);
}
