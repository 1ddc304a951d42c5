// The object tables, the state block pool, storing, binding, enabling and removal.
#include "world/dcb.h"

#include <cstring>

#include "audio/audio_hooks.h"
#include "cockpit/cockpit_hooks.h"
#include "core/fx.h"
#include "core/scramble.h"
#include "core/util.h"
#include "net/net_hooks.h"
#include "render/render_hooks.h"
#include "shell/gamesetup.h"
#include "units/ai.h"
#include "units/player.h"
#include "units/units_hooks.h"
#include "world/objclass.h"
#include "world/world_hooks.h"

// Keeps the world's objects in one fixed array split into four tables, in two overwriting rings
// and with a pool of state blocks, and moves records in and out of them. A caller's prepared
// record is copied in by dcb_StoreInstance, while a player's soldier is built in place; models,
// functions and hit points come from the definition. Definitions have to be enabled first, because
// records copy the model pointers as they stand. A zero type index marks a free slot and a null
// owner a free state block, so clearing memory releases both, and anything held elsewhere must be
// let go beforehand.
dcb dcb_Objects[DCB_OBJECTS];
dcb* const dcb_Organics = dcb_Objects;
dcb* const dcb_Items = dcb_Objects + DCB_FIRST_ITEM;
dcb* const dcb_Decorations = dcb_Objects + DCB_FIRST_DECORATION;
dcb* const dcb_Markers = dcb_Objects + DCB_FIRST_MARKER;
u32 dcb_OrganicCount = 0;
u32 dcb_ItemCount = 0;
u32 dcb_DecorationCount = 0;
u32 dcb_MarkerCount = 0;
DcbRing dcb_RingA;
DcbRing dcb_RingB;
ObjState dcb_StateBlocks[DCB_STATE_BLOCKS];
i32 dcb_ImpactType = 0;
i32 dcb_ImpactType2 = 0;
i32 dcb_AltDisplayTypeA = 0;
i32 dcb_AltDisplayTypeB = 0;

namespace {

constexpr i32 PLAYER_SOLDIER_TYPE = 5300;
constexpr u32 PROFILE_FOUR_TIMES_HP = 0x2000;
constexpr u32 EFFECT_LIFETIME = 60;

// Finding a block does not reserve it: it stays free until dcb_AllocStateBlock writes the owner.
ObjState* freeStateBlock() {
    for (ObjState& s : dcb_StateBlocks)
        if (!s.owner) return &s;
    return nullptr;
}

// Tests only that the pointer lies inside the pool. Callers compare the block's owner as well,
// because a copied record carries the same pointer without owning the block.
bool ownsBlock(const dcb* o) {
    return o->state && o->state >= dcb_StateBlocks && o->state < dcb_StateBlocks + DCB_STATE_BLOCKS;
}

// What a record holds outside itself: its emitter, its loops, its shadow caster and its
// state block. Let go before the record is overwritten or cleared.
void releaseHeld(dcb* o) {
    ptl_DetachEmitter(o);
    shadow_RemoveCaster(o);
    dcb_FreeStateBlock(o);
    sound_StopObjectLoops(o);
}

// The first free slot of a table; the count rises past it. Null when all are used.
dcb* firstFree(dcb* table, u32 size, u32* count) {
    // The slot is not reserved until its type index is set, so a second call before that returns
    // the same slot. Removal leaves holes below the count, which are reused lowest first.
    for (u32 i = 0; i < size; ++i) {
        if (table[i].typeIndex) continue;
        if (i + 1 > *count) *count = i + 1;
        return &table[i];
    }
    return nullptr;
}

// Takes the write position and moves it on, wrapping at the end: after index 1023, next is 0 and
// count stays at 1024. The old record must be released before its slot is overwritten.
dcb* ringSlot(DcbRing* ring) {
    dcb* slot = &ring->slots[ring->next];
    if (ring->next + 1 > ring->count) ring->count = ring->next + 1;
    ring->next = (ring->next + 1) % DCB_RING;
    return slot;
}

void copyModels(dcb* o, const ItemDef* d) {
    o->model = d->model;
    o->huskModel = d->huskModel;
    o->huskVariantModel = d->huskVariantModel;
    o->huskDelay = static_cast<u32>(d->destroyTiming[0]);
}

// The object's scale, else its definition's, else none (0).
i32 scaleOf(const dcb* o) { return o->scale ? o->scale : o->def ? o->def->scale : 0; }

void buildMatrix(const dcb* o, FixMatrix* m) {
    // A scale of 0 means none, not a size of zero, so it takes the unscaled path.
    i32 s = scaleOf(o);
    if (s) fxmat_FromPlacementScaled(m, &o->place, s);
    else fxmat_FromPlacement(m, &o->place);
}

// A model of the definition, loaded by name and, when newly loaded and hooks are
// wanted, bound to its tags' handlers (with shadowTag, all four draw handlers are that
// tag's).
ModelHeader* loadModel(const char* name, bool person, u32 shadowTag = 0) {
    // The cap is a global setting, so it is put back right after the load, before anything else
    // can load under it.
    if (person) model_SetTextureSizeCap(1);
    i32 loaded = 0;
    ModelHeader* m = model_FindOrLoad(name, &loaded);
    if (person) model_SetTextureSizeCap(0);
    // A model that was already loaded keeps the handlers it was first given, even if this call
    // passes another shadowTag.
    if (m && loaded) {
        for (i32 i = 0; i < MODEL_LEVELS; ++i)
            objtype_GetDrawHandlers(shadowTag ? shadowTag : m->drawType[i], &m->drawHandler[i], nullptr);
        m->transformHandler = objtype_GetTransformHandler(m->drawType[0]);
    }
    return m;
}

u32 code(const char* t) { return objclass_RenderCode(t); }

}  // namespace

// Zero is the free value for slots and blocks alike, so one memset per table is enough. The
// remembered type indexes, such as dcb_ImpactType, are kept.
void dcb_ClearTables() {
    memset(dcb_Objects, 0, sizeof dcb_Objects);
    dcb_OrganicCount = dcb_ItemCount = dcb_DecorationCount = dcb_MarkerCount = 0;
    memset(&dcb_RingA, 0, sizeof dcb_RingA);
    memset(&dcb_RingB, 0, sizeof dcb_RingB);
    memset(dcb_StateBlocks, 0, sizeof dcb_StateBlocks);
}

i32 dcb_GlobalIndex(const dcb* o) {
    // Ring records and a caller's own copies lie outside the array, so they have no global index.
    if (!o || o < dcb_Objects || o >= dcb_Objects + DCB_OBJECTS) return -1;
    return static_cast<i32>(o - dcb_Objects);
}

dcb* dcb_FromGlobalIndex(i32 index) {
    return index >= 0 && static_cast<u32>(index) < DCB_OBJECTS ? &dcb_Objects[index] : nullptr;
}

// The record should hold no block when this is called: its old pointer is overwritten without
// being freed.
ObjState* dcb_AllocStateBlock(dcb* o) {
    if (!o) return nullptr;
    ObjState* s = freeStateBlock();
    if (!s) return nullptr;
    memset(s, 0, sizeof *s);
    s->owner = o;
    o->state = s;
    return s;
}

void dcb_FreeStateBlock(dcb* o) {
    if (!o || !o->state) return;
    // Only a block of the pool that this record owns is cleared.
    if (ownsBlock(o) && o->state->owner == o) memset(o->state, 0, sizeof *o->state);
    o->state = nullptr;
}

dcb* dcb_StoreInstance(const dcb* prepared, i32 mode) {
    if (!prepared) return nullptr;
    ItemDef* d = itemdef_Get(static_cast<i32>(prepared->typeIndex));
    if (!d || prepared->typeIndex == 0) return nullptr;
    // A state block the prepared record holds moves with it; a definition with aidata
    // needs one, and without a free one nothing is stored.
    bool keepsBlock = ownsBlock(prepared) && prepared->state->owner == prepared;
    // Checked before a slot is chosen, so a failure neither raises a table's count nor discards
    // the oldest ring record.
    bool needsBlock = !keepsBlock && (d->attrib & ATTR_AIDATA);
    if (needsBlock && !freeStateBlock()) return nullptr;

    dcb* slot = nullptr;
    if (mode == 1 || mode == 2) {
        DcbRing* ring = mode == 1 ? &dcb_RingA : &dcb_RingB;
        dcb* old = &ring->slots[ring->next];
        // Must come before the copy below, which would overwrite the only pointers to the old
        // record's emitter and state block.
        if (old->typeIndex) releaseHeld(old);
        slot = ringSlot(ring);
    } else if (d->kind == ITEM_OBJECT || d->kind == ITEM_VEHICLE) {
        slot = firstFree(dcb_Items, DCB_ITEMS, &dcb_ItemCount);
    } else if (d->kind == ITEM_BUILDING || d->kind == ITEM_DECORATION) {
        slot = firstFree(dcb_Decorations, DCB_DECORATIONS, &dcb_DecorationCount);
    }
    // Without a ring mode only four kinds have a table; a person, for example, gets null here.
    if (!slot) return nullptr;
    *slot = *prepared;
    slot->def = d;
    if (keepsBlock) {
        // The prepared record still points at the block but no longer owns it, so
        // dcb_FreeStateBlock on it later only drops the pointer and the stored object keeps its
        // state.
        slot->state->owner = slot;
    } else {
        // The copied pointer may belong to another record, so it is dropped before a block is
        // allocated.
        slot->state = nullptr;
        if (needsBlock) dcb_AllocStateBlock(slot);
    }
    return slot;
}

i32 dcb_BindItemDef(dcb* o) {
    if (!o || o->typeIndex == 0) return -1;
    ItemDef* d = itemdef_Get(static_cast<i32>(o->typeIndex));
    if (!d) return -1;
    o->def = d;
    o->think = d->think;
    o->move = d->move;
    copyModels(o, d);
    o->hp = static_cast<i16>(d->hp);
    o->mana = d->mana;
    // Runs last, so the class's init sees the bound models, functions and hit points and may
    // change them.
    if (d->init) d->init(o);
    return 0;
}

dcb* dcb_CreatePlayerOrganic(ServerPlayer* player, u32 playerNumber, u32 altVoice, u32 characterId) {
    // Type index 0 would leave the slot free: without the soldier's definition there is
    // no soldier.
    i32 index = itemdef_FindByTypeId(PLAYER_SOLDIER_TYPE);
    ItemDef* d = itemdef_Get(index);
    if (index <= 0 || !d) return nullptr;
    dcb* o = firstFree(dcb_Organics, DCB_ORGANICS, &dcb_OrganicCount);
    if (!o) return nullptr;
    memset(o, 0, sizeof *o);
    if (player) {
        // The link has to exist before the spawn call, which is handed only the player and reaches
        // the soldier through it.
        player->object = o;
        server_PlacePlayerAtSpawn(player);
    }
    o->typeIndex = static_cast<u32>(index);
    o->def = d;
    if (d->init) d->init(o);
    // Unlike dcb_BindItemDef, models, flags, functions and hit points are set after init here, so
    // these values win over what init wrote.
    copyModels(o, d);
    // With the pool used up the soldier is still created, with a null state.
    dcb_AllocStateBlock(o);
    if (d->animName[0]) {
        animmap_LoadModelMap(d->animName, DEF_STARTUP_SEED);
        animmap_SetBoneRenderHooks(d->model);
        animmap_AttachToObject(o);
    }
    o->flags = DCB_HUMAN | DCB_HIDDEN;
    o->group = 1;
    o->playerNumber = playerNumber;
    o->netId = playerNumber;
    o->characterId = characterId;
    o->altVoice = altVoice;
    o->think = d->think;
    o->move = d->move;
    i32 hp = d->hp;
    if (!GameSetup.networked && (GameSetup.optionBits & PROFILE_FOUR_TIMES_HP)) hp *= 4;
    // The field is 16 bits wide: 10000 hit points times 4 would be 40000, which is stored as 32767
    // instead of turning negative.
    o->hp = static_cast<i16>(hp > 32767 ? 32767 : hp);
    o->mana = d->mana;
    o->stance = 5;
    return o;
}

void dcb_ClearAttachedScars(dcb* o) {
    if (o) scar_ClearForObject(o);
}

void dcb_RemoveObject(dcb* o) {
    if (!o) return;
    // Pointers to the object held elsewhere are cleared first, since the slot may soon hold a
    // different object at the same address.
    if (hud_CurrentTarget == o) hud_CurrentTarget = nullptr;
    if (player_State.markedObject == o) player_State.markedObject = nullptr;
    // Needs the carrier's position, heading and flags to place the item, so it must run before the
    // record is cleared.
    if (o->def && o->def->kind == ITEM_PERSON) dcb_DropCarriedItem(o);
    dcb_ClearAttachedScars(o);
    ptl_DetachEmitter(o);
    shadow_RemoveCaster(o);
    ai_ForgetTarget(o);
    if (o->ai) {
        memset(o->ai, 0, sizeof *o->ai);
        o->ai = nullptr;
    }
    if (o->flags & DCB_HUMAN) client_ClearIgnoreFlags(o);
    // Must precede the memset: once the state pointer is gone the block would keep its owner and
    // never become free.
    dcb_FreeStateBlock(o);
    memset(o, 0, sizeof *o);
    sound_StopObjectLoops(o);
}

// Does less than dcb_RemoveObject: the HUD target, scars, shadow caster, AI block and other units'
// targets are not touched, so it suits only objects for which none of these matter.
void dcb_RemoveObjectQuiet(dcb* o) {
    if (!o) return;
    if (o->def && o->def->kind == ITEM_PERSON) dcb_DropCarriedItem(o);
    if (o->flags & DCB_HUMAN) client_ClearIgnoreFlags(o);
    ptl_DetachEmitter(o);
    dcb_FreeStateBlock(o);
    memset(o, 0, sizeof *o);
    sound_StopObjectLoops(o);
    if (player_State.markedObject == o) player_State.markedObject = nullptr;
}

void dcb_EnableItemType(i32 index) {
    ItemDef* d = itemdef_Get(index);
    if (!d) {
        util_ErrorLog("Illegal Item Type, dcb_EnableItemType");
        return;
    }
    // A loaded body model marks the definition as enabled. One without a body model passes through
    // again on each call.
    if (d->model) return;
    bool person = d->kind == ITEM_PERSON;
    if (d->graphicName[0]) d->model = loadModel(d->graphicName, person);
    if (d->huskName[0]) {
        d->huskModel = loadModel(d->huskName, person);
        // The definition keeps the lower-case name; "..xa" has a variant "..xb".
        for (char& c : d->huskName) c = static_cast<char>(util_LowerAscii(c));
        // The field may be full with no terminator, so the length is bounded. A husk "tankxa"
        // gives the variant "tankxb".
        size_t n = strnlen(d->huskName, sizeof d->huskName);
        if (n >= 2 && d->huskName[n - 2] == 'x' && d->huskName[n - 1] == 'a') {
            char variant[sizeof d->huskName];
            memcpy(variant, d->huskName, sizeof variant);
            variant[n - 1] = 'b';
            d->huskVariantModel = loadModel(variant, person);
        }
    }
    if (d->shadowName[0]) {
        // Looks at the body model's first draw type, so the body has to be loaded before the
        // shadow.
        bool organic = d->model && d->model->drawType[0] == code("org0");
        d->shadowModel = loadModel(d->shadowName, person, code(organic ? "shd2" : "shdw"));
    }
    if (d->virtualDisplayName[0]) d->virtualDisplayModel = loadModel(d->virtualDisplayName, person);
    if (d->kind == ITEM_EFFECT && d->model) d->lifetime = EFFECT_LIFETIME;
}

void dcb_EnableCommonItemTypes() {
    auto enable = [](i32 typeId) {
        i32 i = itemdef_FindByTypeId(typeId);
        dcb_EnableItemType(i);
        // The index is returned even when enabling failed and logged an error, so the remembered
        // types can be invalid.
        return i;
    };
    dcb_ImpactType = enable(7017);
    dcb_ImpactType2 = enable(7018);
    dcb_AltDisplayTypeA = enable(7037);
    dcb_AltDisplayTypeB = enable(7038);
    for (i32 t = 7088; t <= 7091; ++t) enable(t);
    enable(4119);
    enable(4114);
}

ModelHeader* dcb_GetModel(const dcb* o) {
    if (!o) return nullptr;
    return (o->flags & DCB_HUSK) && o->huskModel ? o->huskModel : o->model;
}

ModelHeader* dcb_AltDisplayModel(const dcb* o) {
    // An object that is null or has no definition counts as the first case and gets type A.
    bool pfoil = !o || !o->def || (o->def->attrib & ATTR_PFOIL);
    ItemDef* d = itemdef_Get(pfoil ? dcb_AltDisplayTypeA : dcb_AltDisplayTypeB);
    return d ? d->model : nullptr;
}

i32 dcb_GetTargetPoint(i32* out, dcb* o) {
    if (!out || !o) return 0;
    ModelHeader* m = dcb_GetModel(o);
    if (!m) {
        out[0] = o->place.x;
        out[1] = o->place.y;
        out[2] = o->place.z;
        return 3;
    }
    // Refreshes the object's stored matrix as a side effect. A fixed matrix is used as it stands.
    if (!(o->flags & DCB_MATRIX_FIXED)) buildMatrix(o, &o->matrix);
    // The definition's TARGET point, when the model drawn has that many points.
    u8 t = o->def ? o->def->targetPoint : 0;
    // The definition counts points from 1, with 0 for none: target point 3 reads points[2]. A husk
    // with fewer points falls through to the centre offset.
    if (t && m->points && t <= m->pointCount) {
        const ModelPoint& p = m->points[t - 1];
        i32 v[3] = {p.x, p.y, p.z};
        fxmat_TransformPoint(&o->matrix, v, out);
        return 1;
    }
    fxmat_TransformPoint(&o->matrix, o->centreOffset, out);
    return 2;
}

i32 dcb_GetCentrePoint(i32* out, dcb* o) {
    if (!out || !o) return 0;
    if (!dcb_GetModel(o)) {
        out[0] = o->place.x;
        out[1] = o->place.y;
        out[2] = o->place.z;
        return 2;
    }
    // Built aside, so the matrix of an object whose matrix is fixed stays as it is.
    FixMatrix m;
    buildMatrix(o, &m);
    fxmat_TransformPoint(&m, o->centreOffset, out);
    return 1;
}

u32 dcb_DamageCauseCode(const dcb*, u32 weapon, u32 sub, u32 kind) {
    switch (kind) {
    // Weapon 3 with sub 2 gives 168 + 3 + 8 = 179. Weapon 0 ignores sub and gives 168.
    case 1: return 168 + weapon + (weapon ? 4 * sub : 0);
    case 2: return 228 + sub;
    case 3: return 232;
    case 4: return 233;
    case 5: return 234;
    default: return 168;
    }
}

i32 dcb_FadeToward(i32 a, i32 b, i32 t) {
    if (t < 0) return a;
    if (t > 255) t = 255;
    // The divisor is 256 while t stops at 255, so b is approached but not always reached: from 0
    // to 100, t = 128 gives 50 and t = 255 gives 99. The 64-bit difference keeps distant values
    // from overflowing.
    return static_cast<i32>(a + (static_cast<i64>(b) - a) * t / 256);
}

i32 dcb_HeadingGapScale(const dcb* a, const dcb* b, i32 far) {
    if (!far) return 8192;
    if (!a || !b) return 65536;
    i32 d = static_cast<i32>(a->place.yaw >> 24) - static_cast<i32>(b->place.yaw >> 24);
    if (d < 0) d = -d;
    // Headings are in 1/256 turn. The gap needs no folding, because 97 to 159 lies evenly about
    // the half turn at 128: headings 10 and 140 differ by 130 and give the doubled scale.
    if (d < 97) return 65536;
    if (d < 160) return 131072;
    return 65536;
}

void dcb_RandomOffset(const dcb*, i32* x, i32* y) {
    // Both numbers are drawn even if a pointer is null, so the random sequence advances equally
    // for every caller. A draw of 0 gives 983040 (15 units) in x and 245760 (3.75 units) in y.
    i32 r1 = fx_Random();
    i32 r2 = fx_Random();
    if (x) *x = (32768 - r1) * 30;
    if (y) *y = (32768 - r2) * 15 / 2;
}

// Reads the definition's unit type, not the record's own field of that name.
u32 dcb_GetUnitType(const dcb* o) { return o && o->def ? o->def->unitType : 0; }
