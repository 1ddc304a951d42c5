// The mission script: compiler, interpreter, the near soldier and its wave, the status
// page.
#include "world/wac.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "audio/audio_hooks.h"
#include "cockpit/cockpit_hooks.h"
#include "core/file.h"
#include "core/fx.h"
#include "core/mem.h"
#include "core/sys.h"
#include "core/util.h"
#include "platform/win/msgbox.h"
#include "shell/gamesetup.h"
#include "shell/main.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"
#include "units/player.h"
#include "units/units_hooks.h"
#include "world/dcb.h"
#include "world/world_hooks.h"

// Turns mission script text into a flat program of 32-bit words in wac_Buffer and runs that
// program at a steady rate during play. Loading compiles the shared script and then the mission's
// own into one buffer, ends it with WAC_END and makes the first run at once; after that wac_Tick
// starts a run every WAC_TICKS_PER_RUN ticks. A word is either a block word (IF, THEN, ELSE) or a
// call into the condition or action table followed by its argument words, and each argument word
// names a space and a cell in it. Conditions combine into the result cell, which THEN tests. A run
// copies player and near soldier values into named cells first and writes some of them back at its
// end. Console lines are compiled behind the loaded program and share its variables.
u32* wac_Buffer = nullptr;
u32 wac_EndIndex = 0;
i32 wac_V[WAC_VARS];
i32 wac_G[WAC_VARS];
i32 wac_Named[WAC_NAMED];
i32 wac_Numbers[WAC_NUMBERS];
// Starts at 1 because cell 0 is reserved for the constant 0, which finish() uses for missing
// arguments.
u32 wac_NumberCount = 1;
// The byte past WAC_STRING_SPACE is never filled by argumentWord and stays 0, so the offset
// WAC_STRING_SPACE itself is a valid empty text.
char wac_Strings[WAC_STRING_SPACE + 1];
u32 wac_StringUsed = 0;
// Clock value at which each IF last passed its THEN. 0 stands for "not passed yet", which is how
// chain, link, elapse and never read it.
u32 wac_IfTimes[WAC_IFS];
u32 wac_IfCount = 0;
// Counts runs, not ticks. It starts at -1 so that the first run after a load sees clock 0.
i32 wac_Clock = -1;
i32 wac_TickCount = -1;
u32 wac_RandomState = WAC_RANDOM_SEED;
char wac_FirstError[400];
u32 wac_ErrorBoxes = 0;

// The order must match the WAC_* indexes into wac_Named, since a script name is compiled to its
// position here. The status page prints the names in pairs, so their number has to stay even.
const char* const wac_NamedNames[WAC_NAMED] = {"result",  "ticks",    "wind",     "health",   "mana",
                                               "NearTID", "NearDist", "NearType", "NearMove", "NearID"};

namespace {

// These three top bytes mark block words. They must differ from the operator codes below, with and
// without the NOT bit, because wac_Run tells a block word from a call by the top byte alone.
constexpr u32 TOP_IF = 0x49;
constexpr u32 TOP_THEN = 0x54;
constexpr u32 TOP_ELSE = 0x45;
// Layout of a call word: table row in bits 0 to 14, action flag in bit 15, argument count in bits
// 16 to 23, operator in bits 24 to 30, NOT in bit 31. For example "and not eq" gives 0xC102000A:
// 0x41 with the NOT bit, 2 arguments, condition row 10.
constexpr u32 CALL_ACTION = 0x8000;
constexpr u32 CALL_NOT = 0x80000000u;
constexpr u32 OP_AND = 0x41, OP_OR = 0x4F, OP_XOR = 0x58;
// Low 24 bits of a word: the IF number, the jump target or the cell index, depending on the kind
// of word.
constexpr u32 TARGET_MASK = 0xFFFFFF;
// An IF past the IF space: its time is never kept.
constexpr u32 IF_NONE = WAC_IFS;
constexpr u32 DOOR_OPEN_EVENT = 7;
constexpr u32 DOOR_CLOSE_EVENT = 8;
constexpr i32 FLASH_NEAR = 16;
constexpr i32 FLASH_FAR = 32;
constexpr u32 PITCH_ONE = 0x10000;
// Sizes the cell, text and scratch arrays of a call. A table row with more arguments than this is
// refused by runCall, and the argument patterns of the status page also end at six.
constexpr u32 MAX_ARGS = 6;

// Sound sets named by the scripts; a constant holds set index + 1.
SndTrigSet* g_sets[WAC_NUMBERS];
u32 g_setCount = 0;

// What console lines start from: the spaces as the load left them.
u32 g_loadIfCount = 0, g_loadNumbers = 1, g_loadStrings = 0;

// The near soldier of this run and the wave playing for one.
dcb* g_near = nullptr;
u8* g_wave = nullptr;
SoundHandle g_waveHandle = 0;
dcb* g_waveSoldier = nullptr;
i32 g_waveRange = 0;  // units

// The first error of the console line being compiled, apart from the load's.
bool g_console = false;
char g_consoleError[400];

// Texts the message lists and boxes are handed stay in place until the next such call.
char g_formatted[4][WAC_STRING_SPACE + 16];

// Adds in unsigned so that overflow wraps instead of being undefined: 2147483647 + 1 gives
// -2147483648.
i32 wrapAdd(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
i32 clamp32(i64 v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFFLL - 1 ? -0x7FFFFFFF - 1 : static_cast<i32>(v); }

// Numbers past the IF space, IF_NONE among them, read as never passed.
u32 timeOf(u32 ifNumber) { return ifNumber < WAC_IFS ? wac_IfTimes[ifNumber] : 0; }
// The IF entered last in this run. No IF may stand inside another's condition, so at a THEN this
// is still the IF that the THEN belongs to.
u32 g_currentIf = 0;

// ---- the soldier near the player ----

i64 absDiff(i32 a, i32 b) {
    i64 d = static_cast<i64>(a) - b;
    return d < 0 ? -d : d;
}

// Largest + 11/32 middle + 1/4 smallest, in 64 bits.
i64 estimate(i64 a, i64 b, i64 c) {
    // Three compare-and-swap steps leave a >= b >= c. Sides of 128, 96 and 0 then give 128 + 33 +
    // 0 = 161, where the true length is 160.
    if (b > a) std::swap(a, b);
    if (c > b) std::swap(b, c);
    if (b > a) std::swap(a, b);
    return a + (b * 11 >> 5) + (c >> 2);
}

i64 distanceTo(const dcb* p, const dcb* o) {
    return estimate(absDiff(p->place.x, o->place.x), absDiff(p->place.y, o->place.y), absDiff(p->place.z, o->place.z));
}

// Object references are handed to scripts as global index + 1, so that 0 can mean no object.
i32 globalRef(const dcb* o) { return o ? dcb_GlobalIndex(o) + 1 : 0; }

bool living(const dcb* o) { return o->typeIndex && o->def && o->hp > 0 && !(o->flags & DCB_DESTROYED); }

// Picks the closest living organic with a phrase set, other than the player, and publishes it in
// the Near cells. Candidates must lie within the fog distance on x and on y; height counts only
// through the distance estimate. On equal distances the earlier table entry wins.
void findNearSoldier() {
    g_near = nullptr;
    const dcb* p = player_State.object;
    // The search limit doubles as the answer for "nobody": with fog at 100 units and no candidate,
    // NearDist reads 200.
    i64 fog = env_FogDistance, best = 2 * fog;
    if (p) {
        for (u32 i = 0; i < dcb_OrganicCount; ++i) {
            dcb* o = &dcb_Organics[i];
            if (o == p || !living(o) || !o->def->cls.person.phraseSet) continue;
            if (absDiff(p->place.x, o->place.x) > fog || absDiff(p->place.y, o->place.y) > fog) continue;
            i64 d = distanceTo(p, o);
            if (d < best) best = d, g_near = o;
        }
    }
    wac_Named[WAC_NEAR_ID] = globalRef(g_near);
    wac_Named[WAC_NEAR_TYPE] = g_near ? static_cast<i32>(g_near->def->cls.person.phraseSet) : 0;
    wac_Named[WAC_NEAR_MOVE] = g_near ? g_near->scriptMove : 0;
    wac_Named[WAC_NEAR_TID] = g_near && g_near->state ? globalRef(g_near->state->killTarget) : 0;
    // Distances are 16.16 fixed point inside; scripts see whole units.
    wac_Named[WAC_NEAR_DIST] = clamp32(best >> 16);
}

// Volume, level and pan of the wave for the soldier, as the sound layer wants them.
void waveLevels(const dcb* soldier, u32* pan, u32* volume, u32* level) {
    const dcb* p = player_State.object;
    i64 d = p ? distanceTo(p, soldier) : 0;
    // The result packs two values: the low byte is the level and the bits above it are the volume.
    u32 v = sndtrig_DistanceLevels(clamp32(d), clamp32(static_cast<i64>(g_waveRange) << 16), GameSetup.effectsVolume,
                                   GameSetup.effectsVolume);
    *volume = v >> 8;
    *level = v & 0xFF;
    // The angle to the soldier less the player's yaw; unsigned arithmetic lets it wrap round the
    // circle, and the top byte gives the pan in 256 steps.
    u32 bearing = p ? fx_AngleOfVector(soldier->place.x - p->place.x, soldier->place.y - p->place.y) - p->place.yaw : 0;
    *pan = bearing >> 24;
}

// Stops the sound before its data is freed, since the channel may still be reading it. May be
// called with nothing loaded, and leaves all three pointers and handles cleared.
void freeWave() {
    if (g_waveHandle) audio_StopHandle(g_waveHandle);
    if (g_wave) audio_FreeSound(g_wave);
    g_wave = nullptr;
    g_waveHandle = 0;
    g_waveSoldier = nullptr;
}

// ---- boxes and texts ----

void quitGame() { gameloop_GameState = 2; }

// Cancel in the box ends the game through the game state; OK carries on with the script.
void reportBox(const char* text, const char* caption) {
    if (main_MessageBox(SysSettings.mainWindow, text, caption, MB_OKCANCEL) == IDCANCEL) quitGame();
}

// Each caller has a slot of its own (0 report, 1 text, 2 consol, 3 console result), so one kind of
// message doesn't overwrite the text of another.
const char* withNumber(u32 slot, const char* text, i32 n) {
    snprintf(g_formatted[slot], sizeof g_formatted[slot], "%s %i", text, n);
    return g_formatted[slot];
}

// ---- the conditions ----

i32 fnChain(i32** c, const char**) {
    // True exactly *c[0] clocks after the IF just before this one in compile order passed. The
    // first IF has no predecessor and is always false here.
    if (g_currentIf == 0 || g_currentIf > WAC_IFS) return 0;
    u32 t = timeOf(g_currentIf - 1);
    return t && static_cast<i64>(wac_Clock) - t == *c[0];
}

i32 fnLink(i32** c, const char**) {
    // The first argument is an offset from the current IF, so -1 means the previous one and 1 the
    // next. The sum is formed in 64 bits so that a huge offset can't wrap back into range.
    i64 k = static_cast<i64>(g_currentIf) + *c[0];
    if (k < 0 || k >= WAC_IFS) return 0;
    u32 t = wac_IfTimes[k];
    return t && static_cast<i64>(wac_Clock) - t == *c[1];
}

i32 fnElapse(i32** c, const char**) {
    u32 t = timeOf(g_currentIf);
    // True while the IF has not passed yet, then again once enough clocks have gone by: passed at
    // clock 10 with an argument of 5, it holds from clock 15. Passing again resets the time, which
    // makes a repeating timer.
    return !t || static_cast<i64>(wac_Clock) - t >= *c[0];
}

i32 fnNever(i32**, const char**) { return timeOf(g_currentIf) == 0; }
i32 fnPast(i32** c, const char**) { return wac_Clock >= *c[0]; }

// True about once in *c[0] calls. The state is rotated left by 9 bits and a constant is added when
// the top bit is set; it moves on even when the argument is 0 or less and the answer is false.
i32 fnRandom(i32** c, const char**) {
    u32 s = wac_RandomState << 9 | wac_RandomState >> 23;
    if (s & 0x80000000u) s += 0x1ABB09;
    wac_RandomState = s;
    if (*c[0] <= 0) return 0;
    // Same as low 16 bits * n < 65536. With n = 4 the low bits must be under 16384, a quarter of
    // their range; with n = 1 it always holds. The product stays below 2^63, so it fits in 64
    // bits.
    return (static_cast<u64>(s & 0xFFFF) << 16) * static_cast<u64>(*c[0]) < (1ull << 32);
}

i32 fnOutside(i32**, const char**) { return 1; }
i32 fnLocation(i32** c, const char**) { return player_State.location == *c[0]; }
i32 fnTrue(i32** c, const char**) { return *c[0] != 0; }
i32 fnFalse(i32** c, const char**) { return *c[0] == 0; }
i32 fnEq(i32** c, const char**) { return *c[0] == *c[1]; }
i32 fnNe(i32** c, const char**) { return *c[0] != *c[1]; }
i32 fnLt(i32** c, const char**) { return *c[0] < *c[1]; }
i32 fnGt(i32** c, const char**) { return *c[0] > *c[1]; }
i32 fnLe(i32** c, const char**) { return *c[0] <= *c[1]; }
i32 fnGe(i32** c, const char**) { return *c[0] >= *c[1]; }
// Also true when no near wave has been started, so a script can use it to start the first one.
i32 fnWaveReady(i32**, const char**) { return !g_waveHandle || !audio_IsPlaying(g_waveHandle); }

// ---- the actions ----

i32 fnKill(i32** c, const char**) {
    dcb_KillGroup(*c[0]);
    return 0;
}
i32 fnVaporize(i32** c, const char**) {
    dcb_DeleteGroup(*c[0]);
    return 0;
}
i32 fnFlash(i32**, const char**) {
    env_FlashNear = FLASH_NEAR;
    return 0;
}
i32 fnFarFlash(i32**, const char**) {
    env_FlashFar = FLASH_FAR;
    return 0;
}
// Cells come in as pointers into the variable spaces, so writing through c[0] changes the script's
// variable itself. As with nearly all actions, the returned 0 then becomes the result, unless the
// call has an operator or NOT.
i32 fnSet(i32** c, const char**) {
    *c[0] = *c[1];
    return 0;
}
i32 fnAdd(i32** c, const char**) {
    *c[0] = wrapAdd(*c[0], *c[1]);
    return 0;
}
// Stops at 0 when the first value is the smaller: 3 less 5 gives 0, while 5 less 3 gives 2.
i32 fnSub(i32** c, const char**) {
    *c[0] = *c[0] < *c[1] ? 0 : static_cast<i32>(static_cast<u32>(*c[0]) - static_cast<u32>(*c[1]));
    return 0;
}
i32 fnInc(i32** c, const char**) {
    *c[0] = wrapAdd(*c[0], 1);
    return 0;
}
i32 fnDec(i32** c, const char**) {
    // Only the value 0 is held; a cell that is already negative goes on down, from -1 to -2.
    if (*c[0] != 0) *c[0] = wrapAdd(*c[0], -1);
    return 0;
}
i32 fnSound(i32** c, const char**) {
    i32 s = *c[0];
    // Sound constants are set index + 1, so 0 or a plain number out of range plays nothing.
    if (s >= 1 && static_cast<u32>(s) <= g_setCount && g_sets[s - 1])
        sound_PlaySetPanDist(g_sets[s - 1], clamp32(static_cast<i64>(*c[1]) << 16), *c[2]);
    return 0;
}
i32 fnNearWave(i32** c, const char** t) {
    if (!g_near) return 0;
    // Only one near wave exists at a time, so the earlier one is stopped and freed before the new
    // file is loaded, even if that load then fails.
    freeWave();
    g_wave = audio_LoadWav(t[0]);
    // Has to be set before waveLevels, which reads the range from here.
    g_waveRange = *c[1];
    if (!g_wave) return 0;
    g_waveSoldier = g_near;
    u32 pan, volume, level;
    waveLevels(g_near, &pan, &volume, &level);
    g_waveHandle = audio_PlayOnChannel(0, g_wave, pan, volume, level, PITCH_ONE);
    return 0;
}
i32 fnNearAnim(i32** c, const char**) {
    // Returns 1 when there is no near soldier, so the result cell tells a following condition that
    // the move was not given.
    if (!g_near) return 1;
    // Changes only the cell; wac_Run stores it into the soldier's scriptMove at the end of the
    // run.
    wac_Named[WAC_NEAR_MOVE] = *c[0];
    return 0;
}
i32 fnReport(i32**, const char** t) {
    reportBox(t[0], "Script Report");
    return 0;
}
// The text is argument 0 and arrives through t[0]; the number is therefore c[1], as c[0] is only a
// scratch cell for a text argument.
i32 fnReportNumber(i32** c, const char** t) {
    reportBox(withNumber(0, t[0], *c[1]), "Script Report");
    return 0;
}
i32 fnText(i32**, const char** t) {
    msglist_AddChat(t[0], 0xFFFFFFFFu);
    return 0;
}
i32 fnTextNumber(i32** c, const char** t) {
    msglist_AddChat(withNumber(1, t[0], *c[1]), 0xFFFFFFFFu);
    return 0;
}
i32 fnConsol(i32**, const char** t) {
    msglist_AddSystem(t[0], 0xFFFFFFFFu);
    return 0;
}
i32 fnConsolNumber(i32** c, const char** t) {
    msglist_AddSystem(withNumber(2, t[0], *c[1]), 0xFFFFFFFFu);
    return 0;
}

// Every door object of the group: decorations and items bound to the door class.
void doorsOfGroup(i32 group, i32 event) {
    for (dcb* table : {dcb_Decorations, dcb_Items}) {
        u32 n = table == dcb_Decorations ? dcb_DecorationCount : dcb_ItemCount;
        for (u32 i = 0; i < n; ++i) {
            dcb* o = &table[i];
            // An entry without a type index or definition is skipped, and so is an object without
            // a think function, since the event is delivered through that call.
            if (!o->typeIndex || !o->def || o->group != group || !o->think) continue;
            if (util_EqualNoCase(o->def->aiTag, "door")) o->think(o, event);
        }
    }
}
i32 fnOpenDoors(i32** c, const char**) {
    doorsOfGroup(*c[0], DOOR_OPEN_EVENT);
    return 0;
}
i32 fnCloseDoors(i32** c, const char**) {
    doorsOfGroup(*c[0], DOOR_CLOSE_EVENT);
    return 0;
}
i32 fnFogColor(i32** c, const char**) {
    // Packs red, green and blue into one word: 255, 128, 0 gives 0xFF8000. The parts are not
    // masked, so a value above 255 carries into the next colour.
    env_FogColorTarget = static_cast<u32>(*c[0]) * 65536 + static_cast<u32>(*c[1]) * 256 + static_cast<u32>(*c[2]);
    return 0;
}
i32 fnFogDist(i32** c, const char**) {
    env_Settings.drawRangeTarget = clamp32(static_cast<i64>(*c[0]) << 16);
    return 0;
}

}  // namespace

// Each row gives the script name, the argument count and the function. The count must cover every
// cell and text the function reads. Rows may be reordered freely because scripts are compiled
// afresh at each load, but a name must not begin with THEN, ELSE or ENDI, which keywordOf takes
// first.
const WacRow wac_Conditions[] = {
    {"chain", 1, fnChain}, {"link", 2, fnLink},     {"elapse", 1, fnElapse},       {"never", 0, fnNever},
    {"past", 1, fnPast},   {"random", 1, fnRandom}, {"outside", 0, fnOutside},     {"location", 1, fnLocation},
    {"true", 1, fnTrue},   {"false", 1, fnFalse},   {"eq", 2, fnEq},               {"ne", 2, fnNe},
    {"lt", 2, fnLt},       {"gt", 2, fnGt},         {"le", 2, fnLe},               {"ge", 2, fnGe},
    {"waveready", 0, fnWaveReady},
};
const u32 wac_ConditionCount = sizeof wac_Conditions / sizeof wac_Conditions[0];

// Conditions are looked up before actions, so an action with the name of a condition could not be
// reached.
const WacRow wac_Actions[] = {
    {"kill", 1, fnKill},           {"vaporize", 1, fnVaporize},     {"flash", 0, fnFlash},
    {"farflash", 0, fnFarFlash},   {"set", 2, fnSet},               {"add", 2, fnAdd},
    {"sub", 2, fnSub},             {"inc", 1, fnInc},               {"dec", 1, fnDec},
    {"sound", 3, fnSound},         {"nearwave", 2, fnNearWave},     {"nearanim", 1, fnNearAnim},
    {"report", 1, fnReport},       {"report#", 2, fnReportNumber},  {"text", 1, fnText},
    {"text#", 2, fnTextNumber},    {"consol", 1, fnConsol},         {"consol#", 2, fnConsolNumber},
    {"opendoors", 1, fnOpenDoors}, {"closedoors", 1, fnCloseDoors}, {"fogcolor", 3, fnFogColor},
    {"fogdist", 1, fnFogDist},
};
const u32 wac_ActionCount = sizeof wac_Actions / sizeof wac_Actions[0];

// ---- the compiler ----

namespace {

// State of one compile. The parser keeps no tree: it holds only the operator and NOT waiting for
// the next call, the number of arguments still due and the stack of blocks whose jumps need a
// target.
struct Compiler {
    const char* name;
    const char* text;
    u32 length;
    u32 pos;
    i32 line;
    // Points at the caller's write position, so it moves on as words are emitted and the next file
    // continues where this one ended.
    u32** code;
    const u32* limit;
    // Once set, no further word is written and the token loop ends; finish() then tidies the tail.
    bool overflow;
    bool inCondition;
    u32 pendingOp;
    bool pendingNot;
    i32 pendingArgs;
    u32 callAt;  // the word index of the call whose arguments are pending
    // Word indexes of the open THEN and ELSE words, innermost last. Each is a word of
    // the buffer, so the buffer's size bounds the nesting.
    u32 open[WAC_WORDS];
    u32 openCount;
};

u32 indexOf(const u32* p) { return static_cast<u32>(p - wac_Buffer); }

// Keeps only the first error of a load or console line; later ones are dropped, and so only the
// first can raise a box. Both target arrays have the same size, which the snprintf relies on.
void compileError(Compiler& k, const char* message) {
    char* out = g_console ? g_consoleError : wac_FirstError;
    if (out[0]) return;
    snprintf(out, sizeof wac_FirstError, "%.256s (%d) %s", k.name ? k.name : "", k.line, message);
    if (wac_ErrorBoxes && main_MessageBox(SysSettings.mainWindow, out, "Script Error", MB_OKCANCEL) == IDCANCEL)
        quitGame();
}

// Every program word passes through here, so the limit check in this one place bounds the whole
// compile.
bool emit(Compiler& k, u32 word) {
    if (k.overflow) return false;
    if (*k.code >= k.limit) {
        k.overflow = true;
        compileError(k, "Over Buffersize");
        return false;
    }
    **k.code = word;
    ++*k.code;
    return true;
}

bool lineEnd(const Compiler& k, u32 i) {
    char c = k.text[i];
    // A lone CR or LF, or CR LF, ends a line; the LF of a pair is the one counted.
    return c == '\n' || (c == '\r' && (i + 1 >= k.length || k.text[i + 1] != '\n'));
}

// Commas and brackets count as blanks, so "eq(V1, 3)" and "eq V1 3" give the same tokens. The
// argument is unsigned so that characters above 127 don't compare as less than '!'.
bool separator(unsigned char c) { return c < '!' || c == ',' || c == '(' || c == ')'; }

// The next token into tok (at most 64 characters); false at the end of the text.
bool nextToken(Compiler& k, char* tok, bool* isString) {
    for (;;) {
        if (k.pos >= k.length) return false;
        unsigned char c = static_cast<unsigned char>(k.text[k.pos]);
        // Both ';' and '/' start a comment that runs to the end of the line. The line break is
        // left in place for the next pass, which counts it.
        if (c == ';' || c == '/') {
            while (k.pos < k.length && k.text[k.pos] != '\r' && k.text[k.pos] != '\n') ++k.pos;
            continue;
        }
        if (!separator(c)) break;
        if (lineEnd(k, k.pos)) ++k.line;
        ++k.pos;
    }
    u32 n = 0;
    if (k.text[k.pos] == '"') {
        *isString = true;
        ++k.pos;
        // A text of 64 characters takes its closing quote too; a longer one is cut.
        while (k.pos < k.length) {
            unsigned char c = static_cast<unsigned char>(k.text[k.pos]);
            if (c == '"') {
                ++k.pos;
                break;
            }
            // A control character ends the text too, so a missing closing quote costs only the
            // rest of its line and not the rest of the script.
            if (c < 0x20 || n == WAC_TOKEN) break;
            tok[n++] = static_cast<char>(c);
            ++k.pos;
        }
    } else {
        *isString = false;
        while (k.pos < k.length && n < WAC_TOKEN) {
            unsigned char c = static_cast<unsigned char>(k.text[k.pos]);
            if (separator(c) || c == ';' || c == '/') break;
            // Words are turned to upper case here, which is why keywords and the variable letters
            // are compared as capitals. Quoted texts keep their case.
            tok[n++] = static_cast<char>(c > '`' ? c - 32 : c);
            ++k.pos;
        }
    }
    tok[n] = 0;
    return true;
}

enum Keyword { KW_NONE, KW_IF, KW_THEN, KW_ELSE, KW_ENDIF, KW_AND, KW_OR, KW_XOR, KW_NOT };

// Keywords go by their first four characters, shorter words padded with '-'.
Keyword keywordOf(const char* tok) {
    char four[5] = "----";
    // Only four characters count, so ENDIF matches as "ENDI" and IF as "IF--"; a longer word that
    // starts with THEN is also taken for THEN.
    for (u32 i = 0; i < 4 && tok[i]; ++i) four[i] = tok[i];
    static const struct {
        const char* text;
        Keyword kw;
    } kWords[] = {{"IF--", KW_IF},  {"THEN", KW_THEN}, {"ELSE", KW_ELSE}, {"ENDI", KW_ENDIF},
                  {"AND-", KW_AND}, {"OR--", KW_OR},   {"XOR-", KW_XOR},  {"NOT-", KW_NOT}};
    for (const auto& w : kWords)
        if (!memcmp(four, w.text, 4)) return w.kw;
    return KW_NONE;
}

i32 findRow(const WacRow* rows, u32 count, const char* tok) {
    for (u32 i = 0; i < count; ++i)
        if (util_EqualNoCase(rows[i].name, tok)) return static_cast<i32>(i);
    return -1;
}

u32 argWord(u32 space, u32 index) { return space << 24 | (index & TARGET_MASK); }

// Decimal as atoi reads it: an optional sign and the leading digits, held in 32 bits.
i32 readNumber(const char* s) {
    bool neg = false;
    if (*s == '-' || *s == '+') neg = *s++ == '-';
    i64 v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v < 0x80000000LL) v = v * 10 + (*s - '0');
    return clamp32(neg ? -v : v);
}

// Equal constants share one cell. When the space is full the argument refers to a scratch cell,
// which reads 0.
u32 constantWord(Compiler& k, i32 value) {
    for (u32 i = 0; i < wac_NumberCount; ++i)
        if (wac_Numbers[i] == value) return argWord(WAC_SPACE_NUMBER, i);
    if (wac_NumberCount >= WAC_NUMBERS) {
        compileError(k, "Out of num space");
        return argWord(WAC_SPACE_SCRATCH, 0);
    }
    wac_Numbers[wac_NumberCount] = value;
    return argWord(WAC_SPACE_NUMBER, wac_NumberCount++);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A null big skips the range check, as for music cells, whose range is tested in cellOf at run
// time. Any error yields a scratch argument, so the call keeps its full number of words.
u32 variableWord(Compiler& k, const char* tok, u32 space, const char* bad, const char* big) {
    if (!isDigit(tok[1])) {
        compileError(k, bad);
        return argWord(WAC_SPACE_SCRATCH, 0);
    }
    i32 n = readNumber(tok + 1);
    if (big && n > static_cast<i32>(WAC_VARS - 1)) {
        compileError(k, big);
        return argWord(WAC_SPACE_SCRATCH, 0);
    }
    // Without this clamp the 24-bit mask would turn a huge index into another valid one: 16777217
    // would become cell 1.
    return argWord(space, static_cast<u32>(n > static_cast<i32>(TARGET_MASK) ? TARGET_MASK : n));
}

// Looks the name after the 'S' up in the default bank and then in the second one. Each set is
// listed once in g_sets, and the script gets index + 1 as a constant, so an unknown set can be the
// constant 0.
u32 soundSetWord(Compiler& k, const char* tok) {
    SndTrigSet* set = sndtrig_FindSet(tok + 1, sound_DefaultBank);
    if (!set) set = sndtrig_FindSet(tok + 1, sound_SecondBank);
    if (!set) {
        compileError(k, "Unknown Soundset");
        return constantWord(k, 0);
    }
    u32 i = 0;
    while (i < g_setCount && g_sets[i] != set) ++i;
    if (i == g_setCount) {
        if (g_setCount >= WAC_NUMBERS) {
            compileError(k, "Unknown Soundset");
            return constantWord(k, 0);
        }
        g_sets[g_setCount++] = set;
    }
    return constantWord(k, static_cast<i32>(i + 1));
}

u32 argumentWord(Compiler& k, const char* tok, bool isString) {
    if (isString) {
        u32 n = static_cast<u32>(strlen(tok));
        // The terminating zero is counted as well, since texts lie back to back and are found only
        // by their starting offset.
        if (wac_StringUsed + n + 1 > WAC_STRING_SPACE) {
            compileError(k, "Out of string space");
            return argWord(WAC_SPACE_STRING, WAC_STRING_SPACE);  // the empty text past the space
        }
        memcpy(wac_Strings + wac_StringUsed, tok, n + 1);
        u32 at = wac_StringUsed;
        wac_StringUsed += n + 1;
        return argWord(WAC_SPACE_STRING, at);
    }
    // Named variables are tried before the leading letter is looked at; otherwise "mana" would be
    // read as a bad music variable.
    for (u32 i = 0; i < WAC_NAMED; ++i)
        if (util_EqualNoCase(tok, wac_NamedNames[i])) return argWord(WAC_SPACE_NAMED, i);
    switch (tok[0]) {
    case 'A': {
        i32 slot = animmap_NameToIndex(tok);
        if (slot < 0) {
            compileError(k, "Unknown anim_???");
            slot = 0;
        }
        return constantWord(k, slot);
    }
    case 'G': return variableWord(k, tok, WAC_SPACE_G, "Bad 'G' Var", "G# too big");
    case 'V': return variableWord(k, tok, WAC_SPACE_V, "Bad 'V' Var", "V# too big");
    case 'M': return variableWord(k, tok, WAC_SPACE_MUSIC, "Bad 'M' Var", nullptr);
    case 'S': return soundSetWord(k, tok);
    default: break;
    }
    if (!isDigit(tok[0]) && tok[0] != '-') {
        compileError(k, "Missing Parameter");
        return constantWord(k, 0);
    }
    return constantWord(k, readNumber(tok));
}

void setTarget(u32 word, u32 target) {
    wac_Buffer[word] = (wac_Buffer[word] & ~TARGET_MASK) | (target & TARGET_MASK);
}

// False once an ELSE has replaced the THEN on the stack, so a block takes only one ELSE.
bool topIsThen(const Compiler& k) { return k.openCount && (wac_Buffer[k.open[k.openCount - 1]] >> 24) == TOP_THEN; }

// Handles block words and the operators that wait for the next call. THEN and ELSE are written
// without a target and patched later: with THEN at word 10, ELSE at 14 and ENDIF when the next
// free word is 18, THEN jumps to 15 and ELSE to 18.
void keyword(Compiler& k, Keyword kw) {
    switch (kw) {
    case KW_IF:
        if (k.inCondition) {
            compileError(k, "Unexpected IF");
            return;
        }
        if (wac_IfCount >= WAC_IFS) {
            compileError(k, "Out of IF space");
            emit(k, TOP_IF << 24 | IF_NONE);
        } else {
            // Numbers follow compile order across both scripts, and chain and link depend on that
            // order to find neighbouring IFs.
            emit(k, TOP_IF << 24 | wac_IfCount++);
        }
        k.inCondition = true;
        return;
    case KW_AND:
    case KW_OR:
    case KW_XOR:
        if (k.pendingOp || k.pendingNot) {
            compileError(k, kw == KW_AND ? "Unexpected AND" : kw == KW_OR ? "Unexpected OR" : "Unexpected XOR");
            return;
        }
        k.pendingOp = kw == KW_AND ? OP_AND : kw == KW_OR ? OP_OR : OP_XOR;
        return;
    case KW_NOT:
        if (k.pendingNot) {
            compileError(k, "Unexpected NOT");
            return;
        }
        k.pendingNot = true;
        return;
    case KW_THEN:
        if (!k.inCondition || k.pendingNot) {
            compileError(k, "Unexpected THEN");
            return;
        }
        if (!emit(k, TOP_THEN << 24)) return;
        k.open[k.openCount++] = indexOf(*k.code) - 1;
        k.inCondition = false;
        return;
    case KW_ELSE: {
        if (k.inCondition) {
            compileError(k, "ELSE before THEN");
            return;
        }
        // Reached only after a THEN part has run, so this word acts as the jump over the ELSE
        // part.
        if (!emit(k, TOP_ELSE << 24)) return;
        u32 at = indexOf(*k.code) - 1;
        if (!topIsThen(k)) {
            compileError(k, "Unexpected ELSE");
            setTarget(at, at + 1);  // an ELSE of no block goes straight on
            return;
        }
        setTarget(k.open[k.openCount - 1], at + 1);
        k.open[k.openCount - 1] = at;
        return;
    }
    case KW_ENDIF:
        if (!k.openCount) {
            compileError(k, "Unexpected ENDIF");
            return;
        }
        // ENDIF writes no word of its own; it only gives the open THEN or ELSE the next free word
        // as its target.
        setTarget(k.open[--k.openCount], indexOf(*k.code));
        return;
    default: return;
    }
}

// Writes the call word and notes how many arguments must follow. Until they have all come,
// wac_Compile treats each token as an argument, even one that looks like a keyword.
void call(Compiler& k, const char* tok) {
    i32 row = findRow(wac_Conditions, wac_ConditionCount, tok);
    u32 action = 0;
    const WacRow* rows = wac_Conditions;
    if (row < 0) {
        row = findRow(wac_Actions, wac_ActionCount, tok);
        action = CALL_ACTION;
        rows = wac_Actions;
    }
    if (row < 0) {
        char message[WAC_TOKEN + 16];
        snprintf(message, sizeof message, "Unexpected '%s'", tok);
        compileError(k, message);
        return;
    }
    u32 args = static_cast<u32>(rows[row].args);
    u32 word = static_cast<u32>(row) | action | args << 16 | k.pendingOp << 24 | (k.pendingNot ? CALL_NOT : 0);
    k.pendingOp = 0;
    k.pendingNot = false;
    // Remembered so that finish() can take the call back if the buffer fills up before its
    // arguments are complete.
    k.callAt = indexOf(*k.code);
    if (emit(k, word)) k.pendingArgs = static_cast<i32>(args);
}

// The text's end: missing arguments refer to cell 0 and open blocks end here.
void finish(Compiler& k) {
    if (k.overflow) {
        // A call cut off before its arguments is dropped whole.
        if (k.pendingArgs > 0) *k.code = wac_Buffer + k.callAt;
    } else {
        for (; k.pendingArgs > 0; --k.pendingArgs) {
            compileError(k, "Missing Parameter");
            // The buffer can also fill up while arguments are being supplied; the half-written
            // call is then removed, so the end word takes its place.
            if (!emit(k, argWord(WAC_SPACE_NUMBER, 0))) {
                *k.code = wac_Buffer + k.callAt;
                break;
            }
        }
    }
    k.pendingArgs = 0;
    for (; k.openCount > 0; --k.openCount) {
        if (!k.overflow) compileError(k, "Missing ENDIF");
        setTarget(k.open[k.openCount - 1], indexOf(*k.code));
    }
}

// ---- running ----

i32 g_scratch[MAX_ARGS];

// Turns an argument word into a cell pointer and a text, both always usable: a text argument gets
// a zero scratch cell, any other argument gets the empty text, and an index out of range falls
// through to scratch.
i32* cellOf(u32 word, u32 arg, const char** text) {
    u32 space = word >> 24, i = word & TARGET_MASK;
    *text = "";
    g_scratch[arg] = 0;
    switch (space) {
    case WAC_SPACE_V:
        if (i < WAC_VARS) return &wac_V[i];
        break;
    case WAC_SPACE_G:
        if (i < WAC_VARS) return &wac_G[i];
        break;
    case WAC_SPACE_MUSIC:
        if (i < WAC_MUSIC_CELLS) {
            if (i32* cell = music_GetCell(static_cast<i32>(i))) return cell;
        }
        break;
    case WAC_SPACE_NAMED:
        if (i < WAC_NAMED) return &wac_Named[i];
        break;
    case WAC_SPACE_NUMBER:
        if (i < WAC_NUMBERS) return &wac_Numbers[i];
        break;
    case WAC_SPACE_STRING:
        if (i <= WAC_STRING_SPACE) *text = wac_Strings + i;
        break;
    default: break;
    }
    return &g_scratch[arg];
}

// The call at word pc: false when the word is not a whole call of the tables.
bool runCall(u32 pc, u32* next) {
    u32 w = wac_Buffer[pc];
    u32 row = w & 0x7FFF, args = (w >> 16) & 0xFF, op = (w >> 24) & 0x7F;
    const WacRow* rows = (w & CALL_ACTION) ? wac_Actions : wac_Conditions;
    u32 count = (w & CALL_ACTION) ? wac_ActionCount : wac_ConditionCount;
    // Checks the word against the table before anything is called, so that the function gets as
    // many cells as it expects and no argument is read past the buffer.
    if (row >= count || args != static_cast<u32>(rows[row].args) || args > MAX_ARGS || pc + 1 + args > WAC_WORDS)
        return false;
    i32* cells[MAX_ARGS];
    const char* texts[MAX_ARGS];
    for (u32 a = 0; a < args; ++a) cells[a] = cellOf(wac_Buffer[pc + 1 + a], a, &texts[a]);
    // Called whatever the result so far is: there is no short circuit, and operators apply
    // strictly from left to right, so "a or b and c" means (a or b) and c.
    i32 v = rows[row].function(cells, texts) ? 1 : 0;
    if (w & CALL_NOT) v = !v;
    // Written after the function has returned, so an action that sets the result cell itself has
    // its value replaced here.
    i32& r = wac_Named[WAC_RESULT];
    if (op == OP_AND) r = r && v;
    else if (op == OP_OR) r = r || v;
    else if (op == OP_XOR) r = (r != 0) ^ v;
    else r = v;
    *next = pc + 1 + args;
    return true;
}

void resetSpaces() {
    wac_IfCount = 0;
    wac_NumberCount = 1;
    wac_Numbers[0] = 0;
    wac_StringUsed = 0;
    memset(wac_Strings, 0, sizeof wac_Strings);
    g_setCount = 0;
}

}  // namespace

// Call this before a fresh load, not between its files, because the second script goes on using
// the constants, texts and IF numbers of the first.
void wac_ResetCompiler() {
    resetSpaces();
    wac_FirstError[0] = 0;
}

// Compiles one text at *code and moves *code past the last word. Returns 1 only when the buffer
// ran full; other errors are kept by compileError and compiling goes on. Writing the end word is
// left to the caller.
i32 wac_Compile(const char* name, u32** code, const u32* limit, const char* text, u32 length) {
    if (!wac_Buffer || !code || !*code || !limit) return 0;
    // The limit never lies past the buffer's own.
    const u32* cap = wac_Buffer + WAC_LIMIT_WORDS;
    if (limit > cap) limit = cap;
    static Compiler k;  // its open-jump stack is too big for the stack
    k = Compiler{};
    k.name = name;
    k.text = text ? text : "";
    k.length = text ? length : 0;
    k.line = 1;
    k.code = code;
    k.limit = limit;
    char tok[WAC_TOKEN + 1];
    bool isString = false;
    while (!k.overflow && nextToken(k, tok, &isString)) {
        if (k.pendingArgs > 0) {
            // On failure the count is left as it is, which tells finish() that this call is
            // incomplete.
            if (emit(k, argumentWord(k, tok, isString))) --k.pendingArgs;
            continue;
        }
        // A quoted text is never a keyword, so "then" in quotes is reported as unexpected instead
        // of opening a block.
        Keyword kw = isString ? KW_NONE : keywordOf(tok);
        if (kw != KW_NONE) {
            keyword(k, kw);
        } else if (isString) {
            char message[WAC_TOKEN + 16];
            snprintf(message, sizeof message, "Unexpected '%s'", tok);
            compileError(k, message);
        } else {
            call(k, tok);
        }
    }
    finish(k);
    return k.overflow ? 1 : 0;
}

// Returns 1 only when the file can't be found or read. Compile errors don't show in the return
// value, and an empty file counts as success.
i32 wac_CompileFile(const char* name, u32** code, const u32* limit) {
    if (!name || !file_ExistsEx(name)) return 1;
    i32 size = file_FileSizeEx(name);
    if (size < 0) return 1;
    void* text = file_LoadFileEx(name);
    if (!text) return size == 0 ? 0 : 1;
    wac_Compile(name, code, limit, static_cast<const char*>(text), g_FileState.lastSize);
    mem_FreeMem(text);
    return 0;
}

// Frees the old program, compiles both scripts and resets the run state. If the buffer can't be
// allocated, it stays null and ticks, runs and console lines do nothing.
void wac_LoadScripts() {
    wac_Unload();
    wac_ResetCompiler();
    wac_Buffer = static_cast<u32*>(mem_GetMemEx(WAC_BUFFER_BYTES, 16, 0, "WacScript"));
    if (!wac_Buffer) return;
    memset(wac_Buffer, 0, WAC_BUFFER_BYTES);
    u32* code = wac_Buffer;
    const u32* limit = wac_Buffer + WAC_LIMIT_WORDS;
    // The shared script comes first, so its blocks run before those of the mission in every run.
    wac_CompileFile("game.wac", &code, limit);
    char own[UTIL_MAX_PATH];
    snprintf(own, sizeof own, "%s", GameSetup.missionPath);
    if (own[0] && util_SetExtension(own, "wac", sizeof own)) wac_CompileFile(own, &code, limit);
    *code = WAC_END;
    wac_EndIndex = static_cast<u32>(code - wac_Buffer);
    // Must be noted after both files are compiled: console lines go back to these marks and would
    // otherwise overwrite constants or texts of the program.
    g_loadIfCount = wac_IfCount;
    g_loadNumbers = wac_NumberCount;
    g_loadStrings = wac_StringUsed;
    memset(wac_V, 0, sizeof wac_V);
    memset(wac_IfTimes, 0, sizeof wac_IfTimes);
    // The globals carry over into a mission the script itself named.
    if (!GameSetup.scriptNext) memset(wac_G, 0, sizeof wac_G);
    memset(wac_Named, 0, sizeof wac_Named);
    wac_TickCount = -1;
    wac_Clock = -1;
    wac_RandomState = WAC_RANDOM_SEED;
    // Brings the tick count from -1 to 0 and so makes the first run right here, at clock 0; the
    // state above has to be reset before it.
    wac_Tick();
}

// Runs on ticks 0, N, 2N and so on, where N is WAC_TICKS_PER_RUN, and moves the clock on by one
// each time.
void wac_Tick() {
    if (!wac_Buffer) return;
    ++wac_TickCount;
    if (wac_TickCount % static_cast<i32>(WAC_TICKS_PER_RUN) != 0) return;
    ++wac_Clock;
    wac_Run(0);
}

void wac_Unload() {
    freeWave();
    g_near = nullptr;
    if (wac_Buffer) mem_FreeMem(wac_Buffer);
    wac_Buffer = nullptr;
    wac_EndIndex = 0;
}

// Keeps the playing wave in step with the positions of soldier and player, and frees it once it
// has ended or its soldier is destroyed. The handle is replaced by the one audio_ChangeSound
// returns.
void wac_UpdateNearWave() {
    if (!g_wave) return;
    if (g_waveSoldier && (g_waveSoldier->flags & DCB_DESTROYED) && g_waveHandle) {
        audio_StopHandle(g_waveHandle);
        g_waveHandle = 0;
    }
    if (g_waveHandle && audio_IsPlaying(g_waveHandle) && g_waveSoldier) {
        u32 pan, volume, level;
        waveLevels(g_waveSoldier, &pan, &volume, &level);
        g_waveHandle = audio_ChangeSound(g_waveHandle, pan, volume, level, PITCH_ONE);
        return;
    }
    // Cleared first so that freeWave only frees the data and doesn't stop a sound that has already
    // ended.
    g_waveHandle = 0;
    freeWave();
}

// Executes words from start until WAC_END, a word that is no valid call or the end of the buffer.
// Every step moves pc forward, so a run always ends.
void wac_Run(u32 start) {
    if (!wac_Buffer) return;
    dcb* player = player_State.object;
    if (player) {
        wac_Named[WAC_HEALTH] = player->hp;
        wac_Named[WAC_MANA] = player->mana;
    }
    // Must come before the loop, since the near actions and the Near cells rely on the soldier
    // chosen for this run.
    findNearSoldier();
    wac_Named[WAC_TICKS] = wac_Clock;
    wac_Named[WAC_WIND] = weather_WindValue;
    wac_Named[WAC_RESULT] = 0;
    g_currentIf = 0;
    u32 pc = start;
    while (pc < WAC_WORDS) {
        u32 w = wac_Buffer[pc];
        if (w == WAC_END) break;
        u32 top = w >> 24, target = w & TARGET_MASK;
        if (top == TOP_IF) {
            g_currentIf = target;
            ++pc;
        } else if (top == TOP_THEN) {
            if (wac_Named[WAC_RESULT] == 0) {
                if (target <= pc) break;  // jumps only ever go forward
                pc = target;
            } else {
                // The pass time is stored before the THEN part runs, so elapse or never used in a
                // later run sees it.
                if (g_currentIf < WAC_IFS) wac_IfTimes[g_currentIf] = static_cast<u32>(wac_Clock);
                ++pc;
            }
        } else if (top == TOP_ELSE) {
            if (target <= pc) break;
            pc = target;
        } else if (!runCall(pc, &pc)) {
            break;
        }
    }
    if (player) {
        i32 hp = wac_Named[WAC_HEALTH], mana = wac_Named[WAC_MANA];
        // Script cells are 32 bits wide but the object's fields are 16, so values are clamped
        // instead of cut: health 40000 becomes 32767 and mana -5 becomes 0.
        player->hp = static_cast<i16>(hp > 32767 ? 32767 : hp < -32768 ? -32768 : hp);
        player->mana = static_cast<u16>(mana > 65535 ? 65535 : mana < 0 ? 0 : mana);
    }
    if (g_near) g_near->scriptMove = wac_Named[WAC_NEAR_MOVE];
}

// Compiles the line over the end word of the loaded program and runs only that part, without
// moving the clock. Whatever compiled is run even after an error. "eq 3 3" reports the result 1.
void wac_EvaluateConsoleLine(const char* text) {
    if (!wac_Buffer || !text) return;
    // Each line starts from the spaces and IF numbers as the load left them.
    wac_IfCount = g_loadIfCount;
    wac_NumberCount = g_loadNumbers;
    wac_StringUsed = g_loadStrings;
    u32 start = wac_EndIndex;
    u32* code = wac_Buffer + start;
    // Sends errors to g_consoleError, so the first error of the load stays on the status page.
    g_console = true;
    g_consoleError[0] = 0;
    wac_Compile("Consol", &code, wac_Buffer + WAC_LIMIT_WORDS, text, static_cast<u32>(strlen(text)));
    g_console = false;
    *code = WAC_END;  // at most the limit: the end word always fits
    wac_Run(start);
    wac_Buffer[start] = WAC_END;  // the loaded program ends where it did
    wac_IfCount = g_loadIfCount;
    wac_NumberCount = g_loadNumbers;
    wac_StringUsed = g_loadStrings;
    if (g_consoleError[0]) msglist_AddSystem(g_consoleError, 0xFFFFFFFFu);
    else msglist_AddSystem(withNumber(3, "Wac OK - Result:", wac_Named[WAC_RESULT]), 0xFFFFFFFFu);
}

void wac_DrawStatus() {
    // Lines keep their texts until the next page is drawn.
    constexpr i32 LINE_HEIGHT = 16, BOTTOM = 668 - LINE_HEIGHT;
    static char lines[128][96];
    u32 n = 0;
    auto add = [&](const char* format, auto... values) {
        if (n >= 128) return;
        snprintf(lines[n], sizeof lines[n], format, values...);
        i32 y = static_cast<i32>(n) * LINE_HEIGHT;
        if (y <= BOTTOM) dbgpage_DrawText(0, y, lines[n], 0xFFFFFFFFu);
        ++n;
    };
    add("%.95s", wac_FirstError[0] ? wac_FirstError : "Script Loaded OK");
    add("  Loc: %i", player_State.location);
    add("  Fog: %im  (%i, %i, %i)", env_FogDistance >> 16, static_cast<i32>(env_FogColor >> 16 & 0xFF),
        static_cast<i32>(env_FogColor >> 8 & 0xFF), static_cast<i32>(env_FogColor & 0xFF));
    add("%s", "  Vars");
    for (i32 i = 0; i < 15; ++i) add("  V%i: %i", i, wac_V[i]);
    add("%s", "  Globals");
    for (i32 i = 0; i < 15; ++i) add("  G%i: %i", i, wac_G[i]);
    add("%s", "  Music");
    for (i32 i = 0; i < 15; ++i) {
        const i32* cell = music_GetCell(i);
        add("  M%i: %i", i, cell ? *cell : 0);
    }
    add("%s", "Named Variables");
    // Steps by two and reads i + 1, which relies on WAC_NAMED being even.
    for (u32 i = 0; i < WAC_NAMED; i += 2)
        add("  %s: %i  %s: %i", wac_NamedNames[i], wac_Named[i], wac_NamedNames[i + 1], wac_Named[i + 1]);
    // Indexed by a row's argument count, from 0 to 6, so it has to grow along with MAX_ARGS.
    static const char* const kArgs[] = {"()", "(#)", "(#,#)", "(#,#,#)", "(#,#,#,#)", "(#,#,#,#,#)", "(#,#,#,#,#,#)"};
    add("%s", "Trigger Functions");
    for (u32 i = 0; i < wac_ConditionCount; ++i) add("  %s %s", wac_Conditions[i].name, kArgs[wac_Conditions[i].args]);
    add("%s", "Event Functions");
    for (u32 i = 0; i < wac_ActionCount; ++i) add("  %s %s", wac_Actions[i].name, kArgs[wac_Actions[i].args]);
}
