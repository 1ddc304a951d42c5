// The ammunition reader and the effects an ammunition plays.
#include "world/ammodef.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_hooks.h"
#include "core/fx.h"
#include "core/mem.h"
#include "core/scramble.h"
#include "core/util.h"
#include "render/ptlpool.h"
#include "render/render_hooks.h"
#include "terrain/polytrn_ground.h"
#include "terrain/terrain_hooks.h"
#include "terrain/tilecache.h"
#include "world/dcb.h"
#include "world/defmsg.h"
#include "world/explode.h"
#include "world/itemdef.h"
#include "world/rounds_hit.h"

// Reads ammunition definitions into one table and plays the effects they name. The loaders feed
// ammodef_ParseLine, which keeps its place in g_parse between lines: `ammo` opens a record,
// keywords fill it, an effects table is gathered by effect id and copied out at its own `end`, and
// the definition's `end` fills gaps from the first definition. That first definition is the base
// for the others, and ammodef_FindEffect also turns to it for an effect a definition lacks.
// Records and effect lists live until ammodef_FreeAll.
AmmoDef* ammodef_Table = nullptr;
i32 ammodef_Count = 0;
i32 ammodef_Capacity = 0;

namespace {

struct FlagName {
    const char* name;
    u32 bit;
};
// Matched against the value of a `flag` line. Each line gives one flag, and the bits add up in the
// record.
const FlagName g_flags[] = {
    {"ignoredmg", AMMO_IGNOREDMG}, {"ignore", AMMO_IGNORE},     {"muzzle0", AMMO_MUZZLE0},
    {"muzzle1", AMMO_MUZZLE1},     {"shrapnel", AMMO_SHRAPNEL}, {"silenced", AMMO_SILENCED},
    {"water", AMMO_WATER},         {"tracer", AMMO_TRACER},     {"nosmoke", AMMO_NOSMOKE},
    {"nocollide", AMMO_NOCOLLIDE}, {"nogravity", AMMO_NOGRAVITY}, {"hasitem", AMMO_HASITEM},
    {"instantkillzone", AMMO_INSTANTKILLZONE}, {"ownerimmune", AMMO_OWNERIMMUNE}, {"m406he", AMMO_M406HE},
    {"lawr", AMMO_LAWR},           {"fgrenade", AMMO_FGRENADE}, {"tgrenade", AMMO_TGRENADE},
    {"shotgun", AMMO_SHOTGUN},     {"ignore_vs", AMMO_IGNORE_VS},
};

// A tag's position is its effect id, so the order must follow the AMMOFX_ constants. Position 0 is
// left out of the search and serves as the answer for an unknown tag.
const char* const g_tags[AMMOFX_COUNT] = {
    "null", "move", "player", "zip", "obj", "dirt", "grass", "snow", "cement", "sand", "packeddirt", "water",
    "railroad", "mud", "ice", "quicksand", "stone", "wood", "metal", "glass", "cloth", "foliage", "hmetal", "flesh"};

// What has to survive from one line to the next. current points into ammodef_Table, which does not
// move once allocated; slots and slotSet are indexed by effect id.
struct ParseState {
    AmmoDef* current;
    const char* file;
    i32 level;        // 0 silent, 1 errors, 2 also progress
    bool inEffects;   // inside an effects table
    bool skipping;    // the table was full: lines up to the next `ammo` are ignored
    i32 effectsRead;
    AmmoEffect slots[AMMOFX_COUNT];
    bool slotSet[AMMOFX_COUNT];
};

ParseState g_parse;
// The first definition's effects list is a fixed array.
AmmoEffect g_firstEffects[AMMOFX_COUNT];

void report(i32 line, const char* first, const char* at, const char* param, const char* message) {
    if (g_parse.level) defmsg_Report(g_parse.file, line, first, at, param, message);
}

// Clears the state of one definition, above all slotSet, without which the next definition's rows
// would count as redefinitions. File name and level are carried over, so a `debug` line holds for
// the rest of the load.
void resetState() {
    const char* file = g_parse.file;
    i32 level = g_parse.level;
    g_parse = ParseState{};
    g_parse.file = file;
    g_parse.level = level;
}

// The first successful call fixes the capacity and later ones change nothing, so `allocate` counts
// only ahead of the first `ammo`, which allocates the default itself. As the table never grows,
// pointers to its records stay valid.
bool allocTable(i32 capacity) {
    if (ammodef_Table || ammodef_Capacity) return true;
    u32 bytes = static_cast<u32>(capacity) * static_cast<u32>(sizeof(AmmoDef));
    ammodef_Table = static_cast<AmmoDef*>(mem_GetMemGroupEx(bytes, 8, 0, "Ammo Defs", AMMODEF_GROUP));
    if (!ammodef_Table) {
        util_ErrorLog("ammodef Could not allocate memory for Ammo Defs");
        ammodef_Capacity = 0;
        return false;
    }
    memset(ammodef_Table, 0, bytes);
    ammodef_Capacity = capacity;
    ammodef_Count = 0;
    return true;
}

void initRecord(AmmoDef* d, const char* name) {
    *d = AmmoDef{};
    // -1 marks a value as not given. endDefinition replaces it in velocity, maxAge and bulletMass,
    // while a penetration or turn rate left out stays -1.
    d->velocity = -1;
    d->penetration = -1;
    d->maxAge = -1;
    d->drag = 0x10000;
    d->bulletMass = -1;
    d->turnRateMaxPit = -1;
    d->turnRateMaxYaw = -1;
    d->boresightMaxAng = -1;
    snprintf(d->name, sizeof d->name, "%s", name ? name : "");
}

// Whole numbers, and reals scaled and truncated as the record stores them.
i32 readInt(const char* v) { return itemdef_ReadInt(v); }
// Clamps before the cast, since converting a real outside the 32-bit range is undefined. The cast
// drops the fraction: 1.55 x 62 = 96.1 becomes 96.
i32 scaled(const char* v, f64 factor) {
    f64 r = itemdef_ReadReal(v) * factor;
    if (r > 2147483647.0) return 0x7FFFFFFF;
    if (r < -2147483648.0) return static_cast<i32>(0x80000000u);
    return static_cast<i32>(r);
}
// 16.16 fixed point: 0.5 becomes 32768.
i32 fixed(const char* v) { return scaled(v, 65536.0); }
// Packs as 0xRRGGBB from the low 8 bits of each number: 255, 128 and 0 give 0xFF8000.
u32 colour(const char* r, const char* g, const char* b) {
    auto byte = [](const char* t) { return static_cast<u32>(readInt(t)) & 0xFF; };
    return byte(r) << 16 | byte(g) << 8 | byte(b);
}

i32 tagId(const char* tag) {
    for (i32 i = 1; i < AMMOFX_COUNT; ++i)
        if (util_EqualNoCase(tag, g_tags[i])) return i;
    return 0;
}

// The effects table's end: the slots that are set go, in id order, into the list.
void endEffects(i32 line) {
    AmmoDef* d = g_parse.current;
    // Cleared ahead of the early return, so that the lines after the table are read as keywords
    // again.
    g_parse.inEffects = false;
    if (!d) return;
    i32 copied = 0;
    // A definition takes one list. Once it has one, the rows of a second table are not copied;
    // copied stays 0 and the mismatch is logged below.
    if (!d->effects) {
        i32 n = 0;
        for (i32 i = 1; i < AMMOFX_COUNT; ++i) n += g_parse.slotSet[i];
        AmmoEffect* list = nullptr;
        // The first definition uses the static array even without rows, so its list is then
        // non-null with a count of 0.
        if (d == &ammodef_Table[0]) {
            list = g_firstEffects;
        } else if (n > 0) {
            list = static_cast<AmmoEffect*>(
                mem_GetMemGroupEx(static_cast<u32>(n * sizeof(AmmoEffect)), 8, 0, "AmmoEffects", AMMODEF_GROUP));
        }
        if (list) {
            // Closes the gaps: with only ids 1 and 5 set, they land in list[0] and list[1]. Each
            // entry keeps its id, which is what ammodef_FindEffect searches by.
            for (i32 i = 1; i < AMMOFX_COUNT; ++i)
                if (g_parse.slotSet[i]) list[copied++] = g_parse.slots[i];
            d->effects = list;
            d->effectCount = copied;
        }
        if (g_parse.slotSet[AMMOFX_MOVE]) d->moveParticle = g_parse.slots[AMMOFX_MOVE].particle;
    }
    if (copied != g_parse.effectsRead) {
        char text[96];
        snprintf(text, sizeof text, "ammodef: error, effects transfer ammo num: %d, nume: %d", copied,
                 g_parse.effectsRead);
        util_ErrorLog(text);
    }
    if (g_parse.level >= 2) report(line, d->name, nullptr, nullptr, "fx table loaded");
}

// A row with too few columns, an unknown tag or a repeated tag is reported and dropped while the
// load goes on. An unknown particle or sound only leaves that part of the row empty, and the row
// still counts.
void effectsLine(DefTokens* t, i32 line) {
    const char* tag = t->token[0];
    // Closes the table and not the definition, which needs an `end` of its own.
    if (util_EqualNoCase(tag, "end")) {
        endEffects(line);
        return;
    }
    if (t->count < 4) {
        report(line, "effects_table", tag, nullptr, "wrong number of columns");
        return;
    }
    i32 id = tagId(tag);
    if (!id) {
        report(line, "effects_table", tag, nullptr, "unknown effect tag");
        return;
    }
    if (g_parse.slotSet[id]) {
        report(line, "effects_table", tag, nullptr, "redefining the effect");
        return;
    }
    AmmoEffect e{};
    e.id = id;
    const char* particle = t->token[1];
    if (!util_EqualNoCase(particle, "none")) {
        i32 p = ptl_FindDefinition(particle);
        if (p <= 0 || p > 0xFFFF) {
            report(line, "effects_table", tag, particle, "unknown particle id");
            p = 0;
        }
        e.particle = static_cast<u16>(p);
    }
    const char* sound = t->token[2];
    if (!util_EqualNoCase(sound, "none")) {
        e.sound = sndtrig_FindSet(sound, sound_DefaultBank);
        if (!e.sound) report(line, "effects_table", tag, sound, "unknown sound id");
    }
    g_parse.slots[id] = e;
    g_parse.slotSet[id] = true;
    // Counted so that endEffects can compare the rows read with the rows copied.
    ++g_parse.effectsRead;
}

// `end` of a definition: inherit from the first what is still unset.
void endDefinition(i32 line) {
    AmmoDef* d = g_parse.current;
    // The first definition has nothing to inherit from. Effects are not copied here:
    // ammodef_FindEffect falls back to the first definition when one is asked for.
    if (d && d != &ammodef_Table[0]) {
        const AmmoDef& f = ammodef_Table[0];
        if (d->velocity == -1) d->velocity = f.velocity;
        if (d->maxAge == -1) d->maxAge = f.maxAge;
        if (d->bulletMass == -1) d->bulletMass = f.bulletMass;
        if (d->typeId == -1) d->typeId = f.typeId;
        if (d->drag == -1) d->drag = f.drag;
    }
    if (d && g_parse.level >= 2) report(line, d->name, nullptr, nullptr, "loaded");
    resetState();
}

// Converts each value to the form the record stores: times are multiplied by 62, so a max_age of
// 2.5 becomes 155, and radii by 65536. An unknown keyword, an unknown flag or a bad kill zone type
// is reported, changes nothing in the record and does not stop the load.
void keywordLine(AmmoDef* d, DefTokens* t, i32 line) {
    const char* k = t->token[0];
    const char* v = t->token[1];
    auto is = [&](const char* w) { return util_EqualNoCase(k, w); };
    if (is("flag")) {
        for (const FlagName& f : g_flags)
            if (util_EqualNoCase(v, f.name)) {
                d->flags |= f.bit;
                return;
            }
        report(line, d->name, k, v, "unrecognized flag");
    } else if (is("velocity")) {
        d->velocity = readInt(v);
    } else if (is("penetration")) {
        d->penetration = readInt(v);
    } else if (is("max_age")) {
        d->maxAge = scaled(v, 62.0);
    } else if (is("arm_age")) {
        d->armAge = scaled(v, 62.0);
    } else if (is("type_id")) {
        // The record gets the item's index, not the number written. If no item has that id, one
        // with the ammunition's own name is tried; 0 counts as not found.
        i32 index = itemdef_FindByTypeId(readInt(v));
        if (index <= 0) index = itemdef_FindByName(d->name);
        if (index > 0) d->typeId = index;
        else report(line, d->name, k, v, "couldn't find ammodef type_id");
    } else if (is("error")) {
        d->error = readInt(v);
    } else if (is("drag")) {
        d->drag = fixed(v);
    } else if (is("bullet_mass")) {
        d->bulletMass = fixed(v);
    } else if (is("impact_damage")) {
        d->impactDamage = readInt(v);
    } else if (is("kztype")) {
        i32 n = readInt(v);
        if (n >= 1 && n <= 13) d->kzType = static_cast<u16>(n);
        else report(line, d->name, k, v, "bad kill zone type");
    } else if (is("kz_damage")) {
        d->kzDamage = static_cast<u16>(readInt(v));
    } else if (is("kz_minradius")) {
        d->kzMinRadius = fixed(v);
    } else if (is("kz_maxradius")) {
        d->kzMaxRadius = fixed(v);
    } else if (is("ai_launch")) {
        d->launchSound = sndtrig_FindSet(v, sound_DefaultBank);
    } else if (is("turnrate_maxpit")) {
        d->turnRateMaxPit = scaled(v, 192426.84);
    } else if (is("turnrate_maxyaw")) {
        d->turnRateMaxYaw = scaled(v, 192426.84);
    } else if (is("boresight_maxang")) {
        // 180 x 11930464 = 2147483520 still fits in 32 bits; from 181 on, scaled clamps to
        // 2147483647.
        d->boresightMaxAng = scaled(v, 11930464.0);
    } else if (is("climb_angle")) {
        d->climbAngle = scaled(v, 11930464.0);
    } else if (is("climb_time")) {
        d->climbTime = scaled(v, 62.0);
    } else if (is("heat_det_range")) {
        d->heatDetRange = static_cast<u16>(readInt(v));
    } else if (is("radar_det_range")) {
        d->radarDetRange = static_cast<u16>(readInt(v));
    } else if (is("scorch_id")) {
        d->scorchId = static_cast<u16>(readInt(v));
    } else if (is("scar_type")) {
        d->scarType = static_cast<u16>(readInt(v));
    } else if (is("light_move")) {
        d->lightMoveRadius = fixed(v);
        d->lightMoveColour = colour(t->token[2], t->token[3], t->token[4]);
    } else if (is("light_impact")) {
        // Token 1 is the radius, tokens 2 to 4 are the colour and token 5 is the time.
        d->lightImpactRadius = fixed(v);
        d->lightImpactColour = colour(t->token[2], t->token[3], t->token[4]);
        d->lightImpactTime = scaled(t->token[5], 62.0);
        // Also catches a time that truncates to 0, such as 0.01 x 62 = 0.62.
        if (d->lightImpactTime == 0) d->lightImpactTime = 10;
    } else {
        report(line, d->name, k, v, "unrecognized token");
    }
}

}  // namespace

// Returns 1 only for an `ammo` line while another definition is still open. Other errors are
// reported and reading goes on with 0.
i32 ammodef_ParseLine(DefTokens* t, i32 line) {
    if (!t) return 0;  // a last definition without end is kept as it stands
    const char* k = t->token[0];
    // Has to come first: inside a table, `end` and every other word belong to the table.
    if (g_parse.inEffects) {
        effectsLine(t, line);
        return 0;
    }
    if (util_EqualNoCase(k, "allocate")) {
        i32 n = readInt(t->token[1]);
        if (n > AMMODEF_MAX_CAPACITY) {
            util_ErrorLog("ammodef Attempted to allocate too many AMMODEFS");
            n = AMMODEF_MAX_CAPACITY;
        }
        if (n < 1) n = 1;
        allocTable(n);
        return 0;
    }
    if (util_EqualNoCase(k, "debug")) {
        g_parse.level = 2;
        return 0;
    }
    if (util_EqualNoCase(k, "ammo")) {
        if (g_parse.current) {
            report(line, g_parse.current->name, "end", nullptr, "definition missing end");
            return 1;
        }
        g_parse.skipping = false;
        // Changes nothing when `allocate` has already made the table.
        allocTable(AMMODEF_DEFAULT_CAPACITY);
        // With a full table current stays null, so the definition's lines are passed over until
        // the next `ammo`. A failed allocation ends here too, as the capacity is then 0.
        if (ammodef_Count >= ammodef_Capacity) {
            util_ErrorLog("Used up ammo def slots");
            report(line, t->token[1], k, nullptr, "no more space, increase alloc");
            g_parse.skipping = true;
            return 0;
        }
        AmmoDef* d = &ammodef_Table[ammodef_Count++];
        initRecord(d, t->token[1]);
        g_parse.current = d;
        return 0;
    }
    AmmoDef* d = g_parse.current;
    if (!d || g_parse.skipping) return 0;
    if (util_EqualNoCase(k, "effects_table")) {
        g_parse.inEffects = true;
        g_parse.effectsRead = 0;
        return 0;
    }
    if (util_EqualNoCase(k, "end")) {
        endDefinition(line);
        return 0;
    }
    keywordLine(d, t, line);
    return 0;
}

namespace {
// Covers the whole table, earlier loads included. typeId is an item index here, and 0 or less
// names no item.
void enableTypes() {
    for (i32 i = 0; i < ammodef_Count; ++i)
        if (ammodef_Table[i].typeId > 0) dcb_EnableItemType(ammodef_Table[i].typeId);
}
}  // namespace

// Adds to the table rather than replacing it: records of an earlier load stay, and the first of
// them remains the base. Types are enabled only after reading, when each typeId has its final
// value.
i32 ammodef_LoadBuffer(char* data, u32 length, const char* name, u32 seed) {
    g_parse = ParseState{};
    g_parse.file = name ? name : "";
    g_parse.level = 1;
    i32 r = util_ParseDefBuffer(data, length, ammodef_ParseLine, seed);
    resetState();
    enableTypes();
    return r;
}

// The same steps as ammodef_LoadBuffer, with the text taken from a named file and the fixed
// startup seed.
i32 ammodef_LoadFile(const char* name) {
    g_parse = ParseState{};
    g_parse.file = name ? name : "";
    g_parse.level = 1;
    i32 r = util_LoadDefFile(name, ammodef_ParseLine, DEF_STARTUP_SEED);
    resetState();
    enableTypes();
    return r;
}

// The lists go first, as they are reached through the table; g_firstEffects is static and must not
// be passed to mem_FreeMem. Zeroing pointer and capacity together lets allocTable allocate again.
// Pointers got from ammodef_Get or ammodef_FindEffect are dead afterwards.
void ammodef_FreeAll() {
    if (ammodef_Table) {
        for (i32 i = 0; i < ammodef_Count; ++i) {
            AmmoEffect* e = ammodef_Table[i].effects;
            if (e && e != g_firstEffects) mem_FreeMem(e);
        }
        mem_FreeMem(ammodef_Table);
    }
    ammodef_Table = nullptr;
    ammodef_Count = 0;
    ammodef_Capacity = 0;
    memset(g_firstEffects, 0, sizeof g_firstEffects);
    g_parse = ParseState{};
}

// An index outside the table gives the first definition, so null comes back only when nothing is
// loaded.
AmmoDef* ammodef_Get(i32 index) {
    if (!ammodef_Table || ammodef_Count <= 0) return nullptr;
    if (index < 0 || index >= ammodef_Count) index = 0;
    return &ammodef_Table[index];
}

// A null pointer or one from outside the table gives 0, the same as the first definition.
i32 ammodef_IndexOf(const AmmoDef* def) {
    if (!def || !ammodef_Table || def < ammodef_Table || def >= ammodef_Table + ammodef_Count) return 0;
    return static_cast<i32>(def - ammodef_Table);
}

// 0 is both the first definition and the answer for an unknown name, so a caller cannot tell them
// apart by the result.
i32 ammodef_FindByName(const char* name) {
    if (!name) return 0;
    for (i32 i = 0; i < ammodef_Count; ++i)
        if (util_EqualNoCase(ammodef_Table[i].name, name)) return i;
    return 0;
}

// Searches the definition's own list, then the first definition's, which also serves a null def. A
// row of its own with `none` as sound or particle counts as found, so the first definition's sound
// or particle is not used in its place.
const AmmoEffect* ammodef_FindEffect(const AmmoDef* def, i32 id) {
    auto own = [id](const AmmoDef* d) -> const AmmoEffect* {
        if (!d || !d->effects) return nullptr;
        for (i32 i = 0; i < d->effectCount; ++i)
            if (d->effects[i].id == id) return &d->effects[i];
        return nullptr;
    };
    const AmmoEffect* e = own(def);
    if (!e && ammodef_Count > 0) e = own(&ammodef_Table[0]);
    return e;
}

// Gives the sound of the dirt effect, which may come from the first definition. Unlike
// ammodef_Get, an index out of range gives null.
SndTrigSet* ammodef_GetBlastSound(i32 index) {
    if (index < 0 || index >= ammodef_Count) return nullptr;
    const AmmoEffect* e = ammodef_FindEffect(&ammodef_Table[index], AMMOFX_DIRT);
    return e ? e->sound : nullptr;
}

// The launch sound is not inherited: a definition without one gives null even when the first
// definition has one.
SndTrigSet* ammodef_AiLaunchSet(i32 index) {
    if (index < 0 || index >= ammodef_Count) return nullptr;
    return ammodef_Table[index].launchSound;
}

// Sound and particle come from the effect, which may be the first definition's, while scorch, scar
// and light come from def itself. A null def therefore still plays the first two and returns
// before the rest.
void ammodef_PlayEffect(const AmmoDef* def, i32 id, const AmmoEffectRequest* r) {
    if (!r) return;
    // An id past the end of the effect table plays the obj effect.
    if (id >= AMMOFX_COUNT) id = AMMOFX_OBJ;
    const AmmoEffect* e = ammodef_FindEffect(def, id);
    i32 point[3] = {r->x, r->y, r->z};
    if (e && e->sound) sound_PlaySetDelayed(e->sound, point, r->object);
    if (e && e->particle) {
        // The struck face and the round's heading, for the effect to face.
        PtlRound aim{};
        const PtlRound* turn = nullptr;
        if (const SegmentTest* seg = static_cast<const SegmentTest*>(r->segment)) {
            // The approximate horizontal length of the direction, so that the angle of (h, dir[2])
            // is the slope of the round's path.
            const i32 h = fx_ApproxDist3(seg->dir[0] < 0 ? -seg->dir[0] : seg->dir[0],
                                         seg->dir[1] < 0 ? -seg->dir[1] : seg->dir[1], 0);
            aim = PtlRound{fx_AngleOfVector(seg->dir[0], seg->dir[1]), fx_AngleOfVector(h, seg->dir[2]),
                           {seg->dir[0], seg->dir[1], seg->dir[2]}, seg->hitSubowner, seg->hitSsubowner};
            turn = &aim;
        }
        dcb_SpawnImpact(e->particle, r->x, r->y, r->z, r->object, turn);
    }
    if (!def) return;
    if (id == AMMOFX_DIRT) polytrn_AddScorch(r->x, r->y, def->scorchId);
    scar_AddImpact(r->object, static_cast<const SegmentTest*>(r->segment), r->x, r->y, r->z, def->scarType);
    if (def->lightImpactRadius) {
        // Raised by half the radius: a radius of 4.0, stored as 262144, puts the light 131072
        // above the impact.
        i32 at[3] = {r->x, r->y, r->z + def->lightImpactRadius / 2};
        dlight_Add(at, def->lightImpactRadius, def->lightImpactColour, 2, def->lightImpactTime);
    }
}
