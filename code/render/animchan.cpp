// The channel name table and the value table.
#include "render/animchan.h"

#include <cstdio>
#include <cstring>

#include "core/util.h"

// Keeps 256 integer channel values in a global array that callers read and write directly, beside
// a private table of names that is filled on the first lookup, so neither lookup needs a set-up
// call.
i32 animchan_Values[ANIMCHAN_COUNT];

namespace {

char g_names[ANIMCHAN_COUNT][32];

// Fills the name table once: entries 0 to 58 are named, the rest stay empty.
void fillNames() {
    static bool filled = false;
    if (filled) return;
    filled = true;
    static const char* const fixed[] = {
        "LOD_FRAC", "LOD_FADE_IN", "LOD_FADE_OUT", "AUDIO_BEAT", "HUD_HEALTH", "HUD_MANA", "HUD_COMPASS",
        "WPN_TRIGGER", "WPN_HAMMER", "FLICKER", "SWING", "TALK", "HIT",
    };
    static const char* const after[] = {
        "UPL_INTENSITY", "PARTICLE_ALPHA", "PARTICLE_RGB", "HELO_REAR_GEAR", "HELO_GEARDOORS", "HELO_GEAR",
        "HELO_GEARB", "HELO_BAYDOORS", "HELO_PCANOPY", "HELO_CPCANOPY", "HELO_ROTOR", "HELO_TAILROTOR",
        "HELO_PILOTYAW", "HELO_PILOTPITCH", "HELO_CPILOTYAW", "HELO_CPILOTPITCH", "HELO_GUNYAW", "HELO_GUNPITCH",
        "VEHICLE_WHEELS", "VEHICLE_STEERING", "VEHICLE_GUNYAW", "VEHICLE_GUNPITCH", "OBJECT_DESTROY",
        "OBJECT_DESTROY01", "OBJECT_DESTROY02", "OBJECT_DESTROY03", "OBJECT_DESTROY04", "OBJECT_DESTROY05",
        "VEHICLE_SPECIAL1", "VEHICLE_SPECIAL2",
    };
    // n runs on through the three loops, so a name's place in the lists is its channel number: the
    // 13 fixed names take 0 to 12, the doors 13 to 28 (DOOR_05 is 18) and the rest 29 to 58.
    // Inserting a name renumbers those after it.
    i32 n = 0;
    for (const char* s : fixed) snprintf(g_names[n++], sizeof g_names[0], "%s", s);
    for (i32 d = 0; d < 16; ++d) snprintf(g_names[n++], sizeof g_names[0], "DOOR_%02d", d);
    for (const char* s : after) snprintf(g_names[n++], sizeof g_names[0], "%s", s);
}

}  // namespace

i32 animchan_FindByName(const char* name) {
    fillNames();
    if (!name) return 0;
    // The lookup stops at the first empty entry.
    for (i32 i = 0; i < ANIMCHAN_COUNT && g_names[i][0]; ++i)
        if (util_EqualNoCase(g_names[i], name)) return i;
    return 0;
}

const char* animchan_Name(i32 channel) {
    fillNames();
    // The range test comes before the table is indexed; channels 59 to 255 return their own empty
    // entry.
    return channel >= 0 && channel < ANIMCHAN_COUNT ? g_names[channel] : "";
}

void animchan_Clear() { memset(animchan_Values, 0, sizeof animchan_Values); }
