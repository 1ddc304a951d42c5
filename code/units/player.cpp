// The local player.
#include "units/player.h"

#include <cstdio>
#include <cstring>

#include "audio/sound.h"
#include "cockpit/cockpit_hooks.h"
#include "core/file.h"
#include "core/key.h"
#include "core/fx.h"
#include "core/util.h"
#include "net/net_hooks.h"
#include "shell/gamesetup.h"
#include "shell/input.h"
#include "shell/shell_hooks.h"
#include "render/frustum.h"
#include "render/r3dcam.h"
#include "render/r3ddraw.h"
#include "render/r3dnode.h"
#include "render/r3dstate.h"
#include "render/render_hooks.h"
#include "render/scene.h"
#include "units/animmap.h"
#include "terrain/polytrn_ground.h"
#include "units/charattr.h"
#include "units/units_hooks.h"
#include "units/weapon.h"
#include "units/wpnslots.h"
#include "world/action.h"
#include "world/dcb.h"
#include "world/event.h"
#include "world/mission.h"
#include "world/hookrec.h"
#include "world/world_hooks.h"

// All functions below work on this one record. It is reset as a whole at set-up, and object,
// slotTable and currentSlot may each be null afterwards, so a function tests the ones it uses.
PlayerState player_State;
namespace {
// These slots serve twice: they hold the weapons carried over to the next set-up, and they are the
// player's live table when the server hands out none. Code that copies between the two must
// therefore first check whether they are the same memory.
WeaponSlot saveSlots[WPNSLOTS_COUNT];
}
PlayerSlotSaveArea player_SlotSave = {saveSlots, nullptr};
// Exactly 1 makes player_initPlayer take the weapons from the save area; any other value gives the
// player a fresh load.
u32 player_CarryOver = 0;
u32 player_MovementRequest = 0;
u32 player_TextEntryOpen = 0;
u32 player_VoiceActivated = 0;
u32 player_GunViewSetting = 1;
u32 player_HudDetail = 0;
u32 player_ToggledSetting = 0;

namespace {

constexpr u32 kSettingsViewModeBit = 1u << 20;
constexpr u32 kDebugUnlimitedAmmo = 0x100;
// This flag and the next two have the same values as ORG_NO_TERRAIN, ORG_AIRBORNE and ORG_SWIMMING
// in organic.h. They are private copies, so a change there must be repeated here.
constexpr u32 kFlagBit29 = 0x20000000;
constexpr u32 kFlagAirborne = 0x2000;
constexpr u32 kFlagSwimming = 0x20000;
constexpr u32 kFlagHealed = 0x800000;
constexpr u32 kFlagFiringA = 0x800;
constexpr u32 kFlagFiringB = 0x1000;
constexpr i32 kMedicSound = 116;
constexpr u32 kGameSinglePlayer = 4;

PlayerState& P = player_State;

// Gives -1 for null, for a missing table and for a pointer outside the live table. The index also
// encodes the weapon key: index / 5 is the category and index % 5 the rank, so slot 17 is category
// 3, rank 2.
i32 slotIndex(const WeaponSlot* s) {
    if (!s || !P.slotTable || s < P.slotTable || s >= P.slotTable + WPNSLOTS_COUNT) return -1;
    return static_cast<i32>(s - P.slotTable);
}

// The inverse of slotIndex, for categories 0 to 9 and ranks 0 to 4. Out-of-range values give null,
// which filled() accepts, so callers can pass the result straight on.
WeaponSlot* slotAt(i32 category, i32 rank) {
    if (!P.slotTable || category < 0 || category > 9 || rank < 0 || rank > 4) return nullptr;
    return &P.slotTable[category * 5 + rank];
}

bool filled(const WeaponSlot* s) { return s && s->weapon; }

bool usable(const dcb* o) { return o && o->state && !(o->flags & (DCB_HIDDEN | DCB_DESTROYED)); }

// --- the saved record's fields ---

enum FieldKind : u8 { F_WORD, F_OBJECT, F_SLOT, F_KEPT_SLOTTABLE, F_BYTES };

struct RecordField {
    u32 offset;
    FieldKind kind;
    u32 size;  // bytes, F_BYTES only
    void* (*at)();
};

#define AT(expr) [] { return static_cast<void*>(&(expr)); }

// A reference in the record is the object's id, 0 for none or an object without one
// (a user waypoint's own table is not saved: its records have no id).
u32 objectIdOf(const dcb* o) { return o && o->typeIndex ? o->netId : 0; }

// The first object in use with the id, the tables in the saved game's order (organics,
// items, decorations, then markers), as laid by the fresh start the record is read over.
dcb* objectOfId(u32 id) {
    // Id 0 is the record's mark for no object. Without this test the tables would be searched for
    // an object whose id happens to be 0.
    if (!id) return nullptr;
    if (dcb* o = dcb_FindInTableById(dcb_Organics, DCB_ORGANICS, id)) return o;
    if (dcb* o = dcb_FindInTableById(dcb_Items, DCB_ITEMS, id)) return o;
    if (dcb* o = dcb_FindInTableById(dcb_Decorations, DCB_DECORATIONS, id)) return o;
    return dcb_FindInTableById(dcb_Markers, DCB_MARKERS, id);
}

// Lowest byte first, whatever the machine's own order, so that saved records and network messages
// have one fixed form. get32 is the matching reader.
void put32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

// The top byte is widened to unsigned before its shift, because as a signed int a value of 128 or
// more would be shifted into the sign bit.
u32 get32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

}  // namespace

// The record's layout: the offsets the saved games have always used. References are
// written as object ids, slots as index + 1, 0 for none; the slot table as 0.
namespace {
// The single description of the record, walked by the writer, the reader and the size query, so
// the three cannot disagree. The callback gets each field's offset, kind and address. The order of
// the calls is the file format: a field inserted, removed or moved shifts those after it and makes
// existing saved games unreadable.
struct Layout {
    static void each(void (*fn)(u32 offset, FieldKind kind, void* field, u32 size, void* ctx), void* ctx) {
        u32 at = 0;
        // Each word takes the current offset and moves it on by 4, whatever the field's size in
        // memory. A pointer field also takes 4 bytes, since an id or a slot number is stored in
        // its place.
        auto word = [&](void* f, FieldKind k) {
            fn(at, k, f, 4, ctx);
            at += 4;
        };
        word(&P.object, F_OBJECT);
        word(&P.currentSlot, F_SLOT);
        word(&P.pendingSlot, F_SLOT);
        word(&P.slotTable, F_KEPT_SLOTTABLE);
        word(&P.raiseOffset, F_WORD);
        // The block is copied as raw bytes, so its length shifts the words that follow: changing
        // PLAYER_AMMO_BLOCK changes the format.
        fn(at, F_BYTES, P.ammoBlock, PLAYER_AMMO_BLOCK, ctx);
        at += PLAYER_AMMO_BLOCK;
        word(&P.ammoBlockFlag, F_WORD);
        word(&P.contactCount, F_WORD);
        for (dcb*& c : P.contacts) word(&c, F_OBJECT);
        word(&P.talkSending, F_WORD);
        word(&P.talkHoldOff, F_WORD);
        word(&P.lastSwitchedSlot, F_WORD);
        word(&P.scopeSwitch, F_WORD);
        for (i32& r : P.recoilOffset) word(&r, F_WORD);
        word(&P.crouchSwitch, F_WORD);
        word(&P.proneSwitch, F_WORD);
        for (u32& s : P.stanceRequest) word(&s, F_WORD);
        word(&P.eyeHeight, F_WORD);
        word(&P.viewZoom, F_WORD);
        for (u32& t : P.viewToggle) word(&t, F_WORD);
        word(&P.selectedUnit, F_OBJECT);
        word(&P.viewShake, F_WORD);
        word(&P.hitFlash, F_WORD);
        word(&P.medicFlash, F_WORD);
        word(&P.weaponPlace.x, F_WORD);
        word(&P.weaponPlace.y, F_WORD);
        word(&P.weaponPlace.z, F_WORD);
        word(&P.weaponPlace.yaw, F_WORD);
        word(&P.weaponPlace.pitch, F_WORD);
        word(&P.weaponPlace.roll, F_WORD);
        word(&P.sway[0], F_WORD);
        word(&P.sway[1], F_WORD);
        word(&P.viewMode, F_WORD);
        word(&P.objectives.count, F_WORD);
        word(&P.objectives.current, F_OBJECT);
        for (dcb*& e : P.objectives.entries) word(&e, F_OBJECT);
        word(&P.waypoint, F_OBJECT);
        word(&P.score, F_WORD);
        word(&P.shownScore, F_WORD);  // 1060
        word(&P.altLock, F_WORD);
        word(&P.altLockHeight, F_WORD);
        word(&P.weaponCategory, F_WORD);
        word(&P.radarZoom, F_WORD);
        word(&P.mapRange, F_WORD);
        word(&P.swayAmount, F_WORD);
        word(&P.visionMode, F_WORD);
        word(&P.scopeRange, F_WORD);
        word(&P.talkView, F_WORD);
        word(&P.teamMarkers, F_WORD);
        word(&P.markedObject, F_OBJECT);
        word(&P.location, F_WORD);
        word(&P.trackedObject, F_OBJECT);
        // These last two have fixed offsets and don't follow the running one. With shownScore at
        // 1060, the thirteen words after it end at 1116, so bytes 1116 to 1203 and 1208 to 1723
        // belong to no field. Words added above must stay clear of 1204.
        fn(1204, F_OBJECT, &P.markedWaypoint, 4, ctx);
        fn(1724, F_OBJECT, &P.selectedWaypoint, 4, ctx);
    }
};
}  // namespace

// Gives the end of the furthest field, one past its last byte, not the start of it. A field at
// 1724 with 4 bytes yields 1728. Taking the maximum keeps the answer right even when fields aren't
// visited in ascending order.
u32 player_RecordLastOffset() {
    u32 last = 0;
    Layout::each([](u32 offset, FieldKind, void*, u32 size, void* ctx) {
        u32* l = static_cast<u32*>(ctx);
        if (offset + size > *l) *l = offset + size;
    }, &last);
    return last;
}

// The caller's buffer must hold PLAYER_RECORD_SIZE bytes.
void player_WriteRecord(u8* out) {
    if (!out) return;
    // Clearing first gives the gaps between fields a fixed content, so equal states produce equal
    // records.
    memset(out, 0, PLAYER_RECORD_SIZE);
    Layout::each([](u32 offset, FieldKind kind, void* field, u32 size, void* ctx) {
        u8* o = static_cast<u8*>(ctx) + offset;
        switch (kind) {
        case F_WORD: put32(o, *static_cast<u32*>(field)); break;
        case F_OBJECT: put32(o, objectIdOf(*static_cast<dcb**>(field))); break;
        // slotIndex gives -1 for no slot, so adding 1 turns that into 0 and slot 7 into 8. The
        // reader subtracts the 1 again.
        case F_SLOT: put32(o, static_cast<u32>(slotIndex(*static_cast<WeaponSlot**>(field)) + 1)); break;
        case F_KEPT_SLOTTABLE: put32(o, 0); break;
        case F_BYTES: memcpy(o, field, size); break;
        }
    }, out);
}

// Reads over a world that is already set up: object ids are looked up in the live tables and slot
// numbers in the live slot table, so both must exist before the call. The size must match exactly;
// otherwise 0 is returned and nothing changes.
i32 player_ReadRecord(const u8* in, u32 size) {
    if (!in || size != PLAYER_RECORD_SIZE) return 0;
    // What belongs to this run stays.
    dcb* object = P.object;
    dcb* selected = P.selectedUnit;
    dcb* tracked = P.trackedObject;
    const ObjectiveList objectives = P.objectives;
    const u32 contactCount = P.contactCount;
    dcb* contacts[PLAYER_CONTACTS];
    memcpy(contacts, P.contacts, sizeof contacts);
    WeaponSlot* table = P.slotTable;
    Layout::each([](u32 offset, FieldKind kind, void* field, u32 size, void* ctx) {
        const u8* i = static_cast<const u8*>(ctx) + offset;
        switch (kind) {
        case F_WORD: *static_cast<u32*>(field) = get32(i); break;
        case F_OBJECT: *static_cast<dcb**>(field) = objectOfId(get32(i)); break;
        case F_SLOT: {
            // The stored number is checked against 1 to WPNSLOTS_COUNT before it becomes a
            // pointer, so a damaged record gives no slot instead of one outside the table. 0 also
            // ends here as no slot.
            const u32 n = get32(i);
            *static_cast<WeaponSlot**>(field) =
                P.slotTable && n >= 1 && n <= WPNSLOTS_COUNT ? &P.slotTable[n - 1] : nullptr;
            break;
        }
        // Leaving the table pointer alone is what lets the slot fields be resolved during this
        // same walk.
        case F_KEPT_SLOTTABLE: break;
        case F_BYTES: memcpy(field, i, size); break;
        }
    }, const_cast<u8*>(in));
    P.object = object;
    P.selectedUnit = selected;
    P.trackedObject = tracked;
    P.objectives = objectives;
    P.contactCount = contactCount;
    memcpy(P.contacts, contacts, sizeof contacts);
    P.slotTable = table;
    // Other code loops over both arrays up to these counts, so neither may exceed its array.
    if (P.contactCount > PLAYER_CONTACTS) P.contactCount = PLAYER_CONTACTS;
    if (P.objectives.count > PLAYER_OBJECTIVES) P.objectives.count = PLAYER_OBJECTIVES;
    return 1;
}

// --- set-up ---

i32 player_initPlayer() {
    P = PlayerState{};
    P.eyeHeight = PLAYER_EYE_HEIGHT;
    P.viewZoom = FX_ONE;
    P.viewMode = (GameSetup.optionBits & kSettingsViewModeBit) ? 1 : 0;
    dcb* o = nullptr;
    for (u32 i = 0; i < DCB_ORGANICS && !o; ++i) {
        dcb* c = &dcb_Organics[i];
        // The first human-controlled organic in use with the local player's number wins, and the
        // loop condition ends the search there.
        if (c->typeIndex && (c->flags & DCB_HUMAN) && c->playerNumber == client_LocalPlayerId) o = c;
    }
    if (!o) return 0;
    P.object = o;
    o->characterId = static_cast<u32>(GameSetup.character);
    // At most 15 characters are taken, and snprintf ends the text within the field in either case.
    snprintf(o->name, sizeof o->name, "%.15s", GameSetup.playerName);
    P.selectedUnit = o;
    o->faceNumber = static_cast<u32>(GameSetup.faceId);
    P.slotTable = server_GetPlayerWeaponSlots(o);
    if (!P.slotTable) {
        // Without a table from the server the save area becomes the live table. The carry-over
        // path then finds its weapons already in place.
        P.slotTable = player_SlotSave.slots;
        util_ErrorLog("player_initPlayer: not using net weapon slots");
    }
    if (player_CarryOver != 1) {
        P.currentSlot = nullptr;
        wpnslots_ClearAll(P.slotTable, o);
        wpnslots_loadall(P.slotTable, o);
        // The -1 takes the first filled slot of the whole table, so that a weapon is in hand
        // before category 1 is asked for. The second call then goes through the normal switch, and
        // if category 1 is empty the first choice stays.
        player_SelectFirstWeapon(-1);
        player_SelectWeaponCategory(1);
        P.altLock = GameSetup.altLock;
        if (o->def && o->def->inputCommand) o->def->inputCommand(PLAYER_FIRST_WEAPON_KEY, 0, 0, 0, 0);
        util_ErrorLog("player_initplayer: loading all weapons for dev");
    } else {
        player_RestoreWeaponSlots();
    }
    P.lastSwitchedSlot = 1;
    return 1;
}

void player_EmptyHook() {}

// Enables the item type of the skin the player will wear. Network games choose between two fixed
// types by the player's flag; otherwise the mission's lighting mode picks a character attribute (1
// gives 15, 2 gives 16, anything else 14) whose value is the item type id. A type that isn't found
// is passed over.
void player_PreloadCammoSkins() {
    if (!GameSetup.authority) return;
    dcb* o = P.object;
    if (!o) return;
    if (GameSetup.networked) {
        const i32 index = itemdef_FindByTypeId(server_PlayerCammoFlag(o) ? 5307 : 5304);
        if (index > 0) dcb_EnableItemType(index);
        return;
    }
    const i32 kind = static_cast<i32>(mission_Header.lightingMode);
    const i32 attr = kind == 1 ? 15 : kind == 2 ? 16 : 14;
    f32 v = 0;
    if (charattr_GetAttrib(static_cast<i32>(o->characterId), attr, &v)) {
        // The attribute is stored as a float but holds a type id, so the fraction is dropped
        // before the lookup.
        const i32 index = itemdef_FindByTypeId(static_cast<i32>(static_cast<u32>(v)));
        if (index > 0) dcb_EnableItemType(index);
    }
}

// Does nothing when the save area is itself the live table, as there is nothing to copy.
void player_SaveWeaponSlots() {
    if (!P.slotTable || P.slotTable == player_SlotSave.slots) return;
    memcpy(player_SlotSave.slots, P.slotTable, sizeof(WeaponSlot) * WPNSLOTS_COUNT);
    const i32 i = slotIndex(P.currentSlot);
    // The current slot is carried across as an index. A copied pointer would still point into the
    // live table, which may be another one at the next set-up.
    player_SlotSave.current = i >= 0 ? &player_SlotSave.slots[i] : nullptr;
}

// Copies the saved slots into the live table and turns the saved current slot into a pointer
// there. P.slotTable and P.object must be set first.
void player_RestoreWeaponSlots() {
    if (!P.slotTable) return;
    if (P.slotTable != player_SlotSave.slots)
        memcpy(P.slotTable, player_SlotSave.slots, sizeof(WeaponSlot) * WPNSLOTS_COUNT);
    const i32 i = player_SlotSave.current ? static_cast<i32>(player_SlotSave.current - player_SlotSave.slots) : -1;
    P.currentSlot = i >= 0 && i < static_cast<i32>(WPNSLOTS_COUNT) ? &P.slotTable[i] : nullptr;
    // The copied slots still name the soldier they were saved from, so each is given to the
    // present one.
    for (u32 k = 0; k < WPNSLOTS_COUNT; ++k) P.slotTable[k].owner = P.object;
}

// The arguments act only as a gate: unless they add up to 0 nothing happens. Otherwise the weapons
// are emptied, loaded and selected in the same order as at set-up.
void player_ResetWeapons(i32 a, i32 b, i32 c) {
    if (a + b + c != 0 || !P.slotTable) return;
    wpnslots_ClearAll(P.slotTable, P.object);
    wpnslots_loadall(P.slotTable, P.object);
    player_SelectFirstWeapon(-1);
    player_SelectWeaponCategory(1);
}

// --- per tick ---

namespace {

// Turns the talk key into start and stop calls for voice, once per tick, in network games with a
// service. talkSending remembers the last state, so the push-to-talk branch begins a transmission
// once per key press rather than on every tick.
void talkStep() {
    if (!GameSetup.networked || !GameSetup.service) return;
    bool held = input_IsCommandKeyDown(PLAYER_TALK_ROW) != 0;
    if (player_TextEntryOpen) {
        // The hold-off is refilled on each tick of text entry and runs down afterwards, so the key
        // that closed the text isn't taken as talk. With a hold-off of 3, the key is ignored for
        // two ticks after closing and counts again on the third.
        P.talkHoldOff = PLAYER_TALK_HOLDOFF;
        held = false;
    } else if (P.talkHoldOff > 0) {
        --P.talkHoldOff;
        if (P.talkHoldOff > 0) held = false;
    }
    // With voice activation the key works in reverse: holding it stops the automatic sending and
    // letting go starts it again. Both calls are repeated every tick.
    if (player_VoiceActivated) {
        if (held) {
            von_VoxSendStop();
            P.talkSending = 1;
        } else {
            von_VoxSendStart();
            P.talkSending = 0;
        }
    } else if (!held) {
        von_EndTransmission();
        P.talkSending = 0;
    } else if (!P.talkSending) {
        von_BeginTransmission();
        P.talkSending = 1;
    }
}

// Moves a value towards 0 by at most step and never past it: with step 2, 3 becomes 1 and then 0,
// and -3 becomes -1 and then 0. It therefore comes to rest at exactly 0.
i32 toward0(i32 v, i32 step) { return v > 0 ? (v > step ? v - step : 0) : (v < -step ? v + step : 0); }

// Compares an estimated ground distance with the marker's classA as radius; height doesn't count.
// The estimate is the longer side plus half the shorter, which needs no square root and is about
// 12% too long at worst: sides of 8 and 6 give 11 where the true distance is 10.
bool insideRadius(const dcb* p, const dcb* m) {
    i32 dx = p->place.x - m->place.x, dy = p->place.y - m->place.y;
    dx = dx < 0 ? -dx : dx;
    dy = dy < 0 ? -dy : dy;
    const i32 r = m->classA;
    if (dx > r && dy > r) return false;
    // Widened to 64 bits because the sum of two large 16.16 distances can exceed 32.
    const i64 big = dx > dy ? dx : dy, small = dx > dy ? dy : dx;
    return big + small / 2 < r;
}

// Moves the current objective on by itself in single-player missions with more than one entry. A
// marker with conditions waits for them and then advances; one without them advances when the
// player comes inside its radius. In other cases it only makes sure that a current entry is set.
// The caller guarantees P.object.
void objectiveStep() {
    ObjectiveList& L = P.objectives;
    if (L.count > PLAYER_OBJECTIVES) L.count = PLAYER_OBJECTIVES;
    if (L.count == 0) return;
    if (L.count > 1 && GameSetup.gameType == kGameSinglePlayer) {
        dcb* m = L.current;
        i32 any = 0;
        // Must come before the null test on m: for a null marker it returns 1 with any at 0, which
        // lets the next branch choose the first entry.
        if (!player_ObjectiveConditionsMet(m, &any)) return;
        if (!m) {
            L.current = L.entries[0];
            return;
        }
        // Met conditions are enough to advance, wherever the player stands, and no sound is
        // played.
        if (any) {
            player_CycleObjectiveMarker(1);
            return;
        }
        // The last entry is excluded, since cycling from it would wrap round and send the player
        // back to the start.
        if (L.entries[L.count - 1] != m && insideRadius(P.object, m)) {
            player_CycleObjectiveMarker(1);
            const i32 at[3] = {P.object->place.x, P.object->place.y, P.object->place.z};
            if (player_WaypointSound) sound_PlaySetAt(player_WaypointSound, at, 255);
        }
        return;
    }
    if (L.count == 1 || !L.current) L.current = L.entries[0];
}

}  // namespace

// May stay null, in which case reaching a waypoint is silent.
SndTrigSet* player_WaypointSound = nullptr;

void player_FrameUpdate() {
    // Runs before the test for an object, so voice keeps working while the player has no soldier.
    talkStep();
    dcb* o = P.object;
    if (!o) return;
    // The three effects lose 2 per tick, so a full 255 is gone after 128 ticks and a hit flash of
    // 120 after 60.
    P.viewShake = toward0(P.viewShake, 2);
    P.hitFlash = toward0(P.hitFlash, 2);
    P.medicFlash = toward0(P.medicFlash, 2);
    action_UpdateCtrlRegAnims();
    if (P.currentSlot) wpnslots_Update(P.currentSlot);
    for (i32& r : P.recoilOffset) r = toward0(r, 128);
    // Eye heights in 16.16: 0.65 normally, 0.45 swimming, 0.5 airborne and 0.6 prone. The order of
    // the tests decides when several hold, so swimming beats airborne and airborne beats prone.
    i32 target = 42598;
    if (o->flags & kFlagSwimming) target = 29491;
    else if (o->flags & kFlagAirborne) target = 32768;
    else if (o->stance & STANCE_PRONE_BIT) target = 39321;
    // 58982 is 0.9 in 16.16, so each tick closes a tenth of the remaining gap and the view glides.
    // Going from 42598 towards 32768, the gap of 9830 becomes 8846 and the height 41614. The shift
    // rounds down, so a rise comes to rest up to 9 units below its target.
    P.eyeHeight = static_cast<i32>((static_cast<i64>(P.eyeHeight - target) * 58982) >> 16) + target;
    objectiveStep();
}

// The shown score follows the real one by 10 per call, up or down: from 0 to 250 takes 25 calls.
void player_UpdateScoreDisplay() {
    if (P.score - P.shownScore >= 10) P.shownScore += 10;
    else if (P.shownScore - P.score >= 10) P.shownScore -= 10;
}

void player_AddScore(i32 points) { P.score += points; }

// --- weapons ---

i32 player_SelectFirstWeapon(i32 category) {
    if (!P.slotTable) return 0;
    WeaponSlot* s = nullptr;
    for (i32 r = 0; r < 5 && !s && category >= 0 && category <= 9; ++r)
        if (filled(slotAt(category, r))) s = slotAt(category, r);
    for (u32 i = 0; i < WPNSLOTS_COUNT && !s; ++i)
        if (filled(&P.slotTable[i])) s = &P.slotTable[i];
    if (!s) return 0;
    P.currentSlot = s;
    P.weaponCategory = static_cast<u32>(slotIndex(s) / 5);
    if (P.object) P.object->weaponNumber = weapon_IndexOf(s->weapon);
    return 1;
}

// The action of a weapon key. A press for another category takes its first filled rank; a press
// for the one in hand moves to its next filled rank, wrapping round. With ranks 0, 1 and 3 filled
// and rank 1 in hand, rank 2 is tried and passed over and rank 3 chosen.
void player_SelectWeaponCategory(i32 n) {
    // Adding 10 before the second remainder keeps the result within 0 to 9 for negative input too:
    // -1 becomes 9, and 10 becomes 0.
    const i32 k = ((n % 10) + 10) % 10;
    if (!P.currentSlot && !player_SelectFirstWeapon(k) && !player_SelectFirstWeapon(-1)) return;
    if (!usable(P.object)) return;
    const i32 cur = slotIndex(P.currentSlot);
    i32 start = 0;
    if (cur >= 0 && cur / 5 == k) {
        start = cur % 5;
    } else if (filled(slotAt(k, 0))) {
        player_SwitchToSlot(slotAt(k, 0));
        return;
    }
    // Four steps from start visit the other four ranks and never start itself, so a category
    // holding just the current weapon causes no switch.
    for (i32 i = 1; i < 5; ++i) {
        WeaponSlot* s = slotAt(k, (start + i) % 5);
        if (filled(s)) {
            player_SwitchToSlot(s);
            return;
        }
    }
}

// Asks for a change of weapon. When one is in hand, currentSlot stays as it is here: only
// pendingSlot and the shown category change, and the old slot is told to put its weapon away. An
// empty slot is ignored.
void player_SwitchToSlot(WeaponSlot* slot) {
    if (!filled(slot)) return;
    P.pendingSlot = slot;
    P.weaponCategory = static_cast<u32>(slotIndex(slot) / 5);
    if (P.currentSlot) {
        wpnslots_RequestSwitchFrom(P.currentSlot);
    } else {
        // Nothing in hand to put away: the weapon comes up at once.
        P.currentSlot = slot;
        P.pendingSlot = nullptr;
        if (P.object) P.object->weaponNumber = weapon_IndexOf(slot->weapon);
        wpnslots_RequestSwitchTo(slot);
    }
    player_UpdateWeaponPose();
}

// Steps through the filled slots across all categories, in table order. Nothing happens without a
// weapon in hand or when no other slot is filled.
void player_CycleWeapon(i32 direction) {
    const i32 cur = slotIndex(P.currentSlot);
    if (direction == 0 || cur < 0 || !P.currentSlot->weapon) return;
    // Going back is done as going forward by one less than the table's size, which keeps the
    // remainder from becoming negative: from slot 0 it gives the last slot.
    const i32 step = direction > 0 ? 1 : WPNSLOTS_COUNT - 1;
    for (i32 i = (cur + step) % WPNSLOTS_COUNT; i != cur; i = (i + step) % WPNSLOTS_COUNT) {
        if (filled(&P.slotTable[i])) {
            player_SwitchToSlot(&P.slotTable[i]);
            return;
        }
    }
}

void player_RefillWeapons() {
    if (P.slotTable) wpnslots_RefillAll(P.slotTable);
}

void player_RefillWeapons2() { player_RefillWeapons(); }

// The refill happens when the mode is switched off as well as on; the message appears only for on.
void player_ToggleUnlimitedAmmo() {
    gameloop_DebugFlags ^= kDebugUnlimitedAmmo;
    player_RefillWeapons();
    if (gameloop_DebugFlags & kDebugUnlimitedAmmo) msglist_AddSystem(lang_GetText("Misc", "STRMISC26"), 0xFFFFFFFFu);
}

void player_AddWeaponsByIndex(const i32* list, i32 count) {
    if (!list || !P.slotTable) return;
    for (i32 i = 0; i < count; ++i) {
        WeaponDef* w = weapon_GetDef(list[i]);
        // An index without a definition is skipped and the rest of the list is still added.
        if (w) wpnslots_AddWeapon(P.slotTable, w, P.object);
    }
}

// Takes the weapon out of the player's hand and asks the server to place it in the world as an
// item. Returns 0, with nothing changed, for an empty hand or a weapon marked as not droppable.
i32 player_DropWeapon(dcb* o) {
    WeaponSlot* s = P.currentSlot;
    if (!o || !s || !s->weapon || (s->weapon->flags & WPN_NOTDROPABLE)) return 0;
    // The definition, and below it the rounds, ticks and state, are copied before the slot is
    // emptied, because the message at the end still needs them.
    WeaponDef* w = s->weapon;
    i32 sine, cosine;
    fx_SinCos(o->place.yaw, &sine, &cosine);
    // Sine and cosine are 16.16, so the shift by 6 places the item 1/64 of a unit ahead of the
    // soldier, along the heading.
    const i32 x = o->place.x + (cosine >> 6), y = o->place.y + (sine >> 6), z = o->place.z;
    // Passes on the soldier's bit 29, which the movement code uses for standing on another object,
    // so the item starts with the same state as its dropper.
    const u32 flagByte = 2 | (o->flags & kFlagBit29 ? 1u << 29 : 0u);
    const i32 rounds = s->rounds, ticks = s->ticksLeft, state = s->state;
    const i32 index = slotIndex(s);
    if (s == P.currentSlot) {
        // Cleared before the slot is emptied, so that neither pointer is left on a slot without a
        // weapon if no other one is found.
        P.currentSlot = nullptr;
        P.pendingSlot = nullptr;
        wpnslots_InitSlot(s, nullptr, o);
        // A weapon of the same category is preferred as the replacement, then any other.
        if (!player_SelectFirstWeapon(w->category)) player_SelectFirstWeapon(-1);
        o->weaponNumber = weapon_IndexOf(w);
        if (P.currentSlot) {
            wpnslots_RequestSwitchTo(P.currentSlot);
            // The new weapon starts in the lowered position and comes up from there instead of
            // appearing in place.
            P.currentSlot->raiseOffset = WPN_LOWERED;
        }
        P.raiseOffset = WPN_LOWERED;
    } else {
        wpnslots_InitSlot(s, nullptr, o);
    }
    if (P.currentSlot) o->pendingSlotIndex = index;
    client_SendAddWeapReq(w->itemTypeId, weapon_IndexOf(w), rounds, ticks, state, x, y, z, o->place.yaw,
                          o->place.pitch, flagByte);
    return 1;
}

i32 player_OnRemoveWeap(dcb* o, i32) { return client_CanDropWeapon() ? player_DropWeapon(o) : 0; }

// Handles an item for the local player only; a destroyed soldier or an item with a nonzero
// bounce[1] is refused.
i32 player_OnAddWeap(dcb* o, dcb* item) {
    if (!o || o != P.object || !item || (o->flags & DCB_DESTROYED) || item->bounce[1] != 0) return 0;
    // Null means the weapon wasn't taken. The removal request comes after this test so that an
    // item nobody received stays in the world.
    WeaponSlot* s = wpnslots_AddFromItem(P.slotTable, o, item);
    if (!s) return 0;
    player_SendRemoveWeapReq(item);
    player_SwitchToSlot(s);
    return 1;
}

void player_SendRemoveWeapReq(dcb* item) {
    const i32 g = dcb_GlobalIndex(item);
    // Only indices below the first decoration are sent, and the test also catches a negative index
    // before it is written as unsigned.
    if (g < 0 || g >= static_cast<i32>(DCB_FIRST_DECORATION)) return;
    u8 body[8];
    put32(body, static_cast<u32>(g));
    put32(body + 4, 0xFFFFFFFFu);
    client_SendMessage(MSG_REMOVE_WEAP_REQ, body, sizeof body, 1);
}

// --- cockpit and view queries ---

void player_GetWeaponHudInfo(char* name, u32 nameSize, i32* hasRounds, i32* clips, i32* inClip, i32* clipSize,
                             i32* ready, i32* category) {
    // Each output pointer may be null. Without a weapon the numbers are 0 and the name is empty.
    const WeaponSlot* s = P.currentSlot;
    const WeaponDef* w = s ? s->weapon : nullptr;
    const i32 cs = w ? w->clipsize : 0;
    if (hasRounds) *hasRounds = w ? s->rounds != 0 : 0;
    // The slot keeps one total of rounds, which is split here: 70 rounds with a clip size of 30
    // show as 2 clips and 10 in the clip. A clip size of 0 is tested first, since both lines
    // divide by it.
    if (clips) *clips = w && cs ? s->rounds / cs : 0;
    if (inClip) *inClip = w && cs ? s->rounds % cs : 0;
    if (clipSize) *clipSize = cs;
    if (ready) *ready = w ? s->state == WPN_IDLE : 0;
    if (category) *category = w ? w->category : 0;
    if (name && nameSize) snprintf(name, nameSize, "%s", w ? w->name : "");
}

// The switch counts only while a scoped weapon is in hand. Its own value isn't touched, so
// changing to an unscoped weapon and back restores the scope view.
u32 player_ScopeViewActive() {
    const WeaponSlot* s = P.currentSlot;
    return s && s->weapon && (s->weapon->flags & WPN_SCOPED) ? P.scopeSwitch : 0;
}

void player_ToggleScope() { P.scopeSwitch = !P.scopeSwitch; }

i32 player_ClampScopeZoom() {
    WeaponSlot* s = P.currentSlot;
    if (!s || !s->weapon) return 0;
    const i32 most = s->weapon->zoomLimit;
    // Level 0 stands for a zoom not yet chosen and starts at the weapon's limit, so this must come
    // before the lower bound of 2 is applied.
    if (s->zoomLevel == 0) s->zoomLevel = most;
    if (s->zoomLevel < 2) s->zoomLevel = 2;
    else if (s->zoomLevel > most) s->zoomLevel = most;
    return s->zoomLevel;
}

void player_CycleSightMode(i32 step) {
    WeaponSlot* s = P.currentSlot;
    if (!subview_IsVisible() || !s || !s->weapon) return;
    s->sightMode += step;
    // Leaving the range at either end goes to mode 0, so stepping down from 0 stays at 0. The
    // weapon's reserved field serves as the highest mode.
    if (s->sightMode > s->weapon->reserved || s->sightMode < 0) s->sightMode = 0;
}

void player_CycleScopeZoom(i32 step) {
    WeaponSlot* s = P.currentSlot;
    if (!subview_IsVisible() || !s || !s->weapon) return;
    s->zoomLevel += step;
    // Passing the limit starts again at 2, the lowest level, and stepping below 2 stays there:
    // with a limit of 8, 9 becomes 2.
    if (s->zoomLevel > s->weapon->zoomLimit || s->zoomLevel < 2) s->zoomLevel = 2;
}

// Any object other than the local player counts as visible; for the player the answer depends on
// the slot in hand, and a weapon marked so disappears once its rounds are used up.
i32 player_WeaponModelVisible(const dcb* o) {
    if (o != P.object) return 1;
    const WeaponSlot* s = P.currentSlot;
    if (!s || !s->weapon) return 0;
    if ((s->weapon->flags & WPN_NOCLIPSNODRAW) && s->rounds == 0) return 0;
    return s->weapon->gfx1 != nullptr;
}

// Computes the placement of the weapon in front of the eye from the soldier's placement, the
// weapon's own offsets, the recoil and the raise offset. Drawing and the muzzle point both call it
// first, so they use the same fresh pose. Without a weapon the offsets count as 0.
void player_UpdateWeaponPose() {
    const dcb* o = P.object;
    const WeaponSlot* s = P.currentSlot;
    if (!o) return;
    const WeaponDef* w = s ? s->weapon : nullptr;
    const i32 R = P.raiseOffset;
    // 1193046 is 2^32 / 3600, a tenth of a degree where a full circle is 2^32, so a raise offset
    // of 100 tilts the weapon by 10 degrees. Negative values wrap correctly in unsigned
    // arithmetic.
    const u32 raise = static_cast<u32>(static_cast<i64>(R) * 1193046);
    Placement& out = P.weaponPlace;
    out.yaw = (w ? w->posAngles[0] : 0) + o->place.yaw;
    out.pitch = (w ? w->posAngles[1] : 0) + o->place.pitch + raise;
    out.roll = (w ? w->posAngles[2] : 0) + o->place.roll - raise;
    // The same offset counts as thousandths of a unit for the position: 250 gives 16384, a quarter
    // in 16.16.
    const i32 lift = static_cast<i32>((static_cast<i64>(R) * 65536) / 1000);
    // The weapon's position is stored in 1/256 units, so the factor 256 brings it to 16.16: 128
    // becomes 32768, half a unit.
    i32 off[3] = {(w ? w->pos[0] * 256 : 0) + P.recoilOffset[0], (w ? w->pos[1] * 256 : 0) + P.recoilOffset[1] + lift,
                  (w ? w->pos[2] * 256 : 0) + P.recoilOffset[2] + lift};
    // The offset is turned by the soldier's pitch and heading alone. Roll and the weapon's own
    // angles affect how the model is tilted but not where it sits.
    FixMatrix pitch, heading, both;
    i32 sine, cosine;
    fx_SinCos(o->place.pitch, &sine, &cosine);
    fxmat_AxisRotation(&pitch, 1, cosine, sine);
    fx_SinCos(o->place.yaw, &sine, &cosine);
    fxmat_AxisRotation(&heading, 2, cosine, sine);
    fxmat_Multiply(&heading, &pitch, &both);
    i32 world[3];
    fxmat_RotateVector(&both, off, world);
    out.x = o->place.x + world[0];
    out.y = o->place.y + world[1];
    // The eye height is added after the rotation, so it stays vertical however far the soldier
    // looks up or down.
    out.z = o->place.z + world[2] + P.eyeHeight;
}

void player_DrawWeaponModel() {
    const WeaponSlot* s = P.currentSlot;
    if (!s || !s->weapon || !s->weapon->gfx1 || !(player_GunViewSetting & 1)) return;
    player_UpdateWeaponPose();
    ModelHeader* m = s->weapon->gfx1;
    // A model whose collision data has 49 or more parts isn't drawn here.
    if (m->cmodel && m->cmodel->partCount >= 49) return;
    const bool firing = P.object && (P.object->flags & (kFlagFiringA | kFlagFiringB));
    // Counts 0, 1, 2 and round again, one step per drawn frame while firing. It keeps its value
    // between bursts, so a new burst goes on where the last one stopped.
    static u32 flashCounter = 0;
    i32 flash = 0;
    if (firing) {
        flash = static_cast<i32>(flashCounter);
        flashCounter = (flashCounter + 1) % 3;
    }
    RModel* level = m->level[0];
    if (!level) return;
    // A far clip of its own, the scene's camera and lights.
    const f32 far = r3d_SetFarClip(32768.0f);
    const f32 fov = static_cast<f32>(r3d_CurrentView.fov) / 65536.0f;
    r3d_SetupCamera(&r3d_CurrentView.view.m[0][0], fov);
    scene_ApplyEnvLights();
    // Every node at the weapon's placement, the animation's pose first when it has one.
    FloatMatrix world;
    fmat_FromPlacement(&world, &P.weaponPlace);
    static FloatMatrix nodes[ANIMMAP_SKIN_MATRICES];
    // At least one matrix, for models without parts, and no more than the renderer's or the local
    // array's limit, since the loops below write n entries.
    i32 n = level->partCount < 1 ? 1 : level->partCount > R3D_NODE_MATRICES ? R3D_NODE_MATRICES : level->partCount;
    if (n > ANIMMAP_SKIN_MATRICES) n = ANIMMAP_SKIN_MATRICES;
    i32 posed = s->weapon->anim ? animmap_BuildSkinMatricesFloat(s->weapon->anim, nodes, level) : 0;
    posed = posed < 0 ? 0 : posed > n ? n : posed;
    // The node's pose is applied first and the weapon's placement second. Nodes the animation
    // didn't fill get the placement alone.
    for (i32 i = 0; i < posed; ++i) nodes[i] = *fmat_MultiplyFull(&nodes[i], &world);
    for (i32 i = posed; i < n; ++i) nodes[i] = world;
    // The muzzle flash frame in both flash channels while firing, cleared otherwise.
    r3d.modelVar[1] = r3d.modelVar[2] = flash;
    if (level->flags & RMODEL_SKINNED) r3d_DrawSkinnedObject(level, nodes);
    else r3d_DrawObject(level, nodes);
    // The channels are shared renderer state, so they are cleared again to keep the flash out of
    // models drawn later.
    r3d.modelVar[1] = r3d.modelVar[2] = 0;
    r3d_SetFarClip(far);
    r3d_SetupCamera(&r3d_CurrentView.view.m[0][0], fov);
}

// Gives the world position of the weapon's attach point. pull is a 16.16 share that moves it
// towards the eye: 0 leaves it at the muzzle, 32768 is halfway and 65536 the eye itself. Without a
// weapon or an object the outputs are left untouched, so callers need their own starting values.
void player_GetMuzzlePoint(i32* x, i32* y, i32* z, i32 pull) {
    const WeaponSlot* s = P.currentSlot;
    const dcb* o = P.object;
    if (!s || !s->weapon || !o) return;
    player_UpdateWeaponPose();
    i32 p[3] = {0, 0, 0};
    const ModelHeader* m = s->weapon->gfx1;
    // A weapon whose attach point isn't in the model uses the model's origin.
    if (m && s->weapon->attachpt >= 0 && s->weapon->attachpt < m->pointCount) {
        const ModelPoint& mp = m->points[s->weapon->attachpt];
        p[0] = mp.x, p[1] = mp.y, p[2] = mp.z;
    }
    FixMatrix mat;
    fxmat_FromPlacement(&mat, &P.weaponPlace);
    i32 w[3];
    fxmat_TransformPoint(&mat, p, w);
    if (pull) {
        const i32 eye[3] = {o->place.x, o->place.y, o->place.z + P.eyeHeight};
        for (i32 k = 0; k < 3; ++k) w[k] += static_cast<i32>((static_cast<i64>(eye[k] - w[k]) * pull) >> 16);
    }
    if (x) *x = w[0];
    if (y) *y = w[1];
    if (z) *z = w[2];
}

void player_GetMuzzlePoint0(i32* x, i32* y, i32* z) { player_GetMuzzlePoint(x, y, z, 0); }

// Estimates how far the round would fly at the present pitch, from the product of its level and
// upward speeds. The text is left untouched when the aim is below level, so the caller must set it
// beforehand.
void player_FormatRangeText(char* out, u32 size) {
    const WeaponSlot* s = P.currentSlot;
    if (!out || !size || !s || !s->weapon || !P.object) return;
    const AmmoDef* ammo = ammodef_Get(s->weapon->roundType);
    const i64 v = static_cast<i64>(ammo && ammo->velocity > 0 ? ammo->velocity : 0) << 16;
    i32 sine, cosine;
    fx_SinCos(P.object->place.pitch, &sine, &cosine);
    const i64 h = (v * cosine) >> 22, u = (v * sine) >> 22;
    if (h < 0 || u < 0) return;
    i64 range = ((h * u) >> 16) * 2 / 167;
    // 72089 is 1.1 in 16.16 and lengthens the result by a tenth.
    range = (range * 72089) >> 16;
    range = (range + 163840) >> 16;  // + 2.5, whole metres
    // Together with the 2.5 added above, dropping the remainder rounds to the nearest 5: 47.6
    // becomes 50.1 and shows 50, while 47.4 becomes 49.9 and shows 45.
    range -= range % 5;
    snprintf(out, size, "%im", static_cast<i32>(range));
}

void player_FormatGunDebug(char* out, u32 size) {
    const WeaponSlot* s = P.currentSlot;
    if (!out || !size || !s || !s->weapon) return;
    snprintf(out, size, "Move Gun(%s): %i, %i, %i", s->weapon->name, s->weapon->pos[0], s->weapon->pos[1], s->weapon->pos[2]);
}

// Steps 1 and 2 move along z, 3 and 4 along y, 5 and 6 along x; odd adds and even subtracts 1/256
// of a unit. The change goes into the weapon's definition, so it applies to every slot that uses
// it.
void player_MoveGunModel(i32 step) {
    WeaponSlot* s = P.currentSlot;
    if (!s || !s->weapon || step < 1 || step > 6) return;
    i32* pos = s->weapon->pos;
    const i32 axis = 2 - (step - 1) / 2;
    pos[axis] += (step & 1) ? 1 : -1;
}

// Picks a random direction and puts the sway on a circle of fixed radius 8.0 in 16.16, so its
// strength is constant and just its direction varies.
void player_RandomSway() {
    const u32 angle = static_cast<u32>(fx_Random()) << 16;
    i32 sine, cosine;
    fx_SinCos(angle, &sine, &cosine);
    P.sway[0] = 8 * sine;
    P.sway[1] = 8 * cosine;
}

// --- objectives and units ---

namespace {

i32 indexInList(const dcb* m) {
    for (u32 i = 0; i < P.objectives.count; ++i)
        if (P.objectives.entries[i] == m) return static_cast<i32>(i);
    return -1;
}

u32 playerTeam() { return P.object ? P.object->team : 0; }

u32 typeIdOf(const dcb* o) { return o && o->def ? static_cast<u32>(o->def->typeId) : 0; }

// The objective chosen by the last cycling in game types 6 and 7, kept for comparison only and
// never followed.
dcb* lastAnnounced = nullptr;

}  // namespace

// Moves to the next or previous entry that has a definition, wrapping round; empty entries are
// passed over. If no entry has one, the list is emptied. With fewer than two entries nothing
// happens.
void player_CycleObjectiveMarker(i32 d) {
    ObjectiveList& L = P.objectives;
    if (L.count > PLAYER_OBJECTIVES) L.count = PLAYER_OBJECTIVES;
    if (L.count < 2) return;
    bool any = false;
    for (u32 i = 0; i < L.count; ++i)
        if (L.entries[i] && L.entries[i]->def) any = true;
    if (!any) {
        L.count = 0;
        return;
    }
    const i32 n = static_cast<i32>(L.count);
    const i32 step = d < 0 ? n - 1 : 1;
    // Going back uses a step of n - 1, so the remainder stays positive: with 5 entries, back from
    // 1 is (1 + 4) % 5 = 0. The last try returns to the start, which is the answer when no other
    // entry is usable.
    auto next = [&](i32 from) {
        for (i32 k = 1; k <= n; ++k) {
            const i32 i = (from + step * k) % n;
            if (L.entries[i] && L.entries[i]->def) return i;
        }
        return from;
    };
    i32 at = indexInList(L.current);
    // A current marker that isn't in the list counts as entry 0, so moving forward then looks at
    // entry 1 first.
    if (at < 0) at = 0;
    at = next(at);
    L.current = L.entries[at];
    if (GameSetup.networked && (GameSetup.gameType == 6 || GameSetup.gameType == 7)) {
        dcb* m = L.current;
        // In these two game types an ATTR_SND target without hit points is passed over for the
        // next entry, unless it was already the last choice. The entry taken instead isn't tested
        // in the same way.
        if (m && m->def && (m->def->attrib & ATTR_SND) && m->hp < 1 && m != lastAnnounced) L.current = L.entries[next(at)];
        lastAnnounced = L.current;
    }
}

// Like player_CycleObjectiveMarker, but stops just at entries that suit the game type: two fixed
// types for 8, and the opposing team's ATTR_SND targets for 6 and 7. The current entry is kept
// when no other one fits.
void player_CycleTeamObjective(i32 d) {
    ObjectiveList& L = P.objectives;
    if (L.count > PLAYER_OBJECTIVES) L.count = PLAYER_OBJECTIVES;
    if (L.count < 2) return;
    const u32 type = GameSetup.gameType;
    const u32 team = playerTeam();
    auto fits = [&](const dcb* m) -> bool {
        if (!m || !m->def) return false;
        if (type == 8) return typeIdOf(m) == 4093 || typeIdOf(m) == 4091;
        if (type == 6 || type == 7) {
            if (!(m->def->attrib & ATTR_SND)) return false;
            return (team == 1 && m->team == 2) || (team == 2 && m->team == 1);
        }
        return false;
    };
    const i32 n = static_cast<i32>(L.count);
    const i32 step = d < 0 ? n - 1 : 1;
    i32 at = indexInList(L.current);
    if (at < 0) at = 0;
    for (i32 k = 1; k < n; ++k) {
        const i32 i = (at + step * k) % n;
        if (fits(L.entries[i])) {
            L.current = L.entries[i];
            return;
        }
    }
}

void player_SetObjectiveMarker(dcb* m) {
    // A human player of another team can't be made the marker. Null is accepted and clears it.
    if (m && (m->flags & DCB_HUMAN) && m->team != playerTeam()) return;
    P.objectives.current = m;
}

namespace {

// Makes the nearest listed marker current, in game types 8 and 9. teamTypes is indexed by team
// minus 1 and names the type that team looks for; a team outside the table accepts every type.
// Without a match the current marker stays.
void pickNearest(const u32* teamTypes, u32 teams) {
    ObjectiveList& L = P.objectives;
    if (L.count > PLAYER_OBJECTIVES) L.count = PLAYER_OBJECTIVES;
    if ((GameSetup.gameType != 8 && GameSetup.gameType != 9) || L.count < 2 || !P.object) return;
    const u32 team = playerTeam();
    const u32 want = team >= 1 && team <= teams ? teamTypes[team - 1] : 0;
    i32 best = 4194304;
    for (u32 i = 0; i < L.count; ++i) {
        dcb* m = L.entries[i];
        if (!m || (want && typeIdOf(m) != want)) continue;
        // Reduced to whole units before squaring; the sum is then capped so that it fits the
        // 32-bit argument of the root. Distances beyond about 46340 units therefore count as
        // equal, and the earlier entry wins.
        const i32 dx = (m->place.x - P.object->place.x) >> 16, dy = (m->place.y - P.object->place.y) >> 16;
        const i64 sq = static_cast<i64>(dx) * dx + static_cast<i64>(dy) * dy;
        const i32 d = fx_Sqrt(sq > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<i32>(sq));
        if (d < best) {
            best = d;
            L.current = m;
        }
    }
}

}  // namespace

void player_PickNearestTeamMarker4() {
    static const u32 types[4] = {4098, 4100, 4103, 4102};
    pickNearest(types, 4);
}

void player_PickNearestTeamMarker2() {
    static const u32 types[2] = {4093, 4091};
    pickNearest(types, 2);
}

// Returns 1 when nothing holds the marker back, and sets allMet only if it had conditions and all
// are met. objectiveStep needs this difference to tell a finished marker from a plain waypoint.
// Conditions 3 and 5 need bits 3 and 5 of the win mask: 0x28 passes, 0x08 returns 0.
i32 player_ObjectiveConditionsMet(const dcb* m, i32* allMet) {
    if (allMet) *allMet = 0;
    if (!m) return 1;
    u32 win = 0, lose = 0;
    event_GetWinLoseMasks(&win, &lose);
    bool any = false;
    for (u8 k : m->objectiveConditions) {
        if (!k) continue;
        any = true;
        // Numbers from 32 up count as unmet; the test comes first because shifting a 32-bit value
        // that far is undefined.
        if (k >= 32 || !(win & (1u << k))) return 0;
    }
    if (allMet) *allMet = any ? 1 : 0;
    return 1;
}

void player_CycleFriendlyUnit() {
    constexpr i32 kCount = static_cast<i32>(DCB_ORGANICS + DCB_ITEMS);
    i32 from = P.selectedUnit ? dcb_GlobalIndex(P.selectedUnit) : 0;
    if (from < 0 || from >= kCount) from = 0;
    // Searches the organics and items once round, starting after the selected unit and ending on
    // it, so a sole suitable unit stays selected. If even that one no longer qualifies, the
    // selection becomes null.
    for (i32 k = 1; k <= kCount; ++k) {
        dcb* o = &dcb_Objects[(from + k) % kCount];
        if (!o->typeIndex || !o->def || o->team != playerTeam() || !(o->def->attrib & ATTR_FO) ||
            (o->flags & DCB_HIDDEN))
            continue;
        P.selectedUnit = o;
        return;
    }
    P.selectedUnit = nullptr;
}

// Stores a waypoint sent by a player, or by the local one, and returns its record, or null when
// all records are in use. The sender is kept in lastAttacker. A message is shown for waypoints
// from others.
dcb* player_OnUserWaypoint(i32 x, i32 y, const char* name, dcb* sender) {
    dcb rec{};
    const i32 index = itemdef_FindByTypeId(PLAYER_WAYPOINT_TYPE);
    // A nonzero typeIndex is what marks a record as in use, so 1 is used when the type isn't
    // found; with 0 the record would count as free.
    rec.typeIndex = index > 0 ? static_cast<u32>(index) : 1;
    rec.def = itemdef_Get(index);
    rec.place.x = x;
    rec.place.y = y;
    rec.place.z = polytrn_GetHeightSmooth(x, y);
    // Bounded, and only ever an argument: a name from a peer is never a format.
    snprintf(rec.name, sizeof rec.name, "%s", name && name[0] ? name : "Unknown");
    rec.lastAttacker = sender;
    rec.shadowWord = 3;
    rec.shadowId = 0;
    // The same waypoint from the same sender is removed first, so sending it again replaces it and
    // doesn't use up a second record.
    for (dcb& w : mission_UserWaypoints)
        if (w.typeIndex && w.lastAttacker == sender && w.place.x == x && w.place.y == y &&
            util_EqualNoCase(w.name, rec.name))
            w = dcb{};
    for (dcb& w : mission_UserWaypoints) {
        if (w.typeIndex) continue;
        w = rec;
        if (sender != P.object) {
            char text[128];
            snprintf(text, sizeof text, "Waypoint \"%s\" received from %s.", w.name, sender ? sender->name : "");
            msglist_AddSystem(text, 0xFFFFFFFFu);
        }
        return &w;
    }
    return nullptr;
}

// --- hits and messages ---

void player_HitFlash() {
    // Hits add up but stop at 255: three in quick succession give 120, 240 and 255.
    P.hitFlash = P.hitFlash + 120 > 255 ? 255 : P.hitFlash + 120;
    P.viewShake = P.viewShake + 100 > 255 ? 255 : P.viewShake + 100;
}

void player_OnMedicArrived() {
    P.medicFlash = 255;
    if (!P.object) return;
    P.object->flags |= kFlagHealed;
    sound_PlayToward(kMedicSound, P.object->place.x, P.object->place.y);
}

// Only sends the wish: six bytes, the object's id and a 16-bit code, lowest byte first. The stance
// itself changes when player_OnStanceAck gets the answer.
void player_SendStanceReq(i32 code) {
    if (!P.object) return;
    u8 body[6];
    put32(body, P.object->netId);
    body[4] = static_cast<u8>(code);
    body[5] = static_cast<u8>(code >> 8);
    client_SendMessage(MSG_PLAYER_STANCE_REQ, body, sizeof body, 1);
}

// Applies a confirmed stance to any soldier, clearing the opposite bit so that crouching and prone
// exclude each other. An unknown code changes nothing. For the local player the two switches are
// then set from the result, so they agree with the actual stance.
void player_OnStanceAck(u32 id, u16 code) {
    dcb* o = dcb_FindInTableById(dcb_Organics, DCB_ORGANICS, id);
    if (!o) return;
    if (code == STANCE_CROUCH) o->stance = (o->stance | STANCE_CROUCH_BIT) & ~STANCE_PRONE_BIT;
    else if (code == STANCE_PRONE) o->stance = (o->stance | STANCE_PRONE_BIT) & ~STANCE_CROUCH_BIT;
    else if (code == STANCE_STAND) o->stance &= ~(STANCE_PRONE_BIT | STANCE_CROUCH_BIT);
    else return;
    if (o == P.object) {
        P.crouchSwitch = (o->stance & STANCE_CROUCH_BIT) ? 1 : 0;
        P.proneSwitch = (o->stance & STANCE_PRONE_BIT) ? 1 : 0;
    }
}

// Sets a request flag only; the soldier's stance isn't changed here.
void player_StanceFromRecord(i32 code) {
    if (code == STANCE_CROUCH) P.stanceRequest[0] = 1;
    else if (code == STANCE_PRONE) P.stanceRequest[1] = 1;
    else if (code == STANCE_STAND) P.stanceRequest[2] = 1;
}

// Returns 1 when the message is long enough and its soldier exists, even if the code is unknown
// and has no effect.
i32 player_HandleStanceAck(const u8* body, u32 size) {
    if (!body || size < 6) return 0;
    const u32 id = get32(body);
    const u16 code = static_cast<u16>(body[4] | body[5] << 8);
    if (!dcb_FindInTableById(dcb_Organics, DCB_ORGANICS, id)) return 0;
    player_OnStanceAck(id, code);
    return 1;
}

// UserWaypoint: {i32 x, i32 y, u32 sender object id, name bytes (up to 15, need not be
// terminated)}.
i32 player_HandleUserWaypoint(const u8* body, u32 size) {
    if (!body || size < 12) return 0;
    const i32 x = static_cast<i32>(get32(body)), y = static_cast<i32>(get32(body + 4));
    // An unknown id gives a null sender, which is accepted: the waypoint is stored and the message
    // shows an empty sender name.
    dcb* sender = dcb_FindInTableById(dcb_Organics, DCB_ORGANICS, get32(body + 8));
    char name[16] = {};
    // The size was tested above, so the subtraction can't wrap. At most 15 bytes go into a zeroed
    // array of 16, so the name ends properly: a size of 20 copies 8 bytes.
    const u32 n = size - 12 < 15 ? size - 12 : 15;
    memcpy(name, body + 12, n);
    return player_OnUserWaypoint(x, y, name, sender) ? 1 : 0;
}

// AddWeap: {u32 picker object id, u32 item's global index}.
i32 player_HandleAddWeap(const u8* body, u32 size) {
    if (!body || size < 8) return 0;
    dcb* o = dcb_FindInTableById(dcb_Organics, DCB_ORGANICS, get32(body));
    const u32 g = get32(body + 4);
    // Restricts the index to items, before it is converted to signed, so a message can't name a
    // soldier or a decoration as the weapon.
    if (!o || g < DCB_FIRST_ITEM || g >= DCB_FIRST_DECORATION) return 0;
    dcb* item = dcb_FromGlobalIndex(static_cast<i32>(g));
    if (!item || !item->typeIndex) return 0;
    return player_OnAddWeap(o, item);
}

// SlotChangeReq: {u32 category}: the weapon key of that category.
i32 player_HandleSlotChangeReq(const u8* body, u32 size) {
    if (!body || size < 4) return 0;
    const u32 category = get32(body);
    // The value is compared unsigned, so one sent as negative is refused too. Otherwise
    // player_SelectWeaponCategory would wrap it to some valid key.
    if (category > 9) return 0;
    player_SelectWeaponCategory(static_cast<i32>(category));
    return 1;
}

// --- input ---

void player_MouseEvent(i32 event, i32 value) {
    if (cmap_IsOpen()) {
        if (event == 1 || event == 2) cmap_MouseEvent(event, value);
        return;
    }
    if (event == 1) return;
    for (u32 i = 0; i < MouseList.count && i < INPUT_COMMAND_ROWS; ++i) {
        const u32 row = MouseList.rows[i];
        if (row >= INPUT_COMMAND_ROWS) continue;
        const KeyBinding& b = input_CommandTable[row];
        // A binding with a modifier needs it held down at this moment. Key codes from 256 up lie
        // outside the key table and count as not held.
        if (b.modKey && !(b.modKey < 256 && KeyDownTable[b.modKey])) continue;
        if (b.modMouse && !(MouseState.buttons & b.modMouse)) continue;
        if (input_MatchMouseBinding(static_cast<u32>(event), row, gameloop_GameTick, 0, 0, 0, 0)) return;
    }
}

// Reads four bytes as one number, lowest byte first. A missing or shorter file gives 0.
u32 player_TerritoryText() {
    u8 code[4] = {};
    return file_RawLoadBlock("cc.bin", code, 0, 4) == 4 ? get32(code) : 0;
}
