// The settings file "kx.cfg": defaults, the keyword reader, clamps and the writer.
#include "shell/config.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/util.h"
#include "platform/sys/secret.h"
#include "shell/main.h"

// Loads, limits and saves the game's settings as a text file of key and value lines. config_Load
// sets defaults, has config_ReadKey store the parsed lines through the kKeys table, returns to the
// defaults when the version is not 3, then clamps and derives the resolution list. config_Save
// goes the other way through config_Format, whose lines are written out by hand, so a new setting
// needs both a table row and a line there. GameSettings is the shared state, apart from the device
// number in main_Display and the gamma in config_GammaInUse.
GameSettingsRecord GameSettings;
// Filled from the clamped setting by config_Load and copied back by config_Save, so a change made
// to GameSettings.gamma alone is lost at the next save.
f32 config_GammaInUse = 1.0f;
u32 config_ForeignFlag = 0;
// Slots 4 to 8 mirror bits 0 to 4 of GameSettings.availableResolutions, with the same numbering as
// resolutionIndex; the other slots are zero.
u32 config_AvailableResolution[10];
u32 config_Loaded = 0;

namespace {

const char kFileName[] = "kx.cfg";

enum KeyKind {
    KEY_INT,
    KEY_GAMMA,
    KEY_TEXT,
    KEY_PASSWORD,
    KEY_GAME_NAME,   // an empty value keeps the current name
    KEY_RESOLUTION,  // sets its bit, never clears it
    KEY_DEVICE,      // the display's device number, not a field of the record
    KEY_MAX_PLAYERS,
    KEY_START_DELAY,
};

// Ties one keyword to its place in the settings record. offset is in bytes and serves the integer,
// text, password, game name, player count and start delay kinds; gamma, resolution and device rows
// carry 0 there because their cases name the target directly.
struct KeyRow {
    const char* key;
    KeyKind kind;
    size_t offset;
    u32 size;  // text fields: bytes; resolution keys: the bit
};

// The macros take offset and size from the field itself, so moving or resizing a field needs no
// change here. An INT_KEY field must be a 32-bit integer, since intField gives access to four
// bytes without checking.
#define INT_KEY(k, f) {k, KEY_INT, offsetof(GameSettingsRecord, f), 0}
#define TEXT_KEY(k, f) {k, KEY_TEXT, offsetof(GameSettingsRecord, f), sizeof(GameSettingsRecord::f)}
#define PASSWORD_KEY(k, f) {k, KEY_PASSWORD, offsetof(GameSettingsRecord, f), sizeof(GameSettingsRecord::f)}
// The detail settings share one i32 array, so the row points at element i.
#define DETAIL_KEY(k, i) {k, KEY_INT, offsetof(GameSettingsRecord, detail) + (i) * sizeof(i32), 0}

// config_ReadKey stops at the first row whose key matches, so a keyword listed twice would reach
// just the upper row. Two rows may share a field, in which case the later line in the file
// decides.
const KeyRow kKeys[] = {
    INT_KEY("player_index", playerIndex),
    INT_KEY("play_exit_credits", exitCredits),
    INT_KEY("version", version),
    INT_KEY("windowed", windowed),
    {"hw3d_deviceno", KEY_DEVICE, 0, 0},
    TEXT_KEY("hw3d_name", deviceName),
    TEXT_KEY("hw3d_guid", deviceGuid),
    {"hw3d_res640x480", KEY_RESOLUTION, 0, 0},
    {"hw3d_res800x600", KEY_RESOLUTION, 0, 1},
    {"hw3d_res1024x768", KEY_RESOLUTION, 0, 2},
    {"hw3d_res1280X1024", KEY_RESOLUTION, 0, 3},
    {"hw3d_res1600X1200", KEY_RESOLUTION, 0, 4},
    INT_KEY("game_res", resolutionIndex),
    INT_KEY("no_anim", noAnim),
    {"gamma", KEY_GAMMA, 0, 0},
    INT_KEY("window_size", windowSize),
    INT_KEY("dual_cpu", dualCpu),
    DETAIL_KEY("terrain_detail", DETAIL_TERRAIN),
    DETAIL_KEY("object_detail", DETAIL_OBJECT),
    DETAIL_KEY("texture_res", DETAIL_TEXTURE_RES),
    DETAIL_KEY("water_quality", DETAIL_WATER),
    DETAIL_KEY("shadow_quality", DETAIL_SHADOW),
    DETAIL_KEY("particle_density", DETAIL_PARTICLES),
    DETAIL_KEY("antialias_mode", DETAIL_ANTIALIAS),
    DETAIL_KEY("bit_depth", DETAIL_BIT_DEPTH),
    DETAIL_KEY("foliage", DETAIL_FOLIAGE),
    DETAIL_KEY("rotorwash", DETAIL_ROTORWASH),
    DETAIL_KEY("grouping", DETAIL_GROUPING),
    INT_KEY("NoBlood", noBlood),
    INT_KEY("NoSmoke", noSmoke),
    INT_KEY("NoCasings", noCasings),
    INT_KEY("AltLock", altLock),
    INT_KEY("AltLockType", altLockType),
    INT_KEY("crosshairs", crosshairs),
    INT_KEY("showgun", showGun),
    INT_KEY("picinpic", picInPic),
    INT_KEY("preempt_pff", preemptPff),
    INT_KEY("map_infrared", mapInfrared),
    INT_KEY("map_iff", mapIff),
    INT_KEY("map_AWAC", mapAwac),
    INT_KEY("windows_volume", mainVolume),
    INT_KEY("music_volume", musicVolume),
    INT_KEY("SFXLevel", sfxLevel),
    INT_KEY("DialogueLevel", dialogueLevel),
    INT_KEY("rotor_volume", rotorVolume),
    INT_KEY("mpattrib", mpAttrib),
    INT_KEY("mp_gameport", gamePort),
    INT_KEY("mp_vonport", voicePort),
    INT_KEY("mp_usealtnwport", altServicePort),
    PASSWORD_KEY("login_password", loginPassword),
    PASSWORD_KEY("game_password", gamePassword),
    PASSWORD_KEY("squad_password", squadPassword),
    PASSWORD_KEY("red_password", redPassword),
    PASSWORD_KEY("blue_password", bluePassword),
    PASSWORD_KEY("yellow_password", yellowPassword),
    PASSWORD_KEY("violet_password", violetPassword),
    {"game_name", KEY_GAME_NAME, offsetof(GameSettingsRecord, gameName), sizeof(GameSettingsRecord::gameName)},
    TEXT_KEY("country", country),
    TEXT_KEY("phone_number", phoneNumber),
    TEXT_KEY("internet_address", internetAddress),
    INT_KEY("mp_gametype", gameType),
    {"maxplayers", KEY_MAX_PLAYERS, offsetof(GameSettingsRecord, maxPlayers), 0},
    INT_KEY("dedicated", dedicated),
    INT_KEY("com_port", comPort),
    INT_KEY("baud_rate", baudRate),
    INT_KEY("max_team_lives", maxTeamLives),
    INT_KEY("max_kills", maxKills),
    {"startdelay", KEY_START_DELAY, offsetof(GameSettingsRecord, startDelay), 0},
    INT_KEY("destroybuild", destroyBuildings),
    INT_KEY("deathmes", deathMessages),
    // The file carries flagreturntime; the other spelling is read too.
    INT_KEY("flagreturntime", flagReturnTime),
    INT_KEY("mp_flagreturntime", flagReturnTime),
    INT_KEY("team_req", teamReq),
    INT_KEY("replay", replay),
    INT_KEY("time_limit", timeLimit),
    INT_KEY("koth_limit", kothLimit),
    INT_KEY("timeout", timeout),
    INT_KEY("mp_service", service),
    INT_KEY("mp_numteams", numTeams),
    INT_KEY("mp_NoCharAbilities", noCharAbilities),
    INT_KEY("mp_NoWeaponRecoil", noWeaponRecoil),
    INT_KEY("mp_NoScopeDrift", noScopeDrift),
    INT_KEY("mp_NoCrossHairSpread", noCrossHairSpread),
    INT_KEY("mp_gpsicons", gpsIcons),
    INT_KEY("mp_wind", wind),
    INT_KEY("mp_DroppedWeaponDisappear", droppedWeaponDisappear),
    INT_KEY("mp_NoDropWeapons", noDropWeapons),
    INT_KEY("mp_NoRespawnWithPrimary", noRespawnWithPrimary),
    INT_KEY("showtags", showTags),
    INT_KEY("contest", contest),
    INT_KEY("level_restricted", levelRestricted),
    INT_KEY("min_level", minLevel),
    INT_KEY("max_level", maxLevel),
    INT_KEY("MPWeaponMasks", weaponMasks),
    INT_KEY("hud_color_index", hudColorIndex),
    INT_KEY("hud_detail", hudDetail),
    INT_KEY("whichbrowser", whichBrowser),
    INT_KEY("turbo", turbo),
    INT_KEY("mp_verbose", verbose),
    INT_KEY("crosshairs_color", crosshairsColor),
};

// Decimal, as the C runtime reads it; text that is not a number gives 0, and numbers
// beyond 32 bits stop at the nearest end.
i32 readInt(const char* text) {
    long long v = strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<i32>(v);
}

// Cut to the field, always terminated.
void copyText(char* field, u32 size, const char* text) {
    // size must be at least 1, because size - 1 is unsigned and would wrap at 0. With size 4,
    // "abcdef" is stored as "abc".
    size_t n = strnlen(text, size - 1);
    memcpy(field, text, n);
    field[n] = 0;
}

i32& intField(size_t offset) { return *reinterpret_cast<i32*>(reinterpret_cast<char*>(&GameSettings) + offset); }
char* textField(size_t offset) { return reinterpret_cast<char*>(&GameSettings) + offset; }

// A value that does not unprotect is taken as plain text, so a password typed into the file by
// hand is accepted, and a later save passes it through protectedText.
void readPassword(char* field, u32 size, const char* value) {
    char plain[256];
    if (pl_UnprotectText(value, plain, sizeof plain)) {
        copyText(field, size, plain);
        memset(plain, 0, sizeof plain);
    } else {
        copyText(field, size, value);
    }
}

// The field's text up to its terminator or its end.
std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The protected form, or nothing when the text cannot be protected: a password is
// never written as it stands.
std::string protectedText(const char* field, size_t size) {
    std::string plain = fieldText(field, size);
    // An unset password is written as an empty pair of quotes instead of being protected.
    if (plain.empty()) return plain;
    std::string out(pl_ProtectedSize(plain.size()), '\0');
    bool ok = pl_ProtectText(plain.c_str(), out.data(), out.size());
    std::fill(plain.begin(), plain.end(), '\0');
    if (!ok) return std::string();
    // The buffer was sized in advance by pl_ProtectedSize; cutting at the terminator keeps zero
    // bytes out of the string.
    out.resize(strlen(out.c_str()));
    return out;
}

void line(std::string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void line(std::string& s, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text would have had, so the append is limited to the
    // 511 characters that fit. An error or an empty result adds nothing.
    if (n > 0) s.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

}  // namespace

// Clears the record first, so a field not named here starts at 0. availableResolutions thus starts
// with no bits, which matters because the reader can add bits but not remove them.
// main_PhysicalMemoryMB must be known before the call.
void config_SetDefaults() {
    GameSettingsRecord& s = GameSettings;
    memset(&s, 0, sizeof s);
    s.playerIndex = 0;
    s.teammateCharacter = 5;
    s.exitCredits = -1;
    s.version = 3;
    s.resolutionIndex = 5;
    s.noAnim = -1;
    s.gamma = 1.0f;
    s.highestTestedResolution = 6;
    s.windowSize = 1;
    s.dualCpu = 1;
    u32 mb = main_PhysicalMemoryMB;
    // Less memory gives a higher number: 96 MB gives 2, 128 to 191 MB gives 1, and 192 MB or more
    // gives 0.
    s.detail[DETAIL_TEXTURE_RES] = mb < 128 ? 2 : mb < 192 ? 1 : 0;
    s.detail[DETAIL_BIT_DEPTH] = 32;
    s.altLock = 1;
    s.altLockType = 1;
    s.crosshairs = 1;
    s.showGun = 3;
    s.reserved2[2] = 0x10000;
    s.mapInfrared = 1;
    s.mapIff = 1;
    s.mapAwac = 1;
    s.mainVolume = 192;
    s.musicVolume = 192;
    s.sfxLevel = 192;
    s.dialogueLevel = 192;
    s.rotorVolume = 192;
    strcpy(s.gameName, "Untitled");
    strcpy(s.internetAddress, "0.0.0.0");
    s.maxPlayers = 16;
    s.maxTeamLives = 100;
    s.maxKills = 20;
    s.startDelay = 1;
    s.deathMessages = 1;
    s.flagReturnTime = 210;
    s.teamReq = 1;
    s.timeLimit = 30;
    s.kothLimit = 5;
    s.service = 4;
    s.numTeams = 2;
    s.hudColorIndex = 2;
    s.verbose = 1;
    s.crosshairsColor = 2;
}

// Takes one split line, normally key, '=' and value in tokens 0, 1 and 2, and stores the value by
// the kind of its row. Keys are compared without regard to case. An unknown key changes nothing
// and returns 0 like a known one.
i32 config_ReadKey(DefTokens* tokens, i32) {
    if (!tokens || tokens->count < 1) return 0;
    const char* key = tokens->token[0];
    const char* value = tokens->token[2];
    // The writer puts "mp_NoWeaponRecoil= %i" with no blank before the '=': the key and
    // the '=' are then one token and the value is the next.
    char bare[64];
    size_t length = strlen(key);
    // "mp_NoWeaponRecoil=" has 18 characters, so 17 are copied and then ended. The length limit
    // keeps the copy inside bare; a lone "=" is left as it is.
    if (length > 1 && key[length - 1] == '=' && length <= sizeof bare) {
        memcpy(bare, key, length - 1);
        bare[length - 1] = 0;
        key = bare;
        value = tokens->token[1];
    }
    for (const KeyRow& row : kKeys) {
        if (!util_EqualNoCase(row.key, key)) continue;
        switch (row.kind) {
        case KEY_INT: intField(row.offset) = readInt(value); break;
        case KEY_GAMMA: {
            f32 g = static_cast<f32>(strtod(value, nullptr));
            // A NaN compares false with both limits and would pass through config_Clamp, so it is
            // replaced here.
            GameSettings.gamma = std::isnan(g) ? 1.0f : g;
            break;
        }
        case KEY_TEXT: copyText(textField(row.offset), row.size, value); break;
        case KEY_PASSWORD: readPassword(textField(row.offset), row.size, value); break;
        case KEY_GAME_NAME:
            if (value[0]) copyText(textField(row.offset), row.size, value);
            break;
        case KEY_RESOLUTION:
            // size holds the bit number: hw3d_res1024x768 = 1 sets bit 2, value 4. A 0 leaves the
            // bit as it was.
            if (readInt(value)) GameSettings.availableResolutions |= 1 << row.size;
            break;
        // Goes straight to the display record, outside GameSettings, so config_SetDefaults does
        // not undo it; config_Load has to put the old number back itself.
        case KEY_DEVICE: main_Display.deviceNumber = static_cast<u32>(readInt(value)); break;
        case KEY_MAX_PLAYERS: {
            i32 v = readInt(value);
            intField(row.offset) = v > 16 ? 16 : v;
            break;
        }
        case KEY_START_DELAY: {
            i32 v = readInt(value);
            // Limited at reading, as config_Clamp does not look at this field: 0 becomes 1 and 9
            // becomes 3.
            intField(row.offset) = v < 1 ? 1 : v > 3 ? 3 : v;
            break;
        }
        }
        break;
    }
    return 0;
}

// Limits gamma and the detail settings named here. Water and antialias start at 1, so the zero
// that config_SetDefaults leaves in them becomes 1. The bit depth is held to a range and not to a
// set of values, so 24 passes.
void config_Clamp() {
    auto clamp = [](i32& v, i32 lo, i32 hi) { v = v < lo ? lo : v > hi ? hi : v; };
    i32* d = GameSettings.detail;
    clamp(d[DETAIL_TERRAIN], 0, 2);
    clamp(d[DETAIL_OBJECT], 0, 2);
    clamp(d[DETAIL_TEXTURE_RES], 0, 2);
    clamp(d[DETAIL_SHADOW], 0, 2);
    clamp(d[DETAIL_PARTICLES], 0, 2);
    clamp(d[DETAIL_WATER], 1, 3);
    clamp(d[DETAIL_ANTIALIAS], 1, 16);
    clamp(d[DETAIL_BIT_DEPTH], 16, 32);
    if (GameSettings.gamma < 0.5f) GameSettings.gamma = 0.5f;
    if (GameSettings.gamma > 2.0f) GameSettings.gamma = 2.0f;
}

// Unpacks the bits, then moves resolutionIndex to an entry the list allows. With bits 1 and 2 set,
// slots 5 and 6 become 1: index 6 stays, while index 7 becomes 5. With no bits set the result is
// 4, which is taken without asking for its own bit.
void config_CheckResolution() {
    memset(config_AvailableResolution, 0, sizeof config_AvailableResolution);
    for (int bit = 0; bit < 5; ++bit)
        config_AvailableResolution[4 + bit] = (GameSettings.availableResolutions >> bit) & 1;
    i32& index = GameSettings.resolutionIndex;
    bool have800 = config_AvailableResolution[5] != 0;
    // Only the indices 4 to 8 name resolutions; any other value falls back as an
    // unavailable one does.
    if (index >= 4 && index <= 8 && index != 5 && config_AvailableResolution[index]) return;
    // Index 5 arrives here too, so it is kept when available and becomes 4 when not.
    index = have800 ? 5 : 4;
}

void config_CheckForeignFlag() { config_ForeignFlag = file_ExistsEx("fgn2.bin") ? 1 : 0; }

void config_Load() {
    config_SetDefaults();
    // config_SetDefaults has just written 3; with -1 in its place, a load that reads no version
    // line fails the test below.
    GameSettings.version = -1;
    // Nothing of a file of the wrong version counts, the device number included.
    u32 device = main_Display.deviceNumber;
    util_LoadDefFileStd(kFileName, config_ReadKey);
    if (GameSettings.version != 3) {
        config_SetDefaults();
        main_Display.deviceNumber = device;
    }
    // Runs for the defaults as well as for a loaded file. The gamma in use must be taken after it,
    // so that it stays within 0.5 and 2.0.
    config_Clamp();
    config_GammaInUse = GameSettings.gamma;
    config_CheckResolution();
    config_CheckForeignFlag();
    config_Loaded = 1;
}

// Builds the text in a string first, then copies it out with its line ends. Returns the length
// without the terminator, or -1 when out is too small, in which case out holds an unfinished piece
// with no terminator. The keywords must match those in kKeys, or the value is ignored at the next
// load.
i32 config_Format(char* out, u32 size) {
    const GameSettingsRecord& s = GameSettings;
    const i32* d = s.detail;
    auto text = [](const char* f, size_t n) { return fieldText(f, n); };
    std::string t;
    t.reserve(8192);
    line(t, "// DISPLAY\n");
    line(t, "windowed       = %i\n", s.windowed);
    line(t, "hw3d_deviceno    = %i\n", static_cast<i32>(main_Display.deviceNumber));
    line(t, "hw3d_name        = \"%s\"\n", text(s.deviceName, sizeof s.deviceName).c_str());
    line(t, "hw3d_guid        = \"%s\"\n", text(s.deviceGuid, sizeof s.deviceGuid).c_str());
    line(t, "hw3d_res640x480  = %i\n", (s.availableResolutions >> 0) & 1);
    line(t, "hw3d_res800x600  = %i\n", (s.availableResolutions >> 1) & 1);
    line(t, "hw3d_res1024x768 = %i\n", (s.availableResolutions >> 2) & 1);
    line(t, "hw3d_res1280X1024 = %i\n", (s.availableResolutions >> 3) & 1);
    line(t, "hw3d_res1600X1200 = %i\n", (s.availableResolutions >> 4) & 1);
    line(t, "game_res         = %i\n", s.resolutionIndex);
    // One decimal is kept: a gamma of 1.26 is read back as 1.3.
    line(t, "gamma            = %.1f\n", static_cast<double>(s.gamma));
    line(t, "no_anim          = %i\n", s.noAnim);
    line(t, "window_size      = %i\n", s.windowSize);
    line(t, "version          = %i\n", s.version);
    line(t, "turbo            = %i\n", s.turbo);
    line(t, "windows_volume   = %i\n", s.mainVolume);
    line(t, "music_volume     = %i\n", s.musicVolume);
    line(t, "SFXLevel         = %i\n", s.sfxLevel);
    line(t, "DialogueLevel    = %i\n", s.dialogueLevel);
    line(t, "rotor_volume     = %i\n", s.rotorVolume);
    line(t, "terrain_detail   = %i\n", d[DETAIL_TERRAIN]);
    line(t, "object_detail    = %i\n", d[DETAIL_OBJECT]);
    line(t, "texture_res      = %i\n", d[DETAIL_TEXTURE_RES]);
    line(t, "water_quality    = %i\n", d[DETAIL_WATER]);
    line(t, "shadow_quality   = %i\n", d[DETAIL_SHADOW]);
    line(t, "particle_density = %i\n", d[DETAIL_PARTICLES]);
    line(t, "antialias_mode   = %i\n", d[DETAIL_ANTIALIAS]);
    line(t, "foliage          = %i\n", d[DETAIL_FOLIAGE]);
    line(t, "rotorwash        = %i\n", d[DETAIL_ROTORWASH]);
    line(t, "grouping         = %i\n", d[DETAIL_GROUPING]);
    line(t, "bit_depth        = %i\n", d[DETAIL_BIT_DEPTH]);
    line(t, "hud_color_index  = %i\n", s.hudColorIndex);
    line(t, "hud_detail       = %i\n", s.hudDetail);
    line(t, "NoBlood          = %i\n", s.noBlood);
    line(t, "NoCasings        = %i\n", s.noCasings);
    line(t, "NoSmoke\t      = %i\n", s.noSmoke);
    line(t, "\n");
    line(t, "// CONTROLS\n");
    line(t, "crosshairs       = %i\n", s.crosshairs);
    line(t, "crosshairs_color = %i\n", s.crosshairsColor);
    line(t, "showgun          = %i\n", s.showGun);
    line(t, "picinpic         = %i\n", s.picInPic);
    line(t, "\n");
    line(t, "// MULTIPLAYER\n");
    line(t, "mpattrib         = %i\n", s.mpAttrib);
    line(t, "mp_gameport      = %i\n", s.gamePort);
    line(t, "mp_vonport       = %i\n", s.voicePort);
    line(t, "mp_usealtnwport  = %i\n", s.altServicePort);
    // An empty string here means no password, or one that could not be protected.
    line(t, "login_password   = \"%s\"\n", protectedText(s.loginPassword, sizeof s.loginPassword).c_str());
    line(t, "game_password    = \"%s\"\n", protectedText(s.gamePassword, sizeof s.gamePassword).c_str());
    line(t, "squad_password   = \"%s\"\n", protectedText(s.squadPassword, sizeof s.squadPassword).c_str());
    line(t, "game_name        = \"%s\"\n", text(s.gameName, sizeof s.gameName).c_str());
    line(t, "phone_number     = \"%s\"\n", text(s.phoneNumber, sizeof s.phoneNumber).c_str());
    line(t, "internet_address = \"%s\"\n", text(s.internetAddress, sizeof s.internetAddress).c_str());
    line(t, "mp_service       = %i\n", s.service);
    line(t, "mp_gametype      = %i\n", s.gameType);
    line(t, "maxplayers       = %i\n", s.maxPlayers);
    line(t, "dedicated        = %i\n", s.dedicated);
    line(t, "com_port         = %i\n", s.comPort);
    line(t, "baud_rate        = %i\n", s.baudRate);
    line(t, "max_team_lives   = %i\n", s.maxTeamLives);
    line(t, "max_kills        = %i\n", s.maxKills);
    line(t, "team_req         = %i\n", s.teamReq);
    line(t, "startdelay       = %i\n", s.startDelay);
    line(t, "destroybuild     = %i\n", s.destroyBuildings);
    line(t, "deathmes         = %i\n", s.deathMessages);
    line(t, "replay           = %i\n", s.replay);
    line(t, "time_limit       = %i\n", s.timeLimit);
    line(t, "koth_limit       = %i\n", s.kothLimit);
    line(t, "timeout          = %i\n", s.timeout);
    line(t, "mp_numteams      = %i\n", s.numTeams);
    line(t, "MPWeaponMasks    = %i\n", s.weaponMasks);
    line(t, "showtags         = %i\n", s.showTags);
    line(t, "contest          = %i\n", s.contest);
    line(t, "flagreturntime   = %i\n", s.flagReturnTime);
    line(t, "level_restricted = %i\n", s.levelRestricted);
    line(t, "min_level        = %i\n", s.minLevel);
    line(t, "max_level        = %i\n", s.maxLevel);
    line(t, "\n");
    line(t, "// MAP\n");
    line(t, "map_infrared     = %i\n", s.mapInfrared);
    line(t, "map_iff          = %i\n", s.mapIff);
    line(t, "map_AWAC         = %i\n", s.mapAwac);
    line(t, "\n");
    line(t, "// SYSTEM\n");
    line(t, "player_index\t  = %i\n", s.playerIndex);
    line(t, "preempt_pff      = %i\n", s.preemptPff);
    line(t, "whichbrowser     = %i\n", s.whichBrowser);
    line(t, "country          = \"%s\"\n", text(s.country, sizeof s.country).c_str());
    line(t, "red_password     = \"%s\"\n", protectedText(s.redPassword, sizeof s.redPassword).c_str());
    line(t, "blue_password    = \"%s\"\n", protectedText(s.bluePassword, sizeof s.bluePassword).c_str());
    line(t, "yellow_password  = \"%s\"\n", protectedText(s.yellowPassword, sizeof s.yellowPassword).c_str());
    line(t, "violet_password  = \"%s\"\n", protectedText(s.violetPassword, sizeof s.violetPassword).c_str());
    line(t, "mp_verbose       = %i\n", s.verbose);
    line(t, "play_exit_credits     = %i\n", s.exitCredits);
    line(t, "mp_NoCharAbilities = %i\n", s.noCharAbilities);
    line(t, "mp_NoCrossHairSpread = %i\n", s.noCrossHairSpread);
    line(t, "mp_NoScopeDrift  = %i\n", s.noScopeDrift);
    line(t, "mp_NoWeaponRecoil= %i\n", s.noWeaponRecoil);
    line(t, "mp_gpsicons      = %i\n", s.gpsIcons);
    line(t, "mp_wind          = %i\n", s.wind);
    line(t, "mp_DroppedWeaponDisappear = %i\n", s.droppedWeaponDisappear);
    line(t, "mp_NoDropWeapons = %i\n", s.noDropWeapons);
    line(t, "mp_NoRespawnWithPrimary = %i\n", s.noRespawnWithPrimary);
    line(t, "AltLock     = %i\n", s.altLock);
    line(t, "AltLockType = %i\n", s.altLockType);
    line(t, "\n");
    // Written as a text-mode stream writes: CR LF line ends.
    u32 n = 0;
    for (char c : t) {
        u32 need = c == '\n' ? 2 : 1;
        // The >= keeps room for the terminator. The text "ab" with a newline needs 5 bytes,
        // counting CR, LF and the zero; with size 4 the newline finds 2 + 2 >= 4 and the result is
        // -1.
        if (n + need >= size) return -1;
        if (c == '\n') out[n++] = '\r';
        out[n++] = c;
    }
    out[n] = 0;
    return static_cast<i32>(n);
}

// Needs a filled record: before config_Load or config_SetDefaults has run the version is 0, and a
// file saved then would be rejected at the next load.
void config_Save() {
    GameSettings.gamma = config_GammaInUse;
    char text[16384];
    i32 n = config_Format(text, sizeof text);
    // If the text did not fit, nothing is saved and the file on disk stays as it was.
    if (n >= 0) file_SaveFile(kFileName, text, static_cast<u32>(n));
}
