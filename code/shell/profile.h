// Player profiles: five PlayerProfile records kept in "kxplyr.sav" (a player's name, chat
// macros, control options and stored bindings), the current one chosen by the settings'
// player index, and the mission set-up values prepared from the settings and the current
// profile at every new mission start. Main thread only.
#pragma once
#include "platform/types.h"
#include "shell/controls.h"

constexpr u32 PROFILE_COUNT = 5;
constexpr u32 PROFILE_RECORD_SIZE = 11864;
constexpr u32 PROFILE_HEADER_SIZE = 8;  // "FPBC" and the version "0024"
constexpr u32 PROFILE_TRAILER_SIZE = 8;
constexpr u32 PROFILE_FILE_SIZE = PROFILE_HEADER_SIZE + PROFILE_COUNT * PROFILE_RECORD_SIZE + PROFILE_TRAILER_SIZE;
// Offsets within a record.
constexpr u32 PROFILE_BINDING_COUNT_OFFSET = 1060;
constexpr u32 PROFILE_BINDINGS_OFFSET = 1064;
constexpr u32 PROFILE_NAME = 16;  // 15 characters and a zero
constexpr u32 PROFILE_MACROS = 10;
constexpr u32 PROFILE_MACRO = 40;  // 39 characters and a zero
constexpr u32 PROFILE_FLAG_WORDS = 16;
constexpr u32 PROFILE_RECORDING_VALUES = 6;
constexpr u32 PROFILE_FACES = 12;

extern const char profile_FileName[];  // "kxplyr.sav"
extern const char profile_Magic[4];    // "FPBC"
extern const char profile_Version[4];  // "0024"
extern const char profile_Trailer[8];  // "fsasyaOF"

// Record offsets in the comments.
struct PlayerProfile {
    char version[4];                                // 0: "0024" (not zero-terminated)
    char name[PROFILE_NAME];                        // 4
    i32 character;                                  // 20: 1..5
    i32 flagIndex;                                  // 44: 0..15, into missionFlags
    u32 missionFlags[PROFILE_FLAG_WORDS];           // 60
    char macros[PROFILE_MACROS][PROFILE_MACRO];     // 124
    i32 face;                                       // 524: 0..11, into profile_FaceTable
    u32 optionBits;                                 // 532: single-player option bits
    i32 recordingValues[PROFILE_RECORDING_VALUES];  // 592: carried into recordings
    i32 noCharAbilities;                            // 624 (single player, as the rest up to 648)
    i32 noWeaponRecoil;                             // 628
    i32 noScopeDrift;                               // 632
    i32 noCrossHairSpread;                          // 636
    i32 wind;                                       // 640
    i32 positionIcons;                              // 644
    i32 noWeaponDrops;                              // 648
    i32 playIntro;                                  // 680
    i32 playCredits;                                // 684
    i32 mouseOn;                                    // 688
    i32 mouseScale;                                 // 692: 1..511; 128 is the factor 4.0
    i32 flipMouse;                                  // 696
    i32 joystickOn;                                 // 700
    i32 flipJoystick;                               // 704
    i32 throttleOn;                                 // 708
    i32 reverseRudder;                              // 712
    i32 reverseThrottle;                            // 716
    i32 rudderOn;                                   // 720
    i32 reserved724;                                // 724: copied into the set-up record
    i32 reserved728;                                // 728
    i32 reserved732;                                // 732
    i32 voiceActivation;                            // 736: 0 = push-to-talk
    i32 voiceThreshold;                             // 740
    i32 scopeScale;                                 // 744: the scope scale minus 128 (0..383)
    i32 viewSet;                                    // 748: 0..2
    i32 targetingSet;                               // 752: 0..1
    i32 controlsSet;                                // 756: 0 = basic controls not chosen yet
    i32 targetFriendlies;                           // 760
    i32 targetingDevice;                            // 764: 1..2
    i32 flightControlDevice;                        // 768: 1..3
    i32 mixFantail;                                 // 772
    i32 hatSwitch;                                  // 776
    i32 slipControl;                                // 780
    i32 limitCyclic;                                // 784
    i32 oscillationCompensation;                    // 788
    i32 bindingCount;                               // 1060
    StoredBinding bindings[CONTROLS_MAX_BINDINGS];  // 1064, 60 bytes each
};

// The 32-bit integer fields of a record by name, for the readers, the writers and the
// content tool's sources.
struct ProfileIntField {
    const char* name;
    u32 offset;
    i32 PlayerProfile::*field;
};
extern const ProfileIntField profile_IntFields[];
extern const u32 profile_IntFieldCount;

// The face table: the image of face n and the identifier and value it gives the set-up.
struct ProfileFace {
    const char* image;
    i32 id;
    i32 value;
};
extern const ProfileFace profile_FaceTable[PROFILE_FACES];

extern PlayerProfile profile_List[PROFILE_COUNT];
extern PlayerProfile* profile_Current;

// Reads "kxplyr.sav"; a missing, short or foreign file gives five default profiles.
// Then the settings' player index chooses the current profile (0 when out of range).
void profile_Load();
// Writes the magic, the version, the five profiles and the trailer through the file
// manager's writer; a failure leaves the old file and is not reported.
void profile_Save();
void profile_SaveAgain();
// The default profile: its bindings are the default set, its joystick options follow
// the selected joystick, its macros the front end's texts; the name stays empty.
void profile_SetDefaults(PlayerProfile* profile);
// The mission set-up values from the settings and the current profile (new starts).
void profile_PrepareSetup();

// One record from its 11864 bytes as they stand, and back (every byte the record does
// not name written as zero).
void profile_DecodeRecord(const u8* bytes, PlayerProfile* out);
void profile_EncodeRecord(const PlayerProfile* profile, u8* bytes);
// What the game relies on in a record read from outside: texts end inside their
// fields, counts and indexes inside their tables; a value out of range reads as its
// default.
void profile_CheckRecord(PlayerProfile* profile);
// The five profiles from the bytes of a "kxplyr.sav", checked: 1, or 0 when the bytes
// are too few or the magic or version differ (the profiles are then left as they were).
i32 profile_ReadImage(const u8* data, u32 size);
// The file's PROFILE_FILE_SIZE bytes for the five profiles.
void profile_WriteImage(u8* out);
