// The powerup reader, the powerup instance and the pickup and respawn functions.
#include "world/powerup.h"

#include <cstring>

#include "core/scramble.h"
#include "core/util.h"
#include "net/net_hooks.h"
#include "shell/gamesetup.h"
#include "units/organic.h"
#include "units/player.h"
#include "units/units_hooks.h"
#include "world/dcb.h"
#include "world/defmsg.h"
#include "world/objclass.h"

namespace {

// Turns the lines of a powerup definition text into item definitions with pickup and respawn
// actions, and runs those actions for objects in the world. Reading goes through
// powerup_ParseLine, which keeps the open definition in g_parse between calls and passes lines to
// the action parser while an action block is open. In play, powerup_RunPickup calls the pickup
// action, which credits the picker and then either removes the powerup or takes its model away and
// starts a countdown. powerup_Move counts that down and calls the respawn action, which puts the
// model back.
struct ParseState {
    ItemDef* current;  // the open definition
    // Holds the caller's pointer, not a copy, so the name must outlive the reading.
    const char* file;
    i32 level;  // messages only when not 0
};

ParseState g_parse = {nullptr, "", 0};

void report(i32 line, const char* first, const char* at, const char* param, const char* message) {
    if (g_parse.level) defmsg_Report(g_parse.file, line, first, at, param, message);
}

const char* nameOf(const ItemDef* d) { return d ? d->name : ""; }

void resetState() { g_parse.current = nullptr; }

// Definition by type id, else by name; index 0 (which no object uses) counts as none.
ItemDef* findDef(const char* name, const char* typeId) {
    i32 i = itemdef_FindByTypeId(itemdef_ReadInt(typeId));
    if (i <= 0) i = itemdef_FindByName(name);
    return i > 0 ? itemdef_Get(i) : nullptr;
}

// The shared action of that name, made with the function when it does not exist.
ActionSlot* sharedAction(const char* name, ActionFn function) {
    ActionSlot* a = action_FindByName(name);
    // An action already known by this name is returned as it stands, with its own function, so
    // definitions without actions of their own end up sharing it.
    if (a) return a;
    a = action_FirstFreeSlot();
    if (!a) return nullptr;
    action_InitSlot(a);
    snprintf(a->name, sizeof a->name, "%s", name);
    a->function = function;
    return a;
}

bool authority() { return GameSetup.authority != 0; }

// A reading that stopped leaves no block open for the next file.
void endFile() {
    if (action_IsBlockOpen()) action_ParseLine(nullptr, 0, nullptr);
    g_parse.current = nullptr;
}

}  // namespace

i32 powerup_LoadBuffer(char* data, u32 length, const char* name, u32 seed) {
    g_parse = ParseState{nullptr, name ? name : "", 1};
    i32 r = util_ParseDefBuffer(data, length, powerup_ParseLine, seed);
    endFile();
    return r;
}

i32 powerup_LoadFile(const char* name) {
    g_parse = ParseState{nullptr, name ? name : "", 1};
    i32 r = util_LoadDefFile(name, powerup_ParseLine, DEF_STARTUP_SEED);
    endFile();
    return r;
}

// A return of 1 stops the reading, as for a missing end or an unknown powerup; a bad key or weapon
// is reported and the reading goes on. The order of tests matters: end of input, then an open
// action block, then a powerup header, then the keys of the open definition.
i32 powerup_ParseLine(DefTokens* t, i32 line) {
    if (!t) {
        // A block left open ends with the file.
        if (action_IsBlockOpen()) action_ParseLine(nullptr, line, nullptr);
        g_parse.current = nullptr;
        return 0;
    }
    const char* k = t->token[0];
    ItemDef* d = g_parse.current;
    // Inside an action block every line but its end belongs to the action.
    if (ActionSlot* open = action_IsBlockOpen()) {
        if (util_EqualNoCase(k, "end")) report(line, open->name, nullptr, nullptr, "loaded action");
        return action_ParseLine(t, line, nameOf(d));
    }
    if (util_EqualNoCase(k, "powerup")) {
        if (d) {
            report(line, d->name, "end", nullptr, "definition missing end");
            return 1;
        }
        d = findDef(t->token[1], t->token[2]);
        if (!d) {
            report(line, t->token[1], k, t->token[2], "couldn't find powerup type_id");
            return 1;
        }
        // The defaults are set at the header, so the lines that follow override them and a powerup
        // without an "hp" line gives no health.
        powerup_InitDef(d);
        g_parse.current = d;
        return 0;
    }
    if (!d) return 0;
    if (util_EqualNoCase(k, "action")) {
        const char* which = t->token[1];
        bool pickup = util_EqualNoCase(which, "pickup"), respawn = util_EqualNoCase(which, "respawn");
        if (!pickup && !respawn) {
            report(line, d->name, k, which, "Invalid for powerup");
            return 0;
        }
        i32 r = action_ParseLine(t, line, d->name);
        if (ActionSlot* a = action_IsBlockOpen()) {
            // The action-function table cannot name the powerup functions: a block
            // runs through them unless its own function line says otherwise, so its
            // powerup still heals, goes and comes back.
            a->function = pickup ? powerup_Pickup : powerup_Respawn;
            (pickup ? d->pickupAction : d->respawnAction) = a;
        }
        return r;
    }
    if (util_EqualNoCase(k, "end")) {
        report(line, d->name, nullptr, nullptr, "loaded");
        // Binding waits for the end line, when actions read from the file are already in place and
        // only the gaps get the shared ones.
        powerup_BindActions(d);
        resetState();
        return 0;
    }
    const char* v = t->token[1];
    if (util_EqualNoCase(k, "max_age")) {
        d->respawnTime = itemdef_ReadInt(v);
    } else if (util_EqualNoCase(k, "hp")) {
        // Kept as 16 unsigned bits: -10 is stored as 65526, and the 16-bit sum in powerup_Pickup
        // turns that back into a loss, so 50 health becomes 40.
        d->hp = static_cast<u16>(itemdef_ReadInt(v));
    } else if (util_EqualNoCase(k, "mana")) {
        d->mana = static_cast<u16>(itemdef_ReadInt(v));
    } else if (util_EqualNoCase(k, "key_id")) {
        d->keyId = static_cast<u8>(itemdef_ReadInt(v));
    } else if (util_EqualNoCase(k, "weapon")) {
        if (util_EqualNoCase(v, "all")) {
            d->weapon = POWERUP_ALL_WEAPONS;
        } else {
            i32 index = weapon_IndexOf(weapon_FindDefByName(v));
            // 0 stands for no weapon and 255 for all of them, so a single weapon must have an
            // index from 1 to 254.
            if (index > 0 && index < POWERUP_ALL_WEAPONS) d->weapon = static_cast<u8>(index);
            else report(line, d->name, k, v, "Weapon not found");
        }
    } else {
        report(line, d->name, k, v, "unrecognized token");
    }
    return 0;
}

void powerup_InitDef(ItemDef* d) {
    if (!d) return;
    d->attrib |= ATTR_MOVECB | ATTR_POWERUP;
    d->kind = ITEM_OBJECT;
    d->hp = 0;
    d->mana = 0;
    d->armour = 6;
    d->armour2 = 1;
    // Zero or less means the powerup does not come back; powerup_Pickup then removes it.
    d->respawnTime = -1;
    d->init = powerup_InitInstance;
    d->move = powerup_Move;
    d->pickupAction = nullptr;
    d->respawnAction = nullptr;
    d->keyId = 0;
    d->weapon = 0;
}

void powerup_BindActions(ItemDef* d) {
    if (!d) return;
    if (!d->pickupAction) d->pickupAction = sharedAction("powerup_pickup", powerup_Pickup);
    if (!d->respawnAction) d->respawnAction = sharedAction("powerup_respawn", powerup_Respawn);
}

void powerup_InitInstance(dcb* o) {
    if (!o) return;
    i32 index = itemdef_IndexOf(o->def);
    if (index > 0) o->typeIndex = static_cast<u32>(index);
    if (o->def) o->move = o->def->move;
    objclass_FindByTag("null", &o->think, nullptr);
    // -1 means no countdown is running. 0 would make the next powerup_Move on the authority run
    // the respawn.
    o->respawnCountdown = -1;
}

void powerup_Move(dcb* o) {
    if (!o) return;
    organic_MoveLooseItem(o);
    // The item still moves on the other machines, but only the authority counts down and starts
    // the respawn here.
    if (!authority()) return;
    if (o->respawnCountdown > 0) {
        --o->respawnCountdown;
    } else if (o->respawnCountdown == 0) {
        // Set before the call, so the respawn runs once and a new countdown set by the action is
        // not overwritten.
        o->respawnCountdown = -1;
        powerup_RunRespawn(o);
    }
}

void powerup_RunPickup(dcb* picker, dcb* p) {
    if (!p || !p->def) return;
    ActionSlot* a = p->def->pickupAction;
    // The powerup travels as the integer value and the picker as the object, the order
    // powerup_Pickup unpacks them in. An action without a function does nothing.
    if (a && a->function) a->function(a, reinterpret_cast<intptr_t>(p), picker);
}

void powerup_RunRespawn(dcb* p) {
    if (!p || !p->def) return;
    ActionSlot* a = p->def->respawnAction;
    if (a && a->function) a->function(a, reinterpret_cast<intptr_t>(p), p);
}

i32 powerup_Pickup(ActionSlot* action, intptr_t value, dcb* q) {
    dcb* p = reinterpret_cast<dcb*>(value);
    if (!q || !p || !p->def || p->respawnCountdown > 0) return 0;
    const ItemDef* d = p->def;
    // 16-bit sums, held to the picker's own maximum.
    if (q->def) {
        i16 hp = static_cast<i16>(static_cast<u16>(q->hp) + d->hp);
        i16 hpMax = static_cast<i16>(q->def->hp);
        // 90 health plus 25 with a maximum of 100 gives 100. Health already above the maximum is
        // cut to it too, even when the powerup gives none.
        q->hp = hp > hpMax ? hpMax : hp;
        i16 mana = static_cast<i16>(static_cast<u16>(q->mana + d->mana));
        i16 manaMax = static_cast<i16>(q->def->mana);
        q->mana = static_cast<u16>(mana > manaMax ? manaMax : mana);
    }
    if (d->respawnTime > 0) {
        // The product is the countdown in calls of powerup_Move: 30 gives 1860. Times above
        // 34636833 would overflow 32 bits, so they are held at the largest value.
        p->respawnCountdown = d->respawnTime > 0x7FFFFFFF / 62 ? 0x7FFFFFFF : d->respawnTime * 62;
        p->model = nullptr;
    }
    if (d->weapon == POWERUP_ALL_WEAPONS) {
        if (authority()) server_SendFullAmmo(q);
        else player_RefillWeapons();
    } else if (d->weapon) {
        // The local player's slots are filled directly; the authority also sends the weapon,
        // whoever picked it up.
        if (q == player_State.object) wpnslots_AddFromItem(player_State.slotTable, q, p);
        if (authority()) server_SendAddWeap(q, p);
    }
    // A powerup without a key leaves the key already carried alone.
    if (d->keyId) q->carriedKey = d->keyId;
    // Gone for good: removed as any object is, so what it held is let go.
    if (d->respawnTime <= 0) dcb_RemoveObject(p);
    action_Run(action, value, q);
    return 0;
}

i32 powerup_Respawn(ActionSlot* action, intptr_t value, dcb* other) {
    dcb* p = reinterpret_cast<dcb*>(value);
    if (p && p->def) p->model = p->def->model;
    action_Run(action, value, other);
    return 0;
}
