// The game set-up record: what the front end and the profile hand to a mission. A start
// action fills the mission, the kind of game and the control options; at a new mission
// start profile_PrepareSetup fills the rest from the settings and the current profile.
// The mission start, the recordings and the in-game parts read it. Main thread only.
#pragma once
#include "core/text.h"
#include "platform/types.h"
#include "shell/config.h"
#include "shell/profile.h"

constexpr u32 GAMESETUP_MISSION_PATH = 36;
constexpr u32 GAMESETUP_SAVE_NAME = 260;
constexpr u32 GAMESETUP_COOKIE_BUFFER = 2048;
constexpr u32 GAMESETUP_TEAM_PASSWORD = 11;  // 10 characters and a zero
constexpr u32 GAMESETUP_GAME_TYPE_SINGLE = 4;

struct GameSetupRecord {
    // The mission and the kind of game (the start actions).
    char missionPath[GAMESETUP_MISSION_PATH];  // empty: no mission selected
    u32 looseMission;  // the mission is a file of the working folder, not an archive entry
    char saveName[GAMESETUP_SAVE_NAME];
    i16 loadGameRequest;  // > 0: load the save named above
    u8 scriptNext;        // the last mission ended naming the next one
    u32 networked;
    u32 authority;  // this process runs the server (host or single player)
    u32 notDedicated;
    u32 gameType;  // 4: a single-player game
    i32 maxPlayers;
    i32 sendInterval;  // client frames between network sends
    i32 service;
    i32 playerIndex;
    i32 altLock;
    i32 altLockType;

    // Display and sound, from the settings.
    f32 gamma;
    i32 resolutionIndex;
    i32 highestTestedResolution;
    i32 turbo;
    i32 windowSize;
    i32 windowed;
    i32 crosshairs;
    i32 hudDetail;
    i32 hudColorIndex;
    i32 picInPic;
    i32 crosshairsColor;
    i32 scopeCrosshairsColor;  // the colour cycled in the scope view
    i32 showGun;
    i32 detail[DETAIL_COUNT];
    u8 noBlood;
    u8 noCasings;
    u8 noSmoke;
    i32 dialogueVolume;
    i32 effectsVolume;

    // Controls, from the profile.
    i32 voiceActivation;
    i32 voiceThreshold;
    i32 joystickOn;
    i32 flipJoystick;
    i32 mouseOn;
    i32 flipMouse;
    i32 mouseScale;       // 1..511
    i32 scopeScale;       // 128..511
    i32 controlReserved;  // the profile's value at 724
    i32 rudderOn;
    i32 reverseRudder;
    i32 throttleOn;
    i32 reverseThrottle;
    i32 hatSwitch;

    // The player.
    char playerName[PROFILE_NAME];
    i32 character;
    i32 teammateCharacter;
    i32 nameValid;
    char cookieBuffer[GAMESETUP_COOKIE_BUFFER];  // the online identity's cookie data
    i32 cookieLength;
    i32 numTeams;
    i32 teamReq;

    // Game options: single player from the profile, networked from the settings.
    i32 noCharAbilities;
    i32 noWeaponRecoil;
    i32 noCrossHairSpread;
    i32 noScopeDrift;
    i32 gpsIcons;
    i32 wind;
    i32 droppedWeaponDisappear;
    i32 noDropWeapons;
    i32 noRespawnWithPrimary;
    i32 weaponMasks;
    u32 optionBits;  // 0x200: no damage among team mates

    // The networked game's limits.
    i32 maxTeamLives;
    i32 altServicePort;
    i32 killLimit;
    i32 startDelay;
    i32 deathMessages;
    i32 timeLimit;
    i32 destroyBuildings;
    i32 timeout;
    i32 replay;
    i32 verbose;
    i32 kothLimit;
    i32 flagReturnTime;

    i32 recordingValues[PROFILE_RECORDING_VALUES];
    i32 faceId;
    i32 faceValue;
    u32 missionFlags;  // the mission's 32 mission flags start from it

    char gameName[32];
    char sessionName[32];  // the game name again, for the session
    char gamePassword[32];
    char country[4];
    char squadPassword[GAMESETUP_TEAM_PASSWORD];
    char teamPasswords[4][GAMESETUP_TEAM_PASSWORD];  // red, blue, yellow, violet
    char macros[PROFILE_MACROS][PROFILE_MACRO];

    TextResource* missionTextTable;
    char missionTitle[64];
    char shortTitle[32];

    i32 viewMode;
    i32 targetingValue;
    i32 targetFriendlies;
    i32 targetingDeviceFlag;
    i32 slipControl;
    i32 limitCyclic;
    i32 oscillationCompensation;

    // The vehicle picked for the mission: a type-5305 record becomes type 4999 + it.
    i32 vehicleChoice;
};

extern GameSetupRecord GameSetup;
