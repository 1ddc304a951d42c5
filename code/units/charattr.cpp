// Character attributes: the table, the switches, the reader and the checksum.
#include "units/charattr.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/cfg.h"
#include "core/util.h"
#include "ghw/draw2d.h"
#include "shell/main.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"
#include "units/player.h"
#include "units/weapon.h"
#include "world/dcb.h"

// Reads the character classes of charattr.def into a table of records and answers questions about
// an object's class, such as speed, recoil, reload time, bonuses, scope sway and abilities. A load
// clears the table, then fills one record for each CHARACTERn section; a failed load leaves the
// records invalid. Scaled values go through charattr_GetAttrib, which finds the record by class
// number and refuses an attribute whose switch is set; attribOr then supplies the caller's
// fallback. The switches are separate state that a load leaves alone, and they can be packed into
// a short byte array and set from one.
CharAttr charattr_Table[CHARATTR_CLASSES];
// Nonzero forbids the attribute of that index; index 0 stands for the abilities.
u32 charattr_Switches[CHARATTR_SWITCHES];

namespace {

constexpr u32 kProne = 32;
constexpr u32 kOnLadder = 0x400000;

struct AbilityName {
    const char* name;
    u32 bit;
};
const AbilityName kAbilities[] = {{"AutoScope", CHARATTR_AUTOSCOPE}, {"SpreadBonus", CHARATTR_SPREADBONUS},
                                  {"KnifeBonus", CHARATTR_KNIFEBONUS}, {"Medic", CHARATTR_MEDIC},
                                  {"AutoLob", CHARATTR_AUTOLOB},       {"WaterGirl", CHARATTR_WATERGIRL}};

// The float keys in record order, with their attribute indexes.
struct FloatKey {
    const char* key;
    i32 index;
};
// This is the order of the record's value array and of the checksummed image, not that of the
// indexes: RELOAD_MUTE has index 13 but place 9. Moving an entry changes the checksums.
const FloatKey kFloats[13] = {{"STRENGTH", 1},    {"STEALTH", 2},      {"HPBONUS", 3},      {"MANABONUS", 4},
                              {"CRAWL_SPEED", 5}, {"RUN_SPEED", 6},    {"WALK_SPEED", 7},   {"SWIM_SPEED", 8},
                              {"RECOIL_MUTE", 9}, {"RELOAD_MUTE", 13}, {"XHAIR_MUTE", 10},  {"XHAIRDX_MUTE", 12},
                              {"SCOPE_MUTE", 11}};
const char* const kCammo[3] = {"JUNGLE_CAMMO", "DESERT_CAMMO", "ARCTIC_CAMMO"};

// The place in the record's floats of attribute index 1..13.
i32 floatSlot(i32 index) {
    for (i32 i = 0; i < 13; ++i)
        if (kFloats[i].index == index) return i;
    // Callers use the result as a subscript, so they must keep index within 1 to 13.
    return -1;
}

// The mask folds any class number into eight records, which the table must have: 1 gives record 0,
// but so does 9, and class 0 gives record 7. A caller for whom that matters has to test the number
// itself.
CharAttr* record(i32 cls) { return &charattr_Table[(cls - 1) & 7]; }

// A number as the configuration library types it: sign, digits, at most one point.
bool plainNumber(const char* s) {
    // "-1.5" passes; "1e3", "2x", "." and an empty text fail and are left to the leading-number
    // readers.
    u32 i = (*s == '+' || *s == '-') ? 1 : 0, digits = 0, dots = 0;
    for (; s[i]; ++i) {
        if (s[i] >= '0' && s[i] <= '9') ++digits;
        else if (s[i] == '.') ++dots;
        else return false;
    }
    return digits && dots <= 1;
}

// The leading decimal number of a text (sign, digits, fraction, exponent), read exactly
// as single precision whatever the locale; 0 without digits.
f32 leadingFloat(const char* s) {
    const char* p = s;
    bool negative = false;
    // The sign is taken off here and put back at the end, because from_chars does not accept a
    // plus.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* start = p;
    u32 digits = 0;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, ++digits;
    }
    if (!digits) return 0.0f;
    // An exponent counts only with a digit in it: "2e5" is read whole, "2ex" as 2.
    if ((*p == 'e' || *p == 'E') &&
        ((p[1] >= '0' && p[1] <= '9') || ((p[1] == '+' || p[1] == '-') && p[2] >= '0' && p[2] <= '9'))) {
        p += 2;
        while (*p >= '0' && *p <= '9') ++p;
    }
    f32 v = 0.0f;
    auto r = std::from_chars(start, p, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero.
        f64 d = 0.0;
        // from_chars leaves v unchanged when the number is out of range, without telling which
        // way. The double tells: 1e39 becomes infinity, 1e-50 zero. When a double cannot hold it
        // either, the exponent's sign decides, so 1e-400 gives zero.
        if (std::from_chars(start, p, d, std::chars_format::general).ec == std::errc()) {
            v = d > static_cast<f64>(FLT_MAX) ? HUGE_VALF : 0.0f;
        } else {
            const char* e = start;
            while (e < p && *e != 'e' && *e != 'E') ++e;
            v = e < p && e[1] == '-' ? 0.0f : HUGE_VALF;
        }
    }
    return negative ? -v : v;
}

// The leading integer (sign and digits), saturating.
i32 leadingInt(const char* s) {
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    i64 v = 0;
    // Digits are no longer added once v reaches 2^31, so a long text cannot overflow the i64;
    // "99999999999" ends as INT32_MAX.
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v < 0x80000000ll) v = v * 10 + (*s - '0');
    if (negative) v = -v;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<i32>(v);
}

// Token n of the value last found or read (cursor on the key): 1 and the number.
bool readFloat(const char* key, u32 n, bool find, CfgFile* f, f32* out) {
    char text[128];
    f32 number = 0.0f;
    int ok = find ? cfg_FindValueIn(key, text, sizeof text, &number, CFG_FLOAT, n, f)
                  : cfg_GetValueIn(key, text, sizeof text, &number, CFG_FLOAT, n, f);
    // On failure out keeps its value, so a missing key leaves the 0 from the load's clearing.
    if (!ok) return false;
    *out = plainNumber(text) ? number : leadingFloat(text);
    return true;
}

bool readInt(const char* key, u32 n, bool find, CfgFile* f, i32* out) {
    char text[128];
    i32 number = 0;
    int ok = find ? cfg_FindValueIn(key, text, sizeof text, &number, CFG_INTEGER, n, f)
                  : cfg_GetValueIn(key, text, sizeof text, &number, CFG_INTEGER, n, f);
    if (!ok) return false;
    *out = plainNumber(text) ? number : leadingInt(text);
    return true;
}

void readSection(CfgFile* f, const char* section, CharAttr* r) {
    // The section is sought again before each key, so these keys may stand in any order.
    for (i32 i = 0; i < 13; ++i) {
        cfg_FindSectionIn(section, f);
        readFloat(kFloats[i].key, 1, true, f, &r->value[i]);
    }
    for (i32 i = 0; i < 3; ++i) {
        cfg_FindSectionIn(section, f);
        i32 v = 0;
        if (readInt(kCammo[i], 1, true, f, &v)) r->cammo[i] = static_cast<u32>(v);
    }
    cfg_FindSectionIn(section, f);
    bool pref = readInt("PREF_WEAP", 1, true, f, &r->prefWeap[0]);
    // Further weapons are tokens of the line found above; missing ones stay 0.
    for (u32 n = 2; pref && n <= CHARATTR_PREF_WEAPONS; ++n) readInt("PREF_WEAP", n, false, f, &r->prefWeap[n - 1]);
    // ATTRIBUTES is sought on the lines after PREF_WEAP; a section without PREF_WEAP is
    // searched from its start, never the next class's.
    if (!pref) cfg_FindSectionIn(section, f);
    char token[128];
    if (!cfg_FindValueIn("ATTRIBUTES", token, sizeof token, nullptr, CFG_STRING, 1, f)) return;
    r->abilities |= charattr_FindAbility(token);
    for (u32 n = 2; cfg_GetValueIn("ATTRIBUTES", token, sizeof token, nullptr, CFG_STRING, n, f); ++n)
        r->abilities |= charattr_FindAbility(token);
}

i32 readFile(CfgFile* f) {
    for (i32 n = 1; n <= CHARATTR_CLASSES; ++n) {
        char section[16];
        snprintf(section, sizeof section, "CHARACTER%d", n);
        // Sections must be numbered without gaps: the first missing one ends the load, and later
        // classes stay invalid.
        if (!cfg_FindSectionIn(section, f)) break;
        CharAttr* r = &charattr_Table[n - 1];
        r->valid = 1;
        r->classNumber = static_cast<u8>(n);
        readSection(f, section, r);
    }
    cfg_Free(f);
    return 1;
}

i32 noFile() {
    util_ErrorLog("Server ERROR! Could not load charattr definitions.");
    return 0;
}

// A readable attribute of the object's class, else the fallback.
f32 attribOr(const dcb* o, i32 index, f32 fallback) {
    f32 v;
    return o && charattr_GetAttrib(static_cast<i32>(o->characterId), index, &v) ? v : fallback;
}

// Casting a float outside the i32 range is undefined, so NaN becomes 0 and both ends are cut off
// first; 2147483520 is the largest float below 2^31. In range the fraction is dropped: scaled(3,
// 0.5) is 1.
i32 scaled(i32 value, f32 factor) {
    const f32 v = static_cast<f32>(value) * factor;
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<i32>(v);
}

}  // namespace

i32 charattr_Load() {
    memset(charattr_Table, 0, sizeof charattr_Table);
    CfgFile f;
    if (!cfg_Load("charattr.def", &f)) return noFile();
    return readFile(&f);
}

i32 charattr_LoadBuffer(const void* data, u32 length) {
    memset(charattr_Table, 0, sizeof charattr_Table);
    CfgFile f;
    if (!cfg_LoadBuffer(data, length, "charattr.def", &f)) return noFile();
    return readFile(&f);
}

u32 charattr_FindAbility(const char* name) {
    if (!name || !name[0]) return 0;
    for (const AbilityName& a : kAbilities)
        if (util_EqualNoCase(a.name, name)) return a.bit;
    return 0;
}

i32 charattr_GetAttrib(i32 cls, i32 index, f32* out) {
    const CharAttr* r = record(cls);
    // The range test must come before the switch is read. Index 0, the abilities, is refused here;
    // 1 to 13 are the floats, 14 to 16 the camouflage values, 17 to 21 the preferred weapons.
    if (!r->valid || index < 1 || index > 21 || charattr_Switches[index]) return 0;
    f32 v;
    if (index <= 13) v = r->value[floatSlot(index)];
    else if (index <= 16) v = static_cast<f32>(r->cammo[index - 14]);
    else v = static_cast<f32>(r->prefWeap[index - 17]);
    if (out) *out = v;
    return 1;
}

i32 charattr_SetAttrib(i32 cls, i32 index, f32 value) {
    CharAttr* r = record(cls);
    if (!r->valid || index < 0 || index > 13 || charattr_Switches[index]) return 0;
    // Index 0 takes the ability bits as a number: 16.0 sets the bit of value 16 and drops the
    // others.
    if (index == 0) r->abilities = static_cast<u32>(scaled(1, value));
    else r->value[floatSlot(index)] = value;
    return 1;
}

void charattr_EnableAttrib(i32 index, i32 enable) {
    if (index >= 0 && index < CHARATTR_SWITCHES) charattr_Switches[index] = enable ? 0 : 1;
}

i32 charattr_HasAbility(i32 cls, u32 bit) {
    const CharAttr* r = record(cls);
    return !charattr_Switches[0] && r->valid && (r->abilities & bit) ? 1 : 0;
}

i32 charattr_AbilitiesEnabled() { return charattr_Switches[0] ? 0 : 1; }

i32 charattr_RecoilAttribEnabled() { return charattr_Switches[CHARATTR_RECOIL_MUTE] ? 0 : 1; }

void charattr_GetAllowable(u8* out) {
    if (!out) return;
    // One switch speaks for a group that charattr_SetAllowable writes together: 6 for the speeds 5
    // to 8, 21 for the weapons 17 to 21. The order must match the byte numbers used there.
    static const i32 from[CHARATTR_ALLOWABLE_SIZE] = {6, 0, 10, 9, 11, 13, 1, 21, 3, 4};
    for (u32 i = 0; i < CHARATTR_ALLOWABLE_SIZE; ++i) out[i] = static_cast<u8>(charattr_Switches[from[i]]);
}

void charattr_SetAllowable(const u8* in) {
    if (!in) return;
    // The byte is sign-extended: 0xFF becomes 0xFFFFFFFF, which is nonzero and so still forbids.
    auto value = [in](u32 i) { return static_cast<u32>(static_cast<i32>(static_cast<i8>(in[i]))); };
    for (i32 s = 5; s <= 8; ++s) charattr_Switches[s] = value(0);
    charattr_Switches[0] = value(1);
    charattr_Switches[10] = value(2);
    charattr_Switches[9] = value(3);
    charattr_Switches[11] = value(4);
    charattr_Switches[13] = value(5);
    charattr_Switches[1] = value(6);
    for (i32 s = 17; s <= 21; ++s) charattr_Switches[s] = value(7);
    charattr_Switches[3] = value(8);
    charattr_Switches[4] = value(9);
}

i32 charattr_GetScopeSway(const dcb* o, f32* out) {
    if (out) *out = 1.0f;
    f32 v;
    if (!o || !charattr_GetAttrib(static_cast<i32>(o->characterId), CHARATTR_SCOPE_MUTE, &v)) return 0;
    // A SCOPE_MUTE of 0.5 gives 0.1 when prone, and 1.0 on a ladder when not prone.
    f32 factor = v * ((o->stance & kProne) ? 0.2f : 1.0f);
    if (o->flags & kOnLadder) factor = factor * 2.0f;
    if (out) *out = factor;
    return 1;
}

void charattr_BuildImage(i32 cls, u8* image) {
    memset(image, 0, CHARATTR_IMAGE_SIZE);
    const CharAttr* r = record(cls);
    // Bytes are laid out by hand, low byte first, so the image and its checksum do not depend on
    // the struct's padding or the machine's byte order. Bytes 5 to 7 stay 0 from the memset.
    auto put = [image](u32 offset, u32 v) {
        for (u32 b = 0; b < 4; ++b) image[offset + b] = static_cast<u8>(v >> (8 * b));
    };
    put(0, r->valid);
    image[4] = r->classNumber;
    for (u32 i = 0; i < 13; ++i) {
        u32 bits;
        memcpy(&bits, &r->value[i], 4);
        put(8 + 4 * i, bits);
    }
    put(60, r->abilities);
    for (u32 i = 0; i < 3; ++i) put(64 + 4 * i, r->cammo[i]);
    for (u32 i = 0; i < CHARATTR_PREF_WEAPONS; ++i) put(76 + 4 * i, static_cast<u32>(r->prefWeap[i]));
}

u32 charattr_RecordCrc(i32 cls, u32 value) {
    const CharAttr* r = record(cls);
    // record folds foreign numbers into the table, so class 9 would get the first record;
    // comparing the stored number rules that out.
    if (!r->valid || r->classNumber != cls) return 0;
    u8 image[CHARATTR_IMAGE_SIZE];
    charattr_BuildImage(cls, image);
    return util_Crc32(image, sizeof image) ^ value;
}

i32 charattr_SpeedFactor(const dcb* o, i32 value) {
    // Class 0 must leave here, or record would lend it the eighth record.
    if (!o || !o->characterId) return value;
    i32 index;
    // Water is tested first, so a prone object below the surface uses the swim speed.
    if (env_WaterLevel && o->place.z < env_WaterLevel) index = CHARATTR_SWIM_SPEED;
    else if (o->stance & kProne) index = CHARATTR_CRAWL_SPEED;
    else {
        // Stance bits 3 and 4 choose the gait: 0 keeps a factor of 1.0, 1 is walking, 2 and 3 are
        // running. A RUN_SPEED of 1.25 turns 100 into 125.
        const u32 speed = (o->stance >> 3) & 3;
        if (!speed) return scaled(value, 1.0f);
        index = speed == 1 ? CHARATTR_WALK_SPEED : CHARATTR_RUN_SPEED;
    }
    return scaled(value, attribOr(o, index, 1.0f));
}

// Without DCB_HUMAN, or with the attribute forbidden, the bonus is 0; a value of 25.7 counts as
// 25.
i32 charattr_HpBonus(const dcb* o) {
    return o && (o->flags & DCB_HUMAN) ? scaled(1, attribOr(o, CHARATTR_HPBONUS, 0.0f)) : 0;
}

i32 charattr_ManaBonus(const dcb* o) {
    return o && (o->flags & DCB_HUMAN) ? scaled(1, attribOr(o, CHARATTR_MANABONUS, 0.0f)) : 0;
}

f32 charattr_RecoilFor(const dcb* o, i32 weapon) {
    f32 r = static_cast<f32>(weapon_GetRecoilBobble(weapon)) * attribOr(o, CHARATTR_RECOIL_MUTE, 1.0f);
    if (o && o->characterId) {
        const CharAttr* c = record(static_cast<i32>(o->characterId));
        // Preferred weapons are read from the record directly, so the switches 17 to 21 have no
        // say in this halving.
        for (i32 i = 0; c->valid && i < CHARATTR_PREF_WEAPONS; ++i)
            if (c->prefWeap[i] == weapon) return r * 0.5f;
    }
    return r;
}

f32 charattr_XhairFactor(const dcb* o) { return attribOr(o, CHARATTR_XHAIR_MUTE, 1.0f); }

i32 charattr_ReloadTime(const dcb* o, i32 value) { return scaled(value, attribOr(o, CHARATTR_RELOAD_MUTE, 1.0f)); }

// A thinkTimer of 310 gives 1.5; without an object the factor is 1.0.
void charattr_TimeFactor(const dcb* o, f32* out) {
    if (!out) return;
    *out = 1.0f + (o ? static_cast<f32>(o->thinkTimer) / 620.0f : 0.0f);
}

void charattr_DebugPageText(i32 line, char* out, u32 size) {
    if (!out || !size) return;
    out[0] = 0;
    const i32 cls = player_State.object ? static_cast<i32>(player_State.object->characterId) : 0;
    if (line == 0) {
        static const char* const names[6] = {nullptr, "(1) Sniper", "(2) Gunner", "(3) CQB", "(4) Aquatic",
                                             "(5) Grenadier"};
        char name[32];
        if (cls >= 1 && cls <= 5) snprintf(name, sizeof name, "%s", names[cls]);
        else snprintf(name, sizeof name, "(%d) Fucked up", cls);
        snprintf(out, size, "CharAttr Display - Character %s", name);
    } else if (line == 1) {
        snprintf(out, size, "[Attribbute Array]");
    } else if (line >= 2 && line < 2 + CHARATTR_SWITCHES) {
        const i32 index = line - 2;
        f32 v = 0.0f;
        // Index 0 shows 0.00, as charattr_GetAttrib refuses it.
        if (!charattr_GetAttrib(cls, index, &v)) v = 0.0f;
        snprintf(out, size, "%03d - %12s Value: %3.2f", index, charattr_Switches[index] ? "Not Allowed" : "Is Allowed",
                 static_cast<double>(v));
    }
}

void charattr_DrawDebugPage() {
    char text[96];
    for (i32 line = 0; line < 2 + CHARATTR_SWITCHES; ++line) {
        charattr_DebugPageText(line, text, sizeof text);
        const i32 x = line == 0 ? 10 : 20;
        const i32 y = line == 0 ? 10 : line == 1 ? 30 : 50 + 20 * (line - 2);
        draw2d_Text(&main_Canvas, x, y, 0, text, &gameloop_Fonts[0], 0xFFFFFFFFu, 0);
    }
}
