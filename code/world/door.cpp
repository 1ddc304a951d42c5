// The door record table.
#include "world/door.h"

#include <cstring>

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
