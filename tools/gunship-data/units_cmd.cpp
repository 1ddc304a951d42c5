// `weapon dump`, `charattr dump`, `adm dump`, `crosshair make` and the content build
// step of content/units/. The dumps run the game's own readers in a scratch folder (so
// the game's error log is written there and shown, never beside the data), over the
// game archive of a working folder (--game DIR), the files of a folder packed as an
// archive (--dir DIR), or one file given by its path.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "core/file.h"
#include "core/img.h"
#include "core/mem.h"
#include "core/pff.h"
#include "core/scramble.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "tools/gunship-data/tool.h"
#include "units/ai.h"
#include "units/aip.h"
#include "units/animmap.h"
#include "units/charattr.h"
#include "units/weapon.h"
#include "world/action.h"
#include "world/ammodef.h"
#include "world/itemdef.h"

namespace fs = std::filesystem;

namespace {

// What parseOptions fills and the dump commands and mount read. An empty string means the option
// was not given. The three option paths are absolute, while the positional argument stays as
// typed: a host path for most dumps, a model name for `adm dump`.
struct Options {
    std::string file;  // the one positional argument, when given
    std::string game, dir, items;
    bool plain = false;
    // The seed handed to the game's readers: 0 under --plain, for a text that is not scrambled,
    // else the start-up seed that tool_BuildUnitsContent's scrambled files are read with.
    u32 seed() const { return plain ? 0 : DEF_STARTUP_SEED; }
};

// Scans argv from `first`; the dump commands pass 2, past the command name and "dump". False means
// bad usage, and the caller prints its usage line and returns 2.
bool parseOptions(int argc, char** argv, int first, Options* o) {
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        // Made absolute at once because Scratch::start later changes the current folder, which
        // would break a relative path. An option with no value after it fails this test and is
        // refused below.
        if ((a == "--game" || a == "--dir" || a == "--items") && i + 1 < argc) {
            (a == "--game" ? o->game : a == "--dir" ? o->dir : o->items) = fs::absolute(argv[++i]).string();
        } else if (a == "--plain") {
            o->plain = true;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            // Takes unknown options as well as --game, --dir or --items as the last argument. A
            // bare "--" is two characters long, so it passes on as a positional argument.
            return false;
        } else if (o->file.empty()) {
            o->file = a;
        } else {
            return false;
        }
    }
    // --game and --dir each name what gets mounted as the game's archive, so at most one may be
    // given.
    return o->game.empty() || o->dir.empty();
}

// A run of the game's code in a folder of its own with the error log on.
class Scratch {
public:
    // Must succeed before any of the game's readers run. After a false return the object is still
    // destroyed normally, and the destructor takes back whatever steps were done.
    bool start(u32 arena) {
        std::error_code ec;
        was_ = fs::current_path(ec);
        std::random_device rd;
        // create_directory returns false for a name that already exists, so a taken name leads to
        // another try. Only a folder newly made here gets into dir_, which matters because the
        // destructor deletes dir_ with everything in it.
        for (int i = 0; i < 100 && dir_.empty(); ++i) {
            fs::path p = fs::temp_directory_path(ec) / ("gunship-data." + std::to_string(rd()));
            if (fs::create_directory(p, ec)) dir_ = p;
        }
        if (dir_.empty()) {
            fprintf(stderr, "gunship-data: cannot make a scratch folder\n");
            return false;
        }
        // Has to come before the error log is started, since printLog looks for errorlog.txt
        // inside dir_.
        fs::current_path(dir_, ec);
        if (!tool_StartArenas(arena, 0x200000, 0x200000)) {
            fprintf(stderr, "gunship-data: out of memory\n");
            return false;
        }
        util_ResetErrorLog(1);
        return true;
    }
    // The log lines without their time stamps.
    void printLog() const {
        std::string log;
        // With no log file, nothing is printed, not even the heading.
        if (!tool_ReadHostFile(dir_ / "errorlog.txt", &log)) return;
        printf("log:\n");
        size_t at = 0;
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            // A last line without a newline still counts; `at` then ends up past the end and stops
            // the loop.
            if (end == std::string::npos) end = log.size();
            std::string line = log.substr(at, end - at);
            // Searches from the right so that a " - " inside the message survives: "a - b - STAMP"
            // is printed as "a - b". A line without the separator is printed whole.
            size_t stamp = line.rfind(" - ");
            if (stamp != std::string::npos) line.resize(stamp);
            printf("  %s\n", line.c_str());
            at = end + 1;
        }
    }
    // Undoes start and mount. The archives are unmounted and the log is closed before the folder
    // is removed, because folder.pff and errorlog.txt live in it. The old current folder is
    // restored first so that the process isn't left standing in a deleted one. Tables the game's
    // code filled must be freed by the command before this runs, while the arenas still exist.
    ~Scratch() {
        pff_UnmountGameArchives();
        util_ResetErrorLog(0);
        mem_Shutdown();
        std::error_code ec;
        if (!was_.empty()) fs::current_path(was_, ec);
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    const fs::path& dir() const { return dir_; }

private:
    // The folder to go back to and the scratch folder. dir_ stays empty until the folder is made,
    // and the destructor skips whichever of the two is empty.
    fs::path was_, dir_;
};

// The archive or folder of the options mounted as the game's archive.
bool mount(const Options& o, const Scratch& s) {
    // Call it after Scratch::start: it needs the arenas and file manager set up there, and for
    // --dir the scratch folder. The destructor of Scratch does the unmounting.
    if (!o.game.empty()) {
        const std::string path = (fs::path(o.game) / "ravero.pff").string();
        if (pff_MountGameArchives(path.c_str(), nullptr, nullptr) != 0) {
            fprintf(stderr, "gunship-data: cannot open %s\n", path.c_str());
            return false;
        }
        return true;
    }
    // Neither option given: nothing is mounted and the command works on its one file alone.
    if (o.dir.empty()) return true;
    std::vector<std::string> names, data;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(o.dir, ec)) {
        // Only the top level of the folder is packed. Subfolders are passed over, and files go in
        // under their bare names.
        if (!e.is_regular_file()) continue;
        std::string bytes;
        if (!tool_ReadHostFile(e.path(), &bytes)) {
            fprintf(stderr, "gunship-data: cannot read %s\n", e.path().c_str());
            return false;
        }
        names.push_back(e.path().filename().string());
        data.push_back(bytes);
    }
    // PffSource keeps bare pointers into `names` and `data`, so the list is built only after both
    // vectors have stopped growing. A push_back in between could move the strings and leave the
    // pointers dangling. Both vectors must also outlive the write below.
    std::vector<PffSource> src;
    for (size_t i = 0; i < names.size(); ++i)
        src.push_back(PffSource{names[i].c_str(), data[i].data(), static_cast<u32>(data[i].size()), 0});
    // Written into the scratch folder so that the source folder stays untouched and the archive
    // disappears with the run.
    const std::string archive = (s.dir() / "folder.pff").string();
    // Stays null when the archive was written but could not be mounted, hence the null test in the
    // message.
    const char* why = nullptr;
    if (pff_WriteArchive(archive.c_str(), src.data(), static_cast<u32>(src.size()), 36, &why) != 0 ||
        pff_MountGameArchives(archive.c_str(), nullptr, nullptr) != 0) {
        fprintf(stderr, "gunship-data: cannot take the files of %s: %s\n", o.dir.c_str(), why ? why : "");
        return false;
    }
    return true;
}

// Reads a file named on the command line, with a message on failure. The limit keeps the length
// below 2^31 with room for the zero byte that callers append; a longer file gets the same message
// as an unreadable one.
bool readHost(const std::string& path, std::string* out) {
    if (tool_ReadHostFile(path, out) && out->size() < 0x7FFFFFF0u) return true;
    fprintf(stderr, "gunship-data: cannot read %s\n", path.c_str());
    return false;
}

// Reverse lookup by function pointer; the first matching row of the game's action table gives the
// name. A function without a row shows as "(other)", a null one without a row as "(none)".
const char* functionName(ActionFn fn) {
    for (const ActionFunctionRow& r : action_Functions)
        if (r.function == fn) return r.name;
    return fn ? "(other)" : "(none)";
}

// Bit b is shown as names[b], so 0x5 gives "Scoped 1Handed". Bits from 13 up have no name here and
// show only in the hexadecimal value printed beside it. The signed overload further down names a
// different set of flags, so the argument's type picks the table.
std::string flagNames(u32 flags) {
    static const char* const names[] = {"Scoped", "Silenced", "1Handed",     "2Handed", "SLaunched",   "Underwater",
                                        "AutoLob", "Knife",   "NoClipsNoDraw", "Burst", "NotDropable", "Emplaced",
                                        "Auto"};
    std::string s;
    for (int b = 0; b < 13; ++b)
        if (flags & (1u << b)) s += std::string(s.empty() ? "" : " ") + names[b];
    return s;
}

// `w` must be weapon_Table[row]: the fields come from `w`, but the CRC is taken by row number.
void printWeapon(i32 row, const WeaponDef& w) {
    printf("row %d %s\n", row, w.name);
    printf("  category %d rank %d clipsize %d startrounds %d round_type %d flags 0x%x (%s)\n", w.category, w.rank,
           w.clipsize, w.startrounds, w.roundType, w.flags, flagNames(w.flags).c_str());
    printf("  attachpt %d recoil_bobble %d item %d\n", w.attachpt, w.recoilBobble, w.itemTypeId);
    printf("  pos %d %d %d angles %u %u %u\n", w.pos[0], w.pos[1], w.pos[2], w.posAngles[0], w.posAngles[1],
           w.posAngles[2]);
    printf("  target pitch %d %d yaw %d %d\n", w.targetPitchMax, w.targetPitchMin, w.targetYawMax, w.targetYawMin);
    printf("  gfx1 %s gfx3 %s animcal %s crosshair %s %dx%d\n", w.gfx1 ? w.gfx1->name : "-", w.gfx3 ? w.gfx3->name : "-",
           w.anim ? "yes" : "no", w.crosshair ? "yes" : "no", w.crosshairWidth, w.crosshairHeight);
    for (i32 i = 0; i < WEAPON_ACTIONS; ++i) {
        // A weapon need not have all the actions; an empty slot is a null pointer and is listed as
        // "none".
        const ActionSlot* a = w.actions[i];
        if (!a) {
            printf("  action %s: none\n", weapon_ActionName(i));
            continue;
        }
        printf("  action %s: %s %s delay %d", weapon_ActionName(i), a->name, functionName(a->function), a->delay);
        if (a->anim[0]) printf(" anim %s (slot %d)", a->anim, a->animNumber);
        printf("\n");
    }
    printf("  crc %08x\n", weapon_RecordCrc(row));
}

// Loads the weapon table from one file or from the mounted archive and prints it even when the
// load reports an error, so the rows that were read can be seen next to the log. The exit code
// follows the load result.
int weaponDump(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, 2, &o) || (o.file.empty() && o.game.empty() && o.dir.empty())) {
        fprintf(stderr, "usage: gunship-data weapon dump [FILE] [--game DIR | --dir DIR] [--items ITEMS] [--plain]\n");
        return 2;
    }
    std::string text, items;
    // Host files are read before the scratch run starts, since a relative FILE only resolves in
    // the folder the user called from.
    if (!o.file.empty() && !readHost(o.file, &text)) return 1;
    if (!o.items.empty() && !readHost(o.items, &items)) return 1;
    Scratch s;
    if (!s.start(0x4000000) || !mount(o, s)) return 1;
    Ghw_FillInterface(&Ghw);
    itemdef_InitTable();
    // The items come from --items when given, else from an items.def that the file manager finds.
    // With neither, the table stays as itemdef_InitTable left it.
    if (!o.items.empty()) itemdef_LoadBuffer(items.data(), static_cast<u32>(items.size()), "items.def", o.seed());
    else if (file_ExistsEx("items.def")) itemdef_LoadFile("items.def", o.seed());
    action_ResetTable();
    animmap_Start();
    weapon_ResetRun();
    weapon_ResetTable();
    // Puts a zero byte behind the text without counting it: a file of 10 bytes becomes 11 here and
    // is passed on with length 10.
    text.push_back('\0');
    // Only the single-file path takes the seed from the options. The load by name passes none, so
    // --plain has no effect on a weapon.def from the archive.
    const i32 r = o.file.empty() ? weapon_LoadDefs("weapon.def")
                                 : weapon_LoadBuffer(text.data(), static_cast<u32>(text.size() - 1), o.seed());
    printf("weapon.def: %d\n", r);
    for (i32 i = 0; i < WEAPON_ROWS; ++i)
        if (weapon_Table[i].name[0]) printWeapon(i, weapon_Table[i]);
    printf("check value none %08x\n", weapon_CheckValueNone());
    printf("pick-up items:\n");
    for (u32 i = 0; i < itemdef_Count(); ++i) {
        // Lists items with the power-up attribute whose name ends in "-pwrup". The length test
        // requires at least one character before the suffix and keeps name + n - 6 from pointing
        // before the string: "x-pwrup" (7) passes, "-pwrup" (6) does not.
        const ItemDef* d = itemdef_Get(static_cast<i32>(i));
        const size_t n = strlen(d->name);
        if ((d->attrib & ATTR_POWERUP) && n > 6 && !strcmp(d->name + n - 6, "-pwrup"))
            printf("  %d %s weapon %u\n", d->typeId, d->name, d->weapon);
    }
    // Printed before the tables are torn down, so anything the shutdown calls log does not appear.
    s.printLog();
    animmap_Shutdown();
    itemdef_FreeTable();
    return r == 0 ? 0 : 1;
}

// --- AI profiles ---

f64 degreesOf(i32 turns) { return static_cast<f64>(static_cast<u32>(turns)) / 11930464.0; }
// 16.16 fixed point to a plain number: 98304 gives 1.5.
f64 unitsOf(i32 v) { return static_cast<f64>(v) / 65536.0; }
// Speeds are 16.16 distances per tick of 0.016 s. One km/h is 1000 / 3600 m/s, or 0.0044444 m per
// tick, which makes about 291.27 raw units; 29127 therefore prints as 100.00 km/h.
f64 kmhOf(i32 v) { return static_cast<f64>(v) / (1000.0 * 4.444444444444444e-6 * 65536.0); }

// The signed overload, for the evade and combat flags of AI profiles. 0x14 gives "FLEE COUNTER"; a
// value with none of the five low bits gives "-".
std::string flagNames(i32 f) {
    static const char* const names[] = {"FOLLOW_WP", "NO_ACTION", "FLEE", "NO_CAP", "COUNTER"};
    std::string out;
    for (i32 i = 0; i < 5; ++i)
        if (f & (1 << i)) out += std::string(out.empty() ? "" : " ") + names[i];
    return out.empty() ? "-" : out;
}

void printAiWeapon(const char* which, const AiWeapon& w) {
    // The range is checked before the lookup. Index 0 counts as no weapon, and an index past the
    // loaded ammunition table also prints "none" instead of reading outside it.
    const AmmoDef* a = w.weapon > 0 && w.weapon < ammodef_Count ? ammodef_Get(w.weapon) : nullptr;
    printf("  %s weapon %d (%s) rounds %d%s\n", which, w.weapon, a ? a->name : "none", w.rounds,
           w.rounds < 0 ? " (unlimited)" : "");
    // 62.5 ticks make a second, so 125 ticks print as 2.000 s. Angles use the full 32 bits for one
    // turn and are read as unsigned: 0x40000000 prints as 90.00 degrees, and a negative value as
    // an angle from 180 up.
    printf("    interval %d ticks (%.3f s)  cone %d (%.2f deg)  range %d (%.2f)  facing %d (%.2f deg)\n", w.interval,
           w.interval / 62.5, w.cone, degreesOf(w.cone), w.range, unitsOf(w.range), w.facing, degreesOf(w.facing));
    printf("    flags %d%s%s\n", w.flags, (w.flags & AIP_WEAPON_TURRET) ? " WEAPON_TURRET" : "",
           (w.flags & AIP_WEAPON_SLOW) ? " WEAPON_SLOW" : "");
}

// Prints raw values with their decoded meaning beside them. The type, subtype and alert numbers
// are range-checked before they index a name table, and print "?" when outside it.
void printProfile(const AiProfile& p) {
    static const char* const types[] = {"none", "HELO", "GROUND", "ORGANIC"};
    static const char* const subs[] = {"STD", "BOAT", "PLANE", "TRAIN"};
    static const char* const cats[] = {"air", "ground", "persons", "decorations"};
    static const char* const alerts[] = {"GREEN", "YELLOW", "RED"};
    printf("profile %s\n", p.name);
    printf("  type %d (%s)  subtype %d (%s)\n", p.type, p.type >= 0 && p.type <= 3 ? types[p.type] : "?", p.subtype,
           p.subtype >= 0 && p.subtype <= 3 ? subs[p.subtype] : "?");
    printf("  default state %d (%s)  aim skill %d  drive skill %d  alert %d (%s)\n", p.defaultState,
           ai_StateName(p.defaultState), p.aimSkill, p.driveSkill, p.alert,
           p.alert >= 0 && p.alert <= 2 ? alerts[p.alert] : "?");
    printf("  category order");
    // The mask keeps a stored order value inside the four-entry tables. The priority is looked up
    // by category, not by position: when order[0] is 2, the line starts with "persons" and
    // priority[2].
    for (i32 k = 0; k < 4; ++k) printf(" %s(%d)", cats[p.order[k] & 3], p.priority[p.order[k] & 3]);
    printf("\n  use waypoint z %d  rank %d\n", p.useWaypointZ, p.rank);
    printf("  view cone %d (%.2f deg) range %d (%.2f)  radar cone %d (%.2f deg) range %d (%.2f)\n", p.viewFov,
           degreesOf(p.viewFov), p.viewDist, unitsOf(p.viewDist), p.radarFov, degreesOf(p.radarFov), p.radarDist,
           unitsOf(p.radarDist));
    printf("  evade flags 0x%x (%s)  combat flags 0x%x (%s)\n", p.evadeFlags, flagNames(p.evadeFlags).c_str(),
           p.combatFlags, flagNames(p.combatFlags).c_str());
    // The two rates are fractions of 65536, so dividing by 655.36 gives percent: 32768 prints as
    // 50.00%.
    printf("  react time %d ticks  check six %d (%.2f%%)  target eval %d (%.2f%%)  tether %d (%.2f)\n", p.reactTime,
           p.checkSixRate, p.checkSixRate / 655.36, p.targetEvalRate, p.targetEvalRate / 655.36, p.tetherDist,
           unitsOf(p.tetherDist));
    printAiWeapon("primary", p.primary);
    printAiWeapon("secondary", p.secondary);
    printf("  chase distances %d (%.2f) .. %d (%.2f)\n", p.minChaseDist, unitsOf(p.minChaseDist), p.maxChaseDist,
           unitsOf(p.maxChaseDist));
    // The type decides which set of movement fields is shown; a profile that is neither ground nor
    // helicopter ends after the chase distances.
    if (p.type == AIP_TYPE_GROUND) {
        const AiGroundFields& g = p.ground;
        printf("  patrol speed %d (%.2f km/h)  combat speed %d (%.2f km/h)\n", g.patrolSpeed, kmhOf(g.patrolSpeed),
               g.combatSpeed, kmhOf(g.combatSpeed));
        printf("  turn rate %d (%.2f deg/s)  accel time %d ticks  radio %d / %d\n", g.turnRate,
               degreesOf(g.turnRate) * 62.0, g.accelTime, g.radioDistance, g.radioDelay);
    } else if (p.type == AIP_TYPE_HELO) {
        const AiHeloFields& h = p.helo;
        printf("  hunt flags %d  hunt limit %d ticks\n", h.huntFlags, h.huntLimit);
        // Climb rates are 16.16 metres per 0.016 s tick, so 1048.576 raw units make one m/s and
        // 2097 prints as 2.00.
        printf("  patrol speed %d (%.2f km/h) altitude %d (%.2f) climb %d (%.2f m/s)\n", h.patrolSpeed,
               kmhOf(h.patrolSpeed), h.patrolAltitude, unitsOf(h.patrolAltitude), h.patrolClimb,
               h.patrolClimb / (0.016 * 65536.0));
        printf("  combat speed %d (%.2f km/h) altitude %d (%.2f) climb %d (%.2f m/s)\n", h.combatSpeed,
               kmhOf(h.combatSpeed), h.combatAltitude, unitsOf(h.combatAltitude), h.combatClimb,
               h.combatClimb / (0.016 * 65536.0));
        printf("  turn rate %d (%.2f deg/s)  accel time %d ticks  min agl %d (%.2f)  min speed %d (%.2f km/h)\n",
               h.turnRate, degreesOf(h.turnRate) * 62.0, h.accelTime, h.minAgl, unitsOf(h.minAgl), h.minSpeed,
               kmhOf(h.minSpeed));
        printf("  radio %d / %d\n", h.radioDistance, h.radioDelay);
    }
}

// FILE is required here, unlike in the weapon dump: --game or --dir only supplies the ammunition
// table that turns weapon names into indexes.
int aipDump(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, 2, &o) || o.file.empty()) {
        fprintf(stderr, "usage: gunship-data aip dump FILE [--game DIR | --dir DIR] [--plain]\n");
        return 2;
    }
    std::string text;
    if (!readHost(o.file, &text)) return 1;
    Scratch s;
    if (!s.start(0x2000000) || !mount(o, s)) return 1;
    // The ammunition names resolve against the ammunition table when one is there.
    itemdef_InitTable();
    if (file_ExistsEx("ammo.def")) ammodef_LoadFile("ammo.def");
    // Only the profile's own lines go to the log shown.
    util_ResetErrorLog(1);
    ai_ResetAll();
    // The profile is loaded under its bare file name, without the host folder.
    const std::string name = fs::path(o.file).filename().string();
    text.push_back('\0');
    AiProfile* p = aip_LoadBuffer(name.c_str(), text.data(), static_cast<u32>(text.size() - 1), o.seed());
    if (p) printProfile(*p);
    s.printLog();
    // Clears the AI state, so `p` must not be read from here on; the return below only compares it
    // with null.
    ai_ResetAll();
    ammodef_FreeAll();
    itemdef_FreeTable();
    return p ? 0 : 1;
}

int charattrDump(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, 2, &o) || (o.file.empty() && o.game.empty() && o.dir.empty())) {
        fprintf(stderr, "usage: gunship-data charattr dump [FILE] [--game DIR | --dir DIR]\n");
        return 2;
    }
    std::string text;
    if (!o.file.empty() && !readHost(o.file, &text)) return 1;
    Scratch s;
    if (!s.start(0x1000000) || !mount(o, s)) return 1;
    // No seed goes to either reader, because charattr.def is kept as plain text.
    const i32 r = o.file.empty() ? charattr_Load() : charattr_LoadBuffer(text.data(), static_cast<u32>(text.size()));
    printf("charattr.def: %d\n", r);
    static const char* const keys[13] = {"STRENGTH",    "STEALTH",     "HPBONUS",    "MANABONUS",  "CRAWL_SPEED",
                                         "RUN_SPEED",   "WALK_SPEED",  "SWIM_SPEED", "RECOIL_MUTE", "RELOAD_MUTE",
                                         "XHAIR_MUTE",  "XHAIRDX_MUTE", "SCOPE_MUTE"};
    static const char* const abilities[6] = {"AutoScope", "SpreadBonus", "KnifeBonus", "Medic", "AutoLob", "WaterGirl"};
    // Classes are numbered from 1 while the table starts at 0: class 1 is charattr_Table[0].
    // charattr_RecordCrc takes the number from 1.
    for (i32 n = 1; n <= CHARATTR_CLASSES; ++n) {
        const CharAttr& c = charattr_Table[n - 1];
        if (!c.valid) {
            printf("class %d: none\n", n);
            continue;
        }
        printf("class %d\n", n);
        // Nine significant digits are enough to tell any two single-precision values apart, so
        // differing dumps show even the smallest change.
        for (int i = 0; i < 13; ++i) printf("  %s %.9g\n", keys[i], static_cast<double>(c.value[i]));
        printf("  abilities 0x%x", c.abilities);
        for (int b = 0; b < 6; ++b)
            if (c.abilities & (1u << b)) printf(" %s", abilities[b]);
        printf("\n  cammo %u %u %u\n  pref_weap %d %d %d %d %d\n", c.cammo[0], c.cammo[1], c.cammo[2], c.prefWeap[0],
               c.prefWeap[1], c.prefWeap[2], c.prefWeap[3], c.prefWeap[4]);
        printf("  crc %08x\n", charattr_RecordCrc(n, 0));
    }
    s.printLog();
    // This loader reports success as nonzero, the opposite of the weapon loader, so the test is
    // reversed here.
    return r ? 0 : 1;
}

// The argument is a model name that the game looks up itself, not a host path, so an archive or
// folder to mount is required.
int admDump(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, 2, &o) || o.file.empty() || (o.game.empty() && o.dir.empty())) {
        fprintf(stderr, "usage: gunship-data adm dump MODEL --game DIR | --dir DIR [--plain]\n");
        return 2;
    }
    Scratch s;
    if (!s.start(0x4000000) || !mount(o, s)) return 1;
    animmap_Start();
    const i32 r = animmap_LoadModelMap(o.file.c_str(), o.seed());
    printf("%s: %d\n", o.file.c_str(), r);
    // The map is read back through the current controller; without one, or without its slot table,
    // only the load result and the log are printed.
    const AnimController* c = animmap_Root ? animmap_Root->current : nullptr;
    if (c && c->slots) {
        const AnimEntry* e0 = c->slots[0];
        i32 registered = 0;
        // Several registrations can share one slot table, so the whole list is walked and each one
        // that points at this table is printed. The slots are listed only if at least one does.
        for (const AnimMap* m = animmap_Root->first; m; m = m->next)
            if (m->slots == c->slots) {
                printf("map %s, %d registrations\n", m->name[0] ? m->name : "(no name)", m->slotCount);
                registered = 1;
            }
        for (i32 i = 0; registered && i < ANIMMAP_SLOTS; ++i) {
            const AnimEntry* e = c->slots[i];
            // Slots that hold the same entry as slot 0 are left out and summed up by the closing
            // line. Slot 0 itself is always listed when it has an entry.
            if (!e || (i && e == e0)) continue;
            const BonesFile* b = e->bones;
            printf("  slot %3d %-32s %s", i, animmap_SlotName(i), e->name);
            if (b) printf(" (frames %d, bones %u, crc %08x)", b->frameCount, b->boneCount, util_Crc32(b->image, b->size));
            printf("\n");
        }
        printf("  every other slot plays slot 0\n");
    }
    s.printLog();
    animmap_Shutdown();
    return 0;
}

// Draws an image source and writes it in the format named by the extension of `out`. It needs
// neither arenas nor a scratch folder, so both `crosshair make` and the content build call it
// directly.
bool drawCrosshair(const fs::path& source, const fs::path& out) {
    std::string text;
    if (!tool_ReadHostFile(source, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", source.c_str());
        return false;
    }
    u32 w = 0, h = 0;
    std::vector<u32> pixels;
    if (!tool_DrawImageSource(text, source.string(), &w, &h, &pixels)) return false;
    std::string ext = out.extension().string();
    // Lowers ASCII letters only, so "OUT.TGA" is accepted as well.
    for (char& ch : ext) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    if (ext == ".tga") {
        std::string bytes = tool_EncodeTga(w, h, pixels);
        FILE* f = fopen(out.c_str(), "wb");
        bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // The file is closed even after a short write, and a failed close counts as a failed
        // write, since buffered bytes may reach the disk only then.
        if (f && fclose(f) != 0) ok = false;
        if (!ok) fprintf(stderr, "gunship-data: cannot write %s\n", out.c_str());
        return ok;
    }
    if (ext != ".pcx") {
        fprintf(stderr, "gunship-data: %s: a crosshair is a .tga or a .pcx file\n", out.c_str());
        return false;
    }
    // The game takes a PCX crosshair's low byte as its alpha: the palette is a grey ramp
    // and each pixel's index is the drawn alpha.
    std::vector<u8> index(pixels.size());
    // The pixels are ARGB, so the top byte is the alpha: 0x80FFFFFF becomes index 128, whose
    // palette entry is 0x808080. The drawn colour is dropped.
    for (size_t i = 0; i < pixels.size(); ++i) index[i] = static_cast<u8>(pixels[i] >> 24);
    u32 palette[256];
    for (u32 i = 0; i < 256; ++i) palette[i] = i << 16 | i << 8 | i;
    Image8 img;
    img_ClearImage8(&img);
    // The image keeps its sizes in 16 bits, so width and height must each stay within 32767.
    img.width = static_cast<i16>(w);
    img.height = static_cast<i16>(h);
    img.pixelCount = static_cast<i32>(w * h);
    // The image only borrows the vector's storage, so `index` must live until the save is done.
    img.pixels = index.data();
    const bool ok = img_SavePcx8(&img, out.c_str(), palette) == 0;
    if (!ok) fprintf(stderr, "gunship-data: cannot write %s\n", out.c_str());
    return ok;
}

int crosshairMake(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: gunship-data crosshair make SOURCE OUT.tga|OUT.pcx\n");
        return 2;
    }
    return drawCrosshair(argv[2], argv[3]) ? 0 : 1;
}

// Runs `def scramble IN OUT` in-process. The command takes writable char pointers, so the words
// are local arrays and the paths local strings that last through the call. The count of 4 leaves
// out the closing null.
bool scrambleInto(const fs::path& in, const fs::path& out) {
    std::string a = in.string(), b = out.string();
    char def[] = "def", scramble[] = "scramble";
    char* args[] = {def, scramble, a.data(), b.data(), nullptr};
    return tool_Def(4, args) == 0;
}

// Replaces the file at `p`. After a failure a partly written file may remain there.
bool writeBytes(const fs::path& p, const std::string& bytes) {
    FILE* f = fopen(p.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && fclose(f) != 0) ok = false;
    if (!ok) fprintf(stderr, "gunship-data: cannot write %s\n", p.c_str());
    return ok;
}

// Files directly in `dir` with exactly that extension, in either case as written: ".ADM" does not
// match ".adm". A folder that cannot be opened gives an empty list and no message.
std::vector<fs::path> filesIn(const fs::path& dir, const char* ext) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ext) files.push_back(e.path());
    // Directory order is unspecified; sorting makes the build handle the files in the same order
    // each time.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int tool_Weapon(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "dump")) return weaponDump(argc, argv);
    fprintf(stderr, "usage: gunship-data weapon dump [FILE] [--game DIR | --dir DIR] [--items ITEMS] [--plain]\n");
    return 2;
}

int tool_Charattr(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "dump")) return charattrDump(argc, argv);
    fprintf(stderr, "usage: gunship-data charattr dump [FILE] [--game DIR | --dir DIR]\n");
    return 2;
}

int tool_Aip(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "dump")) return aipDump(argc, argv);
    fprintf(stderr, "usage: gunship-data aip dump FILE [--game DIR | --dir DIR] [--plain]\n");
    return 2;
}

int tool_Adm(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "dump")) return admDump(argc, argv);
    fprintf(stderr, "usage: gunship-data adm dump MODEL --game DIR | --dir DIR [--plain]\n");
    return 2;
}

int tool_Crosshair(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "make")) return crosshairMake(argc, argv);
    fprintf(stderr, "usage: gunship-data crosshair make SOURCE OUT.tga|OUT.pcx\n");
    return 2;
}

// Stops at the first failure with 1, leaving the files already staged. Everything lands in one
// flat folder under its bare name, so names must not repeat across the source subfolders or a
// later file replaces an earlier one.
int tool_BuildUnitsContent(const fs::path& src, const fs::path& out) {
    const fs::path dir = src / "units";
    fs::path stage;
    if (!tool_MakeArchiveStage(out, &stage)) return 1;
    // Definition texts the game reads with the start-up seed.
    std::vector<fs::path> scrambled = filesIn(dir, ".adm");
    // Named outright instead of searched for, as is XYZ.txt below, so a missing file reaches the
    // scrambler as an input rather than being silently left out.
    scrambled.push_back(dir / "weapon.def");
    // The helicopter's loadouts.
    for (const fs::path& p : filesIn(dir, ".ldo")) scrambled.push_back(p);
    // The AI profiles, and the default profile "XYZ.txt".
    for (const fs::path& p : filesIn(dir / "ai", ".aip")) scrambled.push_back(p);
    scrambled.push_back(dir / "ai" / "XYZ.txt");
    for (const fs::path& p : scrambled)
        if (!scrambleInto(p, stage / p.filename())) return 1;
    // charattr.def is a plain configuration file, with CR LF line ends as the game's own.
    std::string text, crlf;
    if (!tool_ReadHostFile(dir / "charattr.def", &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", (dir / "charattr.def").c_str());
        return 1;
    }
    for (char c : text) {
        // Each CR is dropped and one is put back before each LF, so sources with LF and with CR LF
        // ends give the same bytes and no CR is doubled.
        if (c == '\r') continue;
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    if (!writeBytes(stage / "charattr.def", crlf)) return 1;
    for (const fs::path& p : filesIn(dir / "bones", ".txt")) {
        std::string source, bytes;
        if (!tool_ReadHostFile(p, &source)) {
            fprintf(stderr, "gunship-data: cannot read %s\n", p.c_str());
            return 1;
        }
        // Only the last extension is replaced: "walk.txt" is written as "walk.bad".
        if (!tool_BuildBones(source, p.string(), &bytes) || !writeBytes(stage / (p.stem().string() + ".bad"), bytes))
            return 1;
    }
    // Crosshairs: "NAME.tga.txt" draws NAME.tga, "NAME.pcx.txt" NAME.pcx.
    for (const fs::path& p : filesIn(dir / "crosshairs", ".txt"))
        if (!drawCrosshair(p, stage / p.stem())) return 1;
    return 0;
}
