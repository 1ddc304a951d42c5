// The weapon table and the weapon.def reader.
#include "units/weapon.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/img.h"
#include "core/scramble.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "render/render_hooks.h"
#include "units/animmap.h"
#include "units/wpnslots.h"
#include "world/itemdef.h"
#include "world/powerup.h"
#include "world/world_hooks.h"

// A row is in use when its name is not empty. The row index is the weapon's identity elsewhere,
// for example in its pickup item, so rows must not be moved.
WeaponDef weapon_Table[WEAPON_ROWS];
// State carried from line to line of one read: the open weapon, whether its lines belong to an
// action block, and the calibration name waiting for weapon_FinishDef. Only one weapon can be open
// at a time.
WeaponParser weapon_Parser;
// 0 until the first read has ended. It decides whether weapon_AddPowerupItem creates a pickup item
// or looks for the existing one.
u32 weapon_Loaded = 0;
i32 weapon_PickupBase = WEAPON_PICKUP_FIRST;

namespace {

struct FlagName {
    const char* name;
    u32 flag;
};

// In the order the lookup holds them (Underwater before SLaunched).
const FlagName kFlags[] = {
    {"Scoped", WPN_SCOPED},       {"Silenced", WPN_SILENCED},         {"1Handed", WPN_1HANDED},
    {"2Handed", WPN_2HANDED},     {"Underwater", WPN_UNDERWATER},     {"SLaunched", WPN_SLAUNCHED},
    {"AutoLob", WPN_AUTOLOB},     {"Knife", WPN_KNIFE},               {"NoClipsNoDraw", WPN_NOCLIPSNODRAW},
    {"Burst", WPN_BURST},         {"NotDropable", WPN_NOTDROPABLE},   {"Emplaced", WPN_EMPLACED},
    {"Auto", WPN_AUTO},
};

// The position in this list is the state's index in WeaponDef::actions and kDefaultFunctions, and
// the animation number is that index + 1. The lists must keep the same order.
const char* const kActionNames[WEAPON_ACTIONS] = {"idle", "fire", "recoil", "reload", "empty", "switchto", "switchfrom"};

const ActionFn kDefaultFunctions[WEAPON_ACTIONS] = {wpn_std_idle,  wpn_std_fire,     wpn_std_recoil,    wpn_std_reload,
                                                    wpn_std_empty, wpn_std_switchto, wpn_std_switchfrom};

// Cuts to fit, always terminates and zeroes the rest of the buffer. The zero fill matters because
// names are copied whole into the check image, where leftover bytes would change the CRC. A null
// source gives an empty string.
void copyCut(char* dst, size_t size, const char* src) {
    size_t n = strnlen(src ? src : "", size - 1);
    if (n) memcpy(dst, src, n);
    memset(dst + n, 0, size - n);
}

bool startsWithDigit(const char* s) { return s && *s >= '0' && *s <= '9'; }

// Degrees by a floating multiply, truncated; the 64-bit value taken modulo 2^32.
u32 degreesFloat(i32 degrees) { return static_cast<u32>(static_cast<i64>(static_cast<f64>(degrees) * 11930464.0)); }

// Degrees by an integer multiply, wrapping as 32-bit arithmetic does.
i32 degreesInt(i32 degrees) { return static_cast<i32>(static_cast<u32>(degrees) * WEAPON_DEGREE); }

// Each detail level gets its own draw handler, while the transform comes from level 0 for the
// whole model. The hook is fetched only because the lookup returns both.
void bindModel(ModelHeader* m) {
    for (i32 i = 0; i < MODEL_LEVELS; ++i) {
        ObjHookFn hook = nullptr;
        objtype_GetDrawHandlers(m->drawType[i], &m->drawHandler[i], &hook);
    }
    m->transformHandler = objtype_GetTransformHandler(m->drawType[0]);
}

// Only a model loaded by this call is bound. One that was already present is reported but still
// used, and a failed load stores null.
void readModel(WeaponDef* w, DefTokens* t, ModelHeader** into) {
    const char* model = t->token[1];
    const bool noDepth = t->count > 2 && util_EqualNoCase(t->token[2], "nocheckdepth");
    // The flags are global to the loader, so they are set back to 0 right after the load, or later
    // models would get them too.
    if (noDepth) model_SetLoadMaterialFlags(0x300000, 0);
    i32 loaded = 0;
    ModelHeader* m = model_FindOrLoad(model, &loaded);
    if (noDepth) model_SetLoadMaterialFlags(0, 0);
    if (!m) {
        weapon_ReportError(w->name, t->token[0], model, "load failed");
    } else if (loaded) {
        bindModel(m);
    } else {
        weapon_ReportError(w->name, t->token[0], model, "gfx already loaded");
    }
    *into = m;
}

// The weapon is written only after the file, texture and material have all succeeded, so a failing
// line leaves the crosshair as it was.
void readCrosshair(WeaponDef* w, const char* file) {
    if (!file_ExistsEx(file)) {
        weapon_ReportError(w->name, "crosshair", file, "could not find file");
        return;
    }
    i32 width = 0, height = 0;
    GTexture* tex = weapon_LoadImageTexture(file, &width, &height);
    if (!tex) {
        weapon_ReportError(w->name, "crosshair", file, "couldn't load file");
        return;
    }
    GMaterial* m = Ghw.CreateMaterial(tex, 0x651);
    if (!m) {
        weapon_ReportError(w->name, "crosshair", file, "couldn't create material");
        return;
    }
    w->crosshair = m;
    w->crosshairWidth = width;
    w->crosshairHeight = height;
}

// The keywords of an open weapon outside its action blocks.
void readKeyword(WeaponDef* w, DefTokens* t, i32 line) {
    // Keywords are compared without regard to case, and one that matches nothing is passed over
    // without a report.
    const char* k = t->token[0];
    const char* v = t->token[1];
    if (util_EqualNoCase(k, "action")) {
        for (i32 i = 0; i < WEAPON_ACTIONS; ++i) {
            if (!util_EqualNoCase(v, kActionNames[i])) continue;
            // From here weapon_ParseDefLine hands lines to the action parser until an "end". The
            // slot that parser has just opened is fetched back from it and tied to this state.
            weapon_Parser.inAction = 1;
            action_ParseLine(t, line, w->name);
            ActionSlot* a = action_IsBlockOpen();
            w->actions[i] = a;
            weapon_Parser.action = a;
            return;
        }
        weapon_ReportError(w->name, nullptr, v, "invalid action");
    } else if (util_EqualNoCase(k, "category")) {
        i32 n = itemdef_ReadInt(v);
        // Category 0..9 and rank 0..4 keep the slot index, category x 5 + rank, inside the
        // player's 50 slots: 9 and 4 give 49.
        if (n < 0 || n > 9) {
            weapon_ReportError(w->name, k, v, "category out of range, reset to zero");
            n = 0;
        }
        w->category = n;
    } else if (util_EqualNoCase(k, "rank")) {
        i32 n = itemdef_ReadInt(v);
        if (n < 0 || n > 4) {
            weapon_ReportError(w->name, k, v, "rank out of range, reset to zero");
            n = 0;
        }
        w->rank = n;
    } else if (util_EqualNoCase(k, "clipsize")) {
        w->clipsize = itemdef_ReadInt(v);
    } else if (util_EqualNoCase(k, "startrounds")) {
        w->startrounds = itemdef_ReadInt(v);
    } else if (util_EqualNoCase(k, "recoil_bobble")) {
        w->recoilBobble = itemdef_ReadInt(v);
    } else if (util_EqualNoCase(k, "attachpt")) {
        w->attachpt = itemdef_ReadInt(v);
    } else if (util_EqualNoCase(k, "round_type")) {
        // A name wins over a number, and digits are tried only when no round has that name. Index
        // 0 means none, so "0" is reported as unknown and the round type stays at the -1 set by
        // weapon_ClearDef.
        i32 n = ammodef_FindByName(v);
        if (!n && startsWithDigit(v)) n = itemdef_ReadInt(v);
        if (!n) weapon_ReportError(w->name, "round_type", v, "unknown round");
        else w->roundType = n;
    } else if (util_EqualNoCase(k, "animcal")) {
        // Only remembered here; weapon_FinishDef builds the controller once the whole weapon has
        // been read.
        copyCut(weapon_Parser.animcal, sizeof weapon_Parser.animcal, v);
    } else if (util_EqualNoCase(k, "flags")) {
        // Each line adds one flag to those already set, so a weapon with several flags needs
        // several lines.
        u32 f = weapon_FlagByName(v);
        if (f) w->flags |= f;
        else weapon_ReportError(w->name, "flag", v, "unrecognized flag");
    } else if (util_EqualNoCase(k, "targetpitchmax")) {
        w->targetPitchMax = degreesInt(itemdef_ReadInt(v));
    } else if (util_EqualNoCase(k, "targetpitchmin")) {
        // The lower limit is written in the file as a positive number of degrees: 30 is stored as
        // -30. Negating as unsigned avoids signed overflow.
        w->targetPitchMin = static_cast<i32>(0u - static_cast<u32>(degreesInt(itemdef_ReadInt(v))));
    } else if (util_EqualNoCase(k, "targetyawrange")) {
        // One number gives a symmetric range: 45 allows 45 degrees to either side.
        const i32 r = degreesInt(itemdef_ReadInt(v));
        w->targetYawMax = r;
        w->targetYawMin = static_cast<i32>(0u - static_cast<u32>(r));
    } else if (util_EqualNoCase(k, "pos")) {
        // The keyword, three positions and three angles make seven tokens. The check comes first
        // so that a short line changes nothing.
        if (t->count < 7) {
            weapon_ReportError(w->name, k, nullptr, "too few params");
            return;
        }
        for (i32 i = 0; i < 3; ++i) w->pos[i] = itemdef_ReadInt(t->token[1 + i]);
        // 90 degrees becomes 90 x 11930464 = 1073741760, just under a quarter of 2^32. Negative
        // angles wrap: -90 is stored as 3221225536.
        for (i32 i = 0; i < 3; ++i) w->posAngles[i] = degreesFloat(itemdef_ReadInt(t->token[4 + i]));
    } else if (util_EqualNoCase(k, "gfx1")) {
        readModel(w, t, &w->gfx1);
    } else if (util_EqualNoCase(k, "gfx3")) {
        readModel(w, t, &w->gfx3);
    } else if (util_EqualNoCase(k, "crosshair")) {
        readCrosshair(w, v);
    }
}

}  // namespace

// Silent unless the parser's report flag is on, which it is only during a read. It also carries
// plain notices, such as a default action being generated.
void weapon_ReportError(const char* weapon, const char* keyword, const char* param, const char* message) {
    if (!weapon_Parser.report) return;
    char text[480];
    // snprintf returns the length it wanted, so n is checked before each append. The precisions
    // bound the text before the message to 12 + 63 + 9 + 63 + 12 + 255 = 414 characters, which
    // leaves 65 of the 480 for the message.
    int n = snprintf(text, sizeof text, "weapon.def: %.63s", weapon ? weapon : "");
    if (keyword && keyword[0] && n >= 0 && n < static_cast<int>(sizeof text))
        n += snprintf(text + n, sizeof text - n, " in item %.63s", keyword);
    if (param && param[0] && n >= 0 && n < static_cast<int>(sizeof text))
        n += snprintf(text + n, sizeof text - n, " with param %.255s", param);
    if (message && n >= 0 && n < static_cast<int>(sizeof text)) snprintf(text + n, sizeof text - n, ": %s", message);
    util_ErrorLog(text);
}

// Used both to empty the table and to reopen a weapon for redefinition. The item type id is wiped
// with the rest, so weapon_AddPowerupItem has to supply it again.
void weapon_ClearDef(WeaponDef* w) {
    if (!w) return;
    // The turret limits and the crosshair's size are kept.
    const i32 pmax = w->targetPitchMax, pmin = w->targetPitchMin, ymax = w->targetYawMax, ymin = w->targetYawMin;
    const i32 cw = w->crosshairWidth, ch = w->crosshairHeight;
    *w = WeaponDef{};
    w->clipsize = 1;
    w->startrounds = -1;
    w->roundType = -1;
    w->targetPitchMax = pmax;
    w->targetPitchMin = pmin;
    w->targetYawMax = ymax;
    w->targetYawMin = ymin;
    w->crosshairWidth = cw;
    w->crosshairHeight = ch;
}

WeaponDef* weapon_FirstFreeRow() {
    for (WeaponDef& w : weapon_Table)
        if (!w.name[0]) return &w;
    return nullptr;
}

// Clearing animcal matters as much as closing the weapon: weapon_FinishDef would otherwise give
// the next weapon this one's calibration.
void weapon_ResetParser(u32 report) {
    weapon_Parser.open = nullptr;
    weapon_Parser.inAction = 0;
    weapon_Parser.action = nullptr;
    weapon_Parser.animcal[0] = 0;
    weapon_Parser.report = report;
}

void weapon_ResetTable() {
    for (WeaponDef& w : weapon_Table) weapon_ClearDef(&w);
    // All names are empty at this point, so "null" takes row 0, the row that weapon_GetDef and
    // weapon_ListNames leave out.
    WeaponDef* w = weapon_FirstFreeRow();
    copyCut(w->name, sizeof w->name, "null");
    // Must come before weapon_FinishDef, so that no leftover calibration name is applied and the
    // default actions are made without reports.
    weapon_ResetParser(0);
    weapon_FinishDef(w);
}

// Makes the next read count as the first again, so finished weapons create pickup items.
// weapon_ResetTable does not do this by itself.
void weapon_ResetRun() {
    weapon_Loaded = 0;
    weapon_PickupBase = WEAPON_PICKUP_FIRST;
}

// Handles one line, or the end of the file when t is null. Gives 1 for a weapon begun inside
// another or a full table, otherwise 0. "weapon" and "end" are tested before the action state, so
// both are recognised inside an action block too.
i32 weapon_ParseDefLine(DefTokens* t, i32 line) {
    WeaponParser& p = weapon_Parser;
    if (!t) {
        // A weapon still open at the end of the file is finished, never left with
        // empty actions.
        if (p.open) {
            // The action block is closed first, because weapon_FinishDef then checks and completes
            // that same action.
            if (p.inAction) action_ParseLine(nullptr, line, p.open->name);
            weapon_ReportError(p.open->name, nullptr, nullptr, "weapon didn't have an end");
            weapon_FinishDef(p.open);
            weapon_ResetParser(p.report);
        }
        return 0;
    }
    const char* k = t->token[0];
    if (util_EqualNoCase(k, "weapon")) {
        if (p.open) {
            weapon_ReportError(p.open->name, nullptr, nullptr, "weapon didn't have an end");
            return 1;
        }
        char name[WEAPON_NAME];
        copyCut(name, sizeof name, t->token[1]);
        // A weapon that is already known keeps its row and is redefined from scratch, so row
        // numbers held by items stay valid.
        i32 row = weapon_FindIndexByName(name);
        WeaponDef* w = row >= 0 ? &weapon_Table[row] : weapon_FirstFreeRow();
        if (!w) {
            weapon_ReportError(name, nullptr, nullptr, "need more space in table");
            return 1;
        }
        weapon_ClearDef(w);
        memcpy(w->name, name, sizeof name);
        p.open = w;
        return 0;
    }
    if (util_EqualNoCase(k, "end")) {
        // "end" closes the innermost block: the first one after an action ends the action, the
        // next one ends the weapon. The action parser is given the line as well, since it keeps
        // its own open state.
        if (p.inAction) {
            if (!p.action) weapon_ReportError("unknown", nullptr, nullptr, "missing end with action");
            action_ParseLine(t, line, p.open ? p.open->name : nullptr);
            p.inAction = 0;
            p.action = nullptr;
        } else if (!p.open) {
            weapon_ReportError("unknown", nullptr, nullptr, "missing end with weapon \"name\"");
        } else {
            weapon_FinishDef(p.open);
            weapon_ResetParser(p.report);
        }
        return 0;
    }
    // Lines outside a weapon are skipped without a report.
    if (!p.open) return 0;
    if (p.inAction) {
        action_ParseLine(t, line, p.open->name);
        return 0;
    }
    readKeyword(p.open, t, line);
    return 0;
}

namespace {

// The end of a read, however it ended.
void endRead() {
    // A read stopped inside an action block must not leave the block open for the next
    // file the action parser reads.
    if (weapon_Parser.inAction) action_ParseLine(nullptr, 0, nullptr);
    // Set even if the read failed. From now on weapons finished by a read look up their items
    // instead of creating them.
    weapon_Loaded = 1;
    weapon_ResetParser(0);
}

}  // namespace

i32 weapon_LoadDefs(const char* name) {
    weapon_ResetParser(1);
    const i32 r = util_LoadDefFile(name, weapon_ParseDefLine, DEF_STARTUP_SEED);
    endRead();
    return r;
}

i32 weapon_LoadBuffer(char* data, u32 length, u32 seed) {
    weapon_ResetParser(1);
    const i32 r = util_ParseDefBuffer(data, length, weapon_ParseDefLine, seed);
    endRead();
    return r;
}

// Turns the parsed fields into a usable weapon: controller, then one action per state, then the
// pickup item. The controller has to come first because the loop loads the actions' animations
// into it.
void weapon_FinishDef(WeaponDef* w) {
    if (!w) return;
    WeaponParser& p = weapon_Parser;
    if (p.animcal[0]) {
        if (w->anim) weapon_ReportError(w->name, "animcal", nullptr, "Bad Parser State while initializing anim object");
        AnimController* c = animmap_NewController();
        // Animation slot 0 holds the calibration, so the actions start at 1: idle uses 1, fire 2,
        // and so on.
        if (c) animmap_LoadSlot(c, p.animcal, 0);
        else weapon_ReportError(w->name, "animcal", nullptr, "failed to initialiaze anim object");
        w->anim = c;
    }
    for (i32 i = 0; i < WEAPON_ACTIONS; ++i) {
        ActionSlot* a = w->actions[i];
        if (!a) {
            char name[sizeof a->name];
            snprintf(name, sizeof name, "%s_%s", w->name, kActionNames[i]);
            // An action of the generated name, such as one left from an earlier read, is reused
            // before a free slot is taken, so repeated reads don't fill the action table.
            a = action_FindByName(name);
            if (!a) a = action_FirstFreeSlot();
            // With the action table full the state goes without an action.
            if (!a) continue;
            action_InitSlot(a);
            copyCut(a->name, sizeof a->name, name);
            w->actions[i] = a;
            weapon_ReportError(w->name, name, nullptr, "generating default action");
        }
        // action_Run counts as no function of its own, and the state's standard function replaces
        // it.
        if (!a->function || a->function == action_Run) {
            a->function = kDefaultFunctions[i];
            weapon_ReportError(w->name, a->name, nullptr, "assigning default fcn");
        }
        objbehav_ReturnZeroA(a);
        if (a->anim[0]) {
            // Without a controller there is nowhere to load the animation, so it is only reported
            // and the action's number is left alone.
            if (w->anim) {
                a->animNumber = i + 1;
                animmap_LoadSlot(w->anim, a->anim, i + 1);
                weapon_ReportError(w->name, a->name, a->anim, "loaded anim for action");
            } else {
                weapon_ReportError(w->name, a->name, a->anim, "Error, need to define a calibration bad");
            }
        }
    }
    weapon_AddPowerupItem(w);
}

// Ties the weapon to the item that represents it as a pickup, named after it with "-pwrup" and cut
// to the item name's size. A definition outside weapon_Table has no row and is ignored.
void weapon_AddPowerupItem(WeaponDef* w) {
    const i32 row = weapon_IndexOf(w);
    if (row < 0) return;
    char full[WEAPON_NAME + 8], name[sizeof(ItemDef::name)];
    snprintf(full, sizeof full, "%s-pwrup", w->name);
    copyCut(name, sizeof name, full);
    if (weapon_Loaded) {
        // Later missions: the weapon takes its item back (so its record and check value
        // stay as they were in the first mission), and the item the weapon's models.
        // The latest such item is the one of the row's last definition in the first read.
        for (i32 i = static_cast<i32>(itemdef_Count()) - 1; i >= 0; --i) {
            ItemDef* d = itemdef_Get(i);
            // The attribute, the row and the cut name must all match, so a different weapon that
            // now occupies the row can't take the old one's item.
            if (!(d->attrib & ATTR_POWERUP) || d->weapon != row || strcmp(d->name, name) != 0) continue;
            w->itemTypeId = d->typeId;
            // The gfx3 model is preferred and gfx1 stands in when there is none; the husk uses the
            // same model.
            d->model = d->huskModel = w->gfx3 ? w->gfx3 : w->gfx1;
            break;
        }
        return;
    }
    char text[160];
    // Ids follow the row number. If row 3 finds base + 3 taken, it moves to base + 4 and the base
    // goes up by one, so row 4 then starts at base + 5 and doesn't collide with it.
    i32 type = weapon_PickupBase + row;
    if (type > WEAPON_PICKUP_END) {
        util_ErrorLog("weapon2: error, exceeded allocated item.def range for weapons");
        return;
    }
    while (type < WEAPON_PICKUP_END) {
        const i32 found = itemdef_FindByTypeId(type);
        // Index 0 counts as not found, so the id is free for this weapon.
        if (found <= 0) break;
        snprintf(text, sizeof text, "weapon2: %.31s unable to assign type_id %i, item %.31s was there, trying higher",
                 w->name, type, itemdef_Get(found)->name);
        util_ErrorLog(text);
        ++type;
        ++weapon_PickupBase;
    }
    if (type >= WEAPON_PICKUP_END) {
        util_ErrorLog("weapon2: gave up trying to find a type id");
        return;
    }
    ItemDef* d = itemdef_AllocDef();
    // With no item definition left the weapon itself stays usable, but has no pickup item.
    if (!d) return;
    powerup_InitDef(d);
    memcpy(d->name, name, sizeof name);
    d->weapon = static_cast<u8>(row);
    d->typeId = type;
    w->itemTypeId = type;
    powerup_BindActions(d);
    d->model = d->huskModel = w->gfx3 ? w->gfx3 : w->gfx1;
}

// Row 0, the "null" weapon, is refused like an empty row, so callers can treat index 0 as no
// weapon.
WeaponDef* weapon_GetDef(i32 index) {
    if (index < 1 || index >= WEAPON_ROWS || !weapon_Table[index].name[0]) return nullptr;
    return &weapon_Table[index];
}

// Includes row 0, so "null" gives 0 and only -1 means not found. Empty rows are skipped, so an
// empty name matches nothing.
i32 weapon_FindIndexByName(const char* name) {
    if (!name) return -1;
    for (i32 i = 0; i < WEAPON_ROWS; ++i)
        if (weapon_Table[i].name[0] && util_EqualNoCase(weapon_Table[i].name, name)) return i;
    return -1;
}

WeaponDef* weapon_FindDefByName(const char* name) {
    i32 i = weapon_FindIndexByName(name);
    return i >= 0 ? &weapon_Table[i] : nullptr;
}

i32 weapon_IndexOf(const WeaponDef* w) {
    if (!w || w < weapon_Table || w >= weapon_Table + WEAPON_ROWS) return -1;
    return static_cast<i32>(w - weapon_Table);
}

// Unlike weapon_GetDef, this and the two getters below accept row 0 and unnamed rows; they give 0
// only outside the table.
i32 weapon_GetRoundType(i32 i) { return i >= 0 && i < WEAPON_ROWS ? weapon_Table[i].roundType : 0; }

u32 weapon_GetFlags(i32 i) { return i >= 0 && i < WEAPON_ROWS ? weapon_Table[i].flags : 0; }

i32 weapon_GetRecoilBobble(i32 i) { return i >= 0 && i < WEAPON_ROWS ? weapon_Table[i].recoilBobble : 0; }

// The names are packed, so a position in the list is not a row index. The caller needs room for
// WEAPON_ROWS - 1 names.
i32 weapon_ListNames(char (*names)[WEAPON_NAME]) {
    i32 n = 0;
    for (i32 i = 1; i < WEAPON_ROWS; ++i)
        if (weapon_Table[i].name[0]) memcpy(names[n++], weapon_Table[i].name, WEAPON_NAME);
    return n;
}

// Builds a fixed byte layout instead of using the struct's memory, so padding, pointer size and
// addresses can't affect the CRC.
void weapon_BuildCheckImage(const WeaponDef* w, u8* image) {
    memset(image, 0, WEAPON_CHECK_IMAGE_SIZE);
    auto put = [image](u32 offset, u32 v) {
        // Lowest byte first on any machine: 0x01020304 is stored as 04 03 02 01.
        for (u32 b = 0; b < 4; ++b) image[offset + b] = static_cast<u8>(v >> (8 * b));
    };
    const i32 words[] = {w->category, w->rank,          w->clipsize,   w->startrounds, w->roundType,
                         static_cast<i32>(w->flags),    w->attachpt,   w->reserved,    w->zoomLimit,
                         w->recoilBobble,               w->itemTypeId, w->pos[0],      w->pos[1],
                         w->pos[2],                     static_cast<i32>(w->posAngles[0]),
                         static_cast<i32>(w->posAngles[1]), static_cast<i32>(w->posAngles[2]),
                         w->targetPitchMax,             w->targetPitchMin, w->targetYawMax, w->targetYawMin};
    // The 21 words fill bytes 0 to 83. Their order is part of the layout, so moving one changes
    // the check values.
    for (u32 i = 0; i < sizeof words / sizeof words[0]; ++i) put(4 * i, static_cast<u32>(words[i]));
    // 84..99: the models, the controller and the crosshair mean nothing in another process.
    put(100, static_cast<u32>(w->crosshairWidth));
    put(104, static_cast<u32>(w->crosshairHeight));
    // 108..135: the actions, likewise zero.
    memcpy(image + 136, w->name, WEAPON_NAME);
}

// 0 stands for a row without a weapon, including row 0.
u32 weapon_RecordCrc(i32 index) {
    const WeaponDef* w = weapon_GetDef(index);
    if (!w) return 0;
    u8 image[WEAPON_CHECK_IMAGE_SIZE];
    weapon_BuildCheckImage(w, image);
    return util_Crc32(image, sizeof image);
}

// Covers the whole table, row 0 and free rows included, so the value depends on which row a weapon
// occupies as well as on its contents. The buffer is static, so calls must not overlap.
u32 weapon_CheckValueNone() {
    static u8 images[WEAPON_ROWS * WEAPON_CHECK_IMAGE_SIZE];
    for (i32 i = 0; i < WEAPON_ROWS; ++i) weapon_BuildCheckImage(&weapon_Table[i], images + i * WEAPON_CHECK_IMAGE_SIZE);
    return util_Crc32(images, sizeof images);
}

GTexture* weapon_LoadImageTexture(const char* name, i32* width, i32* height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!name) return nullptr;
    char upper[260];
    size_t n = strnlen(name, sizeof upper - 1);
    // The upper-case copy serves only the extension test; the loaders get the name as it was
    // given.
    for (size_t i = 0; i < n; ++i) upper[i] = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
    upper[n] = 0;
    Image32 img;
    img_ClearImage32(&img);
    const bool pcx = strstr(upper, ".PCX") != nullptr;
    if (strstr(upper, ".TGA")) {
        if (img_LoadTgaEx(&img, name) != IMG_OK) return nullptr;
    } else if (pcx) {
        if (img_LoadPcx32Ex(&img, name) != IMG_OK) return nullptr;
    } else {
        return nullptr;
    }
    // A PCX picture is used as a mask: each pixel's lowest byte moves to the top and the other
    // three become white, so 0x00000080 turns into 0x80FFFFFF.
    if (pcx)
        for (i32 i = 0; i < img.pixelCount; ++i) img.pixels[i] = img.pixels[i] << 24 | 0xFFFFFF;
    GTexture* t = Ghw.CreateTextureFromPixels(name, img.pixels, static_cast<u32>(img.width),
                                              static_cast<u32>(img.height), 0, 0x140000);
    // The size is reported even if creating the texture failed, so callers must test the returned
    // pointer.
    if (width) *width = img.width;
    if (height) *height = img.height;
    img_FreeImage32(&img);
    return t;
}

// 0 means unknown, which readKeyword relies on to report the name.
u32 weapon_FlagByName(const char* name) {
    if (!name) return 0;
    for (const FlagName& f : kFlags)
        if (util_EqualNoCase(f.name, name)) return f.flag;
    return 0;
}

// An index out of range gives an empty string, not null, so the result can be printed directly.
const char* weapon_ActionName(i32 a) { return a >= 0 && a < WEAPON_ACTIONS ? kActionNames[a] : ""; }
