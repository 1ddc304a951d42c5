// Object glue.
#include "world/objbehav.h"

#include <cstdio>
#include <cstring>

#include "audio/sound.h"
#include "core/fmat.h"
#include "core/fx.h"
#include "core/fxmat.h"
#include "core/util.h"
#include "net/net_hooks.h"
#include "render/animchan.h"
#include "render/model.h"
#include "render/objtype.h"
#include "render/ptlpool.h"
#include "render/r3ddraw.h"
#include "render/scenewash.h"
#include "render/wake.h"
#include "shell/shell_hooks.h"
#include "terrain/polytrn_ground.h"
#include "terrain/tilecache.h"
#include "units/ai.h"
#include "units/aip.h"
#include "world/dcb.h"
#include "world/event.h"
#include "world/hookrec.h"
#include "world/mission.h"
#include "world/objclass.h"
#include "world/objclass_ground.h"
#include "world/rounds.h"
#include "world/world_hooks.h"
#include "cockpit/cockpit_hooks.h"
#include "terrain/tiledata.h"
#include "units/ai.h"
#include "units/kstn.h"
#include "units/player.h"
#include "units/weapon.h"
#include "world/dcb_scan.h"
#include "world/los.h"
#include "world/rounds_hit.h"

namespace {

constexpr i32 UNIT = 0x10000;
i32 iabs(i32 v) { return v < 0 ? -v : v; }
bool destroyed(const dcb* o) { return (o->flags & DCB_DESTROYED) != 0; }

}  // namespace

// --- lifts ---

void ele0_Think(dcb* o, i32) {
    // The authority marks the lift changed every 62 ticks, a second on the mission file's pause
    // scale. Elsewhere the think only re-arms its timer, because ele0_MoveFn does the travelling.
    if (objclass_Authority()) {
        o->flags |= DCB_CHANGED;
        o->thinkTimer = 62;
    } else {
        o->thinkTimer = 15;
    }
}

// Each call moves by the state the call before it chose. classD * 512 - 512 gives -512, 0 or +512
// for states 0, 1 and 2, so the deck moves 1/128 unit a tick and needs 128 ticks for one unit.
void ele0_MoveFn(dcb* o) {
    // classC: travel; classD: state (0 down, 1 still, 2 up); classE: the last state.
    // The velocity carries what stands on the deck with it.
    const i32 vz = o->classD * 512 - 512;
    o->place.z += vz;
    o->classC += vz;
    o->matrix.m[11] += vz;  // its fixed matrix goes with it: the deck is where it is drawn and stood on
    o->vel[0] = o->vel[1] = 0;
    o->vel[2] = vz;
    // An empty deck sinks until its travel is back to 0, then rests.
    i32 state = o->classC > 0 ? 0 : 1;
    const i32 most = o->state ? o->state->engageMax : 0;
    // Something stands on it: the object linked both ways, or the soldier who took the
    // deck as his rider this tick and still stands on it.
    const bool linked = o->linked && o->linked->linked == o;
    const bool ridden = o->rider && o->rider->typeIndex && o->rider->support == o;
    // A loaded deck rises until the travel reaches engageMax, then holds there. Without a state
    // block the limit is 0, so a deck at the bottom stays still.
    if (linked || ridden) state = o->classC >= most ? 1 : 2;
    o->classD = state;
    // classE remembers the last state, so the stop sound and the loop's pitch are touched on a
    // change and not every tick.
    if (state != o->classE) {
        o->classE = state;
        if (state == 1 && o->def && o->def->interruptSound2)
            sound_PlayAt(static_cast<int>(o->def->interruptSound2), o->place.x, o->place.y, o->place.z, o);
        // An object outside the 64 groups, or in a group with speed 0, keeps the plain pitch of
        // 1.0. The test also guards the division.
        const i32 g = o->group < MISSION_GROUPS ? mission_Groups[o->group].speed : 0;
        const u32 pitch = static_cast<u32>(UNIT + (g ? static_cast<i32>((static_cast<i64>(state) << 32) / g >> 16) : 0));
        sound_UpdateEngineLoop(o, 0, pitch);
    }
}

// --- foliage clusters ---

void tgrp_Init(dcb* o) {
    // The object's own model wins over its definition's. The handles and the count are cleared
    // before the early return, so an object without a model or points ends as an empty cluster.
    ModelHeader* m = o->model ? o->model : o->def ? o->def->model : nullptr;
    memset(o->clusterModels, 0, sizeof o->clusterModels);
    o->clusterCount = 0;
    if (!m || !m->points) return;
    // Only as many handles as the record holds; extra points are ignored.
    for (i32 i = 0; i < m->pointCount && o->clusterCount < TGRP_MODELS; ++i) {
        char name[20];
        // A point's name is the name of the model to load: cut to 19 characters, then at its first
        // blank, so "OAK 2" loads "OAK". Blank names and failed loads take no slot, which keeps
        // the handles packed from 0 to clusterCount - 1.
        snprintf(name, sizeof name, "%s", m->points[i].name);
        if (char* blank = strchr(name, ' ')) *blank = 0;
        if (!name[0]) continue;
        i32 loaded = 0;
        if (ModelHeader* h = model_FindOrLoad(name, &loaded)) o->clusterModels[o->clusterCount++] = h;
    }
}

void objbehav_FoliageExplosion(dcb* o) {
    dcb_ClearAttachedScars(o);
    const i32 id = sound_GetIdByName("EXPLO_FOLIAGE");
    if (id > 0) sound_PlayAt(id, o->place.x, o->place.y, o->place.z, o);
    o->flags |= DCB_DESTROYED | DCB_HUSK;
    // destroyedAt of 0 means not yet destroyed, so a death on tick 0 is stored as 1. The guard
    // keeps the first death time and lays a single scorch mark even if this runs twice.
    if (!o->destroyedAt) {
        o->destroyedAt = gameloop_GameTick ? gameloop_GameTick : 1;
        polytrn_AddScorch(o->place.x, o->place.y, 8);
    }
}

// The authority polls the hit points every 64 ticks, announces the kill and then plays the
// explosion. Other machines ignore hit points and explode the cluster when the killed event
// arrives. The explosion sets DCB_DESTROYED, which sends later thinks on the authority down the
// idle branch.
void tgrp_Think(dcb* o, i32 event) {
    if (!objclass_Authority()) {
        if (event == OBJEV_KILLED) objbehav_FoliageExplosion(o);
        o->thinkTimer = 1024;
        return;
    }
    if (destroyed(o)) {
        o->thinkTimer = 1024;
    } else if (o->hp < 1) {
        o->hp = 0;
        server_SendKillItem(o, -1);
        objbehav_FoliageExplosion(o);
        o->thinkTimer = 1024;
    } else {
        o->thinkTimer = 64;
    }
}

namespace {

// The fixed sine (2^22) of a turn angle.
i32 sineOf(u32 angle) {
    i32 s, c;
    fx_SinCos(angle, &s, &c);
    return s;
}

// 16.16 product, taken in 64 bits so that the full product cannot overflow before the shift.
i32 mul16(i32 a, i32 b) { return static_cast<i32>((static_cast<i64>(a) * b) >> 16); }
i32 clampSway(i32 v) { return v < 0 ? 0 : v > 0x4000 ? 0x4000 : v; }

// Holds the part count to the node matrix table, because tgrp_Draw writes one matrix for each node
// it gets from here.
i32 clusterNodes(const RModel* level) {
    const i32 n = level->partCount;
    return n < 0 ? 0 : n > OBJTYPE_NODE_MATRICES ? OBJTYPE_NODE_MATRICES : n;
}

}  // namespace

// Gives all parts of the cluster the same placement matrix. A missing model or one without parts
// still gets one matrix, and a count above the table is cut to it. The result is the shared table,
// so the next call with an object overwrites it.
FixMatrix* tgrp_Transform(CModel* model, dcb* o, u32) {
    if (!o) return objtype_Transforms;
    // The object's scale comes first, then its definition's; 0 in both means unscaled.
    const i32 scale = o->scale ? o->scale : o->def && o->def->scale ? o->def->scale : 0;
    FixMatrix m{};  // the spare words stay 0
    if (scale) fxmat_FromPlacementScaled(&m, &o->place, scale);
    else fxmat_FromPlacement(&m, &o->place);
    m.m[15] = 0;
    i32 n = model && model->partCount > 0 ? model->partCount : 1;
    if (n > OBJTYPE_TRANSFORMS) n = OBJTYPE_TRANSFORMS;
    for (i32 i = 0; i < n; ++i) objtype_Transforms[i] = m;
    return objtype_Transforms;
}

// All nodes start at the object's placement. Only node 1, the crown, is then bent when a wash
// reaches the cluster. Returns 0 when there is nothing to draw.
i32 tgrp_Draw(RModel* level, u32, dcb* o, i32) {
    if (!level || !o) return 0;
    FloatMatrix w;
    fmat_FromPlacement(&w, &o->place);
    const i32 n = clusterNodes(level);
    for (i32 i = 0; i < n; ++i) objtype_NodeMatrices[i] = w;
    const i32 at[3] = {o->place.x, o->place.y, o->place.z + 2 * UNIT};
    i32 strength = 0, dir[3];
    // The wash is sampled two units above the base. A model with a single node has no crown to
    // bend, so the query is skipped.
    if (n > 1 && scene_QueryWash(at, &strength, dir)) {
        const i32 a0 = strength < 0xC000 ? strength : 0xC000;
        // Each sway term starts at its own strength, so a stronger wash adds more movement. At
        // strength 0x8000, a1 is at its cap of 0x4000, a2 is 0x2000 and a3 is still 0.
        const i32 a1 = clampSway(strength - 0x3000), a2 = clampSway(strength - 0x6000), a3 = clampSway(strength - 0x9000);
        // The phase is the position in quarter units plus the tick, so clusters in different
        // places sway out of step. The multiplier sets the speed: 0x8000000 repeats every 32
        // ticks.
        const u32 p = static_cast<u32>((o->place.x >> 14) + (o->place.y >> 14) + (o->place.z >> 14)) + gameloop_GameTick;
        const i32 s1 = (mul16(sineOf(p * 0xE000000u) >> 11, a0) + mul16(sineOf(p * 0x5000000u) >> 9, a3) +
                        mul16(sineOf(p * 0x2000000u) >> 12, strength)) >> 4;
        const i32 s2 = mul16(sineOf(p * 0xB000000u) >> 10, a1) >> 4;
        const i32 s3 = mul16(sineOf(p * 0x8000000u) >> 10, a2) >> 4;
        FloatMatrix node = objtype_NodeMatrices[1];
        // The same values shift and turn the crown: 1024 is one unit here, and 65536 a full turn
        // below. At strength 0x8000, s2 peaks at 64, which is 1/16 unit and about 0.35 degrees.
        node.m[3][1] += static_cast<f32>(s1) / 1024.0f;
        node.m[3][0] += static_cast<f32>(s2) / 1024.0f;
        node.m[3][2] += static_cast<f32>(s3) / 1024.0f;
        f32 pivot[3] = {0.0f, 0.0f, 0.0f};
        i32 bone = 0;
        model_GetGroupPivot(level, 1, pivot, &bone);
        const f32 k = 6.283185307f / 65536.0f;
        FloatMatrix m, r;
        // The pivot is moved to the origin first, so the three turns bend the crown about its
        // joint and not about the model's origin.
        fmat_Translation(&m, -pivot[0], -pivot[1], -pivot[2]);
        fmat_RotationY(&r, static_cast<f32>(s1) * k);
        m = *fmat_MultiplyFull(&m, &r);
        fmat_RotationX(&r, static_cast<f32>(s2) * k);
        m = *fmat_MultiplyFull(&m, &r);
        fmat_RotationZ(&r, static_cast<f32>(s3) * k);
        m = *fmat_MultiplyFull(&m, &r);
        m = *fmat_MultiplyFull(&m, &node);
        // The crown turns about its pivot: the pivot goes back where the first node's
        // rotation carries it (the placement's translation is already in the matrix).
        f32 back[3];
        fmat_RotateVector(&objtype_NodeMatrices[0], pivot, back);
        for (i32 a = 0; a < 3; ++a) m.m[3][a] += back[a];
        objtype_NodeMatrices[1] = m;
    }
    if (level->flags & RMODEL_SKINNED) r3d_DrawSkinnedObject(level, objtype_NodeMatrices);
    else r3d_DrawObject(level, objtype_NodeMatrices);
    return 1;
}

// --- knock-away objects ---

void wham_Init(dcb* o) { o->thinkTimer = OBJCLASS_PARKED; }

namespace {

// Sets the object's first sound loop at its present position and tells whether there is one.
// wham_Think returns every 16 ticks for an object with a loop and every 1920 for a silent one.
bool keepLoop(dcb* o) {
    if (!o->def || !o->def->soundLoops[0]) return false;
    const i32 at[3] = {o->place.x, o->place.y, o->place.z};
    sound_SetObjectLoop(o, static_cast<int>(o->def->soundLoops[0]), at, 0, 32, 0x10000, 0xFFFF);
    return true;
}

}  // namespace

// On the authority an object dies in three steps: at 0 hit points it is thrown and given
// wham_Move, the landing sets DCB_DESTROYED, and the next think lights the flames and makes it a
// husk. Other machines skip the flight and make the husk at once on the killed event.
void wham_Think(dcb* o, i32 event) {
    if (!objclass_Authority()) {
        if (event == OBJEV_KILLED) {
            dcb_ClearAttachedScars(o);
            objclass_SpawnPartFlames(o, 1);
            o->flags |= DCB_DESTROYED | DCB_HUSK;
            objclass_Stamp(o);
            o->thinkTimer = 1024;
        } else if (destroyed(o)) {
            sound_StopObjectLoops(o);
            o->thinkTimer = 1024;
        } else {
            o->thinkTimer = keepLoop(o) ? 16 : 1920;
        }
        return;
    }
    if (o->flags & DCB_HUSK) {
        o->thinkTimer = 1024;
        return;
    }
    if (destroyed(o)) {
        objclass_SpawnPartFlames(o, 1);
        o->flags |= DCB_HUSK;
        objclass_Stamp(o);
        sound_StopObjectLoops(o);
        o->thinkTimer = 32;
        return;
    }
    RoundHit* hit = rounds_CurrentHit();
    // A round's hit may set off one such reaction. If the current hit has already acted, the
    // object stays as it is and is tried again at its next think.
    if (o->hp < 1 && (!hit || !hit->acted)) {
        if (hit) hit->acted = 1;
        dcb_ClearAttachedScars(o);
        server_ObjectiveDestroyed(o->lastAttacker, o);
        Placement p = o->place;
        p.z += UNIT;
        server_SendBigBoom(o->lastAttacker ? o->lastAttacker : o, &p, 60);
        server_SendKillItem(o, hit ? hit->part : 0);
        // The object flies off along the heading held in the hit, or its own yaw without one, plus
        // a random amount. The pitch of 0x238E38C0 is 50 degrees upward.
        o->place.yaw = (hit ? static_cast<u32>(hit->place[3]) : o->place.yaw) + 4u * static_cast<u32>(fx_Random());
        o->place.pitch = 0x238E38C0;
        i32 sh, ch, sp, cp;
        fx_SinCos(o->place.yaw, &sh, &ch);
        fx_SinCos(o->place.pitch, &sp, &cp);
        // Launch speed, about 5.8 units a tick. It is 64-bit because its product with a 2^22 sine
        // or cosine does not fit 32 bits. At 50 degrees it splits into about 3.7 units along the
        // ground and 4.4 upward.
        const i64 v = 0x5CE73;
        o->vel[0] = static_cast<i32>((((v * cp) >> 22) * ch) >> 22);
        o->vel[1] = static_cast<i32>((((v * cp) >> 22) * sh) >> 22);
        o->vel[2] = static_cast<i32>((v * sp) >> 22);
        // Spin per tick: about 3.25 degrees of yaw and 6.5 of pitch.
        o->w27[0] = 0x24FF023;
        o->w27[1] = 0x49FE047;
        o->move = wham_Move;
        // Also the longest flight: wham_Move ends it when this timer runs out, even if no ground
        // was met.
        o->thinkTimer = 310;
        return;
    }
    o->thinkTimer = keepLoop(o) ? 16 : 1920;
}

// Gravity is taken off before the step. Thrown from level ground by wham_Think, the object peaks
// after three ticks at about 5.7 units and is below its start on the seventh.
void wham_Move(dcb* o) {
    o->vel[2] -= 82955;
    o->place.x += o->vel[0];
    o->place.y += o->vel[1];
    o->place.z += o->vel[2];
    o->place.yaw += o->w27[0];
    o->place.pitch += o->w27[1];
    if (o->thinkTimer <= 0 || o->place.z < polytrn_GetHeightSmooth(o->place.x, o->place.y)) {
        // This flag is what makes the next wham_Think turn the object into a husk. The mover is
        // replaced with it, or the object would keep falling.
        o->flags |= DCB_DESTROYED;
        o->move = objclass_NullClassFn;
    }
}

void objbehav_WorldEffectsTick() {
    ai_DispatchMessages();
    wake_Tick();
    scene_WashSpray();
    cine_Update();
}

void objbehav_InitPlayerCamera() {
    hookrec_Add("objbehav_InitPlayerCamera");
    dcb* player = gameloop_LocalPlayer;
    if (!player) return;
    // The target is set first, so the distance and angles below are the ones that stand.
    chasecam_SetTarget(player, static_cast<i32>(camera_Mode));
    chasecam_State.distance = 20 << 16;
    chasecam_State.yawOffset = 0xF8E38D40u;  // -10 degrees
    chasecam_State.pitch = 0xFC000000u;      // -5.625 degrees
}

void objbehav_StartCutscenes() {
    hookrec_Add("objbehav_StartCutscenes");
    cine_Clear();
    cine_MissionStart();
    cine_ResetClock();
    // One update runs here at once, so the opening does not wait for the next
    // objbehav_WorldEffectsTick.
    cine_Update();
}

bool objbehav_IsKestrinModel(const char* name) {
    // Matches whole names in any case; a null name gives false.
    return name && (util_EqualNoCase(name, "kestrin") || util_EqualNoCase(name, "kestrin2"));
}

// --- ground vehicles ---

void gveh_Move(dcb* o) {
    if (!o->state || destroyed(o)) return;
    const i32 axle = o->def ? o->def->cls.vehicle.axleDist : 0;
    // The wrapped difference, read as signed, turns the shorter way round. For a yaw of 0xF0000000
    // and a wanted heading of 0x10000000 it is +45 degrees, and half of that is the steering angle
    // asked for.
    const i32 err = static_cast<i32>(o->desiredHeading - o->place.yaw) / 2;
    i32 steer = static_cast<i32>(o->w58[0]);
    const i32 gap = err - steer;
    // The wheels turn by at most 0x200000 a tick, about 0.18 degrees.
    steer += gap > 0x200000 ? 0x200000 : gap < -0x200000 ? -0x200000 : gap;
    o->w58[0] = static_cast<u32>(steer);
    // classA is the current speed in units per second. The step below takes 1/64 of it each tick.
    const i32 v = o->classA;
    i32 ss, cs;
    fx_SinCos(static_cast<u32>(steer), &ss, &cs);
    // No axle distance: no turn.
    if (axle > 0) o->place.yaw += static_cast<u32>(((0x20000000 / axle) * ((static_cast<i64>(v) * ss) >> 22)) >> 6);
    i32 sh, ch;
    fx_SinCos(o->place.yaw, &sh, &ch);
    o->vel[0] = static_cast<i32>((static_cast<i64>(v / 64) * ch) >> 22);
    o->vel[1] = static_cast<i32>((static_cast<i64>(v / 64) * sh) >> 22);
    o->place.x += o->vel[0];
    o->place.y += o->vel[1];
    i32 step = o->def ? o->def->cls.vehicle.acceleration : 0;
    if (destroyed(o)) step *= 2;
    // playerNumber holds the wanted speed, which gveh_Think writes. The last step is cut to the
    // remaining gap, so the speed settles without overshooting.
    const i32 tg = static_cast<i32>(o->playerNumber) - o->classA;
    o->classA += iabs(tg) <= step ? tg : tg > 0 ? step : -step;
    // Pitch, roll and height from the ground fore, aft and to the sides.
    const i32 d = 11 * UNIT / 4;
    // The samples are taken at the new position, 2.75 units ahead and behind and a quarter of that
    // to each side.
    const i32 fx = o->place.x + static_cast<i32>((static_cast<i64>(d) * ch) >> 22), fy = o->place.y + static_cast<i32>((static_cast<i64>(d) * sh) >> 22);
    const i32 bx = o->place.x - static_cast<i32>((static_cast<i64>(d) * ch) >> 22), by = o->place.y - static_cast<i32>((static_cast<i64>(d) * sh) >> 22);
    const i32 lx = o->place.x - static_cast<i32>((static_cast<i64>(d / 4) * sh) >> 22), ly = o->place.y + static_cast<i32>((static_cast<i64>(d / 4) * ch) >> 22);
    const i32 rx = o->place.x + static_cast<i32>((static_cast<i64>(d / 4) * sh) >> 22), ry = o->place.y - static_cast<i32>((static_cast<i64>(d / 4) * ch) >> 22);
    const i32 hf = polytrn_GetHeightSmooth(fx, fy), hb = polytrn_GetHeightSmooth(bx, by);
    const i32 hl = polytrn_GetHeightSmooth(lx, ly), hr = polytrn_GetHeightSmooth(rx, ry);
    // Pitch is the height difference over the 5.5 units between the fore and aft points, roll the
    // one over the 1.375 units between the sides. A front 5.5 units higher gives 45 degrees.
    o->place.pitch = fx_AngleOfVector(2 * d, hf - hb);
    o->place.roll = fx_AngleOfVector(d / 2, hl - hr);
    o->place.z = static_cast<i32>((static_cast<i64>(hf) + hb) / 2);
    // The turret follows its aim once it is more than a small step off.
    for (i32 a = 0; a < 2; ++a) {
        // Subtracting as unsigned lets the angle wrap cleanly. The dead band is twice the step, so
        // the turret stops short of its aim and does not swing back and forth over it.
        const i32 off = static_cast<i32>(static_cast<u32>(o->turretTarget[a]) - static_cast<u32>(o->turret[a]));
        if (iabs(off) > 0x400000) o->turret[a] += off > 0 ? 0x200000 : -0x200000;
    }
    const i32 g = o->group < MISSION_GROUPS ? mission_Groups[o->group].speed : 0;
    // The engine note rises with speed: 1.0 standing still, 2.0 at the group's speed.
    sound_UpdateEngineLoop(o, 0, static_cast<u32>(UNIT + (g ? static_cast<i32>((static_cast<i64>(v) << 16) / g) : 0)));
}

// Decides where to go and how fast; gveh_Move does the driving from desiredHeading and
// playerNumber. Only the authority decides.
void gveh_Think(dcb* o, i32) {
    if (!objclass_Authority()) {
        o->thinkTimer = 16;
        return;
    }
    if (destroyed(o)) {
        o->flags |= 0x108;
        sound_StopObjectLoops(o);
        o->thinkTimer = 1024;
        return;
    }
    if (o->hp < 1) {
        dcb_ClearAttachedScars(o);
        o->flags |= 0x104;
        server_ObjectiveDestroyed(o->lastAttacker, o);
        Placement p = o->place;
        p.z += UNIT;
        server_SendBigBoom(o->lastAttacker ? o->lastAttacker : o, &p, 60);
        server_SpawnParticleEffect(o, o->place.x, o->place.y, o->place.z);
        memset(o->vel, 0, sizeof o->vel);
        o->w27[0] = o->w27[1] = 0;
        o->thinkTimer = 16;
        return;
    }
    ObjState* s = o->state;
    u32 heading = 0;
    i32 dist = 0;
    // The path number is tested before the goal lookup and the use of mission_Paths, so a number
    // outside the table counts as having no goal.
    if (s && s->goalType == 1 && s->path < MISSION_PATHS && objclass_GetGoalVector(o, &heading, &dist, nullptr, nullptr)) {
        // Arrival means within one unit or two ticks of travel, whichever is larger. At 64 units a
        // second the vehicle covers a unit a tick and arrives at two units; without this it could
        // step over the waypoint.
        if (dist > 2 * iabs(o->classA / 64) && dist > UNIT) {
            o->desiredHeading = heading;
            o->playerNumber = static_cast<u32>(o->group < MISSION_GROUPS ? mission_Groups[o->group].speed : 0);
            o->thinkTimer = 32;
            return;
        }
        // The events go out before the index advances, so they name the waypoint just reached.
        event_SetGroupReachedWaypoint(o->group, static_cast<i32>(s->path), static_cast<i32>(s->waypoint));
        event_SetObjectReachedWaypoint(dcb_GlobalIndex(o), static_cast<i32>(s->path), static_cast<i32>(s->waypoint));
        const MissionPath& p = mission_Paths[s->path];
        // After the last waypoint the index returns to 0. A path with bit 0 set also drops the
        // goal and asks for speed 0; other paths are driven again from the start.
        if (++s->waypoint >= p.count) {
            s->waypoint = 0;
            if (p.flags & 1) {
                s->goalType = 0;
                o->playerNumber = 0;
            }
        }
        o->thinkTimer = 16;
        return;
    }
    // With no goal the vehicle is asked to stop, and gveh_Move slows it by its acceleration.
    o->playerNumber = 0;
    o->thinkTimer = 64;
}

// Copies the gun angles into the animation channels that match the AI profile type. Other types,
// or no profile, get only the two special channels.
void objbehav_AimToCtrlRegs(dcb* o) {
    if (!o || !o->ai) return;
    const AiBlock* b = o->ai;
    auto set = [](const char* name, i32 value) {
        const i32 c = animchan_FindByName(name);
        // A name that gives no channel above 0 is skipped, so a missing channel costs nothing.
        if (c > 0 && c < ANIMCHAN_COUNT) animchan_Values[c] = value;
    };
    const i32 type = b->profile ? b->profile->type : 0;
    // Keeps the upper 16 bits of the angle as 0 to 65535; three quarters of a turn becomes 0xC000,
    // not a negative number.
    const i32 yaw = static_cast<i32>(static_cast<u32>(b->aim[3]) >> 16);
    const i32 pitch = static_cast<i32>(static_cast<u32>(b->aim[4]) >> 16);
    if (type == AIP_TYPE_HELO) {
        set("HELO_GUNYAW", yaw);
        set("HELO_GUNPITCH", pitch);
    } else if (type == AIP_TYPE_GROUND) {
        set("VEHICLE_GUNYAW", yaw);
        set("VEHICLE_GUNPITCH", pitch);
    }
    set("VEHICLE_SPECIAL1", b->sweepValue[0]);
    set("VEHICLE_SPECIAL2", b->sweepValue[1]);
}

namespace {

// The turret's reach relative to the hull: 135 degrees to either side, 5.625 down and 45 up.
constexpr i32 GVEH_YAW_LIMIT = 0x60000000;
constexpr i32 GVEH_PITCH_LOW = -0x4000000;
constexpr i32 GVEH_PITCH_HIGH = 0x20000000;

i32 clampi(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// Raises the sighting for each pairing of group and object on both sides, so a mission event may
// ask about either.
void spotted(dcb* o, dcb* t) {
    const i32 oi = dcb_GlobalIndex(o), ti = dcb_GlobalIndex(t);
    event_SetGroupSpottedGroup(o->group, t->group);
    event_SetObjectSpottedGroup(oi, t->group);
    event_SetGroupSpottedObject(o->group, ti);
    event_SetObjectSpottedObject(oi, ti);
}

}  // namespace

// World position of the model point named MUZZLE, carried by the hull's placement alone, so the
// turret's turn does not move it. Without such a point the result is the object's position. If
// several points have the name, the last one counts.
void gveh_MuzzlePoint(dcb* o, i32* out) {
    out[0] = o->place.x, out[1] = o->place.y, out[2] = o->place.z;
    const ModelHeader* m = o->model;
    if (!m || !m->points || m->pointCount <= 0) return;
    i32 index = -1;
    for (i32 i = 0; i < m->pointCount; ++i)
        if (util_EqualNoCase(m->points[i].name, "MUZZLE")) index = i;
    if (index < 0) return;
    FixMatrix mat;
    fxmat_FromPlacement(&mat, &o->place);
    const i32 p[3] = {m->points[index].x, m->points[index].y, m->points[index].z};
    fxmat_TransformPoint(&mat, p, out);
}

// Returns 1 only when the target lies inside the turret's reach. The clamped angles are stored
// either way, so the turret still turns as far as it can: for a target 170 degrees to the side it
// goes to 135 and the result is 0.
i32 gveh_AimAngles(dcb* o, const i32* target) {
    i32 from[3];
    gveh_MuzzlePoint(o, from);
    const i32 dx = target[0] - from[0], dy = target[1] - from[1], dz = target[2] - from[2];
    const i32 yaw = static_cast<i32>(fx_AngleOfVector(dx, dy) - o->place.yaw);
    const i32 pitch = static_cast<i32>(fx_AngleOfVector(fx_Hypot(dx, dy), dz) - o->place.pitch);
    o->turretTarget[0] = clampi(yaw, -GVEH_YAW_LIMIT, GVEH_YAW_LIMIT);
    o->turretTarget[1] = clampi(pitch, GVEH_PITCH_LOW, GVEH_PITCH_HIGH);
    return o->turretTarget[0] == yaw && o->turretTarget[1] == pitch;
}

i32 gveh_FireAtTarget(dcb* o) {
    // Aims at the position last noted in targetSeen, not at where the target is now.
    if (!o->state || !o->state->target || !gveh_AimAngles(o, o->targetSeen)) return 0;
    Placement aim{};
    i32 muzzle[3];
    gveh_MuzzlePoint(o, muzzle);
    aim.x = muzzle[0], aim.y = muzzle[1], aim.z = muzzle[2];
    // Random spread on both angles: for random values of 0 to 65535 it stays within about 0.18
    // degrees either way.
    const i32 ey = (fx_Random() - 32768) * 64, ep = (fx_Random() - 32768) * 64;
    // The shot follows the wanted turret angles, not the angles the turret has reached so far.
    aim.yaw = o->place.yaw + static_cast<u32>(o->turretTarget[0] + ey + o->sweepOffset);
    aim.pitch = o->place.pitch + static_cast<u32>(o->turretTarget[1] + ep);
    // A vehicle without a weapon of its own aboard fires as its own emplaced weapon.
    dcb* held = o->mannedWeapon;
    if (!held) o->mannedWeapon = o;
    const i32 fired = dcb_FireEmplacedWeapon(o, &aim);
    o->mannedWeapon = held;
    o->thinkTimer = 10;
    return fired;
}

dcb* gveh_AcquireTarget(dcb* o) {
    ObjState* s = o->state;
    if (!s) return nullptr;
    i32 score = 0, nearest = 0;
    dcb* t = dcb_ScoreThreats(o, &score, &nearest);
    // The score is a chance: it must beat a random number, so a likelier threat is usually taken
    // sooner, and a failed draw leaves the old target in place.
    if (!t || score <= fx_Random()) return nullptr;
    s->target = t;
    spotted(o, t);
    o->targetSeen[0] = t->place.x, o->targetSeen[1] = t->place.y, o->targetSeen[2] = t->place.z;
    // The next check falls 32 to 95 ticks ahead, which spreads the vehicles' checks over time.
    o->nextTargetCheck = gameloop_GameTick + 32 + (static_cast<u32>(fx_Random()) & 63);
    const i32 side = (fx_Random() & 1) ? 0x1000000 : -0x1000000;
    const i64 base = side + (static_cast<i64>(fx_Random()) << 8);
    // The sweep width (the state block's angle, 1/256 turns): half of it scales the sweep.
    o->sweepOffset = static_cast<i32>(base * (s->angle / 2) >> 8);
    return t;
}

// Looks again at the target at most once in 193 ticks. Bit 128 of attrib follows the result of the
// sight check, while bit 64 is set for a destroyed target and not cleared here.
void gveh_CheckTarget(dcb* o) {
    ObjState* s = o->state;
    if (!s || !s->target || gameloop_GameTick < o->nextSightCheck) return;
    o->nextSightCheck = gameloop_GameTick + 193;
    dcb* t = s->target;
    // The line of sight starts one unit above the vehicle's position and ends at the target's own
    // target point.
    const i32 from[3] = {o->place.x, o->place.y, o->place.z + UNIT};
    i32 to[3];
    dcb_GetTargetPoint(to, t);
    const i32 seen = los_Check(o, from, t, to);
    if (seen == LOS_CLEAR || seen == LOS_CLEAR_WATER) {
        spotted(o, t);
        s->attrib |= 128;
    } else {
        s->attrib &= ~128u;
    }
    if (t->flags & DCB_DESTROYED) s->attrib |= 64;
    // Noted whatever the sight check gave. gveh_FireAtTarget aims here, so its aim is as old as
    // the last check or acquisition.
    o->targetSeen[0] = t->place.x, o->targetSeen[1] = t->place.y, o->targetSeen[2] = t->place.z;
}

// --- wrappers ---

void objbehav_AiDebugText(dcb* o, char** lines, i32* width, i32* count) { ai_GetDebugLines(o, lines, width, count); }

i32 objbehav_HitObject(dcb* round, dcb* o, SegmentTest* seg) { return rounds_HitObject(round, o, seg); }

i32 objbehav_HitTestObjects(dcb* table, u32 count, SegmentTest* seg, i32 eitherSide) {
    return rounds_HitTestObjects(table, count, seg, eitherSide);
}

i32 objbehav_TerrainQueryA(u8* out, u32 room, i32* next, u32* length) { return tiledata_WriteStream(out, room, next, length); }

i32 objbehav_TerrainQueryB(const u8* record, u32 length) { return tiledata_ReadStream(record, length); }

void objbehav_AddScoreMarker(i32 value, const i32* position, i32 size) { wake_AddHitMarker(value, position, size); }

// --- the weapon debug page ---

void objbehav_WeaponDebugText() {
    dcb* craft = player_State.object;
    KstnCraft* k = kstn_CraftOf(craft);
    // Without craft data nothing is drawn, and the weapon lookup further down is not reached.
    if (!k) return;
    // 360 / 2^32, degrees per angle step: 0x40000000 prints as 90.
    constexpr f64 DEGREES = 8.381904e-08;
    constexpr u32 WHITE = 0xFFFFFFFF;
    // The lines stay while the page shows them.
    static char lines[5][96];
    i32 row = 0;
    char* line = lines[row];
    snprintf(line, sizeof lines[0], "Kstn Tgt Pos(xyz): %6.2f %6.2f %6.2f", k->aim[0] / 65536.0, k->aim[1] / 65536.0, k->aim[2] / 65536.0);
    dbgpage_DrawText(10, 20, line, WHITE);
    line = lines[++row];
    // The 16-bit gun angles are moved to the top half so that the sign carries over: 0xC000 prints
    // as -90.
    snprintf(line, sizeof lines[0], "20mm (pit,yaw): %f %f", static_cast<i32>(static_cast<u32>(static_cast<u16>(k->gunPitch)) << 16) * DEGREES,
             static_cast<i32>(static_cast<u32>(static_cast<u16>(k->gunYaw)) << 16) * DEGREES);
    dbgpage_DrawText(10, 40, line, WHITE);
    line = lines[++row];
    // The launch point of the hardpoint the last aim chose for the weapon in hand.
    const Placement& p = kstn_LaunchPlacement;
    snprintf(line, sizeof lines[0], "LnchPt (xyz): %7.3f %7.3f %7.3f", p.x / 65536.0, p.y / 65536.0, p.z / 65536.0);
    dbgpage_DrawText(10, 60, line, WHITE);
    line = lines[++row];
    snprintf(line, sizeof lines[0], "LnchPt (pit yaw): %7.4f %7.4f", static_cast<i32>(p.pitch) * DEGREES, static_cast<i32>(p.yaw) * DEGREES);
    dbgpage_DrawText(10, 80, line, WHITE);
    // This is the fifth and last row of the buffer; another line on the page needs a larger array.
    line = lines[++row];
    const WeaponDef* w = weapon_GetDef(craft->weaponNumber);
    // A number without a definition, or a definition with an empty name, prints as Unknown.
    snprintf(line, sizeof lines[0], "Weapon(id %d): %s", craft->weaponNumber, w && w->name[0] ? w->name : "Unknown");
    dbgpage_DrawText(10, 100, line, WHITE);
}
