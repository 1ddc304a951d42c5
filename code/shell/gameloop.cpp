// The "Game Loop" mode: mission start and end, the in-game tick and the in-game draw.
#include "shell/gameloop.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/audio_hooks.h"
#include "cockpit/cockpit_hooks.h"
#include "core/file.h"
#include "core/fx.h"
#include "core/img.h"
#include "core/key.h"
#include "core/mem.h"
#include "core/sys.h"
#include "core/util.h"
#include "ghw/box.h"
#include "ghw/draw2d.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/gimage.h"
#include "net/net_hooks.h"
#include "render/model.h"
#include "render/ptl.h"
#include "render/ptldraw.h"
#include "render/ptlpool.h"
#include "render/render_hooks.h"
#include "render/scenewash.h"
#include "shell/config.h"
#include "shell/fe.h"
#include "shell/gamesetup.h"
#include "shell/inputcmd.h"
#include "shell/lang.h"
#include "shell/main.h"
#include "shell/profile.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_life.h"
#include "terrain/terrain_hooks.h"
#include "units/ballistic.h"
#include "units/charattr.h"
#include "units/kstn.h"
#include "units/player.h"
#include "units/units_hooks.h"
#include "world/dcb.h"
#include "world/event.h"
#include "world/hookrec.h"
#include "world/mission.h"
#include "world/objbehav.h"
#include "world/powerup.h"
#include "world/alert.h"
#include "world/rounds.h"
#include "world/world_hooks.h"

// Carries a mission from loading through its ticks and draws to teardown, as the four functions of
// one mode record. The start builds the world's data first and then the device objects; the end
// releases the device objects before the models and terrain. Each tick runs input, client, world
// and, unless paused, the server, and then lets gameloop_GameState choose: 0 stays, 4 and 8 can
// start the mission again, other values lead to the post menu. A restart in place skips the end
// and calls gameloop_StartMission(1), so what must survive it is handled under `fresh`.
ModeRecord gameloop_Mode = {"Game Loop", gameloop_Start, gameloop_Frame, gameloop_Draw, gameloop_End, "no menu"};

u32 gameloop_GameState = 0;
u32 gameloop_DebugFlags = 0;
u32 gameloop_ViewFlags = 0;
u32 gameloop_GameTick = 0;
u32 gameloop_MissionTicks = 0;
i32 gameloop_TimeLeft = -1;
u32 gameloop_ErrorScreen = 0;
u32 gameloop_ServerOptions = 0;
u32 gameloop_DrawnFlag = 0;
u32 gameloop_FramesDrawn = 0;
u32 gameloop_FramesLastPeriod = 0;
u32 gameloop_TimerTicksLastPeriod = 0;
u32 gameloop_BytesLastPeriod = 0;
u32 gameloop_StatTicks = 0;
// Mouse motion of the running pass, in quarter pixels: the share of an ordinary tick, the rest
// that falls to the last tick, and the share of the tick before, which gameloop_Frame adds to
// smooth the motion.
i32 gameloop_MouseShare[2];
i32 gameloop_MouseRemainder[2];
i32 gameloop_PrevMouseShare[2];
u32 gameloop_WorldMarkers = 0;
dcb* gameloop_FriendlyInFire = nullptr;
i32 gameloop_DamageFlash[2];
i32 gameloop_ViewTop = 0;
i32 gameloop_ViewBottom = 0;
ClientFrameCounters client_Counters;

namespace {

constexpr f32 CLEAR_DEPTH = 0.9999695f;
u32 g_timerAtPeriod = 0;
// Set while gameloop_DrawWorld forces the outside camera, so that the first draw afterwards gives
// the view back to the player once and later draws do not repeat it.
u32 g_cameraResetArmed = 0;
u32 g_mannedWeapon = 0;

// The game-string text of a loading step's key.
const char* loadingText(const char* key) { return lang_GetText("Loading Text", key); }

// Called between long loading steps: it takes in what has arrived and sends an empty message, so
// the connection does not go silent while the load holds up the ticks.
void keepAlive() {
    gameloop_ServerReceive();
    client_SendNull();
}

void setWeather(i32 mode) {
    // Mode 0 takes the wind from the mission header, which must be loaded by then; 1 is calm and 2
    // random. Another value leaves the wind as it was.
    if (mode == 0) wind_Set(mission_Header.windDirection, mission_Header.windSpeed);
    else if (mode == 1) wind_Set(0, 0);
    else if (mode == 2) wind_SetRandom();
}

void loadMission() {
    if (!mission_Load(GameSetup.missionPath, static_cast<i32>(GameSetup.looseMission)))
        main_FatalError("Unable to load mission file!");
}

// Installed as the mouse callback for the length of a mission. Motion is polled with
// key_ReadMouseDelta in gameloop_Frame instead, and gameloop_End takes the callback out again.
void noMouse(u32, u32) {}

// The step of the device-object build that logs its progress line and lets the window
// breathe between two long loads.
void processedPause(i32 n) {
    Ghw_Log("Processed %i\n", n);
    // A full build of the device objects makes nine of these calls, which adds 2.25 seconds to the
    // load.
    Sleep(250);
    sys_PumpMessages();
}

}  // namespace

i32 gameloop_ServerReceive() { return server_ReceiveAll(); }

u32 gameloop_IsNetworkedHost() { return GameSetup.networked && GameSetup.authority ? 1u : 0u; }

// The damage flash in gameloop_DrawWorld covers these rows. They are a copy of the display height
// at the time of the call and do not follow a later change of it.
void gameloop_ResetView() {
    gameloop_ViewTop = 0;
    gameloop_ViewBottom = static_cast<i32>(SysSettings.displayHeight);
}

void client_ResetFrameCounters() { client_Counters = {}; }

// The counters nest: total, then unpaused, then active. Of 100 ticks with 20 paused and 10 more
// spent prompting, they show 100, 80 and 70. The last one turns the orbiting camera, which
// therefore stands still during a pause or a prompt.
void client_TickFrameCounters() {
    ++client_Counters.totalTicks;
    if (client_Counters.paused) return;
    ++client_Counters.unpausedTicks;
    if (!client_Counters.prompting) ++client_Counters.activeTicks;
}

void gameloop_Start() { gameloop_StartMission(0); }

// With `restart` nonzero the loaded terrain, models, sounds, fonts and device objects are kept,
// and only the mission and its state are built again. A client whose requests do not succeed and a
// start with recorded errors push another mode and return early; nothing further down has run for
// them.
void gameloop_StartMission(i32 restart) {
    const bool fresh = restart == 0;
    // 1-5: the log, the device-reset callbacks, the loading screen's state, the seeds.
    Ghw_Log("<BREAK>\n");
    Ghw_Log("Mission start: %s\n", GameSetup.missionPath);
    sys_PumpMessages();
    key_CenterCursor();
    Ghw_SetResetCallbacks(r3d_DeviceLost, r3d_DeviceRestored);
    gameloop_ErrorScreen = 0;
    // Parsing stays off until the end of the start although the receive calls go on, so that no
    // message acts on a half-built world.
    server_EnableMessageParsing(0);
    gameloop_ServerReceive();
    // The same seeds at each start make the random sequences repeat, which recorded input needs in
    // order to play back to the same result.
    fx_SeedRandom(0x10101010);
    fx_SeedRandom2(0x10101010);
    draw2d_ResetClip(&main_Canvas);
    // 6-12.
    if (fresh) {
        profile_PrepareSetup();
        r3d_Init(0x800);
        sys_PumpMessages();
        gameloop_LoadLoadingImage();
    }
    if (!ptl_LoadDefinitions(MAIN_DEFINITION_SEED)) sys_DebugPrintf("Fatal error loading particle definitions.\n");
    // The model manager's start: the device's capabilities that choose every model's
    // render path and buffer pool, before the mission's models are loaded. A restart in
    // place keeps its models and their buffers.
    if (fresh) model_MissionStart();
    // The mission works on this copy. gameloop_End writes it back to GameSetup before the profile
    // is saved.
    gameloop_ServerOptions = GameSetup.optionBits;
    client_ClearMissionTable();
    if (mode_PlaybackFlag) input_StartPlayback(GameSetup.saveName);
    msglist_Clear();
    gameloop_TimeLeft = -1;
    // This first step of loading a saved game reads just the header, because the mission path in
    // it decides which mission the code below loads. The request then goes from 1 to -1, which
    // still counts as nonzero near the end of the start, where the saved state itself is loaded
    // and the request becomes 0.
    if (GameSetup.loadGameRequest > 0) {
        u8 header[SAVEGAME_HEADER_SIZE];
        savegame_ReadHeader(GameSetup.saveName, header);
        // The saved path field holds 23 characters and its terminator.
        char path[GAMESETUP_MISSION_PATH];
        memcpy(path, header + SAVEGAME_PATH_OFFSET, 23);
        path[23] = 0;
        snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "%s", path);
        // A saved mission that lies in the working folder is read from there.
        GameSetup.looseMission = file_Exists(GameSetup.missionPath) ? 1u : 0u;
        GameSetup.loadGameRequest = -1;
    }
    gameloop_ServerReceive();

    // 13: one of three roads.
    if (!fresh) {
        loadMission();
        setWeather(GameSetup.wind);
    } else if (GameSetup.networked && !GameSetup.authority) {
        gameloop_LoadingStep(loadingText("STRLTEXT2"), 10);
        // Both client requests are answered alike: 1 enters this mode again, 2 and 3 give up and
        // go to the post menu, and another value goes on. This road has no loadMission call; the
        // header's wind is read after both requests have gone through.
        i32 r = client_RequestGameInfo();
        if (r == 1) return mode_Push(&gameloop_Mode);
        if (r == 2 || r == 3) {
            gameloop_GameState = 1;
            return mode_Push(&fe_PostMenuMode);
        }
        gameloop_LoadingStep(loadingText("STRLTEXT3"), 10);
        r = client_RequestLoadGame();
        if (r == 1) return mode_Push(&gameloop_Mode);
        if (r == 2 || r == 3) {
            gameloop_GameState = 1;
            return mode_Push(&fe_PostMenuMode);
        }
        wind_Set(mission_Header.windDirection, mission_Header.windSpeed);
    } else {
        // scriptNext is 1 when the mission before ended in state 8 (see gameloop_End). The host
        // player is then left as it is, so that it carries over into the next mission.
        if (!GameSetup.networked && GameSetup.scriptNext != 1) server_SetHostPlayer(GameSetup.playerName);
        gameloop_LoadingStep(loadingText("STRLTEXT1"), 10);
        gameloop_LoadMissionText();
        loadMission();
        setWeather(GameSetup.networked ? GameSettings.wind : GameSetup.wind);
        // The limit is turned into ticks: 10 becomes 37500, and gameloop_Frame takes one off per
        // running tick. Without a limit the value stays at -1, which the countdown ignores.
        if (GameSetup.networked && GameSetup.gameType != GAMESETUP_GAME_TYPE_SINGLE && GameSetup.timeLimit > 0)
            gameloop_TimeLeft = GameSetup.timeLimit * 3750;
        gameloop_ServerReceive();
    }
    // 14-17.
    if (GameSetup.gameType == 10) util_ErrorLog("Starting flagmatch");
    if (fresh) {
        gameloop_LoadingStep(loadingText("STRLTEXT5"), 20);
        polytrn_LoadDefinition(mission_Header.terrain, mission_Header.environment);
        polytrn_LoadTerrain((mission_Header.flags & 1) ? mission_Header.waterLevel : 0, mission_Header.flags & 0x100000);
        gameloop_LoadingStep("", 25);
        Ghw.SetClearDepth(CLEAR_DEPTH);
    } else {
        polytrn_ResetForRestart();
    }
    // These header bits say which of the mission's own values replace those in force: draw range,
    // fog colour and weather. They are applied after the terrain and its environment are loaded,
    // so that the mission has the last word. The mask drops the top byte of the colour: 0xFF204060
    // becomes 0x204060.
    if (mission_Header.flags & 2) env_Settings.drawRangeTarget = mission_Header.drawRange;
    if (mission_Header.flags & 4) env_Settings.fogRgb = mission_Header.fogColour & 0xFFFFFF;
    if (mission_Header.flags & 8) weather_SetMode(mission_Header.weather);
    keepAlive();
    // 18-22.
    if (fresh) {
        gameloop_LoadingStep(loadingText("STRLTEXT4"), 30);
        model_ResetAll();
    }
    model_SetDetail(GameSetup.detail[1]);
    animmap_Start();
    gameloop_BindObjectModels();
    if (fresh) {
        sound_StartMission("kxgame.lwf", "kxnew.lwf");
        music_SetVolume(GameSettings.musicVolume);
        music_Start("KXMUSIC.SBF", "KXMUSIC.BIN", "kxmusic");
        gameloop_LoadingStep("", 35);
    }
    ammodef_LoadFile("ammo.def");
    ai_ResetAll();
    mission_StartObjects();
    weapon_ResetTable();
    weapon_LoadDefs("weapon.def");
    {
        char line[48];
        snprintf(line, sizeof line, "Weapon Table CRC: %x", weapon_CheckValueNone());
        util_ErrorLog(line);
    }
    // A failed load is written to the log and the mission starts all the same.
    if (!powerup_LoadFile("powerup.def")) util_ErrorLog("Unable to load powerup.def");
    player_PreloadCammoSkins();
    scene_ClearWashVolumes();
    skyobj_Load();
    rounds_ClearAll();
    scene_ResetMissionState();
    hud_Init();
    farp_Init();
    frag_ClearAll();
    world_Reset();
    // 23-27.
    if (fresh) {
        gameloop_LoadingStep(loadingText("STRLTEXT6"), 40);
        scar_MissionStart();
    }
    gameloop_BuildMissionInfo();
    keepAlive();
    gameloop_PrepareObjects();
    if (fresh) {
        keepAlive();
        gameloop_LoadingStep(loadingText("STRLTEXT8"), 45);
        gameloop_SetHudColours();
    }
    // Set on a restart too. music_Start is skipped there, so these variables are what brings the
    // music back to the mission's opening state.
    music_SetVar(1, static_cast<i32>(mission_Header.music));
    music_SetVar(2, 0);
    music_SetVar(3, 0);
    music_SetVar(4, 0);
    gameloop_StartMarkerSounds();
    alert_ClearTimedZones();
    alert_ResetFrameZones();
    alert_ResetMissionZones();
    client_ClearKillList();
    keepAlive();
    overlay_LoadMissionNames();

    // 28: the device objects of a new start.
    if (fresh) {
        gameloop_LoadingStep(loadingText("STRLTEXT9"), 50);
        u32 blocks = 0, used = 0, gaps = 0;
        mem_GetStats(&blocks, &used, &gaps);
        // The first comparison guards the unsigned subtraction, which would wrap to a huge number
        // if more were used than the pool holds. At least 0x800000 bytes (8 MB) must be left: a 64
        // MB pool with 58 MB used leaves 6 MB and records the error. The build still goes on, and
        // the error is shown when it is done.
        if (g_MemMgr.size < used || g_MemMgr.size - used < 0x800000)
            main_RecordError(3, "Mission is too large", "Remove some object types and re-export");
        r3d_CreateEnvCubes();
        gameloop_LoadingStep("", 52);
        polytrn_CreateDeviceObjects();
        gameloop_LoadingStep("", 54);
        water_CreateReflectionTarget();
        gameloop_LoadingStep("", 56);
        hud_CreateTargets();
        gameloop_LoadingStep("", 58);
        cutscene_CreateDeviceObjects();
        gameloop_LoadingStep("", 59);
        gameloop_LoadingStep("", 60);
        keepAlive();
        polytrn_RestoreDevice();
        gameloop_LoadingStep("", 62);
        model_CreateVertexBuffers();
        gameloop_LoadingStep("", 64);
        ptl_CreateBuffers();
        gameloop_LoadingStep("", 66);
        scar_CreateBuffers();
        gameloop_LoadingStep("", 68);
        wake_RestoreDevice();
        gameloop_LoadingStep("", 70);
        keepAlive();
        wake_CreateBuffers();
        r3d_CreateSystemTextures();
        gameloop_LoadingStep("", 72);
        // The stages 0 to 4 log 72 to 76 before their work and move the loading bar to 73 to 77
        // after it. If a stage hangs, the last number in the log tells which one.
        for (i32 n = 0; n <= 4; ++n) {
            processedPause(72 + n);
            polytrn_BuildStage(n);
            gameloop_LoadingStep("", 73 + n);
        }
        processedPause(77);
        water_CreateTextures();
        gameloop_LoadingStep("", 78);
        processedPause(78);
        model_CreateTexturesAndMaterials();
        gameloop_LoadingStep("", 79);
        processedPause(79);
        ptl_CreateTextures();
        gameloop_LoadingStep("", 80);
        processedPause(80);
        scar_LoadTextures();
        gameloop_LoadingStep("", 82);
        hud_LoadImages();
        gameloop_LoadingStep("", 84);
        farp_LoadIcons();
        gameloop_LoadingStep("", 85);
        rounds_LoadSmokePuffs();
        gameloop_LoadingStep("", 86);
        scene_InitNightVision();
        gameloop_LoadingStep("", 88);
        gameloop_LoadFonts(SysSettings.displayWidth);
        gameloop_LoadingStep("", 90);
        box_Build(box_Add("stdbox"), "border.tga", "boxtile.tga", "monogram.tga");
        gameloop_CreateOverlayMaterial();
        subview_CreateMaterial();
        keepAlive();

        // 29: the errors the start recorded, on the loading picture for five seconds.
        if (main_GetErrorCount() != 0) {
            Ghw.BeginScene();
            Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
            gameloop_DrawLoadingImage();
            // One line per error, 24 pixels apart: the first at 172, the second at 196, the third
            // at 220.
            for (u32 i = 0; i < main_GetErrorCount(); ++i)
                draw2d_Text(&main_Canvas, 64, 172 + 24 * static_cast<i32>(i), 0, main_GetErrorText(i), &gameloop_Fonts[0],
                            0xFFFFFF7Fu, 0);
            Ghw.EndScene();
            Ghw.Present();
            // Ten waits of half a second instead of one of five seconds, so that the window keeps
            // answering its messages.
            for (int k = 0; k < 10; ++k) {
                sys_PumpMessages();
                Sleep(500);
            }
            gameloop_GameState = 1;
            // Tells gameloop_End to leave out the reload picture, which it otherwise shows on the
            // way to the post menu.
            gameloop_ErrorScreen = 1;
            mode_Push(&fe_PostMenuMode);
            return;
        }
    }
    // 30-43.
    client_SendActivatePlayer();
    if (fresh) gameloop_LoadingStep("", 95);
    key_SetMouseCallback(noMouse);
    // State 0 keeps gameloop_Frame in the mission. A restart in place arrives here with state 4
    // and would restart again on the next tick if this were not reset.
    gameloop_GameState = 0;
    gameloop_DebugFlags = 0;
    if (fresh) gameloop_WorldMarkers = 1;
    // Events, group counts and the server side belong to the machine with authority; a client
    // skips them.
    if (GameSetup.authority) {
        event_EvaluateStartEvents();
        mission_CountGroupMembers();
        server_StartMission();
    }
    overlay_SetScorePage(0);
    gameloop_GameTick = 0;
    input_Init();
    client_ResetFrameCounters();
    server_CreatePlayerOrganics();
    if (!GameSetup.networked) kstn_ClaimForLocalPlayer();
    player_initPlayer();
    hud_StartMission();
    gameloop_DebugFlags &= ~0x80u;
    gameloop_ViewFlags &= ~0x3Eu;
    // Read after player_initPlayer. It can still be null, so each use below tests it, as the tick
    // and the draw do.
    dcb* player = player_State.object;
    if (GameSetup.networked && player) von_RegisterClient(player->team);
    cmap_Reset();
    if (player) objbehav_InitPlayerCamera();
    if (mode_RecordingFlag) input_StartRecording();
    input_Reset();
    if (player) {
        // gameloop_DrawWorld takes the bit 0x20000000 as a destroyed player and would keep the
        // camera orbiting. Bit 2 is cleared before the ammunition ids are looked up and set
        // afterwards whatever it was before.
        player->flags &= ~0x20000000u;
        player->respawnCountdown = 0;
        player->flags &= ~2u;
        organic_LookupAmmoIds(player);
        player->flags |= 2u;
    }
    // The saved state is laid over a finished world, so it comes after the objects and the player
    // have been created. A restart or a networked game does not load it.
    if (fresh && !GameSetup.networked && GameSetup.loadGameRequest != 0) {
        savegame_LoadNamed(GameSetup.saveName);
        GameSetup.loadGameRequest = 0;
    }
    polytrn_StartMission();
    if (fresh) gameloop_LoadingStep("", 100);
    gameloop_FreeLoadingImage();
    server_EnableMessageParsing(1);
    objbehav_StartCutscenes();
}

// Shows a full-screen picture while gameloop_End tears the mission down. If the picture cannot be
// loaded or turned into an image, the screen is left as it is and the end goes on.
void gameloop_ShowReloadScreen() {
    Image32 pixels{};
    if (img_LoadPcx32Ex(&pixels, "mnurelod.pcx") != IMG_OK || !pixels.pixels) {
        img_FreeImage32(&pixels);
        return;
    }
    GImage* image = GImage_New();
    if (image && GImage_CreateFromPixels(image, pixels.pixels, static_cast<u32>(pixels.width),
                                         static_cast<u32>(pixels.height), 0x300600, 0x40000) >= 0) {
        const i32 rect[4] = {0, 0, static_cast<i32>(SysSettings.displayWidth),
                             static_cast<i32>(SysSettings.displayHeight)};
        // Drawn and presented twice, so that with two screen buffers both hold the picture and no
        // old frame comes back.
        for (int k = 0; k < 2; ++k) {
            Ghw.BeginScene();
            Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
            GImage_Draw(image, rect, 0x7F7F7F);
            Ghw.EndScene();
            Ghw.Present();
        }
    }
    if (image) GImage_Delete(image);
    img_FreeImage32(&pixels);
}

// Used by the end and by a restart in place, in both cases before mission_ClearWorld, because the
// end events still need the world. The window mode and resolution in use are copied first, so that
// a change made during the mission is saved with the profile.
void gameloop_EndSaveState() {
    if (GameSetup.authority) event_EvaluateEndEvents();
    GameSetup.windowed = static_cast<i32>(SysSettings.windowed);
    GameSetup.resolutionIndex = static_cast<i32>(main_Display.resolutionIndex);
    profile_Save();
}

void gameloop_End() {
    Ghw_Log("<BREAK>\n");
    Ghw_Log("Mission end: %s\n", GameSetup.missionPath);
    if (mode_GetPending() == &fe_PostMenuMode && !gameloop_ErrorScreen) gameloop_ShowReloadScreen();
    input_StopRecording();
    input_StopPlayback();
    gameloop_ServerReceive();
    ammodef_FreeAll();
    // State 8 continues into another mission: the player's weapon slots are kept, and scriptNext
    // tells the next start so. Another ending clears the mark.
    if (gameloop_GameState == 8) {
        GameSetup.scriptNext = 1;
        player_SaveWeaponSlots();
    } else {
        GameSetup.scriptNext = 0;
    }
    sound_EndMission();
    music_Close();
    audio_StopAll();
    sound_StopAllLoops();
    // From here to weather_Clear the buffers, textures and other device objects are given up while
    // the data they were made from is still loaded. model_FreeAll, polytrn_EndMission and
    // mission_ClearWorld come later for that reason.
    wake_ReleaseBuffers();
    scene_ReleaseReflection();
    scene_FreeNightVision();
    rounds_FreeSmokePuffs();
    farp_Shutdown();
    hud_ReleaseImage();
    scar_EndMission();
    ptl_EndMission();
    model_ReleaseDeviceObjects();
    water_FreeTextures();
    polytrn_ReleaseDeviceObjects();
    wake_ReleaseDevice();
    scar_ReleaseBuffers();
    ptl_ReleaseBuffers();
    model_ReleaseVertexBuffers();
    polytrn_ReleaseTextures();
    cutscene_ReleaseDeviceObjects();
    hud_ReleaseTargets();
    water_FreeReflectionTarget();
    polytrn_ReleaseLights();
    weather_Clear();
    GameSetup.optionBits = gameloop_ServerOptions;
    gameloop_EndSaveState();
    server_EndGameReset();
    gameloop_FreeFonts();
    model_FreeAll();
    cutscene_Reset();
    scar_Reset();
    polytrn_EndMission();
    gameloop_FreeLoadingImage();
    overlay_Release();
    scar_ShutdownHook();
    skyobj_Forget();
    hud_ResetState();
    box_FreeAll();
    cmap_FreeImages();
    mapview_FreeHeightImage();
    r3d_FreeEnvCubes();
    mission_ClearWorld();
    gameloop_LocalPlayer = nullptr;
    ptl_ClearPool();
    scar_Reset();
    itemdef_ReleaseModels();
    Ghw.DestroyAllObjects();
    // The call above has destroyed the material, so the pointer must not outlive it.
    gameloop_OverlayMaterial = nullptr;
    animmap_Shutdown();
    key_SetMouseCallback(nullptr);
    // Lifts any limit on where the cursor may move, so that it is free again outside the mission.
    ClipCursor(nullptr);
    Ghw_SetResetCallbacks(nullptr, nullptr);
}

void gameloop_ToggleCommandMap() {
    CommandMapFlag = CommandMapFlag ? 0u : 1u;
    if (CommandMapFlag) {
        const dcb* player = player_State.object;
        // The map opens on tab 4 during the start countdown or while the player's bit 0x1000000 is
        // set, otherwise on tab 0.
        const bool briefing = (player && (player->flags & 0x1000000u)) || server_GetStartCountdown() != 0;
        cmap_SelectTab(briefing ? 4 : 0);
        sound_Play(135);
    } else {
        sound_Play(134);
    }
    // Takes up the motion gathered so far, so that it does not move the view or the map after the
    // switch.
    key_ReadMouseDelta();
}

dcb* gameloop_FindFriendlyInLineOfFire() {
    // The weapon's reach is recomputed on every third call only: it is a ballistic trace.
    static u32 calls = 0;
    static i32 reach = 0;
    dcb* player = player_State.object;
    if (!player) return nullptr;
    f32 attribute;
    charattr_GetAttrib(static_cast<i32>(player->characterId), 10, &attribute);
    // Calls 0, 3, 6 and so on trace anew; the two between reuse the last reach with the present
    // view direction.
    if (calls++ % 3 == 0) reach = ballistic_ImpactDistance(player, 0, 0);
    // Added in 64 bits because a reach near the top of an i32 would overflow: 0x7FFFFFF0 plus
    // 0x20000 is cut back to 0x7FFFFFFF instead of turning negative.
    i64 distance = static_cast<i64>(reach) + 0x20000;
    if (distance > 0x7FFFFFFF) distance = 0x7FFFFFFF;
    if (distance < 0) distance = 0;
    return dcb_FindOrganicAlongView(player, static_cast<i32>(distance));
}

// The mode is not left, so gameloop_End does not run and the device objects stay. The state is
// saved before the world is cleared, and the start comes last because it builds on the emptied
// world.
void gameloop_RestartMission() {
    gameloop_MissionTicks = 0;
    audio_StopAll();
    sound_StopAllLoops();
    gameloop_EndSaveState();
    server_EndGameReset();
    mission_ClearWorld();
    ptl_ClearPool();
    scar_Reset();
    gameloop_StartMission(1);
}

u32 gameloop_Frame() {
    // 1: the pass's mouse motion shared over its ticks (4 x the pixels).
    const bool focused = SysSettings.hasFocus != 0;
    i32 share[2] = {gameloop_MouseShare[0], gameloop_MouseShare[1]};
    if (focused && mode_FirstTick) {
        sys_PumpMessages();
        key_ReadMouseDelta();
        // Ten pixels over three ticks make 40 quarter pixels: 13, 13 and 14 for the last tick, so
        // the division loses nothing. In a pass of one tick the share and the remainder are equal.
        const i32 n = mode_TicksThisPass > 0 ? static_cast<i32>(mode_TicksThisPass) : 1;
        const i32 d[2] = {MouseState.dx, MouseState.dy};
        for (int a = 0; a < 2; ++a) {
            share[a] = 4 * d[a] / n;
            gameloop_MouseRemainder[a] = 4 * d[a] - (n - 1) * share[a];
        }
    }
    if (focused && mode_LastTick) {
        share[0] = gameloop_MouseRemainder[0];
        share[1] = gameloop_MouseRemainder[1];
    }
    gameloop_MouseShare[0] = share[0];
    gameloop_MouseShare[1] = share[1];
    // Each tick reports its own share plus that of the tick before, which evens out jumps between
    // passes. Starting from rest, shares of 13, 13 and 14 are reported as 13, 26 and 27.
    MouseState.dx = gameloop_PrevMouseShare[0] + share[0];
    MouseState.dy = gameloop_PrevMouseShare[1] + share[1];
    gameloop_PrevMouseShare[0] = share[0];
    gameloop_PrevMouseShare[1] = share[1];

    // 2-17.
    if (mode_GetPending()) return 1;
    // A copy for the first steps of the tick. The tests further down read the counter again, so a
    // pause that begins within this tick already holds back the server.
    const bool paused = client_Counters.paused != 0;
    if (!paused) {
        // The flag is 1 in the first unpaused tick after a draw and 0 in further ticks before the
        // next one.
        dlg_Update(gameloop_DrawnFlag);
        gameloop_DrawnFlag = 0;
        ++gameloop_GameTick;
    }
    client_TickFrameCounters();
    // The machine with authority keeps the clock, which stands still during a pause, a prompt or
    // the start countdown. It stops at 0, and -1 for no limit is left alone.
    if (GameSetup.authority && !client_Counters.paused && !client_Counters.prompting &&
        server_GetStartCountdown() == 0 && gameloop_TimeLeft > 0)
        --gameloop_TimeLeft;
    sys_PumpMessages();
    input_Tick(gameloop_GameTick);
    client_Frame();
    sound_UpdateDelayed();
    player_UpdateScoreDisplay();
    // The particles and the world read the local player.
    gameloop_LocalPlayer = player_State.object;
    world_UpdateFrame(gameloop_GameTick);
    ptl_Tick();
    // Without a local player object there is no one for the drops to fall around.
    if (player_State.object)
        weather_Update(player_State.object->place.x, player_State.object->place.y, player_State.object->place.z);
    if (!client_Counters.paused) {
        env_UpdateLights();
        if (!client_Counters.paused) server_Frame();
    }
    chasecam_Update();
    msglist_Age();
    // Every 62 ticks the counts of the period just ended are published and new ones begin. The
    // timer difference is unsigned and stays right when the counter wraps.
    if (++gameloop_StatTicks >= 62) {
        gameloop_StatTicks -= 62;
        gameloop_FramesLastPeriod = gameloop_FramesDrawn;
        gameloop_FramesDrawn = 0;
        const u32 timer = TimerBlock.tickCounter;
        gameloop_TimerTicksLastPeriod = timer - g_timerAtPeriod;
        g_timerAtPeriod = timer;
        gameloop_BytesLastPeriod = client_TakeBytesReceived();
    }
    // Once per pass is enough for the looping sounds, however many ticks the pass runs.
    if (mode_LastTick) sound_UpdateLoops(gameloop_GameTick);
    ++gameloop_MissionTicks;

    // 18: the game state decides.
    const u32 state = gameloop_GameState;
    // The order matters. State 8 enters the mode afresh; state 4 restarts in place outside a
    // network game and enters the mode again for a client in a multiplayer game type. A networked
    // host in state 4 matches neither and goes on to the post menu with the other nonzero states,
    // unless the program is quitting.
    if (state == 8) {
        mode_Push(&gameloop_Mode);
        return 1;
    }
    if (state == 4 && !GameSetup.networked) {
        gameloop_RestartMission();
        return 0;
    }
    if (state == 4 && GameSetup.networked && !GameSetup.authority && GameSetup.gameType != GAMESETUP_GAME_TYPE_SINGLE) {
        mode_Push(&gameloop_Mode);
        return 1;
    }
    if (main_QuitRequest || SysSettings.windowDestroyed) {
        mode_Push(nullptr);
        return 1;
    }
    if (state != 0) {
        mode_Push(&fe_PostMenuMode);
        return 1;
    }
    return 0;
}

void gameloop_Draw() {
    if (!client_Counters.paused) music_Step();
    // A dedicated host has no player's view to show and draws its status instead.
    if (gameloop_IsNetworkedHost() && !GameSetup.notDedicated) server_DrawStatusScreen();
    else gameloop_DrawWorld();
    // These two flag bits last for a single draw: what sets them has to do so again before the
    // next.
    for (u32 i = 0; i < dcb_OrganicCount; ++i) dcb_Organics[i].flags &= ~0x1800u;
    ++gameloop_FramesDrawn;
    gameloop_DrawnFlag = 1;
}

namespace {

// Steps 18-20 of the world draw: overlays, the screen border, the end of the frame.
void finishFrame() {
    overlay_Draw(&main_Canvas);
    // The border runs along the outermost pixels, hence the minus one: on a 640 by 480 display the
    // far corner is 639, 479.
    const i32 w = static_cast<i32>(SysSettings.displayWidth), h = static_cast<i32>(SysSettings.displayHeight);
    Ghw.ApplyMaterial(Ghw.GetStockMaterial(1), 0x300000);
    Ghw.SetColor(0);
    Ghw.SetDepth(0.9f);
    Ghw.MoveToXY(0, 0);
    Ghw.LineToXY(w - 1, 0);
    Ghw.LineToXY(w - 1, h - 1);
    Ghw.LineToXY(0, h - 1);
    Ghw.LineToXY(0, 0);
    r3d_BeginFrame();
    cutscene_EndFrame();
    Ghw.EndScene();
    gameloop_FlipPage();
}

void clearScene() {
    r3d_ResetStateCache();
    ptl_BeginFrame();
    scar_NewFrame();
    draw2d_ResetClip(&main_Canvas);
    dlight_SetupFrame();
    dlight_DisableAll();
    // Cleared to the fog's colour, so that places where nothing is drawn match the fogged
    // distance.
    Ghw.SetClearColor(env_Settings.fogRgb);
    Ghw.SetClearDepth(CLEAR_DEPTH);
    Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
}

}  // namespace

void gameloop_DrawWorld() {
    if (Ghw.TestCooperativeLevel() != GHW_OK) return;
    dcb* player = player_State.object;
    if (!player) {
        // Before the player's object exists the scene is still opened, cleared and
        // finished, so the loading picture does not stay frozen on the screen.
        if (Ghw.BeginScene() != GHW_OK) return;
        clearScene();
        finishFrame();
        return;
    }
    // 2-7.
    if (mission_Header.flags & 0x10) gameloop_ViewFlags |= 2;
    // Bit 2 of the view flags hides the terrain and bit 4 the sky. The mission's header bit 0x10
    // sets the first anew at each draw.
    const bool terrain = !(gameloop_ViewFlags & 2);
    const bool sky = !(gameloop_ViewFlags & 4);
    const bool destroyed = (player->flags & 0x20000000u) != 0 || player->hp <= 0;
    if (destroyed || server_GetStartCountdown() != 0) {
        // The camera is switched only if it is not yet in mode 1 on the player, so the switch is
        // not repeated while the orbit runs.
        if (chasecam_State.target != player || chasecam_State.mode != 1) chasecam_SetTarget(player, 1);
        // The shift makes the 32-bit value wrap to 0 after 2048 active ticks, which closes the
        // circle without a jump.
        chasecam_State.orbit = client_Counters.activeTicks << 21;
        g_cameraResetArmed = 1;
    } else if (g_cameraResetArmed) {
        chasecam_SetTarget(player, 0);
        g_cameraResetArmed = 0;
    } else if (GameSetup.networked && (gameloop_ServerOptions & 0x40) && chasecam_State.mode != 0) {
        chasecam_SetTarget(player, 0);
    }
    const bool manned = player->carrier != nullptr;
    const bool firstPerson = chasecam_State.target == player && chasecam_State.mode == 0 && !subview_IsVisible() && !manned;
    chasecam_ComputeView();
    if (terrain) polytrn_UpdateShadows();
    hud_RenderViews();
    i32 position[3] = {chasecam_State.position[0], chasecam_State.position[1], chasecam_State.position[2]};
    // The shake moves a local copy, so it does not build up in the camera from draw to draw. Its
    // strength sets both size and phase, with another factor per axis so that they do not move
    // together: at 120 the first axis gets 60 times the sine of 1.572, cut to 59.
    if (const i32 s = chasecam_State.shake) {
        position[0] += static_cast<i32>(s / 2 * std::sin(s * 0.0131));
        position[1] += static_cast<i32>(s / 2 * std::cos(s * 0.0173));
        position[2] += static_cast<i32>(s / 2 * std::sin(s * 0.0197));
    }
    i32 rect[4];
    Ghw.GetViewportRect(rect);
    CameraInput camera = {};
    for (i32 i = 0; i < 3; ++i) camera.position[i] = position[i], camera.angles[i] = chasecam_State.angles[i];
    camera.screen[0] = static_cast<i32>(SysSettings.displayWidth);
    camera.screen[1] = static_cast<i32>(SysSettings.displayHeight);
    // The device's rectangle is exclusive on the right and bottom; the view's inclusive.
    camera.viewport[0] = rect[0], camera.viewport[1] = rect[1], camera.viewport[2] = rect[2] - 1,
    camera.viewport[3] = rect[3] - 1;
    // Fixed point with 16 fraction bits: 0x410000 is 65.0, and r3d_SetupCamera gets it divided by
    // 65536.
    camera.fov = 0x410000;
    frustum_SetupView(&r3d_CurrentView, &camera);
    ptl_PrepareFrame();
    r3d_SetFarClip(static_cast<f32>(frustum_DrawRange() >> 16));
    // 8-9.
    if (cutscene_IsRunning()) {
        // A running cutscene replaces the world, the cockpit display and the flashes. Both roads
        // open the scene themselves and finishFrame closes it; if it cannot be opened, the draw
        // returns with nothing to close.
        cutscene_PrepareFrame();
        if (Ghw.BeginScene() != GHW_OK) return;
        cutscene_Render();
    } else {
        if (terrain) polytrn_UpdateLod();
        if (Ghw.BeginScene() != GHW_OK) return;
        // 10-16.
        clearScene();
        if (sky) polytrn_DrawSkyDome(1);
        if (terrain) polytrn_Render();
        r3d_SetViewport(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]);
        r3d_SetupCamera(&r3d_CurrentView.view.m[0][0], static_cast<f32>(r3d_CurrentView.fov) / 65536.0f);
        scene_RenderFrame(&r3d_CurrentView, firstPerson ? 1 : 0, 0);
        r3d_LightingOff();
        const bool scope = subview_IsVisible() != 0;
        if (!scope && chasecam_State.mode == 0) scene_DrawCentreOverlay();
        if (player_State.visionMode && chasecam_State.mode == 0 && !scope) scene_DrawNightVisionView();
        if (hud_DisplayLevel && chasecam_State.mode != 3) hud_Draw();
        gameloop_FriendlyInFire = gameloop_FindFriendlyInLineOfFire();
        if (gameloop_DebugFlags & 0x1000) scene_DrawDebugLayer();
        scene_DrawWaypoints();
        if (gameloop_WorldMarkers) scene_DrawTeamTags();
        // The clip is reset after each subview call, since what follows draws on the whole canvas.
        if (scope && !manned) {
            subview_Draw(&main_Canvas, 0);
            draw2d_ResetClip(&main_Canvas);
            subview_DrawFrame(&main_Canvas);
            draw2d_ResetClip(&main_Canvas);
        } else {
            subview_DrawAlt();
            draw2d_ResetClip(&main_Canvas);
        }
        dbgpage_Draw();
        if (chasecam_State.mode != 3) {
            // Half the flash value is taken from the two low bytes of white: 100 gives 0xFFFFCDCD.
            // The second flash lowers the two middle bytes instead and gives 0xFFCDCDFF. Up to 511
            // the half fits in a byte and nothing is borrowed from the byte above.
            if (const i32 a = gameloop_DamageFlash[0])
                scene_FlashScreen(&main_Canvas, gameloop_ViewTop, gameloop_ViewBottom, 0xFFFFFFFFu - 257u * static_cast<u32>(a / 2));
            if (const i32 a = gameloop_DamageFlash[1])
                scene_FlashScreen(&main_Canvas, gameloop_ViewTop, gameloop_ViewBottom, 0xFFFFFFFFu - 0x10100u * static_cast<u32>(a / 2));
        }
    }
    // 17-21.
    if (mode_FixedStepping && mode_PlaybackFlag) gameloop_TakeScreenshot();
    finishFrame();
    g_mannedWeapon = manned ? 1 : 0;
}
