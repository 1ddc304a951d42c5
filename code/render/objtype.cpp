/*
 * Draws world objects and gives their part matrices for hit tests, choosing the functions by a
 * four-character type tag. A draw function turns the object's placement into one float matrix per
 * model node in objtype_NodeMatrices, sets model variables and animation channels, then hands the
 * level to the renderer. A transform function does the same job for a collision model, in fixed
 * point, in objtype_Transforms. These arrays, the r3d model variables and the channels are shared
 * by all objects, so each result has to be used before the next call, and values must be set
 * before the draw that reads them.
 */
#include "render/objtype.h"

#include <cmath>
#include <cstring>

#include "cockpit/cockpit_hooks.h"
#include "core/fx.h"
#include "render/animchan.h"
#include "render/m3di.h"
#include "render/r3ddraw.h"
#include "render/r3dnode.h"
#include "render/r3dstate.h"
#include "render/scenewash.h"
#include "audio/mixer.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "units/animmap.h"
#include "units/cveh.h"
#include "units/vehicle.h"
#include "world/dcb.h"
#include "world/door.h"
#include "world/itemdef.h"
#include "world/mission.h"
#include "world/objbehav.h"

// Scratch matrices for the level being drawn. Each draw refills them, an attachment's draw
// included, so a matrix needed after a nested draw has to be kept elsewhere.
FloatMatrix objtype_NodeMatrices[R3D_NODE_MATRICES];
// The table the transform functions return. Element 15 of an entry is no part of the matrix here:
// 0 means the part is present, 1 that it is hidden.
FixMatrix objtype_Transforms[OBJTYPE_TRANSFORMS];
// One entry more than the organic chain holds, for a tree's extra node.
FloatMatrix objtype_OrganicNodes[OBJTYPE_ORGANIC_NODES];
// Both counters are shared by all soldiers or all mounted weapons, so with several on screen each
// one drawn takes the next frame.
i32 objtype_OrganicWeaponCounter;
i32 objtype_FlashCounter;
FixMatrix objtype_FixedMatrixA;
FixMatrix objtype_FixedMatrixB;

namespace {

constexpr i32 CH_TALK = 11;
// First of up to 16 consecutive channels, 13 to 28, one for each door of an object.
constexpr i32 CH_DOOR_00 = 13;
constexpr i32 CH_VEHICLE_WHEELS = 47;
constexpr i32 CH_VEHICLE_STEERING = 48;

// Object flags the draw reads: a soldier carrying its team's flag, the alternate display,
// and a round fired this frame from the first and second muzzle.
constexpr u32 FLAG_TEAM_FLAG = 0x10;
constexpr u32 FLAG_ALT_DISPLAY = 0x20;
constexpr u32 FLAG_MUZZLE0 = 0x800;
constexpr u32 FLAG_MUZZLE1 = 0x1000;
// The carried flags' item types.
constexpr i32 FLAG_TYPE_TEAM1 = 4093;
constexpr i32 FLAG_TYPE_TEAM2 = 4091;
constexpr i32 FLAG_TYPE_NEUTRAL = 4095;

// A null level counts as no nodes, and the result is held within 0 to OBJTYPE_NODE_MATRICES, so
// loops that use it stay inside objtype_NodeMatrices.
inline i32 nodeCount(const RModel* level) {
    const i32 n = level ? level->partCount : 0;
    return n < 0 ? 0 : n > OBJTYPE_NODE_MATRICES ? OBJTYPE_NODE_MATRICES : n;
}

// The object's own scale wins over its definition's; 0 means that neither sets one and the
// unscaled matrix is to be built.
inline i32 scaleOf(const dcb* o) { return o->scale ? o->scale : o->def && o->def->scale ? o->def->scale : 0; }

// Picks the animation frame from the game tick, so all objects with the same period and count run
// in step. With a period of 4 and 3 frames, tick 22 gives 22 / 4 = 5, and 5 % 3 = frame 2. A zero
// period or count leaves the variable as it was and avoids a division by zero.
void frameSelect(const RModel* level) {
    if (level->framePeriod != 0 && level->frameCount > 0)
        r3d.modelVar[1] = static_cast<i32>((gameloop_GameTick / static_cast<u32>(static_cast<u16>(level->framePeriod))) %
                                           static_cast<u32>(level->frameCount));
}

// Puts each node at the same matrix, for models whose parts do not move by themselves; callers
// then change single nodes. The count is limited again after `extra` is added, since the sum could
// pass the end of the array.
void fillNodes(const RModel* level, const FloatMatrix& w, i32 extra = 0) {
    i32 n = nodeCount(level) + extra;
    if (n > OBJTYPE_NODE_MATRICES) n = OBJTYPE_NODE_MATRICES;
    for (i32 i = 0; i < n; ++i) objtype_NodeMatrices[i] = w;
}

// Fills one entry per collision part, and one entry even without a model, so entry 0 can be read
// after the call. Element 15 is cleared before the copying, which marks every part as present.
void fillEntries(const CModel* model, const FixMatrix& m) {
    i32 n = model && model->partCount > 0 ? model->partCount : 1;
    if (n > OBJTYPE_TRANSFORMS) n = OBJTYPE_TRANSFORMS;
    objtype_Transforms[0] = m;
    objtype_Transforms[0].m[15] = 0;
    for (i32 i = 1; i < n; ++i) objtype_Transforms[i] = objtype_Transforms[0];
}

void plainOrSkinned(RModel* level, FloatMatrix* nodes) {
    if (level->flags & RMODEL_SKINNED) r3d_DrawSkinnedObject(level, nodes);
    else r3d_DrawObject(level, nodes);
}

// Run after a draw that set model variables; otherwise the next model would take over this one's
// frame or skin.
void clearVars() { r3d.modelVar[1] = r3d.modelVar[2] = r3d.modelVar[3] = 0; }

// The camera's own soldier in the cockpit view: its body is not drawn.
bool firstPerson(const dcb* o) { return o == chasecam_State.target && chasecam_State.mode == 0; }

FloatMatrix placementFloat(const dcb* o) {
    FloatMatrix m;
    fmat_FromPlacement(&m, &o->place);
    return m;
}

// Scale is used only on request and when it is not 0; a zero scale handed on would flatten the
// object.
FixMatrix placementFix(const dcb* o, bool scaled) {
    FixMatrix m;
    const i32 s = scaled ? scaleOf(o) : 0;
    if (s) fxmat_FromPlacementScaled(&m, &o->place, s);
    else fxmat_FromPlacement(&m, &o->place);
    return m;
}

// The object's own fixed matrix, rebuilt from its placement unless it is fixed.
const FixMatrix& objectMatrix(dcb* o, bool scaled) {
    // A fixed object keeps the matrix it has, and `scaled` then has no effect. Otherwise the
    // matrix is rewritten inside the object, just the twelve elements of rotation and translation,
    // and the reference returned points at that storage.
    if (!(o->flags & DCB_MATRIX_FIXED)) {
        FixMatrix m = placementFix(o, scaled);
        for (i32 i = 0; i < 12; ++i) o->matrix.m[i] = m.m[i];
    }
    return o->matrix;
}

// Changes axes as well as number format: float axes 0, 1, 2 are fixed axes -y, z, x. Rotation is
// scaled by 2^22 and translation by 2^16, and the translation moves from row 3 to elements 3, 7
// and 11. A float translation of (1, 2, 3) thus gives element 7 = -65536, element 11 = 131072 and
// element 3 = 196608. The memset leaves element 15 at 0, so the part counts as present.
FixMatrix toFix(const FloatMatrix& m) {
    const i32 map[3] = {1, 2, 0};
    const f32 sign[3] = {-1.0f, 1.0f, 1.0f};
    FixMatrix f;
    memset(&f, 0, sizeof f);
    for (i32 gi = 0; gi < 3; ++gi)
        for (i32 gj = 0; gj < 3; ++gj)
            f.m[map[gj] * 4 + map[gi]] = static_cast<i32>(sign[gi] * sign[gj] * m.m[gi][gj] * 4194304.0f);
    for (i32 gj = 0; gj < 3; ++gj) f.m[map[gj] * 4 + 3] = static_cast<i32>(sign[gj] * m.m[3][gj] * 65536.0f);
    return f;
}

FloatMatrix translation(f32 x, f32 y, f32 z) {
    FloatMatrix t;
    fmat_Translation(&t, x, y, z);
    return t;
}

FloatMatrix rotation(i32 axis, u32 angle) {
    i32 s, c;
    fx_SinCos(angle, &s, &c);
    FloatMatrix r;
    fmat_AxisRotationFix(&r, axis, c, s);
    return r;
}

// Float matrices hold their translation in row 3, so the left factor acts first:
// mul(translation(-p), rotation) brings the pivot to the origin before turning. Swapping the
// factors would turn about the wrong point.
FloatMatrix mul(const FloatMatrix& a, const FloatMatrix& b) { return *fmat_MultiplyFull(&a, &b); }

// Where the parent's matrix carries a node's pivot.
void carriedPivot(const f32* pivot, const FloatMatrix& parent, f32* out) {
    const f32 p[3] = {pivot[0], pivot[1], pivot[2]};
    fmat_TransformPoint(&parent, p, out);
}

// Marks a node as not to be drawn. It has to follow fillNodes, which would overwrite the mark.
inline void hide(FloatMatrix* m) { m->m[3][3] = 0.0f; }

// The operator aiming a mounted weapon: counted only while its own link points back.
dcb* operatorOf(dcb* o) {
    // This also changes the object: a link that is not returned is cleared, so later reads of
    // o->linked see either null or an operator that points back.
    dcb* op = o->linked;
    if (op && op->linked != o) {
        o->linked = nullptr;
        op = nullptr;
    }
    return op;
}

void doorChannels(const dcb* o) {
    if (!o->def) return;
    const i32 count = static_cast<i8>(o->def->cls.door.count);
    // Door k of the object goes to channel 13 + k - 1, at most 16 of them. With firstDoor 40 and a
    // count of 2, records 40 and 41 fill channels 13 and 14. The index is computed in 64 bits so
    // that a huge firstDoor cannot wrap round into the table.
    for (i32 k = 1; k <= count && k <= 16; ++k) {
        const i64 index = static_cast<i64>(static_cast<i32>(o->firstDoor)) + k - 1;
        // A door index outside the table leaves its channel.
        if (index < 0 || index >= DOOR_RECORDS) continue;
        animchan_Values[CH_DOOR_00 + k - 1] = door_Records[index].opening;
    }
}

}  // namespace

// --- tables ---

const ObjTypeHandlers objtype_UnitTable[OBJTYPE_UNIT_ROWS] = {
    // The helicopters and vehicles bring their own rows (the vehicle table, searched
    // first); the foliage clusters draw with theirs.
    {objtype_Tag("kstn"), objtype_DrawGeneric, objtype_NoHook, objtype_TransformGeneric},
    {objtype_Tag("chel"), objtype_DrawGeneric, objtype_NoHook, objtype_TransformGeneric},
    {objtype_Tag("cveh"), objtype_DrawGeneric, objtype_NoHook, objtype_TransformGeneric},
    {objtype_Tag("tgrp"), tgrp_Draw, objtype_EmptyHook, tgrp_Transform},
};

// The first row with a matching tag is taken, and row 0 also serves tags found nowhere, so the
// generic row has to stay at the top.
const ObjTypeHandlers objtype_Table[OBJTYPE_ROWS] = {
    {objtype_Tag("gnrc"), objtype_DrawGeneric, objtype_NoHook, objtype_TransformGeneric},
    {objtype_Tag("bldg"), objtype_DrawBuilding, objtype_NoHook, objtype_TransformBuilding},
    {objtype_Tag("ewpn"), objtype_DrawMountedWeapon, objtype_NoHook, objtype_TransformMountedWeapon},
    {objtype_Tag("gnrc"), objtype_DrawGeneric, objtype_NoHook, objtype_TransformGeneric},
    // A soldier's parts are hit through world matrices: the generic transform gives them
    // (the chain's identity entries would put every part at the origin).
    {objtype_Tag("org0"), objtype_DrawOrganic, objtype_NoHook, objtype_TransformGeneric},
    {objtype_Tag("pung"), objtype_DrawTrap, objtype_NoHook, objtype_TransformTrap},
    {objtype_Tag("pwp0"), objtype_DrawPowerup, objtype_NoHook, objtype_TransformNone},
    {objtype_Tag("door"), objtype_DrawDoor, objtype_NoHook, objtype_TransformDoor},
    {objtype_Tag("tree"), objtype_DrawTree, objtype_NoHook, objtype_TransformTree},
    {objtype_Tag("bone"), objtype_DrawBoned, objtype_NoHook, objtype_TransformBoned},
    {objtype_Tag("veh0"), objtype_DrawVehicle, objtype_NoHook, objtype_TransformVehicle},
};

namespace {
// Looks through the unit rows before the general ones and never fails: an unknown tag gets the
// generic row. The reference is to a constant table and stays valid.
const ObjTypeHandlers& rowOf(u32 tag) {
    for (const ObjTypeHandlers& r : objtype_UnitTable)
        if (r.tag == tag) return r;
    for (const ObjTypeHandlers& r : objtype_Table)
        if (r.tag == tag) return r;
    return objtype_Table[0];
}
}  // namespace

// The unit types' own rows (the helicopter, computer helicopters and vehicles) come
// first; every other tag takes this table's row.
void objtype_GetDrawHandlers(u32 tag, ObjDrawFn* draw, ObjHookFn* hook) {
    // Either output pointer may be null when the caller wants just the other function.
    if (const VehicleDrawRow* v = vehicle_FindDrawRow(tag)) {
        if (draw) *draw = v->draw;
        if (hook) *hook = v->hook;
        return;
    }
    const ObjTypeHandlers& r = rowOf(tag);
    if (draw) *draw = r.draw;
    if (hook) *hook = r.hook;
}

// Searches in the same order as objtype_GetDrawHandlers, so an object's picture and its hit
// matrices come from the same row.
ObjTransformFn objtype_GetTransformHandler(u32 tag) {
    if (const VehicleDrawRow* v = vehicle_FindDrawRow(tag)) return v->transform;
    return rowOf(tag).transform;
}

// The position is zero, so the result is a pure rotation. It has to run before
// objtype_FixedMatrixA is used, which holds zeros until then.
void objtype_InitFixedMatrixA() {
    const Placement p = {0, 0, 0, 0xEAAB0000u, 0xD1C80000u, 0xEAAB0000u};
    fxmat_FromPlacement(&objtype_FixedMatrixA, &p);
}

void objtype_InitFixedMatrixB() {
    const Placement p = {0, 0, 0, 0x80000000u, 0xEE390000u, 0xF5560000u};
    fxmat_FromPlacement(&objtype_FixedMatrixB, &p);
}

void objtype_NoHook(dcb*) {}
void objtype_EmptyHook(dcb*) {}
i32 objtype_DrawNothing(RModel*, u32, dcb*, i32) { return 0; }
// Powerups use this through the table, so whoever calls a transform handler must accept null as an
// answer.
FixMatrix* objtype_TransformNone(CModel*, dcb*, u32) { return nullptr; }

// --- generic ---

i32 objtype_DrawGeneric(RModel* level, u32, dcb* o, i32) {
    // Draw functions return 0 when nothing was drawn and 1 otherwise. The object's aim values are
    // passed on before the draw so that the model's moving parts can follow them.
    if (!level || !o) return 0;
    objbehav_AimToCtrlRegs(o);
    frameSelect(level);
    fillNodes(level, placementFloat(o));
    plainOrSkinned(level, objtype_NodeMatrices);
    clearVars();
    return 1;
}

// The same matrix serves every part. Without an object the table comes back as the previous call
// left it, so the contents then mean nothing for this object.
FixMatrix* objtype_TransformGeneric(CModel* model, dcb* o, u32) {
    if (!o) return objtype_Transforms;
    fillEntries(model, objectMatrix(o, true));
    return objtype_Transforms;
}

// --- building ---

i32 objtype_DrawBuilding(RModel* level, u32, dcb* o, i32) {
    if (!level || !o) return 0;
    frameSelect(level);
    // A piece broken off at a collision node turns about that node, which sits at the
    // object's position; a node index the collision model does not have draws it whole.
    const CModel* cm = o->model ? o->model->cmodel : nullptr;
    // Node 0 never counts as broken off, since 0 also means that nothing is broken.
    if (o->breakNode > 0 && cm && cm->parts && o->breakNode < cm->partCount) {
        const i32* q = cm->parts[o->breakNode].pivot;
        FloatMatrix placed;
        const i32 scale = scaleOf(o);
        if (scale) fmat_FromPlacementScaled(&placed, &o->place, scale);
        else fmat_FromPlacement(&placed, &o->place);
        const f32 k = 1.0f / 65536.0f;
        // Moves the node's pivot to the origin before placing the piece. The pivot is in 16.16 on
        // the fixed axes, so it is divided by 65536 and reordered: (65536, 0, 131072) is the float
        // point (0, 2, 1), and its negative (0, -2, -1) is the shift.
        fillNodes(level, mul(translation(q[1] * k, -q[2] * k, -q[0] * k), placed));
    } else {
        fillNodes(level, placementFloat(o));
    }
    // One bit hides one node; with 32 bits in the word, node 32 answers to bit 0 again. This comes
    // after the filling above, which would undo the marks.
    const i32 n = nodeCount(level);
    for (i32 i = 0; i < n; ++i)
        if (o->hiddenNodes[0] & (1u << (i & 31))) hide(&objtype_NodeMatrices[i]);
    r3d_DrawObject(level, objtype_NodeMatrices);
    clearVars();
    return 1;
}

FixMatrix* objtype_TransformBuilding(CModel* model, dcb* o, u32) {
    if (!o) return objtype_Transforms;
    const FixMatrix& m = objectMatrix(o, false);
    i32 n = model && model->partCount > 0 ? model->partCount : 1;
    if (n > OBJTYPE_TRANSFORMS) n = OBJTYPE_TRANSFORMS;
    // Hidden parts keep their matrix and are marked in element 15, by the same bits the draw uses.
    // Entry 0 stays present even when bit 0 is set.
    for (i32 i = 0; i < n; ++i) {
        objtype_Transforms[i] = m;
        objtype_Transforms[i].m[15] = i >= 1 && (o->hiddenNodes[0] & (1u << (i & 31))) ? 1 : 0;
    }
    return objtype_Transforms;
}

// --- mounted weapon ---

i32 objtype_DrawMountedWeapon(RModel* level, u32, dcb* o, i32) {
    if (!level || !o) return 0;
    FloatMatrix base;
    if (o->scale) fmat_FromPlacementScaled(&base, &o->place, o->scale);
    else fmat_FromPlacement(&base, &o->place);
    // Node 0 is the mount, node 1 the moving gun and node 2 its flash. All three start at the
    // mount's matrix, which is where they stay when nobody operates the weapon.
    objtype_NodeMatrices[0] = objtype_NodeMatrices[1] = objtype_NodeMatrices[2] = base;
    if (dcb* op = operatorOf(o)) {
        f32 p[3] = {0, 0, 0};
        const ModelHeader* h = o->model;
        // The gun turns about the model's first point, converted from 16.16 and from the fixed
        // axes to the float ones. A model without points turns about its origin.
        if (h && h->pointCount > 0 && h->points) {
            p[0] = -static_cast<f32>(h->points[0].y) / 65536.0f;
            p[1] = static_cast<f32>(h->points[0].z) / 65536.0f;
            p[2] = static_cast<f32>(h->points[0].x) / 65536.0f;
        }
        // Shift the pivot to the origin, pitch, yaw, shift back, then place with the mount. The
        // yaw is relative, because the base matrix already holds the mount's own. Unsigned
        // subtraction wraps correctly: operator 0x10000000 and mount 0xF0000000 give 0x20000000.
        FloatMatrix r = mul(translation(-p[0], -p[1], -p[2]), rotation(1, op->place.pitch));
        r = mul(r, rotation(2, op->place.yaw - o->place.yaw));
        r = mul(r, translation(p[0], p[1], p[2]));
        objtype_NodeMatrices[1] = objtype_NodeMatrices[2] = mul(r, base);
    }
    // The muzzle flash shows only in a frame its operator fired, stepping through its
    // three frames.
    const dcb* op = o->linked;
    // operatorOf has already cleared a stale link, so the one read here is null or good. The
    // counter runs 1, 2, 3, 1 and holds its value between shots.
    if (op && (op->flags & FLAG_MUZZLE0)) objtype_FlashCounter = objtype_FlashCounter >= 3 ? 1 : objtype_FlashCounter + 1;
    else hide(&objtype_NodeMatrices[2]);
    r3d.modelVar[1] = objtype_FlashCounter;
    r3d_DrawObject(level, objtype_NodeMatrices);
    clearVars();
    return 1;
}

FixMatrix* objtype_TransformMountedWeapon(CModel* model, dcb* o, u32) {
    if (!o) return objtype_Transforms;
    // Built locally and without scale; unlike objectMatrix this leaves the matrix stored in the
    // object alone.
    const FixMatrix base = placementFix(o, false);
    dcb* op = operatorOf(o);
    if (!op) {
        fillEntries(model, base);
        return objtype_Transforms;
    }
    objtype_Transforms[0] = base;
    objtype_Transforms[0].m[15] = 0;
    i32 p[3] = {0, 0, 0};
    if (model && model->partCount > 0 && o->model && o->model->pointCount > 0 && o->model->points)
        p[0] = o->model->points[0].x, p[1] = o->model->points[0].y, p[2] = o->model->points[0].z;
    Placement turn = {0, 0, 0, op->place.yaw - o->place.yaw, op->place.pitch, 0};
    FixMatrix r, t, a;
    fxmat_FromPlacement(&r, &turn);
    fxmat_Translation(&t, -p[0], -p[1], -p[2]);
    fxmat_Multiply(&r, &t, &a);
    fxmat_Multiply(&base, &a, &objtype_Transforms[1]);
    objtype_Transforms[1].m[15] = 0;
    // Gun and flash move as one, so they share an entry.
    objtype_Transforms[2] = objtype_Transforms[1];
    return objtype_Transforms;
}

// --- organic ---

namespace {

// A model's level for a soldier's attachment: that index, or none when the model has
// fewer levels (or, with `lastWhenFewer`, its last level).
RModel* attachmentLevel(const ModelHeader* m, i32 index, bool lastWhenFewer) {
    if (!m || m->lodCount <= 0) return nullptr;
    // The level count is limited to the array's size before it is used as an index. With 3 levels,
    // index 4 gives null, or level 2 when `lastWhenFewer` is set. The level returned can itself be
    // null, so callers test it.
    const i32 count = m->lodCount < MODEL_LEVELS ? m->lodCount : MODEL_LEVELS;
    if (index < 0) index = 0;
    if (index >= count) {
        if (!lastWhenFewer) return nullptr;
        index = count - 1;
    }
    return m->level[index];
}

// The team skin of a human player's soldier in the team games (model variable 3).
i32 teamSkin(const dcb* o) {
    if (!GameSetup.networked || !(o->flags & DCB_HUMAN)) return 0;
    const u32 g = GameSetup.gameType;
    const i32 team = o->team;
    // The number of teams depends on the game type: four for 1, 2 and 9, two for 6, 7 and 8, none
    // otherwise. Teams count from 1 and skins from 0, so in type 6 team 2 gets skin 1, while team
    // 3 is out of range and gets skin 0.
    const i32 teams = g == 1 || g == 2 || g == 9 ? 4 : g == 6 || g == 7 || g == 8 ? 2 : 0;
    return team >= 1 && team <= teams ? team - 1 : 0;
}

// The item type of the flag a soldier carries, or 0.
i32 carriedFlagType(const dcb* o) {
    i32 type = 0;
    if (o->carriedItem && o->carriedItem->def) {
        const i32 t = o->carriedItem->def->typeId;
        if (t == FLAG_TYPE_TEAM1 || t == FLAG_TYPE_TEAM2 || t == FLAG_TYPE_NEUTRAL) type = t;
    }
    // The flag bit overrides the item found above. If the team is neither 1 nor 2 and the game
    // type is not 9, the item's type stands.
    if (o->flags & FLAG_TEAM_FLAG) {
        if (GameSetup.gameType == 9) type = FLAG_TYPE_NEUTRAL;
        else if (o->team == 1) type = FLAG_TYPE_TEAM1;
        else if (o->team == 2) type = FLAG_TYPE_TEAM2;
    }
    return type;
}

// Draws a level with every node at one matrix.
void drawAt(RModel* level, const FloatMatrix& m) {
    // Overwrites objtype_NodeMatrices, so a caller passes a matrix kept outside it when several
    // attachments follow one another.
    if (!level || nodeCount(level) <= 0) return;
    fillNodes(level, m);
    r3d_DrawObject(level, objtype_NodeMatrices);
}

}  // namespace

i32 objtype_DrawOrganic(RModel* level, u32, dcb* o, i32 levelIndex) {
    if (!level || !o) return 0;
    // The camera's own soldier in the cockpit view: only its alternate display draws.
    const bool own = firstPerson(o);
    r3d.modelVar[1] = static_cast<i32>(o->skinNumber);
    r3d.modelVar[3] = teamSkin(o);
    // The pitch is taken out of the body's matrix, which leaves the soldier upright, and is spread
    // over the nodes below instead.
    Placement flat = o->place;
    const u32 pitch = flat.pitch;
    flat.pitch = 0;
    FloatMatrix body;
    fmat_FromPlacement(&body, &flat);
    i32 n = nodeCount(level);
    if (n > OBJTYPE_ORGANIC_NODES) n = OBJTYPE_ORGANIC_NODES;
    // Read as signed, so that looking the other way gives negative shares and not huge positive
    // ones.
    const i32 p = static_cast<i32>(pitch);
    u32 working = 0;
    FloatMatrix chain[OBJTYPE_ORGANIC_NODES];
    for (i32 i = 0; i < n; ++i) {
        const MeshGroup& g = level->groups[i];
        // The bend adds up along the node order, and nodes after 2 keep the total. For p =
        // 0x10000000 node 1 gets 0x04000000 and node 2 a further 0x18000000, in all 0x1C000000.
        // For the same angle negative the shares are -0x04000000 and -0x0C000000, in all exactly
        // p.
        if (i == 1) working += static_cast<u32>(p / 4);
        else if (i == 2) working += static_cast<u32>(p >= 0 ? p / 2 * 3 : p / 4 * 3);
        // Turns the node about its own pivot, then sets that pivot where the parent has carried
        // it. A parent must come before its children in the list, since its matrix has to be
        // finished; with any other parent the node stays at its own pivot.
        FloatMatrix m = mul(translation(-g.pivot[0], -g.pivot[1], -g.pivot[2]), rotation(1, working));
        f32 at[3] = {g.pivot[0], g.pivot[1], g.pivot[2]};
        if (i > 0 && g.parent >= 0 && g.parent < i) carriedPivot(g.pivot, chain[g.parent], at);
        m.m[3][0] += at[0], m.m[3][1] += at[1], m.m[3][2] += at[2];
        chain[i] = m;
    }
    // Kept apart from objtype_NodeMatrices because the flag and the weapon below reuse that array
    // and still need the soldier's second and eighth nodes.
    for (i32 i = 0; i < n; ++i) objtype_OrganicNodes[i] = mul(chain[i], body);
    if (!own) {
        for (i32 i = 0; i < n; ++i) objtype_NodeMatrices[i] = objtype_OrganicNodes[i];
        if (level->flags & RMODEL_SKINNED) {
            r3d_DrawSkinnedObject(level, objtype_NodeMatrices);
        } else {
            // Without skinning, nodes from 15 on are not shown.
            for (i32 i = 15; i < n; ++i) hide(&objtype_NodeMatrices[i]);
            r3d_DrawObject(level, objtype_NodeMatrices);
        }
    }
    // Cleared before the attachments are drawn, so that the flag does not take the soldier's skin
    // number for its own variable.
    clearVars();
    // The flag it carries, held at its second node.
    if (!own && n > 1)
        if (const i32 type = carriedFlagType(o))
            if (const ItemDef* d = itemdef_Get(itemdef_FindByTypeId(type)))
                drawAt(attachmentLevel(d->model, levelIndex, false), objtype_OrganicNodes[1]);
    // The alternate display stands at the upright body matrix and replaces the weapon. It is drawn
    // for the camera's own soldier too.
    if (o->flags & FLAG_ALT_DISPLAY) {
        drawAt(attachmentLevel(dcb_AltDisplayModel(o), levelIndex, false), body);
        return 1;
    }
    // The weapon in its hand at the eighth node; its flash shows in a frame both muzzles
    // fired.
    if (!own && n > 7)
        if (RModel* w = attachmentLevel(o->weaponModel, levelIndex, false); w && nodeCount(w) > 0) {
            // Steps 0, 1, 2, 0 for each weapon drawn, whether or not it fired; the flash node is
            // hidden further down when there was no shot.
            objtype_OrganicWeaponCounter = objtype_OrganicWeaponCounter >= 2 ? 0 : objtype_OrganicWeaponCounter + 1;
            r3d.modelVar[1] = r3d.modelVar[2] = objtype_OrganicWeaponCounter;
            fillNodes(w, objtype_OrganicNodes[7]);
            if ((o->flags & (FLAG_MUZZLE0 | FLAG_MUZZLE1)) != (FLAG_MUZZLE0 | FLAG_MUZZLE1) && nodeCount(w) > 1)
                hide(&objtype_NodeMatrices[1]);
            r3d_DrawObject(w, objtype_NodeMatrices);
            clearVars();
        }
    return 1;
}

// All parts stay in model space, and the object is not looked at.
FixMatrix* objtype_TransformOrganic(CModel* model, dcb*, u32) {
    FixMatrix id;
    fxmat_Identity(&id);
    fillEntries(model, id);
    return objtype_Transforms;
}

// --- trap, powerup, vehicle ---

i32 objtype_DrawTrap(RModel* level, u32, dcb* o, i32) {
    if (!level || !o) return 0;
    // The model shows its bloodied state through variable 1.
    r3d.modelVar[1] = o->bloodied ? 1 : 0;
    fillNodes(level, placementFloat(o));
    r3d_DrawObject(level, objtype_NodeMatrices);
    clearVars();
    return 1;
}

FixMatrix* objtype_TransformTrap(CModel* model, dcb* o, u32) {
    if (o) fillEntries(model, placementFix(o, false));
    return objtype_Transforms;
}

i32 objtype_DrawPowerup(RModel* level, u32, dcb* o, i32) {
    if (!level || !o) return 0;
    // Sets no model variables, so there are none to clear afterwards.
    fillNodes(level, placementFloat(o));
    r3d_DrawObject(level, objtype_NodeMatrices);
    return 1;
}

i32 objtype_DrawVehicle(RModel* level, u32, dcb* o, i32) {
    if (!level || !o) return 0;
    fillNodes(level, placementFloat(o));
    // The top 16 bits of the phase become the channel value, so 0x80000000 gives 0x8000. The cast
    // to unsigned keeps the shift from filling in sign bits, which would make the channel
    // negative.
    animchan_Values[CH_VEHICLE_WHEELS] = static_cast<i32>(static_cast<u32>(veh_WheelPhase(o)) >> 16);
    const u32 steer = static_cast<u32>(veh_Steering(o)) >> 16;
    animchan_Values[CH_VEHICLE_STEERING] = static_cast<i32>(steer < 0x10000u ? steer : 0x10000u);
    r3d_DrawObject(level, objtype_NodeMatrices);
    return 1;
}

FixMatrix* objtype_TransformVehicle(CModel* model, dcb* o, u32) {
    if (o) fillEntries(model, placementFix(o, false));
    return objtype_Transforms;
}

// --- door ---

i32 objtype_DrawDoor(RModel* level, u32, dcb* o, i32) {
    if (!level || !o) return 0;
    frameSelect(level);
    fillNodes(level, placementFloat(o));
    // The channels are shared, so they are loaded for this door just before the draw; otherwise it
    // would open as far as the last one drawn.
    doorChannels(o);
    plainOrSkinned(level, objtype_NodeMatrices);
    clearVars();
    return 1;
}

FixMatrix* objtype_TransformDoor(CModel* model, dcb* o, u32) {
    if (!o) return objtype_Transforms;
    // The opening is worked out by the drawn model's animation, so the hit matrices come from
    // level 0. An object without that level gets its plain placement for all parts.
    RModel* level = o->model ? o->model->level[0] : nullptr;
    if (!level) {
        fillEntries(model, placementFix(o, false));
        return objtype_Transforms;
    }
    fillNodes(level, placementFloat(o));
    doorChannels(o);
    // Evaluates the nodes with the door channels just set, as the draw does. If no matrices come
    // back, the plain placement in objtype_NodeMatrices is used. Entries follow the level's nodes,
    // so these must be in the order of the collision parts.
    FloatMatrix* nodes = r3d_DrawObjectNodes(level, objtype_NodeMatrices, nullptr);
    const i32 n = nodeCount(level) < OBJTYPE_TRANSFORMS ? nodeCount(level) : OBJTYPE_TRANSFORMS;
    for (i32 i = 0; i < n; ++i) objtype_Transforms[i] = toFix(nodes ? nodes[i] : objtype_NodeMatrices[i]);
    return objtype_Transforms;
}

// --- tree ---

i32 objtype_DrawTree(RModel* level, u32, dcb* o, i32) {
    if (!level || !o) return 0;
    objbehav_AimToCtrlRegs(o);
    frameSelect(level);
    const FloatMatrix w = placementFloat(o);
    // Entries 0 .. node count: the crown's extra entry has room in the array.
    fillNodes(level, w, 1);
    // The wash is sampled two units above the tree's base, in 16.16.
    const i32 at[3] = {o->place.x, o->place.y, o->place.z + 0x20000};
    i32 s = 0, d[3] = {0, 0, 0};
    // The crown is node 1, so a model with a single node never sways.
    if (nodeCount(level) > 1 && scene_QueryWash(at, &s, d)) {
        auto clampw = [](i32 v) { return v < 0 ? 0 : v > 0x4000 ? 0x4000 : v; };
        const i32 s1 = s < 0xC000 ? s : 0xC000;
        // Stronger wash brings in further movements: each starts at its own threshold and is
        // capped at 0x4000. At s = 0x8000, a is 0x5000 cut to 0x4000, b is 0x2000 and c is 0.
        const i32 a = clampw(s - 0x3000), b = clampw(s - 0x6000), c = clampw(s - 0x9000);
        // The position shifts the phase, so trees standing apart do not sway in step. Wrapping is
        // harmless, since the angles below are taken modulo 2^32.
        const u32 t = static_cast<u32>((o->place.x >> 14) + (o->place.y >> 14) + (o->place.z >> 14)) + gameloop_GameTick;
        auto S = [](u32 angle) {
            i32 sn, cs;
            fx_SinCos(angle, &sn, &cs);
            return sn;
        };
        auto m16 = [](i32 u, i32 v) { return static_cast<i32>((static_cast<i64>(u) * v) >> 16); };
        // Five sines of different speeds are mixed so that the sway looks irregular. Each left
        // shift discards high bits of the tick, so under a steady wash the whole pattern repeats
        // every 256 ticks.
        const i32 sway = m16(S(7 * t << 25) >> 11, s1);
        const i32 ax = m16(S(11 * t << 24) >> 10, a);
        const i32 az = m16(S(t << 27) >> 10, b);
        const i32 ay2 = m16(S(5 * t << 24) >> 9, c);
        const i32 ay3 = m16(S(t << 25) >> 12, s);
        // Turns 16-bit angles into radians, with 0x10000 as a full turn.
        const f32 k = 6.283185307f / 65536.0f;
        const MeshGroup& g = level->groups[1];
        // The node's translation is taken out, because the crown is put in place by its pivot at
        // the end; left in, it would count twice.
        FloatMatrix rot = objtype_NodeMatrices[1];
        rot.m[3][0] = rot.m[3][1] = rot.m[3][2] = 0.0f;
        FloatMatrix r, m = translation(-g.pivot[0], -g.pivot[1], -g.pivot[2]);
        fmat_RotationY(&r, (sway + ay2 + ay3) * k);
        m = mul(m, r);
        fmat_RotationX(&r, ax * k);
        m = mul(m, r);
        fmat_RotationZ(&r, az * k);
        m = mul(m, r);
        m = mul(m, rot);
        // The turn about the pivot keeps its own translation: the crown's pivot is then
        // carried to where the trunk holds it, and leans away from the wash axis. The lean
        // is at most OBJTYPE_CROWN_LEAN units on the axis, so that the crown stays on the
        // top of its trunk; the push direction d is a unit vector in 16.16.
        f32 piv[3];
        carriedPivot(g.pivot, objtype_NodeMatrices[0], piv);
        // Includes the 1/65536 for the direction as well. At s = 0x10000 and a direction of
        // 0x10000 along one axis, the shift is exactly OBJTYPE_CROWN_LEAN units.
        const f32 lean = static_cast<f32>(s) / 65536.0f * OBJTYPE_CROWN_LEAN / 65536.0f;
        m.m[3][0] += piv[0] - static_cast<f32>(d[1]) * lean;
        m.m[3][1] += piv[1] + static_cast<f32>(d[2]) * lean;
        m.m[3][2] += piv[2] + static_cast<f32>(d[0]) * lean;
        objtype_NodeMatrices[1] = m;
    }
    plainOrSkinned(level, objtype_NodeMatrices);
    clearVars();
    return 1;
}

// Sway is left out: hits are tested against the tree at rest, scaled.
FixMatrix* objtype_TransformTree(CModel* model, dcb* o, u32) {
    if (o) fillEntries(model, placementFix(o, true));
    return objtype_Transforms;
}

// --- skeleton ---

void objtype_BendNode(FloatMatrix* nodes, u32 pitch, u32 yaw, const RModel* level, i32 n) {
    // The root and nodes outside the level are left alone.
    if (!level || n <= 0 || n >= nodeCount(level)) return;
    const MeshGroup& g = level->groups[n];
    FloatMatrix r = translation(-g.pivot[0], -g.pivot[1], -g.pivot[2]);
    if (pitch) r = mul(r, rotation(1, pitch));
    if (yaw) r = mul(r, rotation(2, yaw));
    FloatMatrix rot = nodes[n];
    // Keeps the node's present rotation and puts the bend before it. Position is then set from the
    // pivot as the parent's current matrix carries it, so a parent has to be bent before its
    // children; a call with zero angles still fixes the node to its parent.
    rot.m[3][0] = rot.m[3][1] = rot.m[3][2] = 0.0f;
    FloatMatrix m = mul(r, rot);
    f32 at[3] = {g.pivot[0], g.pivot[1], g.pivot[2]};
    const i32 parent = g.parent;
    if (parent >= 0 && parent < nodeCount(level) && parent != n) carriedPivot(g.pivot, nodes[parent], at);
    m.m[3][0] = at[0], m.m[3][1] = at[1], m.m[3][2] = at[2];
    nodes[n] = m;
}

i32 objtype_DrawBoned(RModel* level, u32, dcb* o, i32 levelIndex) {
    // In the cockpit view the weapon is skipped as well, since it is drawn further down.
    if (!level || !o || firstPerson(o)) return 0;
    FloatMatrix pose[ANIMMAP_SKIN_MATRICES];
    i32 n = nodeCount(level);
    if (n > OBJTYPE_BONE_NODES) n = OBJTYPE_BONE_NODES;
    i32 filled = o->anim ? animmap_BuildSkinMatricesFloat(o->anim, pose, level) : 0;
    if (filled < 0) filled = 0;
    if (filled > n) filled = n;
    // Nodes the animation does not supply, or all of them without one, stand in their rest pose.
    for (i32 i = filled; i < n; ++i) fmat_Identity(&pose[i]);
    // The body faces its smoothed heading; the chest leans by the pitch offset too.
    const u32 bodyYaw = o->smoothHeading;
    Placement body = o->place;
    body.yaw = bodyYaw;
    body.pitch = o->bodyPitch;
    FloatMatrix L, T;
    fmat_FromPlacement(&L, &body);
    body.pitch = o->bodyPitch + o->bodyPitchOffset;
    fmat_FromPlacement(&T, &body);
    i32 q = static_cast<i32>(o->place.pitch);
    // Limits the aim to an eighth of the 32-bit angle range either way, so 0x30000000 becomes
    // 0x20000000. The comparison is signed, so small downward angles are not mistaken for large
    // upward ones.
    if (q < static_cast<i32>(0xE0000000u)) q = static_cast<i32>(0xE0000000u);
    if (q > 0x20000000) q = 0x20000000;
    // The face moves with the mission script's voice.
    i32 talk = 0;
    if (o == mission_Speaker) {
        // A mixer level of 512 gives 0.5 and thus 32768 on the channel; from 1024 on the mouth is
        // fully open.
        const f32 v = static_cast<f32>(Mixer.level0.load(std::memory_order_relaxed)) / 1024.0f;
        talk = static_cast<i32>((v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v) * 65536.0f);
    }
    // Written for everyone, with 0 for those not speaking, so that the speaker's mouth does not
    // carry over to the next soldier.
    animchan_Values[CH_TALK] = talk;
    for (i32 i = 0; i < n; ++i) {
        // A hidden bone is shrunk to a single point at the body's position and still has a valid
        // matrix, which skinned vertices need. The bits come from the second word, and the test
        // for 32 keeps the shift defined.
        if (i < 32 && (o->hiddenNodes[1] & (1u << i))) {
            memset(&pose[i], 0, sizeof pose[i]);
            pose[i].m[3][3] = 1.0f;
        }
        pose[i] = mul(pose[i], i == 1 ? T : L);
    }
    const u32 uq = static_cast<u32>(q);
    // Each call gives a node its full share of the aim, not an addition to its parent's: a quarter
    // for 1, 3 and 4, half for 5 and 6, all of it for 2 and 7. At q = 0x20000000 these are
    // 0x08000000, 0x10000000 and 0x20000000. Node 2 also turns from the smoothed heading to the
    // real one. The rising order finishes low-numbered parents first.
    objtype_BendNode(pose, static_cast<u32>(q >> 2), 0, level, 1);
    objtype_BendNode(pose, uq, o->place.yaw - bodyYaw, level, 2);
    objtype_BendNode(pose, static_cast<u32>(q >> 2), 0, level, 3);
    objtype_BendNode(pose, static_cast<u32>(q >> 2), 0, level, 4);
    objtype_BendNode(pose, static_cast<u32>(q >> 1), 0, level, 5);
    objtype_BendNode(pose, static_cast<u32>(q >> 1), 0, level, 6);
    objtype_BendNode(pose, uq, 0, level, 7);
    for (i32 i = 0; i < n; ++i) objtype_NodeMatrices[i] = pose[i];
    plainOrSkinned(level, objtype_NodeMatrices);
    clearVars();
    // The weapon in its hand: turned by the aim pitch and the heading, at the hand's pivot
    // (a little forward and down) as the arm's parent carries it.
    if (n > 7)
        if (RModel* w = attachmentLevel(o->weaponModel, levelIndex, true); w && nodeCount(w) > 0) {
            const MeshGroup& g = level->groups[7];
            // The weapon points along the true heading, not the smoothed one of the body, so it
            // shows where the soldier aims. Its position is read from `pose`, which the draws do
            // not overwrite.
            FloatMatrix H = mul(rotation(1, uq), rotation(2, o->place.yaw));
            const f32 hand[3] = {g.pivot[0] - 0.025f, g.pivot[1] - 0.1f, g.pivot[2] + 0.025f};
            f32 at[3] = {hand[0], hand[1], hand[2]};
            if (g.parent >= 0 && g.parent < n) fmat_TransformPoint(&pose[g.parent], hand, at);
            H.m[3][0] = at[0], H.m[3][1] = at[1], H.m[3][2] = at[2];
            fillNodes(w, H);
            plainOrSkinned(w, objtype_NodeMatrices);
        }
    return 1;
}

FixMatrix* objtype_TransformBoned(CModel* model, dcb* o, u32) {
    if (!o) return objtype_Transforms;
    Placement flat = o->place;
    // Pitch is left out and the aim bends are not repeated here, so the hit parts follow the
    // animation and the heading alone.
    flat.pitch = 0;
    FloatMatrix w;
    fmat_FromPlacement(&w, &flat);
    FloatMatrix local[ANIMMAP_SKIN_MATRICES];
    i32 n = model && model->partCount > 0 ? model->partCount : 1;
    if (n > OBJTYPE_ORGANIC_NODES) n = OBJTYPE_ORGANIC_NODES;
    i32 filled = o->anim && model ? animmap_BuildSkinMatrices(o->anim, local, model) : 0;
    if (filled < 0) filled = 0;
    if (filled > n) filled = n;
    for (i32 i = filled; i < n; ++i) fmat_Identity(&local[i]);
    // The pose is placed in the world in float and converted last, which also clears the hidden
    // mark of each entry.
    for (i32 i = 0; i < n; ++i) objtype_Transforms[i] = toFix(mul(local[i], w));
    return objtype_Transforms;
}
