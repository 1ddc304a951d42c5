// The settings file "kx.cfg" and GameSettings, the one record of machine-wide
// settings: display and detail choices, volumes, HUD and crosshair options, the
// multiplayer game options and the current profile's index. It lives for the whole
// run: read during start-up, edited by the option screens, written back when the mode
// loop ends and when the player accepts changes. Main thread only.
#pragma once
#include "core/def.h"
#include "ghw/ghw.h"
#include "platform/types.h"

// The detail record: 11 words in the order of the file's display keys.
enum DetailValue {
    DETAIL_TERRAIN = 0,
    DETAIL_OBJECT,
    DETAIL_TEXTURE_RES,
    DETAIL_WATER,
    DETAIL_SHADOW,
    DETAIL_PARTICLES,
    DETAIL_ANTIALIAS,
    DETAIL_BIT_DEPTH,
    DETAIL_FOLIAGE,
    DETAIL_ROTORWASH,
    DETAIL_GROUPING,
    DETAIL_COUNT
};

// Fields in record order; the file key of each in its comment ("-": not in the file).
struct GameSettingsRecord {
    i32 playerIndex;        // player_index
    i32 teammateCharacter;  // -
    i32 exitCredits;        // play_exit_credits
    i32 version;            // version (3; a file of another version is ignored)
    i32 windowed;           // windowed
    i32 reserved0;
    char deviceName[32];    // hw3d_name
    char deviceGuid[36];    // hw3d_guid
    i32 availableResolutions;  // hw3d_res640x480 .. hw3d_res1600X1200: bits 0..4
    i32 resolutionIndex;       // game_res: 4 = 640x480 .. 8 = 1600x1200
    i32 reserved1[2];
    i32 noAnim;                   // no_anim
    f32 gamma;                    // gamma, 0.5..2.0
    i32 highestTestedResolution;  // -
    i32 windowSize;               // window_size
    i32 dualCpu;                  // dual_cpu (read, not written)
    GhwCaps caps;                 // - the card's capabilities (Ghw.GetCaps)
    i32 detail[DETAIL_COUNT];     // terrain_detail .. grouping
    i32 recommended[DETAIL_COUNT];  // -
    i32 noBlood;      // NoBlood
    i32 noSmoke;      // NoSmoke
    i32 noCasings;    // NoCasings
    i32 altLock;      // AltLock
    i32 altLockType;  // AltLockType
    i32 crosshairs;   // crosshairs
    i32 showGun;      // showgun
    i32 picInPic;     // picinpic
    i32 preemptPff;   // preempt_pff
    i32 reserved2[6];
    i32 mapInfrared;  // map_infrared
    i32 mapIff;       // map_iff
    i32 mapAwac;      // map_AWAC
    i32 reserved3[4];
    i32 mainVolume;     // windows_volume, 0..255
    i32 musicVolume;    // music_volume
    i32 sfxLevel;       // SFXLevel
    i32 dialogueLevel;  // DialogueLevel
    i32 rotorVolume;    // rotor_volume
    i32 mpAttrib;       // mpattrib
    i32 gamePort;       // mp_gameport
    i32 voicePort;      // mp_vonport
    i32 altServicePort;  // mp_usealtnwport
    char loginPassword[32];   // login_password
    char gamePassword[32];    // game_password
    char squadPassword[16];   // squad_password
    char redPassword[16];     // red_password
    char bluePassword[16];    // blue_password
    char yellowPassword[16];  // yellow_password
    char violetPassword[16];  // violet_password
    char gameName[32];        // game_name
    char country[4];          // country
    char phoneNumber[32];     // phone_number
    char internetAddress[32];  // internet_address
    i32 gameType;           // mp_gametype
    i32 maxPlayers;         // maxplayers, at most 16
    i32 dedicated;          // dedicated
    i32 comPort;            // com_port
    i32 baudRate;           // baud_rate
    i32 maxTeamLives;       // max_team_lives
    i32 maxKills;           // max_kills
    i32 startDelay;         // startdelay, 1..3
    i32 destroyBuildings;   // destroybuild
    i32 deathMessages;      // deathmes
    i32 flagReturnTime;     // flagreturntime (also read as mp_flagreturntime)
    i32 teamReq;            // team_req
    i32 replay;             // replay
    i32 timeLimit;          // time_limit, minutes
    i32 kothLimit;          // koth_limit
    i32 timeout;            // timeout
    i32 service;            // mp_service: 0 IPX, 1 TCP/IP, 2 modem, 3 serial, 4 online
    i32 numTeams;           // mp_numteams
    i32 noCharAbilities;    // mp_NoCharAbilities
    i32 noWeaponRecoil;     // mp_NoWeaponRecoil
    i32 noScopeDrift;       // mp_NoScopeDrift
    i32 noCrossHairSpread;  // mp_NoCrossHairSpread
    i32 gpsIcons;           // mp_gpsicons
    i32 wind;               // mp_wind
    i32 droppedWeaponDisappear;  // mp_DroppedWeaponDisappear
    i32 noDropWeapons;           // mp_NoDropWeapons
    i32 noRespawnWithPrimary;    // mp_NoRespawnWithPrimary
    i32 showTags;           // showtags
    i32 contest;            // contest
    i32 levelRestricted;    // level_restricted
    i32 minLevel;           // min_level
    i32 maxLevel;           // max_level
    i32 weaponMasks;        // MPWeaponMasks
    i32 hudColorIndex;      // hud_color_index
    i32 hudDetail;          // hud_detail
    i32 whichBrowser;       // whichbrowser
    i32 turbo;              // turbo
    i32 verbose;            // mp_verbose
    i32 crosshairsColor;    // crosshairs_color
};

extern GameSettingsRecord GameSettings;
// The gamma in use (the option screens change it); the settings take it when written.
extern f32 config_GammaInUse;
// Set when a file "fgn2.bin" exists; the particle code reads it.
extern u32 config_ForeignFlag;
// The available-resolution table by resolution index (entries 4 to 8 from the bits).
extern u32 config_AvailableResolution[10];
// 1 once config_Load has filled the record: only then is there anything to save.
extern u32 config_Loaded;

void config_SetDefaults();
void config_Load();
// Writes "kx.cfg" beside the old one and renames it over; a failure leaves the old file
// and reports nothing.
void config_Save();
void config_Clamp();
void config_CheckResolution();
void config_CheckForeignFlag();
// The keyword callback of the settings file; 0 for every line.
i32 config_ReadKey(DefTokens* tokens, i32 line);
// The text of the file for the record as it stands (the content config_Save writes),
// into out; its length, or -1 when out is too small.
i32 config_Format(char* out, u32 size);
