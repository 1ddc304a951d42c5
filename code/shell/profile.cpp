// Player profiles: the file "kxplyr.sav", the defaults and the mission set-up.
#include "shell/profile.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/joy.h"
#include "platform/pagelens/pagelens.h"
#include "shell/config.h"
#include "shell/fe.h"
#include "shell/gamesetup.h"

// Keeps the player profiles in memory, moves them to and from a fixed byte layout, and copies the
// current one into the mission set-up. Loading takes one block from disk, checks its header, then
// decodes and range-checks each record; a failure on the way gives every profile its defaults.
// Saving encodes the whole list into one image. GameSettings.playerIndex chooses the record
// profile_Current points at, so the settings must be in place before profile_Load.
// profile_PrepareSetup then merges that profile with GameSettings into GameSetup and changes
// neither source.
const char profile_FileName[] = "kxplyr.sav";
const char profile_Magic[4] = {'F', 'P', 'B', 'C'};
// Stands in the file header and again at the start of each default record. Both are compared byte
// for byte on loading, so a changed record layout needs a new value here, or files of the old
// layout would be decoded at the wrong offsets.
const char profile_Version[4] = {'0', '0', '2', '4'};
// Written behind the last record. Loading stops reading just before it, so its bytes play no part
// in accepting a file.
const char profile_Trailer[8] = {'f', 's', 'a', 's', 'y', 'a', 'O', 'F'};

PlayerProfile profile_List[PROFILE_COUNT];
// Points into profile_List from the start, so it is usable before profile_Load. Loading overwrites
// the records in place, which keeps the pointer valid until it is set again for the stored index.
PlayerProfile* profile_Current = &profile_List[0];

// Each row ties a byte offset within a record to a member, stored as four bytes. Decoding and
// encoding both walk this table, so one new row serves both directions. Offsets must stay clear of
// each other and of the texts, flag words and bindings handled separately: "face" at 524 takes
// bytes 524 to 527.
const ProfileIntField profile_IntFields[] = {
    {"character", 20, &PlayerProfile::character},
    {"flag_index", 44, &PlayerProfile::flagIndex},
    {"face", 524, &PlayerProfile::face},
    {"no_char_abilities", 624, &PlayerProfile::noCharAbilities},
    {"no_weapon_recoil", 628, &PlayerProfile::noWeaponRecoil},
    {"no_scope_drift", 632, &PlayerProfile::noScopeDrift},
    {"no_crosshair_spread", 636, &PlayerProfile::noCrossHairSpread},
    {"wind", 640, &PlayerProfile::wind},
    {"position_icons", 644, &PlayerProfile::positionIcons},
    {"no_weapon_drops", 648, &PlayerProfile::noWeaponDrops},
    {"play_intro", 680, &PlayerProfile::playIntro},
    {"play_credits", 684, &PlayerProfile::playCredits},
    {"mouse_on", 688, &PlayerProfile::mouseOn},
    {"mouse_scale", 692, &PlayerProfile::mouseScale},
    {"flip_mouse", 696, &PlayerProfile::flipMouse},
    {"joystick_on", 700, &PlayerProfile::joystickOn},
    {"flip_joystick", 704, &PlayerProfile::flipJoystick},
    {"throttle_on", 708, &PlayerProfile::throttleOn},
    {"reverse_rudder", 712, &PlayerProfile::reverseRudder},
    {"reverse_throttle", 716, &PlayerProfile::reverseThrottle},
    {"rudder_on", 720, &PlayerProfile::rudderOn},
    {"reserved_724", 724, &PlayerProfile::reserved724},
    {"reserved_728", 728, &PlayerProfile::reserved728},
    {"reserved_732", 732, &PlayerProfile::reserved732},
    {"voice_activation", 736, &PlayerProfile::voiceActivation},
    {"voice_threshold", 740, &PlayerProfile::voiceThreshold},
    {"scope_scale", 744, &PlayerProfile::scopeScale},
    {"view_set", 748, &PlayerProfile::viewSet},
    {"targeting_set", 752, &PlayerProfile::targetingSet},
    {"controls_set", 756, &PlayerProfile::controlsSet},
    {"target_friendlies", 760, &PlayerProfile::targetFriendlies},
    {"targeting_device", 764, &PlayerProfile::targetingDevice},
    {"flight_control_device", 768, &PlayerProfile::flightControlDevice},
    {"mix_fantail", 772, &PlayerProfile::mixFantail},
    {"hat_switch", 776, &PlayerProfile::hatSwitch},
    {"slip_control", 780, &PlayerProfile::slipControl},
    {"limit_cyclic", 784, &PlayerProfile::limitCyclic},
    {"oscillation_compensation", 788, &PlayerProfile::oscillationCompensation},
    {"binding_count", PROFILE_BINDING_COUNT_OFFSET, &PlayerProfile::bindingCount},
};
const u32 profile_IntFieldCount = sizeof profile_IntFields / sizeof profile_IntFields[0];

// Recordings carry the faces' values; nothing in the game gives them others.
const ProfileFace profile_FaceTable[PROFILE_FACES] = {
    {"IMAGEFACE_M01", 1, 0}, {"IMAGEFACE_M02", 2, 0},  {"IMAGEFACE_M03", 3, 0},  {"IMAGEFACE_M04", 4, 0},
    {"IMAGEFACE_M05", 5, 0}, {"IMAGEFACE_M06", 6, 0},  {"IMAGEFACE_M07", 7, 0},  {"IMAGEFACE_M08", 8, 0},
    {"IMAGEFACE_M09", 9, 0}, {"IMAGEFACE_M10", 10, 0}, {"IMAGEFACE_M11", 11, 0}, {"IMAGEFACE_M12", 12, 0},
};

namespace {

// These offsets count from the start of a record, not of the file; record i starts at
// PROFILE_HEADER_SIZE + i * PROFILE_RECORD_SIZE.
constexpr u32 OFFSET_VERSION = 0;
constexpr u32 OFFSET_NAME = 4;
constexpr u32 OFFSET_MISSION_FLAGS = 60;
constexpr u32 OFFSET_MACROS = 124;
constexpr u32 OFFSET_OPTION_BITS = 532;
constexpr u32 OFFSET_RECORDING_VALUES = 592;
// Header and records without the trailer, which makes it also the trailer's offset in the written
// image.
constexpr u32 PROFILE_READ_SIZE = PROFILE_HEADER_SIZE + PROFILE_COUNT * PROFILE_RECORD_SIZE;

// Puts the bytes together lowest first, whatever the machine's own order: 01 02 00 00 gives 513.
// The top byte is cast before its shift because 0x80 or more would not fit a signed int.
u32 get32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
void put32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

// A text into a field, cut to leave its zero.
void setText(char* field, size_t size, const char* text) {
    // At most size - 1 characters are taken, so a 10-character text in an 8-byte field keeps 7 and
    // the zero. The field is cleared before the copy, so the text must not lie inside it.
    size_t n = strnlen(text ? text : "", size - 1);
    memset(field, 0, size);
    memcpy(field, text, n);
}

// A text of at most `limit` characters into a field of `size` bytes.
void copyCut(char* field, size_t size, const char* text, size_t limit) {
    // The smaller bound wins: a limit of 31 with a 16-byte field copies at most 15 characters.
    size_t n = strnlen(text ? text : "", limit < size - 1 ? limit : size - 1);
    memset(field, 0, size);
    if (n) memcpy(field, text, n);
}

// A value outside the range becomes the fallback, not the nearest bound: 600 checked against 1 to
// 511 with fallback 128 gives 128.
i32 inRange(i32 v, i32 lo, i32 hi, i32 fallback) { return v >= lo && v <= hi ? v : fallback; }

// The part of a path before its first (or last) '.'.
void pathStem(char* out, size_t size, const char* path, bool last) {
    // For "a.b.c" the first dot gives "a" and the last gives "a.b"; without a dot the whole path
    // is taken. Dots in directory names count too.
    const char* dot = last ? strrchr(path, '.') : strchr(path, '.');
    size_t n = dot ? static_cast<size_t>(dot - path) : strlen(path);
    if (n > size - 1) n = size - 1;
    memcpy(out, path, n);
    out[n] = 0;
}

}  // namespace

// Takes the bytes as they are: numbers may be out of range and texts may lack their zero until
// profile_CheckRecord has run. The caller must supply a full PROFILE_RECORD_SIZE bytes.
void profile_DecodeRecord(const u8* b, PlayerProfile* p) {
    memset(p, 0, sizeof *p);
    memcpy(p->version, b + OFFSET_VERSION, sizeof p->version);
    memcpy(p->name, b + OFFSET_NAME, sizeof p->name);
    for (u32 i = 0; i < PROFILE_FLAG_WORDS; ++i) p->missionFlags[i] = get32(b + OFFSET_MISSION_FLAGS + 4 * i);
    for (u32 i = 0; i < PROFILE_MACROS; ++i) memcpy(p->macros[i], b + OFFSET_MACROS + PROFILE_MACRO * i, PROFILE_MACRO);
    p->optionBits = get32(b + OFFSET_OPTION_BITS);
    for (u32 i = 0; i < PROFILE_RECORDING_VALUES; ++i)
        p->recordingValues[i] = static_cast<i32>(get32(b + OFFSET_RECORDING_VALUES + 4 * i));
    for (u32 i = 0; i < profile_IntFieldCount; ++i)
        p->*profile_IntFields[i].field = static_cast<i32>(get32(b + profile_IntFields[i].offset));
    for (u32 i = 0; i < CONTROLS_MAX_BINDINGS; ++i)
        controls_DecodeBinding(b + PROFILE_BINDINGS_OFFSET + CONTROLS_BINDING_SIZE * i, &p->bindings[i]);
}

void profile_EncodeRecord(const PlayerProfile* p, u8* b) {
    // Bytes that no field covers, and the rest of each text field, reach the file as zeros because
    // of this clearing.
    memset(b, 0, PROFILE_RECORD_SIZE);
    memcpy(b + OFFSET_VERSION, p->version, sizeof p->version);
    // The copy stops at the zero, so leftovers behind it in memory are not saved; a name that
    // fills its field without a zero is still copied within bounds.
    memcpy(b + OFFSET_NAME, p->name, strnlen(p->name, sizeof p->name));
    for (u32 i = 0; i < PROFILE_FLAG_WORDS; ++i) put32(b + OFFSET_MISSION_FLAGS + 4 * i, p->missionFlags[i]);
    for (u32 i = 0; i < PROFILE_MACROS; ++i)
        memcpy(b + OFFSET_MACROS + PROFILE_MACRO * i, p->macros[i], strnlen(p->macros[i], PROFILE_MACRO));
    put32(b + OFFSET_OPTION_BITS, p->optionBits);
    for (u32 i = 0; i < PROFILE_RECORDING_VALUES; ++i)
        put32(b + OFFSET_RECORDING_VALUES + 4 * i, static_cast<u32>(p->recordingValues[i]));
    for (u32 i = 0; i < profile_IntFieldCount; ++i)
        put32(b + profile_IntFields[i].offset, static_cast<u32>(p->*profile_IntFields[i].field));
    for (u32 i = 0; i < CONTROLS_MAX_BINDINGS; ++i)
        controls_EncodeBinding(&p->bindings[i], b + PROFILE_BINDINGS_OFFSET + CONTROLS_BINDING_SIZE * i);
}

// Run after each decode, because several of these values are later used as indexes or counts. The
// fallbacks match what profile_SetDefaults gives, so one bad number costs only that option and not
// the whole profile. Fields not named here keep whatever the file held.
void profile_CheckRecord(PlayerProfile* p) {
    p->name[PROFILE_NAME - 1] = 0;
    for (auto& macro : p->macros) macro[PROFILE_MACRO - 1] = 0;
    p->character = inRange(p->character, 1, 5, 5);
    p->flagIndex = inRange(p->flagIndex, 0, PROFILE_FLAG_WORDS - 1, 0);
    p->face = inRange(p->face, 0, PROFILE_FACES - 1, 5);
    p->mouseScale = inRange(p->mouseScale, 1, 511, 128);
    // The stored value is 128 below the one used in the mission, so the top of 383 becomes 511 in
    // profile_PrepareSetup.
    p->scopeScale = inRange(p->scopeScale, 0, 511 - 128, 0);
    p->viewSet = inRange(p->viewSet, 0, 2, 1);
    p->targetingSet = inRange(p->targetingSet, 0, 1, 1);
    p->targetingDevice = inRange(p->targetingDevice, 1, 2, 1);
    p->flightControlDevice = inRange(p->flightControlDevice, 1, 3, 1);
    p->bindingCount = static_cast<i32>(controls_CheckCount(p->bindingCount));
    // Every slot is checked, including those beyond bindingCount.
    for (StoredBinding& s : p->bindings) controls_CheckBinding(&s);
}

i32 profile_ReadImage(const u8* data, u32 size) {
    // Size and header are tested before the list is touched, so a refused image leaves the
    // profiles as they were.
    if (!data || size < PROFILE_READ_SIZE) return 0;
    if (memcmp(data, profile_Magic, 4) || memcmp(data + 4, profile_Version, 4)) return 0;
    for (u32 i = 0; i < PROFILE_COUNT; ++i) {
        profile_DecodeRecord(data + PROFILE_HEADER_SIZE + PROFILE_RECORD_SIZE * i, &profile_List[i]);
        profile_CheckRecord(&profile_List[i]);
    }
    return 1;
}

// The buffer must hold PROFILE_READ_SIZE + PROFILE_TRAILER_SIZE bytes. Profiles go out as they
// stand in memory; ranges are checked when they are read back.
void profile_WriteImage(u8* out) {
    memcpy(out, profile_Magic, 4);
    memcpy(out + 4, profile_Version, 4);
    for (u32 i = 0; i < PROFILE_COUNT; ++i)
        profile_EncodeRecord(&profile_List[i], out + PROFILE_HEADER_SIZE + PROFILE_RECORD_SIZE * i);
    memcpy(out + PROFILE_READ_SIZE, profile_Trailer, PROFILE_TRAILER_SIZE);
}

// Options not set below stay 0 from the clearing, and the name stays empty; profile_Load names
// only the first profile.
void profile_SetDefaults(PlayerProfile* p) {
    memset(p, 0, sizeof *p);
    memcpy(p->version, profile_Version, sizeof p->version);
    // The count passes the same check as a loaded one before it bounds the copy below; the
    // remaining binding slots stay zero.
    p->bindingCount = static_cast<i32>(controls_CheckCount(static_cast<i32>(controls_DefaultKeyCount)));
    for (i32 i = 0; i < p->bindingCount; ++i) p->bindings[i] = controls_DefaultKeys[i];
    p->character = 5;
    p->face = 5;
    p->positionIcons = 1;
    p->playIntro = 1;
    p->playCredits = 1;
    p->mouseScale = 128;
    // The joystick options follow the joystick in use when the profile is made.
    p->throttleOn = joy_Mgr.caps[1] ? 1 : 0;
    p->rudderOn = joy_Mgr.caps[2] ? 1 : 0;
    p->hatSwitch = joy_Mgr.caps[0] ? 1 : 0;
    p->reserved728 = 1;
    p->reserved732 = 127;
    p->viewSet = 1;
    p->targetingSet = 1;
    p->targetingDevice = 1;
    p->flightControlDevice = 1;
    p->mixFantail = 1;
    p->slipControl = 1;
    p->limitCyclic = 1;
    p->oscillationCompensation = 100;
    for (u32 n = 0; n < PROFILE_MACROS; ++n) {
        // "MACRO_0" and its zero fill these 8 bytes exactly, so the index must stay a single
        // digit: 10 would be cut to "MACRO_1" and fetch the wrong text.
        char key[8];
        snprintf(key, sizeof key, "MACRO_%u", n);
        setText(p->macros[n], PROFILE_MACRO, fe_Text(fe_GameStrings, "DivirMenu", key));
    }
}

void profile_Load() {
    static u8 image[PROFILE_READ_SIZE];
    // A file too short for its five profiles is as foreign as one of another version;
    // it stays on disk until the next save replaces it.
    bool read =
        file_Exists(profile_FileName) &&
        file_RawLoadBlock(profile_FileName, image, 0, PROFILE_READ_SIZE) == static_cast<i32>(PROFILE_READ_SIZE) &&
        profile_ReadImage(image, PROFILE_READ_SIZE);
    // The header has already matched here; this also tests the first record's own version. Either
    // failure resets all the profiles, not just the damaged one, and the index returns to 0
    // because only that profile gets a name.
    if (!read || memcmp(profile_List[0].version, profile_Version, 4) != 0) {
        for (PlayerProfile& p : profile_List) profile_SetDefaults(&p);
        GameSettings.playerIndex = 0;
        // The fallback for a missing name ("??CS_DEFAULTNAME??") is longer than the field.
        setText(profile_List[0].name, PROFILE_NAME, fe_Text(fe_GameStrings, "Menu", "CS_DEFAULTNAME"));
    }
    // The index comes from the settings, not from this file, so it may not fit the list: -1 or
    // PROFILE_COUNT selects the first profile.
    if (GameSettings.playerIndex < 0 || GameSettings.playerIndex >= static_cast<i32>(PROFILE_COUNT))
        GameSettings.playerIndex = 0;
    profile_Current = &profile_List[GameSettings.playerIndex];
}

// Writes all the profiles at once, not only the current one. Which one is current is not in the
// image; that stays in the settings.
void profile_Save() {
    static u8 image[PROFILE_FILE_SIZE];
    profile_WriteImage(image);
    file_SaveFile(profile_FileName, image, PROFILE_FILE_SIZE);
}

void profile_SaveAgain() { profile_Save(); }

// GameSetup's networked, gameType and missionPath must be set before the call, since the steps
// below read them to choose options, limits and titles. Some later steps replace values from
// earlier ones, so their order matters.
void profile_PrepareSetup() {
    GameSetupRecord& g = GameSetup;
    const GameSettingsRecord& s = GameSettings;
    const PlayerProfile& p = profile_Current ? *profile_Current : profile_List[0];

    // 1. The settings.
    g.gamma = config_GammaInUse;
    g.resolutionIndex = s.resolutionIndex;
    g.highestTestedResolution = s.highestTestedResolution;
    g.turbo = s.turbo;
    g.windowSize = s.windowSize;
    g.crosshairs = s.crosshairs;
    g.hudDetail = s.hudDetail;
    g.hudColorIndex = s.hudColorIndex;
    g.picInPic = s.picInPic;
    g.crosshairsColor = s.crosshairsColor;
    g.showGun = s.showGun;
    g.windowed = 0;
    g.scopeCrosshairsColor = 1;
    memcpy(g.detail, s.detail, sizeof g.detail);
    g.noBlood = static_cast<u8>(s.noBlood);
    g.noCasings = static_cast<u8>(s.noCasings);
    g.noSmoke = static_cast<u8>(s.noSmoke);
    g.dialogueVolume = s.dialogueLevel;
    g.effectsVolume = s.sfxLevel;

    // 2. The profile's controls.
    g.voiceActivation = p.voiceActivation;
    g.voiceThreshold = p.voiceThreshold;
    g.joystickOn = p.joystickOn;
    g.flipJoystick = p.flipJoystick;
    // Bit 0 of either device value turns the mouse on: flight control 1 or 3, or targeting 1. With
    // both at 2 it is off. The profile's mouseOn is not consulted.
    g.mouseOn = (p.flightControlDevice & 1) || (p.targetingDevice & 1) ? 1 : 0;
    g.flipMouse = p.flipMouse;
    g.mouseScale = p.mouseScale;
    // The stored 0 stands for 128 here, and the highest accepted 383 for 511.
    g.scopeScale = p.scopeScale + 128;
    g.controlReserved = p.reserved724;
    g.rudderOn = p.rudderOn;
    g.reverseRudder = p.reverseRudder;
    g.throttleOn = p.throttleOn;
    g.reverseThrottle = p.reverseThrottle;
    g.hatSwitch = p.hatSwitch;
    g.playerIndex = s.playerIndex;
    setText(g.playerName, sizeof g.playerName, p.name);

    // 3. The player.
    g.character = p.character;
    g.teammateCharacter = s.teammateCharacter;
    g.nameValid = 1;

    // 4. The online identity: a cookie "CHAR" names the player.
    char cookieName[PROFILE_NAME] = {};
    // One byte less than the buffer is offered, so its last zero survives. A found cookie replaces
    // the profile name set in step 2 and must therefore come after it.
    if (pagelens_GetCookieValue("CHAR", cookieName, static_cast<i32>(sizeof cookieName - 1)))
        setText(g.playerName, sizeof g.playerName, cookieName);
    memset(g.cookieBuffer, 0, sizeof g.cookieBuffer);
    i32 length = pagelens_GetCookieBufferData("HC*", g.cookieBuffer, static_cast<i32>(sizeof g.cookieBuffer));
    // The reported length is held between 0 and the buffer's size, so readers of cookieLength stay
    // within cookieBuffer.
    g.cookieLength = length < 0 ? 0 : length > static_cast<i32>(sizeof g.cookieBuffer) ? sizeof g.cookieBuffer : length;

    // 5. Teams.
    g.numTeams = s.numTeams;
    g.teamReq = s.teamReq;

    // 6. Game options.
    if (!g.networked) {
        g.noCharAbilities = p.noCharAbilities;
        g.noWeaponRecoil = p.noWeaponRecoil;
        g.noCrossHairSpread = p.noCrossHairSpread;
        g.noScopeDrift = p.noScopeDrift;
        g.gpsIcons = p.positionIcons;
        g.wind = p.wind;
        // The profile has no counterpart for this option, noRespawnWithPrimary or weaponMasks;
        // zeroing them clears what an earlier networked set-up left.
        g.droppedWeaponDisappear = 0;
        g.noDropWeapons = p.noWeaponDrops;
        g.noRespawnWithPrimary = 0;
        g.weaponMasks = 0;
        // Adds the profile's bits to those already in the set-up: 4 and 1 give 5. The networked
        // branch replaces the whole word instead.
        g.optionBits |= p.optionBits;
    } else {
        g.noCharAbilities = s.noCharAbilities;
        g.noWeaponRecoil = s.noWeaponRecoil;
        g.noCrossHairSpread = s.noCrossHairSpread;
        g.noScopeDrift = s.noScopeDrift;
        g.gpsIcons = s.gpsIcons;
        g.wind = s.wind;
        g.droppedWeaponDisappear = s.droppedWeaponDisappear;
        g.noDropWeapons = s.noDropWeapons;
        g.noRespawnWithPrimary = s.noRespawnWithPrimary;
        g.weaponMasks = s.weaponMasks;
        g.optionBits = static_cast<u32>(s.mpAttrib);
    }

    // 7. Players and limits.
    g.maxPlayers = s.maxPlayers + (s.dedicated ? 1 : 0);
    // The cap comes after the extra dedicated place: 4 players plus 1 is 5, which this game type
    // brings back to 4.
    if (g.gameType == GAMESETUP_GAME_TYPE_SINGLE && g.maxPlayers > 4) g.maxPlayers = 4;
    g.maxTeamLives = s.maxTeamLives;
    g.altServicePort = s.altServicePort;
    // Only 501 is translated; 500 passes through as 500.
    g.killLimit = s.maxKills == 501 ? 65000 : s.maxKills;
    g.startDelay = s.startDelay;
    g.deathMessages = s.deathMessages;
    g.timeLimit = s.timeLimit;
    g.destroyBuildings = s.destroyBuildings;
    g.timeout = s.timeout;
    g.replay = s.replay;
    g.verbose = s.verbose;
    g.kothLimit = s.kothLimit;
    g.flagReturnTime = s.flagReturnTime;

    // 8. Recording values, face and mission flags.
    memcpy(g.recordingValues, p.recordingValues, sizeof g.recordingValues);
    // The index is tested again because the profile can change in memory after loading. The
    // fallback is a table index, so 5 selects "IMAGEFACE_M06" with id 6.
    const ProfileFace& face = profile_FaceTable[p.face >= 0 && p.face < static_cast<i32>(PROFILE_FACES) ? p.face : 5];
    g.faceId = face.id;
    g.faceValue = face.value;
    g.missionFlags =
        p.missionFlags[p.flagIndex >= 0 && p.flagIndex < static_cast<i32>(PROFILE_FLAG_WORDS) ? p.flagIndex : 0];

    // 9. Texts.
    copyCut(g.gameName, sizeof g.gameName, s.gameName, 31);
    copyCut(g.sessionName, sizeof g.sessionName, s.gameName, 31);
    copyCut(g.gamePassword, sizeof g.gamePassword, s.gamePassword, 31);
    copyCut(g.country, sizeof g.country, s.country, 3);
    copyCut(g.squadPassword, sizeof g.squadPassword, s.squadPassword, 10);
    // The order fixes which password lands at which index of teamPasswords: red 0, blue 1, yellow
    // 2, violet 3.
    const char* teams[4] = {s.redPassword, s.bluePassword, s.yellowPassword, s.violetPassword};
    for (u32 t = 0; t < 4; ++t) copyCut(g.teamPasswords[t], sizeof g.teamPasswords[t], teams[t], 10);
    for (u32 m = 0; m < PROFILE_MACROS; ++m) copyCut(g.macros[m], sizeof g.macros[m], p.macros[m], PROFILE_MACRO - 1);

    // 10. Mission titles, from the multiplayer title table, which this game does not
    // load: the title is the lookup's fallback and the short title the mission path.
    TextResource* titles = nullptr;
    g.missionTextTable = nullptr;
    // The extra byte holds the zero, so a path of the full GAMESETUP_MISSION_PATH characters is
    // kept whole.
    char path[GAMESETUP_MISSION_PATH + 1];
    setText(path, sizeof path, g.missionPath);
    char key[sizeof path];
    pathStem(key, sizeof key, path, false);
    copyCut(g.missionTitle, sizeof g.missionTitle, fe_Text(titles, "TITLE", key), 63);
    // Cuts at the last carriage return, while the short title below is cut at its first: "A\rB\rC"
    // would become "A\rB" here and "A" there.
    if (char* cr = strrchr(g.missionTitle, '\r')) *cr = 0;
    memset(g.shortTitle, 0, sizeof g.shortTitle);
    // The key is built anew up to the last dot: "m.v2.x" is looked up as "m" for the title and
    // "m.v2" for the short title.
    pathStem(key, sizeof key, path, true);
    const char* shortTitle = text_GetText(text_FindString(titles, "TITLE", key));
    if (shortTitle) {
        size_t n = strcspn(shortTitle, "\r");
        copyCut(g.shortTitle, sizeof g.shortTitle, shortTitle, n < 31 ? n : 31);
    } else {
        copyCut(g.shortTitle, sizeof g.shortTitle, path, 31);
    }

    // 11. Views and targeting.
    if (p.viewSet == 2) {
        g.viewMode = 1;
    } else {
        g.viewMode = 0;
        // Replaces the showGun copied from the settings in step 1: view set 0 gives 2 and 1 gives
        // 3. View set 2 leaves the settings' value in force, so this step has to follow that one.
        g.showGun = p.viewSet == 0 ? 2 : 3;
    }
    g.targetingValue = p.targetingSet == 0 ? 6 : 4;
    g.targetFriendlies = p.targetFriendlies;
    g.targetingDeviceFlag = p.targetingDevice ? 1 : 0;
    g.slipControl = p.slipControl;
    g.limitCyclic = p.limitCyclic;
    g.oscillationCompensation = p.oscillationCompensation;
}
