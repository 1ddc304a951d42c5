// Stand-ins for the world simulation: there are no item or ammunition definitions yet,
// so there is nothing to read, bind or free.
#include "world/world_hooks.h"

i32 itemdef_LoadFile(const char*, u32) { return 0; }

void itemdef_LoadNames(TextResource*) {}

void main_BindItemBehaviours() {}

void ammodef_FreeAll() {}

// No mission header is loaded yet: no terrain texture of its own.
const char* mission_GetTerrainTextureName() { return ""; }
