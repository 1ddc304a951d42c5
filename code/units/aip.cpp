// The profile table and the ".aip" reader.
#include "units/aip.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/scramble.h"
#include "core/util.h"
#include "units/ai.h"
#include "world/ammodef.h"

// Turns the text of AI profiles into fixed-point records in one shared table. A loader asks
// findOrTake for the record of a name; a fresh record becomes g_reading while the definition
// reader hands its lines to aip_ParseLine, which looks the keyword up and stores what convert
// makes of its values. aip_ComputeOrder then derives the target order from the priorities, so it
// has to run after the last line. Callers get pointers into the table, and a name that is already
// loaded gives the same record without reading again.
AiProfile aip_Profiles[AIP_PROFILES];
i32 aip_Count = 0;

namespace {

// The line callback has no parameter for its target, so the loaders set this around a parse and
// null it afterwards; while it is null, aip_ParseLine ignores its input.
AiProfile* g_reading = nullptr;

bool is(const char* a, const char* b) { return util_EqualNoCase(a, b); }

// How a keyword's value is turned into its word.
enum Conv { INT, SKILL, STATE, DEGREES, UNITS, REAL_UNITS, SECONDS, PERCENT, KMH, CLIMB, TURN, ACCEL, AMMO, WFLAGS, FLAGS, ZERO };

// Either field is set, or weapon and wfield are set together; aip_ParseLine tests field to tell
// which.
struct Keyword {
    const char* name;
    Conv conv;
    i32 AiProfile::*field;
    AiWeapon AiProfile::*weapon;  // with a weapon block: the word in it
    i32 AiWeapon::*wfield;
};

#define F(n, c, f) {n, c, &AiProfile::f, nullptr, nullptr}
#define W(n, c, b, f) {n, c, nullptr, &AiProfile::b, &AiWeapon::f}
// drive_skill and flight_skill write the same member, so the later line in a profile wins.
#define COMMON                                                                                                      \
    F("default_state", STATE, defaultState), F("aim_skill", SKILL, aimSkill), F("drive_skill", SKILL, driveSkill),  \
        F("flight_skill", SKILL, driveSkill), F("use_waypoint_z", INT, useWaypointZ), F("rank", INT, rank),         \
        F("view_fov", DEGREES, viewFov), F("view_dist", UNITS, viewDist), F("radar_fov", DEGREES, radarFov),         \
        F("radar_dist", UNITS, radarDist), F("EVADE_FLAGS", FLAGS, evadeFlags),                                    \
        F("COMBAT_FLAGS", FLAGS, combatFlags), F("react_time", SECONDS, reactTime),                                 \
        F("check_six_rate", PERCENT, checkSixRate), F("target_eval_rate", PERCENT, targetEvalRate),                 \
        F("tether_dist", UNITS, tetherDist), W("primary_weap", AMMO, primary, weapon),                             \
        W("primary_ammo", INT, primary, rounds), W("primary_rate", SECONDS, primary, interval),                     \
        W("primary_fov", DEGREES, primary, cone), W("primary_range", UNITS, primary, range),                       \
        W("primary_flags", WFLAGS, primary, flags), W("primary_facing", DEGREES, primary, facing),                 \
        W("secondary_weap", AMMO, secondary, weapon), W("secondary_ammo", INT, secondary, rounds),                 \
        W("secondary_rate", SECONDS, secondary, interval), W("secondary_fov", DEGREES, secondary, cone),           \
        W("secondary_range", UNITS, secondary, range), W("secondary_flags", WFLAGS, secondary, flags),             \
        W("secondary_facing", DEGREES, secondary, facing), F("min_chase_dist", REAL_UNITS, minChaseDist),          \
        F("max_chase_dist", REAL_UNITS, maxChaseDist)

// The type-specific words lie in a union: their members are reached by offset.
struct TypeKeyword {
    const char* name;
    Conv conv;
    i32 word;  // index from the first type-specific word
};

const Keyword kCommon[] = {COMMON};
// The word numbers must follow the member order of AiGroundFields: accelTime is its fourth i32,
// hence 3. Moving a member means renumbering here.
const TypeKeyword kGround[] = {
    {"patrol_speed", KMH, 0}, {"combat_speed", KMH, 1}, {"turn_rate", TURN, 2},
    {"accel_time", ACCEL, 3}, {"radio_distance", INT, 4}, {"radio_delay", INT, 5},
};
// Numbered by the member order of AiHeloFields, so the same keyword can have another number than
// in kGround: turn_rate is 8 here and 2 there.
const TypeKeyword kHelo[] = {
    {"hunt_flags", ZERO, 0},      {"hunt_limit", SECONDS, 1},    {"patrol_speed", KMH, 2},
    {"patrol_altitude", UNITS, 3}, {"patrol_climb", CLIMB, 4},  {"combat_speed", KMH, 5},
    {"combat_altitude", UNITS, 6}, {"combat_climb", CLIMB, 7},  {"turn_rate", TURN, 8},
    {"accel_time", ACCEL, 9},     {"min_agl", REAL_UNITS, 10},   {"min_speed", KMH, 11},
    {"radio_distance", INT, 12},  {"radio_delay", INT, 13},
};
#undef F
#undef W
#undef COMMON

// An unknown word gives 0, which leaves the flags unchanged when it is ORed in.
i32 flagOf(const char* t) {
    if (is(t, "FOLLOW_WP")) return AIP_FOLLOW_WP;
    if (is(t, "NO_ACTION")) return AIP_NO_ACTION;
    if (is(t, "FLEE")) return AIP_FLEE;
    if (is(t, "NO_CAP")) return AIP_NO_CAP;
    if (is(t, "COUNTER")) return AIP_COUNTER;
    return 0;
}

// old is the word's present value; the flag conversions add to it, so FLEE on one line and COUNTER
// on a second give 0x14. A keyword without a value converts the empty string, which makes the
// numeric kinds 0.
i32 convert(Conv c, DefTokens* t, i32 old) {
    const char* v = t->count > 1 ? t->token[1] : "";
    switch (c) {
    case INT: return aip_Int(v);
    case SKILL: { const i32 s = aip_Int(v); return s < 0 ? 0 : s > 4 ? 4 : s; }
    case STATE: return ai_StateIdByName(v);
    // A full turn is 2^32, so a degree is 11930464 after truncation; 90 degrees become 0x3FFFFFC0.
    case DEGREES: return aip_Trunc(aip_Real(v) * 11930464.0);
    // Whole units only: "1.5" is read as 1 and gives 65536, where REAL_UNITS gives 98304. The
    // shift is done unsigned so that negative input is well defined.
    case UNITS: return static_cast<i32>(static_cast<u32>(aip_Int(v)) << 16);
    case REAL_UNITS: return aip_Trunc(aip_Real(v) * 65536.0);
    // A tick is 16 ms, so 2 seconds are 125 ticks.
    case SECONDS: return aip_Trunc(aip_Real(v) * 62.5);
    // Percent to a 16.16 fraction: 10 becomes 6553.
    case PERCENT: return aip_Trunc(aip_Real(v) * 655.36);
    case KMH: return aip_KmhToSpeed(aip_Real(v));
    // Units per second to 16.16 units per tick: 5 gives 5242.
    case CLIMB: return aip_Trunc(aip_Real(v) * 0.016 * 65536.0);
    case TURN: return aip_TurnRate(aip_Int(v));
    // Whole seconds at 62 ticks, not 62.5: 3 gives 186, while SECONDS would give 187.
    case ACCEL: return static_cast<i32>(static_cast<u32>(aip_Int(v)) * 62u);
    case AMMO: return ammodef_FindByName(v);
    case WFLAGS: {
        i32 f = old;
        for (i32 i = 1; i < t->count; ++i) {
            if (is(t->token[i], "WEAPON_TURRET")) f |= AIP_WEAPON_TURRET;
            else if (is(t->token[i], "WEAPON_SLOW")) f |= AIP_WEAPON_SLOW;
        }
        return f;
    }
    case FLAGS: {
        i32 f = old;
        for (i32 i = 1; i < t->count; ++i) f |= flagOf(t->token[i]);
        return f;
    }
    case ZERO: return 0;
    }
    return old;
}

i32* typeWord(AiProfile* p, i32 word) {
    // Indexing past the first member relies on both structs being unbroken runs of i32. Types
    // other than ground use the helicopter layout, so the caller must have ruled those out.
    return p->type == AIP_TYPE_GROUND ? &(&p->ground.patrolSpeed)[word] : &(&p->helo.huntFlags)[word];
}

}  // namespace

// Reads up to the first character that is not a digit, so "12.7" is 12 and text without digits is
// 0.
i32 aip_Int(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    bool neg = false;
    if (*text == '-' || *text == '+') neg = *text++ == '-';
    // Unsigned, so that too many digits wrap instead of overflowing: "4294967295" comes out as -1.
    u32 v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) v = v * 10u + static_cast<u32>(*text - '0');
    return static_cast<i32>(neg ? 0u - v : v);
}

f64 aip_Real(const char* text) {
    if (!text) return 0.0;
    const f64 v = strtod(text, nullptr);
    return std::isfinite(v) ? v : 0.0;
}

i32 aip_Trunc(f64 value) {
    // Checked before the cast, because converting an out-of-range double is undefined; written
    // negated so that a NaN lands here too.
    if (!(value > -9.2e18 && value < 9.2e18)) return INT32_MIN;
    return static_cast<i32>(static_cast<u32>(static_cast<u64>(static_cast<i64>(value))));
}

// The factor is 0.016 / 3600, the hours in a tick: 36 km/h is 0.16 units per tick, or 10485.
i32 aip_KmhToSpeed(f64 kmh) { return aip_Trunc(kmh * 1000.0 * 4.444444444444444e-6 * 65536.0); }

// In 64 bits: 32 bits overflow above 179 degrees a second.
i32 aip_TurnRate(i32 degreesPerSecond) {
    return static_cast<i32>(static_cast<i64>(degreesPerSecond) * 11930464LL / 62);
}

i32 aip_ParseLine(DefTokens* t, i32) {
    AiProfile* p = g_reading;
    if (!p || !t || t->count < 1) return 0;
    const char* key = t->token[0];
    const char* v = t->count > 1 ? t->token[1] : "";
    if (is(key, "type")) {
        if (is(v, "HELO")) p->type = AIP_TYPE_HELO;
        else if (is(v, "GROUND")) p->type = AIP_TYPE_GROUND;
        else if (is(v, "ORGANIC")) p->type = AIP_TYPE_ORGANIC;
        return 0;
    }
    // The type line has to come before the others: until it names HELO or GROUND, the remaining
    // keywords are dropped, as they are for ORGANIC.
    if (p->type != AIP_TYPE_HELO && p->type != AIP_TYPE_GROUND) return 0;
    if (is(key, "subtype")) {
        if (is(v, "STD")) p->subtype = AIP_SUB_STD;
        else if (p->type == AIP_TYPE_GROUND && is(v, "BOAT")) p->subtype = AIP_SUB_BOAT;
        else if (p->type == AIP_TYPE_GROUND && is(v, "TRAIN")) p->subtype = AIP_SUB_TRAIN;
        else if (p->type == AIP_TYPE_HELO && is(v, "PLANE")) p->subtype = AIP_SUB_PLANE;
        return 0;
    }
    if (is(key, "alert")) {
        p->alert = is(v, "YELLOW") ? 1 : is(v, "RED") ? 2 : 0;
        return 0;
    }
    if (is(key, "priority_air") || is(key, "priority_ground") || is(key, "priority_organics") ||
        is(key, "priority_decorations")) {
        // The index follows the AIP_CAT_ constants, which aip_ComputeOrder later writes into
        // order.
        const i32 c = is(key, "priority_air") ? 0 : is(key, "priority_ground") ? 1 : is(key, "priority_organics") ? 2 : 3;
        p->priority[c] = aip_Int(v);
        return 0;
    }
    for (const Keyword& k : kCommon) {
        if (!is(key, k.name)) continue;
        i32* w = k.field ? &(p->*k.field) : &((p->*k.weapon).*k.wfield);
        *w = convert(k.conv, t, *w);
        return 0;
    }
    const TypeKeyword* list = p->type == AIP_TYPE_GROUND ? kGround : kHelo;
    const i32 n = p->type == AIP_TYPE_GROUND ? static_cast<i32>(sizeof kGround / sizeof *kGround)
                                             : static_cast<i32>(sizeof kHelo / sizeof *kHelo);
    for (i32 i = 0; i < n; ++i) {
        if (!is(key, list[i].name)) continue;
        i32* w = typeWord(p, list[i].word);
        *w = convert(list[i].conv, t, *w);
        return 0;
    }
    return 0;
}

void aip_ComputeOrder(AiProfile* p) {
    if (!p) return;
    const bool typed = p->type == AIP_TYPE_HELO || p->type == AIP_TYPE_GROUND;
    i32 cat[4], pri[4];
    // Untyped and organic profiles sort as if their priorities were all zero.
    for (i32 i = 0; i < 4; ++i) cat[i] = i, pri[i] = typed ? p->priority[i] : 0;
    // Moves the largest remaining priority to the end, leaving the array ascending for the
    // reversed copy below. Swaps decide ties: priorities 0,5,3,5 give the order 1,3,2,0, and four
    // equal ones give 0,3,2,1.
    for (i32 last = 3; last >= 1; --last) {
        i32 best = 0;
        for (i32 i = 1; i <= last; ++i)
            if (pri[i] > pri[best]) best = i;
        i32 c = cat[best], q = pri[best];
        cat[best] = cat[last], pri[best] = pri[last];
        cat[last] = c, pri[last] = q;
    }
    for (i32 i = 0; i < 4; ++i) p->order[i] = cat[3 - i];
}

// Pointers handed out earlier still point into the table, at records that are now zero and will be
// reused.
void aip_Clear() {
    memset(aip_Profiles, 0, sizeof aip_Profiles);
    aip_Count = 0;
    g_reading = nullptr;
}

namespace {

AiProfile* findOrTake(const char* name, bool* fresh) {
    *fresh = false;
    if (!name) name = "";
    // aip_Count is visible outside, so it is clamped before it bounds an index.
    const i32 count = aip_Count < 0 ? 0 : aip_Count > AIP_PROFILES ? AIP_PROFILES : aip_Count;
    for (i32 i = 0; i < count; ++i)
        if (is(aip_Profiles[i].name, name)) return &aip_Profiles[i];
    if (count >= AIP_PROFILES) {
        char line[96];
        snprintf(line, sizeof line, "AI profile table full: %.40s not loaded", name);
        util_ErrorLog(line);
        return nullptr;
    }
    AiProfile* p = &aip_Profiles[count];
    aip_Count = count + 1;
    memset(p, 0, sizeof *p);
    snprintf(p->name, sizeof p->name, "%s", name);
    p->defaultState = 0;
    *fresh = true;
    return p;
}

}  // namespace

AiProfile* ai_LoadProfile(const char* name) {
    bool fresh = false;
    AiProfile* p = findOrTake(name, &fresh);
    // Null means a full table; a record that is not fresh was filled before and must not be parsed
    // twice, since flag lines accumulate.
    if (!p || !fresh) return p;
    g_reading = p;
    const i32 r = util_LoadDefFile(p->name, aip_ParseLine, DEF_STARTUP_SEED);
    g_reading = nullptr;
    if (r == 1) {
        char line[96];
        snprintf(line, sizeof line, "AI profile %s not found", p->name);
        util_ErrorLog(line);
    }
    // Runs after a failed read too, so that even a profile of zeros has a valid order.
    aip_ComputeOrder(p);
    return p;
}

AiProfile* aip_LoadBuffer(const char* name, char* data, u32 length, u32 seed) {
    bool fresh = false;
    AiProfile* p = findOrTake(name, &fresh);
    // With a name already in the table, data is left unread and the earlier record is returned.
    if (!p || !fresh) return p;
    g_reading = p;
    util_ParseDefBuffer(data, length, aip_ParseLine, seed);
    g_reading = nullptr;
    aip_ComputeOrder(p);
    return p;
}
