// The game sound layer: sound ids, loop.def, the 3-D loops and the play calls.
#include "audio/sound.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "audio/audio.h"
#include "audio/dlg.h"
#include "core/def.h"
#include "core/file.h"
#include "core/fx.h"
#include "core/mem.h"
#include "core/util.h"
#include "shell/config.h"
#include "shell/shell_hooks.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "world/mission.h"

// Turns sound ids, set pointers and world positions into plays on the trigger banks, and feeds a
// few looped channels from a larger table of emitters. sound_Init builds the id table and reads
// the loop definitions; sound_StartMission then loads the banks and binds ids to sets and
// definitions, so plays by id stay silent until both have run. One-shots take pan and distance
// from sound_Listener and end in sndtrig_PlaySet. Loops work in two steps: sound_SetObjectLoop
// only records an emitter, and sound_UpdateLoops later picks the loudest and starts, changes or
// stops channels. sound_EndMission undoes the bindings before it frees the banks behind them.
SoundIdEntry sound_Ids[SOUND_IDS];
// One block allocated by sound_Init and freed by sound_FreeAmbientDefs. The id table and the
// emitters point into it, so it outlives a mission but must not be replaced without clearing them.
AmbientDef* sound_AmbientDefs;
u32 sound_AmbientCount;
u32 sound_DefVersion;
// An emitter with a null def is free. Each describes a loop an object wants heard, whether or not
// it currently has a channel.
SoundEmitter sound_Emitters[SOUND_EMITTERS];
// A handle of 0 marks a free slot. Slot s belongs to channel SOUND_LOOP_FIRST_CHANNEL + s for
// good, so its index is part of its meaning.
SoundLoopSlot sound_LoopSlots[SOUND_LOOP_SLOTS];
DelayedSound sound_Delayed[SOUND_DELAYED];
SoundListener sound_Listener;
i32 sound_ListenerPos[3];
i32 sound_SpeedOfSound = SOUND_SPEED;
SndTrigBank sound_GameBank;
SndTrigBank sound_MissionBank;
SndTrigBank* sound_DefaultBank;
SndTrigBank* sound_SecondBank;

// The pointers are filled from the game bank by sound_StartMission and nulled by sound_EndMission.
// A name the bank lacks stays null, which the play calls ignore; a name listed twice gives both
// rows the same set.
SoundNamedSet sound_NamedSets[SOUND_NAMED_SETS] = {
    {"KESTRN_BAY_OPEN", nullptr},   {"KESTRN_BAY_CLOSE", nullptr},  {"KESTRN_GEAR_DOWN", nullptr},
    {"KESTRN_GEAR_UP", nullptr},    {"KESTRN_EFAMS_RLSE", nullptr}, {"GS_20MMTAIL", nullptr},
    {"ENG_KSTRN_STRT", nullptr},    {"FARP_START", nullptr},        {"FARP_SELECT", nullptr},
    {"FARP_INCDEC", nullptr},       {"FARP_DONE", nullptr},         {"FARP_REPAIRDONE", nullptr},
    {"OCV_GEARUP", nullptr},        {"OCV_GEARDOWN", nullptr},      {"OCV_GEARDMG", nullptr},
    {"OCV_BAYOPEN", nullptr},       {"OCV_BAYCLOSED", nullptr},     {"OCV_BAYDMG", nullptr},
    {"OCV_CANNONDMG", nullptr},     {"OCV_ROCKETDMG", nullptr},     {"OCV_MISSILEDMG", nullptr},
    {"OCV_TADSDMG", nullptr},       {"OCV_TARGETINGDMG", nullptr},  {"OCV_FANTAILDMG", nullptr},
    {"OCV_ROTORDMG", nullptr},      {"OCV_ENGINESDMG", nullptr},    {"OCV_PASSWAYPNT", nullptr},
    {"IMP_DEBSML_WATER", nullptr},  {"IMP_DEBSML_LAND", nullptr},   {"IMP_DEBMED_WATER", nullptr},
    {"IMP_DEBMED_LAND", nullptr},   {"IMP_DEBLRG_WATER", nullptr},  {"IMP_DEBLRG_LAND", nullptr},
    {"IMP_VCL_DROP", nullptr},      {"EXPLO_SHIP_TINY", nullptr},   {"EXPLO_SHIP_SM", nullptr},
    {"EXPLO_SHIP_MED", nullptr},    {"EXPLO_SHIP_LG", nullptr},     {"EXPLO_SHIP_SM", nullptr},
    {"EXPLO_VEHCL_LG", nullptr},    {"EXPLO_HELO_WATER", nullptr},  {"EXPLO_HELO_LAND", nullptr},
    {"EXPLO_HELO_Air", nullptr},
};

namespace {

// The flags are copied unchanged into the id table, where the SOUND_ID_ bits decide whether
// sound_StartMission looks the name up among the bank sets or among the loop definitions.
struct BuiltIn {
    i16 id;
    const char* name;
    u16 flags;
};

// The built-in entries in their stored order: ids 1 to 154, then 185 to 255 and the four
// entries whose ids (256 to 259) did not fit the table, moved to the free ids 240-243.
const BuiltIn kBuiltIn[] = {
    {1, "blackhawk", 2},
    {2, "DIESEL", 2},
    {3, "HANGER_LP", 2},
    {4, "BAYOU_LP1", 2},
    {5, "BAYOU_LP2", 2},
    {6, "CRICKETS_LP", 2},
    {7, "DESERT_LP1", 2},
    {8, "DESERT_LP2", 2},
    {9, "ALPINE_BASELP", 2},
    {10, "ALPINE_LP1", 2},
    {11, "ALPINE_LP2", 2},
    {12, "GHOPPER_LP", 2},
    {13, "INTERIOR_LP", 2},
    {14, "JAPAN_LP1", 2},
    {15, "JAPAN_LP2", 2},
    {16, "LEBANON_LP1", 2},
    {17, "LEBANON_LP2", 2},
    {18, "MEXJUNG_LP1", 2},
    {19, "MEXJUNG_LP2", 2},
    {20, "MXPLAIN_LP1", 2},
    {21, "MXPLAIN_LP2", 2},
    {22, "OILDRILL_LP", 2},
    {23, "RIG_LP_EXT", 2},
    {24, "RIG_LP_INT", 2},
    {25, "PRISON_LP1", 2},
    {26, "PRISON_LP2", 2},
    {27, "PYRAMID_LP1", 2},
    {28, "PYRAMID_LP2", 2},
    {29, "RAIN_LP", 2},
    {30, "RAIN_WTR_LP", 2},
    {31, "SPACIF_LP1", 2},
    {32, "SPACIF_LP2", 2},
    {33, "USDSRT_LP1", 2},
    {34, "USADSRT_LP2", 2},
    {35, "WATER_LP", 2},
    {36, "gazelle", 2},
    {37, "raft", 2},
    {38, "Train", 2},
    {39, "DMAC1", 1},
    {40, "DMAC2", 1},
    {41, "DMAC3", 1},
    {42, "DMAC4", 1},
    {43, "DMAC5", 1},
    {44, "DMAC6", 1},
    {45, "DMAC7", 1},
    {46, "DMAC8", 1},
    {47, "DMAC9", 1},
    {48, "DMAC10", 1},
    {49, "AMAC1", 1},
    {50, "AMAC2", 1},
    {51, "AMAC3", 1},
    {52, "AMAC4", 1},
    {53, "AMAC8", 1},
    {54, "AMAC6", 1},
    {55, "AMAC9", 1},
    {56, "AMAC5", 1},
    {57, "AMAC7", 1},
    {58, "AMAC10", 1},
    {59, "ENV_SEAGULL_THUD", 1},
    {60, "AIR_SUCK", 1},
    {61, "BULLET_BY", 1},
    {62, "BULLET_DIRT", 1},
    {63, "BULLET_GRASS", 1},
    {64, "BULLET_METAL", 1},
    {65, "BULLET_SAND", 1},
    {66, "BULLET_STONE", 1},
    {67, "BULLET_WATER", 1},
    {68, "BULLET_WOOD", 1},
    {69, "EXPLO_CACTUS", 1},
    {70, "CASING_BIG_METAL", 1},
    {71, "CASING_BIG_ROCK", 1},
    {72, "CASING_BIG_WATER", 1},
    {73, "CASING_BIG_WOOD", 1},
    {74, "CASING_DIRT", 1},
    {75, "CASING_GRASS", 1},
    {76, "CASING_MUD", 1},
    {77, "CASING_SAND", 1},
    {78, "CASING_SMALL_METAL", 1},
    {79, "CASING_SMALL_ROCK", 1},
    {80, "CASING_SMALL_WATER", 1},
    {81, "CASING_SMALL_WOOD", 1},
    {82, "CASING_SSHELL_METL", 1},
    {83, "CASING_SSHELL_ROCK", 1},
    {84, "DEATH_WATER", 1},
    {85, "DETONATOR", 1},
    {86, "DROP_CASE", 1},
    {87, "EXPLO_CRATE_LARGE", 1},
    {88, "EXPLO_CRATE_MEDIUM", 1},
    {89, "EXPLO_CRATE_SMALL", 1},
    {90, "EXPLO_M240HE", 1},
    {91, "FANFARE", 1},
    {92, "AIVMISC_ARTY_DENY", 1},
    {93, "ARTY_DROP", 1},
    {94, "AIVMISC_ARTY_AFFIRM", 1},
    {95, "FS_CLOTH_L", 1},
    {96, "FS_CLOTH_R", 1},
    {97, "FS_DIRT_L", 1},
    {98, "FS_DIRT_R", 1},
    {99, "FS_GRASS_L", 1},
    {100, "FS_GRASS_R", 1},
    {101, "FS_METAL_L", 1},
    {102, "FS_METAL_R", 1},
    {103, "FS_MUD_L", 1},
    {104, "FS_MUD_R", 1},
    {105, "FS_SAND_L", 1},
    {106, "FS_SAND_R", 1},
    {107, "FS_SNOW_L", 1},
    {108, "FS_SNOW_R", 1},
    {109, "FS_STONE_L", 1},
    {110, "FS_STONE_R", 1},
    {111, "FS_WATER_L", 1},
    {112, "FS_WATER_R", 1},
    {113, "FS_WOOD_L", 1},
    {114, "FS_WOOD_R", 1},
    {115, "GLASS_SMASH", 1},
    {116, "MEDIC_KIT_USE", 1},
    {117, "WATER_GAG", 1},
    {118, "FLAG_DO_O", 1},
    {119, "FLAG_DO_P", 1},
    {120, "FLAG_DO_T", 1},
    {121, "FLAG_PU_O", 1},
    {122, "FLAG_PU_P", 1},
    {123, "FLAG_PU_T", 1},
    {124, "PU_AMMO", 1},
    {125, "SPGOAL_PU", 1},
    {126, "HEALTH_PU", 1},
    {127, "PALM_TOP", 1},
    {128, "PALM_TRUNK", 1},
    {129, "PENGUIN_DEATH", 1},
    {130, "PENGUIN_INTO_WATER", 1},
    {131, "PENGUIN_OUTOF_WTR", 1},
    {132, "ENV_PIRANHA_BITE", 1},
    {133, "PU_CSCREEN_BUTN", 1},
    {134, "PU_CSCREEN_CLOSE", 1},
    {135, "PU_CSCREEN_OPEN", 1},
    {136, "PU_EXIT_CONFIRM", 1},
    {137, "PU_STATMESSAGE", 1},
    {138, "PROMOTION", 1},
    {139, "ENV_SEAGULL_CALL", 1},
    {140, "ENV_SEAGULL_DEATH", 1},
    {141, "ENV_SPARROW_CALL", 1},
    {142, "THUNDER", 1},
    {143, "TRAIN_HORN", 1},
    {144, "ENV_VULTURE_CALL", 1},
    {145, "ENV_VULTURE_CIRCLE", 1},
    {146, "ENV_VULTURE_DEATH", 1},
    {147, "elp_kstrn_blds", 2},
    {148, "elp_kstrn_med_i", 2},
    {149, "elp_kstrn_crs_i", 2},
    {150, "elp_kstrn_med_e", 2},
    {151, "elp_kstrn_crs_e", 2},
    {152, "LP_GS_20MMEXT", 2},
    {153, "LP_GS_20MMINT", 2},
    {154, "LPLOCKONME", 2},
    {185, "LP_T43", 2},
    {186, "LP_CESSNA", 2},
    {187, "LP_A10", 2},
    {188, "LP_747", 2},
    {189, "ENG_747_START", 1},
    {190, "LP_F16CLOSE", 2},
    {191, "LP_F16FAR", 2},
    {192, "LP_SU25", 2},
    {193, "LP_MIG29CLOSE", 2},
    {194, "LP_MIG30FAR", 2},
    {195, "LP_UAV", 2},
    {196, "LP_H_APACHE_CLS", 2},
    {197, "LP_H_APACHE_FAR", 2},
    {198, "LP_H_BLAKHK_CLS", 2},
    {199, "LP_H_BLAKHK_FAR", 2},
    {200, "LP_H_CHINOK_CLS", 2},
    {201, "LP_H_CHINOK_FAR", 2},
    {202, "LP_H_KIOWA_CLS", 2},
    {203, "LP_H_KIOWA_FAR", 2},
    {204, "LP_H_AH6J_CLS", 2},
    {205, "LP_H_AH6J_FAR", 2},
    {206, "LP_H_HELIX_CLS", 2},
    {207, "LP_H_HELIX_FAR", 2},
    {208, "LP_H_HIND_CLS", 2},
    {209, "LP_H_HIND_FAR", 2},
    {210, "LP_H_HAVOC_CLS", 2},
    {211, "LP_H_HAVOC_FAR", 2},
    {212, "LP_H_HOKUM_CLS", 2},
    {213, "LP_H_HOKUM_FAR", 2},
    {214, "LP_HUMMER", 2},
    {215, "LP_BRADLEY", 2},
    {216, "LP_M1A2", 2},
    {217, "LP_HEMITT", 2},
    {218, "LP_TRUCK_LG", 2},
    {219, "LP_ BRDM", 2},
    {220, "LP_BMP", 2},
    {221, "LP_T80", 2},
    {222, "LP_T72", 2},
    {223, "LP_SA6", 2},
    {224, "LP_SA8", 2},
    {225, "LP_GAZ69", 2},
    {226, "LP_MGSA18", 2},
    {227, "LP_TUNGUSKA", 2},
    {228, "LP_SNOWMOBILE", 2},
    {229, "LP_SCUDLAUNCHER", 2},
    {230, "LP_LCAC", 2},
    {231, "LP_OUTBOARD", 2},
    {232, "LP_CARGOSHIP", 2},
    {233, "LP_DESTROYER", 2},
    {234, "LP_FRIGATE", 2},
    {235, "LP_AKULA", 2},
    {236, "LP_SPEEDBOAT", 2},
    {237, "LP_YACHT", 2},
    {238, "LP_LHA", 2},
    {239, "LP_STEALTHBOAT", 2},
    {250, "LP_GUNBOAT", 2},
    {251, "LP_H_JTRNGR_CLS", 2},
    {252, "LP_H_JTRNGR_FAR", 2},
    {253, "LP_LOCOMOTIVE", 2},
    {254, "LP_TRAINCAR1", 2},
    {255, "LP_TRAINCAR2", 2},
    {240, "LP_737", 2},
    {241, "LP_JEEP", 2},
    {242, "LP_LIMOUSINE", 2},
    {243, "LP_LANDROVER", 2},
};

u32 g_loopClock;  // the previous sound_UpdateLoops value
// The definition reader's pass: 0 counting, 1 filling.
u32 g_pass;
// Index of the next definition to write in the filling pass; at the end of that pass it is the
// number really read.
u32 g_fill;

i64 abs64(i64 v) { return v < 0 ? -v : v; }

// The setting is signed, so it is held to 0-255 before it enters the unsigned volume products.
u32 effectsVolume() {
    const i32 v = GameSettings.sfxLevel;
    return v < 0 ? 0 : v > 255 ? 255 : static_cast<u32>(v);
}

u32 speechVolume() {
    const i32 v = GameSettings.dialogueLevel;
    return v < 0 ? 0 : v > 255 ? 255 : static_cast<u32>(v);
}

// A play request carries its distance as i32, while two far points can lie further apart than
// that; without the cap the cast could turn a huge distance into a small or negative one.
i32 clampDistance(i64 d) { return d > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<i32>(d); }

// A name too long for its field is cut but stays terminated, and a null source gives an empty
// string.
void copyCut(char* out, u32 size, const char* in) { snprintf(out, size, "%s", in ? in : ""); }

i32 readInt(const char* t) { return static_cast<i32>(strtol(t, nullptr, 10)); }

// Handles one line of the definition file, which sound_Init reads twice: the first pass counts the
// definitions so that the table can be allocated, the second fills it.
i32 defLine(DefTokens* t, i32) {
    if (!t || t->count < 1) return 0;
    // The version line is taken before the pass is looked at, so it is neither counted nor stored
    // as a definition.
    if (util_EqualNoCase(t->token[0], "version")) {
        sound_DefVersion = static_cast<u32>(readInt(t->token[1]));
        return 0;
    }
    if (g_pass == 0) {
        ++sound_AmbientCount;
        return 0;
    }
    // Guards the end of the table if the file has gained lines since it was counted.
    if (g_fill >= sound_AmbientCount) return 0;
    AmbientDef& d = sound_AmbientDefs[g_fill++];
    copyCut(d.name, sizeof d.name, t->token[0]);
    copyCut(d.file, sizeof d.file, t->token[1]);
    d.volume = static_cast<u8>(readInt(t->token[2]));
    d.cap = static_cast<u8>(readInt(t->token[3]));
    // Whole units up to 32767: the range is kept in 16.16.
    i32 range = readInt(t->token[4]);
    // 32767 << 16 is 0x7FFF0000, which still fits an i32; 32768 << 16 would not.
    range = range < 0 ? 0 : range > 32767 ? 32767 : range;
    d.range = range << 16;
    d.extra[0] = static_cast<u8>(readInt(t->token[5]));
    d.extra[1] = static_cast<u8>(readInt(t->token[6]));
    // From the eighth token on the words are options in any order, and unknown ones are passed
    // over. Flags are only ever added here, which relies on sound_Init having cleared the table.
    for (i32 i = 7; i < t->count; i++) {
        if (util_EqualNoCase(t->token[i], "UseRPM")) d.flags |= AMBIENT_USE_RPM;
        if (util_EqualNoCase(t->token[i], "UseDoppler")) d.flags |= AMBIENT_USE_DOPPLER;
    }
    return 0;
}

// Entries go in by stored order from position 1, not by id, so the table cannot be indexed by id
// until orderIdTable has run. Position 0 stays empty, which lets 0 mean "not found" in the
// lookups. The clear also drops the old bindings.
void resetIdTable() {
    memset(sound_Ids, 0, sizeof sound_Ids);
    u32 p = 1;
    for (const BuiltIn& b : kBuiltIn) {
        if (p >= SOUND_IDS) break;
        SoundIdEntry& e = sound_Ids[p++];
        e.id = b.id;
        e.flags = b.flags;
        copyCut(e.name, sizeof e.name, b.name);
    }
}

// Every entry to the position of its id. The single pass of exchanges with the first
// entry of each position's id leaves an entry stranded where no entry had that position's
// id (ids 185 and up in positions 155 on): each entry is swapped on to its own place until
// the position holds its own.
void orderIdTable() {
    // The guard bounds the exchanges at one position: two entries with the same id would otherwise
    // swap with each other for ever.
    for (u32 p = 1; p < SOUND_IDS; p++)
        for (u32 guard = 0; guard < SOUND_IDS; guard++) {
            const i16 id = sound_Ids[p].id;
            if (id <= 0 || id >= static_cast<i16>(SOUND_IDS) || id == static_cast<i16>(p)) break;
            // Position 155 starts with id 185. The exchange with position 185 brings back id 215,
            // the one with position 215 brings back id 255, and position 255 gives an empty entry,
            // which ends the chain with three entries in place.
            const SoundIdEntry t = sound_Ids[id];
            sound_Ids[id] = sound_Ids[p];
            sound_Ids[p] = t;
        }
}

// The id's entry; null outside 1-255: ids come from data and from the network.
SoundIdEntry* entryOf(int id) {
    if (id < 1 || id >= static_cast<int>(SOUND_IDS)) return nullptr;
    // A position whose id is not in use is returned too, but its flags are zero, so the callers'
    // tests of SOUND_ID_SET or SOUND_ID_AMBIENT turn it away.
    return &sound_Ids[id];
}

// A set can only be played with the bank it came from, so SOUND_ID_MISSION must change together
// with the entry's set pointer. An unloaded bank gives null, which playFrom and playAt treat as
// nothing to play.
SndTrigBank* bankOf(const SoundIdEntry* e) {
    SndTrigBank* b = (e->flags & SOUND_ID_MISSION) ? &sound_MissionBank : &sound_GameBank;
    return b->loaded ? b : nullptr;
}

// The pitch is 1.0 in 16.16, and the zeroed rest means no request flags and no done callback.
SoundPlayRequest requestOf(u32 volume, u32 pan, i32 distance) {
    SoundPlayRequest r{};
    r.pitch = 0x10000;
    r.pan = pan;
    r.volume = volume;
    r.distance = distance;
    return r;
}

void playFrom(SndTrigSet* set, SndTrigBank* bank, u32 volume, u32 pan, i32 distance) {
    if (!set || !bank) return;
    const SoundPlayRequest r = requestOf(volume, pan, distance);
    sndtrig_PlaySet(set, &r, bank);
}

// A set at a point from a bank, silent beyond its maximum distance.
void playAt(SndTrigSet* set, SndTrigBank* bank, i32 x, i32 y, i32 z, u32 volume) {
    if (!set || !bank) return;
    const i64 dx = static_cast<i64>(x) - sound_Listener.x, dy = static_cast<i64>(y) - sound_Listener.y,
              dz = static_cast<i64>(z) - sound_Listener.z;
    const i64 d = sound_Distance(dx, dy, dz);
    // The distance is 16.16 and the set's limit is in whole units. The fraction is dropped first,
    // so with a limit of 100 a sound 100.9 units away still plays.
    if ((d >> 16) > static_cast<i64>(set->maxDistance)) return;
    // The caller's volume scales the effects setting: 255 and 255 give 65025 / 256 = 254, and 128
    // with a setting of 255 gives 127.
    playFrom(set, bank, effectsVolume() * (volume > 255 ? 255 : volume) / 256, sound_PanToward(dx, dy), clampDistance(d));
}

SndTrigBank* gameBank() { return sound_GameBank.loaded ? &sound_GameBank : nullptr; }

void clearEmitter(SoundEmitter& e) { memset(&e, 0, sizeof e); }

}  // namespace

// Called by the dialogue code through the hook set in sound_StartMission. With the dialogue level
// at 0 it returns 0 and leaves the parameters untouched; otherwise it sets centre values itself, a
// level of 255 becoming a volume of 254.
int sound_DialogueRequest(DlgPlayParams* p) {
    const u32 v = speechVolume();
    if (v == 0) return 0;
    p->pan = 0;
    p->volume = v * 255 / 256;
    p->pitch = 0x10000;
    return 1;
}

void sound_DialogueSubtitle(const char* text) {
    if (text && text[0]) msglist_AddChat(text, 0xFFFFFFFFu);
}

namespace {

// Set pointers lead into bank memory, so they must go before the banks do. Loop definitions belong
// to another block that survives the mission, so the ambient bindings are left alone.
void unbindAll() {
    for (SoundIdEntry& e : sound_Ids) {
        if (e.flags & SOUND_ID_SET) e.set = nullptr;
        e.flags &= static_cast<u16>(~SOUND_ID_MISSION);
    }
    for (SoundNamedSet& n : sound_NamedSets) n.set = nullptr;
}

}  // namespace

// The pan is the angle between the listener's heading and the point, cut to its top eight bits and
// counted down from 255. A point straight ahead gives 255; a heading 0x40000000 past the bearing
// gives 255 - 64 = 191. Within a quarter unit on both axes (16384 in 16.16) the bearing means
// little, and the straight-ahead value is returned.
u32 sound_PanToward(i64 dx, i64 dy) {
    if (abs64(dx) < 16384 && abs64(dy) < 16384) return 255;
    // The bearing of a delta past 32 bits is that of the same delta scaled down.
    while (abs64(dx) > 0x3FFFFFFF || abs64(dy) > 0x3FFFFFFF) {
        dx >>= 1;
        dy >>= 1;
    }
    const u32 bearing = fx_AngleOfVector(static_cast<i32>(dx), static_cast<i32>(dy));
    return 255 - (((sound_Listener.heading - bearing) >> 24) & 255);
}

// An estimate without a square root: the largest delta, plus 11/32 of the middle one, plus a
// quarter of the smallest. Deltas of 3, 4 and 0 units give 4 + 1.03 = 5.03. The result is never
// below the largest delta, which the box test in sound_UpdateLoops relies on.
i64 sound_Distance(i64 dx, i64 dy, i64 dz) {
    // The three conditional swaps sort the deltas. The first pair needs its second comparison
    // because the middle value may have been replaced by a larger third one.
    i64 big = abs64(dx), mid = abs64(dy), small = abs64(dz);
    if (mid > big) std::swap(mid, big);
    if (small > mid) std::swap(small, mid);
    if (mid > big) std::swap(mid, big);
    return big + ((mid * 11) >> 5) + (small >> 2);
}

void sound_Init(const char* name) {
    resetIdTable();
    // Also sets the count to 0, from which the counting pass starts.
    sound_FreeAmbientDefs();
    sound_DefVersion = 0;
    g_pass = 0;
    const i32 r = util_LoadDefFile(name, defLine, 0);
    if (r == 0 && sound_AmbientCount) {
        sound_AmbientDefs = static_cast<AmbientDef*>(
            mem_GetMemEx(sound_AmbientCount * static_cast<u32>(sizeof(AmbientDef)), 8, 0, "Ambient Defs"));
        if (!sound_AmbientDefs) {
            util_ErrorLog("Sound Defs - Out of Memory!");
            sound_AmbientCount = 0;
        } else {
            // The reader never writes the sample and only adds flags, so both must begin at zero.
            memset(sound_AmbientDefs, 0, sound_AmbientCount * sizeof(AmbientDef));
            g_pass = 1;
            g_fill = 0;
            util_LoadDefFile(name, defLine, 0);
            // A file that changed between the passes leaves the rest empty.
            sound_AmbientCount = g_fill;
        }
    } else {
        sound_AmbientCount = 0;
    }
    orderIdTable();
}

void sound_FreeAmbientDefs() {
    if (sound_AmbientDefs) {
        for (u32 i = 0; i < sound_AmbientCount; i++) {
            AmbientDef& d = sound_AmbientDefs[i];
            // Definitions naming the same file share one sample. Only the one marked as owner
            // frees it, so the memory is released once.
            if ((d.flags & AMBIENT_OWNS_SAMPLE) && d.sample) audio_FreeSound(d.sample);
        }
        mem_FreeMem(sound_AmbientDefs);
    }
    sound_AmbientDefs = nullptr;
    sound_AmbientCount = 0;
    // Id entries and emitters point into the block just freed, so both are cleared with it.
    for (SoundIdEntry& e : sound_Ids) e.ambient = nullptr;
    for (SoundEmitter& e : sound_Emitters) clearEmitter(e);
}

// Needs the id table and definitions from sound_Init. A bank that fails to load is not fatal: its
// ids simply stay unbound.
void sound_StartMission(const char* defaultBank, const char* missionBank) {
    sound_SpeedOfSound = SOUND_SPEED;
    g_loopClock = 0;
    sndtrig_Load(defaultBank, &sound_GameBank);
    // sndtrig_Load writes to the error log when it cannot read a file, so the optional mission
    // bank is looked for first.
    if (missionBank && file_ExistsEx(missionBank)) sndtrig_Load(missionBank, &sound_MissionBank);
    sound_DefaultBank = sound_GameBank.loaded ? &sound_GameBank : nullptr;
    sound_SecondBank = sound_MissionBank.loaded ? &sound_MissionBank : nullptr;
    for (u32 p = 1; p < SOUND_IDS; p++) {
        SoundIdEntry& e = sound_Ids[p];
        if (e.flags & SOUND_ID_SET) {
            e.flags &= static_cast<u16>(~SOUND_ID_MISSION);
            // The mission bank wins: a set there replaces the game bank's set of the same name for
            // this mission. The flag records which bank supplied the pointer, for bankOf.
            SndTrigSet* s = sound_MissionBank.loaded ? sndtrig_FindSet(e.name, &sound_MissionBank) : nullptr;
            if (s) {
                e.set = s;
                e.flags |= SOUND_ID_MISSION;
            } else {
                e.set = sndtrig_FindSet(e.name, &sound_GameBank);
            }
        }
        if (e.flags & SOUND_ID_AMBIENT) e.ambient = sound_FindAmbient(e.name);
    }
    // Sets aside the channels that belong to the loop slots; sound_EndMission releases the same
    // range.
    for (u32 ch = SOUND_LOOP_FIRST_CHANNEL; ch < SOUND_LOOP_FIRST_CHANNEL + SOUND_LOOP_SLOTS; ch++)
        audio_ReserveChannels(ch, 1);

    char name[UTIL_MAX_PATH];
    // The mission's own dialogue name is preferred, with the mission name as the fallback. The
    // hooks are installed only when a dialogue file of that name exists and loads.
    copyCut(name, sizeof name, mission_Header.dialogue[0] ? mission_Header.dialogue : mission_Header.name);
    if (name[0] && util_SetExtension(name, "dbf", sizeof name) && file_ExistsEx(name) && dlg_Load(name)) {
        dlg_SetTickRate(SOUND_TICK_RATE);
        dlg_SetRequestHook(sound_DialogueRequest);
        dlg_SetSubtitleHook(sound_DialogueSubtitle);
    }
    // Searched in the game bank alone, because the calls that take a set pointer play it with the
    // game bank.
    for (SoundNamedSet& n : sound_NamedSets) n.set = sndtrig_FindSet(n.name, &sound_GameBank);
    memset(sound_Delayed, 0, sizeof sound_Delayed);
}

// The order matters: everything that may be reading bank or sample memory is stopped first, then
// the bindings are dropped, and only then are the banks freed.
void sound_EndMission() {
    dlg_StopAll();
    audio_StopAll();
    sound_StopAllLoops();
    dlg_FreeFinished();
    dlg_Unload();
    for (u32 ch = SOUND_LOOP_FIRST_CHANNEL; ch < SOUND_LOOP_FIRST_CHANNEL + SOUND_LOOP_SLOTS; ch++)
        audio_ReserveChannels(ch, 0);
    // The bindings would name sets of the freed banks.
    unbindAll();
    sndtrig_FreeBank(&sound_GameBank);
    sndtrig_FreeBank(&sound_MissionBank);
    sound_DefaultBank = sound_SecondBank = nullptr;
    memset(sound_Delayed, 0, sizeof sound_Delayed);
}

// The slots are cleared without stopping each handle, as audio_StopAll has ended every channel.
// The emitters stay, so loops that are still wanted get new channels at the next
// sound_UpdateLoops.
void sound_StopAll() {
    audio_StopAll();
    for (SoundLoopSlot& s : sound_LoopSlots) s = SoundLoopSlot{};
}

void sound_StopAllLoops() {
    for (SoundLoopSlot& s : sound_LoopSlots) {
        // Channels stop before the samples below are freed, since they play from that memory.
        if (s.handle) audio_StopHandle(s.handle);
        s = SoundLoopSlot{};
    }
    for (u32 i = 0; i < sound_AmbientCount; i++) {
        AmbientDef& d = sound_AmbientDefs[i];
        if ((d.flags & AMBIENT_OWNS_SAMPLE) && d.sample) audio_FreeSound(d.sample);
        // Borrowed pointers are cleared as well, because their owner's sample is freed in this
        // same loop. A later sound_SetObjectLoop loads the sample again.
        d.sample = nullptr;
        d.flags &= ~AMBIENT_OWNS_SAMPLE;
    }
    for (SoundEmitter& e : sound_Emitters) clearEmitter(e);
}

int sound_GetIdByName(const char* name) {
    if (!name) return 0;
    for (u32 p = 1; p < SOUND_IDS; p++)
        if (sound_Ids[p].id && util_EqualNoCase(sound_Ids[p].name, name)) return sound_Ids[p].id;
    return 0;
}

// Returns the position where sound_GetIdByName returns the id. The two agree once orderIdTable has
// put each entry at its id.
int sound_IndexOfName(const char* name) {
    if (!name || !name[0]) return 0;
    for (u32 p = 1; p < SOUND_IDS; p++)
        if (sound_Ids[p].id && util_EqualNoCase(sound_Ids[p].name, name)) return static_cast<int>(p);
    return 0;
}

// The first definition of a repeated name wins. The pointer stays good until
// sound_FreeAmbientDefs.
AmbientDef* sound_FindAmbient(const char* name) {
    if (!name) return nullptr;
    for (u32 i = 0; i < sound_AmbientCount; i++)
        if (util_EqualNoCase(sound_AmbientDefs[i].name, name)) return &sound_AmbientDefs[i];
    return nullptr;
}

// Converts whole units to 16.16 and caps them so that the shift stays within an i32: 500 becomes
// 500 << 16, and anything above 32767 counts as 32767.
i32 sound_GetSetRange(const SndTrigSet* set) {
    if (!set) return 0;
    const u32 d = set->maxDistance > 32767 ? 32767 : set->maxDistance;
    return static_cast<i32>(d << 16);
}

i32 sound_GetRangeById(int id) {
    const SoundIdEntry* e = entryOf(id);
    return e && (e->flags & SOUND_ID_SET) ? sound_GetSetRange(e->set) : 0;
}

// Distance 0 keeps the listener's position out of it, so the set's distance attenuation has no
// effect.
void sound_Play(int id) {
    const SoundIdEntry* e = entryOf(id);
    if (e && (e->flags & SOUND_ID_SET)) playFrom(e->set, bankOf(e), effectsVolume(), 0, 0);
}

void sound_PlayPanDist(int id, i32 distance, u32 pan) {
    const SoundIdEntry* e = entryOf(id);
    if (e && (e->flags & SOUND_ID_SET)) playFrom(e->set, bankOf(e), effectsVolume(), pan, distance);
}

// Gives direction without distance: the pan points at x and y, but the level is that of a sound at
// the listener.
void sound_PlayToward(int id, i32 x, i32 y) {
    const SoundIdEntry* e = entryOf(id);
    if (!e || !(e->flags & SOUND_ID_SET)) return;
    const u32 pan = sound_PanToward(static_cast<i64>(x) - sound_Listener.x, static_cast<i64>(y) - sound_Listener.y);
    playFrom(e->set, bankOf(e), effectsVolume(), pan, 0);
}

void sound_PlayAtVol(int id, i32 x, i32 y, i32 z, u32 volume) {
    const SoundIdEntry* e = entryOf(id);
    if (e && (e->flags & SOUND_ID_SET)) playAt(e->set, bankOf(e), x, y, z, volume);
}

void sound_PlayAtPoint(int id, i32 x, i32 y, i32 z) { sound_PlayAtVol(id, x, y, z, 255); }

void sound_PlayAt(int id, i32 x, i32 y, i32 z, dcb*) { sound_PlayAtVol(id, x, y, z, 255); }

void sound_PlayAtVolObj(int id, i32 x, i32 y, i32 z, dcb*, u32 volume) { sound_PlayAtVol(id, x, y, z, volume); }

// A set pointer does not tell which bank it belongs to, and the game bank is assumed here. Sets of
// the mission bank have to be played by id, where the flag names their bank.
void sound_PlaySet(SndTrigSet* set) { playFrom(set, gameBank(), effectsVolume(), 0, 0); }

void sound_PlaySetPanDist(SndTrigSet* set, i32 distance, i32 pan) {
    playFrom(set, gameBank(), effectsVolume(), static_cast<u32>(pan) & 255, distance);
}

void sound_PlaySetAt(SndTrigSet* set, const i32* position, u32 volume) {
    if (position) playAt(set, gameBank(), position[0], position[1], position[2], volume);
}

// The object serves only as a condition: null means no play, and nothing is read from it.
// sound_UpdateDelayed depends on that.
void sound_ObjectPlaySet(SndTrigSet* set, const int* position, dcb* object) {
    if (object) sound_PlaySetAt(set, position, 255);
}

void sound_ObjectPlaySetVol(SndTrigSet* set, const int* position, dcb* object, u32 volume) {
    if (object) sound_PlaySetAt(set, position, volume);
}

void sound_PlayerPlaySet(dcb* object, SndTrigSet* set) {
    if (!object || object != player_State.object) return;
    const i32 p[3] = {object->place.x, object->place.y, object->place.z};
    sound_PlaySetAt(set, p, 255);
}

// From 30 units on, the set is queued for the time sound needs to arrive; nearer ones play at
// once. The point is fixed when queued, but pan, distance and volume are worked out when it
// finally plays, from where the listener is by then.
void sound_PlaySetDelayed(SndTrigSet* set, const i32* position, dcb* object) {
    if (!set || !position) return;
    const i64 d = sound_Distance(static_cast<i64>(position[0]) - sound_Listener.x,
                                 static_cast<i64>(position[1]) - sound_Listener.y,
                                 static_cast<i64>(position[2]) - sound_Listener.z) >>
                  16;
    if (d > static_cast<i64>(set->maxDistance)) return;
    if (d >= 30 && sound_SpeedOfSound > 0) {
        for (DelayedSound& s : sound_Delayed) {
            if (s.inUse) continue;
            s.inUse = 1;
            s.set = set;
            s.x = position[0];
            s.y = position[1];
            s.z = position[2];
            // Ticks are distance times tick rate over speed: if the rate were 60 and the speed 340
            // units a second, 680 units would wait 120 ticks.
            s.ticks = static_cast<u32>(d * SOUND_TICK_RATE / sound_SpeedOfSound);
            return;
        }
        // With every slot taken the sound is dropped, not played early.
        return;
    }
    sound_ObjectPlaySet(set, position, object);
}

// Meant to run once a tick. A count of 3 falls to 2, then to 1, and the third call plays the set.
void sound_UpdateDelayed() {
    static dcb scratch;
    for (DelayedSound& s : sound_Delayed) {
        if (!s.inUse) continue;
        if (s.ticks > 1) {
            --s.ticks;
            continue;
        }
        // A count of 0 from the queueing (a speed too high) plays at once too.
        const i32 p[3] = {s.x, s.y, s.z};
        SndTrigSet* set = s.set;
        // The slot is given back before the play, which is why the set and the point are copied
        // out first.
        s = DelayedSound{};
        // The original object may be gone by now, so it was never stored. This blank one only
        // satisfies the null test in sound_ObjectPlaySet.
        memset(&scratch, 0, sizeof scratch);
        sound_ObjectPlaySet(set, p, &scratch);
    }
}

// Keeps both copies of the position in step; change them only through here.
void sound_SetListener(i32 x, i32 y, i32 z, u32 heading, i32) {
    sound_Listener = {x, y, z, heading};
    sound_ListenerPos[0] = x;
    sound_ListenerPos[1] = y;
    sound_ListenerPos[2] = z;
}

void dlg_StartNumbered(int n) {
    // The world's event tests read the mission actions' dialogue starts from its record.
    hookrec_Add("dlg_StartNumbered", nullptr, nullptr, n);
    if (n == 0) return;
    char name[16];
    // Numbers are padded to three digits, so 7 starts "dlg007", while 1234 gives "dlg1234". The
    // longest int still fits the 16 bytes.
    snprintf(name, sizeof name, "dlg%03i", n);
    dlg_Start(name);
}

// Returns 1 when the definition has a sample afterwards. A failed load leaves the pointer null, so
// the next call tries the file again.
int sound_LoadAmbientSample(int id) {
    SoundIdEntry* e = entryOf(id);
    if (!e || !e->ambient) return 0;
    AmbientDef* d = e->ambient;
    if (d->sample) return 1;
    for (u32 i = 0; i < sound_AmbientCount; i++) {
        AmbientDef& o = sound_AmbientDefs[i];
        if (&o != d && o.sample && util_EqualNoCase(o.file, d->file)) {
            // The same file is already in memory under another definition: borrow the pointer and
            // stay without the owner flag, so that it is not freed twice.
            d->sample = o.sample;
            d->flags &= ~AMBIENT_OWNS_SAMPLE;
            return 1;
        }
    }
    char name[UTIL_MAX_PATH];
    copyCut(name, sizeof name, d->file);
    if (!util_SetExtension(name, "wav", sizeof name)) return 0;
    d->sample = audio_LoadWav(name);
    if (!d->sample) return 0;
    d->flags |= AMBIENT_OWNS_SAMPLE;
    return 1;
}

// An emitter is identified by its object and slot. Calling again with the same pair renews it in
// place, and a caller must keep doing so, as sound_UpdateLoops drops an emitter that was not
// renewed once its hold time is used up.
void sound_SetObjectLoop(dcb* object, int id, const i32* position, i32 slot, u32 hold, u32 pitch, u32 gain) {
    if (!object || !position) return;
    const i8 key = static_cast<i8>(slot);
    // The gain is stored in 16 bits, so the test looks at just those: 0x10000 would be stored as 0
    // and counts as silence.
    if (pitch == 0 || (gain & 0xFFFF) == 0) {
        sound_RemoveObjectLoop(object, slot);
        return;
    }
    const SoundIdEntry* e = entryOf(id);
    AmbientDef* def = e && (e->flags & SOUND_ID_AMBIENT) ? e->ambient : nullptr;
    for (SoundEmitter& em : sound_Emitters)
        if (em.def && em.owner == object && em.slot == key) {
            em.def = def;
            em.x = position[0];
            em.y = position[1];
            em.z = position[2];
            em.pitch = pitch;
            em.gain = static_cast<u16>(gain);
            em.hold = static_cast<u16>(hold > 0xFFFF ? 0xFFFF : hold);
            // Bit 7 says "renewed since the last sound_UpdateLoops", which clears it.
            em.marks |= 0x80;
            // Renewing with an id that has no loop definition ends the emitter.
            if (!def) clearEmitter(em);
            return;
        }
    if (!def) return;
    if (!def->sample && !sound_LoadAmbientSample(id)) return;
    // One object may sound a given definition only once: a second slot asking for the same loop is
    // refused.
    for (const SoundEmitter& em : sound_Emitters)
        if (em.def == def && em.owner == object) return;
    // With no free emitter the request is lost without a sign, and the caller's next renewal tries
    // again.
    for (SoundEmitter& em : sound_Emitters) {
        if (em.def) continue;
        em.def = def;
        em.owner = object;
        em.x = position[0];
        em.y = position[1];
        em.z = position[2];
        em.pitch = pitch;
        em.gain = static_cast<u16>(gain);
        em.hold = static_cast<u16>(hold > 0xFFFF ? 0xFFFF : hold);
        em.slot = key;
        em.marks = 0x80;
        return;
    }
}

void sound_RemoveObjectLoop(dcb* object, i32 slot) {
    for (SoundEmitter& em : sound_Emitters)
        if (em.def && em.owner == object && em.slot == static_cast<i8>(slot)) clearEmitter(em);
}

// Only the emitters go here. Their channels fall silent at the next sound_UpdateLoops, which finds
// nothing claiming them.
void sound_StopObjectLoops(dcb* object) {
    if (!object) return;
    for (SoundEmitter& em : sound_Emitters)
        if (em.owner == object) clearEmitter(em);
}

// The hold is 0, so this has to be called before each sound_UpdateLoops or the loop ends. An
// object without a loop id loses all its loops, not just the one in this slot.
void sound_UpdateEngineLoop(dcb* object, i32 slot, u32 pitch) {
    if (!object) return;
    const u32 id = object->model && object->def ? object->def->soundLoops[0] : 0;
    if (id) {
        const i32 p[3] = {object->place.x, object->place.y, object->place.z};
        sound_SetObjectLoop(object, static_cast<int>(id), p, slot, 0, pitch, 0xFFFF);
    } else {
        sound_StopObjectLoops(object);
    }
}

// Works in four passes: collect the audible emitters, cut them to the loudest, update or stop the
// channels already playing, then start the rest. Stopping comes before starting so that freed
// slots can be used in the same call.
void sound_UpdateLoops(u32 now) {
    // The unsigned difference stays right when the clock wraps.
    const u32 elapsed = now - g_loopClock;
    g_loopClock = now;
    struct Candidate {
        SoundEmitter* emitter;
        u32 volume, reverb;
    } list[SOUND_CANDIDATES];
    u32 n = 0;
    for (SoundEmitter& em : sound_Emitters) {
        if (!em.def) continue;
        // An owner whose typeIndex is 0 takes its emitter with it.
        if (!em.owner || em.owner->typeIndex == 0) {
            clearEmitter(em);
            continue;
        }
        if (!(em.marks & 0x80)) {
            if (em.hold) {
                em.marks |= 0x80;
                // Hold time is spent only on calls without a renewal. With a hold of 100 and 40
                // between calls it goes 60, 20, 0, the loop sounding each time, and the next call
                // removes it.
                em.hold = static_cast<u16>(em.hold > elapsed ? em.hold - elapsed : 0);
            } else {
                clearEmitter(em);
                continue;
            }
        }
        if (em.gain && em.pitch) {
            const AmbientDef& d = *em.def;
            const i64 dx = static_cast<i64>(em.x) - sound_Listener.x, dy = static_cast<i64>(em.y) - sound_Listener.y,
                      dz = static_cast<i64>(em.z) - sound_Listener.z;
            const i64 range = d.range;
            // A cheap box test before the distance estimate. It loses nothing, since the estimate
            // is at least as large as the largest delta.
            if (abs64(dx) <= range && abs64(dy) <= range && abs64(dz) <= range) {
                const i64 dist = sound_Distance(dx, dy, dz);
                if (dist <= range) {
                    // Brings the 16-bit gain to 0-255 with rounding: 0xFFFF gives 255 and 0x8000
                    // gives 128.
                    const u32 g = (static_cast<u32>(em.gain) * 255 + 32768) >> 16;
                    const u32 levels = sndtrig_DistanceLevels(dist, range, d.volume * g >> 8, d.cap * g >> 8);
                    // The volume sits above the reverb byte. An emitter with volume 0 is left out,
                    // so it takes no channel, but it stays in the table and can return.
                    if (levels >> 8) {
                        list[n++] = {&em, levels >> 8, levels & 255};
                        if (n == SOUND_CANDIDATES) {
                            // The break skips the clearing at the foot of the loop, so this
                            // emitter's mark is cleared here.
                            em.marks &= 0x7F;
                            break;
                        }
                    }
                }
            }
        }
        em.marks &= 0x7F;
    }
    if (n > SOUND_LOOP_SLOTS) {
        // Sorts only as far as needed: the first SOUND_LOOP_SLOTS places end up with the loudest,
        // and the order of the others does not matter as they are cut off.
        for (u32 i = 0; i < SOUND_LOOP_SLOTS; i++)
            for (u32 j = i + 1; j < n; j++)
                if (list[j].volume > list[i].volume) {
                    const Candidate t = list[i];
                    list[i] = list[j];
                    list[j] = t;
                }
        n = SOUND_LOOP_SLOTS;
    }
    struct Chosen {
        dcb* owner;
        i8 slot;
        u32 pan, volume, reverb, pitch;
        u8* sound;
        bool placed;
    } chosen[SOUND_LOOP_SLOTS];
    const u32 fx = effectsVolume();
    for (u32 i = 0; i < n; i++) {
        const SoundEmitter& em = *list[i].emitter;
        Chosen& c = chosen[i];
        c.owner = em.owner;
        c.slot = em.slot;
        // The effects setting is applied after the ranking. It scales every candidate alike, so it
        // has no bearing on who is chosen.
        c.volume = list[i].volume * fx / 256;
        c.reverb = list[i].reverb * fx / 256;
        c.pitch = em.pitch ? em.pitch : 0x10000;
        const i64 dx = static_cast<i64>(em.x) - sound_Listener.x, dy = static_cast<i64>(em.y) - sound_Listener.y;
        c.pan = dx == 0 && dy == 0 ? 0 : sound_PanToward(dx, dy);
        c.sound = em.def->sample;
        c.placed = false;
    }
    for (SoundLoopSlot& s : sound_LoopSlots) {
        if (!s.handle) continue;
        bool kept = false;
        for (u32 i = 0; i < n && !kept; i++) {
            Chosen& c = chosen[i];
            // Owner and slot identify a loop from one call to the next. A match keeps its channel
            // and only has its levels and pitch changed, so the sound runs on without starting
            // over.
            if (c.placed || c.owner != s.owner || c.slot != s.slot) continue;
            c.placed = true;
            kept = true;
            // A result of 0 means the channel could not be changed. The loop goes back to
            // unplaced, its slot is cleared below, and the last pass starts it afresh.
            if (!audio_ChangeSound(s.handle, c.pan, c.volume, c.reverb, c.pitch)) c.placed = false, kept = false;
        }
        if (!kept) {
            audio_StopHandle(s.handle);
            s = SoundLoopSlot{};
        }
    }
    for (u32 i = 0; i < n; i++) {
        Chosen& c = chosen[i];
        if (c.placed || !c.sound) continue;
        // At most SOUND_LOOP_SLOTS loops were chosen and each kept one holds a single slot, so a
        // free slot exists for every loop left.
        for (u32 s = 0; s < SOUND_LOOP_SLOTS; s++) {
            SoundLoopSlot& slot = sound_LoopSlots[s];
            if (slot.handle) continue;
            slot.owner = c.owner;
            slot.slot = c.slot;
            // If no handle comes back the slot still counts as free, and the next call tries again
            // for an emitter that is still alive.
            slot.handle = audio_PlayLooped(c.sound, c.pan, c.volume, c.reverb, c.pitch, SOUND_LOOP_FIRST_CHANNEL + s);
            break;
        }
    }
}
