// Weapon slots, their state machine and the standard weapon actions.
#include "units/wpnslots.h"

#include <cstdio>
#include <cstring>

#include "audio/audio_hooks.h"
#include "core/fx.h"
#include "core/util.h"
#include "net/net_hooks.h"
#include "render/render_hooks.h"
#include "shell/input.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"
#include "units/animmap.h"
#include "units/player.h"
#include "units/units_hooks.h"
#include "units/weapon.h"
#include "world/dcb.h"
#include "world/world_hooks.h"

namespace {

// The game's unlimited-ammunition switch (a debug flag).
constexpr u32 kUnlimitedAmmo = 0x100;
// Copied from the owner's flags into the add-item request when a weapon is dropped.
constexpr u32 kObjectFlagBit29 = 0x20000000;

// Non-zero just while wpnslots_RunBookkeeping calls an action. Standard fire then uses a round and
// sets its delay, recoil sets its delay, and idle does nothing.
u32 g_bookkeeping = 0;

// Action functions receive their slot as a plain integer. call() packs the pointer and this
// unpacks it, so the standard functions must be given a WeaponSlot address or 0.
WeaponSlot* slotOf(intptr_t value) { return reinterpret_cast<WeaponSlot*>(value); }

ActionSlot* actionOf(const WeaponSlot* s, i32 state) {
    if (!s->weapon || state < 0 || state >= WEAPON_ACTIONS) return nullptr;
    return s->weapon->actions[state];
}

// A state without an action (the action table was full) is skipped.
void call(WeaponSlot* s, i32 state) {
    ActionSlot* a = actionOf(s, state);
    if (a && a->function) a->function(a, reinterpret_cast<intptr_t>(s), s->owner);
}

// The null test matters: without it, an ownerless slot would count as the player's whenever
// player_State.object is null too.
bool isLocal(const dcb* owner) { return owner && owner == player_State.object; }

// A clip exists only with a clipsize above 0; the clip is empty when the rounds are a
// non-zero multiple of it.
bool clipEmpty(const WeaponSlot* s) {
    const i32 clip = s->weapon->clipsize;
    return clip > 0 && s->rounds != 0 && s->rounds % clip == 0;
}

void postFire() { input_PostDeferredCommand(WPN_FIRE_COMMAND, gameloop_GameTick, 0, 0, 0); }

// The controller's animation of the slot, blended in over 5 ticks.
void startAnim(WeaponSlot* s, i32 slot) {
    // The caller must already have checked that the weapon has a controller. If the map has no
    // such slot, the current animation carries on.
    AnimController* c = s->weapon->anim;
    AnimEntry* e = animmap_GetSlot(c, slot);
    if (!e) return;
    bone_BlendToAnimation(&c->player, e->bones, 5, BONE_OWN_FLAGS);
    c->entry = e;
    c->bones = e->bones;
}

void spawnMuzzleParticle(ActionSlot* a, WeaponSlot* s) {
    dcb* o = s->owner;
    if (!o) return;
    if (!isLocal(o)) {
        ptl_SpawnAt(o, nullptr, o->place.x, o->place.y, o->place.z, a->particle);
        return;
    }
    // The pose is brought up to date before weaponPlace is read, so the particle starts at the
    // weapon's current place.
    player_UpdateWeaponPose();
    i32 sine, cosine;
    fx_SinCos(o->place.yaw, &sine, &cosine);
    const Placement& w = player_State.weaponPlace;
    // The sine and cosine carry 22 fraction bits, so at yaw 0 the offset is 98304 * 4194304 >> 22
    // = 98304 along x. The product does not fit 32 bits, hence the i64.
    const i64 reach = 98304;  // 1.5 units
    ptl_SpawnAt(o, nullptr, w.x + static_cast<i32>((reach * cosine) >> 22), w.y + static_cast<i32>((reach * sine) >> 22),
                w.z, a->particle);
}

// The common step of fire, recoil, reload and empty.
void actionStep(ActionSlot* a, WeaponSlot* s) {
    dcb* o = s->owner;
    // The controller belongs to the weapon row and is shared by every slot holding that weapon, so
    // only the local player's slot may drive it.
    const bool animated = a->animNumber != -1 && isLocal(o) && s->weapon->anim;
    if (s->ticksLeft == 0) {
        if (animated) startAnim(s, a->animNumber);
        action_StartCtrlRegAnim(a, 0);
        if (o) action_PlaySound(a, 0, o, &o->place.x);
        if (a->particle) spawnMuzzleParticle(a, s);
        return;
    }
    if (!animated) return;
    AnimController* c = s->weapon->anim;
    // The last counted tick begins the blend back to the animation in slot 0, before the state
    // changes.
    if (s->ticksLeft == 1) {
        AnimEntry* e0 = animmap_GetSlot(c, 0);
        if (e0) {
            bone_BlendToAnimation(&c->player, e0->bones, ANIMMAP_BLEND_TICKS, BONE_OWN_FLAGS);
            c->entry = e0;
            c->bones = e0->bones;
        }
    }
    animmap_StepController(c);
}

void followRaise(const WeaponSlot* s) {
    if (isLocal(s->owner)) player_State.raiseOffset = s->raiseOffset;
}

}  // namespace

// Clears everything but raiseOffset, so the height of the weapon view does not jump when a slot is
// refilled. A null weapon leaves an empty slot with 0 rounds that still knows its owner.
void wpnslots_InitSlot(WeaponSlot* s, WeaponDef* w, dcb* owner) {
    if (!s) return;
    const i32 raise = s->raiseOffset;
    *s = WeaponSlot{};
    s->rounds = w ? w->startrounds : 0;
    s->raiseOffset = raise;
    s->weapon = w;
    s->owner = owner;
}

void wpnslots_ClearAll(WeaponSlot* table, dcb* owner) {
    if (!table) return;
    for (i32 i = 0; i < WPNSLOTS_COUNT; ++i) wpnslots_InitSlot(&table[i], nullptr, owner);
}

namespace {

// Each category has five ranks: category 3, rank 2 gives slot 17. Two weapons with the same pair
// compete for one slot.
WeaponSlot* slotFor(WeaponSlot* table, const WeaponDef* w) {
    // Category and rank are held to their ranges when weapon.def is read.
    const i32 i = w->category * 5 + w->rank;
    return i >= 0 && i < WPNSLOTS_COUNT ? &table[i] : nullptr;
}

}  // namespace

// Returns null if the slot is taken and leaves its holder and rounds untouched, unlike
// wpnslots_AddFromItem, which tops up the rounds.
WeaponSlot* wpnslots_AddWeapon(WeaponSlot* table, WeaponDef* w, dcb* owner) {
    if (!table || !w) return nullptr;
    WeaponSlot* s = slotFor(table, w);
    if (!s || s->weapon) return nullptr;
    wpnslots_InitSlot(s, w, owner);
    return s;
}

WeaponSlot* wpnslots_AddFromItem(WeaponSlot* table, dcb* owner, dcb* item) {
    if (!table || !item) return nullptr;
    // A dropped weapon carries its own weapon number; a placed pick-up has its
    // definition's.
    const bool held = item->weaponNumber != 0;
    WeaponDef* w = weapon_GetDef(held ? item->weaponNumber : item->def ? item->def->weapon : 0);
    if (!w) return nullptr;
    WeaponSlot* s = slotFor(table, w);
    if (!s) return nullptr;
    if (s->weapon) {
        const i32 add = held ? item->itemRounds : w->startrounds;
        // A negative count means unlimited and must stay as it is; a zero or negative addition is
        // ignored. The sum is made in 64 bits and capped, since wrapping to a negative count would
        // turn into unlimited rounds.
        if (s->rounds >= 0 && add > 0) {
            const i64 sum = static_cast<i64>(s->rounds) + add;
            s->rounds = sum > INT32_MAX ? INT32_MAX : static_cast<i32>(sum);
        }
        return s;
    }
    wpnslots_InitSlot(s, w, owner);
    // A dropped weapon brings its rounds, remaining ticks and state, so an action under way
    // continues from there. A state outside the action slots becomes idle.
    if (held) {
        s->rounds = item->itemRounds;
        s->ticksLeft = item->itemTicks;
        s->state = item->itemState >= 0 && item->itemState < WEAPON_ACTIONS ? item->itemState : WPN_IDLE;
    }
    return s;
}

void wpnslots_loadall(WeaponSlot* table, dcb* owner) {
    if (!table) return;
    char names[WEAPON_ROWS][WEAPON_NAME];
    const i32 n = weapon_ListNames(names);
    char text[200];
    for (i32 i = 0; i < n; ++i) {
        WeaponDef* w = weapon_FindDefByName(names[i]);
        if (!w) {
            snprintf(text, sizeof text, "wpnslots_loadall: couldn't find wpn %.150s", names[i]);
            util_ErrorLog(text);
            continue;
        }
        // A refusal here means another weapon already has this category and rank. The message
        // names the holder first, then the weapon left out.
        if (wpnslots_AddWeapon(table, w, owner)) continue;
        const WeaponSlot* s = slotFor(table, w);
        snprintf(text, sizeof text, "wpnslots_loadall: overloading wpn %s in category %i rank %i, with wpn %s",
                 s && s->weapon ? s->weapon->name : "", w->category, w->rank, w->name);
        util_ErrorLog(text);
    }
}

// Sets the count rather than adding to it, so rounds above startrounds are lost. State and running
// ticks are not touched.
void wpnslots_RefillAll(WeaponSlot* table) {
    if (!table) return;
    for (i32 i = 0; i < WPNSLOTS_COUNT; ++i)
        if (table[i].weapon) table[i].rounds = table[i].weapon->startrounds;
}

// Runs one tick of the slot. While ticksLeft is above 0 the current action is called and requests
// wait; at 0 a differing request becomes the new state and runs at once; otherwise the same action
// is called again, as idle is on every tick.
void wpnslots_Update(WeaponSlot* s) {
    if (!s || !s->weapon) return;
    if (s->ticksLeft > 0) {
        call(s, s->state);
        // Counted down after the call because the switch actions set ticksLeft themselves. They
        // add 2 to the delay, so even a delay of 0 leaves 1 here and keeps the state running.
        s->ticksLeft -= 1;
        return;
    }
    if (s->requested != s->state) {
        // Switch states are not remembered, so previous still names what the weapon was doing
        // before. A reload cut off by a switch is thus requested again when the weapon is raised.
        if (s->state != WPN_SWITCHTO && s->state != WPN_SWITCHFROM) s->previous = s->state;
        s->state = s->requested;
        // Reset before the call, because the action chooses its successor by writing requested.
        s->requested = WPN_IDLE;
        // Needed after a switch: its last call sets 0 and the countdown then makes it -1, while
        // the actions test for exactly 0 to start.
        s->ticksLeft = 0;
        call(s, s->state);
        return;
    }
    call(s, s->state);
}

i32 wpnslots_RequestFire(WeaponSlot* s) {
    if (!s || !s->weapon) return 0;
    if (!(s->weapon->flags & WPN_AUTO)) {
        if (s->state != WPN_IDLE) return 0;
        s->requested = WPN_FIRE;
        return 1;
    }
    if (s->state == WPN_IDLE) {
        s->requested = WPN_FIRE;
        return 1;
    }
    if (s->state == WPN_FIRE || s->state == WPN_RECOIL) {
        // The fire command is posted again instead of writing requested, which would overwrite the
        // successor the running action has chosen.
        postFire();
        return 1;
    }
    return 0;
}

void wpnslots_RequestReload(WeaponSlot* s) {
    // A request already waiting wins; during fire, for example, requested holds recoil and the
    // reload is dropped.
    if (s && s->requested == WPN_IDLE) s->requested = WPN_RELOAD;
}

void wpnslots_RequestSwitchTo(WeaponSlot* s) {
    if (!s || s->state == WPN_SWITCHTO) return;
    // Cuts the current action short, since wpnslots_Update ignores requests while ticks remain. A
    // slot already in this state returned above, so its raise does not restart.
    s->ticksLeft = 0;
    s->requested = WPN_SWITCHTO;
}

void wpnslots_RequestSwitchFrom(WeaponSlot* s) {
    if (!s || s->state == WPN_SWITCHFROM) return;
    s->ticksLeft = 0;
    s->requested = WPN_SWITCHFROM;
}

// Fires with the number the object itself holds and uses up no slot's rounds.
void wpnslots_FireRoundSound(Placement* record, dcb* o) {
    client_FireRound(record, o);
    if (!o || !record) return;
    SndTrigSet* set = ammodef_AiLaunchSet(o->weaponNumber);
    if (set) sound_ObjectPlaySet(set, &record->x, o);
}

// Runs an action's function directly, without changing the slot's state, and returns the ticks it
// left. A slot without a weapon gives 0.
i32 wpnslots_RunBookkeeping(WeaponSlot* s, i32 action, dcb* owner) {
    if (!s || !s->weapon) return 0;
    ActionSlot* a = actionOf(s, action);
    if (!a || !a->function) return s->ticksLeft;
    // The old value is restored rather than 0, so a nested call does not end the outer one's
    // bookkeeping.
    const u32 was = g_bookkeeping;
    g_bookkeeping = 1;
    a->function(a, reinterpret_cast<intptr_t>(s), owner);
    g_bookkeeping = was;
    return s->ticksLeft;
}

// Decides whether a shot may happen and requests what follows: recoil with a result of 1, or empty
// with 0 and no round used. Negative rounds pass through unchanged.
i32 wpn_ConsumeRound(WeaponSlot* s) {
    if (!s || !s->weapon) return 0;
    const dcb* o = s->owner;
    // Under water only where there is water (a level of 0 means none).
    if (o && env_WaterLevel && o->place.z < env_WaterLevel - WPN_UNDERWATER_DEPTH &&
        !(s->weapon->flags & WPN_UNDERWATER)) {
        s->requested = WPN_EMPTY;
        return 0;
    }
    if (!(gameloop_DebugFlags & kUnlimitedAmmo)) {
        if (s->rounds == 0) {
            s->requested = WPN_EMPTY;
            return 0;
        }
        if (s->rounds > 0) s->rounds -= 1;
    }
    // The count runs 2, 1, 0 over three shots. Recoil requests fire again while it is not 0, which
    // gives three rounds for one pull.
    if (s->weapon->flags & WPN_BURST) s->burstCount = s->burstCount == 0 ? 2 : s->burstCount - 1;
    s->requested = WPN_RECOIL;
    return 1;
}

i32 wpn_std_idle(ActionSlot* a, intptr_t value, dcb* owner) {
    WeaponSlot* s = slotOf(value);
    if (s && s->ticksLeft == 0 && !g_bookkeeping) action_Run(a, 0, owner);
    return 0;
}

i32 wpn_std_fire(ActionSlot* a, intptr_t value, dcb* owner) {
    WeaponSlot* s = slotOf(value);
    if (!a || !s || !s->weapon) return 0;
    if (g_bookkeeping) {
        if (s->ticksLeft == 0 && owner && wpn_ConsumeRound(s)) s->ticksLeft = a->delay;
        return 0;
    }
    if (s->ticksLeft > 0) {
        actionStep(a, s);
        return 0;
    }
    if (!owner || !wpn_ConsumeRound(s)) return 0;
    // A copy, so raising the firing height does not move the owner.
    Placement record = owner->place;
    record.z += WPN_FIRE_HEIGHT;
    // The shot carries this weapon's number whatever the owner holds.
    const i32 held = owner->weaponNumber;
    owner->weaponNumber = weapon_IndexOf(s->weapon);
    client_FireRound(&record, owner);
    owner->weaponNumber = held;
    actionStep(a, s);
    const i32 range = sound_GetSetRange(a->soundSet);
    if (range > 0) alert_AddTimedZone(owner->place.x, owner->place.y, owner->place.z, range, owner->team, 2, 0, owner, 62);
    s->ticksLeft = a->delay;
    return 0;
}

i32 wpn_std_recoil(ActionSlot* a, intptr_t value, dcb* owner) {
    WeaponSlot* s = slotOf(value);
    if (!a || !s || !s->weapon) return 0;
    if (g_bookkeeping) {
        s->ticksLeft = a->delay;
        return 0;
    }
    actionStep(a, s);
    if (s->ticksLeft > 0) return 0;
    // Returning with ticksLeft at 0 skips the recoil delay, and the next update goes straight to
    // reload.
    if (clipEmpty(s)) {
        s->requested = WPN_RELOAD;
        return 0;
    }
    s->requested = s->burstCount != 0 ? WPN_FIRE : WPN_IDLE;
    if (isLocal(owner)) {
        i32 sine, cosine;
        // The random value fills the upper half of a 32-bit turn angle. The kick is a fixed -2048
        // on the first axis plus a point on a circle of radius 1024 on the other two.
        fx_SinCos(static_cast<u32>(fx_Random()) << 16, &sine, &cosine);
        player_State.recoilOffset[0] = -2048;
        player_State.recoilOffset[1] = static_cast<i32>((static_cast<i64>(sine) * 1024) >> 22);
        player_State.recoilOffset[2] = static_cast<i32>((static_cast<i64>(cosine) * 1024) >> 22);
        // Keeps automatic fire going while the key is held, but not in the middle of a burst,
        // which repeats through requested.
        if ((s->weapon->flags & WPN_AUTO) && s->burstCount < 1 && input_IsCommandKeyDown(WPN_FIRE_COMMAND)) postFire();
    }
    s->ticksLeft = a->delay;
    return 0;
}

i32 wpn_std_reload(ActionSlot* a, intptr_t value, dcb*) {
    WeaponSlot* s = slotOf(value);
    if (!a || !s || !s->weapon) return 0;
    actionStep(a, s);
    if (s->ticksLeft != 0) return 0;
    // The partly used clip is dropped; unlimited rounds and weapons without a clip keep
    // every round.
    const i32 clip = s->weapon->clipsize;
    // With a clipsize of 30, 47 rounds become 30, while 60 stay 60: reloading after an emptied
    // clip costs nothing.
    if (clip > 0 && s->rounds > 0) s->rounds -= s->rounds % clip;
    s->ticksLeft = a->delay;
    s->requested = WPN_IDLE;
    return 0;
}

i32 wpn_std_empty(ActionSlot* a, intptr_t value, dcb*) {
    WeaponSlot* s = slotOf(value);
    if (!a || !s || !s->weapon) return 0;
    actionStep(a, s);
    if (s->ticksLeft != 0) return 0;
    s->ticksLeft = a->delay;
    s->requested = WPN_IDLE;
    return 0;
}

// The first call puts the weapon at its lowered height; each later call lifts it one step until it
// passes 0, then sets exactly 0 and lets the state end. The state that follows is the one held
// before the switch.
i32 wpn_std_switchto(ActionSlot* a, intptr_t value, dcb*) {
    WeaponSlot* s = slotOf(value);
    if (!a || !s) return 0;
    if (s->ticksLeft == 0) {
        s->raiseOffset = WPN_LOWERED;
        followRaise(s);
        // The extra tick keeps the count above 0 with a delay of 0, so the next update calls this
        // again instead of leaving the state.
        s->ticksLeft = a->delay + 1;
        s->requested = s->previous;
        action_Run(a, 0, player_State.object);
        return 0;
    }
    if (s->raiseOffset < 1) {
        s->raiseOffset += WPN_RAISE_STEP;
        s->ticksLeft = a->delay + 2;
    } else {
        s->raiseOffset = 0;
        s->ticksLeft = 0;
        objbehav_ReturnZeroB();
    }
    followRaise(s);
    return 0;
}

// Mirrors the raise: starts at 0 and sinks one step a call until below WPN_LOWERED. For the local
// player the last call also hands over to the pending slot.
i32 wpn_std_switchfrom(ActionSlot* a, intptr_t value, dcb*) {
    WeaponSlot* s = slotOf(value);
    if (!a || !s) return 0;
    if (s->ticksLeft == 0) {
        s->raiseOffset = 0;
        if (isLocal(s->owner)) {
            player_State.raiseOffset = 0;
            objbehav_ReturnZeroB();
        }
        s->ticksLeft = a->delay + 1;
        s->requested = s->previous;
        action_Run(a, 0, player_State.object);
        return 0;
    }
    if (s->raiseOffset >= WPN_LOWERED) {
        s->raiseOffset -= WPN_RAISE_STEP;
        s->ticksLeft = a->delay + 2;
        followRaise(s);
        return 0;
    }
    s->raiseOffset = 0;
    s->ticksLeft = 0;
    if (isLocal(s->owner)) {
        WeaponSlot* next = player_State.pendingSlot;
        // The current slot changes only now, once the old weapon is fully down. With nothing
        // pending it stays, and the switch-to request below ignores the null.
        if (next) {
            player_State.currentSlot = next;
            player_State.pendingSlot = nullptr;
        }
        if (s->weapon) {
            player_State.object->weaponNumber = weapon_IndexOf(s->weapon);
            player_State.lastSwitchedSlot = s->weapon->category * 5 + s->weapon->rank;
        }
        wpnslots_RequestSwitchTo(next);
        // Keeps the view down between the two weapons; the 0 set above would show it at full
        // height until the next raise begins.
        s->raiseOffset = WPN_LOWERED;
    }
    followRaise(s);
    return 0;
}

// Sends a request for an item of the type in the action's param. The slot keeps its weapon and
// rounds.
i32 wpn_DropItemAhead(ActionSlot* a, intptr_t value, dcb*) {
    WeaponSlot* s = slotOf(value);
    if (!a || !s || !s->weapon || !s->owner || (s->weapon->flags & WPN_NOTDROPABLE)) return 0;
    const dcb* o = s->owner;
    i32 sine, cosine;
    fx_SinCos(o->place.yaw, &sine, &cosine);
    // Shifting the 22-bit fraction right by 6 leaves 65536, one unit, so the item appears one unit
    // ahead of the owner.
    client_SendAddItemReq(a->param, o->place.x + (cosine >> 6), o->place.y + (sine >> 6), o->place.z, o->place.yaw,
                          o->place.pitch, o->place.roll, 2 | (o->flags & kObjectFlagBit29));
    return 0;
}
