// What the game shell needs of the cockpit before it is built.
#pragma once
#include "platform/types.h"

// The developer pages are built; their callers reach them through this header.
#include "cockpit/dbgpage.h"

// HUD display level: 3 at load; 0 turns the HUD drawing off (command line /NOHUD).
extern u32 hud_DisplayLevel;
// The HUD draws its target-debug overlay each frame while set (command line /TD).
extern u32 hud_TargetDebug;

struct dcb;
// The cockpit's current target; the world clears it when the object goes.
extern dcb* hud_CurrentTarget;

// Shows a win (1) or lose (0) message on the end-of-mission overlay; noted in the call
// record until the overlays are built.
void overlay_ShowWinLoseText(const char* text, i32 win);

// HUD images: loaded by name with their two size values (null when missing), drawn at a
// virtual-canvas point in the current HUD colour. Noted until the HUD is built.
class GImage;
GImage* hud_LoadImage(const char* name, i32* width, i32* height);
void hud_DrawImage(GImage* image, i32 x, i32 y, i32 width, i32 height);

// --- the mission start, frame and end of the cockpit (noted in the call record until built) ---
void hud_Init();
void hud_CreateTargets();
void cutscene_CreateDeviceObjects();
void hud_LoadImages();
void subview_CreateMaterial();
void overlay_LoadMissionNames();
void hud_StartMission();
void cmap_Reset();
// The cut-scene player: clear its state, start the mission's script, reset its clock,
// one step (noted until it exists).
void cine_Clear();
void cine_MissionStart();
void cine_ResetClock();
void cine_Update();
void hud_ReleaseImage();
void cutscene_ReleaseDeviceObjects();
void hud_ReleaseTargets();
void cutscene_Reset();
void overlay_Release();
void hud_ResetState();
void cmap_FreeImages();
void mapview_FreeHeightImage();
void chasecam_Update();
void chasecam_ComputeView();
void hud_RenderViews();
void cutscene_PrepareFrame();
void cutscene_Render();
void cutscene_EndFrame();
void hud_Draw();
void subview_DrawAlt();
void overlay_SetScorePage(i32 page);
// 1 while a cut-scene runs; the secondary (scope) view is visible.
i32 cutscene_IsRunning();
void subview_Draw(const void* canvas, i32 flags);
void subview_DrawFrame(const void* canvas);
// The in-game overlays of a frame. The stand-in draws the text-entry line, the newest
// system messages and the quit prompt.
void overlay_Draw(const void* canvas);
// The chase camera: its target and mode (0 on the player, 1 orbit, 3 free), the camera
// position (16.16) and angles it computed.
struct ChaseCamera {
    dcb* target;
    i32 mode;
    i32 position[3];
    u32 angles[3];
    u32 orbit;
    i32 shake;
    u32 yawOffset;  // added to the followed object's heading in the chase mode
    u32 pitch;      // the chase mode's pitch
    i32 distance;   // 16.16, the chase mode's distance
};
extern ChaseCamera chasecam_State;
void chasecam_SetTarget(dcb* target, i32 mode);
// The scope window is shown; the command map is open and takes mouse events (noted);
// the camera mode (0: first person).
u32 subview_IsVisible();
u32 cmap_IsOpen();  // the shell's command map flag
// Switches the command map's tab (1: voice).
void cmap_SelectTab(i32 tab);
// The last frame's polygon and vertex counts of the HUD's own drawing.
void hud_GetFrameCounts(u32* polygons, u32* vertices);
void cmap_MouseEvent(i32 event, i32 value);
extern u32 camera_Mode;
extern u32 subview_Visible;
// --- what the in-game input needs of the cockpit (noted in the call record) ---

struct Canvas2D;
// The HUD layout value pair of an item (chat message area 1 and 2, system messages 3
// and 4); the stand-in gives x 10 for the first of each pair and 600 for the second.
void overlay_GetLayoutPos(i32 item, i32* x, i32* y);
void overlay_MoveSelection(i32 step);
// 1 while the camera override is in use.
i32 chasecam_OverrideInUse();
i32 cmap_IsVonTabOpen();
// Takes a game command while a cut-scene plays: 1 when taken; none plays yet.
i32 cine_FilterCommand(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse);

// The size a team-mate's tag is drawn at: organic index, projected radius (16.16 pixels).
void overlay_SetTagSize(i32 organic, i32 radius);
// Draws the team-mate tags whose records are in use.
void overlay_DrawTeamTags();
