// The action table, the action-block reader and the register animators.
#include "world/action.h"

#include <cstdio>
#include <cstring>

#include "audio/audio_hooks.h"
#include "core/util.h"
#include "render/animchan.h"
#include "render/render_hooks.h"
#include "units/kstn.h"
#include "units/units_hooks.h"
#include "world/dcb.h"
#include "world/itemdef.h"

// Turns the action blocks of definition files into slots of a fixed table and plays what a slot
// holds. action_ParseLine takes one line at a time and keeps the open block in g_open between
// calls; particles, sound sets, registers and functions are looked up while reading, so a slot is
// ready to run. action_Run then starts the slot's sweep, sound and particle, and
// action_UpdateCtrlRegAnims moves the running sweeps on by a tick and writes them to
// animchan_Values. The table and the animators prepare themselves on first use.
ActionSlot action_Table[ACTION_SLOTS];
CtrlRegAnimator action_Animators[ACTION_ANIMATORS];

// The names a block's `function` line may give. "null" is the function a slot starts with anyway,
// and a params of 0 accepts a line with no numbers after the name.
const ActionFunctionRow action_Functions[9] = {
    {"null", action_Run, 0},           {"wpn_std_idle", wpn_std_idle, 0},
    {"wpn_std_fire", wpn_std_fire, 0}, {"wpn_std_recoil", wpn_std_recoil, 0},
    {"wpn_std_reload", wpn_std_reload, 0}, {"wpn_std_empty", wpn_std_empty, 0},
    {"wpn_std_switchto", wpn_std_switchto, 0}, {"wpn_std_switchfrom", wpn_std_switchfrom, 0},
    {"kstn_fire", kstn_fire, 0},
};

namespace {

bool g_tableReady = false;
bool g_animatorsCleared = false;
ActionSlot* g_open = nullptr;

// Has to run before a slot is searched or taken: the zeroed static table has null functions and
// animNumber 0, where a fresh slot needs action_Run and -1.
void ensureTable() {
    if (!g_tableReady) action_ResetTable();
}

void ensureAnimators() {
    if (!g_animatorsCleared) action_ClearCtrlRegAnims();
}

bool inTable(const ActionSlot* a) { return a >= action_Table && a < action_Table + ACTION_SLOTS; }

// Cuts at size - 1 characters, 63 for a slot's name, and zeroes the rest, so the copy is
// terminated however long src is.
void copyName(char* dst, size_t size, const char* src) {
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    memset(dst + n, 0, size - n);
}

// "Error parsing action %s", then " in item %s", " with param%s" and ": %s" when given.
void parseError(const char* action, const char* item, const char* param, const char* message) {
    char text[320];
    // snprintf returns the length it wanted, which can exceed the buffer. Each further part is
    // added only while n lies inside text, or sizeof text - n would wrap to a huge size.
    int n = snprintf(text, sizeof text, "Error parsing action %.70s", action);
    if (item && n >= 0 && n < static_cast<int>(sizeof text))
        n += snprintf(text + n, sizeof text - n, " in item %.70s", item);
    if (param && n >= 0 && n < static_cast<int>(sizeof text))
        n += snprintf(text + n, sizeof text - n, " with param%.70s", param);
    if (message && n >= 0 && n < static_cast<int>(sizeof text))
        snprintf(text + n, sizeof text - n, ": %.70s", message);
    util_ErrorLog(text);
}

void notFound(const char* keyword, const char* value, const char* action) {
    char text[320];
    snprintf(text, sizeof text, "Couldn't find %.70s (%.70s) for action (%.70s)", keyword, value, action);
    util_ErrorLog(text);
}

// Packs one to four numbers into one word, the first one highest. 1, 2 and 3 give 1 << 16 | 2 << 8
// | 3 = 66051. A count outside 1..4 keeps old.
u32 packParams(const DefTokens* t, u32 old) {
    i32 n = t->count - 2;
    auto p = [t](i32 i) { return static_cast<u32>(itemdef_ReadInt(t->token[2 + i])); };
    switch (n) {
    case 1: return p(0);
    case 2: return p(0) << 16 | (p(1) & 0xFFFF);
    case 3: return p(0) << 16 | (p(1) & 0xFF) << 8 | (p(2) & 0xFF);
    case 4: return p(0) << 24 | (p(1) & 0xFF) << 16 | (p(2) & 0xFF) << 8 | (p(3) & 0xFF);
    default: return old;
    }
}

}  // namespace

void action_ResetTable() {
    for (ActionSlot& s : action_Table) action_InitSlot(&s);
    g_tableReady = true;
    g_open = nullptr;
}

// Also frees a slot, since an empty name marks it free. The zero fill has to come before the three
// defaults that are not zero.
void action_InitSlot(ActionSlot* s) {
    if (!s) return;
    memset(s, 0, sizeof *s);
    s->function = action_Run;
    s->animNumber = -1;
    s->ctrlRegInc = ACTION_DEFAULT_RATE;
}

ActionSlot* action_FindByName(const char* name) {
    ensureTable();
    if (!name) return nullptr;
    for (ActionSlot& s : action_Table)
        if (s.name[0] && util_EqualNoCase(s.name, name)) return &s;
    return nullptr;
}

ActionSlot* action_FirstFreeSlot() {
    ensureTable();
    for (ActionSlot& s : action_Table)
        if (!s.name[0]) return &s;
    return nullptr;
}

const ActionFunctionRow* action_FindFunction(const char* name) {
    if (!name) return nullptr;
    for (const ActionFunctionRow& r : action_Functions)
        if (util_EqualNoCase(r.name, name)) return &r;
    return nullptr;
}

ActionSlot* action_IsBlockOpen() { return g_open; }

// `action` opens a slot, the keywords fill it and `end` closes it. A name that cannot be resolved
// returns 1, except an unknown function, which returns 0 and leaves the slot's function as it was.
// Lines outside a block and unknown keywords are passed over with 0.
i32 action_ParseLine(DefTokens* t, i32, const char* prefix) {
    ensureTable();
    // A block left open at the end of a file ends with it.
    if (!t) {
        g_open = nullptr;
        return 0;
    }
    const char* k = t->token[0];
    const char* v = t->token[1];
    if (util_EqualNoCase(k, "action")) {
        char full[64];
        // Prefix "m9" and block "fire" give "m9_fire", so several items can use the same block
        // names. Anything past 63 characters is cut.
        if (prefix) snprintf(full, sizeof full, "%s_%s", prefix, v);
        else snprintf(full, sizeof full, "%s", v);
        if (g_open) {
            parseError(full, nullptr, nullptr, "forgot an end");
            return 1;
        }
        // A name already in the table gets its old slot back, so pointers to that action stay
        // valid and see the new block. action_InitSlot clears the slot first, so nothing of the
        // earlier block remains.
        ActionSlot* slot = action_FindByName(full);
        if (!slot) slot = action_FirstFreeSlot();
        if (!slot) {
            parseError(full, nullptr, nullptr, "ran out of action table space");
            return 1;
        }
        action_InitSlot(slot);
        copyName(slot->name, sizeof slot->name, full);
        g_open = slot;
        return 0;
    }
    if (util_EqualNoCase(k, "end")) {
        g_open = nullptr;
        return 0;
    }
    ActionSlot* a = g_open;
    if (!a) return 0;
    if (util_EqualNoCase(k, "particle")) {
        i32 index = ptl_FindDefinition(v);
        // Index 0 means no particle to action_SpawnParticle and the field has 16 bits, so only
        // 1..65535 is accepted.
        if (index <= 0 || index > 0xFFFF) {
            notFound("particle", v, a->name);
            return 1;
        }
        a->particle = static_cast<u16>(index);
    } else if (util_EqualNoCase(k, "soundset")) {
        SndTrigSet* set = sndtrig_FindSet(v, sound_DefaultBank);
        if (!set) {
            notFound("soundset", v, a->name);
            return 1;
        }
        a->soundSet = set;
    } else if (util_EqualNoCase(k, "delay")) {
        a->delay = itemdef_ReadInt(v);
    } else if (util_EqualNoCase(k, "ctrlreginc")) {
        a->ctrlRegInc = itemdef_ReadInt(v);
    } else if (util_EqualNoCase(k, "ctrlreg")) {
        i32 channel = animchan_FindByName(v);
        // Channel 0 counts as not found, because a ctrlReg of 0 stands for no sweep.
        if (!channel) {
            notFound("ctrlreg", v, a->name);
            return 1;
        }
        a->ctrlReg = channel;
    } else if (util_EqualNoCase(k, "anim")) {
        copyName(a->anim, sizeof a->anim, v);
    } else if (util_EqualNoCase(k, "function")) {
        const ActionFunctionRow* row = action_FindFunction(v);
        if (!row) {
            notFound("function", v, a->name);
            return 0;
        }
        if (t->count - 2 < row->params) {
            notFound("bad function params", v, a->name);
            return 1;
        }
        a->function = row->function;
        a->param = packParams(t, a->param);
    }
    return 0;
}

i32 action_ParseLineNoPrefix(DefTokens* t, i32 line) { return action_ParseLine(t, line, nullptr); }

// The sweep needs no object and starts even when object is null; the sound and the particle need
// one to play at.
i32 action_Run(ActionSlot* a, intptr_t value, dcb* object) {
    if (!a) return 0;
    if (a->ctrlReg) action_StartCtrlRegAnim(a, value);
    if (object) {
        action_PlaySound(a, value, object, &object->place.x);
        action_SpawnParticle(a, value, object);
    }
    return 0;
}

void action_StartCtrlRegAnim(ActionSlot* a, intptr_t value) {
    if (!a || !a->ctrlReg) return;
    // A value outside the register's range (an object or a slot handed on as the value)
    // starts the sweep at the nearer end.
    i32 start = value < 0 ? 0 : value > 65535 ? 65535 : static_cast<i32>(value);
    action_AllocCtrlRegAnim(a, 1, start);
}

void action_PlaySound(ActionSlot* a, intptr_t, dcb* object, const i32* position) {
    if (a && a->soundSet && object) sound_ObjectPlaySet(a->soundSet, position, object);
}

void action_SpawnParticle(ActionSlot* a, intptr_t, dcb* object) {
    if (a && a->particle && object)
        ptl_SpawnAt(object, nullptr, object->place.x, object->place.y, object->place.z, a->particle);
}

i32 action_NoOp(ActionSlot*, intptr_t, dcb*) { return 0; }

// Takes the first free animator without looking for one already driving the same register. With
// two on one register, the higher index is written last in a tick and wins. The rate is copied, so
// a later change of ctrlRegInc does not reach a running sweep.
i32 action_AllocCtrlRegAnim(ActionSlot* a, i32 bounces, i32 start) {
    ensureAnimators();
    if (!a) return -1;
    for (i32 i = 0; i < ACTION_ANIMATORS; ++i) {
        CtrlRegAnimator& r = action_Animators[i];
        if (r.action) continue;
        r = CtrlRegAnimator{a, bounces, start, a->ctrlRegInc};
        return i;
    }
    return -1;
}

// A sweep turns at 65535 and uses up a bounce only below 0. From 0 at the default rate 8192 it
// stands at 57344 after seven ticks; the eighth gives 65536, held at 65535, and turns the rate to
// -8192. The way down runs from 57343 to 8191, and the sixteenth tick gives -1, which ends a
// single bounce and frees the animator.
void action_UpdateCtrlRegAnims() {
    ensureAnimators();
    for (CtrlRegAnimator& r : action_Animators) {
        if (!r.action || !inTable(r.action)) continue;
        // 64 bits, as the value plus a rate near the 32-bit limit would overflow.
        i64 n = static_cast<i64>(r.value) + r.rate;
        if (n < 0) {
            // INT32_MIN has no positive counterpart in 32 bits, so it turns into INT32_MAX.
            r.rate = r.rate == INT32_MIN ? INT32_MAX : -r.rate;
            if (--r.bounces < 1) {
                r = CtrlRegAnimator{};
                continue;
            }
            r.value = 0;
        } else {
            if (n > 65535) r.rate = r.rate == INT32_MIN ? INT32_MAX : -r.rate;
            r.value = n > 65535 ? 65535 : static_cast<i32>(n);
        }
        i32 reg = r.action->ctrlReg;
        if (reg >= 0 && reg < ANIMCHAN_COUNT) animchan_Values[reg] = r.value;
    }
}

// Sets the flag as well, so that ensureAnimators does not wipe sweeps started after this call.
void action_ClearCtrlRegAnims() {
    memset(action_Animators, 0, sizeof action_Animators);
    g_animatorsCleared = true;
}
