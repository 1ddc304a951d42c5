// The "Game Loop" mode: one mission from its start to its end. The start brings every
// subsystem's mission data up in a fixed order behind a loading screen, the frame runs
// one 16 ms tick, the draw one in-game picture, the end takes everything down again.
// Beside it the in-game screen kit (fonts, HUD colours, the standard box, the shaded
// panel, the loading screen and its meter, the page flip), the screenshots and the
// environment-cube faces, and the passes over the object tables at mission start.
// Main thread only.
#pragma once
#include "ghw/font.h"
#include "ghw/screen_hooks.h"
#include "platform/types.h"
#include "shell/mode.h"

struct dcb;
class GImage;
class GMaterial;

extern ModeRecord gameloop_Mode;

// --- the game loop's values ---

// The game state word: 0 the mission runs, 1 leave for the menus, 2 quit the program,
// 3 multiplayer game over, 4 restart the mission, 6 clock check failed, 8 next mission.
extern u32 gameloop_GameState;
// The in-game debug flags (bit 0x80 cleared at the end of a start, 0x1000 the renderer's
// debug layer, 0x2000 every text lookup shows "&").
extern u32 gameloop_DebugFlags;
// View flags: bit 1 (2) no terrain, bit 2 (4) no sky.
extern u32 gameloop_ViewFlags;
// +1 per unpaused tick, 0 at mission start: the clock of the world and of commands.
extern u32 gameloop_GameTick;
// +1 per tick, paused or not; 0 on a restart in place.
extern u32 gameloop_MissionTicks;
// Ticks left of a timed networked game, -1 = no limit.
extern i32 gameloop_TimeLeft;
// 1 after the start showed the error list (the end then shows no reload picture).
extern u32 gameloop_ErrorScreen;
// The game's copy of the server option flags (bit 0x40 camera on the player, 0x400 no
// world markers).
extern u32 gameloop_ServerOptions;
// Draw statistics: the drawn flag, frames drawn, and per 62-tick period the frames, the
// timer ticks and the bytes received.
extern u32 gameloop_DrawnFlag;
extern u32 gameloop_FramesDrawn;
extern u32 gameloop_FramesLastPeriod;
extern u32 gameloop_TimerTicksLastPeriod;
extern u32 gameloop_BytesLastPeriod;
extern u32 gameloop_StatTicks;
// The mouse motion of one pass shared over its ticks (x, y): this tick's share, the last
// tick's share and the share of the previous tick.
extern i32 gameloop_MouseShare[2];
extern i32 gameloop_MouseRemainder[2];
extern i32 gameloop_PrevMouseShare[2];
// The tag display mode: 0 off, 1 names, 2 marker glyphs; every new start sets 1. The
// team-mate tags are drawn while it is not 0.
extern u32 gameloop_WorldMarkers;
// The friendly soldier in the line of fire, for the HUD.
extern dcb* gameloop_FriendlyInFire;
// The two damage flashes (red stays, blue stays).
extern i32 gameloop_DamageFlash[2];
// The in-game view rows used by the screen tints.
extern i32 gameloop_ViewTop;
extern i32 gameloop_ViewBottom;

// The client's frame counter block.
struct ClientFrameCounters {
    u32 paused;
    u32 prompting;
    u32 totalTicks;
    u32 unpausedTicks;
    u32 activeTicks;
};
extern ClientFrameCounters client_Counters;
void client_ResetFrameCounters();
void client_TickFrameCounters();

// --- the mode ---

void gameloop_Start();
// restart 0: a new start; 1: restart a single-player mission in place (no loading screen,
// no device objects, fonts or music).
void gameloop_StartMission(i32 restart);
u32 gameloop_Frame();
void gameloop_Draw();
void gameloop_DrawWorld();
void gameloop_End();
void gameloop_RestartMission();
// Opens or closes the command map (the map tab, or the briefing tab while the player's
// object is marked so or the start countdown runs) with its sound.
void gameloop_ToggleCommandMap();
// The first friendly soldier in front of the player within its weapon's reach plus 2
// units; null when none.
dcb* gameloop_FindFriendlyInLineOfFire();
void gameloop_EndSaveState();
i32 gameloop_ServerReceive();
void gameloop_ShowReloadScreen();
// 1 when this process runs the game server of a networked game.
u32 gameloop_IsNetworkedHost();
// Resets the in-game view values after a display change.
void gameloop_ResetView();

// --- texts, fonts and screen furniture ---

// The three game fonts: the body font and two title fonts.
extern FontSlot gameloop_Fonts[3];
// The HUD colour table, the current HUD colour, the text green and the two overlay
// background colours.
constexpr u32 GAMELOOP_HUD_COLOURS = 9;
extern u32 gameloop_HudColours[GAMELOOP_HUD_COLOURS];
extern u32 gameloop_HudColour;
extern u32 gameloop_TextGreen;
extern u32 gameloop_OverlayBack[2];
extern GMaterial* gameloop_OverlayMaterial;
extern GImage* gameloop_LoadingImage;
extern u32 gameloop_LoadingTint;

// The mission's own string table (its path with the extension "bin"): the handle, 0
// when the file is missing.
void* gameloop_LoadMissionText();
void gameloop_ShowTriggeredText(i32 n);
void gameloop_LoadFonts(u32 displayWidth);
void gameloop_FreeFonts();
// The font file and scale (16.16) of the body font for a display width.
const char* gameloop_BodyFontFor(u32 displayWidth, i32* scale);
void gameloop_SetHudColours();
void gameloop_CycleCrosshairColour();
void gameloop_CreateOverlayMaterial();
void gameloop_DrawStdBox(const Canvas2D* canvas, i32 x1, i32 y1, i32 x2, i32 y2, const char* title);
void gameloop_DrawShadedPanel(const Canvas2D* canvas, i32 x1, i32 y1, i32 x2, i32 y2, i32 outline);
void gameloop_LoadLoadingImage();
void gameloop_FreeLoadingImage();
void gameloop_DrawLoadingImage();
void gameloop_LoadingStep(const char* text, i32 percent);
void gameloop_DrawLoadingScreen(const char* text, u32 colour, i32 percent);
// The three digits of a percentage on the loading screen, each a seven-segment figure
// from the origin (x, y) with segment length a and height h.
void gameloop_DrawDigits(i32 x, i32 y, i32 a, i32 h, u32 percent);
// The segment code of a digit (bit 0 top ... bit 6 middle).
u32 gameloop_SegmentCode(u32 digit);
void gameloop_DrawMeter(i32 x, i32 y, i32 w, i32 h, i32 mark, i32 percent, u32 colour);
void gameloop_FlipPage();
// The frame statistics panel: texture memory, the frame's textures, polygons and batches.
void gameloop_DrawFrameStats();

// --- screenshots and the environment cube ---

// Next running number of the capture directory; 99999 ends capturing.
extern i32 gameloop_CaptureCounter;
extern char gameloop_CaptureDir[260];
void gameloop_TakeScreenshot();
void gameloop_WritePcx(const char* name);
void gameloop_WriteTga(const char* name);
i32 gameloop_RenderEnvCubeFace(void* target, i32 face);

// --- mission object preparation ---

void gameloop_BindObjectModels();
void gameloop_AttachParticleEffect(dcb* object);
void gameloop_BuildMissionInfo();
void gameloop_PrepareObjects();
void gameloop_SnapToModelPoint(dcb* object);
void gameloop_StartMarkerSounds();
void gameloop_RemovePowerups();
