// Rearm points: the layout file, the nearest-point and range queries, the rearm and
// leave sequences, the rearm screen's command filter and drawing, and the box kill.
#include "world/farp.h"

#include <cstdlib>
#include <cstring>

#include "audio/sound.h"
#include "cockpit/cockpit_hooks.h"
#include "core/scramble.h"
#include "core/util.h"
#include "net/net_hooks.h"
#include "shell/gamesetup.h"
#include "shell/lang.h"
#include "shell/shell_hooks.h"
#include "units/kstn.h"
#include "units/player.h"
#include "units/units_hooks.h"
#include "world/dcb.h"
#include "world/defmsg.h"
#include "world/rounds.h"

// Runs the rearm points. farp_Init reads the texts and the layout, farp_EnableItemType finds the
// item type that marks a point, and farp_LoadIcons needs the piece names from the layout. From
// then on farp_CheckOpen compares the local player's range with a threshold and opens the screen;
// while farp_Open is set, farp_FilterCommand swallows commands until one of them ends the rearm.
// The box kill at the end stands apart and works on the object table alone.
FarpLayout farp_Layout;
u32 farp_Open = 0;
i32 farp_TypeIndex = 0;
const char* farp_Texts[FARP_TEXTS];

namespace {

constexpr i32 COMMAND_ESCAPE = 21;
constexpr i32 COMMAND_LEAVE = 60;
constexpr i32 COMMAND_ENGINE = 252;
constexpr i32 GUN_ROUNDS = 500;
constexpr i32 STORE_GUN = 6;

// The order is the index into farp_Texts: 0 to 5 bay, 6 to 14 EFAM, 15 to 18 store names. A key
// put in between shifts the ones after it.
const char* const kTextKeys[FARP_TEXTS] = {
    "BAY_LEFT_HP1",  "BAY_LEFT_HP2",  "BAY_LEFT_HP3",  "BAY_RIGHT_HP1", "BAY_RIGHT_HP2", "BAY_RIGHT_HP3",
    "EFAM_TOGGLE",   "EFAM_LEFT_HP1", "EFAM_LEFT_HP2", "EFAM_LEFT_HP3", "EFAM_LEFT_HP4", "EFAM_RIGHT_HP1",
    "EFAM_RIGHT_HP2", "EFAM_RIGHT_HP3", "EFAM_RIGHT_HP4", "EMPTY",       "HYDRA",         "STINGER",
    "HELLFIRE"};

// Name used in error reports. Only the pointer is kept, so the text must last as long as the
// parse.
const char* g_file = "";

void report(i32 line, const char* key, const char* param, const char* message) {
    defmsg_Report(g_file, line, key, nullptr, param, message);
}

// A number as the layout reads it: a floating-point text truncated to an integer.
bool readNumber(const char* text, i32* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const double v = strtod(text, &end);
    // The whole text must be a number: "12.9" gives 12, "12px" fails. Written as a negated range
    // test so that NaN fails too, before the cast.
    if (end == text || *end || !(v > -2147483648.0 && v < 2147483648.0)) return false;
    *out = static_cast<i32>(v);
    return true;
}

SndTrigSet* namedSet(const char* name) {
    for (const SoundNamedSet& n : sound_NamedSets)
        if (n.name && util_EqualNoCase(n.name, name)) return n.set;
    return nullptr;
}

void playAt(const char* set, const dcb* o) {
    const i32 p[3] = {o->place.x, o->place.y, o->place.z};
    sound_PlaySetAt(namedSet(set), p, 255);
}

// The null test comes first so that a null object does not match while there is no player object.
bool localPlayer(const dcb* o) { return o && o == player_State.object; }

// The nearest rearm point by x and y: its decoration, or null; the distance through d.
dcb* nearest(i32 x, i32 y, u32* distance) {
    // Starts at the largest distance, which is also what the caller gets when there is no point.
    u32 best = 0xFFFFFFFFu;
    dcb* found = nullptr;
    for (u32 i = 0; i < dcb_DecorationCount; ++i) {
        dcb* o = &dcb_Decorations[i];
        if (!farp_IsRearmPoint(o)) continue;
        // 64-bit, because two 32-bit coordinates can lie further apart than an i32 holds.
        const i64 ax = static_cast<i64>(o->place.x) - x, ay = static_cast<i64>(o->place.y) - y;
        const u64 dx = static_cast<u64>(ax < 0 ? -ax : ax), dy = static_cast<u64>(ay < 0 ? -ay : ay);
        // An offset along one axis beyond the best distance cannot win, so the root is skipped. It
        // also bounds the squares below.
        if (dx > best || dy > best) continue;
        // Whole units squared, as the 8.8 halves give them, but with the fraction kept
        // through the root: a point exactly at the reach measures exactly the reach.
        const u64 sx = dx >> 8, sy = dy >> 8;
        // Offsets of 3 and 4 units become 768 and 1024, the root is 1280, and shifted back it is
        // 327680, or 5 units.
        const u64 d = static_cast<u64>(rounds_Isqrt(sx * sx + sy * sy)) << 8;
        // An equal distance passes, so the later of two equally near points wins.
        if (d > best) continue;
        best = d > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(d);
        found = o;
    }
    if (distance) *distance = best;
    return found;
}

void setDefaults() {
    memset(&farp_Layout, 0, sizeof farp_Layout);
}

}  // namespace

void farp_Init() {
    for (i32 i = 0; i < FARP_TEXTS; ++i) farp_Texts[i] = lang_GetText("FARP", kTextKeys[i]);
    farp_Open = 0;
    // Cleared before loading, since a bad or absent line leaves its field as it is.
    setDefaults();
    farp_LoadLayout("farppos.def");
}

// Handles one line and returns 0 even for a bad one; the error goes out through report and the
// field keeps its value.
i32 farp_ParseLine(DefTokens* t, i32 line) {
    if (!t) return 0;
    const char* k = t->token[0];
    i32 a = 0, b = 0;
    if (util_EqualNoCase(k, "FARPPOSX") || util_EqualNoCase(k, "FARPPOSY")) {
        if (!readNumber(t->token[1], &a)) {
            report(line, k, t->token[1], "needs a number");
            return 0;
        }
        (util_EqualNoCase(k, "FARPPOSX") ? farp_Layout.originX : farp_Layout.originY) = a;
        return 0;
    }
    if (util_EqualNoCase(k, "displaypiece")) {
        if (!readNumber(t->token[1], &a) || a < 0 || a >= FARP_PIECES || !t->token[2][0]) {
            report(line, k, t->token[1], "needs a piece number 0 to 8 and a name");
            return 0;
        }
        // A longer name is cut to fit FARP_PIECE_NAME with its terminator.
        snprintf(farp_Layout.pieces[a].name, FARP_PIECE_NAME, "%s", t->token[2]);
        return 0;
    }
    for (i32 i = 0; i < FARP_ICONS; ++i) {
        char key[16];
        snprintf(key, sizeof key, "icon%dpos", i);
        if (!util_EqualNoCase(k, key)) continue;
        // Both numbers are read before either is stored, so a bad second one leaves the icon
        // unchanged.
        if (!readNumber(t->token[1], &a) || !readNumber(t->token[2], &b)) {
            report(line, k, t->token[1], "needs two numbers");
            return 0;
        }
        farp_Layout.icons[i][0] = a;
        farp_Layout.icons[i][1] = b;
        return 0;
    }
    report(line, k, nullptr, "unknown keyword");
    return 0;
}

i32 farp_LoadLayoutBuffer(char* data, u32 length, const char* name, u32 seed) {
    g_file = name ? name : "";
    return util_ParseDefBuffer(data, length, farp_ParseLine, seed);
}

i32 farp_LoadLayout(const char* name) {
    g_file = name ? name : "";
    return util_LoadDefFile(name, farp_ParseLine, DEF_STARTUP_SEED);
}

void farp_EnableItemType() {
    farp_TypeIndex = itemdef_FindByTypeId(FARP_TYPE_ID);
    // Without the type the index stays below 1, and farp_IsRearmPoint then rejects every object.
    if (farp_TypeIndex > 0) dcb_EnableItemType(farp_TypeIndex);
}

void farp_LoadIcons() {
    for (FarpPiece& p : farp_Layout.pieces) {
        p.image = nullptr;
        if (p.name[0]) p.image = hud_LoadImage(p.name, &p.size[0], &p.size[1]);
    }
}

void farp_Shutdown() {}

i32 farp_IsRearmPoint(const dcb* o) {
    return o && o->typeIndex && farp_TypeIndex > 0 && o->typeIndex == static_cast<u32>(farp_TypeIndex);
}

// The point is both input and output: its height is ignored in the search, and it stays untouched
// when 0 is returned.
i32 farp_FindNearest(i32* point) {
    if (!point) return 0;
    const dcb* p = nearest(point[0], point[1], nullptr);
    if (!p) return 0;
    point[0] = p->place.x;
    point[1] = p->place.y;
    point[2] = p->place.z;
    return 1;
}

i32 farp_PlayerRangeRatio(const dcb* o) {
    if (!localPlayer(o)) return FARP_NO_POINT;
    u32 d = 0;
    const dcb* p = nearest(o->place.x, o->place.y, &d);
    if (!p) return FARP_NO_POINT;
    const i64 reach = static_cast<i64>(p->boundRadius) + FARP_REACH;
    if (reach <= 0) return FARP_NO_POINT;
    // With a reach of 100 units, a distance of 50 gives 32768, or 0.5. The shift needs 64 bits.
    const i64 r = (static_cast<i64>(d) << 16) / reach;
    return r > FARP_NO_POINT ? FARP_NO_POINT : static_cast<i32>(r);
}

// The same refill as farp_OpenRearm, but with another sound and without opening the screen.
void farp_BeginRearm(dcb* o) {
    if (!localPlayer(o)) return;
    playAt("FARP_REPAIRDONE", o);
    kstn_SetHardpoint(o, STORE_GUN, GUN_ROUNDS);
    kstn_RestoreHitPoints(o);
    kstn_ReapplyLoadout(o);
}

i32 farp_OpenRearm(dcb* o) {
    // Already open counts as success, so repeated calls from farp_CheckOpen neither replay the
    // sound nor refill again.
    if (farp_Open) return 1;
    if (!localPlayer(o)) return 0;
    playAt("FARP_START", o);
    kstn_SetHardpoint(o, STORE_GUN, GUN_ROUNDS);
    kstn_RestoreHitPoints(o);
    kstn_ReapplyLoadout(o);
    farp_Open = 1;
    return 1;
}

void farp_CheckOpen(dcb* o) {
    // 4096 is 1/16 of the reach: with a reach of 100 units the player must be within 6.25.
    // FARP_NO_POINT fails the test.
    if (localPlayer(o) && farp_PlayerRangeRatio(o) <= 4096) farp_OpenRearm(o);
}

void farp_EndRearm(dcb* o) {
    if (!localPlayer(o)) return;
    farp_Open = 0;
    kstn_ReapplyLoadout(o);
    kstn_SetEngineOn(o);
    // Only a network machine without authority has to send the event.
    if (GameSetup.networked && !GameSetup.authority) objdata_SendObjectEvent(o, 2);
}

i32 farp_FilterCommand(i32 command) {
    if (!farp_Open) return 0;
    input_Reset();
    dcb* p = player_State.object;
    // The top bit is ignored when commands are compared, so 0x80000015 also counts as 21.
    const i32 id = command & 0x7FFFFFFF;
    // With no player object the command is still taken and the screen stays open.
    if (!p) return 1;
    if (id == COMMAND_ESCAPE || id == COMMAND_ENGINE) {
        farp_EndRearm(p);
        playAt("FARP_DONE", p);
    } else if (id == COMMAND_LEAVE) {
        // Leaves twice, as the screen always has.
        farp_EndRearm(p);
        kstn_ReapplyLoadout(p);
        playAt("FARP_DONE", p);
        // On a network machine without authority this second call also sends the object event
        // again.
        farp_EndRearm(p);
        playAt("FARP_DONE", p);
    }
    return 1;
}

void farp_Draw() {
    const i32 x = farp_Layout.originX, y = farp_Layout.originY;
    auto draw = [&](i32 piece, i32 times) {
        const FarpPiece& p = farp_Layout.pieces[piece];
        for (i32 i = 0; i < times; ++i) hud_DrawImage(p.image, x, y, p.size[0], p.size[1]);
    };
    draw(0, 1);
    draw(3, 3);
    draw(4, 4);
}

// Counts from EMPTY, the first store name: kind 3 gives 1, which is HYDRA at text 15 + 1 = 16.
// Unlisted kinds give EMPTY.
i32 farp_StoreNameIndex(i32 kind) {
    switch (kind) {
    case 1: return 2;
    case 3: return 1;
    case 5: return 3;
    default: return 0;
    }
}

i32 objbehav_FilterGameCommand(i32 command) { return farp_FilterCommand(command); }

// The slot number tells the class: soldiers come first, then items, then decorations, and the loop
// stops before the markers. Each minimum must not exceed its maximum, or nothing matches.
void server_ZeroHitPointsInBox(i32 x0, i32 y0, i32 z0, i32 x1, i32 y1, i32 z1) {
    for (u32 i = 0; i < DCB_FIRST_MARKER; ++i) {
        dcb& o = dcb_Objects[i];
        if (!o.typeIndex) continue;
        if (o.place.x < x0 || o.place.x > x1 || o.place.y < y0 || o.place.y > y1 || o.place.z < z0 || o.place.z > z1)
            continue;
        if (i < DCB_FIRST_ITEM) {
            if (o.w58[1] != 0) continue;
        } else if (i >= DCB_FIRST_DECORATION) {
            if (o.def && o.def->kind == ITEM_BUILDING) continue;
        }
        o.hp = 0;
    }
}
