// Terrain lifecycle, device hooks and the per-camera passes.
#include "terrain/polytrn_life.h"

#include <cmath>
#include <cstring>

#include "core/util.h"
#include "ghw/ghw.h"
#include "platform/d3d8/d3d8.h"
#include "core/fmat.h"
#include "render/model.h"
#include "render/r3dstate.h"
#include "render/render_hooks.h"
#include "render/shadow.h"
#include "shell/config.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/lod.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "terrain/polytrn_maps.h"
#include "terrain/terrain_hooks.h"
#include "terrain/tilecache.h"
#include "terrain/tiledata.h"
#include "terrain/tilestrip.h"
#include "world/itemdef.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/wac.h"

// Runs the terrain through a mission: settings and ground at the start, device resources, the
// passes of each frame, and release at the end. polytrn_Init sets the detail levels first, because
// the shadow flag in lod_Detail decides which resources the later steps create, draw and free.
// polytrn_UpdateLod and polytrn_UpdateLodReflection each fill a camera from the current view, and
// the matching render calls draw the tiles with that stored camera, so the update has to come
// first. A lost device drops the buffers, and the restore call builds them again.
i32 polytrn_MaxDrawRange = 0x4000000;
// Frames counted since the mission start or the last device restore. polytrn_PreFrame draws cube
// faces while it is below 7.
i32 polytrn_CubeFrames = 0;
i32 polytrn_CubePosition[3];
TerrainCamera polytrn_MainCamera;

namespace {

// Before the graphics layer is up this returns all zeros, so callers read it as a device without
// hardware transform and lighting.
GhwCaps caps() {
    GhwCaps c;
    memset(&c, 0, sizeof c);
    if (Ghw_Layer.initialised) Ghw.GetCaps(&c);
    return c;
}

// Viewport from the view rectangle and the camera from the view matrix.
void setupView(bool cine, i32 a, i32 b) {
    const ViewRecord& v = r3d_CurrentView;
    // The rectangle's right and bottom edges belong to the view, hence the + 1: edges 0 and 639
    // make a width of 640.
    r3d_SetViewport(v.viewport[0], v.viewport[1], v.viewport[2] - v.viewport[0] + 1, v.viewport[3] - v.viewport[1] + 1);
    f32 fov = static_cast<f32>(v.fov) / 65536.0f;
    if (cine) r3d_SetupCameraScaled(&v.view.m[0][0], fov, a, b);
    else r3d_SetupCamera(&v.view.m[0][0], fov);
}

// Tiles light from the material under an ambient white.
void drawTiles(const TerrainCamera* camera) {
    IDirect3DDevice8* dev = Ghw_Layer.initialised ? Ghw_GetDevice() : nullptr;
    if (!dev) return;
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev->SetRenderState(D3DRS_AMBIENT, 0xFFFFFF);
    dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    lod_Draw(camera);
    // Lighting is switched on just for the tiles, so it has to go off again before other drawing
    // follows.
    r3d_LightingOff();
}

// One face of the environment cube, drawn by the game shell's face renderer.
void cubeFace(const f32*, u32 face) { gameloop_RenderEnvCubeFace(nullptr, static_cast<i32>(face)); }

// The environment cube's next face at the player, 1.0 unit below the object's position.
// The face renderer sets the main view up for its face; the caller's view is kept.
void renderCube() {
    const dcb* player = player_State.object;
    if (!player) return;
    polytrn_CubePosition[0] = player->place.x;
    polytrn_CubePosition[1] = player->place.y;
    polytrn_CubePosition[2] = player->place.z - 0x10000;
    const i32* p = polytrn_CubePosition;
    // A single static copy, so a nested call would overwrite the view that the outer call still
    // has to put back.
    static ViewRecord saved;
    saved = r3d_CurrentView;
    // World to graphics axes: x' = -y, y' = z, z' = x. Widening to 64 bits before the minus keeps
    // the lowest 32-bit value from overflowing.
    r3d_RenderEnvCube(static_cast<f32>(-static_cast<i64>(p[1])) / 65536.0f, static_cast<f32>(p[2]) / 65536.0f,
                      static_cast<f32>(p[0]) / 65536.0f, cubeFace);
    r3d_CurrentView = saved;
}

}  // namespace

// Details 0, 1 and 2 give fractions of 0.33, 0.66 and 0.99, and 3 is held at 1. Density starts
// from a base of 0.25, so detail 0 still gets about 0.5. The shadow flag has to keep its state
// between the create and free calls below, as both sides test it.
void polytrn_SetDetail(i32 terrainDetail, i32 shadowQuality, i32 foliage) {
    LodDetail& d = lod_Detail;
    f32 f = static_cast<f32>(terrainDetail + 1) * 0.33f;
    d.fraction = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    d.density = d.fraction * 0.75f + 0.25f;
    d.fine = terrainDetail >= 2;
    d.foliage = foliage != 0;
    d.shadows = shadowQuality != 0;
}

// The slot is emptied first, so a path that is missing, too long or refused leaves no name behind.
// For the same reason path must not point into the slot. The limit of 4 below the size leaves room
// for a dot, three letters and the closing zero.
void polytrn_SetMissionFile(const char* path) {
    char* slot = polytrn_Config.missionTileInfo;
    slot[0] = 0;
    if (!path || !path[0] || strlen(path) >= POLYTRN_NAME_SIZE - 4) return;
    memcpy(slot, path, strlen(path) + 1);
    if (!util_SetExtension(slot, "TIL", POLYTRN_NAME_SIZE)) slot[0] = 0;
}

void polytrn_FillCamera(TerrainCamera* r, f32 scale, f32 drawRange, i32 mainView) {
    const ViewRecord& v = r3d_CurrentView;
    memset(r, 0, sizeof *r);
    memcpy(r->view, &v.view.m[0][0], sizeof r->view);
    // Graphics axes in whole units, as in renderCube, while the view record holds 16.16 world
    // coordinates.
    r->position[0] = static_cast<f32>(-static_cast<i64>(v.position[1])) / 65536.0f;
    r->position[1] = static_cast<f32>(v.position[2]) / 65536.0f;
    r->position[2] = static_cast<f32>(v.position[0]) / 65536.0f;
    r->clipHeight = static_cast<f32>(env_WaterLevel) / 65536.0f;
    r->lodScale = scale;
    r->drawRange = drawRange;
    r->mainView = mainView;
    r->depthCap = 100;
}

// Builds a view matrix from angles in degrees. Heading 0 looks along world +x and heading 90 along
// +y, and a positive pitch looks up. The right, up and forward axes are built in that order from
// the look direction.
void polytrn_LookMatrix(f32* out, f32 x, f32 y, f32 z, f32 heading, f32 pitch) {
    const f32 k = 3.14159265f / 180.0f;
    f32 ch = std::cos(heading * k), sh = std::sin(heading * k), cp = std::cos(pitch * k), sp = std::sin(pitch * k);
    // Graphics axes: x' = -y, y' = z, z' = x.
    f32 eye[3] = {-y, z, x};
    f32 f[3] = {-sh * cp, sp, ch * cp};
    f32 up[3] = {0.0f, 1.0f, 0.0f};
    f32 r[3] = {up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2], up[0] * f[1] - up[1] * f[0]};
    f32 rl = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // Looking straight up or down makes forward parallel to up, and their cross product vanishes.
    // A fixed right axis avoids a division by almost zero.
    if (rl < 1e-6f) {
        r[0] = 1.0f;
        r[1] = r[2] = 0.0f;
        rl = 1.0f;
    }
    for (f32& c : r) c /= rl;
    f32 u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
    const f32* axes[3] = {r, u, f};
    // Each axis fills one column, and the last row holds the eye position projected on the axes
    // and negated, which moves the eye to the origin.
    for (int c = 0; c < 3; c++) {
        for (int i = 0; i < 3; i++) out[i * 4 + c] = axes[c][i];
        out[12 + c] = -(axes[c][0] * eye[0] + axes[c][1] * eye[1] + axes[c][2] * eye[2]);
    }
    out[3] = out[7] = out[11] = 0.0f;
    out[15] = 1.0f;
}

// --- mission start ---

void polytrn_Init(i32 waterOverride) {
    polytrn_SetDetail(GameSettings.detail[DETAIL_TERRAIN], GameSettings.detail[DETAIL_SHADOW],
                      GameSettings.detail[DETAIL_FOLIAGE]);
    polytrn_SetTint(env_Settings.terrainRgb);
    // 2048.0 units with hardware transform and lighting, 1024.0 without.
    polytrn_MaxDrawRange = caps().words[GHWCAPS_HW_TNL] ? 0x8000000 : 0x4000000;
    env_Settings.maxDrawRange = polytrn_MaxDrawRange;
    // The sign bit marks an override and the low 31 bits are the level: 0x80140000 sets the water
    // to 20.0. Zero or a positive value keeps the level already in force.
    if (waterOverride < 0) env_WaterLevel = waterOverride & 0x7FFFFFFF;
    if (lod_Detail.shadows) shadow_Init();
    polytrn_SetMissionFile(GameSetup.missionPath);
    if (polytrn_Config.tileInfo[0]) util_SetExtension(polytrn_Config.tileInfo, "TIL", POLYTRN_NAME_SIZE);
    polytrn_ApplyConfig();
    polytrn_CubeFrames = 0;
}

// The configuration has to be in force before the build, which reads its scale. The mission file
// name also has to be set by now, because the tile data is loaded at the end.
void polytrn_ApplyConfig() {
    const PolytrnConfig& c = polytrn_Config;
    polytrn_UseConfig(&c);
    polytrn_BuildGround(c.depthMap);
    // The build result is not looked at; the two blocks are tested instead. A missing shadow map
    // therefore does not stop the level-of-detail setup, which needs the finished field.
    if (polytrn_Ground.field && polytrn_Ground.pyramid) {
        if (lod_CreateManager(POLYTRN_FIELD_SIDE, 32) == 0) {
            lod_Setup(POLYTRN_FIELD_SIDE, 32, polytrn_Ground.field, c.polyData);
            const i32 locks[8] = {c.lockTopLeftX,    c.lockTopLeftY,    c.lockTopRightX,    c.lockTopRightY,
                                  c.lockBottomLeftX, c.lockBottomLeftY, c.lockBottomRightX, c.lockBottomRightY};
            lod_SetLocks(locks);
        }
    }
    // This process runs the game server (single player or a host): the tile data is its
    // own, the mission's first.
    if (tiledata_Load(c.missionTileInfo) != 0) tiledata_Load(c.tileInfo);
}

void polytrn_CreateTargets() {
    tilecache_CreateTargets();
    if (lod_Detail.shadows) shadow_CreateTarget();
}

void polytrn_CreateBuffers() {
    lod_CreateBuffers(lod_Detail.fraction);
    grass_Init(POLYTRN_FIELD_SIDE, 32);
    if (lod_Detail.shadows) shadow_CreateBuffers();
    skydome_CreateBuffers();
}

// Start-up work split into numbered steps, so the caller can do it in pieces. Step 1 has work just
// with shadows on, and step 4 or any other number does nothing.
void polytrn_InitStep(i32 step) {
    switch (step) {
        case 0: polytrn_LoadMaps(); break;
        case 1:
            if (lod_Detail.shadows) {
                shadow_CreateMaterials();
                shadow_LoadMapIcons();
            }
            break;
        case 2: skydome_LoadTextures(); break;
        case 3: dlight_Init(); break;
        case 4: break;
        default: break;
    }
}

void polytrn_StartEnvironment() {
    wac_LoadScripts();
    env_ResetLighting();
}

void polytrn_Reset() {
    tilecache_Reset();
    if (lod_Detail.shadows) shadow_Init();
}

void polytrn_Tick() {
    wac_Tick();
    env_Tick();
    dlight_Tick();
}

void polytrn_DeviceLost() {
    grass_DeviceLost();
    lod_ReleaseBuffers();
}

void polytrn_DeviceRestored() {
    // Uses the fraction the buffers last had, if one is recorded, so a restore does not change the
    // detail. Otherwise the settings decide.
    lod_CreateBuffers(lod_State.detailFraction > 0.0f ? lod_State.detailFraction : lod_Detail.fraction);
    grass_DeviceRestored();
    // Render target contents do not survive a device reset in Direct3D 8, so cached tiles have to
    // be drawn again. Setting the frame count to 0 does the same for the environment cube.
    tilecache_InvalidateAll();
    polytrn_CubeFrames = 0;
}

// --- mission end ---

void polytrn_FreeTextures() {
    dlight_Shutdown();
    skydome_FreeTextures();
    if (lod_Detail.shadows) shadow_ReleaseMaterials();
    polytrn_FreeMapTextures();
    polytrn_FreeBurnTextures();
    tilestrip_FreeTexture();
    tiledata_Free();
}

void polytrn_FreeBuffers() {
    skydome_ReleaseBuffers();
    if (lod_Detail.shadows) shadow_ReleaseBuffers();
    lod_ReleaseBuffers();
    grass_ReleaseBuffers();
}

// The map icons loaded in step 1 of polytrn_InitStep are freed here with the shadow target, while
// the shadow materials of that step go in polytrn_FreeTextures.
void polytrn_FreeTargets() {
    if (lod_Detail.shadows) {
        shadow_DeleteTarget();
        shadow_FreeMapIcons();
    }
    tilecache_ReleaseTargets();
}

void polytrn_FreeAll() {
    polytrn_FreeGround();
    polytrn_FreeColourMaps();
    lod_DestroyManager();
    lod_Free();
    wac_Unload();
}

// --- per frame and per camera ---

void polytrn_PlayerShadow() {
    dcb* o = gameloop_LocalPlayer;
    ModelHeader* m = o ? o->model : nullptr;
    // Covers both a missing local player and a player object without a model.
    if (!m) return;
    FloatMatrix world;
    fmat_FromPlacement(&world, &o->place);
    if (o->def && o->def->drawHook) o->def->drawHook(o);
    const bool destroyed = (o->flags & DCB_DESTROYED) != 0;
    // The second level of detail is used when the model has more than one, else the first. A
    // destroyed object passes null for level and model, but its caster image and position are
    // still updated.
    RModel* level = destroyed ? nullptr : m->level[m->lodCount > 1 ? 1 : 0];
    shadow_RenderCasterImage(o->shadowId, &world, level, destroyed ? nullptr : m);
    shadow_SetCasterPosition(o->shadowId, o->place.x, o->place.y, o->place.z);
}

void polytrn_PreFrame() {
    shadow_SortByDistance();
    if (lod_Detail.shadows) polytrn_PlayerShadow();
    water_RenderReflection();
    if (caps().words[GHWCAPS_HW_TNL] && polytrn_CubeFrames < 7) renderCube();
    // Counts frames, not faces drawn, so a frame without a player object also uses up one of the
    // seven.
    polytrn_CubeFrames++;
    env_ApplyDrawRange();
    wac_UpdateNearWave();
}

void polytrn_UpdateLod() {
    lod_ClearStats();
    // The range in force: the fog distance when there is one, else the largest.
    i32 range = env_FogDistance > 0 ? env_FogDistance : polytrn_MaxDrawRange;
    // The range is 16.16 and the camera takes whole units: 0x4000000 becomes 1024.0.
    // polytrn_Render and polytrn_RenderCine draw with this camera, so the current view has to be
    // the main one when this runs.
    polytrn_FillCamera(&polytrn_MainCamera, 1.0f, static_cast<f32>(range) / 65536.0f, 1);
    lod_Update(&polytrn_MainCamera);
}

void polytrn_DrawSkyDome(i32) {
    r3d_RestoreDefaultState();
    setupView(false, 0, 0);
    skydome_Draw();
}

void polytrn_Render() {
    setupView(false, 0, 0);
    scene_ApplyEnvLights();
    drawTiles(&polytrn_MainCamera);
    if (lod_Detail.shadows) shadow_DrawAll();
}

// Differs from polytrn_Render just in the camera, which is set up scaled by a and b. The tiles are
// still those chosen by polytrn_UpdateLod.
void polytrn_RenderCine(i32 a, i32 b) {
    setupView(true, a, b);
    scene_ApplyEnvLights();
    drawTiles(&polytrn_MainCamera);
    if (lod_Detail.shadows) shadow_DrawAll();
}

namespace {
// Kept apart from polytrn_MainCamera, so the reflection pass does not disturb the main view's
// camera.
TerrainCamera g_reflection;
}

// Has to run with the reflected view current and before polytrn_RenderReflection. That call sets
// the device camera from r3d_CurrentView but selects tiles by the camera stored here, so both have
// to describe the same view.
void polytrn_UpdateLodReflection() {
    polytrn_FillCamera(&g_reflection, 0.1f, 0.0f, 0);
    lod_Update(&g_reflection);
}

void polytrn_RenderReflection() {
    setupView(false, 0, 0);
    scene_ApplyEnvLights();
    drawTiles(&g_reflection);
}

void polytrn_DrawWater(i32 pass) { water_DrawPass(pass); }

void polytrn_SubviewPass() {}

void polytrn_SetViewCamera() {
    // The far clip of 100 applies just while this camera is set up. The value handed back is
    // restored, so later camera setups keep their own range.
    const f32 f = r3d_SetFarClip(100.0f);
    r3d_SetupCamera(&r3d_CurrentView.view.m[0][0], static_cast<f32>(r3d_CurrentView.fov) / 65536.0f);
    r3d_SetFarClip(f);
}

void polytrn_SetViewport3d() { setupView(false, 0, 0); }
