// Stand-ins for the world's later parts: there are no ammunition definitions, carried
// items or explosions yet.
#include "world/world_hooks.h"

#include <cstdio>
#include <cstring>

#include "shell/gamesetup.h"
#include "world/dcb.h"
#include "world/hookrec.h"

void ammodef_FreeAll() {}

void dcb_DropCarriedItem(dcb* carrier) {
    if (!carrier || !carrier->carriedItem) return;
    hookrec_Add("dcb_DropCarriedItem", carrier, carrier->carriedItem);
    carrier->carriedItem = nullptr;
}

void dcb_ExplodeObject(dcb* attacker, const Placement* where, i32 size) {
    hookrec_Add("dcb_ExplodeObject", attacker, where, size);
}

const char* mission_GetName() {
    static char name[GAMESETUP_MISSION_PATH];
    const char* path = GameSetup.missionPath;
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    snprintf(name, sizeof name, "%s", base);
    if (char* dot = strchr(name, '.')) *dot = 0;
    return name;
}

const char* mission_GetDialogueName() { return ""; }
