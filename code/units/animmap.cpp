// Animation maps, their entries and controllers.
#include "units/animmap.h"

#include <cstdio>
#include <cstring>

#include "core/def.h"
#include "core/file.h"
#include "core/fx.h"
#include "core/mem.h"
#include "core/util.h"
#include "render/render_hooks.h"
#include "world/dcb.h"

// Binds animation names to loaded bone files and plays them on objects. A map owns a table of
// slots, its controllers point at that table and each keep their own player, and entries hold the
// bone data on one list under the root. animmap_Start must come first; animmap_LoadModelMap then
// fills or finds a model's map and leaves a controller in current, which animmap_AttachToObject
// gives to an object. After that animmap_UpdateObjectMotion advances the player and reports the
// step, and the skin matrix builders turn the pose into renderer matrices. animmap_Shutdown frees
// the lists and unhooks the owners.
AnimRoot* animmap_Root = nullptr;
// Holds the flags of the object updated last: animmap_UpdateObjectMotion overwrites it, so use it
// before the next object is updated.
u32 animmap_MotionFlags = 0;

namespace {

const char kFallback[] = "failsafe.bad";

// ---- slot names ----

char g_slotNames[ANIMMAP_SLOTS][48];

void nameSlot(i32 slot, const char* name) { snprintf(g_slotNames[slot], sizeof g_slotNames[0], "%s", name); }

// Runs its body once, on the first lookup. Numbers left out here, such as 14, keep an empty name:
// they cannot be found by name but can still be used by number.
void fillSlotNames() {
    static bool filled = false;
    if (filled) return;
    filled = true;
    static const char* const directions[8] = {"forward", "forwardright", "right", "backright",
                                              "back",    "backleft",     "left",  "forwardleft"};
    static const char* const misc[12] = {"anim_misc_climb_up_from_ground", "anim_misc_post_attack", "anim_swim_idle",
                                         "anim_swim_forward", "anim_wash_idle", "anim_wash_walk", "anim_wash_run",
                                         "anim_reload", "anim_swim_attack", "anim_cover_idle", "anim_cover_run",
                                         "anim_cover_attack"};
    static const char* const parts[15] = {"hip",      "torso",     "head",       "rightshoulder", "leftshoulder",
                                          "rightarm", "leftarm",   "righthand",  "lefthand",      "rightthigh",
                                          "leftthigh", "rightcalf", "leftcalf",  "rightfoot",     "leftfoot"};
    static const char* const quarters[4] = {"forward", "right", "back", "left"};
    char text[48];
    nameSlot(0, "anim_reset");
    nameSlot(1, "anim_idle");
    for (i32 i = 2; i <= 10; ++i) {
        snprintf(text, sizeof text, "anim_idle_%d", i);
        nameSlot(i, text);
    }
    nameSlot(11, "anim_idle_crouch");
    nameSlot(12, "anim_jump_start");
    nameSlot(13, "anim_jump_loop");
    nameSlot(15, "anim_alert");
    nameSlot(16, "anim_taunt");
    nameSlot(17, "anim_taunt_2");
    nameSlot(18, "anim_taunt_3");
    nameSlot(19, "anim_attack");
    for (i32 i = 2; i <= 14; ++i) {
        snprintf(text, sizeof text, "anim_attack_%d", i);
        // anim_attack_2 lands in slot 20 and anim_attack_14 in 32, right below the climbing slots.
        nameSlot(18 + i, text);
    }
    nameSlot(33, "anim_climb_idle");
    nameSlot(34, "anim_climb_up");
    nameSlot(35, "anim_climb_right");
    nameSlot(36, "anim_climb_left");
    // One direction index serves four blocks of eight: "right" is 2, so its run, walk, crouch and
    // prone slots are 39, 66, 74 and 82.
    for (i32 d = 0; d < 8; ++d) {
        snprintf(text, sizeof text, "anim_run_%s", directions[d]);
        nameSlot(37 + d, text);
        snprintf(text, sizeof text, "anim_walk_%s", directions[d]);
        nameSlot(64 + d, text);
        snprintf(text, sizeof text, "anim_walk_crouch_%s", directions[d]);
        nameSlot(72 + d, text);
        snprintf(text, sizeof text, "anim_walk_prone_%s", directions[d]);
        nameSlot(80 + d, text);
    }
    nameSlot(45, "anim_run_fast");
    nameSlot(46, "anim_damage");
    nameSlot(47, "anim_damage_2");
    for (i32 i = 0; i < 12; ++i) nameSlot(128 + i, misc[i]);
    for (i32 p = 0; p < 15; ++p)
        for (i32 d = 0; d < 4; ++d) {
            snprintf(text, sizeof text, "anim_death_bullet_%s_%s", parts[p], quarters[d]);
            // Four quarters for each part: head is 2 and back is 2, giving 178. The last one is
            // 227, just under the grenade slots.
            nameSlot(168 + 4 * p + d, text);
        }
    for (i32 d = 0; d < 4; ++d) {
        snprintf(text, sizeof text, "anim_death_grenade_%s", quarters[d]);
        nameSlot(228 + d, text);
    }
    nameSlot(232, "anim_death_fire");
    nameSlot(233, "anim_death_pungi");
    nameSlot(234, "anim_death_drown");
}

// ---- names ----

// name cut at its last '.' (after the last folder separator) with ext appended, cut so
// that it fits the 64-byte fields; "" for an empty name.
void withExtension(char* out, const char* name, const char* ext) {
    out[0] = 0;
    if (!name || !name[0]) return;
    size_t n = strnlen(name, ANIMMAP_NAME - 1);
    size_t cut = n;
    for (size_t i = 0; i < n; ++i) {
        if (name[i] == '.') cut = i;
        // A separator cancels a dot seen earlier, so a dot in a folder name does not cut the path.
        if (name[i] == '\\' || name[i] == '/') cut = n;
    }
    const size_t e = strlen(ext);
    // Shortens the stem rather than the extension: with four characters of extension at most 59 of
    // the name are kept.
    if (cut > ANIMMAP_NAME - 1 - e) cut = ANIMMAP_NAME - 1 - e;
    memcpy(out, name, cut);
    memcpy(out + cut, ext, e + 1);
}

// Callers count on the zeroing: empty slots, null links and a null owner are how new records are
// recognised.
template <typename T>
T* allocZero(const char* tag) {
    T* p = static_cast<T*>(mem_GetMemGroupEx(sizeof(T), 8, 0, tag, ANIMMAP_GROUP));
    if (p) memset(static_cast<void*>(p), 0, sizeof(T));
    return p;
}

// ---- maps, entries, controllers ----

AnimMap* animmap_FindMap(const char* name) {
    if (!animmap_Root || !name || !name[0]) return nullptr;
    // Maps without a name are passed over; those belong to controllers that no map file was read
    // for.
    for (AnimMap* m = animmap_Root->first; m; m = m->next)
        if (m->name[0] && util_EqualNoCase(m->name, name)) return m;
    return nullptr;
}

// Controllers have no link back to their map, so the lists are searched by address. Null means
// that the controller is not linked yet, which animmap_RegisterAnim takes as the sign to make a
// map.
AnimMap* animmap_FindMapOfController(const AnimController* c) {
    if (!animmap_Root || !c) return nullptr;
    for (AnimMap* m = animmap_Root->first; m; m = m->next)
        for (AnimController* k = m->first; k; k = k->next)
            if (k == c) return m;
    return nullptr;
}

// Needs animmap_Root to be set. The map is on the root's list at once, so animmap_Shutdown will
// free it.
AnimMap* newMap(const char* tag) {
    AnimMap* m = allocZero<AnimMap>(tag);
    if (!m) return nullptr;
    m->next = animmap_Root->first;
    animmap_Root->first = m;
    ++animmap_Root->mapCount;
    return m;
}

// On success the entry takes over the bones; on null they still belong to the caller.
AnimEntry* animmap_NewAnim(const char* name, BonesFile* bones) {
    AnimEntry* e = allocZero<AnimEntry>("animmap.c ln:412");
    if (!e) return nullptr;
    snprintf(e->name, sizeof e->name, "%s", name);
    e->bones = bones;
    e->nextEntry = animmap_Root->entries;
    animmap_Root->entries = e;
    return e;
}

// The controller is in no list yet; until it is linked to a map, animmap_Shutdown cannot reach it.
AnimController* animmap_AllocController() { return allocZero<AnimController>("animmap.c ln:430"); }

// Puts the controller first in the map's list (a new map when none is given).
AnimMap* animmap_LinkController(AnimMap* m, AnimController* c) {
    if (!m) m = newMap("animmap.c ln:876");
    if (!m || !c) return m;
    // The controller gets a pointer to the map's own table, not a copy, so a slot changed through
    // one controller changes for the others on that map.
    c->slots = m->slots;
    c->next = m->first;
    m->first = c;
    return m;
}

// The target slot is taken from the entry, so callers set e->slot just before this call. A
// controller without a map gets a new one here.
void animmap_RegisterAnim(AnimEntry* e, AnimController* c) {
    if (!e || !c || e->slot < 0 || e->slot >= ANIMMAP_SLOTS) return;
    AnimMap* m = animmap_FindMapOfController(c);
    if (!m) {
        m = newMap("animmap.c ln:317");
        if (!m) return;
        c->next = nullptr;
        m->first = c;
    }
    m->slots[e->slot] = e;
    // Counts registrations: replacing the entry of a slot adds one as well.
    ++m->slotCount;
    // Slot 0 also stands in for slots that are still empty; a later registration simply overwrites
    // it there.
    if (e->slot == 0)
        for (i32 i = 1; i < ANIMMAP_SLOTS; ++i)
            if (!m->slots[i]) m->slots[i] = e;
    c->slots = m->slots;
}

// A name's entry: one made earlier, else the file loaded (the fallback's entry in its
// place when it cannot be); *substituted tells which.
AnimEntry* animmap_FindOrLoadAnim(const char* file, bool* substituted) {
    *substituted = false;
    char name[ANIMMAP_NAME];
    withExtension(name, file, ".bad");
    if (!name[0]) return nullptr;
    for (AnimEntry* e = animmap_Root->entries; e; e = e->nextEntry)
        if (util_EqualNoCase(e->name, name)) return e;
    BonesFile* bones = bonefile_LoadBonesFile(name);
    if (!bones) {
        *substituted = true;
        // The entry carries the fallback's name, not the one asked for, so a later request for the
        // missing file tries to load it again.
        return animmap_NewAnim(kFallback, animmap_Root->fallback);
    }
    AnimEntry* e = animmap_NewAnim(name, bones);
    // Without an entry nobody would own the bones.
    if (!e) bonefile_Free(bones);
    return e;
}

// Makes a new entry instead of reusing one, and puts it in slot 0, from where it also fills the
// empty slots.
void registerFallback(AnimController* c) {
    AnimEntry* e = animmap_NewAnim(kFallback, animmap_Root->fallback);
    if (!e) return;
    e->slot = 0;
    animmap_RegisterAnim(e, c);
}

// Slot 0 set up and playing: the end of attaching a controller.
void startSlot0(AnimController* c) {
    // With no map found, animmap_LinkController gets null and creates one.
    if (!c->slots) animmap_LinkController(animmap_FindMapOfController(c), c);
    if (!c->slots) return;
    if (!c->slots[0]) registerFallback(c);
    AnimEntry* e0 = c->slots[0];
    // The player is reset first, because the skeleton and the animation set next are part of its
    // state.
    bone_ResetPlayer(&c->player);
    BonesFile* b0 = e0 ? e0->bones : nullptr;
    bone_SetOverrideSkeleton(&c->player, b0);
    bone_SetAnimation(&c->player, 1, b0, BONE_OWN_FLAGS);
    c->entry = e0;
    c->bones = b0;
    // After this an empty slot remains only if slot 0 itself could not be filled.
    for (i32 i = 1; i < ANIMMAP_SLOTS; ++i)
        if (!c->slots[i]) c->slots[i] = e0;
}

i32 animmap_ParseLine(DefTokens* t, i32) {
    if (!t || !t->count) return 1;
    // Token 1 is the slot name and token 2 the file; token 0 is not checked. Lines with an unknown
    // slot or no file are skipped.
    const i32 slot = animmap_NameToIndex(t->token[1]);
    if (slot < 0 || !t->token[2][0]) return 0;
    bool substituted;
    AnimEntry* e = animmap_FindOrLoadAnim(t->token[2], &substituted);
    if (!e) return 0;
    e->slot = slot;
    // Registers on the root's current controller, so animmap_LoadModelMap has to set that before
    // it reads the file.
    animmap_RegisterAnim(e, animmap_Root->current);
    return 0;
}

}  // namespace

i32 animmap_NameToIndex(const char* name) {
    fillSlotNames();
    if (!name || !name[0]) return -1;
    for (i32 i = 0; i < ANIMMAP_SLOTS; ++i)
        if (g_slotNames[i][0] && util_EqualNoCase(g_slotNames[i], name)) return i;
    return -1;
}

const char* animmap_SlotName(i32 slot) {
    fillSlotNames();
    return slot >= 0 && slot < ANIMMAP_SLOTS ? g_slotNames[slot] : "";
}

void animmap_Start() {
    // A second start keeps what is loaded and only sets the controllers back to slot 0.
    if (animmap_Root) {
        animmap_RestartAll();
        return;
    }
    if (bone_AllocBones(ANIMMAP_BONES, ANIMMAP_TICKS_PER_SECOND) != 0) return;
    AnimRoot* r = static_cast<AnimRoot*>(mem_GetMemGroupEx(sizeof(AnimRoot), 8, 0, "animmap.c ln:68", ANIMMAP_GROUP));
    if (!r) {
        bone_FreeBones();
        return;
    }
    memset(r, 0, sizeof *r);
    animmap_Root = r;
    r->fallback = bonefile_LoadBonesFile(kFallback);
    r->started = 1;
}

void animmap_Shutdown() {
    AnimRoot* r = animmap_Root;
    if (r) {
        for (AnimEntry* e = r->entries; e;) {
            AnimEntry* next = e->nextEntry;
            // Many entries can share the fallback's bones, so they are skipped here and freed once
            // at the end.
            if (e->bones && e->bones != r->fallback) bonefile_Free(e->bones);
            mem_FreeMem(e);
            e = next;
        }
        for (AnimMap* m = r->first; m;) {
            AnimMap* next = m->next;
            for (AnimController* c = m->first; c;) {
                AnimController* n = c->next;
                // The owner's pointer is cleared only if it still names this controller; it may
                // have been given another since.
                if (c->owner && c->owner->anim == c) c->owner->anim = nullptr;
                mem_FreeMem(c);
                c = n;
            }
            mem_FreeMem(m);
            m = next;
        }
        bonefile_Free(r->fallback);
        mem_FreeMem(r);
    }
    animmap_Root = nullptr;
    animmap_MotionFlags = 0;
    bone_FreeBones();
}

// Gives 1 for a map that is already loaded, 0 when there is no root, name, memory or file, and
// otherwise the result of the file reader.
i32 animmap_LoadModelMap(const char* model, u32 seed) {
    AnimRoot* r = animmap_Root;
    if (!r) return 0;
    char name[ANIMMAP_NAME];
    withExtension(name, model, ".adm");
    if (!name[0]) return 0;
    AnimMap* m = animmap_FindMap(name);
    if (m && m->first) {
        // This controller may already have an owner; animmap_AttachToObject then adds another one
        // to the same map.
        r->current = m->first;
        return 1;
    }
    AnimController* c = animmap_AllocController();
    if (!c) return 0;
    r->current = c;
    // Without the file the model gets a map holding the fallback. That map stays nameless, so the
    // next call looks for the file again.
    if (!file_ExistsEx(name)) {
        registerFallback(c);
        // Reached when no entry could be made: linking keeps the controller within reach of
        // animmap_Shutdown.
        if (!animmap_FindMapOfController(c)) animmap_LinkController(nullptr, c);
        return 0;
    }
    i32 result = util_LoadDefFile(name, animmap_ParseLine, seed);
    // The map was created by the first line that registered something, so it is found through the
    // controller.
    m = animmap_FindMapOfController(c);
    if (m) {
        // Naming the map is what lets later calls find it instead of reading the file again.
        snprintf(m->name, sizeof m->name, "%s", name);
        if (!m->slots[0]) registerFallback(c);
    } else {
        // Nothing registered: the controller still belongs to a (nameless) map.
        animmap_LinkController(nullptr, c);
    }
    return result;
}

void animmap_SetBoneRenderHooks(ModelHeader* model) {
    if (!model) return;
    // Four characters packed with the first in the top byte: 0x626F6E65.
    const u32 bone = u32('b') << 24 | u32('o') << 16 | u32('n') << 8 | u32('e');
    const i32 levels = model->lodCount < MODEL_LEVELS ? model->lodCount : MODEL_LEVELS;
    for (i32 i = 0; i < levels; ++i) model->drawType[i] = bone;
    // Handlers are looked up for the unused levels too, by the draw type those already had. The
    // hook is required by the call but not kept.
    for (i32 i = 0; i < MODEL_LEVELS; ++i) {
        ObjHookFn hook = nullptr;
        objtype_GetDrawHandlers(model->drawType[i], &model->drawHandler[i], &hook);
    }
    model->transformHandler = objtype_GetTransformHandler(model->drawType[0]);
}

void animmap_AttachToObject(dcb* o) {
    AnimRoot* r = animmap_Root;
    if (!r || !o) return;
    AnimController* c = r->current;
    if (!c) {
        c = animmap_AllocController();
        if (!c) return;
        animmap_LinkController(nullptr, c);
    } else if (c->owner) {
        // The current controller is taken: a second one on the same map shares its slots but has
        // its own player, so two objects can be at different frames.
        AnimController* k = animmap_AllocController();
        if (!k) return;
        animmap_LinkController(animmap_FindMapOfController(c), k);
        c = k;
    }
    c->owner = o;
    o->anim = c;
    startSlot0(c);
    // Drops a request left from before, which would otherwise switch the slot once slot 0 ends.
    o->animRequest = 0;
}

// For playing animations without an object: the controller has no owner and gets a map of its own,
// so slots loaded into it affect no other controller.
AnimController* animmap_NewController() {
    if (!animmap_Root) return nullptr;
    AnimController* c = animmap_AllocController();
    if (!c) return nullptr;
    animmap_LinkController(nullptr, c);
    animmap_LoadSlot(c, kFallback, 0);
    startSlot0(c);
    return c;
}

// Returns 1 only if the named file is in the slot. On 0 the slot may still have changed, because a
// file that cannot be loaded puts the fallback there.
i32 animmap_LoadSlot(AnimController* c, const char* file, i32 slot) {
    if (!animmap_Root || !c || slot < 0 || slot >= ANIMMAP_SLOTS) return 0;
    bool substituted;
    AnimEntry* e = animmap_FindOrLoadAnim(file, &substituted);
    if (!e) return 0;
    e->slot = slot;
    animmap_RegisterAnim(e, c);
    // Slot 0 starts at once and without a blend; other slots wait until they are selected.
    if (slot == 0) {
        bone_SetOverrideSkeleton(&c->player, e->bones);
        bone_SetAnimation(&c->player, 1, e->bones, BONE_OWN_FLAGS);
        c->entry = e;
        c->bones = e->bones;
    }
    return substituted ? 0 : 1;
}

AnimEntry* animmap_GetSlot(AnimController* c, i32 slot) {
    if (!animmap_Root || !c || !c->slots || slot < 0 || slot >= ANIMMAP_SLOTS) return nullptr;
    return c->slots[slot];
}

void animmap_RestartAll() {
    if (!animmap_Root) return;
    for (AnimMap* m = animmap_Root->first; m; m = m->next)
        for (AnimController* c = m->first; c; c = c->next) {
            // Goes back to slot 0, whatever slot was playing.
            AnimEntry* e0 = c->slots ? c->slots[0] : nullptr;
            bone_SetAnimation(&c->player, 1, e0 ? e0->bones : nullptr, BONE_OWN_FLAGS);
        }
}

void animmap_StepController(AnimController* c) {
    if (c) bone_Advance(&c->player);
}

namespace {

i32 truncFix(f32 v) {
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31; from there on the result saturates, since the
    // cast would be undefined beyond the range. NaN has already become 0.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<i32>(v);
}

}  // namespace

void animmap_UpdateObjectMotion(i32* step, AnimController* c, dcb* o) {
    // Cleared before the checks, so a caller that adds the step gets no movement when there is no
    // controller or object.
    if (step) step[0] = step[1] = step[2] = 0;
    if (!c || !o) return;
    // The playing slot changes by a blend.
    if (c->slots && o->animSlot >= 0 && o->animSlot < ANIMMAP_SLOTS) {
        AnimEntry* e = c->slots[o->animSlot];
        // Compares entries, not slot numbers: moving between two slots that hold the same entry
        // does not restart it.
        if (e && e != c->entry) {
            bone_BlendToAnimation(&c->player, e->bones, ANIMMAP_BLEND_TICKS, BONE_OWN_FLAGS);
            c->entry = e;
            c->bones = e->bones;
        }
    }
    // A requested slot waits for the playing animation's end.
    if (o->animRequest > 0) {
        BoneChannelState* ch = bone_ActiveChannel(&c->player);
        if (bone_IsFinished(ch)) {
            // The blend check above has already run, so the new slot starts to blend at the next
            // update.
            o->animSlot = o->animRequest;
            o->animRequest = 0;
            bone_SetDefaultFrame(ch);
        } else {
            bone_ClearFrame(ch);
        }
    }
    // Comes after the slot choice, so that the motion read below already includes a blend begun in
    // this update.
    bone_Advance(&c->player);
    BoneMotion m;
    bone_GetFrameMotion(&c->player, &m);
    const f32 f0 = m.f0 * 0.30855f, f8 = m.f8 * 0.30855f, f12 = m.f12 * 0.30855f;
    i32 sine, cosine;
    fx_SinCos(o->place.yaw, &sine, &cosine);
    // Widened to 64 bits because the products with sine and cosine do not fit in 32.
    const i64 a = truncFix(f8 * 65536.0f), b = truncFix(f0 * 65536.0f);
    if (step) {
        // Turns the pair (a, b) by the object's yaw; the vertical part needs no turning. Each
        // product is shifted before the two are combined and the result is then halved, so merging
        // the shifts would change the lowest bits.
        step[0] = static_cast<i32>((((a * cosine) >> 22) - ((sine * b) >> 22)) >> 1);
        step[1] = static_cast<i32>((((b * cosine) >> 22) + ((sine * a) >> 22)) >> 1);
        step[2] = truncFix(f12 * 65536.0f);
    }
    animmap_MotionFlags = m.word;
}

void animmap_GetRootOffsetXY(const dcb* o, i32* x, i32* y) {
    BoneMotion m{};
    if (o && o->anim) bone_GetFrameMotion(&o->anim->player, &m);
    // 20221.133 is 0.30855 * 65536, the scale used for the motion step joined with the 16.16
    // conversion. Without a controller both results are 0.
    if (x) *x = truncFix(m.f16 * 20221.133f);
    if (y) *y = truncFix(m.f12 * -20221.133f);
}

namespace {

// Step 1 and 2 of the skin matrices: the bones that drive a skin matrix, in the
// renderer's axes, at the matrix numbers their records give.
i32 skinBones(AnimController* c, FloatMatrix* out) {
    // Static, so a call overwrites the matrices of the one before and two calls must not overlap.
    static FloatMatrix work[ANIMMAP_BONES];
    const i32 n = bone_GetBoneMatrices(&c->player, work, ANIMMAP_BONES);
    const BonesFile* f = c->bones;
    if (!f) return 0;
    i32 count = 0;
    // The skeleton that was posed and the file in c->bones may differ in size; the smaller count
    // keeps both arrays in range.
    const u32 bones = f->boneCount < static_cast<u32>(n) ? f->boneCount : static_cast<u32>(n);
    for (u32 i = 0; i < bones; ++i) {
        const u32 skin = f->bones[i].skin;
        if (!(skin & BONEFILE_SKINNED)) continue;
        // The top byte is the matrix number, so bones may fill out in any order, and matrices that
        // no bone names are left as the caller had them.
        const u32 k = skin >> 24;
        if (k >= static_cast<u32>(ANIMMAP_SKIN_MATRICES)) continue;
        const FloatMatrix& m = work[i];
        FloatMatrix& o = out[k];
        // The rotation is transposed and its x axis flipped: the terms mixing x with y or z change
        // sign, while the x-x term is negated twice and stays. The translation row is copied as it
        // is.
        o.m[0][0] = m.m[0][0];
        o.m[0][1] = -m.m[1][0];
        o.m[0][2] = -m.m[2][0];
        o.m[0][3] = 0.0f;
        o.m[1][0] = -m.m[0][1];
        o.m[1][1] = m.m[1][1];
        o.m[1][2] = m.m[2][1];
        o.m[1][3] = 0.0f;
        o.m[2][0] = -m.m[0][2];
        o.m[2][1] = m.m[1][2];
        o.m[2][2] = m.m[2][2];
        o.m[2][3] = 0.0f;
        o.m[3][0] = m.m[3][0];
        o.m[3][1] = m.m[3][1];
        o.m[3][2] = m.m[3][2];
        o.m[3][3] = 1.0f;
        ++count;
    }
    return count;
}

// out[j] = translation(-p) x out[j]; for j above 0 its translation gains v carried by B.
// B is taken as it was before this part's own change.
void placePart(FloatMatrix* out, i32 j, const f32* p, const f32* v, const FloatMatrix b) {
    // b is a copy because it can be the same matrix as out[j], which the next lines change.
    FloatMatrix t;
    fmat_Translation(&t, -p[0], -p[1], -p[2]);
    out[j] = *fmat_Multiply(&t, &out[j]);
    if (j == 0) return;
    // v goes through b as a row vector: with no rotation, a translation of (0,0,5) and v =
    // (1,0,0), the gain is (1,0,5).
    for (int k = 0; k < 3; ++k)
        out[j].m[3][k] += v[0] * b.m[0][k] + v[1] * b.m[1][k] + v[2] * b.m[2][k] + b.m[3][k];
}

}  // namespace

// Returns the number of bones written, not the number of parts. Without a model the matrices stay
// as skinBones made them.
i32 animmap_BuildSkinMatrices(AnimController* c, FloatMatrix* out, const CModel* model) {
    if (!c || !out) return 0;
    const i32 count = skinBones(c, out);
    if (!model || !model->parts) return count;
    const f32 s = 1.0f / 65536.0f;
    const i32 parts = model->partCount < ANIMMAP_SKIN_MATRICES ? model->partCount : ANIMMAP_SKIN_MATRICES;
    // Goes upward in place, so a part whose node has a lower number uses that node's matrix after
    // its own placement.
    for (i32 j = 0; j < parts; ++j) {
        const i32 b = model->parts[j].node;
        if (b < 0 || b >= parts) continue;
        // Graphics axes: x = -world y, y = world z, z = world x.
        const i32* pb = model->parts[b].pivot;
        const i32* pj = model->parts[j].pivot;
        // A node pivot of (65536, 131072, 0) becomes (-2, 0, 1). The part is moved back by its
        // node's pivot; its own pivot, v, is then carried by the node's matrix.
        const f32 p[3] = {-(pb[1] * s), pb[2] * s, pb[0] * s};
        const f32 v[3] = {-(pj[1] * s), pj[2] * s, pj[0] * s};
        placePart(out, j, p, v, out[b]);
    }
    return count;
}

i32 animmap_BuildSkinMatricesFloat(AnimController* c, FloatMatrix* out, const RModel* level) {
    if (!c || !out) return 0;
    const i32 count = skinBones(c, out);
    for (i32 j = 0; level && j < ANIMMAP_SKIN_MATRICES; ++j) {
        f32 p[3];
        i32 b = -1;
        // The first group without a pivot ends the loop, while a group with a node out of range is
        // merely skipped.
        if (!model_GetGroupPivot(level, j, p, &b)) break;
        if (b < 0 || b >= ANIMMAP_SKIN_MATRICES) continue;
        // One pivot serves as both p and v, taken as it comes without scaling or swapping axes.
        placePart(out, j, p, p, out[b]);
    }
    return count;
}

// Flag 3 sets 0x4; numbers outside 1 to 6 are ignored. The bit lasts until the next
// animmap_UpdateObjectMotion replaces the word.
void animmap_SetMotionFlag(i32 n) {
    if (n >= 1 && n <= 6) animmap_MotionFlags |= 1u << (n - 1);
}
